// Reading JSON the program is handed (workspaces, autosave, profiles): a workspace with one wide
// tab object (200,000 members, about 2.3 MB), which the library's ordered reader takes time
// quadratic in to build, and a 16 MB one near the workspace size cap.
#include "app/workspace.h"
#include "engine/json_read.h"

#include <QTemporaryDir>
#include <QFile>

#include <benchmark/benchmark.h>

using namespace pelidorn;

namespace {

QByteArray wideWorkspace(int members) {
    QByteArray text = R"({"tabs":[{"type":"file","leftPath":"/l",)";
    for (int i = 0; i < members; ++i)
        text += "\"k" + QByteArray::number(i) + "\":0,";
    text += R"("rightPath":"/r"}]})";
    return text;
}

void BM_WideObject(benchmark::State &state) {
    const QByteArray text = wideWorkspace(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(parseBoundedJson(text));
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_WideObject)->Arg(200000)->Arg(1400000)->Unit(benchmark::kMillisecond);

void BM_WorkspaceFileWide(benchmark::State &state) {
    QTemporaryDir dir;
    const QString path = dir.filePath("wide.pelidorn");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(wideWorkspace(200000));
    f.close();
    for (auto _ : state)
        benchmark::DoNotOptimize(readWorkspaceFile(path));
}
BENCHMARK(BM_WorkspaceFileWide)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
