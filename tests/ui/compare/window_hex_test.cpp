// Starts the real executable under a virtual display and works it with the keyboard: on two binary
// files Ctrl+G to an offset, two hex digits, Tab to the ASCII column, a character, F7, Ctrl+S; on a
// text pair Ctrl+Shift+H to the hex view, an edit and Ctrl+W's question. Checks the files on disk.
// The screenshots stay in the build folder (screenshots/).

#include "support/window_home.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace pelidorn::testing;


void write(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QString screenshotFolder() {
    const QString outDir = QDir::cleanPath(QDir(QStringLiteral(PELIDORN_BINARY)).absoluteFilePath("../screenshots"));
    QDir().mkpath(outDir);
    return outDir;
}

// Runs one of the window scripts with the home's settings; its exit code and error output.
void runWindowScript(const QTemporaryDir &home, const QString &script, const QStringList &args) {
    const auto env = windowHome(home);
    ASSERT_TRUE(env);
    QProcess p;
    p.setProcessEnvironment(*env);
    p.start(QStringLiteral(PELIDORN_SOURCE_DIR "/scripts/") + script, args);
    ASSERT_TRUE(p.waitForFinished(240000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

TEST(WindowHex, KeyboardEditOfTheLeftFileIsSavedWithCtrlS) {
    if (!windowToolsPresent())
        GTEST_SKIP() << "Xvfb, xdotool or import missing";
    QTemporaryDir home;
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
    EXPECT_EQ(fileBytes(left), expected);
    EXPECT_EQ(fileBytes(right), other);
}

// A text pair: Ctrl+Shift+H opens the hex view, a byte is overwritten, Ctrl+W asks about the
// unsaved edit and Save (reached with Tab) writes it.
TEST(WindowHex, SwitchKeyAndTheCloseQuestionSaveAHexEdit) {
    if (!windowToolsPresent())
        GTEST_SKIP() << "Xvfb, xdotool or import missing";
    QTemporaryDir home;
    const QString left = home.filePath("left.txt"), right = home.filePath("right.txt");
    write(left, "one\ntwo\nthree\n");
    write(right, "one\n2\nthree\n");
    runWindowScript(home, "window_hex_switch.sh",
                    {PELIDORN_BINARY, screenshotFolder() + "/hex_close_question.png", "41", left, right});
    EXPECT_EQ(fileBytes(left), "Ane\ntwo\nthree\n");
    EXPECT_EQ(fileBytes(right), "one\n2\nthree\n");
}

} // namespace
