#pragma once
// Pages and steps shared by the navigation suites: a workspace of linked pages, the navigation
// state in one line, and real clicks on the page.

#include "appfixture.h"

#include <QTest>
#include <QWebEngineView>

namespace folio::test {

// The default document: links to itself, to other pages, to fragments, and two frames.
inline const QByteArray StartPage =
    "<html><head><title>start</title></head><body>"
    "<p><a id=self href=\"folio.html\">self</a> <a id=toB href=\"b.html\">b</a> <a id=toC href=\"c.html\">c</a>"
    " <a id=upper href=\"FOLIO.html\">upper</a> <a id=toBFrag href=\"b.html#x\">b#x</a></p>"
    "<p><a id=frag href=\"#end\">frag</a> <a id=selfFrag href=\"folio.html#end\">self#end</a>"
    " <a id=toSub href=\"sub/page.html\">sub</a> <a id=toPreview href=\"_preview_temp.html\">preview</a>"
    " <a id=toPreviewSub href=\"sub/_Preview_TEMP.html\">Preview</a>"
    " <a id=toDraft href=\"_unsaved_draft.html\">draft</a> <a id=toBlank href=\"about:blank\">blank</a></p>"
    "<iframe id=f1 src=\"frame.html\" style=\"width:200px;height:60px\"></iframe>"
    "<iframe id=f2 src=\"frame.html\" style=\"width:200px;height:60px\"></iframe>"
    "<p id=end>end</p></body></html>";
inline const QByteArray FramePage =
    "<html><body><a id=in href=\"c.html\">in</a> <a id=top href=\"b.html\" target=\"_top\">top</a>"
    "</body></html>";

// Writes the workspace's pages before start-up, so the default document is the start page.
inline void writePages(const AppFixture &fx)
{
    AppFixture::writeBytes(fx.path("folio-pages/folio.html"), StartPage);
    AppFixture::writeBytes(fx.path("folio-pages/FOLIO.html"), "<p>upper-case twin</p>");
    AppFixture::writeBytes(fx.path("folio-pages/frame.html"), FramePage);
    AppFixture::writeBytes(fx.path("folio-pages/b.html"),
                           "<p>page b <a id=toC href=\"c.html\">c</a> <a id=toStart href=\"folio.html\">start</a></p>");
    AppFixture::writeBytes(fx.path("folio-pages/c.html"), "<p>page c</p>");
    AppFixture::writeBytes(fx.path("folio-pages/p.html"), "<p>page p <a id=toQ href=\"q.html\">q</a></p>");
    AppFixture::writeBytes(fx.path("folio-pages/q.html"), "<p>page q</p>");
    AppFixture::writeBytes(fx.path("folio-pages/sub/page.html"), "<p id=x>sub page</p>");
    AppFixture::writeBytes(fx.path("folio-pages/sub/_Preview_TEMP.html"), "<p>preview elsewhere</p>");
    AppFixture::writeBytes(fx.path("folio-pages/_preview_temp.html"), "<p>preview</p>");
    AppFixture::writeBytes(fx.path("folio-pages/_unsaved_draft.html"), "<p>old draft</p>");
}

// The navigation state in one line: history entries relative to the workspace folder ("u:" for a
// URL, "p:" for a plain path), the index, the current file, the caption, Back and Forward enabled.
inline QString state(const AppFixture &fx)
{
    const TForm1 &form = *fx.form;
    const QString ws = fx.path("folio-pages") + "/";
    auto shortName = [&](QString s) {
        if (s.startsWith("file://" + ws))
            return "u:" + s.mid(7 + ws.size());
        if (s.startsWith(ws))
            return "p:" + s.mid(ws.size());
        return s;
    };
    QStringList history;
    for (const QString &entry : form.historyList())
        history << shortName(entry);
    QString file = form.currentFileName();
    if (file.startsWith(ws))
        file = file.mid(ws.size());
    return QStringLiteral("[%1] @%2 file=%3 caption=%4 back=%5 forward=%6")
        .arg(history.join(' '))
        .arg(form.historyIndex())
        .arg(file, form.windowTitle())
        .arg(int(form.SpeedButton18->isEnabled()))
        .arg(int(form.SpeedButton19->isEnabled()));
}

inline bool linkMode(const TForm1 &form)
{
    bool shown = !form.Panel2->isHidden() && form.Memo1->isHidden();
    for (TSpeedButton *b : {form.SpeedButton18, form.SpeedButton19, form.SpeedButton20, form.SpeedButton21})
        shown = shown && !b->isHidden();
    return shown;
}

// Where a person would click the element: its centre, in view coordinates. "frame|selector" looks
// inside that frame of the page.
inline QPoint pointOf(const AppFixture &fx, const QString &target)
{
    const QString frame = target.contains('|') ? target.section('|', 0, 0) : QString();
    const QString selector = target.section('|', -1);
    const QVariantList p = fx.eval(QStringLiteral(R"JS((function (frameSel, sel) {
            var dx = 0, dy = 0, doc = document;
            if (frameSel) {
                var f = document.querySelector(frameSel), fr = f.getBoundingClientRect();
                dx = fr.left + f.clientLeft; dy = fr.top + f.clientTop; doc = f.contentDocument;
            }
            var r = doc.querySelector(sel).getBoundingClientRect();
            return [Math.round(dx + r.left + r.width / 2), Math.round(dy + r.top + r.height / 2)];
        })(%1, %2))JS")
                                       .arg(folio::test::detail::jsString(frame),
                                            folio::test::detail::jsString(selector)))
                               .toList();
    return p.size() == 2 ? QPoint(p[0].toInt(), p[1].toInt()) : QPoint(-1, -1);
}

// A real mouse click on the page (the view's input widget), not a script's click().
inline void clickInPage(const AppFixture &fx, const QString &target)
{
    QWidget *input = fx.form->WebBrowser1->widget()->focusProxy();
    QVERIFY(input);
    QVERIFY(pageTakesInput(fx, input));
    const QPoint at = pointOf(fx, target);
    QVERIFY2(input->rect().contains(at), qPrintable(target));
    QTest::mouseClick(input, Qt::LeftButton, {}, at);
}

// Runs one step and waits for the page it leads to: "back", "forward", "reload" press the
// navigation bar's buttons; anything else is clicked in the page.
inline QString step(AppFixture &fx, const QString &what)
{
    TForm1 &form = *fx.form;
    return fx.completeAfter([&] {
        if (what == "back")
            QTest::mouseClick(form.SpeedButton18, Qt::LeftButton);
        else if (what == "forward")
            QTest::mouseClick(form.SpeedButton19, Qt::LeftButton);
        else if (what == "reload")
            QTest::mouseClick(form.SpeedButton20, Qt::LeftButton);
        else
            clickInPage(fx, what);
    });
}

inline QString bodyText(const AppFixture &fx) { return fx.eval("document.body.textContent").toString().simplified(); }

} // namespace folio::test
