/*
 * Shows a PDF comparison as two linked page columns or as a diff of the extracted text, and keeps
 * toolbar, scroll bars, page fields and outlines in step. setResult feeds them all and derives the
 * alignment once per result. After that the viewport controllers carry the flow: a changed signal
 * from either one maps its position to the other side and updates the page number. Pair jumps,
 * outline clicks, page fields and scroll tracks act by moving a controller. A page view that
 * reports a failure switches the content to the text, with a banner above it.
 */
#include "ui/pdf/pdf_comparison_view.h"

#include "app/settings_model.h"
#include "l10n/app_localizations.h"
#include "ui/pdf/pdf_outline_panel.h"
#include "ui/pdf/pdf_page_view.h"
#include "ui/pdf/pdf_viewport.h"
#include "ui/shell/controls/app_fonts.h"
#include "ui/shell/controls/app_icons.h"
#include "ui/shell/controls/app_palette.h"
#include "ui/shell/controls/hover_controls.h"
#include "ui/shell/window/commands.h"
#include "ui/text/view/text_diff_view.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

namespace pelidorn {

// The narrow scroll bar at the right edge of a side.
class PdfScrollTrack : public QWidget {
public:
    explicit PdfScrollTrack(PdfSidePane *pane) : QWidget(pane), m_pane(pane) {
        setFixedWidth(8);
        setCursor(Qt::ArrowCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const AppPalette &pal = appPaletteOf(this);
        QPainter p(this);
        p.fillRect(rect(), pal.surface);
        // None means no thumb fits or the viewport has no size yet; the track then shows just its
        // background.
        if (const auto thumb = m_pane->thumbGeometry(height())) {
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(pal.textMuted);
            p.drawRoundedRect(QRectF(width() - 6, thumb->first, 4, thumb->second), 2, 2);
        }
    }
    // A press jumps to the point under the pointer and starts a drag from there, so click and drag
    // need no separate handling.
    void mousePressEvent(QMouseEvent *e) override {
        m_dragging = true;
        m_startY = e->pos().y();
        m_startPosition = m_pane->m_controller->scrollPosition();
        if (height() > 0)
            m_pane->jumpTo(double(e->pos().y()) / height());
        // Read again after the jump: with the position from before it, the first mouse move would
        // throw the column back.
        m_startPosition = m_pane->m_controller->scrollPosition();
    }
    void mouseMoveEvent(QMouseEvent *e) override {
        if (!m_dragging || height() <= 0 || !m_pane->m_controller->hasSize())
            return;
        const double c = m_pane->m_contentHeight;
        // Measured from the press, not from the last event, so rounding cannot add up. On a track
        // of 600 for 6000 units, 30 pixels move 300 units.
        m_pane->m_controller->setVerticalPan(std::clamp(m_startPosition + (e->pos().y() - m_startY) / double(height()) * c, 0.0, c));
    }
    void mouseReleaseEvent(QMouseEvent *) override { m_dragging = false; }

private:
    PdfSidePane *m_pane;
    bool m_dragging = false;
    double m_startY = 0, m_startPosition = 0;
};

// The pane takes over the view as its child and repaints the track at each changed signal, as the
// thumb depends on position, zoom and viewport height.
PdfSidePane::PdfSidePane(PdfPageView *view, PdfViewportController *controller, QWidget *parent)
    : QWidget(parent), m_controller(controller) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    view->setParent(this);
    row->addWidget(view, 1);
    m_track = new PdfScrollTrack(this);
    row->addWidget(m_track);
    connect(controller, &PdfViewportController::changed, m_track, [this] { m_track->update(); });
}

std::optional<std::pair<double, double>> PdfSidePane::thumbGeometry(double trackHeight) const {
    if (!m_controller->hasSize())
        return std::nullopt;
    return pdfScrollThumb(m_controller->scrollPosition(), m_contentHeight, m_controller->viewportHeight(),
                          m_controller->zoom(), trackHeight);
}

// The fraction counts along the whole column: 0.5 of 1708 units is 854. thumbGeometry uses the
// same scale, so the thumb's top lands at the pointer unless it is held at an end.
void PdfSidePane::jumpTo(double fraction) {
    if (m_controller->hasSize())
        m_controller->setVerticalPan(std::clamp(fraction * m_contentHeight, 0.0, m_contentHeight));
}

namespace {
// The garbled-text warning: only its button closes it (Escape does not).
class GarbledTextDialog : public QDialog {
public:
    using QDialog::QDialog;
    // Escape and the window's close button both end in reject(), so the empty body disarms them;
    // the button goes through accept() and still closes.
    void reject() override {}
};

QLabel *barLabel(const QString &text, QWidget *parent) {
    auto *l = new QLabel(text, parent);
    l->setFont(uiFont(11));
    return l;
}
} // namespace

PdfComparisonView::PdfComparisonView(const QString &leftPath, const QString &rightPath, SettingsModel *settings,
                                     QWidget *parent)
    : QWidget(parent), m_leftPath(leftPath), m_rightPath(rightPath), m_settings(settings) {
    setObjectName(QStringLiteral("pdfComparisonView"));
    setAccessibleName(appLocalizationsOf().pdfComparison());
    // Needed before buildSide, which hands the controllers to the pages and the zoom buttons.
    m_leftViewport = new PdfViewportController(this);
    m_rightViewport = new PdfViewportController(this);

    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    m_toolbar = new PdfCompareToolbar(this);
    col->addWidget(m_toolbar);
    m_stack = new QStackedWidget(this);
    col->addWidget(m_stack, 1);

    m_renderedHost = new QWidget(m_stack);
    m_renderedHost->setObjectName(QStringLiteral("pdfRenderedContent"));
    auto *row = new QHBoxLayout(m_renderedHost);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // rebuildOutlines inserts its panels by index, so this order of left side, divider, right side
    // must hold.
    row->addWidget(buildSide(true), 1);
    auto *divider = new QWidget(m_renderedHost);
    divider->setFixedWidth(1);
    divider->setAutoFillBackground(true);
    divider->setObjectName(QStringLiteral("pdfDivider"));
    row->addWidget(divider);
    row->addWidget(buildSide(false), 1);
    m_stack->addWidget(m_renderedHost);
    addCommandAction(m_renderedHost, Command::nextDiff, [this] { goToNextPair(); });
    addCommandAction(m_renderedHost, Command::previousDiff, [this] { goToPreviousPair(); });

    m_textHost = new QWidget(m_stack);
    m_textHost->setObjectName(QStringLiteral("pdfTextContent"));
    auto *tcol = new QVBoxLayout(m_textHost);
    tcol->setContentsMargins(0, 0, 0, 0);
    tcol->setSpacing(0);
    m_banner = new PdfRenderFallbackBanner(m_textHost);
    m_banner->hide();
    tcol->addWidget(m_banner);
    m_stack->addWidget(m_textHost);

    m_toolbar->onNext = [this] { goToNextPair(); };
    m_toolbar->onPrevious = [this] { goToPreviousPair(); };
    m_toolbar->onToggleOutline = [this] { toggleOutline(); };
    m_toolbar->onViewModeChanged = [this](PdfViewMode m) { setViewMode(m); };
    m_toolbar->onContentModeChanged = [this](PdfContentMode m) { setContentMode(m); };
    // The callback is looked up at the time of the change, because the owner sets it only after
    // construction.
    m_toolbar->onOptionsChanged = [this](const DiffOptions &o) {
        if (onOptionsChanged)
            onOptionsChanged(o);
    };

    // A move of the left side first drags the right one along, then refreshes the left page
    // number; the right number follows through the right controller's own signal.
    connect(m_leftViewport, &PdfViewportController::changed, this, [this] {
        syncScroll(true);
        updatePageNumber(true);
    });
    connect(m_rightViewport, &PdfViewportController::changed, this, [this] {
        syncScroll(false);
        updatePageNumber(false);
    });
    for (PdfPageView *v : {m_leftView, m_rightView})
        v->onFailure = [this](const QString &failure) { onPageViewFailure(failure); };
    // Last, since it selects the visible half and needs both hosts and the banner to exist.
    rebuildContent();
}

PdfComparisonView::~PdfComparisonView() = default;

// These getters give null once the widget is deleted, as the members are guarded pointers that
// clear themselves.
PdfOutlinePanel *PdfComparisonView::outlinePanel(bool left) const {
    return left ? m_leftOutline.data() : m_rightOutline.data();
}
TextDiffView *PdfComparisonView::textView() const { return m_textView.data(); }
QDialog *PdfComparisonView::garbledDialog() const { return m_garbled.data(); }

// Builds one side, pages with scroll track above a bar with page field and zoom buttons, and
// records its widgets in the left or right members. The constructor relies on that when it wires
// the failure callbacks.
QWidget *PdfComparisonView::buildSide(bool left) {
    auto *side = new QWidget(m_renderedHost);
    auto *col = new QVBoxLayout(side);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    PdfViewportController *vp = left ? m_leftViewport : m_rightViewport;
    auto *view = new PdfPageView(vp, side);
    view->setObjectName(left ? QStringLiteral("pdfLeftPages") : QStringLiteral("pdfRightPages"));
    view->setAccessibleName(QFileInfo(left ? m_leftPath : m_rightPath).fileName());
    auto *pane = new PdfSidePane(view, vp, side);
    col->addWidget(pane, 1);

    auto *bar = new QWidget(side);
    bar->setFixedHeight(28);
    auto *b = new QHBoxLayout(bar);
    b->setContentsMargins(8, 0, 8, 0);
    b->setSpacing(0);
    b->addStretch(1);
    b->addWidget(barLabel(QStringLiteral("Page\u2009"), bar));
    auto *field = new QLineEdit(QStringLiteral("1"), bar);
    field->setObjectName(left ? QStringLiteral("pdfLeftPageField") : QStringLiteral("pdfRightPageField"));
    field->setAccessibleName(left ? appLocalizationsOf().onLeftSide(appLocalizationsOf().pageNumber())
                                 : appLocalizationsOf().onRightSide(appLocalizationsOf().pageNumber()));
    field->setFixedSize(44, 20);
    field->setAlignment(Qt::AlignCenter);
    field->setFont(uiFont(11));
    {
        const AppPalette &pal = appPaletteOf(this);
        field->setStyleSheet(QStringLiteral("QLineEdit{border:1px solid %1;border-radius:3px;background:%2;color:%3;}"
                                            "QLineEdit:focus{border-color:%4;}")
                                 .arg(pal.border.name(), pal.background.name(), pal.textPrimary.name(), accentColor().name()));
    }
    b->addWidget(field);
    auto *count = barLabel(QStringLiteral("\u2009/\u20090"), bar);
    b->addWidget(count);
    b->addStretch(1);
    // Out divides by the same 1.2 that in multiplies by, so a step in from 1.0 is undone by a step
    // out.
    auto *out = new HoverIconButton(icons::zoomOut, QStringLiteral("Zoom out"), [vp] { vp->zoomBy(vp->zoom() / 1.2); },
                                    HoverIconButton::Variant::pdf, bar);
    auto *fit = new HoverIconButton(icons::fitWidth, QStringLiteral("Fit width"), [vp] { vp->fitWidth(); },
                                    HoverIconButton::Variant::pdf, bar);
    auto *in = new HoverIconButton(icons::zoomIn, QStringLiteral("Zoom in"), [vp] { vp->zoomBy(vp->zoom() * 1.2); },
                                   HoverIconButton::Variant::pdf, bar);
    // The tooltips are the same on both sides; the names a screen reader speaks say which side.
    {
        const AppLocalizations &t = appLocalizationsOf();
        const auto side = [&](const QString &control) { return left ? t.onLeftSide(control) : t.onRightSide(control); };
        out->setAccessibleName(side(t.zoomOut()));
        fit->setAccessibleName(side(t.fitWidth()));
        in->setAccessibleName(side(t.zoomIn()));
    }
    out->setObjectName(QStringLiteral("pdfZoomOut"));
    fit->setObjectName(QStringLiteral("pdfFitWidth"));
    in->setObjectName(QStringLiteral("pdfZoomIn"));
    b->addWidget(out);
    b->addSpacing(2);
    b->addWidget(fit);
    b->addSpacing(2);
    b->addWidget(in);
    col->addWidget(bar);
    // Only Return submits; leaving the field by mouse or Tab does not scroll.
    connect(field, &QLineEdit::returnPressed, this, [this, left, field] { submitPageField(left, field->text()); });

    (left ? m_leftView : m_rightView) = view;
    (left ? m_leftPane : m_rightPane) = pane;
    (left ? m_leftField : m_rightField) = field;
    (left ? m_leftCount : m_rightCount) = count;
    return side;
}

void PdfComparisonView::setResult(std::shared_ptr<const PdfComparisonResult> result, const DiffOptions &options) {
    m_options = options;
    // The same result object brings at most new options, so scroll position, current pair and text
    // view stay as they are.
    if (result == m_result) {
        refreshToolbar();
        return;
    }
    m_result = std::move(result);
    static const PdfComparisonResult none;
    const PdfComparisonResult &r = m_result ? *m_result : none;
    // Stored before the views change: a changed signal raised while they take the document already
    // maps through the new anchors.
    m_alignment = m_result ? alignPdfResult(*m_result) : PdfAlignment{};
    // The first pair becomes current without a scroll to it; -1 stands for no pairs.
    m_currentPair = m_alignment.pairs.empty() ? -1 : 0;
    m_leftView->setDocument(m_leftPath, r.leftPageSizes, r.leftPageCount);
    m_rightView->setDocument(m_rightPath, r.rightPageSizes, r.rightPageCount);
    m_leftView->setHighlightBoxes(m_alignment.leftBoxes);
    m_rightView->setHighlightBoxes(m_alignment.rightBoxes);
    // Must agree with the end anchor of alignPdfResult, or the scroll bar would end at another
    // place than the synced columns. Three pages without sizes give 3 * 850 + 8 = 2558.
    m_leftPane->setContentHeight(r.leftPageSizes.empty() ? r.leftPageCount * 850.0 + 8 : pdfColumnHeight(r.leftPageSizes, int(r.leftPageSizes.size())));
    m_rightPane->setContentHeight(r.rightPageSizes.empty() ? r.rightPageCount * 850.0 + 8 : pdfColumnHeight(r.rightPageSizes, int(r.rightPageSizes.size())));
    m_leftCount->setText(QStringLiteral("\u2009/\u2009%1").arg(r.leftPageCount));
    m_rightCount->setText(QStringLiteral("\u2009/\u2009%1").arg(r.rightPageCount));
    rebuildOutlines();
    // The text view holds a copy of the old rows and has to be built anew; in rendered mode it
    // does not exist.
    if (m_contentMode == PdfContentMode::text)
        rebuildContent();
    refreshToolbar();
    if (r.leftGarbled || r.rightGarbled) {
        QPointer<PdfComparisonView> self(this);
        // Deferred, so the modal warning opens after the page has put this view on screen.
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->showGarbledWarning();
        });
    }
}

// Collects the whole toolbar state afresh instead of patching parts, so a change of any member
// read here must be followed by a call to this.
void PdfComparisonView::refreshToolbar() {
    PdfToolbarInputs in;
    if (m_result) {
        in.leftPages = m_result->leftPageCount;
        in.rightPages = m_result->rightPageCount;
        in.modified = m_result->modifiedCount;
        in.added = m_result->addedCount;
        in.removed = m_result->removedCount;
    }
    in.pairCount = int(m_alignment.pairs.size());
    in.currentPair = m_currentPair;
    in.options = m_options;
    in.viewMode = m_viewMode;
    in.contentMode = m_contentMode;
    in.outlineShown = m_outlineShown;
    m_toolbar->setInputs(in);
}

void PdfComparisonView::setContentMode(PdfContentMode mode) {
    // Choosing the mode already shown keeps the content as it is (the text view keeps its place).
    const bool changed = mode != m_contentMode || (mode == PdfContentMode::text && !m_textView);
    m_contentMode = mode;
    // Without a rebuild the banner is the one thing that may be out of date, after a failure that
    // came while the text was shown.
    if (changed)
        rebuildContent();
    else if (mode == PdfContentMode::text)
        m_banner->setVisible(m_renderFailure);
    refreshToolbar();
}

void PdfComparisonView::rebuildContent() {
    if (m_contentMode == PdfContentMode::rendered) {
        // The text view leaves the tree whole: a later switch back builds a new one in its first state.
        delete m_textView.data();
        m_stack->setCurrentWidget(m_renderedHost);
        return;
    }
    delete m_textView.data();
    auto *view = new TextDiffView(m_textHost);
    view->setObjectName(QStringLiteral("pdfTextView"));
    TextDiffViewInputs in;
    // A copy of its own, so the text view does not depend on how long the page keeps the result.
    in.changes = std::make_shared<const DiffRows>(m_result ? m_result->rows : DiffRows{});
    in.leftPath = m_leftPath;
    in.rightPath = m_rightPath;
    in.leftEditable = false;
    in.rightEditable = false;
    // Without settings the defaults of TextDiffViewInputs stay; with them the values are read
    // once, when the view is built.
    if (m_settings) {
        in.showMinimap = m_settings->showMinimap();
        in.fontSize = m_settings->fontSize();
    }
    in.showWhitespace = false;
    view->setInputs(in);
    m_textHost->layout()->addWidget(view);
    m_textView = view;
    m_banner->setVisible(m_renderFailure);
    m_stack->setCurrentWidget(m_textHost);
}

void PdfComparisonView::setViewMode(PdfViewMode mode) {
    m_viewMode = mode;
    m_leftView->setViewMode(mode);
    m_rightView->setViewMode(mode);
    refreshToolbar();
}

void PdfComparisonView::toggleOutline() {
    m_outlineShown = !m_outlineShown;
    rebuildOutlines();
    refreshToolbar();
}

void PdfComparisonView::rebuildOutlines() {
    // Hiding the panels drops their expansion and scroll state; they reopen with the default expansion.
    delete m_leftOutline.data();
    delete m_rightOutline.data();
    // Both panels are gone at this point, so hiding ends here and showing begins from a row of
    // three widgets.
    if (!m_outlineShown)
        return;
    auto *row = static_cast<QHBoxLayout *>(m_renderedHost->layout());
    const std::vector<PdfOutlineEntry> none;
    auto make = [&](bool left) {
        PdfViewportController *vp = left ? m_leftViewport : m_rightViewport;
        auto *panel = new PdfOutlinePanel(m_result ? (left ? m_result->leftOutline : m_result->rightOutline) : none,
                                          [vp](int page) {
                                              if (vp->hasSize())
                                                  vp->scrollToPage(page);
                                          },
                                          m_renderedHost);
        panel->setObjectName(left ? QStringLiteral("pdfLeftOutline") : QStringLiteral("pdfRightOutline"));
        return panel;
    };
    m_leftOutline = make(true);
    row->insertWidget(0, m_leftOutline);
    m_rightOutline = make(false);
    // After the left panel went in at 0 the row is panel, side, divider, side; index 3 puts this
    // one right before the right side.
    row->insertWidget(3, m_rightOutline);
    // Made now, a list would join the end of the window's Tab chain, after both sides: each comes
    // right before the pages of its side, where it stands.
    for (const bool left : {true, false}) {
        QWidget *tree = (left ? m_leftOutline : m_rightOutline)->tree();
        QWidget *pages = left ? m_leftView : m_rightView;
        if (!tree)
            continue;
        // The list goes after the last control before the pages that Tab stops at (the toolkit
        // orders only controls that take the focus).
        QWidget *before = pages->previousInFocusChain();
        // The chain is a ring, so reaching the pages again means that no other Tab stop exists and
        // the search must end.
        while (before != pages && !(before->focusPolicy() & Qt::TabFocus))
            before = before->previousInFocusChain();
        if (before != pages)
            setTabOrder(before, tree);
    }
}

void PdfComparisonView::goToNextPair() {
    const int n = int(m_alignment.pairs.size());
    if (n == 0)
        return;
    m_currentPair = nextPairIndex(m_currentPair, n);
    // The number moves on even if the viewport has no size and the jump below is skipped.
    refreshToolbar();
    jumpToCurrentPair();
}

void PdfComparisonView::goToPreviousPair() {
    const int n = int(m_alignment.pairs.size());
    if (n == 0)
        return;
    m_currentPair = previousPairIndex(m_currentPair, n);
    refreshToolbar();
    jumpToCurrentPair();
}

// Only the left column is moved; its changed signal brings the right one along through the
// anchors, so the right page of the pair is not used here.
void PdfComparisonView::jumpToCurrentPair() {
    const int n = int(m_alignment.pairs.size());
    if (m_currentPair >= 0 && m_currentPair < n && m_leftViewport->hasSize())
        m_leftViewport->scrollToPage(m_alignment.pairs[size_t(m_currentPair)].left);
}

void PdfComparisonView::syncScroll(bool fromLeft) {
    if (m_syncing || !m_leftViewport->hasSize() || !m_rightViewport->hasSize())
        return;
    PdfViewportController *src = fromLeft ? m_leftViewport : m_rightViewport;
    PdfViewportController *dst = fromLeft ? m_rightViewport : m_leftViewport;
    const double target = mapScrollPosition(m_alignment.anchors, fromLeft, src->scrollPosition());
    // Moving the other side can raise its changed signal, which leads back here; the flag stops
    // that echo, or the two sides could go on correcting each other.
    m_syncing = true;
    dst->setVerticalPan(target);
    m_syncing = false;
}

void PdfComparisonView::updatePageNumber(bool left) {
    PdfViewportController *vp = left ? m_leftViewport : m_rightViewport;
    if (!vp->hasSize() || !m_result)
        return;
    const int count = left ? m_result->leftPageCount : m_result->rightPageCount;
    if (count <= 0)
        return;
    const int n = pageNumberAt(left ? m_result->leftPageSizes : m_result->rightPageSizes, count, vp->scrollPosition());
    int &current = left ? m_leftPage : m_rightPage;
    if (n == current)
        return;
    // Remembered even while the user types, so that a rejected entry can fall back to the page now
    // shown; the field's own text is left alone as long as it has the focus.
    current = n;
    QLineEdit *field = left ? m_leftField : m_rightField;
    if (!field->hasFocus())
        field->setText(QString::number(n));
}

void PdfComparisonView::submitPageField(bool left, const QString &text) {
    QLineEdit *field = left ? m_leftField : m_rightField;
    // No result means zero pages, and parsePageField then refuses every entry.
    const int count = m_result ? (left ? m_result->leftPageCount : m_result->rightPageCount) : 0;
    if (const auto n = parsePageField(text, count)) {
        // The field counts from 1, the controller from 0: entry 5 scrolls to page index 4.
        PdfViewportController *vp = left ? m_leftViewport : m_rightViewport;
        if (vp->hasSize())
            vp->scrollToPage(*n - 1);
    } else {
        field->setText(QString::number(left ? m_leftPage : m_rightPage));
    }
    // The field lets the keys go to the pages of its side, inside the view whose keys (F7, Ctrl+C)
    // then answer; a field that merely dropped the focus would leave it nowhere.
    if (field->hasFocus())
        (left ? m_leftView : m_rightView)->setFocus(Qt::OtherFocusReason);
}

void PdfComparisonView::onPageViewFailure(const QString &) {
    // Both sides report here; once a failure is recorded and the text is shown, further reports
    // change nothing.
    if (m_contentMode == PdfContentMode::text && m_renderFailure)
        return;
    // Set before the switch, because setContentMode reads it to show the banner.
    m_renderFailure = true;
    setContentMode(PdfContentMode::text);
}

void PdfComparisonView::showGarbledWarning() {
    // Checked again here, since the result may have changed between the timer's start and its
    // firing.
    if (!m_result || !(m_result->leftGarbled || m_result->rightGarbled))
        return;
    // At most one warning is open; one for a newer result replaces the older.
    delete m_garbled.data();
    const AppLocalizations &t = appLocalizationsOf();
    auto *dialog = new GarbledTextDialog(this);
    dialog->setObjectName(QStringLiteral("pdfGarbledDialog"));
    // The dialog deletes itself when closed, and garbledDialog() then returns null.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    dialog->setWindowTitle(t.pdfMayNotCompareCorrectly());
    auto *col = new QVBoxLayout(dialog);
    auto *title = new QHBoxLayout;
    auto *icon = new QLabel(dialog);
    icon->setFont(iconFont(20));
    icon->setText(QString(iconGlyph(icons::errorOutline)));
    icon->setStyleSheet(QStringLiteral("QLabel{color:#B45309;}"));
    title->addWidget(icon);
    title->addSpacing(8);
    auto *heading = new QLabel(t.pdfMayNotCompareCorrectly(), dialog);
    heading->setFont(uiFont(14, 600));
    title->addWidget(heading, 1);
    col->addLayout(title);
    auto *body = new QLabel(t.nonStandardEncodingWarning() + QStringLiteral("\n\n") +
                                garbledFileNames(*m_result, m_leftPath, m_rightPath),
                            dialog);
    body->setObjectName(QStringLiteral("pdfGarbledText"));
    body->setWordWrap(true);
    body->setMaximumWidth(460);
    col->addWidget(body);
    auto *ok = new QPushButton(t.ok(), dialog);
    ok->setDefault(true);
    ok->setStyleSheet(QStringLiteral("QPushButton{color:%1;}").arg(accentColor().name()));
    connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    col->addLayout(buttons);
    m_garbled = dialog;
    // Closed, the warning hands the keys back to the control that had them (without a window
    // manager nothing else makes the window active again, and every key would be lost).
    QPointer<QWidget> before = QApplication::focusWidget();
    // The focused control is noted before open() moves the focus, and held by a guarded pointer,
    // because a rebuild may delete it while the warning stands.
    connect(dialog, &QDialog::finished, this, [this, before] {
        window()->activateWindow();
        if (before && before->isVisible())
            before->setFocus(Qt::OtherFocusReason);
    });
    // open() returns at once and the end arrives through finished, so that signal is connected
    // first.
    dialog->open();
}

} // namespace pelidorn
