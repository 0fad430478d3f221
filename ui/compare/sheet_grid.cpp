/*
 * Draws two sheets of a workbook comparison beside each other and scrolls them together
 * vertically. SheetComparisonView builds one SheetGrid per side over the same SheetDiff, so both
 * tables have equal row and column counts and a cell keeps its position on either side. Each
 * grid's model picks a cell's text from the diff or from that side's sheet, and the delegate
 * paints it with theme colours looked up at paint time. Labels instead store their colours in
 * their own palette and must recompute them when the theme changes.
 */
#include "ui/compare/sheet_grid.h"

#include "l10n/app_localizations.h"
#include "ui/shell/controls/app_fonts.h"
#include "ui/shell/controls/app_icons.h"
#include "ui/shell/controls/app_palette.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <QVBoxLayout>

namespace pelidorn {

namespace {
constexpr int kRowHeight = 32;
constexpr int kHeaderHeight = 26;
constexpr int kColumnWidth = 120;
constexpr int kRowNumberWidth = 44;
constexpr int kCellPadding = 6;

// Rich text lets the icon glyph use its own font inside the label, so the glyph and the text are
// both HTML-escaped. The three-argument arg() fills the places in one pass, so a percent sign in
// the text is not taken for a place marker. The plain text is kept as the accessible name, which
// SheetGrid::bannerText() reads back.
ThemedLabel *makeBanner(const QString &text, bool present, QWidget *parent) {
    auto *banner = new ThemedLabel(
        QString(), [present](const AppPalette &p) { return present ? p.modifiedText : p.textMuted; },
        [present](const AppPalette &p) { return present ? p.modifiedBackground : p.surfaceSunken; }, parent);
    banner->setObjectName(QStringLiteral("sheetBanner"));
    banner->setTextFormat(Qt::RichText);
    banner->setText(QStringLiteral("<span style=\"font-family:'%1'; font-size:13px;\">%2</span>&nbsp;&nbsp;%3")
                        .arg(iconFont(13).family(), QString(iconGlyph(icons::sheetOneSide)).toHtmlEscaped(), text.toHtmlEscaped()));
    banner->setAccessibleName(text);
    banner->setFont(uiFont(12, present ? 600 : 400));
    banner->setContentsMargins(10, 6, 10, 6);
    return banner;
}
} // namespace

namespace {
// Row numbers and column letters on the header background, painted directly (no style sheet:
// the grids repaint their headers on every scroll step).
class SheetHeaderView : public QHeaderView {
public:
    using QHeaderView::QHeaderView;

protected:
    void paintSection(QPainter *p, const QRect &r, int section) const override {
        const AppPalette &pal = appPaletteOf(this);
        p->fillRect(r, pal.surfaceSunken);
        // QRect::right() and bottom() name the last pixel inside the rectangle, so both lines stay
        // within the section: one starting at x 0 and 120 wide gets its line at x 119.
        p->fillRect(QRect(r.right(), r.top(), 1, r.height()), pal.border);
        p->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), pal.border);
        p->setPen(pal.textMuted);
        p->setFont(font());
        const bool columns = orientation() == Qt::Horizontal;
        const QString text = model() ? model()->headerData(section, orientation()).toString() : QString();
        p->drawText(r.adjusted(4, 0, columns ? -4 : -6, 0), columns ? Qt::AlignCenter : Qt::AlignRight | Qt::AlignVCenter, text);
    }
    void paintEvent(QPaintEvent *e) override {
        // The empty part beyond the last section takes the header background too.
        QPainter p(viewport());
        p.fillRect(viewport()->rect(), appPaletteOf(this).surfaceSunken);
        // QHeaderView::paintEvent opens its own painter on the viewport, and a paint device takes
        // only one active painter at a time, so this one has to end first.
        p.end();
        QHeaderView::paintEvent(e);
    }
};
// Paints the table's corner (above the row numbers) like the headers beside it.
class CornerPainter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() != QEvent::Paint)
            return false;
        auto *w = static_cast<QWidget *>(watched);
        QPainter p(w);
        const AppPalette &pal = appPaletteOf(w);
        p.fillRect(w->rect(), pal.surfaceSunken);
        p.fillRect(QRect(w->width() - 1, 0, 1, w->height()), pal.border);
        p.fillRect(QRect(0, w->height() - 1, w->width(), 1), pal.border);
        return true;
    }
};
} // namespace

// text_ must hold a callable, since applyColours() calls it unchecked. background may be empty;
// the label then does not fill itself and what lies behind shows through.
ThemedLabel::ThemedLabel(const QString &text, Colour text_, Colour background, QWidget *parent)
    : QLabel(text, parent), m_text(std::move(text_)), m_background(std::move(background)) {
    setAutoFillBackground(bool(m_background));
    applyColours();
}

void ThemedLabel::changeEvent(QEvent *event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        applyColours();
}

void ThemedLabel::applyColours() {
    // setPalette() below sends this label a PaletteChange, which comes back here through
    // changeEvent(); the flag ends that inner call.
    if (m_applying)
        return;
    m_applying = true;
    // The theme is read from the parent, whose palette this label's own colours do not touch.
    const AppPalette &pal = appPaletteOf(parentWidget() ? parentWidget() : this);
    QPalette p = palette();
    p.setColor(QPalette::WindowText, m_text(pal));
    if (m_background)
        p.setColor(QPalette::Window, m_background(pal));
    setPalette(p);
    m_applying = false;
}

SheetGridModel::SheetGridModel(bool isLeft, const SheetDiff *diff, const WorkbookSheet *sheet, QObject *parent)
    : QAbstractTableModel(parent), m_isLeft(isLeft), m_diff(diff), m_sheet(sheet) {}

int SheetGridModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_diff->rowCount; }
int SheetGridModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_diff->columnCount; }

// An unchanged cell reads this side's sheet; a changed one takes the diff's text. Removed cells
// are blank on the right and added ones blank on the left; on the side that has the cell, a text
// absent from the diff falls back to the sheet. For other statuses an absent text shows as empty,
// without that fallback.
QString SheetGridModel::cellText(int row, int column, bool *changed) const {
    const CellChange *change = m_diff->changeAt(row, column);
    if (changed)
        *changed = change != nullptr;
    const auto own = [&]() -> QString {
        if (!m_sheet)
            return QString();
        const SheetCell *c = m_sheet->cellAt(row, column);
        return c ? c->text : QString();
    };
    if (!change)
        return own();
    switch (change->status) {
    case DiffStatus::removed: return m_isLeft ? change->leftText.value_or(own()) : QString();
    case DiffStatus::added: return m_isLeft ? QString() : change->rightText.value_or(own());
    default: return (m_isLeft ? change->leftText : change->rightText).value_or(QString());
    }
}

QVariant SheetGridModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid())
        return QVariant();
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole || role == Qt::AccessibleTextRole) {
        bool changed = false;
        const QString text = cellText(index.row(), index.column(), &changed);
        if (role == Qt::ToolTipRole && text.isEmpty())
            return QVariant();
        if (role == Qt::AccessibleTextRole)
            return cellName(index.row(), index.column()) + QStringLiteral(": ") + text +
                   (changed ? QStringLiteral(" (changed)") : QString());
        return text;
    }
    if (role == ChangedRole)
        return m_diff->changeAt(index.row(), index.column()) != nullptr;
    return QVariant();
}

QVariant SheetGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)
        return QVariant();
    return orientation == Qt::Horizontal ? columnLetters(section + 1) : QString::number(section + 1);
}

void SheetCellDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const AppPalette &pal = appPaletteOf(option.widget);
    const bool changed = index.data(SheetGridModel::ChangedRole).toBool();
    const QRect r = option.rect;
    p->fillRect(r, changed ? pal.modifiedBackground : pal.surface);
    p->fillRect(QRect(r.right(), r.top(), 1, r.height()), changed ? pal.modifiedStrong : pal.border);
    p->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), pal.border);
    if (option.state & QStyle::State_HasFocus) {
        p->setPen(QPen(pal.accent, 1));
        p->setBrush(Qt::NoBrush);
        // drawRect() with a one-pixel pen covers one pixel more than the rectangle's width and
        // height, so shrinking by one keeps the frame inside the cell, over its border lines.
        p->drawRect(r.adjusted(0, 0, -1, -1));
    }
    const QString text = index.data(Qt::DisplayRole).toString();
    if (text.isEmpty())
        return;
    p->setPen(changed ? pal.modifiedText : pal.textPrimary);
    p->setFont(option.font);
    // A 120 by 32 cell leaves a text box of 107 by 27: the padding, plus one pixel on the right
    // and bottom for the border lines.
    const QRect box = r.adjusted(kCellPadding, 2, -kCellPadding - 1, -3);
    const QFontMetrics fm(option.font);
    // Most cells are short: a text that fits even at the widest glyph needs no measuring.
    const bool surelyFits = text.size() * fm.maxWidth() <= box.width();
    // With a box of 107 and a widest glyph of 15, up to 7 characters (105) skip measuring and
    // longer texts are measured. A line break goes to the two-line path however short the text is.
    if (!text.contains(QLatin1Char('\n')) && (surelyFits || fm.horizontalAdvance(text) <= box.width())) {
        p->drawText(box, Qt::AlignLeft | Qt::AlignVCenter, text);
        return;
    }
    // Two lines at most: the first as much as fits, the second cut with an ellipsis.
    QString flat = text;
    // QTextLayout breaks lines at the Unicode line separator, not at a newline character. The swap
    // is one character for one, so positions in the layout match positions in flat.
    flat.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(flat, option.font);
    QTextOption to(Qt::AlignLeft);
    to.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(to);
    layout.beginLayout();
    QTextLine first = layout.createLine();
    first.setLineWidth(box.width());
    layout.endLayout();
    // The line's length includes the separator that ended it, so for "Total", a break and "net
    // sum" the cut is 6; trimmed() drops the separator from line1 and rest is "net sum".
    const int cut = first.textStart() + first.textLength();
    const QString line1 = flat.mid(0, cut).trimmed();
    const QString rest = flat.mid(cut).replace(QChar::LineSeparator, QLatin1Char(' '));
    const int lh = fm.height();
    // Centres one or two lines in the box. With a height of 27 and lines of 12, two lines start 1
    // pixel down and a single line starts 7 down; lines too tall for the box start at its top
    // instead of above it.
    const int top = box.top() + std::max(0, (box.height() - (rest.isEmpty() ? lh : 2 * lh)) / 2);
    p->drawText(QRect(box.left(), top, box.width(), lh), Qt::AlignLeft | Qt::AlignVCenter, line1);
    if (!rest.isEmpty())
        p->drawText(QRect(box.left(), top + lh, box.width(), lh), Qt::AlignLeft | Qt::AlignVCenter,
                    fm.elidedText(rest, Qt::ElideRight, box.width()));
}

SheetGrid::SheetGrid(bool isLeft, const SheetDiff *diff, const WorkbookSheet *sheet, QWidget *parent)
    : QWidget(parent) {
    setObjectName(isLeft ? QStringLiteral("leftSheetGrid") : QStringLiteral("rightSheetGrid"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    // These three banner texts are English in every language.
    if (diff->onlyInLeft || diff->onlyInRight) {
        // At least one flag is set here, so comparing with onlyInLeft settles both cases: for a
        // right-only sheet it is false, which matches the right grid (isLeft false) and not the
        // left one.
        const bool present = isLeft == diff->onlyInLeft;
        const QString text = present ? (diff->onlyInLeft ? QStringLiteral("Only in left file") : QStringLiteral("Only in right file"))
                                     : QStringLiteral("Not present in this file");
        m_banner = makeBanner(text, present, this);
        col->addWidget(m_banner);
    }
    m_table = new QTableView(this);
    m_table->setObjectName(isLeft ? QStringLiteral("leftSheetTable") : QStringLiteral("rightSheetTable"));
    m_table->setAccessibleName(isLeft ? appLocalizationsOf().onLeftSide(appLocalizationsOf().sheet())
                                     : appLocalizationsOf().onRightSide(appLocalizationsOf().sheet()));
    m_table->setItemDelegate(new SheetCellDelegate(m_table));
    m_table->setShowGrid(false);
    m_table->setWordWrap(false);
    m_table->setTabKeyNavigation(false);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->setFont(uiFont(12));
    m_table->setFrameShape(QFrame::NoFrame);
    m_table->setVerticalHeader(new SheetHeaderView(Qt::Vertical, m_table));
    m_table->setHorizontalHeader(new SheetHeaderView(Qt::Horizontal, m_table));
    QHeaderView *rows = m_table->verticalHeader();
    // Fixed sections cannot be dragged, so rows keep their 32 pixels. Together with per-pixel
    // scrolling this makes equal scroll values show the same rows in both grids: row index 100
    // starts at 3200 on either side.
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setMinimumSectionSize(kRowHeight);
    rows->setDefaultSectionSize(kRowHeight);
    rows->setFixedWidth(kRowNumberWidth);
    rows->setDefaultAlignment(Qt::AlignRight | Qt::AlignVCenter);
    rows->setHighlightSections(false);
    QHeaderView *columns = m_table->horizontalHeader();
    columns->setSectionResizeMode(QHeaderView::Fixed);
    columns->setMinimumSectionSize(kColumnWidth);
    columns->setDefaultSectionSize(kColumnWidth);
    columns->setFixedHeight(kHeaderHeight);
    columns->setDefaultAlignment(Qt::AlignCenter);
    columns->setHighlightSections(false);
    columns->setFont(uiFont(11, 600));
    rows->setFont(uiFont(11));
    m_table->setCornerButtonEnabled(false);
    // QTableView gives no access to its corner widget, but it is a button among the table's
    // children, so it is looked up by type. The filter has the table as parent and lives as long
    // as it.
    if (auto *corner = m_table->findChild<QAbstractButton *>())
        corner->installEventFilter(new CornerPainter(m_table));
    // The model comes last: header sizes set while the headers hold a million sections would be
    // applied section by section.
    m_model = new SheetGridModel(isLeft, diff, sheet, m_table);
    m_table->setModel(m_model);
    col->addWidget(m_table, 1);
    setFocusProxy(m_table);
}

QString SheetGrid::bannerText() const { return m_banner ? m_banner->accessibleName() : QString(); }

SheetComparisonView::SheetComparisonView(const SheetDiff *diff, const WorkbookSheet *left, const WorkbookSheet *right,
                                         QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("sheetComparisonView"));
    // A sheet with no rows or columns gets no grids: m_left and m_right stay null, so callers of
    // grid() must expect null.
    if (diff->rowCount == 0 || diff->columnCount == 0) {
        auto *col = new QVBoxLayout(this);
        col->setContentsMargins(0, 0, 0, 0);
        const auto &t = appLocalizationsOf();
        if (diff->onlyInLeft || diff->onlyInRight)
            col->addWidget(makeBanner(diff->onlyInLeft ? t.onlyInLeftFile() : t.onlyInRightFile(), true, this));
        auto *empty = new ThemedLabel(t.emptySheet(), [](const AppPalette &p) { return p.textSecondary; }, nullptr, this);
        empty->setObjectName(QStringLiteral("emptySheet"));
        empty->setAlignment(Qt::AlignCenter);
        empty->setFont(uiFont(13));
        col->addWidget(empty, 1);
        return;
    }
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_left = new SheetGrid(true, diff, left, this);
    m_right = new SheetGrid(false, diff, right, this);
    auto *divider = new ThemedLabel(QString(), [](const AppPalette &p) { return p.border; },
                                    [](const AppPalette &p) { return p.border; }, this);
    divider->setFixedWidth(1);
    row->addWidget(m_left, 1);
    row->addWidget(divider);
    row->addWidget(m_right, 1);
    follow(m_left->table(), m_right->table());
    follow(m_right->table(), m_left->table());
    setFocusProxy(m_left);
}

void SheetComparisonView::follow(QTableView *from, QTableView *to) {
    // Only the vertical position is shared, clamped to the other grid's own extent.
    connect(from->verticalScrollBar(), &QScrollBar::valueChanged, this, [this, to](int value) {
        // Moving the other bar fires its own handler at once, which must not answer. If this bar
        // goes to 900 and the other stops at 700, that handler would otherwise pull this one back
        // to 700.
        if (m_syncingScroll)
            return;
        m_syncingScroll = true;
        QScrollBar *other = to->verticalScrollBar();
        const int target = std::clamp(value, 0, other->maximum());
        if (other->value() != target)
            other->setValue(target);
        m_syncingScroll = false;
    });
}

} // namespace pelidorn
