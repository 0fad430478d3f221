/*
 * Builds the window's page: toolbar, tab strip and a stack showing either the tab host or a
 * welcome page. Toolbar entries and keys end in calls on the controller or its tab manager, whose
 * signals then bring the strip and the stack up to date. Unsaved edits are gathered from document
 * lines, hex edits and side bytes, and are asked about before tabs are closed or replaced. Dialogs
 * let other input run, so code after them often checks again that the page or tab still exists.
 * runPostStart chains agreement, session restore and tour.
 */
#include "ui/shell/window/main_window.h"

#include "app/hex_edit_store.h"
#include "engine/background_job.h"
#include "engine/logging.h"
#include "engine/private_dir.h"
#include "engine/remote_path.h"
#include "engine/write_guard.h"
#include "l10n/app_localizations.h"
#include "remote/git/git_runner.h"
#include "ui/shell/controls/app_palette.h"
#include "ui/shell/product_links.h"
#include "ui/shell/window/commands.h"
#include "ui/shell/window/dialogs.h"
#include "ui/shell/window/tab_strip.h"
#include "ui/shell/window/toolbar.h"
#include "ui/shell/window/welcome_page.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QSaveFile>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdlib>
#include <stdexcept>

namespace pelidorn {

namespace {
// Where "Open Documentation" points.

WorkspaceTab::Kind kindOf(TabKind k) {
    switch (k) {
    case TabKind::merge: return WorkspaceTab::Kind::merge;
    case TabKind::git: return WorkspaceTab::Kind::git;
    case TabKind::archive: return WorkspaceTab::Kind::archive;
    case TabKind::comparison: return WorkspaceTab::Kind::comparison;
    }
    return WorkspaceTab::Kind::comparison;
}
// Inverse of kindOf. A new kind needs its case in both, or a saved tab comes back as a comparison.
TabKind tabKindOf(WorkspaceTab::Kind k) {
    switch (k) {
    case WorkspaceTab::Kind::merge: return TabKind::merge;
    case WorkspaceTab::Kind::git: return TabKind::git;
    case WorkspaceTab::Kind::archive: return TabKind::archive;
    case WorkspaceTab::Kind::comparison: return TabKind::comparison;
    }
    return TabKind::comparison;
}

// Edited bytes of a local file (a hex edit) written back atomically inside the save flow.
void writeEditedBytes(const QString &path, const QByteArray &bytes) {
    assertInsideWriteGuard(path);
    QSaveFile f(path);
    // The tests run in order, so commit() is reached only after every byte was accepted. QSaveFile
    // writes to a temporary file until then, so a failed open or a short write leaves the target
    // as it was.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        throw std::runtime_error(QStringLiteral("%1: %2").arg(path, f.errorString()).toStdString());
}
} // namespace

// Keeps what is needed to open the tabs again, in their order. Id and title are left out;
// comparisonTabsOf takes those from the RestoredSession. A path field added to ComparisonTab must
// be copied in both functions, or it is lost on the way through a workspace file.
QList<WorkspaceTab> workspaceTabsOf(const TabManager &tabs) {
    QList<WorkspaceTab> out;
    for (const ComparisonTab &t : tabs.tabs()) {
        WorkspaceTab w;
        w.kind = kindOf(t.kind);
        w.type = t.type;
        w.leftPath = t.leftPath;
        w.rightPath = t.rightPath;
        w.basePath = t.basePath;
        w.outputPath = t.outputPath;
        w.repoPath = t.repoPath;
        w.leftArchivePath = t.leftArchivePath;
        w.rightArchivePath = t.rightArchivePath;
        out << w;
    }
    return out;
}

QList<ComparisonTab> comparisonTabsOf(const RestoredSession &session) {
    QList<ComparisonTab> out;
    for (const RestoredTab &r : session.tabs) {
        ComparisonTab t;
        t.id = r.id;
        t.title = r.title;
        t.kind = tabKindOf(r.tab.kind);
        t.type = r.tab.type;
        t.leftPath = r.tab.leftPath;
        t.rightPath = r.tab.rightPath;
        t.basePath = r.tab.basePath;
        t.outputPath = r.tab.outputPath;
        t.repoPath = r.tab.repoPath;
        t.leftArchivePath = r.tab.leftArchivePath;
        t.rightArchivePath = r.tab.rightArchivePath;
        out << t;
    }
    return out;
}

MainWindowPage::MainWindowPage(AppController &controller, SettingsModel &settings, WindowServices services,
                               QWidget *parent, RemoteSourceService *remote)
    : QWidget(parent), m_controller(controller), m_settings(settings), m_services(std::move(services)) {
    setObjectName(QStringLiteral("mainWindowPage"));
    // Holds the focus when no control does (the window's keys answer then) but is no Tab stop.
    setFocusPolicy(Qt::ClickFocus);
    setAccessibleName(QStringLiteral("Pelidorn"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    m_toolbar = new MainToolbar(this);
    col->addWidget(m_toolbar);
    m_strip = new TabStrip(m_controller.tabManager(), this);
    col->addWidget(m_strip);
    m_content = new QStackedWidget(this);
    m_content->setObjectName(QStringLiteral("contentArea"));
    m_host = new TabContentHost(m_controller.tabManager(), TabPageContext{&m_controller, &m_settings, remote}, m_content);
    m_content->addWidget(m_host);
    col->addWidget(m_content, 1);

    connect(m_toolbar, &MainToolbar::filesRequested, this, &MainWindowPage::pickAndCompareFiles);
    connect(m_toolbar, &MainToolbar::foldersRequested, this, &MainWindowPage::pickAndCompareFolders);
    connect(m_toolbar, &MainToolbar::settingsRequested, this, [this] {
        if (openSettingsPage)
            openSettingsPage();
    });
    // The toolbar sends a plain string for the chosen entry, so these literals must match the ones
    // it emits. An unknown value passes all the tests without effect, and so does "docs" when no
    // openExternally service is set.
    connect(m_toolbar, &MainToolbar::menuChosen, this, [this](const QString &v) {
        if (v == QLatin1String("merge"))
            openEmptyMergeTab();
        else if (v == QLatin1String("git"))
            openGitRepository();
        else if (v == QLatin1String("save"))
            saveWorkspace();
        else if (v == QLatin1String("open"))
            openWorkspace();
        else if (v == QLatin1String("tutorial"))
            m_settings.restartTour();
        else if (v == QLatin1String("shortcuts"))
            showKeyboardShortcutsDialog();
        else if (v == QLatin1String("docs") && m_services.openExternally)
            m_services.openExternally(documentationAddress());
    });
    addWindowCommands();
    // The strip learns through this callback which tabs to mark, so it is set before the first
    // refresh. The connections below cover the places where unsaved state changes: the controller,
    // its documents and the hex edit store.
    m_strip->isUnsaved = [this](const ComparisonTab &tab) { return !unsavedPathsOfTab(tab).isEmpty(); };
    m_strip->refreshUnsavedMarks();
    connect(&m_controller, &AppController::changed, m_strip, &TabStrip::refreshUnsavedMarks);
    connect(&hexEdits(), &HexEditStore::changed, m_strip, &TabStrip::refreshUnsavedMarks);
    connect(&m_controller, &AppController::documentChanged, m_strip, &TabStrip::refreshUnsavedMarks);
    connect(m_strip, &TabStrip::closeRequested, this, &MainWindowPage::closeTabWithConfirmation);
    connect(m_strip, &TabStrip::addRequested, this,
            [this] { m_controller.addComparisonTabFromUi(ComparisonType::file); });
    connect(&m_controller.tabManager(), &TabManager::changed, this, &MainWindowPage::syncContent);
    connect(&m_controller.tabManager(), &TabManager::autosaveDue, this, [this] {
        const TabManager &tabs = m_controller.tabManager();
        autosaveTabs(autosavePath(), workspaceTabsOf(tabs), tabs.clampedActiveIndex());
    });

    // The default steps for runPostStart, which calls them in turn. Whatever replaces the first
    // two must call done, since nothing else starts the next step.
    showAgreement = [this](std::function<void()> done) { defaultAgreement(std::move(done)); };
    offerRestore = [this](std::function<void()> done) {
        // Without the private folder, remote sides, autosave and the hand-over of later starts
        // do not work; say so once instead of failing each of them silently.
        QString why;
        if (!privateRuntimeDir(&why))
            notice(appLocalizationsOf().privateFolderUnavailable(why));
        restoreSessionAtStart(std::move(done));
    };
    startTour = [this] {
        if (!m_settings.tutorialCompleted())
            m_settings.restartTour();
    };
    syncContent();
}

QString MainWindowPage::autosavePath() const { return m_autosavePath.isEmpty() ? autosaveFilePath() : m_autosavePath; }

// Runs on each TabManager::changed, so it does little when the right page is already up. Going
// from two tabs to one just selects the host again; going from one to none builds a welcome page,
// and a further signal with no tabs finds m_welcome set and keeps that page and what was typed in
// it.
void MainWindowPage::syncContent() {
    const bool anyTab = m_controller.tabManager().count() > 0;
    if (anyTab) {
        m_content->setCurrentWidget(m_host);
        if (m_welcome) {
            // The welcome page is made again each time the last tab closes, with empty fields.
            m_welcome->deleteLater();
            m_welcome = nullptr;
        }
    } else if (!m_welcome) {
        m_welcome = new WelcomePage(m_controller, m_services, m_content);
        m_content->addWidget(m_welcome);
        m_content->setCurrentWidget(m_welcome);
    }
    // Closing the tab that held the focus leaves it nowhere, and then none of the window's keys
    // answer (they belong to the page and its children): hand it to the page now shown. Later,
    // once the tab host has switched its page too.
    QTimer::singleShot(0, this, [this] {
        if (!QApplication::focusWidget() && isActiveWindow())
            focusContent();
    });
}

void MainWindowPage::notice(const QString &text, int ms) { showNotice(this, text, ms); }

void MainWindowPage::keyPressEvent(QKeyEvent *event) {
    if (handleMainWindowKey(event))
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

void MainWindowPage::focusContent() {
    if (m_controller.tabManager().count() > 0 && m_host) {
        if (QWidget *current = m_host->currentPage()) {
            // The control of the page that last held the focus (the text view), else the page.
            QWidget *last = current->focusWidget();
            (last && last->isVisible() ? last : current)->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    setFocus(Qt::OtherFocusReason);
}

bool MainWindowPage::handleMainWindowKey(QKeyEvent *event) {
    QAction *action = commandActionForKey(this, event);
    if (!action)
        return false;
    action->trigger();
    return true;
}

// Each command becomes an action on this page, where handleMainWindowKey finds it through
// commandActionForKey. The handlers look at the tabs when triggered, so the actions need no update
// as tabs come and go.
void MainWindowPage::addWindowCommands() {
    addCommandAction(this, Command::newTab, [this] { m_controller.addComparisonTabFromUi(ComparisonType::file); });
    addCommandAction(this, Command::compareClipboard, [this] {
        m_controller.compareFromClipboard(m_services.clipboardText ? m_services.clipboardText() : QString());
    });
    addCommandAction(this, Command::keyboardShortcuts, [this] { showKeyboardShortcutsDialog(); });
    addCommandAction(this, Command::saveWorkspace, [this] { saveWorkspace(); });
    addCommandAction(this, Command::openWorkspace, [this] { openWorkspace(); });
    // With no tab the key is still the window's, and does nothing.
    addCommandAction(this, Command::closeTab, [this] {
        if (m_controller.tabManager().count() > 0)
            closeTabWithConfirmation(m_controller.tabManager().clampedActiveIndex());
    });
    // A number beyond the last tab is consumed without effect.
    for (int n = 1; n <= 9; ++n)
        addCommandAction(
            this, Command::switchTab,
            [this, n] {
                // Tab numbers start at 1 and indexes at 0: with three tabs open, 3 activates index
                // 2, while 4 fails the test.
                if (n <= m_controller.tabManager().count())
                    m_controller.tabManager().setActiveIndex(n - 1);
            },
            n);
}

// A merge tab is judged by its output alone. Otherwise only the file type has its two sides
// checked, skipping empty, remote and clipboard paths; the remaining types give an empty list. A
// file compared with itself is listed once, so it is saved once.
QStringList MainWindowPage::unsavedPathsOfTab(const ComparisonTab &tab) const {
    QStringList paths;
    if (tab.kind == TabKind::merge) {
        if (m_controller.hasDocumentLines(tab.outputPath))
            paths << tab.outputPath;
    } else if (tab.type == ComparisonType::file) {
        for (const QString &p : {tab.leftPath, tab.rightPath})
            if (!p.isEmpty() && !isRemotePath(p) && p != kClipboardPath &&
                (m_controller.hasDocumentLines(p) || hexEdits().hasEdits(p)) && !paths.contains(p))
                paths << p;
    }
    return paths;
}

// An index outside the list is ignored. A tab without unsaved paths closes at once; otherwise only
// a save without errors or a discard leads on to the close at the end.
void MainWindowPage::closeTabWithConfirmation(int index) {
    TabManager &tabs = m_controller.tabManager();
    if (index < 0 || index >= tabs.count())
        return;
    // A copy, not a reference, because the tab list can change while the dialog is open.
    const ComparisonTab tab = tabs.tabs()[index];
    const QStringList paths = unsavedPathsOfTab(tab);
    // Looks the tab up by id since positions move: if it was at 2 and the tab at 0 closes
    // meanwhile, this gives 1, and -1 once it is gone.
    auto indexOfTab = [&tabs, id = tab.id] {
        for (int i = 0; i < tabs.count(); ++i)
            if (tabs.tabs()[i].id == id)
                return i;
        return -1;
    };
    if (paths.isEmpty()) {
        m_controller.closeTab(index);
        return;
    }
    const auto &t = appLocalizationsOf();
    // The answer is the position in this list: 0 cancel, 1 discard, 2 save. Reordering the buttons
    // means changing the tests below, and the same holds for the prompt in confirmExit.
    ChoicePrompt prompt{t.unsavedChanges(), t.unsavedChangesPrompt(),
                    {{t.cancel(), ChoiceButton::Tone::muted}, {t.discard(), ChoiceButton::Tone::danger},
                     {t.save(), ChoiceButton::Tone::accent, true}},
                    false};
    QPointer<MainWindowPage> self(this);
    // The page may be destroyed while the dialog runs, so self is tested before a member is used
    // again. A dialog closed without a choice counts as cancel.
    const std::optional<int> answer = m_services.ask(this, prompt);
    if (!self || !answer || *answer == 0)
        return;
    if (*answer == 2) {
        try {
            // The guard has to surround the saves, because writeEditedBytes asserts that it runs
            // inside one.
            WriteGuard::run([&] {
                for (const QString &p : paths)
                    saveEditsOf(p);
            });
        } catch (const std::exception &e) {
            // The tab and its edits stay; the user sees why.
            notice(t.saveFailed(QString::fromUtf8(e.what())));
            return;
        }
    } else {
        for (const QString &p : paths) {
            m_controller.discardDocumentEdits(p);
            hexEdits().dropEdits(p);
        }
    }
    // The dialog or the save let other input run; close the tab that was asked about, if it is
    // still there, wherever it now is.
    const int now = indexOfTab();
    if (now >= 0)
        m_controller.closeTab(now);
}

void MainWindowPage::saveWorkspace() {
    const auto &t = appLocalizationsOf();
    TabManager &tabs = m_controller.tabManager();
    if (tabs.count() == 0) {
        notice(t.noOpenTabsToSave());
        return;
    }
    QPointer<MainWindowPage> self(this);
    const auto path = m_services.pickWorkspaceFile(
        {FileDialogRequest::Kind::save, t.saveWorkspaceTitle(), QStringLiteral("workspace.pelidorn"), {QStringLiteral("pelidorn")}});
    if (!self || !path || path->isEmpty())
        return;
    QString error;
    const bool ok = writeSessionFile(*path, workspaceTabsOf(tabs), tabs.clampedActiveIndex(), &error);
    notice(ok ? t.workspaceSaved() : t.saveFailed(error));
}

namespace {
// Reads a workspace or autosave file in a background job and hands what it holds (none when it
// cannot be read or is refused) to `then` on the page's thread; a page closed meanwhile drops it.
// A large or hostile file must not freeze the window.
void readWorkspaceInBackground(QObject *page, const QString &path,
                               std::function<void(const std::optional<WorkspaceData> &)> then) {
    using Read = std::optional<WorkspaceData>;
    whenJobFinished(page,
                    startJob<Read>(QStringLiteral("read workspace"), cancelledWithOwner(page),
                                   [path] { return readWorkspaceFile(path); }),
                    [then = std::move(then)](const JobOutcome<Read> &outcome) {
                        then(outcome.done() ? *outcome.value : Read());
                    });
}
} // namespace

void MainWindowPage::openWorkspace() {
    const auto &t = appLocalizationsOf();
    QPointer<MainWindowPage> self(this);
    const auto path = m_services.pickWorkspaceFile(
        {FileDialogRequest::Kind::open, t.openWorkspaceButton(), QString(), {QStringLiteral("pelidorn")}});
    if (!self || !path || path->isEmpty())
        return;
    // The file is read before anything is asked, so an unreadable one leaves the tabs alone and
    // does not trouble the user about unsaved edits.
    readWorkspaceInBackground(this, *path, [this](const std::optional<WorkspaceData> &data) {
        if (!data) {
            notice(appLocalizationsOf().couldNotReadWorkspace());
            return;
        }
        // Replacing tabs whose edits are unsaved asks first, as closing the window does.
        QPointer<MainWindowPage> self(this);
        if (!unsavedPathsAtExit().isEmpty()) {
            if (confirmExit() == ExitAnswer::cancel || !self)
                return;
            // confirmExit may have set an exit code for a merge launch. The window goes on running
            // here, so a code from this answer must not be left over for the real exit.
            m_exitCode.reset();
        }
        m_controller.tabManager().restoreTabs(comparisonTabsOf(restoredSession(*data)), data->activeIndex);
    });
}

// Calls done, if there is one, whether or not tabs are restored, unless the page is gone. With
// nothing to offer that happens before returning, otherwise after the file was read and the
// question answered.
void MainWindowPage::restoreSessionAtStart(std::function<void()> done) {
    if (m_restoreAsked || !m_controller.restoreOffered()) {
        if (done)
            done();
        return;
    }
    // Set before the job starts, so a second call made while the file is being read or the
    // question is open goes straight to done.
    m_restoreAsked = true;
    readWorkspaceInBackground(this, autosavePath(), [this, done](const std::optional<WorkspaceData> &data) {
        // A refused file offers nothing and stays where it is.
        QPointer<MainWindowPage> self(this);
        if (data) {
            const auto &t = appLocalizationsOf();
            ChoicePrompt prompt{t.restorePreviousSession(), t.sessionTabsAvailable(data->tabs.size()),
                                {{t.startFresh(), ChoiceButton::Tone::muted},
                                 {t.restore(), ChoiceButton::Tone::accent, true}},
                                true};
            const auto answer = m_services.ask(this, prompt);
            if (self && answer == 1)
                m_controller.tabManager().restoreTabs(comparisonTabsOf(restoredSession(*data)), data->activeIndex);
        }
        if (self && done)
            done();
    });
}

QStringList MainWindowPage::unsavedPathsAtExit() const {
    QStringList bytePaths;
    for (const QString &p : m_controller.sideBytesPaths())
        bytePaths << p;
    for (const QString &p : hexEdits().paths())
        if (!bytePaths.contains(p))
            bytePaths << p;
    return unsavedPathsForExit(workspaceTabsOf(m_controller.tabManager()), m_controller.editedDocuments(), bytePaths);
}

HexEditStore &MainWindowPage::hexEdits() const { return HexEditStore::of(&m_controller); }

// Tries the forms in a fixed order and writes only the first it finds: document lines, then hex
// edits, then side bytes. A path with none of them is left alone. A failed write of side bytes
// comes out as an exception, which both callers catch around WriteGuard::run.
void MainWindowPage::saveEditsOf(const QString &path) {
    if (m_controller.hasDocumentLines(path))
        m_controller.saveDocumentLines(path);
    else if (hexEdits().hasEdits(path))
        hexEdits().saveEdits(path);
    else if (const auto bytes = m_controller.sideBytes(path))
        writeEditedBytes(path, *bytes);
}

// Settles the unsaved edits of all tabs. The result exit means that there were none or that they
// were saved or dropped; cancel means that the window has to stay. For a merge launch with unsaved
// edits it also sets m_exitCode. openWorkspace uses it too, before replacing the tabs.
MainWindowPage::ExitAnswer MainWindowPage::confirmExit() {
    const QStringList paths = unsavedPathsAtExit();
    if (paths.isEmpty())
        return ExitAnswer::exit;
    const auto &t = appLocalizationsOf();
    ChoicePrompt prompt{t.unsavedChanges(), t.unsavedFilesAcrossTabs(paths.size()),
                    {{t.cancel(), ChoiceButton::Tone::muted}, {t.discardAll(), ChoiceButton::Tone::danger},
                     {t.saveAll(), ChoiceButton::Tone::accent, true}},
                    false};
    const auto answer = m_services.ask(this, prompt);
    if (!answer || *answer == 0)
        return ExitAnswer::cancel;
    if (*answer == 2) {
        QString failed;
        try {
            WriteGuard::run([&] {
                for (const QString &p : paths)
                    saveEditsOf(p);
            });
        } catch (const std::exception &e) {
            // The first failure ends the loop: with three paths and the second failing, the first
            // is already written and the third was not tried.
            failed = QString::fromUtf8(e.what());
        }
        if (!failed.isEmpty()) {
            // Nothing is lost: the window stays open with the edits that were not written.
            notice(t.saveFailed(failed));
            return ExitAnswer::cancel;
        }
        if (m_controller.isMergeLaunch())
            m_exitCode = m_controller.mergeLaunchExitCode();
        return ExitAnswer::exit;
    }
    for (const QString &p : paths) {
        // Unlike closing a tab, this also drops fetched side bytes. unsavedPathsAtExit counts
        // those too, so they could be asked about again if they stayed.
        m_controller.discardDocumentEdits(p);
        hexEdits().dropEdits(p);
        if (m_controller.hasSideBytes(p))
            m_controller.removeFetchedContent(p);
    }
    // Dropping the edits ends a merge launch with a nonzero status, which callers by convention
    // read as failure.
    if (m_controller.isMergeLaunch())
        m_exitCode = 1;
    return ExitAnswer::exit;
}

// One dialog can be enough: when it returns two or more files, the first two are compared and the
// rest ignored. With a single file a second dialog asks for the other side. Cancelling either one
// opens nothing.
void MainWindowPage::pickAndCompareFiles() {
    QPointer<MainWindowPage> self(this);
    const QStringList first = m_services.pickFiles(this, true, QString());
    if (!self || first.isEmpty() || first[0].isEmpty())
        return;
    QString right;
    if (first.size() >= 2) {
        right = first[1];
    } else {
        // The toolbar's visibility tells whether the page is still in view after the dialog. If it
        // is not, no second dialog comes up and no tab is opened.
        if (!m_toolbar->isVisible())
            return;
        const QStringList second = m_services.pickFiles(this, false, QString());
        if (!self || second.isEmpty())
            return;
        right = second[0];
    }
    if (right.isEmpty() || !self || !m_toolbar->isVisible())
        return;
    m_controller.openComparison(first[0], right);
}

void MainWindowPage::pickAndCompareFolders() {
    QPointer<MainWindowPage> self(this);
    const auto first = m_services.pickFolder(this, QString(), QString());
    if (!self || !first || !m_toolbar->isVisible())
        return;
    const auto second = m_services.pickFolder(this, QString(), QString());
    if (!self || !second || !m_toolbar->isVisible())
        return;
    m_controller.openComparison(*first, *second);
}

void MainWindowPage::openEmptyMergeTab() {
    m_controller.addMergeTab(QString(), QString(), QString(), QString(), appLocalizationsOf().threeWayMergeTitle());
}

void MainWindowPage::openGitRepository() {
    QPointer<MainWindowPage> self(this);
    const auto folder = m_services.pickFolder(this, QString(), appLocalizationsOf().selectRepositoryFolder());
    if (!self || !folder)
        return;
    // git itself says where the repository's top level is (a worktree's ".git" is a file, a
    // bare folder has none); it runs in the background, the window never waits for it.
    const QString picked = *folder;
    // The job takes the path by value and touches no member, since it runs while the page goes on
    // working or even closes. Only the result callback uses the page.
    whenJobFinished(this, startJob<std::optional<QString>>(QStringLiteral("git top level"), cancelledWithOwner(this),
                                                           [picked] { return gitTopLevel(picked); }),
                    [this](const JobOutcome<std::optional<QString>> &outcome) {
                        if (!m_toolbar->isVisible())
                            return;
                        // There are two ways to fail: the job did not finish, or it finished with
                        // an empty optional. done() is tested first because the value may be read
                        // only after it.
                        if (!outcome.done() || !*outcome.value) {
                            notice(appLocalizationsOf().noGitRepository());
                            return;
                        }
                        m_controller.openGitTab(**outcome.value);
                    });
}

void MainWindowPage::showKeyboardShortcutsDialog() {
    KeyboardShortcutsDialog d(this);
    d.exec();
    // The keys go back to the window (without a window manager nothing else gives them back).
    activateWindow();
}

void MainWindowPage::copyDiagnostics() {
    notice(copyDiagnosticsNotice(m_services.setClipboardText, m_services.clipboardText), 3000);
}

// Runs done at once when the agreement was accepted earlier. Otherwise open() returns immediately
// and done waits for the dialog's finished signal, whatever the result code. It is called without
// a test, so it must not be empty.
void MainWindowPage::defaultAgreement(std::function<void()> done) {
    if (m_settings.eulaAccepted()) {
        done();
        return;
    }
    // std::_Exit ends the process without running destructors or exit handlers, so nothing of the
    // start goes on after this callback, not even the finished signal.
    auto *d = new EulaDialog(&m_settings, [] { std::_Exit(0); }, this);
    d->setAttribute(Qt::WA_DeleteOnClose);
    connect(d, &QDialog::finished, this, [done] { done(); });
    d->open();
}

// Starts two independent chains once the settings are loaded: the update check, and agreement,
// restore and tour. The nesting gives the order: each step gets the rest as its done callback, so
// the restore question waits for the agreement and the tour waits for both.
void MainWindowPage::runPostStart() {
    QPointer<MainWindowPage> self(this);
    // The update check waits for the settings too, but not for the agreement.
    m_settings.whenLoaded(this, [this, self] {
        if (self && checkForUpdates)
            checkForUpdates();
    });
    m_settings.whenLoaded(this, [this, self] {
        if (!self)
            return;
        showAgreement([this, self] {
            if (!self)
                return;
            offerRestore([this, self] {
                if (!self)
                    return;
                // The tour step has no callback, so postStartFinished tells that it was started,
                // not that the user has gone through it.
                if (startTour)
                    startTour();
                Q_EMIT postStartFinished();
            });
        });
    });
}

} // namespace pelidorn
