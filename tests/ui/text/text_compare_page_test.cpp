// The text comparison page offscreen on temporary files: the loading, error and result states, the
// identical flag and notice, encodings, the semantic choice, runs overtaken by newer ones, saving
// with Ctrl+S in the file's own encoding and line breaks, failed saves, F5, and the watch of the
// files on disk with its one dialog.

#include "app/app_controller.h"
#include "app/settings_model.h"
#include "engine/text_decoding.h"
#include "l10n/app_localizations.h"
#include "semantic/install.h"
#include "ui/shell/controls/status_views.h"
#include "ui/text/option_bars.h"
#include "ui/text/syntax_colouring.h"
#include "ui/text/text_compare_page.h"
#include "ui/text/view/text_diff_view.h"
#include "ui/text/view/view_parts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QSemaphore>
#include <QTest>
#include <QThreadPool>

#include <sys/stat.h>

using namespace pelidorn;

namespace {

QByteArray hex(const char *h) { return QByteArray::fromHex(h); }
// What a side's encoding selector shows.
QString shown(const char *encoding, const char *lineEnding) {
    return QString::fromUtf8(encoding) + QString::fromUtf8(" \xE2\x96\xBE  \xC2\xB7  ") + QString::fromUtf8(lineEnding);
}

struct PageFixture : ::testing::Test {
    QTemporaryDir dir;
    SettingsStore store{dir.filePath("settings.ini")};
    std::unique_ptr<AppController> controller;
    int identicalNotices = 0;
    QStringList notices;
    QList<ChoicePrompt> asked;
    QList<std::optional<int>> answers;
    std::function<void()> whileAsking;

    static void SetUpTestSuite() { installSemanticDiff(); }
    void SetUp() override {
        controller = std::make_unique<AppController>(store, AppStart{});
        controller->loadAppController();
    }

    QString path(const QString &name) const { return dir.filePath(name); }
    void write(const QString &name, const QByteArray &bytes) const {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray read(const QString &name) const {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    TextPageEnvironment environment() {
        TextPageEnvironment env;
        env.controller = controller.get();
        env.showIdentical = [this] { ++identicalNotices; };
        env.notice = [this](const QString &t) { notices << t; };
        env.ask = [this](const ChoicePrompt &p) -> std::optional<int> {
            asked << p;
            if (whileAsking)
                whileAsking();
            return answers.isEmpty() ? std::nullopt : answers.takeFirst();
        };
        env.watchDebounceMs = 300;
        return env;
    }

    // A file tab for the two names, as the window would hold it.
    ComparisonTab openTab(const QString &left, const QString &right) {
        controller->openComparison(left.isEmpty() ? QString() : path(left), right.isEmpty() ? QString() : path(right));
        return *controller->activeTab();
    }

    std::unique_ptr<TextComparePage> page(const QString &left, const QString &right) {
        auto p = std::make_unique<TextComparePage>(environment(), openTab(left, right));
        p->resize(900, 600);
        p->show();
        return p;
    }

    static bool settled(TextComparePage &p, int ms = 30000) {
        return QTest::qWaitFor([&] { return !p.state()->isLoading() && p.state()->runGeneration() > 0 &&
                                            !p.state()->progressFraction(); },
                               ms);
    }
    bool tabIdentical() const { return controller->activeTab()->isIdentical; }
};

TEST_F(PageFixture, ResultErrorAndIdenticalStates) {
    const auto &t = appLocalizationsOf();
    write("a.txt", "alpha\nbeta\n");
    write("b.txt", "alpha\nBETA\n");
    write("e1.txt", "");
    write("e2.txt", "");
    {
        // At creation: loading, "Comparing files…" before the first status line.
        auto p = page("a.txt", "b.txt");
        EXPECT_TRUE(p->state()->isLoading());
        EXPECT_EQ(p->loadingView()->message(), t.comparingFiles());
        ASSERT_TRUE(settled(*p));
        EXPECT_FALSE(p->state()->errorText());
        EXPECT_TRUE(p->view()->isVisibleTo(p.get()));
        EXPECT_EQ(p->view()->inputs().changes->size(), 3);
        EXPECT_EQ(p->view()->inputs().changes->at(1).status, DiffStatus::modified);
        EXPECT_FALSE(tabIdentical());
        EXPECT_EQ(identicalNotices, 0);
        EXPECT_EQ(p->encodingText(true), shown("UTF-8", "LF"));
    }
    {
        // Two empty files compare as identical: the flag and one notice.
        auto p = page("e1.txt", "e2.txt");
        ASSERT_TRUE(settled(*p));
        EXPECT_FALSE(p->state()->errorText());
        EXPECT_TRUE(tabIdentical());
        EXPECT_EQ(identicalNotices, 1);
    }
    {
        // A side that cannot be read is an error, never "identical".
        auto p = page("a.txt", "missing.txt");
        ASSERT_TRUE(settled(*p));
        EXPECT_EQ(p->state()->errorText(), t.failedToReadFiles());
        EXPECT_TRUE(p->errorPanel()->isVisibleTo(p.get()));
        EXPECT_EQ(p->errorPanelText(), t.failedToReadFiles());
        EXPECT_EQ(identicalNotices, 1);
    }
    {
        // An empty path: nothing runs, nothing loads.
        auto p = page("a.txt", "");
        QTest::qWait(50);
        EXPECT_FALSE(p->state()->isLoading());
        EXPECT_EQ(p->state()->runGeneration(), 0u);
    }
}

TEST_F(PageFixture, EncodingsAndLineEndingsOfBothSides) {
    write("latin.txt", hex("636166E90D0A"));       // "café" CRLF in windows-1252
    write("wide.txt", hex("FFFE630061006600E9000A00")); // "café" LF in UTF-16 LE
    auto p = page("latin.txt", "wide.txt");
    ASSERT_TRUE(settled(*p));
    EXPECT_EQ(p->encodingText(true), shown("Latin-1", "CRLF"));
    EXPECT_EQ(p->encodingText(false), shown("UTF-16 LE", "LF"));
    EXPECT_TRUE(p->encodingBar()->isVisibleTo(p.get()));
    // A forced encoding (chosen in the bar) shows its name and keeps the detected line ending.
    p->encodingBar()->selector(true)->onChoose(kEncodingUtf8);
    ASSERT_TRUE(settled(*p));
    EXPECT_EQ(p->encodingText(true), shown("UTF-8", "CRLF"));
    EXPECT_EQ(p->state()->forcedEncoding(true), kEncodingUtf8);
}

TEST_F(PageFixture, SemanticChoiceSettlesItsLanguageOrFallsBackToHistogram) {
    QFile before(QStringLiteral(PELIDORN_FIXTURES "/headless/text/before.go"));
    QFile after(QStringLiteral(PELIDORN_FIXTURES "/headless/text/after.go"));
    ASSERT_TRUE(before.open(QIODevice::ReadOnly) && after.open(QIODevice::ReadOnly));
    write("a.go", before.readAll());
    write("b.go", after.readAll());
    write("a.txt", "x\n");
    write("b.txt", "y\n");
    const DiffOptions semantic = defaultDiffOptions().withAlgorithm(DiffAlgorithm::semantic);
    {
        auto env = environment();
        env.highlight = [](const QStringList &lines, const QString &id, bool dark) { return highlightLines(lines, id, dark); };
        auto p = std::make_unique<TextComparePage>(env, openTab("a.go", "b.go"));
        p->show();
        ASSERT_TRUE(settled(*p));
        // The algorithm menu of the options bar hands its choice to the page.
        ASSERT_EQ(p->optionsBar()->semanticLanguage(), QString("go"));
        p->optionsBar()->onOptionsChanged(optionsWithAlgorithm(p->state()->options(), DiffAlgorithm::semantic, QString("go")));
        ASSERT_TRUE(settled(*p));
        // Both sides are coloured by their grammar.
        EXPECT_TRUE(p->view()->inputs().leftSpans && p->view()->inputs().rightSpans);
        EXPECT_EQ(p->state()->options().algorithm, DiffAlgorithm::semantic);
        EXPECT_EQ(p->state()->options().language, QString("go"));
        const DiffRows &rows = *p->view()->inputs().changes;
        EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const DiffLine &r) { return r.isEntityHeader; }));
    }
    {
        auto p = page("a.txt", "b.txt");
        ASSERT_TRUE(settled(*p));
        p->state()->applyDiffOptions(semantic);
        ASSERT_TRUE(settled(*p));
        EXPECT_EQ(p->state()->options().algorithm, DiffAlgorithm::histogram);
        EXPECT_FALSE(p->state()->options().language);
    }
}

TEST_F(PageFixture, AnOvertakenRunNeverReachesThePage) {
    write("a.txt", "Alpha\n");
    write("b.txt", "alpha\n");
    auto p = page("a.txt", "b.txt");
    ASSERT_TRUE(settled(*p));
    ASSERT_FALSE(tabIdentical());
    // Two runs at once: the older one (case counts) must not store its rows or its flag after
    // the newer one (case ignored), whatever order their workers end in.
    QFuture<void> older = p->state()->refreshComparison();
    p->state()->applyDiffOptions(defaultDiffOptions().withIgnoreCase(true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return older.isFinished(); }, 30000));
    ASSERT_TRUE(settled(*p));
    QTest::qWait(100);
    EXPECT_TRUE(tabIdentical());
    EXPECT_EQ(p->view()->inputs().changes->at(0).status, DiffStatus::same);
    EXPECT_EQ(identicalNotices, 1);
}

TEST_F(PageFixture, ARunThatIsOvertakenOrWhosePageClosesEndsCancelled) {
    write("a.txt", "one\ntwo\n");
    write("b.txt", "one\nTWO\n");
    auto p = page("a.txt", "b.txt");
    ASSERT_TRUE(settled(*p));
    QFuture<void> older = p->state()->refreshComparison(true);
    QFuture<void> newer = p->state()->refreshComparison(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return older.isFinished() && newer.isFinished(); }, 30000));
    EXPECT_TRUE(older.isCanceled());
    EXPECT_FALSE(newer.isCanceled());
    EXPECT_EQ(p->view()->inputs().changes->at(1).status, DiffStatus::modified);
    // Closing the page ends its run at once, "cancelled" and without rows.
    QFuture<void> open = p->state()->refreshComparison();
    p.reset();
    EXPECT_TRUE(open.isFinished());
    EXPECT_TRUE(open.isCanceled());
}

// Closing a page leaves its rows, and the lines of documents no other page shows, to a
// background job: the window's thread only lets go of them. A document another page shows
// keeps its lines.
TEST_F(PageFixture, AClosedPageLeavesItsRowsAndUnsharedLinesToABackgroundJob) {
    write("a.txt", "one\ntwo\n");
    write("b.txt", "one\nTWO\n");
    write("c.txt", "x\n");
    auto first = page("a.txt", "b.txt");
    auto second = page("c.txt", "b.txt");
    ASSERT_TRUE(settled(*first) && settled(*second));
    const std::weak_ptr<const DiffRows> rows = first->view()->inputs().changes;
    ASSERT_FALSE(rows.expired());
    // Every worker busy until released, so that the freeing job cannot run before it is looked at.
    QThreadPool *pool = QThreadPool::globalInstance();
    QSemaphore release;
    for (int i = 0; i < pool->maxThreadCount(); ++i)
        pool->start([&release] { release.tryAcquire(1, 10000); });
    first.reset();
    EXPECT_FALSE(rows.expired()); // held by the queued job, not freed on this thread
    EXPECT_FALSE(controller->editedDocuments().fileLines(path("a.txt")));
    EXPECT_EQ(controller->editedDocuments().fileLines(path("b.txt")), QStringList({"one", "TWO", ""}));
    release.release(pool->maxThreadCount());
    pool->waitForDone();
    EXPECT_TRUE(rows.expired());

    // The path's next page reads its file again.
    auto again = page("a.txt", "c.txt");
    ASSERT_TRUE(settled(*again));
    EXPECT_EQ(again->state()->document(true)->lines(), QStringList({"one", "two", ""}));
}

TEST_F(PageFixture, CtrlSSavesEditsInTheFilesEncodingAndLineBreaks) {
    write("l.txt", "one\r\ntwo\r\n");
    write("r.txt", hex("636166E920300D0A6C6173740D0A")); // "café 0", "last": Latin-1, CRLF
    auto p = page("l.txt", "r.txt");
    ASSERT_TRUE(settled(*p));
    // The view's typing ends in these calls: the lines before (undo) and after the edit.
    QStringList lines = *p->state()->rightLines();
    p->state()->recordSideEdit(false, lines);
    lines[0] = QString::fromUtf8("caf\xC3\xA9 1\r");
    p->state()->storeSideLines(false, lines);
    ASSERT_TRUE(controller->hasDocumentLines(path("r.txt")));
    // "S" alone is typing and passes on; Ctrl+S saves.
    QKeyEvent plain(QEvent::KeyPress, Qt::Key_S, Qt::NoModifier, "s");
    EXPECT_FALSE(p->handleTextPageKey(&plain));
    QTest::keyClick(p->view(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(read("r.txt"), hex("636166E920310D0A6C6173740D0A"));
    EXPECT_EQ(read("l.txt"), "one\r\ntwo\r\n"); // no edits: not written
    EXPECT_FALSE(controller->hasDocumentLines(path("r.txt")));
    EXPECT_TRUE(notices.isEmpty());
    // The page's own write raises no dialog.
    QTest::qWait(800);
    EXPECT_TRUE(asked.isEmpty());

    // A save that cannot be written is shown and keeps the edits.
    p->state()->storeSideLines(false, {"x"});
    ASSERT_TRUE(QFile::remove(path("r.txt")));
    ASSERT_TRUE(QDir(dir.path()).mkdir("r.txt"));
    QKeyEvent meta(QEvent::KeyPress, Qt::Key_S, Qt::MetaModifier);
    EXPECT_TRUE(p->handleTextPageKey(&meta));
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].startsWith(appLocalizationsOf().saveFailed(QString()))) << notices[0].toStdString();
    EXPECT_TRUE(controller->hasDocumentLines(path("r.txt")));
}

TEST_F(PageFixture, TypingInTheViewIsComparedSavedAndUndone) {
    write("a.txt", "one\r\ntwo\r\n");
    write("b.txt", "one\r\ntwo\r\n");
    auto p = page("a.txt", "b.txt");
    ASSERT_TRUE(settled(*p));
    ASSERT_TRUE(tabIdentical());
    TextDiffView *view = p->view();
    // Typing on a line keeps the line count: the row is patched in place.
    view->moveCaret(1, false, 3);
    QTest::keyClicks(view, "s");
    EXPECT_EQ(controller->documentLines(path("b.txt")), QStringList({"one\r", "twos\r", ""}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->inputs().changes->at(1).status == DiffStatus::modified; }, 30000));
    EXPECT_FALSE(tabIdentical());
    // Enter adds a line: a silent run, the view stays.
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->inputs().changes->size() == 4; }, 30000));
    EXPECT_FALSE(p->state()->isLoading());
    // Ctrl+Z takes the new line back; Ctrl+S writes what is left, with the file's CR LF.
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->inputs().changes->size() == 3; }, 30000));
    QTest::keyClick(view, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(read("b.txt"), "one\r\ntwos\r\n");
    EXPECT_EQ(read("a.txt"), "one\r\ntwo\r\n");
    EXPECT_FALSE(controller->hasDocumentLines(path("b.txt")));
    EXPECT_EQ(identicalNotices, 1); // only the first, visible run announced it
}

TEST_F(PageFixture, UndoingBackToTheSavedTextLeavesNothingUnsaved) {
    write("a.txt", "one\ntwo\n");
    write("b.txt", "one\ntwo\n");
    auto p = page("a.txt", "b.txt");
    ASSERT_TRUE(settled(*p));
    TextDiffView *view = p->view();
    view->moveCaret(1, false, 3);
    QTest::keyClicks(view, "s");
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_TRUE(controller->hasDocumentLines(path("b.txt")));
    // Undo both edits: the side is the file again, so no "CHANGED" and no question.
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(settled(*p));
    EXPECT_FALSE(controller->hasDocumentLines(path("b.txt")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return tabIdentical(); }, 30000));
    // Redo brings the edit back, and undo from there returns to the file again.
    QTest::keyClick(view, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_TRUE(controller->hasDocumentLines(path("b.txt")));
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_FALSE(controller->hasDocumentLines(path("b.txt")));
    // After a save the saved text is the one to come back to.
    QTest::keyClicks(view, "x");
    ASSERT_TRUE(settled(*p));
    QTest::keyClick(view, Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(controller->hasDocumentLines(path("b.txt")));
    QTest::keyClicks(view, "y");
    EXPECT_TRUE(controller->hasDocumentLines(path("b.txt")));
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_FALSE(controller->hasDocumentLines(path("b.txt")));
}

TEST_F(PageFixture, AnEditRunsAgainOnlyTheComparisonsThatShowItsDocument) {
    write("a.txt", "one\ntwo\n");
    write("b.txt", "one\ntwo\n");
    write("c.txt", "x\n");
    write("d.txt", "y\n");
    write("e.txt", "one\n");
    auto edited = page("a.txt", "b.txt");
    auto others = std::vector<std::unique_ptr<TextComparePage>>();
    others.push_back(page("c.txt", "d.txt"));
    others.push_back(page("d.txt", "e.txt"));
    others.push_back(page("a.txt", "c.txt")); // the other side of the edited pair
    auto sameDocument = page("e.txt", "b.txt");
    ASSERT_TRUE(settled(*edited) && settled(*sameDocument));
    for (auto &p : others)
        ASSERT_TRUE(settled(*p));
    auto generations = [&] {
        QList<quint64> g;
        for (auto &p : others)
            g << p->state()->runGeneration();
        return g;
    };
    const QList<quint64> before = generations();
    const quint64 editedBefore = edited->state()->runGeneration();
    const quint64 sameBefore = sameDocument->state()->runGeneration();

    // Enter on the right side of the first page: it and the page that shows b.txt too run again.
    TextDiffView *view = edited->view();
    view->moveCaret(1, false, 3);
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_TRUE(settled(*edited) && settled(*sameDocument));
    EXPECT_EQ(edited->state()->runGeneration(), editedBefore + 1);
    EXPECT_EQ(sameDocument->state()->runGeneration(), sameBefore + 1);
    EXPECT_EQ(sameDocument->state()->rightLines(), QStringList({"one", "two", "", ""}));
    // A keystroke that keeps the line count patches its own rows; the other page of b.txt follows.
    QTest::keyClicks(view, "z");
    ASSERT_TRUE(QTest::qWaitFor([&] { return sameDocument->state()->rightLines() == QStringList({"one", "two", "z", ""}); }, 30000));
    EXPECT_EQ(edited->state()->runGeneration(), editedBefore + 1);
    // Undo reaches both pages of b.txt.
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sameDocument->state()->rightLines() == QStringList({"one", "two", "", ""}); }, 30000));
    QTest::qWait(100);
    EXPECT_EQ(generations(), before); // the pages that do not show b.txt never ran again
}

TEST_F(PageFixture, TheTourMarkLiesOverTheChangeButtonsWhileTheyShow) {
    write("a.txt", "one\ntwo\n");
    write("b.txt", "one\nTWO\n");
    QWidget host;
    auto *mark = new QWidget(&host);
    mark->hide();
    auto *p = new TextComparePage(environment(), openTab("a.txt", "b.txt"), &host);
    p->setGeometry(0, 30, 900, 600);
    host.resize(900, 640);
    host.show();
    p->setNavigationAnchor(mark);
    ASSERT_TRUE(settled(*p));
    QWidget *prev = p->view()->header()->previousButton();
    QWidget *next = p->view()->header()->nextButton();
    ASSERT_TRUE(QTest::qWaitFor([&] { return mark->isVisible(); }, 5000));
    EXPECT_EQ(mark->geometry(), QRect(prev->mapTo(&host, QPoint()), prev->size())
                                    .united(QRect(next->mapTo(&host, QPoint()), next->size())));
    // It follows the page and hides with the buttons (identical sides have no changes to jump to).
    p->move(0, 50);
    ASSERT_TRUE(QTest::qWaitFor([&] { return mark->geometry().top() == next->mapTo(&host, QPoint()).y(); }, 5000));
    write("b.txt", "one\ntwo\n");
    p->state()->reloadTextPage();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !mark->isVisible(); }, 30000));
}

TEST_F(PageFixture, KeysTypedBeforeTheRunAfterAnEditEndsLandWhereTheCaretIs) {
    // No event is processed between the keys, so every run started by an edit is still under way
    // when the next key arrives: each key must act on the lines the user sees.
    QByteArray text;
    for (int i = 0; i < 300; ++i)
        text += "line " + QByteArray::number(i) + "\n";
    write("a.txt", text);
    write("b.txt", text);
    auto p = page("a.txt", "b.txt");
    ASSERT_TRUE(settled(*p));
    TextDiffView *view = p->view();
    view->moveCaret(4, false, 2);
    QTest::keyClick(view, Qt::Key_End);
    QTest::keyClick(view, Qt::Key_Return);
    QTest::keyClicks(view, "new");
    QTest::keyClick(view, Qt::Key_Return);
    QTest::keyClick(view, Qt::Key_Backspace);
    QTest::keyClick(view, Qt::Key_Backspace);
    QTest::keyClicks(view, "!");
    QTest::keyClick(view, Qt::Key_Up);
    QTest::keyClick(view, Qt::Key_Home);
    QTest::keyClicks(view, ">");
    QStringList expected = QString::fromLatin1(text).split('\n');
    // Compared as one text: a difference then reads as lines.
    auto joined = [](const std::optional<QStringList> &lines) { return lines.value_or(QStringList{"<none>"}).join('\n').toStdString(); };
    expected[4] = ">line 4";
    expected.insert(5, "ne!");
    EXPECT_EQ(joined(controller->documentLines(path("b.txt"))), joined(expected));
    // The rows on screen follow every key at once, before any run ends.
    auto shown = [&] {
        QStringList right;
        for (const DiffLine &row : *view->inputs().changes)
            if (row.rightText)
                right << *row.rightText;
        return right;
    };
    EXPECT_EQ(joined(shown()), joined(expected));
    EXPECT_EQ(view->lineTextAt(*view->state().caretRow, false), ">line 4");

    // Once the runs end the caret stays where it was, and the next key goes there too.
    ASSERT_TRUE(settled(*p));
    ASSERT_TRUE(QTest::qWaitFor([&] { return p->state()->runGeneration() == p->state()->settledGeneration(); }, 30000));
    QTest::qWait(50);
    QTest::keyClicks(view, "<");
    expected[4] = "><line 4";
    EXPECT_EQ(joined(controller->documentLines(path("b.txt"))), joined(expected));
    EXPECT_EQ(joined(shown()), joined(expected));
    QTest::keyClick(view, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(read("b.txt"), expected.join('\n').toUtf8());
}

TEST_F(PageFixture, AnEditOfAMovedLineSurvivesAnEditElsewhereBeforeItsRunEnds) {
    // A moved row cannot be patched: its edit starts a run. A key on another line before that run
    // ends patches that line's row in place, and must keep the first edit in the side's lines.
    write("a.txt", "moved block one\nmoved block two\nmoved block three\nkeep 1\nkeep 2\nkeep 3\nkeep 4\n");
    write("b.txt", "keep 1\nkeep 2\nkeep 3\nkeep 4\nmoved block one\nmoved block two\nmoved block three\n");
    auto p = page("a.txt", "b.txt");
    ASSERT_TRUE(settled(*p));
    TextDiffView *view = p->view();
    auto rowOfLeft = [&](int line) {
        const DiffRows &rows = *view->inputs().changes;
        for (int i = 0; i < rows.size(); ++i)
            if (rows[i].leftLine == line)
                return i;
        return -1;
    };
    ASSERT_EQ(view->inputs().changes->at(rowOfLeft(1)).status, DiffStatus::moved);
    view->moveCaret(rowOfLeft(1), true, 0);
    QTest::keyClicks(view, "A");
    view->moveCaret(rowOfLeft(4), true, 0);
    QTest::keyClicks(view, "BC");
    const QStringList expected{"Amoved block one", "moved block two", "moved block three", "BCkeep 1",
                               "keep 2",           "keep 3",          "keep 4",            ""};
    EXPECT_EQ(controller->documentLines(path("a.txt")), expected);
    EXPECT_EQ(view->currentSideLines(true), expected);
    ASSERT_TRUE(QTest::qWaitFor([&] { return p->state()->runGeneration() == p->state()->settledGeneration(); }, 30000));
    EXPECT_EQ(controller->documentLines(path("a.txt")), expected);
    EXPECT_EQ(view->currentSideLines(true), expected);
}

TEST_F(PageFixture, TabsOfOnePathShareItsDocumentAndFollowEachOthersEditsAtOnce) {
    // Two pages of b.txt read one document. A line break in the first shows in the second at
    // once, before its run ends: its caret stays on its line, and a key typed there lands on that
    // line and keeps the first page's edit.
    write("a.txt", "one\ntwo\nthree\n");
    write("b.txt", "one\ntwo\nthree\n");
    write("c.txt", "x\n");
    auto first = page("a.txt", "b.txt");
    auto second = page("c.txt", "b.txt");
    ASSERT_TRUE(settled(*first) && settled(*second));
    const auto doc = controller->document(path("b.txt"));
    EXPECT_EQ(first->state()->document(false), doc);
    EXPECT_EQ(second->state()->document(false), doc);
    auto rowOfRight = [](TextDiffView *view, int line) {
        const DiffRows &rows = *view->inputs().changes;
        for (int i = 0; i < rows.size(); ++i)
            if (rows[i].rightLine == line)
                return i;
        return -1;
    };
    TextDiffView *a = first->view(), *b = second->view();
    b->moveCaret(rowOfRight(b, 3), false, 0);
    a->moveCaret(rowOfRight(a, 1), false, 3);
    QTest::keyClick(a, Qt::Key_Return);
    EXPECT_EQ(b->lineTextAt(*b->state().caretRow, false), "three");
    QTest::keyClicks(b, ">");
    QStringList expected{"one", "", "two", ">three", ""};
    EXPECT_EQ(controller->documentLines(path("b.txt")), expected);
    EXPECT_EQ(a->currentSideLines(false), expected);

    auto bothSettled = [&] {
        for (TextComparePage *p : {first.get(), second.get()})
            if (!QTest::qWaitFor([&] { return p->state()->runGeneration() == p->state()->settledGeneration(); }, 30000))
                return false;
        return true;
    };
    ASSERT_TRUE(bothSettled());
    // With no run reading it, the text is edited in place: a key writes into the same list.
    second->state()->endTypingGroup(); // a step of its own, however fast the runs were
    const QString *firstLine = &doc->lines().at(0);
    QTest::keyClicks(b, "!");
    EXPECT_EQ(&doc->lines().at(0), firstLine);
    expected[3] = ">!three";
    ASSERT_TRUE(bothSettled());
    EXPECT_EQ(doc->lines(), expected);
    for (TextDiffView *view : {a, b}) {
        QStringList right;
        for (const DiffLine &row : *view->inputs().changes)
            if (row.rightText)
                right << *row.rightText;
        EXPECT_EQ(right, expected);
    }
    // Undo reaches both pages at once too.
    QTest::keyClick(b, Qt::Key_Z, Qt::ControlModifier);
    expected[3] = ">three";
    EXPECT_EQ(doc->lines(), expected);
    EXPECT_EQ(a->lineTextAt(rowOfRight(a, 4), false), ">three");
    QTest::keyClick(b, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(read("b.txt"), "one\n\ntwo\n>three\n");
    EXPECT_FALSE(doc->isEdited());
}

TEST_F(PageFixture, ATabThatReadsTheFileAnewLeadsTheOtherTabsOfItWithoutEndlessRuns) {
    // The second tab reads the shared file in another encoding: the first shows that text too
    // (one document per path), and neither sets the other running again and again.
    write("a.txt", "x\n");
    write("u.txt", "caf\xc3\xa9\n");
    auto first = page("a.txt", "u.txt");
    auto second = page("a.txt", "u.txt");
    ASSERT_TRUE(settled(*first) && settled(*second));
    EXPECT_EQ(first->state()->rightLines()->value(0), QString::fromUtf8("caf\xc3\xa9"));
    second->state()->setSideEncoding(false, QStringLiteral("Latin-1"));
    const QString latin1 = QString::fromLatin1("caf\xc3\xa9");
    auto firstRight = [](TextComparePage &p) {
        TextDiffView *view = p.view();
        const DiffRows &rows = *view->inputs().changes;
        for (int i = 0; i < rows.size(); ++i)
            if (rows[i].rightLine == 1)
                return std::pair{view->lineTextAt(i, false), rows[i].rightText.value_or(QString())};
        return std::pair{QString(), QString()};
    };
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return firstRight(*first) == std::pair{latin1, latin1} && firstRight(*second) == std::pair{latin1, latin1};
    }, 30000));
    auto generations = [&] { return std::pair{first->state()->runGeneration(), second->state()->runGeneration()}; };
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const auto g = generations();
        QTest::qWait(300);
        return g == generations() && first->state()->runGeneration() == first->state()->settledGeneration();
    }, 30000));
    EXPECT_EQ(firstRight(*first), (std::pair{latin1, latin1}));
    EXPECT_FALSE(controller->hasDocumentLines(path("u.txt")));
}

TEST_F(PageFixture, ExportWritesThePatchWhereTheDialogSays) {
    write("a.txt", "one\ntwo\n");
    write("b.txt", "one\nTWO\n");
    auto env = environment();
    QList<FileDialogRequest> requests;
    env.pickSaveFile = [&](const FileDialogRequest &r) -> std::optional<QString> {
        requests << r;
        return path("out.patch");
    };
    auto p = std::make_unique<TextComparePage>(env, openTab("a.txt", "b.txt"));
    p->show();
    ASSERT_TRUE(settled(*p));
    p->view()->inputs().onExport("patch");
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].defaultFileName, "comparison.patch");
    EXPECT_TRUE(read("out.patch").contains("-two\n+TWO\n")) << read("out.patch").toStdString();
    EXPECT_EQ(notices, QStringList({appLocalizationsOf().exportedSuccessfully()}));
}

TEST_F(PageFixture, F5ReadsTheFilesAgainWithTheLoadingState) {
    write("a.txt", "same\n");
    write("b.txt", "same\n");
    auto p = page("a.txt", "b.txt");
    ASSERT_TRUE(settled(*p));
    EXPECT_TRUE(tabIdentical());
    write("b.txt", "other\n");
    QTest::keyClick(p->view(), Qt::Key_F5);
    EXPECT_TRUE(p->state()->isLoading());
    ASSERT_TRUE(settled(*p));
    EXPECT_FALSE(tabIdentical());
}

TEST_F(PageFixture, ExternalChangesRaiseOneDialogForTheExactPath) {
    const auto &t = appLocalizationsOf();
    write("a.txt", "left\n");
    write("b.txt", "right\n");
    write("A.TXT", "another file\n");
    auto p = page("a.txt", "b.txt");
    ASSERT_TRUE(settled(*p));
    ASSERT_TRUE(p->state()->watch(true) && p->state()->watch(false));

    // Another file of the folder, one that differs only in case, and a deletion: no dialog.
    write("A.TXT", "changed\n");
    write("other.txt", "x\n");
    QTest::qWait(700);
    EXPECT_TRUE(asked.isEmpty());

    // Three writes within 300 ms: one dialog; "Keep my changes" keeps the edit.
    p->state()->storeSideLines(false, {"my edit", ""});
    answers << 1;
    for (int i = 0; i < 3; ++i) {
        write("b.txt", QByteArray("outside ") + QByteArray::number(i) + "\n");
        QTest::qWait(50);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked.size() == 1; }, 5000));
    EXPECT_EQ(asked[0].title, t.fileModifiedExternally());
    // The question names the file that changed, then asks.
    EXPECT_EQ(asked[0].body, QDir::toNativeSeparators(path("b.txt")) + "\n\n" + t.fileModifiedExternallyPrompt());
    ASSERT_EQ(asked[0].buttons.size(), 3);
    EXPECT_EQ(asked[0].buttons[0].label, t.reload());
    EXPECT_EQ(asked[0].buttons[1].label, t.keepMyChanges());
    EXPECT_EQ(asked[0].buttons[2].label, t.discardMyChanges());
    QTest::qWait(400);
    EXPECT_EQ(asked.size(), 1);
    EXPECT_TRUE(controller->hasDocumentLines(path("b.txt")));

    // While the dialog for one side is open, a change of the other side raises no second one.
    // "Discard my changes" drops the edit and the rows show the file at once.
    answers << 2;
    whileAsking = [&] {
        whileAsking = nullptr;
        write("a.txt", "left changed meanwhile\n");
        QTest::qWait(700);
    };
    write("b.txt", "outside final\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked.size() == 2; }, 5000));
    ASSERT_TRUE(settled(*p));
    QTest::qWait(500);
    EXPECT_EQ(asked.size(), 2);
    EXPECT_FALSE(controller->hasDocumentLines(path("b.txt")));
    EXPECT_EQ(p->state()->rightLines()->value(0), "outside final");

    // Reload reads the file again.
    answers << 0;
    write("a.txt", "left reloaded\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked.size() == 3; }, 5000));
    EXPECT_TRUE(asked[2].body.startsWith(QDir::toNativeSeparators(path("a.txt")) + "\n"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return p->state()->leftLines()->value(0) == "left reloaded"; }, 30000));

    QFile::remove(path("a.txt"));
    QTest::qWait(700);
    EXPECT_EQ(asked.size(), 3);
}

} // namespace

TEST_F(PageFixture, JapaneseComposedThroughAnInputMethodIsSavedAsOneUndoStep) {
    write("l.txt", "one\ntwo\n");
    write("r.txt", "one\ntwo\n");
    auto p = page("l.txt", "r.txt");
    ASSERT_TRUE(settled(*p));
    TextDiffView *view = p->view();
    QWidget *im = view; // what an input method sees of the view
    EXPECT_TRUE(view->testAttribute(Qt::WA_InputMethodEnabled));
    // Before the first click places the caret the view already takes composed text, so that an
    // input method is given the focus with the view.
    EXPECT_TRUE(im->inputMethodQuery(Qt::ImEnabled).toBool());
    view->moveCaret(1, false, 3);
    EXPECT_TRUE(im->inputMethodQuery(Qt::ImEnabled).toBool());
    EXPECT_EQ(im->inputMethodQuery(Qt::ImSurroundingText).toString(), "two");
    EXPECT_EQ(im->inputMethodQuery(Qt::ImCursorPosition).toInt(), 3);
    // The candidate window goes where the caret is: in the right pane, on the second row.
    const QRect caret = im->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    const QRect rightPane(view->pane(false)->mapTo(view, QPoint(0, 0)), view->pane(false)->size());
    EXPECT_TRUE(rightPane.contains(caret.topLeft())) << caret.x() << "," << caret.y();

    // Composing shows the pre-edit text without touching the lines; the commit inserts it.
    const QString nihongo = QString::fromUtf8("日本語");
    QInputMethodEvent compose(QString::fromUtf8("にほんご"), {});
    QApplication::sendEvent(view, &compose);
    EXPECT_EQ(view->state().preedit, QString::fromUtf8("にほんご"));
    EXPECT_FALSE(controller->hasDocumentLines(path("r.txt")));
    QInputMethodEvent commit;
    commit.setCommitString(nihongo);
    QApplication::sendEvent(view, &commit);
    EXPECT_TRUE(view->state().preedit.isEmpty());
    EXPECT_EQ(controller->documentLines(path("r.txt")).value_or(QStringList()).value(1), QString::fromUtf8("two日本語"));
    EXPECT_EQ(im->inputMethodQuery(Qt::ImCursorPosition).toInt(), 6);

    // One undo step takes the whole commit back; redo brings it again.
    // The side's text: its held lines, or the file's own once nothing is held.
    auto rightLine = [&] {
        return controller->documentLines(path("r.txt"))
            .value_or(controller->editedDocuments().fileLines(path("r.txt")).value_or(QStringList()))
            .value(1);
    };
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(rightLine(), "two");
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(rightLine(), QString::fromUtf8("two日本語"));

    QTest::keyClick(view, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(read("r.txt"), QByteArray("one\ntwo\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\n"));
    EXPECT_EQ(read("l.txt"), "one\ntwo\n");
}
