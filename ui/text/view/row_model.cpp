/*
 * Turns a change list into per-row kinds, change blocks, counts and fold regions, then into the
 * display rows with their y positions. buildRowModel reads the whole list, while patchRowModel
 * corrects an existing model around a few replaced rows; both leave the run finding to deriveRuns,
 * so their results agree. Fold flags start out open and carryFoldState sets them from an older
 * model. buildDisplayModel has to run after that, because it reads the flags, and
 * computeLabelEntries needs its result.
 */
#include "ui/text/view/row_model.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unordered_map>
#include <unordered_set>

namespace pelidorn {

int lineRowHeight(double fontSize) {
    // std::round rounds halves away from zero.
    return int(std::round(fontSize + 7.0));
}

std::optional<int> RowModel::blockOf(int row) const {
    if (row < 0 || row >= int(rowBlock.size()) || rowBlock[row] < 0)
        return std::nullopt;
    return rowBlock[row];
}

// The argument must be a block's start row. For a block of rows 4 to 6, blockEnd(4) gives 7, but
// blockEnd(5) finds rowBlock 4, not 5, and returns 5, an empty range.
int RowModel::blockEnd(int start) const {
    const int n = rowCount();
    if (start < 0 || start >= n)
        return start;
    int e = start;
    while (e < n && rowBlock[e] == start)
        ++e;
    return e;
}

// The header test comes before the status, so an entity header ends the run on either side of it
// whatever status it carries.
RowKind rowKindOf(const DiffLine &row) {
    if (row.isEntityHeader)
        return RowKind::header;
    return row.status == DiffStatus::same ? RowKind::same : RowKind::changed;
}

namespace {

// Counts one row in (sign 1) or out (sign -1); entity headers count nowhere.
void countRow(RowModel &m, const DiffLine &r, int sign) {
    if (r.isEntityHeader)
        return;
    switch (r.status) {
    case DiffStatus::added: m.addedCount += sign; break;
    case DiffStatus::removed: m.removedCount += sign; break;
    case DiffStatus::modified: m.modifiedCount += sign; break;
    case DiffStatus::moved: m.movedCount += sign; break;
    case DiffStatus::same: m.unchangedCount += sign; break;
    }
}

int textLength(const std::optional<QString> &text) { return text ? int(text->size()) : 0; }

// Blocks (maximal runs of changed rows) and fold regions (runs of at least 7 unchanged rows) of
// the rows [from, to), a range that starts and ends with whole runs of one kind.
void deriveRuns(const std::vector<RowKind> &kind, int from, int to, std::vector<int> &rowBlock,
                std::vector<int> &starts, std::vector<FoldRegion> &folds) {
    // Eight same rows followed by two changed ones give the region [0, 8), the start 8 and
    // rowBlock 8 for rows 8 and 9. Header rows form runs too, but yield neither a block nor a
    // region.
    for (int j = from; j < to;) {
        const RowKind k = kind[size_t(j)];
        int e = j + 1;
        while (e < to && kind[size_t(e)] == k)
            ++e;
        const int block = k == RowKind::changed ? j : -1;
        std::fill(rowBlock.begin() + j, rowBlock.begin() + e, block);
        if (k == RowKind::changed)
            starts.push_back(j);
        else if (k == RowKind::same && e - j >= kMinFoldRun)
            folds.push_back(FoldRegion{j, e, false});
        j = e;
    }
}

} // namespace

RowModel buildRowModel(std::shared_ptr<const DiffRows> rowsPtr) {
    RowModel m;
    // A null list becomes an empty one, so row() and patchRowModel can dereference the pointer.
    m.rows = rowsPtr ? std::move(rowsPtr) : std::make_shared<const DiffRows>();
    const DiffRows &rows = *m.rows;
    const int n = int(rows.size());
    m.rowKind.resize(size_t(n));
    m.rowBlock.assign(size_t(n), -1);
    for (int i = 0; i < n; ++i) {
        const DiffLine &r = rows[i];
        m.rowKind[size_t(i)] = rowKindOf(r);
        m.hasEntityHeaders = m.hasEntityHeaders || r.isEntityHeader;
        m.hasGroups = m.hasGroups || r.groupId.has_value();
        m.leftLongest = std::max(m.leftLongest, textLength(r.leftText));
        m.rightLongest = std::max(m.rightLongest, textLength(r.rightText));
        countRow(m, r, 1);
    }
    deriveRuns(m.rowKind, 0, n, m.rowBlock, m.changeStarts, m.foldRegions);
    return m;
}

// On entry model.rows holds the new rows while the vectors, counts and marks still describe the
// old ones. The replaced rows can be read only from patch.before.
void patchRowModel(RowModel &m, const RowsPatch &patch) {
    const DiffRows &rows = *m.rows;
    const int n = int(rows.size());
    const int first = patch.first, inserted = patch.inserted, delta = patch.delta();
    const int removed = int(patch.before.size());

    // Counts, longest texts and marks: the old rows out, the new ones in. Only a longest text
    // that got shorter, or a mark that may be gone, needs a look at every row.
    int oldLeft = 0, oldRight = 0, newLeft = 0, newRight = 0;
    bool oldHeader = false, oldGroup = false, newHeader = false, newGroup = false;
    for (const DiffLine &r : patch.before) {
        countRow(m, r, -1);
        oldLeft = std::max(oldLeft, textLength(r.leftText));
        oldRight = std::max(oldRight, textLength(r.rightText));
        oldHeader = oldHeader || r.isEntityHeader;
        oldGroup = oldGroup || r.groupId.has_value();
    }
    std::vector<RowKind> kinds(static_cast<size_t>(inserted));
    for (int i = 0; i < inserted; ++i) {
        const DiffLine &r = rows[first + i];
        countRow(m, r, 1);
        kinds[size_t(i)] = rowKindOf(r);
        newLeft = std::max(newLeft, textLength(r.leftText));
        newRight = std::max(newRight, textLength(r.rightText));
        newHeader = newHeader || r.isEntityHeader;
        newGroup = newGroup || r.groupId.has_value();
    }
    // With a longest text of 80 units in a replaced row, a new longest of 60 forces the pass over
    // the rows, since another row may hold 70. A new longest of 90 simply takes over.
    const bool rescanLeft = oldLeft >= m.leftLongest && newLeft < m.leftLongest;
    const bool rescanRight = oldRight >= m.rightLongest && newRight < m.rightLongest;
    m.leftLongest = std::max(m.leftLongest, newLeft);
    m.rightLongest = std::max(m.rightLongest, newRight);
    const bool rescanGroups = oldGroup && !newGroup;
    if (rescanLeft || rescanRight || rescanGroups) {
        if (rescanLeft)
            m.leftLongest = 0;
        if (rescanRight)
            m.rightLongest = 0;
        if (rescanGroups)
            m.hasGroups = false;
        for (const DiffLine &r : rows) {
            if (rescanLeft)
                m.leftLongest = std::max(m.leftLongest, textLength(r.leftText));
            if (rescanRight)
                m.rightLongest = std::max(m.rightLongest, textLength(r.rightText));
            if (rescanGroups)
                m.hasGroups = m.hasGroups || r.groupId.has_value();
        }
    }
    m.hasGroups = m.hasGroups || newGroup;

    // The per-row vectors take the new rows' places.
    m.rowKind.erase(m.rowKind.begin() + first, m.rowKind.begin() + first + removed);
    // The kinds are exchanged before the window is searched, because both of its ends are found by
    // comparing the new kinds.
    m.rowKind.insert(m.rowKind.begin() + first, kinds.begin(), kinds.end());
    m.rowBlock.erase(m.rowBlock.begin() + first, m.rowBlock.begin() + first + removed);
    // The -1 only fills the place; deriveRuns writes the real block starts, as the window covers
    // these rows.
    m.rowBlock.insert(m.rowBlock.begin() + first, size_t(inserted), -1);
    if (newHeader)
        m.hasEntityHeaders = true;
    else if (oldHeader)
        m.hasEntityHeaders = std::find(m.rowKind.begin(), m.rowKind.end(), RowKind::header) != m.rowKind.end();

    // The window: the patched rows with the whole runs that touch them. Its ends are ends of runs
    // in the old list as in the new one, so the blocks and regions outside it stay as they were
    // (moved by the change in row count).
    int s = first;
    if (s > 0) {
        const RowKind k = m.rowKind[size_t(s - 1)];
        --s;
        while (s > 0 && m.rowKind[size_t(s - 1)] == k)
            --s;
    }
    int e = first + inserted;
    if (e < n) {
        const RowKind k = m.rowKind[size_t(e)];
        ++e;
        while (e < n && m.rowKind[size_t(e)] == k)
            ++e;
    }
    // The end of the window in old row numbers, which changeStarts and foldRegions still use at
    // this point.
    const int oldEnd = e - delta;
    // rowBlock stores row numbers, so entries behind the window move by delta as well. Entries of
    // -1 mean no block and must stay.
    if (delta != 0)
        for (size_t i = size_t(e); i < m.rowBlock.size(); ++i)
            if (m.rowBlock[i] >= 0)
                m.rowBlock[i] += delta;
    std::vector<int> starts;
    std::vector<FoldRegion> folds;
    deriveRuns(m.rowKind, s, e, m.rowBlock, starts, folds);

    // Example: starts 2, 10 and 20, with row 10 replaced by three changed rows. The window is [3,
    // 22), oldEnd is 20 and delta is 2, so 10 is derived again, 20 becomes 22 and 2 stays.
    auto startFrom = std::lower_bound(m.changeStarts.begin(), m.changeStarts.end(), s);
    auto startTo = std::lower_bound(startFrom, m.changeStarts.end(), oldEnd);
    for (auto it = startTo; it != m.changeStarts.end(); ++it)
        *it += delta;
    // The shift above comes first because erasing invalidates the iterators. The derived starts go
    // in where the old ones were, which keeps the list ascending for the next binary search.
    m.changeStarts.insert(m.changeStarts.erase(startFrom, startTo), starts.begin(), starts.end());

    auto byStart = [](const FoldRegion &r, int at) { return r.start < at; };
    auto foldFrom = std::lower_bound(m.foldRegions.begin(), m.foldRegions.end(), s, byStart);
    auto foldTo = std::lower_bound(foldFrom, m.foldRegions.end(), oldEnd, byStart);
    for (auto it = foldTo; it != m.foldRegions.end(); ++it) {
        it->start += delta;
        it->end += delta;
    }
    m.foldRegions.insert(m.foldRegions.erase(foldFrom, foldTo), folds.begin(), folds.end());
    // Opens the regions outside the window too, to match a fresh build. A caller that wants its
    // folds back must copy the regions before the call and pass the copy to carryFoldState.
    for (FoldRegion &r : m.foldRegions)
        r.collapsed = false;
}

void carryFoldState(std::vector<FoldRegion> &regions, const std::vector<FoldRegion> &previous) {
    // The old regions are in ascending order: the first within 5 rows is the first that starts
    // at most 5 rows before.
    for (FoldRegion &r : regions) {
        // The first match counts, not the nearest: for a new region at 40, old ones at 36 (open)
        // and 44 (collapsed) leave it open.
        const auto old = std::partition_point(previous.begin(), previous.end(),
                                              [&](const FoldRegion &p) { return p.start < r.start - 5; });
        r.collapsed = old != previous.end() && old->start <= r.start + 5 && old->collapsed;
    }
}

int DisplayModel::displayAt(double y) const {
    if (rows.empty())
        return -1;
    if (y <= 0)
        return 0;
    // The last top that is <= y.
    auto it = std::upper_bound(tops.begin(), tops.end() - 1, std::int64_t(std::floor(y)));
    // The last entry of tops is the content height, not a row, so the search leaves it out. With
    // tops 0, 20, 44, 64 a y of 30 gives row 1, and a y of 500 gives row 2, the last one.
    int i = int(it - tops.begin()) - 1;
    return std::clamp(i, 0, size() - 1);
}

// A collapsed region of 10 rows shows three line rows, one fold row and three line rows. At a line
// height of 20 that is 6 * 20 + 24 = 144 px.
DisplayModel buildDisplayModel(const RowModel &model, int lineHeight) {
    DisplayModel d;
    d.lineHeight = lineHeight;
    const int n = model.rowCount();
    d.displayOfRow.assign(n, -1);
    d.foldedRowRegion.assign(n, -1);
    d.rows.reserve(n);
    d.tops.reserve(n + 1);

    // Stays true when there are no regions.
    d.allFoldsCollapsed = true;
    for (int ri = 0; ri < int(model.foldRegions.size()); ++ri) {
        const FoldRegion &r = model.foldRegions[ri];
        if (!r.collapsed)
            d.allFoldsCollapsed = false;
        for (int i = r.hiddenStart(); i < r.hiddenEnd(); ++i)
            d.foldedRowRegion[i] = ri;
    }

    std::int64_t y = 0;
    std::size_t nextRegion = 0;
    for (int i = 0; i < n;) {
        // Rows and regions both ascend, so one index moving forward finds the region for each row
        // without a search.
        while (nextRegion < model.foldRegions.size() && model.foldRegions[nextRegion].hiddenEnd() <= i)
            ++nextRegion;
        if (nextRegion < model.foldRegions.size()) {
            const FoldRegion &r = model.foldRegions[nextRegion];
            if (r.collapsed && r.hiddenCount() > 0 && i == r.hiddenStart()) {
                const int di = d.size();
                d.rows.push_back(DisplayRow{-1, int(nextRegion)});
                d.tops.push_back(y);
                y += kFoldRowHeight;
                // Hidden rows point to the fold row, so a lookup for one of them still finds a
                // place on screen; callers must check isFold().
                for (int k = r.hiddenStart(); k < r.hiddenEnd(); ++k)
                    d.displayOfRow[k] = di;
                i = r.hiddenEnd();
                continue;
            }
        }
        // Headers take no height and keep -1 in displayOfRow.
        if (model.rowKind[size_t(i)] != RowKind::header) {
            d.displayOfRow[i] = d.size();
            d.rows.push_back(DisplayRow{i, -1});
            d.tops.push_back(y);
            y += lineHeight;
        }
        ++i;
    }
    // The closing entry lets heightOf subtract neighbours for the last row too.
    d.tops.push_back(y);
    return d;
}

std::vector<ChangeLabelEntry> computeLabelEntries(const RowModel &model, const DisplayModel &display) {
    std::vector<ChangeLabelEntry> out;
    if (!model.hasEntityHeaders)
        return out;
    std::unordered_map<int, int> headerOfGroup;
    for (int i = 0; i < model.rowCount(); ++i) {
        const DiffLine &r = model.row(i);
        if (r.isEntityHeader && r.groupId)
            headerOfGroup[*r.groupId] = i; // a later header replaces an earlier one
    }
    std::unordered_set<int> seen;
    for (int di = 0; di < display.size(); ++di) {
        const DisplayRow &dr = display.rows[di];
        // A fold row has changeIndex -1 and cannot be looked up. When a group's first rows are
        // hidden, its label goes to the first row still shown.
        if (dr.isFold())
            continue;
        const DiffLine &r = model.row(dr.changeIndex);
        if (!r.groupId || !seen.insert(*r.groupId).second)
            continue;
        auto h = headerOfGroup.find(*r.groupId);
        if (h != headerOfGroup.end())
            out.push_back(ChangeLabelEntry{h->second, dr.changeIndex, double(display.tops[di])});
    }
    return out;
}

} // namespace pelidorn
