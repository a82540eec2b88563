// The everyday desktop commands in the real engine: files opened from outside (command line, drops,
// recent files), the keys, the find bar with replace, zoom, printing and PDF.

#include "app/findbar.h"
#include "app/openfiles.h"
#include "app/qtdialogs.h"
#include "app/recentfiles.h"
#include "appfixture.h"
#include "markup/markup.h"

#include <QAbstractProxyModel>
#include <QAction>
#include <QCheckBox>
#include <QFileSystemModel>
#include <QImage>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineView>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace folio;
using folio::test::AppFixture;
using folio::test::EngineFixture;

namespace {
// Each paragraph serves particular searches, so editing the page changes counts the tests expect.
// "a" has 猫 twice, once plain and once in bold. "b" splits 本語のテ over three text nodes. "c" has
// ruby readings between its bases, and "d" has one word in three letter cases. The source text
// also holds exactly two "<b>" tags, which the source pane test counts as "1 / 2 件".
const QString Page = QStringLiteral("<html><head><meta charset=\"utf-8\"><title>find</title></head><body>\n"
                                    "<p id=\"a\">猫が好きです。<b>猫</b>は可愛い。</p>\n"
                                    "<p id=\"b\">日本<b>語の</b>テキスト</p>\n"
                                    "<p id=\"c\"><ruby>漢<rt>かん</rt>字<rt>じ</rt></ruby>の読み</p>\n"
                                    "<p id=\"d\">Cat cat CAT</p>\n"
                                    "</body></html>");

// The window started on its default page, active (window keys need an active window), with a
// page of our own written beside it.
struct DesktopFixture : AppFixture {
    // Path of the test page; empty until begin() has run.
    QString page;
    // Starts on the default folio.html and only then writes find.html beside it, so the test page
    // exists on disk but is not loaded until open() is called. It throws because a QVERIFY cannot
    // be used here: the macro leaves the function with a plain return, and this function must
    // return the form.
    TForm1 &begin()
    {
        TForm1 &form = start();
        form.activateWindow();
        if (!QTest::qWaitForWindowActive(&form))
            throw std::runtime_error("window not active");
        page = path(QStringLiteral("folio-pages/find.html"));
        writeBytes(page, fileBytes(Page));
        return form;
    }
    // Returns after the window's own document-complete handler has run, so the current file and
    // the caption can be checked straight away. An empty result from completeAfter means a failed
    // load or a timeout. That throws, since a QVERIFY in this helper would by default leave only
    // the helper and let the test go on with the wrong page.
    void open(const QString &file)
    {
        if (completeAfter([&] { form->OpenFile(file); }).isEmpty())
            throw std::runtime_error("page did not load");
    }
    // The web view passes its focus to an inner widget that takes the real key and mouse events;
    // events sent to the outer view would not reach the page. It is looked up on each call rather
    // than kept.
    QWidget *pageInput() const { return form->WebBrowser1->widget()->focusProxy(); }
    // Needs the active window that begin() provides: a widget in an inactive window does not
    // report hasFocus(), and the wait would run out.
    void focusPage()
    {
        QWidget *input = pageInput();
        input->setFocus();
        if (!QTest::qWaitFor([&] { return input->hasFocus(); }, EngineFixture::kTimeoutMs))
            throw std::runtime_error("page has no focus");
    }
    // Gives the markup inside the element, not its plain text, so comparisons also see tags and
    // entities: a typed "<" comes back as "&lt;". The id goes into the script unescaped and must
    // hold no quote.
    QString text(const char *id) const
    {
        return eval(QStringLiteral("document.getElementById('%1').innerHTML").arg(QLatin1String(id))).toString();
    }
    QString selection() const { return eval(QStringLiteral("String(document.getSelection())")).toString(); }
    // Needs pdftotext on the PATH; the final "-" sends the text to standard output. If the tool
    // cannot run or the file cannot be read, the result is empty and the caller's check for
    // expected text fails.
    static QString pdfText(const QString &pdf)
    {
        QProcess p;
        p.start(QStringLiteral("pdftotext"),
                {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")});
        p.waitForFinished(60000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    // Takes the number from pdfinfo's "Pages:" line: mid(6) drops the label and trimmed() the
    // padding, so "Pages:   3" gives 3. Without such a line the result is -1, which lets the print
    // test call this repeatedly while the file is still missing or unfinished.
    static int pdfPages(const QString &pdf)
    {
        QProcess p;
        p.start(QStringLiteral("pdfinfo"), {pdf});
        p.waitForFinished(60000);
        for (const QString &line : QString::fromUtf8(p.readAllStandardOutput()).split(u'\n'))
            if (line.startsWith(QStringLiteral("Pages:")))
                return line.mid(6).trimmed().toInt();
        return -1;
    }
    // The first sheet of a PDF as a picture, as a viewer shows it.
    static QImage pdfSheet(const QString &pdf)
    {
        QProcess p;
        const QString stem = pdf + QStringLiteral(".sheet");
        // With -singlefile the picture is named exactly stem + ".png"; otherwise pdftoppm adds a
        // page number and the load below would not find it. At 60 dots per inch the sheet stays
        // small enough to scan pixel by pixel. A failed run gives a null image.
        p.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("60"), QStringLiteral("-png"),
                                             QStringLiteral("-singlefile"), pdf, stem});
        p.waitForFinished(60000);
        return QImage(stem + QStringLiteral(".png"));
    }
    // Counts pixels with a grey value below 160 of 255, so black and mid-grey count while faint
    // smoothing at edges does not. A null image also gives 0, which is why the caller checks
    // isNull() before it trusts a count of 0.
    static int darkPixels(const QImage &sheet)
    {
        int dark = 0;
        for (int y = 0; y < sheet.height(); ++y)
            for (int x = 0; x < sheet.width(); ++x)
                dark += qGray(sheet.pixel(x, y)) < 160;
        return dark;
    }
};

// Typed as an input method commits it (how Japanese text arrives), letter by letter.
void typeInto(QLineEdit *field, const QString &text)
{
    // Clearing first makes the new text replace the old one, and it is a text change of its own,
    // so the find bar also sees an empty field in between.
    field->clear();
    // Goes by UTF-16 units, so a character outside the basic plane would arrive as two halves; the
    // texts used here have none. sendEvent delivers at once, so the whole text is in the field on
    // return, and the bar has seen every prefix on the way.
    for (const QChar c : text) {
        QInputMethodEvent commit;
        commit.setCommitString(QString(c));
        QApplication::sendEvent(field, &commit);
    }
}
} // namespace

// A test that needs the window builds its own DesktopFixture with a fresh temporary folder, so no
// document, recent list or scripted answer passes from one test to the next. A slot ending in
// _data fills the table for the slot of the same name, which then runs once per row and reads its
// columns with QFETCH. The scripted seam stands in for the dialogs: tests queue answers beforehand
// and read the recorded questions, messages and errors afterwards.
class TestAppDesktop : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void argumentsNameLocalFiles_data();
    void argumentsNameLocalFiles();
    void startupOpensTheFirstFile();
    void startupWithAMissingFileKeepsTheDefaultPage();
    void onlyRegularFilesAreOpened_data();
    void onlyRegularFilesAreOpened();
    void droppedPageOpensAfterTheQuestion();
    void droppedPictureIsStillInserted();
    void windowKeysRunTheFileCommands();
    void noWindowKeyTakesAnEditingKey();
    void f5ReloadsOnlyWhileLinksAreFollowed();
    void zoomChangesTheViewOnly();
    void findInThePage_data();
    void findInThePage();
    void findStepsAndEscapeKeepsTheMatchSelected();
    void quickFirstMatchOfABigPage_data();
    void quickFirstMatchOfABigPage();
    void matchesOverRubyAreAllMarkedOutsideThePage();
    void findInTheSourcePane();
    void replaceOneKeepsFormattingAndUndoesInOneStep();
    void replaceAllIsOneUndoStep();
    void replaceInTheSourcePaneIsOneUndoStep();
    void findAndReplaceAcrossALongLinesSplit_data();
    void findAndReplaceAcrossALongLinesSplit();
    void nothingIsReplacedWhileLinksAreFollowed();
    void pdfHasThePagesTextAndLeavesThePageAlone();
    void pdfExportShowsBusyAndTakesOneAtATime();
    void printGoesThroughThePrintDialog();
    void outputShowsNoCaret_data();
    void outputShowsNoCaret();
    void fileDialogColumnsAreJapanese();
    void recentFilesNewestFirstAndKept();
    void missingRecentFileIsDroppedWithTheLoadError();
};

// An empty path in the second column means that the argument names no local file.
void TestAppDesktop::argumentsNameLocalFiles_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("path");
    QTest::newRow("relative") << "sub/a.html"
                              << "/work/cur/sub/a.html";
    QTest::newRow("dots") << "../b.htm"
                          << "/work/b.htm";
    QTest::newRow("absolute") << "/tmp/x y.html"
                              << "/tmp/x y.html";
    // The escapes are decoded as UTF-8: %E6%97%A5 becomes 日, %20 a blank and %23 a "#". That "#"
    // belongs to the name and must not be taken for the start of a fragment.
    QTest::newRow("file URL, escaped") << "file:///tmp/%E6%97%A5%20a%23b.html"
                                       << "/tmp/日 a#b.html";
    QTest::newRow("file URL, host") << "file://localhost/tmp/a.html"
                                    << "/tmp/a.html";
    // The text before the colon looks like a URL scheme, yet the argument has to stay a relative
    // file name.
    QTest::newRow("colon in a name") << "note:1.html"
                                     << "/work/cur/note:1.html";
    QTest::newRow("web address") << "https://example.org/a.html"
                                 << "";
}

void TestAppDesktop::argumentsNameLocalFiles()
{
    QFETCH(QString, argument);
    QFETCH(QString, path);
    // The base folder is passed in, so the relative rows depend neither on the test's real working
    // directory nor on the files existing.
    QCOMPARE(LocalPathOfArgument(argument, QStringLiteral("/work/cur")), path);
}

void TestAppDesktop::startupOpensTheFirstFile()
{
    DesktopFixture fx;
    TForm1 &form = fx.begin();
    const QString second = fx.path(QStringLiteral("folio-pages/second.html"));
    AppFixture::writeBytes(second, AppFixture::fileBytes(QStringLiteral("<html><body>second</body></html>")));
    const QString before = QDir::currentPath();
    // The arguments below are relative and count from the current folder. That folder belongs to
    // the whole process, so it is put back after the load; otherwise later tests would start in a
    // temporary folder that has been deleted.
    QDir::setCurrent(fx.path(QStringLiteral("folio-pages")));
    const QString url = fx.completeAfter([&] {
        form.OpenStartupFiles({QStringLiteral("find.html"), QStringLiteral("second.html")});
    });
    QDir::setCurrent(before);
    QVERIFY(!url.isEmpty());
    // Two files were named and the first is the one shown. Opening it at start-up also leaves the
    // document unmodified.
    QCOMPARE(form.currentFileName(), fx.page);
    QCOMPARE(form.windowTitle(), QStringLiteral("find.html"));
    QVERIFY(fx.text("a").contains(QStringLiteral("猫が好き")));
    QVERIFY(fx.seam->errors.isEmpty());
    QVERIFY(!form.IsModified());
}

void TestAppDesktop::startupWithAMissingFileKeepsTheDefaultPage()
{
    DesktopFixture fx;
    TForm1 &form = fx.begin();
    const QString defaultDocument = form.currentFileName();
    const QString missing = fx.path(QStringLiteral("missing.html"));
    // No wait for a page here: a refused file starts no navigation, so the error is recorded by
    // the time the call returns. Waiting for a document-complete would only run into the timeout.
    form.OpenStartupFiles({missing});
    QCOMPARE(fx.seam->errors,
             QStringList{ErrorBoxText(CannotOpenText(missing, QStringLiteral("ファイルが見つかりません")))});
    QCOMPARE(form.currentFileName(), defaultDocument);
    QCOMPARE(form.windowTitle(), QStringLiteral("folio.html"));
    QVERIFY(!form.WebBrowser1->Busy());
    QVERIFY(form.GetHTMLDoc()); // the default page is still the document
    // A web address is no local file and is refused too, adding a second error; the page stays
    // idle again.
    form.OpenStartupFiles({QStringLiteral("https://example.org/")});
    QCOMPARE(fx.seam->errors.size(), 2);
    QVERIFY(!form.WebBrowser1->Busy());
}

// A pipe, a device or a folder, named directly or through a link, from the command line or the
// Load dialog: the load error, and the page, the current file and the caption stay. A pipe with
// a writer still at work never finishes: the engine would wait on it.
void TestAppDesktop::onlyRegularFilesAreOpened_data()
{
    // The rows differ in what the name leads to and in whether it comes from the command line or
    // from the Load dialog. Both ways must end in the same error text.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("throughTheDialog");
    QTest::addColumn<QString>("reason");
    const QString noFile = QStringLiteral("通常のファイルではないため、ページとして開けません");
    QTest::newRow("pipe") << "pipe" << false << noFile;
    QTest::newRow("link to a pipe") << "link to a pipe" << false << noFile;
    QTest::newRow("pipe in the Load dialog") << "pipe" << true << noFile;
    QTest::newRow("device") << "device" << false << noFile;
    QTest::newRow("device in the Load dialog") << "device" << true << noFile;
}

void TestAppDesktop::onlyRegularFilesAreOpened()
{
    QFETCH(QString, kind);
    QFETCH(bool, throughTheDialog);
    QFETCH(QString, reason);
    DesktopFixture fx;
    TForm1 &form = fx.begin();
    const QString defaultDocument = form.currentFileName();
    const QString pipe = fx.path(QStringLiteral("fifo.html"));
    QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
    // A writer that has put a page in and has not finished.
    const int writer = ::open(QFile::encodeName(pipe).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    // Opening a pipe for reading and writing succeeds on Linux without a partner at the other end,
    // and it keeps a writer present for the whole test. The same descriptor can later read back
    // what was put in.
    QVERIFY(writer >= 0);
    const auto closeWriter = qScopeGuard([writer] { ::close(writer); });
    // "<p>from a pipe</p>" is 3 + 11 + 4 = 18 bytes, the number expected again at the end.
    QVERIFY(::write(writer, "<p>from a pipe</p>", 18) == 18);
    QString named = pipe;
    if (kind == u"link to a pipe") {
        named = fx.path(QStringLiteral("link.html"));
        QVERIFY(QFile::link(pipe, named));
    } else if (kind == u"device") {
        // This device delivers zero bytes without end, so a load that read it would not finish.
        named = QStringLiteral("/dev/zero");
    } else if (kind == u"folder") {
        named = fx.path(QStringLiteral("folio-pages"));
    }
    if (throughTheDialog) {
        // The scripted dialog answers with this name, so the Load command receives it as a user's
        // choice.
        fx.seam->files.enqueue({true, named});
        form.MenuItemLoadClick();
    } else {
        form.OpenStartupFiles({named});
    }
    QCOMPARE(fx.seam->errors, QStringList{ErrorBoxText(CannotOpenText(named, reason))});
    // Gives a navigation started by mistake the time to show itself; checking at once could pass
    // before it had changed anything.
    QVERIFY(EngineFixture::settle(*form.WebBrowser1));
    QCOMPARE(form.currentFileName(), defaultDocument);
    QCOMPARE(form.windowTitle(), QStringLiteral("folio.html"));
    QVERIFY(!form.WebBrowser1->Busy());
    QVERIFY(!fx.eval(QStringLiteral("document.body.textContent")).toString().contains(QStringLiteral("pipe")));
    // Nothing was read from the pipe.
    char buffer[32];
    // All 18 bytes must still be there. Had the program or the engine read from the pipe, fewer
    // would be left; with O_NONBLOCK an emptied pipe gives -1 rather than a hang. The buffer of 32
    // leaves room to notice extra bytes.
    QCOMPARE(::read(writer, buffer, sizeof buffer), ssize_t(18));
}

void TestAppDesktop::droppedPageOpensAfterTheQuestion()
{
    DesktopFixture fx;
    TForm1 &form = fx.begin();
    fx.focusPage();
    QTest::mouseClick(fx.pageInput(), Qt::LeftButton, {}, QPoint(20, 15));
    QTest::keyClicks(fx.pageInput(), QStringLiteral("changed"));
    // The typing reaches the page in the engine's own process, so the modified state arrives a
    // little later and is polled for. Without it the drop below would have no reason to ask about
    // saving.
    QTRY_VERIFY(form.IsModified());
    // Cancelled: the document stays.
    fx.seam->answers.enqueue(QStringLiteral("キャンセル"));
    // The cancel answer is already queued. The drop asks its question, gets that answer and
    // returns without starting a load, so the state can be checked directly.
    form.WMDropFiles({fx.page});
    QCOMPARE(fx.seam->askedQuestions.size(), 1);
    QCOMPARE(fx.seam->askedQuestions.first().text, QStringLiteral("変更を保存しますか?"));
    QVERIFY(!form.WebBrowser1->Busy());
    QCOMPARE(form.windowTitle(), QStringLiteral("folio.html"));
    // Not saved: the dropped page opens (an .HTM in capitals counts as a page too).
    const QString upper = fx.path(QStringLiteral("folio-pages/UPPER.HTM"));
    QVERIFY(QFile::copy(fx.page, upper));
    fx.seam->answers.enqueue(QStringLiteral("保存しない"));
    QVERIFY(!fx.completeAfter([&] {
                   // The list begins with a name that is no page and ends with a second page. The
                   // expected file is the one between them: the first page in the list, not the
                   // first name.
                   form.WMDropFiles({fx.path(QStringLiteral("note.txt")), upper, fx.page});
               }).isEmpty());
    QCOMPARE(form.currentFileName(), upper);
    QVERIFY(fx.text("a").contains(QStringLiteral("猫")));
}

void TestAppDesktop::droppedPictureIsStillInserted()
{
    DesktopFixture fx;
    TForm1 &form = fx.begin();
    const QString picture = fx.path(QStringLiteral("folio-pages/dot.png"));
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(picture));
    const int before = fx.eval(QStringLiteral("document.images.length")).toInt();
    form.WMDropFiles({picture});
    // The insertion is complete when the drop returns, so the count is read without waiting. The
    // next check shows that the picture went into the open document instead of replacing it.
    QCOMPARE(fx.eval(QStringLiteral("document.images.length")).toInt(), before + 1);
    QCOMPARE(form.currentFileName(), fx.path(QStringLiteral("folio-pages/folio.html")));
}

void TestAppDesktop::windowKeysRunTheFileCommands()
{
    DesktopFixture fx;
    TForm1 &form = fx.begin();
    fx.focusPage();
    // Ctrl+S overwrites.
    QTest::keyClick(fx.pageInput(), Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(fx.seam->messages, QStringList{QStringLiteral("ファイルを上書き保存しました: folio.html")});
    // Ctrl+O and Ctrl+Shift+S ask for a file (cancelled here); Ctrl+P asks the print dialog.
    QTest::keyClick(fx.pageInput(), Qt::Key_O, Qt::ControlModifier);
    // Sent to the source pane on purpose: the window's keys have to work wherever the focus is,
    // not just in the page.
    QTest::keyClick(form.Memo1, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    // No file answer is queued, so both dialogs count as cancelled. Only the fact that they were
    // asked, in this order and of the right kind, is checked.
    QCOMPARE(fx.seam->askedFiles.size(), 2);
    QCOMPARE(fx.seam->askedFiles.at(0).kind, TOpenDialog::Kind::Open);
    QCOMPARE(fx.seam->askedFiles.at(1).kind, TOpenDialog::Kind::Save);
    QTest::keyClick(fx.pageInput(), Qt::Key_P, Qt::ControlModifier);
    QCOMPARE(fx.seam->askedPrints, 1);
    // The menu shows the keys beside the unchanged captions.
    const QList<QAction *> items = form.PopupMenu1->actions();
    // The indexes are positions in the menu and do not follow the numbers in the captions:
    // position 0 carries "１" but position 5 carries "５".
    QCOMPARE(items.at(0)->text(), QStringLiteral("１．新規作成"));
    QCOMPARE(items.at(0)->shortcut(), QKeySequence(QKeySequence::New));
    QCOMPARE(items.at(5)->text(), QStringLiteral("５．終了"));
    QCOMPARE(items.at(5)->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
    // Ctrl+N: a new document; Ctrl+Q closes the window.
    QTest::keyClick(fx.pageInput(), Qt::Key_N, Qt::ControlModifier);
    QCOMPARE(form.windowTitle(), QStringLiteral("新規ドキュメント"));
    QTest::keyClick(form.Memo1, Qt::Key_Q, Qt::ControlModifier);
    // Polled because the window may close only after the key event has been handled.
    QTRY_VERIFY_WITH_TIMEOUT(!form.isVisible(), EngineFixture::kTimeoutMs);
}

void TestAppDesktop::noWindowKeyTakesAnEditingKey()
{
    DesktopFixture fx;
    TForm1 &form = fx.begin();
    // Keys that belong to the page and the source pane. A window action with the same shortcut
    // would take the key before the editor saw it, and the editing command would stop working.
    const QList<QKeySequence> editing = {
        QKeySequence(QStringLiteral("Ctrl+B")),      QKeySequence(QStringLiteral("Ctrl+I")),
        QKeySequence(QStringLiteral("Ctrl+U")),      QKeySequence(QStringLiteral("Ctrl+Z")),
        QKeySequence(QStringLiteral("Ctrl+Y")),      QKeySequence(QStringLiteral("Ctrl+Shift+Z")),
        QKeySequence(QStringLiteral("Ctrl+A")),      QKeySequence(QStringLiteral("Ctrl+C")),
        QKeySequence(QStringLiteral("Ctrl+X")),      QKeySequence(QStringLiteral("Ctrl+V")),
        QKeySequence(QStringLiteral("Ctrl+Shift+V"))};
    int keys = 0;
    for (QAction *action : form.findChildren<QAction *>())
        for (const QKeySequence &key : action->shortcuts()) {
            ++keys;
            QVERIFY2(!editing.contains(key), qPrintable(key.toString()));
        }
    // Guards the loop itself: if the actions were no longer found as children of the form, or
    // carried no shortcuts, the loop would check nothing and pass.
    QVERIFY(keys >= 12);
    // And as typed: Ctrl+B still makes bold text in the page, Ctrl+A selects the pane's text.
    fx.eval(QStringLiteral("var r = document.createRange(); r.selectNodeContents(document.querySelector('p'));"
                           "getSelection().removeAllRanges(); getSelection().addRange(r);"));
    fx.focusPage();
    QTest::keyClick(fx.pageInput(), Qt::Key_B, Qt::ControlModifier);
    // Either tag will do, as the engine may write bold as b or strong. The change comes back from
    // the engine later, so it is polled for.
    QTRY_VERIFY(fx.eval(QStringLiteral("!!document.querySelector('p b, p strong')")).toBool());
    form.Memo1->setFocus();
    QTest::keyClick(form.Memo1, Qt::Key_A, Qt::ControlModifier);
    // characterCount() includes the closing paragraph separator, which a selection of everything
    // leaves out: a pane holding "ab" counts 3 characters and selects 2.
    QCOMPARE(form.Memo1->textCursor().selectedText().size(), form.Memo1->document()->characterCount() - 1);
}

void TestAppDesktop::f5ReloadsOnlyWhileLinksAreFollowed()
{
    DesktopFixture fx;
    TForm1 &form = fx.begin();
    fx.focusPage();
    QTest::keyClick(fx.pageInput(), Qt::Key_F5);
    QVERIFY(!form.WebBrowser1->Busy()); // edit mode: a reload would start at once
    form.SpeedButton17Click();
    QVERIFY(form.Panel2->isVisible());
    // The mode switch may have moved the focus, so the page takes it again before the key is sent.
    fx.focusPage();
    // A non-empty result means that a page has completed, so here the same key did reload.
    QVERIFY(!fx.completeAfter([&] { QTest::keyClick(fx.pageInput(), Qt::Key_F5); }).isEmpty());
}

void TestAppDesktop::zoomChangesTheViewOnly()
{
    DesktopFixture fx;
    TForm1 &form = fx.begin();
    const QString markup = fx.outerHTML();
    fx.focusPage();
    QTest::keyClick(fx.pageInput(), Qt::Key_Plus, Qt::ControlModifier);
    // One step is a tenth: 1.0 goes to 1.1, the two presses of minus lead over 1.0 to 0.9, and
    // Ctrl+0 returns to 1.0. QCOMPARE compares floating-point values with a small tolerance, so
    // rounding in the steps does no harm.
    QCOMPARE(form.WebBrowser1->ZoomFactor(), 1.1);
    QTest::keyClick(fx.pageInput(), Qt::Key_Minus, Qt::ControlModifier);
    QTest::keyClick(fx.pageInput(), Qt::Key_Minus, Qt::ControlModifier);
    QCOMPARE(form.WebBrowser1->ZoomFactor(), 0.9);
    QTest::keyClick(fx.pageInput(), Qt::Key_0, Qt::ControlModifier);
    QCOMPARE(form.WebBrowser1->ZoomFactor(), 1.0);
    // The markup was read before the first zoom. Equal text afterwards shows that the zoom left no
    // style or attribute in the page that a save would write out.
    QCOMPARE(fx.outerHTML(), markup);
    QVERIFY(!form.IsModified());
}

void TestAppDesktop::findInThePage_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("caseSensitive");
    QTest::addColumn<QString>("status");
    QTest::newRow("Japanese") << QStringLiteral("猫") << false << QStringLiteral("1 / 2 件");
    // 本 stands before the bold part, 語の inside it and テ after it, so the match runs over three
    // text nodes.
    QTest::newRow("across bold") << QStringLiteral("本語のテ") << false << QStringLiteral("1 / 1 件");
    // In the document's order the readings lie between the bases (漢, かん, 字, じ), yet the bases must
    // be found as one run of text.
    QTest::newRow("ruby base") << QStringLiteral("漢字の") << false << QStringLiteral("1 / 1 件");
    QTest::newRow("any case") << QStringLiteral("cat") << false << QStringLiteral("1 / 3 件");
    QTest::newRow("this case") << QStringLiteral("cat") << true << QStringLiteral("1 / 1 件");
    QTest::newRow("none") << QStringLiteral("犬") << false << QStringLiteral("見つかりません");
}

void TestAppDesktop::findInThePage()
{
    QFETCH(QString, text);
    QFETCH(bool, caseSensitive);
    QFETCH(QString, status);
    DesktopFixture fx;
    TForm1 &form = fx.begin();
    fx.open(fx.page);
    fx.focusPage();
    QTest::keyClick(fx.pageInput(), Qt::Key_F, Qt::ControlModifier);
    QVERIFY(form.FindBar1->isVisible());
    QVERIFY(form.FindBar1->findField()->hasFocus());
    QCOMPARE(form.FindBar1->target(), FindBar::Target::Page);
    form.FindBar1->caseOption()->setChecked(caseSensitive);
    // The spy is set up before typing; the first match can be shown while the text is still going
    // in, and a later spy would miss the signal.
    QSignalSpy shown(form.FindBar1, &FindBar::matchShown);
    typeInto(form.FindBar1->findField(), text); // found as it is typed
    // The engine delivers its count later, so the status is polled for.
    QTRY_COMPARE(form.FindBar1->status(), status);
    // The match was shown before the engine had counted, and it is the one the count starts at.
    QCOMPARE(shown.isEmpty(), status == QStringLiteral("見つかりません"));
    const QString selectedBases = QStringLiteral( // the selection's text without ruby readings
        "var f = getSelection().getRangeAt(0).cloneContents();"
        "f.querySelectorAll('rt').forEach(function (e) { e.remove(); }); f.textContent");
    // Without a match there is no selection range to look at, and getRangeAt(0) would fail. Both
    // sides are put in lower case because "cat" may have found "Cat".
    if (!shown.isEmpty())
        QTRY_COMPARE(fx.eval(selectedBases).toString().toLower(), text.toLower());
}

void TestAppDesktop::findStepsAndEscapeKeepsTheMatchSelected()
{
    DesktopFixture fx;
    TForm1 &form = fx.begin();
    fx.open(fx.page);
    form.ShowFindBar(false);
    typeInto(form.FindBar1->findField(), QStringLiteral("cat"));
    QTRY_COMPARE(form.FindBar1->status(), QStringLiteral("1 / 3 件"));
    QTest::keyClick(form.FindBar1->findField(), Qt::Key_Return);
    QTRY_COMPARE(form.FindBar1->status(), QStringLiteral("2 / 3 件"));
    // F3 goes to the window itself, so stepping does not depend on the focus being in the find
    // field.
    QTest::keyClick(&form, Qt::Key_F3);
    QTRY_COMPARE(form.FindBar1->status(), QStringLiteral("3 / 3 件"));
    QTest::keyClick(form.FindBar1->findField(), Qt::Key_Return);
    QTRY_COMPARE(form.FindBar1->status(), QStringLiteral("1 / 3 件")); // round the end
    QTest::keyClick(form.FindBar1->findField(), Qt::Key_Return, Qt::ShiftModifier);
    QTRY_COMPARE(form.FindBar1->status(), QStringLiteral("3 / 3 件"));
    QTest::keyClick(&form, Qt::Key_F3, Qt::ShiftModifier);
    // The steps run 1, 2, 3, 1, 3, 2. Ending on the second match matters for the check after
    // Escape: of "Cat cat CAT" only the second is exactly "cat", so the compared text also proves
    // which match stayed selected.
    QTRY_COMPARE(form.FindBar1->status(), QStringLiteral("2 / 3 件"));
    QTest::keyClick(form.FindBar1->findField(), Qt::Key_Escape);
    QVERIFY(form.FindBar1->isHidden());
    QTRY_COMPARE(fx.selection(), QStringLiteral("cat"));
    QTRY_VERIFY(fx.pageInput()->hasFocus());
    QVERIFY(!form.IsModified());
}

void TestAppDesktop::quickFirstMatchOfABigPage_data()
{
    // More text nodes than the quick look walks before it asks the page's text where a match is.
    QString filler;
    // One text node per paragraph, 21000 in all, which places the paragraph to be found far behind
    // the page's start.
    for (int i = 0; i < 21000; ++i)
        filler += QStringLiteral("<p>x</p>");
    const QString falseHit = QStringLiteral("<p>zab</p><p>cdz</p>"); // "abcd" in the text, across two blocks
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("caretIn"); // the paragraph the look starts from ("": the page's start)
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("caseSensitive");
    QTest::addColumn<QString>("found"); // the paragraph then selected ("": none)
    QTest::newRow("far, past a match across blocks")
        << filler + falseHit + QStringLiteral("<p>x</p><p id=\"t\">the <b>ab</b>cd</p>") << ""
        << "abcd" << false << "t";
    QTest::newRow("far, letter case ignored") << filler + QStringLiteral("<p id=\"t\">ABCD</p>") << ""
                                              << "abcd" << false << "t";
    // The paragraph with the capitals comes first and has no id. Stopping there would give an
    // empty id instead of "t", so the row fails if the letter case is ignored.
    QTest::newRow("far, letter case kept") << filler + QStringLiteral("<p>ABCD</p><p id=\"t\">abcd</p>") << ""
                                           << "abcd" << true << "t";
    // The look starts in the last paragraph and the only match is in the first, so it must go past
    // the end and begin again at the top.
    QTest::newRow("round the end") << QStringLiteral("<p id=\"t\">abcd</p>") + filler
                                          + QStringLiteral("<p id=\"end\">z</p>")
                                   << "end"
                                   << "abcd" << false << "t";
    // The joined text "zabcdz" contains "abcd", but the two halves belong to different paragraphs.
    // The look must answer that it found nothing.
    QTest::newRow("only across blocks") << filler + falseHit << ""
                                        << "abcd" << false << "";
    // The text of this paragraph reads 漢かん字じ, so a plain search in it cannot find 漢字; the bases
    // have to be put together without their readings.
    QTest::newRow("with ruby, walked")
        << filler + QStringLiteral("<p id=\"t\"><ruby>漢<rt>かん</rt>字<rt>じ</rt></ruby></p>") << ""
        << "漢字" << false << "t";
}

// The editor's own quick look for the first match (what a big page shows while the engine counts):
// exact where the page's text points past the part it walks.
void TestAppDesktop::quickFirstMatchOfABigPage()
{
    QFETCH(QString, body);
    QFETCH(QString, caretIn);
    QFETCH(QString, text);
    QFETCH(bool, caseSensitive);
    QFETCH(QString, found);
    DesktopFixture fx;
    fx.begin();
    const QString big = fx.path(QStringLiteral("folio-pages/big.html"));
    AppFixture::writeBytes(
        big, AppFixture::fileBytes(
                 QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body>%1</body></html>").arg(body)));
    fx.open(big);
    // Puts the caret where the row wants the look to start, since the first match is counted from
    // the selection.
    fx.eval(caretIn.isEmpty()
                ? QStringLiteral("getSelection().collapse(document.body, 0)")
                : QStringLiteral("getSelection().collapse(document.getElementById('%1'), 0)").arg(caretIn));
    // Calls the page's helper directly, bypassing the find bar and the engine's count, so that the
    // quick look alone is judged. The text goes into the script unescaped and must hold no quote
    // or backslash.
    const bool shown = fx.eval(QStringLiteral("__folio.showFirstMatch('%1', %2)")
                                   .arg(text, caseSensitive ? QStringLiteral("true") : QStringLiteral("false")))
                           .toBool();
    QCOMPARE(shown, !found.isEmpty());
    if (!shown)
        return;
    // Climbs from the text node at the match's start to the paragraph around it, through a b or
    // ruby element if there is one. In the first row the match starts inside the bold part.
    QCOMPARE(
        fx.eval(QStringLiteral("getSelection().getRangeAt(0).startContainer.parentElement.closest('p').id")).toString(),
        found);
    // The bases only, without their readings.
    QCOMPARE(fx.eval(QStringLiteral("var f = getSelection().getRangeAt(0).cloneContents();"
                                    "f.querySelectorAll('rt').forEach(function (e) { e.remove(); }); f.textContent"))
                 .toString()
                 .toLower(),
             text.toLower());
}

// The engine's find misses a word over several ruby bases; the editor's own matches are all marked
// too, by boxes over the view: nothing reaches the page's markup, the saved file or the undo history.
void TestAppDesktop::matchesOverRubyAreAllMarkedOutsideThePage()
{
    DesktopFixture fx;
    TForm1 &form = fx.begin();
    // Replaces the fixture's page with one holding 漢字 three times, twice as ruby and once as plain
    // text, with an unrelated paragraph between.
    AppFixture::writeBytes(
        fx.page, AppFixture::fileBytes(QStringLiteral(
                     "<html><head><meta charset=\"utf-8\"></head><body>"
                     "<p><ruby>漢<rt>かん</rt>字<rt>じ</rt></ruby>です</p><p>間</p>"
                     "<p><ruby>漢<rt>かん</rt>字<rt>じ</rt></ruby>も</p><p id=\"last\">漢字</p></body></html>")));
    fx.open(fx.page);
    const QString markup = fx.outerHTML();
    // The marks are found by object name among the view's child widgets. They are no part of the
    // document, which is what the markup comparisons below rely on.
    const QWidget *marks = form.WebBrowser1->widget()->findChild<QWidget *>(QStringLiteral("folio-match-marks"));
    QVERIFY(marks);
    form.ShowFindBar(false);
    typeInto(form.FindBar1->findField(), QStringLiteral("漢字"));
    QTRY_COMPARE(form.FindBar1->status(), QStringLiteral("1 / 3 件"));
    QTRY_VERIFY(marks->isVisible());
    // "At least" because a match may need more than one box, for example one for each ruby base.
    QTRY_VERIFY(marks->property("boxes").toInt() >= 3); // every match, not only the current one
    QTest::keyClick(form.FindBar1->findField(), Qt::Key_Return);
    QTRY_COMPARE(form.FindBar1->status(), QStringLiteral("2 / 3 件"));
    QVERIFY(marks->isVisible());
    // Saved while marked: the file holds the page as it was.
    form.MenuItemOverwriteClick();
    // The expected bytes come from the markup read before anything was marked, passed through
    // PageForSave and the file format, so any trace of a mark in the saved file would show as a
    // difference.
    QCOMPARE(AppFixture::readBytes(fx.page), AppFixture::fileBytes(PageForSave(markup)));
    QCOMPARE(fx.outerHTML(), markup);
    // Nothing to undo.
    fx.focusPage();
    // If the marking had gone through the page's editing commands, this undo would change the
    // markup. settle() gives such a change time to appear before the comparison.
    QTest::keyClick(fx.pageInput(), Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(EngineFixture::settle(*form.WebBrowser1));
    QCOMPARE(fx.outerHTML(), markup);
    QVERIFY(!form.IsModified());
    QVERIFY(marks->isVisible());
    // An edit takes the marks away: they would no longer stand where the matches are.
    QVERIFY(pageTakesInput(fx, fx.pageInput()));
    // getBoundingClientRect() counts from the visible page's corner, which at normal zoom matches
    // the view's own coordinates, so the centre can be clicked as it is. The click puts the caret
    // into the paragraph for the key that follows.
    const QVariantList at = fx.eval(QStringLiteral("var b = document.getElementById('last').getBoundingClientRect();"
                                                   "[b.left + b.width / 2, b.top + b.height / 2]"))
                                .toList();
    QTest::mouseClick(fx.pageInput(), Qt::LeftButton, {}, QPoint(at.value(0).toInt(), at.value(1).toInt()));
    QTest::keyClick(fx.pageInput(), Qt::Key_A);
    QTRY_VERIFY(!marks->isVisible());
    QTRY_VERIFY(form.IsModified());
}

void TestAppDesktop::findInTheSourcePane()
{
    DesktopFixture fx;
    TForm1 &form = fx.begin();
    fx.open(fx.page);
    form.Memo1->setFocus();
    QTRY_VERIFY(form.Memo1->hasFocus());
    // The bar takes its target from the focus: the same key that searches the page elsewhere
    // searches the source when the pane has the focus.
    QTest::keyClick(form.Memo1, Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(form.FindBar1->target(), FindBar::Target::Source);
    typeInto(form.FindBar1->findField(), QStringLiteral("<b>"));
    // Compared directly and not polled: the pane's text is in this process, and the search is
    // finished when the typing returns.
    QCOMPARE(form.FindBar1->status(), QStringLiteral("1 / 2 件"));
    QCOMPARE(form.Memo1->textCursor().selectedText(), QStringLiteral("<b>"));
    QTest::keyClick(form.FindBar1->findField(), Qt::Key_Return);
    QCOMPARE(form.FindBar1->status(), QStringLiteral("2 / 2 件"));
    QCOMPARE(form.Memo1->extraSelections().size(), 2); // every match marked
    QTest::keyClick(form.FindBar1->findField(), Qt::Key_Escape);
    QVERIFY(form.Memo1->hasFocus());
    QCOMPARE(form.Memo1->textCursor().selectedText(), QStringLiteral("<b>"));
    // Closing the bar removes the marks on all matches but keeps the ordinary selection, so the
    // user can go on from the match found last.
    QVERIFY(form.Memo1->extraSelections().isEmpty());
}

void TestAppDesktop::replaceOneKeepsFormattingAndUndoesInOneStep()
{
    DesktopFixture fx;
    TForm1 &form = fx.begin();
    fx.open(fx.page);
    fx.focusPage();
    QTest::keyClick(fx.pageInput(), Qt::Key_H, Qt::ControlModifier);
    QVERIFY(form.FindBar1->replaceShown());
    typeInto(form.FindBar1->findField(), QStringLiteral("猫"));
    // The wait is needed: replacing works on the current match, which has to be shown before Enter
    // in the replace field can act on it.
    QTRY_COMPARE(form.FindBar1->status(), QStringLiteral("1 / 2 件"));
    typeInto(form.FindBar1->replaceField(), QStringLiteral("犬"));
    QTest::keyClick(form.FindBar1->replaceField(), Qt::Key_Return);
    QTRY_COMPARE(fx.text("a"), QStringLiteral("犬が好きです。<b>猫</b>は可愛い。"));
    // The search is run again after the replacement. The 猫 in bold is the only one left, so it
    // becomes match 1 of 1 and the next replaceOne() changes it, inside its bold element.
    QTRY_COMPARE(form.FindBar1->status(), QStringLiteral("1 / 1 件"));
    form.FindBar1->replaceOne();
    QTRY_COMPARE(fx.text("a"), QStringLiteral("犬が好きです。<b>犬</b>は可愛い。"));
    QTRY_COMPARE(form.FindBar1->status(), QStringLiteral("見つかりません"));
    QTRY_VERIFY(form.IsModified());
    fx.focusPage();
    QTest::keyClick(fx.pageInput(), Qt::Key_Z, Qt::ControlModifier);
    // Each undo brings back one word, the last replaced first, with the bold element still in
    // place.
    QTRY_COMPARE(fx.text("a"), QStringLiteral("犬が好きです。<b>猫</b>は可愛い。"));
    QTest::keyClick(fx.pageInput(), Qt::Key_Z, Qt::ControlModifier);
    QTRY_COMPARE(fx.text("a"), QStringLiteral("猫が好きです。<b>猫</b>は可愛い。"));
    // Undoing everything leads back to the loaded state, and the document must then count as
    // unmodified again.
    QTRY_VERIFY(!form.IsModified());
}

void TestAppDesktop::replaceAllIsOneUndoStep()
{
    DesktopFixture fx;
    TForm1 &form = fx.begin();
    fx.open(fx.page);
    const QString before = fx.outerHTML();
    form.ShowFindBar(true);
    typeInto(form.FindBar1->findField(), QStringLiteral("cat"));
    typeInto(form.FindBar1->replaceField(), QStringLiteral("いぬ"));
    form.FindBar1->replaceAll();
    // All three letter cases are replaced because the case option is off. replaceAll() has changed
    // the page when it returns, without waiting for the engine's count.
    QCOMPARE(fx.text("d"), QStringLiteral("いぬ いぬ いぬ"));
    QTRY_COMPARE(form.FindBar1->status(), QStringLiteral("見つかりません"));
    // The bar says how many went, until the text to find changes.
    QCOMPARE(form.FindBar1->replacedStatus(), QStringLiteral("3 件置換しました"));
    // Across paragraphs and formatting, with a replacement holding markup characters.
    typeInto(form.FindBar1->findField(), QStringLiteral("猫"));
    QCOMPARE(form.FindBar1->replacedStatus(), QString());
    // The replacement is text, not markup: it must arrive as visible characters, so innerHTML
    // shows it as "&lt;i&gt;&amp;" and no italic element appears.
    typeInto(form.FindBar1->replaceField(), QStringLiteral("<i>&"));
    form.FindBar1->replaceAll();
    QCOMPARE(form.FindBar1->replacedStatus(), QStringLiteral("2 件置換しました"));
    QCOMPARE(fx.text("a"), QStringLiteral("&lt;i&gt;&amp;が好きです。<b>&lt;i&gt;&amp;</b>は可愛い。"));
    fx.focusPage();
    QTest::keyClick(fx.pageInput(), Qt::Key_Z, Qt::ControlModifier);
    QTRY_COMPARE(fx.text("a"), QStringLiteral("猫が好きです。<b>猫</b>は可愛い。"));
    // The first undo took back both 猫 together and left the earlier replacement alone, so each
    // replaceAll() is a single step, whatever its number of matches.
    QCOMPARE(fx.text("d"), QStringLiteral("いぬ いぬ いぬ"));
    QTest::keyClick(fx.pageInput(), Qt::Key_Z, Qt::ControlModifier);
    QTRY_COMPARE(fx.outerHTML(), before);
}

void TestAppDesktop::replaceInTheSourcePaneIsOneUndoStep()
{
    DesktopFixture fx;
    TForm1 &form = fx.begin();
    fx.open(fx.page);
    const QString source = form.Memo1->text();
    form.Memo1->setFocus();
    QTRY_VERIFY(form.Memo1->hasFocus());
    QTest::keyClick(form.Memo1, Qt::Key_H, Qt::ControlModifier);
    QCOMPARE(form.FindBar1->target(), FindBar::Target::Source);
    typeInto(form.FindBar1->findField(), QStringLiteral("猫"));
    typeInto(form.FindBar1->replaceField(), QStringLiteral("犬"));
    // Typing the text to find has selected the first match, so one of the two is replaced here and
    // replaceAll() then reports the 1 that is left.
    form.FindBar1->replaceOne(); // the selected match
    QCOMPARE(form.Memo1->text().count(QStringLiteral("猫")), 1);
    form.FindBar1->replaceAll();
    QCOMPARE(form.FindBar1->replacedStatus(), QStringLiteral("1 件置換しました"));
    QVERIFY(!form.Memo1->text().contains(QStringLiteral("猫")));
    QCOMPARE(form.Memo1->text().count(QStringLiteral("犬")), 2);
    form.Memo1->undo();
    // The first undo takes back replaceAll() and restores one 猫; the second takes back the single
    // replacement and restores the source exactly.
    QCOMPARE(form.Memo1->text().count(QStringLiteral("猫")), 1);
    form.Memo1->undo();
    QCOMPARE(form.Memo1->text(), source);
}

void TestAppDesktop::findAndReplaceAcrossALongLinesSplit_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("find");
    QTest::addColumn<bool>("caseSensitive");
    QTest::addColumn<int>("steps"); // Enter presses after typing; negative: Shift+Enter
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("afterOne"); // the current match replaced
    QTest::addColumn<QString>("afterAll");
    // Blanks and tags are where the pane cuts a long line: without them each piece is full, and
    // "ab" ends one piece where "c" begins the next.
    const QString pad(TMemo::PieceLength - 2, u'x');
    // With P for PieceLength, the long line is cut as pad + "ab" (P - 2 + 2 = P), then "c" + mid +
    // "ab" (1 + P - 3 + 2 = P), then "cx". Both matches in the line therefore lie across a cut. A
    // change to either length moves the cuts away from the matches.
    const QString mid(TMemo::PieceLength - 3, u'x');
    // Four matches: one alone on the first line, two across the cuts and one alone on the last
    // line.
    const QString split = QStringLiteral("abc\n") + pad + QStringLiteral("abc") + mid + QStringLiteral("abcx\nabc");
    const QString oneReplaced = QStringLiteral("abc\n") + pad + QStringLiteral("<i>") + mid
                                + QStringLiteral("abcx\nabc");
    const QString allReplaced = QStringLiteral("<i>\n") + pad + QStringLiteral("<i>") + mid
                                + QStringLiteral("<i>x\n<i>");
    // Typing selects match 1, and one Enter moves to match 2, the first one across a cut.
    QTest::newRow("forward") << split << "abc" << false << 1 << "2 / 4 件" << oneReplaced << allReplaced;
    // Three steps back from match 1 go to 4, 3 and 2, round the start, so the result is the same
    // as in the row before.
    QTest::newRow("backward, round the start")
        << split << "abc" << false << -3 << "2 / 4 件" << oneReplaced << allReplaced;
    // The two matches across the cuts are written "ABC" and "aBc", so letter case is also tested
    // where a match is in two pieces.
    const QString upper = QStringLiteral("abc\n") + pad + QStringLiteral("ABC") + mid + QStringLiteral("aBcx\nabc");
    QTest::newRow("letter case ignored") << upper << "abc" << false << 2 << "3 / 4 件"
                                         << QStringLiteral("abc\n") + pad + QStringLiteral("ABC") + mid
                                                + QStringLiteral("<i>x\nabc")
                                         << allReplaced;
    // Only "ABC" fits with its case kept. As the single match it is replaced by either command, so
    // both expected texts are equal.
    QTest::newRow("letter case kept") << upper << "ABC" << true << 0 << "1 / 1 件"
                                      << QStringLiteral("abc\n") + pad + QStringLiteral("<i>") + mid
                                             + QStringLiteral("aBcx\nabc")
                                      << QStringLiteral("abc\n") + pad + QStringLiteral("<i>") + mid
                                             + QStringLiteral("aBcx\nabc");
}

void TestAppDesktop::findAndReplaceAcrossALongLinesSplit()
{
    QFETCH(QString, source);
    QFETCH(QString, find);
    QFETCH(bool, caseSensitive);
    QFETCH(int, steps);
    QFETCH(QString, status);
    QFETCH(QString, afterOne);
    QFETCH(QString, afterAll);
    DesktopFixture fx;
    TForm1 &form = fx.begin();
    fx.open(fx.page);
    form.Memo1->setText(source);
    // The first line, three pieces and the last line. A different count would mean that the cuts
    // are not where the matches are, and the rows would test nothing special.
    QCOMPARE(form.Memo1->blockCount(), 5); // the long line is held as three blocks
    form.Memo1->setFocus();
    QTRY_VERIFY(form.Memo1->hasFocus());
    // The search starts at the cursor, so the match numbers in the rows hold only from the top of
    // the text.
    form.Memo1->moveCursor(QTextCursor::Start);
    QTest::keyClick(form.Memo1, Qt::Key_H, Qt::ControlModifier);
    QCOMPARE(form.FindBar1->target(), FindBar::Target::Source);
    form.FindBar1->caseOption()->setChecked(caseSensitive);
    typeInto(form.FindBar1->findField(), find);
    typeInto(form.FindBar1->replaceField(), QStringLiteral("<i>"));
    for (int i = 0; i < qAbs(steps); ++i)
        QTest::keyClick(form.FindBar1->findField(), Qt::Key_Return, steps < 0 ? Qt::ShiftModifier : Qt::NoModifier);
    QCOMPARE(form.FindBar1->status(), status);
    const QTextCursor match = form.Memo1->textCursor();
    // textBetween() is used instead of selectedText(), which would put a paragraph separator into
    // a match that lies across two blocks. The text returned here must be free of the cut.
    QCOMPARE(form.Memo1->textBetween(match.selectionStart(), match.selectionEnd()).toLower(), find.toLower());
    form.FindBar1->replaceOne();
    QCOMPARE(form.Memo1->text(), afterOne);
    // Back to the original text, so that replaceAll() is judged on the same source and not on what
    // replaceOne() left.
    form.Memo1->undo();
    QCOMPARE(form.Memo1->text(), source);
    form.FindBar1->replaceAll();
    QCOMPARE(form.Memo1->text(), afterAll);
    QCOMPARE(form.FindBar1->status(), QStringLiteral("見つかりません"));
    form.Memo1->undo(); // one step
    QCOMPARE(form.Memo1->text(), source);
}

void TestAppDesktop::nothingIsReplacedWhileLinksAreFollowed()
{
    DesktopFixture fx;
    TForm1 &form = fx.begin();
    fx.open(fx.page);
    form.ShowFindBar(true);
    QVERIFY(form.FindBar1->replaceShown());
    form.SpeedButton17Click(); // link-execution mode
    // Switching the mode takes the replace part away from a bar that is already open.
    QVERIFY(!form.FindBar1->replaceShown());
    typeInto(form.FindBar1->findField(), QStringLiteral("猫"));
    QTRY_COMPARE(form.FindBar1->status(), QStringLiteral("1 / 2 件")); // finding still works
    form.FindBar1->replaceField()->setText(QStringLiteral("犬"));
    // Both commands are called directly, past the hidden controls, so hiding the replace part is
    // not enough: the commands themselves must leave the page alone.
    form.FindBar1->replaceAll();
    form.FindBar1->replaceOne();
    QCOMPARE(fx.text("a"), QStringLiteral("猫が好きです。<b>猫</b>は可愛い。"));
    // Asking for the replace part in this mode opens the bar without it.
    form.ShowFindBar(true);
    QVERIFY(!form.FindBar1->replaceShown());
}

void TestAppDesktop::pdfHasThePagesTextAndLeavesThePageAlone()
{
    DesktopFixture fx;
    TForm1 &form = fx.begin();
    // Long enough for several sheets; the last paragraph must be there too.
    QString body;
    for (int i = 1; i <= 150; ++i)
        body += QStringLiteral("<p>段落 %1 の文章です。</p>\n").arg(i);
    const QString longPage = fx.path(QStringLiteral("folio-pages/long.html"));
    AppFixture::writeBytes(
        longPage, AppFixture::fileBytes(
                      QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body>%1</body></html>").arg(body)));
    fx.open(longPage);
    // Selects the first paragraph so that the test can tell afterwards whether the export
    // disturbed the selection.
    fx.eval(QStringLiteral("var r = document.createRange(); r.selectNodeContents(document.querySelector('p'));"
                           "getSelection().removeAllRanges(); getSelection().addRange(r);"));
    const QString markup = fx.outerHTML();
    const QString pdf = fx.path(QStringLiteral("out/long.pdf"));
    QDir().mkpath(fx.path(QStringLiteral("out")));
    fx.seam->files.enqueue({true, pdf});
    form.MenuItemPdfClick();
    QCOMPARE(fx.seam->askedFiles.last().kind, TOpenDialog::Kind::Save);
    QCOMPARE(fx.seam->askedFiles.last().title, QStringLiteral("PDF に書き出す"));
    // The name proposed in the dialog is the page's own path with the extension changed to .pdf.
    QCOMPARE(fx.seam->askedFiles.last().fileName, fx.path(QStringLiteral("folio-pages/long.pdf")));
    // The export goes on after the menu command has returned. The message comes when the file is
    // written, so the PDF is read only after this wait.
    QTRY_COMPARE_WITH_TIMEOUT(fx.seam->messages, QStringList{QStringLiteral("PDF に書き出しました: long.pdf")},
                              EngineFixture::kTimeoutMs);
    const QString text = DesktopFixture::pdfText(pdf);
    QVERIFY2(text.contains(QStringLiteral("段落 1 の文章です。")), qPrintable(text.left(200)));
    QVERIFY(text.contains(QStringLiteral("段落 150 の文章です。")));
    QVERIFY(DesktopFixture::pdfPages(pdf) >= 3);
    // The page is as it was: markup, selection, unmodified.
    QCOMPARE(fx.outerHTML(), markup);
    QCOMPARE(fx.selection(), QStringLiteral("段落 1 の文章です。"));
    QVERIFY(!form.IsModified());
}

void TestAppDesktop::pdfExportShowsBusyAndTakesOneAtATime()
{
    DesktopFixture fx;
    TForm1 &form = fx.begin();
    fx.open(fx.page);
    const QString pdf = fx.path(QStringLiteral("folio-pages/find.pdf"));
    fx.seam->files.enqueue({true, pdf});
    form.MenuItemPdfClick();
    // Checked right after the command, before events are processed: the busy cursor must be set by
    // the command itself and not by a later step of the export.
    QVERIFY(QApplication::overrideCursor());
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // Another export or a print meanwhile is refused, with word why.
    const auto asked = fx.seam->askedFiles.size();
    form.MenuItemPdfClick();
    form.MenuItemPrintClick();
    // The refusal comes before any dialog: neither the file dialog nor the print dialog was asked
    // again.
    QCOMPARE(fx.seam->askedFiles.size(), asked);
    QCOMPARE(fx.seam->askedPrints, 0);
    const QString wait = QStringLiteral("印刷か PDF の書き出しが終わるまでお待ちください");
    // One notice for each refused command.
    QCOMPARE(fx.seam->messages, QStringList({wait, wait}));
    QTRY_COMPARE_WITH_TIMEOUT(fx.seam->messages.last(), QStringLiteral("PDF に書き出しました: find.pdf"),
                              EngineFixture::kTimeoutMs);
    QVERIFY(DesktopFixture::pdfText(pdf).contains(QStringLiteral("猫が好きです。")));
    // The override cursor must be gone completely. Had one of the refused commands set its own, it
    // would still be in place here.
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(fx.seam->errors.isEmpty());
}

void TestAppDesktop::printGoesThroughThePrintDialog()
{
    DesktopFixture fx;
    TForm1 &form = fx.begin();
    fx.open(fx.page);
    const QString markup = fx.outerHTML();
    // Nothing is queued for the print dialog, so it counts as cancelled; the request is recorded
    // all the same.
    form.MenuItemPrintClick(); // cancelled
    QCOMPARE(fx.seam->askedPrints, 1);
    const QString printed = fx.path(QStringLiteral("printed.pdf"));
    fx.seam->prints.enqueue(printed);
    form.MenuItemPrintClick();
    QCOMPARE(fx.seam->askedPrints, 2);
    // Printing ends some time after the command returns. pdfPages() gives -1 until the file can be
    // read, so polling for 1 waits for the finished file and checks the number of sheets.
    QTRY_VERIFY_WITH_TIMEOUT(DesktopFixture::pdfPages(printed) == 1, EngineFixture::kTimeoutMs);
    QTRY_VERIFY(fx.seam->errors.isEmpty());
    // The dialog's own PDF printer writes what the PDF export writes: text, not pictures of sheets.
    QVERIFY(DesktopFixture::pdfText(printed).contains(QStringLiteral("猫が好きです。")));
    QCOMPARE(fx.outerHTML(), markup);
    QVERIFY(!form.IsModified());
}

void TestAppDesktop::outputShowsNoCaret_data()
{
    QTest::addColumn<bool>("printed"); // through the print dialog, else PDF に書き出す
    // The row names are the two commands, so a failure names the way of output that drew the
    // caret.
    QTest::newRow("PDF に書き出す") << false;
    QTest::newRow("印刷") << true;
}

void TestAppDesktop::outputShowsNoCaret()
{
    QFETCH(bool, printed);
    DesktopFixture fx;
    TForm1 &form = fx.begin();
    // Nothing on the page to draw: whatever the sheet shows is the caret.
    const QString blank = fx.path(QStringLiteral("folio-pages/blank.html"));
    AppFixture::writeBytes(blank,
                           AppFixture::fileBytes(QStringLiteral(
                               "<html><head><meta charset=\"utf-8\"></head><body><p id=\"e\"><br></p></body></html>")));
    fx.open(blank);
    fx.focusPage();
    // Puts the caret into the empty paragraph. Its br gives the line a height, so a caret has
    // somewhere to be drawn.
    fx.eval(QStringLiteral("getSelection().collapse(document.getElementById('e'), 0)"));
    // A dialog has the focus and gives it back to the page when it closes, as the output begins.
    form.Memo1->setFocus();
    QTRY_VERIFY(form.Memo1->hasFocus());
    // Reads the colour the page uses for the caret. It is compared before and after the output, so
    // a caret hidden through this style and not given back would be noticed.
    const auto caretColor = [&] {
        return fx.eval(QStringLiteral("getComputedStyle(document.getElementById('e')).caretColor")).toString();
    };
    const QString color = caretColor();
    const QString markup = fx.outerHTML();
    const QString pdf = fx.path(QStringLiteral("out/blank.pdf"));
    QDir().mkpath(fx.path(QStringLiteral("out")));
    if (printed) {
        fx.seam->prints.enqueue(pdf);
        form.MenuItemPrintClick();
    } else {
        fx.seam->files.enqueue({true, pdf});
        form.MenuItemPdfClick();
    }
    fx.focusPage(); // the engine puts a caret at the page's start when the focus comes back
    QTRY_VERIFY_WITH_TIMEOUT(!QApplication::overrideCursor(), EngineFixture::kTimeoutMs); // written
    QVERIFY(fx.seam->errors.isEmpty());
    const QImage sheet = DesktopFixture::pdfSheet(pdf);
    // Must come before the count, because a sheet that could not be read would give 0 dark pixels
    // and pass.
    QVERIFY(!sheet.isNull());
    QCOMPARE(DesktopFixture::darkPixels(sheet), 0);
    // The page is as it was, the caret with it.
    QCOMPARE(fx.outerHTML(), markup);
    QCOMPARE(caretColor(), color);
    // The selection was collapsed on the element itself, so its anchor is the paragraph and has
    // the id. The focus changes during the output must not have moved it to the page's start.
    QCOMPARE(fx.eval(QStringLiteral("getSelection().anchorNode.id")).toString(), QStringLiteral("e"));
}

void TestAppDesktop::fileDialogColumnsAreJapanese()
{
    // Whatever the system's language: the columns the dialog shows come through this model.
    const QLocale before;
    // The default locale belongs to the whole process, so the guard below puts it back however the
    // test ends. Under the C locale, Japanese texts cannot come from the system's language.
    QLocale::setDefault(QLocale::c());
    const auto restore = qScopeGuard([&] { QLocale::setDefault(before); });
    QTemporaryDir dir;
    AppFixture::writeBytes(dir.filePath(QStringLiteral("a.html")), QByteArray(161, 'x'));
    // 1536 bytes are 1.5 times 1024, which shows both the unit and one decimal; the 161 bytes of
    // the other file stay below the first unit.
    AppFixture::writeBytes(dir.filePath(QStringLiteral("big.html")), QByteArray(1536, 'x'));
    QDir(dir.path()).mkdir(QStringLiteral("sub"));
    QFileSystemModel files;
    QAbstractProxyModel *columns = JapaneseFileColumns(&files);
    columns->setSourceModel(&files);
    // The model reads a folder in the background, so the rows are polled for below: two files and
    // one folder make 3.
    const QModelIndex root = columns->mapFromSource(files.setRootPath(dir.path()));
    QTRY_COMPARE(columns->rowCount(root), 3);
    // The index is taken from the source model for the wanted column and then mapped, so the text
    // read is the one that the proxy shows.
    auto cell = [&](const QString &name, int column) {
        const QModelIndex at = columns->mapFromSource(files.index(dir.filePath(name), column));
        return columns->data(at).toString();
    };
    QCOMPARE(cell(QStringLiteral("a.html"), 1), QStringLiteral("161 バイト"));
    QCOMPARE(cell(QStringLiteral("big.html"), 1), QStringLiteral("1.5 KB"));
    QCOMPARE(cell(QStringLiteral("sub"), 1), QString());
    QCOMPARE(cell(QStringLiteral("sub"), 2), QStringLiteral("フォルダー"));
    const QDateTime modified = QFileInfo(dir.filePath(QStringLiteral("a.html"))).lastModified();
    // "H" has no leading zero: five past nine is shown as 9:05, while month and day keep two
    // digits.
    QCOMPARE(cell(QStringLiteral("a.html"), 3), modified.toString(QStringLiteral("yyyy/MM/dd H:mm")));
    const QStringList headers = {QStringLiteral("名前"), QStringLiteral("サイズ"), QStringLiteral("種類"),
                                 QStringLiteral("更新日時")};
    for (int c = 0; c < 4; ++c)
        QCOMPARE(columns->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), headers.at(c));
}

void TestAppDesktop::recentFilesNewestFirstAndKept()
{
    DesktopFixture fx;
    TForm1 &form = fx.begin();
    RecentFiles &recent = *form.recentFiles();
    QVERIFY(recent.files().isEmpty());
    fx.open(fx.page);
    fx.seam->files.enqueue({true, fx.path(QStringLiteral("folio-pages/saved.html"))});
    form.MenuItemSaveAsClick();
    // Opening added the page, and saving under a new name then put saved.html in front of it.
    const QStringList both = {fx.path(QStringLiteral("folio-pages/saved.html")), fx.page};
    QCOMPARE(recent.files(), both);
    // In the File menu after the five items, newest first; choosing one loads it.
    QVERIFY(form.PopupMenu1->actions().indexOf(form.RecentMenu->menuAction()) > 5);
    QVERIFY(form.RecentMenu->actions().at(0)->text().contains(QStringLiteral("saved.html")));
    // Entry 1 is the page opened first. Loading it moves it to the front without a second entry,
    // so the list is the same two files in reverse order.
    QVERIFY(!fx.completeAfter([&] { form.RecentMenu->actions().at(1)->trigger(); }).isEmpty());
    QCOMPARE(form.currentFileName(), fx.page);
    QCOMPARE(recent.files(), QStringList({fx.page, both.first()}));
    // At most ten, kept in the settings for the next window.
    for (int i = 0; i < 12; ++i)
        recent.add(fx.path(QStringLiteral("p%1.html").arg(i)));
    // Twelve more files after the two already listed make 14. The ten newest stay, p11 down to p2,
    // and the oldest are dropped.
    QCOMPARE(recent.files().size(), RecentFiles::MaxFiles);
    QCOMPARE(recent.files().first(), fx.path(QStringLiteral("p11.html")));
    // A second object reads the list from the same file, as the next window would, so this shows
    // that the entries were written and not just held in memory.
    QCOMPARE(RecentFiles(nullptr, form.locations().RecentFilesFile()).files(), recent.files());
    // Kept beside the workspace folder, readable by the user alone.
    QCOMPARE(form.locations().RecentFilesFile(), fx.path(QStringLiteral("folio-recent.txt")));
    const QFile::Permissions mode = QFileInfo(form.locations().RecentFilesFile()).permissions();
    QCOMPARE(mode & (QFile::ReadUser | QFile::WriteUser), QFile::ReadUser | QFile::WriteUser);
    QCOMPARE(mode & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
             QFile::Permissions());
    // Cleared from the menu.
    form.RecentMenu->actions().last()->trigger();
    // The last entry of the submenu clears the list. What is left in first place is a disabled
    // entry, so there is nothing to choose.
    QVERIFY(recent.files().isEmpty());
    QVERIFY(!form.RecentMenu->actions().first()->isEnabled());
}

void TestAppDesktop::missingRecentFileIsDroppedWithTheLoadError()
{
    DesktopFixture fx;
    TForm1 &form = fx.begin();
    const QString gone = fx.path(QStringLiteral("gone.html"));
    form.recentFiles()->add(fx.page);
    // Added last, so the missing file is entry 0, the one triggered below.
    form.recentFiles()->add(gone);
    form.RecentMenu->actions().at(0)->trigger();
    QCOMPARE(fx.seam->errors,
             QStringList{ErrorBoxText(CannotOpenText(gone, QStringLiteral("ファイルが見つかりません")))});
    // The failed entry leaves the list while the other stays, and no page was loaded in place of
    // the default one.
    QCOMPARE(form.recentFiles()->files(), QStringList{fx.page});
    QCOMPARE(form.windowTitle(), QStringLiteral("folio.html"));
}

QTEST_MAIN(TestAppDesktop)
#include "tst_app_desktop.moc"
