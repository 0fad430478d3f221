/*
 * Moves SSH packets over a non-blocking TCP socket. openTcpStream resolves and connects, then
 * hands the descriptor to a TcpStream, which polls in short slices so that cancelling and
 * time-outs are noticed while it waits. SshTransport owns the stream: versionExchange runs first,
 * then writePacket and readPacket pass payloads through the current pair of ciphers. Received
 * bytes go through one raw buffer, so data that arrives behind the identification line is kept for
 * the first packet. Each direction has its own sequence number, which must advance in step with
 * the server's count.
 */
#include "remote/ssh/ssh_transport.h"

#include <QElapsedTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pelidorn {

namespace {

// The cancel flag and the deadlines are looked at only between polls, so this bounds how late they
// are noticed: about 100 ms.
constexpr int kPollSliceMs = 100;

// Owns the descriptor, with -1 meaning closed. The descriptor must be non-blocking, so that a send
// or recv after a false readiness report returns EAGAIN instead of hanging past the time-out.
class TcpStream : public SshByteStream {
public:
    TcpStream(int fd, SshStepLimits limits) : m_fd(fd), m_limits(std::move(limits)) {}
    ~TcpStream() override { close(); }

    void send(const QByteArray &bytes) override {
        qint64 sent = 0;
        while (sent < bytes.size()) {
            // The kernel may take only part of the data, so each round waits again and gets a
            // fresh step time-out; transferDeadline is what bounds the sum of the rounds.
            waitFor(POLLOUT, "sending to the server");
            // MSG_NOSIGNAL turns a write to a connection the peer has closed into EPIPE; without
            // it SIGPIPE would by default end the process.
            const ssize_t n = ::send(m_fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                    continue;
                throw streamError(errno);
            }
            sent += n;
        }
    }

    QByteArray receive(int maxBytes) override {
        for (;;) {
            waitFor(POLLIN, "waiting for the server");
            QByteArray out(maxBytes, Qt::Uninitialized);
            const ssize_t n = ::recv(m_fd, out.data(), size_t(maxBytes), 0);
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                    continue;
                throw streamError(errno);
            }
            // On end of stream n is 0 and the result is empty, which readSocketBytes takes as the
            // server having closed.
            out.resize(int(n));
            return out;
        }
    }

    void close() override {
        if (m_fd >= 0) {
            ::close(m_fd);
            // Makes a second close, such as the destructor's after finish, do nothing; the number
            // may by then belong to another open file.
            m_fd = -1;
        }
    }

    void finish(int waitMs) override {
        if (m_fd < 0)
            return;
        // A cancelled session skips the wait and closes at once, as does one whose sending side
        // cannot be shut down.
        if (!(m_limits.cancel && m_limits.cancel->cancelled.load()) && ::shutdown(m_fd, SHUT_WR) == 0) {
            QElapsedTimer timer;
            timer.start();
            char sink[16384];
            for (;;) {
                // The limit covers the whole drain, not each read: with waitMs 250 and a silent
                // server the polls last about 100, 100 and 50 ms.
                const qint64 left = waitMs - timer.elapsed();
                if (left <= 0)
                    break;
                pollfd p{m_fd, POLLIN, 0};
                const int r = ::poll(&p, 1, int(std::min<qint64>(left, kPollSliceMs)));
                if (r < 0 && errno != EINTR)
                    break;
                if (r <= 0)
                    continue;
                const ssize_t n = ::recv(m_fd, sink, sizeof sink, 0);
                // Zero is the server's own end of stream, the ending this loop waits for; the
                // bytes read before it are thrown away.
                if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
                    break;
            }
        }
        close();
    }

private:
    // A failed send or receive on the made connection; a reset or a broken pipe is the server
    // ending it.
    static SshException streamError(int error) {
        const QString text = QString::fromLocal8Bit(strerror(error));
        if (error == ECONNRESET || error == EPIPE)
            return SshException::endedByServer(text);
        return SshException(SshErrorKind::connection, text);
    }

    // Returns when poll reports anything, including an error or hang-up, so the send or recv that
    // follows picks up the actual cause. The timer starts anew on each call.
    void waitFor(short events, const char *what) {
        if (m_fd < 0)
            throw SshException(SshErrorKind::connection, QStringLiteral("connection closed"));
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            if (m_limits.cancel && m_limits.cancel->cancelled.load())
                throw SshException(SshErrorKind::protocol, QStringLiteral("cancelled"));
            pollfd p{m_fd, events, 0};
            const int r = ::poll(&p, 1, kPollSliceMs);
            if (r > 0)
                return;
            if (r < 0 && errno != EINTR)
                throw SshException(SshErrorKind::connection, QString::fromLocal8Bit(strerror(errno)));
            // Checked after the poll, so a socket that became ready in the last slice still counts
            // as in time.
            if (timer.elapsed() >= m_limits.stepTimeoutMs || m_limits.transferDeadline.hasExpired())
                throw SshException(SshErrorKind::timeout, QStringLiteral("timed out ") + QLatin1String(what));
        }
    }

    int m_fd;
    SshStepLimits m_limits;
};

} // namespace

// Tries the resolved addresses in order and reports the last failure if none connects. Cancelling
// or timing out ends the whole attempt; only a failed socket or connect moves on to the next
// address.
std::unique_ptr<SshByteStream> openTcpStream(const QString &host, int port, const SshStepLimits &limits) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const QByteArray portText = QByteArray::number(port);
    const int rc = ::getaddrinfo(host.toUtf8().constData(), portText.constData(), &hints, &found);
    if (rc != 0)
        throw SshException(SshErrorKind::connection, QString::fromLocal8Bit(gai_strerror(rc)));
    // Frees the address list on every way out, including the throws inside the loop.
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> guard(found, freeaddrinfo);
    QString lastError = QStringLiteral("connection failed");
    for (addrinfo *a = found; a; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) {
            lastError = QString::fromLocal8Bit(strerror(errno));
            continue;
        }
        // On a non-blocking socket EINPROGRESS is the normal answer: the attempt goes on and the
        // poll below waits for its end.
        if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0 && errno != EINPROGRESS) {
            lastError = QString::fromLocal8Bit(strerror(errno));
            ::close(fd);
            continue;
        }
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            if (limits.cancel && limits.cancel->cancelled.load()) {
                ::close(fd);
                throw SshException(SshErrorKind::protocol, QStringLiteral("cancelled"));
            }
            pollfd p{fd, POLLOUT, 0};
            const int r = ::poll(&p, 1, kPollSliceMs);
            if (r > 0)
                break;
            if (timer.elapsed() >= limits.stepTimeoutMs || limits.transferDeadline.hasExpired()) {
                ::close(fd);
                throw SshException(SshErrorKind::timeout, QStringLiteral("connection timed out"));
            }
        }
        // The socket also becomes ready when the attempt fails, so SO_ERROR has to tell the two
        // apart: 0 is connected, ECONNREFUSED for example is not.
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
        if (err != 0) {
            lastError = QString::fromLocal8Bit(strerror(err));
            ::close(fd);
            continue;
        }
        // Sends small packets at once instead of holding them until earlier data is acknowledged,
        // which would slow a request-and-answer protocol.
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return std::make_unique<TcpStream>(fd, limits);
    }
    throw SshException(SshErrorKind::connection, lastError);
}

SshTransport::SshTransport(std::unique_ptr<SshByteStream> stream)
    : m_stream(std::move(stream)), m_outbound(std::make_unique<NonePacketCipher>()),
      m_inbound(std::make_unique<NonePacketCipher>()) {}

// Closes without the drain; a caller that wants the orderly ending must call finish before this.
SshTransport::~SshTransport() { close(); }

void SshTransport::finish(int waitMs) {
    if (closed)
        return;
    // Set before the stream is touched, so a later close, the destructor's included, returns early
    // even when this attempt throws.
    closed = true;
    try {
        m_stream->finish(waitMs);
    } catch (...) {
        // Closing is best effort: the connection is gone either way.
    }
}

void SshTransport::close() {
    if (closed)
        return;
    closed = true;
    try {
        m_stream->close();
    } catch (...) {
        // Closing is best effort: the connection is gone either way.
    }
}

// Returns exactly n bytes or throws. Bytes before m_offset are already consumed, the rest are
// waiting.
QByteArray SshTransport::readSocketBytes(int n) {
    while (int(m_buffer.size()) - m_offset < n) {
        // The consumed front is dropped only when more data is needed, so small reads from a full
        // buffer do not move it each time.
        if (m_offset > 0) {
            m_buffer.remove(0, m_offset);
            m_offset = 0;
        }
        // Asks for far more than needed, since receive returns as soon as it has something: with
        // an empty buffer and n = 4 it requests 262144 bytes, and later small reads need no system
        // call.
        const int want = std::max(n - int(m_buffer.size()), 256 * 1024);
        const QByteArray chunk = m_stream->receive(want);
        if (chunk.isEmpty())
            throw SshException::endedByServer(QStringLiteral("connection closed by remote host"));
        m_buffer.append(chunk);
    }
    QByteArray out = m_buffer.mid(m_offset, n);
    m_offset += n;
    if (m_offset == m_buffer.size()) {
        m_buffer.clear();
        m_offset = 0;
    }
    return out;
}

QString SshTransport::readLine() {
    QByteArray line;
    for (;;) {
        const char c = readSocketBytes(1)[0];
        if (c == '\n') {
            if (line.endsWith('\r'))
                line.chop(1);
            QString text;
            text.reserve(int(line.size()));
            // One character per byte, with U+FFFD for anything beyond ASCII, so odd bytes cannot
            // fail the exchange and the length still counts bytes.
            for (char b : line)
                text.append(quint8(b) > 127 ? QChar(0xFFFD) : QChar(QLatin1Char(b)));
            return text;
        }
        line.append(c);
        // The longest line accepted has 255 bytes before its LF, a CR included.
        if (line.size() >= 256)
            throw SshException(SshErrorKind::protocol, QStringLiteral("banner line too long"));
    }
}

void SshTransport::versionExchange() {
    m_stream->send(clientVersion.toLatin1() + "\r\n");
    int lines = 0;
    qint64 bytes = 0;
    for (;;) {
        const QString line = readLine();
        if (line.startsWith(QLatin1String("SSH-"))) {
            serverVersion = line;
            break;
        }
        // The 1 stands for the LF, so empty lines add to the byte count too.
        bytes += line.size() + 1;
        if (++lines >= kMaxLinesBeforeIdentification || bytes >= kMaxBytesBeforeIdentification)
            throw SshException(SshErrorKind::protocol, QStringLiteral("too much text before the server identification"));
    }
    // SSH-1.99 is how a server says it speaks 2.0 as well as the older protocol.
    if (!serverVersion.startsWith(QLatin1String("SSH-2.0-")) && !serverVersion.startsWith(QLatin1String("SSH-1.99-")))
        throw SshException(SshErrorKind::protocol, QStringLiteral("unsupported server version: ") + serverVersion);
}

void SshTransport::writePacket(const QByteArray &payload) {
    // The cipher gets the number of this packet; the counter moves only after the send has
    // succeeded, and wraps to 0 after 2^32 - 1.
    const QByteArray bytes = m_outbound->encryptPacket(payload, outboundSequence);
    m_stream->send(bytes);
    ++outboundSequence;
}

QByteArray SshTransport::readPacket() {
    for (;;) {
        const QByteArray first = readSocketBytes(4);
        const quint32 length = m_inbound->decryptLength(first, inboundSequence);
        // Checked before the value is used as a read size: it caps what is buffered for one packet
        // and keeps the sum with the tag length within int.
        if (length < 1 || length > 1048576)
            throw SshException(SshErrorKind::protocol, QStringLiteral("invalid packet length ") + QString::number(length));
        // The length does not include the tag: a length of 28 with a 16-byte tag reads 44 more
        // bytes.
        const QByteArray rest = readSocketBytes(int(length) + m_inbound->tagLength());
        QByteArray payload;
        try {
            payload = m_inbound->decryptPacket(first, rest, inboundSequence);
        } catch (const SshFormatError &e) {
            throw SshException(SshErrorKind::protocol, e.message());
        }
        // Skipped packets count as well, because the sender numbered them; moving this below the
        // filter would put the next packet's number out of step.
        ++inboundSequence;
        const int type = payload.isEmpty() ? -1 : quint8(payload[0]);
        if (type == -1 || type == 2 || type == 4) {
            // Skipping these here would let extra packets shift the sequence numbers unnoticed,
            // which strict mode exists to prevent.
            if (strictKex && inInitialKex && type != -1)
                throw SshException(SshErrorKind::protocol, QStringLiteral("unexpected message during strict key exchange"));
            // The 64th skipped packet still passes and the 65th throws; after the first key
            // exchange nothing is counted.
            if (inInitialKex && ++m_skippedBeforeKex > kMaxSkippedPacketsBeforeKex)
                throw SshException(SshErrorKind::protocol, QStringLiteral("too many packets before key exchange"));
            continue;
        }
        if (type == 1)
            throw SshException::endedByServer(describeDisconnect(payload));
        return payload;
    }
}

// Replaces both directions at once, so the last packet under the old keys must already be sent and
// read. Buffered bytes are still as received and will go through the new inbound cipher. The
// sequence numbers are left alone.
void SshTransport::installCiphers(std::unique_ptr<PacketCipher> outbound, std::unique_ptr<PacketCipher> inbound) {
    m_outbound = std::move(outbound);
    m_inbound = std::move(inbound);
}

QString describeDisconnect(const QByteArray &payload) {
    try {
        SshReader r(payload);
        // Steps over the message type. Text that is not valid UTF-8 ends in the short form too, as
        // readText throws the same SshFormatError.
        r.readByte();
        const quint32 code = r.readUint32();
        const QString description = r.readText();
        return QStringLiteral("server disconnected (code ") + QString::number(code) + QStringLiteral("): ") + description;
    } catch (const SshFormatError &) {
        return QStringLiteral("server disconnected");
    }
}

} // namespace pelidorn
