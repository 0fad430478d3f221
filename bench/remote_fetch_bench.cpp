// Fetches one file over HTTPS with the program's HTTP client (the test CA trusted in-process),
// for bench/remote_fetch_bench.sh, which serves the file with nginx and times curl beside it.
//   PELIDORN_BENCH_URL=https://127.0.0.1:PORT/big.bin PELIDORN_BENCH_CA=ca.pem remote_fetch_bench

#include "remote/remote_fetch.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QThread>

#include <benchmark/benchmark.h>

using namespace pelidorn;

static void BM_HttpsFetch(benchmark::State &state) {
    const QUrl url(qEnvironmentVariable("PELIDORN_BENCH_URL"));
    for (auto _ : state) {
        auto future = dispatchFetch(RemoteFetchRequest{HttpLocation{url}});
        // Sleep in the event loop until the fetch ends (a polling loop would take a core from it).
        QFutureWatcher<RemoteFetchResult> watcher;
        QEventLoop loop;
        QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(future);
        if (!future.isFinished())
            loop.exec();
        try {
            benchmark::DoNotOptimize(future.result().bytes.size());
        } catch (const std::exception &e) {
            state.SkipWithError(e.what());
            return;
        }
    }
}
BENCHMARK(BM_HttpsFetch)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificates(QSslCertificate::fromPath(qEnvironmentVariable("PELIDORN_BENCH_CA")));
    QSslConfiguration::setDefaultConfiguration(config);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
