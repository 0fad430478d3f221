// Three-way merge of two versions of a 100,000-line file against their base, next to
// `git merge-file` on the same three files. Both sides read the files and write the merged
// text, so the ratio compares whole runs; it is printed at the end ("ratio" at most 1.0 is the aim).

#include "engine/text_decoding.h"
#include "engine/three_way_merge.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

using namespace pelidorn;

namespace {

constexpr int kLines = 100000;

QTemporaryDir *g_dir = nullptr;

QString inputPath(const char *name) {
    return g_dir->path() + "/" + name;
}

void writeLines(const QString &path, const QStringList &lines) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
    f.write(lines.join('\n').toUtf8());
    f.write("\n");
}

// A source-like base; each version edits, inserts and deletes lines in its own places, and
// both touch a few shared lines so that some chunks conflict.
void makeInputs() {
    QStringList base;
    base.reserve(kLines);
    for (int i = 0; i < kLines; ++i)
        base << QStringLiteral("    value_%1 = compute(%2, \"text %3\");").arg(i).arg(i % 97).arg(i * 7 % 1009);
    QStringList left = base;
    QStringList right = base;
    for (int i = kLines - 1000; i > 0; i -= 1000) {
        left[i] = left[i] + " // left";
        right[i + 500] = right[i + 500] + " // right";
        if (i % 10000 == 0) {
            right[i] = right[i] + " // both";
            left.insert(i + 100, "    inserted_left();");
            right.removeAt(i + 300);
        }
    }
    writeLines(inputPath("base.txt"), base);
    writeLines(inputPath("left.txt"), left);
    writeLines(inputPath("right.txt"), right);
}

// Read as the merge page reads (the base, then the versions sharing its lines) and written as it
// saves, in one process's loop (merge_bench.sh times whole processes).
void BM_PelidornMerge(benchmark::State &state) {
    for (auto _ : state) {
        const std::optional<DecodedText> base = readTextFile(inputPath("base.txt"));
        const KnownLines known(base->lines);
        const std::optional<DecodedText> left = readTextFile(inputPath("left.txt"), false, &known);
        const std::optional<DecodedText> right = readTextFile(inputPath("right.txt"), false, &known);
        const MergeResult result = threeWayMerge(base->lines, left->lines, right->lines);
        const QStringList merged = writeMergedText(withDefaultResolutions(result.lines));
        QFile out(inputPath("ours.txt"));
        if (!out.open(QIODevice::WriteOnly) || out.write(encodeLinesForSave(merged, {}, {})) < 0) {
            state.SkipWithError("cannot write the merged text");
            return;
        }
        benchmark::DoNotOptimize(merged.size());
    }
}

void BM_GitMergeFile(benchmark::State &state) {
    for (auto _ : state) {
        QProcess git;
        git.setStandardOutputFile(inputPath("theirs.txt"));
        git.start("git", {"merge-file", "-p", "--", inputPath("left.txt"), inputPath("base.txt"),
                          inputPath("right.txt")});
        if (!git.waitForFinished(120000) || git.exitStatus() != QProcess::NormalExit || git.exitCode() > 127) {
            state.SkipWithError("git merge-file failed");
            return;
        }
    }
}

BENCHMARK(BM_PelidornMerge)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_GitMergeFile)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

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
    makeInputs();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.times["BM_PelidornMerge"];
    const double git = reporter.times["BM_GitMergeFile"];
    if (ours > 0 && git > 0)
        std::printf("merge of %d lines: pelidorn %.1f ms, git merge-file %.1f ms, ratio %.2f (aim: at most 1.0)\n", kLines,
                    ours, git, ours / git);
    return 0;
}
