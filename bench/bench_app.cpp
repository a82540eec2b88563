// The editor window against the bare engine: start-up, the bridge's round trip, moving a 10 MB
// page's markup, the source pane taking it, saving it, and its recovery write.
//
// Run headless: QT_QPA_PLATFORM=offscreen (and QTWEBENGINE_DISABLE_SANDBOX=1 as root).

#include "app/findbar.h"
#include "app/tform1.h"
#include "app/unsavedwork.h"
#include "engine/testaccess.h"
#include "markup/markup.h"
#include "qtbenchmain.h"
#include "workspace/textfile.h"
#include "workspace/workspace.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEngineView>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>
#include <vector>

using namespace folio;

namespace {

// Runs the event loop until `signal` of `sender` fires (or a minute passes); returns the
// milliseconds from `clock`'s start to that moment.
template <class Sender, class Signal>
double waitForSignal(Sender *sender, Signal signal, const QElapsedTimer &clock)
{
    double at = -1;
    QEventLoop loop;
    auto c = QObject::connect(sender, signal, &loop, [&] {
        at = clock.nsecsElapsed() / 1e6;
        loop.quit();
    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(c);
    return at;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// ---- start-up ----------------------------------------------------------------------------------

struct EditorStart {
    double arrived = -1; // document-complete raised
    double handled = -1; // and the editor's handler done (page editable, source pane filled)
};

EditorStart startEditor()
{
    static QTemporaryDir dir;
    QDir(dir.filePath("folio-pages")).removeRecursively();
    QElapsedTimer clock;
    clock.start();
    TForm1 form(Locations(dir.filePath("folio"), PathStyle::Posix));
    form.show();
    // The same handler, run from here so that its start and end can be timed.
    QObject::disconnect(form.WebBrowser1, &engine::WebBrowser::DocumentComplete, &form, nullptr);
    EditorStart t;
    QEventLoop loop;
    QObject::connect(form.WebBrowser1, &engine::WebBrowser::DocumentComplete, &loop, [&](const QString &url) {
        t.arrived = clock.nsecsElapsed() / 1e6;
        form.WebBrowser1DocumentComplete(url);
        t.handled = clock.nsecsElapsed() / 1e6;
        loop.quit();
    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    return t;
}

double startBareView(const QString &file)
{
    QElapsedTimer clock;
    clock.start();
    QWidget window;
    window.resize(1210, 800);
    auto *view = new QWebEngineView(&window);
    view->setGeometry(0, 35, 1210, 629);
    view->load(QUrl::fromLocalFile(file));
    window.show();
    return waitForSignal(view, &QWebEngineView::loadFinished, clock);
}

// The engine layer alone, in the same window, to tell its share from the editor's.
double startEngineLayer(const QString &file)
{
    QElapsedTimer clock;
    clock.start();
    QWidget window;
    window.resize(1210, 800);
    engine::WebBrowser browser(&window);
    browser.widget()->setGeometry(0, 35, 1210, 629);
    browser.Navigate(file);
    window.show();
    return waitForSignal(&browser, &engine::WebBrowser::DocumentComplete, clock);
}

// Alternates the editor and the bare view so both see the same machine state; reports both medians.
void BM_StartUpToFirstDocumentComplete(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("folio.html");
    SaveTextAsUTF8(file, DefaultDocumentHTML(PathToFileURL(dir.path() + "/", PathStyle::Posix), "folio"));
    startEditor();
    startBareView(file); // warm all up: the engine's first start is paid once by any of them
    startEngineLayer(file);
    std::vector<double> arrived, handled, bare, layer;
    for (auto _ : state) {
        const EditorStart e = startEditor();
        const double b = startBareView(file), l = startEngineLayer(file);
        arrived.push_back(e.arrived);
        handled.push_back(e.handled);
        bare.push_back(b);
        layer.push_back(l);
        state.SetIterationTime(e.arrived / 1000);
    }
    state.counters["editor_ms"] = median(arrived);
    state.counters["editor_handled_ms"] = median(handled);
    state.counters["bare_view_ms"] = median(bare);
    state.counters["engine_layer_ms"] = median(layer);
    state.counters["ratio"] = median(arrived) / median(bare);
    state.counters["ratio_handled"] = median(handled) / median(bare);
}
BENCHMARK(BM_StartUpToFirstDocumentComplete)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

// ---- one loaded editor -------------------------------------------------------------------------

struct Editor {
    QTemporaryDir dir;
    std::unique_ptr<TForm1> form;
    double loadMs = 0;

    explicit Editor(const QByteArray &page = {})
    {
        if (!page.isEmpty()) {
            QDir().mkpath(dir.filePath("folio-pages"));
            QFile f(dir.filePath("folio-pages/folio.html"));
            f.open(QIODevice::WriteOnly);
            f.write(page);
        }
        QElapsedTimer clock;
        clock.start();
        form = std::make_unique<TForm1>(Locations(dir.filePath("folio"), PathStyle::Posix));
        form->show();
        loadMs = waitForSignal(form->WebBrowser1, &engine::WebBrowser::DocumentComplete, clock);
    }
    engine::HtmlDocument doc() const { return *form->GetHTMLDoc(); }
};

void BM_BridgeRoundTrip(benchmark::State &state)
{
    Editor editor;
    engine::HtmlDocument doc = editor.doc();
    std::vector<double> calls;
    for (auto _ : state) {
        calls.clear();
        for (int i = 0; i < 1000; ++i) {
            QElapsedTimer t;
            t.start();
            benchmark::DoNotOptimize(doc.designMode());
            calls.push_back(t.nsecsElapsed() / 1e6);
        }
    }
    state.counters["median_ms"] = median(calls);
    std::sort(calls.begin(), calls.end());
    state.counters["p99_ms"] = calls[calls.size() * 99 / 100];
}
BENCHMARK(BM_BridgeRoundTrip)->Iterations(3)->Unit(benchmark::kMillisecond);

// About 10 MB of markup on one line: the case that is hardest for the source pane.
QByteArray largePage()
{
    QByteArray body;
    const QByteArray para = "<p>段落 %1: Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod "
                            "tempor <b>incididunt</b> ut labore et dolore magna aliqua.</p>";
    for (int i = 0; body.size() < 10'000'000; ++i)
        body += QByteArray(para).replace("%1", QByteArray::number(i));
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>large</title></head><body>" + body
           + "</body></html>";
}

std::unique_ptr<Editor> g_large; // released before the application ends

Editor &largeEditor()
{
    if (!g_large)
        g_large = std::make_unique<Editor>(largePage());
    return *g_large;
}

void BM_LargePage_OuterHTMLTransfer(benchmark::State &state)
{
    Editor &editor = largeEditor();
    engine::HtmlDocument doc = editor.doc();
    std::vector<double> transfer, compute;
    qsizetype chars = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        chars = doc.documentElement()->outerHTML().size();
        transfer.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        benchmark::DoNotOptimize(
            engine::EvaluateForTesting(*editor.form->WebBrowser1, "document.documentElement.outerHTML.length")
                .toLongLong());
        compute.push_back(t.nsecsElapsed() / 1e6);
        state.SetIterationTime(transfer.back() / 1000);
    }
    state.counters["chars"] = double(chars);
    state.counters["load_ms"] = editor.loadMs;
    state.counters["transfer_ms"] = median(transfer);
    state.counters["engine_compute_ms"] = median(compute);
    state.counters["ratio"] = median(transfer) / median(compute);
}
BENCHMARK(BM_LargePage_OuterHTMLTransfer)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_LargePage_SourcePaneTakesMarkup(benchmark::State &state)
{
    Editor &editor = largeEditor();
    const QString markup = CleanHTMLForSave(editor.doc().documentElement()->outerHTML());
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        editor.form->Memo1->setText(markup);
        QCoreApplication::processEvents(); // include the repaint the user waits for
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
    }
    state.counters["chars"] = double(markup.size());
    editor.form->Memo1->completeFill();
    state.counters["blocks"] = editor.form->Memo1->document()->blockCount();
}
BENCHMARK(BM_LargePage_SourcePaneTakesMarkup)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// How long this thread is held at a time while it runs: the longest gap between the ticks of a
// 1 ms timer, from start() to stop().
class GapMeter {
public:
    GapMeter()
    {
        m_clock.start();
        m_ticks.setInterval(1);
        QObject::connect(&m_ticks, &QTimer::timeout, [this] {
            const double now = m_clock.nsecsElapsed() / 1e6;
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
    }
    void start()
    {
        m_last = m_clock.nsecsElapsed() / 1e6;
        m_longest = 0;
        m_ticks.start();
    }
    double stop()
    {
        m_ticks.stop();
        return m_longest;
    }

private:
    QElapsedTimer m_clock;
    QTimer m_ticks;
    double m_last = 0;
    double m_longest = 0;
};

// The find bar on the 10 MB page, as typed: from the last letter to the first match selected and
// scrolled to (what the user sees first) and to every match counted (the engine's find answers
// only then), for a word near the start and one only near the end. Between the letters the
// window goes on: the longest gap between the ticks of a 1 ms timer.
void BM_LargePage_FindFirstMatch(benchmark::State &state)
{
    Editor &editor = largeEditor();
    FindBar *bar = editor.form->FindBar1;
    const QString word = state.range(0) == 0 ? QStringLiteral("段落 12:") : QStringLiteral("段落 %1:").arg(50000);
    std::vector<double> shown, counted, held;
    GapMeter gaps;
    for (auto _ : state) {
        // Looked for from the top each time: closing the bar leaves the last match selected.
        engine::EvaluateForTesting(*editor.form->WebBrowser1,
                                   QStringLiteral("getSelection().collapse(document.body, 0)"));
        editor.form->ShowFindBar(false);
        bar->findField()->setText(word.chopped(1));
        QElapsedTimer t;
        t.start();
        double atShown = -1, atCounted = -1;
        auto c1 = QObject::connect(bar, &FindBar::matchShown, [&] { atShown = t.nsecsElapsed() / 1e6; });
        auto c2 = QObject::connect(bar, &FindBar::found, [&](int current, int) {
            if (current > 0)
                atCounted = t.nsecsElapsed() / 1e6;
        });
        gaps.start();
        QInputMethodEvent commit;
        commit.setCommitString(word.right(1)); // the last letter, as an input method commits it
        QApplication::sendEvent(bar->findField(), &commit);
        bench::spinUntil([&] { return atCounted >= 0; }, 120000);
        const double longest = gaps.stop();
        QObject::disconnect(c1);
        QObject::disconnect(c2);
        bar->close();
        shown.push_back(atShown);
        counted.push_back(atCounted);
        held.push_back(longest);
        state.SetIterationTime(atShown / 1000);
    }
    state.counters["shown_ms"] = median(shown);
    state.counters["counted_ms"] = median(counted);
    state.counters["shown_per_counted"] = median(shown) / median(counted);
    state.counters["goal_ratio"] = median(shown) / 500.0; // below 1: within the half second asked for
    state.counters["longest_block_ms"] = median(held);
}
BENCHMARK(BM_LargePage_FindFirstMatch)->Arg(0)->Arg(1)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// Overwrite against its floor: the engine's markup transfer plus writing the text.
void BM_LargePage_Overwrite(benchmark::State &state)
{
    Editor &editor = largeEditor();
    engine::HtmlDocument doc = editor.doc();
    const QString scratch = editor.dir.filePath("floor.html");
    std::vector<double> overwrite, floor;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        editor.form->MenuItemOverwriteClick();
        overwrite.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        SaveTextAsUTF8(scratch, doc.documentElement()->outerHTML());
        floor.push_back(t.nsecsElapsed() / 1e6);
        state.SetIterationTime(overwrite.back() / 1000);
    }
    state.counters["overwrite_ms"] = median(overwrite);
    state.counters["transfer_plus_write_ms"] = median(floor);
    state.counters["ratio"] = median(overwrite) / median(floor);
}
BENCHMARK(BM_LargePage_Overwrite)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// The recovery write of a changed 10 MB page: how long this thread is held at a time (the longest
// gap between the ticks of a 1 ms timer) while the markup comes over and is handed to the worker,
// against the same timer left alone; and the whole write until the file is on disk.
void BM_LargePage_RecoveryWrite(benchmark::State &state)
{
    Editor &editor = largeEditor();
    UnsavedWork &work = *editor.form->unsavedWork();
    GapMeter gaps;
    auto meter = [&](auto &&during) {
        gaps.start();
        during();
        return gaps.stop();
    };
    std::vector<double> blocked, idle, queued, written;
    for (auto _ : state) {
        engine::EvaluateForTesting(
            *editor.form->WebBrowser1,
            QStringLiteral("document.body.firstChild.textContent = 'changed %1'").arg(blocked.size()));
        idle.push_back(meter([&] {
            QEventLoop loop;
            QTimer::singleShot(500, &loop, &QEventLoop::quit);
            loop.exec();
        }));
        QElapsedTimer t;
        t.start();
        blocked.push_back(meter([&] {
            QEventLoop loop;
            auto c = QObject::connect(&work, &UnsavedWork::RecoveryQueued, &loop, &QEventLoop::quit);
            QTimer::singleShot(60000, &loop, &QEventLoop::quit);
            work.Poll(true);
            loop.exec();
            QObject::disconnect(c);
        }));
        queued.push_back(t.nsecsElapsed() / 1e6);
        work.store().waitForDone();
        written.push_back(t.nsecsElapsed() / 1e6);
        state.SetIterationTime(written.back() / 1000);
    }
    state.counters["longest_block_ms"] = median(blocked);
    state.counters["idle_longest_block_ms"] = median(idle);
    state.counters["markup_over_ms"] = median(queued);
    state.counters["on_disk_ms"] = median(written);
    state.counters["bytes"] = double(QFileInfo(work.store().file()).size());
}
BENCHMARK(BM_LargePage_RecoveryWrite)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return folio::bench::RunQtBenchmarks(argc, argv, [] { g_large.reset(); });
}
