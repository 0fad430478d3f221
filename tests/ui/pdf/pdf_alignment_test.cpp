// The rendered comparison's geometry: scroll mapping through the anchors (also for changes whose pages
// cross), the page at a position, the viewport's clamping and zoom, the toolbar's texts, the page field,
// pair stepping with wrap-around, and the boxes, pairs and anchors taken from change blocks.
#include "ui/pdf/pdf_alignment.h"
#include "ui/pdf/pdf_toolbar.h"
#include "ui/pdf/pdf_viewport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace pelidorn;

namespace {

// Checks how two rendered documents of different lengths are kept aligned while scrolling, and the
// small calculations behind the page field, pair buttons and scroll thumb. The builders make
// change blocks by hand; aligning them yields boxes to highlight, page pairs to step through and
// scroll anchors, and the anchors then feed the position mapping. The viewport tests are separate
// and hold their own state: layout and viewport size come first, because clamping depends on both.
// Page indexes count from zero, while page numbers shown to the user count from one.
PdfTextFragment fragment(int page, double top, const QString &text = QStringLiteral("w")) {
    PdfTextFragment f;
    f.pageIndex = page;
    f.box = PdfRect{50, top, 150, top + 12};
    f.text = text;
    return f;
}

// Marks every fragment as changed, so each one should get a box; tests that need unchanged
// fragments overwrite the flags. The flag lists must be sized before the fragments are moved away,
// as a moved-from vector no longer has a dependable size.
PdfChangeBlock block(DiffStatus kind, std::vector<PdfTextFragment> left, std::vector<PdfTextFragment> right) {
    PdfChangeBlock b;
    b.kind = kind;
    b.leftChanged.assign(left.size(), true);
    b.rightChanged.assign(right.size(), true);
    b.leftFragments = std::move(left);
    b.rightFragments = std::move(right);
    return b;
}

// All pages are equally tall, so a page has the same top on both sides and a shift in the anchors
// can come only from the blocks a test adds.
PdfComparisonResult tenPages() {
    PdfComparisonResult r;
    r.leftPageCount = r.rightPageCount = 10;
    r.leftPageSizes.assign(10, {595, 842});
    r.rightPageSizes.assign(10, {595, 842});
    return r;
}

TEST(PdfScrollMapping, PiecewiseLinearBetweenAnchorsAndClampedOutside) {
    // The slope differs per segment: from the left, 50 is halfway to 100 and gives 150, while 150
    // gives 300 + 50 = 350. From the right, 150 goes back to 50, and 500 is clamped to the last
    // anchor's 200.
    const std::vector<PdfScrollAnchor> anchors{{0, 0}, {100, 300}, {200, 400}};
    const struct {
        bool fromLeft;
        double x, expected;
    } cases[] = {
        {true, -5, 0},    {true, 0, 0},     {true, 50, 150},  {true, 100, 300}, {true, 150, 350},
        {true, 200, 400}, {true, 999, 400}, {false, 150, 50}, {false, 350, 150}, {false, 500, 200},
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(mapScrollPosition(anchors, c.fromLeft, c.x), c.expected) << c.fromLeft << " " << c.x;
    EXPECT_DOUBLE_EQ(mapScrollPosition({{0, 0}}, true, 123), 123) << "one anchor leaves positions unchanged";
    EXPECT_DOUBLE_EQ(mapScrollPosition({{0, 0}, {100, 200}, {100, 260}, {300, 400}}, true, 100), 260)
        << "two anchors at one left position: the later segment decides";
}

TEST(PdfAlignment, BoxesPairsAndAnchorsFromBlocks) {
    PdfComparisonResult r = tenPages();
    PdfChangeBlock modified = block(DiffStatus::modified, {fragment(3, 100, "A"), fragment(3, 120, "B")},
                                    {fragment(5, 100, "A"), fragment(5, 120, "X")});
    modified.leftChanged = {false, true};
    modified.rightChanged = {false, true};
    r.blocks = {modified, block(DiffStatus::removed, {fragment(2, 300)}, {}),
                block(DiffStatus::added, {}, {fragment(7, 50)}),
                block(DiffStatus::modified, {fragment(3, 400)}, {fragment(5, 400)})};
    const PdfAlignment a = alignPdfResult(r);
    EXPECT_EQ(a.leftBoxes.value(3).size(), 2) << "only the fragments that differ, plus the second block's";
    // PdfRect holds edges while QRectF takes width and height, so 50 to 150 becomes 100 and 120 to
    // 132 becomes 12. "A" at 100 is unchanged and gets no box.
    EXPECT_EQ(a.leftBoxes.value(3).front(), QRectF(50, 120, 100, 12));
    EXPECT_EQ(a.leftBoxes.value(2).size(), 1);
    EXPECT_EQ(a.rightBoxes.value(7).size(), 1);
    // Pairs are ordered and free of duplicates: both blocks on pages 3 and 5 give one pair, and a
    // one-sided block pairs its page with the same index on the other side.
    EXPECT_EQ(a.pairs, (std::vector<PdfPagePair>{{2, 2}, {3, 5}, {7, 7}}));
    // There are 8 units above the first page and 8 after each page, so a page advances 842 + 8 =
    // 850 and the whole column is 8508 high.
    const double top3 = 8 + 3 * 850.0, top5 = 8 + 5 * 850.0, height = 8 + 10 * 850.0;
    // The one-sided pairs {2, 2} and {7, 7} add no anchor; only the modified blocks do, between
    // the fixed start and end.
    EXPECT_EQ(a.anchors, (std::vector<PdfScrollAnchor>{{0, 0}, {top3, top5}, {height, height}}));

    const PdfAlignment none = alignPdfResult(tenPages());
    EXPECT_TRUE(none.pairs.empty());
    EXPECT_TRUE(none.leftBoxes.isEmpty());
    // Without changes there is no end anchor either, and a single anchor makes the mapping return
    // positions unchanged.
    EXPECT_EQ(none.anchors, (std::vector<PdfScrollAnchor>{{0, 0}}));
}

TEST(PdfAlignment, CrossingChangesKeepTheAnchorsAscendingOnBothSides) {
    PdfComparisonResult r = tenPages();
    // Left page 1 pairs with right page 8, left page 6 with right page 2: the second would run backwards.
    r.blocks = {block(DiffStatus::modified, {fragment(1, 10)}, {fragment(8, 10)}),
                block(DiffStatus::modified, {fragment(6, 10)}, {fragment(2, 10)}),
                block(DiffStatus::modified, {fragment(9, 10)}, {fragment(9, 10)})};
    const PdfAlignment a = alignPdfResult(r);
    for (size_t i = 1; i < a.anchors.size(); ++i) {
        EXPECT_GE(a.anchors[i].left, a.anchors[i - 1].left);
        EXPECT_GE(a.anchors[i].right, a.anchors[i - 1].right);
    }
    // The mapping from the right side is then monotonic and inverts the mapping from the left.
    double last = -1;
    // The loop stops short of the column's height of 8508, because positions beyond it are clamped
    // and could not survive the round trip. The round trip also needs segments that are not flat,
    // or several positions would map to one.
    for (double y = 0; y <= 8500; y += 50) {
        const double mapped = mapScrollPosition(a.anchors, false, y);
        EXPECT_GE(mapped, last) << y;
        last = mapped;
        EXPECT_NEAR(mapScrollPosition(a.anchors, true, mapped), y, 1e-6) << y;
    }
}

TEST(PdfAlignment, ScrollAnchorsWithoutSizesUse850UnitsAPage) {
    PdfComparisonResult r;
    r.leftPageCount = 4;
    r.rightPageCount = 6;
    // Index 99 on a side of six pages becomes index 5, whose top is 8 + 5 * 850 = 4258; left index
    // 1 starts at 858.
    r.blocks = {block(DiffStatus::modified, {fragment(1, 10)}, {fragment(99, 10)})};
    const PdfAlignment a = alignPdfResult(r);
    // A page index beyond the side's pages lines up with its last page.
    EXPECT_EQ(a.anchors, (std::vector<PdfScrollAnchor>{{0, 0}, {858, 8 + 5 * 850.0}, {4 * 850.0 + 8, 6 * 850.0 + 8}}));
}

TEST(PdfPageNumbers, PageAtAPosition) {
    // The pages span 8 to 850, 858 to 1258 and 1266 to 2108. A position equal to a bottom edge
    // already belongs to the next page, so 850 gives page 2 and 1258 gives page 3.
    const PdfPageSizes sizes{{595, 842}, {595, 400}, {595, 842}};
    const struct {
        PdfPageSizes sizes;
        int count;
        double y;
        int expected;
    } cases[] = {
        {sizes, 3, 0, 1},
        {sizes, 3, 849, 1},          // below page 1's bottom edge (850) the page still counts
        {sizes, 3, 850, 2},          // the gap after a page counts to the next
        {sizes, 3, 8 + 850 + 400, 3}, // exactly on page 2's bottom edge
        {sizes, 3, 99999, 3},
        {{}, 5, 0, 1},
        {{}, 5, 1700, 3},
        {{}, 5, 1e9, 5},
        {{}, 5, -50, 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(pageNumberAt(c.sizes, c.count, c.y), c.expected) << c.y;
}

TEST(PdfViewport, ClampingCentresShortContentAndZoomKeepsTheFocalPoint) {
    PdfViewportController vp;
    // The arguments are the page tops, the width and the total height at zoom 1: 858 + 842 + 8 =
    // 1708.
    vp.setLayout({8, 858}, 595, 1708);
    vp.setViewportSize(1000, 500);
    const struct {
        double zoom;
        QPointF asked, expected;
    } cases[] = {
        {1.0, {0, 0}, {202.5, 0}},             // narrower than the viewport: centred horizontally
        {1.0, {0, -5000}, {202.5, 500 - 1708}}, // cannot scroll past the end
        {1.0, {0, 40}, {202.5, 0}},            // nor before the start
        {2.0, {-100, -100}, {-100, -100}},      // wider than the viewport: within [1000 - 1190, 0]
        {2.0, {-500, 0}, {1000 - 1190, 0}},
        {0.2, {0, -100}, {(1000 - 119) / 2.0, (500 - 341.6) / 2}}, // shorter too: centred vertically
    };
    // The zoom is set first because the offset is clamped against the zoomed size. Offsets are the
    // content's top left corner in the viewport, so scrolling down makes y negative; at zoom 2 the
    // content is 1190 wide and x may run from -190 to 0.
    for (const auto &c : cases) {
        vp.setZoom({0, 0}, c.zoom);
        vp.setOffset(c.asked);
        EXPECT_NEAR(vp.offset().x(), c.expected.x(), 1e-9) << c.zoom;
        EXPECT_NEAR(vp.offset().y(), c.expected.y(), 1e-9) << c.zoom;
    }
    vp.setZoom({0, 0}, 1.5);
    // At zoom 1.5 the content is 892.5 wide, so x is centred at 53.75 instead of -100. At 1.8 it
    // is 1071 wide and the focal point needs x = -35.5, which is within range, so clamping does
    // not disturb the comparison.
    vp.setOffset({-100, -600});
    const QPointF focal(500, 250);
    const QPointF before = vp.documentPointAt(focal);
    // The argument is the zoom to reach, not a factor on the current one; the point kept still is
    // the viewport's centre, here (500, 250).
    vp.zoomBy(1.5 * 1.2);
    EXPECT_NEAR(vp.documentPointAt(focal).x(), before.x(), 1e-9);
    EXPECT_NEAR(vp.documentPointAt(focal).y(), before.y(), 1e-9);
    EXPECT_FALSE(vp.fitMode());
    vp.zoomBy(100);
    EXPECT_EQ(vp.zoom(), PdfViewportController::kMaxZoom);
    vp.zoomBy(0.001);
    EXPECT_EQ(vp.zoom(), PdfViewportController::kMinZoom);
}

TEST(PdfViewport, FitModeFollowsTheFitZoomUntilAZoomAndScrollToPageShowsTheGap) {
    PdfViewportController vp;
    QSignalSpy changes(&vp, &PdfViewportController::changed);
    vp.setLayout({8, 858, 1708}, 595, 2558);
    vp.scrollToPage(1);
    EXPECT_EQ(changes.count(), 0) << "without a size nothing moves";
    vp.setViewportSize(595, 400);
    vp.setFitZoom(1.0);
    vp.scrollToPage(1);
    // Page index 1 starts at 858, and the scroll stops 8 earlier so that the gap above the page
    // stays visible.
    EXPECT_DOUBLE_EQ(vp.scrollPosition(), 850);
    vp.setFitZoom(0.5);
    EXPECT_DOUBLE_EQ(vp.zoom(), 0.5);
    vp.zoomBy(0.8);
    // The new fit zoom is remembered although it is not applied, which is why fitWidth() below
    // arrives at 0.7.
    vp.setFitZoom(0.7);
    EXPECT_DOUBLE_EQ(vp.zoom(), 0.8) << "a zoom turned fit mode off";
    vp.fitWidth();
    EXPECT_DOUBLE_EQ(vp.zoom(), 0.7);
    // Neither index exists in a layout of three pages; such calls must leave fit mode on.
    vp.scrollToPage(7);
    vp.scrollToPage(-1);
    EXPECT_TRUE(vp.fitMode());
}

TEST(PdfToolbarTexts, CounterAndPosition) {
    // The pair position is passed as a zero-based index and shown from one, so -1, no current
    // pair, reads as 0.
    EXPECT_EQ(pdfPageCounterText(12, 14), QStringLiteral("12p  \u2194  14p"));
    EXPECT_EQ(pdfPairPositionText(0, 3), QStringLiteral("1\u200A/\u200A3"));
    EXPECT_EQ(pdfPairPositionText(-1, 3), QStringLiteral("0\u200A/\u200A3"));
}

TEST(PdfPageField, EntriesOfADocumentOfFivePages) {
    const struct {
        const char *text;
        std::optional<int> expected;
    } cases[] = {{"3", 3}, {"  3 ", 3}, {"1", 1}, {"5", 5}, {"0", std::nullopt}, {"6", std::nullopt},
                 {"-2", std::nullopt}, {"two", std::nullopt}, {"", std::nullopt}, {"2.5", std::nullopt}};
    // Spaces around the number are accepted; anything that is not a whole number from 1 to the
    // page count gives no value, so the caller can tell it from a page.
    for (const auto &c : cases)
        EXPECT_EQ(parsePageField(QString::fromUtf8(c.text), 5), c.expected) << c.text;
}

TEST(PdfPairSteps, WrapAroundBothWays) {
    const struct {
        int current, count, next, previous;
    } cases[] = {{0, 3, 1, 2}, {2, 3, 0, 1}, {1, 3, 2, 0}, {0, 1, 0, 0}, {-1, 0, -1, -1}};
    // With one pair both steps return to it, and with no pairs the index stays at -1 rather than
    // becoming 0.
    for (const auto &c : cases) {
        EXPECT_EQ(nextPairIndex(c.current, c.count), c.next) << c.current << "/" << c.count;
        EXPECT_EQ(previousPairIndex(c.current, c.count), c.previous) << c.current << "/" << c.count;
    }
}

TEST(PdfScrollThumb, GeometryOnATrack) {
    EXPECT_FALSE(pdfScrollThumb(0, 1000, 500, 1, 20)) << "a track under 24 px has no thumb";
    EXPECT_FALSE(pdfScrollThumb(0, 0, 500, 1, 200)) << "no content, no thumb";
    // The result is the thumb's offset and length. Half the content is visible, so the length is
    // 100 of 200; the scroll is at its maximum of 500, so the offset is the remaining 100.
    const auto t = pdfScrollThumb(500, 1000, 500, 1, 200);
    ASSERT_TRUE(t);
    EXPECT_DOUBLE_EQ(t->second, 100);
    EXPECT_DOUBLE_EQ(t->first, 100);
    // The proportional length would be 10 / 1000 * 200 = 2, which is raised to 24. The position
    // 5000 is past the end, so the thumb stops at 200 - 24 = 176.
    const auto end = pdfScrollThumb(5000, 1000, 10, 1, 200);
    ASSERT_TRUE(end);
    EXPECT_DOUBLE_EQ(end->second, 24) << "the thumb keeps a usable size";
    EXPECT_DOUBLE_EQ(end->first, 176);
}

TEST(PdfGarbledNames, LastPartOfEitherSeparator) {
    PdfComparisonResult r;
    r.rightGarbled = true;
    // Backslashes count as separators on every platform, and only a side flagged as garbled is
    // named; with both flagged, the left name comes first on its own line.
    EXPECT_EQ(garbledFileNames(r, "C:\\docs\\a.pdf", "C:\\docs\\report.pdf"), QStringLiteral("report.pdf"));
    r.leftGarbled = true;
    EXPECT_EQ(garbledFileNames(r, "/x/a.pdf", "/y/report.pdf"), QStringLiteral("a.pdf\nreport.pdf"));
}

} // namespace
