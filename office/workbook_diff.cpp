#include "workbook_diff.h"

#include "engine/cancel_token.h"

#include <QSet>

#include <algorithm>
#include <future>

namespace pelidorn {

namespace {

SheetDiff oneSided(const WorkbookSheet &sheet, bool left) {
    SheetDiff d;
    d.name = sheet.name;
    d.onlyInLeft = left;
    d.onlyInRight = !left;
    d.rowCount = sheet.rowCount;
    d.columnCount = sheet.columnCount;
    d.changes.reserve(sheet.cells.size());
    for (const SheetCell &c : sheet.cells) {
        CellChange ch;
        ch.row = c.row;
        ch.column = c.column;
        (left ? ch.leftText : ch.rightText) = c.text;
        ch.status = left ? DiffStatus::removed : DiffStatus::added;
        d.changes.push_back(std::move(ch));
    }
    (left ? d.removedCount : d.addedCount) = qint64(d.changes.size());
    return d;
}

SheetDiff bothSides(const WorkbookSheet &l, const WorkbookSheet &r, qint64 &same) {
    SheetDiff d;
    d.name = l.name;
    d.rowCount = std::max(l.rowCount, r.rowCount);
    d.columnCount = std::max(l.columnCount, r.columnCount);
    auto li = l.cells.begin(), ri = r.cells.begin();
    const auto key = [](const SheetCell &c) { return (quint64(quint32(c.row)) << 32) | quint32(c.column); };
    size_t step = 0;
    while (li != l.cells.end() || ri != r.cells.end()) {
        if ((++step & 8191) == 0)
            pollCancellation();
        CellChange ch;
        if (ri == r.cells.end() || (li != l.cells.end() && key(*li) < key(*ri))) {
            ch = {li->row, li->column, li->text, std::nullopt, DiffStatus::removed};
            ++li;
        } else if (li == l.cells.end() || key(*ri) < key(*li)) {
            ch = {ri->row, ri->column, std::nullopt, ri->text, DiffStatus::added};
            ++ri;
        } else {
            const bool equal = li->text == ri->text;
            if (!equal)
                ch = {li->row, li->column, li->text, ri->text, DiffStatus::modified};
            ++li;
            ++ri;
            if (equal)
                continue;
        }
        switch (ch.status) {
        case DiffStatus::added: ++d.addedCount; break;
        case DiffStatus::removed: ++d.removedCount; break;
        default: ++d.modifiedCount; break;
        }
        d.changes.push_back(std::move(ch));
    }
    // Every other position of the covered area is equal, populated or not.
    same += qint64(d.rowCount) * d.columnCount - qint64(d.changes.size());
    return d;
}

} // namespace

const CellChange *SheetDiff::changeAt(int row, int column) const {
    auto it = std::lower_bound(changes.begin(), changes.end(), std::pair(row, column), [](const CellChange &c, std::pair<int, int> k) {
        return c.row != k.first ? c.row < k.first : c.column < k.second;
    });
    return it != changes.end() && it->row == row && it->column == column ? &*it : nullptr;
}

WorkbookDiff diffWorkbooks(const Workbook &left, const Workbook &right) {
    WorkbookDiff diff;
    QSet<QString> leftNames;
    for (const WorkbookSheet &s : left.sheets)
        leftNames.insert(s.name);
    for (const WorkbookSheet &s : left.sheets) {
        if (const WorkbookSheet *r = right.sheet(s.name))
            diff.sheets.push_back(bothSides(s, *r, diff.sameCount));
        else
            diff.sheets.push_back(oneSided(s, true));
    }
    for (const WorkbookSheet &s : right.sheets)
        if (!leftNames.contains(s.name))
            diff.sheets.push_back(oneSided(s, false));
    for (const SheetDiff &s : diff.sheets) {
        diff.modifiedCount += s.modifiedCount;
        diff.addedCount += s.addedCount;
        diff.removedCount += s.removedCount;
    }
    return diff;
}

WorkbookComparison compareWorkbooks(const QString &leftPath, const QString &rightPath, const OfficeReadLimits &limits) {
    WorkbookComparison c;
    // The two files are read side by side; the helper thread follows this job's cancellation.
    const JobCancelToken *current = currentJobCancelToken();
    const JobCancelToken token = current ? *current : JobCancelToken();
    auto right = std::async(std::launch::async, [&rightPath, &limits, token] {
        const CancellationScope scope(token);
        return std::make_shared<const Workbook>(readXlsxWorkbookFile(rightPath, limits));
    });
    c.left = std::make_shared<const Workbook>(readXlsxWorkbookFile(leftPath, limits));
    c.right = right.get();
    c.diff = diffWorkbooks(*c.left, *c.right);
    return c;
}

} // namespace pelidorn
