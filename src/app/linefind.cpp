#include "linefind.h"

#include "tmemo.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QVarLengthArray>

namespace folio {

namespace {
bool continues(const QTextBlock &block) { return block.blockFormat().boolProperty(TMemo::ContinuesLine); }

// QTextDocument::find looks inside one block at a time and so misses a match that crosses the
// pane's split of a long line: each line's blocks are joined, and the joined text searched.
class Line {
public:
    explicit Line(QTextBlock block)
    {
        while (block.isValid() && continues(block) && block.previous().isValid())
            block = block.previous();
        m_first = block;
        do {
            m_starts.append(int(m_text.size()));
            m_positions.append(block.position());
            m_text.append(block.text());
            m_last = block;
            block = block.next();
        } while (block.isValid() && continues(block));
    }
    const QString &text() const { return m_text; }
    QTextBlock first() const { return m_first; }
    QTextBlock last() const { return m_last; }

    int offsetOf(int position) const
    {
        qsizetype i = m_positions.size() - 1;
        while (i > 0 && m_positions[i] > position)
            --i;
        return m_starts[i] + qMin(position - m_positions[i], blockLength(i));
    }
    // A match's start lies at the start of the next block rather than at the end of the one
    // before; its end the other way round, so that no match takes in a boundary at its edge.
    int positionOf(int offset, bool isEnd) const
    {
        qsizetype i = m_starts.size() - 1;
        while (i > 0 && (m_starts[i] > offset || (isEnd && m_starts[i] == offset)))
            --i;
        return m_positions[i] + (offset - m_starts[i]);
    }
    LineMatch match(qsizetype at, qsizetype length) const
    {
        return {positionOf(int(at), false), positionOf(int(at + length), true)};
    }

private:
    int blockLength(qsizetype i) const
    {
        return int((i + 1 < m_starts.size() ? m_starts[i + 1] : m_text.size()) - m_starts[i]);
    }
    QString m_text;
    QVarLengthArray<int, 4> m_starts, m_positions; // each block's offset in the line, and its document position
    QTextBlock m_first, m_last;
};
} // namespace

LineMatch findInLines(const QTextDocument *doc, const QString &text, int from, bool backward, Qt::CaseSensitivity cs)
{
    if (text.isEmpty() || from < 0)
        return {};
    if (backward) {
        if (from == 0)
            return {};
        // A match starting before `from`: at the latest one character before it.
        for (QTextBlock b = doc->findBlock(from - 1); b.isValid();) {
            const Line line(b);
            const qsizetype startLimit = qMin<qsizetype>(line.offsetOf(from) - 1, line.text().size());
            if (startLimit >= 0) {
                const qsizetype at = line.text().lastIndexOf(text, startLimit, cs);
                if (at >= 0 && line.match(at, text.size()).start < from)
                    return line.match(at, text.size());
            }
            b = line.first().previous();
            from = b.isValid() ? b.position() + b.length() : 0;
        }
        return {};
    }
    for (QTextBlock b = doc->findBlock(from); b.isValid();) {
        const Line line(b);
        const qsizetype at = line.text().indexOf(text, qMax(0, line.offsetOf(from)), cs);
        if (at >= 0)
            return line.match(at, text.size());
        b = line.last().next();
        from = b.isValid() ? b.position() : 0;
    }
    return {};
}

QList<LineMatch> allInLines(const QTextDocument *doc, const QString &text, Qt::CaseSensitivity cs)
{
    QList<LineMatch> out;
    if (text.isEmpty())
        return out;
    for (QTextBlock b = doc->begin(); b.isValid();) {
        const Line line(b);
        for (qsizetype at = line.text().indexOf(text, 0, cs); at >= 0;
             at = line.text().indexOf(text, at + text.size(), cs))
            out.append(line.match(at, text.size()));
        b = line.last().next();
    }
    return out;
}

} // namespace folio
