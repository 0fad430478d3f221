/*
 * Builds the page that compares two texts and ties its widgets to a state object. User actions
 * travel from the bars and the view through callbacks into the state; the state answers with its
 * changed signal, on which sync picks the loading view, the error panel or the diff view and hands
 * down fresh inputs. Controller and settings changes take the shorter way through syncView, which
 * refreshes the diff view alone. On destruction the large row and line lists are taken out first
 * and freed on a pool thread.
 */
#include "ui/text/text_compare_page.h"

#include "app/app_controller.h"
#include "app/settings_model.h"
#include "engine/free_in_parallel.h"
#include "l10n/app_localizations.h"
#include "ui/shell/controls/app_fonts.h"
#include "ui/shell/controls/app_icons.h"
#include "ui/shell/controls/app_palette.h"
#include "ui/shell/controls/status_views.h"
#include "ui/shell/window/commands.h"
#include "ui/text/comparison_export.h"
#include "ui/text/option_bars.h"
#include "ui/text/view/text_diff_view.h"
#include "ui/text/view/view_parts.h"

#include <QAction>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QStackedWidget>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

namespace pelidorn {

// The indeterminate 2 px line above the page while a visible comparison runs: an accent segment
// sliding over the track.
class ProgressLine : public QWidget {
public:
    explicit ProgressLine(QWidget *parent) : QWidget(parent) {
        setFixedHeight(2);
        // About 30 repaints a second; the position comes from the clock, so a late tick does not
        // slow the movement.
        m_timer.setInterval(33);
        connect(&m_timer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
        m_clock.start();
    }
    // Called on each sync, so it may be told the same thing many times; a timer that already runs
    // is left alone, because restarting it would push the next repaint back.
    void setRunning(bool running) {
        setVisible(running);
        if (running && !m_timer.isActive())
            m_timer.start();
        else if (!running)
            m_timer.stop();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        const AppPalette &pal = appPaletteOf(this);
        p.fillRect(rect(), pal.border);
        // The segment enters from beyond the left edge and leaves past the right one every 1.5
        // seconds. At a width of 900 it is 300 wide: phase 0 puts x at -300, phase 0.5 at 300, and
        // a phase near 1 at almost 900.
        const double phase = double(m_clock.elapsed() % 1500) / 1500.0;
        // The floor of 24 px takes effect on lines narrower than 72 px.
        const int segment = std::max(24, width() / 3);
        const int x = int(phase * (width() + segment)) - segment;
        p.fillRect(QRect(x, 0, segment, height()), accentColor());
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
};

// The order of the steps matters: the state comes first because the callbacks capture it, then the
// widgets, then the connections, and start() last, so that a change it reports finds the page
// listening.
TextComparePage::TextComparePage(TextPageEnvironment env, const ComparisonTab &tab, QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("textComparePage"));
    m_state = new TextComparePageState(std::move(env), tab, this);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    m_progressLine = new ProgressLine(this);
    col->addWidget(m_progressLine);
    m_optionsBar = new DiffOptionsBar(this);
    m_optionsBar->setObjectName(QStringLiteral("ignoreBar"));
    col->addWidget(m_optionsBar);

    // Holds the three faces of the page, of which sync shows one at a time.
    m_body = new QStackedWidget(this);
    m_loading = new LoadingStatusView(appLocalizationsOf().comparingFiles(), std::nullopt, std::nullopt,
                                      systemClock(), m_body);
    m_errorPanel = new QWidget(m_body);
    m_errorPanel->setObjectName(QStringLiteral("textPageError"));
    {
        auto *ec = new QVBoxLayout(m_errorPanel);
        ec->addStretch(1);
        const AppPalette &pal = appPaletteOf(this);
        auto *icon = new QLabel(QString(iconGlyph(0xE238)), m_errorPanel);
        icon->setFont(iconFont(32));
        icon->setAlignment(Qt::AlignCenter);
        icon->setStyleSheet(QStringLiteral("color: %1;").arg(pal.removedStrong.name()));
        ec->addWidget(icon);
        m_errorText = new QLabel(m_errorPanel);
        m_errorText->setFont(uiFont(12));
        m_errorText->setAlignment(Qt::AlignCenter);
        m_errorText->setWordWrap(true);
        m_errorText->setStyleSheet(QStringLiteral("color: %1;").arg(pal.removedStrong.name()));
        ec->addWidget(m_errorText);
        ec->addStretch(1);
    }
    m_view = new TextDiffView(m_body);
    m_body->addWidget(m_loading);
    m_body->addWidget(m_errorPanel);
    m_body->addWidget(m_view);
    col->addWidget(m_body, 1);

    m_encodingBar = new EncodingBar(this);
    m_encodingBar->setObjectName(QStringLiteral("encodingBar"));
    col->addWidget(m_encodingBar);

    // Guarded, because the bars are still alive when the destructor has already deleted the state;
    // a callback that arrives then does nothing.
    QPointer<TextComparePageState> st(m_state);
    m_optionsBar->onOptionsChanged = [st](const DiffOptions &o) {
        if (st)
            st->applyDiffOptions(o);
    };
    m_optionsBar->onViewOptionsChanged = [st](const ViewOptions &o) {
        if (st)
            st->applyViewOptions(o);
    };
    // The side is captured by value, which gives each selector a callback bound to its own side.
    for (const bool left : {true, false})
        m_encodingBar->selector(left)->onChoose = [st, left](const std::optional<QString> &encoding) {
            if (st)
                st->setSideEncoding(left, encoding);
        };

    // The callbacks are set once, here. syncView starts from the inputs the view already has and
    // replaces only the data fields, so these survive each refresh.
    TextDiffViewInputs in;
    in.onRecompute = [st]() -> QFuture<void> {
        if (!st)
            return QFuture<void>();
        return st->refreshComparison(true);
    };
    in.onEditLines = [st](bool isLeft, int first, int removed, const QStringList &inserted) {
        return st && st->editSideLines(isLeft, first, removed, inserted);
    };
    in.onSideLinesChanged = [st](bool isLeft, const QStringList &lines) {
        if (st)
            st->storeSideLines(isLeft, lines);
    };
    in.onRecordEdit = [st](bool isLeft, const QStringList &before) {
        if (st)
            st->recordSideEdit(isLeft, before);
    };
    in.onRecordTyping = [st](bool isLeft, const QStringList &before) {
        if (st)
            st->recordSideTyping(isLeft, before);
    };
    in.onPatchRows = [st](bool isLeft, int lineIndex, const QStringList &lines) {
        if (st)
            st->patchChangeRows(isLeft, lineIndex, lines);
    };
    in.onUndo = [st] {
        if (st)
            st->undoLastEdit();
    };
    in.onRedo = [st] {
        if (st)
            st->redoLastEdit();
    };
    in.onAddAnchor = [st](AnchorPair p) {
        if (st)
            st->addAnchorPair(p);
    };
    in.onRemoveAnchor = [st](AnchorPair p) {
        if (st)
            st->removeAnchorPair(p);
    };
    in.onToggleBookmark = [st](int line, bool isLeft, const QString &text) {
        if (st)
            st->toggleBookmark(line, isLeft, text);
    };
    in.onRenameBookmark = [st](int line, bool isLeft, const std::optional<QString> &label) {
        if (st)
            st->renameBookmark(line, isLeft, label);
    };
    in.onClearBookmarks = [st](std::optional<bool> isLeft) {
        if (st)
            st->clearBookmarks(isLeft);
    };
    // Export goes through the page and not the state, since it needs the page's visibility as well
    // as its rows.
    QPointer<TextComparePage> self(this);
    in.onExport = [self](const QString &format) {
        if (self)
            self->exportComparisonFromTextPage(format);
    };
    in.onFontSizeChange = [st](double size) {
        if (st && st->environment().settings)
            st->environment().settings->setFontSize(size);
    };
    m_view->setInputs(in);

    // A change of the state can alter the bars and the visible face, so it runs the full sync; the
    // controller and the settings feed only the diff view.
    connect(m_state, &TextComparePageState::changed, this, &TextComparePage::sync);
    AppController *controller = m_state->environment().controller;
    connect(controller, &AppController::changed, this, &TextComparePage::syncView);
    if (SettingsModel *settings = m_state->environment().settings)
        connect(settings, &SettingsModel::changed, this, &TextComparePage::syncView);
    // The page's keys answer while the focus is anywhere inside the page.
    addCommandAction(this, Command::reload, [this] { m_state->reloadTextPage(); });
    addCommandAction(this, Command::saveFile, [this] {
        // Undo after a save comes back to the saved text first.
        m_state->endTypingGroup();
        m_state->saveTextPageSides();
    });
    // The page hands a focus given to it to the view. Not through a focus proxy: Tab would
    // then jump from the controls above the page straight into the view, past the options bar.
    // The buttons move with the header and the page; the tour's mark follows them.
    for (QWidget *w : {static_cast<QWidget *>(m_view->header()->previousButton()),
                       static_cast<QWidget *>(m_view->header()->nextButton()), static_cast<QWidget *>(this)})
        w->installEventFilter(this);
    m_state->start();
    // Shows the present state even if start() has reported no change yet.
    sync();
}

TextComparePage::~TextComparePage() {
    // The rows of a large comparison are millions of small blocks, and so are its documents'
    // lines: freeing them here would hold the window for a good part of a second. The view and
    // the state go first, so that what is taken from them here holds the last references, and a
    // background job lets go of those. Nothing may reach the page while it goes.
    const QPointer<AppController> controller = m_state->environment().controller;
    // The controller may be gone before the page; then there is nothing to disconnect and no
    // document to release.
    if (controller)
        disconnect(controller, nullptr, this, nullptr);
    if (SettingsModel *settings = m_state->environment().settings)
        disconnect(settings, nullptr, this, nullptr);
    disconnect(m_state, nullptr, this, nullptr);
    // Copied now, because the paths are needed after the state that owns the tab has been deleted.
    const QString leftPath = m_state->tab().leftPath, rightPath = m_state->tab().rightPath;
    // Has to happen before the two deletes below. The object lives on the heap because it outlasts
    // the page: the background job takes it over and deletes it.
    auto *leftovers = new TextPageLeftovers(m_state->takeLeftovers());
    delete m_view;
    m_view = nullptr;
    delete m_state;
    m_state = nullptr;
    // A document no other page shows keeps no lines: the next page of its path reads the file.
    if (controller) {
        // An empty path stands for a side without a file, which has no document to give up.
        if (!leftPath.isEmpty())
            leftovers->leftDocumentLines = controller->editedDocuments().releaseUnusedFileLines(leftPath);
        if (!rightPath.isEmpty())
            leftovers->rightDocumentLines = controller->editedDocuments().releaseUnusedFileLines(rightPath);
    }
    // Captures only the raw pointer and nothing of the page, which is gone by the time the job
    // runs or soon after.
    QThreadPool::globalInstance()->start([leftovers] {
        freeInParallel(std::move(leftovers->rows), std::move(leftovers->leftDocumentLines),
                       std::move(leftovers->rightDocumentLines), std::move(leftovers->run),
                       std::move(leftovers->leftLines), std::move(leftovers->rightLines));
        delete leftovers;
    });
}

void TextComparePage::setNavigationAnchor(QWidget *anchor) {
    // A page that loses the mark leaves it alone: the page that holds it now places it.
    m_navigationAnchor = anchor;
    placeNavigationAnchor();
}

// Lays the mark over both navigation buttons, or hides it while the page or one of the buttons is
// not visible. Without a mark, or with one that has no parent, it does nothing.
void TextComparePage::placeNavigationAnchor() {
    QWidget *anchor = m_navigationAnchor.data();
    if (!anchor || !anchor->parentWidget())
        return;
    QWidget *prev = m_view->header()->previousButton();
    QWidget *next = m_view->header()->nextButton();
    if (!isVisible() || !prev->isVisible() || !next->isVisible()) {
        anchor->hide();
        return;
    }
    QWidget *host = anchor->parentWidget();
    // Both rectangles are translated to the mark's parent, because that is what its geometry is
    // relative to; mapTo needs that parent to be an ancestor of the buttons. Buttons at x 100 and
    // 130, each 24 wide, give an area from 100 with a width of 54.
    const QRect area = QRect(prev->mapTo(host, QPoint(0, 0)), prev->size())
                           .united(QRect(next->mapTo(host, QPoint(0, 0)), next->size()));
    anchor->setGeometry(area);
    anchor->show();
}

// Only observes the two buttons and the page: the events go on to their receivers as usual.
bool TextComparePage::eventFilter(QObject *watched, QEvent *event) {
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        if (m_navigationAnchor) {
            QPointer<TextComparePage> self(this);
            // Put off to the next turn of the event loop, because the widgets around the buttons
            // may still be moving while this event is delivered. Placing then reads the finished
            // layout.
            QTimer::singleShot(0, this, [self] {
                if (self)
                    self->placeNavigationAnchor();
            });
        }
        break;
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

QString TextComparePage::errorPanelText() const { return m_errorText->text(); }
QWidget *TextComparePage::progressLine() const { return m_progressLine; }

QString TextComparePage::encodingText(bool left) const { return m_encodingBar->selector(left)->shownText(); }

// Brings the whole page in line with the state. Loading is tested before the error, so a new run
// replaces an earlier error message with the progress view at once.
void TextComparePage::sync() {
    const TextComparePageState &st = *m_state;
    m_progressLine->setRunning(st.isLoading());
    if (st.isLoading()) {
        // Without a status text from the state, the general comparing message is shown.
        m_loading->setStatus(st.statusText().value_or(appLocalizationsOf().comparingFiles()), st.progressFraction(),
                             st.stopwatch());
        m_body->setCurrentWidget(m_loading);
    } else if (st.errorText()) {
        m_errorText->setText(*st.errorText());
        m_body->setCurrentWidget(m_errorPanel);
    } else {
        m_body->setCurrentWidget(m_view);
    }
    m_optionsBar->setInputs(st.options(), st.viewOptions(), st.tab().leftPath, st.tab().rightPath);
    for (const bool left : {true, false})
        m_encodingBar->selector(left)->setInputs(st.encoding(left), st.lineEnding(left), st.forcedEncoding(left));
    // Stays hidden until the encoding of at least one side is known.
    m_encodingBar->setVisible(st.encoding(true) || st.encoding(false));
    syncView();
}

// Copies the view's current inputs, overwrites the data fields and hands the whole set back, which
// keeps the callbacks from the constructor. Needs a live state and view, which is why the
// destructor disconnects the signals leading here before it deletes either.
void TextComparePage::syncView() {
    const TextComparePageState &st = *m_state;
    AppController *controller = st.environment().controller;
    const SettingsModel *settings = st.environment().settings;
    TextDiffViewInputs in = m_view->inputs();
    in.changes = st.changes();
    in.rowsRevision = st.rowsRevision();
    in.rowsPatch = st.lastRowsPatch();
    in.rowsFollowEdits = st.rowsFollowEdits();
    in.followedEdit = st.followedEdit();
    in.leftPath = st.tab().leftPath;
    in.rightPath = st.tab().rightPath;
    in.leftEditable = st.sideEditable(true);
    in.rightEditable = st.sideEditable(false);
    in.leftDocument = st.document(true);
    in.rightDocument = st.document(false);
    in.anchors = st.options().anchors;
    // A page without settings shows colours and the minimap and uses font size 13.
    const bool colour = !settings || settings->syntaxHighlighting();
    // Switching colouring off only withholds the spans from the view; the state keeps its own, so
    // switching it on again can show them without a new run.
    in.leftSpans = colour ? st.leftSpans() : nullptr;
    in.rightSpans = colour ? st.rightSpans() : nullptr;
    in.showMinimap = settings ? settings->showMinimap() : true;
    in.fontSize = settings ? settings->fontSize() : 13;
    in.showWhitespace = st.viewOptions().showWhitespace;
    // Compares the controller's bookmarks by value with the list handed over last time. The first
    // call makes a list even when there are no bookmarks, so the view gets a non-null pointer. A
    // change replaces the shared list and leaves the old one untouched for whoever still holds it.
    auto marks = [&](const QString &path, QList<Bookmark> &kept, std::shared_ptr<const QList<Bookmark>> &shared) {
        const QList<Bookmark> now = controller->bookmarksFor(path);
        // Handed over by identity: a new list only when the bookmarks changed.
        if (!shared || now != kept) {
            kept = now;
            shared = std::make_shared<const QList<Bookmark>>(now);
        }
        return shared;
    };
    in.leftBookmarks = marks(st.tab().leftPath, m_leftMarks, m_leftMarksShared);
    in.rightBookmarks = marks(st.tab().rightPath, m_rightMarks, m_rightMarksShared);
    m_view->setInputs(in);
}

namespace {
// The export flow's view of the page.
class PageExportHost : public ComparisonExportHost {
public:
    explicit PageExportHost(TextComparePage *page) : m_page(page) {}
    // Returns a copy of the rows, so a comparison that finishes later does not alter what is being
    // exported.
    DiffRows exportRows() const override { return m_page ? *m_page->state()->changes() : DiffRows(); }
    QString exportLeftPath() const override { return m_page ? m_page->state()->tab().leftPath : QString(); }
    QString exportRightPath() const override { return m_page ? m_page->state()->tab().rightPath : QString(); }
    std::optional<QString> askExportPath(const QString &defaultFileName, const QString &extension) override {
        const auto &pick = m_page->state()->environment().pickSaveFile;
        // An environment without a file picker gives no path.
        if (!pick)
            return std::nullopt;
        FileDialogRequest request;
        request.kind = FileDialogRequest::Kind::save;
        request.defaultFileName = defaultFileName;
        request.extensions = QStringList{extension};
        return pick(request);
    }
    bool isPageShown() const override { return m_page && m_page->isVisible(); }
    void showExportNotice(const ExportNotice &notice) override {
        if (m_page && m_page->state()->environment().notice)
            m_page->state()->environment().notice(notice.text);
    }
    ExportTexts exportTexts() const override {
        const auto &t = appLocalizationsOf();
        return {t.exportedSuccessfully(), t.exportFailed(QString())};
    }

private:
    // Turns null if the page is destroyed while the host still exists; the rows and paths are then
    // empty and the page counts as not shown.
    QPointer<TextComparePage> m_page;
};
} // namespace

void TextComparePage::exportComparisonFromTextPage(const QString &format) {
    // Before the first result, or when it has no rows, there is nothing to write and no file
    // dialog appears.
    if (m_state->changes()->isEmpty())
        return;
    // Lives on the stack, so the export has to be finished with it when exportComparison returns.
    PageExportHost host(this);
    exportComparison(host, format);
}

// Runs the page command bound to the key and returns true; false means that no command matched and
// the caller should pass the key on.
bool TextComparePage::handleTextPageKey(QKeyEvent *event) {
    QAction *action = commandActionForKey(this, event);
    if (!action)
        return false;
    action->trigger();
    return true;
}

// Keys that are no page command go to the base class, which ignores them so that they travel on to
// the parent widget.
void TextComparePage::keyPressEvent(QKeyEvent *event) {
    if (handleTextPageKey(event))
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

void TextComparePage::focusInEvent(QFocusEvent *event) {
    QWidget::focusInEvent(event);
    // While the loading view or the error panel is shown, the focus stays on the page itself,
    // where the command keys still work. The reason is passed on so that the view can tell a Tab
    // from a click.
    if (m_view->isVisible())
        m_view->setFocus(event->reason());
}

void TextComparePage::changeEvent(QEvent *e) {
    // The spans carry finished colours for either a dark or a light theme, so a change of palette
    // or style needs a new colouring run and not just a repaint.
    if (e->type() == QEvent::PaletteChange || e->type() == QEvent::StyleChange)
        m_state->rehighlightSides();
    QWidget::changeEvent(e);
}

} // namespace pelidorn
