#include "app/headless_text.h"
#include "engine/local_names.h"

#include "app/file_bytes.h"

#include "engine/line_diff.h"
#include "engine/line_id_table.h"
#include "engine/logging.h"
#include "engine/moved_blocks.h"
#include "engine/text_decoding.h"

#include <QtConcurrent>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace pelidorn {

namespace {

// Files from this size on are read and cut on two threads; below it starting a thread costs more
// than it saves.
constexpr size_t kParallelBytes = size_t(4) << 20;

// The line breaks in [text, text + size), sixteen bytes at a time: byte lanes count the breaks
// of up to 255 blocks before they are added up.
size_t countBreaks(const char *text, size_t size) {
    const __m128i newline = _mm_set1_epi8('\n');
    size_t i = 0, count = 0;
    while (i + 16 <= size) {
        __m128i lanes = _mm_setzero_si128();
        for (int blocks = 0; blocks < 255 && i + 16 <= size; ++blocks, i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i));
            lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(v, newline));
        }
        const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        count += size_t(_mm_cvtsi128_si32(sums)) + size_t(_mm_extract_epi16(sums, 4));
    }
    for (; i < size; ++i)
        count += text[i] == '\n';
    return count;
}

// Strict UTF-8 as the decoder reads it (no overlongs, no surrogates, nothing above U+10FFFF),
// sixteen ASCII bytes at a time where it can. As it reads every byte anyway, it also counts the
// line breaks (when the whole is UTF-8).
bool isStrictUtf8(const ByteBuffer &bytes, size_t &breaks) {
    const auto *s = reinterpret_cast<const unsigned char *>(bytes.data());
    const size_t n = bytes.size();
    const __m128i newline = _mm_set1_epi8('\n');
    size_t i = 0, count = 0;
    while (i < n) {
        __m128i lanes = _mm_setzero_si128();
        int blocks = 0;
        for (; blocks < 255 && i + 16 <= n; ++blocks, i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
            if (_mm_movemask_epi8(v) != 0)
                break;
            lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(v, newline));
        }
        const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        count += size_t(_mm_cvtsi128_si32(sums)) + size_t(_mm_extract_epi16(sums, 4));
        if (blocks == 255)
            continue;
        // A block with a byte above 0x7F, or the last bytes: character by character to the end
        // of the block.
        const size_t blockEnd = std::min(n, i + 16);
        while (i < blockEnd) {
            const unsigned char b = s[i];
            if (b < 0x80) {
                count += b == '\n';
                ++i;
                continue;
            }
            const Utf8Lead lead = utf8Lead(b);
            const int need = lead.need;
            if (need == 0 || i + size_t(need) >= n)
                return false;
            for (int k = 1; k <= need; ++k) {
                const unsigned char c = s[i + size_t(k)];
                if (c < (k == 1 ? lead.lower : 0x80) || c > (k == 1 ? lead.upper : 0xBF))
                    return false;
            }
            i += size_t(need) + 1;
        }
    }
    breaks = count;
    return true;
}

// How the decoder reads a file: strict UTF-8, UTF-16 after its byte order mark, else windows-1252.
enum class ByteEncoding { utf8, utf16, windows1252 };

// The encoding, and the number of line breaks of a UTF-8 file (counted on the way).
struct ByteEncodingCheck {
    ByteEncoding encoding = ByteEncoding::windows1252;
    std::optional<size_t> breaks;
};

ByteEncodingCheck byteEncodingOf(const ByteBuffer &buffer) {
    size_t breaks = 0;
    if (isStrictUtf8(buffer, breaks))
        return {ByteEncoding::utf8, breaks};
    const auto *bytes = reinterpret_cast<const unsigned char *>(buffer.data());
    if (buffer.size() >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF)))
        return {ByteEncoding::utf16, std::nullopt};
    return {};
}

// The file's real lines as byte ranges of its text (after a UTF-8 byte order mark, which the
// decoder drops): line i is [starts[i], starts[i + 1] - 1), the last entry standing one past the
// break that ends the last line (or would end it, when the file has none).
struct ByteLines {
    const char *text = nullptr;
    std::vector<uint32_t> starts;
    int withoutBreak = 0; // as ReportedLines::lineWithoutBreak

    int count() const { return int(starts.size()) - 1; }
    const char *begin(int i) const { return text + starts[size_t(i)]; }
    uint32_t length(int i) const { return starts[size_t(i) + 1] - starts[size_t(i)] - 1; }
};

ByteLines splitByteLines(const ByteBuffer &bytes, const ByteEncodingCheck &check) {
    const ByteEncoding encoding = check.encoding;
    ByteLines lines;
    const char *text = bytes.data();
    size_t size = bytes.size();
    if (encoding == ByteEncoding::utf8 && size >= 3 && uchar(text[0]) == 0xEF && uchar(text[1]) == 0xBB &&
        uchar(text[2]) == 0xBF) {
        text += 3;
        size -= 3;
    }
    lines.text = text;
    lines.starts.reserve((check.breaks ? *check.breaks : countBreaks(text, size)) + 2);
    size_t at = 0;
    while (at < size) {
        lines.starts.push_back(uint32_t(at));
        const void *end = std::memchr(text + at, '\n', size - at);
        if (!end) {
            at = size + 1;
            lines.withoutBreak = int(lines.starts.size());
            break;
        }
        at = size_t(static_cast<const char *>(end) - text) + 1;
    }
    lines.starts.push_back(uint32_t(at));
    return lines;
}

// Ids of byte lines in order of first appearance, as lineIds hands them out for decoded lines:
// two lines get the same id exactly when their bytes are equal, which under one encoding is
// when their decoded texts are. Hashes are taken a batch at a time and their table slots fetched
// ahead, so that the misses of a large table overlap instead of following one another.
LineIds byteLineIds(LineIdTable<char> &table, const ByteLines &lines, int from, int to) {
    LineIds ids;
    ids.reserve(size_t(std::max(0, to - from)));
    constexpr int kBatch = 16;
    uint64_t hashes[kBatch];
    for (int i = from; i < to; i += kBatch) {
        const int count = std::min(kBatch, to - i);
        for (int c = 0; c < count; ++c) {
            hashes[c] = LineIdTable<char>::hashOf(lines.begin(i + c), lines.length(i + c));
            table.prefetch(hashes[c]);
        }
        for (int c = 0; c < count; ++c)
            ids.push_back(table.intern(lines.begin(i + c), lines.length(i + c), hashes[c]));
    }
    return ids;
}

bool sameLine(const ByteLines &left, int i, const ByteLines &right, int j) {
    return left.length(i) == right.length(j) && std::memcmp(left.begin(i), right.begin(j), left.length(i)) == 0;
}

// A row of the comparison as line indexes (0-based, -1 where the side has none) and a status;
// the texts stay in the bytes until they are measured or written.
struct ByteRow {
    int left = -1;
    int right = -1;
    DiffStatus status = DiffStatus::same;
};

// UTF-16 units of a line's decoded text: one per byte under windows-1252; under UTF-8 one per
// code point, two for those above U+FFFF.
qsizetype utf16Length(const char *p, uint32_t n, ByteEncoding encoding) {
    if (encoding != ByteEncoding::utf8)
        return qsizetype(n);
    qsizetype units = 0;
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) { // ASCII eight bytes at a time
        uint64_t word;
        std::memcpy(&word, p + i, 8);
        if (word & 0x8080808080808080ULL)
            break;
        units += 8;
    }
    for (; i < n; ++i) {
        const auto b = uchar(p[i]);
        units += (b & 0xC0) != 0x80;
        units += b >= 0xF0;
    }
    return units;
}

// Moved blocks among the rows, found as detectMovedBlocks finds them in the decoded rows (no
// ignore option here, so a block's text is its lines as they are): both halves become moved.
// Equal bytes are equal texts under one encoding, so blocks are told apart on their bytes.
void markMovedByteRows(std::vector<ByteRow> &rows, const ByteLines &left, const ByteLines &right,
                       ByteEncoding encoding) {
    std::vector<MoveRun> removedRuns, addedRuns;
    for (int i = 0; i < int(rows.size());) {
        const DiffStatus status = rows[size_t(i)].status;
        if (status != DiffStatus::removed && status != DiffStatus::added) {
            ++i;
            continue;
        }
        MoveRun run;
        run.begin = i;
        while (i < int(rows.size()) && rows[size_t(i)].status == status)
            ++i;
        run.end = i;
        (status == DiffStatus::removed ? removedRuns : addedRuns).push_back(run);
    }
    if (removedRuns.empty() || addedRuns.empty())
        return;
    // A removed row's line is on the left, an added row's on the right.
    auto lineOf = [&](int pos) {
        const ByteRow &row = rows[size_t(pos)];
        return row.status == DiffStatus::removed ? std::pair(left.begin(row.left), left.length(row.left))
                                                 : std::pair(right.begin(row.right), right.length(row.right));
    };
    auto measure = [&](MoveRun &run) {
        // A byte line holds no line break, so equal block texts are equal lists of lines.
        uint64_t hash = 0;
        for (int pos = run.begin; pos < run.end; ++pos) {
            const auto [text, size] = lineOf(pos);
            hash = (hash ^ hashLineBytes(text, size)) * 0x9E3779B97F4A7C15ULL;
            run.length += utf16Length(text, size, encoding) + (pos > run.begin ? 1 : 0);
        }
        run.hash = hash;
        if (run.length <= kMaxNearBlockText) {
            run.text.reserve(run.length);
            for (int pos = run.begin; pos < run.end; ++pos) {
                if (pos > run.begin)
                    run.text += QLatin1Char('\n');
                const auto [text, size] = lineOf(pos);
                const QByteArray raw = QByteArray::fromRawData(text, qsizetype(size));
                run.text += encoding == ByteEncoding::utf8 ? decodeUtf8Strict(raw).value_or(QString())
                                                           : decodeWindows1252(raw);
            }
        }
    };
    for (MoveRun &run : removedRuns)
        measure(run);
    for (MoveRun &run : addedRuns)
        measure(run);
    const auto pairs = pairMovedRuns(removedRuns, addedRuns, [&](const MoveRun &a, const MoveRun &b) {
        if (a.end - a.begin != b.end - b.begin)
            return false;
        for (int k = 0; k < a.end - a.begin; ++k) {
            const auto [x, xn] = lineOf(a.begin + k);
            const auto [y, yn] = lineOf(b.begin + k);
            if (xn != yn || std::memcmp(x, y, xn) != 0)
                return false;
        }
        return true;
    });
    for (const auto &[r, a] : pairs) {
        for (const MoveRun *run : {&removedRuns[size_t(r)], &addedRuns[size_t(a)]})
            for (int pos = run->begin; pos < run->end; ++pos)
                rows[size_t(pos)].status = DiffStatus::moved;
    }
}

// The unified listing of the rows, as the decoded comparison writes them: each line as the
// bytes of its file.
void writeUnifiedByteRows(const std::vector<ByteRow> &rows, const ByteLines &left, const ByteLines &right,
                          ByteEncoding encoding, const QString &leftPath, const QString &rightPath,
                          LinesWithoutBreak withoutBreak, OutputSink &sink) {
    constexpr int kContextRows = 3;
    sink.write(QStringLiteral("--- ") + escapeControlCharacters(leftPath) + QLatin1Char('\n'));
    sink.write(QStringLiteral("+++ ") + escapeControlCharacters(rightPath) + QLatin1Char('\n'));
    const QByteArray noBreak = QByteArrayLiteral("\\ No newline at end of file\n");
    auto writeLine = [&](char prefix, const ByteLines &lines, int index) {
        sink.write(prefix);
        const char *text = lines.begin(index);
        const uint32_t size = lines.length(index);
        // The file's own bytes, so that patch rebuilds the file whatever its 8-bit encoding.
        sink.write(text, qsizetype(size));
        sink.write('\n');
    };
    auto endsLeft = [&](const ByteRow &r) { return withoutBreak.left > 0 && r.left + 1 == withoutBreak.left; };
    auto endsRight = [&](const ByteRow &r) { return withoutBreak.right > 0 && r.right + 1 == withoutBreak.right; };
    const int n = int(rows.size());
    // Runs of changed rows widened by the context rows; hunks that overlap or touch are merged
    // (both ends inclusive).
    std::vector<std::pair<int, int>> hunks;
    for (int i = 0; i < n;) {
        if (rows[size_t(i)].status == DiffStatus::same) {
            ++i;
            continue;
        }
        const int start = i;
        while (i < n && rows[size_t(i)].status != DiffStatus::same)
            ++i;
        const int from = std::clamp(start - kContextRows, 0, n - 1), to = std::clamp(i + kContextRows - 1, 0, n - 1);
        if (!hunks.empty() && hunks.back().second + 1 >= from)
            hunks.back().second = std::max(hunks.back().second, to);
        else
            hunks.emplace_back(from, to);
    }
    for (const auto &[from, to] : hunks) {
        int leftStart = 0, leftCount = 0, rightStart = 0, rightCount = 0;
        for (int i = from; i <= to; ++i) {
            const ByteRow &r = rows[size_t(i)];
            if (r.left >= 0 && leftCount++ == 0)
                leftStart = r.left + 1;
            if (r.right >= 0 && rightCount++ == 0)
                rightStart = r.right + 1;
        }
        sink.write(QStringLiteral("@@ -%1,%2 +%3,%4 @@\n").arg(leftStart).arg(leftCount).arg(rightStart).arg(rightCount));
        for (int i = from; i <= to; ++i) {
            const ByteRow &r = rows[size_t(i)];
            if (r.status == DiffStatus::same) {
                // A context line is the last of both files or of neither (the caller makes it so).
                writeLine(' ', left, r.left);
                if (endsLeft(r) || endsRight(r))
                    sink.write(noBreak);
                continue;
            }
            if (r.left >= 0) {
                writeLine('-', left, r.left);
                if (endsLeft(r))
                    sink.write(noBreak);
            }
            if (r.right >= 0) {
                writeLine('+', right, r.right);
                if (endsRight(r))
                    sink.write(noBreak);
            }
        }
    }
}

// Rows nearer than this to a change are kept. The unified output shows 3 rows of context, and
// two changes share a hunk when at most 6 rows lie between them; keeping 4 on each side leaves at
// least 7 rows between two changes that are further apart, so every hunk and every run of
// changed rows comes out as from the whole list.
constexpr int kKeptContextRows = 4;

} // namespace

// The comparison on bytes, kept until it is written: the rows point into the files' bytes. The
// guard goes last, after the mapped files.
struct ByteTextComparison {
    std::unique_ptr<MappedFileGuard> guard;
    std::optional<ByteBuffer> left, right;
    bool summary = false;
    bool sameBytes = false;
    ByteEncoding encoding = ByteEncoding::utf8;
    ByteLines leftLines, rightLines;
    LinesWithoutBreak withoutBreak;
    std::vector<ByteRow> rows;
    TextRowCounts counts;
    qint64 omittedSame = 0;
};

std::shared_ptr<const ByteTextComparison> compareTextBytes(const QString &leftPath, const QString &rightPath,
                                                           const DiffOptions &options, bool summary) {
    if (options.ignoreCase || options.ignoreLineEndings || options.ignoreTrailingWhitespace ||
        options.ignoreWhitespace || !options.ignorePatterns.isEmpty() || !options.anchors.isEmpty() ||
        options.algorithm == DiffAlgorithm::semantic)
        return nullptr;

    auto out = std::make_shared<ByteTextComparison>();
    out->summary = summary;
    // Set up before the files are mapped and given up after they are unmapped.
    out->guard = std::make_unique<MappedFileGuard>();
    // Large files are read, checked and cut on two threads, one side each.
    std::optional<ByteBuffer> &left = out->left, &right = out->right;
    struct stat leftStat {};
    const bool parallel = ::stat(localPath(leftPath).constData(), &leftStat) == 0 &&
                          leftStat.st_size >= off_t(kParallelBytes);
    if (parallel) {
        QFuture<void> rightRead = QtConcurrent::run([&] { right = readWholeFile(rightPath); });
        left = readWholeFile(leftPath);
        rightRead.waitForFinished();
    } else {
        left = readWholeFile(leftPath);
        right = readWholeFile(rightPath);
    }
    if (!left || !right)
        return nullptr;

    // Identical bytes are identical lines: every row is the same, and the unified output is the
    // two header lines.
    out->sameBytes = *left == *right;
    if (out->sameBytes && !summary)
        return out;
    ByteEncodingCheck leftCheck, rightCheck;
    if (parallel) {
        QFuture<void> rightChecked = QtConcurrent::run([&] { rightCheck = byteEncodingOf(*right); });
        leftCheck = byteEncodingOf(*left);
        rightChecked.waitForFinished();
    } else {
        leftCheck = byteEncodingOf(*left);
        rightCheck = byteEncodingOf(*right);
    }
    const ByteEncoding encoding = out->encoding = leftCheck.encoding;
    if (encoding == ByteEncoding::utf16 || rightCheck.encoding != encoding)
        return nullptr;
    // A byte order mark is part of the first line's bytes: the decoded comparison writes it.
    auto startsWithMark = [](const ByteBuffer &b) { return b.size() >= 3 && std::memcmp(b.data(), "\xEF\xBB\xBF", 3) == 0; };
    if (encoding == ByteEncoding::utf8 && (startsWithMark(*left) || startsWithMark(*right)))
        return nullptr;

    ByteLines &leftLines = out->leftLines, &rightLines = out->rightLines;
    if (parallel) {
        QFuture<void> rightSplit = QtConcurrent::run([&] { rightLines = splitByteLines(*right, rightCheck); });
        leftLines = splitByteLines(*left, leftCheck);
        rightSplit.waitForFinished();
    } else {
        leftLines = splitByteLines(*left, leftCheck);
        rightLines = splitByteLines(*right, rightCheck);
    }
    const LinesWithoutBreak withoutBreak = out->withoutBreak = {leftLines.withoutBreak, rightLines.withoutBreak};
    if (out->sameBytes)
        return out;
    const int leftCount = leftLines.count(), rightCount = rightLines.count();
    EditScript script;
    if (qint64(leftCount) + rightCount > kMaxAlignedLines) {
        // Large inputs are aligned on their common head and tail first, which needs no ids: only
        // the lines between them are told apart by id.
        int head = 0, tail = 0;
        while (head < leftCount && head < rightCount && sameLine(leftLines, head, rightLines, head))
            ++head;
        while (tail < leftCount - head && tail < rightCount - head &&
               sameLine(leftLines, leftCount - 1 - tail, rightLines, rightCount - 1 - tail))
            ++tail;
        LineIds a, b;
        {
            LineIdTable<char> table;
            table.reserve(size_t(std::max(leftCount, rightCount) - head - tail));
            a = byteLineIds(table, leftLines, head, leftCount - tail);
            b = byteLineIds(table, rightLines, head, rightCount - tail);
        }
        const EditScript middle = largeMiddleScript(a, b, options.algorithm);
        script.reserve(size_t(head + tail) + middle.size());
        for (int i = 0; i < head; ++i)
            script.push_back(EditOp::makeEqual(i, i));
        for (EditOp op : middle) {
            if (op.leftIndex >= 0)
                op.leftIndex += head;
            if (op.rightIndex >= 0)
                op.rightIndex += head;
            script.push_back(op);
        }
        for (int k = tail; k > 0; --k)
            script.push_back(EditOp::makeEqual(leftCount - k, rightCount - k));
    } else {
        LineIds a, b;
        {
            LineIdTable<char> table;
            table.reserve(size_t(std::max(leftCount, rightCount)));
            a = byteLineIds(table, leftLines, 0, leftCount);
            b = byteLineIds(table, rightLines, 0, rightCount);
        }
        script = lineScript(a, b, options.algorithm);
    }

    // Only the changes and the rows around them become rows; the last line of either side too,
    // as a missing final break can still make it a change.
    const int steps = int(script.size());
    std::vector<char> kept(size_t(steps), 0);
    int lastChange = -kKeptContextRows - 1;
    for (int k = 0; k < steps; ++k) {
        const EditOp &op = script[size_t(k)];
        if (op.kind != EditOp::equal || op.leftIndex == leftCount - 1 || op.rightIndex == rightCount - 1)
            lastChange = k;
        kept[size_t(k)] = k - lastChange <= kKeptContextRows;
    }
    int nextChange = steps + kKeptContextRows + 1;
    for (int k = steps - 1; k >= 0; --k) {
        const EditOp &op = script[size_t(k)];
        if (op.kind != EditOp::equal || op.leftIndex == leftCount - 1 || op.rightIndex == rightCount - 1)
            nextChange = k;
        kept[size_t(k)] = kept[size_t(k)] || nextChange - k <= kKeptContextRows;
    }

    std::vector<ByteRow> &rows = out->rows;
    rows.reserve(size_t(std::count(kept.begin(), kept.end(), 1)));
    qint64 &omittedSame = out->omittedSame;
    for (int k = 0; k < steps; ++k) {
        if (!kept[size_t(k)]) {
            ++omittedSame;
            continue;
        }
        const EditOp &op = script[size_t(k)];
        switch (op.kind) {
        case EditOp::equal:
            rows.push_back(ByteRow{op.leftIndex, op.rightIndex, DiffStatus::same});
            break;
        case EditOp::added:
            rows.push_back(ByteRow{-1, op.rightIndex, DiffStatus::added});
            break;
        case EditOp::removed: {
            // A removed line right before an added one is one modified row (as coalesceModified
            // makes it).
            const EditOp *next = k + 1 < steps ? &script[size_t(k) + 1] : nullptr;
            if (next && next->kind == EditOp::added) {
                rows.push_back(ByteRow{op.leftIndex, next->rightIndex, DiffStatus::modified});
                ++k;
            } else {
                rows.push_back(ByteRow{op.leftIndex, -1, DiffStatus::removed});
            }
            break;
        }
        }
    }
    if (options.detectMoves)
        markMovedByteRows(rows, leftLines, rightLines, encoding);
    // As markFinalBreakChanges: a same row that ends one file without a break but not the other.
    TextRowCounts &counts = out->counts;
    counts.same = omittedSame;
    for (ByteRow &row : rows) {
        if (row.status == DiffStatus::same &&
            (withoutBreak.left > 0 && row.left + 1 == withoutBreak.left) !=
                (withoutBreak.right > 0 && row.right + 1 == withoutBreak.right))
            row.status = DiffStatus::modified;
        counts.count(row.status);
    }

    return out;
}

std::optional<bool> writeByteTextComparison(const ByteTextComparison &compared, OutputSink &sink,
                                            const QString &leftName, const QString &rightName) {
    if (MappedFileGuard::lostPages())
        return std::nullopt;
    if (compared.sameBytes) {
        if (compared.summary)
            sink.writeLine(textSummary({}, compared.leftLines.count()));
        else
            writeTextResult({}, leftName, rightName, QStringLiteral("unified"), sink);
        return true;
    }
    if (compared.summary)
        sink.writeLine(textSummary(compared.counts));
    else
        writeUnifiedByteRows(compared.rows, compared.leftLines, compared.rightLines, compared.encoding, leftName,
                             rightName, compared.withoutBreak, sink);
    return compared.counts.same == qint64(compared.rows.size()) + compared.omittedSame;
}

} // namespace pelidorn
