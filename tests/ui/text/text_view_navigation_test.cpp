// Navigation between changes, folds, reveal and search steps of the side-by-side view, and the
// bookmarks dialog, driven offscreen by keys, clicks and the dialog's controls.

#include "engine/edited_documents.h"
#include "ui/shell/controls/motion.h"
#include "ui/shell/controls/row_list.h"
#include "ui/text/bookmarks_dialog.h"
#include "ui/text/view/text_diff_view.h"
#include "ui/text/view/view_parts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>

using namespace pelidorn;

namespace {

// Rows from a pattern: s same, m modified, a added, r removed.
std::shared_ptr<const DiffRows> rowsOf(const QString &pattern) {
    auto rows = std::make_shared<DiffRows>();
    int l = 0, r = 0;
    for (QChar c : pattern) {
        const QString t = QStringLiteral("text %1").arg(rows->size());
        switch (c.unicode()) {
        case 's': rows->append(DiffLine::same(++l, ++r, t, t)); break;
        case 'm': rows->append(DiffLine::modified(++l, ++r, t, t + QStringLiteral("x"))); break;
        case 'a': rows->append(DiffLine::added(++r, t)); break;
        case 'r': rows->append(DiffLine::removed(++l, t)); break;
        default: break;
        }
    }
    return rows;
}

struct View {
    motion::ScopedNoAnimations noAnimations;
    TextDiffView view;
    TextDiffViewInputs in;
    explicit View(std::shared_ptr<const DiffRows> rows, QSize size = QSize(900, 300)) {
        in.changes = std::move(rows);
        in.showMinimap = false;
        view.setInputs(in);
        view.resize(size);
        view.show();
        QApplication::processEvents();
    }
    void key(int k, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(&view, Qt::Key(k), m); }
    const DisplayModel &display() const { return *view.state().display; }
    int topOf(int row) const { return int(display().tops[display().displayOfRow[row]]); }
};

TEST(TextViewNavigation, F7StepsThroughGroupsWithWrapAround) {
    View v(rowsOf(QStringLiteral("smsssssssssaassssssssssrss")));
    ASSERT_EQ(v.view.state().model.changeStarts, (std::vector<int>{1, 11, 23}));
    v.key(Qt::Key_F7);
    EXPECT_EQ(v.view.state().currentChange, 0);
    View w(rowsOf(QStringLiteral("smsssssssssaassssssssssrss")));
    w.key(Qt::Key_F7, Qt::ShiftModifier);
    EXPECT_EQ(w.view.state().currentChange, 2);
    w.key(Qt::Key_F7);
    EXPECT_EQ(w.view.state().currentChange, 0);
    w.key(Qt::Key_F7, Qt::ShiftModifier);
    EXPECT_EQ(w.view.state().currentChange, 2);
    // The group's first row sits a quarter of the viewport below the top (clamped).
    const int expected = std::clamp(w.topOf(23) - w.view.pane(true)->height() / 4, 0, w.view.verticalBar(true)->maximum());
    EXPECT_EQ(w.view.verticalOffset(true), expected);

    // With the lock off only the left pane (and the gutter) moves.
    w.view.setVerticalOffset(true, 0);
    w.view.toggleScrollLock();
    w.view.setVerticalOffset(false, 0);
    w.key(Qt::Key_F7);
    w.key(Qt::Key_F7);
    EXPECT_GT(w.view.verticalOffset(true), 0);
    EXPECT_EQ(w.view.gutterOffset(), w.view.verticalOffset(true));
    EXPECT_EQ(w.view.verticalOffset(false), 0);
}

TEST(TextViewNavigation, FoldsOfSevenAndSixRows) {
    // Seven unchanged rows fold (one hidden row); six do not.
    View seven(rowsOf(QStringLiteral("msssssssm")));
    ASSERT_EQ(seven.view.state().model.foldRegions.size(), 1u);
    View six(rowsOf(QStringLiteral("mssssssm")));
    EXPECT_TRUE(six.view.state().model.foldRegions.empty());
    EXPECT_FALSE(six.view.header()->foldAllButton()->isVisible());

    // Partly expanded regions: the header's toggle collapses all of them and then offers
    // "Expand all"; a click on a fold row in the left pane expands that region.
    View v(rowsOf(QStringLiteral("msssssssssmssssssssm")));
    ASSERT_EQ(v.view.state().model.foldRegions.size(), 2u);
    v.view.collapseFold(0);
    EXPECT_EQ(v.view.header()->foldAllButton()->accessibleName(), QStringLiteral("Collapse all"));
    QTest::mouseClick(v.view.header()->foldAllButton(), Qt::LeftButton);
    EXPECT_TRUE(v.view.state().model.foldRegions[0].collapsed);
    EXPECT_TRUE(v.view.state().model.foldRegions[1].collapsed);
    EXPECT_EQ(v.view.header()->foldAllButton()->accessibleName(), QStringLiteral("Expand all"));
    const int foldDisplay = v.display().displayOfRow[5];
    ASSERT_TRUE(v.display().rows[foldDisplay].isFold());
    const int y = int(v.display().tops[foldDisplay]) + 12 - v.view.verticalOffset(true);
    QTest::mouseClick(v.view.pane(true), Qt::LeftButton, {}, QPoint(200, y));
    EXPECT_FALSE(v.view.state().model.foldRegions[0].collapsed);
    EXPECT_TRUE(v.view.state().model.foldRegions[1].collapsed);
    EXPECT_EQ(v.view.header()->foldAllButton()->accessibleName(), QStringLiteral("Collapse all"));
}

TEST(TextViewNavigation, RevealUnfoldsThenCentresOnTheNextTurn) {
    View v(rowsOf(QStringLiteral("m") + QString(60, QLatin1Char('s')) + QStringLiteral("m")));
    v.view.toggleAllFolds();
    ASSERT_TRUE(v.view.state().model.foldRegions[0].collapsed);
    v.view.revealChange(30);
    EXPECT_FALSE(v.view.state().model.foldRegions[0].collapsed);
    EXPECT_EQ(v.view.verticalOffset(true), 0); // not yet: the rows get their place first
    QApplication::processEvents();
    const int h = v.view.lineHeight();
    const int expected = v.topOf(30) - v.view.pane(true)->height() / 2 + h / 2;
    EXPECT_NEAR(v.view.verticalOffset(true), expected, 1);
}

TEST(TextViewNavigation, SearchStepsBackFromTheFirstHitToTheLast) {
    View v(rowsOf(QStringLiteral("sssmsss")));
    v.view.openSearch();
    v.view.setSearchText(true, QStringLiteral("text"));
    ASSERT_EQ(v.view.state().leftCurrentHit, 0);
    const int hits = int(v.view.state().leftHits.size());
    QTest::keyClick(v.view.searchBar(true)->field(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(v.view.state().leftCurrentHit, hits - 1);
    QTest::keyClick(v.view.searchBar(true)->field(), Qt::Key_Return);
    EXPECT_EQ(v.view.state().leftCurrentHit, 0);
}

// The view with a real bookmark store behind it, as the text page wires it.
struct Marked : View {
    EditedDocuments store;
    QList<std::optional<bool>> cleared;
    explicit Marked(std::shared_ptr<const DiffRows> rows) : View(std::move(rows)) {
        in.leftPath = QStringLiteral("/l.txt");
        in.rightPath = QStringLiteral("/r.txt");
        in.onToggleBookmark = [this](int line, bool isLeft, const QString &text) {
            const QString path = isLeft ? *in.leftPath : *in.rightPath;
            if (store.hasBookmark(path, line))
                store.deleteBookmark(path, line);
            else
                store.addBookmark(path, line, text);
        };
        in.onRenameBookmark = [this](int line, bool isLeft, const std::optional<QString> &label) {
            store.renameBookmark(isLeft ? *in.leftPath : *in.rightPath, line, label);
        };
        in.onClearBookmarks = [this](std::optional<bool> isLeft) {
            cleared.append(isLeft);
            if (!isLeft || *isLeft)
                store.clearBookmarks(*in.leftPath);
            if (!isLeft || !*isLeft)
                store.clearBookmarks(*in.rightPath);
        };
        QObject::connect(&store, &EditedDocuments::changed, [this] {
            in.leftBookmarks = std::make_shared<const QList<Bookmark>>(store.bookmarksFor(*in.leftPath));
            in.rightBookmarks = std::make_shared<const QList<Bookmark>>(store.bookmarksFor(*in.rightPath));
            view.setInputs(in);
        });
        view.setInputs(in);
    }
};

TEST(BookmarksDialogTest, ListsRenamesJumpsAndClears) {
    // Row 40 sits in a fold; lines 1 and 2 on the left are bookmarked by key, line 3 on the right.
    Marked m(rowsOf(QStringLiteral("ss") + QString(60, QLatin1Char('s')) + QStringLiteral("m")));
    m.view.moveCaret(0, true, 0);
    m.key(Qt::Key_B, Qt::ControlModifier);
    m.view.moveCaret(40, true, 0);
    m.key(Qt::Key_B, Qt::ControlModifier);
    m.store.addBookmark(QStringLiteral("/r.txt"), 3, QString(120, QLatin1Char('x')) + QStringLiteral("  "));
    m.view.toggleAllFolds();
    ASSERT_TRUE(m.view.header()->bookmarksButton()->isVisible());

    m.view.showBookmarks();
    BookmarksDialog *d = m.view.bookmarksDialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->titleText(), QStringLiteral("BOOKMARKS (3)"));
    EXPECT_EQ(d->entryTexts(true), (QStringList{QStringLiteral("Line 1: text 0"), QStringLiteral("Line 41: text 40")}));
    EXPECT_EQ(d->entryTexts(false), QStringList{QStringLiteral("Line 3: ") + QString(48, QLatin1Char('x')) +
                                                QStringLiteral("…")});

    // Rename, then rename to an empty text: the label goes again.
    d->startRename(1, true);
    ASSERT_NE(d->renameField(), nullptr);
    d->renameField()->setText(QStringLiteral("Deep inside"));
    QTest::keyClick(d->renameField(), Qt::Key_Return);
    EXPECT_EQ(d->entryTexts(true)[1], QStringLiteral("Deep inside"));
    EXPECT_FALSE(d->editing());
    d->startRename(1, true);
    EXPECT_EQ(d->renameField()->text(), QStringLiteral("Deep inside"));
    d->renameField()->clear();
    d->submitRename();
    EXPECT_EQ(d->entryTexts(true)[1], QStringLiteral("Line 41: text 40"));

    // Remove the first left bookmark.
    d->remove(0, true);
    EXPECT_EQ(d->entryTexts(true), QStringList{QStringLiteral("Line 41: text 40")});
    EXPECT_EQ(d->titleText(), QStringLiteral("BOOKMARKS (2)"));

    // Jump: the dialog closes, the fold opens and the row comes into view.
    d->jump(0, true);
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(m.view.bookmarksDialog(), nullptr);
    EXPECT_FALSE(m.view.state().model.foldRegions[0].collapsed);
    EXPECT_GT(m.view.verticalOffset(true), 0);

    // "Clear R" removes only the right bookmarks and closes the dialog.
    m.view.showBookmarks();
    m.view.bookmarksDialog()->clear(false);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(m.view.bookmarksDialog(), nullptr);
    ASSERT_EQ(m.cleared.size(), 1);
    EXPECT_EQ(m.cleared[0], std::optional<bool>(false));
    EXPECT_EQ(m.store.bookmarksFor(QStringLiteral("/l.txt")).size(), 1);
    EXPECT_TRUE(m.store.bookmarksFor(QStringLiteral("/r.txt")).isEmpty());
}

// The dialog's list with the keyboard alone: the arrows pass over the side headers, F2 renames the
// current entry (Return keeps the dialog open and gives the keys back to the list), Delete removes
// it, Enter jumps to it and closes the dialog.
TEST(BookmarksDialogTest, TheListAnswersTheKeyboard) {
    Marked m(rowsOf(QStringLiteral("ss") + QString(60, QLatin1Char('s')) + QStringLiteral("m")));
    m.store.addBookmark(QStringLiteral("/l.txt"), 1, QStringLiteral("text 0"));
    m.store.addBookmark(QStringLiteral("/l.txt"), 2, QStringLiteral("text 1"));
    m.store.addBookmark(QStringLiteral("/r.txt"), 50, QStringLiteral("text 49"));
    m.view.showBookmarks();
    BookmarksDialog *d = m.view.bookmarksDialog();
    ASSERT_NE(d, nullptr);
    RowListView *list = d->list();
    QApplication::setActiveWindow(d);
    list->setFocus(Qt::TabFocusReason);
    list->setCurrentIndex(list->model()->index(1, 0));
    auto current = [list] { return list->currentIndex().data(Qt::AccessibleTextRole).toString(); };
    EXPECT_EQ(current(), QStringLiteral("L: Line 1: text 0"));
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(current(), QStringLiteral("R: Line 50: text 49"));
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(current(), QStringLiteral("L: Line 2: text 1"));

    QTest::keyClick(list, Qt::Key_F2);
    EXPECT_EQ(d->editing(), (std::optional<std::pair<int, bool>>{{1, true}}));
    ASSERT_NE(d->renameField(), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), d->renameField());
    QTest::keyClicks(d->renameField(), QStringLiteral("Second"));
    QTest::keyClick(d->renameField(), Qt::Key_Return);
    EXPECT_EQ(d->entryTexts(true), (QStringList{QStringLiteral("Line 1: text 0"), QStringLiteral("Second")}));
    EXPECT_EQ(m.view.bookmarksDialog(), d);
    EXPECT_EQ(QApplication::focusWidget(), list);
    EXPECT_EQ(current(), QStringLiteral("L: Second"));

    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(d->entryTexts(true), QStringList{QStringLiteral("Line 1: text 0")});
    EXPECT_EQ(current(), QStringLiteral("R: Line 50: text 49"));
    QTest::keyClick(list, Qt::Key_Return);
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(m.view.bookmarksDialog(), nullptr);
    EXPECT_GT(m.view.verticalOffset(true), 0);
}

TEST(BookmarksDialogTest, EntryTextsAndJumpRows) {
    const DiffRows rows = *rowsOf(QStringLiteral("sam"));
    struct Case {
        Bookmark b;
        QString text;
    } cases[] = {
        {{2, QStringLiteral("   padded  "), std::nullopt}, QStringLiteral("Line 2: padded")},
        {{2, QString(48, QLatin1Char('y')), std::nullopt}, QStringLiteral("Line 2: ") + QString(48, QLatin1Char('y'))},
        {{2, QStringLiteral("t"), QStringLiteral("")}, QStringLiteral("Line 2: t")},
        {{2, QStringLiteral("t"), QStringLiteral("named")}, QStringLiteral("named")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(bookmarkEntryText(c.b), c.text);
    // Right line 2 is the added row; a line that no row shows jumps to row 0.
    EXPECT_EQ(bookmarkJumpRow(rows, {2, QString(), std::nullopt}, false), 1);
    EXPECT_EQ(bookmarkJumpRow(rows, {2, QString(), std::nullopt}, true), 2);
    EXPECT_EQ(bookmarkJumpRow(rows, {9, QString(), std::nullopt}, true), 0);

    // No bookmarks: no button; the dialog says so.
    View v(rowsOf(QStringLiteral("ss")));
    EXPECT_FALSE(v.view.header()->bookmarksButton()->isVisible());
    BookmarksDialog empty(v.in.changes, {}, {}, {});
    EXPECT_EQ(empty.titleText(), QStringLiteral("BOOKMARKS (0)"));
}

} // namespace
