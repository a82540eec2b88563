// The editor window as a person uses it: a word selected with the mouse in the page, a toolbar
// button clicked, the page saved; the saved file holds every result and nothing of the editor's.

#include "app/appfixture.h"

#include <QImage>
#include <QTest>
#include <QWebEngineView>

using namespace folio;
using folio::test::AppFixture;

// Drives the toolbar of a live editor window with synthetic mouse input and compares the file
// written at the end with the markup expected. Setup starts the application, puts a picture and a
// page of eight paragraphs into the workspace and opens the page; the test slot relies on that
// state through the form pointer and the fixture. For a command, the page is asked where
// characters lie, a drag between those points selects the word, and a button is clicked. Dialogs
// take their answers from the fixture's seam, so an answer has to be queued before its click.
class TstToolbar : public QObject {
    Q_OBJECT
    AppFixture fx;
    TForm1 *form = nullptr;

    // Mouse events must reach the child widget that the web view names as its focus proxy, not the
    // view around it. It is looked up on every call, so no pointer to it is kept between commands.
    QWidget *pageWidget() const
    {
        QWidget *w = form->WebBrowser1->widget()->focusProxy();
        return w ? w : form->WebBrowser1->widget();
    }

    // Window coordinates of a character of the element's text, from the page's own layout.
    QPoint charPoint(const QString &id, int index, bool end)
    {
        // A range over one character gives that character's box; the x lies one pixel inside its
        // left or right edge. The index counts within the first child node, so a word must be
        // measured before a command splits the paragraph's text.
        const QStringList xy =
            fx.eval(
                  QStringLiteral("(function(){var t=document.getElementById('%1').firstChild, r=document.createRange();"
                                 "r.setStart(t,%2); r.setEnd(t,%2+1); var b=r.getBoundingClientRect();"
                                 "return Math.round(%3) + ',' + Math.round(b.top + b.height/2)})()")
                      .arg(id)
                      .arg(index)
                      .arg(end ? QStringLiteral("b.right - 1") : QStringLiteral("b.left + 1")))
                .toString()
                .split(u',');
        return QPoint(xy.value(0).toInt(), xy.value(1).toInt());
    }

    // Drags over characters [from, to) of the element, as a mouse does.
    void dragSelect(const QString &id, int from, int to)
    {
        QWidget *w = pageWidget();
        // The upper bound is exclusive, so the release point belongs to character to - 1. For
        // "make bold here" with 5 and 9, the drag runs from the left edge of "b" to the right edge
        // of "d".
        const QPoint a = charPoint(id, from, false), b = charPoint(id, to - 1, true);
        QTest::mousePress(w, Qt::LeftButton, {}, a);
        for (int i = 1; i <= 4; ++i)
            QTest::mouseMove(w, a + (b - a) * i / 4, 20);
        QTest::mouseRelease(w, Qt::LeftButton, {}, b, 20);
        // The page handles the mouse events asynchronously, so this polls until its selection
        // equals the wanted substring. Without the wait, the following button click could act on
        // the previous selection.
        QTRY_COMPARE(fx.eval(QStringLiteral("getSelection().toString()")).toString(),
                     fx.eval(QStringLiteral("document.getElementById('%1').textContent.substring(%2,%3)")
                                 .arg(id)
                                 .arg(from)
                                 .arg(to))
                         .toString());
    }

    void click(QWidget *button) { QTest::mouseClick(button, Qt::LeftButton); }

private Q_SLOTS:
    void initTestCase()
    {
        form = &fx.start();
        QImage image(4, 3, QImage::Format_RGB32);
        image.fill(Qt::blue);
        const QString pics = form->locations().GetWorkspaceFolder() + QStringLiteral("/pics");
        // The folder has to exist first, because QImage::save does not create directories.
        QDir().mkpath(pics);
        QVERIFY(image.save(pics + QStringLiteral("/photo.png")));
        const QString page = form->locations().GetWorkspaceFolder() + QStringLiteral("/edit.html");
        AppFixture::writeBytes(
            page,
            QByteArray(
                "<html><head><title>t</title></head><body>"
                "<p id=\"bold\">make bold here</p><p id=\"size\">make large here</p><p id=\"color\">make red here</p>"
                "<p id=\"ruby\">read 漢字 here</p><p id=\"box\">frame this here</p><p id=\"link\">link this here</p>"
                "<p id=\"centre\">centred line</p><p id=\"image\">picture here</p></body></html>"));
        QVERIFY(!fx.completeAfter([&] { form->WebBrowser1->Navigate(page); }).isEmpty());
        QCOMPARE(form->currentFileName(), page);
        QCOMPARE(form->GetHTMLDoc()->designMode(), "On");
    }

    void applyWithToolbarThenSave()
    {
        auto &seam = *fx.seam;
        const QString ws = form->locations().GetWorkspaceFolder();

        dragSelect("bold", 5, 9);
        click(form->SpeedButton4);
        dragSelect("size", 5, 10);
        seam.inputs.enqueue(QStringLiteral("6"));
        click(form->SpeedButton5);
        dragSelect("color", 5, 8);
        // Red sits in the lowest byte of this value: 0x0000FF is expected as #ff0000 in the page,
        // and 0x00FFFF further down as rgb(255, 255, 0).
        seam.colors.enqueue(0x0000FFu);
        click(form->SpeedButton6);
        dragSelect("ruby", 5, 7);
        seam.inputs.enqueue(QStringLiteral("かんじ"));
        click(form->SpeedButton13);
        dragSelect("box", 6, 10);
        click(form->SpeedButton10);
        seam.colors.enqueue(0x00FFFFu);
        click(form->SpeedButton14); // the selection is still in the new box
        seam.files.enqueue({true, ws + QStringLiteral("/pics/photo.png")});
        click(form->SpeedButton15);
        dragSelect("link", 5, 9);
        // Nothing in this test creates the target file; what counts is its path, which is expected
        // in the page relative to the page's own folder.
        seam.files.enqueue({true, ws + QStringLiteral("/sub/page.html")});
        click(form->SpeedButton16);
        dragSelect("centre", 0, 7);
        click(form->SpeedButton8);
        dragSelect("image", 0, 7);
        seam.files.enqueue({true, ws + QStringLiteral("/pics/photo.png")});
        click(form->SpeedButton2);
        // Checked before saving, so a command that reported an error fails with its own message
        // instead of as missing markup later.
        QVERIFY2(seam.errors.isEmpty(), qPrintable(seam.errors.join(u'\n')));

        form->MenuItemOverwriteClick();
        QVERIFY(seam.errors.isEmpty());
        // The engine turns the blanks beside a paste into no-break spaces (a fault of its own, shown
        // in tst_textcommands); here only the commands' results count.
        const QString saved = QString::fromUtf8(AppFixture::readBytes(form->currentFileName()))
                                  .replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
        // Fragments are compared rather than the whole file, which leaves the head and the layout
        // between paragraphs open. The box's background keeps a full file URL, while the picture
        // and the link are relative.
        const QStringList expected{
            "<p id=\"bold\">make <b>bold</b> here</p>",
            "<p id=\"size\">make <font size=\"6\">large</font> here</p>",
            "<p id=\"color\">make <font color=\"#ff0000\">red</font> here</p>",
            "<p id=\"ruby\">read <ruby><rb>漢字</rb><rt>かんじ</rt></ruby> here</p>",
            "<p id=\"box\">frame <span style=\"border: 1px solid black; padding: 4px; display: inline-block; "
            "background-color: rgb(255, 255, 0); background-image: url(&quot;"
                + form->locations().PathToFileURL(ws)
                + "/pics/photo.png&quot;); background-size: cover;\">this</span> here</p>",
            "<p id=\"link\">link <a href=\"sub/page.html\">this</a> here</p>",
            "<p id=\"centre\" style=\"text-align: center;\">centred line</p>",
            "<p id=\"image\"><img src=\"pics/photo.png\" width=\"300\" alt=\"画像\" style=\"width: 300px; height: "
            "auto;\">"
            " here</p>",
        };
        for (const QString &e : expected)
            QVERIFY2(saved.contains(e), qPrintable(e + "\n--- in ---\n" + saved));
        QVERIFY(!saved.contains(u"contenteditable", Qt::CaseInsensitive));
        QVERIFY(!saved.contains(u"img_"));
    }
};

QTEST_MAIN(TstToolbar)
#include "tst_toolbar.moc"
