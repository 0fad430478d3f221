// Closing a text comparison page while it compares two large files (200 MB each by default,
// PELIDORN_CANCEL_BENCH_MB to change it): the time from closing the page until every background
// worker is idle again, that is until the run gave its cores back. The argument is how long after
// opening the page it is closed, in milliseconds (early closes land in reading and decoding); or,
// for the late closes, how long after the run began comparing (hashing, line ids, the line diff,
// rows, moved blocks), so that they land there whatever the machine's speed and load.
// BM_CloseFinishedLargeComparison closes the page once its run has ended: the time the window's
// thread spends in closing it (the freeing that is left to a background job is counted apart,
// as background_ms).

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

// Opens the pair's page and closes it `closeAfterMs` after it opened or, with `afterComparing`,
// after its run began comparing. The time from closing until every worker is idle, and whether
// the run was still reading or comparing then.
struct Closed {
    double seconds = 0;
    double backgroundSeconds = 0; // after the page was gone, until the workers were idle
    bool wasLoading = false;
    bool wasComparing = false;
};

enum class CloseAt { afterOpening, afterComparingBegan, afterFinishing };

Closed openAndClose(const LargeFiles &files, qint64 closeAfterMs, CloseAt at) {
    QTemporaryDir settingsDir;
    SettingsStore store(settingsDir.filePath("s.ini"));
    AppController controller(store, AppStart{});
    controller.loadAppController();
    controller.openComparison(files.left, files.right);
    TextPageEnvironment env;
    env.controller = &controller;
    auto page = std::make_unique<TextComparePage>(env, *controller.activeTab());
    page->show();
    // The page shows this fraction while its run compares (after reading, before colouring).
    constexpr double kComparing = 0.15;
    auto comparing = [&] { return page->state()->progressFraction() == kComparing; };
    if (at == CloseAt::afterComparingBegan)
        while (page->state()->isLoading() && !comparing())
            QApplication::processEvents(QEventLoop::AllEvents, 5);
    if (at == CloseAt::afterFinishing) {
        while (page->state()->isLoading())
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        QThreadPool::globalInstance()->waitForDone(); // nothing of the run still at work
    }
    QElapsedTimer open;
    open.start();
    while (open.elapsed() < closeAfterMs)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    Closed closed;
    closed.wasLoading = page->state()->isLoading();
    closed.wasComparing = comparing();
    QElapsedTimer closing;
    closing.start();
    page.reset();
    const qint64 pageGone = closing.nsecsElapsed();
    QThreadPool::globalInstance()->waitForDone();
    const qint64 idle = closing.nsecsElapsed();
    closed.seconds = double(at == CloseAt::afterFinishing ? pageGone : idle) / 1e9;
    closed.backgroundSeconds = double(idle - pageGone) / 1e9;
    return closed;
}

const LargeFiles &largeFiles() {
    static LargeFiles files;
    return files;
}

void closeRuns(benchmark::State &state, CloseAt at) {
    for (auto _ : state) {
        const Closed closed = openAndClose(largeFiles(), state.range(0), at);
        state.SetIterationTime(closed.seconds);
        state.counters["still_comparing_when_closed"] = closed.wasLoading ? 1 : 0;
        state.counters["in_comparing_stage"] = closed.wasComparing ? 1 : 0;
        if (at == CloseAt::afterFinishing)
            state.counters["background_ms"] = closed.backgroundSeconds * 1e3;
    }
}

void BM_CloseDuringLargeComparison(benchmark::State &state) { closeRuns(state, CloseAt::afterOpening); }
BENCHMARK(BM_CloseDuringLargeComparison)
    ->Arg(500)
    ->Arg(3000)
    ->Arg(8000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

void BM_CloseLateInLargeComparison(benchmark::State &state) { closeRuns(state, CloseAt::afterComparingBegan); }
BENCHMARK(BM_CloseLateInLargeComparison)
    ->Arg(0)
    ->Arg(2000)
    ->Arg(5000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

void BM_CloseFinishedLargeComparison(benchmark::State &state) { closeRuns(state, CloseAt::afterFinishing); }
BENCHMARK(BM_CloseFinishedLargeComparison)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

PELIDORN_WIDGET_BENCHMARK_MAIN()
