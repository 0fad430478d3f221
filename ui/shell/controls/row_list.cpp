/*
 * Shows a model as a list whose rows and row buttons are painted by a delegate. Painting, hit
 * testing and button tooltips all take the button rectangles from the delegate's buttons(), so
 * what is drawn and what reacts stay the same. Pointer moves store a hovered row and button, which
 * the delegate reads back from the view when it paints; a left press is remembered and acts only
 * if the release hits the same target. The view can also fix its own height to the sum of its
 * rows, which needs both a model and a delegate; they may be set in either order.
 */
#include "ui/shell/controls/row_list.h"

#include "ui/shell/controls/app_palette.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QToolTip>

namespace pelidorn {

RowListDelegate::RowListDelegate(const IconButtonLook &buttonLook, QObject *parent)
    : QStyledItemDelegate(parent), m_look(buttonLook) {}

// A row has no buttons unless a subclass returns some.
QVector<RowButton> RowListDelegate::buttons(const QModelIndex &, const QRect &) const { return {}; }

QSize RowListDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const {
    return QSize(option.rect.width(), rowHeight(index));
}

void RowListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const auto *view = qobject_cast<const RowListView *>(option.widget);
    const AppPalette &pal = appPaletteOf(option.widget);
    // In a widget that is not a RowListView, view is null and the row paints as not hovered; the
    // button test below relies on hovered being false then before it touches view.
    const bool hovered = view && view->hoveredRow() == index.row();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    paintRow(*painter, option.rect, index, hovered, pal);
    for (const RowButton &b : buttons(index, option.rect)) {
        const bool on = hovered && view->hoveredButton() == b.id;
        paintIconButton(*painter, QRectF(b.rect), m_look, b.icon, on ? 1 : 0, pal, b.colour);
    }
    // The keyboard's place in the list: the current row, while the focus came from the keyboard.
    if (view && view->currentIndex() == index && showsFocusMark(view))
        paintFocusMark(*painter, QRectF(option.rect), 3, pal);
    painter->restore();
}

RowListView::RowListView(QWidget *parent) : QListView(parent) {
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Each row's height comes from rowHeight and may differ, so the view must not assume that the
    // first row's size holds for the others.
    setUniformItemSizes(false);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    // Without tracking, moves arrive only while a button is held, and the hover would not follow a
    // free pointer.
    viewport()->setMouseTracking(true);
    // The rows paint on whatever is behind the list.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
}

void RowListView::setModel(QAbstractItemModel *model) {
    if (QAbstractItemModel *old = this->model())
        disconnect(old, nullptr, this, nullptr);
    QListView::setModel(model);
    if (!model)
        return;
    auto refit = [this] { fitHeight(); };
    connect(model, &QAbstractItemModel::rowsInserted, this, refit);
    connect(model, &QAbstractItemModel::rowsRemoved, this, refit);
    connect(model, &QAbstractItemModel::layoutChanged, this, refit);
    // Only the row number is kept, because model indexes do not survive a reset.
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this,
            [this] { m_rowBeforeReset = currentIndex().isValid() ? currentIndex().row() : -1; });
    // Connected after QListView::setModel, so the view's own reset, which drops the current index,
    // has already run when the row is restored here.
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        fitHeight();
        setHover(-1, -1);
        // The keyboard keeps its place: after a removal the row that took the removed one's place.
        const int rows = this->model()->rowCount();
        if (m_rowBeforeReset >= 0 && rows > 0) {
            // The nearest row that can be current, looking down first.
            const int from = std::min(m_rowBeforeReset, rows - 1);
            // Removing the last of 5 rows while row 4 is current gives from = 3. If row 3 is
            // disabled, step 1 finds row 4 invalid and tries row 2. Going up to rows - 1 steps
            // reaches every row from any start; if none is enabled, no row becomes current.
            for (int step = 0; step < rows; ++step) {
                const QModelIndex down = this->model()->index(from + step, 0);
                const QModelIndex up = this->model()->index(from - step, 0);
                if (down.isValid() && (down.flags() & Qt::ItemIsEnabled)) {
                    setCurrentIndex(down);
                    break;
                }
                if (up.isValid() && (up.flags() & Qt::ItemIsEnabled)) {
                    setCurrentIndex(up);
                    break;
                }
            }
        }
        m_rowBeforeReset = -1;
    });
    fitHeight();
}

void RowListView::setRowDelegate(RowListDelegate *delegate) {
    m_delegate = delegate;
    // The view does not take ownership of a delegate, so it must stay alive as long as it is set
    // here.
    setItemDelegate(delegate);
    fitHeight();
}

void RowListView::setRowsHeightLimit(std::optional<int> limit) {
    m_heightLimit = limit;
    fitHeight();
}

void RowListView::setRowsClickable(bool clickable) {
    m_rowsClickable = clickable;
    // The same hover is applied again for the sake of the cursor, which depends on the new flag.
    setHover(m_hoverRow, m_hoverButton);
}

void RowListView::setRowMargins(const QMargins &margins) {
    setViewportMargins(margins);
    fitHeight();
}

void RowListView::setFitsRows(bool fits) {
    m_fitsRows = fits;
    if (!fits) {
        // A fitted height was set as both minimum and maximum, so both must be released before a
        // layout can resize the list again.
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    }
    fitHeight();
}

// Sums the rows' heights and fixes the list to that, or to the limit when the sum exceeds it. Five
// rows of 30 under a limit of 120 give 120 and scroll; margins of 4 above and below come on top,
// making 128. Rows that add up to exactly the limit do not scroll.
void RowListView::fitHeight() {
    if (!m_delegate || !model() || !m_fitsRows)
        return;
    int rows = 0;
    for (int r = 0; r < model()->rowCount(); ++r)
        rows += m_delegate->rowHeight(model()->index(r, 0));
    const bool scrolls = m_heightLimit && rows > *m_heightLimit;
    setVerticalScrollBarPolicy(m_heightLimit ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    const QMargins m = viewportMargins();
    setFixedHeight((scrolls ? *m_heightLimit : rows) + 2 * frameWidth() + m.top() + m.bottom());
}

// The rectangle is in viewport coordinates and moves with scrolling; an unknown row or id gives an
// empty one.
QRect RowListView::buttonRect(int row, int id) const {
    if (!m_delegate || !model() || row < 0 || row >= model()->rowCount())
        return {};
    const QModelIndex index = model()->index(row, 0);
    for (const RowButton &b : m_delegate->buttons(index, visualRect(index)))
        if (b.id == id)
            return b.rect;
    return {};
}

// Returns the row and button id under a viewport position: {-1, -1} off the rows, on a disabled
// row or without a delegate, and {row, -1} on a row beside its buttons. Where buttons overlap, the
// first one listed wins.
std::pair<int, int> RowListView::hitAt(const QPoint &pos) const {
    const QModelIndex index = indexAt(pos);
    if (!index.isValid() || !(index.flags() & Qt::ItemIsEnabled) || !m_delegate)
        return {-1, -1};
    for (const RowButton &b : m_delegate->buttons(index, visualRect(index)))
        if (b.rect.contains(pos))
            return {index.row(), b.id};
    return {index.row(), -1};
}

void RowListView::setHover(int row, int button) {
    // The cursor is set before the early return below, since it can change while the hovered row
    // and button stay the same.
    const bool hand = (button >= 0 && m_delegate && m_delegate->buttonLook().clickCursor) || (row >= 0 && m_rowsClickable);
    if (hand)
        viewport()->setCursor(Qt::PointingHandCursor);
    else
        viewport()->unsetCursor();
    if (row == m_hoverRow && button == m_hoverButton)
        return;
    m_hoverRow = row;
    m_hoverButton = button;
    viewport()->update();
}

void RowListView::keyPressEvent(QKeyEvent *event) {
    // A key that a widget over a row left unhandled (Return in a field) is not the list's.
    if (!hasFocus()) {
        event->ignore();
        return;
    }
    const QModelIndex current = currentIndex();
    // Enter on the number pad carries the keypad modifier, so that one is ignored. Ctrl+Return is
    // not plain and goes on to QListView.
    const bool plain = !(event->modifiers() & ~Qt::KeypadModifier);
    if (current.isValid() && (current.flags() & Qt::ItemIsEnabled)) {
        const int row = current.row();
        // The owner's handler sees the key first and can replace the Return and Delete handling
        // below by returning true.
        if (onKey && onKey(row, *event)) {
            event->accept();
            return;
        }
        if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
            event->accept();
            Q_EMIT rowActivated(row);
            return;
        }
        if (plain && event->key() == Qt::Key_Delete) {
            event->accept();
            Q_EMIT removeRequested(row);
            return;
        }
    }
    QListView::keyPressEvent(event);
}

void RowListView::mousePressEvent(QMouseEvent *event) {
    // Another mouse button clears the remembered target, so its release cannot complete a click.
    m_pressed = event->button() == Qt::LeftButton ? hitAt(event->pos()) : std::pair{-1, -1};
    QListView::mousePressEvent(event);
}

void RowListView::mouseMoveEvent(QMouseEvent *event) {
    const auto [row, button] = hitAt(event->pos());
    setHover(row, button);
    QListView::mouseMoveEvent(event);
}

void RowListView::mouseReleaseEvent(QMouseEvent *event) {
    const auto pressed = m_pressed;
    m_pressed = {-1, -1};
    // The base handler emits signals whose receivers may delete this list, so the guard is tested
    // before any member is used again.
    QPointer<RowListView> self(this);
    QListView::mouseReleaseEvent(event);
    // The release must hit the pressed target: a press on one button released on another, or on
    // the bare row, does nothing.
    if (!self || event->button() != Qt::LeftButton || pressed.first < 0 || hitAt(event->pos()) != pressed)
        return;
    // The action may rebuild or close what holds the list.
    if (pressed.second >= 0)
        Q_EMIT buttonClicked(pressed.first, pressed.second);
    else if (m_rowsClickable)
        Q_EMIT rowActivated(pressed.first);
}

void RowListView::leaveEvent(QEvent *event) {
    setHover(-1, -1);
    QListView::leaveEvent(event);
}

void RowListView::focusInEvent(QFocusEvent *event) {
    QListView::focusInEvent(event);
    // The focus mark on the current row depends on the focus, so the rows are repainted both here
    // and when the focus goes.
    viewport()->update();
}

void RowListView::focusOutEvent(QFocusEvent *event) {
    QListView::focusOutEvent(event);
    viewport()->update();
}

bool RowListView::viewportEvent(QEvent *event) {
    // Moving from the rows onto the scroll bar leaves the viewport but not the list, so leaveEvent
    // alone would keep the old hover.
    if (event->type() == QEvent::Leave)
        setHover(-1, -1);
    if (event->type() == QEvent::ToolTip && m_delegate) {
        // A button's tooltip where the pointer is on a button; the row's own elsewhere.
        auto *help = static_cast<QHelpEvent *>(event);
        const auto [row, button] = hitAt(help->pos());
        if (row >= 0 && button >= 0) {
            const QModelIndex index = model()->index(row, 0);
            for (const RowButton &b : m_delegate->buttons(index, visualRect(index)))
                if (b.id == button) {
                    if (b.tooltip.isEmpty())
                        QToolTip::hideText();
                    else
                        QToolTip::showText(help->globalPos(), b.tooltip, viewport(), b.rect);
                    // The event ends here even for a button without a tooltip, so the row's own
                    // does not appear over it.
                    return true;
                }
        }
    }
    return QListView::viewportEvent(event);
}

} // namespace pelidorn
