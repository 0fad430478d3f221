// Seeded random properties of the line diff, the unified diff it feeds and the text round trip
// through decoding and saving. Small alphabets make ties, repeats and moved blocks common, which is
// where alignment code tends to lose or duplicate a line.

#include "engine/line_diff.h"
#include "engine/line_diff_detail.h"
#include "engine/report_writers.h"
#include "engine/text_decoding.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <random>
#include <set>

using namespace pelidorn;

namespace {

constexpr DiffAlgorithm kAlgorithms[] = {DiffAlgorithm::myers, DiffAlgorithm::patience, DiffAlgorithm::histogram,
                                         DiffAlgorithm::semantic};

QStringList randomLines(std::mt19937 &rng, const QStringList &alphabet, int maxCount) {
    std::uniform_int_distribution<int> count(0, maxCount);
    std::uniform_int_distribution<int> pick(0, int(alphabet.size()) - 1);
    QStringList out;
    for (int n = count(rng); n > 0; --n)
        out << alphabet[pick(rng)];
    return out;
}

// A right side made from the left by a few edits, so that most pairs share long runs.
QStringList mutate(std::mt19937 &rng, QStringList lines, const QStringList &alphabet) {
    std::uniform_int_distribution<int> edits(0, 4);
    std::uniform_int_distribution<int> pick(0, int(alphabet.size()) - 1);
    for (int e = edits(rng); e > 0; --e) {
        const int kind = int(rng() % 4);
        const int at = lines.isEmpty() ? 0 : int(rng() % lines.size());
        if (kind == 0 || lines.isEmpty())
            lines.insert(at, alphabet[pick(rng)]);
        else if (kind == 1)
            lines.removeAt(at);
        else if (kind == 2)
            lines[at] = alphabet[pick(rng)];
        else { // move a short block elsewhere
            const QStringList block = lines.mid(at, 1 + int(rng() % 3));
            for (int i = 0; i < block.size(); ++i)
                lines.removeAt(at);
            const int where = int(rng() % (lines.size() + 1));
            for (int i = int(block.size()) - 1; i >= 0; --i)
                lines.insert(where, block[i]);
        }
    }
    return lines;
}

QStringList pairSides(std::mt19937 &rng, const QStringList &alphabet, int maxCount, QStringList &right) {
    QStringList left = randomLines(rng, alphabet, maxCount);
    right = (rng() % 3 == 0) ? randomLines(rng, alphabet, maxCount) : mutate(rng, left, alphabet);
    return left;
}

QList<AnchorPair> randomAnchors(std::mt19937 &rng, int leftCount, int rightCount) {
    QList<AnchorPair> anchors;
    for (int n = int(rng() % 4); n > 0; --n) // some fall outside the files or out of order
        anchors.append({int(rng() % (leftCount + 2)), int(rng() % (rightCount + 2))});
    return anchors;
}

// Every way the rows can fail to describe the two inputs, as one message (empty when none).
QString rowFaults(const QStringList &left, const QStringList &right, const DiffOptions &options,
                  const DiffRows &rows) {
    QStringList lefts, rights;
    std::set<int> removedMoves, addedMoves;
    for (int i = 0; i < rows.size(); ++i) {
        const DiffLine &r = rows[i];
        const QString where = QStringLiteral("row %1: ").arg(i);
        if (r.leftLine.has_value() != r.leftText.has_value() || r.rightLine.has_value() != r.rightText.has_value())
            return where + QStringLiteral("line number and text disagree");
        if (r.leftLine) {
            if (*r.leftLine != lefts.size() + 1)
                return where + QStringLiteral("left line %1 out of sequence").arg(*r.leftLine);
            lefts << *r.leftText;
        }
        if (r.rightLine) {
            if (*r.rightLine != rights.size() + 1)
                return where + QStringLiteral("right line %1 out of sequence").arg(*r.rightLine);
            rights << *r.rightText;
        }
        const bool l = r.leftLine.has_value(), rt = r.rightLine.has_value();
        switch (r.status) {
        case DiffStatus::same:
            if (!l || !rt)
                return where + QStringLiteral("same row lacks a side");
            if (normalizeLine(*r.leftText, options) != normalizeLine(*r.rightText, options))
                return where + QStringLiteral("same row with different lines");
            break;
        case DiffStatus::modified:
            if (!l || !rt)
                return where + QStringLiteral("modified row lacks a side");
            break;
        case DiffStatus::added:
            if (l || !rt)
                return where + QStringLiteral("added row with wrong sides");
            break;
        case DiffStatus::removed:
            if (!l || rt)
                return where + QStringLiteral("removed row with wrong sides");
            break;
        case DiffStatus::moved:
            if (l == rt || !r.moveId)
                return where + QStringLiteral("moved row must have one side and a move id");
            (l ? removedMoves : addedMoves).insert(*r.moveId);
            break;
        }
        if (r.status != DiffStatus::moved && r.moveId)
            return where + QStringLiteral("move id on a row that is not moved");
        if (r.groupId || r.isGroupStart || r.isEntityHeader || r.entityName || r.entityKind || r.normRules)
            return where + QStringLiteral("semantic field set by the line diff");
    }
    if (lefts != left)
        return QStringLiteral("left lines in row order differ from the left input");
    if (rights != right)
        return QStringLiteral("right lines in row order differ from the right input");
    if (removedMoves != addedMoves)
        return QStringLiteral("a move id lacks its other half");
    return {};
}

QString describe(const QStringList &lines) {
    QStringList quoted;
    for (const QString &l : lines)
        quoted << QLatin1Char('"') + QString(l).replace(QLatin1Char('\r'), QLatin1String("\\r")) + QLatin1Char('"');
    return QLatin1Char('[') + quoted.join(QLatin1String(", ")) + QLatin1Char(']');
}

// The edit script defined for the line diff's Myers search, with the whole trace kept.
EditScript referenceMyers(const LineIds &a, const LineIds &b) {
    const int n = int(a.size()), m = int(b.size());
    if (n == 0 && m == 0)
        return {};
    const int max = n + m;
    std::vector<int> v(2 * max + 2, 0);
    std::vector<std::vector<int>> trace;
    auto at = [&](std::vector<int> &vec, int k) -> int & { return vec[k + max]; };
    bool done = false;
    for (int d = 0; d <= max && !done; ++d) {
        trace.push_back(v);
        for (int k = -d; k <= d; k += 2) {
            int x = (k == -d || (k != d && at(v, k - 1) < at(v, k + 1))) ? at(v, k + 1) : at(v, k - 1) + 1;
            int y = x - k;
            while (x < n && y < m && a[x] == b[y])
                ++x, ++y;
            at(v, k) = x;
            if (x >= n && y >= m) {
                done = true;
                break;
            }
        }
    }
    EditScript out;
    int x = n, y = m;
    for (int d = int(trace.size()) - 1; d >= 0; --d) {
        std::vector<int> &vd = trace[d];
        const int k = x - y;
        const int prevK = (k == -d || (k != d && at(vd, k - 1) < at(vd, k + 1))) ? k + 1 : k - 1;
        const int prevX = at(vd, prevK), prevY = prevX - prevK;
        while (x > prevX && y > prevY) {
            out.push_back(EditOp::makeEqual(x - 1, y - 1));
            --x, --y;
        }
        if (d > 0) {
            if (prevX < x)
                out.push_back(EditOp::makeRemoved(--x));
            else
                out.push_back(EditOp::makeAdded(--y));
        }
    }
    std::reverse(out.begin(), out.end());
    return out;
}

} // namespace

TEST(DiffPropertiesTest, RowsDescribeBothInputsUnderEveryOptionSet) {
    const QStringList alphabet = {QStringLiteral("a"),   QStringLiteral("b"),  QStringLiteral("c"),
                                  QStringLiteral("A"),   QStringLiteral(" a"), QStringLiteral("a "),
                                  QStringLiteral(""),    QStringLiteral("a\r"), QStringLiteral("b  c"),
                                  QStringLiteral("x=1"), QStringLiteral("x=2")};
    std::mt19937 rng(20261217);
    for (int iteration = 0; iteration < 3000; ++iteration) {
        QStringList right;
        const QStringList left = pairSides(rng, alphabet, iteration % 10 == 0 ? 40 : 12, right);
        const unsigned flags = rng();
        DiffOptions options = defaultDiffOptions()
                                  .withAlgorithm(kAlgorithms[flags % 4])
                                  .withIgnoreCase(flags & 4)
                                  .withIgnoreLineEndings(flags & 8)
                                  .withIgnoreTrailingWhitespace(flags & 16)
                                  .withIgnoreWhitespace(flags & 32)
                                  .withDetectMoves(flags & 64);
        if (flags & 128)
            options = options.withAnchors(randomAnchors(rng, int(left.size()), int(right.size())));
        if (flags & 256)
            options = options.withIgnorePatterns(QStringLiteral("^x="));
        const DiffRows rows = computeLineDiff(left, right, options);
        const QString fault = rowFaults(left, right, options, rows);
        ASSERT_TRUE(fault.isEmpty()) << fault.toStdString() << "\nleft " << describe(left).toStdString()
                                     << "\nright " << describe(right).toStdString() << "\noptions key "
                                     << optionsCacheKey(options).toStdString();

        bool normalisedEqual = left.size() == right.size();
        for (int i = 0; normalisedEqual && i < left.size(); ++i)
            normalisedEqual = normalizeLine(left[i], options) == normalizeLine(right[i], options);
        const bool allSame = std::all_of(rows.begin(), rows.end(),
                                         [](const DiffLine &r) { return r.status == DiffStatus::same; });
        // Anchors may pair unequal lines on purpose, so only the other direction holds with them.
        if (options.anchors.isEmpty()) {
            EXPECT_EQ(allSame, normalisedEqual) << describe(left).toStdString() << " / "
                                                << describe(right).toStdString();
        } else if (allSame) {
            EXPECT_TRUE(normalisedEqual);
        }
    }
}

TEST(DiffPropertiesTest, InputsBeyondTheAlignmentLimitStillCarryEveryLine) {
    // Past the size limit lines are paired by index, with anchors they are still aligned; both
    // paths must keep every line in its place.
    std::mt19937 rng(50000);
    const QStringList alphabet = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("B")};
    QStringList left, right;
    for (int i = 0; i < 25000; ++i)
        left << alphabet[int(rng() % 3)];
    right = mutate(rng, left, alphabet);
    right << QStringLiteral("tail") << QStringLiteral("b");
    for (const DiffOptions &options :
         {defaultDiffOptions().withIgnoreCase(true),
          defaultDiffOptions().withAnchors({{100, 100}, {20000, 20001}}).withAlgorithm(DiffAlgorithm::patience)}) {
        const DiffRows rows = computeLineDiff(left, right, options);
        const QString fault = rowFaults(left, right, options, rows);
        ASSERT_TRUE(fault.isEmpty()) << fault.toStdString();
    }
}

TEST(DiffPropertiesTest, MyersFollowsTheDefinedSearchAndKeepsTheLongestCommonRun) {
    std::mt19937 rng(7);
    for (int iteration = 0; iteration < 2000; ++iteration) {
        LineIds a(rng() % 14), b(rng() % 14);
        for (int &id : a)
            id = int(rng() % 3);
        for (int &id : b)
            id = int(rng() % 3);
        const EditScript expected = referenceMyers(a, b);
        ASSERT_EQ(myersDiff(a, b), expected);
        // The memory-bounded search must still give the same script when its budget is tiny.
        ASSERT_EQ(detail::myersDiffWithBudget(a, b, 8), expected);

        // Row level: the number of same rows is the longest common subsequence of the ids.
        std::vector<std::vector<int>> lcs(a.size() + 1, std::vector<int>(b.size() + 1, 0));
        for (size_t i = 1; i <= a.size(); ++i)
            for (size_t j = 1; j <= b.size(); ++j)
                lcs[i][j] = a[i - 1] == b[j - 1] ? lcs[i - 1][j - 1] + 1 : std::max(lcs[i - 1][j], lcs[i][j - 1]);
        const auto equals = std::count_if(expected.begin(), expected.end(),
                                          [](const EditOp &op) { return op.kind == EditOp::equal; });
        ASSERT_EQ(equals, lcs[a.size()][b.size()]);
    }
}

TEST(DiffPropertiesTest, UnifiedPatchTurnsTheLeftFileIntoTheRightFile) {
    // Lines that look like diff syntax check that the hunk counts, not the line starts, delimit hunks.
    const QStringList alphabet = {QStringLiteral("a"),    QStringLiteral("b"),     QStringLiteral("c"),
                                  QStringLiteral(""),     QStringLiteral("-- a"),  QStringLiteral("++ b"),
                                  QStringLiteral("@@ x"), QStringLiteral(" lead"), QStringLiteral("d e")};
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString leftPath = dir.filePath(QStringLiteral("left.txt"));
    const QString rightPath = dir.filePath(QStringLiteral("right.txt"));
    const QString outPath = dir.filePath(QStringLiteral("out.txt"));
    auto write = [](const QString &path, const QByteArray &bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    };
    // Every line of the rows stands for one line of a file that ends each line with a break: the
    // writer prints no marker for a missing final break, so that is the file it describes.
    auto fileOf = [](const QStringList &lines) {
        QByteArray bytes;
        for (const QString &l : lines)
            bytes += l.toUtf8() + '\n';
        return bytes;
    };
    std::mt19937 rng(1110);
    for (int iteration = 0; iteration < 80; ++iteration) {
        QStringList right;
        const QStringList left = pairSides(rng, alphabet, 30, right);
        const DiffOptions options = defaultDiffOptions()
                                        .withAlgorithm(kAlgorithms[iteration % 3])
                                        .withDetectMoves(iteration % 2 == 0);
        const DiffRows rows = computeLineDiff(left, right, options);
        const QString patchText = writeUnifiedPatch(rows, leftPath, rightPath);
        if (!patchText.contains(QLatin1String("\n@@ "))) { // no hunk: patch has nothing to apply
            ASSERT_EQ(left, right) << patchText.toStdString();
            continue;
        }
        write(leftPath, fileOf(left));
        write(outPath, {});
        const QString patchPath = dir.filePath(QStringLiteral("change.patch"));
        write(patchPath, patchText.toUtf8());
        QProcess patch;
        patch.start(QStringLiteral("patch"), {QStringLiteral("--quiet"), QStringLiteral("--force"),
                                              QStringLiteral("--fuzz=0"), QStringLiteral("--no-backup-if-mismatch"),
                                              QStringLiteral("-o"), outPath, leftPath, patchPath});
        ASSERT_TRUE(patch.waitForFinished(20000));
        QFile out(outPath);
        ASSERT_TRUE(out.open(QIODevice::ReadOnly));
        ASSERT_EQ(patch.exitCode(), 0) << patch.readAll().toStdString() << patchText.toStdString();
        ASSERT_EQ(out.readAll(), fileOf(right)) << patchText.toStdString();
    }
}

TEST(DiffPropertiesTest, SavingUnchangedLinesGivesBackTheFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("doc.txt"));
    // ASCII, CR and LF in every mix, one two-byte UTF-8 character and a byte that is not UTF-8.
    const QList<QByteArray> pieces = {"a", "\r", "\n", "\r\n", "\xC3\xA9", "\x80"};
    std::mt19937 rng(1104);
    for (int iteration = 0; iteration < 400; ++iteration) {
        QByteArray bytes;
        if (iteration % 7 == 0)
            bytes = "\xEF\xBB\xBF";
        for (int n = int(rng() % 10); n > 0; --n)
            bytes += pieces[int(rng() % pieces.size())];
        if (iteration % 5 == 1) { // the same kind of text in UTF-16, either byte order
            const QString text = QString::fromLatin1(bytes);
            const bool little = iteration % 2 == 1;
            bytes = little ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
            for (const QChar c : text) {
                const char lo = char(c.unicode() & 0xFF), hi = char(c.unicode() >> 8);
                bytes.append(little ? lo : hi).append(little ? hi : lo);
            }
        }
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(bytes);
        }
        for (const bool ignoreLineEndings : {false, true}) {
            const DecodedText decoded = detectAndDecodeText(bytes, ignoreLineEndings);
            const QString saved = joinLinesForSave(decoded.lines, lineBreaksOfExistingFile(path));
            // Read back the way it is written (UTF-8), the text gives the same lines again.
            EXPECT_EQ(splitDecodedLines(saved, ignoreLineEndings), decoded.lines)
                << bytes.toHex().toStdString();
            // A UTF-8 file without a byte order mark, read without folding its breaks, is written
            // back byte for byte; folding breaks may only turn them into the file's own separator.
            if (!ignoreLineEndings && decoded.encoding == kEncodingUtf8 && !bytes.startsWith("\xEF\xBB\xBF")) {
                EXPECT_EQ(encodeUtf8(saved), bytes) << bytes.toHex().toStdString();
            }
        }
    }
}
