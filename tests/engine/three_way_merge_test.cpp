/*
 * Runs small word lists, one word standing for one line, through a three-way merge and checks the
 * rows, the merged text and the preview built from them. The usual path is threeWayMerge, then
 * withDefaultResolutions, then writeMergedText. Statuses and chunk ids are folded into short
 * strings with one character per row, so a failure shows which row differs. The resolution and
 * preview tests continue from merged rows or build MergeLine values by hand. Rows are passed on as
 * values and stay unchanged, which lets one merge be resolved in several ways within a test.
 */
#include "engine/three_way_merge.h"


#include <gtest/gtest.h>

using namespace pelidorn;

namespace {

// The two colours differ so that a preview line credited to the wrong side fails its comparison.
constexpr ArgbColour kLeft = 0xFF112233;
constexpr ArgbColour kRight = 0xFF445566;

// Order matters: index 0 opens a block, 1 separates its sides and 2 closes it. The texts must
// equal what writeMergedText writes, character for character.
const QStringList kMarkers = {"<<<<<<< LEFT", "=======", ">>>>>>> RIGHT"};

// Splitting an empty QString gives a list holding one empty string, which would be a file with one
// blank line. The guard makes "" a file without lines, as the empty cases need.
QStringList split(const QString &s) {
    return s.isEmpty() ? QStringList{} : s.split(' ');
}

// Statuses as letters: u unchanged, L leftChanged, R rightChanged, B bothSame, C conflict.
QString statusLetters(const QVector<MergeLine> &lines) {
    QString out;
    // The status value is the index into the letters, so their order must follow the enumerators:
    // value 2 picks R. An enumerator added in the middle shifts the letters after it.
    for (const auto &l : lines)
        out += QString("uLRBC")[int(l.status)];
    return out;
}

// Chunk ids as digits, "-" for none.
QString chunkDigits(const QVector<MergeLine> &lines) {
    QString out;
    // Ids are joined without a separator, so a column matches a row only while ids stay below 10.
    for (const auto &l : lines)
        out += l.conflictId ? QString::number(*l.conflictId) : QString("-");
    return out;
}

} // namespace

TEST(ThreeWayMerge, AlignsTheTwoVersionsAndMergesWithDefaults) {
    struct Case {
        const char *what;
        QString base, left, right;
        // Both strings have one character per row and the same length. "uCCu" with "-00-" means
        // four rows, of which the middle two are conflict rows of the one chunk 0.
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
        {"different insertions at one place", "A B", "A X B", "A Y Z B", "uCCu", "-00-", "A < X = Y Z > B"},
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
        // Markers are put in after the split because two of them contain a space and would
        // otherwise break into two lines.
        for (auto &word : expected)
            word = word == "<" ? kMarkers[0] : word == "=" ? kMarkers[1] : word == ">" ? kMarkers[2] : word;
        // Default resolutions settle one-sided and identical changes. A conflict stays open, so
        // its marker block is still in the text.
        EXPECT_EQ(writeMergedText(withDefaultResolutions(result.lines)), expected);
        // Every base line lands in exactly one merge line, in order.
        QStringList bases;
        // Rows for inserted lines have no base text and are passed over. A base line that was
        // lost, doubled or moved makes the two lists differ.
        for (const auto &l : result.lines)
            if (l.baseText)
                bases << *l.baseText;
        EXPECT_EQ(bases, split(c.base));
    }
}

TEST(ThreeWayMerge, LineNumbersAndTextsOfAConflict) {
    const auto lines = threeWayMerge({"A", "B", "C"}, {"A", "X", "C"}, {"A", "C", "Y"}).lines;
    // An ASSERT ends the test here, so lines[1] below is not read past the end.
    ASSERT_GE(lines.size(), 2);
    const MergeLine &b = lines[1];
    EXPECT_EQ(b.baseLine, 2);
    EXPECT_EQ(b.baseText, "B");
    EXPECT_EQ(b.leftLine, 2);
    EXPECT_EQ(b.leftText, "X");
    EXPECT_EQ(b.status, ThreeWayStatus::conflict);
    // The merge alone resolves no conflict; a resolution is added by a later step.
    EXPECT_FALSE(b.resolvedLines.has_value());
    // Leaving out the diff options must give the same rows as running the job with
    // defaultDiffOptions.
    EXPECT_EQ(threeWayMerge({"A", "B", "C"}, {"A", "X", "C"}, {"A", "B", "C"}).lines,
              runThreeWayMergeJob({{"A", "B", "C"}, {"A", "X", "C"}, {"A", "B", "C"}, defaultDiffOptions()}).lines);
}

TEST(ThreeWayMerge, AlignmentPlacesInsertionsBeforeTheOtherSidesNextBaseLine) {
    // Hand-made rows: the left inserts N before base line 2, the right deletes base line 2. The
    // insertion touches the deletion, so both lines are one conflict.
    const DiffRows toLeft = {DiffLine::same(1, 1, "A", "A"), DiffLine::added(2, "N"), DiffLine::same(2, 3, "B", "B")};
    const DiffRows toRight = {DiffLine::same(1, 1, "A", "A"), DiffLine::removed(2, "B")};
    const auto lines = alignThreeWay(toLeft, toRight);
    EXPECT_EQ(statusLetters(lines), "uCC");
    EXPECT_EQ(chunkDigits(lines), "-00");
    EXPECT_EQ(lines[1].leftText, "N");
    EXPECT_FALSE(lines[1].baseLine.has_value());
    EXPECT_EQ(lines[2].baseLine, 2);
    EXPECT_EQ(lines[2].leftLine, 3);
    EXPECT_FALSE(lines[2].rightText.has_value());
    // The left half shows B although the left did not change it, because the block holds the whole
    // of each side's text. The right half is empty since that side deleted B and lacks N. Row A is
    // written as it is, without a resolution.
    EXPECT_EQ(writeMergedText(lines), (QStringList{"A", kMarkers[0], "N", "B", kMarkers[1], kMarkers[2]}));
}

namespace {

// Words to lines: "<", "=" and ">" stand for the marker lines, "_" for an empty line.
QStringList mergedWords(const QString &words) {
    // A "_" at the end of a case is the empty last line left by a final line break, so "A B _" is
    // a text that ends with a break and "A B" one that does not.
    QStringList out = split(words);
    for (auto &word : out)
        word = word == "<" ? kMarkers[0] : word == "=" ? kMarkers[1] : word == ">" ? kMarkers[2] : word == "_" ? "" : word;
    return out;
}

// The same merged text with the two sides of every marker block swapped.
QString mirrored(const QString &words) {
    // Works on the short words, so "A < P Q = B > D" becomes "A < B = P Q > D". Words outside a
    // block keep their place.
    QStringList out, left, right;
    int part = 0; // 0 outside a block, 1 left, 2 right
    for (const QString &w : split(words)) {
        if (w == "<") {
            part = 1;
        } else if (w == "=") {
            part = 2;
        } else if (w == ">") {
            // The block is written only when it closes, since the right side has to go first and
            // is complete only now.
            out << "<" << right << "=" << left << ">";
            // Without clearing, a second block would repeat the lines of the first.
            left.clear();
            right.clear();
            part = 0;
        } else {
            (part == 0 ? out : part == 1 ? left : right) << w;
        }
    }
    return out.join(' ');
}

} // namespace

// A change of one side that overlaps or touches a change of the other is a conflict unless both
// made the same change; the conflict is one block holding every line of each side. Each case runs
// in both directions.
TEST(ThreeWayMerge, ChangesThatMeetConflictWholeInBothDirections) {
    struct Case {
        const char *what;
        QString base, one, other;
        QString merged; // with one as the left side
    };
    // In "adjacent edits" one side changes B and the other changes C. The changes touch, so the
    // block spans both lines and shows P C against B Q, unchanged words included. An unchanged
    // line between two changes keeps them apart, as B does in "insertions into neighbouring gaps".
    // Equal lines at the start of a dispute stay outside the block, as X does in "same first line,
    // then a dispute". In the last case the dropped final break touches the insertion of C, so one
    // side of the block is empty.
    const QList<Case> cases = {
        {"insert inside a rewrite", "A B C D", "A P Q D", "A B X C D", "A < P Q = B X C > D"},
        {"insert inside a delete", "A B C D", "A D", "A B X C D", "A < = B X C > D"},
        {"insert at the start of a rewrite", "A B C D", "A P C D", "A X B C D", "A < P = X B > C D"},
        {"insert at the end of a rewrite", "A B C D", "A P C D", "A B X C D", "A < P = B X > C D"},
        {"adjacent edits", "A B C D", "A P C D", "A B Q D", "A < P C = B Q > D"},
        {"rewrite over two changes", "A B C D E", "A P Q R E", "A X C Y E", "A < P Q R = X C Y > E"},
        {"both insert in one gap", "A B", "A X B", "A Y B", "A < X = Y > B"},
        {"both insert alike in one gap", "A B", "A X B", "A X B", "A X B"},
        {"same change, and a change apart", "A B C D E", "A X C D E", "A X C D Z", "A X C D Z"},
        {"same first line, then a dispute", "A B C", "A X Y C", "A X Z C", "A X < Y = Z > C"},
        {"insertions into neighbouring gaps", "A B C", "A X B C", "A B Y C", "A X B Y C"},
        {"changes two lines apart", "A B C D", "P B C D", "A B C Q", "P B C Q"},
        {"insert among repeated lines", "a } } b", "a } } } b", "a } } b c", "a } } } b c"},
        {"CRLF lines", "A\r B\r C\r _", "A\r X\r C\r _", "A\r B\r C\r D\r _", "A\r X\r C\r D\r _"},
        {"final break dropped, far change", "A B C _", "A B C", "X B C _", "X B C"},
        {"final break dropped, line added", "A B _", "A B", "A B C _", "A B < = C _ >"},
    };
    for (const auto &c : cases) {
        // Swapping the inputs must swap the sides of each block and change nothing else, so a rule
        // that favours one side shows up here.
        for (const bool swapped : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (swapped ? ", sides swapped" : ""));
            auto lines = [](const QString &words) {
                QStringList out = mergedWords(words);
                for (auto &l : out)
                    l.replace("\\r", "\r");
                return out;
            };
            const QStringList one = lines(c.one), other = lines(c.other);
            const auto merged = withDefaultResolutions(
                threeWayMerge(lines(c.base), swapped ? other : one, swapped ? one : other).lines);
            // Mirroring has to come before the words are expanded, because mirrored recognises
            // "<", "=" and ">" but not the full marker lines.
            const QStringList expected = lines(swapped ? mirrored(c.merged) : c.merged);
            EXPECT_EQ(writeMergedText(merged), expected);
            // An open conflict writes one block, so the count must equal the number of opening
            // markers; for a clean merge both are 0.
            EXPECT_EQ(countUnresolvedConflicts(merged), expected.count(kMarkers[0]));
        }
    }
}

TEST(MergeResolution, BothSidesOfAConflictAreTakenWholeNotInterleaved) {
    const auto lines = withDefaultResolutions(threeWayMerge({"A", "B", "C", "D"}, {"A", "P", "Q", "D"},
                                                            {"A", "B", "X", "C", "D"}).lines);
    ASSERT_EQ(countUnresolvedConflicts(lines), 1);
    // Row 0 is the unchanged A and has no id. Row 1 is the first row of the only conflict, so its
    // id can be read.
    const int chunk = *lines[1].conflictId;
    using Items = QList<MergeOutputItem>;
    auto out = [chunk](const QString &t, ArgbColour c, LineSource s) {
        return MergeOutputItem{MergeOutputLine{t, c, s, chunk}};
    };
    // The left lines P Q come out as one run before the right lines B X C. Taking both sides row
    // by row would mix them.
    const auto leftFirst = withChunkResolved(lines, chunk, AcceptMode::bothLeftFirst);
    EXPECT_EQ(writeMergedText(leftFirst), (QStringList{"A", "P", "Q", "B", "X", "C", "D"}));
    const Items preview = buildMergePreview(leftFirst, kLeft, kRight);
    // A, the five lines of the chunk and D make 7. The ASSERT protects the slice below, which
    // leaves out A and D.
    ASSERT_EQ(preview.size(), 7);
    EXPECT_EQ(preview.mid(1, 5), (Items{out("P", kLeft, LineSource::left), out("Q", kLeft, LineSource::left),
                                        out("B", kRight, LineSource::right), out("X", kRight, LineSource::right),
                                        out("C", kRight, LineSource::right)}));
    // Starts again from the open rows, not from leftFirst, so the earlier choice has no influence.
    const auto rightFirst = withChunkResolved(lines, chunk, AcceptMode::bothRightFirst);
    EXPECT_EQ(writeMergedText(rightFirst), (QStringList{"A", "B", "X", "C", "P", "Q", "D"}));
    // The order is A B X C P, so index 4 is the first left line after the right ones and must
    // switch back to the left colour.
    EXPECT_EQ(buildMergePreview(rightFirst, kLeft, kRight)[4], out("P", kLeft, LineSource::left));
    EXPECT_EQ(writeMergedText(withChunkResolved(lines, chunk, AcceptMode::right)),
              (QStringList{"A", "B", "X", "C", "D"}));
}

TEST(ThreeWayMerge, LargeFilesAreAlignedNotPairedLineByLine) {
    // Above the line diff's size limit: an insertion near the top on the left and a change
    // near the bottom on the right must merge cleanly.
    QStringList base;
    for (int i = 0; i < 30000; ++i)
        base << QString("line %1").arg(i);
    QStringList left = base;
    // From here the left runs one line ahead of the base. Pairing by position would mark nearly
    // all later lines as changed and turn the edit on the right into a conflict.
    left.insert(10, "inserted");
    QStringList right = base;
    right[29990] = "changed";
    const auto lines = withDefaultResolutions(threeWayMerge(base, left, right).lines);
    EXPECT_EQ(countUnresolvedConflicts(lines), 0);
    QStringList expected = left;
    // The right changed index 29990. The line inserted above it moves that line to 29991 in the
    // merged text.
    expected[29991] = "changed";
    EXPECT_TRUE(writeMergedText(lines) == expected); // 30,000 lines: too long to print

    // Nothing in common, and nothing but one repeated line: both finish and merge to the left.
    QStringList unrelated;
    QStringList repeated;
    QStringList repeatedEdited;
    for (int i = 0; i < 30000; ++i) {
        unrelated << QString("other %1").arg(i);
        repeated << "same";
        // The remainder is 0 at 0, 3, 6 and so on, so 10,000 of the 30,000 lines are edits between
        // identical lines, which gives the aligner very many equal matches to choose from.
        repeatedEdited << (i % 3 ? "same" : "edit");
    }
    // The right side equals the base, so whatever the alignment, the result must be the left text
    // without conflicts.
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
        // An empty list is a resolution too, one that leaves no lines. Only an unset resolvedLines
        // means the row is open.
        if (resolved)
            l.resolvedLines = QStringList{};
        return l;
    };
    MergeLine changed;
    changed.status = ThreeWayStatus::leftChanged;
    changed.conflictId = 3;
    MergeLine noId;
    noId.status = ThreeWayStatus::conflict;
    // The two rows of chunk 0 count once and chunk 2 counts once. Chunk 1 is resolved, changed is
    // not a conflict, and noId belongs to no chunk, so the result is 2.
    EXPECT_EQ(countUnresolvedConflicts({conflict(0, false), conflict(0, false), conflict(1, true), conflict(2, false),
                                        changed, noId}),
              2);
    EXPECT_EQ(countUnresolvedConflicts({}), 0);
}

TEST(MergePreview, ItemsBySourceColourAndChunk) {
    // No status is set: a fresh MergeLine counts as unchanged and belongs to no chunk.
    MergeLine same;
    same.baseText = "A";
    MergeLine left;
    left.status = ThreeWayStatus::leftChanged;
    left.baseText = "b";
    left.leftText = "L";
    left.conflictId = 0;
    // The copy keeps "L" as its left text, so the "R" expected below proves that the status picks
    // the side.
    MergeLine right = left;
    right.status = ThreeWayStatus::rightChanged;
    right.rightText = "R";
    // Only the left text is set here. An identical change is therefore read from the left and
    // shown in the left colour.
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
    // The merged text has one block for the chunk's run of conflict lines, all their lines inside.
    EXPECT_EQ(writeMergedText({conflict, conflict, insertion}),
              (QStringList{kMarkers[0], "x", "x", kMarkers[1], "y", "y", "y", kMarkers[2]}));

    // Resolved one-sided and identical changes take their side's colour.
    const auto defaults = withDefaultResolutions({left, right, both});
    // Once resolved, these items carry their chunk id, while the open one-sided changes above were
    // shown without one.
    EXPECT_EQ(buildMergePreview(defaults, kLeft, kRight),
              (Items{out("L", kLeft, LineSource::left, 0), out("R", kRight, LineSource::right, 0),
                     out("L", kLeft, LineSource::left, 0)}));

    struct Case {
        const char *what;
        MergeLine line;
        Items expected;
    };
    // With a both mode, lines are credited to the side they came from in the chosen order, and a
    // side without text is skipped. In "edited beyond the sources" y uses up the only source line,
    // so "extra" has no side and no colour. A one-sided mode colours even "z", which the source
    // lacks. Without a mode nothing is credited to a side.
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
    // enumText puts the type name and a dot before the enumerator; enumName gives the enumerator
    // alone.
    EXPECT_EQ(enumText(ThreeWayStatus::rightChanged), "ThreeWayStatus.rightChanged");
    EXPECT_EQ(enumText(ThreeWayStatus::conflict), "ThreeWayStatus.conflict");
    EXPECT_EQ(enumText(AcceptMode::bothLeftFirst), "AcceptMode.bothLeftFirst");
    EXPECT_EQ(enumText(AcceptMode::left), "AcceptMode.left");
    EXPECT_EQ(enumName(LineSource::right), "right");
}
