// The console's JSON output of a 300,000-line comparison, the writer alone: the rows are made
// before the timing starts, and the JSON text goes through the console's output sink to
// /dev/null (the cost of a terminal or a file is not the writer's). Every seventh row is modified,
// some lines hold quotes, backslashes, tabs and non-ASCII text. Each case reports its time, the
// output size, and as peak_MB the most resident memory the writing added above what the rows
// already held (VmHWM, reset before the case, less the resident size before it).
//
//   TextRowsJsonWriter: the row writer by itself.
//   TextComparisonJson: the console's last step from the rows and the two files' bytes (the byte
//                       check of equal rows, then the writer).

#include "app/headless_output.h"

#include <benchmark/benchmark.h>

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <random>

using namespace pelidorn;

namespace {

constexpr int kRows = 300000;

double statusMegabytes(const char *field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

void resetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

QString sourceLine(std::mt19937 &rng, int i) {
    switch (i % 11) {
    case 3:
        return QStringLiteral("    printf(\"%1 \\\"quoted\\\" value: %d\\n\", v%2);").arg(i).arg(rng() % 97);
    case 6:
        return QStringLiteral("\tlabel_%1 = \"caf\u00e9 \u20ac %2\"; // \u65e5\u672c").arg(i).arg(rng() % 1009);
    case 9:
        return QStringLiteral("}");
    default:
        return QStringLiteral("    value_%1 = compute(%2, buffer[%3], options.flags | FLAG_%4);")
            .arg(i)
            .arg(rng() % 97)
            .arg(i % 64)
            .arg(rng() % 13);
    }
}

struct Comparison {
    DiffRows rows;
    QByteArray leftBytes, rightBytes;
};

const Comparison &comparison() {
    static const Comparison c = [] {
        Comparison out;
        std::mt19937 rng(300);
        out.rows.reserve(kRows);
        for (int i = 1; i <= kRows; ++i) {
            const QString left = sourceLine(rng, i);
            const QString right = i % 7 == 0 ? left + QStringLiteral(" /* edited */") : left;
            out.rows.append(i % 7 == 0 ? DiffLine::modified(i, i, left, right) : DiffLine::same(i, i, left, right));
            out.leftBytes += left.toUtf8() + '\n';
            out.rightBytes += right.toUtf8() + '\n';
        }
        return out;
    }();
    return c;
}

// The sink the console writes to, its target /dev/null; counts the bytes handed over.
struct NullOutput {
    int fd = ::open("/dev/null", O_WRONLY);
    qint64 bytes = 0;
    ~NullOutput() { ::close(fd); }
    std::function<bool(const QByteArray &)> target() {
        return [this](const QByteArray &b) {
            bytes += b.size();
            return ::write(fd, b.constData(), size_t(b.size())) == b.size();
        };
    }
};

// Times `write` (which writes the comparison's JSON to the sink) and reports its output and the
// memory it added.
template <typename Write>
void timeWriting(benchmark::State &state, const Write &write) {
    const Comparison &c = comparison();
    const double before = statusMegabytes("VmRSS:");
    resetPeak();
    qint64 bytes = 0;
    for (auto _ : state) {
        NullOutput out;
        {
            OutputSink sink(out.target());
            write(c, sink);
        }
        bytes = out.bytes;
    }
    state.counters["peak_MB"] = statusMegabytes("VmHWM:") - before;
    state.counters["output_MB"] = double(bytes) / (1024.0 * 1024.0);
    state.SetItemsProcessed(state.iterations() * kRows);
    state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_TextRowsJsonWriter(benchmark::State &state) {
    timeWriting(state, [](const Comparison &c, OutputSink &sink) {
        TextRowsJsonWriter writer(sink);
        for (const DiffLine &row : c.rows)
            writer.add(row);
        writer.finish();
    });
}
BENCHMARK(BM_TextRowsJsonWriter)->Unit(benchmark::kMillisecond);

void BM_TextComparisonJson(benchmark::State &state) {
    timeWriting(state, [](const Comparison &c, OutputSink &sink) {
        benchmark::DoNotOptimize(writeTextComparison(c.rows, QStringLiteral("left.c"), QStringLiteral("right.c"),
                                                     c.leftBytes, c.rightBytes, QStringLiteral("json"),
                                                     defaultDiffOptions(), sink));
    });
}
BENCHMARK(BM_TextComparisonJson)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
