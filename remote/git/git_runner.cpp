/*
 * Finds the git program and runs it as a child process, with fixed options and a cleaned
 * environment, then hands the output to the parsers of git_output. The query functions build an
 * argument list and go through outputOrEmpty to runGit, which blocks the calling thread until git
 * ends or the job is cancelled. Failures do not surface as errors: a missing program, a bad folder
 * or a non-zero exit ends as an empty result. The path of the program is looked up once and shared
 * between threads under a mutex.
 */
#include "remote/git/git_runner.h"

#include "engine/cancel_token.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

namespace pelidorn {

namespace {

// Guards the two variables below, since commands may run on several threads at once.
QMutex executableMutex;
// Separate from the path so that a search which found nothing is remembered too and not repeated
// for each command.
bool executableLooked = false;
std::optional<QString> executablePath;

// Settings that the repository's configuration could otherwise set to start a program or to
// change the shape of the output, fixed for every command. protocol.allow=never keeps a partial
// clone from fetching missing objects (which would run its configured transport).
const QStringList guardOptions{
    QStringLiteral("--no-pager"),
    QStringLiteral("-c"), QStringLiteral("core.fsmonitor=false"),
    QStringLiteral("-c"), QStringLiteral("core.quotepath=off"),
    QStringLiteral("-c"), QStringLiteral("log.showSignature=false"),
    QStringLiteral("-c"), QStringLiteral("i18n.logOutputEncoding=UTF-8"),
    QStringLiteral("-c"), QStringLiteral("protocol.allow=never"),
};

// git's environment: the user's, without what would point git at another repository or index,
// and without optional index writes (the page only reads).
QProcessEnvironment gitEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_COMMON_DIR", "GIT_PREFIX",
                             "GIT_OBJECT_DIRECTORY", "GIT_ALTERNATE_OBJECT_DIRECTORIES", "GIT_NAMESPACE",
                             "GIT_EXTERNAL_DIFF", "GIT_PAGER"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("GIT_OPTIONAL_LOCKS"), QStringLiteral("0"));
    // git then fails instead of asking for a user name or password on a terminal.
    env.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
    return env;
}

std::optional<QString> lookUpGit() {
    // Only absolute PATH folders: a relative one (".", an empty entry) would find a "git" inside
    // the repository being opened, since git runs there.
    QStringList folders;
    for (const QString &dir : qEnvironmentVariable("PATH").split(QDir::listSeparator(), Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(dir))
            folders.append(dir);
    }
    // Given an empty folder list, findExecutable would search the whole PATH itself, and the
    // relative entries left out above would be back.
    if (folders.isEmpty())
        return std::nullopt;
    const QString found = QStandardPaths::findExecutable(QStringLiteral("git"), folders);
    if (found.isEmpty())
        return std::nullopt;
    return found;
}

// Output counts only when git exits with 0, so partial output of a failed command never reaches a
// parser. Callers cannot tell a failure from a command that printed nothing. Cancellation is
// different: it leaves runGit as an exception and passes through here.
QByteArray outputOrEmpty(const QStringList &arguments, const QString &folder) {
    const auto result = runGit(arguments, folder);
    if (!result || result->exitCode != 0)
        return {};
    return result->output;
}

} // namespace

std::optional<QString> gitExecutable() {
    // The lock is held during the search, so threads asking at the same time wait for one lookup
    // and share its result.
    QMutexLocker lock(&executableMutex);
    if (!executableLooked) {
        executablePath = lookUpGit();
        executableLooked = true;
    }
    return executablePath;
}

// Makes the next gitExecutable call search PATH again; commands already running are not affected.
void forgetGitExecutable() {
    QMutexLocker lock(&executableMutex);
    executableLooked = false;
    executablePath.reset();
}

std::optional<GitProcessResult> runGit(const QStringList &arguments, const QString &folder) {
    const auto program = gitExecutable();
    if (!program || folder.isEmpty() || !QFileInfo(folder).isDir())
        return std::nullopt;
    QProcess process;
    process.setProgram(*program);
    // The guards come first because git accepts -c and --no-pager only before the subcommand.
    // Arguments may themselves start with further -c pairs, as those of gitStatus do.
    process.setArguments(guardOptions + arguments);
    process.setWorkingDirectory(folder);
    process.setProcessEnvironment(gitEnvironment());
    // With the null device as input, a command that reads stdin sees its end at once instead of
    // waiting.
    process.setStandardInputFile(QProcess::nullDevice());
    // Messages are discarded, so the exit code is the only sign of what went wrong.
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(QIODevice::ReadOnly);
    // No time-out here: the wait ends when git has started or has failed to start.
    if (!process.waitForStarted(-1))
        return std::nullopt;
    QByteArray output;
    while (process.state() != QProcess::NotRunning) {
        // Waits in slices of 50 ms, so that a cancel request is noticed soon even while git prints
        // nothing. A slice that times out is no error; the loop goes by the process state.
        process.waitForFinished(50);
        output += process.readAllStandardOutput();
        if (cancellationRequested()) {
            process.kill();
            // The killed process is waited for, so that it is gone before the exception leaves and
            // destroys the QProcess.
            process.waitForFinished(-1);
            pollCancellation();
        }
    }
    // Picks up whatever arrived between the last read in the loop and the end of the process.
    output += process.readAllStandardOutput();
    GitProcessResult result;
    // A crashed process has no meaningful exit code; -1 makes outputOrEmpty reject its output.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = std::move(output);
    return result;
}

std::optional<QString> gitTopLevel(const QString &folder) {
    QByteArray out = outputOrEmpty({QStringLiteral("rev-parse"), QStringLiteral("--show-toplevel")}, folder);
    // Only git's line break goes: a folder name may itself end in blanks.
    while (out.endsWith('\n') || out.endsWith('\r'))
        out.chop(1);
    // Empty when the folder lies in no repository, as rev-parse then fails, and also when git
    // could not be run.
    if (out.isEmpty())
        return std::nullopt;
    return QString::fromUtf8(out);
}

QList<GitBranch> gitBranches(const QString &topLevel) {
    return parseGitBranches(outputOrEmpty({QStringLiteral("branch"), QStringLiteral("-a"), QStringLiteral("--no-color"),
                                           QString::fromLatin1(gitBranchFormat)},
                                          topLevel));
}

QList<GitCommit> gitLog(const QString &topLevel, const QString &ref, int limit) {
    // --end-of-options keeps a ref that starts with "-" from being read as an option, and the
    // closing "--" keeps it from being taken for a path. The other queries that take revisions use
    // the same pattern.
    return parseGitLog(outputOrEmpty({QStringLiteral("log"), QStringLiteral("--no-color"), QStringLiteral("-z"),
                                      QString::fromLatin1(gitLogFormat), QStringLiteral("-n"), QString::number(limit),
                                      QStringLiteral("--end-of-options"), ref, QStringLiteral("--")},
                                     topLevel));
}

std::optional<GitCommitDetails> gitCommitDetails(const QString &topLevel, const QString &hash) {
    return parseGitCommitDetails(outputOrEmpty({QStringLiteral("log"), QStringLiteral("--no-color"), QStringLiteral("-z"),
                                                QStringLiteral("-1"), QString::fromLatin1(gitDetailsFormat),
                                                QStringLiteral("--end-of-options"), hash, QStringLiteral("--")},
                                               topLevel));
}

QList<GitFileChange> gitDiffNameStatus(const QString &topLevel, const QString &from, const QString &to) {
    // -M turns on rename detection, which produces the "R" entries with two paths. --no-ext-diff
    // and --no-textconv keep git from starting diff programs that the configuration names.
    return parseGitNameStatus(outputOrEmpty({QStringLiteral("diff"), QStringLiteral("--no-color"),
                                             QStringLiteral("--no-ext-diff"), QStringLiteral("--no-textconv"),
                                             QStringLiteral("--name-status"), QStringLiteral("-z"), QStringLiteral("-M"),
                                             QStringLiteral("--end-of-options"), from, to, QStringLiteral("--")},
                                            topLevel));
}

QList<GitFileChange> gitStatus(const QString &topLevel) {
    // status compares changed-looking files through the repository's filter drivers (clean,
    // process), programs named in its configuration: every driver configured is emptied for
    // this run. Reading the configuration itself starts nothing.
    QStringList drivers;
    // With no filter configured, git config exits with a non-zero code, so names is empty and
    // status runs without extra settings.
    const QByteArray names = outputOrEmpty({QStringLiteral("config"), QStringLiteral("-z"), QStringLiteral("--name-only"),
                                            QStringLiteral("--get-regexp"), QStringLiteral("^filter\\.")},
                                           topLevel);
    for (const QByteArray &name : names.split('\0')) {
        const QString key = QString::fromUtf8(name).trimmed();
        // In "filter.lfs.clean" the last dot is at 10 and the driver is "filter.lfs". In
        // "filter.clean" it is at 6, so no driver is named and the key is passed over.
        const int dot = key.lastIndexOf(QLatin1Char('.'));
        const QString driver = key.left(dot); // "filter.<name>"; the name may itself hold dots
        // A driver usually has several keys, such as clean and smudge, but needs its overrides
        // only once.
        if (dot > 7 && !drivers.contains(driver))
            drivers.append(driver);
    }
    QStringList pairs;
    for (const QString &driver : drivers) {
        // required has to be switched off as well: git treats a required filter without a working
        // command as an error.
        for (const char *setting : {".clean=", ".smudge=", ".process=", ".required=false"})
            pairs << QStringLiteral("-c") << driver + QLatin1String(setting);
    }
    // The pairs stand before "status" because -c is an option of git itself. With
    // --ignore-submodules=dirty, edits inside a submodule's work tree are not reported, only a
    // change of its recorded commit.
    return parseGitStatusPorcelain(outputOrEmpty(pairs + QStringList{QStringLiteral("status"),
                                                                     QStringLiteral("--porcelain"), QStringLiteral("-z"),
                                                                     QStringLiteral("--ignore-submodules=dirty")},
                                                 topLevel));
}

// Asks for "HEAD:src/a.cpp", with the path relative to the top level. A path that the revision
// lacks gives empty bytes, the same as an empty file.
QByteArray gitShowFile(const QString &topLevel, const QString &revision, const QString &path) {
    return outputOrEmpty({QStringLiteral("show"), QStringLiteral("--no-color"), QStringLiteral("--no-ext-diff"),
                          QStringLiteral("--no-textconv"), QStringLiteral("--end-of-options"),
                          revision + QLatin1Char(':') + path},
                         topLevel);
}

// Reads from the index, as in ":2:src/a.cpp". During a conflict stage 1 is the common ancestor, 2
// our side and 3 theirs; a stage the path does not have gives empty bytes.
QByteArray gitShowStage(const QString &topLevel, int stage, const QString &path) {
    return outputOrEmpty({QStringLiteral("show"), QStringLiteral("--no-color"), QStringLiteral("--no-ext-diff"),
                          QStringLiteral("--no-textconv"), QStringLiteral("--end-of-options"),
                          QLatin1Char(':') + QString::number(stage) + QLatin1Char(':') + path},
                         topLevel);
}

} // namespace pelidorn
