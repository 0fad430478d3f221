/*
 * Checks that byte arrays are cut into rows at fixed offsets and compared position by position,
 * without shifting to find a better match. Inputs come from seq, whose bytes count up, so a row's
 * bytes also show where it was cut: seq(4, 16) is the third row of seq(20). Calls that pass no
 * width get rows of 8.
 */
#include "engine/hex_rows.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace pelidorn;

namespace {
QByteArray seq(int n, char start = 0) {
    QByteArray b;
    for (int i = 0; i < n; ++i)
        b.append(char(start + i));
    return b;
}
} // namespace

TEST(SplitIntoRows, LastRowShorterAndEmptyGivesNone) {
    EXPECT_TRUE(splitIntoRows(QByteArray(), 8).isEmpty());
    const auto rows = splitIntoRows(seq(20), 8);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0], seq(8));
    EXPECT_EQ(rows[2], seq(4, 16));
    EXPECT_THROW(splitIntoRows(seq(3), 0), std::invalid_argument);
}

TEST(DiffByteRows, LongerLeftGivesRemovedRowWithoutRightOffset) {
    const QByteArray left = seq(20);
    const QByteArray right = seq(16);
    const auto rows = diffByteRows(left, right);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].status, DiffStatus::same);
    // A row whose bytes all match carries no flag list, rather than eight false values.
    EXPECT_EQ(rows[0].byteDiffers, std::nullopt);
    EXPECT_EQ(rows[1].status, DiffStatus::same);
    EXPECT_EQ(rows[2].status, DiffStatus::removed);
    EXPECT_EQ(rows[2].leftOffset, 16);
    EXPECT_EQ(rows[2].rightOffset, std::nullopt);
    EXPECT_EQ(rows[2].leftBytes, seq(4, 16));
    EXPECT_EQ(rows[2].rightBytes, std::nullopt);
}

TEST(DiffByteRows, LongerRightGivesAddedRow) {
    const auto rows = diffByteRows(seq(16), seq(19));
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[2].status, DiffStatus::added);
    EXPECT_EQ(rows[2].leftOffset, std::nullopt);
    EXPECT_EQ(rows[2].rightOffset, 16);
    EXPECT_EQ(rows[2].rightBytes, seq(3, 16));
}

TEST(DiffByteRows, RowsOfDifferentLengthAreModifiedWithFlagsBeyondTheShorter) {
    // The common bytes of the last row match, but the row lengths differ.
    const auto rows = diffByteRows(seq(10), seq(12));
    // Row 1 holds bytes 8 and 9 on the left and 8 to 11 on the right, so the list has the longer
    // side's length and places without a partner count as differing.
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1].status, DiffStatus::modified);
    EXPECT_EQ(rows[1].byteDiffers, (QList<bool>{false, false, true, true}));
}

TEST(DiffByteRows, ModifiedRowFlagsOnlyTheDifferingBytes) {
    QByteArray right = seq(8);
    right[2] = 'x';
    right[7] = 'y';
    const auto rows = diffByteRows(seq(8), right);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].status, DiffStatus::modified);
    EXPECT_EQ(rows[0].byteDiffers, (QList<bool>{false, false, true, false, false, false, false, true}));
    EXPECT_EQ(rows[0].leftOffset, 0);
    EXPECT_EQ(rows[0].rightOffset, 0);
}

TEST(DiffByteRows, AnInsertedByteIsNeverRealigned) {
    const QByteArray left = seq(32);
    const QByteArray right = QByteArray(1, char(0x7f)) + left;
    const auto rows = diffByteRows(left, right);
    // The extra byte moves each later one up a place: left offset 5 holds 5, right offset 5 holds
    // 4. So the four full rows differ, and the 33rd byte stands alone in a fifth row.
    ASSERT_EQ(rows.size(), 5);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(rows[i].status, DiffStatus::modified) << i;
    EXPECT_EQ(rows[4].status, DiffStatus::added);
}

TEST(DiffByteRows, EmptyListsAndOtherWidths) {
    EXPECT_TRUE(diffByteRows(QByteArray(), QByteArray()).isEmpty());
    const auto rows = diffByteRows(seq(40), seq(40), 16);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[2].leftOffset, 32);
    EXPECT_EQ(rows[2].leftBytes->size(), 8);
    EXPECT_THROW(diffByteRows(seq(1), seq(1), 0), std::invalid_argument);
}
