#include "app/headless_text.h"

#include "app/file_bytes.h"

#include "engine/line_diff.h"
#include "engine/moved_blocks.h"
#include "engine/text_decoding.h"

#include <QFile>
#include <QFileInfo>
#include <QtConcurrent>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>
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
            int need;
            unsigned char lower = 0x80, upper = 0xBF;
            if (b >= 0xC2 && b <= 0xDF) {
                need = 1;
            } else if (b >= 0xE0 && b <= 0xEF) {
                need = 2;
                if (b == 0xE0)
                    lower = 0xA0;
                else if (b == 0xED)
                    upper = 0x9F;
            } else if (b >= 0xF0 && b <= 0xF4) {
                need = 3;
                if (b == 0xF0)
                    lower = 0x90;
                else if (b == 0xF4)
                    upper = 0x8F;
            } else {
                return false;
            }
            if (i + size_t(need) >= n)
                return false;
            for (int k = 1; k <= need; ++k) {
                const unsigned char c = s[i + size_t(k)];
                if (c < (k == 1 ? lower : 0x80) || c > (k == 1 ? upper : 0xBF))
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

uint64_t hashBytes(const char *p, size_t n) {
    uint64_t h = 0x9E3779B97F4A7C15ULL ^ (uint64_t(n) * 0xFF51AFD7ED558CCDULL);
    while (n >= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        h = (h ^ w) * 0xBF58476D1CE4E5B9ULL;
        h ^= h >> 29;
        p += 8;
        n -= 8;
    }
    uint64_t w = 0;
    std::memcpy(&w, p, n);
    h = (h ^ w) * 0x94D049BB133111EBULL;
    h ^= h >> 32;
    return h;
}

// Ids of byte lines in order of first appearance, as lineIds hands them out for decoded lines:
// two lines get the same id exactly when their bytes are equal, which under one encoding is
// when their decoded texts are.
class ByteLineIds {
public:
    // Room for `expected` distinct lines from the start: the table then never grows (and never
    // takes fresh memory again) for files that have most of their lines in common.
    explicit ByteLineIds(size_t expected) {
        size_t slots = 1024;
        while (slots < 2 * expected)
            slots *= 2;
        m_slots.assign(slots, 0);
        m_entries.reserve(expected);
    }

    // Ids of lines [from, to). Hashes are taken a batch at a time and their table slots fetched
    // ahead, so that the misses of a large table overlap instead of following one another.
    LineIds idsOf(const ByteLines &lines, int from, int to) {
        LineIds ids;
        ids.reserve(size_t(std::max(0, to - from)));
        constexpr int kBatch = 16;
        uint64_t hashes[kBatch];
        for (int i = from; i < to; i += kBatch) {
            const int count = std::min(kBatch, to - i);
            while ((m_entries.size() + size_t(count)) * 2 > m_slots.size())
                grow();
            const size_t mask = m_slots.size() - 1;
            for (int c = 0; c < count; ++c) {
                hashes[c] = hashBytes(lines.begin(i + c), lines.length(i + c));
                __builtin_prefetch(&m_slots[size_t(hashes[c]) & mask]);
            }
            for (int c = 0; c < count; ++c)
                ids.push_back(intern(lines.begin(i + c), lines.length(i + c), hashes[c]));
        }
        return ids;
    }

private:
    // A line's bytes and the upper half of its hash, which tells most other lines apart without
    // comparing bytes.
    struct Entry {
        const char *text;
        uint32_t length;
        uint32_t tag;
    };

    // A slot holds an id + 1 (0: empty).
    int intern(const char *text, uint32_t length, uint64_t hash) {
        const size_t mask = m_slots.size() - 1;
        const uint32_t tag = uint32_t(hash >> 32);
        for (size_t at = size_t(hash) & mask;; at = (at + 1) & mask) {
            const uint32_t slot = m_slots[at];
            if (slot == 0) {
                m_entries.push_back(Entry{text, length, tag});
                m_slots[at] = uint32_t(m_entries.size());
                return int(m_entries.size() - 1);
            }
            const Entry &e = m_entries[slot - 1];
            if (e.tag == tag && e.length == length && std::memcmp(e.text, text, length) == 0)
                return int(slot - 1);
        }
    }

    void grow() {
        std::vector<uint32_t> slots(m_slots.size() * 2, 0);
        const size_t mask = slots.size() - 1;
        for (size_t id = 0; id < m_entries.size(); ++id) {
            size_t at = size_t(hashBytes(m_entries[id].text, m_entries[id].length)) & mask;
            while (slots[at] != 0)
                at = (at + 1) & mask;
            slots[at] = uint32_t(id + 1);
        }
        m_slots.swap(slots);
    }

    std::vector<uint32_t> m_slots;
    std::vector<Entry> m_entries;
};

bool sameLine(const ByteLines &left, int i, const ByteLines &right, int j) {
    return left.length(i) == right.length(j) && std::memcmp(left.begin(i), right.begin(j), left.length(i)) == 0;
}

QString decodeLine(const ByteLines &lines, int i, ByteEncoding encoding) {
    const QByteArray raw = QByteArray::fromRawData(lines.begin(i), qsizetype(lines.length(i)));
    // The whole file passed the strict check, so each of its lines does.
    return encoding == ByteEncoding::utf8 ? decodeUtf8Strict(raw).value_or(QString()) : decodeWindows1252(raw);
}

// Rows nearer than this to a change are kept. The unified output shows 3 rows of context, and
// two changes share a hunk when at most 6 rows lie between them; keeping 4 on each side leaves at
// least 7 rows between two changes that are further apart, so every hunk and every run of
// changed rows comes out as from the whole list.
constexpr int kKeptContextRows = 4;

} // namespace

std::optional<bool> compareTextFilesOnBytes(const QString &leftPath, const QString &rightPath,
                                            const QString &format, const DiffOptions &options, OutputSink &sink) {
    const bool summary = format == QLatin1String("summary");
    if (format == QLatin1String("json") || options.ignoreCase || options.ignoreLineEndings ||
        options.ignoreTrailingWhitespace || options.ignoreWhitespace || !options.ignorePatterns.isEmpty() ||
        !options.anchors.isEmpty() || options.algorithm == DiffAlgorithm::semantic)
        return std::nullopt;

    // Set up before the files are mapped and given up after they are unmapped.
    const MappedFileGuard guard;
    // Large files are read, checked and cut on two threads, one side each.
    std::optional<ByteBuffer> left, right;
    const bool parallel = QFileInfo(leftPath).size() >= qint64(kParallelBytes);
    if (parallel) {
        QFuture<void> rightRead = QtConcurrent::run([&] { right = readWholeFile(rightPath); });
        left = readWholeFile(leftPath);
        rightRead.waitForFinished();
    } else {
        left = readWholeFile(leftPath);
        right = readWholeFile(rightPath);
    }
    if (!left || !right)
        return std::nullopt;

    // Identical bytes are identical lines: every row is the same, and the unified output is the
    // two header lines.
    const bool sameBytes = *left == *right;
    if (sameBytes && !summary) {
        if (MappedFileGuard::lostPages())
            return std::nullopt;
        writeTextResult({}, leftPath, rightPath, format, sink);
        return true;
    }
    ByteEncodingCheck leftCheck, rightCheck;
    if (parallel) {
        QFuture<void> rightChecked = QtConcurrent::run([&] { rightCheck = byteEncodingOf(*right); });
        leftCheck = byteEncodingOf(*left);
        rightChecked.waitForFinished();
    } else {
        leftCheck = byteEncodingOf(*left);
        rightCheck = byteEncodingOf(*right);
    }
    const ByteEncoding encoding = leftCheck.encoding;
    if (encoding == ByteEncoding::utf16 || rightCheck.encoding != encoding)
        return std::nullopt;

    ByteLines leftLines, rightLines;
    if (parallel) {
        QFuture<void> rightSplit = QtConcurrent::run([&] { rightLines = splitByteLines(*right, rightCheck); });
        leftLines = splitByteLines(*left, leftCheck);
        rightSplit.waitForFinished();
    } else {
        leftLines = splitByteLines(*left, leftCheck);
        rightLines = splitByteLines(*right, rightCheck);
    }
    const LinesWithoutBreak withoutBreak{leftLines.withoutBreak, rightLines.withoutBreak};
    if (sameBytes) {
        if (MappedFileGuard::lostPages())
            return std::nullopt;
        sink.writeLine(textSummary({}, leftLines.count()));
        return true;
    }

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
            ByteLineIds interner(size_t(std::max(leftCount, rightCount) - head - tail));
            a = interner.idsOf(leftLines, head, leftCount - tail);
            b = interner.idsOf(rightLines, head, rightCount - tail);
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
            ByteLineIds interner(size_t(std::max(leftCount, rightCount)));
            a = interner.idsOf(leftLines, 0, leftCount);
            b = interner.idsOf(rightLines, 0, rightCount);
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

    DiffRows rows;
    qint64 omittedSame = 0;
    for (int k = 0; k < steps; ++k) {
        if (!kept[size_t(k)]) {
            ++omittedSame;
            continue;
        }
        const EditOp &op = script[size_t(k)];
        switch (op.kind) {
        case EditOp::equal:
            rows.append(DiffLine::same(op.leftIndex + 1, op.rightIndex + 1, decodeLine(leftLines, op.leftIndex, encoding),
                                       decodeLine(rightLines, op.rightIndex, encoding)));
            break;
        case EditOp::added:
            rows.append(DiffLine::added(op.rightIndex + 1, decodeLine(rightLines, op.rightIndex, encoding)));
            break;
        case EditOp::removed: {
            const QString text = decodeLine(leftLines, op.leftIndex, encoding);
            // A removed line right before an added one is one modified row (as coalesceModified
            // makes it), built here at once rather than copying the whole list again.
            const EditOp *next = k + 1 < steps ? &script[size_t(k) + 1] : nullptr;
            if (next && next->kind == EditOp::added) {
                rows.append(DiffLine::modified(op.leftIndex + 1, next->rightIndex + 1, text,
                                               decodeLine(rightLines, next->rightIndex, encoding)));
                ++k;
            } else {
                rows.append(DiffLine::removed(op.leftIndex + 1, text));
            }
            break;
        }
        }
    }
    if (options.detectMoves)
        rows = detectMovedBlocks(std::move(rows), options);
    markFinalBreakChanges(rows, withoutBreak);

    if (MappedFileGuard::lostPages())
        return std::nullopt;
    if (summary)
        sink.writeLine(textSummary(rows, omittedSame));
    else
        writeTextResult(rows, leftPath, rightPath, format, sink, withoutBreak);
    return std::all_of(rows.begin(), rows.end(), [](const DiffLine &r) { return r.status == DiffStatus::same; });
}

} // namespace pelidorn
