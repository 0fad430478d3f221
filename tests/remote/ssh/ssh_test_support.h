/*
 * TestSshd reaches a real server through run(), which blocks while a program works: it hands the
 * script a port from freeLoopbackPort and its temporary folder, then reads the password, host keys
 * and log from files there. So start must have returned true before the password or a host key is
 * used. The .pub file of a key from makeUserKey goes to authorize, which adds it to
 * authorized_keys in the same folder. ScriptedStream needs no process: it plays back fixed bytes
 * and keeps what was sent for the test to inspect.
 */
#pragma once
// Shared pieces of the SSH tests: a real sshd on 127.0.0.1 started through
// scripts/sshd_test_server.sh, running commands, making keys with ssh-keygen, and a scripted byte
// stream for the layers that need a peer that misbehaves on purpose.

#include "remote/ssh/ssh_transport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pelidorn::sshtest {

inline QString repoRoot() {
    QDir d(QStringLiteral(PELIDORN_FIXTURES));
    d.cdUp();
    d.cdUp();
    return d.absolutePath();
}

struct RunResult {
    // Stays -1 when the program could not be started, and is -1 again after a crash.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

inline RunResult run(const QString &program, const QStringList &args, const QByteArray &input = {},
                     const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(), int timeoutMs = 300000) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    RunResult r;
    if (!p.waitForStarted(60000))
        return r;
    if (!input.isEmpty())
        p.write(input);
    // Gives the child end of file once the pending input is delivered; a program that reads its
    // input to the end would otherwise keep waiting.
    p.closeWriteChannel();
    p.waitForFinished(timeoutMs);
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

inline int freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname then tells which one, in network byte
    // order.
    a.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    const int port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

inline bool writeFile(const QString &path, const QByteArray &bytes, QFile::Permissions perms = {}) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const bool ok = f.write(bytes) == bytes.size();
    f.close();
    // An empty value leaves the permissions the file got when it was created.
    if (perms)
        f.setPermissions(perms);
    return ok;
}

inline QByteArray readFile(const QString &path) {
    QFile f(path);
    // A file that cannot be opened reads like an empty one; hostPublicKeyBlob turns both into an
    // empty blob.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

constexpr auto kWorldReadable = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
constexpr auto kWorldListable = kWorldReadable | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;

// One sshd with its own configuration; stopped when the object goes.
class TestSshd {
public:
    QTemporaryDir dir;
    int port = 0;
    QString user = QStringLiteral("pelidorn-tester");
    QString password;
    QString startError;

    // Runs before the members are destroyed, so the folder still exists while the script stops the
    // server.
    ~TestSshd() { stop(); }

    QString path(const QString &name) const { return dir.filePath(name); }

    bool start(const QString &extraConfig = {}) {
        if (!extraConfig.isEmpty())
            writeFile(path(QStringLiteral("extra_config")), extraConfig.toUtf8());
        // The port is released before sshd binds it, so another process can take it first; each
        // attempt asks for a new one. After five failures port keeps its last value, so stop still
        // runs the script, and startError holds the last error output.
        for (int attempt = 0; attempt < 5; ++attempt) {
            port = freeLoopbackPort();
            const RunResult r = run(QStringLiteral("bash"), {repoRoot() + QStringLiteral("/scripts/sshd_test_server.sh"),
                                                             QStringLiteral("start"), dir.path(), QString::number(port)});
            if (r.exitCode == 0) {
                password = QString::fromUtf8(readFile(path(QStringLiteral("password")))).trimmed();
                return true;
            }
            startError = QString::fromUtf8(r.err);
        }
        return false;
    }

    void stop() {
        if (port)
            run(QStringLiteral("bash"),
                {repoRoot() + QStringLiteral("/scripts/sshd_test_server.sh"), QStringLiteral("stop"), dir.path()});
        port = 0;
    }

    QString log() const { return QString::fromUtf8(readFile(path(QStringLiteral("sshd.log")))); }

    QByteArray hostPublicKeyBlob(const QString &type) const {
        const QList<QByteArray> fields = readFile(path(QStringLiteral("host_") + type + QStringLiteral(".pub"))).split(' ');
        // The file reads "type base64 comment", so field 1 is the key itself.
        return fields.size() >= 2 ? QByteArray::fromBase64(fields[1]) : QByteArray();
    }

    // The line that OpenSSH would write into known_hosts for this server.
    QString knownHostsLine(const QString &type = QStringLiteral("ed25519")) const {
        const QList<QByteArray> fields = readFile(path(QStringLiteral("host_") + type + QStringLiteral(".pub"))).split(' ');
        return QStringLiteral("[127.0.0.1]:") + QString::number(port) + QLatin1Char(' ') +
               QString::fromLatin1(fields.value(0)) + QLatin1Char(' ') + QString::fromLatin1(fields.value(1)) +
               QLatin1Char('\n');
    }

    void authorize(const QString &publicKeyFile) {
        QFile f(path(QStringLiteral("authorized_keys")));
        f.open(QIODevice::Append);
        f.write(readFile(publicKeyFile));
    }
};

// A key made by ssh-keygen: type "ed25519", "rsa" or "ecdsa"; an empty passphrase leaves it plain.
inline QString makeUserKey(const QString &folder, const QString &name, const QString &type,
                           const QString &passphrase = {}, const QStringList &extra = {}) {
    const QString file = folder + QLatin1Char('/') + name;
    // Without -N ssh-keygen would prompt for a passphrase. It also asks before overwriting, so
    // name must be new in folder.
    QStringList args{QStringLiteral("-q"), QStringLiteral("-t"), type, QStringLiteral("-N"), passphrase,
                     QStringLiteral("-f"), file, QStringLiteral("-C"), QStringLiteral("pelidorn-test")};
    if (type == QLatin1String("rsa"))
        args << QStringLiteral("-b") << QStringLiteral("2048");
    args << extra;
    const RunResult r = run(QStringLiteral("ssh-keygen"), args);
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    return file;
}

// A peer that hands out prepared bytes in the given chunk size and records what the client sent.
class ScriptedStream : public SshByteStream {
public:
    explicit ScriptedStream(QByteArray incoming, int chunk = 1 << 20) : m_in(std::move(incoming)), m_chunk(chunk) {}
    void send(const QByteArray &bytes) override { sent->append(bytes); }
    QByteArray receive(int maxBytes) override {
        if (m_pos >= m_in.size()) {
            if (stallAtEnd)
                throw SshException(SshErrorKind::timeout, QStringLiteral("timed out waiting for the server"));
            return {};
        }
        // With 10 bytes prepared, a chunk of 4 and maxBytes 100, the calls return 4, 4 and 2
        // bytes; the next returns nothing, which means end of stream, or throws the timeout if
        // stallAtEnd is set.
        const int n = std::min({maxBytes, m_chunk, int(m_in.size()) - m_pos});
        QByteArray out = m_in.mid(m_pos, n);
        m_pos += n;
        return out;
    }
    void close() override { *closed = true; }

    // Shared pointers, so a test that copies them first can still read them after the stream has
    // been handed over and destroyed.
    std::shared_ptr<QByteArray> sent = std::make_shared<QByteArray>();
    std::shared_ptr<bool> closed = std::make_shared<bool>(false);
    bool stallAtEnd = false;

private:
    QByteArray m_in;
    int m_chunk;
    int m_pos = 0;
};

} // namespace pelidorn::sshtest
