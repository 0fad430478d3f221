#pragma once
// SFTP version 3 over the session channel, one request at a time, and the three SSH operations
// of the remote sources: fetch a file, stat it, list a folder. Each makes its own connection.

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

QList<RemoteListEntry> sftpListDirectory(SftpClient &client, const QString &path);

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
RemoteStat statSftpFile(const SshLocation &location, const SshRequestContext &context);
QList<RemoteListEntry> listSftpEntries(const SshLocation &location, const SshRequestContext &context);


// The request's credential, host-key check, step time-out, cancel token and progress.
SshRequestContext sshRequestContext(const RemoteFetchRequest &request);

// The SSH client of the fetch dispatch (fetch, stat, list, child path), each operation in the
// background on its own connection.
RemoteProtocolClient sftpRemoteClient();

} // namespace pelidorn
