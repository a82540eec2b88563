// Each toolbar command on a 10 MB page, against the same engine command, paste or style change run
// bare from one script; the counters give the medians of both times (ms), their ratio
// command/script, the processor time of the program and its engine processes over the same spans
// (cpu_*: steadier than the clock on a busy machine), and the most synchronous engine calls the
// command made (calls). Run headless:
//   QT_QPA_PLATFORM=offscreen build/bench/bench_commands
// (the page loads once, which takes about ten seconds).

#include "commands/commandfixture.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <unistd.h>
#include <vector>

using namespace folio;
using folio::test::CommandFixture;

namespace {

CommandFixture *F = nullptr;
constexpr int kParagraph = 36000; // the one edited, in the middle of the page

QString bigBody()
{
    QString body;
    body.reserve(10'400'000);
    for (int i = 0; body.size() < 10'000'000; ++i)
        body += QStringLiteral("<p id=\"p%1\">Paragraph %1 has some text, a <b>bold</b> word and a "
                               "<span id=\"s%1\" style=\"border: 1px solid black;\">box of its own</span>.</p>\n")
                    .arg(i);
    return body;
}

QString js(const QString &script) { return F->fx.eval(script).toString(); }

// The time (ms on `clock`) at which the engine was idle again after a change: the start of the
// first of four round trips in a row, a few milliseconds apart, that each came back at once. The
// engine paints a change after the script that made it has answered, so this is when the result
// is on the screen, for a command and for the bare change alike.
double idleAt(const QElapsedTimer &clock)
{
    double firstQuick = -1;
    QElapsedTimer waited;
    waited.start();
    for (int quick = 0; quick < 4 && waited.elapsed() < 30000;) {
        const double start = clock.nsecsElapsed() / 1e6;
        QElapsedTimer t;
        t.start();
        js(QStringLiteral("1"));
        if (t.nsecsElapsed() < 3'000'000) {
            if (quick++ == 0)
                firstQuick = start;
        } else {
            quick = 0;
        }
        QTest::qWait(5);
    }
    return firstQuick;
}

// Puts the paragraph back as it was and makes the selection: "text" (the first word), "caret"
// (inside the first word) or "box" (a caret in the paragraph's box).
void reset(const QString &where)
{
    static const QString original = js(QStringLiteral("document.getElementById('p%1').innerHTML").arg(kParagraph));
    js(QStringLiteral("(function(){var p=document.getElementById('p%1'); p.innerHTML=%2; p.removeAttribute('style');"
                      "document.body.removeAttribute('style');})()")
           .arg(kParagraph)
           .arg(test::detail::jsString(original)));
    const QString id = (where == u"box" ? QStringLiteral("#s%1") : QStringLiteral("#p%1")).arg(kParagraph);
    if (where == u"text")
        F->fx.setSelection(id, 0, 9);
    else
        F->fx.setSelection(id, 4);
    // Lay the page out again and let the engine paint it now, so that the measured step does not
    // wait behind the work the reset caused.
    js(QStringLiteral("String(document.body.offsetHeight)"));
    QElapsedTimer clock;
    clock.start();
    idleAt(clock);
}

using Step = std::function<void()>;

// The time until the page is laid out and painted with the result and the engine is idle again:
// a one-call script hands its layout and painting to the engine after its call has answered, so
// the end of the call alone would leave that work out.
// Processor time (ms) of this program and every process it started (the engine's renderer and
// zygote): the work a step caused wherever it ran, which the machine's other load does not add to.
double processorMs()
{
    QHash<int, int> parent;
    QHash<int, double> ms;
    const double tick = 1000.0 / double(sysconf(_SC_CLK_TCK));
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool number = false;
        const int pid = entry.toInt(&number);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!number || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // After "pid (name) ": state, ppid, ... utime and stime are the 12th and 13th fields.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 13)
            continue;
        parent.insert(pid, fields[1].toInt());
        ms.insert(pid, (fields[11].toDouble() + fields[12].toDouble()) * tick);
    }
    const int self = int(getpid());
    double total = 0;
    for (auto it = ms.cbegin(); it != ms.cend(); ++it)
        for (int p = it.key(), depth = 0; p > 1 && depth < 64; p = parent.value(p, 0), ++depth)
            if (p == self) {
                total += it.value();
                break;
            }
    return total;
}

quint64 lastCalls = 0; // synchronous engine calls of the last timed step
double lastCpuMs = 0;  // processor time of the last timed step

double timed(const QString &where, const Step &step)
{
    reset(where);
    const double cpuBefore = processorMs();
    QElapsedTimer t;
    t.start();
    const quint64 callsBefore = F->fx.browser().callCount();
    step();
    lastCalls = F->fx.browser().callCount() - callsBefore;
    js(QStringLiteral("String(document.body.offsetHeight)"));
    const double idle = idleAt(t);
    lastCpuMs = processorMs() - cpuBefore;
    return idle;
}

// The command and its bare script take turns in every iteration, so both see the same machine
// load; the iteration time is the command's, the counters give both and their ratio.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void pair(benchmark::State &state, const QString &where, const Step &command, const Step &script)
{
    std::vector<double> commandMs, scriptMs, commandCpu, scriptCpu;
    quint64 calls = 0;
    for (auto _ : state) {
        commandMs.push_back(timed(where, command));
        commandCpu.push_back(lastCpuMs);
        calls = std::max(calls, lastCalls);
        scriptMs.push_back(timed(where, script));
        scriptCpu.push_back(lastCpuMs);
        state.SetIterationTime(commandMs.back() / 1000);
    }
    reset(where);
    const double c = median(commandMs), s = median(scriptMs);
    state.counters["command_ms"] = c;
    state.counters["script_ms"] = s;
    state.counters["ratio"] = s > 0 ? c / s : 0;
    const double cc = median(commandCpu), sc = median(scriptCpu);
    state.counters["cpu_command_ms"] = cc;
    state.counters["cpu_script_ms"] = sc;
    state.counters["cpu_ratio"] = sc > 0 ? cc / sc : 0;
    state.counters["calls"] = double(calls);
}

Step command(void (*cmd)(const CommandContext &), QList<std::optional<QString>> inputs = {}, bool color = false,
             bool file = false, bool cancelFile = false)
{
    return [=] {
        for (const auto &i : inputs)
            F->seam->inputs.enqueue(i);
        if (color)
            F->seam->colors.enqueue(0x0000FFu);
        if (file || cancelFile)
            F->seam->files.enqueue({file, F->inWorkspace(QStringLiteral("pics/photo.png"))});
        cmd(F->ctx);
    };
}

Step script(const QString &code)
{
    return [code] { F->fx.eval(code); };
}

const QString kBoxOpen = QStringLiteral(
    "<span style=\\\"border: 1px solid black; padding: 4px; display: inline-block;\\\">");
const QString kSelectedHTML = QStringLiteral(
    "(function(){var d=document.createElement('div');d.appendChild(getSelection().getRangeAt(0).cloneContents());"
    "return d.innerHTML})()");
const QString kImg = QStringLiteral(
    "<img id=\\\"img_1\\\" src=\\\"file:///tmp/pics/photo.png\\\" width=\\\"300\\\" alt=\\\"画像\\\" "
    "style=\\\"width: 300px; height: auto;\\\" />");

void registerAll()
{
    auto add = [](const char *name, const char *where, Step cmd, Step bare) {
        benchmark::RegisterBenchmark(
            name, [=](benchmark::State &state) { pair(state, QString::fromLatin1(where), cmd, bare); })
            ->UseManualTime()
            ->Iterations(3)
            ->Unit(benchmark::kMillisecond);
    };
    add("Bold", "text", command(BoldCommand), script("document.execCommand('bold')"));
    add("FontSize", "text", command(FontSizeCommand, {QStringLiteral("6")}),
        script("document.execCommand('fontSize', false, '6')"));
    add("ForeColor", "text", command(TextColorCommand, {}, true),
        script("document.execCommand('foreColor', false, '#FF0000')"));
    for (const char *align : {"JustifyLeft", "JustifyCenter", "JustifyRight"})
        add(
            align, "caret", [align] { AlignCommand(F->ctx, QString::fromLatin1(align)); },
            script(QStringLiteral("document.execCommand('%1')").arg(QString::fromLatin1(align))));
    add("Box", "text", command(BoxCommand),
        script("document.execCommand('insertHTML', false, \"" + kBoxOpen + "\" + " + kSelectedHTML + " + '</span>')"));
    add("RubyText", "text", command(RubyCommand, {QStringLiteral("よみ")}),
        script("document.execCommand('insertHTML', false, '<ruby><rb>' + getSelection().toString() + "
               "'</rb><rt>よみ</rt></ruby>')"));
    add("RubyCaret", "caret", command(RubyCommand, {std::nullopt, QStringLiteral("よみ")}),
        script("document.execCommand('insertHTML', false, '<ruby><rb>漢字</rb><rt>よみ</rt></ruby>')"));
    add("LinkText", "text", command(LinkCommand, {QStringLiteral("https://example.com/")}, false, false, true),
        script("document.execCommand('createLink', false, 'https://example.com/')"));
    add("LinkCaret", "caret", command(LinkCommand, {std::nullopt}, false, true),
        script("document.execCommand('insertHTML', false, '<a href=\"pics/photo.png\">pics/photo.png</a>')"));
    add("Image", "caret", command(ImageCommand, {}, false, true),
        script("document.execCommand('insertHTML', false, \"" + kImg
               + "\");"
                 "var i=document.getElementById('img_1'); i.removeAttribute('id');"
                 "i.setAttribute('src','pics/photo.png'); var r=document.createRange(); r.setStartAfter(i);"
                 "getSelection().removeAllRanges(); getSelection().addRange(r)"));
    add("BackgroundColor", "box", command(BackgroundColorCommand, {}, true),
        script("getSelection().anchorNode.parentElement.closest('span').style.backgroundColor='#FF0000'"));
    add("BackgroundColorBody", "caret", command(BackgroundColorCommand, {}, true),
        script("document.body.style.backgroundColor='#FF0000'"));
    add("BackgroundPicture", "box", command(BackgroundPictureCommand, {}, false, true),
        script("var b=getSelection().anchorNode.parentElement.closest('span');"
               "b.style.backgroundImage='url(\"file:///tmp/pics/photo.png\")'; b.style.backgroundSize='cover'"));
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    CommandFixture fixture;
    F = &fixture;
    fixture.fx.browser().setCallTimeout(120000);
    // The page loads with a patient wait: a loaded machine takes far longer than a test allows.
    const QString pagePath = fixture.fx.path(QStringLiteral("folio/page.html"));
    {
        QFile page(pagePath);
        if (!page.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 1;
        page.write(
            (QStringLiteral("<!DOCTYPE html><html><head></head><body>") + bigBody() + QStringLiteral("</body></html>"))
                .toUtf8());
    }
    if (test::EngineFixture::completeAfter(
            fixture.fx.browser(), [&] { fixture.fx.browser().Navigate(pagePath); }, 900000)
            .isEmpty())
        return 1;
    fixture.fx.document().setDesignMode(QStringLiteral("On"));
    std::fprintf(stderr, "page: %lld characters of markup\n",
                 static_cast<long long>(js(QStringLiteral("document.documentElement.outerHTML.length")).toLongLong()));
    registerAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
