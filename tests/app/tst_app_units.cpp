// The window's parts that need no browser: the source pane's text model, the error guard, the real
// dialogs' filters and prompt, and the button pictures.

#include "app/busy.h"
#include "app/errorguard.h"
#include "app/qtdialogs.h"
#include "app/tmemo.h"
#include "app/toolbarpictures.h"
#include "common/scriptedseam.h"
#include "errors/errors.h"

#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QWheelEvent>
#include <functional>

using namespace folio;

using PixelSet = QSet<QPair<int, int>>;
// The alias is what makes this line possible: QSet<QPair<int, int>> holds a comma, which the macro
// would read as a second argument. The registration lets pictures_data carry a pixel set in a
// column and pictures fetch it.
Q_DECLARE_METATYPE(PixelSet)

class TestAppUnits : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs the private slots in the order they are declared. A slot whose name ends in
    // _data fills the table for the slot of the same name without that ending, which then runs
    // once for each row.
    void memoRoundTrip_data();
    void memoRoundTrip();
    void memoEditsAcrossPieces_data();
    void memoEditsAcrossPieces();
    void memoCopyAcrossPieces();
    void memoShowsBigTextInParts_data();
    void memoShowsBigTextInParts();
    void memoKeepsEditsWhileFilling_data();
    void memoKeepsEditsWhileFilling();
    void guardShowsErrors_data();
    void guardShowsErrors();
    void busyWindowsKeepTheirOwnProgress();
    void fileDialogShowsLabelsAndFilters();
    void inputBox();
    void realSeamMessageBoxes_data();
    void realSeamMessageBoxes();
    void realSeamFileDialog();
    void realSeamSaveAsksBeforeReplacing_data();
    void realSeamSaveAsksBeforeReplacing();
    void realSeamTypedNames_data();
    void realSeamTypedNames();
    void typedNameTakesEntryExtension_data();
    void typedNameTakesEntryExtension();
    void realSeamColourDialog();
    void pictures_data();
    void pictures();
    void reloadPicture();
    void windowIcon();
};

// ---- source pane -------------------------------------------------------------------------------

namespace {
// Repeats the unit until the text is long enough, then cuts it to exactly the length asked for: 5
// characters of "abc" grow to "abcabc" and come back as "abcab". The unit must not be empty, or
// the loop would never end.
QString longLine(int length, const QString &unit)
{
    QString s;
    while (s.size() < length)
        s += unit;
    return s.left(length);
}
} // namespace

// minBlocks is a lower bound, not an exact count: the rows say how many blocks there must be at
// least, while the test itself checks that no block is too long. A trailing line break counts as
// one more, empty block, so "a\n" needs 2.
void TestAppUnits::memoRoundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("minBlocks");
    const QString tags = longLine(100000, QStringLiteral("<p class=\"x\">abc def</p>"));
    // One letter repeated has neither spaces nor tags, so the pane must cut this line by length
    // alone.
    const QString solid = longLine(50000, QStringLiteral("x"));
    // A surrogate pair straddles the piece length when nothing else offers a break.
    const QString emoji = longLine(TMemo::PieceLength - 1, QStringLiteral("y")) + QStringLiteral("😀") + solid;
    QTest::newRow("empty") << QString() << QString() << 1;
    QTest::newRow("short lines") << "a\nb\n\nc"
                                 << "a\nb\n\nc" << 4;
    QTest::newRow("trailing newline") << "a\n"
                                      << "a\n"
                                      << 2;
    QTest::newRow("CR LF and CR become line breaks") << "a\r\nb\rc"
                                                     << "a\nb\nc" << 3;
    // QPlainTextEdit::toPlainText would return a space for U+00A0 and a line feed for U+2028. This
    // row fails if text() passes such a conversion on, and the separator must not start a new
    // block either.
    QTest::newRow("no-break space and line separator kept")
        << QString::fromUtf8("a\u00A0b\u2028c") << QString::fromUtf8("a\u00A0b\u2028c") << 1;
    QTest::newRow("one long line of tags") << tags << tags << 6;
    QTest::newRow("long line without break chances") << solid << solid << 3;
    QTest::newRow("surrogate pair at the cut") << emoji << emoji << 2;
    QTest::newRow("long lines between short ones") << "a\n" + tags + "\n\n" + solid + "\nz"
                                                   << "a\n" + tags + "\n\n" + solid + "\nz" << 13;
}

// Sets a text, reads it back and looks at the blocks in between. A line longer than
// TMemo::PieceLength is held as several blocks, and text() has to join them again without leaving
// a line break at the cuts.
void TestAppUnits::memoRoundTrip()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QFETCH(int, minBlocks);
    TMemo memo;
    memo.setText(text);
    QCOMPARE(memo.text(), expected);
    QVERIFY2(memo.document()->blockCount() >= minBlocks, qPrintable(QString::number(memo.document()->blockCount())));
    // A block's length counts its closing separator too, hence the 1 taken off before comparing
    // with the limit.
    for (QTextBlock b = memo.document()->begin(); b.isValid(); b = b.next())
        QVERIFY(b.length() - 1 <= TMemo::PieceLength);
    // Setting the text is not an edit the user can undo.
    QVERIFY(!memo.document()->isUndoAvailable());
}

namespace {
// Lines in the pane's terms: CR LF, CR and LF each end one.
int lineCount(const QString &text)
{
    QString t = text;
    // CR LF has to be replaced first. If single CRs were turned into LF before that, each pair
    // would count as two breaks. "a\r\nb\rc" becomes "a\nb\nc" and gives 3; an empty text gives 1.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    return int(t.count(u'\n')) + 1;
}

// Counts the blocks that carry on the line of the block before. A format without the property
// reads as false, so ordinary blocks add nothing, and the block count minus this number is the
// number of real lines.
int continuingBlocks(const QTextDocument *doc)
{
    int n = 0;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        n += b.blockFormat().boolProperty(TMemo::ContinuesLine) ? 1 : 0;
    return n;
}
} // namespace

// A big text shows its first lines at once and takes in the rest only when it is needed; what
// ends up in the pane is exactly what one fill would give: the same text, each line's pieces
// marked, no undo step, no change signalled beyond those of setting it.
void TestAppUnits::memoShowsBigTextInParts_data()
{
    QTest::addColumn<QString>("text");
    QString lines;
    for (int i = 0; lines.size() < 3 * TMemo::DeferAbove; ++i)
        lines += QStringLiteral("<p>line %1 with some words</p>").arg(i)
                 + (i % 7 ? QStringLiteral("\n") : QStringLiteral("\r\n"));
    QString mixed;
    // Every third line, starting with the first, is two pieces and 100 characters long and so
    // needs at least three blocks; the two after it are 40 characters and stay whole.
    for (int i = 0; mixed.size() < 3 * TMemo::DeferAbove; ++i)
        mixed += longLine(i % 3 ? 40 : 2 * TMemo::PieceLength + 100, QStringLiteral("<b>ab</b> ")) + u'\n';
    QTest::newRow("many short lines, CR LF among them") << lines;
    QString crlf = lines;
    // All breaks are brought down to LF before being widened. Replacing LF directly would turn the
    // CR LF already there into CR CR LF.
    crlf.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    QTest::newRow("CR LF after every line") << crlf;
    // Taking the LF out of every CR LF leaves a bare CR after each line.
    QTest::newRow("CR after every line") << QString(crlf).remove(u'\n');
    QTest::newRow("long lines cut into pieces") << mixed + QStringLiteral("tail");
    // Although far above the threshold, this text has no line break, so the test expects it not to
    // be deferred.
    QTest::newRow("one line of megabytes") << longLine(2 * TMemo::DeferAbove, QStringLiteral("<i>x</i> "));
    // Lines still to come that UTF-8 cannot hold as they are.
    QTest::newRow("lone surrogates in the rest")
        << lines + QChar(0xD800) + QStringLiteral("a\n") + QChar(0xDC00) + QStringLiteral("\nend");
    // The lines already end in a break, so this one adds an empty line, with the empty last block
    // after it. Both must survive the later fill.
    QTest::newRow("ends with a line break") << lines + QStringLiteral("\r\n");
}

// Runs the fill twice: once finished by completeFill, with the state checked before and after, and
// once finished by reading text() while the rest is still due.
void TestAppUnits::memoShowsBigTextInParts()
{
    QFETCH(QString, text);
    TMemo memo;
    memo.resize(400, 136);
    memo.show();
    QSignalSpy changed(&memo, &QPlainTextEdit::textChanged);
    memo.setText(text);
    // Counted after setText, so that signals from setting the text are allowed for. The later
    // comparison then shows whether finishing the fill sent any more.
    const qsizetype signalled = changed.count();
    const bool deferred = memo.fillPending();
    QCOMPARE(deferred, lineCount(text) > 1); // a single line is shown whole
    if (deferred)
        QVERIFY(memo.document()->characterCount() < TMemo::DeferAbove);
    // Also called in the single-line row, where nothing is pending; the checks below must hold
    // there as well.
    memo.completeFill();
    QVERIFY(!memo.fillPending());
    QCOMPARE(changed.count(), signalled);
    // Blocks that continue a line are left out, so the remaining ones must match the lines of the
    // text. A piece appended without its mark would make the count too high.
    QCOMPARE(memo.document()->blockCount() - continuingBlocks(memo.document()), lineCount(text));
    for (QTextBlock b = memo.document()->begin(); b.isValid(); b = b.next())
        QVERIFY(b.length() - 1 <= TMemo::PieceLength);
    QVERIFY(!memo.document()->isUndoAvailable());
    QVERIFY(!memo.document()->isModified());
    QString expected = text;
    expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    QCOMPARE(memo.text(), expected);
    // Read before the rest has come: the whole text all the same.
    memo.setText(text);
    QCOMPARE(memo.text(), expected);
    // Reading the text is itself one of the things that bring in the rest, so nothing may be
    // pending after it.
    QVERIFY(!memo.fillPending());
}

// Whatever happens to the pane while the end of a big text is still to come leaves the whole
// text in place: keys, clicks and the wheel take in the rest first, an edit made through the
// document keeps its place before the rest, and a text put in as a whole replaces the rest.
enum class WhileFilling { TypeAtEnd, TypeAtStart, UndoTyping, Click, Wheel, CursorEdit, SetText, SetPlainText, Clear };
Q_DECLARE_METATYPE(WhileFilling)

void TestAppUnits::memoKeepsEditsWhileFilling_data()
{
    // The expected text is built as before + text + after; with "-" in the second column the
    // original text is dropped and just the third remains. So "Z" and an empty string mean the
    // text with a Z in front.
    QTest::addColumn<WhileFilling>("action");
    QTest::addColumn<QString>("before"); // what ends up before the text set ("-" for a new text)
    QTest::addColumn<QString>("after");
    QTest::newRow("typed at the end") << WhileFilling::TypeAtEnd << QString() << QStringLiteral("Z");
    QTest::newRow("typed at the start") << WhileFilling::TypeAtStart << QStringLiteral("Z") << QString();
    QTest::newRow("typed and undone") << WhileFilling::UndoTyping << QString() << QString();
    QTest::newRow("click") << WhileFilling::Click << QString() << QString();
    QTest::newRow("wheel") << WhileFilling::Wheel << QString() << QString();
    QTest::newRow("edit through the document") << WhileFilling::CursorEdit << QStringLiteral("Z") << QString();
    QTest::newRow("new text") << WhileFilling::SetText << QStringLiteral("-") << QStringLiteral("small");
    QTest::newRow("plain text through the widget")
        << WhileFilling::SetPlainText << QStringLiteral("-") << QStringLiteral("small");
    // Clearing must also throw away the part not yet shown. If it were appended later, the pane
    // would not end up empty.
    QTest::newRow("document cleared") << WhileFilling::Clear << QStringLiteral("-") << QString();
}

// Brings the pane into the half-filled state, performs one action from the table and compares the
// whole text. The two typing rows go on to check the undo history.
void TestAppUnits::memoKeepsEditsWhileFilling()
{
    QFETCH(WhileFilling, action);
    QFETCH(QString, before);
    QFETCH(QString, after);
    QString text;
    for (int i = 0; text.size() < 2 * TMemo::DeferAbove; ++i)
        text += QStringLiteral("<p>%1</p>\n").arg(i);
    text += longLine(3 * TMemo::PieceLength, QStringLiteral("<b>ab</b> ")); // ends in pieces
    TMemo memo;
    memo.resize(400, 136);
    memo.show();
    // The wait ends with false if the window does not appear in time, and the test stops here
    // before any key or mouse event is sent.
    QVERIFY(QTest::qWaitForWindowExposed(&memo));
    memo.setText(text);
    // Without this check the actions could be working on a complete text, and the rows would pass
    // without testing anything.
    QVERIFY(memo.fillPending());
    switch (action) {
    case WhileFilling::TypeAtEnd:
        // Ctrl+End has to reach the end of the whole text, not of the part shown so far. If the
        // rest came in after the key, the Z would end up in the middle.
        QTest::keyClick(&memo, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(&memo, QStringLiteral("Z"));
        break;
    case WhileFilling::TypeAtStart:
        // No cursor movement comes first: setting the text is expected to leave the cursor at the
        // start, so the Z lands in front.
        QTest::keyClicks(&memo, QStringLiteral("Z"));
        break;
    case WhileFilling::UndoTyping:
        QTest::keyClicks(&memo, QStringLiteral("Z"));
        // Undo has to take back the typed letter and nothing of the fill, which brings the text
        // back to what was set.
        QTest::keyClick(&memo, Qt::Key_Z, Qt::ControlModifier);
        break;
    case WhileFilling::Click:
        // The viewport is the target because a scroll area gets its mouse events there; the wheel
        // event below goes the same way.
        QTest::mouseClick(memo.viewport(), Qt::LeftButton, {}, QPoint(5, 5));
        break;
    case WhileFilling::Wheel: {
        // An angle delta of -120 is one notch of a common mouse wheel, turned so that the view
        // moves down.
        QWheelEvent wheel(QPointF(5, 5), memo.viewport()->mapToGlobal(QPointF(5, 5)), {}, {0, -120}, Qt::NoButton, {},
                          Qt::NoScrollPhase, false);
        // sendEvent delivers the event before it returns, so the state can be checked right after
        // the switch.
        QApplication::sendEvent(memo.viewport(), &wheel);
        break;
    }
    case WhileFilling::CursorEdit:
        // A cursor made from the document starts at position 0, so the Z goes to the very front.
        // No key or mouse event reaches the widget here, which is why this row may leave the fill
        // pending.
        QTextCursor(memo.document()).insertText(QStringLiteral("Z"));
        break;
    case WhileFilling::SetText:
        memo.setText(QStringLiteral("small"));
        break;
    case WhileFilling::SetPlainText:
        // The qualified name calls the base class's function whatever TMemo itself declares. The
        // old rest must be dropped on this path too, or it would follow "small".
        memo.QPlainTextEdit::setPlainText(QStringLiteral("small"));
        break;
    case WhileFilling::Clear:
        memo.document()->clear();
        break;
    }
    const QString expected = (before == QStringLiteral("-") ? QString() : before + text) + after;
    // A new text drops the rest of the old one; keys, clicks and the wheel take it in at once.
    if (action != WhileFilling::CursorEdit)
        QVERIFY(!memo.fillPending());
    // The fillPending check has to come before this line, since text() completes the fill. In the
    // cursor edit row it is this call that brings the rest in, after the inserted Z.
    QCOMPARE(memo.text(), expected);
    if (action == WhileFilling::TypeAtEnd || action == WhileFilling::TypeAtStart) {
        QVERIFY(memo.document()->isModified());
        // A single undo must be enough to restore the text, and no further step may remain. A fill
        // recorded as an edit would show up in one of the two checks below.
        memo.undo(); // the typing is one step, and the fill none
        QCOMPARE(memo.text(), text);
        QVERIFY(!memo.document()->isUndoAvailable());
    }
}

// Each row places the cursor at the first piece boundary of a long line (`offset` characters from
// it), types keys, and expects the text the same edit makes in the whole line.
void TestAppUnits::memoEditsAcrossPieces_data()
{
    // Counted from the first character of the continuing piece. 0 is the start of that piece, 3
    // lies inside it, and -1 is the end of the piece before, ahead of the separator between the
    // two blocks.
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("keys"); // B = Backspace, D = Delete, E = Enter, S = Shift+Enter, U = undo
    QTest::addColumn<QString>("paste");
    // The expected text is a function because the cut's place is known only once the pane has
    // divided the line. Each function applies the edit to the uncut line, with b as the index of
    // the continuing piece's first character.
    QTest::addColumn<std::function<QString(QString, int)>>("edit"); // (line, boundary) -> expected
    using Edit = std::function<QString(QString, int)>;
    // At the cut there is already a block break that stands for nothing in the text. After Enter
    // it must count as a real one, and exactly one line break may appear.
    QTest::newRow("Enter at the boundary")
        << 0 << "E" << QString() << Edit([](QString s, int b) { return s.insert(b, u'\n'); });
    QTest::newRow("Shift+Enter is a line break too")
        << 0 << "S" << QString() << Edit([](QString s, int b) { return s.insert(b, u'\n'); });
    QTest::newRow("Enter inside the continuing piece")
        << 3 << "E" << QString() << Edit([](QString s, int b) { return s.insert(b + 3, u'\n'); });
    QTest::newRow("Enter twice") << 3 << "EE" << QString()
                                 << Edit([](QString s, int b) { return s.insert(b + 3, QStringLiteral("\n\n")); });
    // By default, Backspace at the start of a block would just join it to the block before. Here
    // the user sees one line, so the character before the cut, at index b - 1, must go.
    QTest::newRow("Backspace at the boundary")
        << 0 << "B" << QString() << Edit([](QString s, int b) { return s.remove(b - 1, 1); });
    QTest::newRow("Backspace twice") << 0 << "BB" << QString()
                                     << Edit([](QString s, int b) { return s.remove(b - 2, 2); });
    // The counterpart of the Backspace row: at the end of a block, Delete would by default remove
    // the block break, but it has to remove the first character of the next piece, at index b.
    QTest::newRow("Delete at the end of a piece")
        << -1 << "D" << QString() << Edit([](QString s, int b) { return s.remove(b, 1); });
    // The pasted text ends in a line break, so what was left of the piece after the cursor becomes
    // the start of a new real line.
    QTest::newRow("paste lines into a continuing piece")
        << 2 << "" << QStringLiteral("x\ny\n") << Edit([](QString s, int b) { return s.insert(b + 2, "x\ny\n"); });
    // One undo must bring back the whole line, including the mark on the continuing piece; if that
    // were lost, text() would return a line break at the cut.
    QTest::newRow("Enter then undo") << 1 << "EU" << QString() << Edit([](QString s, int) { return s; });
    QTest::newRow("Backspace then undo") << 0 << "BU" << QString() << Edit([](QString s, int) { return s; });
}

// Puts the cursor near the first cut of a long line, plays the row's keys or its paste, and
// compares the pane's text with the same edit done on a plain string.
void TestAppUnits::memoEditsAcrossPieces()
{
    QFETCH(int, offset);
    QFETCH(QString, keys);
    QFETCH(QString, paste);
    QFETCH(std::function<QString(QString, int)>, edit);
    const QString line = longLine(3 * TMemo::PieceLength, QStringLiteral("<b>ab</b> "));
    const QString text = QStringLiteral("first\n") + line + QStringLiteral("\nlast");
    TMemo memo;
    memo.resize(400, 136);
    memo.show();
    memo.setText(text);

    // Block 0 is "first", block 1 the first piece of the long line and block 2 the second piece,
    // whose start is the boundary.
    const QTextBlock continuing = memo.document()->findBlockByNumber(2);
    QVERIFY(continuing.blockFormat().boolProperty(TMemo::ContinuesLine));
    // Two things are taken off the document position: the 6 characters of "first\n" and the
    // separator between the pieces, which is not part of the line. With a first piece of 100
    // characters, block 2 starts at 6 + 100 + 1 = 107, and the boundary is 107 - 1 - 6 = 100.
    const int boundary = continuing.position() - 1 - 6; // in the line, which starts after "first\n"
    QTextCursor cursor = memo.textCursor();
    cursor.setPosition(continuing.position() + offset);
    memo.setTextCursor(cursor);

    // The paste row has no keys and passes over this loop; the other rows have no paste text and
    // skip the block after it.
    for (QChar k : keys) {
        switch (k.unicode()) {
        case 'B':
            QTest::keyClick(&memo, Qt::Key_Backspace);
            break;
        case 'D':
            QTest::keyClick(&memo, Qt::Key_Delete);
            break;
        case 'E':
            QTest::keyClick(&memo, Qt::Key_Return);
            break;
        case 'S':
            // Qt's plain text editor normally answers Shift+Enter with a U+2028 line separator
            // inside the block. The row with this key expects an ordinary line break instead.
            QTest::keyClick(&memo, Qt::Key_Return, Qt::ShiftModifier);
            break;
        case 'U':
            memo.undo();
            break;
        }
    }
    if (!paste.isEmpty()) {
        QApplication::clipboard()->setText(paste);
        memo.paste();
    }
    const QString expected = QStringLiteral("first\n") + edit(line, boundary) + QStringLiteral("\nlast");
    // Comparing the lengths first makes a lost or extra character show as two numbers instead of
    // two very long strings.
    QCOMPARE(memo.text().size(), expected.size());
    QCOMPARE(memo.text(), expected);
}

// Checks that copying leaves out the breaks between pieces, first for the whole text and then for
// a selection across one cut.
void TestAppUnits::memoCopyAcrossPieces()
{
    const QString line = longLine(2 * TMemo::PieceLength + 10, QStringLiteral("x"));
    TMemo memo;
    memo.setText(QStringLiteral("a\n") + line);
    memo.selectAll();
    memo.copy();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("a\n") + line);
    QTextCursor cursor = memo.textCursor();
    // These are document positions, so they also count "a\n" in front of the line and the
    // separator at the cut.
    cursor.setPosition(TMemo::PieceLength - 5);
    cursor.setPosition(TMemo::PieceLength + 10, QTextCursor::KeepAnchor);
    memo.setTextCursor(cursor);
    memo.copy();
    // The selection spans 15 positions, one of which is the separator at the cut, leaving 14
    // characters. It starts at PieceLength - 5 in the document, and 2 less for "a\n" gives
    // PieceLength - 7 in the line.
    QCOMPARE(QApplication::clipboard()->text(), line.mid(TMemo::PieceLength - 7, 14));
}

// ---- error guard -------------------------------------------------------------------------------

void TestAppUnits::guardShowsErrors_data()
{
    // The handler column holds what runs inside the guard, and shown lists the messages expected
    // from one run of it. An empty list also tells the test that the handler returns normally.
    QTest::addColumn<std::function<void()>>("handler");
    QTest::addColumn<QStringList>("shown");
    using H = std::function<void()>;
    QTest::newRow("Japanese message gets a full stop")
        << H([] { throw EngineError(QStringLiteral("Interface はサポートされていません")); })
        << QStringList{QStringLiteral("Interface はサポートされていません.")};
    QTest::newRow("message ending in a full stop")
        << H([] { throw FileCreateError(QStringLiteral("no.")); }) << QStringList{QStringLiteral("no.")};
    // '!' is U+0021 and the full stop U+002E, so this last character sorts lower and nothing is
    // added. The 'g' ending "bad thing" in the next row sorts higher and gets a stop.
    QTest::newRow("message ending below the full stop")
        << H([] { throw Error(QStringLiteral("what?!")); }) << QStringList{QStringLiteral("what?!")};
    QTest::newRow("a library error") << H([] { throw std::runtime_error("bad thing"); })
                                     << QStringList{QStringLiteral("bad thing.")};
    QTest::newRow("no error") << H([] {}) << QStringList{};
}

// Runs the same handler three ways: guarded with a gate, guarded without one, and swallowed. The
// scripted seam collects the messages in a list, so no dialog opens and the list grows from step
// to step.
void TestAppUnits::guardShowsErrors()
{
    QFETCH(std::function<void()>, handler);
    QFETCH(QStringList, shown);
    test::ScopedScriptedSeam seam;
    // Becomes true only if the handler returns, so it shows whether the exception skipped the
    // remaining statements of the guarded function.
    bool after = false;
    const auto gate = std::make_shared<engine::EventGate>();
    Guarded(gate, [&] {
        // The gate must count as busy while the guarded function runs. The check at the end
        // expects it open again, also when the handler threw.
        QVERIFY(gate->handlerRunning());
        handler();
        after = true;
    });
    QCOMPARE(seam->errors, shown);
    QCOMPARE(after, shown.isEmpty());
    QVERIFY(gate->open());

    // With no browser at hand the guard still reports, and holds nothing back.
    Guarded(nullptr, handler);
    // The list now holds the first report and this one, so the same message must appear twice, or
    // not at all in the row without an error.
    QCOMPARE(seam->errors, shown + shown);

    // Swallowed steps end silently.
    Swallowed(handler);
    // Still two sets of messages: Swallowed neither reports the error nor lets it out into the
    // test.
    QCOMPARE(seam->errors, shown + shown);
}

// Each window's busy indicators nest among themselves only: a second window busy meanwhile shows
// its own progress.
void TestAppUnits::busyWindowsKeepTheirOwnProgress()
{
    QWidget a, b;
    {
        // The indicators work by scope: each one ends when its block is left, first the nested one
        // and then the two outer ones in reverse order.
        BusyIndicator inA(&a, nullptr, QStringLiteral("A"));
        BusyIndicator inB(&b, nullptr, QStringLiteral("B"));
        {
            BusyIndicator nested(&a, nullptr, QStringLiteral("A inside"));
            // Progress windows may appear with a delay, so the check is repeated while events are
            // processed, until both are there or the time runs out.
            QTRY_VERIFY(BusyIndicator::progressWindow(&a) && BusyIndicator::progressWindow(&b));
            // The label stays "A": the nested indicator neither opens a window of its own nor
            // renames the one already shown.
            QCOMPARE(BusyIndicator::progressWindow(&a)->labelText(), QStringLiteral("A"));
            QCOMPARE(BusyIndicator::progressWindow(&b)->labelText(), QStringLiteral("B"));
        }
        QVERIFY(BusyIndicator::progressWindow(&a)); // the nested one leaves it
    }
    QVERIFY(!BusyIndicator::progressWindow(&a) && !BusyIndicator::progressWindow(&b));
    // An override cursor left behind would mean that a busy cursor was set more often than it was
    // restored.
    QVERIFY(!QApplication::overrideCursor());
}

// ---- real dialogs ------------------------------------------------------------------------------

void TestAppUnits::fileDialogShowsLabelsAndFilters()
{
    // The filter string alternates labels and pattern lists, separated by '|': six parts make
    // three entries. Patterns within an entry are separated by semicolons.
    const QString filter = QStringLiteral(
        "JPEG画像 (*.jpg;*.jpeg)|*.jpg;*.jpeg|すべてのサポート画像|*.jpg;*.jpeg;*.png;*.gif;*.bmp|"
        "すべてのファイル (*.*)|*.*");
    const QStringList filters = QtNameFilters(filter);
    QCOMPARE(filters.size(), 3);

    QTemporaryDir dir;
    for (const char *name : {"a.jpg", "b.JPEG", "c.png", "d.txt"}) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QFileDialog dialog;
    // Only Qt's own dialog has child widgets that findChild can reach, such as the type box and
    // the file list used below.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // With this option Qt cuts the pattern list off the entries it shows. Two of the labels have
    // such a list in parentheses as part of their text, and the checks below expect it to stay.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setNameFilters(filters);
    dialog.setDirectory(dir.path());
    dialog.show();
    auto *combo = dialog.findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
    QVERIFY(combo);
    // The user sees the labels exactly as given.
    QCOMPARE(combo->count(), 3);
    QCOMPARE(combo->itemText(0), QStringLiteral("JPEG画像 (*.jpg;*.jpeg)"));
    QCOMPARE(combo->itemText(1), QStringLiteral("すべてのサポート画像"));
    QCOMPARE(combo->itemText(2), QStringLiteral("すべてのファイル (*.*)"));
    // Each entry lists the files its patterns match, in any letter case.
    auto *view = dialog.findChild<QListView *>(QStringLiteral("listView"));
    QVERIFY(view);
    // Reads the names from the rows below the folder shown in the view. Sorting makes the result
    // independent of the view's own order.
    auto listed = [&] {
        QStringList names;
        const QModelIndex root = view->rootIndex();
        for (int r = 0; r < view->model()->rowCount(root); ++r)
            names << view->model()->index(r, 0, root).data().toString();
        names.sort();
        return names;
    };
    // Qt's file system model reads folders in the background, so the list fills and changes later
    // than the call that selects a filter; hence the repeated comparison.
    QTRY_COMPARE(listed(), (QStringList{"a.jpg", "b.JPEG"}));
    dialog.selectNameFilter(filters.at(1));
    QTRY_COMPARE(listed(), (QStringList{"a.jpg", "b.JPEG", "c.png"}));
    // Entries are numbered from 1, so the filter at list index 1 is entry 2.
    QCOMPARE(FilterIndexOf(filter, dialog.selectedNameFilter()), 2);
    dialog.selectNameFilter(filters.at(2));
    QTRY_COMPARE(listed(), (QStringList{"a.jpg", "b.JPEG", "c.png", "d.txt"}));
    QCOMPARE(FilterIndexOf(filter, dialog.selectedNameFilter()), 3);
}

// Uses three boxes for the three ways out: Esc, Return and closing the window. Only Return hands
// back what was typed; the other two give the default.
void TestAppUnits::inputBox()
{
    InputBoxDialog box(QStringLiteral("ルビ"), QStringLiteral("読みを入力"), QStringLiteral("よみ"));
    box.show();
    QCOMPARE(box.windowTitle(), QStringLiteral("ルビ"));
    QCOMPARE(box.edit()->maxLength(), 255);
    // The default is selected when the box opens, so the first key typed replaces it.
    QCOMPARE(box.edit()->selectedText(), QStringLiteral("よみ"));
    QStringList captions;
    for (QAbstractButton *b : box.findChild<QDialogButtonBox *>()->buttons())
        captions << b->text();
    // The order of the buttons depends on the platform style, so the captions are sorted before
    // they are compared.
    captions.sort();
    QCOMPARE(captions, (QStringList{QStringLiteral("OK"), QStringLiteral("キャンセル")}));

    // The keys replace the selected default, and of the 300 only 255 fit: the field takes nothing
    // beyond its maximum length.
    QTest::keyClicks(box.edit(), QString(300, u'x'));
    QCOMPARE(box.edit()->text(), QString(255, u'x'));
    QTest::keyClick(box.edit(), Qt::Key_Escape);
    QCOMPARE(box.result(), QStringLiteral("よみ")); // Esc gives the default back

    InputBoxDialog ok(QStringLiteral("c"), QStringLiteral("p"), QStringLiteral("d"));
    ok.show();
    QTest::keyClicks(ok.edit(), QStringLiteral("typed"));
    QTest::keyClick(ok.edit(), Qt::Key_Return);
    QCOMPARE(ok.result(), QStringLiteral("typed"));

    InputBoxDialog closed(QStringLiteral("c"), QStringLiteral("p"), QStringLiteral("d"));
    closed.show();
    QTest::keyClicks(closed.edit(), QStringLiteral("typed"));
    closed.close();
    QCOMPARE(closed.result(), QStringLiteral("d"));
}

// The real seam's dialogs are modal: each test answers the dialog as soon as it is up. The answer
// lives as long as the returned object, so it can never answer a later test's dialog; a dialog the
// answer left open (a failed check inside it) is rejected at once, so no test stays blocked.
namespace {
// Polls for a modal dialog on a timer, because the call that opens the dialog blocks the test. The
// timer still fires inside the dialog's own event loop, and it is a member, so it stops when this
// object is destroyed.
class ModalAnswer {
public:
    explicit ModalAnswer(std::function<void(QWidget *)> answer)
    {
        QObject::connect(&m_poll, &QTimer::timeout, [this, answer = std::move(answer)] {
            QWidget *w = QApplication::activeModalWidget();
            if (!w)
                return;
            // Stopped before answering, since the answer may open another modal dialog or run
            // events. A timer still going would then apply the same answer a second time.
            m_poll.stop();
            // The answer may destroy the dialog, in which case this pointer becomes null and the
            // check below does nothing. It is a local on purpose of use after the call: an answer
            // may also replace the ModalAnswer that is running it, as the No reply in
            // realSeamSaveAsksBeforeReplacing does.
            const QPointer<QWidget> dialog(w);
            answer(w);
            if (auto *d = qobject_cast<QDialog *>(dialog.data()); d && d->isVisible())
                d->reject();
        });
        m_poll.start(10);
    }

private:
    QTimer m_poll;
};
// The result must be kept in a variable for as long as the dialog is awaited. Dropping it would
// end the timer at once, and the dialog would wait for an answer that never comes.
[[nodiscard]] std::unique_ptr<ModalAnswer> whenModal(std::function<void(QWidget *)> answer)
{
    return std::make_unique<ModalAnswer>(std::move(answer));
}

// Types a name into the file dialog's name field, as a person does (the field has the focus).
void typeName(QFileDialog *fd, const QString &name)
{
    auto *edit = fd->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    // A failed check returns from this helper only; the answer that called it goes on, and the
    // failure is recorded for the test.
    QVERIFY(edit);
    edit->setFocus();
    edit->clear();
    QTest::keyClicks(edit, name);
    // Catches anything, such as name completion, that altered the text while it was typed.
    QCOMPARE(edit->text(), name);
}

// The real seam installed for the dialog objects, the previous one restored afterwards.
struct InstalledSeam {
    // setDialogSeam hands back the seam it replaces, which is kept here. When the destructor puts
    // it back, the Qt seam comes out in turn and is destroyed as an unused result.
    std::unique_ptr<DialogSeam> previous = setDialogSeam(std::make_unique<QtDialogSeam>(QStringLiteral("Folio")));
    ~InstalledSeam() { setDialogSeam(std::move(previous)); }
};
} // namespace

void TestAppUnits::realSeamMessageBoxes_data()
{
    QTest::addColumn<bool>("error");
    QTest::newRow("message") << false;
    QTest::newRow("error") << true;
}

// The answer copies what the box shows into local variables and closes it. The comparisons follow
// once the blocking call has returned, where a failure ends the test itself.
void TestAppUnits::realSeamMessageBoxes()
{
    QFETCH(bool, error);
    QtDialogSeam seam(QStringLiteral("Folio"));
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    // Must be armed before the box opens, because showError and showMessage do not return until it
    // is closed.
    const auto answer = whenModal([&](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        QVERIFY(box);
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        for (QAbstractButton *b : box->buttons())
            buttons << b->text();
        box->accept();
    });
    if (error)
        seam.showError(QStringLiteral("失敗しました."));
    else
        seam.showMessage(QStringLiteral("ファイルを保存しました: a.html"));
    QCOMPARE(title, QStringLiteral("Folio"));
    QCOMPARE(text, error ? QStringLiteral("失敗しました.") : QStringLiteral("ファイルを保存しました: a.html"));
    QCOMPARE(icon, error ? QMessageBox::Critical : QMessageBox::NoIcon);
    QCOMPARE(buttons.size(), 1);
}

void TestAppUnits::realSeamFileDialog()
{
    QTemporaryDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("sub"));
    const InstalledSeam seam;
    TSaveDialog d(TOpenDialog::Kind::Save);
    d.Filter = QStringLiteral("HTMLファイル (*.html)|*.html|テキストファイル (*.txt)|*.txt");
    // Entries count from 1, so the dialog should open on the text file entry.
    d.FilterIndex = 2;
    d.InitialDir = dir.path();
    d.DefaultExt = QStringLiteral("html");
    QString shownFilter, shownDir;
    // Both start with the opposite of what is expected, so the checks below fail if the answer
    // never ran.
    bool confirms = true, anyFile = false;
    auto answer = whenModal([&](QWidget *w) {
        auto *fd = qobject_cast<QFileDialog *>(w);
        QVERIFY(fd);
        shownFilter = fd->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"))->currentText();
        shownDir = fd->directory().absolutePath();
        confirms = !fd->testOption(QFileDialog::DontConfirmOverwrite);
        anyFile = fd->fileMode() == QFileDialog::AnyFile;
        // Switching from the second entry to the first lets the test see the choice come back as
        // FilterIndex 1.
        fd->selectNameFilter(fd->nameFilters().at(0));
        typeName(fd, QStringLiteral("typed"));
        // accept is protected in QFileDialog but public in QDialog. Calling it through the base is
        // allowed, and being virtual it still runs the file dialog's version.
        static_cast<QDialog *>(fd)->accept(); // QFileDialog::accept, as the Save button does
    });
    QVERIFY(d.Execute());
    QCOMPARE(shownFilter, QStringLiteral("テキストファイル (*.txt)")); // the entry last confirmed
    QCOMPARE(shownDir, dir.path());
    QVERIFY(!confirms); // the editor asks itself, once the extension is on the name
    QVERIFY(anyFile);
    QCOMPARE(d.FileName, dir.filePath(QStringLiteral("typed.html"))); // the default extension added
    QCOMPARE(d.FilterIndex, 1);

    // Next time it opens on the name last chosen; a cancel changes nothing.
    QString preset;
    // The new answer replaces the finished one. The same dialog object is used again, so it
    // carries over the name and the entry from the first round.
    answer = whenModal([&](QWidget *w) {
        auto *fd = qobject_cast<QFileDialog *>(w);
        preset = fd->selectedFiles().value(0);
        fd->reject();
    });
    QVERIFY(!d.Execute());
    QCOMPARE(preset, dir.filePath(QStringLiteral("typed.html")));
    QCOMPARE(d.FileName, dir.filePath(QStringLiteral("typed.html")));
}

// Saving over another file asks first, also when the default extension makes the typed name an
// existing file's; No goes back to the dialog.
void TestAppUnits::realSeamSaveAsksBeforeReplacing_data()
{
    // The typed name may lack its extension, the reply is the button to press in the question, and
    // saved is the expected result of Execute.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("reply"); // empty: no question expected
    QTest::addColumn<bool>("saved");
    QTest::newRow("new name") << "fresh"
                              << "" << true;
    QTest::newRow("existing, yes") << "kept.html"
                                   << "yes" << true;
    QTest::newRow("existing, no, then cancelled") << "kept.html"
                                                  << "no" << false;
    // There is no file called "kept", but with the default extension the name becomes kept.html,
    // which exists. The question therefore has to come after the extension is added.
    QTest::newRow("existing once the extension is added") << "kept"
                                                          << "yes" << true;
}

// Plays a chain of up to three modal windows: the file dialog, the question, and after No the file
// dialog again. Each answer arms the next one before it closes its own window.
void TestAppUnits::realSeamSaveAsksBeforeReplacing()
{
    QFETCH(QString, typed);
    QFETCH(QString, reply);
    QFETCH(bool, saved);
    QTemporaryDir dir;
    QFile kept(dir.filePath(QStringLiteral("kept.html")));
    QVERIFY(kept.open(QIODevice::WriteOnly));
    kept.close();
    const InstalledSeam seam;
    TSaveDialog d(TOpenDialog::Kind::Save);
    d.Filter = QStringLiteral("HTMLファイル (*.html)|*.html|テキストファイル (*.txt)|*.txt");
    d.InitialDir = dir.path();
    d.DefaultExt = QStringLiteral("html");
    QString asked;
    int dialogsShown = 0;
    // Held outside the answers so that the one armed last is still alive when the next window
    // comes up.
    std::unique_ptr<ModalAnswer> next;
    std::function<void(QWidget *)> answerDialog = [&](QWidget *w) {
        auto *fd = qobject_cast<QFileDialog *>(w);
        QVERIFY(fd);
        // The dialog can come up a second time only after No, and cancelling it there makes
        // Execute return false.
        if (++dialogsShown > 1) { // back after No
            fd->reject();
            return;
        }
        typeName(fd, typed);
        if (!reply.isEmpty())
            next = whenModal([&](QWidget *boxWidget) {
                auto *box = qobject_cast<QMessageBox *>(boxWidget);
                QVERIFY(box);
                asked = box->text();
                // No has to be the default button, so that pressing Enter without reading does not
                // replace the file.
                QCOMPARE(box->defaultButton(), box->button(QMessageBox::No));
                box->button(reply == "yes" ? QMessageBox::Yes : QMessageBox::No)->click();
                if (reply == "no")
                    next = whenModal(answerDialog);
            });
        static_cast<QDialog *>(fd)->accept();
    };
    const auto answer = whenModal(answerDialog);
    QCOMPARE(d.Execute(), saved);
    // The question gives the file's name without its folder, and with the extension already added.
    // In the row with a new name the string must still be empty.
    QCOMPARE(asked, reply.isEmpty() ? QString() : QStringLiteral("kept.html は既に存在します。\n置き換えますか?"));
    QCOMPARE(dialogsShown, reply == "no" ? 2 : 1);
    if (saved)
        QCOMPARE(d.FileName, dir.filePath(typed.contains(u'.') ? typed : typed + QStringLiteral(".html")));
}

// A typed name is one name, whatever it holds: the dialog's own reading would take quotes for a
// list of several names.
void TestAppUnits::realSeamTypedNames_data()
{
    // Each saved name equals the typed one, except in the row without an extension, where .html is
    // added after the closing quote. A name that already ends in .txt keeps it although the
    // default is html.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("saved"); // relative to the dialog's folder
    QTest::newRow("double quote inside") << "quo\"te.html"
                                         << "quo\"te.html";
    QTest::newRow("quoted like several names") << "\"a.html\" \"b.html\""
                                               << "\"a.html\" \"b.html\"";
    QTest::newRow("quotes, no extension") << "\"q\""
                                          << "\"q\".html";
    QTest::newRow("spaces") << "  two  spaces .html"
                            << "  two  spaces .html";
    QTest::newRow("semicolons") << "a;b;c.html"
                                << "a;b;c.html";
    QTest::newRow("into a subfolder") << "sub/quo\"te.txt"
                                      << "sub/quo\"te.txt";
}

void TestAppUnits::realSeamTypedNames()
{
    QFETCH(QString, typed);
    QFETCH(QString, saved);
    QTemporaryDir dir;
    // The last row's name leads into this folder.
    QDir(dir.path()).mkdir(QStringLiteral("sub"));
    const InstalledSeam seam;
    TSaveDialog d(TOpenDialog::Kind::Save);
    d.Filter = QStringLiteral("HTMLファイル (*.html)|*.html|テキストファイル (*.txt)|*.txt");
    d.InitialDir = dir.path();
    d.DefaultExt = QStringLiteral("html");
    const auto answer = whenModal([&](QWidget *w) {
        auto *fd = qobject_cast<QFileDialog *>(w);
        QVERIFY(fd);
        typeName(fd, typed);
        static_cast<QDialog *>(fd)->accept();
    });
    QVERIFY(d.Execute());
    QCOMPARE(d.FileName, dir.filePath(saved));
}

// The index counts from 1, and 0 means no entry. The test passes "html" as the default, which is
// what comes back when there is no entry or its pattern is a wildcard such as *.*; of several
// patterns the first one counts, so "*.htm;*.html" gives "htm".
void TestAppUnits::typedNameTakesEntryExtension_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("suffix");
    const QString save = QStringLiteral("HTMLファイル (*.html)|*.html|テキストファイル (*.txt)|*.txt");
    QTest::newRow("html entry") << save << 1 << "html";
    QTest::newRow("text entry") << save << 2 << "txt";
    QTest::newRow("no entry") << save << 0 << "html";
    QTest::newRow("wildcard entry") << QStringLiteral("a|*.htm*|b|*.*") << 2 << "html";
    QTest::newRow("first of several") << QStringLiteral("a|*.htm;*.html") << 1 << "htm";
}

void TestAppUnits::typedNameTakesEntryExtension()
{
    QFETCH(QString, filter);
    QFETCH(int, index);
    QFETCH(QString, suffix);
    QCOMPARE(SuffixForEntry(filter, index, QStringLiteral("html")), suffix);
}

// The colour number keeps red in its lowest byte and blue in its highest, the reverse of the usual
// RRGGBB. The test checks the conversion both ways, then that a cancel leaves the number alone.
void TestAppUnits::realSeamColourDialog()
{
    const InstalledSeam seam;
    TColorDialog d;
    d.Color = 0x0080FF; // red FF, green 80, blue 00
    QColor shown;
    auto answer = whenModal([&](QWidget *w) {
        auto *cd = qobject_cast<QColorDialog *>(w);
        QVERIFY(cd);
        shown = cd->currentColor();
        cd->setCurrentColor(QColor(0x12, 0x34, 0x56));
        cd->accept();
    });
    QVERIFY(d.Execute());
    QCOMPARE(shown, QColor(0xFF, 0x80, 0x00));
    // Red 12 goes into the low byte, green 34 into the middle and blue 56 into the high one,
    // giving 0x563412.
    QCOMPARE(d.Color, quint32(0x563412));
    answer = whenModal([](QWidget *w) { qobject_cast<QDialog *>(w)->reject(); });
    QVERIFY(!d.Execute());
    QCOMPARE(d.Color, quint32(0x563412));
}

// ---- pictures ----------------------------------------------------------------------------------

namespace {
// Collects the places of the opaque black pixels. Any other visible pixel, such as a
// half-transparent one from smoothed edges, ends the search with a set holding just (-1, -1),
// which no expected picture contains.
PixelSet blackPixels(const QImage &image)
{
    PixelSet set;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qAlpha(p) == 255 && (p & 0xFFFFFF) == 0)
                set.insert({x, y});
            else if (qAlpha(p) != 0)
                return {{-1, -1}}; // only black or transparent may occur
        }
    return set;
}

// Both ends are included, so columns 3 to 21 give 19 pixels.
PixelSet span(int row, int from, int to)
{
    PixelSet s;
    for (int x = from; x <= to; ++x)
        s.insert({x, row});
    return s;
}

// Builds the expected picture: a frame over columns 1 to 30 and rows 1 to 15, with five text lines
// inside on rows 3, 5, 7, 9 and 11. The list must have at least five column pairs; corners added
// twice count once in a set.
PixelSet frameWithLines(const QList<QPair<int, int>> &lines)
{
    PixelSet s = span(1, 1, 30) + span(15, 1, 30);
    for (int y = 1; y <= 15; ++y)
        s += PixelSet{{1, y}, {30, y}};
    for (int i = 0; i < 5; ++i)
        s += span(3 + 2 * i, lines[i].first, lines[i].second);
    return s;
}

// A shaft on row 14 and a head of two diagonals that leave it at the tip. strokeEnd only decides
// the direction: from tip 5 towards 14 the column grows by one per step, and k = 9 reaches column
// 14 on rows 5 and 23.
PixelSet arrowPixels(int tip, int strokeEnd)
{
    PixelSet s = span(14, 5, 30);
    const int step = strokeEnd > tip ? 1 : -1;
    for (int k = 0; k <= 9; ++k)
        s += PixelSet{{tip + step * k, 14 - k}, {tip + step * k, 14 + k}};
    return s;
}
} // namespace

void TestAppUnits::pictures_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<PixelSet>("black");
    // The three alignment pictures share the line widths 19, 17, 13, 11 and 13. On the left they
    // all start at column 3, in the centre each pair of ends adds up to 30, and on the right they
    // all end at column 28.
    QTest::newRow("align left") << pictures::AlignLeft() << QSize(32, 18)
                                << frameWithLines({{3, 21}, {3, 19}, {3, 15}, {3, 13}, {3, 15}});
    QTest::newRow("centre") << pictures::AlignCenter() << QSize(32, 18)
                            << frameWithLines({{6, 24}, {7, 23}, {9, 21}, {10, 20}, {9, 21}});
    QTest::newRow("align right") << pictures::AlignRight() << QSize(32, 18)
                                 << frameWithLines({{10, 28}, {12, 28}, {16, 28}, {18, 28}, {16, 28}});
    QTest::newRow("back") << pictures::BackArrow() << QSize(36, 28) << arrowPixels(5, 14);
    // The mirror image of the back arrow in a picture 36 wide: column 5 becomes 30, and 14 becomes
    // 21.
    QTest::newRow("forward") << pictures::ForwardArrow() << QSize(36, 28) << arrowPixels(30, 21);
}

void TestAppUnits::pictures()
{
    QFETCH(QImage, image);
    QFETCH(QSize, size);
    QFETCH(PixelSet, black);
    QCOMPARE(image.size(), size);
    QCOMPARE(blackPixels(image), black);
}

// The ring is not compared pixel by pixel. Its extent, its gap and a few fixed points are checked
// instead, together with the arrow head.
void TestAppUnits::reloadPicture()
{
    const QImage image = pictures::ReloadArrow();
    QCOMPARE(image.size(), QSize(36, 28));
    const PixelSet black = blackPixels(image);
    // The starting values lie outside the picture, so the first pixel replaces them all. With no
    // black pixels they would stay, and the comparison of the rectangles would fail.
    int left = 99, right = -1, top = 99, bottom = -1;
    for (const auto &p : black)
        left = qMin(left, p.first), right = qMax(right, p.first), top = qMin(top, p.second),
        bottom = qMax(bottom, p.second);
    // Columns 9 to 27 and rows 5 to 23 make a square of 19 by 19 around the point (18, 14).
    QCOMPARE(QRect(QPoint(left, top), QPoint(right, bottom)), QRect(QPoint(9, 5), QPoint(27, 23)));
    // The ring is open on its right side at rows 12 to 14 and closed on its left.
    for (int y = 12; y <= 14; ++y) {
        QVERIFY(!black.contains({27, y}));
        QVERIFY(black.contains({9, y}));
    }
    QVERIFY(black.contains({18, 5}) && black.contains({18, 23}));
    // The head: a right angle with arms on column 26 (rows 5-11) and row 10 (columns 21-26).
    QVERIFY((span(10, 21, 26) - black).isEmpty());
    for (int y = 5; y <= 11; ++y)
        QVERIFY(black.contains({26, y}));
}

void TestAppUnits::windowIcon()
{
    const QImage icon = pictures::WindowIcon();
    QCOMPARE(icon.size(), QSize(32, 32));
    // fromRgba keeps the alpha value, which the checks for transparent pixels rely on; the QColor
    // constructor that takes a QRgb ignores it.
    auto colour = [&](int x, int y) { return QColor::fromRgba(icon.pixel(x, y)); };
    QCOMPARE(colour(0, 0).alpha(), 0); // outside the rectangle
    QCOMPARE(colour(31, 16).alpha(), 0);
    QCOMPARE(colour(3, 5), QColor(Qt::black)); // outline, 26 wide: columns 3-28
    QCOMPARE(colour(28, 5), QColor(Qt::black));
    // Rows 0 and 31 are outline as well, so the rectangle fills the full height while leaving
    // columns free at both sides.
    QCOMPARE(colour(10, 0), QColor(Qt::black));
    QCOMPARE(colour(10, 31), QColor(Qt::black));
    QCOMPARE(colour(10, 5), QColor(Qt::white));
    QCOMPARE(colour(10, 26), QColor(Qt::white));
    // Rows 12 and 20 are the black edges of the band, with the blue and the grey between them and
    // white above and below.
    QCOMPARE(colour(10, 12), QColor(Qt::black)); // the band's lines
    QCOMPARE(colour(10, 20), QColor(Qt::black));
    QCOMPARE(colour(5, 16), QColor(Qt::blue));       // the band
    QCOMPARE(colour(15, 16), QColor(128, 128, 128)); // the oval's grey centre
}

// Supplies main with a QApplication, which the widgets need. The include after it brings in the
// meta-object code for the class, which has to be compiled here because the class is declared in a
// source file.
QTEST_MAIN(TestAppUnits)
#include "tst_app_units.moc"
