/*
 * Builds and paints the small controls that settle a merge chunk, and runs their popup menu. The
 * strip and the card embed the same row of accept chips, and a press leaves that row as the
 * accepted signal with the chip's mode. Nothing here changes a merge: the choice goes to whoever
 * listens to the signal or passed the menu's callbacks. The strip paints its warning icon and
 * title itself, so its layout margin and its paint code must agree on offsets and font.
 */
#include "ui/compare/conflict_toolbar.h"

#include "l10n/app_localizations.h"
#include "ui/compare/merge_sections.h"
#include "ui/shell/controls/app_icons.h"
#include "ui/shell/controls/app_palette.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace pelidorn {

namespace {

// Icons of the font's own numbering that the shared table does not name.
constexpr char32_t kArrowForward = 0xE5C8;
constexpr char32_t kCallMerge = 0xE0B3;
constexpr char32_t kWarning = 0xE002;
constexpr char32_t kUndo = 0xE166;

// Rounds the size to whole pixels (10.4 gives 10, 10.5 gives 11) and knows two weights: 600 and
// above is demi-bold, anything lower is medium.
QFont chipFont(double size, int weight) {
    QFont f;
    f.setPixelSize(int(size + 0.5));
    f.setWeight(weight >= 600 ? QFont::DemiBold : QFont::Medium);
    return f;
}

// The chips of the strips and cards: 18 px high, label 10 px medium.
ChipButtonLook chipLook(int radius, int iconSize, int gap) {
    ChipButtonLook look;
    look.radius = radius;
    look.iconSize = iconSize;
    look.gap = gap;
    look.font = chipFont(10, 500);
    return look;
}

} // namespace

// The chip's colours derive from the one colour captured by value, and the palette handed in is
// ignored, so a later palette change does not recolour the chip.
ConflictToolbarButton::ConflictToolbarButton(const QString &label, char32_t icon, QColor colour, QWidget *parent)
    : ChipButton(icon, label, chipLook(3, 10, 3),
                 [colour](const AppPalette &) {
                     return ChipButtonColours{std::nullopt, withOpacity(colour, 0.12), withOpacity(colour, 0.25),
                                              withOpacity(colour, 0.5), colour};
                 },
                 parent),
      m_colour(colour) {
    setAccessibleName(label);
    setToolTip(label);
}

// The side colours are read from the parent's palette once, here. The chips are children of this
// row, so Qt deletes them with it.
ConflictAcceptChips::ConflictAcceptChips(QWidget *parent, int spacing) : QWidget(parent) {
    const auto &t = appLocalizationsOf();
    const AppPalette &pal = appPaletteOf(parent);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    m_left = new ConflictToolbarButton(t.acceptLeft(), icons::arrowBack, pal.mergeLeftStrong, this);
    m_right = new ConflictToolbarButton(t.acceptRight(), kArrowForward, pal.mergeRightStrong, this);
    m_both = new ConflictToolbarButton(t.acceptBothLeftFirst(), kCallMerge, accentColor(), this);
    for (auto [b, mode] : {std::pair{m_left, AcceptMode::left}, std::pair{m_right, AcceptMode::right},
                           std::pair{m_both, AcceptMode::bothLeftFirst}}) {
        row->addWidget(b);
        // C++17 does not let a lambda capture a structured binding by name, hence the copy in the
        // capture.
        connect(b, &QAbstractButton::clicked, this, [this, mode = mode] { Q_EMIT accepted(mode); });
    }
}

// Any mode other than left and right ends at the both chip, so a mode without a chip of its own
// still gets a button and not null.
ConflictToolbarButton *ConflictAcceptChips::button(AcceptMode mode) const {
    switch (mode) {
    case AcceptMode::left: return m_left;
    case AcceptMode::right: return m_right;
    default: return m_both;
    }
}

ConflictBlockToolbar::ConflictBlockToolbar(QWidget *parent) : QWidget(parent) {
    setAccessibleName(appLocalizationsOf().mergeConflict());
    auto *row = new QHBoxLayout(this);
    const QFontMetrics fm(chipFont(10, 600));
    // Leaves room for what paintEvent draws left of the chips: inset 8, icon 12, gap 4, the title,
    // gap 8. A title 70 px wide puts the first chip at x = 102. Measured with another font than
    // the painted one, the title could run under the chips.
    row->setContentsMargins(8 + 12 + 4 + fm.horizontalAdvance(appLocalizationsOf().mergeConflict()) + 8, 0, 8, 0);
    m_chips = new ConflictAcceptChips(this);
    row->addWidget(m_chips);
    row->addStretch(1);
    setFixedHeight(stripHeight);
}

void ConflictBlockToolbar::paintEvent(QPaintEvent *) {
    QPainter p(this);
    const AppPalette &pal = appPaletteOf(this);
    p.fillRect(rect(), pal.removedBackground);
    p.fillRect(QRectF(0, 0, width(), 0.5), pal.removedStrong);
    p.fillRect(QRectF(0, height() - 0.5, width(), 0.5), pal.removedStrong);
    paintIcon(p, QRectF(8, 0, 12, height()), kWarning, 12, pal.removedText);
    p.setFont(chipFont(10, 600));
    p.setPen(pal.removedText);
    p.drawText(QRectF(8 + 12 + 4, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft,
               appLocalizationsOf().mergeConflict());
}

ConflictAcceptButtons::ConflictAcceptButtons(QWidget *parent) : QWidget(parent) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 1, 4, 1);
    m_chips = new ConflictAcceptChips(this);
    row->addWidget(m_chips);
}

void ConflictAcceptButtons::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const AppPalette &pal = appPaletteOf(this);
    p.setPen(QPen(withOpacity(QColor(Qt::black), 0.25), 1));
    p.setBrush(pal.surface);
    // The half-pixel inset keeps the 1 px outline inside the widget: at width 100 the path runs
    // from 0.5 to 99.5 and the stroke covers 0 to 100.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
}

SectionRevertButton::SectionRevertButton(QWidget *parent)
    : ChipButton(kUndo, appLocalizationsOf().revert(), chipLook(4, 11, 4),
                 [](const AppPalette &pal) {
                     return ChipButtonColours{pal.surface, mixColours(pal.surface, pal.surfaceHover, 0.6),
                                              pal.surfaceHover, withOpacity(QColor(Qt::black), 0.25),
                                              pal.textSecondary};
                 },
                 parent) {
    setAccessibleName(text());
}

// A value outside the five known ones gives an empty text.
QString conflictMenuLabel(const QString &value) {
    const auto &t = appLocalizationsOf();
    if (value == QLatin1String("left"))
        return t.acceptLeft();
    if (value == QLatin1String("right"))
        return t.acceptRight();
    if (value == QLatin1String("bothLR"))
        return t.acceptBothLeftFirst();
    if (value == QLatin1String("bothRL"))
        return t.acceptBothRightFirst();
    if (value == QLatin1String("clear"))
        return t.revert();
    return QString();
}

void showConflictMenu(QWidget *parent, QPoint globalPos, const QStringList &entries, int chunk,
                      std::function<void(int chunk, AcceptMode)> resolve, std::function<void(int chunk)> revert) {
    QMenu menu(parent);
    menu.setAccessibleName(appLocalizationsOf().resolveConflict());
    for (const QString &value : entries) {
        if (value.isEmpty()) {
            menu.addSeparator();
            continue;
        }
        QAction *a = menu.addAction(conflictMenuLabel(value));
        // The value travels with the action, so the choice is read back from it and not from the
        // translated label.
        a->setData(value);
    }
    QPointer<QWidget> guard(parent);
    QAction *chosen = menu.exec(globalPos);
    // exec returns null when the menu closes without a choice; then neither callback runs.
    if (!chosen || !guard)
        return;
    const QString value = chosen->data().toString();
    if (value == QLatin1String("clear")) {
        if (revert)
            revert(chunk);
    } else if (const auto mode = acceptModeOfMenuValue(value); mode && resolve) {
        resolve(chunk, *mode);
    }
}

} // namespace pelidorn
