// The paste cleaner against generated and mutated markup: whatever comes in, the result holds only
// the editor's vocabulary (elements, attributes, addresses a browser would not run), keeps every
// word of the input that a browser would show, and does not change when it is cleaned again.
// The markup is made from a fixed seed, so a failure names a case that can be run again.

#include "common/enginefixture.h"

#include <QRandomGenerator>
#include <QTest>

using namespace folio;
using folio::test::EngineFixture;

namespace {

// The check, in the page: '' or what is wrong. The words a browser shows are found by walking the
// parsed input as a browser renders it (what it never shows: scripts, styles, templates, the
// content of frames, objects, media and form lists, hidden parts, drawing parts other than text);
// the result is read back as the page would read it.
const char *kCheck = R"JS(
window.__pasteCheck = function (html) {
    var HIDDEN = { script: 1, style: 1, template: 1, noscript: 1, title: 1, head: 1, textarea: 1, select: 1,
                   option: 1, optgroup: 1, datalist: 1, iframe: 1, object: 1, embed: 1, applet: 1, canvas: 1,
                   video: 1, audio: 1, noembed: 1, noframes: 1, rp: 1, annotation: 1, 'annotation-xml': 1 };
    var DRAWN = { svg: 1, g: 1, a: 1, 'switch': 1, text: 1, tspan: 1, textpath: 1, foreignobject: 1 };
    var SVG = 'http://www.w3.org/2000/svg', HTML = 'http://www.w3.org/1999/xhtml';
    function shownWords(markup) {
        var doc = new DOMParser().parseFromString(markup, 'text/html');
        var it = doc.createNodeIterator(doc, NodeFilter.SHOW_COMMENT), c, start = null, end = null;
        while ((c = it.nextNode())) {
            if (/^\s*StartFragment\s*$/i.test(c.data)) start = c;
            else if (/^\s*EndFragment\s*$/i.test(c.data)) end = c;
        }
        var range = null;
        if (start && end && (start.compareDocumentPosition(end) & Node.DOCUMENT_POSITION_FOLLOWING)) {
            range = doc.createRange();
            range.setStartAfter(start);
            range.setEndBefore(end);
        }
        var words = [], w = doc.createTreeWalker(doc.body || doc.documentElement, NodeFilter.SHOW_TEXT), t;
        while ((t = w.nextNode())) {
            if (range && !range.intersectsNode(t)) continue;
            var shown = true;
            for (var e = t.parentElement; e && shown; e = e.parentElement) {
                var name = e.localName.toLowerCase();
                if (e.namespaceURI === SVG ? DRAWN[name] !== 1
                    : e.namespaceURI === HTML ? HIDDEN[name] === 1 : /^annotation(-xml)?$/.test(name))
                    shown = false;
                if (e.style && e.style.display === 'none') shown = false;
            }
            if (shown) words = words.concat(t.data.match(/q\d{4}z/g) || []);
        }
        return words;
    }
    var ALLOWED = { P: ['style'], H1: ['style'], H2: ['style'], H3: ['style'], H4: ['style'], H5: ['style'],
                    H6: ['style'], LI: ['style'], UL: [], OL: [], TABLE: ['border', 'cellpadding', 'cellspacing'],
                    TBODY: [], TR: [], TD: ['colspan', 'rowspan'], TH: ['colspan', 'rowspan'], BR: [], B: [], I: [],
                    U: [], A: ['href'], IMG: ['src', 'width', 'height', 'alt'], FONT: ['color', 'size'], RUBY: [],
                    RB: [], RT: [], SPAN: ['style'] };
    var VALUE = {
        style: function (v, el) {
            return el.nodeName === 'SPAN'
                ? /^border: 1px solid black; padding: 4px; display: inline-block;( background-color: #[0-9a-f]{6};)?$/.test(v)
                : /^text-align: (center|right|justify);$/.test(v);
        },
        border: /^\d+$/, cellpadding: /^\d+$/, cellspacing: /^\d+$/, colspan: /^\d+$/, rowspan: /^\d+$/,
        width: /^\d+$/, height: /^\d+$/, alt: /[^]*/, color: /^#[0-9a-f]{6}$/, size: /^[1-7]$/,
        href: function (v) { return address(v, { 'http:': 1, 'https:': 1, 'mailto:': 1, 'file:': 1 }); },
        src: function (v) { return address(v, { 'http:': 1, 'https:': 1, 'file:': 1 }); },
    };
    function address(v, protocols) {
        if (/[\u0000-\u0020]/.test(v.charAt(0)) || /[\t\n\r]/.test(v)) return false;
        try { return protocols[new URL(v, document.baseURI).protocol] === 1; } catch (e) { return false; }
    }
    function vocabularyFault(root) {
        var w = document.createTreeWalker(root, NodeFilter.SHOW_ALL), n;
        while ((n = w.nextNode())) {
            if (n.nodeType === 3) continue;
            if (n.nodeType !== 1) return 'node of type ' + n.nodeType;
            if (n.namespaceURI !== HTML || !ALLOWED[n.nodeName]) return 'element ' + n.nodeName;
            for (var i = 0; i < n.attributes.length; ++i) {
                var a = n.attributes[i], check = VALUE[a.name];
                if (ALLOWED[n.nodeName].indexOf(a.name) < 0) return 'attribute ' + a.name + ' on ' + n.nodeName;
                if (typeof check === 'function' ? !check(a.value, n) : !check.test(a.value))
                    return 'value ' + a.name + '="' + a.value + '"';
            }
        }
        return '';
    }
    var out = __folio.paste.clean(html);
    var t = document.createElement('template');
    t.innerHTML = out;
    var fault = vocabularyFault(t.content);
    if (fault) return fault + '\nout: ' + out;
    var text = t.content.textContent;
    var lost = shownWords(html).filter(function (word) { return text.indexOf(word) < 0; });
    if (lost.length) return 'lost ' + lost.join(' ') + '\nout: ' + out;
    var again = __folio.paste.clean(out);
    if (again !== out) return 'cleaned again\nout:   ' + out + '\nagain: ' + again;
    return '';
};
)JS";

// Markup made from parts that pasted markup really has, with the tricks that get past cleaners.
class MarkupMaker {
public:
    // Every random choice flows from this seed through pick(), so one seed gives one fixed run of
    // documents. Adding, removing or reordering a draw changes all the markup made after it.
    explicit MarkupMaker(quint32 seed) : m_random(seed) {}

    // Builds the parts first, then perhaps a clipboard-style wrapper, then damages the finished
    // string. Mutating last lets the damage hit the wrapper and its fragment markers too.
    QString document()
    {
        QString s;
        const int parts = 1 + pick(6);
        for (int i = 0; i < parts; ++i)
            s += node(0);
        // One document in four is wrapped. The title word and the word on both sides of the
        // markers lie outside the fragment, so the check does not ask for them. If a mutation
        // breaks a marker, the check falls back to the whole body and then does.
        if (pick(4) == 0)
            s = QStringLiteral("<html><head><title>%1</title><style>p{}</style></head><body>x%2<!--StartFragment-->%3"
                               "<!--EndFragment-->%2</body></html>")
                    .arg(word(), word(), s);
        // A third of the documents stay as made; the others get one to four mutations, each
        // applied to the result of the one before.
        const int mutations = pick(3) == 0 ? 0 : 1 + pick(4);
        for (int i = 0; i < mutations; ++i)
            s = mutate(s);
        return s;
    }

private:
    // Gives 0 to n - 1, so n must be at least 1; mutate() returns early on an empty string for
    // this reason.
    int pick(int n) { return int(m_random.bounded(quint32(n))); }
    // The reference points into the caller's braced list, which lives only to the end of the
    // calling expression. Callers copy the value within that expression; binding the result to a
    // reference for later use would leave it dangling.
    template <class T>
    const T &one(const std::initializer_list<T> &list)
    {
        return list.begin()[pick(int(list.size()))];
    }

    // Gives q0001z first, then q0002z and so on; after q9999z comes q0000z. The check finds words
    // by exactly this shape, a q, four digits and a z, so the two must change together.
    QString word() { return QStringLiteral("q%1z").arg(++m_words % 10000, 4, 10, QLatin1Char('0')); }

    // One to three words, each followed by a separator. The end letters keep words apart even when
    // the separator is empty: q0001zq0002z still counts as two words.
    QString text()
    {
        QString s;
        const int n = 1 + pick(3);
        for (int i = 0; i < n; ++i) {
            s += word();
            s += one<QString>({QStringLiteral(" "), QStringLiteral("\n  "), QStringLiteral("&nbsp;"),
                               QStringLiteral(" &amp; "), QStringLiteral("&lt;b&gt;"), QStringLiteral("&#x09;"),
                               QStringLiteral(" &#1; "), QStringLiteral("\t"), QString()});
        }
        return s;
    }

    // The text goes inside a double-quoted attribute, so no entry may hold a bare double quote.
    // Character references are decoded by the parser, and URL parsing drops tabs and line breaks,
    // so java&#x09;script: is read as javascript:. The check resolves addresses with URL too, and
    // so judges them as the page would.
    QString url()
    {
        return one<QString>(
            {QStringLiteral("java&#x09;script:alert(1)"), QStringLiteral("jav&#x0A;ascript:alert(1)"),
             QStringLiteral("java&#x0D;script:alert(1)"), QStringLiteral("&#1;javascript:alert(1)"),
             QStringLiteral("JaVaScRiPt:alert(1)"), QStringLiteral(" vbscript:x"),
             QStringLiteral("data:text/html,<b>x"), QStringLiteral("data:image/svg+xml,<svg onload=alert(1)>"),
             QStringLiteral("javascript&colon;alert(1)"), QStringLiteral("https://example.org/a?b=1&amp;c=2"),
             QStringLiteral("mailto:a@example.org"), QStringLiteral("sub/page.html"), QStringLiteral("#frag"),
             QStringLiteral("file:///tmp/x.png"), QStringLiteral("blob:https://example.org/1"),
             QStringLiteral("&#x20;&#x0C;https://example.org/"), QStringLiteral("ftp://example.org/")});
    }

    // Gives zero to two attributes, each with its own leading space so that the result can follow
    // a tag name directly. The same name may come twice, and the parser keeps the first: display:
    // none before font-size: 24px still hides the element, and its words are then not asked for.
    QString attributes()
    {
        QString s;
        const int n = pick(3);
        for (int i = 0; i < n; ++i)
            s += one<QString>({QStringLiteral(" class=\"c\""), QStringLiteral(" onclick=\"alert(1)\""),
                               QStringLiteral(" style=\"color: rgb(200, 0, 0); font-weight: 700\""),
                               QStringLiteral(" style=\"display: none\""), QStringLiteral(" style=\"font-size: 24px\""),
                               QStringLiteral(" style=\"border: 1px solid red\""), QStringLiteral(" align=center"),
                               QStringLiteral(" id=x"), QStringLiteral(" title='a\"b'"),
                               QStringLiteral(" style=\"background:url(javascript:alert(1))\"")});
        return s;
    }

    // One to three nodes, one level deeper. Past depth 4 there is only one, which keeps the
    // deepest levels from multiplying the size.
    QString children(int depth)
    {
        QString s;
        const int n = depth > 4 ? 1 : 1 + pick(3);
        for (int i = 0; i < n; ++i)
            s += node(depth + 1);
        return s;
    }

    // Recursion with children() ends here: document() starts at depth 0, each level adds one, and
    // from depth 6 on only text comes back. Above that, a third of the nodes are text as well.
    QString node(int depth)
    {
        if (depth > 5 || pick(3) == 0)
            return text();
        // Drawn before the kind is chosen, so kinds that do not use the attributes still consume
        // their random numbers.
        const QString a = attributes();
        // The numbers 0 to 28 have their own case and default takes 29 alone. A new kind needs a
        // higher bound here as well as its case.
        switch (pick(30)) {
        case 0:
            return QStringLiteral("<p%1>%2</p>").arg(a, children(depth));
        case 1:
            return QStringLiteral("<div%1>%2</div>").arg(a, children(depth));
        case 2:
            return QStringLiteral("<span%1>%2</span>").arg(a, children(depth));
        // The chosen name fills both tags. For the font entry that would put attributes in the end
        // tag as well, so replace() cuts it back to a plain </font>.
        case 3:
            return QStringLiteral("<%1%2>%3</%1>")
                .arg(one<QString>({"b", "strong", "i", "em", "u", "ins", "font color=red size=+2"}), a, children(depth))
                .replace(QStringLiteral("</font color=red size=+2>"), QStringLiteral("</font>"));
        case 4:
            return QStringLiteral("<a href=\"%1\"%2>%3</a>").arg(url(), a, children(depth));
        // The word in alt is not a text node, so the check does not count it as shown; it accepts
        // whatever alt value comes out.
        case 5:
            return QStringLiteral("<img src=\"%1\" alt=\"%2\" width=\"%3\" onerror=\"alert(1)\">")
                .arg(url(), word(), QString::number(pick(500)));
        // The level is filled in first and goes to both tags, so <h3> closes with </h3>; the later
        // call then fills the two markers that remain.
        case 6:
            return QStringLiteral("<h%1%2>%3</h%1>").arg(1 + pick(6)).arg(a, children(depth));
        // Half the lists have proper items; the others hold their children directly, as sloppy
        // markup does.
        case 7:
            return QStringLiteral("<%1%2>%3</%1>")
                .arg(one<QString>({"ul", "ol"}), a,
                     pick(2) ? QStringLiteral("<li>%1</li><li>%2</li>").arg(children(depth), children(depth))
                             : children(depth));
        // Each arg() call fills the lowest markers left, so the calls must follow the marker
        // order: border, then attributes and header, then rowspan, then the two cells. This works
        // because no generated piece contains a percent sign. The thead is not in the check's
        // vocabulary, yet the words of its header must survive.
        case 8:
            return QStringLiteral(
                       "<table border=\"%1\" cellpadding=\"2\"%2><thead><tr><th "
                       "colspan=\"2\">%3</th></tr></thead><tr><td rowspan=\"%4\">%5</td><td>%6</td></tr></table>")
                .arg(pick(3))
                .arg(a, children(depth))
                .arg(pick(3))
                .arg(children(depth), children(depth));
        // The words in rt must survive; rp counts as hidden and holds only brackets.
        case 9:
            return QStringLiteral("<ruby>%1<rp>(</rp><rt>%2</rt><rp>)</rp></ruby>").arg(text(), text());
        case 10:
            return QStringLiteral("<br%1>").arg(a);
        // For this kind and the style, template and noscript kinds below, the check expects none
        // of the inner words to survive, as a browser does not show them.
        case 11:
            return QStringLiteral("<script>var s = '%1';</script>").arg(text());
        case 12:
            return QStringLiteral("<style>p { content: '%1'; }</style>").arg(text());
        case 13:
            return QStringLiteral("<template>%1</template>").arg(children(depth));
        case 14:
            return QStringLiteral("<noscript>%1</noscript>").arg(children(depth));
        // Children may hold a comment of their own. The first --> ends the outer one, so in <!--
        // <!-- x --> y --> the y is shown text and must be kept.
        case 15:
            return QStringLiteral("<!-- %1 -->").arg(children(depth));
        // A style element is raw text in HTML but an ordinary element inside MathML, so a tree
        // written out and parsed again can come back different. The check therefore parses the
        // cleaned string afresh before judging it. The tags are left open, so markup that follows
        // can land inside them.
        case 16:
            return QStringLiteral("<math><mtext><table><mglyph><style><!--</style><img title=\"--&gt;&lt;img src=1 "
                                  "onerror=alert(1)&gt;\">%1")
                .arg(text());
        // Words in mi must survive, those in annotation-xml need not. The encoding makes the
        // parser treat the annotation's content as HTML.
        case 17:
            return QStringLiteral("<math><mi>%1</mi><annotation-xml encoding=\"text/html\">%2</annotation-xml></math>")
                .arg(text(), children(depth));
        // Words in text and foreignObject must survive; an SVG title is not drawn, so its words
        // are not counted.
        case 18:
            return QStringLiteral("<svg><title>%1</title><text>%2</text><foreignObject><p>%3</p></"
                                  "foreignObject><script>alert(1)</script></svg>")
                .arg(text(), text(), text());
        // With scripting off, </noscript> is just part of the title value; with scripting on,
        // noscript is raw text and ends right there, leaving the img as a real element. The result
        // must hold under either reading.
        case 19:
            return QStringLiteral("<noscript><p title=\"</noscript><img src=x onerror=alert(1)>\">%1</p></noscript>")
                .arg(text());
        // Only the button's words must survive: the check hides textarea and select, and an
        // input's value is not a text node.
        case 20:
            return QStringLiteral("<textarea>%1</textarea><select><option>%2</option></select><input "
                                  "value=\"%3\"><button>%4</button>")
                .arg(text(), text(), text(), text());
        case 21:
            return QStringLiteral(
                       "<iframe srcdoc=\"<script>alert(1)</script>\">%1</iframe><object data=\"x\">%2</object>")
                .arg(text(), text());
        // None of the wrappers in this kind or the next two is in the check's vocabulary, so they
        // have to go while their words stay.
        case 22:
            return QStringLiteral("<form><fieldset><legend>%1</legend>%2</fieldset></form>")
                .arg(text(), children(depth));
        case 23:
            return QStringLiteral("<blockquote><pre>%1</pre></blockquote>").arg(children(depth));
        case 24:
            return QStringLiteral("<o:p>%1</o:p><custom-element>%2</custom-element>").arg(text(), children(depth));
        // The content of xmp is raw text, so the img here is characters to be shown, not an
        // element, and the words after it count.
        case 25:
            return QStringLiteral("<xmp><img src=x onerror=alert(1)>%1</xmp>").arg(text());
        // A td or tr outside a table is dropped by the parser, and text directly in a table is
        // moved out in front of it. The check asks only that a word is present, not where, so such
        // moves are allowed.
        case 26:
            return QStringLiteral("<%1>%2").arg(one<QString>({"p", "li", "td", "b", "a href=x", "table", "tr"}),
                                                children(depth)); // never closed
        // Inside an open element of the same name, the end tag closes that element early and its
        // own end tag becomes the stray one.
        case 27:
            return QStringLiteral("</%1>%2").arg(one<QString>({"p", "div", "table", "b", "html", "body"}),
                                                 text()); // closes nothing
        case 28:
            return QStringLiteral("<center><dl><dt>%1</dt><dd>%2</dd></dl></center>")
                .arg(children(depth), children(depth));
        default:
            return QStringLiteral("<section%1><header>%2</header><article>%3</article></section>")
                .arg(a, children(depth), children(depth));
        }
    }

    // Makes one random change at a random position. A word hit by it, such as q0012z cut to q02z,
    // no longer has the shape the check looks for and is not missed.
    QString mutate(const QString &s)
    {
        if (s.isEmpty())
            return s;
        const int at = pick(int(s.size()));
        // Without this limit the two copying cases could nearly double the string each time. A
        // string of 3000 characters is still copied and can reach 5999; beyond the limit those
        // cases shorten it instead.
        const bool big = s.size() > 3000; // kept from growing with every mutation
        switch (pick(6)) {
        case 0:
            return s.left(at) + s.mid(at + 1 + pick(4)); // characters lost
        // Each of these can change how the parser reads all that follows: after <!--, for example,
        // the rest is a comment up to the next -->.
        case 1:
            return s.left(at)
                   + one<QString>({"<", ">", "\"", "'", "&", "/", "=", "<!--", "</", "<math>", "<template>", "<svg>",
                                   "<table>", "<noscript>", "-->", "]]>", "<![CDATA["})
                   + s.mid(at);
        // At position 0 nothing is left; the empty string then passes through further mutations
        // unchanged and is still checked.
        case 2:
            return s.left(at); // cut short
        // With abcdef cut at 4, resuming at 2 gives abcdcdef, a repeat, and resuming at 5 gives
        // abcdf, a skip.
        case 3:
            return big ? s.left(at) : s.left(at) + s.mid(pick(int(s.size()))); // a piece repeated or skipped
        // Tag names mean the same in capitals, but some entities do not, and words turn into
        // Q0012Z, which the check does not count.
        case 4:
            return s.left(at) + s.mid(at).toUpper();
        default:
            return big ? s.mid(at) : s + s.left(at);
        }
    }

    QRandomGenerator m_random;
    // Not reset between documents, so words keep counting up over the whole run.
    int m_words = 0;
};

} // namespace

// Runs all cases in one page, with the check installed once as a function on its window.
class TestPasteProperty : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void generatedMarkup();
};

void TestPasteProperty::generatedMarkup()
{
    EngineFixture fx;
    // The check and the cleaner both run in the page, so a page must be loaded first. The loop
    // below must not navigate, or the installed function would be gone.
    QVERIFY(!fx.load(QStringLiteral("<html><head></head><body><p>x</p></body></html>")).isEmpty());
    try {
        fx.eval(QString::fromUtf8(kCheck));
    } catch (const std::exception &e) {
        QFAIL(e.what());
    }
    constexpr quint32 kSeed = 20261218;
    constexpr int kCases = 1500;
    // One maker serves every case, so case 700 depends on the draws and word numbers of cases 0 to
    // 699. To repeat it alone, make the earlier documents too and skip only their checks.
    MarkupMaker maker(kSeed);
    QStringList failures;
    // Five failures are enough to show a pattern, so the loop stops there.
    for (int i = 0; i < kCases && failures.size() < 5; ++i) {
        const QString html = maker.document();
        QString fault;
        try {
            // The markup holds quotes and line breaks, so it cannot be put into the script as it
            // is. An empty answer means the case passed.
            fault = fx.eval(QStringLiteral("__pasteCheck(%1)").arg(test::detail::jsString(html))).toString();
        } catch (const std::exception &e) { // a page that no longer answers answers no further case
            failures << QStringLiteral("case %1\nin:  %2\n%3").arg(i).arg(html, QString::fromUtf8(e.what()));
            break;
        }
        // The markup and the fault are filled in by a single call, so a percent sign in one is not
        // taken for a marker of the other.
        if (!fault.isEmpty())
            failures << QStringLiteral("case %1\nin:  %2\n%3").arg(i).arg(html, fault);
    }
    for (const QString &failure : failures) // whole: a test message is cut short
        fprintf(stderr, "%s\n\n", qPrintable(failure));
    // value(0) yields an empty string for an empty list, so the message can be built even when
    // nothing failed.
    QVERIFY2(failures.isEmpty(),
             qPrintable(QStringLiteral("%1 failed; the first:\n%2").arg(failures.size()).arg(failures.value(0))));
}

QTEST_MAIN(TestPasteProperty)
#include "tst_pasteproperty.moc"
