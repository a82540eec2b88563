#pragma once
// A real page for the editing commands: the engine fixture, the window's dialog objects, a scripted
// seam and the CommandContext the window would hand over. The workspace folder is <tmp>/folio.

#include "commands/commands.h"
#include "common/enginefixture.h"
#include "common/scriptedseam.h"

#include <QDir>
#include <QTest>
#include <QWebEngineView>

namespace folio::test {

class CommandFixture {
public:
    CommandFixture()
        : locations(fx.path(QStringLiteral("folio.exe")), PathStyle::Posix), OpenDialog1(TOpenDialog::Kind::Open),
          OpenPictureDialog1(TOpenDialog::Kind::OpenPicture)
    {
        QDir().mkpath(workspace());
        OpenDialog1.InitialDir = OpenPictureDialog1.InitialDir = workspace();
        ctx.GetHTMLDoc = [this] { return fx.browser().Document(); };
        ctx.locations = &locations;
        ctx.OpenDialog1 = &OpenDialog1;
        ctx.OpenPictureDialog1 = &OpenPictureDialog1;
        ctx.ColorDialog1 = &ColorDialog1;
        ctx.TickCount = [this] { return tick; };
    }

    QString workspace() const { return locations.GetWorkspaceFolder(); }

    // "#p:1-3" selects characters 1..3 of #p, "#p:2" is a caret there, "node:#i" selects the element.
    void select(const QString &where)
    {
        if (where.startsWith(u"node:")) {
            fx.selectNode(where.mid(5));
            return;
        }
        const QStringList parts = where.split(u':');
        const QStringList range = parts.at(1).split(u'-');
        fx.setSelection(parts.at(0), range.at(0).toInt(), range.size() > 1 ? range.at(1).toInt() : -1);
    }
    QString inWorkspace(const QString &relative) const { return workspace() + u'/' + relative; }

    // Opens a page with this body (and an empty head) in the workspace folder, in design mode as the
    // window leaves every page it shows in edit mode.
    void open(const QString &body, const QString &head = QString())
    {
        const QString url = fx.load(
            QStringLiteral("<!DOCTYPE html><html><head>%1</head><body>%2</body></html>").arg(head, body),
            QStringLiteral("folio/page.html"));
        QVERIFY2(!url.isEmpty(), "page did not load");
        fx.document().setDesignMode(QStringLiteral("On"));
    }

    QString body() { return fx.eval(QStringLiteral("document.body.innerHTML")).toString(); }
    QString js(const QString &script) { return fx.eval(script).toString(); }

    // What a user's Ctrl+Z does: the key goes to the page, which must have the focus.
    void pressUndo()
    {
        QWidget *target = fx.browser().widget()->focusProxy();
        if (!target)
            target = fx.browser().widget();
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Z, Qt::ControlModifier);
    }

    EngineFixture fx;
    Locations locations;
    TOpenDialog OpenDialog1, OpenPictureDialog1;
    TColorDialog ColorDialog1;
    quint32 tick = 4242;
    CommandContext ctx;
    ScopedScriptedSeam seam;
};

} // namespace folio::test
