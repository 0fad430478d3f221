/*
 * Paints the product mark, its two-tone word and two decorations with QPainter, from numbers in
 * the code. The free functions draw in the caller's coordinates and put the painter's state back
 * with save() and restore(); the widgets open a painter on themselves and call paintLogo() or draw
 * directly. AppLogo and LogoBadge share that one logo routine, whose gradient is built once on
 * first use. The widgets fix their size in the constructor, so painting relies on the space worked
 * out there.
 */
#include "ui/shell/controls/brand.h"

#include "ui/shell/controls/app_fonts.h"
#include "ui/shell/controls/app_palette.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QtMath>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace pelidorn {

namespace {

// The gradient runs from the triangle's bounding box's top-left corner so that the box's other
// two corners fall on the middle stop and its bottom-right corner on the last.
const QLinearGradient &logoGradient() {
    static const QLinearGradient gradient = [] {
        const QPointF start(86, 109);
        const qreal w = 340, h = 294;
        // The vector (a * k, b * k) puts a point at offset (x, y) from the start on stop a * x + b
        // * y. With a = 1/680 and b = 1/588, the offsets (340, 0) and (0, 294) both give 0.5 and
        // (340, 294) gives 1. A plain corner-to-corner vector would do this only for a square box.
        const qreal a = 1 / (2 * w), b = 1 / (2 * h);
        const qreal k = 1 / (a * a + b * b);
        QLinearGradient g(start, start + QPointF(a * k, b * k));
        g.setColorAt(0, QColor::fromRgba(0xFFFFB03A));
        g.setColorAt(0.5, QColor::fromRgba(0xFFF85000));
        g.setColorAt(1, QColor::fromRgba(0xFFD6006E));
        return g;
    }();
    return gradient;
}

} // namespace

void paintLogo(QPainter &p, const QSizeF &size) {
    if (size.width() <= 0 || size.height() <= 0)
        return;
    const qreal s = qMin(size.width(), size.height()) / 512;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The offset is in the caller's units, so it has to come before scale(). An area of 100 by 60
    // gives s = 60 / 512 and moves the drawing 20 to the right.
    p.translate((size.width() - 512 * s) / 2, (size.height() - 512 * s) / 2);
    p.scale(s, s);
    QPainterPath triangle;
    triangle.moveTo(256, 109);
    triangle.lineTo(86, 403);
    triangle.lineTo(426, 403);
    triangle.closeSubpath();
    const QBrush brush(logoGradient());
    p.fillPath(triangle, brush);
    // The stroke reaches 18 units past the triangle and its round joins make the rounded corners.
    // Out there the gradient simply continues its end colours.
    p.strokePath(triangle, QPen(brush, 36, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.restore();
}

void paintDotGrid(QPainter &p, const QSizeF &size, const QColor &colour, const QRectF &area) {
    constexpr qreal step = 28;
    // A dot at c covers c - 1 to c + 1; a pixel column partly inside counts.
    qreal x0 = 0, y0 = 0, x1 = size.width(), y1 = size.height();
    if (area.isValid()) {
        // Starting on a multiple of 28 keeps a partial repaint on the same dots as a full one:
        // left = 31 gives ceil(29 / 28) * 28 = 56, since the dot at 28 ends at 29.
        x0 = std::max<qreal>(0, std::ceil((area.left() - 2) / step) * step);
        y0 = std::max<qreal>(0, std::ceil((area.top() - 2) / step) * step);
        x1 = std::min(x1, area.right() + 2);
        y1 = std::min(y1, area.bottom() + 2);
    }
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    for (qreal x = x0; x <= x1; x += step)
        for (qreal y = y0; y <= y1; y += step)
            p.drawEllipse(QPointF(x, y), 1, 1);
    p.restore();
}

void paintCornerBracket(QPainter &p, const QColor &colour, bool isTop, bool isLeft) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, 1.5, Qt::SolidLine, Qt::SquareCap));
    // Both lines start in the corner, where their square caps close the outer angle. The top right
    // bracket starts at (20, 0) and runs to (0, 0) and (20, 20).
    const QPointF corner(isLeft ? 0 : 20, isTop ? 0 : 20);
    p.drawLine(corner, QPointF(isLeft ? 20 : 0, corner.y()));
    p.drawLine(corner, QPointF(corner.x(), isTop ? 20 : 0));
    p.restore();
}

AppLogo::AppLogo(int size, QWidget *parent) : QWidget(parent), m_size(qMax(0, size)) { setFixedSize(m_size, m_size); }

void AppLogo::paintEvent(QPaintEvent *) {
    QPainter p(this);
    paintLogo(p, QSizeF(size()));
}

LogoBadge::LogoBadge(QWidget *parent) : QWidget(parent) { setFixedSize(sizeHint()); }

void LogoBadge::paintEvent(QPaintEvent *) {
    const AppPalette &pal = appPaletteOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side, so that the 1 px outline covers whole pixels and is not cut at
    // the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(withOpacity(pal.accent, 0.45), 1));
    p.setBrush(withOpacity(pal.accent, 0.12));
    p.drawRoundedRect(box, 3, 3);
    p.translate(7, 3);
    paintLogo(p, QSizeF(15, 15));
}

Wordmark::Wordmark(qreal fontSize, qreal letterSpacing, int firstWeight, int secondWeight, QWidget *parent)
    : QWidget(parent), m_size(fontSize), m_spacing(letterSpacing), m_firstWeight(firstWeight),
      m_secondWeight(secondWeight) {
    setFixedSize(sizeHint());
}

QFont Wordmark::firstFont() const {
    QFont f = uiFont(m_size, m_firstWeight);
    f.setLetterSpacing(QFont::AbsoluteSpacing, m_spacing);
    return f;
}

QFont Wordmark::secondFont() const {
    QFont f = uiFont(m_size, m_secondWeight);
    f.setLetterSpacing(QFont::AbsoluteSpacing, m_spacing);
    return f;
}

QSize Wordmark::sizeHint() const {
    const QFontMetricsF a(firstFont()), b(secondFont());
    // The same fonts and advances as in paintEvent(); if the two differed, the second half would
    // be cut off or leave a gap.
    const qreal w = a.horizontalAdvance(QStringLiteral("PELI")) + b.horizontalAdvance(QStringLiteral("DORN"));
    return QSize(qCeil(w), qCeil(qMax(a.height(), b.height())));
}

void Wordmark::paintEvent(QPaintEvent *) {
    const AppPalette &pal = appPaletteOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QFontMetricsF a(firstFont()), b(secondFont());
    // One baseline for both halves, the row centred vertically.
    const qreal ascent = qMax(a.ascent(), b.ascent());
    const qreal rowHeight = ascent + qMax(a.descent(), b.descent());
    const qreal baseline = (height() - rowHeight) / 2 + ascent;
    p.setFont(firstFont());
    p.setPen(pal.accent);
    p.drawText(QPointF(0, baseline), QStringLiteral("PELI"));
    p.setFont(secondFont());
    p.setPen(pal.textSecondary);
    p.drawText(QPointF(a.horizontalAdvance(QStringLiteral("PELI")), baseline), QStringLiteral("DORN"));
}

} // namespace pelidorn
