// The rules of what pasted markup may bring, on their own (no document, no engine): the address a
// browser reads from a link or picture, the element table and the attributes kept.

#include <QFile>
#include <QJSEngine>
#include <QTest>

// Loads pasterules.js once into a bare QJSEngine and checks three of its global functions against
// tables of inputs. Qt Test runs initTestCase first, then runs each test slot once per row filled
// in by the matching _data slot. The slots pass their row through call(), which finds the script
// function by name. The rows share one engine, so anything a function stored in the script's
// globals would carry over to later rows. In the "kept" columns a null QString stands for a
// JavaScript null, meaning the script refused the value.
class TestPasteRules : public QObject {
    Q_OBJECT
    QJSEngine js;

    // The function must be a property of the global object, as a top-level function declaration
    // is; a top-level const or let would not be found. An unknown name gives undefined, and
    // calling that does nothing and returns undefined again, without a warning. The caller's check
    // then fails, since undefined is not null.
    QJSValue call(const QString &name, const QJSValueList &args)
    {
        const QJSValue result = js.globalObject().property(name).call(args);
        // A script exception comes back as an Error value, not as a C++ exception. It is only
        // logged here; the test fails in the caller, because an Error is neither null nor the
        // expected text.
        if (result.isError())
            qWarning("%s", qPrintable(result.toString()));
        return result;
    }

private Q_SLOTS:
    void initTestCase();
    void urls_data();
    void urls();
    void rules_data();
    void rules();
    void attributes_data();
    void attributes();
};

void TestPasteRules::initTestCase()
{
    // The macro has to be a string literal, because it is joined to the file name at compile time.
    QFile file(QStringLiteral(FOLIO_SCRIPT_DIR "/pasterules.js"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Evaluated at global scope, so the script's functions become reachable for call(). The file
    // name is passed along so that errors point to the script.
    const QJSValue loaded = js.evaluate(QString::fromUtf8(file.readAll()), file.fileName());
    // Syntax errors surface here. A failure in initTestCase makes Qt Test skip the other slots, so
    // they do not run against an empty engine.
    QVERIFY2(!loaded.isError(), qPrintable(loaded.toString()));
}

// Browsers remove tabs and line ends inside an address and C0 controls and spaces around it before
// they read the scheme: what is left decides, and that is what stays in the page.
void TestPasteRules::urls_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("picture");
    QTest::addColumn<QString>("kept"); // null: dropped
    // A default-constructed QString is null, which differs from an empty literal: urls() branches
    // on isNull().
    const QString none;
    // With the tab removed this reads "javascript:alert(9)". A test on the raw text would miss it,
    // since "java", tab, "script" is no valid scheme.
    QTest::newRow("tab inside javascript") << QStringLiteral("java\tscript:alert(9)") << false << none;
    QTest::newRow("line feed inside javascript") << QStringLiteral("jav\nascript:alert(9)") << false << none;
    QTest::newRow("carriage return inside javascript") << QStringLiteral("java\rscript:alert(9)") << false << none;
    QTest::newRow("control before javascript") << QStringLiteral("\u0001javascript:alert(9)") << false << none;
    // Covers both ends and letter case together: blank, U+001F and NUL in front, blank and U+0002
    // behind. The NUL does not cut the string short, because QStringLiteral takes its length from
    // the literal.
    QTest::newRow("controls and blanks around") << QStringLiteral(" \u001f\u0000JaVaScRiPt:x \u0002") << false << none;
    QTest::newRow("vbscript") << QStringLiteral("vbscript:msgbox(1)") << false << none;
    QTest::newRow("data link") << QStringLiteral("data:text/html,<script>x</script>") << false << none;
    QTest::newRow("data picture not prepared") << QStringLiteral("data:image/png;base64,AAAA") << true << none;
    // The scheme ends at the first colon, so the https further on does not count.
    QTest::newRow("blob") << QStringLiteral("blob:https://example.org/1") << false << none;
    QTest::newRow("ftp") << QStringLiteral("ftp://example.org/x") << false << none;
    QTest::newRow("tel") << QStringLiteral("tel:123") << false << none;
    // The same scheme is kept for a link in the "mailto" row below; the picture flag makes the
    // difference.
    QTest::newRow("mailto picture") << QStringLiteral("mailto:a@example.org") << true << none;
    // A single letter is a valid scheme, so "C" is read as one and is not on the list of kept
    // schemes.
    QTest::newRow("drive letter reads as a scheme") << QStringLiteral("C:/x.png") << true << none;
    QTest::newRow("empty") << QString() << false << none;
    QTest::newRow("blanks only") << QStringLiteral(" \t\n") << false << none;
    QTest::newRow("https") << QStringLiteral("https://example.org/a?b=1&c=2#d") << false
                           << QStringLiteral("https://example.org/a?b=1&c=2#d");
    // Schemes compare without regard to case, yet the address is returned in its own spelling, not
    // in lower case.
    QTest::newRow("http upper case") << QStringLiteral("HTTP://example.org/") << true
                                     << QStringLiteral("HTTP://example.org/");
    // The result is the stripped text, not the input: two blanks, a tab, a line feed, a carriage
    // return and a last blank all go.
    QTest::newRow("web address as read") << QStringLiteral("  ht\ttp://exa\nmple.org/x\r ") << false
                                         << QStringLiteral("http://example.org/x");
    QTest::newRow("mailto") << QStringLiteral("mailto:a@example.org") << false
                            << QStringLiteral("mailto:a@example.org");
    QTest::newRow("file") << QStringLiteral("file:///tmp/a.png") << true << QStringLiteral("file:///tmp/a.png");
    QTest::newRow("relative") << QStringLiteral("sub/page.html") << false << QStringLiteral("sub/page.html");
    // A slash comes before the colon, so "./a" cannot be a scheme and the address is relative,
    // unlike "C:/x.png".
    QTest::newRow("relative with colon later") << QStringLiteral("./a:b.png") << true << QStringLiteral("./a:b.png");
    QTest::newRow("fragment") << QStringLiteral("#part") << false << QStringLiteral("#part");
    QTest::newRow("scheme-relative") << QStringLiteral("//example.org/x.png") << true
                                     << QStringLiteral("//example.org/x.png");
    // U+00A0 is neither a C0 control nor a space, so it stays and the text no longer starts with a
    // scheme. JavaScript's trim() would remove it, which makes that function unfit for the
    // stripping.
    QTest::newRow("no-break space is no blank")
        << QStringLiteral("\u00a0javascript:x") << false << QStringLiteral("\u00a0javascript:x");
}

void TestPasteRules::urls()
{
    QFETCH(QString, value);
    QFETCH(bool, picture);
    QFETCH(QString, kept);
    const QJSValue got = call(QStringLiteral("allowedUrl"), {value, picture});
    // Null is tested as a value first, because toString() turns a JavaScript null into the text
    // "null". Undefined fails this check too.
    if (kept.isNull())
        QVERIFY2(got.isNull(), qPrintable(got.toString()));
    else
        QCOMPARE(got.toString(), kept);
}

void TestPasteRules::rules_data()
{
    // Plain literals are enough here: Qt Test stores a const char pointer in a row as a QString.
    QTest::addColumn<QString>("element");
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QString>("becomes");
    QTest::newRow("paragraph") << "p"
                               << "block"
                               << "P";
    QTest::newRow("heading") << "H3"
                             << "block"
                             << "H3";
    // The name may change with the rule: a "pre" or a "caption" is a block but comes out as P,
    // while H3 keeps its level.
    QTest::newRow("preformatted") << "pre"
                                  << "block"
                                  << "P";
    QTest::newRow("caption") << "caption"
                             << "block"
                             << "P";
    QTest::newRow("strong") << "strong"
                            << "keep"
                            << "B";
    // Header rows survive as ordinary rows, since the section is renamed and not removed.
    QTest::newRow("table head") << "thead"
                                << "keep"
                                << "TBODY";
    QTest::newRow("table") << "table"
                           << "keep"
                           << "TABLE";
    QTest::newRow("division") << "div"
                              << "container"
                              << "DIV";
    // Dropped elements still report a name, which is just the tag in upper case.
    QTest::newRow("script") << "script"
                            << "drop"
                            << "SCRIPT";
    QTest::newRow("noscript") << "noscript"
                              << "drop"
                              << "NOSCRIPT";
    QTest::newRow("template") << "template"
                              << "drop"
                              << "TEMPLATE";
    QTest::newRow("noembed") << "noembed"
                             << "drop"
                             << "NOEMBED";
    QTest::newRow("image map shows its content") << "map"
                                                 << "unwrap"
                                                 << "MAP";
    // Elements the table does not know are unwrapped, not dropped.
    QTest::newRow("unknown") << "my-element"
                             << "unwrap"
                             << "MY-ELEMENT";
    // Plain JavaScript objects inherit a "constructor" member, so a bare lookup by this name finds
    // a function and its rule reads undefined. The name has to end up as unknown.
    QTest::newRow("name of an object member") << "constructor"
                                              << "unwrap"
                                              << "CONSTRUCTOR";
    // The same trap by another way: reading this key on a plain object gives its prototype.
    QTest::newRow("name of the prototype") << "__proto__"
                                           << "unwrap"
                                           << "__PROTO__";
}

void TestPasteRules::rules()
{
    QFETCH(QString, element);
    QFETCH(QString, rule);
    QFETCH(QString, becomes);
    const QJSValue got = call(QStringLiteral("pasteRule"), {element});
    // A missing property would read as "undefined" and fail the comparison.
    QCOMPARE(got.property(QStringLiteral("rule")).toString(), rule);
    QCOMPARE(got.property(QStringLiteral("name")).toString(), becomes);
}

// Tables keep their rules, spacing and spans; pictures their size and text; nothing else stays.
void TestPasteRules::attributes_data()
{
    QTest::addColumn<QString>("element");
    QTest::addColumn<QString>("attribute");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("kept"); // null: dropped
    const QString none;
    QTest::newRow("table border") << "TABLE"
                                  << "border"
                                  << "1"
                                  << "1";
    // Zero is a meaningful border and is kept; the lower-case tag shows that the element's case
    // does not matter.
    QTest::newRow("table without rules") << "table"
                                         << "border"
                                         << "0"
                                         << "0";
    // Numbers are trimmed, so " 4 " becomes "4".
    QTest::newRow("cell padding") << "TABLE"
                                  << "cellpadding"
                                  << " 4 "
                                  << "4";
    QTest::newRow("cell spacing") << "TABLE"
                                  << "cellspacing"
                                  << "0"
                                  << "0";
    QTest::newRow("spacing in words") << "TABLE"
                                      << "cellspacing"
                                      << "wide" << none;
    // The value must be a whole number throughout; "1px" is dropped, not cut to 1.
    QTest::newRow("border with a unit") << "TABLE"
                                        << "border"
                                        << "1px" << none;
    QTest::newRow("table style") << "TABLE"
                                 << "style"
                                 << "width: 100%" << none;
    // Width is kept for pictures only, so the decision rests on element and attribute together.
    QTest::newRow("table width") << "TABLE"
                                 << "width"
                                 << "100" << none;
    QTest::newRow("column span") << "TD"
                                 << "colspan"
                                 << "2"
                                 << "2";
    QTest::newRow("row span of a header") << "TH"
                                          << "rowspan"
                                          << "3"
                                          << "3";
    // One is the default span, so dropping it loses nothing. Spans are kept from 2 up in these
    // rows.
    QTest::newRow("span of one") << "TD"
                                 << "colspan"
                                 << "1" << none;
    QTest::newRow("span of none") << "TD"
                                  << "rowspan"
                                  << "0" << none;
    QTest::newRow("negative span") << "TD"
                                   << "colspan"
                                   << "-2" << none;
    QTest::newRow("cell handler") << "TD"
                                  << "onclick"
                                  << "x()" << none;
    QTest::newRow("picture width") << "IMG"
                                   << "width"
                                   << "40"
                                   << "40";
    // Zero is refused here, unlike for a border or cell spacing.
    QTest::newRow("picture width zero") << "IMG"
                                        << "width"
                                        << "0" << none;
    // Text is returned untouched, with its outer blanks and bare quotes, whereas numbers are
    // trimmed.
    QTest::newRow("picture text") << "IMG"
                                  << "alt"
                                  << " a \"b\" "
                                  << " a \"b\" ";
    QTest::newRow("picture handler") << "IMG"
                                     << "onerror"
                                     << "x()" << none;
    QTest::newRow("border elsewhere") << "P"
                                      << "border"
                                      << "1" << none;
}

void TestPasteRules::attributes()
{
    QFETCH(QString, element);
    QFETCH(QString, attribute);
    QFETCH(QString, value);
    QFETCH(QString, kept);
    const QJSValue got = call(QStringLiteral("pastedAttribute"), {element, attribute, value});
    if (kept.isNull())
        QVERIFY2(got.isNull(), qPrintable(got.toString()));
    else
        QCOMPARE(got.toString(), kept);
}

// No window system is needed, as the script runs without a page.
QTEST_GUILESS_MAIN(TestPasteRules)
#include "tst_pasterules.moc"
