// Opening two 100,000-line files that differ in 1 % of their lines in the text comparison page:
// the time from building the page to the first paint of the view with the result (reading,
// decoding, hashing and diffing run off the UI thread), and the longest gap between two ticks of
// a 10 ms timer on the UI thread meanwhile (how long the window could not answer input).
// Each iteration uses a fresh result cache, so the diff really runs.

#include "app/app_controller.h"
#include "app/text_comparison.h"
#include "ui/text/text_compare_page.h"
#include "ui/text/view/text_diff_view.h"
#include "bench/widget_benchmark_main.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPaintEvent>
#include <QTemporaryDir>
#include <QTimer>

#include <random>

using namespace pelidorn;

namespace {

constexpr int kLines = 100000;

struct Files {
    QTemporaryDir dir;
    QString left, right;
    Files() {
        std::mt19937 rng(11);
        std::uniform_int_distribution<int> pick(0, 99);
        QByteArray a, b;
        for (int i = 0; i < kLines; ++i) {
            const QByteArray line = "    int value_" + QByteArray::number(i) + " = compute(" + QByteArray::number(i * 7) +
                                    ", \"text\"); // line\n";
            a += line;
            b += pick(rng) == 0 ? "    int changed_" + QByteArray::number(i) + " = other();\n" : line;
        }
        left = dir.filePath("left.cpp");
        right = dir.filePath("right.cpp");
        for (const auto &[p, bytes] : {std::pair{left, a}, std::pair{right, b}}) {
            QFile f(p);
            f.open(QIODevice::WriteOnly);
            f.write(bytes);
        }
    }
};

// Sees the first paint of a pane after the rows arrived.
class PaintProbe : public QObject {
public:
    TextComparePage *page = nullptr;
    bool painted = false;
    bool eventFilter(QObject *, QEvent *e) override {
        if (e->type() == QEvent::Paint && page && !page->state()->isLoading() && !page->state()->changes()->isEmpty())
            painted = true;
        return false;
    }
};

void BM_OpenLargePair(benchmark::State &state) {
    static Files files;
    QTemporaryDir settingsDir;
    SettingsStore store(settingsDir.filePath("s.ini"));
    double worstGapMs = 0;
    for (auto _ : state) {
        AppController controller(store, AppStart{});
        controller.loadAppController();
        controller.openComparison(files.left, files.right);
        QElapsedTimer clock;
        clock.start();
        TextPageEnvironment env;
        env.controller = &controller;
        TextComparePage page(env, *controller.activeTab());
        PaintProbe probe;
        probe.page = &page;
        // Every pane and the view itself: the first paint of the rows is the end of the wait.
        for (QWidget *w : page.view()->findChildren<QWidget *>())
            w->installEventFilter(&probe);
        page.resize(1400, 900);
        page.show();
        QElapsedTimer tick;
        tick.start();
        double gap = 0;
        QTimer ticker;
        ticker.setInterval(10);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            gap = std::max(gap, double(tick.nsecsElapsed()) / 1e6);
            tick.restart();
        });
        ticker.start();
        while (!probe.painted && clock.elapsed() < 60000)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        worstGapMs = std::max(worstGapMs, gap);
        benchmark::DoNotOptimize(page.state()->changes()->size());
    }
    state.counters["longest_ui_gap_ms"] = worstGapMs;
}
BENCHMARK(BM_OpenLargePair)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The comparison job off the UI thread, alone: reading, decoding and hashing both sides, and the
// diff (no cache, so every round compares).
void BM_ComparisonJob(benchmark::State &state) {
    static Files files;
    TextComparisonRequest request;
    request.left.path = files.left;
    request.right.path = files.right;
    request.options = defaultDiffOptions();
    for (auto _ : state)
        benchmark::DoNotOptimize(runTextComparison(request).rows.size());
}
BENCHMARK(BM_ComparisonJob)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

PELIDORN_WIDGET_BENCHMARK_MAIN()
