/*
 * Checks how a window's size and position are described, restored and saved. The first two tests
 * pass made-up displays and saved values to plain functions, while the last drives a real QWidget
 * and reads the result back from a settings file in a temporary folder. That last test runs in
 * real time, so its waits must stay in proportion to the half-second delay.
 */
#include "app/window_geometry.h"

#include "support/wait_until.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>

using namespace pelidorn;
namespace k = settings_keys;

TEST(WindowGeometry, DisplayLayoutTexts) {
    EXPECT_EQ(screenConfigString({2560, 1440, 1.5}), "2560x1440@1.5");
    // Sizes round to whole numbers (1919.5 gives 1920, 1079.4 gives 1079) and the scale to one
    // decimal, where the tie 1.25 goes up to 1.3.
    EXPECT_EQ(screenConfigString({1919.5, 1079.4, 1.25}), "1920x1079@1.3");
    EXPECT_EQ(screenConfigString({1920, 1080, std::nan("")}), "1920x1080@NaN");
    EXPECT_EQ(screenConfigText({{1920, 1080, 1.0}, {2560, 1440, 1.5}}), "2:1920x1080@1.0,2560x1440@1.5");
    EXPECT_EQ(screenConfigText({}), "0:");
    // The offscreen platform has one display; the text follows it.
    ASSERT_FALSE(currentDisplays().isEmpty());
    EXPECT_TRUE(currentScreenConfig().startsWith(QString::number(currentDisplays().size()) + ":"));
}

TEST(WindowGeometry, InitialSizeAndWhetherThePositionIsRestored) {
    struct SizeCase {
        SavedWindowGeometry saved;
        QList<DisplayInfo> displays;
        QSizeF expected;
    };
    // Without a complete saved size the result is 1200x800 limited to 90% of the display, so
    // 1280x720 gives 1152x648. On 1000x400 the height stays at 400 although 90% would be 360, and
    // a scale of 0 gives the same size as no display.
    const std::vector<SizeCase> sizes = {
        {{}, {{3840, 2160, 2.0}}, {1200, 800}},
        {{}, {{1000, 400, 1.0}}, {900, 400}},
        {{}, {{1280, 720, 1.0}}, {1152, 648}},
        {{}, {}, {1200, 800}},
        {{}, {{1280, 720, 0.0}}, {1200, 800}},
        {{1000.0, 700.0}, {{3840, 2160, 2.0}}, {1000, 700}},
        {{1000.0, std::nullopt}, {{1280, 720, 1.0}}, {1152, 648}}, // one number alone is not a size
    };
    for (const SizeCase &c : sizes)
        EXPECT_EQ(initialWindowSize(c.saved, c.displays), c.expected);

    const QString now = "2:1920x1080@1.0,1920x1080@1.0";
    SavedWindowGeometry saved;
    saved.x = 10.0;
    saved.y = 20.0;
    EXPECT_TRUE(shouldRestorePosition(saved, now)); // no saved layout text
    saved.screenConfig = "1:1920x1080@1.0";
    EXPECT_FALSE(shouldRestorePosition(saved, now));
    saved.screenConfig = now;
    EXPECT_TRUE(shouldRestorePosition(saved, now));
    saved.y.reset();
    EXPECT_FALSE(shouldRestorePosition(saved, now));
}

TEST(WindowGeometry, SavedOnceHalfASecondAfterTheLastResizeOrMove) {
    QTemporaryDir dir;
    SettingsStore store(dir.path() + "/settings.ini");
    QWidget window;
    window.resize(900, 500);
    window.move(40, 30);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    WindowGeometrySaver saver(&window, store);
    QSignalSpy saved(&saver, &WindowGeometrySaver::saved);
    QTest::qWait(50);
    saved.clear();

    // Ten resizes 100 ms apart last about a second, longer than the delay, so a count of 0
    // afterwards shows that each resize restarts the wait.
    for (int i = 1; i <= 10; ++i) {
        window.resize(900 + i, 500 + i);
        QTest::qWait(100);
    }
    EXPECT_EQ(saved.count(), 0);
    EXPECT_TRUE(saver.isSavePending());
    ASSERT_TRUE(saved.wait(3000));
    // Longer than the delay, so a second save caused by the same resizes would be counted here.
    QTest::qWait(700);
    EXPECT_EQ(saved.count(), 1);
    EXPECT_EQ(store.getDouble(k::windowWidth), 910.0);
    EXPECT_EQ(store.getDouble(k::windowHeight), 510.0);

    window.move(window.pos() + QPoint(1, 0));
    ASSERT_TRUE(saved.wait(3000));
    EXPECT_EQ(saved.count(), 2);
    const SavedWindowGeometry g = readSavedWindowGeometry(store);
    EXPECT_EQ(g.x, double(window.pos().x()));
    EXPECT_EQ(g.y, double(window.pos().y()));
    EXPECT_EQ(g.screenConfig, currentScreenConfig());
}
