#pragma once
// The main() of a benchmark that needs widgets: an offscreen application around Google
// Benchmark's own run, so the figures never depend on a display being present.

#include <benchmark/benchmark.h>

#include <QApplication>

#define PELIDORN_WIDGET_BENCHMARK_MAIN()                                                                   \
    int main(int argc, char **argv) {                                                                      \
        qputenv("QT_QPA_PLATFORM", "offscreen");                                                           \
        QApplication app(argc, argv);                                                                      \
        benchmark::Initialize(&argc, argv);                                                                \
        benchmark::RunSpecifiedBenchmarks();                                                               \
        benchmark::Shutdown();                                                                             \
        return 0;                                                                                          \
    }
