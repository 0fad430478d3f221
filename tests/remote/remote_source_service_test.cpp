// The remote service: stored secrets (in memory, and once in the real Secret Service), fetch
// states with prompts and retries, superseded fetches, classification and change detection. The
// fetches here go to stand-in clients installed in the dispatch; the real clients have their own
// tests against real servers.

#include "remote/remote_source_service.h"
#include "test_servers.h"

#include <QFutureInterface>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace pelidorn;
using namespace pelidorn::test;

namespace {

// ---- Pure decisions ------------------------------------------------------------------------------

TEST(RemoteContent, Classification) {
    struct Case {
        std::optional<QString> type;
        QByteArray bytes;
        RemoteContentKind kind;
    };
    QByteArray lateNul(10000, 'a');
    lateNul[9000] = '\0';
    const Case cases[] = {
        {"text/plain; charset=utf-8", QByteArray("a\0b", 3), RemoteContentKind::text},
        {"application/vnd.api+JSON", "", RemoteContentKind::text},
        {"image/png", "plain", RemoteContentKind::binary},
        {"application/pdf; x=1", "plain", RemoteContentKind::text}, // not equal: falls through to the NUL test
        {"application/octet-stream", "plain", RemoteContentKind::binary},
        {std::nullopt, QByteArray("a\0b", 3), RemoteContentKind::binary},
        {std::nullopt, lateNul, RemoteContentKind::text},
    };
    for (const Case &c : cases) {
        RemoteFetchResult r;
        r.bytes = c.bytes;
        r.contentType = c.type;
        EXPECT_EQ(classifyContentKind(r), c.kind) << c.type.value_or("none").toStdString();
    }
}

TEST(RemoteContent, ChangeDetection) {
    const QDateTime t1(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC), t2 = t1.addSecs(1);
    struct Case {
        RemoteStat current, last;
        bool changed;
    };
    const Case cases[] = {
        {{"a", {}, 1}, {"a", {}, 2}, false}, // equal tags win over sizes
        {{"a", t1, {}}, {"b", t1, {}}, true},
        {{"a", t1, {}}, {{}, t1, {}}, false}, // one tag only: falls through to the time
        {{{}, t2, 5}, {{}, t1, 5}, true},
        {{}, {{}, {}, 5}, true}, // no metadata at all: always changed
        {{{}, {}, 5}, {{}, {}, 5}, false},
        {{{}, {}, 5}, {{}, {}, 6}, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(hasRemoteChanged(c.current, c.last), c.changed);
}

TEST(RemoteLocationSecrets, PasswordLeavesTheFtpPath) {
    const auto split = splitPathPassword("ftp://me:p%40ss@host:2121/dir/a.txt");
    EXPECT_EQ(split.path, QString("ftp://me@host:2121/dir/a.txt"));
    EXPECT_EQ(split.user, QString("me"));
    EXPECT_EQ(split.password, QString("p@ss"));
    EXPECT_EQ(splitPathPassword("ftps://:pw@host/x").path, QString("ftps://host/x"));
    for (const char *unchanged : {"ftp://me@host/x", "https://u:p@host/x", "/local:a@b"})
        EXPECT_EQ(splitPathPassword(unchanged).path, QString(unchanged)) << unchanged;
}

// ---- Stored secrets ------------------------------------------------------------------------------

TEST(StoredSecrets, LoadSkipsWhatDoesNotDecode) {
    auto store = std::make_unique<MemorySecretStore>();
    store->entries = {
        {"tls::a.example", R"({"host":"b.example","mode":"allowSelfSigned","sha256":null,"caPemPath":null})"},
        {"tls::empty", R"({"host":"","mode":"allowSelfSigned"})"},
        {"tls::c.example", R"({"host":"c.example","mode":"nonsense"})"},
        {"cred::s3://noregion", R"({"t":"awsKeys","accessKeyId":"a","secretAccessKey":"s"})"},
        {"cred::s3://ok", R"({"t":"awsKeys","accessKeyId":"a","secretAccessKey":"s","region":"r","sessionToken":null,"endpoint":null})"},
        {"cred::bad", "not json"},
        {"other", R"({"t":"bearer","token":"x"})"},
    };
    RemoteSourceService service(nullptr, std::move(store));
    QSignalSpy spy(&service, &RemoteSourceService::changed);
    EXPECT_TRUE(await(service.loadStoredRemoteSecrets()));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(service.storedCredentialHosts(), QStringList{"s3://ok"});
    ASSERT_EQ(service.tlsTrustEntries().size(), 2);
    EXPECT_EQ(service.tlsTrustEntries()[0].host, QString("b.example"));
    EXPECT_EQ(service.tlsTrustFor("c.example")->mode, TlsTrustMode::systemDefault);
}

TEST(StoredSecrets, RememberAndForget) {
    auto owned = std::make_unique<MemorySecretStore>();
    MemorySecretStore *store = owned.get();
    RemoteSourceService service(nullptr, std::move(owned));
    await(service.rememberCredential("https://h", BearerCredential{"t1"}, RememberScope::device));
    EXPECT_EQ(store->entries.value("cred::https://h"), QString(R"({"t":"bearer","token":"t1"})"));
    // A session answer overrides the stored one for this run; the store keeps the old one.
    await(service.rememberCredential("https://h", BearerCredential{"t2"}, RememberScope::session));
    EXPECT_EQ(service.credentialFor("https://h"), RemoteCredential(BearerCredential{"t2"}));
    EXPECT_TRUE(store->entries.value("cred::https://h").contains("t1"));
    // Kinds that are never stored land in both maps and nowhere else.
    await(service.rememberCredential("s3://b", AwsDefaultChainCredential{}, RememberScope::device));
    EXPECT_TRUE(service.storedCredentialHosts().contains("s3://b"));
    EXPECT_FALSE(store->entries.contains("cred::s3://b"));
    await(service.rememberCredential("gs://x", GcsTokenCredential{"g"}, RememberScope::none));
    EXPECT_FALSE(service.credentialFor("gs://x"));

    QSignalSpy spy(&service, &RemoteSourceService::changed);
    await(service.forgetAllStoredCredentials());
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(service.storedCredentialHosts().isEmpty());
    EXPECT_FALSE(service.credentialFor("https://h"));
    EXPECT_FALSE(store->entries.contains("cred::https://h"));
}

TEST(StoredSecrets, UnreachableStoreKeepsTheSessionCredential) {
    auto owned = std::make_unique<MemorySecretStore>();
    owned->failWith = "The device's secure store is not available: no Secret Service";
    RemoteSourceService service(nullptr, std::move(owned));
    try {
        await(service.rememberCredential("https://h", BearerCredential{"t"}, RememberScope::device));
        FAIL() << "a failed store write reported success";
    } catch (const SecretStoreError &e) {
        EXPECT_EQ(e.message(), QString("The device's secure store is not available: no Secret Service"));
    }
    EXPECT_EQ(service.credentialFor("https://h"), RemoteCredential(BearerCredential{"t"}));
    // Without any store the same holds.
    RemoteSourceService bare;
    EXPECT_THROW(await(bare.rememberCredential("k", BearerCredential{"t"}, RememberScope::device)), SecretStoreError);
    EXPECT_TRUE(bare.credentialFor("k"));
}

// The real Secret Service: one process stores, a second one (new keyring daemon, same keyring file)
// reads back.
TEST(StoredSecrets, RealSecureStoreSurvivesRestart) {
    const QByteArray phase = qgetenv("PELIDORN_KEYRING_PHASE");
    if (phase == "write") {
        RemoteSourceService service(nullptr, makeKeychainSecretStore("pelidorn-test"));
        await(service.rememberCredential("https://h:8443", BasicCredential{"me", "pw"}, RememberScope::device));
        await(service.saveTlsTrust(TlsTrustEntry{"h", TlsTrustMode::allowSelfSigned, {}, {}}));
        return;
    }
    if (phase == "read") {
        RemoteSourceService service(nullptr, makeKeychainSecretStore("pelidorn-test"));
        await(service.loadStoredRemoteSecrets());
        EXPECT_EQ(service.credentialFor("https://h:8443"), RemoteCredential(BasicCredential{"me", "pw"}));
        EXPECT_EQ(service.tlsTrustFor("h")->mode, TlsTrustMode::allowSelfSigned);
        return;
    }
    QTemporaryDir home;
    for (const char *step : {"write", "read"}) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("KEYRING_PASSWORD", "test-password");
        env.insert("PELIDORN_KEYRING_PHASE", step);
        env.remove("XDG_RUNTIME_DIR");
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        child.setProcessEnvironment(env);
        child.start("bash", {scriptsDir() + "/keyring_session.sh", QCoreApplication::applicationFilePath(),
                             "--gtest_filter=StoredSecrets.RealSecureStoreSurvivesRestart"});
        ASSERT_TRUE(child.waitForFinished(180000)) << step;
        EXPECT_EQ(child.exitCode(), 0) << step << "\n"
                                       << child.readAllStandardOutput().toStdString()
                                       << child.readAllStandardError().toStdString();
    }
    EXPECT_TRUE(QDir(home.path() + "/.local/share/keyrings").exists());
}

// ---- fetchRemote ------------------------------------------------------------------------------

// A stand-in client whose answers the test gives, one per request.
struct ScriptedClient {
    QList<QFutureInterface<RemoteFetchResult>> pending;
    QList<RemoteFetchRequest> requests;
    RemoteProtocolClient previous;
    RemoteProtocol protocol;

    explicit ScriptedClient(RemoteProtocol p) : protocol(p) {
        previous = registerRemoteClient(p, RemoteProtocolClient{[this](const RemoteFetchRequest &r) {
                                                                    requests.append(r);
                                                                    QFutureInterface<RemoteFetchResult> promise;
                                                                    promise.reportStarted();
                                                                    pending.append(promise);
                                                                    return promise.future();
                                                                },
                                                                {}, {}, {}});
    }
    ~ScriptedClient() { registerRemoteClient(protocol, previous); }

    void answer(int i, const QByteArray &bytes) {
        RemoteFetchResult r;
        r.bytes = bytes;
        r.etag = "e";
        pending[i].reportResult(r);
        pending[i].reportFinished();
    }
    void fail(int i, RemoteFetchErrorKind kind, std::optional<int> status = {}) {
        pending[i].reportException(RemoteFetchException(kind, "refused", status));
        pending[i].reportFinished();
    }
};

struct RecordingTarget : RemoteContentTarget {
    QHash<QString, QByteArray> bytes;
    QHash<QString, QStringList> lines;
    void setSideBytes(const QString &path, const QByteArray &b) override { bytes.insert(path, b); }
    void setDocumentLines(const QString &path, const QStringList &l) override { lines.insert(path, l); }
    void discardDocumentEdits(const QString &path) override { lines.remove(path); }
};

// A prompt that records its calls and answers from a list (none: declined).
struct ScriptedPrompt {
    QList<std::optional<CredentialPromptResult>> answers;
    QList<bool> retryFlags;
    CredentialPrompt prompt() {
        return [this](const RemoteLocation &, bool isRetry) {
            retryFlags.append(isRetry);
            auto answer = answers.isEmpty() ? std::nullopt : answers.takeFirst();
            return finishedFuture(answer);
        };
    }
};

TEST(FetchRemote, PathsThatFetchNothing) {
    RemoteSourceService service;
    ScriptedPrompt prompt;
    await(service.fetchRemote("relative.txt", prompt.prompt()));
    EXPECT_EQ(service.fetchStateOf("relative.txt").errorKind, RemoteFetchErrorKind::unknown);
    EXPECT_EQ(service.fetchStateOf("relative.txt").message, QString("Not a recognised remote path"));
    for (const char *folder : {"s3://bucket", "s3://bucket/dir/", "ftp://host/dir/"}) {
        await(service.fetchRemote(folder, prompt.prompt()));
        EXPECT_TRUE(service.isRemoteFolder(folder)) << folder;
        EXPECT_EQ(service.fetchStateOf(folder), RemoteFetchState::idle()) << folder;
    }
    EXPECT_TRUE(prompt.retryFlags.isEmpty());
}

TEST(FetchRemote, SuccessStoresContentStatAndState) {
    ScriptedClient client(RemoteProtocol::http);
    RecordingTarget target;
    RemoteSourceService service(&target, nullptr);
    const QString path = "https://h/a.txt";
    auto done = service.fetchRemote(path, noCredentialPrompt());
    ASSERT_TRUE(waitUntil([&] { return client.pending.size() == 1; }));
    EXPECT_EQ(service.fetchStateOf(path), RemoteFetchState::fetching(0.0));
    client.requests[0].progress(0.5);
    ASSERT_TRUE(waitUntil([&] { return service.fetchStateOf(path).progress == 0.5; }));
    client.answer(0, "x\ny\n");
    await(done);
    EXPECT_EQ(service.fetchStateOf(path).phase, RemoteFetchPhase::success);
    EXPECT_EQ(service.fetchStateOf(path).contentKind, RemoteContentKind::text);
    EXPECT_EQ(target.lines.value(path), (QStringList{"x", "y", ""}));
    EXPECT_EQ(service.lastStatOf(path)->etag, QString("e"));
    EXPECT_FALSE(service.isFetchRunning(path));
}

TEST(FetchRemote, RefusedThreeTimesEndsInErrorAfterTwoPrompts) {
    ScriptedClient client(RemoteProtocol::http);
    RemoteSourceService service;
    ScriptedPrompt prompt;
    prompt.answers = {CredentialPromptResult{BearerCredential{"a"}, RememberScope::session, {}},
                      CredentialPromptResult{BearerCredential{"b"}, RememberScope::session, {}}};
    const QString path = "https://h/a.txt";
    auto done = service.fetchRemote(path, prompt.prompt());
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(waitUntil([&] { return client.pending.size() == i + 1; }));
        client.fail(i, RemoteFetchErrorKind::unauthorized, 401 + i);
    }
    await(done);
    EXPECT_EQ(prompt.retryFlags, (QList<bool>{false, true}));
    EXPECT_EQ(client.requests[2].credential, RemoteCredential(BearerCredential{"b"}));
    EXPECT_EQ(service.fetchStateOf(path).errorKind, RemoteFetchErrorKind::unauthorized);
    EXPECT_EQ(service.fetchStateOf(path).httpStatus, 403);
}

TEST(FetchRemote, UntrustedCertificateNeedsATrustChoice) {
    ScriptedClient client(RemoteProtocol::http);
    auto owned = std::make_unique<MemorySecretStore>();
    MemorySecretStore *store = owned.get();
    RemoteSourceService service(nullptr, std::move(owned));
    const QString path = "https://h:8443/a.txt";
    ScriptedPrompt prompt;
    prompt.answers = {CredentialPromptResult{NoCredential{}, RememberScope::session, {}}};
    auto done = service.fetchRemote(path, prompt.prompt());
    ASSERT_TRUE(waitUntil([&] { return client.pending.size() == 1; }));
    client.fail(0, RemoteFetchErrorKind::tlsUntrusted);
    await(done);
    EXPECT_EQ(service.fetchStateOf(path).errorKind, RemoteFetchErrorKind::tlsUntrusted);
    EXPECT_EQ(client.pending.size(), 1);

    const TlsTrustEntry trust{"h", TlsTrustMode::allowSelfSigned, {}, {}};
    prompt.answers = {CredentialPromptResult{NoCredential{}, RememberScope::session, trust}};
    done = service.fetchRemote(path, prompt.prompt());
    ASSERT_TRUE(waitUntil([&] { return client.pending.size() == 2; }));
    client.fail(1, RemoteFetchErrorKind::tlsUntrusted);
    ASSERT_TRUE(waitUntil([&] { return client.pending.size() == 3; }));
    EXPECT_EQ(client.requests[2].tlsTrust, trust);
    EXPECT_TRUE(store->entries.contains("tls::h"));
    client.answer(2, "ok");
    await(done);
    EXPECT_EQ(service.fetchStateOf(path).phase, RemoteFetchPhase::success);
}

TEST(FetchRemote, OtherStoresAskFirstAndDecliningLeavesIdle) {
    ScriptedClient client(RemoteProtocol::s3);
    RemoteSourceService service;
    ScriptedPrompt prompt; // declines
    await(service.fetchRemote("s3://bucket/key.txt", prompt.prompt()));
    EXPECT_EQ(prompt.retryFlags, QList<bool>{false});
    EXPECT_TRUE(client.pending.isEmpty());
    EXPECT_EQ(service.fetchStateOf("s3://bucket/key.txt"), RemoteFetchState::idle());
}

// A fetch superseded by a newer one of the same path writes nothing when it completes late.
TEST(FetchRemote, LateSupersededFetchLeavesTheNewerOneAlone) {
    ScriptedClient client(RemoteProtocol::http);
    RecordingTarget target;
    RemoteSourceService service(&target, nullptr);
    const QString path = "https://h/a.txt";
    auto first = service.fetchRemote(path, noCredentialPrompt());
    ASSERT_TRUE(waitUntil([&] { return client.pending.size() == 1; }));
    auto second = service.fetchRemote(path, noCredentialPrompt());
    ASSERT_TRUE(waitUntil([&] { return client.pending.size() == 2; }));
    EXPECT_TRUE(client.requests[0].cancel->cancelled);

    client.answer(0, "old"); // completes although cancelled
    await(first);
    EXPECT_EQ(service.fetchStateOf(path), RemoteFetchState::fetching(0.0));
    EXPECT_TRUE(service.isFetchRunning(path));
    EXPECT_FALSE(target.bytes.contains(path));

    client.answer(1, "new");
    await(second);
    EXPECT_EQ(service.fetchStateOf(path).phase, RemoteFetchPhase::success);
    EXPECT_EQ(target.bytes.value(path), QByteArray("new"));

    // Cancelling by path ends idle, and the cancelled transfer's late answer changes nothing.
    auto third = service.fetchRemote(path, noCredentialPrompt());
    ASSERT_TRUE(waitUntil([&] { return client.pending.size() == 3; }));
    service.cancelRemoteFetch(path);
    client.answer(2, "late");
    await(third);
    EXPECT_EQ(service.fetchStateOf(path), RemoteFetchState::idle());
    EXPECT_EQ(target.bytes.value(path), QByteArray("new"));
}

TEST(Watching, TimersPerPath) {
    RemoteSourceService service;
    QSignalSpy spy(&service, &RemoteSourceService::changed);
    service.stopWatchingRemote("https://h/a");
    EXPECT_EQ(spy.count(), 0);
    service.startWatchingRemote("https://h/a", 60000);
    service.startWatchingRemote("https://h/a", 30000);
    EXPECT_TRUE(service.isWatchingRemote("https://h/a"));
    service.stopWatchingRemote("https://h/a");
    EXPECT_FALSE(service.isWatchingRemote("https://h/a"));
}

} // namespace
