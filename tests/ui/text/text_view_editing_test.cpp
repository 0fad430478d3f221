// Caret, selection, editing and keys of the side-by-side view, driven by key and mouse events
// offscreen against a small caller that stores each side's lines, records undo steps in an undo
// history (which groups typed characters) and recomputes the comparison the way a page does.

#include "engine/line_diff.h"
#include "ui/text/view/caret_text.h"
#include "ui/shell/controls/motion.h"
#include "ui/text/view/text_diff_view.h"
#include "ui/text/view/view_parts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFutureInterface>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTest>

using namespace pelidorn;

namespace {

QFuture<void> readyFuture() {
    QFutureInterface<void> fi;
    fi.reportStarted();
    fi.reportFinished();
    return fi.future();
}

// The caller of the view: keeps both sides' lines and recomputes on request.
struct Page {
    TextDiffView view;
    TextDiffViewInputs in;
    QStringList left, right;
    QList<std::pair<bool, QStringList>> snapshots;
    UndoHistory history;
    static QString pathOf(bool isLeft) { return isLeft ? QStringLiteral("left.txt") : QStringLiteral("right.txt"); }
    int changedCalls = 0, recomputes = 0, patches = 0, undos = 0, redos = 0;
    QList<std::tuple<int, bool, QString>> toggled;
    qint64 now = 0;

    Page(QStringList l, QStringList r, bool leftEditable = true, bool rightEditable = true)
        : left(std::move(l)), right(std::move(r)) {
        motion::setAnimationScale(0);
        TextDiffView::editClock() = [this] { return now; };
        in.leftEditable = leftEditable;
        in.rightEditable = rightEditable;
        in.fontSize = 13;
        in.showMinimap = false;
        // `snapshots`: the undo steps opened, with the side's lines before each.
        in.onRecordEdit = [this](bool isLeft, const QStringList &before) {
            history.openEdit(pathOf(isLeft), before);
            snapshots.append({isLeft, before});
        };
        in.onRecordTyping = [this](bool isLeft, const QStringList &before) {
            if (history.typeInto(pathOf(isLeft), isLeft, before))
                snapshots.append({isLeft, before});
        };
        in.onSideLinesChanged = [this](bool isLeft, const QStringList &lines) {
            ++changedCalls;
            (isLeft ? left : right) = lines;
            history.noteLines(pathOf(isLeft), lines);
        };
        in.onRecompute = [this] {
            ++recomputes;
            compare();
            return readyFuture();
        };
        in.onPatchRows = [this](bool, int, const QStringList &) {
            ++patches;
            compare();
        };
        in.onUndo = [this] {
            ++undos;
            history.popUndo();
        };
        in.onRedo = [this] {
            ++redos;
            history.popRedo();
        };
        in.onToggleBookmark = [this](int line, bool isLeft, const QString &t) { toggled.append({line, isLeft, t}); };
        compare();
        view.resize(900, 400);
        view.show();
        QApplication::processEvents();
    }
    ~Page() {
        TextDiffView::editClock() = [] { return qint64(0); };
    }
    void compare() {
        in.changes = std::make_shared<const DiffRows>(computeLineDiff(left, right));
        view.setInputs(in);
    }
    // The change row of a 1-based line of one side.
    int rowOf(int line, bool isLeft) const {
        const DiffRows &rows = *view.inputs().changes;
        for (int i = 0; i < rows.size(); ++i)
            if ((isLeft ? rows[i].leftLine : rows[i].rightLine) == line)
                return i;
        return -1;
    }
    void key(int k, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(&view, Qt::Key(k), m); }
    void type(const QString &text) {
        QTest::sendKeyEvent(QTest::Click, &view, Qt::Key_unknown, text, Qt::NoModifier);
    }
    bool send(int k, const QString &text = QString(), Qt::KeyboardModifiers m = Qt::NoModifier) {
        QKeyEvent e(QEvent::KeyPress, k, m, text);
        return view.handleTextViewKey(&e);
    }
    int caretColumn() const { return view.state().caretColumn; }
    std::optional<int> caretRow() const { return view.state().caretRow; }
};

TEST(CaretText, WordJumpsAndSurrogatePairs) {
    // Ctrl+Right 1 -> 3 -> 4, Ctrl+Left 5 -> 4 -> 3 on "abc def".
    const QString line = QStringLiteral("abc def");
    EXPECT_EQ(wordEndAfter(line, 1), 3);
    EXPECT_EQ(wordEndAfter(line, 3), 4);
    EXPECT_EQ(wordStartBefore(line, 5), 4);
    EXPECT_EQ(wordStartBefore(line, 4), 3);
    EXPECT_EQ(wordStartBefore(line, 0), 0);
    EXPECT_EQ(wordEndAfter(line, 7), 7);
    // An emoji (two UTF-16 units) is one step, one token, and never split by a clamp.
    const QString emoji = QStringLiteral("a") + QString::fromUtf8("\xF0\x9F\x98\x80") + QStringLiteral("b");
    ASSERT_EQ(emoji.size(), 4);
    EXPECT_EQ(nextCaretColumn(emoji, 1), 3);
    EXPECT_EQ(previousCaretColumn(emoji, 3), 1);
    EXPECT_EQ(clampCaretColumn(emoji, 2), 1);
    EXPECT_EQ(clampCaretColumn(emoji, 99), 4);
    EXPECT_EQ(wordEndAfter(emoji, 1), 3);
    EXPECT_EQ(wordStartBefore(emoji, 3), 1);
}

TEST(TextViewEditing, TypingBurstsMakeUndoSteps) {
    Page p({QStringLiteral("hello"), QStringLiteral("world")}, {QStringLiteral("hello"), QStringLiteral("there")});
    p.view.moveCaret(0, true, 5);
    p.type(QStringLiteral("a"));
    p.now += 200;
    p.type(QStringLiteral("b"));
    p.now += 200;
    p.type(QStringLiteral("c"));
    EXPECT_EQ(p.snapshots.size(), 1);
    p.now += 600;
    p.type(QStringLiteral("d"));
    ASSERT_EQ(p.snapshots.size(), 2);
    EXPECT_EQ(p.snapshots[0].second.first(), QStringLiteral("hello"));
    EXPECT_EQ(p.snapshots[1].second.first(), QStringLiteral("helloabc"));
    EXPECT_EQ(p.left.first(), QStringLiteral("helloabcd"));
    // Same line count: the caller patched rows in place, and the caret stayed on its line.
    EXPECT_EQ(p.patches, 4);
    EXPECT_EQ(p.recomputes, 0);
    EXPECT_EQ(p.caretRow(), p.rowOf(1, true));
    EXPECT_EQ(p.caretColumn(), 9);

    // A character on the other side in between opens its own step, and coming back another.
    p.now += 100;
    p.view.moveCaret(p.rowOf(1, false), false, 0);
    p.type(QStringLiteral("x"));
    p.now += 100;
    p.view.moveCaret(p.rowOf(1, true), true, 0);
    p.type(QStringLiteral("y"));
    ASSERT_EQ(p.snapshots.size(), 4);
    EXPECT_FALSE(p.snapshots[2].first);
    EXPECT_TRUE(p.snapshots[3].first);
    EXPECT_EQ(p.right.first(), QStringLiteral("xhello"));
    EXPECT_EQ(p.left.first(), QStringLiteral("yhelloabcd"));

    // After an undo (or a redo) the next character opens a step of its own, however soon.
    for (const auto mods : {Qt::KeyboardModifiers(Qt::ControlModifier), Qt::ControlModifier | Qt::ShiftModifier}) {
        const int steps = p.snapshots.size();
        p.now += 100;
        EXPECT_TRUE(p.send(Qt::Key_Z, QString(), mods));
        p.now += 100;
        p.type(QStringLiteral("z"));
        EXPECT_EQ(p.snapshots.size(), steps + 1);
    }
}

TEST(TextViewEditing, DeletionsAtTheEdgesChangeNothingButRecordTheStep) {
    Page p({QStringLiteral("one"), QStringLiteral("two")}, {QStringLiteral("one"), QStringLiteral("two")});
    p.view.moveCaret(0, true, 0);
    p.key(Qt::Key_Backspace);
    p.view.moveCaret(1, true, 3);
    p.key(Qt::Key_Delete);
    EXPECT_EQ(p.snapshots.size(), 2);
    EXPECT_EQ(p.changedCalls, 0);
    EXPECT_EQ(p.recomputes + p.patches, 0);
    EXPECT_EQ(p.left, (QStringList{QStringLiteral("one"), QStringLiteral("two")}));

    // Delete at the end of line 1 joins line 2 (a new line count: recompute); Backspace at
    // column 0 of a line joins it to the previous one at that line's old length.
    p.view.moveCaret(0, true, 3);
    p.key(Qt::Key_Delete);
    EXPECT_EQ(p.left, QStringList{QStringLiteral("onetwo")});
    EXPECT_EQ(p.recomputes, 1);
    p.view.moveCaret(0, true, 3);
    p.key(Qt::Key_Return);
    EXPECT_EQ(p.left, (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
    EXPECT_EQ(p.caretRow(), p.rowOf(2, true));
    EXPECT_EQ(p.caretColumn(), 0);
    p.key(Qt::Key_Backspace);
    EXPECT_EQ(p.left, QStringList{QStringLiteral("onetwo")});
    EXPECT_EQ(p.caretRow(), p.rowOf(1, true));
    EXPECT_EQ(p.caretColumn(), 3);
    EXPECT_EQ(p.recomputes, 3);
}

TEST(TextViewEditing, EmojiAreEditedWhole) {
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");
    Page p({QStringLiteral("a") + smile + QStringLiteral("b")}, {QStringLiteral("z")});
    p.view.moveCaret(0, true, 3);
    p.key(Qt::Key_Left);
    EXPECT_EQ(p.caretColumn(), 1);
    p.key(Qt::Key_Right);
    EXPECT_EQ(p.caretColumn(), 3);
    p.key(Qt::Key_Backspace);
    EXPECT_EQ(p.left.first(), QStringLiteral("ab"));
    p.type(smile);
    EXPECT_EQ(p.left.first(), QStringLiteral("a") + smile + QStringLiteral("b"));
    EXPECT_EQ(p.caretColumn(), 3);
    p.view.moveCaret(0, true, 1);
    p.key(Qt::Key_Delete);
    EXPECT_EQ(p.left.first(), QStringLiteral("ab"));
    // A click between the halves puts the caret before the pair.
    p.type(smile);
    p.view.moveCaret(0, true, 2);
    p.key(Qt::Key_Delete);
    EXPECT_EQ(p.left.first(), QStringLiteral("ab"));
}

TEST(TextViewEditing, CaretKeys) {
    Page p({QStringLiteral("abc def"), QStringLiteral("xy"), QStringLiteral("longer line")},
           {QStringLiteral("abc def"), QStringLiteral("other"), QStringLiteral("longer line")});
    const int r1 = p.rowOf(1, true), r2 = p.rowOf(2, true), r3 = p.rowOf(3, true);
    p.view.moveCaret(r1, true, 1);
    p.key(Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(p.caretColumn(), 3);
    p.key(Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(p.caretColumn(), 4);
    p.view.moveCaret(r1, true, 5);
    p.key(Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(p.caretColumn(), 4);
    p.key(Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(p.caretColumn(), 3);

    // A held key repeats: auto-repeat presses act like presses.
    {
        p.view.moveCaret(r1, true, 0);
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, QString(), true);
        EXPECT_TRUE(p.view.handleTextViewKey(&repeat));
        EXPECT_EQ(p.caretColumn(), 1);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Right, Qt::NoModifier);
        EXPECT_FALSE(p.view.handleTextViewKey(&release));
    }

    // Down through a short line shortens the column for the following lines.
    p.view.moveCaret(r1, true, 6);
    p.key(Qt::Key_Down);
    EXPECT_EQ(p.caretRow(), r2);
    EXPECT_EQ(p.caretColumn(), 2);
    p.key(Qt::Key_Down);
    EXPECT_EQ(p.caretRow(), r3);
    EXPECT_EQ(p.caretColumn(), 2);
    p.key(Qt::Key_End);
    EXPECT_EQ(p.caretColumn(), 11);
    p.key(Qt::Key_Home);
    EXPECT_EQ(p.caretColumn(), 0);
    p.key(Qt::Key_Left);
    EXPECT_EQ(p.caretRow(), r2);
    EXPECT_EQ(p.caretColumn(), 2);

    // Shift+Right at a line end selects up to column 0 of the side's next line.
    p.key(Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(p.caretRow(), r3);
    EXPECT_EQ(p.caretColumn(), 0);
    EXPECT_EQ(p.view.state().selectionAnchorRow, r2);
    EXPECT_EQ(p.view.selectedText(), QStringLiteral("\n"));
    // Escape clears the selection; with nothing left to clear it is not handled.
    EXPECT_TRUE(p.send(Qt::Key_Escape));
    EXPECT_FALSE(p.view.state().selectionAnchorRow);
    EXPECT_FALSE(p.send(Qt::Key_Escape));
}

TEST(TextViewEditing, SelectionCopyCutAndReplace) {
    // Left lines 1..4; line 2 is removed on the right, the right has an added line.
    Page p({QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("gamma"), QStringLiteral("delta")},
           {QStringLiteral("alpha"), QStringLiteral("gamma"), QStringLiteral("new"), QStringLiteral("delta")});
    // A selection on the right over the row of the removed left line copies only real lines.
    p.view.moveCaret(p.rowOf(1, false), false, 2);
    p.view.extendSelection(p.rowOf(3, false), false, 2);
    EXPECT_EQ(p.view.selectedText(), QStringLiteral("pha\ngamma\nne"));
    p.key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("pha\ngamma\nne"));

    // Typing over a selection: one snapshot, the selection gone, the text at the old start.
    const int before = p.snapshots.size();
    p.type(QStringLiteral("Z"));
    EXPECT_EQ(p.snapshots.size(), before + 1);
    EXPECT_EQ(p.right, (QStringList{QStringLiteral("alZw"), QStringLiteral("delta")}));
    EXPECT_FALSE(p.view.state().selectionAnchorRow);

    // Select all and cut empties the side's text into the clipboard.
    p.view.moveCaret(p.rowOf(1, true), true, 0);
    p.key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(p.view.selectedText(), QStringLiteral("alpha\nbeta\ngamma\ndelta"));
    p.key(Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("alpha\nbeta\ngamma\ndelta"));
    EXPECT_EQ(p.left, QStringList{QString()});
}

TEST(TextViewEditing, ReadOnlySideAndEmptySide) {
    Page p({QStringLiteral("left")}, {QStringLiteral("right"), QStringLiteral("more")}, true, false);
    p.view.moveCaret(p.rowOf(1, false), false, 1);
    // Keys move the caret on a side that is not editable, edits are ignored (not handled) and
    // Ctrl+Z still reaches the caller's undo.
    EXPECT_TRUE(p.send(Qt::Key_Right));
    EXPECT_EQ(p.caretColumn(), 2);
    EXPECT_FALSE(p.send(Qt::Key_A, QStringLiteral("a")));
    EXPECT_FALSE(p.send(Qt::Key_Backspace, QStringLiteral("\b")));
    EXPECT_TRUE(p.send(Qt::Key_Z, QString(), Qt::ControlModifier));
    EXPECT_TRUE(p.send(Qt::Key_Y, QString(), Qt::ControlModifier));
    EXPECT_TRUE(p.send(Qt::Key_Z, QString(), Qt::ControlModifier | Qt::ShiftModifier));
    EXPECT_EQ(p.undos, 1);
    EXPECT_EQ(p.redos, 2);
    p.view.selectAllOnSide(false);
    p.key(Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("right\nmore"));
    EXPECT_EQ(p.right, (QStringList{QStringLiteral("right"), QStringLiteral("more")}));
    EXPECT_TRUE(p.snapshots.isEmpty());
    EXPECT_EQ(p.changedCalls, 0);

    // Tab's text is a control character: ignored.
    p.view.moveCaret(0, true, 0);
    EXPECT_FALSE(p.send(Qt::Key_Tab, QStringLiteral("\t")));

    // Select all on a side without lines does nothing.
    Page empty({}, {QStringLiteral("only right")});
    empty.view.moveCaret(0, false, 3);
    empty.view.selectAllOnSide(true);
    EXPECT_FALSE(empty.view.state().selectionAnchorRow);
    EXPECT_FALSE(empty.view.state().caretIsLeft);
    EXPECT_EQ(empty.caretColumn(), 3);
}

TEST(TextViewEditing, BookmarkKeyAndEscapeChain) {
    Page p({QStringLiteral("one"), QStringLiteral("two")}, {QStringLiteral("one"), QStringLiteral("2")});
    // No caret, the mouse outside the left pane: handled, nothing toggled.
    EXPECT_TRUE(p.send(Qt::Key_B, QString(), Qt::ControlModifier));
    EXPECT_TRUE(p.toggled.isEmpty());
    p.view.moveCaret(p.rowOf(2, false), false, 0);
    EXPECT_TRUE(p.send(Qt::Key_B, QString(), Qt::ControlModifier));
    ASSERT_EQ(p.toggled.size(), 1);
    EXPECT_EQ(p.toggled[0], std::make_tuple(2, false, QStringLiteral("2")));

    // Without a caret Ctrl+B takes the row under the mouse in the left pane.
    Page hover({QStringLiteral("one"), QStringLiteral("two")}, {QStringLiteral("one"), QStringLiteral("two")});
    const int h = hover.view.lineHeight();
    QMouseEvent move(QEvent::MouseMove, QPointF(200, h + h / 2), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(hover.view.pane(true), &move);
    EXPECT_TRUE(hover.send(Qt::Key_B, QString(), Qt::ControlModifier));
    ASSERT_EQ(hover.toggled.size(), 1);
    EXPECT_EQ(hover.toggled[0], std::make_tuple(2, true, QStringLiteral("two")));

    // Search open and a selection: the first Escape closes search only, the second clears the
    // selection.
    p.view.extendSelection(p.rowOf(2, false), false, 1);
    p.view.openSearch();
    p.view.setSearchText(true, QStringLiteral("one"));
    p.key(Qt::Key_Escape);
    EXPECT_FALSE(p.view.state().searchVisible);
    EXPECT_TRUE(p.view.state().leftHits.empty());
    EXPECT_TRUE(p.view.state().selectionAnchorRow);
    p.key(Qt::Key_Escape);
    EXPECT_FALSE(p.view.state().selectionAnchorRow);
}

TEST(TextViewEditing, MouseDragSelects) {
    Page p({QStringLiteral("first line"), QStringLiteral("second line"), QStringLiteral("third line")},
           {QStringLiteral("first line"), QStringLiteral("second line"), QStringLiteral("third line")});
    PaneView *pane = p.view.pane(true);
    const int h = p.view.lineHeight();
    QTest::mousePress(pane, Qt::LeftButton, Qt::NoModifier, QPoint(200, h / 2));
    EXPECT_EQ(p.caretRow(), 0);
    const int startColumn = p.caretColumn();
    EXPECT_GT(startColumn, 0);
    QMouseEvent move(QEvent::MouseMove, QPointF(kTextLeft + 1, 2 * h + h / 2), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(pane, &move);
    QTest::mouseRelease(pane, Qt::LeftButton, Qt::NoModifier, QPoint(kTextLeft + 1, 2 * h + h / 2));
    EXPECT_EQ(p.caretRow(), 2);
    EXPECT_EQ(p.caretColumn(), 0);
    EXPECT_EQ(p.view.state().selectionAnchorRow, 0);
    EXPECT_EQ(p.view.selectedText(), QStringLiteral("first line").mid(startColumn) + QStringLiteral("\nsecond line\n"));
    EXPECT_FALSE(p.view.state().pointerPressed);
    // Shift+click extends from the caret.
    QTest::mouseClick(pane, Qt::LeftButton, Qt::ShiftModifier, QPoint(2000, h + h / 2));
    EXPECT_EQ(p.caretRow(), 1);
    EXPECT_EQ(p.caretColumn(), 11);
    EXPECT_EQ(p.view.state().selectionAnchorRow, 0);
}

TEST(TextViewEditing, CtrlFReachesOnlyTheShownView) {
    QWidget window;
    auto *other = new QLineEdit(&window);
    auto *stackOwner = new QStackedWidget(&window);
    QStackedWidget &stack = *stackOwner;
    Page shown({QStringLiteral("a")}, {QStringLiteral("b")});
    Page hidden({QStringLiteral("a")}, {QStringLiteral("b")});
    // The hidden page stays alive in the stack, as a background tab's page does.
    stack.addWidget(&hidden.view);
    stack.addWidget(&shown.view);
    stack.setCurrentWidget(&shown.view);
    stack.setGeometry(0, 40, 900, 400);
    window.resize(900, 440);
    window.show();
    QApplication::processEvents();
    ASSERT_FALSE(hidden.view.isVisible());
    // The key goes to another control of the window (the tab strip, a field): the shown view
    // still opens its search, the hidden one does not.
    QTest::keyClick(other, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(shown.view.state().searchVisible);
    EXPECT_FALSE(hidden.view.state().searchVisible);
    stack.removeWidget(&hidden.view);
    stack.removeWidget(&shown.view);
    hidden.view.setParent(nullptr);
    shown.view.setParent(nullptr);
}

TEST(TextViewEditing, PageKeysMoveByAPageAndCtrlHomeEndGoToTheEnds) {
    // Every line removed: no unchanged run folds away, and the left side's rows come first.
    QStringList left;
    for (int i = 1; i <= 300; ++i)
        left << QStringLiteral("line %1").arg(i);
    Page p(left, {});
    TextDiffView &v = p.view;
    const int page = v.pane(true)->height() / v.lineHeight();
    ASSERT_GT(page, 5);
    // Without a caret the view scrolls by a page.
    QTest::keyClick(&v, Qt::Key_PageDown);
    const int scrolled = v.verticalOffset(true);
    EXPECT_GT(scrolled, (page - 2) * v.lineHeight());
    QTest::keyClick(&v, Qt::Key_PageUp);
    EXPECT_EQ(v.verticalOffset(true), 0);

    v.moveCaret(0, true, 4);
    QTest::keyClick(&v, Qt::Key_PageDown);
    const int down = *v.state().caretRow;
    EXPECT_GE(down, page - 2);
    EXPECT_LE(down, page);
    EXPECT_EQ(v.state().caretColumn, 4);
    EXPECT_FALSE(v.state().selectionAnchorRow);
    EXPECT_GT(v.verticalOffset(true), 0);
    // With Shift it selects; PageUp comes back to the first row.
    QTest::keyClick(&v, Qt::Key_PageUp, Qt::ShiftModifier);
    EXPECT_EQ(v.state().caretRow, 0);
    EXPECT_EQ(v.state().selectionAnchorRow, down);

    // Ctrl+End: the end of the side's last line, scrolled into view; Ctrl+Home: the start.
    QTest::keyClick(&v, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(v.state().caretRow, 299);
    EXPECT_EQ(v.state().caretColumn, 8);
    EXPECT_GE(v.verticalOffset(true) + v.pane(true)->height(), 300 * v.lineHeight());
    QTest::keyClick(&v, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(v.state().caretRow, 0);
    EXPECT_EQ(v.state().caretColumn, 0);
    EXPECT_EQ(v.verticalOffset(true), 0);
    // Plain Home and End stay on the line.
    v.moveCaret(5, true, 2);
    QTest::keyClick(&v, Qt::Key_End);
    EXPECT_EQ(v.state().caretRow, 5);
    EXPECT_EQ(v.state().caretColumn, 6);
}

} // namespace
