// Navigation tracking: the editor's own history of visited locations, the draft of a page left with
// no history, and the current file following the completed page.

#include "asciitext.h"
#include "errorguard.h"
#include "markup/markup.h"
#include "tform1.h"

#include <QScopeGuard>

namespace folio {

namespace {
const QString AboutBlank = QStringLiteral("about:blank");
const QString PreviewFileName = QStringLiteral("_preview_temp.html");
} // namespace

void TForm1::WebBrowser1BeforeNavigate2(const QString &url)
{
    Guarded([&] {
        const QString target = url;
        if (target.isEmpty() || SameTextAscii(target, AboutBlank))
            return;
        if (!FIsNavigatingHistory && !FIsLoadingFile) {
            // Leaving a page that has no history yet: keep its markup as the draft, so Back finds it.
            if (FHistoryList.isEmpty()) {
                if (auto doc = GetHTMLDoc()) {
                    if (doc->body()) {
                        QString markup;
                        if (auto root = doc->documentElement())
                            markup = root->outerHTML();
                        else if (auto body = doc->body())
                            markup = body->innerHTML();
                        SaveTextAsUTF8(FTempDraftFile, markup);
                        FHistoryList.append(FTempDraftFile);
                        FHistoryIndex = 0;
                    }
                }
            }
            while (FHistoryList.size() > FHistoryIndex + 1)
                FHistoryList.removeLast();
            if (FHistoryList.isEmpty() || FHistoryList.last() != target) {
                FHistoryList.append(target);
                FHistoryIndex = int(FHistoryList.size()) - 1;
            }
        }
        UpdateNavButtons();
    });
}

void TForm1::WebBrowser1DocumentComplete(const QString &url)
{
    Guarded([&] {
        const QString location = url;
        if (SameTextAscii(location, AboutBlank)) {
            InitNewDocument();
            return;
        }
        if (FIsLoadingFile) {
            FHistoryList.clear();
            FHistoryList.append(location);
            FHistoryIndex = 0;
            FIsLoadingFile = false;
        }
        if (auto doc = GetHTMLDoc()) {
            if (!NavigationBarShown()) {
                doc->setDesignMode(QStringLiteral("On"));
                EnableResizing();
            }
            EnsureBaseTag();
            if (auto root = doc->documentElement())
                Memo1->setText(CleanHTMLForSave(root->outerHTML()));
        }
        const PathStyle style = m_locations.style();
        const QString path = m_locations.FileURLToLocalPath(location);
        const QString name = ExtractFileName(path, style);
        // A folder is no file to save over: a fragment-only link resolves against the workspace
        // base element and lands on the folder itself. The preview is known by its name in any
        // letter case, also where names are case-sensitive.
        if (!ExtractFileDrive(path, style).isEmpty() && !name.isEmpty() && !SameFileName(path, FTempDraftFile, style)
            && !SameTextAscii(name, PreviewFileName)) {
            FCurrentFileName = path;
            setWindowTitle(name);
        }
        UpdateNavButtons();
    });
}

void TForm1::MoveInHistory(int step)
{
    if (auto doc = GetHTMLDoc()) {
        doc->setDesignMode(QStringLiteral("Off"));
        Swallowed([&] {
            if (auto window = doc->parentWindow())
                window->setProperty(QStringLiteral("onbeforeunload"), QVariant());
        });
    }
    FHistoryIndex += step;
    FIsNavigatingHistory = true;
    {
        const auto reset = qScopeGuard([this] { FIsNavigatingHistory = false; });
        WebBrowser1->Navigate(FHistoryList.at(FHistoryIndex));
    }
    UpdateNavButtons();
}

void TForm1::SpeedButton18Click()
{
    Guarded([this] {
        if (FHistoryIndex > 0)
            MoveInHistory(-1);
    });
}

void TForm1::SpeedButton19Click()
{
    Guarded([this] {
        if (!FHistoryList.isEmpty() && FHistoryIndex < FHistoryList.size() - 1)
            MoveInHistory(+1);
    });
}

void TForm1::SpeedButton20Click()
{
    Guarded([this] { Swallowed([this] { WebBrowser1->Refresh(); }); });
}

} // namespace folio
