#include "ui/text/view/copy_lines.h"

#include <gtest/gtest.h>

using namespace pelidorn;

namespace {

DiffLine moved(std::optional<int> l, std::optional<int> r, const char *lt, const char *rt) {
    DiffLine d;
    d.leftLine = l;
    d.rightLine = r;
    if (lt)
        d.leftText = QString::fromUtf8(lt);
    if (rt)
        d.rightText = QString::fromUtf8(rt);
    d.status = DiffStatus::moved;
    d.moveId = 1;
    return d;
}

const QString A = QStringLiteral("a"), B = QStringLiteral("b"), C = QStringLiteral("c");

// left: a, old1, old2, c, m1      right: a, new, c, m1', tail
DiffRows fixture() {
    return {
        DiffLine::same(1, 1, A, A),
        DiffLine::removed(2, QStringLiteral("old1")),
        DiffLine::removed(3, QStringLiteral("old2")),
        DiffLine::added(2, QStringLiteral("new")),
        DiffLine::same(4, 3, C, C),
        DiffLine::modified(5, 4, QStringLiteral("m1"), QStringLiteral("m1'")),
        DiffLine::added(5, QStringLiteral("tail")),
    };
}

} // namespace

TEST(CopyLines, SideLinesSkipPlaceholdersAndHeaders) {
    DiffRows rows = fixture();
    DiffLine h;
    h.isEntityHeader = true;
    rows.insert(0, h);
    EXPECT_EQ(sideLinesOf(rows, true), (QStringList{A, "old1", "old2", C, "m1"}));
    EXPECT_EQ(sideLinesOf(rows, false), (QStringList{A, "new", C, "m1'", "tail"}));
}

TEST(CopyLines, BlockCopies) {
    const DiffRows rows = fixture();
    // Two removed and one added row from the left: the right side gets the two left lines in
    // place of the added one.
    EXPECT_EQ(blockCopyLines(true, rows, 1), (QStringList{A, "old1", "old2", C, "m1'", "tail"}));
    // The same block from the right: the removed lines go, the added one arrives on the left.
    EXPECT_EQ(blockCopyLines(false, rows, 1), (QStringList{A, "new", C, "m1"}));
    // A block of a modified and an added row, from the left: the added line is dropped.
    EXPECT_EQ(blockCopyLines(true, rows, 5), (QStringList{A, "new", C, "m1"}));
    EXPECT_EQ(blockCopyLines(false, rows, 5), (QStringList{A, "old1", "old2", C, "m1'", "tail"}));
}

TEST(CopyLines, LineCopies) {
    const DiffRows rows = fixture();
    struct Case {
        bool fromLeft;
        int row;
        QStringList target;
    };
    const Case cases[] = {
        {true, 3, {A, C, "m1'", "tail"}},                 // added row, left placeholder: line leaves the right
        {true, 1, {A, "old1", "new", C, "m1'", "tail"}},  // removed row arrives on the right
        {true, 0, {A, "new", C, "m1'", "tail"}},          // unchanged row: nothing changes
        {false, 5, {A, "old1", "old2", C, "m1'"}},        // modified row from the right
        {false, 1, {A, "old2", C, "m1"}},                 // removed row copied from the right: it goes
    };
    for (const Case &c : cases)
        EXPECT_EQ(lineCopyLines(c.fromLeft, rows, c.row), c.target) << c.fromLeft << " " << c.row;
}

TEST(CopyLines, MovedRowsGiveTheirTextOnlyWhenPresent) {
    const DiffRows rows{
        moved(1, std::nullopt, "x", nullptr),
        DiffLine::same(2, 1, B, B),
        moved(std::nullopt, 2, nullptr, "x"),
    };
    EXPECT_EQ(blockCopyLines(true, rows, 2), (QStringList{B}));        // right half copied from the left: gone
    EXPECT_EQ(blockCopyLines(true, rows, 0), (QStringList{"x", B, "x"}));
    EXPECT_EQ(blockCopyLines(false, rows, 0), (QStringList{B}));
}

TEST(CopyLines, SelectionTakesWholeSourceLinesAndDropsPlaceholderRows) {
    const DiffRows rows = fixture();
    // Rows 2..3 from the left: row 3 has no left line, so the right's "new" goes.
    EXPECT_EQ(selectionCopyLines(true, rows, 2, 3, std::nullopt), (QStringList{A, "old2", C, "m1'", "tail"}));
    // The source list wins over the row's text (an edit not yet compared); order of ends does not matter.
    const QStringList edited{A, "old1", "OLD2 edited", C, "m1"};
    EXPECT_EQ(selectionCopyLines(true, rows, 3, 2, edited), (QStringList{A, "OLD2 edited", C, "m1'", "tail"}));
    // A single row selection copies its whole line.
    EXPECT_EQ(selectionCopyLines(false, rows, 5, 5, std::nullopt), (QStringList{A, "old1", "old2", C, "m1'"}));
}
