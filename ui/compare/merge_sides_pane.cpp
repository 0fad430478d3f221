/*
 * Shows the three inputs side by side: path headers, column titles and one scrolling list of
 * painted rows. setRows lays the rows out once into m_tops, and painting, hit testing, scrolling
 * and toolbar placement take their positions from it. The conflict toolbars are real child widgets
 * from a pool, placed again after new rows, a resize or a scroll. The list does not change rows
 * itself: a choice in a toolbar or menu goes out through m_callbacks.
 */
#include "ui/compare/merge_sides_pane.h"

#include "l10n/app_localizations.h"
#include "ui/compare/conflict_toolbar.h"
#include "ui/shell/controls/app_palette.h"
#include "ui/shell/controls/hover_controls.h"
#include "ui/text/view/pane_file_header.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace pelidorn {

namespace {

// Used for painting the titles and for placing the list below them; the two must agree or the list
// would cover the titles.
constexpr int kColumnHeaderHeight = 24;

QFont headerFont(double size) {
    QFont f;
    f.setPixelSize(int(size));
    f.setWeight(QFont::DemiBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    return f;
}

// No tint gives an invalid colour, so the caller tests for none before filling.
QColor tintColour(CellTint tint, const AppPalette &pal) {
    switch (tint) {
    case CellTint::left: return pal.mergeLeftBackground;
    case CellTint::right: return pal.mergeRightBackground;
    case CellTint::modified: return pal.modifiedBackground;
    case CellTint::none: break;
    }
    return QColor();
}

} // namespace

MergePathsHeader::MergePathsHeader(QWidget *parent) : QWidget(parent) {
    auto *row = new QHBoxLayout(this);
    // The bottom margin leaves the last pixel row free for the border drawn in paintEvent, which
    // the child headers would otherwise cover.
    row->setContentsMargins(0, 0, 0, 1);
    row->setSpacing(1); // the 1 px separators are painted in the gaps
    m_left = new PaneFileHeader(this);
    m_base = new PaneFileHeader(this);
    m_right = new PaneFileHeader(this);
    for (PaneFileHeader *h : {m_left, m_base, m_right})
        row->addWidget(h, 1);
    const auto &t = appLocalizationsOf();
    m_left->setAccessibleName(t.leftOurs());
    m_base->setAccessibleName(t.mergeBase());
    m_right->setAccessibleName(t.rightTheirs());
}

void MergePathsHeader::setInputs(const PaneFileHeaderInputs &left, const PaneFileHeaderInputs &base,
                                 const PaneFileHeaderInputs &right) {
    m_left->setInputs(left);
    m_base->setInputs(base);
    m_right->setInputs(right);
}

PaneFileHeader *MergePathsHeader::header(MergeCell cell) const {
    return cell == MergeCell::left ? m_left : cell == MergeCell::base ? m_base : m_right;
}

void MergePathsHeader::paintEvent(QPaintEvent *) {
    QPainter p(this);
    const AppPalette &pal = appPaletteOf(this);
    p.fillRect(rect(), pal.surface);
    p.fillRect(QRect(0, height() - 1, width(), 1), pal.border);
    // right() is the last pixel inside a header, so the next one is the gap: a header at 0 with
    // width 200 gets its line at 200. The right header has no gap after it.
    for (PaneFileHeader *h : {m_left, m_base})
        p.fillRect(QRect(h->geometry().right() + 1, 0, 1, 40), pal.border);
}

MergeSidesList::MergeSidesList(QWidget *parent) : QAbstractScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("%1 | %2 | %3")
                          .arg(appLocalizationsOf().leftOurs(), appLocalizationsOf().mergeBase(),
                               appLocalizationsOf().rightTheirs()));
    verticalScrollBar()->setSingleStep(lineHeight());
    // m_tops has one entry more than there are rows. The single 0 keeps that rule for the empty
    // list before the first setRows.
    m_tops = {0};
}

// A font size of 12.5 gives 20.5, rounded to 21. Rows have whole pixel heights, so the sums in
// m_tops are exact.
int MergeSidesList::lineHeight() const { return int(std::round(m_fontSize + 8)); }

void MergeSidesList::setRows(const QVector<MergeLine> &rows, double fontSize) {
    // Copies of a QVector share their storage, so an equal first address means the same rows.
    // std::as_const is needed: a plain access could detach m_rows, and the addresses would then
    // differ each time. An empty list has no first element and is laid out again.
    if (fontSize == m_fontSize && !rows.isEmpty() && rows.size() == m_rows.size() &&
        &rows.constFirst() == &std::as_const(m_rows).constFirst())
        return; // the same rows: nothing to lay out again
    m_rows = rows;
    m_fontSize = fontSize;
    // The number is part of the layout key, so text laid out for row 5 of the old rows is not
    // taken for the new row 5.
    ++m_generation;
    for (auto &r : m_renderers)
        r.clearCache();
    const int lh = lineHeight();
    m_tops.resize(m_rows.size() + 1);
    m_toolbar.resize(m_rows.size());
    int y = 0;
    for (int i = 0; i < m_rows.size(); ++i) {
        // A row's top includes its toolbar strip. With a line height of 21 and a strip on row 1,
        // the tops are 0, 21 and 42 plus the strip height, and the cells of row 1 begin below the
        // strip.
        m_tops[i] = y;
        m_toolbar[i] = showsConflictToolbar(m_rows, i);
        y += lh + (m_toolbar[i] ? ConflictBlockToolbar::stripHeight : 0);
    }
    // The last entry is the height of the whole content, and it closes the range the searches
    // below work on.
    m_tops[m_rows.size()] = y;
    verticalScrollBar()->setSingleStep(lh);
    // Done before the toolbars are placed, because a shorter range can move the scroll value they
    // are placed by.
    updateScrollRange();
    placeToolbars();
    viewport()->update();
}

void MergeSidesList::updateScrollRange() {
    QScrollBar *bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    // Content of 900 in a viewport of 300 scrolls from 0 to 600; shorter content gives a range of
    // 0.
    bar->setRange(0, std::max(0, contentHeight() - viewport()->height()));
}

int MergeSidesList::lineAt(int y) const {
    const int ly = y + verticalScrollBar()->value();
    if (m_rows.isEmpty() || ly < 0 || ly >= contentHeight())
        return -1;
    // Finds the first top beyond the position and steps back one. With tops 0, 21, 42, position 30
    // finds 42 and gives row 1, and so does 21 exactly. The range test above keeps the result a
    // valid row.
    const auto it = std::upper_bound(m_tops.begin(), m_tops.end(), ly);
    const int i = int(it - m_tops.begin()) - 1;
    // The strip above a chunk belongs to no cell.
    if (m_toolbar.value(i) && ly < m_tops[i] + ConflictBlockToolbar::stripHeight)
        return -1;
    return i;
}

QRect MergeSidesList::cellRect(int index, MergeCell cell) const {
    const int w = viewport()->width();
    // Two pixels go to the separators. A width of 304 gives cells of 100 at 0, 101 and 202, and
    // the right one takes the remainder, 102.
    const int cellW = (w - 2) / 3;
    const int top = m_tops[index] + (m_toolbar[index] ? ConflictBlockToolbar::stripHeight : 0) -
                    verticalScrollBar()->value();
    const int x = cell == MergeCell::left ? 0 : cell == MergeCell::base ? cellW + 1 : 2 * cellW + 2;
    const int width = cell == MergeCell::right ? w - x : cellW;
    return QRect(x, top, width, lineHeight());
}

void MergeSidesList::paintEvent(QPaintEvent *event) {
    QPainter p(viewport());
    const AppPalette &pal = appPaletteOf(this);
    p.fillRect(event->rect(), pal.surface);
    if (m_rows.isEmpty())
        return;
    const int scroll = verticalScrollBar()->value();
    const int top = event->rect().top() + scroll, bottom = event->rect().bottom() + scroll;
    // Starts with the row that contains the top of the exposed area, even when it is partly
    // scrolled out.
    int i = std::max(0, int(std::upper_bound(m_tops.begin(), m_tops.end(), top) - m_tops.begin()) - 1);
    const int w = viewport()->width();
    const int cellW = (w - 2) / 3;
    // The bottom of a QRect is its last pixel and still belongs to the area, hence the test with
    // equality.
    for (; i < m_rows.size() && m_tops[i] <= bottom; ++i) {
        const MergeLine &line = std::as_const(m_rows)[i]; // reading must not copy the shared rows
        if (m_toolbar[i])
            p.fillRect(QRect(0, m_tops[i] - scroll, w, ConflictBlockToolbar::stripHeight), pal.removedBackground);
        for (MergeCell cell : {MergeCell::left, MergeCell::base, MergeCell::right}) {
            const QRect r = cellRect(i, cell);
            const auto &text = cell == MergeCell::left ? line.leftText : cell == MergeCell::base ? line.baseText : line.rightText;
            const auto &number = cell == MergeCell::left ? line.leftLine : cell == MergeCell::base ? line.baseLine : line.rightLine;
            const CellTint tint = sideCellTint(line.status, cell);
            p.save();
            // Long text would otherwise run on into the neighbouring cell.
            p.setClipRect(r);
            if (tint != CellTint::none)
                p.fillRect(r, tintColour(tint, pal));
            DiffLineInputs in;
            in.lineNumber = number;
            in.text = text;
            // A side without this line is a placeholder; an empty line is present text and is
            // painted as a line.
            in.isPlaceholder = !text.has_value();
            in.fontSize = m_fontSize;
            // Each column has its own renderer, since the key names the row but not the column.
            m_renderers[int(cell)].paint(p, r, in, pal, LineLayoutKey{m_generation, i, true});
            p.restore();
        }
        // The separators start at the cells and not at the row's top, so they do not cross the
        // toolbar strip.
        const int y = cellRect(i, MergeCell::left).top();
        p.fillRect(QRect(cellW, y, 1, lineHeight()), pal.border);
        p.fillRect(QRect(2 * cellW + 1, y, 1, lineHeight()), pal.border);
    }
}

void MergeSidesList::resizeEvent(QResizeEvent *event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
    placeToolbars();
}

// Nothing is shifted on screen: the toolbars are moved and the viewport is painted again from the
// new scroll value.
void MergeSidesList::scrollContentsBy(int, int) {
    placeToolbars();
    viewport()->update();
}

// Gives each strip in view a toolbar from the pool, from the top down, and hides those left over.
// The pool grows to the largest number seen at once and does not shrink.
void MergeSidesList::placeToolbars() {
    const int scroll = verticalScrollBar()->value();
    const int h = viewport()->height();
    int used = 0;
    if (!m_rows.isEmpty()) {
        int i = std::max(0, int(std::upper_bound(m_tops.begin(), m_tops.end(), scroll) - m_tops.begin()) - 1);
        for (; i < m_rows.size() && m_tops[i] < scroll + h; ++i) {
            if (!m_toolbar[i])
                continue;
            if (used == m_pool.size()) {
                auto *bar = new ConflictBlockToolbar(viewport());
                // The chunk is read at the moment of the click, because a pooled toolbar serves
                // different chunks as the list scrolls.
                connect(bar->chips(), &ConflictAcceptChips::accepted, this, [this, bar](AcceptMode mode) {
                    if (m_callbacks.resolveChunk && bar->chunk >= 0)
                        m_callbacks.resolveChunk(bar->chunk, mode);
                });
                // A strip made now would join the end of the window's Tab chain, after the
                // output pane: its chips follow the list (and the strips above it) instead.
                QWidget *before = this;
                // This must run before the new toolbar is appended, while the last one in the pool
                // is still its predecessor.
                if (!m_pool.isEmpty() && !m_pool.last()->chips()->buttons().isEmpty())
                    before = m_pool.last()->chips()->buttons().last();
                for (QWidget *chip : bar->chips()->buttons()) {
                    setTabOrder(before, chip);
                    before = chip;
                }
                m_pool.append(bar);
            }
            ConflictBlockToolbar *bar = m_pool[used++];
            // A strip is marked only for rows with a conflictId, so the value is present. Reading
            // through std::as_const keeps the storage shared, which setRows relies on.
            bar->chunk = *std::as_const(m_rows)[i].conflictId;
            // The position is negative when the strip is partly scrolled out at the top.
            bar->setGeometry(0, m_tops[i] - scroll, viewport()->width(), ConflictBlockToolbar::stripHeight);
            bar->show();
        }
    }
    for (int k = used; k < m_pool.size(); ++k)
        m_pool[k]->hide();
}

QList<ConflictBlockToolbar *> MergeSidesList::visibleToolbars() const {
    QList<ConflictBlockToolbar *> out;
    // isHidden tells what placeToolbars decided, even while the window itself is not on screen;
    // isVisible would not.
    for (ConflictBlockToolbar *b : m_pool)
        if (!b->isHidden())
            out << b;
    return out;
}

// The list's focus mark is drawn on the pane's column titles above it.
void MergeSidesList::focusInEvent(QFocusEvent *event) {
    QAbstractScrollArea::focusInEvent(event);
    if (parentWidget())
        parentWidget()->update();
}

void MergeSidesList::focusOutEvent(QFocusEvent *event) {
    QAbstractScrollArea::focusOutEvent(event);
    if (parentWidget())
        parentWidget()->update();
}

void MergeSidesList::scrollToLine(int index) {
    if (index >= 0 && index < m_rows.size())
        verticalScrollBar()->setValue(m_tops[index]);
}

void MergeSidesList::openCellMenu(int index, MergeCell cell, QPoint globalPos) {
    const QVector<MergeLine> &rows = m_rows;
    // Rows outside a chunk have nothing to settle and open no menu. The index is tested first, so
    // -1 is accepted.
    if (index < 0 || index >= rows.size() || !rows[index].conflictId)
        return;
    const bool settled = rows[index].resolvedLines.has_value();
    showConflictMenu(this, globalPos, sideCellMenuEntries(cell, settled), *rows[index].conflictId,
                     m_callbacks.resolveChunk, m_callbacks.revertChunk);
}

void MergeSidesList::contextMenuEvent(QContextMenuEvent *event) {
    const int i = lineAt(event->pos().y());
    if (i < 0)
        return;
    const int cellW = (viewport()->width() - 2) / 3;
    const int x = event->pos().x();
    // Must split the width as cellRect does. With cells of 100, the separator at 100 counts as
    // base and the one at 201 as right.
    const MergeCell cell = x < cellW ? MergeCell::left : x < 2 * cellW + 1 ? MergeCell::base : MergeCell::right;
    openCellMenu(i, cell, event->globalPos());
}

MergeSidesPane::MergeSidesPane(QWidget *parent) : QWidget(parent) {
    m_list = new MergeSidesList(this);
    m_list->hide();
}

void MergeSidesPane::setRows(const QVector<MergeLine> &rows, double fontSize) {
    m_showsHint = rows.isEmpty();
    m_list->setVisible(!m_showsHint);
    // An empty list is passed on as well, so the hidden list does not hold on to the former rows.
    m_list->setRows(rows, fontSize);
    update();
}

void MergeSidesPane::resizeEvent(QResizeEvent *) {
    // A pane lower than the titles gives the list a height of 0 and not a negative one.
    m_list->setGeometry(0, kColumnHeaderHeight, width(), std::max(0, height() - kColumnHeaderHeight));
}

void MergeSidesPane::paintEvent(QPaintEvent *) {
    QPainter p(this);
    const AppPalette &pal = appPaletteOf(this);
    const auto &t = appLocalizationsOf();
    p.fillRect(rect(), pal.surface);
    if (m_showsHint) {
        QFont f;
        f.setPixelSize(13);
        p.setFont(f);
        p.setPen(pal.textMuted);
        p.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, t.selectFilesHint());
        // The hint takes the whole pane, so no titles are drawn without rows.
        return;
    }
    p.fillRect(QRect(0, 0, width(), kColumnHeaderHeight), pal.surfaceSunken);
    // The sides' lists cover the rest of the pane: the keyboard focus is marked on its titles.
    if (showsFocusMark(m_list))
        paintFocusMark(p, QRectF(0, 0, width(), kColumnHeaderHeight).adjusted(1, 1, -1, -1), 3, pal);
    const int cellW = (width() - 2) / 3;
    p.setFont(headerFont(11));
    p.setPen(pal.textMuted);
    const QString labels[3] = {t.leftOurs(), t.mergeBase(), t.rightTheirs()};
    for (int c = 0; c < 3; ++c) {
        // The same steps as in the list: with cells of 100 the columns start at 0, 101 and 202.
        // The titles are inset by 8 on both sides.
        const int x = c * (cellW + 1);
        p.drawText(QRect(x + 8, 0, cellW - 16, kColumnHeaderHeight), Qt::AlignVCenter | Qt::AlignLeft, labels[c]);
        if (c < 2)
            p.fillRect(QRect(x + cellW, 0, 1, kColumnHeaderHeight), pal.border);
    }
}

} // namespace pelidorn
