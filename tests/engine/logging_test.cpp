#include "engine/logging.h"
#include "engine/write_guard.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <stdexcept>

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
    EXPECT_TRUE(QRegularExpression(R"(^\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}\] \[WARNING\] pelidorn: Autosave failed$)")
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
