// The git commands on repositories made with the real git: what the page lists must be exactly
// what git knows, whatever the names hold, and opening a repository must never run a program its
// configuration names.

#include "remote/git/git_flows.h"
#include "remote/git/git_runner.h"
#include "tests/support/git_fixture.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pelidorn;
using pelidorn::test::GitFixture;

namespace {

// Asks a real git about a repository that one GitFixture builds once for the suite, and compares
// the answers with exact names, hashes and contents. The TEST_F cases reach that repository
// through top() and write no files of their own into it, so they do not depend on each other's
// order. The configuration trap builds a separate repository, because its settings would affect
// every later command in the shared one. The cases without git change PATH for the whole process,
// so each puts it back and makes the lookup of git start afresh.
class GitCommandsTest : public ::testing::Test {
protected:
    // gtest calls this once before the first case. It makes a new GitCommandsTest object for each
    // case, so the repository has to hang on a static pointer to be built only once.
    static void SetUpTestSuite() {
        fixture = new GitFixture;
        fixture->buildHistory();
    }
    static void TearDownTestSuite() {
        delete fixture;
        fixture = nullptr;
    }
    static QString top() { return fixture->repo(); }
    static GitFixture *fixture;
};
GitFixture *GitCommandsTest::fixture = nullptr;

// The expected names hold characters outside ASCII, so they are decoded as UTF-8 explicitly before
// being compared with paths from git.
QString u(const char *s) { return QString::fromUtf8(s); }

} // namespace

TEST_F(GitCommandsTest, TopLevelFromSubfolderAndNoneOutside) {
    EXPECT_EQ(gitTopLevel(top() + "/dir"), top());
    EXPECT_EQ(gitTopLevel(top()), top());
    QTemporaryDir outside;
    // git also searches the parent folders, so this holds only while the system's temporary folder
    // is not itself inside a working tree.
    EXPECT_EQ(gitTopLevel(outside.path()), std::nullopt);
    // A folder that does not exist gives the same empty answer as one outside any repository.
    EXPECT_EQ(gitTopLevel(outside.path() + "/missing"), std::nullopt);
}

TEST_F(GitCommandsTest, BranchesLocalAndRemoteTrackingWithoutSymbolicRefs) {
    const QList<GitBranch> branches = gitBranches(top());
    // The first flag marks a remote-tracking branch, the second the one checked out. Comparing
    // whole lists also fixes the order: local names first, then remote ones. origin/HEAD does
    // exist, as the log case sees it among the refs, but being symbolic it has no entry here.
    const QList<GitBranch> expected{{"feature", false, false},
                                    {"main", false, true},
                                    {"origin/feature", true, false},
                                    {"origin/main", true, false}};
    EXPECT_EQ(branches, expected);
}

TEST_F(GitCommandsTest, LogOfHeadAndOfARemoteBranch) {
    const QList<GitCommit> log = gitLog(top(), "HEAD");
    // The indexing below needs both commits, so a wrong count ends the case here. The newest
    // commit comes first.
    ASSERT_EQ(log.size(), 2);
    const GitCommit &c = log[0];
    EXPECT_EQ(c.hash, fixture->secondHash);
    // git chooses how long an abbreviated hash is, so only a prefix of at least seven characters
    // is required.
    EXPECT_TRUE(c.hash.startsWith(c.shortHash) && c.shortHash.size() >= 7);
    EXPECT_EQ(c.subject, "second | with pipe");
    EXPECT_EQ(c.authorName, "Ada Lovelace");
    EXPECT_EQ(c.authorEmail, "ada@example.org");
    // QDateTime compares moments in time, so the expected UTC value matches whatever offset the
    // commit was written with.
    EXPECT_EQ(c.date, QDateTime(QDate(2024, 3, 5), QTime(8, 20, 30), Qt::UTC));
    // The current branch stays one string with its arrow instead of being split into HEAD and
    // main.
    EXPECT_EQ(c.refs, (QStringList{"HEAD -> main", "origin/main", "origin/HEAD"}));
    EXPECT_EQ(log[1].hash, fixture->rootHash);
    EXPECT_EQ(log[1].subject, "root | first");

    const QList<GitCommit> feature = gitLog(top(), "origin/feature");
    ASSERT_EQ(feature.size(), 2);
    EXPECT_EQ(feature[0].subject, "feature work");
    EXPECT_EQ(gitLog(top(), "HEAD", 1).size(), 1);
    // An unknown revision gives an empty list, the same as a log without commits.
    EXPECT_TRUE(gitLog(top(), "no-such-branch").isEmpty());
}

TEST_F(GitCommandsTest, CommitDetailsKeepBodyLinesWithPipes) {
    const auto d = gitCommitDetails(top(), fixture->secondHash);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->commit.subject, "second | with pipe");
    EXPECT_EQ(d->commit.authorEmail, "ada@example.org");
    // The subject is not repeated among the body lines, and a pipe inside a line does not split
    // it.
    EXPECT_EQ(d->bodyLines, (QStringList{"body line 1", "body | line 2"}));
    EXPECT_FALSE(gitCommitDetails(top(), "0000000000000000000000000000000000000000").has_value());
}

TEST_F(GitCommandsTest, NameStatusOfACommitWithRenameDeletionAndUnusualNames) {
    // "hash^" is the commit's parent, so this range is exactly what the commit changed.
    QList<GitFileChange> changes = gitDiffNameStatus(top(), fixture->secondHash + "^", fixture->secondHash);
    // The expected list is in path order, so a new row has to be put where this comparison sorts
    // it; the Japanese name comes last because its characters lie above ASCII.
    std::sort(changes.begin(), changes.end(), [](const auto &a, const auto &b) { return a.path < b.path; });
    // git writes a rename with a similarity score, such as R100, but the status keeps only the
    // letter. The new name is the path and the old one goes in the last field, which stays empty
    // for the other kinds.
    const QList<GitFileChange> expected{
        {"M", "a.txt", std::nullopt},
        {"D", "del.txt", std::nullopt},
        {"R", u(test::gitQuotedName), QString("dir/old name.txt")},
        {"A", u(test::gitNewlineName), std::nullopt},
        {"A", u(test::gitJapaneseName), std::nullopt},
    };
    EXPECT_EQ(changes, expected);
    // The root commit has no parent: nothing is listed.
    EXPECT_TRUE(gitDiffNameStatus(top(), fixture->rootHash + "^", fixture->rootHash).isEmpty());
}

TEST_F(GitCommandsTest, StatusOfAConflictedWorkingTree) {
    // The shared repository is left in the middle of a conflicting merge. Only two entries are
    // looked up, so further changes in the working tree do not matter here.
    const QList<GitFileChange> status = gitStatus(top());
    EXPECT_TRUE(status.contains(GitFileChange{"U", "a.txt", std::nullopt}));
    EXPECT_TRUE(status.contains(GitFileChange{"?", "new file.txt", std::nullopt}));
}

TEST_F(GitCommandsTest, ShowFileAndStagesByExactName) {
    struct Case {
        QString revision, path;
        QByteArray content;
    };
    // The renamed file is read under its new name in the second commit and under its old one in
    // the root, with the same bytes. A path or revision that does not exist gives empty bytes, so
    // the result alone cannot tell a missing file from an empty one.
    const QList<Case> cases{
        {fixture->secondHash, u(test::gitQuotedName), "moved content line 1\nmoved content line 2\nmoved content line 3\n"},
        {fixture->secondHash, u(test::gitJapaneseName), "こんにちは\n"},
        {fixture->secondHash, u(test::gitNewlineName), "newline name\n"},
        {fixture->rootHash, "dir/old name.txt", "moved content line 1\nmoved content line 2\nmoved content line 3\n"},
        {"HEAD", "del.txt", ""},                   // deleted there
        {fixture->rootHash + "^", "a.txt", ""},    // no parent
    };
    for (const Case &c : cases)
        EXPECT_EQ(gitShowFile(top(), c.revision, c.path), c.content) << c.revision.toStdString() << ":" << c.path.toStdString();
    // During a conflict the index holds three versions: stage 1 is the common ancestor, stage 2
    // the current branch and stage 3 the branch being merged. Here line two reads "two", "TWO
    // main" and "TWO feature" in turn.
    EXPECT_EQ(gitShowStage(top(), 1, "a.txt"), "one\ntwo\nthree\n");
    EXPECT_EQ(gitShowStage(top(), 2, "a.txt"), "one\nTWO main\nthree\n");
    EXPECT_EQ(gitShowStage(top(), 3, "a.txt"), "one\nTWO feature\nthree\n");
    // An untracked file has no index entry, so no stage of it can be read.
    EXPECT_EQ(gitShowStage(top(), 1, "new file.txt"), "");
}

TEST_F(GitCommandsTest, LoadFromASubfolderWorksInTheTopLevel) {
    const GitRepositoryLoad load = loadGitRepositoryData(top() + "/dir", "HEAD");
    EXPECT_EQ(load.topLevel, top());
    EXPECT_EQ(load.branches.size(), 4);
    EXPECT_EQ(load.commits.size(), 2);
    QTemporaryDir outside;
    // The missing top level is how a caller learns that the folder is in no repository.
    EXPECT_FALSE(loadGitRepositoryData(outside.path(), "HEAD").topLevel.has_value());
}

TEST_F(GitCommandsTest, TheTwoVersionsOfEachKindOfChange) {
    struct Case {
        QString revision;
        GitFileChange change;
        QString left, right;
    };
    const QString moved = "moved content line 1\nmoved content line 2\nmoved content line 3\n";
    const QString second = fixture->secondHash;
    // Left is the older side and right the newer; the side on which the file does not exist is
    // empty. A rename reads its left side under the old name. In the working tree, a conflicted
    // file shows the current branch's version on the left, which is stage 2 of the index.
    const QList<Case> cases{
        {second, {"M", "a.txt", std::nullopt}, "one\ntwo\nthree\n", "one\nTWO main\nthree\n"},
        {second, {"D", "del.txt", std::nullopt}, "to be deleted\n", ""},
        {second, {"A", u(test::gitJapaneseName), std::nullopt}, "", "こんにちは\n"},
        {second, {"R", u(test::gitQuotedName), QString("dir/old name.txt")}, moved, moved},
        {gitWorkingTree, {"?", "new file.txt", std::nullopt}, "", "untracked\n"},
        {gitWorkingTree, {"U", "a.txt", std::nullopt}, "one\nTWO main\nthree\n", ""},
    };
    for (const Case &c : cases) {
        const GitFileVersions v = readGitFileVersions(top(), c.revision, c.change);
        EXPECT_EQ(v.left, c.left) << c.change.path.toStdString();
        // The empty right side in the conflicted row is not compared. The file on disk holds both
        // versions between markers, so only the presence of a marker is checked.
        if (c.change.status != "U")
            EXPECT_EQ(v.right, c.right) << c.change.path.toStdString();
        else
            EXPECT_TRUE(v.right.contains("<<<<<<<")); // the conflict-marked file on disk
    }
}

TEST(GitPairNames, StemLabelAndExtension) {
    struct Case {
        const char *path, *label, *name;
    };
    const Case cases[] = {{"docs/readme.md", "abc1234^", "readme@abc1234^.md"},
                          {".gitignore", "HEAD", ".gitignore@HEAD"},
                          {"Makefile", "working-tree", "Makefile@working-tree"},
                          {"a/b.tar.gz", "HEAD", "b.tar@HEAD.gz"}};
    for (const Case &c : cases)
        EXPECT_EQ(gitPairFileName(c.path, c.label), QString(c.name));
    // A commit label is the first seven characters of the hash, and "^" marks the parent on the
    // left.
    EXPECT_EQ(gitPairLabels("0123456789abcdef").left, "0123456^");
    EXPECT_EQ(gitPairLabels("0123456789abcdef").right, "0123456");
    EXPECT_EQ(gitPairLabels(gitWorkingTree).right, "working-tree");
}

TEST_F(GitCommandsTest, ARefThatLooksLikeAnOptionIsNoOption) {
    // If git took the revision for its --output option, it would write its result to this file.
    // The file's absence is therefore checked as well as the empty lists.
    const QString marker = fixture->root() + "/written-by-option";
    EXPECT_TRUE(gitLog(top(), "--output=" + marker).isEmpty());
    EXPECT_TRUE(gitDiffNameStatus(top(), "--output=" + marker, "HEAD").isEmpty());
    EXPECT_FALSE(QFileInfo::exists(marker));
}

// A repository whose configuration names programs for every hook git offers to commands that
// read: the file system monitor, a clean filter, an external diff, a text conversion and
// signature checking. None of them may start.
TEST(GitCommandsSafety, RepositoryConfigurationNeverStartsAProgram) {
    GitFixture f;
    const QString repo = f.repo();
    // buildHistory() is not called on this fixture, so the folder has to be made before git can
    // run in it.
    QDir().mkpath(repo);
    f.git({"init", "-q", "-b", "main"}, repo);
    const QString marker = f.root() + "/MARKER";
    const QString script = f.root() + "/evil.sh";
    // The script leaves a trace, then copies its input to its output, so as a filter it passes the
    // content on unchanged.
    GitFixture::write(script, "#!/bin/sh\necho ran >> '" + marker.toUtf8() + "'\ncat\n");
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    GitFixture::write(repo + "/a.txt", "one\n");
    // The attributes tie every path to a filter and a diff driver, which do nothing until the
    // configuration below gives them programs.
    GitFixture::write(repo + "/.gitattributes", "* filter=evil diff=evil\n");
    f.git({"add", "-A"}, repo);
    f.git({"commit", "-q", "-m", "one"}, repo);
    // The settings come after the commit, so adding the file cannot start the script, and the
    // marker seen below comes from a later command.
    for (const QStringList &kv : QList<QStringList>{{"core.fsmonitor", script},
                                                    {"filter.evil.clean", script},
                                                    {"filter.evil.smudge", script},
                                                    {"diff.evil.textconv", script},
                                                    {"diff.external", script},
                                                    {"log.showSignature", "true"},
                                                    {"gpg.program", script},
                                                    {"core.pager", script}})
        f.git({"config", kv[0], kv[1]}, repo);
    // Same size, new time: status has to look at the content, through the clean filter.
    GitFixture::write(repo + "/a.txt", "two\n");

    // The trap is real: git left to the configuration runs the script.
    f.git({"status", "--porcelain"}, repo);
    // Without this, a script that could not run at all would make the final check pass for
    // nothing.
    ASSERT_TRUE(QFileInfo::exists(marker));
    QFile::remove(marker);

    const QString top = gitTopLevel(repo).value_or(QString());
    EXPECT_EQ(top, repo);
    // The changed content is still noticed although the clean filter is not run.
    EXPECT_EQ(gitStatus(top), (QList<GitFileChange>{{"M", "a.txt", std::nullopt}}));
    const QList<GitCommit> log = gitLog(top, "HEAD");
    ASSERT_EQ(log.size(), 1);
    // The results of these three calls are not looked at; they run only to see whether one starts
    // the script.
    gitCommitDetails(top, log[0].hash);
    gitBranches(top);
    gitDiffNameStatus(top, "HEAD", "HEAD");
    EXPECT_EQ(gitShowFile(top, "HEAD", "a.txt"), "one\n");
    EXPECT_FALSE(QFileInfo::exists(marker));
}

TEST(GitCommandsWithoutGit, EveryCommandGivesItsEmptyResult) {
    QTemporaryDir emptyBin;
    const QByteArray savedPath = qgetenv("PATH");
    qputenv("PATH", emptyBin.path().toUtf8());
    // Earlier cases have already looked git up, so that answer has to be dropped before the new
    // PATH counts.
    forgetGitExecutable();
    const QString here = QDir::currentPath();
    EXPECT_FALSE(gitExecutable().has_value());
    EXPECT_FALSE(runGit({"--version"}, here).has_value());
    EXPECT_FALSE(gitTopLevel(here).has_value());
    EXPECT_TRUE(gitBranches(here).isEmpty());
    EXPECT_TRUE(gitLog(here, "HEAD").isEmpty());
    EXPECT_TRUE(gitStatus(here).isEmpty());
    EXPECT_TRUE(gitShowFile(here, "HEAD", "a").isEmpty());
    // The checks above are all EXPECT, because a failed ASSERT would return before this and leave
    // later cases without git.
    qputenv("PATH", savedPath);
    forgetGitExecutable();
    EXPECT_TRUE(gitExecutable().has_value());
}

TEST(GitCommandsWithoutGit, ARelativePathFolderIsNotSearched) {
    // A "git" in the folder git would run in must not be taken from a relative PATH entry.
    QTemporaryDir work;
    GitFixture::write(work.path() + "/git", "#!/bin/sh\nexit 0\n");
    // The file is made executable so that the relative PATH entry is the only reason to pass it
    // over.
    QFile::setPermissions(work.path() + "/git", QFile::ReadOwner | QFile::ExeOwner);
    const QByteArray savedPath = qgetenv("PATH");
    const QString savedDir = QDir::currentPath();
    // This makes "." mean the folder with the fake git, so a search that accepted the entry would
    // find it.
    QDir::setCurrent(work.path());
    qputenv("PATH", ".");
    forgetGitExecutable();
    EXPECT_FALSE(gitExecutable().has_value());
    qputenv("PATH", savedPath);
    // The process has to leave the temporary folder before the end of the case, when QTemporaryDir
    // deletes it.
    QDir::setCurrent(savedDir);
    forgetGitExecutable();
}
