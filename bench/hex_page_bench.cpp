// The binary page on a pair of (large) files: the time from building the page to the first paint
// of rows, the time F7 takes from the start to the first difference, and the peak memory of the
// process before and after (the page reads the files piece by piece, so the peak should not grow
// with their size). A timed command rather than a Google Benchmark: one run is the measurement,
// as the files are far larger than a repeated loop could afford. hex_page_bench.sh makes a 1 GB
// pair and times cmp on it beside this.
//   hex_page_bench LEFT RIGHT

#include "app/app_controller.h"
#include "app/settings_store.h"
#include "ui/compare/binary_comparison_page.h"
#include "ui/compare/hex_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtCore/qtestsupport_core.h>

#include <sys/resource.h>

#include <cstdio>

using namespace pelidorn;

namespace {
long peakKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Counts paints of the rows pane that show rows.
class PaintProbe : public QObject {
public:
    HexView *view = nullptr;
    bool painted = false;
    bool eventFilter(QObject *, QEvent *e) override {
        if (e->type() == QEvent::Paint && view->cachedRow(view->firstVisibleRow()))
            painted = true;
        return false;
    }
};
} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: hex_page_bench LEFT RIGHT\n");
        return 2;
    }
    const QString left = QString::fromLocal8Bit(argv[1]), right = QString::fromLocal8Bit(argv[2]);
    QTemporaryDir dir;
    SettingsStore store(dir.filePath("settings.ini"));
    AppController controller(store, AppStart{});
    controller.loadAppController();
    controller.openComparison(left, right);
    const long before = peakKb();

    TextPageEnvironment env;
    env.controller = &controller;
    QElapsedTimer clock;
    clock.start();
    BinaryComparisonPage page(env, *controller.activeTab());
    PaintProbe probe;
    probe.view = page.hexView();
    page.hexView()->rowsPane()->viewport()->installEventFilter(&probe);
    page.resize(1400, 900);
    page.show();
    if (!QTest::qWaitFor([&] { return probe.painted; }, 60000)) {
        std::fprintf(stderr, "no rows painted\n");
        return 1;
    }
    const qint64 firstPaint = clock.elapsed();

    // F7 from the start: the scan runs in the background; the cursor lands on the difference.
    QTest::qWaitFor([&] { return !page.working(); }, 60000);
    clock.restart();
    page.hexView()->jumpToDifference(true);
    if (!QTest::qWaitFor([&] { return page.hexView()->selection().has_value(); }, 120000)) {
        std::fprintf(stderr, "no difference found\n");
        return 1;
    }
    const qint64 jump = clock.elapsed();
    const qint64 offset = page.hexView()->selection()->offset;
    QTest::qWaitFor([&] { return page.hexView()->differingRows().has_value(); }, 120000);
    std::printf("first_rows_painted_ms %lld\n", firstPaint);
    std::printf("f7_to_first_difference_ms %lld (offset %lld)\n", jump, offset);
    std::printf("peak_rss_before_page_kb %ld\npeak_rss_after_kb %ld\npage_peak_kb %ld\n", before, peakKb(),
                peakKb() - before);
    return 0;
}
