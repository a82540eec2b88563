// The two primitives every command builds on, and the toolbar commands that only name an engine
// command: bold, font size, text colour and the three alignments.

#include "commands.h"

namespace folio {

void ExecCommand(const CommandContext &ctx, const QString &cmdId) { ExecCommand(ctx, cmdId, false, QVariant()); }

void ExecCommand(const CommandContext &ctx, const QString &cmdId, bool showUI, const QVariant &value)
{
    auto doc = ctx.GetHTMLDoc();
    if (!doc)
        return;
    // The engine's own result (refused or not) is deliberately not looked at.
    doc->execCommand(cmdId, showUI, value);
}

void InsertHTMLAtSelection(const CommandContext &ctx, const QString &html)
{
    auto doc = ctx.GetHTMLDoc();
    if (!doc)
        return;
    auto sel = doc->selection();
    if (!sel)
        return;
    const QString kind = sel->type();
    if (!IsSelectionKind(kind, QStringLiteral("None")) && !IsSelectionKind(kind, QStringLiteral("Text")))
        return; // objects selected: nothing is pasted over them
    const engine::DomObject range = sel->createRange();
    if (range.isNull())
        return;
    engine::TxtRange txt = range.asTxtRange();
    txt.pasteHTML(html);
    txt.select();
}

void BoldCommand(const CommandContext &ctx) { ExecCommand(ctx, QStringLiteral("Bold")); }

void FontSizeCommand(const CommandContext &ctx)
{
    // The prompt comes before the document is asked for; Cancel returns "5", which is then applied.
    const QString sizeStr = InputBox(QStringLiteral("文字サイズ変更"),
                                     QStringLiteral("サイズを 1～7 で入力してください (標準: 3):"),
                                     QStringLiteral("5"));
    const std::optional<qint32> size = StrToIntStrict(sizeStr);
    if (!size || *size < 1 || *size > 7)
        return;
    ExecCommand(ctx, QStringLiteral("FontSize"), false, QVariant(qint32(*size)));
}

void TextColorCommand(const CommandContext &ctx)
{
    if (!ctx.ColorDialog1 || !ctx.ColorDialog1->Execute())
        return;
    ExecCommand(ctx, QStringLiteral("ForeColor"), false, QVariant(ColorText(ctx.ColorDialog1->Color)));
}

void AlignCommand(const CommandContext &ctx, const QString &justifyCmd) { ExecCommand(ctx, justifyCmd); }

} // namespace folio
