// Secrets given on the console's command line: gone from the process's argument memory (which
// every local user can read in /proc/<pid>/cmdline) once parsed, and an --auth-header sent only to
// the host it was meant for.

#include "remote/test_servers.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace pelidorn::test;

namespace {

std::unique_ptr<ServerProcess> hostile(const QString &mode, const QStringList &extra = {}) {
    auto server = std::make_unique<ServerProcess>("python3", QStringList{scriptsDir() + "/hostile_servers.py", mode} + extra);
    EXPECT_TRUE(server->ok()) << server->error().toStdString();
    return server;
}

} // namespace

TEST(HeadlessSecrets, SecretArgumentsAreWipedFromTheProcessArguments) {
    QTemporaryDir dir;
    const QString local = dir.filePath("local.txt");
    writeFile(local, "x\n");
    const auto ssh = hostile("ssh-drip");
    const auto ftp = hostile("ftp-drip");
    const auto http = hostile("http-drip");
    const QString port = QString::number(ssh->port());
    const QList<QStringList> runs = {
        {"compare", "scp://me@127.0.0.1:" + port + "/f.txt", local, "--ssh-password", "SECRET-ONE"},
        {"compare", "scp://me@127.0.0.1:" + port + "/f.txt", local, "--ssh-password=SECRET-ONE"},
        {"compare", "ftp://bob:SECRET-ONE@127.0.0.1:" + QString::number(ftp->port()) + "/f.txt", local},
        {"compare", "http://127.0.0.1:" + QString::number(http->port()) + "/f.txt", local, "--auth-header",
         "Authorization: Bearer SECRET-ONE"},
    };
    for (const QStringList &args : runs) {
        SCOPED_TRACE(args.join(' ').toStdString());
        QProcess p;
        p.start(QStringLiteral(PELIDORN_BINARY), QStringList{"--headless"} + args);
        ASSERT_TRUE(p.waitForStarted());
        // The fetch is held by the dripping server; by then the options are parsed.
        QByteArray cmdline;
        QFile proc("/proc/" + QString::number(p.processId()) + "/cmdline");
        for (int i = 0; i < 100 && p.state() == QProcess::Running; ++i) {
            QThread::msleep(50);
            proc.open(QIODevice::ReadOnly);
            cmdline = proc.readAll();
            proc.close();
            if (cmdline.contains("********"))
                break;
        }
        EXPECT_EQ(p.state(), QProcess::Running);
        EXPECT_FALSE(cmdline.contains("SECRET-ONE")) << cmdline.toStdString();
        EXPECT_TRUE(cmdline.contains("--headless")) << cmdline.toStdString();
        p.kill();
        p.waitForFinished();
    }
}

TEST(HeadlessSecrets, AuthHeaderGoesOnlyToTheFirstHttpHost) {
    QTemporaryDir dir;
    const QString firstLog = dir.filePath("first.log"), secondLog = dir.filePath("second.log");
    const auto first = hostile("http-log", {"--log", firstLog});
    const auto second = hostile("http-log", {"--log", secondLog, "--bind", "127.0.0.2"});
    QProcess p;
    p.start(QStringLiteral(PELIDORN_BINARY),
            {"--headless", "compare", "http://127.0.0.1:" + QString::number(first->port()) + "/a.txt",
             "http://127.0.0.2:" + QString::number(second->port()) + "/b.txt", "--auth-header", "X-Token: tok-1"});
    ASSERT_TRUE(p.waitForFinished(120000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    QFile a(firstLog), b(secondLog);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly));
    ASSERT_TRUE(b.open(QIODevice::ReadOnly));
    const QByteArray toFirst = a.readAll(), toSecond = b.readAll();
    EXPECT_TRUE(toFirst.contains("X-Token: tok-1")) << toFirst.toStdString();
    EXPECT_TRUE(toSecond.contains("GET /b.txt")) << toSecond.toStdString();
    EXPECT_FALSE(toSecond.contains("tok-1")) << toSecond.toStdString();
}

TEST(HeadlessSecrets, OutputNamesARemoteSideByItsAddressWithThePasswordMasked) {
    QTemporaryDir dir;
    const auto server = hostile("http-log", {"--log", dir.filePath("requests.log")});
    const QString address = "127.0.0.1:" + QString::number(server->port());
    const struct {
        const char *name;
        QString remote, local, expected;
    } cases[] = {
        {"text", "http://bob:SECRETPW@" + address + "/a.txt", dir.filePath("b.txt"),
         "--- http://bob:***@" + address + "/a.txt\n+++ " + dir.filePath("b.txt") + "\n"},
        {"binary", "http://bob:SECRETPW@" + address + "/a.png", dir.filePath("b.png"),
         "Binary files http://bob:***@" + address + "/a.png and " + dir.filePath("b.png") + " differ"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(c.local, "y\n");
        QProcess p;
        p.start(QStringLiteral(PELIDORN_BINARY), {"--headless", "compare", c.remote, c.local});
        ASSERT_TRUE(p.waitForFinished(120000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        EXPECT_TRUE(out.startsWith(c.expected)) << out.toStdString();
        EXPECT_FALSE(out.contains("SECRETPW")) << out.toStdString();
    }
}
