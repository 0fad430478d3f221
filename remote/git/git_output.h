#pragma once
// git's output as records. Every output the program reads is asked for in a NUL-separated form
// (-z, %x00 and %x1f in formats), so names with blanks, quotes, newlines or any other character,
// and subjects holding any punctuation, arrive unquoted and unsplit: the parsers below read those
// forms and never undo git's quoting.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace pelidorn {

struct GitCommit {
    QString hash;
    QString shortHash;
    QString subject;
    QString authorName;
    QString authorEmail;
    QDateTime date; // UTC when git gave an offset; the epoch when the text did not parse
    QStringList refs;
};

struct GitBranch {
    QString name; // without "refs/heads/" or "refs/remotes/" (origin/main for a remote branch)
    bool isRemote = false;
    bool isCurrent = false;
    bool operator==(const GitBranch &o) const {
        return name == o.name && isRemote == o.isRemote && isCurrent == o.isCurrent;
    }
};

struct GitFileChange {
    QString status; // one letter as git prints it; "?" untracked, "U" unmerged
    QString path;   // relative to the repository's top level, "/" separated
    std::optional<QString> oldPath; // the source of a rename or copy
    bool operator==(const GitFileChange &o) const {
        return status == o.status && path == o.path && oldPath == o.oldPath;
    }
};

struct GitCommitDetails {
    GitCommit commit;
    QStringList bodyLines; // the body's non-empty lines, untrimmed
};

// The field formats asked of git: fields end with 0x1f, the subject (which may hold anything but
// a line break) comes last so that nothing after it can be shifted.
inline constexpr const char *gitLogFormat = "--format=%H%x1f%h%x1f%an%x1f%ae%x1f%aI%x1f%D%x1f%s";
inline constexpr const char *gitDetailsFormat = "--format=%H%x1f%h%x1f%an%x1f%ae%x1f%aI%x1f%D%x1f%s%x1f%b";
inline constexpr const char *gitBranchFormat = "--format=%(HEAD)%00%(refname)%00%(symref)";

// Decoration names of %D: split at ",", trimmed, empty ones dropped ("tag: v1" is kept whole).
QStringList parseGitRefNames(const QString &text);
// An ISO 8601 date with an offset, as UTC; the epoch when it does not parse.
QDateTime parseGitDate(const QString &text);
// `log -z` with gitLogFormat: one commit per NUL-ended record; records with too few fields are
// skipped.
QList<GitCommit> parseGitLog(const QByteArray &output);
// `log -1 -z` with gitDetailsFormat.
std::optional<GitCommitDetails> parseGitCommitDetails(const QByteArray &output);
// `branch -a --format` with gitBranchFormat: local and remote-tracking branches; symbolic refs
// (origin/HEAD) and the detached-HEAD entry are skipped.
QList<GitBranch> parseGitBranches(const QByteArray &output);
// `diff --name-status -z`: "M\0path\0", "R087\0old\0new\0".
QList<GitFileChange> parseGitNameStatus(const QByteArray &output);
// `status --porcelain -z`: "XY path\0", a rename or copy "XY new\0old\0".
QList<GitFileChange> parseGitStatusPorcelain(const QByteArray &output);
// The one-letter status of a porcelain code XY.
QString gitPorcelainStatus(QChar x, QChar y);

} // namespace pelidorn
