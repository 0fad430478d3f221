// The semantic comparison end to end through the headless command line: rewrite-rule
// equivalents are reported identical, every meaningful edit is reported different, and bad
// sources end with a line-diff result instead of hanging.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kPairs = QStringLiteral(PELIDORN_FIXTURES "/semantic/go/pairs/");

int compareExitCode(const QString &left, const QString &right, QString *out = nullptr) {
    QProcess p;
    p.start(QStringLiteral(PELIDORN_BINARY),
            {QStringLiteral("--headless"), QStringLiteral("compare"), QStringLiteral("--algo"),
             QStringLiteral("semantic"), QStringLiteral("--exit-code"), QStringLiteral("--format"),
             QStringLiteral("summary"), left, right});
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    if (out)
        *out = QString::fromUtf8(p.readAllStandardOutput());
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
    auto write = [&](const char *name, const QByteArray &bytes) {
        QFile out(dir.filePath(QLatin1String(name)));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return out.fileName();
    };
    const QString full = write("full.go", src);
    QByteArray garbled = src;
    for (int i = 0; i < garbled.size(); i += 97)
        garbled[i] = "{}()\"`!"[i % 7];
    QByteArray deep = "package p\nfunc f() {\n" + QByteArray(3000, '{') + QByteArray(3000, '}') + "\n}\n";
    const QString variants[] = {write("half.go", src.left(src.size() / 2)), write("garbled.go", garbled),
                                write("deep.go", deep)};
    for (const QString &v : variants) {
        QString out;
        EXPECT_EQ(compareExitCode(full, v, &out), 1) << v.toStdString();
        EXPECT_FALSE(out.isEmpty());
    }
}
