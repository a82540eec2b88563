// The text helpers of the commands that need the workspace rules.

#include "commandtext.h"

namespace folio::cmdtext {

bool IsBlankAfterControlTrim(const QString &text)
{
    for (QChar c : text)
        if (c.unicode() > 32)
            return false;
    return true;
}

QString RelativeReference(const Locations &locations, const QString &filePath)
{
    QString rel = locations.ToRelativePath(filePath);
    if (filePath.contains(QStringLiteral("://")))
        return rel;
    // "%" first, so the escapes added for "#" and "?" are not escaped again.
    rel.replace(u'%', QStringLiteral("%25"));
    rel.replace(u'#', QStringLiteral("%23"));
    rel.replace(u'?', QStringLiteral("%3F"));
    return rel;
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
