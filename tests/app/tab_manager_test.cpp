/*
 * Checks how names, tab kinds, titles and ids come out, and when a tab is remembered, activated or
 * saved. The name helpers are tried with plain values; the tab tests mostly drive a real
 * controller whose settings and files lie in a temporary directory. Comparisons go in through the
 * controller or straight through its tab manager, and both routes change the same list, because
 * the fixture's `tabs` refers to the manager inside the controller. State carries on from step to
 * step within a test: the number in a title, the active index and the count of autosave signals
 * depend on what ran before, so an added step shifts later expected values.
 */
#include "app/app_controller.h"
#include "app/tab_manager.h"
#include "engine/path_names.h"

#include "support/wait_until.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pelidorn;

// googletest finds this by argument-dependent lookup, so it has to stay in the global namespace,
// where QString lives. Inside the anonymous namespace below it would not be found, and a failed
// comparison would no longer show the string as readable text.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// The order of the members is the order of their construction: the store needs the directory's
// path, the controller needs the store, and `tabs` needs the controller. Destruction runs
// backwards, so the directory is removed last, after the objects that keep files in it.
struct TabsFixture : ::testing::Test {
    QTemporaryDir dir;
    SettingsStore store{dir.path() + "/settings.ini"};
    FixedClock clock{QDateTime(QDate(2026, 5, 1), QTime(8, 0))};
    // start() runs here, before the constructor's body. It may be called this early because it
    // reads nothing but `dir`, which is already built.
    AppController controller{store, start()};
    TabManager &tabs = controller.tabManager();

    // The fixed clock goes in before the load, so the controller already has the test's time when
    // its stored state is read.
    TabsFixture() {
        controller.setClock(clock);
        controller.loadAppController();
    }
    // The autosave is pointed into the temporary directory, so a run of the tests neither reads
    // nor overwrites a real session of the user.
    AppStart start() {
        AppStart s;
        s.autosavePath = dir.path() + "/pelidorn_autosave.pelidorn";
        return s;
    }
    // Creates missing parent folders first, since QFile does not. The local QFile closes as the
    // function returns, so the content is written out before the caller uses the path.
    QString file(const QString &relative, const QByteArray &content = "x\n") {
        const QString path = dir.path() + "/" + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(content);
        return path;
    }
    QString folder(const QString &relative) {
        const QString path = dir.path() + "/" + relative;
        QDir().mkpath(path);
        return path;
    }
    // Gives the titles in tab order, so one comparison checks the number of tabs, their order and
    // their names together.
    QStringList titles() const {
        QStringList t;
        for (const ComparisonTab &tab : tabs.tabs())
            t << tab.title;
        return t;
    }
    // With no tab the result is a visible marker instead of an empty string, so a failure message
    // tells a missing tab from one with an empty title.
    QString activeTitle() const { return tabs.activeTab() ? tabs.activeTab()->title : QString("<none>"); }
};

} // namespace

TEST(PathNamesTest, BaseNamesAndKindsOfNames) {
    // The last two flags are independent: a name may be neither archive nor workbook, but no row
    // expects both.
    struct Case { QString path; QString base; bool archive; bool xlsx; };
    const Case cases[] = {
        {"C:\\work\\a.txt", "a.txt", false, false},
        {"/srv/data/", "data", false, false},
        {"C:\\", "C:", false, false},
        {"", "", false, false},
        {"//\\", "", false, false},
        {"/x/y.TAR.GZ", "y.TAR.GZ", true, false},
        {"/x/y.tar.bz2", "y.tar.bz2", true, false},
        {"/x/y.bz2", "y.bz2", false, false}, // a lone bzip2 file is no archive of several entries
        {"/x/lib.JAR", "lib.JAR", true, false},
        {"/x/zip", "zip", false, false},     // no dot, no archive
        {"/x/Book.XLSX", "Book.XLSX", false, true},
        {"/x/.xlsx", ".xlsx", false, true},
        {"/x/a.xlsx/", "a.xlsx", false, true},
    };
    // Trailing separators of both styles are dropped before the last segment is taken:
    // "/srv/data/" gives "data", "C:\" gives "C:", and a path made of separators alone gives an
    // empty name. Extensions match in any letter case.
    for (const Case &c : cases) {
        EXPECT_EQ(pathBaseName(c.path), c.base) << c.path.toStdString();
        EXPECT_EQ(isArchivePath(c.path), c.archive) << c.path.toStdString();
        EXPECT_EQ(isXlsxName(c.path), c.xlsx) << c.path.toStdString();
    }
    // For an address the last path segment is the name, as for a file. When the path has no
    // segment to offer, the host stands in, so a title is not left blank.
    EXPECT_EQ(sideDisplayName("https://host.example/dir/report.txt"), "report.txt");
    EXPECT_EQ(sideDisplayName("https://host.example/"), "host.example");
    EXPECT_EQ(sideDisplayName("s3://bucket/key/obj.csv"), "obj.csv");
    // Equal names on both sides collapse into one, and an empty side is left out along with its
    // arrow.
    EXPECT_EQ(pairTitle("/a/x.txt", "/b/x.txt"), "x.txt");
    EXPECT_EQ(pairTitle("", "/b/y.txt"), "y.txt");
    EXPECT_EQ(pairTitle("", ""), "");
    // The clipboard side's internal name never reaches a title.
    EXPECT_EQ(pairTitle(kClipboardPath, "/b/y.txt"), "<clipboard> \u2194 y.txt");
    // The order of the sides is kept: swapping the arguments swaps the names around the arrow.
    EXPECT_EQ(sidePairTitle("/b/y.txt", kClipboardPath), "y.txt \u2194 <clipboard>");
}

TEST_F(TabsFixture, OpenComparisonChoosesKindAndTitle) {
    struct Case { QString left; QString right; ComparisonType type; QString title; };
    // These are real files and folders, because a local path such as "left" has nothing in its
    // name that marks it as a folder.
    const QString a1 = file("one/a.txt"), a2 = file("two/a.txt"), b = file("b.txt");
    const QString folderLeft = folder("left"), wb1 = file("Book.XLSX"), wb2 = file("old.xlsx");
    // Two local workbooks give the excel type, while a local one against a remote one stays a
    // plain file comparison, although both names end in .xlsx.
    const Case cases[] = {
        {a1, a2, ComparisonType::file, "a.txt"},
        {a1, b, ComparisonType::file, QString("a.txt \u2194 b.txt")},
        {folderLeft, b, ComparisonType::directory, QString("left \u2194 b.txt")},
        {b, folderLeft, ComparisonType::file, QString("b.txt \u2194 left")}, // only the left side decides
        {wb1, wb2, ComparisonType::excel, QString("Book.XLSX \u2194 old.xlsx")},
        {wb1, "https://h.example/new.xlsx", ComparisonType::file, QString("Book.XLSX \u2194 new.xlsx")},
        {"", b, ComparisonType::file, "b.txt"},
        // A remote folder address is a file side named by its host when its last segment is empty.
        {"https://h.example/d/", b, ComparisonType::file, QString("h.example \u2194 b.txt")},
        // A folder address of a kind that lists folders opens the folder page.
        {"s3://bucket/left/", b, ComparisonType::directory, QString("bucket \u2194 b.txt")},
        {"scp://me@h.example/srv/a/", b, ComparisonType::directory, QString("h.example \u2194 b.txt")},
        {"ftp://h.example/pub/a.txt", b, ComparisonType::file, QString("a.txt \u2194 b.txt")},
    };
    // The tabs pile up over the rows. Each opened tab becomes the active one, so activeTab() is
    // the tab of the current row.
    for (const Case &c : cases) {
        tabs.openComparison(c.left, c.right);
        const auto tab = tabs.activeTab();
        ASSERT_TRUE(tab);
        EXPECT_EQ(tab->type, c.type) << c.title.toStdString();
        EXPECT_EQ(tab->title, c.title);
        EXPECT_EQ(tab->kind, TabKind::comparison);
        // The path is kept exactly as given, address or local path, even where the title shows a
        // shortened name.
        EXPECT_EQ(tab->leftPath, c.left);
    }
}

TEST_F(TabsFixture, TwoArchivesOpenAnArchiveTabWithoutARecentEntry) {
    const QString x = file("x.tar.gz"), y = file("y.zip");
    // Goes through the controller, not the manager, because the recent list checked below is read
    // from the controller.
    controller.openComparison(x, y);
    const auto tab = controller.activeTab();
    ASSERT_TRUE(tab);
    EXPECT_EQ(tab->kind, TabKind::archive);
    EXPECT_EQ(tab->type, ComparisonType::archive);
    EXPECT_EQ(tab->title, QString("x.tar.gz \u2194 y.zip"));
    EXPECT_EQ(tab->leftArchivePath, x);
    // An archive tab keeps its two archives in fields of their own. The ordinary paths stay empty
    // until an entry inside is chosen, so code that reads leftPath must expect an empty one here.
    EXPECT_TRUE(tab->leftPath.isEmpty());
    EXPECT_TRUE(controller.recentComparisons().isEmpty());
    // A remote archive is not opened as an archive.
    controller.openComparison(x, "https://h.example/y.zip");
    EXPECT_EQ(controller.activeTab()->kind, TabKind::comparison);
}

// The number in a default title is the count of adds so far, this one included, whatever the kind
// of the earlier tabs. The titled comparison takes number 2, so the next untitled tab is "File
// #3"; the merge and git tabs take 5 and 6, which makes the workbook tab "File #7".
TEST_F(TabsFixture, UntitledTabsCountEveryAdd) {
    controller.addComparisonTabFromUi(ComparisonType::file); // Ctrl+T in a fresh run
    controller.openComparison(file("a.txt"), file("b.txt"));
    controller.addComparisonTabFromUi(ComparisonType::file);
    controller.addComparisonTabFromUi(ComparisonType::directory);
    controller.addMergeTab("/m/base.txt", "/m/l.txt", "/m/r.txt", "/m/out.txt");
    controller.openGitTab("/src/project/");
    controller.addComparisonTabFromUi(ComparisonType::excel);
    EXPECT_EQ(titles(), QStringList({"File #1", QString("a.txt \u2194 b.txt"), "File #3", "Dir #4",
                                     "3-way: base.txt", "Git: project", "File #7"}));
    // Seven tabs were added and the newest is active, hence index 6.
    EXPECT_EQ(tabs.activeIndex(), 6);
    const ComparisonTab git = tabs.tabs().at(5);
    EXPECT_EQ(git.type, ComparisonType::git);
    // The trailing slash is dropped for the title, "Git: project", but stays in the stored path.
    EXPECT_EQ(git.repoPath, "/src/project/");
    EXPECT_TRUE(git.leftPath.isEmpty());
    // After a restore the count starts again.
    tabs.restoreTabs({}, 0);
    controller.addComparisonTabFromUi(ComparisonType::file);
    EXPECT_EQ(titles(), QStringList({"File #1"}));
}

TEST_F(TabsFixture, TabIdsStayUniqueUnderAStoppedClock) {
    // This clock never advances, so 500 ids drawn from it can differ only if the source itself
    // moves on from the last one it gave.
    FixedClock stopped(QDateTime(QDate(2026, 1, 1), QTime(0, 0)));
    IdSource ids(stopped);
    TabManager manager(ids);
    QSet<QString> seen;
    for (int i = 0; i < 500; ++i)
        manager.addComparisonTab("/a", "", std::nullopt, ComparisonType::file);
    for (const ComparisonTab &t : manager.tabs())
        seen.insert(t.id);
    // A set drops duplicates, so its size equals the number of tabs only when no id came twice.
    EXPECT_EQ(seen.size(), 500);
    // Closing or updating one tab touches only that tab.
    const QString second = manager.tabs().at(1).id;
    // Updates find their tab by id. Were an id shared, the wrong tab could be renamed, which the
    // unchanged neighbour at index 2 rules out here.
    manager.updateTab(second, TabUpdate{.title = QString("renamed")});
    EXPECT_EQ(manager.tabs().at(1).title, "renamed");
    EXPECT_EQ(manager.tabs().at(2).title, "File #3");
    // Ids of restored tabs are never handed out again, even if the clock is behind them.
    ComparisonTab restored;
    // Ten seconds, in microseconds, ahead of the stopped clock. An id taken from the time alone
    // would therefore be smaller than the restored one.
    restored.id = QString::number(stopped.nowMicros() + 10'000'000);
    manager.restoreTabs({restored}, 0);
    // Compared as numbers, because a text comparison would order ids of different lengths wrongly.
    EXPECT_GT(manager.newTabId().toLongLong(), restored.id.toLongLong());
    // Profiles draw from the same source as tabs.
    EXPECT_NE(newProfileId(), appIdSource().next());
}

TEST_F(TabsFixture, RecentListKeepsOnePerOrderedPairAndTen) {
    const QString a = file("a.txt"), b = file("b.txt");
    controller.openComparison(a, b);
    // Moves the time on between the opens, so the timestamp checked below can belong only to the
    // last of them.
    clock.advanceMs(60'000);
    controller.openComparison(b, a); // the reversed pair is another entry
    clock.advanceMs(60'000);
    controller.openComparison(a, b);
    auto recent = controller.recentComparisons();
    ASSERT_EQ(recent.size(), 2);
    // Opening the first pair again moves its entry to the front with the new time instead of
    // adding a third entry.
    EXPECT_EQ(recent[0].leftPath, a);
    EXPECT_EQ(recent[0].timestamp, clock.now());
    EXPECT_EQ(recent[1].leftPath, b);

    // Ten new pairs fill the list by themselves. The newest stands first, so l9 is at index 0 and
    // l0 at index 9.
    for (int i = 0; i < 10; ++i)
        controller.openComparison(file(QString("l%1.txt").arg(i)), file(QString("r%1.txt").arg(i)));
    recent = controller.recentComparisons();
    ASSERT_EQ(recent.size(), 10);
    EXPECT_TRUE(recent[0].leftPath.endsWith("l9.txt"));
    EXPECT_TRUE(recent[9].leftPath.endsWith("l0.txt")); // both earlier pairs dropped
    // Tabs with one side, folder tabs with two, and titled pair tabs.
    controller.addComparisonTabFromUi(ComparisonType::file, a, "");
    // A tab with one empty side is no complete pair, so the front entry is still the one from the
    // loop.
    EXPECT_TRUE(controller.recentComparisons()[0].leftPath.endsWith("l9.txt"));
    controller.openComparison(folder("f1"), folder("f2"));
    EXPECT_EQ(controller.recentComparisons()[0].type, ComparisonType::directory);
    controller.openComparison(file("w1.xlsx"), file("w2.xlsx"));
    EXPECT_EQ(controller.recentComparisons()[0].type, ComparisonType::directory); // workbooks stay out
}

TEST_F(TabsFixture, CloseMovesTheActiveTabAsTheRulesSay) {
    for (const char *t : {"one", "two", "three"})
        controller.addComparisonTabFromUi(ComparisonType::file, "", "", QString(t));
    // Start from three tabs with "two" active. Closing index 0 leaves "two" and "three" with the
    // active index still 1, which now means "three".
    controller.setActiveIndex(1);
    controller.closeTab(0);
    EXPECT_EQ(activeTitle(), "three"); // the index stays, so the old third tab is active
    controller.closeTab(1);
    // The closed tab was both active and last, so the index has to step back from 1 to 0.
    EXPECT_EQ(tabs.activeIndex(), 0);
    EXPECT_EQ(activeTitle(), "two");
    controller.closeTab(5); // no such tab
    EXPECT_EQ(tabs.count(), 1);
    controller.closeTab(0);
    EXPECT_EQ(tabs.activeIndex(), -1);
    // The clamped index is 0 even for an empty list. It is therefore no proof that a tab exists:
    // check the count or activeTab() before using it.
    EXPECT_EQ(tabs.clampedActiveIndex(), 0);
    EXPECT_FALSE(tabs.activeTab());
    // A stale active index past the end is clamped by readers.
    controller.addComparisonTabFromUi(ComparisonType::file, "", "", QString("only"));
    // With one tab, index 7 is accepted and resolved to tab 0 when read.
    controller.setActiveIndex(7);
    EXPECT_EQ(activeTitle(), "only");
}

TEST_F(TabsFixture, AddsScheduleTheAutosaveAndACloseWritesItAtOnce) {
    QSignalSpy due(&tabs, &TabManager::autosaveDue);
    // A short delay lets the scheduled save come due within the test's wait.
    tabs.setAutosaveDelayMs(50);
    EXPECT_FALSE(tabs.autosavePending());
    controller.addComparisonTabFromUi(ComparisonType::file);
    EXPECT_TRUE(tabs.autosavePending());
    ASSERT_TRUE(waitUntil([&] { return due.count() == 1; }));
    // Updates and activation reach the file only with the next add or close.
    controller.updateTab(tabs.tabs().at(0).id, TabUpdate{.title = QString("t")});
    controller.setActiveIndex(0);
    EXPECT_FALSE(tabs.autosavePending());
    controller.addComparisonTabFromUi(ComparisonType::file);
    EXPECT_TRUE(tabs.autosavePending());
    // No wait follows: the signal must arrive inside closeTab itself, taking the count from 1 to
    // 2.
    controller.closeTab(0);
    EXPECT_FALSE(tabs.autosavePending()); // the pending save is replaced by one at once
    EXPECT_EQ(due.count(), 2);
    // The last close asks for the autosave with no tab left, which removes the file.
    controller.closeTab(0);
    EXPECT_EQ(due.count(), 3);
    EXPECT_EQ(tabs.count(), 0);
}

TEST_F(TabsFixture, UpdateKeepsKindIdAndHistory) {
    controller.addMergeTab("/m/base.txt", "/m/l.txt", "/m/r.txt", "/m/out.txt");
    // A copy, not a reference, so the values before the update remain for the comparisons below.
    const ComparisonTab merge = *tabs.activeTab();
    controller.recordEdit("/m/out.txt", {"a"});
    QSignalSpy changed(&controller, &AppController::changed);
    controller.updateTab(merge.id, TabUpdate{.leftPath = QString("/n/left.txt"), .type = ComparisonType::file,
                                             .basePath = QString("/n/base.txt")});
    // Three members change in one call, yet listeners hear of it once.
    EXPECT_EQ(changed.count(), 1);
    ComparisonTab now = *tabs.activeTab();
    EXPECT_EQ(now.id, merge.id);
    // The title is rebuilt from the new left path and the untouched right path, /m/r.txt. Members
    // left out of the update keep their values.
    EXPECT_EQ(now.title, QString("left.txt \u2194 r.txt"));
    EXPECT_EQ(now.type, ComparisonType::threeWay); // a merge tab keeps its type
    EXPECT_EQ(now.basePath, "/n/base.txt");
    EXPECT_EQ(now.outputPath, "/m/out.txt");
    EXPECT_EQ(now.undoStack().size(), 1); // the copy shares the tab's history
    EXPECT_EQ(now.history, merge.history);

    controller.openComparison("/x/a.zip", "/x/b.zip");
    const QString archiveId = tabs.activeTab()->id;
    // The right side is still empty, so the new title is the entry's name alone. The archive path
    // is kept apart from the entry's path and does not follow it.
    controller.updateTab(archiveId, TabUpdate{.leftPath = QString("/x/a.zip/in.txt"), .type = ComparisonType::file,
                                              .isIdentical = true});
    now = *tabs.activeTab();
    EXPECT_EQ(now.type, ComparisonType::archive);
    EXPECT_TRUE(now.isIdentical);
    EXPECT_EQ(now.leftArchivePath, "/x/a.zip");
    EXPECT_EQ(now.title, "in.txt");

    controller.addComparisonTabFromUi(ComparisonType::file, "/p/q.txt");
    const QString fileId = tabs.activeTab()->id;
    controller.updateTab(fileId, TabUpdate{.type = ComparisonType::directory});
    EXPECT_EQ(tabs.activeTab()->type, ComparisonType::directory);
    EXPECT_EQ(tabs.activeTab()->title, "File #3"); // no path given: the title stays
    // An empty string is a given value, unlike a member left out, so both paths are really set.
    // The resulting pair title is empty, and the old title wins.
    controller.updateTab(fileId, TabUpdate{.leftPath = QString(""), .rightPath = QString("")});
    EXPECT_EQ(tabs.activeTab()->title, "File #3"); // an empty pair title keeps the old one

    changed.clear();
    // An unknown id is ignored quietly: no signal, so listeners do not refresh for nothing.
    controller.updateTab("no such id", TabUpdate{.title = QString("x")});
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(TabsFixture, ClipboardComparisonAndInMemorySides) {
    controller.compareFromClipboard("first\r\nsecond");
    const auto tab = controller.activeTab();
    ASSERT_TRUE(tab);
    EXPECT_EQ(tab->title, "<clipboard>");
    EXPECT_EQ(tab->type, ComparisonType::file);
    EXPECT_EQ(tab->leftPath, kClipboardPath);
    EXPECT_TRUE(tab->rightPath.isEmpty());
    // The text is split at the line feed alone, so the carriage return stays at the end of the
    // first line.
    EXPECT_EQ(controller.documentLines(kClipboardPath), QStringList({"first\r", "second"}));
    EXPECT_TRUE(controller.recentComparisons().isEmpty());
    controller.compareFromClipboard("");
    // Empty text counts as one empty line, not as no lines. The second call also replaces the
    // first clipboard text, since both use the same path as key.
    EXPECT_EQ(controller.documentLines(kClipboardPath), QStringList({""}));

    QSignalSpy changed(&controller, &AppController::changed);
    controller.setSideBytes("https://h.example/f.bin", "\x01\x02");
    EXPECT_TRUE(controller.hasSideBytes("https://h.example/f.bin"));
    controller.removeFetchedContent("https://h.example/f.bin");
    EXPECT_FALSE(controller.hasSideBytes("https://h.example/f.bin"));
    // Storing the bytes and removing them each announce one change.
    EXPECT_EQ(changed.count(), 2);
}
