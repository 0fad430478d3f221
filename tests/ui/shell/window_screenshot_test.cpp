// Starts the real executable under a virtual display and takes screenshots of the welcome page in
// the dark and the light theme and in Japanese. The pictures stay in the build folder
// (screenshots/) for a person to look at; the test checks what a program can: the window shows,
// the theme's background and the accent of the brand are where they belong.
#include "support/window_home.h"
#include "ui/shell/controls/app_palette.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>


using namespace pelidorn;

namespace {

struct Shot {
    const char *name;
    const char *theme;
    const char *locale;
};

bool toolsPresent() {
    for (const char *tool : {"Xvfb", "xwininfo", "import"})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            return false;
    return true;
}

int countNear(const QImage &img, QColor want, int tolerance) {
    int n = 0;
    for (int y = 0; y < img.height(); y += 2)
        for (int x = 0; x < img.width(); x += 2) {
            const QColor c = img.pixelColor(x, y);
            if (std::abs(c.red() - want.red()) <= tolerance && std::abs(c.green() - want.green()) <= tolerance &&
                std::abs(c.blue() - want.blue()) <= tolerance)
                ++n;
        }
    return n;
}

} // namespace

class WindowScreenshot : public ::testing::TestWithParam<Shot> {};

TEST_P(WindowScreenshot, WelcomePageShows) {
    if (!toolsPresent())
        GTEST_SKIP() << "Xvfb, xwininfo or import missing";
    const Shot shot = GetParam();
    QTemporaryDir home;
    const auto env = pelidorn::testing::windowHome(home, shot.theme, shot.locale);
    ASSERT_TRUE(env);
    const QString outDir = QDir(QStringLiteral(PELIDORN_BINARY)).absoluteFilePath("../screenshots");
    QDir().mkpath(QDir::cleanPath(outDir));
    const QString out = QDir::cleanPath(outDir + "/welcome_" + shot.name + ".png");
    QFile::remove(out);

    QProcess p;
    p.setProcessEnvironment(*env);
    p.start(QStringLiteral(PELIDORN_SOURCE_DIR "/scripts/window_screenshot.sh"), {PELIDORN_BINARY, out});
    ASSERT_TRUE(p.waitForFinished(240000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();

    QImage img(out);
    ASSERT_FALSE(img.isNull());
    const AppPalette &pal = QLatin1String(shot.theme) == QLatin1String("light") ? AppPalette::light() : AppPalette::dark();
    // Most of the welcome page is the theme's background; the toolbar is its surface.
    EXPECT_GT(countNear(img, pal.background, 6), img.width() * img.height() / 4 / 4) << out.toStdString();
    EXPECT_GT(countNear(img, pal.surface, 4), 1000) << out.toStdString();
    // The brand's accent (wordmark, logo, Compare button) is drawn.
    EXPECT_GT(countNear(img, accentColor(), 20), 200) << out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Themes, WindowScreenshot,
                         ::testing::Values(Shot{"dark", "dark", "en"}, Shot{"light", "light", "en"},
                                           Shot{"japanese", "dark", "ja"}),
                         [](const auto &info) { return std::string(info.param.name); });
