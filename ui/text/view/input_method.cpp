// Input methods in the text view: what an input method asks about the caret (where to show its
// candidate window, the text around the caret) and what it sends (the text being composed, shown
// at the caret, and the committed text, typed as one undo step). This is how Chinese, Japanese and
// other composed text is typed into a side.

#include "ui/text/view/caret_text.h"
#include "ui/text/view/text_diff_view.h"
#include "ui/text/view/view_parts.h"
#include "ui/shell/controls/app_palette.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>

namespace pelidorn {

QRect TextDiffView::caretRectangle() const {
    if (!m_st.caretRow)
        return {};
    const bool left = m_st.caretIsLeft;
    const int row = *m_st.caretRow;
    const DisplayModel &d = *m_st.display;
    if (row < 0 || row >= int(d.displayOfRow.size()))
        return {};
    const int di = d.displayOfRow[size_t(row)];
    if (di < 0 || di >= d.size() || d.rows[size_t(di)].isFold())
        return {};
    PaneView *p = pane(left);
    const DiffLineInputs in = lineInputsFor(row, left);
    // Measuring fills the renderer's layout cache, which is no part of the view's visible state.
    auto *self = const_cast<TextDiffView *>(this);
    const double x = self->renderer(left).xOfColumn(m_st.caretColumn, p->width(), in, appPaletteOf(this),
                                                    {m_st.layoutGeneration, row, left});
    const int top = int(d.tops[size_t(di)] - verticalOffset(left));
    return QRect(p->mapTo(self, QPoint(int(x), top)), QSize(2, d.heightOf(di)));
}

QVariant TextDiffView::inputMethodQuery(Qt::InputMethodQuery query) const {
    const bool caret = m_st.caretRow.has_value();
    const bool left = m_st.caretIsLeft;
    // Without a caret yet the view takes composed text when a side does: the toolkit gives an input
    // method the focus only when the view takes it, and the first click into a pane places the
    // caret after that.
    const bool editable = caret ? (left ? m_in.leftEditable : m_in.rightEditable) : (m_in.leftEditable || m_in.rightEditable);
    auto *self = const_cast<TextDiffView *>(this);
    switch (query) {
    case Qt::ImEnabled: return editable;
    case Qt::ImCursorRectangle: return caretRectangle();
    case Qt::ImFont: return DiffLineRenderer::lineFont(m_in.fontSize);
    case Qt::ImHints: return int(Qt::ImhMultiLine);
    case Qt::ImCursorPosition:
    case Qt::ImAnchorPosition: {
        if (!caret)
            return 0;
        const QString line = self->lineTextAt(*m_st.caretRow, left);
        const bool anchorHere = query == Qt::ImAnchorPosition && m_st.selectionAnchorRow == m_st.caretRow;
        return clampCaretColumn(line, anchorHere ? m_st.selectionAnchorColumn : m_st.caretColumn);
    }
    case Qt::ImSurroundingText: return caret ? self->lineTextAt(*m_st.caretRow, left) : QString();
    case Qt::ImCurrentSelection: return caret ? self->selectedText() : QString();
    default: return QWidget::inputMethodQuery(query);
    }
}

void TextDiffView::inputMethodEvent(QInputMethodEvent *event) {
    const bool left = m_st.caretIsLeft;
    if (!m_st.caretRow || !(left ? m_in.leftEditable : m_in.rightEditable)) {
        // Nothing can be typed here: the composition is dropped.
        m_st.preedit.clear();
        event->ignore();
        return;
    }
    const QString commit = event->commitString();
    if (!commit.isEmpty()) {
        // The whole commit is one edit with its own undo step, like a paste.
        if (m_st.selectionAnchorRow) {
            snapshotBeforeEdit(left);
            if (const auto at = deleteSelection(left))
                insertTextAtCaret(left, at->first, commit);
        } else if (const auto lineIndex = lineIndexOf(*m_st.caretRow, left)) {
            snapshotBeforeEdit(left);
            m_st.caretColumn = clampCaretColumn(lineTextAt(*m_st.caretRow, left), m_st.caretColumn);
            insertTextAtCaret(left, *lineIndex, commit);
        }
    }
    m_st.preedit = event->preeditString();
    pane(left)->update();
    event->accept();
    QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle | Qt::ImSurroundingText | Qt::ImCursorPosition);
}

void TextDiffView::updateInputMethod() {
    // The caret's side decides whether keys go to the input method (a read-only side takes none).
    if (hasFocus())
        QGuiApplication::inputMethod()->update(Qt::ImEnabled | Qt::ImCursorRectangle | Qt::ImSurroundingText |
                                               Qt::ImCursorPosition);
}

} // namespace pelidorn
