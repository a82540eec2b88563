// Box, ruby and link: markup built from the selection or from typed texts and pasted over it.
// Typed and plain texts are escaped for where they go, so the page shows exactly what was selected
// or typed and nothing typed becomes markup; the box keeps the selected markup as markup.

#include "commands.h"
#include "dialoginput.h"
#include "markup/markup.h"

namespace folio {

namespace {
const QString RubyCaption = QStringLiteral("ルビ（フリガナ）の設定");
} // namespace

// Each command's work on the page is one call into the editor's script (two where the user is
// asked in between); the markup is built here.

void BoxCommand(const CommandContext &ctx)
{
    auto doc = ctx.GetHTMLDoc();
    if (!doc)
        return;
    // Over a text selection, everything selected goes into the box, one box per paragraph; a
    // caret or objects leave the page as it is.
    doc->runCommand("box",
                    {QStringLiteral("<span style=\"border: 1px solid black; padding: 4px; display: inline-block;\">"),
                     QStringLiteral("</span>")});
}

void RubyCommand(const CommandContext &ctx)
{
    auto doc = ctx.GetHTMLDoc();
    if (!doc)
        return;
    // The selection's plain text; null when objects are selected.
    const QVariant target = doc->runCommand("textTarget");
    if (target.isNull())
        return;
    QString selectedText = target.toString();
    if (selectedText.isEmpty()) {
        selectedText = InputBox(RubyCaption, QStringLiteral("対象の文字を入力してください:"), QStringLiteral("漢字"));
        if (selectedText.isEmpty())
            return;
    }
    const QString furigana = InputBox(
        RubyCaption, QStringLiteral("「%1」のフリガナを入力してください:").arg(selectedText), QString());
    // The trim only decides; the reading goes in as typed, blanks at its ends included.
    if (cmdtext::IsBlankAfterControlTrim(furigana))
        return;
    doc->runCommand("pasteAtTarget",
                    {QStringLiteral("<ruby><rb>") + EscapeHtml(selectedText) + QStringLiteral("</rb><rt>")
                     + EscapeHtml(furigana) + QStringLiteral("</rt></ruby>")});
}

void LinkCommand(const CommandContext &ctx)
{
    auto doc = ctx.GetHTMLDoc();
    if (!doc)
        return;
    TOpenDialog &dialog = *ctx.OpenDialog1;
    dialog.Title = cmdtext::LinkDialogTitle;
    dialog.Filter = cmdtext::LinkFilter;
    QString linkURL;     // the target as it goes into the page
    QString linkAsShown; // the same target as the user knows it (the display text is made from it)
    if (dialog.Execute()) {
        const QString folder = ReferenceFolder(ctx);
        linkURL = cmdtext::RelativeReference(*ctx.locations, dialog.FileName, folder);
        linkAsShown = ToRelativePath(dialog.FileName, folder, ctx.locations->style());
    } else {
        linkURL = InputBox(QStringLiteral("リンクの設定"),
                           QStringLiteral("リンク先の URL またはファイル名を入力してください:"),
                           QStringLiteral("https://"));
        // Cancel returns the default exactly; a typed "HTTPS://" is a target like any other.
        if (linkURL.isEmpty() || linkURL == u"https://")
            return;
        linkAsShown = linkURL;
    }
    // Objects or selected text get the engine's link command; at a caret the script keeps the
    // place for the display text asked next.
    if (doc->runCommand("link", {linkURL}).toString() != u"caret")
        return;
    QString displayText = InputBox(QStringLiteral("リンクテキストの設定"),
                                   QStringLiteral("表示する文字を入力してください:"),
                                   cmdtext::LinkDisplayDefault(linkAsShown));
    if (displayText.isEmpty())
        displayText = linkAsShown;
    doc->runCommand("pasteAtTarget", {QStringLiteral("<a href=\"") + EscapeHtml(linkURL) + QStringLiteral("\">")
                                      + EscapeHtml(displayText) + QStringLiteral("</a>")});
}

} // namespace folio
