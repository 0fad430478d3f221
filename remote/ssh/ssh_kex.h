#pragma once
// Algorithm negotiation, the curve25519-sha256 key exchange, the host-key signature check and
// the key derivation of RFC 4253 section 7.2; connectSsh gives a protected SshSession.

#include "remote/ssh/ssh_transport.h"

#include <QStringList>

#include <functional>
#include <memory>

namespace pelidorn {

// The client's offer, in preference order.
QStringList sshKexAlgorithms();        // curve25519-sha256, its libssh.org alias, the strict-kex marker
QStringList sshHostKeyAlgorithms();    // ssh-ed25519, rsa-sha2-512, rsa-sha2-256
QStringList sshCipherAlgorithms();     // aes256-gcm, chacha20-poly1305, aes128-gcm (OpenSSH names)

QByteArray buildKexInit();
void checkServerKexInit(const QByteArray &serverPayload);
// (client to server, server to client)
std::pair<QString, QString> chooseCiphers(const QByteArray &serverPayload);
bool serverOffersStrictKex(const QByteArray &serverPayload);

QByteArray hashByName(const QString &name, const QByteArray &data); // sha1, sha256, sha512
bool rsaVerifyPkcs1(const RsaPublicKey &key, const QString &hashName, const QByteArray &message,
                    const QByteArray &signature);
bool verifyHostKeySignature(const SshHostKey &key, const QByteArray &signatureBlob, const QByteArray &H);

QByteArray exchangeHash(const QString &clientVersion, const QString &serverVersion, const QByteArray &I_C,
                        const QByteArray &I_S, const QByteArray &K_S, const QByteArray &Q_C, const QByteArray &Q_S,
                        const QByteArray &K);
QByteArray deriveSshKeys(const QByteArray &K, const QByteArray &H, char letter, const QByteArray &sessionId, int length);
std::unique_ptr<PacketCipher> makePacketCipher(const QString &name, const QByteArray &K, const QByteArray &H,
                                               const QByteArray &sessionId, char ivLetter, char keyLetter);

struct SshKexResult {
    std::unique_ptr<PacketCipher> outbound;
    std::unique_ptr<PacketCipher> inbound;
    QByteArray sessionId;
    SshHostKey hostKey;
    QString outboundCipher;
    QString inboundCipher;
    bool strict = false;
};

// Runs the one key exchange of a connection; the server's signature over the exchange hash is
// verified here, the key itself is judged by the caller's check (connectSsh).
SshKexResult sshKeyExchange(SshTransport &transport);

// Accepts by returning, refuses by throwing (SshException hostKey).
using SshHostKeyCheck = std::function<void(const QString &host, int port, const SshHostKey &key)>;

class SshChannel;

struct SshSession {
    std::unique_ptr<SshTransport> transport;
    QByteArray sessionId;
    SshHostKey hostKey;
    QString outboundCipher;
    QString inboundCipher;
    bool strictKex = false;
    std::unique_ptr<SshChannel> channel;
    SshSession();
    ~SshSession();
    SshSession(SshSession &&) noexcept;
};

// Opens the connection, exchanges identifications and keys, runs the host-key check.
std::unique_ptr<SshSession> connectSsh(const QString &host, int port, const SshHostKeyCheck &check,
                                       const SshStepLimits &limits);
// The same over a stream the caller opened (tests put a scripted server behind it).
std::unique_ptr<SshSession> connectSshOver(std::unique_ptr<SshByteStream> stream, const QString &host, int port,
                                           const SshHostKeyCheck &check);
// How long an orderly close waits for the server's last packets before it closes the socket.
constexpr int kSessionFinishWaitMs = 500;
void closeSshSession(SshSession &session);

} // namespace pelidorn
