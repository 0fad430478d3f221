// Published vectors and reference tools for the SSH client's cryptography: ChaCha20 and Poly1305
// of RFC 8439, bcrypt-pbkdf against python3-bcrypt, RSA signatures against the openssl tool,
// and the OpenSSH key-file reader on keys that ssh-keygen made.

#include "remote/ssh/ssh_cipher.h"
#include "remote/ssh/ssh_kex.h"
#include "remote/ssh/ssh_keyfile.h"
#include "remote/ssh/ssh_test_support.h"

using namespace pelidorn;
using namespace pelidorn::sshtest;

namespace {

QByteArray hex(const char *text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "").replace(':', "")); }

QByteArray seq(int from, int count) {
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out.append(char(from + i));
    return out;
}

// The OpenSSH layout puts the 64-bit block counter in words 12-13 and an 8-byte nonce in words
// 14-15; RFC 8439's 32-bit counter and 12-byte nonce fill the same four words.
struct RfcChaCha {
    quint64 counter;
    QByteArray nonce8;
};
RfcChaCha fromRfc(quint32 counter, const QByteArray &nonce12) {
    const auto *n = reinterpret_cast<const quint8 *>(nonce12.constData());
    const quint64 word13 = quint64(n[0]) | quint64(n[1]) << 8 | quint64(n[2]) << 16 | quint64(n[3]) << 24;
    return {quint64(counter) | (word13 << 32), nonce12.mid(4)};
}

TEST(SshChaCha20, Rfc8439Vectors) {
    // 2.3.2: the block function.
    RfcChaCha block = fromRfc(1, hex("000000090000004a00000000"));
    EXPECT_EQ(chachaKeystream(seq(0, 32), block.nonce8, block.counter, 64).toHex(),
              hex("10f1e7e4d13b5915500fdd1fa32071c4c7d1f4c733c068030422aa9ac3d46c4e"
                  "d2826446079faa0914c2d705d98b02a2b5129cd1de164eb9cbd083e8a2503c4e")
                  .toHex());
    // 2.4.2: encryption of the sunscreen text from block counter 1.
    const QByteArray plain("Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the "
                           "future, sunscreen would be it.");
    RfcChaCha enc = fromRfc(1, hex("000000000000004a00000000"));
    EXPECT_EQ(chachaXor(seq(0, 32), enc.nonce8, enc.counter, plain).toHex(),
              hex("6e2e359a2568f98041ba0728dd0d6981e97e7aec1d4360c20a27afccfd9fae0b"
                  "f91b65c5524733ab8f593dabcd62b3571639d624e65152ab8f530c359f0861d8"
                  "07ca0dbf500d6a6156a38e088a22b65e52bc514d16ccf806818ce91ab7793736"
                  "5af90bbf74a35be6b40b8eedf2785e42874d")
                  .toHex());
    // 2.6.2: the Poly1305 key is the first half of block 0, as polyKey takes it.
    EXPECT_EQ(chachaKeystream(seq(0x80, 32), hex("0001020304050607"), 0, 32).toHex(),
              hex("8ad5a08b905f81cc815040274ab29471a833b637e3fd0da508dbb8e2fdd1a646").toHex());
    // A keystream from counter 1 is the one from counter 0 less its first block.
    const QByteArray nonce = hex("0102030405060708");
    EXPECT_EQ(chachaKeystream(seq(7, 32), nonce, 1, 100), chachaKeystream(seq(7, 32), nonce, 0, 164).mid(64));
}

TEST(SshPoly1305, Rfc8439Vector) {
    EXPECT_EQ(poly1305Tag(hex("85d6be7857556d337f4452fe42d506a80103808afb0db2fd4abff6af4149f51b"),
                          "Cryptographic Forum Research Group")
                  .toHex(),
              QByteArray("a8061dc1305136c6c22b8baf0c0127a9"));
}

QByteArray pythonBcryptKdf(const QByteArray &password, const QByteArray &salt, int length, int rounds) {
    const RunResult r = run(QStringLiteral("/usr/bin/python3"),
                            {QStringLiteral("-c"),
                             QStringLiteral("import bcrypt,sys; sys.stdout.write(bcrypt.kdf(bytes.fromhex(sys.argv[1]), "
                                            "bytes.fromhex(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), "
                                            "ignore_few_rounds=True).hex())"),
                             QString::fromLatin1(password.toHex()), QString::fromLatin1(salt.toHex()),
                             QString::number(length), QString::number(rounds)});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    return r.out;
}

TEST(SshBcryptPbkdf, MatchesPythonBcryptKdf) {
    struct Case {
        QByteArray password;
        QByteArray salt;
        int length;
        int rounds;
    };
    const QList<Case> cases{
        {"password", "salt", 48, 16},           // aes256-ctr key and IV, ssh-keygen's default rounds
        {"pass phrase", seq(1, 16), 32, 1},     // one round, one output block
        {"\xc3\xa9t\xc3\xa9", seq(9, 16), 40, 2}, // UTF-8 passphrase, 40 bytes: stride 2, odd tail
        {"x", "y", 1, 3},                        // one byte
        {"long password with many bytes in it", seq(0, 32), 88, 4}, // stride 3
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.password.constData());
        EXPECT_EQ(bcryptPbkdf(c.password, c.salt, c.length, c.rounds).toHex(),
                  pythonBcryptKdf(c.password, c.salt, c.length, c.rounds));
    }
    EXPECT_THROW(bcryptPbkdf("p", "s", 0, 1), std::invalid_argument);
    EXPECT_THROW(bcryptPbkdf("p", "s", 16, 0), std::invalid_argument);
}

class SshKeyFiles : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString text(const QString &path) { return QString::fromUtf8(readFile(path)); }
    QString key(const char *name, const char *type, const char *passphrase = "", QStringList extra = {}) {
        return makeUserKey(dir.path(), QLatin1String(name), QLatin1String(type), QLatin1String(passphrase), extra);
    }
};

TEST_F(SshKeyFiles, RsaSignatureEqualsOpensslPkeyutl) {
    const QString path = key("rsa", "rsa");
    const SshUserKey k = parseOpenSshPrivateKey(text(path), std::nullopt);
    ASSERT_TRUE(k.rsa);
    EXPECT_EQ(k.algorithm, QStringLiteral("rsa-sha2-256"));
    // The public-key blob is the one in the .pub file.
    EXPECT_EQ(k.publicKeyBlob, QByteArray::fromBase64(readFile(path + ".pub").split(' ')[1]));

    // The same key in PEM form for the openssl tool.
    ASSERT_TRUE(QFile::copy(path, path + ".pem"));
    ASSERT_EQ(run(QStringLiteral("ssh-keygen"), {"-q", "-p", "-m", "PEM", "-N", "", "-P", "", "-f", path + ".pem"}).exitCode, 0);
    const QByteArray data("the data an SSH authentication request signs");
    writeFile(dir.filePath("data"), data);
    const RunResult ref = run(QStringLiteral("openssl"), {"pkeyutl", "-sign", "-inkey", path + ".pem", "-rawin", "-digest",
                                                          "sha256", "-in", dir.filePath("data")});
    ASSERT_EQ(ref.exitCode, 0) << ref.err.constData();
    const QByteArray signature = rsaSignSha256(*k.rsa, data);
    EXPECT_EQ(signature.size(), 256);
    EXPECT_EQ(signature.toHex(), ref.out.toHex());

    // Verification: the SHA-2 names verify; "ssh-rsa" (SHA-1) is refused even with a valid
    // signature, since only SHA-2 was offered.
    const RsaPublicKey pub{k.rsa->n, k.rsa->e};
    EXPECT_TRUE(rsaVerifyPkcs1(pub, QStringLiteral("sha256"), data, signature));
    QByteArray flipped = signature;
    flipped[100] = char(flipped[100] ^ 1);
    EXPECT_FALSE(rsaVerifyPkcs1(pub, QStringLiteral("sha256"), data, flipped));
    const SshHostKey host = parseSshHostKey(k.publicKeyBlob);
    const RunResult sha1 = run(QStringLiteral("openssl"), {"pkeyutl", "-sign", "-inkey", path + ".pem", "-rawin", "-digest",
                                                           "sha1", "-in", dir.filePath("data")});
    ASSERT_EQ(sha1.exitCode, 0);
    auto blob = [](const char *name, const QByteArray &sig) {
        return SshWriter().writeText(QLatin1String(name)).writeString(sig).sshBytes();
    };
    EXPECT_TRUE(verifyHostKeySignature(host, blob("rsa-sha2-256", signature), data));
    EXPECT_FALSE(verifyHostKeySignature(host, blob("ssh-rsa", sha1.out), data));
    EXPECT_TRUE(rsaVerifyPkcs1(pub, QStringLiteral("sha1"), data, sha1.out)); // the signature itself is sound
    // A signature value not below n fails without exponentiation.
    EXPECT_FALSE(rsaVerifyPkcs1(pub, QStringLiteral("sha256"), data, QByteArray(256, char(0xFF))));
}

TEST_F(SshKeyFiles, Ed25519SignatureVerifiesWithTheHostKeyCheck) {
    const QString path = key("ed", "ed25519", "secret");
    const SshUserKey k = parseOpenSshPrivateKey(text(path), QStringLiteral("secret"));
    ASSERT_TRUE(k.ed25519Seed);
    const QByteArray data("exchange hash");
    SshReader sig(signAuthData(k, data));
    EXPECT_EQ(sig.readText(), QStringLiteral("ssh-ed25519"));
    const QByteArray raw = sig.readString();
    const SshHostKey host = parseSshHostKey(k.publicKeyBlob);
    auto blob = [](const char *name, const QByteArray &s) {
        return SshWriter().writeText(QLatin1String(name)).writeString(s).sshBytes();
    };
    EXPECT_TRUE(verifyHostKeySignature(host, blob("ssh-ed25519", raw), data));
    EXPECT_FALSE(verifyHostKeySignature(host, blob("ssh-ed25519", raw), "other data"));
    EXPECT_FALSE(verifyHostKeySignature(host, blob("ssh-ed25519", raw.left(63)), data));
    EXPECT_FALSE(verifyHostKeySignature(host, blob("rsa-sha2-256", raw), data));
}

TEST_F(SshKeyFiles, RefusalsCarryTheirTexts) {
    struct Case {
        std::function<QString()> file;
        std::optional<QString> passphrase;
        QString message;
    };
    const QString encrypted = key("enc", "ed25519", "right");
    const QString plain = key("plain", "ed25519");
    const QString gcm = key("gcm", "ed25519", "pw", {"-Z", "aes256-gcm@openssh.com"});
    const QList<Case> cases{
        {[&] { return text(encrypted); }, std::nullopt, "This private key is encrypted; a passphrase is required."},
        {[&] { return text(encrypted); }, QString(), "This private key is encrypted; a passphrase is required."},
        {[&] { return text(encrypted); }, QStringLiteral("wrong"),
         "Could not decrypt the private key - wrong passphrase, or corrupt key."},
        {[&] { return text(gcm); }, QStringLiteral("pw"),
         "Unsupported key cipher \"aes256-gcm@openssh.com\". Re-encrypt with the default: ssh-keygen -p -Z aes256-ctr -f <key>."},
        {[&] { return text(plain) + "\n-----BEGIN PRIVATE KEY-----\n"; }, std::nullopt,
         "Classic PEM keys are not supported. Convert to the OpenSSH ed25519 format with: ssh-keygen -p -m RFC4716 (or "
         "generate -t ed25519)."},
        {[] { return QStringLiteral("just text"); }, std::nullopt, "Unrecognised private-key format."},
        {[] { return QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----\n!!!!\n-----END OPENSSH PRIVATE KEY-----\n"); },
         std::nullopt, "Private key is not valid base64."},
        {[] {
             return QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----\n") +
                    QString::fromLatin1(QByteArray("not-an-openssh-key").toBase64()) +
                    QStringLiteral("\n-----END OPENSSH PRIVATE KEY-----\n");
         },
         std::nullopt, "Not an OpenSSH private key."},
        {[] {
             const QByteArray body = QByteArray("openssh-key-v1", 15) + SshWriter()
                                                                          .writeText("none")
                                                                          .writeText("none")
                                                                          .writeString({})
                                                                          .writeUint32(2)
                                                                          .sshBytes();
             return QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----\n") + QString::fromLatin1(body.toBase64()) +
                    QStringLiteral("\n-----END OPENSSH PRIVATE KEY-----\n");
         },
         std::nullopt, "Multi-key files are not supported."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        try {
            parseOpenSshPrivateKey(c.file(), c.passphrase);
            ADD_FAILURE() << "accepted";
        } catch (const SshException &e) {
            EXPECT_EQ(e.kind(), SshErrorKind::auth);
            EXPECT_EQ(e.message(), c.message);
        }
    }
    // A passphrase given for a plain key is ignored.
    EXPECT_TRUE(parseOpenSshPrivateKey(text(plain), QStringLiteral("unused")).ed25519Seed);
}

TEST(SshRsaHelpers, EncodingEdgeCases) {
    EXPECT_EQ(integerToOctets(hex("01"), 4).toHex(), QByteArray("00000001"));
    EXPECT_EQ(integerToOctets(hex("01ff"), 1).toHex(), QByteArray("ff"));
    const QByteArray digest(32, '\x11');
    const QByteArray em = emsaPkcs1v15(digest, QStringLiteral("sha256"), 256);
    EXPECT_EQ(em.size(), 256);
    EXPECT_EQ(em.left(2), hex("0001"));
    EXPECT_EQ(em.mid(2, 202), QByteArray(202, char(0xFF)));
    EXPECT_EQ(em.mid(204, 1), hex("00"));
    EXPECT_EQ(em.mid(205, 19), hex("3031300d060960864801650304020105000420"));
    EXPECT_EQ(em.right(32), digest);
    EXPECT_THROW(emsaPkcs1v15(digest, QStringLiteral("sha256"), 61), std::invalid_argument);
    QByteArray n2048(256, '\x80');
    EXPECT_EQ(modulusByteLength(n2048), 256);
    n2048[0] = 0x40; // 2047 bits
    EXPECT_EQ(modulusByteLength(n2048), 256);
    EXPECT_EQ(readPemBody(QStringLiteral("-----BEGIN X-----\r\n  QUJD \n\nREVG\r -----not armour\n-----END X-----\n")),
              QStringLiteral("QUJDREVG-----not armour"));
}

} // namespace
