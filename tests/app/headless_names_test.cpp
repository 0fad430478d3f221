// File names as they come from the file system: bytes that are not UTF-8, and control characters
// that must not reach the terminal or forge a line of the output.

#include "engine/local_names.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace pelidorn;

namespace {

void writeRaw(const QByteArray &path, const QByteArray &bytes) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path.toStdString();
    ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
    ::close(fd);
}

struct Outcome {
    int code;
    QByteArray out;
    QByteArray err;
};

Outcome run(const QStringList &args) {
    QProcess p;
    p.start(QStringLiteral(PELIDORN_BINARY), QStringList{"--headless"} + args);
    EXPECT_TRUE(p.waitForFinished(120000));
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}

} // namespace

// diff -rq is the oracle for which pairs differ; the listing names every such file.
TEST(HeadlessNames, NamesThatAreNotUtf8CompareLikeAnyOther) {
    installLocalNameCodec(); // so that the arguments below reach the program as the same bytes
    QTemporaryDir dir;
    const QByteArray root = QFile::encodeName(dir.path());
    ASSERT_EQ(::mkdir(root + "/L", 0755), 0);
    ASSERT_EQ(::mkdir(root + "/R", 0755), 0);
    writeRaw(root + "/L/bad\xff.txt", "one\n");
    writeRaw(root + "/R/bad\xff.txt", "two\n");
    writeRaw(root + "/L/same\xfe.txt", "x\n");
    writeRaw(root + "/R/same\xfe.txt", "x\n");

    QProcess diff;
    diff.start("diff", {"-rq", dir.path() + "/L", dir.path() + "/R"});
    ASSERT_TRUE(diff.waitForFinished(30000));
    const QByteArray oracle = diff.readAllStandardOutput();
    EXPECT_TRUE(oracle.contains("bad\xff.txt")) << oracle.toStdString();
    EXPECT_FALSE(oracle.contains("same\xfe.txt")) << oracle.toStdString();

    const Outcome folders = run({"compare", dir.path() + "/L", dir.path() + "/R", "--exit-code"});
    EXPECT_EQ(folders.code, 1) << folders.err.toStdString();
    // Bytes that are not UTF-8 are printed as escapes, as the error lines print them.
    EXPECT_TRUE(folders.out.contains("[~] bad\\x{ff}.txt\n")) << folders.out.toStdString();
    EXPECT_TRUE(folders.out.contains("[=] same\\x{fe}.txt\n")) << folders.out.toStdString();

    const QString left = fromLocalBytes(root + "/L/bad\xff.txt"), right = fromLocalBytes(root + "/R/bad\xff.txt");
    const Outcome files = run({"compare", left, right, "--exit-code"});
    EXPECT_EQ(files.code, 1) << files.err.toStdString();
    EXPECT_TRUE(files.out.contains("-one\n+two\n")) << files.out.toStdString();
}

// A line break or an escape sequence in a name is printed escaped, as the error lines print them.
TEST(HeadlessNames, ControlCharactersInNamesAreEscaped) {
    QTemporaryDir dir;
    const QByteArray root = QFile::encodeName(dir.path());
    ASSERT_EQ(::mkdir(root + "/L", 0755), 0);
    ASSERT_EQ(::mkdir(root + "/R", 0755), 0);
    const QByteArray forged = "a\n+++ forged\x1b[31m.txt";
    writeRaw(root + "/L/" + forged, "one\n");
    writeRaw(root + "/R/" + forged, "two\n");

    const Outcome folders = run({"compare", dir.path() + "/L", dir.path() + "/R"});
    EXPECT_TRUE(folders.out.contains("[~] a\\n+++ forged\\x{1b}[31m.txt\n")) << folders.out.toStdString();
    EXPECT_FALSE(folders.out.contains('\x1b'));

    const Outcome files = run({"compare", dir.path() + "/L/" + QString::fromUtf8(forged), dir.path() + "/R/" + QString::fromUtf8(forged)});
    EXPECT_FALSE(files.out.contains('\x1b')) << files.out.toStdString();
    EXPECT_FALSE(files.out.contains("\n+++ forged")) << files.out.toStdString();
    EXPECT_TRUE(files.out.contains("--- " + root + "/L/a\\n+++ forged\\x{1b}[31m.txt\n")) << files.out.toStdString();
}
