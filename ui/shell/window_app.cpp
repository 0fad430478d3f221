#include "ui/shell/window_app.h"

#include "app/app_controller.h"
#include "app/external_programs.h"
#include "app/settings_model.h"
#include "app/settings_store.h"
#include "app/single_instance.h"
#include "app/update_check.h"
#include "app/window_start.h"
#include "engine/logging.h"
#include "l10n/app_localizations.h"
#include "remote/remote_source_service.h"
#include "semantic/install.h"
#include "ui/shell/controls/app_fonts.h"
#include "ui/shell/controls/app_palette.h"
#include "ui/shell/controls/scroll_bar_accessible.h"
#include "ui/shell/focus_trace.h"
#include "remote/remote_source_service.h"
#include "ui/shell/screens/window_screens.h"
#include "ui/shell/window/dialogs.h"
#include "ui/shell/window/main_window.h"
#include "ui/shell/window_geometry.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QLocale>
#include <QLockFile>
#include <QPointer>
#include <QStyleHints>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace pelidorn {

namespace {

QtMessageHandler g_defaultHandler = nullptr;

// Errors the toolkit reports are logged as severe and then shown as the toolkit would.
void onToolkitMessage(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    if (type == QtCriticalMsg || type == QtFatalMsg)
        logSevere(QStringLiteral("Qt error: ") + message);
    if (g_defaultHandler)
        g_defaultHandler(type, context, message);
}

// Fetched remote content lands in the application controller.
class ControllerContentTarget : public RemoteContentTarget {
public:
    explicit ControllerContentTarget(AppController &controller) : m_controller(controller) {}
    void setSideBytes(const QString &path, const QByteArray &bytes) override { m_controller.setSideBytes(path, bytes); }
    void setDocumentLines(const QString &path, const QStringList &lines) override {
        m_controller.setDocumentLines(path, lines);
    }
    void discardDocumentEdits(const QString &path) override { m_controller.discardDocumentEdits(path); }

private:
    AppController &m_controller;
};

// The top-level window: the page, the title, the exit check and the saved geometry.
class MainWindowFrame : public QWidget {
public:
    MainWindowFrame(AppController &controller, SettingsModel &settings, SettingsStore &store,
                    RemoteSourceService *remote)
        : m_controller(controller), m_settings(settings), m_remote(remote), m_geometry(this, store) {
        setWindowTitle(QStringLiteral("Pelidorn"));
        setMinimumSize(int(minWindowWidth), int(minWindowHeight));
        m_layout = new QVBoxLayout(this);
        m_layout->setContentsMargins(0, 0, 0, 0);
        rebuild();
        qApp->installEventFilter(this);
        connect(&m_settings, &SettingsModel::changed, this, [this] {
            // A change of theme or language builds the window again with the new palette and
            // texts; the tabs live in the controller and keep their state.
            const QString key = appearanceKey();
            if (key != m_appearance)
                rebuild();
        });
    }
    MainWindowPage *page() const { return m_page; }
    // Runs for each main page built, the first one included (set it and call it for page()).
    std::function<void(MainWindowPage *)> pageBuilt;
    std::optional<int> exitCode() const { return m_page ? m_page->exitCode() : std::nullopt; }
    std::function<void()> afterFirstPaint;

protected:
    void closeEvent(QCloseEvent *event) override {
        if (m_page && m_page->confirmExit() == MainWindowPage::ExitAnswer::cancel) {
            event->ignore();
            return;
        }
        event->accept();
    }
    // The first frame: the first paint of any control inside the window. The frame is shown
    // on screen once that painting pass ends, so the hook runs from the event loop after it.
    bool eventFilter(QObject *watched, QEvent *e) override {
        if (e->type() == QEvent::Paint && afterFirstPaint) {
            auto *w = qobject_cast<QWidget *>(watched);
            if (w && w->window() == this) {
                auto f = std::move(afterFirstPaint);
                afterFirstPaint = nullptr;
                qApp->removeEventFilter(this);
                QTimer::singleShot(0, this, f);
            }
        }
        return false;
    }

private:
    QString appearanceKey() const {
        const QString locale = m_settings.locale().value_or(QString());
        return enumName(m_settings.themeMode()) + QLatin1Char('/') +
               (locale.isEmpty() ? resolveAppLocale(QLocale::system().name()) : locale);
    }

    void applyAppearance() {
        const QString locale = m_settings.locale().value_or(QString());
        setAppLocale(locale.isEmpty() ? resolveAppLocale(QLocale::system().name()) : locale);
        bool dark = true;
        switch (m_settings.themeMode()) {
        case ThemeMode::dark: dark = true; break;
        case ThemeMode::light: dark = false; break;
        case ThemeMode::system: dark = systemPaletteIsDark(); break;
        }
        applyThemePalette(dark);
    }

    void rebuild() {
        m_appearance = appearanceKey();
        applyAppearance();
        std::optional<WindowServices> services;
        if (m_page) {
            services = m_page->services();
            m_page->deleteLater();
        }
        m_page = new MainWindowPage(m_controller, m_settings, services.value_or(defaultWindowServices()), this, m_remote);
        m_layout->addWidget(m_page);
        m_page->setFocus();
        if (pageBuilt)
            pageBuilt(m_page);
    }

    AppController &m_controller;
    SettingsModel &m_settings;
    RemoteSourceService *m_remote = nullptr;
    WindowGeometrySaver m_geometry;
    QVBoxLayout *m_layout;
    QPointer<MainWindowPage> m_page;
    QString m_appearance;
};

void bringWindowToFront(QWidget *window) {
    if (!window)
        return;
    if (window->isMinimized())
        window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

int runWindowApplication(int argc, char **argv) {
    // Every screen is painted by the raster engine; loading the system's OpenGL stack for the
    // X11 connection only slows the start.
    if (qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    // Fontconfig's configuration files and caches are read while the toolkit connects to the
    // display; both take tens of milliseconds and neither needs the other.
    startReadingFontConfiguration();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pelidorn"));
    installSemanticDiff();
    setUpLogging(LoggingMode::window);
    g_defaultHandler = qInstallMessageHandler(onToolkitMessage);
    ensureAppFonts();
    installFocusTrace();
    installScrollBarAccessibility();
    returnActivationAfterDialogs(app);

    const AppStart start = appStartFromArguments(QApplication::arguments().mid(1));
    if (start.isMergeLaunch && !start.pendingMerge)
        return 2;
    // Two starts at once are taken one after the other: the second finds the first one's server
    // and hands its merge over instead of opening a second window.
    std::unique_ptr<QLockFile> startLock = lockInstanceStart();
    if (start.pendingMerge) {
        // Delivered, this start only waits for the outcome: other starts need not wait for it.
        if (const auto exitCode = forwardToRunningInstance(*start.pendingMerge, {}, [&startLock] { startLock.reset(); }))
            return *exitCode;
    }

    SettingsStore &store = SettingsStore::shared();
    SettingsModel settings(store);
    settings.loadSettings();
    AppController controller(store, start);

    const SavedWindowGeometry saved = readSavedWindowGeometry(store);
    const bool restorePosition = shouldRestorePosition(saved, currentScreenConfig());

    // The remote service of the window: fetched remote sides go into the controller's documents,
    // as every page reads them; its stored credentials and trust entries are read once, after
    // the first frame; the settings page lists them and the dialogs answer its questions.
    ControllerContentTarget contentTarget(controller);
    RemoteSourceService remote(&contentTarget, makeKeychainSecretStore());

    MainWindowFrame window(controller, settings, store, &remote);
    window.resize(initialWindowSize(saved, currentDisplays()).toSize());
    if (restorePosition)
        window.move(int(*saved.x), int(*saved.y));

    // Requests of later starts and of the file manager open in this window.
    QPointer<QWidget> windowPtr(&window);
    SingleInstanceServer server;
    QString serverError;
    if (!server.start(
            [&controller, windowPtr](const QString &l, const QString &r) {
                controller.openComparison(l, r);
                bringWindowToFront(windowPtr);
            },
            [&controller, windowPtr](const MergeLaunchRequest &m, SingleInstanceServer::MergeOutcome outcome) {
                controller.openMergeRequest(m, std::move(outcome));
                bringWindowToFront(windowPtr);
            },
            &serverError))
        logWarning(QStringLiteral("Single-instance server not started"), serverError);
    startLock.reset();

    // Made after the first frame: a network manager loads the network plugins and asks the
    // system bus about connections as it is made, and nothing needs it before the update check.
    std::unique_ptr<UpdateChecker> updates;
    SettingsPageServices pageServices = defaultSettingsPageServices();
    pageServices.checkForUpdatesNow = [&updates, &settings](QWidget *page, std::function<void()> done) {
        QPointer<QWidget> pagePtr(page);
        if (!updates)
            updates = std::make_unique<UpdateChecker>();
        const bool started = updates->checkForUpdatesNow([&settings, pagePtr, done](const std::optional<ReleaseInfo> &r) {
            if (pagePtr) {
                if (r) {
                    auto *d = new UpdateAvailableDialog(*r, QLatin1String(runningVersion), &settings,
                                                        [](const QString &url) { openWithSystemDefault(url); },
                                                        pagePtr->window());
                    d->setAttribute(Qt::WA_DeleteOnClose);
                    d->open();
                } else {
                    showNotice(pagePtr, appLocalizationsOf().upToDate(), 3000);
                }
            }
            done();
        }, [pagePtr, done] {
            if (pagePtr)
                showNotice(pagePtr, appLocalizationsOf().updateCheckFailed(), 3000);
            done();
        });
        if (!started)
            done();
    };
    WindowScreens screens(&window, controller, settings, &remote, pageServices);
    window.pageBuilt = [&screens](MainWindowPage *page) { screens.attach(page); };
    screens.attach(window.page());
    const bool quitAfterPaint = qEnvironmentVariableIsSet("PELIDORN_QUIT_AFTER_FIRST_PAINT");
    window.afterFirstPaint = [&] {
        if (quitAfterPaint) {
            // Start-up measurement: the first frame is on screen, nothing more is wanted. The
            // wall clock of this moment lets the benchmark leave the tearing down out.
            std::printf("first frame at %lld ms\n", static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
            std::fflush(stdout);
            QCoreApplication::exit(0);
            return;
        }
        remote.loadStoredRemoteSecrets();
        MainWindowPage *page = window.page();
        page->checkForUpdates = [&updates, &settings, windowPtr] {
            if (!updates)
                updates = std::make_unique<UpdateChecker>();
            updates->autoCheckForUpdates(settings, [&settings, windowPtr](const ReleaseInfo &release) {
                if (!windowPtr)
                    return;
                auto *d = new UpdateAvailableDialog(release, QLatin1String(runningVersion), &settings,
                                                    [](const QString &url) { openWithSystemDefault(url); }, windowPtr);
                d->setAttribute(Qt::WA_DeleteOnClose);
                d->open();
            });
        };
        page->runPostStart();
    };
    bringWindowToFront(&window);
    const int code = app.exec();
    // The starts that handed their merges over learn how they ended while the server still runs.
    controller.settleAwaitedMerges();
    // A merge start tells its caller whether the output was saved with every conflict resolved.
    if (controller.isMergeLaunch())
        return window.exitCode().value_or(controller.mergeLaunchExitCode());
    return window.exitCode().value_or(code);
}

} // namespace pelidorn
