/*
 * Performs the client side of the first SSH key exchange and wraps the result in an SshSession.
 * connectSshOver exchanges versions, runs sshKeyExchange, lets the caller judge the host key and
 * only then installs the ciphers. Everything hangs on the exchange hash H: it covers both version
 * strings, both KEXINIT payloads, the host key and the key-exchange values, the server signs it,
 * and it serves as session id and as input to the derived keys. The raw bytes sent and received
 * must therefore be kept exactly as they were on the wire.
 */
#include "remote/ssh/ssh_kex.h"

#include "remote/ssh/ssh_channel.h"
#include "remote/ssh/ssh_keyfile.h"

#include <openssl/bn.h>
#include <openssl/evp.h>

#include <stdexcept>

namespace pelidorn {

namespace {

// Markers carried in the key-exchange name list, not methods to choose: ours is sent, and the
// server's is looked for in its list.
const QString kStrictClient = QStringLiteral("kex-strict-c-v00@openssh.com");
const QString kStrictServer = QStringLiteral("kex-strict-s-v00@openssh.com");

// The name lists at the front of a KEXINIT; c2s and s2c are the ciphers for client to server and
// server to client.
struct ServerOffer {
    QStringList kex, hostKeys, c2s, s2c;
};

ServerOffer readServerOffer(const QByteArray &payload) {
    SshReader r(payload);
    // Skips the message number and the 16-byte cookie. The lists have no labels, so they must be
    // read in wire order; those after the ciphers are not needed.
    r.readByte();
    r.readBytes(16);
    ServerOffer offer;
    offer.kex = r.readNameList();
    offer.hostKeys = r.readNameList();
    offer.c2s = r.readNameList();
    offer.s2c = r.readNameList();
    return offer;
}

using PkeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;

const unsigned char *uc(const QByteArray &b) { return reinterpret_cast<const unsigned char *>(b.constData()); }

} // namespace

// Both curve names stand for the same X25519 exchange. The strict marker is in this list too, so
// the list cannot be used as it is to look for a common method.
QStringList sshKexAlgorithms() {
    return {QStringLiteral("curve25519-sha256"), QStringLiteral("curve25519-sha256@libssh.org"), kStrictClient};
}
QStringList sshHostKeyAlgorithms() {
    return {QStringLiteral("ssh-ed25519"), QStringLiteral("rsa-sha2-512"), QStringLiteral("rsa-sha2-256")};
}
// The order is the preference that chooseCiphers follows.
QStringList sshCipherAlgorithms() {
    return {QStringLiteral("aes256-gcm@openssh.com"), QStringLiteral("chacha20-poly1305@openssh.com"),
            QStringLiteral("aes128-gcm@openssh.com")};
}

// The random cookie makes each result different, so it is built once per exchange and the same
// bytes are both sent and hashed.
QByteArray buildKexInit() {
    // The offered ciphers authenticate packets themselves, so the MAC names fill their place in
    // the message and are not used afterwards.
    const QStringList macs{QStringLiteral("hmac-sha2-256"), QStringLiteral("hmac-sha2-512")};
    const QStringList none{QStringLiteral("none")};
    SshWriter w;
    w.writeByte(20).writeRaw(secureRandomBytes(16));
    w.writeNameList(sshKexAlgorithms()).writeNameList(sshHostKeyAlgorithms());
    // Ciphers, MACs, compression and languages each take two lists, client to server first.
    w.writeNameList(sshCipherAlgorithms()).writeNameList(sshCipherAlgorithms());
    w.writeNameList(macs).writeNameList(macs).writeNameList(none).writeNameList(none);
    w.writeNameList({}).writeNameList({});
    // No guessed key-exchange packet follows, and the last field is reserved as zero.
    w.writeBool(false).writeUint32(0);
    return w.sshBytes();
}

// One of the curve names and one of our host-key names are enough. The key type itself comes
// later, with the server's reply.
void checkServerKexInit(const QByteArray &serverPayload) {
    const ServerOffer offer = readServerOffer(serverPayload);
    if (!offer.kex.contains(QStringLiteral("curve25519-sha256")) &&
        !offer.kex.contains(QStringLiteral("curve25519-sha256@libssh.org")))
        throw SshException(SshErrorKind::protocol, QStringLiteral("no common key-exchange algorithm"));
    for (const QString &name : sshHostKeyAlgorithms())
        if (offer.hostKeys.contains(name))
            return;
    throw SshException(SshErrorKind::protocol, QStringLiteral("no common host-key algorithm (need ed25519 or rsa-sha2)"));
}

std::pair<QString, QString> chooseCiphers(const QByteArray &serverPayload) {
    const ServerOffer offer = readServerOffer(serverPayload);
    auto pick = [](const QStringList &server, const char *message) {
        // Our order decides, not the server's: if it lists chacha20-poly1305 before aes256-gcm,
        // aes256-gcm is still taken. The two directions are picked separately and may differ.
        for (const QString &name : sshCipherAlgorithms())
            if (server.contains(name))
                return name;
        throw SshException(SshErrorKind::protocol, QString::fromLatin1(message));
    };
    const QString c2s = pick(offer.c2s, "no common c2s cipher");
    const QString s2c = pick(offer.s2c, "no common s2c cipher");
    return {c2s, s2c};
}

bool serverOffersStrictKex(const QByteArray &serverPayload) {
    return readServerOffer(serverPayload).kex.contains(kStrictServer);
}

QByteArray hashByName(const QString &name, const QByteArray &data) {
    const EVP_MD *md = nullptr;
    if (name == QLatin1String("sha256"))
        md = EVP_sha256();
    else if (name == QLatin1String("sha512"))
        md = EVP_sha512();
    else if (name == QLatin1String("sha1"))
        md = EVP_sha1();
    else
        throw std::invalid_argument(("unsupported hash " + name).toStdString());
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(data.constData(), size_t(data.size()), out, &len, md, nullptr) != 1)
        throw std::runtime_error("digest failed");
    return QByteArray(reinterpret_cast<const char *>(out), int(len));
}

// Recovers the padded block from the signature and compares it whole with the block built from the
// message, so no padding has to be parsed. Errors, exceptions included, count as a failed
// verification.
bool rsaVerifyPkcs1(const RsaPublicKey &key, const QString &hashName, const QByteArray &message,
                    const QByteArray &signature) {
    try {
        const int k = modulusByteLength(key.n);
        BN_CTX *ctx = BN_CTX_new();
        BIGNUM *s = BN_bin2bn(uc(signature), int(signature.size()), nullptr);
        BIGNUM *n = BN_bin2bn(uc(key.n), int(key.n.size()), nullptr);
        BIGNUM *e = BN_bin2bn(uc(key.e), int(key.e.size()), nullptr);
        BIGNUM *m = BN_new();
        // The signature must be smaller than the modulus, and a failed allocation makes the result
        // false before the null pointer is used.
        bool ok = ctx && s && n && e && m && !BN_is_zero(n) && BN_cmp(s, n) < 0 && BN_mod_exp(m, s, e, n, ctx) == 1;
        QByteArray em(k, '\0');
        if (ok)
            ok = BN_bn2binpad(m, reinterpret_cast<unsigned char *>(em.data()), k) == k;
        // Released on success and failure alike, and before the hashing below, which can throw.
        BN_free(s);
        BN_free(n);
        BN_free(e);
        BN_free(m);
        BN_CTX_free(ctx);
        if (!ok)
            return false;
        const QByteArray expected = emsaPkcs1v15(hashByName(hashName, message), hashName, k);
        if (expected.size() != em.size())
            return false;
        int diff = 0;
        for (int i = 0; i < k; ++i)
            diff |= quint8(expected[i]) ^ quint8(em[i]);
        return diff == 0;
    } catch (const std::exception &) {
        return false;
    }
}

// The blob holds an algorithm name and the signature proper. A malformed blob gives false like a
// wrong signature, so the caller has a single failure to handle.
bool verifyHostKeySignature(const SshHostKey &key, const QByteArray &signatureBlob, const QByteArray &H) {
    try {
        SshReader r(signatureBlob);
        const QString name = r.readText();
        const QByteArray signature = r.readString();
        if (key.ed25519) {
            // The name has to match the type of the key, and the size is checked because 64 bytes
            // are passed on below.
            if (name != QLatin1String("ssh-ed25519") || signature.size() != 64)
                return false;
            PkeyPtr pub(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, uc(*key.ed25519), 32), EVP_PKEY_free);
            EVP_MD_CTX *md = EVP_MD_CTX_new();
            // No digest is named because Ed25519 does its own hashing; H goes in as the message.
            const bool ok = pub && md && EVP_DigestVerifyInit(md, nullptr, nullptr, nullptr, pub.get()) == 1 &&
                            EVP_DigestVerify(md, uc(signature), 64, uc(H), size_t(H.size())) == 1;
            EVP_MD_CTX_free(md);
            return ok;
        }
        if (key.rsa) {
            // Only the SHA-2 names were offered: a SHA-1 "ssh-rsa" signature would be a downgrade.
            if (name == QLatin1String("rsa-sha2-256"))
                return rsaVerifyPkcs1(*key.rsa, QStringLiteral("sha256"), H, signature);
            // The hash follows the name in the signature, since one RSA key can sign with either.
            if (name == QLatin1String("rsa-sha2-512"))
                return rsaVerifyPkcs1(*key.rsa, QStringLiteral("sha512"), H, signature);
            return false;
        }
        return false;
    } catch (const std::exception &) {
        return false;
    }
}

// The order and the encodings are fixed by the protocol, with K alone written as an mpint. One
// differing byte gives another H, and the server's signature then fails.
QByteArray exchangeHash(const QString &clientVersion, const QString &serverVersion, const QByteArray &I_C,
                        const QByteArray &I_S, const QByteArray &K_S, const QByteArray &Q_C, const QByteArray &Q_S,
                        const QByteArray &K) {
    SshWriter w;
    w.writeText(clientVersion).writeText(serverVersion).writeString(I_C).writeString(I_S);
    w.writeString(K_S).writeString(Q_C).writeString(Q_S).writeMpint(K);
    return hashByName(QStringLiteral("sha256"), w.sshBytes());
}

// Each round yields 32 bytes. A length of 12 keeps the start of the first hash; a length of 64
// adds a second one, taken over K, H and the first 32 bytes in place of the letter and session id.
QByteArray deriveSshKeys(const QByteArray &K, const QByteArray &H, char letter, const QByteArray &sessionId, int length) {
    const QByteArray k = SshWriter().writeMpint(K).sshBytes();
    QByteArray out = hashByName(QStringLiteral("sha256"), k + H + QByteArray(1, letter) + sessionId);
    while (out.size() < length)
        out += hashByName(QStringLiteral("sha256"), k + H + out);
    return out.left(length);
}

// The ChaCha20 form takes its nonces from sequence numbers, so ivLetter goes unused there. A name
// that matches neither test gets a 32-byte AES key, so callers should pass a name from
// chooseCiphers.
std::unique_ptr<PacketCipher> makePacketCipher(const QString &name, const QByteArray &K, const QByteArray &H,
                                               const QByteArray &sessionId, char ivLetter, char keyLetter) {
    if (name == QLatin1String("chacha20-poly1305@openssh.com"))
        return std::make_unique<ChaChaPolyPacketCipher>(deriveSshKeys(K, H, keyLetter, sessionId, 64));
    const QByteArray iv = deriveSshKeys(K, H, ivLetter, sessionId, 12);
    const int keyLength = name == QLatin1String("aes128-gcm@openssh.com") ? 16 : 32;
    return std::make_unique<AesGcmPacketCipher>(deriveSshKeys(K, H, keyLetter, sessionId, keyLength), iv);
}

// Needs a finished version exchange, as both version strings go into H. The new ciphers are
// returned and not installed, which leaves room for the caller's host-key check.
SshKexResult sshKeyExchange(SshTransport &transport) {
    const QByteArray I_C = buildKexInit();
    transport.writePacket(I_C);
    // Taken before the read, so the strict check can see that the server's KEXINIT was packet 0
    // and the only one read: 0 before and 1 after.
    const quint32 kexInitSequence = transport.inboundSequence;
    const QByteArray I_S = transport.readPacket();
    if (I_S.isEmpty() || quint8(I_S[0]) != 20)
        throw SshException(SshErrorKind::protocol, QStringLiteral("expected KEXINIT from server"));
    checkServerKexInit(I_S);
    const auto [c2s, s2c] = chooseCiphers(I_S);
    SshKexResult result;
    result.strict = serverOffersStrictKex(I_S);
    if (result.strict) {
        // Strict mode: the server's KEXINIT must be its very first packet, and nothing but the
        // exchange's own messages may come until NEWKEYS.
        if (kexInitSequence != 0 || transport.inboundSequence != 1)
            throw SshException(SshErrorKind::protocol, QStringLiteral("unexpected message during strict key exchange"));
        // Set before the next read, so it already holds for the server's reply and its NEWKEYS.
        transport.strictKex = true;
    }
    result.outboundCipher = c2s;
    result.inboundCipher = s2c;

    // A fresh key pair for each exchange, freed when this function ends, so the long-term host key
    // does not give away past sessions.
    PkeyCtxPtr genCtx(EVP_PKEY_CTX_new_id(EVP_PKEY_X25519, nullptr), EVP_PKEY_CTX_free);
    EVP_PKEY *rawKey = nullptr;
    if (!genCtx || EVP_PKEY_keygen_init(genCtx.get()) != 1 || EVP_PKEY_keygen(genCtx.get(), &rawKey) != 1)
        throw std::runtime_error("X25519 key generation failed");
    PkeyPtr ours(rawKey, EVP_PKEY_free);
    QByteArray Q_C(32, '\0');
    size_t qLen = 32;
    if (EVP_PKEY_get_raw_public_key(ours.get(), reinterpret_cast<unsigned char *>(Q_C.data()), &qLen) != 1)
        throw std::runtime_error("X25519 public key unavailable");
    transport.writePacket(SshWriter().writeByte(30).writeString(Q_C).sshBytes());

    const QByteArray reply = transport.readPacket();
    if (reply.isEmpty() || quint8(reply[0]) != 31)
        throw SshException(SshErrorKind::protocol, QStringLiteral("expected KEX_ECDH_REPLY"));
    SshReader r(reply);
    r.readByte();
    // Kept in raw form next to the parsed key, because H covers the bytes as sent.
    const QByteArray K_S = r.readString();
    const QByteArray Q_S = r.readString();
    const QByteArray signature = r.readString();
    result.hostKey = parseSshHostKey(K_S);

    PkeyPtr peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, uc(Q_S), size_t(Q_S.size())), EVP_PKEY_free);
    if (!peer || Q_S.size() != 32)
        throw SshException(SshErrorKind::protocol, QStringLiteral("bad server key-exchange value"));
    PkeyCtxPtr derive(EVP_PKEY_CTX_new(ours.get(), nullptr), EVP_PKEY_CTX_free);
    QByteArray K(32, '\0');
    size_t kLen = 32;
    // OpenSSL also fails here when the server's value leads to an all-zero secret, so such a value
    // ends in the same error.
    if (!derive || EVP_PKEY_derive_init(derive.get()) != 1 || EVP_PKEY_derive_set_peer(derive.get(), peer.get()) != 1 ||
        EVP_PKEY_derive(derive.get(), reinterpret_cast<unsigned char *>(K.data()), &kLen) != 1 || kLen != 32)
        throw SshException(SshErrorKind::protocol, QStringLiteral("bad server key-exchange value"));

    const QByteArray H = exchangeHash(transport.clientVersion, transport.serverVersion, I_C, I_S, K_S, Q_C, Q_S, K);
    // Proves that the server holds the private half of the key it showed. Whether that key belongs
    // to the expected host is for the caller's check to decide.
    if (!verifyHostKeySignature(result.hostKey, signature, H))
        throw SshException(SshErrorKind::hostKey, QStringLiteral("host key signature verification failed"));

    // NEWKEYS still goes out under the old protection. Nothing more may be sent until the new
    // ciphers are installed, because the server expects the next packet to be encrypted.
    transport.writePacket(QByteArray(1, char(21)));
    // The reset follows the write, since NEWKEYS still belongs to the old numbering; the inbound
    // side does the same after its read. ChaCha20-Poly1305 builds its nonce from this number, so a
    // missed reset would make the first packet fail its tag check.
    if (result.strict)
        transport.outboundSequence = 0;
    const QByteArray newKeys = transport.readPacket();
    if (newKeys.isEmpty() || quint8(newKeys[0]) != 21)
        throw SshException(SshErrorKind::protocol, QStringLiteral("expected NEWKEYS"));
    if (result.strict)
        transport.inboundSequence = 0;
    transport.inInitialKex = false;

    // The first exchange's H becomes the session id, which is why it is passed twice below.
    result.sessionId = H;
    // Letters A and C give the client-to-server IV and key, B and D the other direction. The
    // server uses the same letters, so swapping them would leave both sides unable to read each
    // other.
    result.outbound = makePacketCipher(c2s, K, H, H, 'A', 'C');
    result.inbound = makePacketCipher(s2c, K, H, H, 'B', 'D');
    return result;
}

SshSession::SshSession() = default;
SshSession::~SshSession() = default;
SshSession::SshSession(SshSession &&) noexcept = default;

// Takes over the stream and returns a session that is encrypted but not yet authenticated to a
// user. On an exception the transport is closed and the exception goes on to the caller.
std::unique_ptr<SshSession> connectSshOver(std::unique_ptr<SshByteStream> stream, const QString &host, int port,
                                           const SshHostKeyCheck &check) {
    auto session = std::make_unique<SshSession>();
    session->transport = std::make_unique<SshTransport>(std::move(stream));
    SshTransport &t = *session->transport;
    try {
        t.versionExchange();
        SshKexResult kex = sshKeyExchange(t);
        // Nobody to judge the key means nobody trusts it.
        if (!check)
            throw SshException(SshErrorKind::hostKey, QStringLiteral("no host-key check for ") + host);
        // A refusal has to come as an exception. The check runs after the signature is verified
        // and before the ciphers go in, so no login data has been sent to a host that is turned
        // down.
        check(host, port, kex.hostKey);
        // Moves only the two ciphers out of kex; the fields copied below are still intact.
        t.installCiphers(std::move(kex.outbound), std::move(kex.inbound));
        session->sessionId = kex.sessionId;
        session->hostKey = kex.hostKey;
        session->outboundCipher = kex.outboundCipher;
        session->inboundCipher = kex.inboundCipher;
        session->strictKex = kex.strict;
    } catch (...) {
        t.close();
        throw;
    }
    return session;
}

// The host and port serve both to connect and to tell the check whose key it is judging.
std::unique_ptr<SshSession> connectSsh(const QString &host, int port, const SshHostKeyCheck &check,
                                       const SshStepLimits &limits) {
    return connectSshOver(openTcpStream(host, port, limits), host, port, check);
}

// The channel goes first, because its goodbye travels over the transport and it holds a reference
// to it. A session without a channel or transport is accepted, and the reset keeps a second call
// from closing the channel again.
void closeSshSession(SshSession &session) {
    if (session.channel) {
        closeChannel(*session.channel);
        session.channel.reset();
    }
    if (session.transport)
        session.transport->finish(kSessionFinishWaitMs);
}

} // namespace pelidorn
