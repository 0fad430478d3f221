// The rendered mode offscreen on a 40-page pair reportlab made: pages rendered only near the viewport and
// kept in a bounded cache, highlight boxes painted, synchronised scrolling, wheel zoom and pan, the page
// field, F7 with wrap-around, text selection and Ctrl+C, the outline panel, the fallback to text mode when
// a document cannot be drawn, and the garbled-text warning.
#include "app/app_controller.h"
#include "app/settings_store.h"
#include "tests/ui/pdf/pdf_test_documents.h"
#include "ui/pdf/pdf_comparison_page.h"
#include "ui/pdf/pdf_comparison_view.h"
#include "ui/pdf/pdf_outline_panel.h"
#include "ui/pdf/pdf_page_view.h"
#include "ui/pdf/pdf_viewport.h"
#include "ui/shell/controls/app_palette.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace pelidorn;

namespace {

// Runs the rendered view on a shown page: one 40-page pair is generated for the whole suite, and
// for each test SetUp opens it, waits for the comparison and then for the first picture on both
// sides. Tests drive the view through its viewport controllers, page views and key or mouse
// events, and read scroll positions, pixels and focus back. Positions come in two spaces, unzoomed
// column units and widget pixels; columnRect() and screenOf() lead from a fragment to pixels. The
// tests at the end need no fixture and build a panel or view from hand-made data.
struct RenderedFixture : ::testing::Test {
    static inline QTemporaryDir *dir = nullptr;
    SettingsStore *store = nullptr;
    std::unique_ptr<AppController> controller;
    std::unique_ptr<PdfComparisonPage> page;
    PdfComparisonView *view = nullptr;

    static void SetUpTestSuite() {
        dir = new QTemporaryDir;
        const QString error = pelidorn::testing::makeTextVersions(dir->path(), 40);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    }
    static void TearDownTestSuite() { delete dir; }

    void SetUp() override {
        // The path is the same for each test of the suite, as the directory is shared: a setting
        // written by one test may be there for the next.
        store = new SettingsStore(dir->filePath("settings.ini"));
        controller = std::make_unique<AppController>(*store, AppStart{});
        controller->loadAppController();
        controller->openComparison(dir->filePath("old.pdf"), dir->filePath("new.pdf"));
        TextPageEnvironment env;
        env.controller = controller.get();
        page = std::make_unique<PdfComparisonPage>(env, *controller->activeTab());
        page->resize(1200, 900);
        page->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page->isLoading(); }, 60000));
        view = page->view();
        ASSERT_TRUE(view);
        // The comparison can end before the pictures are there, so this second wait is what lets
        // tests grab pixels or rely on page 0 right away.
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->pageView(true)->isRendered(0) && view->pageView(false)->isRendered(0); }, 60000));
    }
    // The page goes first, as its environment was given a plain pointer to the controller. The
    // pool is then drained with no page left to answer, and the store is deleted after the
    // controller built on it.
    void TearDown() override {
        page.reset();
        QThreadPool::globalInstance()->waitForDone();
        controller.reset();
        delete store;
    }
    // The screen point of a column point on one side.
    QPoint screenOf(bool left, QPointF column) const {
        const PdfViewportController *vp = view->viewport(left);
        // The offset is in pixels, the column point in unzoomed units: with offset (10, -100) and
        // zoom 1.5, (20, 200) lands on (10 + 30, -100 + 300) = (40, 200).
        return (vp->offset() + column * vp->zoom()).toPoint();
    }
    // The column rectangle of a fragment of page `page`.
    QRectF columnRect(bool left, const PdfTextFragment &f) const {
        const PdfViewportController *vp = view->viewport(left);
        // Pages are centred in the column, so a page narrower than the content is moved right by
        // half the difference: content 600 and page 500 give 50. The page's top is then added to
        // y, since fragment boxes are measured from their own page.
        const double g = (vp->contentWidth() - pdfPageSize(left ? view->result()->leftPageSizes : view->result()->rightPageSizes, f.pageIndex).first) / 2;
        return QRectF(QPointF(f.box.x0, f.box.y0), QPointF(f.box.x1, f.box.y1)).translated(g, vp->pageTops()[size_t(f.pageIndex)]);
    }
};

TEST_F(RenderedFixture, OnlyPagesNearTheViewportRenderAndTheCacheStaysBounded) {
    PdfPageView *left = view->pageView(true);
    PdfViewportController *vp = view->viewport(true);
    EXPECT_EQ(left->pageCount(), 40);
    // Nothing has scrolled yet, so the only pages asked for are those near the top; isInWork()
    // also catches a page whose rendering has started without a picture so far.
    for (int p = 6; p < 40; ++p)
        EXPECT_FALSE(left->isRendered(p) || left->isInWork(p)) << "page " << p << " is far below the viewport";

    // A jump to page 30 skips everything in between.
    vp->scrollToPage(30);
    ASSERT_TRUE(QTest::qWaitFor([&] { return left->isRendered(30); }, 60000));
    // Pages 0 to 7 may be left from the start and 27 upwards count as the surroundings of 30, so
    // only the stretch between is checked.
    for (int p = 8; p < 27; ++p)
        EXPECT_FALSE(left->isRendered(p) || left->isInWork(p)) << "page " << p << " was skipped over";

    // Scrolling through every page keeps no more pictures than the cache holds (plus those on screen).
    left->setCacheLimit(4);
    for (int p = 0; p < 40; p += 3) {
        vp->scrollToPage(p);
        ASSERT_TRUE(QTest::qWaitFor([&] { return left->isRendered(p); }, 60000)) << p;
        // The pages the view wants now are allowed on top of the limit: if it wants 3, up to 4 + 3
        // = 7 pictures may be held.
        EXPECT_LE(left->cachedPageCount(), 4 + int(left->pagesToRender().size())) << p;
    }
    EXPECT_FALSE(left->isRendered(0)) << "the first page left the cache long ago";
    vp->scrollToPage(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return left->isRendered(0); }, 60000)) << "an evicted page renders again";
}

TEST_F(RenderedFixture, HighlightBoxesArePaintedOnTheChangedTextOnly) {
    const PdfChangeBlock &modified = view->result()->blocks.front();
    ASSERT_EQ(modified.kind, DiffStatus::modified);
    PdfPageView *right = view->pageView(false);
    const QImage shot = right->grab().toImage();
    // Just left of the changed line's box (inside the 2-unit margin of the highlight) and of an unchanged one.
    auto probeLeftOf = [&](const PdfTextFragment &f) {
        const QRectF r = columnRect(false, f);
        // One unit left of the text hits the highlight's margin but no letter, so the colour tells
        // only whether there is a box. Widget coordinates serve as image pixels here, which holds
        // at a device pixel ratio of 1.
        return shot.pixelColor(screenOf(false, QPointF(r.left() - 1, r.center().y())));
    };
    const PdfTextFragment *changed = nullptr, *same = nullptr;
    for (size_t i = 0; i < modified.rightFragments.size(); ++i)
        (modified.rightChanged[i] ? changed : same) = &modified.rightFragments[i];
    ASSERT_TRUE(changed);
    EXPECT_NE(probeLeftOf(*changed), QColor(Qt::white)) << "the changed line is boxed";
    // The first line of the page never changed.
    PdfTextFragment first = *changed;
    // Moves the copy up two line heights: a box from 100 to 112 becomes 76 to 88. The height is
    // read from the original box both times, because after the first subtraction the copy would
    // measure 36.
    first.box.y0 -= 2 * (changed->box.y1 - changed->box.y0);
    first.box.y1 -= 2 * (changed->box.y1 - changed->box.y0);
    EXPECT_EQ(probeLeftOf(first), QColor(Qt::white)) << "unchanged text has no box";
}

TEST_F(RenderedFixture, SidesScrollInStepAndZoomAlone) {
    PdfViewportController *l = view->viewport(true), *r = view->viewport(false);
    l->setVerticalPan(5000);
    EXPECT_NEAR(r->scrollPosition(), mapScrollPosition(view->alignment().anchors, true, l->scrollPosition()), 1e-6);
    r->setVerticalPan(12000);
    EXPECT_NEAR(l->scrollPosition(), mapScrollPosition(view->alignment().anchors, false, r->scrollPosition()), 1e-6);
    EXPECT_EQ(view->currentPage(true), pageNumberAt(view->result()->leftPageSizes, 40, l->scrollPosition()));
    EXPECT_EQ(view->pageField(true)->text(), QString::number(view->currentPage(true)));

    const double rightZoom = r->zoom();
    PdfPageView *left = view->pageView(true);
    const QPoint at(200, 300);
    const QPointF docBefore = l->documentPointAt(at);
    const double before = l->zoom();
    // An angle delta of -120 is one notch of a wheel turned down; the pixel delta is left empty.
    // sendEvent() delivers it at once, so the checks need no wait.
    QWheelEvent down(QPointF(at), QPointF(left->mapToGlobal(at)), QPoint(), QPoint(0, -120), Qt::NoButton,
                     Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(left, &down);
    EXPECT_NEAR(l->zoom(), before / 1.1, 1e-9) << "Ctrl+wheel down zooms out";
    EXPECT_NEAR(l->documentPointAt(at).y(), docBefore.y(), 1e-6) << "about the pointer";
    EXPECT_EQ(r->zoom(), rightZoom) << "the other side keeps its zoom";
    EXPECT_NEAR(r->scrollPosition(), mapScrollPosition(view->alignment().anchors, true, l->scrollPosition()), 1e-6);

    const double y = l->scrollPosition();
    QWheelEvent plain(QPointF(at), QPointF(left->mapToGlobal(at)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(left, &plain);
    EXPECT_GT(l->scrollPosition(), y) << "a plain wheel scrolls down";
}

TEST_F(RenderedFixture, PageFieldAndPairSteps) {
    PdfViewportController *l = view->viewport(true);
    QLineEdit *field = view->pageField(true);
    // Blanks around a number are ignored; 0 and 41 lie outside 1 to 40 and "three" is no number,
    // so these three leave the page alone.
    const struct {
        const char *text;
        int expectedPage; // 1-based page at the top afterwards, 0: unchanged
    } cases[] = {{" 3 ", 3}, {"0", 0}, {"41", 0}, {"three", 0}, {"40", 40}};
    for (const auto &c : cases) {
        const double before = l->scrollPosition();
        const int shown = view->currentPage(true);
        view->submitPageField(true, QString::fromUtf8(c.text));
        if (c.expectedPage) {
            // The page stops 8 units below the top edge unless the end of the column comes first.
            // That limit is the content height less the viewport in document units: height 1000,
            // zoom 2 and 400 pixels of viewport give (2000 - 400) / 2 = 800, so a page at 900 ends
            // at 800 and not at 892.
            EXPECT_NEAR(l->scrollPosition(), std::min(l->pageTops()[size_t(c.expectedPage - 1)] - 8,
                                                      (l->contentHeight() * l->zoom() - l->viewportHeight()) / l->zoom()),
                        1e-6)
                << c.text;
        } else {
            // Refused input scrolls nothing, hence the exact comparison, and the field goes back
            // to the number it showed.
            EXPECT_EQ(l->scrollPosition(), before) << c.text;
            EXPECT_EQ(field->text(), QString::number(shown)) << c.text;
        }
    }

    // Typed and sent with Return, a number leaves its field with the keys going on to that side's
    // pages (F7, Ctrl+C), not nowhere.
    QApplication::setActiveWindow(page.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    for (const bool left : {true, false}) {
        QLineEdit *f = view->pageField(left);
        f->setFocus(Qt::TabFocusReason);
        f->selectAll();
        QTest::keyClicks(f, "2");
        QTest::keyClick(f, Qt::Key_Return);
        EXPECT_EQ(QApplication::focusWidget(), view->pageView(left)) << (left ? "left" : "right");
    }

    // Wrapping and the step to pairs[1] need at least two pairs. Jumps by the page field have left
    // the current pair at 0.
    const int n = int(view->alignment().pairs.size());
    ASSERT_GE(n, 2);
    EXPECT_EQ(view->currentPair(), 0);
    view->goToPreviousPair();
    EXPECT_EQ(view->currentPair(), n - 1) << "from the first pair, previous wraps to the last";
    QTest::keyClick(view->pageView(true), Qt::Key_F7);
    EXPECT_EQ(view->currentPair(), 0) << "F7 from the last pair wraps to the first";
    QTest::keyClick(view->pageView(true), Qt::Key_F7);
    EXPECT_EQ(view->currentPair(), 1);
    EXPECT_NEAR(l->scrollPosition(), l->pageTops()[size_t(view->alignment().pairs[1].left)] - 8, 1e-6);
    QTest::keyClick(view->pageView(true), Qt::Key_F7, Qt::ShiftModifier);
    EXPECT_EQ(view->currentPair(), 0);
    // The position is shown 1-based, so pair 0 reads as 1, with hair spaces around the slash.
    EXPECT_EQ(view->toolbar()->position()->text(), QStringLiteral("1\u200A/\u200A%1").arg(n));

    view->setContentMode(PdfContentMode::text);
    QTest::keyClick(reinterpret_cast<QWidget *>(view->findChild<QWidget *>(QStringLiteral("pdfTextView"))), Qt::Key_F7);
    EXPECT_EQ(view->currentPair(), 0) << "F7 in text mode belongs to the text view";
}

TEST_F(RenderedFixture, DraggingInSelectModeSelectsAndCtrlCCopies) {
    view->setViewMode(PdfViewMode::select);
    PdfPageView *left = view->pageView(true);
    const PdfComparisonResult &r = *view->result();
    ASSERT_FALSE(r.blocks.empty());
    // The first two lines of left page 1, which reportlab writes as one fragment each.
    std::vector<PdfTextFragment> lines;
    // Only fragments of change blocks are at hand here, so the first one on page 0 serves as the
    // changed line, and the line above is found by its distance: 1.2 box heights up, or 12 units
    // for a height of 10.
    for (const PdfChangeBlock &b : r.blocks)
        for (const PdfTextFragment &f : b.leftFragments)
            if (f.pageIndex == 0)
                lines.push_back(f);
    ASSERT_FALSE(lines.empty());
    const QRectF second = columnRect(true, lines.front());
    // Drag from the start of the line above the changed one to the first letters of the changed one.
    const QRectF above = second.translated(0, -second.height() * 1.2);
    const QPoint from = screenOf(true, QPointF(above.left() + 1, above.center().y()));
    const QPoint to = screenOf(true, QPointF(second.left() + 6, second.center().y()));
    QTest::mousePress(left, Qt::LeftButton, {}, from);
    // In a move event no button changes, so the held left button goes into the button state; it is
    // what makes this a drag.
    QMouseEvent move(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(left, &move);
    QTest::mouseRelease(left, Qt::LeftButton, {}, to);
    const QString text = left->selectedText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("The harbour master"))) << text.toStdString();
    EXPECT_EQ(text.count('\n'), 1) << text.toStdString();
    EXPECT_TRUE(text.section('\n', 1).startsWith(QStringLiteral("E"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("ledger of every ship"))) << "words keep their blanks";

    // A known text goes in first, so the comparison cannot pass on what was in the clipboard
    // before.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    QTest::keyClick(left, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), text);

    // A click in select mode clears the selection; switching to pan clears it too.
    QTest::mouseClick(left, Qt::LeftButton, {}, from);
    EXPECT_TRUE(left->selectedText().isEmpty());
    left->selectBetween(above.center(), second.center());
    EXPECT_FALSE(left->selectedText().isEmpty());
    view->setViewMode(PdfViewMode::pan);
    EXPECT_TRUE(left->selectedText().isEmpty());
    QApplication::clipboard()->setText(QStringLiteral("kept"));
    QTest::keyClick(left, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("kept")) << "Ctrl+C without a selection copies nothing";
}

TEST_F(RenderedFixture, OutlinePanelsListTheBookmarksAndJumpToTheirPages) {
    view->toggleOutline();
    PdfOutlinePanel *panel = view->outlinePanel(false);
    ASSERT_TRUE(panel);
    ASSERT_TRUE(panel->tree());
    PdfOutlineModel *model = panel->model();
    ASSERT_EQ(model->rowCount(), 1);
    const QModelIndex top = model->index(0, 0);
    EXPECT_EQ(model->rowCount(top), 40);
    EXPECT_TRUE(panel->tree()->isExpanded(top)) << "top-level entries start expanded";
    const QModelIndex page12 = model->index(11, 0, top);
    EXPECT_EQ(page12.data().toString(), QStringLiteral("Page 12"));
    // Row rectangles mean something only once the tree is laid out, and the row must be scrolled
    // into view before it can be clicked. visualRect() is in viewport coordinates, so the click
    // goes to the viewport and not to the tree.
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->tree()->isVisible() && panel->tree()->viewport()->height() > 100; }, 5000));
    panel->tree()->scrollTo(page12);
    ASSERT_TRUE(panel->tree()->visualRect(page12).isValid());
    QTest::mouseClick(panel->tree()->viewport(), Qt::LeftButton, {}, panel->tree()->visualRect(page12).center());
    EXPECT_EQ(view->currentPage(false), 12);
    EXPECT_EQ(view->currentPage(true), pageNumberAt(view->result()->leftPageSizes, 40, view->viewport(true)->scrollPosition()))
        << "the other side follows";

    // With the keyboard: each list stands in the Tab chain right before the pages of its side, its
    // current row shows a focus mark, and Enter jumps to the row's page.
    QApplication::setActiveWindow(page.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    for (const bool left : {true, false}) {
        QTreeView *tree = view->outlinePanel(left)->tree();
        tree->setFocus(Qt::TabFocusReason);
        QTest::keyClick(tree, Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), view->pageView(left)) << (left ? "left" : "right");
        QTest::keyClick(view->pageView(left), Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), tree);
    }
    QTreeView *tree = panel->tree();
    // Pixels of the accent (the focus mark's colour) on the current row.
    const auto accentOnCurrentRow = [&] {
        QApplication::processEvents();
        const QImage image = tree->viewport()->grab().toImage();
        // Clipped to the picture so that no pixel outside it is read; a row out of sight gives an
        // empty rectangle and a count of 0.
        const QRect row = tree->visualRect(tree->currentIndex()).intersected(image.rect());
        const QColor accent = appPaletteOf(tree).accent;
        int n = 0;
        for (int y = row.top(); y <= row.bottom(); ++y)
            for (int x = row.left(); x <= row.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Counts a pixel whose three channel differences add up to less than 60: 15 in
                // each makes 45 and counts, 20 in each makes 60 and does not.
                n += std::abs(c.red() - accent.red()) + std::abs(c.green() - accent.green()) + std::abs(c.blue() - accent.blue()) < 60;
            }
        return n;
    };
    // Row 2 is page 3; Down moves to row 3, so Return must end on page 4.
    tree->setCurrentIndex(model->index(2, 0, top));
    tree->setFocus(Qt::TabFocusReason);
    EXPECT_GT(accentOnCurrentRow(), 20) << "the current row shows the focus mark";
    QTest::keyClick(tree, Qt::Key_Down);
    QTest::keyClick(tree, Qt::Key_Return);
    EXPECT_EQ(view->currentPage(false), 4);
    view->pageView(false)->setFocus(Qt::TabFocusReason);
    // The row is still the current one, so 0 shows that the accent came from the focus alone.
    EXPECT_EQ(accentOnCurrentRow(), 0) << "the mark goes with the focus";

    view->toggleOutline();
    EXPECT_FALSE(view->outlinePanel(false));
}

TEST(PdfOutlineModelTest, DeeperEntriesStartCollapsedAndEntriesWithoutPageDoNotJump) {
    // Each entry is a title, a page and its children. "Section" has no page, and -1 in chosen
    // stands for a callback that was never called.
    std::vector<PdfOutlineEntry> entries{{"Part", 0, {{"Chapter", 1, {{"Section", std::nullopt, {}}}}}}};
    int chosen = -1;
    PdfOutlinePanel panel(entries, [&](int page) { chosen = page; });
    panel.resize(240, 400);
    panel.show();
    QTreeView *tree = panel.tree();
    const QModelIndex part = panel.model()->index(0, 0);
    const QModelIndex chapter = panel.model()->index(0, 0, part);
    EXPECT_TRUE(tree->isExpanded(part));
    EXPECT_FALSE(tree->isExpanded(chapter));
    // Rows under a collapsed parent have no rectangle; without this the click on the section would
    // miss and the -1 below would prove nothing.
    tree->expand(chapter);
    const QModelIndex section = panel.model()->index(0, 0, chapter);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(section).center());
    EXPECT_EQ(chosen, -1);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(chapter).center());
    EXPECT_EQ(chosen, 1);
    tree->collapse(part);
    EXPECT_FALSE(tree->visualRect(section).isValid()) << "collapsing the parent hides both";

    // Without entries a label takes the place of the list; there is no row to click, so the
    // callback may be empty.
    PdfOutlinePanel empty({}, {});
    EXPECT_TRUE(empty.findChild<QLabel *>(QStringLiteral("pdfNoBookmarks")));
}

TEST(PdfViewFallbacks, ADocumentThatCannotBeDrawnSwitchesToTextWithTheBanner) {
    QTemporaryDir dir;
    QFile bad(dir.filePath("bad.pdf"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a PDF at all");
    bad.close();
    auto result = std::make_shared<PdfComparisonResult>();
    // One page on each side gives the view something to draw, which is what runs into the bad
    // file.
    result->leftPageCount = result->rightPageCount = 1;
    PdfComparisonView view(dir.filePath("bad.pdf"), dir.filePath("bad.pdf"), nullptr);
    view.resize(1000, 700);
    view.show();
    view.setResult(result, DiffOptions{});
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.contentMode() == PdfContentMode::text; }, 20000));
    EXPECT_TRUE(view.renderFailureNotice());
    EXPECT_TRUE(view.findChild<QWidget *>(QStringLiteral("pdfRenderFallbackBanner"))->isVisible());
    view.setContentMode(PdfContentMode::rendered);
    // Checked before the event loop runs again, so a second failed try cannot have brought the
    // banner back yet.
    EXPECT_FALSE(view.findChild<QWidget *>(QStringLiteral("pdfRenderFallbackBanner"))->isVisible());
    // Drains the pool while the view and the directory still exist.
    QThreadPool::globalInstance()->waitForDone();
}

TEST(PdfViewFallbacks, GarbledTextIsWarnedOfForEachNewResult) {
    auto result = std::make_shared<PdfComparisonResult>();
    // Only the right file is flagged, so the warning must end with its name, without the folder.
    result->rightGarbled = true;
    PdfComparisonView view("C:\\docs\\a.pdf", "C:\\docs\\report.pdf", nullptr);
    view.resize(800, 600);
    view.show();
    QApplication::setActiveWindow(&view);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    // The focus is placed before the result arrives, so there is a known widget for the dialog to
    // give it back to.
    view.pageView(true)->setFocus(Qt::TabFocusReason);
    view.setResult(result, DiffOptions{});
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.garbledDialog() && view.garbledDialog()->isVisible(); }, 5000));
    const QString text = view.garbledDialog()->findChild<QLabel *>(QStringLiteral("pdfGarbledText"))->text();
    EXPECT_TRUE(text.endsWith(QStringLiteral("\n\nreport.pdf"))) << text.toStdString();
    // Escape closes a plain QDialog, so this one has to withstand it.
    QTest::keyClick(view.garbledDialog(), Qt::Key_Escape);
    EXPECT_TRUE(view.garbledDialog() && view.garbledDialog()->isVisible()) << "only its button closes it";
    view.garbledDialog()->accept();
    // Closed, the warning gives the keys back to the pages that had them, in the active window.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &view; }, 5000));
    EXPECT_EQ(QApplication::focusWidget(), view.pageView(true));
    QTest::qWait(0);
    // A copy with equal content behind a new pointer: the warning follows the new result, not a
    // change in its content.
    view.setResult(std::make_shared<PdfComparisonResult>(*result), DiffOptions{});
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.garbledDialog() && view.garbledDialog()->isVisible(); }, 5000))
        << "a new result warns again";
}

} // namespace
