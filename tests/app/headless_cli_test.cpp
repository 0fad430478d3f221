// Runs the built program in its console mode on small fixtures and checks exactly what it prints
// and how it exits.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <unistd.h>

namespace {

struct CliRun {
    int code = -1;
    std::string out;
    std::string err;
};

// Starts the program as a separate process and keeps its two output streams apart, so that a
// message on the wrong stream is noticed. An empty workingDir leaves the child in the test's own
// folder. The checks inside are non-fatal: after a timeout or a crash the test goes on with
// whatever was collected.
CliRun pelidorn(const QStringList &args, const QString &workingDir = QString()) {
    QProcess p;
    p.setProgram(QStringLiteral(PELIDORN_BINARY));
    p.setArguments(QStringList{QStringLiteral("--headless")} + args);
    if (!workingDir.isEmpty())
        p.setWorkingDirectory(workingDir);
    p.start();
    EXPECT_TRUE(p.waitForFinished(120000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    return {p.exitCode(), p.readAllStandardOutput().toStdString(), p.readAllStandardError().toStdString()};
}

QString fixture(const char *rel) { return QStringLiteral(PELIDORN_FIXTURES "/headless/") + QString::fromUtf8(rel); }

std::string usageText() {
    QFile f(fixture("usage.txt"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll().toStdString();
}

std::string s(const QString &q) { return q.toStdString(); }

// Creates the parent folders first, so path must contain a slash; without one, left(-1) would
// return the whole name and a folder would be made in the file's place. The ASSERT leaves only
// this helper, not the calling test.
void writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(path.left(path.lastIndexOf('/')));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << s(path);
    f.write(bytes);
}

} // namespace

TEST(HeadlessCli, UsageAndCommandErrors) {
    const std::string usage = usageText();
    // Mistakes in the command line itself are followed by the usage text, while a path that is
    // missing or of an unsupported kind gives the error alone. In the first case --help wins over
    // an incomplete command: "compare x" has one path too few, yet the exit code is 0. When both
    // paths are missing, the left one is named.
    const struct {
        QStringList args;
        int code;
        std::string err;
        bool usage;
    } cases[] = {
        {{"--help", "compare", "x"}, 0, "", true},
        {{"-h"}, 0, "", true},
        {{}, 2, "Error: no command specified. Use \"compare\".\n\n", true},
        {{"diff", "a", "b"}, 2, "Error: unknown command \"diff\". Use \"compare\".\n\n", true},
        {{"compare", "a.txt"}, 2, "Error: \"compare\" requires exactly two paths, got 1.\n\n", true},
        {{"compare", "a", "b", "c"}, 2, "Error: \"compare\" requires exactly two paths, got 3.\n\n", true},
        {{"compare", "a", "b", "--format", "xml"}, 2,
         "Error: \"xml\" is not an allowed value for option \"--format\".\n\n", true},
        {{"compare", "a", "b", "--algo=fast"}, 2, "Error: \"fast\" is not an allowed value for option \"--algo\".\n\n",
         true},
        {{"compare", "a", "b", "--colour"}, 2, "Error: Could not find an option named \"--colour\".\n\n", true},
        {{"compare", "a", "b", "--ssh-key"}, 2, "Error: Missing argument for \"--ssh-key\".\n\n", true},
        {{"compare", "missing-left.txt", "missing-right.txt"}, 2, "Error: path not found: missing-left.txt\n", false},
        {{"compare", "scp://host/file", "b"}, 2,
         "Error: only http/https, ssh/scp, cloud (s3/az/gs), and ftp/ftps remote paths are supported in the CLI: "
         "scp://host/file\n",
         false},
    };
    for (const auto &c : cases) {
        const CliRun r = pelidorn(c.args);
        const std::string label = s(c.args.join(' '));
        EXPECT_EQ(r.code, c.code) << label;
        EXPECT_EQ(r.err, c.err) << label;
        // The usage text goes to standard output even when the exit code is 2; only the error line
        // goes to standard error.
        EXPECT_EQ(r.out, c.usage ? usage : std::string()) << label;
    }
}

TEST(HeadlessCli, MissingRightPathNamesTheOperandAsGiven) {
    // The working folder makes the relative left.txt resolve, so only the right path can fail. The
    // message keeps the leading "./" instead of a cleaned or absolute path.
    const CliRun r = pelidorn({"compare", "left.txt", "./nothing/here.txt"}, fixture("text"));
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "Error: path not found: ./nothing/here.txt\n");
    EXPECT_EQ(r.out, "");
}

TEST(HeadlessCli, TextFormatsAndExitCodes) {
    const QString left = fixture("text/left.txt");
    const QString right = fixture("text/right.txt");
    const QString same = fixture("text/same.txt");

    CliRun r = pelidorn({"compare", left, right});
    EXPECT_EQ(r.code, 0); // different, but no --exit-code
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "--- " + s(left) + "\n+++ " + s(right) +
                         "\n@@ -1,5 +1,6 @@\n alpha\n-beta\n+BETA\n gamma\n delta\n epsilon\n+zeta\n");
    EXPECT_EQ(pelidorn({"compare", left, right, "--exit-code"}).code, 1);

    // Equal files still print the two header lines, but no hunk follows them.
    r = pelidorn({"compare", left, same, "--exit-code"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "--- " + s(left) + "\n+++ " + s(same) + "\n");

    r = pelidorn({"compare", "--format=summary", left, right});
    // The four counts are added, removed, modified and same rows: zeta is added, beta against BETA
    // is modified, and the other four lines are the same.
    EXPECT_EQ(r.out, "+1  -0  ~1  =4\n");
    // Ignoring case turns the beta row into a same row, so the counts go from ~1 =4 to ~0 =5. The
    // added zeta remains, which is why --exit-code still gives 1.
    r = pelidorn({"compare", "-f", "summary", "--ignore-case", "--exit-code", left, right});
    EXPECT_EQ(r.out, "+1  -0  ~0  =5\n");
    EXPECT_EQ(r.code, 1);
    r = pelidorn({"compare", "-f", "summary", left, same});
    EXPECT_EQ(r.out, "+0  -0  ~0  =5\n");

    r = pelidorn({"compare", "--format", "json", left, right});
    EXPECT_EQ(r.err, "");
    // One row per object in compact form; the loop below spreads each over several lines to build
    // the expected text. This keeps the member order visible and checked, which comparing parsed
    // JSON would not do.
    const std::string rows[] = {
        R"({"status": "same", "leftLine": 1, "rightLine": 1, "leftContent": "alpha", "rightContent": "alpha"})",
        R"({"status": "modified", "leftLine": 2, "rightLine": 2, "leftContent": "beta", "rightContent": "BETA"})",
        R"({"status": "same", "leftLine": 3, "rightLine": 3, "leftContent": "gamma", "rightContent": "gamma"})",
        R"({"status": "same", "leftLine": 4, "rightLine": 4, "leftContent": "delta", "rightContent": "delta"})",
        R"({"status": "same", "leftLine": 5, "rightLine": 5, "leftContent": "epsilon", "rightContent": "epsilon"})",
        R"({"status": "added", "leftLine": null, "rightLine": 6, "leftContent": null, "rightContent": "zeta"})",
    };
    // Pretty-printed with two spaces per level, members in this order.
    std::string expected = "[\n";
    for (size_t i = 0; i < std::size(rows); ++i) {
        // Drops the outer braces, leaving only the members separated by a comma and a space.
        std::string obj = rows[i].substr(1, rows[i].size() - 2);
        std::string body;
        size_t at = 0;
        while (at < obj.size()) {
            // A member ends where a comma, a space and a quote follow each other. This holds as
            // long as no value in the rows contains that sequence.
            size_t next = obj.find(", \"", at);
            if (next == std::string::npos)
                next = obj.size();
            body += "    " + obj.substr(at, next - at) + (next < obj.size() ? ",\n" : "\n");
            // Skips the comma and the space but keeps the quote that opens the next name. After
            // the last member, next is the length of the text, so at moves past it and the loop
            // ends.
            at = next + 2;
        }
        expected += "  {\n" + body + "  }" + (i + 1 < std::size(rows) ? ",\n" : "\n");
    }
    expected += "]\n";
    EXPECT_EQ(r.out, expected);
}

TEST(HeadlessCli, SemanticAlgorithmTakesTheLanguageFromTheExtension) {
    // The same two sources compared as Go and as plain text: only the Go pair gets a language,
    // so only it is read by the semantic diff.
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString asTextLeft = tmp.filePath("before.txt"), asTextRight = tmp.filePath("after.txt");
    // Only the extension differs between the copies and the fixtures, so any change in treatment
    // must come from the name.
    ASSERT_TRUE(QFile::copy(fixture("text/before.go"), asTextLeft));
    ASSERT_TRUE(QFile::copy(fixture("text/after.go"), asTextRight));
    const CliRun go = pelidorn({"compare", "--algo", "semantic", "-f", "json", fixture("text/before.go"),
                                fixture("text/after.go")});
    const CliRun text = pelidorn({"compare", "--algo", "semantic", "-f", "json", asTextLeft, asTextRight});
    const CliRun myers = pelidorn({"compare", "--algo", "myers", "-f", "json", asTextLeft, asTextRight});
    EXPECT_EQ(go.code, 0);
    // The outputs can be compared whole because both runs get the same paths and the JSON rows
    // name no file.
    EXPECT_EQ(text.out, myers.out); // no language: the line diff's own fallback
}

TEST(HeadlessCli, SemanticOutputHoldsOnlyFileLinesAndPatches) {
    // Declaration header rows are not file lines: every JSON row names a line, and the unified
    // text turns the left file into the right one with patch.
    const QString left = fixture("text/before.go"), right = fixture("text/after.go");
    const CliRun json = pelidorn({"compare", "--algo", "semantic", "-f", "json", left, right});
    ASSERT_EQ(json.code, 0);
    // An added row has no left line and a removed row no right line, so a single null is fine;
    // only a row with neither fails.
    for (const auto &row : nlohmann::json::parse(json.out))
        EXPECT_FALSE(row.at("leftLine").is_null() && row.at("rightLine").is_null()) << row.dump();
    const CliRun unified = pelidorn({"compare", "--algo", "semantic", left, right});
    ASSERT_EQ(unified.code, 0);
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString patchFile = tmp.filePath("d.patch"), out = tmp.filePath("out.go");
    QFile p(patchFile);
    ASSERT_TRUE(p.open(QIODevice::WriteOnly));
    p.write(QByteArray::fromStdString(unified.out));
    // Closing flushes the buffered text, so that patch, a separate process, reads the complete
    // file.
    p.close();
    QProcess patch;
    // With --fuzz=0 the context lines must match exactly, so wrong context is not quietly
    // accepted. The result goes to a file of its own through -o, which leaves the fixture
    // untouched. The patch program must be installed where the test runs.
    patch.start("patch", {"--quiet", "--fuzz=0", "--no-backup-if-mismatch", "-o", out, left, patchFile});
    ASSERT_TRUE(patch.waitForFinished(20000));
    ASSERT_EQ(patch.exitCode(), 0) << patch.readAll().toStdString() << unified.out;
    QFile result(out), expected(right);
    ASSERT_TRUE(result.open(QIODevice::ReadOnly) && expected.open(QIODevice::ReadOnly));
    EXPECT_EQ(result.readAll(), expected.readAll()) << unified.out;
}

TEST(HeadlessCli, BinaryFormats) {
    const QString left = fixture("bin/left.bin");
    const QString right = fixture("bin/right.bin");
    CliRun r = pelidorn({"compare", left, right, "--exit-code"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "Binary files " + s(left) + " and " + s(right) + " differ\n");

    r = pelidorn({"compare", left, right, "-f", "summary"});
    // Binary files are compared in rows of eight bytes. The left file has 16 bytes and the right
    // one 19, so two rows are equal and the third exists only on the right. The summary has no
    // count for added rows: that third row is included in ~1, although the JSON calls it "added".
    EXPECT_EQ(r.out, "~1  =2\n");

    r = pelidorn({"compare", left, right, "-f", "json"});
    EXPECT_EQ(r.out,
              "[\n"
              "  {\n    \"offset\": 0,\n    \"status\": \"same\",\n"
              "    \"leftBytes\": [\n      0,\n      1,\n      2,\n      3,\n      4,\n      5,\n      6,\n      7\n    ],\n"
              "    \"rightBytes\": [\n      0,\n      1,\n      2,\n      3,\n      4,\n      5,\n      6,\n      7\n    ]\n  },\n"
              "  {\n    \"offset\": 8,\n    \"status\": \"same\",\n"
              "    \"leftBytes\": [\n      8,\n      9,\n      10,\n      11,\n      12,\n      13,\n      14,\n      15\n    ],\n"
              "    \"rightBytes\": [\n      8,\n      9,\n      10,\n      11,\n      12,\n      13,\n      14,\n      15\n    ]\n  },\n"
              "  {\n    \"offset\": 16,\n    \"status\": \"added\",\n    \"leftBytes\": null,\n"
              "    \"rightBytes\": [\n      253,\n      254,\n      255\n    ]\n  }\n"
              "]\n");

    // Files without an extension and with NUL bytes are binary too.
    r = pelidorn({"compare", fixture("bin/mixed.dat"), fixture("bin/mixed2.dat"), "-f", "summary"});
    EXPECT_EQ(r.out, "~2  =0\n");
}

TEST(HeadlessCli, EmptyBinaryFilesAreIdentical) {
    const QString a = fixture("bin/empty-a.bin");
    const QString b = fixture("bin/empty-b.bin");
    CliRun r = pelidorn({"compare", a, b, "--exit-code"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "Binary files " + s(a) + " and " + s(b) + " are identical\n");
    // No bytes means no rows, and the JSON is still a valid empty array.
    EXPECT_EQ(pelidorn({"compare", a, b, "-f", "json"}).out, "[]\n");
    EXPECT_EQ(pelidorn({"compare", a, b, "-f", "summary"}).out, "~0  =0\n");
}

TEST(HeadlessCli, UnreadableFilesAreAnErrorNeverIdentical) {
    // Reading a process's own memory file from offset 0 fails even for root.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString asText = dir.filePath("unreadable.txt");
    // The link gives the same unreadable file a .txt name, so that the failure is checked under a
    // text extension as well as without one.
    ASSERT_TRUE(QFile::link("/proc/self/mem", asText));
    const QString readable = dir.filePath("readable.txt");
    writeFile(readable, "one\ntwo\n");
    for (const QString &path : {QStringLiteral("/proc/self/mem"), asText}) {
        // Both operands are the same path, so a shortcut that called equal paths identical would
        // give 0 here instead of 2.
        const CliRun r = pelidorn({"compare", path, path, "--exit-code"});
        EXPECT_EQ(r.code, 2) << s(path);
        EXPECT_EQ(r.err, "Error: cannot read file: " + s(path) + "\n");
        EXPECT_EQ(r.out, "");
        // The error names the side that could not be read, also when it is the right one.
        for (const QStringList &format : {QStringList{}, QStringList{"--format", "json"}}) {
            // The left file reads without trouble here, so the message has to name the right one.
            const CliRun right = pelidorn(QStringList{"compare", readable, path, "--exit-code"} + format);
            EXPECT_EQ(right.code, 2) << s(path);
            EXPECT_EQ(right.err, "Error: cannot read file: " + s(path) + "\n");
        }
    }
}

namespace {
// left:  a.txt (same), b.txt (changed), only-left.txt, kind (folder), sub/x.txt (same),
//        Zed/ (empty folder), deep/y.txt (changed)
// right: a.txt, b.txt, kind (file), sub/x.txt, Zed/, deep/y.txt, docs/a.txt (only right)
void makeTrees(const QString &root) {
    const QString l = root + "/left", r = root + "/right";
    writeFile(l + "/a.txt", "same\n");
    writeFile(r + "/a.txt", "same\n");
    writeFile(l + "/b.txt", "one\n");
    writeFile(r + "/b.txt", "two\n");
    writeFile(l + "/only-left.txt", "x");
    writeFile(l + "/kind/inner.txt", "x");
    // The same name is a file here and a folder on the left, which must be reported as one changed
    // entry.
    writeFile(r + "/kind", "x");
    writeFile(l + "/sub/x.txt", "x");
    writeFile(r + "/sub/x.txt", "x");
    // Empty folders have to be made explicitly, as writeFile only creates folders on the way to a
    // file.
    QDir().mkpath(l + "/Zed");
    QDir().mkpath(r + "/Zed");
    // Both versions are four bytes long and differ only in the last one, so comparing sizes would
    // not find the change.
    writeFile(l + "/deep/y.txt", "1234");
    writeFile(r + "/deep/y.txt", "1235");
    writeFile(r + "/docs/a.txt", "new");
}
} // namespace

TEST(HeadlessCli, FolderFormats) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    makeTrees(tmp.path());
    const QString l = tmp.path() + "/left", r = tmp.path() + "/right";

    CliRun run = pelidorn({"compare", l, r, "--exit-code"});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err, "");
    // Folders come before files at each level, and names are ordered without regard to case: by
    // character code Zed would come first, not after sub. A folder takes its status from its
    // contents, so deep is changed because of y.txt. The entry kind, a folder on one side only,
    // has no trailing slash and its inner.txt is not listed.
    EXPECT_EQ(run.out, "--- " + s(l) + "/\n+++ " + s(r) + "/\n"
                       "[~] deep/\n"
                       "[~] deep/y.txt\n"
                       "[+] docs/\n"
                       "[+] docs/a.txt\n"
                       "[~] kind\n"
                       "[=] sub/\n"
                       "[=] sub/x.txt\n"
                       "[=] Zed/\n"
                       "[=] a.txt\n"
                       "[~] b.txt\n"
                       "[-] only-left.txt\n");

    run = pelidorn({"compare", l, r, "-f", "summary"});
    // Only entries without a trailing slash are counted. Changed are deep/y.txt, kind and b.txt,
    // the same are sub/x.txt and a.txt, added is docs/a.txt and removed is only-left.txt.
    EXPECT_EQ(run.out, "+1  -1  ~3  =2\n");

    // Paths in the output are relative to the two folders given, so sub and docs themselves do not
    // appear. The two sides are merged by name, which puts the added a.txt before the removed
    // x.txt.
    run = pelidorn({"compare", l + "/sub", r + "/docs", "-f", "json"});
    EXPECT_EQ(run.out, "[\n"
                       "  {\n    \"status\": \"added\",\n    \"path\": \"a.txt\",\n    \"isDir\": false\n  },\n"
                       "  {\n    \"status\": \"removed\",\n    \"path\": \"x.txt\",\n    \"isDir\": false\n  }\n"
                       "]\n");

    // Identical trees, and empty folders.
    run = pelidorn({"compare", l + "/sub", r + "/sub", "--exit-code"});
    EXPECT_EQ(run.code, 0);
    run = pelidorn({"compare", l + "/Zed", r + "/Zed", "--exit-code", "-f", "json"});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, "[]\n");
}

TEST(HeadlessCli, FolderAgainstFileOrMissingPath) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    makeTrees(tmp.path());
    const QString folder = tmp.path() + "/left/sub";
    const QString file = tmp.path() + "/left/a.txt";

    // A folder against a file is an error, either way round: neither identical nor different.
    CliRun run = pelidorn({"compare", folder, file});
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.err, "Error: cannot compare folder " + s(folder) + " with file " + s(file) + "\n");
    EXPECT_EQ(run.out, "");
    // The operands are swapped, but the message still names the folder first, so its wording does
    // not depend on their order.
    run = pelidorn({"compare", file, folder, "-f", "summary", "--exit-code"});
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.err, "Error: cannot compare folder " + s(folder) + " with file " + s(file) + "\n");
    EXPECT_EQ(run.out, "");
    const QString emptyFolder = tmp.path() + "/empty";
    ASSERT_TRUE(QDir().mkpath(emptyFolder));
    // An empty folder has no entries that could differ, yet it must not pass as equal to a file.
    EXPECT_EQ(pelidorn({"compare", emptyFolder, file, "--exit-code"}).code, 2);

    run = pelidorn({"compare", folder, tmp.path() + "/gone"});
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.err, "Error: path not found: " + s(tmp.path()) + "/gone\n");
    EXPECT_EQ(run.out, "");
}

TEST(HeadlessCli, LinkCyclesAreListedOnce) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString l = tmp.path() + "/l", r = tmp.path() + "/r";
    writeFile(l + "/f.txt", "x");
    writeFile(r + "/f.txt", "x");
    // The left link points back to its own root by absolute path. Following it without a check
    // would list loop/loop/f.txt and so on without end.
    ASSERT_TRUE(QFile::link(l, l + "/loop"));
    ASSERT_TRUE(QFile::link(".", r + "/loop")); // relative: the folder itself
    const CliRun run = pelidorn({"compare", l, r, "--exit-code"});
    EXPECT_EQ(run.code, 0);
    // Each link appears as a folder with nothing below it, and the two count as the same although
    // one target is absolute and the other relative.
    EXPECT_EQ(run.out, "--- " + s(l) + "/\n+++ " + s(r) + "/\n[=] loop/\n[=] f.txt\n");
}
