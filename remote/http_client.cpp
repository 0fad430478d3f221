/*
 * Reads remote files and their metadata over HTTP and HTTPS, each answered through a QFuture. A
 * whole file takes the blocking path: a thread-pool worker opens its own connection, writes the
 * request, parses the head and reads the body straight into the result. A probe for size, date and
 * tag takes the event-driven path through a network manager chosen by thread and trust options, so
 * its calling thread needs a running event loop. Both paths share the header, trust and status
 * helpers, do not follow redirects, and complete their future once, whether by result, failure,
 * timeout or cancellation.
 */
#include "remote/http_client.h"

#include "remote/byte_stream.h"
#include "remote/transfer_buffer.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFutureInterface>
#include <QFutureWatcher>
#include <QHash>
#include <QLocale>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslError>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

namespace pelidorn {

// ---- Trust options ----------------------------------------------------------------------------

std::optional<QList<QSslCertificate>> loadCaCertificates(const QString &pemPath) {
    // A returned list holds at least one certificate: an unreadable file and a file without a PEM
    // certificate both give none, so callers need not test for an empty list.
    QFile file(pemPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const auto certificates = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
    if (certificates.isEmpty())
        return std::nullopt;
    return certificates;
}

// Turns a stored trust choice into connection options. None means the system's verification
// applies: it is the answer for systemDefault, and also for an entry whose CA file or digest is
// missing, empty or unusable.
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

// The digest covers the DER form of the whole certificate, not just its key, so a renewed
// certificate gets a new digest. The result is 64 lower-case hex digits without separators; code
// comparing a pin with it must lower-case the pin first, as onSslErrors does.
QString certificateSha256(const QSslCertificate &certificate) {
    return QString::fromLatin1(QCryptographicHash::hash(certificate.toDer(), QCryptographicHash::Sha256).toHex());
}

// ---- Requests ---------------------------------------------------------------------------------

void HttpRequest::setHeader(const QByteArray &name, const QByteArray &value) {
    // Header names ignore case, so setting "range" also removes an earlier "Range". The new pair
    // goes to the end, which leaves one entry per name as long as headers are added through this
    // method.
    for (auto it = headers.begin(); it != headers.end();) {
        if (it->first.compare(name, Qt::CaseInsensitive) == 0)
            it = headers.erase(it);
        else
            ++it;
    }
    headers.append({name, value});
}

// Gives the first match in list order; an empty value is still a value and differs from none.
std::optional<QByteArray> HttpRequest::header(const QByteArray &name) const {
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return std::nullopt;
}

// Goes through setHeader, so a credential replaces a header of the same name already in the
// request. A credential of another type than the four tested leaves the request unchanged.
void addAuthHeaders(HttpRequest &request, const RemoteCredential &credential) {
    if (const auto *c = std::get_if<BearerCredential>(&credential)) {
        request.setHeader("Authorization", "Bearer " + c->token.toUtf8());
    } else if (const auto *c = std::get_if<BasicCredential>(&credential)) {
        // The pair is joined and encoded as UTF-8 before Base64: user and pass become "user:pass",
        // sent as dXNlcjpwYXNz.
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
    // The three date forms HTTP allows are tried in turn. The patterns are anchored and
    // case-sensitive, so extra text or a zone other than GMT gives none. The weekday must be a
    // known name but is not compared with the date.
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
        // The pattern admits just the names in the list, so indexOf finds one and the month lies
        // between 1 and 12.
        month = int(months.indexOf(match.captured(2))) + 1;
        year = match.captured(3).toInt();
        h = match.captured(4).toInt(), m = match.captured(5).toInt(), s = match.captured(6).toInt();
    } else if (const auto match = rfc850.match(t); match.hasMatch()) {
        day = match.captured(1).toInt();
        month = int(months.indexOf(match.captured(2))) + 1;
        // Two-digit years: the RFC's rule of reading a year more than 50 years ahead as past.
        year = match.captured(3).toInt();
        const int thisYear = QDate::currentDate().year();
        // Puts the two digits into the current century, then steps back if that lands too far
        // ahead. With 2025 as the current year, 94 becomes 2094, which is past 2075, and so 1994;
        // 60 becomes 2060 and stays.
        year += (thisYear / 100) * 100;
        if (year > thisYear + 50)
            year -= 100;
        h = match.captured(4).toInt(), m = match.captured(5).toInt(), s = match.captured(6).toInt();
    } else if (const auto match = asctime.match(t); match.hasMatch()) {
        month = int(months.indexOf(match.captured(1))) + 1;
        // This form pads a one-digit day with a space, so " 5" has to be trimmed before it is
        // converted.
        day = match.captured(2).trimmed().toInt();
        h = match.captured(3).toInt(), m = match.captured(4).toInt(), s = match.captured(5).toInt();
        year = match.captured(6).toInt();
    } else {
        return std::nullopt;
    }
    // The patterns check digits, not ranges. An impossible value such as 31 Feb or hour 25 is
    // caught here and gives none.
    const QDate date(year, month, day);
    const QTime time(h, m, s);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, Qt::UTC);
}

std::optional<qint64> contentRangeTotal(const QString &contentRange) {
    // Takes the digits after the last slash: "bytes 0-0/1234" gives 1234. An unknown total,
    // written as "*", does not match and gives none.
    static const QRegularExpression re(QStringLiteral("/(\\d+)\\s*$"));
    const auto match = re.match(contentRange);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 total = match.captured(1).toLongLong(&ok);
    // A digit string too long for 64 bits fails the conversion and counts as no total.
    return ok ? std::optional<qint64>(total) : std::nullopt;
}

// ---- Network managers -------------------------------------------------------------------------

namespace {

// Names a trust choice for the manager table. The order of the tests matches the precedence in
// toNetworkRequest: a pin outranks custom authorities, which outrank allowSelfSigned. Options with
// nothing set share the key of no options at all.
QString optionsKey(const std::optional<TlsClientOptions> &options) {
    if (!options || (!options->allowSelfSigned && !options->customAuthorities && !options->pinnedSha256))
        return QStringLiteral("system");
    if (options->pinnedSha256)
        return QStringLiteral("pin:") + options->pinnedSha256->toLower();
    if (options->customAuthorities) {
        QString key = QStringLiteral("ca:");
        // The key is built from the certificates' digests, so two lists with the same content in
        // the same order share a manager even if they were loaded from different files.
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
    // The QPointer clears itself when the holder is deleted, so a later call on the same thread
    // builds a new holder instead of using a dangling one.
    static thread_local QPointer<Holder> holder;
    if (!holder) {
        holder = new Holder;
        QThread *thread = QThread::currentThread();
        if (QCoreApplication::instance() && thread == QCoreApplication::instance()->thread())
            holder->setParent(QCoreApplication::instance());
        else
            QObject::connect(thread, &QThread::finished, holder.data(), &QObject::deleteLater);
    }
    // A network manager reuses its open connections. Keeping one per trust choice stops a request
    // with a pin from travelling over a connection that was accepted under other rules.
    const QString key = optionsKey(options);
    // This reference points into the hash, so nothing may be inserted into or removed from the
    // table before the return.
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
    // Cookies are switched off in both directions below, so requests sharing a manager do not pass
    // session state to one another.
    r.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    r.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    r.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    for (const auto &h : request.headers)
        r.setRawHeader(h.first, h.second);
    if (request.url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0) {
        // Starts from the default configuration and replaces just the authorities, so without a
        // pin or custom authorities the usual certificate checks remain.
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        if (options && options->pinnedSha256)
            config.setCaCertificates({}); // no authority: every certificate reaches the pin check
        else if (options && options->customAuthorities)
            config.setCaCertificates(*options->customAuthorities);
        r.setSslConfiguration(config);
    }
    return r;
}

// Maps a status outside 200 to 299 to an error kind. Redirects end up here too, as the kind
// unknown. The trim removes the space left by an empty reason: status 500 without one reads "HTTP
// 500".
RemoteFetchException statusFailure(int status, const QString &reason) {
    if (status == 401 || status == 403)
        return RemoteFetchException(RemoteFetchErrorKind::unauthorized, QStringLiteral("Authentication failed"), status);
    if (status == 404)
        return RemoteFetchException(RemoteFetchErrorKind::notFound, QStringLiteral("Not found"), status);
    return RemoteFetchException(RemoteFetchErrorKind::unknown,
                                (QStringLiteral("HTTP ") + QString::number(status) + QLatin1Char(' ') + reason).trimmed(),
                                status);
}

// One probe on the wire: sends the request and finishes with what its head says. Completes its
// outcome once; later events are ignored. Deletes itself when the reply is done.
class StatExchange : public QObject {
public:
    StatExchange(const HttpRequest &request, const std::optional<TlsClientOptions> &options,
                 const RemoteFetchRequest &control, bool headFallback)
        : m_options(options), m_control(control), m_headFallback(headFallback) {
        // The future must be started before the first possible fail below, since that may complete
        // it while the constructor is still running.
        m_stat.reportStarted();
        m_timer.setSingleShot(true);
        // Single-shot and not restarted, so it limits the whole wait for the head. A zero or
        // negative setting becomes 1 ms.
        m_timer.setInterval(std::max(1, control.stepTimeoutMs));
        connect(&m_timer, &QTimer::timeout, this, [this] {
            fail(RemoteFetchException(RemoteFetchErrorKind::timeout, QStringLiteral("Request timed out")));
        });
        if (isFetchCancelled(control)) {
            fail(RemoteFetchException(RemoteFetchErrorKind::cancelled, QStringLiteral("Cancelled")));
            // No reply exists on this path, so onFinished will not run and the exchange must
            // arrange its own deletion. The deletion is deferred to the event loop, which leaves
            // sendStatRequest time to take the future.
            deleteLater();
            return;
        }
        QNetworkAccessManager *manager = managerFor(options);
        m_reply = manager->sendCustomRequest(toNetworkRequest(request, options), request.method);
        // The reply becomes a child, so deleting the exchange deletes it as well.
        m_reply->setParent(this);
        if (control.cancel) {
            // The cancel handler may outlive this exchange; the guarded pointer turns a late call
            // into a no-op.
            QPointer<StatExchange> self(this);
            control.cancel->onCancel = [self] {
                if (self)
                    self->fail(RemoteFetchException(RemoteFetchErrorKind::cancelled, QStringLiteral("Cancelled")));
            };
        }
        connect(m_reply, &QNetworkReply::sslErrors, this, &StatExchange::onSslErrors);
        // The head may first be noticed through any of these three signals, so onHead can run
        // several times; m_done makes the later runs return at once.
        connect(m_reply, &QNetworkReply::metaDataChanged, this, &StatExchange::onHead);
        connect(m_reply, &QIODevice::readyRead, this, &StatExchange::onHead);
        connect(m_reply, &QNetworkReply::finished, this, &StatExchange::onFinished);
        m_timer.start();
    }

    QFuture<std::optional<RemoteStat>> statFuture() { return m_stat.future(); }

private:
    void onSslErrors(const QList<QSslError> &errors) {
        if (m_options && m_options->pinnedSha256) {
            // With no authorities configured, even a certificate from a public authority raises an
            // error and arrives here. Only a digest equal to the pin lets the handshake go on;
            // otherwise the errors stand, the handshake fails and onFinished reports the text kept
            // in m_sslError.
            const QSslCertificate peer = m_reply->sslConfiguration().peerCertificate();
            const QString pin = m_options->pinnedSha256->toLower();
            if (!peer.isNull() && certificateSha256(peer) == pin) {
                m_reply->ignoreSslErrors();
                return;
            }
            m_sslError = QStringLiteral("The server certificate does not match the pinned SHA-256 digest");
            return;
        }
        // Custom authorities outrank this choice: when both are set, the errors stand and the
        // server must be vouched for by those authorities.
        if (m_options && m_options->allowSelfSigned && !m_options->customAuthorities) {
            m_reply->ignoreSslErrors();
            return;
        }
        // The first error's text is kept because the reply's own message, read later in
        // onFinished, is more general.
        if (!errors.isEmpty())
            m_sslError = errors.first().errorString();
    }

    void onHead() {
        if (m_done)
            return;
        // Without a status the head has not arrived yet, or the connection failed before it; the
        // exchange then waits for a later signal or for onFinished.
        const QVariant statusValue = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!statusValue.isValid())
            return;
        const int status = statusValue.toInt();
        const QString reason =
            QString::fromUtf8(m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray());
        // An empty result, as opposed to a failure, tells statHttpFile that the server refuses the
        // method and that a GET is worth trying.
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
        // For a one-byte range, Content-Length counts just that byte. "bytes 0-0/5000" with
        // Content-Length 1 must give 5000, so the range total is tried first.
        if (const auto range = headerText("content-range"); range && contentRangeTotal(*range))
            stat.size = contentRangeTotal(*range);
        else
            stat.size = announcedLength();
        finishStat(stat);
    }

    void onFinished() {
        if (!m_done) {
            // Qt also reports a status such as 404 as a network error. Reading the head first lets
            // statusFailure choose the kind; the tests below are for replies that ended without a
            // status.
            onHead();
            if (!m_done) {
                const auto error = m_reply->error();
                // Certificate trouble is tested before the other kinds, because a text recorded by
                // onSslErrors explains the failure better than the network error that follows from
                // it.
                if (error == QNetworkReply::SslHandshakeFailedError || !m_sslError.isEmpty()) {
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
        // m_done must be set before the abort below: abort emits finished at once, which re-enters
        // onFinished, and that would otherwise report a second outcome.
        m_done = true;
        m_timer.stop();
        m_stat.reportResult(stat);
        m_stat.reportFinished();
        // The body of a probe is dropped without waiting for it.
        if (m_reply && m_reply->isRunning() && m_reply->error() == QNetworkReply::NoError)
            m_reply->abort();
    }

    void fail(const RemoteFetchException &error) {
        // Timeout, cancellation and network failure can follow one another; the first to arrive
        // decides the outcome.
        if (m_done)
            return;
        m_done = true;
        m_timer.stop();
        m_stat.reportException(error);
        m_stat.reportFinished();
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
        // A value that is not a number, or is negative, counts as no length; the probe still
        // succeeds with an unknown size.
        const qint64 length = m_reply->rawHeader("content-length").trimmed().toLongLong(&ok);
        return ok && length >= 0 ? std::optional<qint64>(length) : std::nullopt;
    }
    std::optional<QDateTime> lastModified() const {
        const auto text = headerText("last-modified");
        // A missing or unreadable date leaves the field empty and does not fail the probe.
        return text ? parseHttpDate(*text) : std::nullopt;
    }

    std::optional<TlsClientOptions> m_options;
    RemoteFetchRequest m_control;
    bool m_headFallback;
    QPointer<QNetworkReply> m_reply;
    QTimer m_timer;
    QFutureInterface<std::optional<RemoteStat>> m_stat;
    bool m_done = false;
    QString m_sslError;
};

// ---- Bodies over a blocking connection ----------------------------------------------------------
//
// A GET that brings a whole file runs on a worker thread over one connection of its own, read
// straight into the result's buffer: the network manager hands every chunk of a body across
// threads in events of its own, and on a 50 MiB file those cost several times the transfer. The
// connection is never reused, so no trust choice can ride another's connection.

// The most a response head may hold (status line and headers), and one line of it.
constexpr int kMaxHeadBytes = 256 * 1024;
// Also bounds the size lines and trailer lines of a chunked body, so no single line can make the
// reader buffer without limit.
constexpr int kMaxHeadLine = 64 * 1024;
// What the connection may read ahead of the body reader.
constexpr qint64 kStreamReadAhead = 64 * 1024;

// A parsed status line with its headers. Lookup compares exactly, so callers must pass the name in
// lower case; of repeated headers the first is given.
struct ResponseHead {
    int status = 0;
    QString reason;
    QList<QPair<QByteArray, QByteArray>> headers; // names in lower case
    std::optional<QByteArray> header(const QByteArray &name) const {
        for (const auto &h : headers)
            if (h.first == name)
                return h.second;
        return std::nullopt;
    }
};

// Answers that break the protocol get the same error kind as a failed connection; the text tells
// them apart.
RemoteFetchException protocolFailure(const QString &what) {
    return RemoteFetchException(RemoteFetchErrorKind::connectionRefused, what);
}

// The request as the network manager would write it: the encoded path and query, a Host header
// unless the request carries its own (a signature may cover it), the request's headers.
QByteArray requestBytes(const HttpRequest &request) {
    const QUrl &url = request.url;
    // Leaves the encoded path and query: path "/a b" with query "x=1" and fragment "top" becomes
    // "/a%20b?x=1". The request line needs a leading slash, so an empty path becomes "/" and a
    // bare "?x=1" becomes "/?x=1".
    QByteArray target = url.toEncoded(QUrl::RemoveFragment | QUrl::RemoveUserInfo | QUrl::RemoveScheme |
                                      QUrl::RemoveAuthority | QUrl::FullyEncoded);
    if (target.isEmpty() || target.at(0) != '/')
        target.prepend('/');
    QByteArray out = request.method + ' ' + target + " HTTP/1.1\r\n";
    if (!request.header("host")) {
        QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
        // A colon inside the host means an IPv6 literal, which needs brackets to keep its colons
        // apart from the port's.
        if (host.contains(':'))
            host = '[' + host + ']';
        // QUrl gives -1 when the address names no port; the Host header then omits it too.
        if (url.port() != -1)
            host += ':' + QByteArray::number(url.port());
        out += "Host: " + host + "\r\n";
    }
    for (const auto &h : request.headers)
        out += h.first + ": " + h.second + "\r\n";
    // Identity asks for the file's bytes uncompressed, as the body is stored without decoding.
    // Close matches the single use of the connection and lets the end of an unmeasured body show
    // as its closing.
    out += "Accept-Encoding: identity\r\nConnection: close\r\n\r\n";
    return out;
}

// Interim answers (100 Continue and the like) before the real one; a server sends one or two.
constexpr int kMaxInterimAnswers = 8;

// Reads heads until a final one arrives and leaves the stream at the first byte of the body.
// Counting from 0 and refusing above 8 permits eight interim answers followed by the real one.
ResponseHead readResponseHead(ByteStream &stream) {
    for (int interim = 0;; ++interim) {
        if (interim > kMaxInterimAnswers)
            throw protocolFailure(QStringLiteral("Too many interim HTTP answers"));
        ResponseHead head;
        int total = 0;
        const QByteArray statusLine = stream.readLine(kMaxHeadLine);
        total += statusLine.size();
        // "HTTP/1.1 200 OK"
        const QList<QByteArray> parts = statusLine.split(' ');
        bool ok = false;
        if (parts.size() >= 2 && parts[0].startsWith("HTTP/"))
            head.status = parts[1].toInt(&ok);
        // Covers a line that does not start with "HTTP/", has no second field, or holds a status
        // that is not a three-digit number.
        if (!ok || head.status < 100 || head.status > 999)
            throw protocolFailure(QStringLiteral("Malformed HTTP response"));
        // Finds the second space: in "HTTP/1.1 200 OK" the spaces are at 8 and 12, so the reason
        // starts at 13. Without a reason the search gives -1 and the text stays empty.
        const int reasonAt = statusLine.indexOf(' ', statusLine.indexOf(' ') + 1);
        if (reasonAt > 0)
            head.reason = QString::fromUtf8(statusLine.mid(reasonAt + 1)).trimmed();
        for (;;) {
            const QByteArray line = stream.readLine(kMaxHeadLine);
            total += line.size();
            // Checked before the line is stored, so many short headers are bounded as well as a
            // few long ones.
            if (total > kMaxHeadBytes)
                throw protocolFailure(QStringLiteral("HTTP response head too large"));
            if (line.isEmpty())
                break;
            // A line without a colon, or with nothing before it, is skipped and does not fail the
            // response.
            const int colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            head.headers.append({line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
        }
        // Interim answers (100 Continue and the like) precede the real one.
        if (head.status >= 200 || head.status == 101)
            return head;
    }
}

// Appends a response body to the caller's buffer in one of three framings: counted, chunked, or
// ended by the closing connection. It holds references, so the stream, the control and the buffer
// must outlive it. Failures leave as exceptions.
class BodyReader {
public:
    BodyReader(ByteStream &stream, const RemoteFetchRequest &control, QByteArray &bytes)
        : m_stream(stream), m_control(control), m_bytes(bytes) {}

    // Reads n bytes (the announced length, or one chunk) into the buffer.
    void readCounted(qint64 n, std::optional<qint64> total) {
        // The buffer's size already includes earlier chunks, so the limit applies to the whole
        // body, and it is tested before memory is requested.
        if (qint64(m_bytes.size()) + n > kMaxRemoteFileBytes)
            throw RemoteFetchException(RemoteFetchErrorKind::tooLarge, QStringLiteral("File too large"));
        growTransferBuffer(m_bytes, n, kMaxRemoteFileBytes);
        while (n > 0) {
            const int at = m_bytes.size();
            // Extends the buffer by one slice, reads into it, then cuts it back to what arrived.
            // If reads fill their slices, 600 KiB comes in as 256, 256 and 88 KiB. A connection
            // closed early throws out of this loop, so a short body is not taken for a whole one.
            m_bytes.resize(at + int(std::min<qint64>(n, kReadSlice)));
            const qint64 got = m_stream.readInto(m_bytes.data() + at, m_bytes.size() - at);
            m_bytes.resize(at + int(got));
            n -= got;
            afterRead(total);
        }
    }

    // Reads until the server closes the connection.
    void readToEnd() {
        for (;;) {
            // The length is unknown in advance, so the limit can only be tested after a read; the
            // extra byte of capacity lets the buffer pass the limit and the excess be noticed.
            growTransferBuffer(m_bytes, kReadSlice, kMaxRemoteFileBytes + 1);
            const int at = m_bytes.size();
            m_bytes.resize(at + int(kReadSlice));
            qint64 got = 0;
            try {
                got = m_stream.readInto(m_bytes.data() + at, kReadSlice);
            } catch (const ByteStreamError &e) {
                // Removes the slice that was not filled; without this the file would end in bytes
                // the server did not send. Closing is the normal end here, while other stream
                // errors are passed on.
                m_bytes.resize(at);
                if (e.kind() == ByteStreamErrorKind::closed)
                    return;
                throw;
            }
            m_bytes.resize(at + int(got));
            if (m_bytes.size() > kMaxRemoteFileBytes)
                throw RemoteFetchException(RemoteFetchErrorKind::tooLarge, QStringLiteral("File too large"));
            afterRead(std::nullopt);
        }
    }

    void readChunked() {
        // The framing (size lines and their extensions) may not outgrow the data it frames by
        // more than a head's worth: tiny chunks with long extensions carry no file.
        qint64 framing = 0;
        for (;;) {
            const QByteArray sizeLine = m_stream.readLine(kMaxHeadLine);
            // The 2 stands for the line ending that readLine leaves out. A one-byte chunk costs at
            // least 3 bytes of framing, so the allowance shrinks by 2 with each one.
            framing += sizeLine.size() + 2;
            if (framing > kMaxHeadBytes + qint64(m_bytes.size()))
                throw protocolFailure(QStringLiteral("Malformed chunked body"));
            bool ok = false;
            const int extension = sizeLine.indexOf(';');
            // Sizes are hexadecimal and may be followed by an extension: "1a;name=x" means 26
            // bytes.
            const QByteArray digits = (extension >= 0 ? sizeLine.left(extension) : sizeLine).trimmed();
            const qint64 size = digits.toLongLong(&ok, 16);
            // Fifteen hex digits stay below 2 to the power 60, so adding the buffer's size in
            // readCounted cannot overflow.
            if (!ok || size < 0 || digits.size() > 15)
                throw protocolFailure(QStringLiteral("Malformed chunked body"));
            if (size == 0)
                break;
            readCounted(size, std::nullopt);
            // A chunk's data is followed by an empty line; anything else means the size was wrong
            // and the next size line could not be trusted to be one.
            if (!m_stream.readLine(kMaxHeadLine).isEmpty())
                throw protocolFailure(QStringLiteral("Malformed chunked body"));
        }
        // Trailer lines, up to the empty one.
        int total = 0;
        // Trailers are read and dropped, but still bounded, so an endless trailer cannot hold the
        // worker.
        for (;;) {
            const QByteArray line = m_stream.readLine(kMaxHeadLine);
            total += line.size();
            if (line.isEmpty())
                return;
            if (total > kMaxHeadBytes)
                throw protocolFailure(QStringLiteral("HTTP response head too large"));
        }
    }

private:
    // One read of the body lands in at most this much (the buffer grows ahead of it).
    static constexpr qint64 kReadSlice = 256 * 1024;

    // Runs after each read, so a cancelled transfer stops within one slice of data. Progress needs
    // a known total; chunked bodies and those ended by closing report none.
    void afterRead(std::optional<qint64> total) {
        if (isFetchCancelled(m_control))
            throw RemoteFetchException(RemoteFetchErrorKind::cancelled, QStringLiteral("Cancelled"));
        if (total && *total > 0)
            reportTransferProgress(m_control, m_bytes.size(), *total);
    }

    ByteStream &m_stream;
    const RemoteFetchRequest &m_control;
    QByteArray &m_bytes;
};

// Carries out one fetch from connecting to closing, blocking its thread; sendHttpFetch runs it on
// a worker and turns what it throws into a failed future.
RemoteFetchResult fetchOverStream(const HttpRequest &request, const std::optional<TlsClientOptions> &options,
                                  const RemoteFetchRequest &control) {
    const QUrl &url = request.url;
    const bool https = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    if (!https && url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) != 0)
        throw RemoteFetchException(RemoteFetchErrorKind::unknown, QStringLiteral("Unsupported address: ") +
                                                                       url.toDisplayString(QUrl::RemoveUserInfo));
    auto stream = TcpByteStream::connect(url.host(), url.port(https ? 443 : 80), StepLimits::of(control));
    // A small read-ahead: unbounded, the socket and its TLS layer pile up megabytes whenever this
    // thread is late, in buffers they re-allocate as they grow, and the fresh pages cost more
    // than the transfer (a first fetch took seconds instead of a quarter of one).
    stream->setReadBufferSize(kStreamReadAhead);
    if (https) {
        StreamTlsOptions tls;
        // The certificate is checked against the host named in the address, the same one the
        // connection was opened to.
        tls.peerName = url.host();
        if (options) {
            tls.pinnedSha256 = options->pinnedSha256;
            if (options->customAuthorities)
                tls.trustedAuthorities = *options->customAuthorities;
            // The weakest choice applies when neither a pin nor custom authorities are set, the
            // same precedence as for probes.
            tls.allowSelfSigned = options->allowSelfSigned && !options->customAuthorities && !options->pinnedSha256;
        }
        stream->startClientTls(tls);
    }
    stream->write(requestBytes(request));
    const ResponseHead head = readResponseHead(*stream);
    if (head.status < 200 || head.status > 299)
        throw statusFailure(head.status, head.reason);

    RemoteFetchResult result;
    std::optional<qint64> length;
    // Chunked framing outranks Content-Length: the length is then ignored, and the result's size
    // stays unknown.
    const bool chunked = head.header("transfer-encoding").value_or(QByteArray()).toLower().contains("chunked");
    if (const auto value = head.header("content-length"); value && !chunked) {
        bool ok = false;
        const qint64 n = value->toLongLong(&ok);
        if (!ok || n < 0)
            throw protocolFailure(QStringLiteral("Malformed Content-Length"));
        length = n;
    }
    // Refuses an oversized file from its head, before any of the body is read.
    if (length && *length > kMaxRemoteFileBytes)
        throw RemoteFetchException(RemoteFetchErrorKind::tooLarge, QStringLiteral("File too large"));
    if (const auto type = head.header("content-type"))
        result.contentType = QString::fromUtf8(*type);
    result.size = length;
    if (const auto modified = head.header("last-modified"))
        result.lastModified = parseHttpDate(QString::fromUtf8(*modified));
    if (const auto etag = head.header("etag"))
        result.etag = QString::fromUtf8(*etag);

    BodyReader body(*stream, control, result.bytes);
    // These answers carry no body even when a length is announced; waiting for one would block
    // until the server closes or the step limit ends it.
    if (head.status == 204 || request.method == "HEAD") {
        // no body
    } else if (chunked) {
        body.readChunked();
    } else if (length) {
        // The announced length is within the limit by now, so the buffer can be reserved once. A
        // length of 0 reserves nothing, and readCounted returns without a read.
        if (*length > 0)
            reserveTransferBuffer(result.bytes, *length);
        body.readCounted(*length, length);
    } else {
        body.readToEnd();
    }
    stream->close();
    return result;
}

// The future of a fetch on a worker thread. Cancelling finishes it at once from the cancelling
// thread; the worker notices the flag at its next wait and only closes its connection.
class FetchPromise {
public:
    FetchPromise() { m_future.reportStarted(); }
    QFuture<RemoteFetchResult> future() { return m_future.future(); }
    void finish(const RemoteFetchResult &result) {
        // The worker and the cancelling thread may arrive together. The lock makes testing and
        // setting m_done one step, so whichever comes first decides and the other is dropped.
        QMutexLocker lock(&m_mutex);
        if (m_done)
            return;
        m_done = true;
        m_future.reportResult(result);
        m_future.reportFinished();
    }
    void fail(const RemoteFetchException &error) {
        QMutexLocker lock(&m_mutex);
        if (m_done)
            return;
        m_done = true;
        m_future.reportException(error);
        m_future.reportFinished();
    }

private:
    QMutex m_mutex;
    bool m_done = false;
    QFutureInterface<RemoteFetchResult> m_future;
};

// No trust entry and an entry without usable options look the same to callers: both give none.
std::optional<TlsClientOptions> optionsOf(const RemoteFetchRequest &request) {
    return request.tlsTrust ? tlsClientOptionsFor(*request.tlsTrust) : std::nullopt;
}

} // namespace

QFuture<RemoteFetchResult> sendHttpFetch(const HttpRequest &request, const std::optional<TlsClientOptions> &options,
                                         const RemoteFetchRequest &control) {
    auto promise = std::make_shared<FetchPromise>();
    // A request cancelled beforehand gets its failed future without occupying a worker.
    if (isFetchCancelled(control)) {
        promise->fail(RemoteFetchException(RemoteFetchErrorKind::cancelled, QStringLiteral("Cancelled")));
        return promise->future();
    }
    if (control.cancel) {
        // A weak reference, so the cancel handler does not keep the promise alive after the worker
        // has let go of it; a late cancel then finds nothing to do.
        std::weak_ptr<FetchPromise> weak = promise;
        control.cancel->onCancel = [weak] {
            if (const auto p = weak.lock())
                p->fail(RemoteFetchException(RemoteFetchErrorKind::cancelled, QStringLiteral("Cancelled")));
        };
    }
    // Everything is captured by value because the caller's references may be gone by the time the
    // worker starts.
    QThreadPool::globalInstance()->start([promise, request, options, control] {
        try {
            promise->finish(fetchOverStream(request, options, control));
        } catch (const RemoteFetchException &e) {
            // The specific handlers stand before the general one so that the error kind survives;
            // other standard exceptions become unknown with their text.
            promise->fail(e);
        } catch (const ByteStreamError &e) {
            promise->fail(toFetchException(e));
        } catch (const std::exception &e) {
            promise->fail(RemoteFetchException(RemoteFetchErrorKind::unknown, QString::fromUtf8(e.what())));
        }
    });
    return promise->future();
}

QFuture<std::optional<RemoteStat>> sendStatRequest(const HttpRequest &request,
                                                   const std::optional<TlsClientOptions> &options,
                                                   const RemoteFetchRequest &control, bool headFallback) {
    // Not leaked: the exchange deletes itself after its reply finishes, or at once if the request
    // was already cancelled. The future has its own shared state and stays valid afterwards.
    auto *exchange = new StatExchange(request, options, control, headFallback);
    return exchange->statFuture();
}

QFuture<RemoteFetchResult> fetchHttpFile(const RemoteFetchRequest &request) {
    // The request must hold an HttpLocation; std::get throws for another kind, in the caller and
    // not through the future.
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
    // Copies of a QFutureInterface share one state, so the handlers below, which capture it by
    // value, complete the very future returned at the end.
    promise.reportStarted();
    auto first = sendStatRequest(head, options, request, true);
    auto *watcher = new QFutureWatcher<std::optional<RemoteStat>>;
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [=]() mutable {
        watcher->deleteLater();
        try {
            // result() rethrows what the probe reported, so a failure such as 404 goes to the
            // handler below and ends the call; only an empty stat leads on to the second request.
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
        // Copies the first request, so the address and credential headers carry over; just the
        // method and the range differ.
        HttpRequest ranged = head;
        ranged.method = "GET";
        ranged.setHeader("range", "bytes=0-0");
        auto second = sendStatRequest(ranged, options, request, false);
        auto *w2 = new QFutureWatcher<std::optional<RemoteStat>>;
        QObject::connect(w2, &QFutureWatcherBase::finished, w2, [=]() mutable {
            w2->deleteLater();
            try {
                // With headFallback false, a probe gives a stat or throws, so a 405 here becomes
                // the caller's error instead of another attempt.
                promise.reportResult(second.result().value_or(RemoteStat{}));
            } catch (const RemoteFetchException &e) {
                promise.reportException(e);
            }
            promise.reportFinished();
        });
        w2->setFuture(second);
    });
    // Set after connecting, because the future may already be finished and its signal must not be
    // missed.
    watcher->setFuture(first);
    return promise.future();
}

} // namespace pelidorn
