// Backgrounds of the box around the selection (or, for the colour, of the body).

#include "commands.h"
#include "commandtext.h"
#include "markup/markup.h"

namespace folio {

namespace {
bool AsciiEqualsIgnoreCase(const QString &a, const QString &b)
{
    return cmdtext::AsciiLower(a) == cmdtext::AsciiLower(b);
}
} // namespace

std::optional<engine::HtmlElement> GetSelectedParentBox(const CommandContext &ctx)
{
    auto doc = ctx.GetHTMLDoc();
    if (!doc)
        return std::nullopt;
    auto sel = doc->selection();
    if (!sel)
        return std::nullopt;
    std::optional<engine::HtmlElement> elem;
    const QString kind = sel->type();
    if (IsSelectionKind(kind, QStringLiteral("Text")) || IsSelectionKind(kind, QStringLiteral("None"))) {
        const engine::DomObject range = sel->createRange();
        if (!range.isNull())
            elem = range.asTxtRange().parentElement();
    }
    if (IsSelectionKind(kind, QStringLiteral("Control"))) {
        const engine::DomObject range = sel->createRange();
        if (!range.isNull()) {
            const engine::ControlRange controls = range.asControlRange();
            if (controls.length() > 0)
                elem = controls.item(0);
        }
    }
    while (elem) {
        const QString tag = elem->tagName();
        if (AsciiEqualsIgnoreCase(tag, QStringLiteral("BODY")) || AsciiEqualsIgnoreCase(tag, QStringLiteral("HTML")))
            return std::nullopt;
        if (cmdtext::AsciiLower(elem->style().cssText()).contains(QStringLiteral("border")))
            return elem;
        elem = elem->parentElement();
    }
    return std::nullopt;
}

void BackgroundColorCommand(const CommandContext &ctx)
{
    if (!ctx.ColorDialog1 || !ctx.ColorDialog1->Execute())
        return;
    const QString colorHex = ColorText(ctx.ColorDialog1->Color);
    if (auto box = GetSelectedParentBox(ctx)) {
        box->style().setBackgroundColor(colorHex);
        return;
    }
    auto doc = ctx.GetHTMLDoc();
    if (!doc)
        return;
    auto body = doc->body();
    if (!body)
        return;
    body->style().setBackgroundColor(colorHex);
}

void BackgroundPictureCommand(const CommandContext &ctx)
{
    TOpenDialog &dialog = *ctx.OpenPictureDialog1;
    dialog.Filter = cmdtext::PictureFilter;
    if (!dialog.Execute())
        return;
    const QString absURL = ctx.locations->PathToFileURL(dialog.FileName);
    auto box = GetSelectedParentBox(ctx);
    if (!box)
        return;
    engine::Style style = box->style();
    style.setBackgroundImage(QStringLiteral("url(\"") + EscapeCssString(absURL) + QStringLiteral("\")"));
    style.setAttribute(QStringLiteral("backgroundSize"), QStringLiteral("cover"), 0);
}

} // namespace folio
