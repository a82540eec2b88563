#include "tmemo.h"

#include <QDir>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QUrl>

namespace folio {

static_assert(TMemo::ContinuesLine == QTextFormat::UserProperty + 1);

namespace {
bool continues(const QTextBlock &block) { return block.blockFormat().boolProperty(TMemo::ContinuesLine); }

// Where to cut a long line near `limit`: just after a tag's end or a blank, so that the visible
// break falls where a wrap could have put it; failing that at the limit, never inside a surrogate pair.
qsizetype pieceEnd(const QString &line, qsizetype start, qsizetype limit)
{
    const qsizetype floor = qMax(start + 1, limit - 1024);
    for (qsizetype i = limit; i > floor; --i) {
        const QChar c = line.at(i - 1);
        if (c == u'>' || c == u' ' || c == u'\t')
            return i;
    }
    if (line.at(limit - 1).isHighSurrogate())
        return limit - 1;
    return limit;
}
} // namespace

TMemo::TMemo(QWidget *parent) : QPlainTextEdit(parent)
{
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void TMemo::setText(const QString &text)
{
    // Split into lines as the text document would (CR LF, CR, LF), and long lines into pieces.
    QString joined;
    joined.reserve(text.size() + text.size() / PieceLength + 1);
    QList<int> continuationBlocks;
    int block = 0;
    qsizetype lineStart = 0;
    const qsizetype n = text.size();
    auto addLine = [&](qsizetype from, qsizetype to) {
        qsizetype pos = from;
        while (to - pos > PieceLength) {
            const qsizetype cut = pieceEnd(text, pos, pos + PieceLength);
            joined.append(QStringView(text).mid(pos, cut - pos));
            joined.append(u'\n');
            continuationBlocks.append(++block);
            pos = cut;
        }
        joined.append(QStringView(text).mid(pos, to - pos));
    };
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c != u'\n' && c != u'\r' && c != QChar::ParagraphSeparator)
            continue;
        addLine(lineStart, i);
        joined.append(u'\n');
        ++block;
        if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
            ++i;
        lineStart = i + 1;
    }
    addLine(lineStart, n);

    setPlainText(joined);
    if (continuationBlocks.isEmpty())
        return;
    QTextDocument *doc = document();
    doc->setUndoRedoEnabled(false); // the marks are part of the text, not an edit to undo
    QTextCursor cursor(doc);
    // One edit for all marks: the layout then hears of one change over many blocks and lays them
    // out lazily, instead of laying out each marked block at once.
    cursor.beginEditBlock();
    for (int number : std::as_const(continuationBlocks)) {
        const QTextBlock b = doc->findBlockByNumber(number);
        cursor.setPosition(b.position());
        QTextBlockFormat format = b.blockFormat();
        format.setProperty(ContinuesLine, true);
        cursor.setBlockFormat(format);
    }
    cursor.endEditBlock();
    doc->setUndoRedoEnabled(true);
    doc->setModified(false); // the text as set; only the user's edits count
}

QString TMemo::text() const
{
    const QTextDocument *doc = document();
    QString out;
    out.reserve(doc->characterCount());
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        if (b != doc->begin() && !continues(b))
            out.append(u'\n');
        out.append(b.text());
    }
    return out;
}

QString TMemo::textBetween(int from, int to) const
{
    QString out;
    for (QTextBlock b = document()->findBlock(from); b.isValid() && b.position() <= to; b = b.next()) {
        if (b.position() > from && !continues(b))
            out.append(u'\n');
        const int start = qMax(from, b.position());
        const int end = qMin(to, b.position() + b.length() - 1);
        if (end > start)
            out.append(b.text().mid(start - b.position(), end - start));
    }
    return out;
}

void TMemo::clearContinuationIn(QTextCursor &cursor, int from, int to)
{
    // Blocks that start inside inserted text follow a typed or pasted line break.
    for (QTextBlock b = document()->findBlock(from).next(); b.isValid() && b.position() <= to; b = b.next()) {
        if (!continues(b))
            continue;
        QTextBlockFormat format = b.blockFormat();
        format.clearProperty(ContinuesLine);
        cursor.setPosition(b.position());
        cursor.setBlockFormat(format);
    }
}

void TMemo::keyPressEvent(QKeyEvent *event)
{
    if (isReadOnly())
        return QPlainTextEdit::keyPressEvent(event);
    QTextCursor cursor = textCursor();

    if (event == QKeySequence::InsertParagraphSeparator || event == QKeySequence::InsertLineSeparator) {
        // Always a real line break (never the line-separator character), never a continuation.
        cursor.beginEditBlock();
        if (cursor.hasSelection())
            cursor.removeSelectedText();
        QTextBlockFormat format = cursor.blockFormat();
        format.clearProperty(ContinuesLine);
        cursor.insertBlock(format);
        cursor.endEditBlock();
        setTextCursor(cursor);
        ensureCursorVisible();
        return;
    }

    const bool plain = !(event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier));
    if (plain && event->key() == Qt::Key_Backspace && !cursor.hasSelection() && cursor.atBlockStart()
        && continues(cursor.block())) {
        // The boundary before the cursor is no character: delete the one before it.
        cursor.beginEditBlock();
        do
            cursor.deletePreviousChar();
        while (cursor.atBlockStart() && continues(cursor.block()));
        cursor.deletePreviousChar();
        cursor.endEditBlock();
        setTextCursor(cursor);
        return;
    }
    if (event == QKeySequence::Delete && !cursor.hasSelection() && cursor.atBlockEnd()
        && continues(cursor.block().next())) {
        cursor.beginEditBlock();
        do
            cursor.deleteChar();
        while (cursor.atBlockEnd() && continues(cursor.block().next()));
        cursor.deleteChar();
        cursor.endEditBlock();
        setTextCursor(cursor);
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void TMemo::insertFromMimeData(const QMimeData *source)
{
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    const int from = cursor.selectionStart();
    QPlainTextEdit::insertFromMimeData(source);
    clearContinuationIn(cursor, from, textCursor().position());
    cursor.endEditBlock();
}
void TMemo::inputMethodEvent(QInputMethodEvent *event)
{
    // Qt removes a selection as soon as a composition starts and inserts the committed text later:
    // two undo steps. The commit joins the removal, so that one undo brings the selection back.
    const bool composing = !textCursor().block().layout()->preeditAreaText().isEmpty();
    if (!composing && !event->preeditString().isEmpty() && event->commitString().isEmpty())
        m_joinCommit = textCursor().hasSelection();
    const bool join = m_joinCommit && !event->commitString().isEmpty();
    if (join || event->preeditString().isEmpty())
        m_joinCommit = false;
    if (!join)
        return QPlainTextEdit::inputMethodEvent(event);
    QTextCursor group = textCursor();
    group.joinPreviousEditBlock();
    QPlainTextEdit::inputMethodEvent(event);
    group.endEditBlock();
}

QMimeData *TMemo::createMimeDataFromSelection() const
{
    const QTextCursor cursor = textCursor();
    auto *mime = new QMimeData;
    mime->setText(textBetween(cursor.selectionStart(), cursor.selectionEnd()));
    return mime;
}

QStringList LocalFiles(const QMimeData *mime)
{
    QStringList paths;
    if (mime && mime->hasUrls())
        for (const QUrl &url : mime->urls())
            if (url.isLocalFile())
                paths.append(QDir::toNativeSeparators(url.toLocalFile()));
    return paths;
}

void TMemo::dragEnterEvent(QDragEnterEvent *event)
{
    if (!LocalFiles(event->mimeData()).isEmpty())
        return event->acceptProposedAction();
    QPlainTextEdit::dragEnterEvent(event);
}

void TMemo::dragMoveEvent(QDragMoveEvent *event)
{
    if (!LocalFiles(event->mimeData()).isEmpty())
        return event->acceptProposedAction();
    QPlainTextEdit::dragMoveEvent(event);
}

void TMemo::dropEvent(QDropEvent *event)
{
    const QStringList paths = LocalFiles(event->mimeData());
    if (paths.isEmpty())
        return QPlainTextEdit::dropEvent(event);
    event->acceptProposedAction();
    Q_EMIT filesDropped(paths);
}

} // namespace folio
