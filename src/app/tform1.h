#pragma once
// The editor window: its controls, its state, start-up and shut-down, and every handler. Each
// handler runs inside the one error guard (errorguard.h); the operations it calls raise.

#include "commands/commands.h"
#include "commands/dialogs.h"
#include "documentstate.h"
#include "engine/webbrowser.h"
#include "errorguard.h"
#include "recoverynotice.h"
#include "tmemo.h"
#include "tspeedbutton.h"
#include "unsavedwork.h"
#include "workspace/filerecord.h"
#include "workspace/textfile.h"
#include "workspace/workspace.h"

#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QComboBox;
class QMenu;
class QTimer;

namespace folio {

class BusyIndicator;
class CloseRequestWatch;
class FindBar;
class RecentFiles;
class ToolbarKeys;

// The caption while the document has no file (after New, and a recovered one without its file).
inline const QString NewDocumentCaption = QStringLiteral("新規ドキュメント");

class TForm1 : public QWidget {
    Q_OBJECT
public:
    // Builds the window and runs FormCreate. Locations decide every path (tests pass an executable
    // path inside a temporary folder).
    explicit TForm1(Locations locations, QWidget *parent = nullptr);
    // Runs FormDestroy.
    ~TForm1() override;

    // Controls, by their layout names.
    engine::WebBrowser *WebBrowser1 = nullptr;
    QWidget *Panel1 = nullptr; // toolbar
    QWidget *Panel2 = nullptr; // navigation bar, inside Panel1; its visibility is the mode
    TMemo *Memo1 = nullptr;    // source pane
    TSpeedButton *SpeedButton2 = nullptr, *SpeedButton3 = nullptr, *SpeedButton4 = nullptr, *SpeedButton5 = nullptr,
                 *SpeedButton6 = nullptr, *SpeedButton7 = nullptr, *SpeedButton8 = nullptr, *SpeedButton9 = nullptr,
                 *SpeedButton10 = nullptr, *SpeedButton11 = nullptr, *SpeedButton12 = nullptr, *SpeedButton13 = nullptr,
                 *SpeedButton14 = nullptr, *SpeedButton15 = nullptr, *SpeedButton16 = nullptr, *SpeedButton17 = nullptr,
                 *SpeedButton18 = nullptr, *SpeedButton19 = nullptr, *SpeedButton20 = nullptr, *SpeedButton21 = nullptr;
    QComboBox *ComboBox1 = nullptr;   // the paragraph style, right of ソース
    QMenu *PopupMenu1 = nullptr;      // the File menu
    RecoveryNotice *Notice = nullptr; // unsaved work that cannot be kept, said without a question
    TOpenDialog OpenDialog1{TOpenDialog::Kind::Open};
    TOpenDialog OpenPictureDialog1{TOpenDialog::Kind::OpenPicture};
    TSaveDialog SaveDialog1{TOpenDialog::Kind::Save};
    TColorDialog ColorDialog1;
    TSaveDialog PdfDialog1{TOpenDialog::Kind::Save};
    TSaveDialog WebDialog1{TOpenDialog::Kind::Save}; // the page made portable for the web
    FindBar *FindBar1 = nullptr;                     // under the page while shown
    QMenu *RecentMenu = nullptr;                     // in the File menu

    // The editor state, read-only from outside.
    const QString &currentFileName() const { return FCurrentFileName; }
    const QStringList &historyList() const { return FHistoryList; }
    int historyIndex() const { return FHistoryIndex; }
    bool isNavigatingHistory() const { return FIsNavigatingHistory; }
    bool isLoadingFile() const { return FIsLoadingFile; }
    const QString &tempDraftFile() const { return FTempDraftFile; }
    const Locations &locations() const { return m_locations; }
    RecentFiles *recentFiles() const { return m_recent; }

    // Unsaved work: the modified state and the recovery file (none before start-up has made the
    // workspace folder).
    UnsavedWork *unsavedWork() const { return m_unsaved.get(); }
    bool IsModified() const { return m_unsaved && m_unsaved->IsModified(); }

    // The current document, or none while no page is loaded. Never cached.
    std::optional<engine::HtmlDocument> GetHTMLDoc() const;
    // What the editing commands need of the window.
    CommandContext Context();

    // Handlers (guarded: they never throw).
    void SpeedButton12Click(); // opens the File menu
    void SpeedButton17Click(); // mode toggle
    void SpeedButton21Click(); // mode toggle on the navigation bar
    void SpeedButton3MouseDown(Qt::MouseButton button);
    void SpeedButton18Click(); // Back
    void SpeedButton19Click(); // Forward
    void SpeedButton20Click(); // Reload
    void SpeedButton4Click();  // bold
    void SpeedButton5Click();  // font size
    void SpeedButton6Click();  // text colour
    void SpeedButton13Click(); // ruby
    void SpeedButton10Click(); // box
    void SpeedButton2Click();  // image
    void SpeedButton15Click(); // background picture
    void SpeedButton14Click(); // background colour
    void SpeedButton16Click(); // link
    void SpeedButton7Click();  // align left
    void SpeedButton8Click();  // centre
    void SpeedButton9Click();  // align right
    void MenuItemNewClick();
    void MenuItemLoadClick();
    void MenuItemOverwriteClick();
    void MenuItemSaveAsClick();
    void MenuItemExitClick();
    void WebBrowser1BeforeNavigate2(const QString &url);
    void WebBrowser1DocumentComplete(const QString &url);
    void WebBrowser1NavigateError(const QString &url, const QString &reason, bool pageKept);
    void WebBrowser1BackForwardPressed(int step);
    void WMDropFiles(const QStringList &paths);
    void WebBrowser1RendererTerminated();
    // Beyond the File menu's five items (desktop.cpp).
    void OpenFile(const QString &path); // as Load, without its dialog; a file that cannot be read is told at once
    void OpenStartupFiles(const QStringList &arguments); // the command line's files
    void ShowFindBar(bool replace);
    void ZoomBy(int step); // +1 in, -1 out, 0 back to 100 %
    void MenuItemPrintClick();
    void MenuItemPdfClick();
    // Structure and the keyboard (keyboard.cpp).
    void ComboBox1Select(int index);              // a paragraph style chosen in the list
    void ParagraphStyleKey(const QString &style); // the same from its key
    void MenuItemTitleClick();                    // the page's title
    void FocusNextArea(bool backward);            // F6: page, find bar, source pane, toolbar
    void OpenFileMenuFromKeyboard();              // Alt+F, F10
    void FocusPage();
    void MenuItemWebExportClick(); // webexport.cpp

    // Operations (raise on failure).
    void InitNewDocument();
    void UpdateNavButtons();
    void EnableResizing();
    void EnsureBaseTag();
    void SOSU();
    void WEB();
    std::optional<QString> PageSource();

protected:
    // Closing asks before unsaved work goes.
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // File drops from the file manager (the view hands its own over through FilesDropped).
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // The error guard, holding back this window's browser events while the handler runs.
    template <class F>
    void Guarded(F &&handler) noexcept
    {
        folio::Guarded(WebBrowser1 ? WebBrowser1->gate() : nullptr, std::forward<F>(handler));
    }
    void FormCreate();
    void FormDestroy();
    void BuildControls();
    void Realign();
    bool NavigationBarShown() const; // the mode: Panel2's own visibility
    void ModeToggle();
    void ShowModeBars(bool linkExecution);
    void ShowEditMode(); // the bars of edit mode, for a page that comes to be edited
    void CheckSavable() const;
    // Runs an editing command in the error guard. While a main-frame load runs there is no page
    // to work on: the command does nothing at once, before it asks the user anything.
    template <class F>
    void Command(F &&command);
    void BuildDesktopCommands(const QList<QAction *> &fileItems);
    void BuildStructureControls(); // keyboard.cpp: the style list, names for screen readers
    void BuildKeyboardCommands();
    void ShowParagraphStyle(); // the style at the caret, asked of the page without waiting
    // Load's work once the file is chosen; `toEdit`: the page comes in edit mode.
    void LoadFile(const QString &path, bool toEdit = false);
    void StartLoad(const QString &path); // the same once nothing unsaved is in the way
    // What a save writes: the page, or the text typed in the source pane that the page does not
    // show (the page then shows the file read again, where `showSaved`).
    enum class SaveText { Page, Pane };
    bool SaveAs(SaveText what = SaveText::Page, bool showSaved = true); // true when saved
    // The same; false when the user keeps another program's change.
    bool Overwrite(SaveText what = SaveText::Page, bool showSaved = true);
    bool AskSaveName(QString &path);
    bool ConfirmOverwrite(const QString &path, FileRecord &replaces);
    bool AskOverwriteChanged(const QString &path);
    FileRecord RecordOf(const QString &path) const;
    bool SaveDocument(const QString &path, const QString &successText, SaveText what, FileRecord replaces);
    // Writes what `markup` gives (read on this thread) beside the event loop; `print`, when given,
    // receives that markup's fingerprint, taken there too. Nothing (and nothing written) when the
    // file is no longer as `replaces` records it just before it would be replaced.
    std::optional<FileRecord> WriteDocument(const QString &path, const std::function<QString()> &markup,
                                            std::optional<engine::MarkupPrint> *print = nullptr,
                                            const FileRecord &replaces = {});
    void TakeUpClose(); // a close asked for during a save, once the save's handler has ended
    void MoveInHistory(int step);
    QString OwnFolderOf(const QString &path) const;
    void TakeOwnFolder(const QString &folder);

    // Unsaved work (unsaved.cpp).
    // Before the document goes: true when the caller may go on. `pageKept`: the page's changes stay
    // on disk anyway (only text typed in the source pane is asked about).
    bool ConfirmDiscard(bool pageKept = false);
    bool ConfirmLeave(); // the same for a navigation, which asks only for a document with a file
    bool PaneTyped() const;
    bool SavesOverCurrentFile() const;
    std::optional<SaveText> ChooseSaveText(bool paneOnly);
    void KeepPreview();      // the preview shown keeps what was typed on it
    bool ConfirmDropDraft(); // before the history goes: a changed new document left by a link
    bool SaveDraftAs();
    void KeepDraft(); // the page shown becomes the draft that Back finds
    void DocumentShown(const QString &location, bool loadedByCommand, bool markedClean = false);
    void Restore(const QString &documentPath, const QString &markup, const std::optional<QString> &pane);
    void OfferRecovery();    // other sessions' recovery files, once after start-up
    void OfferOwnRecovery(); // this session's, after the renderer has gone

    Locations m_locations;

    QString FCurrentFileName;
    QStringList FHistoryList;
    int FHistoryIndex = 0;
    bool FIsNavigatingHistory = false;
    bool FIsLoadingFile = false;
    QString FTempDraftFile;
    OwnFiles m_ownFiles; // the draft and previews this run wrote: only those go at the end
    // The rest of the document's life: the page shown, what a load replaced, the file record.
    DocumentState m_document;

    int m_saving = 0;              // a save is writing
    bool m_savedInHandler = false; // the handler running has saved (input held back meanwhile)
    bool m_closePending = false;   // a close came while it was
    int m_gateToken = 0;
    std::unique_ptr<CloseRequestWatch> m_closeWatch;
    // A print or PDF export runs (the page's selection is off it meanwhile): one at a time, shown
    // as busy. The file is written whole once the engine hands the PDF over, so a window closed
    // meanwhile leaves none half written.
    std::unique_ptr<BusyIndicator> m_exporting;
    bool ExportUnderWay();
    void ExportEnded();

    std::unique_ptr<UnsavedWork> m_unsaved;
    RecentFiles *m_recent = nullptr;
    ToolbarKeys *m_toolbarKeys = nullptr;
    QTimer *m_styleLook = nullptr; // a look at the caret's style, after the caret has settled
};

} // namespace folio
