#pragma once
// Finding in the source pane's lines, whole: a line the pane stores as several blocks (TMemo's
// ContinuesLine split) is searched as one text, so a match may cross the split. Matches are
// document positions; one that crosses the split spans the block boundary.

#include <QList>
#include <QString>

class QTextDocument;

namespace folio {

struct LineMatch {
    int start = -1, end = -1; // document positions; start < 0: none
    bool found() const { return start >= 0; }
};

// The first match starting at or after `from`, or (backward) the last one starting before it.
LineMatch findInLines(const QTextDocument *doc, const QString &text, int from, bool backward, Qt::CaseSensitivity cs);
// Every match, in order, none overlapping another (each looked for after the one before).
QList<LineMatch> allInLines(const QTextDocument *doc, const QString &text, Qt::CaseSensitivity cs);

} // namespace folio
