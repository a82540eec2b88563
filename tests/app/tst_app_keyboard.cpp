// The keyboard reaches everything: the File menu by Alt+F and F10, the parts of the window by F6,
// the toolbar's buttons by the arrows; and the paragraph style list follows the caret and sets
// the style, as its keys do.

#include "appfixture.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>

using namespace folio;
using folio::test::AppFixture;
using folio::test::EngineFixture;

namespace {
const QString Page = QStringLiteral("<html><head><meta charset=\"utf-8\"><title>keys</title></head><body>"
                                    "<h2 id=\"a\">head</h2><ul><li id=\"b\">item</li></ul><p id=\"c\">text</p>"
                                    "</body></html>");

struct KeyFixture : AppFixture {
    // A wait that ran out says which one it was before its exception ends the suite (the
    // exception's own text is not printed).
    [[noreturn]] static void giveUp(const char *why)
    {
        qWarning("KeyFixture: %s", why);
        throw std::runtime_error(why);
    }
    TForm1 &begin()
    {
        TForm1 &form = start();
        form.activateWindow();
        if (!QTest::qWaitForWindowActive(&form))
            giveUp("window not active");
        const QString page = path(QStringLiteral("folio-pages/keys.html"));
        writeBytes(page, fileBytes(Page));
        if (completeAfter([&] { form.OpenFile(page); }).isEmpty())
            giveUp("page did not load");
        return form;
    }
    QWidget *pageInput() const { return form->WebBrowser1->widget()->focusProxy(); }
    bool pageHasFocus() const { return pageInput() && pageInput()->hasFocus(); }
    void focusPage()
    {
        pageInput()->setFocus();
        if (!QTest::qWaitFor([&] { return pageHasFocus(); }, EngineFixture::kTimeoutMs))
            giveUp("page has no focus");
    }
    // Selects the text of the element with this id (a selection the engine reports).
    void selectIn(const char *id)
    {
        eval(QStringLiteral("var r = document.createRange(); r.selectNodeContents(document.getElementById('%1'));"
                            "__folio.selectRange(r);")
                 .arg(QLatin1String(id)));
    }
    QString tagOf(const char *id) const
    {
        return eval(QStringLiteral("document.getElementById('%1').parentElement.tagName + '>' + "
                                   "document.getElementById('%1').tagName")
                        .arg(QLatin1String(id)))
            .toString();
    }
    QString body() const { return eval(QStringLiteral("document.body.innerHTML")).toString(); }
};
} // namespace

class TestAppKeyboard : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fileMenuOpensFromTheKeyboard_data();
    void fileMenuOpensFromTheKeyboard();
    void fileMenuItemsInOrder();
    void toolbarFromTheKeyboard();
    void navigationBarFromTheKeyboard();
    void styleListFollowsTheCaret();
    void styleKeysAndList_data();
    void styleKeysAndList();
    void titleFromTheMenuIsAChange();
};

void TestAppKeyboard::fileMenuOpensFromTheKeyboard_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Alt+F") << int(Qt::Key_F) << int(Qt::AltModifier);
    QTest::newRow("F10") << int(Qt::Key_F10) << int(Qt::NoModifier);
}

void TestAppKeyboard::fileMenuOpensFromTheKeyboard()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    KeyFixture fx;
    TForm1 &form = fx.begin();
    fx.focusPage();
    const QString before = fx.body();
    QTest::keyClick(fx.pageInput(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QTRY_VERIFY(form.PopupMenu1->isVisible());
    // The first item is active, and the arrows go on from it.
    const QList<QAction *> items = form.PopupMenu1->actions();
    QCOMPARE(form.PopupMenu1->activeAction(), items.first());
    QTest::keyClick(form.PopupMenu1, Qt::Key_Down);
    QCOMPARE(form.PopupMenu1->activeAction(), items.at(1));
    QTest::keyClick(form.PopupMenu1, Qt::Key_Escape);
    QTRY_VERIFY(!form.PopupMenu1->isVisible());
    QCOMPARE(fx.body(), before); // nothing typed into the page
}

void TestAppKeyboard::fileMenuItemsInOrder()
{
    KeyFixture fx;
    TForm1 &form = fx.begin();
    QStringList captions;
    for (QAction *a : form.PopupMenu1->actions())
        if (!a->isSeparator())
            captions << a->text();
    const qsizetype pdf = captions.indexOf(QStringLiteral("PDF に書き出す..."));
    QVERIFY(pdf > 0);
    QVERIFY(captions.at(pdf + 1).startsWith(QStringLiteral("Web 用に書き出す")));
    QCOMPARE(captions.indexOf(QStringLiteral("ページのタイトル...")), pdf + 2);
    QCOMPARE(captions.last(), QStringLiteral("最近使ったファイル"));
    QCOMPARE(captions.mid(5, 3),
             QStringList({QStringLiteral("検索..."), QStringLiteral("置換..."), QStringLiteral("印刷...")}));
}

void TestAppKeyboard::toolbarFromTheKeyboard()
{
    KeyFixture fx;
    TForm1 &form = fx.begin();
    fx.focusPage();
    // F6: page -> source pane -> toolbar, round again to the page.
    QTest::keyClick(fx.pageInput(), Qt::Key_F6);
    QTRY_VERIFY(form.Memo1->hasFocus());
    QTest::keyClick(form.Memo1, Qt::Key_F6);
    QTRY_VERIFY(form.SpeedButton12->hasFocus());
    QTest::keyClick(form.SpeedButton12, Qt::Key_F6);
    QTRY_VERIFY(fx.pageHasFocus());
    // Shift+F6 the other way: straight to the toolbar, where the focus was last.
    QTest::keyClick(fx.pageInput(), Qt::Key_F6, Qt::ShiftModifier);
    QTRY_VERIFY(form.SpeedButton12->hasFocus());
    // The arrows move along the row, round its ends; Home and End go to them.
    QTest::keyClick(form.SpeedButton12, Qt::Key_Left);
    QVERIFY(form.ComboBox1->hasFocus());
    QTest::keyClick(form.ComboBox1, Qt::Key_Right);
    QVERIFY(form.SpeedButton12->hasFocus());
    QTest::keyClick(form.SpeedButton12, Qt::Key_End);
    QVERIFY(form.ComboBox1->hasFocus());
    QTest::keyClick(form.ComboBox1, Qt::Key_Home);
    QVERIFY(form.SpeedButton12->hasFocus());
    QTest::keyClick(form.SpeedButton12, Qt::Key_Right);
    QTest::keyClick(form.SpeedButton17, Qt::Key_Right);
    QVERIFY(form.SpeedButton4->hasFocus());
    // Space presses the button: bold over the page's selection.
    fx.selectIn("c");
    QTest::keyClick(form.SpeedButton4, Qt::Key_Space);
    QTRY_COMPARE(fx.eval(QStringLiteral("document.getElementById('c').innerHTML")).toString(),
                 QStringLiteral("<b>text</b>"));
    QVERIFY(form.SpeedButton4->hasFocus());
    // Esc goes back to the page.
    QTest::keyClick(form.SpeedButton4, Qt::Key_Escape);
    QTRY_VERIFY(fx.pageHasFocus());
    // A click still leaves the focus where it was.
    QTest::mouseClick(form.SpeedButton4, Qt::LeftButton);
    QVERIFY(fx.pageHasFocus());
    QCOMPARE(form.SpeedButton4->focusPolicy(), Qt::NoFocus);
    QCOMPARE(form.ComboBox1->focusPolicy(), Qt::NoFocus);
}

void TestAppKeyboard::navigationBarFromTheKeyboard()
{
    KeyFixture fx;
    TForm1 &form = fx.begin();
    form.SpeedButton17Click(); // link-execution mode: no source pane, the navigation bar's buttons
    fx.focusPage();
    QTest::keyClick(fx.pageInput(), Qt::Key_F6);
    QTRY_VERIFY(form.SpeedButton21->hasFocus());
    // Back and Forward are off without a history: the arrows pass over them.
    QTest::keyClick(form.SpeedButton21, Qt::Key_Right);
    QVERIFY(form.SpeedButton20->hasFocus());
    QTest::keyClick(form.SpeedButton20, Qt::Key_Right);
    QVERIFY(form.SpeedButton21->hasFocus());
    QTest::keyClick(form.SpeedButton21, Qt::Key_Return); // back to edit mode
    QTRY_VERIFY(form.Panel2->isHidden());
}

void TestAppKeyboard::styleListFollowsTheCaret()
{
    KeyFixture fx;
    TForm1 &form = fx.begin();
    fx.selectIn("a");
    QTRY_COMPARE(form.ComboBox1->currentText(), QStringLiteral("見出し 2"));
    fx.selectIn("b");
    QTRY_COMPARE(form.ComboBox1->currentText(), QStringLiteral("箇条書き"));
    fx.selectIn("c");
    QTRY_COMPARE(form.ComboBox1->currentText(), QStringLiteral("本文"));
}

void TestAppKeyboard::styleKeysAndList_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("shown");
    const int ctrlAlt = int(Qt::ControlModifier | Qt::AltModifier);
    const int ctrlShift = int(Qt::ControlModifier | Qt::ShiftModifier);
    QTest::newRow("Ctrl+Alt+1") << int(Qt::Key_1) << ctrlAlt << "BODY>H1"
                                << "見出し 1";
    QTest::newRow("Ctrl+Alt+2") << int(Qt::Key_2) << ctrlAlt << "BODY>H2"
                                << "見出し 2";
    QTest::newRow("Ctrl+Alt+3") << int(Qt::Key_3) << ctrlAlt << "BODY>H3"
                                << "見出し 3";
    QTest::newRow("Ctrl+Shift+8") << int(Qt::Key_8) << ctrlShift << "UL>LI"
                                  << "箇条書き";
    QTest::newRow("Ctrl+Shift+7") << int(Qt::Key_7) << ctrlShift << "OL>LI"
                                  << "番号付きリスト";
    QTest::newRow("list: 見出し 3") << -3 << 0 << "BODY>H3"
                                    << "見出し 3";
    QTest::newRow("list: 番号付きリスト") << -5 << 0 << "OL>LI"
                                          << "番号付きリスト";
}

void TestAppKeyboard::styleKeysAndList()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, tag);
    QFETCH(QString, shown);
    KeyFixture fx;
    TForm1 &form = fx.begin();
    fx.focusPage();
    fx.selectIn("c");
    if (key >= 0) {
        QTest::keyClick(fx.pageInput(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    } else {
        // Chosen with the mouse: the list never had the focus, the page keeps it.
        Q_EMIT form.ComboBox1->activated(-key);
        QVERIFY(fx.pageHasFocus());
    }
    QTRY_COMPARE(fx.tagOf("c"), tag);
    QTRY_COMPARE(form.ComboBox1->currentText(), shown);
    QVERIFY(form.IsModified() || QTest::qWaitFor([&] { return form.IsModified(); }));
    // Ctrl+Alt+0 makes it a paragraph again.
    fx.focusPage();
    QTest::keyClick(fx.pageInput(), Qt::Key_0, Qt::ControlModifier | Qt::AltModifier);
    QTRY_COMPARE(fx.tagOf("c"), QStringLiteral("BODY>P"));
    // In link-execution mode the keys change nothing.
    form.SpeedButton17Click();
    fx.focusPage();
    QTest::keyClick(fx.pageInput(), Qt::Key_1, Qt::ControlModifier | Qt::AltModifier); // handled at once
    QCOMPARE(fx.tagOf("c"), QStringLiteral("BODY>P"));
}

void TestAppKeyboard::titleFromTheMenuIsAChange()
{
    KeyFixture fx;
    TForm1 &form = fx.begin();
    QVERIFY(!form.IsModified());
    fx.seam->inputs.enqueue(QStringLiteral("クラブ便り 12 月号"));
    QAction *item = nullptr;
    for (QAction *a : form.PopupMenu1->actions())
        if (a->text() == QStringLiteral("ページのタイトル..."))
            item = a;
    QVERIFY(item);
    item->trigger();
    QCOMPARE(fx.seam->askedInputs.last().defaultText, QStringLiteral("keys")); // the current title offered
    QCOMPARE(fx.eval(QStringLiteral("document.title")).toString(), QStringLiteral("クラブ便り 12 月号"));
    QTRY_VERIFY(form.IsModified());
    // Saved into the file's head.
    form.MenuItemOverwriteClick();
    QTRY_VERIFY(QString::fromUtf8(AppFixture::readBytes(form.currentFileName()))
                    .contains(QStringLiteral("<title>クラブ便り 12 月号</title>")));
}

QTEST_MAIN(TestAppKeyboard)
#include "tst_app_keyboard.moc"
