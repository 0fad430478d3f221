// known_hosts read as OpenSSH reads it, with OpenSSH itself as the oracle: ssh-keygen -F for which
// lines name a host, and ssh -o StrictHostKeyChecking=yes against the test sshd for whether a
// file lets the connection on. The client must come to the same verdict on every file.

#include "remote/ssh/sftp_client.h"
#include "remote/ssh/ssh_known_hosts.h"
#include "remote/ssh/ssh_test_support.h"

using namespace pelidorn;
using namespace pelidorn::sshtest;

namespace {

QString keyLine(const QString &publicKeyFile) {
    const QList<QByteArray> fields = readFile(publicKeyFile).trimmed().split(' ');
    return QString::fromLatin1(fields.value(0) + ' ' + fields.value(1));
}

// Whether OpenSSH's client gets past the host key check (it then fails to log in: no key is offered).
bool sshAccepts(const QString &knownHosts, int port, QString *why) {
    const RunResult r = run("ssh", {"-F", "/dev/null", "-o", "StrictHostKeyChecking=yes", "-o",
                                    "UserKnownHostsFile=" + knownHosts, "-o", "GlobalKnownHostsFile=/dev/null", "-o",
                                    "HostKeyAlgorithms=ssh-ed25519", "-o", "BatchMode=yes", "-o",
                                    "PreferredAuthentications=publickey", "-o", "IdentitiesOnly=yes", "-o",
                                    "ConnectTimeout=20", "-p", QString::number(port),
                                    "pelidorn-tester@127.0.0.1", "true"});
    *why = QString::fromUtf8(r.err);
    return r.err.contains("Permission denied");
}

} // namespace

TEST(KnownHostsOracle, SameVerdictAsOpenSsh) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "the test sshd needs root";
    TestSshd sshd;
    ASSERT_TRUE(sshd.start()) << sshd.startError.toStdString();
    QTemporaryDir dir;
    const QString other = makeUserKey(dir.path(), "other", "ed25519");
    const QString server = keyLine(sshd.path("host_ed25519.pub"));
    const QString wrong = keyLine(other + ".pub");
    const QString name = "[127.0.0.1]:" + QString::number(sshd.port);

    struct Case {
        const char *what;
        QStringList lines;
        bool hashed = false;
    };
    const Case cases[] = {
        {"plain", {name + " " + server}},
        {"hashed", {name + " " + server}, true},
        {"two keys, the server's first", {name + " " + server, name + " " + wrong}},
        {"two keys, the server's last", {name + " " + wrong, name + " " + server}},
        {"revoked beside a plain line", {"@revoked " + name + " " + server, name + " " + server}},
        {"revoked, hashed", {"@revoked " + name + " " + server, name + " " + server}, true},
        {"another key only", {name + " " + wrong}},
        {"certificate authority only", {"@cert-authority " + name + " " + server}},
        {"bare name only", {"127.0.0.1 " + server}},
        {"bare name, another key for the port", {"127.0.0.1 " + server, name + " " + wrong}},
        {"revoked under the port, listed bare", {"@revoked " + name + " " + server, "127.0.0.1 " + server}},
        {"authority under the port, listed bare", {"@cert-authority " + name + " " + server, "127.0.0.1 " + server}},
        {"wildcard", {"[127.0.0.?]:" + QString::number(sshd.port) + " " + server}},
        {"negated port name", {"*,!" + name + " " + server}},
        {"negated bare name", {"*,!127.0.0.1 " + server}},
        {"one of several names", {"example.org," + name + ",other " + server}},
    };
    const SshHostKey presented = parseSshHostKey(sshd.hostPublicKeyBlob("ed25519"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = dir.filePath("known_hosts");
        writeFile(file, (c.lines.join('\n') + '\n').toUtf8());
        if (c.hashed) {
            ASSERT_EQ(run("ssh-keygen", {"-H", "-f", file}).exitCode, 0);
        }
        const KnownHosts table = parseKnownHostsLines(readTextFileLines(file));

        const RunResult found = run("ssh-keygen", {"-F", name, "-f", file});
        const bool keygenFinds = found.exitCode == 0 && !found.out.trimmed().isEmpty();
        EXPECT_EQ(!table.linesFor("127.0.0.1", sshd.port).isEmpty(), keygenFinds) << found.out.toStdString();

        QString why;
        const bool ssh = sshAccepts(file, sshd.port, &why);
        KnownHosts check = table;
        bool ours = true;
        try {
            verifyHostKey(check, "127.0.0.1", sshd.port, presented, {});
        } catch (const SshException &e) {
            ours = false;
            why += "\nours: " + e.message();
        }
        EXPECT_EQ(ours, ssh) << why.toStdString();
    }
}

// The client end to end: a revoked key is refused at connection, and a second key listed for the
// host does not hide the server's own.
TEST(KnownHostsOracle, ClientConnectsOnlyWhereOpenSshWould) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "the test sshd needs root";
    TestSshd sshd;
    ASSERT_TRUE(sshd.start()) << sshd.startError.toStdString();
    QTemporaryDir dir;
    const QString key = makeUserKey(dir.path(), "user", "ed25519");
    sshd.authorize(key + ".pub");
    const QString other = makeUserKey(dir.path(), "other", "ed25519");
    const QString name = "[127.0.0.1]:" + QString::number(sshd.port);
    const QString server = keyLine(sshd.path("host_ed25519.pub"));
    QFile::setPermissions(dir.path(), kWorldListable);
    writeFile(dir.filePath("a.txt"), "a\n", kWorldReadable);

    auto fetchWith = [&](const QStringList &lines) {
        KnownHosts table = parseKnownHostsLines(lines);
        SshRequestContext c;
        c.credential = SshKeyCredential{key, std::nullopt};
        c.hostKeyCheck = [table](const QString &host, int port, const SshHostKey &k) mutable {
            verifyHostKey(table, host, port, k, {});
        };
        SshLocation l{sshd.user, "127.0.0.1", dir.filePath("a.txt"), sshd.port, QString()};
        return fetchSftpFile(l, c);
    };
    EXPECT_EQ(fetchWith({name + " " + server, name + " " + keyLine(other + ".pub")}).bytes, "a\n");
    try {
        fetchWith({"@revoked " + name + " " + server, name + " " + server});
        FAIL() << "connected with a revoked host key";
    } catch (const RemoteFetchException &e) {
        EXPECT_EQ(e.kind(), RemoteFetchErrorKind::hostKeyMismatch);
        EXPECT_TRUE(e.message().contains("revoked")) << e.message().toStdString();
    }
}
