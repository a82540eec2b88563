// With no page loaded every command does nothing and reports nothing; only the font size prompt,
// the colour dialogs and the background picture dialog still come first.

#include "commands/commands.h"
#include "common/scriptedseam.h"

#include <QTest>

using namespace folio;
using Command = void (*)(const CommandContext &);
// Allows a plain function pointer to be a test data column.
Q_DECLARE_METATYPE(Command)

class TstNoDocument : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The three numbers of a row say how many prompts, colour dialogs and file dialogs the command
    // may open before it finds that there is no page.
    void commandsDoNothing_data()
    {
        QTest::addColumn<Command>("command");
        QTest::addColumn<int>("inputs");
        QTest::addColumn<int>("colors");
        QTest::addColumn<int>("files");
        auto add = [](const char *name, Command c, int inputs, int colors, int files) {
            QTest::newRow(name) << c << inputs << colors << files;
        };
        add("bold", BoldCommand, 0, 0, 0);
        add("size", FontSizeCommand, 1, 0, 0);
        add("colour", TextColorCommand, 0, 1, 0);
        // A lambda without captures converts to the plain function pointer, which is how commands
        // with a second argument fit the column.
        add(
            "left", [](const CommandContext &c) { AlignCommand(c, QStringLiteral("JustifyLeft")); }, 0, 0, 0);
        add(
            "centre", [](const CommandContext &c) { AlignCommand(c, QStringLiteral("JustifyCenter")); }, 0, 0, 0);
        add(
            "right", [](const CommandContext &c) { AlignCommand(c, QStringLiteral("JustifyRight")); }, 0, 0, 0);
        add("box", BoxCommand, 0, 0, 0);
        add("ruby", RubyCommand, 0, 0, 0);
        add("link", LinkCommand, 0, 0, 0);
        add("image", ImageCommand, 0, 0, 0);
        add(
            "drop", [](const CommandContext &c) { DropFiles(c, {QStringLiteral("/tmp/a.png")}); }, 0, 0, 0);
        add(
            "insert image", [](const CommandContext &c) { InsertImageAndSelect(c, QStringLiteral("/tmp/a.png")); }, 0,
            0, 0);
        add(
            "insert markup", [](const CommandContext &c) { InsertHTMLAtSelection(c, QStringLiteral("<b>x</b>")); }, 0,
            0, 0);
        add("background colour", BackgroundColorCommand, 0, 1, 0);
        add("background picture", BackgroundPictureCommand, 0, 0, 1);
    }
    void commandsDoNothing()
    {
        QFETCH(Command, command);
        QFETCH(int, inputs);
        QFETCH(int, colors);
        QFETCH(int, files);

        // Made anew for each row, so the counts of what was asked belong to this command alone.
        test::ScopedScriptedSeam seam;
        // Every dialog is answered positively, so nothing but the missing page can stop a command.
        seam->inputs.enqueue(QStringLiteral("3"));
        seam->colors.enqueue(0x0000FFu);
        seam->files.enqueue({true, QStringLiteral("/tmp/ws/a.png")});

        const Locations locations(QStringLiteral("/tmp/folio"), PathStyle::Posix);
        TOpenDialog open, picture(TOpenDialog::Kind::OpenPicture);
        TColorDialog color;
        int documentAsked = 0;
        CommandContext ctx;
        ctx.GetHTMLDoc = [&]() -> std::optional<engine::HtmlDocument> {
            // Counted so that the end of the test can tell a command that looked for the page from
            // one that gave up earlier for some other reason.
            ++documentAsked;
            return std::nullopt;
        };
        ctx.locations = &locations;
        ctx.OpenDialog1 = &open;
        ctx.OpenPictureDialog1 = &picture;
        ctx.ColorDialog1 = &color;
        ctx.TickCount = [] { return quint32(1); };

        command(ctx);

        // Equality, not a minimum: a dialog too many fails the row as well, even though an answer
        // was waiting for it.
        QCOMPARE(seam->askedInputs.size(), inputs);
        QCOMPARE(seam->askedColors.size(), colors);
        QCOMPARE(seam->askedFiles.size(), files);
        QVERIFY(seam->messages.isEmpty());
        QVERIFY(seam->errors.isEmpty());
        QVERIFY(documentAsked > 0);
        // A confirmed colour is remembered even though nothing could be coloured.
        QCOMPARE(color.Color, colors ? 0x0000FFu : 0u);
    }
};

// No window is ever opened, so an application without a GUI is enough.
QTEST_GUILESS_MAIN(TstNoDocument)
#include "tst_nodocument.moc"
