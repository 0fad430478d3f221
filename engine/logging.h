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
    QDateTime time;      // local time, to the millisecond
    int microsecond = 0; // the microseconds below time's millisecond, 0..999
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

// Stores the record; secrets that slipped into its message or error are masked first.
void bufferLogRecord(const LogRecord &record);
QList<LogRecord> recentLogRecords();
void clearLogRecords(); // tests only
QString formatLogRecord(const LogRecord &record);
// The newest 200 records, oldest first, formatted and joined with "\n".
QString recentLogText();

// Masks what looks like a secret: the password of a URL, values of password/secret/token/key
// fields, authorization headers, bearer tokens, signatures of signed URLs and private key blocks.
QString redactSecrets(const QString &text);

// Writes line breaks, tabs and other control characters as visible escapes ("\n", "\x{1b}"), so
// that a name or message printed on one line stays one line and cannot forge another.
QString escapeControlCharacters(const QString &text);

} // namespace pelidorn
