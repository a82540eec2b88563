// Each editing command on a 10 MB page, against the same engine command or paste run bare from one
// script. Pairs are named <Command>/command and <Command>/script. Run headless:
//   QT_QPA_PLATFORM=offscreen build/bench/bench_commands
// (the page loads once, which takes about ten seconds).

#include "commands/commandfixture.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <functional>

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
    // Lay the page out again now, so that the measured step does not pay for the reset.
    js(QStringLiteral("String(document.body.offsetHeight)"));
}

void measure(benchmark::State &state, const QString &where, const std::function<void()> &action)
{
    for (auto _ : state) {
        state.PauseTiming();
        reset(where);
        state.ResumeTiming();
        action();
    }
    reset(where);
}

void command(benchmark::State &state, const char *where, void (*cmd)(const CommandContext &),
             QList<std::optional<QString>> inputs = {}, bool color = false, bool file = false, bool cancelFile = false)
{
    measure(state, QString::fromLatin1(where), [&] {
        for (const auto &i : inputs)
            F->seam->inputs.enqueue(i);
        if (color)
            F->seam->colors.enqueue(0x0000FFu);
        if (file || cancelFile)
            F->seam->files.enqueue({file, F->inWorkspace(QStringLiteral("pics/photo.png"))});
        cmd(F->ctx);
    });
}

void script(benchmark::State &state, const char *where, const QString &code)
{
    measure(state, QString::fromLatin1(where), [&] { F->fx.eval(code); });
}

const QString kBoxOpen = QStringLiteral("<span style=\\\"border: 1px solid black; padding: 4px; display: inline-block;\\\">");
const QString kSelectedHTML = QStringLiteral(
    "(function(){var d=document.createElement('div');d.appendChild(getSelection().getRangeAt(0).cloneContents());"
    "return d.innerHTML})()");
const QString kImg = QStringLiteral(
    "<img id=\\\"img_1\\\" src=\\\"file:///tmp/pics/photo.png\\\" width=\\\"300\\\" alt=\\\"画像\\\" "
    "style=\\\"width: 300px; height: auto;\\\" />");

void registerAll()
{
    auto pair = [](const char *name, std::function<void(benchmark::State &)> cmd,
                   std::function<void(benchmark::State &)> bare) {
        benchmark::RegisterBenchmark((std::string(name) + "/command").c_str(), cmd)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string(name) + "/script").c_str(), bare)->Unit(benchmark::kMillisecond);
    };
    pair("Bold", [](auto &s) { command(s, "text", BoldCommand); },
         [](auto &s) { script(s, "text", "document.execCommand('bold')"); });
    pair("FontSize", [](auto &s) { command(s, "text", FontSizeCommand, {QStringLiteral("6")}); },
         [](auto &s) { script(s, "text", "document.execCommand('fontSize', false, '6')"); });
    pair("ForeColor", [](auto &s) { command(s, "text", TextColorCommand, {}, true); },
         [](auto &s) { script(s, "text", "document.execCommand('foreColor', false, '#FF0000')"); });
    pair("JustifyCenter", [](auto &s) {
            measure(s, "caret", [] { AlignCommand(F->ctx, QStringLiteral("JustifyCenter")); });
        },
         [](auto &s) { script(s, "caret", "document.execCommand('justifyCenter')"); });
    pair("Box", [](auto &s) { command(s, "text", BoxCommand); },
         [](auto &s) {
             script(s, "text", "document.execCommand('insertHTML', false, \"" + kBoxOpen + "\" + " + kSelectedHTML
                                   + " + '</span>')");
         });
    pair("RubyText", [](auto &s) { command(s, "text", RubyCommand, {QStringLiteral("よみ")}); },
         [](auto &s) {
             script(s, "text",
                    "document.execCommand('insertHTML', false, '<ruby><rb>' + getSelection().toString() + "
                    "'</rb><rt>よみ</rt></ruby>')");
         });
    pair("RubyCaret", [](auto &s) { command(s, "caret", RubyCommand, {std::nullopt, QStringLiteral("よみ")}); },
         [](auto &s) {
             script(s, "caret", "document.execCommand('insertHTML', false, '<ruby><rb>漢字</rb><rt>よみ</rt></ruby>')");
         });
    pair("LinkText", [](auto &s) { command(s, "text", LinkCommand, {QStringLiteral("https://example.com/")}, false, false, true); },
         [](auto &s) { script(s, "text", "document.execCommand('createLink', false, 'https://example.com/')"); });
    pair("LinkCaret", [](auto &s) { command(s, "caret", LinkCommand, {std::nullopt}, false, true); },
         [](auto &s) {
             script(s, "caret",
                    "document.execCommand('insertHTML', false, '<a href=\"pics/photo.png\">pics/photo.png</a>')");
         });
    pair("Image", [](auto &s) { command(s, "caret", ImageCommand, {}, false, true); },
         [](auto &s) {
             script(s, "caret",
                    "document.execCommand('insertHTML', false, \"" + kImg + "\");"
                    "var i=document.getElementById('img_1'); i.removeAttribute('id');"
                    "i.setAttribute('src','pics/photo.png'); var r=document.createRange(); r.setStartAfter(i);"
                    "getSelection().removeAllRanges(); getSelection().addRange(r)");
         });
    pair("BackgroundColor", [](auto &s) { command(s, "box", BackgroundColorCommand, {}, true); },
         [](auto &s) {
             script(s, "box", "getSelection().anchorNode.parentElement.closest('span').style.backgroundColor='#FF0000'");
         });
    pair("BackgroundColorBody", [](auto &s) { command(s, "caret", BackgroundColorCommand, {}, true); },
         [](auto &s) { script(s, "caret", "document.body.style.backgroundColor='#FF0000'"); });
    pair("BackgroundPicture", [](auto &s) { command(s, "box", BackgroundPictureCommand, {}, false, true); },
         [](auto &s) {
             script(s, "box",
                    "var b=getSelection().anchorNode.parentElement.closest('span');"
                    "b.style.backgroundImage='url(\"file:///tmp/pics/photo.png\")'; b.style.backgroundSize='cover'");
         });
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
    fixture.open(bigBody());
    std::fprintf(stderr, "page: %lld characters of markup\n",
                 static_cast<long long>(js(QStringLiteral("document.documentElement.outerHTML.length")).toLongLong()));
    registerAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
