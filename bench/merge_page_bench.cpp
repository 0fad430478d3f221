// The merge page on three 100,000-line files with 200 conflicting regions: the time from building
// the page to the first paint of the merge view with the result (reading, merging and settling run
// off the UI thread; the counter result_to_paint_ms is the UI thread's share after the result
// arrived), and the time the output list takes to step to the next conflict and paint
// the frame that shows it (the scroll animation is turned off, so one step is one repaint).

#include "app/app_controller.h"
#include "ui/compare/merge_output_pane.h"
#include "ui/compare/merge_page.h"
#include "ui/shell/controls/motion.h"
#include "bench/widget_benchmark_main.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

using namespace pelidorn;

namespace {

constexpr int kLines = 100000;
constexpr int kConflicts = 200;

struct Files {
    QTemporaryDir dir;
    QString base, left, right;
    Files() {
        QByteArray b, l, r;
        const int every = kLines / kConflicts;
        for (int i = 0; i < kLines; ++i) {
            const QByteArray line = "    int value_" + QByteArray::number(i) + " = compute(" + QByteArray::number(i * 7) +
                                    ", \"text\"); // line\n";
            b += line;
            if (i % every == every / 2) {
                l += "    int left_" + QByteArray::number(i) + " = mine();\n";
                r += "    int right_" + QByteArray::number(i) + " = theirs();\n";
            } else {
                l += line;
                r += line;
            }
        }
        base = dir.filePath("base.cpp");
        left = dir.filePath("left.cpp");
        right = dir.filePath("right.cpp");
        for (const auto &[p, bytes] : {std::pair{base, b}, std::pair{left, l}, std::pair{right, r}}) {
            QFile f(p);
            f.open(QIODevice::WriteOnly);
            f.write(bytes);
        }
    }
};

// Sees the first paint of the view's panes once the result is there.
class PaintProbe : public QObject {
public:
    MergePage *page = nullptr;
    int paints = 0;
    bool eventFilter(QObject *, QEvent *e) override {
        if (e->type() == QEvent::Paint && page && !page->state().busy && !page->state().rows().isEmpty())
            ++paints;
        return false;
    }
};

void BM_OpenLargeMerge(benchmark::State &state) {
    static Files files;
    QTemporaryDir settingsDir;
    SettingsStore store(settingsDir.filePath("s.ini"));
    double resultToPaintMs = 0;
    for (auto _ : state) {
        AppController controller(store, AppStart{});
        controller.addMergeTab(files.base, files.left, files.right, settingsDir.filePath("out.cpp"));
        QElapsedTimer clock;
        clock.start();
        MergePageEnvironment env;
        env.controller = &controller;
        MergePage page(env, *controller.activeTab());
        PaintProbe probe;
        probe.page = &page;
        for (QWidget *w : page.mergeView()->findChildren<QWidget *>())
            w->installEventFilter(&probe);
        // When the result reached the page: the rest up to the paint is the UI thread's share.
        qint64 resultNs = 0;
        QObject::connect(&page.state(), &MergePageState::changed, [&] {
            if (!resultNs && !page.state().busy && !page.state().rows().isEmpty())
                resultNs = clock.nsecsElapsed();
        });
        page.resize(1400, 900);
        page.show();
        while (probe.paints == 0 && clock.elapsed() < 60000)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        const qint64 paintedNs = clock.nsecsElapsed();
        state.SetIterationTime(double(paintedNs) / 1e9);
        resultToPaintMs = std::max(resultToPaintMs, double(paintedNs - resultNs) / 1e6);
        benchmark::DoNotOptimize(page.state().unresolvedCount());
    }
    state.counters["result_to_paint_ms"] = resultToPaintMs;
}
BENCHMARK(BM_OpenLargeMerge)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_NextConflictRepaint(benchmark::State &state) {
    static Files files;
    motion::ScopedNoAnimations noAnimations;
    QTemporaryDir settingsDir;
    SettingsStore store(settingsDir.filePath("s.ini"));
    AppController controller(store, AppStart{});
    controller.addMergeTab(files.base, files.left, files.right, settingsDir.filePath("out.cpp"));
    MergePageEnvironment env;
    env.controller = &controller;
    MergePage page(env, *controller.activeTab());
    page.resize(1400, 900);
    page.show();
    while (page.state().busy || page.state().rows().isEmpty())
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    QApplication::processEvents();
    MergeOutputList *list = page.mergeView()->outputPane()->list();
    int steps = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        // Forward through the conflicts, back to the first at the end.
        list->stepConflict(++steps % kConflicts == 0 ? -kConflicts : 1);
        list->viewport()->repaint();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
    state.counters["conflicts"] = page.state().unresolvedCount();
}
BENCHMARK(BM_NextConflictRepaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(400);

} // namespace

PELIDORN_WIDGET_BENCHMARK_MAIN()
