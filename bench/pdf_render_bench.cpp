// Renders one page of a PDF file as the page view does and writes it as PNG, or with --runs N prints the
// median time of rendering it (the worker's parse and interpretation, the recording and the rasterisation).
// Usage: pdf_render_bench [--runs N] [--dpi D] FILE PAGE OUT.png   (PAGE counts from 0)
// PAGE "all" renders every page in turn (OUT.png gets the last); with --runs it prints the mean over the pages of
// each page's median time.
#include "pdf/pdf_render.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace pelidorn;

namespace {
// Waits on the main thread's event loop: the painting step of renderPage runs there.
PdfRenderedPage await(QFuture<PdfRenderedPage> future) {
    while (!future.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    return future.result();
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
        auto timed = [&](int page) {
            std::vector<double> ms;
            for (int i = 0; i < std::max(1, runs); ++i) {
                QElapsedTimer timer;
                timer.start();
                image = rasterizePage(await(renderPage(document, page)), dpi);
                ms.push_back(double(timer.nsecsElapsed()) / 1e6);
            }
            std::sort(ms.begin(), ms.end());
            return ms;
        };
        if (all) {
            double sum = 0;
            for (int page = 0; page < document.pageCount(); ++page)
                sum += timed(page)[size_t(std::max(1, runs)) / 2];
            if (runs > 0)
                std::printf("%s all %d pages at %g dpi: mean %.1f ms a page\n", args[0].toLocal8Bit().constData(),
                            document.pageCount(), dpi, sum / std::max(1, document.pageCount()));
        }
        const int page = all ? document.pageCount() - 1 : args[1].toInt();
        const std::vector<double> ms = all ? std::vector<double>{0} : timed(page);
        if (runs > 0 && !all) {
            std::printf("%s page %d at %g dpi: median %.1f ms, min %.1f ms over %d runs\n",
                        args[0].toLocal8Bit().constData(), page, dpi, ms[ms.size() / 2], ms.front(), runs);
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
