/*
 * Provides blocking reads and writes over a TCP socket that can be upgraded to TLS, with failures
 * thrown as ByteStreamError, which toFetchException translates for fetch callers. The buffered
 * helpers readLine and readExactly sit on top of readSome and share m_pending, the bytes read from
 * the socket but not yet handed out, so reads drain it before waiting for the network. On the
 * socket side, connect, write and the reads go through one sliced wait that watches the cancel
 * token and the time limits. The order is connect, then optionally startClientTls, then traffic;
 * the handshake discards whatever is still buffered.
 */
#include "remote/byte_stream.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QSslConfiguration>
#include <QSslSocket>

#include <cstring>

namespace pelidorn {

// m_what is built from the member m_message because the parameter has been moved from by then.
// This needs m_message to be declared before m_what in the class.
ByteStreamError::ByteStreamError(ByteStreamErrorKind kind, QString message)
    : m_kind(kind), m_message(std::move(message)), m_what(m_message.toUtf8()) {}

// Time-outs and cancellations get fixed texts, while the other kinds keep the stream's own
// message, which holds the detail.
RemoteFetchException toFetchException(const ByteStreamError &error) {
    switch (error.kind()) {
    case ByteStreamErrorKind::timeout:
        return RemoteFetchException(RemoteFetchErrorKind::timeout, QStringLiteral("Request timed out"));
    case ByteStreamErrorKind::cancelled:
        return RemoteFetchException(RemoteFetchErrorKind::cancelled, QStringLiteral("Cancelled"));
    case ByteStreamErrorKind::tls:
        return RemoteFetchException(RemoteFetchErrorKind::tlsUntrusted, error.message());
    case ByteStreamErrorKind::connection:
    case ByteStreamErrorKind::closed:
        break;
    }
    // Reached by a failed connection and by a stream the peer ended: fetch callers see both as
    // connectionRefused.
    return RemoteFetchException(RemoteFetchErrorKind::connectionRefused, error.message());
}

ByteStream::~ByteStream() = default;

// Works on top of readSome at the cost of one extra copy. The copy length is what readSome
// returned, so an implementation must not return more than maxBytes.
qint64 ByteStream::readInto(char *destination, qint64 maxBytes) {
    const QByteArray chunk = readSome(maxBytes);
    std::memcpy(destination, chunk.constData(), size_t(chunk.size()));
    return chunk.size();
}

// With n = 10 and 4 pending bytes, it takes those 4, then calls readSome(6) as often as needed,
// since each call may return less. If the stream ends first, the exception from readSome passes
// through and no partial result is returned.
QByteArray ByteStream::readExactly(qint64 n) {
    QByteArray out;
    while (out.size() < n) {
        if (!m_pending.isEmpty()) {
            const qint64 take = std::min<qint64>(n - out.size(), m_pending.size());
            out += m_pending.left(int(take));
            m_pending.remove(0, int(take));
            continue;
        }
        // Asking only for the remainder keeps bytes after the n-th in the stream for the next
        // read.
        out += readSome(n - out.size());
    }
    return out;
}

// Returns the line without its ending and leaves the rest pending: from "OK\r\nab" it returns "OK"
// and keeps "ab".
QByteArray ByteStream::readLine(int maxLength) {
    for (;;) {
        const int nl = m_pending.indexOf('\n');
        if (nl >= 0) {
            QByteArray line = m_pending.left(nl);
            m_pending.remove(0, nl + 1);
            if (line.endsWith('\r'))
                line.chop(1);
            return line;
        }
        // Tested only while no newline is buffered, this stops a peer that never ends its line
        // from growing the buffer without bound.
        if (m_pending.size() > maxLength)
            throw ByteStreamError(ByteStreamErrorKind::connection, QStringLiteral("line too long"));
        // readSome hands out pending bytes first: set them aside so it reads the stream.
        QByteArray held = std::move(m_pending);
        m_pending.clear();
        // The read may run past the end of the line; the surplus stays in m_pending for whichever
        // read comes next.
        held += readSome(4096);
        m_pending = std::move(held);
    }
}

// ---- TCP --------------------------------------------------------------------------------------

namespace {
// How often a wait looks at the cancel token.
constexpr int kSliceMs = 100;

// The digest is lower-case hexadecimal, so a pin has to be lowered before it is compared with it.
QString peerDigest(const QSslCertificate &certificate) {
    if (certificate.isNull())
        return {};
    return QString::fromLatin1(QCryptographicHash::hash(certificate.toDer(), QCryptographicHash::Sha256).toHex());
}
} // namespace

// Lives on the heap behind a unique_ptr, so the raw pointers that lambdas capture stay valid when
// ownership moves into the stream.
struct TcpByteStream::Impl {
    QSslSocket socket;
    StepLimits limits;
    // Set when the peer ended the stream, also by a TLS close_notify, which leaves the socket
    // connected: the error that says so may be overwritten by a later wait's time-out.
    bool remoteClosed = false;
    // Set when a pinned certificate's digest did not match; the handshake then fails for that.
    bool pinMismatch = false;

    void checkCancelled() const {
        if (limits.cancel && limits.cancel->cancelled.load())
            throw ByteStreamError(ByteStreamErrorKind::cancelled, QStringLiteral("Cancelled"));
    }

    // Waits in slices until ready() holds; each slice is one blocking wait of the socket.
    template <typename Ready, typename Wait> void waitUntil(Ready ready, Wait wait, const char *what) {
        // The clock starts anew for each wait, so stepTimeoutMs bounds one step, while
        // transferDeadline runs on across steps.
        QElapsedTimer clock;
        clock.start();
        while (!ready()) {
            checkCancelled();
            // Looked at between slices, so a wait can overrun by about one slice: with a limit of
            // 250 ms, the checks near 0, 100 and 200 pass and the one near 300 throws.
            if (clock.elapsed() >= limits.stepTimeoutMs || limits.transferDeadline.hasExpired())
                throw ByteStreamError(ByteStreamErrorKind::timeout, QStringLiteral("Request timed out"));
            // A slice that merely ran out reports SocketTimeoutError, and UnknownSocketError is
            // also what a socket without an error reports, so neither ends the wait. ready() is
            // asked again because the condition may have come true during the failing wait.
            if (!wait(kSliceMs) && socket.error() != QAbstractSocket::SocketTimeoutError &&
                socket.error() != QAbstractSocket::UnknownSocketError && !ready()) {
                if (socket.error() == QAbstractSocket::RemoteHostClosedError)
                    throw ByteStreamError(ByteStreamErrorKind::closed, QStringLiteral("connection closed by remote host"));
                throw ByteStreamError(ByteStreamErrorKind::connection,
                                      QString::fromLatin1(what) + QStringLiteral(": ") + socket.errorString());
            }
        }
    }
};

TcpByteStream::TcpByteStream(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}
TcpByteStream::~TcpByteStream() = default;

std::unique_ptr<TcpByteStream> TcpByteStream::connect(const QString &host, int port, const StepLimits &limits) {
    auto impl = std::make_unique<Impl>();
    impl->limits = limits;
    impl->checkCancelled();
    Impl *d = impl.get();
    // Connected before connectToHost, so that no close by the peer goes unrecorded.
    QObject::connect(&impl->socket, &QAbstractSocket::errorOccurred, [d](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::RemoteHostClosedError)
            d->remoteClosed = true;
    });
    impl->socket.connectToHost(host, quint16(port));
    d->waitUntil([d] { return d->socket.state() == QAbstractSocket::ConnectedState; },
                 [d](int ms) { return d->socket.waitForConnected(ms); }, "connect");
    return std::unique_ptr<TcpByteStream>(new TcpByteStream(std::move(impl)));
}

void TcpByteStream::write(const QByteArray &bytes) {
    d->checkCancelled();
    if (d->socket.write(bytes) != bytes.size())
        throw ByteStreamError(ByteStreamErrorKind::connection, d->socket.errorString());
    // Under TLS the plain bytes can be used up while their encrypted form is still queued, so both
    // counts must reach zero. Returning means the system has taken the data, not that the peer has
    // received it.
    d->waitUntil([this] { return d->socket.bytesToWrite() == 0 && d->socket.encryptedBytesToWrite() == 0; },
                 [this](int ms) { return d->socket.waitForBytesWritten(ms); }, "write");
}

// Returns at least one byte for a positive maxBytes, and often fewer than asked; the end of the
// stream is an exception, not an empty array.
QByteArray TcpByteStream::readSome(qint64 maxBytes) {
    if (!m_pending.isEmpty()) {
        QByteArray out = m_pending.left(int(std::min<qint64>(maxBytes, m_pending.size())));
        m_pending.remove(0, out.size());
        return out;
    }
    // A TLS peer that ends with close_notify leaves the socket connected: that is the end too.
    d->waitUntil(
        [this] {
            return d->socket.bytesAvailable() > 0 || d->socket.state() == QAbstractSocket::UnconnectedState ||
                   d->remoteClosed;
        },
        [this](int ms) { return d->socket.waitForReadyRead(ms); }, "read");
    // Tested after the wait instead of the connection state, so bytes that arrived before the peer
    // closed are still delivered first.
    if (d->socket.bytesAvailable() <= 0)
        throw ByteStreamError(ByteStreamErrorKind::closed, QStringLiteral("connection closed by remote host"));
    return d->socket.read(maxBytes);
}

// Same order and same ending as readSome, but the socket writes straight into the caller's buffer
// without an intermediate array.
qint64 TcpByteStream::readInto(char *destination, qint64 maxBytes) {
    if (!m_pending.isEmpty()) {
        const qint64 take = std::min<qint64>(maxBytes, m_pending.size());
        std::memcpy(destination, m_pending.constData(), size_t(take));
        m_pending.remove(0, int(take));
        return take;
    }
    d->waitUntil(
        [this] {
            return d->socket.bytesAvailable() > 0 || d->socket.state() == QAbstractSocket::UnconnectedState ||
                   d->remoteClosed;
        },
        [this](int ms) { return d->socket.waitForReadyRead(ms); }, "read");
    const qint64 got = d->socket.bytesAvailable() > 0 ? d->socket.read(destination, maxBytes) : 0;
    if (got <= 0)
        throw ByteStreamError(ByteStreamErrorKind::closed, QStringLiteral("connection closed by remote host"));
    return got;
}

// abort drops the connection at once without flushing; a write that has returned left nothing
// queued.
void TcpByteStream::close() {
    d->socket.abort();
}

// The ticket can be passed as resumeSession to a later connection. It is available only because
// startClientTls leaves session persistence enabled.
QByteArray TcpByteStream::tlsSession() const { return d->socket.sslConfiguration().sessionTicket(); }

// Once the buffer is full the socket stops taking data in, which slows the sender; 0 means no
// limit.
void TcpByteStream::setReadBufferSize(qint64 bytes) { d->socket.setReadBufferSize(bytes); }

void TcpByteStream::setNoDelay(bool on) {
    d->socket.setSocketOption(QAbstractSocket::LowDelayOption, on ? 1 : 0);
}

// Must follow connect. A pin takes precedence over trustedAuthorities and allowSelfSigned.
void TcpByteStream::startClientTls(const StreamTlsOptions &options) {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    if (options.pinnedSha256)
        config.setCaCertificates({}); // no authority: every certificate reaches the pin check
    else if (!options.trustedAuthorities.isEmpty())
        config.setCaCertificates(options.trustedAuthorities);
    // Sessions are kept so that a second connection can resume this one's.
    config.setSslOption(QSsl::SslOptionDisableSessionPersistence, false);
    if (!options.resumeSession.isEmpty())
        config.setSessionTicket(options.resumeSession);
    d->socket.setSslConfiguration(config);
    if (!options.peerName.isEmpty())
        d->socket.setPeerVerifyName(options.peerName);
    d->pinMismatch = false;
    if (options.pinnedSha256) {
        const QString pin = options.pinnedSha256->toLower();
        // The decision has to be made inside this handler: unless ignoreSslErrors is called while
        // the signal is being delivered, the socket drops the connection.
        QObject::connect(&d->socket, qOverload<const QList<QSslError> &>(&QSslSocket::sslErrors), &d->socket,
                         [this, pin](const QList<QSslError> &) {
                             const QSslCertificate peer = d->socket.peerCertificate();
                             if (!peer.isNull() && peerDigest(peer) == pin)
                                 d->socket.ignoreSslErrors();
                             else
                                 d->pinMismatch = true;
                         });
    } else if (options.allowSelfSigned) {
        QObject::connect(&d->socket, qOverload<const QList<QSslError> &>(&QSslSocket::sslErrors), &d->socket,
                         [this](const QList<QSslError> &) { d->socket.ignoreSslErrors(); });
    }
    // Bytes that came in the clear before the handshake are not part of the TLS session.
    m_pending.clear();
    if (d->socket.bytesAvailable() > 0)
        d->socket.readAll();
    d->socket.startClientEncryption();
    // A refused certificate closes the socket; its errors name the reason.
    QElapsedTimer clock;
    clock.start();
    while (!d->socket.isEncrypted()) {
        d->checkCancelled();
        if (clock.elapsed() >= d->limits.stepTimeoutMs || d->limits.transferDeadline.hasExpired())
            throw ByteStreamError(ByteStreamErrorKind::timeout, QStringLiteral("Request timed out"));
        // A false result alone may just be the end of a slice; only an unconnected socket means
        // that the handshake failed. This loop is separate from waitUntil so that such a failure
        // is reported as tls with its reason.
        if (!d->socket.waitForEncrypted(kSliceMs) && d->socket.state() == QAbstractSocket::UnconnectedState) {
            // Comes before the socket's own errors, which with an empty authority list would
            // complain about the issuer instead of the pin.
            if (d->pinMismatch)
                throw ByteStreamError(ByteStreamErrorKind::tls,
                                      QStringLiteral("The server certificate does not match the pinned SHA-256 digest"));
            const auto errors = d->socket.sslHandshakeErrors();
            throw ByteStreamError(ByteStreamErrorKind::tls,
                                  errors.isEmpty() ? d->socket.errorString() : errors.first().errorString());
        }
    }
    // A certificate that raised no error never met the check above; the pin holds for it too.
    if (options.pinnedSha256 && peerDigest(d->socket.peerCertificate()) != options.pinnedSha256->toLower()) {
        d->socket.abort();
        throw ByteStreamError(ByteStreamErrorKind::tls,
                              QStringLiteral("The server certificate does not match the pinned SHA-256 digest"));
    }
}

} // namespace pelidorn
