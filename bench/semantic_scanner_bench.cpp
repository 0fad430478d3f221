// The one scanner on a 10,000-line file of each semantic language: a real-code fixture of the
// tests repeated until it holds 10,000 lines. Tokens per second per language; a change to the
// scanner or a description should not make any of them slower.
#include "semantic/front_end.h"
#include "semantic/scanner.h"

#include <QFile>

#include <algorithm>

#include <benchmark/benchmark.h>

using namespace pelidorn::semantic;

namespace {

struct Source {
    const char *language;
    const char *fixture; // under tests/fixtures/semantic
};

const Source kSources[] = {
    {"c", "cpp/sample.c"},          {"cpp", "cpp/sample.cpp"},     {"go", "go/inventory.go"},
    {"java", "java/Inventory.java"}, {"javascript", "js/widget.js"}, {"typescript", "js/shop.ts"},
    {"python", "python/orders.py"}, {"rust", "rust/inventory.rs"}, {"dart", "dart/shapes.dart"},
};

QString tenThousandLines(const char *fixture) {
    QFile f(QStringLiteral(PELIDORN_SOURCE_DIR "/tests/fixtures/semantic/") + QString::fromLatin1(fixture));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QString unit = QString::fromUtf8(f.readAll());
    const int unitLines = std::max(1, int(unit.count(QLatin1Char('\n'))));
    QString out;
    for (int lines = 0; lines < 10000; lines += unitLines)
        out += unit;
    return out;
}

void BM_Scan(benchmark::State &state) {
    const Source &source = kSources[state.range(0)];
    const FrontEnd *frontEnd = frontEndFor(QString::fromLatin1(source.language));
    const QString text = tenThousandLines(source.fixture);
    if (!frontEnd || !frontEnd->description || text.isEmpty()) {
        state.SkipWithError("no description or fixture");
        return;
    }
    size_t tokens = 0;
    for (auto _ : state) {
        const TokList list = scanTokens(text, *frontEnd->description);
        tokens += list.size();
        benchmark::DoNotOptimize(list.data());
    }
    state.SetItemsProcessed(int64_t(tokens));
    state.SetLabel(source.language);
}

BENCHMARK(BM_Scan)->DenseRange(0, int(std::size(kSources)) - 1, 1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
