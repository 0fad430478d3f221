// The merge page's state: settlements, reverts and their undo through the output document; the
// inputs kept apart from the output; saving (the question before conflicts are written, the
// failure notice, the exit code of a --merge start); and the runs numbered by generation.
#include "ui/compare/merge_page_state.h"

#include "ui/shell/window/dialogs.h"
#include "ui/text/side_file_watch.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "support/wait_until.h"

#include <memory>

using namespace pelidorn;

namespace {

const QString kStart = "<<<<<<< LEFT", kMid = "=======", kEnd = ">>>>>>> RIGHT";

void writeLines(const QString &path, const QStringList &lines) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(lines.join('\n').toUtf8());
}

QStringList fileLines(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split('\n') : QStringList{"<missing>"};
}

struct MergeFixture : ::testing::Test {
    QTemporaryDir dir;
    std::unique_ptr<SettingsStore> store;
    std::unique_ptr<AppController> controller;
    std::unique_ptr<MergePageState> state;
    QStringList notices, errors;
    QList<std::optional<int>> answers; // the answers of the save question, in order
    int questions = 0;
    int launchEnds = 0;

    QString file(const QString &name) { return dir.filePath(name); }

    void makeController(AppStart start = {}) {
        store = std::make_unique<SettingsStore>(dir.filePath("settings.ini"));
        start.autosavePath = dir.filePath("pelidorn_autosave.pelidorn");
        controller = std::make_unique<AppController>(*store, start);
    }

    // Writes the three inputs, opens a merge tab on them and builds its page state.
    void open(const QStringList &base, const QStringList &left, const QStringList &right, QString output = {}) {
        if (!controller)
            makeController();
        writeLines(file("base.txt"), base);
        writeLines(file("left.txt"), left);
        writeLines(file("right.txt"), right);
        if (output.isNull())
            output = file("out.txt");
        controller->addMergeTab(file("base.txt"), file("left.txt"), file("right.txt"), output);
        makeState();
    }

    void makeState() {
        MergePageEnvironment env;
        env.controller = controller.get();
        env.notice = [this](const QString &t) { notices << t; };
        env.errorNotice = [this](const QString &t) { errors << t; };
        env.ask = [this](const ChoicePrompt &) {
            ++questions;
            return answers.isEmpty() ? std::optional<int>() : answers.takeFirst();
        };
        env.endMergeLaunch = [this] { ++launchEnds; };
        env.watchDebounceMs = 30;
        state = std::make_unique<MergePageState>(env, *controller->activeTab());
        state->start();
    }

    void merge() {
        const quint64 g = state->recomputeMerge();
        ASSERT_GT(g, 0u);
        ASSERT_TRUE(waitUntil([&] { return !state->busy; }, 20000));
    }

    QStringList output() const { return controller->documentLines(state->tab().outputPath).value_or(QStringList{"<none>"}); }
};

// Chunk 0: B conflicts; chunk 1: the left deleted E and changed G, which the right changed too:
// one conflict of both lines.
const QStringList kBase = {"A", "B", "C", "D", "E", "G"};
const QStringList kLeft = {"A", "X", "C", "D", "g1"};
const QStringList kRight = {"A", "Y", "C", "D", "E", "g2"};
const QStringList kInitial = {"A", kStart, "X", kMid, "Y", kEnd, "C", "D", kStart, "g1", kMid, "E", "g2", kEnd};

TEST_F(MergeFixture, SettlementsRevertsAndTheirUndoChangeWhatIsShownAndSaved) {
    open(kBase, kLeft, kRight);
    merge();
    ASSERT_EQ(state->unresolvedCount(), 2);
    ASSERT_EQ(output(), kInitial);
    EXPECT_EQ(state->preview.size(), 5); // A, marker, C, D, marker: one marker per chunk

    // Each step: the operation, then the output, the open chunks and how many preview items.
    struct Step {
        const char *name;
        std::function<void()> act;
        QStringList output;
        int unresolved;
    };
    const QList<Step> steps = {
        {"both, right first", [&] { state->resolveChunk(0, AcceptMode::bothRightFirst); },
         {"A", "Y", "X", "C", "D", kStart, "g1", kMid, "E", "g2", kEnd}, 1},
        {"right keeps the E only the left deleted", [&] { state->resolveChunk(1, AcceptMode::right); },
         {"A", "Y", "X", "C", "D", "E", "g2"}, 0},
        {"revert chunk 0", [&] { state->revertChunk(0); },
         {"A", kStart, "X", kMid, "Y", kEnd, "C", "D", "E", "g2"}, 1},
        {"revert chunk 1: its one marker block again", [&] { state->revertChunk(1); }, kInitial, 2},
        {"undo the revert of chunk 1", [&] { state->undoOutputEdit(); },
         {"A", kStart, "X", kMid, "Y", kEnd, "C", "D", "E", "g2"}, 1},
        {"undo the revert of chunk 0", [&] { state->undoOutputEdit(); }, {"A", "Y", "X", "C", "D", "E", "g2"}, 0},
        {"undo right", [&] { state->undoOutputEdit(); },
         {"A", "Y", "X", "C", "D", kStart, "g1", kMid, "E", "g2", kEnd}, 1},
        {"redo right", [&] { state->redoOutputEdit(); }, {"A", "Y", "X", "C", "D", "E", "g2"}, 0},
        {"a new settlement drops the redo", [&] { state->resolveChunk(0, AcceptMode::left); },
         {"A", "X", "C", "D", "E", "g2"}, 0},
        {"redo does nothing now", [&] { state->redoOutputEdit(); }, {"A", "X", "C", "D", "E", "g2"}, 0},
    };
    for (const Step &s : steps) {
        s.act();
        EXPECT_EQ(output(), s.output) << s.name;
        EXPECT_EQ(state->unresolvedCount(), s.unresolved) << s.name;
        // What is shown follows the rows: the preview is the merged text without markers.
        EXPECT_EQ(writeMergedText(state->rows()), s.output) << s.name;
    }
    // A save after an undo writes what the undo restored.
    state->undoOutputEdit();
    ASSERT_TRUE(state->saveMergedResult());
    EXPECT_EQ(fileLines(file("out.txt")), (QStringList{"A", "Y", "X", "C", "D", "E", "g2"}));
    EXPECT_FALSE(controller->hasDocumentLines(file("out.txt")));
    EXPECT_EQ(notices.last(), "Output saved");
}

TEST_F(MergeFixture, AnOutputThatIsTheLeftInputIsNeverMergedAgain) {
    open({"a", "b", "c"}, {"a", "L", "c"}, {"a", "R", "c"}, QString());
    // As git's own conflict merge does: the output is the left file.
    controller->closeTab(0);
    controller->addMergeTab(file("base.txt"), file("left.txt"), file("right.txt"), file("left.txt"));
    makeState();
    merge();
    ASSERT_EQ(output(), (QStringList{"a", kStart, "L", kMid, "R", kEnd, "c"}));
    // F5 with the markers held as the left path's lines: the inputs stay as read.
    merge();
    EXPECT_EQ(output(), (QStringList{"a", kStart, "L", kMid, "R", kEnd, "c"}));
    state->resolveChunk(0, AcceptMode::right);
    answers = {1};
    ASSERT_TRUE(state->saveMergedResult());
    EXPECT_EQ(fileLines(file("left.txt")), (QStringList{"a", "R", "c"}));
    // The page's own save, and another F5, leave the settlement and the inputs alone.
    QTest::qWait(150);
    merge();
    EXPECT_EQ(state->document().inputs->left, (QStringList{"a", "L", "c"}));
    EXPECT_EQ(writeMergedText(state->rows()), (QStringList{"a", "R", "c"}));
    // Another program writing the left file makes it an input again.
    writeLines(file("left.txt"), {"a", "R", "c", "d"});
    ASSERT_TRUE(waitUntil([&] { return state->document().inputs->left.size() == 4 && !state->busy; }, 10000));
    EXPECT_EQ(writeMergedText(state->rows()), (QStringList{"a", "R", "c", "d"}));
}

TEST_F(MergeFixture, SavingWithConflictsAsksAndAFailedSaveKeepsEverything) {
    open({"a", "b"}, {"a", "L"}, {"a", "R"});
    merge();
    answers = {0}; // Cancel
    EXPECT_FALSE(state->saveMergedResult());
    EXPECT_EQ(questions, 1);
    EXPECT_FALSE(QFile::exists(file("out.txt")));

    // A target that cannot be written: the notice says why, and the text stays unsaved.
    controller->closeTab(0);
    controller->addMergeTab(file("base.txt"), file("left.txt"), file("right.txt"), file("missing/out.txt"));
    makeState();
    merge();
    state->resolveChunk(0, AcceptMode::left);
    EXPECT_FALSE(state->saveMergedResult());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("Save failed: ")) << errors[0].toStdString();
    EXPECT_EQ(controller->documentLines(file("missing/out.txt")), (QStringList{"a", "L"}));
    EXPECT_EQ(state->unresolvedCount(), 0);
    EXPECT_TRUE(notices.isEmpty());

    // No output path: the save dialog proposes merged.txt; the tab keeps its empty path.
    controller->closeTab(0);
    controller->addMergeTab(file("base.txt"), file("left.txt"), file("right.txt"), QString());
    makeState();
    std::optional<FileDialogRequest> asked;
    MergePageEnvironment env = state->environment();
    env.pickSaveFile = [&](const FileDialogRequest &r) {
        asked = r;
        return std::optional<QString>(file("chosen.txt"));
    };
    state = std::make_unique<MergePageState>(env, *controller->activeTab());
    merge();
    answers = {1};
    ASSERT_TRUE(state->saveMergedResult());
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->defaultFileName, "merged.txt");
    EXPECT_EQ(fileLines(file("chosen.txt")), (QStringList{"a", kStart, "L", kMid, "R", kEnd}));
    EXPECT_TRUE(state->tab().outputPath.isEmpty());
}

TEST_F(MergeFixture, AMergeStartExitsOneWhileConflictsAreLeftAndZeroWhenAllAreResolved) {
    AppStart start;
    start.isMergeLaunch = true;
    start.pendingMerge = MergeLaunchRequest{file("base.txt"), file("left.txt"), file("right.txt"), file("out.txt")};
    makeController(start);
    open({"a", "b", "c", "d"}, {"a", "L", "c", "L2"}, {"a", "R", "c", "R2"});
    merge();
    ASSERT_EQ(state->unresolvedCount(), 2);
    EXPECT_EQ(controller->mergeLaunchExitCode(), 1); // nothing saved yet
    state->resolveChunk(0, AcceptMode::left);
    answers = {1};
    ASSERT_TRUE(state->saveMergedResult());
    EXPECT_EQ(launchEnds, 1);
    EXPECT_EQ(controller->mergeLaunchExitCode(), 1);
    EXPECT_EQ(fileLines(file("out.txt")), (QStringList{"a", "L", "c", kStart, "L2", kMid, "R2", kEnd}));
    state->resolveChunk(1, AcceptMode::right);
    ASSERT_TRUE(state->saveMergedResult());
    EXPECT_EQ(questions, 1); // nothing left to ask about
    EXPECT_EQ(controller->mergeLaunchExitCode(), 0);
    EXPECT_EQ(fileLines(file("out.txt")), (QStringList{"a", "L", "c", "R2"}));
    // Undoing back into a conflict and saving again makes the start fail again.
    state->undoOutputEdit();
    answers = {1};
    ASSERT_TRUE(state->saveMergedResult());
    EXPECT_EQ(controller->mergeLaunchExitCode(), 1);
}

// A merge handed over by a later start: its caller learns the outcome once the tab is gone (or
// the window goes), from the last save of the output.
TEST_F(MergeFixture, AHandedOverMergeReportsItsTabsOutcomeWhenTheTabGoes) {
    struct Case {
        const char *name;
        QList<AcceptMode> settle; // chunks 0, 1, … settled in order before the save
        bool save;
        bool windowGoes; // the window ends instead of the tab closing
        int expected;
    };
    const QList<Case> cases = {
        {"every conflict settled and saved", {AcceptMode::left, AcceptMode::right}, true, false, 0},
        {"saved with a conflict left", {AcceptMode::left}, true, false, 1},
        {"settled but never saved", {AcceptMode::left, AcceptMode::right}, false, false, 1},
        {"closed untouched", {}, false, false, 1},
        {"window closed after a resolved save", {AcceptMode::left, AcceptMode::right}, true, true, 0},
        {"window closed unsaved", {AcceptMode::left}, false, true, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        makeController();
        writeLines(file("base.txt"), {"a", "b", "c", "d"});
        writeLines(file("left.txt"), {"a", "L", "c", "L2"});
        writeLines(file("right.txt"), {"a", "R", "c", "R2"});
        QList<int> told;
        controller->openMergeRequest({file("base.txt"), file("left.txt"), file("right.txt"), file("out.txt")},
                                     [&told](int code) { told << code; });
        const QString tabId = controller->activeTab()->id;
        ASSERT_TRUE(controller->awaitsMergeOutcome(tabId));
        QStringList ended;
        makeState();
        MergePageEnvironment env = state->environment();
        env.endAwaitedMerge = [&ended](const QString &id) { ended << id; };
        state = std::make_unique<MergePageState>(env, *controller->activeTab());
        merge();
        for (int chunk = 0; chunk < c.settle.size(); ++chunk)
            state->resolveChunk(chunk, c.settle[chunk]);
        answers = {1};
        if (c.save) {
            ASSERT_TRUE(state->saveMergedResult());
            // Saving ends the handed-over tab, not the window's own merge start.
            EXPECT_EQ(ended, QStringList{tabId});
            EXPECT_EQ(launchEnds, 0);
        }
        EXPECT_TRUE(told.isEmpty()); // nothing is told while the tab is open
        state.reset();
        if (c.windowGoes) {
            controller->settleAwaitedMerges();
        } else {
            controller->closeTab(controller->clampedActiveIndex());
        }
        EXPECT_EQ(told, QList<int>{c.expected});
        controller->settleAwaitedMerges(); // told once only
        EXPECT_EQ(told.size(), 1);
        QFile::remove(file("out.txt"));
    }
}

TEST_F(MergeFixture, OnlyTheNewestRunReachesThePage) {
    open({"A"}, {"B"}, {"A"});
    controller->setDocumentLines(file("right.txt"), {"A"});
    const quint64 first = state->recomputeMerge();
    controller->setDocumentLines(file("left.txt"), {"A"});
    controller->setDocumentLines(file("right.txt"), {"C"});
    const quint64 second = state->recomputeMerge();
    EXPECT_GT(second, first);
    ASSERT_TRUE(waitUntil([&] { return !state->busy; }, 20000));
    QTest::qWait(50); // give a stale answer the chance to arrive as well
    EXPECT_EQ(output(), QStringList{"C"});
    MergeJobResult stale;
    stale.generation = first;
    EXPECT_FALSE(state->receiveMergeResult(stale));
    EXPECT_EQ(output(), QStringList{"C"});
}

TEST_F(MergeFixture, AnUnreadableInputShowsTheErrorPanel) {
    open({"a"}, {"b"}, {"c"});
    QFile::remove(file("right.txt"));
    merge();
    EXPECT_EQ(state->errorText, "Failed to read one or both files.");
    writeLines(file("right.txt"), {"c"});
    merge();
    EXPECT_FALSE(state->errorText);
}

// A merge that answers after its page is gone is dropped with the page's state.
TEST_F(MergeFixture, AnAnswerAfterThePageIsGoneIsDropped) {
    QStringList big;
    for (int i = 0; i < 20000; ++i)
        big << QString::number(i);
    open(big, big + QStringList{"x"}, QStringList{"y"} + big);
    state->recomputeMerge();
    state.reset();
    QTest::qWait(300);
    EXPECT_FALSE(controller->hasDocumentLines(file("out.txt")));
}

} // namespace
