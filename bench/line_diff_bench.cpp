// computeLineDiff (histogram, moves on) on pairs of 25,000-line files of several shapes, plus
// Myers on its worst case (no line in common). Each case reports its time and, as the counter
// peak_MB, the process's peak resident memory while it ran (VmHWM, reset before each case).

#include "engine/line_diff.h"

#include <benchmark/benchmark.h>

#include <QFile>

#include <algorithm>
#include <fstream>
#include <random>
#include <string>

using namespace pelidorn;

namespace {

constexpr int kLines = 25000;

QString codeLine(std::mt19937 &rng, const char *prefix) {
    static const char *const verbs[] = {"compute", "update", "render", "parse", "merge", "load", "store", "check"};
    std::uniform_int_distribution<int> n(0, 999999);
    return QStringLiteral("    %1value_%2 = %3(%4, \"%5\");")
        .arg(QLatin1String(prefix))
        .arg(n(rng))
        .arg(QLatin1String(verbs[n(rng) % 8]))
        .arg(n(rng))
        .arg(n(rng));
}

QStringList codeFile(std::mt19937 &rng, const char *prefix) {
    QStringList lines;
    lines.reserve(kLines);
    for (int i = 0; i < kLines; ++i)
        lines << (i % 10 == 9 ? QStringLiteral("}") : codeLine(rng, prefix));
    return lines;
}

// Peak resident memory since the last reset, in MB.
double peakMegabytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

void resetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

void runCase(benchmark::State &state, const QStringList &left, const QStringList &right, DiffAlgorithm algorithm) {
    const DiffOptions options = defaultDiffOptions().withAlgorithm(algorithm).withDetectMoves(true);
    resetPeak();
    qsizetype rows = 0, moved = 0;
    std::pair<int, int> runs;
    for (auto _ : state) {
        DiffRows result = computeLineDiff(left, right, options);
        rows = result.size();
        moved = std::count_if(result.begin(), result.end(),
                              [](const DiffLine &r) { return r.status == DiffStatus::moved; });
        benchmark::DoNotOptimize(result);
        runs = {0, 0};
        for (int i = 0; i < result.size(); ++i)
            if ((result[i].status == DiffStatus::removed || result[i].status == DiffStatus::added) &&
                (i == 0 || result[i - 1].status != result[i].status))
                ++(result[i].status == DiffStatus::removed ? runs.first : runs.second);
    }
    state.counters["moved"] = double(moved);
    state.counters["runPairs"] = double(runs.first) * runs.second;
    state.counters["peak_MB"] = peakMegabytes();
    state.counters["rows"] = double(rows);
}

// 1 % of the lines edited at scattered places: changed, deleted or inserted.
void BM_ScatteredEdits(benchmark::State &state) {
    std::mt19937 rng(1);
    const QStringList left = codeFile(rng, "");
    QStringList right = left;
    for (int e = 0; e < kLines / 100; ++e) {
        const int at = std::uniform_int_distribution<int>(0, right.size() - 1)(rng);
        switch (e % 3) {
        case 0: right[at] = codeLine(rng, "edited_"); break;
        case 1: right.removeAt(at); break;
        default: right.insert(at, codeLine(rng, "inserted_")); break;
        }
    }
    runCase(state, left, right, DiffAlgorithm::histogram);
}

// Heavily edited: 440 deleted and 440 inserted three-line blocks, so that the near-move pass
// compares close to its limit of 200,000 block pairs.
void BM_HeavyBlockEdits(benchmark::State &state) {
    std::mt19937 rng(4);
    const QStringList left = codeFile(rng, "");
    QStringList right = left;
    const int blocks = 440, step = kLines / (2 * blocks);
    for (int b = 2 * blocks - 1; b >= 0; --b) {
        const int at = b * step + 3;
        if (b % 2 == 0) {
            right.erase(right.begin() + at, right.begin() + at + 3);
        } else {
            for (int k = 0; k < 3; ++k)
                right.insert(at, codeLine(rng, "new_"));
        }
    }
    runCase(state, left, right, DiffAlgorithm::histogram);
}

// Heavily rewritten: 200 deleted and 200 inserted blocks of 50 lines, whose long block texts make
// each comparison of the near-move pass expensive.
void BM_HeavyLongBlockEdits(benchmark::State &state) {
    std::mt19937 rng(5);
    const QStringList left = codeFile(rng, "");
    QStringList right = left;
    const int blocks = 200, step = kLines / (2 * blocks), size = 50;
    for (int b = 2 * blocks - 1; b >= 0; --b) {
        const int at = b * step + 3;
        if (b % 2 == 0) {
            right.erase(right.begin() + at, right.begin() + at + size);
        } else {
            for (int k = 0; k < size; ++k)
                right.insert(at, k % 10 == 9 ? QStringLiteral("}") : codeLine(rng, ""));
        }
    }
    runCase(state, left, right, DiffAlgorithm::histogram);
}

// The same lines in another order.
void BM_ShuffledLines(benchmark::State &state) {
    std::mt19937 rng(2);
    const QStringList left = codeFile(rng, "");
    QStringList right = left;
    std::shuffle(right.begin(), right.end(), rng);
    runCase(state, left, right, DiffAlgorithm::histogram);
}

// Two files with no line in common.
void BM_UnrelatedFiles(benchmark::State &state) {
    std::mt19937 rng(3);
    QStringList left = codeFile(rng, "left_"), right = codeFile(rng, "right_");
    for (int i = 9; i < kLines; i += 10)
        right[i] = QStringLiteral("};"); // no shared closing lines either
    runCase(state, left, right, DiffAlgorithm::histogram);
}

// Myers' worst case: every pass of the search runs to the full edit distance N + M.
void BM_MyersWorstCase(benchmark::State &state) {
    QStringList left, right;
    for (int i = 0; i < kLines; ++i) {
        left << QStringLiteral("a");
        right << QStringLiteral("b");
    }
    runCase(state, left, right, DiffAlgorithm::myers);
}

} // namespace

BENCHMARK(BM_ScatteredEdits)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_HeavyBlockEdits)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_HeavyLongBlockEdits)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ShuffledLines)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_UnrelatedFiles)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MyersWorstCase)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
