// Types Japanese into the real window through a real input method (IBus with the Anthy engine)
// under a virtual display: the romaji keys go to the engine, which composes kana; Return commits
// them into the right pane; Ctrl+S saves. The bytes on disk hold the kana in UTF-8 and the left
// file is untouched. scripts/setup.sh installs IBus and Anthy; the test is skipped only where they
// are missing. The screenshots stay in the build folder (screenshots/).

#include "support/window_home.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using pelidorn::testing::fileBytes;
using pelidorn::testing::windowToolsPresent;

bool inputMethodPresent() {
    for (const char *tool : {"ibus-daemon", "ibus", "gsettings", "dbus-run-session"})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            return false;
    return QFile::exists("/usr/libexec/ibus-engine-anthy") && QFile::exists("/usr/bin/python3");
}

TEST(WindowInputMethod, JapaneseComposedByIBusAnthyIsSavedAsUtf8) {
    if (!windowToolsPresent() || !inputMethodPresent())
        GTEST_SKIP() << "Xvfb, xdotool, import, dbus-run-session, ibus or ibus-anthy missing";
    QTemporaryDir home;
    const auto env = pelidorn::testing::windowHome(home);
    ASSERT_TRUE(env);
    const QString left = home.filePath("left.txt"), right = home.filePath("right.txt");
    for (const QString &path : {left, right}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("alpha\nbeta\n");
    }
    const QString outDir = QDir::cleanPath(QDir(QStringLiteral(PELIDORN_BINARY)).absoluteFilePath("../screenshots"));
    QDir().mkpath(outDir);
    QProcess p;
    p.setProcessEnvironment(*env);
    p.start(QStringLiteral(PELIDORN_SOURCE_DIR "/scripts/window_input_method.sh"),
            {PELIDORN_BINARY, outDir + "/text_page_input_method.png", "nihongo", left, right});
    ASSERT_TRUE(p.waitForFinished(240000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(fileBytes(right)), QString::fromUtf8("alphaにほんご\nbeta\n"));
    EXPECT_EQ(fileBytes(left), QByteArray("alpha\nbeta\n"));
}

} // namespace
