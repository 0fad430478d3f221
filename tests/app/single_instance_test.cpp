#include "app/single_instance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include "app/wait_until.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace pelidorn;

TEST(MergeArguments, ValuesJoinedOrFollowingAndMissingOnes) {
    struct Case {
        QStringList args;
        std::optional<MergeLaunchRequest> expected;
    };
    const std::vector<Case> cases = {
        {{"--merge", "--base=b.txt", "--left", "l.txt", "--right", "r.txt", "--output", "o.txt"},
         MergeLaunchRequest{"b.txt", "l.txt", "r.txt", "o.txt"}},
        {{"--merge", "--base=", "--left=l", "--right=r", "--output=o"}, MergeLaunchRequest{"", "l", "r", "o"}},
        // The value after a name is taken whatever it is; the first name that yields wins.
        {{"--left", "--right", "--right", "r", "--base", "b", "--output", "o", "--left=x"},
         MergeLaunchRequest{"b", "--right", "--right", "o"}},
        {{"--merge", "--base", "b", "--left", "l", "--right", "r", "--output"}, std::nullopt},
        {{"--merge", "--basement=b", "--left=l", "--right=r", "--output=o"}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        EXPECT_EQ(parseMergeArguments(c.args), c.expected);
    }
}

namespace {

struct InstanceFixture : ::testing::Test {
    QTemporaryDir tmp;
    QString runtimeDir;
    SingleInstanceServer server{privateDirFor()};
    QList<QStringList> opened;
    QList<MergeLaunchRequest> merged;

    // The private folder that a child process started with TMPDIR=tmp uses.
    QString privateDirFor() {
        runtimeDir = tmp.path() + "/pelidorn-" + QString::number(::getuid());
        QDir().mkpath(runtimeDir);
        ::chmod(QFile::encodeName(runtimeDir).constData(), 0700);
        return runtimeDir;
    }
    void SetUp() override {
        QString error;
        ASSERT_TRUE(server.start([this](const QString &l, const QString &r) { opened << QStringList{l, r}; },
                                 [this](const MergeLaunchRequest &m) { merged << m; }, &error))
            << error.toStdString();
    }
    QByteArray token() {
        QFile f(runtimeDir + "/pelidorn_token.txt");
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QByteArray line(const QByteArray &body) { return "{" + body + ",\"token\":\"" + token() + "\"}"; }
    QProcess *child(const QString &program, const QStringList &args) {
        auto *p = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TMPDIR", tmp.path());
        env.insert("XDG_CONFIG_HOME", tmp.path() + "/config"); // a window start keeps its settings here
        p->setProcessEnvironment(env);
        p->start(program, args);
        return p;
    }
    // Runs a second process while this one keeps serving requests.
    int runToEnd(const QString &program, const QStringList &args, QByteArray *err = nullptr) {
        std::unique_ptr<QProcess> p(child(program, args));
        QSignalSpy finished(p.get(), &QProcess::finished);
        if (!finished.wait(20000))
            return -1;
        if (err) *err = p->readAllStandardError();
        return p->exitCode();
    }
    QString shellProgram() { return QFileInfo(PELIDORN_BINARY).absolutePath() + "/pelidorn_shell"; }
};

} // namespace

TEST_F(InstanceFixture, PortAndTokenFilesAreTheUsersOnly) {
    QFile port(runtimeDir + "/pelidorn_port.txt");
    ASSERT_TRUE(port.open(QIODevice::ReadOnly));
    EXPECT_EQ(port.readAll(), QByteArray::number(server.port()));
    EXPECT_EQ(token().size(), 64);
    for (const char *name : {"/pelidorn_port.txt", "/pelidorn_token.txt"}) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(runtimeDir + name).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }
}

TEST_F(InstanceFixture, RuntimeFilesLeaveWithTheirServerUnlessReplaced) {
    {
        SingleInstanceServer newer(runtimeDir);
        ASSERT_TRUE(newer.start({}, {}));
        EXPECT_NE(QFile(runtimeDir + "/pelidorn_port.txt").size(), 0);
    } // the newer one owned the files
    EXPECT_FALSE(QFile::exists(runtimeDir + "/pelidorn_port.txt"));
    EXPECT_FALSE(QFile::exists(runtimeDir + "/pelidorn_token.txt"));

    ASSERT_TRUE(server.start({}, {}));
    const QByteArray current = token();
    {
        SingleInstanceServer older(runtimeDir);
        ASSERT_TRUE(older.start({}, {}));
        ASSERT_TRUE(server.start({}, {})); // the first one takes the files back
    }
    EXPECT_TRUE(QFile::exists(runtimeDir + "/pelidorn_port.txt"));
    EXPECT_NE(token(), current); // a fresh token per start
}

TEST_F(InstanceFixture, RequestsNeedTheTokenAndEveryPath) {
    const QList<QByteArray> dropped = {
        line(R"("action":"open","left":"/a")"),                                            // no right side
        line(R"("action":"open","left":"/a","right":"")"),                                 // empty path
        line(R"("action":"merge","base":"b","left":"l","right":"r","output":7)"),          // number, not text
        line(R"("action":"close","left":"/a","right":"/b")"),                              // unknown action
        R"({"action":"open","left":"/a","right":"/b"})",                                   // no token
        R"({"action":"open","left":"/a","right":"/b","token":"0123"})",                    // wrong token
        R"({"action":"open","left":"/a","right":"/b","token":)" + QByteArray("12") + "}", // token not text
        "[1,2]",
        "not json",
        line("\"action\":\"open\",\"left\":\"/\xff\",\"right\":\"/b\""), // malformed UTF-8
    };
    for (const QByteArray &l : dropped)
        server.handleInstanceRequest(l);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(merged.isEmpty());

    server.handleInstanceRequest(line(R"("action":"open","left":"/ä","right":"/b")"));
    server.handleInstanceRequest(line(R"("action":"merge","base":"b","left":"l","right":"r","output":"o")"));
    EXPECT_EQ(opened, QList<QStringList>({{"/ä", "/b"}}));
    EXPECT_EQ(merged, QList<MergeLaunchRequest>({{"b", "l", "r", "o"}}));
}

TEST_F(InstanceFixture, OneRequestPerConnectionAndOversizedOnesDropped) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server.port());
    ASSERT_TRUE(socket.waitForConnected(2000));
    socket.write(line(R"("action":"open","left":"/1","right":"/2")") + "\n" +
                 line(R"("action":"open","left":"/3","right":"/4")") + "\n");
    QSignalSpy closed(&socket, &QTcpSocket::disconnected);
    ASSERT_TRUE(closed.wait(5000));
    EXPECT_EQ(opened, QList<QStringList>({{"/1", "/2"}}));

    // A last line without a line feed counts once the sender closes.
    QTcpSocket last;
    last.connectToHost(QHostAddress::LocalHost, server.port());
    ASSERT_TRUE(last.waitForConnected(2000));
    last.write(line(R"("action":"open","left":"/5","right":"/6")"));
    last.disconnectFromHost();
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 2; }, 5000));

    QTcpSocket flood;
    flood.connectToHost(QHostAddress::LocalHost, server.port());
    ASSERT_TRUE(flood.waitForConnected(2000));
    QSignalSpy floodClosed(&flood, &QTcpSocket::disconnected);
    flood.write(QByteArray(SingleInstanceServer::maxRequestBytes + 10, 'x'));
    EXPECT_TRUE(floodClosed.wait(5000));
    EXPECT_EQ(opened.size(), 2);
}

TEST_F(InstanceFixture, WrongTokenOverTheSocketIsDropped) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server.port());
    ASSERT_TRUE(socket.waitForConnected(2000));
    QSignalSpy closed(&socket, &QTcpSocket::disconnected);
    socket.write(R"({"action":"merge","base":"b","left":"l","right":"r","output":"o","token":"guess"})"
                 "\n");
    ASSERT_TRUE(closed.wait(5000));
    EXPECT_TRUE(merged.isEmpty());
}

TEST_F(InstanceFixture, SecondStartWithMergeIsDeliveredToTheRunningOne) {
    QByteArray err;
    EXPECT_EQ(runToEnd(PELIDORN_BINARY, {"--merge", "--base", "/b", "--left=/l", "--right", "/r", "--output", "/o"}, &err),
              0)
        << err.toStdString();
    // The line may still be on its way when the sender has ended.
    ASSERT_TRUE(waitUntil([&] { return !merged.isEmpty(); }, 5000));
    EXPECT_EQ(merged, QList<MergeLaunchRequest>({{"/b", "/l", "/r", "/o"}}));

    EXPECT_EQ(runToEnd(PELIDORN_BINARY, {"--merge", "--base", "/b", "--left", "/l", "--right", "/r", "--output"}, &err),
              2);
    EXPECT_EQ(err, "pelidorn --merge requires --base, --left, --right, and --output\n");
    EXPECT_EQ(merged.size(), 1);
}

TEST_F(InstanceFixture, PortFileWithBlanksIsReadAndAStalePortFails) {
    QFile port(runtimeDir + "/pelidorn_port.txt");
    ASSERT_TRUE(port.open(QIODevice::WriteOnly));
    port.write(" " + QByteArray::number(server.port()) + "\n");
    port.close();
    // The client blocks, so it runs on a worker while this thread serves.
    bool delivered = false;
    QThread *t = QThread::create([&] { delivered = forwardToRunningInstance({"b", "l", "r", "o"}, runtimeDir); });
    t->start();
    ASSERT_TRUE(waitUntil([&] { return t->isFinished(); }, 10000));
    delete t;
    EXPECT_TRUE(delivered);
    ASSERT_TRUE(waitUntil([&] { return merged.size() == 1; }, 5000));

    for (const QByteArray &content : {QByteArray("not a port"), QByteArray("70000"), QByteArray("1")}) {
        ASSERT_TRUE(port.open(QIODevice::WriteOnly | QIODevice::Truncate));
        port.write(content);
        port.close();
        EXPECT_FALSE(forwardToRunningInstance({"b", "l", "r", "o"}, runtimeDir)) << content.toStdString();
    }
    QFile::remove(runtimeDir + "/pelidorn_port.txt");
    EXPECT_FALSE(forwardToRunningInstance({"b", "l", "r", "o"}, runtimeDir));
}

TEST_F(InstanceFixture, NoRunningWindowLeavesTheMergeToTheNewStart) {
    QFile::remove(runtimeDir + "/pelidorn_port.txt");
    // Nobody answers, so the new start opens its own window (offscreen here) with the merge, and
    // becomes the window that later starts reach: it writes its own port file.
    std::unique_ptr<QProcess> p(child(PELIDORN_BINARY, {"--merge", "--base=b", "--left=l", "--right=r", "--output=o"}));
    EXPECT_TRUE(waitUntil([&] { return QFile::exists(runtimeDir + "/pelidorn_port.txt"); }, 120000))
        << p->readAllStandardError().toStdString();
    EXPECT_EQ(p->state(), QProcess::Running);
    EXPECT_TRUE(merged.isEmpty());
    p->kill();
    p->waitForFinished(30000);
}

TEST_F(InstanceFixture, FileManagerEntriesSelectALeftSideAndCompare) {
    QByteArray err;
    EXPECT_EQ(runToEnd(shellProgram(), {"compare", "/x"}, &err), 1); // nothing selected yet
    EXPECT_TRUE(opened.isEmpty());

    QTemporaryDir files;
    QFile(files.path() + "/left.txt").open(QIODevice::WriteOnly);
    EXPECT_EQ(runToEnd(shellProgram(), {"select-left", files.path() + "/left.txt"}, &err), 0) << err.toStdString();
    EXPECT_EQ(runToEnd(shellProgram(), {"compare", files.path() + "/sub/../right.txt"}, &err), 0) << err.toStdString();
    ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }, 5000));
    EXPECT_EQ(opened, QList<QStringList>({{files.path() + "/left.txt", files.path() + "/right.txt"}}));
}
