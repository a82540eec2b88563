#pragma once

#include <QApplication>
#include <benchmark/benchmark.h>

namespace folio::bench {

// The engine needs an application object (sharing GL contexts) alive for every benchmark;
// `atExit` drops what the benchmarks kept so it goes before the application does.
template <typename AtExit>
int RunQtBenchmarks(int argc, char **argv, AtExit atExit)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    atExit();
    return 0;
}

inline int RunQtBenchmarks(int argc, char **argv)
{
    return RunQtBenchmarks(argc, argv, [] {});
}

} // namespace folio::bench
