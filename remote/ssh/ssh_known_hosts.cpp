#include "remote/ssh/ssh_known_hosts.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace pelidorn {

QString hostKeyFingerprint(const SshHostKey &key) {
    QByteArray b64 = hashByName(QStringLiteral("sha256"), key.blob).toBase64();
    b64.replace("=", "");
    return QStringLiteral("SHA256:") + QString::fromLatin1(b64);
}

QMap<QString, QString> parseKnownHostsLines(const QStringList &lines) {
    QMap<QString, QString> result;
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList fields = line.split(spaces, Qt::SkipEmptyParts);
        if (fields.size() < 3 || fields[0].startsWith(QLatin1Char('|')) || fields[1] != QLatin1String("ssh-ed25519"))
            continue;
        const auto blob = QByteArray::fromBase64Encoding(fields[2].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!blob)
            continue;
        QString fingerprint;
        try {
            fingerprint = hostKeyFingerprint(parseSshHostKey(*blob));
        } catch (const SshFormatError &) {
            continue;
        }
        for (const QString &pattern : fields[0].split(QLatin1Char(','))) {
            const auto [host, port] = splitKnownHostsHost(pattern);
            result.insert(host + QLatin1Char(':') + QString::number(port), fingerprint);
        }
    }
    return result;
}

QMap<QString, QString> loadKnownHosts() {
    QString home = qEnvironmentVariable("HOME");
    if (!qEnvironmentVariableIsSet("HOME"))
        home = qEnvironmentVariable("USERPROFILE");
    if (home.isEmpty())
        return {};
    // "/" separators: a path built with backslashes names no file here, which would make every
    // host unlisted.
    const QString path = home + QStringLiteral("/.ssh/known_hosts");
    if (!QFileInfo(path).isFile())
        return {};
    try {
        return parseKnownHostsLines(readTextFileLines(path));
    } catch (const std::exception &) {
        return {};
    }
}

void verifyHostKey(KnownHosts &table, const QString &host, int port, const SshHostKey &key,
                   const HostKeyConfirmation &confirmation) {
    const QString fingerprint = hostKeyFingerprint(key);
    const QString tableKey = host + QLatin1Char(':') + QString::number(port);
    const auto it = table.constFind(tableKey);
    if (it != table.constEnd()) {
        if (it.value() == fingerprint)
            return;
        throw SshException(SshErrorKind::hostKey, QStringLiteral("host key for ") + tableKey +
                                                      QStringLiteral(" has changed (expected ") + it.value() +
                                                      QStringLiteral(", got ") + fingerprint +
                                                      QStringLiteral("); refusing to connect"));
    }
    if (confirmation && confirmation(host, port, fingerprint)) {
        table.insert(tableKey, fingerprint);
        return;
    }
    throw SshException(SshErrorKind::hostKey, QStringLiteral("host key for ") + tableKey + QStringLiteral(" (") +
                                                  fingerprint +
                                                  QStringLiteral(") is not trusted: it is not listed in known_hosts"));
}

SshHostKeyCheck knownHostsOnlyCheck() {
    return [](const QString &host, int port, const SshHostKey &key) {
        KnownHosts table;
        addKnownHosts(table, loadKnownHosts());
        verifyHostKey(table, host, port, key, {});
    };
}

} // namespace pelidorn

namespace pelidorn {

void SessionKnownHosts::check(const QString &host, int port, const QByteArray &hostKeyBlob,
                              const HostKeyConfirmation &confirmation) {
    SshHostKey key;
    try {
        key = parseSshHostKey(hostKeyBlob);
    } catch (const SshFormatError &e) {
        throw SshException(SshErrorKind::hostKey, e.message());
    }
    // One question at a time: a second connection to the same host waits for the first answer
    // instead of asking again.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_loaded) {
        addKnownHosts(m_table, loadKnownHosts());
        m_loaded = true;
    }
    verifyHostKey(m_table, host, port, key, confirmation);
}

HostKeyCheck SessionKnownHosts::hostKeyCheck(HostKeyConfirmation confirmation) {
    return [this, confirmation](const QString &host, int port, const QByteArray &blob) {
        check(host, port, blob, confirmation);
    };
}

} // namespace pelidorn
