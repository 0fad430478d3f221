// The SSH client against OpenSSH's own sshd on 127.0.0.1: ciphers, host keys, user keys,
// passwords, file sizes, folders, listings, the strict key exchange, host-key refusals and the
// console comparison end to end.

#include "remote/ssh/sftp_client.h"
#include "remote/ssh/ssh_known_hosts.h"
#include "remote/ssh/ssh_test_support.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>

using namespace pelidorn;
using namespace pelidorn::sshtest;

namespace {

QByteArray pseudoRandomBytes(qint64 n, quint32 seed) {
    QByteArray out(int(n), Qt::Uninitialized);
    QRandomGenerator gen(seed);
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const quint32 v = gen.generate();
        memcpy(out.data() + i, &v, 4);
    }
    for (; i < n; ++i)
        out[i] = char(gen.generate());
    return out;
}

// The host-key check of a test: trusts exactly the server's key of the given type.
SshHostKeyCheck trustServer(const TestSshd &sshd, const QString &type = QStringLiteral("ed25519")) {
    KnownHosts table;
    table.insert(QStringLiteral("127.0.0.1:") + QString::number(sshd.port),
                 hostKeyFingerprint(parseSshHostKey(sshd.hostPublicKeyBlob(type))));
    return [table](const QString &host, int port, const SshHostKey &key) mutable {
        verifyHostKey(table, host, port, key, {});
    };
}

class SftpRealServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        data = new QTemporaryDir;
        QFile::setPermissions(data->path(), kWorldListable);
        keys = new QTemporaryDir;
        sshd = new TestSshd;
        ASSERT_TRUE(sshd->start()) << sshd->startError.toStdString();
        writeFile(file("empty.bin"), {}, kWorldReadable);
        writeFile(file("block.bin"), pseudoRandomBytes(32768, 1), kWorldReadable);
        writeFile(file("limit.bin"), pseudoRandomBytes(kMaxRemoteFileBytes, 2), kWorldReadable);
        writeFile(file("over.bin"), pseudoRandomBytes(kMaxRemoteFileBytes + 1, 3), kWorldReadable);
        writeFile(file("a.txt"), "one\ntwo\nthree\n", kWorldReadable);
        QDir(data->path()).mkdir(QStringLiteral("sub"));
        QFile::setPermissions(file("sub"), kWorldListable);
        writeFile(file("sub/inner.txt"), "inner\n", kWorldReadable);
        edKey = makeUserKey(keys->path(), QStringLiteral("ed"), QStringLiteral("ed25519"));
        sshd->authorize(edKey + QStringLiteral(".pub"));
    }
    static void TearDownTestSuite() {
        delete sshd;
        delete data;
        delete keys;
    }

    static QString file(const char *name) { return data->filePath(QString::fromLatin1(name)); }

    static SshLocation location(const QString &path, const TestSshd &server = *sshd) {
        SshLocation l;
        l.user = server.user;
        l.host = QStringLiteral("127.0.0.1");
        l.port = server.port;
        l.path = path;
        return l;
    }

    static SshRequestContext keyContext(const TestSshd &server = *sshd) {
        SshRequestContext c;
        c.credential = SshKeyCredential{edKey, std::nullopt};
        c.hostKeyCheck = trustServer(server);
        return c;
    }

    static inline QTemporaryDir *data = nullptr;
    static inline QTemporaryDir *keys = nullptr;
    static inline TestSshd *sshd = nullptr;
    static inline QString edKey;
};

TEST_F(SftpRealServer, FilesOfTheEdgeSizesArriveByteForByte) {
    for (const char *name : {"empty.bin", "block.bin", "limit.bin"}) {
        SCOPED_TRACE(name);
        const RemoteFetchResult r = fetchSftpFile(location(file(name)), keyContext());
        EXPECT_TRUE(r.bytes == readFile(file(name)));
        EXPECT_EQ(r.size, QFileInfo(file(name)).size());
        EXPECT_TRUE(r.lastModified.has_value());
    }
}

TEST_F(SftpRealServer, OneByteOverTheLimitIsRefusedBeforeAnyRead) {
    TestSshd own;
    ASSERT_TRUE(own.start()) << own.startError.toStdString();
    own.authorize(edKey + QStringLiteral(".pub"));
    try {
        fetchSftpFile(location(file("over.bin"), own), keyContext(own));
        FAIL() << "fetched a file over the limit";
    } catch (const RemoteFetchException &e) {
        EXPECT_EQ(e.kind(), RemoteFetchErrorKind::tooLarge);
        EXPECT_EQ(e.message(), QStringLiteral("File too large"));
    }
    // The server's own account of the connection: it sent a few kilobytes, not the file.
    QString log;
    QRegularExpressionMatch m;
    for (int i = 0; i < 200 && !m.hasMatch(); ++i) {
        log = own.log();
        m = QRegularExpression(QStringLiteral("Transferred: sent (\\d+)")).match(log);
        if (!m.hasMatch())
            QThread::msleep(50);
    }
    ASSERT_TRUE(m.hasMatch()) << log.toStdString();
    EXPECT_LT(m.captured(1).toLongLong(), 100000);
}

TEST_F(SftpRealServer, FolderAndMissingPathFailWithTheirMessages) {
    try {
        fetchSftpFile(location(file("sub")), keyContext());
        FAIL();
    } catch (const RemoteFetchException &e) {
        EXPECT_EQ(e.kind(), RemoteFetchErrorKind::isDirectory);
        EXPECT_EQ(e.message(), QStringLiteral("This path is a directory - open it with a Directory comparison."));
    }
    try {
        fetchSftpFile(location(file("nothing.txt")), keyContext());
        FAIL();
    } catch (const RemoteFetchException &e) {
        EXPECT_EQ(e.kind(), RemoteFetchErrorKind::notFound);
        EXPECT_EQ(e.message(), QStringLiteral("no such file: ") + file("nothing.txt"));
    }
}

// Through the fetch dispatch, as the remote folder comparison and the pages use it: the listing,
// the child path of an entry, and that path parsed and fetched again.
TEST_F(SftpRealServer, FolderListingChildPathsAndFetchThroughTheDispatch) {
    const QString folderText = QStringLiteral("scp://pelidorn-tester@127.0.0.1:") + QString::number(sshd->port) + data->path();
    const auto folder = parseRemoteLocation(folderText);
    ASSERT_TRUE(folder);
    const SshHostKeyCheck check = trustServer(*sshd);
    RemoteFetchRequest request{*folder};
    request.credential = SshKeyCredential{edKey, std::nullopt};
    request.hostKeyCheck = [check](const QString &host, int port, const QByteArray &blob) {
        check(host, port, parseSshHostKey(blob));
    };
    QFuture<QList<RemoteListEntry>> listing = dispatchList(request);
    listing.waitForFinished();
    QMap<QString, RemoteListEntry> byName;
    for (const auto &e : listing.result())
        byName.insert(e.name, e);
    EXPECT_EQ(byName.keys(), (QStringList{"a.txt", "block.bin", "empty.bin", "limit.bin", "over.bin", "sub"}));
    EXPECT_TRUE(byName["sub"].isDirectory);
    EXPECT_FALSE(byName["a.txt"].isDirectory);
    EXPECT_EQ(byName["block.bin"].size, 32768);
    EXPECT_TRUE(byName["a.txt"].modified.has_value());

    const auto subText = dispatchChildPath(*folder, byName["sub"]);
    ASSERT_TRUE(subText);
    EXPECT_EQ(*subText, folderText + QStringLiteral("/sub"));
    request.location = *parseRemoteLocation(*subText);
    listing = dispatchList(request);
    listing.waitForFinished();
    ASSERT_EQ(listing.result().size(), 1);
    const QString innerText = *dispatchChildPath(request.location, listing.result()[0]);
    request.location = *parseRemoteLocation(innerText);
    QFuture<RemoteFetchResult> fetched = dispatchFetch(request);
    fetched.waitForFinished();
    EXPECT_EQ(fetched.result().bytes, QByteArray("inner\n"));
    QFuture<RemoteStat> stat = dispatchStat(request);
    stat.waitForFinished();
    EXPECT_EQ(stat.result().size, 6);
    EXPECT_TRUE(stat.result().lastModified.has_value());
}

TEST_F(SftpRealServer, PasswordRightAndWrong) {
    SshRequestContext c = keyContext();
    c.credential = SshPasswordCredential{sshd->password};
    EXPECT_EQ(fetchSftpFile(location(file("a.txt")), c).bytes, QByteArray("one\ntwo\nthree\n"));
    c.credential = SshPasswordCredential{sshd->password + QStringLiteral("x")};
    try {
        fetchSftpFile(location(file("a.txt")), c);
        FAIL();
    } catch (const RemoteFetchException &e) {
        EXPECT_EQ(e.kind(), RemoteFetchErrorKind::unauthorized);
        EXPECT_EQ(e.message(), QStringLiteral("password authentication failed"));
    }
}

TEST_F(SftpRealServer, UserKeysOfBothTypesPlainAndEncrypted) {
    struct Case {
        const char *type;
        const char *passphrase;
    };
    for (const Case &k : {Case{"ed25519", ""}, Case{"ed25519", "pass phrase"}, Case{"rsa", ""}, Case{"rsa", "pw"}}) {
        SCOPED_TRACE(std::string(k.type) + "/" + k.passphrase);
        const QString name = QStringLiteral("user_") + QLatin1String(k.type) + QString::number(qstrlen(k.passphrase));
        const QString key = makeUserKey(keys->path(), name, QLatin1String(k.type), QLatin1String(k.passphrase));
        sshd->authorize(key + QStringLiteral(".pub"));
        SshRequestContext c = keyContext();
        c.credential = SshKeyCredential{key, *k.passphrase ? std::optional<QString>(QLatin1String(k.passphrase)) : std::nullopt};
        EXPECT_EQ(fetchSftpFile(location(file("a.txt")), c).bytes, QByteArray("one\ntwo\nthree\n"));
        if (*k.passphrase) {
            c.credential = SshKeyCredential{key, QStringLiteral("wrong")};
            try {
                fetchSftpFile(location(file("a.txt")), c);
                FAIL();
            } catch (const RemoteFetchException &e) {
                EXPECT_EQ(e.kind(), RemoteFetchErrorKind::unauthorized);
                EXPECT_EQ(e.message(), QStringLiteral("Could not decrypt the private key - wrong passphrase, or corrupt key."));
            }
        }
    }
    // A key the server does not list is refused by the server.
    const QString stranger = makeUserKey(keys->path(), QStringLiteral("stranger"), QStringLiteral("ed25519"));
    SshRequestContext c = keyContext();
    c.credential = SshKeyCredential{stranger, std::nullopt};
    try {
        fetchSftpFile(location(file("a.txt")), c);
        FAIL();
    } catch (const RemoteFetchException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("public-key authentication failed"));
    }
}

TEST_F(SftpRealServer, ClassicPemAndEcdsaKeysAreRefusedWithTheirTexts) {
    const QString pem = makeUserKey(keys->path(), QStringLiteral("pem"), QStringLiteral("rsa"), {},
                                    {QStringLiteral("-m"), QStringLiteral("PEM")});
    const QString ecdsa = makeUserKey(keys->path(), QStringLiteral("ecdsa"), QStringLiteral("ecdsa"));
    struct Case {
        QString key;
        QString message;
    };
    for (const Case &k : {Case{pem, QStringLiteral("Classic PEM keys are not supported. Convert to the OpenSSH ed25519 "
                                                   "format with: ssh-keygen -p -m RFC4716 (or generate -t ed25519).")},
                          Case{ecdsa, QStringLiteral("Unsupported key type \"ecdsa-sha2-nistp256\". Only ed25519 and RSA "
                                                     "keys are supported (or use password authentication).")}}) {
        SshRequestContext c = keyContext();
        c.credential = SshKeyCredential{k.key, std::nullopt};
        try {
            fetchSftpFile(location(file("a.txt")), c);
            FAIL();
        } catch (const RemoteFetchException &e) {
            EXPECT_EQ(e.kind(), RemoteFetchErrorKind::unauthorized);
            EXPECT_EQ(e.message(), k.message);
        }
    }
}

TEST_F(SftpRealServer, EachCipherForcedInTurnAndTheStrictMarker) {
    for (const char *cipher : {"aes256-gcm@openssh.com", "chacha20-poly1305@openssh.com", "aes128-gcm@openssh.com"}) {
        SCOPED_TRACE(cipher);
        TestSshd own;
        ASSERT_TRUE(own.start(QStringLiteral("Ciphers ") + QLatin1String(cipher) + QLatin1Char('\n')))
            << own.startError.toStdString();
        own.authorize(edKey + QStringLiteral(".pub"));
        auto session = connectSshLocation(location(file("limit.bin"), own), SshKeyCredential{edKey, std::nullopt},
                                          trustServer(own), {});
        EXPECT_EQ(session->outboundCipher, QLatin1String(cipher));
        EXPECT_EQ(session->inboundCipher, QLatin1String(cipher));
        // OpenSSH 9 offers its strict-kex marker and the connection runs in strict mode.
        EXPECT_TRUE(session->strictKex);
        auto client = openSftp(*session);
        const QByteArray bytes = sftpReadFile(*client, file("limit.bin"), std::nullopt, {}, {});
        closeSshSession(*session);
        EXPECT_TRUE(bytes == readFile(file("limit.bin")));
    }
}

TEST_F(SftpRealServer, Ed25519AndRsaSha2HostKeys) {
    struct Case {
        const char *algorithm;
        const char *type;
    };
    for (const Case &k : {Case{"ssh-ed25519", "ed25519"}, Case{"rsa-sha2-512", "rsa"}}) {
        SCOPED_TRACE(k.algorithm);
        TestSshd own;
        ASSERT_TRUE(own.start(QStringLiteral("HostKeyAlgorithms ") + QLatin1String(k.algorithm) + QLatin1Char('\n')));
        own.authorize(edKey + QStringLiteral(".pub"));
        auto session = connectSshLocation(location(file("a.txt"), own), SshKeyCredential{edKey, std::nullopt},
                                          trustServer(own, QLatin1String(k.type)), {});
        EXPECT_EQ(session->hostKey.rsa.has_value(), QLatin1String(k.type) == QLatin1String("rsa"));
        // The fingerprint is the one OpenSSH prints for the key.
        const RunResult fp = run(QStringLiteral("ssh-keygen"),
                                 {QStringLiteral("-lf"), own.path(QStringLiteral("host_") + QLatin1String(k.type) + ".pub")});
        EXPECT_TRUE(fp.out.contains(hostKeyFingerprint(session->hostKey).toLatin1())) << fp.out.constData();
        closeSshSession(*session);
    }
}

TEST_F(SftpRealServer, ChangedOrUnlistedHostKeyIsRefusedBeforeAnyAuthentication) {
    TestSshd own;
    ASSERT_TRUE(own.start());
    own.authorize(edKey + QStringLiteral(".pub"));
    const QString key = QStringLiteral("127.0.0.1:") + QString::number(own.port);
    KnownHosts changed;
    changed.insert(key, QStringLiteral("SHA256:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"));
    SshRequestContext c = keyContext(own);
    c.hostKeyCheck = [&](const QString &host, int port, const SshHostKey &k) { verifyHostKey(changed, host, port, k, {}); };
    try {
        fetchSftpFile(location(file("a.txt"), own), c);
        FAIL();
    } catch (const RemoteFetchException &e) {
        EXPECT_EQ(e.kind(), RemoteFetchErrorKind::hostKeyMismatch);
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("host key for ") + key +
                                           QStringLiteral(" has changed (expected SHA256:AAAA")))
            << e.message().toStdString();
    }
    KnownHosts empty;
    c.hostKeyCheck = [&](const QString &host, int port, const SshHostKey &k) { verifyHostKey(empty, host, port, k, {}); };
    try {
        fetchSftpFile(location(file("a.txt"), own), c);
        FAIL();
    } catch (const RemoteFetchException &e) {
        // Unknown and not accepted: its own kind, not the warning of a changed key.
        EXPECT_EQ(e.kind(), RemoteFetchErrorKind::hostKeyNotTrusted);
        EXPECT_TRUE(e.message().contains(QStringLiteral("not trusted")));
    }
    QString log;
    for (int i = 0; i < 200; ++i) {
        log = own.log();
        if (log.count(QStringLiteral("Connection closed by")) + log.count(QStringLiteral("Disconnected from")) >= 2)
            break;
        QThread::msleep(50);
    }
    EXPECT_TRUE(log.contains(QStringLiteral("Connection from 127.0.0.1"))) << log.toStdString();
    for (const char *attempt : {"Accepted", "Failed", "Postponed", "Invalid user"})
        EXPECT_FALSE(log.contains(QLatin1String(attempt))) << log.toStdString();
}

// The console: known_hosts under $HOME, a key file with its passphrase, the unified diff and the
// exit code.
TEST_F(SftpRealServer, ConsoleComparesARemoteSideEndToEnd) {
    const QString key = makeUserKey(keys->path(), QStringLiteral("console"), QStringLiteral("ed25519"), QStringLiteral("pw"));
    sshd->authorize(key + QStringLiteral(".pub"));
    QTemporaryDir home;
    QDir(home.path()).mkpath(QStringLiteral(".ssh"));
    const QString knownHosts = home.filePath(QStringLiteral(".ssh/known_hosts"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    const QString remote = QStringLiteral("scp://pelidorn-tester@127.0.0.1:") + QString::number(sshd->port) + file("a.txt");
    const QString other = home.filePath(QStringLiteral("b.txt"));
    const QString same = home.filePath(QStringLiteral("same.txt"));
    writeFile(other, "one\nTWO\nthree\n");
    writeFile(same, "one\ntwo\nthree\n");
    auto compare = [&](const QString &local) {
        return run(QStringLiteral(PELIDORN_BINARY),
                   {QStringLiteral("--headless"), QStringLiteral("compare"), remote, local, QStringLiteral("--ssh-key"), key,
                    QStringLiteral("--ssh-passphrase"), QStringLiteral("pw"), QStringLiteral("--exit-code")},
                   {}, env);
    };

    writeFile(knownHosts, sshd->knownHostsLine().toUtf8());
    RunResult r = compare(other);
    EXPECT_EQ(r.exitCode, 1) << r.err.constData();
    EXPECT_TRUE(r.out.contains("-two\n+TWO\n")) << r.out.constData();
    r = compare(same);
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();

    // Another server's key listed for this host and port: the changed-key error.
    TestSshd stranger;
    ASSERT_TRUE(stranger.start());
    QString line = stranger.knownHostsLine();
    line.replace(QStringLiteral(":") + QString::number(stranger.port), QStringLiteral(":") + QString::number(sshd->port));
    writeFile(knownHosts, line.toUtf8());
    r = compare(other);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.contains("has changed")) << r.err.constData();

    // Not listed at all: refused, nobody is asked.
    writeFile(knownHosts, "# nothing listed\n");
    r = compare(other);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.contains("not trusted")) << r.err.constData();
}

} // namespace
