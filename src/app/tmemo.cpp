#include "tmemo.h"

#include "workspace/localfiles.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <climits>

namespace folio {

static_assert(TMemo::ContinuesLine == QTextFormat::UserProperty + 1);

namespace {
bool continues(const QTextBlock &block) { return block.blockFormat().boolProperty(TMemo::ContinuesLine); }

// Where to cut a long line near `limit`: just after a tag's end or a blank, so that the visible
// break falls where a wrap could have put it; failing that at the limit, never inside a surrogate pair.
qsizetype pieceEnd(QStringView line, qsizetype start, qsizetype limit)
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
    // A text put in as a whole through the widget or its document drops the lines still to come
    // (they belonged to the text replaced); any other edit lies in the lines shown, and the rest
    // still comes after them.
    connect(document(), &QTextDocument::contentsChange, this, [this](int from, int removed, int) {
        if (m_pending && !m_ownEdit && from == 0 && removed >= m_shownLength)
            m_pending.reset();
    });
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

namespace {
// The text as the blocks the pane holds: lines split as the text document would (CR LF, CR, LF),
// long lines cut into pieces; `joined` has one "\n" between blocks, `marks` lists the blocks that
// continue the line before them.
struct Blocks {
    QString joined;
    QList<int> marks;
};

bool isLineBreak(QChar c) { return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator; }

Blocks splitIntoBlocks(QStringView text)
{
    Blocks out;
    out.joined.reserve(text.size() + text.size() / TMemo::PieceLength + 1);
    int block = 0;
    qsizetype lineStart = 0;
    const qsizetype n = text.size();
    auto addLine = [&](qsizetype from, qsizetype to) {
        qsizetype pos = from;
        while (to - pos > TMemo::PieceLength) {
            const qsizetype cut = pieceEnd(text, pos, pos + TMemo::PieceLength);
            out.joined.append(text.mid(pos, cut - pos));
            out.joined.append(u'\n');
            out.marks.append(++block);
            pos = cut;
        }
        out.joined.append(text.mid(pos, to - pos));
    };
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (!isLineBreak(c))
            continue;
        addLine(lineStart, i);
        out.joined.append(u'\n');
        ++block;
        if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
            ++i;
        lineStart = i + 1;
    }
    addLine(lineStart, n);
    return out;
}
} // namespace

// The lines of a big text still to come, from the start of a line on. Held as UTF-8, which for
// markup takes about half of the text's own size, unless that could not give the text back exactly.
struct TMemo::Pending {
    QByteArray utf8;
    QString text;
    bool inUtf8 = false;
};

TMemo::~TMemo() = default;

void TMemo::setText(const QString &text)
{
    m_setLength = text.size();
    m_setHash = qHash(text);
    m_pending.reset();
    // A big text: the pane shows the lines of its first FirstPartLength characters or so, which
    // fill it; the rest waits until the text is read or the user reaches the pane.
    const qsizetype n = text.size();
    qsizetype firstEnd = n; // the first part's end, before the line break that ends it
    qsizetype rest = n;     // where the rest begins, after that line break
    if (n > DeferAbove)
        for (qsizetype i = FirstPartLength; i < n; ++i)
            if (isLineBreak(text.at(i))) {
                firstEnd = i;
                rest = text.at(i) == u'\r' && i + 1 < n && text.at(i + 1) == u'\n' ? i + 2 : i + 1;
                break;
            }
    const Blocks blocks = splitIntoBlocks(QStringView(text).left(firstEnd));
    setPlainText(blocks.joined);
    markContinuations(blocks.marks, 0, INT_MAX);
    m_shownLength = document()->characterCount() - 1;
    if (firstEnd == n)
        return;
    auto pending = std::make_unique<Pending>();
    const QStringView later = QStringView(text).mid(rest);
    pending->inUtf8 = later.isValidUtf16();
    if (pending->inUtf8) {
        pending->utf8 = later.toUtf8();
        pending->utf8.squeeze(); // room was made for three bytes a character
    } else
        pending->text = later.toString();
    m_pending = std::move(pending);
}

bool TMemo::fillPending() const { return m_pending != nullptr; }

void TMemo::completeFill()
{
    if (!m_pending)
        return;
    const std::unique_ptr<Pending> p = std::move(m_pending);
    Blocks blocks = splitIntoBlocks(p->inUtf8 ? QString::fromUtf8(p->utf8) : p->text);
    QTextDocument *doc = document();
    // Not an edit: no undo step, no change of the modified flag, no textChanged.
    const QSignalBlocker quiet(this);
    const QScopedValueRollback own(m_ownEdit, true);
    const bool modified = doc->isModified();
    doc->setUndoRedoEnabled(false);
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
    const int firstBlock = doc->blockCount();
    cursor.beginEditBlock();
    // A fresh block, so the rest's blocks take no format from the block before.
    cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    cursor.insertText(blocks.joined);
    cursor.endEditBlock();
    for (int &mark : blocks.marks)
        mark += firstBlock;
    markContinuations(blocks.marks, firstBlock, INT_MAX);
    doc->setUndoRedoEnabled(true);
    doc->setModified(modified);
    m_shownLength = doc->characterCount() - 1;
}

// Marks the blocks from `fromBlock` to `toBlock` that continue a line. One edit for all marks:
// the layout then hears of one change over many blocks and lays them out lazily.
void TMemo::markContinuations(const QList<int> &marks, int fromBlock, int toBlock)
{
    auto first = std::lower_bound(marks.begin(), marks.end(), fromBlock);
    if (first == marks.end() || *first > toBlock)
        return;
    QTextDocument *doc = document();
    // The marks are part of the text, not an edit: no undo step, the modified flag as it was.
    const bool undo = doc->isUndoRedoEnabled();
    const bool modified = doc->isModified();
    doc->setUndoRedoEnabled(false);
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    for (auto it = first; it != marks.end() && *it <= toBlock; ++it) {
        const QTextBlock b = doc->findBlockByNumber(*it);
        cursor.setPosition(b.position());
        QTextBlockFormat format = b.blockFormat();
        format.setProperty(ContinuesLine, true);
        cursor.setBlockFormat(format);
    }
    cursor.endEditBlock();
    doc->setUndoRedoEnabled(undo);
    doc->setModified(modified);
}

QString TMemo::text() const
{
    const_cast<TMemo *>(this)->completeFill(); // the text as set, whether or not all of it is shown yet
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

// The user reaches the text only through these; the rest of a big text is taken in first, so
// every key, click, scroll or drop acts on the whole text.
static bool reachesText(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
    case QEvent::InputMethod:
    case QEvent::FocusIn:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::DragEnter:
    case QEvent::Drop:
    case QEvent::ContextMenu:
        return true;
    default:
        return false;
    }
}

bool TMemo::event(QEvent *event)
{
    if (m_pending && reachesText(event->type()))
        completeFill();
    return QPlainTextEdit::event(event);
}

bool TMemo::viewportEvent(QEvent *event)
{
    if (m_pending && reachesText(event->type()))
        completeFill();
    return QPlainTextEdit::viewportEvent(event);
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
