// The Git page offscreen on a repository made with the real git: loading from a subfolder, the
// rows of each list, the working tree's conflict and untracked file, the diff of each kind of
// change, the pair written into private temporary files (gone with their tab), the conflict handed
// to the merge page whose save writes the conflicted working file, and stale answers.
#include "ui/compare/git_page.h"

#include "app/app_controller.h"
#include "app/settings_store.h"
#include "l10n/app_localizations.h"
#include "ui/compare/merge_output_pane.h"
#include "ui/shell/controls/motion.h"
#include "ui/text/view/text_diff_view.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include "support/git_fixture.h"
#include "support/tab_round.h"
#include "support/wait_until.h"

#include <memory>

using namespace pelidorn;
using pelidorn::test::GitFixture;

namespace {

// Gives "<missing>" for a file that cannot be opened, so that an absent file never passes for an
// empty one. The pair test depends on this: its left side must exist and hold nothing.
QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A test calls open() once, which builds the controller, its git tab and the page, then moves
// through the lists with chooseCommitRow() and chooseFile() and reads the outcome from state().
// The repository is built once and shared by the tests of the suite, so a test that changes
// working files needs a GitFixture of its own.
struct GitPageTest : ::testing::Test {
    static GitFixture *repo;
    static QTemporaryDir *runtime;
    static void SetUpTestSuite() {
        runtime = new QTemporaryDir;
        // Set before any test runs, because the pair files are expected below this folder and not
        // in the real runtime folder of the user.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime->path()));
        repo = new GitFixture;
        repo->buildHistory();
    }
    static void TearDownTestSuite() {
        delete repo;
        delete runtime;
    }

    // Must stay above store, whose initializer takes a path from it: members are initialized in
    // the order of their declaration.
    QTemporaryDir dir;
    SettingsStore store{dir.filePath("settings.ini")};
    // Declared before page, so it is destroyed after it: the page's context holds a bare pointer
    // to this controller.
    std::unique_ptr<AppController> controller;
    std::unique_ptr<GitComparePage> page;
    motion::ScopedNoAnimations noAnimations;
    struct Pair {
        QString left, right, folder;
    };
    // What the page asked its environment to open, recorded here instead of becoming tabs. The
    // requests may come some time after the key or signal, so tests wait for an entry before they
    // read one.
    QList<Pair> pairs;
    QList<MergeTabRequest> merges;

    // Returns void because the ASSERT macros need it. A failed one leaves only this helper, not
    // the test that called it; the same goes for chooseCommitRow() and chooseFile().
    void open(const QString &folder, GitPageEnvironment env = {}) {
        AppStart start;
        start.autosavePath = dir.filePath("autosave");
        controller = std::make_unique<AppController>(store, start);
        controller->openGitTab(folder);
        // Only callbacks the caller left empty get a recorder, so a test can pass its own.
        if (!env.openFilePair)
            env.openFilePair = [this](const QString &l, const QString &r, const QString &f) { pairs.append({l, r, f}); };
        if (!env.openMerge)
            env.openMerge = [this](const MergeTabRequest &m) { merges.append(m); };
        TabPageContext context;
        context.controller = controller.get();
        page = std::make_unique<GitComparePage>(env, *controller->activeTab(), context);
        page->resize(1200, 800);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        // The last condition asks for a real outcome, either an error text or at least one commit.
        // The error counts as done because one test opens a folder without a repository, where
        // commits never arrive.
        ASSERT_TRUE(waitUntil([&] { return !state().loading && page->currentBody() != nullptr && state().busySince == std::nullopt &&
                                           (state().errorText || !state().commits.isEmpty()); },
                              20000));
    }
    GitPageState &state() { return page->state(); }
    // Asks for an idle global thread pool besides the three cleared flags, so that a test does not
    // go on while a background job still runs there. False means the wait ran out.
    bool settled() {
        return waitUntil([&] { return !state().loading && !state().filesLoading && !state().diffLoading &&
                                      QThreadPool::globalInstance()->activeThreadCount() == 0; },
                         20000);
    }
    // The index in changedFiles, which the tests also use as the row in the file list, so both
    // must keep the same order. It is -1 when the path is not listed.
    int fileRow(const QString &path) {
        for (int i = 0; i < state().changedFiles.size(); ++i)
            if (state().changedFiles[i].path == path)
                return i;
        return -1;
    }
    // Row 0 is the working tree, which state().commits does not hold: with two commits the list
    // has three rows, and row 1 is commits[0], the newest.
    void chooseCommitRow(int row) {
        page->commitList()->setCurrentIndex(page->commitList()->model()->index(row, 0));
        ASSERT_TRUE(settled());
    }
    // Needs a commit row chosen first, since the changed files are those of the chosen revision.
    // An unlisted path fails here, before an invalid index could clear the current row.
    void chooseFile(const QString &path) {
        const int row = fileRow(path);
        ASSERT_GE(row, 0) << path.toStdString();
        page->fileList()->setCurrentIndex(page->fileList()->model()->index(row, 0));
        ASSERT_TRUE(settled());
    }
};
GitFixture *GitPageTest::repo = nullptr;
QTemporaryDir *GitPageTest::runtime = nullptr;

} // namespace

TEST_F(GitPageTest, LoadsFromASubfolderWithTheCurrentBranchMarked) {
    open(repo->repo() + "/dir");
    EXPECT_EQ(page->currentBody(), page->mainLayout());
    EXPECT_EQ(state().topLevel(), repo->repo());
    ASSERT_EQ(page->branchList()->model()->rowCount(), 4);
    // At start the log is that of HEAD and the current branch (main) is the marked row.
    const QAbstractItemModel *branches = page->branchList()->model();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(branches->index(i, 0).data(GitListModel::SelectedRole).toBool(),
                  branches->index(i, 0).data().toString() == "main");
    const QAbstractItemModel *commits = page->commitList()->model();
    ASSERT_EQ(commits->rowCount(), 3);
    EXPECT_EQ(commits->index(0, 0).data().toString(), appLocalizationsOf().workingTree());
    // The subject itself contains a pipe and must arrive whole, not cut at that character.
    EXPECT_EQ(commits->index(1, 0).data().toString(), "second | with pipe");
    EXPECT_EQ(commits->index(1, 0).data(GitListModel::ChipsRole).toStringList(),
              (QStringList{"HEAD -> main", "origin/main", "origin/HEAD"}));
    EXPECT_EQ(page->filesMessage()->text(), appLocalizationsOf().selectCommitHint());
    EXPECT_EQ(page->diffMessage()->text(), appLocalizationsOf().selectFileToSeeDiff());
}

TEST_F(GitPageTest, NoRepositoryShowsTheMessageAndF5OnARepositoryShowsThePage) {
    QTemporaryDir outside;
    open(outside.path());
    EXPECT_EQ(page->currentBody(), page->errorLabel());
    EXPECT_EQ(page->errorLabel()->text(), appLocalizationsOf().noGitRepository());
    // A copy: the controller's tab keeps the outside path, and the page learns of the repository
    // through tabChanged() alone.
    ComparisonTab tab = *controller->activeTab();
    tab.repoPath = repo->repo();
    page->tabChanged(tab);
    ASSERT_TRUE(settled());
    EXPECT_EQ(page->currentBody(), page->mainLayout());
    EXPECT_EQ(state().commits.size(), 2);
}

TEST_F(GitPageTest, BranchChoiceListsItsLogAndClearsWhatDependsOnIt) {
    open(repo->repo());
    chooseCommitRow(1);
    // Without files listed at this point, the empty list expected after the branch choice would
    // prove nothing.
    ASSERT_FALSE(state().changedFiles.isEmpty());
    // Emits the signal directly, so no mouse position is involved and the list's current row stays
    // where it was.
    page->branchList()->clicked(page->branchList()->model()->index(2, 0)); // origin/feature
    ASSERT_TRUE(settled());
    EXPECT_EQ(state().selectedRef, "origin/feature");
    ASSERT_EQ(state().commits.size(), 2);
    EXPECT_EQ(state().commits[0].subject, "feature work");
    EXPECT_FALSE(state().selectedRevision.has_value());
    EXPECT_TRUE(state().changedFiles.isEmpty());
}

TEST_F(GitPageTest, DiffsOfEachKindOfChange) {
    open(repo->repo());
    struct Case {
        int commitRow;
        QString path;
        int added, removed; // rows only on the right, only on the left
    };
    const QList<Case> cases{
        {1, "del.txt", 0, 1},                                // deleted: its content on the left only
        {1, QString::fromUtf8(test::gitJapaneseName), 1, 0}, // added
        {1, QString::fromUtf8(test::gitQuotedName), 0, 0},   // renamed, same content: no change
        {0, "new file.txt", 1, 0},                           // untracked: nothing on the left
    };
    // Each case chooses its commit row again, because the file list is replaced with the revision:
    // the last case goes from the commit back to the working tree.
    for (const Case &c : cases) {
        chooseCommitRow(c.commitRow);
        chooseFile(c.path);
        ASSERT_TRUE(page->diffView()) << c.path.toStdString();
        int added = 0, removed = 0;
        // A row with a line on both sides counts for neither total, so the renamed file with the
        // same content gives 0 and 0, while the deleted file's single line has only a left side
        // and gives removed = 1.
        for (const DiffLine &row : *state().fileDiffRows) {
            const bool hasLeft = row.leftLine.has_value(), hasRight = row.rightLine.has_value();
            added += !hasLeft && hasRight;
            removed += hasLeft && !hasRight;
        }
        EXPECT_EQ(added, c.added) << c.path.toStdString();
        EXPECT_EQ(removed, c.removed) << c.path.toStdString();
        EXPECT_EQ(page->diffView()->inputs().changes, state().fileDiffRows);
    }
    // The root commit has no parent: no changes.
    chooseCommitRow(2);
    EXPECT_EQ(page->filesMessage()->text(), appLocalizationsOf().noChanges());
}

TEST_F(GitPageTest, WorkingTreeListsTheConflictAndTheUntrackedFile) {
    open(repo->repo());
    chooseCommitRow(0);
    const int conflict = fileRow("a.txt");
    ASSERT_GE(conflict, 0);
    EXPECT_EQ(state().changedFiles[conflict].status, "U");
    EXPECT_GE(fileRow("new file.txt"), 0);
    // The working tree is no commit, so there is no author or message to show.
    EXPECT_FALSE(state().commitDetails.has_value());
    const QModelIndex index = page->fileList()->model()->index(conflict, 0);
    QStyleOptionViewItem option;
    // The button's place is worked out from the row's rectangle, so the option needs the real one
    // before the call. A null result means the row has no button, as for the untracked file below.
    option.rect = page->fileList()->visualRect(index);
    EXPECT_FALSE(GitRowDelegate::resolveButtonRect(option, index).isNull());
    EXPECT_TRUE(GitRowDelegate::resolveButtonRect(option, page->fileList()->model()->index(fileRow("new file.txt"), 0)).isNull());
}

TEST_F(GitPageTest, APairIsWrittenIntoAPrivateFolderWithRevisionLabels) {
    open(repo->repo());
    chooseCommitRow(0);
    chooseFile("new file.txt");
    // Stands for Enter on the row, which the keyboard test presses for real.
    Q_EMIT page->fileList()->activated(page->fileList()->currentIndex());
    ASSERT_TRUE(waitUntil([&] { return !pairs.isEmpty(); }));
    const Pair p = pairs.first();
    EXPECT_TRUE(QFileInfo(p.folder).fileName().startsWith("pelidorn_git_"));
    EXPECT_TRUE(p.folder.startsWith(runtime->path() + "/pelidorn/"));
    // The mask keeps only the read bits of group and others; zero means neither can list the
    // folder.
    EXPECT_EQ(QFileInfo(p.folder).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
    EXPECT_EQ(QFileInfo(p.left).fileName(), "new file@HEAD.txt");
    EXPECT_EQ(QFileInfo(p.right).fileName(), "new file@working-tree.txt");
    // HEAD does not know the untracked file, yet its side is written as an empty file.
    EXPECT_EQ(readAll(p.left), "");
    EXPECT_EQ(readAll(p.right), "untracked\n");

    // A commit's pair carries the hash labels; the renamed file's left side is its older name's.
    chooseCommitRow(1);
    const QString shortHash = repo->secondHash.left(7);
    state().openFilePair(state().changedFiles[fileRow(QString::fromUtf8(test::gitQuotedName))]);
    ASSERT_TRUE(waitUntil([&] { return pairs.size() == 2; }));
    EXPECT_EQ(QFileInfo(pairs[1].left).fileName(), "new \"quoted\" é@" + shortHash + "^.txt");
    EXPECT_EQ(QFileInfo(pairs[1].right).fileName(), "new \"quoted\" é@" + shortHash + ".txt");
    // The parent commit has no file of the new name, so equal content shows that the left side was
    // read under the old name, although its label carries the new one.
    EXPECT_EQ(readAll(pairs[1].left), readAll(pairs[1].right));
}

TEST_F(GitPageTest, ThePairFolderGoesWithItsTab) {
    open(repo->repo(), GitPageEnvironment{});
    // The environment a real window uses, called directly here; the page itself still has the
    // recorders from open().
    GitPageEnvironment window = windowGitPageEnvironment(*controller);
    chooseCommitRow(1);
    const QString folder = [&] {
        const GitPairFiles files = writeGitPairFiles(*state().selectedRevision, state().changedFiles[0], {"a\n", "b\n"});
        window.openFilePair(files.left, files.right, files.folder);
        return files.folder;
    }();
    ASSERT_TRUE(QFileInfo(folder).isDir());
    const int tabs = controller->tabManager().count();
    EXPECT_EQ(controller->activeTab()->type, ComparisonType::file);
    // The pair's tab is the last one, after the git tab, hence tabs - 1. Closing it has to remove
    // the folder at once, as the next line does not wait.
    controller->tabManager().closeTab(tabs - 1);
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST_F(GitPageTest, AConflictOpensAsAMergeWhoseSaveWritesTheWorkingFile) {
    // A repository of its own: the save changes the working file.
    GitFixture own;
    own.buildHistory();
    open(own.repo() + "/dir");
    chooseCommitRow(0);
    const int row = fileRow("a.txt");
    ASSERT_GE(row, 0);
    page->fileList()->setCurrentIndex(page->fileList()->model()->index(row, 0));
    // The shortcut is sent to the file list and acts on its current row, so both are set before
    // the key.
    page->fileList()->setFocus();
    QTest::keyClick(page->fileList(), Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return !merges.isEmpty(); }));
    const MergeTabRequest m = merges.first();
    const QString top = own.repo();
    // The base and theirs paths only name the two stages; their text travels in the request. Left
    // and output are both the real working file, found from the top level although the page was
    // opened in dir.
    EXPECT_EQ(m.basePath, top + "/__git_base__/a.txt");
    EXPECT_EQ(m.leftPath, top + "/a.txt");
    EXPECT_EQ(m.outputPath, top + "/a.txt");
    EXPECT_EQ(m.rightPath, top + "/__git_theirs__/a.txt");
    EXPECT_EQ(m.title, QString("Conflict: a.txt"));
    // The final newline gives the empty fourth entry; joined again with newlines, the lines end as
    // the file did. The left side is main's own version, without conflict markers.
    EXPECT_EQ(m.leftLines, (QStringList{"one", "TWO main", "three", ""}));
    EXPECT_EQ(m.rightLines, (QStringList{"one", "TWO feature", "three", ""}));

    // The hand-over: the merge tab reads the stages from memory and saves into the working file.
    openMergeTab(*controller, m);
    const ComparisonTab tab = *controller->activeTab();
    EXPECT_EQ(tab.type, ComparisonType::threeWay);
    EXPECT_EQ(tab.title, "Conflict: a.txt");
    MergePageEnvironment env;
    env.controller = controller.get();
    // Answers at once in place of a dialog, which would otherwise hold up the save with nobody
    // there to close it.
    env.ask = [](const ChoicePrompt &) { return std::optional<int>(1); };
    MergePage merge(env, tab);
    merge.resize(1000, 700);
    merge.show();
    ASSERT_TRUE(waitUntil([&] { return merge.currentBody() == merge.mergeView(); }, 20000));
    EXPECT_EQ(merge.mergeView()->outputPane()->statusText(), "1 conflict");
    merge.setFocus();
    QTest::keyClick(&merge, Qt::Key_Right, Qt::AltModifier); // take theirs
    ASSERT_TRUE(merge.state().saveMergedResult());
    EXPECT_EQ(readAll(top + "/a.txt"), "one\nTWO feature\nthree\n");
    // Saving must not have created the folder that the theirs path names.
    EXPECT_FALSE(QFileInfo::exists(top + "/__git_theirs__"));
}

TEST_F(GitPageTest, OnlyTheLatestChoiceIsShown) {
    open(repo->repo());
    // Three choices in a row, each superseding the one before while its git still runs.
    state().selectRevision(repo->secondHash);
    state().selectRevision(QString::fromLatin1(gitWorkingTree));
    state().selectRevision(repo->rootHash);
    ASSERT_TRUE(settled());
    EXPECT_EQ(state().selectedRevision, repo->rootHash);
    // The root commit is chosen last because it lists no changes: files from either earlier choice
    // would show up here.
    EXPECT_TRUE(state().changedFiles.isEmpty());
    EXPECT_EQ(state().commitDetails->commit.hash, repo->rootHash);
    // A branch chosen while the load still runs: the branch's log stays.
    state().loadRepository();
    state().selectBranch("origin/feature");
    ASSERT_TRUE(settled());
    ASSERT_FALSE(state().commits.isEmpty());
    // The log of main starts with "second | with pipe", so the first subject tells which of the
    // two answers won.
    EXPECT_EQ(state().commits[0].subject, "feature work");
}

// The ratio moves by delta / size and stays between keep / size and 1 - keep / size: 0.3 + 100 /
// 1000 gives 0.4, and a drag of -500 stops at 120 / 1000 = 0.12. A page with no room for keep on
// both sides leaves the ratio alone: 200 is less than 2 * 120, so 0.3 stays.
TEST(GitPageRatios, DividerDragsAreClampedAndTooSmallPagesDoNotSplit) {
    struct Case {
        double ratio, size, delta, keep, expected;
    };
    const Case cases[] = {{0.3, 1000, 100, 120, 0.4},  {0.3, 1000, -500, 120, 0.12}, {0.3, 1000, 900, 120, 0.88},
                          {0.3, 200, 50, 120, 0.3},    {0.4, 500, 20, 60, 0.44},     {0.4, 100, 10, 60, 0.4}};
    for (const Case &c : cases)
        EXPECT_NEAR(GitPageState::draggedRatio(c.ratio, c.size, c.delta, c.keep), c.expected, 1e-9);
}

TEST_F(GitPageTest, TheKeyboardAloneWalksBranchesCommitsAndFiles) {
    open(repo->repo());
    // Without an active window QApplication::focusWidget() is null, and the keys below would have
    // no receiver.
    QApplication::setActiveWindow(page.get());
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == page->branchList(); }));
    // Sends each key to whatever holds the focus at that moment, as a user's key would go, and
    // waits for the lists to fill before the next one. A focus lost during a load therefore shows
    // in the checks that follow.
    auto key = [&](Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), k, mods);
        ASSERT_TRUE(settled());
    };
    key(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), page->commitList());
    key(Qt::Key_Home);
    EXPECT_EQ(state().selectedRevision, QString::fromLatin1(gitWorkingTree));
    key(Qt::Key_Down); // the newest commit
    EXPECT_EQ(state().selectedRevision, repo->secondHash);
    key(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), page->fileList());
    key(Qt::Key_Home);
    key(Qt::Key_Down);
    // Moving through the files loads diffs, and that must not take the focus from the list.
    EXPECT_EQ(QApplication::focusWidget(), page->fileList());
    ASSERT_TRUE(state().selectedFile.has_value());
    EXPECT_EQ(state().selectedFile->path, state().changedFiles[1].path);
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !pairs.isEmpty(); }));
    // Qt reports Shift+Tab as the key Backtab with the Shift modifier, so both are given.
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), page->commitList());
    key(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), page->fileList());
    // F5 reloads: nothing is chosen below the branch, the commits have the keys.
    key(Qt::Key_F5);
    EXPECT_EQ(QApplication::focusWidget(), page->commitList());
    EXPECT_FALSE(state().selectedRevision.has_value());
    // Choosing a branch hides the lists while its log loads; the keys come back to the branches.
    page->branchList()->setFocus();
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    EXPECT_EQ(state().selectedRef, "origin/feature"); // the row below main
    EXPECT_EQ(QApplication::focusWidget(), page->branchList());
    // The page holds the keys for F5 but is no Tab stop of its own (it shows no focus mark): Tab
    // goes round its lists and the diff's controls.
    const QList<QWidget *> round = pelidorn::testing::tabRound(page->branchList());
    EXPECT_FALSE(round.contains(page.get()));
    EXPECT_TRUE(round.contains(page->commitList()));
}
