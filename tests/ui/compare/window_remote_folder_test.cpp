// The real window under a virtual display on a local folder against an SFTP folder: the folder
// page asks for the password and then whether to trust the unknown host key (answered with the
// keyboard), and lists the remote folder through SFTP, as sshd's own log tells. The screenshots
// stay in the build folder (screenshots/) for a person to look at.

#include "tests/remote/ssh/ssh_test_support.h"
#include "support/window_home.h"

#include <QDir>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

namespace {

using namespace pelidorn;

TEST(WindowRemoteFolder, AnSftpFolderAsksForTheLoginAndTheHostKeyThenLists) {
    if (!pelidorn::testing::windowToolsPresent())
        GTEST_SKIP() << "Xvfb, xdotool or import missing";
    sshtest::TestSshd sshd;
    // The script answers each dialog only after its screenshot; on a loaded machine that can take
    // longer than sshd's default login time: no login time limit.
    if (!sshd.start("LoginGraceTime 0\n"))
        GTEST_SKIP() << "no test sshd: " << sshd.startError.toStdString();
    QTemporaryDir home;
    const auto env = pelidorn::testing::windowHome(home, "light");
    ASSERT_TRUE(env);
    // The tree lives where the test user may read it.
    const QString tree = sshd.path("tree");
    for (const auto &[name, bytes] : {qMakePair(QString("left/same.txt"), QByteArray("same\n")),
                                      qMakePair(QString("left/changed.txt"), QByteArray("one\n")),
                                      qMakePair(QString("left/removed.txt"), QByteArray("gone\n")),
                                      qMakePair(QString("right/same.txt"), QByteArray("same\n")),
                                      qMakePair(QString("right/changed.txt"), QByteArray("changed\n")),
                                      qMakePair(QString("right/added.txt"), QByteArray("new\n"))}) {
        QDir().mkpath(QFileInfo(tree + "/" + name).absolutePath());
        ASSERT_TRUE(sshtest::writeFile(tree + "/" + name, bytes, sshtest::kWorldReadable));
    }
    for (const QString &d : {tree, tree + "/left", tree + "/right"})
        QFile::setPermissions(d, sshtest::kWorldListable);
    const QString right = "scp://" + sshd.user + "@127.0.0.1:" + QString::number(sshd.port) + tree + "/right/";

    const QString outDir = QDir::cleanPath(QDir(QStringLiteral(PELIDORN_BINARY)).absoluteFilePath("../screenshots"));
    QDir().mkpath(outDir);
    QProcess p;
    p.setProcessEnvironment(*env);
    p.start(QStringLiteral(PELIDORN_SOURCE_DIR "/scripts/window_answer_dialogs.sh"),
            QStringList{PELIDORN_BINARY, outDir + "/folder_remote_sftp.png", tree + "/left", right,
                        "Authentication required", sshd.password, "Unknown SSH host", "key:Tab Return"});
    ASSERT_TRUE(p.waitForFinished(540000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const QStringList open = out.mid(out.indexOf("open:") + 5).split('\n', Qt::SkipEmptyParts);
    EXPECT_FALSE(open.contains("Unknown SSH host")) << open.join(", ").toStdString();
    EXPECT_FALSE(open.contains("Authentication required")) << open.join(", ").toStdString();

    // sshd's own account: the password was accepted and an SFTP session carried the listing.
    QString log;
    for (int i = 0; i < 200 && !log.contains("Transferred:"); ++i) {
        log = sshd.log();
        QThread::msleep(50);
    }
    EXPECT_TRUE(log.contains("Accepted password for " + sshd.user)) << log.toStdString();
    EXPECT_TRUE(log.contains("subsystem 'sftp'")) << log.toStdString();
}

} // namespace
