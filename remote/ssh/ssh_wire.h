#pragma once
// The SSH client's shared vocabulary: the one exception type of every SSH and SFTP layer, the
// wire codecs of RFC 4251 (uint32, string, name-list, mpint), host-key blobs, known_hosts host
// fields and the SFTP attribute and status records.

#include "remote/remote_fetch.h"

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace pelidorn {

// hostKey: the key is refused (changed, revoked, a bad signature); hostKeyNotTrusted: an unknown key
// nobody accepted (declined, or no one to ask).
enum class SshErrorKind { connection, hostKey, hostKeyNotTrusted, auth, protocol, notFound, timeout };
QString enumName(SshErrorKind kind); // "connection", ...

class SshException : public std::exception {
public:
    SshException(SshErrorKind kind, QString message);
    // A connection that was made and then ended by the server (closed, reset, or a DISCONNECT):
    // kind connection, but not a refused one.
    static SshException endedByServer(QString message);
    bool serverEnded() const { return m_serverEnded; }
    SshErrorKind kind() const { return m_kind; }
    const QString &message() const { return m_message; }
    // "SshException(SshErrorKind.protocol, banner line too long)".
    QString toString() const;
    const char *what() const noexcept override { return m_what.constData(); }

private:
    SshErrorKind m_kind;
    QString m_message;
    QByteArray m_what;
    bool m_serverEnded = false;
};

// Malformed bytes from the peer (a field cut short, bad UTF-8, a bad packet). The transport turns
// it into SshException protocol with the same message.
class SshFormatError : public std::runtime_error {
public:
    explicit SshFormatError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

class SshWriter {
public:
    SshWriter &writeByte(int value);
    SshWriter &writeBool(bool flag);
    SshWriter &writeUint32(quint32 value);
    SshWriter &writeUint64(quint64 value);
    SshWriter &writeRaw(const QByteArray &bytes);
    SshWriter &writeString(const QByteArray &bytes);
    SshWriter &writeText(const QString &text);
    SshWriter &writeNameList(const QStringList &names);
    // A non-negative integer given as unsigned big-endian bytes.
    SshWriter &writeMpint(const QByteArray &magnitude);
    const QByteArray &sshBytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

class SshReader {
public:
    explicit SshReader(QByteArray bytes, int position = 0) : m_bytes(std::move(bytes)), m_pos(position) {}
    int readByte();
    quint32 readUint32();
    quint64 readUint64();
    QByteArray readBytes(int n);
    QByteArray readString();
    QString readText();
    QByteArray readMpintBytes();
    QStringList readNameList();
    int position() const { return m_pos; }
    int remaining() const { return int(m_bytes.size()) - m_pos; }

private:
    void need(qint64 n) const;
    QByteArray m_bytes;
    int m_pos;
};

// Decodes strict UTF-8; malformed input fails with a format error.
QString sshDecodeUtf8(const QByteArray &bytes);

// ---- Big integers (unsigned big-endian magnitudes, without leading zero bytes) ------------

// The bytes as an unsigned number, normalised: no leading zero bytes; zero is empty.
QByteArray bytesToBigInt(const QByteArray &bytes);
int bigIntBitLength(const QByteArray &magnitude);

// ---- Host keys -----------------------------------------------------------------------------

struct RsaPublicKey {
    QByteArray n; // magnitudes as bytesToBigInt gives them
    QByteArray e;
};

struct SshHostKey {
    QByteArray blob;
    std::optional<QByteArray> ed25519; // 32 bytes
    std::optional<RsaPublicKey> rsa;
};

SshHostKey parseSshHostKey(const QByteArray &blob);

// "[host]:2222" -> (host, 2222); anything else -> (field, 22).
std::pair<QString, int> splitKnownHostsHost(const QString &field);

// Lines of a UTF-8 text file split at "\n", "\r\n" or "\r"; fails on a read error or bad UTF-8.
QStringList readTextFileLines(const QString &path);


// ---- SFTP records --------------------------------------------------------------------------

struct SftpAttributes {
    std::optional<qint64> size;
    std::optional<quint32> permissions;
    std::optional<QDateTime> modified; // UTC, whole seconds
    bool isDirectory() const { return permissions && (*permissions & 0xF000) == 0x4000; }
};

SftpAttributes readSftpAttributes(SshReader &reader);

// Reads the id and the status code of a STATUS reply and throws the matching SshException.
[[noreturn]] void raiseSftpStatus(const QByteArray &statusFields, const QString &path);

RemoteFetchException sshErrorToFetchError(const SshException &error, const std::shared_ptr<CancelToken> &cancel);

} // namespace pelidorn
