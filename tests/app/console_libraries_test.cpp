#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QFile>

#include <gtest/gtest.h>

// The console mode must start on machines without a display stack: it may not even map the
// display libraries, which only the window library links.
TEST(ConsoleLibraries, HeadlessCompareLoadsNoDisplayLibrary) {
    QTemporaryDir dir;
    for (const char *name : {"a.txt", "b.txt"}) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(name);
    }
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("LD_DEBUG", "libs");
    env.remove("QT_QPA_PLATFORM");
    env.remove("DISPLAY");
    p.setProcessEnvironment(env);
    p.start(PELIDORN_BINARY, {"--headless", "compare", dir.filePath("a.txt"), dir.filePath("b.txt")});
    ASSERT_TRUE(p.waitForFinished(120000));
    const QString trace = QString::fromLocal8Bit(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 0) << trace.right(2000).toStdString();
    EXPECT_TRUE(trace.contains("libQt5Core")) << "no library trace";
    EXPECT_FALSE(trace.contains("libQt5Gui"));
    EXPECT_FALSE(trace.contains("libQt5Widgets"));
    EXPECT_FALSE(trace.contains("libpelidorn_window"));
    // Nor, for local files, the protocol clients' network, TLS and key-store libraries, which
    // only a remote operand loads (through libpelidorn_remote).
    for (const char *library :
         {"libpelidorn_remote", "libQt5Network", "libQt5DBus", "libqt5keychain", "libcrypto", "libssl"})
        EXPECT_FALSE(trace.contains(library)) << library;
}
