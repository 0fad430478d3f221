/*
 * Builds and paints the bar above a PDF comparison, its small buttons, and the notice strip for a
 * document that could not be drawn. Values travel one way: setInputs stores a copy of what the
 * owner passes and pushes it into the child widgets. Clicks travel the other way, through the
 * on... callbacks, and change nothing in the bar themselves. A button lights up only once the
 * owner answers with another setInputs call, so an owner that handles a callback must hand the new
 * values back.
 */
#include "ui/pdf/pdf_toolbar.h"

#include "l10n/app_localizations.h"
#include "ui/shell/controls/app_fonts.h"
#include "ui/shell/controls/app_icons.h"
#include "ui/shell/controls/app_palette.h"
#include "ui/shell/controls/hover_controls.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace pelidorn {

QString pdfPageCounterText(int leftPages, int rightPages) {
    return QStringLiteral("%1p  \u2194  %2p").arg(leftPages).arg(rightPages);
}

// current counts from zero, so pair 0 of 3 reads as 1 of 3, and the default of -1 reads as 0.
QString pdfPairPositionText(int current, int count) {
    return QStringLiteral("%1\u200A/\u200A%2").arg(current + 1).arg(count);
}

// An icon of 0 makes a text button; sizeHint and paintEvent both branch on that.
PdfToolbarButton::PdfToolbarButton(char32_t icon, const QString &text, const QString &tooltip, QWidget *parent)
    : HoverControl(parent), m_icon(icon) {
    setText(text);
    setToolTip(tooltip);
    // An icon button has no text, so a screen reader gets the tooltip instead.
    setAccessibleName(text.isEmpty() ? tooltip : text);
    setFocusPolicy(Qt::StrongFocus);
    setClickCursor(true);
    setFocusMarkRadius(4);
    // As tall as its size hint wherever a layout places it, as the toolkit's buttons are.
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
}

void PdfToolbarButton::setSelected(bool selected) {
    // setInputs calls this for each button on every update, so an unchanged value must not cause a
    // repaint.
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

QSize PdfToolbarButton::sizeHint() const {
    if (m_icon)
        return {22, 22};
    // Measured in the heavier weight that paintEvent uses when selected, so the button keeps its
    // width when the selection moves. The extra 16 leaves 8 pixels on each side of the text.
    const QFontMetrics fm(uiFont(11, 600));
    return {fm.horizontalAdvance(text()) + 16, 20};
}

void PdfToolbarButton::paintEvent(QPaintEvent *) {
    const AppPalette &pal = appPaletteOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Selection wins over hover: a selected button looks the same with the pointer on it.
    if (m_selected) {
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(accentColor(), 0.12));
        p.drawRoundedRect(r, 4, 4);
    } else if (isHovered() || isDown()) {
        p.setPen(Qt::NoPen);
        p.setBrush(pal.surfaceHover);
        p.drawRoundedRect(r, 4, 4);
    }
    const QColor fg = m_selected ? accentColor() : pal.textSecondary;
    if (m_icon) {
        // At the hinted size of 22, an inset of 3 on each side leaves exactly the 16 pixels of the
        // icon.
        paintIcon(p, QRectF(rect()).adjusted(3, 3, -3, -3), m_icon, 16, fg, layoutDirection() == Qt::RightToLeft);
    } else {
        p.setFont(uiFont(11, m_selected ? 600 : 400));
        p.setPen(fg);
        p.drawText(rect(), Qt::AlignCenter, text());
    }
}

namespace {
QLabel *smallLabel(QWidget *parent) {
    auto *l = new QLabel(parent);
    l->setFont(uiFont(11));
    return l;
}
} // namespace

// Creates the children in row order and wires them. Each click handler looks up its callback when
// the click happens, so the owner may assign callbacks after construction or leave some empty.
PdfCompareToolbar::PdfCompareToolbar(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pdfCompareToolbar"));
    setAccessibleName(appLocalizationsOf().pdfComparison());
    setFixedHeight(32);
    const AppLocalizations &t = appLocalizationsOf();
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(0);

    m_badge = smallLabel(this);
    m_badge->setObjectName(QStringLiteral("pdfChangeBadge"));
    m_badge->setContentsMargins(6, 2, 6, 2);
    row->addWidget(m_badge, 0, Qt::AlignVCenter);
    row->addSpacing(8);
    m_counter = smallLabel(this);
    m_counter->setObjectName(QStringLiteral("pdfPageCounter"));
    row->addWidget(m_counter);

    // A widget rather than layout spacing, so that setInputs can hide the gap along with the step
    // buttons.
    m_pairGap = new QWidget(this);
    m_pairGap->setFixedWidth(12);
    row->addWidget(m_pairGap);
    m_prev = new HoverIconButton(icons::arrowUp, t.previousChange(), [this] { if (onPrevious) onPrevious(); },
                                 HoverIconButton::Variant::pdf, this);
    m_prev->setObjectName(QStringLiteral("pdfPreviousPair"));
    row->addWidget(m_prev);
    row->addSpacing(4);
    m_position = smallLabel(this);
    m_position->setObjectName(QStringLiteral("pdfPairPosition"));
    row->addWidget(m_position);
    row->addSpacing(4);
    m_next = new HoverIconButton(icons::arrowDown, t.nextChange(), [this] { if (onNext) onNext(); },
                                 HoverIconButton::Variant::pdf, this);
    m_next->setObjectName(QStringLiteral("pdfNextPair"));
    row->addWidget(m_next);
    // Takes up the spare width, which pushes the mode switch and all that follows to the far end.
    row->addStretch(1);

    auto *modeSwitch = new QWidget(this);
    // paintEvent finds the switch by this name to draw its frame, so both places must change
    // together.
    modeSwitch->setObjectName(QStringLiteral("pdf_view_mode_toggle"));
    auto *seg = new QHBoxLayout(modeSwitch);
    // Keeps the segments off the outermost pixel, where the toolbar paints the frame.
    seg->setContentsMargins(1, 1, 1, 1);
    seg->setSpacing(0);
    m_rendered = new PdfToolbarButton(0, t.renderedMode(), t.renderedMode(), modeSwitch);
    m_text = new PdfToolbarButton(0, t.textMode(), t.textMode(), modeSwitch);
    m_rendered->setObjectName(QStringLiteral("pdfRenderedSegment"));
    m_text->setObjectName(QStringLiteral("pdfTextSegment"));
    seg->addWidget(m_rendered);
    seg->addWidget(m_text);
    connect(m_rendered, &QAbstractButton::clicked, this, [this] { if (onContentModeChanged) onContentModeChanged(PdfContentMode::rendered); });
    connect(m_text, &QAbstractButton::clicked, this, [this] { if (onContentModeChanged) onContentModeChanged(PdfContentMode::text); });
    row->addWidget(modeSwitch);
    row->addSpacing(12);

    // A container of its own, so that one setVisible call removes these buttons and their spacing
    // in text mode.
    m_renderedGroup = new QWidget(this);
    auto *group = new QHBoxLayout(m_renderedGroup);
    group->setContentsMargins(0, 0, 0, 0);
    group->setSpacing(0);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // The icon is chosen once, here, as the button offers no way to change it later.
    m_outline = new PdfToolbarButton(rtl ? icons::chevronLeft : icons::documentation, QString(), t.toggleBookmarks(), m_renderedGroup);
    m_outline->setObjectName(QStringLiteral("pdfBookmarksToggle"));
    m_pan = new PdfToolbarButton(icons::panTool, QString(), QStringLiteral("Pan (drag to move)"), m_renderedGroup);
    m_pan->setObjectName(QStringLiteral("pdfPanMode"));
    m_select = new PdfToolbarButton(icons::textSelect, QString(), QStringLiteral("Select text (drag to highlight, Ctrl+C to copy)"), m_renderedGroup);
    m_select->setObjectName(QStringLiteral("pdfSelectMode"));
    group->addWidget(m_outline);
    group->addSpacing(12);
    group->addWidget(m_pan);
    group->addSpacing(2);
    group->addWidget(m_select);
    group->addSpacing(12);
    connect(m_outline, &QAbstractButton::clicked, this, [this] { if (onToggleOutline) onToggleOutline(); });
    connect(m_pan, &QAbstractButton::clicked, this, [this] { if (onViewModeChanged) onViewModeChanged(PdfViewMode::pan); });
    connect(m_select, &QAbstractButton::clicked, this, [this] { if (onViewModeChanged) onViewModeChanged(PdfViewMode::select); });
    row->addWidget(m_renderedGroup);

    m_headers = new PdfToolbarButton(0, QStringLiteral("H/F"), t.filterHeadersAndFooters(), this);
    m_headers->setObjectName(QStringLiteral("pdfHeadersFootersChip"));
    // "H/F" is an abbreviation on screen; a screen reader reads what the chip does.
    m_headers->setAccessibleName(t.filterHeadersAndFooters());
    connect(m_headers, &QAbstractButton::clicked, this, [this] {
        if (!onOptionsChanged)
            return;
        // Copies the whole set and flips one flag, so the other options reach the owner unchanged.
        // m_in keeps the old value until the next setInputs; a second click before that reports
        // the same result again.
        DiffOptions o = m_in.options;
        o.ignoreHeadersFooters = !o.ignoreHeadersFooters;
        onOptionsChanged(o);
    });
    row->addWidget(m_headers);
    // Must stay last, since setInputs uses every child created above. It puts the bar in its
    // default state: rendered mode, pan, no badge and no pair steps.
    setInputs(m_in);
}

void PdfCompareToolbar::setInputs(const PdfToolbarInputs &in) {
    m_in = in;
    // With 2 modified, 1 added and 0 removed the badge reports 3; at 0 it is hidden and its old
    // text stays unseen.
    const int changes = in.modified + in.added + in.removed;
    m_badge->setVisible(changes > 0);
    if (changes > 0)
        m_badge->setText(appLocalizationsOf().modifiedRegions(changes));
    m_counter->setText(pdfPageCounterText(in.leftPages, in.rightPages));
    const bool pairs = in.pairCount > 0;
    m_pairGap->setVisible(pairs);
    m_prev->setVisible(pairs);
    m_next->setVisible(pairs);
    m_position->setVisible(pairs);
    // Set even without pairs, when the label is hidden.
    m_position->setText(pdfPairPositionText(in.currentPair, in.pairCount));
    m_rendered->setSelected(in.contentMode == PdfContentMode::rendered);
    m_text->setSelected(in.contentMode == PdfContentMode::text);
    m_renderedGroup->setVisible(in.contentMode == PdfContentMode::rendered);
    m_outline->setSelected(in.outlineShown);
    m_pan->setSelected(in.viewMode == PdfViewMode::pan);
    m_select->setSelected(in.viewMode == PdfViewMode::select);
    m_headers->setSelected(in.options.ignoreHeadersFooters);
    restyle();
}

// The colours are written into the style sheets as text, so they don't follow the palette and must
// be rebuilt when it changes. HexArgb keeps the alpha, which the default form of name() drops.
void PdfCompareToolbar::restyle() {
    const AppPalette &pal = appPaletteOf(this);
    m_badge->setStyleSheet(QStringLiteral("QLabel{color:%1;background:%2;border:1px solid %3;border-radius:4px;}")
                               .arg(pal.modifiedText.name(QColor::HexArgb), pal.modifiedBackground.name(QColor::HexArgb),
                                    pal.modifiedStrong.name(QColor::HexArgb)));
    const QString secondary = QStringLiteral("QLabel{color:%1;}").arg(pal.textSecondary.name(QColor::HexArgb));
    m_counter->setStyleSheet(secondary);
    m_position->setStyleSheet(secondary);
}

// Only the labels need this; the painted parts read the palette on each paint.
void PdfCompareToolbar::changeEvent(QEvent *event) {
    if (event->type() == QEvent::PaletteChange)
        restyle();
    QWidget::changeEvent(event);
}

void PdfCompareToolbar::paintEvent(QPaintEvent *) {
    const AppPalette &pal = appPaletteOf(this);
    QPainter p(this);
    p.fillRect(rect(), pal.surface);
    p.setPen(pal.border);
    // Drawn before antialiasing is switched on, so the bottom border stays one sharp pixel row.
    p.drawLine(0, height() - 1, width(), height() - 1);
    // The frame of the rendered/text switch.
    if (QWidget *sw = findChild<QWidget *>(QStringLiteral("pdf_view_mode_toggle"))) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(Qt::NoBrush);
        // The switch is a direct child, so its geometry is already in the toolbar's coordinates.
        // The half-pixel inset centres the one-pixel line on whole pixels.
        p.drawRoundedRect(QRectF(sw->geometry()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }
}

PdfRenderFallbackBanner::PdfRenderFallbackBanner(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pdfRenderFallbackBanner"));
    setAccessibleName(text());
}

QString PdfRenderFallbackBanner::text() const { return appLocalizationsOf().documentNotRendered(); }

QSize PdfRenderFallbackBanner::sizeHint() const { return {400, 28}; }

void PdfRenderFallbackBanner::paintEvent(QPaintEvent *) {
    const AppPalette &pal = appPaletteOf(this);
    QPainter p(this);
    p.fillRect(rect(), pal.modifiedBackground);
    paintIcon(p, QRectF(12, (height() - 16) / 2.0, 16, 16), icons::errorOutline, 16, pal.modifiedText);
    p.setPen(pal.modifiedText);
    p.setFont(uiFont(11));
    // Text starts at 36: the margin of 12, the icon of 16 and a gap of 8. Taking 48 off the width
    // leaves 12 free at the right.
    p.drawText(QRect(36, 0, width() - 48, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

} // namespace pelidorn
