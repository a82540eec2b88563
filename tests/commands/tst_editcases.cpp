// The edit cases of tests/cases, run in the real engine twice: through the C++ commands with
// scripted dialog answers, and by calling the editor's script directly (its own tests). Each case
// checks the page after the command, after one Ctrl+Z (exactly as before) and one Ctrl+Y (exactly
// as after).

#include "commandfixture.h"
#include "commands/dialoginput.h"
#include "markup/markup.h"

#include <QClipboard>
#include <QDirIterator>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeySequence>
#include <QMimeData>

using namespace folio;
using folio::test::CommandFixture;

// One case from a .cases file, kept as the text that stood there. A field the file leaves out
// stays empty, and the code below takes empty as not given, so a case cannot tell the two apart.
struct EditCase {
    QString page, command, file, color, after, bodyStyle, clipboard, text, title, afterTitle;
    QStringList keys;
    // One entry for each prompt, in the order the prompts come. A JSON null stands for a cancelled
    // prompt, an empty string for one confirmed with nothing in it.
    QJsonArray answers;
};
// Lets a whole case travel as one test data column, from addRows() to the QFETCH in check().
Q_DECLARE_METATYPE(EditCase)

namespace {

// Used both as an argument to the script and, through {box}, in the expected markup, so it must
// read exactly as the engine writes the element back.
const QString kBoxOpen = QStringLiteral(
    "<span style=\"border: 1px solid black; padding: 4px; display: inline-block;\">");

// A file beside the case file (real clipboard markup, or a long result).
QString readFixture(const QString &casePath, const QString &name)
{
    // The name is taken relative to the folder of the case file, not to the working directory of
    // the test.
    QFile f(QFileInfo(casePath).dir().filePath(name));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(f.fileName()));
    return QString::fromUtf8(f.readAll());
}

// Reads line by line with the newest case as the only state: a "case" line appends an empty one,
// and each other field fills the last. A line "case: wrap" in a.cases makes the row "a: wrap".
// Mistakes in a file end the whole run through qFatal.
QList<std::pair<QString, EditCase>> readCases()
{
    QList<std::pair<QString, EditCase>> cases;
    QDirIterator files(QStringLiteral(FOLIO_CASES_DIR), {QStringLiteral("*.cases")}, QDir::Files);
    QStringList paths;
    while (files.hasNext())
        paths << files.next();
    // The directory iterator promises no order; sorting keeps the rows in the same order on each
    // run.
    paths.sort();
    for (const QString &path : paths) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            qFatal("cannot read %s", qPrintable(path));
        const QString base = QFileInfo(path).completeBaseName();
        // Empty lines are kept in the split so that i + 1 stays the true line number in the
        // messages. A carriage return at the end of a line goes away when the value is trimmed.
        const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
        for (int i = 0; i < lines.size(); ++i) {
            const QString line = lines.at(i);
            // A comment needs its # in the first column; an indented one is read as a field.
            if (line.trimmed().isEmpty() || line.startsWith(u'#'))
                continue;
            // Only the first colon divides, so a value may hold more of them: "file: x:y.png"
            // gives the key "file" and the value "x:y.png". The key is not trimmed, so a space
            // before the colon makes it unknown.
            const qsizetype colon = line.indexOf(u':');
            if (colon < 0)
                qFatal("%s:%d: no field", qPrintable(path), i + 1);
            const QString key = line.left(colon), value = line.mid(colon + 1).trimmed();
            if (key == u"case") {
                cases.append({base + QStringLiteral(": ") + value, EditCase{}});
                continue;
            }
            if (cases.isEmpty())
                qFatal("%s:%d: field before the first case", qPrintable(path), i + 1);
            // Fetched anew for each line, because appending a case may move the list and leave an
            // older reference dangling.
            EditCase &c = cases.last().second;
            // A repeated field overwrites the earlier one. "title" also sets the title expected
            // afterwards, so "after-title" has to come below it. "text" is a JSON string literal,
            // which allows escapes such as \n, and is wrapped in an array because Qt's parser
            // takes only an array or object at the top. "after-file" is trimmed, "clipboard-file"
            // is kept as it is.
            if (key == u"page")
                c.page = value;
            else if (key == u"command")
                c.command = value;
            else if (key == u"keys")
                c.keys = value.split(u' ', Qt::SkipEmptyParts);
            else if (key == u"answers")
                c.answers = QJsonDocument::fromJson(value.toUtf8()).array();
            else if (key == u"file")
                c.file = value;
            else if (key == u"color")
                c.color = value;
            else if (key == u"after")
                c.after = value;
            else if (key == u"title")
                c.title = c.afterTitle = value;
            else if (key == u"after-title")
                c.afterTitle = value;
            else if (key == u"body-style")
                c.bodyStyle = value;
            else if (key == u"clipboard")
                c.clipboard = value;
            else if (key == u"clipboard-file")
                c.clipboard = readFixture(path, value);
            else if (key == u"after-file")
                c.after = readFixture(path, value).trimmed();
            else if (key == u"text")
                c.text = QJsonDocument::fromJson("[" + value.toUtf8() + "]").array().at(0).toString();
            else
                qFatal("%s:%d: unknown field %s", qPrintable(path), i + 1, qPrintable(key));
        }
    }
    return cases;
}

// Builds the argument list of a script call. Each value is turned into text first and then into a
// string literal, so a number would reach the script as a string.
QString jsArgs(const QVariantList &args)
{
    QString out;
    for (const QVariant &a : args)
        out += (out.isEmpty() ? QString() : QStringLiteral(",")) + test::detail::jsString(a.toString());
    return out;
}

// Past the end counts as cancelled, just like null. With the answers [null, "a"], indexes 0 and 2
// give nullopt and index 1 gives "a".
std::optional<QString> answerAt(const EditCase &c, int i)
{
    if (i >= c.answers.size() || c.answers.at(i).isNull())
        return std::nullopt;
    return c.answers.at(i).toString();
}

} // namespace

// Both test functions run the same rows through check(), which differs only in who does the work:
// runCommand() or runScript(). One fixture, and so one browser, serves all rows. Hence each row
// opens its page afresh, and init() empties what the row before left queued.
class TstEditCases : public QObject {
    Q_OBJECT

    std::unique_ptr<CommandFixture> f;

    // Used on the page and on the expected result alike, so both sides carry the same markup for a
    // placeholder. It works on its own copy of the text, and no replacement for {box} or {img}
    // holds a placeholder itself.
    QString expand(QString text) const
    {
        return text.replace(QStringLiteral("{box}"), kBoxOpen)
            .replace(QStringLiteral("{img}"), QStringLiteral("<img src=\"pics/photo.png\" width=\"300\" alt=\"画像\" "
                                                             "style=\"width: 300px; height: auto;\">"))
            .replace(QStringLiteral("{workspace}"), f->locations.WorkspaceFolderURL());
    }

    // The body, and the title where a case looks at the head.
    QString state()
    {
        // The title part is left out when there is none, as titleMarkup() does for the expected
        // side. The body is the engine's own serialisation, so cases must be written in that form.
        return f->js(QStringLiteral("(document.title ? '<title>' + document.title + '</title>' : '') + "
                                    "document.body.outerHTML"));
    }

    // The title is not escaped, because state() reads document.title as plain text. A title "a<b"
    // is escaped in openCase(), where it is markup, and comes back here as "a<b".
    static QString titleMarkup(const QString &title)
    {
        return title.isEmpty() ? QString() : QStringLiteral("<title>%1</title>").arg(title);
    }

    // Escaping turns a quote inside the style into &quot;, which is how the engine writes it
    // within an attribute, for instance around the address in url("...").
    QString bodyMarkup(const QString &inner, const QString &style) const
    {
        return (style.isEmpty() ? QStringLiteral("<body>")
                                : QStringLiteral("<body style=\"%1\">").arg(style.toHtmlEscaped()))
               + inner + QStringLiteral("</body>");
    }

    // Opens the page and makes the selection its markers show; returns false on a bad case.
    void openCase(const EditCase &c)
    {
        // Comments can stand between any two characters of text and survive parsing, so they carry
        // the places into the loaded page. The characters [ ] and | are therefore always markers
        // in a case's page, never content.
        QString page = expand(c.page);
        page.replace(u'[', QStringLiteral("<!--folio:start-->"))
            .replace(u']', QStringLiteral("<!--folio:end-->"))
            .replace(u'|', QStringLiteral("<!--folio:caret-->"));
        f->open(page, c.title.isEmpty()
                          ? QString()
                          : QStringLiteral("<meta charset=\"utf-8\"><title>%1</title>").arg(c.title.toHtmlEscaped()));
        // The range starts as child indexes and then follows the page as a live range. For "a[b]c"
        // the children are a, start, b, end, c, giving 1 to 3; with the comments removed it is 1
        // to 2, and normalize() joins the text to "abc" with characters 1 to 2 selected. A case
        // needs [ or |, each marker at most once; without ] the selection is a caret.
        f->js(QStringLiteral(R"JS((function(){
            var it = document.createNodeIterator(document.body, NodeFilter.SHOW_COMMENT), c, m = {};
            while ((c = it.nextNode())) m[c.data] = c;
            var s = m['folio:start'] || m['folio:caret'], e = m['folio:end'] || s;
            var index = function (n) { var i = 0; while ((n = n.previousSibling)) ++i; return i; };
            var r = document.createRange();
            r.setStart(s.parentNode, index(s));
            r.setEnd(e.parentNode, index(e));
            Object.keys(m).forEach(function (k) { m[k].remove(); });
            document.body.normalize();
            __folio.selectRange(r);
        })())JS"));
    }

    // Keys pressed in the page as the user presses them, after the markers' selection is made;
    // returns once the page has acted on each.
    void pressKeys(const QStringList &keys)
    {
        if (keys.isEmpty())
            return;
        // The widget that takes the keys may be a child the view passes its focus to, so that one
        // is asked for first.
        QWidget *target = f->fx.browser().widget()->focusProxy();
        if (!target)
            target = f->fx.browser().widget();
        target->setFocus();
        QTRY_VERIFY(target->hasFocus());
        // The listener is added once per page, while the count restarts on each call. It listens
        // in the capture phase, so a handler on an element that stops the event cannot hide it.
        f->fx.eval(QStringLiteral("window.__keysUp = 0; if (!window.__keysCounted) { window.__keysCounted = true;"
                                  " document.addEventListener('keyup', function () { window.__keysUp++; }, true); }"));
        for (const QString &name : keys) {
            // Only the first chord of a name is used. The names were split at spaces, so one like
            // "Shift+Left" must be written without any.
            const QKeyCombination key = QKeySequence(name)[0];
            QVERIFY2(key.key() != Qt::Key_unknown, qPrintable(name));
            QTest::keyClick(target, key.key(), key.keyboardModifiers());
        }
        QTRY_COMPARE(f->fx.eval(QStringLiteral("window.__keysUp")).toInt(), int(keys.size()));
    }

    // Adds Ctrl to the key and returns without waiting for the page; check() polls for the result
    // of the undo or redo.
    void pressKey(Qt::Key key)
    {
        QWidget *target = f->fx.browser().widget()->focusProxy();
        if (!target)
            target = f->fx.browser().widget();
        target->setFocus();
        QTest::keyClick(target, key, Qt::ControlModifier);
    }

    // Must run before the command, since the command takes its dialog results from these queues
    // while it runs.
    void queueAnswers(const EditCase &c)
    {
        for (int i = 0; i < c.answers.size(); ++i)
            f->seam->inputs.enqueue(answerAt(c, i));
        if (!c.color.isEmpty()) {
            const quint32 rgb = c.color.mid(1).toUInt(nullptr, 16);
            // The dialog's colour holds red in the low byte and blue in the high one, the reverse
            // of the case's notation: "#C8140A" becomes 0x0A14C8.
            f->seam->colors.enqueue(((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16));
        }
        // Without a file in the case the dialog is queued as cancelled, whatever path goes with
        // it.
        if (c.command == u"link" || c.command == u"picture" || c.command == u"bgpicture")
            f->seam->files.enqueue({!c.file.isEmpty(), f->inWorkspace(c.file)});
    }

    // Does a case by way of the C++ commands. For a "style-" command the six leading characters
    // are cut off and the rest is the style's name, so "style-h2" passes "h2".
    void runCommand(const EditCase &c)
    {
        queueAnswers(c);
        if (c.command == u"box")
            BoxCommand(f->ctx);
        else if (c.command == u"ruby")
            RubyCommand(f->ctx);
        else if (c.command == u"link")
            LinkCommand(f->ctx);
        else if (c.command == u"picture")
            ImageCommand(f->ctx);
        else if (c.command == u"bgcolor")
            BackgroundColorCommand(f->ctx);
        else if (c.command == u"bgpicture")
            BackgroundPictureCommand(f->ctx);
        else if (c.command == u"paste" || c.command == u"plain-paste")
            paste(c);
        else if (c.command == u"drop")
            drop(c);
        else if (c.command.startsWith(u"style-"))
            ParagraphStyleCommand(f->ctx, c.command.mid(6));
        else if (c.command == u"title")
            PageTitleCommand(f->ctx);
        else
            QFAIL(qPrintable(QStringLiteral("unknown command ") + c.command));
        // A reported error fails the row even when the page looks right.
        QVERIFY2(f->seam->errors.isEmpty(), qPrintable(f->seam->errors.join(u'\n')));
    }

    // What the user's paste keys do with this on the clipboard: the engine's own paste, which the
    // editor prepares and the page's script cleans.
    void paste(const EditCase &c)
    {
        // The clipboard takes ownership of this object, so it is not deleted here. An empty field
        // leaves its format out altogether instead of offering an empty one.
        auto *data = new QMimeData;
        if (!c.clipboard.isEmpty())
            data->setHtml(c.clipboard);
        if (!c.text.isEmpty())
            data->setText(c.text);
        QGuiApplication::clipboard()->setMimeData(data);
        // Read before the key goes out. Read afterwards, it might already include this paste, and
        // the wait below would run into its timeout.
        const int seen = f->fx.eval(QStringLiteral("__folio.paste.seen()")).toInt();
        QWidget *target = f->fx.browser().widget()->focusProxy();
        if (!target)
            target = f->fx.browser().widget();
        target->setFocus();
        const auto mods = c.command == u"plain-paste" ? Qt::ControlModifier | Qt::ShiftModifier : Qt::ControlModifier;
        QTest::keyClick(target, Qt::Key_V, mods);
        QTRY_VERIFY_WITH_TIMEOUT(f->fx.eval(QStringLiteral("__folio.paste.seen()")).toInt() > seen, 10000);
    }

    // A drop of markup from another program where the selection stands: the drop event the engine
    // gives the page (its own drag and drop needs a window system), at the place's point.
    void drop(const EditCase &c)
    {
        // A collapsed range may have no rectangle, so a zero-width probe is put in, measured and
        // removed before the event. The selection is cleared so that the place can come only from
        // the event's point, which lies at the left edge and half way down the box.
        f->fx.eval(QStringLiteral(R"JS((function(){
            var r = getSelection().getRangeAt(0).cloneRange(), box = r.getClientRects()[0];
            if (!box) { var probe = document.createElement('span'); probe.textContent = '\u200b'; r.insertNode(probe);
                        box = probe.getBoundingClientRect(); probe.remove(); }
            var dt = new DataTransfer();
            dt.setData('text/html', %1);
            dt.setData('text/plain', 'text');
            getSelection().removeAllRanges();
            document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, clientX: box.left, clientY: box.top + box.height / 2,
                                                                bubbles: true, cancelable: true }));
        })())JS")
                       .arg(test::detail::jsString(c.clipboard)));
    }

    // Both placeholders are filled in one pass, so a %1 inside an argument stays as it is.
    QVariant toolbar(const QString &name, const QVariantList &args = {})
    {
        return f->fx.eval(QStringLiteral("__folio.toolbar.%1(%2)").arg(name, jsArgs(args)));
    }

    // The same work as the commands, straight on the script: the dialogs' answers become arguments.
    void runScript(const EditCase &c)
    {
        // Walks through the answers in the order of the prompts and moves on only where a prompt
        // would come.
        int next = 0;
        const QString fileURL = c.file.isEmpty() ? QString() : f->locations.PathToFileURL(f->inWorkspace(c.file));
        if (c.command == u"box") {
            toolbar(QStringLiteral("box"), {kBoxOpen, QStringLiteral("</span>")});
        } else if (c.command == u"ruby") {
            const QVariant target = toolbar(QStringLiteral("textTarget"));
            if (target.isNull())
                return;
            // Empty text means a bare caret, so the first answer is the base text and the second
            // the reading. With text selected there is no first prompt: ["かな"] is then the
            // reading.
            QString text = target.toString();
            if (text.isEmpty())
                text = answerAt(c, next++).value_or(QStringLiteral("漢字"));
            const QString reading = answerAt(c, next++).value_or(QString());
            if (cmdtext::IsBlankAfterControlTrim(reading))
                return;
            toolbar(QStringLiteral("pasteAtTarget"),
                    {QStringLiteral("<ruby><rb>%1</rb><rt>%2</rt></ruby>").arg(EscapeHtml(text), EscapeHtml(reading))});
        } else if (c.command == u"link") {
            const QString url = c.file.isEmpty() ? answerAt(c, next++).value_or(QStringLiteral("https://")) : c.file;
            if (url.isEmpty() || url == u"https://")
                return;
            // Only "caret" leads on to the question for the display text; after any other result
            // there is nothing left to insert.
            if (toolbar(QStringLiteral("link"), {url}).toString() != u"caret")
                return;
            // A cancelled prompt gives the default made from the address, while one confirmed
            // empty gives the address itself.
            QString display = answerAt(c, next++).value_or(cmdtext::LinkDisplayDefault(url));
            if (display.isEmpty())
                display = url;
            toolbar(QStringLiteral("pasteAtTarget"),
                    {QStringLiteral("<a href=\"%1\">%2</a>").arg(EscapeHtml(url), EscapeHtml(display))});
        } else if (c.command == u"picture") {
            // The id stands in the markup and is also passed by itself, so that the script can
            // find the new element. The {img} of the expected page carries no id.
            if (c.file.isEmpty())
                return;
            toolbar(QStringLiteral("image"),
                    {QStringLiteral("<img id=\"img_1\" src=\"%1\" width=\"300\" alt=\"画像\" "
                                    "style=\"width: 300px; height: auto;\" />")
                         .arg(EscapeHtml(fileURL)),
                     QStringLiteral("img_1"), c.file, BaseElementHTML(f->locations.WorkspaceFolderURL())});
        } else if (c.command == u"bgcolor") {
            // The script takes the colour as the case writes it, without the byte swap of
            // queueAnswers().
            toolbar(QStringLiteral("backgroundColor"), {c.color});
        } else if (c.command == u"paste") {
            // Goes in behind the clipboard, so the C++ preparation of a paste takes no part in
            // this run.
            f->fx.eval(QStringLiteral("__folio.paste.markup(%1)").arg(test::detail::jsString(c.clipboard)));
        } else if (c.command == u"drop") {
            drop(c);
        } else if (c.command == u"plain-paste") {
            const QString text =
                c.text.isEmpty()
                    ? f->js(QStringLiteral("__folio.paste.textOf(%1)").arg(test::detail::jsString(c.clipboard)))
                    : c.text;
            f->fx.eval(QStringLiteral("__folio.paste.text(%1)").arg(test::detail::jsString(text)));
        } else if (c.command.startsWith(u"style-")) {
            toolbar(QStringLiteral("paragraphStyle"), {c.command.mid(6)});
        } else if (c.command == u"title") {
            const QString now = toolbar(QStringLiteral("pageTitle")).toString();
            const QString title = answerAt(c, next++).value_or(now);
            // An unchanged title, which includes a cancelled prompt, makes no call at all.
            if (title != now)
                toolbar(QStringLiteral("setPageTitle"), {title});
        } else if (c.command == u"bgpicture") {
            if (!c.file.isEmpty())
                toolbar(QStringLiteral("backgroundPicture"),
                        {QStringLiteral("url(\"%1\")").arg(EscapeCssString(fileURL))});
        }
    }

    void addRows()
    {
        QTest::addColumn<EditCase>("c");
        // Static, so the files are read once although both data functions come here.
        static const auto cases = readCases();
        for (const auto &[name, c] : cases)
            QTest::newRow(qPrintable(name)) << c;
    }

    // The course of every row: open, press the keys, do the work, then compare the page after it,
    // after undo and after redo.
    void check(bool throughCommands)
    {
        QFETCH(EditCase, c);
        openCase(c);
        const QString before = state();
        QString plain = expand(c.page);
        plain.remove(u'[').remove(u']').remove(u'|');
        // Proves that opening and marking left the page as written, and that the case is in the
        // engine's own spelling. Otherwise a later mismatch could be blamed on the command.
        QCOMPARE(before, titleMarkup(c.title) + bodyMarkup(plain, QString()));
        // The keys come after the "before" state is taken, so whatever they changed would have to
        // go with the same single undo.
        pressKeys(c.keys);
        // Paste and drop are kept out of the call limit because their helpers evaluate script in
        // the page themselves.
        if (throughCommands && (c.command.endsWith(u"paste") || c.command == u"drop")) {
            runCommand(c);
        } else if (throughCommands) {
            // A command's whole work on the page is at most two calls into it.
            const quint64 callsBefore = f->fx.browser().callCount();
            runCommand(c);
            QVERIFY2(f->fx.browser().callCount() - callsBefore <= 2, "more than two engine calls");
        } else {
            runScript(c);
        }
        // For "same" the row ends here, without undo or redo, as there is no step to take back.
        if (c.after == u"same") {
            QCOMPARE(state(), before);
            return;
        }
        // "same-body" is for cases where only the title changes; the body is then expected without
        // its markers and without any style.
        const QString after = titleMarkup(c.afterTitle)
                              + (c.after == u"same-body" ? bodyMarkup(plain, QString())
                                                         : bodyMarkup(expand(c.after), c.bodyStyle));
        QCOMPARE(state(), after);
        pressKey(Qt::Key_Z);
        // Polled, because the key reaches the page in its own time. Redo is pressed only once the
        // undo is seen.
        QTRY_COMPARE(state(), before);
        pressKey(Qt::Key_Y);
        QTRY_COMPARE(state(), after);
    }

private Q_SLOTS:
    void initTestCase()
    {
        f = std::make_unique<CommandFixture>();
        // The handler looks up the fixture's context at each paste, so it works only while the
        // fixture lives.
        f->fx.browser().setPasteHandler(
            [this](const QMimeData &data, bool plain) { return PrepareClipboardPaste(f->ctx, data, plain); });
        // Only the folders are made, not the pictures: the cases check markup, not that an image
        // loads.
        QDir().mkpath(f->inWorkspace(QStringLiteral("pics")));
        QDir().mkpath(f->inWorkspace(QStringLiteral("sub")));
    }
    // Destroyed here and not with the test object, while the application still exists.
    void cleanupTestCase() { f.reset(); }
    void init()
    {
        // Answers can be left over, for example the display text of a link when text was selected.
        // Without this the next row's first prompt would receive them.
        f->seam->inputs.clear();
        f->seam->files.clear();
        f->seam->colors.clear();
        f->seam->errors.clear();
    }

    void throughCommands_data() { addRows(); }
    void throughCommands() { check(true); }
    void throughScript_data() { addRows(); }
    void throughScript() { check(false); }
};

// A full widget application, needed for focus, key events and the clipboard.
QTEST_MAIN(TstEditCases)
#include "tst_editcases.moc"
