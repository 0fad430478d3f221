#pragma once
// OpenSSH private-key files ("openssh-key-v1", Ed25519 or RSA, plain or bcrypt-pbkdf with
// AES-CTR), bcrypt-pbkdf itself and the PKCS #1 v1.5 helpers of RSA signatures.

#include <QByteArray>
#include <QString>

#include <optional>

namespace pelidorn {

// The Base64 body of an armoured key file: armour lines dropped, the rest trimmed and joined.
QString readPemBody(const QString &text);

// The inner hash of bcrypt-pbkdf over two 64-byte SHA-512 digests.
QByteArray bcryptHash(const QByteArray &sha2pass, const QByteArray &sha2salt);
// std::invalid_argument "invalid bcrypt-pbkdf parameters" for rounds or length below 1.
QByteArray bcryptPbkdf(const QByteArray &password, const QByteArray &salt, int keyLength, int rounds);

// x (unsigned big-endian bytes) as exactly length bytes; higher bytes that do not fit are dropped.
QByteArray integerToOctets(const QByteArray &x, int length);
// EMSA-PKCS1-v1_5 for "sha256", "sha512" or "sha1"; std::invalid_argument "intended encoded
// message length too short".
QByteArray emsaPkcs1v15(const QByteArray &hash, const QString &hashName, int encodedLength);
int modulusByteLength(const QByteArray &n);
QByteArray asciiBytes(const QString &text);

struct RsaPrivateKey {
    QByteArray n, e, d, p, q, iqmp; // unsigned big-endian magnitudes
};
RsaPrivateKey newRsaPrivateKey(const QByteArray &n, const QByteArray &e, const QByteArray &d, const QByteArray &p,
                               const QByteArray &q, const QByteArray &iqmp);
// RSASSA-PKCS1-v1_5 with SHA-256, computed by OpenSSL (blinded), of the modulus's byte length.
QByteArray rsaSignSha256(const RsaPrivateKey &key, const QByteArray &data);

struct SshUserKey {
    QString algorithm; // "ssh-ed25519" or "rsa-sha2-256"
    QByteArray publicKeyBlob;
    std::optional<QByteArray> ed25519Seed; // 32 bytes
    std::optional<RsaPrivateKey> rsa;
};

// Fails with SshException auth (the messages tell the user what to do) or the format error
// "SSH packet truncated".
SshUserKey parseOpenSshPrivateKey(const QString &text, const std::optional<QString> &passphrase);
QByteArray decryptPrivateSection(const QString &cipher, const QString &kdf, const QByteArray &kdfOptions,
                                 const QByteArray &data, const std::optional<QString> &passphrase);
// text algorithm name, string signature.
QByteArray signAuthData(const SshUserKey &key, const QByteArray &data);

} // namespace pelidorn
