// Box, ruby and link: markup built from the selection or from typed texts and pasted over it.
// Typed and plain texts are escaped for where they go, so the page shows exactly what was selected
// or typed and nothing typed becomes markup; the box keeps the selected markup as markup.

#include "commands.h"
#include "commandtext.h"
#include "markup/markup.h"

namespace folio {

namespace {
// The first steps shared by box and ruby: a text range over a caret or text selection, or none.
std::optional<engine::TxtRange> SelectionTextRange(const CommandContext &ctx)
{
    auto doc = ctx.GetHTMLDoc();
    if (!doc)
        return std::nullopt;
    auto sel = doc->selection();
    if (!sel)
        return std::nullopt;
    const QString kind = sel->type();
    if (!IsSelectionKind(kind, QStringLiteral("Text")) && !IsSelectionKind(kind, QStringLiteral("None")))
        return std::nullopt;
    const engine::DomObject range = sel->createRange();
    if (range.isNull())
        return std::nullopt;
    return range.asTxtRange();
}

const QString RubyCaption = QStringLiteral("ルビ（フリガナ）の設定");
} // namespace

void BoxCommand(const CommandContext &ctx)
{
    auto range = SelectionTextRange(ctx);
    if (!range)
        return;
    const QString selectedHTML = range->htmlText();
    if (selectedHTML.isEmpty())
        return;
    range->pasteHTML(QStringLiteral("<span style=\"border: 1px solid black; padding: 4px; display: inline-block;\">")
                     + selectedHTML + QStringLiteral("</span>"));
    range->select();
}

void RubyCommand(const CommandContext &ctx)
{
    auto range = SelectionTextRange(ctx);
    if (!range)
        return;
    QString selectedText = range->text();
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
    range->pasteHTML(QStringLiteral("<ruby><rb>") + EscapeHtmlText(selectedText) + QStringLiteral("</rb><rt>")
                     + EscapeHtmlText(furigana) + QStringLiteral("</rt></ruby>"));
    range->select();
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
        linkURL = cmdtext::RelativeReference(*ctx.locations, dialog.FileName);
        linkAsShown = ctx.locations->ToRelativePath(dialog.FileName);
    } else {
        linkURL = InputBox(QStringLiteral("リンクの設定"),
                           QStringLiteral("リンク先の URL またはファイル名を入力してください:"),
                           QStringLiteral("https://"));
        // Cancel returns the default exactly; a typed "HTTPS://" is a target like any other.
        if (linkURL.isEmpty() || linkURL == u"https://")
            return;
        linkAsShown = linkURL;
    }

    auto sel = doc->selection();
    if (!sel)
        return;
    if (IsSelectionKind(sel->type(), QStringLiteral("Control"))) {
        ExecCommand(ctx, QStringLiteral("CreateLink"), false, QVariant(linkURL));
        return;
    }
    const engine::DomObject rangeObj = sel->createRange();
    if (rangeObj.isNull())
        return;
    engine::TxtRange range = rangeObj.asTxtRange();
    if (!range.htmlText().isEmpty()) {
        ExecCommand(ctx, QStringLiteral("CreateLink"), false, QVariant(linkURL));
        return;
    }
    QString displayText = InputBox(QStringLiteral("リンクテキストの設定"),
                                   QStringLiteral("表示する文字を入力してください:"),
                                   cmdtext::LinkDisplayDefault(linkAsShown));
    if (displayText.isEmpty())
        displayText = linkAsShown;
    range.pasteHTML(QStringLiteral("<a href=\"") + EscapeHtmlAttribute(linkURL) + QStringLiteral("\">")
                    + EscapeHtmlText(displayText) + QStringLiteral("</a>"));
    range.select();
}

} // namespace folio
