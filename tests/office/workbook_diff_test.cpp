// The workbook comparison over populated cells: sheet pairing and order, the counts, one-sided
// sheets, and a stray far cell that must not make the comparison walk the whole sheet.
#include "office/workbook_diff.h"
#include "office_oracle.h"

#include <gtest/gtest.h>

using namespace pelidorn;

namespace {

// Derives the sheet's size from its cells as the largest zero-based index plus one. A cell at {2,
// 2} gives at least 3 rows and 3 columns even when its text is empty; no cells leave the size at
// its default.
WorkbookSheet sheet(const QString &name, std::vector<SheetCell> cells) {
    WorkbookSheet s;
    s.name = name;
    s.cells = std::move(cells);
    // The loop has to read s.cells, because the parameter was moved from in the line above.
    for (const SheetCell &c : s.cells) {
        s.rowCount = std::max(s.rowCount, c.row + 1);
        s.columnCount = std::max(s.columnCount, c.column + 1);
    }
    return s;
}

// Writes the changes as one line so that a test can compare content and order at once. A side
// without a cell shows as "-", while a cell with empty text shows nothing between the separators.
QString describe(const SheetDiff &d) {
    QStringList parts;
    for (const CellChange &c : d.changes)
        parts << QStringLiteral("%1:%2>%3:%4")
                     .arg(cellName(c.row, c.column), c.leftText.value_or(QStringLiteral("-")),
                          c.rightText.value_or(QStringLiteral("-")), enumName(c.status));
    return parts.join(QLatin1Char(' '));
}

} // namespace

TEST(WorkbookDiff, PairsSheetsByNameAndCountsPositions) {
    Workbook left, right;
    left.sheets = {sheet("B", {{0, 0, "x"}}),
                   sheet("A", {{0, 0, "1"}, {0, 1, "same"}, {1, 0, "gone"}, {2, 2, ""}})};
    right.sheets = {sheet("A", {{0, 0, "1.0"}, {0, 1, "same"}, {2, 2, ""}, {4, 1, "new"}}),
                    sheet("C", {{1, 1, "c"}})};
    // The expected order is the left workbook's sheets, B then A, followed by C, which exists only
    // on the right.
    const WorkbookDiff d = diffWorkbooks(left, right);
    ASSERT_EQ(d.sheets.size(), 3u);
    EXPECT_EQ(d.sheets[0].name, "B");
    EXPECT_TRUE(d.sheets[0].onlyInLeft);
    EXPECT_EQ(describe(d.sheets[0]), "A1:x>-:removed");
    const SheetDiff &a = d.sheets[1];
    EXPECT_EQ(a.name, "A");
    EXPECT_FALSE(a.onlyInLeft || a.onlyInRight);
    // The compared area takes the larger extent of the two sides: A has 3 rows on the left and 5
    // on the right, with 3 columns on both.
    EXPECT_EQ(a.rowCount, 5);
    EXPECT_EQ(a.columnCount, 3);
    // Texts compare exactly: "1" and "1.0" differ; an empty text equals an empty text.
    EXPECT_EQ(describe(a), "A1:1>1.0:modified A2:gone>-:removed B5:->new:added");
    EXPECT_EQ(d.sheets[2].name, "C");
    EXPECT_TRUE(d.sheets[2].onlyInRight);
    EXPECT_EQ(d.sheets[2].addedCount, 1);
    // The totals run over all sheets: added are B5 of A and B2 of C, removed are A2 of A and A1 of
    // B. Sheet A has 5 x 3 = 15 positions, and its three changes leave 12 the same, positions
    // blank on both sides included.
    EXPECT_EQ(d.modifiedCount, 1);
    EXPECT_EQ(d.addedCount, 2);
    EXPECT_EQ(d.removedCount, 2);
    // Cells of one-sided sheets never count as same.
    EXPECT_EQ(d.sameCount, 5 * 3 - 3);
    // Indexes are zero-based, so (4, 1) is B5. An unchanged position such as (0, 1) gives nullptr,
    // which is why the pointer is asserted before use.
    ASSERT_NE(a.changeAt(4, 1), nullptr);
    EXPECT_EQ(a.changeAt(4, 1)->rightText, "new");
    EXPECT_EQ(a.changeAt(0, 1), nullptr);
}

TEST(WorkbookDiff, ShorterSheetAndIdenticalWorkbooks) {
    Workbook three, five;
    three.sheets = {sheet("S", {{0, 0, "a"}, {2, 1, "c"}})};
    five.sheets = {sheet("S", {{0, 0, "a"}, {2, 1, "c"}, {3, 0, "d"}, {4, 1, "e"}})};
    const WorkbookDiff d = diffWorkbooks(three, five);
    EXPECT_EQ(describe(d.sheets[0]), "A4:->d:added B5:->e:added");
    // The longer sheet sets the area at 5 x 2 = 10 positions, of which the two added cells are not
    // the same.
    EXPECT_EQ(d.sameCount, 5 * 2 - 2);
    const WorkbookDiff same = diffWorkbooks(five, five);
    EXPECT_EQ(same.modifiedCount + same.addedCount + same.removedCount, 0);
    EXPECT_FALSE(same.sheets[0].hasChanges());
    EXPECT_EQ(same.sameCount, 10);
    // Two workbooks without sheets are a valid input and give an empty result.
    EXPECT_TRUE(diffWorkbooks(Workbook(), Workbook()).sheets.empty());
}

TEST(WorkbookDiff, AStrayFarCellCostsOneComparison) {
    Workbook left, right;
    left.sheets = {sheet("S", {{0, 0, "a"}, {kXlsxMaxRows - 1, kXlsxMaxColumns - 1, "far"}})};
    right.sheets = {sheet("S", {{0, 0, "a"}})};
    const WorkbookDiff d = diffWorkbooks(left, right);
    EXPECT_EQ(describe(d.sheets[0]), "XFD1048576:far>-:removed");
    // The cast must come before the multiplication: 1048576 x 16384 is 17179869184, too large for
    // a 32-bit int. All positions but the far one count as the same, A1 included.
    EXPECT_EQ(d.sameCount, qint64(kXlsxMaxRows) * kXlsxMaxColumns - 1);
}
