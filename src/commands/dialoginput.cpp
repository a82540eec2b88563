// What the dialogs' answers become: references, display texts, blank and picture tests.

#include "dialoginput.h"

namespace folio::cmdtext {

bool IsBlankAfterControlTrim(const QString &text)
{
    for (QChar c : text)
        if (c.unicode() > 32)
            return false;
    return true;
}

QString RelativeReference(const Locations &locations, const QString &filePath, const QString &folder)
{
    const QString rel = ToRelativePath(filePath, folder, locations.style());
    if (filePath.contains(QStringLiteral("://")))
        return rel;
    const bool posix = locations.style() == PathStyle::Posix;
    QString out;
    out.reserve(rel.size() + 8);
    for (const QChar c : rel) {
        const char16_t u = c.unicode();
        // "%", "#" and "?" would be read as escapes, fragment and query. A POSIX name may also hold
        // "\" (a separator to the URL parser) and control characters (dropped by it).
        if (u == u'%' || u == u'#' || u == u'?' || (posix && (u == u'\\' || u < 0x20 || u == 0x7F)))
            out += u'%' + QString::number(uint(u), 16).rightJustified(2, u'0').toUpper();
        else
            out += c;
    }
    // A ":" in the first segment would make the name a scheme; on Windows that is the drive of a
    // path on another drive, which stays as it is.
    if (posix) {
        const qsizetype colon = out.indexOf(u':');
        if (colon >= 0 && (out.indexOf(u'/') < 0 || colon < out.indexOf(u'/')))
            out.prepend(QStringLiteral("./"));
    }
    return out;
}

QString LinkDisplayDefault(const QString &linkTarget)
{
    const qsizetype cut = std::max(linkTarget.lastIndexOf(u'\\'), linkTarget.lastIndexOf(u':'));
    return linkTarget.mid(cut + 1);
}

bool IsDroppablePicture(const QString &path, PathStyle style)
{
    const QString ext = AsciiLower(ExtractFileExt(path, style));
    return ext == u".jpg" || ext == u".jpeg" || ext == u".png" || ext == u".gif" || ext == u".bmp";
}

} // namespace folio::cmdtext
