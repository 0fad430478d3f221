// Syntax colouring of a 20,000-line C++ file (this project's own sources, concatenated) as the
// text page runs it: a background job of the global pool, waited for from the calling thread.
// BM_ColourCpp20k runs on a pool thread that already loaded the grammars (the normal case after
// the first comparison); BM_ColourCpp20kFreshThread starts a new thread each time, so it includes
// loading the grammars once.

#include "ui/text/syntax_colouring.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QThread>

using namespace pelidorn;

namespace {

const QStringList &cppLines() {
    static const QStringList lines = [] {
        QStringList out;
        const QStringList dirs = {QStringLiteral(PELIDORN_SOURCE_DIR "/engine"),
                                  QStringLiteral(PELIDORN_SOURCE_DIR "/semantic"),
                                  QStringLiteral(PELIDORN_SOURCE_DIR "/ui")};
        QStringList files;
        for (const QString &d : dirs) {
            QDirIterator it(d, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                            QDirIterator::Subdirectories);
            while (it.hasNext())
                files << it.next();
        }
        files.sort();
        for (const QString &f : files) {
            QFile file(f);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            out += QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
            if (out.size() >= 20000)
                break;
        }
        return out.mid(0, 20000);
    }();
    return lines;
}

void BM_ColourCpp20k(benchmark::State &state) {
    const HighlightRequest request{cppLines(), QStringLiteral("cpp"), true};
    if (cppLines().size() < 20000) {
        state.SkipWithError("fewer than 20,000 lines of sources");
        return;
    }
    highlightInBackground(request).result(); // the pool's threads load their grammars
    for (auto _ : state) {
        SideSpans spans = highlightInBackground(request).result();
        if (!spans)
            state.SkipWithError("no colouring");
        benchmark::DoNotOptimize(spans);
    }
}
BENCHMARK(BM_ColourCpp20k)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ColourCpp20kFreshThread(benchmark::State &state) {
    for (auto _ : state) {
        SideSpans spans;
        QThread *t = QThread::create([&] { spans = highlightLines(cppLines(), QStringLiteral("cpp"), true); });
        t->start();
        t->wait();
        delete t;
        benchmark::DoNotOptimize(spans);
    }
}
BENCHMARK(BM_ColourCpp20kFreshThread)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
