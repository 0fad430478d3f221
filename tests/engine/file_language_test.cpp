/*
 * Checks how a path is mapped to a language id and how it is judged to be text or not. Tables of
 * paths drive the checks that need nothing but the name. The others write small files into a
 * temporary folder, because a name that settles nothing leaves the decision to the file's bytes,
 * where an early NUL means binary. The temporary folder has to outlive the calls, as its
 * destructor deletes the files.
 */
#include "engine/file_language.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pelidorn;

TEST(LanguageIdForExtension, ExtensionOfTheWholePathLowerCased) {
    const struct {
        const char *path;
        const char *language; // nullptr: none
    } cases[] = {
        {"src/Main.JAVA", "java"},
        {"notes.TXT", nullptr},          // txt is text but has no language
        {"my.dir/Makefile", nullptr},    // the extension is "dir/makefile", not listed
        {"Dockerfile", nullptr},         // no "." at all
        {"app.dockerfile", "dockerfile"},
        {"conf.toml", "ini"},
        {"main.tf", "hcl"},
        {"build.gradle", "groovy"},
        {"a/b.c/x.h", "c"},
        {"x.HPP", "cpp"},
        {"script.pyw", "python"},
        {"page.tsx", "typescript"},
        {"trailing.", nullptr},
    };
    for (const auto &c : cases) {
        const auto got = languageIdForExtension(QString::fromUtf8(c.path));
        if (c.language)
            EXPECT_EQ(got, std::optional<QString>(QString::fromUtf8(c.language))) << c.path;
        else
            EXPECT_EQ(got, std::nullopt) << c.path;
    }
}

// None of these paths is created here, so the rows expecting true have to be settled by the name
// alone.
TEST(IsTextFileName, NamesAndExtensions) {
    const struct {
        const char *path;
        bool text;
    } cases[] = {
        {"dir/Makefile", true},       // known name, compared in lower case
        {"dir/makefile.bak", false},  // bak is not a text extension
        {"x/.gitignore", true},       // a leading dot starts the extension
        {"README.MD", true},
        {"a.docx", false},
        {"a.png", false},
        {"a.pdf", false},
        {"config.json5", true},
        {"schema.avsc", true},
        {"tool.pyw", true},           // read as Python, so it must be text too
        {"name.", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isTextFileName(QString::fromUtf8(c.path)), c.text) << c.path;
}

TEST(IsTextFileName, NoExtensionIsJudgedByContent) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Returns the full path. The destructor of f closes and flushes it as the lambda ends, so the
    // bytes are on disk before the caller reads them.
    auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    EXPECT_TRUE(isTextFileName(write("plain", "hello\nworld\n")));
    // The length 5 is given because a plain C string would end at the NUL and leave just "ab",
    // which is text.
    EXPECT_FALSE(isTextFileName(write("nul", QByteArray("ab\0cd", 5))));
    // Only the first 8192 bytes decide.
    QByteArray late(9000, 'a');
    // Byte 8500 lies beyond the window, while 8191 below is the last byte inside it.
    late[8500] = '\0';
    EXPECT_TRUE(isTextFileName(write("late", late)));
    QByteArray edge(8192, 'a');
    edge[8191] = '\0';
    EXPECT_FALSE(isTextFileName(write("edge", edge)));
    EXPECT_TRUE(isTextFileName(write("empty", QByteArray())));
    // A file that cannot be opened is not text, unlike the empty one above, which opens and holds
    // no NUL.
    EXPECT_FALSE(isTextFileName(dir.filePath("missing")));
}

TEST(IsTextFileName, AnExtensionNoListDecidesIsJudgedByContent) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct {
        const char *name;
        QByteArray bytes;
        bool text;
    } cases[] = {
        {"configure.in", "AC_INIT\n", true},
        {"tool.1", ".TH TOOL 1\n", true},
        {"de.po", QByteArray("msgid\0", 6), false},
        {"empty.bin", "", false},          // nothing to tell by: stays binary
        {"picture.png", "plain text\n", false}, // the image, PDF and Word lists decide
        {"paper.pdf", "%PDF-1.4\n", false},
        {"letter.docx", "text\n", false},
    };
    for (const auto &c : cases) {
        QFile f(dir.filePath(QString::fromUtf8(c.name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes);
        // Closing flushes the bytes; without it the check could read an empty file.
        f.close();
        EXPECT_EQ(isTextFileName(f.fileName()), c.text) << c.name;
    }
}
