/*
 * Checks the line diff from the inside out: edit scripts on integer ids, then the normalising that
 * turns lines into ids, then whole rows. The id algorithms are compared op by op with plain
 * reference versions on random lists, so which of several equally short scripts is chosen counts
 * as well as its length. Random engines have fixed seeds, so a failing round comes back on the
 * next run. The semantic hook and the log records outlive a single test: tests that set the hook
 * clear it at their end, and the one that counts records clears them first.
 */
#include "engine/line_diff.h"
#include "engine/line_diff_detail.h"
#include "engine/logging.h"
#include "engine/semantic_hook.h"
#include "support/text_lines_block.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <stdexcept>
#include <random>
#include <thread>

using namespace pelidorn;

namespace {

// ---- Straightforward reference implementations, written the plain way on purpose ----

// Myers with a full copy of V per pass, as the algorithm is usually written down.
EditScript referenceMyers(const LineIds &a, const LineIds &b) {
    const int n = int(a.size()), m = int(b.size());
    if (n == 0 && m == 0)
        return {};
    const int max = n + m;
    // v[k] is the furthest x reached on diagonal k = x - y. Diagonals run from -(n + m) to n + m
    // and the pass also looks at k + 1, so indices are shifted by max and the vector has 2 * max +
    // 2 entries.
    std::vector<int> v(size_t(2 * max + 2), 0);
    auto at = [&](std::vector<int> &vec, int k) -> int & { return vec[size_t(k + max)]; };
    std::vector<std::vector<int>> trace;
    bool finished = false;
    for (int d = 0; d <= max && !finished; ++d) {
        // Saved before the pass changes it, so trace[d] holds what d - 1 edits reached, which is
        // what the way back needs to find the step into pass d.
        trace.push_back(v);
        for (int k = -d; k <= d; k += 2) {
            // The path on k comes from k + 1 by adding a line of b, which leaves x alone, or from
            // k - 1 by removing a line of a, which raises x. The further one wins and a tie goes
            // to the removal. The engine must break ties in the same way, because whole scripts
            // are compared.
            int x = (k == -d || (k != d && at(v, k - 1) < at(v, k + 1))) ? at(v, k + 1) : at(v, k - 1) + 1;
            int y = x - k;
            while (x < n && y < m && a[size_t(x)] == b[size_t(y)]) {
                ++x;
                ++y;
            }
            at(v, k) = x;
            if (x >= n && y >= m) {
                finished = true;
                break;
            }
        }
    }
    EditScript out;
    int x = n, y = m;
    for (int d = int(trace.size()) - 1; d >= 0; --d) {
        std::vector<int> &tv = trace[size_t(d)];
        const int k = x - y;
        // The same choice as in the forward pass, made on the saved values, gives the diagonal the
        // path came from. On {0} against {1}, the end (1, 1) at d = 2 came from k = 1 by adding,
        // and k = 1 came from k = 0 by removing, so the script is removed, then added.
        const int pk = (k == -d || (k != d && at(tv, k - 1) < at(tv, k + 1))) ? k + 1 : k - 1;
        const int px = at(tv, pk), py = px - pk;
        while (x > px && y > py) {
            out.push_back(EditOp::makeEqual(x - 1, y - 1));
            --x;
            --y;
        }
        if (d > 0) {
            if (px < x)
                out.push_back(EditOp::makeRemoved(--x));
            else
                out.push_back(EditOp::makeAdded(--y));
        }
    }
    std::reverse(out.begin(), out.end());
    return out;
}

// Runs Myers on a[as, ae) and b[bs, be), end positions excluded, and reports indices of the whole
// lists. An empty side needs no search: what is left on the other is all added or all removed.
EditScript referenceMyersOnRange(const LineIds &a, const LineIds &b, int as, int ae, int bs, int be) {
    EditScript out;
    if (as == ae) {
        for (int j = bs; j < be; ++j)
            out.push_back(EditOp::makeAdded(j));
        return out;
    }
    if (bs == be) {
        for (int i = as; i < ae; ++i)
            out.push_back(EditOp::makeRemoved(i));
        return out;
    }
    for (EditOp op : referenceMyers(LineIds(a.begin() + as, a.begin() + ae), LineIds(b.begin() + bs, b.begin() + be))) {
        // A negative index marks the side an op does not touch, so it must stay negative and is
        // not shifted. With as = 10, a left index of 0 becomes 10.
        if (op.leftIndex >= 0)
            op.leftIndex += as;
        if (op.rightIndex >= 0)
            op.rightIndex += bs;
        out.push_back(op);
    }
    return out;
}

// Patience (unique) or histogram (rarest) splitting, recursive.
EditScript referenceSplit(bool histogram, const LineIds &a, const LineIds &b, int as, int ae, int bs, int be) {
    if (as == ae || bs == be)
        return referenceMyersOnRange(a, b, as, ae, bs, be);
    std::map<int, int> ca, cb, firstB;
    for (int i = as; i < ae; ++i)
        ++ca[a[size_t(i)]];
    for (int j = bs; j < be; ++j)
        if (cb[b[size_t(j)]]++ == 0)
            firstB[b[size_t(j)]] = j;
    std::vector<int> pa, pb;
    if (!histogram) {
        for (int i = as; i < ae; ++i)
            if (ca[a[size_t(i)]] == 1 && cb[a[size_t(i)]] == 1) {
                pa.push_back(i);
                pb.push_back(firstB[a[size_t(i)]]);
            }
    } else {
        // The histogram takes the shared ids with the lowest total count over both sides. Several
        // ids can tie, and then they all supply candidates. Without a shared id there is nothing
        // to split on and Myers handles the range.
        int best = -1;
        for (auto [id, n] : ca)
            if (cb.count(id) && cb[id] > 0 && (best < 0 || n + cb[id] < best))
                best = n + cb[id];
        if (best < 0)
            return referenceMyersOnRange(a, b, as, ae, bs, be);
        std::map<int, std::vector<int>> lists;
        for (int j = bs; j < be; ++j) {
            const int id = b[size_t(j)];
            if (ca.count(id) && ca[id] + cb[id] == best)
                lists[id].push_back(j);
        }
        // Each line of a offers its b positions from last to first, so a strictly rising sequence
        // takes at most one of them: positions 2 and 5 enter as 5, 2, while 2, 5 would let the
        // same line pair twice.
        for (int i = as; i < ae; ++i)
            if (lists.count(a[size_t(i)]))
                for (auto it = lists[a[size_t(i)]].rbegin(); it != lists[a[size_t(i)]].rend(); ++it) {
                    pa.push_back(i);
                    pb.push_back(*it);
                }
    }
    // Pairs come in rising a order but may cross in b; the longest rising sequence keeps a set
    // that does not cross. This function is the engine's own, not a reference version, so the
    // split tests lean on its separate test below.
    const auto lis = longestIncreasingSubsequence(pa, pb);
    if (lis.empty())
        return referenceMyersOnRange(a, b, as, ae, bs, be);
    EditScript out;
    // ca0 and cb0 mark where the open gap begins on each side. Each gap is split anew with its own
    // counts, so a line that repeats in the whole range can be unique inside a gap. A pair uses up
    // a line on both sides, so the ranges shrink and the recursion ends.
    int ca0 = as, cb0 = bs;
    for (auto [i, j] : lis) {
        auto part = referenceSplit(histogram, a, b, ca0, i, cb0, j);
        out.insert(out.end(), part.begin(), part.end());
        out.push_back(EditOp::makeEqual(i, j));
        ca0 = i + 1;
        cb0 = j + 1;
    }
    auto rest = referenceSplit(histogram, a, b, ca0, ae, cb0, be);
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

LineIds randomIds(std::mt19937 &rng, int maxLen, int alphabet) {
    LineIds ids(size_t(std::uniform_int_distribution<int>(0, maxLen)(rng)));
    for (int &v : ids)
        v = std::uniform_int_distribution<int>(0, alphabet - 1)(rng);
    return ids;
}

QString scriptText(const EditScript &s) {
    QString out;
    for (const EditOp &op : s)
        out += QStringLiteral("%1(%2,%3) ").arg(int(op.kind)).arg(op.leftIndex).arg(op.rightIndex);
    return out;
}

QStringList lines(const char *spaceSeparated) {
    return QString::fromUtf8(spaceSeparated).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Rows as compact text: "=1,1 -2 +2 ~3,3 >m1:4" style, for readable expectations.
QString rowsText(const DiffRows &rows) {
    QStringList parts;
    for (const DiffLine &r : rows) {
        const QString l = r.leftLine ? QString::number(*r.leftLine) : QString();
        const QString rt = r.rightLine ? QString::number(*r.rightLine) : QString();
        switch (r.status) {
        case DiffStatus::same: parts << QStringLiteral("=%1,%2").arg(l, rt); break;
        case DiffStatus::modified: parts << QStringLiteral("~%1,%2").arg(l, rt); break;
        case DiffStatus::removed: parts << QStringLiteral("-%1").arg(l); break;
        case DiffStatus::added: parts << QStringLiteral("+%1").arg(rt); break;
        case DiffStatus::moved:
            parts << QStringLiteral(">%1%2:%3").arg(r.leftLine ? "L" : "R").arg(r.moveId.value_or(0)).arg(l + rt);
            break;
        }
    }
    return parts.join(QLatin1Char(' '));
}

// With move detection off, a block that changed place stays plain removed and added rows, which
// keeps expectations about alignment simple. The algorithm stays the default one, histogram.
const DiffOptions kPlain = defaultDiffOptions().withDetectMoves(false);

} // namespace

// ---- Algorithms on ids ----

TEST(MyersDiff, MatchesTheReferenceOnRandomInputsWhateverTheMemoryBudget) {
    std::mt19937 rng(20261217);
    for (int round = 0; round < 3000; ++round) {
        // Alphabets of one to four ids make lines repeat often, so many scripts of equal length
        // exist and the tie-breaking is tested, not just the edit count.
        const int alphabet = 1 + round % 4;
        const LineIds a = randomIds(rng, 30, alphabet), b = randomIds(rng, 30, alphabet);
        const std::string want = scriptText(referenceMyers(a, b)).toStdString();
        ASSERT_EQ(scriptText(myersDiff(a, b)).toStdString(), want) << "round " << round;
        // Tiny budgets force thinned checkpoints and nested replays of the backtrack.
        for (size_t budget : {size_t(1), size_t(40), size_t(150)})
            ASSERT_EQ(scriptText(detail::myersDiffWithBudget(a, b, budget)).toStdString(), want)
                << "round " << round << " budget " << budget;
    }
}

TEST(MyersDiff, MatchesTheReferenceOnLargerInputsWithLongEditDistance) {
    std::mt19937 rng(7);
    for (int round = 0; round < 12; ++round) {
        const LineIds a = randomIds(rng, 400, 2 + round % 5), b = randomIds(rng, 400, 2 + round % 5);
        const EditScript want = referenceMyers(a, b);
        EXPECT_EQ(detail::myersDiffWithBudget(a, b, 64), want) << "round " << round;
        EXPECT_EQ(detail::myersDiffWithBudget(a, b, 5000), want) << "round " << round;
    }
}

TEST(MyersDiff, InputsWithNoLineInCommonMatchTheReference) {
    std::mt19937 rng(99);
    for (int round = 0; round < 300; ++round) {
        // The two length limits move at different speeds, so either side can be the longer: round
        // 1 allows 1 and 7 lines, round 6 allows 6 and 2. When round is a multiple of 40, both
        // lists are empty.
        LineIds a = randomIds(rng, round % 40, 3), b = randomIds(rng, (round * 7) % 40, 3);
        for (int &id : b)
            id += 3; // a disjoint alphabet
        ASSERT_EQ(myersDiff(a, b), referenceMyers(a, b)) << "round " << round;
    }
}

TEST(MyersDiff, SingleDifferentLineIsRemovedThenAdded) {
    EXPECT_EQ(myersDiff({0}, {1}), (EditScript{EditOp::makeRemoved(0), EditOp::makeAdded(0)}));
    EXPECT_TRUE(myersDiff({}, {}).empty());
    EXPECT_EQ(myersDiff({}, {3, 4}), (EditScript{EditOp::makeAdded(0), EditOp::makeAdded(1)}));
}

TEST(SplitDiffs, PatienceAndHistogramMatchTheRecursiveDefinition) {
    std::mt19937 rng(99);
    for (int round = 0; round < 3000; ++round) {
        const int alphabet = 1 + round % 8;
        const LineIds a = randomIds(rng, 40, alphabet), b = randomIds(rng, 40, alphabet);
        const int n = int(a.size()), m = int(b.size());
        ASSERT_EQ(scriptText(patienceDiff(a, b, 0, n, 0, m)), scriptText(referenceSplit(false, a, b, 0, n, 0, m)))
            << "round " << round;
        ASSERT_EQ(scriptText(histogramDiff(a, b, 0, n, 0, m)), scriptText(referenceSplit(true, a, b, 0, n, 0, m)))
            << "round " << round;
    }
    // Sub-ranges report indices of the whole lists; sparse ids work as well as dense ones.
    const LineIds a{1000, 7, 9, 1000}, b{5, 9, 7, 5};
    EXPECT_EQ(scriptText(histogramDiff(a, b, 1, 3, 1, 3)), scriptText(referenceSplit(true, a, b, 1, 3, 1, 3)));
}

TEST(SplitDiffs, HistogramOfOnlyFrequentLinesFallsBackToMyers) {
    // Lines of only two kinds, 3000 of each: every line of one kind pairs with every line of that
    // kind on the other side, 4.5 million candidates, so Myers aligns the range instead.
    std::mt19937 rng(5);
    LineIds a(3000), b(3000);
    for (LineIds *ids : {&a, &b}) {
        // Each side gets exactly 1,500 lines of each kind. Both kinds total 3,000 and tie for the
        // rarest, which gives 2 * 1,500 * 1,500 candidates; shuffling changes only their order.
        for (int i = 0; i < 3000; ++i)
            (*ids)[size_t(i)] = i % 2;
        std::shuffle(ids->begin(), ids->end(), rng);
    }
    EXPECT_EQ(histogramDiff(a, b, 0, 3000, 0, 3000), myersDiff(a, b));
}

TEST(LongestIncreasingSubsequence, TakesTheLatestTailsAndIsStrictlyIncreasing) {
    EXPECT_TRUE(longestIncreasingSubsequence({}, {}).empty());
    using P = std::vector<std::pair<int, int>>;
    // Both 3, 4, 5 and 1, 4, 5 have length three. The 1 takes over from 3 as the smaller end of a
    // sequence of one, and 4 links to it; the second 1 comes after 4 and changes nothing. Among
    // equal values the last pair stays, hence (1, 2) below.
    EXPECT_EQ(longestIncreasingSubsequence({0, 1, 2, 3, 4}, {3, 1, 4, 1, 5}), (P{{1, 1}, {2, 4}, {4, 5}}));
    // A repeated b value can appear only once.
    EXPECT_EQ(longestIncreasingSubsequence({0, 0, 1}, {2, 2, 2}), (P{{1, 2}}));
}

// ---- Normalisation and ids ----

TEST(NormalizeLine, AppliesEachOptionWithItsOwnCharacterSets) {
    const DiffOptions d = defaultDiffOptions();
    struct Case {
        DiffOptions options;
        QString in, out;
    };
    const QString nbsp = QString(QChar(0x00A0)), nel = QString(QChar(0x0085)), ideo = QString(QChar(0x3000));
    // U+0130 becomes two code units in lower case, so a normalised line can be longer than its
    // source. Trailing trimming and collapsing both cover U+00A0 and U+3000. With line endings and
    // whitespace both ignored, the line ending counts as whitespace and is trimmed away.
    const Case cases[] = {
        {d, "  A b\t", "  A b\t"},
        {d.withIgnoreLineEndings(true), "a\r\nb\rc\n", "a\nb\nc\n"},
        {d.withIgnoreTrailingWhitespace(true), "  a b \t" + nbsp + ideo, "  a b"},
        {d.withIgnoreWhitespace(true), "  a \t b  ", "a b"},
        // U+0085 is trimmed at the ends but is not part of the collapsed whitespace class.
        {d.withIgnoreWhitespace(true), nel + "a" + nel + nel + "b" + nbsp + ideo + "c" + nel, "a" + nel + nel + "b c"},
        {d.withIgnoreWhitespace(true).withIgnoreTrailingWhitespace(true), " a  b ", "a b"},
        {d.withIgnoreCase(true), QString::fromUtf8("ÄBC\u0130"), QString::fromUtf8("äbci\u0307")},
        {d.withIgnoreLineEndings(true).withIgnoreWhitespace(true), "a\r\n", "a"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(normalizeLine(c.in, c.options), c.out) << c.in.toStdString();
}

TEST(NormalizeLine, IgnorePatternMatchAnywhereGivesTheMarker) {
    const DiffOptions o = defaultDiffOptions().withIgnorePatterns(QStringLiteral("  ^\\s*//  \n\n  TODO\\d+ "));
    EXPECT_EQ(ignoredLineMarker(), QString(QChar(0)) + "__IGNORED__" + QString(QChar(0)));
    EXPECT_EQ(normalizeLine(QStringLiteral("   // note"), o), ignoredLineMarker());
    EXPECT_EQ(normalizeLine(QStringLiteral("x = 1; TODO42"), o), ignoredLineMarker());
    EXPECT_EQ(normalizeLine(QStringLiteral("x = 1; todo42"), o), "x = 1; todo42"); // case-sensitive
    // Patterns see the line as given, before the other options change it.
    EXPECT_EQ(normalizeLine(QStringLiteral("TODO1"), o.withIgnoreCase(true)), ignoredLineMarker());
}

TEST(CompileIgnorePatterns, InvalidPatternIsLoggedOncePerThreadAndSkipped) {
    setUpLogging(LoggingMode::headless);
    clearLogRecords();
    const QString text = QStringLiteral("(\nskip-me");
    EXPECT_EQ(compileIgnorePatterns(text).size(), 1);
    ASSERT_EQ(recentLogRecords().size(), 1);
    EXPECT_EQ(recentLogRecords().first().message, "Invalid ignore pattern \"(\"");
    EXPECT_TRUE(recentLogRecords().first().error.has_value());

    // The direct call above does not fill the cache that comparisons use: after this clearing, the
    // first comparison logs the bad pattern once more, and the second logs nothing.
    clearLogRecords();
    const DiffOptions o = kPlain.withIgnorePatterns(text);
    const DiffRows rows = computeLineDiff(lines("a skip-me1 b"), lines("a skip-me2 c"), o);
    EXPECT_EQ(rowsText(rows), "=1,1 =2,2 ~3,3");
    computeLineDiff(lines("a"), lines("b"), o);
    EXPECT_EQ(recentLogRecords().size(), 1); // cached in this thread
    std::thread([&] { computeLineDiff(lines("a"), lines("b"), o); }).join();
    EXPECT_EQ(recentLogRecords().size(), 2); // a worker compiles its own copy
}

TEST(LineIds, SharedMapInOrderOfFirstAppearanceLeftFirst) {
    // The map refers to the lines it was given: they live as long as it does.
    const QStringList left = lines("b a B"), right = lines("c A");
    LineIdMap map;
    const DiffOptions o = defaultDiffOptions().withIgnoreCase(true);
    // One map serves both calls, and ids are handed out as new texts appear: b is 0, a is 1, and B
    // folds to b. The right side then adds c as 2 and finds a again. With a map for each side, c
    // would be 0 and look equal to b.
    EXPECT_EQ(lineIds(left, o, map), (LineIds{0, 1, 0}));
    EXPECT_EQ(lineIds(right, o, map), (LineIds{2, 1}));
}

// ---- Rows ----

// A large comparison reads each side's lines where they were decoded, in one block of units,
// until its last step: its rows are those of the same lines held as strings, for every option
// that changes what a line is compared by (the normalised texts of block lines are kept where the
// normaliser copied them, and refer to the block where it did not), with anchors, and with moved
// blocks found on the way.
TEST(ComputeLineDiff, LinesKeptInOneBlockGiveTheRowsOfTheirStrings) {
    std::mt19937 rng(11);
    const QStringList words = {"alpha", "Alpha ", " beta", "beta\r", "gamma  delta", "# note", "", "\tx"};
    auto text = [&](int count) {
        QStringList out;
        for (int i = 0; i < count; ++i)
            out << words[int(rng() % words.size())] + (rng() % 4 == 0 ? QString() : QString::number(rng() % 40));
        return out;
    };
    const QStringList left = text(400);
    // Left indices 150 to 249 and 250 to 349 swap places behind 30 new lines, which makes 430
    // lines on the right. The swap supplies the moved run; the random overwrites below can break
    // it up in places.
    QStringList right = left.mid(0, 150) + text(30) + left.mid(250, 100) + left.mid(150, 100) + left.mid(350);
    for (int i = 0; i < 20; ++i)
        right[int(rng() % right.size())] = text(1).first();
    using test::blockOf;
    const DiffOptions moves = defaultDiffOptions();
    const QList<DiffOptions> optionSets = {
        moves,
        moves.withIgnoreCase(true),
        moves.withIgnoreWhitespace(true),
        moves.withIgnoreTrailingWhitespace(true).withIgnoreLineEndings(true),
        moves.withIgnorePatterns("^#").withIgnoreCase(true),
        moves.withAnchors({{100, 100}, {300, 320}}),
        kPlain.withAlgorithm(DiffAlgorithm::patience),
        moves.withAlgorithm(DiffAlgorithm::myers).withIgnoreWhitespace(true),
    };
    int withMoves = 0;
    for (const DiffOptions &options : optionSets) {
        SCOPED_TRACE(optionsCacheKey(options).toStdString());
        const DiffRows rows = computeLineDiff(left, right, options);
        // The blocks are temporaries that last until the end of the full expression, so the plans
        // are made into rows while the units they may refer to still exist.
        EXPECT_EQ(rowsOfPlans(lineDiffPlans(blockOf(left), blockOf(right), options), left, right), rows);
        const bool moved =
            std::any_of(rows.begin(), rows.end(), [](const DiffLine &row) { return row.status == DiffStatus::moved; });
        EXPECT_TRUE(options.detectMoves || !moved);
        withMoves += moved;
    }
    EXPECT_GE(withMoves, 2); // the moved run is found, by the plain lines and by their normalised texts
}

TEST(ComputeLineDiff, EmptyAndOneSidedInputs) {
    EXPECT_TRUE(computeLineDiff({}, {}).isEmpty());
    EXPECT_EQ(rowsText(computeLineDiff({}, lines("a b"))), "+1 +2");
    EXPECT_EQ(rowsText(computeLineDiff(lines("a b"), {})), "-1 -2");
}

TEST(ComputeLineDiff, OneChangedLineIsModifiedWithEveryAlgorithm) {
    for (DiffAlgorithm algo : {DiffAlgorithm::myers, DiffAlgorithm::patience, DiffAlgorithm::histogram,
                               DiffAlgorithm::semantic}) {
        // b and c share nothing, so the second line is removed on the left and added on the right,
        // and coalescing makes one modified row of the two. The semantic choice gets no semantic
        // rows here and ends in a line algorithm too.
        const DiffRows rows = computeLineDiff(lines("a b"), lines("a c"), defaultDiffOptions().withAlgorithm(algo));
        ASSERT_EQ(rows.size(), 2) << enumName(algo).toStdString();
        EXPECT_EQ(rows[0], DiffLine::same(1, 1, "a", "a"));
        EXPECT_EQ(rows[1], DiffLine::modified(2, 2, "b", "c"));
    }
    EXPECT_EQ(rowsText(computeLineDiff(lines("x"), lines("y"), kPlain.withAlgorithm(DiffAlgorithm::myers))), "~1,1");
}

TEST(ComputeLineDiff, RowsKeepTheTextsAsGiven) {
    const DiffRows rows = computeLineDiff({QStringLiteral("a  b ")}, {QStringLiteral(" a b")},
                                          defaultDiffOptions().withIgnoreWhitespace(true));
    ASSERT_EQ(rows.size(), 1);
    // Both lines normalise to "a b" and compare equal, yet the row keeps each side's own text: the
    // normalised form serves for comparing only.
    EXPECT_EQ(rows[0], DiffLine::same(1, 1, "a  b ", " a b"));
}

TEST(ComputeLineDiff, IgnoredLinesEqualEachOtherOnly) {
    const DiffOptions o = kPlain.withIgnorePatterns(QStringLiteral("^#"));
    EXPECT_EQ(rowsText(computeLineDiff(lines("a #one b"), lines("a #two b"), o)), "=1,1 =2,2 =3,3");
    EXPECT_EQ(rowsText(computeLineDiff(lines("a #one b"), lines("a two b"), o)), "=1,1 ~2,2 =3,3");
}

TEST(ComputeLineDiff, CoalescesOnlyAtTheSeamOfAChangeRun) {
    const DiffRows rows = coalesceModified({DiffLine::removed(1, "a"), DiffLine::removed(2, "b"),
                                            DiffLine::added(1, "x"), DiffLine::added(2, "y"),
                                            DiffLine::same(3, 3, "s", "s"), DiffLine::added(4, "z")});
    EXPECT_EQ(rowsText(rows), "-1 ~2,1 +2 =3,3 +4");
    EXPECT_EQ(rows[1], DiffLine::modified(2, 1, "b", "x"));
}

TEST(ComputeLineDiff, InputsOfAnySizeAreAlignedNotPairedByIndex) {
    // Two 25,000-line files (every seventh line blank, so not every line is unique): two lines
    // inserted are two added rows under every algorithm, below and above 50,000 lines in total.
    QStringList left;
    for (int i = 0; i < 25000; ++i)
        left << (i % 7 == 0 ? QString() : QStringLiteral("line %1").arg(i));
    QStringList right = left;
    right.insert(17000, QStringLiteral("inserted later"));
    right.insert(8000, QStringLiteral("inserted early"));
    for (DiffAlgorithm algorithm : {DiffAlgorithm::myers, DiffAlgorithm::patience, DiffAlgorithm::histogram}) {
        const DiffRows rows = computeLineDiff(left, right, defaultDiffOptions().withAlgorithm(algorithm));
        ASSERT_EQ(rows.size(), 25002) << int(algorithm);
        DiffRows added;
        for (const DiffLine &row : rows)
            if (row.status != DiffStatus::same)
                added.append(row);
        ASSERT_EQ(added.size(), 2) << int(algorithm);
        EXPECT_EQ(added[0], DiffLine::added(8001, "inserted early"));
        EXPECT_EQ(added[1], DiffLine::added(17002, "inserted later"));
    }

    // 50,000 lines and 50,001 lines: a line added at the top and one dropped at the end.
    right = left;
    right.insert(0, QStringLiteral("new first line"));
    right.removeLast();
    // Without the extra line, 1 added, 24,999 same and 1 removed row make 25,001. With it, the
    // removed last line and the added one share a row, so the count stays the same.
    for (int extra = 0; extra < 2; ++extra) {
        if (extra)
            right << QStringLiteral("one more");
        const DiffRows rows = computeLineDiff(left, right);
        ASSERT_EQ(rows.size(), 25001); // the last rows coalesce into one modified row
        EXPECT_EQ(rows[0], DiffLine::added(1, "new first line"));
        EXPECT_EQ(rows[1], DiffLine::same(1, 2, "", ""));
        EXPECT_EQ(rows[25000].leftLine, 25000);
        EXPECT_NE(rows[25000].status, DiffStatus::same);
    }
}

// The rows' texts, side by side, give back each input in order: the alignment is a true one.
void expectRowsRebuildBothSides(const DiffRows &rows, const QStringList &left, const QStringList &right) {
    QStringList l, r;
    for (const DiffLine &row : rows) {
        if (row.leftLine) {
            // Line numbers count from 1 without gaps, so each must be one more than the lines
            // gathered so far. A failed ASSERT leaves only this function, and the calling test
            // goes on.
            ASSERT_EQ(*row.leftLine, l.size() + 1);
            l << *row.leftText;
        }
        if (row.rightLine) {
            ASSERT_EQ(*row.rightLine, r.size() + 1);
            r << *row.rightText;
        }
    }
    EXPECT_EQ(l, left);
    EXPECT_EQ(r, right);
}

TEST(ComputeLineDiff, LargeInputsWithoutUniqueLinesAreStillAligned) {
    // 60,000 lines of one 40-line block repeated: no line occurs once, so nothing anchors the
    // alignment; a few edits must still show as a few changed rows, not everything replaced.
    QStringList left;
    for (int i = 0; i < 60000; ++i)
        left << QStringLiteral("record %1").arg(i % 40);
    QStringList right = left;
    // Two edits, one insertion and one removal allow at most four changed rows. Index 12345 comes
    // before the insertion, so its row index equals its line index, and 12345 % 40 = 25 gives the
    // old text.
    right[12345] = QStringLiteral("edited");
    right[30000] = QStringLiteral("record 7");
    right.insert(45000, QStringLiteral("inserted"));
    right.removeAt(50010);
    for (DiffAlgorithm algorithm : {DiffAlgorithm::myers, DiffAlgorithm::patience, DiffAlgorithm::histogram}) {
        const DiffOptions options = kPlain.withAlgorithm(algorithm);
        const DiffRows rows = computeLineDiff(left, right, options);
        expectRowsRebuildBothSides(rows, left, right);
        int changed = 0;
        for (const DiffLine &row : rows)
            changed += row.status != DiffStatus::same;
        EXPECT_LE(changed, 4) << int(algorithm);
        EXPECT_EQ(rows[12345], DiffLine::modified(12346, 12346, "record 25", "edited")) << int(algorithm);
    }

    // Two unrelated files of random "0" and "1" lines: the search gives up on the smallest
    // alignment in places but the rows stay a true alignment.
    std::mt19937 random(7);
    // Both lists mix "0" and "1" lines, whatever their names say. Only the rebuild is checked,
    // since the number of changed rows may vary when the search is cut short.
    QStringList zeros, ones;
    for (int i = 0; i < 30000; ++i) {
        zeros << QString::number(random() % 2);
        ones << QString::number(random() % 2);
    }
    expectRowsRebuildBothSides(computeLineDiff(zeros, ones, kPlain), zeros, ones);
}

TEST(ComputeLineDiff, PairingByIndexComparesNormalisedLines) {
    const DiffRows rows = pairLinesByIndex(lines("A b c"), lines("a x"), defaultDiffOptions().withIgnoreCase(true));
    EXPECT_EQ(rowsText(rows), "=1,1 ~2,2 -3");
}

TEST(FilterAnchorPairs, DropsOutsideRepeatedAndFallingAnchors) {
    using A = QList<AnchorPair>;
    struct Case {
        A in;
        A out;
    };
    // Anchors count from 1 up to each side's length, 10 here, and come out sorted by left line. An
    // anchor stays only if both numbers exceed those of the one kept before: (5, 7) repeats left
    // 5, and after (4, 6) the pair (8, 3) falls back on the right. Otherwise the ranges between
    // anchors would overlap.
    const Case cases[] = {
        {A{{5, 5}, {5, 7}}, A{{5, 5}}},
        {A{{8, 3}, {4, 6}}, A{{4, 6}}},
        {A{{0, 1}, {1, 0}, {11, 1}, {1, 11}, {2, 2}}, A{{2, 2}}},
        {A{{3, 3}, {1, 1}, {10, 10}}, A{{1, 1}, {3, 3}, {10, 10}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(filterAnchorPairs(c.in, 10, 10), c.out);
}

TEST(ComputeLineDiff, AnchorsSplitTheComparison) {
    // The anchor makes a correspond to y although a alone would align with nothing else.
    EXPECT_EQ(rowsText(computeLineDiff(lines("a b"), lines("x a b"), kPlain)), "+1 =1,2 =2,3");
    // The anchor cuts at left 1 and right 2: before it stands only x, which is added; a and y form
    // one modified row; b and c are aligned after it.
    EXPECT_EQ(rowsText(computeLineDiff(lines("a b c"), lines("x y b c"), kPlain.withAnchors({{1, 2}}))),
              "+1 ~1,2 =2,3 =3,4");
    // Anchor on the first and on the last lines: nothing before or after them.
    EXPECT_EQ(rowsText(computeLineDiff(lines("a b c"), lines("a q c"), kPlain.withAnchors({{1, 1}, {3, 3}}))),
              "=1,1 ~2,2 =3,3");
    // Beyond the end: dropped, the plain comparison runs.
    EXPECT_EQ(computeLineDiff(lines("a b"), lines("x a b"), kPlain.withAnchors({{1, 9}})),
              computeLineDiff(lines("a b"), lines("x a b"), kPlain));
}

TEST(ComputeLineDiff, AnchorRowComparesTheTextsAsTheyStand) {
    const DiffOptions o = kPlain.withIgnoreCase(true).withAnchors({{2, 2}});
    const DiffRows rows = computeLineDiff(lines("A B C"), lines("a b c"), o);
    EXPECT_EQ(rowsText(rows), "=1,1 ~2,2 =3,3");
}

TEST(ComputeLineDiff, AnchoredRangesAreMovedAcrossAndIgnoreTheSizeLimit) {
    // Moves are found over the whole anchored result.
    const DiffRows rows =
        computeLineDiff(lines("m1 m2 a z"), lines("a z m1 m2"), defaultDiffOptions().withAnchors({{3, 1}}));
    // The anchor (3, 1) puts the removed m1 and m2 in the range before it and the added ones in
    // the range after, so a search within each range alone would find no move.
    EXPECT_EQ(rowsText(rows), ">L1:1 >L1:2 =3,1 =4,2 >R1:3 >R1:4");

    QStringList big;
    for (int i = 0; i < 30000; ++i)
        big << QString::number(i);
    QStringList other = big;
    other[100] = QStringLiteral("changed");
    other.insert(200, QStringLiteral("inserted"));
    const DiffRows anchored = computeLineDiff(big, other, kPlain.withAnchors({{1, 1}}));
    EXPECT_EQ(anchored.size(), 30001); // aligned, not paired by index
    EXPECT_EQ(anchored[100], DiffLine::modified(101, 101, "100", "changed"));
    EXPECT_EQ(anchored[200], DiffLine::added(201, "inserted"));
}

TEST(ComputeLineDiff, SemanticRequestFallsBackToMyers) {
    // An input where Myers and histogram disagree shows which one ran.
    const QStringList l = lines("a b c a b"), r = lines("b a c b a c");
    const DiffOptions myers = kPlain.withAlgorithm(DiffAlgorithm::myers);
    const DiffOptions semantic = kPlain.withAlgorithm(DiffAlgorithm::semantic);
    // Must hold first: if both algorithms gave the same rows, the equality with Myers below would
    // prove nothing.
    ASSERT_NE(computeLineDiff(l, r, myers), computeLineDiff(l, r, kPlain));
    EXPECT_EQ(computeLineDiff(l, r, semantic), computeLineDiff(l, r, myers));

    QStringList languages;
    // The hook refers to the local languages list, so it has to be cleared before the test ends.
    // Returning no rows and throwing must both end in the Myers rows, with no exception reaching
    // the caller.
    setSemanticDiffFunction([&](const QStringList &, const QStringList &, const QString &language,
                                const DiffOptions &) -> std::optional<DiffRows> {
        languages << language;
        if (language == QLatin1String("throws"))
            throw std::runtime_error("parser bug");
        return std::nullopt;
    });
    EXPECT_EQ(computeLineDiff(l, r, semantic.withLanguage(QStringLiteral("go"))), computeLineDiff(l, r, myers));
    EXPECT_EQ(computeLineDiff(l, r, semantic.withLanguage(QStringLiteral("throws"))), computeLineDiff(l, r, myers));
    EXPECT_EQ(languages, (QStringList{"go", "throws"}));
    setSemanticDiffFunction({}); // this program runs the line diff without the semantic one
}

TEST(ComputeLineDiff, SemanticRowsAreUsedAndShiftedInAnchoredRanges) {
    // Calls every left line removed, even for equal inputs, so these rows cannot be mistaken for
    // those of a line algorithm.
    setSemanticDiffFunction([](const QStringList &left, const QStringList &, const QString &,
                               const DiffOptions &) -> std::optional<DiffRows> {
        DiffRows rows;
        for (int i = 0; i < left.size(); ++i)
            rows << DiffLine::removed(i + 1, left.at(i));
        return rows;
    });
    const DiffOptions o = kPlain.withAlgorithm(DiffAlgorithm::semantic).withLanguage(QStringLiteral("go"));
    // Without anchors the rows come back as given (not coalesced).
    EXPECT_EQ(rowsText(computeLineDiff(lines("a b"), lines("a b"), o)), "-1 -2");
    // Around the anchor the hook is asked once for a and once for c and d. The second call numbers
    // its rows 1 and 2, and shifting them by the two lines before gives -3 -4.
    EXPECT_EQ(rowsText(computeLineDiff(lines("a b c d"), lines("a b c d"), o.withAnchors({{2, 2}}))), "-1 =2,2 -3 -4");
    setSemanticDiffFunction({}); // this program runs the line diff without the semantic one
}

TEST(CompareTextLinesTest, SemanticRowsOrTheChosenLineAlgorithmForEveryCaller) {
    // A stand-in for the semantic diff, which lives in a higher layer: it answers rows with one
    // header row, no rows, or fails, as told.
    enum class Answer { rows, none, failure };
    Answer answer = Answer::rows;
    int calls = 0;
    // The hook holds references to answer and calls, so each case can switch its reply, and it
    // must be cleared before they go. The checks that follow use EXPECT, so a failed one still
    // reaches that reset.
    setSemanticDiffFunction([&](const QStringList &l, const QStringList &r, const QString &, const DiffOptions &)
                                -> std::optional<DiffRows> {
        ++calls;
        if (answer == Answer::failure)
            throw std::runtime_error("parser fault");
        if (answer == Answer::none)
            return std::nullopt;
        DiffRows rows{DiffLine::same(1, 1, l.value(0), r.value(0))};
        rows[0].isEntityHeader = true;
        return rows;
    });
    const QStringList left{"a", "b", "c", "x", "d"}, right{"a", "c", "b", "y", "d"};
    const DiffOptions semantic = defaultDiffOptions().withAlgorithm(DiffAlgorithm::semantic).withLanguage(QStringLiteral("go"));
    struct Case {
        const char *what;
        Answer answer;
        DiffOptions options;
        // Used only when a semantic comparison yields no rows. The last case chooses a line
        // algorithm itself, so its Myers fallback is ignored and histogram, the default, is
        // expected.
        DiffAlgorithm fallback;
        std::optional<DiffAlgorithm> lineAlgorithm; // none: the semantic rows
    };
    const QList<Case> cases{
        {"semantic rows", Answer::rows, semantic, DiffAlgorithm::histogram, std::nullopt},
        {"no rows: the page's histogram", Answer::none, semantic, DiffAlgorithm::histogram, DiffAlgorithm::histogram},
        {"no rows: the console's Myers", Answer::none, semantic, DiffAlgorithm::myers, DiffAlgorithm::myers},
        {"a failure: the fallback", Answer::failure, semantic, DiffAlgorithm::patience, DiffAlgorithm::patience},
        {"no language: the fallback", Answer::rows, semantic.withLanguage({}), DiffAlgorithm::myers, DiffAlgorithm::myers},
        {"a line algorithm chosen", Answer::rows, defaultDiffOptions(), DiffAlgorithm::myers, DiffAlgorithm::histogram},
    };
    for (const Case &c : cases) {
        answer = c.answer;
        const DiffRows rows = compareTextLines(left, right, c.options, c.fallback);
        if (!c.lineAlgorithm)
            EXPECT_TRUE(rows.size() == 1 && rows[0].isEntityHeader) << c.what;
        else
            EXPECT_EQ(rows, computeLineDiff(left, right, c.options.withAlgorithm(*c.lineAlgorithm))) << c.what;
    }
    // Past the aligned size the semantic diff is not asked at all.
    calls = 0;
    answer = Answer::rows;
    QStringList many;
    // many has kMaxAlignedLines lines and its partner one fewer, so it is the two sides together
    // that pass the limit.
    for (int i = 0; i < kMaxAlignedLines; ++i)
        many << QString::number(i % 977);
    const DiffRows large = compareTextLines(many, many.mid(1), semantic, DiffAlgorithm::histogram);
    EXPECT_EQ(calls, 0);
    // Aligned with itself less its first line, the list takes one removed row and one same row for
    // each other line, together many.size().
    EXPECT_EQ(large.size(), many.size());
    setSemanticDiffFunction({});
}
