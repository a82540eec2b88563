// Navigation tracking: the editor's own history of visited locations, the draft of a page left with
// no history, and the current file following the completed page.

#include "busy.h"
#include "errorguard.h"
#include "errors/errors.h"
#include "freedmemory.h"
#include "markup/markup.h"
#include "openfiles.h"
#include "recentfiles.h"
#include "tform1.h"
#include "workspace/asciitext.h"

#include <QScopeGuard>
#include <QUrl>

namespace folio {

void TForm1::WebBrowser1BeforeNavigate2(const QString &url)
{
    Guarded([&] {
        const QString target = url;
        if (target.isEmpty() || SameTextAscii(target, AboutBlank))
            return;
        // The file as the engine is about to read it (a change made during the load then shows).
        FileRecord pending;
        if (QUrl(target).isLocalFile())
            Swallowed([&] { pending = FileRecord::ofFile(m_locations.FileURLToLocalPath(target)); });
        m_document.navigationStarted(pending);
        // Leaving a page that has no history yet: keep its markup as the draft, so Back finds it.
        if (!FIsNavigatingHistory && !FIsLoadingFile && FHistoryList.isEmpty())
            KeepDraft();
        if (!FIsNavigatingHistory && !FIsLoadingFile) {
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

void TForm1::KeepDraft()
{
    auto doc = GetHTMLDoc();
    if (!doc || !doc->body())
        return;
    QString markup;
    if (auto root = doc->documentElement())
        markup = root->outerHTML();
    else if (auto body = doc->body())
        markup = body->innerHTML();
    // The line end the file gets after "</html>" comes back as a line end before "</body>" when
    // the draft is shown again: taken out, so that the draft does not grow on every round.
    markup = WithoutLoadedLineEnd(markup);
    m_document.draftLeft(IsModified());
    m_ownFiles.write(FTempDraftFile, markup);
    m_document.draftKept(markup);
    if (FHistoryList.isEmpty()) {
        FHistoryList.append(FTempDraftFile);
        FHistoryIndex = 0;
    }
}

void TForm1::WebBrowser1DocumentComplete(const QString &url)
{
    Guarded([&] {
        const QString location = url;
        m_document.completed();
        // Whatever happens below, the page shown is the new clean point (made by the call that
        // prepares the page, when it gets that far).
        bool markedClean = false;
        const auto shown = qScopeGuard(
            [&, loading = FIsLoadingFile] { DocumentShown(location, loading, markedClean); });
        if (SameTextAscii(location, AboutBlank)) {
            InitNewDocument();
            return;
        }
        const bool loadedFile = FIsLoadingFile;
        if (FIsLoadingFile) {
            FHistoryList.clear();
            FHistoryList.append(location);
            FHistoryIndex = 0;
            FIsLoadingFile = false;
        }
        BusyIndicator busy(this, WebBrowser1, QStringLiteral("読み込んでいます: ") + QUrl(location).fileName());
        // A page outside the workspace folder keeps resolving against its own folder: it is given
        // no base element, so the saved file works where it lies.
        QString own;
        Swallowed([&] { own = OwnFolderOf(m_locations.FileURLToLocalPath(location)); });
        m_document.ownFolderTaken(own);
        // Design mode and resizing (edit mode only), the base element and the markup, as one call.
        const QString base = own.isEmpty() ? BaseElementHTML(m_locations.WorkspaceFolderURL()) : QString();
        if (const auto page = WebBrowser1->PrepareCompletedPage(!NavigationBarShown(), base)) {
            markedClean = page->markedClean;
            if (page->markup) {
                Memo1->setText(CleanHTMLForSave(*page->markup));
                if (page->markup->size() >= kBigTextChars)
                    ReturnFreedMemorySoon(this);
            }
            if (page->hasBase) // the page's own base element decides (see TakeOwnFolder)
                m_document.ownFolderTaken({});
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
            m_document.currentFileShown(path);
            setWindowTitle(name);
            if (loadedFile && m_recent)
                m_recent->add(path);
        }
        m_document.navigationEnded();
        UpdateNavButtons();
    });
}

// A load that ended without a document. The view shows the engine layer's error page, or the
// page shown before when the engine would not show the file as a page. A failed Load gives back
// the current file and caption it had replaced; the history was never touched.
void TForm1::WebBrowser1NavigateError(const QString &url, const QString &reason, bool pageKept)
{
    Guarded([&] {
        const bool report = m_document.navigationFailed(pageKept);
        if (FIsLoadingFile) {
            FIsLoadingFile = false;
            FCurrentFileName = m_document.fileBeforeLoad();
            setWindowTitle(m_document.captionBeforeLoad());
        }
        // The page stays: editable again, as before the command that set design mode off.
        if (pageKept && !NavigationBarShown())
            if (auto doc = GetHTMLDoc()) {
                doc->setDesignMode(QStringLiteral("On"));
                EnableResizing();
            }
        UpdateNavButtons();
        if (report) {
            const QUrl location(url);
            const QString shown = location.isLocalFile() ? location.toLocalFile() : url;
            throw Error(CannotOpenText(shown, reason));
        }
    });
}

// The mouse's back/forward buttons and the history keys over the page (link-execution mode only)
// are the navigation bar's buttons.
void TForm1::WebBrowser1BackForwardPressed(int step)
{
    if (!NavigationBarShown())
        return;
    if (step < 0)
        SpeedButton18Click();
    else
        SpeedButton19Click();
}

// A file outside the workspace folder resolves its references against its own folder. The source
// shown as a page lies beside the current file and follows it; the draft, a new document and a
// page that is no local file follow the workspace.
QString TForm1::OwnFolderOf(const QString &path) const
{
    const PathStyle style = m_locations.style();
    const QString file = SameTextAscii(ExtractFileName(path, style), PreviewFileName) ? FCurrentFileName : path;
    if (file.isEmpty() || ExtractFileDrive(file, style).isEmpty() || m_locations.InWorkspace(file))
        return {};
    return ExtractFilePath(file, style);
}

// The page shown takes `folder` as its own, unless a base element of its own says otherwise.
void TForm1::TakeOwnFolder(const QString &folder)
{
    m_document.ownFolderTaken(folder);
    if (auto doc = GetHTMLDoc())
        if (auto bases = doc->getElementsByTagName(QStringLiteral("BASE")); bases && bases->length() > 0)
            m_document.ownFolderTaken({});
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
        if (FHistoryIndex > 0 && ConfirmLeave())
            MoveInHistory(-1);
    });
}

void TForm1::SpeedButton19Click()
{
    Guarded([this] {
        if (!FHistoryList.isEmpty() && FHistoryIndex < FHistoryList.size() - 1 && ConfirmLeave())
            MoveInHistory(+1);
    });
}

void TForm1::SpeedButton20Click()
{
    Guarded([this] {
        // The new document has no file behind it: reloading would replace it by the page it was
        // written over.
        if (m_document.newDocumentShown() || !ConfirmLeave())
            return;
        Swallowed([this] { WebBrowser1->Refresh(); });
    });
}

} // namespace folio
