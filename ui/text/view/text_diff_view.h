#pragma once
// The side-by-side view of one line comparison: two custom-painted panes over one display-row
// model, the centre gutter with the copy actions and moved-block connectors, a minimap beside
// each pane, the header with the counts and the scroll lock, and the search bars. The view owns
// one scroll state; the panes, the gutter and the minimaps read it and never each other, so no
// two scroll positions drive each other back and forth.
//
// Everything that must outlive the view (edited lines, undo, anchors, bookmarks, font size,
// export) goes back to the caller through the callbacks of TextDiffViewInputs.

#include "engine/diff_types.h"
#include "engine/edited_documents.h"
#include "ui/text/view/diff_line_renderer.h"
#include "ui/text/view/row_model.h"
#include "ui/text/view/syntax_spans.h"
#include "ui/text/view/text_search.h"

#include <QFuture>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QScrollBar;
class QVariantAnimation;
class QTimer;
class QDialog;
class QKeyEvent;

namespace pelidorn {

class PaneView;
class GutterView;
class MinimapStrip;
class ViewHeader;
class PaneSearchBar;
class ChangeLabelOverlay;
class BookmarksDialog;

struct TextDiffViewInputs {
    std::shared_ptr<const DiffRows> changes;
    // The revision of the rows. The same list with a newer revision was changed in place; when
    // `rowsPatch` leads from the shown revision to this one, only the rows it names are looked at
    // again, else the view rebuilds as for a new list.
    quint64 rowsRevision = 0;
    std::optional<RowsPatch> rowsPatch;
    // The change list compares the same documents as the one before (after an edit, an undo or
    // a fetch): caret, selection and folds stay on their lines instead of starting over.
    bool rowsFollowEdits = false;
    // The edit of one side's lines (made elsewhere: another tab, an undo) that the rows of
    // revision `rowsRevision` follow: a caret on that side stays on its line across it.
    std::optional<FollowedLineEdit> followedEdit;
    std::optional<QString> leftPath;
    std::optional<QString> rightPath;
    bool leftEditable = true;
    bool rightEditable = true;
    std::function<QFuture<void>()> onRecompute;
    // The documents the sides show: the view reads a side's lines from its document (while it
    // has text) and edits it in place through onEditLines, keeping no copy. A side without one
    // is read from the rows into the view's own list, which its edits change.
    std::shared_ptr<const TextDocument> leftDocument;
    std::shared_ptr<const TextDocument> rightDocument;
    // Replace `removed` lines of the side's document from `first` on with `inserted`; false
    // when it could not (nothing changed).
    std::function<bool(bool isLeft, int first, int removed, const QStringList &inserted)> onEditLines;
    std::function<void(bool isLeft, const QStringList &lines)> onSideLinesChanged;
    // An edit that is an undo step of its own, with the side's lines before it.
    std::function<void(bool isLeft, const QStringList &linesBefore)> onRecordEdit;
    // A character typed (the lines before it): the caller's undo history decides which typed
    // characters make one step. Without it every character is a step (onRecordEdit).
    std::function<void(bool isLeft, const QStringList &linesBefore)> onRecordTyping;
    // After an edit that kept the side's line count: update the change rows in place (the
    // caller passes a new change list back). Without it every edit calls onRecompute.
    std::function<void(bool isLeft, int lineIndex, const QStringList &lines)> onPatchRows;
    std::function<void()> onUndo;
    std::function<void()> onRedo;
    QList<AnchorPair> anchors;
    std::function<void(AnchorPair)> onAddAnchor;
    std::function<void(AnchorPair)> onRemoveAnchor;
    SideSpans leftSpans;
    SideSpans rightSpans;
    bool showMinimap = true;
    double fontSize = 13;
    bool showWhitespace = false;
    std::function<void(double)> onFontSizeChange;
    std::function<void(const QString &format)> onExport;
    // The bookmarks of each side's path; compared by identity (pass a new list after a change).
    std::shared_ptr<const QList<Bookmark>> leftBookmarks;
    std::shared_ptr<const QList<Bookmark>> rightBookmarks;
    // Add a bookmark at the 1-based line with the line's text, or remove the one that is there.
    std::function<void(int line, bool isLeft, const QString &text)> onToggleBookmark;
    // Remove the bookmarks of one side, or of both (none).
    std::function<void(std::optional<bool> isLeft)> onClearBookmarks;
    // Set (or, with none, clear) the label of the bookmark at that line.
    std::function<void(int line, bool isLeft, const std::optional<QString> &label)> onRenameBookmark;
    // Ctrl+Shift+/ (the shortcuts dialog); without it the view opens the window's dialog itself.
    std::function<void()> onShowShortcuts;
};

// The interaction state of the view; plain data, read by the panes and the gutter.
struct TextDiffViewState {
    RowModel model;
    std::shared_ptr<const DisplayModel> display = std::make_shared<DisplayModel>();
    std::optional<int> currentChange; // index into model.changeStarts
    bool busy = false;
    std::optional<int> hoveredFoldRegion;
    std::optional<int> selectedRow;
    bool selectedRowIsLeft = true;
    std::optional<int> hoveredGutterRow;
    std::optional<int> pendingAnchorLeftLine;
    // The caret and selection (placed by a press on a row's text; editing builds on them).
    std::optional<int> caretRow;
    bool caretIsLeft = true;
    int caretColumn = 0;
    bool caretVisible = true;
    std::optional<int> selectionAnchorRow;
    int selectionAnchorColumn = 0;
    bool pointerPressed = false;
    // The view's own lists of sides that have no document.
    std::optional<QStringList> leftSideLines;
    std::optional<QStringList> rightSideLines;
    // The edits since the last applySideEdit changed a side's line count.
    bool editChangedCount = false;
    // Line counts of the side lists as they were built (an edit that changes them recomputes).
    int leftBuiltCount = 0, rightBuiltCount = 0;
    // Set by the view's own edit: the next change list keeps caret, selection and folds.
    bool keepViewState = false;
    std::optional<int> pendingCaretLine;
    bool pendingCaretIsLeft = true;
    // The text an input method is composing at the caret (shown, not yet in the side's lines).
    QString preedit;
    bool scrollSyncLocked = true;
    bool syncingScroll = false;
    bool searchVisible = false;
    QString leftQuery, rightQuery;
    std::vector<SearchHit> leftHits, rightHits;
    int leftCurrentHit = -1, rightCurrentHit = -1;
    double leftHOffset = 0, rightHOffset = 0;
    std::optional<int> hoveredRow;
    QSet<int> leftBookmarkLines, rightBookmarkLines;
    std::optional<double> lastPointerDownX;
    QSet<int> anchorLeftLines, anchorRightLines;
    // Raised whenever row texts, spans, the font or whitespace marks change: cached layouts of
    // an older generation are never used.
    quint64 layoutGeneration = 1;
    // The revision of the rows the model was built from (see TextDiffViewInputs::rowsRevision).
    quint64 rowsRevision = 0;
};

// One entry of a row's right-click menu.
struct RowMenuEntry {
    QString label; // empty: a divider
    std::function<void()> action;
};

class TextDiffView : public QWidget {
    Q_OBJECT
public:
    explicit TextDiffView(QWidget *parent = nullptr);
    ~TextDiffView() override;

    void setInputs(const TextDiffViewInputs &inputs);
    const TextDiffViewInputs &inputs() const { return m_in; }
    const TextDiffViewState &state() const { return m_st; }
    int lineHeight() const { return lineRowHeight(m_in.fontSize); }

    // The inputs of the line row of change row `row` on one side (the row builders).
    DiffLineInputs lineInputsFor(int row, bool left) const;

    // Scrolling.
    void toggleScrollLock();
    int verticalOffset(bool left) const;
    void setVerticalOffset(bool left, int value);
    int gutterOffset() const;
    double horizontalOffset(bool left) const;
    void setHorizontalOffset(bool left, double value);
    // Wheel on a pane: Ctrl changes the font size, a horizontal delta scrolls sideways, a
    // vertical one scrolls the pane. Qt's positive angleDelta().y() is the wheel turned away
    // from the user.
    void handleWheel(bool left, QPoint angleDelta, QPoint pixelDelta, bool ctrl);

    // Clicks and copies.
    void pressOnRow(int row, bool left, double x, bool shift);
    void clickOnPaneRow(int row, bool left, bool ctrl);
    std::vector<RowMenuEntry> rowMenuEntries(int row, bool left);
    void copyBlockToOtherSide(int blockStart, bool fromLeft);
    void copyLineToOtherSide(int row, bool fromLeft);
    void copySelectionToOtherSide(bool fromLeft);
    bool copyEnabled() const;
    bool targetEditable(bool fromLeft) const;

    // Caret, selection and editing. Rows are change-list indices, columns UTF-16 offsets into
    // the side's line; a column never ends up between the halves of a surrogate pair.
    void rebuildSideLines();
    QString lineTextAt(int row, bool left);
    void moveCaret(int row, bool left, int column);
    void extendSelection(int row, bool left, int column);
    void selectAllOnSide(bool left);
    QString selectedText();
    void copySelection();
    void cutSelection(bool left);
    // The edits at the caret work on the view's own list of that side; each that changes the
    // text ends with applySideEdit.
    void insertTextAtCaret(bool left, int lineIndex, const QString &text);
    void insertLineBreak(bool left, int lineIndex);
    void deleteBackward(bool left, int lineIndex);
    void deleteForward(bool left, int lineIndex);
    // Removes the selected text; gives (line index, column) of the start, or none.
    std::optional<std::pair<int, int>> deleteSelection(bool left);
    void snapshotBeforeEdit(bool left);
    void recordTyping(bool left);
    void applySideEdit(bool left, int lineIndex, int column);
    void ensureCaretVisible(bool left, int column, const QString &lineText);
    void pointerDownOnLine(int row, bool left, int column, bool shift);
    // Drag with the button held: `y` is the pointer's offset from the top of the start row, `x`
    // its position in the pane.
    void dragSelect(int startRow, bool left, double x, double y);
    void pointerUp();
    // The view's current list of one side's lines (edits included).
    const QStringList &currentSideLines(bool left) { return sideLines(left); }
    // Whether the caret is in the left pane, and where it is in a side's lines joined by line
    // breaks (0 when it is in the other pane or nowhere): what a screen reader reads.
    bool caretOnLeft() const;
    int caretOffset(bool left);

    // The key handler of the view (also fed by the panes); true when handled.
    bool handleTextViewKey(QKeyEvent *event);
    // The caret's box in the view's coordinates (where an input method shows its candidates);
    // empty without a caret on a shown row.
    QRect caretRectangle() const;

    // Folding, navigation and search.
    void toggleAllFolds();
    void expandFold(int region);
    void collapseFold(int region);
    void moveToNextChange();
    void moveToPreviousChange();
    void goToChange(int index);
    // Animates the left pane so that the row sits a quarter of the viewport below the top.
    void scrollToChangeRow(int row);
    void revealChange(int row);
    void openSearch();
    void closeSearch();
    void setSearchText(bool left, const QString &text);
    void stepSearchHit(bool left, int step);
    // The bookmarks dialog of both sides (the header's bookmark button).
    void showBookmarks();
    BookmarksDialog *bookmarksDialog() const;

    // Parts, for the page and for tests.
    PaneView *pane(bool left) const { return left ? m_leftPane : m_rightPane; }
    GutterView *gutter() const { return m_gutter; }
    MinimapStrip *minimap(bool left) const { return left ? m_leftMini : m_rightMini; }
    ViewHeader *header() const { return m_header; }
    PaneSearchBar *searchBar(bool left) const { return left ? m_leftSearch : m_rightSearch; }
    QScrollBar *verticalBar(bool left) const { return left ? m_leftV : m_rightV; }
    QScrollBar *horizontalBar(bool left) const { return left ? m_leftH : m_rightH; }
    DiffLineRenderer &renderer(bool left) { return left ? m_leftRenderer : m_rightRenderer; }

    // Milliseconds of the clock that times typing bursts (the undo history's; tests replace it).
    static std::function<qint64()> &editClock();

Q_SIGNALS:
    // The copy failed; the view shows the notice.
    void copyFailed(const QString &message);
    // The view's own edit changed one side's lines (after onSideLinesChanged was called).
    void sideEdited(bool isLeft, const QStringList &lines);

protected:
    void resizeEvent(QResizeEvent *) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void focusInEvent(QFocusEvent *event) override;
    // Input methods: the composed text shows at the caret; a commit is typed as one undo step.
    void inputMethodEvent(QInputMethodEvent *event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

private:
    friend class PaneView;
    friend class GutterView;
    friend class ViewHeader;
    friend class MinimapStrip;
    friend class PaneSearchBar;
    friend class ChangeLabelOverlay;
    void addViewCommands();
    // Paging: the rows of a page, the row `count` rows with a line of the side away from `row`
    // (the farthest there is), the first or last row with a line of the side, a page of scrolling,
    // and scrolling just enough to show a row.
    int pageRowCount(bool left) const;
    int rowsAway(int row, bool left, int count, bool down) const;
    std::optional<int> endRowOfSide(bool left, bool last) const;
    void scrollByPage(bool left, bool down);
    void keepRowInView(int row, bool left);
    // Puts the caret into a pane (its row when it has a line there, else the first shown row
    // with one); false when the side shows no line.
    bool enterPane(bool left);
    // The panes' accessible names (their files) and the view's (the caret's pane).
    void nameSides();
    void rebuildRows();
    // The rows changed in place as the patch says: the model, the side lines, the caret and the
    // minimaps follow for those rows only, as far as the shown rows allow.
    void applyRowsPatch(const RowsPatch &patch);
    // The caret's line (and a selection's other end) when the rows are replaced under an edit
    // that keeps the view state; `rowAt` reads a row of the rows before.
    std::optional<int> holdCaretLine(const std::function<const DiffLine *(int)> &rowAt);
    // After a new model: with the view state kept, the held caret line back on its row and the
    // folds as before (the side lines rebuilt unless `sideLinesDone`), else everything reset.
    // Cached line layouts are dropped unless `sideLinesDone`.
    void followNewRows(std::optional<int> anchorLine, const std::vector<FoldRegion> &previous, bool sideLinesDone);
    // The side lines after a patch that keeps every row's line numbers: only the patched rows'
    // texts are written (and only where they differ). False when the patch moved lines.
    bool patchSideLines(const RowsPatch &patch);
    void rebuildDisplay();
    void layoutBody();
    void updateScrollRanges();
    void onVerticalChanged(bool left);
    void refreshAll();
    void refreshHeader();
    void animateLeftTo(double target, int millis);
    const QStringList &sideLines(bool left);
    // The side's lines as they are read: its document's text, else the own list (null until
    // built).
    const QStringList *shownLines(bool left) const;
    const TextDocument *documentOf(bool left) const;
    // One edit of a side's lines: in its document, else in the own list. The caret goes to line
    // `caretLine` when the rows change under the edit. False when nothing changed.
    bool replaceSideLines(bool left, int first, int removed, const QStringList &inserted, int caretLine);
    void runCopy(bool fromLeft, const std::function<QStringList()> &build);
    void showNotice(const QString &text);
    std::optional<std::pair<int, int>> selectionRows() const;
    // The selection's start and end as (row, column), in order; none without one.
    std::optional<std::pair<std::pair<int, int>, std::pair<int, int>>> selectionEnds() const;
    std::optional<int> lineIndexOf(int row, bool left) const;
    void restartBlink();
    // Tells the input method that the caret moved: whether its side takes typing, where it is.
    void updateInputMethod();
    void afterFrame(std::function<void()> f);

    TextDiffViewInputs m_in;
    TextDiffViewState m_st;
    DiffLineRenderer m_leftRenderer, m_rightRenderer;

    QWidget *m_body = nullptr;
    QWidget *m_searchRow = nullptr;
    QWidget *m_searchSpacer = nullptr;
    ViewHeader *m_header = nullptr;
    PaneSearchBar *m_leftSearch = nullptr, *m_rightSearch = nullptr;
    PaneView *m_leftPane = nullptr, *m_rightPane = nullptr;
    GutterView *m_gutter = nullptr;
    MinimapStrip *m_leftMini = nullptr, *m_rightMini = nullptr;
    ChangeLabelOverlay *m_overlay = nullptr;
    QScrollBar *m_leftV = nullptr, *m_rightV = nullptr, *m_leftH = nullptr, *m_rightH = nullptr;
    QWidget *m_bottom = nullptr;
    QVariantAnimation *m_scrollAnim = nullptr;
    QWidget *m_notice = nullptr;
    QTimer *m_blink = nullptr;
    // The view takes the focus when it first shows, and again only when it held it as it was
    // hidden (a new comparison run or another tab), not from a control the user went to since.
    bool m_shownOnce = false;
    bool m_focusedWhenHidden = false;
    QPointer<QDialog> m_bookmarksDialog;
};

} // namespace pelidorn
