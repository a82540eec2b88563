#pragma once
// The life of the document the window shows, beyond the current file and the history: what a Load
// under way replaced, whether a failed navigation is told, which of the editor's own pages is shown
// (the draft of a page left with no history, the source shown as a page, the new document), whether
// each still differs from what it stands for, the page's own folder, the current file as the
// editor last read or wrote it, and the recovery offers that wait for the next page.
//
// Pure state: the window tells it what happened and asks it what follows. It knows no widgets and
// no engine, so its transitions are tested on their own.

#include "workspace/filerecord.h"

#include <QString>

namespace folio {

class DocumentState {
public:
    // The page shown, as far as unsaved work is concerned.
    enum class Page {
        Document, // a document of the user's (or the new document, or nothing yet)
        Draft,    // the draft: the page a followed link left with no history, shown again
        Preview,  // the source pane's text shown as a page (a file of the editor's own)
    };

    // ---- loading --------------------------------------------------------------------------------
    // Start-up opens the default document: a failure is told, not just shown.
    void startupLoadStarted();
    // Load has started reading a file, replacing `file` shown under `caption`. A Load that replaces
    // one still under way (`loadUnderWay`) keeps what that one replaced.
    void loadStarted(const QString &file, const QString &caption, bool loadUnderWay);
    // New replaces a load under way by a blank page: its failure is no longer told.
    void loadAbandoned();
    // What a failed Load gives back.
    const QString &fileBeforeLoad() const { return m_fileBeforeLoad; }
    const QString &captionBeforeLoad() const { return m_captionBeforeLoad; }

    // A navigation is about to read `pending` (null: it reads no local file). A change made to the
    // file while the page loads is then not taken for the editor's own.
    void navigationStarted(FileRecord pending);
    // A page has completed (before the window prepares it).
    void completed();
    // The completed page is the current file `path`: its record is the one taken as its navigation
    // started where that names the same file, else the file as it is now.
    void currentFileShown(const QString &path);
    // The completed page's navigation is over, whatever it showed.
    void navigationEnded();
    // A navigation ended without a document; `pageKept`: the page shown before stays. True when
    // the failure is to be told in the error box.
    [[nodiscard]] bool navigationFailed(bool pageKept);

    // ---- the page shown -------------------------------------------------------------------------
    // The completed page has been prepared and is the clean point. True when it still differs from
    // the document it stands for (the draft of a changed document, changed source shown as a page).
    [[nodiscard]] bool shown(Page page);
    // The page resolves its relative references against `folder` (empty: the workspace folder).
    void ownFolderTaken(const QString &folder);

    // ---- the new document, the draft, the preview -----------------------------------------------
    // New has started: the page shown is no longer the draft.
    void newDocument();
    // The document has no file any more: a save has nothing on disk to compare with.
    void fileDropped();
    // The new document's template has been written into the page shown.
    void newDocumentWritten();
    // A page is being left for the draft; `modified`: it had unsaved changes. The draft stands for
    // the file the page shown stood for (none for a new document), also when kept again later.
    void draftLeft(bool modified);
    // The draft file now holds `markup`.
    void draftKept(const QString &markup);
    // The draft's changes were saved under a name of their own, or dropped on purpose.
    void draftSettled();
    // The changes of the page shown were thrown away on purpose (a draft shown with them).
    void changesDiscarded();
    // The source pane's text is to be shown as a page from the file `file`; `modified`: it differs
    // from the file. It stands for what the page it was made from stood for.
    void previewStarted(bool modified, const QString &file);
    // What was changed on the preview shown was written back into its file (Forward finds it).
    void previewKept();

    // ---- saving and recovery --------------------------------------------------------------------
    // The page shown was written to the file `written` names, which is now the current file.
    void saved(FileRecord written);
    // A recovered document replaced the page; `record`: its file as it is now (null: no file).
    void restored(FileRecord record);
    // The renderer has gone: the next page shown offers this session's recovery file.
    void rendererLost();
    // Recovery offers due now that a page is shown; each is given out once.
    struct Offers {
        bool own = false;    // this session's, after the renderer has gone
        bool others = false; // other sessions', once after start-up
    };
    [[nodiscard]] Offers takeOffers();

    // ---- what the window asks -------------------------------------------------------------------
    bool reportsFailure() const { return m_reportFailure; }
    bool newDocumentShown() const { return m_newDocumentShown; }
    bool showingDraft() const { return m_page == Page::Draft; }
    bool showingPreview() const { return m_page == Page::Preview; }
    const QString &previewFile() const { return m_previewFile; }
    // The file whose document the page shown is (empty: none, as for a new document, the draft of
    // one, a web page). A save writes over the current file only when the page stands for it.
    const QString &standsFor() const;
    bool draftModified() const { return m_draftModified; }
    const QString &draftMarkup() const { return m_draftMarkup; }
    const QString &ownFolder() const { return m_ownFolder; }
    const FileRecord &fileRecord() const { return m_fileRecord; }

private:
    // What a Load replaced, given back when it fails.
    QString m_fileBeforeLoad, m_captionBeforeLoad;
    // The failure of the navigation under way is also told in the error box (start-up, Load).
    bool m_reportFailure = false;
    // The view shows the new document written by New (no file behind it to reload).
    bool m_newDocumentShown = false;
    Page m_page = Page::Document;
    bool m_draftModified = false;   // the document left for the draft had unsaved changes
    QString m_draftMarkup;          // what the draft holds, for saving it from another page
    bool m_previewModified = false; // the source shown as a page differs from the file
    QString m_previewFile;
    // The file each kind of page stands for (see standsFor).
    QString m_documentFile, m_draftFile, m_previewFor;
    // The folder the page shown resolves its relative references against, where that is its own
    // (see CommandContext::OwnFolder); empty: the workspace folder.
    QString m_ownFolder;
    // The current file as the editor last read or wrote it, and the file a navigation under way
    // reads.
    FileRecord m_fileRecord, m_pendingRecord;
    bool m_offerAtStart = true;
    bool m_offerAfterReload = false;
};

} // namespace folio
