// Web 用に書き出す...: the page made portable for the web. What is written where comes from the
// plan (markup/webexport.h); here the dialog, the one question before other bytes are replaced,
// the writing and the one message after it.

#include "markup/webexport.h"
#include "busy.h"
#include "errors/errors.h"
#include "markup/markup.h"
#include "tform1.h"
#include "workspace/textfile.h"

#include <QDir>
#include <QFileInfo>

namespace folio {

namespace {
// A message box has no scroll bar: a page with very many problems lists the first ones.
constexpr qsizetype kProblemsListed = 20;

QString listed(const QStringList &lines)
{
    QString text;
    for (qsizetype i = 0; i < lines.size() && i < kProblemsListed; ++i)
        text += QStringLiteral("\n・") + lines.at(i);
    if (lines.size() > kProblemsListed)
        text += QStringLiteral("\n・ほか %1 件").arg(lines.size() - kProblemsListed);
    return text;
}
} // namespace

void TForm1::MenuItemWebExportClick()
{
    Guarded([this] {
        if (WebBrowser1->Busy()) // no page while one loads
            return;
        std::optional<engine::HtmlElement> root;
        if (auto doc = GetHTMLDoc(); doc && !WebBrowser1->ShowsErrorPage())
            root = doc->documentElement();
        if (!root)
            throw Error(QStringLiteral("Web 用に書き出すページがありません"));
        const PathStyle style = m_locations.style();
        WebDialog1.Title = QStringLiteral("Web 用に書き出す");
        WebDialog1.Filter = QStringLiteral("HTMLファイル (*.html;*.htm)|*.html;*.htm");
        WebDialog1.DefaultExt = QStringLiteral("html");
        // The page's own name, in the folder exported to last.
        const QString pageName = FCurrentFileName.isEmpty() ? QStringLiteral("index.html")
                                                            : ExtractFileName(FCurrentFileName, style);
        WebDialog1.FileName = WebDialog1.FileName.isEmpty() ? pageName
                                                            : QFileInfo(WebDialog1.FileName).dir().filePath(pageName);
        if (!WebDialog1.Execute())
            return;
        const QString target = WebDialog1.FileName;
        const QString name = ExtractFileName(target, style);
        const QString label = QStringLiteral("Web 用に書き出しています: ") + name;

        WebExportRequest request{{}, WebBrowser1->LocationURL(), m_locations.GetWorkspaceFolder(), target};
        WebExport plan;
        {
            BusyIndicator busy(this, WebBrowser1, label);
            const QString markup = root->outerHTML();
            busy.runInBackground([&] {
                request.markup = PageForSave(markup);
                plan = PlanWebExport(request);
            });
        }
        if (!plan.refusal.isEmpty())
            throw Error(plan.refusal);
        QStringList replaced;
        for (const ExportCopy &copy : std::as_const(plan.copies))
            if (copy.replaces)
                replaced.append(QDir::toNativeSeparators(QDir(plan.folder).relativeFilePath(copy.destination)));
        if (!replaced.isEmpty()) {
            const QString text = QStringLiteral("書き出し先の次のファイルは中身が違います。置き換えますか?")
                                 + listed(replaced);
            if (AskQuestion(text, {QStringLiteral("はい"), QStringLiteral("いいえ")}, 1, 1) != 0)
                return;
        }
        {
            // The pictures first: the page never names one that is not there yet.
            BusyIndicator busy(this, WebBrowser1, label);
            busy.runInBackground([&] {
                for (const ExportCopy &copy : std::as_const(plan.copies))
                    CopyFileReplacing(copy.source, copy.destination);
                SaveTextAsUTF8(target, plan.markup);
            });
        }
        QString message = QStringLiteral("Web 用に書き出しました: ") + name;
        if (!plan.problems.isEmpty())
            message += QStringLiteral("\n\n書き出したページでは次のものが使えません:") + listed(plan.problems);
        ShowMessage(message);
    });
}

} // namespace folio
