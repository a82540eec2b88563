// Backgrounds of the box around the selection (or, for the colour, of the body).

#include "commands.h"
#include "dialoginput.h"
#include "markup/markup.h"

namespace folio {

std::optional<engine::HtmlElement> GetSelectedParentBox(const CommandContext &ctx)
{
    auto doc = ctx.GetHTMLDoc();
    if (!doc)
        return std::nullopt;
    const engine::DomObject box = doc->runCommandForObject("selectedParentBox");
    if (box.isNull())
        return std::nullopt;
    return box.asElement();
}

void BackgroundColorCommand(const CommandContext &ctx)
{
    if (!ctx.ColorDialog1 || !ctx.ColorDialog1->Execute())
        return;
    auto doc = ctx.GetHTMLDoc();
    if (!doc)
        return;
    // The box around the selection gets the colour, or else the page; one undoable step either way.
    doc->runCommand("backgroundColor", {ColorText(ctx.ColorDialog1->Color)});
}

void BackgroundPictureCommand(const CommandContext &ctx)
{
    TOpenDialog &dialog = *ctx.OpenPictureDialog1;
    dialog.Filter = cmdtext::PictureFilter;
    if (!dialog.Execute())
        return;
    const QString absURL = ctx.locations->PathToFileURL(dialog.FileName);
    auto doc = ctx.GetHTMLDoc();
    if (!doc)
        return;
    // Picture and size go on the box around the selection in one undoable step; no box, no picture.
    doc->runCommand("backgroundPicture", {QStringLiteral("url(\"") + EscapeCssString(absURL) + QStringLiteral("\")")});
}

} // namespace folio
