// Navigation tracking in the real engine: the editor's own history, the draft, Back/Forward/Reload,
// and the current file and caption following completed pages. Links are followed with real mouse
// clicks on the page in link-execution mode, as a person does it.

#include "markup/markup.h"
#include "navigationpages.h"

#include <QElapsedTimer>
#include <QTest>
#include <QWebEngineView>

using namespace folio;
using folio::test::AppFixture;
using folio::test::EngineFixture;
using folio::test::FileAnswer;
using namespace folio::test;

namespace {

// Breaks one engine call in the editor's own script world, so the next call of it fails in the engine.
const char *const RefuseDesignMode =
    "Object.defineProperty(document, 'designMode', {configurable: true, get() { return 'off'; },"
    " set(v) { throw new Error('designMode refused'); }})";
const char *const RefuseBeforeUnload =
    "Object.defineProperty(window, 'onbeforeunload', {configurable: true, get() { return null; },"
    " set(v) { throw new Error('onbeforeunload refused'); }})";

} // namespace

class TestAppNavigation : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startUp();
    void newFollowBackForward();
    void draftKeepsItsSizeOverRoundTrips();
    void loadReplacesTheHistory();
    void followedLinks_data();
    void followedLinks();
    void sameDocumentAndFrameNavigations_data();
    void sameDocumentAndFrameNavigations();
    void blankPageBecomesNewDocument();
    void draftFailures_data();
    void draftFailures();
    void backForwardWhenTheEngineRefuses_data();
    void backForwardWhenTheEngineRefuses();
    void reportedLocationsWithoutAFile_data();
    void reportedLocationsWithoutAFile();
    void reloadWithNothingShownIsSilent();
};

void TestAppNavigation::startUp()
{
    AppFixture fx;
    writePages(fx);
    QFile::remove(fx.path("folio-pages/_unsaved_draft.html"));
    TForm1 &form = fx.start(QStringLiteral("folio"), false);
    QSignalSpy completions(form.WebBrowser1, &engine::WebBrowser::DocumentComplete);
    // Recorded by before-navigate, inside start-up's Navigate, before any page exists.
    QCOMPARE(state(fx), QStringLiteral("[u:folio.html] @0 file=folio.html caption=folio.html back=0 forward=0"));
    QVERIFY(EngineFixture::waitFor(completions));
    QVERIFY(EngineFixture::settle(*form.WebBrowser1)); // the two frames report nothing of their own
    QCOMPARE(completions.count(), 1);
    QCOMPARE(state(fx), QStringLiteral("[u:folio.html] @0 file=folio.html caption=folio.html back=0 forward=0"));
    QVERIFY(!QFileInfo::exists(form.tempDraftFile()));
    QVERIFY(form.Panel2->isHidden());
    for (TSpeedButton *b : {form.SpeedButton18, form.SpeedButton19, form.SpeedButton20, form.SpeedButton21})
        QVERIFY(b->isHidden());
    QCOMPARE(fx.document().designMode().toLower(), QStringLiteral("on"));
    QCOMPARE(fx.eval("document.head.firstChild.getAttribute('href')").toString(),
             "file://" + fx.path("folio-pages") + "/");
    QCOMPARE(form.Memo1->text(), CleanHTMLForSave(fx.outerHTML()));
    QVERIFY2(fx.seam->errors.isEmpty(), qPrintable(fx.seam->errors.join(QLatin1Char('\n'))));
}

void TestAppNavigation::newFollowBackForward()
{
    AppFixture fx;
    writePages(fx);
    TForm1 &form = fx.start();
    form.MenuItemNewClick();
    QCOMPARE(state(fx), QStringLiteral("[] @-1 file= caption=新規ドキュメント back=0 forward=0"));

    // The user edits the new page, then switches to link-execution mode and follows a link.
    fx.eval("document.body.insertAdjacentHTML('beforeend', '<p id=edited>edited <a id=toP href=\"p.html\">to p</a></p>"
            "<p contenteditable=\"true\">own editing attribute</p>')");
    QTest::mouseClick(form.SpeedButton17, Qt::LeftButton);
    QVERIFY(linkMode(form));
    QCOMPARE(state(fx), QStringLiteral("[] @-1 file= caption=新規ドキュメント back=0 forward=0"));
    const QString left = fx.outerHTML();
    QVERIFY(left.contains("contenteditable=\"true\""));

    QVERIFY(!step(fx, "#toP").isEmpty());
    QCOMPARE(state(fx),
             QStringLiteral("[p:_unsaved_draft.html u:p.html] @1 file=p.html caption=p.html back=1 forward=0"));
    // The draft is the page as it was left, not cleaned.
    QCOMPARE(AppFixture::readBytes(form.tempDraftFile()), AppFixture::fileBytes(left));
    // Completed in link-execution mode: no design mode, but a base element and a fresh (hidden) source pane.
    QCOMPARE(bodyText(fx), QStringLiteral("page p q"));
    QCOMPARE(fx.document().designMode().toLower(), QStringLiteral("off"));
    QCOMPARE(fx.eval("document.querySelectorAll('base').length").toInt(), 1);
    QCOMPARE(form.Memo1->text(), CleanHTMLForSave(fx.outerHTML()));
    QVERIFY(linkMode(form));

    QVERIFY(!step(fx, "back").isEmpty());
    QCOMPARE(state(fx),
             QStringLiteral("[p:_unsaved_draft.html u:p.html] @0 file=p.html caption=p.html back=0 forward=1"));
    QVERIFY(bodyText(fx).startsWith("edited to p"));
    QVERIFY(!form.isNavigatingHistory());

    QVERIFY(!step(fx, "forward").isEmpty());
    QCOMPARE(state(fx),
             QStringLiteral("[p:_unsaved_draft.html u:p.html] @1 file=p.html caption=p.html back=1 forward=0"));
    QCOMPARE(bodyText(fx), QStringLiteral("page p q"));

    // Back on the draft the current file is still p.html, but the draft is no page of that file:
    // saving over asks for a name of its own, and p.html stays as it is.
    QVERIFY(!step(fx, "back").isEmpty());
    const QByteArray page = AppFixture::readBytes(fx.path("folio-pages/p.html"));
    form.MenuItemOverwriteClick();
    QCOMPARE(fx.seam->askedFiles.size(), 1);
    QCOMPARE(fx.seam->askedFiles.first().kind, TOpenDialog::Kind::Save);
    QCOMPARE(AppFixture::readBytes(fx.path("folio-pages/p.html")), page);
    QVERIFY2(fx.seam->errors.isEmpty(), qPrintable(fx.seam->errors.join(QLatin1Char('\n'))));
}

// Back to the draft, a change, Forward, again and again: the draft holds the change and nothing
// more, also not the line end after "</html>" that the parser moves into the body.
void TestAppNavigation::draftKeepsItsSizeOverRoundTrips()
{
    AppFixture fx;
    writePages(fx);
    TForm1 &form = fx.start();
    form.MenuItemNewClick();
    fx.eval("document.body.insertAdjacentHTML('beforeend', '<p id=edited>edited <a id=toP href=\"p.html\">to "
            "p</a></p>')");
    form.SpeedButton17Click();
    QVERIFY(!step(fx, "#toP").isEmpty());
    const QByteArray first = AppFixture::readBytes(form.tempDraftFile());
    QVERIFY(first.endsWith("</p></body></html>\r\n"));
    for (int round = 1; round <= 3; ++round) {
        QVERIFY(!step(fx, "back").isEmpty());
        fx.eval(QStringLiteral("document.getElementById('edited').append('%1')").arg(round));
        QVERIFY(!step(fx, "forward").isEmpty());
        const QByteArray draft = AppFixture::readBytes(form.tempDraftFile());
        QVERIFY2(draft.endsWith("</p></body></html>\r\n"), draft.right(40).constData());
        QCOMPARE(draft.size(), first.size() + round);
    }
    QVERIFY2(fx.seam->errors.isEmpty(), qPrintable(fx.seam->errors.join(QLatin1Char('\n'))));
}

void TestAppNavigation::loadReplacesTheHistory()
{
    AppFixture fx;
    writePages(fx);
    TForm1 &form = fx.start();
    form.MenuItemNewClick();
    fx.eval("document.body.insertAdjacentHTML('beforeend', '<a id=toP href=\"p.html\">to p</a>')");
    form.SpeedButton17Click();
    QVERIFY(!step(fx, "#toP").isEmpty());
    QVERIFY(!step(fx, "#toQ").isEmpty());
    QVERIFY(!step(fx, "back").isEmpty());
    QCOMPARE(
        state(fx),
        QStringLiteral("[p:_unsaved_draft.html u:p.html u:q.html] @1 file=p.html caption=p.html back=1 forward=1"));

    // The File menu is on the toolbar, so back to edit mode first.
    form.SpeedButton21Click();
    fx.seam->files.enqueue(FileAnswer{true, fx.path("folio-pages/sub/page.html")});
    fx.seam->answers.enqueue(QStringLiteral("保存しない")); // the changed new document kept in the draft
    QSignalSpy complete(form.WebBrowser1, &engine::WebBrowser::DocumentComplete);
    form.MenuItemLoadClick();
    QCOMPARE(fx.seam->askedQuestions.size(), 1);
    // The before-navigate of the load has come and recorded nothing; the caption is set already.
    QCOMPARE(state(fx), QStringLiteral("[p:_unsaved_draft.html u:p.html u:q.html] @1 file=sub/page.html "
                                       "caption=page.html back=1 forward=1"));
    QVERIFY(form.isLoadingFile());
    QVERIFY(EngineFixture::waitFor(complete));
    QCOMPARE(state(fx), QStringLiteral("[u:sub/page.html] @0 file=sub/page.html caption=page.html back=0 forward=0"));
    QVERIFY(!form.isLoadingFile());
    QCOMPARE(fx.document().designMode().toLower(), QStringLiteral("on"));
    QVERIFY2(fx.seam->errors.isEmpty(), qPrintable(fx.seam->errors.join(QLatin1Char('\n'))));
}

// From the start page in link-execution mode: the steps taken, then the state they end in.
void TestAppNavigation::followedLinks_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("expected");

    QTest::newRow("link to the page itself adds nothing")
        << QStringList{"#self"} << "[u:folio.html] @0 file=folio.html caption=folio.html back=0 forward=0";
    QTest::newRow("same location in other letter case is a new entry")
        << QStringList{"#upper"}
        << "[u:folio.html u:FOLIO.html] @1 file=FOLIO.html caption=FOLIO.html back=1 forward=0";
    QTest::newRow("Back and Forward add nothing")
        << QStringList{"#toB", "#toC", "back", "back", "forward", "forward"}
        << "[u:folio.html u:b.html u:c.html] @2 file=c.html caption=c.html back=1 forward=0";
    QTest::newRow("link after Back drops the entries ahead")
        << QStringList{"#toB", "#toC", "back", "back", "#toC"}
        << "[u:folio.html u:c.html] @1 file=c.html caption=c.html back=1 forward=0";
    QTest::newRow("link to the page itself after Back still drops the entries ahead")
        << QStringList{"#toB", "back", "#self"}
        << "[u:folio.html] @0 file=folio.html caption=folio.html back=0 forward=0";
    QTest::newRow("Reload records nothing")
        << QStringList{"#toB", "reload"} << "[u:folio.html u:b.html] @1 file=b.html caption=b.html back=1 forward=0";
    QTest::newRow("fragment of another page is kept in the entry")
        << QStringList{"#toBFrag"} << "[u:folio.html u:b.html#x] @1 file=b.html caption=b.html back=1 forward=0";
    QTest::newRow("link out of a frame to the top")
        << QStringList{"#f2|#top"} << "[u:folio.html u:b.html] @1 file=b.html caption=b.html back=1 forward=0";
    QTest::newRow("page in a subfolder becomes current")
        << QStringList{"#toSub"}
        << "[u:folio.html u:sub/page.html] @1 file=sub/page.html caption=page.html back=1 forward=0";
    QTest::newRow("preview file is recorded, never current")
        << QStringList{"#toPreview"}
        << "[u:folio.html u:_preview_temp.html] @1 file=folio.html caption=folio.html back=1 forward=0";
    QTest::newRow("preview name in another folder and letter case")
        << QStringList{"#toPreviewSub"}
        << "[u:folio.html u:sub/_Preview_TEMP.html] @1 file=folio.html caption=folio.html back=1 forward=0";
    QTest::newRow("draft file is recorded, never current")
        << QStringList{"#toDraft"}
        << "[u:folio.html u:_unsaved_draft.html] @1 file=folio.html caption=folio.html back=1 forward=0";
}

void TestAppNavigation::followedLinks()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, expected);
    AppFixture fx;
    writePages(fx);
    TForm1 &form = fx.start();
    form.SpeedButton17Click();
    QVERIFY(linkMode(form));
    for (const QString &s : steps)
        QVERIFY2(!step(fx, s).isEmpty(), qPrintable(s));
    QCOMPARE(state(fx), expected);
    QVERIFY(linkMode(form));
    QCOMPARE(fx.document().designMode().toLower(), QStringLiteral("off"));
    QVERIFY2(fx.seam->errors.isEmpty(), qPrintable(fx.seam->errors.join('\n')));
}

// Navigations that stay inside the page or inside one of its frames: the engine reports neither
// before-navigate nor document-complete for them, and the history goes on as before.
void TestAppNavigation::sameDocumentAndFrameNavigations_data()
{
    QTest::addColumn<QString>("click");
    QTest::addColumn<QString>("check"); // script that is true once the navigation has happened
    QTest::newRow("fragment link naming the page") << "#selfFrag"
                                                   << "location.hash === '#end'";
    QTest::newRow("link inside a frame")
        << "#f1|#in"
        << "(document.getElementById('f1').contentDocument || {}).body?.textContent === 'page c'";
}

void TestAppNavigation::sameDocumentAndFrameNavigations()
{
    QFETCH(QString, click);
    QFETCH(QString, check);
    AppFixture fx;
    writePages(fx);
    TForm1 &form = fx.start();
    form.SpeedButton17Click();
    QVERIFY(EngineFixture::settle(*form.WebBrowser1)); // the frames' own loads
    const QString before = state(fx);
    QSignalSpy navigations(form.WebBrowser1, &engine::WebBrowser::BeforeNavigate2);
    QSignalSpy completions(form.WebBrowser1, &engine::WebBrowser::DocumentComplete);
    clickInPage(fx, click);
    QTRY_VERIFY(fx.eval(check).toBool());
    QVERIFY(EngineFixture::settle(*form.WebBrowser1));
    QCOMPARE(navigations.count(), 0);
    QCOMPARE(completions.count(), 0);
    QCOMPARE(state(fx), before);

    // Following links and going back still works on an intact history.
    QVERIFY(!step(fx, "#toB").isEmpty());
    QVERIFY(!step(fx, "back").isEmpty());
    QCOMPARE(state(fx),
             QStringLiteral("[u:folio.html u:b.html] @0 file=folio.html caption=folio.html back=0 forward=1"));
    QVERIFY2(fx.seam->errors.isEmpty(), qPrintable(fx.seam->errors.join(QLatin1Char('\n'))));
}

void TestAppNavigation::blankPageBecomesNewDocument()
{
    AppFixture fx;
    writePages(fx);
    TForm1 &form = fx.start();
    form.SpeedButton17Click();
    QVERIFY(!step(fx, "#toB").isEmpty());
    QVERIFY(!step(fx, "#toStart").isEmpty());
    const QString before = state(fx);
    form.SpeedButton18->setEnabled(false); // enabled again if the buttons were refreshed

    QCOMPARE(step(fx, "#toBlank"), QStringLiteral("about:blank"));
    QVERIFY(!form.SpeedButton18->isEnabled());
    form.UpdateNavButtons();
    QCOMPARE(state(fx), before);
    QCOMPARE(fx.eval("document.title").toString(), QStringLiteral("New Document"));
    QCOMPARE(fx.document().designMode().toLower(), QStringLiteral("on"));
    QCOMPARE(form.Memo1->text(), CleanHTMLForSave(fx.outerHTML()));
    QVERIFY2(fx.seam->errors.isEmpty(), qPrintable(fx.seam->errors.join(QLatin1Char('\n'))));
}

// A draft that cannot be taken: the error is shown, nothing is recorded, and the link is followed.
void TestAppNavigation::draftFailures_data()
{
    QTest::addColumn<QString>("breakIt"); // "dir": a folder stands at the draft's path; else a script
    QTest::addColumn<QString>("message"); // start of the error shown
    QTest::newRow("draft file cannot be written") << "dir"
                                                  << "ファイル \"%1\" を作成できません。";
    QTest::newRow("page markup cannot be read")
        << "Object.defineProperty(Element.prototype, 'outerHTML', {get() { throw new Error('unreadable'); }})"
        << "unreadable";
}

void TestAppNavigation::draftFailures()
{
    QFETCH(QString, breakIt);
    QFETCH(QString, message);
    AppFixture fx;
    writePages(fx);
    QFile::remove(fx.path("folio-pages/_unsaved_draft.html"));
    TForm1 &form = fx.start();
    form.MenuItemNewClick();
    fx.eval("document.body.insertAdjacentHTML('beforeend', '<a id=toP href=\"p.html\">to p</a>')");
    form.SpeedButton17Click();
    if (breakIt == "dir")
        QVERIFY(QDir().mkpath(form.tempDraftFile()));
    else
        fx.eval(breakIt);

    QVERIFY(!step(fx, "#toP").isEmpty());
    QCOMPARE(fx.seam->errors.size(), 1);
    QVERIFY2(fx.seam->errors.first().contains(message.contains("%1") ? message.arg(form.tempDraftFile()) : message),
             qPrintable(fx.seam->errors.first()));
    QCOMPARE(bodyText(fx), QStringLiteral("page p q"));
    QCOMPARE(state(fx), QStringLiteral("[] @-1 file=p.html caption=p.html back=0 forward=0"));
    QVERIFY(!QFileInfo(form.tempDraftFile()).isFile());
}

void TestAppNavigation::backForwardWhenTheEngineRefuses_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("refuse");
    QTest::addColumn<bool>("moves");
    QTest::newRow("Back, design mode refused") << "back" << RefuseDesignMode << false;
    QTest::newRow("Forward, design mode refused") << "forward" << RefuseDesignMode << false;
    QTest::newRow("Back, onbeforeunload refused") << "back" << RefuseBeforeUnload << true;
    QTest::newRow("Forward, onbeforeunload refused") << "forward" << RefuseBeforeUnload << true;
}

void TestAppNavigation::backForwardWhenTheEngineRefuses()
{
    QFETCH(QString, button);
    QFETCH(QString, refuse);
    QFETCH(bool, moves);
    AppFixture fx;
    writePages(fx);
    TForm1 &form = fx.start();
    form.SpeedButton17Click();
    QVERIFY(!step(fx, "#toB").isEmpty());
    if (button == "forward")
        QVERIFY(!step(fx, "back").isEmpty());
    const QString before = state(fx);
    fx.eval(refuse);

    QSignalSpy navigations(form.WebBrowser1, &engine::WebBrowser::BeforeNavigate2);
    QSignalSpy completions(form.WebBrowser1, &engine::WebBrowser::DocumentComplete);
    QTest::mouseClick(button == "back" ? form.SpeedButton18 : form.SpeedButton19, Qt::LeftButton);
    QVERIFY(!form.isNavigatingHistory());
    if (moves) {
        QVERIFY(EngineFixture::waitFor(completions));
        QVERIFY2(fx.seam->errors.isEmpty(), qPrintable(fx.seam->errors.join(QLatin1Char('\n'))));
        QCOMPARE(form.historyIndex(), button == "back" ? 0 : 1);
        QCOMPARE(form.historyList(), (QStringList{"file://" + fx.path("folio-pages/folio.html"),
                                                  "file://" + fx.path("folio-pages/b.html")}));
    } else {
        QCOMPARE(fx.seam->errors.size(), 1);
        QVERIFY2(fx.seam->errors.first().contains("designMode refused"), qPrintable(fx.seam->errors.first()));
        QVERIFY(EngineFixture::settle(*form.WebBrowser1));
        QCOMPARE(navigations.count(), 0);
        QCOMPARE(completions.count(), 0);
        QCOMPARE(state(fx), before);
    }
}

// Locations no local test page can make the engine report (it escapes a stray "%" itself; a web
// page needs the network), delivered as its document-complete event on a loaded page: the page is
// prepared, the current file and caption stay.
void TestAppNavigation::reportedLocationsWithoutAFile_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("error");
    QTest::newRow("invalid escape") << "file://%1/folio-pages/a%zz.html"
                                    << "位置 %2 にある URL エンコードされた文字 (%zz) は無効です";
    QTest::newRow("truncated escape") << "file://%1/folio-pages/a%4"
                                      << "URL 形式";
    QTest::newRow("other scheme") << "https://example.invalid/page.html" << QString();
}

void TestAppNavigation::reportedLocationsWithoutAFile()
{
    QFETCH(QString, location);
    QFETCH(QString, error);
    AppFixture fx;
    writePages(fx);
    TForm1 &form = fx.start();
    form.SpeedButton17Click();
    QVERIFY(!step(fx, "#toB").isEmpty());
    const QString before = state(fx);
    form.Memo1->setText(QStringLiteral("stale"));
    fx.eval("document.querySelectorAll('base').forEach(b => b.remove())");

    const QString reported = location.contains("%1") ? location.arg(fx.dir.path()) : location;
    Q_EMIT form.WebBrowser1->DocumentComplete(reported);
    // What comes before the location is read is done; nothing after it.
    QCOMPARE(fx.eval("document.querySelectorAll('base').length").toInt(), 1);
    QCOMPARE(form.Memo1->text(), CleanHTMLForSave(fx.outerHTML()));
    QCOMPARE(state(fx), before);
    if (error.isEmpty()) {
        QVERIFY2(fx.seam->errors.isEmpty(), qPrintable(fx.seam->errors.join(QLatin1Char('\n'))));
    } else {
        QCOMPARE(fx.seam->errors.size(), 1);
        const QString expected = error.contains("%2") ? error.arg(fx.dir.path().toUtf8().size() + 15) : error;
        QVERIFY2(fx.seam->errors.first().startsWith(expected), qPrintable(fx.seam->errors.first()));
    }
}

void TestAppNavigation::reloadWithNothingShownIsSilent()
{
    AppFixture fx;
    AppFixture::writeBytes(fx.path("folio-pages"), "a file where the workspace folder should be");
    TForm1 &form = fx.start(QStringLiteral("folio"), false);
    QCOMPARE(fx.seam->errors.size(), 1); // start-up could not write the default document
    QVERIFY(!form.GetHTMLDoc());
    form.SpeedButton20Click();
    form.SpeedButton18Click();
    form.SpeedButton19Click();
    QVERIFY(EngineFixture::settle(*form.WebBrowser1));
    QCOMPARE(fx.seam->errors.size(), 1);
    QCOMPARE(state(fx), QStringLiteral("[] @-1 file= caption=Form1 back=0 forward=0"));
}

QTEST_MAIN(TestAppNavigation)
#include "tst_app_navigation.moc"
