// Paste and drop of content from other programs: pictures become files in the workspace folder
// (the page refers to them by relative paths); the page's script cleans and puts in the markup.

#include "commands.h"
#include "dialoginput.h"
#include "errors/errors.h"
#include "workspace/textfile.h"

#include <QBuffer>
#include <QImage>
#include <QMimeData>
#include <QRegularExpression>
#include <QUrl>

namespace folio {

namespace {

// The value of an attribute as the page's parser reads it: the few character references that
// appear in sources of pictures.
QString attributeValue(QString raw)
{
    raw.replace(QStringLiteral("&quot;"), QStringLiteral("\""))
        .replace(QStringLiteral("&#39;"), QStringLiteral("'"))
        .replace(QStringLiteral("&lt;"), QStringLiteral("<"))
        .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
        .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return raw;
}

// The picture sources in markup (the page's parser decides what is a picture; a source that is not
// one is looked up in vain).
QStringList pictureSources(const QString &html)
{
    static const QRegularExpression src(
        QStringLiteral(R"re(<img\b[^>]*?\ssrc\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+)))re"),
        QRegularExpression::CaseInsensitiveOption);
    QStringList out;
    for (auto it = src.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        const QString raw = !m.captured(1).isNull()   ? m.captured(1)
                            : !m.captured(2).isNull() ? m.captured(2)
                                                      : m.captured(3);
        const QString value = attributeValue(raw).trimmed();
        if (!out.contains(value))
            out << value;
    }
    return out;
}

QString extensionOf(const QString &mimeType)
{
    static const QHash<QString, QString> known = {
        {QStringLiteral("image/png"), QStringLiteral("png")},
        {QStringLiteral("image/jpeg"), QStringLiteral("jpg")},
        {QStringLiteral("image/gif"), QStringLiteral("gif")},
        {QStringLiteral("image/webp"), QStringLiteral("webp")},
        {QStringLiteral("image/bmp"), QStringLiteral("bmp")},
        {QStringLiteral("image/svg+xml"), QStringLiteral("svg")},
        {QStringLiteral("image/avif"), QStringLiteral("avif")},
    };
    return known.value(mimeType.toLower());
}

// The bytes and file extension of a data: picture, or nothing for anything else.
std::optional<std::pair<QByteArray, QString>> dataPicture(const QString &url)
{
    static const QRegularExpression data(QStringLiteral(R"re(^data:([^;,]*)((?:;[^;,]*)*),)re"),
                                         QRegularExpression::CaseInsensitiveOption);
    const auto m = data.match(url);
    if (!m.hasMatch())
        return std::nullopt;
    const QString ext = extensionOf(m.captured(1).trimmed());
    if (ext.isEmpty())
        return std::nullopt;
    const QByteArray payload = url.mid(m.capturedEnd()).toLatin1();
    QByteArray bytes;
    if (m.captured(2).contains(QStringLiteral(";base64"), Qt::CaseInsensitive)) {
        auto decoded = QByteArray::fromBase64Encoding(
            QByteArray(payload).replace(' ', "").replace('\n', "").replace('\r', "").replace('\t', ""),
            QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return std::nullopt;
        bytes = *decoded;
    } else {
        bytes = QByteArray::fromPercentEncoding(payload);
    }
    if (bytes.isEmpty())
        return std::nullopt;
    return std::pair{bytes, ext};
}

} // namespace

QString WriteNewPictureFile(const Locations &locations, const QByteArray &bytes, const QString &extension)
{
    // A fresh name each time: the file is created only if no file has the name, so an existing one
    // is never replaced, also not by another program's file made in the meantime.
    for (int n = 1; n < 100000; ++n) {
        const QString path = locations.GetWorkspaceFolder() + u'/' + QStringLiteral("pasted%1.").arg(n) + extension;
        if (CreateNewFile(path, bytes))
            return path;
    }
    throw FileCreateError(QStringLiteral("ファイル \"%1\" を作成できません。空いている名前がありません")
                              .arg(locations.GetWorkspaceFolder() + QStringLiteral("/pasted.") + extension));
}

bool PrepareClipboardPaste(const CommandContext &ctx, const QMimeData &data, bool plain)
{
    auto doc = ctx.GetHTMLDoc();
    if (!doc)
        return false;
    const QString html = data.hasHtml() ? data.html() : QString();
    // A picture alone (a screenshot): written as PNG and put in as the picture command puts one.
    if (!plain && html.isEmpty() && data.hasImage()) {
        const QImage image = qvariant_cast<QImage>(data.imageData());
        if (!image.isNull()) {
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            if (!image.save(&buffer, "PNG"))
                throw StreamWriteError(QStringLiteral("画像を PNG にできません"));
            InsertImageAndSelect(ctx, WriteNewPictureFile(*ctx.locations, png, QStringLiteral("png")));
            return true;
        }
    }
    // Pictures of the markup: data: ones become files, local ones relative paths.
    QVariantMap files;
    const QString folder = ReferenceFolder(ctx); // where the page's references resolve
    if (!plain) {
        for (const QString &src : pictureSources(html)) {
            if (src.startsWith(QStringLiteral("data:"), Qt::CaseInsensitive)) {
                if (const auto picture = dataPicture(src))
                    files.insert(src,
                                 cmdtext::RelativeReference(
                                     *ctx.locations,
                                     WriteNewPictureFile(*ctx.locations, picture->first, picture->second), folder));
            } else if (src.startsWith(QStringLiteral("file:"), Qt::CaseInsensitive)) {
                const QUrl url(src);
                if (url.isLocalFile() && !url.toLocalFile().isEmpty())
                    files.insert(src, cmdtext::RelativeReference(*ctx.locations, url.toLocalFile(), folder));
            }
        }
    }
    // The engine gives a paste of text only no markup, and a clipboard of markup alone no text.
    const QString markupForText = plain && !data.hasText() ? html : QString();
    doc->runCommand("preparePaste", {files, plain, markupForText});
    return false;
}

} // namespace folio
