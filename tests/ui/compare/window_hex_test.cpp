// Starts the real executable under a virtual display and works it with the keyboard: on two binary
// files Ctrl+G to an offset, two hex digits, Tab to the ASCII column, a character, F7, Ctrl+S; on a
// text pair Ctrl+Shift+H to the hex view, an edit and Ctrl+W's question. Checks the files on disk.
// The screenshots stay in the build folder (screenshots/).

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
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A settings folder for a started window (dark, English, no first-run dialogs) and its private
// runtime folder.
void prepareHome(const QTemporaryDir &home) {
    QDir(home.path()).mkpath("config/pelidorn");
    QDir(home.path()).mkpath("run");
    ::chmod(QFile::encodeName(home.filePath("run")).constData(), 0700);
    QFile ini(home.filePath("config/pelidorn/settings.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[General]\nthemeMode=dark\nlocale=en\neulaAccepted=true\ntutorialCompleted=true\n"
              "autoCheckUpdates=false\n");
}

QString screenshotFolder() {
    const QString outDir = QDir::cleanPath(QDir(QStringLiteral(PELIDORN_BINARY)).absoluteFilePath("../screenshots"));
    QDir().mkpath(outDir);
    return outDir;
}

// Runs one of the window scripts with the home's settings; its exit code and error output.
void runWindowScript(const QTemporaryDir &home, const QString &script, const QStringList &args) {
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_RUNTIME_DIR", home.filePath("run"));
    env.insert("HOME", home.path());
    env.remove("QT_QPA_PLATFORM");
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(PELIDORN_SOURCE_DIR "/scripts/") + script, args);
    ASSERT_TRUE(p.waitForFinished(240000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

TEST(WindowHex, KeyboardEditOfTheLeftFileIsSavedWithCtrlS) {
    if (!toolsPresent())
        GTEST_SKIP() << "Xvfb, xdotool or import missing";
    QTemporaryDir home;
    prepareHome(home);
    QByteArray bytes(300, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7);
    QByteArray other = bytes;
    other[250] = 'x';
    const QString left = home.filePath("left.bin"), right = home.filePath("right.bin");
    write(left, bytes);
    write(right, other);
    runWindowScript(home, "window_hex_edit.sh",
                    {PELIDORN_BINARY, screenshotFolder() + "/hex_page_edited.png", "0x20", "c3", "Q", left, right});

    // 0x20 became C3, the cursor moved on to 0x21, whose character became Q; nothing else changed.
    QByteArray expected = bytes;
    expected[0x20] = char(0xC3);
    expected[0x21] = 'Q';
    EXPECT_EQ(readAll(left), expected);
    EXPECT_EQ(readAll(right), other);
}

// A text pair: Ctrl+Shift+H opens the hex view, a byte is overwritten, Ctrl+W asks about the
// unsaved edit and Save (reached with Tab) writes it.
TEST(WindowHex, SwitchKeyAndTheCloseQuestionSaveAHexEdit) {
    if (!toolsPresent())
        GTEST_SKIP() << "Xvfb, xdotool or import missing";
    QTemporaryDir home;
    prepareHome(home);
    const QString left = home.filePath("left.txt"), right = home.filePath("right.txt");
    write(left, "one\ntwo\nthree\n");
    write(right, "one\n2\nthree\n");
    runWindowScript(home, "window_hex_switch.sh",
                    {PELIDORN_BINARY, screenshotFolder() + "/hex_close_question.png", "41", left, right});
    EXPECT_EQ(readAll(left), "Ane\ntwo\nthree\n");
    EXPECT_EQ(readAll(right), "one\n2\nthree\n");
}

} // namespace
