// The semantic comparison against the histogram line diff on a Go source of several thousand
// lines and an edited copy (changed bodies and signatures, added, removed and moved functions,
// comment edits). Prints the ratio of their wall and CPU times; the semantic path should stay within 3x.
#include "bench/semantic_rows_digest.h"
#include "engine/line_diff.h"
#include "semantic/install.h"
#include "semantic/matcher.h"
#include "semantic/lang/go/go_front_end.h"
#include "semantic/lang/go/go_lexer.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

using namespace pelidorn;

namespace {

// One unit of realistic Go: a type, its methods and helpers, numbered so that names differ.
QString unit(int i, bool edited) {
    // The number goes into the type and function names, so unit 12 yields Cache12, entry12 and
    // shardFor12. The text depends only on i and edited: an unedited unit is 83 lines long, and
    // with edited set the remainders of i below decide which changes it gets.
    const QString n = QString::number(i);
    QString s;
    s += QStringLiteral("// Cache%1 keeps recently used records of shard %1.\n").arg(n);
    s += QStringLiteral("type Cache%1 struct {\n\tmu    sync.Mutex\n\titems map[string]*entry%1\n\tlimit int\n"
                        "\thits, misses uint64\n}\n\n").arg(n);
    s += QStringLiteral("type entry%1 struct {\n\tkey     string\n\tvalue   []byte\n\texpires time.Time\n}\n\n").arg(n);
    s += QStringLiteral("// NewCache%1 makes an empty cache that holds at most limit entries; a\n"
                        "// limit of zero or less picks the default size.\n").arg(n);
    // The default limit runs from 64 to 70 with i, so the units differ by more than their number:
    // unit 10 gets 64 + 10 % 7 = 67. It is the same on both sides and is no edit.
    s += QStringLiteral("func NewCache%1(limit int) *Cache%1 {\n\tif limit <= 0 {\n\t\tlimit = %2\n\t}\n"
                        "\treturn &Cache%1{items: make(map[string]*entry%1), limit: limit}\n}\n\n")
             .arg(n, QString::number(64 + i % 7));
    // Changed body: units 3, 12, 21 and so on up to 75, nine of the 80.
    const bool changeGet = edited && i % 9 == 3;
    // This comment holds no place marker, so it has no arg() call; Qt warns about an argument that
    // finds no marker. Its lines are the same in each unit, so a line diff meets them 80 times a
    // side.
    s += QStringLiteral("// Get returns the value stored under key and whether it was present and\n"
                        "// not yet expired. A miss is counted; an expired entry stays in the map\n"
                        "// until the next eviction, so Len may count it.\n");
    s += QStringLiteral("func (c *Cache%1) Get(key string) ([]byte, bool) {\n\tc.mu.Lock()\n\tdefer c.mu.Unlock()\n"
                        "\te, ok := c.items[key]\n\tif !ok || time.Now().After(e.expires) {\n\t\tc.misses++\n"
                        "\t\treturn nil, false\n\t}\n\tc.hits++\n\treturn e.value, true\n}\n\n")
             .arg(n);
    // The replacement runs over all the text built so far, which is right only because the counted
    // miss with two tabs before it occurs in Get alone. One line becomes two, so the edited unit
    // grows by a line. The text must match the literal above exactly, or the edit silently
    // disappears.
    if (changeGet)
        s.replace(QStringLiteral("\t\tc.misses++\n"), QStringLiteral("\t\tc.misses += 1\n\t\tc.evictExpired()\n"));
    // Changed signature: units 5, 16, 27 and so on, seven in all. Only the func line differs; the
    // body stays.
    const QString putSig = edited && i % 11 == 5 ? QStringLiteral("ttl time.Duration, force bool")
                                                 : QStringLiteral("ttl time.Duration");
    s += QStringLiteral("// Put stores value under key for ttl. When the cache is full the entry\n"
                        "// that expires first is dropped to make room. An empty key is refused.\n");
    s += QStringLiteral("func (c *Cache%1) Put(key string, value []byte, %2) error {\n\tif key == \"\" {\n"
                        "\t\treturn errors.New(\"cache: empty key\")\n\t}\n\tc.mu.Lock()\n\tdefer c.mu.Unlock()\n"
                        "\tif len(c.items) >= c.limit {\n\t\tc.evictOldest()\n\t}\n"
                        "\tc.items[key] = &entry%1{key: key, value: value, expires: time.Now().Add(ttl)}\n"
                        "\treturn nil\n}\n\n")
             .arg(n, putSig);
    s += QStringLiteral("// evictOldest drops the entry that expires first. The caller holds c.mu.\n");
    s += QStringLiteral("func (c *Cache%1) evictOldest() {\n\tvar oldest *entry%1\n\tfor _, e := range c.items {\n"
                        "\t\tif oldest == nil || e.expires.Before(oldest.expires) {\n\t\t\toldest = e\n\t\t}\n\t}\n"
                        "\tif oldest != nil {\n\t\tdelete(c.items, oldest.key)\n\t}\n}\n\n")
             .arg(n);
    // Comment edit: units 1, 6, 11 and so on, 16 in all. The function under the comment is
    // untouched.
    const QString comment = edited && i % 5 == 1 ? QStringLiteral("// Stats reports the hit ratio so far.\n")
                                                 : QStringLiteral("// Stats reports hits and misses.\n");
    s += comment;
    s += QStringLiteral("func (c *Cache%1) Stats() (hits, misses uint64, ratio float64) {\n\tc.mu.Lock()\n"
                        "\tdefer c.mu.Unlock()\n\ttotal := c.hits + c.misses\n\tif total == 0 {\n"
                        "\t\treturn 0, 0, 0\n\t}\n\treturn c.hits, c.misses, float64(c.hits) / float64(total)\n}\n\n")
             .arg(n);
    // Removed function: units 7, 20, 33, 46, 59 and 72 lack their six lines in the edited copy.
    if (!(edited && i % 13 == 7))
        s += QStringLiteral("func shardFor%1(key string) int {\n\th := fnv.New32a()\n\th.Write([]byte(key))\n"
                            "\treturn int(h.Sum32() %% %2)\n}\n\n")
                 .arg(n, QString::number(16 + i % 5));
    // Added function: only the edited units 2, 19, 36, 53 and 70 have it, so it has no counterpart
    // on the left.
    if (edited && i % 17 == 2)
        s += QStringLiteral("func (c *Cache%1) Len() int {\n\tc.mu.Lock()\n\tdefer c.mu.Unlock()\n"
                            "\treturn len(c.items)\n}\n\n").arg(n);
    return s;
}

// The two sides as lists of lines without their line ends, the form computeLineDiff() takes.
struct Inputs {
    QStringList left;
    QStringList right;
};

// Built once, on the first call, and then shared by all the benchmarks and by main(), so they all
// compare the same text. The callers fetch it before their timed part, which keeps the building
// out of the figures. The reference stays valid until the program ends.
const Inputs &inputs() {
    static const Inputs in = [] {
        const QString head = QStringLiteral("package cache\n\nimport (\n\t\"errors\"\n\t\"hash/fnv\"\n\t\"sync\"\n"
                                            "\t\"time\"\n)\n\n");
        QString l = head, r = head;
        // With the nine lines of the head this makes 9 + 80 * 83 = 6,649 lines on the left, and
        // one more list entry for the empty text after the last line end.
        const int units = 80;
        QStringList moved;
        for (int i = 0; i < units; ++i) {
            l += unit(i, false);
            // A few units move to the end of the edited copy.
            if (i % 23 == 4)
                moved << unit(i, true);
            else
                r += unit(i, true);
        }
        // Units 4, 27, 50 and 73 follow unit 79, in that order. Unit 27 also has a changed
        // signature (27 % 11 = 5), so one unit is both moved and edited. Each unit ends with an
        // empty line, which lets them be joined in any order.
        for (const QString &m : moved)
            r += m;
        // The nine longer Get bodies, six removed and five added functions of six lines each give
        // the right side 9 - 36 + 30 = 3 entries more: 6,653 against 6,650.
        return Inputs{l.split(QLatin1Char('\n')), r.split(QLatin1Char('\n'))};
    }();
    return in;
}


// Differs from the options of the histogram run in the algorithm and the language alone, so the
// ratio printed at the end compares just these. The language is named here because the input is
// bare lines with no file name.
DiffOptions semanticOptions() {
    return defaultDiffOptions().withAlgorithm(DiffAlgorithm::semantic).withLanguage(QStringLiteral("go"));
}

void BM_Histogram(benchmark::State &state) {
    const Inputs &in = inputs();
    for (auto _ : state)
        benchmark::DoNotOptimize(computeLineDiff(in.left, in.right, defaultDiffOptions()));
    state.counters["lines"] = double(in.left.size());
}

void BM_Semantic(benchmark::State &state) {
    const Inputs &in = inputs();
    for (auto _ : state)
        benchmark::DoNotOptimize(computeLineDiff(in.left, in.right, semanticOptions()));
    state.counters["lines"] = double(in.left.size());
}

// The parts of the semantic path: lexing, parsing with tree building, for one side.
void BM_LexGo(benchmark::State &state) {
    // Joined before the loop, so that only the lexer is timed. The empty last entry of the list
    // gives the text its final line end back.
    const QString text = inputs().left.join(QLatin1Char('\n'));
    for (auto _ : state)
        benchmark::DoNotOptimize(semantic::go::lexGo(text));
}

void BM_ParseGo(benchmark::State &state) {
    const QString text = inputs().left.join(QLatin1Char('\n'));
    for (auto _ : state)
        benchmark::DoNotOptimize(semantic::go::parseGo(text));
}

void BM_MatchTrees(benchmark::State &state) {
    const Inputs &in = inputs();
    // Both trees are parsed once, outside the loop, and every iteration matches the same two. The
    // figure therefore leaves out lexing and parsing, which BM_Semantic is there to show in the
    // whole.
    const auto left = semantic::go::parseGo(in.left.join(QLatin1Char('\n')));
    const auto right = semantic::go::parseGo(in.right.join(QLatin1Char('\n')));
    const QString go = QStringLiteral("go");
    for (auto _ : state)
        benchmark::DoNotOptimize(semantic::matchUsirTrees(in.left, in.right, go, left, semanticOptions(), go, right));
}

// The benchmarks run in the order of these lines. Their CPU column counts the calling thread only,
// which is the library's default; medianMs() below reads the clock of the whole process instead.
BENCHMARK(BM_MatchTrees)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LexGo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseGo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Histogram)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Semantic)->Unit(benchmark::kMillisecond);

// Milliseconds with the fraction kept: 2 s and 500,000 ns give 2000.5. Only the difference of two
// readings of the same clock means anything.
double clockMs(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Work spread over several threads can make cpu larger than wall.
struct Timing {
    double cpu;  // process CPU time: all the work, on every thread
    double wall; // what the user waits for
};

// Sorts the two series separately, so the CPU and the wall median may come from different runs.
// With 21 runs index 10 is the true middle, ten values on either side, and a few disturbed runs do
// not shift it much.
Timing medianMs(const DiffOptions &options) {
    const Inputs &in = inputs();
    std::vector<double> cpu, wall;
    for (int i = 0; i < 21; ++i) {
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
    // Comes before the first comparison, since the benchmarks already ask for the semantic
    // algorithm.
    installSemanticDiff();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();

    // From here on it is plain code, not a registered benchmark, so it runs whatever
    // --benchmark_filter selects.
    const Inputs &in = inputs();
    bool headers = false;
    const DiffRows rows = computeLineDiff(in.left, in.right, semanticOptions());
    // A single entity header row is enough as the sign that the semantic path ran. Without this
    // check a fallback to a line diff would pass for a very good ratio.
    for (const DiffLine &row : rows)
        headers = headers || row.isEntityHeader;
    // The input is generated alike in each run, so digests of two builds can be compared to see
    // whether the rows changed.
    std::printf("rows: %lld, digest %016llx\n", (long long)rows.size(), (unsigned long long)rowsDigest(rows));
    const Timing hist = medianMs(defaultDiffOptions());
    const Timing sem = medianMs(semanticOptions());
    std::printf("Go source: %lld lines left, %lld right; semantic path taken: %s\n", (long long)in.left.size(),
                (long long)in.right.size(), headers ? "yes" : "NO (fell back)");
    // Semantic over histogram: 10 ms against 4 ms prints 2.50. The target is only printed; the
    // exit code stays 0 when the ratio is above it.
    std::printf("wall: histogram %.2f ms, semantic %.2f ms, ratio %.2f (target <= 3)\n", hist.wall, sem.wall,
                sem.wall / hist.wall);
    std::printf("cpu:  histogram %.2f ms, semantic %.2f ms, ratio %.2f\n", hist.cpu, sem.cpu, sem.cpu / hist.cpu);
    return 0;
}
