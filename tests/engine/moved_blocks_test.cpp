#include "engine/line_diff.h"
#include "engine/moved_blocks.h"

#include <gtest/gtest.h>

#include <random>

using namespace pelidorn;

namespace {

DiffLine same(int l, int r, const QString &t) { return DiffLine::same(l, r, t, t); }

DiffLine moved(std::optional<int> left, std::optional<int> right, const QString &text, int id) {
    DiffLine row;
    row.leftLine = left;
    row.rightLine = right;
    (left ? row.leftText : row.rightText) = text;
    row.status = DiffStatus::moved;
    row.moveId = id;
    return row;
}

QList<DiffStatus> statuses(const DiffRows &rows) {
    QList<DiffStatus> out;
    for (const DiffLine &r : rows)
        out << r.status;
    return out;
}

// Plain two-row Levenshtein similarity, as the comparison defines it.
double plainSimilarity(const QString &a, const QString &b) {
    if (a == b)
        return 1;
    if (a.isEmpty() || b.isEmpty())
        return 0;
    std::vector<int> prev(size_t(b.size()) + 1), cur(prev.size());
    for (int j = 0; j <= b.size(); ++j)
        prev[size_t(j)] = j;
    for (int i = 1; i <= a.size(); ++i) {
        cur[0] = i;
        for (int j = 1; j <= b.size(); ++j)
            cur[size_t(j)] = std::min({prev[size_t(j - 1)] + (a[i - 1] == b[j - 1] ? 0 : 1), prev[size_t(j)] + 1,
                                       cur[size_t(j - 1)] + 1});
        prev.swap(cur);
    }
    return 1.0 - double(prev[size_t(b.size())]) / double(std::max(a.size(), b.size()));
}

} // namespace

TEST(DetectMovedBlocks, ExactBlockBecomesTwoHalvesWithOneId) {
    const DiffLine keepMe = [] {
        DiffLine r = DiffLine::removed(1, "a");
        r.groupId = 5; // nothing but the own side survives
        return r;
    }();
    const DiffRows rows{keepMe, DiffLine::removed(2, "b"), same(3, 1, "c"), DiffLine::added(2, "a"),
                        DiffLine::added(3, "b")};
    const DiffRows out = detectMovedBlocks(rows, defaultDiffOptions());
    EXPECT_EQ(out, (DiffRows{moved(1, {}, "a", 1), moved(2, {}, "b", 1), same(3, 1, "c"), moved({}, 2, "a", 1),
                             moved({}, 3, "b", 1)}));
}

TEST(DetectMovedBlocks, NearPassNeedsSimilarityStrictlyAboveTheThreshold) {
    struct Case {
        const char *removed, *added;
        bool moves;
    };
    const Case cases[] = {
        {"x = 1", "x = 2", false},                  // 0.8
        {"total_count = 10", "total_count = 11", true}, // 0.9375
        {"abcdefghijklmnopqrstuvwxy", "abcdefghijklmnopqrstuABCD", false}, // exactly 0.84 is not above
        {"abcdefghijklmnopqrstuvwxy", "abcdefghijklmnopqrstuvwxA", true},  // 0.96
        {"abcdefghijklmnopqrstuvwxy", "abcdefghijklmnopqrstu", false},     // length ratio 0.16, distance 4: 0.84
    };
    for (const Case &c : cases) {
        const DiffRows rows{DiffLine::removed(1, c.removed), same(2, 1, "s"), DiffLine::added(2, c.added)};
        const DiffRows out = detectMovedBlocks(rows, defaultDiffOptions());
        EXPECT_EQ(out[0].status == DiffStatus::moved, c.moves) << c.removed << " / " << c.added;
        EXPECT_EQ(out[2].status == DiffStatus::moved, c.moves) << c.removed << " / " << c.added;
    }
}

TEST(DetectMovedBlocks, NearPassPrefersTheMostSimilarAndTheEarlierOnATie) {
    const DiffRows rows{DiffLine::removed(1, "value = 1000000"), same(2, 1, "s"),
                        DiffLine::removed(3, "value = 1000001"), same(4, 2, "t"),
                        DiffLine::removed(5, "value = 1000003"), same(6, 3, "u"),
                        DiffLine::added(4, "value = 1000003!"), same(7, 5, "v"), DiffLine::added(6, "value = 100000X")};
    const DiffRows out = detectMovedBlocks(rows, defaultDiffOptions());
    // The first added run is closest to the third removed run; the second ties between the first
    // two removed runs and takes the earlier.
    EXPECT_EQ(out[4].moveId, 1);
    EXPECT_EQ(out[6].moveId, 1);
    EXPECT_EQ(out[0].moveId, 2);
    EXPECT_EQ(out[8].moveId, 2);
    EXPECT_EQ(out[2].status, DiffStatus::removed);
}

TEST(DetectMovedBlocks, RepeatedTextsPairExactlyThenNearUnlessThereAreTooManyRuns) {
    auto build = [](int fillerRuns) {
        DiffRows rows;
        int l = 0, r = 0;
        auto sep = [&] { ++l, ++r, rows << same(l, r, QStringLiteral("sep")); };
        rows << DiffLine::removed(++l, "dup");
        sep();
        rows << DiffLine::removed(++l, "dup");
        sep();
        for (int i = 0; i < fillerRuns; ++i) {
            rows << DiffLine::removed(++l, QStringLiteral("gone %1 %1 %1").arg(i * 7919));
            sep();
            rows << DiffLine::added(++r, QStringLiteral("new %1").arg(i));
            sep();
        }
        rows << DiffLine::added(++r, "dup");
        sep();
        rows << DiffLine::added(++r, "dup");
        return rows;
    };
    DiffRows out = detectMovedBlocks(build(0), defaultDiffOptions());
    EXPECT_EQ(statuses(out), (QList<DiffStatus>{DiffStatus::moved, DiffStatus::same, DiffStatus::moved,
                                                DiffStatus::same, DiffStatus::moved, DiffStatus::same,
                                                DiffStatus::moved}));
    EXPECT_EQ(out[0].moveId, 1);
    EXPECT_EQ(out[4].moveId, 1);
    EXPECT_EQ(out[2].moveId, 2);
    EXPECT_EQ(out[6].moveId, 2);

    // 450 x 450 run pairs: above the limit, so only the exact pass runs.
    out = detectMovedBlocks(build(448), defaultDiffOptions());
    EXPECT_EQ(out.first().moveId, 1);
    EXPECT_EQ(out[out.size() - 3].moveId, 1);
    EXPECT_EQ(out[2].status, DiffStatus::removed);
    EXPECT_EQ(out.last().status, DiffStatus::added);
}

TEST(DetectMovedBlocks, LongBlocksPairOnlyExactly) {
    const QString longText(3001, QLatin1Char('x'));
    QString nearText = longText;
    nearText[0] = QLatin1Char('y');
    for (bool exact : {true, false}) {
        const DiffRows rows{DiffLine::removed(1, longText), same(2, 1, "s"),
                            DiffLine::added(2, exact ? longText : nearText)};
        EXPECT_EQ(detectMovedBlocks(rows, defaultDiffOptions())[0].status,
                  exact ? DiffStatus::moved : DiffStatus::removed);
    }
    // Block texts join their lines with "\n": 1500 + 1 + 1500 units is 3001 as well.
    const QString half(1500, QLatin1Char('x'));
    const DiffRows rows{DiffLine::removed(1, half), DiffLine::removed(2, half), same(3, 1, "s"),
                        DiffLine::added(2, half), DiffLine::added(3, half + "y")};
    EXPECT_EQ(detectMovedBlocks(rows, defaultDiffOptions())[0].status, DiffStatus::removed);
}

TEST(DetectMovedBlocks, BlockTextsAreNormalised) {
    const DiffRows rows{DiffLine::removed(1, "Foo"), same(2, 1, "s"), DiffLine::added(2, "foo")};
    EXPECT_EQ(detectMovedBlocks(rows, defaultDiffOptions().withIgnoreCase(true))[0].status, DiffStatus::moved);
    EXPECT_EQ(detectMovedBlocks(rows, defaultDiffOptions())[0].status, DiffStatus::removed);
}

TEST(DetectMovedBlocks, ExactPassComparesTheJoinedBlockTexts) {
    struct Case {
        QStringList removed, added;
        bool ignoreLineEndings;
        bool moves;
    };
    const Case cases[] = {
        {{"a", "b"}, {"a", "b"}, false, true},
        // A carriage return normalises to "\n", so one line can hold the text of two.
        {{"a\rb"}, {"a", "b"}, true, true},
        {{"a", "b"}, {"a\rb"}, true, true},
        {{"a\rb"}, {"a", "b"}, false, false},
        // Same length, the break in another place.
        {{"ab", "c"}, {"a", "bc"}, false, false},
        {{"x", "y", "z"}, {"x", "y"}, false, false},
    };
    // Blocks this long are paired only by the exact pass.
    const QString longStart(3100, QLatin1Char('x'));
    for (const Case &c : cases) {
        DiffRows rows;
        for (int i = 0; i < c.removed.size(); ++i)
            rows << DiffLine::removed(i + 1, i == 0 ? longStart + c.removed[i] : c.removed[i]);
        rows << same(int(c.removed.size()) + 1, 1, "s");
        for (int i = 0; i < c.added.size(); ++i)
            rows << DiffLine::added(i + 2, i == 0 ? longStart + c.added[i] : c.added[i]);
        const DiffRows out = detectMovedBlocks(rows, defaultDiffOptions().withIgnoreLineEndings(c.ignoreLineEndings));
        EXPECT_EQ(out[0].status == DiffStatus::moved, c.moves) << c.removed.join('|').toStdString();
        EXPECT_EQ(out.last().status == DiffStatus::moved, c.moves) << c.added.join('|').toStdString();
    }
}

TEST(DetectMovedBlocks, OneSidedChangesStayAsTheyAre) {
    const DiffRows rows{DiffLine::removed(1, "a"), DiffLine::modified(2, 1, "b", "c"), DiffLine::removed(3, "a")};
    EXPECT_EQ(detectMovedBlocks(rows, defaultDiffOptions()), rows);
}

TEST(DetectMovedBlocks, WholeLineDiffPairsAMovedFunction) {
    const QStringList left{"fn a() {", "  one();", "}", "", "fn b() {", "  two();", "}", ""};
    const QStringList right{"fn b() {", "  two();", "}", "", "fn a() {", "  one();", "}", ""};
    const DiffRows rows = computeLineDiff(left, right);
    int movedRows = 0;
    for (const DiffLine &r : rows) {
        movedRows += r.status == DiffStatus::moved;
        EXPECT_NE(r.status, DiffStatus::removed);
        EXPECT_NE(r.status, DiffStatus::added);
    }
    EXPECT_EQ(movedRows, 8);
}

TEST(Similarity, BoundedDistanceAgreesWithThePlainOneOnRandomTexts) {
    std::mt19937 rng(42);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto randomText = [&](int maxLen, int alphabet) {
        QString s;
        const int len = pick(0, maxLen);
        for (int i = 0; i < len; ++i)
            s += QChar(0x61 + pick(0, alphabet - 1));
        return s;
    };
    for (int round = 0; round < 20000; ++round) {
        // Mostly short texts; every tenth spans several 64-unit blocks of the bit-parallel distance.
        const int maxLen = round % 10 == 0 ? 300 : 30;
        const int alphabet = 1 + round % 4;
        const QString a = randomText(maxLen, alphabet);
        QString b = a;
        // Mostly near variants of a, so that many pairs sit close to the threshold.
        const int edits = pick(0, round % 10 == 0 ? 60 : 6);
        for (int e = 0; e < edits; ++e) {
            const QChar c(0x61 + pick(0, alphabet));
            switch (pick(0, 2)) {
            case 0: b.insert(pick(0, b.size()), c); break;
            case 1: if (!b.isEmpty()) b.remove(pick(0, b.size() - 1), 1); break;
            default: if (!b.isEmpty()) b[pick(0, b.size() - 1)] = c; break;
            }
        }
        if (round % 3 == 0)
            b = randomText(maxLen, alphabet);
        const double plain = plainSimilarity(a, b);
        ASSERT_DOUBLE_EQ(textSimilarity(a, b), plain);
        const double thresholds[] = {0.84, 0.0, 0.5, plain, plain - 1e-12,
                                     std::uniform_real_distribution<double>(0.6, 1.0)(rng)};
        for (double best : thresholds) {
            const std::optional<double> bounded = similarityAbove(a, b, best);
            ASSERT_EQ(bounded.has_value(), plain > best) << a.toStdString() << " / " << b.toStdString() << " " << best;
            if (bounded) {
                ASSERT_EQ(*bounded, plain);
            }
        }
    }
    // Code units beyond Latin-1 and surrogates count one by one.
    EXPECT_DOUBLE_EQ(textSimilarity(QString::fromUtf8("a😀b"), QString::fromUtf8("a😃b")), 0.75);
}

TEST(WordTokens, WordRunsAndSingleCodePoints) {
    const QString text = QString::fromUtf8("fo_o1(é, 😀x)  ");
    const QStringList tokens = wordTokens(text);
    EXPECT_EQ(tokens, (QStringList{"fo_o1", "(", QString::fromUtf8("é"), ",", " ", QString::fromUtf8("😀"), "x", ")",
                                   " ", " "}));
    EXPECT_EQ(tokens.join(QString()), text);
    EXPECT_TRUE(wordTokens(QString()).isEmpty());
}

TEST(IntraLineWordDiff, MarksTheChangedTokensOfTheWantedSide) {
    using M = QList<MarkedToken>;
    EXPECT_EQ(intraLineWordDiff("foo(bar)", "foo(baz)", true),
              (M{{"foo", false}, {"(", false}, {"bar", true}, {")", false}}));
    EXPECT_EQ(intraLineWordDiff("foo(bar)", "foo(baz)", false),
              (M{{"foo", false}, {"(", false}, {"baz", true}, {")", false}}));
    EXPECT_EQ(intraLineWordDiff("", "a b", true), M{});
    EXPECT_EQ(intraLineWordDiff("", "a b", false), (M{{"a", true}, {" ", true}, {"b", true}}));
    EXPECT_EQ(intraLineWordDiff("a b", "", true), (M{{"a", true}, {" ", true}, {"b", true}}));
    EXPECT_EQ(intraLineWordDiff("", "", false), M{});
    // The walk back matches from the end: the right side's first "x" is the added one.
    EXPECT_EQ(intraLineWordDiff("x", "x x", false), (M{{"x", true}, {" ", true}, {"x", false}}));
    // Where both ways are equally long the walk steps back on the right side first.
    EXPECT_EQ(intraLineWordDiff("a b", "b a", true), (M{{"a", true}, {" ", true}, {"b", false}}));
}

TEST(IntraLineWordDiff, VeryLongLinesAreMarkedBetweenTheirCommonEnds) {
    QString left, right;
    for (int i = 0; i < 1100; ++i) {
        left += QStringLiteral("a%1,").arg(i);
        right += QStringLiteral("a%1;").arg(i);
    }
    // 2200 tokens a side, the first alike: the 2199 after it are above the table bound, so all of
    // them are marked.
    const QList<MarkedToken> marks = intraLineWordDiff(left, right, true);
    ASSERT_EQ(marks.size(), 2200);
    EXPECT_EQ(marks.first(), (MarkedToken{"a0", false}));
    for (int i = 1; i < marks.size(); ++i)
        ASSERT_TRUE(marks[i].changed) << i;
    // Just below the bound the marks are computed.
    const QList<MarkedToken> small = intraLineWordDiff(left.left(4000), right.left(4000), true);
    EXPECT_FALSE(small.first().changed);
}

TEST(IntraLineWordDiff, OneWordChangedInALongLineIsTheOnlyMark) {
    // Lines of 20,000 characters and more that differ in one word, at the start, inside and at
    // the end: only that word is marked.
    QString base;
    for (int i = 0; base.size() < 20000; ++i)
        base += QStringLiteral("word%1 ").arg(i);
    for (const int at : {0, int(base.size()) / 2, int(base.size()) - 6}) {
        SCOPED_TRACE(at);
        const int start = at == 0 ? 0 : base.lastIndexOf(' ', at - 1) + 1;
        const int end = base.indexOf(' ', at);
        QString changed = base;
        changed.replace(start, (end < 0 ? base.size() : end) - start, QStringLiteral("CHANGED"));
        for (const bool left : {true, false}) {
            QStringList marked;
            for (const MarkedToken &m : intraLineWordDiff(base, changed, left))
                if (m.changed)
                    marked << m.token;
            EXPECT_EQ(marked, QStringList{left ? base.mid(start, (end < 0 ? base.size() : end) - start)
                                               : QStringLiteral("CHANGED")});
        }
    }
}
