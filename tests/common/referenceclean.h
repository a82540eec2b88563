/*
 * Removes contenteditable attributes from HTML text and leaves all other characters as they were.
 * A single pass walks the text with an index and a state, recording the ranges to drop; the output
 * is put together afterwards from what lies between them. Comments, the contents of text-only
 * elements and end tags are walked through but never cut. The helper lambdas share the state, the
 * tag name and the attribute positions with the loop, so those must be up to date before an
 * attribute or a tag is declared ended.
 */
#pragma once
// The save cleaning written the plain way: the HTML tokenizer's states, one character at a time,
// and every contenteditable attribute of a start tag cut out. The library's fast version must agree.

#include <QList>
#include <QString>

namespace folio::test {

inline QString referenceClean(const QString &text)
{
    enum State { Data, Name, AfterName, BeforeValue, Quoted, Unquoted, AfterQuoted, BeforeName, SelfClosing, Raw };
    const qsizetype n = text.size();
    auto space = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f'; };
    auto letter = [](QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
    auto lowered = [](QStringView v) {
        QString out;
        for (QChar c : v)
            out += (c >= u'A' && c <= u'Z') ? QChar(c.unicode() + 32) : c;
        return out;
    };
    static const QStringList textOnly = {
        QStringLiteral("script"),   QStringLiteral("style"),   QStringLiteral("xmp"),
        QStringLiteral("iframe"),   QStringLiteral("noembed"), QStringLiteral("noframes"),
        QStringLiteral("textarea"), QStringLiteral("title"),   QStringLiteral("plaintext")};

    // Half-open ranges in ascending order that never overlap, which the assembly at the end
    // depends on.
    QList<QPair<qsizetype, qsizetype>> cuts;
    State state = Data;
    bool endTag = false;
    QString tagName, rawName;
    qsizetype spaceBegin = 0, nameBegin = 0, nameEnd = 0;
    QChar quote;

    // The attribute [nameBegin, end) has ended.
    auto attributeEnds = [&](qsizetype end) {
        // Attributes on end tags stay. The name is compared after lowering A to Z only, so
        // "ContentEditable" matches too.
        if (endTag || lowered(QStringView(text).mid(nameBegin, nameEnd - nameBegin)) != u"contenteditable")
            return;
        // The blanks before the attribute go with it only if a blank, ">" or the end of the text
        // follows. In <p contenteditable="true" id=a> the cut is [2, 25), which leaves <p id=a>.
        // With id directly after the quote it is [3, 25), so the blank still separates the tag
        // name from id.
        const bool takeSpaces = end >= n || space(text[end]) || text[end] == u'>';
        cuts.append({takeSpaces ? spaceBegin : nameBegin, end});
    };
    auto tagEnds = [&] {
        state = Data;
        // Only a start tag opens raw text. One written with a closing slash, such as <script/>,
        // does so as well, because that path also ends here.
        if (!endTag && textOnly.contains(tagName)) {
            state = Raw;
            rawName = tagName;
        }
    };

    qsizetype i = 0;
    // Several cases change the state without advancing, so that the next state examines the same
    // character.
    while (i < n) {
        const QChar c = text[i];
        switch (state) {
        case Data:
            if (c != u'<' || i + 1 >= n) {
                ++i;
            } else if (letter(text[i + 1])) {
                endTag = false;
                tagName.clear();
                state = Name;
                nameBegin = -1; // the tag's name
                i += 1;
            } else if (text[i + 1] == u'/' && i + 2 < n && letter(text[i + 2])) {
                endTag = true;
                tagName.clear();
                state = Name;
                nameBegin = -1;
                i += 2;
            } else if (text.mid(i, 3) == u"</>") {
                i += 3;
            } else if (text.mid(i, 4) == u"<!--") {
                qsizetype end = -1;
                // The forms <!--> and <!---> are complete comments. Otherwise the first --> or
                // --!> closes it, and an unclosed comment swallows the rest of the text.
                if (text.mid(i + 4, 1) == u">")
                    end = i + 5;
                else if (text.mid(i + 4, 2) == u"->")
                    end = i + 6;
                else
                    for (qsizetype k = i + 4; k + 2 < n && end < 0; ++k) {
                        if (text.mid(k, 3) == u"-->")
                            end = k + 3;
                        else if (text.mid(k, 4) == u"--!>")
                            end = k + 4;
                    }
                i = end < 0 ? n : end;
            } else if (text[i + 1] == u'!' || text[i + 1] == u'?' || text[i + 1] == u'/') {
                const qsizetype close = text.indexOf(u'>', i + 2);
                i = close < 0 ? n : close + 1;
            } else {
                ++i;
            }
            break;
        case Name:
            if (nameBegin < 0) { // the tag's name
                if (space(c)) {
                    state = BeforeName;
                    spaceBegin = i;
                } else if (c == u'/') {
                    state = SelfClosing;
                } else if (c == u'>') {
                    tagEnds();
                } else {
                    tagName += (c >= u'A' && c <= u'Z') ? QChar(c.unicode() + 32) : c;
                }
                ++i;
            } else if (space(c) || c == u'/' || c == u'>' || c == u'=') {
                nameEnd = i;
                state = AfterName;
            } else {
                ++i;
            }
            break;
        case AfterName:
            if (space(c)) {
                ++i;
            } else if (c == u'=') {
                state = BeforeValue;
                ++i;
            } else {
                // The attribute had no value, so it ends at its name. Blanks already skipped are
                // handed to the next attribute by moving spaceBegin back to nameEnd, which keeps
                // neighbouring cuts from overlapping.
                attributeEnds(nameEnd);
                spaceBegin = nameEnd;
                state = BeforeName;
            }
            break;
        case BeforeValue:
            if (space(c)) {
                ++i;
            } else if (c == u'"' || c == u'\'') {
                quote = c;
                state = Quoted;
                ++i;
            } else if (c == u'>') {
                // An empty value, as in <p contenteditable=>: the cut includes the "=" but stops
                // before the ">".
                attributeEnds(i);
                tagEnds();
                ++i;
            } else {
                state = Unquoted;
            }
            break;
        case Quoted:
            if (c == quote) {
                attributeEnds(i + 1);
                state = AfterQuoted;
            }
            ++i;
            break;
        case Unquoted:
            if (space(c) || c == u'>') {
                attributeEnds(i);
                spaceBegin = i;
                state = BeforeName;
            } else {
                ++i;
            }
            break;
        case AfterQuoted:
            spaceBegin = i;
            state = BeforeName;
            break;
        case BeforeName:
            if (space(c)) {
                ++i;
            } else if (c == u'/') {
                state = SelfClosing;
                ++i;
            } else if (c == u'>') {
                tagEnds();
                ++i;
            } else {
                nameBegin = i;
                state = Name;
                ++i; // the first character may be "="
            }
            break;
        case SelfClosing:
            if (c == u'>') {
                tagEnds();
                ++i;
            } else {
                spaceBegin = i;
                state = BeforeName;
            }
            break;
        case Raw:
            // Nothing closes plaintext. Other elements need their own name followed by a blank,
            // "/" or ">", so </scripts> does not end a script. The index stays on the "<", and
            // Data then reads the end tag normally.
            if (rawName == u"plaintext") {
                i = n;
            } else if (c == u'<' && text.mid(i + 1, 1) == u"/"
                       && lowered(QStringView(text).mid(i + 2, rawName.size())) == rawName && i + 2 + rawName.size() < n
                       && (space(text[i + 2 + rawName.size()]) || text[i + 2 + rawName.size()] == u'/'
                           || text[i + 2 + rawName.size()] == u'>')) {
                state = Data;
            } else {
                ++i;
            }
            break;
        }
    }
    // The text ends inside an attribute.
    if (state == Name && nameBegin >= 0) {
        // The loop sets nameEnd only at a terminator, so a name cut off by the end of the text
        // needs it set here.
        nameEnd = n;
        attributeEnds(n);
    } else if (state == AfterName) {
        attributeEnds(nameEnd);
    } else if (state == BeforeValue || state == Quoted || state == Unquoted) {
        attributeEnds(n);
    }

    QString out;
    qsizetype from = 0;
    for (const auto &[begin, end] : cuts) {
        out += QStringView(text).mid(from, begin - from);
        from = end;
    }
    out += QStringView(text).mid(from);
    return out;
}

} // namespace folio::test
