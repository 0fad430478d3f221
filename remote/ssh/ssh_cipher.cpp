/*
 * Builds and opens SSH binary packets in three forms: unprotected, AES-GCM and ChaCha20-Poly1305.
 * To receive, the caller passes the first four bytes to decryptLength, then hands the same
 * untouched bytes and the rest of the packet, tag included, to decryptPacket. AES-GCM counts its
 * nonces itself, so packets must pass through in wire order and once each, while ChaCha20-Poly1305
 * takes its nonce from the caller's sequence number. Malformed packets and tag mismatches raise
 * SshFormatError; failures inside OpenSSL raise std::runtime_error.
 */
#include "remote/ssh/ssh_cipher.h"

#include "remote/ssh/ssh_wire.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace pelidorn {

QByteArray secureRandomBytes(int n) {
    QByteArray out(n, Qt::Uninitialized);
    // The buffer starts uninitialised, so a failed generator has to throw before the bytes can be
    // used as padding or as a key-exchange cookie.
    if (n > 0 && RAND_bytes(reinterpret_cast<unsigned char *>(out.data()), n) != 1)
        throw std::runtime_error("secure random generator failed");
    return out;
}

static quint32 bigEndian32(const QByteArray &four) {
    // Read as unsigned bytes: where char is signed, a byte of 0x80 or more would otherwise be
    // sign-extended and spoil the higher bits.
    const auto *p = reinterpret_cast<const quint8 *>(four.constData());
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

static QByteArray uint32Bytes(quint32 v) {
    return SshWriter().writeUint32(v).sshBytes();
}

// Fits the forms that send the length in clear; ChaChaPolyPacketCipher overrides it because its
// length is encrypted.
quint32 PacketCipher::decryptLength(const QByteArray &firstFour, quint32) { return bigEndian32(firstFour); }

// ---- none -------------------------------------------------------------------------------------

QByteArray NonePacketCipher::encryptPacket(const QByteArray &payload, quint32) {
    // The 5 stands for the length field and the padding-length byte, so the whole packet becomes a
    // multiple of 8 with at least 4 bytes of padding. A 1-byte payload gives 2, raised to 10, for
    // 16 bytes in all.
    int padding = 8 - int((payload.size() + 5) % 8);
    if (padding < 4)
        padding += 8;
    QByteArray out;
    out.reserve(int(payload.size()) + 5 + padding);
    // The length counts the padding-length byte, the payload and the padding, but not its own four
    // bytes.
    out.append(uint32Bytes(quint32(1 + payload.size() + padding)));
    out.append(char(padding));
    out.append(payload);
    out.append(secureRandomBytes(padding));
    return out;
}

QByteArray NonePacketCipher::decryptPacket(const QByteArray &, const QByteArray &rest, quint32) {
    if (rest.isEmpty())
        throw SshFormatError(QStringLiteral("empty SSH packet"));
    // One past the last payload byte. With 12 bytes and a padding of 10 it is 2, which leaves the
    // single byte at index 1; a value of 1 means an empty payload and is accepted.
    const int end = int(rest.size()) - quint8(rest[0]);
    if (end < 1)
        throw SshFormatError(QStringLiteral("bad SSH padding"));
    return rest.mid(1, end - 1);
}

// ---- AES-GCM ----------------------------------------------------------------------------------

struct AesGcmPacketCipher::Ctx {
    // The contexts hold the cipher and the expanded key for the object's lifetime, so each packet
    // has to set just a new nonce.
    EVP_CIPHER_CTX *enc = EVP_CIPHER_CTX_new();
    EVP_CIPHER_CTX *dec = EVP_CIPHER_CTX_new();
    ~Ctx() {
        EVP_CIPHER_CTX_free(enc);
        EVP_CIPHER_CTX_free(dec);
    }
};

AesGcmPacketCipher::AesGcmPacketCipher(const QByteArray &key, const QByteArray &iv) {
    if (iv.size() != 12)
        throw std::invalid_argument("aes-gcm IV must be 12 bytes, got " + std::to_string(iv.size()));
    m_key = key;
    // The first four IV bytes stay fixed under this key, and the other eight count packets.
    m_fixed = iv.left(4);
    m_counter = iv.mid(4, 8);
    m_ctx = std::make_unique<Ctx>();
    const EVP_CIPHER *cipher = key.size() == 16 ? EVP_aes_128_gcm() : EVP_aes_256_gcm();
    if (key.size() != 16 && key.size() != 32)
        throw std::invalid_argument("aes-gcm key must be 16 or 32 bytes");
    const auto *k = reinterpret_cast<const unsigned char *>(m_key.constData());
    // The order matters: the cipher is chosen first, then the IV length, then the key. The IV
    // stays null here because each packet brings its own.
    if (EVP_EncryptInit_ex(m_ctx->enc, cipher, nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(m_ctx->enc, EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) != 1 ||
        EVP_EncryptInit_ex(m_ctx->enc, nullptr, nullptr, k, nullptr) != 1 ||
        EVP_DecryptInit_ex(m_ctx->dec, cipher, nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(m_ctx->dec, EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) != 1 ||
        EVP_DecryptInit_ex(m_ctx->dec, nullptr, nullptr, k, nullptr) != 1)
        throw std::runtime_error("AES-GCM setup failed");
}

// Defined here because destroying m_ctx needs the complete Ctx type, which the header only
// declares.
AesGcmPacketCipher::~AesGcmPacketCipher() = default;

// Returns the current value and then adds one with carry from the last byte. A counter ending in
// 00 FF becomes 01 00: the FF wraps to 0, so the loop goes on to the byte before it. Encryption
// and decryption draw on the same counter, so one object must serve one direction; a repeated
// nonce would break GCM.
QByteArray AesGcmPacketCipher::nextGcmNonce() {
    const QByteArray nonce = m_fixed + m_counter;
    for (int i = 7; i >= 0; --i) {
        m_counter[i] = char(quint8(m_counter[i]) + 1);
        if (m_counter[i] != 0)
            break;
    }
    return nonce;
}

QByteArray AesGcmPacketCipher::encryptPacket(const QByteArray &payload, quint32) {
    // The clear length field is left out of the alignment here. A 10-byte payload gets 5 bytes of
    // padding for a length of 16; a 13-byte payload would get 2, so it gets 18 for a length of 32.
    int padding = 16 - int((payload.size() + 1) % 16);
    if (padding < 4)
        padding += 16;
    const int length = 1 + int(payload.size()) + padding;
    QByteArray plain;
    plain.reserve(length);
    plain.append(char(padding));
    plain.append(payload);
    plain.append(secureRandomBytes(padding));
    const QByteArray aad = uint32Bytes(quint32(length));
    const QByteArray nonce = nextGcmNonce();

    // Wire layout: four clear length bytes, the ciphertext, then the 16-byte tag.
    QByteArray out(4 + length + 16, Qt::Uninitialized);
    memcpy(out.data(), aad.constData(), 4);
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    int len = 0;
    EVP_CIPHER_CTX *c = m_ctx->enc;
    // The null cipher and key keep those set in the constructor. The length is fed with a null
    // output, which authenticates it without encrypting it, and the tag can be fetched only after
    // the final call.
    if (EVP_EncryptInit_ex(c, nullptr, nullptr, nullptr, reinterpret_cast<const unsigned char *>(nonce.constData())) != 1 ||
        EVP_EncryptUpdate(c, nullptr, &len, reinterpret_cast<const unsigned char *>(aad.constData()), 4) != 1 ||
        EVP_EncryptUpdate(c, o + 4, &len, reinterpret_cast<const unsigned char *>(plain.constData()), length) != 1 ||
        EVP_EncryptFinal_ex(c, o + 4 + len, &len) != 1 ||
        EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, 16, o + 4 + length) != 1)
        throw std::runtime_error("AES-GCM encryption failed");
    return out;
}

QByteArray AesGcmPacketCipher::decryptPacket(const QByteArray &firstFour, const QByteArray &rest, quint32) {
    // The 16-byte tag plus at least the padding-length byte, so plain[0] below exists.
    if (rest.size() < 17)
        throw SshFormatError(QStringLiteral("short GCM packet"));
    const int clen = int(rest.size()) - 16;
    // The counter moves on before the tag is checked, so a packet that fails still uses up a
    // nonce.
    const QByteArray nonce = nextGcmNonce();
    QByteArray plain(clen, Qt::Uninitialized);
    auto *p = reinterpret_cast<unsigned char *>(plain.data());
    const auto *r = reinterpret_cast<const unsigned char *>(rest.constData());
    int len = 0;
    EVP_CIPHER_CTX *c = m_ctx->dec;
    unsigned char tag[16];
    memcpy(tag, r + clen, 16);
    if (EVP_DecryptInit_ex(c, nullptr, nullptr, nullptr, reinterpret_cast<const unsigned char *>(nonce.constData())) != 1 ||
        EVP_DecryptUpdate(c, nullptr, &len, reinterpret_cast<const unsigned char *>(firstFour.constData()), 4) != 1 ||
        EVP_DecryptUpdate(c, p, &len, r, clen) != 1 || EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_TAG, 16, tag) != 1)
        throw std::runtime_error("AES-GCM decryption failed");
    int finalLen = 0;
    // This is where the tag is compared; the decrypted padding length is not looked at before it
    // matches.
    if (EVP_DecryptFinal_ex(c, p + len, &finalLen) != 1)
        throw SshFormatError(QStringLiteral("GCM authentication failed"));
    const int end = clen - quint8(plain[0]);
    if (end < 1)
        throw SshFormatError(QStringLiteral("bad GCM padding"));
    return plain.mid(1, end - 1);
}

// ---- ChaCha20-Poly1305 ------------------------------------------------------------------------

QByteArray sequenceNonce(quint32 sequence) {
    // Gives eight big-endian bytes, so sequence 5 becomes seven zero bytes and a 5.
    return SshWriter().writeUint32(0).writeUint32(sequence).sshBytes();
}

// XOR with the keystream undoes itself, so this one function serves both encryption and
// decryption.
QByteArray chachaXor(const QByteArray &key, const QByteArray &nonce8, quint64 counter, const QByteArray &data) {
    if (key.size() != 32 || nonce8.size() != 8)
        throw std::invalid_argument("chacha20 needs a 32-byte key and an 8-byte nonce");
    // OpenSSL's 16-byte ChaCha20 IV is state words 12 to 15 as little-endian bytes: the 64-bit
    // block counter followed by the 8-byte nonce is exactly that layout.
    unsigned char iv[16];
    // Lowest byte first: counter 1 is stored as 01 followed by seven zero bytes.
    for (int i = 0; i < 8; ++i)
        iv[i] = static_cast<unsigned char>(counter >> (8 * i));
    memcpy(iv + 8, nonce8.constData(), 8);
    QByteArray out(data.size(), Qt::Uninitialized);
    EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
    int len = 0;
    const bool ok = c && EVP_EncryptInit_ex(c, EVP_chacha20(), nullptr,
                                            reinterpret_cast<const unsigned char *>(key.constData()), iv) == 1 &&
                    EVP_EncryptUpdate(c, reinterpret_cast<unsigned char *>(out.data()), &len,
                                      reinterpret_cast<const unsigned char *>(data.constData()), int(data.size())) == 1;
    // Freed before the result is checked, so a failure does not leak the context; a null pointer
    // is accepted.
    EVP_CIPHER_CTX_free(c);
    if (!ok)
        throw std::runtime_error("ChaCha20 failed");
    return out;
}

QByteArray chachaKeystream(const QByteArray &key, const QByteArray &nonce8, quint64 counter, int n) {
    // XOR with zeros leaves the bare keystream.
    return chachaXor(key, nonce8, counter, QByteArray(n, '\0'));
}

// The key must serve one message only, because two tags under one key can reveal it. The ciphers
// here derive a fresh one from each sequence number.
QByteArray poly1305Tag(const QByteArray &oneTimeKey, const QByteArray &message) {
    EVP_MAC *mac = EVP_MAC_fetch(nullptr, "POLY1305", nullptr);
    EVP_MAC_CTX *ctx = mac ? EVP_MAC_CTX_new(mac) : nullptr;
    unsigned char tag[16];
    size_t tagLen = 0;
    const bool ok =
        ctx && EVP_MAC_init(ctx, reinterpret_cast<const unsigned char *>(oneTimeKey.constData()), size_t(oneTimeKey.size()), nullptr) == 1 &&
        EVP_MAC_update(ctx, reinterpret_cast<const unsigned char *>(message.constData()), size_t(message.size())) == 1 &&
        EVP_MAC_final(ctx, tag, &tagLen, sizeof tag) == 1 && tagLen == 16;
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
    if (!ok)
        throw std::runtime_error("Poly1305 failed");
    return QByteArray(reinterpret_cast<const char *>(tag), 16);
}

ChaChaPolyPacketCipher::ChaChaPolyPacketCipher(const QByteArray &key) {
    if (key.size() != 64)
        throw std::invalid_argument("chacha20-poly1305 needs a 64-byte key");
    // The first half encrypts the body and yields the tag keys; the second half encrypts just the
    // packet length.
    m_mainKey = key.left(32);
    m_headerKey = key.mid(32, 32);
}

ChaChaPolyPacketCipher::~ChaChaPolyPacketCipher() = default;

QByteArray ChaChaPolyPacketCipher::encryptPacket(const QByteArray &payload, quint32 sequence) {
    // The length field is encrypted apart from the body and is not counted in the alignment. A
    // 1-byte payload gets 6 bytes of padding for a length of 8; a 5-byte payload gets 10 for a
    // length of 16.
    int padding = 8 - int((payload.size() + 1) % 8);
    if (padding < 4)
        padding += 8;
    const int length = 1 + int(payload.size()) + padding;
    QByteArray body;
    body.reserve(length);
    body.append(char(padding));
    body.append(payload);
    body.append(secureRandomBytes(padding));
    const QByteArray nonce = sequenceNonce(sequence);
    // Block 0 of the main key gives the Poly1305 key; the body starts at block 1.
    const QByteArray encLength = chachaXor(m_headerKey, nonce, 0, uint32Bytes(quint32(length)));
    const QByteArray encBody = chachaXor(m_mainKey, nonce, 1, body);
    const QByteArray polyKey = chachaKeystream(m_mainKey, nonce, 0, 32);
    // The tag covers the encrypted bytes, so the receiver can check it before decrypting the body.
    const QByteArray tag = poly1305Tag(polyKey, encLength + encBody);
    return encLength + encBody + tag;
}

// Runs before the tag can be checked, so the result is still unauthenticated. The sequence must be
// the one later given to decryptPacket for this packet.
quint32 ChaChaPolyPacketCipher::decryptLength(const QByteArray &firstFour, quint32 sequence) {
    return bigEndian32(chachaXor(m_headerKey, sequenceNonce(sequence), 0, firstFour));
}

QByteArray ChaChaPolyPacketCipher::decryptPacket(const QByteArray &firstFour, const QByteArray &rest, quint32 sequence) {
    if (rest.size() < 17)
        throw SshFormatError(QStringLiteral("short chacha packet"));
    const QByteArray cipherText = rest.left(rest.size() - 16);
    const QByteArray tag = rest.right(16);
    const QByteArray nonce = sequenceNonce(sequence);
    // Needs the four length bytes as they arrived, still encrypted, because the tag was computed
    // over them.
    const QByteArray expected = poly1305Tag(chachaKeystream(m_mainKey, nonce, 0, 32), firstFour + cipherText);
    // Gathers the differences of all 16 bytes without stopping early, so the time taken does not
    // tell where the first mismatch is.
    int diff = 0;
    for (int i = 0; i < 16; ++i)
        diff |= quint8(expected[i]) ^ quint8(tag[i]);
    if (diff != 0)
        throw SshFormatError(QStringLiteral("chacha20-poly1305 authentication failed"));
    const QByteArray plain = chachaXor(m_mainKey, nonce, 1, cipherText);
    const int end = int(plain.size()) - quint8(plain[0]);
    if (end < 1)
        throw SshFormatError(QStringLiteral("bad chacha padding"));
    return plain.mid(1, end - 1);
}

} // namespace pelidorn
