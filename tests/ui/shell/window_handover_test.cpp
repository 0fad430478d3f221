// The real executable as a person starts it twice: the first start opens the window, the second
// start with --merge hands its request to that window and waits for the merge's outcome there.
// The window's autosave (written two seconds after a tab is added) shows the merge tab arrived;
// a window that ends without an outcome (killed here) leaves the second start with 1, so its
// caller keeps the file unresolved.
#include "support/wait_until.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

TEST(WindowHandover, SecondMergeStartIsDeliveredToTheRunningWindow) {
    QTemporaryDir home;
    QDir(home.path()).mkpath("config/pelidorn");
    QDir(home.path()).mkpath("tmp");
    {
        QFile ini(home.filePath("config/pelidorn/settings.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[General]\neulaAccepted=true\ntutorialCompleted=true\nautoCheckUpdates=false\n");
    }
    for (const char *name : {"base.txt", "l.txt", "r.txt", "out.txt"}) {
        QFile f(home.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x\n");
    }
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("TMPDIR", home.filePath("tmp"));
    env.insert("HOME", home.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("XDG_RUNTIME_DIR");
    const QString runtime = home.filePath(".cache/pelidorn/run");

    QProcess window;
    window.setProcessEnvironment(env);
    window.start(PELIDORN_BINARY, {});
    ASSERT_TRUE(window.waitForStarted(60000));
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(runtime + "/pelidorn_instance.sock"); }, 120000))
        << window.readAllStandardError().toStdString();

    QProcess second;
    second.setProcessEnvironment(env);
    second.start(PELIDORN_BINARY, {"--merge", "--base", home.filePath("base.txt"), "--left", home.filePath("l.txt"),
                                   "--right", home.filePath("r.txt"), "--output=" + home.filePath("out.txt")});
    ASSERT_TRUE(second.waitForStarted(60000));

    const QString autosave = runtime + "/pelidorn_autosave.pelidorn";
    EXPECT_TRUE(waitUntil(
        [&] {
            QFile f(autosave);
            return f.open(QIODevice::ReadOnly) && f.readAll().contains("\"threeWay\"");
        },
        60000));
    QFile f(autosave);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains(home.filePath("out.txt").toUtf8()));
    EXPECT_EQ(second.state(), QProcess::Running); // the merge is still open in the window
    window.kill();
    window.waitForFinished(30000);
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 1) << second.readAllStandardError().toStdString();
}
