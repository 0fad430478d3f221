/*
 * Paints the logo, the two-part word and the decorations with QPainter, without image files. The
 * free functions draw into a painter they are given and restore its state; the widgets fix or
 * suggest their own size and draw at that size. AppLogo and LogoBadge both go through paintLogo,
 * so a change to the shape reaches both.
 */
#include "ui/shell/window/brand.h"

#include "ui/shell/controls/app_fonts.h"
#include "ui/shell/controls/app_palette.h"

#include <cmath>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace pelidorn {

// Draws on a 512 x 512 canvas, scaled to the box's shorter side and centred: a 100 x 60 box gives
// a 60 px logo, 20 px in from the left.
void paintLogo(QPainter &p, const QRectF &box) {
    if (box.width() <= 0 || box.height() <= 0)
        return;
    const qreal s = std::min(box.width(), box.height()) / 512.0;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(box.left() + (box.width() - 512 * s) / 2, box.top() + (box.height() - 512 * s) / 2);
    p.scale(s, s);
    QPainterPath path;
    path.moveTo(256, 109);
    path.lineTo(86, 403);
    path.lineTo(426, 403);
    path.closeSubpath();
    // The gradient runs so that the bounding box's top-right and bottom-left corners fall on the
    // middle stop and its bottom-right corner on the last.
    static const QLinearGradient gradient = [] {
        // With this end point the gradient's position at (x, y) from the top-left corner is x / 2W
        // + y / 2H: 340 / 680 = 0.5 at the top right, and 0.5 + 0.5 = 1 at the bottom right.
        const double W = 340, H = 294, a = 1 / (2 * W), b = 1 / (2 * H), d = a * a + b * b;
        QLinearGradient g(QPointF(86, 109), QPointF(86 + a / d, 109 + b / d));
        g.setColorAt(0, QColor::fromRgba(0xFFFFB03A));
        g.setColorAt(0.5, QColor::fromRgba(0xFFF85000));
        g.setColorAt(1, QColor::fromRgba(0xFFD6006E));
        return g;
    }();
    p.fillPath(path, gradient);
    // Half of the 36 lies outside the path, which rounds the corners and widens the triangle to
    // 68–444 by 91–421, still within the 512 canvas.
    QPen pen(QBrush(gradient), 36);
    pen.setJoinStyle(Qt::RoundJoin);
    p.strokePath(path, pen);
    p.restore();
}

void paintDotGrid(QPainter &p, const QSizeF &size, const QColor &colour) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    for (qreal x = 0; x <= size.width(); x += 28)
        for (qreal y = 0; y <= size.height(); y += 28)
            p.drawEllipse(QPointF(x, y), 1, 1);
    p.restore();
}

// The corner is one of a 20 x 20 box at o, and both arms run along the box's sides: top right at
// (0, 0) starts at (20, 0) and goes to (0, 0) and (20, 20).
void paintCornerBracket(QPainter &p, const QPointF &o, const QColor &colour, bool isTop, bool isLeft) {
    p.save();
    QPen pen(colour, 1.5);
    pen.setCapStyle(Qt::SquareCap);
    p.setPen(pen);
    const QPointF corner = o + QPointF(isLeft ? 0 : 20, isTop ? 0 : 20);
    p.drawLine(corner, QPointF(o.x() + (isLeft ? 20 : 0), corner.y()));
    p.drawLine(corner, QPointF(corner.x(), o.y() + (isTop ? 20 : 0)));
    p.restore();
}

AppLogo::AppLogo(int size, QWidget *parent) : QWidget(parent) { setFixedSize(size, size); }

void AppLogo::paintEvent(QPaintEvent *) {
    QPainter p(this);
    paintLogo(p, rect());
}

// 7 px at each side and 3 above and below the 15 px logo; paintEvent's rectangle relies on these
// numbers.
LogoBadge::LogoBadge(QWidget *parent) : QWidget(parent) { setFixedSize(15 + 14, 15 + 6); }

void LogoBadge::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(withOpacity(accentColor(), 0.12));
    p.setPen(QPen(withOpacity(accentColor(), 0.45), 1));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    paintLogo(p, QRectF(7, 3, 15, 15));
}

Wordmark::Wordmark(qreal fontSize, qreal letterSpacing, int firstWeight, int secondWeight, QWidget *parent)
    : QWidget(parent), m_size(fontSize), m_spacing(letterSpacing), m_w1(firstWeight), m_w2(secondWeight) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Used for measuring and painting alike, so the size hint fits the drawn text.
QFont Wordmark::font(int weight) const {
    QFont f = uiFont(m_size, weight);
    f.setLetterSpacing(QFont::AbsoluteSpacing, m_spacing);
    return f;
}

QSize Wordmark::sizeHint() const {
    const QFontMetricsF a(font(m_w1)), b(font(m_w2));
    return QSize(int(std::ceil(a.horizontalAdvance(QStringLiteral("PELI")) + b.horizontalAdvance(QStringLiteral("DORN")))),
                 int(std::ceil(std::max(a.height(), b.height()))));
}

void Wordmark::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QFont a = font(m_w1), b = font(m_w2);
    const qreal wa = QFontMetricsF(a).horizontalAdvance(QStringLiteral("PELI"));
    p.setFont(a);
    p.setPen(accentColor());
    p.drawText(QRectF(0, 0, wa, height()), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("PELI"));
    p.setFont(b);
    p.setPen(appPaletteOf(this).textSecondary);
    p.drawText(QRectF(wa, 0, width() - wa, height()), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("DORN"));
}

} // namespace pelidorn
