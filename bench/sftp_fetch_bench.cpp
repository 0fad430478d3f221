// Fetching a 50 MiB file over SFTP from OpenSSH's sshd on 127.0.0.1: Pelidorn's client against
// OpenSSH's own sftp client getting the same file from the same server. Needs root (the test
// sshd helper creates its user). Run with --benchmark_repetitions=N; the medians are the figures.

#include "remote/ssh/sftp_client.h"
#include "remote/ssh/ssh_known_hosts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace pelidorn;

namespace {

// Times two SFTP clients on one shared server, which is set up when a benchmark first asks for it
// and stopped when the process ends. Setup picks a port, starts sshd through a script, writes the
// file to fetch, and prepares a login key and a known-hosts file that both clients use. Each
// benchmark checks the server's ok flag before its loop, so setup stays outside the timing.
QString scriptPath() {
    const QByteArray root = qgetenv("PELIDORN_ROOT");
    if (!root.isEmpty())
        return QString::fromLocal8Bit(root) + QStringLiteral("/scripts/sshd_test_server.sh");
    // The compiler names this file relative to the build folder, the parent of the program's.
    QString here = QStringLiteral(__FILE__);
    if (!here.startsWith(QLatin1Char('/'))) {
        const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
        here = QFileInfo(QFileInfo(exe).dir().absolutePath() + QStringLiteral("/../") + here).absoluteFilePath();
    }
    // The last /bench/ is the one to cut at, since the program's own folder may contain another.
    // From /w/build/bench/../../bench/x.cpp this leaves /w/build/bench/../.., which is /w.
    return here.left(here.lastIndexOf(QStringLiteral("/bench/"))) + QStringLiteral("/scripts/sshd_test_server.sh");
}

// Blocks for up to ten minutes and needs no event loop. A crashed program gives -1, so a caller's
// test against 0 catches it too.
int run(const QString &program, const QStringList &args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(600000);
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// The temporary folders are members, so they are removed only after the destructor's body has run
// the stop script, which still needs the state folder. The destructor also runs when the
// constructor returned early with ok false.
struct Server {
    QTemporaryDir state, data, client;
    int port = 0;
    QString file, key, knownHosts;
    bool ok = false;

    Server() {
        // QTemporaryDir makes a folder for its owner alone. Mode 0755 lets the test user, who is
        // not the owner, reach the file inside.
        QFile::setPermissions(data.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                                               QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
        // The port in the zeroed address is 0, so the kernel picks a free one at bind and
        // getsockname reads it back. The socket is closed before the script starts, as sshd has to
        // bind that port itself.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
        port = ntohs(a.sin_port);
        ::close(fd);
        if (run(QStringLiteral("bash"), {scriptPath(), QStringLiteral("start"), state.path(), QString::number(port)}) != 0)
            return;
        file = data.filePath(QStringLiteral("big.bin"));
        QByteArray bytes(int(kMaxRemoteFileBytes), Qt::Uninitialized);
        QRandomGenerator gen(7);
        // Fills whole 4-byte words, so the size must be a multiple of 4: 50 MiB is 13,107,200
        // words. The fixed seed gives the same bytes on each run.
        gen.fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::ReadGroup);
        key = client.filePath(QStringLiteral("id"));
        run(QStringLiteral("ssh-keygen"), {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                                          QStringLiteral("-N"), QString(), QStringLiteral("-f"), key});
        QFile pub(key + QStringLiteral(".pub")), auth(state.filePath(QStringLiteral("authorized_keys")));
        pub.open(QIODevice::ReadOnly);
        // Appending keeps entries already there. sshd reads the authorized keys at login, so a key
        // added after the start still counts.
        auth.open(QIODevice::Append);
        auth.write(pub.readAll());
        auth.close();
        QFile host(state.filePath(QStringLiteral("host_ed25519.pub")));
        host.open(QIODevice::ReadOnly);
        const QList<QByteArray> fields = host.readAll().split(' ');
        knownHosts = client.filePath(QStringLiteral("known_hosts"));
        QFile kh(knownHosts);
        kh.open(QIODevice::WriteOnly);
        // A port other than 22 needs the [host]:port form. Only the key type and the key are taken
        // from the public key file; its comment is dropped.
        kh.write("[127.0.0.1]:" + QByteArray::number(port) + ' ' + fields[0] + ' ' + fields[1] + '\n');
        kh.close();
        ok = true;
    }
    ~Server() { run(QStringLiteral("bash"), {scriptPath(), QStringLiteral("stop"), state.path()}); }
};

Server &server() {
    static Server s;
    return s;
}

void BM_PelidornSftpFetch50MiB(benchmark::State &state) {
    Server &s = server();
    if (!s.ok) {
        state.SkipWithError("the test sshd did not start");
        return;
    }
    SshLocation location{QStringLiteral("pelidorn-tester"), QStringLiteral("127.0.0.1"), s.file, s.port, {}};
    KnownHosts table;
    addKnownHosts(table, parseKnownHostsLines(readTextFileLines(s.knownHosts)));
    SshRequestContext context;
    context.credential = SshKeyCredential{s.key, std::nullopt};
    // The lambda owns a copy of the table, and mutable lets it pass that copy on as non-const.
    context.hostKeyCheck = [table](const QString &h, int p, const SshHostKey &k) mutable { verifyHostKey(table, h, p, k, {}); };
    for (auto _ : state) {
        const RemoteFetchResult r = fetchSftpFile(location, context);
        // Compares the length only, not the content. The fetched bytes stay in memory here, while
        // the sftp program below writes them to disk.
        if (r.bytes.size() != kMaxRemoteFileBytes)
            state.SkipWithError("short fetch");
        benchmark::DoNotOptimize(r.bytes.constData());
    }
}

void BM_OpenSshSftpGet50MiB(benchmark::State &state) {
    Server &s = server();
    if (!s.ok) {
        state.SkipWithError("the test sshd did not start");
        return;
    }
    const QString target = s.client.filePath(QStringLiteral("got.bin"));
    for (auto _ : state) {
        // The time includes starting the process, connecting and logging in. BatchMode makes sftp
        // fail instead of waiting at a prompt.
        const int rc = run(QStringLiteral("sftp"),
                           {QStringLiteral("-q"), QStringLiteral("-i"), s.key, QStringLiteral("-P"), QString::number(s.port),
                            QStringLiteral("-o"), QStringLiteral("UserKnownHostsFile=") + s.knownHosts,
                            QStringLiteral("-o"), QStringLiteral("BatchMode=yes"),
                            QStringLiteral("pelidorn-tester@127.0.0.1:") + s.file, target});
        if (rc != 0)
            state.SkipWithError("sftp failed");
    }
}

} // namespace

// Real time is needed because much of the work happens in other processes, which this process's
// CPU time would miss. One iteration means one fetch per repetition.
BENCHMARK(BM_PelidornSftpFetch50MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_OpenSshSftpGet50MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_MAIN();
