#include "engine/edited_documents.h"
#include "engine/text_decoding.h"
#include "engine/write_guard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace pelidorn;

namespace {

QByteArray contentOf(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void put(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Runs a shell line in the folder as another user (nobody) when this test runs as root, as the
// user itself otherwise: the save must not care who swapped the file.
void asOtherUser(const QString &folder, const QString &line) {
    QProcess p;
    p.setWorkingDirectory(folder);
    if (::geteuid() == 0)
        p.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "sh", "-c", line});
    else
        p.start("sh", {"-c", line});
    ASSERT_TRUE(p.waitForFinished(10000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

void save(EditedDocuments &docs, const QString &path) {
    WriteGuard::run([&] { saveDocumentLines(docs, path); });
}

} // namespace

// A file someone else can replace (theirs, world-writable, in a sticky shared folder) is swapped for
// a link to one of the user's own files after the edits began: the save refuses, writes nowhere and
// keeps the edits; only after the user accepts does it replace the link itself.
TEST(SaveTarget, PathThatBecameALinkIsNotWrittenThrough) {
    QTemporaryDir dir;
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                     QFileDevice::ExeOwner | QFileDevice::ExeGroup |
                                                     QFileDevice::ExeOther | QFileDevice::ReadOther));
    const QString shared = dir.filePath("shared");
    ASSERT_TRUE(QDir().mkdir(shared));
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    const QString victim = dir.filePath("profile");
    put(victim, "mine\n");
    asOtherUser(shared, "printf 'one\\n' > notes.txt && chmod 666 notes.txt");
    const QString path = shared + "/notes.txt";

    EditedDocuments docs;
    docs.setDocumentLines(path, {"edited"});
    asOtherUser(shared, "rm notes.txt && ln -s " + victim + " notes.txt");

    try {
        save(docs, path);
        FAIL() << "the save went through a planted link";
    } catch (const WriteTargetChangedError &e) {
        EXPECT_EQ(e.change(), TargetChange::becameLink);
        EXPECT_EQ(e.path(), path);
    }
    EXPECT_EQ(contentOf(victim), "mine\n");
    EXPECT_TRUE(docs.hasDocumentLines(path));
    EXPECT_FALSE(WriteGuard::isActive());

    docs.acceptSaveTarget(path);
    save(docs, path);
    EXPECT_EQ(contentOf(victim), "mine\n");
    EXPECT_FALSE(QFileInfo(path).isSymLink());
    EXPECT_EQ(contentOf(path), "edited");
    EXPECT_FALSE(docs.hasDocumentLines(path));
}

TEST(SaveTarget, ReplacedFileAsksAndLinksFromTheStartAreFollowed) {
    QTemporaryDir dir;
    const QString path = dir.filePath("a.txt");
    put(path, "one\n");
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);

    // An ordinary save keeps the file's mode and leaves no temporary file behind.
    EditedDocuments docs;
    docs.setDocumentLines(path, {"two"});
    save(docs, path);
    EXPECT_EQ(contentOf(path), "two");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);

    // Another file put in its place (an editor that saves by rename does this too) is asked about.
    docs.setDocumentLines(path, {"three"});
    put(dir.filePath("other"), "other\n");
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::rename(dir.filePath("other"), path));
    EXPECT_THROW(save(docs, path), WriteTargetChangedError);
    EXPECT_EQ(contentOf(path), "other\n");

    // A path that was a link when the edits began is saved through it, as the user opened it.
    const QString real = dir.filePath("real.txt");
    const QString link = dir.filePath("link.txt");
    put(real, "r\n");
    ASSERT_TRUE(QFile::link(real, link));
    docs.setDocumentLines(link, {"via link"});
    save(docs, link);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(contentOf(real), "via link");

    // A file that did not exist yet and is still missing is created.
    const QString fresh = dir.filePath("new.txt");
    docs.setDocumentLines(fresh, {"n"});
    save(docs, fresh);
    EXPECT_EQ(contentOf(fresh), "n");
}
