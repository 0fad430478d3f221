#pragma once
// Host keys: the fingerprint OpenSSH prints, the user's known_hosts file (read, never written),
// and the check that accepts a listed key, refuses a changed one, and asks about an unlisted one.

#include "remote/ssh/ssh_kex.h"

#include <functional>
#include <mutex>

namespace pelidorn {

// "SHA256:" + unpadded Base64 of the SHA-256 of the blob.
QString hostKeyFingerprint(const SshHostKey &key);

// $HOME/.ssh/known_hosts (USERPROFILE when HOME is unset): "host:port" -> fingerprint of each
// ssh-ed25519 line. Never fails; a missing or unreadable file gives what was read so far.
QMap<QString, QString> loadKnownHosts();
QMap<QString, QString> parseKnownHostsLines(const QStringList &lines);

// Answers whether the user trusts an unlisted key.
using HostKeyConfirmation = std::function<bool(const QString &host, int port, const QString &fingerprint)>;

// Returns to accept; throws SshException hostKey to refuse. A confirmed key joins the table.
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
