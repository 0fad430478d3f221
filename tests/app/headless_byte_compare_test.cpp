// The console compares text files on their bytes and decodes only the rows it prints. Its output
// must be the decoded comparison's, byte for byte: seeded random pairs in every encoding the
// byte comparison takes (UTF-8 with and without byte order mark, windows-1252) and some it hands
// on (UTF-16, two different encodings), with moved blocks, missing final breaks and inputs large
// enough that most rows are never made, under the three line algorithms.

#include "app/headless.h"
#include "app/headless_output.h"
#include "engine/line_diff.h"
#include "engine/text_decoding.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <random>

using namespace pelidorn;

namespace {

struct CliRun {
    QByteArray out, err;
    int code = -1;
};

CliRun runCli(const QStringList &args) {
    CliRun r;
    HeadlessEnvironment env;
    env.out = [&r](const QByteArray &b) { r.out += b; return true; };
    env.err = [&r](const QByteArray &b) { r.err += b; return true; };
    env.fetch = [](const RemoteFetchRequest &) -> QFuture<RemoteFetchResult> {
        ADD_FAILURE() << "no remote paths here";
        return {};
    };
    r.code = runHeadlessCli(QStringList{QStringLiteral("--headless")} + args, env);
    return r;
}

struct Decoded {
    QByteArray out;
    bool identical = false;
};

// What the console printed before it compared bytes: both files decoded whole, every row made.
Decoded decodedOutput(const QString &left, const QString &right, const QString &format, DiffAlgorithm algorithm) {
    const auto leftBytes = readFileBytesOrNull(left);
    const auto rightBytes = readFileBytesOrNull(right);
    EXPECT_TRUE(leftBytes && rightBytes);
    const DecodedText l = detectAndDecodeText(*leftBytes), r = detectAndDecodeText(*rightBytes);
    const ReportedLines leftLines = reportedLines(l.lines, *leftBytes), rightLines = reportedLines(r.lines, *rightBytes);
    const LinesWithoutBreak withoutBreak{leftLines.lineWithoutBreak, rightLines.lineWithoutBreak};
    const DiffOptions options = defaultDiffOptions().withAlgorithm(algorithm);
    DiffRows rows = computeLineDiff(leftLines.lines, rightLines.lines, options);
    markFinalBreakChanges(rows, withoutBreak);
    Decoded d;
    OutputSink sink([&d](const QByteArray &b) { d.out += b; return true; });
    d.identical = writeTextComparison(rows, left, right, *leftBytes, *rightBytes, format, options, sink);
    sink.flush();
    return d;
}

void writeFile(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A few distinct lines repeated, so that lines recur, blocks move and runs pair up.
QList<QByteArray> randomLines(std::mt19937 &rng, int count, const QList<QByteArray> &alphabet) {
    QList<QByteArray> lines;
    for (int i = 0; i < count; ++i) {
        QByteArray line;
        for (int n = int(rng() % 4); n > 0; --n)
            line += alphabet[int(rng() % alphabet.size())];
        lines.append(line);
    }
    return lines;
}

QList<QByteArray> edited(std::mt19937 &rng, QList<QByteArray> lines, const QList<QByteArray> &alphabet, int edits) {
    for (int e = 0; e < edits; ++e) {
        const int at = lines.isEmpty() ? 0 : int(rng() % lines.size());
        switch (rng() % 5) {
        case 0:
            lines.insert(at, alphabet[int(rng() % alphabet.size())]);
            break;
        case 1:
            if (!lines.isEmpty())
                lines.removeAt(at);
            break;
        case 2:
            if (!lines.isEmpty())
                lines[at] += alphabet[int(rng() % alphabet.size())];
            break;
        default: { // a block moves
            if (lines.size() < 8)
                break;
            const int length = 1 + int(rng() % 4);
            const int from = int(rng() % (lines.size() - length));
            const QList<QByteArray> block = lines.mid(from, length);
            lines.erase(lines.begin() + from, lines.begin() + from + length);
            const int to = int(rng() % (lines.size() + 1));
            for (int k = 0; k < length; ++k)
                lines.insert(to + k, block[k]);
        }
        }
    }
    return lines;
}

QByteArray joined(const QList<QByteArray> &lines, const QByteArray &lead, const QByteArray &breakBytes, bool finalBreak) {
    QByteArray out = lead;
    for (int i = 0; i < lines.size(); ++i) {
        out += lines[i];
        if (i + 1 < lines.size() || finalBreak)
            out += breakBytes;
    }
    return out;
}

struct Shape {
    const char *name;
    QList<QByteArray> alphabet;
    QByteArray leftLead, rightLead; // what goes before the first line (a byte order mark)
    QByteArray breakBytes;
    int lines;
    int edits;
};

} // namespace

TEST(HeadlessByteCompare, OutputIsTheDecodedComparisonsOutput) {
    const QByteArray bom("\xEF\xBB\xBF");
    const QList<Shape> shapes = {
        {"ascii", {"a", "b", " ", "x y", "\t"}, {}, {}, "\n", 40, 4},
        {"utf-8 and a byte order mark", {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "a"}, bom, bom, "\n", 30, 3},
        {"byte order mark on one side", {"a", "b"}, bom, {}, "\n", 10, 1},
        {"crlf", {"a", "b\r", "c"}, {}, {}, "\r\n", 30, 3},
        {"windows-1252", {"\xE9", "\x80", "a", "\xFF"}, {}, {}, "\n", 30, 3},
        {"utf-16", {"a", "b"}, "\xFF\xFE", "\xFF\xFE", "\n", 5, 1},
        {"large, rows left out", {"alpha", "beta", "gamma", "delta", "eps"}, {}, {}, "\n", 3000, 6},
        {"above the aligned size", {"alpha", "beta", "gamma", "delta", "eps", "zeta", "eta"}, {}, {}, "\n", 26000, 5},
    };
    QTemporaryDir dir;
    const QString left = dir.filePath("left.txt"), right = dir.filePath("right.txt");
    std::mt19937 rng(1515);
    for (const Shape &shape : shapes) {
        const int rounds = shape.lines > 1000 ? 2 : 40;
        for (int round = 0; round < rounds; ++round) {
            const int count = shape.lines > 1000 ? shape.lines - int(rng() % 100) : int(rng() % (shape.lines + 1));
            QList<QByteArray> lines = randomLines(rng, count, shape.alphabet);
            if (shape.lines > 1000) // unique lines too, so that anchors exist
                for (int i = 0; i < lines.size(); i += 3)
                    lines[i] += QByteArray::number(i);
            const QList<QByteArray> other = round % 7 == 0 ? lines : edited(rng, lines, shape.alphabet, shape.edits);
            writeFile(left, joined(lines, shape.leftLead, shape.breakBytes, rng() % 3 != 0));
            writeFile(right, joined(other, shape.rightLead, shape.breakBytes, rng() % 3 != 0));
            for (const char *algo : {"myers", "patience", "histogram"}) {
                for (const char *format : {"unified", "summary"}) {
                    SCOPED_TRACE(std::string(shape.name) + " round " + std::to_string(round) + " " + algo + " " +
                                 format);
                    const CliRun run = runCli({"compare", left, right, "--algo", algo, "--format", format,
                                               "--exit-code"});
                    const Decoded expected =
                        decodedOutput(left, right, QString::fromLatin1(format), *diffAlgorithmFromName(algo));
                    ASSERT_EQ(run.out.toStdString(), expected.out.toStdString());
                    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
                    EXPECT_EQ(run.code, expected.identical ? 0 : 1);
                }
            }
        }
    }
}

// Whether a block is measured for a near move depends on its length in UTF-16 units, not bytes:
// these blocks are 3,200 bytes but 1,600 units long, and move with one character changed.
TEST(HeadlessByteCompare, LongMovedBlocksAreMeasuredInUtf16Units) {
    QTemporaryDir dir;
    const QString left = dir.filePath("left.txt"), right = dir.filePath("right.txt");
    const QByteArray context("one\ntwo\nthree\nfour\n");
    for (const QByteArray &unit : {QByteArray("\xC3\xA9"), QByteArray("\xF0\x9F\x98\x80")}) {
        QByteArray block;
        while (block.size() < 3200)
            block += unit;
        const QByteArray edited = "x" + block.mid(unit.size());
        writeFile(left, block + "\n" + context);
        writeFile(right, context + edited + "\n");
        SCOPED_TRACE(unit.toHex().toStdString());
        const CliRun run = runCli({"compare", left, right, "--format", "summary"});
        EXPECT_EQ(run.out, QByteArray("+0  -0  ~0  =4  \u21952\n"));
        EXPECT_EQ(run.out, decodedOutput(left, right, "summary", DiffAlgorithm::histogram).out);
    }
}
