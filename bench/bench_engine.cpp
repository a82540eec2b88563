// The engine bridge's costs: the round trip of a trivial synchronous DOM call, and bringing a
// 10 MB document's markup across compared with the engine computing it in JavaScript.
//
// Run headless: QT_QPA_PLATFORM=offscreen ./bench_engine (as root also QTWEBENGINE_DISABLE_SANDBOX=1).

#include "engine/testaccess.h"
#include "engine/webbrowser.h"
#include "qtbenchmain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWidget>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>
#include <unistd.h>
#include <vector>

using namespace folio::engine;

namespace {

struct Engine {
    QTemporaryDir dir;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    WebBrowser *browser = new WebBrowser(window.get());

    Engine()
    {
        window->resize(800, 600);
        browser->widget()->setGeometry(0, 0, 800, 600);
        window->show();
        browser->setCallTimeout(120000);
    }

    void load(const QByteArray &html)
    {
        const QString path = dir.filePath(QStringLiteral("page.html"));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(html);
        f.close();
        QSignalSpy complete(browser, &WebBrowser::DocumentComplete);
        browser->Navigate(path);
        complete.wait(60000);
    }

    // A plain runJavaScript round trip through a nested event loop, without the layer's protocol.
    QVariant raw(const QString &script)
    {
        QVariant result;
        QEventLoop loop;
        PageForTesting(*browser)->runJavaScript(script, QWebEngineScript::ApplicationWorld, [&](const QVariant &v) {
            result = v;
            loop.quit();
        });
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        return result;
    }
};

Engine &engine()
{
    static Engine *e = new Engine; // lives until exit: the engine dislikes being torn down at exit
    return *e;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// Median over 1,000 calls of a trivial DOM read through the bridge.
void BM_BridgeRoundTrip(benchmark::State &state)
{
    Engine &e = engine();
    e.load("<html><body><p>x</p></body></html>");
    HtmlElement body = *e.browser->Document()->body();
    for (auto _ : state) {
        std::vector<double> ms;
        ms.reserve(1000);
        for (int i = 0; i < 1000; ++i) {
            QElapsedTimer t;
            t.start();
            benchmark::DoNotOptimize(body.tagName());
            ms.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        state.counters["median_ms"] = median(ms);
        state.counters["p99_ms"] = percentile(ms, 0.99);
    }
}
BENCHMARK(BM_BridgeRoundTrip)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

// The same with a bare runJavaScript, for comparison.
void BM_RawRoundTrip(benchmark::State &state)
{
    Engine &e = engine();
    for (auto _ : state) {
        std::vector<double> ms;
        ms.reserve(1000);
        for (int i = 0; i < 1000; ++i) {
            QElapsedTimer t;
            t.start();
            benchmark::DoNotOptimize(e.raw(QStringLiteral("1")));
            ms.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        state.counters["median_ms"] = median(ms);
    }
}
BENCHMARK(BM_RawRoundTrip)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

// A document whose outerHTML is about 10 million characters (69,000 paragraphs), built in place:
// loading such a file takes the engine's parser many seconds and is not what is measured here.
HtmlElement bigDocument()
{
    static bool built = false;
    Engine &e = engine();
    if (!built) {
        built = true;
        e.load("<html><head><title>big</title></head><body></body></html>");
        EvaluateForTesting(
            *e.browser,
            QStringLiteral("var parts = [];"
                           "for (var i = 0; i < 69000; ++i)"
                           "  parts.push('<p class=\"c' + (i % 7) + '\">Paragraph ' + i + ' \u65e5\u672c\u8a9e with "
                           "some text to fill "
                           "the line of this paragraph, <b>bold</b> and <i>italic</i> and more words.</p>');"
                           "document.body.innerHTML = parts.join('\\n');"));
        // Let the engine lay the page out before anything is timed.
        QEventLoop loop;
        QTimer::singleShot(3000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return *e.browser->Document()->documentElement();
}

double msSince(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e6; }

// The document's outerHTML brought back as a QString through the bridge, against the engine
// computing the same text in JavaScript (only its length comes back). The two are measured in
// turns so that a busy machine weighs on both alike; the counters are medians in milliseconds.
void BM_OuterHTMLTransfer(benchmark::State &state)
{
    HtmlElement root = bigDocument();
    Engine &e = engine();
    std::vector<double> transfer, compute, binary;
    qint64 chars = 0;
    for (auto _ : state) {
        for (int i = 0; i < 7; ++i) {
            QElapsedTimer t;
            t.start();
            benchmark::DoNotOptimize(e.raw(QStringLiteral("document.documentElement.outerHTML.length")));
            compute.push_back(msSince(t));
            t.start();
            chars = root.outerHTML().size();
            transfer.push_back(msSince(t));
            // Another way across, for comparison: UTF-8 bytes in an ArrayBuffer.
            t.start();
            const QVariant bytes = e.raw(
                QStringLiteral("new TextEncoder().encode(document.documentElement.outerHTML)"));
            benchmark::DoNotOptimize(QString::fromUtf8(bytes.toByteArray()).size());
            binary.push_back(msSince(t));
        }
    }
    state.counters["chars"] = double(chars);
    state.counters["compute_ms"] = median(compute);
    state.counters["transfer_ms"] = median(transfer);
    state.counters["utf8_bytes_ms"] = median(binary);
    state.counters["ratio"] = median(transfer) / median(compute);
}
BENCHMARK(BM_OuterHTMLTransfer)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return folio::bench::RunQtBenchmarks(argc, argv);
}
