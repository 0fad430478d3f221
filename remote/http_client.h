#pragma once
// HTTP(S) transfers: the TLS trust options of a host, the authentication headers of a
// credential, and the one exchange (send, wait for the head, stream the body under the size cap
// with progress and cancellation) that plain HTTP files and the cloud stores share.
//
// A fetch (a GET for a whole body) runs on a worker thread over a connection of its own, read
// straight into the result's buffer; its future finishes on that thread (or at once on the
// cancelling thread). Probes run on the calling thread's event loop (QNetworkAccessManager), one
// network access manager per thread and TLS option set. Either way a connection opened under one
// trust choice is never reused under another. Redirects are not followed: a 3xx answer fails as
// "HTTP nnn reason", and a credential never travels to another host.

#include "remote/remote_fetch.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QSslCertificate>
#include <QUrl>

#include <optional>

namespace pelidorn {

struct TlsClientOptions {
    bool allowSelfSigned = false;
    // The only trusted roots when set (a custom CA file's certificates).
    std::optional<QList<QSslCertificate>> customAuthorities;
    // Expected SHA-256 of the server certificate's DER bytes, as entered.
    std::optional<QString> pinnedSha256;
    bool operator==(const TlsClientOptions &) const = default;
};

// allowSelfSigned → allow; customCa with a readable PEM file of certificates → those roots
// (unreadable: none, so the system's trust applies); pinSha256 with a pin → the pin; else none.
std::optional<TlsClientOptions> tlsClientOptionsFor(const TlsTrustEntry &entry);

// The PEM certificates of a file; none when it cannot be read or holds none.
std::optional<QList<QSslCertificate>> loadCaCertificates(const QString &pemPath);

// A request ready to send: method, address and headers; the body is always empty.
struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    void setHeader(const QByteArray &name, const QByteArray &value); // replaces one of that name
    std::optional<QByteArray> header(const QByteArray &name) const;  // case-insensitive
};

// Bearer, Basic, API key and raw header credentials add their headers; other kinds nothing.
void addAuthHeaders(HttpRequest &request, const RemoteCredential &credential);

// Sends the request and reads the whole body: 2xx → the result; 401/403 unauthorized
// "Authentication failed"; 404 notFound "Not found"; other statuses unknown "HTTP nnn reason";
// over 52,428,800 bytes (announced or arriving) tooLarge; time-out, connection and TLS failures
// mapped to timeout, connectionRefused and tlsUntrusted. Progress and cancellation from the fetch
// request (its location and credential are not used here).
QFuture<RemoteFetchResult> sendHttpFetch(const HttpRequest &request, const std::optional<TlsClientOptions> &options,
                                         const RemoteFetchRequest &control);

// Sends a probe and reads only its head. With headFallback a 405 or 501 answer yields none (the
// server does not answer HEAD); 2xx gives etag, last-modified and the size (Content-Range total,
// else the announced length); other statuses fail as for the fetch.
QFuture<std::optional<RemoteStat>> sendStatRequest(const HttpRequest &request,
                                                   const std::optional<TlsClientOptions> &options,
                                                   const RemoteFetchRequest &control, bool headFallback);

// The HTTP(S) client of the dispatch: GET (fetch) and HEAD with a one-byte ranged GET fallback
// (stat), with the TLS options of the request's trust entry.
QFuture<RemoteFetchResult> fetchHttpFile(const RemoteFetchRequest &request);
QFuture<RemoteStat> statHttpFile(const RemoteFetchRequest &request);

// The three HTTP date forms (IMF-fixdate, RFC 850, asctime); none for anything else.
std::optional<QDateTime> parseHttpDate(const QString &text);
// The total after "/" of a Content-Range value; none when it does not end so.
std::optional<qint64> contentRangeTotal(const QString &contentRange);

// Lower-case hex SHA-256 of a certificate's DER bytes.
QString certificateSha256(const QSslCertificate &certificate);

} // namespace pelidorn
