// The PDF toolbar as a function of the view's values: what shows in each state, and the callbacks its
// controls make (the bar keeps no state of its own).
#include "ui/pdf/pdf_toolbar.h"
#include "ui/shell/controls/hover_controls.h"

#include <QLabel>

#include <gtest/gtest.h>

using namespace pelidorn;

namespace {

// Both tests drive the toolbar through setInputs() and then look at its child controls or at the
// callbacks they make. The first feeds a table of values into one bar. The second plays the part
// of the owning view: it stores the options a callback delivers in its inputs and hands them back,
// so that the chip's selected state can follow the click.
TEST(PdfToolbar, WhatShowsInEachState) {
    const struct {
        const char *name;
        int modified, pairs;
        PdfContentMode mode;
        bool badge, arrows, renderedTools;
    } cases[] = {
        {"no changes, rendered", 0, 0, PdfContentMode::rendered, false, false, true},
        {"changes, rendered", 2, 3, PdfContentMode::rendered, true, true, true},
        {"changes, text", 2, 3, PdfContentMode::text, true, true, false},
        {"no changes, text", 0, 0, PdfContentMode::text, false, false, false},
    };
    // One bar serves the rows in turn, so a control must also go away again: the badge shown in
    // the third row has to be gone in the fourth.
    PdfCompareToolbar bar;
    bar.resize(1200, 32);
    // isVisible() is false for the children of a window that is not shown, so without this the
    // expectations of true would fail.
    bar.show();
    for (const auto &c : cases) {
        PdfToolbarInputs in;
        in.leftPages = 12;
        in.rightPages = 14;
        in.modified = c.modified;
        in.pairCount = c.pairs;
        // With pairs the first one is current, index 0; without pairs there is no index to name,
        // hence -1.
        in.currentPair = c.pairs ? 0 : -1;
        in.contentMode = c.mode;
        bar.setInputs(in);
        EXPECT_EQ(bar.badge()->isVisible(), c.badge) << c.name;
        EXPECT_EQ(bar.nextButton()->isVisible(), c.arrows) << c.name;
        EXPECT_EQ(bar.previousButton()->isVisible(), c.arrows) << c.name;
        EXPECT_EQ(bar.position()->isVisible(), c.arrows) << c.name;
        EXPECT_EQ(bar.outlineToggle()->isVisible(), c.renderedTools) << c.name;
        EXPECT_EQ(bar.panToggle()->isVisible(), c.renderedTools) << c.name;
        EXPECT_EQ(bar.selectToggle()->isVisible(), c.renderedTools) << c.name;
        EXPECT_TRUE(bar.headersChip()->isVisible()) << c.name;
        EXPECT_TRUE(bar.textSegment()->isVisible() && bar.renderedSegment()->isVisible()) << c.name;
        EXPECT_EQ(bar.renderedSegment()->isSelected(), c.mode == PdfContentMode::rendered) << c.name;
        EXPECT_EQ(bar.counter()->text(), QStringLiteral("12p  \u2194  14p")) << c.name;
    }
}

TEST(PdfToolbar, ControlsHandEveryChangeBack) {
    PdfCompareToolbar bar;
    PdfToolbarInputs in;
    in.pairCount = 2;
    in.currentPair = 0;
    bar.setInputs(in);
    std::vector<PdfContentMode> modes;
    std::vector<PdfViewMode> viewModes;
    DiffOptions last;
    int options = 0, next = 0, previous = 0, outline = 0;
    bar.onContentModeChanged = [&](PdfContentMode m) { modes.push_back(m); };
    bar.onViewModeChanged = [&](PdfViewMode m) { viewModes.push_back(m); };
    bar.onOptionsChanged = [&](const DiffOptions &o) {
        last = o;
        ++options;
        // The inputs must carry the new value before the second click: the first click reports
        // true, and only a bar that was given true back can report false next.
        in.options = o; // the view hands the new options back
        bar.setInputs(in);
    };
    bar.onNext = [&] { ++next; };
    bar.onPrevious = [&] { ++previous; };
    bar.onToggleOutline = [&] { ++outline; };

    bar.renderedSegment()->click(); // already the mode shown: still reported
    bar.textSegment()->click();
    // Comparing whole lists checks the order and the count of the reports, not just the last one.
    EXPECT_EQ(modes, (std::vector<PdfContentMode>{PdfContentMode::rendered, PdfContentMode::text}));
    bar.selectToggle()->click();
    bar.panToggle()->click();
    EXPECT_EQ(viewModes, (std::vector<PdfViewMode>{PdfViewMode::select, PdfViewMode::pan}));
    bar.headersChip()->click();
    EXPECT_TRUE(last.ignoreHeadersFooters);
    EXPECT_TRUE(bar.headersChip()->isSelected());
    bar.headersChip()->click();
    EXPECT_EQ(options, 2);
    EXPECT_FALSE(last.ignoreHeadersFooters) << "two taps return the options to their first value";
    // Toggling the headers option must leave the other fields of the options as they came in.
    EXPECT_EQ(last.algorithm, DiffOptions{}.algorithm);
    bar.nextButton()->click();
    // Pair 0 is current, yet the step back is reported: the bar does not stop at the first pair
    // itself.
    bar.previousButton()->click();
    bar.outlineToggle()->click();
    EXPECT_EQ(next, 1);
    EXPECT_EQ(previous, 1);
    EXPECT_EQ(outline, 1);
}

} // namespace
