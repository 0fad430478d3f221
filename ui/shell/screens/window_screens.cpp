#include "ui/shell/screens/window_screens.h"

#include "app/app_controller.h"
#include "app/settings_model.h"
#include "remote/remote_source_service.h"
#include "ui/shell/tour/tour.h"
#include "ui/shell/window/main_window.h"
#include "ui/shell/window/tab_strip.h"

#include <QEvent>
#include <QTimer>

namespace pelidorn {

WindowScreens::WindowScreens(QWidget *window, AppController &controller, SettingsModel &settings,
                             RemoteSourceService *remote, SettingsPageServices services, QObject *parent)
    : QObject(parent), m_window(window), m_controller(controller), m_settings(settings), m_remote(remote),
      m_services(std::move(services)) {
    window->installEventFilter(this);
    m_tour = new TourController(window, controller, settings, [this] { return m_page.data(); }, this);
    m_tour->openExternally = m_services.openExternally;
    if (m_remote) {
        // One table of trusted host keys for the run: known_hosts, plus what the user confirms.
        // The check may run on a fetching thread and keeps the table alive itself.
        m_knownHosts = std::make_shared<SessionKnownHosts>();
        const HostKeyConfirmation confirm = windowHostKeyConfirmation(QPointer<QWidget>(window));
        m_remote->setHostKeyCheck([known = m_knownHosts, confirm](const QString &host, int port, const QByteArray &blob) {
            known->check(host, port, blob, confirm);
        });
    }
}

WindowScreens::~WindowScreens() = default;

CredentialPrompt WindowScreens::credentialPrompt() const { return promptForRemoteCredentials(m_window); }

void WindowScreens::attach(MainWindowPage *page) {
    m_page = page;
    if (!page)
        return;
    page->openSettingsPage = [this] { openSettingsPage(); };
    if (page->tabHost()) {
        // The key the tour's navigation step points at: the active file page lays it over its
        // change navigation; until one does, that step has no spotlight.
        auto *anchor = new QWidget(page->tabHost());
        anchor->setObjectName(QLatin1String(kTourNavigationTarget));
        anchor->setAttribute(Qt::WA_TransparentForMouseEvents);
        anchor->hide();
        page->tabHost()->setNavigationAnchor(anchor);
    }
    // The tour's labels and targets belong to the new page.
    QTimer::singleShot(0, this, [this] {
        if (m_tour && m_tour->overlay()) {
            m_tour->overlay()->raise();
            m_tour->overlay()->relayout();
        }
        if (m_settingsPage)
            m_settingsPage->raise();
    });
}

void WindowScreens::openSettingsPage() {
    if (!m_window)
        return;
    if (!m_settingsPage) {
        // Where the focus was, to give it back when the page closes.
        m_focusBefore = m_window->focusWidget();
        m_settingsPage = new SettingsPage(m_controller, m_settings, m_remote, m_services, m_window);
        m_settingsPage->onBack = [this] { closeSettingsPage(); };
    }
    m_settingsPage->setGeometry(m_window->rect());
    m_settingsPage->show();
    m_settingsPage->raise();
    if (m_tour && m_tour->overlay()->isVisible())
        m_tour->overlay()->raise();
    m_settingsPage->setFocus();
}

void WindowScreens::closeSettingsPage() {
    if (m_settingsPage) {
        m_settingsPage->hide();
        m_settingsPage->deleteLater();
        m_settingsPage = nullptr;
    }
    // The focus goes back into the comparison it came from (a pane keeps its caret and the page
    // keys answer at once); from elsewhere (the settings button itself, a control that is gone)
    // it goes to the content of the active tab.
    if (m_focusBefore && m_focusBefore->isVisible() && m_page && m_page->tabHost() &&
        m_page->tabHost()->isAncestorOf(m_focusBefore))
        m_focusBefore->setFocus(Qt::OtherFocusReason);
    else if (m_page)
        m_page->focusContent();
    m_focusBefore = nullptr;
}

bool WindowScreens::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_window && event->type() == QEvent::Resize && m_settingsPage)
        m_settingsPage->setGeometry(m_window->rect());
    return false;
}

} // namespace pelidorn
