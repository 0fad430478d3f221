#include "engine/logging.h"
#include "engine/write_guard.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <stdexcept>
#include <thread>
#include <vector>

using namespace pelidorn;

class LoggingTest : public ::testing::Test {
protected:
    void SetUp() override {
        setUpLogging(LoggingMode::headless);
        clearLogRecords();
    }
};

TEST_F(LoggingTest, BufferKeepsNewest500AndTextTheNewest200) {
    for (int i = 1; i <= 600; ++i)
        logWarning(QStringLiteral("m%1").arg(i));
    auto records = recentLogRecords();
    ASSERT_EQ(records.size(), 500);
    EXPECT_EQ(records.first().message, "m101");
    QStringList lines = recentLogText().split('\n');
    ASSERT_EQ(lines.size(), 400); // 200 records, two lines each
    EXPECT_TRUE(lines.first().endsWith("pelidorn: m401"));
    EXPECT_TRUE(lines[lines.size() - 2].endsWith("pelidorn: m600"));
}

TEST_F(LoggingTest, FewRecordsAllShownWithNullError) {
    for (int i = 0; i < 150; ++i)
        logWarning(QStringLiteral("x"));
    logWarning(QStringLiteral("Autosave failed"), QStringLiteral("disk full"));
    QStringList lines = recentLogText().split('\n');
    EXPECT_EQ(lines.size(), 302);
    EXPECT_EQ(lines[1], "  error: null");
    EXPECT_EQ(lines.last(), "  error: disk full");
    EXPECT_TRUE(QRegularExpression(R"(^\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(\d{3})?\] \[WARNING\] pelidorn: Autosave failed$)")
                    .match(lines[300])
                    .hasMatch())
        << lines[300].toStdString();
}

TEST_F(LoggingTest, WindowModeDropsBelowWarning) {
    setUpLogging(LoggingMode::window);
    logRecord(LogLevel::all, QStringLiteral("fine"));
    logWarning(QStringLiteral("warn"));
    ASSERT_EQ(recentLogRecords().size(), 1);
    EXPECT_EQ(recentLogRecords().first().message, "warn");
}

TEST_F(LoggingTest, TimeShowsMicrosecondsOnlyWhenNotZero) {
    LogRecord r;
    r.level = LogLevel::severe;
    r.loggerName = QStringLiteral("pelidorn");
    r.message = QStringLiteral("boom");
    r.time = QDateTime(QDate(2026, 3, 7), QTime(9, 5, 12, 345));
    EXPECT_EQ(formatLogRecord(r), "[2026-03-07T09:05:12.345] [SEVERE] pelidorn: boom\n  error: null");
    r.microsecond = 678;
    r.error = QStringLiteral("why");
    EXPECT_EQ(formatLogRecord(r), "[2026-03-07T09:05:12.345678] [SEVERE] pelidorn: boom\n  error: why");
    r.microsecond = 8;
    EXPECT_TRUE(formatLogRecord(r).startsWith("[2026-03-07T09:05:12.345008]"));
}

TEST_F(LoggingTest, SecretsNeverReachTheBuffer) {
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"GET ftp://alice:hunter2@host/x failed", "GET ftp://alice:***@host/x failed"},
        {"Authorization: Bearer abc.def", "Authorization: ***"},
        {"sent bearer eyJhbGciOi.x-y", "sent bearer ***"},
        {"https://acct.blob/c/b?sv=2020&sig=AbC%2F123&se=1", "https://acct.blob/c/b?sv=2020&sig=***&se=1"},
        {"{\"password\": \"pw\", \"username\": \"bob\"}", "{\"password\": \"***\", \"username\": \"bob\"}"},
        {"aws_secret_key=XYZ region=eu", "aws_secret_key=*** region=eu"},
        {"x-api-key='k\\'1' next", "x-api-key='***' next"},
        {"ssh passphrase: open sesame", "ssh passphrase: ***"},
        {"-----BEGIN OPENSSH PRIVATE KEY-----\nAAAA\n-----END OPENSSH PRIVATE KEY-----", "[private key removed]"},
        // forms that once slipped through
        {"{\"Authorization\": \"Basic dXNlcjpwdw==\"}", "{\"Authorization\": \"***\"}"},
        {"Cookie: sid=abc; theme=dark", "Cookie: ***"},
        {"Set-Cookie: sid=abc; HttpOnly", "Set-Cookie: ***"},
        {"-----BEGIN PGP PRIVATE KEY BLOCK-----\nlQOYBF\n-----END PGP PRIVATE KEY BLOCK-----", "[private key removed]"},
        {"PuTTY-User-Key-File-3: ssh-ed25519\nEncryption: none\nPrivate-Lines: 1\nAAAA\nPrivate-MAC: 1f2e",
         "[private key removed]"},
        {"accessToken=abc123&x=1", "accessToken=***&x=1"},
        {"{\"clientSecret\": \"s3\"}", "{\"clientSecret\": \"***\"}"},
        {"SecretAccessKey: AKIA/xyz", "SecretAccessKey: ***"},
        {"ran --ssh-password hunter2 --ssh-port 22", "ran --ssh-password *** --ssh-port 22"},
        {"ran --azure-sas=sv%3D1 now", "ran --azure-sas=*** now"},
        {"password=\"never closed", "password=\"***\""},
        {"fetch https://ghp_abc123@github.example/x", "fetch https://***@github.example/x"},
        {"ftp://bob:p@ss/w@host/x failed", "ftp://bob:***@host/x failed"},
        {"ssh_passphrase=open sesame now", "ssh_passphrase=***"},
        // ordinary messages stay as they are
        {"Invalid ignore pattern \"tokens=(\"", "Invalid ignore pattern \"tokens=(\""},
        {"Failed to stat file in dir diff", "Failed to stat file in dir diff"},
        {"scp://me@host:2222/srv/a.txt", "scp://me@host:2222/srv/a.txt"},
    };
    for (const auto &c : cases) {
        clearLogRecords();
        logWarning(QStringLiteral("m"), QString::fromUtf8(c.in));
        logWarning(QString::fromUtf8(c.in));
        const auto records = recentLogRecords();
        ASSERT_EQ(records.size(), 2);
        EXPECT_EQ(records[0].error.value_or(QString()), QString::fromUtf8(c.out)) << c.in;
        EXPECT_EQ(records[1].message, QString::fromUtf8(c.out)) << c.in;
    }
}

TEST_F(LoggingTest, ALineBreakInAMessageCannotForgeARecord) {
    logWarning(QStringLiteral("cannot read a\n[2026-01-01T00:00:00.000] [SEVERE] pelidorn: forged"),
               QStringLiteral("x\r\ny\x1b"));
    const QString text = recentLogText();
    EXPECT_EQ(text.count(QLatin1Char('\n')), 1) << qPrintable(text); // only the record's own "error:" line
    EXPECT_TRUE(text.contains(QStringLiteral("cannot read a\\n[2026")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("error: x\\r\\ny\\x{1b}")));
}

TEST_F(LoggingTest, BackgroundThreadsShareTheBufferSafely) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                logWarning(QStringLiteral("t%1-%2").arg(t).arg(i));
        });
    for (auto &th : threads)
        th.join();
    const auto records = recentLogRecords();
    ASSERT_EQ(records.size(), 500);
    // Each thread's own records stay in order.
    QHash<QString, int> last;
    for (const LogRecord &r : records) {
        const QStringList parts = r.message.mid(1).split('-');
        const int i = parts[1].toInt();
        EXPECT_GT(i, last.value(parts[0], -1));
        last[parts[0]] = i;
    }
}

TEST(WriteGuardTest, RefusesWriteOutsideAndNestedFlows) {
    EXPECT_THROW(assertInsideWriteGuard(QStringLiteral("/tmp/a.txt")), StateError);
    try {
        assertInsideWriteGuard(QStringLiteral("/tmp/a.txt"));
    } catch (const StateError &e) {
        EXPECT_EQ(e.message(), "User-file write to \"/tmp/a.txt\" attempted outside WriteGuard.run(). All writes to "
                               "user files must go through an explicit save flow.");
    }
    int result = WriteGuard::run([] {
        assertInsideWriteGuard(QStringLiteral("/tmp/a.txt"));
        EXPECT_THROW(WriteGuard::run([] { return 0; }), StateError);
        EXPECT_EQ(WriteGuard::depth(), 1);
        return 7;
    });
    EXPECT_EQ(result, 7);
    EXPECT_EQ(WriteGuard::depth(), 0);
}

TEST(WriteGuardTest, FailingActionResetsCounterAndPassesErrorOn) {
    EXPECT_THROW(WriteGuard::run([]() -> int { throw std::runtime_error("boom"); }), std::runtime_error);
    EXPECT_EQ(WriteGuard::depth(), 0);
    EXPECT_NO_THROW(WriteGuard::run([] {}));
}
