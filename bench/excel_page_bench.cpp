// The Excel page as the window runs it: both workbooks read and compared in the background job,
// the result applied on this thread and the first sheet's grids painted; then the grids scrolled.
//
//   excel_page_bench [--runs N] LEFT.xlsx RIGHT.xlsx
//     prints, per run, the time from the page's start to the first painted frame of its grids;
//     then the time to paint one frame of both grids at each of 200 scroll positions (the
//     vertical position is shared, so one scroll moves both)
//
// Inputs: bench/office_bench_files.py writes workbooks and documents of any size.

#include "app/app_controller.h"
#include "app/settings_store.h"
#include "ui/compare/excel_comparison_page.h"
#include "ui/compare/sheet_grid.h"
#include "ui/compare/workbook_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>

using namespace pelidorn;

namespace {

double ms(const QElapsedTimer &t) { return t.nsecsElapsed() / 1e6; }

void paintNow(QWidget *w) {
    QImage image(w->size(), QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    w->render(&p);
}

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int runs = 1;
    if (args.size() >= 2 && args[0] == QLatin1String("--runs")) {
        runs = std::max(1, args[1].toInt());
        args = args.mid(2);
    }
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: excel_page_bench [--runs N] LEFT.xlsx RIGHT.xlsx\n");
        return 2;
    }
    QTemporaryDir dir;
    SettingsStore store(dir.filePath(QStringLiteral("settings.ini")));
    AppController controller(store, AppStart{});
    controller.loadAppController();
    controller.openComparison(args[0], args[1]);
    const ComparisonTab tab = *controller.activeTab();

    // Wall time and the process's CPU time (all threads): on a busy machine the second shows the
    // work itself.
    std::vector<double> firstFrame, firstFrameCpu;
    std::unique_ptr<ExcelComparisonPage> page;
    for (int i = 0; i < runs; ++i) {
        page.reset();
        QElapsedTimer t;
        t.start();
        const std::clock_t cpu0 = std::clock();
        page = std::make_unique<ExcelComparisonPage>(tab, TabPageContext{&controller, nullptr, nullptr});
        page->resize(1400, 900);
        page->show();
        while (page->busy())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!page->workbookView()) {
            std::fprintf(stderr, "excel_page_bench: %s\n", qPrintable(page->errorText().value_or(QStringLiteral("no result"))));
            return 1;
        }
        paintNow(page.get());
        firstFrame.push_back(ms(t));
        firstFrameCpu.push_back(double(std::clock() - cpu0) * 1000.0 / CLOCKS_PER_SEC);
    }
    std::sort(firstFrame.begin(), firstFrame.end());
    std::sort(firstFrameCpu.begin(), firstFrameCpu.end());
    const WorkbookDiff *d = page->result();
    qint64 cells = 0;
    for (const SheetDiff &s : d->sheets)
        cells = std::max<qint64>(cells, qint64(s.rowCount) * s.columnCount);
    std::printf("compared and first grid painted: fastest %.1f ms, median %.1f ms over %d runs (CPU time of all "
                "threads: median %.1f ms) (%lld modified, %lld added, %lld removed, %lld same)\n",
                firstFrame.front(), firstFrame[firstFrame.size() / 2], runs, firstFrameCpu[firstFrameCpu.size() / 2], (long long)d->modifiedCount,
                (long long)d->addedCount, (long long)d->removedCount, (long long)d->sameCount);

    SheetComparisonView *sheet = page->workbookView()->page(0);
    if (!sheet || !sheet->grid(true)) {
        std::printf("first sheet has no grids\n");
        return 0;
    }
    QTableView *left = sheet->grid(true)->table();
    QScrollBar *bar = left->verticalScrollBar();
    std::vector<double> frames;
    for (int step = 0; step < 200; ++step) {
        QElapsedTimer t;
        t.start();
        bar->setValue(int(qint64(bar->maximum()) * step / 199));
        QCoreApplication::processEvents();
        paintNow(sheet);
        frames.push_back(ms(t));
    }
    std::sort(frames.begin(), frames.end());
    std::printf("scroll and paint both grids (%dx%d px): median %.2f ms, 95th %.2f ms, slowest %.2f ms over %zu frames\n",
                sheet->width(), sheet->height(), frames[frames.size() / 2], frames[frames.size() * 95 / 100], frames.back(),
                frames.size());
    return 0;
}
