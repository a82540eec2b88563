// Pictures: the image command, file drops, and the insertion both end in.

#include "commands.h"
#include "dialoginput.h"
#include "markup/markup.h"

#include <QDateTime>

namespace folio {

void InsertImageAndSelect(const CommandContext &ctx, const QString &filePath)
{
    auto doc = ctx.GetHTMLDoc();
    if (!doc)
        return;
    const QString folder = ReferenceFolder(ctx);
    const QString relPath = cmdtext::RelativeReference(*ctx.locations, filePath, folder);
    const QString absURL = ctx.locations->PathToFileURL(filePath);
    const quint32 tick = ctx.TickCount ? ctx.TickCount() : quint32(QDateTime::currentMSecsSinceEpoch());
    const QString tempID = QStringLiteral("img_") + QString::number(tick);
    const QString imgHTML = QStringLiteral("<img id=\"") + tempID + QStringLiteral("\" src=\"") + EscapeHtml(absURL)
                            + QStringLiteral("\" width=\"300\" alt=\"画像\" style=\"width: 300px; height: auto;\" />");
    // One call: design mode and resizing on, the base element when there is none, the picture
    // over a text selection or at the caret (nothing over objects) with its temporary id gone and
    // its source relative, the caret behind it. The id is looked up in the pasted markup only, so an
    // element of the page with the same id is never taken for the picture.
    const bool ownFolder = ctx.OwnFolder && !ctx.OwnFolder().isEmpty();
    const QString base = ownFolder ? QString() : BaseElementHTML(ctx.locations->WorkspaceFolderURL());
    doc->runCommand("image", {imgHTML, tempID, relPath, base});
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
