// The editor owns every navigation, in the real engine: what the engine would start by itself (its
// history buttons and keys, its context menu, refresh elements, new windows) never moves the page;
// events of replaced navigations are dropped; a load under way is no document; failed loads show
// the editor's own error page and leave nothing to save over a file.

#include "engine/testaccess.h"
#include "markup/markup.h"
#include "navigationpages.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QTest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineView>

using namespace folio;
using namespace folio::test;

namespace {

QWidget *pageInput(const AppFixture &fx) { return fx.form->WebBrowser1->widget()->focusProxy(); }

bool settled(const AppFixture &fx) { return EngineFixture::settle(*fx.form->WebBrowser1); }

QString errors(const AppFixture &fx) { return fx.seam->errors.join(QLatin1Char('\n')); }

// Marks the page shown, so a test can tell that it is still the same document with the same edits.
void markPage(const AppFixture &fx)
{
    fx.eval("document.body.insertAdjacentHTML('beforeend', '<p id=typed>typed words</p>')");
}
bool pageMarked(const AppFixture &fx)
{
    return fx.form->GetHTMLDoc() && fx.eval("!!document.getElementById('typed')").toBool();
}

QMenu *openContextMenu()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *menu = qobject_cast<QMenu *>(w);
            menu && menu->isVisible() && menu->objectName() == QLatin1String("folio-context-menu"))
            return menu;
    return nullptr;
}

// "text:enabled" for every entry of the menu, separators left out.
QString describe(const QMenu *menu)
{
    QStringList out;
    for (const QAction *a : menu->actions())
        if (!a->isSeparator())
            out << a->text() + QLatin1Char(':') + QString::number(int(a->isEnabled()));
    return out.join(QLatin1Char(' '));
}

// The text the error page shows in one of its fields, or nothing when no error page is up.
QString errorField(const AppFixture &fx, const QString &id)
{
    if (!fx.form->WebBrowser1->ShowsErrorPage())
        return {};
    return fx.eval(QStringLiteral("(document.getElementById('%1') || {}).textContent").arg(id)).toString();
}

// A page of several megabytes that takes the engine a while to load.
QByteArray bigPage()
{
    QByteArray page = "<html><body>";
    const QByteArray paragraph = "<p>a long page of many paragraphs, to keep the engine loading for a while</p>";
    while (page.size() < 4 * 1024 * 1024)
        page += paragraph;
    return page + "<p id=last>big page end</p></body></html>";
}

} // namespace

class TestAppOwnNavigation : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void engineHistoryInput_data();
    void engineHistoryInput();
    void contextMenu_data();
    void contextMenu();
    void refreshElementNeverActs_data();
    void refreshElementNeverActs();
    void linksWithTargets_data();
    void linksWithTargets();
    void replacedNavigationsAreDropped_data();
    void replacedNavigationsAreDropped();
    void commandsWhileLoading_data();
    void commandsWhileLoading();
    void failedLoads_data();
    void failedLoads();
    void fileThatIsNoPage();
    void newDocumentAfterAnything_data();
    void newDocumentAfterAnything();
    void reloadKeepsTheNewDocument();
};

// The mouse's back/forward buttons and the history keys over the page: the editor's Back and
// Forward in link-execution mode, nothing at all in edit mode.
void TestAppOwnNavigation::engineHistoryInput_data()
{
    QTest::addColumn<bool>("linkMode");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected"); // empty: nothing changes
    const QString back = "[u:folio.html u:b.html u:c.html] @0 file=folio.html caption=folio.html back=0 forward=1";
    const QString forward = "[u:folio.html u:b.html u:c.html] @2 file=c.html caption=c.html back=1 forward=0";
    for (const char *input : {"mouse back", "mouse forward", "Alt+Left", "Alt+Right", "back key", "forward key"}) {
        const bool isBack = QByteArray(input).contains("back") || QByteArray(input).contains("Left");
        QTest::addRow("link-execution mode, %s", input) << true << QString(input) << (isBack ? back : forward);
        QTest::addRow("edit mode, %s", input) << false << QString(input) << QString();
    }
}

void TestAppOwnNavigation::engineHistoryInput()
{
    QFETCH(bool, linkMode);
    QFETCH(QString, input);
    QFETCH(QString, expected);
    AppFixture fx;
    writePages(fx);
    TForm1 &form = fx.start();
    form.SpeedButton17Click();
    QVERIFY(!step(fx, "#toB").isEmpty());
    QVERIFY(!step(fx, "#toC").isEmpty());
    QVERIFY(!step(fx, "back").isEmpty()); // on b.html: both ways open
    if (!linkMode) {
        form.SpeedButton21Click();
        markPage(fx);
    }
    const QString before = state(fx);
    QSignalSpy completions(form.WebBrowser1, &engine::WebBrowser::DocumentComplete);
    QSignalSpy navigations(form.WebBrowser1, &engine::WebBrowser::BeforeNavigate2);

    QWidget *target = pageInput(fx);
    QVERIFY(target);
    if (input.startsWith("mouse")) {
        const Qt::MouseButton button = input.endsWith("back") ? Qt::BackButton : Qt::ForwardButton;
        QTest::mousePress(target, button, {}, QPoint(20, 20));
        QTest::mouseRelease(target, button, {}, QPoint(20, 20));
    } else if (input.startsWith("Alt")) {
        QTest::keyClick(target, input.endsWith("Left") ? Qt::Key_Left : Qt::Key_Right, Qt::AltModifier);
    } else {
        QTest::keyClick(target, input.startsWith("back") ? Qt::Key_Back : Qt::Key_Forward);
    }

    if (expected.isEmpty()) {
        QVERIFY(settled(fx));
        QCOMPARE(completions.count(), 0);
        QCOMPARE(navigations.count(), 0);
        QCOMPARE(state(fx), before);
        QVERIFY2(pageMarked(fx), "the page being edited was left");
    } else {
        QVERIFY2(EngineFixture::waitFor(completions), "the editor's Back/Forward did not run");
        QVERIFY(settled(fx));
        QCOMPARE(completions.count(), 1); // the engine's own history was not walked besides
        QCOMPARE(state(fx), expected);
    }
    QVERIFY2(fx.seam->errors.isEmpty(), qPrintable(errors(fx)));
}

// The page's context menu: editing actions only, in Japanese, greyed where they cannot act; in
// link-execution mode copying only. Each action works through the engine.
void TestAppOwnNavigation::contextMenu_data()
{
    QTest::addColumn<bool>("linkMode");
    QTest::addColumn<QString>("prepare"); // script run on the page first
    QTest::addColumn<QString>("entries");
    QTest::addColumn<QString>("choose"); // entry triggered
    QTest::addColumn<QString>("check");  // script true once the entry has acted

    const QString selectTyped = "getSelection().selectAllChildren(document.getElementById('typed'))";
    QTest::newRow("edit mode, text selected")
        << false << selectTyped
        << "元に戻す:0 やり直し:0 切り取り:1 コピー:1 貼り付け:1 書式なしで貼り付け:1 すべて選択:1"
        << "切り取り"
        << "!document.getElementById('typed') || document.getElementById('typed').textContent === ''";
    QTest::newRow("edit mode, nothing selected")
        << false << "getSelection().removeAllRanges()"
        << "元に戻す:0 やり直し:0 切り取り:0 コピー:0 貼り付け:1 書式なしで貼り付け:1 すべて選択:1"
        << "すべて選択"
        << "getSelection().toString().includes('typed words')";
    const QString caretAfterTyped =
        "(function(){var t=document.getElementById('typed');getSelection().collapse(t,t.childNodes.length)})()";
    const QString pasted = "document.getElementById('typed').textContent.includes('clipboard text')";
    for (const char *item : {"貼り付け", "書式なしで貼り付け"})
        QTest::newRow(qPrintable(QStringLiteral("edit mode, ") + QString::fromUtf8(item)))
            << false << caretAfterTyped
            << "元に戻す:0 やり直し:0 切り取り:0 コピー:0 貼り付け:1 書式なしで貼り付け:1 すべて選択:1"
            << QString::fromUtf8(item) << pasted;
    QTest::newRow("link-execution mode, text selected") << true << selectTyped << "コピー:1 すべて選択:1"
                                                        << "すべて選択"
                                                        << "getSelection().toString().includes('page b')";
}

void TestAppOwnNavigation::contextMenu()
{
    QFETCH(bool, linkMode);
    QFETCH(QString, prepare);
    QFETCH(QString, entries);
    QFETCH(QString, choose);
    QFETCH(QString, check);
    AppFixture fx;
    writePages(fx);
    TForm1 &form = fx.start();
    form.SpeedButton17Click();
    QVERIFY(!step(fx, "#toB").isEmpty());
    if (!linkMode)
        form.SpeedButton21Click();
    markPage(fx);
    QApplication::clipboard()->setText(QStringLiteral("clipboard text"));
    fx.eval(prepare);
    const QString before = state(fx);

    QWidget *target = pageInput(fx);
    QVERIFY(pageTakesInput(fx, target));
    const QPoint at = pointOf(fx, "#typed");
    QTest::mouseClick(target, Qt::RightButton, {}, at);
    QTRY_VERIFY2(openContextMenu(), "no context menu came up");
    QMenu *menu = openContextMenu();
    QCOMPARE(describe(menu), entries);
    QAction *chosen = nullptr;
    for (QAction *a : menu->actions())
        if (a->text() == choose)
            chosen = a;
    QVERIFY(chosen);
    chosen->trigger();
    menu->close();
    QTRY_VERIFY2(fx.eval(check).toBool(), qPrintable(choose + " did not act"));
    QVERIFY(settled(fx));
    QCOMPARE(state(fx), before);
    QVERIFY2(fx.seam->errors.isEmpty(), qPrintable(errors(fx)));
}

// A refresh element never reloads or moves the page, in either mode; the saved page keeps it.
void TestAppOwnNavigation::refreshElementNeverActs_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<bool>("linkMode");
    QTest::addColumn<QString>("refused"); // the location the engine asked for
    QTest::newRow("reload, edit mode") << "0" << false << "folio.html";
    QTest::newRow("reload, link-execution mode") << "0" << true << "folio.html";
    QTest::newRow("move, edit mode") << "0;url=b.html" << false << "b.html";
    QTest::newRow("move, link-execution mode") << "0; url=b.html" << true << "b.html";
}

void TestAppOwnNavigation::refreshElementNeverActs()
{
    QFETCH(QString, content);
    QFETCH(bool, linkMode);
    QFETCH(QString, refused);
    AppFixture fx;
    writePages(fx);
    const QByteArray page = "<html><head><meta http-equiv=\"refresh\" content=\"" + content.toUtf8()
                            + "\"></head><body><p>refreshing page</p></body></html>";
    AppFixture::writeBytes(fx.path("folio-pages/folio.html"), page);
    // The engine asks for the refresh once the page has loaded; its request is seen as a load
    // that starts and is stopped at once.
    int asked = 0;
    TForm1 &form = fx.start(QStringLiteral("folio"), false);
    connect(engine::PageForTesting(*form.WebBrowser1), &QWebEnginePage::loadingChanged, this,
            [&](const QWebEngineLoadingInfo &info) {
                asked += info.url().fileName() == refused && info.status() == QWebEngineLoadingInfo::LoadStoppedStatus;
            });
    QSignalSpy completions(form.WebBrowser1, &engine::WebBrowser::DocumentComplete);
    QSignalSpy navigations(form.WebBrowser1, &engine::WebBrowser::BeforeNavigate2);
    QVERIFY(EngineFixture::waitFor(completions));
    if (linkMode)
        form.SpeedButton17Click();
    markPage(fx);
    const QString before = state(fx);
    QTRY_VERIFY2_WITH_TIMEOUT(asked > 0, "the engine never asked for the refresh", EngineFixture::kTimeoutMs);
    QVERIFY(settled(fx));
    QCOMPARE(completions.count(), 1); // the start-up's own
    QCOMPARE(navigations.count(), 0);
    QCOMPARE(state(fx), before);
    QVERIFY2(pageMarked(fx), "the page was reloaded or left");

    if (linkMode)
        form.SpeedButton21Click();
    form.MenuItemOverwriteClick();
    const QByteArray saved = AppFixture::readBytes(fx.path("folio-pages/folio.html"));
    QVERIFY2(saved.contains("http-equiv=\"refresh\" content=\"" + content.toUtf8() + "\""), saved.constData());
    QVERIFY(saved.contains("typed words"));
    QVERIFY2(fx.seam->errors.isEmpty(), qPrintable(errors(fx)));
}

// Links with a target (or under a base element with one) open in the same view, through
// before-navigate and the history like any link.
void TestAppOwnNavigation::linksWithTargets_data()
{
    QTest::addColumn<QString>("link");
    QTest::addRow("new window") << "<a id=go href=\"b.html\" target=\"_blank\">go</a>";
    QTest::addRow("named target") << "<a id=go href=\"b.html\" target=\"other\">go</a>";
    QTest::addRow("base target") << "<base target=\"_blank\"><a id=go href=\"b.html\">go</a>";
}

void TestAppOwnNavigation::linksWithTargets()
{
    QFETCH(QString, link);
    AppFixture fx;
    writePages(fx);
    AppFixture::writeBytes(fx.path("folio-pages/folio.html"),
                           "<html><body><p>start " + link.toUtf8() + "</p></body></html>");
    TForm1 &form = fx.start();
    form.SpeedButton17Click();
    QVERIFY2(!step(fx, "#go").isEmpty(), "the link did not open");
    QCOMPARE(state(fx), QStringLiteral("[u:folio.html u:b.html] @1 file=b.html caption=b.html back=1 forward=0"));
    QVERIFY(bodyText(fx).startsWith("page b"));
    QVERIFY2(fx.seam->errors.isEmpty(), qPrintable(errors(fx)));
}

// A navigation that a newer one replaces while it loads: its late events are dropped, so the state
// names the page shown and saving writes that page only.
void TestAppOwnNavigation::replacedNavigationsAreDropped_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("expected");
    QTest::newRow("Load over a Load of a big page") << "load"
                                                    << "[u:c.html] @0 file=c.html caption=c.html back=0 forward=0";
    QTest::newRow("Back while a followed link's big page loads")
        << "back"
        << "[u:folio.html u:big.html] @0 file=folio.html caption=folio.html back=0 forward=1";
}

void TestAppOwnNavigation::replacedNavigationsAreDropped()
{
    QFETCH(QString, how);
    QFETCH(QString, expected);
    AppFixture fx;
    writePages(fx);
    const QByteArray big = bigPage();
    AppFixture::writeBytes(fx.path("folio-pages/big.html"), big);
    AppFixture::writeBytes(fx.path("folio-pages/folio.html"),
                           "<html><body><p>start <a id=toBig href=\"big.html\">big</a></p></body></html>");
    TForm1 &form = fx.start();
    QSignalSpy completions(form.WebBrowser1, &engine::WebBrowser::DocumentComplete);
    if (how == "load") {
        fx.seam->files.enqueue(FileAnswer{true, fx.path("folio-pages/big.html")});
        form.MenuItemLoadClick();
        QVERIFY(form.WebBrowser1->Busy());
        fx.seam->files.enqueue(FileAnswer{true, fx.path("folio-pages/c.html")});
        form.MenuItemLoadClick();
    } else {
        form.SpeedButton17Click();
        clickInPage(fx, "#toBig");
        QTRY_VERIFY(form.WebBrowser1->Busy());
        form.SpeedButton18Click();
    }
    QVERIFY(EngineFixture::waitFor(completions));
    QVERIFY(settled(fx));
    QCOMPARE(completions.count(), 1);
    QCOMPARE(state(fx), expected);
    QVERIFY2(!bodyText(fx).contains("big page end"), "the big page is shown");
    QVERIFY2(fx.seam->errors.isEmpty(), qPrintable(errors(fx)));

    // Saving writes the page shown to the file shown; the big page is untouched.
    if (how == "back")
        form.SpeedButton21Click();
    form.MenuItemOverwriteClick();
    QCOMPARE(AppFixture::readBytes(fx.path("folio-pages/big.html")), big);
    QVERIFY(AppFixture::readBytes(form.currentFileName()).contains(how == "load" ? "page c" : "start"));
}

// While a main-frame load runs there is no document: every command does nothing at once; the save
// commands say that the page is still loading and write nothing.
void TestAppOwnNavigation::commandsWhileLoading_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("refused"); // the error box says the page is loading
    for (const char *c : {"bold", "size", "colour", "ruby", "box", "image", "background picture", "background colour",
                          "link", "align", "mode", "source", "source as page", "paragraph style", "title"})
        QTest::newRow(c) << QString(c) << false;
    QTest::newRow("overwrite") << "overwrite" << true;
    QTest::newRow("save as") << "save as" << true;
}

void TestAppOwnNavigation::commandsWhileLoading()
{
    QFETCH(QString, command);
    QFETCH(bool, refused);
    AppFixture fx;
    writePages(fx);
    TForm1 &form = fx.start();
    const QString memo = form.Memo1->text();
    fx.seam->files.enqueue(FileAnswer{true, fx.path("folio-pages/b.html")});
    form.MenuItemLoadClick();
    QVERIFY(form.WebBrowser1->Busy()); // nothing can end the load before the event loop runs
    fx.seam->askedFiles.clear();

    const QMap<QString, std::function<void()>> commands{
        {"bold", [&] { form.SpeedButton4Click(); }},
        {"size", [&] { form.SpeedButton5Click(); }},
        {"colour", [&] { form.SpeedButton6Click(); }},
        {"ruby", [&] { form.SpeedButton13Click(); }},
        {"box", [&] { form.SpeedButton10Click(); }},
        {"image", [&] { form.SpeedButton2Click(); }},
        {"background picture", [&] { form.SpeedButton15Click(); }},
        {"background colour", [&] { form.SpeedButton14Click(); }},
        {"link", [&] { form.SpeedButton16Click(); }},
        {"align", [&] { form.SpeedButton8Click(); }},
        {"mode", [&] { form.SpeedButton17Click(); }},
        {"source", [&] { form.SpeedButton3MouseDown(Qt::LeftButton); }},
        {"source as page", [&] { form.SpeedButton3MouseDown(Qt::RightButton); }},
        {"paragraph style", [&] { form.ParagraphStyleKey(QStringLiteral("h1")); }},
        {"title", [&] { form.MenuItemTitleClick(); }},
        {"overwrite", [&] { form.MenuItemOverwriteClick(); }},
        {"save as", [&] { form.MenuItemSaveAsClick(); }},
    };
    commands.value(command)();
    QVERIFY(form.WebBrowser1->Busy());
    if (refused) {
        QCOMPARE(fx.seam->errors, QStringList{"ページを読み込み中です。読み込みが終わってから保存してください."});
    } else {
        QVERIFY2(fx.seam->errors.isEmpty(), qPrintable(errors(fx)));
    }
    QVERIFY(fx.seam->askedFiles.isEmpty());
    QVERIFY(fx.seam->askedInputs.isEmpty());
    QVERIFY(fx.seam->askedColors.isEmpty());
    QVERIFY(form.Panel2->isHidden());
    QCOMPARE(form.Memo1->text(), memo);
    QCOMPARE(AppFixture::readBytes(fx.path("folio-pages/_preview_temp.html")), QByteArray("<p>preview</p>"));

    // The load goes on as if nothing had been pressed.
    QVERIFY(!fx.waitForComplete().isEmpty());
    QCOMPARE(state(fx), QStringLiteral("[u:b.html] @0 file=b.html caption=b.html back=0 forward=0"));
    QVERIFY(AppFixture::readBytes(fx.path("folio-pages/b.html")).startsWith("<p>page b"));
}

// Failed loads of every kind: the editor's own error page with the location and the reason; no
// document to save; the mode button still switches the bars; a failed Load gives back the current
// file, caption and history; the loading flag ends.
void TestAppOwnNavigation::failedLoads_data()
{
    QTest::addColumn<QStringList>("steps"); // link-execution mode steps; "load:<path>" loads in edit mode
    QTest::addColumn<QString>("location");  // relative to the workspace folder, or a URL
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("expected"); // navigation state afterwards
    QTest::addColumn<bool>("reported");    // also told in the error box

    const QString untouched = "[u:folio.html] @0 file=folio.html caption=folio.html back=0 forward=0";
    QTest::newRow("Load of a missing file") << QStringList{"load:missing.html"} << "missing.html"
                                            << "ファイルが見つかりません" << untouched << true;
    QTest::newRow("Load of a folder") << QStringList{"load:sub"} << "sub"
                                      << "フォルダは開けません" << untouched << true;
    QTest::newRow("link to a missing file")
        << QStringList{"#missing"} << "missing.html"
        << "ファイルが見つかりません"
        << "[u:folio.html u:missing.html] @1 file=folio.html caption=folio.html back=1 forward=0" << false;
    QTest::newRow("link to a folder") << QStringList{"#toFolder"} << "sub/"
                                      << "フォルダは開けません"
                                      << "[u:folio.html u:sub/] @1 file=folio.html caption=folio.html back=1 forward=0"
                                      << false;
    QTest::newRow("fragment-only link through the base element")
        << QStringList{"#frag"} << ""
        << "フォルダは開けません"
        << "[u:folio.html u:#end] @1 file=folio.html caption=folio.html back=1 forward=0" << false;
    QTest::newRow("Forward to a deleted page")
        << QStringList{"#toB", "back", "delete:b.html", "forward"} << "b.html"
        << "ファイルが見つかりません"
        << "[u:folio.html u:b.html] @1 file=folio.html caption=folio.html back=1 forward=0" << false;
    QTest::newRow("page whose own base is an unreachable web address")
        << QStringList{"#web"} << "http://unreachable.invalid/x.html"
        << "net::ERR_NAME_NOT_RESOLVED"
        << "[u:folio.html http://unreachable.invalid/x.html] @1 file=folio.html caption=folio.html back=1 forward=0"
        << false;
}

void TestAppOwnNavigation::failedLoads()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, location);
    QFETCH(QString, reason);
    QFETCH(QString, expected);
    QFETCH(bool, reported);
    AppFixture fx;
    writePages(fx);
    AppFixture::writeBytes(fx.path("folio-pages/folio.html"),
                           "<html><body><p>start <a id=missing href=\"missing.html\">missing</a>"
                           " <a id=toFolder href=\"sub/\">folder</a> <a id=frag href=\"#end\">frag</a>"
                           " <a id=toB href=\"b.html\">b</a>"
                           " <iframe id=web src=\"web.html\" style=\"width:300px;height:50px\"></iframe></p>"
                           "<p id=end>end</p></body></html>");
    AppFixture::writeBytes(fx.path("folio-pages/web.html"),
                           "<html><head><base href=\"http://unreachable.invalid/\" target=\"_top\"></head>"
                           "<body><a id=web href=\"x.html\">web</a></body></html>");
    TForm1 &form = fx.start();
    QSignalSpy failures(form.WebBrowser1, &engine::WebBrowser::NavigateError);
    const bool load = steps.first().startsWith("load:");
    if (load) {
        fx.seam->files.enqueue(FileAnswer{true, fx.path("folio-pages/" + steps.first().mid(5))});
        form.MenuItemLoadClick();
    } else {
        form.SpeedButton17Click();
        for (const QString &s : steps) {
            if (s.startsWith("delete:"))
                QVERIFY(QFile::remove(fx.path("folio-pages/" + s.mid(7))));
            else if (s == steps.last())
                // A failed load completes nothing: the wait ends with its failure.
                QVERIFY(fx.completeAfter([&] {
                              if (s == "forward")
                                  QTest::mouseClick(form.SpeedButton19, Qt::LeftButton);
                              else
                                  clickInPage(fx, s == "#web" ? "#web|#web" : s);
                          }).isEmpty());
            else
                QVERIFY(!step(fx, s).isEmpty());
        }
    }
    QVERIFY2(EngineFixture::waitFor(failures), "no failure was reported");
    QVERIFY(settled(fx));

    QVERIFY(form.WebBrowser1->ShowsErrorPage());
    QVERIFY(!form.GetHTMLDoc());
    const QString where = location.contains(':') ? location : fx.path("folio-pages/" + location);
    QCOMPARE(errorField(fx, "folio-error-location"), where);
    QCOMPARE(errorField(fx, "folio-error-reason"), reason);
    QCOMPARE(state(fx), expected);
    QVERIFY(!form.isLoadingFile());
    if (reported) {
        QCOMPARE(fx.seam->errors.size(), 1);
        QCOMPARE(fx.seam->errors.first(), QStringLiteral("ファイル \"%1\" を開けません。%2.").arg(where, reason));
    } else {
        QVERIFY2(fx.seam->errors.isEmpty(), qPrintable(errors(fx)));
    }
    fx.seam->errors.clear();

    // The mode button switches the bars both ways, so the File menu can be reached; nothing can
    // be saved.
    for (int i = 0; i < 2; ++i) {
        const bool wasLinkMode = !form.Panel2->isHidden();
        wasLinkMode ? form.SpeedButton21Click() : form.SpeedButton17Click();
        QCOMPARE(form.Panel2->isHidden(), wasLinkMode);
        QCOMPARE(form.Memo1->isHidden(), !wasLinkMode);
    }
    if (!form.Panel2->isHidden())
        form.SpeedButton21Click();
    const QByteArray before = AppFixture::readBytes(fx.path("folio-pages/folio.html"));
    form.MenuItemOverwriteClick();
    QCOMPARE(fx.seam->errors, QStringList{"読み込みに失敗したページは保存できません."});
    QCOMPARE(AppFixture::readBytes(fx.path("folio-pages/folio.html")), before);
    QVERIFY(fx.seam->askedFiles.size() == (load ? 1 : 0)); // no Save As dialog either
}

// A file the engine would only download: the Load ends with a clear error and the editor is as it
// was, the page still editable.
void TestAppOwnNavigation::fileThatIsNoPage()
{
    AppFixture fx;
    writePages(fx);
    QByteArray bytes;
    for (int i = 0; i < 2048; ++i)
        bytes.append(char(i % 256));
    AppFixture::writeBytes(fx.path("folio-pages/bytes.dat"), bytes);
    TForm1 &form = fx.start();
    markPage(fx);
    const QString before = state(fx);
    QSignalSpy failures(form.WebBrowser1, &engine::WebBrowser::NavigateError);
    fx.seam->files.enqueue(FileAnswer{true, fx.path("folio-pages/bytes.dat"), 3});
    fx.seam->answers.enqueue(QStringLiteral("保存しない")); // the marked page is a change
    form.MenuItemLoadClick();
    QVERIFY2(EngineFixture::waitFor(failures), "the load never ended");
    QVERIFY(settled(fx));
    QCOMPARE(fx.seam->errors,
             QStringList{QStringLiteral("ファイル \"%1\" を開けません。このファイルはページとして表示できません.")
                             .arg(fx.path("folio-pages/bytes.dat"))});
    QCOMPARE(state(fx), before);
    QVERIFY(!form.isLoadingFile());
    QVERIFY(!form.WebBrowser1->ShowsErrorPage());
    QVERIFY2(pageMarked(fx), "the page being edited is gone");
    QCOMPARE(fx.document().designMode().toLower(), QStringLiteral("on"));
    form.MenuItemOverwriteClick();
    QCOMPARE(AppFixture::readBytes(fx.path("folio-pages/bytes.dat")), bytes);
    QVERIFY(AppFixture::readBytes(fx.path("folio-pages/folio.html")).contains("typed words"));
}

// "１．新規作成" gives a fresh editable new document whatever the view showed.
void TestAppOwnNavigation::newDocumentAfterAnything_data()
{
    QTest::addColumn<QString>("before");
    QTest::newRow("error page of a failed load") << "failed";
    QTest::newRow("load under way") << "loading";
    QTest::newRow("unreadable default document at start-up") << "start-up";
}

void TestAppOwnNavigation::newDocumentAfterAnything()
{
    QFETCH(QString, before);
    AppFixture fx;
    writePages(fx);
    if (before == "start-up") {
        QFile::remove(fx.path("folio-pages/folio.html"));
        QVERIFY(QDir().mkpath(fx.path("folio-pages/folio.html")));
    }
    TForm1 &form = fx.start(QStringLiteral("folio"), false);
    QSignalSpy failures(form.WebBrowser1, &engine::WebBrowser::NavigateError);
    if (before == "start-up") {
        QVERIFY(EngineFixture::waitFor(failures));
        QCOMPARE(fx.seam->errors, QStringList{QStringLiteral("ファイル \"%1\" を開けません。フォルダは開けません.")
                                                  .arg(fx.path("folio-pages/folio.html"))});
        fx.seam->errors.clear();
    } else {
        QVERIFY(!fx.waitForComplete().isEmpty());
        fx.seam->files.enqueue(
            FileAnswer{true, fx.path(before == "failed" ? "folio-pages/none.html" : "folio-pages/b.html")});
        form.MenuItemLoadClick();
        if (before == "failed")
            QVERIFY(EngineFixture::waitFor(failures));
        fx.seam->errors.clear();
    }
    QVERIFY(!form.GetHTMLDoc());

    QSignalSpy completions(form.WebBrowser1, &engine::WebBrowser::DocumentComplete);
    form.MenuItemNewClick();
    QVERIFY2(EngineFixture::waitFor(completions), "no new document came");
    QVERIFY(settled(fx));
    QCOMPARE(state(fx), QStringLiteral("[] @-1 file= caption=新規ドキュメント back=0 forward=0"));
    QVERIFY(!form.isLoadingFile());
    QCOMPARE(fx.eval("document.title").toString(), QStringLiteral("New Document"));
    QCOMPARE(fx.document().designMode().toLower(), QStringLiteral("on"));
    QCOMPARE(form.Memo1->text(), CleanHTMLForSave(fx.outerHTML()));
    QVERIFY2(fx.seam->errors.isEmpty(), qPrintable(errors(fx)));
}

// Reload while the new document is shown does nothing: it has no file to reload.
void TestAppOwnNavigation::reloadKeepsTheNewDocument()
{
    AppFixture fx;
    writePages(fx);
    TForm1 &form = fx.start();
    form.MenuItemNewClick();
    markPage(fx);
    form.SpeedButton17Click();
    QSignalSpy completions(form.WebBrowser1, &engine::WebBrowser::DocumentComplete);
    QTest::mouseClick(form.SpeedButton20, Qt::LeftButton);
    QVERIFY(settled(fx));
    QCOMPARE(completions.count(), 0);
    QVERIFY2(pageMarked(fx), "the new text is gone");
    QCOMPARE(state(fx), QStringLiteral("[] @-1 file= caption=新規ドキュメント back=0 forward=0"));
    QVERIFY2(fx.seam->errors.isEmpty(), qPrintable(errors(fx)));
}

QTEST_MAIN(TestAppOwnNavigation)
#include "tst_app_ownnavigation.moc"
