// Starts the real executable under a virtual display and uses it with key presses alone: types
// two paths on the welcome page and opens them, edits the left side's path in its header, goes
// with Tab to the toolbar, the options bar and both panes, switches an option with Space, types
// into the right pane and saves, opens and leaves the settings page and the shortcuts dialog, and
// closes the tab. The window's focus trace
// tells where each key press put the focus; the saved bytes tell that the typing reached the right
// pane. The screenshots stay in the build folder (screenshots/keyboard_*.png).

#include "support/window_home.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using pelidorn::testing::fileBytes;
using pelidorn::testing::windowToolsPresent;

// The trace's lines from the step whose marker contains the text up to the next step.
QStringList stepLines(const QStringList &trace, const QString &step) {
    QStringList out;
    bool in = false;
    for (const QString &line : trace) {
        if (line.startsWith(QLatin1String("--- ")))
            in = line.contains(step);
        else if (in)
            out << line;
    }
    return out;
}

bool anyContains(const QStringList &lines, const QString &text) {
    for (const QString &l : lines)
        if (l.contains(text))
            return true;
    return false;
}

TEST(WindowKeyboard, EveryStepOfAComparisonWorksWithTheKeyboardAlone) {
    if (!windowToolsPresent())
        GTEST_SKIP() << "Xvfb, xdotool or import missing";
    QTemporaryDir home;
    const auto env = pelidorn::testing::windowHome(home);
    ASSERT_TRUE(env);
    const QString left = home.filePath("left.txt"), right = home.filePath("right.txt");
    const QString third = home.filePath("third.txt");
    const QByteArray leftBytes = "alpha\nbeta\ngamma\n", thirdBytes = "alpha\nbeta\n";
    for (const auto &[path, bytes] : {std::pair{left, leftBytes}, std::pair{right, QByteArray("alpha\nBETA\ngamma\n")},
                                      std::pair{third, thirdBytes}}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    const QString outDir = QDir::cleanPath(QDir(QStringLiteral(PELIDORN_BINARY)).absoluteFilePath("../screenshots"));
    QDir().mkpath(outDir);

    QProcess p;
    p.setProcessEnvironment(*env);
    p.start(QStringLiteral(PELIDORN_SOURCE_DIR "/scripts/window_keyboard_only.sh"),
            {PELIDORN_BINARY, outDir, left, right, "typed ", third});
    ASSERT_TRUE(p.waitForFinished(280000));
    const QString log = QString::fromUtf8(fileBytes(outDir + "/focus.log"));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString() << log.toStdString();
    const QStringList trace = log.split('\n');

    // Space switched the option: the chip reports its new state and keeps the focus.
    const QStringList option = stepLines(trace, "options bar");
    EXPECT_TRUE(anyContains(option, R"(toggled: CheckBox "Ignore case differences" [checked])")) << log.toStdString();
    // The text typed after one Tab from the left pane landed in the right pane and was saved.
    EXPECT_EQ(fileBytes(right), QByteArray("typed alpha\nBETA\ngamma\n"));
    EXPECT_EQ(fileBytes(left), leftBytes);
    EXPECT_EQ(fileBytes(third), thirdBytes);
    // The path given with Enter in the left header opened its pair (its pane took the focus) and
    // went into the path history; the one typed and given up with Escape went nowhere.
    EXPECT_TRUE(anyContains(stepLines(trace, "path field"), R"(focus: EditableText "third.txt")")) << log.toStdString();
    const QByteArray stored = fileBytes(home.filePath("config/pelidorn/settings.ini"));
    EXPECT_TRUE(stored.contains("third.txt")) << stored.toStdString();
    EXPECT_FALSE(stored.contains("nowhere")) << stored.toStdString();
    // Tab went round the settings page without leaving it for the comparison under it.
    // Shift+Tab from its first control (Back) goes to its last one (the support address).
    const QStringList settings = stepLines(trace, "settings page");
    const auto back = std::find_if(settings.begin(), settings.end(),
                                   [](const QString &l) { return l.contains(R"(focus: Button "Back")"); });
    ASSERT_NE(back, settings.end()) << log.toStdString();
    ASSERT_NE(back + 1, settings.end());
    EXPECT_TRUE((back + 1)->contains('@')) << (back + 1)->toStdString();
    // The shortcuts dialog opened from the page and closed with Escape gave the focus back to the
    // button that opened it (the script waits for that; a lost focus would have stopped it).
    EXPECT_TRUE(anyContains(settings, R"(focus: Button "Close" in "Keyboard Shortcuts")")) << log.toStdString();
    // The shortcuts key is one binding: never an ambiguous one that runs nothing.
    EXPECT_FALSE(log.contains("Ambiguous shortcut")) << log.toStdString();
    EXPECT_TRUE(anyContains(stepLines(trace, "shortcuts dialog"), R"(Button "Close" in "Keyboard Shortcuts")"));
    EXPECT_TRUE(anyContains(stepLines(trace, "Ctrl+W"), R"(EditableText "LEFT")"));
}

} // namespace
