/*
 * Speaks the client side of SFTP over an SSH channel and builds the remote file operations on it.
 * An operation connects, opens the SFTP channel, runs its requests and closes the session, with
 * runSftpOperation holding that frame and turning SSH errors into fetch errors. Requests are
 * strictly sequential: each packet sent is followed by reading its one reply before the next is
 * sent, and the channel and request counter in SftpClient are the shared state. sftpRemoteClient
 * wraps the operations as background jobs for callers that know only the general request type.
 */
#include "remote/ssh/sftp_client.h"

#include "remote/remote_folder_source.h"

#include "remote/ssh/ssh_known_hosts.h"

#include "remote/byte_stream.h"
#include "remote/transfer_buffer.h"

namespace pelidorn {

namespace {

enum SftpType {
    INIT = 1, VERSION = 2, OPEN = 3, CLOSE = 4, READ = 5, OPENDIR = 11, READDIR = 12, STAT = 17,
    STATUS = 101, HANDLE = 102, DATA = 103, NAME = 104, ATTRS = 105
};

// Starts a packet with its type and a fresh request id. Replies are not matched against the id;
// the helpers only read past it, which works because there is just one request outstanding at a
// time.
SshWriter request(SftpClient &client, int type) {
    SshWriter w;
    w.writeByte(type).writeUint32(client.nextId++);
    return w;
}

// A STATUS body begins with the request id, which is skipped, and then the code. Code 1 is end of
// file, the normal end of both the READ and the READDIR loop.
quint32 statusCode(const QByteArray &fields) {
    SshReader r(fields);
    r.readUint32();
    return r.readUint32();
}

// Reads the reply to OPEN or OPENDIR. The handle is opaque bytes chosen by the server and must be
// sent back unchanged; path serves only the error report.
QByteArray sftpExpectHandle(SftpClient &client, const QString &path) {
    const SftpReply reply = readSftpPacket(client);
    if (reply.type == HANDLE) {
        SshReader r(reply.fields);
        r.readUint32();
        return r.readString();
    }
    if (reply.type == STATUS)
        raiseSftpStatus(reply.fields, path);
    throw SshException(SshErrorKind::protocol, QStringLiteral("expected SFTP HANDLE"));
}

QByteArray sftpOpenFile(SftpClient &client, const QString &path) {
    // The 1 asks for read access, and the 0 is an empty attribute set, so no file attributes are
    // sent.
    sendSftpPacket(client, request(client, OPEN).writeText(path).writeUint32(1).writeUint32(0).sshBytes());
    return sftpExpectHandle(client, path);
}

QByteArray sftpOpenDir(SftpClient &client, const QString &path) {
    sendSftpPacket(client, request(client, OPENDIR).writeText(path).sshBytes());
    return sftpExpectHandle(client, path);
}

// The reply is read although its content is ignored: left in the channel, it would be taken for
// the answer to the next request.
void sftpCloseHandle(SftpClient &client, const QByteArray &handle) {
    sendSftpPacket(client, request(client, CLOSE).writeString(handle).sshBytes());
    readSftpPacket(client);
}

// Closes the handle after a failure without letting a second failure hide the first.
void closeQuietly(SftpClient &client, const QByteArray &handle) {
    try {
        sftpCloseHandle(client, handle);
    } catch (...) {
        // The session is closed next; the original failure is what the caller needs to see.
    }
}

// Must be the first exchange on the channel. INIT carries a version where other requests carry an
// id, so it does not go through request().
void sftpInit(SftpClient &client) {
    sendSftpPacket(client, SshWriter().writeByte(INIT).writeUint32(3).sshBytes());
    const SftpReply reply = readSftpPacket(client);
    if (reply.type != VERSION)
        throw SshException(SshErrorKind::protocol, QStringLiteral("expected SFTP VERSION"));
    const quint32 version = SshReader(reply.fields).readUint32();
    if (version < 3)
        throw SshException(SshErrorKind::protocol, QStringLiteral("unsupported SFTP version ") + QString::number(version));
}

RemoteFetchException formatFailure(const SshFormatError &e) {
    return RemoteFetchException(RemoteFetchErrorKind::unknown, e.message());
}

// Runs one SSH operation: connect, open SFTP, run, close; every failure leaves as
// RemoteFetchException.
template <typename Result, typename Body>
Result runSftpOperation(const SshLocation &location, const SshRequestContext &context, Body body) {
    // An empty check would throw when called, so it is replaced by the one that accepts known
    // hosts only.
    SshHostKeyCheck check = context.hostKeyCheck ? context.hostKeyCheck : knownHostsOnlyCheck();
    try {
        // Stays outside the inner try because there is no session to close if connecting fails.
        auto session = connectSshLocation(location, context.credential, check, context.limits);
        try {
            // Declared inside the inner block, so on an exception the client, which refers to the
            // session's channel, is destroyed before the session is closed.
            auto client = openSftp(*session);
            Result result = body(*client);
            closeSshSession(*session);
            return result;
        } catch (...) {
            closeSshSession(*session);
            throw;
        }
    } catch (const SshException &e) {
        // The cancel token goes along because the error kind is not enough: a cancel in
        // sftpReadFile is raised as a protocol error too. A RemoteFetchException thrown by the
        // body matches neither handler and leaves unchanged.
        throw sshErrorToFetchError(e, context.limits.cancel);
    } catch (const SshFormatError &e) {
        throw formatFailure(e);
    }
}

} // namespace

// Puts a four-byte length in front that does not count itself. The INIT packet, one type byte and
// a four-byte version, has length 5 and goes out as 9 bytes.
void sendSftpPacket(SftpClient &client, const QByteArray &packet) {
    writeChannelData(client.channel, SshWriter().writeUint32(quint32(packet.size())).writeRaw(packet).sshBytes());
}

SftpReply readSftpPacket(SftpClient &client) {
    const quint32 length = SshReader(readChannelBytes(client.channel, 4)).readUint32();
    if (length == 0)
        throw SshException(SshErrorKind::protocol, QStringLiteral("empty SFTP packet"));
    // A hostile server must not make the client buffer gigabytes: no reply to these requests
    // is longer than a READ block plus its header.
    if (length > kMaxSftpPacketBytes)
        throw SshException(SshErrorKind::protocol, QStringLiteral("SFTP packet too large: ") + QString::number(length));
    // The checks above leave a length from 1 to 262208, so the cast to int cannot overflow and
    // there is a type byte to split off.
    const QByteArray bytes = readChannelBytes(client.channel, int(length));
    return SftpReply{quint8(bytes[0]), bytes.mid(1)};
}

std::unique_ptr<SftpClient> openSftp(SshSession &session) {
    // The channel is stored in the session before the handshake, so that closing the session also
    // covers a failed INIT. The returned client keeps a reference to this channel, and the session
    // must outlive it.
    session.channel = openSessionChannel(*session.transport);
    auto client = std::make_unique<SftpClient>(*session.channel);
    sftpInit(*client);
    return client;
}

// The attributes come back with optional parts: a server may leave out the size, and callers have
// to cope with that.
SftpAttributes sftpStat(SftpClient &client, const QString &path) {
    sendSftpPacket(client, request(client, STAT).writeText(path).sshBytes());
    const SftpReply reply = readSftpPacket(client);
    if (reply.type == ATTRS) {
        SshReader r(reply.fields);
        r.readUint32();
        return readSftpAttributes(r);
    }
    if (reply.type == STATUS)
        raiseSftpStatus(reply.fields, path);
    throw SshException(SshErrorKind::protocol, QStringLiteral("unexpected STAT reply"));
}

// Reads the whole file block by block until the server reports its end. expectedSize only steers
// the buffer and the progress; the length of the result is whatever the server delivers.
QByteArray sftpReadFile(SftpClient &client, const QString &path, std::optional<qint64> expectedSize,
                        const std::function<bool()> &cancelled,
                        const std::function<void(qint64, std::optional<qint64>)> &progress) {
    const QByteArray handle = sftpOpenFile(client, path);
    QByteArray bytes;
    // The size is the server's claim, so memory is reserved for it only when it is positive and
    // within the limit.
    if (expectedSize && *expectedSize > 0 && *expectedSize <= kMaxRemoteFileBytes)
        reserveTransferBuffer(bytes, *expectedSize);
    try {
        for (;;) {
            // Checked once per block, so a cancel takes effect between two requests, not while a
            // reply is awaited.
            if (cancelled && cancelled())
                throw SshException(SshErrorKind::protocol, QStringLiteral("cancelled"));
            // The offset is the number of bytes received so far, so a reply shorter than the block
            // needs no special care. A file of 70000 bytes is read at offsets 0, 32768 and 65536;
            // the request at 70000 then gets the end status.
            sendSftpPacket(client, request(client, READ)
                                       .writeString(handle)
                                       .writeUint64(quint64(bytes.size()))
                                       .writeUint32(kSftpReadBlock)
                                       .sshBytes());
            const SftpReply reply = readSftpPacket(client);
            if (reply.type == DATA) {
                SshReader r(reply.fields);
                r.readUint32();
                const QByteArray data = r.readString();
                // Tested before the append, so the limit holds even when the server gave no size
                // or the file grew after the stat.
                if (bytes.size() + data.size() > kMaxRemoteFileBytes)
                    throw SshException(SshErrorKind::protocol, QStringLiteral("file exceeds size limit"));
                growTransferBuffer(bytes, data.size(), kMaxRemoteFileBytes);
                bytes.append(data);
                if (progress)
                    progress(bytes.size(), expectedSize);
                // An empty block would leave the offset where it is and repeat the same request
                // forever, so it ends the file.
                if (data.isEmpty())
                    break;
                continue;
            }
            if (reply.type == STATUS) {
                if (statusCode(reply.fields) == 1)
                    break;
                raiseSftpStatus(reply.fields, path);
            }
            throw SshException(SshErrorKind::protocol, QStringLiteral("unexpected READ reply"));
        }
    } catch (...) {
        closeQuietly(client, handle);
        throw;
    }
    sftpCloseHandle(client, handle);
    return bytes;
}

// One READDIR returns only a batch of names, so it is repeated until the end status. Entries keep
// the order in which the server sent them.
QList<RemoteListEntry> sftpListDirectory(SftpClient &client, const QString &path) {
    const QByteArray handle = sftpOpenDir(client, path);
    QList<RemoteListEntry> entries;
    try {
        for (;;) {
            sendSftpPacket(client, request(client, READDIR).writeString(handle).sshBytes());
            const SftpReply reply = readSftpPacket(client);
            if (reply.type == NAME) {
                SshReader r(reply.fields);
                r.readUint32();
                const quint32 count = r.readUint32();
                for (quint32 i = 0; i < count; ++i) {
                    const QString name = r.readText();
                    // The long listing text is unused but has to be read, since the fields follow
                    // each other without an index. For the same reason the attributes are read
                    // before "." and ".." are skipped.
                    r.readText();
                    const SftpAttributes attributes = readSftpAttributes(r);
                    if (name == QLatin1String(".") || name == QLatin1String(".."))
                        continue;
                    entries.append(RemoteListEntry{name, attributes.isDirectory(), attributes.size, attributes.modified});
                }
                continue;
            }
            if (reply.type == STATUS) {
                if (statusCode(reply.fields) == 1)
                    break;
                raiseSftpStatus(reply.fields, path);
            }
            throw SshException(SshErrorKind::protocol, QStringLiteral("unexpected READDIR reply"));
        }
    } catch (...) {
        closeQuietly(client, handle);
        throw;
    }
    sftpCloseHandle(client, handle);
    return entries;
}

RemoteFetchResult fetchSftpFile(const SshLocation &location, const SshRequestContext &context) {
    return runSftpOperation<RemoteFetchResult>(location, context, [&](SftpClient &client) {
        const SftpAttributes attributes = sftpStat(client, location.path);
        // Both refusals come before the file is opened, so neither a folder nor a file known to be
        // too large costs a transfer. An unknown size passes here and is limited while reading.
        if (attributes.isDirectory())
            throw RemoteFetchException(RemoteFetchErrorKind::isDirectory,
                                       QStringLiteral("This path is a directory - open it with a Directory comparison."));
        if (attributes.size && *attributes.size > kMaxRemoteFileBytes)
            throw RemoteFetchException(RemoteFetchErrorKind::tooLarge, QStringLiteral("File too large"));
        const auto cancel = context.limits.cancel;
        const auto report = context.progress;
        RemoteFetchResult result;
        result.bytes = sftpReadFile(
            client, location.path, attributes.size, [cancel] { return cancel && cancel->cancelled.load(); },
            [report](qint64 received, std::optional<qint64> total) {
                // Without a known positive size there is no fraction to report, and the test also
                // avoids dividing by zero. 32768 of 65536 bytes gives 0.5; a file that grew since
                // the stat is held at 1.0.
                if (report && total && *total > 0)
                    report(std::clamp(double(received) / double(*total), 0.0, 1.0));
            });
        result.size = attributes.size;
        result.lastModified = attributes.modified;
        return result;
    });
}

RemoteStat statSftpFile(const SshLocation &location, const SshRequestContext &context) {
    return runSftpOperation<RemoteStat>(location, context, [&](SftpClient &client) {
        const SftpAttributes attributes = sftpStat(client, location.path);
        return RemoteStat{std::nullopt, attributes.modified, attributes.size};
    });
}

QList<RemoteListEntry> listSftpEntries(const SshLocation &location, const SshRequestContext &context) {
    return runSftpOperation<QList<RemoteListEntry>>(location, context,
                                                  [&](SftpClient &client) { return sftpListDirectory(client, location.path); });
}

SshRequestContext sshRequestContext(const RemoteFetchRequest &request) {
    SshRequestContext context;
    context.credential = request.credential;
    context.limits.stepTimeoutMs = request.stepTimeoutMs;
    // The deadline starts to run here, when the context is built, not when the background job
    // begins; time spent waiting for a thread counts too.
    context.limits.transferDeadline = QDeadlineTimer(request.transferTimeoutMs);
    context.limits.cancel = request.cancel;
    context.progress = request.progress;
    // Wrapped only when set: a lambda around an empty function would itself look set, and
    // runSftpOperation would not fall back to the known hosts check.
    if (request.hostKeyCheck) {
        const HostKeyCheck check = request.hostKeyCheck;
        context.hostKeyCheck = [check](const QString &host, int port, const SshHostKey &key) { check(host, port, key.blob); };
    }
    return context;
}

RemoteProtocolClient sftpRemoteClient() {
    RemoteProtocolClient client;
    client.fetch = [](const RemoteFetchRequest &request) {
        // The location and context are copied out before the job starts, because the job may run
        // after the caller's request is gone. A request for another kind of location throws
        // std::bad_variant_access here, in the caller's thread.
        const SshLocation location = std::get<SshLocation>(request.location);
        const SshRequestContext context = sshRequestContext(request);
        return runRemoteJob<RemoteFetchResult>([location, context] { return fetchSftpFile(location, context); });
    };
    client.stat = [](const RemoteFetchRequest &request) {
        const SshLocation location = std::get<SshLocation>(request.location);
        const SshRequestContext context = sshRequestContext(request);
        return runRemoteJob<RemoteStat>([location, context] { return statSftpFile(location, context); });
    };
    client.list = [](const RemoteFetchRequest &request) {
        const SshLocation location = std::get<SshLocation>(request.location);
        const SshRequestContext context = sshRequestContext(request);
        return runRemoteJob<QList<RemoteListEntry>>([location, context] { return listSftpEntries(location, context); });
    };
    client.childPath = [](const RemoteLocation &folder, const RemoteListEntry &entry) {
        return sshChildPath(std::get<SshLocation>(folder), entry.name);
    };
    return client;
}

} // namespace pelidorn
