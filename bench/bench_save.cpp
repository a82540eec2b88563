// Saving a large and a deep page against the engine's own serialisation of the same page, and how
// long the window goes without painting meanwhile.
//
//   50 MB page:   about 50 MB of paragraphs on one line.
//   deep page:    100,000 nested <div> elements (the HTML parser nests the first 512 of them).
//
// Counters: overwrite_ms (the File menu's Overwrite, message box excluded), engine_to_html_ms (the
// engine's serialisation handed to the program, QWebEnginePage::toHtml), engine_compute_ms (the
// serialisation inside the renderer only), ratio = overwrite / engine_to_html, and
// max_paint_gap_ms: the longest time between two paints of the window during the Overwrite while
// something asks for a repaint every 10 ms.
//
// Run headless: QT_QPA_PLATFORM=offscreen (and QTWEBENGINE_DISABLE_SANDBOX=1 as root). Loading the
// two pages takes minutes; it is not timed here.

#include "app/tform1.h"
#include "commands/dialogs.h"
#include "qtbenchmain.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPaintEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEnginePage>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>
#include <vector>

using namespace folio;

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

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

double toHtmlMs(QWebEnginePage *page)
{
    QElapsedTimer t;
    t.start();
    QEventLoop loop;
    qsizetype size = 0;
    page->toHtml([&](const QString &html) {
        size = html.size();
        loop.quit();
    });
    loop.exec();
    benchmark::DoNotOptimize(size);
    return t.nsecsElapsed() / 1e6;
}

void measure(benchmark::State &state, Editor &editor)
{
    TForm1 &form = *editor.form;
    std::vector<double> overwrite, toHtml, compute, gaps;
    for (auto _ : state) {
        toHtml.push_back(toHtmlMs(form.WebBrowser1->page()));
        QElapsedTimer t;
        t.start();
        benchmark::DoNotOptimize(form.WebBrowser1->evaluate("document.documentElement.outerHTML.length"));
        compute.push_back(t.nsecsElapsed() / 1e6);

        QElapsedTimer clock;
        PaintClock paints(&form, clock);
        QTimer ask;
        QObject::connect(&ask, &QTimer::timeout, &form, [&form] { form.update(); });
        ask.start(10);
        clock.start();
        form.MenuItemOverwriteClick();
        const double total = clock.nsecsElapsed() / 1e6;
        ask.stop();
        overwrite.push_back(total);
        double gap = 0, last = 0;
        for (double at : paints.at) {
            gap = std::max(gap, at - last);
            last = at;
        }
        gaps.push_back(std::max(gap, total - last));
        state.SetIterationTime(total / 1000);
    }
    state.counters["overwrite_ms"] = median(overwrite);
    state.counters["engine_to_html_ms"] = median(toHtml);
    state.counters["engine_compute_ms"] = median(compute);
    state.counters["ratio"] = median(overwrite) / median(toHtml);
    state.counters["ratio_to_compute"] = median(overwrite) / median(compute);
    state.counters["max_paint_gap_ms"] = *std::max_element(gaps.begin(), gaps.end());
    state.counters["errors"] = double(editor.seam->errors.size());
    state.counters["file_bytes"] = double(QFileInfo(form.currentFileName()).size());
}

std::unique_ptr<Editor> g_editor; // released before the application ends

void BM_Save_FiftyMegabytePage(benchmark::State &state)
{
    g_editor = std::make_unique<Editor>(fiftyMegabytePage());
    measure(state, *g_editor);
    g_editor.reset();
}
BENCHMARK(BM_Save_FiftyMegabytePage)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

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
