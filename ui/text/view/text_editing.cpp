// Caret, selection, in-place editing and the key handler of the side-by-side view. A side with a
// document is read from it and edited in place through the caller; a side without one is edited in
// the view's own list and handed to the caller whole. The caller patches or recomputes the change
// list and passes it back; the caret survives that.

#include "ui/shell/controls/app_palette.h"
#include "ui/shell/window/commands.h"
#include "ui/shell/window/dialogs.h"
#include "ui/text/view/caret_text.h"
#include "ui/text/view/copy_lines.h"
#include "ui/text/view/text_diff_view.h"
#include "ui/text/view/view_parts.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace pelidorn {

namespace {

// Interval in milliseconds of the blink timer, used both when the caret moves and when the view is
// shown again with a caret.
constexpr int kBlinkMs = 530;

// The 1-based line number a row has on one side, or none where that side has no line in the row.
// The reference points into the row, so it must not outlive it.
const std::optional<int> &lineOf(const DiffLine &r, bool left) { return left ? r.leftLine : r.rightLine; }

} // namespace

// Hands out the reference itself, so assigning through it replaces the clock that the undo history
// reads.
std::function<qint64()> &TextDiffView::editClock() { return UndoHistory::typingClock(); }

// A zero timer runs the function from the event loop once the current event is done. The view is
// the timer's context, so a view destroyed before then drops the call, and the lambdas may capture
// `this`.
void TextDiffView::afterFrame(std::function<void()> f) { QTimer::singleShot(0, this, std::move(f)); }

// ----- side lines -----

const TextDocument *TextDiffView::documentOf(bool left) const {
    const TextDocument *doc = (left ? m_in.leftDocument : m_in.rightDocument).get();
    // A document without lines counts as no document, which sends the side to the list built from
    // the rows. The pointer is not owned by the caller: the inputs keep the document alive.
    return doc && doc->hasLines() ? doc : nullptr;
}

// Builds both sides' lists and notes their line counts, which applySideEdit later compares with to
// learn whether an edit to an own list changed the number of lines.
void TextDiffView::rebuildSideLines() {
    // A side with a document needs no list of its own.
    for (const bool left : {true, false}) {
        std::optional<QStringList> &own = left ? m_st.leftSideLines : m_st.rightSideLines;
        const TextDocument *doc = documentOf(left);
        // A side with a document still gets an empty list rather than none: sideLines takes a
        // missing list as not built yet and would otherwise rebuild at each call.
        own = doc ? QStringList() : sideLinesOf(*m_in.changes, left);
        (left ? m_st.leftBuiltCount : m_st.rightBuiltCount) = int(doc ? doc->lines().size() : own->size());
    }
}

const QStringList *TextDiffView::shownLines(bool left) const {
    if (const TextDocument *doc = documentOf(left))
        return &doc->lines();
    const std::optional<QStringList> &own = left ? m_st.leftSideLines : m_st.rightSideLines;
    // The pointer leads into the view's state, so it shows later edits and must not be kept across
    // a rebuild.
    return own ? &*own : nullptr;
}

const QStringList &TextDiffView::sideLines(bool left) {
    // One missing list rebuilds both from the rows. After that shownLines has a list or a document
    // for either side, so the dereference below cannot meet null. Callers get a live reference and
    // copy the lines they still need after an edit.
    if (!m_st.leftSideLines || !m_st.rightSideLines)
        rebuildSideLines();
    return *shownLines(left);
}

// The single place where the edits here change lines. It touches neither the caret nor the cached
// layouts nor the callbacks that follow an edit; a caller that gets true finishes with
// applySideEdit. `caretLine` matters only for a side with a document.
bool TextDiffView::replaceSideLines(bool left, int first, int removed, const QStringList &inserted, int caretLine) {
    if (!(left ? m_in.leftEditable : m_in.rightEditable))
        return false;
    // Makes sure the own lists exist, since the branch without a document dereferences them
    // directly.
    sideLines(left);
    if (documentOf(left)) {
        if (!m_in.onEditLines)
            return false;
        // The caller's rows may follow the edit at once: the caret goes with its line.
        m_st.keepViewState = true;
        m_st.pendingCaretLine = caretLine;
        m_st.pendingCaretIsLeft = left;
        // A refused edit brings no new rows, so the hold on the caret is taken back; left in
        // place, it would apply to the next change list, whatever caused that one.
        if (!m_in.onEditLines(left, first, removed, inserted)) {
            m_st.keepViewState = false;
            m_st.pendingCaretLine.reset();
            return false;
        }
    } else {
        replaceLinesInPlace(left ? *m_st.leftSideLines : *m_st.rightSideLines, first, removed, inserted);
    }
    // The flag stays set until applySideEdit clears it, so two steps count as one edit. Typing
    // over a selection of three lines first replaces 3 lines by 1, which sets it, then 1 by 1,
    // which leaves it set: the edit as a whole still counts as one that changed the line count.
    if (removed != inserted.size())
        m_st.editChangedCount = true;
    return true;
}

// Turns a change row into a 0-based index into the side's current lines, so line number 5 gives 4.
// None comes back for a row out of range, a row without a line on this side, a list not built yet,
// or a number past the end of the list, as can happen while lines have been removed but the rows
// are still the old ones.
std::optional<int> TextDiffView::lineIndexOf(int row, bool left) const {
    if (row < 0 || row >= m_st.model.rowCount())
        return std::nullopt;
    const std::optional<int> &ln = lineOf(m_st.model.row(row), left);
    const QStringList *lines = shownLines(left);
    if (!ln || !lines || *ln < 1 || *ln > lines->size())
        return std::nullopt;
    return *ln - 1;
}

bool TextDiffView::caretOnLeft() const { return m_st.caretIsLeft; }

// Sums the lines before the caret, each with one more for its line break, then adds the column.
// With the lines "ab" and "cde" and the caret at column 2 of the second, that is 3 + 2 = 5. The
// column is limited to the line's length because the stored one may lie beyond it.
int TextDiffView::caretOffset(bool left) {
    if (!m_st.caretRow || m_st.caretIsLeft != left)
        return 0;
    const QStringList &lines = sideLines(left);
    const std::optional<int> line = lineIndexOf(*m_st.caretRow, left);
    if (!line)
        return 0;
    int offset = 0;
    for (int i = 0; i < *line; ++i)
        offset += int(lines[i].size()) + 1;
    return offset + std::clamp(m_st.caretColumn, 0, int(lines[*line].size()));
}

// Gives an empty text for a row without a line on this side, so callers that must tell it from an
// empty line ask lineIndexOf. The lists are built first because lineIndexOf is const and cannot
// build them.
QString TextDiffView::lineTextAt(int row, bool left) {
    const QStringList &lines = sideLines(left);
    const auto idx = lineIndexOf(row, left);
    return idx ? lines.at(*idx) : QString();
}

// ----- caret and selection -----

void TextDiffView::restartBlink() {
    // Starting the interval anew with the caret shown keeps it solid while it is being moved. In a
    // hidden view the timer stays stopped until showEvent starts it.
    m_blink->stop();
    m_st.caretVisible = true;
    if (isVisible())
        m_blink->start(kBlinkMs);
}

// Places the caret and drops any selection. The row is taken as given, so callers check it first,
// and the column is bounded only from below: code that uses it clamps it to the line.
void TextDiffView::moveCaret(int row, bool left, int column) {
    sideLines(left);
    setFocus();
    m_st.selectionAnchorRow.reset();
    m_st.selectionAnchorColumn = 0;
    m_st.caretRow = row;
    m_st.caretIsLeft = left;
    m_st.caretColumn = std::max(0, column);
    restartBlink();
    refreshAll();
    updateInputMethod();
    // The scroll waits for the event loop and is skipped if the caret has since gone to another
    // row or side. It reads the column at that time, so a newer column on the same row is the one
    // shown.
    afterFrame([this, row, left] {
        if (m_st.caretRow == row && m_st.caretIsLeft == left)
            ensureCaretVisible(left, m_st.caretColumn, lineTextAt(row, left));
    });
}

// Moves the caret while the other end stays. The first extension makes the old caret the anchor
// and later ones keep it: from row 3, column 2, extending to row 5 and then to row 7 leaves the
// anchor at (3, 2).
void TextDiffView::extendSelection(int row, bool left, int column) {
    sideLines(left);
    setFocus();
    // A selection lies within one side. Extending into the other pane drops the anchor, so this
    // call merely places the caret there and the next one starts a selection.
    if (m_st.caretRow && m_st.caretIsLeft != left) {
        m_st.selectionAnchorRow.reset();
        m_st.selectionAnchorColumn = 0;
    } else if (!m_st.selectionAnchorRow && m_st.caretRow) {
        m_st.selectionAnchorRow = m_st.caretRow;
        m_st.selectionAnchorColumn = m_st.caretColumn;
    }
    m_st.caretRow = row;
    m_st.caretIsLeft = left;
    m_st.caretColumn = std::max(0, column);
    restartBlink();
    refreshAll();
    updateInputMethod();
    afterFrame([this, row, left] {
        if (m_st.caretRow == row && m_st.caretIsLeft == left)
            ensureCaretVisible(left, m_st.caretColumn, lineTextAt(row, left));
    });
}

// Selects from the start of the first row with a line on this side to the end of the last,
// skipping rows that only the other side fills. A side without lines leaves everything as it was.
// No ensureCaretVisible is scheduled here, although the caret goes to the end.
void TextDiffView::selectAllOnSide(bool left) {
    std::optional<int> first, last;
    for (int i = 0; i < m_st.model.rowCount(); ++i) {
        if (!lineOf(m_st.model.row(i), left))
            continue;
        if (!first)
            first = i;
        last = i;
    }
    if (!first)
        return;
    setFocus();
    m_st.selectionAnchorRow = *first;
    m_st.selectionAnchorColumn = 0;
    m_st.caretRow = *last;
    m_st.caretIsLeft = left;
    m_st.caretColumn = int(lineTextAt(*last, left).size());
    restartBlink();
    refreshAll();
    updateInputMethod();
}

std::optional<std::pair<std::pair<int, int>, std::pair<int, int>>> TextDiffView::selectionEnds() const {
    if (!m_st.selectionAnchorRow || !m_st.caretRow)
        return std::nullopt;
    const std::pair<int, int> a{*m_st.selectionAnchorRow, m_st.selectionAnchorColumn};
    const std::pair<int, int> c{*m_st.caretRow, m_st.caretColumn};
    // Orders the ends by row, then by column: an anchor at (5, 2) with the caret at (3, 7) gives
    // (3, 7) as the start. An anchor equal to the caret gives an empty range, not none.
    const bool anchorFirst = a.first < c.first || (a.first == c.first && c.second >= a.second);
    return anchorFirst ? std::pair{a, c} : std::pair{c, a};
}

QString TextDiffView::selectedText() {
    const auto ends = selectionEnds();
    if (!ends)
        return QString();
    const bool left = m_st.caretIsLeft;
    sideLines(left);
    const auto [start, end] = *ends;
    QString out;
    // Rows without a line on the caret's side add nothing, not even a break. A break follows each
    // line but that of the end row, so "abc" from column 1 to column 2 of the next line "def"
    // gives "bc", a break and "de".
    for (int row = start.first; row <= end.first; ++row) {
        if (!lineIndexOf(row, left))
            continue;
        const QString line = lineTextAt(row, left);
        const int s = clampCaretColumn(line, start.second);
        const int e = clampCaretColumn(line, end.second);
        if (start.first == end.first) {
            out += line.mid(s, std::max(0, e - s));
        } else if (row == start.first) {
            out += line.mid(s);
            out += QLatin1Char('\n');
        } else if (row == end.first) {
            out += line.left(e);
        } else {
            out += line;
            out += QLatin1Char('\n');
        }
    }
    return out;
}

// Without a selection this would put an empty text on the clipboard, so the key handler calls it
// only while an anchor is set.
void TextDiffView::copySelection() { QGuiApplication::clipboard()->setText(selectedText()); }

void TextDiffView::cutSelection(bool left) {
    // The order matters: the snapshot needs the lines as they are before the edit, and the
    // clipboard text must be read while the lines and the selection still exist.
    snapshotBeforeEdit(left);
    QGuiApplication::clipboard()->setText(selectedText());
    if (const auto at = deleteSelection(left))
        applySideEdit(left, at->first, at->second);
}

// ----- edits -----

std::optional<std::pair<int, int>> TextDiffView::deleteSelection(bool left) {
    // Joins the head of the start line with the tail of the end line and replaces the lines
    // between them by that one line. Selecting from column 2 of "hello" to column 3 of "world",
    // two lines below, turns three lines into "held". The caller still has to finish with
    // applySideEdit, directly or through a further insert.
    const auto ends = selectionEnds();
    if (!ends)
        return std::nullopt;
    const QStringList &lines = sideLines(left);
    const auto [start, end] = *ends;
    const auto startIdx = lineIndexOf(start.first, left);
    if (!startIdx)
        return std::nullopt;
    // Copied, because the edit below changes the list that `lines` refers to.
    const QString startLine = lines.at(*startIdx);
    const int s = clampCaretColumn(startLine, start.second);
    if (start.first == end.first) {
        const int e = std::max(s, clampCaretColumn(startLine, end.second));
        if (!replaceSideLines(left, *startIdx, 1, {startLine.left(s) + startLine.mid(e)}, *startIdx))
            return std::nullopt;
    } else {
        const auto endIdx = lineIndexOf(end.first, left);
        // An end row that has no line, or whose line comes before the start's, gives no range to
        // remove, and nothing is changed.
        if (!endIdx || *endIdx < *startIdx)
            return std::nullopt;
        const QString endLine = lines.at(*endIdx);
        if (!replaceSideLines(left, *startIdx, *endIdx - *startIdx + 1,
                              {startLine.left(s) + endLine.mid(clampCaretColumn(endLine, end.second))}, *startIdx))
            return std::nullopt;
    }
    // A selection's rows may have been rebuilt under the edit: the start's line holds the caret.
    m_st.caretRow = m_st.model.rows ? changeRowOfLine(*m_st.model.rows, left, *startIdx, start.first).value_or(start.first)
                                    : start.first;
    m_st.caretIsLeft = left;
    // A following insertTextAtCaret or insertLineBreak reads its column from the state, so it has
    // to be the selection's start by now.
    m_st.caretColumn = s;
    m_st.selectionAnchorRow.reset();
    m_st.selectionAnchorColumn = 0;
    return std::pair{*startIdx, s};
}

// The line comes from the argument but the column from the state, so the caret column must be set
// before the call. The text becomes part of one list entry and therefore must not hold line
// breaks. An index outside the list is ignored.
void TextDiffView::insertTextAtCaret(bool left, int lineIndex, const QString &text) {
    const QStringList &lines = sideLines(left);
    if (lineIndex < 0 || lineIndex >= lines.size())
        return;
    const QString line = lines.at(lineIndex);
    const int c = clampCaretColumn(line, m_st.caretColumn);
    // With "abcd", column 2 and the text "xy", the line becomes "abxycd" and the caret goes to
    // column 4.
    if (replaceSideLines(left, lineIndex, 1, {line.left(c) + text + line.mid(c)}, lineIndex))
        applySideEdit(left, lineIndex, c + int(text.size()));
}

void TextDiffView::insertLineBreak(bool left, int lineIndex) {
    const QStringList &lines = sideLines(left);
    if (lineIndex < 0 || lineIndex >= lines.size())
        return;
    const QString line = lines.at(lineIndex);
    const int c = clampCaretColumn(line, m_st.caretColumn);
    // One line becomes two and the caret starts the second. At column 0 the first of them is
    // empty; at the end of the line the second is.
    if (replaceSideLines(left, lineIndex, 1, {line.left(c), line.mid(c)}, lineIndex + 1))
        applySideEdit(left, lineIndex + 1, 0);
}

void TextDiffView::deleteBackward(bool left, int lineIndex) {
    const QStringList &lines = sideLines(left);
    if (lineIndex < 0 || lineIndex >= lines.size())
        return;
    const QString line = lines.at(lineIndex);
    const int c = clampCaretColumn(line, m_st.caretColumn);
    // Within the line the character before the caret goes. At column 0 the line is joined to the
    // one above, and on the first line nothing happens.
    if (c > 0) {
        const int p = previousCaretColumn(line, c);
        if (replaceSideLines(left, lineIndex, 1, {line.left(p) + line.mid(c)}, lineIndex))
            applySideEdit(left, lineIndex, p);
    } else if (lineIndex > 0) {
        const QString previous = lines.at(lineIndex - 1);
        const int previousLength = int(previous.size());
        // The caret lands on the seam: "ab" and "cd" become "abcd" with the caret at column 2, the
        // length the upper line had.
        if (replaceSideLines(left, lineIndex - 1, 2, {previous + line}, lineIndex - 1))
            applySideEdit(left, lineIndex - 1, previousLength);
    }
}

void TextDiffView::deleteForward(bool left, int lineIndex) {
    const QStringList &lines = sideLines(left);
    if (lineIndex < 0 || lineIndex >= lines.size())
        return;
    const QString line = lines.at(lineIndex);
    const int c = clampCaretColumn(line, m_st.caretColumn);
    // The mirror of deleteBackward: the caret stays and the text after it moves up. At the end of
    // a line the next line is joined on; at the end of the last line nothing happens.
    if (c < line.size()) {
        if (replaceSideLines(left, lineIndex, 1, {line.left(c) + line.mid(nextCaretColumn(line, c))}, lineIndex))
            applySideEdit(left, lineIndex, c);
    } else if (lineIndex + 1 < lines.size()) {
        if (replaceSideLines(left, lineIndex, 2, {line + lines.at(lineIndex + 1)}, lineIndex))
            applySideEdit(left, lineIndex, c);
    }
}

// Must run before the lines change, since it passes the list as it stands at that moment.
void TextDiffView::snapshotBeforeEdit(bool left) {
    if (m_in.onRecordEdit)
        m_in.onRecordEdit(left, sideLines(left));
}

void TextDiffView::recordTyping(bool left) {
    if (m_in.onRecordTyping)
        m_in.onRecordTyping(left, sideLines(left));
    else
        snapshotBeforeEdit(left);
}

// The common end of the edits: it decides whether the line count was kept, holds the caret's line
// for the next change list, drops outdated layouts, then tells the caller and asks for a patch or
// a recompute. The lines themselves were already changed by replaceSideLines.
void TextDiffView::applySideEdit(bool left, int lineIndex, int column) {
    if (!(left ? m_in.leftEditable : m_in.rightEditable))
        return;
    const bool inDocument = documentOf(left) != nullptr;
    // A document's edit that changed the line count had the rows rebuilt under it already; the
    // caret went to its line then.
    const bool countKept = inDocument ? !m_st.editChangedCount
                                      : int(sideLines(left).size()) == (left ? m_st.leftBuiltCount : m_st.rightBuiltCount);
    m_st.editChangedCount = false;
    // The hold is not set again for a document whose line count changed: its rows are already
    // replaced, so a second hold would be left over for the next, possibly unrelated, change list.
    if (!inDocument || countKept) {
        m_st.keepViewState = true;
        m_st.pendingCaretLine = lineIndex;
        m_st.pendingCaretIsLeft = left;
    }
    m_st.caretColumn = column;
    // A copy, not the reference from sideLines: the callbacks below may replace the view's lists
    // or delete the view while the lines are still being passed on.
    const QStringList lines = sideLines(left);
    // The painted text comes from the side's lines: an edit that kept the line count changed the
    // edited line's row alone, any other moved the lines of every row below.
    const std::optional<int> editedRow =
        countKept && m_st.model.rows
            ? changeRowOfLine(*m_st.model.rows, left, lineIndex, m_st.caretRow.value_or(-1))
            : std::nullopt;
    if (editedRow) {
        m_leftRenderer.forgetRow(*editedRow);
        m_rightRenderer.forgetRow(*editedRow);
    } else {
        // A raised generation retires the cached layouts of both sides at once, where the branch
        // above forgets a single row.
        ++m_st.layoutGeneration;
    }
    // The callbacks and the signal run foreign code that may delete the view. Each check of `self`
    // has to come before the next use of a member.
    QPointer<TextDiffView> self(this);
    // A document holds the edit already.
    if (m_in.onSideLinesChanged && !inDocument)
        m_in.onSideLinesChanged(left, lines);
    if (!self)
        return;
    Q_EMIT sideEdited(left, lines);
    if (!self)
        return;
    // Typing a character patches the rows in place; Enter changes the line count and needs a full
    // comparison. An edit that kept the count also goes to the recompute when there is no patch
    // callback.
    if (m_in.onPatchRows && countKept) {
        m_in.onPatchRows(left, lineIndex, lines);
    } else if (m_in.onRecompute) {
        // The caller reports its own failures; the view only waits for the new change list.
        (void)m_in.onRecompute();
    }
    if (!self)
        return;
    refreshAll();
    // The caret is read when this runs, not captured, because new rows may have moved it by then.
    afterFrame([this] {
        if (m_st.caretRow)
            ensureCaretVisible(m_st.caretIsLeft, m_st.caretColumn, lineTextAt(*m_st.caretRow, m_st.caretIsLeft));
    });
}

// Scrolls sideways just far enough to keep the caret 8 pixels inside the text area. With 400
// pixels of width and an offset of 0, a caret at 500 lies past 392, so the offset becomes 500 -
// 400 + 8 = 108. Back at 50, which is less than 108 + 8, it becomes 42.
void TextDiffView::ensureCaretVisible(bool left, int column, const QString &lineText) {
    QScrollBar *bar = left ? m_leftH : m_rightH;
    PaneView *p = pane(left);
    const double w = p->width() - kTextLeft;
    if (w <= 0)
        return;
    const double o = horizontalOffset(left);
    double x = 0;
    // Column 0 is at x = 0 by definition and needs no layout.
    if (column >= 1) {
        DiffLineInputs in;
        in.text = lineText;
        in.fontSize = m_in.fontSize;
        in.showWhitespace = m_in.showWhitespace;
        in.horizontalOffset = o;
        // The renderer gives a position in the scrolled pane; taking off the text margin and
        // adding the offset turns it into one in the unscrolled line, which the comparisons below
        // use.
        x = renderer(left).xOfColumn(column, p->width(), in, appPaletteOf(this)) - kTextLeft + o;
    }
    double target = o;
    if (x < o + 8)
        target = x - 8;
    else if (x > o + w - 8)
        target = x - w + 8;
    // The edited line may be longer than the longest line the rows knew of.
    if (target > bar->maximum())
        bar->setMaximum(int(std::ceil(target)));
    target = std::clamp(target, 0.0, double(bar->maximum()));
    // Offsets that round to the same pixel are left alone, so tiny differences cause no scroll.
    if (std::lround(target) != std::lround(o))
        setHorizontalOffset(left, target);
}

// ----- pointer -----

void TextDiffView::pointerDownOnLine(int row, bool left, int column, bool shift) {
    // A press on a row without a line on this side places no caret and does not set the pressed
    // flag, without which dragSelect does nothing.
    if (row < 0 || row >= m_st.model.rowCount() || !lineOf(m_st.model.row(row), left))
        return;
    m_st.pointerPressed = true;
    if (shift)
        extendSelection(row, left, column);
    else
        moveCaret(row, left, column);
}

// Finds the row under the pointer by walking the display rows from the start row and subtracting
// their heights, as folds and lines may differ in height. A drag stays on the side where the caret
// is.
void TextDiffView::dragSelect(int startRow, bool left, double x, double y) {
    if (!m_st.pointerPressed)
        return;
    if (m_st.caretRow && m_st.caretIsLeft != left)
        return;
    const DisplayModel &d = *m_st.display;
    if (startRow < 0 || startRow >= int(d.displayOfRow.size()))
        return;
    int target = startRow;
    const int d0 = d.displayOfRow[startRow];
    // Despite its name this gives the first or the last display row that is not a fold, depending
    // on the flag; it serves drags beyond either end of the content.
    auto lastLineRow = [&](bool fromEnd) {
        for (int k = 0; k < d.size(); ++k) {
            const DisplayRow &dr = d.rows[fromEnd ? d.size() - 1 - k : k];
            if (!dr.isFold())
                return dr.changeIndex;
        }
        return startRow;
    };
    // A start row that is not shown as a line of its own, for example inside a fold, gives no
    // point to measure from, and the target stays the start row.
    if (d0 >= 0 && !d.rows[d0].isFold() && d.rows[d0].changeIndex == startRow) {
        int found = -1;
        if (y >= 0 && y < d.heightOf(d0)) {
            found = d0;
        } else if (y >= 0) {
            // With rows 20 high, y = 45 leaves 25 below the start row; the next row uses 20, and
            // the remaining 5 falls into the second row below.
            double rest = y - d.heightOf(d0);
            for (int k = d0 + 1; k < d.size(); ++k) {
                if (rest < d.heightOf(k)) {
                    found = k;
                    break;
                }
                rest -= d.heightOf(k);
            }
            if (found < 0)
                target = lastLineRow(true);
        } else {
            // The walk upwards accepts an equal height where the one downwards does not, because a
            // row's top edge belongs to it: with rows 20 high, y = -20 is still the row directly
            // above, while y = 20 is already the row below.
            double rest = -y;
            for (int k = d0 - 1; k >= 0; --k) {
                if (rest <= d.heightOf(k)) {
                    found = k;
                    break;
                }
                rest -= d.heightOf(k);
            }
            if (found < 0)
                target = lastLineRow(false);
        }
        // A fold has no line to put the caret on, so over a fold the target falls back to the
        // start row.
        if (found >= 0)
            target = d.rows[found].isFold() ? startRow : d.rows[found].changeIndex;
    }
    int column = 0;
    const DiffLineInputs in = lineInputsFor(target, left);
    if (!in.isPlaceholder)
        column = clampCaretColumn(lineTextAt(target, left),
                                  renderer(left).columnAtX(x, pane(left)->width(), in, appPaletteOf(this),
                                                           {m_st.layoutGeneration, target, left}));
    // Without a change nothing is extended. This spares repaints, and it also keeps a small
    // movement within one character after a press from setting an anchor, which would count as a
    // selection.
    if (target != m_st.caretRow || column != m_st.caretColumn)
        extendSelection(target, left, column);
}

void TextDiffView::pointerUp() { m_st.pointerPressed = false; }

// ----- keys -----

void TextDiffView::keyPressEvent(QKeyEvent *event) {
    // A command's key that reaches the view directly (not through the shortcut map) runs it.
    if (runCommandForKey(this, event)) {
        event->accept();
        return;
    }
    // Keys a search field leaves alone travel up to the view; they are not the caret's.
    QWidget *focus = QApplication::focusWidget();
    const bool inSearch = focus && (m_leftSearch->isAncestorOf(focus) || m_rightSearch->isAncestorOf(focus));
    if (!inSearch && handleTextViewKey(event)) {
        event->accept();
        return;
    }
    // Keys not handled here go to the base class, which passes them on to the parent.
    QWidget::keyPressEvent(event);
}

void TextDiffView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (!m_shownOnce || m_focusedWhenHidden)
        setFocus();
    m_shownOnce = true;
    // Resumes the blinking that restartBlink leaves off while the view is hidden.
    if (m_st.caretRow && !m_blink->isActive())
        m_blink->start(kBlinkMs);
}

void TextDiffView::hideEvent(QHideEvent *event) {
    // Sent before the focus moves away from a hidden widget.
    const QWidget *f = QApplication::focusWidget();
    // isAncestorOf does not count the widget itself, hence the separate test for the view holding
    // the focus.
    m_focusedWhenHidden = f && (f == this || isAncestorOf(f));
    QWidget::hideEvent(event);
}

// The checks run from wide to narrow: keys that work anywhere, keys that need a caret, keys that
// need a line under it, and last those that need an editable side. A read-only side can therefore
// still be navigated and copied from. A key moved to another group changes when it works.
bool TextDiffView::handleTextViewKey(QKeyEvent *e) {
    if (e->type() != QEvent::KeyPress)
        return false;
    const int key = e->key();
    const Qt::KeyboardModifiers mods = e->modifiers();
    const bool ctrl = mods.testFlag(Qt::ControlModifier);
    const bool shift = mods.testFlag(Qt::ShiftModifier);
    // Keeps Ctrl+Shift+Z, which is redo, from being taken as undo.
    const bool ctrlOnly = ctrl && !shift;

    // 1: the shortcuts dialog (Shift+/ arrives as "?" on most layouts).
    if (ctrl && shift && (key == Qt::Key_Slash || key == Qt::Key_Question)) {
        if (m_in.onShowShortcuts) {
            m_in.onShowShortcuts();
        } else {
            auto *dialog = new KeyboardShortcutsDialog(window());
            // open() returns at once and nothing here keeps the pointer, so the dialog deletes
            // itself when closed.
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            dialog->open();
        }
        return true;
    }
    // 2-5: the Escape chain.
    if (key == Qt::Key_Escape) {
        // One press ends one thing. With the search open and text selected, the first Escape
        // closes the search and the second drops the selection; with nothing left to end the key
        // is passed on.
        if (m_st.searchVisible) {
            closeSearch();
            return true;
        }
        if (m_st.pendingAnchorLeftLine) {
            m_st.pendingAnchorLeftLine.reset();
            refreshAll();
            return true;
        }
        if (m_st.selectionAnchorRow) {
            m_st.selectionAnchorRow.reset();
            m_st.selectionAnchorColumn = 0;
            refreshAll();
            return true;
        }
        return false;
    }
    // 6-7: undo and redo, on every side.
    if (ctrlOnly && key == Qt::Key_Z) {
        if (m_in.onUndo)
            m_in.onUndo();
        // The key counts as handled even without a callback, so it does not travel on to a parent.
        return true;
    }
    if ((ctrl && shift && key == Qt::Key_Z) || (ctrlOnly && key == Qt::Key_Y)) {
        if (m_in.onRedo)
            m_in.onRedo();
        return true;
    }
    // 8: changes.
    if (key == Qt::Key_F7) {
        if (shift)
            moveToPreviousChange();
        else
            moveToNextChange();
        return true;
    }
    // 9: bookmark the caret row, else the row under the mouse in the left pane.
    if (ctrlOnly && key == Qt::Key_B) {
        const std::optional<int> row = m_st.caretRow ? m_st.caretRow : m_st.hoveredRow;
        const bool left = m_st.caretRow ? m_st.caretIsLeft : true;
        if (row && *row >= 0 && *row < m_st.model.rowCount()) {
            const DiffLine &r = m_st.model.row(*row);
            const std::optional<int> &ln = lineOf(r, left);
            const std::optional<QString> &text = left ? r.leftText : r.rightText;
            if (ln && text && m_in.onToggleBookmark)
                m_in.onToggleBookmark(*ln, left, *text);
        }
        return true;
    }
    // Without a caret the page keys scroll the view by a page.
    if ((key == Qt::Key_PageUp || key == Qt::Key_PageDown) && !m_st.caretRow) {
        scrollByPage(true, key == Qt::Key_PageDown);
        return true;
    }
    // 10: everything below needs a caret.
    if (!m_st.caretRow)
        return false;
    const bool left = m_st.caretIsLeft;
    const int row = *m_st.caretRow;
    if (ctrl && key == Qt::Key_A) {
        selectAllOnSide(left);
        return true;
    }
    if (ctrl && key == Qt::Key_C && m_st.selectionAnchorRow) {
        copySelection();
        return true;
    }
    if (ctrl && key == Qt::Key_X && m_st.selectionAnchorRow) {
        // On a read-only side cutting becomes copying.
        if (left ? m_in.leftEditable : m_in.rightEditable)
            cutSelection(left);
        else
            copySelection();
        return true;
    }
    // 14: the caret row must hold a line of its side.
    sideLines(left);
    const auto lineIndex = lineIndexOf(row, left);
    if (!lineIndex)
        return false;
    const QString line = lineTextAt(row, left);
    // The stored column may lie past the end of the line, as moveCaret does not limit it, so the
    // keys below work with the clamped one.
    const int column = clampCaretColumn(line, m_st.caretColumn);
    auto hasLine = [&](int r) { return lineIndexOf(r, left).has_value(); };
    auto go = [&](int r, int c) {
        if (shift)
            extendSelection(r, left, c);
        else
            moveCaret(r, left, c);
    };
    switch (key) {
    case Qt::Key_Left:
        if (ctrl) {
            go(row, wordStartBefore(line, column));
        } else if (column > 0) {
            go(row, previousCaretColumn(line, column));
        } else {
            // At the start of a line the caret goes to the end of the nearest row above that has a
            // line on this side, passing rows that only the other side fills. If there is none it
            // stays, and the key still counts as handled.
            for (int r = row - 1; r >= 0; --r)
                if (hasLine(r)) {
                    go(r, int(lineTextAt(r, left).size()));
                    break;
                }
        }
        return true;
    case Qt::Key_Right:
        if (ctrl) {
            go(row, wordEndAfter(line, column));
        } else if (column < line.size()) {
            go(row, nextCaretColumn(line, column));
        } else {
            for (int r = row + 1; r < m_st.model.rowCount(); ++r)
                if (hasLine(r)) {
                    go(r, 0);
                    break;
                }
        }
        return true;
    case Qt::Key_Up:
        for (int r = row - 1; r >= 0; --r)
            if (hasLine(r)) {
                // The clamped column becomes the stored one: going from column 40 over a line of
                // 10 characters leaves the caret at column 10 on the longer line after it.
                go(r, clampCaretColumn(lineTextAt(r, left), column));
                break;
            }
        return true;
    case Qt::Key_Down:
        for (int r = row + 1; r < m_st.model.rowCount(); ++r)
            if (hasLine(r)) {
                go(r, clampCaretColumn(lineTextAt(r, left), column));
                break;
            }
        return true;
    case Qt::Key_Home:
        if (ctrl) {
            // The start of the side's first line.
            const int first = endRowOfSide(left, false).value_or(row);
            go(first, 0);
            // moveCaret and extendSelection schedule only a sideways scroll, so the row has to be
            // brought into view separately.
            keepRowInView(first, left);
            return true;
        }
        go(row, 0);
        return true;
    case Qt::Key_End:
        if (ctrl) {
            // The end of the side's last line.
            const int last = endRowOfSide(left, true).value_or(row);
            go(last, clampCaretColumn(lineTextAt(last, left), int(lineTextAt(last, left).size())));
            keepRowInView(last, left);
            return true;
        }
        go(row, clampCaretColumn(line, int(line.size())));
        return true;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        // A page of rows with a line of this side, the view scrolling along.
        const bool down = key == Qt::Key_PageDown;
        const int target = rowsAway(row, left, pageRowCount(left), down);
        scrollByPage(left, down);
        go(target, clampCaretColumn(lineTextAt(target, left), column));
        // The target counts only rows with a line on this side, so it can lie outside the page
        // just scrolled to; this corrects the difference.
        keepRowInView(target, left);
        return true;
    }
    default:
        break;
    }
    // 21: editing only on an editable side.
    if (!(left ? m_in.leftEditable : m_in.rightEditable))
        return false;
    const QString text = e->text();
    // Leaves out keys whose text is a control character, such as Ctrl+S where it arrives as code
    // 19, and Delete, which may carry the code 127 that the lower limit of 32 lets through.
    const bool typed =
        !text.isEmpty() && std::none_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 32; }) &&
        key != Qt::Key_Delete && text != QStringLiteral("\x7f");
    const bool isEnter = key == Qt::Key_Return || key == Qt::Key_Enter;
    const bool isBack = key == Qt::Key_Backspace;
    const bool isDelete = key == Qt::Key_Delete;
    if ((isBack || isDelete || isEnter || typed) && m_st.selectionAnchorRow) {
        // One snapshot covers both the removal and what is typed in its place, so a single undo
        // brings the selection's text back.
        snapshotBeforeEdit(left);
        const auto at = deleteSelection(left);
        // When the selection could not be removed, nothing is inserted either, and the key ends
        // here.
        if (!at)
            return true;
        if (isBack || isDelete)
            applySideEdit(left, at->first, at->second);
        else if (isEnter)
            insertLineBreak(left, at->first);
        else
            insertTextAtCaret(left, at->first, text);
        return true;
    }
    // The edit methods take their column from the state rather than from an argument.
    m_st.caretColumn = column;
    if (isBack) {
        snapshotBeforeEdit(left);
        deleteBackward(left, *lineIndex);
        return true;
    }
    if (isDelete) {
        snapshotBeforeEdit(left);
        deleteForward(left, *lineIndex);
        return true;
    }
    if (isEnter) {
        snapshotBeforeEdit(left);
        insertLineBreak(left, *lineIndex);
        return true;
    }
    if (typed) {
        // Typed characters go through recordTyping, not a snapshot, so that the caller can join a
        // run of them into one undo step.
        recordTyping(left);
        insertTextAtCaret(left, *lineIndex, text);
        return true;
    }
    return false;
}

} // namespace pelidorn
