#include "app/text_comparison.h"

#include "app/headless_output.h"
#include "app/headless_text.h"
#include "engine/cancel_token.h"
#include "engine/line_diff.h"
#include "engine/regular_file.h"
#include "engine/text_decoding.h"
#include "semantic/front_end.h"

#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace pelidorn {

std::optional<QByteArray> readFileBytesOrNull(const QString &path) {
    RegularFile file;
    QString error;
    if (!file.open(path, &error) || file.size() >= kMaxWholeFileBytes)
        return std::nullopt;
    QByteArray bytes;
    bytes.reserve(qsizetype(file.size()));
    char chunk[1 << 16];
    for (;;) {
        const qint64 n = file.read(chunk, sizeof chunk, &error);
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        if (bytes.size() + n >= kMaxWholeFileBytes) // the file grew while it was read
            return std::nullopt;
        bytes.append(chunk, qsizetype(n));
    }
    return bytes;
}

DiffOptions settleSemanticOptions(const DiffOptions &options, const std::optional<QString> &leftLanguage,
                                  const std::optional<QString> &rightLanguage, DiffAlgorithm fallback) {
    if (options.algorithm != DiffAlgorithm::semantic)
        return options;
    auto candidate = [](const std::optional<QString> &language) {
        return semantic::isSemanticLanguage(language) ? language : std::nullopt;
    };
    const auto left = candidate(leftLanguage), right = candidate(rightLanguage);
    const auto primary = left ? left : right;
    if (!primary)
        return options.withAlgorithm(fallback).withLanguage({}).withSecondLanguage({});
    const std::optional<QString> second = left && right && *left != *right ? right : std::nullopt;
    return options.withLanguage(primary).withSecondLanguage(second);
}

namespace {

// One side read, and its content hash when the pair is to be cached. With the file form and the
// semantic algorithm also the decoder's lines, which the semantic diff reads (see below), and the
// number of the last of them when it is no line of the file (else 0).
struct SideWork {
    TextSideRead read;
    QString hash;
    std::optional<QStringList> documentLines;
    int droppedLine = 0;
};

// The semantic diff reads a file's whole text, its final line break included: the decoder's lines
// (the console's lines leave out the empty text after a final break). Its rows over them become
// rows over the files' lines: a row loses the side whose line the file does not have, and a row
// left without lines goes. A changed row left with one side is an added or removed line; a same
// row stays the same, as the semantic diff's rows of lines it pairs with nothing are.
void dropDocumentEnds(DiffRows &rows, int leftDropped, int rightDropped) {
    DiffRows kept;
    kept.reserve(rows.size());
    for (DiffLine &row : rows) {
        const bool both = row.leftLine && row.rightLine;
        if (leftDropped > 0 && row.leftLine == leftDropped) {
            row.leftLine.reset();
            row.leftText.reset();
        }
        if (rightDropped > 0 && row.rightLine == rightDropped) {
            row.rightLine.reset();
            row.rightText.reset();
        }
        if (!row.isEntityHeader && !row.leftLine && !row.rightLine)
            continue;
        if (both && !(row.leftLine && row.rightLine) && row.status != DiffStatus::same)
            row.status = row.leftLine ? DiffStatus::removed : DiffStatus::added;
        kept.append(std::move(row));
    }
    rows = std::move(kept);
}

// A copy of the rows that shares none of them. The window edits its rows in place, so rows
// shared with the result cache would be copied whole by the first keystroke, on its thread; the
// copy is made here instead, where a cancellation is still heard (a large result is millions of
// rows).
DiffRows ownCopy(const DiffRows &rows) {
    DiffRows copy;
    copy.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if ((i & 0xFFFF) == 0)
            pollCancellation();
        copy.append(rows.at(i));
    }
    return copy;
}

SideWork readSide(const TextSideSource &source, const TextComparisonRequest &request, bool hashed,
                  bool documentLines) {
    const bool ignoreLineEndings = request.options.ignoreLineEndings;
    SideWork side;
    TextSideRead &read = side.read;
    if (source.heldLines) {
        read.lines = *source.heldLines;
        if (request.form == TextRowForm::file) {
            if (documentLines)
                side.documentLines = read.lines;
            ReportedLines reported = reportedLines(*read.lines);
            side.droppedLine = reported.lines.size() < read.lines->size() ? int(read.lines->size()) : 0;
            read.lines = std::move(reported.lines);
            read.lineWithoutBreak = reported.lineWithoutBreak;
        }
        return side;
    }
    if (request.form == TextRowForm::file) {
        // The bytes stay with the result: the console writes every line in its own file's bytes.
        std::optional<QByteArray> bytes = readFileBytesOrNull(source.path);
        if (!bytes)
            return side;
        DecodedText decoded = detectAndDecodeText(*bytes, ignoreLineEndings);
        const int decodedCount = int(decoded.lines.size());
        if (documentLines)
            side.documentLines = decoded.lines;
        ReportedLines reported = reportedLines(std::move(decoded.lines), *bytes);
        side.droppedLine = reported.lines.size() < decodedCount ? decodedCount : 0;
        read.lines = std::move(reported.lines);
        read.lineWithoutBreak = reported.lineWithoutBreak;
        read.encoding = decoded.encoding;
        read.lineEnding = decoded.lineEnding;
        read.bytes = std::move(*bytes);
    } else if (source.forcedEncoding) {
        read.lines = decodeWithEncoding(source.path, *source.forcedEncoding, ignoreLineEndings);
        read.encoding = source.forcedEncoding;
    } else if (std::optional<DecodedText> decoded = readTextFile(source.path, ignoreLineEndings)) {
        read.lines = std::move(decoded->lines);
        read.encoding = std::move(decoded->encoding);
        read.lineEnding = std::move(decoded->lineEnding);
    }
    read.fromFile = bool(read.lines);
    if (hashed && read.lines)
        side.hash = textContentHash(*read.lines);
    return side;
}

} // namespace

TextComparisonResult runTextComparison(const TextComparisonRequest &request) {
    TextComparisonResult out;
    if (request.form == TextRowForm::file && request.byteRows != ByteRowsUse::none && !request.left.heldLines &&
        !request.right.heldLines) {
        out.byteRows = compareTextBytes(request.left.path, request.right.path, request.options,
                                        request.byteRows == ByteRowsUse::summary);
        if (out.byteRows)
            return out;
    }
    // The languages come from the names alone, so the options are settled before any reading.
    out.options = settleSemanticOptions(request.options, request.left.language, request.right.language,
                                        request.semanticFallback);
    // Only a pair read from files has a key in the result cache: edits and the clipboard are not
    // worth keeping.
    const bool cached = request.cache && !request.left.heldLines && !request.right.heldLines;
    const bool semanticOnDocuments = request.form == TextRowForm::file &&
                                     out.options.algorithm == DiffAlgorithm::semantic && out.options.language;

    // Both sides at once: reading, decoding and hashing are most of the wait on large files. The
    // right side's worker runs under this job's token.
    const JobCancelToken *current = currentJobCancelToken();
    QFuture<SideWork> rightRead =
        QtConcurrent::run([&request, cached, semanticOnDocuments, token = current ? *current : JobCancelToken()] {
            const CancellationScope scope(token);
            try {
                return readSide(request.right, request, cached, semanticOnDocuments);
            } catch (const JobCancelled &) {
                return SideWork{}; // noticed below, on the job's own thread
            }
        });
    SideWork left;
    try {
        left = readSide(request.left, request, cached, semanticOnDocuments);
    } catch (...) {
        rightRead.waitForFinished(); // the worker reads the request: it must end before it goes
        throw;
    }
    SideWork right = rightRead.result();
    pollCancellation();
    out.left = std::move(left.read);
    out.right = std::move(right.read);
    if (!out.readable())
        return out;

    if (request.stage)
        request.stage->store(TextComparisonStage::comparing);
    if (cached) {
        out.cacheKey = diffCacheKeyOfHashes(left.hash, right.hash, out.options, request.left.forcedEncoding,
                                            request.right.forcedEncoding);
        if (request.form == TextRowForm::file)
            *out.cacheKey += QStringLiteral("_file");
        if (std::optional<DiffRows> rows = request.cache->getCachedDiff(*out.cacheKey)) {
            out.rows = request.form == TextRowForm::document ? ownCopy(*rows) : std::move(*rows);
            out.fromCache = true;
            return out;
        }
    }

    std::optional<DiffRows> semantic;
    if (semanticOnDocuments && left.documentLines && right.documentLines &&
        qint64(left.documentLines->size()) + right.documentLines->size() <= kMaxAlignedLines) {
        semantic = semanticRows(*left.documentLines, *right.documentLines, out.options);
        if (semantic)
            dropDocumentEnds(*semantic, left.droppedLine, right.droppedLine);
    }
    out.rows = semantic ? std::move(*semantic)
                        : compareTextLines(*out.left.lines, *out.right.lines,
                                           semanticOnDocuments ? out.options.withAlgorithm(request.semanticFallback)
                                                               : out.options,
                                           request.semanticFallback);
    if (request.form == TextRowForm::file) {
        out.rows.erase(std::remove_if(out.rows.begin(), out.rows.end(),
                                      [](const DiffLine &row) { return row.isEntityHeader; }),
                       out.rows.end());
        markFinalBreakChanges(out.rows, out.withoutBreak());
    }
    pollCancellation();
    if (out.cacheKey)
        request.cache->putCachedDiff(*out.cacheKey,
                                     request.form == TextRowForm::document ? ownCopy(out.rows) : out.rows);
    return out;
}

} // namespace pelidorn
