#pragma once
// What the Git page reads for each of its steps, away from the screen: each function runs its git
// commands on the calling thread (the page calls them in background jobs), the independent ones
// side by side, and every one works in the repository's top level resolved once by the load.

#include "remote/git/git_output.h"

#include <QList>
#include <QString>

#include <optional>

namespace pelidorn {

// The pseudo revision of the working tree: HEAD on the left, the files on disk on the right.
inline constexpr const char *gitWorkingTree = "__working_tree__";

struct GitRepositoryLoad {
    std::optional<QString> topLevel; // none: the folder lies in no repository (or git is missing)
    QList<GitBranch> branches;
    QList<GitCommit> commits;
};
// The top level of the folder, then its branch list and the log of the ref side by side.
GitRepositoryLoad loadGitRepositoryData(const QString &folder, const QString &ref);

struct GitRevisionChanges {
    QList<GitFileChange> files;
    std::optional<GitCommitDetails> details; // never for the working tree
};
// The working tree's status, or a commit's changes against its first parent (none for a root
// commit) together with its details.
GitRevisionChanges loadGitRevisionChanges(const QString &topLevel, const QString &revision);

struct GitFileVersions {
    QString left, right;
};
// The two versions of a changed file: HEAD against the file on disk for the working tree, else the
// commit's parent against the commit ("A" has no left side, "D" no right side). Bytes are read as
// UTF-8.
GitFileVersions readGitFileVersions(const QString &topLevel, const QString &revision, const GitFileChange &change);

// The labels of the two files of a pair: "HEAD" and "working-tree", or the first seven characters
// of the hash with "^" and without.
struct GitPairLabels {
    QString left, right;
};
GitPairLabels gitPairLabels(const QString &revision);
// stem + "@" + label + extension: "readme@HEAD.md"; a dotfile or a name without a dot keeps its
// whole name as the stem.
QString gitPairFileName(const QString &path, const QString &label);

} // namespace pelidorn
