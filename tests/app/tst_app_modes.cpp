// Edit mode, link-execution mode, the base element and the source pane, in the real engine.

#include "app/tmemo.h"
#include "appfixture.h"
#include "markup/markup.h"

#include <QTest>

using namespace folio;
using folio::test::AppFixture;

class TestAppModes : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void toggleSwitchesBothWays();
    void toggleWithoutBodyDoesNothing();
    void switchToEditSwallowsPreparationErrors();
    void baseElement_data();
    void baseElement();
    void sourceButtonPresses_data();
    void sourceButtonPresses();
    void sourceAsPageKeepsPageChanges_data();
    void sourceAsPageKeepsPageChanges();
    void previewAfterNewGoesBesideTheExecutable();
    void previewThatCannotBeWrittenDoesNotNavigate();
};

namespace {
bool editMode(const TForm1 &form) { return form.Panel2->isHidden() && !form.Memo1->isHidden(); }

// Replaces the pane's text as the user does: an edit, not a fill.
void typeIntoPane(TMemo *memo, const QString &text)
{
    QTextCursor cursor(memo->document());
    cursor.select(QTextCursor::Document);
    cursor.insertText(text);
}

bool navButtonsShown(const TForm1 &form)
{
    for (TSpeedButton *b : {form.SpeedButton18, form.SpeedButton19, form.SpeedButton20, form.SpeedButton21})
        if (b->isHidden() == !form.Panel2->isHidden())
            return false;
    return !form.Panel2->isHidden();
}
} // namespace

void TestAppModes::toggleSwitchesBothWays()
{
    AppFixture fx;
    TForm1 &form = fx.start();
    form.Memo1->setText(QStringLiteral("kept while hidden"));

    form.SpeedButton17Click();
    QVERIFY(!editMode(form));
    QVERIFY(navButtonsShown(form));
    QCOMPARE(fx.document().designMode().toLower(), QStringLiteral("off"));
    QVERIFY(!form.SpeedButton18->isEnabled() && !form.SpeedButton19->isEnabled()); // one history entry
    QVERIFY(form.SpeedButton20->isEnabled() && form.SpeedButton21->isEnabled());

    form.SpeedButton21Click();
    QVERIFY(editMode(form));
    QVERIFY(!navButtonsShown(form));
    for (TSpeedButton *b : {form.SpeedButton18, form.SpeedButton19, form.SpeedButton20, form.SpeedButton21})
        QVERIFY(b->isHidden());
    QCOMPARE(fx.document().designMode().toLower(), QStringLiteral("on"));
    QCOMPARE(form.Memo1->text(), QStringLiteral("kept while hidden")); // not refreshed by the toggle
    QVERIFY(fx.seam->errors.isEmpty());
}

void TestAppModes::toggleWithoutBodyDoesNothing()
{
    AppFixture fx;
    TForm1 &form = fx.start();
    fx.eval("document.documentElement.removeChild(document.body)");
    form.SpeedButton18->show(); // would be hidden again if the buttons were refreshed
    form.SpeedButton17Click();
    QVERIFY(editMode(form));
    QVERIFY(!form.SpeedButton18->isHidden());
    QCOMPARE(fx.document().designMode().toLower(), QStringLiteral("on"));
    QVERIFY(fx.seam->errors.isEmpty());
}

void TestAppModes::switchToEditSwallowsPreparationErrors()
{
    AppFixture fx;
    TForm1 &form = fx.start();
    form.SpeedButton17Click();
    // Every document query the preparation makes now fails inside the engine.
    fx.eval("document.querySelectorAll('base').forEach(b => b.remove());"
            "Document.prototype.getElementsByTagName = function () { throw new Error('broken'); };"
            "Document.prototype.queryCommandSupported = function () { throw new Error('broken'); };");
    form.SpeedButton21Click();
    QVERIFY(editMode(form));
    QCOMPARE(fx.document().designMode().toLower(), QStringLiteral("on"));
    QVERIFY(fx.seam->errors.isEmpty());
    QCOMPARE(fx.eval("document.querySelectorAll('base').length").toInt(), 0);
}

// The page as loaded, a change made to it, and the base elements after switching to link mode and
// back: how many, and whether the first one is the workspace's at the head's start.
void TestAppModes::baseElement_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("href"); // of the first base element; "ws" for the workspace folder
    QTest::addColumn<bool>("firstInHead");
    const QByteArray plain = "<html><head><title>t</title></head><body><p>x</p></body></html>";
    QTest::newRow("page without one gets one at load") << plain << QString() << 1 << "ws" << true;
    QTest::newRow("own base in the head kept")
        << QByteArray("<html><head><title>t</title><base href=\"http://example.invalid/\"></head><body></body></html>")
        << QString() << 1 << "http://example.invalid/" << false;
    QTest::newRow("own base in the body kept")
        << QByteArray("<html><head></head><body><p>x</p><base href=\"http://example.invalid/b/\"></body></html>")
        << QString() << 1 << "http://example.invalid/b/" << false;
    QTest::newRow("removed base given again on switching to edit mode")
        << plain << "document.querySelectorAll('base').forEach(b => b.remove())" << 1 << "ws" << true;
    QTest::newRow("no head: none and no error") << plain << "document.head.remove()" << 0 << QString() << false;
}

void TestAppModes::baseElement()
{
    QFETCH(QByteArray, page);
    QFETCH(QString, change);
    QFETCH(int, count);
    QFETCH(QString, href);
    QFETCH(bool, firstInHead);
    AppFixture fx;
    AppFixture::writeBytes(fx.path("folio-pages/folio.html"), page);
    TForm1 &form = fx.start();
    if (!change.isEmpty()) {
        fx.eval(change);
        form.SpeedButton17Click();
        form.SpeedButton21Click();
        QVERIFY(editMode(form));
    }
    QCOMPARE(fx.eval("document.querySelectorAll('base').length").toInt(), count);
    if (count > 0) {
        const QString expected = href == "ws" ? "file://" + fx.path("folio-pages") + "/" : href;
        QCOMPARE(fx.eval("document.querySelector('base').getAttribute('href')").toString(), expected);
    }
    QCOMPARE(fx.eval("!!document.head && document.head.firstChild === document.querySelector('base')").toBool(),
             firstInHead);
    QVERIFY(fx.seam->errors.isEmpty());
}

void TestAppModes::sourceButtonPresses_data()
{
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<int>("paragraphs"); // typed into the pane
    QTest::newRow("left shows the source") << Qt::LeftButton << 1;
    QTest::newRow("right shows the source pane as a page") << Qt::RightButton << 1;
    // The preview holds all of a big page's source, also while its end is still coming into the pane.
    QTest::newRow("right while the pane still fills") << Qt::RightButton << 40000;
    QTest::newRow("middle does nothing") << Qt::MiddleButton << 1;
}

void TestAppModes::sourceButtonPresses()
{
    QFETCH(Qt::MouseButton, button);
    QFETCH(int, paragraphs);
    AppFixture fx;
    TForm1 &form = fx.start();
    fx.eval("document.body.setAttribute('contenteditable', 'true')");
    QString typed = QStringLiteral("<html><body><p id=\"typed\">typed 日本語</p>\n");
    for (int i = 1; i < paragraphs; ++i)
        typed += QStringLiteral("<p>%1</p>\n").arg(i);
    typed += QStringLiteral("</body></html>");
    if (paragraphs > 1) {
        // A big page: its source fills the pane in parts, and the untouched pane is shown as is.
        fx.document().write(typed);
        fx.document().close();
        typed = CleanHTMLForSave(fx.outerHTML());
        form.SpeedButton3MouseDown(Qt::LeftButton);
        QVERIFY(form.Memo1->fillPending());
    } else {
        form.SpeedButton3MouseDown(Qt::LeftButton); // the page's change is in the pane
        typeIntoPane(form.Memo1, typed);
    }
    const QStringList history = form.historyList();

    QSignalSpy complete(form.WebBrowser1, &engine::WebBrowser::DocumentComplete);
    // Typed source is replaced by the page's only when the user says so.
    if (button == Qt::LeftButton)
        fx.seam->answers.enqueue(QStringLiteral("表示"));
    QTest::mousePress(form.SpeedButton3, button);
    QTest::mouseRelease(form.SpeedButton3, button);
    const QString preview = fx.path("folio-pages/_preview_temp.html");
    QCOMPARE(fx.seam->askedQuestions.size(), button == Qt::LeftButton && paragraphs == 1 ? 1 : 0);
    if (button == Qt::LeftButton) {
        QCOMPARE(form.Memo1->text(), CleanHTMLForSave(fx.outerHTML()));
        QVERIFY(!form.Memo1->text().contains("contenteditable"));
        QVERIFY(!QFileInfo::exists(preview));
    } else if (button == Qt::RightButton) {
        QCOMPARE(AppFixture::readBytes(preview), AppFixture::fileBytes(typed));
        QVERIFY(folio::test::EngineFixture::waitFor(complete));
        QCOMPARE(fx.eval("document.getElementById('typed').textContent").toString(), QStringLiteral("typed 日本語"));
        // The preview is recorded, but the current file and caption stay.
        QCOMPARE(form.historyList(), history + QStringList{complete.first().at(0).toString()});
        QCOMPARE(form.currentFileName(), fx.path("folio-pages/folio.html"));
        QCOMPARE(form.windowTitle(), QStringLiteral("folio.html"));
        QCOMPARE(fx.document().designMode().toLower(), QStringLiteral("on"));
    } else {
        QVERIFY(folio::test::EngineFixture::settle(*form.WebBrowser1));
        QCOMPARE(form.Memo1->text(), typed);
        QVERIFY(!QFileInfo::exists(preview));
        QCOMPARE(complete.count(), 0);
    }
    QVERIFY(fx.seam->errors.isEmpty());
}

// The page shown as source replaces the page: a change made on the page after the pane was filled
// is taken into an untouched pane, and typed source asks before the page's change goes, unless
// the draft keeps the page (a new document, left with no history), where Back finds it.
void TestAppModes::sourceAsPageKeepsPageChanges_data()
{
    QTest::addColumn<bool>("newDocument");
    QTest::addColumn<bool>("typeInPane");
    QTest::addColumn<bool>("changePage");
    QTest::addColumn<QString>("answer"); // empty: no question
    QTest::newRow("page changed, pane untouched") << false << false << true << "";
    QTest::newRow("pane typed, page unchanged") << false << true << false << "";
    QTest::newRow("both changed, shown") << false << true << true << "表示";
    QTest::newRow("both changed, cancelled") << false << true << true << "キャンセル";
    QTest::newRow("new document, both changed") << true << true << true << "";
}

void TestAppModes::sourceAsPageKeepsPageChanges()
{
    QFETCH(bool, newDocument);
    QFETCH(bool, typeInPane);
    QFETCH(bool, changePage);
    QFETCH(QString, answer);
    AppFixture fx;
    TForm1 &form = fx.start();
    if (newDocument)
        form.MenuItemNewClick();
    const QString typed = QStringLiteral("<html><body><p id=\"typed\">typed</p></body></html>");
    if (typeInPane)
        typeIntoPane(form.Memo1, typed);
    if (changePage)
        fx.eval("document.body.insertAdjacentHTML('beforeend', '<p id=\"mark\">page change</p>')");
    if (!answer.isEmpty())
        fx.seam->answers.enqueue(answer);
    const QString preview = fx.path(newDocument ? "_preview_temp.html" : "folio-pages/_preview_temp.html");
    QSignalSpy complete(form.WebBrowser1, &engine::WebBrowser::DocumentComplete);
    form.SpeedButton3MouseDown(Qt::RightButton);

    QCOMPARE(fx.seam->askedQuestions.size(), answer.isEmpty() ? 0 : 1);
    if (!answer.isEmpty())
        QCOMPARE(fx.seam->askedQuestions.first().buttons, (QStringList{"表示", "キャンセル"}));
    if (answer == "キャンセル") {
        QVERIFY(!QFileInfo::exists(preview));
        QCOMPARE(form.Memo1->text(), typed);
        QCOMPARE(fx.eval("document.getElementById('mark').textContent").toString(), QStringLiteral("page change"));
        QVERIFY(!form.WebBrowser1->Busy());
        return;
    }
    QVERIFY(folio::test::EngineFixture::waitFor(complete));
    const QByteArray shown = AppFixture::readBytes(preview);
    QCOMPARE(shown.contains("page change"), !typeInPane);
    QCOMPARE(shown.contains("typed"), typeInPane);
    QVERIFY(form.IsModified());
    if (newDocument) {
        // Back finds the page with its change.
        form.SpeedButton17Click();
        QVERIFY(!fx.completeAfter([&] { QTest::mouseClick(form.SpeedButton18, Qt::LeftButton); }).isEmpty());
        QCOMPARE(fx.eval("document.getElementById('mark').textContent").toString(), QStringLiteral("page change"));
        QVERIFY(fx.seam->askedQuestions.isEmpty());
    }
    QVERIFY(fx.seam->errors.isEmpty());
}

void TestAppModes::previewAfterNewGoesBesideTheExecutable()
{
    AppFixture fx;
    TForm1 &form = fx.start();
    form.MenuItemNewClick();
    typeIntoPane(form.Memo1, QString()); // an empty pane still gives a page
    const QString reported = fx.completeAfter([&] { form.SpeedButton3MouseDown(Qt::RightButton); });
    QVERIFY(!reported.isEmpty());
    QCOMPARE(AppFixture::readBytes(fx.path("_preview_temp.html")), QByteArray("\xEF\xBB\xBF"));
    QVERIFY(!QFileInfo::exists(fx.path("folio-pages/_preview_temp.html")));
    QVERIFY(fx.document().body());
    QVERIFY(form.currentFileName().isEmpty());
    QCOMPARE(form.windowTitle(), QStringLiteral("新規ドキュメント"));
    // The new page was left with no history, so its markup became the draft.
    QCOMPARE(form.historyList(), (QStringList{form.tempDraftFile(), reported}));
    QVERIFY(AppFixture::readBytes(form.tempDraftFile()).contains("<title>New Document</title>"));

    // Showing the source now gives the engine's own rendering of the (empty) preview.
    form.SpeedButton3MouseDown(Qt::LeftButton);
    QCOMPARE(form.Memo1->text(), CleanHTMLForSave(fx.outerHTML()));
    QVERIFY(form.Memo1->text().contains("<body>"));
    QVERIFY(fx.seam->errors.isEmpty());
}

void TestAppModes::previewThatCannotBeWrittenDoesNotNavigate()
{
    AppFixture fx;
    TForm1 &form = fx.start();
    const QString page = fx.path("gone/page.html");
    AppFixture::writeBytes(page, "<p>x</p>");
    fx.seam->files.enqueue({true, page});
    QVERIFY(!fx.completeAfter([&] { form.MenuItemLoadClick(); }).isEmpty());
    QVERIFY(QDir(fx.path("gone")).removeRecursively());

    QSignalSpy before(form.WebBrowser1, &engine::WebBrowser::BeforeNavigate2);
    form.SpeedButton3MouseDown(Qt::RightButton);
    QCOMPARE(fx.seam->errors.size(), 1);
    QVERIFY(fx.seam->errors.first().startsWith("ファイル \"" + fx.path("gone/_preview_temp.html")
                                               + "\" を作成できません。"));
    QCOMPARE(before.count(), 0);
}

QTEST_MAIN(TestAppModes)
#include "tst_app_modes.moc"
