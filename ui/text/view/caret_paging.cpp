// Moving through the text view from the keyboard beyond the caret keys of its key table: PageUp
// and PageDown move the caret by a page of rows and scroll the pane with it; Ctrl+Home and Ctrl+End
// go to the first and the last line of the caret's side; Tab and Shift+Tab go from one pane to
// the other before they leave the view. Each pane is named by its side's file (or its side when it shows
// no file) for assistive technology, and the view by the pane the caret is in.

#include "engine/path_names.h"
#include "l10n/app_localizations.h"
#include "ui/text/view/caret_text.h"
#include "ui/text/view/text_diff_view.h"
#include "ui/text/view/view_parts.h"

#include <QAccessible>
#include <QFocusEvent>
#include <QScrollBar>

#include <algorithm>

namespace pelidorn {

int TextDiffView::pageRowCount(bool left) const {
    // One row of the page stays in view, as editors keep a line of context.
    return std::max(1, pane(left)->height() / std::max(1, lineHeight()) - 1);
}

int TextDiffView::rowsAway(int row, bool left, int count, bool down) const {
    int found = row;
    const int rows = m_st.model.rowCount();
    for (int r = row + (down ? 1 : -1); count > 0 && r >= 0 && r < rows; r += down ? 1 : -1)
        if (lineIndexOf(r, left)) {
            found = r;
            --count;
        }
    return found;
}

std::optional<int> TextDiffView::endRowOfSide(bool left, bool last) const {
    const int rows = m_st.model.rowCount();
    for (int i = 0; i < rows; ++i) {
        const int r = last ? rows - 1 - i : i;
        if (lineIndexOf(r, left))
            return r;
    }
    return std::nullopt;
}

void TextDiffView::scrollByPage(bool left, bool down) {
    const int step = std::max(lineHeight(), pane(left)->height() - lineHeight());
    setVerticalOffset(left, verticalOffset(left) + (down ? step : -step));
}

void TextDiffView::keepRowInView(int row, bool left) {
    const DisplayModel &d = *m_st.display;
    if (row < 0 || row >= int(d.displayOfRow.size()))
        return;
    const int di = d.displayOfRow[size_t(row)];
    if (di < 0 || di >= d.size())
        return;
    const int top = int(d.tops[size_t(di)]);
    const int bottom = int(d.tops[size_t(di) + 1]);
    const int offset = verticalOffset(left);
    const int height = pane(left)->height();
    if (top < offset)
        setVerticalOffset(left, top);
    else if (bottom > offset + height)
        setVerticalOffset(left, bottom - height);
}

bool TextDiffView::enterPane(bool left) {
    // The side's lines are read on first use; until then no row holds a line of it.
    sideLines(left);
    std::optional<int> row;
    if (m_st.caretRow && lineIndexOf(*m_st.caretRow, left)) {
        row = m_st.caretRow;
    } else {
        // The first row shown at the top of the pane that holds a line of the side.
        const DisplayModel &d = *m_st.display;
        for (int di = std::max(0, d.displayAt(verticalOffset(left))); di >= 0 && di < d.size(); ++di) {
            const DisplayRow &dr = d.rows[size_t(di)];
            if (!dr.isFold() && lineIndexOf(dr.changeIndex, left)) {
                row = dr.changeIndex;
                break;
            }
        }
    }
    if (!row)
        return false;
    moveCaret(*row, left, clampCaretColumn(lineTextAt(*row, left), m_st.caretColumn));
    nameSides();
    return true;
}

bool TextDiffView::focusNextPrevChild(bool next) {
    // A search field inside the view asks its parent too; only the view's own focus switches panes.
    // Without a caret the view stands for its left pane (as when a comparison has just opened).
    const bool inLeft = m_st.caretRow ? m_st.caretIsLeft : true;
    if (hasFocus() && inLeft == next && enterPane(!next)) {
        // The focus stays on the view, so the toolkit tells nobody: assistive technology learns of
        // the pane Tab came to, named for its side, as a focus change (or it keeps announcing the
        // side that was left).
        QAccessibleEvent focus(this, QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
        return true;
    }
    return QWidget::focusNextPrevChild(next);
}

void TextDiffView::focusInEvent(QFocusEvent *event) {
    QWidget::focusInEvent(event);
    // Tab comes into the left pane, Shift+Tab into the right one.
    if (event->reason() == Qt::TabFocusReason)
        enterPane(true);
    else if (event->reason() == Qt::BacktabFocusReason)
        enterPane(false);
}

void TextDiffView::nameSides() {
    for (const bool left : {true, false}) {
        const std::optional<QString> &path = left ? m_in.leftPath : m_in.rightPath;
        QString name = path ? pathBaseName(*path) : QString();
        if (name.isEmpty())
            name = left ? appLocalizationsOf().leftSide() : appLocalizationsOf().rightSide();
        if (pane(left)->accessibleName() != name)
            pane(left)->setAccessibleName(name);
    }
    const QString current = pane(m_st.caretIsLeft)->accessibleName();
    if (accessibleName() != current)
        setAccessibleName(current);
}

} // namespace pelidorn
