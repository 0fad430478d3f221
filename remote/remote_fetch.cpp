#include "remote/remote_fetch.h"

#include "remote/ssh/sftp_client.h"

#include <QFutureInterface>

namespace pelidorn {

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

namespace {

QFuture<RemoteFetchResult> failed(const RemoteFetchException &error) {
    QFutureInterface<RemoteFetchResult> promise;
    promise.reportStarted();
    promise.reportException(error);
    promise.reportFinished();
    return promise.future();
}

QFuture<RemoteFetchResult> notAvailableYet(const QString &protocol) {
    return failed(RemoteFetchException(RemoteFetchErrorKind::unknown, protocol + QStringLiteral(" is not available yet")));
}

} // namespace

QFuture<RemoteFetchResult> dispatchFetch(const RemoteFetchRequest &request) {
    struct Visitor {
        const RemoteFetchRequest &request;
        QFuture<RemoteFetchResult> operator()(const FtpLocation &l) const {
            return notAvailableYet(l.secure ? QStringLiteral("FTPS") : QStringLiteral("FTP"));
        }
        QFuture<RemoteFetchResult> operator()(const GcsLocation &) const {
            return notAvailableYet(QStringLiteral("Google Cloud Storage"));
        }
        QFuture<RemoteFetchResult> operator()(const AzureBlobLocation &) const {
            return notAvailableYet(QStringLiteral("Azure Blob storage"));
        }
        QFuture<RemoteFetchResult> operator()(const S3Location &) const {
            return notAvailableYet(QStringLiteral("Amazon S3"));
        }
        QFuture<RemoteFetchResult> operator()(const SshLocation &l) const { return fetchSshLocation(l, request); }
        QFuture<RemoteFetchResult> operator()(const HttpLocation &l) const {
            return notAvailableYet(l.uri.scheme().toUpper());
        }
    };
    return std::visit(Visitor{request}, request.location);
}

} // namespace pelidorn
