// The semantic comparison end to end through the headless command line: rewrite-rule
// equivalents are reported identical, every meaningful edit is reported different, and bad
// sources end with a line-diff result instead of hanging.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// PELIDORN_FIXTURES has to expand to a string literal, because it is joined to the path at compile
// time. The trailing slash lets a case name be appended directly.
const QString kPairs = QStringLiteral(PELIDORN_FIXTURES "/semantic/go/pairs/");

// Runs the binary as a child process and returns its exit code: with --exit-code, the tests below
// expect 0 for identical and 1 for different. The two failure values, -1 and -2, lie outside that
// range, so a hang or a crash can satisfy neither expectation.
int compareExitCode(const QString &left, const QString &right, QString *out = nullptr) {
    QProcess p;
    p.start(QStringLiteral(PELIDORN_BINARY),
            {QStringLiteral("--headless"), QStringLiteral("compare"), QStringLiteral("--algo"),
             QStringLiteral("semantic"), QStringLiteral("--exit-code"), QStringLiteral("--format"),
             QStringLiteral("summary"), left, right});
    // The limit of 60 seconds turns a hang into a failed expectation. A program that cannot be
    // started ends here too. The second wait lets the killed child end before the QProcess is
    // destroyed.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    // Output is read before the exit status is looked at, so a crashed run still hands back what
    // it printed. After a timeout the caller's string stays as it was.
    if (out)
        *out = QString::fromUtf8(p.readAllStandardOutput());
    // An exit code means something only after a normal exit, so a crash gets its own value.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
}

} // namespace

TEST(HeadlessSemanticTest, EquivalentsAreIdenticalAndRealEditsDiffer) {
    struct Case { const char *name; int exitCode; };
    const Case cases[] = {
        {"guard_same", 0},
        {"negated_if_same", 0},
        {"loop_forms_same", 0},
        {"comments_same", 0},
        {"signature_changed", 1},
        {"for_header_changed", 1},
        {"guard_value_changed", 1},
        {"negation_dropped", 1},
        {"string_after_slashes_changed", 1},
        {"if_initialiser_changed", 1},
    };
    // A name stands for two fixtures: guard_same is guard_same_left.go against
    // guard_same_right.go. A failed case does not stop the loop, and its message carries the
    // summary that was printed.
    for (const Case &c : cases) {
        const QString base = kPairs + QLatin1String(c.name);
        QString out;
        EXPECT_EQ(compareExitCode(base + QStringLiteral("_left.go"), base + QStringLiteral("_right.go"), &out),
                  c.exitCode)
            << c.name << ": " << out.toStdString();
    }
}

TEST(HeadlessSemanticTest, TruncatedGarbledAndTooDeepSourcesEndWithALineDiff) {
    QFile f(QStringLiteral(PELIDORN_FIXTURES "/semantic/go/inventory.go"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray src = f.readAll();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The file is closed, and so flushed, when the lambda returns, which is before the child
    // process opens the path.
    auto write = [&](const char *name, const QByteArray &bytes) {
        QFile out(dir.filePath(QLatin1String(name)));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return out.fileName();
    };
    const QString full = write("full.go", src);
    QByteArray garbled = src;
    // As 97 leaves 6 when divided by 7, the picks walk the seven characters backwards: offset 0
    // gets the opening brace, 97 the exclamation mark, 194 the backtick, 291 the quote. That way
    // every one of them lands in the source.
    for (int i = 0; i < garbled.size(); i += 97)
        garbled[i] = "{}()\"`!"[i % 7];
    // The 3000 opening braces are all closed again, so the depth is the only unusual thing about
    // this source.
    QByteArray deep = "package p\nfunc f() {\n" + QByteArray(3000, '{') + QByteArray(3000, '}') + "\n}\n";
    const QString variants[] = {write("half.go", src.left(src.size() / 2)), write("garbled.go", garbled),
                                write("deep.go", deep)};
    for (const QString &v : variants) {
        QString out;
        // A hang would give -1 and a crash -2, so 1 also proves that the run ended normally.
        EXPECT_EQ(compareExitCode(full, v, &out), 1) << v.toStdString();
        EXPECT_FALSE(out.isEmpty());
    }
}

// The console's unified output of two forms a rule made equal is still a patch of their bytes:
// applied with `patch --fuzz=0` to the left file it gives the right one (the rows that stand for
// one side only, or for two ways of writing a line, are written as changes).
TEST(HeadlessSemanticTest, UnifiedOutputOfEquivalentFormsIsAPatch) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile out(dir.filePath(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
        return out.fileName();
    };
    // A file that cannot be opened reads as empty, so a missing result shows up as a mismatch with
    // the right file.
    auto read = [](const QString &path) {
        QFile in(path);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    };
    QList<QPair<QString, QString>> pairs;
    for (const char *name : {"guard_same", "negated_if_same", "loop_forms_same", "comments_same"})
        pairs.append({kPairs + QLatin1String(name) + QStringLiteral("_left.go"), kPairs + QLatin1String(name) + QStringLiteral("_right.go")});
    // In Python the rewrite moves g(x) from four spaces of indent to eight. The two lines mean the
    // same but differ in bytes, so printing either one as unchanged context would break the patch
    // or its result.
    pairs.append({write(QStringLiteral("guard_left.py"), "def f(x):\n    if not ok:\n        return\n    g(x)\n"),
                  write(QStringLiteral("guard_right.py"), "def f(x):\n    if ok:\n        g(x)\n")});
    for (const auto &[left, right] : pairs) {
        QProcess compare;
        compare.start(QStringLiteral(PELIDORN_BINARY), {QStringLiteral("--headless"), QStringLiteral("compare"),
                                                         QStringLiteral("--algo"), QStringLiteral("semantic"),
                                                         QStringLiteral("--format"), QStringLiteral("unified"), left, right});
        ASSERT_TRUE(compare.waitForFinished(60000));
        // The patch stays a byte array from here to the file, so no text conversion can alter it.
        const QByteArray patchText = compare.readAllStandardOutput();
        const QString patchPath = write(QStringLiteral("change.patch"), patchText);
        const QString outPath = dir.filePath(QStringLiteral("out"));
        QProcess patch;
        // patch works on a copy named work, which keeps the fixture untouched, and writes its
        // result to a separate file. With --force it asks no questions that would stall the test,
        // and with --fuzz=0 every context line must match.
        patch.start(QStringLiteral("patch"), {QStringLiteral("--quiet"), QStringLiteral("--force"), QStringLiteral("--fuzz=0"),
                                              QStringLiteral("--no-backup-if-mismatch"), QStringLiteral("-o"), outPath,
                                              write(QStringLiteral("work"), read(left)), patchPath});
        ASSERT_TRUE(patch.waitForFinished(20000));
        // Exit code 0 says that all hunks applied. The byte comparison after it also catches a
        // patch that applies but gives other text.
        EXPECT_EQ(patch.exitCode(), 0) << right.toStdString() << "\n" << patchText.toStdString();
        EXPECT_EQ(read(outPath), read(right)) << right.toStdString() << "\n" << patchText.toStdString();
    }
}
