// The workbook reader: workbooks from openpyxl, LibreOffice and a hand-made one against openpyxl's
// reading; the text forms of numbers and dates; damaged and hostile files.
#include "office/xlsx_reader.h"
#include "office_oracle.h"
#include "zip_writer.h"

#include <gtest/gtest.h>

using namespace pelidorn;
using namespace pelidorn::test;

namespace {

// The package's own relationships, which lead to the main workbook part.
const QByteArray kRels =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"xl/workbook.xml\"/></Relationships>";
// The single sheet S carries the relationship id rId1, which is looked up in kWorkbookRels and not
// in kRels: ids are local to their relationships part.
const QByteArray kWorkbook =
    "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
    "<sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
// Targets are relative to the xl folder, so they name xl/worksheets/sheet1.xml and
// xl/sharedStrings.xml, the member names that workbookBytes() uses.
const QByteArray kWorkbookRels =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
    "Target=\"worksheets/sheet1.xml\"/>"
    "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
    "Target=\"sharedStrings.xml\"/></Relationships>";

// The rows are inserted unchanged, which lets the cases pass malformed XML.
QByteArray sheetXml(const QByteArray &rows) {
    return "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" + rows +
           "</sheetData></worksheet>";
}

// A one-sheet workbook with the given sheet rows and shared strings; members can be dropped.
QByteArray workbookBytes(const QByteArray &rows, const QByteArray &strings = "<si><t>a</t></si>",
                         const QString &drop = QString(), const ZipMembers &extra = {}) {
    ZipMembers m = {{"_rels/.rels", kRels},
                    {"xl/workbook.xml", kWorkbook},
                    {"xl/_rels/workbook.xml.rels", kWorkbookRels},
                    {"xl/sharedStrings.xml",
                     "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" + strings + "</sst>"},
                    {"xl/worksheets/sheet1.xml", sheetXml(rows)}};
    // Removes the member whose name is exactly drop; a name that matches no member leaves the list
    // as it is.
    m.erase(std::remove_if(m.begin(), m.end(), [&](const auto &p) { return p.first == drop; }), m.end());
    // Extras are added after the removal, so a test can drop a member and supply another under the
    // same name.
    m.insert(m.end(), extra.begin(), extra.end());
    return makeZip(m);
}

// Writes a workbook in the form of the reference dump: a header line per sheet, then one line per
// stored cell with its reference, a tab and the text. Escaping the text keeps a cell on one line
// even if it contains tabs or line breaks.
QString dumpOf(const Workbook &wb) {
    QString out;
    for (const WorkbookSheet &s : wb.sheets) {
        out += QStringLiteral("== sheet ") + s.name + QLatin1Char('\n');
        for (const SheetCell &c : s.cells)
            out += cellName(c.row, c.column) + QLatin1Char('\t') + escapedDumpText(c.text) + QLatin1Char('\n');
    }
    return out;
}

} // namespace

TEST(XlsxReader, WorkbooksFromOtherProducersReadAsOpenpyxlReadsThem) {
    const OracleCorpus &corpus = OracleCorpus::shared(QStringLiteral("xlsx"));
    if (!corpus.available())
        GTEST_SKIP() << corpus.why().toStdString();
    const QStringList files = corpus.files(QStringLiteral("*.xlsx"));
    // Fewer than three files would mean that part of the corpus is absent, and the comparison
    // would cover too little.
    ASSERT_GE(files.size(), 3);
    for (const QString &f : files)
        EXPECT_EQ(dumpOf(readXlsxWorkbookFile(f)).toStdString(), corpus.dump(f).toStdString()) << f.toStdString();
}

TEST(XlsxReader, TextForms) {
    // The pairs stand on both sides of each switch of notation: 1e15 is written out but 1e16 is
    // not, and 0.0001 stays decimal while 1e-05 does not. Negative zero loses its sign, and 0.1 +
    // 0.2 must keep all the digits that tell it from 0.3.
    const std::vector<std::pair<double, const char *>> numbers = {
        {0, "0"}, {-0.0, "0"}, {42, "42"}, {-7, "-7"}, {1e15, "1000000000000000"}, {1e16, "1e+16"},
        {0.1, "0.1"}, {0.1 + 0.2, "0.30000000000000004"}, {-3.25, "-3.25"}, {1e-05, "1e-05"},
        {0.0001, "0.0001"}, {1.5e20, "1.5e+20"}, {12345.678901, "12345.678901"}, {6.02214076e23, "6.02214076e+23"}};
    for (const auto &[v, text] : numbers)
        EXPECT_EQ(xlsxNumberText(v), QLatin1String(text)) << v;

    // Letters count as date codes only outside quotes and brackets: the "D" in "Day " and the "d"
    // in [Red] do not make a date. The exception is elapsed time such as [h], and a locale prefix
    // such as [$-409] does not hide the codes after it.
    const std::vector<std::pair<const char *, bool>> formats = {
        {"General", false}, {"0.00%", false}, {"mm-dd-yy", true}, {"[h]:mm:ss", true}, {"\"Day \"0", false},
        {"[$-409]d\\-mmm\\-yyyy;@", true}, {"#,##0;[Red]-#,##0", false}, {"[Red]0.00", false}, {"yyyy", true}};
    for (const auto &[code, date] : formats)
        EXPECT_EQ(isXlsxDateFormat(QLatin1String(code)), date) << code;

    // date1904 selects the calendar that starts in 1904. duration asks for elapsed time, so hours
    // run past 24 and no date is shown.
    struct DateCase {
        double serial;
        bool date1904, duration;
        const char *text;
    };
    // A whole serial gives only a date, and one below 1 only a time. As a duration, 1.75 days is
    // 42 hours. Serials 15 and 61 lie on either side of 60, the 29 February 1900 that Excel's
    // calendar counts although it did not exist. 3e9 is beyond any date Excel can show and gives
    // the error text.
    const std::vector<DateCase> dates = {
        {45351.5729166667, false, false, "2024-02-29 13:45:00"}, {36525, false, false, "1999-12-31"},
        {15, false, false, "1900-01-15"}, {61.25, false, false, "1900-03-01 06:00:00"},
        {0.5, false, false, "12:00:00"}, {0, false, false, "00:00:00"}, {0, true, false, "00:00:00"},
        {1.5, true, false, "1904-01-02 12:00:00"}, {1.75, false, true, "42:00:00"},
        {0.0000115740740740741, false, false, "00:00:01"}, {3e9, false, false, "#VALUE!"}};
    for (const auto &d : dates)
        EXPECT_EQ(xlsxDateText(d.serial, d.date1904, d.duration), QLatin1String(d.text)) << d.serial;

    // Column numbers are one-based and the letters have no zero digit, so AA follows Z. XFD is 24
    // x 676 + 6 x 26 + 4 = 16384, the last column.
    for (const auto &[n, letters] : std::vector<std::pair<int, const char *>>{
             {1, "A"}, {26, "Z"}, {27, "AA"}, {28, "AB"}, {52, "AZ"}, {16384, "XFD"}})
        EXPECT_EQ(columnLetters(n), QLatin1String(letters));
}

TEST(XlsxReader, AStrayCellFarAwayIsOneCell) {
    // The far cell is of type s and holds index 0, so its text comes from the default shared
    // string "a".
    const Workbook wb = readXlsxWorkbook(workbookBytes(
        "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"1048576\"><c r=\"XFD1048576\" t=\"s\"><v>0</v></c></row>"));
    ASSERT_EQ(wb.sheets.size(), 1u);
    const WorkbookSheet &s = wb.sheets[0];
    // The sheet's extent reaches the format's limits while just two cells are stored. A position
    // without a cell gives nullopt, which differs from a cell with empty text.
    EXPECT_EQ(s.cells.size(), 2u);
    EXPECT_EQ(s.rowCount, kXlsxMaxRows);
    EXPECT_EQ(s.columnCount, kXlsxMaxColumns);
    EXPECT_EQ(s.textAt(kXlsxMaxRows - 1, kXlsxMaxColumns - 1), QStringLiteral("a"));
    EXPECT_EQ(s.textAt(5, 5), std::nullopt);
}

TEST(XlsxReader, PartsTheComparisonDoesNotNeedAreNotInflated) {
    // One such part of 3 MiB already breaks the 2 MiB per-part limit given below, and the three
    // together break the total of 4 MiB. Reading can succeed only if none of them is unpacked.
    const QByteArray big(3 << 20, ' ');
    const Workbook wb = readXlsxWorkbook(
        workbookBytes("<row><c r=\"A1\"><v>1</v></c></row>", "<si/>", QString(),
                      {{"xl/charts/chart1.xml", big}, {"xl/media/image1.xml", big}, {"docProps/app.xml", big}}),
        {2 << 20, 4 << 20});
    ASSERT_EQ(wb.sheets.size(), 1u);
    EXPECT_EQ(wb.sheets[0].textAt(0, 0), QStringLiteral("1"));
}

TEST(XlsxReader, DamagedAndHostileFilesFailWithTheirReason) {
    // message needs to be only a part of the error text. Most cases name the part or the cell, so
    // the reader must report where the damage is and not just that there is some.
    struct Bad {
        const char *what;
        QByteArray bytes;
        OfficeReadLimits limits;
        const char *message;
    };
    // 3 MiB of text in one shared string, above the 2 MiB per-part limit of its case. The total
    // limit there is 1 GiB, so only the per-part check can stop it.
    const QByteArray bigStrings = "<si><t>" + QByteArray(3 << 20, 'x') + "</t></si>";
    // Several inputs miss the valid range by one step: index 1 in a table of one string, whose
    // only valid index is 0, and column XFE, the one after the last column XFD. The number "1,5"
    // has a decimal comma and must be refused, not read as 1.
    const std::vector<Bad> cases = {
        {"not a ZIP archive", "just text", {}, "Excel format unsupported. Only .xlsx files are supported"},
        {"a ZIP without a workbook", makeZip({{"word/document.xml", "<a/>"}}), {},
         "Excel format unsupported. Only .xlsx files are supported"},
        {"shared string out of range", workbookBytes("<row r=\"2\"><c r=\"B2\" t=\"s\"><v>1</v></c></row>"), {},
         "xl/worksheets/sheet1.xml: cell B2 refers to shared string 1 of 1"},
        {"shared strings missing", workbookBytes("<row><c t=\"s\"><v>0</v></c></row>", {}, "xl/sharedStrings.xml"), {},
         "refers to shared string 0 of 0"},
        {"malformed sheet", workbookBytes("<row><c><v>1</v></row>"), {}, "xl/worksheets/sheet1.xml: malformed XML"},
        {"malformed shared strings", workbookBytes("", "<si><t>a</si>"), {}, "xl/sharedStrings.xml: malformed XML"},
        {"missing sheet part", workbookBytes("", "<si/>", "xl/worksheets/sheet1.xml"), {},
         "Missing part xl/worksheets/sheet1.xml of sheet \"S\""},
        {"cell reference outside the sheet", workbookBytes("<row><c r=\"XFE1\"><v>1</v></c></row>"), {},
         "cell reference \"XFE1\" outside the sheet"},
        {"unreadable number", workbookBytes("<row><c r=\"A1\"><v>1,5</v></c></row>"), {}, "cell A1 holds the number"},
        {"a part over the limit", workbookBytes("", bigStrings), {2 << 20, 1 << 30},
         "xl/sharedStrings.xml unpacks to more than 2 MB"},
    };
    // Cases are independent: a missing error or a wrong text is recorded and the loop goes on. An
    // exception of another type is not caught here and fails the test.
    for (const auto &c : cases) {
        try {
            const Workbook wb = readXlsxWorkbook(c.bytes, c.limits);
            ADD_FAILURE() << c.what << ": no error, " << wb.sheets.size() << " sheets";
        } catch (const OfficeFileError &e) {
            EXPECT_TRUE(e.text().contains(QLatin1String(c.message))) << c.what << ": " << e.what();
        }
    }
}
