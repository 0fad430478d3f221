// The merge page offscreen: the body's states, the conflict strips of the sides pane, the output
// toolbar's count and steps (no wrap), the keyboard settlement of the current conflict, undo, and
// the hover cards of the output list.
#include "ui/compare/merge_page.h"

#include "ui/compare/conflict_toolbar.h"
#include "ui/compare/merge_output_pane.h"
#include "ui/compare/merge_sides_pane.h"
#include "remote/remote_source_service.h"
#include "tests/remote/test_servers.h"
#include "ui/text/view/pane_file_header.h"
#include "ui/shell/controls/motion.h"
#include "ui/shell/controls/status_views.h"

#include <QFile>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include "support/tab_round.h"
#include "support/wait_until.h"

#include <memory>

using namespace pelidorn;

namespace {

// Lines are joined with a newline between them and none after the last, so {"a", "b"} becomes
// "a\nb" and no empty extra line enters the merge. Truncate lets a second call replace a file's
// content. A failed open marks the test as failed, but the assertion returns only from this
// helper, so the caller carries on.
void writeLines(const QString &path, const QStringList &lines) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(lines.join('\n').toUtf8());
}

// Member order matters here. The store's path is built from dir, so dir has to come first. The
// page is declared after the controller, so it is destroyed before the controller its environment
// points to. The animation guard exists before open() builds the page, so visibility and images
// can be checked right after a step.
struct PageFixture : ::testing::Test {
    QTemporaryDir dir;
    SettingsStore store{dir.filePath("settings.ini")};
    std::unique_ptr<AppController> controller;
    std::unique_ptr<MergePage> page;
    motion::ScopedNoAnimations noAnimations;

    QString file(const QString &name) { return dir.filePath(name); }

    // Conflicting chunks of one line each, gap lines apart (far enough to scroll).
    void open(int conflicts = 3, int gap = 40) {
        // With the defaults, each round adds 40 equal lines and one conflicting line, so the files
        // have 123 lines with conflicts at indexes 40, 81 and 122. The "same c.i" texts are all
        // different, so a line can match only its own counterpart. The text ends with a conflict,
        // which later checks rely on.
        QStringList base, left, right;
        for (int c = 0; c < conflicts; ++c) {
            for (int i = 0; i < gap; ++i) {
                const QString s = QString("same %1.%2").arg(c).arg(i);
                base << s;
                left << s;
                right << s;
            }
            base << QString("base %1").arg(c);
            left << QString("left %1").arg(c);
            right << QString("right %1").arg(c);
        }
        writeLines(file("base.txt"), base);
        writeLines(file("left.txt"), left);
        writeLines(file("right.txt"), right);
        AppStart start;
        start.autosavePath = file("autosave");
        controller = std::make_unique<AppController>(store, start);
        controller->addMergeTab(file("base.txt"), file("left.txt"), file("right.txt"), file("out.txt"));
        MergePageEnvironment env;
        env.controller = controller.get();
        // Answer 1 lets a save go ahead although conflicts are left, so no test here stops at the
        // question.
        env.ask = [](const ChoicePrompt &) { return std::optional<int>(1); };
        page = std::make_unique<MergePage>(env, *controller->activeTab());
        page->resize(1000, 700);
        page->show();
        // The window has to be exposed and active before keys are sent. Without an active window
        // QApplication::focusWidget() would be null and focus changes would not take effect.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        QApplication::setActiveWindow(page.get());
        // The merge runs in the background and the page starts it itself. The merge view becomes
        // the body only once a result is in, so the tests must not read sections or strips before
        // this wait ends.
        ASSERT_TRUE(waitUntil([&] { return page->currentBody() == page->mergeView(); }, 20000));
        QApplication::processEvents();
    }

    MergeOutputPane *output() const { return page->mergeView()->outputPane(); }
    MergeOutputList *list() const { return output()->list(); }
    // Focus is put on the page first, so the shortcut is tested from the page itself and not from
    // whichever child the previous step left focused. Handling pending events afterwards lets
    // layout and visibility catch up before the next check.
    void key(int k, Qt::KeyboardModifiers mods) {
        page->setFocus();
        QTest::keyClick(page.get(), Qt::Key(k), mods);
        QApplication::processEvents();
    }
};

TEST_F(PageFixture, ToolbarCountsStepsWithoutWrapAndTheKeyboardSettlesTheCurrentConflict) {
    open();
    EXPECT_EQ(output()->statusText(), "3 conflicts");
    EXPECT_TRUE(output()->previousButton()->isVisible());
    EXPECT_TRUE(output()->nextButton()->isVisible());
    EXPECT_EQ(list()->currentConflict(), 0);

    // Previous at the first stays; next moves; next at the last stays.
    const QList<std::pair<int, int>> steps = {{-1, 0}, {+1, 1}, {+1, 2}, {+1, 2}, {-1, 1}};
    for (const auto &[delta, expected] : steps) {
        (delta < 0 ? output()->previousButton() : output()->nextButton())->click();
        EXPECT_EQ(list()->currentConflict(), expected);
        // The current conflict's first row is scrolled to the top of the list: row number times
        // row height. The last conflict stands at the end of the text, where that offset can
        // exceed the scroll range, so the expected value is capped at the maximum.
        // conflictSections() translates the conflict's position into a section index, since
        // unchanged lines form sections too.
        EXPECT_EQ(list()->verticalScrollBar()->value(),
                  std::min(list()->sectionFirstRow(list()->conflictSections()[expected]) * list()->rowHeight(),
                           list()->verticalScrollBar()->maximum()));
    }
    key(Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(list()->currentConflict(), 2);
    key(Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(list()->currentConflict(), 1);
    key(Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(list()->currentConflict(), 2);

    // Alt+Right settles the current (third) conflict; the cursor returns to the first open one.
    key(Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(output()->statusText(), "2 conflicts");
    // The inputs end with a conflicting line, so the last row belongs to the third conflict.
    EXPECT_EQ(page->state().rows().last().resolution, AcceptMode::right);
    EXPECT_EQ(list()->currentConflict(), 0);
    // Alt+Left settles chunk 0 with its left line. Chunk 1 is then the only open one and becomes
    // current, so Alt+B takes both of its lines. Together with the earlier Alt+Right, the output
    // holds left 0, left 1, right 1 and right 2.
    key(Qt::Key_Left, Qt::AltModifier);
    key(Qt::Key_B, Qt::AltModifier);
    EXPECT_EQ(output()->statusText(), "All resolved");
    EXPECT_FALSE(output()->previousButton()->isVisible());
    EXPECT_FALSE(output()->nextButton()->isVisible());
    const QStringList merged = controller->documentLines(file("out.txt")).value();
    EXPECT_TRUE(merged.contains("left 0"));
    // Adding one checks that the lines are adjacent and in order. It also fails if both are
    // missing, since indexOf then gives -1 on each side and 0 is compared with -1.
    EXPECT_EQ(merged.indexOf("left 1") + 1, merged.indexOf("right 1")); // both, left first
    EXPECT_TRUE(merged.contains("right 2"));

    // Ctrl+Z brings the last chunk back, on screen and in the text to save.
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(output()->statusText(), "1 conflict");
    EXPECT_TRUE(controller->documentLines(file("out.txt"))->contains("<<<<<<< LEFT"));
    key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(output()->statusText(), "All resolved");
    // Again, settled the other way round: both, right first.
    key(Qt::Key_Z, Qt::ControlModifier);
    key(Qt::Key_B, Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_EQ(output()->statusText(), "All resolved");
    const QStringList rightFirst = controller->documentLines(file("out.txt")).value();
    EXPECT_EQ(rightFirst.indexOf("right 1") + 1, rightFirst.indexOf("left 1"));

    key(Qt::Key_S, Qt::ControlModifier);
    // A successful save drops the held output lines, so their absence shows that nothing is left
    // unsaved, while the next check shows that the file was written.
    EXPECT_FALSE(controller->hasDocumentLines(file("out.txt")));
    EXPECT_TRUE(QFile::exists(file("out.txt")));
}

// Reached by Tab, the sides and the output list show a focus mark; the page itself is no stop.
TEST_F(PageFixture, ThePanesShowTheKeyboardFocus) {
    open();
    // Tab goes round the panes and buttons, not through the page itself.
    EXPECT_FALSE(pelidorn::testing::tabRound(list()).contains(page.get()));
    // The widget that takes the focus is not always the one that paints the mark: for the sides it
    // is looked for on the whole pane, for the output on the list's viewport.
    const struct {
        QWidget *pane, *painted;
    } panes[] = {{page->mergeView()->sidesPane()->list(), page->mergeView()->sidesPane()}, {list(), list()->viewport()}};
    for (const auto &c : panes) {
        SCOPED_TRACE(c.pane->metaObject()->className());
        c.pane->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        const QImage focused = c.painted->grab().toImage();
        // Moving the focus to the save button takes it away from both panes in turn. Nothing else
        // is changed between the two pictures, so a difference comes from the focus mark.
        output()->saveButton()->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        EXPECT_NE(c.painted->grab().toImage(), focused);
    }
}

TEST_F(PageFixture, SidesPaneStripsSettleTheirChunk) {
    open(3, 2);
    MergeSidesList *sides = page->mergeView()->sidesPane()->list();
    // A gap of 2 gives only nine lines, so all three strips fit on screen. visibleToolbars()
    // returns just the strips in view, and with the default gap this count would not hold.
    QList<ConflictBlockToolbar *> bars = sides->visibleToolbars();
    ASSERT_EQ(bars.size(), 3);
    EXPECT_EQ(bars[1]->chunk, 1);
    // Each strip's chips are buttons in the Tab chain with names.
    for (ConflictToolbarButton *b : bars[1]->chips()->buttons()) {
        EXPECT_EQ(b->focusPolicy(), Qt::StrongFocus);
        EXPECT_FALSE(b->accessibleName().isEmpty());
    }
    QTest::mouseClick(bars[1]->chips()->button(AcceptMode::right), Qt::LeftButton);
    QApplication::processEvents();
    // The strips are asked for again because settling a chunk removes its strip. The list in bars
    // describes the state before the click and should not be used from here on.
    EXPECT_EQ(sides->visibleToolbars().size(), 2);
    EXPECT_EQ(output()->statusText(), "2 conflicts");
    const QVector<MergeLine> &rows = page->state().rows();
    for (const MergeLine &l : rows) {
        if (l.conflictId == 1) {
            EXPECT_EQ(l.resolvedLines, QStringList{"right 1"});
        }
    }
}

// With the keyboard alone: Tab reaches every control of the page in one round (the path headers,
// the strips' chips, the output toolbar's steps and save), and Space or Enter activates the
// buttons it reaches.
TEST_F(PageFixture, TabReachesEveryButtonAndSpaceOrEnterActivatesIt) {
    open(3, 2);
    // The round is recorded while all three conflicts are open. Settling hides strips and changes
    // the chain, so the checks against it come before any button is pressed.
    const QList<QWidget *> round = pelidorn::testing::tabRound(output()->previousButton());
    for (QWidget *stop : pelidorn::testing::tabStopsUnder(page.get()))
        EXPECT_TRUE(round.contains(stop)) << stop->metaObject()->className() << " " << stop->accessibleName().toStdString();
    for (QWidget *b : {static_cast<QWidget *>(output()->nextButton()), static_cast<QWidget *>(output()->saveButton())})
        EXPECT_TRUE(round.contains(b)) << b->accessibleName().toStdString();
    // From the sides' list Tab goes through the strips' chips, top to bottom, before the output pane.
    QList<QWidget *> sidesThenOutput = {page->mergeView()->sidesPane()->list()};
    for (ConflictBlockToolbar *bar : page->mergeView()->sidesPane()->list()->visibleToolbars())
        for (ConflictToolbarButton *chip : bar->chips()->buttons())
            sidesThenOutput << chip;
    sidesThenOutput << output()->previousButton();
    // Only the start of the round is compared, but in exact order: the sides' list, the chips of
    // each strip, then the previous button. What follows is free to change.
    EXPECT_EQ(pelidorn::testing::tabRound(sidesThenOutput.first()).mid(0, sidesThenOutput.size()), sidesThenOutput);
    const auto press = [](QWidget *w, Qt::Key k) {
        w->setFocus(Qt::TabFocusReason);
        // The key goes to the widget that really has the focus, not to w. A button that refuses
        // the focus therefore fails the test instead of being activated anyway.
        QTest::keyClick(QApplication::focusWidget(), k);
        QApplication::processEvents();
    };
    press(output()->nextButton(), Qt::Key_Space);
    EXPECT_EQ(list()->currentConflict(), 1);
    press(output()->previousButton(), Qt::Key_Return);
    EXPECT_EQ(list()->currentConflict(), 0);
    // A strip's chip settles its chunk from the keyboard as from the pointer.
    ConflictToolbarButton *chip = page->mergeView()->sidesPane()->list()->visibleToolbars()[0]->chips()->button(AcceptMode::left);
    ASSERT_TRUE(round.contains(chip));
    press(chip, Qt::Key_Enter);
    EXPECT_EQ(output()->statusText(), "2 conflicts");
    // The strips are fetched afresh: chunk 0 is settled and its strip gone, so index 0 is now the
    // strip of chunk 1. One conflict remains after this press.
    press(page->mergeView()->sidesPane()->list()->visibleToolbars()[0]->chips()->button(AcceptMode::right), Qt::Key_Space);
    EXPECT_EQ(output()->statusText(), "1 conflict");
    // Chunk 2 is still open, so this save goes through the question, which the fixture answers
    // with 1, and the file is written.
    press(output()->saveButton(), Qt::Key_Space);
    EXPECT_TRUE(QFile::exists(file("out.txt")));
}

// The settlement menus of the sides and of the output act on the chunk they were opened on.
TEST_F(PageFixture, SettlementMenusActOnTheirChunk) {
    open(2, 2);
    // Chooses the entry with this label in the menu that opens next.
    const auto choose = [](const QString &label) {
        // choose() must be called before the menu is opened. The timer fires when the event loop
        // next runs, which is while the menu is up, and the checks after the opening call rely on
        // the choice having been made by then. The label is captured by value because choose() has
        // returned by that time.
        QTimer::singleShot(0, [label] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            ASSERT_TRUE(menu);
            for (QAction *a : menu->actions())
                if (a->text() == label)
                    menu->setActiveAction(a);
            QTest::keyClick(menu, Qt::Key_Return);
        });
    };
    MergeSidesList *sides = page->mergeView()->sidesPane()->list();
    const QVector<MergeLine> &rows = page->state().rows();
    // The search stops at the first row of chunk 1, whose index stays valid after the settlement
    // because the same row is read again below.
    int second = -1;
    for (int i = 0; i < rows.size() && second < 0; ++i)
        if (rows[i].conflictId == 1)
            second = i;
    ASSERT_GE(second, 0);
    choose("Accept right");
    sides->openCellMenu(second, MergeCell::right, sides->mapToGlobal(QPoint(10, 10)));
    EXPECT_EQ(output()->statusText(), "1 conflict");
    EXPECT_EQ(page->state().rows()[second].resolution, AcceptMode::right);

    // Sections are looked up only after the settlement, since settling regroups the output. The
    // settled lines still carry their conflict id, which is how the menu finds the chunk to
    // revert.
    int settled = -1;
    for (int i = 0; i < list()->sections().size(); ++i)
        if (list()->sections()[i].conflictId == 1)
            settled = i;
    ASSERT_GE(settled, 0);
    choose("Revert");
    list()->openSectionMenu(settled, list()->mapToGlobal(QPoint(10, 10)));
    EXPECT_EQ(output()->statusText(), "2 conflicts");
}

TEST_F(PageFixture, HoverCardsOfTheOutputList) {
    open(2, 2);
    // Setting the hovered section directly replaces moving the pointer, so the test does not
    // depend on pixel positions. An open conflict offers the accept card and not the revert card.
    list()->setHoveredSection(list()->conflictSections()[0]);
    EXPECT_TRUE(list()->acceptButtons()->isVisible());
    EXPECT_FALSE(list()->revertButton()->isVisible());
    QTest::mouseClick(list()->acceptButtons()->chips()->button(AcceptMode::left), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(output()->statusText(), "1 conflict");
    // The settled lines form a left section with a revert card that unsettles the chunk.
    int leftSection = -1;
    for (int i = 0; i < list()->sections().size(); ++i)
        if (list()->sections()[i].type == MergeBlockType::left)
            leftSection = i;
    ASSERT_GE(leftSection, 0);
    list()->setHoveredSection(leftSection);
    ASSERT_TRUE(list()->revertButton()->isVisible());
    QTest::mouseClick(list()->revertButton(), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(output()->statusText(), "2 conflicts");
    // Sections of base lines offer nothing.
    list()->setHoveredSection(0);
    // With a gap of 2, section 0 holds the lines "same 0.0" and "same 0.1", which belong to no
    // conflict.
    EXPECT_FALSE(list()->revertButton()->isVisible());
    EXPECT_FALSE(list()->acceptButtons()->isVisible());
}

TEST_F(PageFixture, SplitterStopsAtItsBounds) {
    open(1, 2);
    MergeSplitter *s = page->mergeView()->splitter();
    const QPoint c = s->rect().center();
    // The events are built by hand so that local, window and global positions agree, even when the
    // drag later leaves the splitter and the window.
    QMouseEvent press(QEvent::MouseButtonPress, c, s->mapTo(s->window(), c), s->mapToGlobal(c), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(s, &press);
    EXPECT_TRUE(page->state().draggingSplit);
    // The page is 700 pixels high, so 2000 pixels either way goes far past both ends. The ratio
    // must stop at 0.2 going up and 0.8 going down, and the second move shows that it comes back
    // from the lower bound within the same drag.
    for (int dy : {-2000, 2000}) {
        const QPoint to = c + QPoint(0, dy);
        QMouseEvent move(QEvent::MouseMove, to, s->mapTo(s->window(), to), s->mapToGlobal(to), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(s, &move);
        EXPECT_DOUBLE_EQ(page->state().splitRatio, dy < 0 ? 0.2 : 0.8);
    }
    QMouseEvent release(QEvent::MouseButtonRelease, c, s->mapTo(s->window(), c), s->mapToGlobal(c), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(s, &release);
    EXPECT_FALSE(page->state().draggingSplit);
}

// The service's content goes where the window puts it: into the controller.
class ControllerTarget : public RemoteContentTarget {
public:
    // Only a reference is kept, so the controller has to outlive this target. The test declares
    // controller, target, service and page in that order, and they are destroyed in reverse.
    explicit ControllerTarget(AppController &c) : m_c(c) {}
    void setSideBytes(const QString &p, const QByteArray &b) override { m_c.setSideBytes(p, b); }
    void setDocumentLines(const QString &p, const QStringList &l) override { m_c.setDocumentLines(p, l); }
    void discardDocumentEdits(const QString &p) override { m_c.discardDocumentEdits(p); }

private:
    AppController &m_c;
};

// A remote input that needs a login asks the page's credential prompt (when the page fetches it
// and again on Retry), and its failure shows in the input's header as the kind it is.
TEST(MergePageRemote, AnInputThatNeedsALoginAsksAndShowsItsFailure) {
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("www");
    writeLines(dir.filePath("base.txt"), {"a", "b"});
    writeLines(dir.filePath("left.txt"), {"a", "B"});
    test::ServerProcess server("python3", {test::scriptsDir() + "/http_variants.py", dir.filePath("www")});
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    // The port is read from the running server, and the path makes it answer 401, the HTTP status
    // for a missing or refused login.
    const QString url = "http://127.0.0.1:" + QString::number(server.port()) + "/status/401";
    SettingsStore store{dir.filePath("settings.ini")};
    AppStart start;
    start.autosavePath = dir.filePath("autosave");
    AppController controller(store, start);
    controller.addMergeTab(dir.filePath("base.txt"), dir.filePath("left.txt"), url, dir.filePath("out.txt"));
    ControllerTarget target(controller);
    RemoteSourceService remote(&target, nullptr);
    remote.setStepTimeoutMs(10000);
    QList<bool> asked;
    MergePageEnvironment env;
    env.controller = &controller;
    env.remote = &remote;
    // The prompt answers at once with a finished future, so no dialog opens. Each call records
    // whether it was marked as a retry, which lets the test count the prompts.
    env.credentialPrompt = [&](const RemoteLocation &, bool isRetry) {
        asked << isRetry;
        return finishedFuture(std::optional<CredentialPromptResult>(
            CredentialPromptResult{BasicCredential{"tester", "wrong"}, RememberScope::session}));
    };
    MergePage page(env, *controller.activeTab());
    page.resize(1000, 600);
    page.show();
    // All three conditions are needed: the prompt may have been asked while the fetch is still
    // running, and the error phase alone would not show that a login was requested.
    auto settled = [&] {
        return !asked.isEmpty() && !remote.isFetchRunning(url) &&
               remote.fetchStateOf(url).phase == RemoteFetchPhase::error;
    };
    ASSERT_TRUE(QTest::qWaitFor(settled, 60000)) << enumName(remote.fetchStateOf(url).phase).toStdString();
    // The service reaches its error state first; this short wait lets the header take it over
    // before its text is read.
    QTest::qWait(50);
    EXPECT_EQ(asked.first(), false);
    PaneFileHeader *header = page.pathsHeader()->header(MergeCell::right);
    EXPECT_TRUE(header->errorText().startsWith("Authentication failed")) << header->errorText().toStdString();
    ASSERT_TRUE(header->retryButton()->isVisible());
    // settled() is already true from the first failure, so waiting for it alone would end at once.
    // Requiring more prompts than before makes the wait cover the new attempt.
    const int before = int(asked.size());
    header->retryButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked.size() > before && settled(); }, 60000));
    QTest::qWait(50);
    EXPECT_TRUE(header->errorText().startsWith("Authentication failed")) << header->errorText().toStdString();
}

TEST(MergePageEmpty, ANewMergeTabShowsTheHintAndAllResolved) {
    QTemporaryDir dir;
    SettingsStore store{dir.filePath("settings.ini")};
    AppStart start;
    start.autosavePath = dir.filePath("autosave");
    AppController controller(store, start);
    controller.addMergeTab(QString(), QString(), QString(), QString(), QString("Three-way merge"));
    MergePageEnvironment env;
    env.controller = &controller;
    MergePage page(env, *controller.activeTab());
    page.resize(800, 500);
    page.show();
    QApplication::processEvents();
    // There is no wait for a result here, unlike in the fixture. With all four paths empty no
    // merge is running, so the merge view has to be the body right after the first events, and
    // zero conflicts reads as "All resolved".
    EXPECT_EQ(page.currentBody(), page.mergeView());
    EXPECT_TRUE(page.mergeView()->sidesPane()->showsHint());
    EXPECT_EQ(page.mergeView()->outputPane()->statusText(), "All resolved");
    EXPECT_FALSE(page.state().busy);
}

} // namespace
