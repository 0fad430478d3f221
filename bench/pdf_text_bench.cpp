// Times text extraction of the PDF files named on the command line, or with --dump prints what is extracted:
// "== PATH", then "-- page N" and the page's fragments one a line ("!! failed: MESSAGE" for a failed document).
// Timing prints the median wall time of the runs and the median CPU time (user and system) of the process
// during a run: on a loaded machine the wall time also holds the time other processes had the core, so
// bench/pdf_corpus_bench.sh sets the CPU time against the CPU time of pdftotext.
#include "pdf/pdf_text.h"

#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

using namespace pelidorn;

int main(int argc, char **argv) {
    bool dump = false;
    int runs = 5;
    std::vector<QString> paths;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--dump") == 0)
            dump = true;
        else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else
            paths.push_back(QString::fromLocal8Bit(argv[i]));
    }
    if (paths.empty()) {
        std::fprintf(stderr, "usage: pdf_text_bench [--dump] [--runs N] FILE.pdf...\n");
        return 2;
    }
    const NativePdfExtractionStrategy strategy;
    for (const QString &path : paths) {
        if (dump) {
            const PdfExtractionResult r = strategy.extractDocument(path);
            std::printf("== %s\n", path.toLocal8Bit().constData());
            if (r.failed()) {
                std::printf("!! failed: %s\n", r.failureMessage.toUtf8().constData());
                continue;
            }
            for (size_t p = 0; p < r.fragmentsPerPage.size(); ++p) {
                std::printf("-- page %zu\n", p + 1);
                for (const PdfTextFragment &f : r.fragmentsPerPage[p])
                    std::printf("%s\n", f.text.toUtf8().constData());
            }
            continue;
        }
        std::vector<double> ms, cpu;
        auto cpuMs = [] {
            timespec t{};
            clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
            return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
        };
        size_t fragments = 0;
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer timer;
            timer.start();
            const double cpu0 = cpuMs();
            const PdfExtractionResult r = strategy.extractDocument(path);
            cpu.push_back(cpuMs() - cpu0);
            ms.push_back(double(timer.nsecsElapsed()) / 1e6);
            fragments = 0;
            for (const auto &page : r.fragmentsPerPage)
                fragments += page.size();
        }
        std::sort(ms.begin(), ms.end());
        std::sort(cpu.begin(), cpu.end());
        std::printf("%s: median %.1f ms, cpu %.1f ms over %d runs, %zu fragments\n", path.toLocal8Bit().constData(),
                    ms[ms.size() / 2], cpu[cpu.size() / 2], runs, fragments);
    }
    return 0;
}
