/*
 * Wires a three-way merge tab together: one MergePageState holds the data, and the widgets here
 * only show it and send edits back to it. Header, panes, splitter and actions call methods on the
 * state; its changed signal runs MergePage::sync, which refills the header and picks the loading
 * panel, the error label or the merge view for the body. The view passes rows and preview on to
 * its two panes and places them by the split ratio, also kept in the state. The free functions at
 * the end supply the dialogs, notices and closing steps the state asks for, and create and
 * register merge tabs.
 */
#include "ui/compare/merge_page.h"

#include "app/settings_model.h"
#include "engine/path_names.h"
#include "engine/remote_path.h"
#include "l10n/app_localizations.h"
#include "remote/remote_source_service.h"
#include "ui/compare/merge_output_pane.h"
#include "ui/compare/merge_sides_pane.h"
#include "ui/shell/controls/app_palette.h"
#include "ui/shell/controls/file_picker.h"
#include "ui/shell/controls/status_views.h"
#include "ui/shell/remote_dialogs/credentials_dialog.h"
#include "ui/shell/window/commands.h"
#include "ui/shell/window/dialogs.h"
#include "ui/text/view/pane_file_header.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace pelidorn {

MergeSplitter::MergeSplitter(QWidget *parent) : QWidget(parent) {
    setCursor(Qt::SizeVerCursor);
    setFixedHeight(6);
}

// Fills the bar in the accent colour at 0.3 opacity during a drag, else in the border colour, then
// centres a 32 by 2 grip on it: in a bar 432 wide and 6 high the grip starts at x 200, y 2.
void MergeSplitter::paintEvent(QPaintEvent *) {
    QPainter p(this);
    const AppPalette &pal = appPaletteOf(this);
    p.fillRect(rect(), dragging ? withOpacity(accentColor(), 0.3) : pal.border);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(pal.textMuted);
    p.drawRoundedRect(QRectF((width() - 32) / 2.0, (height() - 2) / 2.0, 32, 2), 1, 1);
}

void MergeSplitter::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton)
        return;
    // Window coordinates are used because the splitter itself moves during the drag, so a position
    // relative to it would shift under the pointer.
    m_dragStartY = event->windowPos().y();
    m_ratioAtStart = ratio ? ratio() : 0.55;
    if (setDragging)
        setDragging(true);
}

// Adds the whole distance since the press to the ratio at the press, so rounding never builds up
// between moves. With a body of 600, a start ratio of 0.5 and a pointer 60 px lower, the ratio
// becomes 0.5 + 60 / 600 = 0.6; 300 px lower would give 1.0 and is clamped to 0.8.
void MergeSplitter::mouseMoveEvent(QMouseEvent *event) {
    // The first two tests ask whether a drag is under way, not whether the values are zero: a
    // press at y 0 still counts.
    if (!m_dragStartY || !m_ratioAtStart || !bodyHeight || !setRatio)
        return;
    // At least 1, so a body with no height can't cause a division by zero.
    const int h = std::max(1, bodyHeight());
    setRatio(std::clamp(*m_ratioAtStart + (event->windowPos().y() - *m_dragStartY) / h, 0.2, 0.8));
}

void MergeSplitter::mouseReleaseEvent(QMouseEvent *) {
    // With both values empty, later moves are ignored until the next left press.
    m_dragStartY.reset();
    m_ratioAtStart.reset();
    if (setDragging)
        setDragging(false);
}

MergeView::MergeView(MergePageState &state, QWidget *parent) : QWidget(parent), m_state(state) {
    m_sides = new MergeSidesPane(this);
    m_splitter = new MergeSplitter(this);
    m_output = new MergeOutputPane(this);
    // The full height of the view, splitter included, is the same base layoutPanes multiplies by,
    // so the bar keeps pace with the pointer.
    m_splitter->bodyHeight = [this] { return height(); };
    m_splitter->ratio = [this] { return m_state.splitRatio; };
    m_splitter->setRatio = [this](double r) { m_state.setSplitRatio(r); };
    m_splitter->setDragging = [this](bool d) { m_state.setDraggingSplit(d); };
    // The state is owned by the page, not by this view, so the pane callbacks hold it weakly and
    // do nothing once it is gone.
    QPointer<MergePageState> s(&state);
    m_sides->setCallbacks({[s](int c, AcceptMode m) { if (s) s->resolveChunk(c, m); },
                           [s](int c) { if (s) s->revertChunk(c); }});
    m_output->setCallbacks({[s](int c, AcceptMode m) { if (s) s->resolveChunk(c, m); },
                            [s](int c) { if (s) s->revertChunk(c); },
                            [s] { if (s) s->saveMergedResult(); }});
}

// Hands the panes everything they show, then lays them out again because the split ratio may have
// changed as well. The drag flag is copied from the state and only affects how the splitter is
// painted.
void MergeView::sync(double fontSize) {
    m_sides->setRows(m_state.rows(), fontSize);
    m_output->setPreview(m_state.preview, m_state.unresolvedCount(), fontSize);
    m_splitter->dragging = m_state.draggingSplit;
    m_splitter->update();
    layoutPanes();
}

// Gives the sides pane its share of the full height, rounded down, and the output pane what is
// left below the splitter. At height 600 and ratio 0.5 the sides take 300, the splitter starts at
// 300 and the output gets 294 from y 306.
void MergeView::layoutPanes() {
    const int h = height();
    const int sides = int(h * m_state.splitRatio);
    m_sides->setGeometry(0, 0, width(), sides);
    m_splitter->setGeometry(0, sides, width(), 6);
    // In a very low view the remainder can go negative (height 20 at ratio 0.8 leaves 20 - 16 - 6
    // = -2), hence the floor of 0.
    m_output->setGeometry(0, sides + 6, width(), std::max(0, h - sides - 6));
}

void MergeView::resizeEvent(QResizeEvent *) { layoutPanes(); }

MergePage::MergePage(MergePageEnvironment env, const ComparisonTab &tab, QWidget *parent) : TabPage(parent) {
    setObjectName(QStringLiteral("mergePage"));
    setAccessibleName(appLocalizationsOf().threeWayMergeTitle());
    // The page holds the focus for its keys when it opens, but Tab goes through its panes and
    // buttons (which show where the focus is), not through the page itself.
    setFocusPolicy(Qt::ClickFocus);
    // Created before the view, which keeps a reference to it, and before the actions that call it.
    m_state = new MergePageState(std::move(env), tab, this);
    const AppPalette &pal = appPaletteOf(parent);
    m_state->leftColour = pal.mergeLeftBackground.rgba();
    m_state->rightColour = pal.mergeRightBackground.rgba();

    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    m_header = new MergePathsHeader(this);
    m_header->setFixedHeight(41);
    col->addWidget(m_header);
    m_body = new QStackedWidget(this);
    col->addWidget(m_body, 1);
    m_loading = new LoadingStatusView(appLocalizationsOf().merging(), std::nullopt, std::nullopt, systemClock(), m_body);
    auto *error = new QLabel(m_body);
    error->setAlignment(Qt::AlignCenter);
    error->setWordWrap(true);
    QFont f = error->font();
    f.setPixelSize(13);
    error->setFont(f);
    QPalette ep = error->palette();
    ep.setColor(QPalette::WindowText, pal.removedText);
    error->setPalette(ep);
    m_error = error;
    m_view = new MergeView(*m_state, m_body);
    m_body->addWidget(m_view);
    m_body->addWidget(m_loading);
    m_body->addWidget(m_error);

    const auto &t = appLocalizationsOf();
    // The page's commands come from the window's table of commands (the shortcuts dialog lists
    // their keys); each action carries the page's own text.
    auto action = [this](Command command, const QString &text, std::function<void()> run) {
        QAction *a = addCommandAction(this, command, std::move(run));
        a->setText(text);
        return a;
    };
    refreshAction = action(Command::reload, t.refresh(), [this] { m_state->recomputeMerge(); });
    saveAction = action(Command::saveFile, t.saveOutput(), [this] { m_state->saveMergedResult(); });
    undoAction = action(Command::undo, t.undo(), [this] { m_state->undoOutputEdit(); });
    redoAction = action(Command::redo, t.redo(), [this] { m_state->redoOutputEdit(); });
    previousAction = action(Command::previousConflict, t.previousConflict(),
                            [this] { m_view->outputPane()->list()->stepConflict(-1); });
    nextAction = action(Command::nextConflict, t.nextConflict(), [this] { m_view->outputPane()->list()->stepConflict(+1); });
    acceptLeftAction = action(Command::acceptLeft, t.acceptLeft(), [this] { acceptCurrent(AcceptMode::left); });
    acceptRightAction = action(Command::acceptRight, t.acceptRight(), [this] { acceptCurrent(AcceptMode::right); });
    acceptBothAction = action(Command::acceptBoth, t.acceptBothLeftFirst(), [this] { acceptCurrent(AcceptMode::bothLeftFirst); });
    acceptBothRightFirstAction = action(Command::acceptBothRightFirst, t.acceptBothRightFirst(),
                                        [this] { acceptCurrent(AcceptMode::bothRightFirst); });
    // The step buttons show their keys in their tooltips.
    m_view->outputPane()->previousButton()->setToolTip(
        t.previousConflict() + QStringLiteral(" (") + previousAction->shortcut().toString(QKeySequence::NativeText) + ')');
    m_view->outputPane()->nextButton()->setToolTip(
        t.nextConflict() + QStringLiteral(" (") + nextAction->shortcut().toString(QKeySequence::NativeText) + ')');

    // The connections are made before start(), so that changes it signals already reach the page;
    // the sync() after it fills the page even if nothing was signalled.
    connect(m_state, &MergePageState::changed, this, &MergePage::sync);
    if (m_state->environment().settings)
        connect(m_state->environment().settings, &SettingsModel::changed, this, &MergePage::sync);
    // A change in the remote service alters only the fetch status beside the paths, so the body is
    // left alone.
    if (m_state->environment().remote)
        connect(m_state->environment().remote, &RemoteSourceService::changed, this, &MergePage::syncHeader);
    m_state->start();
    sync();
}

double MergePage::fontSize() const {
    const SettingsModel *s = m_state->environment().settings;
    return s ? s->fontSize() : 13.0;
}

void MergePage::showEvent(QShowEvent *event) {
    TabPage::showEvent(event);
    // Takes the focus on the first show only; coming back to the tab later does not pull it away
    // from where it was.
    if (!m_started) {
        m_started = true;
        setFocus();
    }
}

void MergePage::tabChanged(const ComparisonTab &tab) {
    m_state->tabReplaced(tab);
    sync();
}

QWidget *MergePage::currentBody() const { return m_body->currentWidget(); }

// The cast relies on the constructor having put a QLabel in m_error. The label keeps its last text
// after the body moves on, so currentBody() tells whether the error is on show.
QString MergePage::shownErrorText() const { return static_cast<QLabel *>(m_error)->text(); }

// Settles the conflict the output list's cursor is on. Nothing happens while the state is busy or
// when the list reports -1 for no open conflict.
void MergePage::acceptCurrent(AcceptMode mode) {
    if (m_state->busy)
        return;
    const int chunk = m_view->outputPane()->list()->currentConflictChunk();
    if (chunk >= 0)
        m_state->resolveChunk(chunk, mode);
}

// Rebuilds the header's three inputs from the state. The helper runs at once and may capture by
// reference, but the callbacks it stores outlive this call and so capture by value, with the state
// held weakly.
void MergePage::syncHeader() {
    const ComparisonTab &tab = m_state->tab();
    AppController *controller = m_state->environment().controller;
    RemoteSourceService *remote = m_state->environment().remote;
    const auto &t = appLocalizationsOf();
    QPointer<MergePageState> state(m_state);
    auto inputs = [&](MergeInput input, const QString &label) {
        PaneFileHeaderInputs h;
        h.path = m_state->inputPath(input);
        h.sideLabel = label;
        h.onPathChanged = [state, input](const QString &p) {
            if (state)
                state->changeInputPath(input, p);
        };
        h.pathHistory = [controller] { return controller->pathHistory(); };
        h.addPathHistory = [controller](const QString &p) { controller->addToPathHistory(p); };
        if (const auto &pick = m_state->environment().pickInputFile) {
            h.onBrowse = [state, input, pick] {
                const auto chosen = pick();
                // Checked after the picker returns, since the page can be closed while its dialog
                // is open; a cancelled or empty choice leaves the path as it was.
                if (state && chosen && !chosen->isEmpty())
                    state->changeInputPath(input, *chosen);
            };
        }
        // Fetch status and the fetch and cancel callbacks are set only for a non-empty remote
        // path; local inputs keep the defaults.
        if (remote && !h.path.isEmpty() && isRemotePath(h.path)) {
            h.remote = headerRemoteStateOf(remote->fetchStateOf(h.path), remote->isWatchingRemote(h.path));
            const QString path = h.path;
            h.onFetch = [remote, path, prompt = m_state->environment().promptOrNone()] {
                remote->fetchRemote(path, prompt);
            };
            h.onCancelFetch = [remote, path] { remote->cancelRemoteFetch(path); };
        }
        return h;
    };
    Q_UNUSED(tab);
    m_header->setInputs(inputs(MergeInput::left, t.leftOurs()), inputs(MergeInput::base, t.mergeBase()),
                        inputs(MergeInput::right, t.rightTheirs()));
}

// Busy wins over an error, and an error over the merge view. The view is refilled only in the last
// case, before it is brought to the front, so it keeps its earlier content while another panel is
// shown.
void MergePage::sync() {
    syncHeader();
    const auto &t = appLocalizationsOf();
    if (m_state->busy) {
        m_loading->setStatus(m_state->progressLabel.value_or(t.merging()), m_state->progress, m_state->progressStart);
        m_body->setCurrentWidget(m_loading);
    } else if (m_state->errorText) {
        static_cast<QLabel *>(m_error)->setText(*m_state->errorText);
        m_body->setCurrentWidget(m_error);
    } else {
        m_view->sync(fontSize());
        m_body->setCurrentWidget(m_view);
    }
}

// Builds the page's links to the window. The host is held weakly: once it is gone, dialogs get no
// parent window and notices are dropped.
MergePageEnvironment windowMergePageEnvironment(const TabPageContext &context, QWidget *host) {
    MergePageEnvironment env;
    env.controller = context.controller;
    env.settings = context.settings;
    env.remote = context.remote;
    QPointer<QWidget> anchor(host);
    // The dialog opens over the window the page is in when the fetch asks, not when it was built.
    env.credentialPrompt = [anchor](const RemoteLocation &location, bool isRetry) {
        return promptForRemoteCredentials(anchor ? anchor->window() : nullptr)(location, isRetry);
    };
    env.notice = [anchor](const QString &text) {
        if (anchor)
            showNotice(anchor, text, 2000);
    };
    env.errorNotice = [anchor](const QString &text) {
        if (anchor)
            showNotice(anchor, text, 3000);
    };
    env.ask = [anchor](const ChoicePrompt &prompt) { return ChoiceDialog::ask(anchor ? anchor->window() : nullptr, prompt); };
    env.pickSaveFile = [anchor](const FileDialogRequest &request) {
        return NativeFilePicker(anchor ? anchor->window() : nullptr).pickForRequest(request);
    };
    env.pickInputFile = [anchor]() -> std::optional<QString> {
        const auto files = NativeFilePicker(anchor ? anchor->window() : nullptr).pickFiles(QString(), false);
        // A cancelled picker and an empty list both come back as no choice.
        if (!files || files->isEmpty())
            return std::nullopt;
        return files->first();
    };
    env.endMergeLaunch = [anchor] {
        // The window closes through its exit check, which asks about any other unsaved edits.
        if (anchor)
            QTimer::singleShot(0, anchor->window(), [anchor] {
                if (anchor)
                    anchor->window()->close();
            });
    };
    AppController *controller = context.controller;
    env.endAwaitedMerge = [controller](const QString &tabId) {
        // The output was just saved, so there is nothing to ask about before the tab goes.
        QTimer::singleShot(0, controller, [controller, tabId] {
            const auto &tabs = controller->tabManager().tabs();
            for (int i = 0; i < tabs.size(); ++i)
                if (tabs[i].id == tabId) {
                    controller->closeTab(i);
                    // Returns at once, because closing a tab changes the list being walked.
                    return;
                }
        });
    };
    return env;
}

// Stores the given lines before adding the tab, so they are in place when its merge looks for
// them. An empty list still counts as given and stands for an empty document; only an absent one
// leaves the path to be read.
void openMergeTab(AppController &controller, const MergeTabRequest &request) {
    for (const auto &[path, lines] : {std::pair{request.basePath, request.baseLines},
                                      std::pair{request.rightPath, request.rightLines},
                                      std::pair{request.leftPath, request.leftLines}})
        if (lines && !path.isEmpty())
            controller.setDocumentLines(path, *lines);
    controller.addMergeTab(request.basePath, request.leftPath, request.rightPath, request.outputPath, request.title);
}

void registerMergePage() {
    // The parent serves both as the page's parent widget and as the host for its dialogs and
    // notices.
    registerTabPage(ComparisonType::threeWay, [](const ComparisonTab &tab, const TabPageContext &context, QWidget *parent) {
        return static_cast<QWidget *>(new MergePage(windowMergePageEnvironment(context, parent), tab, parent));
    });
}

} // namespace pelidorn
