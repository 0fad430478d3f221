// Undo history of a large document: 200 edits of one line each on a 200,000-line document, made
// the way the text view makes them (the lines before each edit recorded, then the edited lines
// stored), then all 200 undone. Counter added_MB: how much the resident memory grew over the 200
// edits, the document itself not counted. The time is that of the edits and the undos together.

#include "app/app_controller.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

using namespace pelidorn;

namespace {

qint64 residentBytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * 4096 : 0;
}

void BM_TwoHundredUndoStepsOnALargeDocument(benchmark::State &state) {
    const int lineCount = int(state.range(0));
    const QString path = QStringLiteral("/nonexistent/undo-bench/left.txt");
    for (auto _ : state) {
        QTemporaryDir dir;
        SettingsStore store(dir.filePath("s.ini"));
        AppController controller(store, AppStart{});
        controller.addComparisonTabFromUi(ComparisonType::file, path, QStringLiteral("/nonexistent/undo-bench/r.txt"));
        QStringList lines; // the view's own copy of the side's lines
        lines.reserve(lineCount);
        for (int i = 0; i < lineCount; ++i)
            lines << QStringLiteral("line %1 of a long document, with a little text after it").arg(i);
        controller.setDocumentLines(path, lines);
        const qint64 before = residentBytes();
        for (int step = 0; step < 200; ++step) {
            controller.recordEdit(path, lines);
            lines[int((qint64(step) * 997) % lineCount)] += QLatin1Char('x');
            controller.setDocumentLines(path, lines);
        }
        state.counters["added_MB"] = double(residentBytes() - before) / 1e6;
        lines.clear();
        int undone = 0;
        while (controller.undoLastEdit())
            ++undone;
        state.counters["undone"] = undone;
        const auto restored = controller.documentLines(path);
        state.counters["restored_first_line_ok"] =
            restored && restored->first() == QStringLiteral("line 0 of a long document, with a little text after it");
    }
}
BENCHMARK(BM_TwoHundredUndoStepsOnALargeDocument)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
