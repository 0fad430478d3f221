// One keystroke in a 200,000-line comparison while five other file tabs are open (each its own
// 200,000-line pair): the time from the key press until the events it caused are handled and the
// view has painted again, per keystroke. Counters: the comparison runs the keystrokes started in
// the five other tabs (none are needed: they show other files), and in the typing tab itself.

#include "app/app_controller.h"
#include "ui/text/file_comparison_page.h"
#include "ui/text/text_compare_page.h"
#include "ui/text/view/text_diff_view.h"
#include "bench/widget_benchmark_main.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <vector>

using namespace pelidorn;

namespace {

// Each generated file has this many lines, and the caret is later placed at half of it, away from
// both ends of the document.
constexpr int kLines = 200000;
// Page 0 is the one typed in; pages 1 to 5 are the others whose runs are counted.
constexpr int kTabs = 6;

// The paths in `pairs` lie inside `dir`, which deletes its folder when it is destroyed, so this
// object has to outlive the pages that compare the files.
struct Files {
    QTemporaryDir dir;
    QList<QPair<QString, QString>> pairs;
    Files() {
        QByteArray a, b;
        for (int i = 0; i < kLines; ++i) {
            const QByteArray line = "    int value_" + QByteArray::number(i) + " = compute(" + QByteArray::number(i * 7) +
                                    ", \"text\"); // line\n";
            a += line;
            b += i % 100 == 0 ? "    int changed_" + QByteArray::number(i) + " = other();\n" : line;
        }
        for (int t = 0; t < kTabs; ++t) {
            const QString left = dir.filePath(QStringLiteral("left%1.cpp").arg(t));
            const QString right = dir.filePath(QStringLiteral("right%1.cpp").arg(t));
            // The tabs get equal bytes under different paths, so an edit in one tab touches no
            // file of another. Each QFile closes at the end of its pass, which flushes the bytes
            // before a page opens the path.
            for (const auto &[p, bytes] : {std::pair{left, a}, std::pair{right, b}}) {
                QFile f(p);
                f.open(QIODevice::WriteOnly);
                f.write(bytes);
            }
            pairs.append({left, right});
        }
    }
};

// A page that has not begun a run has generation 0, and without the `> 0` test an equally zero
// settled generation would pass as finished. If run 2 has begun and only run 1 has settled, the
// page is not settled yet.
bool settled(TextComparePage *page) {
    return page && !page->state()->isLoading() && page->state()->runGeneration() > 0 &&
           page->state()->settledGeneration() == page->state()->runGeneration();
}

void BM_KeystrokeWithFiveOtherTabs(benchmark::State &state) {
    // Static, so the files are written once even when the library calls this function again.
    static Files files;
    QTemporaryDir settingsDir;
    SettingsStore store(settingsDir.filePath("s.ini"));
    AppController controller(store, AppStart{});
    controller.loadAppController();
    // Declared after the controller, so the pages are destroyed before the controller their
    // environments point to.
    std::vector<std::unique_ptr<FileComparisonPage>> pages;
    for (const auto &[left, right] : files.pairs) {
        controller.openComparison(left, right);
        TextPageEnvironment env;
        env.controller = &controller;
        // The page takes whichever tab is active at this moment, so it has to be built before the
        // next pair is opened.
        pages.push_back(std::make_unique<FileComparisonPage>(env, *controller.activeTab()));
        pages.back()->resize(1400, 900);
    }
    FileComparisonPage &typing = *pages.front();
    // Only the typing page is shown; the other five get a size but stay hidden.
    typing.show();
    QElapsedTimer wait;
    wait.start();
    auto allSettled = [&] {
        for (const auto &p : pages)
            if (!settled(p->textPage()))
                return false;
        return true;
    };
    // The wait has to run the event loop, as results come back to this thread through it. The
    // limit of 300,000 ms is five minutes for all six pages together.
    while (!allSettled() && wait.elapsed() < 300000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    if (!allSettled()) {
        state.SkipWithError("the comparisons did not finish");
        return;
    }
    TextDiffView *view = typing.textPage()->view();
    view->setFocus();
    view->moveCaret(kLines / 2, false, 4);
    // Handles what the focus and caret changes queued, so that the first keystroke is not charged
    // for it.
    QApplication::processEvents();
    // Sums the half-open range from `from` up to but not including `to`. It does not check for a
    // missing text page, so it may be called only after allSettled() has held.
    auto generations = [&](int from, int to) {
        quint64 sum = 0;
        for (int i = from; i < to; ++i)
            sum += pages[size_t(i)]->textPage()->state()->runGeneration();
        return sum;
    };
    const quint64 othersBefore = generations(1, kTabs), ownBefore = generations(0, 1);
    std::vector<double> times;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        // sendEvent runs the handlers before it returns and does not take ownership, so the events
        // can live on the stack.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        QApplication::sendEvent(view, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        QApplication::sendEvent(view, &release);
        QApplication::processEvents();
        // repaint() paints at once, whereas update() would only schedule a paint that could fall
        // outside the measured time.
        view->repaint();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    // The first keystroke after the comparison may pay once for what later ones reuse.
    if (!times.empty()) {
        // Has to be read before the sort, which loses the order of the keystrokes.
        state.counters["first_ms"] = times.front();
        std::sort(times.begin(), times.end());
        // With 50 samples this is index 25, the upper of the two middle values.
        state.counters["median_ms"] = times[times.size() / 2];
        state.counters["max_ms"] = times.back();
    }
    state.counters["runs_in_other_tabs"] = double(generations(1, kTabs) - othersBefore);
    state.counters["runs_in_typing_tab"] = double(generations(0, 1) - ownBefore);
}
// Manual time makes the library report the value given to SetIterationTime. The fixed count also
// limits how far the edited line grows: one character per iteration.
BENCHMARK(BM_KeystrokeWithFiveOtherTabs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

} // namespace

PELIDORN_WIDGET_BENCHMARK_MAIN()
