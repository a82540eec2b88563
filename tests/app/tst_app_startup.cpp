// Start-up and shut-down of the editor window in the real engine.

#include "appfixture.h"
#include "markup/markup.h"

#include <QAction>
#include <QMenu>
#include <QMimeData>
#include <QTest>

#include <sys/stat.h>

using namespace folio;
using folio::test::AppFixture;
using folio::test::EngineFixture;

class TestAppStartup : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firstRun_data();
    void firstRun();
    void laterRunKeepsDocument();
    void defaultPageNameTakenByNoFile_data();
    void defaultPageNameTakenByNoFile();
    void workspaceCannotBeMade();
    void shutDownDeletesTemporaryFiles_data();
    void shutDownDeletesTemporaryFiles();
    void shutDownIgnoresFailedDeletions();
    void dropsReachTheImageCommand();
};

void TestAppStartup::firstRun_data()
{
    QTest::addColumn<QString>("exeName");
    QTest::addColumn<QString>("workspace");
    QTest::addColumn<QString>("document");
    QTest::newRow("folio") << "folio"
                           << "folio-pages"
                           << "folio.html";
    QTest::newRow("renamed to notes") << "notes"
                                      << "notes-pages"
                                      << "notes.html";
    QTest::newRow("only the last extension goes") << "my.editor"
                                                  << "my"
                                                  << "my.html";
    QTest::newRow("two extensions") << "my.editor.bin"
                                    << "my.editor"
                                    << "my.editor.html";
}

void TestAppStartup::firstRun()
{
    QFETCH(QString, exeName);
    QFETCH(QString, workspace);
    QFETCH(QString, document);
    AppFixture fx;
    // Another executable's workspace in the same folder is left alone.
    const QString other = fx.path("other-pages/other.html");
    AppFixture::writeBytes(other, "kept");

    TForm1 &form = fx.start(exeName, false);
    const QString ws = fx.path(workspace);
    const QString doc = ws + "/" + document;
    // Before the page has loaded, start-up is already complete.
    QCOMPARE(form.windowTitle(), document);
    QCOMPARE(form.currentFileName(), doc);
    QCOMPARE(form.tempDraftFile(), ws + "/_unsaved_draft.html");
    QCOMPARE(form.historyList(), QStringList{"file://" + doc}); // recorded by before-navigate
    QCOMPARE(form.historyIndex(), 0);
    QVERIFY(!form.isLoadingFile() && !form.isNavigatingHistory());
    for (const TOpenDialog *d : {&form.OpenDialog1, &form.OpenPictureDialog1, &form.SaveDialog1})
        QCOMPARE(d->InitialDir, ws);
    QCOMPARE(AppFixture::readBytes(doc),
             AppFixture::fileBytes("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><base href=\"file://" + ws
                                   + "/\"><title>" + document.chopped(5)
                                   + "</title></head><body><p>&nbsp;</p></body></html>"));

    QCOMPARE(fx.waitForComplete(), "file://" + doc);
    QCOMPARE(fx.document().designMode().toLower(), QStringLiteral("on"));
    QCOMPARE(form.Memo1->text(), CleanHTMLForSave(fx.outerHTML()));
    QVERIFY(form.Memo1->text().contains("<base href=\"file://" + ws + "/\">"));
    QCOMPARE(form.windowTitle(), document);
    QCOMPARE(form.historyList(), QStringList{"file://" + doc});
    QVERIFY(!QFileInfo::exists(form.tempDraftFile()));
    QCOMPARE(AppFixture::readBytes(other), QByteArray("kept"));
    QVERIFY(fx.seam->errors.isEmpty());

    // Edit mode with the navigation bar's buttons hidden and Back/Forward off.
    QVERIFY(form.Panel2->isHidden());
    QVERIFY(!form.Memo1->isHidden());
    for (TSpeedButton *b : {form.SpeedButton18, form.SpeedButton19, form.SpeedButton20, form.SpeedButton21})
        QVERIFY(b->isHidden());
    QVERIFY(!form.SpeedButton18->isEnabled() && !form.SpeedButton19->isEnabled());
}

void TestAppStartup::laterRunKeepsDocument()
{
    AppFixture fx;
    const QString doc = fx.path("folio-pages/folio.html");
    const QByteArray saved = "\xEF\xBB\xBF<html><head></head><body><p id=\"mine\">saved earlier</p></body></html>\r\n";
    AppFixture::writeBytes(doc, saved);
    fx.start();
    QCOMPARE(AppFixture::readBytes(doc), saved);
    QCOMPARE(fx.eval("document.getElementById('mine').textContent").toString(), QStringLiteral("saved earlier"));
    QCOMPARE(fx.form->windowTitle(), QStringLiteral("folio.html"));
}

// Something other than a file at the default page's name is the user's: nothing is written
// through a link, even one that leads nowhere, and only a regular file is loaded.
void TestAppStartup::defaultPageNameTakenByNoFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("loadError");
    QTest::newRow("link that leads nowhere") << "dangling" << false;
    QTest::newRow("link into a missing folder") << "dangling folder" << false;
    QTest::newRow("pipe") << "pipe" << true;
    QTest::newRow("link to a pipe") << "link to a pipe" << true;
}

void TestAppStartup::defaultPageNameTakenByNoFile()
{
    QFETCH(QString, kind);
    QFETCH(bool, loadError);
    AppFixture fx;
    const QString doc = fx.path("folio-pages/folio.html");
    QVERIFY(QDir().mkpath(fx.path("folio-pages")) && QDir().mkpath(fx.path("elsewhere")));
    const QString target = kind == "dangling folder" ? fx.path("missing/made.html") : fx.path("elsewhere/made.html");
    const QString pipe = fx.path("elsewhere/fifo");
    if (kind.contains("pipe"))
        QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
    if (kind == "pipe")
        QVERIFY(::mkfifo(QFile::encodeName(doc).constData(), 0600) == 0);
    else
        QVERIFY(QFile::link(kind == "link to a pipe" ? pipe : target, doc));

    TForm1 &form = fx.start(QStringLiteral("folio"), false);
    QVERIFY(EngineFixture::settle(*form.WebBrowser1));
    QVERIFY(!QFileInfo::exists(target));
    QVERIFY(!QFileInfo::exists(fx.path("missing")));
    QCOMPARE(QFileInfo(doc).isSymLink(), kind != "pipe");
    if (loadError) {
        QCOMPARE(fx.seam->errors.size(), 1);
        QVERIFY2(fx.seam->errors.first().contains(QStringLiteral("通常のファイルではないため")),
                 qPrintable(fx.seam->errors.first()));
        QVERIFY(!form.WebBrowser1->Busy());
    }
}

void TestAppStartup::workspaceCannotBeMade()
{
    AppFixture fx;
    // A file where the workspace folder should be: the folder cannot be made, nor the document.
    AppFixture::writeBytes(fx.path("folio-pages"), "in the way");
    TForm1 &form = fx.start(QStringLiteral("folio"), false);
    QVERIFY(EngineFixture::settle(*form.WebBrowser1));

    QCOMPARE(fx.seam->errors.size(), 1);
    const QString prefix = "ファイル \"" + fx.path("folio-pages/folio.html") + "\" を作成できません。";
    QVERIFY2(fx.seam->errors.first().startsWith(prefix), qPrintable(fx.seam->errors.first()));
    QVERIFY(fx.seam->errors.first().endsWith(u'.'));
    // It names the folder that could not be made and how to install where pages can live.
    QVERIFY(fx.seam->errors.first().contains("作業フォルダー \"" + fx.path("folio-pages") + "\" を作成できません。"));
    QVERIFY(fx.seam->errors.first().contains("cmake --install build --prefix ~/.local/opt/folio"));
    QCOMPARE(form.windowTitle(), QStringLiteral("Form1"));
    QVERIFY(form.currentFileName().isEmpty());
    QVERIFY(!form.GetHTMLDoc());
    QVERIFY(form.historyList().isEmpty());
    QCOMPARE(form.historyIndex(), -1);
    // Steps before the failure stand: the draft path, the dialogs' folder, the File menu.
    QCOMPARE(form.tempDraftFile(), fx.path("folio-pages/_unsaved_draft.html"));
    QCOMPARE(form.OpenDialog1.InitialDir, fx.path("folio-pages"));
    QStringList captions;
    for (QAction *a : form.PopupMenu1->actions())
        captions << (a->isSeparator() ? QStringLiteral("-") : a->text());
    // The five commands come first; the desktop commands follow after a separator.
    QCOMPARE(captions.mid(0, 7), (QStringList{"１．新規作成", "２．ファイル読み込み", "３．上書き保存",
                                              "４．名前を付けて保存", "-", "５．終了", "-"}));

    // Commands do nothing without a page, and say nothing.
    form.SpeedButton4Click();
    form.SpeedButton17Click();
    form.SpeedButton3MouseDown(Qt::LeftButton);
    form.WMDropFiles({fx.path("photo.png")});
    QVERIFY(form.Panel2->isHidden());
    QCOMPARE(fx.seam->errors.size(), 1);
    QVERIFY(fx.seam->askedFiles.isEmpty());
    QVERIFY(!form.GetHTMLDoc());

    // With no page, saving writes the source pane's text, cleaned.
    form.Memo1->setText("<body contentEditable=\"true\">typed\nhere</body>");
    fx.seam->files.enqueue({true, fx.path("out.html")});
    form.MenuItemOverwriteClick(); // no current file: Save As
    QCOMPARE(fx.seam->askedFiles.size(), 1);
    QCOMPARE(AppFixture::readBytes(fx.path("out.html")), QByteArray("\xEF\xBB\xBF<body>typed\r\nhere</body>\r\n"));
    QCOMPARE(fx.seam->messages, QStringList{"ファイルを保存しました: out.html"});
    QCOMPARE(form.windowTitle(), QStringLiteral("out.html"));

    // New still gives a fresh editable document, although no page was ever shown.
    QCOMPARE(fx.completeAfter([&] { form.MenuItemNewClick(); }), QStringLiteral("about:blank"));
    QCOMPARE(fx.document().designMode().toLower(), QStringLiteral("on"));
    QCOMPARE(form.windowTitle(), QStringLiteral("新規ドキュメント"));
    QCOMPARE(fx.seam->errors.size(), 1);
}

// Shut-down removes the draft and the preview where the current document is then, and only
// those this run wrote and nobody changed since: files of those names that the user or another
// program made (another editor's draft, for one) stay.
void TestAppStartup::shutDownDeletesTemporaryFiles_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QStringList>("deleted");
    QTest::addColumn<QStringList>("kept");
    const QString draft = "folio-pages/_unsaved_draft.html";
    QTest::newRow("default document") << "default" << QStringList{"folio-pages/_preview_temp.html"}
                                      << QStringList{draft, "_preview_temp.html"};
    QTest::newRow("after New: the executable's folder")
        << "new" << QStringList{draft, "_preview_temp.html"} << QStringList{"folio-pages/_preview_temp.html"};
    QTest::newRow("after loading from another folder")
        << "load" << QStringList{"elsewhere/_preview_temp.html"}
        << QStringList{draft, "folio-pages/_preview_temp.html", "_preview_temp.html"};
    QTest::newRow("preview changed by another program")
        << "changed" << QStringList{} << QStringList{draft, "folio-pages/_preview_temp.html"};
    QTest::newRow("preview replaced by a link to it")
        << "link" << QStringList{} << QStringList{draft, "folio-pages/_preview_temp.html", "folio-pages/kept.html"};
}

void TestAppStartup::shutDownDeletesTemporaryFiles()
{
    QFETCH(QString, scenario);
    QFETCH(QStringList, deleted);
    QFETCH(QStringList, kept);
    AppFixture fx;
    // Another run's draft.
    AppFixture::writeBytes(fx.path("folio-pages/_unsaved_draft.html"), "stale");
    TForm1 &form = fx.start();
    if (scenario == "new") {
        form.MenuItemNewClick();
    } else if (scenario == "load") {
        AppFixture::writeBytes(fx.path("elsewhere/page.html"), "<p>elsewhere</p>");
        fx.seam->files.enqueue({true, fx.path("elsewhere/page.html")});
        QVERIFY(!fx.completeAfter([&] { form.MenuItemLoadClick(); }).isEmpty());
        QCOMPARE(form.currentFileName(), fx.path("elsewhere/page.html"));
    }
    // The source shown as a page: the preview (and after New the draft) written by this run.
    QVERIFY(!fx.completeAfter([&] { form.SpeedButton3MouseDown(Qt::RightButton); }).isEmpty());
    const QString preview = fx.path("folio-pages/_preview_temp.html");
    if (scenario == "changed") {
        AppFixture::writeBytes(preview, "another program's");
    } else if (scenario == "link") {
        QVERIFY(QFile::rename(preview, fx.path("folio-pages/kept.html")));
        QVERIFY(QFile::link(fx.path("folio-pages/kept.html"), preview));
    }
    for (const QString &f : kept)
        if (!QFileInfo::exists(fx.path(f)))
            AppFixture::writeBytes(fx.path(f), "the user's");
    for (const QString &f : deleted)
        QVERIFY2(QFileInfo::exists(fx.path(f)), qPrintable(f));
    const QByteArray staleDraft = AppFixture::readBytes(fx.path("folio-pages/_unsaved_draft.html"));
    fx.stop();
    for (const QString &f : deleted)
        QVERIFY2(!QFileInfo::exists(fx.path(f)), qPrintable(f));
    for (const QString &f : kept)
        QVERIFY2(QFileInfo::exists(fx.path(f)), qPrintable(f));
    if (kept.contains("folio-pages/_unsaved_draft.html"))
        QCOMPARE(AppFixture::readBytes(fx.path("folio-pages/_unsaved_draft.html")), staleDraft);
    QVERIFY(fx.seam->errors.isEmpty());
}

void TestAppStartup::shutDownIgnoresFailedDeletions()
{
    AppFixture fx;
    TForm1 &form = fx.start();
    // The preview written by this run, then its name taken by a folder with content.
    QVERIFY(!fx.completeAfter([&] { form.SpeedButton3MouseDown(Qt::RightButton); }).isEmpty());
    const QString preview = fx.path("folio-pages/_preview_temp.html");
    QVERIFY(QFile::remove(preview));
    AppFixture::writeBytes(preview + "/inside", "x");
    fx.stop();
    QVERIFY(fx.seam->errors.isEmpty());
    QVERIFY(QFileInfo::exists(preview + "/inside"));
}

// Files dropped on the window or on the view end in the image command; others are passed over.
void TestAppStartup::dropsReachTheImageCommand()
{
    AppFixture fx;
    TForm1 &form = fx.start();
    QVERIFY(form.acceptDrops());
    AppFixture::writeBytes(fx.path("folio-pages/a.png"), "");
    AppFixture::writeBytes(fx.path("folio-pages/b.gif"), "");
    auto images = [&] { return fx.eval("Array.from(document.images).map(i => i.getAttribute('src')).join(',')"); };

    auto *mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(fx.path("folio-pages/a.png")), QUrl::fromLocalFile(fx.path("notes.txt"))});
    QDragEnterEvent enter(QPoint(600, 20), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(600, 20), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &drop);
    QCOMPARE(images().toString(), QStringLiteral("a.png"));

    Q_EMIT form.WebBrowser1->FilesDropped({fx.path("folio-pages/b.gif")});
    QCOMPARE(images().toString(), QStringLiteral("a.png,b.gif"));

    // A drop on the source pane is the window's too, not text for the pane.
    const QString text = form.Memo1->text();
    mime->setUrls({QUrl::fromLocalFile(fx.path("folio-pages/b.gif"))});
    QDragEnterEvent memoEnter(QPoint(20, 20), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.Memo1->viewport(), &memoEnter);
    QVERIFY(memoEnter.isAccepted());
    QDropEvent memoDrop(QPointF(20, 20), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.Memo1->viewport(), &memoDrop);
    QCOMPARE(images().toString(), QStringLiteral("a.png,b.gif,b.gif"));
    QCOMPARE(form.Memo1->text(), text);
    QVERIFY(fx.seam->errors.isEmpty());
    delete mime;
}

QTEST_MAIN(TestAppStartup)
#include "tst_app_startup.moc"
