#pragma once
// Packet protections of the SSH binary packet protocol: none (before the first NEWKEYS),
// AES-GCM (RFC 5647 as OpenSSH names it) and chacha20-poly1305@openssh.com. All primitives come
// from OpenSSL's EVP interfaces.

#include <QByteArray>

#include <cstdint>
#include <memory>

namespace pelidorn {

// n bytes from OpenSSL's cryptographically secure generator.
QByteArray secureRandomBytes(int n);

class PacketCipher {
public:
    virtual ~PacketCipher() = default;
    // The complete bytes of one binary packet as they go on the wire.
    virtual QByteArray encryptPacket(const QByteArray &payload, quint32 sequence) = 0;
    // The packet length announced by the first four bytes.
    virtual quint32 decryptLength(const QByteArray &firstFour, quint32 sequence);
    // Bytes after the packet that authenticate it.
    virtual int tagLength() const = 0;
    // The payload; fails with SshFormatError.
    virtual QByteArray decryptPacket(const QByteArray &firstFour, const QByteArray &rest, quint32 sequence) = 0;
};

class NonePacketCipher : public PacketCipher {
public:
    QByteArray encryptPacket(const QByteArray &payload, quint32 sequence) override;
    int tagLength() const override { return 0; }
    QByteArray decryptPacket(const QByteArray &firstFour, const QByteArray &rest, quint32 sequence) override;
};

class AesGcmPacketCipher : public PacketCipher {
public:
    // AES-128 for a 16-byte key, AES-256 otherwise; the IV must be 12 bytes
    // (std::invalid_argument "aes-gcm IV must be 12 bytes, got N").
    AesGcmPacketCipher(const QByteArray &key, const QByteArray &iv);
    ~AesGcmPacketCipher() override;
    QByteArray encryptPacket(const QByteArray &payload, quint32 sequence) override;
    int tagLength() const override { return 16; }
    QByteArray decryptPacket(const QByteArray &firstFour, const QByteArray &rest, quint32 sequence) override;
    // The nonce of the next packet, then the counter moves on.
    QByteArray nextGcmNonce();

private:
    QByteArray m_key;
    QByteArray m_fixed;   // 4 bytes
    QByteArray m_counter; // 8 bytes, big-endian
    struct Ctx;
    std::unique_ptr<Ctx> m_ctx;
};

class ChaChaPolyPacketCipher : public PacketCipher {
public:
    // std::invalid_argument "chacha20-poly1305 needs a 64-byte key" for any other length.
    explicit ChaChaPolyPacketCipher(const QByteArray &key);
    ~ChaChaPolyPacketCipher() override;
    QByteArray encryptPacket(const QByteArray &payload, quint32 sequence) override;
    quint32 decryptLength(const QByteArray &firstFour, quint32 sequence) override;
    int tagLength() const override { return 16; }
    QByteArray decryptPacket(const QByteArray &firstFour, const QByteArray &rest, quint32 sequence) override;

private:
    QByteArray m_mainKey;
    QByteArray m_headerKey;
};

// ChaCha20 in the 64-bit-counter layout of the OpenSSH construction: words 12-13 the block
// counter, words 14-15 the 8-byte nonce.
QByteArray chachaKeystream(const QByteArray &key, const QByteArray &nonce8, quint64 counter, int n);
QByteArray chachaXor(const QByteArray &key, const QByteArray &nonce8, quint64 counter, const QByteArray &data);
QByteArray sequenceNonce(quint32 sequence);
QByteArray poly1305Tag(const QByteArray &oneTimeKey, const QByteArray &message);

} // namespace pelidorn
