// Undo history of a large document: 200 edits of one line each on a 200,000-line document, then
// all 200 undone. Two ways of making the edits: whole texts stored (the lines before each edit
// recorded, then the edited lines stored, as a caller that holds its own copy does), and edits of
// the shared document in place (as the text view makes them). Counter added_MB: how much the resident memory grew over the 200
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

// The edits made the one way or the other, then all undone.
void twoHundredUndoSteps(benchmark::State &state, bool inPlace) {
    const int lineCount = int(state.range(0));
    const QString path = QStringLiteral("/nonexistent/undo-bench/left.txt");
    const QString firstLine = QStringLiteral("line 0 of a long document, with a little text after it");
    for (auto _ : state) {
        QTemporaryDir dir;
        SettingsStore store(dir.filePath("s.ini"));
        AppController controller(store, AppStart{});
        controller.addComparisonTabFromUi(ComparisonType::file, path, QStringLiteral("/nonexistent/undo-bench/r.txt"));
        QStringList lines; // a caller's own copy of the side's lines (whole texts stored)
        lines.reserve(lineCount);
        for (int i = 0; i < lineCount; ++i)
            lines << QStringLiteral("line %1 of a long document, with a little text after it").arg(i);
        controller.setDocumentLines(path, lines);
        const auto document = controller.document(path);
        if (inPlace)
            lines.clear();
        const qint64 before = residentBytes();
        for (int step = 0; step < 200; ++step) {
            const int at = int((qint64(step) * 997) % lineCount);
            if (inPlace) {
                controller.recordEdit(path, document->lines());
                controller.editDocumentLines(path, at, 1, {document->lines().at(at) + QLatin1Char('x')});
            } else {
                controller.recordEdit(path, lines);
                lines[at] += QLatin1Char('x');
                controller.setDocumentLines(path, lines);
            }
        }
        state.counters["added_MB"] = double(residentBytes() - before) / 1e6;
        lines.clear();
        int undone = 0;
        while (controller.undoLastEdit())
            ++undone;
        state.counters["undone"] = undone;
        state.counters["restored_first_line_ok"] = document->lines().first() == firstLine;
    }
}

void BM_TwoHundredUndoStepsOnALargeDocument(benchmark::State &state) { twoHundredUndoSteps(state, false); }
BENCHMARK(BM_TwoHundredUndoStepsOnALargeDocument)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_TwoHundredUndoStepsOfEditsInPlace(benchmark::State &state) { twoHundredUndoSteps(state, true); }
BENCHMARK(BM_TwoHundredUndoStepsOfEditsInPlace)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
