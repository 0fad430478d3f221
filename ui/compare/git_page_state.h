#pragma once
// The state of a Git tab and every flow that reads the repository or opens something from it.
// Each flow runs its git commands in a background job; the job's answer is applied only while its
// run number is still the current one for that flow, so a slow answer for an earlier branch,
// commit or file never replaces a later one (and the git of a superseded run is ended). All flows
// after the load work in the top level the load resolved, so a tab whose stored folder is a
// subfolder still reads and writes the right files.

#include "engine/cancel_token.h"
#include "engine/diff_types.h"
#include "remote/git/git_flows.h"
#include "ui/compare/merge_page.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace pelidorn {

struct GitPageEnvironment {
    // Opens a file tab for the two files of a pair written into `folder`, which is removed when
    // that tab closes.
    std::function<void(const QString &left, const QString &right, const QString &folder)> openFilePair;
    std::function<void(const MergeTabRequest &request)> openMerge;
};

class GitPageState : public QObject {
    Q_OBJECT
public:
    GitPageState(GitPageEnvironment env, QString repoPath, QObject *parent = nullptr);
    ~GitPageState() override;

    // The whole page shows the busy view.
    bool loading = false;
    std::optional<QString> errorText;
    std::optional<QDateTime> busySince;
    QList<GitBranch> branches;
    QString selectedRef = QStringLiteral("HEAD");
    QList<GitCommit> commits;
    std::optional<QString> selectedRevision;
    std::optional<GitCommitDetails> commitDetails;
    QList<GitFileChange> changedFiles;
    bool filesLoading = false;
    std::optional<GitFileChange> selectedFile;
    std::shared_ptr<const DiffRows> fileDiffRows;
    bool diffLoading = false;
    double historyPaneRatio = 0.3;
    double filesPaneRatio = 0.4;

    const QString &repoPath() const { return m_repoPath; }
    // The repository's top level found by the last load; none before it or outside a repository.
    const std::optional<QString> &topLevel() const { return m_top; }
    bool isBranchSelected(const GitBranch &branch) const;

    // A new folder for the tab (the same one does nothing).
    void setRepoPath(const QString &repoPath);
    void loadRepository();
    void selectBranch(const QString &name);
    void selectRevision(const QString &revision);
    void selectFile(const GitFileChange &change);
    void openFilePair(const GitFileChange &change);
    void openConflictMerge(const GitFileChange &change);
    // Divider drags: the new ratio from the size and the movement, each part kept at least
    // `keep` pixels wide (or high); a size too small to split leaves the ratio.
    static double draggedRatio(double ratio, double size, double delta, double keep);

Q_SIGNALS:
    void changed();

private:
    quint64 startListRun();
    void startBusy();
    void endBusy();
    JobCancelToken renew(JobCancelToken &token);

    GitPageEnvironment m_env;
    QString m_repoPath;
    std::optional<QString> m_top;
    QTimer m_busyTicker;
    // The run numbers of the three kinds of answer: a load or a branch (the lists), a revision
    // (its files) and a file (its diff). A newer run of a kind makes older answers stale.
    quint64 m_listRun = 0, m_revisionRun = 0, m_fileRun = 0;
    JobCancelToken m_listToken, m_revisionToken, m_fileToken;
    // The two versions last read for the diff, and which revision and file they belong to.
    std::optional<GitFileVersions> m_texts;
    QString m_textsRevision;
    std::optional<GitFileChange> m_textsFile;
};

// The merge of a conflicted file: base and theirs held under pseudo paths below the top level,
// ours held as the working file's content; the result is saved to the working file.
MergeTabRequest gitConflictMergeRequest(const QString &topLevel, const QString &path, const QByteArray &base,
                                        const QByteArray &ours, const QByteArray &theirs);
// Writes the pair into a new "pelidorn_git_<pid>_…" folder of the per-user private folder; gives
// (left, right, folder) or throws when nothing could be written.
struct GitPairFiles {
    QString left, right, folder;
};
GitPairFiles writeGitPairFiles(const QString &revision, const GitFileChange &change, const GitFileVersions &texts);

} // namespace pelidorn
