// Closing a text comparison page while it compares two large files (200 MB each by default,
// PELIDORN_CANCEL_BENCH_MB to change it): the time from closing the page until every background
// worker is idle again, that is until the run gave its cores back. The argument is how long after
// opening the page it is closed (milliseconds): early closes land in reading and decoding, later
// ones in the line diff and the moved-block search.

#include "app/app_controller.h"
#include "ui/text/text_compare_page.h"
#include "bench/widget_benchmark_main.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>

#include <memory>
#include <random>

using namespace pelidorn;

namespace {

struct LargeFiles {
    QTemporaryDir dir;
    QString left, right;
    LargeFiles() {
        const qint64 megabytes = qEnvironmentVariableIsSet("PELIDORN_CANCEL_BENCH_MB")
                                     ? qEnvironmentVariableIntValue("PELIDORN_CANCEL_BENCH_MB")
                                     : 200;
        left = dir.filePath("left.txt");
        right = dir.filePath("right.txt");
        QFile a(left), b(right);
        a.open(QIODevice::WriteOnly);
        b.open(QIODevice::WriteOnly);
        std::mt19937 rng(5);
        std::uniform_int_distribution<int> pick(0, 49);
        qint64 written = 0;
        QByteArray chunkA, chunkB;
        for (qint64 i = 0; written < megabytes << 20; ++i) {
            const QByteArray line = "record " + QByteArray::number(i) + " holds the value " +
                                    QByteArray::number(i * 31 % 100003) + " and a note\n";
            chunkA += line;
            chunkB += pick(rng) == 0 ? "record " + QByteArray::number(i) + " was changed\n" : line;
            written += line.size();
            if (chunkA.size() > (1 << 22)) {
                a.write(chunkA);
                b.write(chunkB);
                chunkA.clear();
                chunkB.clear();
            }
        }
        a.write(chunkA);
        b.write(chunkB);
    }
};

void BM_CloseDuringLargeComparison(benchmark::State &state) {
    static LargeFiles files;
    QTemporaryDir settingsDir;
    SettingsStore store(settingsDir.filePath("s.ini"));
    for (auto _ : state) {
        AppController controller(store, AppStart{});
        controller.loadAppController();
        controller.openComparison(files.left, files.right);
        TextPageEnvironment env;
        env.controller = &controller;
        auto page = std::make_unique<TextComparePage>(env, *controller.activeTab());
        page->show();
        QElapsedTimer open;
        open.start();
        while (open.elapsed() < state.range(0))
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        const bool wasLoading = page->state()->isLoading();
        QElapsedTimer closing;
        closing.start();
        page.reset();
        QThreadPool::globalInstance()->waitForDone();
        state.SetIterationTime(double(closing.nsecsElapsed()) / 1e9);
        state.counters["still_comparing_when_closed"] = wasLoading ? 1 : 0;
    }
}
BENCHMARK(BM_CloseDuringLargeComparison)
    ->Arg(500)
    ->Arg(3000)
    ->Arg(8000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

} // namespace

PELIDORN_WIDGET_BENCHMARK_MAIN()
