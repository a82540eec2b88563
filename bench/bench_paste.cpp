// A 1 MB paste of a browser's clipboard markup (every element with its styles inlined) through the
// editor (prepared, cleaned and put in as one undoable step) against the engine's own paste of the
// same clipboard, both started by Ctrl+V. The counters give the medians (ms) and their ratio
// editor/engine. Run headless: QT_QPA_PLATFORM=offscreen build/bench/bench_paste

#include "commands/commandfixture.h"
#include "qtbenchmain.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMimeData>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

using namespace folio;
using folio::test::CommandFixture;

namespace {

CommandFixture *F = nullptr;

QString clipboardMarkup()
{
    QString html = QStringLiteral("<meta charset=\"utf-8\">");
    const QString look = QStringLiteral(
        "color: rgb(34, 34, 34); font-family: Georgia, serif; font-size: 16px; font-style: normal; "
        "font-weight: 400; letter-spacing: normal; text-align: start; text-indent: 0px; white-space: normal;");
    for (int i = 0; html.size() < 1'000'000; ++i)
        html += QStringLiteral("<p class=\"para\" id=\"p%1\" style=\"%2\">Paragraph %1 with <strong style=\"%2\">bold"
                               "</strong> text, <a href=\"https://example.org/%1\" style=\"%2\">a link</a> and "
                               "<span style=\"%2 color: rgb(204, 0, 0);\">red words</span>.</p>")
                    .arg(i)
                    .arg(look);
    return html;
}

QString js(const QString &script) { return F->fx.eval(script).toString(); }

// A fresh page body with a caret in its paragraph; a watcher notes the first change.
void reset()
{
    js(QStringLiteral("(function(){document.body.innerHTML='<p id=\"t\">start end</p>';"
                      "window.__benchChanged=false;"
                      "if(!window.__benchWatch){window.__benchWatch=new MutationObserver(function(){"
                      "window.__benchChanged=true;});}"
                      "window.__benchWatch.observe(document.body,{childList:true,subtree:true,characterData:true});"
                      "return String(document.body.offsetHeight);})()"));
    F->fx.setSelection(QStringLiteral("#t"), 6);
}

// Ctrl+V, then the time until the page has changed and the engine answers at once again (the
// change laid out and painted).
double timedPaste(bool bare)
{
    reset();
    js(QStringLiteral("window.__benchBare=%1").arg(bare ? u"true" : u"false"));
    QWidget *target = F->fx.browser().widget()->focusProxy();
    if (!target)
        target = F->fx.browser().widget();
    target->setFocus();
    QElapsedTimer t;
    t.start();
    QTest::keyClick(target, Qt::Key_V, Qt::ControlModifier);
    bench::spinUntil([] { return F->fx.eval(QStringLiteral("window.__benchChanged")).toBool(); }, 120000);
    js(QStringLiteral("String(document.body.offsetHeight)"));
    for (int quick = 0; quick < 3;) {
        QElapsedTimer rt;
        rt.start();
        js(QStringLiteral("1"));
        quick = rt.nsecsElapsed() < 3'000'000 ? quick + 1 : 0;
    }
    return t.nsecsElapsed() / 1e6;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void Paste1MB(benchmark::State &state)
{
    if (!F) {
        F = new CommandFixture;
        F->open(QStringLiteral("<p id=\"t\">start end</p>"));
        F->fx.browser().setCallTimeout(600000); // the engine takes long over a big paste
        F->fx.browser().setPasteHandler(
            [](const QMimeData &data, bool plain) { return PrepareClipboardPaste(F->ctx, data, plain); });
        // The engine's own paste: the editor's listener does not hear of it.
        js(QStringLiteral("window.addEventListener('paste',function(e){if(window.__benchBare)"
                          "e.stopImmediatePropagation();},true)"));
    }
    auto *data = new QMimeData;
    data->setHtml(clipboardMarkup());
    data->setText(QStringLiteral("text"));
    QGuiApplication::clipboard()->setMimeData(data);
    std::vector<double> editor, engine;
    for (auto _ : state) {
        editor.push_back(timedPaste(false));
        engine.push_back(timedPaste(true));
        state.SetIterationTime(editor.back() / 1000);
    }
    const double e = median(editor), b = median(engine);
    state.counters["editor_ms"] = e;
    state.counters["engine_ms"] = b;
    state.counters["ratio"] = b > 0 ? e / b : 0;
}

} // namespace

int run(int argc, char **argv);

BENCHMARK(Paste1MB)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    try {
        return run(argc, argv);
    } catch (const std::exception &e) {
        fprintf(stderr, "bench_paste: %s\n", e.what());
        return 1;
    }
}
int run(int argc, char **argv)
{
    return bench::RunQtBenchmarks(argc, argv, [] {
        delete F;
        F = nullptr;
    });
}
