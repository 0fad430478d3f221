// git's own merge tool run against the real window: a temporary repository with a conflicted
// merge, `git mergetool --tool=pelidorn` starting `pelidorn --merge …` under a virtual display.
// Settling every conflict with the keyboard and saving makes git record the file resolved with
// the chosen lines; closing the window without settling leaves the file conflicted. Both again
// with a window already running, which gets the merge as a tab: git waits for that tab. The
// screenshots stay in the build folder (screenshots/) for a person to look at.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

bool toolsPresent() {
    for (const char *tool : {"Xvfb", "xdotool", "import", "git", "python3"})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            return false;
    return true;
}

QString git(const QString &repo, const QStringList &args, int *exitCode = nullptr) {
    QProcess p;
    p.setWorkingDirectory(repo);
    p.start("git", args);
    p.waitForFinished(60000);
    if (exitCode)
        *exitCode = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput());
}

void writeFile(const QString &path, const QStringList &lines) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write((lines.join('\n') + '\n').toUtf8());
}

// Three regions both branches changed, five untouched lines apart.
QStringList version(const QString &tag) {
    QStringList out;
    for (int r = 0; r < 3; ++r) {
        for (int i = 0; i < 5; ++i)
            out << QString("keep %1.%2").arg(r).arg(i);
        out << (tag.isEmpty() ? QString("line %1").arg(r) : QString("%1 %2").arg(tag).arg(r));
    }
    out << "end";
    return out;
}

struct MergetoolFixture : ::testing::Test {
    QTemporaryDir home;
    QString repo;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();

    void SetUp() override {
        QDir(home.path()).mkpath("config/pelidorn");
        QDir(home.path()).mkpath("run");
        ::chmod(QFile::encodeName(home.filePath("run")).constData(), 0700);
        QFile ini(home.filePath("config/pelidorn/settings.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[General]\nthemeMode=dark\nlocale=en\neulaAccepted=true\ntutorialCompleted=true\n"
                  "autoCheckUpdates=false\n");
        ini.close();
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("XDG_RUNTIME_DIR", home.filePath("run"));
        env.insert("HOME", home.path());
        env.insert("GIT_CONFIG_NOSYSTEM", "1");
        env.remove("QT_QPA_PLATFORM");
        env.insert("PELIDORN_BINARY", PELIDORN_BINARY); // the window that runs first, when one does
        qputenv("HOME", home.path().toUtf8()); // the git calls below read this home's config
        qputenv("GIT_CONFIG_NOSYSTEM", "1");

        repo = home.filePath("repo");
        QDir().mkpath(repo);
        git(repo, {"init", "-q", "-b", "main"});
        git(repo, {"config", "user.email", "t@example.org"});
        git(repo, {"config", "user.name", "T"});
        git(repo, {"config", "mergetool.pelidorn.cmd",
                   QString("'%1' --merge --base \"$BASE\" --left \"$LOCAL\" --right \"$REMOTE\" --output \"$MERGED\"")
                       .arg(PELIDORN_BINARY)});
        git(repo, {"config", "mergetool.pelidorn.trustExitCode", "true"});
        git(repo, {"config", "mergetool.keepBackup", "false"});
        writeFile(repo + "/file.txt", version(""));
        git(repo, {"add", "file.txt"});
        git(repo, {"commit", "-q", "-m", "base"});
        git(repo, {"checkout", "-q", "-b", "theirs"});
        writeFile(repo + "/file.txt", version("theirs"));
        git(repo, {"commit", "-q", "-am", "theirs"});
        git(repo, {"checkout", "-q", "main"});
        writeFile(repo + "/file.txt", version("ours"));
        git(repo, {"commit", "-q", "-am", "ours"});
        int code = 0;
        git(repo, {"merge", "-q", "theirs"}, &code);
        ASSERT_NE(code, 0);
        ASSERT_EQ(unmerged(), "file.txt");
    }

    QString unmerged() { return git(repo, {"diff", "--name-only", "--diff-filter=U"}).trimmed(); }

    int runTool(const QString &mode, const QString &shot, const QStringList &keys = {}) {
        // A session left by the run before would be offered back in a dialog of its own.
        QFile::remove(home.filePath("run/pelidorn/pelidorn_autosave.pelidorn"));
        const QString outDir = QDir::cleanPath(QDir(QStringLiteral(PELIDORN_BINARY)).absoluteFilePath("../screenshots"));
        QDir().mkpath(outDir);
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(PELIDORN_SOURCE_DIR "/scripts/window_mergetool.sh"),
                QStringList{mode, repo, outDir + "/" + shot} + keys);
        EXPECT_TRUE(p.waitForFinished(240000));
        log = QString::fromUtf8(p.readAllStandardError());
        return p.exitCode();
    }
    QString log;
    // git records file.txt resolved with the lines the keys chose.
    void checkResolved() {
        EXPECT_EQ(unmerged(), "");
        QStringList expected = version("");
        expected[5] = "theirs 0";
        expected[11] = "ours 1";
        expected[17] = "ours 2";
        expected.insert(18, "theirs 2");
        QFile f(repo + "/file.txt");
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromUtf8(f.readAll()), expected.join('\n') + '\n');
        EXPECT_TRUE(git(repo, {"status", "--porcelain"}).contains("M  file.txt")) << log.toStdString();
    }
};

// The merge started fresh, and handed to a window that runs already: git must see the same.
const QStringList kModes = {"", "handed-"};

TEST_F(MergetoolFixture, ConflictsSettledWithTheKeyboardAreRecordedResolved) {
    if (!toolsPresent())
        GTEST_SKIP() << "Xvfb, xdotool, import, git or python3 missing";
    for (const QString &mode : kModes) {
        SCOPED_TRACE(mode.toStdString());
        if (!mode.isEmpty()) {
            // The same conflicted merge again.
            git(repo, {"reset", "-q", "--hard", "HEAD"});
            git(repo, {"merge", "-q", "theirs"});
            ASSERT_EQ(unmerged(), "file.txt");
        }
        // Each settlement moves the cursor back to the first open conflict.
        EXPECT_EQ(runTool(mode + "resolve", "mergetool_" + mode + "resolved.png", {"alt+Right", "alt+Left", "alt+b"}), 0)
            << log.toStdString();
        checkResolved();
    }
}

TEST_F(MergetoolFixture, ClosingWithoutSettlingKeepsTheFileConflicted) {
    if (!toolsPresent())
        GTEST_SKIP() << "Xvfb, xdotool, import, git or python3 missing";
    for (const QString &mode : kModes) {
        SCOPED_TRACE(mode.toStdString());
        EXPECT_NE(runTool(mode + "close", "mergetool_" + mode + "closed.png"), 0) << log.toStdString();
        EXPECT_EQ(unmerged(), "file.txt") << log.toStdString();
    }
}

} // namespace
