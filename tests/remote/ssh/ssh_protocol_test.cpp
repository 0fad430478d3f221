// The SSH client's layers against scripted peers: wire codecs, packet protections, negotiation,
// the identification exchange and packet reader, the strict key exchange, the session channel's
// flow control, SFTP replies and known_hosts.

#include "remote/remote_folder_source.h"
#include "remote/ssh/sftp_client.h"
#include "remote/ssh/ssh_known_hosts.h"
#include "remote/ssh/ssh_test_support.h"

#include <QTcpServer>
#include <QThread>

using namespace pelidorn;
using namespace pelidorn::sshtest;

namespace {

// Frames a payload as a clear packet: 4-byte length, padding-length byte, payload, padding. A new
// cipher is made for each call, so the result depends only on the payload, and a server script is
// built by joining several results with plus signs.
QByteArray packet(const QByteArray &payload) { return NonePacketCipher().encryptPacket(payload, 0); }

// The payloads of the packets the client sent in the clear.
QList<QByteArray> sentPayloads(const QByteArray &bytes, int skipLine = 0) {
    // The walk relies on the client's bytes being unencrypted, because it finds each packet from
    // the length field of the one before. skipLine is a byte offset at which the first packet
    // starts, for streams that open with a text line.
    QList<QByteArray> out;
    int pos = skipLine;
    // Five bytes are the length field and the padding-length byte, so both reads below have their
    // bytes.
    while (pos + 5 <= bytes.size()) {
        SshReader r(bytes, pos);
        const quint32 length = r.readUint32();
        const int padding = r.readByte();
        // The length field counts the padding-length byte, the payload and the padding, but not
        // itself. A one-byte payload takes 16 bytes on the wire: length 12, padding 10, and 12 - 1
        // - 10 leaves 1.
        out.append(bytes.mid(pos + 5, int(length) - 1 - padding));
        pos += 4 + int(length);
    }
    return out;
}

// Runs f and turns its outcome into one string, so that a test can compare success and both
// failure types with a single EXPECT_EQ. A format error gets the prefix "format: " and leaves kind
// untouched, since only SshException carries one. Exceptions of other types, such as
// std::invalid_argument, pass through.
template <typename F> QString sshFailure(F f, SshErrorKind *kind = nullptr) {
    try {
        f();
    } catch (const SshException &e) {
        if (kind)
            *kind = e.kind();
        return e.message();
    } catch (const SshFormatError &e) {
        return QStringLiteral("format: ") + e.message();
    }
    return QStringLiteral("no failure");
}

// ---- wire ----------------------------------------------------------------------------------

TEST(SshWire, MpintAndReaderEdges) {
    // Leading zero bytes are dropped first. The remaining 80 has its top bit set and would read as
    // negative, so one zero byte goes back in front and the length becomes 2.
    EXPECT_EQ(SshWriter().writeMpint(QByteArray::fromHex("000080")).sshBytes().toHex(), QByteArray("000000020080"));
    EXPECT_EQ(SshWriter().writeMpint(QByteArray::fromHex("7f")).sshBytes().toHex(), QByteArray("000000017f"));
    // Zero is written as an empty string, with no value byte at all.
    EXPECT_EQ(SshWriter().writeMpint(QByteArray::fromHex("0000")).sshBytes().toHex(), QByteArray("00000000"));
    // Reading removes the sign byte that writing put there.
    EXPECT_EQ(SshReader(QByteArray::fromHex("000000020080")).readMpintBytes().toHex(), QByteArray("80"));
    // Only one leading zero is removed, so 000001 comes back as 0001 and not as 01.
    EXPECT_EQ(SshReader(QByteArray::fromHex("00000003000001")).readMpintBytes().toHex(), QByteArray("0001"));
    SshReader r(QByteArray::fromHex("010203"));
    EXPECT_EQ(sshFailure([&] { r.readUint32(); }), QStringLiteral("format: SSH packet truncated"));
    // A failed read consumes nothing: the reader stays where the field began.
    EXPECT_EQ(r.position(), 0);
    // The prefix promises 9 bytes and one is there. The length had already been read when the
    // shortage was found, so position 0 shows that the reader goes back over the prefix as well.
    SshReader longString(QByteArray::fromHex("00000009ab"));
    EXPECT_EQ(sshFailure([&] { longString.readString(); }), QStringLiteral("format: SSH packet truncated"));
    EXPECT_EQ(longString.position(), 0);
    // The bytes ff fe are not valid UTF-8. writeString and readString carry raw bytes, while
    // readText checks the encoding.
    EXPECT_TRUE(sshFailure([] { SshReader(SshWriter().writeString("\xff\xfe").sshBytes()).readText(); }).startsWith("format:"));
    // An empty string gives an empty list, not a list holding one empty name.
    EXPECT_EQ(SshReader(SshWriter().writeText({}).sshBytes()).readNameList(), QStringList());
    EXPECT_EQ(SshReader(SshWriter().writeNameList({"a", "b"}).sshBytes()).readNameList(), (QStringList{"a", "b"}));
}

TEST(SshWire, HostKeysHostFieldsAndAttributes) {
    // An ed25519 public key has 32 bytes, so this blob is well formed except that its key is one
    // byte short.
    const QByteArray shortKey = SshWriter().writeText("ssh-ed25519").writeString(QByteArray(31, 'k')).sshBytes();
    EXPECT_EQ(sshFailure([&] { parseSshHostKey(shortKey); }), QStringLiteral("format: bad ed25519 host key length: 31"));
    EXPECT_EQ(sshFailure([] { parseSshHostKey(SshWriter().writeText("ecdsa-sha2-nistp256").sshBytes()); }),
              QStringLiteral("format: unsupported host-key type: ecdsa-sha2-nistp256"));
    // Port 22 is the fallback both when no port is given and when the text after the colon is not
    // a number. The brackets let an IPv6 address keep its own colons: [::1]:2200 splits into ::1
    // and 2200.
    const struct {
        const char *field;
        const char *host;
        int port;
    } hosts[] = {{"[example]:2222", "example", 2222}, {"[example]", "example", 22}, {"[example]:x", "example", 22},
                 {"example", "example", 22}, {"[::1]:2200", "::1", 2200}};
    for (const auto &h : hosts) {
        const auto [host, port] = splitKnownHostsHost(QLatin1String(h.field));
        EXPECT_EQ(host, QLatin1String(h.host)) << h.field;
        EXPECT_EQ(port, h.port) << h.field;
    }
    // The flags word says which fields follow. 0x5 is 0x1 for the size plus 0x4 for the
    // permissions, so no owner and no times are present and the permissions come straight after
    // the size.
    SshReader attrs(SshWriter().writeUint32(0x5).writeUint64(1234).writeUint32(0x41ED).sshBytes());
    const SftpAttributes a = readSftpAttributes(attrs);
    EXPECT_EQ(a.size, 1234);
    EXPECT_EQ(a.permissions, 0x41EDu);
    EXPECT_FALSE(a.modified);
    // 0x41ED is octal 040755. The directory type is held in the high bits of the permissions word,
    // so isDirectory needs no field of its own.
    EXPECT_TRUE(a.isDirectory());
}

TEST(SshWire, StatusAndErrorMapping) {
    // Each row follows one status code through both steps: raiseSftpStatus picks the SSH error
    // kind and the text, then sshErrorToFetchError picks the kind the fetch side sees and keeps
    // the text. Codes without a meaning of their own end as protocol and then unknown, with the
    // number kept in the message.
    const struct {
        quint32 code;
        SshErrorKind kind;
        const char *message;
        RemoteFetchErrorKind fetchKind;
    } statuses[] = {
        {0, SshErrorKind::protocol, "unexpected OK status", RemoteFetchErrorKind::unknown},
        {1, SshErrorKind::protocol, "SFTP error (1) for /p", RemoteFetchErrorKind::unknown},
        {2, SshErrorKind::notFound, "no such file: /p", RemoteFetchErrorKind::notFound},
        {3, SshErrorKind::auth, "permission denied: /p", RemoteFetchErrorKind::unauthorized},
        {4, SshErrorKind::protocol, "SFTP error (4) for /p", RemoteFetchErrorKind::unknown},
    };
    for (const auto &s : statuses) {
        try {
            // The bytes begin at the request id, here 9, so the caller has already taken off the
            // type byte. No server text follows the code, and the message is built from the code
            // and the path alone. Code 0 raises too, because this function is for places where a
            // status reply means failure.
            raiseSftpStatus(SshWriter().writeUint32(9).writeUint32(s.code).sshBytes(), QStringLiteral("/p"));
        } catch (const SshException &e) {
            EXPECT_EQ(e.kind(), s.kind);
            EXPECT_EQ(e.message(), QLatin1String(s.message));
            const RemoteFetchException f = sshErrorToFetchError(e, nullptr);
            EXPECT_EQ(f.kind(), s.fetchKind);
            EXPECT_EQ(f.message(), QLatin1String(s.message));
        }
    }
    EXPECT_EQ(sshErrorToFetchError(SshException(SshErrorKind::hostKey, "x"), {}).kind(), RemoteFetchErrorKind::hostKeyMismatch);
    EXPECT_EQ(sshErrorToFetchError(SshException(SshErrorKind::hostKeyNotTrusted, "x"), {}).kind(),
              RemoteFetchErrorKind::hostKeyNotTrusted);
    EXPECT_EQ(sshErrorToFetchError(SshException(SshErrorKind::connection, "x"), {}).kind(), RemoteFetchErrorKind::connectionRefused);
    EXPECT_EQ(sshErrorToFetchError(SshException(SshErrorKind::timeout, "x"), {}).kind(), RemoteFetchErrorKind::timeout);
    // A cancelled token outweighs the kind of the exception: a protocol error seen after
    // cancelling is reported as cancelled, with a fixed message in place of the original one.
    auto token = std::make_shared<CancelToken>();
    token->cancelled = true;
    const RemoteFetchException cancelled = sshErrorToFetchError(SshException(SshErrorKind::protocol, "cancelled"), token);
    EXPECT_EQ(cancelled.kind(), RemoteFetchErrorKind::cancelled);
    EXPECT_EQ(cancelled.message(), QStringLiteral("Cancelled"));
    EXPECT_EQ(SshException(SshErrorKind::protocol, "banner line too long").toString(),
              QStringLiteral("SshException(SshErrorKind.protocol, banner line too long)"));
}

// ---- packet protection ----------------------------------------------------------------------

TEST(SshPacketProtection, PaddingSizesOnTheWire) {
    // Padding is at least 4 bytes and fills up to a block. In the clear, the whole packet is a
    // multiple of 8. GCM and ChaCha leave the 4-byte length out of the aligned part and add a
    // 16-byte tag. For a payload of 6, ChaCha has 1 + 6 + 4 = 11, rounded up to 16, and 4 + 16 +
    // 16 = 36. For a payload of 12, GCM has 17, rounded up to 32, and 4 + 32 + 16 = 52.
    const struct {
        int payload;
        int noneWire, gcmWire, chachaWire;
    } sizes[] = {{1, 16, 36, 28}, {3, 16, 36, 28}, {6, 16, 36, 36}, {7, 16, 36, 36}, {12, 24, 52, 44}};
    for (const auto &s : sizes) {
        AesGcmPacketCipher gcm(QByteArray(32, 'k'), QByteArray(12, 'i'));
        ChaChaPolyPacketCipher chacha(QByteArray(64, 'c'));
        const QByteArray payload(s.payload, 'p');
        EXPECT_EQ(NonePacketCipher().encryptPacket(payload, 0).size(), s.noneWire) << s.payload;
        EXPECT_EQ(gcm.encryptPacket(payload, 0).size(), s.gcmWire) << s.payload;
        EXPECT_EQ(chacha.encryptPacket(payload, 0).size(), s.chachaWire) << s.payload;
    }
}

TEST(SshPacketProtection, RoundTripsAndTampering) {
    // The size is passed explicitly, and 36 takes in the literal's closing zero byte, so the
    // payload also shows that a zero byte survives the round trip.
    const QByteArray payload("\x5e payload of a channel data message", 36);
    {
        // Sender and receiver are separate objects because each GCM cipher counts its own nonces.
        // Both start from the same key and IV and stay in step only if they handle the same
        // packets in the same order.
        AesGcmPacketCipher out(QByteArray(16, 'k'), QByteArray(12, 'i')), in(QByteArray(16, 'k'), QByteArray(12, 'i'));
        const QByteArray wire = out.encryptPacket(payload, 0);
        // The length covers what lies between the 4-byte length field and the 16-byte tag, hence
        // the 20.
        EXPECT_EQ(in.decryptLength(wire.left(4), 0), quint32(wire.size() - 20));
        EXPECT_EQ(in.decryptPacket(wire.left(4), wire.mid(4), 0), payload);
        // The length bytes are the additional data: changing them breaks the tag.
        const QByteArray again = out.encryptPacket(payload, 1);
        QByteArray otherLength = again.left(4);
        otherLength[3] = char(otherLength[3] ^ 0x10);
        EXPECT_EQ(sshFailure([&] { in.decryptPacket(otherLength, again.mid(4), 1); }),
                  QStringLiteral("format: GCM authentication failed"));
        // Sixteen bytes are just enough for a tag and leave no ciphertext, so the packet is
        // refused for its size before any authentication result is reported.
        EXPECT_EQ(sshFailure([&] { in.decryptPacket(again.left(4), QByteArray(16, 'x'), 1); }),
                  QStringLiteral("format: short GCM packet"));
    }
    // Fresh ciphers and a fresh packet are made for each flipped position, so one damaged byte is
    // the only difference from the packet that was just accepted.
    for (int flip : {0, 10, -1}) { // in the length, in the body, in the tag
        ChaChaPolyPacketCipher out(QByteArray(64, 'c')), in(QByteArray(64, 'c'));
        QByteArray wire = out.encryptPacket(payload, 7);
        // The length is encrypted as well, but it can be decrypted from its 4 bytes alone. The
        // reader needs that to know how much more to wait for.
        const quint32 length = in.decryptLength(wire.left(4), 7);
        EXPECT_EQ(length, quint32(wire.size() - 20));
        EXPECT_EQ(in.decryptPacket(wire.left(4), wire.mid(4), 7), payload);
        const int at = flip < 0 ? int(wire.size()) - 1 : flip;
        wire[at] = char(wire[at] ^ 0x01);
        // The same object is used for sequence number 7 a second time. That works because this
        // cipher takes its nonce from the number passed in and not from an internal counter, so
        // the flipped bit is what makes it fail.
        EXPECT_EQ(sshFailure([&] { in.decryptPacket(wire.left(4), wire.mid(4), 7); }),
                  QStringLiteral("format: chacha20-poly1305 authentication failed"));
    }
    // The same payload under another sequence number does not authenticate.
    ChaChaPolyPacketCipher out(QByteArray(64, 'c')), in(QByteArray(64, 'c'));
    const QByteArray wire = out.encryptPacket(payload, 1);
    EXPECT_EQ(sshFailure([&] { in.decryptPacket(wire.left(4), wire.mid(4), 2); }),
              QStringLiteral("format: chacha20-poly1305 authentication failed"));
}

TEST(SshPacketProtection, GcmNonceCounterAndSetupErrors) {
    // The 12-byte IV is 4 fixed bytes followed by an 8-byte big-endian counter. The call returns
    // the present value and then adds one, so the first packet uses the IV itself and the carry
    // from ff to 0100 shows on the second.
    AesGcmPacketCipher a(QByteArray(32, 'k'), QByteArray::fromHex("0102030400000000000000ff"));
    EXPECT_EQ(a.nextGcmNonce().toHex(), QByteArray("0102030400000000000000ff"));
    EXPECT_EQ(a.nextGcmNonce().toHex(), QByteArray("010203040000000000000100"));
    // When the counter overflows it wraps to zero inside its 8 bytes. The carry must not reach the
    // fixed 01020304 in front, or the two sides would compute different nonces.
    AesGcmPacketCipher b(QByteArray(32, 'k'), QByteArray::fromHex("01020304ffffffffffffffff"));
    b.nextGcmNonce();
    EXPECT_EQ(b.nextGcmNonce().toHex(), QByteArray("010203040000000000000000"));
    // Wrong key or IV sizes are caller mistakes and raise std::invalid_argument, which sshFailure
    // does not catch, hence the plain try blocks here.
    try {
        AesGcmPacketCipher bad(QByteArray(32, 'k'), QByteArray(16, 'i'));
        FAIL();
    } catch (const std::invalid_argument &e) {
        EXPECT_STREQ(e.what(), "aes-gcm IV must be 12 bytes, got 16");
    }
    try {
        ChaChaPolyPacketCipher bad(QByteArray(65, 'k'));
        FAIL();
    } catch (const std::invalid_argument &e) {
        EXPECT_STREQ(e.what(), "chacha20-poly1305 needs a 64-byte key");
    }
}

// ---- negotiation ----------------------------------------------------------------------------

QByteArray serverKexInit(const QStringList &kex, const QStringList &hostKeys, const QStringList &c2s, const QStringList &s2c) {
    // The message is type 20, a 16-byte cookie and ten name lists. The first four are given by the
    // caller. The loop leaves the other six (MACs, compression and languages, one for each
    // direction) empty, and after them come the flag for a guessed packet and a reserved word.
    SshWriter w;
    w.writeByte(20).writeRaw(QByteArray(16, 'c')).writeNameList(kex).writeNameList(hostKeys).writeNameList(c2s).writeNameList(s2c);
    for (int i = 0; i < 6; ++i)
        w.writeNameList({});
    return w.writeBool(false).writeUint32(0).sshBytes();
}

TEST(SshNegotiation, CiphersHostKeysAndKex) {
    const QStringList kex{"curve25519-sha256@libssh.org"}, ed{"ssh-ed25519"};
    const QString gcm256 = "aes256-gcm@openssh.com", gcm128 = "aes128-gcm@openssh.com",
                  chacha = "chacha20-poly1305@openssh.com";
    EXPECT_EQ(chooseCiphers(serverKexInit(kex, ed, {gcm128}, {gcm128})), std::make_pair(gcm128, gcm128));
    // Each direction is chosen separately, and the client's order decides. The server lists chacha
    // first both times, yet aes256-gcm wins where it is offered, while chacha wins over
    // aes128-gcm. The pair is client-to-server first, then server-to-client.
    EXPECT_EQ(chooseCiphers(serverKexInit(kex, ed, {chacha, gcm256}, {chacha, gcm128})), std::make_pair(gcm256, chacha));
    EXPECT_EQ(sshFailure([&] { chooseCiphers(serverKexInit(kex, ed, {"aes128-ctr"}, {"aes128-ctr"})); }),
              QStringLiteral("no common c2s cipher"));
    EXPECT_EQ(sshFailure([&] { chooseCiphers(serverKexInit(kex, ed, {gcm128}, {"aes128-ctr"})); }),
              QStringLiteral("no common s2c cipher"));
    // Empty cipher lists pass here because this check looks at the key exchange and host key lists
    // only. A missing common cipher is reported by chooseCiphers.
    EXPECT_EQ(sshFailure([&] { checkServerKexInit(serverKexInit(kex, ed, {}, {})); }), QStringLiteral("no failure"));
    EXPECT_EQ(sshFailure([&] { checkServerKexInit(serverKexInit({"diffie-hellman-group14-sha256"}, ed, {}, {})); }),
              QStringLiteral("no common key-exchange algorithm"));
    EXPECT_EQ(sshFailure([&] { checkServerKexInit(serverKexInit(kex, {"ssh-rsa"}, {}, {})); }),
              QStringLiteral("no common host-key algorithm (need ed25519 or rsa-sha2)"));
    // Two messages differ only in the 16 cookie bytes that follow the type byte, which must be
    // fresh for each exchange. Byte 17 is therefore where the first name list, the key exchange
    // algorithms, starts.
    const QByteArray one = buildKexInit(), two = buildKexInit();
    EXPECT_EQ(one.left(1), two.left(1));
    EXPECT_NE(one.mid(1, 16), two.mid(1, 16));
    EXPECT_EQ(one.mid(17), two.mid(17));
    // The client announces strict key exchange through a marker name in the algorithm list. It is
    // a signal to the server and not an algorithm that could be chosen.
    EXPECT_TRUE(SshReader(one, 17).readNameList().contains("kex-strict-c-v00@openssh.com"));
}

// ---- transport --------------------------------------------------------------------------------

SshTransport transportFor(const QByteArray &incoming, int chunk = 1 << 20, ScriptedStream **stream = nullptr) {
    auto s = std::make_unique<ScriptedStream>(incoming, chunk);
    // The pointer is taken before ownership moves into the transport. It does not own the stream
    // and may be used only while the transport lives.
    if (stream)
        *stream = s.get();
    return SshTransport(std::move(s));
}

TEST(SshTransportLayer, IdentificationExchange) {
    // The limit is 255 bytes before the line feed, counting a carriage return. 8 + 246 + 1 = 255
    // passes, 8 + 248 = 256 does not. Lines before the identification are skipped, up to a bound
    // on how much text is accepted. A null result means that success is expected and the long text
    // is not compared.
    const struct {
        QByteArray incoming;
        const char *result; // the server identification, or the failure
    } cases[] = {
        {"hello\r\nsecond line\nSSH-2.0-OpenSSH_9.2\r\n", "SSH-2.0-OpenSSH_9.2"},
        {"SSH-1.99-Old\n", "SSH-1.99-Old"},
        {"SSH-1.5-Older\r\n", "unsupported server version: SSH-1.5-Older"},
        {"SSH-2.0-" + QByteArray(246, 'x') + "\r\n", nullptr}, // 255 bytes before the line feed
        {"SSH-2.0-" + QByteArray(248, 'x') + "\n", "banner line too long"},
        {QByteArray("x\n").repeated(5000) + "SSH-2.0-late\r\n", "too much text before the server identification"},
        {"SSH-2.0-cut", "connection closed by remote host"},
    };
    for (const auto &c : cases) {
        // Chunks of 7 bytes make line ends and the identification fall across reads, so the line
        // must be assembled from pieces.
        SshTransport t = transportFor(c.incoming, 7);
        const QString failure = sshFailure([&] { t.versionExchange(); });
        if (!c.result)
            EXPECT_EQ(failure, QStringLiteral("no failure"));
        else if (failure == QStringLiteral("no failure"))
            EXPECT_EQ(t.serverVersion, QLatin1String(c.result));
        else
            EXPECT_EQ(failure, QLatin1String(c.result));
    }
}

TEST(SshTransportLayer, PacketsLengthsAndTransportMessages) {
    // Message 1 carries a reason code, a description and a language tag. The first two show up in
    // the failure text.
    const QByteArray disconnect = SshWriter().writeByte(1).writeUint32(11).writeText("bye").writeText("").sshBytes();
    // Message types 2 and 4 and an empty payload are passed over, so the first readPacket returns
    // the fourth packet. The debug literal is split in two because d, e and b are hex digits and
    // would otherwise be taken into the \x04 escape.
    QByteArray incoming = packet("\x02ignored") + packet(QByteArray()) + packet("\x04" "debug") + packet("\x05hello") +
                          packet(disconnect);
    for (int chunk : {1, 3, 1 << 20}) {
        SshTransport t = transportFor(incoming, chunk);
        EXPECT_EQ(t.readPacket(), QByteArray("\x05hello"));
        EXPECT_EQ(t.inboundSequence, 4u); // the skipped packets count too
        SshErrorKind kind{};
        EXPECT_EQ(sshFailure([&] { t.readPacket(); }, &kind), QStringLiteral("server disconnected (code 11): bye"));
        EXPECT_EQ(kind, SshErrorKind::connection);
    }
    // This disconnect message ends after its type byte. With no code or text to read, the failure
    // falls back to a plain message instead of a format error.
    SshTransport cut = transportFor(packet(QByteArray(1, '\x01')));
    EXPECT_EQ(sshFailure([&] { cut.readPacket(); }), QStringLiteral("server disconnected"));
    // The two values lie just outside the accepted range of 1 to 1048576. Bytes follow the length
    // so that the refusal comes from the value and not from the stream running out.
    for (quint32 length : {0u, 1048577u}) {
        SshTransport t = transportFor(SshWriter().writeUint32(length).sshBytes() + QByteArray(64, 'x'));
        EXPECT_EQ(sshFailure([&] { t.readPacket(); }), QStringLiteral("invalid packet length ") + QString::number(length));
    }
    // A packet of exactly 1 MiB is read.
    QByteArray big = SshWriter().writeUint32(1048576).writeByte(4).sshBytes();
    // The length 1048576 is made of 1 padding-length byte, 1048571 bytes of payload and 4 bytes of
    // padding.
    big += QByteArray(1048576 - 5, 'b') + QByteArray(4, 'p');
    SshTransport t = transportFor(big);
    EXPECT_EQ(t.readPacket().size(), 1048576 - 5);
    // What arrived before the close is still read.
    SshTransport closing = transportFor(packet("\x05one"));
    EXPECT_EQ(closing.readPacket(), QByteArray("\x05one"));
    EXPECT_EQ(sshFailure([&] { closing.readPacket(); }), QStringLiteral("connection closed by remote host"));
    // The sequence number wraps.
    SshTransport wrap = transportFor(packet("\x05x"));
    // The counter is 32 bits wide and packet ciphers take it as input, so it has to go from
    // 0xFFFFFFFF to 0 without an error.
    wrap.inboundSequence = 0xFFFFFFFFu;
    wrap.readPacket();
    EXPECT_EQ(wrap.inboundSequence, 0u);
}

TEST(SshTransportLayer, StrictKeyExchangeRefusesStrayMessages) {
    // The kex-strict-s name is the server's half of the marker. Strict mode starts only when the
    // server's list has it, which the loose case below shows by leaving it out.
    const QStringList strictKex{"curve25519-sha256", "kex-strict-s-v00@openssh.com"};
    const QStringList ed{"ssh-ed25519"}, gcm{"aes256-gcm@openssh.com"};
    const QByteArray line = "SSH-2.0-Test\r\n";
    // In strict mode the server's KEXINIT must be its first packet, and nothing may follow it
    // but the exchange itself.
    const QByteArray ignore = packet("\x02x");
    // The stray message comes once before and once after the server's KEXINIT. In the first case
    // it has already been read before the marker is known, so the client has to judge that
    // afterwards.
    for (const QByteArray &incoming : {line + ignore + packet(serverKexInit(strictKex, ed, gcm, gcm)),
                                       line + packet(serverKexInit(strictKex, ed, gcm, gcm)) + ignore}) {
        SshTransport t = transportFor(incoming);
        // The identification line is at the front of the script and must be consumed before the
        // packet reader starts, or its letters would be taken for a length field.
        t.versionExchange();
        EXPECT_EQ(sshFailure([&] { sshKeyExchange(t); }), QStringLiteral("unexpected message during strict key exchange"));
    }
    // Without the server's marker the same IGNORE is skipped and the exchange goes on.
    SshTransport loose = transportFor(line + ignore + packet(serverKexInit({"curve25519-sha256"}, ed, gcm, gcm)) + ignore);
    loose.versionExchange();
    // Running out of script is the expected end here: it shows that both IGNORE messages were
    // passed over and the client went on to wait for the server's next exchange message.
    EXPECT_EQ(sshFailure([&] { sshKeyExchange(loose); }), QStringLiteral("connection closed by remote host"));
}

TEST(SshTransportLayer, StalledServerTimesOutAndCancelStops) {
    // The listener never accepts or writes. The system still completes the connection from its
    // backlog, so opening succeeds and the wait happens in versionExchange.
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    SshStepLimits limits;
    limits.stepTimeoutMs = 300;
    auto stream = openTcpStream(QStringLiteral("127.0.0.1"), listener.serverPort(), limits);
    SshTransport t(std::move(stream));
    SshErrorKind kind{};
    EXPECT_EQ(sshFailure([&] { t.versionExchange(); }, &kind), QStringLiteral("timed out waiting for the server"));
    EXPECT_EQ(kind, SshErrorKind::timeout);

    // With a limit of one minute the timeout cannot be what ends this wait, so the failure has to
    // come from the token.
    limits.stepTimeoutMs = 60000;
    limits.cancel = std::make_shared<CancelToken>();
    SshTransport c(openTcpStream(QStringLiteral("127.0.0.1"), listener.serverPort(), limits));
    auto token = limits.cancel;
    // The short sleep lets versionExchange start waiting before the flag is set. The lambda copies
    // the shared pointer, so the token lives as long as the thread needs it.
    std::thread canceller([token] {
        QThread::msleep(100);
        token->cancelled = true;
    });
    EXPECT_EQ(sshFailure([&] { c.versionExchange(); }), QStringLiteral("cancelled"));
    // The join must come before the end of the scope, because destroying a std::thread that is
    // still joinable terminates the program.
    canceller.join();

    const int closedPort = freeLoopbackPort();
    EXPECT_EQ(sshFailure([&] { openTcpStream(QStringLiteral("127.0.0.1"), closedPort, {}); }, &kind),
              QStringLiteral("Connection refused"));
    EXPECT_EQ(kind, SshErrorKind::connection);
}

// ---- session channel and SFTP ----------------------------------------------------------------

QByteArray channelData(const QByteArray &data) {
    // Message 94 is addressed by the receiver's channel number, so the scripts use 0 for the
    // client's channel, whereas messages from the client carry the server's number.
    return packet(SshWriter().writeByte(94).writeUint32(0).writeString(data).sshBytes());
}

// A channel that is ready for use without key exchange, login or opening. Members are initialised
// in declaration order, and the order matters: stream must be set to null before transportFor
// writes the pointer through it, and the transport must exist before the channel that is built on
// it.
struct ChannelRig {
    ScriptedStream *stream = nullptr;
    SshTransport transport;
    SshChannel channel;
    explicit ChannelRig(const QByteArray &incoming, qint64 window = 1 << 21, qint64 maxPacket = 32768)
        : transport(transportFor(incoming, 1 << 20, &stream)), channel(transport) {
        // 5 differs from the client's own channel number 0, so a message sent with the wrong one
        // of the two would show.
        channel.remoteChannel = 5;
        channel.remoteWindow = window;
        channel.remoteMaxPacket = maxPacket;
    }
    // Works because the transport has no keys yet and the client's packets are still in the clear.
    QList<QByteArray> sent() const { return sentPayloads(*stream->sent); }
};

TEST(SshSessionChannel, SendingHonoursMaxPacketAndWindow) {
    ChannelRig small(QByteArray(), 1 << 21, 16384);
    // 40000 bytes are cut at the server's packet limit: 16384 + 16384 + 7232. The window of 2 MiB
    // plays no part in this case.
    writeChannelData(small.channel, QByteArray(40000, 'd'));
    QList<int> sizes;
    // In each payload the type byte and the 4-byte channel number come first, so the data string
    // starts at offset 5.
    for (const QByteArray &p : small.sent())
        sizes.append(int(SshReader(p, 5).readString().size()));
    EXPECT_EQ(sizes, (QList<int>{16384, 16384, 7232}));

    // With a window of 1000 the first message carries 1000 bytes and the sender must then read
    // until the server grants more. The grant of 5000 covers the remaining 2000 and leaves 3000. A
    // sender that ignored the window would put out one message of 3000.
    ChannelRig window(packet(SshWriter().writeByte(93).writeUint32(0).writeUint32(5000).sshBytes()), 1000);
    writeChannelData(window.channel, QByteArray(3000, 'd'));
    sizes.clear();
    for (const QByteArray &p : window.sent())
        sizes.append(int(SshReader(p, 5).readString().size()));
    EXPECT_EQ(sizes, (QList<int>{1000, 2000}));
    EXPECT_EQ(window.channel.remoteWindow, 3000);
}

TEST(SshSessionChannel, ReceiveWindowIsRefilledBelowHalf) {
    // 1048576 bytes leave the window at exactly half: nothing yet. One byte more: an adjustment.
    ChannelRig half(channelData(QByteArray(32768, 'a')).repeated(32) + channelData("b"));
    // 32 blocks of 32768 bytes make 1048576, exactly half of the 2097152 window.
    readChannelBytes(half.channel, 1048576);
    EXPECT_TRUE(half.sent().isEmpty());
    EXPECT_EQ(half.channel.localWindow, 1048576);
    // The window now falls to 1048575, below half. The adjustment grants 2097152 - 1048575 =
    // 1048577, which brings it back to full size and not merely up by a fixed step.
    readChannelBytes(half.channel, 1);
    ASSERT_EQ(half.sent().size(), 1);
    SshReader adjust(half.sent()[0]);
    EXPECT_EQ(adjust.readByte(), 93);
    EXPECT_EQ(adjust.readUint32(), 5u);
    EXPECT_EQ(adjust.readUint32(), 1048577u);
    EXPECT_EQ(half.channel.localWindow, 2097152);
}

TEST(SshSessionChannel, ExtendedDataRequestsAndEarlyEof) {
    // Type 95 with code 1 is the remote side's stderr. Its bytes must not get into the result,
    // since they would corrupt the SFTP stream carried by the same channel.
    const QByteArray extended = packet(SshWriter().writeByte(95).writeUint32(0).writeUint32(1).writeString("stderr").sshBytes());
    const QByteArray keepalive =
        packet(SshWriter().writeByte(98).writeUint32(0).writeText("keepalive@openssh.com").writeBool(true).sshBytes());
    const QByteArray global = packet(SshWriter().writeByte(80).writeText("keepalive@openssh.com").writeBool(true).sshBytes());
    const QByteArray eof = packet(SshWriter().writeByte(96).writeUint32(0).sshBytes());
    // The empty data message in the middle must not be taken for the end of the stream; only
    // message 96 is.
    ChannelRig rig(channelData("abc") + extended + keepalive + global + channelData(QByteArray()) + channelData("def") + eof);
    EXPECT_EQ(readChannelBytes(rig.channel, 6), QByteArray("abcdef"));
    // Requests that want a reply are answered (with failure), so a server's keep-alive is met.
    const QList<QByteArray> sent = rig.sent();
    ASSERT_EQ(sent.size(), 2);
    // The channel request is answered with message 100 and the server's channel number. The global
    // request belongs to no channel, so its refusal is the single byte 0x52, type 82.
    EXPECT_EQ(sent[0].toHex(), SshWriter().writeByte(100).writeUint32(5).sshBytes().toHex());
    EXPECT_EQ(sent[1].toHex(), QByteArray("52"));
    // The end of file was still unread after the six bytes, and it becomes a failure only when
    // more data is asked for.
    EXPECT_EQ(sshFailure([&] { readChannelBytes(rig.channel, 1); }), QStringLiteral("channel closed before enough data"));
}

TEST(SshSessionChannel, OpeningFailures) {
    const QByteArray refusedOpen =
        packet(SshWriter().writeByte(92).writeUint32(0).writeUint32(1).writeText("prohibited").writeText("").sshBytes());
    SshTransport a = transportFor(refusedOpen);
    EXPECT_EQ(sshFailure([&] { openSessionChannel(a); }), QStringLiteral("channel open failed (1): prohibited"));
    // The fields are the client's channel, the server's channel 3, the server's window and its
    // largest packet. The channel opens, so the failure that follows belongs to the subsystem
    // request.
    const QByteArray confirm =
        packet(SshWriter().writeByte(91).writeUint32(0).writeUint32(3).writeUint32(100000).writeUint32(32768).sshBytes());
    SshTransport b = transportFor(confirm + packet(SshWriter().writeByte(100).writeUint32(0).sshBytes()));
    EXPECT_EQ(sshFailure([&] { openSessionChannel(b); }), QStringLiteral("server refused the sftp subsystem"));
}

// An SFTP packet has a 4-byte length in front, the same shape as an SSH string, so writeString
// does the framing. Each packet travels in one channel data message.
QByteArray sftp(const QByteArray &body) { return channelData(SshWriter().writeString(body).sshBytes()); }
// Code 0 serves as the answer to CLOSE and code 1 as the end of a file or a listing.
QByteArray sftpStatus(quint32 code) { return sftp(SshWriter().writeByte(101).writeUint32(1).writeUint32(code).sshBytes()); }
QByteArray sftpData(const QByteArray &data) {
    return sftp(SshWriter().writeByte(103).writeUint32(1).writeString(data).sshBytes());
}
// The reply to an open request, with the one-byte handle "h". Its length matters to the offset
// computed in the read test below.
const QByteArray kHandle = sftp(SshWriter().writeByte(102).writeUint32(1).writeString("h").sshBytes());

TEST(SftpReplies, ReadLoopsAndErrors) {
    // A 32768-byte file: the second READ is answered with end of file.
    ChannelRig exact(kHandle + sftpData(QByteArray(32768, 'x')) + sftpStatus(1) + sftpStatus(0));
    // The script must hold one reply for each request, in order: handle, data, end of file, and a
    // last status for CLOSE. The same pattern is used for all read cases here.
    SftpClient a(exact.channel);
    EXPECT_EQ(sftpReadFile(a, "/f", 32768, {}, {}).size(), 32768);
    int reads = 0;
    // Inside the data string, 4 bytes of SFTP length precede the type byte, so index 4 tells the
    // requests apart: 5 is READ, 4 is CLOSE.
    for (const QByteArray &p : exact.sent())
        reads += SshReader(p, 5).readString().mid(4, 1) == QByteArray(1, char(5));
    EXPECT_EQ(reads, 2);
    // Short blocks are read on from the new offset.
    ChannelRig shortBlocks(kHandle + sftpData("abc") + sftpData("de") + sftpStatus(1) + sftpStatus(0));
    SftpClient b(shortBlocks.channel);
    EXPECT_EQ(sftpReadFile(b, "/f", std::nullopt, {}, {}), QByteArray("abcde"));
    // Index 0 is the open request and 1 to 3 are the READs.
    const QByteArray thirdRead = SshReader(shortBlocks.sent()[3], 5).readString();
    // The file offset comes after the length (4), type (1), request id (4), handle length (4) and
    // the one-byte handle. The first two blocks gave 3 + 2 bytes, so the third READ asks from 5.
    EXPECT_EQ(SshReader(thirdRead, 4 + 1 + 4 + 4 + 1).readUint64(), 5u);
    // A failing READ names the status and the path, and the handle is still closed.
    ChannelRig failing(kHandle + sftpStatus(4) + sftpStatus(0));
    SftpClient c(failing.channel);
    EXPECT_EQ(sshFailure([&] { sftpReadFile(c, "/f", std::nullopt, {}, {}); }), QStringLiteral("SFTP error (4) for /f"));
    EXPECT_EQ(SshReader(failing.sent().last(), 5).readString().at(4), char(4)); // CLOSE
    // Cancelling between READs closes the handle.
    ChannelRig cancelled(kHandle + sftpData("abc") + sftpStatus(0));
    SftpClient d(cancelled.channel);
    int asked = 0;
    // The callback answers no the first time and yes the second, so one block is read before the
    // loop stops. The script has no reply for a second READ other than the one meant for CLOSE.
    EXPECT_EQ(sshFailure([&] { sftpReadFile(d, "/f", std::nullopt, [&] { return ++asked > 1; }, {}); }),
              QStringLiteral("cancelled"));
    EXPECT_EQ(SshReader(cancelled.sent().last(), 5).readString().at(4), char(4));
}

TEST(SftpReplies, VersionAndPacketBounds) {
    // A server answering with a version above what the client can use is accepted, one below is
    // refused.
    for (quint32 version : {6u, 2u}) {
        const QByteArray confirm =
            packet(SshWriter().writeByte(91).writeUint32(0).writeUint32(3).writeUint32(100000).writeUint32(32768).sshBytes());
        const QByteArray success = packet(SshWriter().writeByte(99).writeUint32(0).sshBytes());
        SshSession session;
        // The transport is put into the session directly, so openSftp starts at the channel: open
        // confirmation, success for the subsystem, then the server's version packet, type 2.
        session.transport = std::make_unique<SshTransport>(
            std::make_unique<ScriptedStream>(confirm + success + sftp(SshWriter().writeByte(2).writeUint32(version).sshBytes())));
        const QString failure = sshFailure([&] { openSftp(session); });
        EXPECT_EQ(failure, version == 6 ? QStringLiteral("no failure") : QStringLiteral("unsupported SFTP version 2"));
    }
    // Four zero bytes declare a packet of length 0, which has no room for the type byte that each
    // packet needs.
    ChannelRig empty(channelData(QByteArray(4, '\0')));
    SftpClient a(empty.channel);
    EXPECT_EQ(sshFailure([&] { readSftpPacket(a); }), QStringLiteral("empty SFTP packet"));
    // A hostile length is refused before anything is buffered for it.
    ChannelRig huge(channelData(SshWriter().writeUint32(0x7FFFFFFF).sshBytes()));
    // The script has nothing after the length. Had the client tried to read the body, the failure
    // would be about the closed connection and not about the size.
    SftpClient b(huge.channel);
    EXPECT_EQ(sshFailure([&] { readSftpPacket(b); }), QStringLiteral("SFTP packet too large: 2147483647"));
}

TEST(SftpReplies, ListingSkipsDotEntries) {
    SshWriter name;
    // A NAME reply, type 104, with a request id and a count of 4. The count must match the number
    // of entries the loop writes.
    name.writeByte(104).writeUint32(1).writeUint32(4);
    // Each entry is a name, a long listing text and attributes. Flag 0x4 means that only
    // permissions follow. 0x41ED is a directory, 0xA1FF (octal 0120777) a symbolic link, which is
    // listed as not being a directory because its target is unknown here.
    for (const auto &[n, perms] : {std::pair{".", 0x41ED}, {"..", 0x41ED}, {"dir", 0x41ED}, {"link", 0xA1FF}})
        name.writeText(QLatin1String(n)).writeText("long").writeUint32(0x4).writeUint32(perms);
    ChannelRig rig(kHandle + sftp(name.sshBytes()) + sftpStatus(1) + sftpStatus(0));
    SftpClient c(rig.channel);
    const QList<RemoteListEntry> entries = sftpListDirectory(c, "/d");
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].name, QStringLiteral("dir"));
    EXPECT_TRUE(entries[0].isDirectory);
    EXPECT_EQ(entries[1].name, QStringLiteral("link"));
    EXPECT_FALSE(entries[1].isDirectory);
    SshLocation l{"me", "host", "/srv", 2222, {}};
    EXPECT_EQ(sshChildPath(l, "a.txt"), QStringLiteral("scp://me@host:2222/srv/a.txt"));
    // The default port is left out of the address, and a base path that already ends in a slash
    // does not get a second one.
    l.port = 22;
    l.path = "/srv/";
    EXPECT_EQ(sshChildPath(l, "sub"), QStringLiteral("scp://me@host/srv/sub"));
}

// ---- known_hosts ------------------------------------------------------------------------------

TEST(SshKnownHosts, LinesPathsAndVerification) {
    const QByteArray keyA = SshWriter().writeText("ssh-ed25519").writeString(QByteArray(32, 'a')).sshBytes();
    const QByteArray keyB = SshWriter().writeText("ssh-ed25519").writeString(QByteArray(32, 'b')).sshBytes();
    const QString a = QString::fromLatin1(keyA.toBase64()), b = QString::fromLatin1(keyB.toBase64());
    const QString fpA = hostKeyFingerprint(parseSshHostKey(keyA)), fpB = hostKeyFingerprint(parseSshHostKey(keyB));
    // "SHA256:" is 7 characters. A 32-byte digest is 44 characters in base64, of which the last is
    // padding that the fingerprint leaves out.
    EXPECT_EQ(fpA.size(), 7 + 43);
    // Comments, blank lines, lines with too few fields, hashed hosts, other key types and broken
    // base64 are passed over without stopping the parse. A comma list files the key under each
    // name, and a host listed twice keeps both keys in file order.
    const KnownHosts table = parseKnownHostsLines({
        "# comment", "", "only two", "|1|hashed= ssh-ed25519 " + a, "rsahost ssh-rsa " + a, "bad ssh-ed25519 !!!",
        "one,two ssh-ed25519 " + a, "[alt]:2222 ssh-ed25519 " + a, "[alt] ssh-ed25519 " + a, "twice ssh-ed25519 " + a,
        "twice ssh-ed25519 " + b,
    });
    const std::pair<QString, QStringList> expected[] = {
        {"one:22", {fpA}}, {"two:22", {fpA}}, {"alt:2222", {fpA}}, {"alt:22", {}}, {"twice:22", {fpA, fpB}},
        {"rsahost:22", {}}, {"bad:22", {}}, {"only:22", {}}, {"one:2222", {}},
    };
    for (const auto &[hostPort, fingerprints] : expected) {
        const QStringList parts = hostPort.split(':');
        EXPECT_EQ(table.fingerprintsFor(parts[0], parts[1].toInt()), fingerprints) << hostPort.toStdString();
    }

    // The file is $HOME/.ssh/known_hosts with "/" separators; USERPROFILE when HOME is unset.
    QTemporaryDir home;
    QDir(home.path()).mkpath(".ssh");
    writeFile(home.filePath(".ssh/known_hosts"), ("h ssh-ed25519 " + a + "\n").toUtf8());
    // The environment belongs to the whole process, so HOME is saved here and put back before
    // other tests can see the temporary directory.
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", home.path().toLocal8Bit());
    EXPECT_EQ(loadKnownHosts().fingerprintsFor("h", 22), QStringList{fpA});
    qunsetenv("HOME");
    qputenv("USERPROFILE", home.path().toLocal8Bit());
    EXPECT_EQ(loadKnownHosts().fingerprintsFor("h", 22), QStringList{fpA});
    qunsetenv("USERPROFILE");
    qputenv("HOME", oldHome);

    KnownHosts known{{"h:22", fpA}};
    EXPECT_EQ(sshFailure([&] { verifyHostKey(known, "h", 22, parseSshHostKey(keyA), {}); }), QStringLiteral("no failure"));
    // The callback would accept anything, but a known host with another key is refused without
    // consulting it, so a user cannot click a changed key away.
    EXPECT_EQ(sshFailure([&] { verifyHostKey(known, "h", 22, parseSshHostKey(keyB), [](auto, auto, auto) { return true; }); }),
              "host key for h:22 has changed (expected " + fpA + ", got " + fpB + "); refusing to connect");
    int asked = 0;
    // Accepts fpB only, so the same callback declines keyA and confirms keyB, and the counter
    // shows how often it was consulted.
    auto confirm = [&](const QString &, int, const QString &fp) {
        ++asked;
        return fp == fpB;
    };
    // A declined unknown key and a changed key are different failures (the user is told which).
    SshErrorKind declined = SshErrorKind::connection, changed = SshErrorKind::connection;
    EXPECT_TRUE(sshFailure([&] { verifyHostKey(known, "new", 22, parseSshHostKey(keyA), confirm); }, &declined)
                    .contains("not trusted"));
    EXPECT_EQ(declined, SshErrorKind::hostKeyNotTrusted);
    sshFailure([&] { verifyHostKey(known, "h", 22, parseSshHostKey(keyB), confirm); }, &changed);
    EXPECT_EQ(changed, SshErrorKind::hostKey);
    // The confirmation is stored in known, which is why the next, identical call succeeds without
    // a question. The two questions are this one and the declined one above; the changed key asked
    // none.
    EXPECT_EQ(sshFailure([&] { verifyHostKey(known, "new", 22, parseSshHostKey(keyB), confirm); }), QStringLiteral("no failure"));
    EXPECT_EQ(sshFailure([&] { verifyHostKey(known, "new", 22, parseSshHostKey(keyB), confirm); }), QStringLiteral("no failure"));
    EXPECT_EQ(asked, 2); // the confirmed key is remembered for the run

    // The window's table: known_hosts is read at the first check; a confirmed key is not asked
    // about again; a listed key with another fingerprint is refused without asking.
    qputenv("HOME", home.path().toLocal8Bit());
    SessionKnownHosts session;
    int questions = 0;
    // The callback counts and always agrees, so a refusal below cannot come from the user's
    // answer. The check takes the raw key blob, not a parsed key.
    const HostKeyCheck check = session.hostKeyCheck([&](const QString &, int, const QString &) { return ++questions > 0; });
    EXPECT_NO_THROW(check("h", 22, keyA));
    // HOME is put back straight after the first check. The refusal on the next check therefore
    // shows that the table was kept from the first one and not read again.
    qputenv("HOME", oldHome);
    EXPECT_EQ(questions, 0);
    EXPECT_THROW(check("h", 22, keyB), SshException);
    EXPECT_NO_THROW(check("other", 2222, keyB));
    EXPECT_NO_THROW(check("other", 2222, keyB));
    // Only the first check of the unlisted host asked.
    EXPECT_EQ(questions, 1);
}

} // namespace
