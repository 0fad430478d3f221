// The Git page's reading of a repository, as the page does it (top level, then branches and the
// log of HEAD side by side; then the working tree's changes).
//
//   git_page_bench FOLDER             prints the branches ("* " current, "r " remote-tracking),
//                                     the listed commits ("hash subject"), then the working
//                                     tree's changes ("status path", "R old -> new"), or the
//                                     page's error text
//   git_page_bench --runs N FOLDER    prints timings instead (median and best of N): the load,
//                                     the same git log and git branch commands run alone one
//                                     after the other, listing the newest commit's files with
//                                     its details, and the working tree's changes
//
// The equivalent commands: `git log -n 200 --format=... HEAD` and `git branch -a`.

#include "remote/git/git_flows.h"
#include "remote/git/git_runner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace pelidorn;

namespace {

void print(const QString &line) { std::printf("%s\n", line.toUtf8().constData()); }

struct Timing {
    double median = 0, best = 0;
};

Timing timed(int runs, const std::function<void()> &body) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        body();
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.front()};
}

// git as a user would run it, without the page's guards.
void plainGit(const QStringList &args, const QString &folder) {
    QProcess p;
    p.setWorkingDirectory(folder);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(QStringLiteral("git"), args);
    p.waitForFinished(-1);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int runs = 0;
    if (args.size() >= 2 && args[0] == QLatin1String("--runs")) {
        runs = std::max(1, args[1].toInt());
        args = args.mid(2);
    }
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: git_page_bench [--runs N] FOLDER\n");
        return 2;
    }
    const QString folder = args[0];
    const GitRepositoryLoad load = loadGitRepositoryData(folder, QStringLiteral("HEAD"));
    if (!load.topLevel) {
        print(QStringLiteral("No git repository found in the selected folder."));
        return 1;
    }
    const QString top = *load.topLevel;
    if (runs == 0) {
        print(QStringLiteral("# branches"));
        for (const GitBranch &b : load.branches)
            print((b.isCurrent ? QStringLiteral("* ") : b.isRemote ? QStringLiteral("r ") : QStringLiteral("  ")) + b.name);
        print(QStringLiteral("# commits"));
        for (const GitCommit &c : load.commits)
            print(c.hash + QLatin1Char(' ') + c.subject);
        print(QStringLiteral("# working tree"));
        for (const GitFileChange &f : loadGitRevisionChanges(top, QLatin1String(gitWorkingTree)).files)
            print(f.status + QLatin1Char(' ') + (f.oldPath ? *f.oldPath + QStringLiteral(" -> ") : QString()) + f.path);
        return 0;
    }
    auto report = [](const char *what, Timing t) { std::printf("%-40s median %8.1f ms   best %8.1f ms\n", what, t.median, t.best); };
    report("page load (top level, branches | log)", timed(runs, [&] { loadGitRepositoryData(folder, QStringLiteral("HEAD")); }));
    report("git log -n 200 + git branch -a alone", timed(runs, [&] {
               plainGit({"log", "-n", "200", "--format=%H|%h|%s|%an|%ae|%ai|%D", "HEAD"}, top);
               plainGit({"branch", "-a"}, top);
           }));
    if (!load.commits.isEmpty()) {
        const QString hash = load.commits.first().hash;
        int files = 0;
        report("select the newest commit (files | details)",
               timed(runs, [&] { files = int(loadGitRevisionChanges(top, hash).files.size()); }));
        std::printf("  (%d files)\n", files);
    }
    int changed = 0;
    report("working tree changes", timed(runs, [&] {
               changed = int(loadGitRevisionChanges(top, QLatin1String(gitWorkingTree)).files.size());
           }));
    std::printf("  (%d files)\n", changed);
    return 0;
}
