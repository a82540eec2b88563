// Pictures: the image command, file drops, and the insertion both end in.

#include "commands.h"
#include "commandtext.h"
#include "markup/markup.h"

#include <QDateTime>

namespace folio {

void InsertImageAndSelect(const CommandContext &ctx, const QString &filePath)
{
    auto doc = ctx.GetHTMLDoc();
    if (!doc)
        return;
    EnableResizing(ctx);
    EnsureBaseTag(ctx);

    const QString relPath = cmdtext::RelativeReference(*ctx.locations, filePath);
    const QString absURL = ctx.locations->PathToFileURL(filePath);
    quint32 tick = ctx.TickCount ? ctx.TickCount() : quint32(QDateTime::currentMSecsSinceEpoch());
    // The id must name only the new picture: an element of the page that already carries it would
    // otherwise be found instead and lose its id and source.
    while (doc->getElementById(QStringLiteral("img_") + QString::number(tick)))
        ++tick;
    const QString tempID = QStringLiteral("img_") + QString::number(tick);

    InsertHTMLAtSelection(
        ctx, QStringLiteral("<img id=\"") + tempID + QStringLiteral("\" src=\"") + EscapeHtmlAttribute(absURL)
                 + QStringLiteral("\" width=\"300\" alt=\"画像\" style=\"width: 300px; height: auto;\" />"));

    // Nothing was pasted over an object selection: then no element carries the id.
    auto image = doc->getElementById(tempID);
    if (!image)
        return;
    image->removeAttribute(QStringLiteral("id"), 0);
    image->setAttribute(QStringLiteral("src"), relPath, 0);

    auto sel = doc->selection();
    if (!sel)
        return;
    // Placing the caret after the picture is a nicety: if the engine refuses, the caret stays.
    try {
        const engine::DomObject range = sel->createRange();
        if (range.isNull())
            return;
        engine::TxtRange txt = range.asTxtRange();
        txt.moveToElementText(*image);
        txt.collapse(false);
        txt.select();
    } catch (const std::exception &) {
    }
}

void ImageCommand(const CommandContext &ctx)
{
    auto doc = ctx.GetHTMLDoc();
    if (!doc)
        return;
    doc->setDesignMode(QStringLiteral("On"));
    TOpenDialog &dialog = *ctx.OpenPictureDialog1;
    dialog.Filter = cmdtext::PictureFilter;
    if (dialog.Execute())
        InsertImageAndSelect(ctx, dialog.FileName);
}

void DropFiles(const CommandContext &ctx, const QStringList &paths)
{
    if (!ctx.GetHTMLDoc())
        return;
    // Each insertion leaves the caret after its picture, so the pictures follow the drop's order.
    // An error leaves this loop: the rest of the drop is not inserted.
    for (const QString &path : paths) {
        if (cmdtext::IsDroppablePicture(path, ctx.locations->style()))
            InsertImageAndSelect(ctx, path);
    }
}

} // namespace folio
