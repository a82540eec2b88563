#include "markup.h"

#include "tagattributes.h"

#include <QList>
#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#define FOLIO_X86_SIMD 1
#endif

namespace folio {

namespace {

QString documentHTML(const QString &workspaceFolderURL, const QString &title)
{
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\">") + BaseElementHTML(workspaceFolderURL)
           + QStringLiteral("<title>") + EscapeHtml(title)
           + QStringLiteral("</title></head><body><p>&nbsp;</p></body></html>");
}

// ---- cleaning --------------------------------------------------------------------------------
//
// The editing attribute goes where the HTML parser reads it as an attribute of a tag, and nowhere
// else: element text, comments, other attributes' values and the content of script, style and the
// like stay as they are. The walk follows the parser's tokenizer over start tags, end tags,
// comments and declarations. Most pages hold no editing attribute at all: one fast pass finds where
// the name last occurs, and the walk ends there (or never starts). Removals are kept as ranges of
// the text, and the result is copied once at the end.

constexpr std::u16string_view kName = u"contenteditable";

// What a character ends in a tag (the classes hold only characters below "@").
enum CharClass : quint8 { TagSpace = 1, TagEnd = 2, Slash = 4, Equals = 8 };
constexpr std::array<quint8, 64> kCharClass = [] {
    std::array<quint8, 64> table{};
    for (const char c : {' ', '\t', '\n', '\r', '\f'})
        table[size_t(c)] = TagSpace;
    table['>'] = TagEnd;
    table['/'] = Slash;
    table['='] = Equals;
    return table;
}();
inline bool isOf(char16_t c, quint8 classes) { return c < 64 && (kCharClass[c] & classes); }
inline bool isTagSpace(char16_t c) { return isOf(c, TagSpace); }
inline bool isAsciiLetter(char16_t c) { return char16_t((c | 0x20) - u'a') < 26; }

// The first `c` at or after `from`; `n` if none. Mostly a short way: the next tag, a value's end.
inline qsizetype findChar(const char16_t *s, qsizetype n, qsizetype from, char16_t c)
{
#if defined(FOLIO_X86_SIMD)
    const __m128i needle = _mm_set1_epi16(short(c));
    for (; from + 8 <= n; from += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + from));
        if (const unsigned mask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(v, needle))))
            return from + (__builtin_ctz(mask) >> 1);
    }
#endif
    for (; from < n; ++from)
        if (s[from] == c)
            return from;
    return n;
}

// `name` (lower-case ASCII letters) at `at`, in any letter case.
inline bool namedAt(const char16_t *s, qsizetype at, std::u16string_view name)
{
    for (size_t k = 0; k < name.size(); ++k)
        if (char16_t(s[at + qsizetype(k)] | 0x20) != name[k])
            return false;
    return true;
}

#if defined(FOLIO_X86_SIMD)
// Candidates for the name's start are places with its "c", "d" and "b" where they belong. Going
// down from `below`, the highest block of places that holds candidates: its first place and the
// mask of its candidates (two bits a place). Reads 27 characters past each place it looks at.
struct Candidates {
    qsizetype block = -1;
    unsigned mask = 0;
};

__attribute__((target("avx2"))) Candidates highestCandidatesAvx2(const char16_t *s, qsizetype below)
{
    const __m256i fold = _mm256_set1_epi16(0x20);
    const __m256i lowerC = _mm256_set1_epi16(short(u'c'));
    const __m256i lowerD = _mm256_set1_epi16(short(u'd'));
    const __m256i lowerB = _mm256_set1_epi16(short(u'b'));
    for (qsizetype at = below - 16; at >= 0; at -= 16) {
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + at));
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + at + 8));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + at + 12));
        const __m256i hit = _mm256_and_si256(_mm256_cmpeq_epi16(_mm256_or_si256(c, fold), lowerC),
                                             _mm256_and_si256(_mm256_cmpeq_epi16(_mm256_or_si256(d, fold), lowerD),
                                                              _mm256_cmpeq_epi16(_mm256_or_si256(b, fold), lowerB)));
        if (const unsigned mask = unsigned(_mm256_movemask_epi8(hit)))
            return {at, mask};
    }
    return {};
}

Candidates highestCandidatesSse2(const char16_t *s, qsizetype below)
{
    const __m128i fold = _mm_set1_epi16(0x20);
    const __m128i lowerC = _mm_set1_epi16(short(u'c'));
    const __m128i lowerD = _mm_set1_epi16(short(u'd'));
    const __m128i lowerB = _mm_set1_epi16(short(u'b'));
    for (qsizetype at = below - 8; at >= 0; at -= 8) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + at));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + at + 8));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + at + 12));
        const __m128i hit = _mm_and_si128(_mm_cmpeq_epi16(_mm_or_si128(c, fold), lowerC),
                                          _mm_and_si128(_mm_cmpeq_epi16(_mm_or_si128(d, fold), lowerD),
                                                        _mm_cmpeq_epi16(_mm_or_si128(b, fold), lowerB)));
        if (const unsigned mask = unsigned(_mm_movemask_epi8(hit)))
            return {at, mask};
    }
    return {};
}

// The last verified candidate of a block; -1 if none.
qsizetype lastNamed(const char16_t *s, const Candidates &found)
{
    for (unsigned mask = found.mask; mask;) {
        const int top = 31 - __builtin_clz(mask); // the high bit of the last place
        const qsizetype place = found.block + (top >> 1);
        if (namedAt(s, place, kName))
            return place;
        mask &= ~(3u << (top & ~1));
    }
    return -1;
}
#endif

// Where the name last occurs, in any letter case; -1 if nowhere. Looked for from the end: where
// the attribute is used at all, the last occurrence is mostly near the end.
qsizetype lastNameOccurrence(const char16_t *s, qsizetype n)
{
    const qsizetype len = qsizetype(kName.size());
    qsizetype below = n - len + 1;                   // the places below this one are left to look at
    for (; below > 0 && below - 1 + 28 > n; --below) // the vectors would read past the end from there
        if (namedAt(s, below - 1, kName))
            return below - 1;
#if defined(FOLIO_X86_SIMD)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    for (;;) {
        Candidates found = avx2 ? highestCandidatesAvx2(s, below) : Candidates{};
        if (found.block < 0) {
            // Below the lowest whole block of 16, or without AVX2: blocks of 8.
            found = highestCandidatesSse2(s, avx2 ? below % 16 : below);
            if (found.block < 0)
                break;
        }
        if (const qsizetype at = lastNamed(s, found); at >= 0)
            return at;
        below = found.block;
    }
    below %= 8; // the first places, below the last whole block of 8
#endif
    for (; below > 0; --below)
        if (namedAt(s, below - 1, kName))
            return below - 1;
    return -1;
}

// Whether an attribute of 15 characters from `at` is the editing attribute.
inline bool isEditingAttribute(const char16_t *s, qsizetype n, qsizetype at)
{
#if defined(FOLIO_X86_SIMD)
    if (at + 16 <= n) { // all at once, letters folded to lower case; the 16th character does not count
        static constexpr char16_t name[16] = {u'c', u'o', u'n', u't', u'e', u'n', u't', u'e',
                                              u'd', u'i', u't', u'a', u'b', u'l', u'e', 0};
        const __m128i fold = _mm_set1_epi16(0x20);
        const __m128i lo = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s + at)), fold);
        const __m128i hi = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s + at + 8)), fold);
        const int first = _mm_movemask_epi8(
            _mm_cmpeq_epi16(lo, _mm_loadu_si128(reinterpret_cast<const __m128i *>(name))));
        const int second = _mm_movemask_epi8(
            _mm_cmpeq_epi16(hi, _mm_loadu_si128(reinterpret_cast<const __m128i *>(name + 8))));
        // Every one of the first 8 places, and 7 of the next (the 16th place does not count).
        return first == 0xFFFF && (second & 0x3FFF) == 0x3FFF;
    }
#endif
    (void)n;
    return namedAt(s, at, kName);
}

struct Range {
    qsizetype begin;
    qsizetype end;
};

// Elements whose content the tokenizer reads as text up to their end tag. Scripts do not run in
// the editor, so the content of noscript is markup, as the editor's page holds it.
bool isTextOnlyElement(const char16_t *s, qsizetype begin, qsizetype end)
{
    switch (end - begin) {
    case 3:
        return namedAt(s, begin, u"xmp");
    case 5:
        return namedAt(s, begin, u"style") || namedAt(s, begin, u"title");
    case 6:
        return namedAt(s, begin, u"script") || namedAt(s, begin, u"iframe");
    case 7:
        return namedAt(s, begin, u"noembed");
    case 8:
        return namedAt(s, begin, u"noframes") || namedAt(s, begin, u"textarea");
    case 9:
        return namedAt(s, begin, u"plaintext");
    default:
        return false;
    }
}

class Cleaner {
public:
    Cleaner(const char16_t *text, qsizetype size) : s(text), n(size) {}

    QString run(const QString &original)
    {
        const qsizetype lastName = lastNameOccurrence(s, n);
        if (lastName < 0)
            return original;
        walk(lastName);
        if (removed.empty())
            return original;
        qsizetype removedChars = 0;
        for (const Range &r : removed)
            removedChars += r.end - r.begin;
        QString out(n - removedChars, Qt::Uninitialized);
        char16_t *dst = reinterpret_cast<char16_t *>(out.data());
        qsizetype from = 0;
        for (const Range &r : removed) {
            std::memcpy(dst, s + from, size_t(r.begin - from) * sizeof(char16_t));
            dst += r.begin - from;
            from = r.end;
        }
        std::memcpy(dst, s + from, size_t(n - from) * sizeof(char16_t));
        return out;
    }

private:
    const char16_t *s;
    qsizetype n;
    std::vector<Range> removed; // ascending, neither touching nor overlapping

    qsizetype findOr(char16_t c, qsizetype from) const { return findChar(s, n, from, c); }

    // Tags from the start until no occurrence of the name is left ahead.
    void walk(qsizetype lastName)
    {
        qsizetype i = 0;
        while (i <= lastName) {
            i = findOr(u'<', i);
            if (i + 1 >= n)
                return;
            const char16_t next = s[i + 1];
            if (isAsciiLetter(next)) {
                i = startTag(i);
            } else if (next == u'/') {
                if (i + 2 < n && isAsciiLetter(s[i + 2]))
                    i = attributes(nameEnd(i + 2), false); // an end tag's attributes count for nothing
                else if (i + 2 < n && s[i + 2] == u'>')
                    i += 3;
                else
                    i = findOr(u'>', i + 2) + 1; // a bogus comment
            } else if (next == u'!') {
                i = i + 3 < n && s[i + 2] == u'-' && s[i + 3] == u'-' ? commentEnd(i + 4) : findOr(u'>', i + 2) + 1;
            } else if (next == u'?') {
                i = findOr(u'>', i + 2) + 1;
            } else {
                ++i;
            }
        }
    }

    qsizetype nameEnd(qsizetype i) const
    {
        while (i < n && !isOf(s[i], TagSpace | Slash | TagEnd))
            ++i;
        return i;
    }

    // A comment's content begins at `i`: it ends at "-->" or "--!>", or at once at ">" or "->".
    qsizetype commentEnd(qsizetype i) const
    {
        if (i < n && s[i] == u'>')
            return i + 1;
        if (i + 1 < n && s[i] == u'-' && s[i + 1] == u'>')
            return i + 2;
        for (qsizetype close = i; (close = findOr(u'>', close)) < n; ++close) {
            if (close - 2 >= i && s[close - 1] == u'-' && s[close - 2] == u'-')
                return close + 1;
            if (close - 3 >= i && s[close - 1] == u'!' && s[close - 2] == u'-' && s[close - 3] == u'-')
                return close + 1;
        }
        return n;
    }

    qsizetype startTag(qsizetype lt)
    {
        const qsizetype nameBegin = lt + 1;
        const qsizetype end = nameEnd(nameBegin);
        const qsizetype after = attributes(end, true);
        if (after >= n || !isTextOnlyElement(s, nameBegin, end))
            return after;
        if (end - nameBegin == 9) // plaintext: the rest is text
            return n;
        // The content ends at the element's own end tag.
        for (qsizetype at = after; (at = findOr(u'<', at)) < n; ++at) {
            const qsizetype close = at + 2 + (end - nameBegin);
            if (close < n && s[at + 1] == u'/' && sameName(at + 2, nameBegin, end - nameBegin)
                && (isTagSpace(s[close]) || s[close] == u'/' || s[close] == u'>'))
                return at;
        }
        return n;
    }

    bool sameName(qsizetype at, qsizetype name, qsizetype len) const
    {
        for (qsizetype k = 0; k < len; ++k)
            if (char16_t(s[at + k] | 0x20) != char16_t(s[name + k] | 0x20))
                return false;
        return true;
    }

    // Reads a tag's attributes from `i`, after its name, through its ">"; returns the index after
    // the tag. With `clean`, the editing attribute goes with its value.
    qsizetype attributes(qsizetype i, bool clean)
    {
        for (;;) {
            const qsizetype spaceBegin = i;
            while (i < n && isTagSpace(s[i]))
                ++i;
            const qsizetype nameBegin = i;
            if (i >= n)
                return n;
            if (s[i] == u'>')
                return i + 1;
            if (s[i] == u'/') {
                ++i;
                continue;
            }
            ++i; // the first character may be "="
            while (i < n && !isOf(s[i], TagSpace | Slash | TagEnd | Equals))
                ++i;
            const qsizetype nameEndAt = i;
            qsizetype j = i;
            while (j < n && isTagSpace(s[j]))
                ++j;
            if (j < n && s[j] == u'=') {
                ++j;
                while (j < n && isTagSpace(s[j]))
                    ++j;
                if (j < n && (s[j] == u'"' || s[j] == u'\'')) {
                    j = findOr(s[j], j + 1);
                    j = j < n ? j + 1 : n;
                } else {
                    while (j < n && !isOf(s[j], TagSpace | TagEnd))
                        ++j;
                }
                i = j;
            }
            if (clean && nameEndAt - nameBegin == qsizetype(kName.size()) && isEditingAttribute(s, n, nameBegin))
                remove(spaceBegin, nameBegin, i);
        }
    }

    // The attribute [nameBegin, end) goes, and the spaces before it when what follows it keeps
    // the tag as the parser reads it: a space or the tag's end. Before "/" or a name written
    // straight after a quoted value the spaces stay, so that nothing comes to join the value or
    // the name before them.
    void remove(qsizetype spaceBegin, qsizetype nameBegin, qsizetype end)
    {
        const bool takeSpaces = end >= n || isTagSpace(s[end]) || s[end] == u'>';
        const qsizetype begin = takeSpaces ? spaceBegin : nameBegin;
        if (begin == end)
            return;
        if (!removed.empty() && removed.back().end == begin)
            removed.back().end = end;
        else
            removed.push_back({begin, end});
    }
};

} // namespace

QString DefaultDocumentHTML(const QString &workspaceFolderURL, const QString &exeName)
{
    return documentHTML(workspaceFolderURL, exeName);
}

QString NewDocumentHTML(const QString &workspaceFolderURL)
{
    return documentHTML(workspaceFolderURL, QStringLiteral("New Document"));
}

QString BaseElementHTML(const QString &workspaceFolderURL)
{
    return QStringLiteral("<base href=\"") + EscapeHtml(workspaceFolderURL) + QStringLiteral("\">");
}

QString CleanHTMLForSave(const QString &rawHTML)
{
    return Cleaner(reinterpret_cast<const char16_t *>(rawHTML.constData()), rawHTML.size()).run(rawHTML);
}

QString PageForSave(const QString &rawHTML) { return DeclaringUtf8(WithoutLoadedLineEnd(CleanHTMLForSave(rawHTML))); }

QString WithoutLoadedLineEnd(const QString &markup)
{
    for (const QLatin1StringView end :
         {QLatin1StringView("\n</body></html>"), QLatin1StringView("\n</frameset></html>")})
        if (markup.endsWith(end, Qt::CaseInsensitive)) {
            QString out = markup;
            out.remove(out.size() - end.size(), 1);
            return out;
        }
    return markup;
}

namespace {

bool isSpace(QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f'; }

// The labels of UTF-8 in the Encoding Standard.
bool isUtf8Label(QStringView label)
{
    label = label.trimmed();
    for (const char *name : {"utf-8", "utf8", "unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "x-unicode20utf8"})
        if (label.compare(QLatin1StringView(name), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Elements whose content is no markup: a "<meta" inside them is text.
bool isRawTextElement(QStringView name)
{
    for (const char *raw : {"script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes", "noscript"})
        if (name.compare(QLatin1StringView(raw), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Where the encoding name stands in a Content-Type value, as browsers find it; {-1, -1} if nowhere.
std::pair<qsizetype, qsizetype> charsetInContent(QStringView content)
{
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = content.indexOf(u"charset", from, Qt::CaseInsensitive);
        if (at < 0)
            return {-1, -1};
        qsizetype i = at + 7;
        while (i < content.size() && isSpace(content[i]))
            ++i;
        if (i >= content.size() || content[i] != u'=') {
            from = i;
            continue;
        }
        ++i;
        while (i < content.size() && isSpace(content[i]))
            ++i;
        if (i >= content.size())
            return {-1, -1};
        if (content[i] == u'"' || content[i] == u'\'') {
            const qsizetype close = content.indexOf(content[i], i + 1);
            return close < 0 ? std::pair<qsizetype, qsizetype>{-1, -1} : std::pair{i + 1, close};
        }
        qsizetype end = i;
        while (end < content.size() && !isSpace(content[end]) && content[end] != u';')
            ++end;
        return {i, end};
    }
}

// Where the last "<meta" stands, in any letter case; -1 if nowhere.
qsizetype lastMetaStart(QStringView s)
{
    qsizetype last = -1;
    for (qsizetype i = 0; (i = s.indexOf(u'<', i)) >= 0 && i + 4 < s.size(); ++i) {
        if ((s[i + 1].unicode() | 0x20) == u'm' && (s[i + 2].unicode() | 0x20) == u'e'
            && (s[i + 3].unicode() | 0x20) == u't' && (s[i + 4].unicode() | 0x20) == u'a')
            last = i;
    }
    return last;
}

} // namespace

QString DeclaringUtf8(const QString &markup)
{
    const QStringView s(markup);
    const qsizetype n = s.size();
    // No tag after the last "<meta" can be a meta element: the walk over the tags ends there, which
    // for the usual page is in its head.
    const qsizetype lastMeta = lastMetaStart(s);
    if (lastMeta < 0)
        return markup;
    std::vector<std::pair<qsizetype, qsizetype>> names; // encoding names to replace, in order
    qsizetype i = 0;
    while ((i = s.indexOf(u'<', i)) >= 0 && i <= lastMeta) {
        if (s.mid(i, 4) == u"<!--") {
            const qsizetype end = s.indexOf(u"-->", i + 4);
            if (end < 0)
                break;
            i = end + 3;
            continue;
        }
        qsizetype nameEnd = i + 1;
        while (nameEnd < n && (s[nameEnd].isLetterOrNumber() || s[nameEnd] == u'-'))
            ++nameEnd;
        const QStringView name = s.mid(i + 1, nameEnd - i - 1);
        if (name.isEmpty() || !(s[i + 1].unicode() < 0x80 && s[i + 1].isLetter())) {
            ++i; // an end tag, a declaration or a plain "<"
            continue;
        }
        std::vector<tags::Attribute> attributes;
        const qsizetype tagEnd = tags::readAttributes(s, nameEnd, attributes);
        if (isRawTextElement(name)) {
            const QString close = QStringLiteral("</") + name.toString();
            const qsizetype end = s.indexOf(close, tagEnd, Qt::CaseInsensitive);
            i = end < 0 ? n : end;
            continue;
        }
        if (name.compare(u"meta", Qt::CaseInsensitive) == 0) {
            const tags::Attribute *charset = nullptr, *content = nullptr;
            bool contentType = false;
            for (const tags::Attribute &a : std::as_const(attributes)) {
                if (a.valueBegin < 0)
                    continue;
                const QStringView value = s.mid(a.valueBegin, a.valueEnd - a.valueBegin);
                if (a.name.compare(u"charset", Qt::CaseInsensitive) == 0 && !charset)
                    charset = &a;
                else if (a.name.compare(u"content", Qt::CaseInsensitive) == 0 && !content)
                    content = &a;
                else if (a.name.compare(u"http-equiv", Qt::CaseInsensitive) == 0)
                    contentType = value.trimmed().compare(u"content-type", Qt::CaseInsensitive) == 0;
            }
            if (charset) {
                names.emplace_back(charset->valueBegin, charset->valueEnd);
            } else if (content && contentType) {
                const auto [begin, end] = charsetInContent(
                    s.mid(content->valueBegin, content->valueEnd - content->valueBegin));
                if (begin >= 0)
                    names.emplace_back(content->valueBegin + begin, content->valueBegin + end);
            }
        }
        i = tagEnd;
    }
    QString out;
    qsizetype from = 0;
    for (const auto &[begin, end] : names) {
        if (isUtf8Label(s.mid(begin, end - begin)))
            continue;
        if (out.isEmpty())
            out.reserve(n);
        out += s.mid(from, begin - from);
        out += u"utf-8";
        from = end;
    }
    if (from == 0)
        return markup;
    out += s.mid(from);
    return out;
}

namespace {

// Replaces the characters that `entity` names; the text comes back shared when none occurs.
template <typename Entity>
QString escapeWith(const QString &text, Entity entity)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && !entity(text[i].unicode()))
        ++i;
    if (i == n)
        return text;
    QString out;
    out.reserve(n + 16);
    out.append(QStringView(text).left(i));
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (const char16_t *e = entity(c))
            out.append(QStringView(e));
        else
            out.append(QChar(c));
    }
    return out;
}

const char16_t *htmlEntity(char16_t c)
{
    switch (c) {
    case u'&':
        return u"&amp;";
    case u'<':
        return u"&lt;";
    case u'>':
        return u"&gt;";
    case u'"':
        return u"&quot;";
    case u'\'':
        return u"&#39;";
    case u'\r':
        return u"&#13;"; // the parser would turn a raw CR into LF
    default:
        return nullptr;
    }
}

} // namespace

// Not QString::toHtmlEscaped: that leaves ' and CR as they are, and a raw CR would come back as LF.
QString EscapeHtml(const QString &text) { return escapeWith(text, htmlEntity); }

QString EscapeCssString(const QString &text)
{
    bool plain = true;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\\' || u == u'"' || u < 0x20 || u == 0x7F) {
            plain = false;
            break;
        }
    }
    if (plain)
        return text;
    QString out;
    out.reserve(text.size() + 16);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\\' || u == u'"') {
            out += u'\\';
            out += c;
        } else if (u == 0) {
            out += u"\\FFFD "; // CSS reads a NUL as U+FFFD anyway
        } else if (u < 0x20 || u == 0x7F) {
            // A hexadecimal escape, ended by a space so that a following digit is not taken in.
            out += u'\\';
            out += QString::number(u, 16).toUpper();
            out += u' ';
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace folio
