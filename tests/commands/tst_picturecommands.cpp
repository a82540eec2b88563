// Pictures from the dialog and from drops, and box backgrounds, on a real page.

#include "commandfixture.h"
#include "errors/errors.h"

#include <QBuffer>
#include <QClipboard>
#include <QDataStream>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QMimeData>
#include <functional>

using namespace folio;
using folio::test::CommandFixture;

namespace {
// Four letters, so a position is easy to follow: "#p:2" is the caret between b and c.
const QString kText = QStringLiteral("<p id=\"p\">abcd</p>");
// The picture as it must stand in the page once the temporary id is gone; %1 is the relative
// source.
const QString kImg = QStringLiteral(
    "<img src=\"%1\" width=\"300\" alt=\"画像\" style=\"width: 300px; height: auto;\">");
// Labels and patterns alternate between the bars, so these six parts are three entries.
const QString kPictureFilter = QStringLiteral(
    "JPEG画像 (*.jpg;*.jpeg)|*.jpg;*.jpeg|すべてのサポート画像|*.jpg;*.jpeg;*.png;*.gif;*.bmp|すべてのファイル "
    "(*.*)|*.*");

// Which elements carry an inline background (colour or picture), by id or tag name.
const QString kColoured = QStringLiteral(
    "Array.from(document.querySelectorAll('*')).filter(function(e){return e.style.backgroundColor})"
    ".map(function(e){return e.id||e.tagName}).join(',')");
// Gives an empty string when no element has one. An element without an id appears by its tag, so
// the body shows up as BODY. Reading e.style leaves out whatever a style sheet sets.
const QString kPictured = QStringLiteral(
    "Array.from(document.querySelectorAll('*')).filter(function(e){return e.style.backgroundImage})"
    ".map(function(e){return e.id||e.tagName}).join(',')");

// Makes the folder too. The size of 4 x 3 matters: tests read a natural width of 4 as proof that
// this very file was loaded.
void writePicture(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    QVERIFY2(image.save(path, "PNG"), qPrintable(path));
}
} // namespace

// The fixture is built and dropped around every row, so page, workspace, queues and dialog
// settings start fresh. That is why the names of pasted files can be expected to begin at pasted1.
class TstPictureCommands : public QObject {
    Q_OBJECT
    std::unique_ptr<CommandFixture> f;

    // Takes a place as text: "#p:2" is a caret, "#p:1-3" the characters 1 to 3, and "node:#i" the
    // element itself.
    void select(const QString &where) { f->select(where); }

private Q_SLOTS:
    void init() { f = std::make_unique<CommandFixture>(); }
    void cleanup() { f.reset(); }

    void imageCommand_data();
    void imageCommand();
    void imageDialog();
    void anyFileNameGivesWorkingPicture_data();
    void anyFileNameGivesWorkingPicture();
    void pictureOutsideWorkspace();
    void pageElementWithTheTemporaryId();
    void drop_data();
    void drop();
    void dropInOrder();
    void dropOutsideDesignMode();
    void dropErrorEndsDrop();
    void pasteAtCaretAfterPicture();
    void pastePictureAlone();
    void pastePicturesOfMarkup();
    void pastedPicturesOnlyThoseKept();
    void pastedPicturesEncodedAgain_data();
    void pastedPicturesEncodedAgain();
    void pictureThatCannotBePasted_data();
    void pictureThatCannotBePasted();

    void parentBox_data();
    void parentBox();
    void backgroundPictureValue();
    void backgroundColourDialogSharesColour();
    void backgroundUndo();
};

// ---- pictures ----------------------------------------------------------------------------------

void TstPictureCommands::imageCommand_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("expected"); // empty: unchanged
    const QString img = kImg.arg("images/photo.png");
    QTest::newRow("caret") << kText << "#p:2"
                           << "<p id=\"p\">ab" + img + "cd</p>";
    // Characters 1 to 3 of "abcd" are "bc", so the picture stands between a and d.
    QTest::newRow("text replaced") << kText << "#p:1-3"
                                   << "<p id=\"p\">a" + img + "d</p>";
    // With a picture already selected the command leaves the body as it is, though the file was
    // confirmed.
    QTest::newRow("picture selected") << "<p id=\"p\">ab<img id=\"i\" src=\"x.png\">cd</p>"
                                      << "node:#i"
                                      << "";
}

void TstPictureCommands::imageCommand()
{
    QFETCH(QString, body);
    QFETCH(QString, where);
    QFETCH(QString, expected);

    f->open(body);
    select(where);
    f->seam->files.enqueue({true, f->inWorkspace(QStringLiteral("images/photo.png"))});
    ImageCommand(f->ctx);
    QVERIFY(f->seam->errors.isEmpty());
    // The base element is there in every case, before anything is inserted.
    QCOMPARE(f->js("document.head.innerHTML"), "<base href=\"" + f->locations.WorkspaceFolderURL() + "\">");
    if (expected.isEmpty()) {
        QCOMPARE(f->body(), body);
        return;
    }
    QCOMPARE(f->body(), expected); // no id left
    // Only the body is compared after the undo; the base element in the head is not part of this
    // check.
    f->pressUndo();
    QTRY_COMPARE(f->body(), body);
}

void TstPictureCommands::imageDialog()
{
    f->open(kText);
    f->fx.document().setDesignMode(QStringLiteral("Off"));
    // The first value is false, which stands for a dialog that was cancelled.
    f->seam->files.enqueue({false, {}});
    ImageCommand(f->ctx);
    // Design mode comes on before the dialog, so also when it is cancelled.
    QCOMPARE(f->fx.document().designMode(), "On");
    QCOMPARE(f->body(), kText);

    // The entry last confirmed is kept for both picture commands.
    f->seam->files.enqueue({true, f->inWorkspace(QStringLiteral("a.gif")), 2});
    // This dialog is confirmed with entry 2. The image command after it is run only to see which
    // entry its own dialog starts from.
    BackgroundPictureCommand(f->ctx);
    ImageCommand(f->ctx);
    const auto &asked = f->seam->askedFiles;
    QCOMPARE(asked.size(), 3);
    for (const auto &a : asked) {
        QCOMPARE(a.filter, kPictureFilter);
        QCOMPARE(a.initialDir, f->workspace());
    }
    // The requests are, in order, the cancelled image dialog, the background dialog and the second
    // image dialog. The first still shows entry 1; the third shows the 2 that the other command
    // confirmed.
    QCOMPARE(asked[0].filterIndex, 1);
    QCOMPARE(asked[2].filterIndex, 2);
}

void TstPictureCommands::anyFileNameGivesWorkingPicture_data()
{
    QTest::addColumn<QString>("relative");
    QTest::newRow("plain") << "pics/photo.png";
    // Put into a URL unescaped, # and ? would cut the path short, and %41 would be read as the
    // letter A.
    QTest::newRow("URL characters") << "pics/a#b?c%41 & d.png";
    // A raw quote would end the attribute that holds the address.
    QTest::newRow("quotes and markup") << "\"q\" <i>'s.png";
    // Written as a bare relative address, the part before the colon would be read as a scheme.
    QTest::newRow("colon first") << "x:y.png";
    // In a file URL an unescaped backslash is taken for a slash, which would make a folder of the
    // a.
    QTest::newRow("backslash") << "a\\b.png";
    QTest::newRow("Japanese") << "写真 1.png";
}

// The page shows the file itself, whatever its name, and the saved source names it relatively.
void TstPictureCommands::anyFileNameGivesWorkingPicture()
{
    QFETCH(QString, relative);
    const QString path = f->inWorkspace(relative);
    // The file has to exist before the drop, because the page loads it as soon as the element is
    // there.
    writePicture(path);
    f->open(kText);
    f->fx.setSelection(QStringLiteral("#p"), 2);
    DropFiles(f->ctx, {path});
    QVERIFY(f->seam->errors.isEmpty());
    // The src property is the address as the engine resolved it, so turning it back into a path
    // shows whether the name survived the escaping.
    QCOMPARE(QUrl(f->js("document.querySelector('img').src")).toLocalFile(), path);
    // Polled, since the image loads after the insertion has returned. A picture that fails to load
    // has the width 0.
    QTRY_COMPARE(f->js("String(document.querySelector('img').naturalWidth)"), "4");
    // The attribute, unlike the property above, is the text as it was written and so the text that
    // a save would keep.
    QVERIFY(!f->js("document.querySelector('img').getAttribute('src')").startsWith(u"file:"));
}

void TstPictureCommands::pictureOutsideWorkspace()
{
    // This folder lies beside the workspace, so the relative source has to climb out with "..".
    const QString path = f->fx.path(QStringLiteral("elsewhere/pic.png"));
    writePicture(path);
    f->open(kText);
    f->fx.setSelection(QStringLiteral("#p"), 2);
    f->seam->files.enqueue({true, path});
    ImageCommand(f->ctx);
    QCOMPARE(f->js("document.querySelector('img').getAttribute('src')"), "../elsewhere/pic.png");
    QTRY_COMPARE(f->js("String(document.querySelector('img').naturalWidth)"), "4");
}

// An element of the page that happens to carry the temporary id is left alone.
void TstPictureCommands::pageElementWithTheTemporaryId()
{
    f->open(QStringLiteral("<p id=\"img_4242\">ab</p><p id=\"p\">cd</p>"));
    f->fx.setSelection(QStringLiteral("#p"), 1);
    DropFiles(f->ctx, {f->inWorkspace(QStringLiteral("a.png"))});
    // Comparing the whole body covers both sides: the paragraph keeps its id, and the new picture,
    // between c and d, has lost its own.
    QCOMPARE(f->body(), "<p id=\"img_4242\">ab</p><p id=\"p\">c" + kImg.arg("a.png") + "d</p>");
}

void TstPictureCommands::drop_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("inserted");
    QTest::newRow(".jpg upper") << "a.JPG" << true;
    QTest::newRow(".jpeg") << "a.jpeg" << true;
    QTest::newRow(".png mixed") << "a.Png" << true;
    QTest::newRow(".gif") << "a.gif" << true;
    QTest::newRow(".bmp") << "a.BMP" << true;
    // The leading dot belongs to the name of a hidden file, so this name has no extension.
    QTest::newRow("hidden file, no extension") << ".png" << false;
    QTest::newRow("text") << "notes.txt" << false;
    QTest::newRow("no extension") << "photo" << false;
    // The extension must come from the last part of the path; the dot in the folder's name does
    // not count.
    QTest::newRow("dot in folder only") << "pics.png/photo" << false;
    QTest::newRow("other picture type") << "a.webp" << false;
    // Only what follows the last dot decides, here "txt".
    QTest::newRow("extension with more") << "a.png.txt" << false;
    // Nothing follows the last dot, so the extension is empty.
    QTest::newRow("trailing dot") << "a.png." << false;
}

void TstPictureCommands::drop()
{
    QFETCH(QString, name);
    QFETCH(bool, inserted);
    f->open(kText);
    f->fx.setSelection(QStringLiteral("#p"), 2);
    // No file is written first, so the rows turn on the name alone.
    DropFiles(f->ctx, {f->inWorkspace(name)});
    QVERIFY(f->seam->errors.isEmpty());
    QCOMPARE(f->js("String(document.images.length)"), inserted ? "1" : "0");
}

void TstPictureCommands::dropInOrder()
{
    f->open(kText);
    f->fx.setSelection(QStringLiteral("#p"), 2);
    DropFiles(f->ctx, {f->inWorkspace(QStringLiteral("photo1.JPG")), f->inWorkspace(QStringLiteral("notes.txt")),
                       f->inWorkspace(QStringLiteral("photo2.Png"))});
    // The two pictures stand in the order of the list, and the text file between them is passed
    // over without ending the drop.
    QCOMPARE(f->body(), "<p id=\"p\">ab" + kImg.arg("photo1.JPG") + kImg.arg("photo2.Png") + "cd</p>");
}

// In link-execution mode the page is not editable; the drop makes it so and inserts as usual.
void TstPictureCommands::dropOutsideDesignMode()
{
    f->open(kText);
    f->fx.setSelection(QStringLiteral("#p"), 2);
    // Turned off after the selection is made, so the drop also has to find that place again once
    // editing is back on.
    f->fx.document().setDesignMode(QStringLiteral("Off"));
    DropFiles(f->ctx, {f->inWorkspace(QStringLiteral("a.png"))});
    QCOMPARE(f->fx.document().designMode(), "On");
    QCOMPARE(f->body(), "<p id=\"p\">ab" + kImg.arg("a.png") + "cd</p>");
}

void TstPictureCommands::dropErrorEndsDrop()
{
    f->open(kText);
    f->fx.setSelection(QStringLiteral("#p"), 2);
    // Kept so that the working lookup can serve until the first picture is in, and can be put back
    // afterwards.
    const auto real = f->ctx.GetHTMLDoc;
    // Once the first picture is in, the document fails: the rest of the drop is not inserted.
    f->ctx.GetHTMLDoc = [&]() -> std::optional<engine::HtmlDocument> {
        // The page itself says when to fail: while it has no picture the lookup works, and the
        // first lookup after 1.png went in throws.
        if (f->js("String(document.images.length)") != u"0")
            throw EngineError(QStringLiteral("broken"));
        return real();
    };
    const QStringList drop{f->inWorkspace(QStringLiteral("1.png")), f->inWorkspace(QStringLiteral("2.png")),
                           f->inWorkspace(QStringLiteral("3.png"))};
    // The error has to come out of DropFiles to its caller, not be swallowed between two files.
    QVERIFY_THROWS_EXCEPTION(EngineError, DropFiles(f->ctx, drop));
    // Put back at once, because the replacement refers to local variables of this function.
    f->ctx.GetHTMLDoc = real;
    QCOMPARE(f->js("Array.from(document.images).map(function(i){return i.getAttribute('src')}).join()"), "1.png");
}

// Markup pasted at a caret that stands right after a picture goes after the picture.
void TstPictureCommands::pasteAtCaretAfterPicture()
{
    f->open(QStringLiteral("<p id=\"p\">ab<img id=\"i\" src=\"x.png\">cd</p>"));
    engine::HtmlDocument doc = f->fx.document();
    engine::TxtRange range = doc.selection()->createRange().asTxtRange();
    range.moveToElementText(*doc.getElementById(QStringLiteral("i")));
    // Collapses to the end, which for an element's range is the place right behind the picture.
    range.collapse(false);
    range.select();
    // The children of the paragraph are "ab", the picture and "cd", so offset 2 is the place
    // between the picture and "cd". Without this check a caret that landed elsewhere would make
    // the test meaningless.
    QCOMPARE(f->js("var r = getSelection().getRangeAt(0); r.startContainer.nodeName + ' ' + r.startOffset"), "P 2");
    InsertHTMLAtSelection(f->ctx, QStringLiteral("X"));
    QCOMPARE(f->body(), "<p id=\"p\">ab<img id=\"i\" src=\"x.png\">Xcd</p>");
}

// ---- backgrounds -------------------------------------------------------------------------------

void TstPictureCommands::parentBox_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("colour");  // elements with a background colour afterwards
    QTest::addColumn<QString>("picture"); // elements with a background picture afterwards

    // What makes an element a box is a border in its inline style. In the rows below, a place
    // outside any box sends the colour to the body, while a picture is then not set anywhere.
    const QString box = QStringLiteral("<span id=\"b\" style=\"border: 1px solid black;\">xy</span>");
    QTest::newRow("caret in box") << "<p id=\"p\">a" + box + "</p>"
                                  << "#b:1"
                                  << "b"
                                  << "b";
    QTest::newRow("text in box") << "<p id=\"p\">a" + box + "</p>"
                                 << "#b:0-2"
                                 << "b"
                                 << "b";
    // The selection covers "a" and "x", one outside the box and one inside. A box that holds only
    // part of the selection is not used.
    QTest::newRow("text across box edge") << "<p id=\"p\">a" + box + "</p>"
                                          << "#p:0-2"
                                          << "BODY"
                                          << "";
    QTest::newRow("outside any box") << "<p id=\"p\">a" + box + "</p>"
                                     << "#p:0"
                                     << "BODY"
                                     << "";
    // The nearest box around the caret is taken, and border-radius alone is enough to make one.
    QTest::newRow("nested: inner wins")
        << "<div id=\"o\" style=\"border: 2px solid red\"><span id=\"i\" style=\"border-radius: 3px\">xy</span></div>"
        << "#i:1"
        << "i"
        << "i";
    QTest::newRow("nested: caret in outer")
        << "<div id=\"o\" style=\"border: 2px solid red\">ab<span id=\"i\" style=\"border-radius: 3px\">xy</span></div>"
        << "#o:1"
        << "o"
        << "o";
    // Upper case in the style makes no difference.
    QTest::newRow("BORDER-BOTTOM") << "<p id=\"b\" style=\"BORDER-BOTTOM: 1px dotted blue\">xy</p>"
                                   << "#b:1"
                                   << "b"
                                   << "b";
    // There is no border property here at all; the word inside a value is enough for the element
    // to count as a box.
    QTest::newRow("border in a value") << "<p id=\"b\" style=\"background-position-x: 0px; font-family: border\">xy</p>"
                                       << "#b:1"
                                       << "b"
                                       << "b";
    // The border attribute of a table is not a style, so the cell lies in no box.
    QTest::newRow("table border attribute")
        << "<table id=\"t\" border=\"1\"><tbody><tr><td id=\"c\">xy</td></tr></tbody></table>"
        << "#c:1"
        << "BODY"
        << "";
    // A border on the body does not make it a box: the colour goes there as it does without one,
    // and the picture is still not set. The style itself is added in parentBox().
    QTest::newRow("body with border") << "<p id=\"p\">xy</p>"
                                      << "#p:1"
                                      << "BODY"
                                      << "";
    // A selected picture with its own border is the box itself; without one, as in the next row,
    // the box around it is used.
    QTest::newRow("picture with border is the box")
        << "<p id=\"b\" style=\"border: 1px solid\">x<img id=\"i\" style=\"border: 2px solid\" src=\"x.png\">y</p>"
        << "node:#i"
        << "i"
        << "i";
    QTest::newRow("picture inside box") << "<p id=\"b\" style=\"border: 1px solid\">x<img id=\"i\" src=\"x.png\">y</p>"
                                        << "node:#i"
                                        << "b"
                                        << "b";
}

void TstPictureCommands::parentBox()
{
    QFETCH(QString, body);
    QFETCH(QString, where);
    QFETCH(QString, colour);
    QFETCH(QString, picture);

    // The tag is a char pointer, so one side has to be a QByteArray for the text to be compared
    // and not the addresses.
    const QString bodyStyle = QTest::currentDataTag() == QByteArray("body with border")
                                  ? QStringLiteral(" style=\"border: 3px solid green\"")
                                  : QString();
    // The page is loaded directly because the body tag needs its own style, and so design mode has
    // to be switched on by hand below.
    f->fx.load(QStringLiteral("<html><head></head><body%1>%2</body></html>").arg(bodyStyle, body),
               QStringLiteral("folio/page.html"));
    f->fx.document().setDesignMode(QStringLiteral("On"));
    select(where);
    f->seam->colors.enqueue(0x0000FFu);
    BackgroundColorCommand(f->ctx);
    // The place is selected again so that the second command starts from the same selection as the
    // first.
    select(where);
    f->seam->files.enqueue({true, f->inWorkspace(QStringLiteral("bg.png"))});
    BackgroundPictureCommand(f->ctx);
    QVERIFY(f->seam->errors.isEmpty());
    QCOMPARE(f->js(kColoured), colour);
    QCOMPARE(f->js(kPictured), picture);
}

void TstPictureCommands::backgroundPictureValue()
{
    // Space, quotes, brackets, apostrophe and # each have a meaning in a URL or in a CSS url(), so
    // the name shows whether both kinds of escaping are done.
    const QString path = f->inWorkspace(QStringLiteral("bg \"1\" (x)'s #2.png"));
    writePicture(path);
    f->open(QStringLiteral("<p>a<span id=\"b\" style=\"border: 1px solid\">xy</span></p>"));
    f->fx.setSelection(QStringLiteral("#b"), 1);
    // Blue is in the high byte: C8 is 200, 14 is 20 and 0A is 10, which the style shows as rgb(10,
    // 20, 200).
    f->seam->colors.enqueue(0xC8140Au);
    BackgroundColorCommand(f->ctx);
    f->seam->files.enqueue({true, path});
    BackgroundPictureCommand(f->ctx);
    QVERIFY(f->seam->errors.isEmpty());
    QCOMPARE(f->js("document.getElementById('b').style.backgroundColor"), "rgb(10, 20, 200)");
    QCOMPARE(f->js("document.getElementById('b').style.backgroundSize"), "cover");
    // The absolute file URL, read back from the style as the engine resolved it.
    const QString url = f->js("getComputedStyle(document.getElementById('b')).backgroundImage"
                              ".match(/^url\\(\"(.*)\"\\)$/)[1].replace(/\\\\(.)/g, '$1')");
    // The expression above strips url("...") and undoes the backslash escapes; what is left must
    // lead back to the file on disk.
    QCOMPARE(QUrl(url).toLocalFile(), path);
    QVERIFY(f->js("document.getElementById('b').getAttribute('style')").contains(u"url(\"file://"));
}

void TstPictureCommands::backgroundColourDialogSharesColour()
{
    f->open(QStringLiteral("<p id=\"p\">xy</p>"));
    f->fx.setSelection(QStringLiteral("#p"), 0, 1);
    // Two answers for the two commands that follow: green for the text, then a cancelled dialog
    // for the background.
    f->seam->colors << 0x00FF00u << std::nullopt;
    TextColorCommand(f->ctx);
    BackgroundColorCommand(f->ctx); // cancelled: nothing changes
    QCOMPARE(f->js(kColoured), "");
    f->seam->colors << 0x0000FFu;
    BackgroundColorCommand(f->ctx);
    TextColorCommand(f->ctx);
    // Each entry is the colour a dialog opened with: 0 at first, then the green confirmed for the
    // text, green again because the cancelled dialog changed nothing, and last the red confirmed
    // for the background.
    QCOMPARE(f->seam->askedColors, (QList<quint32>{0u, 0x00FF00u, 0x00FF00u, 0x0000FFu}));
}

// A background given by mistake must come off with Ctrl+Z like every other toolbar change.
void TstPictureCommands::backgroundUndo()
{
    f->open(QStringLiteral("<p>a<span id=\"b\" style=\"border: 1px solid\">xy</span></p>"));
    const QString before = f->body();
    f->fx.setSelection(QStringLiteral("#b"), 1);
    f->seam->colors.enqueue(0x0000FFu);
    BackgroundColorCommand(f->ctx);
    // Without this, a command that did nothing would pass the undo check below.
    QVERIFY(f->body() != before);
    f->pressUndo();
    QTRY_COMPARE(f->body(), before);
}

namespace {
// Ctrl+V with this on the clipboard, through the editor's paste preparation, until the page has seen
// the paste (or the editor took it itself).
void pasteKeys(CommandFixture &f, QMimeData *data)
{
    // As the window does: in the error guard, which shows the error and lets nothing be pasted.
    f.fx.browser().setPasteHandler([&f](const QMimeData &d, bool plain) {
        // Returning true means that the editor has dealt with the paste itself, so the engine
        // pastes nothing after an error. The message goes through the dialog seam, where tests
        // find it in the list of errors.
        try {
            return PrepareClipboardPaste(f.ctx, d, plain);
        } catch (const Error &e) {
            dialogSeam().showError(ErrorBoxText(e.message()));
            return true;
        }
    });
    // The clipboard takes ownership of the data, so callers create it with new and do not delete
    // it.
    QGuiApplication::clipboard()->setMimeData(data);
    QWidget *target = f.fx.browser().widget()->focusProxy();
    if (!target)
        target = f.fx.browser().widget();
    target->setFocus();
    // Nothing is waited for after the key, so each caller polls the page or the error list.
    QTest::keyClick(target, Qt::Key_V, Qt::ControlModifier);
}
} // namespace

// A picture alone (a screenshot) becomes a PNG file of a fresh name, never replacing one, and goes
// in as the picture command puts one: relative source, one undo step.
void TstPictureCommands::pastePictureAlone()
{
    f->open(kText);
    select(QStringLiteral("#p:2"));
    // Takes the first name that would be used, with content that can be recognised later.
    QFile taken(f->inWorkspace(QStringLiteral("pasted1.png")));
    QVERIFY(taken.open(QIODevice::WriteOnly));
    taken.write("not mine");
    taken.close();
    auto *data = new QMimeData;
    QImage image(5, 4, QImage::Format_RGB32);
    image.fill(Qt::blue);
    data->setImageData(image);
    pasteKeys(*f, data);
    QTRY_COMPARE(f->body(),
                 QStringLiteral("<p id=\"p\">ab") + kImg.arg(QStringLiteral("pasted2.png")) + QStringLiteral("cd</p>"));
    // The size of 5 x 4 shows that the file holds the picture from the clipboard.
    QCOMPARE(QImage(f->inWorkspace(QStringLiteral("pasted2.png"))).size(), QSize(5, 4));
    QFile kept(f->inWorkspace(QStringLiteral("pasted1.png")));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("not mine"));
    // One undo must take the picture out of the page again; whether its file stays on disk is not
    // checked here.
    f->pressUndo();
    QTRY_COMPARE(f->body(), kText);
}

// Pictures in pasted markup: a data: picture is written out as a file, a local one in the workspace
// becomes relative, a picture from the web stays as it is.
void TstPictureCommands::pastePicturesOfMarkup()
{
    f->open(kText);
    select(QStringLiteral("#p:4"));
    writePicture(f->inWorkspace(QStringLiteral("pics/local.png")));
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::green);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(image.save(&buffer, "PNG"));
    // The clipboard holds the absolute file URL, while the page is expected to hold the path
    // relative to the workspace.
    const QString local = QUrl::fromLocalFile(f->inWorkspace(QStringLiteral("pics/local.png"))).toString();
    auto *data = new QMimeData;
    // The second source is in single quotes on purpose of coverage: both ways of quoting must be
    // found. Both placeholders are filled in one pass, so a % in the address is left alone.
    data->setHtml(QStringLiteral("<img class=\"a\" src=\"data:image/png;base64,%1\" alt=\"d\"> <img src='%2' alt=\"l\">"
                                 " <img src=\"https://example.org/x.png\" alt=\"w\">")
                      .arg(QString::fromLatin1(png.toBase64()), local));
    pasteKeys(*f, data);
    // The class of the first picture is gone from the result, while each alt text is kept.
    QTRY_COMPARE(f->body(),
                 QStringLiteral("<p id=\"p\">abcd<img src=\"pasted1.png\" alt=\"d\"> <img src=\"pics/local.png\" "
                                "alt=\"l\"> <img src=\"https://example.org/x.png\" alt=\"w\"></p>"));
    QCOMPARE(QImage(f->inWorkspace(QStringLiteral("pasted1.png"))).size(), QSize(3, 2));
}

namespace {
QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A picture of many colours (so that no encoder makes it tiny).
QImage noisy(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // The colours follow from the position alone, so every run has the same picture. The pixel at
    // 1, 1 is (48, 1, 54).
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 37 + y * 11) % 256, (x * y) % 256, (x + y * 53) % 256));
    return image;
}

// The checksum that PNG puts at the end of each chunk: it starts from all ones, works from the low
// bit up and is inverted at the end. A wrong one could get the chunk refused before its content
// matters.
quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        // The cast matters where char is signed: the byte 0x89 would otherwise be widened to
        // 0xFFFFFF89 and spoil the upper bits.
        crc ^= quint8(c);
        // Subtracting the low bit from 0 gives a mask of all ones or of all zeros, so the constant
        // is mixed in only when the bit shifted out was 1.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Lays out length, type, payload and checksum. The length counts the payload alone, and the
// checksum covers type and payload. An IEND chunk with no payload is therefore 12 bytes long.
QByteArray pngChunk(const QByteArray &type, const QByteArray &payload)
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    // QDataStream writes big-endian by default, as PNG requires. The stream must not be used after
    // the append below, since it would go on at byte 4 and overwrite the type.
    s << quint32(payload.size());
    out += type + payload;
    QByteArray crc;
    QDataStream c(&crc, QIODevice::WriteOnly);
    c << crc32(type + payload);
    return out + crc;
}

// A PNG that says it is 20000 x 20000 pixels: a few bytes that would take 1.6 GB decoded.
QByteArray hugePng()
{
    QByteArray header;
    QDataStream s(&header, QIODevice::WriteOnly);
    // Width, height, 8 bits per channel and colour type 6, which is RGBA: 20000 x 20000 x 4 bytes
    // are the 1.6 GB. The three zeros are compression, filter and interlace.
    s << quint32(20000) << quint32(20000) << quint8(8) << quint8(6) << quint8(0) << quint8(0) << quint8(0);
    // qCompress puts a length of four bytes in front of the zlib stream; PNG wants the stream
    // alone, so they are cut off. The data is far shorter than the header promises.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header)
           + pngChunk("IDAT", qCompress(QByteArray(1000, '\0')).mid(4)) + pngChunk("IEND", {});
}

QString dataUrl(const QString &type, const QByteArray &bytes)
{
    return QStringLiteral("data:%1;base64,%2").arg(type, QString::fromLatin1(bytes.toBase64()));
}

QStringList workspaceFiles(CommandFixture &f)
{
    // the pictures written, and any temporary file a write left
    return QDir(f.workspace())
        .entryList({QStringLiteral("pasted*"), QStringLiteral(".folio-*")}, QDir::Files | QDir::Hidden, QDir::Name);
}
} // namespace

// Only pictures that the paste keeps are written: none of comments, scripts, templates or hidden
// parts, and a drawing never as it came.
void TstPictureCommands::pastedPicturesOnlyThoseKept()
{
    f->open(kText);
    select(QStringLiteral("#p:4"));
    const QString png = dataUrl(QStringLiteral("image/png"), encoded(noisy(3, 2), "PNG"));
    const QString svg = dataUrl(QStringLiteral("image/svg+xml"),
                                "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"3\"><!-- x -->"
                                "<script>alert(1)</script><rect width=\"4\" height=\"3\"/></svg>");
    QString hidden;
    // Eight wrappings with two pictures each make sixteen pictures that must leave no file behind.
    for (const QString &wrap : {QStringLiteral("<!-- %1 -->"), QStringLiteral("<script>var s = '%1';</script>"),
                                QStringLiteral("<template>%1</template>"), QStringLiteral("<noscript>%1</noscript>"),
                                QStringLiteral("<style>/* %1 */</style>"), QStringLiteral("<textarea>%1</textarea>"),
                                QStringLiteral("<object>%1</object>"), QStringLiteral("<svg><desc>%1</desc></svg>")})
        for (const QString &picture : {png, svg})
            hidden += wrap.arg(QStringLiteral("<img src=\"%1\">").arg(picture));
    auto *data = new QMimeData;
    data->setHtml(hidden
                  + QStringLiteral("<img src=\"%1\" alt=\"kept\"><img src=\"%2\" alt=\"drawing\">").arg(png, svg));
    pasteKeys(*f, data);
    QTRY_VERIFY(f->body().contains(u"alt=\"kept\""));
    // The name is a check as well: had a hidden picture been written first, it would have taken
    // pasted1 and this one a later number.
    QVERIFY(f->body().contains(u"<img src=\"pasted1.png\" alt=\"kept\">"));
    // The drawing: as a picture of pixels where Qt reads drawings, else reported; never as it came.
    const QStringList files = workspaceFiles(*f);
    QVERIFY2(files == QStringList{QStringLiteral("pasted1.png")}
                 || files == (QStringList{QStringLiteral("pasted1.png"), QStringLiteral("pasted2.png")}),
             qPrintable(files.join(u' ')));
    // Every file must begin with the PNG signature, so a drawing saved as its own source would be
    // caught.
    for (const QString &name : files) {
        QFile file(f->inWorkspace(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY2(file.read(8) == QByteArray("\x89PNG\r\n\x1a\n", 8), qPrintable(name));
    }
    // Two pictures are kept by the paste. If both became files there is no error; if there is only
    // one file, the drawing must have been reported exactly once.
    QCOMPARE(f->seam->errors.size(), 2 - files.size());
}

// Pictures are decoded and written in a format of ours: JPEG stays JPEG, the rest becomes PNG, and
// nothing of the pasted bytes but the picture reaches the file.
void TstPictureCommands::pastedPicturesEncodedAgain_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSize>("size");
    const QImage image = noisy(7, 5);
    // Qt reads GIF but does not write it, so this picture cannot come from encoded().
    const QByteArray gif = QByteArray::fromBase64("R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7");
    QTest::newRow("png") << "image/png" << encoded(image, "PNG") << "pasted1.png" << QSize(7, 5);
    QTest::newRow("jpeg") << "image/jpeg" << encoded(image, "JPEG") << "pasted1.jpg" << QSize(7, 5);
    QTest::newRow("gif") << "image/gif" << gif << "pasted1.png" << QSize(1, 1);
    QTest::newRow("bmp") << "image/bmp" << encoded(image, "BMP") << "pasted1.png" << QSize(7, 5);
    // The declared type is GIF and the bytes are PNG; the picture must still be read and come out
    // as PNG.
    QTest::newRow("type that lies") << "image/gif" << encoded(image, "PNG") << "pasted1.png" << QSize(7, 5);
    // The added text lies behind the end of the picture, where a decoder no longer looks. It must
    // not turn up in the written file.
    QTest::newRow("script after the picture")
        << "image/png" << encoded(image, "PNG") + QByteArray("<script>alert(1)</script>") << "pasted1.png"
        << QSize(7, 5);
}

void TstPictureCommands::pastedPicturesEncodedAgain()
{
    QFETCH(QString, type);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, file);
    QFETCH(QSize, size);
    f->open(kText);
    select(QStringLiteral("#p:4"));
    auto *data = new QMimeData;
    data->setHtml(QStringLiteral("<img src=\"%1\" alt=\"a\">").arg(dataUrl(type, bytes)));
    pasteKeys(*f, data);
    QTRY_VERIFY(f->body().contains(u"alt=\"a\""));
    QVERIFY2(f->seam->errors.isEmpty(), qPrintable(f->seam->errors.join(u'\n')));
    QCOMPARE(f->body(), QStringLiteral("<p id=\"p\">abcd<img src=\"%1\" alt=\"a\"></p>").arg(file));
    // Exactly one file, which also rules out a temporary one left from writing.
    QCOMPARE(workspaceFiles(*f), QStringList{file});
    QFile written(f->inWorkspace(file));
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray content = written.readAll();
    QVERIFY(!content.contains("script"));
    // Only the size is compared, because JPEG does not give back the exact pixels.
    QCOMPARE(QImage::fromData(content).size(), size);
    QCOMPARE(QImageReader(f->inWorkspace(file)).format(),
             file.endsWith(u".jpg") ? QByteArray("jpeg") : QByteArray("png"));
}

// A picture that cannot be pasted is reported, and no file is written: alone on the clipboard
// nothing goes in, in markup the rest does.
void TstPictureCommands::pictureThatCannotBePasted_data()
{
    QTest::addColumn<bool>("alone");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    // Cutting this in half leaves the signature and the header whole, so the size can be read but
    // the pixel data ends too early.
    const QByteArray whole = encoded(noisy(64, 64), "PNG");
    // The picture claims 400 million pixels, and the message gives the limit as 60 million.
    const QString tooLarge = QStringLiteral(
        "画像が大きすぎるため貼り付けられません (20000 × 20000 ピクセル。貼り付けられるのは 6000 万ピクセルまでです)");
    const QString unreadable = QStringLiteral(
        "画像を読み込めないため貼り付けられません (データが壊れているか、対応していない形式です)");
    QTest::newRow("huge alone") << true << hugePng() << tooLarge;
    QTest::newRow("huge in markup") << false << hugePng() << tooLarge;
    QTest::newRow("cut short alone") << true << whole.left(whole.size() / 2) << unreadable;
    QTest::newRow("cut short in markup") << false << whole.left(whole.size() / 2) << unreadable;
    QTest::newRow("no picture in markup") << false << QByteArray("not a picture") << unreadable;
}

void TstPictureCommands::pictureThatCannotBePasted()
{
    QFETCH(bool, alone);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    f->open(kText);
    select(QStringLiteral("#p:4"));
    auto *data = new QMimeData;
    // The raw bytes are offered as image/png, since a broken picture cannot be made into a QImage
    // first.
    if (alone)
        data->setData(QStringLiteral("image/png"), bytes);
    else
        data->setHtml(
            QStringLiteral("<b>x</b><img src=\"%1\" alt=\"bad\">y").arg(dataUrl(QStringLiteral("image/png"), bytes)));
    pasteKeys(*f, data);
    // The list must hold this one message and no other, so an error shown twice fails too.
    QTRY_COMPARE(f->seam->errors, QStringList{ErrorBoxText(reason)});
    // Only the picture is missing from the result; the text on both sides of it goes in.
    if (!alone)
        QTRY_COMPARE(f->body(), QStringLiteral("<p id=\"p\">abcd<b>x</b>y</p>"));
    // Lets the page come to rest first. Compared at once, an unchanged body could just mean that a
    // paste had not arrived yet.
    QVERIFY(f->fx.settle());
    if (alone)
        QCOMPARE(f->body(), kText);
    // The list includes hidden temporary files, so a write that was begun and then given up would
    // show here.
    QVERIFY(workspaceFiles(*f).isEmpty());
}

QTEST_MAIN(TstPictureCommands)
#include "tst_picturecommands.moc"
