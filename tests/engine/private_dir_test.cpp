#include "engine/private_dir.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace pelidorn;

TEST(PrivateDir, CreatedOwnerOnlyAndFilesExclusive) {
    QString err;
    auto dir = privateRuntimeDir(&err);
    ASSERT_TRUE(dir.has_value()) << err.toStdString();
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(*dir).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    const QString file = *dir + "/pelidorn_test_" + QString::number(::getpid());
    QFile::remove(file);
    ASSERT_TRUE(createPrivateFile(file, "one", &err)) << err.toStdString();
    EXPECT_FALSE(createPrivateFile(file, "two", &err)); // never reuses or follows an existing name
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_TRUE(replacePrivateFile(file, "three", &err));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "three");
    QFile::remove(file);
}

// Runs the body with XDG_CACHE_HOME pointing at a fresh folder and no session runtime folder.
template <typename Body>
void withFakeCache(Body body) {
    QTemporaryDir fakeCache;
    ASSERT_TRUE(fakeCache.isValid());
    const QByteArray oldCache = qgetenv("XDG_CACHE_HOME"), oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_CACHE_HOME", fakeCache.path().toLocal8Bit());
    qunsetenv("XDG_RUNTIME_DIR");
    body(fakeCache.path());
    if (oldCache.isEmpty()) qunsetenv("XDG_CACHE_HOME"); else qputenv("XDG_CACHE_HOME", oldCache);
    if (!oldRuntime.isEmpty()) qputenv("XDG_RUNTIME_DIR", oldRuntime);
}

TEST(PrivateDir, RefusesALinkInItsPlace) {
    withFakeCache([](const QString &cache) {
        QTemporaryDir target;
        ASSERT_TRUE(QDir().mkpath(cache + "/pelidorn"));
        ::chmod(QFile::encodeName(cache + "/pelidorn").constData(), 0700);
        const QString link = cache + "/pelidorn/run";
        ASSERT_EQ(::symlink(QFile::encodeName(target.path()).constData(), QFile::encodeName(link).constData()), 0);
        QString err;
        EXPECT_FALSE(privateRuntimeDir(&err).has_value());
        // So is a link one level up.
        QFile::remove(link);
        QDir(cache + "/pelidorn").removeRecursively();
        ASSERT_EQ(::symlink(QFile::encodeName(target.path()).constData(),
                            QFile::encodeName(cache + "/pelidorn").constData()), 0);
        EXPECT_FALSE(privateRuntimeDir(&err).has_value());
    });
}

// Runs a shell line as another user (nobody); false when this test cannot (not root).
bool asOtherUser(const QString &line) {
    if (::geteuid() != 0)
        return false;
    const QByteArray command = "setpriv --reuid=65534 --regid=65534 --clear-groups sh -c '" + line.toLocal8Bit() + "'";
    return ::system(command.constData()) == 0;
}

// Another local user cannot take the private folder's place before the program does: the shared
// temp folder is not used at all, and a private folder below a place others may write is refused
// with a reason (which the window shows).
TEST(PrivateDir, AnotherUserCannotPreemptIt) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as a second user";
    withFakeCache([](const QString &cache) {
        QTemporaryDir fakeTmp;
        ::chmod(QFile::encodeName(fakeTmp.path()).constData(), 01777);
        const QByteArray oldTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", fakeTmp.path().toLocal8Bit());
        ASSERT_TRUE(asOtherUser("mkdir -m 700 " + fakeTmp.path() + "/pelidorn-" + QString::number(::getuid())));
        QString err;
        const auto dir = privateRuntimeDir(&err);
        ASSERT_TRUE(dir.has_value()) << err.toStdString();
        EXPECT_EQ(*dir, cache + "/pelidorn/run");

        QTemporaryDir shared;
        ::chmod(QFile::encodeName(shared.path()).constData(), 01777);
        ASSERT_TRUE(asOtherUser("mkdir -m 777 " + shared.path() + "/pelidorn"));
        qputenv("XDG_CACHE_HOME", shared.path().toLocal8Bit());
        EXPECT_FALSE(privateRuntimeDir(&err).has_value());
        EXPECT_TRUE(err.contains(shared.path() + "/pelidorn")) << err.toStdString();
        qputenv("XDG_CACHE_HOME", cache.toLocal8Bit());
        qputenv("TMPDIR", oldTmp);
    });
}

TEST(PrivateDir, AFolderFoundOpenToOthersIsTightenedAndEmptied) {
    withFakeCache([](const QString &cache) {
        const QString dir = cache + "/pelidorn/run";
        ASSERT_TRUE(QDir().mkpath(dir + "/sub"));
        ::chmod(QFile::encodeName(dir).constData(), 0777);
        QFile planted(dir + "/pelidorn_port");
        ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
        planted.write("4242");
        planted.close();
        QTemporaryDir outside;
        QFile keep(outside.path() + "/victim");
        ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
        keep.close();
        ASSERT_EQ(::symlink(QFile::encodeName(outside.path()).constData(),
                            QFile::encodeName(dir + "/link").constData()), 0);

        QString err;
        const auto got = privateRuntimeDir(&err);
        ASSERT_TRUE(got.has_value()) << err.toStdString();
        EXPECT_EQ(*got, dir);
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(dir).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_TRUE(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).isEmpty());
        EXPECT_TRUE(QFile::exists(outside.path() + "/victim")); // the link was removed, not followed

        // A folder that was private already keeps what it holds.
        ASSERT_TRUE(createPrivateFile(dir + "/pelidorn_token", "t", &err));
        ASSERT_TRUE(privateRuntimeDir(&err).has_value());
        EXPECT_TRUE(QFile::exists(dir + "/pelidorn_token"));
    });
}

TEST(PrivateDir, SessionRuntimeFolderIsPreferred) {
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);
    const QByteArray old = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    const auto dir = privateRuntimeDir();
    ASSERT_TRUE(dir.has_value());
    EXPECT_EQ(*dir, runtime.path() + "/pelidorn");
    // A runtime folder that others may write is not taken.
    ::chmod(QFile::encodeName(runtime.path()).constData(), 0777);
    const auto fallback = privateRuntimeDir();
    ASSERT_TRUE(fallback.has_value());
    EXPECT_TRUE(fallback->endsWith("/pelidorn/run")) << fallback->toStdString();
    if (old.isEmpty()) qunsetenv("XDG_RUNTIME_DIR"); else qputenv("XDG_RUNTIME_DIR", old);
}

TEST(PrivateDir, ReadsOnlyPrivateRegularFilesOfThisUser) {
    withFakeCache([](const QString &) {
        QString err;
        const auto dir = privateRuntimeDir(&err);
        ASSERT_TRUE(dir.has_value());
        const QString good = *dir + "/pelidorn_good";
        ASSERT_TRUE(createPrivateFile(good, "1234", &err));
        EXPECT_EQ(readPrivateFile(good, 16).value_or("none"), QByteArray("1234"));
        EXPECT_FALSE(readPrivateFile(good, 3).has_value()); // larger than asked for

        QTemporaryDir outside;
        QFile target(outside.path() + "/t");
        ASSERT_TRUE(target.open(QIODevice::WriteOnly));
        target.write("x");
        target.close();
        ::chmod(QFile::encodeName(target.fileName()).constData(), 0600);
        const QString link = *dir + "/pelidorn_link";
        ASSERT_EQ(::symlink(QFile::encodeName(target.fileName()).constData(), QFile::encodeName(link).constData()), 0);
        EXPECT_FALSE(readPrivateFile(link, 16, &err).has_value());

        const QString wide = *dir + "/pelidorn_wide";
        ASSERT_TRUE(createPrivateFile(wide, "w", &err));
        ::chmod(QFile::encodeName(wide).constData(), 0644);
        EXPECT_FALSE(readPrivateFile(wide, 16).has_value());
        EXPECT_FALSE(readPrivateFile(*dir, 16).has_value()); // a folder
        EXPECT_FALSE(readPrivateFile(*dir + "/missing", 16).has_value());
    });
}

TEST(PrivateDir, DownloadsGoWhenTheProcessIsEndedBySignalAndStaleOnesAreSwept) {
    withFakeCache([](const QString &) {
        const auto dir = privateRuntimeDir();
        ASSERT_TRUE(dir.has_value());
        for (const int signal : {SIGTERM, SIGINT}) {
            int pipeFds[2];
            ASSERT_EQ(::pipe(pipeFds), 0);
            const pid_t child = ::fork();
            if (child == 0) {
                // The child makes its download, then is ended from outside while it waits.
                const QString path = *dir + "/" + downloadFileName("remote.txt");
                createPrivateFile(path, "x");
                removeOnTerminationSignal(path);
                const QByteArray name = QFile::encodeName(path);
                ::write(pipeFds[1], name.constData(), size_t(name.size()));
                ::close(pipeFds[1]);
                ::pause();
                ::_exit(0);
            }
            ::close(pipeFds[1]);
            char buffer[4096] = {};
            const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer - 1);
            ::close(pipeFds[0]);
            ASSERT_GT(n, 0);
            const QString path = QFile::decodeName(QByteArray(buffer, int(n)));
            EXPECT_TRUE(QFile::exists(path));
            ::kill(child, signal);
            int status = 0;
            ::waitpid(child, &status, 0);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal); // it still ends by that signal
            EXPECT_FALSE(QFile::exists(path)) << signal;
        }

        // A process killed outright leaves its download; the next start sweeps it, but never
        // one of a process that still runs.
        const pid_t gone = ::fork();
        if (gone == 0)
            ::_exit(0);
        ::waitpid(gone, nullptr, 0);
        const QString stale = *dir + QString("/pelidorn_dl%1_1_a.txt").arg(gone);
        const QString live = *dir + "/" + downloadFileName("b.txt");
        const QString other = *dir + "/pelidorn_token.txt";
        for (const QString &p : {stale, live, other})
            ASSERT_TRUE(createPrivateFile(p, "x"));
        EXPECT_EQ(sweepStaleDownloads(), 1);
        EXPECT_FALSE(QFile::exists(stale));
        EXPECT_TRUE(QFile::exists(live));
        EXPECT_TRUE(QFile::exists(other));
        removeTemporaryFile(live);
        EXPECT_FALSE(QFile::exists(live));
    });
}
