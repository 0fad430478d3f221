#pragma once
// Fetching a whole remote file into memory: the result, the typed failure, and the one dispatch
// that hands a location to the client of its protocol. Every caller (the pages through the remote
// service, the console comparison) goes through dispatchFetch / dispatchStat / dispatchList, so a
// protocol client is plugged in at one place: registerBuiltInRemoteClients (remote_clients.cpp)
// holds one registerRemoteClient line per protocol.
//
// Conventions every client keeps:
// - It returns a QFuture that carries the result or a RemoteFetchException (never another type:
//   map your own failures with the kinds below).
// - It may finish on any thread and may call `progress` from any thread; the caller marshals.
// - Each network step (connect, handshake, one request's answer, the next chunk of a body) waits
//   at most request.stepTimeoutMs, and a wait that runs out fails with timeout "Request timed
//   out" (or the client's own time-out text).
// - It honours request.cancel: between steps it checks isFetchCancelled(request) and fails with
//   cancelled "Cancelled"; a client that can abort a running transfer at once sets
//   request.cancel->onCancel (cancelFetch runs it).
// - A file over kMaxRemoteFileBytes fails with tooLarge "File too large"; a path that names a
//   folder fails with isDirectory.
// Clients over a raw connection (SSH, FTP) read and write through ByteStream (byte_stream.h),
// which applies the step time-out and the cancel token to every wait.

#include "remote/remote_location.h"

#include <QByteArray>
#include <QDateTime>
#include <QException>
#include <QFuture>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace pelidorn {

enum class RemoteFetchErrorKind {
    notFound,
    unauthorized,
    connectionRefused,
    hostKeyMismatch,
    hostKeyNotTrusted, // an unknown host key that was not accepted
    tlsUntrusted,
    timeout,
    tooLarge,
    isDirectory,
    cancelled,
    unknown
};
QString enumName(RemoteFetchErrorKind kind); // "notFound", ...

// A remote file larger than this is refused, by its announced size and again while it arrives.
constexpr qint64 kMaxRemoteFileBytes = 52428800;

// How long one network step may wait.
constexpr int kRemoteStepTimeoutMs = 30000;

// How long a whole transfer may take, scaled to the size cap: a minute plus the cap at 64 KiB/s
// (about a quarter of an hour). Each step's time-out alone lets a server that keeps sending a
// little (a byte every few seconds, endless interim answers) hold a fetch for ever.
constexpr qint64 kMinTransferBytesPerSecond = 64 * 1024;
constexpr qint64 kRemoteTransferTimeoutMs = 60000 + kMaxRemoteFileBytes / kMinTransferBytesPerSecond * 1000;

struct RemoteFetchResult {
    QByteArray bytes;
    std::optional<QString> contentType; // only the HTTP-based clients know it
    std::optional<qint64> size;         // the announced length
    std::optional<QDateTime> lastModified; // UTC
    std::optional<QString> etag;
};

// The metadata that tells whether a remote file changed; the empty stat has none of them.
struct RemoteStat {
    std::optional<QString> etag;
    std::optional<QDateTime> lastModified;
    std::optional<qint64> size;
    bool operator==(const RemoteStat &) const = default;
};

// The stat of a fetched file: its entity tag, time and announced size.
RemoteStat remoteStatOf(const RemoteFetchResult &result);

// One entry of a remote folder listing; the name has no folder part and no trailing "/".
struct RemoteListEntry {
    QString name;
    bool isDirectory = false;
    std::optional<qint64> size;
    std::optional<QDateTime> modified;
    bool operator==(const RemoteListEntry &) const = default;
};

// Thrown (and carried in a future) by every protocol client; the message is English text.
class RemoteFetchException : public QException {
public:
    RemoteFetchException(RemoteFetchErrorKind kind, QString message, std::optional<int> httpStatus = std::nullopt);

    RemoteFetchErrorKind kind() const { return m_kind; }
    const QString &message() const { return m_message; }
    std::optional<int> httpStatus() const { return m_httpStatus; }

    // "RemoteFetchException(RemoteFetchErrorKind.timeout, Request timed out)".
    QString toString() const;
    const char *what() const noexcept override { return m_what.constData(); }

    void raise() const override { throw *this; }
    RemoteFetchException *clone() const override { return new RemoteFetchException(*this); }

private:
    RemoteFetchErrorKind m_kind;
    QString m_message;
    std::optional<int> m_httpStatus;
    QByteArray m_what;
};

// The cancel flag of one running fetch; a client that can abort its transfer at once sets
// onCancel. The flag may be read from any thread; onCancel runs on the thread that cancels.
struct CancelToken {
    std::atomic<bool> cancelled{false};
    std::function<void()> onCancel;
};

// Sets the flag, then runs onCancel when one is set.
void cancelFetch(CancelToken &token);

// Decides whether an SSH server's host key may be trusted: returns to go on, throws to refuse.
// The key is the server's host key blob.
using HostKeyCheck = std::function<void(const QString &host, int port, const QByteArray &hostKeyBlob)>;

struct RemoteFetchRequest {
    RemoteLocation location;
    RemoteCredential credential = NoCredential{};
    // HTTP(S) only: the trust choice for the URI's host; none trusts the system's authorities.
    std::optional<TlsTrustEntry> tlsTrust;
    // SSH only. Without a check, only a key that the user's known_hosts file lists for the host
    // and port is accepted: with nobody to ask, an unknown server is refused.
    HostKeyCheck hostKeyCheck;
    std::function<void(double fraction)> progress; // may be empty
    std::shared_ptr<CancelToken> cancel;          // may be null
    int stepTimeoutMs = kRemoteStepTimeoutMs;
    qint64 transferTimeoutMs = kRemoteTransferTimeoutMs; // counted from when the client starts
};

// The adapters the transfer loops use: progress as received / total clamped to 0..1 (nothing
// without a callback or a positive total), and the token's flag (false without a token).
void reportTransferProgress(const RemoteFetchRequest &request, qint64 received, qint64 total);
bool isFetchCancelled(const RemoteFetchRequest &request);

// ---- Protocol clients -------------------------------------------------------------------------

enum class RemoteProtocol { http, s3, azureBlob, gcs, sftp, ftp };
RemoteProtocol protocolOf(const RemoteLocation &location);

// What a protocol offers. fetch is required; stat serves the watch; list serves remote folders
// (the request's location names the folder; empty when the protocol has no folders) and
// childPath gives the path text of a listed entry, which parses back into a location of the same
// protocol (s3ChildPath, sshChildPath in remote_folder_source.h).
struct RemoteProtocolClient {
    std::function<QFuture<RemoteFetchResult>(const RemoteFetchRequest &)> fetch;
    std::function<QFuture<RemoteStat>(const RemoteFetchRequest &)> stat;
    std::function<QFuture<QList<RemoteListEntry>>(const RemoteFetchRequest &)> list;
    std::function<QString(const RemoteLocation &folder, const RemoteListEntry &entry)> childPath;
};

// Installs (or replaces) the client of a protocol and returns the one it replaced. The built-in
// clients are registered before the first dispatch; tests may replace one and put it back.
RemoteProtocolClient registerRemoteClient(RemoteProtocol protocol, RemoteProtocolClient client);

// Hands the request to the client of its location's protocol. A protocol without a client fails
// with unknown "<protocol> is not available yet".
QFuture<RemoteFetchResult> dispatchFetch(const RemoteFetchRequest &request);
QFuture<RemoteStat> dispatchStat(const RemoteFetchRequest &request);
QFuture<QList<RemoteListEntry>> dispatchList(const RemoteFetchRequest &request);
// The child path text of a listed entry; none when the protocol has no childPath.
std::optional<QString> dispatchChildPath(const RemoteLocation &folder, const RemoteListEntry &entry);

// Futures already finished with a value or a failure, for clients that fail before any I/O.
template <typename T> QFuture<T> finishedFuture(T value);
template <typename T> QFuture<T> failedFuture(const RemoteFetchException &error);

} // namespace pelidorn

#include <QFutureInterface>

namespace pelidorn {
template <typename T> QFuture<T> finishedFuture(T value) {
    QFutureInterface<T> promise;
    promise.reportStarted();
    promise.reportResult(std::move(value));
    promise.reportFinished();
    return promise.future();
}
template <typename T> QFuture<T> failedFuture(const RemoteFetchException &error) {
    QFutureInterface<T> promise;
    promise.reportStarted();
    promise.reportException(error);
    promise.reportFinished();
    return promise.future();
}
} // namespace pelidorn
