// The File menu: New, Load, Overwrite, Save As and Exit, and the new-document operation.

#include "busy.h"
#include "errorguard.h"
#include "errors/errors.h"
#include "markup/markup.h"
#include "openfiles.h"
#include "recentfiles.h"
#include "tform1.h"

#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QScopeGuard>
#include <QTextDocument>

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
        ShowEditMode();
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
        // A pipe or a device would keep the engine waiting; the rest fails in the load as usual.
        if (const QFileInfo chosen(OpenDialog1.FileName); chosen.exists() && !chosen.isFile() && !chosen.isDir())
            throw Error(
                CannotOpenText(QDir::toNativeSeparators(OpenDialog1.FileName), FileProblem(OpenDialog1.FileName)));
        LoadFile(OpenDialog1.FileName, true);
    });
}

void TForm1::LoadFile(const QString &path, bool toEdit)
{
    if (!ConfirmDiscard() || !ConfirmDropDraft())
        return;
    if (toEdit)
        ShowEditMode();
    StartLoad(path);
}

void TForm1::StartLoad(const QString &path)
{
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

std::optional<FileRecord> TForm1::WriteDocument(const QString &path, const std::function<QString()> &markup,
                                                std::optional<engine::MarkupPrint> *print, const FileRecord &replaces)
{
    // A large page takes a while: the window says so and stays painted, and the cleaning and
    // writing run beside the event loop.
    const auto saving = savingScope(m_saving, m_savedInHandler);
    BusyIndicator busy(this, WebBrowser1,
                       QStringLiteral("保存しています: ") + ExtractFileName(path, m_locations.style()));
    const QString text = markup();
    std::optional<FileRecord> written;
    busy.runInBackground([&] {
        if (print)
            *print = engine::MarkupPrint::of(text);
        const QString clean = PageForSave(text);
        ContentDigest digest;
        // Another program may write the file while the page is read, cleaned and written: the
        // file is looked at once more just before it is replaced.
        const auto unchanged = [&replaces] { return replaces.compare() != FileRecord::Disk::Changed; };
        if (SaveTextAsUTF8(path, clean, &digest, unchanged))
            written = FileRecord::ofWritten(path, digest);
    });
    return written;
}

// The file as a save may replace it: as the editor last read or wrote it, where that is the file.
FileRecord TForm1::RecordOf(const QString &path) const
{
    const FileRecord &record = m_document.fileRecord();
    if (record.isNull() || !SameFileName(record.path(), path, m_locations.style()))
        return {};
    return record;
}

// The document is written to `path`, which becomes the current file only once it holds it: a
// failed write leaves the current file and the caption as they were. `replaces`: the file as the
// user agreed to write over it. False when nothing was written (the user kept another program's
// change).
bool TForm1::SaveDocument(const QString &path, const QString &successText, SaveText what, FileRecord replaces)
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
    const auto markup = [this, &readAt, &fromPage, what] {
        if (what == SaveText::Pane)
            return Memo1->text();
        if (m_unsaved)
            readAt = m_unsaved->Generation();
        std::optional<engine::HtmlElement> root;
        if (auto doc = GetHTMLDoc())
            root = doc->documentElement();
        if (!root)
            return Memo1->text();
        fromPage = true;
        return root->outerHTML();
    };
    std::optional<FileRecord> written;
    while (!(written = WriteDocument(path, markup, &print, replaces))) {
        if (!AskOverwriteChanged(path))
            return false;
        replaces = FileRecord::ofFile(path); // as it is now, which the user agreed to replace
    }
    if (!fromPage)
        print.reset(); // the source pane's text names no state of the page
    if (!fromPage && what == SaveText::Page)
        Memo1->document()->setModified(false); // no page: the pane's text was the document saved
    m_document.saved(*written);
    FCurrentFileName = path;
    // The pane's text saved is not what the page shows: the page that shows it is the file read
    // again (by the caller, where the document stays).
    if (m_unsaved && what == SaveText::Page)
        m_unsaved->Forget(readAt, print);
    if (m_recent)
        m_recent->add(path);
    setWindowTitle(name);
    ShowMessage(successText + name);
    return true;
}

bool TForm1::AskOverwriteChanged(const QString &path)
{
    const QString text = QStringLiteral("ファイル \"%1\" は他のプログラムによって変更されています。上書きしますか?")
                             .arg(ExtractFileName(path, m_locations.style()));
    return AskQuestion(text, {QStringLiteral("はい"), QStringLiteral("いいえ")}, 1, 1) == 0;
}

// Another program's change to the file since the editor read or wrote it is not written over
// without a question. A file deleted meanwhile holds nothing to lose. `replaces` receives the file
// as the user agreed to replace it.
bool TForm1::ConfirmOverwrite(const QString &path, FileRecord &replaces)
{
    // A copy: the event loop runs while the file is looked at.
    const FileRecord record = RecordOf(path);
    replaces = record;
    if (record.isNull())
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
    if (!AskOverwriteChanged(path))
        return false;
    replaces = FileRecord::ofFile(path);
    return true;
}

bool TForm1::Overwrite(SaveText what, bool showSaved)
{
    FileRecord replaces;
    if (!ConfirmOverwrite(FCurrentFileName, replaces))
        return false;
    if (!SaveDocument(FCurrentFileName, QStringLiteral("ファイルを上書き保存しました: "), what, replaces))
        return false;
    if (what == SaveText::Pane && showSaved)
        StartLoad(FCurrentFileName);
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

bool TForm1::SaveAs(SaveText what, bool showSaved)
{
    CheckSavable();
    // A page that stands for no file, or for another than the caption's, offers the name of its own.
    QString path = m_document.standsFor();
    if (!AskSaveName(path))
        return false;
    if (!SaveDocument(path, QStringLiteral("ファイルを保存しました: "), what, RecordOf(path)))
        return false;
    if (what == SaveText::Pane && showSaved)
        StartLoad(path);
    return true;
}

void TForm1::MenuItemOverwriteClick()
{
    Guarded([this] {
        CheckSavable();
        const auto what = ChooseSaveText(false);
        if (!what)
            return;
        // The draft of a new document, or a preview made from it, shown under another page's
        // caption, is never written over that page.
        if (!SavesOverCurrentFile()) {
            SaveAs(*what);
            return;
        }
        Overwrite(*what);
    });
}

void TForm1::MenuItemSaveAsClick()
{
    Guarded([this] {
        CheckSavable();
        if (const auto what = ChooseSaveText(false))
            SaveAs(*what);
    });
}

void TForm1::MenuItemExitClick()
{
    Guarded([this] { close(); });
}

} // namespace folio
