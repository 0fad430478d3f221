// The binary page offscreen on temporary files: loading and the identical flag, typing hex nibbles
// and characters, F7/Shift+F7 and Ctrl+G, the width that picks the bytes per row, saving through
// the write guard (and never a remote side), a failed save that keeps the edits, and the file
// tab's switch between the text and the binary viewer.

#include "app/app_controller.h"
#include "engine/write_guard.h"
#include "ui/compare/binary_comparison_page.h"
#include "ui/compare/hex_view.h"
#include "ui/text/file_comparison_page.h"
#include "ui/text/text_compare_page.h"
#include "ui/text/view/pane_file_header.h"

#include "tests/ui/compare/compare_test_files.h"
#include "support/tab_round.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTest>


using namespace pelidorn;

namespace {

struct BinaryPageFixture : ::testing::Test {
    QTemporaryDir dir;
    SettingsStore store{dir.filePath("settings.ini")};
    std::unique_ptr<AppController> controller;
    QStringList notices;
    int identicalNotices = 0;

    void SetUp() override {
        controller = std::make_unique<AppController>(store, AppStart{});
        controller->loadAppController();
    }
    QString path(const QString &name) const { return dir.filePath(name); }

    std::unique_ptr<BinaryComparisonPage> open(const QString &left, const QString &right, int width = 900) {
        controller->openComparison(left, right);
        TextPageEnvironment env;
        env.controller = controller.get();
        env.notice = [this](const QString &text) { notices << text; };
        env.showIdentical = [this] { ++identicalNotices; };
        auto page = std::make_unique<BinaryComparisonPage>(env, *controller->activeTab());
        page->resize(width, 600);
        page->show();
        settle(page.get());
        return page;
    }
    // The file tab's page, which picks the viewer.
    std::unique_ptr<FileComparisonPage> openFileTab(const QString &left, const QString &right) {
        registerBinaryViewer();
        controller->openComparison(left, right);
        TextPageEnvironment env;
        env.controller = controller.get();
        auto page = std::make_unique<FileComparisonPage>(env, *controller->activeTab());
        page->resize(900, 600);
        page->show();
        return page;
    }
    static void settle(BinaryComparisonPage *page) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !page->working() && !page->hexView()->working(); }, 20000));
    }
    static void key(BinaryComparisonPage *page, Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(page->hexView()->rowsPane(), k, mods);
    }
    static void type(BinaryComparisonPage *page, const QString &text) {
        QTest::keyClicks(page->hexView()->rowsPane(), text);
    }
};

TEST_F(BinaryPageFixture, LoadsComparesAndMarksIdenticalPairs) {
    write(path("a.bin"), QByteArray(20, 'a'));
    write(path("b.bin"), QByteArray(16, 'a'));
    write(path("c.bin"), QByteArray(20, 'a'));
    auto page = open(path("a.bin"), path("b.bin"));
    HexView *hex = page->hexView();
    EXPECT_EQ(hex->rowCount(), 3);
    ASSERT_TRUE(hex->differingRows());
    EXPECT_EQ(*hex->differingRows(), 1); // row 2 only on the left: a prefix is not identical
    EXPECT_EQ(hex->summaryText(), "20 bytes  ·  1 differing rows");
    const auto removed = hex->cachedRow(2);
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->status, DiffStatus::removed);
    EXPECT_EQ(removed->leftOffset, 16);
    EXPECT_FALSE(controller->activeTab()->isIdentical);
    EXPECT_EQ(identicalNotices, 0);

    auto same = open(path("a.bin"), path("c.bin"));
    EXPECT_TRUE(controller->activeTab()->isIdentical);
    EXPECT_EQ(identicalNotices, 1);

    write(path("e1"), QByteArray());
    write(path("e2"), QByteArray());
    auto empty = open(path("e1"), path("e2"));
    EXPECT_EQ(empty->hexView()->rowCount(), 0);
    EXPECT_TRUE(controller->activeTab()->isIdentical);

    auto missing = open(path("a.bin"), path("nothing.bin"));
    EXPECT_EQ(missing->errorText(), "Failed to read one or both files.");
}

TEST_F(BinaryPageFixture, TypingOverwritesBytesAndCtrlSWritesThemThroughTheGuard) {
    write(path("a.bin"), QByteArray("0123456789abcdef"));
    write(path("b.bin"), QByteArray("0123456789abcdeX"));
    auto page = open(path("a.bin"), path("b.bin"));
    HexView *hex = page->hexView();
    // Nothing happens without a cursor.
    key(page.get(), Qt::Key_Right);
    EXPECT_FALSE(hex->selection());
    hex->selectByte(true, 1, true);
    type(page.get(), "a");
    EXPECT_EQ(hex->pendingNibble(), QChar('a'));
    type(page.get(), "F");
    settle(page.get());
    EXPECT_EQ(hex->left().read(1, 1), QByteArray("\xAF"));
    EXPECT_EQ(hex->selection(), (HexSelection{2, true, true})); // on to the next byte
    key(page.get(), Qt::Key_Tab);
    EXPECT_EQ(hex->selection(), (HexSelection{2, false, true}));
    type(page.get(), "Z");
    settle(page.get());
    EXPECT_EQ(hex->left().read(0, 4), QByteArray("0\xAFZ3"));
    QTest::sendKeyEvent(QTest::Click, hex->rowsPane(), Qt::Key_unknown, QStringLiteral("\u00e9"), Qt::NoModifier);
    EXPECT_EQ(hex->left().read(3, 1), QByteArray("3"));
    // The last byte stays under the cursor.
    hex->selectByte(false, 15, false);
    type(page.get(), "f");
    settle(page.get());
    EXPECT_EQ(hex->selection(), (HexSelection{15, false, false}));
    EXPECT_EQ(read(path("a.bin")), QByteArray("0123456789abcdef")); // nothing on disk yet

    // Ctrl+S writes both edited sides.
    key(page.get(), Qt::Key_S, Qt::ControlModifier);
    settle(page.get());
    EXPECT_EQ(read(path("a.bin")), QByteArray("0\xAFZ3456789abcdef"));
    EXPECT_EQ(read(path("b.bin")), QByteArray("0123456789abcdef"));
    EXPECT_TRUE(notices.isEmpty()) << notices.join(", ").toStdString();
    EXPECT_FALSE(hex->left().edited());
    // After saving, the files as written are what the page shows.
    EXPECT_EQ(hex->left().read(0, 4), QByteArray("0\xAFZ3"));
    EXPECT_FALSE(controller->activeTab()->isIdentical);
}

TEST_F(BinaryPageFixture, AFailedSaveIsReportedAndKeepsTheEdits) {
    write(path("a.bin"), QByteArray("abcd"));
    write(path("b.bin"), QByteArray("abcd"));
    auto page = open(path("a.bin"), path("b.bin"));
    HexView *hex = page->hexView();
    hex->selectByte(true, 0, false);
    type(page.get(), "z");
    settle(page.get());
    // A folder where the file was: the write itself fails. The file is moved aside, not removed, so
    // its inode cannot be handed to the file put there later.
    ASSERT_TRUE(QFile::rename(path("a.bin"), path("a.bin.old")));
    ASSERT_TRUE(QDir().mkdir(path("a.bin")));
    key(page.get(), Qt::Key_S, Qt::ControlModifier);
    settle(page.get());
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices.last().startsWith("Save failed: ")) << notices.last().toStdString();
    EXPECT_EQ(hex->left().read(0, 4), QByteArray("zbcd"));
    // Another file put at the path since it was read is not written over either.
    ASSERT_TRUE(QDir().rmdir(path("a.bin")));
    write(path("a.bin"), QByteArray("new!"));
    key(page.get(), Qt::Key_S, Qt::ControlModifier);
    settle(page.get());
    ASSERT_EQ(notices.size(), 2);
    EXPECT_TRUE(notices.last().contains("replaced")) << notices.last().toStdString();
    EXPECT_EQ(read(path("a.bin")), QByteArray("new!"));
    // F5 reads the new file; the edit outlives the reload and is saved over it.
    key(page.get(), Qt::Key_F5);
    settle(page.get());
    EXPECT_EQ(hex->left().read(0, 4), QByteArray("zew!"));
    key(page.get(), Qt::Key_S, Qt::ControlModifier);
    settle(page.get());
    EXPECT_EQ(read(path("a.bin")), QByteArray("zew!"));
    EXPECT_EQ(notices.size(), 2);

    // Unsaved edits live as long as the tab: kept while it is open, dropped when it closes.
    hex->selectByte(false, 0, false);
    type(page.get(), "q");
    settle(page.get());
    page.reset();
    EXPECT_TRUE(HexEditStore::of(controller.get()).hasEdits(path("b.bin")));
    auto again = open(path("a.bin"), path("b.bin"));
    EXPECT_EQ(again->hexView()->right().read(0, 1), QByteArray("q"));
    // The window's close and exit questions save them through the list, over the file the page
    // read, without the page.
    HexEditStore &edits = HexEditStore::of(controller.get());
    const QByteArray before = read(path("b.bin"));
    WriteGuard::run([&] { edits.saveEdits(path("b.bin")); });
    EXPECT_EQ(read(path("b.bin")), "q" + before.mid(1));
    EXPECT_FALSE(edits.hasEdits(path("b.bin")));
    controller->closeTab(0);
    controller->closeTab(0);
    again.reset();
    EXPECT_FALSE(HexEditStore::of(controller.get()).hasEdits(path("b.bin")));
}

TEST_F(BinaryPageFixture, ARemoteSideIsNeverWritten) {
    const QString remote = QStringLiteral("https://example.test/") + path("a.bin").mid(1);
    controller->setSideBytes(remote, QByteArray("remote bytes"));
    write(path("b.bin"), QByteArray("remote bytes"));
    auto page = open(remote, path("b.bin"));
    HexView *hex = page->hexView();
    EXPECT_EQ(hex->left().read(0, 6), QByteArray("remote"));
    hex->selectByte(true, 0, false);
    type(page.get(), "R");
    settle(page.get());
    key(page.get(), Qt::Key_S, Qt::ControlModifier);
    settle(page.get());
    // Nothing was written under any name the remote address could give.
    EXPECT_FALSE(QFile::exists(path("a.bin")));
    EXPECT_FALSE(QFile::exists(remote));
    EXPECT_EQ(read(path("b.bin")), QByteArray("remote bytes"));
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices.first().startsWith("Save failed: "));
    EXPECT_EQ(hex->left().read(0, 1), QByteArray("R")); // the edit stays

    // A new fetch of the remote side is read again, the edit kept on top.
    controller->setSideBytes(remote, QByteArray("fetched again"));
    settle(page.get());
    EXPECT_EQ(hex->left().read(0, 7), QByteArray("Retched"));
}

TEST_F(BinaryPageFixture, F7ShiftF7AndGoToMoveTheCursor) {
    QByteArray left(64, 'a'), right(64, 'a');
    right[9] = 'b';  // row 1
    right[42] = 'b'; // row 5
    write(path("a.bin"), left);
    write(path("b.bin"), right);
    auto page = open(path("a.bin"), path("b.bin"));
    HexView *hex = page->hexView();
    const struct {
        Qt::KeyboardModifiers mods;
        qint64 offset;
    } jumps[] = {{Qt::NoModifier, 9}, {Qt::NoModifier, 42}, {Qt::NoModifier, 9}, {Qt::ShiftModifier, 42}};
    for (const auto &j : jumps) {
        QTest::keyClick(page->hexView(), Qt::Key_F7, j.mods);
        settle(page.get());
        ASSERT_TRUE(hex->selection());
        EXPECT_EQ(hex->selection()->offset, j.offset);
    }
    const struct {
        const char *text;
        std::optional<qint64> offset; // none: the cursor stays where it was
    } goTos[] = {{"0x1F", 31}, {"17", 17}, {"1f", 31}, {"0x", std::nullopt}, {"-1", std::nullopt}, {"64", std::nullopt}};
    for (const auto &g : goTos) {
        hex->selectByte(true, 3, true);
        QTest::keyClick(hex->rowsPane(), Qt::Key_G, Qt::ControlModifier);
        auto *field = hex->findChild<QLineEdit *>("goToField");
        ASSERT_TRUE(field);
        QTest::keyClicks(field, g.text);
        QTest::keyClick(field, Qt::Key_Return);
        settle(page.get());
        EXPECT_EQ(hex->selection()->offset, g.offset.value_or(3)) << g.text;
        QTest::qWait(0); // the closed dialog goes
    }
}

// While rows, the count or a search are computed, a ring turns beside the summary; it goes when
// they are done.
TEST_F(BinaryPageFixture, ARingTurnsWhileRowsAreComputed) {
    QByteArray right(64, 'a');
    right[60] = 'b';
    write(path("a.bin"), QByteArray(64, 'a'));
    write(path("b.bin"), right);
    auto page = open(path("a.bin"), path("b.bin"));
    HexView *hex = page->hexView();
    EXPECT_FALSE(hex->busyRing()->isVisible());
    QTest::keyClick(hex, Qt::Key_F7); // the search
    EXPECT_TRUE(hex->busyRing()->isVisible());
    settle(page.get());
    EXPECT_FALSE(hex->busyRing()->isVisible());
    EXPECT_EQ(hex->selection()->offset, 60);
    hex->selectByte(true, 0, true);
    type(page.get(), "62"); // an edit: rows and count again
    EXPECT_TRUE(hex->busyRing()->isVisible());
    EXPECT_TRUE(hex->summaryText().isEmpty());
    settle(page.get());
    EXPECT_FALSE(hex->busyRing()->isVisible());
    EXPECT_EQ(hex->summaryText(), "64 bytes  ·  2 differing rows");
}

TEST_F(BinaryPageFixture, TheWidthPicksTheBytesPerRowAndClearsTheCursor) {
    write(path("a.bin"), QByteArray(100, 'a'));
    write(path("b.bin"), QByteArray(100, 'b'));
    auto page = open(path("a.bin"), path("b.bin"), 1300);
    HexView *hex = page->hexView();
    EXPECT_EQ(hex->bytesPerRow(),
              bytesPerRowForWidth(hex->rowsPane()->viewport()->width(), hex->cellWidth(), hex->charWidth()));
    EXPECT_GE(hex->bytesPerRow(), 16);
    hex->selectByte(true, 5, true);
    page->resize(500, 600);
    settle(page.get());
    EXPECT_EQ(hex->bytesPerRow(), 8);
    EXPECT_FALSE(hex->selection());
    EXPECT_EQ(hex->rowCount(), 13);
    EXPECT_EQ(*hex->differingRows(), 13);
}

TEST_F(BinaryPageFixture, TheFileTabSwitchesATextPairToBytesAndBack) {
    write(path("a.txt"), "one\n");
    write(path("b.txt"), "two\n");
    auto tab = openFileTab(path("a.txt"), path("b.txt"));
    FileComparisonPage &page = *tab;
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.viewType() == FileViewType::text; }, 20000));
    ASSERT_TRUE(page.viewerSwitch()->isVisible());
    page.viewerSwitch()->setFocus();
    QTest::keyClick(page.viewerSwitch(), Qt::Key_Space);
    EXPECT_EQ(page.viewType(), FileViewType::binary);
    auto *binary = qobject_cast<BinaryComparisonPage *>(page.viewer());
    ASSERT_TRUE(binary);
    settle(binary);
    EXPECT_EQ(binary->hexView()->left().read(0, 4), QByteArray("one\n"));
    // An overwritten byte marks its side's header as edited, and the edit outlives the switch.
    EXPECT_FALSE(page.header(true)->inputs().hasUnsavedEdits);
    binary->hexView()->selectByte(true, 0, false);
    type(binary, "O");
    settle(binary);
    EXPECT_TRUE(page.header(true)->inputs().hasUnsavedEdits);
    EXPECT_FALSE(page.header(false)->inputs().hasUnsavedEdits);
    QTest::keyClick(page.viewerSwitch(), Qt::Key_Space);
    EXPECT_EQ(page.viewType(), FileViewType::text);
    EXPECT_TRUE(page.header(true)->inputs().hasUnsavedEdits);
    QTest::keyClick(page.viewerSwitch(), Qt::Key_Space);
    binary = qobject_cast<BinaryComparisonPage *>(page.viewer());
    ASSERT_TRUE(binary);
    settle(binary);
    EXPECT_EQ(binary->hexView()->left().read(0, 4), QByteArray("One\n"));

    // Ctrl+Shift+H does the same from inside either viewer, which then holds the focus.
    QAction *action = page.findChild<QAction *>("switchViewerAction");
    ASSERT_TRUE(action);
    EXPECT_FALSE(action->text().isEmpty());
    binary->hexView()->rowsPane()->setFocus();
    QTest::keyClick(binary->hexView()->rowsPane(), Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(page.viewType(), FileViewType::text);
    ASSERT_TRUE(page.textPage());
    // The text view takes the focus once it shows (after its load).
    EXPECT_TRUE(QTest::qWaitFor([&] { return page.textPage()->isAncestorOf(page.focusWidget()); }, 20000));
    QTest::keyClick(page.focusWidget(), Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(page.viewType(), FileViewType::binary);
    binary = qobject_cast<BinaryComparisonPage *>(page.viewer());
    ASSERT_TRUE(binary);
    settle(binary);
    EXPECT_TRUE(binary->hexView()->isAncestorOf(page.focusWidget()));
}

// A pair that is bytes anyway has no switch: its key does nothing.
TEST_F(BinaryPageFixture, TheSwitchKeyDoesNothingForABinaryPair) {
    write(path("a.bin"), QByteArray("\x00\x01", 2));
    write(path("b.bin"), QByteArray("\x00\x02", 2));
    auto tab = openFileTab(path("a.bin"), path("b.bin"));
    FileComparisonPage &page = *tab;
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.viewType() == FileViewType::binary; }, 20000));
    auto *binary = qobject_cast<BinaryComparisonPage *>(page.viewer());
    ASSERT_TRUE(binary);
    settle(binary);
    EXPECT_FALSE(page.viewerSwitch()->isVisible());
    EXPECT_FALSE(page.findChild<QAction *>("switchViewerAction")->isEnabled());
    QTest::keyClick(binary->hexView()->rowsPane(), Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(page.viewer(), binary);
    EXPECT_EQ(page.viewType(), FileViewType::binary);
}

// Tab from the pane headers goes through the hex view's toolbar (previous, next, go to) before its
// rows, and every control of the tab is reached in one round.
TEST_F(BinaryPageFixture, TabReachesTheHexToolbarBeforeTheRows) {
    write(path("a.bin"), QByteArray("\x00\x01\x02\x03", 4));
    write(path("b.bin"), QByteArray("\x00\x01\x09\x03", 4));
    auto tab = openFileTab(path("a.bin"), path("b.bin"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->viewType() == FileViewType::binary; }, 20000));
    auto *binary = qobject_cast<BinaryComparisonPage *>(tab->viewer());
    ASSERT_TRUE(binary);
    settle(binary);
    QApplication::setActiveWindow(tab.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(tab.get()));
    HexView *hex = binary->hexView();
    const QList<QWidget *> round = pelidorn::testing::tabRound(tab->header(true));
    for (QWidget *stop : pelidorn::testing::tabStopsUnder(tab.get()))
        EXPECT_TRUE(round.contains(stop)) << stop->metaObject()->className() << " " << stop->accessibleName().toStdString();
    const int goTo = int(round.indexOf(hex->goToButton())), rows = int(round.indexOf(hex->rowsPane()));
    ASSERT_GE(goTo, 0);
    EXPECT_EQ(rows, goTo + 1);
    // Reached by Tab, the rows show a focus mark (without a cursor nothing else shows the focus).
    hex->rowsPane()->setFocus(Qt::TabFocusReason);
    const QImage focused = hex->rowsPane()->viewport()->grab().toImage();
    hex->goToButton()->setFocus(Qt::TabFocusReason);
    EXPECT_NE(hex->rowsPane()->viewport()->grab().toImage(), focused);
    // The go-to dialog, opened from the keyboard and closed with Escape, gives the keys back to
    // the control that opened it, in the active window.
    for (QWidget *opener : {static_cast<QWidget *>(hex->goToButton()), static_cast<QWidget *>(hex->rowsPane())}) {
        opener->setFocus(Qt::TabFocusReason);
        if (opener == hex->goToButton())
            QTest::keyClick(opener, Qt::Key_Space);
        else
            QTest::keyClick(opener, Qt::Key_G, Qt::ControlModifier);
        auto *field = hex->findChild<QLineEdit *>("goToField");
        ASSERT_TRUE(field);
        ASSERT_TRUE(QTest::qWaitForWindowActive(field->window()));
        QTest::keyClick(field, Qt::Key_Escape);
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == tab.get(); }, 5000));
        EXPECT_EQ(QApplication::focusWidget(), opener) << opener->accessibleName().toStdString();
        QTest::qWait(0); // the closed dialog goes
    }
}

} // namespace

