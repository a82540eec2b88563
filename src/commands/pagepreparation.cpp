// Making a page editable and giving it the workspace's base element: shared by the mode toggle, the
// navigation handlers, New and the picture insertion.

#include "commands.h"
#include "markup/markup.h"
#include "workspace/asciitext.h"

namespace folio {

namespace {
// The design mode counts as on only when it reads "On" in any mix of letter case.
bool IsOn(const QString &designMode) { return SameTextAscii(designMode, QStringLiteral("On")); }

void RunIfSupported(engine::HtmlDocument &doc, const QString &command)
{
    if (doc.queryCommandSupported(command))
        doc.execCommand(command, false, QVariant(true)); // its own result flag does not matter
}
} // namespace

void EnableResizing(const CommandContext &ctx)
{
    auto doc = ctx.GetHTMLDoc();
    if (!doc)
        return;
    try {
        if (!IsOn(doc->designMode()))
            doc->setDesignMode(QStringLiteral("On"));
        RunIfSupported(*doc, QStringLiteral("enableObjectResizing"));
        RunIfSupported(*doc, QStringLiteral("2DBordersInDesign"));
    } catch (const std::exception &) {
        // Whatever could not be switched on stays off; callers go on regardless.
    }
}

QString ReferenceFolder(const CommandContext &ctx)
{
    const QString own = ctx.OwnFolder ? ctx.OwnFolder() : QString();
    return own.isEmpty() ? ctx.locations->GetWorkspaceFolder() : own.chopped(1);
}

void EnsureBaseTag(const CommandContext &ctx)
{
    auto doc = ctx.GetHTMLDoc();
    if (!doc)
        return;
    // A page that keeps its own folder's references is given no base element.
    if (ctx.OwnFolder && !ctx.OwnFolder().isEmpty())
        return;
    if (auto bases = doc->getElementsByTagName(QStringLiteral("BASE")); bases && bases->length() > 0)
        return;
    const QString baseURL = ctx.locations->WorkspaceFolderURL();
    auto heads = doc->getElementsByTagName(QStringLiteral("HEAD"));
    if (!heads || heads->length() <= 0)
        return;
    const engine::DomObject first = heads->item(0);
    if (first.isNull())
        return;
    first.asElement().insertAdjacentHTML(QStringLiteral("afterBegin"), BaseElementHTML(baseURL));
}

} // namespace folio
