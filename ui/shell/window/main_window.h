#pragma once
// The one page of the window: the toolbar, the tab strip and the content area (the tab host while
// a tab is open, else the welcome page). It owns the window's keys, the close flow of a tab with
// unsaved edits, the workspace actions, the restore offer, the exit check and the post-start
// sequence.

#include "app/app_controller.h"
#include "app/settings_model.h"
#include "app/workspace.h"
#include "ui/shell/window/welcome_page.h"
#include "ui/shell/window/window_services.h"

#include <QPointer>
#include <QStackedWidget>
#include <QWidget>

#include <functional>

class QKeyEvent;

namespace pelidorn {

class RemoteSourceService;

class HexEditStore;
class MainToolbar;
class TabStrip;
class TabContentHost;

// The tab list as a workspace file keeps it.
QList<WorkspaceTab> workspaceTabsOf(const TabManager &tabs);
// Tab records for a restored session.
QList<ComparisonTab> comparisonTabsOf(const RestoredSession &session);

class MainWindowPage : public QWidget {
    Q_OBJECT
public:
    // The remote service, when given, reaches the pages (remote sides are fetched and shown).
    MainWindowPage(AppController &controller, SettingsModel &settings, WindowServices services,
                   QWidget *parent = nullptr, RemoteSourceService *remote = nullptr);

    MainToolbar *toolbar() const { return m_toolbar; }
    TabStrip *tabStrip() const { return m_strip; }
    TabContentHost *tabHost() const { return m_host; }
    WelcomePage *welcomePage() const { return m_welcome; }
    WindowServices &services() { return m_services; }

    // Gives the focus to the active tab's page (its view), else to the page itself.
    void focusContent();

    // The window's keys, for a key event that reaches the page itself (the toolkit's shortcut
    // map runs the same actions while the focus is inside the page); true when it was one.
    bool handleMainWindowKey(QKeyEvent *event);

    // Closes the tab, asking first when it holds unsaved edits. The tab is found again by its id
    // after the question, so input that moved the tabs meanwhile cannot close another tab.
    void closeTabWithConfirmation(int index);
    void saveWorkspace();
    // The file is read in a background job; the tabs change (or the notice shows) when it is read.
    void openWorkspace();
    // Asks whether to restore the autosaved session (once per run). The file is read in a
    // background job, so the window paints and answers meanwhile; done follows the answer (at
    // once when nothing is offered).
    void restoreSessionAtStart(std::function<void()> done = {});
    void pickAndCompareFiles();
    void pickAndCompareFolders();
    void openEmptyMergeTab();
    void openGitRepository();
    void showKeyboardShortcutsDialog();
    void copyDiagnostics();

    // The paths whose edits the exit check asks about (edited lines or bytes of local files).
    QStringList unsavedPathsAtExit() const;
    // The paths of one tab whose edits are not saved: a merge tab's output, a file tab's local sides.
    QStringList unsavedPathsOfTab(const ComparisonTab &tab) const;
    enum class ExitAnswer { cancel, exit };
    // The answer to closing the window; may set the process's exit code for a merge start.
    ExitAnswer confirmExit();
    std::optional<int> exitCode() const { return m_exitCode; }

    // The post-start sequence: agreement, restore offer, tour; the update check runs beside it.
    // Each step is replaceable for tests; each calls done when it has finished.
    std::function<void(std::function<void()> done)> showAgreement;
    std::function<void(std::function<void()> done)> offerRestore;
    std::function<void()> startTour;
    std::function<void()> checkForUpdates;
    void runPostStart();

    // Pages not built in this library (settings) are reached through these hooks.
    std::function<void()> openSettingsPage;

    // The autosave file this window writes; empty means the user's own.
    void setAutosavePath(const QString &path) { m_autosavePath = path; }
    QString autosavePath() const;

Q_SIGNALS:
    void postStartFinished();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    // The page holds the focus for the window's keys but draws nothing that depends on it; the
    // base class would repaint the whole window on every focus change (the window's activation
    // after its first frame included).
    void focusInEvent(QFocusEvent *) override {}
    void focusOutEvent(QFocusEvent *) override {}

private:
    void addWindowCommands();
    void syncContent();
    void notice(const QString &text, int ms = 4000);
    void defaultAgreement(std::function<void()> done);
    // The bytes overwritten in hex views and not saved yet (the controller's list).
    HexEditStore &hexEdits() const;
    // Writes the path's edited lines or overwritten bytes; inside a save flow, throws on failure.
    void saveEditsOf(const QString &path);

    AppController &m_controller;
    SettingsModel &m_settings;
    WindowServices m_services;
    MainToolbar *m_toolbar;
    TabStrip *m_strip;
    QStackedWidget *m_content;
    TabContentHost *m_host;
    QPointer<WelcomePage> m_welcome;
    QString m_autosavePath;
    std::optional<int> m_exitCode;
    bool m_restoreAsked = false;
};

} // namespace pelidorn
