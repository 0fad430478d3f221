#pragma once
// FTP and FTPS (explicit AUTH TLS and implicit TLS on port 990): one control connection per
// operation, a fresh passive data connection per transfer or listing, and the three operations the
// remote service calls for an ftp:// or ftps:// location: fetch a file, stat it for the watch, and
// list a folder. The conversation is blocking and runs on a worker thread over ByteStream, so each
// wait has the step time-out and notices the cancel token.

#include "remote/byte_stream.h"
#include "remote/remote_fetch.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <deque>
#include <memory>
#include <optional>

namespace pelidorn {

enum class FtpErrorKind { connection, auth, notFound, timeout, protocol, isDirectory };
QString enumName(FtpErrorKind kind); // "connection", ...

class FtpException : public std::exception {
public:
    FtpException(FtpErrorKind kind, QString message);
    FtpErrorKind kind() const { return m_kind; }
    const QString &message() const { return m_message; }
    // "FtpException(FtpErrorKind.timeout, Control reply timed out)".
    QString toString() const;
    const char *what() const noexcept override { return m_what.constData(); }

private:
    FtpErrorKind m_kind;
    QString m_message;
    QByteArray m_what;
};

// The failure as the rest of the program knows it: a cancelled token always gives cancelled
// "Cancelled"; otherwise connection → connectionRefused, auth → unauthorized, protocol → unknown,
// the others keep their kind, and the message carries over.
RemoteFetchException ftpErrorToFetchError(const FtpException &error, const std::shared_ptr<CancelToken> &cancel);

struct FtpReply {
    int code = 0;
    QString text; // a multi-line reply's lines joined with "\n"
    bool operator==(const FtpReply &) const = default;
};

// Turns the received bytes of a control connection into replies. UTF-8 is decoded across chunk
// borders (a character split between two reads stays whole); malformed bytes are replaced.
class FtpReplyReader {
public:
    // Replies completed by this chunk, oldest first. Throws protocol when a line or a multi-line
    // reply grows past what any server sends.
    QList<FtpReply> feed(const QByteArray &bytes);
    // Forgets everything buffered: bytes that arrived before TLS began must not be read as if
    // they came through it.
    void reset() { *this = FtpReplyReader(); }

    static constexpr int maxLineLength = 64 * 1024;
    static constexpr int maxReplyLines = 10000;
    // All lines of one multi-line reply together (a greeting or a FEAT list is a few KB).
    static constexpr qsizetype maxReplyChars = 1024 * 1024;
    // Lines without a reply code between replies; a server that sends only such lines is not
    // answering.
    static constexpr int maxStrayLines = 1000;

private:
    void handleLine(QString line, QList<FtpReply> &out);

    QByteArray m_undecoded; // the start of a character whose rest has not arrived yet
    QString m_pending;
    std::optional<int> m_multiLineCode;
    QStringList m_lines;
    qsizetype m_replyChars = 0;
    int m_strayLines = 0;
};

std::optional<int> parsePasvPort(const QString &replyText);
std::optional<int> parseEpsvPort(const QString &replyText);
// "YYYYMMDDHHMMSS[.fff]" as UTC; none when shorter than 14 characters or not numbers.
std::optional<QDateTime> parseFtpTime(const QString &text);

struct FtpListingEntry {
    QString name;
    bool isDirectory = false;
    std::optional<qint64> size;
    std::optional<QDateTime> modified;
    bool operator==(const FtpListingEntry &) const = default;
};
QList<FtpListingEntry> parseMlsdListing(const QString &text);
QList<FtpListingEntry> parseUnixListing(const QString &text);

// Where a connection may open its streams; tests hand their own trust to TLS.
struct FtpTransport {
    StepLimits limits;
    // Authorities to trust besides none (empty: the system's). The shipped program never sets
    // them; tests trust their own test authority in-process.
    QList<QSslCertificate> trustedAuthorities;
};

// One control connection. Every remote operation opens its own and quits it.
class FtpConnection {
public:
    // Connects (implicit TLS on port 990 of an ftps location, else plain and AUTH TLS for ftps),
    // reads the greeting and asks for UTF-8 names. Throws FtpException.
    static std::unique_ptr<FtpConnection> connect(const QString &host, int port, bool secure, const FtpTransport &transport);
    ~FtpConnection();

    FtpReply sendCommand(const QString &command);
    FtpReply readReply();
    // USER/PASS; then on a secure connection PBSZ 0 and PROT P, which must both be accepted: an
    // ftps location never moves file data or listings in the clear.
    void login(const QString &user, const QString &password);
    std::unique_ptr<TcpByteStream> openDataConnection();
    std::optional<qint64> size(const QString &path);
    std::optional<QDateTime> modificationTime(const QString &path);
    bool changeDirectory(const QString &path);
    // RETR into memory: at most kMaxRemoteFileBytes, cancellable, with progress(received, total).
    QByteArray retrieve(const QString &path, std::optional<qint64> expectedSize,
                        const std::function<bool()> &cancelled,
                        const std::function<void(qint64, std::optional<qint64>)> &progress);
    // MLSD, falling back to LIST.
    QList<FtpListingEntry> listDirectory(const QString &path);
    // QUIT without waiting for the answer, then close; never throws.
    void quit();

    bool dataProtected() const { return m_dataProtected; }
    // A listing larger than this, or one that does not end within listingTimeoutMs, fails.
    static constexpr qint64 maxListingBytes = 16 * 1024 * 1024;
    static constexpr int listingTimeoutMs = 120000;

private:
    FtpConnection(QString host, bool secure, FtpTransport transport);
    StreamTlsOptions tlsOptions() const;
    QString readDataText(TcpByteStream &data);

    QString m_host;
    bool m_secure = false;
    bool m_dataProtected = false;
    FtpTransport m_transport;
    std::unique_ptr<TcpByteStream> m_control;
    FtpReplyReader m_reader;
    std::deque<FtpReply> m_replies;
};

// The three operations of the remote service, as blocking calls (throw RemoteFetchException).
RemoteFetchResult fetchFtpFile(const FtpLocation &location, const RemoteCredential &credential,
                               const RemoteFetchRequest &request, const FtpTransport &transport);
RemoteStat statFtpFile(const FtpLocation &location, const RemoteCredential &credential, const FtpTransport &transport);
QList<RemoteListEntry> listFtpEntries(const FtpLocation &location, const RemoteCredential &credential,
                                      const FtpTransport &transport);

// "ftp://user@host[:port]/folder/name[/]": the user is always written, the port when not the
// default (990 for ftps, else 21).
QString ftpChildPath(const FtpLocation &folder, const QString &name, bool isDirectory);
// user "@" host [":" port when not the default].
QString ftpCredentialKey(const FtpLocation &location);

// The client the fetch dispatch registers for ftp:// and ftps://.
RemoteProtocolClient ftpRemoteClient();
// The same with extra trusted authorities, for tests against their own servers.
RemoteProtocolClient ftpRemoteClient(const QList<QSslCertificate> &trustedAuthorities);

} // namespace pelidorn
