// The two modes (edit and link execution) and the source pane's commands.

#include "busy.h"
#include "errorguard.h"
#include "findbar.h"
#include "freedmemory.h"
#include "markup/markup.h"
#include "tform1.h"

namespace folio {

void TForm1::ShowModeBars(bool linkExecution)
{
    Panel2->setVisible(linkExecution);
    Memo1->setVisible(!linkExecution);
    if (FindBar1)
        FindBar1->modeChanged();
}

// New and Load, reached by their keys under the navigation bar, bring a page to edit: the bars
// switch first, as モード switches them, so that the page comes editable in edit mode, never
// editable under the navigation bar.
void TForm1::ShowEditMode()
{
    if (!NavigationBarShown())
        return;
    ShowModeBars(false);
    UpdateNavButtons();
}

void TForm1::ModeToggle()
{
    // The error page of a failed load is no document, but the bars still switch, so that the
    // File menu under the navigation bar can be reached.
    if (WebBrowser1->ShowsErrorPage()) {
        ShowModeBars(!NavigationBarShown());
        UpdateNavButtons();
        return;
    }
    auto doc = GetHTMLDoc();
    if (!doc || !doc->body())
        return;
    if (!NavigationBarShown()) {
        doc->setDesignMode(QStringLiteral("Off"));
        ShowModeBars(true);
    } else {
        doc->setDesignMode(QStringLiteral("On"));
        Swallowed([this] {
            EnableResizing();
            EnsureBaseTag();
        });
        ShowModeBars(false);
    }
    UpdateNavButtons();
}

void TForm1::SpeedButton17Click()
{
    Guarded([this] { ModeToggle(); });
}

void TForm1::SpeedButton21Click() { SpeedButton17Click(); }

void TForm1::UpdateNavButtons()
{
    const bool shown = NavigationBarShown();
    for (TSpeedButton *b : {SpeedButton18, SpeedButton19, SpeedButton20, SpeedButton21})
        b->setVisible(shown);
    SpeedButton18->setEnabled(FHistoryIndex > 0);
    SpeedButton19->setEnabled(!FHistoryList.isEmpty() && FHistoryIndex < FHistoryList.size() - 1);
}

void TForm1::SpeedButton3MouseDown(Qt::MouseButton button)
{
    Guarded([&] {
        if (WebBrowser1->Busy()) // the page being left is gone, the next one not there yet
            return;
        if (button == Qt::LeftButton)
            SOSU();
        else if (button == Qt::RightButton)
            WEB();
    });
}

// The page's cleaned markup, as the source pane shows it; nothing without a document element.
std::optional<QString> TForm1::PageSource()
{
    BusyIndicator busy(this, WebBrowser1, QStringLiteral("ソースを表示しています: ") + windowTitle());
    auto doc = GetHTMLDoc();
    if (!doc)
        return std::nullopt;
    auto root = doc->documentElement();
    if (!root)
        return std::nullopt;
    return CleanHTMLForSave(root->outerHTML());
}

void TForm1::SOSU()
{
    // Typed source is replaced only when the user says so.
    if (PaneTyped()
        && AskQuestion(QStringLiteral("ソース欄で入力した内容はページに反映されていません。"
                                      "ページのソースを表示すると、入力した内容は失われます。表示しますか?"),
                       {QStringLiteral("表示"), QStringLiteral("キャンセル")}, 1, 1)
               != 0)
        return;
    if (auto source = PageSource()) {
        Memo1->setText(*source);
        if (source->size() >= kBigTextChars)
            ReturnFreedMemorySoon(this);
    }
}

void TForm1::WEB()
{
    // Beside the current document, or beside the executable when there is none.
    const QString preview = m_locations.PreviewFile(FCurrentFileName);
    // The page replaces the one shown: what was changed on the page since the pane was filled
    // would go unseen. An untouched pane takes the page as it is now; typed source asks first.
    // A page that is no document of the user's (an error page, no HTML) has nothing to lose.
    // Where the draft keeps the page (a document without history, the draft shown again), Back
    // finds it: nothing is lost and nothing is asked.
    std::optional<QString> page;
    if (!WebBrowser1->ShowsErrorPage())
        Swallowed([&] { page = PageSource(); });
    const bool draftKeeps = FHistoryList.isEmpty() || m_document.showingDraft();
    if (page && !Memo1->wasSetTo(*page)) {
        if (!PaneTyped())
            Memo1->setText(*page);
        else if (!draftKeeps
                 && AskQuestion(
                        QStringLiteral("ページでの変更はソースに入っていません。ソースをページとして表示すると、"
                                       "ページでの変更は失われます。表示しますか?"),
                        {QStringLiteral("表示"), QStringLiteral("キャンセル")}, 1)
                        != 0)
            return;
    }
    // The page that comes differs from the file when the page or the typed source did.
    m_document.previewStarted(IsModified() || PaneTyped(), preview);
    m_ownFiles.write(preview, Memo1->text());
    if (m_document.showingDraft() && IsModified())
        KeepDraft(); // the navigation keeps only a page without history
    WebBrowser1->Navigate(m_locations.PathToFileURL(preview));
}

} // namespace folio
