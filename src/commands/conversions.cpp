// The commands' pure conversions and comparisons: selection kinds, colour text, the integer
// conversion of the font size prompt. No engine or workspace calls here.

#include "commands.h"
#include "workspace/asciitext.h"

namespace folio {

namespace {
int digitValue(QChar c, int base)
{
    const char16_t u = c.unicode();
    int v = -1;
    if (u >= u'0' && u <= u'9')
        v = u - u'0';
    else if (u >= u'a' && u <= u'f')
        v = u - u'a' + 10;
    else if (u >= u'A' && u <= u'F')
        v = u - u'A' + 10;
    return v < base ? v : -1;
}
} // namespace

bool IsSelectionKind(const QString &type, const QString &kind)
{
    // Only A-Z fold: QString's case-insensitive compare would also fold other letters.
    return !type.isEmpty() && SameTextAscii(type, kind);
}

QString ColorText(quint32 color)
{
    return QString::asprintf("#%02X%02X%02X", color & 0xFFu, (color >> 8) & 0xFFu, (color >> 16) & 0xFFu);
}

// Hand-written because QString::toInt differs: it allows trailing blanks, knows no "$" or bare "x"
// prefix and reads a leading "0" as octal only with base 0.
std::optional<qint32> StrToIntStrict(const QString &text)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    int base = 10;
    if (i < n && (text[i] == u'$' || text[i] == u'x' || text[i] == u'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    if (i == n)
        return std::nullopt;
    // Decimal must fit the signed range; hexadecimal may use all 32 bits (it is a bit pattern).
    const quint64 limit = base == 16 ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    quint64 value = 0;
    for (; i < n; ++i) {
        const int d = digitValue(text[i], base);
        if (d < 0)
            return std::nullopt;
        value = value * base + quint64(d);
        if (value > limit)
            return std::nullopt;
    }
    quint32 bits = quint32(value);
    if (negative)
        bits = 0u - bits;
    return qint32(bits);
}

} // namespace folio
