// The registry of protocol clients and the dispatch through it. Kept apart from the request and
// failure records of remote_fetch.cpp: whatever reaches the dispatch links every client, and with
// them the network and TLS libraries, which the console loads only for a remote side.

#include "remote/remote_fetch.h"

#include <QMutex>

#include <array>
#include <mutex>

namespace pelidorn {

void registerBuiltInRemoteClients(); // remote_clients.cpp

namespace {

struct Registry {
    QMutex mutex;
    std::array<RemoteProtocolClient, 6> clients;
};

Registry &registry() {
    static Registry r;
    return r;
}

thread_local bool registeringBuiltIns = false;

// The built-in clients go in before any other registration, so a client registered later (a
// test's stand-in) is never overwritten by them.
void ensureBuiltIns() {
    static std::once_flag once;
    std::call_once(once, [] {
        registeringBuiltIns = true;
        registerBuiltInRemoteClients();
        registeringBuiltIns = false;
    });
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
    if (!registeringBuiltIns)
        ensureBuiltIns();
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
