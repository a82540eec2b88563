// Unsaved work: the question before it goes, and its recovery after a crash, a kill or a dead
// renderer.

#include "engine/bridge.h"
#include "errorguard.h"
#include "markup/markup.h"
#include "tform1.h"
#include "workspace/asciitext.h"

#include <QCloseEvent>
#include <QScopeGuard>
#include <QTimer>

namespace folio {

bool TForm1::PaneTyped() const { return Memo1->document()->isModified(); }

// A save writes over the current file only when the page shown stands for it; anything else (the
// draft of a new document, a preview made from it, a web page) gets a name of its own.
bool TForm1::SavesOverCurrentFile() const
{
    return !FCurrentFileName.isEmpty() && SameFileName(m_document.standsFor(), FCurrentFileName, m_locations.style());
}

// `pageKept`: the page's changes stay on disk whatever happens (the draft, the preview), so only
// what was typed in the source pane is at stake.
bool TForm1::ConfirmDiscard(bool pageKept)
{
    const bool page = !pageKept && IsModified();
    const bool pane = PaneTyped();
    if (!page && !pane)
        return true;
    // Return never writes over a file: where 保存 would, キャンセル is the default.
    const bool named = !SavesOverCurrentFile();
    const int answer = AskQuestion(page ? QStringLiteral("変更を保存しますか?")
                                        : QStringLiteral("ソース欄で入力した内容はページに反映されていません。"
                                                         "保存しますか?"),
                                   {QStringLiteral("保存"), QStringLiteral("保存しない"), QStringLiteral("キャンセル")},
                                   2, named ? 0 : 2);
    if (answer == 0) {
        const auto what = ChooseSaveText(!page);
        if (!what)
            return false;
        return named ? SaveAs(*what, false) : Overwrite(*what, false);
    }
    if (answer == 1) {
        if (page) {
            m_document.changesDiscarded();
            m_unsaved->Forget();
        }
        return true;
    }
    return false;
}

// Which text a save writes while the source pane holds typed text the page does not show: asked,
// unless `paneOnly` (nothing else changed). With changes on both sides the default loses nothing.
std::optional<TForm1::SaveText> TForm1::ChooseSaveText(bool paneOnly)
{
    if (!PaneTyped() || !GetHTMLDoc()) // without a page the pane's text is what is saved anyway
        return SaveText::Page;
    if (paneOnly)
        return SaveText::Pane;
    const bool pageChanged = IsModified();
    const int answer = AskQuestion(
        QStringLiteral("ソース欄で入力した内容はページに反映されていません。どちらを保存しますか?%1")
            .arg(pageChanged ? QStringLiteral("\n(ソース欄の内容を保存すると、ページでの変更は失われます)")
                             : QString()),
        {QStringLiteral("ソース欄の内容"), QStringLiteral("ページ"), QStringLiteral("キャンセル")}, 2,
        pageChanged ? 2 : 0);
    if (answer == 0)
        return SaveText::Pane;
    if (answer == 1)
        return SaveText::Page;
    return std::nullopt;
}

// A changed new document that a followed link left lives on only in the draft, which goes with the
// history (New, Load) or at the end.
bool TForm1::ConfirmDropDraft()
{
    if (!m_document.draftModified() || m_document.showingDraft() || !FHistoryList.contains(FTempDraftFile))
        return true;
    const int answer = AskQuestion(QStringLiteral("新規ドキュメントの変更を保存しますか?"),
                                   {QStringLiteral("保存"), QStringLiteral("保存しない"), QStringLiteral("キャンセル")},
                                   2);
    if (answer == 0)
        return SaveDraftAs();
    if (answer == 1) {
        m_document.draftSettled();
        return true;
    }
    return false;
}

bool TForm1::SaveDraftAs()
{
    QString path;
    if (!AskSaveName(path))
        return false;
    WriteDocument(path, [this] { return m_document.draftMarkup(); });
    m_document.draftSettled();
    ShowMessage(QStringLiteral("ファイルを保存しました: ") + ExtractFileName(path, m_locations.style()));
    return true;
}

bool TForm1::ConfirmLeave()
{
    // A document without a file is kept by the draft when it is left; the draft shown again
    // keeps what was changed on it, the source shown as a page what was typed on it, and Forward
    // finds either again. Text typed in the source pane is kept by nothing.
    if (m_document.showingDraft() && IsModified())
        KeepDraft();
    if (m_document.showingPreview() && IsModified())
        KeepPreview();
    const bool pageKept = FCurrentFileName.isEmpty() || m_document.showingDraft() || m_document.showingPreview();
    return ConfirmDiscard(pageKept);
}

// The page's markup goes back into the preview file it was shown from.
void TForm1::KeepPreview()
{
    auto doc = GetHTMLDoc();
    if (!doc || m_document.previewFile().isEmpty())
        return;
    if (auto root = doc->documentElement()) {
        // As the draft: the line end after "</html>" that the parser moved into the body goes.
        m_ownFiles.write(m_document.previewFile(), WithoutLoadedLineEnd(root->outerHTML()));
        m_document.previewKept();
    }
}

void TForm1::closeEvent(QCloseEvent *event)
{
    // A save under way finishes first; then the close is taken up, asking as usual.
    if (m_saving > 0) {
        m_closePending = true;
        event->ignore();
        return;
    }
    m_closePending = false; // taken up now
    bool close = false;
    Guarded([&] { close = ConfirmDiscard() && ConfirmDropDraft(); });
    if (close)
        event->accept();
    else
        event->ignore();
}

void TForm1::TakeUpClose()
{
    if (!m_closePending || m_saving > 0 || !WebBrowser1->gate()->open())
        return;
    m_closePending = false;
    close();
}

// A page has completed: it is the clean point, unless it is the draft of a changed new document or
// typed source shown as a page, which still differ from the current file. `markedClean`: the page
// has made its clean point itself, in the call that prepared it.
void TForm1::DocumentShown(const QString &location, bool loadedByCommand, bool markedClean)
{
    if (!m_unsaved)
        return;
    auto page = DocumentState::Page::Document;
    if (!loadedByCommand && !SameTextAscii(location, AboutBlank)) {
        QString path;
        Swallowed([&] { path = m_locations.FileURLToLocalPath(location); });
        if (!path.isEmpty() && SameFileName(path, FTempDraftFile, m_locations.style()))
            page = DocumentState::Page::Draft;
        else if (SameTextAscii(ExtractFileName(path, m_locations.style()), PreviewFileName))
            page = DocumentState::Page::Preview;
    }
    const bool differs = m_document.shown(page);
    if (markedClean)
        m_unsaved->MarkedClean(differs);
    else
        m_unsaved->SetClean(differs);
    const DocumentState::Offers offers = m_document.takeOffers();
    if (offers.own)
        QTimer::singleShot(0, this, &TForm1::OfferOwnRecovery);
    if (offers.others)
        QTimer::singleShot(0, this, &TForm1::OfferRecovery);
}

// The recovered markup becomes the document, changed against its file (or a new document).
void TForm1::Restore(const QString &documentPath, const QString &markup, const std::optional<QString> &pane)
{
    // Text typed in the source pane comes back there, still to be saved or shown.
    const auto typed = qScopeGuard([this, &pane] {
        if (pane) {
            Memo1->setText(*pane);
            Memo1->document()->setModified(true);
        }
    });
    auto doc = GetHTMLDoc();
    if (doc)
        Swallowed([&] { doc->setDesignMode(QStringLiteral("Off")); });
    FCurrentFileName = documentPath;
    // What the restored changes were made to is not known: the file as it is now is their base.
    m_document.restored(documentPath.isEmpty() ? FileRecord() : FileRecord::ofFile(documentPath));
    FHistoryList.clear();
    FHistoryIndex = -1;
    UpdateNavButtons();
    setWindowTitle(documentPath.isEmpty() ? NewDocumentCaption : ExtractFileName(documentPath, m_locations.style()));
    const auto changed = qScopeGuard([this] { m_unsaved->SetClean(true); });
    if (!doc) {
        Memo1->setText(markup); // what the save core writes when no page is loaded
        return;
    }
    doc->clear();
    doc->write(markup);
    doc->close();
    m_document.ownFolderTaken({});
    if (const QString own = OwnFolderOf(documentPath); !own.isEmpty())
        TakeOwnFolder(own);
    if (!NavigationBarShown()) {
        doc->setDesignMode(QStringLiteral("On"));
        EnableResizing();
    }
    Swallowed([this] { EnsureBaseTag(); });
    if (auto root = doc->documentElement())
        Memo1->setText(CleanHTMLForSave(root->outerHTML()));
}

void TForm1::OfferRecovery()
{
    Guarded([this] {
        if (!m_unsaved)
            return;
        QList<RecoveryStore::Orphan> orphans = m_unsaved->store().claimOrphans();
        for (RecoveryStore::Orphan &orphan : orphans) {
            const QString text = QStringLiteral("前回正常に終了しなかった編集の変更が残っています。\n"
                                                "文書: %1\n記録: %2\n復元しますか?")
                                     .arg(orphan.documentPath.isEmpty() ? NewDocumentCaption : orphan.documentPath,
                                          orphan.written.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")));
            const int answer = AskQuestion(text, {QStringLiteral("復元"), QStringLiteral("破棄")}, -1);
            if (answer == 0) {
                // One document at a time: the others wait for the next start.
                m_unsaved->store().adopt(orphan);
                Restore(orphan.documentPath, orphan.markup, orphan.pane);
                return;
            }
            if (answer == 1)
                RecoveryStore::discard(orphan);
            // Closed without an answer: left for the next start.
        }
    });
}

void TForm1::WebBrowser1RendererTerminated()
{
    Guarded([this] {
        if (m_unsaved)
            m_unsaved->Hold(); // the recovery file stays as the page last was
        dialogSeam().showError(
            ErrorBoxText(QStringLiteral("ページの表示プロセスが終了しました。ページを読み込み直します")));
        m_document.rendererLost();
        // A new document has no file to read again: it starts from the template.
        if (FCurrentFileName.isEmpty())
            WebBrowser1->Navigate(AboutBlank);
        else
            WebBrowser1->Refresh();
    });
}

void TForm1::OfferOwnRecovery()
{
    Guarded([this] {
        if (!m_unsaved)
            return;
        const auto resume = qScopeGuard([this] { m_unsaved->Resume(); });
        auto own = m_unsaved->store().own();
        if (!own)
            return;
        const QString text = QStringLiteral("ページの表示プロセスが終了する前の変更が残っています。\n"
                                            "記録: %1\n復元しますか?")
                                 .arg(own->written.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")));
        const int answer = AskQuestion(text, {QStringLiteral("復元"), QStringLiteral("破棄")}, -1);
        if (answer == 0)
            Restore(own->documentPath, own->markup, own->pane);
        else if (answer == 1)
            m_unsaved->store().remove();
        else
            m_unsaved->store().release(); // closed without an answer: offered at the next start
    });
}

} // namespace folio
