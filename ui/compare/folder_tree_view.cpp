/*
 * Shows two folders side by side as one flat list of rows and turns mouse, keys and menu choices
 * into selecting, renaming, copying, deleting and comparing. The list widget hands its input to
 * the view, whose hitAt turns a position into a row and a zone, while the row delegate hands
 * painting to paintRow; both take their geometry from columns(), so what is drawn and what is hit
 * agree. Rows are remembered by key, not by index, and rowsRebuilt must follow a rebuild to drop
 * the keys that are gone. Disk work goes through runAction, with m_actionRunning barring a second
 * action, and the outcome reaches the owner through callbacks that may be unset.
 */
#include "ui/compare/folder_tree_view.h"

#include "engine/remote_path.h"
#include "l10n/app_localizations.h"

#include "engine/background_job.h"
#include "ui/shell/controls/app_fonts.h"
#include "ui/shell/controls/app_icons.h"
#include "ui/shell/controls/app_palette.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QVBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QThreadPool>
#include <QTimer>
#include <QToolTip>
#include <QHelpEvent>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace pelidorn {

namespace {

// Glyphs of the icon font, in its own numbering.
constexpr char32_t kFolder = 0xE2C7;
constexpr char32_t kFolderOpen = 0xE2C8;
constexpr char32_t kArrowRight = 0xE5DF;
constexpr char32_t kArrowDown = 0xE5C5;
constexpr char32_t kMarker = 0xE866;      // bookmark
constexpr char32_t kCopyLeft = 0xE5C4;    // arrow_back
constexpr char32_t kCopyRight = 0xE5C8;   // arrow_forward
// These widths add up to where a name starts: 2 + 16 * depth + 4 + 14 + 13 + 5 from the left edge
// of its side, so 38 at depth 0 and 54 at depth 1. paintRow and placeRenameField both build the
// sum, and the rename field covers the painted name only while they agree.
constexpr qreal kStripe = 2;
constexpr qreal kExpander = 14;
constexpr qreal kIcon = 13;
constexpr qreal kGap = 5;

// Goes by the text after the last dot, in lower case: "Photo.JPG" looks up "jpg", and "a.tar.gz"
// looks up "gz", which is not listed and gets the default glyph. A name without a dot gets the
// default too.
char32_t fileTypeIcon(const QString &name) {
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot < 0 ? QString() : name.mid(dot + 1).toLower();
    // Static, so the table is built on the first call and not for every file painted.
    static const QHash<QString, char32_t> icons{
        {"dart", 0xE86F}, {"py", 0xE86F},  {"js", 0xE87B},   {"ts", 0xE87B},   {"json", 0xE8BE},
        {"yaml", 0xE896}, {"yml", 0xE896}, {"md", 0xE8D2},   {"png", 0xE3F4},  {"jpg", 0xE3F4},
        {"jpeg", 0xE3F4}, {"gif", 0xE3F4}, {"svg", 0xE3F4},  {"pdf", 0xE415},  {"html", 0xE894},
        {"htm", 0xE894},  {"css", 0xE40A}, {"sh", 0xE30A},   {"bash", 0xE30A},
    };
    return icons.value(ext, 0xE24D);
}

// Added, removed and modified share one colour here; the badges beside the name are what tell them
// apart.
QColor statusText(const AppPalette &pal, DiffStatus s) {
    switch (s) {
    case DiffStatus::same: return pal.textPrimary;
    case DiffStatus::moved: return pal.movedText;
    default: return pal.modifiedText;
    }
}

// The colour is used thinned out, for the badge's border and fill, while the label is drawn in the
// text colour at full strength.
struct Badge {
    QColor colour;
    QString label;
    QColor text;
};

// A thin link between the list and the view: it passes on the row number and rectangle, and
// paintRow reads the row from the model by itself. The view is also its parent and so deletes it.
class RowDelegate : public QStyledItemDelegate {
public:
    explicit RowDelegate(FolderTreeView *view) : QStyledItemDelegate(view), m_view(view) {}
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        m_view->paintRow(*p, option.rect, index.row(), option.state & QStyle::State_MouseOver);
    }
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override {
        // The width is nominal, since paintRow works from the width of the viewport. The height
        // matters: FolderTreeList::dataChanged divides scroll positions by it.
        return {100, FolderTreeView::kRowHeight};
    }
    // The copy arrows are painted, not widgets: their tooltips are found here by position.
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override {
        if (event->type() == QEvent::ToolTip) {
            const QString tip = m_view->copyArrowTip(event->pos());
            if (!tip.isEmpty()) {
                QToolTip::showText(event->globalPos(), tip, view->viewport());
                return true;
            }
            // Away from an arrow, a tip still on screen would describe a place the pointer has
            // left.
            QToolTip::hideText();
            return false;
        }
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }

private:
    FolderTreeView *m_view;
};

// Milliseconds of a timer that starts with the first call, so only differences between two results
// mean anything. Unlike the time of day, it does not jump when the system clock is set.
qint64 nowMs() {
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed() + 1000000; // never near zero, so a first tap is never "quick"
}

} // namespace

// ---- FolderTreeList ----

FolderTreeList::FolderTreeList(FolderTreeView *owner) : QTreeView(owner), m_owner(owner) {
    setHeaderHidden(true);
    // The model's rows are flat. paintRow draws the indentation and the folder arrows from each
    // row's depth, so the tree view's own decoration, indentation and expanding are switched off.
    setRootIsDecorated(false);
    setIndentation(0);
    setUniformRowHeights(true);
    setItemsExpandable(false);
    // The selection lives in the view's m_selection, by row key, so that it can outlast a rebuild.
    // Qt's current index is still used, as the place the keys move from.
    setSelectionMode(QAbstractItemView::NoSelection);
    setFrameShape(QFrame::NoFrame);
    // Without tracking, moves would arrive only with a button held, and neither the cursor nor the
    // highlighted arrow would follow the pointer.
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    // Scroll values are then pixels, which dataChanged relies on when it turns them into row
    // numbers.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(appLocalizationsOf().folderComparison());
}

void FolderTreeList::mousePressEvent(QMouseEvent *event) { m_owner->handlePress(event); }
// Qt delivers the second press of a double click as this event instead of a press. Passing it on
// lets handlePress time both taps itself.
void FolderTreeList::mouseDoubleClickEvent(QMouseEvent *event) { m_owner->handlePress(event); }
// Swallowed because the base class has not been given the press that belongs to it.
void FolderTreeList::mouseReleaseEvent(QMouseEvent *) {}
void FolderTreeList::mouseMoveEvent(QMouseEvent *event) {
    const auto hit = m_owner->hitAt(event->pos());
    viewport()->setCursor(hit.index >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Left at its default unless the pointer is on an arrow that can be pressed, so that passing
    // it on also clears an earlier highlight.
    FolderTreeView::HoveredArrow arrow;
    if (hit.zone == FolderTreeView::Hit::Zone::copyToLeft || hit.zone == FolderTreeView::Hit::Zone::copyToRight) {
        const bool toRight = hit.zone == FolderTreeView::Hit::Zone::copyToRight;
        if (m_owner->copyArrowEnabled(m_owner->model()->rowAt(hit.index), toRight))
            arrow = {hit.index, toRight};
    }
    m_owner->setHoveredArrow(arrow);
    QTreeView::mouseMoveEvent(event);
}

bool FolderTreeList::viewportEvent(QEvent *event) {
    // No further move arrives once the pointer is outside, so the last arrow would stay
    // highlighted.
    if (event->type() == QEvent::Leave)
        m_owner->setHoveredArrow({});
    return QTreeView::viewportEvent(event);
}

void FolderTreeList::contextMenuEvent(QContextMenuEvent *event) {
    const auto hit = m_owner->hitAt(event->pos());
    if (hit.index < 0 || m_owner->renameOpen())
        return;
    // The column between the sides has no menu, because an entry menu needs to know which side it
    // is for.
    if (hit.zone == FolderTreeView::Hit::Zone::left || hit.zone == FolderTreeView::Hit::Zone::right)
        m_owner->showEntryMenu(hit.index, hit.zone == FolderTreeView::Hit::Zone::left, event->globalPos());
}

void FolderTreeList::keyPressEvent(QKeyEvent *event) {
    // Taken before the base class handles the key, so that the navigation keys can tell whether
    // the current row really moved.
    const int current = currentIndex().isValid() ? currentIndex().row() : -1;
    auto model = m_owner->model();
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End: {
        // The base class moves the current row, and selectRow then applies the view's own
        // selection to it. At the end of the list nothing moves, and the selection is left alone.
        // Only Shift is passed on, since with Ctrl selectRow would toggle the row.
        QTreeView::keyPressEvent(event);
        const int now = currentIndex().isValid() ? currentIndex().row() : -1;
        if (now >= 0 && now != current)
            m_owner->selectRow(model->rowAt(now), m_owner->m_activeSide,
                               event->modifiers() & Qt::ShiftModifier ? Qt::ShiftModifier : Qt::NoModifier);
        return;
    }
    case Qt::Key_Right:
    case Qt::Key_Left:
        if (current >= 0) {
            const FolderRow &row = model->rowAt(current);
            const bool open = isRowExpanded(row);
            // Right acts only on a closed folder and Left only on an open one: the comparison
            // holds for closed with Right (false == false) and for open with Left (true == true).
            if (isFolderRow(row) && open == (event->key() == Qt::Key_Left) && m_owner->m_cb.onToggleExpand)
                m_owner->m_cb.onToggleExpand(row);
        }
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (current >= 0) {
            // A copy, so that the row stays usable if the callback leads to the model's rows being
            // rebuilt.
            const FolderRow row = model->rowAt(current);
            if (isFolderRow(row)) {
                if (m_owner->m_cb.onToggleExpand)
                    m_owner->m_cb.onToggleExpand(row);
            } else if (m_owner->m_cb.onOpenPair) {
                m_owner->m_cb.onOpenPair(row);
            }
        }
        return;
    default: QTreeView::keyPressEvent(event);
    }
}

void FolderTreeList::enterEvent(QEvent *event) {
    // The keys work as soon as the pointer is over the list.
    if (!m_owner->renameOpen())
        setFocus(Qt::MouseFocusReason);
    // The focus is left alone during a rename, because the rename field commits its text when it
    // loses the focus.
    QTreeView::enterEvent(event);
}

void FolderTreeList::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QVector<int> &roles) {
    // Every row has the same height and no children, so the tree view's own handling (which walks
    // every row of the range and searches its list of rows for each end) has nothing to find out:
    // only the rows on screen are repainted. A check reports changes all over a large tree.
    const int first = topLeft.row();
    const int last = bottomRight.row();
    // (From the scroll position: asking the view would lay all the rows out first, when rows
    // were just inserted and the next paint lays them out anyway.)
    const int shownFirst = verticalScrollBar()->value() / FolderTreeView::kRowHeight;
    // The extra row covers one cut off at the bottom edge. With rows 20 high, a scroll value of 50
    // and a viewport of 200 give rows 2 to 2 + 10 + 1 = 13, and the pixels on screen reach into
    // row 12.
    const int shownLast = shownFirst + viewport()->height() / FolderTreeView::kRowHeight + 1;
    const int from = std::max(first, shownFirst);
    const int to = std::min(last, shownLast);
    if (from <= to && from < model()->rowCount()) {
        QAbstractItemView::dataChanged(model()->index(from, 0), model()->index(std::min(to, model()->rowCount() - 1), 0),
                                       roles);
    }
#ifndef QT_NO_ACCESSIBILITY
    // Assistive tools hear of the whole range, as the tree view would tell them.
    if (QAccessible::isActive() && (from != first || to != last)) {
        // Reached only when the range was cut to the screen; an uncut one has been announced by
        // the base class in full.
        QAccessibleTableModelChangeEvent event(this, QAccessibleTableModelChangeEvent::DataChanged);
        event.setFirstRow(first);
        event.setFirstColumn(topLeft.column());
        event.setLastRow(last);
        event.setLastColumn(bottomRight.column());
        QAccessible::updateAccessibility(&event);
    }
#endif
}

void FolderTreeList::scrollContentsBy(int dx, int dy) {
    QTreeView::scrollContentsBy(dx, dy);
    // The rename field sits in the viewport at coordinates worked out from its row's rectangle, so
    // they must be worked out again whenever the rows move.
    m_owner->placeRenameField();
}

// ---- FolderTreeView ----

FolderTreeView::FolderTreeView(FolderTreeCallbacks callbacks, QWidget *parent)
    : QWidget(parent), m_cb(std::move(callbacks)) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_header = new FolderColumnHeader(this);
    m_header->onSort = [this](DirSortColumn c, DirSortDirection d) {
        if (m_cb.onSort)
            m_cb.onSort(c, d);
    };
    m_header->onResizeSize = [this](qreal d) { resizeSizeColumn(d); };
    m_header->onResizeDate = [this](qreal d) { moveSizeDateBoundary(d); };
    column->addWidget(m_header);
    m_list = new FolderTreeList(this);
    m_model = new FolderTreeModel(this);
    m_list->setModel(m_model);
    // The model asks for a rebuild by signal and the view carries it out, so that the scroll
    // position is kept and stale keys are dropped along with it.
    connect(m_model, &FolderTreeModel::rebuildReady, this, &FolderTreeView::refresh);
    m_list->setItemDelegate(new RowDelegate(this));
    column->addWidget(m_list, 1);
    // The answer is the index of the chosen button. Both prompts in this view put cancel first,
    // which is why their callers go on only when it is 1.
    ask = [this](const ChoicePrompt &prompt) { return ChoiceDialog::ask(window(), prompt); };
    notice = [this](const QString &text) { showNotice(window(), text, 3000); };

    // Keys of the tree, as actions of this view.
    auto addKey = [this](const QKeySequence &key, std::function<void()> fn) {
        auto *a = new QAction(this);
        a->setShortcut(key);
        // The focus is in the list or the rename field, not in the view itself, so the shortcut
        // has to count for child widgets as well.
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(a, &QAction::triggered, this, fn);
        addAction(a);
    };
    addKey(QKeySequence(Qt::Key_F2), [this] {
        // The size of the selection is checked as well because clearSelection leaves the anchor in
        // place: an anchor alone does not mean that a row is selected.
        if (!m_anchor || m_renameRow || m_selection.size() != 1)
            return;
        const int i = m_model->indexOf(*m_anchor);
        if (i >= 0)
            startRename(m_model->rowAt(i), m_activeSide);
    });
    // Each press undoes one thing, the most pressing first: an open rename, then the selection,
    // then the mark for comparison.
    addKey(QKeySequence(Qt::Key_Escape), [this] {
        if (m_renameRow)
            cancelRename();
        else if (!m_selection.isEmpty())
            clearSelection();
        else if (m_marked) {
            m_marked.reset();
            m_list->viewport()->update();
        }
    });
    addKey(QKeySequence::SelectAll, [this] { selectAllRows(); });
    // Comes last because it writes to the header and repaints the list, which must both exist. It
    // also tells the owner that nothing is in progress.
    setProgress(std::nullopt);
}

FolderTreeView::~FolderTreeView() = default;

// ---- painting: what every row needs, made once ----
//
// A frame of the scrolled tree paints some forty rows, each with two names, sizes, times and a
// handful of icons. Made afresh per row, the fonts, the local times (each asks the system for
// its time zone) and the text layouts (a paragraph layout per text, and every name measured and
// laid out three times) cost more than the drawing itself. The fonts and their metrics are made
// once, times and the widths of size and time texts are kept, and a text known to fit is drawn
// where a centred or right-aligned paragraph would put it, without laying out a paragraph.
namespace {

// Members are initialised in the order they are declared, so metrics must stay after font and
// ahead of the three values read from it.
struct PaintFont {
    explicit PaintFont(const QFont &f)
        : font(f), metrics(f), maxWidth(metrics.maxWidth()), ascent(metrics.ascent()), descent(metrics.descent()) {}
    QFont font;
    QFontMetricsF metrics;
    qreal maxWidth;
    qreal ascent;
    qreal descent;
};

} // namespace

// Made by the first paintRow and kept from then on. Only the date texts are thrown away earlier,
// by rowsRebuilt.
struct FolderTreeView::PaintCache {
    using Font = PaintFont;
    // Index 0 is for rows that are the same on both sides, index 1, a little heavier, for all
    // others.
    Font name[2]{Font(uiFont(12, 400)), Font(uiFont(12, 500))};
    Font badge{[] {
        QFont f = uiFont(9, 700);
        // Set before PaintFont takes the metrics, so that the measured badge widths include the
        // spacing.
        f.setLetterSpacing(QFont::AbsoluteSpacing, 0.3);
        return f;
    }()};
    Font mono{monoFont(10)};
    Font icon13{iconFont(13)};
    Font icon11{iconFont(11)};
    QHash<qint64, QString> dates;     // local time texts by their instant
    QHash<QString, qreal> monoWidths; // of size and time texts
    struct Glyph {
        QString text;
        qreal width = 0;
    };
    // Needs no limit like the two lists above, since its code points come from the constants and
    // the table of fileTypeIcon.
    QHash<quint64, Glyph> glyphs; // by code point and size

    static constexpr int kKept = 16384; // texts kept before the lists start over

    // (By value: a later insertion may move what the lists hold.)
    QString date(const QDateTime &time) {
        // An invalid time gives an empty text and is not stored. Two entries that both lack a time
        // therefore do not count as different in paintRow.
        if (!time.isValid())
            return QString();
        const qint64 key = time.toMSecsSinceEpoch();
        auto it = dates.constFind(key);
        if (it != dates.constEnd())
            return *it;
        // A full list is emptied as a whole instead of dropping single texts; the rows on screen
        // then fill it again as they are painted.
        if (dates.size() >= kKept)
            dates.clear();
        return *dates.insert(key, formatEntryDate(time));
    }
    qreal monoWidth(const QString &text) {
        auto it = monoWidths.constFind(text);
        if (it != monoWidths.constEnd())
            return *it;
        if (monoWidths.size() >= kKept)
            monoWidths.clear();
        return *monoWidths.insert(text, mono.metrics.horizontalAdvance(text));
    }
    Glyph glyph(char32_t codePoint, const Font &font) {
        // The pixel size takes the low 8 bits, so it must stay below 256: code point 0xE2C7 at
        // size 13 gives the key 0xE2C70D.
        const quint64 key = (quint64(codePoint) << 8) | quint64(font.font.pixelSize());
        auto it = glyphs.constFind(key);
        if (it != glyphs.constEnd())
            return *it;
        const QString text(iconGlyph(codePoint));
        return *glyphs.insert(key, Glyph{text, font.metrics.horizontalAdvance(text)});
    }
};

namespace {

// Printable ASCII only: every such character is the font's own (no fallback font with glyphs
// wider than the font's widest), so `length * maxWidth` bounds the text's width.
bool plainAscii(const QString &text) {
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() > 0x7E)
            return false;
    return true;
}

// Whether the text surely fits the room as it is: then eliding it would change nothing.
bool surelyFits(const QString &text, const PaintFont &font, qreal room) {
    // A cheap upper bound: 10 characters with a widest glyph of 12 need at most 120, so a room of
    // 130 passes without measuring. False means only that the text might not fit, and the caller
    // then measures it. The small margin sends borderline cases the same way.
    return text.size() * font.maxWidth <= room - 0.05 && plainAscii(text);
}

// One line of text of a known width, drawn where QPainter::drawText(box, AlignVCenter | the
// alignment, text) puts it: vertically centred by its ascent and descent, then left, centred or
// right-aligned by its width.
void drawLine(QPainter &p, const QRectF &box, Qt::Alignment align, const QString &text,
              const PaintFont &font, qreal width) {
    // In a box 24 high with ascent 11 and descent 3, the line takes 14, leaving 5 above it, so the
    // baseline is at 5 + 11 = 16 below the top.
    const qreal baseline = box.top() + (box.height() - (font.ascent + font.descent)) / 2 + font.ascent;
    // Left-aligned text does not use the width at all, which lets paintRow pass 0 for names.
    qreal x = box.left();
    if (align & Qt::AlignRight)
        x = box.left() + box.width() - width;
    else if (align & Qt::AlignHCenter)
        x = box.left() + (box.width() - width) / 2;
    p.drawText(QPointF(x, baseline), text);
}

} // namespace

void FolderTreeView::setInputs(FolderEntryList *left, FolderEntryList *right, const QString &leftRoot,
                               const QString &rightRoot, const QSet<DiffStatus> &shown, DirSortColumn column,
                               DirSortDirection direction) {
    m_leftRoot = leftRoot;
    m_rightRoot = rightRoot;
    // Worked out once here, index 0 for the left side and 1 for the right. Renaming, deleting,
    // copying and opening in the editor are decided by these flags.
    m_remoteSide[0] = isRemotePath(leftRoot);
    m_remoteSide[1] = isRemotePath(rightRoot);
    m_column = column;
    m_direction = direction;
    m_model->setInputs(left, right, shown, column, direction, false);
    // Does the rebuild together with what must go with it: keeping the scroll position and
    // checking the remembered keys against the new rows.
    refresh();
}

void FolderTreeView::refresh() {
    // Read before the rebuild, which may move the scroll bar, and put back after it; the scroll
    // bar itself keeps the value within its range.
    const int scroll = m_list->verticalScrollBar()->value();
    m_model->rebuild();
    m_list->verticalScrollBar()->setValue(scroll);
    rowsRebuilt();
}

void FolderTreeView::applyChanges(const FolderTreeChanges &changes) {
    const int scroll = m_list->verticalScrollBar()->value();
    // When this is true, rows added above may have pushed the renamed row down, so an open rename
    // field still has to move with it.
    if (m_model->applyChanges(changes)) {
        // Rows were only added or repainted: the selection, the anchor and the renamed row stand.
        if (m_renameRow)
            placeRenameField();
        return;
    }
    m_list->verticalScrollBar()->setValue(scroll);
    rowsRebuilt();
}

void FolderTreeView::rowsRebuilt() {
    // Times are shown in the zone of the moment: their texts are made again after a rebuild.
    if (m_paint)
        m_paint->dates.clear();
    // A row that is gone cannot stay selected, anchored or renamed.
    for (auto it = m_selection.begin(); it != m_selection.end();)
        it = m_model->indexOf(*it) < 0 ? m_selection.erase(it) : std::next(it);
    if (m_anchor && m_model->indexOf(*m_anchor) < 0)
        m_anchor.reset();
    if (m_renameRow && m_model->indexOf(*m_renameRow) < 0)
        cancelRename();
    // The widths are passed each time because column drags also end up here, by way of refresh.
    m_header->setValues(m_progress.has_value(), m_column, m_direction, m_sizeWidth, m_dateWidth);
    placeRenameField();
    m_list->viewport()->update();
}

FolderColumns FolderTreeView::columns() const {
    // The viewport's width leaves out the vertical scroll bar. Nothing is stored, so painting, hit
    // testing and the rename field follow a resize at once.
    return FolderColumns::forWidth(m_list->viewport()->width(), m_sizeWidth, m_dateWidth);
}

// Below the last row the hit comes back as it was made, which callers recognise by a negative
// index. Between the sides but off both arrows, the index is set and the zone stays none. cellX
// counts from the left edge of the side that was hit.
FolderTreeView::Hit FolderTreeView::hitAt(QPoint pos) const {
    Hit hit;
    const QModelIndex idx = m_list->indexAt(pos);
    if (!idx.isValid())
        return hit;
    hit.index = idx.row();
    const FolderColumns c = columns();
    const qreal x = pos.x();
    if (x < c.half) {
        hit.zone = Hit::Zone::left;
        hit.cellX = x;
    } else if (x >= c.half + FolderColumns::kMiddle) {
        hit.zone = Hit::Zone::right;
        hit.cellX = x - c.half - FolderColumns::kMiddle;
    } else {
        const qreal mx = x - c.half;
        // Two arrows of 18 share the middle column, and what is left is split into three gaps. If
        // kMiddle were 48, the gap would be 4, with one arrow from 4 to 22 and the other from 26
        // to 44. paintRow uses the same split, so both must change together.
        const qreal gap = (FolderColumns::kMiddle - 36) / 3;
        if (mx >= gap && mx < gap + 18)
            hit.zone = Hit::Zone::copyToLeft;
        else if (mx >= 2 * gap + 18 && mx < 2 * gap + 36)
            hit.zone = Hit::Zone::copyToRight;
    }
    return hit;
}

void FolderTreeView::handlePress(QMouseEvent *event) {
    const Hit hit = hitAt(event->pos());
    if (hit.index < 0 || event->button() != Qt::LeftButton)
        return;
    // Held by value, so that it stays usable if a dialog or callback started from here leads to
    // the rows being rebuilt.
    const FolderRow row = m_model->rowAt(hit.index);
    // The base class does not see the press, so the current row is set by hand; the arrow keys
    // then go on from the row clicked.
    m_list->setCurrentIndex(m_model->index(hit.index));
    if (hit.zone == Hit::Zone::copyToLeft || hit.zone == Hit::Zone::copyToRight) {
        const bool toRight = hit.zone == Hit::Zone::copyToRight;
        // A press on a dimmed arrow ends here without copying or touching the selection.
        if (copyArrowEnabled(row, toRight))
            copyEntries(row, toRight);
        return;
    }
    if (hit.zone == Hit::Zone::none)
        return;
    const bool left = hit.zone == Hit::Zone::left;
    if (m_renameRow && *m_renameRow == rowKey(row) && m_renameSide == left)
        return;
    auto selectAndToggle = [&] {
        selectRow(row, left, event->modifiers());
        if (isFolderRow(row) && m_cb.onToggleExpand)
            m_cb.onToggleExpand(row);
    };
    if (isFolderRow(row)) {
        // Left of this point lie the folder arrow and the icon, where a press also opens or closes
        // the folder; further right it only selects. The point is at 41 for depth 0 and at 16 * 2
        // + 41 = 73 for depth 2.
        const qreal nameStart = 16 * row.depth + 41;
        if (hit.cellX < nameStart)
            selectAndToggle();
        else
            selectRow(row, left, event->modifiers());
        return;
    }
    const qint64 now = nowMs();
    const FolderRowKey key = rowKey(row);
    // Larger than both limits below, so a first tap, or one on another row or side, counts as
    // unrelated to the one before.
    qint64 elapsed = 99999;
    if (m_lastTap && m_lastTap->key == key && m_lastTap->left == left)
        elapsed = now - m_lastTap->ms;
    m_lastTap = Tap{key, left, now};
    // Read before selectRow changes anything: it asks whether the row was already the only one
    // selected when the tap came.
    const bool single = m_selection.size() == 1 && m_selection.contains(key);
    const bool hasEntry = left ? bool(row.left) : bool(row.right);
    // Two taps on the same side of a file 200 ms apart open the pair. At 800 ms the second starts
    // a rename, if the row was selected alone, has a local entry there and no modifier is held. At
    // 2000 ms it only selects.
    if (elapsed < 300) {
        if (m_cb.onOpenPair)
            m_cb.onOpenPair(row);
    } else if (single && elapsed < 1500 && hasEntry && !m_remoteSide[left ? 0 : 1] &&
               event->modifiers() == Qt::NoModifier) {
        // (A remote entry cannot be renamed: a slow second click only selects it again.)
        startRename(row, left);
    } else {
        selectRow(row, left, event->modifiers());
    }
}

void FolderTreeView::selectRow(const FolderRow &row, bool leftSide, Qt::KeyboardModifiers mods) {
    // Remembered for the keyboard: the navigation keys and F2 have no pointer position to tell
    // them the side.
    m_activeSide = leftSide;
    const FolderRowKey key = rowKey(row);
    auto toggle = [&] {
        if (m_selection.contains(key))
            m_selection.remove(key);
        else
            m_selection.insert(key);
        m_anchor = key;
    };
    // Ctrl is tested first, so Ctrl and Shift together toggle a single row.
    if (mods & Qt::ControlModifier) {
        toggle();
    } else if (mods & Qt::ShiftModifier) {
        // Both ends are looked up by key, since a rebuild may have moved the rows since the anchor
        // was set.
        const int a = m_anchor ? m_model->indexOf(*m_anchor) : -1;
        const int b = m_model->indexOf(key);
        // With the anchor at row 3, a Shift click on row 6 replaces the selection with rows 3 to
        // 6, both ends included. Without a usable anchor, or on the anchor itself, there is no
        // range and the row is toggled.
        if (a >= 0 && b >= 0 && a != b) {
            m_selection.clear();
            for (int i = std::min(a, b); i <= std::max(a, b); ++i)
                m_selection.insert(rowKey(m_model->rowAt(i)));
            m_anchor = key;
        } else {
            toggle();
        }
    } else {
        m_selection = {key};
        m_anchor = key;
    }
    m_list->setFocus();
    m_list->viewport()->update();
}

void FolderTreeView::clearSelection() {
    m_selection.clear();
    m_list->viewport()->update();
}

void FolderTreeView::selectAllRows() {
    m_selection.clear();
    // Takes in what the model lists at the moment; rows that a later rebuild adds are not selected
    // by it.
    for (const auto &row : m_model->rows())
        m_selection.insert(rowKey(row));
    // A following Shift click reaches from the last row, unless the list is empty, when the old
    // anchor stays.
    if (!m_model->rows().isEmpty())
        m_anchor = rowKey(m_model->rows().last());
    m_list->viewport()->update();
}

// The arguments name the sides an action touches: a rename on the left passes true and false, a
// copy passes true twice. When it returns true the user has been told, and the caller just stops.
bool FolderTreeView::refuseOnRemote(bool leftSide, bool rightSide) {
    if (!(leftSide && m_remoteSide[0]) && !(rightSide && m_remoteSide[1]))
        return false;
    // The remote sources only list: there is no way here to write, rename or delete over there.
    notice(appLocalizationsOf().remoteFolderActionRefused());
    return true;
}

void FolderTreeView::startRename(const FolderRow &row, bool leftSide) {
    const FolderEntryPtr entry = leftSide ? row.left : row.right;
    // The remote check comes last because it shows a notice; an empty side or a running action
    // ends the attempt silently.
    if (!entry || m_actionRunning || refuseOnRemote(leftSide, !leftSide))
        return;
    m_renameRow = rowKey(row);
    m_renameSide = leftSide;
    // Made for the first rename and then reused. As a child of the viewport it takes its position
    // in the same coordinates as the rows.
    if (!m_renameField) {
        m_renameField = new QLineEdit(m_list->viewport());
        m_renameField->setObjectName(QStringLiteral("renameField"));
        m_renameField->setAccessibleName(appLocalizationsOf().rename());
        m_renameField->setFont(uiFont(12));
        connect(m_renameField, &QLineEdit::returnPressed, this, [this] { commitRename(); });
        // This signal also comes with Return, when the field still has the focus and returnPressed
        // does the work. Here only a lost focus is meant, and it commits the text as Return would.
        connect(m_renameField, &QLineEdit::editingFinished, this, [this] {
            if (m_renameRow && !m_renameField->hasFocus())
                commitRename();
        });
    }
    m_renameField->setText(entry->name);
    // Needs m_renameRow and m_renameSide, and comes before the field is shown so that it does not
    // appear at its previous place.
    placeRenameField();
    m_renameField->show();
    m_renameField->setFocus();
    const int dot = entry->name.lastIndexOf(QLatin1Char('.'));
    // For a file only the part before the last dot is selected: "report.txt" selects the first 6
    // characters. A name such as ".profile" has its dot at 0 and is selected whole, and so is a
    // folder's name.
    if (!isFolderRow(row) && dot >= 1)
        m_renameField->setSelection(0, dot);
    else
        m_renameField->selectAll();
}

void FolderTreeView::placeRenameField() {
    if (!m_renameField)
        return;
    const int i = m_renameRow ? m_model->indexOf(*m_renameRow) : -1;
    // Also the way the field disappears: with no rename open, or with the row no longer listed,
    // there is nowhere to put it.
    if (i < 0) {
        m_renameField->hide();
        return;
    }
    const QRect r = m_list->visualRect(m_model->index(i));
    const FolderColumns c = columns();
    const FolderRow &row = m_model->rowAt(i);
    const qreal x0 = m_renameSide ? 0 : c.half + FolderColumns::kMiddle;
    const qreal nameX = x0 + kStripe + 16 * row.depth + 4 + kExpander + kIcon + kGap;
    const qreal nameEnd = x0 + c.half - c.sizeWidth - c.dateWidth - 2;
    // Deep indentation or wide columns can leave little or even negative room for the name, so the
    // field keeps a width of at least 40.
    m_renameField->setGeometry(int(nameX), r.top() + 2, std::max(40, int(nameEnd - nameX)), 22);
}

void FolderTreeView::cancelRename() {
    // Must come first. Hiding the field and moving the focus make it report that editing finished,
    // and with the row still set that would commit the very text being given up.
    m_renameRow.reset();
    if (m_renameField)
        m_renameField->hide();
    m_list->setFocus();
}

void FolderTreeView::commitRename() {
    if (!m_renameRow)
        return;
    const int i = m_model->indexOf(*m_renameRow);
    const FolderEntryPtr entry = i < 0 ? nullptr : (m_renameSide ? m_model->rowAt(i).left : m_model->rowAt(i).right);
    const QString newName = m_renameField->text().trimmed();
    // A row that is gone, an empty or unchanged name, or an action already running ends the edit
    // without a message.
    if (!entry || newName.isEmpty() || newName == entry->name || m_actionRunning) {
        cancelRename();
        return;
    }
    const QString path = entry->path;
    // Closes the field before any notice or job starts, so that the loss of focus they may cause
    // cannot commit a second time.
    cancelRename();
    if (const QString refusal = renameRefusal(newName); !refusal.isEmpty()) {
        notice(appLocalizationsOf().renameFailed(refusal));
        return;
    }
    // The job holds copies of the two strings and touches nothing of the view. An empty result
    // means success; any other text is shown as the reason for failure.
    runAction([path, newName] { return renameEntryOnDisk(path, newName); },
              [this](const QString &error) {
                  if (!error.isEmpty())
                      notice(appLocalizationsOf().renameFailed(error));
                  else if (m_cb.onRefresh)
                      m_cb.onRefresh();
              });
}

// A row outside the selection is acted on alone, whatever else is selected. One inside it stands
// for the whole selection, returned in list order, which the selection's own set does not keep.
QList<FolderRow> FolderTreeView::targetsFor(const FolderRow &row) const {
    if (m_selection.isEmpty() || !m_selection.contains(rowKey(row)))
        return {row};
    QList<FolderRow> out;
    for (const auto &r : m_model->rows())
        if (m_selection.contains(rowKey(r)))
            out.append(r);
    return out;
}

void FolderTreeView::runAction(std::function<QString()> job, std::function<void(const QString &)> done) {
    // Callers check this flag before they get here. It also makes copyArrowEnabled false, so the
    // repaint below dims the arrows while the job runs.
    m_actionRunning = true;
    m_list->viewport()->update();
    QPointer<FolderTreeView> self(this);
    // A failure's text is the action's answer, as an error text of its own would be.
    whenJobFinished(this, startJob<QString>(QStringLiteral("folder action"), JobCancelToken(), job),
                    [this, done](const JobOutcome<QString> &out) {
                        // Cleared before done runs, so that a refresh started there already sees
                        // the view as free and could begin another action.
                        m_actionRunning = false;
                        done(out.value.value_or(out.error));
                        m_list->viewport()->update();
                        Q_EMIT actionFinished();
                    });
}

void FolderTreeView::deleteEntries(const FolderRow &row, bool leftSide) {
    if (m_actionRunning || refuseOnRemote(leftSide, !leftSide))
        return;
    QList<QPair<bool, QString>> jobs;
    const QList<FolderRow> targets = targetsFor(row);
    // Selected rows with nothing on this side are passed over, so the question counts what will
    // really go: of three rows, one of them only on the right, a deletion on the left asks about
    // two.
    for (const auto &t : targets)
        if (const FolderEntryPtr e = leftSide ? t.left : t.right)
            jobs.append({isFolderRow(t), e->path});
    if (jobs.isEmpty())
        return;
    const AppLocalizations &l10n = appLocalizationsOf();
    const ChoicePrompt prompt{l10n.confirmDelete(),
                              l10n.permanentlyDeleteItems(jobs.size()),
                              {{l10n.cancel(), ChoiceButton::Tone::muted}, {l10n.deleteEntry(), ChoiceButton::Tone::danger}}};
    if (ask(prompt) != 1)
        return;
    // Collected now because the rows may be different ones by the time the job ends.
    QSet<FolderRowKey> removed;
    for (const auto &t : targets)
        removed.insert(rowKey(t));
    runAction(
        [jobs] {
            // Stops at the first failure and returns its text; entries deleted before it stay
            // deleted.
            for (const auto &[folder, path] : jobs)
                if (QString e = deleteEntryOnDisk(path, folder); !e.isEmpty())
                    return e;
            return QString();
        },
        [this, removed](const QString &error) {
            m_selection.subtract(removed);
            if (!error.isEmpty()) {
                notice(appLocalizationsOf().deleteFailed(error));
                return;
            }
            if (m_cb.onRefresh)
                m_cb.onRefresh();
        });
}

void FolderTreeView::copyEntries(const FolderRow &row, bool leftToRight) {
    // A copy reads one side and writes the other: both must be local.
    if (m_actionRunning || refuseOnRemote(true, true))
        return;
    QList<FolderRow> kept;
    for (const auto &t : targetsFor(row)) {
        const FolderEntryPtr source = leftToRight ? t.left : t.right;
        // Left out are rows with nothing on the source side and rows that are the same on both
        // sides. A row that exists only on the source side is kept.
        if (!source || (t.left && t.right && t.left->status == DiffStatus::same))
            continue;
        kept.append(t);
    }
    QList<FileCopyJob> jobs;
    QList<FolderCopyRecord> records;
    for (const auto &t : kept) {
        const QString target = copyTargetPath(t, leftToRight, m_leftRoot, m_rightRoot);
        collectCopyJobs(jobs, t, leftToRight, target);
        records.append({leftToRight, t, target});
    }
    // A kept row may yield no file to copy and still goes on, so that its record reaches onCopied.
    if (jobs.isEmpty() && kept.isEmpty())
        return;
    int existing = 0;
    // QFileInfo::exists follows links and is false for one whose target is missing. The second
    // test counts such a link as an existing target too.
    for (const auto &j : jobs)
        if (QFileInfo::exists(j.target) || QFileInfo(j.target).isSymLink())
            ++existing;
    bool overwrite = false;
    if (existing > 0) {
        const AppLocalizations &l10n = appLocalizationsOf();
        const ChoicePrompt prompt{l10n.confirmOverwrite(),
                                  l10n.targetsWillBeOverwritten(existing),
                                  {{l10n.cancel(), ChoiceButton::Tone::muted}, {l10n.overwrite(), ChoiceButton::Tone::accent}}};
        if (ask(prompt) != 1)
            return;
        overwrite = true;
    }
    // The empty text means that a copy is under way but no path is known yet. setProgress lets it
    // through although runAction has not set its flag so far.
    setProgress(QString());
    QPointer<FolderTreeView> self(this);
    runAction(
        [jobs, overwrite, self] {
            for (const auto &j : jobs) {
                const QString source = j.source;
                // The job does not run on the interface thread, so the path is queued to it
                // instead of calling the view directly. The pointer is tested there, at the moment
                // of the call, since the view may be gone by then.
                QMetaObject::invokeMethod(
                    qApp, [self, source] { if (self) self->setProgress(source); }, Qt::QueuedConnection);
                if (QString e = copyFileOnDisk(j, overwrite); !e.isEmpty())
                    return e;
            }
            return QString();
        },
        [this, records](const QString &error) {
            // Ends the progress display on success and failure alike, before any notice appears.
            setProgress(std::nullopt);
            if (!error.isEmpty()) {
                notice(appLocalizationsOf().copyFailed(error));
                return;
            }
            // The records are handed over only when every job succeeded.
            if (m_cb.onCopied)
                m_cb.onCopied(records);
        });
}

// Has three states: no value when idle, an empty text when a copy is starting, and a path while it
// runs. The header is told only whether there is a value.
void FolderTreeView::setProgress(const std::optional<QString> &text) {
    // A path reported after the copy ended comes too late.
    if (text && !m_actionRunning && !text->isEmpty())
        return;
    m_progress = text;
    if (m_cb.onProgress)
        m_cb.onProgress(text);
    m_header->setValues(m_progress.has_value(), m_column, m_direction, m_sizeWidth, m_dateWidth);
    m_list->viewport()->update();
}

void FolderTreeView::toggleCompareMark(const FolderRow &row, bool leftSide) {
    const FolderEntryPtr e = leftSide ? row.left : row.right;
    if (!e)
        return;
    // Entries are compared as pointers, so marking the marked entry again removes the mark, and
    // marking another one replaces it.
    m_marked = m_marked == e ? nullptr : e;
    m_list->viewport()->update();
}

void FolderTreeView::compareWithMarked(const FolderRow &row, bool leftSide) {
    const FolderEntryPtr e = leftSide ? row.left : row.right;
    if (!e || !m_marked)
        return;
    // The marked entry goes first and the chosen one second, whichever sides they are on. The mark
    // is used up afterwards, even when no callback is set.
    if (m_cb.onCompareEntries)
        m_cb.onCompareEntries(m_marked->path, e->path);
    m_marked.reset();
    m_list->viewport()->update();
}

void FolderTreeView::resizeSizeColumn(qreal delta) {
    const qreal upper = FolderColumns::metricsSpace(m_list->viewport()->width()) - m_dateWidth;
    // With less room than the minimum, the bounds of std::clamp would be the wrong way round,
    // which it does not allow.
    if (upper < 32)
        return;
    // Dragging to the right makes the column narrower: a width of 70 and a drag of 10 give 60. The
    // upper bound leaves the date column its full width.
    m_sizeWidth = std::clamp(m_sizeWidth - delta, 32.0, upper);
    refresh();
}

void FolderTreeView::moveSizeDateBoundary(qreal delta) {
    // What one column gains the other loses, so their sum stays the same. With widths 70 and 110 a
    // drag of -50 is held at 32 - 70 = -38, giving 32 and 148. The bounds are in order as long as
    // the widths add up to at least 64.
    const qreal v = std::clamp(delta, 32 - m_sizeWidth, m_dateWidth - 32);
    m_sizeWidth += v;
    m_dateWidth -= v;
    refresh();
}

QMenu *FolderTreeView::buildEntryMenu(const FolderRow &row, bool leftSide, QWidget *parent) {
    // Counted before the selection may be cleared. Rename is offered only if at most one row was
    // selected when the menu was asked for.
    const int countBefore = int(m_selection.size());
    // A menu opened on a row outside the selection drops the selection, and its actions then apply
    // to that row alone.
    if (!rowIsSelected(row) && !m_selection.isEmpty())
        clearSelection();
    const bool multi = rowIsSelected(row) && m_selection.size() > 1;
    const int n = int(m_selection.size());
    const FolderEntryPtr entry = leftSide ? row.left : row.right;
    const bool file = !isFolderRow(row);
    const AppLocalizations &t = appLocalizationsOf();
    auto *menu = new QMenu(parent);
    // The menu deletes itself when it closes, so only a menu that is not shown has to be deleted
    // by the caller.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<FolderTreeView> self(this);
    // The actions run later, when the model may have replaced its rows, so they hold a copy and
    // not the reference.
    const FolderRow r = row;
    auto separate = [menu] {
        if (!menu->actions().isEmpty())
            menu->addSeparator();
    };
    if (entry) {
        QAction *copy = menu->addAction(leftSide ? (multi ? t.copyItemsToRight(n) : t.copyToRight())
                                                 : (multi ? t.copyItemsToLeft(n) : t.copyToLeft()));
        copy->setEnabled(!m_actionRunning);
        connect(copy, &QAction::triggered, this, [self, r, leftSide] { if (self) self->copyEntries(r, leftSide); });
        separate();
        QAction *del = menu->addAction(multi && n >= 2 ? t.deleteItems(n) : t.deleteEntry());
        del->setEnabled(!m_actionRunning);
        connect(del, &QAction::triggered, this, [self, r, leftSide] { if (self) self->deleteEntries(r, leftSide); });
        if (countBefore <= 1) {
            QAction *ren = menu->addAction(t.rename());
            ren->setEnabled(!m_actionRunning);
            connect(ren, &QAction::triggered, this, [self, r, leftSide] { if (self) self->startRename(r, leftSide); });
        }
    }
    if (file && entry) {
        separate();
        const QString path = entry->path;
        connect(menu->addAction(t.openInExternalEditorAction()), &QAction::triggered, this, [self, path, leftSide] {
            // On a remote side the action stays available in the menu and answers with the notice
            // when it is chosen.
            if (self && !self->refuseOnRemote(leftSide, !leftSide) && self->m_cb.onOpenInEditor)
                self->m_cb.onOpenInEditor(path);
        });
        separate();
        if (m_marked == entry) {
            connect(menu->addAction(t.clearSelection()), &QAction::triggered, this,
                    [self, r, leftSide] { if (self) self->toggleCompareMark(r, leftSide); });
        } else {
            if (m_marked)
                connect(menu->addAction(t.compareWithNamed(m_marked->name)), &QAction::triggered, this,
                        [self, r, leftSide] { if (self) self->compareWithMarked(r, leftSide); });
            connect(menu->addAction(t.selectForComparison()), &QAction::triggered, this, [self, r, leftSide] {
                if (self) {
                    // Cleared first so that the toggle can only set the mark. Were this entry
                    // marked by now, the toggle alone would remove it.
                    self->m_marked.reset();
                    self->toggleCompareMark(r, leftSide);
                }
            });
        }
    }
    return menu;
}

void FolderTreeView::showEntryMenu(int index, bool leftSide, QPoint globalPos) {
    QMenu *menu = buildEntryMenu(m_model->rowAt(index), leftSide, this);
    // Happens when the row has no entry on the side clicked, since each action needs one.
    if (menu->actions().isEmpty()) {
        delete menu;
        return;
    }
    menu->popup(globalPos);
}

// ---- painting ----

bool FolderTreeView::copyArrowEnabled(const FolderRow &row, bool toRight) const {
    // The one test for painting, tooltip, highlight and press, so an arrow drawn as dimmed also
    // does nothing. Copying to the right needs an entry on the left, and the other way round.
    return !m_actionRunning && copyArrowShown(row) && (toRight ? row.left : row.right);
}

QString FolderTreeView::copyArrowTip(QPoint viewportPos) const {
    const Hit hit = hitAt(viewportPos);
    // Only an arrow that can be pressed says what it does; a dimmed one has nothing to copy.
    if ((hit.zone != Hit::Zone::copyToLeft && hit.zone != Hit::Zone::copyToRight) ||
        !copyArrowEnabled(m_model->rowAt(hit.index), hit.zone == Hit::Zone::copyToRight))
        return {};
    const AppLocalizations &t = appLocalizationsOf();
    return hit.zone == Hit::Zone::copyToRight ? t.copyToRight() : t.copyToLeft();
}

void FolderTreeView::setHoveredArrow(HoveredArrow arrow) {
    // Comes with every mouse move, so an unchanged arrow must not cause a repaint.
    if (arrow == m_hoverArrow)
        return;
    const HoveredArrow before = m_hoverArrow;
    m_hoverArrow = arrow;
    // Only the row left and the row entered are repainted. The bounds are checked because the list
    // may have become shorter since the arrow was set.
    for (int row : {before.row, arrow.row})
        if (row >= 0 && row < m_model->rowCount())
            m_list->viewport()->update(m_list->visualRect(m_model->index(row)));
}

void FolderTreeView::paintRow(QPainter &p, const QRect &rect, int index, bool hovered) const {
    const AppPalette &pal = appPaletteOf(this);
    const FolderRow &row = m_model->rowAt(index);
    if (!m_paint)
        m_paint = std::make_unique<PaintCache>();
    PaintCache &cache = *m_paint;
    // (Only a selection or a rename needs the row's paths.)
    const std::optional<FolderRowKey> key =
        m_selection.isEmpty() && !m_renameRow ? std::nullopt : std::optional<FolderRowKey>(rowKey(row));
    const bool selected = key && m_selection.contains(*key);
    const bool single = selected && m_selection.size() == 1;
    QColor bg = index % 2 == 0 ? pal.surface : pal.surfaceSunken;
    // Laid down first, because the tints for selected rows are partly transparent and let the
    // alternating colour show through.
    p.fillRect(rect, bg);
    if (single)
        p.fillRect(rect, withOpacity(pal.accent, 0.18));
    else if (selected)
        p.fillRect(rect, withOpacity(pal.accent, 0.10));
    else if (hovered)
        p.fillRect(rect, pal.surfaceHover);
    p.setRenderHint(QPainter::Antialiasing);

    const FolderColumns c = columns();
    const DiffStatus status = rowStatus(row);
    const bool folder = isFolderRow(row);
    const bool expanded = isRowExpanded(row);
    const bool sizesDiffer = row.left && row.right && row.left->size != row.right->size;
    // Compares the texts as shown, not the instants, so times that read the same are not marked as
    // different.
    const bool datesDiffer = row.left && row.right && cache.date(row.left->modified) != cache.date(row.right->modified);
    // An icon of the font, centred in its box as paintIcon draws it.
    auto icon = [&](const QRectF &box, char32_t codePoint, const PaintFont &font, const QColor &colour) {
        const PaintCache::Glyph g = cache.glyph(codePoint, font);
        p.setFont(font.font);
        p.setPen(colour);
        drawLine(p, box, Qt::AlignHCenter, g.text, font, g.width);
    };

    for (bool left : {true, false}) {
        const FolderEntryPtr entry = left ? row.left : row.right;
        const qreal x0 = rect.left() + (left ? 0 : c.half + FolderColumns::kMiddle);
        const QRectF cell(x0, rect.top(), c.half, rect.height());
        // A side without an entry keeps just the row's background.
        if (!entry)
            continue;
        const DiffStatus st = status;
        qreal x = x0;
        if (st != DiffStatus::same) {
            const QColor stripe = st == DiffStatus::moved ? pal.movedStrong : pal.modifiedStrong;
            p.fillRect(QRectF(x, cell.top(), kStripe, cell.height()), withOpacity(stripe, single ? 1.0 : 0.5));
        }
        x += kStripe + 16 * row.depth + 4;
        const qreal cy = cell.center().y();
        if (folder)
            icon(QRectF(x, cy - 7, kExpander, 14), expanded ? kArrowDown : kArrowRight, cache.icon13, pal.textSecondary);
        x += kExpander;
        const QColor text = statusText(pal, st);
        if (folder)
            icon(QRectF(x, cy - 7, kIcon, 14), expanded ? kFolderOpen : kFolder, cache.icon13,
                 st == DiffStatus::same ? pal.textSecondary : pal.accent);
        else
            icon(QRectF(x, cy - 7, kIcon, 14), fileTypeIcon(entry->name), cache.icon13, text);
        x += kIcon + kGap;
        // The 2 makes room for the separators, one pixel each, before the size and the date
        // column.
        const qreal metricsX = x0 + c.half - c.sizeWidth - c.dateWidth - 2;
        // The key has a value whenever a rename is open, by the condition it was made under. While
        // the field covers this place, name and badges are not painted.
        const bool renaming = m_renameRow && *m_renameRow == *key && m_renameSide == left;
        if (!renaming) {
            if (m_marked == entry) {
                icon(QRectF(x, cy - 6, 11, 12), kMarker, cache.icon11, pal.accent);
                x += 15;
            }
            // Badges, measured first so that the name gives way to them.
            QList<Badge> badges;
            if (!folder) {
                if (st == DiffStatus::added)
                    badges.append({pal.addedStrong, QStringLiteral("RIGHT ONLY"), pal.addedText});
                else if (st == DiffStatus::removed)
                    badges.append({pal.removedStrong, QStringLiteral("LEFT ONLY"), pal.removedText});
                else if (st == DiffStatus::modified)
                    badges.append({pal.modifiedStrong, QStringLiteral("CHANGED"), pal.modifiedText});
            } else {
                const AppLocalizations &t = appLocalizationsOf();
                if (!row.left || !row.right) {
                    if (left)
                        badges.append({pal.removedStrong, t.leftOnlyBadge(), pal.removedText});
                    else
                        badges.append({pal.addedStrong, t.rightOnlyBadge(), pal.addedText});
                } else if (!expanded) {
                    // A closed folder sums up what lies inside. An open one gets no such badges,
                    // since its contents have rows of their own.
                    if (st == DiffStatus::modified)
                        badges.append({pal.modifiedStrong, t.changedBadge(), pal.modifiedText});
                    // The entry's flag is asked before subtreeHasStatus, so folders without
                    // one-sided contents are not searched in every paint. The left side reports
                    // only removed and the right side only added entries.
                    if (st == DiffStatus::removed || entry->hasOneSidedBelow) {
                        if (left && subtreeHasStatus(entry, DiffStatus::removed))
                            badges.append({pal.removedStrong, t.leftOnlyBadge(), pal.removedText});
                        if (!left && subtreeHasStatus(entry, DiffStatus::added))
                            badges.append({pal.addedStrong, t.rightOnlyBadge(), pal.addedText});
                    }
                }
            }
            const QFont &bf = cache.badge.font;
            const QFontMetricsF &bfm = cache.badge.metrics;
            qreal badgesWidth = 0;
            for (const auto &b : badges)
                badgesWidth += bfm.horizontalAdvance(b.label) + 12 + 4;
            const bool pending = folder && entry->checkPending;
            // With the columns at 300, the name at 100, badges of 66 and a pending mark of 15, the
            // name gets 300 - 100 - 66 - 15 - 4 = 115. The 15 is the gap of 6 and the ring of 9
            // drawn below. Without room it is 0, not negative.
            const qreal nameRoom = std::max<qreal>(0, metricsX - x - badgesWidth - (pending ? 15 : 0) - 4);
            const PaintCache::Font &nf = cache.name[st == DiffStatus::same ? 0 : 1];
            p.setFont(nf.font);
            p.setPen(text);
            const QRectF nameBox(x, cell.top(), nameRoom, cell.height());
            QString name = entry->name;
            if (surelyFits(name, nf, nameRoom)) {
                drawLine(p, nameBox, Qt::AlignLeft, name, nf, 0);
            } else {
                name = nf.metrics.elidedText(entry->name, Qt::ElideRight, nameRoom);
                p.drawText(nameBox, Qt::AlignVCenter | Qt::AlignLeft, name);
            }
            if (pending || !badges.isEmpty()) // (nothing else follows the name)
                x += nf.metrics.horizontalAdvance(name);
            // Measured above only if something follows the name, and by the text as drawn, so an
            // elided name is followed closely too.
            if (pending) {
                x += 6;
                p.setPen(QPen(pal.textMuted, 1.5));
                p.setBrush(Qt::NoBrush);
                // Qt counts in sixteenths of a degree, anticlockwise from three o'clock: this
                // starts at the top and goes three quarters round.
                p.drawArc(QRectF(x, cy - 4.5, 9, 9), 90 * 16, 270 * 16);
                x += 9;
            }
            p.setFont(bf);
            for (const auto &b : badges) {
                x += 4;
                // The 12 is the padding around the label and the 4 above the gap before it, the
                // same amounts that were taken off the name's room.
                const qreal w = bfm.horizontalAdvance(b.label) + 12;
                const QRectF box(x, cy - 7, w, 14);
                p.setPen(QPen(withOpacity(b.colour, 0.35), 1));
                p.setBrush(withOpacity(b.colour, 0.15));
                p.drawRoundedRect(box, 3, 3);
                p.setPen(b.text);
                p.drawText(box, Qt::AlignCenter, b.label);
                x += w;
            }
        }
        // Size and date columns with their separators.
        p.setPen(pal.border);
        const qreal sizeX = metricsX + 1;
        p.drawLine(QPointF(sizeX - 0.5, cell.top()), QPointF(sizeX - 0.5, cell.bottom()));
        const qreal dateX = sizeX + c.sizeWidth + 1;
        p.drawLine(QPointF(dateX - 0.5, cell.top()), QPointF(dateX - 0.5, cell.bottom()));
        if (!folder) {
            p.setFont(cache.mono.font);
            const QRectF sizeBox(sizeX, cell.top(), c.sizeWidth - 3, cell.height());
            const QRectF dateBox(dateX, cell.top(), c.dateWidth - 3, cell.height());
            if (sizesDiffer)
                p.fillRect(sizeBox.adjusted(0, 3, 4, -3), withOpacity(pal.modifiedStrong, 0.15));
            if (datesDiffer)
                p.fillRect(dateBox.adjusted(0, 3, 4, -3), withOpacity(pal.modifiedStrong, 0.15));
            // Right-aligned, cut at the left when too long.
            auto metric = [&](const QRectF &box, const QString &value) {
                // The kept width decides between the two ways, so a text that fits is neither
                // measured again nor elided.
                const qreal width = cache.monoWidth(value);
                if (width <= box.width() - 0.05 && plainAscii(value))
                    drawLine(p, box, Qt::AlignRight, value, cache.mono, width);
                else
                    p.drawText(box, Qt::AlignVCenter | Qt::AlignRight,
                               cache.mono.metrics.elidedText(value, Qt::ElideLeft, box.width()));
            };
            p.setPen(sizesDiffer ? pal.modifiedText : pal.lineNumberText);
            // A file whose size is not known is shown with the text for 0.
            metric(sizeBox, formatEntrySize(entry->size.value_or(0)));
            p.setPen(datesDiffer ? pal.modifiedText : pal.lineNumberText);
            metric(dateBox, cache.date(entry->modified));
        }
    }

    // The copy cell between the sides.
    const QRectF mid(rect.left() + c.half, rect.top(), FolderColumns::kMiddle, rect.height());
    // A row that is the same on both sides gets no arrows and no tint here.
    if (status != DiffStatus::same) {
        p.fillRect(mid, withOpacity(status == DiffStatus::moved ? pal.movedStrong : pal.modifiedStrong, 0.07));
        // The same split as in hitAt; if only one of them changed, the arrows would be drawn
        // beside the places that react.
        const qreal gap = (FolderColumns::kMiddle - 36) / 3;
        for (const bool toRight : {false, true}) {
            const QRectF box(mid.left() + (toRight ? 2 * gap + 18 : gap), mid.center().y() - 9, 18, 18);
            const bool enabled = copyArrowEnabled(row, toRight);
            // The arrow under the pointer is drawn as a pressable button.
            const bool hot = enabled && m_hoverArrow.row == index && m_hoverArrow.toRight == toRight;
            if (hot) {
                p.setPen(Qt::NoPen);
                p.setBrush(withOpacity(pal.accent, 0.16));
                p.drawRoundedRect(box, 4, 4);
            }
            const QColor colour = hot ? pal.accent : (enabled ? pal.textSecondary : withOpacity(pal.textMuted, 0.4));
            if (layoutDirection() == Qt::RightToLeft)
                paintIcon(p, box, toRight ? kCopyRight : kCopyLeft, 13, colour, true);
            else
                icon(box, toRight ? kCopyRight : kCopyLeft, cache.icon13, colour);
        }
    }
}

} // namespace pelidorn
