#pragma once
// SFTP version 3 over the session channel, one request at a time, and the three SSH operations
// of the remote sources: fetch a file, stat it, list a folder. Each makes its own connection.

#include "engine/folder_compare.h"
#include "remote/remote_fetch.h"
#include "remote/ssh/ssh_auth.h"
#include "remote/ssh/ssh_channel.h"

#include <functional>

namespace pelidorn {

// An SFTP reply longer than this (the largest READ answer plus its header, with room to spare)
// is refused before it is buffered.
constexpr quint32 kMaxSftpPacketBytes = 262144 + 64;
constexpr int kSftpReadBlock = 32768;

class SftpClient {
public:
    explicit SftpClient(SshChannel &channel) : channel(channel) {}
    SshChannel &channel;
    quint32 nextId = 1;
};

struct SftpReply {
    int type = 0;
    QByteArray fields; // after the type byte
};

void sendSftpPacket(SftpClient &client, const QByteArray &packet);
SftpReply readSftpPacket(SftpClient &client);
// Opens the channel on the session (kept there for closing) and runs INIT/VERSION.
std::unique_ptr<SftpClient> openSftp(SshSession &session);
SftpAttributes sftpStat(SftpClient &client, const QString &path);
QByteArray sftpReadFile(SftpClient &client, const QString &path, std::optional<qint64> expectedSize,
                        const std::function<bool()> &cancelled,
                        const std::function<void(qint64 received, std::optional<qint64> total)> &progress);

struct SftpListEntry {
    QString name;
    bool isDirectory = false;
    std::optional<qint64> size;
    std::optional<QDateTime> modified;
};
QList<SftpListEntry> sftpListDirectory(SftpClient &client, const QString &path);

struct SftpStat {
    std::optional<QDateTime> lastModified;
    std::optional<qint64> size;
};

// What an SSH operation needs besides the location: the credential, the host-key check (none:
// only keys that the user's known_hosts lists are accepted), and the step limits.
struct SshRequestContext {
    RemoteCredential credential;
    SshHostKeyCheck hostKeyCheck;
    SshStepLimits limits;
    std::function<void(double fraction)> progress; // may be empty
};

// These fail with RemoteFetchException only.
RemoteFetchResult fetchSftpFile(const SshLocation &location, const SshRequestContext &context);
SftpStat statSftpFile(const SshLocation &location, const SshRequestContext &context);
QList<SftpListEntry> listSftpEntries(const SshLocation &location, const SshRequestContext &context);

// "scp://user@host[:port]" + the folder path + "/" + name.
QString sshChildPath(const SshLocation &location, const QString &name);
// The entries of the folder that pathText names (the source's own location when the text is not
// an SSH location), as folder-comparison entries.
FolderEntryList listSftpFolder(const SshLocation &source, const QString &pathText, const SshRequestContext &context);

// The fetch dispatch's SSH client: runs fetchSftpFile in the background with the request's
// credential, host-key check, progress and cancel token.
QFuture<RemoteFetchResult> fetchSshLocation(const SshLocation &location, const RemoteFetchRequest &request);

} // namespace pelidorn
