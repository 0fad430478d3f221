/*
 * Talks FTP and FTPS to fetch a file, read its size and time, or list a folder, and packs these
 * operations into a protocol client for the dispatch. An operation connects, logs in, runs its
 * commands on the control connection and quits, with withConnection holding that order. Reply
 * bytes go through FtpReplyReader into a queue, from which each command takes its answer; file
 * data and listings arrive on separate passive connections, whose end must be confirmed by a final
 * control reply. Failures of the stream become FtpException, and those become RemoteFetchException
 * at the outer edge.
 */
#include "remote/ftp_client.h"

#include "remote/transfer_buffer.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>

namespace pelidorn {

namespace {

// The anonymous login's customary password: a name followed by an at sign.
const QString kAnonymousPassword = QStringLiteral("guestuser@");

// 990 is the implicit-TLS port, where connect starts TLS before reading anything. Addresses and
// credential keys built below leave out the port when it equals this default.
int defaultPort(bool secure) { return secure ? 990 : 21; }

// The length of the complete UTF-8 prefix of bytes: a character cut at the end waits for its rest.
int completeUtf8Prefix(const QByteArray &bytes) {
    // Looks back at most three bytes for the lead byte of the last character, since a UTF-8
    // character has at most four. For 'a' E2 82 the lead E2 is found at back = 2 and announces 3
    // bytes, so the result is 1 and two bytes wait. A finished character, or bytes with no lead in
    // reach, give the whole length, so malformed input is never held back forever.
    const int n = int(bytes.size());
    for (int back = 1; back <= 3 && back <= n; ++back) {
        const unsigned char c = static_cast<unsigned char>(bytes[n - back]);
        if ((c & 0xC0) == 0x80)
            continue; // a continuation byte: look further back for its lead
        // The high bits of a lead byte tell the character's length: 110 means 2, 1110 means 3,
        // 11110 means 4. Anything else counts as a single byte and is complete by itself.
        const int length = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
        return length > back ? n - back : n;
    }
    return n;
}

FtpException ftpError(FtpErrorKind kind, const QString &message) { return FtpException(kind, message); }

// A failure of the byte stream as the FTP layer reports it.
[[noreturn]] void rethrowStreamError(const ByteStreamError &e, const QString &timeoutText) {
    // The caller supplies the timeout text because only it knows which step was waiting:
    // connecting, a control reply or a data connection. Cancellation has no FTP kind of its own
    // and travels as protocol; ftpErrorToFetchError recovers it from the cancel token.
    switch (e.kind()) {
    case ByteStreamErrorKind::timeout: throw ftpError(FtpErrorKind::timeout, timeoutText);
    case ByteStreamErrorKind::cancelled: throw ftpError(FtpErrorKind::protocol, QStringLiteral("Cancelled"));
    case ByteStreamErrorKind::closed: throw ftpError(FtpErrorKind::connection, QStringLiteral("Connection closed"));
    case ByteStreamErrorKind::connection:
    case ByteStreamErrorKind::tls: throw ftpError(FtpErrorKind::connection, e.message());
    }
    // Reached only for a kind outside the cases above; a function marked noreturn must not fall
    // off its end.
    throw ftpError(FtpErrorKind::connection, e.message());
}

struct UserAndPassword {
    QString user;
    QString password;
};

// Picks the login from the credential. An FTP credential with an empty username keeps the user of
// the location but still uses its own password; no credential means the location's user with the
// anonymous password. Any other kind, such as a cloud key, is refused as unauthorized.
UserAndPassword ftpCredentials(const FtpLocation &location, const RemoteCredential &credential) {
    if (const auto *ftp = std::get_if<FtpCredential>(&credential))
        return {ftp->username.isEmpty() ? location.user : ftp->username, ftp->password};
    if (std::holds_alternative<NoCredential>(credential))
        return {location.user, kAnonymousPassword};
    throw RemoteFetchException(RemoteFetchErrorKind::unauthorized,
                               QStringLiteral("FTP requires a username/password or anonymous access."));
}

// Runs an operation on a logged-in connection and always quits it; FTP failures are mapped.
template <typename T, typename Body>
T withConnection(const FtpLocation &location, const RemoteCredential &credential, const FtpTransport &transport,
                 Body body) {
    // Resolved before connecting and outside the try, so an unusable credential fails without
    // touching the network. Its exception already has the outer type and needs no mapping.
    const UserAndPassword login = ftpCredentials(location, credential);
    try {
        auto connection = FtpConnection::connect(location.host, location.port, location.secure, transport);
        // The inner try quits the connection on any exception and passes it on unchanged. The
        // outer one then maps only FtpException, so a RemoteFetchException thrown by the body
        // reaches the caller with its own kind and text.
        try {
            connection->login(login.user, login.password);
            T result = body(*connection);
            connection->quit();
            return result;
        } catch (...) {
            connection->quit();
            throw;
        }
    } catch (const FtpException &e) {
        throw ftpErrorToFetchError(e, transport.limits.cancel);
    }
}

} // namespace

// ---- Failures ---------------------------------------------------------------------------------

QString enumName(FtpErrorKind kind) {
    switch (kind) {
    case FtpErrorKind::connection: return QStringLiteral("connection");
    case FtpErrorKind::auth: return QStringLiteral("auth");
    case FtpErrorKind::notFound: return QStringLiteral("notFound");
    case FtpErrorKind::timeout: return QStringLiteral("timeout");
    case FtpErrorKind::protocol: return QStringLiteral("protocol");
    case FtpErrorKind::isDirectory: return QStringLiteral("isDirectory");
    }
    return QStringLiteral("protocol");
}

// m_what is built by toString(), which reads m_kind and m_message. Both must therefore be declared
// before m_what in the class, since members are initialised in declaration order.
FtpException::FtpException(FtpErrorKind kind, QString message)
    : m_kind(kind), m_message(std::move(message)), m_what(toString().toUtf8()) {}

QString FtpException::toString() const {
    return QStringLiteral("FtpException(FtpErrorKind.%1, %2)").arg(enumName(m_kind), m_message);
}

// Turns an FTP failure into the kind the callers of the remote layer see. The token is asked
// first: a cancelled transfer arrives here as a protocol error, which would otherwise be reported
// as unknown. Once the token is set, whatever failure follows counts as the cancellation.
RemoteFetchException ftpErrorToFetchError(const FtpException &error, const std::shared_ptr<CancelToken> &cancel) {
    if (cancel && cancel->cancelled.load())
        return RemoteFetchException(RemoteFetchErrorKind::cancelled, QStringLiteral("Cancelled"));
    RemoteFetchErrorKind kind = RemoteFetchErrorKind::unknown;
    switch (error.kind()) {
    case FtpErrorKind::connection: kind = RemoteFetchErrorKind::connectionRefused; break;
    case FtpErrorKind::auth: kind = RemoteFetchErrorKind::unauthorized; break;
    case FtpErrorKind::notFound: kind = RemoteFetchErrorKind::notFound; break;
    case FtpErrorKind::timeout: kind = RemoteFetchErrorKind::timeout; break;
    case FtpErrorKind::protocol: kind = RemoteFetchErrorKind::unknown; break;
    case FtpErrorKind::isDirectory: kind = RemoteFetchErrorKind::isDirectory; break;
    }
    return RemoteFetchException(kind, error.message());
}

// ---- Replies ----------------------------------------------------------------------------------

QList<FtpReply> FtpReplyReader::feed(const QByteArray &bytes) {
    // Bytes pass through two buffers: m_undecoded keeps a character cut by the read boundary,
    // m_pending keeps decoded text up to its line break. A reply may thus arrive in any number of
    // pieces, and one chunk may complete several replies or none.
    m_undecoded += bytes;
    const int complete = completeUtf8Prefix(m_undecoded);
    m_pending += QString::fromUtf8(m_undecoded.constData(), complete);
    m_undecoded.remove(0, complete);
    QList<FtpReply> out;
    int newline;
    while ((newline = int(m_pending.indexOf(QLatin1Char('\n')))) >= 0) {
        QString line = m_pending.left(newline);
        m_pending.remove(0, newline + 1);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        handleLine(std::move(line), out);
    }
    // Checked after the complete lines are taken out, so it measures the unfinished rest. Without
    // it, a server that never sends a line break would make m_pending grow without end.
    if (m_pending.size() > maxLineLength)
        throw ftpError(FtpErrorKind::protocol, QStringLiteral("Reply line too long"));
    return out;
}

// Takes one line without its break and appends to out when that line completes a reply.
// m_multiLineCode is the state: unset means a new reply is expected, set means the lines belong to
// an open reply. For example "220-Welcome", "hello", "220 ready" become one reply with code 220
// and the text "Welcome\nhello\nready".
void FtpReplyReader::handleLine(QString line, QList<FtpReply> &out) {
    // isDigit() also accepts digits of other scripts, so the code points are limited to ASCII as
    // well.
    const auto threeDigits = [](const QString &l) {
        return l.size() >= 3 && l[0].isDigit() && l[1].isDigit() && l[2].isDigit() && l[0].unicode() < 128 &&
               l[1].unicode() < 128 && l[2].unicode() < 128;
    };
    if (!m_multiLineCode) {
        if (!threeDigits(line)) {
            // Lines without a code outside a reply are skipped up to a limit, and the count starts
            // again at the next line with a code. The limit ends a stream that is not FTP at all.
            if (++m_strayLines > maxStrayLines)
                throw ftpError(FtpErrorKind::protocol, QStringLiteral("Reply without a reply code"));
            return;
        }
        m_strayLines = 0;
        const int code = line.left(3).toInt();
        if (line.size() == 3) {
            out << FtpReply{code, QString()};
        } else if (line[3] == QLatin1Char('-')) {
            m_multiLineCode = code;
            m_lines = QStringList{line.mid(4)};
            m_replyChars = line.size();
        } else {
            out << FtpReply{code, line.mid(4)};
        }
        return;
    }
    const QString codeText = QString::number(*m_multiLineCode);
    // Only the opening code followed by a space closes the reply. A line with another code, or
    // with the same code and a hyphen, is ordinary text inside it.
    if (line.size() >= 4 && line.startsWith(codeText) && line[3] == QLatin1Char(' ')) {
        m_lines << line.mid(4);
        out << FtpReply{*m_multiLineCode, m_lines.join(QLatin1Char('\n'))};
        m_multiLineCode.reset();
        m_lines.clear();
        m_replyChars = 0;
        return;
    }
    m_replyChars += line.size();
    // Both the number of lines and their total length are bounded, because short lines could
    // exhaust the one limit and long lines the other. The check comes before the line is stored.
    if (m_lines.size() >= maxReplyLines || m_replyChars > maxReplyChars)
        throw ftpError(FtpErrorKind::protocol, QStringLiteral("Reply too long"));
    m_lines << line;
}

// The last two of the six numbers are the high and low byte of the port: "(10,0,0,5,195,80)" gives
// 195 * 256 + 80 = 50000. The first four, the address, are matched but not used. Numbers above 255
// or too large for an int give no port.
std::optional<int> parsePasvPort(const QString &replyText) {
    static const QRegularExpression six(QStringLiteral("\\(?(\\d+),(\\d+),(\\d+),(\\d+),(\\d+),(\\d+)\\)?"));
    const auto m = six.match(replyText);
    if (!m.hasMatch())
        return std::nullopt;
    bool ok1 = false, ok2 = false;
    const int high = m.captured(5).toInt(&ok1), low = m.captured(6).toInt(&ok2);
    if (!ok1 || !ok2 || high > 255 || low > 255)
        return std::nullopt;
    return high * 256 + low;
}

// The text in parentheses is split at the bars: "(|||50000|)" gives three empty parts, then
// "50000" at index 3. A missing group, fewer than four parts or a port outside 1 to 65535 gives no
// value, and openDataConnection then tries PASV.
std::optional<int> parseEpsvPort(const QString &replyText) {
    static const QRegularExpression group(QStringLiteral("\\(([^)]*)\\)"));
    const auto m = group.match(replyText);
    if (!m.hasMatch())
        return std::nullopt;
    const QStringList parts = m.captured(1).split(QLatin1Char('|'));
    if (parts.size() < 4)
        return std::nullopt;
    bool ok = false;
    const int port = parts[3].toInt(&ok, 10);
    if (!ok || port <= 0 || port > 65535)
        return std::nullopt;
    return port;
}

// Reads YYYYMMDDhhmmss as UTC, so "20240131120000" is noon on 31 January 2024. Characters after
// the first 14, such as a fraction of a second, are ignored. Short text, a field that is not a
// number or an impossible date such as month 13 gives no value.
std::optional<QDateTime> parseFtpTime(const QString &text) {
    if (text.size() < 14)
        return std::nullopt;
    int fields[6];
    const int starts[6] = {0, 4, 6, 8, 10, 12}, lengths[6] = {4, 2, 2, 2, 2, 2};
    for (int i = 0; i < 6; ++i) {
        bool ok = false;
        fields[i] = text.mid(starts[i], lengths[i]).toInt(&ok, 10);
        if (!ok)
            return std::nullopt;
    }
    const QDateTime t(QDate(fields[0], fields[1], fields[2]), QTime(fields[3], fields[4], fields[5]), Qt::UTC);
    if (!t.isValid())
        return std::nullopt;
    return t;
}

// ---- Listings ---------------------------------------------------------------------------------

namespace {
QStringList listingLines(const QString &text) {
    // The pair \r\n stands first in the pattern so that it counts as one break and not as two.
    static const QRegularExpression breaks(QStringLiteral("\\r\\n|\\n|\\r"));
    return text.split(breaks);
}
QString withoutTrailingSpace(const QString &line) {
    int end = int(line.size());
    while (end > 0 && line[end - 1].isSpace())
        --end;
    return line.left(end);
}
} // namespace

// Reads lines of the form "type=file;size=1024;modify=20240131120000; notes.txt". The first space
// ends the facts, so a name may itself contain spaces. A line without a space or without a name is
// skipped, and an unreadable size or time leaves that field empty while the entry stays.
QList<FtpListingEntry> parseMlsdListing(const QString &text) {
    QList<FtpListingEntry> out;
    for (const QString &raw : listingLines(text)) {
        const QString line = withoutTrailingSpace(raw);
        if (line.isEmpty())
            continue;
        const int space = int(line.indexOf(QLatin1Char(' ')));
        if (space < 0)
            continue;
        const QString name = line.mid(space + 1);
        if (name.isEmpty())
            continue;
        QHash<QString, QString> facts;
        for (const QString &fact : line.left(space).split(QLatin1Char(';'))) {
            const int eq = int(fact.indexOf(QLatin1Char('=')));
            if (fact.isEmpty() || eq < 0)
                continue;
            // Fact names are compared without regard to case, hence the lower-case keys. Values
            // keep their case here; the type is lowered separately below.
            facts.insert(fact.left(eq).toLower(), fact.mid(eq + 1));
        }
        const QString type = facts.value(QStringLiteral("type")).toLower();
        // The folder itself and its parent are dropped, whether marked by type or by name;
        // otherwise a walk down the tree could enter the same folder again.
        if (type == QLatin1String("cdir") || type == QLatin1String("pdir") || name == QLatin1String(".") ||
            name == QLatin1String(".."))
            continue;
        FtpListingEntry entry;
        entry.name = name;
        entry.isDirectory = type == QLatin1String("dir");
        if (!entry.isDirectory && facts.contains(QStringLiteral("size"))) {
            bool ok = false;
            const qint64 size = facts.value(QStringLiteral("size")).toLongLong(&ok, 10);
            if (ok)
                entry.size = size;
        }
        if (facts.contains(QStringLiteral("modify")))
            entry.modified = parseFtpTime(facts.value(QStringLiteral("modify")).trimmed());
        out << entry;
    }
    return out;
}

// Reads the long format of ls, as in "-rw-r--r-- 1 joe staff 1024 Jan 31 12:00 notes.txt": field 4
// is the size and the name begins at field 8. Only lines starting with d, - or l are entries,
// which also drops a "total 12" line. The date is not parsed, so modified stays unset.
QList<FtpListingEntry> parseUnixListing(const QString &text) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QList<FtpListingEntry> out;
    for (const QString &raw : listingLines(text)) {
        const QString line = withoutTrailingSpace(raw);
        if (line.isEmpty())
            continue;
        const QChar first = line[0];
        if (first != QLatin1Char('d') && first != QLatin1Char('-') && first != QLatin1Char('l'))
            continue;
        const QStringList fields = line.split(blanks, Qt::SkipEmptyParts);
        if (fields.size() < 9)
            continue;
        QString name = fields.mid(8).join(QLatin1Char(' '));
        // A link is listed as "name -> target" and only the part before the arrow is its name. It
        // is reported as not a directory, since the line does not tell what the target is.
        if (first == QLatin1Char('l')) {
            const int arrow = int(name.indexOf(QLatin1String(" -> ")));
            if (arrow >= 0)
                name = name.left(arrow);
        }
        if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
            continue;
        FtpListingEntry entry;
        entry.name = name;
        entry.isDirectory = first == QLatin1Char('d');
        if (!entry.isDirectory) {
            bool ok = false;
            const qint64 size = fields[4].toLongLong(&ok, 10);
            if (ok)
                entry.size = size;
        }
        out << entry;
    }
    return out;
}

// ---- The control connection -------------------------------------------------------------------

FtpConnection::FtpConnection(QString host, bool secure, FtpTransport transport)
    : m_host(std::move(host)), m_secure(secure), m_transport(std::move(transport)) {}

// Covers connections dropped without an explicit quit, for example when connect throws halfway.
// After an earlier quit this does nothing.
FtpConnection::~FtpConnection() { quit(); }

// Used for the control connection and the data connections alike: both go to m_host, so the same
// peer name and authorities apply.
StreamTlsOptions FtpConnection::tlsOptions() const {
    StreamTlsOptions options;
    options.peerName = m_host;
    options.trustedAuthorities = m_transport.trustedAuthorities;
    return options;
}

std::unique_ptr<FtpConnection> FtpConnection::connect(const QString &host, int port, bool secure,
                                                      const FtpTransport &transport) {
    std::unique_ptr<FtpConnection> c(new FtpConnection(host, secure, transport));
    // With implicit TLS the server sends its greeting only inside the encrypted channel, so the
    // handshake must come before the first readReply. On any other port a secure connection starts
    // in the clear and is upgraded with AUTH TLS after the greeting.
    const bool implicitTls = secure && port == 990;
    try {
        c->m_control = TcpByteStream::connect(host, port, transport.limits);
        c->m_control->setNoDelay(true);
        if (implicitTls)
            c->m_control->startClientTls(c->tlsOptions());
    } catch (const ByteStreamError &e) {
        rethrowStreamError(e, QStringLiteral("Connection timed out"));
    }
    const FtpReply greeting = c->readReply();
    if (greeting.code != 220) {
        c->quit();
        throw ftpError(FtpErrorKind::connection, QStringLiteral("Unexpected greeting: %1").arg(greeting.code));
    }
    if (secure && !implicitTls) {
        const FtpReply auth = c->sendCommand(QStringLiteral("AUTH TLS"));
        if (auth.code != 234) {
            c->quit();
            throw ftpError(FtpErrorKind::connection, QStringLiteral("Server refused AUTH TLS (%1)").arg(auth.code));
        }
        // Whatever followed "234" in the clear is dropped: a reply injected there would
        // otherwise be taken as an answer that came through TLS.
        c->m_reader.reset();
        c->m_replies.clear();
        try {
            c->m_control->startClientTls(c->tlsOptions());
        } catch (const ByteStreamError &e) {
            rethrowStreamError(e, QStringLiteral("Connection timed out"));
        }
    }
    try {
        c->sendCommand(QStringLiteral("OPTS UTF8 ON")); // answered or not, names are read as UTF-8
    } catch (const FtpException &e) {
        // Only a timeout is forgiven here. A closed connection or a malformed reply still ends the
        // connect, since no later command could work on it.
        if (e.kind() != FtpErrorKind::timeout)
            throw;
    }
    return c;
}

FtpReply FtpConnection::readReply() {
    // One read may bring half a reply or several, so reading goes on until the queue holds one,
    // and the surplus stays queued for later calls. Replies carry no reference to their command:
    // each must be taken once and in order, or later commands would get the wrong answers.
    while (m_replies.empty()) {
        QByteArray chunk;
        try {
            chunk = m_control->readSome(64 * 1024);
        } catch (const ByteStreamError &e) {
            rethrowStreamError(e, QStringLiteral("Control reply timed out"));
        }
        for (const FtpReply &reply : m_reader.feed(chunk))
            m_replies.push_back(reply);
    }
    FtpReply reply = m_replies.front();
    m_replies.pop_front();
    return reply;
}

FtpReply FtpConnection::sendCommand(const QString &command) {
    // A line break in a name would end the command and start another one of the server's
    // choosing (a path "a\r\nDELE b"); a NUL is cut short by many servers. Such names are refused.
    if (command.contains(QLatin1Char('\r')) || command.contains(QLatin1Char('\n')) || command.contains(QChar(0)))
        throw ftpError(FtpErrorKind::protocol, QStringLiteral("A name with a line break or NUL cannot be sent over FTP"));
    try {
        m_control->write(command.toUtf8() + "\r\n");
    } catch (const ByteStreamError &e) {
        rethrowStreamError(e, QStringLiteral("Control reply timed out"));
    }
    return readReply();
}

// Sends the password only when the server asks for it; an immediate 230 means the user name was
// enough. Must run before any transfer, because on a secure connection it also sets up the
// protection of the data connections.
void FtpConnection::login(const QString &user, const QString &password) {
    const FtpReply userReply = sendCommand(QStringLiteral("USER ") + user);
    if (userReply.code == 331 || userReply.code == 332) {
        const FtpReply pass = sendCommand(QStringLiteral("PASS ") + password);
        if (pass.code != 230 && pass.code != 202)
            throw ftpError(FtpErrorKind::auth, QStringLiteral("Login failed (%1)").arg(pass.code));
    } else if (userReply.code != 230) {
        throw ftpError(FtpErrorKind::auth, QStringLiteral("Login rejected (%1)").arg(userReply.code));
    }
    if (!m_secure)
        return;
    // The user asked for FTPS: file data and listings must not move in the clear, so a server that
    // will not protect the data connections is refused instead of quietly used unprotected.
    const FtpReply pbsz = sendCommand(QStringLiteral("PBSZ 0"));
    // PBSZ has to come before PROT. If it is refused, its reply stands in for the PROT reply, so
    // the error below shows the code that caused the failure.
    const FtpReply prot = pbsz.code == 200 ? sendCommand(QStringLiteral("PROT P")) : pbsz;
    if (pbsz.code != 200 || prot.code != 200)
        throw ftpError(FtpErrorKind::protocol,
                       QStringLiteral("Server refused to protect data connections (%1)").arg(prot.code));
    // From here on, retrieve and listDirectory start TLS on their data connections. Set only after
    // both commands succeeded, so it agrees with what the server expects.
    m_dataProtected = true;
}

// Opens a passive data connection, trying EPSV first and PASV when EPSV is refused or its port
// cannot be read. It must be called before the transfer command, as the server needs the
// connection to send on. The stream comes back without TLS; the caller adds it after the server's
// first answer.
std::unique_ptr<TcpByteStream> FtpConnection::openDataConnection() {
    std::optional<int> port;
    const FtpReply epsv = sendCommand(QStringLiteral("EPSV"));
    if (epsv.code == 229)
        port = parseEpsvPort(epsv.text);
    if (!port) {
        const FtpReply pasv = sendCommand(QStringLiteral("PASV"));
        if (pasv.code != 227)
            throw ftpError(FtpErrorKind::protocol, QStringLiteral("PASV failed (%1)").arg(pasv.code));
        port = parsePasvPort(pasv.text);
    }
    if (!port)
        throw ftpError(FtpErrorKind::protocol, QStringLiteral("Could not parse passive-mode reply"));
    std::unique_ptr<TcpByteStream> data;
    try {
        // Always the control connection's host: the address in a PASV reply is never followed.
        data = TcpByteStream::connect(m_host, *port, m_transport.limits);
    } catch (const ByteStreamError &e) {
        rethrowStreamError(e, QStringLiteral("Data connection timed out"));
    }
    return data;
}

namespace {
// Starts TLS on a data connection once the server has answered the transfer command: servers
// begin their side of the handshake only then. The control session is resumed, as many servers
// require of data connections.
void protectData(TcpByteStream &data, StreamTlsOptions options, const QByteArray &session) {
    options.resumeSession = session;
    try {
        data.startClientTls(options);
    } catch (const ByteStreamError &e) {
        rethrowStreamError(e, QStringLiteral("Data connection timed out"));
    }
}
} // namespace

// Binary type is set first because a server may refuse SIZE in text mode or count converted line
// ends. A refusal or an unreadable number gives no value, so the size is a hint that callers must
// be able to do without.
std::optional<qint64> FtpConnection::size(const QString &path) {
    sendCommand(QStringLiteral("TYPE I"));
    const FtpReply reply = sendCommand(QStringLiteral("SIZE ") + path);
    if (reply.code != 213)
        return std::nullopt;
    bool ok = false;
    const qint64 value = reply.text.trimmed().toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

std::optional<QDateTime> FtpConnection::modificationTime(const QString &path) {
    const FtpReply reply = sendCommand(QStringLiteral("MDTM ") + path);
    if (reply.code != 213)
        return std::nullopt;
    return parseFtpTime(reply.text.trimmed());
}

bool FtpConnection::changeDirectory(const QString &path) {
    return sendCommand(QStringLiteral("CWD ") + path).code == 250;
}

// Downloads a whole file into memory. The order is fixed: binary type, data connection, RETR, the
// server's start reply, TLS, data until the server closes, final reply. expectedSize only guides
// the buffer and the progress reports; the actual length is limited by the running check.
QByteArray FtpConnection::retrieve(const QString &path, std::optional<qint64> expectedSize,
                                   const std::function<bool()> &cancelled,
                                   const std::function<void(qint64, std::optional<qint64>)> &progress) {
    sendCommand(QStringLiteral("TYPE I"));
    std::unique_ptr<TcpByteStream> data = openDataConnection();
    // A small read-ahead: unbounded, the socket and its TLS layer grow buffers of fresh pages
    // whenever this loop is late, which cost more than the transfer.
    data->setReadBufferSize(64 * 1024);
    const FtpReply start = sendCommand(QStringLiteral("RETR ") + path);
    if (start.code != 150 && start.code != 125) {
        data->close();
        // A server answers 550 for a missing file and for a folder alike. Trying to change into
        // the path tells them apart: success means it is a folder.
        if (start.code == 550) {
            if (changeDirectory(path))
                throw ftpError(FtpErrorKind::isDirectory, QStringLiteral("This path is a directory"));
            throw ftpError(FtpErrorKind::notFound, QStringLiteral("File not found (550)"));
        }
        throw ftpError(FtpErrorKind::protocol, QStringLiteral("RETR failed (%1)").arg(start.code));
    }
    if (m_dataProtected)
        protectData(*data, tlsOptions(), m_control->tlsSession());
    QByteArray bytes;
    // The expected size comes from the server, so the reservation is capped at the largest file
    // that would be accepted.
    if (expectedSize && *expectedSize > 0)
        reserveTransferBuffer(bytes, std::min(*expectedSize, kMaxRemoteFileBytes));
    for (;;) {
        QByteArray chunk;
        try {
            chunk = data->readSome(256 * 1024);
        } catch (const ByteStreamError &e) {
            if (e.kind() == ByteStreamErrorKind::closed)
                break; // the server ends a transfer by closing the data connection
            data->close();
            rethrowStreamError(e, QStringLiteral("Data connection timed out"));
        }
        if (cancelled && cancelled()) {
            data->close();
            throw ftpError(FtpErrorKind::protocol, QStringLiteral("Cancelled"));
        }
        // Checked before the chunk is added, with the sum in 64 bits. This holds even when the
        // server gave no size or sent more than it had announced.
        if (qint64(bytes.size()) + chunk.size() > kMaxRemoteFileBytes) {
            data->close();
            throw ftpError(FtpErrorKind::protocol, QStringLiteral("File exceeds the size limit"));
        }
        growTransferBuffer(bytes, chunk.size(), kMaxRemoteFileBytes);
        bytes += chunk;
        if (progress)
            progress(bytes.size(), expectedSize);
    }
    data->close();
    // A closed data connection looks the same after a full transfer and after one broken off, so
    // only this reply proves the file complete. Reading it also keeps the control connection in
    // step for the next command.
    const FtpReply done = readReply();
    if (done.code != 226 && done.code != 250)
        throw ftpError(FtpErrorKind::protocol, QStringLiteral("Transfer incomplete (%1)").arg(done.code));
    return bytes;
}

QString FtpConnection::readDataText(TcpByteStream &data) {
    // A listing has a size cap and a time limit of its own, so a hostile server can neither fill
    // the memory nor hold the listing open forever.
    QElapsedTimer clock;
    clock.start();
    QByteArray bytes;
    for (;;) {
        // Checked before each read, so a server that keeps sending small pieces, and so never lets
        // a single read time out, is still stopped.
        if (clock.elapsed() > listingTimeoutMs) {
            data.close();
            throw ftpError(FtpErrorKind::timeout, QStringLiteral("Listing timed out"));
        }
        QByteArray chunk;
        try {
            chunk = data.readSome(256 * 1024);
        } catch (const ByteStreamError &e) {
            if (e.kind() == ByteStreamErrorKind::closed)
                break;
            data.close();
            rethrowStreamError(e, QStringLiteral("Data connection timed out"));
        }
        if (qint64(bytes.size()) + chunk.size() > maxListingBytes) {
            data.close();
            throw ftpError(FtpErrorKind::protocol, QStringLiteral("Listing exceeds the size limit"));
        }
        bytes += chunk;
    }
    data.close();
    return QString::fromUtf8(bytes);
}

// Changes into the folder first, so MLSD and LIST need no path argument and a missing folder is
// reported as notFound. MLSD is preferred for its exact sizes and times; LIST is the fallback both
// when MLSD is refused and when it starts but does not finish properly.
QList<FtpListingEntry> FtpConnection::listDirectory(const QString &path) {
    const FtpReply cwd = sendCommand(QStringLiteral("CWD ") + path);
    if (cwd.code != 250)
        throw ftpError(FtpErrorKind::notFound, QStringLiteral("No such directory (%1)").arg(cwd.code));
    sendCommand(QStringLiteral("TYPE I"));
    {
        // The block ends the life of this data connection before the fallback. A passive
        // connection serves one transfer, so LIST opens another.
        std::unique_ptr<TcpByteStream> data = openDataConnection();
        const FtpReply start = sendCommand(QStringLiteral("MLSD"));
        if (start.code == 150 || start.code == 125) {
            if (m_dataProtected)
                protectData(*data, tlsOptions(), m_control->tlsSession());
            const QString text = readDataText(*data);
            const FtpReply done = readReply();
            if (done.code == 226 || done.code == 250)
                return parseMlsdListing(text);
        } else {
            data->close();
        }
    }
    std::unique_ptr<TcpByteStream> data = openDataConnection();
    const FtpReply start = sendCommand(QStringLiteral("LIST"));
    if (start.code != 150 && start.code != 125) {
        data->close();
        throw ftpError(FtpErrorKind::protocol, QStringLiteral("LIST failed (%1)").arg(start.code));
    }
    if (m_dataProtected)
        protectData(*data, tlsOptions(), m_control->tlsSession());
    const QString text = readDataText(*data);
    const FtpReply done = readReply();
    if (done.code != 226 && done.code != 250)
        throw ftpError(FtpErrorKind::protocol, QStringLiteral("Listing incomplete (%1)").arg(done.code));
    return parseUnixListing(text);
}

// May be called repeatedly: the first call releases m_control and later ones return at once. The
// reply to QUIT is not awaited, so a silent server cannot delay the end.
void FtpConnection::quit() {
    if (!m_control)
        return;
    try {
        m_control->write("QUIT\r\n");
    } catch (const std::exception &) {
        // Quitting never fails: the connection is closed below whatever happened.
    }
    m_control->close();
    m_control.reset();
}

// ---- Operations -------------------------------------------------------------------------------

RemoteFetchResult fetchFtpFile(const FtpLocation &location, const RemoteCredential &credential,
                               const RemoteFetchRequest &request, const FtpTransport &transport) {
    return withConnection<RemoteFetchResult>(location, credential, transport, [&](FtpConnection &c) {
        // A path that is empty or ends in a slash names a folder, so it is refused before any
        // transfer command is sent.
        if (location.path.isEmpty() || location.path.endsWith(QLatin1Char('/')))
            throw RemoteFetchException(RemoteFetchErrorKind::isDirectory,
                                       QStringLiteral("This path is a directory - open it with a Directory comparison."));
        // A known size refuses a large file before the transfer begins. Without one, retrieve
        // stops at the same limit while reading.
        const auto size = c.size(location.path);
        if (size && *size > kMaxRemoteFileBytes)
            throw RemoteFetchException(RemoteFetchErrorKind::tooLarge, QStringLiteral("File too large"));
        RemoteFetchResult result;
        result.bytes = c.retrieve(
            location.path, size, [&request] { return isFetchCancelled(request); },
            [&request](qint64 received, std::optional<qint64> total) {
                // Progress needs a total, so nothing is reported when the server did not give a
                // size.
                if (total)
                    reportTransferProgress(request, received, *total);
            });
        result.size = size;
        return result;
    });
}

RemoteStat statFtpFile(const FtpLocation &location, const RemoteCredential &credential, const FtpTransport &transport) {
    return withConnection<RemoteStat>(location, credential, transport, [&](FtpConnection &c) {
        RemoteStat stat;
        // A refused SIZE or MDTM leaves its field empty and does not fail the stat.
        stat.size = c.size(location.path);
        stat.lastModified = c.modificationTime(location.path);
        return stat;
    });
}

QList<RemoteListEntry> listFtpEntries(const FtpLocation &location, const RemoteCredential &credential,
                                      const FtpTransport &transport) {
    return withConnection<QList<RemoteListEntry>>(location, credential, transport, [&](FtpConnection &c) {
        QList<RemoteListEntry> out;
        for (const FtpListingEntry &e : c.listDirectory(location.path))
            out << RemoteListEntry{e.name, e.isDirectory, e.size, e.modified};
        return out;
    });
}

QString ftpChildPath(const FtpLocation &folder, const QString &name, bool isDirectory) {
    QString path = folder.path;
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    path += name;
    if (isDirectory)
        path += QLatin1Char('/');
    QString out = (folder.secure ? QStringLiteral("ftps") : QStringLiteral("ftp")) + QStringLiteral("://") +
                  folder.user + QLatin1Char('@') + folder.host;
    if (folder.port != defaultPort(folder.secure))
        out += QLatin1Char(':') + QString::number(folder.port);
    return out + path;
}

QString ftpCredentialKey(const FtpLocation &location) {
    QString key = location.user + QLatin1Char('@') + location.host;
    if (location.port != defaultPort(location.secure))
        key += QLatin1Char(':') + QString::number(location.port);
    return key;
}

RemoteProtocolClient ftpRemoteClient(const QList<QSslCertificate> &trustedAuthorities) {
    // The authorities are captured by value, so the client's functions stay valid after the
    // caller's list is gone.
    const auto transportOf = [trustedAuthorities](const RemoteFetchRequest &request) {
        return FtpTransport{StepLimits::of(request), trustedAuthorities};
    };
    RemoteProtocolClient client;
    client.fetch = [transportOf](const RemoteFetchRequest &request) {
        // The request is copied into the job, which therefore does not depend on the caller's
        // reference. std::get throws for a location of another kind, so only requests with an FTP
        // location belong here.
        return runRemoteJob<RemoteFetchResult>([request, transportOf] {
            return fetchFtpFile(std::get<FtpLocation>(request.location), request.credential, request,
                                transportOf(request));
        });
    };
    client.stat = [transportOf](const RemoteFetchRequest &request) {
        return runRemoteJob<RemoteStat>([request, transportOf] {
            return statFtpFile(std::get<FtpLocation>(request.location), request.credential, transportOf(request));
        });
    };
    client.list = [transportOf](const RemoteFetchRequest &request) {
        return runRemoteJob<QList<RemoteListEntry>>([request, transportOf] {
            return listFtpEntries(std::get<FtpLocation>(request.location), request.credential, transportOf(request));
        });
    };
    client.childPath = [](const RemoteLocation &folder, const RemoteListEntry &entry) {
        return ftpChildPath(std::get<FtpLocation>(folder), entry.name, entry.isDirectory);
    };
    return client;
}

RemoteProtocolClient ftpRemoteClient() { return ftpRemoteClient({}); }

} // namespace pelidorn
