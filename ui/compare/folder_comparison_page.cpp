/*
 * Shows two directory trees side by side in a tab and keeps the view in step with a
 * FolderPageState that holds the comparison. The body passes user actions into that state or out
 * through optional hooks, and the state's signals lead back to a full redraw or a lighter row
 * update. The page adds path headers, a swap button and a drop zone; their path changes go to the
 * controller as tab updates, and tabChanged takes in the resulting tab. Roots must be set before a
 * comparison starts. The end of the code registers the page types for directory and archive tabs.
 */
#include "ui/compare/folder_comparison_page.h"

#include "app/app_controller.h"
#include "app/external_programs.h"
#include "engine/path_names.h"
#include "engine/remote_path.h"
#include "l10n/app_localizations.h"
#include "ui/compare/archive_comparison_page.h"
#include "ui/shell/controls/app_fonts.h"
#include "ui/shell/controls/app_palette.h"
#include "ui/shell/controls/hover_controls.h"
#include "ui/shell/controls/status_views.h"
#include "ui/shell/remote_dialogs/credentials_dialog.h"
#include "ui/shell/window/dialogs.h"
#include "ui/shell/window/drop_targets.h"
#include "ui/text/view/pane_file_header.h"

#include <QAction>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace pelidorn {

namespace {

QProgressBar *thinBar(QWidget *parent) {
    auto *bar = new QProgressBar(parent);
    // Minimum and maximum both 0 put a QProgressBar in busy mode: it moves without a percentage,
    // so callers only show or hide it and set no value.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedHeight(2);
    bar->setStyleSheet(QStringLiteral("QProgressBar { border: none; background: transparent; }"
                                      "QProgressBar::chunk { background: #F85000; }"));
    // An explicitly hidden child stays hidden when its parent is shown, so the bar appears only
    // after a setVisible(true).
    bar->hide();
    return bar;
}

} // namespace

// ---- FolderComparisonBody ----

FolderComparisonBody::FolderComparisonBody(Hooks hooks, QWidget *parent)
    : QWidget(parent), m_hooks(std::move(hooks)), m_state(new FolderPageState(this)) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_progress = thinBar(this);
    column->addWidget(m_progress);
    m_summary = new StatusSummaryBar([this] { start(); }, this);
    column->addWidget(m_summary);
    m_stack = new QStackedWidget(this);
    column->addWidget(m_stack, 1);

    m_empty = new EmptyStateView(EmptyStateView::Kind::foldersNotChosen, m_stack);
    m_error = new QLabel(m_stack);
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setWordWrap(true);
    m_error->setFont(uiFont(13));
    m_notListed = new QLabel(m_stack);
    m_notListed->setAlignment(Qt::AlignCenter);
    m_notListed->setWordWrap(true);
    m_notListed->setFont(uiFont(13));
    m_loading = new LoadingStatusView(appLocalizationsOf().scanningDirectories(), std::nullopt, std::nullopt,
                                      systemClock(), m_stack);
    m_treeBox = new QWidget(m_stack);
    auto *treeColumn = new QVBoxLayout(m_treeBox);
    treeColumn->setContentsMargins(0, 0, 0, 0);
    treeColumn->setSpacing(0);
    m_filter = new StatusFilterBar(
        [this](const QSet<DiffStatus> &shown) {
            // A filter change starts no new comparison: the set is stored and update() passes it
            // to the tree along with the listings already there.
            m_state->shownStatuses = shown;
            update();
        },
        [this] { m_state->toggleExpandAll(); }, m_treeBox);
    m_extraProgress = thinBar(m_treeBox);
    treeColumn->addWidget(m_extraProgress);
    treeColumn->addWidget(m_filter);

    FolderTreeCallbacks cb;
    // Sorting works the same way as filtering: the choice is stored in the state, which is where
    // the next redraw reads it from.
    cb.onSort = [this](DirSortColumn c, DirSortDirection d) {
        m_state->sortColumn = c;
        m_state->sortDirection = d;
        update();
    };
    cb.onToggleExpand = [this](const FolderRow &row) { m_state->toggleRow(row); };
    cb.onOpenPair = [this](const FolderRow &row) { openRow(row); };
    cb.onCompareEntries = [this](const QString &a, const QString &b) {
        // Hooks are optional, and calling an empty std::function throws, hence the test before
        // each call.
        if (m_hooks.openFilePair)
            m_hooks.openFilePair(a, b);
    };
    cb.onCopied = [this](const QList<FolderCopyRecord> &records) {
        // The state takes in the copies before the owner hears of them, so a hook that looks at
        // the page finds them applied.
        m_state->applyCopied(records);
        if (m_hooks.copied)
            m_hooks.copied(records);
    };
    cb.onRefresh = [this] { start(); };
    cb.onOpenInEditor = [this](const QString &path) {
        if (m_hooks.openInEditor)
            m_hooks.openInEditor(path);
    };
    cb.onProgress = [this](const std::optional<QString> &text) {
        // No text becomes a null string, which clears the path in the filter bar. Only that bar is
        // refreshed, so a long copy does not rebuild the tree for each message.
        m_state->copyProgressPath = text.value_or(QString());
        m_filter->setValues(m_state->shownStatuses, m_state->expandAll, m_state->copyProgressPath);
    };
    m_tree = new FolderTreeView(std::move(cb), m_treeBox);
    treeColumn->addWidget(m_tree, 1);
    // The casts give the list one element type. The stack needs all five pages before update() can
    // choose among them.
    for (QWidget *w : {static_cast<QWidget *>(m_empty), static_cast<QWidget *>(m_error),
                       static_cast<QWidget *>(m_notListed), static_cast<QWidget *>(m_loading), m_treeBox})
        m_stack->addWidget(w);

    // The two signals differ in cost: rebuilt redraws from the whole state, while progressed tries
    // to touch only the changed rows.
    connect(m_state, &FolderPageState::rebuilt, this, [this] { update(); });
    connect(m_state, &FolderPageState::progressed, this, [this] { progress(); });
    connect(m_state, &FolderPageState::failed, this, [this](const QString &text) { showNotice(this, text, 3000); });
    // The elapsed time of a running listing.
    m_ticker.setInterval(250);
    // Four ticks a second redraw the running time; update() itself stops the timer once the state
    // has no tickerStart.
    connect(&m_ticker, &QTimer::timeout, this, [this] { update(); });

    auto *refresh = new QAction(this);
    refresh->setShortcut(QKeySequence(Qt::Key_F5));
    // F5 works while the focus is in this body or one of its children. The path headers of the
    // page are siblings of the body, so it does not fire from there.
    refresh->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(refresh, &QAction::triggered, this, [this] { start(); });
    addAction(refresh);
    // Must stay last: it uses the stack, labels, bars and tree made above.
    update();
}

// Only stores the paths. Nothing is read or redrawn until start() or update() is called.
void FolderComparisonBody::setRoots(const QString &left, const QString &right) {
    m_state->leftPath = left;
    m_state->rightPath = right;
}

// Shared by the refresh button, F5, the tree's refresh and the fetch action of remote headers.
// With either root empty it only redraws.
void FolderComparisonBody::start() {
    if (m_state->leftPath.isEmpty() || m_state->rightPath.isEmpty()) {
        update();
        return;
    }
    m_state->startComparison();
    // The timer starts before update(), which stops it again at once if startComparison() left no
    // tickerStart.
    m_ticker.start();
    update();
}

// Tells which page the stack really shows, by widget identity, not what the state would select
// now. Whatever is not one of the four named views counts as the tree.
QString FolderComparisonBody::shownBody() const {
    QWidget *w = m_stack->currentWidget();
    return w == m_empty       ? QStringLiteral("empty")
           : w == m_error     ? QStringLiteral("error")
           : w == m_notListed ? QStringLiteral("notListed")
           : w == m_loading   ? QStringLiteral("loading")
                              : QStringLiteral("tree");
}

// The label is filled only when an error is shown and is not cleared afterwards, so the text means
// a current error only while shownBody() gives "error".
QString FolderComparisonBody::errorShown() const { return m_error->text(); }

// This bar lies inside the tree box, so it is seen only while the tree is the shown page.
void FolderComparisonBody::setExtraBusy(bool busy) { m_extraProgress->setVisible(busy); }

// Redraws everything from the state and picks one page, first match wins: empty, error, not
// listed, loading, tree. An error after an earlier good listing therefore hides the old rows. The
// name hides QWidget::update(), so a plain call in this class runs this method and does not just
// schedule a repaint.
void FolderComparisonBody::update() {
    FolderPageState *s = m_state;
    const AppPalette &pal = appPaletteOf(this);
    // The thin bar is for a repeated run over rows already shown. In the first run listed is still
    // false, so the loading view stands in for it.
    m_progress->setVisible(s->loading && s->listed);
    m_summary->setVisible(!s->left.isEmpty() || !s->right.isEmpty());
    m_summary->setCounts(s->stats);
    if (!s->tickerStart)
        m_ticker.stop();
    QWidget *body = nullptr;
    // When the hooks do not ask for the empty view, missing paths fall through to the later cases,
    // and without an error or a stop that is the loading view.
    if (m_hooks.showEmptyState && (s->leftPath.isEmpty() || s->rightPath.isEmpty())) {
        body = m_empty;
    } else if (s->errorText) {
        m_error->setText(appLocalizationsOf().errorLoadingDirectories(*s->errorText));
        QPalette p = m_error->palette();
        p.setColor(QPalette::WindowText, pal.removedText);
        m_error->setPalette(p);
        body = m_error;
    } else if (s->notListed) {
        // A declined login or a stopped listing: nothing failed, so no error colour.
        m_notListed->setText(appLocalizationsOf().remoteFolderNotListed());
        QPalette p = m_notListed->palette();
        p.setColor(QPalette::WindowText, pal.textSecondary);
        m_notListed->setPalette(p);
        body = m_notListed;
    } else if (!s->listed) {
        // Until the first listing has arrived; an empty folder is a result like any other.
        m_loading->setStatus(appLocalizationsOf().scanningDirectories(), std::nullopt, s->tickerStart);
        body = m_loading;
    } else {
        m_filter->setValues(s->shownStatuses, s->expandAll, s->copyProgressPath);
        m_tree->model()->adoptLevelOrders(s->takeLevelOrders());
        // The pending changes are dropped on purpose; left in the state, they would be applied a
        // second time by the next progress().
        s->takeTreeChanges(); // the rows are built from all of it
        // Both listings are handed over as pointers into the state, so they must stay in place
        // while the view uses them.
        m_tree->setInputs(&s->left, &s->right, s->leftPath, s->rightPath, s->shownStatuses, s->sortColumn,
                          s->sortDirection);
        body = m_treeBox;
    }
    if (m_stack->currentWidget() != body)
        m_stack->setCurrentWidget(body);
}

// The light path for a running comparison. When the first listing arrives the loading view is
// still up, so update() switches to the tree and builds its rows; later signals then only apply
// the changes since the last take.
void FolderComparisonBody::progress() {
    FolderPageState *s = m_state;
    // Changes reach rows that are shown; anything else is drawn from the whole state.
    if (m_stack->currentWidget() != m_treeBox || s->errorText || s->notListed || !s->listed) {
        update();
        return;
    }
    m_progress->setVisible(s->loading && s->listed);
    m_summary->setVisible(!s->left.isEmpty() || !s->right.isEmpty());
    m_summary->setCounts(s->stats);
    m_filter->setValues(s->shownStatuses, s->expandAll, s->copyProgressPath);
    // Same order as in update(): level orders first, then the rows.
    m_tree->model()->adoptLevelOrders(s->takeLevelOrders());
    m_tree->applyChanges(s->takeTreeChanges());
}

void FolderComparisonBody::openRow(const FolderRow &row) {
    if (row.left && row.right) {
        if (m_hooks.openFilePair)
            m_hooks.openFilePair(row.left->path, row.right->path);
        // Returns even without a hook, so that a row with both sides never gets the notice about
        // existing on one side only.
        return;
    }
    showNotice(this, appLocalizationsOf().onlyExistsOnOneSide(rowName(row)), 2000);
}

// ---- FolderComparisonPage ----

FolderComparisonPage::FolderComparisonPage(const ComparisonTab &tab, const TabPageContext &context, QWidget *parent)
    : TabPage(parent), m_tab(tab), m_context(context) {
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *headers = new QHBoxLayout;
    headers->setSpacing(0);
    m_leftHeader = new PaneFileHeader(content);
    m_rightHeader = new PaneFileHeader(content);
    headers->addWidget(m_leftHeader, 1);
    headers->addWidget(new SwapSidesButton(
                           [this] {
                               // Sends the paths crossed over: with A left and B right, the update
                               // holds B left and A right. m_tab is left alone here; tabChanged()
                               // sees both paths differ and starts one new comparison.
                               if (m_context.controller)
                                   m_context.controller->updateTab(
                                       m_tab.id, TabUpdate{.leftPath = m_tab.rightPath, .rightPath = m_tab.leftPath});
                           },
                           content));
    headers->addWidget(m_rightHeader, 1);
    column->addLayout(headers);

    FolderComparisonBody::Hooks hooks;
    hooks.openFilePair = [this](const QString &a, const QString &b) {
        if (m_context.controller)
            m_context.controller->openFilePairTab(a, b);
    };
    hooks.openInEditor = externalEditorOpener(this, m_context);
    m_body = new FolderComparisonBody(std::move(hooks), content);
    column->addWidget(m_body, 1);
    FolderPageState *state = m_body->state();
    // The remote access and the login prompt are set before the first start, which waits for the
    // event loop.
    state->remote = m_context.remote;
    // The prompt is stored in the state and may be asked for late. The QPointer turns null when
    // the page is gone, and the dialog then gets no parent instead of a dangling one.
    QPointer<QWidget> anchor(this);
    // The dialog opens over the window the page is in when a side asks, not when it was built.
    state->credentialPrompt = [anchor](const RemoteLocation &location, bool isRetry) {
        return promptForRemoteCredentials(anchor ? anchor->window() : nullptr)(location, isRetry);
    };
    // The headers of remote sides show their listing: running (with cancel), failed and why.
    connect(state, &FolderPageState::rebuilt, this, [this] {
        // Only remote headers draw from the listing state, so two local sides need no refresh
        // here.
        if (isRemotePath(m_tab.leftPath) || isRemotePath(m_tab.rightPath))
            setHeaderInputs();
    });

    auto *drop = m_drop = new FileDropZone(content, this);
    drop->onDropOne = [this](const QString &path, bool onLeft) {
        // A single dropped file is ignored; a folder replaces the side it was dropped on, and the
        // update leaves the other side unset.
        if (!QFileInfo(path).isDir() || !m_context.controller)
            return;
        TabUpdate u;
        (onLeft ? u.leftPath : u.rightPath) = path;
        m_context.controller->updateTab(m_tab.id, u);
    };
    drop->onDropTwo = [this](const QString &a, const QString &b, bool) {
        if (m_context.controller)
            m_context.controller->openComparison(a, b);
    };
    outer->addWidget(drop);
    setHeaderInputs();
    // The roots must be in place before the queued start below. That timer has the page as its
    // context, so it does not fire if the page is closed first.
    m_body->setRoots(m_tab.leftPath, m_tab.rightPath);
    // After the first frame, so that the page shows before any work starts.
    QTimer::singleShot(0, this, [this] { startIfReady(); });
}

FolderComparisonPage::~FolderComparisonPage() {
    // A path field still open commits when its focus goes with the page, after this page's own
    // members are gone: nothing may reach the tab from there.
    for (PaneFileHeader *h : {m_leftHeader, m_rightHeader}) {
        // Starts from the header's current inputs, so its path and other settings stay as they are
        // while the callbacks into the tab are taken out.
        PaneFileHeaderInputs in = h->inputs();
        in.onPathChanged = nullptr;
        in.addPathHistory = nullptr;
        in.pathHistory = nullptr;
        h->setInputs(in);
    }
    // The body and its state still exist at this point, since child widgets are deleted only
    // later, in the base class destructor.
    m_body->state()->dispose();
}

// Builds the inputs of both headers afresh from m_tab, so it has to run after m_tab changes.
// Listing 0 belongs to the left side and 1 to the right.
void FolderComparisonPage::setHeaderInputs() {
    for (bool left : {true, false}) {
        PaneFileHeaderInputs in;
        in.path = left ? m_tab.leftPath : m_tab.rightPath;
        in.sideLabel = left ? QStringLiteral("L") : QStringLiteral("R");
        in.folderMode = true;
        if (isRemotePath(in.path)) {
            in.remote = headerRemoteStateOf(m_body->state()->sideListing[left ? 0 : 1], false);
            in.watchable = false;
            // Fetching from one header restarts the whole comparison, so both sides are listed
            // again.
            in.onFetch = [this] { m_body->start(); };
            in.onCancelFetch = [this] { m_body->state()->cancelRemoteListing(); };
        }
        // The side is captured by value because the callback outlives the loop. The new path goes
        // to the controller only; m_tab follows in tabChanged().
        in.onPathChanged = [this, left](const QString &path) {
            if (!m_context.controller)
                return;
            TabUpdate u;
            (left ? u.leftPath : u.rightPath) = path;
            m_context.controller->updateTab(m_tab.id, u);
        };
        // Asks the controller at the time of the call, so the header gets the current history, or
        // an empty list without a controller.
        in.pathHistory = [this] { return m_context.controller ? m_context.controller->pathHistory() : QStringList(); };
        in.addPathHistory = [this](const QString &p) {
            if (m_context.controller)
                m_context.controller->addToPathHistory(p);
        };
        (left ? m_leftHeader : m_rightHeader)->setInputs(in);
    }
}

// Decides what a pair of paths leads to: a redraw if one is empty, a change of tab type if the
// left one is a local file, and a comparison otherwise.
void FolderComparisonPage::startIfReady() {
    if (m_tab.leftPath.isEmpty() || m_tab.rightPath.isEmpty()) {
        m_body->update();
        return;
    }
    const QFileInfo left(m_tab.leftPath);
    // The remote test comes first so that a remote path is not looked up on the local disk. A left
    // path that does not exist passes on to start(); only an existing non-folder changes the tab
    // type.
    if (!isRemotePath(m_tab.leftPath) && left.exists() && !left.isDir()) {
        // A file pair was opened as a folder tab: it becomes a file comparison.
        if (m_context.controller)
            m_context.controller->updateTab(
                m_tab.id, TabUpdate{.title = pairTitle(m_tab.leftPath, m_tab.rightPath), .type = ComparisonType::file});
        return;
    }
    m_body->start();
}

void FolderComparisonPage::tabChanged(const ComparisonTab &tab) {
    // Compared before m_tab is overwritten; afterwards the paths would always be equal and no move
    // would be noticed. A change of title alone refreshes the headers without a new comparison.
    const bool moved = tab.leftPath != m_tab.leftPath || tab.rightPath != m_tab.rightPath;
    m_tab = tab;
    setHeaderInputs();
    if (moved) {
        m_body->setRoots(tab.leftPath, tab.rightPath);
        startIfReady();
    }
}

// The returned function keeps its own copy of the context but a plain pointer to the page, so it
// must be called only while the page lives.
std::function<void(const QString &)> externalEditorOpener(QWidget *page, const TabPageContext &context) {
    return [page, context](const QString &path) {
        if (!context.settings)
            return;
        // The error may be reported after the page has closed; the guarded pointer then drops the
        // notice.
        QPointer<QWidget> self(page);
        openInExternalEditor(path, *context.settings, page, [self](const QString &error) {
            if (self)
                showNotice(self, error, 4000);
        });
    };
}

// Links each tab type to a function that builds its page; the new page belongs to the parent it is
// given.
void registerComparePages() {
    registerTabPage(ComparisonType::directory,
                    [](const ComparisonTab &tab, const TabPageContext &context, QWidget *parent) -> QWidget * {
                        return new FolderComparisonPage(tab, context, parent);
                    });
    registerTabPage(ComparisonType::archive,
                    [](const ComparisonTab &tab, const TabPageContext &context, QWidget *parent) -> QWidget * {
                        return new ArchiveComparisonPage(tab, context, parent);
                    });
}

} // namespace pelidorn
