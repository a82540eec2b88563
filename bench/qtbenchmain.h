#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <functional>

namespace folio::bench {

// Runs the event loop until `done` holds, looking every millisecond (the loop sleeps in between,
// so the engine's processes keep the cores). Returns false on timeout.
inline bool spinUntil(const std::function<bool()> &done, int timeoutMs = 600000)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer tick;
    QElapsedTimer t;
    t.start();
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (done() || t.elapsed() > timeoutMs)
            loop.quit();
    });
    tick.start(1);
    loop.exec();
    return done();
}

// The engine needs an application object (sharing GL contexts) alive for every benchmark;
// `atExit` drops what the benchmarks kept so it goes before the application does.
template <typename AtExit>
int RunQtBenchmarks(int argc, char **argv, AtExit atExit)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // The editor's settings (its recent files) go to a scratch folder, never the user's own.
    QTemporaryDir settings;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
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
