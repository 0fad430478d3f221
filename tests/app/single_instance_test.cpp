#include "app/single_instance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QLocalSocket>
#include <QLockFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QThread>
#include <QTemporaryDir>
#include <QTest>

#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <atomic>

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
    QList<SingleInstanceServer::MergeOutcome> outcomes;
    std::optional<int> outcomeAtOnce = 0; // the merge's outcome, told as it arrives; none: later
    QString workingDirectory; // of the child processes, when set

    // The private folder that a child process started with XDG_CACHE_HOME=tmp uses.
    QString privateDirFor() {
        runtimeDir = tmp.path() + "/pelidorn/run";
        QDir().mkpath(runtimeDir);
        ::chmod(QFile::encodeName(tmp.path() + "/pelidorn").constData(), 0700);
        ::chmod(QFile::encodeName(runtimeDir).constData(), 0700);
        return runtimeDir;
    }
    void SetUp() override {
        QString error;
        ASSERT_TRUE(server.start([this](const QString &l, const QString &r) { opened << QStringList{l, r}; },
                                 [this](const MergeLaunchRequest &m, SingleInstanceServer::MergeOutcome outcome) {
                                     merged << m;
                                     outcomes << outcome;
                                     if (outcomeAtOnce)
                                         outcome(*outcomeAtOnce);
                                 },
                                 &error))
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
        env.insert("XDG_CACHE_HOME", tmp.path());
        env.remove("XDG_RUNTIME_DIR");
        env.insert("XDG_CONFIG_HOME", tmp.path() + "/config"); // a window start keeps its settings here
        p->setProcessEnvironment(env);
        if (!workingDirectory.isEmpty())
            p->setWorkingDirectory(workingDirectory);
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

TEST_F(InstanceFixture, SocketAndTokenAreTheUsersOnly) {
    EXPECT_EQ(server.socketPath(), runtimeDir + "/pelidorn_instance.sock");
    EXPECT_EQ(token().size(), 64);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(runtimeDir + "/pelidorn_token.txt").constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::lstat(QFile::encodeName(server.socketPath()).constData(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0077, 0u);
}

TEST_F(InstanceFixture, OneWindowListensAndItsFilesLeaveWithIt) {
    SingleInstanceServer second(runtimeDir);
    QString why;
    EXPECT_FALSE(second.start({}, {}, &why)); // the fixture's window listens already
    EXPECT_FALSE(why.isEmpty());
    const QByteArray current = token();
    {
        auto lock = lockInstanceStart(runtimeDir, 100);
        ASSERT_TRUE(lock);
        EXPECT_FALSE(lockInstanceStart(runtimeDir, 100)); // a second start waits for the first
    }
    EXPECT_TRUE(lockInstanceStart(runtimeDir, 100));

    // A window that ends takes its socket and token along; a socket file left by a crash is
    // replaced by the next window.
    {
        SingleInstanceServer gone(tmp.path());
        ASSERT_TRUE(gone.start({}, {}));
        EXPECT_TRUE(QFile::exists(tmp.path() + "/pelidorn_instance.sock"));
    }
    EXPECT_FALSE(QFile::exists(tmp.path() + "/pelidorn_instance.sock"));
    EXPECT_FALSE(QFile::exists(tmp.path() + "/pelidorn_token.txt"));
    QFile crashed(tmp.path() + "/pelidorn_instance.sock");
    ASSERT_TRUE(crashed.open(QIODevice::WriteOnly));
    crashed.close();
    SingleInstanceServer next(tmp.path());
    EXPECT_TRUE(next.start({}, {}, &why)) << why.toStdString();
    EXPECT_EQ(token(), current);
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
    QLocalSocket socket;
    socket.connectToServer(server.socketPath());
    ASSERT_TRUE(socket.waitForConnected(2000));
    socket.write(token() + line(R"("action":"open","left":"/1","right":"/2")") + "\n" +
                 line(R"("action":"open","left":"/3","right":"/4")") + "\n");
    ASSERT_TRUE(waitUntil([&] { return socket.state() == QLocalSocket::UnconnectedState || socket.bytesAvailable(); }));
    socket.waitForReadyRead(200);
    EXPECT_EQ(socket.readAll(), "ok\n"); // the sender learns that its request arrived
    EXPECT_EQ(opened, QList<QStringList>({{"/1", "/2"}}));

    // A last line without a line feed counts once the sender closes.
    QLocalSocket last;
    last.connectToServer(server.socketPath());
    ASSERT_TRUE(last.waitForConnected(2000));
    last.write(token() + line(R"("action":"open","left":"/5","right":"/6")"));
    last.flush();
    last.disconnectFromServer();
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 2; }, 5000));

    QLocalSocket flood;
    flood.connectToServer(server.socketPath());
    ASSERT_TRUE(flood.waitForConnected(2000));
    flood.write(token() + QByteArray(SingleInstanceServer::maxRequestBytes + 10, 'x'));
    EXPECT_TRUE(waitUntil([&] { return flood.state() == QLocalSocket::UnconnectedState; }, 5000));
    EXPECT_EQ(opened.size(), 2);
}

TEST_F(InstanceFixture, AWrongTokenHeaderEndsTheConnectionBeforeTheRequestIsRead) {
    for (const QByteArray &header : {QByteArray(64, '0'), QByteArray("guess"), QByteArray()}) {
        QLocalSocket socket;
        socket.connectToServer(server.socketPath());
        ASSERT_TRUE(socket.waitForConnected(2000));
        // The JSON carries the right token, but the header before it does not.
        socket.write(header + line(R"("action":"merge","base":"b","left":"l","right":"r","output":"o")") + "\n");
        EXPECT_TRUE(waitUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }, 5000))
            << header.toStdString();
        EXPECT_EQ(socket.readAll(), "");
    }
    EXPECT_TRUE(merged.isEmpty());
}

TEST_F(InstanceFixture, IdleConnectionsCannotLockOutARealRequest) {
    std::vector<std::unique_ptr<QLocalSocket>> idle;
    for (int i = 0; i < SingleInstanceServer::maxPendingConnections + 4; ++i) {
        idle.push_back(std::make_unique<QLocalSocket>());
        idle.back()->connectToServer(server.socketPath());
    }
    // Idle senders are dropped once the header time runs out.
    ASSERT_TRUE(waitUntil([&] {
        return std::all_of(idle.begin(), idle.end(),
                           [](const auto &s) { return s->state() == QLocalSocket::UnconnectedState; });
    }, SingleInstanceServer::headerTimeoutMs + 5000));
    bool delivered = false;
    QThread *t = QThread::create([&] { delivered = sendOpenRequest("/a", "/b", runtimeDir); });
    t->start();
    ASSERT_TRUE(waitUntil([&] { return t->isFinished(); }, 20000));
    delete t;
    EXPECT_TRUE(delivered);
    EXPECT_EQ(opened, QList<QStringList>({{"/a", "/b"}}));
}

TEST_F(InstanceFixture, AnotherUserIsRefusedEvenWithTheToken) {
    if (::getuid() != 0 || QStandardPaths::findExecutable("setpriv").isEmpty())
        GTEST_SKIP() << "needs root and setpriv to act as a second user";
    if (!QFileInfo("/usr/bin/python3").isExecutable())
        GTEST_SKIP() << "needs the system python3 for the second user";
    // A folder and socket that another user can reach, so that only the peer check stands between.
    QTemporaryDir open;
    ::chmod(QFile::encodeName(open.path()).constData(), 0777);
    SingleInstanceServer exposed(open.path());
    ASSERT_TRUE(exposed.start([this](const QString &l, const QString &r) { opened << QStringList{l, r}; }, {}));
    ::chmod(QFile::encodeName(exposed.socketPath()).constData(), 0777);
    QFile tokenFile(open.path() + "/pelidorn_token.txt");
    ASSERT_TRUE(tokenFile.open(QIODevice::ReadOnly));
    const QByteArray secret = tokenFile.readAll();
    const QByteArray request = secret + R"({"action":"open","left":"/x","right":"/y","token":")" + secret + "\"}\n";
    const QString script = QString("import socket,sys\ns=socket.socket(socket.AF_UNIX)\ns.connect(sys.argv[1])\n"
                                   "s.sendall(sys.argv[2].encode())\nprint(repr(s.recv(16)))\n");
    QProcess other;
    other.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/python3", "-c", script,
                            exposed.socketPath(), QString::fromLatin1(request)});
    ASSERT_TRUE(waitUntil([&] { return other.state() == QProcess::NotRunning; }, 20000));
    const QByteArray out = other.readAllStandardOutput() + other.readAllStandardError();
    EXPECT_FALSE(out.contains("ok")) << out.toStdString();
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(InstanceFixture, SecondStartWithMergeIsDeliveredToTheRunningOne) {
    QByteArray err;
    EXPECT_EQ(runToEnd(PELIDORN_BINARY, {"--merge", "--base", "/b", "--left=/l", "--right", "/r", "--output", "/o"}, &err),
              0)
        << err.toStdString();
    // The line may still be on its way when the sender has ended.
    ASSERT_TRUE(waitUntil([&] { return !merged.isEmpty(); }, 5000));
    EXPECT_EQ(merged, QList<MergeLaunchRequest>({{"/b", "/l", "/r", "/o"}}));
    // The window's outcome is the start's exit code, told as the request arrives or later.
    outcomeAtOnce = 1;
    EXPECT_EQ(runToEnd(PELIDORN_BINARY, {"--merge", "--base", "/b", "--left=/l", "--right", "/r", "--output", "/o"}, &err),
              1)
        << err.toStdString();
    outcomeAtOnce.reset();
    {
        std::unique_ptr<QProcess> waiting(
            child(PELIDORN_BINARY, {"--merge", "--base", "/b", "--left=/l", "--right", "/r", "--output", "/o"}));
        ASSERT_TRUE(waitUntil([&] { return merged.size() == 3; }, 20000));
        QTest::qWait(300);
        EXPECT_EQ(waiting->state(), QProcess::Running);
        outcomes.last()(0);
        QSignalSpy finished(waiting.get(), &QProcess::finished);
        ASSERT_TRUE(waiting->state() != QProcess::Running || finished.wait(20000));
        EXPECT_EQ(waiting->exitCode(), 0) << waiting->readAllStandardError().toStdString();
    }
    outcomeAtOnce = 0;
    merged.clear();

    EXPECT_EQ(runToEnd(PELIDORN_BINARY, {"--merge", "--base", "/b", "--left", "/l", "--right", "/r", "--output"}, &err),
              2);
    EXPECT_EQ(err, "pelidorn --merge requires --base, --left, --right, and --output\n");
    EXPECT_EQ(merged.size(), 0);

    // Relative names are made absolute in the sender's folder, not resolved by the window.
    QTemporaryDir work;
    workingDirectory = work.path();
    EXPECT_EQ(runToEnd(PELIDORN_BINARY, {"--merge", "--base", "b.txt", "--left", "sub/../l.txt", "--right", "/r",
                                         "--output", "-o.txt"}, &err), 0) << err.toStdString();
    ASSERT_EQ(merged.size(), 1);
    EXPECT_EQ(merged[0], (MergeLaunchRequest{work.path() + "/b.txt", work.path() + "/l.txt", "/r", work.path() + "/-o.txt"}));
}

// A start that handed its merge over ends with the outcome of the merge's tab, never earlier:
// git's merge tool trusts that exit code to mark the file resolved.
TEST_F(InstanceFixture, AHandedOverMergeEndsWithTheOutcomeOfItsTab) {
    outcomeAtOnce.reset();
    struct Case {
        const char *name;
        QList<int> told;   // the outcomes the window reports, in order
        bool windowGoes;   // the window ends without reporting
        int expected;
    };
    const QList<Case> cases = {
        {"resolved and saved", {0}, false, 0},
        {"closed unresolved", {1}, false, 1},
        {"only the first outcome counts", {1, 0}, false, 1},
        {"window gone", {}, true, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir own;
        ::chmod(QFile::encodeName(own.path()).constData(), 0700);
        auto window = std::make_unique<SingleInstanceServer>(own.path());
        QList<SingleInstanceServer::MergeOutcome> told;
        ASSERT_TRUE(window->start({}, [&](const MergeLaunchRequest &, SingleInstanceServer::MergeOutcome o) { told << o; }));
        std::atomic<bool> acknowledged = false;
        std::optional<int> code;
        QThread *t = QThread::create([&] {
            code = forwardToRunningInstance({"/b", "/l", "/r", "/o"}, own.path(), [&] { acknowledged = true; });
        });
        t->start();
        ASSERT_TRUE(waitUntil([&] { return acknowledged.load(); }, 20000));
        // Delivered but undecided: the sender keeps waiting however long the person takes.
        QTest::qWait(300);
        EXPECT_FALSE(t->isFinished());
        ASSERT_EQ(told.size(), 1);
        for (int outcome : c.told)
            told[0](outcome);
        if (c.windowGoes)
            window.reset();
        EXPECT_TRUE(waitUntil([&] { return t->isFinished(); }, 20000));
        t->wait();
        delete t;
        EXPECT_EQ(code, c.expected);
        if (window)
            told[0](0); // a report after the sender has gone goes nowhere
    }
}

TEST_F(InstanceFixture, TokenFileWithBlanksIsReadAndALostRequestIsReported) {
    QFile tokenFile(runtimeDir + "/pelidorn_token.txt");
    const QByteArray current = token();
    ASSERT_TRUE(tokenFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
    tokenFile.write(" " + current + "\n");
    tokenFile.close();
    // The client blocks, so it runs on a worker while this thread serves.
    const auto forward = [&](const MergeLaunchRequest &r) {
        bool delivered = false;
        QThread *t = QThread::create([&] { delivered = forwardToRunningInstance(r, runtimeDir).has_value(); });
        t->start();
        EXPECT_TRUE(waitUntil([&] { return t->isFinished(); }, 20000));
        delete t;
        return delivered;
    };
    EXPECT_TRUE(forward({"/b", "/l", "/r", "/o"}));
    ASSERT_EQ(merged.size(), 1);
    // A request that the window does not take (an empty path) is reported as not delivered.
    EXPECT_FALSE(forward({"/b", "/l", "/r", ""}));
    EXPECT_EQ(merged.size(), 1);

    for (const QByteArray &content : {QByteArray("short"), QByteArray(64, 'f')}) {
        ASSERT_TRUE(tokenFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
        tokenFile.write(content);
        tokenFile.close();
        EXPECT_FALSE(forward({"/b", "/l", "/r", "/o"})) << content.toStdString();
    }
    // A token file that is a link is never read.
    QFile::remove(runtimeDir + "/pelidorn_token.txt");
    QTemporaryDir elsewhere;
    QFile planted(elsewhere.path() + "/t");
    ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
    planted.write(current);
    planted.close();
    ::chmod(QFile::encodeName(planted.fileName()).constData(), 0600);
    ASSERT_EQ(::symlink(QFile::encodeName(planted.fileName()).constData(),
                        QFile::encodeName(runtimeDir + "/pelidorn_token.txt").constData()), 0);
    EXPECT_FALSE(forward({"/b", "/l", "/r", "/o"}));
    EXPECT_EQ(merged.size(), 1);
}

TEST_F(InstanceFixture, NoRunningWindowLeavesTheMergeToTheNewStart) {
    // Nobody can be reached there, so the new start opens its own window (offscreen here) with the
    // merge and becomes the window that later starts reach: it listens in its own runtime folder.
    QTemporaryDir otherTmp;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TMPDIR", otherTmp.path());
    env.insert("XDG_CACHE_HOME", otherTmp.path());
    env.remove("XDG_RUNTIME_DIR");
    env.insert("XDG_CONFIG_HOME", otherTmp.path() + "/config");
    p.setProcessEnvironment(env);
    p.start(PELIDORN_BINARY, {"--merge", "--base=b", "--left=l", "--right=r", "--output=o"});
    const QString socket = otherTmp.path() + "/pelidorn/run/pelidorn_instance.sock";
    EXPECT_TRUE(waitUntil([&] { return QFile::exists(socket); }, 120000)) << p.readAllStandardError().toStdString();
    EXPECT_EQ(p.state(), QProcess::Running);
    EXPECT_TRUE(merged.isEmpty());
    p.kill();
    p.waitForFinished(30000);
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
