// The side-by-side view offscreen: counts, scrolling in step, search, copies, bookmarks and
// anchors by click, the moved-block connector, pixel probes of painted rows at three font sizes,
// and the minimap. Set PELIDORN_SCREENSHOT_DIR to also write the fixture screenshots.

#include "engine/line_diff.h"
#include "ui/shell/controls/app_fonts.h"
#include "ui/shell/controls/app_palette.h"
#include "ui/text/view/copy_lines.h"
#include "ui/shell/controls/motion.h"
#include "ui/text/view/text_diff_view.h"
#include "ui/text/view/view_parts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QPainter>
#include <QDir>
#include <QFile>
#include "l10n/app_localizations.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <QTextStream>

#include <functional>

using namespace pelidorn;

namespace {

// Each bookmark gets the text "line N" from its number and no third value. The line numbers need
// not exist in the rows under test.
std::shared_ptr<const QList<Bookmark>> bookmarkList(std::initializer_list<int> lines) {
    auto out = std::make_shared<QList<Bookmark>>();
    for (int l : lines)
        out->append(Bookmark{l, QStringLiteral("line %1").arg(l), std::nullopt});
    return out;
}

// An unreadable file gives an empty list instead of an error, so the caller has to assert that
// lines came back. A final newline makes split() return one empty last entry, which is dropped:
// "a\nb\n" gives a, b. Only one such entry goes, so real blank lines before it stay.
QStringList readFixture(const QString &name) {
    QFile f(QStringLiteral(PELIDORN_FIXTURES "/text_view/") + name);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// 3 modified, 1 removed, 1 added and 12 unchanged rows.
std::shared_ptr<const DiffRows> countsFixture() {
    auto rows = std::make_shared<DiffRows>();
    int l = 0, r = 0;
    auto same = [&](int n) {
        for (int i = 0; i < n; ++i) {
            // The text uses l + 1 because l is raised only in the append that follows, so the
            // number in the text equals the row's left line number on both sides.
            const QString t = QStringLiteral("same line %1 apple").arg(l + 1);
            rows->append(DiffLine::same(++l, ++r, t, t));
        }
    };
    same(2);
    rows->append(DiffLine::modified(++l, ++r, QStringLiteral("alpha beta gamma"), QStringLiteral("alpha BETA gamma")));
    rows->append(DiffLine::removed(++l, QStringLiteral("only on the left apple")));
    same(8);
    rows->append(DiffLine::modified(++l, ++r, QStringLiteral("one two"), QStringLiteral("one three")));
    rows->append(DiffLine::added(++r, QStringLiteral("only on the right")));
    rows->append(DiffLine::modified(++l, ++r, QStringLiteral("x = 1"), QStringLiteral("x = 2")));
    same(2);
    return rows;
}

// Holds a shown view, the inputs it was given and a record of each callback it fires. The
// callbacks only record: a copy or bookmark toggle is never applied to the rows, so row numbers
// stay valid through a whole test. They capture this, so the harness has to stay where it was
// built.
struct Harness {
    TextDiffView view;
    TextDiffViewInputs in;
    QList<std::pair<bool, QStringList>> written;
    QList<std::tuple<int, bool, QString>> toggled;
    QList<AnchorPair> added;
    QList<double> fontSizes;

    explicit Harness(std::shared_ptr<const DiffRows> rows, double fontSize = 13, QSize size = QSize(1000, 400)) {
        // Set before the inputs go in and the view is shown, because the tests read offsets and
        // pixels straight after an action and must not catch a movement half way.
        motion::setAnimationScale(0);
        in.changes = std::move(rows);
        in.leftPath = QStringLiteral("/tmp/left.txt");
        in.rightPath = QStringLiteral("/tmp/right.txt");
        in.fontSize = fontSize;
        in.showMinimap = true;
        in.onSideLinesChanged = [this](bool isLeft, const QStringList &lines) { written.append({isLeft, lines}); };
        in.onToggleBookmark = [this](int line, bool isLeft, const QString &text) { toggled.append({line, isLeft, text}); };
        in.onAddAnchor = [this](AnchorPair a) { added.append(a); };
        in.onFontSizeChange = [this](double s) { fontSizes.append(s); };
        view.setInputs(in);
        view.resize(size);
        view.show();
        QApplication::processEvents();
    }
    // Tests change `in` and then call this. The whole input set goes in again, not just the
    // changed field, and the event loop runs once so that layout and visibility are settled before
    // the next check.
    void set() {
        view.setInputs(in);
        QApplication::processEvents();
    }
    // Pending events run first, so the picture shows the state after the last action and not an
    // earlier layout.
    QImage grab(QWidget *w) {
        QApplication::processEvents();
        return w->grab().toImage();
    }
    // The y of change row `row` in the panes (top of the row).
    int rowTop(int row) const {
        // displayOfRow turns a change row into a display row, which differs once a fold is
        // collapsed, and tops gives that row's y in the whole content. The left offset is
        // subtracted for both panes and the gutter, so for the right pane the result holds only
        // while both sides are scrolled alike.
        const auto &d = *view.state().display;
        return int(d.tops[d.displayOfRow[row]]) - view.verticalOffset(true);
    }
};

// The condition is checked before the clock, so one that already holds returns at once. qWait()
// keeps the event loop running between checks, which lets queued results arrive; a plain sleep
// would block them. A timeout returns false, and the callers assert on it.
bool waitUntil(const std::function<bool()> &done, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QTest::qWait(10);
    }
    return true;
}

// Gives the opaque colour that results from painting `over` on `under`. The alpha of `under` is
// ignored, so it has to be opaque: white at 0.25 on black gives 0.25 in each channel. Layers are
// nested from the bottom up, such as a bar over a row tint over the background.
QColor blend(const QColor &over, const QColor &under) {
    const double a = over.alphaF();
    return QColor::fromRgbF(over.redF() * a + under.redF() * (1 - a), over.greenF() * a + under.greenF() * (1 - a),
                            over.blueF() * a + under.blueF() * (1 - a));
}

// Compares channel by channel and ignores alpha. The limit is inclusive: with the default 3, red
// 100 matches 103 but not 104. Probes on smoothed edges or near glyphs pass a wider tolerance.
bool near(const QColor &a, const QColor &b, int tol = 3) {
    return std::abs(a.red() - b.red()) <= tol && std::abs(a.green() - b.green()) <= tol &&
           std::abs(a.blue() - b.blue()) <= tol;
}

} // namespace

TEST(TextDiffView, HeaderCountsFoldToggleAndNavigation) {
    Harness h(countsFixture());
    ViewHeader *hd = h.view.header();
    // Only the modified rows count as changed here. The removed and the added row are in neither
    // of the first two numbers, which is why 3 + 12 falls two short of the total of 17.
    EXPECT_EQ(hd->changed()->text(), QStringLiteral("~3 changed"));
    EXPECT_EQ(hd->unchanged()->text(), QStringLiteral("12 unchanged"));
    EXPECT_EQ(hd->total()->text(), QStringLiteral("17 total"));
    EXPECT_FALSE(hd->moved()->isVisible());
    EXPECT_TRUE(hd->foldAllButton()->isVisible()); // 8 unchanged rows in a run
    EXPECT_TRUE(hd->nextButton()->isVisible());
    // Export and bookmarks are hidden because the harness sets neither an export callback nor
    // bookmarks; the last part of this test supplies both and expects the buttons.
    EXPECT_FALSE(hd->exportButton()->isVisible());
    EXPECT_FALSE(hd->bookmarksButton()->isVisible());
    EXPECT_EQ(hd->lockButton()->tooltipText(), QStringLiteral("Unlock synchronized scrolling"));

    // Fold all, then expand by a click on the fold row of the left pane.
    hd->foldAllButton()->setFocus();
    QTest::mouseClick(hd->foldAllButton(), Qt::LeftButton);
    EXPECT_TRUE(h.view.state().display->allFoldsCollapsed);
    // The run of 8 same rows keeps three rows at each end, so 2 rows are hidden and one fold row
    // takes their place: 17 - 2 + 1 = 16. Rows 0..6 come before the fold, which puts it at display
    // row 7.
    EXPECT_EQ(h.view.state().display->size(), 17 - 2 + 1);
    // Used directly as a y in the pane, without subtracting an offset, because nothing has been
    // scrolled yet.
    const int foldTop = int(h.view.state().display->tops[7]);
    ASSERT_TRUE(h.view.state().display->rows[7].isFold());
    QTest::mouseClick(h.view.pane(true), Qt::LeftButton, {}, QPoint(200, foldTop + 10));
    EXPECT_FALSE(h.view.state().display->allFoldsCollapsed);

    // Navigation wraps around the two change groups (rows 2..3 and 12..14).
    h.view.moveToNextChange();
    // currentChange is the index of a change group, not a row. The first step from no position
    // lands on group 0, one step back wraps to group 1, the last, and one step forward wraps to 0
    // again.
    EXPECT_EQ(h.view.state().currentChange, 0);
    h.view.moveToPreviousChange();
    EXPECT_EQ(h.view.state().currentChange, 1);
    h.view.moveToNextChange();
    EXPECT_EQ(h.view.state().currentChange, 0);

    // An empty list: zero counts, no moved count, no fold toggle, no navigation.
    h.in.changes = std::make_shared<const DiffRows>();
    h.in.onExport = [](const QString &) {};
    // These bookmarks stay although the list now has no rows: the button's number comes from the
    // bookmark list, not from the rows shown.
    h.in.leftBookmarks = bookmarkList({1, 2});
    h.set();
    EXPECT_EQ(hd->changed()->text(), QStringLiteral("~0 changed"));
    EXPECT_EQ(hd->total()->text(), QStringLiteral("0 total"));
    EXPECT_FALSE(hd->foldAllButton()->isVisible());
    EXPECT_FALSE(hd->nextButton()->isVisible());
    EXPECT_TRUE(hd->exportButton()->isVisible());
    EXPECT_TRUE(hd->bookmarksButton()->isVisible());
    // A screen reader hears what the shown number counts.
    EXPECT_EQ(hd->bookmarksButton()->accessibleName(), "Bookmarks");
    EXPECT_EQ(hd->bookmarksButton()->accessibleDescription(), "2");
}

TEST(TextDiffView, PanesAndGutterFollowTheScrollBarWhenLocked) {
    auto rows = std::make_shared<DiffRows>();
    // Every tenth row is modified. 300 rows are far taller than the 400 px view, so the scroll
    // values used below lie inside the bars' range.
    for (int i = 1; i <= 300; ++i)
        rows->append(i % 10 == 0 ? DiffLine::modified(i, i, QStringLiteral("a %1").arg(i), QStringLiteral("b %1").arg(i))
                                 : DiffLine::same(i, i, QStringLiteral("s %1").arg(i), QStringLiteral("s %1").arg(i)));
    Harness h(rows);
    QScrollBar *right = h.view.verticalBar(false);
    QScrollBar *left = h.view.verticalBar(true);
    // While the panes are locked only the right bar shows, and it moves both panes and the gutter.
    EXPECT_FALSE(left->isVisible());
    EXPECT_TRUE(right->isVisible());
    right->setValue(500);
    EXPECT_EQ(h.view.verticalOffset(true), 500);
    EXPECT_EQ(h.view.gutterOffset(), 500);

    h.view.toggleScrollLock();
    EXPECT_TRUE(left->isVisible());
    EXPECT_EQ(h.view.header()->lockButton()->tooltipText(), QStringLiteral("Lock synchronized scrolling"));
    right->setValue(900);
    EXPECT_EQ(h.view.verticalOffset(true), 500);
    // Once unlocked the gutter belongs to the left pane: moving the right pane to 900 leaves it at
    // 500, and moving the left pane to 100 takes it along.
    EXPECT_EQ(h.view.gutterOffset(), 500);
    left->setValue(100);
    EXPECT_EQ(h.view.verticalOffset(false), 900);
    EXPECT_EQ(h.view.gutterOffset(), 100);
    // Locking again does not realign; the next scroll does.
    h.view.toggleScrollLock();
    EXPECT_EQ(h.view.verticalOffset(false), 900);
    // A new value is needed here. A scroll bar reports no change when it is set to the value it
    // already has, so setting 100 again would not bring the right pane back in step.
    left->setValue(120);
    EXPECT_EQ(h.view.verticalOffset(false), 120);

    // The painted rows follow: the first visible row of the right pane is row offset / h.
    const int lh = h.view.lineHeight();
    // Rows have one common height and no fold is collapsed, so whole-number division gives the row
    // that covers the top pixel, even if it is partly scrolled away: with 18 px rows, 120 / 18 =
    // 6.
    EXPECT_EQ(h.view.pane(false)->displayAt(0), 120 / lh);
}

TEST(TextDiffView, WheelScrollsFontSizeAndSideways) {
    auto rows = std::make_shared<DiffRows>();
    // 300 characters are wider than a pane at this font size, so there is room to scroll sideways
    // as well as down.
    for (int i = 1; i <= 100; ++i)
        rows->append(DiffLine::same(i, i, QString(300, QChar('x')), QString(300, QChar('y'))));
    Harness h(rows, 20);
    // Ctrl with the wheel turned away from the user: larger text, no scrolling.
    h.view.handleWheel(true, QPoint(0, 120), QPoint(), true);
    EXPECT_EQ(h.fontSizes, (QList<double>{21}));
    EXPECT_EQ(h.view.verticalOffset(true), 0);
    h.view.handleWheel(true, QPoint(0, -120), QPoint(), true);
    // The view only asks for a new size and keeps the one it was given. The input is still 20, so
    // a notch back asks for 20 - 1 = 19 and not for 21 - 1.
    EXPECT_EQ(h.fontSizes.last(), 19);
    // A plain wheel towards the user scrolls down.
    h.view.handleWheel(false, QPoint(0, -120), QPoint(), false);
    EXPECT_GT(h.view.verticalOffset(false), 0);
    // A horizontal wheel moves only that pane sideways, never past 0.
    h.view.handleWheel(true, QPoint(-120, 0), QPoint(), false);
    EXPECT_GT(h.view.horizontalOffset(true), 0);
    EXPECT_EQ(h.view.horizontalOffset(false), 0);
    // Ten notches back after one notch forward, far more than needed, to show that the offset
    // stops at 0 instead of going negative.
    h.view.handleWheel(true, QPoint(1200, 0), QPoint(), false);
    EXPECT_EQ(h.view.horizontalOffset(true), 0);
}

TEST(TextDiffView, SearchCountsStepsAndNoResults) {
    Harness h(countsFixture());
    QTest::keyClick(&h.view, Qt::Key_F, Qt::ControlModifier);
    QApplication::processEvents();
    ASSERT_TRUE(h.view.state().searchVisible);
    PaneSearchBar *bar = h.view.searchBar(true);
    EXPECT_FALSE(bar->countLabel()->isVisible());
    // The query is in capitals and the rows hold "apple", so the hits below also prove that case
    // is ignored.
    bar->field()->setText(QStringLiteral("APPLE"));
    // 12 unchanged rows and the removed row hold "apple": 13 left hits.
    EXPECT_EQ(h.view.state().leftHits.size(), 13u);
    // The label counts from 1 while leftCurrentHit counts from 0, so hit 0 reads "1 of 13".
    EXPECT_EQ(bar->countLabel()->text(), QStringLiteral("1 of 13"));
    h.view.stepSearchHit(true, 1);
    h.view.stepSearchHit(true, 1);
    EXPECT_EQ(bar->countLabel()->text(), QStringLiteral("3 of 13"));
    h.view.stepSearchHit(true, -1);
    h.view.stepSearchHit(true, -1);
    h.view.stepSearchHit(true, -1);
    // The two steps forward ended at index 2. Three steps back go 1, 0 and then around to 12, the
    // last of 13; Return steps forward and wraps to 0.
    EXPECT_EQ(h.view.state().leftCurrentHit, 12);
    QTest::keyClick(bar->field(), Qt::Key_Return);
    EXPECT_EQ(h.view.state().leftCurrentHit, 0);

    PaneSearchBar *rbar = h.view.searchBar(false);
    rbar->field()->setText(QStringLiteral("nothing like it"));
    EXPECT_EQ(rbar->countLabel()->text(), QStringLiteral("No results"));
    EXPECT_FALSE(rbar->nextButton()->actionEnabled());
    // Escape in either field closes the search for both panes. It is pressed in the right bar
    // here, and the left hits and left text must be gone too.
    QTest::keyClick(rbar->field(), Qt::Key_Escape);
    EXPECT_FALSE(h.view.state().searchVisible);
    EXPECT_TRUE(h.view.state().leftHits.empty());
    EXPECT_TRUE(bar->field()->text().isEmpty());
}

TEST(TextDiffView, ClicksBookmarkSelectAndAnchor) {
    Harness h(countsFixture());
    QWidget *left = h.view.pane(true);
    QWidget *right = h.view.pane(false);
    const int y = h.rowTop(0) + 5;
    // Left of x 52: the line number toggles a bookmark.
    QTest::mouseClick(left, Qt::LeftButton, {}, QPoint(51, y));
    ASSERT_EQ(h.toggled.size(), 1);
    // The callback gets the line number in the file, counted from 1, with the side and the line's
    // text, not the row index.
    EXPECT_EQ(h.toggled[0], std::make_tuple(1, true, QStringLiteral("same line 1 apple")));
    // At x 52: selects the row for copying, a second click clears it.
    QTest::mouseClick(left, Qt::LeftButton, {}, QPoint(52, y));
    EXPECT_EQ(h.view.state().selectedRow, 0);
    QTest::mouseClick(left, Qt::LeftButton, {}, QPoint(52, y));
    EXPECT_FALSE(h.view.state().selectedRow);
    // Ctrl in the right pane without a pending anchor does nothing.
    QTest::mouseClick(right, Qt::LeftButton, Qt::ControlModifier, QPoint(200, h.rowTop(5) + 5));
    EXPECT_TRUE(h.added.isEmpty());
    // Ctrl-click left, then right, makes an anchor.
    QTest::mouseClick(left, Qt::LeftButton, Qt::ControlModifier, QPoint(200, h.rowTop(4) + 5));
    EXPECT_EQ(h.view.state().pendingAnchorLeftLine, 5); // row 4 holds left line 5
    QTest::mouseClick(right, Qt::LeftButton, Qt::ControlModifier, QPoint(200, h.rowTop(6) + 5));
    ASSERT_EQ(h.added.size(), 1);
    EXPECT_EQ(h.added[0], (AnchorPair{5, 6}));
    EXPECT_FALSE(h.view.state().pendingAnchorLeftLine);
    // A click on a placeholder clears the gutter selection.
    QTest::mouseClick(right, Qt::LeftButton, {}, QPoint(200, h.rowTop(1) + 5));
    EXPECT_EQ(h.view.state().selectedRow, 1);
    QTest::mouseClick(left, Qt::LeftButton, {}, QPoint(200, h.rowTop(13) + 5)); // row 13 is added: left placeholder
    EXPECT_FALSE(h.view.state().selectedRow);
}

TEST(TextDiffView, CopiesProduceTheNewLineLists) {
    Harness h(countsFixture());
    // A reference into the harness inputs. It stays good because this test never replaces
    // h.in.changes.
    const auto &rows = *h.in.changes;
    GutterView *g = h.view.gutter();
    // The first row of the block [2, 4): both block buttons; the right one copies to the right.
    const QRectF box(0, h.rowTop(2), g->width(), h.view.lineHeight());
    // itemsFor() gives the buttons of a row laid out in the given box. The box is the row's real
    // place in the gutter, so the centre of a returned button can be clicked directly.
    const GutterRowItems items = g->itemsFor(2, box);
    ASSERT_EQ(items.buttons.size(), 2u);
    QTest::mouseClick(g, Qt::LeftButton, {}, items.buttons[1].box.center().toPoint());
    ASSERT_EQ(h.written.size(), 1);
    // The flag names the side that is written, not the source: a copy to the right reports false.
    // The list is that side's complete new text, which is why the left-only line of row 3, inside
    // the same block, must now be in it.
    EXPECT_FALSE(h.written[0].first);
    EXPECT_EQ(h.written[0].second, blockCopyLines(true, rows, 2));
    EXPECT_TRUE(h.written[0].second.contains(QStringLiteral("only on the left apple")));

    // A line copy from the right, offered once the row is selected.
    QTest::mouseClick(h.view.pane(false), Qt::LeftButton, {}, QPoint(200, h.rowTop(14) + 5));
    const GutterRowItems lineItems = g->itemsFor(14, QRectF(0, h.rowTop(14), g->width(), h.view.lineHeight()));
    auto it = std::find_if(lineItems.buttons.begin(), lineItems.buttons.end(),
                           [](const auto &b) { return b.kind == GutterRowItems::Kind::lineCopy; });
    ASSERT_NE(it, lineItems.buttons.end());
    EXPECT_EQ(it->tooltip, QStringLiteral("Copy line ⬅"));
    QTest::mouseClick(g, Qt::LeftButton, {}, it->box.center().toPoint());
    ASSERT_EQ(h.written.size(), 2);
    EXPECT_TRUE(h.written[1].first);
    EXPECT_EQ(h.written[1].second, lineCopyLines(false, rows, 14));

    // A selection over rows 12..13 from the left, copied through the row menu.
    QTest::mouseClick(h.view.pane(true), Qt::LeftButton, {}, QPoint(80, h.rowTop(12) + 5));
    // The plain click sets the selection's anchor at row 12, and Shift moves only the caret, to
    // row 14. The expected list is built from the same two rows.
    QTest::mouseClick(h.view.pane(true), Qt::LeftButton, Qt::ShiftModifier, QPoint(90, h.rowTop(14) + 5));
    ASSERT_TRUE(h.view.state().selectionAnchorRow);
    EXPECT_EQ(h.view.state().caretRow, 14);
    const auto entries = h.view.rowMenuEntries(12, true);
    ASSERT_EQ(entries.size(), 5u); // block, divider, line, divider, selection
    EXPECT_EQ(entries[0].label, QStringLiteral("Copy left ➜ right"));
    EXPECT_EQ(entries[4].label, QStringLiteral("Copy selection left ➜ right"));
    // The entry's action is called directly, so the copy is tested without opening a menu.
    entries[4].action();
    ASSERT_EQ(h.written.size(), 3);
    EXPECT_EQ(h.written[2].second, selectionCopyLines(true, rows, 12, 14, std::nullopt));

    // A remote (not editable) right side: only the left block button, menus copy only leftwards.
    h.in.rightEditable = false;
    h.set();
    const GutterRowItems ro = g->itemsFor(2, box);
    ASSERT_EQ(ro.buttons.size(), 1u);
    EXPECT_EQ(ro.buttons[0].tooltip, QStringLiteral("Apply block ⬅"));
    // The side given is the source. From the left the target would be the right side, which can't
    // be edited, so nothing is offered; from the right the target is the left side, which still
    // can.
    EXPECT_TRUE(h.view.rowMenuEntries(2, true).empty());
    EXPECT_FALSE(h.view.rowMenuEntries(2, false).empty());

    // Without paths (clipboard, Word, Git, PDF text) no copy is offered, in the menu neither.
    h.in.rightEditable = true;
    h.in.leftPath.reset();
    h.in.rightPath.reset();
    h.set();
    EXPECT_TRUE(g->itemsFor(2, box).buttons.empty());
    EXPECT_TRUE(h.view.rowMenuEntries(2, true).empty());
}

TEST(TextDiffView, FailedCopyShowsNoticeAndClearsBusy) {
    Harness h(countsFixture());
    // The error is thrown from inside the copy callback. The view has to catch it, put its text
    // after "Copy failed: " in the signal, and drop its busy state on this path as well as on
    // success.
    h.in.onSideLinesChanged = [](bool, const QStringList &) { throw std::runtime_error("disk full"); };
    h.set();
    QString notice;
    QObject::connect(&h.view, &TextDiffView::copyFailed, [&](const QString &m) { notice = m; });
    h.view.copyLineToOtherSide(2, true);
    EXPECT_EQ(notice, QStringLiteral("Copy failed: disk full"));
    EXPECT_FALSE(h.view.state().busy);
}

TEST(TextDiffView, MovedBlockConnectorJoinsTheTwoHalves) {
    auto rows = std::make_shared<DiffRows>();
    // Builds one half of a move, with a line and text on just one side. The halves find each other
    // through the shared moveId, so both must carry the same one.
    auto movedRow = [](std::optional<int> l, std::optional<int> r, const char *t) {
        DiffLine d;
        d.leftLine = l;
        d.rightLine = r;
        if (l)
            d.leftText = QString::fromLatin1(t);
        if (r)
            d.rightText = QString::fromLatin1(t);
        d.status = DiffStatus::moved;
        d.moveId = 1;
        return d;
    };
    rows->append(movedRow(1, std::nullopt, "moved a"));
    rows->append(movedRow(2, std::nullopt, "moved b"));
    // Four same rows keep the halves apart: the left half is rows 0..1, the right half rows 6..7.
    // Their middles lie at h and 7h, so the curve crosses the centre at (h + 7h) / 2 = 4h.
    for (int i = 0; i < 4; ++i)
        rows->append(DiffLine::same(3 + i, 1 + i, QStringLiteral("s"), QStringLiteral("s")));
    rows->append(movedRow(std::nullopt, 5, "moved a"));
    rows->append(movedRow(std::nullopt, 6, "moved b"));
    Harness h(rows);
    const AppPalette &pal = appPaletteOf(&h.view);
    GutterView *g = h.view.gutter();
    // Taken before any hover, at the same x as the later probe, so it is the gutter without a
    // curve.
    const QColor bg = h.grab(g).pixelColor(30, h.rowTop(3) + 10);
    // Hover row 0: a curve from the left rows' mean (y = h) to the right rows' mean (y = 7h).
    QTest::mouseMove(g, QPoint(30, h.rowTop(0) + 5));
    EXPECT_EQ(h.view.state().hoveredGutterRow, 0);
    const QImage img = h.grab(g);
    const int lh = h.view.lineHeight();
    const QColor mid = img.pixelColor(30, 4 * lh); // the curve passes the middle at the mean
    EXPECT_FALSE(near(mid, bg, 6)) << mid.name().toStdString();
    // One pixel in from the left edge, at the height where the curve starts. The wide tolerance
    // allows for the smoothed edge of the line.
    EXPECT_TRUE(near(img.pixelColor(1, lh), blend(withOpacity(pal.movedStrong, 0.75), pal.surfaceSunken), 40));
    // No highlighted row: no connector.
    QTest::mouseMove(h.view.pane(true), QPoint(200, 5));
    QApplication::processEvents();
    g->update();
    const QImage plain = h.grab(g);
    EXPECT_NE(plain.pixelColor(30, 4 * lh), mid);
}

class PaintedRows : public ::testing::TestWithParam<double> {};

TEST_P(PaintedRows, TintsBarsNumbersMarkersCaretAndHits) {
    const double fs = GetParam();
    Harness h(countsFixture(), fs, QSize(1000, 700));
    const AppPalette &pal = appPaletteOf(&h.view);
    // Worked out from the font size alone, so the view's own row height is checked against it. The
    // x positions below, such as 52 and 66, are the same at each size; only the heights grow.
    const int lh = lineRowHeight(fs);
    EXPECT_EQ(h.view.lineHeight(), lh);
    QImage left = h.grab(h.view.pane(true));
    // Row 0 (same): no tint in the text area, number gutter in the sunken colour, no bar.
    const int y0 = h.rowTop(0) + lh / 2;
    // The first two pixels are kept for the change bar and show the row's background when there is
    // none; the sunken gutter colour begins at x 2.
    EXPECT_TRUE(near(left.pixelColor(1, y0), pal.background));
    EXPECT_TRUE(near(left.pixelColor(3, h.rowTop(0) + 1), pal.surfaceSunken));
    // Row 2 (modified): tint, 2 px bar at 60 %, "~" marker in the marker column.
    const int y2 = h.rowTop(2);
    // Three layers: the bar at 60 % over the row tint over the background. The bar lies on the
    // tint, not on the sunken gutter colour.
    EXPECT_TRUE(near(left.pixelColor(0, y2 + 1), blend(withOpacity(pal.modifiedStrong, 0.6), blend(pal.modifiedBackground, pal.background))));
    EXPECT_TRUE(near(left.pixelColor(1, y2 + 1), left.pixelColor(0, y2 + 1)));
    EXPECT_TRUE(near(left.pixelColor(2, y2 + 1), pal.surfaceSunken));
    EXPECT_TRUE(near(left.pixelColor(left.width() - 20, y2 + 1), blend(pal.modifiedBackground, pal.background)));
    // Counts the pixels that differ from the base by more than 24 in some channel, enough to skip
    // slight shading but not glyphs. right() and bottom() of a QRect are its last pixels, so the
    // inclusive loops cover exactly its size: x 53 with width 12 is 53..64.
    auto inkIn = [&](const QImage &img, QRect r, const QColor &base) {
        int ink = 0;
        for (int x = r.left(); x <= r.right(); ++x)
            for (int y = r.top(); y <= r.bottom(); ++y)
                if (!near(img.pixelColor(x, y), base, 24))
                    ++ink;
        return ink;
    };
    const QColor rowBase = blend(pal.modifiedBackground, pal.background);
    EXPECT_GT(inkIn(left, QRect(53, y2 + 1, 12, lh - 2), rowBase), 0);   // marker
    EXPECT_GT(inkIn(left, QRect(20, y2 + 1, 26, lh - 2), pal.surfaceSunken), 0); // number "3"
    EXPECT_EQ(inkIn(left, QRect(46, y2 + 1, 6, lh - 2), pal.surfaceSunken), 0);  // 6 px free before the marker
    // Row 13 is a placeholder on the left: sunken colour across, no number, no marker.
    const int y13 = h.rowTop(13);
    EXPECT_EQ(inkIn(left, QRect(0, y13 + 1, 300, lh - 2), pal.surfaceSunken), 0);

    // Caret on row 0 at column 0: a cyan bar at the text origin.
    QTest::mouseClick(h.view.pane(true), Qt::LeftButton, {}, QPoint(60, h.rowTop(0) + 3));
    EXPECT_EQ(h.view.state().caretRow, 0);
    EXPECT_EQ(h.view.state().caretColumn, 0);
    left = h.grab(h.view.pane(true));
    EXPECT_TRUE(near(left.pixelColor(66, h.rowTop(0) + lh / 2), QColor(0x22, 0xD3, 0xEE), 40));

    // Search hits: the current hit at 80 %, others at 35 %, on the hit's columns.
    h.view.openSearch();
    h.view.searchBar(true)->field()->setText(QStringLiteral("same"));
    QApplication::processEvents();
    // Finding a hit may scroll the pane. Back at the top, rows 0 and 1 are both in view: the first
    // holds the current hit, the second an ordinary one.
    h.view.verticalBar(true)->setValue(0);
    left = h.grab(h.view.pane(true));
    const double cw = QFontMetricsF(DiffLineRenderer::lineFont(fs)).horizontalAdvance(QLatin1Char('M'));
    // "same" fills columns 0..3, so 1.5 character widths past the text start is well inside the
    // hit. Two pixels below the row's top is a height where these low letters leave the hit colour
    // bare.
    const QColor current = left.pixelColor(int(66 + 1.5 * cw), h.rowTop(0) + 2);
    const QColor other = left.pixelColor(int(66 + 1.5 * cw), h.rowTop(1) + 2);
    EXPECT_TRUE(near(current, blend(withOpacity(QColor(0xF5, 0x9E, 0x0B), 0.8), pal.background), 30))
        << current.name().toStdString();
    EXPECT_TRUE(near(other, blend(withOpacity(QColor(0xF5, 0x9E, 0x0B), 0.35), pal.background), 30))
        << other.name().toStdString();
}

INSTANTIATE_TEST_SUITE_P(FontSizes, PaintedRows, ::testing::Values(9.0, 13.0, 20.0));

TEST(TextDiffView, BookmarkDotGroupBarAndWordDiff) {
    auto rows = std::make_shared<DiffRows>();
    DiffLine m = DiffLine::modified(1, 1, QStringLiteral("keep CHANGED keep"), QStringLiteral("keep other keep"));
    // A negative group id must still give a colour: -1 is expected to use the same one as
    // groupColour(3). Changing how ids map to colours has to keep negative ids working.
    m.groupId = -1;
    m.isGroupStart = true;
    rows->append(m);
    Harness h(rows);
    h.in.leftBookmarks = bookmarkList({1});
    h.set();
    const AppPalette &pal = appPaletteOf(&h.view);
    const int lh = h.view.lineHeight();
    const QImage img = h.grab(h.view.pane(true));
    EXPECT_TRUE(near(img.pixelColor(8, lh / 2), accentColor(), 30)); // bookmark dot
    EXPECT_TRUE(near(img.pixelColor(3, lh - 2), blend(withOpacity(groupColour(3), 0.55), pal.surfaceSunken), 4));
    // The changed word has the modified colour at 30 % behind it; the kept word has none.
    const double cw = QFontMetricsF(DiffLineRenderer::lineFont(13)).horizontalAdvance(QLatin1Char('M'));
    const QColor tint = blend(pal.modifiedBackground, pal.background);
    // The text box is centred in the row, so half the spare height lies above it: a 20 px row with
    // 15 px text gives (20 - 15) / 2 = 2.
    const int textTop = (lh - int(QFontMetricsF(DiffLineRenderer::lineFont(13)).height())) / 2;
    EXPECT_TRUE(near(img.pixelColor(66 + 1, textTop + 1), tint, 6));
    // "keep " takes columns 0..4, so column 5.5 is half way through the first letter of the
    // changed word. Column 0 in the line before belongs to a kept word and shows the plain row
    // tint.
    EXPECT_TRUE(near(img.pixelColor(int(66 + 5.5 * cw), textTop + 1), blend(withOpacity(pal.modifiedStrong, 0.3), tint), 6));
}

TEST(TextDiffView, MinimapBoxAndJumps) {
    auto rows = std::make_shared<DiffRows>();
    for (int i = 1; i <= 2000; ++i)
        rows->append(DiffLine::same(i, i, QStringLiteral("line %1").arg(i), QStringLiteral("line %1").arg(i)));
    Harness h(rows);
    MinimapStrip *mini = h.view.minimap(false);
    // The picture is drawn later, not during show(), so the test waits until there is one and no
    // further drawing is pending.
    ASSERT_TRUE(waitUntil([&] { return !mini->image().isNull() && !mini->renderPending(); }));
    EXPECT_EQ(mini->image().width(), 64);
    EXPECT_EQ(mini->image().height(), mini->height());
    // The box at the top, in the accent colour.
    QImage img = h.grab(mini);
    // The colour under the box frame can't be read where the frame covers it, so a pixel elsewhere
    // in the picture takes its place. The wide tolerance makes up for the difference.
    EXPECT_TRUE(near(img.pixelColor(0, 0), blend(withOpacity(accentColor(), 0.8), img.pixelColor(30, 60)), 60));
    // A press at the bottom edge scrolls to the end; at the top to 0.
    QTest::mouseClick(mini, Qt::LeftButton, {}, QPoint(30, mini->height() - 1));
    EXPECT_EQ(h.view.verticalOffset(false), h.view.verticalBar(false)->maximum());
    EXPECT_EQ(h.view.verticalOffset(true), h.view.verticalBar(false)->maximum()); // locked
    QTest::mouseClick(mini, Qt::LeftButton, {}, QPoint(30, 0));
    EXPECT_EQ(h.view.verticalOffset(false), 0);
    // A bookmark redraws the picture with the accent mark at the right edge.
    const QImage before = mini->image();
    h.in.rightBookmarks = bookmarkList({1000});
    h.set();
    // The old picture stays in place until the new one is ready, so a test for null would pass too
    // early. `before` keeps the old cache key, and a different key proves that the picture was
    // replaced.
    ASSERT_TRUE(waitUntil([&] { return mini->image().cacheKey() != before.cacheKey() && !mini->renderPending(); }));
    const int y = int(999.0 / 2000 * mini->height());
    bool mark = false;
    for (int dy = -1; dy <= 1; ++dy)
        mark = mark || near(mini->image().pixelColor(62, y + dy), accentColor(), 60);
    EXPECT_TRUE(mark);
}

TEST(TextDiffView, HugeSingleLineShapesOnlyTheVisibleSlice) {
    auto rows = std::make_shared<DiffRows>();
    QString big;
    big.reserve(10 * 1024 * 1024);
    // Each piece has 24 characters, so the loop stops after 436,907 of them at 10,485,768, the
    // first length that reaches 10 * 1024 * 1024. All are plain ASCII, so one character is one
    // column.
    while (big.size() < 10 * 1024 * 1024)
        big += QStringLiteral("{\"k\":\"value\",\"n\":12345},");
    rows->append(DiffLine::same(1, 1, big, big));
    Harness h(rows);
    h.view.setHorizontalOffset(true, 5'000'000);
    // The view may limit the offset that was asked for, so the sums below use the offset it
    // reports and not 5,000,000.
    ASSERT_GT(h.view.horizontalOffset(true), 0);
    DiffLineRenderer &r = h.view.renderer(true);
    const DiffLineInputs in = h.view.lineInputsFor(0, true);
    const AppPalette &pal = appPaletteOf(&h.view);
    const int col = r.columnAtX(200, h.view.pane(true)->width(), in, pal, {h.view.state().layoutGeneration, 0, true});
    const double cw = QFontMetricsF(DiffLineRenderer::lineFont(13)).horizontalAdvance(QLatin1Char('M'));
    // The text starts at x 66, so the pointer is 200 - 66 + offset pixels into the line. With 8 px
    // characters and an offset of 5,000,000 that is 5,000,134 / 8, about column 625,017. Two
    // columns either way are allowed.
    EXPECT_NEAR(col, (200 - 66 + h.view.horizontalOffset(true)) / cw, 2);
    // The caret x of that column lands back under the pointer.
    EXPECT_NEAR(r.xOfColumn(col, h.view.pane(true)->width(), in, pal, {h.view.state().layoutGeneration, 0, true}), 200, cw);
    // The pane paints text there.
    const QImage img = h.grab(h.view.pane(true));
    int ink = 0;
    // Samples one pixel line through the middle of the row, right of the text start. An empty
    // stretch there would mean that the text is missing at this far offset.
    for (int x = 70; x < 400; ++x)
        if (!near(img.pixelColor(x, h.view.lineHeight() / 2), pal.background, 30))
            ++ink;
    EXPECT_GT(ink, 20);
}

TEST(TextDiffView, FixtureScreenshotsInBothThemes) {
    const QStringList left = readFixture(QStringLiteral("left.txt"));
    const QStringList right = readFixture(QStringLiteral("right.txt"));
    // A missing fixture reads as an empty list, so this stops the test before the diff runs on
    // nothing.
    ASSERT_FALSE(left.isEmpty());
    auto rows = std::make_shared<const DiffRows>(computeLineDiff(left, right));
    bool hasMove = false, hasModified = false;
    for (const DiffLine &r : *rows) {
        hasMove = hasMove || r.status == DiffStatus::moved;
        hasModified = hasModified || r.status == DiffStatus::modified;
    }
    // The fixture pair has to contain a move, because the connector is hovered further down, and a
    // modified row.
    EXPECT_TRUE(hasMove);
    EXPECT_TRUE(hasModified);
    for (bool dark : {true, false}) {
        Harness h(rows, 13, QSize(1200, 900));
        h.view.setPalette(toolkitPaletteOf(dark ? AppPalette::dark() : AppPalette::light()));
        h.in.onExport = [](const QString &) {};
        h.in.leftBookmarks = bookmarkList({2});
        h.set();
        // Compares addresses, not colours: the view must resolve its toolkit palette to the very
        // theme object that was asked for.
        EXPECT_EQ(&appPaletteOf(&h.view), dark ? &AppPalette::dark() : &AppPalette::light());
        ASSERT_FALSE(h.view.state().model.foldRegions.empty());
        h.view.openSearch();
        h.view.searchBar(true)->field()->setText(QStringLiteral("config"));
        QApplication::processEvents();
        // Folding changes where later rows are drawn, so it is done before rowTop() is used for
        // the hover. The assertion above makes sure that fold 0 exists.
        h.view.collapseFold(0);
        // Hover a moved row in the gutter for the connector.
        int movedRow = -1;
        for (int i = 0; i < int(rows->size()); ++i)
            if ((*rows)[i].status == DiffStatus::moved && (*rows)[i].leftText) {
                movedRow = i;
                break;
            }
        ASSERT_GE(movedRow, 0);
        h.view.verticalBar(true)->setValue(0);
        // A synthetic move: the offscreen cursor may already stand there from the other theme.
        QMouseEvent move(QEvent::MouseMove, QPointF(30, h.rowTop(movedRow) + 4), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        // Delivered straight to the gutter, so the hover does not depend on where the cursor
        // really is.
        QApplication::sendEvent(h.view.gutter(), &move);
        EXPECT_EQ(h.view.state().hoveredGutterRow, movedRow);
        ASSERT_TRUE(waitUntil([&] { return !h.view.minimap(true)->image().isNull() && !h.view.minimap(true)->renderPending(); }));
        const QImage shot = h.grab(&h.view);
        // A grab is measured in device pixels, so the expected size is scaled by the picture's own
        // ratio.
        EXPECT_EQ(shot.size(), QSize(1200, 900) * shot.devicePixelRatio());
        const QByteArray dir = qgetenv("PELIDORN_SCREENSHOT_DIR");
        if (!dir.isEmpty())
            shot.save(QDir(QString::fromLocal8Bit(dir)).filePath(dark ? QStringLiteral("text_view_dark.png")
                                                                      : QStringLiteral("text_view_light.png")));
    }
}

TEST(TextDiffView, ExportChoiceAndRowErrorStrip) {
    Harness h(countsFixture());
    QString exported;
    h.in.onExport = [&](const QString &f) { exported = f; };
    h.set();
    QStringList titles;
    // The hook stands in for the user's choice in the export dialog and returns the format at
    // once. It is shared beyond this test and refers to the local `titles`, so it is cleared right
    // after the click.
    exportChoiceHook() = [&](QDialog *d) -> std::optional<QString> {
        titles << d->windowTitle();
        return QStringLiteral("html");
    };
    QTest::mouseClick(h.view.header()->exportButton(), Qt::LeftButton);
    exportChoiceHook() = nullptr;
    EXPECT_EQ(exported, QStringLiteral("html"));
    // One title in the list also shows that the dialog was asked for exactly once.
    EXPECT_EQ(titles, (QStringList{"Export…"}));

    const AppPalette &pal = appPaletteOf(&h.view);
    QImage img(300, 27, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::black);
    QPainter p(&img);
    paintRowErrorStrip(p, QRectF(0, 0, 300, 20), QStringLiteral("bad row"), pal);
    // The painter has to be finished before the picture's pixels are read.
    p.end();
    EXPECT_TRUE(near(img.pixelColor(2, 2), blend(pal.removedBackground, Qt::black), 3));
    // The strip is painted 20 px high in a picture of 27, so y 24 lies below it and must still be
    // black.
    EXPECT_EQ(img.pixelColor(2, 24), QColor(Qt::black)); // 20 px high whatever the row height
}

TEST(TextDiffView, AFontSizeChangeKeepsTheTopLine) {
    auto rows = std::make_shared<DiffRows>();
    for (int i = 1; i <= 3000; ++i)
        rows->append(DiffLine::same(i, i, QStringLiteral("line %1").arg(i), QStringLiteral("line %1").arg(i)));
    Harness h(rows, 13);
    // The test compares rows, not pixels: the pixel offset has to change with the row height for
    // the same line to stay on top.
    auto topLine = [&] {
        const auto &d = *h.view.state().display;
        return d.displayAt(h.view.verticalOffset(true));
    };
    // 300 notches in one call. The start has to be deep in the list, because an offset kept in
    // pixels would be off by many rows there but hardly at all near the top.
    h.view.handleWheel(false, QPoint(0, -120 * 300), QPoint(), false);
    const int before = topLine();
    ASSERT_GT(before, 500);
    // The sizes are applied one after another to the same view, so a small error in each change
    // would add up.
    for (const double size : {16.0, 9.0, 24.0}) {
        h.in.fontSize = size;
        h.set();
        EXPECT_EQ(topLine(), before) << size;
    }
}

TEST(TextDiffView, SixDigitLineNumbersFitTheNumberGutterAtEverySize) {
    for (const double size : {13.0, 16.0, 20.0, 24.0}) {
        SCOPED_TRACE(size);
        auto rows = std::make_shared<DiffRows>();
        rows->append(DiffLine::same(171169, 148845, QStringLiteral("text"), QStringLiteral("text")));
        // One digit more than in the first row, so both lengths have to fit in the same gutter
        // width.
        rows->append(DiffLine::same(1171169, 1148845, QStringLiteral("text"), QStringLiteral("text")));
        Harness h(rows, size);
        const AppPalette &pal = appPaletteOf(&h.view);
        const QImage img = h.grab(h.view.pane(true));
        for (int row = 0; row < 2; ++row) {
            // The number's ink lies inside the gutter, right of the change bar and the group stripe.
            int left = -1, right = -1;
            for (int y = h.rowTop(row); y < h.rowTop(row) + h.view.lineHeight(); ++y)
                for (int x = 0; x < 52; ++x)
                    if (near(img.pixelColor(x, y), pal.lineNumberText, 60) &&
                        !near(img.pixelColor(x, y), pal.surfaceSunken, 8)) {
                        left = left < 0 ? x : std::min(left, x);
                        right = std::max(right, x);
                    }
            // Without any ink both values stay -1, and the limit on the right would then pass for
            // a number that was never painted.
            ASSERT_GE(left, 0) << "row " << row;
            EXPECT_GE(left, 4) << "row " << row;
            EXPECT_LE(right, 47) << "row " << row;
        }
    }
}

TEST(TextDiffView, TheLockColumnStaysOverTheGutterWhateverTheStatisticsNeed) {
    struct Case {
        const char *locale;
        int width;
    };
    for (const Case &c : {Case{"en", 820}, Case{"de", 1200}, Case{"de", 820}, Case{"ja", 820}, Case{"en", 1600}}) {
        SCOPED_TRACE(std::string(c.locale) + " " + std::to_string(c.width));
        // Set before the harness is built, so the header's texts and widths are made in this
        // language from the start.
        setAppLocale(QLatin1String(c.locale));
        Harness h(countsFixture(), 13, QSize(c.width, 400));
        ViewHeader *header = h.view.header();
        header->refresh();
        QApplication::processEvents();
        QWidget *lock = header->lockButton();
        QWidget *gutter = h.view.gutter();
        // Both centres are mapped into the view, since the header and the gutter each have their
        // own coordinates. One pixel is allowed because halving an odd width rounds down.
        const int lockCentre = lock->mapTo(&h.view, QPoint(lock->width() / 2, 0)).x();
        const int gutterCentre = gutter->mapTo(&h.view, QPoint(gutter->width() / 2, 0)).x();
        EXPECT_NEAR(lockCentre, gutterCentre, 1);
        // Every shown statistic lies right of the lock column and inside the header, none on another.
        QList<QRect> shown;
        for (QWidget *w : {static_cast<QWidget *>(header->changed()), static_cast<QWidget *>(header->unchanged()),
                           static_cast<QWidget *>(header->total()), static_cast<QWidget *>(header->previousButton()),
                           static_cast<QWidget *>(header->nextButton())})
            if (w->isVisible()) {
                const QRect r(w->mapTo(header, QPoint(0, 0)), w->size());
                EXPECT_GE(r.left(), lock->mapTo(header, QPoint(lock->width(), 0)).x());
                EXPECT_LE(r.right(), header->width());
                // Each rectangle is compared with those already accepted, so every pair is checked
                // once.
                for (const QRect &other : shown)
                    EXPECT_FALSE(r.intersects(other));
                shown << r;
            }
        EXPECT_TRUE(header->changed()->isVisible());
        EXPECT_TRUE(header->nextButton()->isVisible());
        if (c.width >= 1600)
            EXPECT_TRUE(header->total()->isVisible());
    }
    // The locale outlives this test, and other tests compare English texts. The checks above are
    // all of the kind that continue after a failure, so this line is still reached when one fails.
    setAppLocale(QStringLiteral("en"));
}
