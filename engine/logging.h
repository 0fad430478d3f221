#pragma once
// The application's logger: records stay in memory (newest 500) and are never written to a file
// or the console; the settings page copies the newest 200 as a diagnostics text.
// Never pass a secret (password, key, token, passphrase) in a message or an error text.

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace pelidorn {

enum class LogLevel { all = 0, warning = 900, severe = 1000 };

struct LogRecord {
    LogLevel level = LogLevel::warning;
    QString message;
    QString loggerName;
    QDateTime time;
    std::optional<QString> error;
    std::optional<QString> stackTrace;
};

QString logLevelName(LogLevel level); // "ALL", "WARNING", "SEVERE"

enum class LoggingMode { headless, window };

// Sets the root level (ALL headless, WARNING for the window) and starts buffering records.
void setUpLogging(LoggingMode mode);
LogLevel rootLogLevel();

void logWarning(const QString &message, const std::optional<QString> &error = std::nullopt);
void logSevere(const QString &message, const std::optional<QString> &error = std::nullopt);
// Logs on the "pelidorn" logger when the root level lets the record through.
void logRecord(LogLevel level, const QString &message, const std::optional<QString> &error = std::nullopt);

void bufferLogRecord(const LogRecord &record);
QList<LogRecord> recentLogRecords();
void clearLogRecords(); // tests only
QString formatLogRecord(const LogRecord &record);
// The newest 200 records, oldest first, formatted and joined with "\n".
QString recentLogText();

} // namespace pelidorn
