/*
 * Splits the inside of a start tag into attributes in one forward pass, keeping positions in the
 * markup so that a caller can replace a value in place.
 */
#include "tagattributes.h"

namespace folio::tags {

qsizetype readAttributes(QStringView s, qsizetype i, std::vector<Attribute> &attributes)
{
    const qsizetype n = s.size();
    while (i < n) {
        while (i < n && (isHtmlSpace(s[i]) || s[i] == u'/'))
            ++i;
        if (i >= n)
            return n;
        if (s[i] == u'>')
            return i + 1;
        Attribute a;
        a.nameBegin = i;
        // An "=" in first place belongs to the name, so each round takes at least one character.
        while (i < n && !isHtmlSpace(s[i]) && s[i] != u'/' && s[i] != u'>' && (s[i] != u'=' || i == a.nameBegin))
            ++i;
        a.name = s.mid(a.nameBegin, i - a.nameBegin);
        qsizetype j = i;
        while (j < n && isHtmlSpace(s[j]))
            ++j;
        if (j < n && s[j] == u'=') {
            ++j;
            while (j < n && isHtmlSpace(s[j]))
                ++j;
            if (j < n && (s[j] == u'"' || s[j] == u'\'')) {
                const qsizetype close = s.indexOf(s[j], j + 1);
                // Without a closing quote the tag has no end, and the attribute in hand is
                // dropped.
                if (close < 0)
                    return n;
                a.valueBegin = j + 1;
                a.valueEnd = close;
                a.quoted = true;
                i = close + 1;
            } else {
                // "a=>" gives an empty value with valueBegin equal to valueEnd, which differs from
                // no value (-1).
                a.valueBegin = j;
                while (j < n && !isHtmlSpace(s[j]) && s[j] != u'>')
                    ++j;
                a.valueEnd = j;
                i = j;
            }
        }
        attributes.push_back(a);
    }
    return n;
}

} // namespace folio::tags
