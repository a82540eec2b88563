// The File menu in the real engine: New, Load, Overwrite, Save As, Exit, and the menu itself.

#include "appfixture.h"
#include "common/smallfs.h"
#include "markup/markup.h"

#include <QAction>
#include <QDateTime>
#include <QDirIterator>
#include <QImage>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>
#include <functional>
#include <optional>

using namespace folio;
using folio::test::AppFixture;
using folio::test::EngineFixture;
using folio::test::FileAnswer;
using folio::test::ScriptedSeam;
using folio::test::SmallFileSystem;

namespace {
const QString LoadFilter = QStringLiteral(
    "HTMLファイル (*.html;*.htm)|*.html;*.htm|テキストファイル (*.txt)|*.txt|すべてのファイル (*.*)|*.*");
const QString SaveFilter = QStringLiteral("HTMLファイル (*.html)|*.html|テキストファイル (*.txt)|*.txt");
} // namespace

class TestAppFiles : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fileMenuOpensUnderTheButton();
    void overwriteWritesTheCleanedDocumentElement();
    void typedTextIsSaved();
    void newThenOverwriteAsksForAName();
    void saveAsDialogState();
    void saveAsCancelledChangesNothing();
    void failedSaveAsKeepsTheCurrentFile();
    void ownFileNamesAreNotSavedTo_data();
    void ownFileNamesAreNotSavedTo();
    void anotherProgramsChangeIsAskedFor_data();
    void anotherProgramsChangeIsAskedFor();
    void closeDuringSaveIsTakenUp_data();
    void closeDuringSaveIsTakenUp();
    void failedOverwriteLeavesTheOldFile_data();
    void failedOverwriteLeavesTheOldFile();
    void loadOpensThatFileAndSavesBackToIt_data();
    void loadOpensThatFileAndSavesBackToIt();
    void loadCancelledChangesNothing();
    void pageKeepsItsReferencesWhereItLies_data();
    void pageKeepsItsReferencesWhereItLies();
    void exitClosesTheWindow();
    void saveCycleKeepsTheBytes_data();
    void saveCycleKeepsTheBytes();
};

void TestAppFiles::fileMenuOpensUnderTheButton()
{
    AppFixture fx;
    TForm1 &form = fx.start();
    form.SpeedButton12Click();
    QVERIFY(form.PopupMenu1->isVisible());
    QCOMPARE(form.PopupMenu1->geometry().topLeft(),
             form.SpeedButton12->mapToGlobal(QPoint(0, form.SpeedButton12->height())));
    // Driving it as the user does: the item runs its command.
    QAction *newItem = form.PopupMenu1->actions().first();
    QCOMPARE(newItem->text(), QStringLiteral("１．新規作成"));
    newItem->trigger();
    form.PopupMenu1->close();
    QCOMPARE(form.windowTitle(), QStringLiteral("新規ドキュメント"));
}

void TestAppFiles::overwriteWritesTheCleanedDocumentElement()
{
    AppFixture fx;
    TForm1 &form = fx.start();
    const QString doc = form.currentFileName();
    fx.eval("document.body.setAttribute('contenteditable', 'true');"
            "document.querySelector('p').textContent = 'edited 日本語';");
    const QString markup = fx.outerHTML();
    QVERIFY(markup.contains("contenteditable"));
    form.Memo1->setText("not what is saved while a page is shown");

    form.MenuItemOverwriteClick();
    const QByteArray bytes = AppFixture::readBytes(doc);
    QCOMPARE(bytes, AppFixture::fileBytes(PageForSave(markup)));
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF<html>")); // no document type declaration
    QVERIFY(!bytes.contains("contenteditable"));
    QVERIFY(bytes.contains("<base href=\"file://" + fx.path("folio-pages").toUtf8() + "/\">"));
    QVERIFY(bytes.contains("edited 日本語"));
    QCOMPARE(fx.seam->messages, QStringList{"ファイルを上書き保存しました: folio.html"});
    QCOMPARE(form.windowTitle(), QStringLiteral("folio.html"));
    QVERIFY(fx.seam->askedFiles.isEmpty());
}

// As a user does it: click into the page, type, and save from the menu.
void TestAppFiles::typedTextIsSaved()
{
    AppFixture fx;
    TForm1 &form = fx.start();
    QWidget *page = form.WebBrowser1->widget()->focusProxy();
    QVERIFY(page);
    QTest::mouseClick(page, Qt::LeftButton, {}, QPoint(20, 15));
    QTRY_VERIFY(page->hasFocus());
    QTest::keyClicks(page, QStringLiteral("typed"));
    QTRY_VERIFY(fx.eval("document.body.textContent").toString().contains("typed"));
    QVERIFY(page->hasFocus()); // the toolbar takes no focus
    form.SpeedButton12Click();
    form.PopupMenu1->actions().at(2)->trigger(); // "３．上書き保存"
    form.PopupMenu1->close();
    QVERIFY(AppFixture::readBytes(form.currentFileName()).contains("typed"));
    QCOMPARE(fx.seam->messages, QStringList{"ファイルを上書き保存しました: folio.html"});
}

void TestAppFiles::newThenOverwriteAsksForAName()
{
    AppFixture fx;
    TForm1 &form = fx.start();
    form.MenuItemNewClick();
    QCOMPARE(form.windowTitle(), QStringLiteral("新規ドキュメント"));
    QVERIFY(form.currentFileName().isEmpty());
    QVERIFY(form.historyList().isEmpty());
    QCOMPARE(form.historyIndex(), -1);
    // The new page is there at once, editable, and shown in the source pane.
    QCOMPARE(fx.eval("document.title").toString(), QStringLiteral("New Document"));
    QCOMPARE(fx.document().designMode().toLower(), QStringLiteral("on"));
    QCOMPARE(form.Memo1->text(), CleanHTMLForSave(fx.outerHTML()));
    QVERIFY(form.Memo1->text().contains("<base href=\"file://" + fx.path("folio-pages") + "/\">"));

    const QString target = fx.path("folio-pages/new.html");
    fx.seam->files.enqueue({true, target});
    form.MenuItemOverwriteClick();
    QCOMPARE(fx.seam->askedFiles.size(), 1);
    const auto &asked = fx.seam->askedFiles.first();
    QCOMPARE(asked.kind, TOpenDialog::Kind::Save);
    QCOMPARE(asked.filter, SaveFilter);
    QCOMPARE(asked.defaultExt, QStringLiteral("html"));
    QVERIFY(asked.fileName.isEmpty());
    QCOMPARE(asked.initialDir, fx.path("folio-pages"));
    QCOMPARE(AppFixture::readBytes(target), AppFixture::fileBytes(PageForSave(fx.outerHTML())));
    QCOMPARE(form.currentFileName(), target);
    QCOMPARE(form.windowTitle(), QStringLiteral("new.html"));
    QCOMPARE(fx.seam->messages, QStringList{"ファイルを保存しました: new.html"});
}

// The save dialog opens on the current file and keeps the filter last confirmed; after New it
// keeps the name last chosen.
void TestAppFiles::saveAsDialogState()
{
    AppFixture fx;
    TForm1 &form = fx.start();
    const QString first = fx.path("folio-pages/first.txt");
    fx.seam->files.enqueue({true, first, 2});
    form.MenuItemSaveAsClick();
    fx.seam->files.enqueue(FileAnswer{});
    form.MenuItemSaveAsClick();
    form.MenuItemNewClick();
    fx.seam->files.enqueue(FileAnswer{});
    form.MenuItemSaveAsClick();

    QCOMPARE(fx.seam->askedFiles.size(), 3);
    QCOMPARE(fx.seam->askedFiles[0].fileName, fx.path("folio-pages/folio.html"));
    QCOMPARE(fx.seam->askedFiles[0].filterIndex, 1);
    QCOMPARE(fx.seam->askedFiles[1].fileName, first);
    QCOMPARE(fx.seam->askedFiles[1].filterIndex, 2);
    QCOMPARE(fx.seam->askedFiles[2].fileName, first);
    // The chosen extension does not change what is written.
    QVERIFY(AppFixture::readBytes(first).startsWith("\xEF\xBB\xBF<html>"));
    QCOMPARE(fx.seam->messages, QStringList{"ファイルを保存しました: first.txt"});
}

void TestAppFiles::saveAsCancelledChangesNothing()
{
    AppFixture fx;
    TForm1 &form = fx.start();
    const QByteArray before = AppFixture::readBytes(form.currentFileName());
    fx.seam->files.enqueue(FileAnswer{});
    form.MenuItemSaveAsClick();
    QCOMPARE(fx.seam->askedFiles.size(), 1);
    QCOMPARE(form.currentFileName(), fx.path("folio-pages/folio.html"));
    QCOMPARE(form.windowTitle(), QStringLiteral("folio.html"));
    QVERIFY(fx.seam->messages.isEmpty() && fx.seam->errors.isEmpty());
    QCOMPARE(QDir(fx.path("folio-pages")).entryList(QDir::Files), QStringList{"folio.html"});
    QCOMPARE(AppFixture::readBytes(form.currentFileName()), before);
}

// The name is taken only once the file holds the page: Overwrite goes on writing the current file,
// not the failed name, also once that name could be written.
void TestAppFiles::failedSaveAsKeepsTheCurrentFile()
{
    AppFixture fx;
    TForm1 &form = fx.start();
    const QString current = form.currentFileName();
    const QString target = fx.path("missing/folder/x.html");
    fx.seam->files.enqueue({true, target});
    form.MenuItemSaveAsClick();
    QCOMPARE(fx.seam->errors.size(), 1);
    QVERIFY(fx.seam->errors.first().startsWith("ファイル \"" + target + "\" を作成できません。"));
    QVERIFY(fx.seam->messages.isEmpty());
    QCOMPARE(form.windowTitle(), QStringLiteral("folio.html"));
    QCOMPARE(form.currentFileName(), current);

    QVERIFY(QDir().mkpath(fx.path("missing/folder")));
    fx.eval("document.body.insertAdjacentHTML('beforeend', '<p>after</p>')");
    form.MenuItemOverwriteClick();
    QCOMPARE(fx.seam->errors.size(), 1);
    QCOMPARE(fx.seam->askedFiles.size(), 1);
    QVERIFY(!QFileInfo::exists(target));
    QVERIFY(AppFixture::readBytes(current).contains("<p>after</p>"));
    QCOMPARE(fx.seam->messages, QStringList{"ファイルを上書き保存しました: folio.html"});
}

// The editor's own names where it uses them: the draft in the workspace, the preview's name in
// any folder (a saved page's folder is where its preview goes). Saving there is refused, nothing
// is written and the current file stays; another name is asked for.
void TestAppFiles::ownFileNamesAreNotSavedTo_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("linkTo"); // when not empty, `name` is a link to this file
    QTest::addColumn<bool>("refused");
    QTest::newRow("draft") << "folio-pages/_unsaved_draft.html"
                           << "" << true;
    QTest::newRow("preview in the workspace") << "folio-pages/_preview_temp.html"
                                              << "" << true;
    QTest::newRow("preview elsewhere, other case") << "elsewhere/_Preview_Temp.html"
                                                   << "" << true;
    QTest::newRow("a link to the draft") << "elsewhere/page.html"
                                         << "folio-pages/_unsaved_draft.html" << true;
    QTest::newRow("the draft's name elsewhere is the user's") << "elsewhere/_unsaved_draft.html"
                                                              << "" << false;
}

void TestAppFiles::ownFileNamesAreNotSavedTo()
{
    QFETCH(QString, name);
    QFETCH(QString, linkTo);
    QFETCH(bool, refused);
    AppFixture fx;
    TForm1 &form = fx.start();
    QVERIFY(QDir().mkpath(fx.path("elsewhere")));
    const QString target = fx.path(name);
    if (!linkTo.isEmpty()) {
        AppFixture::writeBytes(fx.path(linkTo), "another editor's draft");
        QVERIFY(QFile::link(fx.path(linkTo), target));
    }
    fx.seam->files.enqueue({true, target});
    form.MenuItemSaveAsClick();
    if (!refused) {
        QCOMPARE(fx.seam->messages, QStringList{"ファイルを保存しました: _unsaved_draft.html"});
        QCOMPARE(form.currentFileName(), target);
        return;
    }
    QCOMPARE(fx.seam->errors.size(), 1);
    QVERIFY2(fx.seam->errors.first().contains("はエディターが一時ファイルに使う名前のため、この名前では保存できません"),
             qPrintable(fx.seam->errors.first()));
    QVERIFY(fx.seam->messages.isEmpty());
    QCOMPARE(form.currentFileName(), fx.path("folio-pages/folio.html"));
    QCOMPARE(form.windowTitle(), QStringLiteral("folio.html"));
    if (linkTo.isEmpty())
        QVERIFY(!QFileInfo::exists(target));
    else
        QCOMPARE(AppFixture::readBytes(fx.path(linkTo)), QByteArray("another editor's draft"));
}

// Before the current file is written over (Overwrite, or 保存 in the question before the document
// goes), another program's change since the editor read or wrote it is asked for, いいえ by
// default; いいえ writes nothing and keeps the page. A file deleted meanwhile is simply written.
void TestAppFiles::anotherProgramsChangeIsAskedFor_data()
{
    QTest::addColumn<QString>("via");    // "overwrite" or "close" (保存 in the question)
    QTest::addColumn<QString>("since");  // the editor last "loaded" or "saved" the file
    QTest::addColumn<QString>("change"); // what the other program did
    QTest::addColumn<QString>("answer"); // empty: not asked
    const QString no = QStringLiteral("いいえ"), yes = QStringLiteral("はい"), ret = ScriptedSeam::Return;
    QTest::newRow("untouched") << "overwrite"
                               << "loaded"
                               << "none"
                               << "";
    QTest::newRow("rewritten, no") << "overwrite"
                                   << "loaded"
                                   << "rewrite" << no;
    QTest::newRow("rewritten, yes") << "overwrite"
                                    << "loaded"
                                    << "rewrite" << yes;
    QTest::newRow("rewritten, Return") << "overwrite"
                                       << "loaded"
                                       << "rewrite" << ret;
    QTest::newRow("replaced by a copy") << "overwrite"
                                        << "loaded"
                                        << "replace" << no;
    QTest::newRow("deleted") << "overwrite"
                             << "loaded"
                             << "delete"
                             << "";
    // Right after the editor's own write the times cannot tell: the content does.
    QTest::newRow("rewritten right after a save") << "overwrite"
                                                  << "saved"
                                                  << "rewrite" << no;
    QTest::newRow("same bytes right after a save") << "overwrite"
                                                   << "saved"
                                                   << "same bytes"
                                                   << "";
    QTest::newRow("close, untouched") << "close"
                                      << "loaded"
                                      << "none"
                                      << "";
    QTest::newRow("close, rewritten, no") << "close"
                                          << "loaded"
                                          << "rewrite" << no;
    QTest::newRow("close, rewritten, yes") << "close"
                                           << "loaded"
                                           << "rewrite" << yes;
}

void TestAppFiles::anotherProgramsChangeIsAskedFor()
{
    QFETCH(QString, via);
    QFETCH(QString, since);
    QFETCH(QString, change);
    QFETCH(QString, answer);
    AppFixture fx;
    TForm1 &form = fx.start();
    const QString file = fx.path("folio-pages/p.html");
    AppFixture::writeBytes(file, "<html><body><p>loaded</p></body></html>");
    // Long unchanged, as most files are when they are opened.
    const QDateTime old = QDateTime::currentDateTime().addDays(-3);
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(old, QFileDevice::FileModificationTime));
    }
    fx.seam->files.enqueue({true, file});
    QVERIFY(!fx.completeAfter([&] { form.MenuItemLoadClick(); }).isEmpty());
    if (since == "saved")
        form.MenuItemOverwriteClick();
    fx.eval("document.body.insertAdjacentHTML('beforeend', '<p>mine</p>')");

    QByteArray theirs = AppFixture::readBytes(file);
    if (change == "rewrite") {
        theirs.replace("<p>loaded</p>", "<p>theirs</p>");
        AppFixture::writeBytes(file, theirs);
    } else if (change == "same bytes") {
        AppFixture::writeBytes(file, theirs);
    } else if (change == "replace") {
        AppFixture::writeBytes(file + ".new", theirs);
        QVERIFY(QFile::remove(file) && QFile::rename(file + ".new", file));
    } else if (change == "delete") {
        QVERIFY(QFile::remove(file));
    }
    const int before = int(fx.seam->askedQuestions.size());
    if (via == "close")
        fx.seam->answers.enqueue(QStringLiteral("保存"));
    if (!answer.isEmpty())
        fx.seam->answers.enqueue(answer);
    if (via == "close")
        form.close();
    else
        form.MenuItemOverwriteClick();

    const auto asked = fx.seam->askedQuestions.mid(before + (via == "close" ? 1 : 0));
    QCOMPARE(asked.size(), answer.isEmpty() ? 0 : 1);
    if (!answer.isEmpty()) {
        QCOMPARE(asked.first().text,
                 QStringLiteral("ファイル \"p.html\" は他のプログラムによって変更されています。上書きしますか?"));
        QCOMPARE(asked.first().buttons, (QStringList{"はい", "いいえ"}));
        QCOMPARE(asked.first().defaultButton, QStringLiteral("いいえ"));
    }
    const bool written = answer.isEmpty() || answer == "はい";
    const QByteArray after = AppFixture::readBytes(file);
    QCOMPARE(after.contains("<p>mine</p>"), written);
    if (!written) {
        QCOMPARE(after, theirs);
        QVERIFY(form.IsModified());
        QVERIFY(fx.outerHTML().contains("<p>mine</p>"));
        QCOMPARE(form.currentFileName(), file);
    }
    if (via == "close")
        QCOMPARE(form.isVisible(), !written);
    QCOMPARE(fx.seam->errors, QStringList());
}

// A close asked for while a save runs is taken up when the save has ended: at once when the save
// left nothing unsaved, else with the usual question.
void TestAppFiles::closeDuringSaveIsTakenUp_data()
{
    QTest::addColumn<bool>("saveFails");
    QTest::addColumn<QString>("answer"); // to the question before the changes go; empty: none
    QTest::newRow("saved") << false << "";
    QTest::newRow("save failed, kept open") << true << "キャンセル";
    QTest::newRow("save failed, closed without saving") << true << "保存しない";
}

void TestAppFiles::closeDuringSaveIsTakenUp()
{
    QFETCH(bool, saveFails);
    QFETCH(QString, answer);
    AppFixture fx;
    TForm1 &form = fx.start();
    fx.eval("document.body.insertAdjacentHTML('beforeend', '<p>' + 'changed '.repeat(200000) + '</p>')");
    QVERIFY(form.IsModified());
    if (!answer.isEmpty())
        fx.seam->answers.enqueue(answer);
    // The close arrives from the event loop while the save waits for the page and the disk.
    bool closeAsked = false;
    QTimer::singleShot(0, &form, [&] {
        closeAsked = true;
        form.close();
    });
    if (saveFails) {
        fx.seam->files.enqueue({true, fx.path("missing/x.html")});
        form.MenuItemSaveAsClick();
        QCOMPARE(fx.seam->errors.size(), 1);
    } else {
        form.MenuItemOverwriteClick();
        QCOMPARE(fx.seam->messages, QStringList{"ファイルを上書き保存しました: folio.html"});
    }
    QVERIFY(closeAsked);
    QVERIFY(fx.seam->askedQuestions.isEmpty()); // nothing asked while saving
    const bool closes = answer != "キャンセル";
    if (closes)
        QTRY_VERIFY(!form.isVisible());
    else
        QTRY_COMPARE(fx.seam->askedQuestions.size(), 1);
    QCOMPARE(fx.seam->askedQuestions.size(), saveFails ? 1 : 0);
    if (saveFails)
        QCOMPARE(fx.seam->askedQuestions.first().text, QStringLiteral("変更を保存しますか?"));
    QCOMPARE(form.isVisible(), !closes);
}

void TestAppFiles::failedOverwriteLeavesTheOldFile_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message"); // %1: the file
    QTest::newRow("immutable file") << "immutable"
                                    << "ファイル \"%1\" を作成できません。アクセスが拒否されました.";
    QTest::newRow("full disk")
        << "full"
        << "ストリーム書き込みエラー。ファイル \"%1\" に書き込めません (ディスクの空き容量が足りません)";
    QTest::newRow("read-only file system") << "readonly"
                                           << "ファイル \"%1\" を作成できません。読み取り専用のファイルシステムです.";
}

void TestAppFiles::failedOverwriteLeavesTheOldFile()
{
    // A save that cannot put every byte on disk says so, with the file and the cause, never
    // reports success, and leaves the file as it was.
    QFETCH(QString, fault);
    QFETCH(QString, message);
    AppFixture fx;
    TForm1 &form = fx.start();
    SmallFileSystem fs(QStringLiteral("size=256k"));
    QString doc = form.currentFileName();
    if (fault != "immutable") {
        SKIP_UNLESS_MOUNTED(fs);
        doc = fs.filePath("doc.html");
        AppFixture::writeBytes(doc, "<html><body><p>" + QByteArray(12 * 1024, 'o') + "</p></body></html>");
        fx.seam->files.enqueue({true, doc});
        QVERIFY(!fx.completeAfter([&] { form.MenuItemLoadClick(); }).isEmpty());
    }
    const QByteArray before = AppFixture::readBytes(doc);
    std::optional<QScopeGuard<std::function<void()>>> undo;
    if (fault == "immutable") {
        // An immutable file cannot be replaced, not even by root.
        if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), doc}) != 0)
            QSKIP("the file system cannot make a file immutable");
        undo.emplace([doc] { QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), doc}); });
    } else if (fault == "full") {
        fs.fill();
    } else {
        QVERIFY(fs.makeReadOnly());
    }
    fx.eval("document.body.textContent = 'changed ' + 'x'.repeat(20000)");
    form.MenuItemOverwriteClick();
    QCOMPARE(fx.seam->errors, QStringList{message.arg(doc)});
    QVERIFY(fx.seam->messages.isEmpty());
    QCOMPARE(AppFixture::readBytes(doc), before);
    QCOMPARE(form.windowTitle(), QFileInfo(doc).fileName());
}

// Load: the right file becomes current, whatever its name or folder, and Overwrite writes back to
// exactly that file.
void TestAppFiles::loadOpensThatFileAndSavesBackToIt_data()
{
    QTest::addColumn<QString>("relPath");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("marker"); // text the loaded page shows
    const QByteArray page = "<html><head><title>t</title></head><body><p>marker</p></body></html>";
    QTest::newRow("text file") << "notes.txt" << QByteArray("plain marker\nsecond line") << "plain marker";
    QTest::newRow("another folder") << "elsewhere/deep/page.html" << page << "marker";
    QTest::newRow("space") << "a b.html" << page << "marker";
    QTest::newRow("hash") << "a#b.html" << page << "marker";
    QTest::newRow("percent") << "100%.html" << page << "marker";
    QTest::newRow("escape look-alike") << "a%41.html" << page << "marker";
    QTest::newRow("plus") << "c++.html" << page << "marker";
    QTest::newRow("question mark") << "why?.html" << page << "marker";
    QTest::newRow("kanji") << "漢字 ページ.html" << page << "marker";
    QTest::newRow("in the workspace") << "folio-pages/deep/page.html" << page << "marker";
}

void TestAppFiles::loadOpensThatFileAndSavesBackToIt()
{
    QFETCH(QString, relPath);
    QFETCH(QByteArray, content);
    QFETCH(QString, marker);
    AppFixture fx;
    TForm1 &form = fx.start();
    const QString file = fx.path(relPath);
    AppFixture::writeBytes(file, content);
    // Files with confusable names beside it must stay untouched.
    const QString sibling = QFileInfo(file).absolutePath() + "/a";
    AppFixture::writeBytes(sibling, "sibling");
    form.OpenDialog1.Title = QStringLiteral("left by the link command");

    fx.seam->files.enqueue({true, file});
    const QString reported = fx.completeAfter([&] {
        form.MenuItemLoadClick();
        // At once: current file, caption and the loading flag.
        QCOMPARE(form.currentFileName(), file);
        QCOMPARE(form.windowTitle(), QFileInfo(file).fileName());
        QVERIFY(form.isLoadingFile());
    });
    QVERIFY(!reported.isEmpty());
    const auto &asked = fx.seam->askedFiles.first();
    QCOMPARE(asked.kind, TOpenDialog::Kind::Open);
    QCOMPARE(asked.filter, LoadFilter);
    QVERIFY(asked.title.isEmpty());
    QCOMPARE(asked.initialDir, fx.path("folio-pages"));

    QVERIFY(!form.isLoadingFile());
    QCOMPARE(form.historyList(), QStringList{reported});
    QCOMPARE(form.historyIndex(), 0);
    QCOMPARE(form.currentFileName(), file);
    QCOMPARE(form.windowTitle(), QFileInfo(file).fileName());
    QVERIFY(fx.eval("document.body.textContent").toString().contains(marker));
    QCOMPARE(fx.document().designMode().toLower(), QStringLiteral("on"));
    // A page outside the workspace folder resolves against its own folder: no base element.
    QCOMPARE(fx.eval("document.getElementsByTagName('base').length").toInt(),
             relPath.startsWith("folio-pages/") ? 1 : 0);
    QVERIFY(fx.seam->errors.isEmpty());

    fx.eval("document.body.appendChild(document.createElement('hr'))");
    form.MenuItemOverwriteClick();
    QCOMPARE(AppFixture::readBytes(file), AppFixture::fileBytes(PageForSave(fx.outerHTML())));
    QVERIFY(AppFixture::readBytes(file).contains("<hr>"));
    QCOMPARE(AppFixture::readBytes(sibling), QByteArray("sibling"));
    // Nothing else was written beside it (the editor's recent list lives beside the program).
    QStringList beside = QDir(QFileInfo(file).absolutePath()).entryList(QDir::Files);
    beside.removeAll(QFileInfo(form.locations().RecentFilesFile()).fileName());
    QCOMPARE(beside.size(), 2);
    QCOMPARE(fx.seam->messages, QStringList{"ファイルを上書き保存しました: " + QFileInfo(file).fileName()});
}

void TestAppFiles::loadCancelledChangesNothing()
{
    AppFixture fx;
    TForm1 &form = fx.start();
    const QStringList history = form.historyList();
    fx.seam->files.enqueue(FileAnswer{});
    form.MenuItemLoadClick();
    QVERIFY(EngineFixture::settle(*form.WebBrowser1));
    QCOMPARE(form.currentFileName(), fx.path("folio-pages/folio.html"));
    QCOMPARE(form.windowTitle(), QStringLiteral("folio.html"));
    QVERIFY(!form.isLoadingFile());
    QCOMPARE(form.historyList(), history);
    QCOMPARE(fx.document().designMode().toLower(), QStringLiteral("on"));
}

// A page keeps working where it lies: one outside the workspace folder resolves its own relative
// references (pictures, style sheets, links) and what the toolbar inserts against its own folder,
// while editing and in the saved file; one inside it keeps the workspace's base element.
void TestAppFiles::pageKeepsItsReferencesWhereItLies_data()
{
    QTest::addColumn<QString>("site");     // the page's folder, from the test folder
    QTest::addColumn<QString>("inserted"); // the inserted references, relative to "site"'s base
    QTest::newRow("outside the workspace") << "site"
                                           << "";
    QTest::newRow("inside the workspace") << "folio-pages/site"
                                          << "site/";
}

void TestAppFiles::pageKeepsItsReferencesWhereItLies()
{
    QFETCH(QString, site);
    QFETCH(QString, inserted);
    AppFixture fx;
    const QString folder = fx.path(site);
    const QString page = folder + "/page.html";
    AppFixture::writeBytes(page, "<html><head><link rel=\"stylesheet\" href=\"style.css\"><title>t</title></head>"
                                 "<body><p id=\"p\">text</p><p><img id=\"own\" src=\"img/a.png\"></p></body></html>");
    AppFixture::writeBytes(folder + "/style.css", "#p { color: rgb(0, 128, 0); }");
    AppFixture::writeBytes(folder + "/other.html", "<p>other</p>");
    for (const char *name : {"img/a.png", "img/b.png"}) {
        QImage image(4, 3, QImage::Format_RGB32);
        image.fill(Qt::red);
        QDir().mkpath(folder + "/img");
        QVERIFY(image.save(folder + "/" + name, "PNG"));
    }
    TForm1 &form = fx.start();
    auto load = [&] {
        fx.seam->files.enqueue({true, page});
        return !fx.completeAfter([&] { form.MenuItemLoadClick(); }).isEmpty();
    };
    const bool outside = inserted.isEmpty();
    auto ownReferencesResolve = [&] {
        return QTest::qWaitFor([&] {
            return fx.eval("document.getElementById('own').naturalWidth").toInt() == 4
                   && fx.eval("getComputedStyle(document.getElementById('p')).color").toString() == "rgb(0, 128, 0)";
        });
    };
    QVERIFY(load());
    QCOMPARE(fx.eval("document.getElementsByTagName('base').length").toInt(), outside ? 0 : 1);
    if (outside)
        QVERIFY(ownReferencesResolve());

    // A picture at the end of the paragraph, then a link over its text.
    fx.eval("var r = document.createRange(); r.selectNodeContents(document.getElementById('p'));"
            "r.collapse(false); __folio.selectRange(r)");
    fx.seam->files.enqueue({true, folder + "/img/b.png"});
    form.SpeedButton2Click();
    fx.eval("var r = document.createRange(); r.selectNodeContents(document.getElementById('p').firstChild);"
            "__folio.selectRange(r)");
    fx.seam->files.enqueue({true, folder + "/other.html"});
    form.SpeedButton16Click();
    QCOMPARE(fx.eval("document.getElementsByTagName('base').length").toInt(), outside ? 0 : 1);
    form.MenuItemOverwriteClick();
    QCOMPARE(fx.seam->errors, QStringList());

    const QByteArray saved = AppFixture::readBytes(page);
    QCOMPARE(saved.contains("<base"), !outside);
    QVERIFY(saved.contains("src=\"" + inserted.toUtf8() + "img/b.png\""));
    QVERIFY(saved.contains("href=\"" + inserted.toUtf8() + "other.html\""));
    // Opened again, everything it refers to is found.
    QVERIFY(load());
    QTRY_COMPARE(fx.eval("document.querySelector('#p img').naturalWidth").toInt(), 4);
    QCOMPARE(QUrl(fx.eval("document.querySelector('#p a').href").toString()).toLocalFile(), folder + "/other.html");
    if (outside)
        QVERIFY(ownReferencesResolve());
}

void TestAppFiles::exitClosesTheWindow()
{
    AppFixture fx;
    TForm1 &form = fx.start();
    QVERIFY(form.isVisible());
    form.MenuItemExitClick();
    QVERIFY(!form.isVisible());
    QVERIFY(fx.seam->askedFiles.isEmpty() && fx.seam->messages.isEmpty());
}

// Loading a saved page and saving it again writes the bytes of the first save, whatever the page:
// the pages of the edit cases and pages made to end, and to declare their encoding, in every way.
// A declared encoding is written as utf-8, the encoding of the file.
void TestAppFiles::saveCycleKeepsTheBytes_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("text");     // the page shows it after every load
    QTest::addColumn<QString>("declared"); // the encoding the file declares, gone after a save
    // Each case file as one page: the bodies before and after, without the selection marks.
    QDirIterator cases(QStringLiteral(FOLIO_CASES_DIR), {QStringLiteral("*.cases")}, QDir::Files);
    QStringList caseFiles;
    while (cases.hasNext())
        caseFiles.append(cases.next());
    caseFiles.sort();
    const QRegularExpression body(QStringLiteral("^(page|after): (.*)$"));
    for (const QString &caseFile : std::as_const(caseFiles)) {
        QFile f(caseFile);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QByteArray page = "<!DOCTYPE html>\n<html><head><title>cases</title></head>\n<body>\n";
        for (const QString &line : QString::fromUtf8(f.readAll()).split(u'\n')) {
            const auto m = body.match(line.trimmed());
            if (!m.hasMatch() || m.captured(2) == "same")
                continue;
            QString markup = m.captured(2);
            markup.remove(QRegularExpression(QStringLiteral("[\\[\\]|]")));
            markup.replace("{box}", "<span class=\"box\">").replace("{img}", "<img src=\"pics/a.png\">");
            markup.replace("{workspace}", "");
            page += "<div>" + markup.toUtf8() + "</div>\n";
        }
        page += "<p>end of cases</p>\n</body>\n</html>\n";
        QTest::newRow(qPrintable(QFileInfo(caseFile).fileName())) << page << "end of cases"
                                                                  << "";
    }
    const QByteArray p = "<html><head><title>t</title></head><body><p>end</p>";
    QTest::newRow("nothing after </html>") << p + "</body></html>"
                                           << "end"
                                           << "";
    QTest::newRow("line feed after </html>") << p + "</body></html>\n"
                                             << "end"
                                             << "";
    QTest::newRow("blank lines after </html>") << p + "</body></html>\r\n\r\n\r\n"
                                               << "end"
                                               << "";
    QTest::newRow("line ends around </body>") << p + "\r\n\r\n</body>\r\n</html>\r\n"
                                              << "end"
                                              << "";
    QTest::newRow("text last in the body") << QByteArray("<html><body>the end</body></html>\r\n") << "the end"
                                           << "";
    QTest::newRow("preformatted last") << QByteArray("<html><body><pre>a\n  end\n</pre>\n</body></html>\n") << "end"
                                       << "";
    QTest::newRow("comment after </html>") << p + "</body></html>\n<!-- c -->\n"
                                           << "end"
                                           << "";
    QTest::newRow("no tags around") << QByteArray("<p>end</p>\n") << "end"
                                    << "";
    QTest::newRow("as the editor saves, with a mark")
        << AppFixture::fileBytes("<html><head><title>t</title></head><body><p>end</p></body></html>") << "end"
        << "";
    QTest::newRow("meta charset shift_jis")
        << QByteArray("<html><head><meta charset=\"shift_jis\"><title>t</title></head><body><p>\x93\xFA\x96\x7B"
                      "\x8C\xEA</p></body></html>\r\n")
        << QStringLiteral("日本語") << "shift_jis";
    QTest::newRow("http-equiv euc-jp") << QByteArray(
        "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=EUC-JP\">"
        "</head><body><p>\xC6\xFC\xCB\xDC\xB8\xEC</p></body></html>\n")
                                       << QStringLiteral("日本語") << "EUC-JP";
}

void TestAppFiles::saveCycleKeepsTheBytes()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, text);
    QFETCH(QString, declared);
    AppFixture fx;
    TForm1 &form = fx.start();
    const QString path = fx.path("folio-pages/cycle.html");
    AppFixture::writeBytes(path, file);
    auto cycle = [&] {
        fx.seam->files.enqueue({true, path});
        if (fx.completeAfter([&] { form.MenuItemLoadClick(); }).isEmpty())
            return QByteArray("<not loaded>");
        if (!fx.eval("document.body.textContent").toString().contains(text))
            return QByteArray("<shown wrong>");
        form.MenuItemOverwriteClick();
        return AppFixture::readBytes(path);
    };
    const QByteArray first = cycle();
    QVERIFY(first.startsWith("\xEF\xBB\xBF"));
    QCOMPARE(cycle(), first);
    QCOMPARE(cycle(), first);
    if (!declared.isEmpty()) {
        QVERIFY(!first.contains(declared.toLatin1()));
        QCOMPARE(first.count("utf-8"), 1);
        QCOMPARE(fx.eval("document.characterSet").toString(), QStringLiteral("UTF-8"));
    }
    QCOMPARE(fx.seam->errors, QStringList());
}

QTEST_MAIN(TestAppFiles)
#include "tst_app_files.moc"
