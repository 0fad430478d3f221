/*
 * Both widgets settle their width when they are built, so the columns of neighbouring rows stay in
 * line whatever they show. A new value only replaces the stored text and asks for a repaint, where
 * colour and shortening are worked out.
 */
#include "ui/text/view/column_cells.h"

#include "ui/shell/controls/app_fonts.h"
#include "ui/shell/controls/app_palette.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace pelidorn {

namespace {
constexpr qreal kRightGap = 6;   // free space right of the text
constexpr qreal kFontPixels = 10; // "Courier New" 10
} // namespace

ColumnValueCell::ColumnValueCell(const QString &text, bool highlighted, qreal width, QWidget *parent)
    : QWidget(parent), m_text(text), m_highlighted(highlighted), m_width(int(std::ceil(width))) {
    // Rounded up, so a measured width of 72.3 gives 73 pixels and cuts nothing off.
    setFixedWidth(m_width);
    setFont(monoFont(kFontPixels));
}

QSize ColumnValueCell::sizeHint() const { return {m_width, int(std::ceil(QFontMetricsF(font()).height()))}; }

void ColumnValueCell::setValue(const QString &text, bool highlighted) {
    m_text = text;
    m_highlighted = highlighted;
    update();
}

void ColumnValueCell::paintEvent(QPaintEvent *) {
    const AppPalette &pal = appPaletteOf(this);
    QPainter p(this);
    p.setFont(font());
    p.setPen(m_highlighted ? pal.modifiedText : pal.textMuted);
    // A 80 pixel cell leaves 74 for text; one narrower than the gap gets an empty box, not a
    // negative one.
    const QRectF box(0, 0, std::max<qreal>(0, width() - kRightGap), height());
    // One line; a value wider than the column ends in an ellipsis.
    const QString shown = QFontMetricsF(font()).elidedText(m_text, Qt::ElideRight, box.width());
    p.drawText(box, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

ColumnSeparator::ColumnSeparator(QWidget *parent) : QWidget(parent) { setFixedWidth(6); }

void ColumnSeparator::paintEvent(QPaintEvent *) {
    QPainter p(this);
    // At 6 pixels wide the rule stands at x 3.
    p.fillRect(QRect(width() / 2, 0, 1, height()), appPaletteOf(this).border);
}

} // namespace pelidorn
