#pragma once
// Running the `git` program and its read-only commands. git is found once on PATH (absolute
// folders only) and started with an argument list, never through a shell. Every command:
// - runs with -c core.fsmonitor=false and neutral settings for everything else in the
//   repository's configuration that could start a program (signature checks, external diff and
//   text conversion, filter drivers, pagers), so that opening a repository someone else made
//   (extracted from an archive, say) never runs its code;
// - puts --end-of-options before revisions and paths, so that a name beginning with "-" is
//   never taken for an option;
// - asks for NUL-separated output (remote/git/git_output.h);
// - writes nothing into the repository (no optional index refresh).
// Commands run synchronously on the calling thread (the page runs them in background jobs); a
// cancelled job's running git is ended. A command that cannot start or exits non-zero gives its
// empty result; nothing throws except the job's cancellation.

#include "remote/git/git_output.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace pelidorn {

struct GitProcessResult {
    int exitCode = -1;
    QByteArray output; // standard output as git wrote it; standard error is discarded
};

// The absolute path of git on PATH, looked up at the first call and kept; none when missing.
std::optional<QString> gitExecutable();
// Looks git up again at the next command (after PATH changed).
void forgetGitExecutable();

// Starts git with the guarding options followed by the arguments in the folder and waits for it.
// None when git is missing or could not be started.
std::optional<GitProcessResult> runGit(const QStringList &arguments, const QString &folder);

// The repository's top level for a folder in it (a subfolder included); none outside one.
std::optional<QString> gitTopLevel(const QString &folder);

// The commands below take the top level: every path they give or take is relative to it.
QList<GitBranch> gitBranches(const QString &topLevel);
// The newest 200 commits of a ref ("HEAD", a branch or a remote-tracking branch).
QList<GitCommit> gitLog(const QString &topLevel, const QString &ref, int limit = 200);
std::optional<GitCommitDetails> gitCommitDetails(const QString &topLevel, const QString &hash);
// Changes from one revision to another with rename detection; empty when either is unknown
// (the parent of a root commit).
QList<GitFileChange> gitDiffNameStatus(const QString &topLevel, const QString &from, const QString &to);
// The working tree's changes against HEAD, untracked and unmerged files included.
QList<GitFileChange> gitStatus(const QString &topLevel);
// A file's bytes at a revision; empty when the revision or the path is unknown there.
QByteArray gitShowFile(const QString &topLevel, const QString &revision, const QString &path);
// A file's bytes in a merge stage: 1 the common ancestor, 2 ours, 3 theirs.
QByteArray gitShowStage(const QString &topLevel, int stage, const QString &path);

} // namespace pelidorn
