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

int RowModel::blockEnd(int start) const {
    const int n = rowCount();
    if (start < 0 || start >= n)
        return start;
    int e = start;
    while (e < n && rowBlock[e] == start)
        ++e;
    return e;
}

RowModel buildRowModel(std::shared_ptr<const DiffRows> rowsPtr) {
    RowModel m;
    m.rows = rowsPtr ? std::move(rowsPtr) : std::make_shared<const DiffRows>();
    const DiffRows &rows = *m.rows;
    const int n = int(rows.size());
    m.rowBlock.assign(n, -1);

    for (int i = 0; i < n; ++i) {
        const DiffLine &r = rows[i];
        if (r.isEntityHeader)
            m.hasEntityHeaders = true;
        if (r.leftText)
            m.leftLongest = std::max(m.leftLongest, int(r.leftText->size()));
        if (r.rightText)
            m.rightLongest = std::max(m.rightLongest, int(r.rightText->size()));
    }

    // Blocks: maximal runs of rows that are neither unchanged nor entity headers.
    for (int j = 0; j < n;) {
        const DiffLine &r = rows[j];
        if (r.isEntityHeader) {
            ++j;
            continue;
        }
        if (r.status == DiffStatus::same) {
            ++m.unchangedCount;
            ++j;
            continue;
        }
        const int start = j;
        while (j < n && !rows[j].isEntityHeader && rows[j].status != DiffStatus::same) {
            switch (rows[j].status) {
            case DiffStatus::added: ++m.addedCount; break;
            case DiffStatus::removed: ++m.removedCount; break;
            case DiffStatus::modified: ++m.modifiedCount; break;
            case DiffStatus::moved: ++m.movedCount; break;
            case DiffStatus::same: break;
            }
            m.rowBlock[j] = start;
            ++j;
        }
        m.changeStarts.push_back(start);
    }

    // Fold regions: runs of at least 7 unchanged non-header rows.
    for (int l = 0; l < n;) {
        if (rows[l].isEntityHeader || rows[l].status != DiffStatus::same) {
            ++l;
            continue;
        }
        int f = l;
        while (f < n && !rows[f].isEntityHeader && rows[f].status == DiffStatus::same)
            ++f;
        if (f - l >= kMinFoldRun)
            m.foldRegions.push_back(FoldRegion{l, f, false});
        l = f;
    }
    return m;
}

void carryFoldState(std::vector<FoldRegion> &regions, const std::vector<FoldRegion> &previous) {
    for (FoldRegion &r : regions) {
        r.collapsed = false;
        for (const FoldRegion &old : previous) {
            if (std::abs(old.start - r.start) <= 5) {
                r.collapsed = old.collapsed;
                break;
            }
        }
    }
}

int DisplayModel::displayAt(double y) const {
    if (rows.empty())
        return -1;
    if (y <= 0)
        return 0;
    // The last top that is <= y.
    auto it = std::upper_bound(tops.begin(), tops.end() - 1, std::int64_t(std::floor(y)));
    int i = int(it - tops.begin()) - 1;
    return std::clamp(i, 0, size() - 1);
}

DisplayModel buildDisplayModel(const RowModel &model, int lineHeight) {
    DisplayModel d;
    d.lineHeight = lineHeight;
    const int n = model.rowCount();
    d.displayOfRow.assign(n, -1);
    d.foldedRowRegion.assign(n, -1);
    d.rows.reserve(n);
    d.tops.reserve(n + 1);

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
        while (nextRegion < model.foldRegions.size() && model.foldRegions[nextRegion].hiddenEnd() <= i)
            ++nextRegion;
        if (nextRegion < model.foldRegions.size()) {
            const FoldRegion &r = model.foldRegions[nextRegion];
            if (r.collapsed && r.hiddenCount() > 0 && i == r.hiddenStart()) {
                const int di = d.size();
                d.rows.push_back(DisplayRow{-1, int(nextRegion)});
                d.tops.push_back(y);
                y += kFoldRowHeight;
                for (int k = r.hiddenStart(); k < r.hiddenEnd(); ++k)
                    d.displayOfRow[k] = di;
                i = r.hiddenEnd();
                continue;
            }
        }
        if (!model.row(i).isEntityHeader) {
            d.displayOfRow[i] = d.size();
            d.rows.push_back(DisplayRow{i, -1});
            d.tops.push_back(y);
            y += lineHeight;
        }
        ++i;
    }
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
