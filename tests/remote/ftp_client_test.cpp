#include "remote/ftp_client.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <unistd.h>

using namespace pelidorn;

// ---- Replies and parsers ----------------------------------------------------------------------

TEST(FtpReplies, LinesAndMultiLineRepliesAcrossChunks) {
    FtpReplyReader r;
    EXPECT_TRUE(r.feed("Some prose before the greeting\r\n22").isEmpty());
    EXPECT_EQ(r.feed("0 Ready\r\n220\n"), (QList<FtpReply>{{220, "Ready"}, {220, ""}}));
    EXPECT_TRUE(r.feed("21\n").isEmpty()); // two digits: not a reply
    // Multi-line: the middle lines kept whole, "2110 " and "211-" inside do not end it.
    EXPECT_TRUE(r.feed("211-Features:\r\n MDTM\r\n2110 x\r\n211-more\r\n SIZE\r\n").isEmpty());
    EXPECT_EQ(r.feed("211 End\r\n"), (QList<FtpReply>{{211, "Features:\n MDTM\n2110 x\n211-more\n SIZE\nEnd"}}));
    // A character split between two reads stays whole.
    const QByteArray name = QString("150 Opening ä€😀.txt\r\n").toUtf8();
    const int cut = name.indexOf("\xe2\x82") + 1; // inside "€"
    EXPECT_TRUE(r.feed(name.left(cut)).isEmpty());
    const auto replies = r.feed(name.mid(cut));
    ASSERT_EQ(replies.size(), 1);
    EXPECT_EQ(replies[0].text, QString("Opening ä€😀.txt"));
    EXPECT_THROW(r.feed(QByteArray(FtpReplyReader::maxLineLength + 10, 'x')), FtpException);
}

TEST(FtpReplies, PassiveModeAndTimeValues) {
    EXPECT_EQ(parsePasvPort("Entering Passive Mode (10,0,0,5,19,137)."), 5001);
    EXPECT_EQ(parsePasvPort("=127,0,0,1,4,1"), 1025);
    EXPECT_EQ(parsePasvPort("no numbers"), std::nullopt);
    EXPECT_EQ(parsePasvPort("(1,2,3,4,300,1)"), std::nullopt);
    EXPECT_EQ(parseEpsvPort("Entering extended passive mode (|||6446|)"), 6446);
    EXPECT_EQ(parseEpsvPort("(|||x|)"), std::nullopt);
    EXPECT_EQ(parseEpsvPort("(||6446)"), std::nullopt);
    EXPECT_EQ(parseFtpTime("20240131235959.123"), QDateTime(QDate(2024, 1, 31), QTime(23, 59, 59), Qt::UTC));
    EXPECT_EQ(parseFtpTime("2024013123"), std::nullopt);
    EXPECT_EQ(parseFtpTime("2024013123595x"), std::nullopt);
    EXPECT_EQ(parseFtpTime("20241332000000"), std::nullopt); // month 13
}

TEST(FtpListings, MlsdAndUnixLinesGiveTheSameEntries) {
    const auto mlsd = parseMlsdListing("type=cdir;modify=20240102030405; .\r\n"
                                       "type=pdir; ..\r\n"
                                       "Type=DIR;Modify=20240102030405; docs\r\n"
                                       "type=file;size=12;modify=20240102030405; a name with  spaces.txt\r\n"
                                       "type=file;size=x; bad size\r\n"
                                       "nofacts\r\n\r\n");
    const QDateTime t(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC);
    EXPECT_EQ(mlsd, (QList<FtpListingEntry>{{"docs", true, std::nullopt, t},
                                            {"a name with  spaces.txt", false, 12, t},
                                            {"bad size", false, std::nullopt, std::nullopt}}));
    const auto unix = parseUnixListing("total 12\n"
                                       "drwxr-xr-x  2 u g 4096 Jan  2 03:04 docs\n"
                                       "-rw-r--r--  1 u g   12 Jan  2 03:04 a name with  spaces.txt\n"
                                       "lrwxrwxrwx  1 u g    6 Jan  2 03:04 link -> target\n"
                                       "drwxr-xr-x  2 u g 4096 Jan  2 03:04 .\n"
                                       "-rw-r--r-- 1 short line\n");
    EXPECT_EQ(unix, (QList<FtpListingEntry>{{"docs", true, std::nullopt, std::nullopt},
                                            {"a name with spaces.txt", false, 12, std::nullopt},
                                            {"link", false, 6, std::nullopt}}));
}

TEST(FtpPaths, ChildPathsKeysAndFailureKinds) {
    FtpLocation pub{"anonymous", "h", "/pub", 21, false, "ftp://h/pub"};
    EXPECT_EQ(ftpChildPath(pub, "report.txt", false), "ftp://anonymous@h/pub/report.txt");
    EXPECT_EQ(ftpChildPath(pub, "docs", true), "ftp://anonymous@h/pub/docs/");
    FtpLocation secure{"bob", "h", "/pub/", 2121, true, "ftps://bob@h:2121/pub/"};
    EXPECT_EQ(ftpChildPath(secure, "a", false), "ftps://bob@h:2121/pub/a");
    EXPECT_EQ(ftpCredentialKey(pub), "anonymous@h");
    EXPECT_EQ(ftpCredentialKey(secure), "bob@h:2121");
    secure.port = 990;
    EXPECT_EQ(ftpCredentialKey(secure), "bob@h");

    const struct {
        FtpErrorKind ftp;
        RemoteFetchErrorKind fetch;
    } kinds[] = {{FtpErrorKind::connection, RemoteFetchErrorKind::connectionRefused},
                 {FtpErrorKind::auth, RemoteFetchErrorKind::unauthorized},
                 {FtpErrorKind::notFound, RemoteFetchErrorKind::notFound},
                 {FtpErrorKind::timeout, RemoteFetchErrorKind::timeout},
                 {FtpErrorKind::protocol, RemoteFetchErrorKind::unknown},
                 {FtpErrorKind::isDirectory, RemoteFetchErrorKind::isDirectory}};
    auto token = std::make_shared<CancelToken>();
    for (const auto &k : kinds) {
        const auto mapped = ftpErrorToFetchError(FtpException(k.ftp, "why"), token);
        EXPECT_EQ(mapped.kind(), k.fetch);
        EXPECT_EQ(mapped.message(), "why");
    }
    token->cancelled = true;
    EXPECT_EQ(ftpErrorToFetchError(FtpException(FtpErrorKind::protocol, "x"), token).kind(),
              RemoteFetchErrorKind::cancelled);
    EXPECT_EQ(FtpException(FtpErrorKind::timeout, "Control reply timed out").toString(),
              "FtpException(FtpErrorKind.timeout, Control reply timed out)");
}

// ---- Against real servers ---------------------------------------------------------------------

namespace {

// A test server started by scripts/ftp_test_server.py; it prints "READY <port>" when it listens.
class ServerProcess {
public:
    explicit ServerProcess(const QStringList &args) {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start("/usr/bin/python3", QStringList{QDir::cleanPath(PELIDORN_FIXTURES "/../../scripts/ftp_test_server.py")} + args);
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 30000 && m_process.state() != QProcess::NotRunning) {
            m_process.waitForReadyRead(200);
            m_output += m_process.readAll();
            const int at = m_output.indexOf("READY ");
            if (at >= 0 && m_output.indexOf('\n', at) > at) {
                m_port = m_output.mid(at + 6, m_output.indexOf('\n', at) - at - 6).trimmed().toInt();
                return;
            }
        }
    }
    ~ServerProcess() {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    int port() const { return m_port; }
    QByteArray output() { return m_output + m_process.readAll(); }

private:
    QProcess m_process;
    QByteArray m_output;
    int m_port = 0;
};

struct FtpServerFixture : ::testing::Test {
    static inline std::unique_ptr<QTemporaryDir> dir;
    static inline QString root, cert, key;
    static inline QList<QSslCertificate> authority;
    static inline const QString multiByteName = QString::fromUtf8("grüße €.txt");

    static bool haveServers() { return QFileInfo::exists("/usr/bin/python3"); }

    static void SetUpTestSuite() {
        dir = std::make_unique<QTemporaryDir>();
        ::chmod(QFile::encodeName(dir->path()).constData(), 0755);
        root = dir->path() + "/root";
        QDir().mkpath(root + "/docs");
        write("/a.txt", "one\ntwo\nthree\n");
        write("/docs/inner.txt", "x");
        write("/" + multiByteName, "m");
        write("/exact.bin", QByteArray(kMaxRemoteFileBytes, 'e'));
        write("/over.bin", QByteArray(kMaxRemoteFileBytes + 1, 'o'));
        cert = dir->path() + "/cert.pem";
        key = dir->path() + "/key.pem";
        QProcess::execute("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                                      "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key,
                                      "-out", cert});
        ::chmod(QFile::encodeName(key).constData(), 0644);
        authority = QSslCertificate::fromPath(cert);
    }
    static void TearDownTestSuite() { dir.reset(); }
    static void write(const QString &name, const QByteArray &bytes) {
        QFile f(root + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        ::chmod(QFile::encodeName(f.fileName()).constData(), 0644);
        ::chmod(QFile::encodeName(root).constData(), 0755);
        ::chmod(QFile::encodeName(root + "/docs").constData(), 0755);
    }

    static std::unique_ptr<ServerProcess> pyftpd(const QStringList &extra = {}) {
        auto s = std::make_unique<ServerProcess>(QStringList{"pyftpdlib", "--root", root, "--user", "tester",
                                                             "--password", "pw", "--cert", cert, "--key", key} +
                                                 extra);
        EXPECT_GT(s->port(), 0) << s->output().toStdString();
        return s;
    }

    static FtpLocation location(int port, const QString &path, bool secure = false) {
        return FtpLocation{"tester", "127.0.0.1", path, port, secure, QString()};
    }

    // Runs the blocking client call on a worker, as the remote service does.
    template <typename T> static T onWorker(std::function<T()> body) {
        std::optional<T> value;
        std::exception_ptr error;
        QThread *t = QThread::create([&] {
            try {
                value = body();
            } catch (...) {
                error = std::current_exception();
            }
        });
        t->start();
        t->wait();
        delete t;
        if (error)
            std::rethrow_exception(error);
        return *value;
    }

    static RemoteFetchResult fetch(const FtpLocation &l, const RemoteCredential &c = FtpCredential{"tester", "pw"},
                                   std::shared_ptr<CancelToken> cancel = {},
                                   std::function<void(double)> progress = {}) {
        RemoteFetchRequest request;
        request.location = l;
        request.credential = c;
        request.cancel = cancel;
        request.progress = progress;
        return onWorker<RemoteFetchResult>(
            [&] { return fetchFtpFile(l, c, request, FtpTransport{StepLimits::of(request), authority}); });
    }

    static RemoteFetchException fetchFailure(const FtpLocation &l, const RemoteCredential &c = FtpCredential{"tester", "pw"},
                                             std::shared_ptr<CancelToken> cancel = {},
                                             std::function<void(double)> progress = {}) {
        try {
            fetch(l, c, cancel, progress);
        } catch (const RemoteFetchException &e) {
            return e;
        }
        ADD_FAILURE() << "the fetch did not fail";
        return RemoteFetchException(RemoteFetchErrorKind::unknown, "no failure");
    }

    static QList<RemoteListEntry> list(const FtpLocation &l) {
        return onWorker<QList<RemoteListEntry>>([&] {
            return listFtpEntries(l, FtpCredential{"tester", "pw"}, FtpTransport{StepLimits{}, authority});
        });
    }
};

QStringList namesOf(const QList<RemoteListEntry> &entries) {
    QStringList names;
    for (const auto &e : entries)
        names << e.name + (e.isDirectory ? "/" : "");
    names.sort();
    return names;
}

} // namespace

TEST_F(FtpServerFixture, PlainFetchLoginFailuresAndFolders) {
    const QString log = dir->path() + "/plain-commands.log";
    auto server = pyftpd({"--tls", "explicit", "--log-commands", log});
    const int port = server->port();
    const auto result = fetch(location(port, "/a.txt"));
    EXPECT_EQ(result.bytes, "one\ntwo\nthree\n");
    EXPECT_EQ(result.size, 14);

    // A plain ftp location never asks for TLS, even from a server that offers it.
    QFile commands(log);
    ASSERT_TRUE(commands.open(QIODevice::ReadOnly));
    const QByteArray sent = commands.readAll();
    EXPECT_TRUE(sent.contains("RETR"));
    for (const char *never : {"AUTH", "PBSZ", "PROT"})
        EXPECT_FALSE(sent.contains(never)) << never;

    const auto wrong = fetchFailure(location(port, "/a.txt"), FtpCredential{"tester", "nope"});
    EXPECT_EQ(wrong.kind(), RemoteFetchErrorKind::unauthorized);
    EXPECT_EQ(wrong.message(), "Login failed (530)");
    const auto missing = fetchFailure(location(port, "/missing.txt"));
    EXPECT_EQ(missing.kind(), RemoteFetchErrorKind::notFound);
    EXPECT_EQ(missing.message(), "File not found (550)");
    const auto folder = fetchFailure(location(port, "/docs"));
    EXPECT_EQ(folder.kind(), RemoteFetchErrorKind::isDirectory);
    const auto slash = fetchFailure(location(port, "/docs/"));
    EXPECT_EQ(slash.kind(), RemoteFetchErrorKind::isDirectory);
    const auto other = fetchFailure(location(port, "/a.txt"), SshPasswordCredential{"x"});
    EXPECT_EQ(other.message(), "FTP requires a username/password or anonymous access.");

    const auto stat = onWorker<RemoteStat>(
        [&] { return statFtpFile(location(port, "/a.txt"), FtpCredential{"tester", "pw"}, FtpTransport{}); });
    EXPECT_EQ(stat.size, 14);
    EXPECT_TRUE(stat.lastModified.has_value());
}

TEST_F(FtpServerFixture, SizeCapCancellationAndProgress) {
    auto server = pyftpd();
    const auto exact = fetch(location(server->port(), "/exact.bin"));
    EXPECT_EQ(exact.bytes.size(), kMaxRemoteFileBytes);
    const auto over = fetchFailure(location(server->port(), "/over.bin"));
    EXPECT_EQ(over.kind(), RemoteFetchErrorKind::tooLarge);
    EXPECT_EQ(over.message(), "File too large");

    // Without SIZE the bytes themselves are counted.
    auto noSize = pyftpd({"--no-size"});
    const auto counted = fetchFailure(location(noSize->port(), "/over.bin"));
    EXPECT_EQ(counted.kind(), RemoteFetchErrorKind::unknown);
    EXPECT_EQ(counted.message(), "File exceeds the size limit");
    EXPECT_EQ(fetch(location(noSize->port(), "/exact.bin")).bytes.size(), kMaxRemoteFileBytes);

    auto token = std::make_shared<CancelToken>();
    QList<double> seen;
    const auto cancelled = fetchFailure(location(server->port(), "/exact.bin"), FtpCredential{"tester", "pw"}, token,
                                        [&](double f) {
                                            seen << f;
                                            if (f > 0.1)
                                                token->cancelled = true;
                                        });
    EXPECT_EQ(cancelled.kind(), RemoteFetchErrorKind::cancelled);
    EXPECT_EQ(cancelled.message(), "Cancelled");
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_LT(seen.last(), 1.0);
}

TEST_F(FtpServerFixture, ExplicitTlsAndARefusedProtectionLevel) {
    auto server = pyftpd({"--tls", "explicit"});
    EXPECT_EQ(fetch(location(server->port(), "/a.txt", true)).bytes, "one\ntwo\nthree\n");
    const auto secureList = list(location(server->port(), "/", true));
    EXPECT_TRUE(namesOf(secureList).contains("docs/"));

    // A server that will not protect data connections is refused for an ftps location.
    auto clear = pyftpd({"--tls", "explicit", "--refuse-prot"});
    const auto refused = fetchFailure(location(clear->port(), "/a.txt", true));
    EXPECT_EQ(refused.kind(), RemoteFetchErrorKind::unknown);
    EXPECT_TRUE(refused.message().contains("protect")) << refused.message().toStdString();

    // A certificate nobody vouches for is refused.
    RemoteFetchRequest request;
    const FtpLocation l = location(server->port(), "/a.txt", true);
    request.location = l;
    try {
        onWorker<RemoteFetchResult>([&] {
            return fetchFtpFile(l, FtpCredential{"tester", "pw"}, request, FtpTransport{StepLimits{}, {}});
        });
        ADD_FAILURE() << "an untrusted certificate was accepted";
    } catch (const RemoteFetchException &e) {
        EXPECT_EQ(e.kind(), RemoteFetchErrorKind::connectionRefused);
    }
}

TEST_F(FtpServerFixture, ImplicitTlsOnPort990) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "port 990 needs root";
    auto server = pyftpd({"--tls", "implicit", "--port", "990"});
    if (server->port() != 990)
        GTEST_SKIP() << "port 990 is taken: " << server->output().toStdString();
    EXPECT_EQ(fetch(location(990, "/a.txt", true)).bytes, "one\ntwo\nthree\n");
}

TEST_F(FtpServerFixture, MlsdAndListListingsNameTheSameEntries) {
    auto mlsd = pyftpd();
    auto list = pyftpd({"--no-mlsd"});
    const auto viaMlsd = FtpServerFixture::list(location(mlsd->port(), "/"));
    const auto viaList = FtpServerFixture::list(location(list->port(), "/"));
    EXPECT_EQ(namesOf(viaMlsd), namesOf(viaList));
    EXPECT_TRUE(namesOf(viaMlsd).contains(multiByteName));
    EXPECT_TRUE(namesOf(viaMlsd).contains("docs/"));
    for (const auto &e : viaMlsd)
        if (e.name == "a.txt")
            EXPECT_EQ(e.size, 14);
}

TEST_F(FtpServerFixture, VsftpdExplicitTlsWithListOnly) {
    if (::geteuid() != 0 || !QFileInfo::exists("/usr/sbin/vsftpd"))
        GTEST_SKIP() << "vsftpd logs a system user in and needs root";
    ServerProcess vsftpd({"vsftpd", "--root", root, "--user", "pelidorn-ftp", "--password", "pw", "--cert", cert, "--key",
                          key, "--work", dir->path()});
    ASSERT_GT(vsftpd.port(), 0) << vsftpd.output().toStdString();
    // Explicit TLS; vsftpd ends each data connection with a TLS close_notify before it closes the
    // socket. It runs with require_ssl_reuse=NO: its check that a data connection resumes the
    // control connection's session is not met by this client yet.
    FtpLocation l{"pelidorn-ftp", "127.0.0.1", "/a.txt", vsftpd.port(), true, QString()};
    RemoteFetchRequest request;
    request.location = l;
    const auto result = onWorker<RemoteFetchResult>([&] {
        return fetchFtpFile(l, FtpCredential{"pelidorn-ftp", "pw"}, request, FtpTransport{StepLimits{}, authority});
    });
    EXPECT_EQ(result.bytes, "one\ntwo\nthree\n");
    l.path = "/";
    const auto listed = onWorker<QList<RemoteListEntry>>(
        [&] { return listFtpEntries(l, FtpCredential{"pelidorn-ftp", "pw"}, FtpTransport{StepLimits{}, authority}); });
    auto mlsd = pyftpd();
    EXPECT_EQ(namesOf(listed), namesOf(list(location(mlsd->port(), "/"))));
}
