/*
 * Paints paths on one line inside a limited width. The label keeps the tail of its path: a changed
 * text, style or placeholder and each resize go through refit, which stores the fitted string that
 * paintEvent draws later. The side headers store no fitted string; they elide the end of the path
 * while painting, after the badge and the icon have taken their room. The pair of headers only
 * lays two of them out in a row and passes new paths on.
 */
#include "ui/shell/controls/path_labels.h"

#include "engine/path_names.h"
#include "ui/shell/controls/app_fonts.h"
#include "ui/shell/controls/app_icons.h"
#include "ui/shell/controls/app_palette.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QtMath>
#include <QPainterPath>

namespace pelidorn {

namespace {
const QString kEllipsis = QStringLiteral("\u2026");

qreal lineWidth(const QFont &font, const QString &text) {
    // A fresh one-line measurement in the label's font, left to right.
    return QFontMetricsF(font).horizontalAdvance(text);
}
} // namespace

QString fitStartElided(const QString &text, qreal width, const std::function<qreal(const QString &)> &measure) {
    if (text.isEmpty())
        return QString();
    if (measure(text) <= width)
        return text;
    if (measure(kEllipsis) > width)
        return QString();
    // The tail from lo is known to be too wide behind the ellipsis and the tail from hi to fit; at
    // the start these are the whole text and the empty tail, both checked above. Halving keeps
    // this true until the two are neighbours, provided that measure never shrinks as a tail grows.
    // With "abcdef", one unit a character and width 4, mid 3 fits, then 1 and 2 do not, so hi
    // stays 3 and the result is "…def".
    int lo = 0;
    int hi = int(text.size());
    while (lo < hi - 1) {
        const int mid = (lo + hi) / 2;
        if (measure(kEllipsis + text.mid(mid)) > width)
            lo = mid;
        else
            hi = mid;
    }
    // Never start inside a surrogate pair: a lone half would draw as a broken character.
    if (hi < text.size() && text.at(hi).isLowSurrogate())
        ++hi;
    return kEllipsis + text.mid(hi);
}

// ---- StartElidedPathLabel ----

StartElidedPathLabel::StartElidedPathLabel(const QString &text, const TextStyle &style, const QString &placeholder,
                                           std::optional<TextStyle> placeholderStyle, QWidget *parent)
    : QWidget(parent), m_text(text), m_style(style), m_placeholder(placeholder),
      m_placeholderStyle(std::move(placeholderStyle)) {
    // The width may grow and shrink with the layout, while the height stays at the hint, one line
    // of the active font.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    refit();
}

// The placeholder's style counts only while the text is empty and such a style was given;
// otherwise the placeholder is drawn in the text's own style.
const TextStyle &StartElidedPathLabel::activeStyle() const {
    return m_text.isEmpty() && m_placeholderStyle ? *m_placeholderStyle : m_style;
}

void StartElidedPathLabel::setText(const QString &text) {
    if (text == m_text)
        return;
    m_text = text;
    refit();
}

void StartElidedPathLabel::setStyle(const TextStyle &style) {
    if (style == m_style)
        return;
    m_style = style;
    refit();
    updateGeometry();
}

void StartElidedPathLabel::setPlaceholder(const QString &placeholder) {
    if (placeholder == m_placeholder)
        return;
    m_placeholder = placeholder;
    refit();
}

void StartElidedPathLabel::setPlaceholderStyle(std::optional<TextStyle> style) {
    if (style == m_placeholderStyle)
        return;
    m_placeholderStyle = std::move(style);
    refit();
}

QString StartElidedPathLabel::shownText() const {
    if (m_text.isEmpty())
        return m_placeholder;
    // Fitted at the current width every time, so that a resize before the label is first shown
    // (when no resize event has arrived yet) is honoured as well.
    const QFont font = m_style.font;
    return fitStartElided(m_text, width(), [&font](const QString &t) { return lineWidth(font, t); });
}

// Asks for the whole text, not the elided one, so that a layout with enough room shows it uncut.
// Rounding up matters: a text 57.2 wide needs 58, since at 57 it would be elided.
QSize StartElidedPathLabel::sizeHint() const {
    const TextStyle &s = activeStyle();
    const QString shown = m_text.isEmpty() ? m_placeholder : m_text;
    return QSize(qCeil(lineWidth(s.font, shown)), qCeil(QFontMetricsF(s.font).height()));
}

QSize StartElidedPathLabel::minimumSizeHint() const {
    // The placeholder is never elided: an empty label asks for the placeholder's whole width.
    return QSize(m_text.isEmpty() ? sizeHint().width() : 0, sizeHint().height());
}

// Brings m_shown up to date with the text, style and width. paintEvent draws that copy, so a
// change that skips this call would leave the old text on screen. The layout is told as well,
// because both size hints depend on the text and the font.
void StartElidedPathLabel::refit() {
    m_shown = shownText();
    updateGeometry();
    update();
}

void StartElidedPathLabel::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    refit();
}

void StartElidedPathLabel::paintEvent(QPaintEvent *) {
    if (m_shown.isEmpty())
        return;
    const TextStyle &s = activeStyle();
    QPainter p(this);
    p.setFont(s.font);
    p.setPen(s.colour);
    // The placeholder is shown whole even when wider than the label.
    p.drawText(QRectF(0, 0, qMax<qreal>(width(), lineWidth(s.font, m_shown) + 1), height()),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_shown);
}

// ---- SidePathHeader ----

SidePathHeader::SidePathHeader(const QString &path, const QString &sideLetter, QWidget *parent)
    : QWidget(parent), m_path(path), m_letter(sideLetter) {
    setFixedHeight(40);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SidePathHeader::setPath(const QString &path) {
    if (path == m_path)
        return;
    m_path = path;
    update();
}

void SidePathHeader::paintEvent(QPaintEvent *) {
    const AppPalette &pal = appPaletteOf(this);
    QPainter p(this);
    p.fillRect(rect(), pal.surface);
    p.fillRect(QRect(0, height() - 1, width(), 1), pal.border);
    // Only the left header draws a line on its right edge, which separates the two sides.
    if (m_letter == QLatin1String("L"))
        p.fillRect(QRect(width() - 1, 0, 1, height()), pal.border);
    p.setRenderHint(QPainter::Antialiasing);

    qreal x = 12;
    const qreal cy = height() / 2.0;
    const QRectF badge(x, cy - 9, 18, 18);
    QPainterPath path;
    path.addRoundedRect(badge, 3, 3);
    p.fillPath(path, pal.accent);
    p.setFont(uiFont(10, 700));
    p.setPen(onAccentColor());
    p.drawText(badge, Qt::AlignCenter, m_letter);
    x += 18 + 8;

    // A path without a base name is still drawn, but in the muted colour.
    const bool named = !pathBaseName(m_path).isEmpty();
    paintIcon(p, QRectF(x, cy - 7, 14, 14), icons::archive, 14, pal.textMuted);
    x += 14 + 6;

    // By now x is 58 (12 + 18 + 8 + 14 + 6), so the path gets the width less 70. At the minimum
    // width of 60 that is -10, and only the badge and the icon are drawn.
    const qreal available = width() - 12 - x;
    if (available <= 0 || m_path.isEmpty())
        return;
    const QFont font = uiFont(12);
    const QString shown = QFontMetricsF(font).elidedText(m_path, Qt::ElideRight, available);
    p.setFont(font);
    p.setPen(named ? pal.textPrimary : pal.textMuted);
    p.drawText(QRectF(x, 0, available, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

// ---- SidePathHeaders ----

SidePathHeaders::SidePathHeaders(const QString &leftPath, const QString &rightPath, QWidget *parent)
    : QWidget(parent), m_left(new SidePathHeader(leftPath, QStringLiteral("L"), this)),
      m_right(new SidePathHeader(rightPath, QStringLiteral("R"), this)) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Equal stretch factors share the width evenly, whatever the lengths of the two paths.
    row->addWidget(m_left, 1);
    row->addWidget(m_right, 1);
    setFixedHeight(40);
}

void SidePathHeaders::setPaths(const QString &leftPath, const QString &rightPath) {
    m_left->setPath(leftPath);
    m_right->setPath(rightPath);
}

} // namespace pelidorn
