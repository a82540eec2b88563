// Web 用に書き出す...: pages exported into one folder work from anywhere (their pictures, background
// pictures and links resolve inside that folder), the page being edited stays as it was, and other
// bytes are not replaced without a question.

#include "appfixture.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QUrl>

using namespace folio;
using namespace folio::test;

namespace {

// Writes a real PNG at path, making its folder first. When the save fails, QVERIFY marks the
// running test as failed but returns only from this helper, so the caller carries on. The default
// width of 40 is the number the first test later reads back as naturalWidth.
void writePicture(const QString &path, QColor colour, QSize size = QSize(40, 30))
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QVERIFY(image.save(path, "PNG"));
}

// The base element makes relative addresses in the body resolve against the workspace. Both values
// go into one arg call, so percent sequences inside the URL or the body, such as %20, are not
// taken for place markers, as they could be with chained calls.
QString pageMarkup(const QString &workspaceURL, const QString &body)
{
    return QStringLiteral(
               "<html><head><meta charset=\"utf-8\"><base href=\"%1\"><title>p</title></head><body>%2</body></html>")
        .arg(workspaceURL, body);
}

} // namespace

// Both tests drive the real form through the export menu handler, with scripted dialogs standing
// in for the user. Each builds its own AppFixture, so the recorded messages, questions and errors
// start afresh and add up within one test.
class TestAppWebExport : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void exportedPagesWorkFromAnotherFolder();
    void otherBytesAreReplacedOnlyAfterTheQuestion();

private:
    // Opens the page, then exports it to target through the menu handler. The dialog's answer is
    // queued before the click, since the handler asks for it while it runs. A caller that expects
    // a question about replacing must likewise queue its answer first. The errors are those of the
    // whole fixture, so an earlier one fails here too.
    static void exportPage(AppFixture &fx, const QString &page, const QString &target)
    {
        QVERIFY(!fx.completeAfter([&] { fx.form->OpenFile(page); }).isEmpty());
        fx.seam->files.enqueue({true, target});
        fx.form->MenuItemWebExportClick();
        QVERIFY2(fx.seam->errors.isEmpty(), qPrintable(fx.seam->errors.join(u'\n')));
    }
};

// Exports two linked pages, renames the folder, opens the copy and asks the engine where each
// address leads. Reading the written markup alone would not show that the addresses resolve.
void TestAppWebExport::exportedPagesWorkFromAnotherFolder()
{
    AppFixture fx;
    fx.start();
    const QString w = fx.form->locations().GetWorkspaceFolder();
    const QString wURL = fx.form->locations().WorkspaceFolderURL();
    writePicture(w + "/images/a.png", Qt::red);
    writePicture(w + "/pics/bg.png", Qt::blue);
    // As the editor writes them: pictures relative to the workspace, the box's background as an
    // absolute file: URL, a link to a page beside it, and a picture that has gone.
    AppFixture::writeBytes(
        w + "/page.html",
        AppFixture::fileBytes(pageMarkup(
            wURL,
            QStringLiteral("<p><img src=\"images/a.png\" width=\"300\"> <span id=\"box\" style=\"border: 1px solid; "
                           "background-image: url(&quot;%1pics/bg.png&quot;); background-size: cover;\">box</span> "
                           "<a href=\"other.html\">other</a> <img src=\"images/gone.png\" alt=\"gone\"></p>")
                .arg(wURL))));
    AppFixture::writeBytes(w + "/other.html",
                           AppFixture::fileBytes(pageMarkup(wURL, "<p><a href=\"page.html\">back</a></p>")));

    const QList<QAction *> items = fx.form->PopupMenu1->actions();
    // Gives the index of the first action with this text, or items.size() when none has it.
    const auto at = [&](const QString &text) {
        return std::find_if(items.begin(), items.end(), [&](QAction *a) { return a->text() == text; }) - items.begin();
    };
    QCOMPARE(at("Web 用に書き出す..."), at("PDF に書き出す...") + 1);

    const QString site = fx.path("site"); // chosen in the dialog: it exists
    QVERIFY(QDir().mkpath(site));
    // The linked page goes first, so that the folder and message checked below belong to
    // page.html.
    exportPage(fx, w + "/other.html", site + "/other.html");
    exportPage(fx, w + "/page.html", site + "/page.html");
    QCOMPARE(fx.seam->askedFiles.last().title, QStringLiteral("Web 用に書き出す"));
    QCOMPARE(fx.seam->askedFiles.last().fileName, site + "/page.html"); // the folder exported to last
    // A missing picture does not stop the export: the page is written, and the message names the
    // picture by its address in the page.
    QCOMPARE(
        fx.seam->messages.last(),
        QStringLiteral(
            "Web 用に書き出しました: page.html\n\n書き出したページでは次のものが使えません:\n・画像が見つかりません: "
            "images/gone.png"));
    // The folder was empty before, so there was nothing to replace.
    QVERIFY(fx.seam->askedQuestions.isEmpty());

    // The page being edited is as it was.
    const QString edited = fx.outerHTML();
    QVERIFY(edited.contains("<base href=\"" + wURL + "\">"));
    QVERIFY(edited.contains(wURL + "pics/bg.png"));
    QVERIFY(!fx.form->IsModified());
    QCOMPARE(fx.form->currentFileName(), w + "/page.html");

    const QByteArray bytes = AppFixture::readBytes(site + "/page.html");
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF<html>")); // the one file format
    const QString text = QString::fromUtf8(bytes);
    // One file: address left over would tie the copy to this machine's folders, and a base element
    // would send its relative addresses elsewhere.
    QVERIFY2(!text.contains("file:", Qt::CaseInsensitive), qPrintable(text));
    QVERIFY2(!text.contains("<base", Qt::CaseInsensitive), qPrintable(text));

    // Moved elsewhere, the page finds everything inside its folder.
    QVERIFY(QDir().mkpath(fx.path("moved")));
    const QString moved = fx.path("moved/site");
    // After the rename the old export path is gone, so an absolute address into it would fail. The
    // workspace still exists, however, and a leftover address into it would load; fileIn below
    // catches that case.
    QVERIFY(QDir().rename(site, moved));
    QVERIFY(!fx.completeAfter([&] { fx.form->OpenFile(moved + "/page.html"); }).isEmpty());
    // A picture that fails to load also counts as complete, so gone.png does not hold up the wait,
    // and naturalWidth is settled when it is read.
    QTRY_VERIFY(fx.eval("Array.from(document.images).every(function (i) { return i.complete; })").toBool());
    const QJsonObject found =
        QJsonDocument::fromJson(
            fx.eval("JSON.stringify({base: document.querySelectorAll('base').length,"
                    " images: Array.from(document.images).map(function (i) { return [i.src, i.naturalWidth]; }),"
                    " links: Array.from(document.links).map(function (a) { return a.href; }),"
                    " background: getComputedStyle(document.getElementById('box')).backgroundImage})")
                .toString()
                .toUtf8())
            .object();
    QCOMPARE(found.value("base").toInt(), 0);
    // Turns a resolved address into a path relative to the moved folder: a file at
    // moved/site/images/a.png gives images/a.png. Anything else comes back marked as outside, so
    // the failed comparison shows the full address.
    const auto fileIn = [&](const QString &url) {
        const QString path = QUrl(url).toLocalFile();
        return path.startsWith(moved + u'/') ? path.mid(moved.size() + 1) : QStringLiteral("outside: ") + url;
    };
    const QJsonArray images = found.value("images").toArray();
    QCOMPARE(images.size(), 2);
    QCOMPARE(fileIn(images.at(0).toArray().at(0).toString()), QStringLiteral("images/a.png"));
    // naturalWidth is the file's own width, not the 300 of the width attribute; a picture that did
    // not load would give 0.
    QCOMPARE(images.at(0).toArray().at(1).toInt(), 40);                                           // shown
    QCOMPARE(fileIn(images.at(1).toArray().at(0).toString()), QStringLiteral("images/gone.png")); // told, and inside
    const QString background = found.value("background").toString();
    QVERIFY2(background.startsWith("url(\"") && background.endsWith("\")"), qPrintable(background));
    // The computed value has the form url("..."): 5 characters before the address and 2 after it,
    // hence mid from 5 with size minus 7.
    QCOMPARE(fileIn(background.mid(5, background.size() - 7)), QStringLiteral("pics/bg.png"));
    QCOMPARE(AppFixture::readBytes(moved + "/pics/bg.png"), AppFixture::readBytes(w + "/pics/bg.png"));
    const QJsonArray links = found.value("links").toArray();
    QCOMPARE(links.size(), 1);
    QCOMPARE(fileIn(links.at(0).toString()), QStringLiteral("other.html"));
    QVERIFY(QFileInfo::exists(moved + "/other.html"));
    QVERIFY(AppFixture::readBytes(moved + "/other.html").contains("<a href=\"page.html\">back</a>"));
}

// Exports one page four times: into an empty folder, again unchanged, then with a changed picture
// answered first with no and then with yes.
void TestAppWebExport::otherBytesAreReplacedOnlyAfterTheQuestion()
{
    AppFixture fx;
    fx.start();
    const QString w = fx.form->locations().GetWorkspaceFolder();
    writePicture(w + "/images/a.png", Qt::red);
    AppFixture::writeBytes(w + "/page.html", AppFixture::fileBytes(pageMarkup(fx.form->locations().WorkspaceFolderURL(),
                                                                              "<p><img src=\"images/a.png\"></p>")));
    const QString site = fx.path("site");
    QVERIFY(QDir().mkpath(site));
    exportPage(fx, w + "/page.html", site + "/page.html");
    // Kept as the reference for the refused export, after which the target must still hold exactly
    // these bytes.
    const QByteArray first = AppFixture::readBytes(site + "/images/a.png");
    QCOMPARE(first, AppFixture::readBytes(w + "/images/a.png"));

    // The same bytes again: nothing to ask.
    exportPage(fx, w + "/page.html", site + "/page.html");
    QVERIFY(fx.seam->askedQuestions.isEmpty());

    // Same name and dimensions but another colour, so only the content differs from the exported
    // copy.
    writePicture(w + "/images/a.png", Qt::green);
    const int messages = int(fx.seam->messages.size());
    // Queued before the export because the question comes up while the menu handler runs.
    fx.seam->answers.enqueue(QStringLiteral("いいえ"));
    exportPage(fx, w + "/page.html", site + "/page.html");
    // One question in total: the page's own bytes are unchanged, so the picture alone is asked
    // about.
    QCOMPARE(fx.seam->askedQuestions.size(), 1);
    QVERIFY2(fx.seam->askedQuestions.last().text.contains("images/a.png"),
             qPrintable(fx.seam->askedQuestions.last().text));
    // The preselected button is the refusal, so accepting the default keeps the existing file.
    QCOMPARE(fx.seam->askedQuestions.last().defaultButton, QStringLiteral("いいえ"));
    QCOMPARE(AppFixture::readBytes(site + "/images/a.png"), first);
    QCOMPARE(fx.seam->messages.size(), messages); // nothing written, nothing said

    // The refusal is not remembered: the same difference is asked about again, and this time the
    // picture is replaced.
    fx.seam->answers.enqueue(QStringLiteral("はい"));
    exportPage(fx, w + "/page.html", site + "/page.html");
    QCOMPARE(AppFixture::readBytes(site + "/images/a.png"), AppFixture::readBytes(w + "/images/a.png"));
    QCOMPARE(fx.seam->messages.last(), QStringLiteral("Web 用に書き出しました: page.html"));
    // Hidden entries are listed too, so a leftover with a dot name would also show up.
    QCOMPARE(QDir(site + "/images").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"a.png"}); // no temporary file left
}

QTEST_MAIN(TestAppWebExport)
#include "tst_app_webexport.moc"
