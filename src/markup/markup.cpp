#include "markup.h"

#include <QList>
#include <algorithm>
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
// The removal patterns all begin with the same 16 characters, " contenteditable" (the stem), and
// hold no space after the first character. So occurrences of a pattern never overlap, every
// occurrence of any pattern begins with an occurrence of the stem, and a removal never cuts an
// occurrence of the stem in part. The text is therefore scanned once for the stem; each step then
// only tests, where the stem stands in its own input, the rest of its pattern. A removal can only
// make a new stem where the text on its two sides comes together, beginning at most 15 characters
// to its left. Removals are kept as ranges of the original text, and the result is copied once at
// the end. What the steps need to know of a stem's surroundings is worked out when the scan finds
// it, while those characters are in the cache; the text is read again only where a removal has
// come close.

constexpr std::u16string_view kStem = u" contenteditable";

// What may follow the stem, in lower case; letters match in either case, other characters exactly.
enum Rest : quint8 { RestTrueQuoted = 1, RestTrue = 2, RestFalseQuoted = 4 };
constexpr std::u16string_view kRests[] = {u"=\"true\"", u"=true", u"=\"false\""};

struct Step {
    std::u16string_view rest;
    quint8 restBit; // 0: the stem alone
};
constexpr Step kSteps[7] = {
    {kRests[0], RestTrueQuoted},  // contentEditable="true"
    {kRests[0], RestTrueQuoted},  // contenteditable="true"
    {kRests[1], RestTrue},        // contenteditable=true
    {kRests[2], RestFalseQuoted}, // contentEditable="false"
    {kRests[2], RestFalseQuoted}, // contenteditable="false"
    {u"", 0},                     // contentEditable
    {u"", 0},                     // contenteditable
};

inline bool sameChar(char16_t textChar, char16_t patternChar)
{
    if (patternChar >= u'a' && patternChar <= u'z')
        return char16_t(textChar | 0x20) == patternChar;
    return textChar == patternChar;
}

// A letter of "contenteditable", in either case.
inline bool isStemLetter(char16_t c)
{
    switch (c | 0x20) {
    case u'a':
    case u'b':
    case u'c':
    case u'd':
    case u'e':
    case u'i':
    case u'l':
    case u'n':
    case u'o':
    case u't':
        return c < 0x80;
    default:
        return false;
    }
}

struct Range {
    qsizetype begin;
    qsizetype end;
};

struct Stem {
    qsizetype begin;
    qsizetype end; // one past its last character
    quint8 rests;  // the rests that follow it in the original text
    qint8 lead;    // stem letters right before it in the original text (at most 15)
    bool joinable; // a space and those letters could begin a stem reaching across it
};

class Cleaner {
public:
    Cleaner(const char16_t *text, qsizetype size) : s(text), n(size) {}

    QString run(const QString &original)
    {
        findStems();
        for (const Step &step : kSteps) {
            if (live.empty())
                break;
            applyStep(step);
        }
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
    std::vector<Stem> stems;   // every stem found so far
    std::vector<quint32> live; // those that stand in the current text, by position
    // Ranges of the original text removed so far, ascending, neither touching nor overlapping.
    std::vector<Range> removed;
    // Buffers reused from step to step.
    struct Hit {
        Range range;
        quint32 stem;
    };
    std::vector<Hit> hits;
    std::vector<quint32> kept;
    std::vector<quint32> joined;
    std::vector<Range> merged;

    // Reads `pattern` in the current text from the original index `i`, which is live or the
    // beginning of removed[ri]; removed[ri] is the first range that does not end before `i`.
    // On success `end` is one past the last character read.
    bool matchFrom(qsizetype i, size_t ri, std::u16string_view pattern, qsizetype &end) const
    {
        for (const char16_t p : pattern) {
            if (ri < removed.size() && i == removed[ri].begin)
                i = removed[ri++].end;
            if (i >= n || !sameChar(s[i], p))
                return false;
            ++i;
        }
        end = i;
        return true;
    }

    // The original text around a stem, as the steps will want it.
    void addStem(qsizetype begin, qsizetype end)
    {
        Stem stem{begin, end, 0, 0, false};
        qsizetype unused;
        if (end < n) {
            if (matchFrom(end, removed.size(), kRests[0], unused))
                stem.rests |= RestTrueQuoted;
            else if (matchFrom(end, removed.size(), kRests[1], unused))
                stem.rests |= RestTrue;
            else if (matchFrom(end, removed.size(), kRests[2], unused))
                stem.rests |= RestFalseQuoted;
        }
        qsizetype lead = 0;
        while (lead < qsizetype(kStem.size()) - 1 && begin - lead - 1 >= 0 && isStemLetter(s[begin - lead - 1]))
            ++lead;
        stem.lead = qint8(lead);
        const qsizetype space = begin - lead - 1;
        if (lead < qsizetype(kStem.size()) - 1 && space >= 0 && s[space] == u' ') {
            qsizetype unusedEnd;
            stem.joinable = lead == 0 || matchFrom(space + 1, removed.size(), kStem.substr(1, size_t(lead)), unusedEnd);
        }
        stems.push_back(stem);
    }

#if defined(FOLIO_X86_SIMD)
    // Whether the stem stands at `at`: all 16 characters at once, letters folded to lower case.
    bool stemAt(qsizetype at) const
    {
        const __m128i fold = _mm_set1_epi16(0x20);
        const __m128i foldLo = _mm_setr_epi16(0, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20);
        const __m128i stemLo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(kStem.data()));
        const __m128i stemHi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(kStem.data() + 8));
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + at));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + at + 8));
        const __m128i same = _mm_and_si128(_mm_cmpeq_epi16(_mm_or_si128(lo, foldLo), stemLo),
                                           _mm_cmpeq_epi16(_mm_or_si128(hi, fold), stemHi));
        return _mm_movemask_epi8(same) == 0xFFFF;
    }

    // Places where a lane mask (two bits a character) says the filter matched.
    void addStemsAt(qsizetype base, unsigned mask)
    {
        while (mask) {
            const qsizetype at = base + (__builtin_ctz(mask) >> 1);
            mask &= mask - 1;
            mask &= mask - 1;
            if (stemAt(at))
                addStem(at, at + qsizetype(kStem.size()));
        }
    }

    // The filter is three characters of the stem: the space, the "c" and the "b".
    __attribute__((target("avx2"))) void scanAvx2(qsizetype &i, qsizetype last)
    {
        const __m256i space = _mm256_set1_epi16(u' ');
        const __m256i lowerC = _mm256_set1_epi16(u'c');
        const __m256i lowerB = _mm256_set1_epi16(u'b');
        const __m256i fold = _mm256_set1_epi16(0x20);
        for (; i + 15 <= last; i += 16) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + i));
            const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + i + 1));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + i + 13));
            const __m256i hit = _mm256_and_si256(
                _mm256_cmpeq_epi16(a, space), _mm256_and_si256(_mm256_cmpeq_epi16(_mm256_or_si256(c, fold), lowerC),
                                                               _mm256_cmpeq_epi16(_mm256_or_si256(b, fold), lowerB)));
            if (const unsigned mask = unsigned(_mm256_movemask_epi8(hit)))
                addStemsAt(i, mask);
        }
    }

    void scanSse2(qsizetype &i, qsizetype last)
    {
        const __m128i space = _mm_set1_epi16(u' ');
        const __m128i lowerC = _mm_set1_epi16(u'c');
        const __m128i lowerB = _mm_set1_epi16(u'b');
        const __m128i fold = _mm_set1_epi16(0x20);
        for (; i + 7 <= last; i += 8) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i + 1));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i + 13));
            const __m128i hit = _mm_and_si128(_mm_cmpeq_epi16(a, space),
                                              _mm_and_si128(_mm_cmpeq_epi16(_mm_or_si128(c, fold), lowerC),
                                                            _mm_cmpeq_epi16(_mm_or_si128(b, fold), lowerB)));
            if (const unsigned mask = unsigned(_mm_movemask_epi8(hit)))
                addStemsAt(i, mask);
        }
    }
#endif

    void findStems()
    {
        if (n < qsizetype(kStem.size()))
            return;
        const qsizetype last = n - qsizetype(kStem.size()); // last possible start
        qsizetype i = 0;
#if defined(FOLIO_X86_SIMD)
        static const bool avx2 = __builtin_cpu_supports("avx2");
        if (avx2)
            scanAvx2(i, last);
        scanSse2(i, last);
#endif
        qsizetype end;
        for (; i <= last; ++i) {
            if (s[i] == u' ' && matchFrom(i, 0, kStem, end))
                addStem(i, end);
        }
        live.resize(stems.size());
        for (size_t k = 0; k < live.size(); ++k)
            live[k] = quint32(k);
    }

    void applyStep(const Step &step)
    {
        hits.clear();
        kept.clear();
        size_t ri = 0;
        const qsizetype len = qsizetype(step.rest.size());
        for (const quint32 index : live) {
            const Stem &stem = stems[index];
            while (ri < removed.size() && removed[ri].end <= stem.end)
                ++ri;
            bool match;
            qsizetype end = stem.end + len;
            if (ri == removed.size() || removed[ri].begin >= end)
                match = step.restBit == 0 || (stem.rests & step.restBit); // nothing removed in the way
            else
                match = matchFrom(stem.end, ri, step.rest, end);
            if (match)
                hits.push_back({{stem.begin, end}, index});
            else
                kept.push_back(index);
        }
        if (hits.empty())
            return;
        mergeRemoved();
        joined.clear();
        findStemsAcross();
        live.clear();
        std::merge(kept.begin(), kept.end(), joined.begin(), joined.end(), std::back_inserter(live),
                   [this](quint32 a, quint32 b) { return stems[a].begin < stems[b].begin; });
    }

    // Adds the hits to the removed ranges; a hit may enclose old ranges, touching ranges are joined.
    void mergeRemoved()
    {
        merged.clear();
        auto add = [this](const Range &range) {
            if (!merged.empty() && range.begin <= merged.back().end)
                merged.back().end = std::max(merged.back().end, range.end);
            else
                merged.push_back(range);
        };
        auto r = removed.begin();
        for (const Hit &hit : hits) {
            while (r != removed.end() && r->begin < hit.range.begin)
                add(*r++);
            add(hit.range);
        }
        while (r != removed.end())
            add(*r++);
        removed.swap(merged);
    }

    // Stems that begin before a new removal and now reach across it. Stems that were there before
    // never reach across a removal.
    void findStemsAcross()
    {
        size_t junction = 0; // the removed range that holds the hit
        qsizetype lastFoundEnd = -1;
        for (const Hit &hit : hits) {
            while (removed[junction].end < hit.range.end)
                ++junction;
            const Range &range = removed[junction];
            if (lastFoundEnd > range.begin)
                continue; // already found for an earlier hit in the same range
            if (range.begin == hit.range.begin) {
                // The characters left of the hit's stem are untouched back to where they were
                // looked at: such a stem must begin at a space followed only by stem letters.
                const Stem &stem = stems[hit.stem];
                const qsizetype looked = stem.begin - stem.lead - 1;
                if (junction == 0 || removed[junction - 1].end <= looked) {
                    if (!stem.joinable)
                        continue;
                }
            }
            qsizetype pos = range.begin;
            size_t right = junction; // the first range that begins after pos
            for (qsizetype steps = 1; steps < qsizetype(kStem.size()); ++steps) {
                --pos;
                if (right > 0 && pos < removed[right - 1].end) {
                    pos = removed[right - 1].begin - 1;
                    --right;
                }
                if (pos < 0)
                    break;
                qsizetype end;
                if (s[pos] == u' ') {
                    if (matchFrom(pos, right, kStem, end) && end > range.begin) {
                        addStemAcross(pos, end);
                        lastFoundEnd = end;
                    }
                    break; // the stem holds no other space
                }
                if (!isStemLetter(s[pos]))
                    break;
            }
        }
    }

    void addStemAcross(qsizetype begin, qsizetype end)
    {
        addStem(begin, end);
        joined.push_back(quint32(stems.size() - 1));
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

struct Attribute {
    QStringView name;
    qsizetype valueBegin = -1; // in the markup; -1: no value
    qsizetype valueEnd = -1;
};

// Reads a start tag's attributes from `i` (after its name) up to its ">"; returns the index after it.
qsizetype readAttributes(QStringView s, qsizetype i, QList<Attribute> &attributes)
{
    const qsizetype n = s.size();
    while (i < n) {
        while (i < n && (isSpace(s[i]) || s[i] == u'/'))
            ++i;
        if (i >= n || s[i] == u'>')
            return i + 1;
        const qsizetype nameBegin = i;
        while (i < n && !isSpace(s[i]) && s[i] != u'/' && s[i] != u'>' && (s[i] != u'=' || i == nameBegin))
            ++i;
        Attribute a;
        a.name = s.mid(nameBegin, i - nameBegin);
        qsizetype j = i;
        while (j < n && isSpace(s[j]))
            ++j;
        if (j < n && s[j] == u'=') {
            ++j;
            while (j < n && isSpace(s[j]))
                ++j;
            if (j < n && (s[j] == u'"' || s[j] == u'\'')) {
                const qsizetype close = s.indexOf(s[j], j + 1);
                if (close < 0)
                    return n;
                a.valueBegin = j + 1;
                a.valueEnd = close;
                i = close + 1;
            } else {
                a.valueBegin = j;
                while (j < n && !isSpace(s[j]) && s[j] != u'>')
                    ++j;
                a.valueEnd = j;
                i = j;
            }
        }
        attributes.append(a);
    }
    return n;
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
        QList<Attribute> attributes;
        const qsizetype tagEnd = readAttributes(s, nameEnd, attributes);
        if (isRawTextElement(name)) {
            const QString close = QStringLiteral("</") + name.toString();
            const qsizetype end = s.indexOf(close, tagEnd, Qt::CaseInsensitive);
            i = end < 0 ? n : end;
            continue;
        }
        if (name.compare(u"meta", Qt::CaseInsensitive) == 0) {
            const Attribute *charset = nullptr, *content = nullptr;
            bool contentType = false;
            for (const Attribute &a : std::as_const(attributes)) {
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
