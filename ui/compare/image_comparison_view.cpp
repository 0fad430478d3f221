/*
 * Shows two images as a movable, translucent overlay and, on demand, a heat map of their pixel
 * differences beside it. The view holds all the state: the decoded images, the result, opacity,
 * pan and intensity. The two canvases keep no settings of their own and read them from the view at
 * each paint. A load runs in a background job and its answer comes back to the view, which then
 * rebuilds the toolbar and picks one of three stacked pages: loading, error or content. Sliders,
 * keys and mouse go through the view's setters, which correct the value, bring the controls into
 * line and ask for a repaint.
 */
#include "ui/compare/image_comparison_view.h"

#include "engine/background_job.h"
#include "l10n/app_localizations.h"
#include "ui/shell/controls/app_fonts.h"
#include "ui/shell/controls/app_icons.h"
#include "ui/shell/controls/app_palette.h"
#include "ui/shell/controls/hover_controls.h"
#include "ui/shell/controls/status_views.h"
#include "ui/text/file_comparison_page.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QSlider>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace pelidorn {

namespace {
// Thin space (U+2009) between a label and its figure in the statistics.
const QChar kThin(0x2009);

// The colours are written as HexArgb because the normal background is translucent (opacity 0.7);
// the plain name() would drop the alpha and paint it solid.
QLabel *chip(const QString &text, bool warning, const AppPalette &pal, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setFont(uiFont(11));
    const QColor bg = warning ? pal.modifiedBackground : withOpacity(pal.surface, 0.7);
    const QColor border = warning ? pal.modifiedStrong : pal.border;
    const QColor fg = warning ? pal.modifiedText : pal.textSecondary;
    label->setStyleSheet(QStringLiteral("QLabel { background: %1; border: 1px solid %2; border-radius: 3px; color: %3; "
                                        "padding: 2px 6px; }")
                             .arg(bg.name(QColor::HexArgb), border.name(QColor::HexArgb), fg.name(QColor::HexArgb)));
    return label;
}

QLabel *smallLabel(const QString &text, const QColor &colour, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setFont(uiFont(11));
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
    return label;
}

QWidget *panelHeader(const QString &text, const AppPalette &pal, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setFixedHeight(24);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(uiFont(11, 500));
    // A label paints no background of its own by default, so without this the Window colour set
    // below would not show.
    label->setAutoFillBackground(true);
    QPalette p = label->palette();
    p.setColor(QPalette::Window, pal.surfaceSunken);
    p.setColor(QPalette::WindowText, pal.textSecondary);
    label->setPalette(p);
    return label;
}

// The heatmap switch keeps the toolkit's painting (its style sheet) and adds the focus mark of
// every control when the keyboard brings the focus there. On the accent fill of the switched-on
// state an accent ring would not show: it is ringed in the text colour there, as the sliders'
// handles are.
class HeatmapToggleButton : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    void paintEvent(QPaintEvent *event) override {
        QToolButton::paintEvent(event);
        if (!showsFocusMark(this))
            return;
        QPainter p(this);
        // A copy of the palette, so that the changed accent holds for this one paint only.
        AppPalette ring = appPaletteOf(this);
        if (isChecked())
            ring.accent = ring.textPrimary;
        paintFocusMark(p, QRectF(rect()), 3, ring);
    }
};

// Colours are read once, at creation, and fixed in the style sheet. The handle is 10 px on a 2 px
// groove, so a margin of -4 px lets it stand out equally above and below (4 + 2 + 4). With the
// focus, a 6 px core and two 2 px borders give the same 10 px, so the handle does not jump.
QSlider *accentSlider(int minimum, int maximum, int width, QWidget *parent) {
    auto *slider = new QSlider(Qt::Horizontal, parent);
    slider->setRange(minimum, maximum);
    slider->setFixedWidth(width);
    slider->setFocusPolicy(Qt::StrongFocus);
    // With the keyboard focus the handle is ringed in the text colour, at the same size.
    slider->setStyleSheet(QStringLiteral(
        "QSlider::groove:horizontal { height: 2px; background: %1; }"
        "QSlider::sub-page:horizontal { background: %1; }"
        "QSlider::handle:horizontal { background: %1; width: 10px; height: 10px; margin: -4px 0; border-radius: 5px; }"
        "QSlider::handle:horizontal:focus { border: 2px solid %2; width: 6px; height: 6px; }")
                              .arg(accentColor().name(), appPaletteOf(parent).textPrimary.name()));
    return slider;
}
} // namespace

// Builds all pages and controls once; later loads only change their contents and visibility. The
// order matters where a slot reaches widgets that are created further down.
ImageComparisonView::ImageComparisonView(const QString &leftPath, const QString &rightPath, QWidget *parent)
    : QWidget(parent), m_leftPath(leftPath), m_rightPath(rightPath) {
    setObjectName(QStringLiteral("imageComparisonView"));
    const auto &t = appLocalizationsOf();
    const AppPalette &pal = appPaletteOf(parent);
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_loadingView = new LoadingStatusView(QStringLiteral("Loading images…"), std::nullopt, std::nullopt, systemClock(), this);
    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("imageError"));
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setWordWrap(true);
    m_error->setContentsMargins(24, 24, 24, 24);
    m_error->setFont(uiFont(13));
    QPalette ep = m_error->palette();
    ep.setColor(QPalette::WindowText, pal.removedText);
    m_error->setPalette(ep);
    m_content = new QWidget(this);
    m_stack->addWidget(m_loadingView);
    m_stack->addWidget(m_error);
    m_stack->addWidget(m_content);

    auto *col = new QVBoxLayout(m_content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto *toolbar = new QWidget(m_content);
    toolbar->setObjectName(QStringLiteral("imageToolbar"));
    toolbar->setFixedHeight(40);
    toolbar->setAutoFillBackground(true);
    QPalette tp = toolbar->palette();
    tp.setColor(QPalette::Window, pal.surfaceSunken);
    toolbar->setPalette(tp);
    auto *row = new QHBoxLayout(toolbar);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(0);
    m_chips = new QWidget(toolbar);
    auto *chipRow = new QHBoxLayout(m_chips);
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->setSpacing(4);
    row->addWidget(m_chips);
    row->addStretch(1);
    // An empty point is the centred position; setPanOffset then hides this button again.
    m_reset = new HoverIconButton(icons::resetPosition, t.resetOverlayPosition(), [this] { setPanOffset({}); },
                                  HoverIconButton::Variant::merge, toolbar);
    m_reset->setObjectName(QStringLiteral("imageResetPosition"));
    row->addWidget(m_reset);
    row->addSpacing(6);
    row->addWidget(smallLabel(t.overlay(), pal.textSecondary, toolbar));
    row->addSpacing(4);
    m_opacitySlider = accentSlider(0, 100, 100, toolbar);
    m_opacitySlider->setObjectName(QStringLiteral("overlayOpacity"));
    m_opacitySlider->setAccessibleName(t.overlayOpacity());
    // Set before the connect: the slot repaints m_overlay, which does not exist yet at this point.
    // The slider counts whole percents, the view keeps a fraction, so 50 stands for 0.5.
    m_opacitySlider->setValue(50);
    connect(m_opacitySlider, &QSlider::valueChanged, this, [this](int v) { setOverlayOpacity(v / 100.0); });
    row->addWidget(m_opacitySlider);
    row->addSpacing(8);
    m_intensityGroup = new QWidget(toolbar);
    auto *ig = new QHBoxLayout(m_intensityGroup);
    ig->setContentsMargins(0, 0, 8, 0);
    ig->setSpacing(4);
    ig->addWidget(smallLabel(t.intensity(), pal.textSecondary, m_intensityGroup));
    m_intensitySlider = accentSlider(1, 20, 90, m_intensityGroup);
    m_intensitySlider->setObjectName(QStringLiteral("heatmapIntensity"));
    m_intensitySlider->setAccessibleName(t.intensity());
    // Also set before the connect, since setHeatmapIntensity writes to m_intensityValue and
    // m_heat, both created later.
    m_intensitySlider->setValue(4);
    connect(m_intensitySlider, &QSlider::valueChanged, this, [this](int v) { setHeatmapIntensity(v); });
    ig->addWidget(m_intensitySlider);
    m_intensityValue = smallLabel(QString(), pal.textMuted, m_intensityGroup);
    ig->addWidget(m_intensityValue);
    row->addWidget(m_intensityGroup);
    m_toggle = new HeatmapToggleButton(toolbar);
    m_toggle->setObjectName(QStringLiteral("heatmapToggle"));
    m_toggle->setText(t.heatmap());
    m_toggle->setAccessibleName(t.heatmap());
    m_toggle->setCheckable(true);
    m_toggle->setFocusPolicy(Qt::StrongFocus);
    m_toggle->setFont(uiFont(11));
    m_toggle->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: 1px solid %2; border-radius: 3px; "
                                           "color: %3; padding: 4px 8px; }"
                                           "QToolButton:checked { background: %4; border-color: %4; color: white; }")
                                .arg(pal.surface.name(), pal.border.name(), pal.textSecondary.name(), accentColor().name()));
    clickOnEnter(m_toggle);
    // Code that checks or unchecks the button takes this path too, so the button and m_showHeatmap
    // stay in step.
    connect(m_toggle, &QToolButton::toggled, this, &ImageComparisonView::setShowHeatmap);
    row->addWidget(m_toggle);
    col->addWidget(toolbar);

    auto *body = new QWidget(m_content);
    auto *split = new QHBoxLayout(body);
    split->setContentsMargins(0, 0, 0, 0);
    split->setSpacing(0);
    auto *overlayPanel = new QWidget(body);
    auto *oc = new QVBoxLayout(overlayPanel);
    oc->setContentsMargins(0, 0, 0, 0);
    oc->setSpacing(0);
    m_overlayHeader = panelHeader(t.overlay(), pal, overlayPanel);
    oc->addWidget(m_overlayHeader);
    // The canvas is given the view because it reads its images and settings from there; adding it
    // to the layout then makes overlayPanel its parent widget.
    m_overlay = new ImageOverlayCanvas(this);
    oc->addWidget(m_overlay, 1);
    split->addWidget(overlayPanel, 1);
    m_heatPanel = new QWidget(body);
    auto *hc = new QHBoxLayout(m_heatPanel);
    hc->setContentsMargins(0, 0, 0, 0);
    hc->setSpacing(0);
    auto *line = new QWidget(m_heatPanel);
    line->setFixedWidth(1);
    line->setAutoFillBackground(true);
    QPalette lp = line->palette();
    lp.setColor(QPalette::Window, pal.border);
    line->setPalette(lp);
    hc->addWidget(line);
    auto *heatColumn = new QVBoxLayout;
    heatColumn->setSpacing(0);
    heatColumn->addWidget(panelHeader(QStringLiteral("Diff heatmap"), pal, m_heatPanel));
    // Once heatColumn is added to hc, this canvas becomes a child of m_heatPanel, so hiding the
    // panel hides the line, the header and the canvas together.
    m_heat = new HeatmapCanvas(this);
    heatColumn->addWidget(m_heat, 1);
    hc->addLayout(heatColumn, 1);
    split->addWidget(m_heatPanel, 1);
    col->addWidget(body, 1);

    m_ticker = new QTimer(this);
    // The job reports its stage through an atomic number only; this timer reads it four times a
    // second on the view's thread, so the worker never touches a widget.
    m_ticker->setInterval(250);
    connect(m_ticker, &QTimer::timeout, this, &ImageComparisonView::updateLoadingStatus);
    m_loading = true;
    // Both calls reach widgets from all over the constructor, so they come after the last one is
    // built. With m_loading already true, the loading page is the first one shown.
    updateToolbar();
    showState();
    // Queued rather than called, so the load starts from the event loop, after the constructor has
    // returned.
    QTimer::singleShot(0, this, &ImageComparisonView::loadAndDiffImages);
}

// The job works on its own copies of the paths and shares the stage counter, so it does not need
// the view while it winds down.
ImageComparisonView::~ImageComparisonView() { m_token.cancel(); }

QAbstractButton *ImageComparisonView::resetButton() const { return m_reset; }

// The same pair of paths is ignored, so this cannot be used to read changed files again. Old
// images, result and error are dropped before the load begins; opacity goes back to 50 %, the pan
// to the centre and the heat map off. The intensity is kept, so a factor of 8 chosen for one pair
// also applies to the next.
void ImageComparisonView::setPaths(const QString &leftPath, const QString &rightPath) {
    if (leftPath == m_leftPath && rightPath == m_rightPath)
        return;
    m_leftPath = leftPath;
    m_rightPath = rightPath;
    m_result.reset();
    m_left = m_right = QImage();
    m_errorText.clear();
    m_opacitySlider->setValue(50);
    m_pan = {};
    m_toggle->setChecked(false);
    loadAndDiffImages();
}

void ImageComparisonView::loadAndDiffImages() {
    // A newer load takes the place of a running one: its answer is dropped and its work stops.
    m_token.cancel();
    // A cancelled token would stop the new job as well, so each load gets its own.
    m_token = JobCancelToken();
    const quint64 generation = ++m_generation;
    m_loading = true;
    // Each load also gets its own counter: an older job that is still stopping writes to the old
    // one and cannot move the new progress bar. The lambda below holds a share, which keeps the
    // raw pointer given to diffImageFiles valid until the job ends.
    m_stage = std::make_shared<std::atomic_int>(0);
    m_startTime = QDateTime::currentDateTime();
    m_loadingView->setStatus(appLocalizationsOf().loadingLeftImage(), 0.0, m_startTime);
    m_ticker->start();
    showState();
    const QString left = m_leftPath, right = m_rightPath;
    const std::shared_ptr<std::atomic_int> stage = m_stage;
    whenJobFinished(this, startJob<ImageDiffOutcome>(QStringLiteral("image diff"), m_token, [left, right, stage] {
                        return diffImageFiles(left, right, stage.get());
                    }),
                    [this, generation](const JobOutcome<ImageDiffOutcome> &out) {
                        // Checked before anything is changed: a stale answer would otherwise stop
                        // the ticker and end the loading state of the load that replaced it.
                        if (generation != m_generation)
                            return;
                        m_ticker->stop();
                        m_loading = false;
                        if (out.cancelled())
                            return;
                        if (!out.done()) {
                            m_errorText = out.error;
                        } else {
                            m_left = out.value->left;
                            m_right = out.value->right;
                            m_result = out.value->result;
                        }
                        updateToolbar();
                        // The canvas compares only size and intensity before it reuses its scaled
                        // picture, so it would not notice a new result of the same size by itself.
                        m_heat->invalidate();
                        m_overlay->update();
                        showState();
                    });
}

// Turns the job's stage number into a text and a fraction; stage 2, for example, gives the text
// for loading the right image and 0.45. The two arrays must stay the same length, and the clamp
// keeps the index within their five entries.
void ImageComparisonView::updateLoadingStatus() {
    const auto &t = appLocalizationsOf();
    const int stage = m_stage ? m_stage->load() : 0;
    static const double progress[] = {0.0, 0.2, 0.45, 0.65, 0.9};
    const QString texts[] = {t.loadingLeftImage(), t.decodingLeftImage(), t.loadingRightImage(), t.decodingRightImage(),
                             t.computingDiff()};
    const int s = std::clamp(stage, 0, 4);
    m_loadingView->setStatus(texts[s], progress[s], m_startTime);
}

// Loading comes before an error, and an error before the content, so a new load hides whatever the
// last one left.
void ImageComparisonView::showState() {
    if (m_loading) {
        m_stack->setCurrentWidget(m_loadingView);
    } else if (!m_errorText.isEmpty()) {
        m_error->setText(QStringLiteral("Could not load images: ") + m_errorText);
        m_stack->setCurrentWidget(m_error);
    } else {
        m_stack->setCurrentWidget(m_content);
    }
}

QStringList ImageComparisonView::statTexts() const {
    QStringList out;
    if (!m_result) {
        out << appLocalizationsOf().computingDiff();
        return out;
    }
    if (m_result->sizeMismatch)
        out << QStringLiteral("Size mismatch");
    if (!m_result->heatmap) {
        out << QStringLiteral("Image too large for pixel diff");
        return out;
    }
    out << QStringLiteral("RMSE") + kThin + QString::number(m_result->rmse, 'f', 1)
        << QStringLiteral("Max") + kThin + QChar(0x0394) + kThin + QString::number(m_result->maxDelta)
        << QString::number(m_result->percentDiffering, 'f', 1) + QLatin1Char('%') + kThin + QStringLiteral("differ");
    return out;
}

void ImageComparisonView::updateToolbar() {
    const AppPalette &pal = appPaletteOf(this);
    // The old chips are deleted at once, which also takes them out of the layout; without this
    // each call would add another set.
    qDeleteAll(m_chips->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly));
    const QStringList texts = statTexts();
    for (const QString &text : texts) {
        // Warnings are recognised by their exact text, so these two strings must match the ones in
        // statTexts.
        const bool warning = text == QLatin1String("Size mismatch") || text == QLatin1String("Image too large for pixel diff");
        QLabel *label = m_result ? chip(text, warning, pal, m_chips) : smallLabel(text, pal.textMuted, m_chips);
        label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        static_cast<QHBoxLayout *>(m_chips->layout())->addWidget(label, 0, Qt::AlignVCenter);
    }
    m_reset->setVisible(!m_pan.isNull());
    m_intensityGroup->setVisible(m_showHeatmap);
    m_intensityValue->setText(QString::number(std::lround(m_intensity)) + QChar(0x00D7));
    // The switch is offered only when there is a heat map to show.
    m_toggle->setVisible(m_result && m_result->heatmap);
    m_overlayHeader->setVisible(m_showHeatmap);
    m_heatPanel->setVisible(m_showHeatmap);
}

// The slider and this method call each other, and the loop ends because a slider signals only a
// changed value. With the slider at 50, a call with 0.333 sets it to 33; its signal comes back
// with 0.33, which stays as the opacity, and the second setValue(33) is silent.
void ImageComparisonView::setOverlayOpacity(double opacity) {
    m_opacity = std::clamp(opacity, 0.0, 1.0);
    m_opacitySlider->setValue(int(std::lround(m_opacity * 100)));
    m_overlay->update();
}

// The offset is in widget pixels from the centred position and has no limit. Only the reset button
// is updated here, so a drag does not rebuild the chips at every mouse move.
void ImageComparisonView::setPanOffset(QPointF offset) {
    m_pan = offset;
    m_reset->setVisible(!m_pan.isNull());
    m_overlay->update();
}

// A request to switch on without a heat map is turned into off. Unchecking the button then calls
// this method once more with false, which changes nothing further and ends there.
void ImageComparisonView::setShowHeatmap(bool on) {
    m_showHeatmap = on && m_result && m_result->heatmap;
    m_toggle->setChecked(m_showHeatmap);
    updateToolbar();
}

// Works in step with its slider as the opacity does, but in whole factors: a value of 25 is cut to
// 20 and shown as 20×.
void ImageComparisonView::setHeatmapIntensity(double intensity) {
    m_intensity = std::clamp(intensity, 1.0, 20.0);
    m_intensitySlider->setValue(int(std::lround(m_intensity)));
    m_intensityValue->setText(QString::number(std::lround(m_intensity)) + QChar(0x00D7));
    m_heat->invalidate();
}

// ---- canvases

ImageOverlayCanvas::ImageOverlayCanvas(ImageComparisonView *view) : QWidget(view), m_view(view) {
    setObjectName(QStringLiteral("imageOverlay"));
    setAccessibleName(appLocalizationsOf().overlay());
    // The arrow keys move the upper image, so the canvas must be able to take the focus by Tab as
    // well as by click.
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(40, 40);
}

void ImageOverlayCanvas::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), appPaletteOf(this).background);
    const QImage &left = m_view->leftImage();
    const QImage &right = m_view->rightImage();
    if (left.isNull() && right.isNull())
        return;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box = fitRect(size(), left.isNull() ? right.size() : left.size());
    // Both images are drawn at one scale, taken from the left image or, if that is missing, from
    // the right, so a difference in pixel size stays visible. If a left image 200 px wide gets a
    // box of 100, the scale is 0.5 and a right image of 300 × 100 is drawn as 150 × 50.
    const double scale = left.isNull() ? box.width() / right.width() : box.width() / left.width();
    if (!left.isNull())
        p.drawImage(box, left);
    if (!right.isNull()) {
        const QSizeF s(right.width() * scale, right.height() * scale);
        // The right image is placed by its centre. In a 400 × 300 canvas with a pan of (10, 0) the
        // centre is (210, 150), so an image drawn as 150 × 50 starts at (135, 125).
        const QPointF centre(width() / 2.0 + m_view->panOffset().x(), height() / 2.0 + m_view->panOffset().y());
        // Rounded to a step of an 8-bit alpha: 0.5 becomes 128/255.
        p.setOpacity(std::clamp(std::round(m_view->overlayOpacity() * 255) / 255.0, 0.0, 1.0));
        p.drawImage(QRectF(centre - QPointF(s.width() / 2, s.height() / 2), s), right);
    }
    if (showsFocusMark(this)) {
        // The painter still has the right image's opacity, which would fade the focus mark.
        p.setOpacity(1);
        paintFocusMark(p, QRectF(rect()).adjusted(1, 1, -1, -1), 3, appPaletteOf(this));
    }
}

void ImageOverlayCanvas::mousePressEvent(QMouseEvent *event) {
    setFocus(Qt::MouseFocusReason);
    m_dragFrom = event->localPos();
}

void ImageOverlayCanvas::mouseMoveEvent(QMouseEvent *event) {
    if (!m_dragFrom || !(event->buttons() & Qt::LeftButton))
        return;
    // Adds only the way since the last event and then moves the start point along. A press at (10,
    // 10) and moves to (14, 10) and (15, 12) add (4, 0) and (1, 2), (5, 2) in all.
    m_view->setPanOffset(m_view->panOffset() + (event->localPos() - *m_dragFrom));
    m_dragFrom = event->localPos();
}

void ImageOverlayCanvas::keyPressEvent(QKeyEvent *event) {
    const double step = (event->modifiers() & Qt::ShiftModifier) ? 10 : 1;
    QPointF move;
    switch (event->key()) {
    case Qt::Key_Left: move = {-step, 0}; break;
    case Qt::Key_Right: move = {step, 0}; break;
    case Qt::Key_Up: move = {0, -step}; break;
    case Qt::Key_Down: move = {0, step}; break;
    // Other keys go to the base class, which leaves them unhandled so that a parent widget can
    // have them.
    default: QWidget::keyPressEvent(event); return;
    }
    m_view->setPanOffset(m_view->panOffset() + move);
}

HeatmapCanvas::HeatmapCanvas(ImageComparisonView *view) : QWidget(view), m_view(view) {
    setObjectName(QStringLiteral("heatmapCanvas"));
    setMinimumSize(40, 40);
}

void HeatmapCanvas::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), appPaletteOf(this).background);
    const auto &result = m_view->result();
    if (!result || !result->heatmap)
        return;
    const QRectF box = fitRect(size(), result->heatmap->size());
    const QSize target = box.size().toSize();
    // An empty target has no picture to scale or draw.
    if (target.isEmpty())
        return;
    // The intensity is applied to the picture at its painted size, so moving the slider never
    // touches the full heat map, let alone the comparison.
    if (m_cached.size() != target || m_cachedIntensity != m_view->heatmapIntensity()) {
        m_cachedIntensity = m_view->heatmapIntensity();
        // RGBA8888 fixes the byte order as red, green, blue, alpha on every platform, which the
        // loop below relies on. When the size already fits, scaled() may share its pixels with the
        // full heat map; the writable scanLine() makes a private copy first, so the result is not
        // altered.
        m_cached = result->heatmap->scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                       .convertToFormat(QImage::Format_RGBA8888);
        // Multiplies the three colour bytes and leaves alpha alone. At a factor of 4, 40 becomes
        // 160, while 100 would give 400 and is held at 255, as a byte can hold no more.
        if (m_cachedIntensity != 1.0) {
            for (int y = 0; y < m_cached.height(); ++y) {
                uchar *px = m_cached.scanLine(y);
                for (int x = 0; x < m_cached.width(); ++x)
                    for (int c = 0; c < 3; ++c)
                        px[4 * x + c] = uchar(std::min(255.0, px[4 * x + c] * m_cachedIntensity));
            }
        }
    }
    p.drawImage(box.topLeft(), m_cached);
}

// Hands over a function that builds a view from a tab's two paths. The new view belongs to the
// given parent; the page environment is not needed for images.
void registerImageViewer() {
    registerFileViewer(FileViewType::image, [](const TextPageEnvironment &, const ComparisonTab &tab, QWidget *parent) {
        return static_cast<QWidget *>(new ImageComparisonView(tab.leftPath, tab.rightPath, parent));
    });
}

} // namespace pelidorn
