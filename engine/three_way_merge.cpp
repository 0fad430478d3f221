#include "engine/three_way_merge.h"

#include "engine/line_diff.h"
#include "engine/memory_pages.h"

#include <QSet>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

namespace pelidorn {

namespace {

const char *const kThreeWayStatusNames[] = {"unchanged", "leftChanged", "rightChanged", "bothSame", "conflict"};
const char *const kAcceptModeNames[] = {"left", "right", "bothLeftFirst", "bothRightFirst"};
const char *const kLineSourceNames[] = {"unchanged", "left", "right"};

const QString kConflictStart = QStringLiteral("<<<<<<< LEFT");
const QString kConflictMiddle = QStringLiteral("=======");
const QString kConflictEnd = QStringLiteral(">>>>>>> RIGHT");

QStringList linesByMode(const MergeLine &line, AcceptMode mode) {
    QStringList out;
    auto add = [&out](const std::optional<QString> &t) {
        if (t)
            out.append(*t);
    };
    switch (mode) {
    case AcceptMode::left: add(line.leftText); break;
    case AcceptMode::right: add(line.rightText); break;
    case AcceptMode::bothLeftFirst: add(line.leftText); add(line.rightText); break;
    case AcceptMode::bothRightFirst: add(line.rightText); add(line.leftText); break;
    }
    return out;
}

QStringList textOrEmpty(const std::optional<QString> &t) {
    return t ? QStringList{*t} : QStringList{};
}

// ---- Aligning each version against the base ------------------------------------------------

// Ids of lines in order of first appearance: two lines get the same id exactly when their texts
// are equal. Open addressing over the strings' own storage; a line's hash tag tells most
// unequal lines apart without comparing their characters.
class LineInterner {
public:
    explicit LineInterner(qsizetype expected) {
        size_t slots = 1024;
        while (slots < size_t(2 * expected))
            slots *= 2;
        m_slots.assign(slots, 0);
        m_entries.reserve(size_t(expected));
    }

    // The hashes of the lines: the costly part, which needs no shared state and so can be made
    // for several lists at once.
    static std::vector<uint64_t> hashesOf(const QStringList &lines) {
        std::vector<uint64_t> hashes;
        hashes.reserve(size_t(lines.size()));
        populatePages(hashes.data(), hashes.capacity() * sizeof(uint64_t));
        for (const QString &line : lines)
            hashes.push_back(hashOf(line.constData(), int(line.size())));
        return hashes;
    }

    LineIds idsOf(const QStringList &lines, const std::vector<uint64_t> &hashes) {
        LineIds ids;
        ids.reserve(size_t(lines.size()));
        for (qsizetype i = 0; i < lines.size(); ++i)
            ids.push_back(intern(lines[i], hashes[size_t(i)]));
        return ids;
    }

private:
    struct Entry {
        const QChar *text;
        int length;
        uint32_t tag;
    };

    static uint64_t hashOf(const QChar *p, int n) {
        const char *bytes = reinterpret_cast<const char *>(p);
        const size_t size = size_t(n) * 2;
        uint64_t h = 0x9E3779B97F4A7C15ULL ^ (uint64_t(size) * 0xFF51AFD7ED558CCDULL);
        size_t at = 0;
        // Sixteen bytes a step, their two halves multiplied side by side.
        for (; at + 16 <= size; at += 16) {
            uint64_t w, v;
            std::memcpy(&w, bytes + at, 8);
            std::memcpy(&v, bytes + at + 8, 8);
            h = ((h ^ w) * 0xBF58476D1CE4E5B9ULL) ^ (v * 0xD6E8FEB86659FD93ULL);
            h ^= h >> 29;
        }
        for (; at + 8 <= size; at += 8) {
            uint64_t w;
            std::memcpy(&w, bytes + at, 8);
            h = (h ^ w) * 0xBF58476D1CE4E5B9ULL;
            h ^= h >> 29;
        }
        // The last bytes: the eight that end the line (overlapping ones already taken) when the
        // line has eight, else the two-byte units one by one.
        uint64_t last = 0;
        if (at < size && size >= 8) {
            std::memcpy(&last, bytes + size - 8, 8);
        } else {
            for (; at < size; at += 2) {
                uint16_t unit;
                std::memcpy(&unit, bytes + at, 2);
                last = (last << 16) | unit;
            }
        }
        h = (h ^ last) * 0x94D049BB133111EBULL;
        return h ^ (h >> 32);
    }

    int intern(const QString &line, uint64_t hash) {
        if ((m_entries.size() + 1) * 2 > m_slots.size())
            grow();
        const uint32_t tag = uint32_t(hash >> 32);
        const size_t mask = m_slots.size() - 1;
        for (size_t at = size_t(hash) & mask;; at = (at + 1) & mask) {
            const uint32_t slot = m_slots[at];
            if (slot == 0) {
                m_entries.push_back(Entry{line.constData(), int(line.size()), tag});
                m_slots[at] = uint32_t(m_entries.size());
                return int(m_entries.size() - 1);
            }
            const Entry &e = m_entries[slot - 1];
            // Versions read together share the strings of the lines they have alike.
            if (e.tag == tag && e.length == line.size() &&
                (e.text == line.constData() || std::memcmp(e.text, line.constData(), size_t(e.length) * 2) == 0))
                return int(slot - 1);
        }
    }

    void grow() {
        std::vector<uint32_t> slots(m_slots.size() * 2, 0);
        const size_t mask = slots.size() - 1;
        for (size_t id = 0; id < m_entries.size(); ++id) {
            size_t at = size_t(hashOf(m_entries[id].text, m_entries[id].length)) & mask;
            while (slots[at] != 0)
                at = (at + 1) & mask;
            slots[at] = uint32_t(id + 1);
        }
        m_slots.swap(slots);
    }

    std::vector<uint32_t> m_slots;
    std::vector<Entry> m_entries;
};

// Which lines of one file an edit script changed, with an unchanged sentinel before the first
// line and after the last one.
class ChangeFlags {
public:
    explicit ChangeFlags(int count) : m_flags(size_t(count) + 2, 0), m_count(count) {}
    char &operator[](int i) { return m_flags[size_t(i + 1)]; }
    char operator[](int i) const { return m_flags[size_t(i + 1)]; }
    int count() const { return m_count; }

private:
    std::vector<char> m_flags;
    int m_count;
};

// A run of changed lines [start, end); empty between two unchanged lines. The k-th group of one
// file faces the k-th group of the other, as both have the same unchanged lines.
struct Group {
    int start = 0;
    int end = 0;
};

Group firstGroup(const ChangeFlags &c) {
    Group g;
    while (c[g.end])
        ++g.end;
    return g;
}

bool nextGroup(const ChangeFlags &c, Group &g) {
    if (g.end == c.count())
        return false;
    g.start = g.end + 1;
    for (g.end = g.start; c[g.end]; ++g.end) {}
    return true;
}

bool previousGroup(const ChangeFlags &c, Group &g) {
    if (g.start == 0)
        return false;
    g.end = g.start - 1;
    for (g.start = g.end; c[g.start - 1]; --g.start) {}
    return true;
}

// Moves the group one line down when the line after it equals its first line (the same text
// then reads as changed one line later), joining a group it comes to touch.
bool slideDown(ChangeFlags &c, const LineIds &ids, Group &g) {
    if (g.end >= c.count() || ids[size_t(g.start)] != ids[size_t(g.end)])
        return false;
    c[g.start++] = 0;
    c[g.end++] = 1;
    while (c[g.end])
        ++g.end;
    return true;
}

bool slideUp(ChangeFlags &c, const LineIds &ids, Group &g) {
    if (g.start <= 0 || ids[size_t(g.start - 1)] != ids[size_t(g.end - 1)])
        return false;
    c[--g.start] = 1;
    c[--g.end] = 0;
    while (c[g.start - 1])
        --g.start;
    return true;
}

// Puts every run of changed lines in one canonical place among equal lines, the way git's diff
// does before it merges: as far down as it slides, or back up to face a change of the other file
// when it passed one. Two versions that insert the same block among repeated lines thus
// change the same base lines, and a merge compares like with like.
void compactChanges(ChangeFlags &c, const LineIds &ids, ChangeFlags &other) {
    Group g = firstGroup(c);
    Group go = firstGroup(other);
    for (;;) {
        if (g.end != g.start) {
            int size = 0;
            int earliestEnd = 0;
            int endFacingOther = -1;
            do {
                size = g.end - g.start;
                endFacingOther = -1;
                while (slideUp(c, ids, g))
                    previousGroup(other, go);
                earliestEnd = g.end;
                if (go.end > go.start)
                    endFacingOther = g.end;
                while (slideDown(c, ids, g)) {
                    nextGroup(other, go);
                    if (go.end > go.start)
                        endFacingOther = g.end;
                }
            } while (size != g.end - g.start);
            if (g.end != earliestEnd && endFacingOther != -1) {
                while (go.end == go.start) {
                    if (!slideUp(c, ids, g) || !previousGroup(other, go))
                        break;
                }
            }
        }
        if (!nextGroup(c, g) || !nextGroup(other, go))
            break;
    }
}

// One line of one version's comparison with the base, as a two-way row: a base line and the
// version's line (-1 where there is none), and the change it belongs to (-1 when unchanged).
struct SideRow {
    int base = -1;
    int version = -1;
    int hunk = -1;
};

// One change of a version: base lines [b0, b1) became version lines [v0, v1).
struct Hunk {
    int b0 = 0, b1 = 0, v0 = 0, v1 = 0;
};

struct SideDiff {
    std::vector<SideRow> rows;
    std::vector<Hunk> hunks;
};

// The rows and changes of one version from the change flags of both files. Within a change the
// base lines come first and the last of them shares a row with the first version line, as the
// line diff pairs a removed line with the added one after it.
SideDiff sideDiffFromFlags(const ChangeFlags &base, const ChangeFlags &version) {
    SideDiff d;
    d.rows.reserve(size_t(std::max(base.count(), version.count())));
    populatePages(d.rows.data(), d.rows.capacity() * sizeof(SideRow));
    int i = 0, j = 0;
    const int nb = base.count(), nv = version.count();
    while (i < nb || j < nv) {
        if (i < nb && j < nv && !base[i] && !version[j]) {
            d.rows.push_back(SideRow{i++, j++, -1});
            continue;
        }
        Hunk h{i, i, j, j};
        while (h.b1 < nb && base[h.b1])
            ++h.b1;
        while (h.v1 < nv && version[h.v1])
            ++h.v1;
        if (h.b1 == h.b0 && h.v1 == h.v0) {
            // Unchanged lines left on one side only cannot pair: the rest is one change.
            h.b1 = nb;
            h.v1 = nv;
        }
        const int id = int(d.hunks.size());
        d.hunks.push_back(h);
        for (int b = h.b0; b < h.b1; ++b)
            d.rows.push_back(SideRow{b, b == h.b1 - 1 && h.v1 > h.v0 ? h.v0 : -1, id});
        for (int v = h.b1 > h.b0 ? h.v0 + 1 : h.v0; v < h.v1; ++v)
            d.rows.push_back(SideRow{-1, v, id});
        i = h.b1;
        j = h.v1;
    }
    return d;
}

// The rows as given, their changes found as runs of changed rows.
SideDiff sideDiffFromRows(const DiffRows &rows) {
    SideDiff d;
    d.rows.reserve(size_t(rows.size()));
    int b = 0, v = 0;
    bool inChange = false;
    for (const DiffLine &row : rows) {
        const bool changed = row.status != DiffStatus::same;
        if (changed && !inChange)
            d.hunks.push_back(Hunk{b, b, v, v});
        inChange = changed;
        SideRow r;
        if (row.leftLine)
            r.base = b++;
        if (row.rightLine)
            r.version = v++;
        if (changed) {
            r.hunk = int(d.hunks.size()) - 1;
            d.hunks.back().b1 = b;
            d.hunks.back().v1 = v;
        }
        d.rows.push_back(r);
    }
    return d;
}

SideDiff diffAgainstBase(const LineIds &base, const LineIds &version) {
    ChangeFlags baseFlags(int(base.size())), versionFlags(int(version.size()));
    for (const EditOp &op : lineScript(base, version, DiffAlgorithm::myers)) {
        if (op.kind == EditOp::removed)
            baseFlags[op.leftIndex] = 1;
        else if (op.kind == EditOp::added)
            versionFlags[op.rightIndex] = 1;
    }
    compactChanges(baseFlags, base, versionFlags);
    compactChanges(versionFlags, version, baseFlags);
    return sideDiffFromFlags(baseFlags, versionFlags);
}

// ---- Merging the two comparisons ------------------------------------------------------------

enum class RegionKind { left, right, same, conflict };

// Groups the changes of both versions into regions: a change of one side that overlaps or
// touches a change of the other joins it (and so does anything touching the pair), as two edits
// that meet cannot both be applied safely. A region whose two sides end up with the same lines
// is one change made twice.
struct Regions {
    std::vector<int> ofLeft;  // region of each left change
    std::vector<int> ofRight; // region of each right change
    std::vector<RegionKind> kinds;
};

Regions groupRegions(const std::vector<Hunk> &left, const std::vector<Hunk> &right, const QStringList &leftLines,
                     const QStringList &rightLines) {
    Regions r;
    r.ofLeft.assign(left.size(), -1);
    r.ofRight.assign(right.size(), -1);
    size_t i = 0, j = 0;
    int leftDelta = 0, rightDelta = 0; // version line minus base line after the changes so far
    auto delta = [](const Hunk &h) { return (h.v1 - h.v0) - (h.b1 - h.b0); };
    while (i < left.size() || j < right.size()) {
        const int id = int(r.kinds.size());
        const Hunk *a = i < left.size() ? &left[i] : nullptr;
        const Hunk *b = j < right.size() ? &right[j] : nullptr;
        if (a && (!b || a->b1 < b->b0)) {
            r.ofLeft[i++] = id;
            leftDelta += delta(*a);
            r.kinds.push_back(RegionKind::left);
            continue;
        }
        if (b && (!a || b->b1 < a->b0)) {
            r.ofRight[j++] = id;
            rightDelta += delta(*b);
            r.kinds.push_back(RegionKind::right);
            continue;
        }
        const int start = std::min(a->b0, b->b0);
        const int leftStart = start + leftDelta, rightStart = start + rightDelta;
        int end = std::max(a->b1, b->b1);
        r.ofLeft[i] = id;
        r.ofRight[j] = id;
        leftDelta += delta(left[i++]);
        rightDelta += delta(right[j++]);
        for (bool grew = true; grew;) {
            grew = false;
            for (; i < left.size() && left[i].b0 <= end; ++i, grew = true) {
                end = std::max(end, left[i].b1);
                r.ofLeft[i] = id;
                leftDelta += delta(left[i]);
            }
            for (; j < right.size() && right[j].b0 <= end; ++j, grew = true) {
                end = std::max(end, right[j].b1);
                r.ofRight[j] = id;
                rightDelta += delta(right[j]);
            }
        }
        const int leftCount = end + leftDelta - leftStart, rightCount = end + rightDelta - rightStart;
        bool same = leftCount == rightCount;
        for (int k = 0; same && k < leftCount; ++k)
            same = leftLines[leftStart + k] == rightLines[rightStart + k];
        r.kinds.push_back(same ? RegionKind::same : RegionKind::conflict);
    }
    return r;
}

// Two optional texts are equal when both are absent or both hold the same text.
bool sameText(const std::optional<QString> &a, const std::optional<QString> &b) {
    return a.has_value() == b.has_value() && (!a || *a == *b);
}

// The rows of the two comparisons side by side: a base line shared by both is one line, and an
// inserted line goes before the other side's next line that has a base line. The status of a
// line comes from the region of its change, so every line of a conflict is marked, not just
// the lines that happen to face a change of the other side.
QVector<MergeLine> mergeSides(const QStringList &base, const QStringList &left, const QStringList &right,
                            const SideDiff &toLeft, const SideDiff &toRight) {
    const Regions regions = groupRegions(toLeft.hunks, toRight.hunks, left, right);
    QVector<MergeLine> lines;
    std::vector<int> regionOfLine;
    auto put = [&](const SideRow *l, const SideRow *r) {
        MergeLine m;
        const int b = l && l->base >= 0 ? l->base : r && r->base >= 0 ? r->base : -1;
        if (b >= 0) {
            m.baseLine = b + 1;
            m.baseText = base[b];
        }
        if (l && l->version >= 0) {
            m.leftLine = l->version + 1;
            m.leftText = left[l->version];
        }
        if (r && r->version >= 0) {
            m.rightLine = r->version + 1;
            m.rightText = right[r->version];
        }
        int region = -1;
        if (l && l->hunk >= 0)
            region = regions.ofLeft[size_t(l->hunk)];
        else if (r && r->hunk >= 0)
            region = regions.ofRight[size_t(r->hunk)];
        if (region >= 0) {
            switch (regions.kinds[size_t(region)]) {
            case RegionKind::left: m.status = ThreeWayStatus::leftChanged; break;
            case RegionKind::right: m.status = ThreeWayStatus::rightChanged; break;
            case RegionKind::same: m.status = ThreeWayStatus::bothSame; break;
            case RegionKind::conflict: m.status = ThreeWayStatus::conflict; break;
            }
        }
        lines.append(std::move(m));
        regionOfLine.push_back(region);
    };
    const auto &ls = toLeft.rows;
    const auto &rs = toRight.rows;
    auto walk = [&ls, &rs](const auto &visit) {
        size_t i = 0, j = 0;
        while (i < ls.size() || j < rs.size()) {
            const SideRow *l = i < ls.size() ? &ls[i] : nullptr;
            const SideRow *r = j < rs.size() ? &rs[j] : nullptr;
            if (l && r && ((l->base < 0 && r->base < 0) || (l->base >= 0 && l->base == r->base))) {
                visit(l, r);
                ++i;
                ++j;
            } else if (l && (!r || l->base < 0 || (r->base >= 0 && l->base <= r->base))) {
                visit(l, nullptr);
                ++i;
            } else {
                visit(nullptr, r);
                ++j;
            }
        }
    };
    // Counted first, so the lines are made once in a block of their final size.
    int count = 0;
    walk([&count](const SideRow *, const SideRow *) { ++count; });
    lines.reserve(count);
    populatePages(lines.data(), size_t(count) * sizeof(MergeLine));
    regionOfLine.reserve(size_t(count));
    walk(put);

    // A conflict is disputed only from its first to its last line where the sides differ: lines
    // at its ends that both sides have alike stand outside the markers, as a change both made.
    const int n = int(lines.size());
    for (int start = 0; start < n;) {
        if (lines[start].status != ThreeWayStatus::conflict) {
            ++start;
            continue;
        }
        int end = start;
        while (end < n && regionOfLine[size_t(end)] == regionOfLine[size_t(start)])
            ++end;
        auto settle = [&lines](int k) {
            MergeLine &m = lines[k];
            if (!sameText(m.leftText, m.rightText))
                return false;
            m.status = m.leftText && sameText(m.baseText, m.leftText) ? ThreeWayStatus::unchanged
                                                                      : ThreeWayStatus::bothSame;
            return true;
        };
        int first = start, last = end - 1;
        while (first < last && settle(first))
            ++first;
        while (last > first && settle(last))
            --last;
        start = end;
    }

    // Chunks: maximal runs of lines that are not unchanged, numbered in order.
    int chunk = 0;
    bool inChunk = false;
    for (MergeLine &line : lines) {
        if (line.status != ThreeWayStatus::unchanged)
            line.conflictId = chunk;
        else if (inChunk)
            ++chunk;
        inChunk = line.conflictId.has_value();
    }
    return lines;
}

// The lines with every line of the chunk changed.
QVector<MergeLine> withChunkChanged(QVector<MergeLine> lines, int chunk, const std::function<MergeLine(const MergeLine &)> &change) {
    for (auto &line : lines)
        if (line.conflictId == chunk)
            line = change(line);
    return lines;
}

} // namespace

QString enumName(ThreeWayStatus v) {
    return QString::fromLatin1(kThreeWayStatusNames[int(v)]);
}
QString enumName(AcceptMode v) {
    return QString::fromLatin1(kAcceptModeNames[int(v)]);
}
QString enumName(LineSource v) {
    return QString::fromLatin1(kLineSourceNames[int(v)]);
}
QString enumText(ThreeWayStatus v) {
    return QStringLiteral("ThreeWayStatus.") + enumName(v);
}
QString enumText(AcceptMode v) {
    return QStringLiteral("AcceptMode.") + enumName(v);
}

MergeLine withResolution(const MergeLine &line, const std::optional<QStringList> &resolvedLines,
                         const std::optional<AcceptMode> &resolution) {
    MergeLine copy = line;
    copy.resolvedLines = resolvedLines;
    if (resolution)
        copy.resolution = resolution;
    return copy;
}

MergeResult runThreeWayMergeJob(const MergeRequest &request) {
    return threeWayMerge(request.baseLines, request.leftLines, request.rightLines);
}

MergeResult threeWayMerge(const QStringList &base, const QStringList &left, const QStringList &right) {
    LineIds baseIds, leftIds, rightIds;
    {
        std::vector<uint64_t> baseHashes, leftHashes, rightHashes;
        QFuture<void> leftHashed = QtConcurrent::run([&] { leftHashes = LineInterner::hashesOf(left); });
        QFuture<void> rightHashed = QtConcurrent::run([&] { rightHashes = LineInterner::hashesOf(right); });
        baseHashes = LineInterner::hashesOf(base);
        leftHashed.waitForFinished();
        rightHashed.waitForFinished();
        LineInterner interner(std::max({base.size(), left.size(), right.size()}) + 64);
        baseIds = interner.idsOf(base, baseHashes);
        leftIds = interner.idsOf(left, leftHashes);
        rightIds = interner.idsOf(right, rightHashes);
    }
    // The two comparisons are independent: the right one runs on a pool thread (or here, when
    // the pool has none free by the time it is waited for).
    SideDiff toRight;
    QFuture<void> rightDone = QtConcurrent::run([&] { toRight = diffAgainstBase(baseIds, rightIds); });
    const SideDiff toLeft = diffAgainstBase(baseIds, leftIds);
    rightDone.waitForFinished();
    return MergeResult{mergeSides(base, left, right, toLeft, toRight)};
}

QVector<MergeLine> alignThreeWay(const DiffRows &toLeft, const DiffRows &toRight) {
    QStringList base, left, right;
    for (const DiffLine &row : toLeft) {
        if (row.leftLine)
            base.append(row.leftText.value_or(QString()));
        if (row.rightLine)
            left.append(row.rightText.value_or(QString()));
    }
    for (const DiffLine &row : toRight)
        if (row.rightLine)
            right.append(row.rightText.value_or(QString()));
    return mergeSides(base, left, right, sideDiffFromRows(toLeft), sideDiffFromRows(toRight));
}

QVector<MergeLine> withDefaultResolutions(QVector<MergeLine> lines) {
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const MergeLine &line = std::as_const(lines)[i]; // reading must not detach the list
        std::optional<AcceptMode> mode;
        switch (line.status) {
        case ThreeWayStatus::bothSame: mode = AcceptMode::bothLeftFirst; break;
        case ThreeWayStatus::leftChanged: mode = AcceptMode::left; break;
        case ThreeWayStatus::rightChanged: mode = AcceptMode::right; break;
        default: break;
        }
        if (!mode)
            continue;
        MergeLine &settled = lines[i];
        settled.resolvedLines = textOrEmpty(*mode == AcceptMode::right ? settled.rightText : settled.leftText);
        settled.resolution = mode;
    }
    return lines;
}

QVector<MergeLine> withChunkResolved(const QVector<MergeLine> &lines, int chunk, AcceptMode mode) {
    QVector<MergeLine> out = lines;
    const bool both = mode == AcceptMode::bothLeftFirst || mode == AcceptMode::bothRightFirst;
    for (int k = 0; k < out.size(); ++k) {
        const MergeLine &line = out[k];
        if (line.conflictId != chunk)
            continue;
        if (line.status == ThreeWayStatus::bothSame) {
            // Both sides made this change alike: taking both still takes it once.
            out[k] = withResolution(line, linesByMode(line, both ? AcceptMode::left : mode), mode);
            continue;
        }
        if (line.status != ThreeWayStatus::conflict || !both) {
            out[k] = withResolution(line, linesByMode(line, mode), mode);
            continue;
        }
        // Both sides of a conflict: one side's lines whole, then the other's, never interleaved
        // line by line. The other side's lines ride on the run's last line (left first) or its
        // first line (right first), so the merged text reads them in that order.
        int end = k + 1;
        while (end < out.size() && out[end].status == ThreeWayStatus::conflict && out[end].conflictId == chunk)
            ++end;
        QStringList rights;
        for (int m = k; m < end; ++m)
            if (out[m].rightText)
                rights.append(*out[m].rightText);
        for (int m = k; m < end; ++m) {
            QStringList resolved = linesByMode(out[m], AcceptMode::left);
            if (mode == AcceptMode::bothLeftFirst && m == end - 1)
                resolved += rights;
            else if (mode == AcceptMode::bothRightFirst && m == k)
                resolved = rights + resolved;
            out[m] = withResolution(out[m], resolved, mode);
        }
        k = end - 1;
    }
    return out;
}

QVector<MergeLine> withChunkCleared(const QVector<MergeLine> &lines, int chunk) {
    return withChunkChanged(lines, chunk, [](const MergeLine &line) { return withResolution(line, std::nullopt); });
}

int countUnresolvedConflicts(const QVector<MergeLine> &lines) {
    QSet<int> open;
    for (const auto &line : lines)
        if (line.status == ThreeWayStatus::conflict && !line.resolvedLines && line.conflictId)
            open.insert(*line.conflictId);
    return int(open.size());
}

namespace {
// The end of the run of conflict lines from `start` that share its chunk and are all unresolved
// (or all resolved): the lines one marker block, or one resolution, stands for.
int conflictRunEnd(const QVector<MergeLine> &lines, int start) {
    const MergeLine &first = lines[start];
    int end = start + 1;
    while (end < lines.size() && lines[end].status == ThreeWayStatus::conflict &&
           lines[end].conflictId == first.conflictId &&
           lines[end].resolvedLines.has_value() == first.resolvedLines.has_value())
        ++end;
    return end;
}
} // namespace

QStringList writeMergedText(const QVector<MergeLine> &lines) {
    QStringList out;
    out.reserve(lines.size());
    for (int k = 0; k < lines.size(); ++k) {
        const MergeLine &line = lines[k];
        switch (line.status) {
        case ThreeWayStatus::unchanged:
            if (line.baseText)
                out.append(*line.baseText);
            break;
        case ThreeWayStatus::leftChanged:
        case ThreeWayStatus::rightChanged:
        case ThreeWayStatus::bothSame:
            if (line.resolvedLines)
                out.append(*line.resolvedLines);
            else if (line.baseText)
                out.append(*line.baseText);
            break;
        case ThreeWayStatus::conflict:
            if (line.resolvedLines) {
                out.append(*line.resolvedLines);
                break;
            }
            {
                // One block for the whole disputed run: every line of each side inside it, so
                // whoever resolves it in an editor sees both versions whole.
                const int end = conflictRunEnd(lines, k);
                out.append(kConflictStart);
                for (int m = k; m < end; ++m)
                    if (lines[m].leftText)
                        out.append(*lines[m].leftText);
                out.append(kConflictMiddle);
                for (int m = k; m < end; ++m)
                    if (lines[m].rightText)
                        out.append(*lines[m].rightText);
                out.append(kConflictEnd);
                k = end - 1;
            }
            break;
        }
    }
    return out;
}

QList<MergeOutputItem> buildMergePreview(const QVector<MergeLine> &lines, ArgbColour leftColour, ArgbColour rightColour) {
    QList<MergeOutputItem> items;
    items.reserve(lines.size());
    QSet<int> markedChunks;
    auto unchangedLine = [&items](const MergeLine &line) {
        if (line.baseText)
            items.append(MergeOutputLine{*line.baseText, std::nullopt, LineSource::unchanged, std::nullopt});
    };
    for (int k = 0; k < lines.size(); ++k) {
        const MergeLine &line = lines[k];
        switch (line.status) {
        case ThreeWayStatus::unchanged:
            unchangedLine(line);
            break;
        case ThreeWayStatus::leftChanged:
        case ThreeWayStatus::bothSame:
        case ThreeWayStatus::rightChanged: {
            if (!line.resolvedLines) {
                unchangedLine(line);
                break;
            }
            const bool right = line.status == ThreeWayStatus::rightChanged;
            for (const auto &text : *line.resolvedLines)
                items.append(MergeOutputLine{text, right ? rightColour : leftColour,
                                             right ? LineSource::right : LineSource::left, line.conflictId});
            break;
        }
        case ThreeWayStatus::conflict: {
            if (!line.resolvedLines) {
                const int chunk = line.conflictId.value_or(-1);
                if (!markedChunks.contains(chunk)) {
                    markedChunks.insert(chunk);
                    items.append(UnresolvedConflictMarker{chunk});
                }
                break;
            }
            // Which side each resolved line came from, position by position over the run of
            // conflict lines that one resolution covers: the run's left lines, then its right
            // lines, for "both" (or the other way round).
            const int end = conflictRunEnd(lines, k);
            int lefts = 0, rights = 0;
            QStringList resolved;
            for (int m = k; m < end; ++m) {
                lefts += lines[m].leftText ? 1 : 0;
                rights += lines[m].rightText ? 1 : 0;
                resolved += *lines[m].resolvedLines;
            }
            std::vector<LineSource> sources;
            const int n = int(resolved.size());
            if (line.resolution) {
                switch (*line.resolution) {
                case AcceptMode::left: sources.assign(size_t(n), LineSource::left); break;
                case AcceptMode::right: sources.assign(size_t(n), LineSource::right); break;
                case AcceptMode::bothLeftFirst:
                    sources.assign(size_t(lefts), LineSource::left);
                    sources.insert(sources.end(), size_t(rights), LineSource::right);
                    break;
                case AcceptMode::bothRightFirst:
                    sources.assign(size_t(rights), LineSource::right);
                    sources.insert(sources.end(), size_t(lefts), LineSource::left);
                    break;
                }
            }
            for (int p = 0; p < n; ++p) {
                const LineSource source = size_t(p) < sources.size() ? sources[size_t(p)] : LineSource::unchanged;
                std::optional<ArgbColour> colour;
                if (source == LineSource::left)
                    colour = leftColour;
                else if (source == LineSource::right)
                    colour = rightColour;
                items.append(MergeOutputLine{resolved[p], colour, source, line.conflictId});
            }
            k = end - 1;
            break;
        }
        }
    }
    return items;
}

} // namespace pelidorn
