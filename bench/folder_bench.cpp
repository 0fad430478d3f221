// Folder comparison of two trees of 20,000 files each (a few changed, added or removed), fully
// expanded, next to `diff -rq` on the same trees. The ratio is printed at the end ("ratio" <= 1.5
// is the aim).

#include "engine/folder_compare.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

using namespace pelidorn;

namespace {

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 200;

QTemporaryDir *g_dir = nullptr;

QString leftRoot() {
    return g_dir->path() + "/left";
}
QString rightRoot() {
    return g_dir->path() + "/right";
}

void writeFile(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
    f.write(bytes);
}

// Two levels of folders, files of 1 to 4 KiB; the right tree is a copy with a handful of
// differences: same-length edits (found only by reading), length changes, one extra and one
// missing file, one extra folder.
void makeTrees() {
    for (int d = 0; d < kFolders; ++d) {
        const QString rel = QString("group%1/module%2").arg(d / 10).arg(d);
        QDir().mkpath(leftRoot() + "/" + rel);
        QDir().mkpath(rightRoot() + "/" + rel);
        for (int f = 0; f < kFilesPerFolder; ++f) {
            QByteArray bytes(1024 + (d * 37 + f * 13) % 3072, 'a');
            for (int i = 0; i < bytes.size(); i += 61)
                bytes[i] = char('a' + (d + f + i) % 26);
            const QString name = QString("/%1/file%2.txt").arg(rel).arg(f);
            writeFile(leftRoot() + name, bytes);
            QByteArray other = bytes;
            if (d % 25 == 7 && f == 11)
                other[other.size() - 1] = 'Z'; // same length, last byte differs
            if (d % 30 == 3 && f == 5)
                other.append("more");
            if (!(d == 42 && f == 0))
                writeFile(rightRoot() + name, other);
        }
    }
    writeFile(rightRoot() + "/group1/module12/extra.txt", "extra");
    QDir().mkpath(rightRoot() + "/group9/new");
    writeFile(rightRoot() + "/group9/new/a.txt", "a");
}

void BM_PelidornFolderCompare(benchmark::State &state) {
    for (auto _ : state) {
        const FolderEntryList left = listDirectoryEntries(leftRoot());
        const FolderEntryList right = listDirectoryEntries(rightRoot());
        compareEntriesByContentSync(left, right);
        compareFolderTrees(left, right);
        FolderStats stats;
        recountFolderStats(stats, left, right);
        benchmark::DoNotOptimize(stats.modified);
    }
}

void BM_DiffRq(benchmark::State &state) {
    for (auto _ : state) {
        QProcess diff;
        diff.setStandardOutputFile(QProcess::nullDevice());
        diff.start("diff", {"-rq", "--", leftRoot(), rightRoot()});
        if (!diff.waitForFinished(120000) || diff.exitStatus() != QProcess::NormalExit || diff.exitCode() > 1) {
            state.SkipWithError("diff -rq failed");
            return;
        }
    }
}

BENCHMARK(BM_PelidornFolderCompare)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_DiffRq)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> times;
    void ReportRuns(const std::vector<Run> &runs) override {
        // Names carry suffixes such as "/min_time:2.000/real_time"; keep the function's name.
        for (const auto &run : runs) {
            const std::string name = run.benchmark_name();
            times[name.substr(0, name.find('/'))] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    g_dir = &dir;
    makeTrees();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.times["BM_PelidornFolderCompare"];
    const double diff = reporter.times["BM_DiffRq"];
    if (ours > 0 && diff > 0)
        std::printf("folder comparison of %d files: pelidorn %.1f ms, diff -rq %.1f ms, ratio %.2f (target <= 1.5)\n",
                    kFolders * kFilesPerFolder, ours, diff, ours / diff);
    return 0;
}
