#include "remote/http_client.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QCryptographicHash>
#include <QFile>
#include <QFutureInterface>
#include <QFutureWatcher>
#include <QHash>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslError>
#include <QThread>
#include <QTimer>

namespace pelidorn {

// ---- Trust options ----------------------------------------------------------------------------

std::optional<QList<QSslCertificate>> loadCaCertificates(const QString &pemPath) {
    QFile file(pemPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const auto certificates = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
    if (certificates.isEmpty())
        return std::nullopt;
    return certificates;
}

std::optional<TlsClientOptions> tlsClientOptionsFor(const TlsTrustEntry &entry) {
    switch (entry.mode) {
    case TlsTrustMode::allowSelfSigned: {
        TlsClientOptions options;
        options.allowSelfSigned = true;
        return options;
    }
    case TlsTrustMode::customCa: {
        if (!entry.caPemPath || entry.caPemPath->isEmpty())
            return std::nullopt;
        auto authorities = loadCaCertificates(*entry.caPemPath);
        if (!authorities)
            return std::nullopt;
        TlsClientOptions options;
        options.customAuthorities = std::move(*authorities);
        return options;
    }
    case TlsTrustMode::pinSha256: {
        if (!entry.sha256 || entry.sha256->isEmpty())
            return std::nullopt;
        TlsClientOptions options;
        options.pinnedSha256 = entry.sha256;
        return options;
    }
    case TlsTrustMode::systemDefault: break;
    }
    return std::nullopt;
}

QString certificateSha256(const QSslCertificate &certificate) {
    return QString::fromLatin1(QCryptographicHash::hash(certificate.toDer(), QCryptographicHash::Sha256).toHex());
}

// ---- Requests ---------------------------------------------------------------------------------

void HttpRequest::setHeader(const QByteArray &name, const QByteArray &value) {
    for (auto it = headers.begin(); it != headers.end();) {
        if (it->first.compare(name, Qt::CaseInsensitive) == 0)
            it = headers.erase(it);
        else
            ++it;
    }
    headers.append({name, value});
}

std::optional<QByteArray> HttpRequest::header(const QByteArray &name) const {
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return std::nullopt;
}

void addAuthHeaders(HttpRequest &request, const RemoteCredential &credential) {
    if (const auto *c = std::get_if<BearerCredential>(&credential)) {
        request.setHeader("Authorization", "Bearer " + c->token.toUtf8());
    } else if (const auto *c = std::get_if<BasicCredential>(&credential)) {
        request.setHeader("Authorization", "Basic " + (c->username + QLatin1Char(':') + c->password).toUtf8().toBase64());
    } else if (const auto *c = std::get_if<ApiKeyCredential>(&credential)) {
        request.setHeader(c->headerName.toUtf8(), c->value.toUtf8());
    } else if (const auto *c = std::get_if<RawHeadersCredential>(&credential)) {
        for (auto it = c->headers.cbegin(); it != c->headers.cend(); ++it)
            request.setHeader(it.key().toUtf8(), it.value().toUtf8());
    }
}

// ---- Dates ------------------------------------------------------------------------------------

std::optional<QDateTime> parseHttpDate(const QString &text) {
    static const QRegularExpression imf(QStringLiteral(
        "^(?:Mon|Tue|Wed|Thu|Fri|Sat|Sun), (\\d{2}) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) (\\d{4}) "
        "(\\d{2}):(\\d{2}):(\\d{2}) GMT$"));
    static const QRegularExpression rfc850(QStringLiteral(
        "^(?:Monday|Tuesday|Wednesday|Thursday|Friday|Saturday|Sunday), (\\d{2})-"
        "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)-(\\d{2}) (\\d{2}):(\\d{2}):(\\d{2}) GMT$"));
    static const QRegularExpression asctime(QStringLiteral(
        "^(?:Mon|Tue|Wed|Thu|Fri|Sat|Sun) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) ([ \\d]\\d) "
        "(\\d{2}):(\\d{2}):(\\d{2}) (\\d{4})$"));
    static const QStringList months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QString t = text.trimmed();
    int day = 0, month = 0, year = 0, h = 0, m = 0, s = 0;
    if (const auto match = imf.match(t); match.hasMatch()) {
        day = match.captured(1).toInt();
        month = int(months.indexOf(match.captured(2))) + 1;
        year = match.captured(3).toInt();
        h = match.captured(4).toInt(), m = match.captured(5).toInt(), s = match.captured(6).toInt();
    } else if (const auto match = rfc850.match(t); match.hasMatch()) {
        day = match.captured(1).toInt();
        month = int(months.indexOf(match.captured(2))) + 1;
        // Two-digit years: the RFC's rule of reading a year more than 50 years ahead as past.
        year = match.captured(3).toInt();
        const int thisYear = QDate::currentDate().year();
        year += (thisYear / 100) * 100;
        if (year > thisYear + 50)
            year -= 100;
        h = match.captured(4).toInt(), m = match.captured(5).toInt(), s = match.captured(6).toInt();
    } else if (const auto match = asctime.match(t); match.hasMatch()) {
        month = int(months.indexOf(match.captured(1))) + 1;
        day = match.captured(2).trimmed().toInt();
        h = match.captured(3).toInt(), m = match.captured(4).toInt(), s = match.captured(5).toInt();
        year = match.captured(6).toInt();
    } else {
        return std::nullopt;
    }
    const QDate date(year, month, day);
    const QTime time(h, m, s);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, Qt::UTC);
}

std::optional<qint64> contentRangeTotal(const QString &contentRange) {
    static const QRegularExpression re(QStringLiteral("/(\\d+)\\s*$"));
    const auto match = re.match(contentRange);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 total = match.captured(1).toLongLong(&ok);
    return ok ? std::optional<qint64>(total) : std::nullopt;
}

// ---- Network managers -------------------------------------------------------------------------

namespace {

QString optionsKey(const std::optional<TlsClientOptions> &options) {
    if (!options || (!options->allowSelfSigned && !options->customAuthorities && !options->pinnedSha256))
        return QStringLiteral("system");
    if (options->pinnedSha256)
        return QStringLiteral("pin:") + options->pinnedSha256->toLower();
    if (options->customAuthorities) {
        QString key = QStringLiteral("ca:");
        for (const auto &c : *options->customAuthorities)
            key += certificateSha256(c) + QLatin1Char(',');
        return key;
    }
    return QStringLiteral("self-signed");
}

// One manager per thread and option set. On the main thread they are children of the
// application object, elsewhere of the thread's own holder, so none outlives its thread.
QNetworkAccessManager *managerFor(const std::optional<TlsClientOptions> &options) {
    struct Holder : QObject {
        QHash<QString, QPointer<QNetworkAccessManager>> managers;
    };
    static thread_local QPointer<Holder> holder;
    if (!holder) {
        holder = new Holder;
        QThread *thread = QThread::currentThread();
        if (QCoreApplication::instance() && thread == QCoreApplication::instance()->thread())
            holder->setParent(QCoreApplication::instance());
        else
            QObject::connect(thread, &QThread::finished, holder.data(), &QObject::deleteLater);
    }
    const QString key = optionsKey(options);
    auto &slot = holder->managers[key];
    if (!slot) {
        slot = new QNetworkAccessManager(holder.data());
        // Redirects are answered as failures, never followed.
        slot->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }
    return slot;
}

QNetworkRequest toNetworkRequest(const HttpRequest &request, const std::optional<TlsClientOptions> &options) {
    QNetworkRequest r(request.url);
    r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Headers are sent as the request holds them; nothing is cached or stored.
    r.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    r.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    r.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    r.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    for (const auto &h : request.headers)
        r.setRawHeader(h.first, h.second);
    if (request.url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0) {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        if (options && options->pinnedSha256)
            config.setCaCertificates({}); // no authority: every certificate reaches the pin check
        else if (options && options->customAuthorities)
            config.setCaCertificates(*options->customAuthorities);
        r.setSslConfiguration(config);
    }
    return r;
}

RemoteFetchException statusFailure(int status, const QString &reason) {
    if (status == 401 || status == 403)
        return RemoteFetchException(RemoteFetchErrorKind::unauthorized, QStringLiteral("Authentication failed"), status);
    if (status == 404)
        return RemoteFetchException(RemoteFetchErrorKind::notFound, QStringLiteral("Not found"), status);
    return RemoteFetchException(RemoteFetchErrorKind::unknown,
                                (QStringLiteral("HTTP ") + QString::number(status) + QLatin1Char(' ') + reason).trimmed(),
                                status);
}

// One request on the wire. Completes its outcome once; later events are ignored. Deletes itself
// when the reply is done.
class HttpExchange : public QObject {
public:
    enum class Mode { fetch, stat };

    HttpExchange(const HttpRequest &request, const std::optional<TlsClientOptions> &options,
                 const RemoteFetchRequest &control, Mode mode, bool headFallback)
        : m_options(options), m_control(control), m_mode(mode), m_headFallback(headFallback) {
        m_fetch.reportStarted();
        m_stat.reportStarted();
        m_timer.setSingleShot(true);
        m_timer.setInterval(std::max(1, control.stepTimeoutMs));
        connect(&m_timer, &QTimer::timeout, this, [this] {
            fail(RemoteFetchException(RemoteFetchErrorKind::timeout, QStringLiteral("Request timed out")));
        });
        if (isFetchCancelled(control)) {
            fail(RemoteFetchException(RemoteFetchErrorKind::cancelled, QStringLiteral("Cancelled")));
            deleteLater();
            return;
        }
        QNetworkAccessManager *manager = managerFor(options);
        m_reply = manager->sendCustomRequest(toNetworkRequest(request, options), request.method);
        m_reply->setParent(this);
        if (control.cancel) {
            QPointer<HttpExchange> self(this);
            control.cancel->onCancel = [self] {
                if (self)
                    self->fail(RemoteFetchException(RemoteFetchErrorKind::cancelled, QStringLiteral("Cancelled")));
            };
        }
        connect(m_reply, &QNetworkReply::sslErrors, this, &HttpExchange::onSslErrors);
        connect(m_reply, &QNetworkReply::metaDataChanged, this, &HttpExchange::onHead);
        connect(m_reply, &QIODevice::readyRead, this, &HttpExchange::onData);
        connect(m_reply, &QNetworkReply::finished, this, &HttpExchange::onFinished);
        m_timer.start();
    }

    QFuture<RemoteFetchResult> fetchFuture() { return m_fetch.future(); }
    QFuture<std::optional<RemoteStat>> statFuture() { return m_stat.future(); }

private:
    void onSslErrors(const QList<QSslError> &errors) {
        if (m_options && m_options->pinnedSha256) {
            const QSslCertificate peer = m_reply->sslConfiguration().peerCertificate();
            const QString pin = m_options->pinnedSha256->toLower();
            if (!peer.isNull() && certificateSha256(peer) == pin) {
                m_reply->ignoreSslErrors();
                return;
            }
            m_sslError = QStringLiteral("The server certificate does not match the pinned SHA-256 digest");
            return;
        }
        if (m_options && m_options->allowSelfSigned && !m_options->customAuthorities) {
            m_reply->ignoreSslErrors();
            return;
        }
        if (!errors.isEmpty())
            m_sslError = errors.first().errorString();
    }

    void onHead() {
        if (m_done || m_headSeen)
            return;
        const QVariant statusValue = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!statusValue.isValid())
            return;
        m_headSeen = true;
        m_timer.start();
        const int status = statusValue.toInt();
        const QString reason =
            QString::fromUtf8(m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray());
        if (m_mode == Mode::stat) {
            if (m_headFallback && (status == 405 || status == 501)) {
                finishStat(std::nullopt);
                return;
            }
            if (status < 200 || status > 299) {
                fail(statusFailure(status, reason));
                return;
            }
            RemoteStat stat;
            stat.etag = headerText("etag");
            stat.lastModified = lastModified();
            if (const auto range = headerText("content-range"); range && contentRangeTotal(*range))
                stat.size = contentRangeTotal(*range);
            else
                stat.size = announcedLength();
            finishStat(stat);
            return;
        }
        if (status < 200 || status > 299) {
            fail(statusFailure(status, reason));
            return;
        }
        const auto length = announcedLength();
        if (length && *length > kMaxRemoteFileBytes) {
            fail(RemoteFetchException(RemoteFetchErrorKind::tooLarge, QStringLiteral("File too large")));
            return;
        }
        m_result.contentType = headerText("content-type");
        m_result.size = length;
        m_result.lastModified = lastModified();
        m_result.etag = headerText("etag");
        if (length && *length > 0)
            m_result.bytes.reserve(int(*length));
    }

    void onData() {
        if (m_done)
            return;
        onHead();
        if (m_done)
            return;
        if (isFetchCancelled(m_control)) {
            fail(RemoteFetchException(RemoteFetchErrorKind::cancelled, QStringLiteral("Cancelled")));
            return;
        }
        // Restarting a timer per chunk costs more than the chunk; the step clock restarts at most
        // every 200 ms.
        if (!m_sinceRestart.isValid() || m_sinceRestart.elapsed() > 200) {
            m_timer.start();
            m_sinceRestart.start();
        }
        const QByteArray chunk = m_reply->readAll();
        m_received += chunk.size();
        if (m_received > kMaxRemoteFileBytes) {
            fail(RemoteFetchException(RemoteFetchErrorKind::tooLarge, QStringLiteral("File too large")));
            return;
        }
        m_result.bytes.append(chunk);
        if (m_result.size && *m_result.size > 0)
            reportTransferProgress(m_control, m_received, *m_result.size);
    }

    void onFinished() {
        if (!m_done) {
            onData();
            if (!m_done) {
                const auto error = m_reply->error();
                const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
                if (error == QNetworkReply::NoError || (status.isValid() && m_headSeen)) {
                    if (m_mode == Mode::fetch) {
                        m_done = true;
                        m_fetch.reportResult(m_result);
                        m_fetch.reportFinished();
                    }
                } else if (error == QNetworkReply::SslHandshakeFailedError || !m_sslError.isEmpty()) {
                    fail(RemoteFetchException(RemoteFetchErrorKind::tlsUntrusted,
                                              m_sslError.isEmpty() ? m_reply->errorString() : m_sslError));
                } else if (error == QNetworkReply::TimeoutError) {
                    fail(RemoteFetchException(RemoteFetchErrorKind::timeout, QStringLiteral("Request timed out")));
                } else {
                    fail(RemoteFetchException(RemoteFetchErrorKind::connectionRefused, m_reply->errorString()));
                }
            }
        }
        m_timer.stop();
        deleteLater();
    }

    void finishStat(const std::optional<RemoteStat> &stat) {
        m_done = true;
        m_timer.stop();
        m_stat.reportResult(stat);
        m_stat.reportFinished();
        // The body of a probe is dropped without waiting for it.
        if (m_reply && m_reply->isRunning() && m_reply->error() == QNetworkReply::NoError)
            m_reply->abort();
    }

    void fail(const RemoteFetchException &error) {
        if (m_done)
            return;
        m_done = true;
        m_timer.stop();
        if (m_mode == Mode::fetch) {
            m_result = {};
            m_fetch.reportException(error);
            m_fetch.reportFinished();
        } else {
            m_stat.reportException(error);
            m_stat.reportFinished();
        }
        // A reply that already failed finishes on its own; finished deletes this exchange.
        if (m_reply && m_reply->isRunning() && m_reply->error() == QNetworkReply::NoError)
            m_reply->abort();
    }

    std::optional<QString> headerText(const char *name) const {
        if (!m_reply->hasRawHeader(name))
            return std::nullopt;
        return QString::fromUtf8(m_reply->rawHeader(name));
    }
    std::optional<qint64> announcedLength() const {
        if (!m_reply->hasRawHeader("content-length"))
            return std::nullopt;
        bool ok = false;
        const qint64 length = m_reply->rawHeader("content-length").trimmed().toLongLong(&ok);
        return ok && length >= 0 ? std::optional<qint64>(length) : std::nullopt;
    }
    std::optional<QDateTime> lastModified() const {
        const auto text = headerText("last-modified");
        return text ? parseHttpDate(*text) : std::nullopt;
    }

    std::optional<TlsClientOptions> m_options;
    RemoteFetchRequest m_control;
    Mode m_mode;
    bool m_headFallback;
    QPointer<QNetworkReply> m_reply;
    QTimer m_timer;
    QElapsedTimer m_sinceRestart;
    QFutureInterface<RemoteFetchResult> m_fetch;
    QFutureInterface<std::optional<RemoteStat>> m_stat;
    RemoteFetchResult m_result;
    qint64 m_received = 0;
    bool m_headSeen = false;
    bool m_done = false;
    QString m_sslError;
};

std::optional<TlsClientOptions> optionsOf(const RemoteFetchRequest &request) {
    return request.tlsTrust ? tlsClientOptionsFor(*request.tlsTrust) : std::nullopt;
}

} // namespace

QFuture<RemoteFetchResult> sendHttpFetch(const HttpRequest &request, const std::optional<TlsClientOptions> &options,
                                         const RemoteFetchRequest &control) {
    auto *exchange = new HttpExchange(request, options, control, HttpExchange::Mode::fetch, false);
    return exchange->fetchFuture();
}

QFuture<std::optional<RemoteStat>> sendStatRequest(const HttpRequest &request,
                                                   const std::optional<TlsClientOptions> &options,
                                                   const RemoteFetchRequest &control, bool headFallback) {
    auto *exchange = new HttpExchange(request, options, control, HttpExchange::Mode::stat, headFallback);
    return exchange->statFuture();
}

QFuture<RemoteFetchResult> fetchHttpFile(const RemoteFetchRequest &request) {
    const auto &location = std::get<HttpLocation>(request.location);
    HttpRequest http;
    http.url = location.uri;
    addAuthHeaders(http, request.credential);
    return sendHttpFetch(http, optionsOf(request), request);
}

QFuture<RemoteStat> statHttpFile(const RemoteFetchRequest &request) {
    const auto &location = std::get<HttpLocation>(request.location);
    const auto options = optionsOf(request);
    HttpRequest head;
    head.method = "HEAD";
    head.url = location.uri;
    addAuthHeaders(head, request.credential);

    // HEAD first; a server that does not answer HEAD is asked for its first byte.
    QFutureInterface<RemoteStat> promise;
    promise.reportStarted();
    auto first = sendStatRequest(head, options, request, true);
    auto *watcher = new QFutureWatcher<std::optional<RemoteStat>>;
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [=]() mutable {
        watcher->deleteLater();
        try {
            if (const auto stat = first.result()) {
                promise.reportResult(*stat);
                promise.reportFinished();
                return;
            }
        } catch (const RemoteFetchException &e) {
            promise.reportException(e);
            promise.reportFinished();
            return;
        }
        HttpRequest ranged = head;
        ranged.method = "GET";
        ranged.setHeader("range", "bytes=0-0");
        auto second = sendStatRequest(ranged, options, request, false);
        auto *w2 = new QFutureWatcher<std::optional<RemoteStat>>;
        QObject::connect(w2, &QFutureWatcherBase::finished, w2, [=]() mutable {
            w2->deleteLater();
            try {
                promise.reportResult(second.result().value_or(RemoteStat{}));
            } catch (const RemoteFetchException &e) {
                promise.reportException(e);
            }
            promise.reportFinished();
        });
        w2->setFuture(second);
    });
    watcher->setFuture(first);
    return promise.future();
}

} // namespace pelidorn
