// The command line run in-process with a stand-in for the remote fetch: downloads, credentials,
// and what never reaches the output or the log.
#include "app/headless.h"
#include "engine/logging.h"
#include "engine/private_dir.h"
#include "engine/hex_rows.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QFutureInterface>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace pelidorn;

namespace {

QString fixture(const char *rel) { return QStringLiteral(PELIDORN_FIXTURES "/headless/") + QString::fromUtf8(rel); }

QFuture<RemoteFetchResult> finished(const RemoteFetchResult &result) {
    QFutureInterface<RemoteFetchResult> promise;
    promise.reportStarted();
    promise.reportResult(result);
    promise.reportFinished();
    return promise.future();
}

QFuture<RemoteFetchResult> failing(const RemoteFetchException &e) {
    QFutureInterface<RemoteFetchResult> promise;
    promise.reportStarted();
    promise.reportException(e);
    promise.reportFinished();
    return promise.future();
}

struct InProcess {
    QByteArray out, err;
    QList<RemoteFetchRequest> requests;
    std::function<QFuture<RemoteFetchResult>(const RemoteFetchRequest &)> fetch;

    int run(const QStringList &args) {
        HeadlessEnvironment env;
        env.out = [this](const QByteArray &b) { out += b; return true; };
        env.err = [this](const QByteArray &b) { err += b; return true; };
        env.fetch = [this](const RemoteFetchRequest &r) {
            requests.append(r);
            return fetch ? fetch(r) : finished(RemoteFetchResult{"alpha\nbeta\n"});
        };
        return runHeadlessCli(QStringList{"--headless"} + args, env);
    }
};

} // namespace

TEST(HeadlessRun, RemoteSideIsDownloadedPrivatelyAndDeletedAfterTheRun) {
    InProcess p;
    QStringList before, added;
    unsigned seenMode = 0;
    p.fetch = [&](const RemoteFetchRequest &) {
        // The second fetch runs while the first download exists: the file that came since the
        // first fetch is this run's (the folder is shared with other runs of the user).
        const QString dir = *privateRuntimeDir();
        const QStringList files = QDir(dir).entryList({"pelidorn_*_a.txt"}, QDir::Files);
        if (p.requests.size() == 1)
            before = files;
        for (const QString &file : files)
            if (p.requests.size() == 2 && !before.contains(file))
                added << dir + "/" + file;
        struct stat st {};
        if (added.size() == 1 && ::stat(QFile::encodeName(added[0]).constData(), &st) == 0)
            seenMode = st.st_mode & 0777;
        return finished(RemoteFetchResult{"alpha\nbeta\n"});
    };
    const int code = p.run({"compare", "https://example.org/dir/a.txt?x=1", "me@host:/srv/b.txt", "--exit-code"});
    EXPECT_EQ(code, 0) << p.err.toStdString();
    EXPECT_EQ(p.err, "");
    // The output names the addresses the user gave, not the private files.
    EXPECT_TRUE(p.out.startsWith("--- https://example.org/dir/a.txt?x=1\n+++ me@host:/srv/b.txt\n")) << p.out.toStdString();
    ASSERT_EQ(added.size(), 1) << added.join(' ').toStdString();
    EXPECT_TRUE(added[0].startsWith(*privateRuntimeDir() + "/pelidorn_")) << added[0].toStdString();
    EXPECT_EQ(seenMode, 0600u);
    EXPECT_FALSE(QFileInfo::exists(added[0]));
    ASSERT_EQ(p.requests.size(), 2);
    EXPECT_TRUE(std::holds_alternative<HttpLocation>(p.requests[0].location));
    EXPECT_TRUE(std::holds_alternative<SshLocation>(p.requests[1].location));
    EXPECT_FALSE(p.requests[1].hostKeyCheck); // only known_hosts decides
}

TEST(HeadlessRun, DownloadIsDeletedWhenTheOtherSideIsMissing) {
    InProcess p;
    const int code = p.run({"compare", "s3://bucket/folder/", "/no/such/file.txt"});
    EXPECT_EQ(code, 2);
    EXPECT_EQ(p.err, "Error: path not found: /no/such/file.txt\n");
    const auto leftover = QDir(*privateRuntimeDir()).entryList({"pelidorn_*_remote"}, QDir::Files);
    EXPECT_TRUE(leftover.isEmpty()) << leftover.join(' ').toStdString();
}

TEST(HeadlessRun, FailedFetchStopsBeforeTheRightSide) {
    InProcess p;
    p.fetch = [](const RemoteFetchRequest &) {
        return failing(RemoteFetchException(RemoteFetchErrorKind::notFound, "Not found", 404));
    };
    const int code = p.run({"compare", "gs://b/x.txt", "gs://b/y.txt"});
    EXPECT_EQ(code, 2);
    EXPECT_EQ(p.err, "Error: failed to fetch gs://b/x.txt: Not found\n");
    EXPECT_EQ(p.out, "");
    EXPECT_EQ(p.requests.size(), 1);
}

TEST(HeadlessRun, AFailedRealFetchIsOneErrorLine) {
    // The real dispatch, as the program runs it: nothing listens on port 1 of this machine.
    HeadlessEnvironment env;
    QByteArray err;
    env.out = [](const QByteArray &) { return true; };
    env.err = [&](const QByteArray &b) { err += b; return true; };
    env.fetch = dispatchFetch;
    EXPECT_EQ(runHeadlessCli({"--headless", "compare", "ftp://127.0.0.1:1/a.txt", fixture("text/left.txt")}, env), 2);
    EXPECT_TRUE(err.startsWith("Error: failed to fetch ftp://127.0.0.1:1/a.txt: ")) << err.toStdString();
    EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
}

TEST(HeadlessRun, CredentialsFromOptionsReachTheFetch) {
    InProcess p;
    p.run({"compare", "https://h/a.txt", "s3://b/k.txt", "--auth-header", "Authorization: Bearer t0k",
           "--auth-header", "Accept: a, b", "--auth-header=no colon", "--aws-access-key", "AKID",
           "--aws-secret-key=SECRET", "--aws-region", "eu-west-1"});
    ASSERT_EQ(p.requests.size(), 2);
    EXPECT_EQ(p.requests[0].credential,
              RemoteCredential(RawHeadersCredential{{{"Authorization", "Bearer t0k"}, {"Accept", "a, b"}}}));
    EXPECT_EQ(p.requests[1].credential,
              RemoteCredential(AwsKeysCredential{"AKID", "SECRET", "eu-west-1", std::nullopt, std::nullopt}));
}

TEST(HeadlessRun, SecretsNeverReachTheLogOrTheOutput) {
    const QStringList secrets{"pw-ssh-1", "pass-key-2", "aws-secret-3", "azure-key-4", "sas-5", "gcs-6", "ftp-pw-7",
                              "Bearer hdr-8"};
    clearLogRecords();
    setUpLogging(LoggingMode::headless);
    for (const QString &format : {"json", "unified", "summary"}) {
        InProcess p;
        p.fetch = [](const RemoteFetchRequest &) {
            return failing(RemoteFetchException(RemoteFetchErrorKind::unauthorized, "Authentication failed", 401));
        };
        p.run({"compare", "--format", format, "https://h/a.txt", fixture("text/left.txt"), "--ssh-password",
               "pw-ssh-1", "--ssh-key", "/k", "--ssh-passphrase", "pass-key-2", "--aws-access-key", "id",
               "--aws-secret-key", "aws-secret-3", "--azure-key", "azure-key-4", "--azure-sas", "sas-5", "--gcs-token",
               "gcs-6", "--ftp-user", "u", "--ftp-password", "ftp-pw-7", "--auth-header", "Authorization: Bearer hdr-8"});
        InProcess q;
        q.run({"compare", "--format", format, fixture("text/left.txt"), fixture("text/right.txt"), "--gcs-token",
               "gcs-6"});
        for (const QString &secret : secrets) {
            EXPECT_FALSE(p.out.contains(secret.toUtf8()) || p.err.contains(secret.toUtf8())) << secret.toStdString();
            EXPECT_FALSE(q.out.contains(secret.toUtf8())) << secret.toStdString();
        }
    }
    for (const LogRecord &r : recentLogRecords())
        for (const QString &secret : secrets)
            EXPECT_FALSE(formatLogRecord(r).contains(secret)) << formatLogRecord(r).toStdString();
}

TEST(HeadlessRun, PrintedNamesHideSecretsAndStayOnOneLine) {
    InProcess p;
    p.fetch = [](const RemoteFetchRequest &) {
        return failing(RemoteFetchException(RemoteFetchErrorKind::unauthorized, "Login failed\nError: forged", 530));
    };
    p.run({"compare", "ftp://bob:hunter2@127.0.0.1/a.txt?sig=s1gn", fixture("text/left.txt")});
    EXPECT_FALSE(p.err.contains("hunter2")) << p.err.toStdString();
    EXPECT_FALSE(p.err.contains("s1gn")) << p.err.toStdString();
    EXPECT_TRUE(p.err.contains("ftp://bob:***@127.0.0.1/a.txt")) << p.err.toStdString();
    EXPECT_EQ(p.err.count("\n"), 1) << p.err.toStdString();

    InProcess q;
    q.run({"compare", "/nonexistent/a\nError: forged.txt", fixture("text/left.txt")});
    EXPECT_EQ(q.err.count("Error:"), 2) << q.err.toStdString(); // the real one and the escaped text
    EXPECT_EQ(q.err.count("\n"), 1) << q.err.toStdString();
    EXPECT_TRUE(q.err.contains("a\\nError: forged.txt")) << q.err.toStdString();
}

TEST(HeadlessRun, LargeBinaryPairsPrintTheSameRowsAsOnePass) {
    // Sizes past the slice the command line compares at a time, with changes on both sides of a
    // slice boundary and a longer right side.
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    QByteArray left(1200003, '\0'), right;
    for (int i = 0; i < left.size(); ++i)
        left[i] = char(i * 7);
    right = left + QByteArray("tail!");
    right[1048575] = 'x';
    right[1048576] = 'y';
    right[17] = 'z';
    const QString l = tmp.filePath("l.bin"), r = tmp.filePath("r.bin");
    for (const auto &[path, bytes] : {std::pair{l, left}, std::pair{r, right}}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    for (const QString &format : {"json", "summary", "unified"}) {
        InProcess p;
        EXPECT_EQ(p.run({"compare", l, r, "--format", format, "--exit-code"}), 1);
        QByteArray expected;
        {
            OutputSink sink([&](const QByteArray &b) { expected += b; return true; });
            writeBinaryResult(diffByteRows(left, right), l, r, format, sink);
        }
        EXPECT_TRUE(p.out == expected) << format.toStdString() << " output differs";
    }
}

TEST(HeadlessCredentials, BuildersFromOptions) {
    const auto parse = [](const QStringList &args) { return defineCliOptions().parse(args); };
    EXPECT_EQ(ftpCredentialFromOptions(parse({})), RemoteCredential(NoCredential{}));
    EXPECT_EQ(ftpCredentialFromOptions(parse({"--ftp-user="})), RemoteCredential(NoCredential{}));
    EXPECT_EQ(ftpCredentialFromOptions(parse({"--ftp-user", "bob"})), RemoteCredential(FtpCredential{"bob", ""}));

    EXPECT_EQ(gcsCredentialFromOptions(parse({"--gcs-token", "t"})), RemoteCredential(GcsTokenCredential{"t"}));
    EXPECT_EQ(gcsCredentialFromOptions(parse({"--gcs-token", ""})), RemoteCredential(NoCredential{}));

    EXPECT_EQ(azureCredentialFromOptions(parse({"--azure-sas", "s", "--azure-key", "k"})),
              RemoteCredential(AzureCredential{"", std::nullopt, QString("s")}));
    EXPECT_EQ(azureCredentialFromOptions(parse({"--azure-account", "a", "--azure-key", "k"})),
              RemoteCredential(AzureCredential{"a", QString("k"), std::nullopt}));
    EXPECT_EQ(azureCredentialFromOptions(parse({"--azure-account", "a"})),
              RemoteCredential(AzureCredential{"a", std::nullopt, std::nullopt}));
    EXPECT_EQ(azureCredentialFromOptions(parse({})), RemoteCredential(NoCredential{}));

    EXPECT_EQ(s3CredentialFromOptions(parse({"--aws-access-key", "id"})), RemoteCredential(NoCredential{}));
    EXPECT_EQ(s3CredentialFromOptions(parse({"--aws-access-key", "id", "--aws-endpoint", "http://m"})),
              RemoteCredential(AwsDefaultChainCredential{"", QString("http://m")}));
    EXPECT_EQ(s3CredentialFromOptions(parse({"--aws-region", "r"})),
              RemoteCredential(AwsDefaultChainCredential{"r", std::nullopt}));

    EXPECT_EQ(sshCredentialFromOptions(parse({"--ssh-key", "/k", "--ssh-password", "p"})),
              RemoteCredential(SshKeyCredential{"/k", std::nullopt}));
    EXPECT_EQ(sshCredentialFromOptions(parse({"--ssh-key", "/k", "--ssh-passphrase", "pp"})),
              RemoteCredential(SshKeyCredential{"/k", QString("pp")}));
    EXPECT_EQ(sshCredentialFromOptions(parse({"--ssh-password", "p"})), RemoteCredential(SshPasswordCredential{"p"}));
    EXPECT_EQ(sshCredentialFromOptions(parse({})), RemoteCredential(NoCredential{}));
}

TEST(HeadlessCredentials, SecretsComeFromTheEnvironmentWhenNotGiven) {
    const auto parse = [](const QStringList &args) { return defineCliOptions().parse(args); };
    qputenv("PELIDORN_SSH_PASSWORD", "from-env");
    qputenv("PELIDORN_FTP_PASSWORD", "ftp-env");
    qputenv("PELIDORN_AUTH_HEADER", "Authorization: Bearer t\nX-Other: 2");
    EXPECT_EQ(sshCredentialFromOptions(parse({})), RemoteCredential(SshPasswordCredential{"from-env"}));
    // An argument still wins over the environment.
    EXPECT_EQ(sshCredentialFromOptions(parse({"--ssh-password", "arg"})), RemoteCredential(SshPasswordCredential{"arg"}));
    EXPECT_EQ(parse({"--ftp-user", "u"}).value("ftp-password"), QString("ftp-env"));
    EXPECT_EQ(parse({}).values("auth-header"), QStringList({"Authorization: Bearer t", "X-Other: 2"}));
    EXPECT_EQ(parse({"--auth-header", "A: b"}).values("auth-header"), QStringList({"A: b"}));
    qunsetenv("PELIDORN_SSH_PASSWORD");
    qunsetenv("PELIDORN_FTP_PASSWORD");
    qunsetenv("PELIDORN_AUTH_HEADER");
    EXPECT_EQ(sshCredentialFromOptions(parse({})), RemoteCredential(NoCredential{}));
    const QString help = cliUsageText();
    for (const char *name : {"PELIDORN_SSH_PASSWORD", "PELIDORN_SSH_PASSPHRASE", "PELIDORN_AWS_SECRET_KEY",
                             "PELIDORN_AZURE_KEY", "PELIDORN_AZURE_SAS", "PELIDORN_GCS_TOKEN", "PELIDORN_FTP_PASSWORD",
                             "PELIDORN_AUTH_HEADER"})
        EXPECT_TRUE(help.contains(QString("$") + name)) << name;
}

TEST(HeadlessCredentials, AuthHeaders) {
    EXPECT_EQ(parseAuthHeaders({"X-Token: 1", "no colon"}),
              RemoteCredential(RawHeadersCredential{{{"X-Token", "1"}}}));
    EXPECT_EQ(parseAuthHeaders({": starts with colon"}), RemoteCredential(NoCredential{}));
    EXPECT_EQ(parseAuthHeaders({}), RemoteCredential(NoCredential{}));
    // Values keep their commas and inner colons; a later header of the same name wins.
    EXPECT_EQ(parseAuthHeaders({" A : 1 ", "B: x:y, z", "A: 2"}),
              RemoteCredential(RawHeadersCredential{{{"A", "2"}, {"B", "x:y, z"}}}));
}

TEST(HeadlessLanguage, LeftFirstThenRight) {
    EXPECT_EQ(languageForPath("a.py", "b.txt"), std::optional<QString>("python"));
    EXPECT_EQ(languageForPath("a.txt", "b.go"), std::optional<QString>("go"));
    EXPECT_EQ(languageForPath("a.rb", "b.ts"), std::optional<QString>("typescript")); // ruby is not semantic
    EXPECT_EQ(languageForPath("a.txt", "b.txt"), std::nullopt);
}

