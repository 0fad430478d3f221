#pragma once
// The SSH client's lowest layer: a byte stream with a time-out per step and a cancel token, the
// identification exchange and the binary packet protocol of RFC 4253 section 6.

#include "remote/ssh/ssh_cipher.h"
#include "remote/ssh/ssh_wire.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

#include <memory>

namespace pelidorn {

// Limits of every network step of one SSH operation.
struct SshStepLimits {
    int stepTimeoutMs = 30000;
    std::shared_ptr<CancelToken> cancel; // may be null
    // When the whole session must be over, whatever each step does.
    QDeadlineTimer transferDeadline{QDeadlineTimer::Forever};
};

// What the SSH client needs of a connection: blocking steps that give up after the step time-out
// (SshException timeout) and stop when the cancel token is set (SshException protocol
// "cancelled").
class SshByteStream {
public:
    virtual ~SshByteStream() = default;
    virtual void send(const QByteArray &bytes) = 0;
    // At least one byte and at most maxBytes; empty once the peer has closed its side.
    virtual QByteArray receive(int maxBytes) = 0;
    virtual void close() = 0;
    // The end of an orderly session: says it sends no more and reads what the server still sends
    // for at most waitMs, so that the server's last words do not meet a closed socket (which
    // resets the connection and costs the server its clean ending), then closes.
    virtual void finish(int waitMs) {
        (void)waitMs;
        close();
    }
};

// A TCP connection; fails with SshException connection (the system's message) or timeout
// ("connection timed out").
std::unique_ptr<SshByteStream> openTcpStream(const QString &host, int port, const SshStepLimits &limits);

// Bounds of the identification exchange: a hostile server cannot make the client read forever
// before its "SSH-" line.
constexpr int kMaxLinesBeforeIdentification = 1024;
constexpr int kMaxBytesBeforeIdentification = 65536;
// Packets skipped (IGNORE, DEBUG, empty) before the first key exchange is over: nothing needs
// them there, and a server that sends only those is not talking.
constexpr int kMaxSkippedPacketsBeforeKex = 64;

class SshTransport {
public:
    explicit SshTransport(std::unique_ptr<SshByteStream> stream);
    ~SshTransport();

    void versionExchange();
    void writePacket(const QByteArray &payload);
    // The next payload that is not IGNORE or DEBUG; DISCONNECT fails with kind connection.
    QByteArray readPacket();
    void close();
    // Closes after the stream's orderly finish (see SshByteStream::finish).
    void finish(int waitMs);

    QByteArray readSocketBytes(int n);
    QString readLine();

    void installCiphers(std::unique_ptr<PacketCipher> outbound, std::unique_ptr<PacketCipher> inbound);

    const QString clientVersion = QStringLiteral("SSH-2.0-Pelidorn");
    QString serverVersion;
    quint32 outboundSequence = 0;
    quint32 inboundSequence = 0;
    bool closed = false;
    // Strict key exchange (the "kex-strict" markers of OpenSSH): during the first exchange every
    // message that is not part of it is refused, and NEWKEYS resets the sequence numbers.
    bool strictKex = false;
    bool inInitialKex = true;

private:
    std::unique_ptr<SshByteStream> m_stream;
    std::unique_ptr<PacketCipher> m_outbound;
    std::unique_ptr<PacketCipher> m_inbound;
    QByteArray m_buffer;
    int m_offset = 0;
    int m_skippedBeforeKex = 0;
};

// "server disconnected (code N): description", or "server disconnected" when it is cut short.
QString describeDisconnect(const QByteArray &payload);

} // namespace pelidorn
