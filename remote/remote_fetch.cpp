/*
 * Turns failure kinds into text, adapts a request's optional progress callback and cancel token
 * for the transfer loops, and maps a location to its protocol. The functions keep no state of
 * their own; cancellation is shared through the token, which cancelFetch sets and isFetchCancelled
 * reads.
 */
#include "remote/remote_fetch.h"

#include <algorithm>

namespace pelidorn {

QString enumName(RemoteFetchErrorKind kind) {
    switch (kind) {
    case RemoteFetchErrorKind::notFound: return QStringLiteral("notFound");
    case RemoteFetchErrorKind::unauthorized: return QStringLiteral("unauthorized");
    case RemoteFetchErrorKind::connectionRefused: return QStringLiteral("connectionRefused");
    case RemoteFetchErrorKind::hostKeyMismatch: return QStringLiteral("hostKeyMismatch");
    case RemoteFetchErrorKind::hostKeyNotTrusted: return QStringLiteral("hostKeyNotTrusted");
    case RemoteFetchErrorKind::tlsUntrusted: return QStringLiteral("tlsUntrusted");
    case RemoteFetchErrorKind::timeout: return QStringLiteral("timeout");
    case RemoteFetchErrorKind::tooLarge: return QStringLiteral("tooLarge");
    case RemoteFetchErrorKind::isDirectory: return QStringLiteral("isDirectory");
    case RemoteFetchErrorKind::cancelled: return QStringLiteral("cancelled");
    case RemoteFetchErrorKind::unknown: return QStringLiteral("unknown");
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new kind lacks its case.
    return QStringLiteral("unknown");
}

// m_what is built by toString(), which reads m_kind and m_message, so it must stay declared after
// them. Keeping the bytes as a member lets what() return a pointer that lives as long as the
// exception.
RemoteFetchException::RemoteFetchException(RemoteFetchErrorKind kind, QString message, std::optional<int> httpStatus)
    : m_kind(kind), m_message(std::move(message)), m_httpStatus(httpStatus), m_what(toString().toUtf8()) {}

QString RemoteFetchException::toString() const {
    return QStringLiteral("RemoteFetchException(RemoteFetchErrorKind.") + enumName(m_kind) + QStringLiteral(", ") +
           m_message + QLatin1Char(')');
}

RemoteStat remoteStatOf(const RemoteFetchResult &result) {
    return RemoteStat{result.etag, result.lastModified, result.size};
}

// The flag is stored before the callback runs, so a transfer that onCancel wakes already sees
// itself as cancelled.
void cancelFetch(CancelToken &token) {
    token.cancelled.store(true);
    if (token.onCancel)
        token.onCancel();
}

// An unknown length arrives as a total of zero or less and reports nothing, which also avoids a
// division by zero. 13,107,200 of 52,428,800 bytes reports 0.25; 150 bytes against an announced
// 100 reports 1.0.
void reportTransferProgress(const RemoteFetchRequest &request, qint64 received, qint64 total) {
    if (!request.progress || total <= 0)
        return;
    request.progress(std::clamp(double(received) / double(total), 0.0, 1.0));
}

bool isFetchCancelled(const RemoteFetchRequest &request) {
    return request.cancel && request.cancel->cancelled.load();
}

// The visitor has no catch-all overload, so a location type added to the variant does not compile
// until it is mapped here.
RemoteProtocol protocolOf(const RemoteLocation &location) {
    struct Visitor {
        RemoteProtocol operator()(const HttpLocation &) const { return RemoteProtocol::http; }
        RemoteProtocol operator()(const SshLocation &) const { return RemoteProtocol::sftp; }
        RemoteProtocol operator()(const S3Location &) const { return RemoteProtocol::s3; }
        RemoteProtocol operator()(const AzureBlobLocation &) const { return RemoteProtocol::azureBlob; }
        RemoteProtocol operator()(const GcsLocation &) const { return RemoteProtocol::gcs; }
        RemoteProtocol operator()(const FtpLocation &) const { return RemoteProtocol::ftp; }
    };
    return std::visit(Visitor{}, location);
}

} // namespace pelidorn
