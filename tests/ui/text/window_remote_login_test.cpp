// Starts the real executable under a virtual display with a remote right side and answers the
// dialogs it opens with the keyboard: an HTTP side that answers 401 opens the credentials dialog,
// a wrong token opens it again with the retry line, the right one fetches the file; an SSH side
// asks for the password and then, its host key being in no known_hosts, whether to trust the key
// (the focus starts on Cancel: Enter alone never trusts a key).
// The servers' own logs tell what was fetched; the screenshots stay in the build folder
// (screenshots/) for a person to look at.

#include "tests/remote/ssh/ssh_test_support.h"
#include "tests/remote/test_servers.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

bool toolsPresent() {
    for (const char *tool : {"Xvfb", "xdotool", "import"})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            return false;
    return true;
}

struct RemoteLoginRun : ::testing::Test {
    QTemporaryDir home;
    QString left;

    void SetUp() override {
        if (!toolsPresent())
            GTEST_SKIP() << "Xvfb, xdotool or import missing";
        QDir(home.path()).mkpath("config/pelidorn");
        QDir(home.path()).mkpath("run");
        ::chmod(QFile::encodeName(home.filePath("run")).constData(), 0700);
        QFile ini(home.filePath("config/pelidorn/settings.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[General]\nthemeMode=dark\nlocale=en\neulaAccepted=true\ntutorialCompleted=true\n"
                  "autoCheckUpdates=false\n");
        left = home.filePath("left.txt");
        QFile f(left);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("first line\nsecond line\n");
    }

    // Runs the window on left and the remote side, answering (title, text) dialogs in turn; the
    // window titles still open at the end are returned.
    QStringList answer(const QString &right, const QStringList &steps, const QString &shot) {
        const QString outDir =
            QDir::cleanPath(QDir(QStringLiteral(PELIDORN_BINARY)).absoluteFilePath("../screenshots"));
        QDir().mkpath(outDir);
        QProcess p;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("XDG_RUNTIME_DIR", home.filePath("run"));
        env.insert("HOME", home.path()); // no known_hosts: every host key is unknown
        env.remove("QT_QPA_PLATFORM");
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(PELIDORN_SOURCE_DIR "/scripts/window_answer_dialogs.sh"),
                QStringList{PELIDORN_BINARY, outDir + "/" + shot, left, right} + steps);
        EXPECT_TRUE(p.waitForFinished(240000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        return out.mid(out.indexOf("open:") + 5).split('\n', Qt::SkipEmptyParts);
    }
};

TEST_F(RemoteLoginRun, AnHttpSideAnswering401AsksForTheTokenAndFetchesWithTheRightOne) {
    pelidorn::test::NginxServers nginx;
    pelidorn::test::writeFile(nginx.docroot + "/private/notes.txt", "first line\nsecond line changed\n");
    nginx.start();
    ASSERT_TRUE(nginx.process->ok()) << nginx.process->error().toStdString();
    const QString url = nginx.url(nginx.plain, "/private/notes.txt", false);
    const QStringList open = answer(url, {"Authentication required", "wrong", "Authentication required", "t"},
                                    "remote_http_login.png");
    EXPECT_FALSE(open.contains("Authentication required")) << open.join(", ").toStdString();
    // nginx's log: first without a token, then the wrong one, both refused; then the right one.
    QFile log(nginx.work.path() + "/nginx/access.log");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    QStringList statuses;
    for (const QByteArray &line : log.readAll().split('\n'))
        if (line.contains("GET /private/notes.txt"))
            statuses << QString::fromLatin1(line.mid(line.indexOf("\" ") + 2, 3));
    EXPECT_EQ(statuses, (QStringList{"401", "401", "200"}));
}

TEST_F(RemoteLoginRun, AnSshSideAsksForThePasswordThenWhetherToTrustTheUnknownHostKey) {
    pelidorn::sshtest::TestSshd sshd;
    if (!sshd.start())
        GTEST_SKIP() << "no test sshd: " << sshd.startError.toStdString();
    const QString file = sshd.path("notes.txt");
    QByteArray text = "first line\n";
    for (int i = 0; text.size() < 60000; ++i)
        text += "line " + QByteArray::number(i) + " read over ssh\n";
    ASSERT_TRUE(pelidorn::sshtest::writeFile(file, text, pelidorn::sshtest::kWorldReadable));
    const QString url = "scp://" + sshd.user + "@127.0.0.1:" + QString::number(sshd.port) + file;
    const QStringList open = answer(url, {"Authentication required", sshd.password, "Unknown SSH host", "key:Tab Return"},
                                    "remote_ssh_host_key.png");
    EXPECT_FALSE(open.contains("Unknown SSH host")) << open.join(", ").toStdString();
    // sshd's own account: the password was accepted and the connection carried the whole file.
    QString log;
    QRegularExpressionMatch sent;
    for (int i = 0; i < 200 && !sent.hasMatch(); ++i) {
        log = sshd.log();
        sent = QRegularExpression("Transferred: sent (\\d+)").match(log);
        if (!sent.hasMatch())
            QThread::msleep(50);
    }
    EXPECT_TRUE(log.contains("Accepted password for " + sshd.user)) << log.toStdString();
    ASSERT_TRUE(sent.hasMatch()) << log.toStdString();
    EXPECT_GT(sent.captured(1).toLongLong(), text.size()) << log.toStdString();
}

} // namespace
