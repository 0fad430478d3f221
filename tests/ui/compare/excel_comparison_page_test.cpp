// The Excel page: counts, sheet tabs and their markers, the two grids with their texts, colours
// and shared vertical scrolling, errors that keep the previous result, and runs numbered so that
// only the newest answer is shown.
#include "app/app_controller.h"
#include "app/settings_store.h"
#include "office/xlsx_builder.h"
#include "ui/compare/excel_comparison_page.h"
#include "ui/compare/sheet_grid.h"
#include "ui/compare/workbook_view.h"
#include "ui/shell/controls/app_palette.h"
#include "ui/shell/controls/sheet_tab_bar.h"

#include "support/tab_round.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace pelidorn;
using namespace pelidorn::test;

namespace {

// Each test gets its own temporary folder, settings file and controller. The path of the settings
// file comes from the folder, so the folder has to stay declared above the store. Pages are locals
// of the test bodies and so go before the controller they point to.
struct ExcelPage : ::testing::Test {
    QTemporaryDir dir;
    SettingsStore store{dir.filePath("settings.ini")};
    std::unique_ptr<AppController> controller;
    void SetUp() override {
        controller = std::make_unique<AppController>(store, AppStart{});
        controller->loadAppController();
    }
    // Returns the full path, so a call can stand directly as an argument of open(). Writing an
    // existing name again truncates it, which is how a test changes an input between two runs. The
    // check is an EXPECT because an ASSERT cannot be used in a function that returns a value.
    QString write(const QString &name, const QByteArray &bytes) const {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return dir.filePath(name);
    }
    // Opens the pair as a tab and builds a page for it by hand. The comparison is already running
    // when this returns, so callers wait for settled() before they look at the result.
    std::unique_ptr<ExcelComparisonPage> open(const QString &left, const QString &right) {
        controller->openComparison(left, right);
        EXPECT_EQ(controller->activeTab()->type, ComparisonType::excel);
        auto page = std::make_unique<ExcelComparisonPage>(*controller->activeTab(), TabPageContext{controller.get(), nullptr, nullptr});
        // Passes tab changes on to the page. The tab is found by the id taken now, not by being
        // active, so a page keeps following its own tab after a test opens another one. With the
        // page as context object, the connection ends when the page is destroyed.
        QObject::connect(&controller->tabManager(), &TabManager::changed, page.get(),
                         [this, p = page.get(), id = controller->activeTab()->id] {
                             for (const ComparisonTab &t : controller->tabManager().tabs())
                                 if (t.id == id)
                                     p->tabChanged(t);
                         });
        // A fixed size gives the grids a known room to scroll in, and the checks on visibility and
        // scroll bars need a shown page.
        page->resize(1000, 700);
        page->show();
        return page;
    }
    // Also true after a run that failed, so the tests check shownContent() or workbookView()
    // besides this.
    static bool settled(const ExcelComparisonPage &p) { return !p.busy(); }
};

// Turns each tab into its name plus a suffix for its marker, so one list comparison covers order,
// names and markers: a changed sheet A reads "A[dot]", an unchanged one just "A".
QStringList tabNames(const SheetTabBar &bar) {
    QStringList out;
    for (const SheetTab &t : bar.sheets())
        out << t.name + QLatin1String(t.marker == SheetTab::Marker::oneSided  ? "[one]"
                                      : t.marker == SheetTab::Marker::changed ? "[dot]"
                                                                              : "");
    return out;
}

} // namespace

TEST_F(ExcelPage, ShowsCountsTabsAndBothGrids) {
    // The sheets come in a different order on each side and only A and Same are on both, so
    // pairing has to go by name and not by position.
    const QString l = write("l.xlsx", makeXlsx({{"B", {{"A1", "x"}}},
                                                {"A", {{"A1", "1"}, {"B1", "same"}, {"A2", "gone"}, {"AB3", "far"}}},
                                                {"Same", {{"A1", "s"}}}}));
    const QString r = write("r.xlsx", makeXlsx({{"A", {{"A1", "1.5"}, {"B1", "same"}, {"B5", "new"}, {"AB3", "far"}}},
                                                {"Same", {{"A1", "s"}}},
                                                {"C", {}}}));
    auto page = open(l, r);
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled(*page); }, 30000));
    ASSERT_EQ(page->shownContent(), "workbook");
    // The same count includes blank cells. Sheet A spans 5 rows (B5 on the right) by 28 columns
    // (AB), which is 140 cells; less the changed A1, A2 and B5 that leaves 137, and A1 of Same
    // makes 138. The two removed cells are A2 of sheet A and A1 of sheet B.
    EXPECT_EQ(page->summaryBar()->parts(),
              QStringList({"EXCEL DIFF", "~1 modified", "+1 added", QString::fromUtf8("\u22122 removed"), "138 same"}));
    EXPECT_TRUE(page->summaryBar()->isVisible());
    WorkbookView *view = page->workbookView();
    ASSERT_TRUE(view);
    // The left file's sheets come first in their own order, then those found only on the right.
    // The page indexes used below follow this order.
    EXPECT_EQ(tabNames(*view->tabBar()), QStringList({"B[one]", "A[dot]", "Same", "C[one]"}));

    // Sheet A: texts of changed cells from the diff, others from each side's own sheet.
    view->showSheet(1);
    SheetComparisonView *a = view->page(1);
    ASSERT_TRUE(a->grid(true) && a->grid(false));
    SheetGridModel *lm = a->grid(true)->model(), *rm = a->grid(false)->model();
    // Both grids cover the union of the two sheets: the left one has no cell below row 3, yet it
    // shows 5 rows.
    EXPECT_EQ(lm->rowCount(), 5);
    EXPECT_EQ(lm->columnCount(), 28);
    EXPECT_EQ(lm->headerData(27, Qt::Horizontal).toString(), "AB");
    EXPECT_EQ(lm->headerData(0, Qt::Vertical).toString(), "1");
    struct Cell {
        int row, column;
        const char *left, *right;
        bool changed;
    };
    // Rows and columns count from 0, so {2, 27} is AB3 and {4, 1} is B5. The changed flag must be
    // set on both sides even where one text is empty, while D4, blank in both files, is unchanged.
    for (const Cell &c : std::vector<Cell>{{0, 0, "1", "1.5", true}, {0, 1, "same", "same", false}, {1, 0, "gone", "", true},
                                           {4, 1, "", "new", true}, {2, 27, "far", "far", false}, {3, 3, "", "", false}}) {
        bool lc = false, rc = false;
        EXPECT_EQ(lm->cellText(c.row, c.column, &lc), QString::fromUtf8(c.left)) << c.row << "," << c.column;
        EXPECT_EQ(rm->cellText(c.row, c.column, &rc), QString::fromUtf8(c.right)) << c.row << "," << c.column;
        EXPECT_EQ(lc, c.changed);
        EXPECT_EQ(rc, c.changed);
    }
    EXPECT_TRUE(a->grid(true)->bannerText().isEmpty());

    // A sheet only on the left: its values with the banner, empty changed cells on the right.
    SheetComparisonView *b = view->page(0);
    EXPECT_EQ(b->grid(true)->bannerText(), "Only in left file");
    EXPECT_EQ(b->grid(false)->bannerText(), "Not present in this file");
    bool changed = false;
    EXPECT_EQ(b->grid(true)->model()->cellText(0, 0, &changed), "x");
    EXPECT_TRUE(changed);
    EXPECT_EQ(b->grid(false)->model()->cellText(0, 0, &changed), "");
    EXPECT_TRUE(changed);
    // A sheet only on the right without cells: the banner and "Empty sheet".
    SheetComparisonView *c = view->page(3);
    // A sheet without cells gets no grid at all; a label stands in its place.
    EXPECT_FALSE(c->grid(true));
    ASSERT_TRUE(c->findChild<QLabel *>("emptySheet"));
    EXPECT_FALSE(controller->activeTab()->isIdentical);
}

TEST_F(ExcelPage, GridsShareOnlyTheVerticalScrolling) {
    // Row counts and columns differ on purpose: 400 rows in column A against 50 rows in column H.
    std::vector<std::pair<QString, QString>> tall, shorter;
    for (int r = 1; r <= 400; ++r)
        tall.push_back({"A" + QString::number(r), QString::number(r)});
    for (int r = 1; r <= 50; ++r)
        shorter.push_back({"H" + QString::number(r), QString::number(r)});
    auto page = open(write("l.xlsx", makeXlsx({{"S", tall}})), write("r.xlsx", makeXlsx({{"S", shorter}})));
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled(*page) && page->workbookView(); }, 30000));
    SheetComparisonView *s = page->workbookView()->page(0);
    QTableView *left = s->grid(true)->table(), *right = s->grid(false)->table();
    // Lets the layout settle first. Until the scroll bars have their ranges, setValue() would
    // clamp the values below.
    QApplication::processEvents();
    left->verticalScrollBar()->setValue(3000);
    // A scroll bar clamps to its range, so this also shows that the right grid is as tall as the
    // left one although its own data ends at row 50.
    EXPECT_EQ(right->verticalScrollBar()->value(), 3000);
    right->verticalScrollBar()->setValue(100);
    EXPECT_EQ(left->verticalScrollBar()->value(), 100);
    left->horizontalScrollBar()->setValue(left->horizontalScrollBar()->maximum());
    // Proves there was something to scroll; otherwise the 0 expected on the right would say
    // nothing.
    EXPECT_GT(left->horizontalScrollBar()->value(), 0);
    EXPECT_EQ(right->horizontalScrollBar()->value(), 0);
}

TEST_F(ExcelPage, AStrayCellAtTheSheetsEndIsShownWithoutBuildingTheSheet) {
    // XFD is column 24 * 676 + 6 * 26 + 4 = 16384, the last one Excel has, and 1048576 is its last
    // row. The grid spans about 17 billion cells, so nothing may create an item or a text per
    // cell; the model has to answer on demand.
    auto page = open(write("l.xlsx", makeXlsx({{"S", {{"A1", "a"}, {"XFD1048576", "corner"}}}})),
                     write("r.xlsx", makeXlsx({{"S", {{"A1", "a"}}}})));
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled(*page) && page->workbookView(); }, 60000));
    // Counts of zero are left out of the bar, so the removed part follows the title directly.
    EXPECT_EQ(page->summaryBar()->parts().value(1), QString::fromUtf8("\u22121 removed"));
    SheetComparisonView *s = page->workbookView()->page(0);
    QTableView *left = s->grid(true)->table();
    EXPECT_EQ(left->model()->rowCount(), 1048576);
    EXPECT_EQ(left->model()->columnCount(), 16384);
    left->scrollTo(left->model()->index(1048575, 16383));
    QApplication::processEvents();
    EXPECT_EQ(left->model()->data(left->model()->index(1048575, 16383)).toString(), "corner");
    EXPECT_EQ(s->grid(false)->table()->verticalScrollBar()->value(), left->verticalScrollBar()->value());
}

TEST_F(ExcelPage, ErrorsKeepThePreviousResultAndOnlyTheNewestRunCounts) {
    const QString l = write("l.xlsx", makeXlsx({{"S", {{"A1", "a"}}}}));
    const QString r = write("r.xlsx", makeXlsx({{"S", {{"A1", "a"}}}}));
    auto page = open(l, r);
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled(*page); }, 30000));
    EXPECT_EQ(page->summaryBar()->parts(), QStringList({"EXCEL DIFF", "1 same"}));
    EXPECT_TRUE(controller->activeTab()->isIdentical);

    write("r.xlsx", "this is no workbook");
    // The file was changed behind the page's back, so the run has to be started by hand.
    page->recomputeWorkbookDiff();
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled(*page); }, 30000));
    EXPECT_EQ(page->shownContent(), "error");
    EXPECT_EQ(*page->errorText(), "Excel format unsupported. Only .xlsx files are supported");
    // The result of the first run is still held while the error is shown.
    ASSERT_TRUE(page->result());
    EXPECT_TRUE(page->summaryBar()->isVisible());

    // Two runs at once: the first one's answer is dropped.
    write("r.xlsx", makeXlsx({{"S", {{"A1", "b"}}}}));
    // Attached after the first two runs, so it counts just the answers to the two started below.
    QSignalSpy finished(page.get(), &ExcelComparisonPage::comparisonFinished);
    page->recomputeWorkbookDiff();
    page->recomputeWorkbookDiff();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() >= 1; }, 30000));
    // Leaves time for a second answer to arrive, since one that is wrongly let through could come
    // after the first.
    QTest::qWait(500);
    EXPECT_EQ(finished.count(), 1);
    // Every started run takes a number, including failed and dropped ones: 1 from opening, 2 from
    // the broken file, then 3 and 4.
    EXPECT_EQ(page->generation(), 4);
    EXPECT_EQ(page->shownContent(), "workbook");
    EXPECT_EQ(page->result()->modifiedCount, 1);
}

TEST_F(ExcelPage, GridsAndBannersFollowAThemeChange) {
    // The right workbook has no sheets, so Old exists on the left only and its grid carries a
    // banner.
    auto page = open(write("l.xlsx", makeXlsx({{"Old", {{"A1", "x"}}}})), write("r.xlsx", makeXlsx({})));
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled(*page) && page->workbookView(); }, 30000));
    SheetGrid *grid = page->workbookView()->page(0)->grid(true);
    auto *banner = grid->findChild<QLabel *>("sheetBanner");
    ASSERT_TRUE(banner);
    // The palette belongs to the whole application and would leak into later tests. It is saved
    // after the last ASSERT, so no early return can skip restoring it.
    const QPalette before = QApplication::palette();
    // Going through both themes ensures at least one real change, whichever one was active before.
    for (const bool dark : {true, false}) {
        const AppPalette &theme = dark ? AppPalette::dark() : AppPalette::light();
        QApplication::setPalette(toolkitPaletteOf(theme));
        QApplication::processEvents();
        EXPECT_EQ(appPaletteOf(grid->table()).isDark, dark);
        EXPECT_EQ(banner->palette().color(QPalette::WindowText), theme.modifiedText) << dark;
        EXPECT_EQ(banner->palette().color(QPalette::Window), theme.modifiedBackground) << dark;
    }
    QApplication::setPalette(before);
}

TEST_F(ExcelPage, EmptyPathsAndEmptyWorkbooks) {
    // The left file is not written yet. With one side empty no run starts, which the generation of
    // 0 confirms.
    controller->addComparisonTabFromUi(ComparisonType::excel, dir.filePath("l.xlsx"), QString());
    ExcelComparisonPage half(*controller->activeTab(), TabPageContext{controller.get(), nullptr, nullptr});
    EXPECT_EQ(half.shownContent(), "empty");
    EXPECT_EQ(half.generation(), 0);

    // Emptying a side while a run works shows the empty state, and the run's answer is dropped.
    auto running = open(write("a.xlsx", makeXlsx({{"S", {{"A1", "1"}}}})), write("b.xlsx", makeXlsx({{"S", {{"A1", "2"}}}})));
    // Without this the test could pass on a run that had already ended.
    ASSERT_TRUE(running->busy());
    // A changed copy goes straight to the page; the controller's own tab keeps both paths.
    ComparisonTab emptied = *controller->activeTab();
    emptied.rightPath.clear();
    running->tabChanged(emptied);
    // A dropped answer gives no signal to wait for, so a fixed time has to do.
    QTest::qWait(500);
    EXPECT_EQ(running->shownContent(), "empty");
    EXPECT_FALSE(running->result());

    auto page = open(write("l.xlsx", makeXlsx({})), write("r.xlsx", makeXlsx({})));
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled(*page) && page->workbookView(); }, 30000));
    // Two workbooks without sheets are still a finished result: the view exists, with a label in
    // place of the tab bar.
    EXPECT_TRUE(page->workbookView()->findChild<QLabel *>("noSheets"));
    EXPECT_FALSE(page->workbookView()->tabBar());
}

// Tab reaches every control of the workbook page (headers, sheet tabs, both grids), none skipped,
// whichever control it starts from, and never stops on the page itself (which shows no mark).
TEST_F(ExcelPage, TabReachesEveryControl) {
    auto page = open(write("l.xlsx", makeXlsx({{"A", {{"A1", "1"}, {"B2", "x"}}}, {"B", {{"A1", "b"}}}})),
                     write("r.xlsx", makeXlsx({{"A", {{"A1", "2"}, {"B2", "x"}}}, {"B", {{"A1", "b"}}}})));
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled(*page); }, 30000));
    ASSERT_EQ(page->shownContent(), "workbook");
    // Keyboard focus works only in the active window, so the page has to become active before Tab
    // is tried.
    QApplication::setActiveWindow(page.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    const QList<QWidget *> stops = pelidorn::testing::tabStopsUnder(page.get());
    // With no stops the loops below would check nothing and pass.
    ASSERT_FALSE(stops.isEmpty());
    // Starting from each stop in turn finds a control that traps the focus or is reached only from
    // some of the others; with 4 stops that makes 16 checks.
    for (QWidget *start : stops) {
        SCOPED_TRACE(start->metaObject()->className());
        const QList<QWidget *> round = pelidorn::testing::tabRound(start);
        for (QWidget *stop : stops)
            EXPECT_TRUE(round.contains(stop)) << stop->metaObject()->className() << " "
                                              << stop->accessibleName().toStdString();
        EXPECT_FALSE(round.contains(page.get()));
    }
}
