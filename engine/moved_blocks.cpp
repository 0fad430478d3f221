#include "engine/moved_blocks.h"

#include "engine/cancel_token.h"
#include "engine/line_normalization.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <unordered_map>
#include <vector>

namespace pelidorn {

// ---------------------------------------------------------------------------------------------
// Similarity

namespace {

// Levenshtein distance of the UTF-16 code units of two texts (insertion, deletion, substitution
// each 1), or limit + 1 as soon as it is certain to exceed `limit`.
//
// Bit-parallel (Myers' bit-vector algorithm in 64-row blocks, the shorter text as the rows), so
// that one step handles 64 cells. Only cells on diagonals whose distance from the start plus
// distance from the end's diagonal is within `limit` can lie on a path that cheap: blocks wholly
// above that band are no longer computed (the block below then takes its upper neighbour as one
// larger than in the column before) and a block below it starts as if its values grew by one per
// row. Both stand-ins are never below the true values, so every cell of such a path comes out
// exact, and the distance does whenever it is within the limit. A block none of whose cells can
// still lie on such a path (its least value plus its rows' least distance from the end's
// diagonal exceeds the limit) is dropped when no row above it can either, and the work stops
// once that holds for every row.
// Set bits of a word, without a library call: the baseline x86-64 target has no popcount
// instruction, and std::popcount then calls out once per block and column.
inline int countBits(uint64_t v) {
    v = v - ((v >> 1) & 0x5555555555555555ULL);
    v = (v & 0x3333333333333333ULL) + ((v >> 2) & 0x3333333333333333ULL);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return int((v * 0x0101010101010101ULL) >> 56);
}

int boundedLevenshtein(const QString &s0, const QString &t0, int limit) {
    const QString &s = s0.size() <= t0.size() ? s0 : t0; // rows
    const QString &t = s0.size() <= t0.size() ? t0 : s0; // columns
    const int n = s.size(), m = t.size();
    limit = std::min(limit, m); // the distance never exceeds the longer length
    const int over = limit + 1;
    const int delta = m - n;
    if (limit < 0 || delta > limit)
        return over;
    if (n == 0)
        return m;

    constexpr int W = 64;
    const int blocks = (n + W - 1) / W;
    const int lastRows = n - (blocks - 1) * W; // rows in the last block
    const uint64_t lastMask = lastRows == W ? ~uint64_t(0) : (uint64_t(1) << lastRows) - 1;

    // Match masks per distinct character of s and block, filled block by block as the band
    // reaches them (most pairs are given up long before the last row). Slot 0 stays all zero
    // for characters s does not hold. The slot table is cleared on every way out. The tables
    // live as long as the thread: the near-move pass measures up to hundreds of thousands of
    // pairs, and allocating them afresh for each was a good part of its time.
    thread_local std::vector<int> slotOf(65536, 0);
    thread_local std::vector<char16_t> distinct;
    thread_local std::vector<uint64_t> peq;
    struct Block {
        uint64_t vp, vn;
        int score;
    };
    thread_local std::vector<Block> state;
    distinct.clear();
    struct ClearSlots {
        std::vector<int> &slots;
        std::vector<char16_t> &used;
        ~ClearSlots() {
            for (char16_t c : used)
                slots[c] = 0;
        }
    } clearSlots{slotOf, distinct};
    peq.reserve(size_t(std::min(n, 128) + 1) * size_t(blocks));
    peq.assign(size_t(blocks), 0);
    state.resize(size_t(blocks));
    Block *const st = state.data();
    int *const slots = slotOf.data();
    const QChar *sp = s.constData();
    auto fillMasks = [&](int b) {
        const int end = std::min(n, (b + 1) * W);
        for (int i = b * W; i < end; ++i) {
            const char16_t c = sp[i].unicode();
            int slot = slots[c];
            if (slot == 0) {
                distinct.push_back(c);
                slot = slots[c] = int(distinct.size());
                peq.resize(peq.size() + size_t(blocks), 0);
            }
            peq[size_t(slot) * size_t(blocks) + size_t(b)] |= uint64_t(1) << (i - b * W);
        }
    };

    // A cell (i, j) on diagonal k = j - i costs at least |k| to reach and |delta - k| more to
    // reach the end (n, m), so only diagonals with |k| + |delta - k| <= limit can lie on a path
    // within the limit: rows j - below .. j + above of column j.
    const int above = (limit - delta) / 2, below = (limit + delta) / 2;
    // Column 0: D[i][0] = i. Blocks become active as the band reaches them.
    int first = 0, last = -1;
    int result = over;
    const QChar *tp = t.constData();
    // One step of a block: its vertical deltas move from column j - 1 to j, given the match mask
    // and the horizontal step (hp, hn) into its top row, which it replaces by the step out of its
    // row `bottom`.
    auto step = [](Block &blk, uint64_t eq0, uint64_t &hp, uint64_t &hn, int bottom) {
        const uint64_t pv = blk.vp, mv = blk.vn;
        const uint64_t xv = eq0 | mv;
        const uint64_t eq = eq0 | hn;
        const uint64_t xh = (((eq & pv) + pv) ^ pv) | eq;
        uint64_t ph = mv | ~(xh | pv);
        uint64_t mh = pv & xh;
        const uint64_t outP = (ph >> bottom) & 1, outN = (mh >> bottom) & 1;
        ph = (ph << 1) | hp;
        mh = (mh << 1) | hn;
        blk.vp = mh | ~(xv | ph);
        blk.vn = ph & xv;
        blk.score += int(outP) - int(outN);
        hp = outP;
        hn = outN;
    };
    for (int j = 1; j <= m; ++j) {
        const int wantLast = std::min(blocks - 1, (j + above - 1) / W);
        while (last < wantLast) {
            ++last;
            fillMasks(last);
            const int rows = last == blocks - 1 ? lastRows : W;
            st[last] = Block{~uint64_t(0), 0, (last == 0 ? 0 : st[last - 1].score) + rows};
        }
        const int rowLo = j - below; // lowest row inside the band
        while (first < last && (first + 1) * W < rowLo)
            ++first;
        const uint64_t *eqRow = peq.data() + size_t(slots[tp[j - 1].unicode()]) * size_t(blocks);
        // The horizontal step into the first computed block: the row above it grows by one per column.
        uint64_t hp = 1, hn = 0;
        const int fullEnd = std::min(last, blocks - 2);
        for (int b = first; b <= fullEnd; ++b)
            step(st[b], eqRow[b], hp, hn, W - 1);
        if (last == blocks - 1)
            step(st[last], eqRow[last], hp, hn, lastRows - 1);

        // The row where the remaining cost to the end is least: (i, j) lies |i - endRow| off
        // the end's diagonal.
        const int endRow = j - delta;
        // Row 0 holds no block: D[0][j] = j, and a path may still run along it.
        const bool anyWithin = first == 0 && j + std::abs(endRow) <= limit;
        // The first block with a cell that can still lie on a path within the limit: none of its
        // cells is below its bottom value minus its downward steps, and none is nearer the end's
        // diagonal than the block's nearest row.
        int live = first;
        for (; live <= last; ++live) {
            const int top = live * W + 1, bottomRow = std::min(n, (live + 1) * W);
            const int off = endRow < top ? top - endRow : endRow > bottomRow ? endRow - bottomRow : 0;
            const uint64_t rowsMask = live == blocks - 1 ? lastMask : ~uint64_t(0);
            if (st[live].score - countBits(st[live].vp & rowsMask) + off <= limit)
                break;
        }
        if (live > last && !anyWithin)
            return over;
        // Leading blocks with no such cell stay without one in every later column (a path into
        // their rows passes this column at or above them), so they are no longer computed.
        if (!anyWithin && live > first)
            first = live;
        if (j == m && last == blocks - 1)
            result = std::min(st[blocks - 1].score, over);
    }
    return result;
}

double similarityFromDistance(int distance, int longer) { return 1.0 - double(distance) / double(longer); }

} // namespace

double textSimilarity(const QString &a, const QString &b) {
    if (a == b)
        return 1.0;
    if (a.isEmpty() || b.isEmpty())
        return 0.0;
    const int mx = std::max(a.size(), b.size());
    return similarityFromDistance(boundedLevenshtein(a, b, mx), mx);
}

std::optional<double> similarityAbove(const QString &a, const QString &b, double best) {
    if (a == b || a.isEmpty() || b.isEmpty()) {
        const double sim = a == b ? 1.0 : 0.0;
        return sim > best ? std::optional<double>(sim) : std::nullopt;
    }
    const int mx = std::max(a.size(), b.size());
    // The largest distance whose similarity, computed exactly as textSimilarity does, still beats
    // `best`; the similarity falls as the distance grows, so the estimate is only nudged.
    auto beats = [&](int d) { return similarityFromDistance(d, mx) > best; };
    int limit = int(std::clamp((1.0 - best) * double(mx), -1.0, double(mx)));
    while (limit < mx && beats(limit + 1))
        ++limit;
    while (limit >= 0 && !beats(limit))
        --limit;
    if (limit < 0)
        return std::nullopt;
    const int d = boundedLevenshtein(a, b, limit);
    if (d > limit)
        return std::nullopt;
    return similarityFromDistance(d, mx);
}

// ---------------------------------------------------------------------------------------------
// Moved blocks

namespace {

// Walks the units of a run's block text without joining its lines.
class BlockTextCursor {
public:
    BlockTextCursor(const std::vector<QString> &lines, const MoveRun &run) : m_lines(lines), m_line(run.begin), m_end(run.end) {}
    // The units up to the end of the current line (none when at its end).
    QStringView rest() const { return QStringView(m_lines[size_t(m_line)]).mid(m_at); }
    void advance(qsizetype units) { m_at += units; }
    // At the end of the current line: steps over the "\n" between it and the next line.
    bool nextLine() {
        if (m_line + 1 >= m_end)
            return false;
        ++m_line;
        m_at = 0;
        return true;
    }

private:
    const std::vector<QString> &m_lines;
    int m_line;
    int m_end;
    qsizetype m_at = 0;
};

// Whether two runs have the same block text (their lengths already equal).
bool sameBlockText(const std::vector<QString> &lines, const MoveRun &a, const MoveRun &b) {
    BlockTextCursor x(lines, a), y(lines, b);
    for (;;) {
        const QStringView rx = x.rest(), ry = y.rest();
        const qsizetype common = std::min(rx.size(), ry.size());
        if (rx.left(common) != ry.left(common))
            return false;
        x.advance(common);
        y.advance(common);
        const bool endX = rx.size() == common, endY = ry.size() == common;
        if (endX && endY) {
            const bool more = x.nextLine();
            if (more != y.nextLine())
                return false;
            if (!more)
                return true;
        } else {
            // One side is at its line break: the other must hold a "\n" there (a normalised line
            // may contain one), which then stands for that break.
            BlockTextCursor &atBreak = endX ? x : y;
            BlockTextCursor &inLine = endX ? y : x;
            if (inLine.rest().front() != QLatin1Char('\n'))
                return false;
            inLine.advance(1);
            if (!atBreak.nextLine())
                return false;
        }
    }
}

// How often each code unit occurs in a text, by its low 7 bits. Every edit changes at most one
// count up and one down, so the larger of the surplus on either side is a lower bound of the
// edit distance (units sharing a slot only lower it further): a pair whose bound already cannot
// beat the best similarity is passed over without measuring it.
struct UnitCounts {
    std::array<uint16_t, 128> counts{};
    explicit UnitCounts(const QString &text) {
        for (const QChar c : text)
            ++counts[c.unicode() & 127];
    }
};

int distanceLowerBound(const UnitCounts &a, const UnitCounts &b) {
    int surplusA = 0, surplusB = 0;
    for (size_t i = 0; i < a.counts.size(); ++i) {
        const int d = int(a.counts[i]) - int(b.counts[i]);
        surplusA += std::max(d, 0);
        surplusB += std::max(-d, 0);
    }
    return std::max(surplusA, surplusB);
}

// Both halves of a moved block keep only their own side's line and text.
void markMovedPair(const MoveRun &removed, const MoveRun &added, int moveId, DiffRows &result) {
    auto mark = [&](const MoveRun &run, auto keepSide) {
        for (int pos = run.begin; pos < run.end; ++pos) {
            DiffLine &row = result[pos];
            DiffLine moved;
            keepSide(moved, row);
            moved.status = DiffStatus::moved;
            moved.moveId = moveId;
            row = std::move(moved);
        }
    };
    mark(removed, [](DiffLine &moved, DiffLine &row) {
        moved.leftLine = row.leftLine;
        moved.leftText = std::move(row.leftText);
    });
    mark(added, [](DiffLine &moved, DiffLine &row) {
        moved.rightLine = row.rightLine;
        moved.rightText = std::move(row.rightText);
    });
}

constexpr qint64 kMaxNearPairs = 200000;
constexpr int kMaxNearText = kMaxNearBlockText;
constexpr double kNearThreshold = 0.84;

} // namespace

DiffRows detectMovedBlocks(const DiffRows &rows, const DiffOptions &options) {
    return detectMovedBlocks(DiffRows(rows), options);
}

std::vector<std::pair<int, int>> pairMovedRuns(const std::vector<MoveRun> &removedRuns,
                                               const std::vector<MoveRun> &addedRuns,
                                               const std::function<bool(const MoveRun &, const MoveRun &)> &sameText) {
    std::vector<std::pair<int, int>> pairs;
    // The first removed run of every block text, found by length and hash.
    auto key = [](const MoveRun &run) { return run.hash ^ (uint64_t(run.length) * 0x9E3779B97F4A7C15ULL); };
    std::unordered_map<uint64_t, std::vector<int>> firstRemovedByText;
    for (int r = 0; r < int(removedRuns.size()); ++r) {
        if ((r & 0x3FFF) == 0)
            pollCancellation();
        const MoveRun &run = removedRuns[size_t(r)];
        std::vector<int> &firsts = firstRemovedByText[key(run)];
        const bool seen = std::any_of(firsts.begin(), firsts.end(), [&](int other) {
            const MoveRun &o = removedRuns[size_t(other)];
            return o.length == run.length && sameText(o, run);
        });
        if (!seen)
            firsts.push_back(r);
    }

    std::vector<bool> removedUsed(removedRuns.size(), false), addedUsed(addedRuns.size(), false);
    auto pair = [&](int r, int a) {
        removedUsed[size_t(r)] = true;
        addedUsed[size_t(a)] = true;
        pairs.emplace_back(r, a);
    };

    // Exact pass: only the first removed run with the same text is tried.
    for (int a = 0; a < int(addedRuns.size()); ++a) {
        if ((a & 0x3FFF) == 0)
            pollCancellation();
        const MoveRun &run = addedRuns[size_t(a)];
        const auto it = firstRemovedByText.find(key(run));
        if (it == firstRemovedByText.end())
            continue;
        for (int r : it->second) {
            const MoveRun &removed = removedRuns[size_t(r)];
            if (removed.length == run.length && sameText(removed, run)) {
                if (!removedUsed[size_t(r)])
                    pair(r, a);
                break;
            }
        }
    }

    if (qint64(addedRuns.size()) * qint64(removedRuns.size()) > kMaxNearPairs)
        return pairs;

    // Near pass: the most similar unused removed run above the threshold, the earlier on a tie.
    const double maxLengthRatio = 1.0 - kNearThreshold;
    std::vector<UnitCounts> removedCounts;
    removedCounts.reserve(removedRuns.size());
    for (const MoveRun &run : removedRuns)
        removedCounts.emplace_back(run.text);
    for (int a = 0; a < int(addedRuns.size()); ++a) {
        pollCancellation();
        const MoveRun &added = addedRuns[size_t(a)];
        if (addedUsed[size_t(a)] || added.length > kMaxNearText)
            continue;
        const QString &addedText = added.text;
        const UnitCounts addedCounts(addedText);
        double best = kNearThreshold;
        int chosen = -1;
        for (int r = 0; r < int(removedRuns.size()); ++r) {
            const MoveRun &removed = removedRuns[size_t(r)];
            if (removedUsed[size_t(r)] || removed.length > kMaxNearText)
                continue;
            const QString &removedText = removed.text;
            const int la = addedText.size(), lr = removedText.size();
            const int mx = std::max(la, lr);
            if (mx == 0)
                continue;
            if (double(std::abs(la - lr)) / double(mx) > maxLengthRatio)
                continue;
            // The similarity only falls as the distance grows.
            if (addedText != removedText &&
                similarityFromDistance(distanceLowerBound(addedCounts, removedCounts[size_t(r)]), mx) <= best)
                continue;
            if (auto sim = similarityAbove(addedText, removedText, best)) {
                best = *sim;
                chosen = r;
            }
        }
        if (chosen >= 0)
            pair(chosen, a);
    }
    return pairs;
}

namespace {

// The moved blocks among `count` rows, whatever holds them: statusOf(i) is a row's status and
// textOf(i) the text of its one line (a removed row's left line, an added row's right line).
// Gives the paired removed and added runs in the order of their move ids.
template <typename StatusOf, typename TextOf>
std::vector<std::pair<MoveRun, MoveRun>> movedRunPairs(int count, StatusOf statusOf, TextOf textOf,
                                                       const DiffOptions &options) {
    std::vector<MoveRun> removedRuns, addedRuns;
    for (int i = 0, polled = 0; i < count;) {
        if (i - polled > 0xFFFF) {
            pollCancellation();
            polled = i;
        }
        const DiffStatus status = statusOf(i);
        if (status != DiffStatus::removed && status != DiffStatus::added) {
            ++i;
            continue;
        }
        MoveRun run;
        run.begin = i;
        while (i < count && statusOf(i) == status)
            ++i;
        run.end = i;
        (status == DiffStatus::removed ? removedRuns : addedRuns).push_back(run);
    }
    if (removedRuns.empty() || addedRuns.empty())
        return {};

    // The normalised line of every row in a run, by position.
    const DiffLineNormalizer normalize(options);
    std::vector<QString> lines(static_cast<size_t>(count));
    int measured = 0;
    auto measure = [&](MoveRun &run) {
        measured += run.end - run.begin;
        if (measured > 0xFFFF) {
            pollCancellation();
            measured = 0;
        }
        uint64_t hash = 0xCBF29CE484222325ULL;
        for (int pos = run.begin; pos < run.end; ++pos) {
            QString &line = lines[size_t(pos)];
            line = normalize(textOf(pos));
            if (pos > run.begin)
                hash = (hash ^ u'\n') * 0x100000001B3ULL;
            for (const QChar c : std::as_const(line))
                hash = (hash ^ c.unicode()) * 0x100000001B3ULL;
            run.length += line.size() + (pos > run.begin ? 1 : 0);
        }
        run.hash = hash;
        if (run.length <= kMaxNearText) {
            run.text.reserve(run.length);
            for (int pos = run.begin; pos < run.end; ++pos) {
                if (pos > run.begin)
                    run.text += QLatin1Char('\n');
                run.text += lines[size_t(pos)];
            }
        }
    };
    for (MoveRun &run : removedRuns)
        measure(run);
    for (MoveRun &run : addedRuns)
        measure(run);

    const auto pairs = pairMovedRuns(removedRuns, addedRuns, [&](const MoveRun &a, const MoveRun &b) {
        return sameBlockText(lines, a, b);
    });
    std::vector<std::pair<MoveRun, MoveRun>> runs;
    runs.reserve(pairs.size());
    for (const auto &[r, a] : pairs)
        runs.emplace_back(removedRuns[size_t(r)], addedRuns[size_t(a)]);
    return runs;
}

} // namespace

DiffRows detectMovedBlocks(DiffRows &&rows, const DiffOptions &options) {
    DiffRows result = std::move(rows);
    const auto pairs = movedRunPairs(
        int(result.size()), [&](int i) { return result.at(i).status; },
        [&](int i) {
            const DiffLine &row = result.at(i);
            return row.leftText ? *row.leftText : row.rightText.value_or(QString());
        },
        options);
    int moveId = 0;
    for (const auto &[removed, added] : pairs) {
        if ((moveId & 0xFFF) == 0)
            pollCancellation();
        markMovedPair(removed, added, ++moveId, result);
    }
    return result;
}

void detectMovedPlans(RowPlans &plans, const TextLines &left, const TextLines &right, const DiffOptions &options) {
    const auto pairs = movedRunPairs(
        int(plans.size()), [&](int i) { return plans[size_t(i)].status; },
        [&](int i) {
            const RowPlan &plan = plans[size_t(i)];
            return plan.left >= 0 ? left.stringAt(plan.left) : right.stringAt(plan.right);
        },
        options);
    int moveId = 0;
    for (const auto &[removed, added] : pairs) {
        if ((moveId & 0xFFF) == 0)
            pollCancellation();
        ++moveId;
        // A removed row has only its left line and an added row only its right one already.
        for (const MoveRun *run : {&removed, &added})
            for (int pos = run->begin; pos < run->end; ++pos) {
                plans[size_t(pos)].status = DiffStatus::moved;
                plans[size_t(pos)].moveId = moveId;
            }
    }
}

// ---------------------------------------------------------------------------------------------
// Word diff

namespace {
bool isAsciiWordChar(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
}
} // namespace

QStringList wordTokens(const QString &text) {
    QStringList tokens;
    const int n = text.size();
    for (int i = 0; i < n;) {
        const char16_t c = text.at(i).unicode();
        int end = i + 1;
        if (isAsciiWordChar(c)) {
            while (end < n && isAsciiWordChar(text.at(end).unicode()))
                ++end;
        } else if (QChar::isHighSurrogate(c) && end < n && QChar::isLowSurrogate(text.at(end).unicode())) {
            ++end; // one code point
        }
        tokens.append(text.mid(i, end - i));
        i = end;
    }
    return tokens;
}

QList<MarkedToken> intraLineWordDiff(const QString &left, const QString &right, bool wantLeft) {
    const QStringList a = wordTokens(left);
    const QStringList b = wordTokens(right);
    QList<MarkedToken> result;
    const QStringList &wanted = wantLeft ? a : b;
    // The tokens both sides share at their start and at their end are unchanged, whatever lies
    // between: a small edit in a very long line is marked as small as it is.
    // The end first, as the walk back through the table matches from the end too.
    int suffix = 0;
    while (suffix < a.size() && suffix < b.size() && a.at(a.size() - 1 - suffix) == b.at(b.size() - 1 - suffix))
        ++suffix;
    int prefix = 0;
    while (prefix < a.size() - suffix && prefix < b.size() - suffix && a.at(prefix) == b.at(prefix))
        ++prefix;
    for (int k = 0; k < prefix; ++k)
        result.append(MarkedToken{wanted.at(k), false});
    auto finish = [&] {
        for (int k = wanted.size() - suffix; k < wanted.size(); ++k)
            result.append(MarkedToken{wanted.at(k), false});
        return result;
    };
    const int na = int(a.size()) - prefix - suffix, nb = int(b.size()) - prefix - suffix;
    auto middleChanged = [&] {
        for (int k = prefix; k < wanted.size() - suffix; ++k)
            result.append(MarkedToken{wanted.at(k), true});
        return finish();
    };
    if (na == 0 || nb == 0)
        return middleChanged();
    // The table grows with the product of the token counts; minified or generated lines could
    // make it hundreds of megabytes on the painting thread. Such a middle is shown without word
    // marks: all of it counts as changed.
    if (qint64(na + 1) * qint64(nb + 1) > kMaxWordDiffCells)
        return middleChanged();

    // Tokens as ints, so the table fill compares numbers.
    QHash<QString, int> ids;
    std::vector<int> ia(static_cast<size_t>(na)), ib(static_cast<size_t>(nb));
    for (int i = 0; i < na; ++i)
        ia[size_t(i)] = ids.insert(a.at(prefix + i), ids.value(a.at(prefix + i), ids.size())).value();
    for (int j = 0; j < nb; ++j)
        ib[size_t(j)] = ids.insert(b.at(prefix + j), ids.value(b.at(prefix + j), ids.size())).value();

    // Entries never exceed the shorter token count, which the cell bound keeps below 2^16.
    const size_t width = size_t(nb) + 1;
    std::vector<uint16_t> table((size_t(na) + 1) * width, 0);
    auto T = [&](int i, int j) -> uint16_t & { return table[size_t(i) * width + size_t(j)]; };
    for (int i = 1; i <= na; ++i)
        for (int j = 1; j <= nb; ++j)
            T(i, j) = ia[size_t(i - 1)] == ib[size_t(j - 1)] ? uint16_t(T(i - 1, j - 1) + 1)
                                                             : std::max(T(i - 1, j), T(i, j - 1));

    QList<MarkedToken> middle;
    int i = na, j = nb;
    while (i > 0 || j > 0) {
        if (i > 0 && j > 0 && ia[size_t(i - 1)] == ib[size_t(j - 1)]) {
            middle.append(MarkedToken{wantLeft ? a.at(prefix + i - 1) : b.at(prefix + j - 1), false});
            --i;
            --j;
        } else if (j == 0 || (i > 0 && T(i, j - 1) < T(i - 1, j))) {
            if (wantLeft)
                middle.append(MarkedToken{a.at(prefix + i - 1), true});
            --i;
        } else {
            if (!wantLeft)
                middle.append(MarkedToken{b.at(prefix + j - 1), true});
            --j;
        }
    }
    std::reverse(middle.begin(), middle.end());
    result.append(middle);
    return finish();
}

} // namespace pelidorn
