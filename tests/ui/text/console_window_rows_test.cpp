// The console and the window compare a pair through one comparison job and must give the same
// rows for the same pair and options. Where the two show rows differently on purpose, the table
// puts the window's rows into the console's form first:
// - the window's lines are the document's, so a file that ends with a line break has one more,
//   empty, last line there; the console lists only the lines the file has, and a last line
//   without a break is a change against one with it;
// - the semantic diff's declaration header rows label groups in the window and are no line of
//   either file on the console;
// - without an ignore option (or the semantic algorithm) the console calls a line whose text is
//   equal but whose bytes are not (another encoding, a byte order mark) a change.
// The one difference of rows themselves: where the semantic diff gives nothing, the console's
// stand-in is Myers (as its help says) and the window's histogram.

#include "app/app_controller.h"
#include "app/headless.h"
#include "engine/report_writers.h"
#include "engine/text_decoding.h"
#include "semantic/install.h"
#include "ui/text/text_compare_state.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace pelidorn;

namespace {

struct Row {
    QString status;
    std::optional<int> leftLine, rightLine;
    std::optional<QString> leftText, rightText;
    bool operator==(const Row &o) const {
        return status == o.status && leftLine == o.leftLine && rightLine == o.rightLine && leftText == o.leftText &&
               rightText == o.rightText;
    }
};

void PrintTo(const Row &r, std::ostream *os) {
    auto text = [](const std::optional<QString> &t) { return t ? ("\"" + t->toStdString() + "\"") : std::string("-"); };
    *os << r.status.toStdString() << " " << (r.leftLine ? std::to_string(*r.leftLine) : "-") << ":"
        << text(r.leftText) << " | " << (r.rightLine ? std::to_string(*r.rightLine) : "-") << ":" << text(r.rightText);
}

QString statusName(DiffStatus s) {
    switch (s) {
    case DiffStatus::same: return QStringLiteral("same");
    case DiffStatus::added: return QStringLiteral("added");
    case DiffStatus::removed: return QStringLiteral("removed");
    case DiffStatus::modified: return QStringLiteral("modified");
    case DiffStatus::moved: return QStringLiteral("moved");
    }
    return {};
}

struct Options {
    bool ignoreCase = false, ignoreWhitespace = false, ignoreTrailingWhitespace = false, ignoreLineEndings = false;
    DiffAlgorithm algorithm = DiffAlgorithm::histogram;

    QStringList arguments() const {
        QStringList a{QStringLiteral("--algo"), enumName(algorithm)};
        if (ignoreCase)
            a << QStringLiteral("--ignore-case");
        if (ignoreWhitespace)
            a << QStringLiteral("--ignore-whitespace");
        if (ignoreTrailingWhitespace)
            a << QStringLiteral("--ignore-trailing-whitespace");
        if (ignoreLineEndings)
            a << QStringLiteral("--ignore-line-endings");
        return a;
    }
    DiffOptions diffOptions() const {
        DiffOptions o;
        o.ignoreCase = ignoreCase;
        o.ignoreWhitespace = ignoreWhitespace;
        o.ignoreTrailingWhitespace = ignoreTrailingWhitespace;
        o.ignoreLineEndings = ignoreLineEndings;
        o.algorithm = algorithm;
        return o;
    }
    bool asText() const {
        return ignoreCase || ignoreWhitespace || ignoreTrailingWhitespace || ignoreLineEndings ||
               algorithm == DiffAlgorithm::semantic;
    }
};

struct Pair {
    const char *name;
    const char *leftName, *rightName;
    QByteArray left, right;
    Options options;
};

struct RowsFixture : ::testing::Test {
    QTemporaryDir dir;
    SettingsStore store{dir.filePath("settings.ini")};
    std::unique_ptr<AppController> controller;

    static void SetUpTestSuite() { installSemanticDiff(); }
    void SetUp() override {
        controller = std::make_unique<AppController>(store, AppStart{});
        controller->loadAppController();
    }

    QString write(const char *name, const QByteArray &bytes) {
        const QString path = dir.filePath(QString::fromUtf8(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    QList<Row> console(const QString &left, const QString &right, const Options &options) {
        QByteArray out, err;
        HeadlessEnvironment env;
        env.out = [&](const QByteArray &b) { out += b; return true; };
        env.err = [&](const QByteArray &b) { err += b; return true; };
        const int code = runHeadlessCli(QStringList{QStringLiteral("--headless"), QStringLiteral("compare"), left, right,
                                                    QStringLiteral("--format"), QStringLiteral("json")} +
                                            options.arguments(),
                                        env);
        EXPECT_EQ(code, 0) << err.toStdString();
        QList<Row> rows;
        for (const QJsonValue &v : QJsonDocument::fromJson(out).array()) {
            const QJsonObject o = v.toObject();
            Row r;
            r.status = o.value(QStringLiteral("status")).toString();
            if (!o.value(QStringLiteral("leftLine")).isNull())
                r.leftLine = o.value(QStringLiteral("leftLine")).toInt();
            if (!o.value(QStringLiteral("rightLine")).isNull())
                r.rightLine = o.value(QStringLiteral("rightLine")).toInt();
            if (!o.value(QStringLiteral("leftContent")).isNull())
                r.leftText = o.value(QStringLiteral("leftContent")).toString();
            if (!o.value(QStringLiteral("rightContent")).isNull())
                r.rightText = o.value(QStringLiteral("rightContent")).toString();
            rows << r;
        }
        return rows;
    }

    // The window's rows and its two document line lists.
    struct Window {
        DiffRows rows;
        QStringList left, right;
    };
    Window window(const QString &left, const QString &right, const Options &options) {
        controller->openComparison(left, right);
        TextPageEnvironment env;
        env.controller = controller.get();
        TextComparePageState state(env, *controller->activeTab());
        state.applyDiffOptions(options.diffOptions());
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return state.runGeneration() > 0 && state.settledGeneration() == state.runGeneration(); }, 30000));
        EXPECT_FALSE(state.errorText()) << state.errorText().value_or(QString()).toStdString();
        return {*state.changes(), state.leftLines().value_or(QStringList()), state.rightLines().value_or(QStringList())};
    }
};

// The window's rows as the console lists them (see the top of the file).
QList<Row> inConsoleForm(const RowsFixture::Window &w, const QByteArray &leftBytes, const QByteArray &rightBytes,
                         const Options &options) {
    // Per side: the document's empty last line after a final break (dropped), or the last line
    // when the file has no final break.
    struct End {
        int dropped = 0, withoutBreak = 0;
    };
    auto endOf = [](const QStringList &lines, const QByteArray &bytes) {
        End e;
        if (bytes.isEmpty() || lines.isEmpty())
            e.dropped = int(lines.size());
        else if (lines.last().isEmpty())
            e.dropped = int(lines.size());
        else
            e.withoutBreak = int(lines.size());
        return e;
    };
    const End left = endOf(w.left, leftBytes), right = endOf(w.right, rightBytes);
    const PatchLines leftLines(leftBytes, lineByteStarts(leftBytes, options.ignoreLineEndings));
    const PatchLines rightLines(rightBytes, lineByteStarts(rightBytes, options.ignoreLineEndings));
    QList<Row> rows;
    for (const DiffLine &line : w.rows) {
        if (line.isEntityHeader)
            continue;
        Row r{statusName(line.status), line.leftLine, line.rightLine, line.leftText, line.rightText};
        const bool hadBoth = r.leftLine && r.rightLine;
        if (r.leftLine == left.dropped) {
            r.leftLine.reset();
            r.leftText.reset();
        }
        if (r.rightLine == right.dropped) {
            r.rightLine.reset();
            r.rightText.reset();
        }
        if (!r.leftLine && !r.rightLine)
            continue;
        if (hadBoth && !(r.leftLine && r.rightLine) && r.status != QLatin1String("same"))
            r.status = r.leftLine ? QStringLiteral("removed") : QStringLiteral("added");
        if (r.status == QLatin1String("same") && r.leftLine && r.rightLine) {
            const bool endsLeft = *r.leftLine == left.withoutBreak, endsRight = *r.rightLine == right.withoutBreak;
            if (endsLeft != endsRight ||
                (!options.asText() && !leftLines.sameBytes(*r.leftLine - 1, rightLines, *r.rightLine - 1)))
                r.status = QStringLiteral("modified");
        }
        rows << r;
    }
    return rows;
}

QByteArray utf16le(const QString &text) {
    QByteArray b("\xFF\xFE", 2);
    for (const QChar c : text) {
        b.append(char(c.unicode() & 0xFF));
        b.append(char(c.unicode() >> 8));
    }
    return b;
}

const QByteArray kPythonLeft = "import os\n\n\ndef area(w, h):\n    return w * h\n\n\ndef name():\n    return 'box'\n";
const QByteArray kPythonRight =
    "import os\n\n\ndef name():\n    return 'box'\n\n\ndef area(w, h):\n    return w * h * 1\n";

// Brackets nested deeper than the semantic readers follow.
const QByteArray kDeep = QByteArray(5000, '{') + QByteArray(5000, '}');

} // namespace

TEST_F(RowsFixture, TheConsoleAndTheWindowGiveTheSameRows) {
    Options ignoreCase, ignoreWhitespace, ignoreTrailing, ignoreLineEndings, semantic;
    ignoreCase.ignoreCase = true;
    ignoreWhitespace.ignoreWhitespace = true;
    ignoreTrailing.ignoreTrailingWhitespace = true;
    ignoreLineEndings.ignoreLineEndings = true;
    semantic.algorithm = DiffAlgorithm::semantic;
    Options myers, patience;
    myers.algorithm = DiffAlgorithm::myers;
    patience.algorithm = DiffAlgorithm::patience;
    const Pair pairs[] = {
        {"a changed line", "a.txt", "b.txt", "one\ntwo\nthree\n", "one\nTWO\nthree\n", {}},
        {"added and removed lines", "a.txt", "b.txt", "a\nb\nc\nd\n", "a\nc\nd\ne\nf\n", {}},
        {"the right file has no final break", "a.txt", "b.txt", "a\nb\n", "a\nb", {}},
        {"neither file has a final break", "a.txt", "b.txt", "a\nb", "a\nc", {}},
        {"only the left file has a final break and a line more", "a.txt", "b.txt", "a\nb\nc\n", "a\nb", {}},
        {"an empty file against a file", "a.txt", "b.txt", "", "x\ny\n", {}},
        {"CRLF on both sides", "a.txt", "b.txt", "a\r\nb\r\nc\r\n", "a\r\nB\r\nc\r\n", {}},
        {"CRLF against LF", "a.txt", "b.txt", "a\r\nb\r\n", "a\nb\n", {}},
        {"CRLF against LF, line endings ignored", "a.txt", "b.txt", "a\r\nb\r\nc\r\n", "a\nb\nd\n",
         ignoreLineEndings},
        {"windows-1252 on both sides", "a.txt", "b.txt", "caf\xE9\n\x80 5\n", "caf\xE9\n\x80 6\n", {}},
        {"UTF-8 against windows-1252", "a.txt", "b.txt", "caf\xC3\xA9\nsame\nx\n", "caf\xE9\nsame\ny\n", {}},
        {"a byte order mark on one side", "a.txt", "b.txt", "\xEF\xBB\xBF" "a\nb\n", "a\nc\n", {}},
        {"UTF-16 LE on both sides", "a.txt", "b.txt", utf16le(QStringLiteral("a\nb\nc\n")),
         utf16le(QStringLiteral("a\nB\nc\n")), {}},
        {"a moved block", "a.txt", "b.txt", "head\nm1\nm2\nm3\nmid\ntail\n", "head\nmid\nm1\nm2\nm3\ntail\n", {}},
        {"ignore case", "a.txt", "b.txt", "Alpha\nBeta\ngamma\n", "alpha\nBETA\ndelta\n", ignoreCase},
        {"ignore whitespace", "a.txt", "b.txt", "a  b\n c\nd\n", "a b\nc \ne\n", ignoreWhitespace},
        {"ignore trailing whitespace", "a.txt", "b.txt", "a \nb\t\nc\n", "a\nb\nC\n", ignoreTrailing},
        {"myers", "a.txt", "b.txt", "x\na\nb\nx\nc\n", "a\nx\nb\nc\nx\n", myers},
        {"patience", "a.txt", "b.txt", "x\na\nb\nx\nc\n", "a\nx\nb\nc\nx\n", patience},
        {"semantic with a language: header rows", "a.py", "b.py", kPythonLeft, kPythonRight, semantic},
        {"semantic without a language it reads", "a.txt", "b.txt", "a\nb\nc\n", "a\nB\nc\nd\n", semantic},
        {"semantic on text nested too deep to parse", "a.rs", "b.rs", "fn f() {\n" + kDeep + "\n}\nfn g() {}\n",
         "fn f() {\n" + kDeep + "\n}\nfn h() {}\nfn i() {}\n", semantic},
    };
    for (const Pair &p : pairs) {
        SCOPED_TRACE(p.name);
        const QString left = write(p.leftName, p.left), right = write(p.rightName, p.right);
        const QList<Row> console = this->console(left, right, p.options);
        const Window window = this->window(left, right, p.options);
        EXPECT_EQ(console, inConsoleForm(window, p.left, p.right, p.options));
        // The semantic diff answered where it could read both sides (its rows have header rows),
        // and the line diff where it could not.
        if (p.options.algorithm == DiffAlgorithm::semantic)
            EXPECT_EQ(std::any_of(window.rows.cbegin(), window.rows.cend(),
                                  [](const DiffLine &r) { return r.isEntityHeader; }),
                      QByteArray(p.name).contains("header rows"));
    }
}

// Where the semantic diff gives nothing, each side gives exactly its stand-in's rows: the
// console Myers, the window histogram; on this pair the two differ.
TEST_F(RowsFixture, TheSemanticStandInIsMyersOnTheConsoleAndHistogramInTheWindow) {
    const QByteArray l = "c\nb\na\nc\na\na\na\na\n", r = "b\ny\nc\nc\nb\na\n";
    const QString left = write("a.txt", l), right = write("b.txt", r);
    Options semantic, myers, histogram;
    semantic.algorithm = DiffAlgorithm::semantic;
    myers.algorithm = DiffAlgorithm::myers;
    histogram.algorithm = DiffAlgorithm::histogram;
    const QList<Row> consoleSemantic = console(left, right, semantic);
    EXPECT_EQ(consoleSemantic, console(left, right, myers));
    const QList<Row> windowSemantic = inConsoleForm(window(left, right, semantic), l, r, semantic);
    EXPECT_EQ(windowSemantic, inConsoleForm(window(left, right, histogram), l, r, histogram));
    EXPECT_NE(consoleSemantic, windowSemantic);
}
