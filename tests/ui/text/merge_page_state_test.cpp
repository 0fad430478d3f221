// The merge page's state: resolutions through it, and its background merge.
#include "ui/text/merge_page_state.h"

#include <QTest>

#include <gtest/gtest.h>

#include "support/wait_until.h"

#include <memory>

using namespace pelidorn;

namespace {

constexpr ArgbColour kLeft = 0xFF112233;
constexpr ArgbColour kRight = 0xFF445566;

const QStringList kMarkers = {"<<<<<<< LEFT", "=======", ">>>>>>> RIGHT"};

// Statuses as letters: u unchanged, L leftChanged, R rightChanged, B bothSame, C conflict.
QString statusLetters(const QList<MergeLine> &lines) {
    QString out;
    for (const auto &l : lines)
        out += QString("uLRBC")[int(l.status)];
    return out;
}

// Chunk ids as digits, "-" for none.
QString chunkDigits(const QList<MergeLine> &lines) {
    QString out;
    for (const auto &l : lines)
        out += l.conflictId ? QString::number(*l.conflictId) : QString("-");
    return out;
}

struct Recorder {
    QList<QPair<QString, QStringList>> edits;
    QList<QPair<QString, QStringList>> documents;
    int rebuilds = 0;
};

void watch(MergePageState &state, Recorder &rec) {
    state.outputPath = "/work/out.txt";
    state.leftColour = kLeft;
    state.rightColour = kRight;
    state.documents.recordEdit = [&rec](const QString &p, const QStringList &l) { rec.edits.append({p, l}); };
    state.documents.setDocumentLines = [&rec](const QString &p, const QStringList &l) { rec.documents.append({p, l}); };
    QObject::connect(&state, &MergePageState::rebuilt, [&rec] { ++rec.rebuilds; });
}

} // namespace

TEST(MergeResolution, ResolveClearAndCountThroughThePageState) {
    Recorder rec;
    MergePageState state;
    watch(state, rec);
    // Chunk 0: B conflicts; chunk 1: the left deleted E and changed G, which the right changed
    // too: one conflict of both lines.
    const MergeResult result = threeWayMerge({"A", "B", "C", "D", "E", "G"}, {"A", "X", "C", "D", "g1"},
                                             {"A", "Y", "C", "D", "E", "g2"});
    ASSERT_EQ(statusLetters(result.lines), "uCuuCC");
    ASSERT_EQ(chunkDigits(result.lines), "-0--11");
    ASSERT_TRUE(receiveMergeResult(state, state.generation, result));
    EXPECT_EQ(state.unresolvedCount, 2);
    EXPECT_EQ(rec.rebuilds, 1);
    EXPECT_TRUE(rec.edits.isEmpty());
    const QStringList initial = {"A", kMarkers[0], "X", kMarkers[1], "Y", kMarkers[2], "C", "D",
                                 kMarkers[0], "g1", kMarkers[1], "E", "g2", kMarkers[2]};
    ASSERT_EQ(rec.documents.size(), 1);
    EXPECT_EQ(rec.documents.last(), qMakePair(QString("/work/out.txt"), initial));
    EXPECT_EQ(state.preview.size(), 5); // A, marker, C, D, marker: one marker per chunk

    applyMergeResolution(state, 0, AcceptMode::bothRightFirst);
    EXPECT_EQ(state.unresolvedCount, 1);
    ASSERT_EQ(rec.edits.size(), 1);
    EXPECT_EQ(rec.edits.last().second, initial); // the undo step holds the text before the change
    EXPECT_EQ(rec.documents.last().second,
              (QStringList{"A", "Y", "X", "C", "D", kMarkers[0], "g1", kMarkers[1], "E", "g2", kMarkers[2]}));
    EXPECT_EQ(state.lines[1].resolution, AcceptMode::bothRightFirst);
    EXPECT_EQ(rec.rebuilds, 2);

    applyMergeResolution(state, 1, AcceptMode::right);
    EXPECT_EQ(state.unresolvedCount, 0);
    // "right" keeps the E that only the left deleted.
    EXPECT_EQ(rec.documents.last().second, (QStringList{"A", "Y", "X", "C", "D", "E", "g2"}));

    clearMergeResolution(state, 0);
    EXPECT_EQ(state.unresolvedCount, 1);
    EXPECT_EQ(state.lines[1].resolution, AcceptMode::bothRightFirst); // kept; only resolvedLines decides
    EXPECT_EQ(rec.documents.last().second,
              (QStringList{"A", kMarkers[0], "X", kMarkers[1], "Y", kMarkers[2], "C", "D", "E", "g2"}));

    // Clearing chunk 1 brings its one marker block back, with the E of the right inside it.
    clearMergeResolution(state, 1);
    EXPECT_EQ(state.unresolvedCount, 2);
    EXPECT_EQ(rec.documents.last().second, initial);
    EXPECT_EQ(rec.edits.size(), 4);
    for (const auto &e : rec.edits)
        EXPECT_EQ(e.first, "/work/out.txt");
}

TEST(MergeResolution, ClearingAnInsertionLeavesNothingBehind) {
    Recorder rec;
    MergePageState state;
    watch(state, rec);
    receiveMergeResult(state, state.generation, threeWayMerge({"A", "B"}, {"A", "N", "B"}, {"A", "B"}));
    EXPECT_EQ(rec.documents.last().second, (QStringList{"A", "N", "B"}));
    clearMergeResolution(state, 0);
    EXPECT_EQ(rec.documents.last().second, (QStringList{"A", "B"}));
    EXPECT_EQ(state.unresolvedCount, 0);
}

TEST(MergeBackground, OnlyTheNewestRequestReachesThePage) {
    Recorder rec;
    MergePageState state;
    watch(state, rec);
    const quint64 first = startThreeWayMerge(state, {{"A"}, {"B"}, {"A"}, defaultDiffOptions()});
    const quint64 second = startThreeWayMerge(state, {{"A"}, {"A"}, {"C"}, defaultDiffOptions()});
    EXPECT_GT(second, first);
    ASSERT_TRUE(waitUntil([&] { return rec.rebuilds > 0; }, 20000));
    QTest::qWait(50); // give a stale answer the chance to arrive as well
    EXPECT_EQ(rec.rebuilds, 1);
    EXPECT_EQ(rec.documents.last().second, QStringList{"C"});
    EXPECT_FALSE(receiveMergeResult(state, first, MergeResult{}));
    EXPECT_EQ(rec.rebuilds, 1);
}

// A merge that answers after its page is gone is dropped with the page's state.
TEST(MergeBackground, AnAnswerAfterThePageIsGoneIsDropped) {
    Recorder rec;
    auto state = std::make_unique<MergePageState>();
    watch(*state, rec);
    QStringList big;
    for (int i = 0; i < 20000; ++i)
        big << QString::number(i);
    startThreeWayMerge(*state, {big, big + QStringList{"x"}, QStringList{"y"} + big, defaultDiffOptions()});
    state.reset();
    QTest::qWait(300);
    EXPECT_EQ(rec.rebuilds, 0);
    EXPECT_TRUE(rec.documents.isEmpty());
}
