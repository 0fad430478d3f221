// Memory of a PDF comparison as the PDF page runs it: both documents are extracted (kept, as the page keeps
// them), then laid out and compared. Prints the heap held by the extraction results, by the results and the
// comparison together, the peak resident size of the process and how many UTF-16 units of text were read.
//
//   pdf_memory_bench LEFT.pdf [RIGHT.pdf]      (RIGHT defaults to LEFT)
//
// Run it under `ulimit -v` to check that a pair fits a memory limit.
#include "pdf/pdf_text_layout.h"

#include <malloc.h>
#include <sys/resource.h>

#include <cstdio>

using namespace pelidorn;

namespace {
double heapMb() {
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
}

double peakMb() {
    struct rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

qint64 unitsOf(const PdfExtractionResult &r) {
    qint64 units = 0;
    for (const auto &page : r.fragmentsPerPage)
        for (const PdfTextFragment &f : page)
            units += qint64(f.charBoxes.size());
    return units;
}
} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: pdf_memory_bench LEFT.pdf [RIGHT.pdf]\n");
        return 2;
    }
    const QString left = QString::fromLocal8Bit(argv[1]);
    const QString right = QString::fromLocal8Bit(argc > 2 ? argv[2] : argv[1]);
    const double before = heapMb();
    auto both = extractBothDocuments(left, right);
    const double extracted = heapMb() - before;
    const int pages = both.first.pageCount + both.second.pageCount;
    const qint64 units = unitsOf(both.first) + unitsOf(both.second);
    std::printf("pages %d, UTF-16 units %lld\n", pages, static_cast<long long>(units));
    if (both.first.failed() || both.second.failed()) {
        std::printf("failed: %s %s\n", both.first.failureMessage.toUtf8().constData(),
                    both.second.failureMessage.toUtf8().constData());
        return 1;
    }
    std::printf("extraction results held: %.1f MB (%.1f KB per page, %.1f bytes per unit)\n", extracted,
                extracted * 1024 / std::max(1, pages), extracted * 1024 * 1024 / double(std::max<qint64>(1, units)));
    std::printf("peak resident after extraction: %.1f MB\n", peakMb());
    const PdfComparisonResult result = comparePdfTexts(both.first, both.second, DiffOptions{});
    std::printf("results and comparison held: %.1f MB (%d blocks)\n", heapMb() - before, int(result.blocks.size()));
    std::printf("peak resident: %.1f MB\n", peakMb());
    return 0;
}
