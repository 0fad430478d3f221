// The fetch clients against servers that misbehave on purpose (scripts/test_servers/
// hostile_servers.py): every fetch must end, with a clear failure, in bounded memory.

#include "remote/byte_stream.h"
#include "remote/ftp_client.h"
#include "remote/remote_fetch.h"

#include "ssh/ssh_test_support.h"
#include "test_servers.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pelidorn;
using namespace pelidorn::test;

namespace {

std::unique_ptr<ServerProcess> hostile(const QString &mode, const QStringList &extra = {}) {
    auto server = std::make_unique<ServerProcess>(
        "python3", QStringList{scriptsDir() + "/hostile_servers.py", mode} + extra);
    EXPECT_TRUE(server->ok()) << server->error().toStdString();
    return server;
}

RemoteLocation locationFor(const QString &mode, int port) {
    if (mode.startsWith("http"))
        return HttpLocation{QUrl("http://127.0.0.1:" + QString::number(port) + "/file.txt")};
    if (mode.startsWith("ftp"))
        return FtpLocation{"anonymous", "127.0.0.1", "/file.txt", port, false, QString()};
    return SshLocation{"me", "127.0.0.1", "/file.txt", port, QString()};
}

RemoteFetchException failureOf(const RemoteFetchRequest &request) {
    try {
        await(dispatchFetch(request), 300000);
    } catch (const RemoteFetchException &e) {
        return e;
    }
    ADD_FAILURE() << "the fetch did not fail";
    return RemoteFetchException(RemoteFetchErrorKind::unknown, "no failure");
}

} // namespace

// Each step of these servers answers well within the step time-out (10 s here); only the whole-
// transfer deadline (2 s here) or a cap on what a reply may hold ends them.
TEST(HostileServers, EveryFetchEndsWithinItsDeadlineOrCaps) {
    struct Case {
        const char *mode;
        RemoteFetchErrorKind kind;
        const char *message; // a part of it
    };
    const Case cases[] = {
        {"http-drip", RemoteFetchErrorKind::timeout, "timed out"},
        {"http-continue", RemoteFetchErrorKind::connectionRefused, "interim"},
        {"http-chunk-ext", RemoteFetchErrorKind::connectionRefused, "chunked"},
        {"ftp-greeting-flood", RemoteFetchErrorKind::unknown, "Reply too long"},
        {"ftp-stray", RemoteFetchErrorKind::unknown, "without a reply code"},
        {"ftp-drip", RemoteFetchErrorKind::timeout, "timed out"},
        {"ssh-ignore", RemoteFetchErrorKind::unknown, "too many packets before key exchange"},
        {"ssh-drip", RemoteFetchErrorKind::timeout, "timed out"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        const auto server = hostile(c.mode);
        RemoteFetchRequest request{locationFor(c.mode, server->port())};
        if (QString(c.mode).startsWith("ssh"))
            request.credential = SshPasswordCredential{"pw"};
        request.stepTimeoutMs = 10000;
        request.transferTimeoutMs = 2000;
        const RemoteFetchException e = failureOf(request);
        EXPECT_EQ(e.kind(), c.kind) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(c.message, Qt::CaseInsensitive)) << e.message().toStdString();
    }
}

// An SSH server that takes the connection and then ends it (closes it before or after its
// identification, resets it, or says DISCONNECT) did not refuse it: the failure says what happened.
TEST(HostileServers, AnSshServerEndingTheConnectionIsNoRefusal) {
    // Closing while the client still sends makes the client's socket see a reset instead.
    const QStringList closed{"connection closed by remote host", "Connection reset by peer", "Broken pipe"};
    const struct {
        const char *mode;
        QStringList messages;
    } cases[] = {
        {"ssh-close", closed},
        {"ssh-close-banner", closed},
        {"ssh-disconnect", {"server disconnected (code 11): bye"}},
        {"ssh-reset", closed},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        const auto server = hostile(c.mode);
        RemoteFetchRequest request{locationFor(c.mode, server->port())};
        request.credential = SshPasswordCredential{"pw"};
        const RemoteFetchException e = failureOf(request);
        EXPECT_EQ(e.kind(), RemoteFetchErrorKind::unknown) << e.message().toStdString();
        EXPECT_TRUE(c.messages.contains(e.message())) << e.message().toStdString();
    }
    // A port nobody listens on is still refused.
    RemoteFetchRequest refused{locationFor("ssh", sshtest::freeLoopbackPort())};
    refused.credential = SshPasswordCredential{"pw"};
    EXPECT_EQ(failureOf(refused).kind(), RemoteFetchErrorKind::connectionRefused);
}

// A line break in a path would end the FTP command and start one of the path's choosing.
TEST(HostileServers, FtpPathWithLineBreakSendsNoCommandOfItsOwn) {
    QTemporaryDir dir;
    const QString log = dir.filePath("commands.log");
    const auto server = hostile("ftp-log", {"--log", log});
    for (const QString path : {QString("/a\r\nDELE victim.txt"), QString("/a\nDELE victim.txt"), QString("/a") + QChar(0) + "b"}) {
        RemoteFetchRequest request{FtpLocation{"user", "127.0.0.1", path, server->port(), false, QString()}};
        request.credential = FtpCredential{"user", "pw"};
        const RemoteFetchException e = failureOf(request);
        EXPECT_TRUE(e.message().contains("line break")) << e.message().toStdString();
    }
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray commands = f.readAll();
    EXPECT_TRUE(commands.contains("USER user")) << commands.toStdString();
    EXPECT_FALSE(commands.contains("DELE")) << commands.toStdString();
}

// Replies sent in the clear right after "234" must not be read as if they came through TLS: the
// server then refuses the password, and the login fails instead of skipping it.
TEST(HostileServers, PlaintextInjectedAfterAuthTlsIsDropped) {
    QTemporaryDir dir;
    const QString cert = dir.filePath("cert.pem"), key = dir.filePath("key.pem");
    ASSERT_EQ(QProcess::execute("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                                            "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key,
                                            "-out", cert}),
              0);
    const auto server = hostile("ftp-inject", {"--cert", cert, "--key", key});
    const FtpLocation location{"user", "127.0.0.1", "/file.txt", server->port(), true, QString()};
    RemoteFetchRequest request{location};
    request.credential = FtpCredential{"user", "pw"};
    const QList<QSslCertificate> authority = QSslCertificate::fromPath(cert);
    auto future = runRemoteJob<RemoteFetchResult>([=] {
        return fetchFtpFile(location, request.credential, request, FtpTransport{StepLimits::of(request), authority});
    });
    try {
        await(future);
        FAIL() << "the injected login was believed";
    } catch (const RemoteFetchException &e) {
        EXPECT_EQ(e.kind(), RemoteFetchErrorKind::unauthorized) << e.message().toStdString();
    }
}
