#pragma once
// The window's shared screens over the main page: the settings page as a full-window page, the
// guided tour, and the remote source service's questions (credentials and unknown SSH host keys)
// as dialogs over the window. The main page is built again on a change of theme or language;
// these screens outlive it and are attached to each new page.

#include "remote/ssh/ssh_known_hosts.h"
#include "ui/shell/remote_dialogs/credentials_dialog.h"
#include "ui/shell/settings/settings_page.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace pelidorn {

class AppController;
class MainWindowPage;
class RemoteSourceService;
class SettingsModel;
class TourController;

class WindowScreens : public QObject {
    Q_OBJECT
public:
    // The remote service may be null.
    WindowScreens(QWidget *window, AppController &controller, SettingsModel &settings, RemoteSourceService *remote,
                  SettingsPageServices services, QObject *parent = nullptr);
    ~WindowScreens() override;

    // Hooks the settings button of a (new) main page.
    void attach(MainWindowPage *page);
    MainWindowPage *page() const { return m_page; }

    void openSettingsPage();
    void closeSettingsPage();
    SettingsPage *settingsPage() const { return m_settingsPage; }
    TourController *tour() const { return m_tour; }

    // The prompt the service's fetches ask for credentials with.
    CredentialPrompt credentialPrompt() const;

private:
    bool eventFilter(QObject *watched, QEvent *event) override;

    QPointer<QWidget> m_window;
    AppController &m_controller;
    SettingsModel &m_settings;
    QPointer<RemoteSourceService> m_remote;
    SettingsPageServices m_services;
    QPointer<MainWindowPage> m_page;
    QPointer<SettingsPage> m_settingsPage;
    QPointer<QWidget> m_focusBefore;
    TourController *m_tour = nullptr;
    std::shared_ptr<SessionKnownHosts> m_knownHosts;
};

} // namespace pelidorn
