// The page keys and the document ends of the text view: PageUp and PageDown move the caret by a
// page of rows and scroll the pane with it; Ctrl+Home and Ctrl+End go to the first and the last
// line of the caret's side and bring it into view.

#include "ui/text/view/text_diff_view.h"
#include "ui/text/view/view_parts.h"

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

} // namespace pelidorn
