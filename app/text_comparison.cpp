#include "app/text_comparison.h"

#include "app/headless_output.h"
#include "app/headless_text.h"
#include "engine/background_job.h"
#include "engine/cancel_token.h"
#include "engine/free_in_parallel.h"
#include "engine/line_diff.h"
#include "engine/memory_pages.h"
#include "engine/regular_file.h"
#include "engine/text_decoding.h"
#include "engine/text_lines.h"
#include "semantic/front_end.h"

#include <algorithm>
#include <optional>
#include <type_traits>
#include <utility>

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

// One side read: its lines as compared (in one block when read from a file, strings only at the
// end) and its content hash when the pair is to be cached. With the file form and the semantic
// algorithm also the decoder's lines, which the semantic diff reads (see below), and the number of
// the last of them when it is no line of the file (else 0).
struct SideWork {
    TextSideRead read; // all but its lines, which are made last (linesOf)
    std::optional<TextLines> lines;
    QString hash;
    std::optional<TextLines> documentLines;
    int droppedLine = 0;
};

// The lines the file form compares: the decoder's lines without the empty text after a final
// break (see reportedLines), and the number of the last line when it has no break (else 0).
int dropTextAfterFinalBreak(TextLines &lines, bool noBytes) {
    const qsizetype count = lines.size();
    if (count == 1 && lines.at(0).isEmpty() && !noBytes)
        return 1;
    if (count > 0 && lines.at(count - 1).isEmpty()) {
        lines.removeLast();
        return 0;
    }
    return int(count);
}

// work(true) for the left side on this thread while work(false) runs for the right side on a
// worker under this job's token: reading, decoding and hashing, and making the lines' strings,
// are most of the wait on large files.
template <typename Work> auto onBothSides(const Work &work) {
    using Side = std::invoke_result_t<const Work &, bool>;
    // The right side is kept here, not in the future's result: a side left over by a cancelled
    // run is let go of by freeInParallel, which can free a list of strings in slices only when it
    // holds the list alone.
    std::optional<Side> right;
    QFuture<bool> rightWork = runPartOnWorker([&work, &right] { right = work(false); });
    std::optional<Side> left;
    try {
        left = work(true);
    } catch (...) {
        rightWork.waitForFinished(); // the worker reads the caller's state: it must end first
        freeInParallel(std::move(right));
        throw;
    }
    if (!rightWork.result()) { // the worker ended cancelled: so does the job
        freeInParallel(std::move(left));
        throw JobCancelled();
    }
    return std::pair<Side, Side>(std::move(*left), std::move(*right));
}

// The side's lines as strings, the block they were read into freed on the way.
QStringList linesOf(SideWork &side) {
    const QStringList lines = side.lines->toStringList();
    side.lines = TextLines(lines);
    return lines;
}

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
void copyRowsInto(const DiffRows &rows, DiffRows &copy) {
    copy.reserve(rows.size());
    if (!rows.isEmpty())
        populatePages(copy.data(), size_t(rows.size()) * sizeof(DiffLine));
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if ((i & 0x1FFF) == 0) // a few milliseconds apart
            pollCancellation();
        copy.append(rows.at(i));
    }
}

SideWork readSide(const TextSideSource &source, const TextComparisonRequest &request, bool hashed,
                  bool documentLines) {
    const bool ignoreLineEndings = request.options.ignoreLineEndings;
    SideWork side;
    TextSideRead &read = side.read;
    if (source.heldLines) {
        side.lines = TextLines(*source.heldLines);
        if (request.form == TextRowForm::file) {
            if (documentLines)
                side.documentLines = side.lines;
            ReportedLines reported = reportedLines(*source.heldLines);
            side.droppedLine = reported.lines.size() < source.heldLines->size() ? int(source.heldLines->size()) : 0;
            side.lines = TextLines(std::move(reported.lines));
            read.lineWithoutBreak = reported.lineWithoutBreak;
        }
        return side;
    }
    if (request.form == TextRowForm::file) {
        // The bytes stay with the result: the console writes every line in its own file's bytes.
        std::optional<QByteArray> bytes = readFileBytesOrNull(source.path);
        if (!bytes)
            return side;
        DecodedTextLines decoded = detectAndDecodeTextLines(*bytes, ignoreLineEndings);
        const qsizetype decodedCount = decoded.lines.size();
        if (documentLines)
            side.documentLines = decoded.lines;
        read.lineWithoutBreak = dropTextAfterFinalBreak(decoded.lines, bytes->isEmpty());
        side.droppedLine = decoded.lines.size() < decodedCount ? int(decodedCount) : 0;
        side.lines = std::move(decoded.lines);
        read.encoding = decoded.encoding;
        read.lineEnding = decoded.lineEnding;
        read.bytes = std::move(*bytes);
    } else if (source.forcedEncoding) {
        side.lines = decodeLinesWithEncoding(source.path, *source.forcedEncoding, ignoreLineEndings);
        read.encoding = source.forcedEncoding;
    } else if (std::optional<DecodedTextLines> decoded = readTextFileLines(source.path, ignoreLineEndings)) {
        side.lines = std::move(decoded->lines);
        read.encoding = std::move(decoded->encoding);
        read.lineEnding = std::move(decoded->lineEnding);
    }
    read.fromFile = bool(side.lines);
    if (hashed && side.lines)
        side.hash = textContentHashOf(*side.lines);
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

    auto [left, right] = onBothSides([&request, cached, semanticOnDocuments](bool isLeft) {
        return readSide(isLeft ? request.left : request.right, request, cached, semanticOnDocuments);
    });
    out.left = std::move(left.read);
    out.right = std::move(right.read);
    if (!left.lines || !right.lines) {
        // The side that was read keeps its lines: the caller names the one that could not be.
        for (auto [side, read] : {std::pair(&left, &out.left), std::pair(&right, &out.right)})
            if (side->lines)
                read->lines = linesOf(*side);
        return out;
    }
    // From here each side's lines are a block of units until the rows are made: a cancellation
    // on the way frees those blocks, not a string per line.
    auto finishLines = [&] {
        auto [leftLines, rightLines] =
            onBothSides([&](bool isLeft) { return (isLeft ? left : right).lines->toStringList(); });
        // The blocks are freed: from here the sides' lines are these strings.
        left.lines = TextLines(leftLines);
        right.lines = TextLines(rightLines);
        out.left.lines = std::move(leftLines);
        out.right.lines = std::move(rightLines);
    };

    if (request.stage)
        request.stage->store(TextComparisonStage::comparing);
    // A cancellation that finds strings of the lines and rows made (millions of small blocks each
    // in a large comparison) lets go of them on several threads at once.
    DiffRows cacheCopy;
    try {
        if (cached) {
            out.cacheKey = diffCacheKeyOfHashes(left.hash, right.hash, out.options, request.left.forcedEncoding,
                                                request.right.forcedEncoding);
            if (request.form == TextRowForm::file)
                *out.cacheKey += QStringLiteral("_file");
            if (std::optional<DiffRows> rows = request.cache->getCachedDiff(*out.cacheKey)) {
                finishLines();
                if (request.form == TextRowForm::document)
                    copyRowsInto(*rows, out.rows);
                else
                    out.rows = std::move(*rows);
                out.fromCache = true;
                return out;
            }
        }

        // The semantic diff reads strings, and only pairs within kMaxAlignedLines.
        std::optional<DiffRows> semantic;
        if (semanticOnDocuments && left.documentLines && right.documentLines &&
            qint64(left.documentLines->size()) + right.documentLines->size() <= kMaxAlignedLines) {
            const QStringList leftDocument = left.documentLines->toStringList();
            const QStringList rightDocument = right.documentLines->toStringList();
            semantic = semanticRows(leftDocument, rightDocument, out.options);
            if (semantic)
                dropDocumentEnds(*semantic, left.droppedLine, right.droppedLine);
        }
        DiffOptions lineOptions =
            semanticOnDocuments ? out.options.withAlgorithm(request.semanticFallback) : out.options;
        if (!semantic && lineOptions.algorithm == DiffAlgorithm::semantic) {
            if (qint64(left.lines->size()) + right.lines->size() <= kMaxAlignedLines) {
                finishLines();
                semantic = semanticRows(*out.left.lines, *out.right.lines, lineOptions);
            }
            lineOptions = lineOptions.withAlgorithm(request.semanticFallback);
        }
        if (semantic) {
            if (!out.left.lines)
                finishLines();
            out.rows = std::move(*semantic);
        } else {
            const RowPlans plans = lineDiffPlans(*left.lines, *right.lines, lineOptions);
            // The last step: a string per line, and the rows over them.
            finishLines();
            appendRowsOfPlans(plans, *out.left.lines, *out.right.lines, out.rows);
        }
        if (request.form == TextRowForm::file) {
            out.rows.erase(std::remove_if(out.rows.begin(), out.rows.end(),
                                          [](const DiffLine &row) { return row.isEntityHeader; }),
                           out.rows.end());
            markFinalBreakChanges(out.rows, out.withoutBreak());
        }
        pollCancellation();
        if (out.cacheKey) {
            if (request.form == TextRowForm::document)
                copyRowsInto(out.rows, cacheCopy);
            request.cache->putCachedDiff(*out.cacheKey,
                                         request.form == TextRowForm::document ? cacheCopy : out.rows);
        }
    } catch (const JobCancelled &) {
        // The result's lists are left as the only holders of the lines' strings, and the rows,
        // which hold further uses of them, go first: the strings are then freed by the lists'
        // slices, each in the arena it was made in (engine/free_in_parallel.h).
        for (SideWork *side : {&left, &right}) {
            side->lines.reset();
            side->documentLines.reset();
        }
        // The rows and their copy one after the other: they hold the same strings, and threads
        // counting down the same strings' uses at once would mostly wait for each other.
        freeInParallel(std::move(out.rows));
        freeInParallel(std::move(cacheCopy));
        freeInParallel(std::move(out.left.lines), std::move(out.right.lines));
        throw;
    }
    return out;
}

} // namespace pelidorn
