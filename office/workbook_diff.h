#pragma once
// The cell-by-cell comparison of two workbooks. Sheets are paired by name; the comparison walks
// the populated cells of both sheets only, so its cost follows the cells a workbook holds, never
// the area they span. Equal positions are only counted.

#include "engine/diff_types.h"
#include "office/xlsx_reader.h"

#include <memory>
#include <optional>

namespace pelidorn {

struct CellChange {
    int row = 0;
    int column = 0;
    std::optional<QString> leftText, rightText;
    DiffStatus status = DiffStatus::modified; // added, removed or modified
};

struct SheetDiff {
    QString name;
    bool onlyInLeft = false;
    bool onlyInRight = false;
    int rowCount = 0;
    int columnCount = 0;
    std::vector<CellChange> changes; // row-major
    qint64 modifiedCount = 0, addedCount = 0, removedCount = 0;

    bool hasChanges() const { return modifiedCount + addedCount + removedCount > 0; }
    // The change at a position, or none.
    const CellChange *changeAt(int row, int column) const;
};

struct WorkbookDiff {
    std::vector<SheetDiff> sheets; // left's order, then the right's own sheets in its order
    qint64 modifiedCount = 0, addedCount = 0, removedCount = 0, sameCount = 0;
};

// The comparison of two read workbooks.
WorkbookDiff diffWorkbooks(const Workbook &left, const Workbook &right);

// Both files read and compared; the read workbooks come with the result so the grids need not
// read them again. Throws OfficeFileError when a file cannot be read or decoded.
struct WorkbookComparison {
    WorkbookDiff diff;
    std::shared_ptr<const Workbook> left, right;
};
WorkbookComparison compareWorkbooks(const QString &leftPath, const QString &rightPath,
                                    const OfficeReadLimits &limits = {});

} // namespace pelidorn
