#pragma once
// A reader of Excel workbooks (.xlsx): the sheets in workbook order and, per sheet, its populated
// cells only, each with the text the comparison and the grids show. Sheets are sparse: a single
// cell far down a sheet costs one entry, never a grid of the bounding box.
//
// Text forms: strings as stored (shared, inline and rich strings joined run by run); numbers with
// an integral value below 1e16 as integers, others in the shortest form that reads back the same
// value ("0.1", "1e-05", "1.5e+20"); numbers under a date format as "YYYY-MM-DD", with
// " HH:MM:SS" when the time of day is not midnight, values below one day as "HH:MM:SS", duration
// formats ([h]:mm) as hours:minutes:seconds, milliseconds appended when not zero; booleans as
// "TRUE" and "FALSE"; error values as stored ("#N/A"); formulas by their cached value (a formula
// without one is an empty cell).

#include "office/office_package.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace pelidorn {

inline constexpr int kXlsxMaxRows = 1048576;
inline constexpr int kXlsxMaxColumns = 16384;

struct SheetCell {
    int row = 0;    // 0-based
    int column = 0; // 0-based
    QString text;
};

struct WorkbookSheet {
    QString name;
    // Covered rows and columns: one past the last populated row and column (0 without cells).
    int rowCount = 0;
    int columnCount = 0;
    std::vector<SheetCell> cells; // row-major, one per position

    // The text of the cell at (row, column), or none when the position holds no value.
    std::optional<QString> textAt(int row, int column) const;
    const SheetCell *cellAt(int row, int column) const;
};

struct Workbook {
    std::vector<WorkbookSheet> sheets; // workbook order
    const WorkbookSheet *sheet(const QString &name) const;
};

inline QString xlsxUnsupportedText() {
    return QStringLiteral("Excel format unsupported. Only .xlsx files are supported");
}

// Throws OfficeFileError: xlsxUnsupportedText() for bytes that are no workbook package; a message
// naming the part for malformed XML, a missing part, a shared string out of range or a cell
// reference outside the sheet; the limit's message when a part or the whole unpacks too large.
Workbook readXlsxWorkbook(const QByteArray &bytes, const OfficeReadLimits &limits = {});
Workbook readXlsxWorkbookFile(const QString &path, const OfficeReadLimits &limits = {});

// Spreadsheet column letters of a 1-based column number: 1 A, 26 Z, 27 AA, 52 AZ.
QString columnLetters(int column);
// The cell name of 0-based coordinates: (0, 0) A1.
QString cellName(int row, int column);

// The text forms above, exposed for the tests of their edge cases.
QString xlsxNumberText(double value);
bool isXlsxDateFormat(const QString &formatCode);
bool isXlsxDurationFormat(const QString &formatCode);
QString xlsxDateText(double serial, bool date1904, bool duration);

} // namespace pelidorn
