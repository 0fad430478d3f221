// Seeded random round trips through the command line: the exit code with --exit-code must say
// "different" exactly when the bytes differ, for text files, binary files and folder trees, and
// the unified output of a text comparison must describe the two files it names.

#include "app/headless.h"
#include "app/headless_output.h"
#include "engine/text_decoding.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <random>

#include <sys/stat.h>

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

void writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

// Bytes whose text reading is one to one: plain ASCII with every kind of break and blank, so that
// the decoder never folds two different files into the same lines.
QByteArray randomText(std::mt19937 &rng) {
    static const QList<QByteArray> pieces = {"a", "b", "\n", "\r", "\r\n", " ", "\t", "A"};
    QByteArray out;
    for (int n = int(rng() % 12); n > 0; --n)
        out += pieces[int(rng() % pieces.size())];
    return out;
}

QByteArray mutateBytes(std::mt19937 &rng, QByteArray bytes) {
    switch (rng() % 4) {
    case 0:
        return bytes; // identical pairs must be common too
    case 1:
        return bytes + char(rng() % 3);
    case 2:
        if (!bytes.isEmpty())
            bytes[int(rng() % bytes.size())] = char(rng() % 3 + 'a');
        return bytes;
    default:
        return bytes.left(int(rng() % (bytes.size() + 1)));
    }
}

} // namespace

TEST(HeadlessRoundtripTest, ExitCodeSaysDifferentExactlyWhenTheBytesDiffer) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::mt19937 rng(2103);
    for (int iteration = 0; iteration < 400; ++iteration) {
        const bool text = iteration % 2 == 0;
        const QString ext = text ? QStringLiteral(".txt") : QStringLiteral(".bin");
        const QString left = dir.filePath(QStringLiteral("l") + ext), right = dir.filePath(QStringLiteral("r") + ext);
        QByteArray lb;
        if (text) {
            lb = randomText(rng);
        } else {
            for (int n = int(rng() % 30); n > 0; --n)
                lb += char(rng() % 3);
        }
        const QByteArray rb = rng() % 2 ? mutateBytes(rng, lb) : (text ? randomText(rng) : lb + "x");
        writeFile(left, lb);
        writeFile(right, rb);
        for (const QString &format : {QStringLiteral("unified"), QStringLiteral("json"), QStringLiteral("summary")}) {
            const CliRun r = runCli({QStringLiteral("compare"), left, right, QStringLiteral("--exit-code"),
                                  QStringLiteral("--format"), format});
            ASSERT_EQ(r.code, lb == rb ? 0 : 1) << format.toStdString() << " " << lb.toHex().toStdString()
                                                << " vs " << rb.toHex().toStdString() << "\n"
                                                << r.out.toStdString() << r.err.toStdString();
            ASSERT_TRUE(r.err.isEmpty()) << r.err.toStdString();
        }
    }
}

TEST(HeadlessRoundtripTest, JsonRowsCarryBothFilesAndTheSummaryCountsThem) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString left = dir.filePath(QStringLiteral("l.txt")), right = dir.filePath(QStringLiteral("r.txt"));
    std::mt19937 rng(2105);
    for (int iteration = 0; iteration < 150; ++iteration) {
        const QByteArray lb = randomText(rng);
        const QByteArray rb = rng() % 2 ? mutateBytes(rng, lb) : randomText(rng);
        writeFile(left, lb);
        writeFile(right, rb);
        QStringList extra;
        if (iteration % 3 == 1)
            extra << QStringLiteral("--ignore-whitespace");
        if (iteration % 4 == 1)
            extra << QStringLiteral("--ignore-line-endings");
        const bool foldBreaks = extra.contains(QStringLiteral("--ignore-line-endings"));
        const CliRun json = runCli(QStringList{QStringLiteral("compare"), left, right, QStringLiteral("-f"),
                                               QStringLiteral("json"), QStringLiteral("--algo"),
                                               iteration % 2 ? QStringLiteral("patience") : QStringLiteral("myers")} +
                                   extra);
        ASSERT_EQ(json.code, 0) << json.err.toStdString();
        const auto rows = nlohmann::json::parse(json.out.toStdString());
        QStringList lefts, rights;
        std::map<std::string, int> counts;
        for (const auto &row : rows) {
            ++counts[row.at("status").get<std::string>()];
            if (!row.at("leftContent").is_null())
                lefts << QString::fromStdString(row.at("leftContent").get<std::string>());
            if (!row.at("rightContent").is_null())
                rights << QString::fromStdString(row.at("rightContent").get<std::string>());
        }
        // The files' own lines: the text after the last break is a line only when there is some.
        auto fileLines = [foldBreaks](const QString &path) {
            QStringList decoded = readTextFile(path, foldBreaks)->lines;
            if (decoded.last().isEmpty())
                decoded.removeLast();
            return decoded;
        };
        EXPECT_EQ(lefts, fileLines(left)) << json.out.toStdString();
        EXPECT_EQ(rights, fileLines(right)) << json.out.toStdString();

        const CliRun summary = runCli(QStringList{QStringLiteral("compare"), left, right, QStringLiteral("-f"),
                                                  QStringLiteral("summary"), QStringLiteral("--algo"),
                                                  iteration % 2 ? QStringLiteral("patience") : QStringLiteral("myers")} +
                                      extra);
        QString expected = QStringLiteral("+%1  -%2  ~%3  =%4")
                               .arg(counts["added"])
                               .arg(counts["removed"])
                               .arg(counts["modified"])
                               .arg(counts["same"]);
        if (counts["moved"] > 0)
            expected += QStringLiteral("  \u2195%1").arg(counts["moved"]);
        EXPECT_EQ(QString::fromUtf8(summary.out), expected + QLatin1Char('\n'));
    }
}

TEST(HeadlessRoundtripTest, UnifiedOutputPatchesTheLeftFileIntoTheRightFile) {
    // Standard unified output: the left file patched with it is the right file byte for byte,
    // whether the files end with a line break or not, are empty or break their lines with CR LF,
    // and whether the edits sit in the middle or in the last lines.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString left = dir.filePath(QStringLiteral("left.txt")), right = dir.filePath(QStringLiteral("right.txt"));
    const QString out = dir.filePath(QStringLiteral("out.txt")), patchFile = dir.filePath(QStringLiteral("d.patch"));
    std::mt19937 rng(2104);
    static const QList<QByteArray> lines = {"a", "b", "c", "", "-- a", "++ b", "@@ c", "\\ d", "a\r", ""};
    auto randomFile = [&] {
        QByteArray bytes;
        for (int n = int(rng() % 20); n > 0; --n)
            bytes += lines[int(rng() % lines.size())] + '\n';
        if (rng() % 3 == 0)
            bytes.chop(1); // no break after the last line
        return bytes;
    };
    // Edits in the last lines: the last line changed, a line added or dropped at the end, the
    // final break added or dropped, or both.
    auto editEnd = [&](QByteArray bytes) {
        const bool hadBreak = bytes.endsWith('\n');
        if (hadBreak)
            bytes.chop(1);
        const qsizetype lastStart = bytes.lastIndexOf('\n') + 1;
        switch (rng() % 5) {
        case 0: bytes = bytes.left(lastStart) + lines[int(rng() % lines.size())]; break;
        case 1: bytes += '\n' + lines[int(rng() % lines.size())]; break;
        case 2: bytes = bytes.left(std::max<qsizetype>(lastStart - 1, 0)); break;
        default: break;
        }
        const bool breakAtEnd = rng() % 2 ? hadBreak : !hadBreak;
        if (breakAtEnd && !bytes.isEmpty())
            bytes += '\n';
        return bytes;
    };
    const QStringList algos = {QStringLiteral("myers"), QStringLiteral("patience"), QStringLiteral("histogram")};
    for (int iteration = 0; iteration < 200; ++iteration) {
        const QByteArray lb = iteration % 25 == 0 ? QByteArray() : randomFile();
        QByteArray rb;
        switch (iteration % 4) {
        case 0: rb = randomFile(); break;
        case 1: rb = lb + "c\n"; break;
        default: rb = editEnd(lb); break;
        }
        if (iteration % 25 == 12)
            rb.clear();
        writeFile(left, lb);
        writeFile(right, rb);
        const CliRun r = runCli({QStringLiteral("compare"), left, right, QStringLiteral("--algo"), algos[iteration % 3]});
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        if (lb == rb) { // no hunks, which patch refuses as "garbage"
            ASSERT_EQ(r.out.count("\n"), 2) << r.out.toStdString();
            continue;
        }
        writeFile(patchFile, r.out);
        writeFile(out, {});
        QProcess patch;
        patch.start(QStringLiteral("patch"), {QStringLiteral("--quiet"), QStringLiteral("--fuzz=0"),
                                              QStringLiteral("--no-backup-if-mismatch"), QStringLiteral("-o"), out,
                                              left, patchFile});
        ASSERT_TRUE(patch.waitForFinished(20000));
        ASSERT_EQ(patch.exitCode(), 0) << patch.readAll().toStdString() << r.out.toStdString();
        QFile result(out);
        ASSERT_TRUE(result.open(QIODevice::ReadOnly));
        ASSERT_EQ(result.readAll(), rb) << lb.toHex().toStdString() << " -> " << rb.toHex().toStdString() << "\n"
                                        << r.out.toStdString();
    }
}

namespace {

// The left file patched with the output, as GNU patch applies it without fuzz.
QByteArray patched(const QString &left, const QByteArray &diff, const QString &work) {
    const QString patchFile = work + QStringLiteral("/d.patch"), out = work + QStringLiteral("/out");
    writeFile(patchFile, diff);
    writeFile(out, {});
    QProcess patch;
    patch.start(QStringLiteral("patch"), {QStringLiteral("--quiet"), QStringLiteral("--fuzz=0"),
                                          QStringLiteral("--no-backup-if-mismatch"), QStringLiteral("-o"), out, left,
                                          patchFile});
    if (!patch.waitForFinished(20000) || patch.exitCode() != 0)
        return "patch failed: " + patch.readAll();
    QFile result(out);
    return result.open(QIODevice::ReadOnly) ? result.readAll() : QByteArray("unreadable");
}

} // namespace

TEST(HeadlessRoundtripTest, UnifiedOutputPatchesFilesOfEveryEncodingExactly) {
    // Each file's lines are written in its own bytes: patch rebuilds the right file exactly for
    // 8-bit files, UTF-8 with a byte order mark and UTF-16 of both byte orders (whose line feed is
    // two bytes, and where a character such as U+010A or U+0A01 holds a line feed byte too), and
    // for two files that differ only in their encoding, which are never identical.
    struct Encoding {
        const char *name;
        TextFileEncoding encoding;
        QStringList alphabet;
    };
    const QList<Encoding> encodings = {
        {"windows-1252", {kEncodingLatin1, false}, {"a", "\u00E9", "\u20AC", "\u017D", " "}},
        {"Latin-1", {kEncodingLatin1, false}, {"a", "\u0081", "\u00A0", "\u00FF", "\u008D"}},
        {"UTF-8 with byte order mark", {kEncodingUtf8, true}, {"a", "\u00E9", "\u20AC", "\U0001F600"}},
        {"UTF-16 LE", {kEncodingUtf16Le, true}, {"a", "\u00E9", "\u010A", "\U0001F600", "\r"}},
        {"UTF-16 BE", {kEncodingUtf16Be, true}, {"a", "\u0A01", "\u20AC", "\U0001F600"}},
    };
    // Text every encoding above can hold, for the pairs that differ only in encoding.
    const QStringList common = {"a", "b", "\u00E9", " "};
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString left = dir.filePath(QStringLiteral("left.txt")), right = dir.filePath(QStringLiteral("right.txt"));
    std::mt19937 rng(1104);
    auto randomLines = [&rng](const QStringList &alphabet) {
        QStringList lines;
        for (int n = int(rng() % 12); n > 0; --n) {
            QString line;
            for (int k = int(rng() % 3); k > 0; --k)
                line += alphabet[int(rng() % alphabet.size())];
            lines << line;
        }
        return lines;
    };
    for (int iteration = 0; iteration < 200; ++iteration) {
        const Encoding &a = encodings[iteration % encodings.size()];
        const bool onlyEncoding = iteration % 4 == 3;
        const Encoding &b = onlyEncoding ? encodings[(iteration / 4 + 1 + iteration) % encodings.size()] : a;
        QStringList leftLines = randomLines(onlyEncoding ? common : a.alphabet);
        QStringList rightLines = leftLines;
        if (!onlyEncoding) {
            for (int e = int(rng() % 3); e > 0; --e) {
                const int at = int(rng() % (rightLines.size() + 1));
                if (rng() % 2 || at == rightLines.size())
                    rightLines.insert(at, randomLines(a.alphabet).value(0, QStringLiteral("x")));
                else
                    rightLines.removeAt(at);
            }
        }
        const QString breakText = rng() % 3 == 0 ? QStringLiteral("\r\n") : QStringLiteral("\n");
        const QString leftText = leftLines.join(breakText) + (rng() % 3 ? breakText : QString());
        const QString rightText = rightLines.join(breakText) + (rng() % 3 ? breakText : QString());
        const QByteArray lb = encodeText(leftText, a.encoding), rb = encodeText(rightText, b.encoding);
        writeFile(left, lb);
        writeFile(right, rb);
        SCOPED_TRACE(std::string(a.name) + " against " + b.name + ": " + lb.toHex().toStdString() + " -> " +
                     rb.toHex().toStdString());
        const CliRun r = runCli({QStringLiteral("compare"), left, right, QStringLiteral("--exit-code")});
        ASSERT_TRUE(r.err.isEmpty()) << r.err.toStdString();
        ASSERT_EQ(r.code, lb == rb ? 0 : 1) << r.out.toStdString();
        if (lb == rb)
            continue;
        EXPECT_EQ(r.out.startsWith("Only the encoding differs: "), leftText == rightText) << r.out.toStdString();
        ASSERT_EQ(patched(left, r.out, dir.path()), rb) << r.out.toStdString();
    }
}

TEST(HeadlessRoundtripTest, AnEmptySideIsTextOrBinaryAsTheOtherSideIs) {
    // An added or deleted file of a name no list knows: its empty other side has no content to
    // tell, so the side with content decides.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char *what;
        QByteArray left, right;
        QByteArray expected; // a line the output holds
    };
    const QList<Case> cases = {
        {"added text", {}, "puts hi\n", "\n+puts hi\n"},
        {"deleted text", "puts hi\n", {}, "\n-puts hi\n"},
        {"added binary", {}, QByteArray("\x01\x00\x02", 3), " differ\n"},
        {"both empty", {}, {}, " are identical\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString left = dir.filePath(QStringLiteral("l.tcl")), right = dir.filePath(QStringLiteral("r.tcl"));
        writeFile(left, c.left);
        writeFile(right, c.right);
        const CliRun r = runCli({QStringLiteral("compare"), left, right, QStringLiteral("--exit-code")});
        EXPECT_EQ(r.code, c.left == c.right ? 0 : 1) << r.err.toStdString();
        EXPECT_TRUE(r.out.contains(c.expected)) << r.out.toStdString();
    }
}

TEST(HeadlessRoundtripTest, JsonRowsStreamTheTextTheJsonLibraryWrites) {
    // The rows are written one by one as they go; the text must stay what the JSON library
    // writes for the whole list: escapes, control characters, UTF-8, a lone surrogate replaced.
    const QList<QString> texts = {"plain", "quote \" and back\\slash", "\t\n\r\b\f", QString(QChar(0x01)) + "\x1f",
                                  "\x7f del", "\u00e9\u20ac", "\U0001F600", QString(QChar(0xD800)) + "x", ""};
    DiffRows rows;
    for (int i = 0; i < texts.size(); ++i)
        rows << DiffLine::modified(i + 1, i + 2, texts[i], texts[(i + 1) % texts.size()]) << DiffLine::added(i + 3, texts[i]);
    for (const DiffRows &list : {DiffRows{}, rows}) {
        nlohmann::ordered_json expected = nlohmann::ordered_json::array();
        for (const DiffLine &row : list) {
            auto text = [](const std::optional<QString> &t) {
                // (A lone surrogate has no UTF-8 form: it stands as U+FFFD.)
                return t ? nlohmann::ordered_json(encodeUtf8(*t).toStdString()) : nlohmann::ordered_json(nullptr);
            };
            auto number = [](const std::optional<int> &n) {
                return n ? nlohmann::ordered_json(*n) : nlohmann::ordered_json(nullptr);
            };
            expected.push_back({{"status", enumName(row.status).toStdString()},
                                {"leftLine", number(row.leftLine)},
                                {"rightLine", number(row.rightLine)},
                                {"leftContent", text(row.leftText)},
                                {"rightContent", text(row.rightText)}});
        }
        QByteArray out;
        {
            OutputSink sink([&out](const QByteArray &b) { out += b; return true; });
            writeTextResult(list, "l", "r", "json", sink);
        }
        EXPECT_EQ(out.toStdString(),
                  expected.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n");
    }
}

TEST(HeadlessRoundtripTest, TheFinalLineBreakIsNoLineOfItsOwn) {
    // Each file's real lines: the break after the last line adds none, a missing break is marked
    // the way patch expects, and an empty file has no lines at all.
    struct Case {
        QByteArray left, right, unifiedHunks, summary;
        size_t jsonRows;
    };
    const Case cases[] = {
        {"a\nb\n", "a\nb\n", "", "+0  -0  ~0  =2\n", 2},
        {"a\nb\n", "a\nB\n", "@@ -1,2 +1,2 @@\n a\n-b\n+B\n", "+0  -0  ~1  =1\n", 2},
        {"a\nb\n", "a\nb", "@@ -1,2 +1,2 @@\n a\n-b\n+b\n\\ No newline at end of file\n", "+0  -0  ~1  =1\n", 2},
        {"a\nb", "a\nb\nc", "@@ -1,2 +1,3 @@\n a\n-b\n\\ No newline at end of file\n+b\n+c\n"
                             "\\ No newline at end of file\n", "+1  -0  ~1  =1\n", 3},
        {"a", "a", "", "+0  -0  ~0  =1\n", 1},
        {"", "x\n", "@@ -0,0 +1,1 @@\n+x\n", "+1  -0  ~0  =0\n", 1},
        {"", "", "", "+0  -0  ~0  =0\n", 0},
        {"a\r\nb\r\n", "a\r\nc\r\n", "@@ -1,2 +1,2 @@\n a\r\n-b\r\n+c\r\n", "+0  -0  ~1  =1\n", 2},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString left = dir.filePath(QStringLiteral("l.txt")), right = dir.filePath(QStringLiteral("r.txt"));
    for (const Case &c : cases) {
        writeFile(left, c.left);
        writeFile(right, c.right);
        const QByteArray headers = "--- " + left.toUtf8() + "\n+++ " + right.toUtf8() + "\n";
        EXPECT_EQ(runCli({QStringLiteral("compare"), left, right}).out, headers + c.unifiedHunks) << c.left.toHex().toStdString();
        EXPECT_EQ(runCli({QStringLiteral("compare"), left, right, QStringLiteral("-f"), QStringLiteral("summary")}).out,
                  c.summary)
            << c.left.toHex().toStdString();
        const auto rows = nlohmann::json::parse(
            runCli({QStringLiteral("compare"), left, right, QStringLiteral("-f"), QStringLiteral("json")}).out.toStdString());
        EXPECT_EQ(rows.size(), c.jsonRows) << c.left.toHex().toStdString();
    }
}

TEST(HeadlessRoundtripTest, FolderTreesAreIdenticalExactlyWhenEveryFileMatches) {
    std::mt19937 rng(2106);
    static const QStringList names = {QStringLiteral("a"), QStringLiteral("B"), QStringLiteral("b"),
                                      QStringLiteral("d/a"), QStringLiteral("d/e/c"), QStringLiteral("D/x")};
    for (int iteration = 0; iteration < 80; ++iteration) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString left = dir.filePath(QStringLiteral("left")), right = dir.filePath(QStringLiteral("right"));
        QDir().mkpath(left);
        QDir().mkpath(right);
        bool same = true;
        for (const QString &name : names) {
            if (rng() % 3 == 0)
                continue;
            const QByteArray bytes = QByteArray(int(rng() % 4), 'q');
            writeFile(left + QLatin1Char('/') + name, bytes);
            switch (rng() % 5) {
            case 0:
                same = false; // only on the left
                break;
            case 1:
                writeFile(right + QLatin1Char('/') + name, bytes + 'z');
                same = false;
                break;
            case 2: { // same length, one byte differs
                QByteArray other = bytes.isEmpty() ? QByteArray() : bytes;
                if (!other.isEmpty()) {
                    other[0] = 'r';
                    same = false;
                }
                writeFile(right + QLatin1Char('/') + name, other);
                break;
            }
            default:
                writeFile(right + QLatin1Char('/') + name, bytes);
                break;
            }
        }
        if (rng() % 6 == 0) { // an empty folder only on the right
            QDir().mkpath(right + QStringLiteral("/empty"));
            same = false;
        }
        const CliRun r = runCli({QStringLiteral("compare"), left, right, QStringLiteral("--exit-code")});
        ASSERT_EQ(r.code, same ? 0 : 1) << r.out.toStdString() << r.err.toStdString();
        const CliRun swapped = runCli({QStringLiteral("compare"), right, left, QStringLiteral("--exit-code")});
        ASSERT_EQ(swapped.code, r.code) << swapped.out.toStdString();
    }
}

TEST(HeadlessRoundtripTest, TextFilesThatCannotBeReadAreAnErrorNeverIdentical) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Neither a pipe nor a folder named like a text file holds lines; read as empty, two of them
    // would be reported identical.
    const QString pipeLeft = dir.filePath(QStringLiteral("pipe-l.txt")), pipeRight = dir.filePath(QStringLiteral("pipe-r.txt"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipeLeft).constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipeRight).constData(), 0600), 0);
    const QString plain = dir.filePath(QStringLiteral("plain.txt"));
    writeFile(plain, {});
    const QList<QStringList> pairs = {{pipeLeft, pipeRight}, {pipeLeft, plain}, {plain, pipeRight}};
    for (const QStringList &pair : pairs) {
        for (const QString &format : {QStringLiteral("unified"), QStringLiteral("json"), QStringLiteral("summary")}) {
            const CliRun r = runCli({QStringLiteral("compare"), pair[0], pair[1], QStringLiteral("--exit-code"),
                                  QStringLiteral("-f"), format});
            EXPECT_EQ(r.code, 2) << pair.join(QLatin1Char(' ')).toStdString();
            EXPECT_TRUE(r.err.startsWith("Error: ")) << r.err.toStdString();
        }
    }
    // Pipes compared as binary files, or inside two folders, must neither block nor pass as equal.
    const QString binLeft = dir.filePath(QStringLiteral("pipe-l.bin")), binRight = dir.filePath(QStringLiteral("pipe-r.bin"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(binLeft).constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(binRight).constData(), 0600), 0);
    const CliRun bin = runCli({QStringLiteral("compare"), binLeft, binRight, QStringLiteral("--exit-code")});
    EXPECT_EQ(bin.code, 2);
    EXPECT_TRUE(bin.err.startsWith("Error: ")) << bin.err.toStdString();
    const CliRun device = runCli({QStringLiteral("compare"), QStringLiteral("/dev/zero"), plain, QStringLiteral("--exit-code")});
    EXPECT_EQ(device.code, 2);
    for (const char *side : {"L", "R"}) {
        ASSERT_TRUE(QDir(dir.path()).mkpath(QLatin1String(side)));
        ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath(QLatin1String(side) + QStringLiteral("/p"))).constData(), 0600), 0);
    }
    // Inside two folders a pipe is an entry, never opened: a pipe against a pipe is the same entry
    // (a tree and its copy made with cp -a are identical), a pipe against a file is a difference.
    const CliRun folders = runCli({QStringLiteral("compare"), dir.filePath(QStringLiteral("L")),
                                   dir.filePath(QStringLiteral("R")), QStringLiteral("--exit-code")});
    EXPECT_EQ(folders.code, 0) << folders.out.toStdString() << folders.err.toStdString();
    writeFile(dir.filePath(QStringLiteral("L/q")), {});
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("R/q"))).constData(), 0600), 0);
    const CliRun mixed = runCli({QStringLiteral("compare"), dir.filePath(QStringLiteral("L")),
                                 dir.filePath(QStringLiteral("R")), QStringLiteral("--exit-code")});
    EXPECT_EQ(mixed.code, 1) << mixed.out.toStdString() << mixed.err.toStdString();
}
