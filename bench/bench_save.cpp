// Saving a large and a deep page against the engine's own serialisation of the same page, and how
// long the window goes without painting meanwhile.
//
//   50 MB page:   about 50 MB of paragraphs on one line.
//   deep page:    100,000 nested <div> elements (the HTML parser nests the first 512 of them).
//
// Counters: overwrite_ms (the File menu's Overwrite, message box excluded), bare_save_ms (what a
// program on the bare engine does to save the page: QWebEnginePage::toHtml, then the same bytes
// written plainly to a file and synchronised), ratio = overwrite / bare_save, engine_to_html_ms and
// engine_compute_ms (the serialisation handed to the program, and inside the renderer only),
// max_paint_gap_ms and median_paint_gap_ms: the longest time between two paints of the window
// during an Overwrite while something asks for a repaint every 10 ms (the largest of all, and the
// median), and wait_paint_gap_ms: the same while the window only waits for the bare toHtml, which
// is what the machine's load alone does to the painting. The editor and the bare save take turns.
//
// Run headless: QT_QPA_PLATFORM=offscreen (and QTWEBENGINE_DISABLE_SANDBOX=1 as root). Loading the
// two pages takes minutes; it is not timed here.

#include "app/tform1.h"
#include "commands/dialogs.h"
#include "editorworld.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPaintEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>
#include <unistd.h>
#include <vector>

using namespace folio;
using folio::bench::median;
using folio::bench::runInEditorWorld;

namespace {

// Answers nothing and shows nothing: the save's message box must not wait for a user.
class SilentSeam : public DialogSeam {
public:
    bool executeFileDialog(TOpenDialog &) override { return false; }
    bool executeColorDialog(TColorDialog &) override { return false; }
    QString inputBox(const QString &, const QString &, const QString &defaultText) override { return defaultText; }
    void showMessage(const QString &) override {}
    int askQuestion(const QString &, const QStringList &, int, int) override { return -1; }
    void showError(const QString &text) override { errors.append(text); }
    QStringList errors;
};

QByteArray fiftyMegabytePage()
{
    QByteArray body;
    const QByteArray para = "<p>段落 %1: Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod "
                            "tempor <b>incididunt</b> ut labore et dolore magna aliqua.</p>";
    body.reserve(50'100'000);
    for (int i = 0; body.size() < 50'000'000; ++i)
        body += QByteArray(para).replace("%1", QByteArray::number(i));
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>large</title></head><body>" + body
           + "</body></html>";
}

QByteArray deepPage()
{
    constexpr int depth = 100'000;
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>deep</title></head><body>"
           + QByteArray("<div>").repeated(depth) + "bottom" + QByteArray("</div>").repeated(depth) + "</body></html>";
}

struct Editor {
    QTemporaryDir dir;
    std::unique_ptr<TForm1> form;
    SilentSeam *seam = nullptr;

    explicit Editor(const QByteArray &page)
    {
        QDir().mkpath(dir.filePath("folio-pages"));
        QFile f(dir.filePath("folio-pages/folio.html"));
        f.open(QIODevice::WriteOnly);
        f.write(page);
        f.close();
        auto s = std::make_unique<SilentSeam>();
        seam = s.get();
        setDialogSeam(std::move(s));
        form = std::make_unique<TForm1>(Locations(dir.filePath("folio"), PathStyle::Posix));
        form->show();
        QEventLoop loop;
        QObject::connect(form->WebBrowser1, &engine::WebBrowser::DocumentComplete, &loop, &QEventLoop::quit);
        QTimer::singleShot(900'000, &loop, &QEventLoop::quit);
        loop.exec();
        // Let the document-complete handler (source pane) finish.
        QCoreApplication::processEvents();
    }
};

// Records the time of every paint of a widget.
class PaintClock : public QObject {
public:
    PaintClock(QWidget *w, const QElapsedTimer &clock) : m_clock(clock) { w->installEventFilter(this); }
    std::vector<double> at;

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            at.push_back(m_clock.nsecsElapsed() / 1e6);
        return false;
    }

private:
    const QElapsedTimer &m_clock;
};

// Runs `work` while something asks the window for a repaint every 10 ms; returns how long it took
// and sets `gap` to the longest time the window went without a paint meanwhile.
template <typename Work>
double watchingPaints(QWidget &window, double &gap, Work work)
{
    QElapsedTimer clock;
    PaintClock paints(&window, clock);
    QTimer ask;
    QObject::connect(&ask, &QTimer::timeout, &window, [&window] { window.update(); });
    ask.start(10);
    clock.start();
    work();
    const double total = clock.nsecsElapsed() / 1e6;
    ask.stop();
    double last = 0;
    gap = 0;
    for (double at : paints.at) {
        gap = std::max(gap, at - last);
        last = at;
    }
    gap = std::max(gap, total - last);
    return total;
}

// The engine's serialisation as the program receives it; `ms` is how long it took and `gap` the
// longest time the window went without a paint meanwhile (it only waits: what the machine's load
// alone costs the painting).
QString toHtml(QWidget &window, QWebEnginePage *page, double &ms, double &gap)
{
    QString markup;
    ms = watchingPaints(window, gap, [&] {
        QEventLoop loop;
        page->toHtml([&](const QString &html) {
            markup = html;
            loop.quit();
        });
        loop.exec();
    });
    return markup;
}

// A bare program's save: the serialisation, written as UTF-8 into the file and made durable.
double bareSaveMs(QWidget &window, QWebEnginePage *page, const QString &path, double &toHtmlMs, double &waitGap)
{
    QElapsedTimer t;
    t.start();
    const QByteArray bytes = toHtml(window, page, toHtmlMs, waitGap).toUtf8();
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size() || !f.flush()
        || ::fsync(f.handle()) != 0)
        qFatal("bare save failed");
    f.close();
    return t.nsecsElapsed() / 1e6;
}

void measure(benchmark::State &state, Editor &editor)
{
    TForm1 &form = *editor.form;
    QWebEnginePage *page = engine::PageForTesting(*form.WebBrowser1);
    const QString bareFile = editor.dir.filePath("bare.html");
    std::vector<double> overwrite, bare, toHtml, compute, gaps, waitGaps;
    for (auto _ : state) {
        double toHtmlMs = 0, waitGap = 0;
        bare.push_back(bareSaveMs(form, page, bareFile, toHtmlMs, waitGap));
        toHtml.push_back(toHtmlMs);
        waitGaps.push_back(waitGap);
        QElapsedTimer t;
        t.start();
        benchmark::DoNotOptimize(runInEditorWorld(page, "document.documentElement.outerHTML.length"));
        compute.push_back(t.nsecsElapsed() / 1e6);

        double gap = 0;
        overwrite.push_back(watchingPaints(form, gap, [&form] { form.MenuItemOverwriteClick(); }));
        gaps.push_back(gap);
        state.SetIterationTime(overwrite.back() / 1000);
    }
    state.counters["overwrite_ms"] = median(overwrite);
    state.counters["bare_save_ms"] = median(bare);
    state.counters["engine_to_html_ms"] = median(toHtml);
    state.counters["engine_compute_ms"] = median(compute);
    state.counters["ratio"] = median(overwrite) / median(bare);
    state.counters["ratio_to_html"] = median(overwrite) / median(toHtml);
    state.counters["max_paint_gap_ms"] = *std::max_element(gaps.begin(), gaps.end());
    state.counters["median_paint_gap_ms"] = median(gaps);
    state.counters["wait_paint_gap_ms"] = *std::max_element(waitGaps.begin(), waitGaps.end());
    state.counters["errors"] = double(editor.seam->errors.size());
    for (const QString &e : editor.seam->errors) // a figure taken past an error box says little without it
        fprintf(stderr, "error box: %s\n", qPrintable(e));
    state.counters["file_bytes"] = double(QFileInfo(form.currentFileName()).size());
}

std::unique_ptr<Editor> g_editor; // released before the application ends

void BM_Save_FiftyMegabytePage(benchmark::State &state)
{
    g_editor = std::make_unique<Editor>(fiftyMegabytePage());
    measure(state, *g_editor);
    g_editor.reset();
}
BENCHMARK(BM_Save_FiftyMegabytePage)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_Save_DeepPage(benchmark::State &state)
{
    g_editor = std::make_unique<Editor>(deepPage());
    measure(state, *g_editor);
    g_editor.reset();
}
BENCHMARK(BM_Save_DeepPage)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return folio::bench::RunQtBenchmarks(argc, argv, [] { g_editor.reset(); });
}
