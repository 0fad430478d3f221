// The rendered PDF comparison on a 500-page pair reportlab makes (python3-reportlab): how long the first
// pages take to show after the result arrives (and after opening the page, extraction included), how long
// one frame of scrolling over rendered pages takes to paint, and the memory high-water mark while both
// columns are scrolled through all 500 pages. Offscreen, 1600 x 1000.
//   build/bench/pdf_view_bench [PAGES]
#include "ui/pdf/pdf_comparison_view.h"
#include "ui/pdf/pdf_page_view.h"
#include "ui/pdf/pdf_viewport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace pelidorn;

namespace {

long statusKb(const char *field) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').front().toLong();
    return -1;
}

bool waitFor(const std::function<bool()> &done, int ms = 120000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int pages = argc > 1 ? atoi(argv[1]) : 500;
    QTemporaryDir dir;
    QProcess make;
    make.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(PELIDORN_SOURCE_DIR "/tests/fixtures/pdf/make_text_versions.py"),
                                                   dir.path(), QString::number(pages)});
    if (!make.waitForFinished(600000) || make.exitCode() != 0) {
        std::fprintf(stderr, "reportlab failed: %s\n", make.readAllStandardError().constData());
        return 1;
    }
    const QString left = dir.filePath("old.pdf"), right = dir.filePath("new.pdf");

    QElapsedTimer t;
    t.start();
    auto both = extractBothDocuments(left, right);
    const qint64 extractMs = t.elapsed();
    t.restart();
    auto result = std::make_shared<const PdfComparisonResult>(comparePdfTexts(both.first, both.second, DiffOptions{}));
    const qint64 compareMs = t.elapsed();
    std::printf("pages per side: %d; extraction of both: %lld ms; layout and diff: %lld ms; blocks: %zu\n", pages,
                (long long)extractMs, (long long)compareMs, result->blocks.size());

    PdfComparisonView view(left, right, nullptr);
    view.resize(1600, 1000);
    view.show();
    QApplication::processEvents();
    PdfPageView *l = view.pageView(true), *r = view.pageView(false);
    t.restart();
    view.setResult(result, DiffOptions{});
    if (!waitFor([&] { return l->isRendered(0) && r->isRendered(0); }))
        return 2;
    const qint64 firstMs = t.elapsed();
    QApplication::processEvents();
    std::printf("first rendered pages of both sides after the result: %lld ms\n", (long long)firstMs);

    // Frames over rendered pages: scroll the left side (the right follows) by 40 px a frame through the
    // first pages, waiting for the renders of each new stretch before the frames over it are timed.
    PdfViewportController *lv = view.viewport(true);
    std::vector<double> frames;
    for (int step = 0; step < 400; ++step) {
        lv->panBy(QPointF(0, -40));
        const std::vector<int> need = l->pagesToRender();
        waitFor([&] {
            return std::all_of(need.begin(), need.end(), [&](int p) { return l->isRendered(p) || l->hasFailed(p); });
        });
        QApplication::processEvents();
        // The same frame again, now that the pages of this position are rendered and rasterised.
        l->update();
        r->update();
        QApplication::processEvents();
        QElapsedTimer f;
        f.start();
        lv->panBy(QPointF(0, -1));
        l->repaint();
        r->repaint();
        frames.push_back(double(f.nsecsElapsed()) / 1e6);
    }
    std::printf("scroll frame over rendered pages (both sides, %zu frames): median %.2f ms, p95 %.2f ms, max %.2f ms\n",
                frames.size(), percentile(frames, 0.5), percentile(frames, 0.95), percentile(frames, 1.0));

    // Through every page of both columns, a page at a time.
    long peak = statusKb("VmRSS:");
    t.restart();
    for (int p = 0; p < pages; ++p) {
        lv->scrollToPage(p);
        waitFor([&] { return l->isRendered(p) || l->hasFailed(p); });
        peak = std::max(peak, statusKb("VmRSS:"));
    }
    const qint64 throughMs = t.elapsed();
    QThreadPool::globalInstance()->waitForDone();
    std::printf("scrolled through %d pages in %lld ms; pictures cached: left %d, right %d; renders started: left %d, right %d\n",
                pages, (long long)throughMs, l->cachedPageCount(), r->cachedPageCount(), l->renderStarts(), r->renderStarts());
    std::printf("resident memory: peak sampled %ld MB, high-water mark %ld MB\n", peak / 1024, statusKb("VmHWM:") / 1024);
    return 0;
}
