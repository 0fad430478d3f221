/*
 * Shows two sides of a comparison row by row, with panes, gutter, minimaps and search bars that
 * work from the shared state in m_st. setInputs compares new inputs with the old ones and picks
 * the cheapest update: a full rebuild, a patch of a few rows, or new geometry after a font change.
 * When rows change, holdCaretLine must read the old rows before the model is replaced, and
 * followNewRows then restores or resets the view's state. Fold changes go through rebuildDisplay,
 * which renews the geometry, scroll ranges and painting. Copies and bookmark changes are handed to
 * the owner through callbacks.
 */
#include "ui/text/view/text_diff_view.h"

#include "l10n/app_localizations.h"
#include "ui/shell/controls/app_fonts.h"
#include "ui/shell/controls/app_palette.h"
#include "ui/shell/controls/motion.h"
#include "ui/shell/window/commands.h"
#include "ui/text/bookmarks_dialog.h"
#include "ui/text/view/copy_lines.h"
#include "ui/text/view/view_parts.h"

#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QEasingCurve>
#include <QFutureWatcher>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace pelidorn {

namespace {

// Used for the gutter and for the spacer between the search bars, so the two bars meet above the
// same column that parts the panes.
constexpr int kGutterWidth = 60;
constexpr int kHeaderHeight = 32;
constexpr int kVBarWidth = 10;
constexpr int kHBarHeight = 12;

// The cubic curve (0, 0, 0.58, 1) of navigation and reveal.
QEasingCurve easeOut() {
    QEasingCurve c(QEasingCurve::BezierSpline);
    c.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    return c;
}

// The view and its two panes are editable text to assistive technology, named by the file each
// shows (the view by the side that holds the caret). Their text is the side's lines, one per
// line, so a screen reader reads the rows of the comparison.
class EditableTextAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    // side: the pane's side, or none for the view (the side of the caret).
    EditableTextAccessible(QWidget *w, TextDiffView *view, std::optional<bool> side)
        : QAccessibleWidget(w, QAccessible::EditableText), m_view(view), m_side(side) {}
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.editable = true;
        s.multiLine = true;
        return s;
    }
    // The cast to the text interface must happen before the pointer becomes void*: with two base
    // classes the interface sits at another address than the object itself.
    void *interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // QString::mid takes a negative length as "up to the end", so a reversed range is cut to zero
    // and gives an empty string.
    QString text(int start, int end) const override { return whole().mid(start, std::max(0, end - start)); }
    int characterCount() const override { return int(whole().size()); }
    int cursorPosition() const override { return m_view ? m_view->caretOffset(left()) : 0; }
    void setCursorPosition(int) override {}
    void selection(int, int *start, int *end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int *start, int *end) const override {
        *start = *end = offset;
        return {};
    }

private:
    // A pane answers for its own side; the view follows the caret. The argument of value_or is
    // evaluated even when a side is set, so the null test on m_view is needed for panes too.
    bool left() const { return m_side.value_or(!m_view || m_view->caretOnLeft()); }
    QString whole() const { return m_view ? m_view->currentSideLines(left()).join(QLatin1Char('\n')) : QString(); }
    // The interface can outlive the view. Then the text is empty and the cursor position 0.
    QPointer<TextDiffView> m_view;
    std::optional<bool> m_side;
};

// Qt asks the factory about objects of other classes as well; null leaves those to the other
// factories.
QAccessibleInterface *editableTextAccessible(const QString &, QObject *object) {
    if (auto *view = qobject_cast<TextDiffView *>(object))
        return new EditableTextAccessible(view, view, std::nullopt);
    if (auto *pane = dynamic_cast<PaneView *>(object)) {
        // The pane is a child of m_body, not of the view directly, so the search climbs the
        // parents. If no view is found the interface gets null and reports empty text.
        QWidget *w = pane->parentWidget();
        while (w && !qobject_cast<TextDiffView *>(w))
            w = w->parentWidget();
        return new EditableTextAccessible(pane, qobject_cast<TextDiffView *>(w), pane->isLeft());
    }
    return nullptr;
}

} // namespace

TextDiffView::TextDiffView(QWidget *parent) : QWidget(parent) {
    // A static initialiser runs once per process, so the factory is installed a single time
    // however many views are made.
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(editableTextAccessible);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);
    setFocusPolicy(Qt::StrongFocus);
    // Composed text (Chinese, Japanese, …) comes through input method events.
    setAttribute(Qt::WA_InputMethodEnabled);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    m_searchRow = new QWidget(this);
    auto *searchRow = new QHBoxLayout(m_searchRow);
    searchRow->setContentsMargins(0, 0, 0, 0);
    searchRow->setSpacing(0);
    m_leftSearch = new PaneSearchBar(this, true);
    m_rightSearch = new PaneSearchBar(this, false);
    m_searchSpacer = new QWidget(m_searchRow);
    m_searchSpacer->setFixedSize(kGutterWidth, kHeaderHeight);
    // The spacer is a plain widget; eventFilter paints its background and borders.
    m_searchSpacer->installEventFilter(this);
    searchRow->addWidget(m_leftSearch, 1);
    searchRow->addWidget(m_searchSpacer);
    searchRow->addWidget(m_rightSearch, 1);
    m_searchRow->hide();
    col->addWidget(m_searchRow);

    m_header = new ViewHeader(this);
    col->addWidget(m_header);

    m_body = new QWidget(this);
    m_body->installEventFilter(this);
    col->addWidget(m_body, 1);
    // The bars first: the minimap strips listen to them.
    m_leftV = new QScrollBar(Qt::Vertical, m_body);
    m_rightV = new QScrollBar(Qt::Vertical, m_body);
    m_leftMini = new MinimapStrip(this, true);
    m_rightMini = new MinimapStrip(this, false);
    m_leftPane = new PaneView(this, true);
    m_rightPane = new PaneView(this, false);
    m_gutter = new GutterView(this);
    // Moved into m_body because layoutBody gives their positions in its coordinates.
    for (QWidget *w : {static_cast<QWidget *>(m_leftMini), static_cast<QWidget *>(m_rightMini),
                       static_cast<QWidget *>(m_leftPane), static_cast<QWidget *>(m_rightPane),
                       static_cast<QWidget *>(m_gutter)})
        w->setParent(m_body);
    m_overlay = new ChangeLabelOverlay(this);
    m_overlay->setParent(m_body);
    // The overlay covers the whole body, so without this it would take the clicks meant for the
    // panes and the gutter.
    m_overlay->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_bottom = new QWidget(this);
    m_bottom->setFixedHeight(kHBarHeight);
    m_bottom->installEventFilter(this);
    m_leftH = new QScrollBar(Qt::Horizontal, m_bottom);
    m_rightH = new QScrollBar(Qt::Horizontal, m_bottom);
    col->addWidget(m_bottom);

    connect(m_leftV, &QScrollBar::valueChanged, this, [this] { onVerticalChanged(true); });
    connect(m_rightV, &QScrollBar::valueChanged, this, [this] { onVerticalChanged(false); });
    // The state copies the bar's value, so code that scrolls sideways sets the bar and gets its
    // range check with it.
    connect(m_leftH, &QScrollBar::valueChanged, this, [this](int v) {
        m_st.leftHOffset = v;
        m_leftPane->update();
        m_overlay->update();
    });
    connect(m_rightH, &QScrollBar::valueChanged, this, [this](int v) {
        m_st.rightHOffset = v;
        m_rightPane->update();
        m_overlay->update();
    });

    m_scrollAnim = new QVariantAnimation(this);
    m_scrollAnim->setEasingCurve(easeOut());
    // Only the left bar is animated; the right one follows through onVerticalChanged while the
    // scroll lock is on.
    connect(m_scrollAnim, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &v) { m_leftV->setValue(int(std::lround(v.toDouble()))); });

    m_blink = new QTimer(this);
    connect(m_blink, &QTimer::timeout, this, [this] {
        // A view that was hidden stops its own timer at the next tick, so it does not keep
        // repainting in the background.
        if (!isVisible()) {
            m_blink->stop();
            return;
        }
        m_st.caretVisible = !m_st.caretVisible;
        m_leftPane->update();
        m_rightPane->update();
    });

    addViewCommands();

    // Builds an empty model and display before the first setInputs, since layout and scroll ranges
    // read m_st.display without a null test. It stands last because the rebuild touches the child
    // widgets made above.
    m_in.changes = std::make_shared<const DiffRows>();
    rebuildRows();
}

TextDiffView::~TextDiffView() = default;

void TextDiffView::addViewCommands() {
    // These commands run the rows of the view's key table, so a key typed and a key bound to a
    // command act alike; the actions give them their context (only while the focus is inside
    // this view) and their place in the shortcuts dialog.
    const auto viaKeyTable = [this](Command c) {
        const QKeySequence seq = commandKeys(c).keys.value(0);
        addCommandAction(this, c, [this, seq] {
            // Key and modifiers share one integer. Ctrl+Z is 0x04000000 | 0x5A: masking the
            // modifier bits off leaves key 0x5A, and keeping only them leaves Ctrl.
            const int combined = seq[0];
            QKeyEvent key(QEvent::KeyPress, combined & ~int(Qt::KeyboardModifierMask),
                          Qt::KeyboardModifiers(combined & int(Qt::KeyboardModifierMask)));
            // The event goes straight to the handler and not through the event queue, so it cannot
            // trigger the same shortcut again.
            handleTextViewKey(&key);
        });
    };
    for (Command c : {Command::undo, Command::redo, Command::nextDiff, Command::previousDiff, Command::toggleBookmark,
                      Command::selectAll, Command::copy, Command::cut})
        viaKeyTable(c);
    // Search answers wherever the focus is in the window, as long as this view is shown: a view
    // of a hidden tab is not visible and never answers.
    addCommandAction(this, Command::search, [this] { openSearch(); })->setShortcutContext(Qt::WindowShortcut);
}

void TextDiffView::setInputs(const TextDiffViewInputs &inputs) {
    // Compares the list pointers, not the rows. A list changed in place keeps its pointer and is
    // recognised further down by its revision. These comparisons have to be made before m_in is
    // overwritten.
    const bool newRows = inputs.changes != m_in.changes;
    const bool newLeftMarks = inputs.leftBookmarks != m_in.leftBookmarks;
    const bool newRightMarks = inputs.rightBookmarks != m_in.rightBookmarks;
    const bool newLook = inputs.fontSize != m_in.fontSize || inputs.showWhitespace != m_in.showWhitespace ||
                         inputs.leftSpans != m_in.leftSpans || inputs.rightSpans != m_in.rightSpans;
    const bool fontChanged = inputs.fontSize != m_in.fontSize;
    m_in = inputs;
    if (!m_in.changes)
        m_in.changes = std::make_shared<const DiffRows>();
    // Kept as a set of line numbers, because lineInputsFor asks for each row whether its line is
    // marked.
    if (newLeftMarks) {
        m_st.leftBookmarkLines.clear();
        if (m_in.leftBookmarks)
            for (const Bookmark &b : *m_in.leftBookmarks)
                m_st.leftBookmarkLines.insert(b.line);
    }
    if (newRightMarks) {
        m_st.rightBookmarkLines.clear();
        if (m_in.rightBookmarks)
            for (const Bookmark &b : *m_in.rightBookmarks)
                m_st.rightBookmarkLines.insert(b.line);
    }
    m_st.anchorLeftLines.clear();
    m_st.anchorRightLines.clear();
    for (const AnchorPair &a : m_in.anchors) {
        m_st.anchorLeftLines.insert(a.leftLine);
        m_st.anchorRightLines.insert(a.rightLine);
    }
    if (m_bookmarksDialog) {
        if (newLeftMarks || newRightMarks)
            bookmarksDialog()->setBookmarks(m_in.leftBookmarks ? *m_in.leftBookmarks : QList<Bookmark>(),
                                            m_in.rightBookmarks ? *m_in.rightBookmarks : QList<Bookmark>());
        bookmarksDialog()->setRows(m_in.changes);
    }
    // The generation is part of the key given to the renderer with a row, so a new font,
    // whitespace setting or colouring leads to new keys.
    if (newLook)
        ++m_st.layoutGeneration;
    if (newRows) {
        rebuildRows();
    } else if (m_in.rowsRevision != m_st.rowsRevision) {
        // A patch describes a single step. A view at revision 7 can apply the patch of revision 8,
        // but a view at 6 missed one in between and has to rebuild.
        if (m_in.rowsPatch && m_in.rowsPatch->revision == m_in.rowsRevision &&
            m_st.rowsRevision + 1 == m_in.rowsRevision)
            applyRowsPatch(*m_in.rowsPatch);
        else
            rebuildRows();
    } else if (fontChanged) {
        // The rows grow or shrink with the font: each pane keeps the line at its top (and how far
        // into it the view was), not the pixel offset, which would land thousands of lines away.
        struct Top {
            QScrollBar *bar;
            int display;
            double fraction;
        };
        std::vector<Top> tops;
        if (m_st.display && m_st.display->size() > 0)
            for (QScrollBar *bar : {m_leftV, m_rightV})
                if (bar) {
                    const int d = m_st.display->displayAt(bar->value());
                    const int height = std::max(1, m_st.display->heightOf(d));
                    // Example: an offset of 1010 with 20 px rows is row 50 with a fraction of 0.5.
                    // At 22 px per row that becomes 1100 + 11 = 1111.
                    tops.push_back({bar, d, double(bar->value() - m_st.display->tops[size_t(d)]) / height});
                }
        // Also renews the scroll ranges, so the values set below are not cut at the old, possibly
        // smaller maximum.
        rebuildDisplay();
        for (const Top &t : tops)
            if (t.display < m_st.display->size())
                t.bar->setValue(int(std::lround(double(m_st.display->tops[size_t(t.display)]) +
                                                t.fraction * m_st.display->heightOf(t.display))));
    }
    m_leftMini->setVisible(m_in.showMinimap);
    m_rightMini->setVisible(m_in.showMinimap);
    m_leftMini->inputsChanged();
    m_rightMini->inputsChanged();
    // The minimap width becomes 0 when the strips are hidden, so the panes need new places even if
    // the view kept its size.
    layoutBody();
    refreshAll();
}

void TextDiffView::rebuildRows() {
    // A copy, because the new model starts with its folds open and followNewRows needs the old
    // flags to carry them over.
    const std::vector<FoldRegion> previous = m_st.model.foldRegions;
    const std::optional<int> anchorLine = holdCaretLine([this](int i) -> const DiffLine * {
        return i >= 0 && i < m_st.model.rowCount() ? &m_st.model.row(i) : nullptr;
    });
    m_st.model = buildRowModel(m_in.changes);
    followNewRows(anchorLine, previous, false);
    rebuildDisplay();
}

// Translates the caret and the selection's other end from old row numbers to zero-based line
// numbers, which still mean something once the rows have changed. The caret's line goes to
// pendingCaretLine, the other end's is returned; followNewRows turns both back into rows. rowAt
// must give the old content of a row, or null outside the old list.
std::optional<int> TextDiffView::holdCaretLine(const std::function<const DiffLine *(int)> &rowAt) {
    auto lineOfRow = [&](int row) -> std::optional<int> {
        const DiffLine *r = rowAt(row);
        if (!r)
            return std::nullopt;
        const std::optional<int> &ln = m_st.caretIsLeft ? r->leftLine : r->rightLine;
        const QStringList *lines = shownLines(m_st.caretIsLeft);
        if (!ln || !lines)
            return std::nullopt;
        // Rows that followed an edit made elsewhere: the old row's line moved with it.
        const std::optional<FollowedLineEdit> &followed = m_in.followedEdit;
        // The shift is applied only if the edit belongs to the revision being shown and to the
        // side of the caret.
        const bool moved = followed && followed->rowsRevision == m_in.rowsRevision &&
                           followed->isLeft == m_st.caretIsLeft && documentOf(m_st.caretIsLeft);
        const LineEdit e = moved ? followed->edit : LineEdit{};
        // The shown lines already contain the edit, so their number is taken back to what it was
        // before. With 10 lines now and 2 of them inserted, old line numbers run to 8.
        if (*ln < 1 || *ln > lines->size() - (e.inserted - e.removed))
            return std::nullopt;
        const int index = *ln - 1;
        // Example: three lines from index 4 on were replaced by one. Index 8 lies behind them and
        // becomes 6.
        if (index >= e.first + e.removed)
            return index + e.inserted - e.removed;
        // A line in the replaced part that has no counterpart goes to the last inserted line:
        // index 6 in the same example becomes 4. When nothing was inserted, max keeps it at the
        // place of the edit.
        if (index >= e.first + e.inserted)
            return std::max(e.first, e.first + e.inserted - 1);
        return index;
    };
    std::optional<int> anchorLine;
    // If keepViewState is already set, a pending caret position may exist and is left alone.
    // Otherwise state is kept only for rows that follow edits and only when there is a caret.
    if (!m_st.keepViewState && m_in.rowsFollowEdits && m_st.caretRow) {
        // The caret (and a selection's other end) is held by row; the rows move under it.
        if (const auto line = lineOfRow(*m_st.caretRow)) {
            m_st.keepViewState = true;
            m_st.pendingCaretLine = line;
            m_st.pendingCaretIsLeft = m_st.caretIsLeft;
            if (m_st.selectionAnchorRow)
                anchorLine = lineOfRow(*m_st.selectionAnchorRow);
        }
    }
    return anchorLine;
}

// Brings the view's state in line with a model that has just been replaced or patched. Either the
// caret, selection and folds are carried over, or what referred to the old list is reset. previous
// holds the fold regions from before the change.
void TextDiffView::followNewRows(std::optional<int> anchorLine, const std::vector<FoldRegion> &previous,
                                 bool sideLinesDone) {
    m_st.rowsRevision = m_in.rowsRevision;
    // Side lines patched in place changed only the patched rows (their caller forgets those).
    if (!sideLinesDone)
        ++m_st.layoutGeneration;
    if (m_st.keepViewState) {
        // The flag serves one update; left set, it would make the next unrelated list keep the old
        // caret and search.
        m_st.keepViewState = false;
        if (!sideLinesDone)
            rebuildSideLines();
        // A side's line shows in one row: the caret's row is looked at first.
        auto rowOfLine = [this](bool left, int index, std::optional<int> hint) {
            return changeRowOfLine(*m_st.model.rows, left, index, hint.value_or(-1));
        };
        // If no row shows the line any more, the caret keeps its row number, and the test below
        // drops it when that lies past the end.
        if (m_st.pendingCaretLine) {
            if (const auto row = rowOfLine(m_st.pendingCaretIsLeft, *m_st.pendingCaretLine, m_st.caretRow))
                m_st.caretRow = row;
            m_st.pendingCaretLine.reset();
        }
        if (m_st.caretRow && *m_st.caretRow >= m_st.model.rowCount())
            m_st.caretRow.reset();
        // The selection's other end is different: without a row for its line the selection is
        // dropped, as a stale row would select unrelated text.
        if (anchorLine) {
            m_st.selectionAnchorRow = rowOfLine(m_st.caretIsLeft, *anchorLine, m_st.selectionAnchorRow);
            if (!m_st.selectionAnchorRow)
                m_st.selectionAnchorColumn = 0;
        }
        // Must precede rebuildDisplay, which lays the rows out by these flags.
        carryFoldState(m_st.model.foldRegions, previous);
        return;
    }
    // From here on the list counts as a new one: the stored row numbers mean nothing in it, and
    // its folds stay open as built.
    m_st.selectedRow.reset();
    m_st.caretRow.reset();
    m_st.selectionAnchorRow.reset();
    m_st.currentChange.reset();
    m_st.hoveredFoldRegion.reset();
    m_st.selectionAnchorColumn = 0;
    m_st.leftSideLines.reset();
    m_st.rightSideLines.reset();
    m_st.pendingCaretLine.reset();
    if (m_blink)
        m_blink->stop();
    m_st.caretVisible = true;
    m_st.leftHOffset = m_st.rightHOffset = 0;
    m_st.searchVisible = false;
    m_st.leftQuery.clear();
    m_st.rightQuery.clear();
    m_st.leftHits.clear();
    m_st.rightHits.clear();
    m_st.leftCurrentHit = m_st.rightCurrentHit = -1;
    if (m_leftSearch) {
        // The signals are blocked so that clearing the fields is not reported as typed text.
        const QSignalBlocker b1(m_leftSearch->field()), b2(m_rightSearch->field());
        m_leftSearch->field()->clear();
        m_rightSearch->field()->clear();
    }
    // The bars are moved as well as the stored offsets, or they would still stand at the old
    // position.
    if (m_leftH) {
        m_leftH->setValue(0);
        m_rightH->setValue(0);
    }
}

// Updates the kept lines of both sides in place. False means the shortcut does not apply, and
// followNewRows then rebuilds the side lines in full.
bool TextDiffView::patchSideLines(const RowsPatch &patch) {
    if (patch.delta() != 0)
        return false;
    const DiffRows &rows = *m_st.model.rows;
    for (int i = 0; i < patch.inserted; ++i) {
        const DiffLine &was = patch.before.at(i), &now = rows.at(patch.first + i);
        // Row i of the patch can be compared with the old row i because the counts are equal. If a
        // line number moved or a header came or went, text would land on the wrong line.
        if (was.leftLine != now.leftLine || was.rightLine != now.rightLine ||
            was.isEntityHeader != now.isEntityHeader)
            return false;
    }
    for (const bool left : {true, false}) {
        std::optional<QStringList> &lines = left ? m_st.leftSideLines : m_st.rightSideLines;
        // A document is the side's text: nothing of it is kept here.
        if (!lines || documentOf(left))
            continue;
        for (int i = 0; i < patch.inserted; ++i) {
            const DiffLine &now = rows.at(patch.first + i);
            const std::optional<int> &ln = left ? now.leftLine : now.rightLine;
            if (now.isEntityHeader || !ln)
                continue;
            // Line numbers start at 1. A return here may come after some lines were written; the
            // full rebuild that follows replaces them.
            if (*ln < 1 || *ln > lines->size())
                return false;
            const QString text = (left ? now.leftText : now.rightText).value_or(QString());
            // The view's own edit is in its lines already: nothing is written, nothing copied.
            if (lines->at(*ln - 1) != text)
                (*lines)[*ln - 1] = text;
        }
    }
    return true;
}

void TextDiffView::applyRowsPatch(const RowsPatch &patch) {
    const int first = patch.first, removed = int(patch.before.size()), delta = patch.delta();
    // The list was changed in place, so rowCount() already counts the new rows. With 100 rows now
    // and a delta of 2 there were 98.
    const int oldCount = m_st.model.rowCount() - delta;
    const std::vector<FoldRegion> previous = m_st.model.foldRegions;
    // Reads a row by its old number. If row 10 was replaced by three rows, old row 9 is still row
    // 9, old row 10 comes from patch.before, and old row 15 is now row 17.
    const std::optional<int> anchorLine = holdCaretLine([&](int i) -> const DiffLine * {
        if (i < 0 || i >= oldCount)
            return nullptr;
        if (i < first)
            return &m_st.model.row(i);
        if (i < first + removed)
            return &patch.before.at(i - first);
        return &m_st.model.row(i + delta);
    });
    if (!m_st.keepViewState) {
        // Nothing of the view follows these rows: as for a new list.
        m_st.model = buildRowModel(m_in.changes);
        followNewRows(anchorLine, previous, false);
        rebuildDisplay();
        return;
    }
    // Header flag and kinds are saved here because patchRowModel overwrites them, and the
    // comparison below needs both.
    const bool headersBefore = m_st.model.hasEntityHeaders;
    std::vector<RowKind> kindsBefore(m_st.model.rowKind.begin() + first,
                                     m_st.model.rowKind.begin() + first + removed);
    patchRowModel(m_st.model, patch);
    const bool sideLinesDone = patchSideLines(patch);
    // In this case followNewRows does not raise the layout generation, so the patched rows are
    // forgotten one by one and other rows keep their layouts.
    if (sideLinesDone)
        for (int row = first; row < first + patch.inserted; ++row)
            for (const bool left : {true, false})
                renderer(left).forgetRow(row);
    // Has to come before the comparison with previous: patchRowModel opened the folds, and this
    // call collapses the carried ones again. Otherwise any collapsed fold would look like a
    // change.
    followNewRows(anchorLine, previous, sideLinesDone);
    // The shown rows stay as they are when no row came or went, no fold changed and no entity
    // header appeared or went: then only the patched rows are drawn again.
    const bool sameDisplay = delta == 0 && m_st.model.foldRegions == previous &&
                             headersBefore == m_st.model.hasEntityHeaders &&
                             std::equal(kindsBefore.begin(), kindsBefore.end(), m_st.model.rowKind.begin() + first,
                                        [](RowKind a, RowKind b) {
                                            return (a == RowKind::header) == (b == RowKind::header);
                                        });
    if (!sameDisplay) {
        rebuildDisplay();
        return;
    }
    // A patched row can belong to another group now although the same rows are shown, so the
    // labels are computed again.
    if (m_overlay && m_st.model.hasEntityHeaders)
        m_overlay->rebuildEntries();
    m_leftMini->rowsChanged(first, first + patch.inserted);
    m_rightMini->rowsChanged(first, first + patch.inserted);
    // The height is unchanged, but the longest text may differ and with it the horizontal range.
    updateScrollRanges();
    refreshAll();
}

// Must follow any change of the rows, the fold flags or the line height. It puts a new object in
// place instead of altering the old one, so whoever still holds the old display sees it unchanged.
void TextDiffView::rebuildDisplay() {
    m_st.display = std::make_shared<const DisplayModel>(buildDisplayModel(m_st.model, lineHeight()));
    if (m_overlay)
        m_overlay->rebuildEntries();
    if (m_leftMini) {
        m_leftMini->inputsChanged();
        m_rightMini->inputsChanged();
    }
    if (m_leftV)
        updateScrollRanges();
    refreshAll();
}

void TextDiffView::refreshAll() {
    if (!m_header)
        return;
    m_searchRow->setVisible(m_st.searchVisible);
    m_leftSearch->refresh();
    m_rightSearch->refresh();
    refreshHeader();
    nameSides();
    // With the lock on, the right bar moves both panes and the left one is hidden.
    m_leftV->setVisible(!m_st.scrollSyncLocked);
    for (QWidget *w : {static_cast<QWidget *>(m_leftPane), static_cast<QWidget *>(m_rightPane),
                       static_cast<QWidget *>(m_gutter), static_cast<QWidget *>(m_leftMini),
                       static_cast<QWidget *>(m_rightMini), static_cast<QWidget *>(m_overlay)})
        w->update();
}

void TextDiffView::refreshHeader() { m_header->refresh(); }

void TextDiffView::resizeEvent(QResizeEvent *e) {
    QWidget::resizeEvent(e);
    layoutBody();
}

void TextDiffView::changeEvent(QEvent *e) {
    if (e->type() == QEvent::PaletteChange) {
        // The palette is among the things the renderer works with, so new colours count as a new
        // look.
        ++m_st.layoutGeneration;
        m_leftMini->inputsChanged();
        m_rightMini->inputsChanged();
        refreshAll();
    }
    QWidget::changeEvent(e);
}

void TextDiffView::layoutBody() {
    if (!m_body)
        return;
    const int W = m_body->width(), H = m_body->height();
    const int mini = m_in.showMinimap ? kMinimapWidth : 0;
    // The two panes share what the gutter and minimaps leave. Without minimaps a width of 1001
    // gives 470 to the left and, computed from the rest below, 471 to the right, so no pixel
    // column stays empty.
    const int paneW = std::max(0, (W - 2 * mini - kGutterWidth) / 2);
    int x = 0;
    m_leftMini->setGeometry(x, 0, mini, H);
    x += mini;
    m_leftPane->setGeometry(x, 0, paneW, H);
    m_leftV->setGeometry(x, 0, kVBarWidth, H);
    x += paneW;
    m_gutter->setGeometry(x, 0, kGutterWidth, H);
    // The header's lock column stands over the gutter, whatever its statistics need.
    m_header->alignCentre(m_body->mapTo(this, QPoint(x, 0)).x() - m_header->x());
    x += kGutterWidth;
    const int rightW = W - 2 * mini - kGutterWidth - paneW;
    m_rightPane->setGeometry(x, 0, rightW, H);
    m_rightV->setGeometry(x + rightW - kVBarWidth, 0, kVBarWidth, H);
    x += rightW;
    m_rightMini->setGeometry(x, 0, mini, H);
    m_overlay->setGeometry(0, 0, W, H);
    // The order matters: the overlay goes above the panes, then the bars above the overlay.
    m_overlay->raise();
    m_leftV->raise();
    m_rightV->raise();
    // Bottom row: a gap under each minimap, the two horizontal bars share the rest.
    const int BW = m_bottom->width();
    const int half = std::max(0, (BW - 2 * mini) / 2);
    m_leftH->setGeometry(mini, 0, half, kHBarHeight);
    m_rightH->setGeometry(mini + half, 0, BW - 2 * mini - half, kHBarHeight);
    // Page steps and maxima depend on the pane sizes set above.
    updateScrollRanges();
}

void TextDiffView::updateScrollRanges() {
    const int H = m_leftPane->height();
    // The content height is a 64-bit number but the bars take int, so it is capped before the
    // conversion.
    const int content = int(std::min<std::int64_t>(m_st.display->contentHeight(), INT_MAX / 2));
    const int maxV = std::max(0, content - H);
    for (QScrollBar *b : {m_leftV, m_rightV}) {
        b->setRange(0, maxV);
        b->setPageStep(std::max(1, H));
        b->setSingleStep(lineHeight());
    }
    auto hRange = [&](QScrollBar *b, bool left) {
        const double cw = m_st.model.contentWidth(left, m_in.fontSize);
        const int paneW = pane(left)->width();
        // Rounded up so the last part of the longest text can be reached. The range is 0 when the
        // text fits the pane.
        b->setRange(0, std::max(0, int(std::ceil(cw)) - paneW));
        b->setPageStep(std::max(1, paneW));
        // Three characters per step: at font size 13 that is 7.8 * 3 = 23.4, so 24 px.
        b->setSingleStep(int(std::ceil(charWidthEstimate(m_in.fontSize) * 3)));
    };
    hRange(m_leftH, true);
    hRange(m_rightH, false);
}

bool TextDiffView::eventFilter(QObject *watched, QEvent *event) {
    // The body gets its size from the column layout and also changes when the search row appears,
    // which the view's own resizeEvent does not notice. False lets the widget handle the event
    // too.
    if (watched == m_body && event->type() == QEvent::Resize) {
        layoutBody();
        return false;
    }
    if (watched == m_bottom && event->type() == QEvent::Resize) {
        layoutBody();
        return false;
    }
    if ((watched == m_searchSpacer || watched == m_bottom) && event->type() == QEvent::Paint) {
        auto *w = static_cast<QWidget *>(watched);
        QPainter p(w);
        const AppPalette &pal = appPaletteOf(this);
        if (watched == m_searchSpacer) {
            p.fillRect(w->rect(), pal.surface);
            p.fillRect(QRect(0, 0, 1, w->height()), pal.border);
            p.fillRect(QRect(w->width() - 1, 0, 1, w->height()), pal.border);
            p.fillRect(QRect(0, w->height() - 1, w->width(), 1), pal.border);
        } else {
            p.fillRect(w->rect(), pal.surfaceSunken);
        }
        // True ends the paint event here, so the widget's own painting does not follow.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ----- scrolling -----

int TextDiffView::verticalOffset(bool left) const { return (left ? m_leftV : m_rightV)->value(); }

void TextDiffView::setVerticalOffset(bool left, int value) { (left ? m_leftV : m_rightV)->setValue(value); }

// The gutter moves with the left pane, which is why onVerticalChanged repaints it only for the
// left bar.
int TextDiffView::gutterOffset() const { return m_leftV->value(); }

double TextDiffView::horizontalOffset(bool left) const { return left ? m_st.leftHOffset : m_st.rightHOffset; }

void TextDiffView::setHorizontalOffset(bool left, double value) {
    (left ? m_leftH : m_rightH)->setValue(int(std::lround(value)));
}

void TextDiffView::onVerticalChanged(bool left) {
    if (left) {
        // Setting the other bar calls this method again for that side. The flag stops the inner
        // call from writing back, while it still repaints its own pane.
        if (m_st.scrollSyncLocked && !m_st.syncingScroll) {
            m_st.syncingScroll = true;
            m_rightV->setValue(m_leftV->value());
            m_st.syncingScroll = false;
        }
        m_leftPane->update();
        m_gutter->update();
        m_leftMini->update();
        m_overlay->update();
    } else {
        if (m_st.scrollSyncLocked && !m_st.syncingScroll) {
            m_st.syncingScroll = true;
            m_leftV->setValue(m_rightV->value());
            m_st.syncingScroll = false;
        }
        m_rightPane->update();
        m_rightMini->update();
    }
}

void TextDiffView::toggleScrollLock() {
    m_st.scrollSyncLocked = !m_st.scrollSyncLocked;
    refreshAll();
}

void TextDiffView::handleWheel(bool left, QPoint angleDelta, QPoint pixelDelta, bool ctrl) {
    if (ctrl) {
        // Away from the user makes the text larger; the caller's setter keeps the size in range.
        const int dy = angleDelta.y();
        if (dy != 0 && m_in.onFontSizeChange)
            m_in.onFontSizeChange(dy > 0 ? m_in.fontSize + 1 : m_in.fontSize - 1);
        return;
    }
    // One notch of a common wheel is 120 units and moves three lines: 120 * 20 * 3 / 120 = 60 px
    // at a line height of 20. Multiplying first keeps small steps alive: 15 units give 7 px
    // instead of 0. Pixel distances from a touchpad are used as they are.
    const int px = !pixelDelta.isNull() ? pixelDelta.x() : angleDelta.x() * lineHeight() * 3 / 120;
    if (px != 0) {
        QScrollBar *h = left ? m_leftH : m_rightH;
        // A positive delta means moving towards the start, hence the subtraction.
        h->setValue(std::clamp(h->value() - px, 0, h->maximum()));
    }
    const int py = !pixelDelta.isNull() ? pixelDelta.y() : angleDelta.y() * lineHeight() * 3 / 120;
    if (py != 0) {
        QScrollBar *v = left ? m_leftV : m_rightV;
        v->setValue(std::clamp(v->value() - py, 0, v->maximum()));
    }
}

void TextDiffView::animateLeftTo(double target, int millis) {
    // Limited before the animation starts; a target past the end would reach the edge early and
    // cut the slow finish off.
    target = std::clamp(target, 0.0, double(m_leftV->maximum()));
    // A running animation would otherwise go on setting the bar after a direct jump.
    m_scrollAnim->stop();
    const int duration = motion::durationMs(millis);
    // With motion turned off, or in a view that is not visible, the bar jumps to the target at
    // once.
    if (duration <= 0 || !isVisible()) {
        m_leftV->setValue(int(std::lround(target)));
        return;
    }
    m_scrollAnim->setDuration(duration);
    m_scrollAnim->setStartValue(double(m_leftV->value()));
    m_scrollAnim->setEndValue(target);
    m_scrollAnim->start();
}

// ----- rows -----

std::optional<std::pair<int, int>> TextDiffView::selectionRows() const {
    // Both ends are needed. The result is ordered from top to bottom whichever way the selection
    // was made, and columns play no part, so copying a selection takes whole rows.
    if (!m_st.selectionAnchorRow || !m_st.caretRow)
        return std::nullopt;
    return std::pair{std::min(*m_st.selectionAnchorRow, *m_st.caretRow),
                     std::max(*m_st.selectionAnchorRow, *m_st.caretRow)};
}

// Gathers what one side of a row needs for drawing and for hit testing. pressOnRow uses the same
// inputs to find the column under the pointer, so a click is measured against the text as shown.
DiffLineInputs TextDiffView::lineInputsFor(int row, bool left) const {
    const DiffLine &r = m_st.model.row(row);
    DiffLineInputs in;
    const std::optional<QString> &ownText = left ? r.leftText : r.rightText;
    const std::optional<int> &ownLine = left ? r.leftLine : r.rightLine;
    // A side without text in this row is a placeholder; it gets no number, text, selection or
    // bookmark.
    in.isPlaceholder = !ownText.has_value();
    auto currentText = [&](bool side) -> std::optional<QString> {
        const std::optional<QString> &t = side ? r.leftText : r.rightText;
        const std::optional<int> &ln = side ? r.leftLine : r.rightLine;
        const QStringList *lines = shownLines(side);
        // The side's shown lines take precedence over the text stored in the row; the row's text
        // is the fallback when the line number lies outside them.
        if (t && lines && ln && *ln >= 1 && *ln <= lines->size())
            return lines->at(*ln - 1);
        return t;
    };
    if (!in.isPlaceholder) {
        in.lineNumber = ownLine;
        in.text = currentText(left);
        in.status = r.status;
    }
    if (r.status == DiffStatus::modified)
        in.otherText = currentText(!left);
    in.isLeftSide = left;
    in.isGutterSelected = m_st.selectedRow == row && m_st.selectedRowIsLeft == left;
    if (m_st.caretRow == row && m_st.caretIsLeft == left)
        in.caretColumn = m_st.caretColumn;
    in.caretVisible = m_st.caretVisible;
    // Selection columns on this row.
    if (m_st.selectionAnchorRow && m_st.caretRow && m_st.caretIsLeft == left && !in.isPlaceholder) {
        std::pair<int, int> a{*m_st.selectionAnchorRow, m_st.selectionAnchorColumn};
        std::pair<int, int> b{*m_st.caretRow, m_st.caretColumn};
        // Pairs compare by row and then by column. With the anchor at (5, 8) and the caret at (3,
        // 2) they swap: row 3 is selected from column 2, row 4 in full and row 5 up to column 8.
        if (b < a)
            std::swap(a, b);
        const int L = int(in.text.value_or(QString()).size());
        if (row >= a.first && row <= b.first) {
            int s = 0, e = L;
            if (a.first == b.first) {
                s = a.second;
                e = b.second;
            } else if (row == a.first) {
                s = a.second;
            } else if (row == b.first) {
                e = b.second;
            }
            // An empty range is not reported, so an empty line inside a selection gets no
            // selection columns.
            if (s < e) {
                in.selectionStart = s;
                in.selectionEnd = e;
            }
        }
    }
    if (r.status != DiffStatus::modified && !in.isPlaceholder)
        in.spans = spansForLine(left ? m_in.leftSpans : m_in.rightSpans, ownLine);
    in.horizontalOffset = left ? m_st.leftHOffset : m_st.rightHOffset;
    const std::vector<SearchHit> &hits = left ? m_st.leftHits : m_st.rightHits;
    const int current = left ? m_st.leftCurrentHit : m_st.rightCurrentHit;
    // The range indexes the side's full hit list, so i can be compared with the current hit
    // directly.
    const auto [hb, he] = hitsOfRow(hits, row);
    for (int i = hb; i < he; ++i) {
        in.searchHits.emplace_back(hits[i].start, hits[i].end);
        if (i == current)
            in.currentSearchHit = std::pair{hits[i].start, hits[i].end};
    }
    in.fontSize = m_in.fontSize;
    in.showWhitespace = m_in.showWhitespace;
    const QSet<int> &marks = left ? m_st.leftBookmarkLines : m_st.rightBookmarkLines;
    in.isBookmarked = !in.isPlaceholder && ownLine && marks.contains(*ownLine);
    in.isGroupStart = r.isGroupStart;
    in.groupId = r.groupId;
    return in;
}

// ----- clicks -----

void TextDiffView::pressOnRow(int row, bool left, double x, bool shift) {
    // Kept for the click that follows, which decides by where the button went down.
    m_st.lastPointerDownX = x;
    const DiffLine &r = m_st.model.row(row);
    const bool placeholder = !(left ? r.leftText : r.rightText).has_value();
    // Presses on the line number or on a placeholder do not move the caret.
    if (x < kNumberAreaEnd || placeholder)
        return;
    const DiffLineInputs in = lineInputsFor(row, left);
    const int col = renderer(left).columnAtX(x, pane(left)->width(), in, appPaletteOf(this),
                                             {m_st.layoutGeneration, row, left});
    pointerDownOnLine(row, left, col, shift);
}

void TextDiffView::clickOnPaneRow(int row, bool left, bool ctrl) {
    // Without a recorded press the x counts as infinite, so the click is treated as one on the
    // text and not on the number. The value is used once and then cleared.
    const double x = m_st.lastPointerDownX.value_or(std::numeric_limits<double>::infinity());
    m_st.lastPointerDownX.reset();
    const DiffLine &r = m_st.model.row(row);
    const std::optional<int> &line = left ? r.leftLine : r.rightLine;
    const std::optional<QString> &text = left ? r.leftText : r.rightText;
    const bool hasLine = line.has_value() && text.has_value();
    if (x < kNumberAreaEnd && hasLine) {
        if (m_in.onToggleBookmark)
            m_in.onToggleBookmark(*line, left, *text);
        return;
    }
    if (ctrl && hasLine) {
        // An anchor takes two Ctrl clicks: the left line first, which is remembered, then the
        // right line, which completes the pair. Another left click replaces the remembered line.
        if (left) {
            m_st.pendingAnchorLeftLine = *line;
        } else if (m_st.pendingAnchorLeftLine) {
            if (m_in.onAddAnchor)
                m_in.onAddAnchor(AnchorPair{*m_st.pendingAnchorLeftLine, *line});
            m_st.pendingAnchorLeftLine.reset();
        }
        refreshAll();
        return;
    }
    // A second click on the selected row takes the selection away, as does a click on a side
    // without a line.
    if (!hasLine) {
        m_st.selectedRow.reset();
    } else if (m_st.selectedRow == row && m_st.selectedRowIsLeft == left) {
        m_st.selectedRow.reset();
    } else {
        m_st.selectedRow = row;
        m_st.selectedRowIsLeft = left;
    }
    refreshAll();
}

// A copy from the left writes to the right, so the right side has to be editable, and the other
// way round.
bool TextDiffView::targetEditable(bool fromLeft) const { return fromLeft ? m_in.rightEditable : m_in.leftEditable; }

bool TextDiffView::copyEnabled() const { return m_in.leftPath && m_in.rightPath && !m_st.busy; }

std::vector<RowMenuEntry> TextDiffView::rowMenuEntries(int row, bool left) {
    std::vector<RowMenuEntry> out;
    // Without both paths there is nothing a copy could write to: offer none.
    if (!targetEditable(left) || !m_in.leftPath || !m_in.rightPath)
        return out;
    const AppLocalizations &t = appLocalizationsOf();
    // The actions may run after the view is gone, so they hold a guarded pointer and do nothing
    // then.
    QPointer<TextDiffView> self(this);
    if (auto block = m_st.model.blockOf(row)) {
        const int start = *block;
        out.push_back({left ? t.copyFromLeftToRight() : t.copyFromRightToLeft(),
                       [self, start, left] { if (self) self->copyBlockToOtherSide(start, left); }});
        // An entry without text or action stands between two groups of entries.
        out.push_back({QString(), {}});
    }
    out.push_back({left ? t.copyLineLeftToRight() : t.copyLineRightToLeft(),
                   [self, row, left] { if (self) self->copyLineToOtherSide(row, left); }});
    if (selectionRows() && m_st.caretIsLeft == left) {
        out.push_back({QString(), {}});
        out.push_back({left ? t.copySelectionLeftToRight() : t.copySelectionRightToLeft(),
                       [self, left] { if (self) self->copySelectionToOtherSide(left); }});
    }
    return out;
}

// Runs one copy from start to end: the target's old lines are recorded, the new ones are built and
// handed over, and the comparison is computed again. The busy flag, read by copyEnabled, covers
// the whole time, including a recompute that finishes later.
void TextDiffView::runCopy(bool fromLeft, const std::function<QStringList()> &build) {
    if (!targetEditable(fromLeft))
        return;
    const bool target = !fromLeft;
    // Has to come before the change, since it hands over the target's lines as they still are.
    if (m_in.onRecordEdit)
        m_in.onRecordEdit(target, sideLines(target));
    m_st.busy = true;
    refreshHeader();
    m_gutter->update();
    // The callbacks below run code of the owner, which may delete this view, so the pointer is
    // tested again before later steps.
    QPointer<TextDiffView> self(this);
    auto finish = [self] {
        if (!self)
            return;
        self->m_st.busy = false;
        self->refreshHeader();
        self->m_gutter->update();
    };
    try {
        const QStringList lines = build();
        if (m_in.onSideLinesChanged)
            m_in.onSideLinesChanged(target, lines);
        if (self && self->m_in.onRecompute) {
            QFuture<void> f = self->m_in.onRecompute();
            // The recompute still runs: the watcher takes over and calls finish when it ends, so
            // this path returns without clearing the busy flag.
            if (!f.isFinished()) {
                auto *w = new QFutureWatcher<void>(this);
                connect(w, &QFutureWatcher<void>::finished, this, [this, w, finish] {
                    try {
                        // The future is done by now; the call is there to rethrow an exception
                        // from the computation, which then appears as a notice.
                        w->future().waitForFinished();
                    } catch (const std::exception &e) {
                        showNotice(appLocalizationsOf().copyFailed(QString::fromUtf8(e.what())));
                    }
                    w->deleteLater();
                    finish();
                });
                // Set after the connection, so a future that ends in the meantime still reports to
                // the handler.
                w->setFuture(f);
                return;
            }
            // Does not wait, as the future has finished, but passes a stored exception to the
            // handler below.
            f.waitForFinished();
        }
    } catch (const std::exception &e) {
        if (self)
            self->showNotice(appLocalizationsOf().copyFailed(QString::fromUtf8(e.what())));
    }
    finish();
}

void TextDiffView::copyBlockToOtherSide(int blockStart, bool fromLeft) {
    // The lines are built inside runCopy, so a failure there is caught and shown like a failed
    // recompute.
    runCopy(fromLeft, [this, blockStart, fromLeft] { return blockCopyLines(fromLeft, *m_in.changes, blockStart); });
}

void TextDiffView::copyLineToOtherSide(int row, bool fromLeft) {
    runCopy(fromLeft, [this, row, fromLeft] { return lineCopyLines(fromLeft, *m_in.changes, row); });
}

void TextDiffView::copySelectionToOtherSide(bool fromLeft) {
    const auto rows = selectionRows();
    if (!rows)
        return;
    const auto [a, b] = *rows;
    runCopy(fromLeft, [this, a, b, fromLeft] {
        return selectionCopyLines(fromLeft, *m_in.changes, a, b, std::optional<QStringList>(sideLines(fromLeft)));
    });
}

void TextDiffView::showNotice(const QString &text) {
    Q_EMIT copyFailed(text);
    // A newer notice replaces the one still showing, so they do not pile up.
    delete m_notice;
    auto *label = new QLabel(text, this);
    const AppPalette &pal = appPaletteOf(this);
    label->setStyleSheet(QStringLiteral("QLabel { background: %1; color: white; padding: 6px 12px; border-radius: 4px; }")
                             .arg(pal.removedStrong.name()));
    label->adjustSize();
    label->move((width() - label->width()) / 2, height() - label->height() - 24);
    label->show();
    label->raise();
    m_notice = label;
    // The timer belongs to this label: if a newer notice has already deleted it, the pointer is
    // null and the newer one keeps its full three seconds.
    QPointer<QLabel> guard(label);
    QTimer::singleShot(3000, this, [guard] {
        if (guard)
            guard->deleteLater();
    });
}

// ----- folds and navigation -----

void TextDiffView::toggleAllFolds() {
    // A mixed state collapses: with two of three folds closed the first call closes the third, and
    // the next call opens them all.
    const bool collapse = !m_st.display->allFoldsCollapsed;
    for (FoldRegion &r : m_st.model.foldRegions)
        r.collapsed = collapse;
    rebuildDisplay();
}

void TextDiffView::expandFold(int region) {
    if (region < 0 || region >= int(m_st.model.foldRegions.size()))
        return;
    m_st.model.foldRegions[region].collapsed = false;
    rebuildDisplay();
}

void TextDiffView::collapseFold(int region) {
    if (region < 0 || region >= int(m_st.model.foldRegions.size()))
        return;
    m_st.model.foldRegions[region].collapsed = true;
    // The hovered rows may disappear into the fold, so the hover mark must not survive.
    m_st.hoveredFoldRegion.reset();
    rebuildDisplay();
}

void TextDiffView::goToChange(int index) {
    const int n = int(m_st.model.changeStarts.size());
    if (n == 0)
        return;
    // An index outside the list goes to the nearest change. Wrapping around is done by the two
    // callers below.
    m_st.currentChange = std::clamp(index, 0, n - 1);
    refreshAll();
    scrollToChangeRow(m_st.model.changeStarts[*m_st.currentChange]);
}

void TextDiffView::scrollToChangeRow(int row) {
    if (row < 0 || row >= m_st.model.rowCount())
        return;
    const int di = m_st.display->displayOfRow[row];
    // A row that is hidden in a fold or is an entity header has no line to scroll to; unlike
    // revealChange, this method does not unfold.
    if (di < 0 || m_st.display->rows[di].isFold())
        return;
    // Leaves a quarter of the pane above the row: a row at 1000 in a pane 400 px high scrolls to
    // 900.
    animateLeftTo(double(m_st.display->tops[di]) - m_leftPane->height() / 4.0, 200);
}

void TextDiffView::moveToNextChange() {
    const int n = int(m_st.model.changeStarts.size());
    if (n)
        goToChange(m_st.currentChange ? (*m_st.currentChange + 1) % n : 0);
}

void TextDiffView::moveToPreviousChange() {
    const int n = int(m_st.model.changeStarts.size());
    // Adding n - 1 steps back without going negative: with five changes, index 0 leads to 4. With
    // no current change it starts from the last one.
    if (n)
        goToChange(m_st.currentChange ? (*m_st.currentChange + n - 1) % n : n - 1);
}

// Shows any row, a folded one included, in the middle of the pane. It may need two rounds, the
// first to unfold and the second to scroll.
void TextDiffView::revealChange(int row) {
    if (row < 0 || row >= m_st.model.rowCount())
        return;
    bool changed = false;
    for (FoldRegion &r : m_st.model.foldRegions) {
        if (r.collapsed && r.hiddenCount() > 0 && row >= r.hiddenStart() && row < r.hiddenEnd()) {
            r.collapsed = false;
            changed = true;
        }
    }
    if (changed) {
        // The unfolded rows get their place first; the scroll follows on the next turn.
        rebuildDisplay();
        // On the second call no collapsed region hides the row any more, so the call goes on to
        // the scroll and does not repeat itself.
        afterFrame([this, row] { revealChange(row); });
        return;
    }
    const int di = m_st.display->displayOfRow[row];
    if (di < 0 || m_st.display->rows[di].isFold())
        return;
    const double y = double(m_st.display->tops[di]);
    // Puts the middle of the row at the middle of the pane: a 20 px row at 1000 in a 400 px pane
    // gives 1000 - 200 + 10 = 810.
    animateLeftTo(y - m_leftPane->height() / 2.0 + lineHeight() / 2.0, 180);
}

// ----- bookmarks -----

BookmarksDialog *TextDiffView::bookmarksDialog() const { return static_cast<BookmarksDialog *>(m_bookmarksDialog.data()); }

void TextDiffView::showBookmarks() {
    // One dialog at a time; while it is open, setInputs passes new bookmarks and rows on to it.
    if (m_bookmarksDialog)
        return;
    BookmarksDialogActions actions;
    QPointer<TextDiffView> self(this);
    actions.onRename = [self](int line, bool isLeft, const std::optional<QString> &label) {
        if (self && self->m_in.onRenameBookmark)
            self->m_in.onRenameBookmark(line, isLeft, label);
    };
    // Removing is the toggle of a line that has a bookmark.
    actions.onRemove = [self](int line, bool isLeft) {
        if (self && self->m_in.onToggleBookmark)
            self->m_in.onToggleBookmark(line, isLeft, QString());
    };
    actions.onClear = [self](std::optional<bool> isLeft) {
        if (self && self->m_in.onClearBookmarks)
            self->m_in.onClearBookmarks(isLeft);
    };
    actions.onJump = [self](int row) {
        if (!self)
            return;
        if (self->m_bookmarksDialog)
            self->m_bookmarksDialog->accept();
        // A bookmarked unchanged line may sit in a collapsed fold: unfold it, then show it.
        self->revealChange(row);
    };
    auto *dialog = new BookmarksDialog(m_in.changes, m_in.leftBookmarks ? *m_in.leftBookmarks : QList<Bookmark>(),
                                       m_in.rightBookmarks ? *m_in.rightBookmarks : QList<Bookmark>(),
                                       std::move(actions), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_bookmarksDialog = dialog;
    // open() returns at once, so the view goes on taking new inputs while the dialog is up.
    dialog->open();
}

// ----- search -----

void TextDiffView::openSearch() {
    if (!m_st.searchVisible) {
        m_st.searchVisible = true;
        refreshAll();
        QPointer<TextDiffView> self(this);
        // The field gets the focus on the next turn of the event loop, after the row has been made
        // visible. The view may be gone or hidden by then.
        QTimer::singleShot(0, this, [self] {
            if (self && self->isVisible())
                self->m_leftSearch->field()->setFocus();
        });
        return;
    }
    // With the row already open, repeated calls switch between the two fields.
    if (m_leftSearch->field()->hasFocus())
        m_rightSearch->field()->setFocus();
    else
        m_leftSearch->field()->setFocus();
}

void TextDiffView::closeSearch() {
    m_st.searchVisible = false;
    m_st.leftQuery.clear();
    m_st.rightQuery.clear();
    m_st.leftHits.clear();
    m_st.rightHits.clear();
    m_st.leftCurrentHit = m_st.rightCurrentHit = -1;
    {
        // The queries and hits are cleared already; blocked signals keep the emptied fields from
        // starting another search.
        const QSignalBlocker b1(m_leftSearch->field()), b2(m_rightSearch->field());
        m_leftSearch->field()->clear();
        m_rightSearch->field()->clear();
    }
    refreshAll();
    // Gives the keyboard back to the view, as the field that had it is hidden now.
    setFocus();
}

void TextDiffView::setSearchText(bool left, const QString &text) {
    QString &query = left ? m_st.leftQuery : m_st.rightQuery;
    // Unchanged text keeps the current hit; searching again would jump back to the first one.
    if (text == query)
        return;
    query = text;
    std::vector<SearchHit> &hits = left ? m_st.leftHits : m_st.rightHits;
    int &current = left ? m_st.leftCurrentHit : m_st.rightCurrentHit;
    hits = searchSide(*m_in.changes, text, left);
    current = hits.empty() ? -1 : 0;
    refreshAll();
    if (!hits.empty()) {
        const int row = hits.front().row;
        QPointer<TextDiffView> self(this);
        // The row is captured as a number because the hit list may have been replaced by the time
        // this runs.
        QTimer::singleShot(0, this, [self, row] {
            if (self && self->isVisible())
                self->revealChange(row);
        });
    }
}

void TextDiffView::stepSearchHit(bool left, int step) {
    const std::vector<SearchHit> &hits = left ? m_st.leftHits : m_st.rightHits;
    int &current = left ? m_st.leftCurrentHit : m_st.rightCurrentHit;
    const int n = int(hits.size());
    if (n == 0)
        return;
    // In C++ the remainder keeps the sign: from hit 0 with step -1 and four hits, -1 % 4 is -1,
    // and adding 4 gives 3, the last hit.
    current = ((current + step) % n + n) % n;
    refreshAll();
    revealChange(hits[current].row);
}

} // namespace pelidorn
