/*
 * Decides whether a server's host key is accepted, from the user's known_hosts file and from
 * confirmations given while the program runs. loadKnownHosts turns the file into a table of lines
 * holding fingerprints, and verifyHostKey searches such a table, accepting by returning and
 * refusing by throwing. A confirmed key is added to the table in memory, so later checks against
 * that table accept it; the file is not written here. knownHostsOnlyCheck loads a new table for
 * each check, while SessionKnownHosts loads one and shares it under a mutex.
 */
#include "remote/ssh/ssh_known_hosts.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace pelidorn {

QString hostKeyFingerprint(const SshHostKey &key) {
    // A 32-byte digest gives 44 Base64 characters, the last being "="; without it 43 remain, the
    // form OpenSSH prints.
    QByteArray b64 = hashByName(QStringLiteral("sha256"), key.blob).toBase64();
    b64.replace("=", "");
    return QStringLiteral("SHA256:") + QString::fromLatin1(b64);
}

namespace {

// "*" any run, "?" one character; known_hosts names compare without regard to case.
bool globMatch(const QString &text, const QString &pattern) {
    // star is the position of the latest "*" and mark the text position where matching after it
    // was last tried. On a mismatch the star takes in one more character and matching resumes
    // behind it. For "aab" against "*ab", the first try fails at the second "a", mark moves to 1
    // and the rest matches.
    int t = 0, p = 0, star = -1, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == QLatin1Char('?') || pattern[p].toLower() == text[t].toLower())) {
            ++t;
            ++p;
        } else if (p < pattern.size() && pattern[p] == QLatin1Char('*')) {
            star = p++;
            mark = t;
        } else if (star >= 0) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    // Stars left over at the end match the empty run.
    while (p < pattern.size() && pattern[p] == QLatin1Char('*'))
        ++p;
    return p == pattern.size();
}

// The name known_hosts lists a host under: "host" on port 22, else "[host]:port".
QString lookupName(const QString &host, int port) {
    return port == 22 ? host : QStringLiteral("[%1]:%2").arg(host).arg(port);
}

QByteArray hmacSha1(const QByteArray &key, const QByteArray &data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // An empty result cannot equal a stored hash, since parseKnownHostsLines admits only 20-byte
    // ones, so a failure here means no match.
    if (!HMAC(EVP_sha1(), key.constData(), int(key.size()), reinterpret_cast<const unsigned char *>(data.constData()),
              size_t(data.size()), out, &length))
        return {};
    return QByteArray(reinterpret_cast<const char *>(out), int(length));
}

// The type name a key blob begins with.
QString blobKeyType(const QByteArray &blob) {
    try {
        SshReader r(blob);
        return r.readText();
    } catch (const SshFormatError &) {
        // A truncated blob has no type; parseKnownHostsLines drops such a line.
        return {};
    }
}

} // namespace

bool KnownHostLine::matchesHost(const QString &host, int port) const {
    const QString name = lookupName(host, port);
    // A hashed line reveals no name, so the looked-up name is hashed with the line's own salt and
    // compared. Wildcards and case folding do not apply to it.
    if (!hash.isEmpty())
        return hmacSha1(salt, name.toUtf8()) == hash;
    bool matched = false;
    for (const QString &pattern : patterns) {
        const bool negated = pattern.startsWith(QLatin1Char('!'));
        if (globMatch(name, negated ? pattern.mid(1) : pattern)) {
            // A negated match overrules the others wherever it stands: "*.lan,!db.lan" matches
            // web.lan but not db.lan. A line with negated patterns alone matches nothing.
            if (negated)
                return false;
            matched = true;
        }
    }
    return matched;
}

KnownHosts::KnownHosts(std::initializer_list<std::pair<QString, QString>> entries) {
    for (const auto &[hostPort, fingerprint] : entries)
        insert(hostPort, fingerprint);
}

void KnownHosts::insert(const QString &hostPort, const QString &fingerprint, const QString &keyType) {
    // The last colon is the separator, so an IPv6 address keeps its own: "::1:2222" splits into
    // "::1" and 2222. Without a colon the port is 22.
    const int colon = int(hostPort.lastIndexOf(QLatin1Char(':')));
    const QString host = colon < 0 ? hostPort : hostPort.left(colon);
    const int port = colon < 0 ? 22 : hostPort.mid(colon + 1).toInt();
    KnownHostLine line;
    // Wildcards in a confirmed name are taken literally.
    QString name = lookupName(host, port);
    name.replace(QLatin1Char('*'), QLatin1Char('?'));
    line.patterns = QStringList{name};
    line.keyType = keyType;
    line.fingerprint = fingerprint;
    m_lines << line;
}

// Lines of every marker are returned, so callers must filter out those they do not want.
QList<KnownHostLine> KnownHosts::linesFor(const QString &host, int port) const {
    QList<KnownHostLine> out;
    for (const KnownHostLine &line : m_lines)
        if (line.matchesHost(host, port))
            out << line;
    return out;
}

QStringList KnownHosts::fingerprintsFor(const QString &host, int port) const {
    QStringList out;
    for (const KnownHostLine &line : linesFor(host, port))
        if (line.marker == KnownHostLine::Marker::none)
            out << line.fingerprint;
    return out;
}

void addKnownHosts(KnownHosts &table, const KnownHosts &entries) { table.append(entries); }

// A line that cannot be used is skipped without affecting the others.
KnownHosts parseKnownHostsLines(const QStringList &lines) {
    KnownHosts result;
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    for (const QString &raw : lines) {
        const QString text = raw.trimmed();
        if (text.isEmpty() || text.startsWith(QLatin1Char('#')))
            continue;
        QStringList fields = text.split(spaces, Qt::SkipEmptyParts);
        KnownHostLine line;
        if (fields[0].startsWith(QLatin1Char('@'))) {
            if (fields[0] == QLatin1String("@revoked"))
                line.marker = KnownHostLine::Marker::revoked;
            else if (fields[0] == QLatin1String("@cert-authority"))
                line.marker = KnownHostLine::Marker::certAuthority;
            else
                continue; // a marker OpenSSH does not know either
            // With the marker gone, marked and plain lines have the same layout: names, key type,
            // Base64 key. Further fields are a comment and are ignored.
            fields.removeFirst();
        }
        if (fields.size() < 3)
            continue;
        const auto blob = QByteArray::fromBase64Encoding(fields[2].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!blob || (*blob).isEmpty())
            continue;
        // The named type must be the blob's own, as OpenSSH requires.
        line.keyType = blobKeyType(*blob);
        if (line.keyType.isEmpty() || line.keyType != fields[1])
            continue;
        line.fingerprint = hostKeyFingerprint(SshHostKey{*blob, std::nullopt, std::nullopt});
        if (fields[0].startsWith(QLatin1String("|1|"))) {
            const QStringList parts = fields[0].split(QLatin1Char('|'));
            // "|1|salt|hash" splits into an empty part, "1", the salt and the hash, hence four.
            if (parts.size() != 4)
                continue;
            line.salt = QByteArray::fromBase64(parts[2].toLatin1());
            line.hash = QByteArray::fromBase64(parts[3].toLatin1());
            // 20 bytes is the length of a SHA-1 HMAC. matchesHost recognises hashed lines by a
            // non-empty hash, so one without it must not get through.
            if (line.salt.isEmpty() || line.hash.size() != 20)
                continue;
        } else {
            line.patterns = fields[0].split(QLatin1Char(','), Qt::SkipEmptyParts);
        }
        result.append(line);
    }
    return result;
}

KnownHosts loadKnownHosts() {
    QString home = qEnvironmentVariable("HOME");
    // USERPROFILE counts only when HOME is not set at all; a HOME that is set but empty gives an
    // empty table.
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
        // An unreadable file counts as an empty one: its hosts become unlisted, which leads to a
        // question or a refusal, not to acceptance.
        return {};
    }
}

void verifyHostKey(KnownHosts &table, const QString &host, int port, const SshHostKey &key,
                   const HostKeyConfirmation &confirmation) {
    const QString fingerprint = hostKeyFingerprint(key);
    const QString keyType = blobKeyType(key.blob);
    const QString tableKey = host + QLatin1Char(':') + QString::number(port);
    // As OpenSSH looks a host up: the lines for "[host]:port" and, when none names it, those
    // for the bare host. Certificate authorities take no part (host certificates are not used).
    auto usable = [&](int lookupPort) {
        QList<KnownHostLine> out;
        for (const KnownHostLine &l : table.linesFor(host, lookupPort))
            if (l.marker != KnownHostLine::Marker::certAuthority)
                out << l;
        return out;
    };
    QList<KnownHostLine> lines = usable(port);
    if (lines.isEmpty() && port != 22)
        lines = usable(22);
    // Revocations are checked over all lines first, because the next loop returns at the first
    // matching fingerprint and could otherwise accept a key that a later line revokes.
    for (const KnownHostLine &line : lines)
        if (line.marker == KnownHostLine::Marker::revoked && line.fingerprint == fingerprint)
            throw SshException(SshErrorKind::hostKey, QStringLiteral("host key for ") + tableKey + QStringLiteral(" (") +
                                                          fingerprint +
                                                          QStringLiteral(") is revoked in known_hosts; refusing to connect"));
    QString expected;
    for (const KnownHostLine &line : lines) {
        if (line.marker != KnownHostLine::Marker::none)
            continue;
        if (line.fingerprint == fingerprint)
            return;
        // Only a line of the same key type, or of no recorded type, shows that the key has
        // changed. If just an ssh-ed25519 key is listed and the server presents an RSA one,
        // expected stays empty and the key counts as unlisted. The loop goes on because a later
        // line may still match.
        if (expected.isEmpty() && (line.keyType.isEmpty() || line.keyType == keyType))
            expected = line.fingerprint;
    }
    // A changed key is refused without asking, so a confirmation cannot override it.
    if (!expected.isEmpty())
        throw SshException(SshErrorKind::hostKey, QStringLiteral("host key for ") + tableKey +
                                                      QStringLiteral(" has changed (expected ") + expected +
                                                      QStringLiteral(", got ") + fingerprint +
                                                      QStringLiteral("); refusing to connect"));
    // An empty confirmation function counts as a refusal. An accepted key is stored with its port
    // and type, so a different key of that type is later reported as changed.
    if (confirmation && confirmation(host, port, fingerprint)) {
        table.insert(tableKey, fingerprint, keyType);
        return;
    }
    throw SshException(SshErrorKind::hostKeyNotTrusted, QStringLiteral("host key for ") + tableKey + QStringLiteral(" (") +
                                                            fingerprint +
                                                            QStringLiteral(") is not trusted: it is not listed in known_hosts"));
}

SshHostKeyCheck knownHostsOnlyCheck() {
    return [](const QString &host, int port, const SshHostKey &key) {
        // Reading the file at every check picks up edits made between connections. The empty
        // confirmation means unlisted hosts are refused.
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
    // Loaded at the first check and kept for the object's lifetime, so later edits to the file go
    // unnoticed.
    if (!m_loaded) {
        addKnownHosts(m_table, loadKnownHosts());
        m_loaded = true;
    }
    // The confirmation runs with the mutex held, so it must not call check on the same object;
    // std::mutex cannot be locked twice by one thread.
    verifyHostKey(m_table, host, port, key, confirmation);
}

HostKeyCheck SessionKnownHosts::hostKeyCheck(HostKeyConfirmation confirmation) {
    // The returned function holds a plain pointer to this object, which must outlive it.
    return [this, confirmation](const QString &host, int port, const QByteArray &blob) {
        check(host, port, blob, confirmation);
    };
}

} // namespace pelidorn
