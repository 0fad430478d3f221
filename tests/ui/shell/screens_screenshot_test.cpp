// Pictures of the settings page in German, French and Japanese and of each step of the tour over
// the main window, for a person to look at (build/screenshots/). The test checks what a program
// can: the page is painted in the theme's colours, the tour dims the window around its card.
#include "ui/shell/settings/settings_page.h"

#include "support/wait_until.h"
#include "app/settings_model.h"
#include "l10n/app_localizations.h"
#include "remote/remote_source_service.h"
#include "ui/shell/controls/app_fonts.h"
#include "ui/shell/controls/app_palette.h"
#include "ui/shell/controls/motion.h"
#include "ui/shell/remote_dialogs/credentials_dialog.h"
#include "ui/shell/settings/remote_settings.h"
#include "ui/shell/tour/tour.h"
#include "ui/shell/window/main_window.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace pelidorn;

namespace {

// Renders the settings page, the tour steps and several dialogs, saves each picture as a PNG in a
// folder made on demand beside the build's binary directory, and checks it by counting sampled
// pixels near a theme colour. The fixture sets fonts and palette first, then loads a controller
// and settings over a temporary store. The limits are coarse on purpose of passing small layout
// changes while failing on a blank or wrongly themed picture. Palette and locale belong to the
// whole application, so they are put back afterwards.
QString shotPath(const QString &name) {
    const QString dir = QDir::cleanPath(QStringLiteral(PELIDORN_BINARY "/../screenshots"));
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name + QStringLiteral(".png");
}

// Looks at every second pixel in both directions, so the result is about a quarter of the true
// count; limits worked out from an area are divided by 4 to match. Each channel may differ by the
// tolerance either way: 30 with tolerance 4 accepts 26 to 34.
int countNear(const QImage &img, const QColor &want, int tolerance) {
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

struct ScreensShot : ::testing::Test {
    motion::ScopedNoAnimations noAnimations;
    // The order of these members matters: the store needs the directory's path, the settings and
    // the controller need the store, and destruction runs the other way, so the users go before
    // what they use.
    QTemporaryDir dir;
    SettingsStore store{dir.filePath("settings.ini")};
    SettingsModel settings{store};
    std::unique_ptr<AppController> controller;

    void SetUp() override {
        ensureAppFonts();
        // Set before a test makes its first widget, so the widgets start out in the dark theme.
        QApplication::setPalette(toolkitPaletteOf(AppPalette::dark()));
        controller = std::make_unique<AppController>(store, AppStart{});
        controller->loadAppController();
        settings.loadSettings();
    }
    // Runs after a failed ASSERT as well, so a test that stops while in Japanese does not hand
    // that language to the next one.
    void TearDown() override { setAppLocale(QStringLiteral("en")); }
};

TEST_F(ScreensShot, SettingsPageInThreeLanguages) {
    // The secrets stay in memory, so the system's own secret store is not touched.
    RemoteSourceService remote(nullptr, std::make_unique<MemorySecretStore>());
    remote.setTlsTrust(TlsTrustEntry{QStringLiteral("example.com"), TlsTrustMode::allowSelfSigned, std::nullopt, std::nullopt});
    remote.rememberCredential(QStringLiteral("me@build.example:22"), SshPasswordCredential{QStringLiteral("x")},
                              RememberScope::device);
    DiffProfile p;
    p.id = newProfileId();
    p.name = QStringLiteral("Logs without timestamps");
    controller->addProfile(p);
    controller->setDefaultProfile(p.id);
    // The copy gets an id of its own, so the list holds two separate profiles.
    DiffProfile q = p.withId(newProfileId());
    q.name = QStringLiteral("Source code");
    controller->addProfile(q);
    for (const char *locale : {"de", "fr", "ja"}) {
        // Two settings are needed: this one switches the texts, the next records the choice in the
        // model the page is built over.
        setAppLocale(QLatin1String(locale));
        settings.setLocale(QLatin1String(locale));
        SettingsPageServices services;
        // A fixed day keeps the picture from changing with the calendar.
        services.today = [] { return QDate(2026, 12, 17); };
        SettingsPage page(*controller, settings, &remote, services);
        // grab() paints the widget at its own size, so this height decides how much of the page
        // gets into the picture.
        page.resize(900, 2000);
        page.show();
        QCoreApplication::processEvents();
        const QImage img = page.grab().toImage();
        ASSERT_TRUE(img.save(shotPath(QStringLiteral("settings_") + QLatin1String(locale))));
        // At 900 by 2000 pixels this is 1,800,000 / 4 / 4 = 112,500 samples: the first 4 accounts
        // for the sampling, the second asks for a quarter of the page.
        EXPECT_GT(countNear(img, AppPalette::dark().background, 4), img.width() * img.height() / 4 / 4);
        EXPECT_GT(countNear(img, AppPalette::dark().surface, 4), 5000);
        // The accent covers little of the page, so few samples are asked for, with a wider
        // tolerance.
        EXPECT_GT(countNear(img, accentColor(), 30), 100);
    }
}

TEST_F(ScreensShot, EachTourStep) {
    setAppLocale(QStringLiteral("en"));
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    WindowServices services;
    // Any question is dismissed at once, so no dialog can hold up the test.
    services.ask = [](QWidget *, const ChoicePrompt &) { return std::optional<int>(); };
    auto *page = new MainWindowPage(*controller, settings, services, &window);
    layout->addWidget(page);
    window.resize(1200, 760);
    window.show();
    TourController tour(&window, *controller, settings, [page] { return page; });
    settings.restartTour();
    for (int step = 0; step < 5; ++step) {
        ASSERT_EQ(settings.tourStep(), std::optional<int>(step));
        // Handling one event can post others, so several passes are made before the picture is
        // taken.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        // Places the overlay against the layout as it stands after those passes.
        tour.overlay()->relayout();
        const QImage img = window.grab().toImage();
        ASSERT_TRUE(img.save(shotPath(QStringLiteral("tour_step_%1").arg(step))));
        // The card's surface shows; the rest is dimmed well below the undimmed page colours.
        EXPECT_GT(countNear(img, AppPalette::dark().surface, 3), 340 * 80 / 4);
        // The toolbar's left part is never a target: always dimmed.
        EXPECT_LT(img.pixelColor(300, 20).lightness(), AppPalette::dark().surface.lightness() / 2) << step;
        tour.next();
    }
    // The fifth next(), made on step 4, ends the tour and leaves no step set.
    EXPECT_FALSE(settings.tourStep().has_value());
}

TEST_F(ScreensShot, Dialogs) {
    setAppLocale(QStringLiteral("en"));
    for (const bool dark : {true, false}) {
        const AppPalette &pal = dark ? AppPalette::dark() : AppPalette::light();
        // Changed before this pass makes its widgets; the palette pal refers to is also the one
        // the counts are checked against.
        QApplication::setPalette(toolkitPaletteOf(pal));
        const QString theme = dark ? QString() : QStringLiteral("_light");
        QWidget window;
        window.resize(1000, 800);
        window.show();
        // Sizes the dialog to its contents once shown and lets the layout settle before grabbing.
        // At least a third of the picture must be in the surface colour of the current theme.
        auto grab = [&](QWidget &d, const QString &name) {
            d.show();
            d.adjustSize();
            QCoreApplication::processEvents();
            const QImage img = d.grab().toImage();
            EXPECT_TRUE(img.save(shotPath(name + theme)));
            EXPECT_GT(countNear(img, pal.surface, 4), img.width() * img.height() / 4 / 3) << name.toStdString();
        };
        RemoteCredentialsDialog https(*parseRemoteLocation(QStringLiteral("https://files.example:8443/a.txt")), true,
                                      &window);
        https.choose(QStringLiteral("http"), 2);
        https.choose(QStringLiteral("tls"), 1);
        grab(https, QStringLiteral("dialog_credentials_https"));
        RemoteCredentialsDialog s3(*parseRemoteLocation(QStringLiteral("s3://bucket/key.txt")), false, &window);
        grab(s3, QStringLiteral("dialog_credentials_s3"));
        RemoteCredentialsDialog ssh(*parseRemoteLocation(QStringLiteral("me@build.example:/srv/a.txt")), false, &window);
        ssh.choose(QStringLiteral("ssh"), 1);
        grab(ssh, QStringLiteral("dialog_credentials_ssh_key"));
        TlsHostDialog tls(&window);
        tls.selectMode(TlsTrustMode::pinSha256);
        grab(tls, QStringLiteral("dialog_tls_host"));
        ProfileEditorDialog editor(*controller, std::nullopt, &window);
        grab(editor, QStringLiteral("dialog_profile_editor"));
        ChoiceDialog hostKey(hostKeyPrompt(QStringLiteral("build.example"), 2222,
                                           QStringLiteral("SHA256:nThbg6kXUpJWGl7E1IGOCspRomTxdCARLviKw6E5SY8")),
                             &window);
        grab(hostKey, QStringLiteral("dialog_host_key"));
    }
    // The loop ends on the light theme, so the dark one is put back.
    QApplication::setPalette(toolkitPaletteOf(AppPalette::dark()));
}

} // namespace
