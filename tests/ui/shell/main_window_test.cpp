/*
 * Drives a real main window page over a controller and settings kept in a temporary folder, and
 * checks what a user would notice: tabs, notice bars, questions and the files on disk. A shared
 * fixture loads the controller and the settings, then hands the page callbacks in place of dialogs
 * and clipboard. A test queues its answers first, then sends a key, click, drop or direct call,
 * and reads the outcome from the tab list, the recorded prompts or the notice labels. Results that
 * may come after the call has returned are polled with waitUntil. The dialog tests at the end
 * build their widgets without the fixture.
 */
#include "ui/shell/window/main_window.h"

#include "app/hex_edit_store.h"
#include "support/git_fixture.h"
#include "support/wait_until.h"
#include "engine/edited_documents.h"
#include "engine/logging.h"
#include "engine/write_guard.h"
#include "l10n/app_localizations.h"
#include "ui/shell/controls/motion.h"
#include "ui/shell/controls/row_list.h"
#include "ui/shell/window/dialogs.h"
#include "ui/shell/window/drop_targets.h"
#include "ui/shell/window/tab_strip.h"
#include "ui/shell/window/toolbar.h"
#include "ui/shell/window/welcome_page.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace pelidorn;

namespace {

// A window over a temporary settings store and autosave file, with pickers and questions that
// answer from queues instead of opening dialogs.
struct WindowFixture : ::testing::Test {
    // Declaration order is construction order: the store needs the folder's path and the settings
    // need the store. Destruction runs backwards, so the page goes before the controller it was
    // built on, and the folder goes last.
    QTemporaryDir dir;
    SettingsStore store{dir.filePath("settings.ini")};
    SettingsModel settings{store};
    std::unique_ptr<AppController> controller;
    std::unique_ptr<MainWindowPage> page;
    // One inner list answers one picker call: {{a, b, c}} is a single pick of three files, {{c},
    // {a}} is two picks of one file each. An empty queue reads as a cancelled picker.
    QList<QStringList> fileAnswers;
    QList<std::optional<QString>> folderAnswers;
    QList<std::optional<QString>> workspaceAnswers;
    // In the unsaved-changes question 1 discards and 2 saves, while 0 or no value cancels. In the
    // restore question 1 restores and 0 starts fresh. With the queue empty a question counts as
    // dismissed.
    QList<std::optional<int>> choiceAnswers;
    // Grows for the whole test, also across a second make(), so counts taken after a restart
    // include the questions from before it.
    QList<ChoicePrompt> asked;
    // Runs while a question is open, so a test can change the tabs between the moment the page
    // asks and the moment it gets its answer. It stays set and runs again for each later question
    // until it is replaced.
    std::function<void()> whileAsking;
    // Counts file and folder picks, cancelled ones too, but not workspace picks.
    int pickerCalls = 0;
    QStringList folderPickerTitles;
    QString clipboard;

    void SetUp() override { make(AppStart{}); }

    // A test calls this again to play the next program start: the folder, and with it the settings
    // and autosave files, stays, while controller and page are new. Answers still queued carry
    // over, and pointers into the old page or controller are dead afterwards.
    void make(AppStart start) {
        // The old page still uses the old controller, so it must go before the assignment below
        // destroys that controller.
        page.reset();
        start.autosavePath = dir.filePath("pelidorn_autosave.pelidorn");
        controller = std::make_unique<AppController>(store, start);
        // Both loads come before the page is built, so the page starts from the stored state
        // instead of defaults.
        controller->loadAppController();
        settings.loadSettings();
        WindowServices s;
        s.pickFiles = [this](QWidget *, bool, const QString &) {
            ++pickerCalls;
            return fileAnswers.isEmpty() ? QStringList() : fileAnswers.takeFirst();
        };
        s.pickFolder = [this](QWidget *, const QString &, const QString &title) -> std::optional<QString> {
            ++pickerCalls;
            folderPickerTitles << title;
            return folderAnswers.isEmpty() ? std::nullopt : folderAnswers.takeFirst();
        };
        // Serves saving and opening alike, so a test that does both queues one path for each.
        s.pickWorkspaceFile = [this](const FileDialogRequest &) -> std::optional<QString> {
            return workspaceAnswers.isEmpty() ? std::nullopt : workspaceAnswers.takeFirst();
        };
        // The order inside matters: the prompt is recorded, then the hook runs, and only then is
        // the answer taken, so the hook sees the question already listed in asked.
        s.ask = [this](QWidget *, const ChoicePrompt &prompt) -> std::optional<int> {
            asked << prompt;
            if (whileAsking)
                whileAsking();
            return choiceAnswers.isEmpty() ? std::nullopt : choiceAnswers.takeFirst();
        };
        // Reader and writer share one string, so text the page copies can be read back by the page
        // as well as by the test, and the desktop clipboard stays out of it.
        s.clipboardText = [this] { return clipboard; };
        s.setClipboardText = [this](const QString &t) { clipboard = t; };
        s.openExternally = [](const QString &) {};
        s.now = [] { return QDateTime::currentDateTime(); };
        page = std::make_unique<MainWindowPage>(*controller, settings, s);
        // The controller got this path through the start options; the page is told separately, and
        // both have to name the same file.
        page->setAutosavePath(start.autosavePath);
        // Children of a hidden window report isVisible() as false and have no settled layout, so
        // the page gets a fixed size and is shown before a test looks at it.
        page->resize(1100, 760);
        page->show();
    }

    TabManager &tabs() { return controller->tabManager(); }
    QStringList titles() {
        QStringList t;
        for (const auto &tab : tabs().tabs())
            t << tab.title;
        return t;
    }
    // Calls the page's key handler directly, without going through the focused widget, and fails
    // the test if the key is not consumed. Ctrl is the default modifier, so key(Qt::Key_T) means
    // Ctrl+T.
    void key(int k, Qt::KeyboardModifiers m = Qt::ControlModifier, const QString &text = {}) {
        QKeyEvent e(QEvent::KeyPress, k, m, text);
        EXPECT_TRUE(page->handleMainWindowKey(&e)) << k;
    }
    // Opening with WriteOnly truncates, so a second call with the same name replaces the content.
    // The parent folder must already exist. The file is closed when f goes out of scope, so the
    // caller finds the bytes on disk.
    QString file(const QString &name, const QByteArray &bytes = "x\n") {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return dir.filePath(name);
    }
    // mkpath also succeeds for a folder that exists, so repeating a name does no harm.
    QString folder(const QString &name) {
        QDir(dir.path()).mkpath(name);
        return dir.filePath(name);
    }
    // Reads the notice labels alive under the page at this moment; one that has timed out is no
    // longer found. Labels come in child order, which is why tests take last() as the newest.
    // last() needs a non-empty list, so check or wait for that where a notice might not have come.
    QStringList notices() {
        QStringList out;
        for (auto *l : page->findChildren<QLabel *>(QStringLiteral("noticeBar")))
            out << l->text();
        return out;
    }
};

} // namespace

TEST_F(WindowFixture, KeysOpenCloseAndSwitchTabs) {
    key(Qt::Key_T);
    key(Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(titles(), QStringList({"File #1", "File #2"}));
    EXPECT_EQ(tabs().clampedActiveIndex(), 1);
    // The digits count tabs from 1 while the index counts from 0, so Ctrl+1 selects index 0.
    key(Qt::Key_1);
    EXPECT_EQ(tabs().clampedActiveIndex(), 0);
    key(Qt::Key_5); // beyond the last tab: consumed, nothing changes
    EXPECT_EQ(tabs().clampedActiveIndex(), 0);
    key(Qt::Key_W);
    // The remaining tab keeps its number: closing File #1 does not rename File #2.
    EXPECT_EQ(titles(), QStringList({"File #2"}));
    key(Qt::Key_W);
    EXPECT_TRUE(titles().isEmpty());
    key(Qt::Key_W); // no tab: still the window's key
    EXPECT_NE(page->welcomePage(), nullptr);

    // The text is split at its line break into two document lines stored under the clipboard's own
    // path, and the right side stays empty until a second file is chosen.
    clipboard = "one\ntwo";
    key(Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(titles(), QStringList({"<clipboard>"}));
    EXPECT_EQ(controller->documentLines(kClipboardPath), QStringList({"one", "two"}));
    EXPECT_EQ(tabs().tabs()[0].rightPath, "");

    // A plain letter has to be refused, or typing a t into a text field would open a tab.
    QKeyEvent plain(QEvent::KeyPress, Qt::Key_T, Qt::NoModifier, "t");
    EXPECT_FALSE(page->handleMainWindowKey(&plain));
    QKeyEvent ctrlS(QEvent::KeyPress, Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(page->handleMainWindowKey(&ctrlS)); // the focused page's key
}

// The key goes to the line edit and not to the page, so this covers the way from a focused child
// up to the window, which the fixture's key() leaves out.
TEST_F(WindowFixture, KeysReachTheWindowThroughFocusedControls) {
    ASSERT_NE(page->welcomePage(), nullptr);
    QLineEdit *field = page->welcomePage()->leftField();
    field->setFocus();
    QTest::keyClick(field, Qt::Key_T, Qt::ControlModifier);
    EXPECT_EQ(titles(), QStringList({"File #1"}));
}

// Closing the tab that held the focus must not leave the window deaf to its own keys.
TEST_F(WindowFixture, AfterATabClosesTheWindowsKeysStillAnswer) {
    // Qt reports a focus widget only while one of the application's windows is active, so without
    // this step the focus checks below would compare against null.
    QApplication::setActiveWindow(page.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    auto *host = page->findChild<TabContentHost *>();
    ASSERT_NE(host, nullptr);
    key(Qt::Key_T);
    // Each round begins and ends with one tab: the count goes 1, 2, 1 after Ctrl+W, 2 after
    // Ctrl+T, and back to 1. The second round shows that the focus handed on after the first close
    // does not work just once.
    for (int round = 0; round < 2; ++round) {
        key(Qt::Key_T);
        ASSERT_EQ(tabs().count(), 2) << round;
        // A control of the tab's own page has the focus, as the file page's buttons do.
        auto *control = new QLineEdit(host->currentPage());
        // A child added to a page that is already visible stays hidden until it is shown, and a
        // hidden widget cannot take the focus.
        control->show();
        control->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), control) << round;
        QTest::keyClick(control, Qt::Key_W, Qt::ControlModifier);
        ASSERT_EQ(tabs().count(), 1) << round;
        // Lets the event loop finish the removal of the closed page. The control is a child of
        // that page and may be deleted by now, so the lines below ask for the current focus widget
        // and leave the old pointer alone.
        QTest::qWait(20);
        ASSERT_NE(QApplication::focusWidget(), nullptr) << round;
        EXPECT_TRUE(page->isAncestorOf(QApplication::focusWidget())) << round;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_T, Qt::ControlModifier);
        EXPECT_EQ(tabs().count(), 2) << round;
        key(Qt::Key_W);
    }
}

// One pick of two or more files compares the first two and ignores the rest. A pick of a single
// file brings up a second picker for the right side, and cancelling either folder or file step on
// the way opens no tab.
TEST_F(WindowFixture, FilePickerFlows) {
    const QString a = file("a.txt"), b = file("b.txt"), c = file("c.txt");
    fileAnswers = {{a, b, c}};
    page->pickAndCompareFiles();
    EXPECT_EQ(titles(), QStringList({"a.txt ↔ b.txt"}));
    EXPECT_EQ(pickerCalls, 1);

    // Two picks of one file each, so the counter goes from 1 to 3, and the first pick becomes the
    // left side.
    fileAnswers = {{c}, {a}};
    page->pickAndCompareFiles();
    EXPECT_EQ(titles().last(), "c.txt ↔ a.txt");
    EXPECT_EQ(pickerCalls, 3);

    fileAnswers = {{a}}; // the second picker is cancelled
    page->pickAndCompareFiles();
    EXPECT_EQ(tabs().count(), 2);

    const QString l = folder("left"), r = folder("right");
    // Folders are picked one at a time, left before right; here the left is chosen and the right
    // is cancelled.
    folderAnswers = {l, std::nullopt};
    page->pickAndCompareFolders();
    EXPECT_EQ(tabs().count(), 2);
    folderAnswers = {l, r};
    page->pickAndCompareFolders();
    EXPECT_EQ(tabs().tabs().last().type, ComparisonType::directory);

    // With no base file to name it after, the tab gets a fixed title; a merge with paths is titled
    // after its base, such as 3-way: base.c.
    page->openEmptyMergeTab();
    const ComparisonTab merge = tabs().tabs().last();
    EXPECT_EQ(merge.kind, TabKind::merge);
    EXPECT_EQ(merge.title, "Three-way merge");
    EXPECT_TRUE(merge.basePath.isEmpty() && merge.outputPath.isEmpty() && merge.leftPath.isEmpty());
}

TEST_F(WindowFixture, ToolbarMenusRunTheirEntries) {
    MainToolbar *bar = page->toolbar();
    QString offered;
    bar->runMenu = [&](QWidget *, const QList<ToolbarMenuEntry> &entries) {
        QStringList values;
        for (const auto &e : entries)
            values << e.value;
        offered = values.join(',');
        return values.first();
    };
    QTest::mouseClick(bar->moreButton(), Qt::LeftButton);
    EXPECT_EQ(offered, "merge,git");
    EXPECT_EQ(titles(), QStringList({"Three-way merge"}));
    // This runs the save entry while no workspace answer is queued, which counts as a cancelled
    // picker, so no file is written.
    QTest::mouseClick(bar->workspaceButton(), Qt::LeftButton);
    EXPECT_EQ(offered, "save,open");
    QTest::mouseClick(bar->helpButton(), Qt::LeftButton);
    EXPECT_EQ(offered, "tutorial,shortcuts,docs");
    // The tutorial entry chosen by the help click has started the tour at its first step.
    EXPECT_EQ(settings.tourStep(), 0);
    EXPECT_EQ(bar->workspaceButton()->toolTip(), "Save or open a workspace");
    EXPECT_EQ(bar->helpButton()->toolTip(), "Help");
}

TEST_F(WindowFixture, TheGitEntryOpensTheRepositoryOfThePickedFolder) {
    test::GitFixture repo;
    repo.buildHistory();
    // Answers git whatever the menu offers, so both clicks below go to the repository picker, each
    // taking one queued folder.
    page->toolbar()->runMenu = [](QWidget *, const QList<ToolbarMenuEntry> &) { return QStringLiteral("git"); };
    // A subfolder: git names the top level, and the tab is the repository's.
    folderAnswers << repo.repo() + "/dir" << folder("plain");
    QTest::mouseClick(page->toolbar()->moreButton(), Qt::LeftButton);
    // The tab may appear only after the click has returned, so the count is polled.
    ASSERT_TRUE(waitUntil([&] { return tabs().count() == 1; }));
    EXPECT_EQ(titles(), QStringList({"Git: my repo"}));
    EXPECT_EQ(tabs().tabs()[0].repoPath, repo.repo());
    EXPECT_EQ(folderPickerTitles, QStringList({"Select repository folder"}));
    // A folder in no repository: the notice, no tab.
    QTest::mouseClick(page->toolbar()->moreButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !notices().isEmpty(); }));
    EXPECT_EQ(notices(), QStringList({appLocalizationsOf().noGitRepository()}));
    EXPECT_EQ(tabs().count(), 1);
}

TEST_F(WindowFixture, DropsOnTheWelcomePage) {
    // The hint time is shared by the whole process. It is shortened so the wait for the hint to
    // vanish stays brief, and the last line sets 2000 again for the tests that follow.
    setDropHintDurationMs(300);
    const QString a = file("a.txt"), b = file("b.txt"), zip = file("pack.zip"), dirA = folder("d1"), dirB = folder("d2");
    WelcomeDropArea *area = page->welcomePage()->dropArea();
    // Three paths break the count rule and a file with a folder breaks the kind rule. Both leave
    // the tab list alone and only set the hint.
    area->dropPaths({a, b, file("c.txt")}, {});
    EXPECT_EQ(area->hint(), "Drop 1 or 2 items at a time");
    EXPECT_EQ(tabs().count(), 0);
    area->dropPaths({a, dirA}, {});
    EXPECT_EQ(area->hint(), "Drop two files or two folders - not mixed");
    EXPECT_EQ(tabs().count(), 0);
    // The second violation restarted the time: the hint goes only after a full period.
    EXPECT_TRUE(waitUntil([&] { return !area->hint(); }, 5000));

    area->dropPaths({dirA}, {});
    EXPECT_EQ(tabs().tabs().last().type, ComparisonType::directory);
    EXPECT_EQ(tabs().tabs().last().title, "Dir #1");
    EXPECT_EQ(tabs().tabs().last().leftPath, dirA);
    tabs().closeTab(0);
    // The welcome page is asked for again after each closed tab, because the area fetched at the
    // top belongs to the page shown before a tab was opened and need not exist any more.
    page->welcomePage()->dropArea()->dropPaths({zip}, {});
    EXPECT_EQ(tabs().tabs().last().kind, TabKind::archive);
    EXPECT_EQ(tabs().tabs().last().rightArchivePath, "");
    tabs().closeTab(0);
    page->welcomePage()->dropArea()->dropPaths({dirA, dirB}, {});
    EXPECT_EQ(titles(), QStringList({"d1 ↔ d2"}));
    tabs().closeTab(0);
    page->welcomePage()->dropArea()->dropPaths({a}, {});
    // The number counts tabs opened, not files and not tabs still open: the folder was 1, the
    // archive 2, the pair of folders 3, so this is 4 although the others are closed and two of
    // them show no number check here.
    EXPECT_EQ(tabs().tabs().last().title, "File #4");
    EXPECT_EQ(tabs().tabs().last().rightPath, "");
    setDropHintDurationMs(2000);
}

TEST_F(WindowFixture, ASecondViolationRestartsTheHintTime) {
    // In milliseconds: the first hint starts at 0 and would end at 2000, the second starts at
    // about 1500 and ends at about 3500. The check at about 2200 falls between, so it fails if the
    // first timer still clears the hint.
    setDropHintDurationMs(2000);
    const QString a = file("a.txt"), b = file("b.txt"), c = file("c.txt");
    WelcomeDropArea *area = page->welcomePage()->dropArea();
    area->dropPaths({a, b, c}, {});
    QTest::qWait(1500);
    area->dropPaths({a, folder("d")}, {});
    QTest::qWait(700); // past the first hint's two seconds
    EXPECT_EQ(area->hint(), "Drop two files or two folders - not mixed");
    EXPECT_TRUE(waitUntil([&] { return !area->hint(); }, 10000));
}

TEST_F(WindowFixture, FileDropZoneTellsTheHalf) {
    FileDropZone zone(new QWidget);
    zone.resize(400, 200);
    QString got;
    // Starts as false, so the first left check alone would pass even if the callback never ran;
    // the path compared just before it proves that it did.
    bool left = false;
    zone.onDropOne = [&](const QString &p, bool l) {
        got = p;
        left = l;
    };
    const QString a = file("a.txt");
    // The zone is 400 wide, so x = 200 is the first point of the right half and x = 199 the last
    // of the left.
    zone.dropPaths({a}, QPoint(200, 10)); // the middle line counts as the right half
    EXPECT_EQ(got, a);
    EXPECT_FALSE(left);
    zone.dropPaths({a}, QPoint(199, 10));
    EXPECT_TRUE(left);
}

// The compare button and the Return key follow the same rule: text made only of spaces counts as
// empty and opens nothing, while one filled field is enough.
TEST_F(WindowFixture, WelcomeFieldsOpenAComparison) {
    WelcomePage *w = page->welcomePage();
    EXPECT_FALSE(w->compareButton()->isEnabled());
    w->rightField()->setText("   ");
    EXPECT_FALSE(w->compareButton()->isEnabled());
    QTest::keyClick(w->rightField(), Qt::Key_Return);
    EXPECT_EQ(tabs().count(), 0);
    // The spaces around the path are trimmed before it is used, as the stored left path shows.
    // With only one side given, the tab takes the file's name as its title.
    w->leftField()->setText("  " + file("only.txt") + " ");
    EXPECT_TRUE(w->compareButton()->isEnabled());
    QTest::keyClick(w->leftField(), Qt::Key_Return);
    EXPECT_EQ(titles(), QStringList({"only.txt"}));
    EXPECT_EQ(tabs().tabs()[0].leftPath, dir.filePath("only.txt"));
}

TEST_F(WindowFixture, RecentListAndRelativeTimes) {
    WelcomePage *w = page->welcomePage();
    EXPECT_EQ(w->recentToggle()->accessibleName(), "Recent Comparisons");
    QTest::mouseClick(w->recentToggle(), Qt::LeftButton);
    EXPECT_TRUE(w->showRecent());
    auto *none = w->findChild<QLabel *>("noRecent");
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->text(), "No recent comparisons yet");

    // A fixed moment makes the expected texts independent of the day the test runs.
    const QDateTime now(QDate(2024, 3, 13), QTime(12, 0));
    // Seconds before now and the expected text. 59 is still under a minute, and -30 lies half a
    // minute in the future and must not give a negative age. 61 * 60 rounds down to one hour, 25
    // hours back is the previous calendar day, and 8 days back, past the day counts, gives the
    // date itself.
    const std::pair<qint64, QString> cases[] = {
        {59, "Just now"},     {-30, "Just now"},         {61 * 60, "1h ago"},     {5 * 60, "5m ago"},
        {25 * 3600, "Yesterday"}, {3 * 86400, "3 days ago"}, {8 * 86400, "2024-03-05"},
    };
    for (const auto &[secondsAgo, text] : cases)
        EXPECT_EQ(formatRelativeTime(now.addSecs(-secondsAgo), now), text) << secondsAgo;
}

// The recent comparisons are a list: the arrows move, Enter opens the current pair, a click opens
// the pair under the pointer, and each row reads its pair, kind and time.
TEST_F(WindowFixture, RecentListOpensByKeyboardAndByClick) {
    const QString a = file("a.txt"), b = file("b.txt"), c = file("c.txt"), d = file("d.txt");
    // Recorded oldest first; since the list shows the newest first, the folder pair ends up at row
    // 0.
    controller->recordRecentComparison(a, b, ComparisonType::file);
    controller->recordRecentComparison(c, d, ComparisonType::file);
    controller->recordRecentComparison(dir.path(), dir.path(), ComparisonType::directory);
    // Newest first: the folder pair, then c/d, then a/b; the pair opened moves to the front.
    struct Case {
        const char *how;
        int row;
        // The second row number relies on the first case having run: opening c/d from row 1 moves
        // it to the front, giving c/d, folder pair, a/b, so a/b is still at row 2. Reordering the
        // cases means working out the rows again.
        QString left, right;
    } cases[] = {{"keys", 1, c, d}, {"click", 2, a, b}};
    for (const Case &k : cases) {
        // Fetched anew in each round, because a tab was open in between and the earlier welcome
        // page and its list may be gone.
        WelcomePage *w = page->welcomePage();
        ASSERT_NE(w, nullptr) << k.how;
        w->setShowRecent(true);
        RowListView *list = w->recentList();
        ASSERT_NE(list, nullptr) << k.how;
        ASSERT_TRUE(waitUntil([&] { return list->isVisible() && list->height() > 0; }));
        const QString row0 = list->model()->index(0, 0).data(Qt::AccessibleTextRole).toString();
        // The expected text is built from the controller's newest entry, so it reads Folder in the
        // first round and File in the second. Just now holds because the entries were recorded
        // moments ago.
        EXPECT_EQ(row0, controller->recentComparisons()[0].leftPath + " \u2194 " +
                            controller->recentComparisons()[0].rightPath + ", " +
                            (controller->recentComparisons()[0].type == ComparisonType::file ? "File" : "Folder") +
                            ", Just now");
        if (QLatin1String(k.how) == QLatin1String("keys")) {
            list->setFocus(Qt::TabFocusReason);
            // Starting at row 0 makes the number of Down presses equal to the row reached.
            list->setCurrentIndex(list->model()->index(0, 0));
            for (int i = 0; i < k.row; ++i)
                QTest::keyClick(list, Qt::Key_Down);
            EXPECT_EQ(list->currentIndex().row(), k.row);
            QTest::keyClick(list, Qt::Key_Return);
        } else {
            // visualRect is given in the viewport's coordinates, so the click has to go to the
            // viewport and not to the list itself.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                              list->visualRect(list->model()->index(k.row, 0)).center());
        }
        ASSERT_EQ(tabs().count(), 1) << k.how;
        EXPECT_EQ(tabs().tabs()[0].leftPath, k.left) << k.how;
        EXPECT_EQ(tabs().tabs()[0].rightPath, k.right) << k.how;
        // The opened pair moves to the front of the list.
        EXPECT_EQ(controller->recentComparisons()[0].leftPath, k.left) << k.how;
        // Nothing was edited, so this closes without a question and brings the welcome page back
        // for the next case.
        page->closeTabWithConfirmation(0);
        QApplication::processEvents();
    }
}

TEST_F(WindowFixture, CloseWithEditsAsksAndKeepsOrSaves) {
    const QString a = file("a.txt", "one\n"), b = file("b.txt", "two\n");
    controller->openComparison(a, b);
    // Sets the edited text straight in the controller, as no editor is involved; from here on the
    // tab counts as having unsaved changes.
    controller->setDocumentLines(a, {"edited"});
    choiceAnswers = {std::nullopt}; // Cancel
    page->closeTabWithConfirmation(0);
    EXPECT_EQ(tabs().count(), 1);
    EXPECT_TRUE(controller->hasDocumentLines(a));
    // An assert and not an expect, since the next line indexes into the list.
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].title, "Unsaved changes");

    choiceAnswers = {2}; // Save
    page->closeTabWithConfirmation(0);
    EXPECT_EQ(tabs().count(), 0);
    // Reading the file back from disk proves that the save happened before the tab was closed.
    QFile f(a);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "edited"); // no break after the last line, as edited lines are written
}

TEST_F(WindowFixture, FailedSaveInTheCloseFlowKeepsTabAndShowsWhy) {
    const QString a = dir.filePath("gone/a.txt"); // its folder does not exist, so the save fails
    controller->openComparison(a, file("b.txt"));
    controller->setDocumentLines(a, {"edited"});
    choiceAnswers = {2};
    page->closeTabWithConfirmation(0);
    EXPECT_EQ(tabs().count(), 1);
    EXPECT_TRUE(controller->hasDocumentLines(a));
    ASSERT_FALSE(notices().isEmpty());
    EXPECT_TRUE(notices().last().startsWith("Save failed: ")) << notices().last().toStdString();
    // The write guard has to be released when writing fails too, not only after a save that
    // worked.
    EXPECT_FALSE(WriteGuard::isActive());
}

TEST_F(WindowFixture, CloseFlowFindsItsTabAgainAfterTheDialog) {
    const QString a = file("a.txt"), b = file("b.txt");
    controller->addComparisonTabFromUi(ComparisonType::file, file("first.txt"), QString());
    controller->openComparison(a, b);
    controller->addComparisonTabFromUi(ComparisonType::file, file("third.txt"), QString());
    // The id is remembered because the tab's index changes while the question is open.
    const QString asking = tabs().tabs()[1].id;
    controller->setDocumentLines(a, {"edited"});
    // While the question is open, the first tab is closed: the asked-about tab moves to index 0.
    whileAsking = [&] { controller->closeTab(0); };
    choiceAnswers = {1}; // Discard
    // The question is asked for index 1, but by the time of the answer that tab is at index 0.
    // Closing by the old index would hit the third tab, which is why the survivor is checked by
    // title as well as by id.
    page->closeTabWithConfirmation(1);
    ASSERT_EQ(tabs().count(), 1);
    EXPECT_NE(tabs().tabs()[0].id, asking);
    EXPECT_EQ(tabs().tabs()[0].title, "File #3");
    EXPECT_FALSE(controller->hasDocumentLines(a));

    // The asked-about tab itself closed meanwhile: nothing else is closed.
    controller->openComparison(a, b);
    controller->setDocumentLines(a, {"again"});
    // The asked-about pair is again at index 1, behind File #3. The hook removes it, so the
    // discard answer finds no tab with its id and must not fall back to a neighbour.
    whileAsking = [&] { controller->closeTab(1); };
    choiceAnswers = {1};
    page->closeTabWithConfirmation(1);
    EXPECT_EQ(titles(), QStringList({"File #3"}));
}

TEST_F(WindowFixture, PostStartRunsAgreementRestoreTourThenMarksDone) {
    // The page's steps are replaced by recorders, so this tests only their order and who waits for
    // whom: each step that takes a done callback holds back the next one until that callback is
    // called.
    QStringList order;
    std::function<void()> agreementDone;
    page->showAgreement = [&](std::function<void()> done) {
        order << "agreement";
        // Kept and not called yet, which holds the chain at the agreement until the test lets it
        // go on.
        agreementDone = done;
    };
    page->offerRestore = [&](std::function<void()> done) {
        order << "restore";
        done();
    };
    page->startTour = [&] { order << "tour"; };
    page->checkForUpdates = [&] { order << "updates"; };
    page->runPostStart();
    // The update check does not wait for the agreement.
    EXPECT_EQ(order, QStringList({"updates", "agreement"}));
    agreementDone();
    EXPECT_EQ(order, QStringList({"updates", "agreement", "restore", "tour"}));
}

TEST_F(WindowFixture, TourStartsOnlyWhileNotCompleted) {
    page->startTour();
    EXPECT_EQ(settings.tourStep(), 0);
    // Completing the tutorial also ends the tour that is running, and the later startTour call
    // leaves it ended.
    settings.markTutorialCompleted();
    EXPECT_FALSE(settings.tourStep());
    page->startTour();
    EXPECT_FALSE(settings.tourStep());
}

TEST_F(WindowFixture, WorkspaceSaveAndOpenRoundTrip) {
    // Without tabs the save stops at a notice.
    page->saveWorkspace();
    EXPECT_EQ(notices().last(), "No open tabs to save");
    const QString a = file("a.txt"), b = file("b.txt");
    controller->openComparison(a, b);
    // These files do not exist; a merge tab keeps its paths as given, so it can still be saved and
    // restored.
    controller->addMergeTab("/m/base.c", "/m/l.c", "/m/r.c", "/m/out.c");
    // The picked name has no extension; the save adds it, as the check for work.pelidorn shows.
    workspaceAnswers = {dir.filePath("work")};
    page->saveWorkspace();
    EXPECT_EQ(notices().last(), "Workspace saved");
    ASSERT_TRUE(QFile::exists(dir.filePath("work.pelidorn")));

    // Closed from the end, because closing index 0 first would shift the other tab down.
    controller->closeTab(1);
    controller->closeTab(0);
    workspaceAnswers = {dir.filePath("work.pelidorn")};
    page->openWorkspace();
    ASSERT_TRUE(waitUntil([&] { return tabs().count() == 2; }));
    EXPECT_EQ(titles(), QStringList({"a.txt ↔ b.txt", "3-way: base.c"}));
    // The merge tab was opened last and so was active when the workspace was saved, and the active
    // index comes back with the tabs.
    EXPECT_EQ(tabs().clampedActiveIndex(), 1);
    EXPECT_NE(tabs().tabs()[0].id, tabs().tabs()[1].id);

    // Readable JSON but with a version the loader does not accept, so it ends in the same notice
    // as a damaged file.
    workspaceAnswers = {file("bad.pelidorn", "{\"version\": 2}")};
    page->openWorkspace();
    ASSERT_TRUE(waitUntil([&] { return notices().last() == "Could not read workspace file"; }));

    workspaceAnswers = {dir.filePath("no/such/dir/w")};
    page->saveWorkspace();
    EXPECT_TRUE(notices().last().startsWith("Save failed: "));
}

TEST_F(WindowFixture, OpeningAWorkspaceAsksBeforeDroppingEdits) {
    const QString a = file("a.txt"), b = file("b.txt");
    controller->openComparison(a, b);
    workspaceAnswers = {dir.filePath("w")};
    page->saveWorkspace();
    controller->setDocumentLines(a, {"edited"});
    workspaceAnswers = {dir.filePath("w.pelidorn")};
    choiceAnswers = {std::nullopt}; // Cancel
    // The saved workspace holds the same pair of files, so a title could not show whether the tab
    // was replaced; the id is compared instead.
    const QString before = tabs().tabs()[0].id;
    page->openWorkspace();
    ASSERT_TRUE(waitUntil([&] { return asked.size() == 1; }));
    EXPECT_EQ(tabs().tabs()[0].id, before);
    EXPECT_TRUE(controller->hasDocumentLines(a));
}

TEST_F(WindowFixture, ExitCheckAsksAboutEditsOfClosedTabs) {
    // With nothing edited the window may close at once, and no question is put.
    EXPECT_EQ(page->confirmExit(), MainWindowPage::ExitAnswer::exit);
    EXPECT_TRUE(asked.isEmpty());
    const QString a = file("a.txt", "one\n"), b = file("b.txt");
    controller->openComparison(a, b);
    // The same left file in a second tab. Edits belong to the path and not to the tab, so the
    // question below speaks of 1 file and not 2.
    controller->openComparison(a, file("c.txt"));
    controller->setDocumentLines(a, {"edited"});
    // The controller closes tabs without asking; only the page's closeTabWithConfirmation puts the
    // question. That is how edits can remain with no tab showing them.
    controller->closeTab(1);
    controller->closeTab(0); // the edits outlive their tabs
    choiceAnswers = {std::nullopt};
    EXPECT_EQ(page->confirmExit(), MainWindowPage::ExitAnswer::cancel);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].body, "1 file has unsaved changes across open tabs.\nDo you want to save before closing?");
    choiceAnswers = {2};
    EXPECT_EQ(page->confirmExit(), MainWindowPage::ExitAnswer::exit);
    QFile f(a);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "edited"); // no break after the last line, as edited lines are written
    // An ordinary start leaves the exit code alone even after a save; only a merge launch sets
    // one.
    EXPECT_FALSE(page->exitCode());
}

TEST_F(WindowFixture, SaveAllThatFailsKeepsTheWindowOpen) {
    const QString a = dir.filePath("gone/a.txt"); // its folder does not exist
    // No tab is opened at all: edits held by the controller are enough to bring up the exit
    // question.
    controller->setDocumentLines(a, {"edited"});
    choiceAnswers = {2};
    // The answer was to save, yet the result is cancel, because leaving after a failed write would
    // lose the edits.
    EXPECT_EQ(page->confirmExit(), MainWindowPage::ExitAnswer::cancel);
    EXPECT_TRUE(controller->hasDocumentLines(a));
    EXPECT_TRUE(notices().last().startsWith("Save failed: "));
}

TEST_F(WindowFixture, MergeStartExitCodes) {
    AppStart start;
    // In a merge launch the exit code tells the calling program how it ended: 1 when the edits are
    // discarded, 0 when they are saved, and untouched when nothing was edited.
    start.isMergeLaunch = true;
    start.pendingMerge = MergeLaunchRequest{file("base.txt"), file("l.txt"), file("r.txt"), file("out.txt")};
    make(start);
    EXPECT_EQ(page->confirmExit(), MainWindowPage::ExitAnswer::exit); // nothing edited
    EXPECT_FALSE(page->exitCode());
    controller->setDocumentLines(dir.filePath("out.txt"), {"merged"});
    choiceAnswers = {1};
    EXPECT_EQ(page->confirmExit(), MainWindowPage::ExitAnswer::exit);
    EXPECT_EQ(page->exitCode(), 1);
    // The output is edited again after the discard, so the second question has something to save
    // and the code moves from 1 to 0.
    controller->setDocumentLines(dir.filePath("out.txt"), {"merged"});
    choiceAnswers = {2};
    EXPECT_EQ(page->confirmExit(), MainWindowPage::ExitAnswer::exit);
    EXPECT_EQ(page->exitCode(), 0);
}

TEST_F(WindowFixture, RestoreOfferAtStart) {
    const QString a = file("a.txt"), b = file("b.txt");
    controller->openComparison(a, b);
    controller->openComparison(b, a);
    // Writes the autosave file directly, with index 1 as the active tab, so the test need not wait
    // for the program's own autosave.
    autosaveTabs(dir.filePath("pelidorn_autosave.pelidorn"), workspaceTabsOf(tabs()), 1);
    make(AppStart{}); // the next start, without paths
    ASSERT_TRUE(controller->restoreOffered());
    choiceAnswers = {1};
    bool done = false;
    page->restoreSessionAtStart([&] { done = true; });
    // The file is read in the background: the question comes after the call has returned.
    EXPECT_TRUE(asked.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return done; }));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].title, "Restore previous session?");
    EXPECT_EQ(asked[0].body, "2 tabs from your last session are available.");
    EXPECT_EQ(titles(), QStringList({"a.txt ↔ b.txt", "b.txt ↔ a.txt"}));
    done = false;
    // The offer is spent for this run, so the callback comes before the call returns and no second
    // question is recorded. It still has to be called, or whatever follows at start would never
    // run.
    page->restoreSessionAtStart([&] { done = true; }); // once per run
    EXPECT_TRUE(done);
    EXPECT_EQ(asked.size(), 1);

    // A new start offers the same file again, so restoring it earlier did not remove it.
    make(AppStart{});
    choiceAnswers = {0}; // Start fresh leaves the file for the next start
    done = false;
    page->restoreSessionAtStart([&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    // One question from each of the two starts, as the record is not cleared between them.
    EXPECT_EQ(asked.size(), 2);
    EXPECT_EQ(tabs().count(), 0);
    EXPECT_TRUE(autosaveExists(dir.filePath("pelidorn_autosave.pelidorn")));
}

TEST_F(WindowFixture, RefusedAutosaveAndWorkspaceFilesLoseNothing) {
    // Nested deeper than any session: refused without a question, the window goes on, the file
    // stays for the user to look at.
    const QByteArray deep = QByteArray("{\"version\": 1, \"tabs\": [") + QByteArray(100000, '[');
    // Has to be in place before make(), so that the new controller finds it when it decides
    // whether to offer a restore.
    const QString autosave = file("pelidorn_autosave.pelidorn", deep);
    make(AppStart{});
    ASSERT_TRUE(controller->restoreOffered());
    bool done = false;
    page->restoreSessionAtStart([&] { done = true; });
    // Refusing the file must still end in the done callback; the steps after the restore wait for
    // it.
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(tabs().count(), 0);
    EXPECT_TRUE(QFileInfo::exists(autosave));

    // Opening such a workspace (or one past the size limit) over open tabs: the notice, and the
    // tabs stay.
    const QString a = file("a.txt"), b = file("b.txt");
    for (const QString &bad : {file("deep.pelidorn", deep), file("huge.pelidorn", QByteArray(17 * 1024 * 1024, ' '))}) {
        SCOPED_TRACE(bad.toStdString());
        // A fresh page for each file starts without notices, so the wait below can only be ended
        // by the notice of this round.
        make(AppStart{});
        controller->openComparison(a, b);
        const QString before = tabs().tabs()[0].id;
        workspaceAnswers = {bad};
        page->openWorkspace();
        ASSERT_TRUE(waitUntil([&] { return !notices().isEmpty(); }));
        EXPECT_EQ(notices().last(), "Could not read workspace file");
        ASSERT_EQ(tabs().count(), 1);
        EXPECT_EQ(tabs().tabs()[0].id, before);
    }
}

TEST_F(WindowFixture, TabStripShowsTabsAndSelectsOnClick) {
    // With no tab open the strip is hidden, and the first tab brings it up.
    EXPECT_FALSE(page->tabStrip()->isVisible());
    controller->addComparisonTabFromUi(ComparisonType::file);
    controller->addComparisonTabFromUi(ComparisonType::directory);
    TabStripBar *bar = page->tabStrip()->bar();
    ASSERT_EQ(bar->count(), 2);
    EXPECT_TRUE(page->tabStrip()->isVisible());
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(0).topLeft() + QPoint(20, 18));
    EXPECT_EQ(tabs().clampedActiveIndex(), 0);
    QTest::mouseClick(page->tabStrip()->addButton(), Qt::LeftButton);
    // The folder tab took number 2, so the next file tab is number 3.
    EXPECT_EQ(titles().last(), "File #3");
    // A type without a registered page shows the empty state.
    EXPECT_EQ(page->tabHost()->currentPage()->objectName(), "emptyTabState");
    const QString id = tabs().tabs()[0].id;
    // Kept only to compare addresses: an update must not rebuild the page, which would lose its
    // state. The pointer must not be used once the tab is closed below.
    QWidget *first = page->tabHost()->pageFor(id);
    controller->updateTab(id, TabUpdate{.title = QString("renamed")});
    EXPECT_EQ(page->tabHost()->pageFor(id), first); // kept alive across updates
    QTest::mouseClick(bar->closeButton(0), Qt::LeftButton);
    EXPECT_EQ(tabs().count(), 2);
    EXPECT_EQ(page->tabHost()->pageFor(id), nullptr);
}

// The strip is one Tab stop whose arrow keys, Home and End choose the tab, and a screen reader
// reads it as a list of page tabs named by their titles, the chosen one selected.
TEST_F(WindowFixture, TheTabStripIsOneListOfPageTabsForKeysAndScreenReaders) {
    for (int i = 0; i < 3; ++i)
        controller->addComparisonTabFromUi(ComparisonType::file);
    TabStripBar *bar = page->tabStrip()->bar();
    ASSERT_EQ(bar->count(), 3);
    EXPECT_EQ(bar->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
    // A close button that took the focus would be one more Tab stop for each tab.
    for (int i = 0; i < bar->count(); ++i)
        EXPECT_EQ(bar->closeButton(i)->focusPolicy(), Qt::NoFocus) << i;
    // Each step starts where the one before ended: Home goes to 0, Right to 1, End to 2, and Left
    // back to 1, which is also the tab expected as selected further down.
    const struct {
        Qt::Key key;
        int active;
    } steps[] = {{Qt::Key_Home, 0}, {Qt::Key_Right, 1}, {Qt::Key_End, 2}, {Qt::Key_Left, 1}};
    for (const auto &step : steps) {
        QTest::keyClick(bar, step.key);
        // The controller and the bar each hold an active index, and both have to follow the key.
        EXPECT_EQ(tabs().clampedActiveIndex(), step.active) << step.key;
        EXPECT_EQ(bar->currentIndex(), step.active) << step.key;
    }
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(bar);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::PageTabList);
    // At least three, since the bar may expose other children besides its tabs.
    ASSERT_GE(list->childCount(), 3);
    for (int i = 0; i < 3; ++i) {
        QAccessibleInterface *tab = list->child(i);
        ASSERT_NE(tab, nullptr);
        EXPECT_EQ(tab->role(), QAccessible::PageTab) << i;
        EXPECT_EQ(tab->text(QAccessible::Name), titles()[i]);
        EXPECT_EQ(bool(tab->state().selected), i == 1) << i;
    }
}

// Tabs that do not fit keep their widths and scroll sideways: the chosen tab is scrolled into
// view, and the wheel moves them.
TEST_F(WindowFixture, TabsThatDoNotFitScrollSideways) {
    page->resize(500, 400);
    for (int i = 0; i < 12; ++i)
        controller->addComparisonTabFromUi(ComparisonType::file);
    TabStripBar *bar = page->tabStrip()->bar();
    TabStrip *strip = page->tabStrip();
    // Maps the tab's rectangle from the bar to the strip and asks for full containment, so a tab
    // cut off at the edge counts as not shown.
    auto shown = [&](int i) {
        const QRect r = bar->tabRect(i);
        return strip->rect().contains(QRect(bar->mapTo(strip, r.topLeft()), r.size()));
    };
    // The tab added last is the active one, and scrolling to it may take a moment, hence the wait.
    EXPECT_TRUE(waitUntil([&] { return shown(11); }));
    EXPECT_FALSE(shown(0));
    EXPECT_EQ(bar->tabRect(0).width(), bar->tabRect(1).width()); // "File #1", "File #2": not squeezed
    QTest::keyClick(bar, Qt::Key_Home);
    EXPECT_TRUE(waitUntil([&] { return shown(0); }));
    EXPECT_FALSE(shown(11));
    const QPointF at(bar->tabRect(1).center());
    // An angle delta of -120 is one notch of an ordinary wheel, turned towards the user. After
    // Home the row is at its start, so this notch pushes the first tab out of view.
    QWheelEvent turn(at, QPointF(bar->mapToGlobal(at.toPoint())), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                     false);
    QApplication::sendEvent(bar, &turn);
    EXPECT_FALSE(shown(0));
    EXPECT_EQ(tabs().clampedActiveIndex(), 0); // the wheel does not choose another tab
}

namespace {
// Delivers the event straight to the widget, so the result does not depend on where the real
// pointer is.
void sendHover(QWidget *w, bool on) {
    QEvent e(on ? QEvent::Enter : QEvent::Leave);
    QApplication::sendEvent(w, &e);
}
// Pictures of different sizes cannot be compared pixel by pixel, so they count as differing in
// every pixel of the first.
int differingPixels(const QImage &a, const QImage &b) {
    if (a.size() != b.size())
        return a.width() * a.height();
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                ++n;
    return n;
}
// How much each column differs from the picture's corner (the background).
std::vector<int> columnInk(const QImage &image) {
    // A common format with alpha makes the four channels comparable whatever format the grab came
    // in. The corner pixel must be background, or the whole profile is measured against ink.
    const QImage img = image.convertToFormat(QImage::Format_ARGB32);
    const QColor bg = img.pixelColor(0, 0);
    std::vector<int> ink(size_t(img.width()), 0);
    for (int x = 0; x < img.width(); ++x)
        for (int y = 0; y < img.height(); ++y) {
            const QColor c = img.pixelColor(x, y);
            // A pixel equal to the background adds 0; an opaque white one on opaque black adds 3 *
            // 255 = 765.
            ink[size_t(x)] += qAbs(c.red() - bg.red()) + qAbs(c.green() - bg.green()) + qAbs(c.blue() - bg.blue()) +
                              qAbs(c.alpha() - bg.alpha());
        }
    return ink;
}
// Sums the differences column by column; 0 means equal profiles. For {0, 5, 9} and {9, 5, 0} it
// gives 18, and after reversing one of them 0. Columns beyond the shorter profile are ignored.
int profileDistance(const std::vector<int> &a, const std::vector<int> &b) {
    int d = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        d += qAbs(a[i] - b[i]);
    return d;
}
} // namespace

TEST_F(WindowFixture, HoverLooksOfTheWindowControlsFadeInAndOut) {
    controller->addComparisonTabFromUi(ComparisonType::file);
    controller->addComparisonTabFromUi(ComparisonType::file); // the first is inactive: it shows hover
    MainToolbar *bar = page->toolbar();
    const QList<HoverControl *> controls{bar->filesButton(), bar->workspaceButton(), bar->helpButton(),
                                         bar->settingsButton(), page->tabStrip()->addButton()};
    // The animation scale is shared by the process. At 1.0 the fades take real time, so the
    // progress can be caught below 1 right after the pointer enters.
    motion::setAnimationScale(1.0);
    for (HoverControl *c : controls) {
        const QImage resting = c->grab().toImage();
        sendHover(c, true);
        EXPECT_LT(c->hoverProgress(), 1.0) << c->metaObject()->className(); // starts at rest and moves
        EXPECT_TRUE(waitUntil([&] { return c->hoverProgress() >= 1.0; }, 5000));
        EXPECT_GT(differingPixels(resting, c->grab().toImage()), 0) << c->metaObject()->className();
        sendHover(c, false);
        EXPECT_TRUE(waitUntil([&] { return c->hoverProgress() <= 0.0; }, 5000));
        // Back at rest the picture has to match the first one pixel for pixel, so no trace of the
        // hover colour may stay behind.
        EXPECT_EQ(differingPixels(resting, c->grab().toImage()), 0) << c->metaObject()->className();
    }
    // The inactive tab the same way, as the pointer moves onto it and leaves the strip.
    TabStripBar *strip = page->tabStrip()->bar();
    const QRect tab = strip->tabRect(0);
    const QImage resting = strip->grab(tab).toImage();
    // The bar has to learn from the position which tab is under the pointer, so it gets a move
    // event with no button pressed and not a bare enter event.
    QMouseEvent onTab(QEvent::MouseMove, QPointF(tab.center()), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(strip, &onTab);
    EXPECT_LT(strip->hoverProgress(0), 1.0);
    EXPECT_TRUE(waitUntil([&] { return strip->hoverProgress(0) >= 1.0; }, 5000));
    EXPECT_GT(differingPixels(resting, strip->grab(tab).toImage()), 0);
    EXPECT_EQ(strip->hoverProgress(1), 0.0); // the active tab shows no hover
    sendHover(strip, false);
    EXPECT_TRUE(waitUntil([&] { return strip->hoverProgress(0) <= 0.0; }, 5000));
    EXPECT_EQ(differingPixels(resting, strip->grab(tab).toImage()), 0);
    motion::setAnimationScale(0);
    sendHover(controls[0], true);
    EXPECT_EQ(controls[0]->hoverProgress(), 1.0); // no animation: the hovered look at once
    // Takes the button out of its hovered state before animations are switched on again.
    sendHover(controls[0], false);
    motion::setAnimationScale(1.0);
}

TEST_F(WindowFixture, IconsThatPointMirrorInRightToLeftLayouts) {
    controller->addMergeTab("base.txt", "left.txt", "right.txt", "out.txt");
    ASSERT_EQ(tabs().count(), 1);
    QWidget *help = page->toolbar()->helpButton();
    QWidget *settingsButton = page->toolbar()->settingsButton();
    auto iconOf = [&](QWidget *w) { return w->grab().toImage(); };
    auto mergeTabIcon = [&] {
        TabStripBar *bar = page->tabStrip()->bar();
        // Cuts out a piece 14 wide and 36 high, 12 pixels in from the tab's left edge, where the
        // icon is drawn. tabRect is read at each call, because the tab can move when the layout
        // direction changes.
        return bar->grab(QRect(bar->tabRect(0).x() + 12, 0, 14, 36)).toImage();
    };
    auto shot = [&](Qt::LayoutDirection direction) {
        page->setLayoutDirection(direction);
        // The checks below go by position in this list: 0 is help, 1 the merge icon, 2 the
        // settings gear.
        return QList<QImage>{iconOf(help), mergeTabIcon(), iconOf(settingsButton)};
    };
    const QList<QImage> ltr = shot(Qt::LeftToRight);
    const QList<QImage> rtl = shot(Qt::RightToLeft);
    // Help and the merge icon are drawn mirrored: the ink of each column of the right-to-left
    // picture matches the left-to-right one read backwards. The settings gear is not mirrored.
    for (int i : {0, 1}) {
        const std::vector<int> a = columnInk(ltr[i]), b = columnInk(rtl[i]);
        const std::vector<int> reversed(a.rbegin(), a.rend());
        // The mirrored match must be more than four times closer than the plain one: a distance of
        // 100 after reversing passes only if the plain distance is above 400. This leaves room for
        // small drawing differences, yet two unmirrored pictures fail it, and so does a pair of
        // equal symmetric ones, where 0 is not less than 0.
        EXPECT_LT(profileDistance(reversed, b) * 4, profileDistance(a, b)) << i;
    }
    EXPECT_EQ(differingPixels(ltr[2], rtl[2]), 0);
    // The menus' documentation entry too.
    page->setLayoutDirection(Qt::RightToLeft);
    // The direction is set before each menu is built, so one menu is made under each layout.
    std::unique_ptr<QMenu> rtlMenu(makeToolbarMenu(help, helpMenuEntries()));
    page->setLayoutDirection(Qt::LeftToRight);
    std::unique_ptr<QMenu> ltrMenu(makeToolbarMenu(help, helpMenuEntries()));
    // Index 2 is the docs entry, after tutorial and shortcuts.
    const std::vector<int> a = columnInk(ltrMenu->actions()[2]->icon().pixmap(30, 30).toImage());
    const std::vector<int> b = columnInk(rtlMenu->actions()[2]->icon().pixmap(30, 30).toImage());
    EXPECT_LT(profileDistance(std::vector<int>(a.rbegin(), a.rend()), b) * 4, profileDistance(a, b));
}

TEST_F(WindowFixture, CopyDiagnosticsPutsTheLogOnTheClipboard) {
    logWarning("diagnostic line for the test");
    page->copyDiagnostics();
    // Only contained and not equal, since the copied text also carries the program's name, its
    // version and other log lines.
    EXPECT_TRUE(clipboard.contains("diagnostic line for the test"));
    EXPECT_EQ(notices().last(), "Diagnostics copied to clipboard");
}

TEST_F(WindowFixture, CopyDiagnosticsSaysWhetherTheClipboardTookTheText) {
    // Even with no record the text names the program and its version.
    page->copyDiagnostics();
    EXPECT_TRUE(clipboard.startsWith("Pelidorn 1.")) << clipboard.toStdString();
    // A clipboard that keeps something else (no owner, another program took it): no success notice.
    page.reset();
    QString stuck = "older text";
    WindowServices s = defaultWindowServices();
    // Setting is ignored and reading gives older text, so the page can tell that the copy failed
    // only by reading the clipboard back and comparing.
    s.setClipboardText = [](const QString &) {};
    s.clipboardText = [&stuck] { return stuck; };
    page = std::make_unique<MainWindowPage>(*controller, settings, s);
    page->show();
    page->copyDiagnostics();
    EXPECT_TRUE(notices().last().startsWith("Copy failed: ")) << notices().join(" | ").toStdString();
}

TEST_F(WindowFixture, ATabWithUnsavedEditsIsMarkedUntilItsTextIsBackToTheFile) {
    const QString a = file("a.txt", "one\n"), b = file("b.txt", "two\n");
    controller->openComparison(a, b);
    // The file's text one followed by a line break is held as two lines, the second one empty.
    // Edits are compared with this list, so the test has to spell out the empty last line as well.
    controller->editedDocuments().setFileLines(a, {"one", ""}); // as the text page read it
    ASSERT_EQ(page->tabStrip()->bar()->count(), 1);
    EXPECT_FALSE(page->tabStrip()->bar()->isUnsaved(0));
    controller->setDocumentLines(a, {"one!", ""});
    EXPECT_TRUE(page->tabStrip()->bar()->isUnsaved(0));
    // Back at the file's text: nothing is unsaved, closing asks nothing.
    controller->setDocumentLines(a, {"one", ""});
    // Text equal to the file is dropped from the edits altogether, which is why mark and question
    // go away together.
    EXPECT_FALSE(controller->hasDocumentLines(a));
    EXPECT_FALSE(page->tabStrip()->bar()->isUnsaved(0));
    page->closeTabWithConfirmation(0);
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(tabs().count(), 0);
}

// Bytes overwritten in a hex view count as unsaved edits for the tab's close question and the
// exit question: Cancel keeps tab and edits, Discard drops them, Save writes them over the file.
TEST_F(WindowFixture, HexEditsAreAskedAboutWhenATabClosesOrTheWindowQuits) {
    struct Case {
        // A missing answer and 0 both mean cancel; the close cases use the first and the exit
        // cases the second, so both forms are covered.
        const char *name;
        bool exit;
        std::optional<int> answer;
        QByteArray fileAfter;
        bool editsKept;
    };
    // The length is given because the first byte is zero, and a plain C string would end there and
    // leave an empty array.
    const QByteArray original("\x00\x01\x02\x03", 4), edited("\x00\xff\x02\x03", 4);
    const Case cases[] = {
        {"close, cancel", false, std::nullopt, original, true}, {"close, discard", false, 1, original, false},
        {"close, save", false, 2, edited, false},               {"exit, cancel", true, 0, original, true},
        {"exit, discard", true, 1, original, false},            {"exit, save", true, 2, edited, false},
    };
    // Tied to this controller, so the reference must not be used after another make().
    HexEditStore &store = HexEditStore::of(controller.get());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The case before may have been cancelled and left its tab open; the controller closes it
        // without a question.
        while (tabs().count() > 0)
            controller->closeTab(0);
        asked.clear();
        const QString a = file("a.bin", original);
        controller->openComparison(a, file("b.bin", original));
        ASSERT_EQ(tabs().count(), 1);
        EXPECT_FALSE(page->tabStrip()->bar()->isUnsaved(0));
        // Puts 0xff at offset 1, turning 00 01 02 03 into 00 ff 02 03. The baseline is taken from
        // the file as just written, so the later save finds it unchanged and may write.
        store.setEdits(a, {{1, '\xff'}}, saveBaselineOf(a));
        EXPECT_TRUE(page->tabStrip()->bar()->isUnsaved(0));
        choiceAnswers = {c.answer};
        if (c.exit) {
            EXPECT_EQ(page->confirmExit(),
                      c.answer == 0 ? MainWindowPage::ExitAnswer::cancel : MainWindowPage::ExitAnswer::exit);
        } else {
            page->closeTabWithConfirmation(0);
            // This asks whether there is an answer, not which one. It fits because the close cases
            // cancel with no value; a close case that cancels with 0 would need another
            // expectation.
            EXPECT_EQ(tabs().count(), c.answer ? 0 : 1);
        }
        ASSERT_EQ(asked.size(), 1);
        QFile f(a);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), c.fileAfter);
        EXPECT_EQ(store.hasEdits(a), c.editsKept);
        // The cancelled cases keep their edits, which would otherwise show up as unsaved in the
        // next round before it has set its own.
        store.dropEdits(a);
    }
}

// A save that cannot write (the file was replaced since the edits began) keeps the tab, the
// window and the edits, and says why.
TEST_F(WindowFixture, AFailedSaveOfHexEditsKeepsThemAndTheTab) {
    const QString a = file("a.bin", "abcd");
    controller->openComparison(a, file("b.bin", "abcd"));
    HexEditStore &store = HexEditStore::of(controller.get());
    // The baseline is recorded before the file is swapped, so the save can see that the file at
    // this path is no longer the one the edits were made on.
    store.setEdits(a, {{0, 'X'}}, saveBaselineOf(a));
    // Moved aside rather than removed: a removed file's inode can be handed straight to the new one.
    QFile::rename(a, a + ".old");
    file("a.bin", "other");
    choiceAnswers = {2};
    page->closeTabWithConfirmation(0);
    EXPECT_EQ(tabs().count(), 1);
    EXPECT_TRUE(store.hasEdits(a));
    ASSERT_FALSE(notices().isEmpty());
    EXPECT_TRUE(notices().last().startsWith("Save failed: ")) << notices().last().toStdString();
    // The first save failed, so the same edits are asked about again on exit, and the second
    // failure must keep the window open.
    choiceAnswers = {2};
    EXPECT_EQ(page->confirmExit(), MainWindowPage::ExitAnswer::cancel);
    EXPECT_TRUE(store.hasEdits(a));
    QFile f(a);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The new file's content must survive, since writing edits made for the old bytes into it
    // would damage it.
    EXPECT_EQ(f.readAll(), "other");
    EXPECT_FALSE(WriteGuard::isActive());
}

TEST(WindowDialogs, ShortcutsDialogListsFifteenRows) {
    // Asserted first, because the checks below index row 8 and the last row.
    ASSERT_EQ(keyboardShortcutList().size(), 15);
    EXPECT_EQ(keyboardShortcutList().first().first, "Save file");
    EXPECT_EQ(keyboardShortcutList()[8].second, QStringLiteral("Ctrl+1–9"));
    EXPECT_EQ(keyboardShortcutList().last().second, "Ctrl+?");
    KeyboardShortcutsDialog d(nullptr);
    // 31 labels: two for each of the 15 rows and one more. Adding any other label to the dialog
    // breaks this count.
    EXPECT_EQ(d.findChildren<QLabel *>().size(), 1 + 2 * 15);
}

TEST(WindowDialogs, UpdateDialogActions) {
    QTemporaryDir dir;
    SettingsStore store(dir.filePath("s.ini"));
    SettingsModel settings(store);
    settings.loadSettings();
    QStringList opened;
    // No changelog text and a download address without encryption: the first makes the dialog show
    // its replacement line in italics, the second makes the download button open nothing.
    ReleaseInfo release{"2.0.0", "https://x/changes", "http://insecure.example/download", std::nullopt};
    {
        UpdateAvailableDialog d(release, "1.1.2", &settings, [&](const QString &u) { opened << u; }, nullptr);
        EXPECT_EQ(d.findChild<QPlainTextEdit *>("changelog")->toPlainText(), "Changelog unavailable");
        EXPECT_TRUE(d.findChild<QPlainTextEdit *>("changelog")->font().italic());
        d.findChild<QPushButton *>("download")->click();
        EXPECT_TRUE(opened.isEmpty()); // only https is opened
    }
    release.downloadUrl = "https://releases.example/pelidorn-2.0.0.tar.gz";
    // 200 lines are far more than fit, so the text box has to scroll inside its height limit and
    // not stretch the dialog.
    release.changelogText = QString("line\n").repeated(200);
    {
        UpdateAvailableDialog d(release, "1.1.2", &settings, [&](const QString &u) { opened << u; }, nullptr);
        EXPECT_LE(d.findChild<QPlainTextEdit *>("changelog")->maximumHeight(), 240);
        d.findChild<QPushButton *>("download")->click();
        EXPECT_EQ(opened, QStringList({release.downloadUrl}));
    }
    {
        // No opener is passed, as skipping does not need one. What gets stored is the offered
        // version, not the running 1.1.2.
        UpdateAvailableDialog d(release, "1.1.2", &settings, {}, nullptr);
        d.findChild<QPushButton *>("skip")->click();
        EXPECT_EQ(settings.skippedUpdateVersion(), "2.0.0");
    }
}

TEST(WindowDialogs, IdenticalNoticeOrDialog) {
    QWidget w;
    w.resize(600, 400);
    w.show();
    showIdenticalNotice(&w, false);
    auto *bar = w.findChild<QLabel *>("noticeBar");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->text(), "Files are identical");
    // The plain notice goes away by itself, and the wait also clears the window before the dialog
    // variant is tried.
    EXPECT_TRUE(waitUntil([&] { return !w.findChild<QLabel *>("noticeBar"); }, 10000));

    int exits = 0;
    showIdenticalNotice(&w, true, [&] { ++exits; });
    QPushButton *ok = nullptr;
    // The dialog may appear only after the call has returned, so the wait looks for its button and
    // stores it in the same step.
    ASSERT_TRUE(waitUntil([&] { return (ok = w.findChild<QPushButton *>("identicalOk")) != nullptr; }));
    // Escape closes an ordinary Qt dialog. Here it must not, because the callback would then be
    // skipped; only the button ends the dialog, and it runs the callback exactly once.
    QTest::keyClick(ok->window(), Qt::Key_Escape);
    EXPECT_TRUE(ok->window()->isVisible());
    ok->click();
    EXPECT_EQ(exits, 1);
}
