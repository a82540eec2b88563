// Qt's dialogs and the browser engine speak Japanese once the translations are installed, whatever
// the locale the test runs under.

#include "app/japanese.h"
#include "common/enginefixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <memory>

using namespace folio;

// Installs the Japanese translations into the application once, then checks what they change in
// Qt's own dialogs and in the web engine. Qt Test runs initTestCase first and the other slots in
// the order declared, so no engine view exists until engineTexts, after the language is set. The
// dialog test is driven by rows naming a kind of dialog and the texts it must hold.
class TestAppJapanese : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void dialogTexts_data();
    void dialogTexts();
    void engineTexts();
};

void TestAppJapanese::initTestCase()
{
    // The engine has not started yet: it must pick the language up from here.
    QVERIFY(InstallJapaneseTranslations(*qApp));
    // A default-constructed QLocale is the application's default locale, so the installation has
    // to set that as well as load translations.
    QCOMPARE(QLocale().language(), QLocale::Japanese);
}

void TestAppJapanese::dialogTexts_data()
{
    // Each expected text is a whole widget text, with its mnemonic and colon, because dialogTexts
    // compares complete strings.
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("message box buttons") << "message" << QStringList{"OK", "キャンセル", "はい(&Y)", "いいえ(&N)"};
    QTest::newRow("open dialog") << "open"
                                 << QStringList{"開く(&O)", "キャンセル", "ファイル名(&N):", "ファイルの種類:"};
    QTest::newRow("save dialog") << "save" << QStringList{"保存(&S)", "キャンセル", "親ディレクトリ"};
    QTest::newRow("colour dialog") << "colour" << QStringList{"基本カラー(&B)", "赤(&R):", "OK", "キャンセル"};
}

void TestAppJapanese::dialogTexts()
{
    QFETCH(QString, dialog);
    QFETCH(QStringList, expected);
    std::unique_ptr<QDialog> d;
    if (dialog == u"message") {
        d = std::make_unique<QMessageBox>(QMessageBox::Question, QStringLiteral("t"), QStringLiteral("x"),
                                          QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Yes | QMessageBox::No);
    } else if (dialog == u"colour") {
        d = std::make_unique<QColorDialog>();
    } else {
        // Qt's own file dialog, as the editor shows it.
        auto fd = std::make_unique<QFileDialog>();
        // A native dialog would be drawn by the platform and leave no Qt child widgets to read the
        // texts from.
        fd->setOption(QFileDialog::DontUseNativeDialog);
        fd->setAcceptMode(dialog == u"save" ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        d = std::move(fd);
    }
    // The dialog is never shown: findChildren walks the whole widget tree and returns hidden
    // children too.
    QStringList shown;
    for (const QLabel *label : d->findChildren<QLabel *>())
        shown << label->text();
    // Buttons that show only an icon have their words in the tool tip, so both texts are gathered.
    for (const QAbstractButton *button : d->findChildren<QAbstractButton *>())
        shown << button->text() << button->toolTip();
    for (const QString &text : expected)
        QVERIFY2(shown.contains(text),
                 qPrintable(text + QStringLiteral(" not in: ") + shown.join(QStringLiteral(" | "))));
}

void TestAppJapanese::engineTexts()
{
    (void)test::detail::engineEnvironmentReady;
    QWebEngineView view;
    view.resize(400, 300);
    view.show();
    // The engine's own actions, which its menus show.
    QCOMPARE(view.page()->action(QWebEnginePage::Back)->text(), QStringLiteral("戻る"));
    QCOMPARE(view.page()->action(QWebEnginePage::Copy)->text(), QStringLiteral("コピー"));
    QCOMPARE(view.page()->action(QWebEnginePage::ViewSource)->text(), QStringLiteral("ページのソースを表示"));

    // Texts the engine makes inside the page come from its Japanese resources.
    QSignalSpy loaded(&view, &QWebEngineView::loadFinished);
    // The spy is connected before the load starts, so its signal cannot be missed. The required
    // field stays empty, which makes it invalid and gives it a message.
    view.setHtml(QStringLiteral("<input required>"));
    QVERIFY(loaded.wait(test::EngineFixture::kTimeoutMs));
    QString answer;
    // The result arrives later through the callback. The script's answer contains the '|' in any
    // case, so a non-empty string means the reply has come.
    view.page()->runJavaScript(
        QStringLiteral("navigator.language + '|' + document.querySelector('input').validationMessage"),
        [&answer](const QVariant &v) { answer = v.toString(); });
    QTRY_VERIFY_WITH_TIMEOUT(!answer.isEmpty(), test::EngineFixture::kTimeoutMs);
    QCOMPARE(answer, QStringLiteral("ja|このフィールドを入力してください。"));
}

QTEST_MAIN(TestAppJapanese)
#include "tst_app_japanese.moc"
