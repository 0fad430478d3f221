// Saving a tab's edits: which paths are written, in a save flow only.
#include "ui/text/save_tab.h"

#include "engine/write_guard.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pelidorn;

namespace {

// A failed ASSERT in a helper returns from the helper only, and the test runs on. The bytes are on
// disk at return, since the QFile closes when it goes out of scope.
void writeBytes(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// An unreadable file and an empty one both give an empty array, so absence has to be checked with
// QFile::exists.
QByteArray readBytes(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class UserFileWriteTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const QString &name) const { return dir.filePath(name); }
};

} // namespace

TEST_F(UserFileWriteTest, TabSaveWritesOnlyLocalEditedFiles) {
    const QString left = path("left.txt"), right = path("right.txt"), out = path("merged.txt");
    writeBytes(left, "l");
    writeBytes(right, "r");
    EditedDocuments docs;
    docs.setDocumentLines(left, {"L"});
    docs.setDocumentLines(kClipboardPath, {"clip"});
    docs.setDocumentLines("s3://bucket/key.txt", {"remote"});
    docs.setDocumentLines(out, {"M"});
    QStringList saved;
    // The second hook collects the paths reported as saved, in order; the first is left empty.
    DocumentSaveHooks hooks{{}, [&](const QString &x) { saved << x; }};

    WriteGuard::run([&] {
        // Only left has edits, so right keeps its bytes. The next call finds a clipboard and a
        // remote path, whose edits stay held, and the third has a kind that writes nothing
        // although merged.txt has edits.
        saveTabEdits(docs, SaveTabRequest{SaveTabKind::file, left, right, {}}, hooks);
        saveTabEdits(docs, SaveTabRequest{SaveTabKind::file, kClipboardPath, "s3://bucket/key.txt", {}}, hooks);
        saveTabEdits(docs, SaveTabRequest{SaveTabKind::other, out, out, out}, hooks);
    });
    EXPECT_EQ(saved, QStringList({left}));
    EXPECT_EQ(readBytes(left), "L");
    EXPECT_EQ(readBytes(right), "r");
    EXPECT_FALSE(QFile::exists(kClipboardPath));
    EXPECT_TRUE(docs.hasDocumentLines(kClipboardPath));
    EXPECT_TRUE(docs.hasDocumentLines("s3://bucket/key.txt"));

    // The same edits to merged.txt are written once the kind is threeWay, which creates the file.
    WriteGuard::run([&] { saveTabEdits(docs, SaveTabRequest{SaveTabKind::threeWay, left, right, out}, hooks); });
    EXPECT_EQ(readBytes(out), "M");
    EXPECT_EQ(saved, QStringList({left, out}));

    // The tab's save runs inside one save flow; outside it nothing is written.
    docs.setDocumentLines(left, {"again"});
    EXPECT_THROW(saveTabEdits(docs, SaveTabRequest{SaveTabKind::file, left, right, {}}), StateError);
    EXPECT_EQ(readBytes(left), "L");
}
