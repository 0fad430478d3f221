// Starts the real executable on two files under a virtual display, types into the right pane,
// saves with Ctrl+S and checks the bytes on disk: the edit is there, in the file's own encoding
// (Latin-1) and line breaks (CR LF), and the left file is untouched. The screenshot stays in the
// build folder (screenshots/) for a person to look at.

#include "support/window_home.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using pelidorn::testing::fileBytes;
using pelidorn::testing::windowToolsPresent;

// Writes the two files in a fresh home with settings that skip the first-run screens, starts the
// window, clicks the first line of the right pane, presses End and types the text (a "\n" in it is
// Enter), saves with Ctrl+S and leaves the screenshot under the given name.
struct TypingRun : ::testing::Test {
    QTemporaryDir home;
    QString left, right;

    void SetUp() override {
        if (!windowToolsPresent())
            GTEST_SKIP() << "Xvfb, xdotool or import missing";
        QDir(home.path()).mkpath("config/pelidorn");
        QDir(home.path()).mkpath("run");
        ::chmod(QFile::encodeName(home.filePath("run")).constData(), 0700);
        QFile ini(home.filePath("config/pelidorn/settings.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[General]\nthemeMode=dark\nlocale=en\neulaAccepted=true\ntutorialCompleted=true\n"
                  "autoCheckUpdates=false\n");
        left = home.filePath("left.txt");
        right = home.filePath("right.txt");
    }

    void typeAndSave(const QByteArray &leftBytes, const QByteArray &rightBytes, const QString &text,
                     const QString &shot) {
        for (const auto &[path, bytes] : {std::pair{left, leftBytes}, std::pair{right, rightBytes}}) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        const QString outDir =
            QDir::cleanPath(QDir(QStringLiteral(PELIDORN_BINARY)).absoluteFilePath("../screenshots"));
        QDir().mkpath(outDir);
        QProcess p;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("XDG_RUNTIME_DIR", home.filePath("run"));
        env.insert("HOME", home.path());
        env.remove("QT_QPA_PLATFORM");
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(PELIDORN_SOURCE_DIR "/scripts/window_type_and_save.sh"),
                {PELIDORN_BINARY, outDir + "/" + shot, text, left, right});
        ASSERT_TRUE(p.waitForFinished(240000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }
};

TEST_F(TypingRun, TypedTextIsSavedWithTheFilesEncodingAndLineBreaks) {
    const QByteArray leftBytes = QByteArray::fromHex("636166E90D0A6C696E652074776F0D0A"); // "café", "line two"
    typeAndSave(leftBytes, QByteArray::fromHex("636166E90D0A6C696E6520320D0A"), " ok", "text_page_typed.png");
    EXPECT_EQ(fileBytes(right), QByteArray::fromHex("636166E9206F6B0D0A6C696E6520320D0A")); // "café ok"
    EXPECT_EQ(fileBytes(left), leftBytes);
}

TEST_F(TypingRun, TextTypedRightAfterEnterInALargePairLandsOnTheNewLine) {
    // The keys come while the comparison started by Enter is still running on 200,000 lines.
    QByteArray leftBytes, rightBytes;
    for (int i = 0; i < 200000; ++i) {
        const QByteArray line = "line " + QByteArray::number(i) + " of a pair long enough to keep a comparison busy\n";
        leftBytes += line;
        rightBytes += i % 100 == 7 ? "changed " + line : line;
    }
    typeAndSave(leftBytes, rightBytes, "\ntyped at once", "text_page_typed_large.png");
    QByteArray expected = rightBytes;
    expected.insert(rightBytes.indexOf('\n'), "\ntyped at once");
    const QByteArray saved = fileBytes(right);
    EXPECT_EQ(saved.left(40).toStdString(), expected.left(40).toStdString());
    EXPECT_TRUE(saved == expected);
    EXPECT_EQ(fileBytes(left), leftBytes);
}

} // namespace
