/*
 * Hashes markup one UTF-16 unit at a time with wrapping 32-bit arithmetic, then mixes the two
 * lanes.
 */
#include "markupprint.h"

namespace folio::engine {

// Keep in step with printOf in changes.js.
MarkupPrint MarkupPrint::of(const QString &markup)
{
    quint32 a = 0x2545f491u, b = 0x6c8e9cf5u;
    for (const QChar c : markup) {
        a = (a ^ c.unicode()) * 0x9e3779b1u;
        b = (b ^ c.unicode()) * 0x85ebca77u;
    }
    a = (a ^ (a >> 15)) * 0x2c1b3c6du;
    b = (b ^ (b >> 13)) * 0x297a2d39u;
    a ^= b >> 16;
    b ^= a >> 16;
    return {markup.size(), a, b};
}

QJsonObject MarkupPrint::toJson() const
{
    // qint64 holds the full unsigned range, so a lane above 2^31 stays positive.
    return {{QStringLiteral("n"), length}, {QStringLiteral("a"), qint64(a)}, {QStringLiteral("b"), qint64(b)}};
}

} // namespace folio::engine
