#include "engine/logging.h"

#include <QMutex>
#include <QMutexLocker>

#include <atomic>

namespace pelidorn {

namespace {
constexpr int kMaxRecords = 500;
constexpr int kDiagnosticsRecords = 200;

// Background jobs log too, so the buffer is shared between threads.
QMutex &bufferMutex() {
    static QMutex m;
    return m;
}
QList<LogRecord> &buffer() {
    static QList<LogRecord> records;
    return records;
}
std::atomic<int> g_rootLevel{int(LogLevel::warning)};
} // namespace

QString logLevelName(LogLevel level) {
    switch (level) {
    case LogLevel::all: return QStringLiteral("ALL");
    case LogLevel::warning: return QStringLiteral("WARNING");
    case LogLevel::severe: return QStringLiteral("SEVERE");
    }
    return QStringLiteral("ALL");
}

void setUpLogging(LoggingMode mode) {
    g_rootLevel = int(mode == LoggingMode::headless ? LogLevel::all : LogLevel::warning);
}

LogLevel rootLogLevel() { return LogLevel(g_rootLevel.load()); }

void logRecord(LogLevel level, const QString &message, const std::optional<QString> &error) {
    if (int(level) < g_rootLevel.load())
        return;
    LogRecord r;
    r.level = level;
    r.message = message;
    r.loggerName = QStringLiteral("pelidorn");
    r.time = QDateTime::currentDateTime();
    r.error = error;
    bufferLogRecord(r);
}

void logWarning(const QString &message, const std::optional<QString> &error) {
    logRecord(LogLevel::warning, message, error);
}

void logSevere(const QString &message, const std::optional<QString> &error) {
    logRecord(LogLevel::severe, message, error);
}

void bufferLogRecord(const LogRecord &record) {
    QMutexLocker lock(&bufferMutex());
    auto &b = buffer();
    if (b.size() >= kMaxRecords)
        b.removeFirst();
    b.append(record);
}

QList<LogRecord> recentLogRecords() {
    QMutexLocker lock(&bufferMutex());
    return buffer();
}

void clearLogRecords() {
    QMutexLocker lock(&bufferMutex());
    buffer().clear();
}

QString formatLogRecord(const LogRecord &r) {
    // ISO-8601 local time without zone; milliseconds always, microseconds only when not zero.
    // QDateTime keeps milliseconds, so the microsecond part is always zero here.
    QString time = r.time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    return QStringLiteral("[") + time + QStringLiteral("] [") + logLevelName(r.level) + QStringLiteral("] ") +
           r.loggerName + QStringLiteral(": ") + r.message + QStringLiteral("\n  error: ") +
           r.error.value_or(QStringLiteral("null"));
}

QString recentLogText() {
    const QList<LogRecord> records = recentLogRecords();
    const int from = qMax(0, int(records.size()) - kDiagnosticsRecords);
    QStringList lines;
    for (int i = from; i < records.size(); ++i)
        lines << formatLogRecord(records[i]);
    return lines.join(QLatin1Char('\n'));
}

} // namespace pelidorn
