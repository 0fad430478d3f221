/*
 * Converts between SSH's binary data types and Qt values, and reads the formats built from them:
 * host key blobs, SFTP attributes and SFTP status replies. SshWriter appends to one buffer and
 * returns itself so that calls chain; SshReader moves a position through a packet and throws
 * SshFormatError before it would read past the end. Failures of a session travel as SshException
 * with a kind, which sshErrorToFetchError finally turns into the error a fetch reports. Helpers
 * for known_hosts fields and text files share the same strict UTF-8 decoding.
 */
#include "remote/ssh/ssh_wire.h"

#include <QFile>
#include <QTextCodec>

namespace pelidorn {

QString enumName(SshErrorKind kind) {
    // Without a default the compiler can warn when a new kind has no name; the return below serves
    // values outside the enum.
    switch (kind) {
    case SshErrorKind::connection: return QStringLiteral("connection");
    case SshErrorKind::hostKey: return QStringLiteral("hostKey");
    case SshErrorKind::hostKeyNotTrusted: return QStringLiteral("hostKeyNotTrusted");
    case SshErrorKind::auth: return QStringLiteral("auth");
    case SshErrorKind::protocol: return QStringLiteral("protocol");
    case SshErrorKind::notFound: return QStringLiteral("notFound");
    case SshErrorKind::timeout: return QStringLiteral("timeout");
    }
    return QStringLiteral("protocol");
}

// toString reads the kind and the message, so both members must be declared before m_what: members
// are initialised in declaration order.
SshException::SshException(SshErrorKind kind, QString message)
    : m_kind(kind), m_message(std::move(message)), m_what(toString().toUtf8()) {}

SshException SshException::endedByServer(QString message) {
    SshException e(SshErrorKind::connection, std::move(message));
    // Sets apart a connection that was made and then ended from one that never came about;
    // sshErrorToFetchError reports the two differently.
    e.m_serverEnded = true;
    return e;
}

QString SshException::toString() const {
    return QStringLiteral("SshException(SshErrorKind.") + enumName(m_kind) + QStringLiteral(", ") + m_message +
           QLatin1Char(')');
}

// ---- SshWriter --------------------------------------------------------------------------------

SshWriter &SshWriter::writeByte(int value) {
    m_bytes.append(char(value & 0xFF));
    return *this;
}

SshWriter &SshWriter::writeBool(bool flag) { return writeByte(flag ? 1 : 0); }

SshWriter &SshWriter::writeUint32(quint32 value) {
    // Most significant byte first whatever the machine's own order: 0x01020304 is sent as 01 02 03
    // 04.
    const char b[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    m_bytes.append(b, 4);
    return *this;
}

SshWriter &SshWriter::writeUint64(quint64 value) {
    writeUint32(quint32(value >> 32));
    return writeUint32(quint32(value));
}

SshWriter &SshWriter::writeRaw(const QByteArray &bytes) {
    m_bytes.append(bytes);
    return *this;
}

SshWriter &SshWriter::writeString(const QByteArray &bytes) {
    writeUint32(quint32(bytes.size()));
    return writeRaw(bytes);
}

// The length prefix counts UTF-8 bytes, not characters: a single "é" is written with length 2.
SshWriter &SshWriter::writeText(const QString &text) { return writeString(text.toUtf8()); }

// Names are not escaped, so none may contain a comma. An empty list becomes a string of length 0.
SshWriter &SshWriter::writeNameList(const QStringList &names) {
    return writeText(names.join(QLatin1Char(',')));
}

// Takes an unsigned big-endian number. Leading zeros go because an mpint must be as short as
// possible, and zero itself is written as length 0.
SshWriter &SshWriter::writeMpint(const QByteArray &magnitude) {
    int start = 0;
    while (start < magnitude.size() && magnitude.at(start) == '\0')
        ++start;
    const QByteArray rest = magnitude.mid(start);
    if (rest.isEmpty())
        return writeUint32(0);
    // An mpint is signed, so a set top bit would read as negative; a zero byte goes in front. The
    // magnitude 80 becomes 00 00 00 02 00 80.
    if (quint8(rest[0]) & 0x80) {
        writeUint32(quint32(rest.size() + 1));
        writeByte(0);
        return writeRaw(rest);
    }
    return writeString(rest);
}

// ---- SshReader --------------------------------------------------------------------------------

void SshReader::need(qint64 n) const {
    // Throws before the position moves, so a failed fixed-size read leaves the reader where it
    // was.
    if (n < 0 || n > remaining())
        throw SshFormatError(QStringLiteral("SSH packet truncated"));
}

int SshReader::readByte() {
    need(1);
    return quint8(m_bytes[m_pos++]);
}

quint32 SshReader::readUint32() {
    need(4);
    // Read as unsigned bytes, since a plain char of 0x80 or more could be sign-extended and spoil
    // the shifts.
    const auto *p = reinterpret_cast<const quint8 *>(m_bytes.constData() + m_pos);
    m_pos += 4;
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

quint64 SshReader::readUint64() {
    need(8);
    // Needs a statement of its own: C++ does not fix which operand of | is evaluated first, and
    // the halves could be swapped.
    const quint64 high = readUint32();
    return (high << 32) | readUint32();
}

QByteArray SshReader::readBytes(int n) {
    need(n);
    QByteArray out = m_bytes.mid(m_pos, n);
    m_pos += n;
    return out;
}

QByteArray SshReader::readString() {
    need(4);
    const int start = m_pos;
    const quint32 length = readUint32();
    // Compared in 64 bits, because a length of 2^31 or more would turn negative as an int. The
    // position goes back to the length field, so the failed read consumes nothing.
    if (qint64(length) > remaining()) {
        m_pos = start;
        throw SshFormatError(QStringLiteral("SSH packet truncated"));
    }
    return readBytes(int(length));
}

QString sshDecodeUtf8(const QByteArray &bytes) {
    QTextCodec::ConverterState state(QTextCodec::ConvertInvalidToNull);
    const QString text = QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), int(bytes.size()), &state);
    // remainingChars catches a sequence cut off at the end of the data, which does not count as an
    // invalid character.
    if (state.invalidChars > 0 || state.remainingChars > 0)
        throw SshFormatError(QStringLiteral("malformed UTF-8 in SSH text"));
    return text;
}

QString SshReader::readText() {
    const int start = m_pos;
    const QByteArray bytes = readString();
    try {
        return sshDecodeUtf8(bytes);
    } catch (...) {
        // readString has already moved on, so the position is put back here to keep the rule that
        // a failed read consumes nothing.
        m_pos = start;
        throw;
    }
}

QByteArray SshReader::readMpintBytes() {
    QByteArray bytes = readString();
    // Drops the one sign byte writeMpint may add: 00 80 comes back as 80. Further zeros stay;
    // callers that need the shortest form use bytesToBigInt.
    if (!bytes.isEmpty() && bytes.at(0) == '\0')
        bytes.remove(0, 1);
    return bytes;
}

QStringList SshReader::readNameList() {
    const QString text = readText();
    // Splitting an empty text would give a list with one empty name instead of no names.
    if (text.isEmpty())
        return {};
    return text.split(QLatin1Char(','));
}

// ---- Big integers -----------------------------------------------------------------------------

QByteArray bytesToBigInt(const QByteArray &bytes) {
    // The shortest form gives each number a single spelling, with zero as the empty array.
    int start = 0;
    while (start < bytes.size() && bytes.at(start) == '\0')
        ++start;
    return bytes.mid(start);
}

int bigIntBitLength(const QByteArray &magnitude) {
    // Stripped first so that the top byte is not zero: 01 00 01 has two full bytes below a top
    // byte of one bit, 17 bits in all.
    const QByteArray m = bytesToBigInt(magnitude);
    if (m.isEmpty())
        return 0;
    int bits = int(m.size() - 1) * 8;
    for (quint8 top = quint8(m[0]); top; top >>= 1)
        ++bits;
    return bits;
}

// ---- Host keys --------------------------------------------------------------------------------

SshHostKey parseSshHostKey(const QByteArray &blob) {
    SshReader r(blob);
    const QString type = r.readText();
    SshHostKey key;
    // Kept whole, since the fingerprint is the hash of the complete blob and not of the parsed
    // fields.
    key.blob = blob;
    if (type == QLatin1String("ssh-ed25519")) {
        const QByteArray pub = r.readString();
        // An Ed25519 public key is exactly 32 bytes; checking here lets users of a parsed key rely
        // on that size.
        if (pub.size() != 32)
            throw SshFormatError(QStringLiteral("bad ed25519 host key length: ") + QString::number(pub.size()));
        key.ed25519 = pub;
        return key;
    }
    if (type == QLatin1String("ssh-rsa")) {
        // The blob holds the exponent before the modulus, while RsaPublicKey is filled modulus
        // first, so the order of these two reads matters.
        const QByteArray e = bytesToBigInt(r.readMpintBytes());
        const QByteArray n = bytesToBigInt(r.readMpintBytes());
        key.rsa = RsaPublicKey{n, e};
        return key;
    }
    throw SshFormatError(QStringLiteral("unsupported host-key type: ") + type);
}

// "[example.org]:2222" gives example.org and 2222. A field without brackets is returned whole with
// port 22, so the colons of a bare IPv6 address are not taken for a port.
std::pair<QString, int> splitKnownHostsHost(const QString &field) {
    if (field.startsWith(QLatin1Char('['))) {
        const int close = field.indexOf(QLatin1Char(']'), 1);
        if (close > 0) {
            const QString host = field.mid(1, close - 1);
            const QString rest = field.mid(close + 1);
            // Stays 22 when nothing follows the bracket or the port is not a number.
            int port = 22;
            if (rest.startsWith(QLatin1Char(':'))) {
                bool ok = false;
                const int value = rest.mid(1).toInt(&ok, 10);
                if (ok)
                    port = value;
            }
            return {host, port};
        }
    }
    return {field, 22};
}

QStringList readTextFileLines(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(("cannot read " + path + ": " + file.errorString()).toStdString());
    // The file is decoded as a whole, so one malformed sequence anywhere throws SshFormatError and
    // no lines are returned.
    QString text = sshDecodeUtf8(file.readAll());
    // CRLF must be replaced before lone CRs, or each CRLF would turn into two line ends.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'));
    // A final line end leaves an empty piece that is no line; one is removed, so blank lines
    // before it stay. An empty file gives an empty list.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}


// ---- SFTP records -----------------------------------------------------------------------------

SftpAttributes readSftpAttributes(SshReader &reader) {
    // The flags say which fields follow, in a fixed order. Fields nobody keeps must still be read,
    // or the ones after them, and whatever the caller reads next, would start at the wrong place.
    SftpAttributes attributes;
    const quint32 flags = reader.readUint32();
    if (flags & 0x1)
        attributes.size = qint64(reader.readUint64());
    if (flags & 0x2) {
        // User and group id.
        reader.readUint32();
        reader.readUint32();
    }
    if (flags & 0x4)
        attributes.permissions = reader.readUint32();
    if (flags & 0x8) {
        // The access time comes first and is dropped; the modification time follows, in seconds
        // since 1970.
        reader.readUint32();
        attributes.modified = QDateTime::fromSecsSinceEpoch(qint64(reader.readUint32()), Qt::UTC);
    }
    if (flags & 0x80000000u) {
        const quint32 count = reader.readUint32();
        // The count comes from the server, but readString throws once the data runs out, so an
        // inflated count cannot run past the packet.
        for (quint32 i = 0; i < count; ++i) {
            reader.readString();
            reader.readString();
        }
    }
    return attributes;
}

// Every path throws, a status of OK included, so a caller uses this only where a status cannot
// mean success. The fields must start at the request id, after the message type.
void raiseSftpStatus(const QByteArray &statusFields, const QString &path) {
    SshReader r(statusFields);
    r.readUint32();
    const quint32 code = r.readUint32();
    switch (code) {
    case 0: throw SshException(SshErrorKind::protocol, QStringLiteral("unexpected OK status"));
    case 2: throw SshException(SshErrorKind::notFound, QStringLiteral("no such file: ") + path);
    case 3: throw SshException(SshErrorKind::auth, QStringLiteral("permission denied: ") + path);
    default:
        // Only the code is reported; the server's own message text is not read.
        throw SshException(SshErrorKind::protocol,
                           QStringLiteral("SFTP error (") + QString::number(code) + QStringLiteral(") for ") + path);
    }
}

RemoteFetchException sshErrorToFetchError(const SshException &error, const std::shared_ptr<CancelToken> &cancel) {
    // Must come before the switch: the transport reports cancelling as kind protocol, which would
    // end up as unknown. Once the token is set, other failures also count as cancelled.
    if (cancel && cancel->cancelled.load())
        return RemoteFetchException(RemoteFetchErrorKind::cancelled, QStringLiteral("Cancelled"));
    RemoteFetchErrorKind kind = RemoteFetchErrorKind::unknown;
    switch (error.kind()) {
    case SshErrorKind::connection:
        // A server that took the connection and then ended it did not refuse it: the user is told
        // what happened ("connection closed by remote host", the server's DISCONNECT reason) as
        // a failed fetch, not "Connection refused".
        kind = error.serverEnded() ? RemoteFetchErrorKind::unknown : RemoteFetchErrorKind::connectionRefused;
        break;
    case SshErrorKind::hostKey: kind = RemoteFetchErrorKind::hostKeyMismatch; break;
    case SshErrorKind::hostKeyNotTrusted: kind = RemoteFetchErrorKind::hostKeyNotTrusted; break;
    case SshErrorKind::auth: kind = RemoteFetchErrorKind::unauthorized; break;
    case SshErrorKind::protocol: kind = RemoteFetchErrorKind::unknown; break;
    case SshErrorKind::notFound: kind = RemoteFetchErrorKind::notFound; break;
    case SshErrorKind::timeout: kind = RemoteFetchErrorKind::timeout; break;
    }
    return RemoteFetchException(kind, error.message());
}

} // namespace pelidorn
