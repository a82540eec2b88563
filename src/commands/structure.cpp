// The page's structure without markup: paragraph styles (headings and lists) and the title.

#include "commands.h"

namespace folio {

void ParagraphStyleCommand(const CommandContext &ctx, const QString &style)
{
    auto doc = ctx.GetHTMLDoc();
    if (!doc)
        return;
    // The lines the selection touches take the style, as one undo step; lines that already have
    // it leave the page as it is.
    doc->runCommand("paragraphStyle", {style});
}

void PageTitleCommand(const CommandContext &ctx)
{
    auto doc = ctx.GetHTMLDoc();
    if (!doc)
        return;
    const QString now = doc->runCommand("pageTitle").toString();
    // Cancel gives the title back unchanged, and an unchanged title changes nothing.
    const QString title = InputBox(QStringLiteral("ページのタイトル"), QStringLiteral("ページのタイトル:"), now);
    if (title == now)
        return;
    doc->runCommand("setPageTitle", {title});
}

} // namespace folio
