// Opening a PDF and reading every page's content bytes, from the file on disk each time, as
// `qpdf --check` does. bench/pdf_open_bench.sh generates the 1,000-page input, times qpdf on it
// and runs this program with PELIDORN_PDF_BENCH_FILE pointing at it.

#include "pdf/pdf_document.h"

#include <QFile>

#include <benchmark/benchmark.h>

using namespace pelidorn;

static void BM_OpenAndReadAllPages(benchmark::State &state) {
    const QString path = qEnvironmentVariable("PELIDORN_PDF_BENCH_FILE");
    if (path.isEmpty()) {
        state.SkipWithError("set PELIDORN_PDF_BENCH_FILE (bench/pdf_open_bench.sh does)");
        return;
    }
    qint64 pages = 0, bytes = 0;
    for (auto _ : state) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            state.SkipWithError("cannot read the input");
            return;
        }
        PdfDocument doc = openPdfDocument(f.readAll());
        pages = qint64(doc.pages().size());
        bytes = 0;
        for (PdfPage &page : doc.pages())
            bytes += page.contentBytes().size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["pages"] = double(pages);
    state.counters["content_bytes"] = double(bytes);
}
BENCHMARK(BM_OpenAndReadAllPages)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
