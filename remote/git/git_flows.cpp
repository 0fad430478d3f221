/*
 * Gathers what the Git page shows by combining git commands from git_runner with their parsed
 * results. A load resolves the top level first, and the later calls take that path so that git
 * runs at the repository's root. Where two commands do not depend on each other, one goes to a
 * pool thread and the other runs on the calling thread. The caller's cancel token is handed to the
 * pool thread, and is polled again once both results are in.
 */
#include "remote/git/git_flows.h"

#include "engine/cancel_token.h"
#include "remote/git/git_runner.h"

#include <QFile>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace pelidorn {

namespace {

// Runs a command on a pool thread with the caller's cancel token current there as well.
template <typename T, typename Body> QFuture<T> alongside(Body body) {
    const JobCancelToken *current = currentJobCancelToken();
    // The task owns a copy of the token, since the pointer belongs to the calling thread's current
    // job. Without a token the body runs plainly.
    const std::optional<JobCancelToken> token = current ? std::optional<JobCancelToken>(*current) : std::nullopt;
    return QtConcurrent::run([token, body = std::move(body)]() -> T {
        if (!token)
            return body();
        const CancellationScope scope(*token);
        try {
            return body();
        } catch (const JobCancelled &) {
            return T{}; // the caller polls the same token next
        }
    });
}

} // namespace

GitRepositoryLoad loadGitRepositoryData(const QString &folder, const QString &ref) {
    GitRepositoryLoad load;
    load.topLevel = gitTopLevel(folder);
    if (!load.topLevel)
        return load;
    const QString top = *load.topLevel;
    // The path is captured by value: if gitLog throws on cancellation, this function leaves
    // without waiting for the task, which may still be using it.
    QFuture<QList<GitBranch>> branches = alongside<QList<GitBranch>>([top] { return gitBranches(top); });
    load.commits = gitLog(top, ref);
    load.branches = branches.result();
    // A cancelled task hands back an empty list, which must not pass for a repository without
    // branches.
    pollCancellation();
    return load;
}

GitRevisionChanges loadGitRevisionChanges(const QString &topLevel, const QString &revision) {
    GitRevisionChanges changes;
    if (revision == QLatin1String(gitWorkingTree)) {
        changes.files = gitStatus(topLevel);
        return changes;
    }
    QFuture<std::optional<GitCommitDetails>> details = alongside<std::optional<GitCommitDetails>>(
        [topLevel, revision] { return gitCommitDetails(topLevel, revision); });
    // For a root commit the "^" names nothing, git fails and the list stays empty.
    changes.files = gitDiffNameStatus(topLevel, revision + QLatin1Char('^'), revision);
    changes.details = details.result();
    pollCancellation();
    return changes;
}

GitFileVersions readGitFileVersions(const QString &topLevel, const QString &revision, const GitFileChange &change) {
    GitFileVersions v;
    const QString &path = change.path;
    // A renamed file's older side is read under its older name, so the rename shows as the edit
    // it is rather than as a whole new file.
    const QString leftPath = change.oldPath.value_or(path);
    if (revision == QLatin1String(gitWorkingTree)) {
        v.left = QString::fromUtf8(gitShowFile(topLevel, QStringLiteral("HEAD"), leftPath));
        QFile file(topLevel + QLatin1Char('/') + path);
        if (file.open(QIODevice::ReadOnly))
            v.right = QString::fromUtf8(file.readAll());
        return v;
    }
    if (change.status != QLatin1String("A"))
        v.left = QString::fromUtf8(gitShowFile(topLevel, revision + QLatin1Char('^'), leftPath));
    if (change.status != QLatin1String("D"))
        v.right = QString::fromUtf8(gitShowFile(topLevel, revision, path));
    return v;
}

GitPairLabels gitPairLabels(const QString &revision) {
    if (revision == QLatin1String(gitWorkingTree))
        return {QStringLiteral("HEAD"), QStringLiteral("working-tree")};
    const QString shortHash = revision.left(7);
    return {shortHash + QLatin1Char('^'), shortHash};
}

QString gitPairFileName(const QString &path, const QString &label) {
    const QString name = path.section(QLatin1Char('/'), -1);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    return stem + QLatin1Char('@') + label + extension;
}

} // namespace pelidorn
