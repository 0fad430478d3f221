#pragma once
// A blocking byte stream for the protocol clients that speak over a raw connection (SSH, SFTP,
// FTP). The client runs its whole conversation in one worker thread (runRemoteJob) and reads and
// writes through this interface: every wait is bounded by the step time-out and notices the
// cancel token within a fraction of a second, so protocol code stays straight-line and a test can
// hand it any stream (a loopback server, a scripted fake).

#include "remote/remote_fetch.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QSslCertificate>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace pelidorn {

enum class ByteStreamErrorKind { connection, timeout, cancelled, closed, tls };

class ByteStreamError : public std::exception {
public:
    ByteStreamError(ByteStreamErrorKind kind, QString message);
    ByteStreamErrorKind kind() const { return m_kind; }
    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    ByteStreamErrorKind m_kind;
    QString m_message;
    QByteArray m_what;
};

// The same failure as the fetch reports it: connection → connectionRefused with the message,
// timeout → timeout "Request timed out", cancelled → cancelled "Cancelled", closed →
// connectionRefused, tls → tlsUntrusted.
RemoteFetchException toFetchException(const ByteStreamError &error);

struct StepLimits {
    int stepTimeoutMs = kRemoteStepTimeoutMs;
    std::shared_ptr<CancelToken> cancel; // may be null
    // When the whole transfer must be over, whatever each step does; every wait ends by then.
    QDeadlineTimer transferDeadline{QDeadlineTimer::Forever};
    static StepLimits of(const RemoteFetchRequest &request) {
        return {request.stepTimeoutMs, request.cancel, QDeadlineTimer(request.transferTimeoutMs)};
    }
};

class ByteStream {
public:
    virtual ~ByteStream();
    // Writes everything; throws ByteStreamError.
    virtual void write(const QByteArray &bytes) = 0;
    // Waits for at least one byte and returns at most maxBytes; throws closed at the end of the
    // stream.
    virtual QByteArray readSome(qint64 maxBytes) = 0;
    // As readSome, but into the caller's memory (a body lands in its final buffer without a
    // copy per chunk); returns the count, at least 1.
    virtual qint64 readInto(char *destination, qint64 maxBytes);
    virtual void close() = 0;

    // Built on readSome: exactly n bytes, and one line up to "\n" (the "\r\n" or "\n" removed;
    // longer than maxLength throws connection "line too long").
    QByteArray readExactly(qint64 n);
    QByteArray readLine(int maxLength);

protected:
    // Bytes read past what readExactly / readLine returned; readSome implementations hand these
    // out first.
    QByteArray m_pending;
};

// TLS for a stream that turns into TLS (FTPS) or starts with it.
struct StreamTlsOptions {
    QString peerName;                       // the name the certificate must carry
    QList<QSslCertificate> trustedAuthorities; // empty: the system's
    bool allowSelfSigned = false;
    // When set, the server certificate is accepted exactly when the lower-case hex SHA-256 of its
    // DER bytes equals this, whatever authority signed it (no authority is consulted).
    std::optional<QString> pinnedSha256;
    // A TLS session of another connection to resume (FTPS data connections resume the control
    // connection's session; many servers refuse data connections that do not).
    QByteArray resumeSession;
};

class TcpByteStream : public ByteStream {
public:
    ~TcpByteStream() override;
    // Connects to host:port within the step time-out; throws ByteStreamError.
    static std::unique_ptr<TcpByteStream> connect(const QString &host, int port, const StepLimits &limits);

    void write(const QByteArray &bytes) override;
    QByteArray readSome(qint64 maxBytes) override;
    qint64 readInto(char *destination, qint64 maxBytes) override;
    void close() override;
    // Starts TLS on the open connection and waits for the handshake; throws tls on a refused
    // certificate.
    void startClientTls(const StreamTlsOptions &options);
    // The TLS session of this connection, for another connection to resume; empty before TLS.
    QByteArray tlsSession() const;

    void setNoDelay(bool on);
    // Bounds what the socket reads ahead of the caller (0: unbounded, the default).
    void setReadBufferSize(qint64 bytes);

private:
    struct Impl;
    explicit TcpByteStream(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

// Runs a blocking protocol conversation in a worker thread. A RemoteFetchException thrown by the
// job travels in the future as it is; a ByteStreamError becomes toFetchException; any other
// std::exception becomes unknown with its text.
template <typename T> QFuture<T> runRemoteJob(std::function<T()> job);

} // namespace pelidorn

#include <QtConcurrent/QtConcurrentRun>

namespace pelidorn {
template <typename T> QFuture<T> runRemoteJob(std::function<T()> job) {
    return QtConcurrent::run([job]() -> T {
        try {
            return job();
        } catch (const RemoteFetchException &) {
            throw;
        } catch (const ByteStreamError &e) {
            throw toFetchException(e);
        } catch (const std::exception &e) {
            throw RemoteFetchException(RemoteFetchErrorKind::unknown, QString::fromUtf8(e.what()));
        }
    });
}
} // namespace pelidorn
