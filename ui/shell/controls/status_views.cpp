/*
 * Paints two centred status columns directly, without child widgets. In both, sizeHint and
 * paintEvent add up the same gaps and font heights, so a change to one must be made in the other.
 * LoadingStatusView keeps the values given by setStatus and works out the elapsed text from its
 * clock when it paints, while a timer that runs only between show and hide turns the spinner.
 */
#include "ui/shell/controls/status_views.h"

#include "l10n/app_localizations.h"
#include "ui/shell/controls/app_fonts.h"
#include "ui/shell/controls/app_icons.h"
#include "ui/shell/controls/app_palette.h"
#include "ui/shell/controls/motion.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QtMath>
#include <QPainterPath>

#include <cmath>

namespace pelidorn {

// ---- EmptyStateView ----

namespace {
constexpr qreal kEmptyIcon = 40;
constexpr qreal kEmptyGapIcon = 16;
constexpr qreal kEmptyGapTitle = 8;
} // namespace

EmptyStateView::EmptyStateView(Kind kind, QWidget *parent) : QWidget(parent), m_kind(kind) {}

QString EmptyStateView::title() const {
    const AppLocalizations &l = appLocalizationsOf();
    return m_kind == Kind::foldersNotChosen ? l.selectTwoDirectories() : l.selectTwoFiles();
}

QString EmptyStateView::hint() const {
    const AppLocalizations &l = appLocalizationsOf();
    return m_kind == Kind::foldersNotChosen ? l.selectDirectoriesHint() : l.selectFilesHint();
}

// The wider of the two lines sets the width, with 32 pixels to spare; the height is 40 + 16 + 8 =
// 64 plus both line heights.
QSize EmptyStateView::sizeHint() const {
    const QFontMetricsF title(uiFont(13)), hintFm(uiFont(11));
    const qreal w = qMax(title.horizontalAdvance(this->title()), hintFm.horizontalAdvance(hint()));
    return QSize(qCeil(w) + 32, qCeil(kEmptyIcon + kEmptyGapIcon + title.height() + kEmptyGapTitle + hintFm.height()));
}

void EmptyStateView::paintEvent(QPaintEvent *) {
    const AppPalette &pal = appPaletteOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFont titleFont = uiFont(13), hintFont = uiFont(11);
    const qreal th = QFontMetricsF(titleFont).height(), hh = QFontMetricsF(hintFont).height();
    const qreal total = kEmptyIcon + kEmptyGapIcon + th + kEmptyGapTitle + hh;
    // Negative when the view is shorter than its column, which is then cut equally at top and
    // bottom.
    qreal y = (height() - total) / 2;
    const qreal cx = width() / 2.0;
    paintIcon(p, QRectF(cx - kEmptyIcon / 2, y, kEmptyIcon, kEmptyIcon),
              m_kind == Kind::foldersNotChosen ? icons::folderOpen : icons::filesNotChosen, kEmptyIcon, pal.textMuted);
    y += kEmptyIcon + kEmptyGapIcon;
    p.setFont(titleFont);
    p.setPen(pal.textSecondary);
    p.drawText(QRectF(0, y, width(), th), Qt::AlignHCenter | Qt::AlignVCenter, title());
    y += th + kEmptyGapTitle;
    p.setFont(hintFont);
    p.setPen(pal.textMuted);
    p.drawText(QRectF(0, y, width(), hh), Qt::AlignHCenter | Qt::AlignVCenter, hint());
}

// ---- elapsed label ----

QString elapsedLabelText(std::optional<double> progress, const QDateTime &start, const QDateTime &now) {
    // Rounds to the nearest second: 1499 ms gives 1, 1500 ms gives 2.
    const qint64 seconds = std::llround(start.msecsTo(now) / 1000.0);
    // Exactly 0.05 still shows the seconds alone; 0.42 after 7 seconds gives "42%  •  7s".
    if (progress && *progress > 0.05)
        return QStringLiteral("%1%  \u2022  %2s").arg(std::lround(*progress * 100)).arg(seconds);
    return QStringLiteral("%1s").arg(seconds);
}

// ---- LoadingStatusView ----

namespace {
constexpr qreal kSpinner = 28;
constexpr qreal kGapMessage = 12;
constexpr qreal kGapBar = 8;
constexpr qreal kBarWidth = 160;
constexpr qreal kBarHeight = 2;
constexpr qreal kGapElapsed = 4;
constexpr int kSpinPeriodMs = 1000; // one turn of the spinner
constexpr int kSpinSteps = 30;
} // namespace

// The clock is kept as a pointer, so it must outlive the view. The timer is only connected here;
// showEvent starts it.
LoadingStatusView::LoadingStatusView(const QString &message, std::optional<double> progress,
                                     std::optional<QDateTime> startTime, const Clock &clock, QWidget *parent)
    : QWidget(parent), m_message(message), m_progress(progress), m_start(std::move(startTime)), m_clock(&clock) {
    connect(&m_spin, &QTimer::timeout, this, [this] {
        m_spinStep = (m_spinStep + 1) % kSpinSteps;
        // Repaints the spinner alone, with 2 pixels around it for the stroke's soft edge. The
        // texts stay as painted until a wider repaint, such as the one setStatus asks for.
        update(spinnerRect().toAlignedRect().adjusted(-2, -2, 2, 2));
    });
}

void LoadingStatusView::setStatus(const QString &message, std::optional<double> progress,
                                  std::optional<QDateTime> startTime) {
    m_message = message;
    m_progress = progress;
    m_start = std::move(startTime);
    // The message, the bar and the elapsed line all count in sizeHint, so the layout has to ask
    // again.
    updateGeometry();
    update();
}

QString LoadingStatusView::elapsedText() const {
    if (!m_start)
        return QString();
    return elapsedLabelText(m_progress, *m_start, m_clock->now());
}

// Counts the bar and the elapsed line under the same conditions as paintEvent, so the column stays
// centred when they come and go. The bar, for example, adds 8 + 2 = 10 pixels.
qreal LoadingStatusView::contentHeight() const {
    qreal h = kSpinner + kGapMessage + QFontMetricsF(uiFont(12)).height();
    if (showsProgressBar())
        h += kGapBar + kBarHeight;
    if (m_start)
        h += kGapElapsed + QFontMetricsF(uiFont(11)).height();
    return h;
}

QSize LoadingStatusView::sizeHint() const {
    const qreal w = qMax(kBarWidth, QFontMetricsF(uiFont(12)).horizontalAdvance(m_message));
    return QSize(qCeil(w) + 16, qCeil(contentHeight()));
}

QRectF LoadingStatusView::spinnerRect() const {
    // Whole pixels, so that the thin bar below lands on pixel rows.
    const qreal top = std::floor((height() - contentHeight()) / 2);
    return QRectF(std::floor(width() / 2.0 - kSpinner / 2), top, kSpinner, kSpinner);
}

QRectF LoadingStatusView::progressBarRect() const {
    if (!showsProgressBar())
        return QRectF();
    // Font heights can be fractional, and a bar 2 pixels high would blur across three rows if it
    // were not rounded to a whole one.
    const qreal y = std::round(spinnerRect().bottom() + kGapMessage + QFontMetricsF(uiFont(12)).height() + kGapBar);
    return QRectF(std::floor(width() / 2.0 - kBarWidth / 2), y, kBarWidth, kBarHeight);
}

void LoadingStatusView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // A period of zero leaves the timer off and the arc still. At 1000 ms each of the 30 steps
    // takes 33 ms; the lower bound of 1 keeps a period under 30 ms from giving a zero interval,
    // which would fire on every pass of the event loop.
    const int period = motion::durationMs(kSpinPeriodMs);
    if (period > 0)
        m_spin.start(qMax(1, period / kSpinSteps));
}

void LoadingStatusView::hideEvent(QHideEvent *event) {
    // A hidden view causes no wake-ups; the step is kept, so the arc goes on from where it
    // stopped.
    m_spin.stop();
    QWidget::hideEvent(event);
}

void LoadingStatusView::paintEvent(QPaintEvent *) {
    const AppPalette &pal = appPaletteOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);

    // An indeterminate circular spinner: a quarter-and-more arc that turns.
    const QRectF spin = spinnerRect().adjusted(1, 1, -1, -1);
    // The square was inset by 1 so that the stroke, 2 pixels wide, stays inside the spinner's
    // rectangle.
    p.setPen(QPen(pal.accent, 2, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, anticlockwise, so subtracting turns the arc
    // clockwise. One step is 5760 / 30 = 192, or 12 degrees: step 1 starts at 1440 - 192 = 1248,
    // which is 78 degrees.
    const int startAngle = 90 * 16 - m_spinStep * (360 * 16 / kSpinSteps);
    p.drawArc(spin, startAngle, 270 * 16);

    const QFont messageFont = uiFont(12);
    const qreal mh = QFontMetricsF(messageFont).height();
    qreal y = spinnerRect().bottom() + kGapMessage;
    p.setFont(messageFont);
    p.setPen(pal.textSecondary);
    p.drawText(QRectF(0, y, width(), mh), Qt::AlignHCenter | Qt::AlignVCenter, m_message);
    y += mh;

    if (showsProgressBar()) {
        const QRectF bar = progressBarRect();
        p.fillRect(bar, pal.border);
        // Progress is bounded for the fill, so a value above 1 cannot run past the track; 0.25
        // fills 40 of the 160 pixels.
        p.fillRect(QRectF(bar.left(), bar.top(), bar.width() * qBound(0.0, *m_progress, 1.0), bar.height()),
                   pal.accent);
        // The elapsed line follows the bar if there is one, otherwise the message.
        y = bar.bottom();
    }
    if (m_start) {
        y += kGapElapsed;
        const QFont f = uiFont(11);
        p.setFont(f);
        p.setPen(pal.textMuted);
        p.drawText(QRectF(0, y, width(), QFontMetricsF(f).height()), Qt::AlignHCenter | Qt::AlignVCenter,
                   elapsedText());
    }
}

} // namespace pelidorn
