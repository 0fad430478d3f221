/*
 * Draws a tab bar from a list of sheets. setSheets keeps the list and builds one tab per entry in
 * the same order, so index i means the same sheet in both; tabSizeHint measures from the list and
 * paintEvent draws from it. The widths used in measuring and in painting must agree, or names are
 * cut off.
 */
#include "ui/shell/controls/sheet_tab_bar.h"

#include "l10n/app_localizations.h"
#include "ui/shell/controls/app_fonts.h"
#include "ui/shell/controls/app_icons.h"
#include "ui/shell/controls/app_palette.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QStyleOptionTab>

#include <cmath>

namespace pelidorn {

namespace {
constexpr int kPadding = 14;
constexpr int kHeight = 34;

// The marker's size plus the gap after it, 16 or 11 pixels; paintEvent moves x on by the same
// sums.
qreal markerWidth(SheetTab::Marker m) {
    switch (m) {
    case SheetTab::Marker::oneSided: return 12 + 4;
    case SheetTab::Marker::changed: return 7 + 4;
    case SheetTab::Marker::none: break;
    }
    return 0;
}
} // namespace

// A sheet of one side only is marked so even when hasChanges is set.
SheetTab::Marker sheetTabMarker(bool onlyInLeft, bool onlyInRight, bool hasChanges) {
    if (onlyInLeft || onlyInRight)
        return SheetTab::Marker::oneSided;
    return hasChanges ? SheetTab::Marker::changed : SheetTab::Marker::none;
}

SheetTabBar::SheetTabBar(QWidget *parent) : QTabBar(parent) {
    setObjectName(QStringLiteral("sheetTabBar"));
    setAccessibleName(appLocalizationsOf().sheets());
    setDrawBase(false);
    setExpanding(false);
    setUsesScrollButtons(true);
    setElideMode(Qt::ElideNone);
    setFocusPolicy(Qt::StrongFocus);
    // Holds because paintEvent first fills the whole rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void SheetTabBar::setSheets(const QList<SheetTab> &sheets) {
    m_sheets = sheets;
    // Listeners hear no currentChanged during the rebuild, after which the first tab is current,
    // so the caller must restore another selection itself.
    const QSignalBlocker quiet(this);
    while (count() > 0)
        removeTab(count() - 1);
    for (const SheetTab &s : sheets) {
        const int i = addTab(s.name);
        QString what = s.name;
        if (s.marker == SheetTab::Marker::oneSided)
            what += QStringLiteral(" (one side only)");
        else if (s.marker == SheetTab::Marker::changed)
            what += QStringLiteral(" (changed)");
        setTabToolTip(i, what);
        setAccessibleTabName(i, what);
    }
}

QSize SheetTabBar::tabSizeHint(int index) const {
    if (index < 0 || index >= m_sheets.size())
        return QTabBar::tabSizeHint(index);
    // Measured in the heavier weight of the selected tab, so that selecting one does not change
    // its width.
    const QFontMetricsF fm(uiFont(12, 600));
    const qreal w = kPadding * 2 + markerWidth(m_sheets[index].marker) + fm.horizontalAdvance(m_sheets[index].name);
    return QSize(int(std::ceil(w)), kHeight);
}

void SheetTabBar::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppPalette &pal = appPaletteOf(this);
    p.fillRect(rect(), pal.surfaceSunken);
    p.fillRect(QRect(0, height() - 1, width(), 1), pal.border);
    for (int i = 0; i < count() && i < m_sheets.size(); ++i) {
        const QRect r = tabRect(i);
        if (!r.intersects(rect()))
            continue;
        const bool selected = i == currentIndex();
        const SheetTab &s = m_sheets[i];
        qreal x = r.left() + kPadding;
        if (s.marker != SheetTab::Marker::none) {
            const bool one = s.marker == SheetTab::Marker::oneSided;
            const qreal size = one ? 12 : 7;
            paintIcon(p, QRectF(x, r.center().y() - size / 2.0, size, size), one ? icons::sheetOneSide : icons::dot, size,
                      pal.accent);
            x += size + 4;
        }
        p.setFont(uiFont(12, selected ? 600 : 400));
        p.setPen(selected ? pal.accent : pal.textSecondary);
        p.drawText(QRectF(x, r.top(), r.right() - x, r.height() - 2), Qt::AlignVCenter | Qt::AlignLeft, s.name);
        // With tab rows 0 to 33 this takes rows 31 and 32, leaving the border line in row 33
        // visible.
        if (selected)
            p.fillRect(QRect(r.left(), r.bottom() - 2, r.width(), 2), pal.accent);
        if (selected && hasFocus()) {
            QPen pen(withOpacity(pal.accent, 0.6));
            pen.setWidthF(1);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(r).adjusted(2.5, 4.5, -2.5, -5.5), 3, 3);
        }
    }
}

} // namespace pelidorn
