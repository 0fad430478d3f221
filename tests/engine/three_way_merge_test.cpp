#include "engine/three_way_merge.h"


#include <gtest/gtest.h>

using namespace pelidorn;

namespace {

constexpr ArgbColour kLeft = 0xFF112233;
constexpr ArgbColour kRight = 0xFF445566;

const QStringList kMarkers = {"<<<<<<< LEFT", "=======", ">>>>>>> RIGHT"};

QStringList split(const QString &s) {
    return s.isEmpty() ? QStringList{} : s.split(' ');
}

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

} // namespace

TEST(ThreeWayMerge, AlignsTheTwoVersionsAndMergesWithDefaults) {
    struct Case {
        const char *what;
        QString base, left, right;
        QString statuses, chunks;
        QString mergedWithDefaults; // words; "<" ">" "=" stand for the marker lines
    };
    const QList<Case> cases = {
        {"left inserts", "A B", "A N B", "A B", "uLu", "-0-", "A N B"},
        {"right inserts", "A B", "A B", "A N B", "uRu", "-0-", "A N B"},
        {"conflict", "A B C", "A X C", "A Y C", "uCu", "-0-", "A < X = Y > C"},
        {"both alike", "A B C", "A X C", "A X C", "uBu", "-0-", "A X C"},
        {"left deletes", "A B C", "A C", "A B C", "uLu", "-0-", "A C"},
        {"right deletes", "A B C", "A B C", "A C", "uRu", "-0-", "A C"},
        {"both delete", "A B C", "A C", "A C", "uBu", "-0-", "A C"},
        {"different insertions at one place", "A B", "A X B", "A Y Z B", "uCRu", "-00-", "A < X = Y > Z B"},
        // The line diff pairs the last removed line of a run with the first added one.
        {"two chunks", "1 2 3 4 5 6 7 8", "1 a b 4 5 6 7 8", "1 2 3 4 5 6 c 8", "uLLLuuuRu", "-000---1-",
         "1 a b 4 5 6 c 8"},
        {"one side changed, the other deleted", "A B C", "A X C", "A C", "uCu", "-0-", "A < X = > C"},
        {"all empty", "", "", "", "", "", ""},
        {"empty base", "", "X", "", "L", "0", "X"},
        {"trailing insertions", "A", "A X", "A Y", "uC", "-0", "A < X = Y >"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const MergeResult result = threeWayMerge(split(c.base), split(c.left), split(c.right));
        EXPECT_EQ(statusLetters(result.lines), c.statuses);
        EXPECT_EQ(chunkDigits(result.lines), c.chunks);
        QStringList expected = split(c.mergedWithDefaults);
        for (auto &word : expected)
            word = word == "<" ? kMarkers[0] : word == "=" ? kMarkers[1] : word == ">" ? kMarkers[2] : word;
        EXPECT_EQ(writeMergedText(withDefaultResolutions(result.lines)), expected);
        // Every base line lands in exactly one merge line, in order.
        QStringList bases;
        for (const auto &l : result.lines)
            if (l.baseText)
                bases << *l.baseText;
        EXPECT_EQ(bases, split(c.base));
    }
}

TEST(ThreeWayMerge, LineNumbersAndTextsOfAConflict) {
    const auto lines = threeWayMerge({"A", "B", "C"}, {"A", "X", "C"}, {"A", "C", "Y"}).lines;
    ASSERT_GE(lines.size(), 2);
    const MergeLine &b = lines[1];
    EXPECT_EQ(b.baseLine, 2);
    EXPECT_EQ(b.baseText, "B");
    EXPECT_EQ(b.leftLine, 2);
    EXPECT_EQ(b.leftText, "X");
    EXPECT_EQ(b.status, ThreeWayStatus::conflict);
    EXPECT_FALSE(b.resolvedLines.has_value());
    EXPECT_EQ(threeWayMerge({"A", "B", "C"}, {"A", "X", "C"}, {"A", "B", "C"}).lines,
              runThreeWayMergeJob({{"A", "B", "C"}, {"A", "X", "C"}, {"A", "B", "C"}, defaultDiffOptions()}).lines);
}

TEST(ThreeWayMerge, AlignmentPlacesInsertionsBeforeTheOtherSidesNextBaseLine) {
    // Hand-made rows: the left inserts N before base line 2, the right deletes base line 2.
    const DiffRows toLeft = {DiffLine::same(1, 1, "A", "A"), DiffLine::added(2, "N"), DiffLine::same(2, 3, "B", "B")};
    const DiffRows toRight = {DiffLine::same(1, 1, "A", "A"), DiffLine::removed(2, "B")};
    const auto lines = alignThreeWay(toLeft, toRight);
    EXPECT_EQ(statusLetters(lines), "uLR");
    EXPECT_EQ(chunkDigits(lines), "-00");
    EXPECT_EQ(lines[1].leftText, "N");
    EXPECT_FALSE(lines[1].baseLine.has_value());
    EXPECT_EQ(lines[2].baseLine, 2);
    EXPECT_EQ(lines[2].leftLine, 3);
    EXPECT_FALSE(lines[2].rightText.has_value());
}

TEST(ThreeWayMerge, LargeFilesAreAlignedNotPairedLineByLine) {
    // Above the line diff's size limit: an insertion near the top on the left and a change
    // near the bottom on the right must merge cleanly.
    QStringList base;
    for (int i = 0; i < 30000; ++i)
        base << QString("line %1").arg(i);
    QStringList left = base;
    left.insert(10, "inserted");
    QStringList right = base;
    right[29990] = "changed";
    const auto lines = withDefaultResolutions(threeWayMerge(base, left, right).lines);
    EXPECT_EQ(countUnresolvedConflicts(lines), 0);
    QStringList expected = left;
    expected[29991] = "changed";
    EXPECT_TRUE(writeMergedText(lines) == expected); // 30,000 lines: too long to print

    // Nothing in common, and nothing but one repeated line: both finish and merge to the left.
    QStringList unrelated;
    QStringList repeated;
    QStringList repeatedEdited;
    for (int i = 0; i < 30000; ++i) {
        unrelated << QString("other %1").arg(i);
        repeated << "same";
        repeatedEdited << (i % 3 ? "same" : "edit");
    }
    const auto replaced = withDefaultResolutions(threeWayMerge(base, unrelated, base).lines);
    EXPECT_EQ(countUnresolvedConflicts(replaced), 0);
    EXPECT_TRUE(writeMergedText(replaced) == unrelated);
    const auto edited = withDefaultResolutions(threeWayMerge(repeated, repeatedEdited, repeated).lines);
    EXPECT_TRUE(writeMergedText(edited) == repeatedEdited);
}

TEST(MergeResolution, CountsChunksNotLines) {
    auto conflict = [](int id, bool resolved) {
        MergeLine l;
        l.status = ThreeWayStatus::conflict;
        l.conflictId = id;
        if (resolved)
            l.resolvedLines = QStringList{};
        return l;
    };
    MergeLine changed;
    changed.status = ThreeWayStatus::leftChanged;
    changed.conflictId = 3;
    MergeLine noId;
    noId.status = ThreeWayStatus::conflict;
    EXPECT_EQ(countUnresolvedConflicts({conflict(0, false), conflict(0, false), conflict(1, true), conflict(2, false),
                                        changed, noId}),
              2);
    EXPECT_EQ(countUnresolvedConflicts({}), 0);
}

TEST(MergePreview, ItemsBySourceColourAndChunk) {
    MergeLine same;
    same.baseText = "A";
    MergeLine left;
    left.status = ThreeWayStatus::leftChanged;
    left.baseText = "b";
    left.leftText = "L";
    left.conflictId = 0;
    MergeLine right = left;
    right.status = ThreeWayStatus::rightChanged;
    right.rightText = "R";
    MergeLine both = left;
    both.status = ThreeWayStatus::bothSame;
    MergeLine conflict;
    conflict.status = ThreeWayStatus::conflict;
    conflict.leftText = "x";
    conflict.rightText = "y";
    conflict.conflictId = 1;
    MergeLine insertion = conflict; // a conflict line that only the right side has
    insertion.leftText.reset();

    using Items = QList<MergeOutputItem>;
    auto out = [](const QString &t, std::optional<ArgbColour> c, LineSource s, std::optional<int> chunk) {
        return MergeOutputItem{MergeOutputLine{t, c, s, chunk}};
    };
    const auto unchanged = LineSource::unchanged;

    // Unresolved: base texts stand in, and a chunk of three open conflict lines is one marker.
    EXPECT_EQ(buildMergePreview({same, left, right, both, conflict, conflict, insertion}, kLeft, kRight),
              (Items{out("A", {}, unchanged, {}), out("b", {}, unchanged, {}), out("b", {}, unchanged, {}),
                     out("b", {}, unchanged, {}), UnresolvedConflictMarker{1}}));
    EXPECT_EQ(writeMergedText({conflict, conflict, insertion}).count(kMarkers[0]), 3);

    // Resolved one-sided and identical changes take their side's colour.
    const auto defaults = withDefaultResolutions({left, right, both});
    EXPECT_EQ(buildMergePreview(defaults, kLeft, kRight),
              (Items{out("L", kLeft, LineSource::left, 0), out("R", kRight, LineSource::right, 0),
                     out("L", kLeft, LineSource::left, 0)}));

    struct Case {
        const char *what;
        MergeLine line;
        Items expected;
    };
    const QList<Case> cases = {
        {"both, right first", withResolution(conflict, QStringList{"y", "x"}, AcceptMode::bothRightFirst),
         {out("y", kRight, LineSource::right, 1), out("x", kLeft, LineSource::left, 1)}},
        {"both, left first, left absent", withResolution(insertion, QStringList{"y"}, AcceptMode::bothLeftFirst),
         {out("y", kRight, LineSource::right, 1)}},
        {"left, with more lines than sources", withResolution(conflict, QStringList{"x", "z"}, AcceptMode::left),
         {out("x", kLeft, LineSource::left, 1), out("z", kLeft, LineSource::left, 1)}},
        {"edited beyond the sources", withResolution(insertion, QStringList{"y", "extra"}, AcceptMode::bothRightFirst),
         {out("y", kRight, LineSource::right, 1), out("extra", {}, unchanged, 1)}},
        {"no resolution", withResolution(conflict, QStringList{"q"}), {out("q", {}, unchanged, 1)}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(buildMergePreview({c.line}, kLeft, kRight), c.expected);
    }
}

TEST(MergeNames, TextForms) {
    EXPECT_EQ(enumText(ThreeWayStatus::rightChanged), "ThreeWayStatus.rightChanged");
    EXPECT_EQ(enumText(ThreeWayStatus::conflict), "ThreeWayStatus.conflict");
    EXPECT_EQ(enumText(AcceptMode::bothLeftFirst), "AcceptMode.bothLeftFirst");
    EXPECT_EQ(enumText(AcceptMode::left), "AcceptMode.left");
    EXPECT_EQ(enumName(LineSource::right), "right");
}
