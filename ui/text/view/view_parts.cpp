/*
 * Draws the panes, gutter, minimaps, search bars, header and change labels around a two-sided text
 * diff, and turns mouse and key input into calls on the owning TextDiffView. The widgets keep
 * little of their own: they read the view's display model, row model, caret, selection and hover
 * state, so a change there needs a repaint or a refresh() here. Panes and gutter find a row by
 * adding their scroll offset to the pointer's y, looking up the display row and then taking its
 * change index. The left pane and the gutter both write the hovered fold region, and each repaints
 * the other when it changes. Minimap pictures are drawn by a background job and kept for as long
 * as the inputs remembered with them still match.
 */
#include "ui/text/view/view_parts.h"

#include "engine/background_job.h"
#include "l10n/app_localizations.h"
#include "ui/shell/controls/app_fonts.h"
#include "ui/shell/controls/app_icons.h"
#include "ui/shell/controls/app_palette.h"
#include "ui/shell/controls/busy_ring.h"
#include "ui/text/view/text_diff_view.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QVBoxLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace pelidorn {

namespace {


const QColor kCyan(0x22, 0xD3, 0xEE);
const QColor kSelectionBlue(0x25, 0x63, 0xEB);

QFont monoBold(double px, int weight = 700) { return monoFont(px, weight); }

} // namespace

// ----- PaneView -----

PaneView::PaneView(TextDiffView *view, bool left) : QWidget(view), m_view(view), m_left(left) {
    // Tracking delivers moves while no button is down, which the hover handling needs. The opaque
    // attribute tells Qt not to erase the background first, so paintEvent has to fill the whole
    // dirty area itself.
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Gives the display row under a widget y, or -1 when there are no rows or the point lies above or
// below the content. Callers index display->rows with the result, so they test for a negative
// value first.
int PaneView::displayAt(int y) const {
    const auto &d = *m_view->m_st.display;
    const double cy = y + m_view->verticalOffset(m_left);
    if (d.size() == 0 || cy < 0 || cy >= d.contentHeight())
        return -1;
    return d.displayAt(cy);
}

// The label with the number of hidden lines and the hover colour belong to the left pane alone;
// the right pane shows a plain tinted band, as the gutter does for the same row.
void PaneView::paintFoldRow(QPainter &p, const QRect &r, int region, const AppPalette &pal) {
    if (!m_left) {
        p.fillRect(r, withOpacity(pal.surfaceSunken, 0.5));
        return;
    }
    const FoldRegion &fr = m_view->m_st.model.foldRegions[region];
    const bool hovered = m_hoveredFold == region;
    p.fillRect(r, hovered ? pal.surfaceHover : pal.surfaceSunken);
    QFont f = uiFont(11);
    f.setItalic(true);
    p.setFont(f);
    p.setPen(pal.textMuted);
    p.drawText(r, Qt::AlignCenter, appLocalizationsOf().unchangedLinesFolded(fr.hiddenCount()));
}

void PaneView::paintEvent(QPaintEvent *e) {
    QPainter p(this);
    const AppPalette &pal = appPaletteOf(this);
    const QRect dirty = e->rect();
    p.fillRect(dirty, pal.background);
    const auto display = m_view->m_st.display; // keep the model alive while painting
    const int offset = m_view->verticalOffset(m_left);
    const int W = width();
    // Painting starts at the row that holds the top of the dirty area, not at row 0, so the cost
    // follows what is exposed and not the length of the document. An empty display gives -1 and
    // skips the loop.
    int di = display->size() ? display->displayAt(double(offset + dirty.top())) : -1;
    for (; di >= 0 && di < display->size(); ++di) {
        const int top = int(display->tops[di] - offset);
        // Tops grow with the index, so the first row below the dirty area ends the walk.
        if (top > dirty.bottom())
            break;
        const int h = display->heightOf(di);
        const QRect r(0, top, W, h);
        const DisplayRow &dr = display->rows[di];
        if (dr.isFold()) {
            paintFoldRow(p, r, dr.region, pal);
            continue;
        }
        const DiffLineInputs in = m_view->lineInputsFor(dr.changeIndex, m_left);
        m_view->renderer(m_left).paint(p, r, in, pal, {m_view->m_st.layoutGeneration, dr.changeIndex, m_left});
        // Rows a collapse would hide show the hovered region.
        if (m_left && m_view->m_st.hoveredFoldRegion &&
            display->foldedRowRegion[dr.changeIndex] == *m_view->m_st.hoveredFoldRegion)
            p.fillRect(r, withOpacity(pal.surfaceSunken, 0.25));
    }
    // Painted after the rows so that the text being composed lies over the line and is not covered
    // by it.
    paintPreedit(p, pal);
}

void PaneView::paintPreedit(QPainter &p, const AppPalette &pal) {
    const auto &st = m_view->m_st;
    // Only the pane that holds the caret draws the composition; without a caret row there is no
    // place to put it.
    if (st.preedit.isEmpty() || !st.caretRow || st.caretIsLeft != m_left)
        return;
    const QRect caret = m_view->caretRectangle();
    if (caret.isEmpty())
        return;
    // The text being composed, on the line's own background at the caret, underlined as
    // composition is everywhere.
    const QFont font = DiffLineRenderer::lineFont(m_view->m_in.fontSize);
    // The caret rectangle is in the view's coordinates, while this painter works in the pane's,
    // hence the mapping. The box is 2 px wider than the measured text.
    const QRectF box(QPointF(mapFrom(m_view, caret.topLeft())),
                     QSizeF(QFontMetricsF(font).horizontalAdvance(st.preedit) + 2, caret.height()));
    p.fillRect(box, pal.surface);
    p.setFont(font);
    p.setPen(pal.textPrimary);
    p.drawText(box, Qt::AlignVCenter | Qt::AlignLeft, st.preedit);
    // The underline is 1 px high and ends 1 px above the box's lower edge: a box from 100 to 120
    // gets it from 118 to 119.
    p.fillRect(QRectF(box.left(), box.bottom() - 2, box.width(), 1), pal.accentSecondary);
}

void PaneView::mousePressEvent(QMouseEvent *e) {
    const int di = displayAt(e->pos().y());
    // Cleared before any return, so that a press on a fold, on empty space or with another button
    // cannot leave an earlier row behind for mouseReleaseEvent to take as a click or for
    // mouseMoveEvent to drag from.
    m_pressRow = -1;
    if (di < 0)
        return;
    const DisplayRow &dr = m_view->m_st.display->rows[di];
    if (dr.isFold()) {
        // A fold opens on the press, and only from the left pane, where its label is. Either way a
        // fold row never becomes m_pressRow, so no drag or click can start on it.
        if (m_left && e->button() == Qt::LeftButton)
            m_view->expandFold(dr.region);
        return;
    }
    if (e->button() == Qt::LeftButton) {
        m_pressRow = dr.changeIndex;
        m_view->pressOnRow(dr.changeIndex, m_left, e->pos().x(), e->modifiers().testFlag(Qt::ShiftModifier));
    }
}

// Does two separate jobs: the left pane keeps the shared hover state, and either pane extends a
// selection drag that began in it.
void PaneView::mouseMoveEvent(QMouseEvent *e) {
    const int di = displayAt(e->pos().y());
    auto &st = m_view->m_st;
    if (m_left) {
        std::optional<int> row;
        std::optional<int> region;
        const int fold = di >= 0 && st.display->rows[di].isFold() ? st.display->rows[di].region : -1;
        // The cursor and the fold's highlight depend only on which fold is under the pointer, so
        // moves within the same fold cost nothing.
        if (fold != m_hoveredFold) {
            m_hoveredFold = fold;
            setCursor(fold >= 0 ? Qt::PointingHandCursor : Qt::IBeamCursor);
            update();
        }
        if (di >= 0) {
            const DisplayRow &dr = st.display->rows[di];
            if (!dr.isFold()) {
                row = dr.changeIndex;
                // A row that is shown can still belong to a region that could be folded; its index
                // is then 0 or more. That region is what gets shaded here and what the gutter
                // offers to collapse.
                const int reg = st.display->foldedRowRegion[dr.changeIndex];
                if (reg >= 0)
                    region = reg;
            }
        }
        // Moving to another row of the same region only stores the row. A change of region
        // repaints both widgets, because the pane shades the region's rows and the gutter puts the
        // collapse button on one of them.
        if (row != st.hoveredRow || region != st.hoveredFoldRegion) {
            const bool regionChanged = region != st.hoveredFoldRegion;
            st.hoveredRow = row;
            st.hoveredFoldRegion = region;
            if (regionChanged) {
                update();
                m_view->gutter()->update();
            }
        }
    }
    // Dragging with the button held extends the selection on the caret's side, measured from
    // the row where the press happened.
    if ((e->buttons() & Qt::LeftButton) && st.pointerPressed && m_pressRow >= 0) {
        // The pressed row is looked up anew on each move, as its place in the display can differ
        // from the one it had at the press. A negative index means it has none at present, and the
        // drag step is dropped.
        const int d0 = st.display->displayOfRow[m_pressRow];
        if (d0 >= 0) {
            // The y handed on is measured from the top of the pressed row, not of the pane. With
            // the pointer at 150, an offset of 300 and a row top of 400 it is 50; above the
            // pressed row it is negative.
            const double y = e->pos().y() + m_view->verticalOffset(m_left) - double(st.display->tops[d0]);
            m_view->dragSelect(m_pressRow, m_left, e->pos().x(), y);
        }
    }
}

void PaneView::mouseReleaseEvent(QMouseEvent *e) {
    auto &st = m_view->m_st;
    // Comes before the tests below, so that the view learns of the release even when it happens
    // over a fold or outside the content.
    m_view->pointerUp();
    const int di = displayAt(e->pos().y());
    if (di < 0)
        return;
    const DisplayRow &dr = st.display->rows[di];
    if (dr.isFold())
        return;
    if (e->button() == Qt::RightButton) {
        const auto entries = m_view->rowMenuEntries(dr.changeIndex, m_left);
        if (entries.empty())
            return;
        QMenu menu(this);
        std::function<void()> chosen;
        for (const RowMenuEntry &entry : entries) {
            // An entry with an empty label stands for a separator.
            if (entry.label.isEmpty()) {
                menu.addSeparator();
                continue;
            }
            QAction *a = menu.addAction(entry.label);
            a->setFont(monoFont(12));
            // The slot only notes the choice. Holding `chosen` by reference works because exec()
            // returns before that local goes out of scope, while the entry is copied into the
            // slot.
            QObject::connect(a, &QAction::triggered, &menu, [&chosen, entry] { chosen = entry.action; });
        }
        menu.exec(mapToGlobal(e->pos()));
        // The chosen entry runs after the menu has closed.
        if (chosen)
            chosen();
        return;
    }
    // A click needs press and release on the same row; a drag that ends on another row is not one.
    // After a right press m_pressRow is -1, which matches no row.
    if (e->button() == Qt::LeftButton && dr.changeIndex == m_pressRow)
        m_view->clickOnPaneRow(dr.changeIndex, m_left, e->modifiers().testFlag(Qt::ControlModifier));
    m_pressRow = -1;
}

void PaneView::wheelEvent(QWheelEvent *e) {
    m_view->handleWheel(m_left, e->angleDelta(), e->pixelDelta(), e->modifiers().testFlag(Qt::ControlModifier));
    // Accepted whatever the view did with it, so the wheel event does not travel on to the parent
    // widget.
    e->accept();
}

void PaneView::leaveEvent(QEvent *) {
    auto &st = m_view->m_st;
    m_hoveredFold = -1;
    // The hover state is shared, so the right pane leaves it alone. The gutter is repainted as
    // well because its collapse button hangs on the hovered region.
    if (m_left && (st.hoveredRow || st.hoveredFoldRegion)) {
        st.hoveredRow.reset();
        st.hoveredFoldRegion.reset();
        update();
        m_view->gutter()->update();
    }
}

// ----- GutterView -----

GutterView::GutterView(TextDiffView *view) : QWidget(view), m_view(view), m_tip(this) {
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// The same lookup as in the panes, but with the gutter's own scroll offset. The result is -1
// outside the content, and callers test for it.
int GutterView::displayAt(int y) const {
    const auto &d = *m_view->m_st.display;
    const double cy = y + m_view->gutterOffset();
    if (d.size() == 0 || cy < 0 || cy >= d.contentHeight())
        return -1;
    return d.displayAt(cy);
}

// Decides what one gutter row shows. Painting, pressing and the tooltip all ask this method, so
// what is drawn is also what reacts. The order matters: the selection button replaces everything
// else; a row outside a change block then gets the collapse button or an anchor mark; a row inside
// one gets its copy buttons, with the moved or anchor mark filling what stays free.
GutterRowItems GutterView::itemsFor(int r, const QRectF &box) const {
    const TextDiffViewState &st = m_view->m_st;
    const TextDiffViewInputs &in = m_view->m_in;
    const AppLocalizations &t = appLocalizationsOf();
    GutterRowItems items;
    const DiffLine &row = st.model.row(r);
    const std::optional<int> group = st.model.blockOf(r);
    const bool copyOn = m_view->copyEnabled();
    // blockOf gives the first row of the block, so comparing it with the start of the current
    // change marks all rows of that block and not just its first.
    items.isCurrent = group && st.currentChange && st.model.changeStarts[*st.currentChange] == *group;
    // A line of either side is enough to mark the row as anchored, whereas a pending anchor is
    // looked for on the left side only.
    const bool anchored = (row.leftLine && st.anchorLeftLines.contains(*row.leftLine)) ||
                          (row.rightLine && st.anchorRightLines.contains(*row.rightLine));
    const bool pending = row.leftLine && st.pendingAnchorLeftLine == row.leftLine;

    // Selection copy: on the first selected row whose bottom is below the top of the left pane.
    bool offerSelection = false;
    if (st.selectionAnchorRow && st.caretRow && copyOn && m_view->targetEditable(st.caretIsLeft)) {
        // The anchor can lie below the caret when the selection was made upwards, so the two are
        // put in order before the walk.
        const int a = std::min(*st.selectionAnchorRow, *st.caretRow);
        const int b = std::max(*st.selectionAnchorRow, *st.caretRow);
        const int offset = m_view->verticalOffset(true);
        for (int k = a; k <= b; ++k) {
            const int di = st.display->displayOfRow[k];
            if (di < 0 || st.display->rows[di].isFold())
                continue;
            // tops[di + 1] is the bottom edge of row di, so tops needs one entry more than there
            // are rows. With an offset of 100, a row from 80 to 100 is passed over and the next,
            // from 100 to 120, takes the button. The break keeps it to a single row, and the
            // button stays in view while the top of a long selection scrolls away.
            if (st.display->tops[di + 1] > offset) {
                offerSelection = k == r;
                break;
            }
        }
    }
    // Each button gets a 20 by 20 box around the row's middle, which is also its target for the
    // pointer. In a row 18 px high the box reaches 1 px beyond both edges, but a press there is
    // looked up as the neighbouring row and does not hit this button.
    auto centred = [&](double cx, double size) {
        return QRectF(cx - 10, box.center().y() - 10, 20, 20);
    };
    if (offerSelection) {
        items.buttons.push_back({GutterRowItems::Kind::selectionCopy, centred(box.center().x(), 15),
                                 st.caretIsLeft ? t.applySelectionRight() : t.applySelectionLeft(), true,
                                 st.caretIsLeft});
        return items;
    }
    // Rows outside any change block have nothing to copy, so only the collapse button or an anchor
    // mark can appear on them.
    if (!group) {
        const int reg = st.display->foldedRowRegion[r];
        if (reg >= 0 && st.hoveredFoldRegion == reg) {
            const FoldRegion &fr = st.model.foldRegions[reg];
            // Of the hovered region only the middle row carries the button: start 10 and end 15
            // give (10 + 15 - 1) / 2 = 12, the middle of rows 10 to 14.
            if (r == (fr.start + fr.end - 1) / 2) {
                items.buttons.push_back({GutterRowItems::Kind::collapse, centred(box.center().x(), 14), QString(), true});
                return items;
            }
        }
        items.anchorMark = anchored || pending;
        items.anchorPending = pending;
        return items;
    }
    // The block arrows sit on the first row of the block only, so a long change shows them once.
    const bool starts = *group == r;
    // Copying a single line is offered on the selected row unless a selection over rows exists. It
    // does not ask for copyOn: with copying off the button is still made, but disabled, so it is
    // drawn muted and presses pass it by.
    const bool offerLine = st.selectedRow == r && !(st.selectionAnchorRow && st.caretRow) &&
                           m_view->targetEditable(st.selectedRowIsLeft);
    // Three places share the width: to the left, single line, to the right. At a width of 60 the
    // centres are 10, 30 and 50, so the 20 px boxes touch without overlapping and a press can only
    // mean one of them.
    const double third = box.width() / 3;
    bool any = false;
    if (starts && copyOn && in.leftEditable) {
        items.buttons.push_back({GutterRowItems::Kind::blockToLeft, centred(box.left() + third / 2, 18),
                                 t.applyBlockLeft(), true, false});
        any = true;
    }
    if (offerLine) {
        items.buttons.push_back({GutterRowItems::Kind::lineCopy, centred(box.center().x(), 15),
                                 st.selectedRowIsLeft ? t.copyLineRight() : t.copyLineLeft(), copyOn,
                                 st.selectedRowIsLeft});
        any = true;
    } else if (any || (starts && copyOn && in.rightEditable)) {
        // The middle place is free when no line button was made, so the anchor mark can stand
        // between the block arrows.
        items.anchorMark = anchored || pending;
        items.anchorPending = pending;
    }
    if (starts && copyOn && in.rightEditable) {
        items.buttons.push_back({GutterRowItems::Kind::blockToRight, centred(box.right() - third / 2, 18),
                                 t.applyBlockRight(), true, true});
        any = true;
    }
    // Reached by rows of a block that show no button. Here a moved row gets the move mark even if
    // it is also anchored.
    if (!any) {
        if (row.moveId)
            items.movedMark = true;
        else {
            items.anchorMark = anchored || pending;
            items.anchorPending = pending;
        }
    }
    return items;
}

void GutterView::paintEvent(QPaintEvent *e) {
    QPainter p(this);
    const AppPalette &pal = appPaletteOf(this);
    const QRect dirty = e->rect();
    p.fillRect(dirty, pal.background);
    const auto display = m_view->m_st.display;
    const int offset = m_view->gutterOffset();
    const int W = width();
    int di = display->size() ? display->displayAt(double(offset + dirty.top())) : -1;
    for (; di >= 0 && di < display->size(); ++di) {
        const int top = int(display->tops[di] - offset);
        if (top > dirty.bottom())
            break;
        const int h = display->heightOf(di);
        const QRectF r(0, top, W, h);
        const DisplayRow &dr = display->rows[di];
        if (dr.isFold()) {
            p.fillRect(r, withOpacity(pal.surfaceSunken, 0.5));
            continue;
        }
        // Built from the row's current rectangle on each paint; nothing is cached, so a change of
        // selection, hover or anchors needs only an update().
        const GutterRowItems items = itemsFor(dr.changeIndex, r);
        p.fillRect(r, pal.surfaceSunken);
        // The tint for the current change goes over the row's base colour and under its buttons
        // and marks.
        if (items.isCurrent)
            p.fillRect(r, withOpacity(accentColor(), 0.10));
        p.fillRect(QRectF(0, top, 1, h), pal.border);
        p.fillRect(QRectF(W - 1, top, 1, h), pal.border);
        for (const auto &b : items.buttons) {
            using K = GutterRowItems::Kind;
            QColor c;
            double size = 15;
            char32_t icon = b.pointsRight ? icons::arrowForward : icons::arrowBack;
            switch (b.kind) {
            case K::selectionCopy: c = kSelectionBlue; break;
            case K::lineCopy: c = b.enabled ? kCyan : pal.textMuted; break;
            case K::blockToLeft:
            case K::blockToRight:
                c = accentColor();
                size = 18;
                break;
            case K::collapse:
                c = pal.textSecondary;
                size = 14;
                icon = icons::unfoldLess;
                break;
            }
            // The two arrow kinds share the tinted box. The selection and collapse buttons are
            // drawn as a bare icon at full size.
            if (b.kind == K::lineCopy || b.kind == K::blockToLeft || b.kind == K::blockToRight) {
                // The gutter's arrow button: tinted box, icon at 0.72 of its size.
                p.setPen(QPen(withOpacity(c, 0.5), 1));
                p.setBrush(withOpacity(c, 0.18));
                p.drawRoundedRect(b.box.adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
                paintIcon(p, b.box, icon, size * 0.72, c);
            } else {
                paintIcon(p, b.box, icon, size, c);
            }
        }
        if (items.movedMark) {
            p.setFont(monoBold(13));
            p.setPen(pal.movedStrong);
            p.drawText(r, Qt::AlignCenter, QStringLiteral("\u21D5"));
        } else if (items.anchorMark) {
            p.setFont(monoBold(10));
            p.setPen(items.anchorPending ? accentColor() : pal.movedStrong);
            p.drawText(r, Qt::AlignCenter, QStringLiteral("\u25C6"));
        }
    }
    // Comes after the row loop because the bars and the curve cross many rows and would otherwise
    // be covered by the rows' fills.
    paintConnectors(p, pal);
}

// Draws two things that reach over several rows: bars along both gutter edges for each group, and
// one curve that joins the two places of a moved piece of text.
void GutterView::paintConnectors(QPainter &p, const AppPalette &pal) {
    const TextDiffViewState &st = m_view->m_st;
    const DisplayModel &d = *st.display;
    const DiffRows &rows = *st.model.rows;
    const double offset = m_view->gutterOffset();
    const double W = width(), H = height();
    const double h = d.lineHeight;
    // Gives the middle of the row's first line height in content coordinates, whatever the row's
    // full height is. A row that is folded away has no position and is left out by the callers.
    auto centreOf = [&](int row) -> std::optional<double> {
        const int di = d.displayOfRow[row];
        if (di < 0 || d.rows[di].isFold())
            return std::nullopt;
        return double(d.tops[di]) + h / 2;
    };
    // Edge bars per semantic group.
    if (st.model.hasEntityHeaders || st.model.hasGroups) {
        // `span` collects the first and last centre of each group, and `order` keeps the groups in
        // the order in which they first appear. The map has no fixed order of its own, and where
        // bars overlap the later one is painted on top.
        std::vector<int> order;
        std::unordered_map<int, std::pair<double, double>> span;
        for (int i = 0; i < int(rows.size()); ++i) {
            if (!rows[i].groupId)
                continue;
            const auto c = centreOf(i);
            if (!c)
                continue;
            auto it = span.find(*rows[i].groupId);
            if (it == span.end()) {
                span[*rows[i].groupId] = {*c, *c};
                order.push_back(*rows[i].groupId);
            } else {
                // Rows are visited from top to bottom, so the last value written is the lowest
                // row. The bar then runs from the first to the last shown row of the group, over
                // any rows of other groups in between.
                it->second.second = *c;
            }
        }
        for (int g : order) {
            const auto [first, latest] = span[g];
            const double top = std::clamp(first - h / 2 - offset, 0.0, H);
            const double bottom = std::clamp(latest + h / 2 - offset, 0.0, H);
            // Both ends are clamped to the widget first, so a group wholly above or below it
            // collapses to equal values and is skipped. With a height of 500, ends at -80 and -40
            // both become 0.
            if (top < bottom) {
                const QColor c = withOpacity(groupColour(g), 0.30);
                p.fillRect(QRectF(0, top, 2, bottom - top), c);
                p.fillRect(QRectF(W - 2, top, 2, bottom - top), c);
            }
        }
    }
    // The connector of the highlighted moved row.
    const std::optional<int> hl = st.hoveredGutterRow ? st.hoveredGutterRow : st.selectedRow;
    // The row under the pointer wins over the selected one. The range test comes before the first
    // use as an index, since a stored row number could lie beyond the present list.
    if (!hl || *hl < 0 || *hl >= int(rows.size()) || !rows[*hl].moveId)
        return;
    const int m = *rows[*hl].moveId;
    // A row of the move counts as its left place when it has text on the left only; any other row
    // with the same id counts as the right place.
    auto isLeftRow = [&](const DiffLine &r) { return r.moveId == m && r.leftText && !r.rightText; };
    std::vector<double> ls, rs;
    // Without a group the curve joins the average heights of the moved rows themselves. With one
    // it joins the two groups as wholes, including their rows that did not move, and so points at
    // the middle of each group.
    if (!rows[*hl].groupId) {
        for (int i = 0; i < int(rows.size()); ++i) {
            if (rows[i].moveId != m)
                continue;
            if (auto c = centreOf(i))
                (isLeftRow(rows[i]) ? ls : rs).push_back(*c);
        }
    } else {
        // Takes the group of the first left row and of the first right row that have one. Both are
        // needed; a move with a group on one side only gets no curve.
        std::optional<int> lg, rg;
        for (const DiffLine &r : rows) {
            if (r.moveId != m)
                continue;
            if (isLeftRow(r)) {
                if (!lg)
                    lg = r.groupId;
            } else if (!rg) {
                rg = r.groupId;
            }
            if (lg && rg)
                break;
        }
        if (!lg || !rg || !*lg || !*rg)
            return;
        for (int i = 0; i < int(rows.size()); ++i) {
            // If both places belong to the same group, this branch takes all its rows, `rs` stays
            // empty and nothing is drawn.
            if (rows[i].groupId == *lg) {
                if (auto c = centreOf(i))
                    ls.push_back(*c);
            } else if (rows[i].groupId == *rg) {
                if (auto c = centreOf(i))
                    rs.push_back(*c);
            }
        }
    }
    // Also protects mean() below, which divides by the number of values.
    if (ls.empty() || rs.empty())
        return;
    auto mean = [](const std::vector<double> &v) { double s = 0; for (double x : v) s += x; return s / v.size(); };
    const double y1 = mean(ls) - offset, y2 = mean(rs) - offset;
    // Skipped only when both ends lie more than a line beyond the same edge. With one end above
    // and the other below the gutter, the curve still crosses it and has to be drawn.
    if ((y1 < -h && y2 < -h) || (y1 > H + h && y2 > H + h))
        return;
    QPainterPath path(QPointF(0, y1));
    // The control points sit at half the width, each at the height of its own end, so the curve
    // leaves and arrives horizontally and takes an S shape when the heights differ.
    path.cubicTo(QPointF(W / 2, y1), QPointF(W / 2, y2), QPointF(W, y2));
    p.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(withOpacity(pal.movedStrong, 0.75), 1.5);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

void GutterView::mousePressEvent(QMouseEvent *e) {
    const int di = displayAt(e->pos().y());
    if (di < 0)
        return;
    const auto &d = *m_view->m_st.display;
    const DisplayRow &dr = d.rows[di];
    if (dr.isFold())
        return;
    const int r = dr.changeIndex;
    const QRectF box(0, double(d.tops[di] - m_view->gutterOffset()), width(), d.heightOf(di));
    if (e->button() == Qt::RightButton) {
        const DiffLine &row = m_view->m_st.model.row(r);
        // Removes at most one anchor, the first that matches the row's left or right line. The
        // loop stops once the handler has run, so it does not go on through a list which the
        // handler may have changed.
        for (const AnchorPair &a : m_view->m_in.anchors) {
            if ((row.leftLine && a.leftLine == *row.leftLine) || (row.rightLine && a.rightLine == *row.rightLine)) {
                if (m_view->m_in.onRemoveAnchor)
                    m_view->m_in.onRemoveAnchor(a);
                break;
            }
        }
        return;
    }
    if (e->button() != Qt::LeftButton)
        return;
    // The items are worked out again for the pressed row, so the press is judged by the state of
    // this moment and not by that of the last paint.
    const GutterRowItems items = itemsFor(r, box);
    for (const auto &b : items.buttons) {
        if (!b.box.contains(e->pos()) || !b.enabled)
            continue;
        using K = GutterRowItems::Kind;
        const auto &st = m_view->m_st;
        switch (b.kind) {
        // Reading blockOf without a test holds because itemsFor makes block buttons only for rows
        // that have a block. In the same way the collapse button exists only where foldedRowRegion
        // is 0 or more.
        case K::blockToLeft: m_view->copyBlockToOtherSide(*st.model.blockOf(r), false); break;
        case K::blockToRight: m_view->copyBlockToOtherSide(*st.model.blockOf(r), true); break;
        case K::lineCopy: m_view->copyLineToOtherSide(r, st.selectedRowIsLeft); break;
        case K::selectionCopy: m_view->copySelectionToOtherSide(st.caretIsLeft); break;
        case K::collapse: m_view->collapseFold(st.display->foldedRowRegion[r]); break;
        }
        // One press does one thing. The action can change the rows, after which `r` and the
        // remaining items would no longer describe them.
        return;
    }
}

void GutterView::mouseMoveEvent(QMouseEvent *e) {
    auto &st = m_view->m_st;
    const int di = displayAt(e->pos().y());
    std::optional<int> row, region;
    QString tip;
    if (di >= 0 && !st.display->rows[di].isFold()) {
        row = st.display->rows[di].changeIndex;
        const int reg = st.display->foldedRowRegion[*row];
        if (reg >= 0)
            region = reg;
        const QRectF box(0, double(st.display->tops[di] - m_view->gutterOffset()), width(), st.display->heightOf(di));
        for (const auto &b : itemsFor(*row, box).buttons)
            if (b.box.contains(e->pos()))
                tip = b.tooltip;
    }
    // Called on every move, with an empty text while no button is under the pointer. The tip sits
    // 16 px below the pointer. Disabled buttons show theirs too, as only presses test `enabled`.
    m_tip.track(tip, e->pos() + QPoint(0, 16));
    // A new row always repaints the gutter, since the moved-row curve follows the hovered gutter
    // row. The left pane is repainted only for a new region, which it shades.
    if (row != st.hoveredGutterRow || region != st.hoveredFoldRegion) {
        const bool regionChanged = region != st.hoveredFoldRegion;
        st.hoveredGutterRow = row;
        st.hoveredFoldRegion = region;
        update();
        if (regionChanged)
            m_view->pane(true)->update();
    }
}

void GutterView::leaveEvent(QEvent *) {
    m_tip.hide();
    auto &st = m_view->m_st;
    st.hoveredGutterRow.reset();
    st.hoveredFoldRegion.reset();
    update();
    m_view->pane(true)->update();
}

// ----- MinimapStrip -----

MinimapStrip::MinimapStrip(TextDiffView *view, bool left) : QWidget(view), m_view(view), m_left(left) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    QObject::connect(&m_watcher, &QFutureWatcher<QImage>::finished, this, [this] {
        m_image = m_watcher.result();
        update();
        // Inputs may have changed while the picture was drawn.
        schedule();
    });
    // The glyph atlas arrives later than the widget. A picture drawn before that was noted with
    // the earlier atlas pointer, so pictureCurrent() rejects it once the atlas is there and the
    // strip is drawn again.
    QObject::connect(&m_atlasWatcher, &QFutureWatcher<std::shared_ptr<const MinimapGlyphAtlas>>::finished, this, [this] {
        m_atlas = m_atlasWatcher.result();
        schedule();
    });
    // Set after the connection is made; otherwise a future that finishes at once could signal
    // before anyone listens.
    m_atlasWatcher.setFuture(loadMinimapGlyphAtlas());
    // Scrolling moves only the viewport box, which paintEvent draws over the finished picture, so
    // a repaint is enough and no new picture is needed.
    QObject::connect(view->verticalBar(left), &QScrollBar::valueChanged, this, [this] { update(); });
}

// The running job captured its request and token by value and does not touch the strip, so it need
// not be waited for here.
MinimapStrip::~MinimapStrip() { m_renderCancel.cancel(); }

void MinimapStrip::inputsChanged() { schedule(); }

// Compares what the last picture was drawn from with the present inputs. Spans, atlas and palette
// are compared by address, so a change made inside one of them goes unnoticed; bookmarks are
// compared by content. Without `withRows` a newer rows revision is tolerated, which lets
// rowsChanged() patch the picture. A null picture is never current.
bool MinimapStrip::pictureCurrent(bool withRows) const {
    const TextDiffViewState &st = m_view->m_st;
    const SideSpans &spans = m_left ? m_view->m_in.leftSpans : m_view->m_in.rightSpans;
    const QSet<int> &marks = m_left ? st.leftBookmarkLines : st.rightBookmarkLines;
    return !m_image.isNull() && m_drawnDisplay == st.display && (!withRows || m_drawnRevision == st.rowsRevision) &&
           m_drawnSpans == spans.get() && m_drawnAtlas == m_atlas.get() && m_drawnPalette == &appPaletteOf(this) &&
           m_drawnBookmarks == marks && m_drawnHeight == height();
}

// The caller chooses the rows: the live list for a patch made at once on this thread, or a copy
// for the worker. Everything else is taken from the present state.
MinimapRequest MinimapStrip::request(std::shared_ptr<const DiffRows> rows) const {
    const TextDiffViewState &st = m_view->m_st;
    const AppPalette *pal = &appPaletteOf(this);
    MinimapRequest req;
    req.rows = std::move(rows);
    req.display = st.display;
    req.spans = m_left ? m_view->m_in.leftSpans : m_view->m_in.rightSpans;
    req.left = m_left;
    req.height = height();
    req.bookmarkLines = m_left ? st.leftBookmarkLines : st.rightBookmarkLines;
    req.colours = {pal->surfaceSunken, pal->textMuted, pal->textPrimary, pal->movedStrong, pal->modifiedStrong};
    req.atlas = m_atlas;
    return req;
}

// Patches the changed rows into the existing picture where possible. While a job runs this is
// ruled out, because the remembered inputs already describe the picture in work and not m_image.
// The revision must be exactly one behind: with 7 drawn and 8 current the patch is complete, but
// at 9 an earlier change would be missing. All other cases go through schedule() for a full
// picture.
void MinimapStrip::rowsChanged(int from, int to) {
    // Only a picture of everything else as it is now, and of the rows up to this change, can
    // take the changed rows alone.
    if (!isVisible() || m_watcher.isRunning() || !pictureCurrent(false) ||
        m_drawnRevision + 1 != m_view->m_st.rowsRevision) {
        schedule();
        return;
    }
    const TextDiffViewState &st = m_view->m_st;
    // The rows are read here, on the thread that changes them.
    if (!redrawMinimapRows(m_image, request(st.model.rows), from, to)) {
        schedule();
        return;
    }
    // Moved forward only after the patch succeeded, so the next single change can be patched in
    // turn and check() finds the picture current.
    m_drawnRevision = st.rowsRevision;
    update();
}

void MinimapStrip::resizeEvent(QResizeEvent *) { schedule(); }

// Gathers any number of calls within one turn of the event loop into a single check(), so a burst
// of changes starts at most one job. The timer is bound to the strip and dies with it.
void MinimapStrip::schedule() {
    if (m_scheduled)
        return;
    m_scheduled = true;
    QTimer::singleShot(0, this, [this] { check(); });
}

void MinimapStrip::check() {
    m_scheduled = false;
    // A running job is left to finish, and its handler calls schedule() again. A hidden strip does
    // no work until a later call finds it visible.
    if (!isVisible() || m_watcher.isRunning())
        return;
    if (pictureCurrent(true))
        return;
    const TextDiffViewState &st = m_view->m_st;
    const SideSpans &spans = m_left ? m_view->m_in.leftSpans : m_view->m_in.rightSpans;
    const QSet<int> &marks = m_left ? st.leftBookmarkLines : st.rightBookmarkLines;
    const AppPalette *pal = &appPaletteOf(this);
    // Noted when the job starts, not when it ends. If something changes in the meantime, the check
    // after the job sees a difference from these values and draws again.
    m_drawnDisplay = st.display;
    m_drawnRevision = st.rowsRevision;
    m_drawnSpans = spans.get();
    m_drawnAtlas = m_atlas.get();
    m_drawnPalette = pal;
    m_drawnBookmarks = marks;
    m_drawnHeight = height();
    // The worker reads its own copy of the list (sharing the rows): an edit changes the rows in
    // place on this thread meanwhile.
    const MinimapRequest req = request(std::make_shared<const DiffRows>(*st.model.rows));
    // With no content or no height there is nothing to draw, so any old picture is dropped. A null
    // image never counts as current, so every later check passes here again, at little cost, until
    // there is something to show.
    if (req.display->contentHeight() == 0 || height() <= 0) {
        m_image = QImage();
        update();
        return;
    }
    // Each job gets a token of its own, kept in the member so that the destructor can cancel the
    // latest one.
    m_renderCancel = JobCancelToken();
    m_watcher.setFuture(QtConcurrent::run([req, token = m_renderCancel] {
        // Cancelled only with the strip, which then takes no picture.
        return runJob(QStringLiteral("minimap picture"), token, [&req] { return renderMinimapImage(req); })
            .value.value_or(QImage());
    }));
}

void MinimapStrip::paintEvent(QPaintEvent *) {
    QPainter p(this);
    const AppPalette &pal = appPaletteOf(this);
    const double H = height();
    if (H <= 0)
        return;
    p.fillRect(rect(), pal.surfaceSunken);
    // May show an older picture while its successor is being drawn, which avoids a blank strip.
    // The viewport box below is computed afresh on each paint and is up to date regardless.
    if (!m_image.isNull())
        p.drawImage(QPointF(0, 0), m_image);
    const double T = double(m_view->m_st.display->contentHeight());
    const double V = m_view->pane(m_left)->height();
    const QRectF box = minimapViewportBox(T, m_view->verticalOffset(m_left), V, H);
    if (box.isEmpty())
        return;
    p.fillRect(QRectF(0, box.top(), width(), box.height()), withOpacity(pal.surface, 0.25));
    p.setPen(QPen(withOpacity(accentColor(), 0.80), 1));
    p.setBrush(Qt::NoBrush);
    // The half-pixel inset keeps the 1 px pen inside the strip: at a width of 60 the sides run at
    // 0.5 and 59.5 and cover 0 to 1 and 59 to 60.
    p.drawRect(QRectF(0.5, box.top() + 0.5, width() - 1, box.height() - 1));
}

// Goes through the scroll bar instead of moving the view directly, so everything connected to the
// bar follows, this strip's own repaint included. QScrollBar limits the value to its range.
void MinimapStrip::scrollTo(double y) {
    const double H = height();
    if (H <= 0)
        return;
    const double T = double(m_view->m_st.display->contentHeight());
    const double V = m_view->pane(m_left)->height();
    QScrollBar *bar = m_view->verticalBar(m_left);
    bar->setValue(int(std::lround(minimapScrollFor(y, T, V, H, bar->maximum()))));
}

void MinimapStrip::mousePressEvent(QMouseEvent *e) {
    if (e->button() == Qt::LeftButton)
        scrollTo(e->pos().y());
}

void MinimapStrip::mouseMoveEvent(QMouseEvent *e) {
    // Dragging repeats the jump for each position, so the view follows the pointer along the
    // strip.
    if (e->buttons() & Qt::LeftButton)
        scrollTo(e->pos().y());
}

// ----- SmallIconButton -----

SmallIconButton::SmallIconButton(char32_t icon, int iconSize, QWidget *parent)
    : IconButton(icon, iconButtonLooks::small(iconSize), parent) {
    setTapOn(TapOn::press);
    setTooltipFollowsPointer(true);
    setTooltipDelayMs(600);
    // onPressed is looked up at the time of the press, so owners can assign it after construction,
    // as the search bar and header do. A dimmed button swallows the press.
    setOnTap([this] {
        if (!isDimmed() && onPressed)
            onPressed();
    });
}

// ----- PaneSearchBar -----

PaneSearchBar::PaneSearchBar(TextDiffView *view, bool left) : QWidget(view), m_view(view), m_left(left) {
    setFixedHeight(32);
    auto *row = new QHBoxLayout(this);
    // The bottom margin of 1 keeps the children off the border line that paintEvent draws there.
    row->setContentsMargins(10, 0, 6, 1);
    row->setSpacing(6);
    auto *icon = new QWidget(this);
    icon->setFixedSize(14, 14);
    // The icon is a plain widget without a paint method; eventFilter() paints it, recognising it
    // by its object name, so the name has to stay in step with the test there.
    icon->installEventFilter(this);
    icon->setObjectName(QStringLiteral("searchIcon"));
    m_field = new QLineEdit(this);
    m_field->setFrame(false);
    m_field->setFont(monoFont(12));
    m_field->setTextMargins(0, 0, 0, 0);
    m_field->installEventFilter(this);
    m_count = new QLabel(this);
    m_count->setFont(monoFont(11));
    m_prev = new SmallIconButton(icons::arrowUp, 14, this);
    m_next = new SmallIconButton(icons::arrowDown, 14, this);
    m_close = new SmallIconButton(icons::close, 14, this);
    row->addWidget(icon);
    row->addWidget(m_field, 1);
    row->addWidget(m_count);
    row->addWidget(m_prev);
    row->addWidget(m_next);
    row->addWidget(m_close);
    // Each edit of the field starts a new search on this bar's side; there is no separate search
    // command.
    QObject::connect(m_field, &QLineEdit::textChanged, this, [this](const QString &t) { m_view->setSearchText(m_left, t); });
    m_prev->onPressed = [this] { m_view->stepSearchHit(m_left, -1); };
    m_next->onPressed = [this] { m_view->stepSearchHit(m_left, +1); };
    m_close->onPressed = [this] { m_view->closeSearch(); };
    // Must come last, as it writes to all the controls made above.
    refresh();
}

// Brings the bar in line with the view's hits, the palette and the language. It does not watch the
// state, so it has to be called after any of these changes.
void PaneSearchBar::refresh() {
    const AppLocalizations &t = appLocalizationsOf();
    const AppPalette &pal = appPaletteOf(this);
    const auto &st = m_view->state();
    const int total = int((m_left ? st.leftHits : st.rightHits).size());
    const int current = m_left ? st.leftCurrentHit : st.rightCurrentHit;
    m_field->setPlaceholderText(t.searchHint());
    QPalette fp = m_field->palette();
    fp.setColor(QPalette::Base, pal.surfaceSunken);
    fp.setColor(QPalette::Text, pal.textPrimary);
    fp.setColor(QPalette::PlaceholderText, pal.textMuted);
    m_field->setPalette(fp);
    // An empty field hides the counter, while text without hits shows the message for no results,
    // so the two cases can be told apart.
    if (m_field->text().isEmpty()) {
        m_count->clear();
        m_count->hide();
    } else {
        m_count->show();
        QPalette cp = m_count->palette();
        if (total > 0) {
            // The current hit is counted from 0 and shown from 1: index 0 of 5 hits is passed on
            // as 1 and 5.
            m_count->setText(t.matchPosition(current + 1, total));
            cp.setColor(QPalette::WindowText, pal.textSecondary);
        } else {
            m_count->setText(t.noResults());
            cp.setColor(QPalette::WindowText, pal.textMuted);
        }
        m_count->setPalette(cp);
    }
    m_prev->setTooltipText(t.previousMatch());
    m_next->setTooltipText(t.nextMatch());
    m_close->setTooltipText(t.closeSearchTooltip());
    // Both sides have a search bar: the names a screen reader speaks say which side.
    const auto side = [&](const QString &control) { return m_left ? t.onLeftSide(control) : t.onRightSide(control); };
    m_field->setAccessibleName(side(t.searchHint()));
    m_prev->setAccessibleName(side(t.previousMatch()));
    m_next->setAccessibleName(side(t.nextMatch()));
    m_close->setAccessibleName(side(t.closeSearchTooltip()));
    m_prev->setEnabledAction(total > 0);
    m_next->setEnabledAction(total > 0);
    update();
}

void PaneSearchBar::paintEvent(QPaintEvent *) {
    QPainter p(this);
    const AppPalette &pal = appPaletteOf(this);
    p.fillRect(rect(), pal.surfaceSunken);
    p.fillRect(QRect(0, height() - 1, width(), 1), pal.border);
}

bool PaneSearchBar::eventFilter(QObject *o, QEvent *e) {
    if (o->objectName() == QLatin1String("searchIcon") && e->type() == QEvent::Paint) {
        auto *w = static_cast<QWidget *>(o);
        QPainter p(w);
        paintIcon(p, w->rect(), icons::search, 14, appPaletteOf(this).textMuted);
        // Reports the paint as handled, so the widget's own paint handler is not run after it.
        return true;
    }
    if (o == m_field && e->type() == QEvent::KeyPress) {
        auto *ke = static_cast<QKeyEvent *>(e);
        // Escape and Enter are taken before the line edit sees them and go no further. Escape
        // closes the search of the whole view, not just this side; Enter steps forward and
        // Shift+Enter back.
        if (ke->key() == Qt::Key_Escape) {
            m_view->closeSearch();
            return true;
        }
        if (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) {
            m_view->stepSearchHit(m_left, ke->modifiers().testFlag(Qt::ShiftModifier) ? -1 : +1);
            return true;
        }
    }
    return QWidget::eventFilter(o, e);
}

// ----- header -----

StatusCountText::StatusCountText(QWidget *parent) : QLabel(parent) { setFont(monoFont(12)); }

void StatusCountText::set(const QString &text, const QColor &colour) {
    setText(text);
    QPalette p = palette();
    p.setColor(QPalette::WindowText, colour);
    setPalette(p);
}

namespace {

// A flat accent text button (fold-all) and the small labelled export button; they act on the press.
class FlatTextButton : public HoverControl {
public:
    FlatTextButton(QWidget *parent, std::optional<char32_t> icon, QFont font)
        : HoverControl(parent), m_icon(icon), m_font(font) {
        setClickCursor(true);
        setTapOn(TapOn::press);
        setOnTap([this] {
            if (onPressed)
                onPressed();
        });
        setMinimumHeight(24);
        // Shown after 600 ms while the pointer rests on the button, following the pointer.
        setTooltipDelayMs(600);
        setTooltipFollowsPointer(true);
    }
    // Also sets the accessible name to the label, so a caller that wants a different spoken name
    // has to set it afterwards, as the bookmark button in ViewHeader::refresh() does.
    void setLabel(const QString &l) {
        m_label = l;
        setAccessibleName(l);
        // Padding of 6 px on both sides, plus 13 for the icon and 4 after it. A label 40 px wide
        // with an icon gives 69: paintEvent starts the text at 23, it ends at 63, and 6 px remain.
        const int w = QFontMetrics(m_font).horizontalAdvance(l) + (m_icon ? 13 + 4 : 0) + 12;
        setFixedWidth(w);
        update();
    }
    const QString &label() const { return m_label; }
    std::optional<QColor> colour;
    bool hoverFill = false;
    std::function<void()> onPressed;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        const AppPalette &pal = appPaletteOf(this);
        if (hoverFill && isHovered()) {
            p.setPen(Qt::NoPen);
            p.setBrush(withOpacity(accentColor(), 0.12));
            p.drawRoundedRect(rect(), 3, 3);
        }
        const QColor c = colour.value_or(pal.textSecondary);
        double x = 6;
        if (m_icon) {
            paintIcon(p, QRectF(x, 0, 13, height()), *m_icon, 13, c);
            x += 17;
        }
        p.setFont(m_font);
        p.setPen(c);
        p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, m_label);
    }

private:
    std::optional<char32_t> m_icon;
    QFont m_font;
    QString m_label;
};

} // namespace

ViewHeader::ViewHeader(TextDiffView *view) : QWidget(view), m_view(view) {
    setFixedHeight(32);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 1);
    row->setSpacing(0);

    auto *leftPart = new QWidget(this);
    auto *l = new QHBoxLayout(leftPart);
    l->setContentsMargins(16, 0, 0, 0);
    l->setSpacing(8);
    auto *exportButton = new FlatTextButton(leftPart, icons::download, monoFont(10));
    exportButton->hoverFill = true;
    exportButton->onPressed = [this] {
        if (!m_view->inputs().onExport)
            return;
        const std::optional<QString> format = showExportChoiceDialog(this);
        // The handler is tested a second time because the dialog runs its own event loop, during
        // which the view's inputs can be replaced. No format means the choice was cancelled.
        if (format && m_view->inputs().onExport)
            m_view->inputs().onExport(*format);
    };
    m_export = exportButton;
    auto *marks = new FlatTextButton(leftPart, icons::bookmark, monoFont(10, 700));
    marks->hoverFill = true;
    marks->onPressed = [this] {
        m_view->showBookmarks();
    };
    m_bookmarks = marks;
    l->addWidget(m_export);
    l->addWidget(m_bookmarks);
    l->addStretch(1);
    row->addWidget(leftPart, 1);
    m_leftPart = leftPart;

    m_centre = new QWidget(this);
    // The same 60 px that ChangeLabelOverlay::placement() leaves between the panes.
    m_centre->setFixedWidth(60);
    auto *c = new QHBoxLayout(m_centre);
    c->setContentsMargins(0, 0, 0, 0);
    m_lock = new SmallIconButton(icons::lock, 14, m_centre);
    m_lock->onPressed = [this] { m_view->toggleScrollLock(); };
    c->addWidget(m_lock, 0, Qt::AlignCenter);
    row->addWidget(m_centre);

    auto *rightPart = new QWidget(this);
    auto *r = new QHBoxLayout(rightPart);
    r->setContentsMargins(0, 0, 16, 0);
    r->setSpacing(0);
    r->addStretch(1);
    m_caption = new QLabel(rightPart);
    QFont cap = uiFont(9, 700);
    cap.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    m_caption->setFont(cap);
    r->addWidget(m_caption);
    r->addSpacing(8);
    m_busy = new BusyRing(rightPart);
    r->addWidget(m_busy);
    r->addSpacing(8);
    m_changed = new StatusCountText(rightPart);
    r->addWidget(m_changed);
    r->addSpacing(12);
    m_moved = new StatusCountText(rightPart);
    r->addWidget(m_moved);
    // A widget instead of a plain spacing, because a spacing cannot be hidden: refresh() looks
    // this one up by name and hides it along with the count it separates. foldGap and navGap work
    // the same way.
    auto *movedGap = new QWidget(rightPart);
    movedGap->setFixedWidth(12);
    movedGap->setObjectName(QStringLiteral("movedGap"));
    r->addWidget(movedGap);
    m_unchanged = new StatusCountText(rightPart);
    r->addWidget(m_unchanged);
    r->addSpacing(12);
    m_total = new StatusCountText(rightPart);
    r->addWidget(m_total);
    auto *foldGap = new QWidget(rightPart);
    foldGap->setFixedWidth(12);
    foldGap->setObjectName(QStringLiteral("foldGap"));
    r->addWidget(foldGap);
    auto *foldAll = new FlatTextButton(rightPart, std::nullopt, uiFont(11, 500));
    foldAll->colour = accentColor();
    foldAll->onPressed = [this] { m_view->toggleAllFolds(); };
    m_foldAll = foldAll;
    r->addWidget(m_foldAll);
    auto *navGap = new QWidget(rightPart);
    navGap->setFixedWidth(8);
    navGap->setObjectName(QStringLiteral("navGap"));
    r->addWidget(navGap);
    m_prev = new SmallIconButton(icons::arrowUp, 14, rightPart);
    m_next = new SmallIconButton(icons::arrowDown, 14, rightPart);
    m_prev->onPressed = [this] { m_view->moveToPreviousChange(); };
    m_next->onPressed = [this] { m_view->moveToNextChange(); };
    r->addWidget(m_prev);
    r->addWidget(m_next);
    row->addWidget(rightPart, 1);
    m_rightPart = rightPart;
    // The two parts share what the lock column leaves; their contents never push it aside.
    for (QWidget *part : {leftPart, rightPart})
        part->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

// Puts the lock column's left edge at x by fixing the width of the part before it. That changes
// the room on the right, so the statistics are fitted again. A repeated x is ignored, which spares
// the layout work.
void ViewHeader::alignCentre(int x) {
    if (x == m_centreX)
        return;
    m_centreX = x;
    m_leftPart->setFixedWidth(std::max(0, x));
    fitStatistics();
}

void ViewHeader::resizeEvent(QResizeEvent *e) {
    QWidget::resizeEvent(e);
    fitStatistics();
}

// Hides statistics that do not fit beside the lock column. Until a centre has been set the column
// counts as centred: a width of 1000 gives 1000 - 470 - 60 = 470 for the right part. The changed
// and moved counts are never dropped here.
void ViewHeader::fitStatistics() {
    if (!m_rightPart)
        return;
    const int room = width() - std::max(0, m_centreX < 0 ? (width() - m_centre->width()) / 2 : m_centreX) -
                     m_centre->width();
    // Shown again first, then dropped one by one, the least needed first, until the rest fits.
    const QList<QWidget *> optional{m_caption, m_total, m_unchanged};
    for (QWidget *w : optional)
        w->setVisible(true);
    QLayout *layout = m_rightPart->layout();
    for (QWidget *w : optional) {
        // The layout keeps its size hint. Without this the loop would compare a width from before
        // the last show or hide.
        layout->invalidate();
        if (layout->sizeHint().width() <= room)
            break;
        w->setVisible(false);
    }
}

// Writes the view's state into the controls made by the constructor; it has to be called after a
// change of model, inputs, folds or scroll lock. The casts to FlatTextButton hold because the
// constructor stored exactly that type in these members.
void ViewHeader::refresh() {
    const AppLocalizations &t = appLocalizationsOf();
    const AppPalette &pal = appPaletteOf(this);
    const TextDiffViewState &st = m_view->state();
    const TextDiffViewInputs &in = m_view->inputs();
    const RowModel &m = st.model;

    auto *exportButton = static_cast<FlatTextButton *>(m_export);
    exportButton->setVisible(bool(in.onExport));
    exportButton->setLabel(t.exportEllipsis());
    exportButton->colour = pal.textSecondary;
    exportButton->setTooltipText(t.exportEllipsis());
    // A side without a bookmark list counts as 0, and the button shows only when the sum of both
    // sides is above 0.
    const int marks = (in.leftBookmarks ? int(in.leftBookmarks->size()) : 0) +
                      (in.rightBookmarks ? int(in.rightBookmarks->size()) : 0);
    auto *marksButton = static_cast<FlatTextButton *>(m_bookmarks);
    marksButton->setVisible(marks > 0);
    marksButton->setLabel(QString::number(marks));
    marksButton->colour = pal.accent;
    marksButton->setTooltipText(t.bookmarks());
    // A screen reader hears what the number counts.
    marksButton->setAccessibleName(t.bookmarks());
    marksButton->setAccessibleDescription(QString::number(marks));

    // The tooltip names what a click does.
    m_lock->setIcon(st.scrollSyncLocked ? icons::lock : icons::lockOpen);
    m_lock->setColour(st.scrollSyncLocked ? pal.textMuted : accentColor());
    // English in every language, as the message tables have no entry for them.
    m_lock->setTooltipText(st.scrollSyncLocked ? QStringLiteral("Unlock synchronized scrolling")
                                               : QStringLiteral("Lock synchronized scrolling"));

    QPalette cp = m_caption->palette();
    cp.setColor(QPalette::WindowText, pal.textMuted);
    m_caption->setPalette(cp);
    m_caption->setText(t.diffStatsHeader());
    m_busy->setVisible(st.busy);
    m_changed->set(t.changedCount(m.modifiedCount), pal.modifiedText);
    // The count and the gap after it come and go together; otherwise a double gap would stay where
    // the count was.
    m_moved->setVisible(m.movedCount > 0);
    findChild<QWidget *>(QStringLiteral("movedGap"))->setVisible(m.movedCount > 0);
    m_moved->set(t.movedCount(m.movedCount), pal.movedStrong);
    m_unchanged->set(t.unchangedCount(m.unchangedCount), pal.textMuted);
    m_total->set(t.totalCount(m.totalCount()), pal.textSecondary);
    const bool folds = !m.foldRegions.empty();
    findChild<QWidget *>(QStringLiteral("foldGap"))->setVisible(folds);
    m_foldAll->setVisible(folds);
    // Names what a press will do: expand when all folds are closed, collapse in every other case,
    // including a mixed one.
    static_cast<FlatTextButton *>(m_foldAll)->setLabel(st.display->allFoldsCollapsed ? t.expandAll() : t.collapseAll());
    const bool nav = !m.changeStarts.empty();
    findChild<QWidget *>(QStringLiteral("navGap"))->setVisible(nav);
    m_prev->setVisible(nav);
    m_next->setVisible(nav);
    m_prev->setTooltipText(t.previousDiff());
    m_next->setTooltipText(t.nextDiff());
    // Last, because the new texts and the hidden controls change the widths it measures.
    fitStatistics();
    update();
}

void ViewHeader::paintEvent(QPaintEvent *) {
    QPainter p(this);
    const AppPalette &pal = appPaletteOf(this);
    p.fillRect(rect(), pal.surface);
    p.fillRect(QRect(0, height() - 1, width(), 1), pal.border);
    // The two vertical lines are taken from the lock column's present geometry, so they move with
    // it after alignCentre().
    const QRect c = m_centre->geometry();
    p.fillRect(QRect(c.left(), 0, 1, height()), pal.border);
    p.fillRect(QRect(c.right(), 0, 1, height()), pal.border);
}

// ----- export choice -----

namespace {

// One pressable row of the export choice: icon, 10 px, label. It acts on the press.
class ExportMenuRow : public HoverControl {
public:
    ExportMenuRow(char32_t icon, const QString &label, QWidget *parent)
        : HoverControl(parent), m_icon(icon), m_label(label) {
        setFixedHeight(36);
        setClickCursor(true);
        setAccessibleName(label);
        setTapOn(TapOn::press);
        setOnTap([this] {
            if (onPressed)
                onPressed();
        });
    }
    std::function<void()> onPressed;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        const AppPalette &pal = appPaletteOf(this);
        if (isHovered())
            p.fillRect(rect(), pal.surfaceHover);
        paintIcon(p, QRectF(12, 0, 15, height()), m_icon, 15, pal.textSecondary);
        p.setFont(monoFont(12));
        p.setPen(pal.textPrimary);
        p.drawText(QRectF(12 + 15 + 10, 0, width() - 37, height()), Qt::AlignVCenter | Qt::AlignLeft, m_label);
    }

private:
    char32_t m_icon;
    QString m_label;
};

// Asks for an export format. `chosen` is filled only by pressing one of the two rows, so
// cancelling or closing the dialog leaves it empty, and the caller reads that as no export.
class ExportChoiceDialog : public QDialog {
public:
    explicit ExportChoiceDialog(QWidget *parent) : QDialog(parent) {
        const AppLocalizations &t = appLocalizationsOf();
        setWindowTitle(t.exportEllipsis());
        setModal(true);
        auto *col = new QVBoxLayout(this);
        col->setContentsMargins(16, 14, 16, 10);
        col->setSpacing(6);
        auto *title = new QLabel(t.exportEllipsis(), this);
        title->setFont(uiFont(13, 700));
        col->addWidget(title);
        auto *patch = new ExportMenuRow(0xE86F, t.exportUnifiedPatch(), this); // code
        auto *html = new ExportMenuRow(0xE873, t.exportHtmlReport(), this);    // description
        patch->onPressed = [this] { choose(QStringLiteral("patch")); };
        html->onPressed = [this] { choose(QStringLiteral("html")); };
        col->addWidget(patch);
        col->addWidget(html);
        // A text button of the controls' family: the focus mark and Enter come with it.
        auto *cancel = new AppTextButton(t.cancel(), [this] { reject(); }, appPaletteOf(parent).textPrimary, 400, this);
        auto *buttons = new QHBoxLayout;
        buttons->addStretch(1);
        buttons->addWidget(cancel);
        col->addLayout(buttons);
        setMinimumWidth(320);
    }
    std::optional<QString> chosen;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        const AppPalette &pal = appPaletteOf(this);
        p.setPen(QPen(pal.border, 1));
        p.setBrush(pal.surface);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }

private:
    void choose(const QString &format) {
        // Stored before accept() ends the dialog's loop, after which showExportChoiceDialog()
        // reads it.
        chosen = format;
        accept();
    }
};

} // namespace

std::optional<QString> showExportChoiceDialog(QWidget *parent) {
    ExportChoiceDialog dialog(parent);
    // When a hook is set, it receives the finished dialog and its answer is returned as it is; the
    // dialog is then not run here.
    if (exportChoiceHook())
        return exportChoiceHook()(&dialog);
    dialog.exec();
    return dialog.chosen;
}

std::function<std::optional<QString>(QDialog *)> &exportChoiceHook() {
    // Created on first use and shared by all callers. Because a reference is returned, assigning
    // to the result installs a hook and assigning an empty function removes it.
    static std::function<std::optional<QString>(QDialog *)> hook;
    return hook;
}

// ----- change labels -----

ChangeLabelOverlay::ChangeLabelOverlay(TextDiffView *view) : QWidget(view), m_view(view) {}

// Has to run after each change of the row model or the display: placement() uses the stored tops
// and row numbers against the current model. Without entity headers the overlay is hidden
// altogether.
void ChangeLabelOverlay::rebuildEntries() {
    m_entries = computeLabelEntries(m_view->state().model, *m_view->state().display);
    setVisible(m_view->state().model.hasEntityHeaders);
    update();
}

// Works out where each visible label goes at the present scroll position: labels move with their
// rows, and the last one above the top edge stays stuck there until the next pushes it out.
std::vector<ChangeLabelOverlay::Placed> ChangeLabelOverlay::placement() const {
    std::vector<Placed> out;
    if (m_entries.empty())
        return out;
    const TextDiffViewState &st = m_view->state();
    const TextDiffViewInputs &in = m_view->inputs();
    const double offset = m_view->verticalOffset(true);
    const double width = this->width(), height = this->height();
    const double inset = in.showMinimap ? kMinimapWidth : 0;
    // The label area is 380 px wide and ends 8 px before the right inset. Without a minimap a
    // width of 1000 starts it at 612, and a width of 300 at 8. The max() keeps the upper bound
    // from falling below the lower one, which std::clamp does not allow.
    const double labelLeft = std::clamp(width - inset - 8 - 380, inset + 8, std::max(inset + 8, width - inset - 8));
    const double paneWidth = (width - 2 * inset - 60) / 2;
    const double leftStart = inset, rightStart = inset + paneWidth + 60;
    const double cw = charWidthEstimate(in.fontSize);
    // Finds the first label clearly below the top edge; the one before it becomes the sticky one.
    // If none lies below, `first` stays at the size and the last label sticks.
    int first = int(m_entries.size());
    for (int i = 0; i < int(m_entries.size()); ++i)
        if (m_entries[i].top > offset + 0.5) {
            first = i;
            break;
        }
    for (int i = std::max(first - 1, 0); i < int(m_entries.size()); ++i) {
        double y = m_entries[i].top - offset;
        if (y >= height)
            break;
        const bool sticky = i == first - 1;
        if (sticky) {
            y = 0;
            if (i + 1 < int(m_entries.size())) {
                const double nextY = m_entries[i + 1].top - offset;
                // The next label pushes the sticky one up so that they never overlap: with the
                // next at 10, the sticky one moves to 10 - 18 = -8.
                if (nextY < 18)
                    y = nextY - 18;
            }
        }
        if (y + 18 <= 0)
            continue;
        // A sticky label lies at 0 or above, so it is pinned while being pushed out as well.
        // Pinned labels skip the test for text underneath and stay fully opaque.
        const bool pinned = sticky && y <= 0.5;
        bool covered = false;
        if (!pinned) {
            const DiffLine &r = st.model.row(m_entries[i].lineRow);
            const int n = r.rightText ? int(r.rightText->size()) : 0;
            const int m = r.leftText ? int(r.leftText->size()) : 0;
            // Estimates from the character count whether the line's text reaches under the label.
            // At a width of 1000 without minimap, 10 characters of 8 px on the right end at 530 +
            // 66 + 80 = 676, beyond 612, so the label is covered. The left text counts only when
            // the label reaches into the left pane, and scrolling sideways shifts both ends.
            covered = (n > 0 && rightStart + 66 + n * cw - st.rightHOffset > labelLeft) ||
                      (labelLeft < leftStart + paneWidth && m > 0 && leftStart + 66 + m * cw - st.leftHOffset > labelLeft);
        }
        const double right = width - inset - 8;
        out.push_back({i, QRectF(labelLeft, y, std::max(0.0, right - labelLeft), 18), pinned, covered});
    }
    return out;
}

void ChangeLabelOverlay::paintEvent(QPaintEvent *) {
    QPainter p(this);
    const AppPalette &pal = appPaletteOf(this);
    for (const Placed &pl : placement()) {
        // A covered label is made faint so that the text under it stays readable.
        p.setOpacity(pl.covered ? 0.18 : 1.0);
        paintChangeLabelCard(p, pl.box, m_view->state().model.row(m_entries[pl.entry].headerRow), pal, pl.pinned);
    }
}

void paintRowErrorStrip(QPainter &p, const QRectF &box, const QString &message, const AppPalette &pal) {
    // Saved and restored because the caller's painter goes on drawing after the strip. A message
    // longer than the strip minus 8 px on each side is cut with an ellipsis.
    p.save();
    p.fillRect(box, pal.removedBackground);
    QFont f = uiFont(11);
    f.setItalic(true);
    p.setFont(f);
    p.setPen(pal.removedText);
    const QRectF inner = box.adjusted(8, 0, -8, 0);
    p.drawText(inner, Qt::AlignVCenter | Qt::AlignLeft, QFontMetricsF(f).elidedText(message, Qt::ElideRight, inner.width()));
    p.restore();
}

// Draws one card, right-aligned in its slot: the kind badge at the left, the status at the right,
// and the name and rules sharing what lies between. It changes font, pen, clip and antialiasing,
// so the painter's state is saved and restored around it.
void paintChangeLabelCard(QPainter &p, const QRectF &slot, const DiffLine &header, const AppPalette &pal, bool pinned) {
    const AppLocalizations &t = appLocalizationsOf();
    const QColor group = groupColour(header.groupId.value_or(0));
    QString kind;
    if (header.entityKind) {
        switch (*header.entityKind) {
        case EntityKind::function: kind = QStringLiteral("fn"); break;
        case EntityKind::class_: kind = QStringLiteral("class"); break;
        case EntityKind::enum_: kind = QStringLiteral("enum"); break;
        case EntityKind::import: kind = QStringLiteral("import"); break;
        case EntityKind::variable: kind = QStringLiteral("var"); break;
        case EntityKind::constant: kind = QStringLiteral("const"); break;
        case EntityKind::typeAlias: kind = QStringLiteral("type"); break;
        case EntityKind::annotation: kind = QStringLiteral("decorator"); break;
        case EntityKind::other: kind = QStringLiteral("entity"); break;
        }
    }
    QString status;
    QColor statusColour;
    switch (header.status) {
    case DiffStatus::same: status = QStringLiteral("SAME"); statusColour = pal.textMuted; break;
    case DiffStatus::added: status = QStringLiteral("RIGHT ONLY"); statusColour = pal.addedText; break;
    case DiffStatus::removed: status = QStringLiteral("LEFT ONLY"); statusColour = pal.removedText; break;
    case DiffStatus::modified: status = QStringLiteral("MODIFIED"); statusColour = pal.modifiedText; break;
    case DiffStatus::moved: status = QStringLiteral("MOVED \u2195"); statusColour = pal.movedStrong; break;
    }
    QFont badgeFont = monoFont(9, 700);
    badgeFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
    const QFont nameFont = monoFont(11, 600);
    QFont rulesFont = monoFont(10);
    rulesFont.setItalic(true);
    const QString rules = header.normRules && !header.normRules->isEmpty()
                              ? QStringLiteral("\u2261 ") + header.normRules->join(QStringLiteral(", "))
                              : QString();
    // Natural width of the card, right-aligned in the slot, at most 380.
    const QFontMetricsF bm(badgeFont), nm(nameFont), rm(rulesFont);
    // Adds up only the parts that are present. A status 50 px wide and a name of 60 give 8 + 50 +
    // 8 + 5 + 60 = 131; a kind 20 px wide adds 28. The result is then limited by 380 and by the
    // slot.
    double natural = 8 + bm.horizontalAdvance(status) + 8;
    if (!kind.isEmpty())
        natural += bm.horizontalAdvance(kind.toUpper()) + 8;
    if (header.entityName)
        natural += 5 + nm.horizontalAdvance(*header.entityName);
    if (!rules.isEmpty())
        natural += 6 + rm.horizontalAdvance(rules);
    const double w = std::min({natural, 380.0, slot.width()});
    const QRectF card(slot.right() - w, slot.top(), w, 18);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    // The shadow sets a pinned card off from the rows that scroll beneath it. It is drawn first so
    // that the card covers its inner part.
    if (pinned) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, int(255 * 0.18)));
        p.drawRoundedRect(card.translated(0, 1).adjusted(-1, -1, 1, 1), 4, 4);
    }
    p.setPen(QPen(withOpacity(group, 0.45), 1));
    p.setBrush(withOpacity(pal.surface, 0.94));
    p.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    // On a slot narrower than its contents the badge or status could otherwise be painted outside
    // the card.
    p.setClipRect(card);
    double x = card.left() + 6;
    const double statusW = bm.horizontalAdvance(status);
    // Room for the status is taken off first, so it is the name and the rules that get shortened
    // when space runs out.
    const double endX = card.right() - 6 - statusW - 8;
    if (!kind.isEmpty()) {
        const QString k = kind.toUpper();
        const double kw = bm.horizontalAdvance(k) + 8;
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(group, 0.40));
        p.drawRoundedRect(QRectF(x, card.top() + 3, kw, 12), 3, 3);
        p.setFont(badgeFont);
        p.setPen(pal.textPrimary);
        p.drawText(QRectF(x, card.top(), kw, 18), Qt::AlignCenter, k);
        x += kw;
    }
    const double free = std::max(0.0, endX - x);
    if (header.entityName) {
        x += 5;
        // With rules present the name gets two thirds of what is left after the gaps of 5 and 6.
        // For 131 free that is 80 for the name, and 131 - 5 - 80 - 6 = 40 stay for the rules.
        const double share = rules.isEmpty() ? free - 5 : (free - 11) * 2 / 3;
        p.setFont(nameFont);
        p.setPen(pal.textPrimary);
        p.drawText(QRectF(x, card.top(), share, 18), Qt::AlignVCenter | Qt::AlignLeft,
                   nm.elidedText(*header.entityName, Qt::ElideRight, share));
        x += share;
    }
    if (!rules.isEmpty()) {
        x += 6;
        const double share = std::max(0.0, endX - x);
        p.setFont(rulesFont);
        p.setPen(pal.textMuted);
        p.drawText(QRectF(x, card.top(), share, 18), Qt::AlignVCenter | Qt::AlignLeft,
                   rm.elidedText(rules, Qt::ElideRight, share));
    }
    p.setFont(badgeFont);
    p.setPen(statusColour);
    // Placed from the right edge and not from `x`, so the status stays in the same spot whatever
    // the parts before it take.
    p.drawText(QRectF(card.right() - 6 - statusW, card.top(), statusW, 18), Qt::AlignVCenter | Qt::AlignLeft, status);
    p.restore();
    Q_UNUSED(t);
}

} // namespace pelidorn
