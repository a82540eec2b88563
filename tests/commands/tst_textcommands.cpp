// Bold, size, colour, alignment, box, ruby and link on a real page: the markup each leaves for a
// caret, a text selection and an object selection, what Ctrl+Z then restores, and what the user
// was asked.

#include "commandfixture.h"
#include "errors/errors.h"

#include <QFile>
#include <functional>

using namespace folio;
using folio::test::CommandFixture;

using Action = std::function<void(CommandFixture &)>;
// QVariant can hold an Action only with this declaration. addColumn<Action> and QFETCH carry each
// row's command through the test table that way, so it has to stand at global scope and before the
// first use.
Q_DECLARE_METATYPE(Action)

namespace {
// Positions in the selection strings count characters of this text: "#p:1-3" covers "bc" and
// "#p:2" is the caret between "b" and "c".
const QString kText = QStringLiteral("<p id=\"p\">abcd</p>");
const QString kPicture = QStringLiteral("<p id=\"p\">ab<img id=\"i\" src=\"x.png\">cd</p>");
// Results are compared as whole strings, so the order of the style properties, the spaces and the
// last semicolon all count.
const QString kBox = QStringLiteral("<span style=\"border: 1px solid black; padding: 4px; display: inline-block;\">");

// A std::nullopt stands for a cancelled prompt, which is not the same answer as an empty string.
// The value is captured by copy because the action runs long after the row was built.
Action size(std::optional<QString> typed)
{
    return [typed](CommandFixture &f) {
        f.seam->inputs.enqueue(typed);
        FontSizeCommand(f.ctx);
    };
}
// Queues no answers, so it fits only commands that ask the user nothing.
Action run(void (*command)(const CommandContext &))
{
    return [command](CommandFixture &f) { command(f.ctx); };
}
// Only the pointer is captured, so cmd must outlive the row; the string literals passed below do.
Action align(const char *cmd)
{
    return [cmd](CommandFixture &f) { AlignCommand(f.ctx, QString::fromLatin1(cmd)); };
}
// Inputs are listed in the order in which the command asks for them. RubyCommand at a caret takes
// base and then reading, but with text selected it takes the reading alone.
Action withInputs(QList<std::optional<QString>> inputs, void (*command)(const CommandContext &))
{
    return [inputs, command](CommandFixture &f) {
        // The answers have to be waiting before the command starts, because its prompts are
        // answered from this queue while it runs.
        for (const auto &i : inputs)
            f.seam->inputs.enqueue(i);
        command(f.ctx);
    };
}
} // namespace

// Each test opens a page in a fresh fixture, sets the selection, queues the user's answers in
// f->seam and then calls the command. It checks the page afterwards, or what the seam recorded
// about the dialogs. The answers have to be queued in the order of the prompts, since one missing
// or extra entry shifts every later answer.
class TstTextCommands : public QObject {
    Q_OBJECT
    std::unique_ptr<CommandFixture> f;

    void select(const QString &where) { f->select(where); }

private Q_SLOTS:
    // Qt Test calls this before every data row as well as every plain test, so queued answers,
    // recorded prompts and the colour kept in ColorDialog1 do not carry over between rows.
    void init() { f = std::make_unique<CommandFixture>(); }
    // Destroys the old fixture before init() builds the next one. Assignment alone would construct
    // the new one while the old one was still alive.
    void cleanup() { f.reset(); }

    void commandResults_data();
    void commandResults();
    void prompts();
    void linkDialogKeepsFilterEntry();
    void textColorDialogRemembersColour();
    void typedTextsStayText_data();
    void typedTextsStayText();
    void chosenFileNameWorksAsLink();
    void rubyReadingKeepsEndBlanks();
    void pasteKeepsNeighbouringBlanks();
};

void TstTextCommands::commandResults_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("where");
    QTest::addColumn<Action>("action");
    QTest::addColumn<QString>("expected"); // empty: the page is unchanged

    QTest::newRow("bold text") << kText << "#p:1-3" << run(BoldCommand) << "<p id=\"p\">a<b>bc</b>d</p>";
    // With only a caret there is nothing to wrap, so the page must stay as it was.
    QTest::newRow("bold caret") << kText << "#p:2" << run(BoldCommand) << "";
    QTest::newRow("bold picture") << kPicture << "node:#i" << run(BoldCommand)
                                  << "<p id=\"p\">ab<b><img id=\"i\" src=\"x.png\"></b>cd</p>";

    // The size prompt's input table.
    const QString size7 = QStringLiteral("<p id=\"p\">a<font size=\"%1\">bc</font>d</p>");
    // size7 is a template for every size, filled in through %1, not just for 7.
    QTest::newRow("size 7") << kText << "#p:1-3" << size("7") << size7.arg(7);
    // Cancelling still changes the page: the prompt's default of 5 is applied. The "size emptied"
    // row below is the opposite case, where an empty answer leaves the page alone.
    QTest::newRow("size cancel applies 5") << kText << "#p:1-3" << size(std::nullopt) << size7.arg(5);
    // 3 is the engine's default size, so a leading blank is shown with another number.
    QTest::newRow("size leading blank") << kText << "#p:1-3" << size(" 6") << size7.arg(6);
    // The answer is read as a number with C-style prefixes, so "0x2" gives 2.
    QTest::newRow("size hex") << kText << "#p:1-3" << size("0x2") << size7.arg(2);
    // The plus sign is read as part of the number: "+1" gives size="1", not a step relative to the
    // current size.
    QTest::newRow("size 1") << kText << "#p:1-3" << size("+1") << size7.arg(1);
    // Accepted sizes run from 1 to 7. This row and the two after it lie just outside that range or
    // below zero and must change nothing.
    QTest::newRow("size 8") << kText << "#p:1-3" << size("8") << "";
    QTest::newRow("size 0") << kText << "#p:1-3" << size("0") << "";
    QTest::newRow("size -1") << kText << "#p:1-3" << size("-1") << "";
    QTest::newRow("size emptied") << kText << "#p:1-3" << size("") << "";
    QTest::newRow("size trailing blank") << kText << "#p:1-3" << size("3 ") << "";
    QTest::newRow("size full-width") << kText << "#p:1-3" << size(QStringLiteral("３")) << "";
    QTest::newRow("size picture") << kPicture << "node:#i" << size("7")
                                  << "<p id=\"p\">ab<font size=\"7\"><img id=\"i\" src=\"x.png\"></font>cd</p>";

    // The dialog's number holds red in its lowest byte, while the markup puts red first: 0x0180FF
    // is red FF, green 80, blue 01 and becomes #ff8001.
    const Action red = [](CommandFixture &f) {
        f.seam->colors.enqueue(0x0180FFu);
        TextColorCommand(f.ctx);
    };
    const Action cancelColor = [](CommandFixture &f) {
        f.seam->colors.enqueue(std::nullopt);
        TextColorCommand(f.ctx);
    };
    QTest::newRow("colour text") << kText << "#p:1-3" << red << "<p id=\"p\">a<font color=\"#ff8001\">bc</font>d</p>";
    QTest::newRow("colour cancelled") << kText << "#p:1-3" << cancelColor << "";

    // Alignment belongs to the paragraph, so a caret is enough and the text itself gets no new
    // element.
    QTest::newRow("centre caret") << kText << "#p:2" << align("JustifyCenter")
                                  << "<p id=\"p\" style=\"text-align: center;\">abcd</p>";
    QTest::newRow("right text") << kText << "#p:1-3" << align("JustifyRight")
                                << "<p id=\"p\" style=\"text-align: right;\">abcd</p>";
    // The existing text-align is replaced within the same style attribute, with no second
    // declaration or wrapper added.
    QTest::newRow("left after right") << "<p id=\"p\" style=\"text-align: right;\">abcd</p>"
                                      << "#p:1-3" << align("JustifyLeft")
                                      << "<p id=\"p\" style=\"text-align: left;\">abcd</p>";
    QTest::newRow("centre picture") << kPicture << "node:#i" << align("JustifyCenter")
                                    << "<p id=\"p\" style=\"text-align: center;\">ab<img id=\"i\" src=\"x.png\">cd</p>";

    // Box.
    QTest::newRow("box caret") << kText << "#p:2" << run(BoxCommand) << "";
    QTest::newRow("box text") << kText << "#p:1-3" << run(BoxCommand) << "<p id=\"p\">a" + kBox + "bc</span>d</p>";
    // The span goes around the <b>, so inline markup survives boxing. Ruby differs: it keeps only
    // the plain text, as "ruby drops bold" shows.
    QTest::newRow("box keeps bold inside")
        << "<p id=\"p\">a<b>bc</b>d</p>"
        << "#p:1-3" << run(BoxCommand) << "<p id=\"p\">a" + kBox + "<b>bc</b></span>d</p>";
    // Unlike bold, size and link, the box is not applied to a selected picture.
    QTest::newRow("box picture") << kPicture << "node:#i" << run(BoxCommand) << "";

    // Ruby.
    const QString ruby = QStringLiteral("<ruby><rb>%1</rb><rt>%2</rt></ruby>");
    // A cancelled base prompt falls back to its default 漢字, and the second answer is then used as
    // the reading. An emptied base, in the next row, inserts nothing.
    QTest::newRow("ruby caret, base cancelled") << kText << "#p:2" << withInputs({std::nullopt, "かんじ"}, RubyCommand)
                                                << "<p id=\"p\">ab" + ruby.arg("漢字", "かんじ") + "cd</p>";
    QTest::newRow("ruby caret, base emptied") << kText << "#p:2" << withInputs({"", "かんじ"}, RubyCommand) << "";
    // One answer is enough here because the selected "bc" serves as the base.
    QTest::newRow("ruby word") << kText << "#p:1-3" << withInputs({"びー"}, RubyCommand)
                               << "<p id=\"p\">a" + ruby.arg("bc", "びー") + "d</p>";
    QTest::newRow("ruby drops bold") << "<p id=\"p\">a<b>bc</b>d</p>"
                                     << "#p:1-3" << withInputs({"x"}, RubyCommand)
                                     << "<p id=\"p\">a" + ruby.arg("bc", "x") + "d</p>";
    QTest::newRow("ruby reading cancelled") << kText << "#p:1-3" << withInputs({std::nullopt}, RubyCommand) << "";
    // A reading made only of spaces and tabs counts as no reading.
    QTest::newRow("ruby reading blanks") << kText << "#p:1-3" << withInputs({" \t "}, RubyCommand) << "";
    // U+3000 counts as a real reading. A blank test built on QString::trimmed(), which strips this
    // character too, would break this row.
    QTest::newRow("ruby ideographic space") << kText << "#p:1-3" << withInputs({QStringLiteral("\u3000")}, RubyCommand)
                                            << "<p id=\"p\">a" + ruby.arg("bc", QStringLiteral("\u3000")) + "d</p>";
    QTest::newRow("ruby picture") << kPicture << "node:#i" << withInputs({"x"}, RubyCommand) << "";

    // Link.
    const Action cancelBoth = [](CommandFixture &f) {
        f.seam->files.enqueue({false, {}});
        f.seam->inputs.enqueue(std::nullopt);
        LinkCommand(f.ctx);
    };
    // The file dialog is answered as cancelled, which leads on to the address prompt. The inputs
    // are the address and, at a caret, the text to display.
    auto typedLink = [](QList<std::optional<QString>> inputs) {
        return Action([inputs](CommandFixture &f) {
            f.seam->files.enqueue({false, {}});
            for (const auto &i : inputs)
                f.seam->inputs.enqueue(i);
            LinkCommand(f.ctx);
        });
    };
    // A chosen file skips the address prompt, so the inputs hold at most the display text, needed
    // only at a caret. The dialog returns a full workspace path, while the rows expect a relative
    // href.
    auto chosenLink = [](QString relative, QList<std::optional<QString>> inputs) {
        return Action([relative, inputs](CommandFixture &f) {
            f.seam->files.enqueue({true, f.inWorkspace(relative)});
            for (const auto &i : inputs)
                f.seam->inputs.enqueue(i);
            LinkCommand(f.ctx);
        });
    };
    QTest::newRow("link cancelled twice") << kText << "#p:1-3" << cancelBoth << "";
    // Confirming the untouched default counts as no link.
    QTest::newRow("link https:// confirmed") << kText << "#p:1-3" << typedLink({"https://"}) << "";
    QTest::newRow("link emptied") << kText << "#p:1-3" << typedLink({""}) << "";
    QTest::newRow("link typed capitals") << kText << "#p:1-3" << typedLink({"HTTPS://"})
                                         << "<p id=\"p\">a<a href=\"HTTPS://\">bc</a>d</p>";
    QTest::newRow("link typed on text") << kText << "#p:1-3" << typedLink({"https://example.com/x"})
                                        << "<p id=\"p\">a<a href=\"https://example.com/x\">bc</a>d</p>";
    QTest::newRow("link typed at caret") << kText << "#p:2" << typedLink({"https://example.com/x", std::nullopt})
                                         << "<p id=\"p\">ab<a href=\"https://example.com/x\">//example.com/x</a>cd</p>";
    // An emptied display text falls back to the whole address, scheme included, so the link never
    // ends up without visible text.
    QTest::newRow("link display emptied") << kText << "#p:2" << typedLink({"mailto:a@b.c", ""})
                                          << "<p id=\"p\">ab<a href=\"mailto:a@b.c\">mailto:a@b.c</a>cd</p>";
    QTest::newRow("link file at caret") << kText << "#p:2" << chosenLink("sub/page.html", {std::nullopt})
                                        << "<p id=\"p\">ab<a href=\"sub/page.html\">sub/page.html</a>cd</p>";
    QTest::newRow("link file on text") << kText << "#p:1-3" << chosenLink("sub/page.html", {})
                                       << "<p id=\"p\">a<a href=\"sub/page.html\">bc</a>d</p>";
    // The picture takes the place of the link text, so no display text is asked for and the <img>
    // is wrapped unchanged.
    QTest::newRow("link picture") << kPicture << "node:#i" << chosenLink("movie.mp4", {})
                                  << "<p id=\"p\">ab<a href=\"movie.mp4\"><img id=\"i\" src=\"x.png\"></a>cd</p>";
}

void TstTextCommands::commandResults()
{
    QFETCH(QString, body);
    QFETCH(QString, where);
    QFETCH(Action, action);
    QFETCH(QString, expected);

    f->open(body);
    select(where);
    action(*f);
    QVERIFY(f->seam->errors.isEmpty());
    // An unchanged page has nothing to take back, so these rows end before the undo step.
    if (expected.isEmpty()) {
        QCOMPARE(f->body(), body);
        return;
    }
    QCOMPARE(f->body(), expected);
    // One Ctrl+Z takes the change back.
    f->pressUndo();
    // The page may handle the key press later, so the comparison is retried until it holds or
    // times out. A command that left two undo steps would stop at an intermediate state and fail
    // here.
    QTRY_COMPARE(f->body(), body);
}

void TstTextCommands::prompts()
{
    f->open(kText);
    // A caret makes ruby ask for its base and link for its display text; with a selection both
    // prompts would be missing and the indexes below would shift.
    f->fx.setSelection(QStringLiteral("#p"), 2);
    // Answers for two commands are queued at once and used up in call order: size takes the first,
    // ruby the second and the reading "よみ" queued next.
    f->seam->inputs << std::nullopt << std::nullopt; // size; ruby base (cancel: "漢字")
    f->seam->inputs << QStringLiteral("よみ");
    FontSizeCommand(f->ctx);
    RubyCommand(f->ctx);
    f->seam->files.enqueue({false, {}});
    f->seam->inputs << QStringLiteral("https://example.com/") << std::nullopt;
    LinkCommand(f->ctx);

    const auto &asked = f->seam->askedInputs;
    // One prompt comes from size, two from ruby and two from link, in that order.
    QCOMPARE(asked.size(), 5);
    QCOMPARE(asked[0].caption, "文字サイズ変更");
    QCOMPARE(asked[0].prompt, "サイズを 1～7 で入力してください (標準: 3):");
    QCOMPARE(asked[0].defaultText, "5");
    QCOMPARE(asked[1].caption, "ルビ（フリガナ）の設定");
    QCOMPARE(asked[1].prompt, "対象の文字を入力してください:");
    QCOMPARE(asked[1].defaultText, "漢字");
    QCOMPARE(asked[2].caption, "ルビ（フリガナ）の設定");
    // The second ruby prompt quotes the base actually in use, here the default taken after the
    // cancel.
    QCOMPARE(asked[2].prompt, "「漢字」のフリガナを入力してください:");
    QCOMPARE(asked[2].defaultText, "");
    QCOMPARE(asked[3].caption, "リンクの設定");
    QCOMPARE(asked[3].prompt, "リンク先の URL またはファイル名を入力してください:");
    QCOMPARE(asked[3].defaultText, "https://");
    QCOMPARE(asked[4].caption, "リンクテキストの設定");
    QCOMPARE(asked[4].prompt, "表示する文字を入力してください:");
    QCOMPARE(asked[4].defaultText, "//example.com/");

    QCOMPARE(f->seam->askedFiles.size(), 1);
    const auto &file = f->seam->askedFiles[0];
    QCOMPARE(file.title, "リンク先ファイルを選択（キャンセルでURL指定）");
    QCOMPARE(
        file.filter,
        "リンク対象ファイル|*.html;*.htm;*.mp4;*.webm;*.avi;*.mov;*.jpg;*.jpeg;*.png;*.gif;*.bmp|"
        "HTMLファイル (*.html;*.htm)|*.html;*.htm|動画ファイル (*.mp4;*.webm;*.avi;*.mov)|*.mp4;*.webm;*.avi;*.mov|"
        "画像ファイル (*.jpg;*.jpeg;*.png;*.gif;*.bmp)|*.jpg;*.jpeg;*.png;*.gif;*.bmp|すべてのファイル (*.*)|*.*");
    QCOMPARE(file.initialDir, f->workspace());
}

void TstTextCommands::linkDialogKeepsFilterEntry()
{
    f->open(kText);
    f->fx.setSelection(QStringLiteral("#p"), 1, 3);
    // The third value is the filter entry the user leaves selected, here the video entry that
    // matches a.mp4. The next dialog must open with it.
    f->seam->files.enqueue({true, f->inWorkspace(QStringLiteral("a.mp4")), 3});
    LinkCommand(f->ctx);
    f->seam->files.enqueue({false, {}});
    LinkCommand(f->ctx);
    QCOMPARE(f->seam->askedFiles.size(), 2);
    QCOMPARE(f->seam->askedFiles[0].filterIndex, 1);
    QCOMPARE(f->seam->askedFiles[1].filterIndex, 3);
}

void TstTextCommands::textColorDialogRemembersColour()
{
    f->open(kText);
    f->fx.setSelection(QStringLiteral("#p"), 1, 3);
    // The second dialog is cancelled and must not disturb the remembered colour, so the third one
    // still opens with 0x00FF00. The first opens with 0, and the last accepted value ends up in
    // ColorDialog1.
    f->seam->colors << 0x00FF00u << std::nullopt;
    TextColorCommand(f->ctx);
    TextColorCommand(f->ctx);
    f->seam->colors << 0x123456u;
    TextColorCommand(f->ctx);
    QCOMPARE(f->seam->askedColors, (QList<quint32>{0u, 0x00FF00u, 0x00FF00u}));
    QCOMPARE(f->ColorDialog1.Color, 0x123456u);
}

// A typed or selected text reaches the page as that text, never as markup or another attribute.
void TstTextCommands::typedTextsStayText_data()
{
    QTest::addColumn<bool>("link"); // else ruby
    QTest::addColumn<QString>("where");
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<QString>("check"); // script giving what the page now holds
    QTest::addColumn<QString>("expected");

    // Holds a tag, an entity and both kinds of quote. If it were parsed as markup, an <i> element
    // would appear and "&amp;" would shrink to "&".
    const QString tricky = QStringLiteral("<i>&amp;\"x'</i>");
    // The page's text is "a<&b": each entity counts as one character, so 0-4 selects all of it.
    // The base must be escaped again on its way back in.
    QTest::newRow("ruby base from selection")
        << false << "#p:0-4" << QStringList{"r"} << "document.querySelector('rb').textContent"
        << "a<&b";
    QTest::newRow("ruby typed base") << false << "#p:1" << QStringList{tricky, "r"}
                                     << "document.querySelector('rb').textContent" << tricky;
    QTest::newRow("ruby reading") << false << "#p:1" << QStringList{"x", tricky}
                                  << "document.querySelector('rt').textContent" << tricky;
    QTest::newRow("ruby adds no element")
        << false << "#p:1" << QStringList{tricky, tricky} << "String(document.querySelectorAll('i').length)"
        << "0";
    QTest::newRow("link target") << true << "#p:1" << QStringList{"x\" onclick=\"y&amp;", "t"}
                                 << "document.querySelector('a').getAttribute('href')"
                                 << "x\" onclick=\"y&amp;";
    // The quote must not close href early; otherwise onclick would become a second attribute and
    // the count would be 2.
    QTest::newRow("link target adds no attribute") << true << "#p:1" << QStringList{"x\" onclick=\"y", "t"}
                                                   << "String(document.querySelector('a').attributes.length)"
                                                   << "1";
    QTest::newRow("link display text") << true << "#p:1" << QStringList{"https://e.com/", tricky}
                                       << "document.querySelector('a').textContent" << tricky;
}

void TstTextCommands::typedTextsStayText()
{
    QFETCH(bool, link);
    QFETCH(QString, where);
    QFETCH(QStringList, inputs);
    QFETCH(QString, check);
    QFETCH(QString, expected);

    f->open(QStringLiteral("<p id=\"p\">a&lt;&amp;b</p>"));
    // "#p:0-4" yields 0 and 4, while "#p:1" has no second part and passes -1 as the end, meaning a
    // caret. The "node:" form is not understood here.
    const QStringList parts = where.split(u':')[1].split(u'-');
    f->fx.setSelection(QStringLiteral("#p"), parts[0].toInt(), parts.size() > 1 ? parts[1].toInt() : -1);
    for (const QString &i : inputs)
        f->seam->inputs.enqueue(i);
    if (link)
        LinkCommand(f->ctx);
    else
        RubyCommand(f->ctx);
    // Values are read from the live document instead of the serialised body, so the check does not
    // depend on how the markup is escaped.
    QCOMPARE(f->js(check), expected);
}

// A file whose name holds URL characters is still the link's target, and is shown by its name.
void TstTextCommands::chosenFileNameWorksAsLink()
{
    f->open(kText);
    f->fx.setSelection(QStringLiteral("#p"), 2);
    // Unescaped, "#" would start a fragment, "?" a query, "%41" would decode to "A" and the quotes
    // could end the attribute.
    const QString name = QStringLiteral("sub/a#b?c%41 \"d\".html");
    f->seam->files.enqueue({true, f->inWorkspace(name)});
    f->seam->inputs.enqueue(std::nullopt);
    LinkCommand(f->ctx);
    QCOMPARE(f->seam->askedInputs.last().defaultText, name);
    QCOMPARE(f->js("document.querySelector('a').textContent"), name);
    // The href property gives the absolute, resolved address, unlike getAttribute. Converting it
    // back to a local path proves the encoding round-trips: "%41" has to come back as those three
    // characters.
    const QUrl target(f->js("document.querySelector('a').href"));
    QCOMPARE(target.toLocalFile(), f->inWorkspace(name));
}

// The reading goes in as typed, a blank at each end included.
void TstTextCommands::rubyReadingKeepsEndBlanks()
{
    f->open(kText);
    f->fx.setSelection(QStringLiteral("#p"), 1, 3);
    // The blank test may look at a trimmed copy, but the reading inserted must be the untrimmed
    // one.
    f->seam->inputs.enqueue(QStringLiteral(" び "));
    RubyCommand(f->ctx);
    QCOMPARE(f->js("document.querySelector('rt').textContent"), " び ");
}

// Pasting over a word changes only that word: the blanks around it stay ordinary blanks.
void TstTextCommands::pasteKeepsNeighbouringBlanks()
{
    f->open(QStringLiteral("<p id=\"p\">a bc d</p>"));
    // Positions 2 to 4 cover "bc" exactly, leaving a blank on either side. Had either turned into
    // a non-breaking space, the string comparison below would fail.
    f->fx.setSelection(QStringLiteral("#p"), 2, 4);
    BoxCommand(f->ctx);
    QCOMPARE(f->body(), "<p id=\"p\">a " + kBox + "bc</span> d</p>");
}

// Supplies main() and runs the private slots. The moc file included after it is needed because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TstTextCommands)
#include "tst_textcommands.moc"
