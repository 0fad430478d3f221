// What the folder tree does on disk: rename that never replaces or moves, delete, and copies that
// land in the right place and never lose the target when they fail.
#include "ui/compare/folder_file_actions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "ui/compare/compare_test_files.h"

#include <sys/stat.h>

using namespace pelidorn;

namespace {

FolderEntryPtr entry(const QString &path, bool dir, DiffStatus status = DiffStatus::modified,
                     FolderEntryList children = {}) {
    FolderEntry e;
    e.name = QFileInfo(path).fileName();
    e.path = path;
    e.isDirectory = dir;
    e.status = status;
    e.children = std::move(children);
    return FolderEntry::make(e);
}

} // namespace

TEST(FolderFileActions, RenameRefusesWhatWouldMoveOrReplace) {
    QTemporaryDir tmp;
    const QString d = tmp.path();
    write(d + "/a.txt", "A");
    write(d + "/b.txt", "B");
    QDir().mkpath(d + "/sub");
    struct Case {
        QString newName;
        bool refused;
    };
    const QList<Case> cases{{"b.txt", true},  {"sub", true},     {"../up.txt", true}, {"x/y.txt", true},
                            {".", true},      {"..", true},      {"", true},          {"c.txt", false}};
    for (const auto &c : cases) {
        const QString error = renameEntryOnDisk(d + "/a.txt", c.newName);
        EXPECT_EQ(!error.isEmpty(), c.refused) << c.newName.toStdString() << ": " << error.toStdString();
    }
    // Nothing was replaced or moved by the refused ones.
    EXPECT_EQ(read(d + "/b.txt"), "B");
    EXPECT_FALSE(QFileInfo::exists(tmp.path() + "/../up.txt") && read(tmp.path() + "/../up.txt") == "A");
    EXPECT_EQ(read(d + "/c.txt"), "A");
    EXPECT_FALSE(QFileInfo::exists(d + "/a.txt"));
}

TEST(FolderFileActions, DeleteRemovesFoldersWithoutFollowingLinks) {
    QTemporaryDir tmp;
    const QString d = tmp.path();
    write(d + "/outside/keep.txt", "keep");
    write(d + "/tree/x/y.txt", "y");
    ASSERT_EQ(::symlink(QFile::encodeName(d + "/outside").constData(), QFile::encodeName(d + "/tree/link").constData()),
              0);
    EXPECT_EQ(deleteEntryOnDisk(d + "/tree", true), QString());
    EXPECT_FALSE(QFileInfo::exists(d + "/tree"));
    EXPECT_EQ(read(d + "/outside/keep.txt"), "keep");
    EXPECT_FALSE(deleteEntryOnDisk(d + "/missing.txt", false).isEmpty());
}

TEST(FolderFileActions, CopyReplacesAtomicallyAndKeepsTheTargetOnFailure) {
    QTemporaryDir tmp;
    const QString d = tmp.path();
    write(d + "/L/f.txt", "new");
    write(d + "/R/f.txt", "old");
    ::chmod(QFile::encodeName(d + "/L/f.txt").constData(), 0640);
    // Without overwrite an existing target is refused and left alone.
    EXPECT_FALSE(copyFileOnDisk({d + "/L/f.txt", d + "/R/f.txt"}, false).isEmpty());
    EXPECT_EQ(read(d + "/R/f.txt"), "old");
    // A source that cannot be read: the target is not deleted first.
    EXPECT_FALSE(copyFileOnDisk({d + "/L/missing.txt", d + "/R/f.txt"}, true).isEmpty());
    EXPECT_EQ(read(d + "/R/f.txt"), "old");
    EXPECT_EQ(copyFileOnDisk({d + "/L/f.txt", d + "/R/f.txt"}, true), QString());
    EXPECT_EQ(read(d + "/R/f.txt"), "new");
    struct stat st {};
    ::stat(QFile::encodeName(d + "/R/f.txt").constData(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // Missing parents are made; no temporary file is left behind.
    EXPECT_EQ(copyFileOnDisk({d + "/L/f.txt", d + "/R/a/b/f.txt"}, false), QString());
    EXPECT_EQ(read(d + "/R/a/b/f.txt"), "new");
    EXPECT_EQ(QDir(d + "/R").entryList(QDir::Files | QDir::Hidden), QStringList{"f.txt"});
}

TEST(FolderFileActions, CopyTargetsAndJobs) {
    const QString L = "/l", R = "/r";
    // A left-only file inside a folder present on both sides goes into the right-side folder.
    const FolderEntryPtr lDir = entry("/l/docs", true);
    const FolderEntryPtr rDir = entry("/r/Docs-renamed", true);
    const FolderEntryPtr lFile = entry("/l/docs/a.txt", false, DiffStatus::removed);
    EXPECT_EQ(copyTargetPath(FolderRow{lFile, nullptr, 1, nullptr, nullptr, lDir, rDir}, true, L, R),
              "/r/Docs-renamed/a.txt");
    // Top level, and a parent missing on the other side too: mirrored below the root.
    EXPECT_EQ(copyTargetPath(FolderRow{lFile, nullptr, 0}, true, L, R), "/r/a.txt");
    const FolderEntryPtr deep = entry("/l/x/y/z.txt", false, DiffStatus::removed);
    EXPECT_EQ(copyTargetPath(FolderRow{deep, nullptr, 2, nullptr, nullptr, entry("/l/x/y", true), nullptr}, true, L, R),
              "/r/x/y/z.txt");
    // Right to left uses the left entry when it exists.
    const FolderEntryPtr rFile = entry("/r/docs/b.txt", false);
    EXPECT_EQ(copyTargetPath(FolderRow{entry("/l/docs/b.txt", false), rFile, 1}, false, L, R), "/l/docs/b.txt");

    // A folder copies its non-identical files only, into the matching entries of the other side.
    const FolderEntryPtr src = entry("/l/pkg", true, DiffStatus::modified,
                                     {entry("/l/pkg/same.txt", false, DiffStatus::same),
                                      entry("/l/pkg/changed.txt", false, DiffStatus::modified),
                                      entry("/l/pkg/sub", true, DiffStatus::removed,
                                            {entry("/l/pkg/sub/new.txt", false, DiffStatus::removed)})});
    const FolderEntryPtr dst = entry("/r/pkg", true, DiffStatus::modified,
                                     {entry("/r/pkg/changed.txt", false, DiffStatus::modified)});
    QList<FileCopyJob> jobs;
    collectCopyJobs(jobs, FolderRow{src, dst, 0}, true, "/r/pkg");
    QStringList got;
    for (const auto &j : jobs)
        got << j.source + " -> " + j.target;
    EXPECT_EQ(got, (QStringList{"/l/pkg/changed.txt -> /r/pkg/changed.txt", "/l/pkg/sub/new.txt -> /r/pkg/sub/new.txt"}));
}
