// The document object model over the real engine: selections, text ranges and pasting, control
// ranges, elements, styles, commands, document writing, and how each call fails.

#include "common/enginefixture.h"
#include "engine/bridge.h"
#include "errors/errors.h"
#include <QRegularExpression>

#include <QTest>
#include <QWebEngineView>
#include <functional>

using namespace folio;
using namespace folio::engine;
using folio::test::EngineFixture;

using DomCall = std::function<void(EngineFixture &)>;
// Registers the function type with Qt's meta-type system, so that addColumn and QFETCH can carry a
// DomCall from a data row to its test.
Q_DECLARE_METATYPE(DomCall)

namespace {
// Spelled the way the engine writes markup out, blanks and semicolons included: the paste rows
// build their expected innerHTML from this same string and compare it character for character.
const QString kBox = QStringLiteral(
    "<span style=\"border: 1px solid black; padding: 4px; display: inline-block;\">X</span>");
// Doubles as pasted markup and as expected result, so a paste that dropped or rearranged the rb or
// rt elements would fail the comparison.
const QString kRuby = QStringLiteral("<ruby><rb>漢字</rb><rt>かんじ</rt></ruby>");

// Has no doctype, so the engine lays the page out in quirks mode; a test that needs standards mode
// puts the doctype in front itself.
QString page(const QString &body) { return QStringLiteral("<html><head></head><body>%1</body></html>").arg(body); }
} // namespace

// One engine fixture serves the whole run, so tests share the browser and whatever state is left
// in it. Each test therefore starts by loading its own page, and a test that changes a setting of
// the browser has to put it back.
class TestDom : public QObject {
    Q_OBJECT
    std::unique_ptr<EngineFixture> fx;

    // Loads the page before asking for the document, because a handle belongs to the page it was
    // taken from: one taken earlier would fail on its first call after the load. The same holds
    // for handles a test takes from the returned document.
    HtmlDocument editable(const QString &body)
    {
        fx->load(page(body));
        HtmlDocument doc = fx->document();
        doc.setDesignMode(QStringLiteral("On"));
        return doc;
    }

private Q_SLOTS:
    // Creates the shared engine once, before the first test; starting one for every data row would
    // repeat that work many times over.
    void initTestCase() { fx = std::make_unique<EngineFixture>(); }
    // Takes the engine down at the end of the run, while the application object still exists.
    void cleanupTestCase() { fx.reset(); }

    void selectionKinds_data();
    void releasedHandlesLeaveTheScript();
    void scriptsComeWithEachDocument();
    void markupPrintsAgree_data();
    void markupPrintsAgree();
    void cleanPointNeedsNoWorkPerKeystroke();
    void slowAnswerIsAwaitedNotAskedAgain();
    void bigPageMarkupReadInSlices();
    void selectionKinds();
    void pasteHTMLVerbatimAndUndoable_data();
    void pasteHTMLVerbatimAndUndoable();
    void pasteHTMLOutsideDesignMode();
    void pasteKeepsHandlesAroundIt();
    void styleChangeIsOneUndoStep_data();
    void styleChangeIsOneUndoStep();
    void styleStepKeepsItsPlaceInTheHistory();
    void rangeReads_data();
    void rangeReads();
    void moveToElementTextPutsCaretAfterPicture();
    void clickSelectsPicture();
    void elementsAndCollections();
    void styles();
    void commands_data();
    void commands();
    void writeReplacesDocumentAtOnce();
    void parentWindowProperty();
    void failingCalls_data();
    void failingCalls();
};

// ---- selections -------------------------------------------------------------------------------

void TestDom::selectionKinds_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("select"); // script run in the isolated world
    // One of None, Text or Control. None covers both a bare caret and no selection, and a range
    // can be made from either.
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("rangeKind");

    // The children of #p are the text "ab" at index 0, the picture at 1 and the text "cd" at 2;
    // the scripts below name them by these indexes.
    const QString pic = QStringLiteral("<p id=p>ab<img id=i src=x.png>cd</p>");
    // Both ends are at offset 1 of "ab", so the range is collapsed: a caret between a and b.
    QTest::newRow("caret") << pic << "sel(T('#p',0),1,T('#p',0),1)"
                           << "None"
                           << "txtrange";
    // With no range in the page at all, createRange still has to give a text range rather than
    // fail.
    QTest::newRow("no selection") << pic << "getSelection().removeAllRanges()"
                                  << "None"
                                  << "txtrange";
    QTest::newRow("text") << pic << "sel(T('#p',0),0,T('#p',0),2)"
                          << "Text"
                          << "txtrange";
    // Selects the picture as a node. The next row reaches the same result from ends that lie in
    // the text around it.
    QTest::newRow("picture node") << pic << "__folio.selectElement(document.getElementById('i'))"
                                  << "Control"
                                  << "controlrange";
    // Runs from offset 2 of "ab", its end, to offset 0 of "cd", its start. Only the picture lies
    // between them, so this counts as a picture selection although both ends are in text nodes.
    QTest::newRow("picture from text edges") << pic << "sel(T('#p',0),2,T('#p',2),0)"
                                             << "Control"
                                             << "controlrange";
    // Starting one place earlier takes in the letter b, and a picture with even one letter beside
    // it is a text selection.
    QTest::newRow("picture and a letter") << pic << "sel(T('#p',0),1,T('#p',2),0)"
                                          << "Text"
                                          << "txtrange";
    QTest::newRow("table whole") << "<table id=t><tr><td>x</td></tr></table>"
                                 << "__folio.selectElement(document.getElementById('t'))"
                                 << "Control"
                                 << "controlrange";
    // The counterpart of the table and picture rows: selecting a whole element is not enough for a
    // control range, it also depends on the kind of element.
    QTest::newRow("bold element") << "<p><b id=b>x</b></p>"
                                  << "__folio.selectElement(document.getElementById('b'))"
                                  << "Text"
                                  << "txtrange";
    QTest::newRow("input") << "<p>a<input id=n>b</p>"
                           << "__folio.selectElement(document.getElementById('n'))"
                           << "Control"
                           << "controlrange";
}

// Puts the selection in place by script, then checks that the type reported for it and the kind of
// range made from it agree. A control range must hold exactly one element, and that element must
// answer calls.
void TestDom::selectionKinds()
{
    QFETCH(QString, body);
    QFETCH(QString, select);
    QFETCH(QString, type);
    QFETCH(QString, rangeKind);
    HtmlDocument doc = editable(body);
    // These helpers live in the loaded page's script world, so they are defined after the load and
    // again for each row. T gives child node i of the first match of a selector; sel builds a
    // range from two node and offset pairs and hands it to the editor's own script.
    fx->eval(QStringLiteral("var T=function(s,i){return document.querySelector(s).childNodes[i]};"
                            "var sel=function(a,b,c,d){var "
                            "r=document.createRange();r.setStart(a,b);r.setEnd(c,d);__folio.selectRange(r)};"));
    fx->eval(select);
    SelectionObject selection = *doc.selection();
    QCOMPARE(selection.type(), type);
    const DomObject range = selection.createRange();
    QCOMPARE(range.kind(), rangeKind);
    if (rangeKind == QLatin1String("controlrange")) {
        ControlRange controls = range.asControlRange();
        QCOMPARE(controls.length(), 1);
        QVERIFY(!controls.item(0).tagName().isEmpty());
    }
}

void TestDom::releasedHandlesLeaveTheScript()
{
    // Handles on the C++ side keep objects alive in the page's script. If dropping a handle did
    // not free its script object, a long editing session would gather them without end.
    HtmlDocument doc = editable(QStringLiteral("<p id=p>abc</p>"));
    fx->setSelection(QStringLiteral("#p"), 1, 2);
    const TxtRange kept = doc.selection()->createRange().asTxtRange();
    // Taken while doc and kept are alive, so their handles are part of the starting count and not
    // of the growth measured below.
    const int start = fx->eval(QStringLiteral("__folio.handleCount()")).toInt();
    // Each round makes a selection and a range as temporaries and drops them at the end of the
    // statement. The text read proves that the range was a working one.
    for (int i = 0; i < 40; ++i)
        QCOMPARE(doc.selection()->createRange().asTxtRange().text(), QStringLiteral("b"));
    doc.designMode(); // the last releases go with the next call
    // A small slack allows for handles still waiting to be released. It is far below the 40
    // rounds, so even one handle left behind per round would show.
    QVERIFY(fx->eval(QStringLiteral("__folio.handleCount()")).toInt() <= start + 2);
    // A handle still held keeps its object.
    QCOMPARE(kept.text(), QStringLiteral("b"));
}

// Both of the editor's scripts are in a document from its start: its first call needs no round trip
// to put them in, and the change tracker sees the document from the first edit on.
void TestDom::scriptsComeWithEachDocument()
{
    // Two loads, so that the scripts are shown to come with a second document too, not just with
    // the first one in a new browser.
    for (int i = 0; i < 2; ++i) {
        QVERIFY(!fx->load(QStringLiteral("<p id=p>abc</p>")).isEmpty());
        // The counter runs on through the browser's life, so the test compares a difference and
        // not the count itself.
        const quint64 before = fx->browser().callCount();
        QVERIFY(fx->browser().Document());
        // Exactly one call: a second would mean that the first had found no script in the page and
        // had to put it there.
        QCOMPARE(fx->browser().callCount() - before, quint64(1));
        // Asked after the count has been compared, so this evaluation cannot enter it.
        QCOMPARE(fx->eval(QStringLiteral("typeof __folioChanges")).toString(), QStringLiteral("object"));
    }
}

// ---- the change tracker -------------------------------------------------------------------------

// The editor fingerprints markup it holds (read for saving, for the source pane) exactly as the
// page's tracker does, for any text the page can hold.
void TestDom::markupPrintsAgree_data()
{
    QTest::addColumn<QString>("text");
    // A null string: the tracker's side gets an empty script string for it, and both sides must
    // agree on the print of no text at all.
    QTest::newRow("empty") << QString();
    QTest::newRow("one letter") << QStringLiteral("a");
    QTest::newRow("markup") << page(QStringLiteral("<p id=\"p\" style=\"color: red\">abc</p>"));
    // The emoji takes two UTF-16 code units, a surrogate pair. Code that went by code points on
    // one side and by code units on the other would disagree here.
    QTest::newRow("Japanese and a character beyond the basic plane")
        << QStringLiteral("段落 %1 漢字\U0001F600 end").arg(kRuby);
    // The length 4 is passed because the first unit is zero; without it the string would end there
    // and the row would test an empty text. U+FFFF is the highest value a code unit can have.
    QTest::newRow("control and high code units") << QString::fromUtf16(u"\u0000\u0001\uFFFFx", 4);
    // 100001 code units with the one different letter at the very end, so running values that
    // overflow or lose precision on either side would come out different.
    QTest::newRow("long") << QString(100000, u'x') + QStringLiteral("y");
}

// Takes the print of the same text twice, once by the page's tracker in script and once by
// MarkupPrint, and compares the parts one by one, so that a failure tells which of them went
// wrong.
void TestDom::markupPrintsAgree()
{
    QFETCH(QString, text);
    fx->load(page(QString()));
    // The text goes into the script as a quoted literal made by jsString, so quotes, line ends and
    // control characters in it do not break the script.
    const QVariantMap p =
        fx->eval(QStringLiteral("__folioChanges.printOf(%1)").arg(test::detail::jsString(text))).toMap();
    const MarkupPrint ours = MarkupPrint::of(text);
    // The parts come back from script as numbers in a QVariantMap, so both sides are widened to
    // 64-bit integers before the comparison.
    QCOMPARE(p.value("n").toLongLong(), ours.length);
    QCOMPARE(p.value("a").toLongLong(), qint64(ours.a));
    QCOMPARE(p.value("b").toLongLong(), qint64(ours.b));
    // One added character must give a different print. Without this check, prints that never
    // changed would pass the three comparisons above.
    QVERIFY(!(MarkupPrint::of(text + u'.') == ours));
}

// The page prepared after its load is the clean point at once, with no further call; keys typed
// then read no markup (which grows with the page); undo back to the clean point is clean again.
void TestDom::cleanPointNeedsNoWorkPerKeystroke()
{
    fx->load(page(QStringLiteral("<p id=p>abc</p>")));
    WebBrowser &browser = fx->browser();
    // Does the read of the whole markup and the marking of the clean point in one call. It has to
    // come before the counter below is installed, or its own read would be counted.
    const std::optional<CompletedPage> prepared = browser.PrepareCompletedPage(true, QString());
    QVERIFY(prepared && prepared->markedClean);
    QVERIFY(prepared->markup && prepared->markup->contains(QStringLiteral("abc")));
    QVERIFY(!browser.Changes().modified);
    // Every read of the markup in the editor's world is counted from here on.
    fx->eval(QStringLiteral("window.__reads = 0; (function () {"
                            " var d = Object.getOwnPropertyDescriptor(Element.prototype, 'outerHTML');"
                            " Object.defineProperty(Element.prototype, 'outerHTML', { configurable: true,"
                            "  get: function () { ++window.__reads; return d.get.call(this); }, set: d.set });"
                            "})()"));
    // The view hands its keyboard focus to an inner widget, and simulated keys sent to the view
    // itself would not reach the page.
    QWidget *input = browser.widget()->focusProxy();
    QVERIFY(input);
    // Right after a load the engine may drop a click made at once.
    QTRY_VERIFY_WITH_TIMEOUT(
        (fx->click(QStringLiteral("#p")), fx->eval(QStringLiteral("document.hasFocus()")).toBool()),
        EngineFixture::kTimeoutMs);
    // Three separate keystrokes, so a markup read made once per key would leave the counter at 3.
    QTest::keyClicks(input, QStringLiteral("xyz"));
    // The keys reach the page some time after keyClicks returns, so the text is polled. It is read
    // through textContent, which does not go through the counted outerHTML getter.
    QTRY_VERIFY(fx->eval(QStringLiteral("document.body.textContent")).toString().contains(QStringLiteral("xyz")));
    QVERIFY(browser.Changes().modified);
    // Compared before the undo, which is allowed one read of its own.
    QCOMPARE(fx->eval(QStringLiteral("window.__reads")).toInt(), 0);
    QTest::keyClick(input, Qt::Key_Z, Qt::ControlModifier);
    QTRY_VERIFY(!fx->eval(QStringLiteral("document.body.textContent")).toString().contains(QStringLiteral("xyz")));
    // Polled, so Changes may be asked several times here; the count of 1 below also shows that
    // asking again does not read the markup again.
    QTRY_VERIFY(!browser.Changes().modified);
    QCOMPARE(fx->eval(QStringLiteral("window.__reads")).toInt(), 1); // the one comparison after undo
}

// The completed page's preparation reads the whole markup, which on a big page takes longer than
// the wait after which an unanswered call is looked at: it must be awaited, not asked again (each
// copy would read the markup once more, and none would be awaited to its end).
void TestDom::slowAnswerIsAwaitedNotAskedAgain()
{
    fx->load(page(QStringLiteral("<p>abc</p>")));
    WebBrowser &browser = fx->browser();
    // Replaces the outerHTML getter by one that counts and then spins for 600 ms before answering.
    // The spinning blocks the page's script thread, so the page can answer nothing else in the
    // meantime, as with a really big page.
    fx->eval(QStringLiteral("window.__reads = 0; (function () {"
                            " var d = Object.getOwnPropertyDescriptor(Element.prototype, 'outerHTML');"
                            " Object.defineProperty(Element.prototype, 'outerHTML', { configurable: true,"
                            "  get: function () {"
                            "   ++window.__reads;"
                            "   for (var t = performance.now(); performance.now() - t < 600;) {}"
                            "   return d.get.call(this); }, set: d.set });"
                            "})()"));
    // A wait of 100 ms against a read of 600 ms: the call is looked at while still unanswered, and
    // the slow path is reached without a huge page.
    SetRetryAfterForTesting(browser, 100);
    // The browser is shared with the later tests and a failing QVERIFY returns early, so a guard
    // restores the normal wait on every way out.
    const auto reset = qScopeGuard([&] { SetRetryAfterForTesting(browser, Bridge::kRetryAfterMs); });
    const std::optional<CompletedPage> prepared = browser.PrepareCompletedPage(true, QString());
    QVERIFY(prepared && prepared->markup && prepared->markup->contains(QStringLiteral("abc")));
    // A call asked again would have run the getter again and left 2 or more here.
    QCOMPARE(fx->eval(QStringLiteral("window.__reads")).toInt(), 1);
}

// A big page hands its markup over read in slices, one per call: exactly what the document
// element's own markup is, whatever lies between the body's elements; a change during the read
// has the rest read at once, so the markup handed over is the changed page's.
void TestDom::bigPageMarkupReadInSlices()
{
    // The body starts with text, entities and a comment before its first element. A reader that
    // walked only the body's elements would lose these.
    QString body = QStringLiteral("text &amp; &lt;tags&gt;&nbsp;first<!-- a comment -->");
    // 400 paragraphs make the page big enough to be read in slices; the poll counter checked below
    // proves that it was.
    for (int i = 0; i < 400; ++i)
        body += QStringLiteral("<p id=\"p%1\" class=\"c\">段落 %1 <b>bold</b> &amp; &quot;q&quot;</p>\n").arg(i);
    // Cases where writing markup out has special rules: the parser drops the first line end in pre
    // and textarea, a template keeps its content in a separate fragment, and script text is
    // written without escapes. The body again ends in loose text.
    body += QStringLiteral("<pre>\nleading break</pre><textarea>\n&lt;x&gt;</textarea><template><i>t</i></template>"
                           "<script>if (a < b && c) {}</script>tail &gt; text");
    // The html and body attributes must survive, as must what lies outside the body's content: the
    // line end between head and body, and the comment after the body, which the parser makes a
    // child of the html element.
    fx->load(QStringLiteral("<!DOCTYPE html><html lang=\"ja\" class=\"root\"><head><meta charset=\"utf-8\">"
                            "<title>t &amp; u</title><style>p > b { color: red; }</style>"
                            "<template id=\"t\"><b>x</b></template></head>\n<body class=\"b\" style=\"margin: 0\">")
             + body + QStringLiteral("</body>\n<!-- after --></html>"));
    WebBrowser &browser = fx->browser();
    QVERIFY(browser.MarkClean());
    // Counts the calls that read a slice; `__changeAtPoll` makes a change just before one.
    fx->eval(QStringLiteral("window.__polls = 0; (function () { var p = __folioChanges.poll;"
                            " __folioChanges.poll = function () { ++window.__polls;"
                            "  if (window.__changeAtPoll) { window.__changeAtPoll = false;"
                            "   document.body.insertAdjacentHTML('beforeend', '<p>added</p>'); }"
                            "  return p.apply(this, arguments); };"
                            "})()"));
    // What the callback delivers. The ended flag tells a callback that came without markup from
    // one that has not come yet.
    struct Read {
        bool ended = false;
        std::optional<QString> markup;
        qint64 generation = 0;
    };
    // Turns the asynchronous read into one that is waited for. The result is held by a shared
    // pointer that the callback owns too, so a callback arriving after a time-out still writes to
    // live memory.
    auto read = [&] {
        auto r = std::make_shared<Read>();
        browser.MarkupAsync([r](std::optional<QString> markup, qint64 generation) {
            r->ended = true;
            r->markup = std::move(markup);
            r->generation = generation;
        });
        // The QTRY macro returns without a value when it fails, which does not fit a lambda that
        // returns a result, so it sits in an inner lambda of its own. A failure leaves just that
        // one, which is why the callers check the ended flag again.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(r->ended, EngineFixture::kTimeoutMs); }();
        return r;
    };

    auto first = read();
    // Checks the flag and the optional before the next line dereferences the markup; after a
    // time-out the optional would be empty.
    QVERIFY(first->ended && first->markup);
    QCOMPARE(*first->markup, fx->eval(QStringLiteral("document.documentElement.outerHTML")).toString());
    QVERIFY(fx->eval(QStringLiteral("window.__polls")).toInt() > 0); // it was read in slices
    // The generation names the state of the page that the markup belongs to. With no change since
    // the read, it must be the current one.
    QCOMPARE(first->generation, browser.Changes().generation);

    // A paragraph added after the read has begun, before its first slice: the read still ends
    // with one page, the changed one (a page that keeps changing is still kept).
    fx->eval(QStringLiteral("window.__changeAtPoll = true"));
    // The wrapper above clears its flag before it adds the paragraph, so the change happens once,
    // just before the first slice, however many polls follow.
    auto changed = read();
    QVERIFY(changed->ended && changed->markup);
    // The paragraph goes in at the very end of the body, the part of the page a sliced read would
    // reach last.
    QVERIFY(changed->markup->contains(QStringLiteral("<p>added</p></body>")));
    QCOMPARE(*changed->markup, fx->eval(QStringLiteral("document.documentElement.outerHTML")).toString());
    // The number handed over must be that of the changed page. With the one from the start of the
    // read, a caller would file the new markup under the old state.
    QVERIFY(changed->generation > first->generation);
    QCOMPARE(changed->generation, browser.Changes().generation);
}

// ---- pasting ----------------------------------------------------------------------------------

void TestDom::pasteHTMLVerbatimAndUndoable_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("start"); // text offsets in #p
    QTest::addColumn<int>("end");
    QTest::addColumn<QString>("html");     // "%1": the range's own htmlText
    QTest::addColumn<QString>("expected"); // #p's inner markup afterwards
    QTest::addColumn<int>("undoSteps");

    const QString plain = QStringLiteral("abcd");
    // Offset 2 of "abcd" is between b and c, so the text node has to be split around the pasted
    // element.
    QTest::newRow("box at caret in text") << plain << 2 << 2 << kBox << "ab" + kBox + "cd" << 1;
    QTest::newRow("ruby at caret in text") << plain << 2 << 2 << kRuby << "ab" + kRuby + "cd" << 1;
    QTest::newRow("ruby at start") << plain << 0 << 0 << kRuby << kRuby + "abcd" << 1;
    QTest::newRow("ruby at end") << plain << 4 << 4 << kRuby << "abcd" + kRuby << 1;
    QTest::newRow("class span at caret") << plain << 1 << 1 << "<span class=\"c\">Y</span>"
                                         << "a<span class=\"c\">Y</span>bcd" << 1;
    QTest::newRow("picture at caret") << plain << 2 << 2 << "<img src=\"x.png\">"
                                      << "ab<img src=\"x.png\">cd" << 1;
    // The relative address must stay as written; an engine edit that resolved it against the
    // page's address would change the saved markup.
    QTest::newRow("link at caret") << plain << 2 << 2 << "<a href=\"sub/page.html\">t</a>"
                                   << "ab<a href=\"sub/page.html\">t</a>cd" << 1;
    QTest::newRow("over selection") << plain << 1 << 3 << kBox << "a" + kBox + "d" << 1;
    // Offsets 1 to 3 of "axyc" are the whole word "xy". The range's htmlText includes the b tags
    // then, so the box ends up around the bold element and not inside it.
    QTest::newRow("box around a whole bold word") << "a<b>xy</b>c" << 1 << 3 << "<span class=\"box\">%1</span>"
                                                  << "a<span class=\"box\"><b>xy</b></span>c" << 1;
    QTest::newRow("over bold selection") << "a<b>xy</b>c" << 1 << 3 << "<span class=\"c\"><b>xy</b></span>"
                                         << "a<span class=\"c\"><b>xy</b></span>c" << 1;
    // Offset 3 of "awxyzc" is behind a, w and x, which is inside the box between "wx" and "yz".
    // The box must not be split in two around the ruby.
    QTest::newRow("caret inside box keeps it whole")
        << "a<span style=\"border: 1px solid\">wxyz</span>c" << 3 << 3 << kRuby
        << "a<span style=\"border: 1px solid\">wx" + kRuby + "yz</span>c" << 1;
    QTest::newRow("caret inside link keeps it whole")
        << "a<a href=\"u\">wxyz</a>c" << 3 << 3 << kRuby << "a<a href=\"u\">wx" + kRuby + "yz</a>c" << 1;
    QTest::newRow("caret inside bold keeps the letters bold")
        << "a<b>wxyz</b>c" << 3 << 3 << kRuby << "a<b>wx" + kRuby + "yz</b>c" << 1;
    // Offsets count UTF-16 code units: a is one and the emoji two, so 3 is the place just before
    // b.
    QTest::newRow("caret after an emoji") << "a😀b" << 3 << 3 << kRuby << "a😀" + kRuby + "b" << 1;
    // With a start of -1 the end is a child index of #p: index 1 is the place between the b and
    // the i element, where there is no text node to hold the caret.
    QTest::newRow("caret between elements")
        << "<b>x</b><i>y</i>" << -1 << 1 << kRuby << "<b>x</b>" + kRuby + "<i>y</i>" << 1;
    // The br that keeps an empty paragraph open gives way to the pasted markup and does not stay
    // behind it.
    QTest::newRow("empty paragraph") << "<br>" << -1 << 0 << kRuby << kRuby << 1;
    // The markup lands exactly at the caret, not on the far side of a picture beside it.
    QTest::newRow("caret after a picture") << "ab<img src=\"x.png\">cd" << -1 << 2 << "X"
                                           << "ab<img src=\"x.png\">Xcd" << 1;
    QTest::newRow("caret before a picture") << "ab<img src=\"x.png\">cd" << -1 << 1 << "X"
                                            << "abX<img src=\"x.png\">cd" << 1;
    // Ordinary blanks beside the paste and inside the pasted markup stay ordinary blanks.
    QTest::newRow("blanks beside a selection") << "a bc d" << 2 << 4 << "<span class=\"c\">%1</span>"
                                               << "a <span class=\"c\">bc</span> d" << 1;
    QTest::newRow("blank before a caret") << "a b" << 2 << 2 << kRuby << "a " + kRuby + "b" << 1;
    QTest::newRow("blank after a caret") << "a b" << 1 << 1 << kRuby << "a" + kRuby + " b" << 1;
    QTest::newRow("blanks at the ends of pasted text") << "abcd" << 1 << 3 << "<ruby>bc<rt> b c </rt></ruby>"
                                                       << "a<ruby>bc<rt> b c </rt></ruby>d" << 1;
    // A two-letter link gives no letter to take along without leaving it: two undo steps there.
    QTest::newRow("caret inside two-letter link")
        << "a<a href=\"u\">wx</a>c" << 2 << 2 << kRuby << "a<a href=\"u\">w" + kRuby + "x</a>c" << 2;
}

// Pastes at the given place and checks the exact markup, then the caret, then the way back by Undo
// and forward again by Redo. That order matters: the undo count is right only if nothing else has
// edited the page since the paste.
void TestDom::pasteHTMLVerbatimAndUndoable()
{
    QFETCH(QString, body);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(QString, html);
    QFETCH(QString, expected);
    QFETCH(int, undoSteps);

    HtmlDocument doc = editable(QStringLiteral("<p id=\"p\">%1</p>").arg(body));
    if (start < 0) // a caret between child nodes of #p, at child index `end`
        fx->eval(QStringLiteral("var r=document.createRange();r.setStart(document.getElementById('p'),%1);"
                                "__folio.selectRange(r)")
                     .arg(end));
    else
        fx->setSelection(QStringLiteral("#p"), start, end);
    // Taken before the paste and still used after Undo and Redo, so it also shows that #p itself
    // is never swapped for a new element.
    HtmlElement p = *doc.getElementById(QStringLiteral("p"));
    // Taken from the body and not from #p, so anything an undo left behind beside the paragraph
    // would show.
    const QString before = doc.body()->innerHTML();

    TxtRange range = doc.selection()->createRange().asTxtRange();
    // QString::arg prints a warning when a string has no place marker, so it is called just for
    // the rows that have one. The range's markup is read before the paste replaces it.
    range.pasteHTML(html.contains(QLatin1String("%1")) ? html.arg(range.htmlText()) : html);
    range.select();
    QCOMPARE(p.innerHTML(), expected);
    // The selection ends where the paste ends: typing goes after the markup.
    QCOMPARE(doc.selection()->type(), QStringLiteral("None"));

    // Each row says how many steps its paste may take. For a value of 1, a paste the engine
    // recorded as a delete and an insert would still be half there after this loop.
    for (int i = 0; i < undoSteps; ++i)
        doc.execCommand(QStringLiteral("Undo"));
    QCOMPARE(doc.body()->innerHTML(), before);
    // One Redo here and one less than the undo count in the loop: with two undo steps that makes
    // two in all.
    doc.execCommand(QStringLiteral("Redo"));
    for (int i = 1; i < undoSteps; ++i)
        doc.execCommand(QStringLiteral("Redo"));
    // Redo replays the engine's own record of the edit, in which blanks at the edges of the
    // paste are no-break spaces; the paste itself put ordinary ones.
    QCOMPARE(p.innerHTML().replace(QLatin1String("&nbsp;"), QLatin1String(" ")), expected);
}

// Uses no editable helper: the document is not in design mode, where the engine's own editing
// commands would refuse to act, yet the paste must give the same markup. Undo is not asked for
// here.
void TestDom::pasteHTMLOutsideDesignMode()
{
    fx->load(page(QStringLiteral("<p id=p>abcd</p>")));
    HtmlDocument doc = fx->document();
    fx->setSelection(QStringLiteral("#p"), 2, 2);
    TxtRange range = doc.selection()->createRange().asTxtRange();
    range.pasteHTML(kRuby);
    QCOMPARE(doc.getElementById(QStringLiteral("p"))->innerHTML(), "ab" + kRuby + "cd");
}

// A paste replaces only what differs: handles to the elements beside it still name them, also
// where an element of the same kind now stands at their old place.
void TestDom::pasteKeepsHandlesAroundIt()
{
    // The text of #p reads "xabc def ghiy", so offsets 5 to 8 below are "def": one for the x,
    // three for abc and one for the blank.
    HtmlDocument doc = editable(
        QStringLiteral("<p id=\"p\"><span id=\"x\">x</span>abc def ghi<span id=\"y\">y</span></p>"));
    HtmlElement x = *doc.getElementById(QStringLiteral("x"));
    HtmlElement y = *doc.getElementById(QStringLiteral("y"));
    fx->setSelection(QStringLiteral("#p"), 5, 8);
    doc.selection()->createRange().asTxtRange().pasteHTML(kBox);
    QCOMPARE(doc.getElementById(QStringLiteral("p"))->innerHTML(),
             "<span id=\"x\">x</span>abc " + kBox + " ghi<span id=\"y\">y</span>");
    // The pasted box is a span as well. Before the paste y was the second span of #p, afterwards
    // it is the third, so a handle that went by position would now name the box.
    QCOMPARE(x.getAttribute(QStringLiteral("id")), QStringLiteral("x"));
    QCOMPARE(y.getAttribute(QStringLiteral("id")), QStringLiteral("y"));
}

// ---- text range reads -------------------------------------------------------------------------

void TestDom::rangeReads_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<QString>("htmlText");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("parentTag");

    QTest::newRow("caret") << "ab<b>cd</b>" << 1 << 1 << ""
                           << ""
                           << "P";
    // Offset 3 of "abcd" is behind c, inside the b element, so the parent is B although nothing is
    // selected.
    QTest::newRow("caret in bold") << "ab<b>cd</b>" << 3 << 3 << ""
                                   << ""
                                   << "B";
    // The range cuts through the bold word. Its markup is still well formed, with the b element
    // closed around the c, and the parent is the paragraph, which holds both ends.
    QTest::newRow("across bold") << "ab<b>cd</b>" << 1 << 3 << "b<b>c</b>"
                                 << "bc"
                                 << "P";
    // Part of a bold word gives bare text without the b tags; compare the next row, where the
    // whole word is selected.
    QTest::newRow("inside bold") << "ab<b>cde</b>" << 3 << 5 << "de"
                                 << "de"
                                 << "B";
    // With the element's whole text selected, htmlText takes its tags along while parentElement
    // still names that element. A paste that wraps htmlText relies on this to keep the formatting.
    QTest::newRow("whole bold word") << "ab<b>cd</b>ef" << 2 << 4 << "<b>cd</b>"
                                     << "cd"
                                     << "B";
    // Both nested elements are filled by the selection, so both are in the markup; the parent is
    // the innermost one.
    QTest::newRow("whole bold italic word") << "ab<b><i>cd</i></b>ef" << 2 << 4 << "<b><i>cd</i></b>"
                                            << "cd"
                                            << "I";
    QTest::newRow("whole link text") << "ab<a href=\"u\">cd</a>" << 2 << 4 << "<a href=\"u\">cd</a>"
                                     << "cd"
                                     << "A";
}

// The three reads are made on one range in turn, so none of them may move it or change the page.
void TestDom::rangeReads()
{
    QFETCH(QString, body);
    QFETCH(int, start);
    QFETCH(int, end);
    HtmlDocument doc = editable(QStringLiteral("<p id=\"p\">%1</p>").arg(body));
    fx->setSelection(QStringLiteral("#p"), start, end);
    TxtRange range = doc.selection()->createRange().asTxtRange();
    // QTEST fetches the expected value from the named column itself, so these columns need no
    // QFETCH.
    QTEST(range.htmlText(), "htmlText");
    QTEST(range.text(), "text");
    QTEST(range.parentElement()->tagName(), "parentTag");
}

void TestDom::moveToElementTextPutsCaretAfterPicture()
{
    HtmlDocument doc = editable(QStringLiteral("<p id=p>ab<img id=i src=x.png>cd</p>"));
    // The caret starts before "ab", so a moveToElementText that did nothing would put the letter
    // there and fail the test.
    fx->setSelection(QStringLiteral("#p"), 0, 0);
    TxtRange range = doc.selection()->createRange().asTxtRange();
    // A picture has no content to cover, so the range goes around the picture itself; its end is
    // then the place right behind it, which is what the collapse to the end keeps.
    range.moveToElementText(*doc.getElementById(QStringLiteral("i")));
    range.collapse(false);
    // The command below works on the page's selection, not on the range object, so the range has
    // to be selected first.
    range.select();
    doc.execCommand(QStringLiteral("InsertText"), false, QStringLiteral("Z"));
    QCOMPARE(doc.getElementById(QStringLiteral("p"))->innerHTML(), QStringLiteral("ab<img id=\"i\" src=\"x.png\">Zcd"));

    // For an element with content the range covers that content.
    range.moveToElementText(*doc.getElementById(QStringLiteral("p")));
    // The same range object is used again after the edit and reads the current text; the picture
    // adds nothing to it.
    QCOMPARE(range.text(), QStringLiteral("abZcd"));
}

void TestDom::clickSelectsPicture()
{
    // The width and height give the click an area to hit without depending on x.png being loaded.
    HtmlDocument doc = editable(QStringLiteral("<p>text <img id=i src=x.png width=120 height=90> text</p>"));
    fx->click(QStringLiteral("#i"));
    // The click travels through the engine's input handling, so the selection appears some time
    // later and is polled for.
    QTRY_COMPARE(doc.selection()->type(), QStringLiteral("Control"));
    QCOMPARE(doc.selection()->createRange().asControlRange().item(0).getAttribute(QStringLiteral("id")),
             QStringLiteral("i"));

    // Not in design mode: a click selects nothing.
    doc.setDesignMode(QStringLiteral("Off"));
    // Clears the picture selection left from the first part, which would otherwise still be
    // reported. The counter is needed because a selection type of None would also be seen if the
    // click had not arrived yet.
    fx->eval(QStringLiteral("getSelection().removeAllRanges(); window.__downs = 0;"
                            "document.addEventListener('mousedown', function () { ++window.__downs; })"));
    fx->click(QStringLiteral("#i"));
    QTRY_COMPARE(fx->eval(QStringLiteral("window.__downs")).toInt(), 1); // the click has arrived
    QVERIFY(fx->settle());
    QCOMPARE(doc.selection()->type(), QStringLiteral("None"));
}

// ---- elements, collections, styles ------------------------------------------------------------

void TestDom::elementsAndCollections()
{
    fx->load(QStringLiteral("<html><head><title>t</title></head><body><p id=p class=c>x<b>y</b></p></body></html>"));
    HtmlDocument doc = fx->document();
    HtmlElement html = *doc.documentElement();
    QCOMPARE(html.tagName(), QStringLiteral("HTML"));
    // The html element's parent is the document, which is not an element, so the result is empty
    // and not a handle.
    QVERIFY(!html.parentElement());
    QCOMPARE(doc.body()->parentElement()->tagName(), QStringLiteral("HTML"));

    ElementCollection heads = *doc.getElementsByTagName(QStringLiteral("HEAD"));
    QCOMPARE(heads.length(), 1);
    // An index just past the end gives a null object. A control range differs here: an index
    // beyond its end throws, as one of the failing rows shows.
    QVERIFY(heads.item(1).isNull());
    HtmlElement head = heads.item(0).asElement();
    // The base element must come before whatever the head already holds, here the title; the check
    // on the start of the innerHTML proves it.
    head.insertAdjacentHTML(QStringLiteral("afterBegin"), QStringLiteral("<base href=\"file:///w/\">"));
    QCOMPARE(doc.getElementsByTagName(QStringLiteral("BASE"))->length(), 1);
    QVERIFY(head.innerHTML().startsWith(QStringLiteral("<base href=\"file:///w/\">")));
    // A tag name without matches gives an empty collection and no error, while getElementById
    // gives an empty optional for an id that is missing.
    QCOMPARE(doc.getElementsByTagName(QStringLiteral("nosuch"))->length(), 0);

    HtmlElement p = *doc.getElementById(QStringLiteral("p"));
    QVERIFY(!doc.getElementById(QStringLiteral("missing")));
    QCOMPARE(p.getAttribute(QStringLiteral("class")), QStringLiteral("c"));
    // A missing attribute reads as an empty string; QCOMPARE sees a null and an empty QString as
    // equal, so the two are not told apart here.
    QCOMPARE(p.getAttribute(QStringLiteral("title")), QString());
    p.setAttribute(QStringLiteral("title"), QStringLiteral("a \"q\" & <b>"));
    QCOMPARE(p.getAttribute(QStringLiteral("title")), QStringLiteral("a \"q\" & <b>"));
    // A number goes in through the variant and comes back as text, since an attribute holds
    // nothing else.
    p.setAttribute(QStringLiteral("width"), 300);
    QCOMPARE(p.getAttribute(QStringLiteral("width")), QStringLiteral("300"));
    // Without its id the element can no longer be looked up, but the handle p goes on working, as
    // the outerHTML read next shows.
    p.removeAttribute(QStringLiteral("id"));
    QVERIFY(!doc.getElementById(QStringLiteral("p")));
    // The escaping is that of an attribute value: the quotes and the ampersand are replaced, the
    // angle brackets are left alone. The attributes keep the order in which they were set.
    QCOMPARE(p.outerHTML(),
             QStringLiteral("<p class=\"c\" title=\"a &quot;q&quot; &amp; <b>\" width=\"300\">x<b>y</b></p>"));

    // The same element reached twice is one object.
    QCOMPARE(doc.body()->id(), doc.body()->id());
}

void TestDom::styles()
{
    // The property name is written in capitals and compared in lower case below, so the test does
    // not depend on how the engine spells a style it was given.
    fx->load(page(QStringLiteral("<span id=s style=\"BORDER-BOTTOM: 1px solid\">x</span>")));
    HtmlDocument doc = fx->document();
    Style style = doc.getElementById(QStringLiteral("s"))->style();
    QVERIFY(style.cssText().toLower().contains(QLatin1String("border-bottom")));
    // Written as a hex colour but read back as rgb(255, 0, 0), the form in which the engine writes
    // out a colour.
    style.setBackgroundColor(QStringLiteral("#FF0000"));
    style.setBackgroundImage(QStringLiteral("url(\"file:///tmp/a%20b.png\")"));
    // Takes the script spelling of a property, backgroundSize, which comes back from cssText as
    // background-size.
    style.setAttribute(QStringLiteral("backgroundSize"), QStringLiteral("cover"), 0);
    const QString css = style.cssText();
    QVERIFY2(css.contains(QLatin1String("background-color: rgb(255, 0, 0)")), qPrintable(css));
    QVERIFY2(css.contains(QLatin1String("background-image: url(\"file:///tmp/a%20b.png\")")), qPrintable(css));
    QVERIFY2(css.contains(QLatin1String("background-size: cover")), qPrintable(css));
}

// In an editable page a style change (the body's too) comes off with one Undo, leaves the text
// around it as it was, and the handles go on with the element.
void TestDom::styleChangeIsOneUndoStep_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("id");

    QTest::newRow("box between blanks")
        << "<p>a <span id=\"e\" style=\"border: 1px solid\">x <b id=\"k\">y</b></span> c</p>"
        << "e";
    QTest::newRow("box ending a paragraph") << "<p>a<span id=\"e\" style=\"border: 1px solid\">xy</span></p>"
                                            << "e";
    QTest::newRow("picture") << "<p>a<img id=\"e\" src=\"x.png\">c</p>"
                             << "e";
    // The empty id stands for the body itself, which has none.
    QTest::newRow("body") << "<p>a</p>"
                          << "";
}

// Sets two properties one after the other on one element, checks that nothing else in the markup
// moved, and then takes both off by two undos.
void TestDom::styleChangeIsOneUndoStep()
{
    QFETCH(QString, body);
    QFETCH(QString, id);

    // In standards mode the engine ends a paragraph with a line break behind an inline box.
    fx->load(QStringLiteral("<!DOCTYPE html>") + page(body));
    HtmlDocument doc = fx->document();
    doc.setDesignMode(QStringLiteral("On"));
    const QString before = doc.body()->innerHTML();
    HtmlElement el = id.isEmpty() ? *doc.body() : *doc.getElementById(id);
    // Puts the caret inside the element to be styled. A picture has no text to put it in, and the
    // body row needs none.
    if (!id.isEmpty() && el.tagName() != u"IMG")
        fx->setSelection(QLatin1Char('#') + id, 1);
    Style style = el.style();
    const QString styleBefore = style.cssText();
    style.setBackgroundColor(QStringLiteral("#0000FF"));
    style.setAttribute(QStringLiteral("backgroundSize"), QStringLiteral("cover"), 0);
    QVERIFY(style.cssText().contains(QLatin1String("background-color: rgb(0, 0, 255)")));
    QVERIFY(el.outerHTML().contains(QLatin1String("background-size: cover")));
    // Skipped for the body, whose own style attribute is not part of its innerHTML.
    if (!id.isEmpty()) {
        // The handle must still name the element now in the page, even if the styling went through
        // an edit that replaced the markup.
        QCOMPARE(doc.getElementById(id)->id(), el.id());
        // The optional semicolon and blank belong to a style that was there before: "border: 1px
        // solid; background-color: ...; background-size: cover;" shrinks back to "border: 1px
        // solid". A picture without a style is left with an empty style attribute, which the
        // second removal takes away.
        static const QRegularExpression added(
            QStringLiteral(";? ?background-color: rgb\\(0, 0, 255\\); background-size: cover;"));
        QCOMPARE(doc.body()->innerHTML().remove(added).remove(QStringLiteral(" style=\"\"")), before);
    }
    // Two undos for two property changes, one each; had a change been recorded in several steps,
    // some of it would remain.
    doc.execCommand(QStringLiteral("Undo"));
    doc.execCommand(QStringLiteral("Undo"));
    QCOMPARE(doc.body()->innerHTML(), before);
    // For the body row this is the check that counts, as the comparison above cannot see the
    // body's own style.
    QCOMPARE(style.cssText(), styleBefore);
}

// Typed text, a style change and typed text again: each Ctrl+Z takes back one of them, newest
// first, and each Ctrl+Y puts one back; the typing goes on where the caret was.
void TestDom::styleStepKeepsItsPlaceInTheHistory()
{
    fx->load(page(QStringLiteral("<p id=\"p\">ab<span id=\"e\" style=\"border: 1px solid\">cd</span></p>")));
    HtmlDocument doc = fx->document();
    doc.setDesignMode(QStringLiteral("On"));
    QWidget *keys = fx->browser().widget()->focusProxy();
    QVERIFY(keys);
    keys->setFocus();
    const auto markup = [&] { return doc.body()->innerHTML(); };
    // Grows to four snapshots: as loaded, after x, after the style change and after y. The undo
    // and redo loops walk through this list.
    QStringList states{markup()};
    // Offset 1 in "cd" is between c and d, so the typed letters are expected there.
    fx->setSelection(QStringLiteral("#e"), 1);
    QTest::keyClick(keys, Qt::Key_X);
    // A typed key takes effect later, so the test waits for the markup to change; without that the
    // next snapshot could miss the letter.
    QTRY_VERIFY(markup() != states.last());
    states << markup();
    doc.getElementById(QStringLiteral("e"))->style().setBackgroundColor(QStringLiteral("#0000FF"));
    states << markup();
    QVERIFY(states.last().contains(QLatin1String("background-color")));
    // The caret is not set again after the style change: y has to land right behind x, giving
    // "cxyd".
    QTest::keyClick(keys, Qt::Key_Y);
    QTRY_VERIFY(markup() != states.last());
    states << markup();
    QCOMPARE(states.last(), QStringLiteral("<p id=\"p\">ab<span id=\"e\" style=\"border: 1px solid; "
                                           "background-color: rgb(0, 0, 255);\">cxyd</span></p>"));
    // Starts at index 2, the state before the last one: the three undos go to states 2, 1 and 0,
    // and each is awaited before the next key, so a step that took back too much would be noticed.
    for (int i = states.size() - 2; i >= 0; --i) {
        QTest::keyClick(keys, Qt::Key_Z, Qt::ControlModifier);
        QTRY_COMPARE(markup(), states.at(i));
    }
    // The way forward again through states 1, 2 and 3, with the style change in its place between
    // the two letters.
    for (int i = 1; i < states.size(); ++i) {
        QTest::keyClick(keys, Qt::Key_Y, Qt::ControlModifier);
        QTRY_COMPARE(markup(), states.at(i));
    }
}

// ---- commands ---------------------------------------------------------------------------------

void TestDom::commands_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("expected"); // #p's outer markup afterwards

    QTest::newRow("bold") << "Bold" << QVariant() << "<p id=\"p\">a<b>bc</b>d</p>";
    QTest::newRow("font size") << "FontSize" << QVariant(5) << "<p id=\"p\">a<font size=\"5\">bc</font>d</p>";
    // The value is given in capitals; the engine writes the colour back in lower case.
    QTest::newRow("fore colour") << "ForeColor" << QVariant(QStringLiteral("#FF8001"))
                                 << "<p id=\"p\">a<font color=\"#ff8001\">bc</font>d</p>";
    // Works on the paragraph and not on the selected letters, so the style lands on the p element.
    QTest::newRow("justify") << "JustifyCenter" << QVariant() << "<p id=\"p\" style=\"text-align: center;\">abcd</p>";
    // The address keeps its blank and stays relative, neither encoded nor resolved.
    QTest::newRow("link") << "CreateLink" << QVariant(QStringLiteral("sub/a b.html"))
                          << "<p id=\"p\">a<a href=\"sub/a b.html\">bc</a>d</p>";
    // The rule takes the place of the selected "bc" and splits the paragraph: the first half keeps
    // the id, the second gets none, and no value is needed.
    QTest::newRow("rule without value") << "InsertHorizontalRule" << QVariant() << "<p id=\"p\">a</p><hr><p>d</p>";
}

void TestDom::commands()
{
    QFETCH(QString, command);
    QFETCH(QVariant, value);
    HtmlDocument doc = editable(QStringLiteral("<p id=\"p\">abcd</p>"));
    fx->setSelection(QStringLiteral("#p"), 1, 3);
    QVERIFY(doc.queryCommandSupported(command));
    QVERIFY(doc.execCommand(command, false, value));
    // Reads the whole body and not just #p, since a command may add elements beside the paragraph.
    const QString body = doc.body()->innerHTML();
    QTEST(body, "expected");
}

// ---- document writing, window ------------------------------------------------------------------

void TestDom::writeReplacesDocumentAtOnce()
{
    const QString url = fx->load(page(QStringLiteral("<p>old</p>")));
    HtmlDocument doc = fx->document();
    doc.setDesignMode(QStringLiteral("On"));
    // Set up after the load has ended, so its own signals are not counted and whatever arrives
    // comes from the writing.
    QSignalSpy before(&fx->browser(), &WebBrowser::BeforeNavigate2);
    QSignalSpy complete(&fx->browser(), &WebBrowser::DocumentComplete);

    doc.clear();
    doc.write(QStringLiteral("<html><head><title>新規</title></head><body><p id=n>new</p></body></html>"));
    doc.close();
    // Read right after close with no wait in between: the new page has to be in place when the
    // call returns. The same document handle is used throughout, so writing must not make it
    // stale.
    QCOMPARE(doc.documentElement()->outerHTML(),
             QStringLiteral("<html><head><title>新規</title></head><body><p id=\"n\">new</p></body></html>"));
    QCOMPARE(doc.designMode(), QStringLiteral("On"));
    // Written content keeps the address of the page it replaced, so relative links still resolve
    // against the same folder.
    QCOMPARE(fx->eval(QStringLiteral("document.URL")).toString(), url);

    // The editor's own listeners came back: a click on a picture still selects it.
    doc.body()->insertAdjacentHTML(QStringLiteral("beforeEnd"),
                                   QStringLiteral("<img id=i src=x.png width=50 height=50>"));
    // An event sent by script is handled before dispatchEvent returns, so the selection type can
    // be read in the same evaluation.
    QVERIFY(fx->eval(QStringLiteral("var e=document.getElementById('i');"
                                    "e.dispatchEvent(new MouseEvent('mousedown',{bubbles:true,button:0}));"
                                    "__folio.selectionType()"))
                .toString()
            == QLatin1String("Control"));
    // Signals of a navigation would come late; counting them at once would find none even if one
    // had been started.
    QVERIFY(fx->settle());
    QCOMPARE(before.count(), 0);
    QCOMPARE(complete.count(), 0);
}

void TestDom::parentWindowProperty()
{
    fx->load(page(QStringLiteral("<p>x</p>")));
    Window window = *fx->document().parentWindow();
    window.setProperty(QStringLiteral("onbeforeunload"), QVariant());
    // Compared strictly, so an undefined value would not pass for null.
    QCOMPARE(fx->eval(QStringLiteral("window.onbeforeunload === null")).toBool(), true);
    window.setProperty(QStringLiteral("folioValue"), QStringLiteral("v"));
    QCOMPARE(fx->eval(QStringLiteral("window.folioValue")).toString(), QStringLiteral("v"));
}

// ---- failures ---------------------------------------------------------------------------------

void TestDom::failingCalls_data()
{
    // The failing call is kept as a function because it may run only inside the test, once the
    // page is loaded and the catch is in place.
    QTest::addColumn<DomCall>("call");
    QTest::addColumn<QString>("message"); // exact when it has no ":", else its start

    // These helpers take the fixture as an argument and fetch fresh handles when the row runs; no
    // page of the test is loaded while the rows are built. The rows capture them by copy, since
    // they outlive this function.
    auto doc = [](EngineFixture &f) { return f.document(); };
    auto el = [](EngineFixture &f, const char *id) { return *f.document().getElementById(QLatin1String(id)); };
    // Has no colon, so the test compares it as the complete message and not as a beginning.
    const QString unsupported = QStringLiteral("Interface はサポートされていません");

    QTest::newRow("document as text range") << DomCall([=](EngineFixture &f) {
        DomObject o = doc(f);
        o.asTxtRange();
    }) << unsupported;
    QTest::newRow("element as control range")
        << DomCall([=](EngineFixture &f) { el(f, "p").asControlRange(); }) << unsupported;
    QTest::newRow("text range as control range") << DomCall([=](EngineFixture &f) {
        f.setSelection(QStringLiteral("#p"), 0, 1);
        doc(f).selection()->createRange().asControlRange();
    }) << unsupported;
    QTest::newRow("control range as text range") << DomCall([=](EngineFixture &f) {
        f.selectNode(QStringLiteral("img"));
        doc(f).selection()->createRange().asTxtRange();
    }) << unsupported;
    // The control range holds one picture, so index 3 is past its end.
    QTest::newRow("collection item as element") << DomCall([=](EngineFixture &f) {
        f.selectNode(QStringLiteral("img"));
        doc(f).selection()->createRange().asControlRange().item(3);
    }) << "ControlRange.item:";
    QTest::newRow("bad design mode") << DomCall([=](EngineFixture &f) {
        doc(f).setDesignMode(QStringLiteral("Maybe"));
    }) << "HtmlDocument.setDesignMode:";
    QTest::newRow("unknown command") << DomCall([=](EngineFixture &f) { doc(f).execCommand(QStringLiteral("NoSuch")); })
                                     << "HtmlDocument.execCommand:";
    // A name may not begin with a digit or hold a blank. The name of the DOM error is part of the
    // expected text, so the script's own error has to come through.
    QTest::newRow("bad attribute name") << DomCall([=](EngineFixture &f) {
        el(f, "p").setAttribute(QStringLiteral("1 bad"), QStringLiteral("x"));
    }) << "HtmlElement.setAttribute: InvalidCharacterError";
    QTest::newRow("bad insert position") << DomCall([=](EngineFixture &f) {
        el(f, "p").insertAdjacentHTML(QStringLiteral("middle"), QStringLiteral("<b>x</b>"));
    }) << "HtmlElement.insertAdjacentHTML: SyntaxError";
    // Only the document lies around the root element, and it takes no second element, so there is
    // no place to insert.
    QTest::newRow("insert beside the root") << DomCall([=](EngineFixture &f) {
        f.document().documentElement()->insertAdjacentHTML(QStringLiteral("afterEnd"), QStringLiteral("<p>x</p>"));
    }) << "HtmlElement.insertAdjacentHTML: NoModificationAllowedError";
    QTest::newRow("unknown style property") << DomCall([=](EngineFixture &f) {
        el(f, "p").style().setAttribute(QStringLiteral("noSuchThing"), QStringLiteral("cover"));
    }) << "Style.setAttribute:";
    QTest::newRow("bad colour") << DomCall([=](EngineFixture &f) {
        el(f, "p").style().setBackgroundColor(QStringLiteral("not a colour"));
    }) << "Style.setBackgroundColor:";
    // A default-made HtmlElement names no object; the error is reported under the range method
    // that was given it.
    QTest::newRow("move to no element") << DomCall([=](EngineFixture &f) {
        doc(f).selection()->createRange().asTxtRange().moveToElementText(HtmlElement());
    }) << "TxtRange.moveToElementText:";
    // Here the handle itself is empty, and the message names DomObject, not HtmlElement.
    QTest::newRow("call on none") << DomCall([](EngineFixture &) { HtmlElement().tagName(); }) << "DomObject.tagName:";
    // The second page has a p with the same id. The old handle must fail and not quietly answer
    // for the new page's element.
    QTest::newRow("handle of a page left") << DomCall([=](EngineFixture &f) {
        HtmlElement old = el(f, "p");
        f.load(page(QStringLiteral("<p id=p>other</p>")), QStringLiteral("other.html"));
        old.outerHTML();
    }) << "HtmlElement.outerHTML: このオブジェクトは前のページのものです";
    // A document handle goes stale in the same way, so it must be fetched again after each load.
    QTest::newRow("document of a page left") << DomCall([=](EngineFixture &f) {
        HtmlDocument old = doc(f);
        f.load(page(QStringLiteral("<p id=p>other</p>")), QStringLiteral("other.html"));
        old.body();
    }) << "HtmlDocument.body: このオブジェクトは前のページのものです";
}

// Loads a fresh page for each row, as some rows leave for another page or change the selection.
// The picture is there for the rows that need a control range.
void TestDom::failingCalls()
{
    QFETCH(DomCall, call);
    QFETCH(QString, message);
    editable(QStringLiteral("<p id=p>abc<img src=x.png></p>"));
    try {
        call(*fx);
        // Reached when the call returned normally, which is a failure here. An exception of
        // another type is not caught and fails the test as well.
        QFAIL("no error");
    } catch (const EngineError &e) {
        if (message.contains(QLatin1Char(':')))
            QVERIFY2(e.message().startsWith(message), qPrintable(e.message()));
        else
            QCOMPARE(e.message(), message);
    }
}

// Makes the application object that the engine's widgets need and runs the slots in the order of
// their declaration. The moc file is included below because the Q_OBJECT class is declared in this
// source file and not in a header.
QTEST_MAIN(TestDom)
#include "tst_dom.moc"
