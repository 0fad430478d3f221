// The C++ front end on a source of several thousand lines and an edited copy (changed bodies
// and signatures, added and removed methods, comment edits): lexing, parsing with tree building,
// and the whole semantic comparison against the histogram line diff, whose ratio is printed.
#include "bench/semantic_rows_digest.h"
#include "engine/line_diff.h"
#include "semantic/install.h"
#include "semantic/matcher.h"
#include "semantic/lang/cpp/c_front_end.h"
#include "semantic/lang/cpp/c_lexer.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

using namespace pelidorn;

namespace {

// One unit of everyday C++: a class with members and out-of-class definitions.
QString unit(int i, bool edited) {
    // Gives 47 lines when edited is false. As the text depends only on i and edited, two calls
    // with the same arguments agree, and the sides differ just where a condition below tests
    // edited.
    const QString n = QString::number(i);
    QString s;
    s += QStringLiteral("// Pool%1 hands out buffers of one size.\n").arg(n);
    // The initial limit_ runs from 8 to 12 with i (unit 13 gets 8 + 13 % 5 = 11) and is the same
    // on both sides. The members declared here are defined outside the class below, so the front
    // end meets both forms.
    s += QStringLiteral("template <typename T>\nclass Pool%1 : public PoolBase {\npublic:\n"
                        "    explicit Pool%1(std::size_t limit) : limit_{limit} {}\n"
                        "    ~Pool%1() override;\n    T *acquire();\n    void release(T *item);\n"
                        "    std::size_t size() const { return items_.size(); }\n\nprivate:\n"
                        "    std::vector<std::unique_ptr<T>> items_;\n    std::size_t limit_ = %2;\n};\n\n")
             .arg(n, QString::number(8 + i % 5));
    s += QStringLiteral("template <typename T>\nPool%1<T>::~Pool%1() { items_.clear(); }\n\n").arg(n);
    // Changed body: units 3, 12, 21 and so on up to 75, nine in all. Both variants are two lines
    // long, so the edit shifts no later line.
    const QString acquireBody = edited && i % 9 == 3
                                    ? QStringLiteral("    if (items_.empty())\n        return grow(2);\n")
                                    : QStringLiteral("    if (items_.empty())\n        return new T();\n");
    // The two-argument arg() fills %1 and %2 in one pass, so the inserted body is not itself
    // searched for markers.
    s += QStringLiteral("template <typename T>\nT *Pool%1<T>::acquire()\n{\n%2"
                        "    T *item = items_.back().release();\n    items_.pop_back();\n    return item;\n}\n\n")
             .arg(n, acquireBody);
    // Changed signature: units 5, 16, 27 and so on, seven in all. It touches the definition only;
    // the declaration in the class text above is the same on both sides.
    const QString releaseSig = edited && i % 11 == 5 ? QStringLiteral("T *item, bool wipe") : QStringLiteral("T *item");
    s += QStringLiteral("template <typename T>\nvoid Pool%1<T>::release(%2)\n{\n"
                        "    for (std::size_t k = 0; k < items_.size(); ++k) {\n"
                        "        if (items_[k].get() == item)\n            return;\n    }\n"
                        "    if (items_.size() < limit_)\n        items_.emplace_back(item);\n    else\n"
                        "        delete item;\n}\n\n")
             .arg(n, releaseSig);
    // The condition of ?: is the whole of edited && i % 5 == 1, and += takes the chosen text.
    // Units 1, 6, 11 and so on, 16 in all, get the longer comment.
    s += edited && i % 5 == 1 ? QStringLiteral("/* Hash of a key, spread over the shards. */\n")
                              : QStringLiteral("/* Hash of a key. */\n");
    // Removed function: units 7, 20, 33, 46, 59 and 72 lose its five lines in the edited copy. The
    // comment line before it is added in any case and stays.
    if (!(edited && i % 13 == 7))
        s += QStringLiteral("static inline unsigned shardFor%1(const std::string &key)\n{\n"
                            "    return std::hash<std::string>{}(key) %% %2u;\n}\n\n")
                 .arg(n, QString::number(16 + i % 5));
    return s;
}

// One entry a line, without the line ends; left is the unedited side.
struct Inputs {
    QStringList left;
    QStringList right;
};

// The static is filled on the first call and shared from then on. Callers take it before they
// start timing, so generating the text is not measured.
const Inputs &inputs() {
    static const Inputs in = [] {
        const QString head = QStringLiteral("#include <memory>\n#include <string>\n#include <vector>\n\n"
                                            "namespace pools {\n\n");
        QString l = head, r = head;
        // All units keep their places here; none is moved, and the edits only change or remove
        // text. The left side has 6 + 80 * 47 + 1 = 3,767 lines, and the right side 6 * 5 = 30
        // fewer.
        for (int i = 0; i < 80; ++i) {
            l += unit(i, false);
            r += unit(i, true);
        }
        // Closes the namespace that the head opens. All units lie inside it, so they are nested
        // one level down rather than at the top of the file.
        l += QStringLiteral("} // namespace pools\n");
        r += QStringLiteral("} // namespace pools\n");
        return Inputs{l.split(QLatin1Char('\n')), r.split(QLatin1Char('\n'))};
    }();
    return in;
}

// Apart from the algorithm and the language these are the default options, which the histogram
// runs use unchanged.
DiffOptions semanticOptions() {
    return defaultDiffOptions().withAlgorithm(DiffAlgorithm::semantic).withLanguage(QStringLiteral("cpp"));
}

void BM_LexCpp(benchmark::State &state) {
    // The text is put together once, before the loop, so the join does not count as lexing.
    const QString text = inputs().left.join(QLatin1Char('\n'));
    for (auto _ : state)
        benchmark::DoNotOptimize(semantic::cpp::lexC(text, true, &semantic::cpp::cppKeywords()));
}

void BM_ParseCpp(benchmark::State &state) {
    // Same text as for BM_LexCpp, so the two figures can be set side by side.
    const QString text = inputs().left.join(QLatin1Char('\n'));
    for (auto _ : state)
        benchmark::DoNotOptimize(semantic::cpp::parseCpp(text));
}

void BM_Histogram(benchmark::State &state) {
    const Inputs &in = inputs();
    for (auto _ : state)
        benchmark::DoNotOptimize(computeLineDiff(in.left, in.right, defaultDiffOptions()));
}

void BM_SemanticCpp(benchmark::State &state) {
    const Inputs &in = inputs();
    for (auto _ : state)
        benchmark::DoNotOptimize(computeLineDiff(in.left, in.right, semanticOptions()));
}

// The matcher alone on the two parsed trees: the rows of the namespace's nested line diff.
void BM_MatchTreesCpp(benchmark::State &state) {
    const Inputs &in = inputs();
    // Parsed ahead of the loop and then reused by every iteration, so that parsing stays out of
    // the matcher's time.
    const auto left = semantic::cpp::parseCpp(in.left.join(QLatin1Char('\n')));
    const auto right = semantic::cpp::parseCpp(in.right.join(QLatin1Char('\n')));
    const QString cpp = QStringLiteral("cpp");
    for (auto _ : state)
        benchmark::DoNotOptimize(semantic::matchUsirTrees(in.left, in.right, cpp, left, semanticOptions(), cpp, right));
}

// These lines set the running order, which differs from the order of the definitions. The unit
// changes only how times are shown.
BENCHMARK(BM_MatchTreesCpp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LexCpp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseCpp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Histogram)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SemanticCpp)->Unit(benchmark::kMillisecond);

// Seconds and nanoseconds in one number: 1 s and 250,000 ns give 1000.25. Subtract only readings
// of the same clock.
double clockMs(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

struct Timing {
    double cpu;  // process CPU time: all the work, on every thread
    double wall; // what the user waits for
};

// Medians rather than means, so one run disturbed by other work hardly counts. The run count is
// odd, which makes index 21 / 2 = 10 the exact middle. Each series is sorted by itself, so the
// pair need not belong to one run.
Timing medianMs(const DiffOptions &options) {
    const Inputs &in = inputs();
    std::vector<double> cpu, wall;
    for (int i = 0; i < 21; ++i) {
        // Both clocks are read around the same call, so one run serves both figures.
        const double c0 = clockMs(CLOCK_PROCESS_CPUTIME_ID), w0 = clockMs(CLOCK_MONOTONIC);
        benchmark::DoNotOptimize(computeLineDiff(in.left, in.right, options));
        cpu.push_back(clockMs(CLOCK_PROCESS_CPUTIME_ID) - c0);
        wall.push_back(clockMs(CLOCK_MONOTONIC) - w0);
    }
    std::sort(cpu.begin(), cpu.end());
    std::sort(wall.begin(), wall.end());
    return {cpu[cpu.size() / 2], wall[wall.size() / 2]};
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // Must stay ahead of the benchmarks, two of which compare or match with the semantic options.
    installSemanticDiff();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();

    const Inputs &in = inputs();
    bool headers = false;
    // An extra, untimed comparison: its rows serve the digest and the check that the semantic path
    // ran.
    const DiffRows rows = computeLineDiff(in.left, in.right, semanticOptions());
    for (const DiffLine &row : rows)
        headers = headers || row.isEntityHeader;
    std::printf("rows: %lld, digest %016llx\n", (long long)rows.size(), (unsigned long long)rowsDigest(rows));
    // The two algorithms are measured one after the other on the same input, 21 runs each, after
    // any benchmarks have finished.
    const Timing hist = medianMs(defaultDiffOptions());
    const Timing sem = medianMs(semanticOptions());
    std::printf("C++ source: %lld lines left, %lld right; semantic path taken: %s\n", (long long)in.left.size(),
                (long long)in.right.size(), headers ? "yes" : "NO (fell back)");
    // A ratio above the target changes nothing but the printed line; a script has to read it from
    // the output, as main() returns 0 either way.
    std::printf("wall: histogram %.2f ms, semantic %.2f ms, ratio %.2f (target <= 3)\n", hist.wall, sem.wall,
                sem.wall / hist.wall);
    std::printf("cpu:  histogram %.2f ms, semantic %.2f ms, ratio %.2f\n", hist.cpu, sem.cpu, sem.cpu / hist.cpu);
    return 0;
}
