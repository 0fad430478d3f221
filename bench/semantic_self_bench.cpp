// A 10,000-line file of each semantic language compared with itself: the semantic comparison
// against the histogram line diff on the same pair. Each file is a real-code fixture of the tests
// repeated (its package or module line kept once) until it holds 10,000 lines. Prints, per
// language, the median process CPU time of both and their ratio; the semantic path should stay
// within 3x. Google Benchmark timings of the same runs come first.
#include "bench/semantic_rows_digest.h"
#include "engine/line_diff.h"
#include "semantic/install.h"

#include <QCoreApplication>
#include <QFile>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

using namespace pelidorn;

namespace {

constexpr int kLines = 10000;

struct Language {
    const char *id;
    const char *fixture;    // under tests/fixtures/semantic
    const char *onceMarker; // lines starting with it appear only in the first copy ("package ")
};

const Language kLanguages[] = {
    {"c", "cpp/sample.c", nullptr},
    {"cpp", "cpp/sample.cpp", nullptr},
    {"go", "go/inventory.go", "package "},
    {"java", "java/Inventory.java", "package "},
    {"javascript", "js/widget.js", nullptr},
    {"typescript", "js/shop.ts", nullptr},
    {"python", "python/orders.py", nullptr},
    {"rust", "rust/inventory.rs", "//!"},
    {"dart", "dart/shapes.dart", nullptr},
};

QStringList tenThousandLines(const Language &lang) {
    QFile f(QStringLiteral(PELIDORN_SOURCE_DIR "/tests/fixtures/semantic/") + QString::fromLatin1(lang.fixture));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList unit = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    while (!unit.isEmpty() && unit.back().isEmpty())
        unit.removeLast();
    unit.append(QString());
    QStringList again;
    for (const QString &line : unit)
        if (!lang.onceMarker || !line.startsWith(QLatin1String(lang.onceMarker)))
            again.append(line);
    QStringList out = unit;
    while (out.size() < kLines)
        out += again;
    return out.mid(0, kLines);
}

DiffOptions semanticOptions(const char *id) {
    return defaultDiffOptions().withAlgorithm(DiffAlgorithm::semantic).withLanguage(QString::fromLatin1(id));
}

void BM_SelfCompare(benchmark::State &state) {
    const Language &lang = kLanguages[state.range(0)];
    const QStringList lines = tenThousandLines(lang);
    const QStringList copy = lines.join(QLatin1Char('\n')).split(QLatin1Char('\n')); // equal, shares nothing
    const DiffOptions options = state.range(1) ? semanticOptions(lang.id) : defaultDiffOptions();
    for (auto _ : state)
        benchmark::DoNotOptimize(computeLineDiff(lines, copy, options));
    state.SetLabel(std::string(lang.id) + (state.range(1) ? " semantic" : " histogram"));
}

BENCHMARK(BM_SelfCompare)
    ->ArgsProduct({benchmark::CreateDenseRange(0, int(std::size(kLanguages)) - 1, 1), {0, 1}})
    ->Unit(benchmark::kMillisecond);

double cpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double medianMs(const QStringList &left, const QStringList &right, const DiffOptions &options) {
    std::vector<double> times;
    for (int i = 0; i < 11; ++i) {
        const double start = cpuMs();
        benchmark::DoNotOptimize(computeLineDiff(left, right, options));
        times.push_back(cpuMs() - start);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    installSemanticDiff();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();

    std::printf("%-11s %6s %9s %12s %12s %7s  %s\n", "language", "lines", "semantic", "histogram ms", "semantic ms",
                "ratio", "rows digest");
    for (const Language &lang : kLanguages) {
        const QStringList lines = tenThousandLines(lang);
        const QStringList copy = lines.join(QLatin1Char('\n')).split(QLatin1Char('\n'));
        bool headers = false;
        const DiffRows rows = computeLineDiff(lines, copy, semanticOptions(lang.id));
        for (const DiffLine &row : rows)
            headers = headers || row.isEntityHeader;
        const double hist = medianMs(lines, copy, defaultDiffOptions());
        const double sem = medianMs(lines, copy, semanticOptions(lang.id));
        std::printf("%-11s %6lld %9s %12.2f %12.2f %7.2f  %016llx\n", lang.id, (long long)lines.size(),
                    headers ? "yes" : "NO", hist, sem, sem / hist, (unsigned long long)rowsDigest(rows));
    }
    return 0;
}
