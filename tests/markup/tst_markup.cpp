// Templates, the base element, the save cleaning and the escaping helpers.

#include "common/referenceclean.h"
#include "markup/markup.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QtTest>

using namespace folio;
using namespace Qt::StringLiterals;

using folio::test::referenceClean;

// Checks the markup library's string functions by comparing whole result strings. Most checks come
// in pairs: Qt Test calls the slot ending in _data first, then runs the slot of the same name once
// for each row it added. Cleaning is held to a second measure as well: referenceClean is run on
// the same texts, random and systematic ones included, and the two results must be equal. The
// slots share no members, so each of them can run alone.
class TestMarkup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void templates_data();
    void templates();
    void templatesEscapeWhatTheyFillIn();

    void clean_data();
    void clean();
    void cleanAgreesWithThePlainWay();
    void cleanFindsTheAttributeAnywhere();
    void cleanNeverLengthens();
    void cleanLargeText();

    void loadedLineEnd_data();
    void loadedLineEnd();
    void declaringUtf8_data();
    void declaringUtf8();

    void escapeHtml_data();
    void escapeHtml();
    void escapeCss_data();
    void escapeCss();
};

// ---- templates ---------------------------------------------------------------------------------

void TestMarkup::templates_data()
{
    // The columns are QString, so Qt Test turns the plain literals streamed into a row from UTF-8
    // into QString. Values must be streamed in the order in which the columns are added here.
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("exeName");
    QTest::addColumn<QString>("defaultDocument");
    QTest::addColumn<QString>("newDocument");
    QTest::addColumn<QString>("base");

    QTest::newRow("windows folio.exe")
        << "file:///C:/Tools/folio/"
        << "folio"
        << R"(<!DOCTYPE html><html><head><meta charset="utf-8"><base href="file:///C:/Tools/folio/"><title>folio</title></head><body><p>&nbsp;</p></body></html>)"
        << R"(<!DOCTYPE html><html><head><meta charset="utf-8"><base href="file:///C:/Tools/folio/"><title>New Document</title></head><body><p>&nbsp;</p></body></html>)"
        << R"(<base href="file:///C:/Tools/folio/">)";
    // The dot in the name stays: the title is the whole "my.editor", not cut at the dot as if an
    // extension followed.
    QTest::newRow("windows my.editor.exe")
        << "file:///C:/Tools/my.editor/"
        << "my.editor"
        << R"(<!DOCTYPE html><html><head><meta charset="utf-8"><base href="file:///C:/Tools/my.editor/"><title>my.editor</title></head><body><p>&nbsp;</p></body></html>)"
        << R"(<!DOCTYPE html><html><head><meta charset="utf-8"><base href="file:///C:/Tools/my.editor/"><title>New Document</title></head><body><p>&nbsp;</p></body></html>)"
        << R"(<base href="file:///C:/Tools/my.editor/">)";
    // Folder and name are separate inputs: the base ends in folio-pages while the title is just
    // folio.
    QTest::newRow("posix folio")
        << "file:///opt/tools/folio-pages/"
        << "folio"
        << R"(<!DOCTYPE html><html><head><meta charset="utf-8"><base href="file:///opt/tools/folio-pages/"><title>folio</title></head><body><p>&nbsp;</p></body></html>)"
        << R"(<!DOCTYPE html><html><head><meta charset="utf-8"><base href="file:///opt/tools/folio-pages/"><title>New Document</title></head><body><p>&nbsp;</p></body></html>)"
        << R"(<base href="file:///opt/tools/folio-pages/">)";
    // Letters outside ASCII go into the base and the title as they are, without percent escapes or
    // character references.
    QTest::newRow("posix kanji")
        << "file:///home/漢字/エディタ-pages/"
        << "エディタ"
        << R"(<!DOCTYPE html><html><head><meta charset="utf-8"><base href="file:///home/漢字/エディタ-pages/"><title>エディタ</title></head><body><p>&nbsp;</p></body></html>)"
        << R"(<!DOCTYPE html><html><head><meta charset="utf-8"><base href="file:///home/漢字/エディタ-pages/"><title>New Document</title></head><body><p>&nbsp;</p></body></html>)"
        << R"(<base href="file:///home/漢字/エディタ-pages/">)";
}

// Fetches just the two inputs; QTEST looks up the expected text itself by column name. The URL
// alone decides the new document and the base element, and the name enters only the default
// document's title.
void TestMarkup::templates()
{
    QFETCH(QString, url);
    QFETCH(QString, exeName);
    QTEST(DefaultDocumentHTML(url, exeName), "defaultDocument");
    QTEST(NewDocumentHTML(url), "newDocument");
    QTEST(BaseElementHTML(url), "base");
}

void TestMarkup::templatesEscapeWhatTheyFillIn()
{
    // The page ends up with exactly the folder's URL as its base and the name as its title.
    const QString url = u"file:///home/a&b \"c\"/x&amp;<y>/folio-pages/"_s;
    // An ampersand already followed by "amp;" is escaped again, so x&amp; in the folder's name
    // becomes x&amp;amp;. Leaving it alone would make the parser read back a plain x&, which is
    // another folder.
    QCOMPARE(BaseElementHTML(url),
             u"<base href=\"file:///home/a&amp;b &quot;c&quot;/x&amp;amp;&lt;y&gt;/folio-pages/\">"_s);
    QCOMPARE(
        DefaultDocumentHTML(u"file:///x/"_s, u"<b>&copy;"_s),
        u"<!DOCTYPE html><html><head><meta charset=\"utf-8\"><base href=\"file:///x/\"><title>&lt;b&gt;&amp;copy;</title></head><body><p>&nbsp;</p></body></html>"_s);
    // The new document must hold the base element exactly as BaseElementHTML writes it, so the
    // escaping checked above covers the page too.
    QVERIFY(NewDocumentHTML(url).contains(BaseElementHTML(url)));
}

// ---- cleaning ----------------------------------------------------------------------------------

void TestMarkup::clean_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output");

    // The attribute goes with its value, in every letter case and every form of value.
    QTest::newRow("quoted true") << R"(<body contentEditable="true"><p>x</p></body>)"
                                 << R"(<body><p>x</p></body>)";
    QTest::newRow("unquoted TRUE in capitals") << R"(<DIV CONTENTEDITABLE=TRUE>a</DIV>)"
                                               << R"(<DIV>a</DIV>)";
    // The white space before the attribute goes with it and the space after it stays, which leaves
    // one space between class and id.
    QTest::newRow("quoted false between attributes") << R"(<div class="a" contenteditable="false" id="b">)"
                                                     << R"(<div class="a" id="b">)";
    // A name that differs from the attribute's in its eighth letter only is another attribute.
    QTest::newRow("eighth letter differs") << R"(<p contenteditable content,ditable="x" class="a">x</p>)"
                                           << R"(<p content,ditable="x" class="a">x</p>)";
    QTest::newRow("unquoted false") << R"(<div contenteditable=false>a</div>)"
                                    << R"(<div>a</div>)";
    QTest::newRow("single quotes") << R"(<div contentEditable='true'>a</div>)"
                                   << R"(<div>a</div>)";
    QTest::newRow("no value") << R"(<span contenteditable>c</span>)"
                              << R"(<span>c</span>)";
    QTest::newRow("empty value, as the engine writes it") << R"(<span contenteditable="">c</span>)"
                                                          << R"(<span>c</span>)";
    QTest::newRow("other value") << R"(<div contenteditable="plaintext-only">)"
                                 << R"(<div>)";
    // White space on both sides of the equals sign belongs to the attribute. If reading stopped at
    // the name, the rest, = "true", would stay behind in the tag.
    QTest::newRow("spaces around =") << R"(<div contentEditable = "true" id=x>)"
                                     << R"(<div id=x>)";
    // A closing bracket right after the equals sign ends the tag; it is not taken as the value, so
    // it must still be there afterwards.
    QTest::newRow("= and nothing") << R"(<p contenteditable=>)"
                                   << R"(<p>)";
    // A tab counts as the white space before the attribute just as a space does.
    QTest::newRow("tab before") << "<div\tcontenteditable=\"true\">"
                                << "<div>";
    // The line break before the name goes and the one after it stays, so class still starts on a
    // line of its own.
    QTest::newRow("line break before and after") << "<div\r\ncontenteditable\r\nclass=\"a\">"
                                                 << "<div\r\nclass=\"a\">";
    // The name is matched without regard to ASCII case, while the element names around it keep
    // their spelling.
    QTest::newRow("several in every case")
        << R"(<a contenteditable="true"><b CONTENTEDITABLE="FALSE"><i ContentEditable><u cOnTeNtEdItAbLe=tRuE>)"
        << R"(<a><b><i><u>)";
    // Repeated attributes all go. Removing just the first would bring the second into force, since
    // an HTML parser keeps the first of several attributes with one name.
    QTest::newRow("twice in one tag") << R"(<p contenteditable="true" contenteditable="false" contenteditable>)"
                                      << R"(<p>)";
    // A closing bracket inside a quoted value does not end the tag. A scan that stopped at a>b
    // would miss the attribute that follows. The double quotes inside the single-quoted value
    // likewise start nothing.
    QTest::newRow("value holding > and quotes") << R"(<p title="a>b" contenteditable data-x='say "hi"'>)"
                                                << R"(<p title="a>b" data-x='say "hi"'>)";
    // An attribute may begin right after the closing quote of the one before. There is no white
    // space in front to remove, and the space after it goes on separating a from b.
    QTest::newRow("no space after a quoted value") << R"(<p a="1"contenteditable="x" b>)"
                                                   << R"(<p a="1" b>)";
    // The tag is still read the same: nothing joins the name or value before the attribute.
    QTest::newRow("a name straight after") << R"(<p contenteditable="x"b="2">)"
                                           << R"(<p b="2">)";
    // The space before the attribute stays here. Without it the result would read a=1/, and the
    // slash would become part of the unquoted value.
    QTest::newRow("unquoted value before a slash") << R"(<br a=1 contenteditable/>)"
                                                   << R"(<br a=1 />)";
    // A slash separates attributes as white space does, so the name behind it is found; the slash
    // itself stays.
    QTest::newRow("after a slash") << R"(<p/contenteditable>)"
                                   << R"(<p/>)";
    QTest::newRow("base element untouched")
        << R"(<html><head><base href="file:///C:/Tools/folio/"></head><body contenteditable="true"></body></html>)"
        << R"(<html><head><base href="file:///C:/Tools/folio/"></head><body></body></html>)";
    // The second occurrence stands in the text after the tag and stays, though the name is spelled
    // in full.
    QTest::newRow("non-ASCII around") << R"(<p 漢字 contentEditable="true">日本語 contenteditable</p>)"
                                      << R"(<p 漢字>日本語 contenteditable</p>)";
    // The attribute goes even when the text ends before the tag is closed, and no closing bracket
    // is added.
    QTest::newRow("cut off at the end") << R"(<p contenteditable)"
                                        << R"(<p)";

    // Anything else that holds the name stays.
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("without the name") << R"(<p class="x">plain text, content editable</p>)"
                                      << R"(<p class="x">plain text, content editable</p>)";
    QTest::newRow("element text") << R"(<p>set contentEditable here</p>)"
                                  << R"(<p>set contentEditable here</p>)";
    // A bracket followed by a space opens no tag in HTML, so what follows it is text, however much
    // it looks like an attribute.
    QTest::newRow("text with a lone <") << R"(<p>a < b contenteditable="x"</p>)"
                                        << R"(<p>a < b contenteditable="x"</p>)";
    // The name inside a quoted value is data of another attribute, even with spaces around it as
    // in the title here.
    QTest::newRow("another attribute's value") << R"(<a title="x contenteditable y" alt='contenteditable'>)"
                                               << R"(<a title="x contenteditable y" alt='contenteditable'>)";
    // An unquoted value is still a value: after the equals sign the name is not an attribute,
    // though nothing but its position tells.
    QTest::newRow("unquoted value") << R"(<a title=contenteditable>)"
                                    << R"(<a title=contenteditable>)";
    // The whole name has to match. One more letter behind it or a prefix such as data- makes
    // another attribute, which stays with its value.
    QTest::newRow("longer names") << R"(<div contentEditableX="1" data-contenteditable="true">)"
                                  << R"(<div contentEditableX="1" data-contenteditable="true">)";
    // The dotless ı has the same capital as i in Unicode, so comparing by full upper case would
    // take this for the attribute. HTML folds just the ASCII letters.
    QTest::newRow("only ASCII letters fold") << R"(<div contentedıtable="true">)"
                                             << R"(<div contentedıtable="true">)";
    // The comment is copied through unchanged, and cleaning goes on with the tag right after its
    // end.
    QTest::newRow("comment") << R"(<!-- <p contenteditable> --><p contenteditable>)"
                             << R"(<!-- <p contenteditable> --><p>)";
    // HTML also ends a comment at --!>. Missing that would treat the rest of the page as comment
    // and leave the i element's attribute in place.
    QTest::newRow("comment ended by --!>") << R"(<!--<b contenteditable>--!><i contenteditable>)"
                                           << R"(<!--<b contenteditable>--!><i>)";
    // A comment without an end reaches to the end of the text, so nothing behind its start is
    // cleaned.
    QTest::newRow("unclosed comment") << R"(<!-- <p contenteditable>)"
                                      << R"(<!-- <p contenteditable>)";
    // A declaration is no element tag: its words stay, and reading goes on after its closing
    // bracket.
    QTest::newRow("declaration") << R"(<!DOCTYPE html contenteditable><p contenteditable>)"
                                 << R"(<!DOCTYPE html contenteditable><p>)";
    // End tags are copied as they are. The parser drops attributes on them, so they have no
    // effect.
    QTest::newRow("end tag") << R"(</p contenteditable>)"
                             << R"(</p contenteditable>)";
    // Script content is text up to its end tag, so the string in it must survive letter for
    // letter; the tag after the script is cleaned as usual.
    QTest::newRow("script") << R"(<script>var t = '<p contenteditable>';</script><p contenteditable>)"
                            << R"(<script>var t = '<p contenteditable>';</script><p>)";
    // The end tag is matched without regard to case and may have white space before its bracket.
    // Otherwise the style would never end and the b element would keep its attribute.
    QTest::newRow("style, its end tag in capitals") << R"(<style>p[contenteditable] {}</STYLE ><b contenteditable>)"
                                                    << R"(<style>p[contenteditable] {}</STYLE ><b>)";
    // The content of title and textarea is text too: what looks like a tag in there is shown to
    // the reader and is not an element.
    QTest::newRow("textarea and title")
        << R"(<title><b contenteditable></title><textarea><i contenteditable></textarea><u contenteditable>)"
        << R"(<title><b contenteditable></title><textarea><i contenteditable></textarea><u>)";
    // The end tag's name must stop after "script". The one with an s behind it closes nothing, so
    // the p that follows is still script text and stays.
    QTest::newRow("script with a longer end-tag name") << R"(<script></scripts><p contenteditable></script>)"
                                                       << R"(<script></scripts><p contenteditable></script>)";
}

void TestMarkup::clean()
{
    // The reference is held to the same rows as the library. That gives its answers weight in the
    // tests below, which have no expected text of their own.
    QFETCH(QString, input);
    QTEST(CleanHTMLForSave(input), "output");
    QTEST(referenceClean(input), "output");
}

// Compares the two ways of cleaning on 20000 texts put together by chance. Some pieces form the
// name only when they meet, such as "content" and "editable", and some open a state that swallows
// what follows, such as a comment, a script or a lone quote.
void TestMarkup::cleanAgreesWithThePlainWay()
{
    // Random texts made of pieces of tags, comments and text-only elements, meeting in every way.
    const QStringList pieces = {u" "_s,
                                u"\t"_s,
                                u"\n"_s,
                                u"contenteditable"_s,
                                u" contentEditable"_s,
                                u"CONTENTEDITABLE"_s,
                                u"content"_s,
                                u"editable"_s,
                                u"="_s,
                                u"=\"true\""_s,
                                u"='false'"_s,
                                u"=x"_s,
                                u"\""_s,
                                u"'"_s,
                                u"x"_s,
                                u"ı"_s,
                                u"<p"_s,
                                u"<P"_s,
                                u"<"_s,
                                u">"_s,
                                u"/"_s,
                                u"</p"_s,
                                u"<!--"_s,
                                u"-->"_s,
                                u"--!>"_s,
                                u"-"_s,
                                u"<!"_s,
                                u"<?"_s,
                                u"<script>"_s,
                                u"</script>"_s,
                                u"</SCRIPT"_s,
                                u"<title>"_s,
                                u"</title>"_s,
                                u"<plaintext>"_s,
                                u" contenteditable=\"\""_s};
    // The seed is fixed, so each run makes the same texts and a failure can be repeated.
    QRandomGenerator rng(7);
    for (int n = 0; n < 20000; ++n) {
        QString text;
        // Gives 0 to 23 pieces, so the empty text is among the inputs.
        const int count = int(rng.bounded(24));
        for (int k = 0; k < count; ++k)
            text += pieces[int(rng.bounded(qsizetype(pieces.size())))];
        // On a difference the failure message holds the input and both results, enough to turn the
        // case into a row of clean_data.
        const QString expected = referenceClean(text);
        const QString actual = CleanHTMLForSave(text);
        if (actual != expected)
            QFAIL(qPrintable(u"input: ["_s + text + u"]\nexpected: ["_s + expected + u"]\nactual: ["_s + actual
                             + u"]"_s));
    }
}

void TestMarkup::cleanFindsTheAttributeAnywhere()
{
    // The name is looked for in blocks from the end of the text: one tag with the attribute, and
    // texts that only look like it to a quick test ("c", "d" and "b" in place), at every offset.
    const QString tag = u"<p contenteditable>"_s;
    // The empty decoy leaves the tag on its own. The second differs from the name in its eighth
    // letter. The third is a real tag with the name in mixed case, so its attribute has to go as
    // well.
    for (const QString &decoy : {u""_s, u"contentXditable"_s, u"<i cOntentEditablE>"_s}) {
        for (int length = 0; length < 80; ++length) {
            // Runs up to and including length, so the tag also stands at the very start and at the
            // very end of the filler. That makes 3240 positions for each decoy.
            for (int at = 0; at <= length; ++at) {
                QString text = u"x"_s.repeated(length);
                text.insert(at, tag);
                // Half of the tag's offset is never behind the tag's start, so the decoy lands in
                // front of the tag and cannot split it. With at = 5 it goes in at 2.
                text.insert(at / 2, decoy);
                text += decoy;
                QCOMPARE(CleanHTMLForSave(text), referenceClean(text));
                // Looks at the result without the reference, so the check also fails if both ways
                // of cleaning left the tag alone.
                QVERIFY(!CleanHTMLForSave(text).contains(tag));
            }
        }
    }
}

// Cleans texts made of single random characters, where tags are mostly broken, and checks the
// length as well as the agreement with the reference.
void TestMarkup::cleanNeverLengthens()
{
    QRandomGenerator rng(11);
    for (int n = 0; n < 2000; ++n) {
        QString text;
        const int len = int(rng.bounded(200));
        // About half of the characters come from the tag literal. It has 27 characters, so
        // bounded(27) gives the indexes 0 to 26, and the two must be changed together. The others
        // are arbitrary UTF-16 units, zero and unpaired surrogates included.
        for (int k = 0; k < len; ++k)
            text += QChar(char16_t(rng.bounded(2) ? u"<p contenteditable=\"true\"x>"[rng.bounded(27)]
                                                  : char16_t(rng.bounded(0x10000))));
        const QString cleaned = CleanHTMLForSave(text);
        // Where a separator has to remain between two neighbours, it stands in for a removed name
        // of fifteen letters, so even then the result is shorter than the input.
        QVERIFY(cleaned.size() <= text.size());
        QCOMPARE(cleaned, referenceClean(text));
    }
}

void TestMarkup::cleanLargeText()
{
    // 50 MB of markup with many editing attributes.
    const QString chunk = u"<div class=\"box\" contenteditable=\"true\"><p contentEditable=\"false\">日本語 text</p>"
                          u"<span CONTENTEDITABLE>x</span></div>\r\n"_s;
    // One chunk as it must come out: three attributes gone, each with the space before it, and the
    // CR LF at the end kept.
    const QString cleanChunk = u"<div class=\"box\"><p>日本語 text</p><span>x</span></div>\r\n"_s;
    // The division rounds down, so the text has at most 50 million UTF-16 units, which take two
    // bytes each in memory.
    const qsizetype copies = 50'000'000 / chunk.size();
    const QString text = chunk.repeated(copies);
    QElapsedTimer timer;
    // Started after the input is built, so the time covers the cleaning and not the repetition of
    // the chunk.
    timer.start();
    const QString cleaned = CleanHTMLForSave(text);
    // The time is printed and not checked, so a slow machine does not fail the test.
    qInfo("%lld characters cleaned in %lld ms", qlonglong(text.size()), qlonglong(timer.elapsed()));
    // The size is compared first: a failure here shows two numbers, where the comparison below
    // says no more than that the texts differ.
    QCOMPARE(cleaned.size(), cleanChunk.size() * copies);
    QVERIFY(cleaned == cleanChunk.repeated(copies));
}

// ---- what a save writes --------------------------------------------------------------------------

// The one line feed the parser took from after "</html>" goes; nothing else.
void TestMarkup::loadedLineEnd_data()
{
    // An HTML parser moves white space found after the body's end into the body. A file that ends
    // in a line feed would therefore gain one more inside the body at each save.
    QTest::addColumn<QString>("markup");
    QTest::addColumn<QString>("saved");
    QTest::newRow("after an element") << "<html><head></head><body><p>x</p>\n</body></html>"
                                      << "<html><head></head><body><p>x</p></body></html>";
    QTest::newRow("after text") << "<html><head></head><body>text\n</body></html>"
                                << "<html><head></head><body>text</body></html>";
    // Three line feeds become two: the others may be the page's own, so one is taken and no more.
    QTest::newRow("one of several") << "<html><head></head><body><p>x</p>\n\n\n</body></html>"
                                    << "<html><head></head><body><p>x</p>\n\n</body></html>";
    // The end tags are found in any case and written back as they were.
    QTest::newRow("capitals") << "<HTML><BODY>x\n</BODY></HTML>"
                              << "<HTML><BODY>x</BODY></HTML>";
    // A page of frames ends in a frameset end tag in place of the body's, and the line feed before
    // it goes in the same way.
    QTest::newRow("frameset") << "<html><head></head><frameset><frame src=a>\n</frameset></html>"
                              << "<html><head></head><frameset><frame src=a></frameset></html>";
    QTest::newRow("no line end") << "<html><head></head><body><p>x</p></body></html>"
                                 << "<html><head></head><body><p>x</p></body></html>";
    // A space in the same place is not a line feed and stays.
    QTest::newRow("space, no line end") << "<html><head></head><body><p>x</p> </body></html>"
                                        << "<html><head></head><body><p>x</p> </body></html>";
    // With a comment behind it the html end tag is not the end of the text, and the line feed
    // stays.
    QTest::newRow("not at the end") << "<html><body>a\n</body></html><!-- c -->"
                                    << "<html><body>a\n</body></html><!-- c -->";
    // The line feed stands before the end tag of pre, not before that of body, so it is part of
    // the content.
    QTest::newRow("inside an element") << "<html><body><pre>a\n</pre></body></html>"
                                       << "<html><body><pre>a\n</pre></body></html>";
    QTest::newRow("empty") << ""
                           << "";
}

void TestMarkup::loadedLineEnd()
{
    QFETCH(QString, markup);
    QTEST(WithoutLoadedLineEnd(markup), "saved");
}

void TestMarkup::declaringUtf8_data()
{
    QTest::addColumn<QString>("markup");
    QTest::addColumn<QString>("saved");
    // Just the value is replaced; the quotes, the rest of the tag and the elements around it stay
    // letter for letter.
    QTest::newRow("meta charset") << R"(<head><meta charset="shift_jis"><title>t</title></head>)"
                                  << R"(<head><meta charset="utf-8"><title>t</title></head>)";
    QTest::newRow("capitals, single quotes") << R"(<META CHARSET='EUC-JP'>)"
                                             << R"(<META CHARSET='utf-8'>)";
    QTest::newRow("unquoted") << R"(<meta charset=iso-8859-1>)"
                              << R"(<meta charset=utf-8>)";
    // The spaces around the equals sign are read over and written back as they were.
    QTest::newRow("with other attributes") << R"(<meta name="x" charset = "shift_jis" id="y">)"
                                           << R"(<meta name="x" charset = "utf-8" id="y">)";
    // In this older form the encoding is a part of the content value, so the text after charset=
    // is replaced and the media type before it stays.
    QTest::newRow("http-equiv") << R"(<meta http-equiv="Content-Type" content="text/html; charset=Shift_JIS">)"
                                << R"(<meta http-equiv="Content-Type" content="text/html; charset=utf-8">)";
    // http-equiv may come after content, so the whole tag has to be read before the content value
    // can be judged. The inner single quotes and the parameter after them stay.
    QTest::newRow("http-equiv, content first, quoted name")
        << R"(<meta content="text/html;charset='euc-jp';x=y" http-equiv="content-type">)"
        << R"(<meta content="text/html;charset='utf-8';x=y" http-equiv="content-type">)";
    // For a refresh the content is a delay and an address, so charset=x in it declares no encoding
    // and must not change.
    QTest::newRow("http-equiv of another kind") << R"(<meta http-equiv="refresh" content="5; charset=x">)"
                                                << R"(<meta http-equiv="refresh" content="5; charset=x">)";
    // A declaration that names no encoding gets none added.
    QTest::newRow("content without a charset") << R"(<meta http-equiv="Content-Type" content="text/html">)"
                                               << R"(<meta http-equiv="Content-Type" content="text/html">)";
    // The value is compared without regard to case, and a page that already declares UTF-8 keeps
    // its spelling.
    QTest::newRow("already utf-8 in capitals") << R"(<meta charset="UTF-8">)"
                                               << R"(<meta charset="UTF-8">)";
    // utf8 without the hyphen is a valid label for the same encoding, so there is nothing to
    // change.
    QTest::newRow("utf8 label") << R"(<meta charset="utf8">)"
                                << R"(<meta charset="utf8">)";
    // Each declaration is rewritten, not just the first, so no two of them contradict each other
    // in the saved page.
    QTest::newRow("every declaration") << R"(<meta charset="sjis"><p>x</p><meta charset="latin1">)"
                                       << R"(<meta charset="utf-8"><p>x</p><meta charset="utf-8">)";
    // The string in the script is program text and keeps its value, while the element after the
    // script is changed.
    QTest::newRow("in a script") << R"(<script>s = '<meta charset="sjis">';</script><meta charset="sjis">)"
                                 << R"(<script>s = '<meta charset="sjis">';</script><meta charset="utf-8">)";
    QTest::newRow("in a comment") << R"(<!-- <meta charset="sjis"> --><p>charset=sjis</p>)"
                                  << R"(<!-- <meta charset="sjis"> --><p>charset=sjis</p>)";
    // A meta tag written inside a quoted title is a value, and the same words between tags are
    // text; neither is an element.
    QTest::newRow("in text and attributes") << R"(<p title='<meta charset="x">'>meta charset="sjis"</p>)"
                                            << R"(<p title='<meta charset="x">'>meta charset="sjis"</p>)";
    QTest::newRow("a value with >") << R"(<meta name="a>b" charset="sjis">)"
                                    << R"(<meta name="a>b" charset="utf-8">)";
    // The element's name must end after "meta"; a longer name that starts the same is another
    // element.
    QTest::newRow("metadata is no meta") << R"(<metadata charset="sjis">)"
                                         << R"(<metadata charset="sjis">)";
    // The quote is never closed, so no complete tag exists and the text stays as it is.
    QTest::newRow("unclosed") << R"(<meta charset="sjis)"
                              << R"(<meta charset="sjis)";
}

void TestMarkup::declaringUtf8()
{
    QFETCH(QString, markup);
    QTEST(DeclaringUtf8(markup), "saved");
}

// ---- escaping ----------------------------------------------------------------------------------

void TestMarkup::escapeHtml_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("escaped");

    QTest::newRow("plain") << "plain text 漢字"
                           << "plain text 漢字";
    QTest::newRow("empty") << ""
                           << "";
    // Both kinds of quotes are escaped along with the brackets and the ampersand, so the result
    // fits into an attribute value in either quotes as well as into text.
    QTest::newRow("markup characters") << R"(<a href="x">&'</a>)"
                                       << "&lt;a href=&quot;x&quot;&gt;&amp;&#39;&lt;/a&gt;";
    // The input is taken as plain text: an ampersand that already starts an entity is escaped
    // again, so the reader sees the entity as typed.
    QTest::newRow("entity stays text") << "&amp; &nbsp;"
                                       << "&amp;amp; &amp;nbsp;";
    QTest::newRow("path") << R"(C:\My Pages\a&b.png)"
                          << R"(C:\My Pages\a&amp;b.png)";
    // An HTML parser turns a raw CR LF into a single line feed, so the CR is written as a
    // character reference to survive. The line feed needs none.
    QTest::newRow("CR") << "a\r\nb"
                        << "a&#13;\nb";
}

void TestMarkup::escapeHtml()
{
    QFETCH(QString, text);
    QTEST(EscapeHtml(text), "escaped");
}

void TestMarkup::escapeCss_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("escaped");

    QTest::newRow("plain URL") << "file:///C:/My Pages/a b.png"
                               << "file:///C:/My Pages/a b.png";
    QTest::newRow("empty") << ""
                           << "";
    // The quote would end the CSS string and the backslash would start an escape, so each gets a
    // backslash in front.
    QTest::newRow("quote and backslash") << R"(a"b\c)"
                                         << R"(a\"b\\c)";
    // Inside a double-quoted string the single quote and the parentheses have no meaning, so they
    // pass unchanged.
    QTest::newRow("single quote and parentheses stay") << "it's (x).png"
                                                       << "it's (x).png";
    // A raw line break would break off a CSS string, so it is written as its hexadecimal code A.
    // The space ends the escape; without it the b would count as a hex digit and \Ab would be the
    // character U+00AB.
    QTest::newRow("line break") << "a\nb"
                                << "a\\A b";
    // The same with a digit behind: CR is D, and without the space \D1 would be read as U+00D1.
    QTest::newRow("CR and digit after") << "a\r1"
                                        << "a\\D 1";
    // CSS has no escape for the zero character, so the replacement character U+FFFD takes its
    // place. The input is put together from parts because a plain literal would end at the zero.
    QTest::newRow("NUL") << QString(u"a"_s + QChar(0) + u"b"_s) << "a\\FFFD b";
    QTest::newRow("non-ASCII") << "漢字 é"
                               << "漢字 é";
}

void TestMarkup::escapeCss()
{
    QFETCH(QString, text);
    QTEST(EscapeCssString(text), "escaped");
}

// The guiless main sets up a QCoreApplication, so the tests need no display. The moc output is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestMarkup)
#include "tst_markup.moc"
