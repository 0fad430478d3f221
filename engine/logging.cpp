#include "engine/logging.h"

#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>

#include <atomic>
#include <chrono>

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
    const qint64 us = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
    r.time = QDateTime::fromMSecsSinceEpoch(us / 1000);
    r.microsecond = int(us % 1000);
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
    LogRecord r = record;
    // A record is copied to the clipboard and pasted into bug reports, so no secret may reach it.
    // A line break inside a message would forge a second record in the diagnostics text, so the
    // message and the error are kept to one line each.
    r.message = escapeControlCharacters(redactSecrets(r.message));
    if (r.error)
        r.error = escapeControlCharacters(redactSecrets(*r.error));
    if (r.stackTrace)
        r.stackTrace = redactSecrets(*r.stackTrace);
    QMutexLocker lock(&bufferMutex());
    auto &b = buffer();
    if (b.size() >= kMaxRecords)
        b.removeFirst();
    b.append(std::move(r));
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
    QString time = r.time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (r.microsecond > 0 && r.microsecond < 1000)
        time += QStringLiteral("%1").arg(r.microsecond, 3, 10, QLatin1Char('0'));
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

QString redactSecrets(const QString &text) {
    struct Rule {
        QRegularExpression re;
        QString replacement;
    };
    static const QList<Rule> rules = [] {
        const auto ci = QRegularExpression::CaseInsensitiveOption;
        QList<Rule> list;
        // PEM, OpenSSH and PGP private key blocks, to their end marker or the end of the text.
        list.append({QRegularExpression(QStringLiteral("-----BEGIN [A-Z0-9 ]*PRIVATE KEY[A-Z ]*-----[\\s\\S]*?"
                                                       "(-----END [A-Z0-9 ]*PRIVATE KEY[A-Z ]*-----|$)")),
                     QStringLiteral("[private key removed]")});
        // PuTTY key files hold the private part after the public lines; drop the file from its header on.
        list.append({QRegularExpression(QStringLiteral("PuTTY-User-Key-File-[0-9]+:[\\s\\S]*?(Private-MAC:[^\\r\\n]*|$)")),
                     QStringLiteral("[private key removed]")});
        // scheme://user:password@host. The password may hold "@" or "/" when it was not encoded, so
        // the mask runs to the last "@" of the address.
        list.append({QRegularExpression(QStringLiteral("\\b([a-z][a-z0-9+.-]*://[^/\\s:@]*):[^\\s]*@"), ci),
                     QStringLiteral("\\1:***@")});
        // https://TOKEN@host: a web address's user part without a password is a token.
        list.append({QRegularExpression(QStringLiteral("\\b(https?://)[^/\\s:@]+@"), ci), QStringLiteral("\\1***@")});
        // Header values, also as JSON members ("Authorization": "…").
        list.append({QRegularExpression(QStringLiteral("\\b((?:proxy-)?authorization|set-cookie|cookie)([\"']?\\s*[:=]\\s*)"
                                                       "([\"'])(?:\\\\.|(?!\\3).)*(?:\\3|$)"), ci),
                     QStringLiteral("\\1\\2\\3***\\3")});
        list.append({QRegularExpression(QStringLiteral("\\b((?:proxy-)?authorization|set-cookie|cookie)(\\s*[:=]\\s*)[^\\r\\n]+"), ci),
                     QStringLiteral("\\1\\2***")});
        list.append({QRegularExpression(QStringLiteral("\\b(bearer\\s+)[A-Za-z0-9._~+/=-]+"), ci),
                     QStringLiteral("\\1***")});
        // Command-line options that carry a secret, as "--name value" or "--name=value".
        list.append({QRegularExpression(QStringLiteral("(--[a-z0-9-]*(?:password|passphrase|secret|token|sas|azure-key|auth-header))"
                                                       "(=|\\s+)(?:\"[^\"]*(?:\"|$)|'[^']*(?:'|$)|\\S+)"), ci),
                     QStringLiteral("\\1\\2***")});
        // "name": "value", name=value and name: value for names that carry secrets, in any spelling
        // (snake_case, kebab-case, camelCase: accessToken, clientSecret, SecretAccessKey). A quoted
        // value is masked to its closing quote or, when that is missing, to the end of the text;
        // name=value to the next separator of a query or list (a pass phrase to the end of the line);
        // name: value to the end of the line.
        const QString name = QStringLiteral(
            "\\b([a-z0-9_.-]*?(?:password|passwd|pwd|passphrase|secret|token|api[_-]?key|access[_-]?key|"
            "secret[_-]?key|shared[_-]?key|private[_-]?key|sig|signature|credential|x-amz-security-token)[\"']?");
        list.append({QRegularExpression(name + QStringLiteral("\\s*[=:]\\s*)([\"'])(?:\\\\.|(?!\\2).)*(?:\\2|$)"), ci),
                     QStringLiteral("\\1\\2***\\2")});
        list.append({QRegularExpression(QStringLiteral("\\b([a-z0-9_.-]*?pass[_-]?phrase\\s*=\\s*)[^\\r\\n\"']+"), ci),
                     QStringLiteral("\\1***")});
        list.append({QRegularExpression(name + QStringLiteral("\\s*=\\s*)[^\\s&;,\"'}]+"), ci), QStringLiteral("\\1***")});
        list.append({QRegularExpression(name + QStringLiteral("\\s*:\\s*)[^\\s\"'][^\\r\\n\"']*"), ci), QStringLiteral("\\1***")});
        return list;
    }();
    QString out = text;
    for (const Rule &rule : rules)
        out.replace(rule.re, rule.replacement);
    return out;
}

QString escapeControlCharacters(const QString &text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u == '\n')
            out += QStringLiteral("\\n");
        else if (u == '\r')
            out += QStringLiteral("\\r");
        else if (u == '\t')
            out += QStringLiteral("\\t");
        else if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0) || u == 0x2028 || u == 0x2029)
            out += QStringLiteral("\\x{%1}").arg(u, 2, 16, QLatin1Char('0'));
        else if (u >= 0xDC80 && u <= 0xDCFF) // a byte of a file name that is not UTF-8
            out += QStringLiteral("\\x{%1}").arg(u - 0xDC00, 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

} // namespace pelidorn
