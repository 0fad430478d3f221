/*
 * Turns the text of an OpenSSH private-key file into an SshUserKey and signs data with it.
 * parseOpenSshPrivateKey strips the armour, decodes the Base64 and walks the container; an
 * encrypted inner section passes through decryptPrivateSection, which gets its AES key and IV from
 * bcryptPbkdf, built in turn on bcryptHash and the Blowfish state below. signAuthData then signs
 * with whichever private part the parsed key holds. Key problems surface as SshException of kind
 * auth, while bad arguments to the numeric helpers throw std::invalid_argument. No state is kept
 * between calls.
 */
#include "remote/ssh/ssh_keyfile.h"

#include "remote/ssh/blowfish_pi.h"
#include "remote/ssh/ssh_kex.h"
#include "remote/ssh/ssh_wire.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/bn.h>

#include <QRegularExpression>

#include <cstring>
#include <stdexcept>

namespace pelidorn {

namespace {

const unsigned char *uc(const QByteArray &b) { return reinterpret_cast<const unsigned char *>(b.constData()); }

SshException authError(const QString &message) { return SshException(SshErrorKind::auth, message); }

// ---- Blowfish with the expensive key schedule of bcrypt --------------------------------------

struct BlowfishState {
    quint32 P[18];
    quint32 S[4][256];

    BlowfishState() {
        std::memcpy(P, blowfish_pi::kP, sizeof P);
        std::memcpy(S, blowfish_pi::kS, sizeof S);
    }

    // Each byte of x picks a word from its own box: 0x01020304 reads S[0][1], S[1][2], S[2][3] and
    // S[3][4]. The additions must wrap at 32 bits, which quint32 guarantees.
    quint32 F(quint32 x) const {
        return ((S[0][x >> 24] + S[1][(x >> 16) & 0xFF]) ^ S[2][(x >> 8) & 0xFF]) + S[3][x & 0xFF];
    }

    // Two Feistel rounds run per iteration, so L and R trade roles without being swapped. The
    // crosswise assignment at the end undoes the last swap while mixing in P[16] and P[17].
    void encrypt(quint32 &xl, quint32 &xr) const {
        quint32 L = xl, R = xr;
        for (int i = 0; i < 16; i += 2) {
            L ^= P[i];
            R ^= F(L);
            R ^= P[i + 1];
            L ^= F(R);
        }
        xl = R ^ P[17];
        xr = L ^ P[16];
    }

    // Takes the next four bytes as a big-endian word and wraps to the start when the data runs
    // out. The data must hold at least one byte, because the position is reduced modulo its size.
    static quint32 streamWord(const QByteArray &data, int &pos) {
        quint32 word = 0;
        for (int i = 0; i < 4; ++i) {
            word = (word << 8) | quint8(data[pos]);
            pos = (pos + 1) % int(data.size());
        }
        return word;
    }

    // Rekeys the state in place. The key is folded into P first, then one running block is
    // encrypted again and again, and each result replaces the next two words of P and then of the
    // boxes. Later encryptions therefore already use the replaced words, so the order cannot
    // change. A null data pointer leaves out the salt mixing.
    void expand(const QByteArray *data, const QByteArray &key) {
        int keyPos = 0;
        // With a 64-byte digest as key, P[0] to P[15] take its 16 words and P[16] and P[17] take
        // the first two again.
        for (quint32 &p : P)
            p ^= streamWord(key, keyPos);
        int dataPos = 0;
        quint32 L = 0, R = 0;
        // L, R and dataPos live outside the lambda on purpose: the chain and the salt position run
        // on from P into the boxes, giving 9 + 4 * 128 = 521 encryptions per expansion.
        auto step = [&](quint32 &a, quint32 &b) {
            if (data) {
                L ^= streamWord(*data, dataPos);
                R ^= streamWord(*data, dataPos);
            }
            encrypt(L, R);
            a = L;
            b = R;
        };
        for (int i = 0; i < 18; i += 2)
            step(P[i], P[i + 1]);
        for (auto &box : S)
            for (int k = 0; k < 256; k += 2)
                step(box[k], box[k + 1]);
    }
};

} // namespace

QString readPemBody(const QString &text) {
    QString body;
    // "\r\n" stands first in the alternation so that a Windows line ending counts as one break.
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1String("-----")))
            continue;
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            body += trimmed;
    }
    return body;
}

QByteArray bcryptHash(const QByteArray &sha2pass, const QByteArray &sha2salt) {
    BlowfishState state;
    state.expand(&sha2salt, sha2pass);
    // After the single salted expansion come 128 unsalted ones, salt before password in each pass.
    // This is the deliberate cost of the hash, and swapping the two calls would give different
    // keys.
    for (int i = 0; i < 64; ++i) {
        state.expand(nullptr, sha2salt);
        state.expand(nullptr, sha2pass);
    }
    static const char magic[] = "OxychromaticBlowfishSwatDynamite";
    quint32 words[8];
    // The 32 characters are loaded big-endian, so "Oxyc" becomes 0x4F787963. The terminating zero
    // is not read.
    for (int i = 0; i < 8; ++i)
        words[i] = (quint32(quint8(magic[4 * i])) << 24) | (quint32(quint8(magic[4 * i + 1])) << 16) |
                   (quint32(quint8(magic[4 * i + 2])) << 8) | quint32(quint8(magic[4 * i + 3]));
    // Each pair of words is encrypted 64 times on its own; the four pairs are not chained.
    for (int round = 0; round < 64; ++round)
        for (int j = 0; j < 8; j += 2)
            state.encrypt(words[j], words[j + 1]);
    // The words go out little-endian, unlike the way they were loaded: 0x11223344 is written as 44
    // 33 22 11. bcrypt-pbkdf requires this order.
    QByteArray out(32, '\0');
    for (int i = 0; i < 8; ++i)
        for (int b = 0; b < 4; ++b)
            out[4 * i + b] = char(words[i] >> (8 * b));
    return out;
}

QByteArray bcryptPbkdf(const QByteArray &password, const QByteArray &salt, int keyLength, int rounds) {
    if (rounds < 1 || keyLength < 1)
        throw std::invalid_argument("invalid bcrypt-pbkdf parameters");
    // Hashing first gives the Blowfish code a fixed 64 bytes, even for an empty password.
    const QByteArray sha2pass = hashByName(QStringLiteral("sha512"), password);
    // stride is the number of 32-byte blocks needed and amount the bytes taken from each. For a
    // 48-byte key they are 2 and 24: block 1 fills positions 0, 2, 4 up to 46 and block 2 fills 1,
    // 3, 5 up to 47.
    const int stride = (keyLength + 31) / 32;
    const int amount = (keyLength + stride - 1) / stride;
    QByteArray key(keyLength, '\0');
    int remaining = keyLength;
    for (quint32 count = 1; remaining > 0; ++count) {
        // The block number, starting at 1, is appended to the salt so that each block differs.
        const QByteArray countSalt = salt + SshWriter().writeUint32(count).sshBytes();
        QByteArray tmp = bcryptHash(sha2pass, hashByName(QStringLiteral("sha512"), countSalt));
        QByteArray out = tmp;
        // Round one was done above, so the loop starts at 1. Each round is salted with the hash of
        // the previous round's output, and the XOR of all rounds becomes the block.
        for (int r = 1; r < rounds; ++r) {
            tmp = bcryptHash(sha2pass, hashByName(QStringLiteral("sha512"), tmp));
            for (int j = 0; j < 32; ++j)
                out[j] = char(out[j] ^ tmp[j]);
        }
        for (int i = 0; i < amount && remaining > 0; ++i) {
            const int position = i * stride + int(count) - 1;
            // Reached when the length does not divide evenly. For 33 bytes, stride is 2 and amount
            // 17: block 1 supplies 17 bytes, block 2 supplies 16 and stops at position 33.
            if (position >= keyLength)
                break;
            key[position] = out[i];
            --remaining;
        }
    }
    return key;
}

// Copies from the least significant end, so 01 02 03 becomes 00 00 01 02 03 at length 5 and 02 03
// at length 2.
QByteArray integerToOctets(const QByteArray &x, int length) {
    QByteArray out(length, '\0');
    for (int i = 0; i < length && i < x.size(); ++i)
        out[length - 1 - i] = x[x.size() - 1 - i];
    return out;
}

QByteArray emsaPkcs1v15(const QByteArray &hash, const QString &hashName, int encodedLength) {
    QByteArray prefix;
    if (hashName == QLatin1String("sha256"))
        prefix = QByteArray::fromHex("3031300d060960864801650304020105000420");
    else if (hashName == QLatin1String("sha512"))
        prefix = QByteArray::fromHex("3051300d060960864801650304020305000440");
    else if (hashName == QLatin1String("sha1"))
        prefix = QByteArray::fromHex("3021300906052b0e03021a05000414");
    else
        throw std::invalid_argument(("unsupported hash " + hashName).toStdString());
    const QByteArray T = prefix + hash;
    // The three bytes are the leading 00 01 and the 00 before T. For SHA-256, T is 19 + 32 = 51
    // bytes, so a 256-byte encoding gets 202 bytes of FF. PKCS #1 demands at least eight.
    const int psLength = encodedLength - int(T.size()) - 3;
    if (psLength < 8)
        throw std::invalid_argument("intended encoded message length too short");
    return QByteArray(1, '\0') + QByteArray(1, '\1') + QByteArray(psLength, char(0xFF)) + QByteArray(1, '\0') + T;
}

// Rounds up to whole bytes: 2048 bits and 2047 bits both give 256.
int modulusByteLength(const QByteArray &n) { return (bigIntBitLength(n) + 7) / 8; }

QByteArray asciiBytes(const QString &text) { return text.toLatin1(); }

RsaPrivateKey newRsaPrivateKey(const QByteArray &n, const QByteArray &e, const QByteArray &d, const QByteArray &p,
                               const QByteArray &q, const QByteArray &iqmp) {
    return RsaPrivateKey{bytesToBigInt(n), bytesToBigInt(e), bytesToBigInt(d),
                         bytesToBigInt(p), bytesToBigInt(q), bytesToBigInt(iqmp)};
}

QByteArray rsaSignSha256(const RsaPrivateKey &key, const QByteArray &data) {
    // OpenSSL signs with blinding and checks its own result, so neither timing nor a faulty
    // computation gives the private key away; the bytes equal those of the textbook CRT.
    BN_CTX *ctx = BN_CTX_new();
    auto bn = [](const QByteArray &b) { return BN_bin2bn(uc(b), int(b.size()), nullptr); };
    BIGNUM *n = bn(key.n), *e = bn(key.e), *d = bn(key.d), *p = bn(key.p), *q = bn(key.q), *iqmp = bn(key.iqmp);
    // The key holds no CRT exponents, so they are derived here as d mod (p - 1) and d mod (q - 1).
    // With p = 5, q = 11 and d = 27 they are 3 and 7.
    BIGNUM *dmp1 = BN_new(), *dmq1 = BN_new(), *pm1 = BN_new(), *qm1 = BN_new();
    BN_set_flags(d, BN_FLG_CONSTTIME);
    // From here on a failure only clears ok, so that control still reaches the releases at the end
    // before the single throw.
    bool ok = ctx && n && e && d && p && q && iqmp && dmp1 && dmq1 && pm1 && qm1 && BN_sub(pm1, p, BN_value_one()) &&
              BN_sub(qm1, q, BN_value_one()) && BN_mod(dmp1, d, pm1, ctx) && BN_mod(dmq1, d, qm1, ctx);
    EVP_PKEY *pkey = nullptr;
    QByteArray signature;
    if (ok) {
        OSSL_PARAM_BLD *bld = OSSL_PARAM_BLD_new();
        ok = bld && OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, n) &&
             OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, e) &&
             OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_D, d) &&
             OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_FACTOR1, p) &&
             OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_FACTOR2, q) &&
             OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_EXPONENT1, dmp1) &&
             OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_EXPONENT2, dmq1) &&
             OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_COEFFICIENT1, iqmp);
        // The builder refers to the pushed numbers until this call, so they must stay alive up to
        // here. A null result makes the next condition fail before OpenSSL uses it.
        OSSL_PARAM *params = ok ? OSSL_PARAM_BLD_to_param(bld) : nullptr;
        EVP_PKEY_CTX *fromData = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
        ok = params && fromData && EVP_PKEY_fromdata_init(fromData) == 1 &&
             EVP_PKEY_fromdata(fromData, &pkey, EVP_PKEY_KEYPAIR, params) == 1;
        EVP_PKEY_CTX_free(fromData);
        OSSL_PARAM_free(params);
        OSSL_PARAM_BLD_free(bld);
    }
    if (ok) {
        EVP_MD_CTX *md = EVP_MD_CTX_new();
        size_t len = 0;
        // Called without a buffer, EVP_DigestSign reports only the size needed. The second call
        // signs and sets len to the bytes written, to which the signature is then cut.
        ok = md && EVP_DigestSignInit(md, nullptr, EVP_sha256(), nullptr, pkey) == 1 &&
             EVP_DigestSign(md, nullptr, &len, uc(data), size_t(data.size())) == 1;
        if (ok) {
            signature.resize(int(len));
            ok = EVP_DigestSign(md, reinterpret_cast<unsigned char *>(signature.data()), &len, uc(data),
                                size_t(data.size())) == 1;
            signature.resize(int(len));
        }
        EVP_MD_CTX_free(md);
    }
    EVP_PKEY_free(pkey);
    for (BIGNUM *b : {n, e, p, q, iqmp, pm1, qm1})
        BN_free(b);
    for (BIGNUM *b : {d, dmp1, dmq1})
        BN_clear_free(b);
    BN_CTX_free(ctx);
    if (!ok)
        throw authError(QStringLiteral("RSA signing failed"));
    return signature;
}

QByteArray decryptPrivateSection(const QString &cipher, const QString &kdf, const QByteArray &kdfOptions,
                                 const QByteArray &data, const std::optional<QString> &passphrase) {
    if (kdf != QLatin1String("bcrypt"))
        throw authError(QStringLiteral("Unsupported key KDF \"") + kdf +
                        QStringLiteral("\". Re-encrypt with: ssh-keygen -p -f <key>."));
    // A missing and an empty passphrase are treated alike, and both are refused before the slow
    // derivation starts.
    if (!passphrase || passphrase->isEmpty())
        throw authError(QStringLiteral("This private key is encrypted; a passphrase is required."));
    int keyLength = 0;
    const EVP_CIPHER *evp = nullptr;
    if (cipher == QLatin1String("aes256-ctr"))
        keyLength = 32, evp = EVP_aes_256_ctr();
    else if (cipher == QLatin1String("aes192-ctr"))
        keyLength = 24, evp = EVP_aes_192_ctr();
    else if (cipher == QLatin1String("aes128-ctr"))
        keyLength = 16, evp = EVP_aes_128_ctr();
    else
        throw authError(QStringLiteral("Unsupported key cipher \"") + cipher +
                        QStringLiteral("\". Re-encrypt with the default: ssh-keygen -p -Z aes256-ctr -f <key>."));
    // The options hold the salt as a string followed by the round count. A truncated field makes
    // the reader throw its format error.
    SshReader options(kdfOptions);
    const QByteArray salt = options.readString();
    const quint32 rounds = options.readUint32();
    // A key file is local input; a round count beyond what any ssh-keygen writes would hang.
    if (rounds < 1 || rounds > 100000)
        throw authError(QStringLiteral("Could not decrypt the private key - wrong passphrase, or corrupt key."));
    // One derivation yields both secrets: for aes256-ctr it gives 48 bytes, the first 32 being the
    // key and the last 16 the initial counter block.
    QByteArray derived = bcryptPbkdf(passphrase->toUtf8(), salt, keyLength + 16, int(rounds));
    QByteArray out(data.size(), Qt::Uninitialized);
    EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
    int len = 0, finalLen = 0;
    // CTR mode has no padding or tag, so a wrong passphrase still succeeds here and yields garbage
    // of the same length. The two check words compared in parseOpenSshPrivateKey expose it.
    const bool ok = c && EVP_DecryptInit_ex(c, evp, nullptr, uc(derived), uc(derived) + keyLength) == 1 &&
                    EVP_DecryptUpdate(c, reinterpret_cast<unsigned char *>(out.data()), &len, uc(data), int(data.size())) == 1 &&
                    EVP_DecryptFinal_ex(c, reinterpret_cast<unsigned char *>(out.data()) + len, &finalLen) == 1;
    EVP_CIPHER_CTX_free(c);
    derived.fill('\0');
    if (!ok)
        throw authError(QStringLiteral("Could not decrypt the private key - wrong passphrase, or corrupt key."));
    return out;
}

SshUserKey parseOpenSshPrivateKey(const QString &text, const std::optional<QString> &passphrase) {
    // None of these markers is contained in "BEGIN OPENSSH PRIVATE KEY", so the supported format
    // passes this loop.
    for (const char *marker : {"BEGIN RSA PRIVATE KEY", "BEGIN EC PRIVATE KEY", "BEGIN PRIVATE KEY", "BEGIN ENCRYPTED PRIVATE KEY"})
        if (text.contains(QLatin1String(marker)))
            throw authError(QStringLiteral("Classic PEM keys are not supported. Convert to the OpenSSH ed25519 format "
                                           "with: ssh-keygen -p -m RFC4716 (or generate -t ed25519)."));
    if (!text.contains(QLatin1String("BEGIN OPENSSH PRIVATE KEY")))
        throw authError(QStringLiteral("Unrecognised private-key format."));
    const QByteArray body = readPemBody(text).toLatin1();
    const auto decoded = QByteArray::fromBase64Encoding(body, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw authError(QStringLiteral("Private key is not valid base64."));
    const QByteArray bytes = *decoded;
    // The magic is 14 characters plus a zero byte. The explicit length keeps that zero in the
    // comparison, and reading resumes right after it at offset 15.
    if (bytes.size() < 15 || bytes.left(15) != QByteArray("openssh-key-v1\0", 15))
        throw authError(QStringLiteral("Not an OpenSSH private key."));
    SshReader r(bytes, 15);
    const QString cipher = r.readText();
    const QString kdf = r.readText();
    const QByteArray kdfOptions = r.readString();
    if (r.readUint32() != 1)
        throw authError(QStringLiteral("Multi-key files are not supported."));
    // The public key is read only to move past it; the blob is rebuilt below from the private
    // section.
    r.readString();
    QByteArray priv = r.readString();
    // One name other than "none" is enough to go this way, so a cipher paired with the KDF "none"
    // is refused as an unsupported KDF instead of being read as plain text.
    if (cipher != QLatin1String("none") || kdf != QLatin1String("none"))
        priv = decryptPrivateSection(cipher, kdf, kdfOptions, priv, passphrase);
    SshReader s(priv);
    // Both words hold the same value in a correctly decrypted section. They must be compared
    // before anything after them is interpreted.
    const quint32 check1 = s.readUint32();
    const quint32 check2 = s.readUint32();
    if (check1 != check2)
        throw authError(QStringLiteral("Could not decrypt the private key - wrong passphrase, or corrupt key."));
    const QString type = s.readText();
    SshUserKey key;
    if (type == QLatin1String("ssh-ed25519")) {
        const QByteArray pub = s.readString();
        const QByteArray secret = s.readString();
        // The 64 bytes are the 32-byte seed followed by the public key. Only the seed is kept,
        // which is the form OpenSSL takes in signAuthData.
        if (secret.size() != 64)
            throw authError(QStringLiteral("Malformed ed25519 private key."));
        key.algorithm = QStringLiteral("ssh-ed25519");
        key.publicKeyBlob = SshWriter().writeText(type).writeString(pub).sshBytes();
        key.ed25519Seed = secret.left(32);
        return key;
    }
    if (type == QLatin1String("ssh-rsa")) {
        // The reads must follow the file's order, n, e, d, iqmp, p, q; declarators in one
        // declaration are evaluated left to right. The public blob below puts e before n instead.
        const QByteArray n = s.readMpintBytes(), e = s.readMpintBytes(), d = s.readMpintBytes();
        const QByteArray iqmp = s.readMpintBytes(), p = s.readMpintBytes(), q = s.readMpintBytes();
        // The signature algorithm differs from the key type: the blob still says "ssh-rsa", while
        // signatures are made with SHA-256.
        key.algorithm = QStringLiteral("rsa-sha2-256");
        key.publicKeyBlob = SshWriter().writeText(type).writeMpint(e).writeMpint(n).sshBytes();
        key.rsa = newRsaPrivateKey(n, e, d, p, q, iqmp);
        return key;
    }
    throw authError(QStringLiteral("Unsupported key type \"") + type +
                    QStringLiteral("\". Only ed25519 and RSA keys are supported (or use password authentication)."));
}

QByteArray signAuthData(const SshUserKey &key, const QByteArray &data) {
    QByteArray signature;
    if (key.ed25519Seed) {
        EVP_PKEY *pkey = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, uc(*key.ed25519Seed), 32);
        EVP_MD_CTX *md = EVP_MD_CTX_new();
        signature.resize(64);
        size_t len = 64;
        // Ed25519 hashes internally, so no digest is named and the message is signed in one call.
        const bool ok = pkey && md && EVP_DigestSignInit(md, nullptr, nullptr, nullptr, pkey) == 1 &&
                        EVP_DigestSign(md, reinterpret_cast<unsigned char *>(signature.data()), &len, uc(data),
                                       size_t(data.size())) == 1 && len == 64;
        EVP_MD_CTX_free(md);
        EVP_PKEY_free(pkey);
        if (!ok)
            throw authError(QStringLiteral("Ed25519 signing failed"));
    } else if (key.rsa) {
        signature = rsaSignSha256(*key.rsa, data);
    } else {
        throw authError(QStringLiteral("no private key"));
    }
    // The signature is labelled with key.algorithm, so an RSA one carries "rsa-sha2-256" and not
    // the blob's type name.
    return SshWriter().writeText(key.algorithm).writeString(signature).sshBytes();
}

} // namespace pelidorn
