#pragma once
// Host keys: the fingerprint OpenSSH prints, the user's known_hosts file (read, never written),
// and the check that accepts a listed key, refuses a changed one, and asks about an unlisted one.

#include "remote/ssh/ssh_kex.h"

#include <QStringList>

#include <functional>
#include <initializer_list>
#include <mutex>

namespace pelidorn {

// "SHA256:" + unpadded Base64 of the SHA-256 of the blob.
QString hostKeyFingerprint(const SshHostKey &key);

// One line of known_hosts as OpenSSH reads it: host patterns ("name", "[name]:port", wildcards
// "*" and "?", "!" to exclude) or one hashed name ("|1|salt|hash", HMAC-SHA1 of the name under
// the salt), an optional marker, and the key's type and fingerprint.
struct KnownHostLine {
    enum class Marker { none, revoked, certAuthority };
    Marker marker = Marker::none;
    QStringList patterns;
    QByteArray salt; // hashed entries
    QByteArray hash;
    QString keyType; // empty: any type (a key added without one)
    QString fingerprint;
    bool matchesHost(const QString &host, int port) const;
};

// The host keys trusted for this run: the lines of known_hosts, then keys the user confirmed.
// A host may have several keys; each line counts.
class KnownHosts {
public:
    KnownHosts() = default;
    // "host:port" -> fingerprint pairs (keys confirmed or trusted by a test).
    KnownHosts(std::initializer_list<std::pair<QString, QString>> entries);
    void insert(const QString &hostPort, const QString &fingerprint, const QString &keyType = {});
    void append(const KnownHostLine &line) { m_lines << line; }
    void append(const KnownHosts &other) { m_lines << other.m_lines; }
    // The lines that name the host and port, in file order.
    QList<KnownHostLine> linesFor(const QString &host, int port) const;
    // Fingerprints of the plain (unmarked) lines for the host, in file order.
    QStringList fingerprintsFor(const QString &host, int port) const;
    bool isEmpty() const { return m_lines.isEmpty(); }

private:
    QList<KnownHostLine> m_lines;
};
void addKnownHosts(KnownHosts &table, const KnownHosts &entries);

// $HOME/.ssh/known_hosts (USERPROFILE when HOME is unset). Never fails; a missing or unreadable
// file gives an empty table, and a line that cannot be read is skipped.
KnownHosts loadKnownHosts();
KnownHosts parseKnownHostsLines(const QStringList &lines);

// Answers whether the user trusts an unlisted key.
using HostKeyConfirmation = std::function<bool(const QString &host, int port, const QString &fingerprint)>;

// Returns to accept; throws SshException hostKey to refuse. As OpenSSH decides: a key on a
// "@revoked" line for the host is refused even when another line lists it; a key on a plain line
// is accepted; a host listed only with other keys of the key's type has changed keys; otherwise the
// key is unlisted and the user is asked. "@cert-authority" lines are skipped (host certificates are
// not supported). A confirmed key joins the table.
void verifyHostKey(KnownHosts &table, const QString &host, int port, const SshHostKey &key,
                   const HostKeyConfirmation &confirmation);

// The console's check: a fresh table from known_hosts and no one to ask.
SshHostKeyCheck knownHostsOnlyCheck();

} // namespace pelidorn

namespace pelidorn {

// The window's table of trusted host keys for one run: known_hosts is read at the first check,
// and keys the user confirms are added for the rest of the run (never written to the file).
// Checks may come from several fetch threads at once; the confirmation is called from the
// fetching thread and must itself reach the user on the UI thread.
class SessionKnownHosts {
public:
    void check(const QString &host, int port, const QByteArray &hostKeyBlob, const HostKeyConfirmation &confirmation);
    // The check for a RemoteFetchRequest.
    HostKeyCheck hostKeyCheck(HostKeyConfirmation confirmation);

private:
    std::mutex m_mutex;
    KnownHosts m_table;
    bool m_loaded = false;
};

} // namespace pelidorn
