#include "ui/compare/conflict_toolbar.h"

#include "l10n/app_localizations.h"
#include "ui/compare/merge_sections.h"
#include "ui/shell/controls/app_icons.h"
#include "ui/shell/controls/app_palette.h"
#include "ui/shell/controls/hover_controls.h"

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

QFont chipFont(double size, int weight) {
    QFont f;
    f.setPixelSize(int(size + 0.5));
    f.setWeight(weight >= 600 ? QFont::DemiBold : QFont::Medium);
    return f;
}

void paintFocusMark(QPainter &p, const QRectF &box, double radius) {
    p.setPen(QPen(accentColor(), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), radius, radius);
}

} // namespace

ConflictToolbarButton::ConflictToolbarButton(const QString &label, char32_t icon, QColor colour, QWidget *parent)
    : QToolButton(parent), m_icon(icon), m_colour(colour) {
    setText(label);
    setAccessibleName(label);
    setToolTip(label);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAutoRaise(true);
}

QSize ConflictToolbarButton::sizeHint() const {
    const QFontMetrics fm(chipFont(10, 500));
    return QSize(6 + 10 + 3 + fm.horizontalAdvance(text()) + 6, 18);
}

void ConflictToolbarButton::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (isDown())
        p.setBrush(withOpacity(m_colour, 0.25));
    else if (underMouse())
        p.setBrush(withOpacity(m_colour, 0.12));
    else
        p.setBrush(Qt::NoBrush);
    p.setPen(QPen(withOpacity(m_colour, 0.5), 1));
    p.drawRoundedRect(box, 3, 3);
    paintIcon(p, QRectF(6, 0, 10, height()), m_icon, 10, m_colour);
    p.setFont(chipFont(10, 500));
    p.setPen(m_colour);
    p.drawText(QRectF(6 + 10 + 3, 0, width() - 19, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    if (hasFocus())
        paintFocusMark(p, QRectF(rect()), 3);
}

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
        connect(b, &QToolButton::clicked, this, [this, mode = mode] { Q_EMIT accepted(mode); });
    }
}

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
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
}

SectionRevertButton::SectionRevertButton(QWidget *parent) : QToolButton(parent) {
    setText(appLocalizationsOf().revert());
    setAccessibleName(text());
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

QSize SectionRevertButton::sizeHint() const {
    const QFontMetrics fm(chipFont(10, 500));
    return QSize(6 + 11 + 4 + fm.horizontalAdvance(text()) + 6, 18);
}

void SectionRevertButton::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const AppPalette &pal = appPaletteOf(this);
    p.setPen(QPen(withOpacity(QColor(Qt::black), 0.25), 1));
    p.setBrush(isDown() ? pal.surfaceHover : underMouse() ? mixColours(pal.surface, pal.surfaceHover, 0.6) : pal.surface);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    paintIcon(p, QRectF(6, 0, 11, height()), kUndo, 11, pal.textSecondary);
    p.setFont(chipFont(10, 500));
    p.setPen(pal.textSecondary);
    p.drawText(QRectF(6 + 11 + 4, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    if (hasFocus())
        paintFocusMark(p, QRectF(rect()), 4);
}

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

void showConflictMenu(QWidget *parent, QPoint globalPos, const QStringList &entries,
                      const std::function<void(AcceptMode)> &onSelect, const std::function<void()> &onRevert) {
    QMenu menu(parent);
    menu.setAccessibleName(appLocalizationsOf().resolveConflict());
    for (const QString &value : entries) {
        if (value.isEmpty()) {
            menu.addSeparator();
            continue;
        }
        QAction *a = menu.addAction(conflictMenuLabel(value));
        a->setData(value);
    }
    QPointer<QWidget> guard(parent);
    QAction *chosen = menu.exec(globalPos);
    if (!chosen || !guard)
        return;
    const QString value = chosen->data().toString();
    if (value == QLatin1String("clear")) {
        if (onRevert)
            onRevert();
    } else if (const auto mode = acceptModeOfMenuValue(value)) {
        onSelect(*mode);
    }
}

} // namespace pelidorn
