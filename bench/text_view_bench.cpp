// The side-by-side view's model work on large inputs: building the display rows of a
// 200,000-line change list with folds, the minimap picture of 200,000 rows (as the background
// job runs it), and the side search. Each case reports peak_MB, the process's peak resident
// memory while it ran (VmHWM, reset before the case), which includes the change list itself.

#include "ui/text/view/minimap_image.h"
#include "ui/text/view/row_model.h"
#include "ui/text/view/text_search.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QGuiApplication>

#include <fstream>
#include <random>

using namespace pelidorn;

namespace {

// The change list and the span list in the minimap case both use this count, so that each row has
// its entry.
constexpr int kRows = 200000;

// The kernel gives the figure in kB: from "VmHWM: 204800 kB" the part after the label is trimmed
// and cut at the space, and 204800 / 1024 gives 200 MB. The answer is -1 where the file or the
// entry does not exist.
double peakMegabytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

// Writing 5 sets the peak back to the memory resident now; otherwise the peak of an earlier case
// would carry over. If the file cannot be opened, the write does nothing and the old peak stays.
void resetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

// Code-like lines; every 40 rows a hunk of 1 to 6 changed rows, so unchanged runs fold.
std::shared_ptr<const DiffRows> bigChangeList() {
    // Built on first use and shared by all cases, which can only read it. The fixed seed gives the
    // same texts on every run.
    static std::shared_ptr<const DiffRows> cached = [] {
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> n(0, 999999);
        auto rows = std::make_shared<DiffRows>();
        rows->reserve(kRows);
        // The last line number used on each side. A row that exists on one side advances only that
        // side's number.
        int l = 0, r = 0;
        while (rows->size() < kRows) {
            // Each pass appends exactly one row, so this is the index of the row about to be
            // added.
            const int i = int(rows->size());
            const QString t = QStringLiteral("    auto value_%1 = compute(%2, \"text %3\"); // note")
                                  .arg(n(rng)).arg(n(rng)).arg(i);
            // In each block of 40 rows, 30 to 32 are modified, removed and added. Row 33 is moved
            // in every second block only (33, 113, 193), so hunks of four and three rows
            // alternate, with 36 or 37 unchanged rows between them.
            const int phase = i % 40;
            if (phase == 30)
                rows->append(DiffLine::modified(++l, ++r, t, t + QStringLiteral(" + 1")));
            else if (phase == 31)
                rows->append(DiffLine::removed(++l, t));
            else if (phase == 32)
                rows->append(DiffLine::added(++r, t));
            else if (phase == 33 && i % 80 == 33) {
                // A moved row starts as a removed one, so it takes a left line number and no right
                // one. Its row index serves as the id, so no two moved rows share one.
                DiffLine d = DiffLine::removed(++l, t);
                d.status = DiffStatus::moved;
                d.moveId = i;
                rows->append(d);
            } else
                rows->append(DiffLine::same(++l, ++r, t, t));
        }
        return std::shared_ptr<const DiffRows>(rows);
    }();
    return cached;
}

void BM_BuildRows200k(benchmark::State &state) {
    auto rows = bigChangeList();
    resetPeak();
    // Read straight after the reset, so it is about what the process holds before any model is
    // built: the change list and everything else resident.
    const double before = peakMegabytes();
    std::size_t display = 0;
    for (auto _ : state) {
        // The row model is built anew in each pass because the folds are changed in it. Both
        // models are also freed within the pass, so the time includes that.
        RowModel m = buildRowModel(rows);
        for (FoldRegion &r : m.foldRegions)
            r.collapsed = state.range(0) != 0;
        DisplayModel d = buildDisplayModel(m, lineRowHeight(13));
        display = d.rows.size();
        benchmark::DoNotOptimize(d);
    }
    state.counters["display_rows"] = double(display);
    state.counters["peak_MB"] = peakMegabytes();
    state.counters["list_MB"] = before;
}
BENCHMARK(BM_BuildRows200k)->Arg(0)->Arg(1)->ArgName("collapsed")->Unit(benchmark::kMillisecond);

// The models, the atlas and the spans are prepared ahead of the loop, so only the drawing is
// timed.
void BM_MinimapImage200k(benchmark::State &state) {
    auto rows = bigChangeList();
    RowModel m = buildRowModel(rows);
    auto display = std::make_shared<DisplayModel>(buildDisplayModel(m, lineRowHeight(13)));
    MinimapRequest req;
    req.rows = rows;
    req.display = display;
    req.height = 1000;
    req.colours = {QColor(0x13, 0x14, 0x1A), QColor(0x48, 0x4A, 0x5A), QColor(0xE8, 0xE9, 0xF0),
                   QColor(0x64, 0x74, 0x8B), QColor(0xD9, 0x77, 0x06)};
    // With argument 0 the request keeps its default atlas. With 1 the load is waited for here,
    // which keeps it out of the measured time.
    if (state.range(0)) {
        auto f = loadMinimapGlyphAtlas();
        f.waitForFinished();
        req.atlas = f.result();
    }
    // Syntax spans on every line: a keyword, a name, the rest.
    auto spans = std::make_shared<std::vector<LineSpans>>();
    // Span lengths count characters: the first 8 cover the four spaces and "auto" that begin each
    // text. A span without a value carries no colour of its own.
    for (int i = 0; i < kRows; ++i)
        spans->push_back({SyntaxSpan{8, qRgb(200, 120, 255)}, SyntaxSpan{12, std::nullopt}, SyntaxSpan{40, qRgb(120, 200, 120)}});
    req.spans = spans;
    // Reset only now, so that a peak reached during the preparation does not hide the one of the
    // drawing.
    resetPeak();
    for (auto _ : state) {
        QImage img = renderMinimapImage(req);
        benchmark::DoNotOptimize(img);
    }
    state.counters["peak_MB"] = peakMegabytes();
}
BENCHMARK(BM_MinimapImage200k)->Arg(0)->Arg(1)->ArgName("atlas")->Unit(benchmark::kMillisecond);

void BM_Search200k(benchmark::State &state) {
    auto rows = bigChangeList();
    for (auto _ : state) {
        // The texts contain "compute" in lower case, so this spelling can match only when case is
        // ignored.
        auto hits = searchSide(*rows, QStringLiteral("Compute"), true);
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(BM_Search200k)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    // Has to be set before the application object is created, since Qt picks its platform plugin
    // there.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
