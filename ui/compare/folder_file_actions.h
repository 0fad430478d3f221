#pragma once
// What the folder tree does on disk: rename, delete and copy to the other side. Each operation
// gives an empty text on success and the reason otherwise; none of them touches the screen, so the
// tree runs them in a background job, one action at a time.

#include "engine/folder_compare.h"

#include <QList>
#include <QString>

namespace pelidorn {

// A new name is one name: not empty, not "." or "..", without "/" or NUL. Empty when acceptable.
QString renameRefusal(const QString &newName);
// Renames without ever replacing: an existing target (of any kind) is refused.
QString renameEntryOnDisk(const QString &path, const QString &newName);
// Deletes a file, or a folder with everything in it (links are removed, never followed).
QString deleteEntryOnDisk(const QString &path, bool isFolder);

struct FileCopyJob {
    QString source;
    QString target;
};

// Where the row's own entry goes on the other side: the opposite entry's path when there is one,
// else the opposite parent's path (or the mirrored path below the opposite root) + "/" + name.
QString copyTargetPath(const FolderRow &row, bool leftToRight, const QString &leftRoot, const QString &rightRoot);
// The files to copy for a row: a file row is one job; a folder row gives every non-identical file
// below it (folders are made only as parents of copied files).
void collectCopyJobs(QList<FileCopyJob> &jobs, const FolderRow &row, bool leftToRight, const QString &target);

// Copies one file: the parent folders are made, the bytes go to a temporary sibling which then
// replaces the target in one rename, so a failed copy leaves the target as it was. Without
// overwrite an existing target is refused. The file's mode and modification time are kept.
QString copyFileOnDisk(const FileCopyJob &job, bool overwrite);

} // namespace pelidorn
