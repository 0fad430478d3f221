#include "remote/remote_fetch.h"

#include <QMutex>

#include <array>
#include <mutex>

namespace pelidorn {

void registerBuiltInRemoteClients(); // remote_clients.cpp

QString enumName(RemoteFetchErrorKind kind) {
    switch (kind) {
    case RemoteFetchErrorKind::notFound: return QStringLiteral("notFound");
    case RemoteFetchErrorKind::unauthorized: return QStringLiteral("unauthorized");
    case RemoteFetchErrorKind::connectionRefused: return QStringLiteral("connectionRefused");
    case RemoteFetchErrorKind::hostKeyMismatch: return QStringLiteral("hostKeyMismatch");
    case RemoteFetchErrorKind::tlsUntrusted: return QStringLiteral("tlsUntrusted");
    case RemoteFetchErrorKind::timeout: return QStringLiteral("timeout");
    case RemoteFetchErrorKind::tooLarge: return QStringLiteral("tooLarge");
    case RemoteFetchErrorKind::isDirectory: return QStringLiteral("isDirectory");
    case RemoteFetchErrorKind::cancelled: return QStringLiteral("cancelled");
    case RemoteFetchErrorKind::unknown: return QStringLiteral("unknown");
    }
    return QStringLiteral("unknown");
}

RemoteFetchException::RemoteFetchException(RemoteFetchErrorKind kind, QString message, std::optional<int> httpStatus)
    : m_kind(kind), m_message(std::move(message)), m_httpStatus(httpStatus), m_what(toString().toUtf8()) {}

QString RemoteFetchException::toString() const {
    return QStringLiteral("RemoteFetchException(RemoteFetchErrorKind.") + enumName(m_kind) + QStringLiteral(", ") +
           m_message + QLatin1Char(')');
}

RemoteStat remoteStatOf(const RemoteFetchResult &result) {
    return RemoteStat{result.etag, result.lastModified, result.size};
}

void cancelFetch(CancelToken &token) {
    token.cancelled.store(true);
    if (token.onCancel)
        token.onCancel();
}

void reportTransferProgress(const RemoteFetchRequest &request, qint64 received, qint64 total) {
    if (!request.progress || total <= 0)
        return;
    request.progress(std::clamp(double(received) / double(total), 0.0, 1.0));
}

bool isFetchCancelled(const RemoteFetchRequest &request) {
    return request.cancel && request.cancel->cancelled.load();
}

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

namespace {

struct Registry {
    QMutex mutex;
    std::array<RemoteProtocolClient, 6> clients;
};

Registry &registry() {
    static Registry r;
    return r;
}

void ensureBuiltIns() {
    static std::once_flag once;
    std::call_once(once, [] { registerBuiltInRemoteClients(); });
}

RemoteProtocolClient clientFor(RemoteProtocol protocol) {
    ensureBuiltIns();
    QMutexLocker lock(&registry().mutex);
    return registry().clients[size_t(protocol)];
}

QString protocolName(const RemoteLocation &location) {
    struct Visitor {
        QString operator()(const FtpLocation &l) const {
            return l.secure ? QStringLiteral("FTPS") : QStringLiteral("FTP");
        }
        QString operator()(const GcsLocation &) const { return QStringLiteral("Google Cloud Storage"); }
        QString operator()(const AzureBlobLocation &) const { return QStringLiteral("Azure Blob storage"); }
        QString operator()(const S3Location &) const { return QStringLiteral("Amazon S3"); }
        QString operator()(const SshLocation &) const { return QStringLiteral("SFTP"); }
        QString operator()(const HttpLocation &l) const { return l.uri.scheme().toUpper(); }
    };
    return std::visit(Visitor{}, location);
}

RemoteFetchException notAvailableYet(const RemoteFetchRequest &request) {
    return RemoteFetchException(RemoteFetchErrorKind::unknown,
                                protocolName(request.location) + QStringLiteral(" is not available yet"));
}

} // namespace

RemoteProtocolClient registerRemoteClient(RemoteProtocol protocol, RemoteProtocolClient client) {
    QMutexLocker lock(&registry().mutex);
    std::swap(registry().clients[size_t(protocol)], client);
    return client;
}

QFuture<RemoteFetchResult> dispatchFetch(const RemoteFetchRequest &request) {
    const auto client = clientFor(protocolOf(request.location));
    if (!client.fetch)
        return failedFuture<RemoteFetchResult>(notAvailableYet(request));
    return client.fetch(request);
}

QFuture<RemoteStat> dispatchStat(const RemoteFetchRequest &request) {
    const auto client = clientFor(protocolOf(request.location));
    if (!client.stat)
        return failedFuture<RemoteStat>(notAvailableYet(request));
    return client.stat(request);
}

QFuture<QList<RemoteListEntry>> dispatchList(const RemoteFetchRequest &request) {
    const auto client = clientFor(protocolOf(request.location));
    if (!client.list)
        return failedFuture<QList<RemoteListEntry>>(notAvailableYet(request));
    return client.list(request);
}

std::optional<QString> dispatchChildPath(const RemoteLocation &folder, const RemoteListEntry &entry) {
    const auto client = clientFor(protocolOf(folder));
    if (!client.childPath)
        return std::nullopt;
    return client.childPath(folder, entry);
}

} // namespace pelidorn
