// HTTP(S) fetches and stats against real servers on loopback: nginx with a test CA, self-signed,
// wrong-host and expired certificates, and the python server's status, HEAD, chunked and stalled
// variants. The test CA is NOT trusted globally here, so trust comes only from the entries.

#include "remote/http_client.h"
#include "remote/remote_fetch.h"
#include "remote/remote_source_service.h"
#include "test_servers.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

using namespace pelidorn;
using namespace pelidorn::test;

namespace {

// Sends real requests to two servers that live as long as the suite and checks the body, metadata
// or failure that comes back. Both serve the same document root, so a file written there can be
// fetched through nginx or through a variant of the python server. The cases build a request with
// requestOf(), adjust it, and run it with dispatchFetch() or dispatchStat(); await() gives the
// result or throws the failure, which failureOf() turns into a value. The last two cases go
// through RemoteSourceService, which adds trust entries and remembers the state of each fetch.
struct Servers {
    NginxServers nginx;
    std::unique_ptr<ServerProcess> python;
    QString pythonRoot;
};
// A pointer, so that the servers start with the suite and not when the program loads. ng() and
// py() read through it and work only between suite set-up and tear-down.
Servers *servers = nullptr;

class HttpClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        servers = new Servers;
        const QString www = servers->nginx.docroot;
        writeFile(www + "/a.txt", "one\ntwo\nthree\n");
        writeFile(www + "/private/a.txt", "secret one\n");
        // These two files lie on either side of the size limit: one holds exactly the largest size
        // allowed, the other one byte more.
        writeFile(www + "/exact.bin", QByteArray(int(kMaxRemoteFileBytes), 'a'));
        writeFile(www + "/over.bin", QByteArray(int(kMaxRemoteFileBytes) + 1, 'a'));
        servers->nginx.start();
        // The python server is given nginx's document root, so the files written above are
        // available from both.
        servers->python = std::make_unique<ServerProcess>(
            "python3", QStringList{scriptsDir() + "/http_variants.py", www});
    }
    static void TearDownTestSuite() {
        delete servers;
        servers = nullptr;
    }
    // A fatal failure here makes gtest skip the case, so a server that did not start is reported
    // with its own error text instead of as a string of failed fetches.
    void SetUp() override {
        ASSERT_TRUE(servers->nginx.process->ok()) << servers->nginx.process->error().toStdString();
        ASSERT_TRUE(servers->python->ok()) << servers->python->error().toStdString();
    }

    // Credential, trust, time-outs and callbacks keep their defaults, and each case sets only what
    // it is about.
    static RemoteFetchRequest requestOf(const QString &url) {
        return RemoteFetchRequest{HttpLocation{QUrl(url)}};
    }
    static QString py(const QString &path) {
        return "http://127.0.0.1:" + QString::number(servers->python->port()) + path;
    }
    static const NginxServers &ng() { return servers->nginx; }

    // The failure of a fetch, or none when it succeeded.
    static std::optional<RemoteFetchException> failureOf(const RemoteFetchRequest &request) {
        try {
            // Only RemoteFetchException is turned into a value; any other exception leaves this
            // function and fails the case.
            await(dispatchFetch(request));
        } catch (const RemoteFetchException &e) {
            return e;
        }
        return std::nullopt;
    }
    // The file has to hold at least one certificate, since first() may not be called on an empty
    // list. If there are several, the first one counts.
    static QString sha256Of(const QString &pemPath) {
        return certificateSha256(QSslCertificate::fromPath(pemPath).first());
    }
};

TEST_F(HttpClientTest, TrustChoices) {
    const QString selfSignedPin = sha256Of(ng().certs() + "/selfsigned.pem");
    auto entry = [](TlsTrustMode mode, std::optional<QString> sha = {}, std::optional<QString> ca = {}) {
        return TlsTrustEntry{"127.0.0.1", mode, sha, ca};
    };
    const QString ca = ng().certs() + "/ca.pem";
    struct Case {
        const char *name;
        int port;
        std::optional<TlsTrustEntry> trust;
        bool accepted;
    };
    // A custom CA replaces only the question of who signed: a wrong host name or an expired date
    // is still refused. A pin decides by the digest alone, so it accepts a self-signed certificate
    // and refuses a CA-signed one with another digest. Upper and lower case are equal, but the
    // form with colons, where "abcd" would be "ab:cd", does not match.
    const Case cases[] = {
        {"CA-signed without trust", ng().trusted, std::nullopt, false},
        {"CA-signed with the custom CA", ng().trusted, entry(TlsTrustMode::customCa, {}, ca), true},
        {"unreadable CA file falls back to the system", ng().trusted,
         entry(TlsTrustMode::customCa, {}, QString("/nonexistent/ca.pem")), false},
        {"wrong host under the custom CA", ng().wrongHost, entry(TlsTrustMode::customCa, {}, ca), false},
        {"expired under the custom CA", ng().expired, entry(TlsTrustMode::customCa, {}, ca), false},
        {"self-signed without a choice", ng().selfSigned, std::nullopt, false},
        {"self-signed when allowed", ng().selfSigned, entry(TlsTrustMode::allowSelfSigned), true},
        {"self-signed under the custom CA", ng().selfSigned, entry(TlsTrustMode::customCa, {}, ca), false},
        {"pin in lower case", ng().selfSigned, entry(TlsTrustMode::pinSha256, selfSignedPin), true},
        {"pin in upper case", ng().selfSigned, entry(TlsTrustMode::pinSha256, selfSignedPin.toUpper()), true},
        {"pin with colons", ng().selfSigned,
         entry(TlsTrustMode::pinSha256,
               QString::fromLatin1(QByteArray::fromHex(selfSignedPin.toLatin1()).toHex(':'))),
         false},
        {"wrong pin", ng().selfSigned, entry(TlsTrustMode::pinSha256, QString(64, 'a')), false},
        // A certificate the CA vouches for is still refused when its digest is not the pin.
        {"CA-signed with another pin", ng().trusted, entry(TlsTrustMode::pinSha256, selfSignedPin), false},
        {"CA-signed with its own pin", ng().trusted,
         entry(TlsTrustMode::pinSha256, sha256Of(ng().certs() + "/trusted.pem")), true},
    };
    for (const Case &c : cases) {
        auto request = requestOf(ng().url(c.port, "/a.txt"));
        request.tlsTrust = c.trust;
        const auto failure = failureOf(request);
        if (c.accepted) {
            EXPECT_FALSE(failure) << c.name << ": " << (failure ? failure->toString().toStdString() : "");
        } else {
            // The next check reads through the optional, so a fetch that wrongly succeeded has to
            // end the case here.
            ASSERT_TRUE(failure) << c.name;
            EXPECT_EQ(failure->kind(), RemoteFetchErrorKind::tlsUntrusted) << c.name << ": "
                                                                            << failure->toString().toStdString();
        }
    }
}

TEST_F(HttpClientTest, FetchReturnsBodyAndMetadata) {
    const auto result = await(dispatchFetch(requestOf(ng().url(ng().plain, "/a.txt", false))));
    EXPECT_EQ(result.bytes, QByteArray("one\ntwo\nthree\n"));
    // The line feeds count: 4 + 4 + 6 bytes make 14.
    EXPECT_EQ(result.size, 14);
    EXPECT_TRUE(result.etag.has_value());
    EXPECT_TRUE(result.lastModified.has_value());
    EXPECT_EQ(result.contentType, QString("text/plain"));
}

TEST_F(HttpClientTest, StatusesAndCredentials) {
    // A row without a kind expects success. An empty message means the text is not compared, while
    // the status is checked for every failure.
    struct Case {
        const char *name;
        QString url;
        RemoteCredential credential;
        std::optional<RemoteFetchErrorKind> kind;
        QString message;
        std::optional<int> status;
    };
    const QString priv = ng().url(ng().plain, "/private/a.txt", false);
    // 401 and 403 give the same kind and message, and only the HTTP status tells them apart. The
    // refused port expects no status, because no reply ever came; the row relies on nothing
    // listening on port 1.
    const Case cases[] = {
        {"bearer accepted", priv, BearerCredential{"t"}, std::nullopt, {}, {}},
        {"raw header accepted", priv, RawHeadersCredential{{{"Authorization", "Bearer t"}}}, std::nullopt, {}, {}},
        {"no credential", priv, NoCredential{}, RemoteFetchErrorKind::unauthorized, "Authentication failed", 401},
        {"wrong token", priv, BearerCredential{"x"}, RemoteFetchErrorKind::unauthorized, "Authentication failed", 401},
        {"403", py("/status/403"), NoCredential{}, RemoteFetchErrorKind::unauthorized, "Authentication failed", 403},
        {"404", py("/status/404"), NoCredential{}, RemoteFetchErrorKind::notFound, "Not found", 404},
        {"500", py("/status/500"), NoCredential{}, RemoteFetchErrorKind::unknown, "HTTP 500 Internal Server Error",
         500},
        // A redirect is reported, never followed (the credential must not travel elsewhere).
        {"redirect", py("/redirect"), BearerCredential{"t"}, RemoteFetchErrorKind::unknown, "HTTP 302 Found", 302},
        {"refused port", "http://127.0.0.1:1/a.txt", NoCredential{}, RemoteFetchErrorKind::connectionRefused, {}, {}},
    };
    for (const Case &c : cases) {
        auto request = requestOf(c.url);
        request.credential = c.credential;
        const auto failure = failureOf(request);
        if (!c.kind) {
            EXPECT_FALSE(failure) << c.name << ": " << (failure ? failure->toString().toStdString() : "");
            // A successful row has no failure to look into, so the checks below must not run for
            // it.
            continue;
        }
        ASSERT_TRUE(failure) << c.name;
        EXPECT_EQ(failure->kind(), *c.kind) << c.name << ": " << failure->toString().toStdString();
        if (!c.message.isEmpty())
            EXPECT_EQ(failure->message(), c.message) << c.name;
        EXPECT_EQ(failure->httpStatus(), c.status) << c.name;
    }
}

TEST_F(HttpClientTest, SizeCapAnnouncedAndChunked) {
    // The limit itself is still allowed, whether the length is announced or the body comes in
    // chunks.
    for (const QString &url : {ng().url(ng().plain, "/exact.bin", false), py("/chunked/exact.bin")}) {
        const auto result = await(dispatchFetch(requestOf(url)));
        EXPECT_EQ(result.bytes.size(), kMaxRemoteFileBytes) << url.toStdString();
    }
    // One byte more has to fail both ways. A chunked reply does not announce its length, so there
    // the excess can only be noticed while the body is read.
    for (const QString &url : {ng().url(ng().plain, "/over.bin", false), py("/chunked/over.bin")}) {
        const auto failure = failureOf(requestOf(url));
        ASSERT_TRUE(failure) << url.toStdString();
        EXPECT_EQ(failure->kind(), RemoteFetchErrorKind::tooLarge) << url.toStdString();
        EXPECT_EQ(failure->message(), QString("File too large"));
    }
}

TEST_F(HttpClientTest, ProgressOnlyWithAnnouncedLength) {
    // A fraction needs a known total. The same file therefore reports progress when its length is
    // announced and none when it comes in chunks; where there is progress, it has to end at
    // exactly 1.0.
    for (const auto &[url, expectProgress] :
         {std::pair{ng().url(ng().plain, "/a.txt", false), true}, std::pair{py("/chunked/a.txt"), false}}) {
        auto request = requestOf(url);
        QList<double> seen;
        // The callback writes to a local list, which is fine because await() returns only after
        // the fetch has ended, within the same round of the loop.
        request.progress = [&](double f) { seen.append(f); };
        await(dispatchFetch(request));
        EXPECT_EQ(!seen.isEmpty(), expectProgress) << url.toStdString();
        if (!seen.isEmpty())
            EXPECT_DOUBLE_EQ(seen.last(), 1.0);
    }
}

TEST_F(HttpClientTest, CancelMidBodyAndStepTimeOut) {
    auto request = requestOf(py("/stall"));
    request.cancel = std::make_shared<CancelToken>();
    bool sawBody = false;
    request.progress = [&](double f) {
        // A report of zero could come before any content, so only a larger fraction shows that
        // part of the body has arrived.
        if (f > 0)
            sawBody = true;
    };
    auto future = dispatchFetch(request);
    // Without this wait the cancel could hit the connection or the headers, and the case would not
    // test a read in the middle of the body.
    ASSERT_TRUE(waitUntil([&] { return sawBody; }));
    // The request shares its token with the running fetch, so cancelling here reaches a read that
    // is already waiting.
    cancelFetch(*request.cancel);
    // The cancel handler ends the read at once.
    EXPECT_TRUE(future.isFinished());
    // The future has already finished, so await() only hands over its outcome, which has to be the
    // cancellation and not a partial body.
    try {
        await(future);
        FAIL() << "a cancelled fetch returned";
    } catch (const RemoteFetchException &e) {
        EXPECT_EQ(e.kind(), RemoteFetchErrorKind::cancelled);
        EXPECT_EQ(e.message(), QString("Cancelled"));
    }

    for (const char *path : {"/stall", "/silent"}) {
        auto slow = requestOf(py(path));
        // Short enough to keep the case quick. No cancel is given here, so the step time-out is
        // what has to end the wait.
        slow.stepTimeoutMs = 1500;
        const auto failure = failureOf(slow);
        ASSERT_TRUE(failure) << path;
        EXPECT_EQ(failure->kind(), RemoteFetchErrorKind::timeout) << path;
        EXPECT_EQ(failure->message(), QString("Request timed out"));
    }
}

TEST_F(HttpClientTest, StatWithHeadAndRangedFallback) {
    const auto head = await(dispatchStat(requestOf(ng().url(ng().plain, "/a.txt", false))));
    EXPECT_EQ(head.size, 14);
    EXPECT_TRUE(head.etag.has_value());
    EXPECT_TRUE(head.lastModified.has_value());

    // When HEAD does not work, the size comes from a ranged request. It has to be the size of the
    // whole file, not of the part that was asked for.
    const auto ranged = await(dispatchStat(requestOf(py("/nohead/exact.bin"))));
    EXPECT_EQ(ranged.size, kMaxRemoteFileBytes);

    try {
        // A missing file has to stay an error, and the fallback must not turn it into a stat.
        await(dispatchStat(requestOf(py("/status/404"))));
        FAIL() << "a missing file gave a stat";
    } catch (const RemoteFetchException &e) {
        EXPECT_EQ(e.kind(), RemoteFetchErrorKind::notFound);
    }
}

// Self-signed trust chosen for one host does not apply to another.
TEST_F(HttpClientTest, TrustEntryAppliesToItsHostOnly) {
    RemoteSourceService service;
    service.setTlsTrust(TlsTrustEntry{"localhost", TlsTrustMode::allowSelfSigned, {}, {}});
    const QString path = ng().url(ng().selfSigned, "/a.txt");
    // requestFor() fills in the trust the service holds for the location, and the request is then
    // sent directly so that its failure can be examined.
    const auto failure = failureOf(service.requestFor(*parseRemoteLocation(path)));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), RemoteFetchErrorKind::tlsUntrusted);

    // The same URL now succeeds, which shows that the refusal above came from the host of the
    // entry and not from the server.
    service.setTlsTrust(TlsTrustEntry{"127.0.0.1", TlsTrustMode::allowSelfSigned, {}, {}});
    await(service.fetchRemote(path, noCredentialPrompt()));
    EXPECT_EQ(service.fetchStateOf(path).phase, RemoteFetchPhase::success);
}

// The watch probes with HEAD while the file stays the same and fetches once after it changed.
TEST_F(HttpClientTest, WatchRefetchesOnceAfterChange) {
    const QString file = ng().docroot + "/watched.txt";
    writeFile(file, "first\n");
    RemoteSourceService service;
    const QString path = py("/etag/watched.txt");
    await(service.fetchRemote(path, noCredentialPrompt()));
    ASSERT_EQ(service.fetchStateOf(path).phase, RemoteFetchPhase::success);

    // Reads the python server's own record of requests and keeps the method of each line for the
    // watched file. The request for the log has another path, so asking does not change the count.
    auto requestsFor = [&] {
        const auto log = await(dispatchFetch(requestOf(py("/log")))).bytes;
        QStringList lines;
        for (const QByteArray &line : log.split('\n'))
            if (line.endsWith("/etag/watched.txt"))
                lines.append(QString::fromLatin1(line.left(line.indexOf(' '))));
        return lines;
    };
    // The first fetch is a single GET, with no HEAD before it.
    EXPECT_EQ(requestsFor(), QStringList{"GET"});
    EXPECT_FALSE(await(service.pollRemoteForChange(path)));
    EXPECT_FALSE(await(service.pollRemoteForChange(path)));
    EXPECT_EQ(requestsFor(), (QStringList{"GET", "HEAD", "HEAD"}));

    // The new text is also one byte longer, 7 instead of 6, so the change does not show in the
    // time alone.
    writeFile(file, "second\n");
    // This poll sends a HEAD, sees the difference and fetches the file before it answers true.
    EXPECT_TRUE(await(service.pollRemoteForChange(path)));
    // The fetch has replaced the remembered state, so the next poll compares with the new file and
    // finds nothing to do.
    EXPECT_FALSE(await(service.pollRemoteForChange(path)));
    // Four polls give four HEADs, and the one GET among them follows the third.
    EXPECT_EQ(requestsFor(), (QStringList{"GET", "HEAD", "HEAD", "HEAD", "GET", "HEAD"}));
    EXPECT_EQ(service.fetchStateOf(path).phase, RemoteFetchPhase::success);
}

} // namespace
