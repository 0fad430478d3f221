/*
 * Tests version comparison, manifest parsing and the whole update check, the last against a local
 * HTTPS server. The checker fetches the manifest, compares its version with the running build,
 * then fetches the change log named there and hands the release to a callback. A manual check
 * reports its outcome at once, while an automatic one first consults the settings and stamps the
 * time of the check in them. Client and server share one thread, so nothing arrives unless the
 * test lets the event loop run, which is what the waits are for. The test certificate has to be
 * trusted before the first connection; building the server in TLS mode sees to that.
 */
#include "app/update_check.h"

#include "support/wait_until.h"

#include <QHash>
#include <QProcess>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace pelidorn;

// The expected values hold for a build whose own version is at least 1.1.2 and below 1.1.10.
// Raising the program's version past that range means revising this table.
TEST(UpdateCheck, VersionsCompareByTheirFirstThreeNumbers) {
    struct Case {
        const char *version;
        bool newer;
    };
    // Parts compare as numbers, so 10 beats 2 although "10" sorts before "2" as text. A fourth
    // part is ignored. Fewer than three parts, signs, spaces, suffixes, empty parts and a number
    // too large for an int make the version unreadable, and an unreadable version is never newer.
    for (const Case &c : std::vector<Case>{{"1.1.10", true},
                                           {"1.2.0", true},
                                           {"2.0.0.9", true},
                                           {"1.1.2", false},
                                           {"1.1.1", false},
                                           {"0.9.99", false},
                                           {"1.2", false},
                                           {"2.0.0-rc1", false},
                                           {"2.x.0", false},
                                           {"", false},
                                           {" 2.0.0", false},
                                           {"+1.+1.+3", false},
                                           {"1.+2.3", false},
                                           {"1..2.3", false},
                                           {"99999999999.0.0", false}})
        EXPECT_EQ(isNewerVersion(c.version), c.newer) << c.version;
    EXPECT_EQ(parseVersion("1.1.10"), (std::array<int, 3>{1, 1, 10}));
}

TEST(UpdateCheck, ManifestMembersAndTheirTypes) {
    // The manifest holds one address per platform, and the parser picks the one for the platform
    // it was built for. The expected address below is the Linux one.
    const auto linux = parseReleaseManifest(
        R"({"version":"1.3.0","changelogUrl":"https://x/c","downloads":{"windows":"https://x/w","linux":"https://x/l"}})");
    ASSERT_TRUE(linux);
    // The last member, the change log's text, is still unset: parsing does no fetching.
    EXPECT_EQ(*linux, (ReleaseInfo{"1.3.0", "https://x/c", "https://x/l", std::nullopt}));
    // Another platform's installer is never offered here.
    const auto windowsOnly = parseReleaseManifest(R"({"version":"1.3.0","downloads":{"windows":"https://x/w"}})");
    ASSERT_TRUE(windowsOnly);
    // A missing download or change log address gives an empty string and does not reject the
    // release, so callers must be ready for an empty address.
    EXPECT_EQ(windowsOnly->downloadUrl, "");
    EXPECT_EQ(windowsOnly->changelogUrl, "");

    // In order: a version that is not newer, none at all, a version that is a number, downloads
    // that are no object, an address that is no string, a root that is an array, and text that is
    // not JSON. A wrong type rejects the whole manifest, where an absent member would be
    // tolerated.
    for (const char *bad : {R"({"version":"1.1.2"})", R"({"changelogUrl":"https://x"})", R"({"version":130})",
                            R"({"version":"1.3.0","downloads":"https://x"})",
                            R"({"version":"1.3.0","downloads":{"linux":5}})", R"(["1.3.0"])", "<html>"})
        EXPECT_FALSE(parseReleaseManifest(bad)) << bad;

    for (const char *url : {"https://example.com/pelidorn-1.3.0.tar.gz"})
        EXPECT_TRUE(isSafeDownloadUrl(url)) << url;
    for (const char *url : {"http://example.com/p.tar.gz", "file:///usr/bin/sh", "javascript:alert(1)", "",
                            "https:///nohost", "/home/u/p.sh"})
        EXPECT_FALSE(isSafeDownloadUrl(url)) << url;
    // The address is checked again at the moment of opening, so a release built by other means
    // than the parser is refused as well.
    EXPECT_FALSE(openReleaseDownload({"1.3.0", "", "http://example.com/p", std::nullopt}));
    EXPECT_TRUE(defaultManifestUrl().scheme() == "https");
}

namespace {

// A certificate for 127.0.0.1 made by the openssl command, trusted by this test process only.
struct TestCertificate {
    QSslCertificate certificate;
    QSslKey key;
    static const TestCertificate &get() {
        // A static local is built once, on first use, so one key pair serves the whole process and
        // the default TLS configuration is extended a single time.
        static const TestCertificate made = [] {
            TestCertificate t;
            QTemporaryDir dir;
            // The address stands in subjectAltName because host checks match an IP address against
            // that extension. -nodes leaves the key without a passphrase, so it can be read back
            // without a prompt.
            const int rc = QProcess::execute("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                                                         "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                                                         "-keyout", dir.path() + "/k.pem", "-out", dir.path() + "/c.pem"});
            QFile c(dir.path() + "/c.pem"), k(dir.path() + "/k.pem");
            // If the command fails or a file cannot be opened, certificate and key stay null and
            // the TLS tests fail at the handshake.
            if (rc == 0 && c.open(QIODevice::ReadOnly) && k.open(QIODevice::ReadOnly)) {
                t.certificate = QSslCertificate(c.readAll());
                t.key = QSslKey(k.readAll(), QSsl::Rsa);
                // Starts from the current defaults and adds one authority, so the system's own
                // authorities remain. The new default applies to connections made afterwards, not
                // to ones already set up.
                QSslConfiguration config = QSslConfiguration::defaultConfiguration();
                config.addCaCertificate(t.certificate);
                QSslConfiguration::setDefaultConfiguration(config);
            }
            return t;
        }();
        return made;
    }
};

// A listener that speaks TLS when asked to, with the test certificate.
class TestServer : public QTcpServer {
public:
    bool tls = false;

protected:
    // QTcpServer calls this for each accepted descriptor. Plain connections take the base class's
    // path; TLS ones need a QSslSocket, which that path would not create.
    void incomingConnection(qintptr fd) override {
        if (!tls) {
            QTcpServer::incomingConnection(fd);
            return;
        }
        auto *socket = new QSslSocket(this);
        socket->setSocketDescriptor(fd);
        // Certificate and key must be set before startServerEncryption(), which begins the
        // handshake that presents them.
        socket->setLocalCertificate(TestCertificate::get().certificate);
        socket->setPrivateKey(TestCertificate::get().key);
        // Without this call nextPendingConnection() would never return the socket. It is queued
        // before the handshake ends, which does no harm, since readyRead comes later with
        // decrypted data.
        addPendingConnection(socket);
        socket->startServerEncryption();
    }
};

// A one-shot HTTP(S) server: each request gets its route's status and body, then the connection
// is closed.
class ManifestServer : public QObject {
public:
    QHash<QByteArray, QPair<int, QByteArray>> routes;
    QHash<QByteArray, QByteArray> extraHeaders; // per route
    // Paths in order of arrival. Tests read this list to prove that a request was made, or that
    // none was.
    QList<QByteArray> requested;
    QList<QByteArray> requestHeads;
    QByteArray dripRoute; // this route answers one byte every three seconds

    // Fetching the certificate here, before listening, also makes the process trust it, so a
    // checker built afterwards can connect.
    explicit ManifestServer(bool tls = false) {
        server.tls = tls;
        if (tls)
            TestCertificate::get();
        // Port 0 lets the system choose a free port, so parallel runs do not collide. The port is
        // known only from here on, and url() depends on it.
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpSocket *s = server.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    // A request may arrive in pieces. They are gathered per socket until the blank
                    // line that ends the head; with no request body expected, that is the whole
                    // request.
                    buffers[s] += s->readAll();
                    if (!buffers[s].contains("\r\n\r\n"))
                        return;
                    // Taken out: a later connection's socket may be made at this one's address.
                    const QByteArray head = buffers.take(s);
                    // "GET /latest.json HTTP/1.1" split at spaces has the path at index 1. value()
                    // gives an empty path for a malformed line instead of reading out of range.
                    const QByteArray path = head.split(' ').value(1);
                    requested << path;
                    requestHeads << head;
                    // A path without a route answers 404, so removing a route is enough to play a
                    // missing file.
                    const auto route = routes.value(path, {404, "missing"});
                    // Content-Length is the size of the stored body, also for the slow route,
                    // where the client therefore keeps waiting for the rest.
                    const QByteArray answer = "HTTP/1.1 " + QByteArray::number(route.first) + " X\r\nContent-Length: " +
                                            QByteArray::number(route.second.size()) + "\r\n" +
                                            extraHeaders.value(path) + "Connection: close\r\n\r\n";
                    if (path == dripRoute) {
                        s->write(answer);
                        // The socket owns the timer, so the drip ends when the client hangs up and
                        // the socket is deleted.
                        auto *timer = new QTimer(s);
                        connect(timer, &QTimer::timeout, s, [s] { s->write(" "); });
                        timer->start(3000);
                        return;
                    }
                    s->write(answer + route.second);
                    // Closes only after the queued bytes are written, so the answer is not cut
                    // short.
                    s->disconnectFromHost();
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    QUrl url(const char *path) const {
        return QUrl(QString("%1://127.0.0.1:%2%3").arg(server.tls ? "https" : "http").arg(server.serverPort()).arg(path));
    }
    // Publishes a manifest together with the change log it points to. Both addresses are on this
    // server, so the log travels over the same trusted TLS connection type as the manifest.
    void serveManifest(const QByteArray &version) {
        routes["/latest.json"] = {200, R"({"version":")" + version + R"(","changelogUrl":")" +
                                           url("/changes.txt").toEncoded() +
                                           R"(","downloads":{"windows":"https://dl/w","linux":"https://dl/l"}})"};
        routes["/changes.txt"] = {200, "Faster folders."};
    }

private:
    TestServer server;
    QHash<QTcpSocket *, QByteArray> buffers;
};

// The server must be declared before the checker, whose manifest address contains the port chosen
// in the server's constructor.
struct AutoCheckFixture : ::testing::Test {
    QTemporaryDir dir;
    SettingsStore store{dir.path() + "/settings.ini"};
    SettingsModel settings{store};
    ManifestServer http{true};
    UpdateChecker checker{http.url("/latest.json")};
    // A fixed time makes the one-day rule exact. The clock callback reads it when called, so it
    // may be declared after the checker.
    const QDateTime now = QDateTime::fromString("2026-06-01T12:00:00.000", Qt::ISODateWithMs);
    QList<ReleaseInfo> shown;

    void SetUp() override {
        settings.loadSettings();
        checker.setClock([this] { return now; });
        // Version 1.2.0 is newer than the build by the table above, so a test that changes nothing
        // gets an offer.
        http.serveManifest("1.2.0");
    }
    void autoCheck() {
        checker.autoCheckForUpdates(settings, [this](const ReleaseInfo &r) { shown << r; });
    }
};

} // namespace

TEST_F(AutoCheckFixture, ManualCheckFindsANewerReleaseOrReportsUpToDate) {
    // Two layers: the outer one tells whether the callback ran, the inner one whether it brought a
    // release. Waiting on the outer layer alone lets "up to date" end the wait too.
    std::optional<std::optional<ReleaseInfo>> result;
    settings.setSkippedUpdateVersion("1.2.0"); // not consulted by the manual check
    ASSERT_TRUE(checker.checkForUpdatesNow([&](const std::optional<ReleaseInfo> &r) { result = r; }));
    EXPECT_TRUE(checker.isChecking());
    // One check runs at a time. The second call is refused by its return value, and its callback
    // must never run, which is why it holds a failure.
    EXPECT_FALSE(checker.checkForUpdatesNow([](const std::optional<ReleaseInfo> &) { ADD_FAILURE(); }));
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(checker.isChecking());
    ASSERT_TRUE(result->has_value());
    // The last member comes from a second request, made after the manifest proved newer. The
    // callback waits for it.
    EXPECT_EQ(**result, (ReleaseInfo{"1.2.0", http.url("/changes.txt").toString(), "https://dl/l", "Faster folders."}));

    // The empty version stands for a server error here. Without a failure callback, that error and
    // an older version both arrive as an empty release.
    for (const QByteArray &version : {QByteArray("1.1.2"), QByteArray()}) {
        if (version.isEmpty())
            http.routes["/latest.json"] = {500, "{}"};
        else
            http.serveManifest(version);
        result.reset();
        ASSERT_TRUE(checker.checkForUpdatesNow([&](const std::optional<ReleaseInfo> &r) { result = r; }));
        ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
        EXPECT_FALSE(result->has_value()) << version.toStdString();
    }
    // Given somewhere to report it, a check that could not fetch the manifest says so instead of
    // passing for "up to date"; a manifest that names no newer release is still up to date.
    struct Case {
        int status;
        QByteArray version;
        bool failed;
    };
    for (const Case &c : {Case{500, {}, true}, Case{404, {}, true}, Case{200, "1.1.2", false}}) {
        if (c.status == 200)
            http.serveManifest(c.version);
        else
            http.routes["/latest.json"] = {c.status, "{}"};
        result.reset();
        bool failed = false;
        // With the second callback given, a failure goes there and the first stays silent. The
        // wait accepts either, and the checks below require exactly one of them.
        ASSERT_TRUE(checker.checkForUpdatesNow([&](const std::optional<ReleaseInfo> &r) { result = r; },
                                               [&] { failed = true; }));
        ASSERT_TRUE(waitUntil([&] { return failed || result.has_value(); })) << c.status;
        EXPECT_EQ(failed, c.failed) << c.status;
        EXPECT_EQ(result.has_value(), !c.failed) << c.status;
        EXPECT_FALSE(checker.isChecking());
    }
    // A missing change log still offers the release.
    http.serveManifest("1.2.0");
    http.routes.remove("/changes.txt");
    result.reset();
    checker.checkForUpdatesNow([&](const std::optional<ReleaseInfo> &r) { result = r; });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    ASSERT_TRUE(result->has_value());
    // An unset text, not an empty one, marks a change log that could not be fetched.
    EXPECT_EQ((*result)->changelogText, std::nullopt);
}

TEST_F(AutoCheckFixture, AutomaticCheckRunsAtMostOnceADay) {
    // 23 hours is short of a day, so no request may go out; the 25 hours further down are enough.
    settings.setLastUpdateCheck(now.addSecs(-23 * 3600));
    autoCheck();
    // The condition is never true, so this waits out its 300 ms and gives an unwanted request time
    // to reach the server. Checking at once would pass even if one were on its way.
    waitUntil([] { return false; }, 300);
    EXPECT_TRUE(http.requested.isEmpty());

    settings.setLastUpdateCheck(now.addSecs(-25 * 3600));
    autoCheck();
    ASSERT_TRUE(waitUntil([&] { return !shown.isEmpty(); }));
    EXPECT_EQ(shown[0].version, "1.2.0");
    EXPECT_EQ(shown[0].changelogText, QString("Faster folders."));
    // The stamp is the checker's own clock, not the real time, which shows that setClock() governs
    // the whole check.
    EXPECT_EQ(settings.lastUpdateCheck(), now);
    EXPECT_EQ(store.getString(settings_keys::lastUpdateCheck), QString("2026-06-01T12:00:00.000"));

    // A stamp from a clock that ran ahead does not stop the checks.
    settings.setLastUpdateCheck(now.addDays(400));
    autoCheck();
    // The size must reach 2 because the first offer is still in the list. The stamp 400 days ahead
    // is then replaced by the present time, so later checks count from a sane start.
    ASSERT_TRUE(waitUntil([&] { return shown.size() == 2; }));
    EXPECT_EQ(settings.lastUpdateCheck(), now);
}

TEST_F(AutoCheckFixture, SkippedVersionFailuresAndTheSwitchStillFollowTheRules) {
    settings.setSkippedUpdateVersion("1.2.0");
    autoCheck(); // never checked before
    // The stamp is the one visible sign that a check with nothing to show has finished, so the
    // test waits for it.
    ASSERT_TRUE(waitUntil([&] { return settings.lastUpdateCheck() == now; }));
    waitUntil([] { return false; }, 300);
    EXPECT_TRUE(shown.isEmpty());
    // A skipped version is recognised right after the manifest, so the change log is not even
    // requested.
    EXPECT_EQ(http.requested, QList<QByteArray>({"/latest.json"}));

    // A failed check also starts a new day's wait.
    SettingsStore freshStore(dir.path() + "/fresh.ini");
    // The fixture's settings were stamped a moment ago and would block another check. A new store
    // begins with no stamp, while the checker and server are reused.
    SettingsModel fresh(freshStore);
    fresh.loadSettings();
    http.routes["/latest.json"] = {404, ""};
    checker.autoCheckForUpdates(fresh, [this](const ReleaseInfo &r) { shown << r; });
    // Were a failure not stamped, an unreachable server would be asked again on every automatic
    // check.
    ASSERT_TRUE(waitUntil([&] { return fresh.lastUpdateCheck() == now; }));
    EXPECT_TRUE(shown.isEmpty());

    SettingsStore offStore(dir.path() + "/off.ini");
    SettingsModel off(offStore);
    off.loadSettings();
    off.setAutoCheckUpdates(false);
    // The server's list still holds the earlier requests, so silence is shown by an unchanged
    // count.
    const int before = http.requested.size();
    checker.autoCheckForUpdates(off, [this](const ReleaseInfo &r) { shown << r; });
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(http.requested.size(), before);
    // A switched-off check leaves no stamp either, so the first check after switching it on is not
    // delayed.
    EXPECT_EQ(off.lastUpdateCheck(), std::nullopt);
}

TEST_F(AutoCheckFixture, AHostileServerCannotHoldOrFloodTheCheck) {
    // Runs one manual check to its end and returns the release, if any, with the milliseconds it
    // took. A wait that runs out also yields no release, so the expectation inside is what tells a
    // hang from a refusal.
    const auto check = [&] {
        std::optional<std::optional<ReleaseInfo>> result;
        QElapsedTimer clock;
        clock.start();
        EXPECT_TRUE(checker.checkForUpdatesNow([&](const std::optional<ReleaseInfo> &r) { result = r; }));
        // The wait of 30 seconds is longer than the 20 allowed below, so a check that is merely
        // too slow is still measured.
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }, 30000));
        return std::make_pair(result.value_or(std::nullopt), clock.elapsed());
    };
    // A byte every three seconds never ends the silence time-out, but the whole check has its limit.
    http.dripRoute = "/latest.json";
    const auto [dripped, ms] = check();
    EXPECT_FALSE(dripped.has_value());
    // The manifest is over 100 bytes long, and at one byte every three seconds it would take more
    // than five minutes. Finishing within 20 seconds shows that the total time is limited, not
    // just the pause between bytes.
    EXPECT_LT(ms, 20000);
    http.dripRoute.clear();

    // The request asks for uncompressed bytes, and a compressed answer sent anyway is not inflated.
    QProcess gzip;
    gzip.start("gzip", {"-c"});
    // Four mebibytes of one letter shrink to a small body. Once unpacked it would be valid JSON
    // naming a newer release, so an offer would betray that it was inflated.
    gzip.write(QByteArray(R"({"version":"1.2.0","pad":")") + QByteArray(4 * 1024 * 1024, 'a') + "\"}");
    // gzip ends only when its input does; without this the wait below would run into its time
    // limit.
    gzip.closeWriteChannel();
    ASSERT_TRUE(gzip.waitForFinished());
    http.routes["/latest.json"] = {200, gzip.readAllStandardOutput()};
    http.extraHeaders["/latest.json"] = "Content-Encoding: gzip\r\n";
    EXPECT_FALSE(check().first.has_value());
    // Header names may be written in any letter case, so the head is lowered before the search.
    EXPECT_TRUE(http.requestHeads.last().toLower().contains("accept-encoding: identity"));
    // The header would otherwise stick to the route and spoil the next case, which must send plain
    // bytes.
    http.extraHeaders.clear();

    // More than the cap of plain bytes is refused too.
    http.routes["/latest.json"] = {200, QByteArray(R"({"version":"1.2.0","pad":")") +
                                            QByteArray(UpdateChecker::maxBodyBytes, 'a') + "\"}"};
    // The padding alone fills the cap, so the JSON around it goes over. The content is valid and
    // newer, which leaves its size as the reason for the refusal.
    EXPECT_FALSE(check().first.has_value());

    // A change log over plain http is never fetched; the release is still offered.
    http.routes["/latest.json"] = {200, R"({"version":"1.2.0","changelogUrl":"http://127.0.0.1:9/changes.txt"})"};
    const int before = http.requested.size();
    const auto plain = check().first;
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->changelogText, std::nullopt);
    // The single new request is the manifest itself.
    EXPECT_EQ(http.requested.size(), before + 1);
}
