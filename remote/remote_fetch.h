#pragma once
// Fetching a whole remote file into memory: the result, the typed failure, and the one dispatch
// that hands a location to the client of its protocol. Every caller (the pages through the remote
// service, the console comparison) goes through dispatchFetch, so a protocol client is plugged in
// at one place.

#include "remote/remote_location.h"

#include <QByteArray>
#include <QDateTime>
#include <QException>
#include <QFuture>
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

struct RemoteFetchResult {
    QByteArray bytes;
    std::optional<QString> contentType; // only the HTTP-based clients know it
    std::optional<qint64> size;         // the announced length
    std::optional<QDateTime> lastModified; // UTC
    std::optional<QString> etag;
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
// onCancel.
struct CancelToken {
    std::atomic<bool> cancelled{false};
    std::function<void()> onCancel;
};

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
};

// Hands the request to the client of its location's protocol. The future carries the result or
// a RemoteFetchException.
QFuture<RemoteFetchResult> dispatchFetch(const RemoteFetchRequest &request);

} // namespace pelidorn
