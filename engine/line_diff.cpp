#include "engine/line_diff.h"
#include "engine/line_diff_detail.h"

#include "engine/cancel_token.h"
#include "engine/logging.h"
#include "engine/memory_pages.h"
#include "engine/moved_blocks.h"
#include "engine/semantic_hook.h"

#include <QHash>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <stdexcept>

namespace pelidorn {

// Steps defined further down.
DiffLine shiftChangeLines(const DiffLine &row, int leftOffset, int rightOffset);

namespace {
// Normalised texts that are not their line's own are copied into blocks of this many units (a
// longer text gets a block of its own).
constexpr size_t kKeptTextBlock = size_t(1) << 20;
} // namespace

const char16_t *LineIdMap::keep(const QString &text) {
    const size_t length = size_t(text.size());
    if (length == 0)
        return u"";
    if (m_blocks.empty() || length > m_blockLeft) {
        m_blockLeft = std::max(length, kKeptTextBlock);
        m_blocks.push_back(Block{std::make_unique<char16_t[]>(m_blockLeft), 0});
    }
    Block &block = m_blocks.back();
    char16_t *at = block.units.get() + block.used;
    std::memcpy(at, text.utf16(), length * sizeof(char16_t));
    block.used += length;
    m_blockLeft -= length;
    return at;
}

LineIds LineIdMap::idsOf(const QStringList &lines, const DiffOptions &options) {
    return idsOf(TextLines(lines), 0, lines.size(), options);
}

LineIds LineIdMap::idsOf(const TextLines &lines, qsizetype begin, qsizetype end, const DiffOptions &options) {
    LineIds ids;
    ids.reserve(size_t(end - begin));
    if (m_table.size() == 0)
        m_table.reserve(size_t(end - begin));
    const auto text = [](QStringView s) { return reinterpret_cast<const char16_t *>(s.data()); };
    // Lines in batches: their hashes first, each fetching its table slot ahead, then the lookups.
    constexpr qsizetype kBatch = 16;
    uint64_t hashes[kBatch];
    const bool normalises = options.ignoreCase || options.ignoreLineEndings || options.ignoreTrailingWhitespace ||
                            options.ignoreWhitespace || !options.ignorePatterns.isEmpty();
    if (!normalises) {
        for (qsizetype i = begin; i < end; i += kBatch) {
            if (((i - begin) & 0xFFFF) == 0)
                pollCancellation();
            const qsizetype count = std::min(kBatch, end - i);
            for (qsizetype c = 0; c < count; ++c) {
                const QStringView line = lines.at(i + c);
                hashes[c] = LineIdTable<char16_t>::hashOf(text(line), size_t(line.size()));
                m_table.prefetch(hashes[c]);
            }
            for (qsizetype c = 0; c < count; ++c) {
                const QStringView line = lines.at(i + c);
                ids.push_back(m_table.intern(text(line), size_t(line.size()), hashes[c]));
            }
        }
        return ids;
    }
    const DiffLineNormalizer normalize(options);
    QString normalised[kBatch];
    for (qsizetype i = begin; i < end; i += kBatch) {
        if (((i - begin) & 0xFFFF) == 0)
            pollCancellation();
        const qsizetype count = std::min(kBatch, end - i);
        for (qsizetype c = 0; c < count; ++c) {
            normalised[c] = normalize(lines.stringAt(i + c));
            hashes[c] = LineIdTable<char16_t>::hashOf(text(normalised[c]), size_t(normalised[c].size()));
            m_table.prefetch(hashes[c]);
        }
        for (qsizetype c = 0; c < count; ++c) {
            const QString &key = normalised[c];
            const size_t before = m_table.size();
            const int id = m_table.intern(text(key), size_t(key.size()), hashes[c]);
            // A new text that is not the line's own (a copy the normaliser made) goes away with
            // the batch: the map keeps it.
            if (m_table.size() != before && key.constData() != lines.at(i + c).data())
                m_table.moveText(id, keep(key));
            ids.push_back(id);
        }
    }
    return ids;
}

LineIds lineIds(const QStringList &lines, const DiffOptions &options, LineIdMap &idMap) {
    return idMap.idsOf(lines, options);
}

// ---------------------------------------------------------------------------------------------
// Myers
//
// The search is the greedy Myers forward search with a trace: pass d extends, for every diagonal
// k = -d, -d+2, ..., d, the furthest path with d changes (a step down when k = -d, or when
// k != d and V[k-1] < V[k+1]; a step right otherwise, so ties go right), and the backtrack from
// (N, M) retraces exactly those decisions using V as it stood before each pass. Pass d only reads
// the values pass d-1 wrote, so a "row" here is just the d+1 values of diagonals -d..d after
// pass d. Keeping every row costs memory growing with the square of the edit distance
// (25,000 against 25,000 unrelated lines would need about 5 GB), so only some rows are kept as
// checkpoints and the rows in between are computed again, from the nearest checkpoint, when the
// backtrack reaches them. The decisions are the same either way, so the script is too.

namespace {

class MyersSearch {
public:
    MyersSearch(const LineIds &a, const LineIds &b, size_t budget)
        : a_(a.data()), b_(b.data()), n_(int(a.size())), m_(int(b.size())), budget_(std::max<size_t>(budget, 1)) {}

    EditScript run() {
        // Forward search, keeping every row while they fit the budget and thinning the kept rows
        // to every 2nd, 4th, ... pass when they no longer do.
        std::map<int, std::vector<int>> checkpoints;
        size_t kept = 0;
        int spacing = 1;
        std::vector<int> prev, cur;
        int finish = 0;
        for (int d = 0;; ++d) {
            pollCancellation();
            cur.assign(size_t(d) + 1, 0);
            const bool finished = advance(prev.data(), d, cur.data());
            if (finished) {
                finish = d;
                break;
            }
            if (d % spacing == 0) {
                kept += cur.size();
                checkpoints.emplace(d, cur);
                while (kept > budget_ && checkpoints.size() > 1) {
                    spacing *= 2;
                    kept = 0;
                    for (auto it = checkpoints.begin(); it != checkpoints.end();) {
                        if (it->first % spacing != 0) {
                            it = checkpoints.erase(it);
                        } else {
                            kept += it->second.size();
                            ++it;
                        }
                    }
                }
            }
            prev.swap(cur);
        }

        x_ = n_;
        y_ = m_;
        script_.clear();
        // Backtrack pass `finish` down to 1, one checkpoint segment at a time, newest first.
        int segmentEnd = finish - 1;
        while (!checkpoints.empty() && segmentEnd >= 0) {
            auto last = std::prev(checkpoints.end());
            const int start = last->first;
            std::vector<int> row = std::move(last->second);
            checkpoints.erase(last);
            replayBackward(std::move(row), start, segmentEnd);
            segmentEnd = start - 1;
        }
        backStepZero();
        std::reverse(script_.begin(), script_.end());
        return std::move(script_);
    }

private:
    // Row d from row d-1 (`prev`, d values; unused for d = 0). True when (N, M) was reached.
    bool advance(const int *prev, int d, int *out) const {
        // Locals, so that the writes to `out` cannot be taken to change them.
        const int *const a = a_;
        const int *const b = b_;
        const int n = n_, m = m_;
        auto snake = [&](int x, int k) {
            int y = x - k;
            while (x < n && y < m && a[x] == b[y]) {
                ++x;
                ++y;
            }
            return x;
        };
        if (d == 0) {
            out[0] = snake(0, 0);
            return out[0] >= n && out[0] >= m;
        }
        // k = -d steps down from k + 1; k = d steps right from k - 1; in between the step down is
        // taken when V[k-1] < V[k+1], that is when V[k-1] + 1 <= V[k+1], so a tie goes right.
        int x = snake(prev[0], -d);
        out[0] = x;
        if (x >= n && x + d >= m)
            return true;
        for (int i = 1; i < d; ++i) {
            const int k = 2 * i - d;
            const int right = prev[i - 1] + 1, down = prev[i];
            x = snake(right <= down ? down : right, k);
            out[i] = x;
            if (x >= n && x - k >= m)
                return true;
        }
        x = snake(prev[d - 1] + 1, d);
        out[d] = x;
        return x >= n && x - d >= m;
    }

    // Given the stored row of pass `start`, backtracks passes last+1 down to start+1 (rows
    // start..last). Rows that fit the budget are all kept; otherwise the range is split at
    // evenly spaced sub-checkpoints and each part replayed the same way, newest first.
    void replayBackward(std::vector<int> startRow, int start, int last) {
        const size_t count = size_t(last - start + 1);
        const size_t rowSize = size_t(last) + 1;
        if (count * rowSize <= budget_ || count <= 2) {
            std::vector<std::vector<int>> rows;
            rows.reserve(count);
            rows.push_back(std::move(startRow));
            for (int d = start + 1; d <= last; ++d) {
                std::vector<int> next(size_t(d) + 1);
                advance(rows.back().data(), d, next.data());
                rows.push_back(std::move(next));
            }
            for (int d = last + 1; d >= start + 1; --d) {
                backStep(rows[size_t(d - 1 - start)].data(), d);
                if (d - 1 > start)
                    rows.pop_back();
            }
            return;
        }
        const size_t parts = std::max<size_t>(2, budget_ / rowSize);
        const int stride = int((count + parts - 1) / parts);
        std::vector<std::pair<int, std::vector<int>>> subs;
        subs.emplace_back(start, std::move(startRow));
        std::vector<int> prev = subs.back().second, cur;
        for (int d = start + 1; d <= last; ++d) {
            cur.assign(size_t(d) + 1, 0);
            advance(prev.data(), d, cur.data());
            if ((d - start) % stride == 0)
                subs.emplace_back(d, cur);
            prev.swap(cur);
        }
        prev.clear();
        prev.shrink_to_fit();
        int end = last;
        while (!subs.empty()) {
            auto sub = std::move(subs.back());
            subs.pop_back();
            replayBackward(std::move(sub.second), sub.first, end);
            end = sub.first - 1;
        }
    }

    // Backtrack of pass d >= 1 with the row of pass d-1.
    void backStep(const int *prev, int d) {
        const int k = x_ - y_;
        const int i = (k + d) / 2;
        Q_ASSERT(i >= 0 && i <= d && (k + d) % 2 == 0);
        const bool down = i == 0 || (i != d && prev[i - 1] < prev[i]);
        const int prevK = down ? k + 1 : k - 1;
        const int prevX = down ? prev[i] : prev[i - 1];
        const int prevY = prevX - prevK;
        while (x_ > prevX && y_ > prevY) {
            script_.push_back(EditOp::makeEqual(x_ - 1, y_ - 1));
            --x_;
            --y_;
        }
        if (prevX < x_) {
            script_.push_back(EditOp::makeRemoved(x_ - 1));
            --x_;
        } else {
            script_.push_back(EditOp::makeAdded(y_ - 1));
            --y_;
        }
    }

    // Pass 0 starts from V[1] = 0: the remaining steps are the common prefix.
    void backStepZero() {
        while (x_ > 0 && y_ > -1) {
            script_.push_back(EditOp::makeEqual(x_ - 1, y_ - 1));
            --x_;
            --y_;
        }
    }

    const int *a_;
    const int *b_;
    int n_, m_;
    size_t budget_;
    int x_ = 0, y_ = 0;
    EditScript script_;
};

bool sharesAnyId(const LineIds &a, const LineIds &b) {
    if (a.empty() || b.empty())
        return false;
    // Short lists (the gaps between a split's pairs) are compared pairwise: a flag per id would
    // clear more memory than that takes.
    if (a.size() * b.size() <= 1024) {
        for (int x : a)
            if (std::find(b.begin(), b.end(), x) != b.end())
                return true;
        return false;
    }
    // Ids are dense (handed out from 0 in order of first appearance), so a flag per id suffices.
    int maxId = 0;
    for (int id : a)
        maxId = std::max(maxId, id);
    std::vector<char> inA(size_t(maxId) + 1, 0);
    for (int id : a)
        inA[size_t(id)] = 1;
    for (int id : b)
        if (id >= 0 && id <= maxId && inA[size_t(id)])
            return true;
    return false;
}

// About 64 MB of kept rows, plus as much again for one segment being replayed.
constexpr size_t kMyersRowBudget = size_t(16) << 20;

} // namespace

namespace detail {
EditScript myersDiffWithBudget(const LineIds &a, const LineIds &b, size_t budgetInts) {
    if (a.empty() && b.empty())
        return {};
    // With no line in common the search can only ever step right or down, and its tie rule then
    // takes every removal before every addition; answering directly spares the quadratic search
    // that two unrelated files would otherwise cost.
    if (!sharesAnyId(a, b)) {
        EditScript out;
        out.reserve(a.size() + b.size());
        for (int i = 0; i < int(a.size()); ++i)
            out.push_back(EditOp::makeRemoved(i));
        for (int j = 0; j < int(b.size()); ++j)
            out.push_back(EditOp::makeAdded(j));
        return out;
    }
    return MyersSearch(a, b, budgetInts).run();
}
} // namespace detail

EditScript myersDiff(const LineIds &a, const LineIds &b) { return detail::myersDiffWithBudget(a, b, kMyersRowBudget); }

EditScript myersOnRange(const LineIds &a, const LineIds &b, int aStart, int aEnd, int bStart, int bEnd) {
    EditScript out;
    if (aStart >= aEnd && bStart >= bEnd)
        return out;
    if (aStart >= aEnd) {
        for (int j = bStart; j < bEnd; ++j)
            out.push_back(EditOp::makeAdded(j));
        return out;
    }
    if (bStart >= bEnd) {
        for (int i = aStart; i < aEnd; ++i)
            out.push_back(EditOp::makeRemoved(i));
        return out;
    }
    const LineIds sa(a.begin() + aStart, a.begin() + aEnd);
    const LineIds sb(b.begin() + bStart, b.begin() + bEnd);
    out = myersDiff(sa, sb);
    for (EditOp &op : out) {
        if (op.leftIndex >= 0)
            op.leftIndex += aStart;
        if (op.rightIndex >= 0)
            op.rightIndex += bStart;
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Patience and histogram

std::vector<std::pair<int, int>> longestIncreasingSubsequence(const std::vector<int> &aPositions,
                                                              const std::vector<int> &bPositions) {
    std::vector<std::pair<int, int>> result;
    const size_t count = std::min(aPositions.size(), bPositions.size());
    if (count == 0)
        return result;
    // Candidates already in increasing order (files with much in common) are their own longest
    // run.
    size_t rising = 1;
    while (rising < count && bPositions[rising - 1] < bPositions[rising])
        ++rising;
    if (rising == count) {
        result.reserve(count);
        for (size_t p = 0; p < count; ++p) {
            if ((p & 0xFFFF) == 0)
                pollCancellation();
            result.emplace_back(aPositions[p], bPositions[p]);
        }
        return result;
    }
    std::vector<int> tails, tailPairs;
    tails.reserve(count);
    tailPairs.reserve(count);
    std::vector<int> predecessor(count, -1);
    for (size_t p = 0; p < count; ++p) {
        if ((p & 0xFFFF) == 0)
            pollCancellation();
        const int v = bPositions[p];
        size_t lo = tails.size();
        // Most candidates continue the longest run so far (files with much in common).
        if (tails.empty() || tails.back() < v) {
            predecessor[p] = tails.empty() ? -1 : tailPairs.back();
            tails.push_back(v);
            tailPairs.push_back(int(p));
            continue;
        }
        size_t hi = lo;
        lo = 0;
        while (lo < hi) {
            const size_t mid = (lo + hi) / 2;
            if (tails[mid] < v)
                lo = mid + 1;
            else
                hi = mid;
        }
        predecessor[p] = lo == 0 ? -1 : tailPairs[lo - 1];
        tails[lo] = v;
        tailPairs[lo] = int(p);
    }
    result.resize(tails.size());
    size_t at = result.size();
    for (int p = tailPairs.back(); p != -1; p = predecessor[size_t(p)])
        result[--at] = {aPositions[size_t(p)], bPositions[size_t(p)]};
    return result;
}

namespace {

// Both recursive algorithms run on an explicit work list instead of the call stack, so that a
// deep split (tens of thousands of levels on adversarial input) cannot overflow the stack. The
// work list yields the steps in the same order the recursion would.
struct Work {
    bool isEqual;
    // A range [as, ae) x [bs, be); or, when isEqual, the run of ae equal pairs from (as, bs).
    int as, ae, bs, be;
};

// Per-id scratch, sized once per call and reset after each range. `firstB` is the first b
// position of an id (patience) or where its next b position goes in `positions` (histogram).
struct IdScratch {
    std::vector<int> countA, countB, firstB;
    std::vector<int> positions;
    explicit IdScratch(size_t ids) : countA(ids, 0), countB(ids, 0), firstB(ids, -1) {}
};

// Ids come from lineIds and are dense; other callers may pass any non-negative values, which
// are remapped to dense ones (equality, and so the script, is unchanged). Dense lists are used
// as they are.
bool densify(const LineIds &a, const LineIds &b, LineIds &da, LineIds &db, size_t &idCount) {
    int maxId = -1;
    bool negative = false;
    for (int v : a) {
        maxId = std::max(maxId, v);
        negative |= v < 0;
    }
    for (int v : b) {
        maxId = std::max(maxId, v);
        negative |= v < 0;
    }
    if (!negative && size_t(maxId) + 1 <= 2 * (a.size() + b.size()) + 16) {
        idCount = size_t(maxId + 1);
        return false;
    }
    QHash<int, int> map;
    da.clear();
    db.clear();
    for (int v : a)
        da.push_back(map.insert(v, map.value(v, map.size())).value());
    for (int v : b)
        db.push_back(map.insert(v, map.value(v, map.size())).value());
    idCount = size_t(map.size());
    return true;
}

void pushSplit(std::vector<Work> &work, const std::vector<std::pair<int, int>> &pairs, const Work &range) {
    // Pushed in reverse: the gap before each pair, the pair itself, and finally the rest. Pairs
    // that follow one another with nothing between them go as one run, and empty gaps are left
    // out (they give no step).
    const auto &last = pairs.back();
    if (last.first + 1 < range.ae || last.second + 1 < range.be)
        work.push_back(Work{false, last.first + 1, range.ae, last.second + 1, range.be});
    size_t end = pairs.size();
    while (end > 0) {
        size_t begin = end - 1;
        while (begin > 0 && pairs[begin - 1].first + 1 == pairs[begin].first &&
               pairs[begin - 1].second + 1 == pairs[begin].second)
            --begin;
        work.push_back(Work{true, pairs[begin].first, int(end - begin), pairs[begin].second, 0});
        const int gapA = begin == 0 ? range.as : pairs[begin - 1].first + 1;
        const int gapB = begin == 0 ? range.bs : pairs[begin - 1].second + 1;
        if (gapA < pairs[begin].first || gapB < pairs[begin].second)
            work.push_back(Work{false, gapA, pairs[begin].first, gapB, pairs[begin].second});
        end = begin;
    }
}

bool emitTrivialRange(const Work &w, EditScript &out) {
    if (w.as >= w.ae && w.bs >= w.be)
        return true;
    if (w.as >= w.ae) {
        for (int j = w.bs; j < w.be; ++j)
            out.push_back(EditOp::makeAdded(j));
        return true;
    }
    if (w.bs >= w.be) {
        for (int i = w.as; i < w.ae; ++i)
            out.push_back(EditOp::makeRemoved(i));
        return true;
    }
    return false;
}

constexpr qint64 kMaxHistogramCandidates = qint64(4) << 20;

void appendScript(EditScript &out, EditScript &&part) { out.insert(out.end(), part.begin(), part.end()); }

enum class SplitKind { patience, histogram };

EditScript splitDiff(SplitKind kind, const LineIds &a0, const LineIds &b0, int aStart, int aEnd, int bStart,
                     int bEnd) {
    EditScript out;
    // Every line is one step at most; the pages of the unused rest are never touched.
    out.reserve(size_t(std::max(0, aEnd - aStart)) + size_t(std::max(0, bEnd - bStart)));
    LineIds da, db;
    size_t idCount = 0;
    const bool remapped = densify(a0, b0, da, db, idCount);
    const LineIds &a = remapped ? da : a0;
    const LineIds &b = remapped ? db : b0;
    IdScratch s(idCount);
    std::vector<Work> work{Work{false, aStart, aEnd, bStart, bEnd}};
    std::vector<int> candA, candB;
    while (!work.empty()) {
        pollCancellation();
        const Work w = work.back();
        work.pop_back();
        if (w.isEqual) {
            for (int k = 0; k < w.ae; ++k)
                out.push_back(EditOp::makeEqual(w.as + k, w.bs + k));
            continue;
        }
        if (emitTrivialRange(w, out))
            continue;
        for (int i = w.as; i < w.ae; ++i)
            ++s.countA[size_t(a[size_t(i)])];
        for (int j = w.bs; j < w.be; ++j) {
            const size_t id = size_t(b[size_t(j)]);
            if (s.countB[id]++ == 0 && kind == SplitKind::patience)
                s.firstB[id] = j;
        }
        candA.clear();
        candB.clear();
        if (kind == SplitKind::patience) {
            for (int i = w.as; i < w.ae; ++i) {
                const size_t id = size_t(a[size_t(i)]);
                if (s.countA[id] == 1 && s.countB[id] == 1) {
                    candA.push_back(i);
                    candB.push_back(s.firstB[id]);
                }
            }
        } else {
            int best = -1;
            for (int i = w.as; i < w.ae; ++i) {
                const size_t id = size_t(a[size_t(i)]);
                if (s.countB[id] > 0) {
                    const int sum = s.countA[id] + s.countB[id];
                    if (best < 0 || sum < best)
                        best = sum;
                }
            }
            // Every a line of a rarest id pairs with every b line of that id, so ids frequent on
            // both sides (a file of mostly "0" and "1" lines) would make hundreds of millions of
            // candidates. Above the bound the range is aligned by Myers instead, as when no line
            // is shared.
            qint64 candidates = 0;
            if (best >= 0)
                for (int i = w.as; i < w.ae; ++i) {
                    const size_t id = size_t(a[size_t(i)]);
                    if (s.countB[id] > 0 && s.countA[id] + s.countB[id] == best)
                        candidates += s.countB[id];
                }
            if (best >= 0 && candidates <= kMaxHistogramCandidates) {
                candA.reserve(size_t(candidates));
                candB.reserve(size_t(candidates));
                // The b positions of each rarest id, last first, one id after another in one
                // list: every a line of the id pairs with them in that order.
                if (s.positions.size() < size_t(w.be - w.bs))
                    s.positions.resize(size_t(w.be - w.bs));
                int used = 0;
                for (int j = w.be - 1; j >= w.bs; --j) {
                    const size_t id = size_t(b[size_t(j)]);
                    if (s.countA[id] > 0 && s.countA[id] + s.countB[id] == best) {
                        if (s.firstB[id] < 0) {
                            s.firstB[id] = used;
                            used += s.countB[id];
                        }
                        s.positions[size_t(s.firstB[id]++)] = j;
                    }
                }
                for (int i = w.as; i < w.ae; ++i) {
                    const size_t id = size_t(a[size_t(i)]);
                    if (s.firstB[id] < 0)
                        continue;
                    for (int p = s.firstB[id] - s.countB[id]; p < s.firstB[id]; ++p) {
                        candA.push_back(i);
                        candB.push_back(s.positions[size_t(p)]);
                    }
                }
            }
        }
        for (int i = w.as; i < w.ae; ++i)
            s.countA[size_t(a[size_t(i)])] = 0;
        for (int j = w.bs; j < w.be; ++j) {
            s.countB[size_t(b[size_t(j)])] = 0;
            s.firstB[size_t(b[size_t(j)])] = -1;
        }
        const auto pairs = candA.empty() ? std::vector<std::pair<int, int>>{}
                                         : longestIncreasingSubsequence(candA, candB);
        if (pairs.empty()) {
            appendScript(out, myersOnRange(a, b, w.as, w.ae, w.bs, w.be));
            continue;
        }
        pushSplit(work, pairs, w);
    }
    return out;
}

} // namespace

EditScript patienceDiff(const LineIds &a, const LineIds &b, int aStart, int aEnd, int bStart, int bEnd) {
    return splitDiff(SplitKind::patience, a, b, aStart, aEnd, bStart, bEnd);
}

EditScript histogramDiff(const LineIds &a, const LineIds &b, int aStart, int aEnd, int bStart, int bEnd) {
    return splitDiff(SplitKind::histogram, a, b, aStart, aEnd, bStart, bEnd);
}

// ---------------------------------------------------------------------------------------------
// Rows

namespace {


EditScript algorithmScript(const LineIds &a, const LineIds &b, DiffAlgorithm algorithm) {
    switch (algorithm) {
    case DiffAlgorithm::patience:
        return patienceDiff(a, b, 0, int(a.size()), 0, int(b.size()));
    case DiffAlgorithm::histogram:
        return histogramDiff(a, b, 0, int(a.size()), 0, int(b.size()));
    default:
        return myersDiff(a, b);
    }
}

// The script's steps as planned rows, numbered from the offsets, after those in `plans`.
void appendScriptPlans(const EditScript &script, int leftOffset, int rightOffset, RowPlans &plans) {
    for (const EditOp &op : script) {
        if ((plans.size() & 0xFFFF) == 0)
            pollCancellation();
        switch (op.kind) {
        case EditOp::equal:
            plans.push_back(RowPlan{leftOffset + op.leftIndex, rightOffset + op.rightIndex, DiffStatus::same, 0});
            break;
        case EditOp::added:
            plans.push_back(RowPlan{-1, rightOffset + op.rightIndex, DiffStatus::added, 0});
            break;
        case EditOp::removed:
            plans.push_back(RowPlan{leftOffset + op.leftIndex, -1, DiffStatus::removed, 0});
            break;
        }
    }
}

// The rows of the lines [ls, le) and [rs, re) aligned on their own (ids handed out afresh for
// them), numbered as lines of the whole lists.
void appendAlignedPlans(const TextLines &left, const TextLines &right, const DiffOptions &options, int ls, int le,
                        int rs, int re, RowPlans &plans) {
    EditScript script;
    {
        LineIdMap idMap;
        const LineIds a = idMap.idsOf(left, ls, le, options);
        const LineIds b = idMap.idsOf(right, rs, re, options);
        script = algorithmScript(a, b, options.algorithm);
    }
    appendScriptPlans(script, ls, rs, plans);
}

// Aligns a large range that has no unique lines to anchor on (text made of repeated blocks,
// logs of repeated records): Myers' search from both ends toward each other until the two paths
// meet, then the same on each side of the meeting point. A search that has not met after
// `maxCost` passes is split where one of the two paths got furthest, so every split costs
// bounded time; the alignment is then still a true one, with perhaps a few more changes than
// the smallest. A bound on the total work keeps pathological inputs bounded too: what is left
// when it runs out is taken as replaced. Works on changed flags, so ranges may be taken in any
// order; lines not flagged pair up in order.
class MeetingMyers {
public:
    MeetingMyers(const int *a, const int *b, int n, int m)
        : a_(a), b_(b), changedA_(size_t(n), 0), changedB_(size_t(m), 0),
          forward_(size_t(n) + size_t(m) + 3), backward_(size_t(n) + size_t(m) + 3), offset_(m + 1) {
        // Larger inputs may search longer before a split is forced; at least a few hundred
        // passes, so that ordinary edits are always aligned exactly.
        int cost = 1;
        while (qint64(cost) * cost < qint64(n) + m)
            ++cost;
        maxCost_ = std::max(cost, 256);
        workLeft_ = qint64(64) * (qint64(n) + m) + (qint64(200) << 20);
    }

    EditScript run() {
        std::vector<Range> ranges{Range{0, int(changedA_.size()), 0, int(changedB_.size())}};
        while (!ranges.empty()) {
            pollCancellation();
            Range r = ranges.back();
            ranges.pop_back();
            while (r.x0 < r.x1 && r.y0 < r.y1 && a_[r.x0] == b_[r.y0]) {
                ++r.x0;
                ++r.y0;
            }
            while (r.x0 < r.x1 && r.y0 < r.y1 && a_[r.x1 - 1] == b_[r.y1 - 1]) {
                --r.x1;
                --r.y1;
            }
            if (r.x0 == r.x1 || r.y0 == r.y1 || workLeft_ <= 0) {
                markChanged(r);
                continue;
            }
            auto [x, y] = split(r);
            if (!cutsInTwo(r, x, y)) {
                // Not a point strictly inside the range (a search stepped past its edge): any
                // cut gives a true alignment, so the middle is taken.
                if ((r.x1 - r.x0) + (r.y1 - r.y0) <= 2) {
                    markChanged(r);
                    continue;
                }
                x = r.x0 + (r.x1 - r.x0) / 2;
                y = r.y0 + (r.y1 - r.y0) / 2;
            }
            ranges.push_back(Range{x, r.x1, y, r.y1});
            ranges.push_back(Range{r.x0, x, r.y0, y});
        }
        EditScript script;
        script.reserve(changedA_.size() + changedB_.size());
        size_t i = 0, j = 0;
        while (i < changedA_.size() || j < changedB_.size()) {
            if ((script.size() & 0xFFFF) == 0)
                pollCancellation();
            if (i < changedA_.size() && changedA_[i])
                script.push_back(EditOp::makeRemoved(int(i++)));
            else if (j < changedB_.size() && changedB_[j])
                script.push_back(EditOp::makeAdded(int(j++)));
            else
                script.push_back(EditOp::makeEqual(int(i++), int(j++)));
        }
        return script;
    }

private:
    struct Range {
        int x0, x1, y0, y1; // [x0, x1) of a against [y0, y1) of b
    };

    static bool cutsInTwo(const Range &r, int x, int y) {
        const bool inside = x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1;
        return inside && !(x == r.x0 && y == r.y0) && !(x == r.x1 && y == r.y1);
    }

    void markChanged(const Range &r) {
        std::fill(changedA_.begin() + r.x0, changedA_.begin() + r.x1, char(1));
        std::fill(changedB_.begin() + r.y0, changedB_.begin() + r.y1, char(1));
    }

    int &fwd(int k) { return forward_[size_t(k + offset_)]; }
    int &bwd(int k) { return backward_[size_t(k + offset_)]; }

    // A point (x, y) inside the range, strictly between its corners, where the range can be cut
    // in two. Diagonal k holds the points with x - y = k. Both ends of the range differ (the
    // caller took the equal ones off), so neither search can run to the other corner at once.
    std::pair<int, int> split(const Range &r) {
        const int kMin = r.x0 - r.y1, kMax = r.x1 - r.y0;
        const int fMid = r.x0 - r.y0, bMid = r.x1 - r.y1;
        const bool odd = ((fMid - bMid) & 1) != 0;
        int fMin = fMid, fMax = fMid, bMin = bMid, bMax = bMid;
        fwd(fMid) = r.x0;
        bwd(bMid) = r.x1;
        for (int cost = 1;; ++cost) {
            if (cost % 64 == 0)
                pollCancellation();
            // Forward: widen the band by one diagonal each side where the range allows (the
            // value beyond the band makes its edge step in from the inside).
            if (fMin > kMin)
                fwd(--fMin - 1) = -1;
            else
                ++fMin;
            if (fMax < kMax)
                fwd(++fMax + 1) = -1;
            else
                --fMax;
            for (int k = fMax; k >= fMin; k -= 2) {
                int x = fwd(k - 1) >= fwd(k + 1) ? fwd(k - 1) + 1 : fwd(k + 1);
                int y = x - k;
                const int start = x;
                while (x < r.x1 && y < r.y1 && a_[x] == b_[y]) {
                    ++x;
                    ++y;
                }
                workLeft_ -= 1 + (x - start);
                fwd(k) = x;
                if (odd && k >= bMin && k <= bMax && bwd(k) <= x)
                    return {x, y};
            }
            if (bMin > kMin)
                bwd(--bMin - 1) = std::numeric_limits<int>::max();
            else
                ++bMin;
            if (bMax < kMax)
                bwd(++bMax + 1) = std::numeric_limits<int>::max();
            else
                --bMax;
            for (int k = bMax; k >= bMin; k -= 2) {
                int x = bwd(k - 1) < bwd(k + 1) ? bwd(k - 1) : bwd(k + 1) - 1;
                int y = x - k;
                const int start = x;
                while (x > r.x0 && y > r.y0 && a_[x - 1] == b_[y - 1]) {
                    --x;
                    --y;
                }
                workLeft_ -= 1 + (start - x);
                bwd(k) = x;
                if (!odd && k >= fMin && k <= fMax && x <= fwd(k))
                    return {x, y};
            }
            if (cost >= maxCost_ || workLeft_ <= 0)
                return furthestPoint(r, fMin, fMax, bMin, bMax);
        }
    }

    // The point one search reached that leaves the least to do, kept inside the range.
    std::pair<int, int> furthestPoint(const Range &r, int fMin, int fMax, int bMin, int bMax) {
        int fBest = -1, fX = r.x0;
        for (int k = fMax; k >= fMin; k -= 2) {
            int x = std::min(fwd(k), r.x1);
            int y = x - k;
            if (y > r.y1) {
                y = r.y1;
                x = y + k;
            }
            if (x + y > fBest) {
                fBest = x + y;
                fX = x;
            }
        }
        int bBest = std::numeric_limits<int>::max(), bX = r.x1;
        for (int k = bMax; k >= bMin; k -= 2) {
            int x = std::max(bwd(k), r.x0);
            int y = x - k;
            if (y < r.y0) {
                y = r.y0;
                x = y + k;
            }
            if (x + y < bBest) {
                bBest = x + y;
                bX = x;
            }
        }
        if ((r.x1 + r.y1) - bBest < fBest - (r.x0 + r.y0))
            return {fX, fBest - fX};
        return {bX, bBest - bX};
    }

    const int *a_;
    const int *b_;
    std::vector<char> changedA_, changedB_;
    std::vector<int> forward_, backward_;
    int offset_;
    int maxCost_ = 256;
    qint64 workLeft_ = 0;
};

// Gaps between anchor lines up to this many lines in total are aligned by the line diff; its
// cost grows with the square of a gap that has little in common.
constexpr int kLargeGapLines = 2000;
// Levels of anchor search inside ever smaller gaps before a gap is taken as replaced whole.
constexpr int kMaxAnchorDepth = 16;

// Aligns large inputs: common head and tail, then lines that occur once in both (as patience
// diffing does), level by level inside the gaps between them, and hands only small gaps to the
// chosen algorithm. A big gap without such lines is aligned by MeetingMyers, so time and
// memory stay bounded on any input. Works on the line ids alone; ids are dense (lineIds hands
// them out from 0), so per-id counts live in plain arrays.
class LargeAligner {
public:
    LargeAligner(const LineIds &a, const LineIds &b, DiffAlgorithm algorithm) : m_a(a), m_b(b), m_algorithm(algorithm) {
        int maxId = -1;
        for (int id : a)
            maxId = std::max(maxId, id);
        for (int id : b)
            maxId = std::max(maxId, id);
        const size_t ids = size_t(maxId + 1);
        assignZeroed(m_countA, ids);
        assignZeroed(m_countB, ids);
        assignZeroed(m_posB, ids);
        assignZeroed(m_local, ids);
        // -1 marks no position yet (the fill is a pass over pages already present).
        std::fill(m_posB.begin(), m_posB.end(), -1);
        std::fill(m_local.begin(), m_local.end(), -1);
    }

    EditScript script() {
        m_script.reserve(std::max(m_a.size(), m_b.size()));
        alignRange(0, int(m_a.size()), 0, int(m_b.size()), 0);
        return std::move(m_script);
    }

    // The same, for lists whose common head and tail are already taken off.
    EditScript middleScript() {
        m_script.reserve(std::max(m_a.size(), m_b.size()));
        alignMiddle(0, int(m_a.size()), 0, int(m_b.size()), 0);
        return std::move(m_script);
    }

private:
    void same(int i, int j) { m_script.push_back(EditOp::makeEqual(i, j)); }

    void alignRange(int ls, int le, int rs, int re, int depth) {
        // Common head and tail first: most large inputs differ in a few places only.
        while (ls < le && rs < re && m_a[size_t(ls)] == m_b[size_t(rs)])
            same(ls++, rs++);
        int tail = 0;
        while (ls < le - tail && rs < re - tail && m_a[size_t(le - 1 - tail)] == m_b[size_t(re - 1 - tail)])
            ++tail;
        alignMiddle(ls, le - tail, rs, re - tail, depth);
        for (int k = tail; k > 0; --k)
            same(le - k, re - k);
    }

    void alignMiddle(int ls, int le, int rs, int re, int depth) {
        if (ls == le && rs == re)
            return;
        if ((++m_steps & 0xFF) == 0)
            pollCancellation();
        if ((le - ls) + (re - rs) <= kLargeGapLines) {
            alignGap(ls, le, rs, re);
            return;
        }
        const auto anchors = depth < kMaxAnchorDepth ? uniqueAnchors(ls, le, rs, re)
                                                     : std::vector<std::pair<int, int>>{};
        if (anchors.empty()) {
            // Nothing occurs once on both sides (repeated blocks, repeated records): still
            // aligned, by the search that bounds its own time.
            MeetingMyers search(m_a.data() + ls, m_b.data() + rs, le - ls, re - rs);
            for (EditOp op : search.run()) {
                if (op.leftIndex >= 0)
                    op.leftIndex += ls;
                if (op.rightIndex >= 0)
                    op.rightIndex += rs;
                m_script.push_back(op);
            }
            return;
        }
        int i = ls;
        int j = rs;
        for (const auto &[ai, bj] : anchors) {
            if ((++m_steps & 0xFFFF) == 0)
                pollCancellation();
            alignRange(i, ai, j, bj, depth + 1);
            same(ai, bj);
            i = ai + 1;
            j = bj + 1;
        }
        alignRange(i, le, j, re, depth + 1);
    }

    // The gap on its own, with ids handed out afresh in order of first appearance, as the
    // algorithm sees two short lists.
    void alignGap(int ls, int le, int rs, int re) {
        LineIds a, b;
        a.reserve(size_t(le - ls));
        b.reserve(size_t(re - rs));
        int next = 0;
        auto local = [&](int id) {
            int &slot = m_local[size_t(id)];
            if (slot < 0)
                slot = next++;
            return slot;
        };
        for (int i = ls; i < le; ++i)
            a.push_back(local(m_a[size_t(i)]));
        for (int j = rs; j < re; ++j)
            b.push_back(local(m_b[size_t(j)]));
        for (int i = ls; i < le; ++i)
            m_local[size_t(m_a[size_t(i)])] = -1;
        for (int j = rs; j < re; ++j)
            m_local[size_t(m_b[size_t(j)])] = -1;
        for (EditOp op : algorithmScript(a, b, m_algorithm)) {
            if (op.leftIndex >= 0)
                op.leftIndex += ls;
            if (op.rightIndex >= 0)
                op.rightIndex += rs;
            m_script.push_back(op);
        }
    }

    // Lines occurring exactly once in each range, longest run in the same order on both sides.
    std::vector<std::pair<int, int>> uniqueAnchors(int ls, int le, int rs, int re) {
        pollCancellation();
        for (int i = ls; i < le; ++i)
            ++m_countA[size_t(m_a[size_t(i)])];
        for (int j = rs; j < re; ++j) {
            const size_t id = size_t(m_b[size_t(j)]);
            ++m_countB[id];
            m_posB[id] = j;
        }
        pollCancellation();
        std::vector<int> aPositions;
        std::vector<int> bPositions;
        aPositions.reserve(size_t(std::min(le - ls, re - rs)));
        bPositions.reserve(size_t(std::min(le - ls, re - rs)));
        for (int i = ls; i < le; ++i) {
            if (((i - ls) & 0xFFFF) == 0)
                pollCancellation();
            const size_t id = size_t(m_a[size_t(i)]);
            if (m_countA[id] == 1 && m_countB[id] == 1) {
                aPositions.push_back(i);
                bPositions.push_back(m_posB[id]);
            }
        }
        for (int i = ls; i < le; ++i)
            m_countA[size_t(m_a[size_t(i)])] = 0;
        for (int j = rs; j < re; ++j) {
            const size_t id = size_t(m_b[size_t(j)]);
            m_countB[id] = 0;
            m_posB[id] = -1;
        }
        return longestIncreasingSubsequence(aPositions, bPositions);
    }

    const LineIds &m_a;
    const LineIds &m_b;
    const DiffAlgorithm m_algorithm;
    std::vector<int> m_countA, m_countB, m_posB, m_local;
    EditScript m_script;
    unsigned m_steps = 0;
};

// A removed row directly followed by an added row becomes one modified row, in the list itself:
// a large result is not built a second time, and the rows it merges are moved, not copied.
template <typename Rows, typename Merge> void coalesceInPlace(Rows &rows, Merge merge) {
    const int count = int(rows.size());
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        if ((i & 0xFFFF) == 0)
            pollCancellation();
        auto &row = rows[i];
        if (row.status == DiffStatus::removed && i + 1 < count && rows[i + 1].status == DiffStatus::added) {
            rows[kept++] = merge(row, rows[i + 1]);
            ++i;
        } else {
            if (kept != i)
                rows[kept] = std::move(row);
            ++kept;
        }
    }
    rows.erase(rows.begin() + kept, rows.end());
}

void coalesceRows(DiffRows &rows) {
    coalesceInPlace(rows, [](DiffLine &removed, DiffLine &added) {
        DiffLine merged;
        merged.leftLine = removed.leftLine;
        merged.leftText = std::move(removed.leftText);
        merged.rightLine = added.rightLine;
        merged.rightText = std::move(added.rightText);
        merged.status = DiffStatus::modified;
        return merged;
    });
}

DiffRows finishRows(DiffRows rows, const DiffOptions &options) {
    coalesceRows(rows);
    return options.detectMoves ? detectMovedBlocks(std::move(rows), options) : rows;
}

// The ranges between the anchors, and the anchors, in order: range(leftStart, leftEnd,
// rightStart, rightEnd) and anchor(pair).
template <typename Range, typename Anchor>
void forEachAnchoredRange(const QList<AnchorPair> &kept, int leftCount, int rightCount, Range range, Anchor anchor) {
    int previousLeft = 0, previousRight = 0;
    for (const AnchorPair &pair : kept) {
        range(previousLeft, pair.leftLine - 1, previousRight, pair.rightLine - 1);
        anchor(pair);
        previousLeft = pair.leftLine;
        previousRight = pair.rightLine;
    }
    range(previousLeft, leftCount, previousRight, rightCount);
}

bool semanticChosen(const DiffOptions &options) {
    return options.algorithm == DiffAlgorithm::semantic && options.language && !options.language->isEmpty();
}

// computeLineDiff when the semantic diff is chosen: its rows for the whole pair (or for each range
// between anchors), the line algorithm's where it gives none.
DiffRows semanticLineDiff(const QStringList &left, const QStringList &right, const DiffOptions &options) {
    const QList<AnchorPair> kept = filterAnchorPairs(options.anchors, left.size(), right.size());
    if (kept.isEmpty()) {
        if (qint64(left.size()) + right.size() <= kMaxAlignedLines)
            if (auto semantic = semanticRows(left, right, options))
                return *semantic;
        return rowsOfPlans(lineDiffPlans(TextLines(left), TextLines(right), options), left, right);
    }
    DiffRows rows;
    forEachAnchoredRange(
        kept, left.size(), right.size(),
        [&](int ls, int le, int rs, int re) { rows += diffLineRange(left, right, options, ls, le, rs, re); },
        [&](const AnchorPair &pair) {
            const QString &lt = left.at(pair.leftLine - 1);
            const QString &rt = right.at(pair.rightLine - 1);
            rows.append(lt == rt ? DiffLine::same(pair.leftLine, pair.rightLine, lt, rt)
                                 : DiffLine::modified(pair.leftLine, pair.rightLine, lt, rt));
        });
    return finishRows(rows, options);
}

} // namespace

RowPlans lineDiffPlans(const TextLines &left, const TextLines &right, const DiffOptions &options) {
    RowPlans plans;
    const int leftCount = int(left.size()), rightCount = int(right.size());
    const QList<AnchorPair> kept =
        options.anchors.isEmpty() ? QList<AnchorPair>() : filterAnchorPairs(options.anchors, leftCount, rightCount);
    if (kept.isEmpty()) {
        // Too large for one run of the algorithms, the pair is aligned on anchor lines first, the
        // gaps by the chosen line algorithm (the semantic diff reads whole files only: Myers
        // stands in for it here).
        EditScript script;
        {
            LineIdMap idMap;
            const LineIds a = idMap.idsOf(left, 0, leftCount, options);
            const LineIds b = idMap.idsOf(right, 0, rightCount, options);
            script = lineScript(a, b, options.algorithm);
        }
        plans.reserve(script.size());
        appendScriptPlans(script, 0, 0, plans);
    } else {
        forEachAnchoredRange(
            kept, leftCount, rightCount,
            [&](int ls, int le, int rs, int re) {
                if (ls < le || rs < re)
                    appendAlignedPlans(left, right, options, ls, le, rs, re, plans);
            },
            [&](const AnchorPair &pair) {
                // The user said these lines correspond: the row shows whether they are literally
                // equal, whatever the ignore options say.
                const bool equal = left.at(pair.leftLine - 1) == right.at(pair.rightLine - 1);
                plans.push_back(RowPlan{pair.leftLine - 1, pair.rightLine - 1,
                                        equal ? DiffStatus::same : DiffStatus::modified, 0});
            });
    }
    coalesceInPlace(plans, [](const RowPlan &removed, const RowPlan &added) {
        return RowPlan{removed.left, added.right, DiffStatus::modified, 0};
    });
    if (options.detectMoves)
        detectMovedPlans(plans, left, right, options);
    return plans;
}

DiffRows rowsOfPlans(const RowPlans &plans, const QStringList &left, const QStringList &right) {
    DiffRows rows;
    appendRowsOfPlans(plans, left, right, rows);
    return rows;
}

void appendRowsOfPlans(const RowPlans &plans, const QStringList &left, const QStringList &right, DiffRows &rows) {
    // The rows are one block: a large result's hundreds of megabytes of fresh pages are asked for
    // at once instead of faulted in one by one as the rows are written (costly on a virtual
    // machine).
    // Qt 5 keeps a list in one block of less than 2 GB: about 19 million rows. A larger result is
    // refused in words, not by a failed allocation.
    constexpr qint64 kMaxRows = QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
                                    ? (qint64(std::numeric_limits<int>::max()) - 64) / qint64(sizeof(DiffLine))
                                    : std::numeric_limits<qint64>::max() / qint64(sizeof(DiffLine));
    if (qint64(rows.size()) + qint64(plans.size()) > kMaxRows)
        throw std::length_error(QStringLiteral("The comparison has more rows than one list can hold (%1; at most %2)")
                                    .arg(qint64(rows.size()) + qint64(plans.size()))
                                    .arg(kMaxRows)
                                    .toStdString());
    rows.reserve(rows.size() + int(plans.size()));
    if (!plans.empty())
        populatePages(rows.data() + rows.size(), plans.size() * sizeof(DiffLine));
    for (size_t i = 0; i < plans.size(); ++i) {
        if ((i & 0xFFFF) == 0)
            pollCancellation();
        const RowPlan &plan = plans[i];
        // Made in place: a row copied into the list would count each of its texts' uses up and
        // down once more.
        rows.append(DiffLine());
        DiffLine &row = rows.last();
        if (plan.left >= 0) {
            row.leftLine = plan.left + 1;
            row.leftText = left.at(plan.left);
        }
        if (plan.right >= 0) {
            row.rightLine = plan.right + 1;
            row.rightText = right.at(plan.right);
        }
        row.status = plan.status;
        if (plan.moveId > 0)
            row.moveId = plan.moveId;
    }
}

DiffRows computeLineDiff(const QStringList &left, const QStringList &right, const DiffOptions &options) {
    if (semanticChosen(options))
        return semanticLineDiff(left, right, options);
    return rowsOfPlans(lineDiffPlans(TextLines(left), TextLines(right), options), left, right);
}

std::optional<DiffRows> semanticRows(const QStringList &left, const QStringList &right, const DiffOptions &options) {
    if (options.algorithm != DiffAlgorithm::semantic || !options.language || options.language->isEmpty())
        return std::nullopt;
    // The semantic diff answers "no rows" for input it cannot read; should a failure escape it
    // anyway, it is logged and the comparison still gets its rows from the line algorithm.
    try {
        return trySemanticDiff(left, right, *options.language, options);
    } catch (const std::exception &e) { // a cancellation is no std::exception: it passes on
        logWarning(QStringLiteral("Semantic diff failed; the line algorithm answers"), QString::fromUtf8(e.what()));
        return std::nullopt;
    }
}

DiffRows compareTextLines(const QStringList &left, const QStringList &right, const DiffOptions &options,
                          DiffAlgorithm semanticFallback) {
    if (options.algorithm != DiffAlgorithm::semantic)
        return computeLineDiff(left, right, options);
    if (qint64(left.size()) + right.size() <= kMaxAlignedLines)
        if (auto semantic = semanticRows(left, right, options))
            return *semantic;
    return computeLineDiff(left, right, options.withAlgorithm(semanticFallback));
}

QList<AnchorPair> filterAnchorPairs(const QList<AnchorPair> &anchors, int leftCount, int rightCount) {
    QList<AnchorPair> inside;
    for (const AnchorPair &a : anchors)
        if (a.leftLine >= 1 && a.leftLine <= leftCount && a.rightLine >= 1 && a.rightLine <= rightCount)
            inside.append(a);
    std::stable_sort(inside.begin(), inside.end(),
                     [](const AnchorPair &x, const AnchorPair &y) { return x.leftLine < y.leftLine; });
    QList<AnchorPair> kept;
    int lastLeft = 0, lastRight = 0;
    for (const AnchorPair &a : inside) {
        if (a.leftLine > lastLeft && a.rightLine > lastRight) {
            kept.append(a);
            lastLeft = a.leftLine;
            lastRight = a.rightLine;
        }
    }
    return kept;
}

DiffRows diffLineRange(const QStringList &left, const QStringList &right, const DiffOptions &options, int leftStart,
                       int leftEnd, int rightStart, int rightEnd) {
    leftStart = std::clamp(leftStart, 0, int(left.size()));
    leftEnd = std::clamp(leftEnd, leftStart, int(left.size()));
    rightStart = std::clamp(rightStart, 0, int(right.size()));
    rightEnd = std::clamp(rightEnd, rightStart, int(right.size()));
    if (leftStart == leftEnd && rightStart == rightEnd)
        return {};
    if (semanticChosen(options)) {
        const QStringList l = left.mid(leftStart, leftEnd - leftStart);
        const QStringList r = right.mid(rightStart, rightEnd - rightStart);
        if (auto semantic = semanticRows(l, r, options)) {
            DiffRows rows;
            rows.reserve(semantic->size());
            for (const DiffLine &row : *semantic)
                rows.append(shiftChangeLines(row, leftStart, rightStart));
            return rows;
        }
    }
    RowPlans plans;
    appendAlignedPlans(TextLines(left), TextLines(right), options, leftStart, leftEnd, rightStart, rightEnd, plans);
    return rowsOfPlans(plans, left, right);
}

DiffLine shiftChangeLines(const DiffLine &row, int leftOffset, int rightOffset) {
    DiffLine shifted = row;
    if (shifted.leftLine)
        *shifted.leftLine += leftOffset;
    if (shifted.rightLine)
        *shifted.rightLine += rightOffset;
    return shifted;
}

EditScript largeMiddleScript(const LineIds &a, const LineIds &b, DiffAlgorithm algorithm) {
    return LargeAligner(a, b, algorithm == DiffAlgorithm::semantic ? DiffAlgorithm::myers : algorithm).middleScript();
}

EditScript lineScript(const LineIds &a, const LineIds &b, DiffAlgorithm algorithm) {
    if (qint64(a.size()) + qint64(b.size()) > kMaxAlignedLines)
        return LargeAligner(a, b, algorithm == DiffAlgorithm::semantic ? DiffAlgorithm::myers : algorithm).script();
    return algorithmScript(a, b, algorithm);
}

DiffRows pairLinesByIndex(const QStringList &left, const QStringList &right, const DiffOptions &options) {
    const DiffLineNormalizer normalize(options);
    DiffRows rows;
    const int count = std::max(left.size(), right.size());
    rows.reserve(count);
    for (int i = 0; i < count; ++i) {
        if (i < left.size() && i < right.size()) {
            const bool equal = normalize(left.at(i)) == normalize(right.at(i));
            rows.append(equal ? DiffLine::same(i + 1, i + 1, left.at(i), right.at(i))
                              : DiffLine::modified(i + 1, i + 1, left.at(i), right.at(i)));
        } else if (i < left.size()) {
            rows.append(DiffLine::removed(i + 1, left.at(i)));
        } else {
            rows.append(DiffLine::added(i + 1, right.at(i)));
        }
    }
    return rows;
}

DiffRows coalesceModified(const DiffRows &rows) {
    DiffRows out = rows;
    coalesceRows(out);
    return out;
}

} // namespace pelidorn
