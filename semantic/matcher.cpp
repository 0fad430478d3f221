#include "semantic/matcher.h"

#include "semantic/same_proof.h"

#include "engine/cancel_token.h"
#include "engine/line_diff.h"
#include "engine/moved_blocks.h"
#include "semantic/rewrite_rules.h"

#include <QHash>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <future>
#include <iterator>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pelidorn::semantic {

// ---- line normalisation ----

LineNormalizer::LineNormalizer(const QString &language) : syntax_(lineSyntaxFor(language)) {
    for (QChar c : syntax_.quotes)
        if (c.unicode() < 128)
            quote_[c.unicode()] = true;
    for (QChar c : syntax_.spanningQuotes)
        if (c.unicode() < 128)
            quote_[c.unicode()] = spanning_[c.unicode()] = true;
    for (QChar c : syntax_.escapedSpanningQuotes)
        if (c.unicode() < 128)
            quote_[c.unicode()] = escapedSpanning_[c.unicode()] = true;
    for (int c = 0; c < 128; ++c)
        starts_[c] = quote_[c];
    if (!syntax_.commentMarker.isEmpty() && syntax_.commentMarker[0].unicode() < 128)
        starts_[syntax_.commentMarker[0].unicode()] = true;
    if (syntax_.rawStrings == LineSyntax::RawStrings::rust)
        starts_['r'] = true;
    if (syntax_.rawStrings == LineSyntax::RawStrings::cpp)
        starts_['R'] = true;
    if (!syntax_.characterQuote.isNull() && syntax_.characterQuote.unicode() < 128)
        starts_[syntax_.characterQuote.unicode()] = true;
    for (int c = 0; c < 128; ++c) {
        if (!starts_[c])
            continue;
        if (startCount_ < kLaneRows)
            std::fill(std::begin(startLanes_[startCount_]), std::end(startLanes_[startCount_]), char(c));
        ++startCount_;
    }
    for (int row = std::max(startCount_, 1); row < kLaneRows; ++row)
        std::copy(std::begin(startLanes_[0]), std::end(startLanes_[0]), std::begin(startLanes_[row]));
    // The scan narrows characters to bytes, those above 127 to 127 or 128: it may pass over them
    // when nothing starts with one (a comment marker could) and 127 starts nothing either.
    const bool wideMarker = !syntax_.commentMarker.isEmpty() && syntax_.commentMarker[0].unicode() >= 128;
    narrowScan_ = startCount_ >= 1 && startCount_ <= kLaneRows && !wideMarker && !starts_[127];
}

[[gnu::always_inline]] inline int LineNormalizer::skipPlain(const QChar *chars, int i, int n) const {
#if defined(__SSE2__)
    // Most of a line is plain code: sixteen characters at a time, narrowed to bytes with
    // saturation (a character above 127 becomes 127 or 128, neither of which starts anything),
    // tested against the few that may start something. The last (partial) eight are read as the
    // line's final eight characters, those before `i` among them being plain already.
    if (narrowScan_ && n >= 8) {
        const auto lanes = reinterpret_cast<const __m128i *>(startLanes_);
        const __m128i s0 = _mm_load_si128(lanes), s1 = _mm_load_si128(lanes + 1);
        const __m128i s2 = _mm_load_si128(lanes + 2), s3 = _mm_load_si128(lanes + 3);
        auto load = [chars](int at) __attribute__((always_inline)) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(chars + at)); };
        // A bit per character of `low` then `high` that may start something.
        auto stops = [&](__m128i low, __m128i high) __attribute__((always_inline)) {
            const __m128i v = _mm_packs_epi16(low, high);
            const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, s0), _mm_cmpeq_epi8(v, s1)),
                                             _mm_or_si128(_mm_cmpeq_epi8(v, s2), _mm_cmpeq_epi8(v, s3)));
            return unsigned(_mm_movemask_epi8(hit));
        };
        for (; i + 16 <= n; i += 16) {
            if (const unsigned m = stops(load(i), load(i + 8)))
                return i + __builtin_ctz(m);
        }
        if (i + 8 <= n) {
            const __m128i v = load(i);
            if (const unsigned m = stops(v, v) & 0xFFu)
                return i + __builtin_ctz(m);
            i += 8;
        }
        if (i >= n)
            return n;
        const __m128i v = load(n - 8);
        const unsigned m = (stops(v, v) & 0xFFu) >> (i - (n - 8));
        return m ? i + __builtin_ctz(m) : n;
    }
#endif
    while (i < n && !mayStartSomething(chars[i]))
        ++i;
    return i;
}

namespace {

bool isWordChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }

} // namespace

QString LineNormalizer::rawStringOpening(const QString &line, int &i) const {
    const int n = line.size();
    const QChar c = line[i];
    switch (syntax_.rawStrings) {
    case LineSyntax::RawStrings::none:
        return {};
    case LineSyntax::RawStrings::rust: {
        // r"…" or r#"…"#, optionally after b; the r starts a word.
        if (c != QLatin1Char('r'))
            return {};
        int wordStart = i;
        if (wordStart > 0 && line[wordStart - 1] == QLatin1Char('b'))
            --wordStart;
        if (wordStart > 0 && isWordChar(line[wordStart - 1]))
            return {};
        int k = i + 1;
        while (k < n && line[k] == QLatin1Char('#'))
            ++k;
        if (k >= n || line[k] != QLatin1Char('"'))
            return {};
        const QString close = QLatin1Char('"') + QString(k - i - 1, QLatin1Char('#'));
        i = k;
        return close;
    }
    case LineSyntax::RawStrings::cpp: {
        // R"delim( with an optional u8, u, U or L prefix before the R.
        if (c != QLatin1Char('R') || i + 1 >= n || line[i + 1] != QLatin1Char('"'))
            return {};
        int wordStart = i;
        while (wordStart > 0 && isWordChar(line[wordStart - 1]))
            --wordStart;
        const QStringView prefix = QStringView(line).mid(wordStart, i - wordStart);
        if (!prefix.isEmpty() && prefix != QLatin1String("u8") && prefix != QLatin1String("u") &&
            prefix != QLatin1String("U") && prefix != QLatin1String("L"))
            return {};
        int k = i + 2;
        while (k < n && k - i - 2 <= 16 && line[k] != QLatin1Char('(') && line[k] != QLatin1Char(' ') &&
               line[k] != QLatin1Char('\\') && line[k] != QLatin1Char(')') && line[k] != QLatin1Char('"'))
            ++k;
        if (k >= n || line[k] != QLatin1Char('('))
            return {};
        const QString close = QLatin1Char(')') + line.mid(i + 2, k - i - 2) + QLatin1Char('"');
        i = k;
        return close;
    }
    }
    return {};
}

int LineNormalizer::commentCut(const QString &line) { return commentCutFrom(line, 0); }

int LineNormalizer::commentCutFrom(const QString &line, int from) {
    const QString &marker = syntax_.commentMarker;
    const int n = line.size();
    int cut = -1;
    bool continued = false; // the line ends with a backslash inside a one-line literal
    const QChar *const chars = line.constData();
    for (int i = from; i < n; ++i) {
        if (open_.isNull() && rawClose_.isEmpty()) {
            // Outside literals: straight to the next character that can start something.
            i = skipPlain(chars, i, n);
            if (i >= n)
                break;
        }
        const QChar c = chars[i];
        if (!rawClose_.isEmpty()) {
            const int close = line.indexOf(rawClose_, i);
            if (close < 0)
                break;
            i = close + int(rawClose_.size()) - 1;
            rawClose_.clear();
            continue;
        }
        if (!open_.isNull()) {
            const bool raw = isSpanning(open_) && !triple_;
            if (!raw && syntax_.backslashEscapes && c == QLatin1Char('\\')) {
                continued = i + 1 >= n;
                ++i;
                continue;
            }
            if (c == open_) {
                if (triple_) {
                    if (i + 2 < n && line[i + 1] == open_ && line[i + 2] == open_) {
                        open_ = QChar();
                        triple_ = false;
                        i += 2;
                    }
                } else {
                    open_ = QChar();
                }
            }
            continue;
        }
        if (!marker.isEmpty() && c == marker[0] && QStringView(line).mid(i, marker.size()) == marker) {
            cut = i;
            break;
        }
        if (syntax_.rawStrings != LineSyntax::RawStrings::none) {
            QString close = rawStringOpening(line, i);
            if (!close.isEmpty()) {
                rawClose_ = std::move(close);
                continue;
            }
        }
        if (!isQuote(c))
            continue;
        if (c == syntax_.characterQuote) {
            // 'x' or '\…' is a character literal; any other quote marks a lifetime or label.
            if (i + 2 < n && line[i + 1] != QLatin1Char('\\') && line[i + 2] == c) {
                i += 2;
            } else if (i + 1 < n && line[i + 1] == QLatin1Char('\\')) {
                const int close = line.indexOf(c, i + 2);
                if (close > 0 && close - i <= 12)
                    i = close;
            }
            continue;
        }
        if (syntax_.tripleQuotes && i + 2 < n && line[i + 1] == c && line[i + 2] == c) {
            open_ = c;
            triple_ = true;
            i += 2;
            continue;
        }
        open_ = c;
    }
    // A one-line literal ends with its line, unless a backslash continues it.
    if (!open_.isNull() && !triple_ && !isSpanning(open_) && !isEscapedSpanning(open_) && !continued)
        open_ = QChar();
    return cut;
}

namespace {

std::vector<std::pair<int, int>> normalizedSpans(const QStringList &lines, const QString &language) {
    return LineNormalizer(language).spans(lines);
}

} // namespace

QStringList normalizeAllLines(const QStringList &lines, const QString &language) {
    LineNormalizer normalizer(language);
    QStringList out;
    out.reserve(lines.size());
    for (const QString &line : lines)
        out.append(normalizer.normalize(line));
    return out;
}

namespace {

// The first index from `i` on whose character is not white space (QChar::isSpace), or `n`.
[[gnu::always_inline]] inline int skipBlanks(const QChar *chars, int i, int n) {
#if defined(__SSE2__)
    // Indentation is runs of spaces or tabs: eight at a time up to the first other character.
    const __m128i space = _mm_set1_epi16(' ');
    const __m128i tab = _mm_set1_epi16('\t');
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(chars + i));
        const unsigned m = unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(v, space), _mm_cmpeq_epi16(v, tab))));
        if (m != 0xFFFFu) {
            i += __builtin_ctz(~m) / 2;
            break;
        }
    }
#endif
    while (i < n && chars[i].isSpace())
        ++i;
    return i;
}

} // namespace

std::pair<int, int> LineNormalizer::span(const QString &line) { return spanOf(line); }

std::vector<std::pair<int, int>> LineNormalizer::spans(const QStringList &lines) {
    // Sized at once and written in place: the loop does no capacity check per line.
    std::vector<std::pair<int, int>> out(size_t(lines.size()));
    std::pair<int, int> *span = out.data();
    for (const QString &line : lines)
        *span++ = spanOf(line);
    return out;
}

inline std::pair<int, int> LineNormalizer::spanOf(const QString &line) {
    const int n = int(line.size());
    if (insideLiteral()) {
        commentCut(line);
        return {0, n}; // the content of a literal: every character counts
    }
    const QChar *const chars = line.constData();
    // Leading blanks start nothing, so the comment is looked for after them; most lines hold
    // nothing else that starts something and are done with one scan.
    const int lead = syntax_.significantIndentation ? 0 : skipBlanks(chars, 0, n);
    const int first = skipPlain(chars, lead, n);
    if (first >= n)
        return {lead, n};
    const int cut = commentCutFrom(line, first);
    if (cut < 0)
        return {lead, n};
    int end = cut;
    while (end > lead && chars[end - 1].isSpace())
        --end;
    return {lead, end};
}

QString LineNormalizer::normalize(const QString &line) {
    const auto [from, to] = span(line);
    return from == 0 && to == line.size() ? line : line.mid(from, to - from);
}

QString normalizeLineForMatch(const QString &line, const QString &language) {
    LineNormalizer n(language);
    return n.normalize(line);
}

QString stripLineComment(const QString &line, const QString &language) {
    LineNormalizer n(language);
    const int cut = n.commentCut(line);
    if (cut < 0)
        return line;
    int end = cut;
    while (end > 0 && line[end - 1].isSpace())
        --end;
    return line.left(end);
}

namespace {

struct Slice {
    int start = 0; // 0-based index of the first line
    int end = 0;   // exclusive
};

Slice clampSlice(int a, int b, int count) {
    Slice s;
    s.start = std::clamp(a, 0, count);
    s.end = std::clamp(b + 1, s.start, count);
    return s;
}

QStringList normalizedSlice(const QStringList &lines, Slice s, const QString &language) {
    LineNormalizer n(language);
    QStringList out;
    out.reserve(s.end - s.start);
    for (int i = s.start; i < s.end; ++i)
        out.append(n.normalize(lines[i]));
    return out;
}

QString joinCollapsed(const QStringList &normalized) {
    QString out;
    bool space = false;
    for (const QString &line : normalized) {
        if (line.isEmpty())
            continue;
        space = !out.isEmpty();
        for (QChar c : line) {
            if (c.isSpace()) {
                space = !out.isEmpty();
                continue;
            }
            if (space)
                out += QLatin1Char(' ');
            space = false;
            out += c;
        }
    }
    return out;
}

} // namespace

QString normalizedNodeText(const QStringList &lines, int start, int end, const QString &language) {
    return joinCollapsed(normalizedSlice(lines, clampSlice(start, end, int(lines.size())), language));
}

namespace {

quint64 load64(const char *p) {
    quint64 w;
    std::memcpy(&w, p, 8);
    return w;
}

quint32 load32(const char *p) {
    quint32 w;
    std::memcpy(&w, p, 4);
    return w;
}

// The bytes of a text shorter than eight bytes (an even count) in one word: the first and the
// last four, overlapping, for four or six bytes.
quint64 shortWord(const char *p, size_t bytes) {
    if (bytes >= 4)
        return quint64(load32(p)) | quint64(load32(p + bytes - 4)) << 32;
    if (bytes == 2) {
        quint16 w;
        std::memcpy(&w, p, 2);
        return w;
    }
    return 0;
}

// Equal texts, unit by unit (what QStringView's == gives, without its out-of-line calls): eight
// bytes at a time, the last eight read where they end.
[[gnu::always_inline]] inline bool sameText(QStringView a, QStringView b) {
    if (a.size() != b.size())
        return false;
    const size_t bytes = size_t(a.size()) * 2;
    const char *p = reinterpret_cast<const char *>(a.data());
    const char *q = reinterpret_cast<const char *>(b.data());
    if (bytes < 8)
        return shortWord(p, bytes) == shortWord(q, bytes);
    for (size_t k = 0; k + 8 < bytes; k += 8)
        if (load64(p + k) != load64(q + k))
            return false;
    return load64(p + bytes - 8) == load64(q + bytes - 8);
}

// Hash of a text read sixteen bytes at a time in two independent lanes (the last bytes read
// where they end); only equal and unequal matter.
[[gnu::always_inline]] inline quint64 textKey(QStringView text) {
    const char *p = reinterpret_cast<const char *>(text.data());
    const size_t bytes = size_t(text.size()) * 2;
    quint64 a = quint64(bytes) * 0x9E3779B97F4A7C15ULL;
    quint64 b = 0x94D049BB133111EBULL;
    // One multiply per word in each lane; the high bits reach the low ones (the table's index)
    // in the final mix.
    auto mixA = [&a](quint64 w) { a = (a ^ w) * 0xBF58476D1CE4E5B9ULL; };
    auto mixB = [&b](quint64 w) { b = (b ^ w) * 0xD6E8FEB86659FD93ULL; };
    if (bytes < 8) {
        mixA(shortWord(p, bytes));
    } else {
        size_t k = 0;
        for (; k + 16 <= bytes; k += 16) {
            mixA(load64(p + k));
            mixB(load64(p + k + 8));
        }
        if (k + 8 < bytes)
            mixA(load64(p + k));
        if (k < bytes)
            mixB(load64(p + bytes - 8));
    }
    quint64 h = a ^ (b << 32 | b >> 32);
    h ^= h >> 32;
    h *= 0x9E3779B97F4A7C15ULL;
    return h ^ (h >> 29);
}

// Ids of texts handed out in order of first appearance, from an open-addressing table (no heap
// node per text). It holds at most `expected` texts, so it stays at most half full.
class TextIds {
public:
    explicit TextIds(size_t expected) {
        size_t capacity = 16;
        while (capacity < expected * 2)
            capacity <<= 1;
        slots_.assign(capacity, -1);
        entries_.reserve(expected);
    }

    [[gnu::always_inline]] int idOf(QStringView text) {
        const quint64 key = textKey(text);
        const size_t mask = slots_.size() - 1;
        for (size_t i = size_t(key) & mask;; i = (i + 1) & mask) {
            const int id = slots_[i];
            if (id < 0) {
                slots_[i] = int(entries_.size());
                entries_.push_back({key, text});
                return slots_[i];
            }
            const Entry &e = entries_[size_t(id)];
            if (e.key == key && sameText(e.text, text))
                return id;
        }
    }

    // The id of a text handed out before, or -1.
    int find(QStringView text) const {
        const quint64 key = textKey(text);
        const size_t mask = slots_.size() - 1;
        for (size_t i = size_t(key) & mask;; i = (i + 1) & mask) {
            const int id = slots_[i];
            if (id < 0)
                return -1;
            const Entry &e = entries_[size_t(id)];
            if (e.key == key && sameText(e.text, text))
                return id;
        }
    }

    size_t size() const { return entries_.size(); }

private:
    // A text and its key side by side: a probe that meets an id reads one place.
    struct Entry {
        quint64 key;
        QStringView text;
    };
    std::vector<int> slots_;
    std::vector<Entry> entries_;
};

} // namespace

std::vector<NestedLineRow> nestedLineRows(const std::vector<QStringView> &left, const std::vector<QStringView> &right) {
    // Ids in order of first appearance, left side first, as the line diff hands them out.
    TextIds textIds(left.size() + right.size());
    auto idsOf = [&](const std::vector<QStringView> &lines) {
        LineIds ids;
        ids.reserve(lines.size());
        for (const QStringView line : lines)
            ids.push_back(textIds.idOf(line));
        return ids;
    };
    const LineIds a = idsOf(left);
    const LineIds b = idsOf(right);
    const EditScript script = lineScript(a, b, defaultDiffOptions().algorithm);

    // A removed line directly followed by an added one is one modified row.
    std::vector<NestedLineRow> rows;
    rows.reserve(script.size());
    bool anyRemoved = false;
    bool anyAdded = false;
    for (size_t k = 0; k < script.size(); ++k) {
        const EditOp &op = script[k];
        if (op.kind == EditOp::equal) {
            rows.push_back({DiffStatus::same, op.leftIndex + 1, op.rightIndex + 1});
        } else if (op.kind == EditOp::added) {
            rows.push_back({DiffStatus::added, 0, op.rightIndex + 1});
            anyAdded = true;
        } else if (k + 1 < script.size() && script[k + 1].kind == EditOp::added) {
            rows.push_back({DiffStatus::modified, op.leftIndex + 1, script[k + 1].rightIndex + 1});
            ++k;
        } else {
            rows.push_back({DiffStatus::removed, op.leftIndex + 1, 0});
            anyRemoved = true;
        }
    }
    if (!defaultDiffOptions().detectMoves || !anyRemoved || !anyAdded)
        return rows; // a moved block needs a removed and an added run

    // Moved blocks are found on the removed and added runs alone: every other stretch of rows
    // stands as one row that only separates the runs around it.
    DiffRows runs;
    std::vector<int> runRow; // the index in `runs` of each row, -1 for a separated one
    runRow.reserve(rows.size());
    bool separated = false;
    for (const NestedLineRow &r : rows) {
        if (r.status != DiffStatus::removed && r.status != DiffStatus::added) {
            runRow.push_back(-1);
            if (!separated)
                runs.append(DiffLine());
            separated = true;
            continue;
        }
        separated = false;
        runRow.push_back(int(runs.size()));
        const QStringView text = r.left ? left[size_t(r.left - 1)] : right[size_t(r.right - 1)];
        // The rows end with this call: the texts borrow the lines' characters.
        const QString borrowed = QString::fromRawData(text.data(), int(text.size()));
        runs.append(r.left ? DiffLine::removed(r.left, borrowed) : DiffLine::added(r.right, borrowed));
    }
    const DiffRows moved = detectMovedBlocks(std::move(runs), defaultDiffOptions());
    for (size_t k = 0; k < rows.size(); ++k)
        if (runRow[k] >= 0)
            rows[k].status = moved[runRow[k]].status;
    return rows;
}

// ---- entity fields ----

std::optional<QString> entityNameOf(const UsirNode &node) {
    for (const auto &child : node.children) {
        if (!child->value)
            continue;
        if (isNameKind(child->kind))
            return child->value;
    }
    return std::nullopt;
}

QStringList normRuleLabels(const UsirNode &node) {
    QStringList labels;
    for (const QString &name : node.normRules()) {
        const QString label = normRuleLabel(name);
        if (!labels.contains(label))
            labels.append(label);
    }
    return labels;
}

// ---- the matcher ----

namespace {

class UsirMatcher {
public:
    UsirMatcher(const QStringList &ll, const QStringList &rl, const UsirNodePtr &lr, const UsirNodePtr &rr,
                const QString &llang, const QString &rlang)
        : leftLines(ll), rightLines(rl), leftRoot(lr), rightRoot(rr), leftLanguage(llang), rightLanguage(rlang),
          leftSpans_(normalizedSpans(ll, llang)),
          rightSpans_(llang == rlang && ll == rl ? leftSpans_ : normalizedSpans(rl, rlang)), leftTokens_(ll, llang),
          rightTokens_(rl, rlang), sameSides_(llang == rlang && ll == rl) {
        rows_.reserve(int(std::max(ll.size(), rl.size())) + 64);
    }

    DiffRows pairTopLevelNodes();
    // The moved lines paired (when the options ask for it) and the groups whose lines all
    // moved marked, reading only the rows noted while they were made.
    DiffRows finish(DiffRows rows, const DiffOptions &options) const;

private:
    void emitGap(int a, int b, int c, int d);
    void emitAdded(const UsirNode &p, int from);
    void emitRemoved(const UsirNode &n, int from);
    void emitPaired(const UsirNode &q, const UsirNode &p);
    // `trusted`: the slices are two forms a rewrite rule made equal whose lines outside the
    // rewritten statements agree, and every row is same. `underRules`: two such forms that do
    // not agree there, whose rows are same where the tokens agree or a rule rewrote the lines.
    void emitLineRows(Slice ls, Slice rs, int group, bool *allSame, bool trusted = false, bool underRules = false);
    // Whether the lines of the slices outside the statements a rule rewrote hold the same tokens.
    bool sameOutsideRules(Slice ls, Slice rs);
    DiffLine header(const UsirNode &node, DiffStatus status, int group) const;
    // Whether a row of left line `li` and right line `ri` (0-based, -1 for none) may be shown
    // same: the lines hold the same tokens; a line of one side only must hold none.
    // Whether the row of left line `li` and right line `ri` (0-based, -1 for none) may be shown
    // same inside two declarations a rewrite rule made equal: the tokens agree, or every line of
    // the row lies in a statement a rule rewrote on its side.
    bool sameUnderRules(int li, int ri) {
        if (provenSame(li, ri))
            return true;
        auto within = [](const std::vector<std::pair<int, int>> &spans, int line) {
            for (const auto &[from, to] : spans)
                if (line >= from && line <= to)
                    return true;
            return false;
        };
        return (li < 0 || within(leftRuleSpans_, li)) && (ri < 0 || within(rightRuleSpans_, ri));
    }
    bool provenSame(int li, int ri) {
        // Equal characters are not enough: a line that a comment or literal of a line before
        // swallowed on one side only reads differently there.
        if (li >= 0 && ri >= 0)
            return (sameSides_ && li == ri) || LineTokens::sameTokens(leftTokens_, li, rightTokens_, ri);
        return li >= 0 ? leftTokens_.empty(li) : rightTokens_.empty(ri);
    }
    int nextGroup() {
        groupStarts_.push_back(int(rows_.size()));
        return ++groupCounter_;
    }
    // Marks moved the header of each group whose lines all moved, one of them paired as a
    // moved line: only the groups of the paired lines are read.
    void markMovedGroups(DiffRows &rows) const;
    // A fresh row of `group` at the end, filled in place: a copy of a row with only the group
    // set (a row made, copied into the list and destroyed for each line costs more).
    DiffLine &newRow(int group) {
        blank_.groupId = group;
        rows_.append(blank_);
        return rows_.last();
    }
    // Notes the row just made among those that may pair as moved lines.
    void noteStatus(DiffStatus status) {
        if (status == DiffStatus::removed)
            removedRows_.push_back(int(rows_.size()) - 1);
        else if (status == DiffStatus::added)
            addedRows_.push_back(int(rows_.size()) - 1);
    }

    const QStringList &leftLines;
    const QStringList &rightLines;
    UsirNodePtr leftRoot;
    UsirNodePtr rightRoot;
    QString leftLanguage;
    QString rightLanguage;

    // Each side normalised once, in order, so that a slice that starts inside a string that
    // spans lines reads it as the string's content. Only where each normalised line lies is
    // kept: the texts are made for the slices that get a line diff, not for lines that pair up
    // inside unchanged declarations.
    std::vector<std::pair<int, int>> leftSpans_;
    std::vector<std::pair<int, int>> rightSpans_;
    // Each side's tokens by line, read when the first row of two different texts is to be
    // shown same.
    LineTokens leftTokens_;
    LineTokens rightTokens_;
    // While a pair that a rewrite rule made equal is emitted: the 0-based lines of the
    // statements a rule rewrote on each side.
    std::vector<std::pair<int, int>> leftRuleSpans_;
    std::vector<std::pair<int, int>> rightRuleSpans_;
    const bool sameSides_; // one text on both sides
    DiffRows rows_;
    DiffLine blank_;
    // The removed and added line rows in order, as the rows are made; `tracked_` is false when
    // the rows came from elsewhere.
    std::vector<int> removedRows_;
    std::vector<int> addedRows_;
    bool tracked_ = true;
    // The row at which each group's rows begin (group g at g - 1): every group's rows are made
    // together, after those of the groups before it.
    std::vector<int> groupStarts_;
    int groupCounter_ = 0;
    int leftCursor_ = 0;
    int rightCursor_ = 0;
};

// The 0-based lines of the statements a rule rewrote anywhere in `node` (the functions in it).
void ruleSpansOf(const UsirNode &node, std::vector<std::pair<int, int>> &out) {
    if (!node.attrs.isEmpty()) {
        const QVariantList lines = node.attrs.value(kAttrRuleLines).toList();
        for (qsizetype i = 0; i + 1 < lines.size(); i += 2)
            out.emplace_back(lines[i].toInt(), lines[i + 1].toInt());
    }
    for (const auto &child : node.children)
        if (child->kind != usir::expr && child->kind != usir::name)
            ruleSpansOf(*child, out);
}

// For nodes `a` and `b` at the same place in two trees of one shape: where the lines of a node
// on one side are a statement a rule rewrote there (`aOwn`, `bOwn`), the lines of its
// counterpart join the other side's spans (`aOut`, `bOut`).
void counterpartSpans(const UsirNode &a, const UsirNode &b, const std::vector<std::pair<int, int>> &aOwn,
                      const std::vector<std::pair<int, int>> &bOwn, std::vector<std::pair<int, int>> &aOut,
                      std::vector<std::pair<int, int>> &bOut) {
    auto has = [](const std::vector<std::pair<int, int>> &spans, const UsirNode &n) {
        return std::find(spans.begin(), spans.end(), std::pair<int, int>(n.startLine, n.endLine)) != spans.end();
    };
    if (has(aOwn, a))
        bOut.emplace_back(b.startLine, b.endLine);
    if (has(bOwn, b))
        aOut.emplace_back(a.startLine, a.endLine);
    if (a.children.size() != b.children.size())
        return;
    for (size_t i = 0; i < a.children.size(); ++i)
        if (a.children[i]->kind != usir::name)
            counterpartSpans(*a.children[i], *b.children[i], aOwn, bOwn, aOut, bOut);
}

DiffLine UsirMatcher::header(const UsirNode &node, DiffStatus status, int group) const {
    DiffLine h;
    h.status = status;
    h.groupId = group;
    h.isGroupStart = false;
    h.isEntityHeader = true;
    h.entityName = entityNameOf(node);
    h.entityKind = entityKindOf(node);
    const QStringList labels = normRuleLabels(node);
    if (!labels.isEmpty())
        h.normRules = labels;
    return h;
}

// Rows of the nested line diff of two slices, compared by their normalised lines and shown
// with their own texts on absolute lines.
void UsirMatcher::emitLineRows(Slice ls, Slice rs, int group, bool *allSame, bool trusted, bool underRules) {
    // The normalised line i of a side, as a view of the line (no text is made).
    auto normalized = [](const QStringList &lines, const std::vector<std::pair<int, int>> &spans, int i) {
        const auto [from, to] = spans[size_t(i)];
        return from < to ? QStringView(lines[i]).mid(from, to - from) : QStringView();
    };
    bool first = true;
    // left and right are 1-based within the slices, 0 when absent.
    auto addRow = [&](DiffStatus status, int left, int right) {
        const int li = ls.start + left - 1;
        const int ri = rs.start + right - 1;
        // Blank and comment-only lines never count as changes.
        auto blank = [](const std::vector<std::pair<int, int>> &spans, int i) {
            return spans[size_t(i)].first >= spans[size_t(i)].second;
        };
        if (status == DiffStatus::added && right && blank(rightSpans_, ri))
            status = DiffStatus::same;
        else if (status == DiffStatus::removed && left && blank(leftSpans_, li))
            status = DiffStatus::same;
        // A line read as blank, a comment or equal may still differ in its tokens (a reader that
        // took a literal for a comment): then it is shown as the change it is. Inside two forms a
        // rule made equal, a row is same where the tokens agree or a rule rewrote its lines.
        if (trusted)
            status = DiffStatus::same;
        else if (underRules)
            status = sameUnderRules(left ? li : -1, right ? ri : -1) ? DiffStatus::same
                     : left && right                                  ? DiffStatus::modified
                     : left                                           ? DiffStatus::removed
                                                                      : DiffStatus::added;
        else if (status == DiffStatus::same && !provenSame(left ? li : -1, right ? ri : -1))
            status = left && right ? DiffStatus::modified : left ? DiffStatus::removed : DiffStatus::added;
        DiffLine &row = newRow(group);
        row.status = status;
        if (left) {
            row.leftLine.emplace(li + 1);
            row.leftText.emplace(leftLines[li]);
        }
        if (right) {
            row.rightLine.emplace(ri + 1);
            row.rightText.emplace(rightLines[ri]);
        }
        row.isGroupStart = first;
        first = false;
        noteStatus(status);
        if (allSame && status != DiffStatus::same)
            *allSame = false;
    };
    const int leftCount = ls.end - ls.start;
    const int rightCount = rs.end - rs.start;
    // The line diff of equal slices, or of one empty side, is known without running it.
    bool equal = leftCount == rightCount;
    for (int k = 0; equal && k < leftCount; ++k)
        equal = sameText(normalized(leftLines, leftSpans_, ls.start + k), normalized(rightLines, rightSpans_, rs.start + k));
    if (equal) {
        for (int k = 1; k <= leftCount; ++k)
            addRow(DiffStatus::same, k, k);
    } else if (leftCount == 0) {
        for (int k = 1; k <= rightCount; ++k)
            addRow(DiffStatus::added, 0, k);
    } else if (rightCount == 0) {
        for (int k = 1; k <= leftCount; ++k)
            addRow(DiffStatus::removed, k, 0);
    } else {
        std::vector<QStringView> left, right;
        left.reserve(size_t(leftCount));
        right.reserve(size_t(rightCount));
        for (int i = ls.start; i < ls.end; ++i)
            left.push_back(normalized(leftLines, leftSpans_, i));
        for (int i = rs.start; i < rs.end; ++i)
            right.push_back(normalized(rightLines, rightSpans_, i));
        for (const NestedLineRow &r : nestedLineRows(left, right))
            addRow(r.status, r.left, r.right);
    }
}

void UsirMatcher::emitGap(int a, int b, int c, int d) {
    const Slice ls = clampSlice(a, b, int(leftLines.size()));
    const Slice rs = clampSlice(c, d, int(rightLines.size()));
    if (ls.start == ls.end && rs.start == rs.end)
        return;
    emitLineRows(ls, rs, nextGroup(), nullptr);
}

// Lines before `from` were emitted already (a declaration sharing lines with the one before it);
// each line appears in exactly one row.
void UsirMatcher::emitAdded(const UsirNode &p, int from) {
    const int group = nextGroup();
    const Slice rs = clampSlice(std::max(p.startLine, from), p.endLine, int(rightLines.size()));
    if (rs.start == rs.end)
        return;
    rows_.append(header(p, DiffStatus::added, group));
    for (int i = rs.start; i < rs.end; ++i) {
        DiffLine &row = newRow(group);
        row.status = DiffStatus::added;
        row.rightLine = i + 1;
        row.rightText = rightLines[i];
        row.isGroupStart = i == rs.start;
        addedRows_.push_back(int(rows_.size()) - 1);
    }
}

void UsirMatcher::emitRemoved(const UsirNode &n, int from) {
    const int group = nextGroup();
    const Slice ls = clampSlice(std::max(n.startLine, from), n.endLine, int(leftLines.size()));
    if (ls.start == ls.end)
        return;
    rows_.append(header(n, DiffStatus::removed, group));
    for (int i = ls.start; i < ls.end; ++i) {
        DiffLine &row = newRow(group);
        row.status = DiffStatus::removed;
        row.leftLine = i + 1;
        row.leftText = leftLines[i];
        row.isGroupStart = i == ls.start;
        removedRows_.push_back(int(rows_.size()) - 1);
    }
}

void UsirMatcher::emitPaired(const UsirNode &q, const UsirNode &p) {
    const int group = nextGroup();
    const Slice ls = clampSlice(q.startLine, q.endLine, int(leftLines.size()));
    const Slice rs = clampSlice(p.startLine, p.endLine, int(rightLines.size()));

    DiffLine head;
    head.groupId = group;
    head.isEntityHeader = true;
    head.entityName = entityNameOf(p);
    if (!head.entityName)
        head.entityName = entityNameOf(q);
    head.entityKind = entityKindOf(p);
    QStringList labels = normRuleLabels(q);
    for (const QString &l : normRuleLabels(p))
        if (!labels.contains(l))
            labels.append(l);
    if (!labels.isEmpty())
        head.normRules = labels;
    const int headerIndex = int(rows_.size());
    rows_.append(head);

    // Equal hashes mean equal meaning when the tokens agree, or when a rewrite rule made
    // equivalent forms equal (the labels say which): the lines pair up by position. A reader can
    // leave something out of the hash, so without a rule every line's tokens must agree; two
    // slices of different lengths are never paired by position. Different hashes always get a
    // line diff, even when the normalised texts look alike, since the difference may sit inside
    // a string literal.
    const int leftCount = ls.end - ls.start, rightCount = rs.end - rs.start;
    bool byPosition = q.hash == p.hash && leftCount == rightCount;
    leftRuleSpans_.clear();
    rightRuleSpans_.clear();
    if (q.hash == p.hash && !labels.isEmpty()) {
        ruleSpansOf(q, leftRuleSpans_);
        ruleSpansOf(p, rightRuleSpans_);
        // A rule rewrote a statement on one side into the form the other side has: that form's
        // lines count as rewritten too. Equal hashes give the two trees one shape, so the
        // counterpart stands at the same place in the other tree.
        const auto leftOwn = leftRuleSpans_, rightOwn = rightRuleSpans_;
        counterpartSpans(q, p, leftOwn, rightOwn, leftRuleSpans_, rightRuleSpans_);
        // The rules explain only how the statements are written, never what they name, hold or
        // compute: when those tokens differ, an edit inside a rewritten statement escaped the
        // reader, and every line's tokens must agree again.
        if (!sameSides_ && leftTokens_.ruleContent(ls.start, ls.end) != rightTokens_.ruleContent(rs.start, rs.end)) {
            leftRuleSpans_.clear();
            rightRuleSpans_.clear();
        }
    }
    for (int i = 0; byPosition && i < leftCount; ++i)
        byPosition = labels.isEmpty() ? provenSame(ls.start + i, rs.start + i) : sameUnderRules(ls.start + i, rs.start + i);
    if (byPosition) {
        const int count = leftCount;
        for (int i = 0; i < count; ++i) {
            DiffLine &row = newRow(group);
            if (ls.start + i < ls.end) {
                row.leftLine = ls.start + i + 1;
                row.leftText = leftLines[ls.start + i];
            }
            if (rs.start + i < rs.end) {
                row.rightLine = rs.start + i + 1;
                row.rightText = rightLines[rs.start + i];
            }
            row.status = DiffStatus::same;
            row.isGroupStart = i == 0;
        }
        return;
    }
    // Two forms of different lengths that a rule made equal are aligned by their lines, not by
    // position, and shown same when every line outside the rewritten statements holds the same
    // tokens, in order, on both sides; else each row is checked on its own.
    const bool equivalent = q.hash == p.hash && !labels.isEmpty();
    if (equivalent && sameOutsideRules(ls, rs)) {
        emitLineRows(ls, rs, group, nullptr, true);
        rows_[headerIndex].status = DiffStatus::same;
        return;
    }
    bool allSame = true;
    emitLineRows(ls, rs, group, &allSame, false, equivalent);
    rows_[headerIndex].status = allSame ? DiffStatus::same : DiffStatus::modified;
}

bool UsirMatcher::sameOutsideRules(Slice ls, Slice rs) {
    // The keys of the lines that hold tokens and lie in no rewritten statement, in order.
    auto outside = [](LineTokens &tokens, Slice s, const std::vector<std::pair<int, int>> &spans) {
        std::vector<quint64> keys;
        for (int i = s.start; i < s.end; ++i) {
            bool inRule = false;
            for (const auto &[from, to] : spans)
                inRule = inRule || (i >= from && i <= to);
            if (const quint64 k = tokens.key(i); k && !inRule)
                keys.push_back(k);
        }
        return keys;
    };
    return outside(leftTokens_, ls, leftRuleSpans_) == outside(rightTokens_, rs, rightRuleSpans_);
}

DiffRows UsirMatcher::pairTopLevelNodes() {
    const auto &L = leftRoot->children;
    const auto &R = rightRoot->children;
    if (L.empty() && R.empty()) {
        tracked_ = false;
        return computeLineDiff(leftLines, rightLines);
    }

    std::vector<int> leftPartner(L.size(), -1);
    std::vector<int> rightPartner(R.size(), -1);
    auto pair = [&](size_t i, size_t j) {
        leftPartner[i] = int(j);
        rightPartner[j] = int(i);
    };

    // Pass 1: equal structure. Right children by hash, in order.
    {
        // (hash, index) sorted: the right children of one hash lie together, in order.
        std::vector<std::pair<qint64, int>> byHash;
        byHash.reserve(R.size());
        for (size_t j = 0; j < R.size(); ++j)
            byHash.emplace_back(R[j]->hash, int(j));
        std::sort(byHash.begin(), byHash.end());
        for (size_t i = 0; i < L.size(); ++i) {
            const qint64 h = L[i]->hash;
            auto it = std::lower_bound(byHash.begin(), byHash.end(), std::pair<qint64, int>(h, -1));
            for (; it != byHash.end() && it->first == h; ++it) {
                const int j = it->second;
                if (rightPartner[size_t(j)] < 0 && R[size_t(j)]->kind == L[i]->kind) {
                    pair(i, size_t(j));
                    break;
                }
            }
        }
    }
    // Pass 2: equal entity name, any kind.
    {
        QHash<QString, std::vector<int>> byName;
        for (size_t j = 0; j < R.size(); ++j) {
            if (rightPartner[j] >= 0)
                continue;
            if (const auto name = entityNameOf(*R[j]))
                byName[*name].push_back(int(j));
        }
        for (size_t i = 0; i < L.size(); ++i) {
            if (leftPartner[i] >= 0)
                continue;
            const auto name = entityNameOf(*L[i]);
            if (!name)
                continue;
            auto it = byName.find(*name);
            if (it == byName.end())
                continue;
            for (int j : *it) {
                if (rightPartner[size_t(j)] < 0) {
                    pair(i, size_t(j));
                    break;
                }
            }
        }
    }
    // Pass 3: position within a kind.
    {
        std::vector<NodeKind> kinds;
        for (size_t i = 0; i < L.size(); ++i)
            if (leftPartner[i] < 0 && std::find(kinds.begin(), kinds.end(), L[i]->kind) == kinds.end())
                kinds.push_back(L[i]->kind);
        for (const NodeKind kind : kinds) {
            std::vector<size_t> li, ri;
            for (size_t i = 0; i < L.size(); ++i)
                if (leftPartner[i] < 0 && L[i]->kind == kind)
                    li.push_back(i);
            for (size_t j = 0; j < R.size(); ++j)
                if (rightPartner[j] < 0 && R[j]->kind == kind)
                    ri.push_back(j);
            for (size_t k = 0; k < std::min(li.size(), ri.size()); ++k)
                pair(li[k], ri[k]);
        }
    }

    std::vector<size_t> unpairedLeft;
    for (size_t i = 0; i < L.size(); ++i)
        if (leftPartner[i] < 0)
            unpairedLeft.push_back(i);
    size_t nextUnpaired = 0; // unpaired left nodes are emitted in order

    leftCursor_ = leftRoot->startLine;
    rightCursor_ = rightRoot->startLine;
    auto emitRemovedUpTo = [&](std::optional<int> beforeLine) {
        while (nextUnpaired < unpairedLeft.size()) {
            const UsirNode &n = *L[unpairedLeft[nextUnpaired]];
            if (beforeLine && n.startLine >= *beforeLine)
                break;
            if (n.startLine > leftCursor_)
                emitGap(leftCursor_, n.startLine - 1, rightCursor_, rightCursor_ - 1);
            emitRemoved(n, leftCursor_);
            ++nextUnpaired;
            leftCursor_ = std::max(leftCursor_, n.endLine + 1);
        }
    };

    for (size_t j = 0; j < R.size(); ++j) {
        const UsirNode &p = *R[j];
        if (rightPartner[j] < 0) {
            if (p.startLine > rightCursor_)
                emitGap(leftCursor_, leftCursor_ - 1, rightCursor_, p.startLine - 1);
            emitAdded(p, rightCursor_);
            rightCursor_ = std::max(rightCursor_, p.endLine + 1);
            continue;
        }
        const UsirNode &q = *L[size_t(rightPartner[j])];
        if (q.startLine < leftCursor_ || p.startLine < rightCursor_)
            continue; // covered by the gaps around it
        emitRemovedUpTo(q.startLine);
        if (q.startLine > leftCursor_ || p.startLine > rightCursor_)
            emitGap(leftCursor_, q.startLine - 1, rightCursor_, p.startLine - 1);
        emitPaired(q, p);
        leftCursor_ = q.endLine + 1;
        rightCursor_ = p.endLine + 1;
    }
    emitRemovedUpTo(std::nullopt);
    if (leftCursor_ <= leftRoot->endLine || rightCursor_ <= rightRoot->endLine)
        emitGap(leftCursor_, leftRoot->endLine, rightCursor_, rightRoot->endLine);
    return std::move(rows_);
}

} // namespace

namespace {

// Pairs removed and added line rows of equal texts as moved, in order, reading only the rows at
// `removedRows` and `addedRows` (ascending; every removed or added line row among them).
// Whether a pair was made.
bool pairMovedRows(DiffRows &rows, const std::vector<int> &removedRows, const std::vector<int> &addedRows) {
    const DiffRows &read = rows; // reads do not ask the list whether it is shared
    // The removed rows that may pair, and the id of each one's text.
    TextIds texts(removedRows.size());
    std::vector<int> kept, keptIds;
    kept.reserve(removedRows.size());
    keptIds.reserve(removedRows.size());
    for (const int i : removedRows) {
        const DiffLine &r = read[i];
        if (r.status == DiffStatus::removed && r.leftText && !r.isEntityHeader) {
            kept.push_back(i);
            keptIds.push_back(texts.idOf(*r.leftText));
        }
    }
    if (kept.empty())
        return false;
    // The removed rows grouped by text, each group in order: group `id` is
    // byText[first[id], first[id + 1]), and next[id] is its row still free for an added one.
    std::vector<int> first(texts.size() + 1, 0);
    for (const int id : keptIds)
        ++first[size_t(id) + 1];
    for (size_t id = 1; id < first.size(); ++id)
        first[id] += first[id - 1];
    std::vector<int> next(first.begin(), first.end() - 1);
    std::vector<int> byText(kept.size());
    for (size_t k = 0; k < kept.size(); ++k)
        byText[size_t(next[size_t(keptIds[k])]++)] = kept[k];
    std::copy(first.begin(), first.end() - 1, next.begin());
    int moveId = 1;
    for (const int i : addedRows) {
        const DiffLine &r = read[i];
        if (r.status != DiffStatus::added || !r.rightText || r.isEntityHeader)
            continue;
        const int id = texts.find(*r.rightText);
        if (id < 0 || next[size_t(id)] >= first[size_t(id) + 1])
            continue;
        const int k = byText[size_t(next[size_t(id)]++)];
        DiffLine &added = rows[i];
        added.status = DiffStatus::moved;
        added.moveId = moveId;
        DiffLine &removed = rows[k];
        removed.status = DiffStatus::moved;
        removed.moveId = moveId;
        ++moveId;
    }
    return moveId > 1;
}

} // namespace

DiffRows pairMovedLines(DiffRows rows) {
    std::vector<int> removedRows, addedRows;
    const DiffRows &read = rows;
    for (int i = 0; i < read.size(); ++i) {
        if (read[i].status == DiffStatus::removed)
            removedRows.push_back(i);
        else if (read[i].status == DiffStatus::added)
            addedRows.push_back(i);
    }
    pairMovedRows(rows, removedRows, addedRows);
    return rows;
}

namespace {

// What decides whether a group's header moves: it moves when the group has lines, every line
// with a text moved, and at least one of them was paired as a moved line.
struct MovedGroup {
    int header = -1;
    bool anyLine = false; // a row with a text besides the header
    bool allMoved = true;
    bool anyMoveId = false;

    void add(const DiffLine &r, int i) {
        if (r.isEntityHeader) {
            header = i;
            return;
        }
        anyLine = true;
        if (!r.leftText && !r.rightText)
            return;
        if (r.status != DiffStatus::moved)
            allMoved = false;
        if (r.moveId)
            anyMoveId = true;
    }
    void markHeader(DiffRows &rows) const {
        if (header < 0 || !anyLine || !allMoved || !anyMoveId)
            return;
        rows[header].status = DiffStatus::moved;
        rows[header].isGroupStart = false;
    }
};

} // namespace

DiffRows markMovedEntities(DiffRows rows) {
    // Only a group whose lines all moved changes; without a moved row there is nothing to do.
    bool anyMoved = false;
    bool anyHeader = false;
    for (const DiffLine &r : std::as_const(rows)) {
        anyMoved = anyMoved || r.status == DiffStatus::moved;
        anyHeader = anyHeader || r.isEntityHeader;
    }
    if (!anyMoved || !anyHeader)
        return rows;
    // Group ids are small counters: one slot per id, a map only for ids out of that range.
    std::vector<MovedGroup> dense(size_t(rows.size()) + 2);
    QHash<int, MovedGroup> sparse;
    const DiffRows &read = rows;
    for (int i = 0; i < read.size(); ++i) {
        const DiffLine &r = read[i];
        if (!r.groupId)
            continue;
        const int id = *r.groupId;
        (id >= 0 && size_t(id) < dense.size() ? dense[size_t(id)] : sparse[id]).add(r, i);
    }
    for (const MovedGroup &g : dense)
        g.markHeader(rows);
    for (const MovedGroup &g : sparse)
        g.markHeader(rows);
    return rows;
}

namespace {

DiffRows UsirMatcher::finish(DiffRows rows, const DiffOptions &options) const {
    if (!tracked_)
        return finishSemanticChanges(std::move(rows), options);
    // Only the lines paired here carry move ids, and a header moves only with such a line (a
    // line moved within a nested diff has none).
    if (options.detectMoves && pairMovedRows(rows, removedRows_, addedRows_))
        markMovedGroups(rows);
    return rows;
}

void UsirMatcher::markMovedGroups(DiffRows &rows) const {
    std::vector<char> seen(groupStarts_.size() + 1, 0);
    const DiffRows &read = rows; // reads do not ask the list whether it is shared
    auto markGroupOf = [&](int i) {
        const DiffLine &paired = read[i];
        if (!paired.moveId || !paired.groupId)
            return;
        const int group = *paired.groupId;
        if (group < 1 || size_t(group) > groupStarts_.size() || seen[size_t(group)])
            return;
        seen[size_t(group)] = 1;
        const int from = groupStarts_[size_t(group) - 1];
        const int to = size_t(group) < groupStarts_.size() ? groupStarts_[size_t(group)] : int(read.size());
        MovedGroup g;
        for (int k = from; k < to; ++k)
            g.add(read[k], k);
        g.markHeader(rows);
    };
    for (const int i : removedRows_)
        markGroupOf(i);
    for (const int i : addedRows_)
        markGroupOf(i);
}

} // namespace

DiffRows finishSemanticChanges(DiffRows rows, const DiffOptions &options) {
    if (options.detectMoves)
        rows = pairMovedLines(std::move(rows));
    return markMovedEntities(std::move(rows));
}

DiffRows matchUsirTrees(const QStringList &leftLines, const QStringList &rightLines, const QString &leftLanguage,
                        const UsirNodePtr &leftRoot, const DiffOptions &options, const QString &rightLanguage,
                        const UsirNodePtr &rightRoot) {
    UsirMatcher matcher(leftLines, rightLines, leftRoot, rightRoot, leftLanguage, rightLanguage);
    DiffRows paired = matcher.pairTopLevelNodes();
    pollCancellation(); // a superseded or closed comparison stops between its steps
    return matcher.finish(std::move(paired), options);
}

std::optional<DiffRows> trySemanticDiff(const QStringList &leftLines, const QStringList &rightLines,
                                        const QString &language, const DiffOptions &options) {
    if (!semanticLanguages().contains(language))
        return std::nullopt;
    const QString rightLanguage = isSemanticLanguage(options.secondLanguage) ? *options.secondLanguage : language;
    return semanticDiffOfSides(leftLines, rightLines, language, rightLanguage, options);
}

namespace {

// The lines joined by line feeds into one text, copied into one buffer.
QString joinedText(const QStringList &lines) {
    qsizetype length = lines.isEmpty() ? 0 : lines.size() - 1;
    for (const QString &line : lines)
        length += line.size();
    QString text(int(length), Qt::Uninitialized);
    QChar *d = text.data();
    for (int i = 0; i < lines.size(); ++i) {
        if (i > 0)
            *d++ = QLatin1Char('\n');
        const QString &line = lines[i];
        std::memcpy(static_cast<void *>(d), line.constData(), size_t(line.size()) * sizeof(QChar));
        d += line.size();
    }
    return text;
}

// Below this many characters a side parses in about the time it takes to hand it to another
// thread.
constexpr qsizetype kSideParsedBesideChars = 16 * 1024;

// The right side's parse, offered to the thread pool while this thread parses the left. It runs
// once, on whichever thread claims it first: when no pool thread has taken it by the time the
// left side is done (a busy pool, a one-core machine, or a caller that is itself a pool thread),
// the caller parses it, so no thread ever waits for work that has not started. An exception of
// the parse reaches the caller through the future, as it would without the thread.
class SideParsedBeside {
public:
    SideParsedBeside(const QString &language, QString text)
        : state_(std::make_shared<State>(language, std::move(text))), result_(state_->task.get_future()) {
        QThreadPool::globalInstance()->start([state = state_] { state->runIfUnclaimed(); });
    }
    // Ends the offer: a parse that has not started will not.
    ~SideParsedBeside() { state_->claimed.exchange(true); }
    SideParsedBeside(const SideParsedBeside &) = delete;
    SideParsedBeside &operator=(const SideParsedBeside &) = delete;

    UsirNodePtr take() {
        state_->runIfUnclaimed();
        return result_.get();
    }

private:
    struct State {
        State(const QString &language, QString text)
            : task([language, text = std::move(text)] { return parseToUsir(language, text); }) {}
        void runIfUnclaimed() {
            if (!claimed.exchange(true))
                task();
        }
        std::packaged_task<UsirNodePtr()> task;
        std::atomic<bool> claimed{false};
    };
    std::shared_ptr<State> state_;
    std::future<UsirNodePtr> result_;
};

} // namespace

std::optional<DiffRows> semanticDiffOfSides(const QStringList &leftLines, const QStringList &rightLines,
                                            const QString &leftLanguage, const QString &rightLanguage,
                                            const DiffOptions &options) {
    const QString leftText = joinedText(leftLines);
    if (leftLanguage == rightLanguage && leftLines == rightLines) {
        const UsirNodePtr tree = parseToUsir(leftLanguage, leftText);
        if (!tree)
            return std::nullopt;
        return matchUsirTrees(leftLines, rightLines, leftLanguage, tree, options, rightLanguage, tree);
    }
    const QString rightText = joinedText(rightLines);
    std::optional<SideParsedBeside> rightBeside;
    if (leftText.size() >= kSideParsedBesideChars && rightText.size() >= kSideParsedBesideChars)
        rightBeside.emplace(rightLanguage, rightText);
    const UsirNodePtr left = parseToUsir(leftLanguage, leftText);
    if (!left)
        return std::nullopt;
    pollCancellation();
    UsirNodePtr right = rightBeside ? rightBeside->take() : parseToUsir(rightLanguage, rightText);
    if (!right)
        return std::nullopt;
    auto rows = matchUsirTrees(leftLines, rightLines, leftLanguage, left, options, rightLanguage, right);
    if (rightBeside) // built beside, so let go beside too: its teardown is off the caller's path
        QThreadPool::globalInstance()->start([tree = std::move(right)]() mutable { tree.reset(); });
    return rows;
}

} // namespace pelidorn::semantic
