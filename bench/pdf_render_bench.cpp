// Renders one page of a PDF file as the page view does and writes it as PNG, or with --runs N prints the
// median time of rendering it: exactly what the page view does to show a page (renderPage: the worker's parse
// and interpretation, the recording on the main thread; then the picture drawn into a white image at the
// resolution), both as wall-clock time and as the process's CPU time (comparable with a CPU-timed pdftoppm). With
// PAGE "all" it prints the mean over the pages of each page's median, and of each page's least CPU time (the run
// least disturbed by other work on a shared machine).
// Usage: pdf_render_bench [--runs N] [--dpi D] FILE PAGE OUT.png   (PAGE counts from 0)
// PAGE "all" renders every page in turn (OUT.png gets the last); with --runs it prints the mean over the pages of
// each page's median time.
#include "pdf/pdf_render.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

using namespace pelidorn;

namespace {
// Waits in the main thread's event loop, as the page view does: the painting step of renderPage runs there. (A
// processEvents() loop would spin while the worker runs and be counted as the rendering's CPU time.)
PdfRenderedPage await(QFuture<PdfRenderedPage> future) {
    if (!future.isFinished()) {
        QEventLoop loop;
        QFutureWatcher<PdfRenderedPage> watcher;
        QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(future);
        if (!future.isFinished())
            loop.exec();
    }
    return future.result();
}
double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}
} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    int runs = 0;
    double dpi = 72;
    std::vector<QString> args;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--dpi") == 0 && i + 1 < argc)
            dpi = std::max(1.0, std::atof(argv[++i]));
        else
            args.push_back(QString::fromLocal8Bit(argv[i]));
    }
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: pdf_render_bench [--runs N] [--dpi D] FILE PAGE OUT.png\n");
        return 2;
    }
    QFile file(args[0]);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "%s: %s\n", argv[0], file.errorString().toLocal8Bit().constData());
        return 1;
    }
    PdfRenderDocument document;
    document.bytes = file.readAll();
    const bool all = args[1] == QLatin1String("all");
    try {
        // The page view knows the page count from the extraction; here one size per page is enough.
        const PdfDocument opened = openPdfDocument(document.bytes);
        document.pageSizes.assign(opened.pages().size(), {0, 0});
        QImage image;
        std::vector<double> cpu;
        auto timed = [&](int page) {
            std::vector<double> ms;
            cpu.clear();
            for (int i = 0; i < std::max(1, runs); ++i) {
                QElapsedTimer timer;
                const double cpu0 = cpuMs();
                timer.start();
                image = rasterizePage(await(renderPage(document, page)), dpi);
                ms.push_back(double(timer.nsecsElapsed()) / 1e6);
                cpu.push_back(cpuMs() - cpu0);
            }
            std::sort(ms.begin(), ms.end());
            std::sort(cpu.begin(), cpu.end());
            return ms;
        };
        if (all) {
            double sum = 0, cpuSum = 0, cpuLeast = 0;
            for (int page = 0; page < document.pageCount(); ++page) {
                sum += timed(page)[size_t(std::max(1, runs)) / 2];
                cpuSum += cpu[cpu.size() / 2];
                cpuLeast += cpu.front();
            }
            const int n = std::max(1, document.pageCount());
            if (runs > 0)
                std::printf("%s all %d pages at %g dpi: mean %.2f ms a page, cpu %.2f ms a page, cpu least %.2f ms a "
                            "page\n",
                            args[0].toLocal8Bit().constData(), document.pageCount(), dpi, sum / n, cpuSum / n,
                            cpuLeast / n);
        }
        const int page = all ? document.pageCount() - 1 : args[1].toInt();
        const std::vector<double> ms = all ? std::vector<double>{0} : timed(page);
        if (runs > 0 && !all) {
            std::printf("%s page %d at %g dpi: median %.2f ms, min %.2f ms, cpu median %.2f ms over %d runs\n",
                        args[0].toLocal8Bit().constData(), page, dpi, ms[ms.size() / 2], ms.front(),
                        cpu[cpu.size() / 2], runs);
        }
        if (!image.save(args[2], "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", args[2].toLocal8Bit().constData());
            return 1;
        }
    } catch (const PdfException &e) {
        std::fprintf(stderr, "%s\n", e.toString().toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
