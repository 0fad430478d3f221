// Seeded random properties of the three-way merge: the aligned lines carry all three inputs, and
// whatever the page resolves, no side's edit is lost or invented. Short lines over a tiny alphabet
// make insertions at the same place, repeated lines and overlapping edits common.

#include "engine/three_way_merge.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <random>
#include <set>

using namespace pelidorn;

namespace {

QStringList randomLines(std::mt19937 &rng, int maxCount) {
    static const QStringList alphabet = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                                         QStringLiteral("d"), QStringLiteral("")};
    QStringList out;
    for (int n = int(rng() % (maxCount + 1)); n > 0; --n)
        out << alphabet[int(rng() % alphabet.size())];
    return out;
}

QStringList edit(std::mt19937 &rng, QStringList lines) {
    static const QStringList fresh = {QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("a"),
                                      QStringLiteral("b")};
    for (int e = int(rng() % 4); e > 0; --e) {
        const int at = lines.isEmpty() ? 0 : int(rng() % lines.size());
        switch (lines.isEmpty() ? 0 : rng() % 3) {
        case 0:
            lines.insert(at, fresh[int(rng() % fresh.size())]);
            break;
        case 1:
            lines.removeAt(at);
            break;
        default:
            lines[at] = fresh[int(rng() % fresh.size())];
            break;
        }
    }
    return lines;
}

struct Inputs {
    QStringList base, left, right;
};

Inputs randomInputs(std::mt19937 &rng) {
    Inputs in;
    in.base = randomLines(rng, 10);
    in.left = edit(rng, in.base);
    in.right = rng() % 4 == 0 ? in.left : edit(rng, in.base);
    return in;
}

std::string describe(const Inputs &in) {
    auto list = [](const QStringList &l) { return "[" + l.join(QLatin1String(",")).toStdString() + "]"; };
    return "base " + list(in.base) + " left " + list(in.left) + " right " + list(in.right);
}

QList<int> chunksOf(const QVector<MergeLine> &lines) {
    std::set<int> ids;
    for (const MergeLine &l : lines)
        if (l.conflictId)
            ids.insert(*l.conflictId);
    return QList<int>(ids.begin(), ids.end());
}

QStringList resolveAll(const QVector<MergeLine> &lines, AcceptMode mode) {
    QVector<MergeLine> resolved = lines;
    for (int chunk : chunksOf(lines))
        resolved = withChunkResolved(resolved, chunk, mode);
    EXPECT_EQ(countUnresolvedConflicts(resolved), 0);
    return writeMergedText(resolved);
}

} // namespace

TEST(MergePropertiesTest, AlignedLinesCarryEveryInputLineInOrderAndChunksAreNumberedRuns) {
    std::mt19937 rng(1105);
    for (int iteration = 0; iteration < 3000; ++iteration) {
        const Inputs in = randomInputs(rng);
        const QVector<MergeLine> lines = threeWayMerge(in.base, in.left, in.right).lines;
        QStringList base, left, right;
        int expectedChunk = 0;
        bool previousChanged = false;
        for (const MergeLine &l : lines) {
            ASSERT_EQ(l.baseLine.has_value(), l.baseText.has_value()) << describe(in);
            if (l.baseLine) {
                ASSERT_EQ(*l.baseLine, base.size() + 1) << describe(in);
                base << *l.baseText;
            }
            if (l.leftLine) {
                ASSERT_EQ(*l.leftLine, left.size() + 1) << describe(in);
                left << *l.leftText;
            }
            if (l.rightLine) {
                ASSERT_EQ(*l.rightLine, right.size() + 1) << describe(in);
                right << *l.rightText;
            }
            const bool changed = l.status != ThreeWayStatus::unchanged;
            ASSERT_EQ(l.conflictId.has_value(), changed) << describe(in);
            if (changed) {
                ASSERT_EQ(*l.conflictId, expectedChunk) << describe(in);
            } else if (previousChanged) {
                ++expectedChunk;
            }
            previousChanged = changed;
        }
        ASSERT_EQ(base, in.base) << describe(in);
        ASSERT_EQ(left, in.left) << describe(in);
        ASSERT_EQ(right, in.right) << describe(in);
    }
}

TEST(MergePropertiesTest, DefaultResolutionsAndWholeSideChoicesLoseNoEdit) {
    std::mt19937 rng(1705);
    for (int iteration = 0; iteration < 3000; ++iteration) {
        const Inputs in = randomInputs(rng);
        const QVector<MergeLine> lines = withDefaultResolutions(threeWayMerge(in.base, in.left, in.right).lines);
        // Taking one side for every chunk must give exactly that side back.
        ASSERT_EQ(resolveAll(lines, AcceptMode::left), in.left) << describe(in);
        ASSERT_EQ(resolveAll(lines, AcceptMode::right), in.right) << describe(in);

        const QStringList merged = writeMergedText(lines);
        if (in.left == in.base) {
            ASSERT_EQ(merged, in.right) << describe(in);
        } else if (in.right == in.base || in.right == in.left) {
            ASSERT_EQ(merged, in.left) << describe(in);
        }
        const bool anyConflict = std::any_of(lines.begin(), lines.end(), [](const MergeLine &l) {
            return l.status == ThreeWayStatus::conflict;
        });
        ASSERT_EQ(countUnresolvedConflicts(lines) > 0, anyConflict) << describe(in);
        ASSERT_EQ(merged.contains(QStringLiteral("<<<<<<< LEFT")), anyConflict) << describe(in);
    }
}

TEST(MergePropertiesTest, InputsBeyondTheLineDiffLimitAreStillAlignedLineForLine) {
    // Above the line diff's size limit the merge aligns on its own; it must keep the same promises.
    std::mt19937 rng(50001);
    QStringList base;
    for (int i = 0; i < 26000; ++i)
        base << (rng() % 4 == 0 ? QStringLiteral("u%1").arg(i) : QStringLiteral("r%1").arg(rng() % 5));
    auto change = [&rng](QStringList lines) {
        for (int e = 0; e < 40; ++e) {
            const int at = int(rng() % lines.size());
            if (e % 3 == 0)
                lines.insert(at, QStringLiteral("new%1").arg(rng() % 3));
            else if (e % 3 == 1)
                lines.removeAt(at);
            else
                lines[at] = QStringLiteral("r%1").arg(rng() % 5);
        }
        return lines;
    };
    const Inputs in{base, change(base), change(base)};
    const QVector<MergeLine> lines = withDefaultResolutions(threeWayMerge(in.base, in.left, in.right).lines);
    QStringList seenBase, seenLeft, seenRight;
    for (const MergeLine &l : lines) {
        if (l.baseText)
            seenBase << *l.baseText;
        if (l.leftText && l.leftLine)
            seenLeft << *l.leftText;
        if (l.rightText && l.rightLine)
            seenRight << *l.rightText;
    }
    ASSERT_EQ(seenBase, in.base);
    ASSERT_EQ(seenLeft, in.left);
    ASSERT_EQ(seenRight, in.right);
    EXPECT_EQ(resolveAll(lines, AcceptMode::left), in.left);
    EXPECT_EQ(resolveAll(lines, AcceptMode::right), in.right);
}

namespace {

// Real text: the machine's C headers, in a fixed order, that are long enough to cut windows from.
QStringList realSourceFiles() {
    QStringList files;
    QDir dir(QStringLiteral("/usr/include"));
    for (const QString &name : dir.entryList({QStringLiteral("*.h")}, QDir::Files, QDir::Name)) {
        const QFileInfo info(dir.filePath(name));
        if (info.size() > 4000 && info.size() < 200000)
            files << info.filePath();
    }
    return files;
}

QStringList fileLines(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Block edits as people make them: lines deleted, lines copied in from elsewhere in the file
// (so braces, blank lines and repeated statements recur), a block replaced, a line changed.
QStringList editReal(std::mt19937 &rng, QStringList lines, const QStringList &source) {
    for (int e = 1 + int(rng() % 3); e > 0; --e) {
        const int at = int(rng() % (lines.size() + 1));
        const int length = 1 + int(rng() % 4);
        auto copied = [&] {
            const int from = int(rng() % std::max<qsizetype>(1, source.size() - length));
            return source.mid(from, length);
        };
        switch (rng() % 4) {
        case 0: // delete
            for (int k = 0; k < length && at < lines.size(); ++k)
                lines.removeAt(at);
            break;
        case 1: { // insert
            const QStringList block = copied();
            for (int k = 0; k < block.size(); ++k)
                lines.insert(at + k, block[k]);
            break;
        }
        case 2: { // replace
            for (int k = 0; k < length && at < lines.size(); ++k)
                lines.removeAt(at);
            const QStringList block = copied();
            for (int k = 0; k < block.size(); ++k)
                lines.insert(std::min<qsizetype>(at + k, lines.size()), block[k]);
            break;
        }
        default: // change one line
            if (at < lines.size())
                lines[at] += QStringLiteral(" /* edited */");
            break;
        }
    }
    return lines;
}

bool writeText(const QString &path, const QStringList &lines) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8()) >= 0;
}

} // namespace

// Triples cut from real files and edited at random, merged by us and by `git merge-file`: a
// triple that one of the two merges cleanly, the other merges cleanly to the same text.
TEST(MergePropertiesTest, AgreesWithGitMergeFileOnEditedRealFiles) {
    const QStringList files = realSourceFiles();
    if (files.size() < 20 || QStandardPaths::findExecutable(QStringLiteral("git")).isEmpty())
        GTEST_SKIP() << "needs git and the C headers in /usr/include";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString basePath = dir.filePath("base"), leftPath = dir.filePath("left"), rightPath = dir.filePath("right");
    std::mt19937 rng(4242);
    int clean = 0, conflicts = 0;
    QStringList disagreements;
    for (int trial = 0; trial < 400; ++trial) {
        const QStringList source = fileLines(files[int(rng() % files.size())]);
        if (source.size() < 30)
            continue;
        const int from = int(rng() % (source.size() - 20));
        const QStringList base = source.mid(from, 15 + int(rng() % 60));
        const QStringList left = editReal(rng, base, source);
        const QStringList right = rng() % 8 == 0 ? left : editReal(rng, base, source);
        ASSERT_TRUE(writeText(basePath, base) && writeText(leftPath, left) && writeText(rightPath, right));

        QProcess git;
        git.start(QStringLiteral("git"), {"merge-file", "-p", "-L", "LEFT", "-L", "BASE", "-L", "RIGHT", leftPath,
                                          basePath, rightPath});
        ASSERT_TRUE(git.waitForFinished(30000));
        const int gitConflicts = git.exitCode();
        ASSERT_LT(gitConflicts, 127) << "git merge-file failed";
        const QString gitText = QString::fromUtf8(git.readAllStandardOutput());

        auto withBreak = [](QStringList l) { return l << QString(); };
        const QVector<MergeLine> lines =
            withDefaultResolutions(threeWayMerge(withBreak(base), withBreak(left), withBreak(right)).lines);
        const bool oursClean = countUnresolvedConflicts(lines) == 0;
        const QString ourText = writeMergedText(lines).join(QLatin1Char('\n'));
        (oursClean ? clean : conflicts)++;
        if ((oursClean || gitConflicts == 0) && !(oursClean && gitConflicts == 0 && ourText == gitText))
            disagreements << QStringLiteral("trial %1: ours %2, git %3 conflicts\n--- base\n%4\n--- left\n%5\n--- right\n%6")
                                 .arg(trial)
                                 .arg(oursClean ? "clean" : "conflict")
                                 .arg(gitConflicts)
                                 .arg(base.join('\n'), left.join('\n'), right.join('\n'));
    }
    // Both outcomes must be well represented for the comparison to mean anything.
    std::printf("%d clean, %d with conflicts\n", clean, conflicts);
    EXPECT_GT(clean, 60);
    EXPECT_GT(conflicts, 60);
    EXPECT_TRUE(disagreements.isEmpty()) << disagreements.size() << " disagreements; first:\n"
                                         << disagreements.value(0).toStdString();
}
