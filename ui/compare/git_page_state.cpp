/*
 * Keeps the state of one Git tab in three nested levels: the branch and commit lists, the files of
 * a selected revision, and the line diff of a selected file. A load or selection empties what
 * hangs below it, raises run numbers, cancels superseded jobs and emits changed, then starts a
 * background job on copied values. A handler drops an outdated answer, or stores it and emits
 * changed again. Opening a file pair or a conflict merge stands apart: it leaves this state alone
 * and hands its result to a callback of the environment.
 */
#include "ui/compare/git_page_state.h"

#include "engine/background_job.h"
#include "engine/line_diff.h"
#include "engine/path_names.h"
#include "l10n/app_localizations.h"
#include "remote/git/git_runner.h"
#include "ui/compare/archive_files.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <stdexcept>

namespace pelidorn {

namespace {

// An empty text gives one empty line, and a closing line break gives an empty last line: "a",
// break, "b", break becomes the three lines "a", "b" and "".
QStringList linesOf(const QString &text) { return text.split(QLatin1Char('\n')); }

// The diff job's answer. The texts travel with the rows so that openFilePair can later write the
// same pair without reading it from git again. In a default value rows is null, which the handler
// in selectFile replaces.
struct FileDiff {
    GitFileVersions texts;
    std::shared_ptr<const DiffRows> rows;
};

} // namespace

GitPageState::GitPageState(GitPageEnvironment env, QString repoPath, QObject *parent)
    : QObject(parent), m_env(std::move(env)), m_repoPath(std::move(repoPath)) {
    // Every reset in this class also puts a fresh empty list here rather than null, so a view can
    // read the rows before a file is chosen.
    fileDiffRows = std::make_shared<const DiffRows>();
    // While a list run is busy, changed is emitted four times a second although no field changes,
    // so that a time counted from busySince can be shown afresh.
    m_busyTicker.setInterval(250);
    connect(&m_busyTicker, &QTimer::timeout, this, &GitPageState::changed);
}

GitPageState::~GitPageState() {
    m_listToken.cancel();
    m_revisionToken.cancel();
    m_fileToken.cancel();
}

// A selectedRef of "HEAD" stands for the checked-out branch: with "HEAD" selected and main
// current, main counts as selected although the names differ.
bool GitPageState::isBranchSelected(const GitBranch &branch) const {
    return branch.name == selectedRef || (branch.isCurrent && selectedRef == QLatin1String("HEAD"));
}

// Cancelling must be followed by a new token, or the next job would start with one that is already
// cancelled. The caller passes the returned token to its job, while the member stays behind for
// cancelling that job later.
JobCancelToken GitPageState::renew(JobCancelToken &token) {
    token.cancel(); // the superseded run's git is ended
    token = JobCancelToken();
    return token;
}

void GitPageState::startBusy() {
    busySince = QDateTime::currentDateTime();
    m_busyTicker.start();
}

// The list handlers call this after their run check, so an outdated answer cannot stop the ticker
// of the newer run.
void GitPageState::endBusy() {
    m_busyTicker.stop();
    busySince.reset();
}

// Shared start of loadRepository and selectBranch. It returns the new list run number, which the
// caller's handler compares on arrival. The list token is not renewed here: both callers do that
// when they start their job.
quint64 GitPageState::startListRun() {
    // A new log empties everything below it and makes every answer still on its way stale.
    startBusy();
    loading = true;
    commits.clear();
    changedFiles.clear();
    fileDiffRows = std::make_shared<const DiffRows>();
    selectedRevision.reset();
    selectedFile.reset();
    commitDetails.reset();
    // The handlers of the dropped revision and file jobs return before they clear their flags, so
    // the flags have to be cleared here or the view would go on showing them as loading.
    filesLoading = diffLoading = false;
    ++m_revisionRun;
    ++m_fileRun;
    renew(m_revisionToken);
    renew(m_fileToken);
    Q_EMIT changed();
    return ++m_listRun;
}

void GitPageState::setRepoPath(const QString &repoPath) {
    if (repoPath == m_repoPath)
        return;
    m_repoPath = repoPath;
    loadRepository();
}

void GitPageState::loadRepository() {
    errorText.reset();
    branches.clear();
    const quint64 run = startListRun();
    // The job works on copies, so a folder or ref chosen while it runs does not change what it
    // reads.
    const QString folder = m_repoPath, ref = selectedRef;
    whenJobFinished(this,
                    startJob<GitRepositoryLoad>(QStringLiteral("git load"), renew(m_listToken),
                                                [folder, ref] { return loadGitRepositoryData(folder, ref); }),
                    [this, run](const JobOutcome<GitRepositoryLoad> &outcome) {
                        if (run != m_listRun || outcome.cancelled())
                            return;
                        endBusy();
                        loading = false;
                        // A failed job has no value, so a default load stands in and goes through
                        // the same top level test as a real answer.
                        const GitRepositoryLoad load = outcome.value.value_or(GitRepositoryLoad{});
                        m_top = load.topLevel;
                        if (!m_top) {
                            errorText = appLocalizationsOf().noGitRepository();
                        } else {
                            branches = load.branches;
                            commits = load.commits;
                        }
                        Q_EMIT changed();
                    });
}

// Replaces the commits and keeps the branch list, since the repository stays the same. Nothing
// happens until a load has found a top level.
void GitPageState::selectBranch(const QString &name) {
    if (!m_top)
        return;
    selectedRef = name;
    const quint64 run = startListRun();
    const QString top = *m_top;
    whenJobFinished(this,
                    startJob<QList<GitCommit>>(QStringLiteral("git log"), renew(m_listToken),
                                               [top, name] { return gitLog(top, name); }),
                    [this, run](const JobOutcome<QList<GitCommit>> &outcome) {
                        if (run != m_listRun || outcome.cancelled())
                            return;
                        endBusy();
                        loading = false;
                        commits = outcome.value.value_or(QList<GitCommit>{});
                        Q_EMIT changed();
                    });
}

// Choosing the selected revision again is ignored and does not read it anew. The list run number
// stays untouched, so a running list job can still deliver.
void GitPageState::selectRevision(const QString &revision) {
    if (!m_top || selectedRevision == revision)
        return;
    selectedRevision = revision;
    filesLoading = true;
    // Raising the file run number below makes a running diff's handler return early, so nothing
    // else would clear this flag.
    diffLoading = false;
    changedFiles.clear();
    fileDiffRows = std::make_shared<const DiffRows>();
    selectedFile.reset();
    commitDetails.reset();
    const quint64 run = ++m_revisionRun;
    ++m_fileRun;
    renew(m_fileToken);
    Q_EMIT changed();
    const QString top = *m_top;
    whenJobFinished(this,
                    startJob<GitRevisionChanges>(QStringLiteral("git changes"), renew(m_revisionToken),
                                                 [top, revision] { return loadGitRevisionChanges(top, revision); }),
                    [this, run](const JobOutcome<GitRevisionChanges> &outcome) {
                        if (run != m_revisionRun || outcome.cancelled())
                            return;
                        filesLoading = false;
                        const GitRevisionChanges c = outcome.value.value_or(GitRevisionChanges{});
                        changedFiles = c.files;
                        commitDetails = c.details;
                        Q_EMIT changed();
                    });
}

// Files are told apart by path alone, so a change with the selected path is ignored even if its
// other fields differ.
void GitPageState::selectFile(const GitFileChange &change) {
    if (!m_top || (selectedFile && selectedFile->path == change.path))
        return;
    selectedFile = change;
    diffLoading = true;
    fileDiffRows = std::make_shared<const DiffRows>();
    const quint64 run = ++m_fileRun;
    Q_EMIT changed();
    const QString top = *m_top;
    const std::optional<QString> revision = selectedRevision;
    whenJobFinished(this,
                    startJob<FileDiff>(QStringLiteral("git file diff"), renew(m_fileToken),
                                       [top, revision, change] {
                                           FileDiff d;
                                           // Without a revision nothing is read, and the diff is
                                           // made of the two default texts.
                                           if (revision)
                                               d.texts = readGitFileVersions(top, *revision, change);
                                           d.rows = std::make_shared<const DiffRows>(
                                               computeLineDiff(linesOf(d.texts.left), linesOf(d.texts.right)));
                                           return d;
                                       }),
                    [this, run, revision, change](const JobOutcome<FileDiff> &outcome) {
                        if (run != m_fileRun || outcome.cancelled())
                            return;
                        diffLoading = false;
                        // A failure shows two empty sides.
                        const FileDiff d = outcome.value.value_or(FileDiff{});
                        // These three fields belong together and must be set together:
                        // openFilePair reuses the texts if both the revision and the path match
                        // what it is asked for.
                        m_texts = d.texts;
                        m_textsRevision = revision.value_or(QString());
                        m_textsFile = change;
                        fileDiffRows = d.rows ? d.rows : std::make_shared<const DiffRows>();
                        Q_EMIT changed();
                    });
}

// Uses no run number, so selecting something else meanwhile does not hold back the pair. The job
// is tied to this object's lifetime instead of to one of the three tokens.
void GitPageState::openFilePair(const GitFileChange &change) {
    if (!m_top || !selectedRevision)
        return;
    const QString top = *m_top, revision = *selectedRevision;
    std::optional<GitFileVersions> known;
    if (m_texts && m_textsFile && m_textsFile->path == change.path && m_textsRevision == revision)
        known = m_texts;
    whenJobFinished(this,
                    startJob<GitPairFiles>(QStringLiteral("git file pair"), cancelledWithOwner(this),
                                           [top, revision, change, known] {
                                               const GitFileVersions texts =
                                                   known ? *known : readGitFileVersions(top, revision, change);
                                               return writeGitPairFiles(revision, change, texts);
                                           }),
                    [this](const JobOutcome<GitPairFiles> &outcome) {
                        if (!outcome.done() || !m_env.openFilePair)
                            return;
                        m_env.openFilePair(outcome.value->left, outcome.value->right, outcome.value->folder);
                    });
}

// Git keeps a conflicted file in its index as stage 1 (base), stage 2 (ours) and stage 3 (theirs),
// and the job reads them in that order.
void GitPageState::openConflictMerge(const GitFileChange &change) {
    if (!m_top)
        return;
    const QString top = *m_top, path = change.path;
    whenJobFinished(this,
                    startJob<MergeTabRequest>(QStringLiteral("git conflict stages"), cancelledWithOwner(this),
                                              [top, path] {
                                                  return gitConflictMergeRequest(top, path, gitShowStage(top, 1, path),
                                                                                 gitShowStage(top, 2, path),
                                                                                 gitShowStage(top, 3, path));
                                              }),
                    [this](const JobOutcome<MergeTabRequest> &outcome) {
                        if (outcome.done() && m_env.openMerge)
                            m_env.openMerge(*outcome.value);
                    });
}

// With size 1000, ratio 0.3 and keep 100, a delta of 50 gives 350 / 1000 = 0.35, and a delta of
// -250 gives 50, raised to 100, so 0.1. The first test keeps the clamp's lower bound from passing
// its upper one and avoids dividing by zero.
double GitPageState::draggedRatio(double ratio, double size, double delta, double keep) {
    if (size < 2 * keep || size <= 0)
        return ratio;
    return std::clamp(size * ratio + delta, keep, size - keep) / size;
}

// For top level "/r" and path "src/a.txt" the left and output paths are "/r/src/a.txt", the base
// path is "/r/__git_base__/src/a.txt" and the title ends in "a.txt". An empty stage becomes one
// empty line.
MergeTabRequest gitConflictMergeRequest(const QString &topLevel, const QString &path, const QByteArray &base,
                                        const QByteArray &ours, const QByteArray &theirs) {
    MergeTabRequest r;
    r.basePath = topLevel + QStringLiteral("/__git_base__/") + path;
    r.leftPath = topLevel + QLatin1Char('/') + path;
    r.rightPath = topLevel + QStringLiteral("/__git_theirs__/") + path;
    r.outputPath = r.leftPath;
    r.baseLines = linesOf(QString::fromUtf8(base));
    r.leftLines = linesOf(QString::fromUtf8(ours));
    r.rightLines = linesOf(QString::fromUtf8(theirs));
    r.title = QStringLiteral("Conflict: ") + path.section(QLatin1Char('/'), -1);
    return r;
}

GitPairFiles writeGitPairFiles(const QString &revision, const GitFileChange &change, const GitFileVersions &texts) {
    const GitPairLabels labels = gitPairLabels(revision);
    GitPairFiles files;
    files.folder = makePrivateTempFolder(QStringLiteral("pelidorn_git_"));
    files.left = files.folder + QLatin1Char('/') + gitPairFileName(change.path, labels.left);
    files.right = files.folder + QLatin1Char('/') + gitPairFileName(change.path, labels.right);
    // NewOnly refuses a file that already exists, so the two names must differ. If either file
    // fails, the folder is removed before the throw, so that no half-written pair is left for a
    // caller that never learns the folder's name.
    for (const auto &[path, text] : {std::pair{files.left, texts.left}, std::pair{files.right, texts.right}}) {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly) || f.write(text.toUtf8()) < 0) {
            QDir(files.folder).removeRecursively();
            throw std::runtime_error("cannot write " + path.toStdString());
        }
    }
    return files;
}

} // namespace pelidorn
