// Closing a text comparison page while it compares two large files (200 MB each by default,
// PELIDORN_CANCEL_BENCH_MB to change it): the time from closing the page until every background
// worker is idle again, that is until the run gave its cores back. The argument is how long after
// opening the page it is closed: in milliseconds, where early closes land in reading and
// decoding; or (the "late" runs) in thousandths of the time a whole comparison of the pair takes
// here, measured once first, so that closes also land in the line diff, the rows and the
// moved-block search whatever the machine's speed and load.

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

// Opens the pair's page; closes it after `closeAfterMs` (or lets it finish when negative). The
// time from closing until every worker is idle, and whether it was still comparing.
struct Closed {
    double seconds = 0;
    bool wasLoading = false;
    qint64 openMs = 0;
};

Closed openAndClose(const LargeFiles &files, qint64 closeAfterMs) {
    QTemporaryDir settingsDir;
    SettingsStore store(settingsDir.filePath("s.ini"));
    AppController controller(store, AppStart{});
    controller.loadAppController();
    controller.openComparison(files.left, files.right);
    TextPageEnvironment env;
    env.controller = &controller;
    auto page = std::make_unique<TextComparePage>(env, *controller.activeTab());
    page->show();
    QElapsedTimer open;
    open.start();
    if (closeAfterMs < 0) {
        while (page->state()->isLoading() || open.elapsed() < 100)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
    } else {
        while (open.elapsed() < closeAfterMs)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    Closed closed;
    closed.openMs = open.elapsed();
    closed.wasLoading = page->state()->isLoading();
    QElapsedTimer closing;
    closing.start();
    page.reset();
    QThreadPool::globalInstance()->waitForDone();
    closed.seconds = double(closing.nsecsElapsed()) / 1e9;
    return closed;
}

const LargeFiles &largeFiles() {
    static LargeFiles files;
    return files;
}

void BM_CloseDuringLargeComparison(benchmark::State &state) {
    for (auto _ : state) {
        const Closed closed = openAndClose(largeFiles(), state.range(0));
        state.SetIterationTime(closed.seconds);
        state.counters["still_comparing_when_closed"] = closed.wasLoading ? 1 : 0;
    }
}
BENCHMARK(BM_CloseDuringLargeComparison)
    ->Arg(500)
    ->Arg(3000)
    ->Arg(8000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

void BM_CloseLateInLargeComparison(benchmark::State &state) {
    // One whole comparison first: how long the page takes to show its rows on this machine now.
    static const qint64 wholeMs = openAndClose(largeFiles(), -1).openMs;
    for (auto _ : state) {
        const Closed closed = openAndClose(largeFiles(), wholeMs * state.range(0) / 1000);
        state.SetIterationTime(closed.seconds);
        state.counters["still_comparing_when_closed"] = closed.wasLoading ? 1 : 0;
        state.counters["whole_comparison_ms"] = double(wholeMs);
    }
}
BENCHMARK(BM_CloseLateInLargeComparison)
    ->Arg(500)
    ->Arg(800)
    ->Arg(950)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

} // namespace

PELIDORN_WIDGET_BENCHMARK_MAIN()
