// Starts the real executable on two folders under a virtual display, collapses and expands the
// whole tree with the filter bar's toggle and copies a left-only file to the right side with the
// row's copy button; checks the file on disk. The screenshot stays in the build folder
// (screenshots/) for a person to look at.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

bool toolsPresent() {
    for (const char *tool : {"Xvfb", "xdotool", "import"})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            return false;
    return true;
}

void write(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(path.section('/', 0, -2));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

TEST(WindowFolders, ExpandAllThenCopyALeftOnlyFileToTheRight) {
    if (!toolsPresent())
        GTEST_SKIP() << "Xvfb, xdotool or import missing";
    QTemporaryDir home;
    QDir(home.path()).mkpath("config/pelidorn");
    QDir(home.path()).mkpath("run");
    ::chmod(QFile::encodeName(home.filePath("run")).constData(), 0700);
    {
        QFile ini(home.filePath("config/pelidorn/settings.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[General]\nthemeMode=dark\nlocale=en\neulaAccepted=true\ntutorialCompleted=true\n"
                  "autoCheckUpdates=false\n");
    }
    // Expanded: "dir", "dir/inner.txt", then "only.txt" on the left only (the third row).
    const QString left = home.filePath("A"), right = home.filePath("B");
    write(left + "/dir/inner.txt", "same");
    write(right + "/dir/inner.txt", "same");
    write(left + "/only.txt", "copied across");
    const QString outDir = QDir::cleanPath(QDir(QStringLiteral(PELIDORN_BINARY)).absoluteFilePath("../screenshots"));
    QDir().mkpath(outDir);

    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_RUNTIME_DIR", home.filePath("run"));
    env.insert("HOME", home.path());
    env.remove("QT_QPA_PLATFORM");
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(PELIDORN_SOURCE_DIR "/scripts/window_folder_copy.sh"),
            {PELIDORN_BINARY, outDir + "/folder_page_copied.png", left, right});
    ASSERT_TRUE(p.waitForFinished(240000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();

    EXPECT_EQ(readAll(right + "/only.txt"), "copied across");
    EXPECT_EQ(readAll(left + "/only.txt"), "copied across");
    EXPECT_EQ(QDir(right).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList{"dir", "only.txt"}));
}

} // namespace
