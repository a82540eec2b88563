// Paste and drop of content from other programs: pictures become files in the workspace folder
// (the page refers to them by relative paths); the page's script cleans and puts in the markup.

#include "commands.h"
#include "dialoginput.h"
#include "errors/errors.h"
#include "workspace/textfile.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QMimeData>
#include <QRegularExpression>
#include <QUrl>

namespace folio {

namespace {

// The largest picture a paste takes: 60 million pixels. A screenshot of an 8K screen has 33 million;
// a bigger picture on the clipboard is one made to exhaust the memory (Qt's reader also stops near
// 64 million, at 256 MB of pixels).
constexpr qint64 kMaxPastedPixels = 60'000'000;
const QString kTooLarge = QStringLiteral(
    "画像が大きすぎるため貼り付けられません (%1 × %2 ピクセル。貼り付けられるのは 6000 万ピクセルまでです)");
const QString kUnreadable = QStringLiteral(
    "画像を読み込めないため貼り付けられません (データが壊れているか、対応していない形式です)");

// A picture as it is written: bytes of our own encoding and their file extension.
struct EncodedPicture {
    QByteArray bytes;
    QString extension;
};

// Decodes a picture with Qt's reader and encodes it again: JPEG stays JPEG, every other format
// becomes PNG. Nothing of the pasted bytes reaches the file (no SVG with its scripts, nothing hidden
// beside the pixels). Throws with the reason, in Japanese, when it cannot be pasted.
EncodedPicture Reencoded(const QByteArray &bytes)
{
    QBuffer in;
    in.setData(bytes);
    in.open(QIODevice::ReadOnly);
    QImageReader reader(&in);
    reader.setAutoTransform(true); // the turn a photograph asks for, since its metadata stays behind
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > kMaxPastedPixels)
        throw Error(kTooLarge.arg(size.width()).arg(size.height()));
    const QByteArray format = reader.format();
    const QImage image = reader.read();
    if (image.isNull())
        throw Error(kUnreadable);
    if (qint64(image.width()) * image.height() > kMaxPastedPixels)
        throw Error(kTooLarge.arg(image.width()).arg(image.height()));
    const bool jpeg = format == "jpeg" || format == "jpg";
    EncodedPicture out{{}, jpeg ? QStringLiteral("jpg") : QStringLiteral("png")};
    QBuffer buffer(&out.bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, jpeg ? "JPEG" : "PNG", jpeg ? 95 : -1))
        throw Error(kUnreadable);
    return out;
}

// The bytes of a data: address of a picture type (empty when they do not decode), or nothing for
// anything else, which is no picture.
std::optional<QByteArray> dataBytes(const QString &url)
{
    static const QRegularExpression data(QStringLiteral(R"re(^data:\s*image/[^,]*,)re"),
                                         QRegularExpression::CaseInsensitiveOption);
    const auto m = data.match(url);
    if (!m.hasMatch())
        return std::nullopt;
    const QByteArray payload = url.mid(m.capturedEnd()).toLatin1();
    if (m.captured(0).chopped(1).trimmed().endsWith(QStringLiteral(";base64"), Qt::CaseInsensitive)) {
        auto decoded = QByteArray::fromBase64Encoding(
            QByteArray::fromPercentEncoding(payload).replace(' ', "").replace('\f', ""),
            QByteArray::AbortOnBase64DecodingErrors);
        return decoded ? *decoded : QByteArray();
    }
    return QByteArray::fromPercentEncoding(payload);
}

// The bytes of the first picture format a clipboard offers, or none (an image object of this
// program's own clipboard).
QByteArray clipboardPictureBytes(const QMimeData &data)
{
    for (const QString &format : data.formats()) {
        if (!format.startsWith(QStringLiteral("image/"), Qt::CaseInsensitive))
            continue;
        const QByteArray bytes = data.data(format);
        if (!bytes.isEmpty())
            return bytes;
    }
    return {};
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
    // A picture alone (a screenshot): decoded, written as PNG (a JPEG as JPEG) and put in as the
    // picture command puts one. One that cannot be pasted is reported and nothing goes in.
    const QByteArray bytes = plain || !html.isEmpty() ? QByteArray() : clipboardPictureBytes(data);
    if (!plain && html.isEmpty() && (!bytes.isEmpty() || data.hasImage())) {
        EncodedPicture picture;
        if (!bytes.isEmpty()) {
            picture = Reencoded(bytes);
        } else {
            const QImage image = qvariant_cast<QImage>(data.imageData());
            if (image.isNull())
                throw Error(kUnreadable);
            if (qint64(image.width()) * image.height() > kMaxPastedPixels)
                throw Error(kTooLarge.arg(image.width()).arg(image.height()));
            QBuffer buffer(&picture.bytes);
            buffer.open(QIODevice::WriteOnly);
            if (!image.save(&buffer, "PNG"))
                throw Error(kUnreadable);
            picture.extension = QStringLiteral("png");
        }
        InsertImageAndSelect(ctx, WriteNewPictureFile(*ctx.locations, picture.bytes, picture.extension));
        return true;
    }
    // Pictures of the markup that the paste keeps (none of comments, scripts, templates or
    // anything else the cleaning leaves behind): data: ones become files, local ones relative paths.
    QVariantMap files;
    QStringList failures;
    const QString folder = ReferenceFolder(ctx); // where the page's references resolve
    // Markup without a picture element has none to ask for.
    if (!plain && html.contains(QStringLiteral("<img"), Qt::CaseInsensitive)) {
        for (const QVariant &source : doc->runCommand("pastePictures", {html}).toList()) {
            const QString src = source.toString();
            if (src.startsWith(QStringLiteral("file:"), Qt::CaseInsensitive)) {
                const QUrl url(src);
                if (url.isLocalFile() && !url.toLocalFile().isEmpty())
                    files.insert(src, cmdtext::RelativeReference(*ctx.locations, url.toLocalFile(), folder));
                continue;
            }
            const auto bytes = dataBytes(src);
            if (!bytes)
                continue; // no picture: the cleaning leaves it behind
            try {
                if (bytes->isEmpty())
                    throw Error(kUnreadable);
                const EncodedPicture picture = Reencoded(*bytes);
                files.insert(src, cmdtext::RelativeReference(
                                      *ctx.locations,
                                      WriteNewPictureFile(*ctx.locations, picture.bytes, picture.extension), folder));
            } catch (const FileCreateError &) {
                throw; // the folder takes no file: nothing of the paste goes in
            } catch (const StreamWriteError &) {
                throw;
            } catch (const Error &e) {
                if (!failures.contains(e.message()))
                    failures << e.message(); // the paste goes on without this picture
            }
        }
    }
    // The engine gives a paste of text only no markup, and a clipboard of markup alone no text.
    const QString markupForText = plain && !data.hasText() ? html : QString();
    doc->runCommand("preparePaste", {files, plain, markupForText});
    if (!failures.isEmpty())
        dialogSeam().showError(ErrorBoxText(failures.join(u'\n')));
    return false;
}

} // namespace folio
