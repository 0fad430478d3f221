// The image page's decoding and pixel statistics on one pair of files, as a command:
//   image_diff_bench LEFT RIGHT          prints rmse, max_delta and percent_differ (or the page's
//                                        error text) for the pair
//   image_diff_bench --runs N LEFT RIGHT prints the median and best of N runs of the whole job
//                                        (both decodes and the diff) and of the diff alone
// Decoding and comparing run as the page runs them (ui/compare/image_diff.h), without a window.

#include "ui/compare/image_diff.h"

#include <QGuiApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace pelidorn;

namespace {
void printTimes(const char *name, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("%s_median_ms %.1f\n%s_best_ms %.1f\n", name, ms[ms.size() / 2], name, ms.front());
}
} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int runs = 0;
    if (args.size() >= 2 && args.first() == QLatin1String("--runs")) {
        runs = args.at(1).toInt();
        args = args.mid(2);
    }
    if (args.size() != 2 || (runs < 0)) {
        std::fprintf(stderr, "usage: image_diff_bench [--runs N] LEFT RIGHT\n");
        return 2;
    }
    try {
        if (runs == 0) {
            const ImageDiffOutcome out = diffImageFiles(args[0], args[1]);
            const PixelDiffResult &r = out.result;
            if (r.sizeMismatch)
                std::printf("size_mismatch 1\n");
            if (!r.heatmap) {
                std::printf("Image too large for pixel diff\n");
                return 0;
            }
            std::printf("rmse %.6f\nmax_delta %d\npercent_differ %.6f\n", r.rmse, r.maxDelta, r.percentDiffering);
            return 0;
        }
        std::vector<double> whole, diff;
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer clock;
            clock.start();
            const ImageDiffOutcome out = diffImageFiles(args[0], args[1]);
            whole.push_back(clock.nsecsElapsed() / 1e6);
            clock.restart();
            const PixelDiffResult r = computePixelDiff(out.left, out.right);
            diff.push_back(clock.nsecsElapsed() / 1e6);
            if (i == 0)
                std::printf("pixels %lld\n", qint64(std::max(out.left.width(), out.right.width())) *
                                                 std::max(out.left.height(), out.right.height()));
        }
        printTimes("decode_and_diff", whole);
        printTimes("diff", diff);
    } catch (const ImageLoadError &e) {
        std::printf("Could not load images: %s\n", e.what());
        return 1;
    }
    return 0;
}
