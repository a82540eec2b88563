#pragma once
// Case folding of the ASCII letters only, as the editor's case-insensitive comparisons do: Qt's own
// case-insensitive comparison would fold other letters too.

#include <QString>

namespace folio {

inline QChar AsciiLower(QChar c) { return (c >= u'A' && c <= u'Z') ? QChar(c.unicode() + 32) : c; }

// The text with its letters A-Z lower-cased and every other character kept.
inline QString AsciiLower(const QString &text)
{
    QString out = text;
    for (QChar &c : out)
        c = AsciiLower(c);
    return out;
}

inline bool SameTextAscii(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (AsciiLower(a.at(i)) != AsciiLower(b.at(i)))
            return false;
    return true;
}

} // namespace folio
