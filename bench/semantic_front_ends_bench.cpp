// Parse entries of the Java, Python and Dart front ends (lex, parse, convert) on sources of
// several thousand lines: a numbered unit of typical code repeated, so that names differ.
#include "semantic/lang/dart/dart_front_end.h"
#include "semantic/lang/java/java_front_end.h"
#include "semantic/lang/python/python_front_end.h"

#include <benchmark/benchmark.h>

using namespace pelidorn::semantic;

namespace {

// Builds one large source string per language by numbering and joining copies of a template, then
// times a parse entry on it. The three benchmarks differ only in the template and the parse
// function they hand to the shared runner, so their figures are taken the same way. The source is
// built before the timed loop, and each iteration parses the same unchanged string.
constexpr int kUnits = 400;

// arg() puts the number in place of every %1 in the unit, so the class name and its other mentions
// agree: for i = 7 the Dart unit says Ledger7 in all its places. A unit must hold no other %
// followed by a digit, or arg() could take that as a place marker too.
QString repeated(const char *unit) {
    QString out;
    for (int i = 0; i < kUnits; ++i)
        out += QString::fromUtf8(unit).arg(i);
    return out;
}

// 26 lines, so 400 copies give 10,400. The blank line at the end keeps neighbouring classes apart.
const char *kJava = R"(/** Keeps the accounts of branch %1. */
public final class Ledger%1<T extends Entry> implements Iterable<T> {
    private static final int LIMIT = 100;
    private final java.util.List<T> items = new java.util.ArrayList<>();

    @Override
    public java.util.Iterator<T> iterator() { return items.iterator(); }

    public int total(boolean strict) throws java.io.IOException {
        if (!strict) {
            return 0;
        }
        int sum = 0;
        for (T item : items) sum += item.amount();
        for (int i = 0; i < items.size(); i++) {
            if (items.get(i).closed()) continue;
        }
        try {
            audit(sum);
        } catch (IllegalStateException e) {
            log(e);
        }
        return sum > LIMIT ? LIMIT : sum;
    }
}

)";

const char *kPython = R"(class Ledger%1(Base):
    """Keeps the accounts of branch %1."""
    limit = 100

    @property
    def size(self) -> int:
        return len(self.items)

    def total(self, strict=False):
        if not strict:
            return 0
        total = 0
        for item in self.items:
            total += item.amount
        while True:
            if total > self.limit:
                break
            total += 1
        with open(self.path) as f:
            f.write(str(total))
        return total if strict else None


)";

const char *kDart = R"(/// Keeps the accounts of branch %1.
class Ledger%1<T extends Entry> extends Base with Audit implements Comparable<Ledger%1> {
  final List<T> items = [];
  static const limit = 100;

  int get size => items.length;

  @override
  int compareTo(Ledger%1 other) => size - other.size;

  int total(bool strict) {
    if (!strict) return 0;
    var sum = 0;
    for (final item in items) sum += item.amount;
    for (var i = 0; i < items.length; i++) {
      if (items[i].closed) continue;
    }
    return sum > limit ? limit : sum;
  }
}

)";

// The tree is local to the loop body, so releasing what it owns is timed along with the parse.
template <class Parse> void run(benchmark::State &state, const char *unit, Parse parse) {
    const QString src = repeated(unit);
    for (auto _ : state) {
        auto root = parse(src);
        if (!root)
            state.SkipWithError("the source did not parse");
        benchmark::DoNotOptimize(root);
    }
    state.counters["lines"] = double(src.count(QLatin1Char('\n')));
    // A QString holds two bytes per UTF-16 unit, so the rate counts bytes in memory, not the size
    // of a UTF-8 file.
    state.SetBytesProcessed(int64_t(state.iterations()) * src.size() * 2);
}

void BM_ParseJava(benchmark::State &state) { run(state, kJava, java::parseJava); }
void BM_ParsePython(benchmark::State &state) { run(state, kPython, python::parsePython); }
void BM_ParseDart(benchmark::State &state) { run(state, kDart, dart::parseDart); }

} // namespace

BENCHMARK(BM_ParseJava)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParsePython)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseDart)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
