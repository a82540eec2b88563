// The File menu: New, Load, Overwrite, Save As and Exit, and the new-document operation.

#include "busy.h"
#include "errorguard.h"
#include "errors/errors.h"
#include "markup/markup.h"
#include "openfiles.h"
#include "recentfiles.h"
#include "tform1.h"

#include <QDir>
#include <QMenu>
#include <QScopeGuard>

namespace folio {

namespace {
const QString LoadFilter = QStringLiteral(
    "HTMLファイル (*.html;*.htm)|*.html;*.htm|テキストファイル (*.txt)|*.txt|すべてのファイル (*.*)|*.*");
const QString SaveFilter = QStringLiteral("HTMLファイル (*.html)|*.html|テキストファイル (*.txt)|*.txt");

// A save is under way (its look at the file, its cleaning and writing): a close asked for meanwhile
// waits until it has ended.
[[nodiscard]] auto savingScope(int &saving, bool &savedInHandler)
{
    ++saving;
    savedInHandler = true;
    return qScopeGuard([&saving] { --saving; });
}
} // namespace

void TForm1::SpeedButton12Click()
{
    Guarded([this] {
        // Non-blocking: the menu's items run their own guarded handlers.
        PopupMenu1->popup(SpeedButton12->mapToGlobal(QPoint(0, SpeedButton12->height())));
    });
}

void TForm1::InitNewDocument()
{
    auto doc = GetHTMLDoc();
    if (!doc)
        return;
    const QString workspaceURL = m_locations.WorkspaceFolderURL();
    doc->clear();
    const QString initialHTML = NewDocumentHTML(workspaceURL);
    doc->write(initialHTML);
    doc->close();
    m_document.ownFolderTaken({}); // the template's base element names the workspace
    doc->setDesignMode(QStringLiteral("On"));
    EnableResizing();
    m_document.newDocumentWritten();
    if (auto root = doc->documentElement())
        Memo1->setText(CleanHTMLForSave(root->outerHTML()));
    else
        Memo1->setText(initialHTML);
}

void TForm1::MenuItemNewClick()
{
    Guarded([this] {
        if (!ConfirmDiscard() || !ConfirmDropDraft())
            return;
        m_document.newDocument();
        // The template is the new document's clean point, also when writing it fails part-way.
        const auto clean = qScopeGuard([this] {
            if (m_unsaved)
                m_unsaved->SetClean();
        });
        if (auto doc = GetHTMLDoc())
            Swallowed([&] { doc->setDesignMode(QStringLiteral("Off")); });
        FCurrentFileName.clear();
        m_document.fileDropped();
        FHistoryList.clear();
        FHistoryIndex = -1;
        UpdateNavButtons();
        if (WebBrowser1->Document()) {
            InitNewDocument();
        } else {
            // Nothing to write into (a failed load, a load under way, nothing at all): a blank
            // page is opened, and its completion writes the new document into it. A load it
            // replaces ends here.
            FIsLoadingFile = false;
            m_document.loadAbandoned();
            WebBrowser1->Navigate(AboutBlank);
        }
        setWindowTitle(NewDocumentCaption);
    });
}

void TForm1::MenuItemLoadClick()
{
    Guarded([this] {
        OpenDialog1.Filter = LoadFilter;
        OpenDialog1.Title.clear(); // the link command may have left its own title
        // Nothing changes the page while the dialog is up: the question whether to save it is
        // answered meanwhile, not after Return.
        const auto ahead = m_unsaved ? m_unsaved->ReadAhead() : nullptr;
        if (!OpenDialog1.Execute())
            return;
        if (const QString problem = FileProblem(OpenDialog1.FileName); !problem.isEmpty())
            throw Error(CannotOpenText(QDir::toNativeSeparators(OpenDialog1.FileName), problem));
        LoadFile(OpenDialog1.FileName);
    });
}

void TForm1::LoadFile(const QString &path)
{
    if (!ConfirmDiscard() || !ConfirmDropDraft())
        return;
    // Not waited for: the page takes it before the load replaces it.
    WebBrowser1->PostDesignMode(false);
    m_document.loadStarted(FCurrentFileName, windowTitle(), FIsLoadingFile);
    FCurrentFileName = path;
    FIsLoadingFile = true;
    WebBrowser1->Navigate(FCurrentFileName); // the plain path
    setWindowTitle(ExtractFileName(FCurrentFileName, m_locations.style()));
}

// Neither a page still loading nor the error page of a failed load is a document to save: the
// previous page's markup would land under the new name, or the error text over a file.
void TForm1::CheckSavable() const
{
    if (WebBrowser1->Busy())
        throw Error(QStringLiteral("ページを読み込み中です。読み込みが終わってから保存してください"));
    if (WebBrowser1->ShowsErrorPage())
        throw Error(QStringLiteral("読み込みに失敗したページは保存できません"));
}

FileRecord TForm1::WriteDocument(const QString &path, const std::function<QString()> &markup,
                                 std::optional<engine::MarkupPrint> *print)
{
    // A large page takes a while: the window says so and stays painted, and the cleaning and
    // writing run beside the event loop.
    const auto saving = savingScope(m_saving, m_savedInHandler);
    BusyIndicator busy(this, WebBrowser1,
                       QStringLiteral("保存しています: ") + ExtractFileName(path, m_locations.style()));
    const QString text = markup();
    FileRecord written;
    busy.runInBackground([&] {
        if (print)
            *print = engine::MarkupPrint::of(text);
        const QString clean = PageForSave(text);
        ContentDigest digest;
        SaveTextAsUTF8(path, clean, &digest);
        written = FileRecord::ofWritten(path, digest);
    });
    return written;
}

// The document is written to `path`, which becomes the current file only once it holds it: a
// failed write leaves the current file and the caption as they were.
void TForm1::SaveDocument(const QString &path, const QString &successText)
{
    const QString name = ExtractFileName(path, m_locations.style());
    // The editor writes over and deletes its own files there by itself: a page under that name
    // would be lost.
    if (m_locations.TakesOwnFileName(path))
        throw Error(QStringLiteral("\"%1\" はエディターが一時ファイルに使う名前のため、この名前では保存できません。"
                                   "別の名前を指定してください")
                        .arg(name));
    // Input still on its way to the page when its markup is read is in no file: it stays a change.
    // The markup read names the clean point, so the page need not read it again.
    std::optional<qint64> readAt;
    std::optional<engine::MarkupPrint> print;
    bool fromPage = false;
    const FileRecord written = WriteDocument(
        path,
        [this, &readAt, &fromPage] {
            if (m_unsaved)
                readAt = m_unsaved->Generation();
            std::optional<engine::HtmlElement> root;
            if (auto doc = GetHTMLDoc())
                root = doc->documentElement();
            if (!root)
                return Memo1->text();
            fromPage = true;
            return root->outerHTML();
        },
        &print);
    if (!fromPage)
        print.reset(); // the source pane's text names no state of the page
    m_document.saved(written);
    FCurrentFileName = path;
    if (m_unsaved)
        m_unsaved->Forget(readAt, print);
    if (m_recent)
        m_recent->add(path);
    setWindowTitle(name);
    ShowMessage(successText + name);
}

// Another program's change to the file since the editor read or wrote it is not written over
// without a question. A file deleted meanwhile holds nothing to lose.
bool TForm1::ConfirmOverwrite(const QString &path)
{
    // A copy: the event loop runs while the file is looked at.
    const FileRecord record = m_document.fileRecord();
    if (record.isNull() || !SameFileName(record.path(), path, m_locations.style()))
        return true;
    FileRecord::Disk disk = FileRecord::Disk::Unchanged;
    if (record.hasDigest()) {
        // The content may have to be read: a large file takes a moment, beside the event loop.
        const auto saving = savingScope(m_saving, m_savedInHandler);
        BusyIndicator busy(this, WebBrowser1,
                           QStringLiteral("保存しています: ") + ExtractFileName(path, m_locations.style()));
        busy.runInBackground([&] { disk = record.compare(); });
    } else {
        disk = record.compare();
    }
    if (disk != FileRecord::Disk::Changed)
        return true;
    const QString text = QStringLiteral("ファイル \"%1\" は他のプログラムによって変更されています。上書きしますか?")
                             .arg(ExtractFileName(path, m_locations.style()));
    return AskQuestion(text, {QStringLiteral("はい"), QStringLiteral("いいえ")}, 1, 1) == 0;
}

bool TForm1::Overwrite()
{
    if (!ConfirmOverwrite(FCurrentFileName))
        return false;
    SaveDocument(FCurrentFileName, QStringLiteral("ファイルを上書き保存しました: "));
    return true;
}

bool TForm1::AskSaveName(QString &path)
{
    SaveDialog1.Filter = SaveFilter;
    SaveDialog1.DefaultExt = QStringLiteral("html");
    if (!path.isEmpty())
        SaveDialog1.FileName = path;
    if (!SaveDialog1.Execute())
        return false;
    path = SaveDialog1.FileName;
    return true;
}

bool TForm1::SaveAs()
{
    CheckSavable();
    QString path = FCurrentFileName;
    if (!AskSaveName(path))
        return false;
    SaveDocument(path, QStringLiteral("ファイルを保存しました: "));
    return true;
}

void TForm1::MenuItemOverwriteClick()
{
    Guarded([this] {
        if (FCurrentFileName.isEmpty()) {
            SaveAs();
            return;
        }
        CheckSavable();
        Overwrite();
    });
}

void TForm1::MenuItemSaveAsClick()
{
    Guarded([this] { SaveAs(); });
}

void TForm1::MenuItemExitClick()
{
    Guarded([this] { close(); });
}

} // namespace folio
