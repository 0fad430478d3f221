// Painting the side-by-side view: a full 1080-pixel-high viewport of long, syntax-coloured,
// word-diffed lines, both panes, with every layout shaped anew (the first paint after a jump)
// and when scrolled by one row (the cached layouts of the rows still in view are reused); and
// one line of 10 MB scrolled sideways. Offscreen; the panes render into an image.

#include "ui/shell/controls/app_fonts.h"
#include "ui/text/view/text_diff_view.h"
#include "ui/text/view/view_parts.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollBar>

#include <random>

using namespace pelidorn;

namespace {

// The height of the panes alone; the window is made taller by its header and bottom bar.
constexpr int kViewportHeight = 1080;

// Rows are numbered from 1 on both sides. Odd ones are modified and even ones unchanged, so half
// of the viewport needs a word diff.
std::shared_ptr<const DiffRows> longLines(int count) {
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> n(0, 99999);
    auto rows = std::make_shared<DiffRows>();
    for (int i = 1; i <= count; ++i) {
        QString t;
        // Whole statements are added until the text has at least 220 characters, which takes five
        // or six of them.
        while (t.size() < 220)
            t += QStringLiteral("result_%1 = transform(input_%2, \"label %3\"); ").arg(n(rng)).arg(n(rng)).arg(n(rng));
        if (i % 2) {
            QString other = t;
            // Characters 10, 47, 84 and so on are replaced, which spreads at least six small
            // differences over the line and keeps its length, so spans made for the left text fit
            // the right one too.
            for (int k = 10; k < other.size(); k += 37)
                other[k] = QLatin1Char('#');
            rows->append(DiffLine::modified(i, i, t, other));
        } else {
            rows->append(DiffLine::same(i, i, t, t));
        }
    }
    return rows;
}

// Reads the left text of each row without a check, so every row must have one.
SideSpans spansFor(const DiffRows &rows) {
    auto spans = std::make_shared<std::vector<LineSpans>>();
    for (const DiffLine &r : rows) {
        LineSpans line;
        const int len = int(r.leftText->size());
        for (int at = 0, k = 0; at < len; ++k) {
            // The lengths cycle through 7, 10, 13, 16 and 19, and the last piece is cut so that
            // the sum is exactly the line's length. For 220 characters, three cycles make 195,
            // then 7 and 10 make 212, and the 13 is cut to 8.
            const int piece = std::min(len - at, 7 + (k % 5) * 3);
            line.push_back(SyntaxSpan{piece, k % 3 ? std::optional<QRgb>(qRgb(100 + 40 * (k % 4), 180, 220 - 30 * (k % 3)))
                                                   : std::nullopt});
            at += piece;
        }
        spans->push_back(std::move(line));
    }
    return spans;
}

// A shown view together with the image its panes are drawn into. The constructor needs a running
// QApplication, and benchmarks build it ahead of their loop so that its cost is not timed.
struct Setup {
    TextDiffView view;
    QImage target;
    explicit Setup(std::shared_ptr<const DiffRows> rows, bool withSpans) {
        TextDiffViewInputs in;
        in.changes = rows;
        in.fontSize = 13;
        in.showMinimap = false;
        if (withSpans)
            in.leftSpans = in.rightSpans = spansFor(*rows);
        view.setInputs(in);
        // Header 32 px, bottom bar 12 px: the panes get the viewport height.
        view.resize(1920, kViewportHeight + 32 + 12);
        view.show();
        // The panes get their final size while these events are handled, so the image can be sized
        // only afterwards.
        QApplication::processEvents();
        target = QImage(view.pane(true)->size(), QImage::Format_ARGB32_Premultiplied);
    }
    // Both panes are drawn at the origin of the same image, the right over the left, because only
    // the time matters. render() draws at once, without waiting for a paint event.
    void paintPanes() {
        for (bool left : {true, false}) {
            QPainter p(&target);
            view.pane(left)->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
        }
    }
};

void BM_PaintViewportFresh(benchmark::State &state) {
    Setup s(longLines(2000), true);
    for (auto _ : state) {
        // Without clearing both caches, every pass after the first would reuse the layouts and
        // measure something else.
        s.view.renderer(true).clearCache();
        s.view.renderer(false).clearCache();
        s.paintPanes();
    }
    // A fraction is possible: a line height of 20 would give 54, one of 21 about 51.4.
    state.counters["rows_per_pane"] = double(kViewportHeight) / s.view.lineHeight();
}
BENCHMARK(BM_PaintViewportFresh)->Unit(benchmark::kMillisecond);

void BM_PaintViewportScrollOneRow(benchmark::State &state) {
    Setup s(longLines(4000), true);
    int v = 0;
    // Fills the layout caches, so that the first timed pass already finds most of its rows shaped.
    s.paintPanes();
    for (auto _ : state) {
        v += s.view.lineHeight();
        // Past the end the view returns to the top; that one frame is a jump rather than a step of
        // one row.
        if (v > s.view.verticalBar(false)->maximum())
            v = 0;
        s.view.verticalBar(false)->setValue(v);
        s.paintPanes();
    }
}
BENCHMARK(BM_PaintViewportScrollOneRow)->Unit(benchmark::kMillisecond);

void BM_PaintHugeLineSideways(benchmark::State &state) {
    auto rows = std::make_shared<DiffRows>();
    QString big;
    big.reserve(10 * 1024 * 1024 + 64);
    while (big.size() < 10 * 1024 * 1024)
        big += QStringLiteral("{\"key\":\"value\",\"n\":12345,\"list\":[1,2,3]},");
    // The right text is one character longer, so this row is a change at the very end of a huge
    // line and needs a second text of full size.
    rows->append(DiffLine::modified(1, 1, big, big + QStringLiteral("x")));
    for (int i = 2; i <= 60; ++i)
        rows->append(DiffLine::same(i, i, big, big));
    Setup s(rows, false);
    int x = 0;
    const int maxX = s.view.horizontalBar(true)->maximum();
    const int step = int(state.range(0));
    for (auto _ : state) {
        // Wraps around at the end: with a maximum of 10,000 and steps of 3,000 the offsets are
        // 3,000, 6,000, 9,000, 2,000. The lower bound of 1 avoids a division by zero when there is
        // nothing to scroll.
        x = (x + step) % std::max(1, maxX);
        s.view.setHorizontalOffset(true, x);
        s.view.setHorizontalOffset(false, x);
        s.paintPanes();
    }
    // Counts two bytes per UTF-16 unit, so the 10 Mi characters are reported as about 20.
    state.counters["line_MB"] = big.size() * 2.0 / (1024 * 1024);
}
// A wheel notch (100 px) per frame, and jumps of 3000 px that re-shape every row each frame.
BENCHMARK(BM_PaintHugeLineSideways)->Arg(100)->Arg(3000)->ArgName("step_px")->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Needs the application object, and comes before any view is built so that text is measured
    // with these fonts from the start.
    ensureAppFonts();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
