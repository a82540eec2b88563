#pragma once
// The save cleaning written the plain way: seven passes, each a left-to-right replace-all over the
// previous result, comparing with ASCII letters upper-cased. The library's fast version must agree.

#include <QString>

namespace folio::test {

inline QString referenceClean(QString text)
{
    static const char16_t *const steps[7] = {
        u" contentEditable=\"true\"",  u" contenteditable=\"true\"",  u" contenteditable=true",
        u" contentEditable=\"false\"", u" contenteditable=\"false\"", u" contentEditable",
        u" contenteditable",
    };
    auto upper = [](char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c; };
    for (const char16_t *step : steps) {
        const QString pattern = QString::fromUtf16(step);
        QString out;
        qsizetype i = 0;
        while (i < text.size()) {
            bool match = i + pattern.size() <= text.size();
            for (qsizetype k = 0; match && k < pattern.size(); ++k)
                match = upper(text[i + k].unicode()) == upper(pattern[k].unicode());
            if (match) {
                i += pattern.size();
            } else {
                out += text[i];
                ++i;
            }
        }
        text = out;
    }
    return text;
}

} // namespace folio::test
