/*
 * Checks how a list of diff rows becomes a row model (change blocks, counts, widths, foldable
 * runs) and then a display model with pixel positions. Rows are usually spelled as a string of
 * letters and passed to buildRowModel; where positions matter, that model goes on to
 * buildDisplayModel with a row height. A test that needs a collapsed region sets the flag on the
 * row model before building the display model, because hidden rows drop out in that step. The last
 * test edits the rows of a finished model and compares the patched result with one built from
 * scratch.
 */
#include "ui/text/view/row_model.h"

#include <gtest/gtest.h>

#include <tuple>

using namespace pelidorn;

namespace {

// One letter per row: s same, a added, r removed, m modified, v moved, h entity header.
std::shared_ptr<const DiffRows> rowsOf(const char *shape) {
    auto rows = std::make_shared<DiffRows>();
    // The two line counters advance separately: s and m move both, a only the right, r and v only
    // the left, h neither. "sar" gives left 1 with right 1, then right 2, then left 2.
    int l = 0, r = 0;
    for (const char *c = shape; *c; ++c) {
        // The number is the row's index, taken before the append, so texts get longer with the
        // index: "row 9" has five letters, "row 10" six. The width check relies on this.
        const QString t = QStringLiteral("row %1").arg(rows->size());
        switch (*c) {
        case 's': rows->append(DiffLine::same(++l, ++r, t, t)); break;
        case 'a': rows->append(DiffLine::added(++r, t)); break;
        case 'r': rows->append(DiffLine::removed(++l, t)); break;
        case 'm': rows->append(DiffLine::modified(++l, ++r, t, t + QStringLiteral("x"))); break;
        case 'v': {
            DiffLine d = DiffLine::removed(++l, t);
            d.status = DiffStatus::moved;
            d.moveId = 1;
            rows->append(d);
            break;
        }
        // A header uses up an index but no line number. It is the only kind given a groupId here,
        // so taking out the only header also takes out the only group.
        case 'h': {
            DiffLine d;
            d.isEntityHeader = true;
            d.groupId = 7;
            rows->append(d);
            break;
        }
        }
    }
    return rows;
}

} // namespace

TEST(LineRowHeight, FontSizePlusSevenRoundedHalfAway) {
    EXPECT_EQ(lineRowHeight(13), 20);
    EXPECT_EQ(lineRowHeight(20), 27);
    EXPECT_EQ(lineRowHeight(9), 16);
    // 12.5 + 7 = 19.5 goes up to 20, while 12.4 + 7 = 19.4 goes down to 19.
    EXPECT_EQ(lineRowHeight(12.5), 20);
    EXPECT_EQ(lineRowHeight(12.4), 19);
}

TEST(RowModel, BlocksCountsAndWidths) {
    const RowModel m = buildRowModel(rowsOf("ssrramsvvhms"));
    // Rows 2..5 (r, r, a, m) are one block, since a change of kind does not split it; the
    // unchanged row 6 ends it. rowBlock holds the block's first row, not its ordinal, so row 3
    // gives 2.
    EXPECT_EQ(m.changeStarts, (std::vector<int>{2, 7, 10}));
    EXPECT_EQ(m.rowBlock[3], 2);
    EXPECT_EQ(m.rowBlock[5], 2);
    EXPECT_EQ(m.rowBlock[6], -1);
    EXPECT_EQ(m.rowBlock[9], -1); // the header splits blocks and belongs to none
    // The end is exclusive: the block's last row is 5.
    EXPECT_EQ(m.blockEnd(2), 6);
    EXPECT_EQ(m.removedCount, 2);
    EXPECT_EQ(m.addedCount, 1);
    EXPECT_EQ(m.modifiedCount, 2);
    EXPECT_EQ(m.movedCount, 2);
    EXPECT_EQ(m.unchangedCount, 4);
    // 2 + 1 + 2 + 2 + 4 = 11 of the 12 rows, as the header is not counted.
    EXPECT_EQ(m.totalCount(), 11);
    EXPECT_TRUE(m.hasEntityHeaders);
    // "row 10x" is the longest right text: 7 units.
    EXPECT_DOUBLE_EQ(m.contentWidth(false, 10), 66 + 7 * 6.0);
}

TEST(RowModel, EmptyComparison) {
    const RowModel m = buildRowModel(std::make_shared<const DiffRows>());
    EXPECT_TRUE(m.changeStarts.empty());
    EXPECT_TRUE(m.foldRegions.empty());
    // With no text only the fixed 66 is left, whatever the font size.
    EXPECT_DOUBLE_EQ(m.contentWidth(true, 13), 66);
    const DisplayModel d = buildDisplayModel(m, 20);
    EXPECT_EQ(d.size(), 0);
    // True for want of any region that is still expanded.
    EXPECT_TRUE(d.allFoldsCollapsed);
    EXPECT_EQ(d.contentHeight(), 0);
    EXPECT_EQ(d.displayAt(10), -1);
}

TEST(RowModel, FoldRegionsNeedSevenUnchangedRows) {
    struct Case {
        const char *shape;
        std::vector<FoldRegion> regions;
    };
    // Regions are half-open, [first, end). In the header case the four rows before the header are
    // too few, and the seven after it, 5..11, give {5, 12}.
    const Case cases[] = {
        {"ssssss", {}},
        {"sssssss", {{0, 7}}},
        {"asssssssa", {{1, 8}}},
        {"sssshsssssss", {{5, 12}}}, // a header splits the run
        {"ssssssssssssssmsssssss", {{0, 14}, {15, 22}}},
    };
    for (const Case &c : cases) {
        const RowModel m = buildRowModel(rowsOf(c.shape));
        EXPECT_EQ(m.foldRegions, c.regions) << c.shape;
    }
}

TEST(DisplayModel, CollapsedRegionKeepsThreeRowsAtEachEnd) {
    RowModel m = buildRowModel(rowsOf("asssssssssa")); // region [1, 10): hides rows 4..6
    ASSERT_EQ(m.foldRegions.size(), 1u);
    m.foldRegions[0].collapsed = true;
    const DisplayModel d = buildDisplayModel(m, 20);
    ASSERT_EQ(d.size(), 9);
    EXPECT_EQ(d.rows[3], (DisplayRow{3, -1}));
    EXPECT_TRUE(d.rows[4].isFold());
    EXPECT_EQ(d.rows[5], (DisplayRow{7, -1}));
    EXPECT_EQ(m.foldRegions[0].hiddenCount(), 3);
    // Four rows of 20 lie above the fold row, which is 24 high whatever the row height, so the
    // next row starts at 80 + 24 = 104.
    EXPECT_EQ(d.tops[4], 80);
    EXPECT_EQ(d.tops[5], 104);
    EXPECT_EQ(d.contentHeight(), 8 * 20 + 24);
    EXPECT_EQ(d.displayOfRow[5], 4); // hidden rows point at their fold row
    EXPECT_EQ(d.foldedRowRegion[4], 0);
    EXPECT_EQ(d.foldedRowRegion[3], -1);
    EXPECT_TRUE(d.allFoldsCollapsed);
    // y -> row across both heights.
    EXPECT_EQ(d.displayAt(0), 0);
    EXPECT_EQ(d.displayAt(79.9), 3);
    EXPECT_EQ(d.displayAt(80), 4);
    EXPECT_EQ(d.displayAt(103), 4);
    EXPECT_EQ(d.displayAt(104), 5);
    // A position below the content gives the last display row, unlike the empty model, which gives
    // -1.
    EXPECT_EQ(d.displayAt(1e9), 8);

    // A region of exactly 7 hides exactly one row.
    RowModel seven = buildRowModel(rowsOf("sssssss"));
    seven.foldRegions[0].collapsed = true;
    // Three rows, the fold row and three rows make 7, the same as unfolded, because the fold row
    // takes the place of the single hidden row.
    EXPECT_EQ(buildDisplayModel(seven, 20).size(), 7);
}

TEST(DisplayModel, ExpandedRegionsStillIndexTheirHiddenRows) {
    const RowModel m = buildRowModel(rowsOf("sssssssssh"));
    const DisplayModel d = buildDisplayModel(m, 16);
    EXPECT_EQ(d.size(), 9); // the header is not shown
    EXPECT_FALSE(d.allFoldsCollapsed);
    EXPECT_EQ(d.displayOfRow[9], -1);
    // Region [0, 9) would hide rows 3..5 if collapsed. They carry the region's index even while
    // shown; the three rows kept at each end do not.
    for (int i = 3; i < 6; ++i)
        EXPECT_EQ(d.foldedRowRegion[i], 0) << i;
    EXPECT_EQ(d.foldedRowRegion[6], -1);
}

TEST(FoldState, CarriedToRegionsWithinFiveRows) {
    std::vector<FoldRegion> previous{{10, 20, true}, {40, 60, false}, {80, 90, true}};
    std::vector<FoldRegion> now{{12, 22}, {45, 60}, {86, 99}, {0, 8}};
    // The result is written into the first argument. The distances are between region starts: 12
    // against 10, 86 against 80, 0 against 10.
    carryFoldState(now, previous);
    EXPECT_TRUE(now[0].collapsed);   // moved by 2
    EXPECT_FALSE(now[1].collapsed);  // neighbour was expanded
    EXPECT_FALSE(now[2].collapsed);  // moved by 6
    EXPECT_FALSE(now[3].collapsed);  // 10 rows from the nearest
}

TEST(LabelEntries, FirstDisplayedRowOfEachHeaderGroupCountingFoldsAs24) {
    auto rows = std::make_shared<DiffRows>();
    auto header = [&](int g) {
        DiffLine h;
        h.isEntityHeader = true;
        h.groupId = g;
        rows->append(h);
    };
    auto line = [&](int n, std::optional<int> g) {
        DiffLine d = DiffLine::same(n, n, QStringLiteral("x"), QStringLiteral("x"));
        d.groupId = g;
        rows->append(d);
    };
    header(1);
    line(1, 1);
    line(2, 1);
    for (int i = 3; i <= 12; ++i)
        line(i, std::nullopt); // with rows 1..2 a region [1, 13) hides 4..9
    header(2);
    line(13, 2);
    line(14, 2);
    line(15, 3); // group without header: no entry
    RowModel m = buildRowModel(rows);
    ASSERT_EQ(m.foldRegions.size(), 1u);
    m.foldRegions[0].collapsed = true;
    // Two font sizes show that only the six line rows scale: 6 * 16 + 24 = 120 at size 9 and 6 *
    // 27 + 24 = 186 at size 20.
    for (double fs : {9.0, 20.0}) {
        const int h = lineRowHeight(fs);
        const DisplayModel d = buildDisplayModel(m, h);
        const auto entries = computeLabelEntries(m, d);
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[0].headerRow, 0);
        EXPECT_EQ(entries[0].lineRow, 1);
        EXPECT_DOUBLE_EQ(entries[0].top, 0);
        EXPECT_EQ(entries[1].headerRow, 13);
        EXPECT_EQ(entries[1].lineRow, 14);
        // rows 1..3, fold, rows 10..12 before it
        EXPECT_DOUBLE_EQ(entries[1].top, 6 * h + 24);
    }
}

TEST(RowModel, PatchedInPlaceEqualsARebuild) {
    // Rows [first, first + removed) of `before` replaced by the rows of `inserted`.
    struct Case {
        const char *before;
        int first, removed;
        const char *inserted;
    };
    // The first case leaves runs of 5 and 8 unchanged rows, and only the second is long enough to
    // fold. Replacing one row by three moves everything below down by two; six by one moves it up
    // by five. When the longest right text goes, the maximum has to shrink from "row 3x" to five
    // letters.
    const Case cases[] = {
        {"ssssssssssssss", 5, 1, "m"},         // a region split in two
        {"sssssmsssssss", 5, 1, "s"},          // two regions joined
        {"ssmmmss", 3, 1, "s"},                // a block split
        {"sssssssssa", 9, 1, ""},              // the last row gone
        {"asssssssss", 0, 0, "mm"},            // rows before the first
        {"", 0, 0, "sss"},                     // into an empty list
        {"ssshsssssssm", 3, 1, "s"},           // the only header gone
        {"ssssssssmssssssssmssssssss", 8, 1, "sss"}, // later blocks and regions move down
        {"mmmmsssssssssmmmmsssssss", 2, 6, "a"},      // and up
        {"sssmsss", 3, 1, "s"},                // the longest right text gone
        {"ssssssshvvsssssss", 8, 2, "mm"},     // moved rows in a semantic group
    };
    for (const Case &c : cases) {
        const auto before = rowsOf(c.before);
        const auto band = rowsOf(c.inserted);
        // Edited as a copy, because the old rows are still needed for the patch. Inserted rows
        // keep their own numbering from rowsOf, which does no harm as both models read the same
        // list.
        auto after = std::make_shared<DiffRows>(*before);
        after->erase(after->begin() + c.first, after->begin() + c.first + c.removed);
        for (int i = 0; i < band->size(); ++i)
            after->insert(c.first + i, band->at(i));
        RowModel m = buildRowModel(before);
        for (FoldRegion &r : m.foldRegions)
            r.collapsed = true;
        // The new rows have to be in the model before the patch: RowsPatch carries the replaced
        // rows, but only a count of the inserted ones.
        m.rows = after;
        patchRowModel(m, RowsPatch{1, c.first, before->mid(c.first, c.removed), int(band->size())});
        const RowModel want = buildRowModel(after);
        EXPECT_EQ(m.rowKind, want.rowKind) << c.before;
        EXPECT_EQ(m.rowBlock, want.rowBlock) << c.before;
        EXPECT_EQ(m.changeStarts, want.changeStarts) << c.before;
        EXPECT_EQ(m.foldRegions, want.foldRegions) << c.before;
        EXPECT_EQ(std::tuple(m.addedCount, m.removedCount, m.modifiedCount, m.movedCount, m.unchangedCount),
                  std::tuple(want.addedCount, want.removedCount, want.modifiedCount, want.movedCount,
                             want.unchangedCount))
            << c.before;
        EXPECT_EQ(std::tuple(m.hasEntityHeaders, m.hasGroups, m.leftLongest, m.rightLongest),
                  std::tuple(want.hasEntityHeaders, want.hasGroups, want.leftLongest, want.rightLongest))
            << c.before;
    }
}
