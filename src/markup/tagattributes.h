#pragma once
// A start tag's attributes read as the HTML parser reads them. The save's charset check and the web
// export share it, so that both agree with the browser on where a name or a value begins and ends.

#include <QStringView>
#include <vector>

namespace folio::tags {

inline bool isHtmlSpace(QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f'; }

struct Attribute {
    QStringView name;          // as written
    qsizetype nameBegin = 0;   // in the markup
    qsizetype valueBegin = -1; // -1: no value
    qsizetype valueEnd = -1;
    bool quoted = false;
};

// Reads from `i` (just after the tag's name) up to the tag's ">": the index after it, or the text's
// end when the tag has none.
qsizetype readAttributes(QStringView s, qsizetype i, std::vector<Attribute> &attributes);

} // namespace folio::tags
