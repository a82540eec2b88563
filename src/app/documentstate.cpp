/*
 * Keeps which kind of page is shown and which file each kind stands for, and answers from that
 * what a save, a failed load or a recovery has to do. The page kind selects the file in standsFor,
 * so calls that note what is being left, such as draftLeft and previewStarted, must come before
 * shown sets the new kind.
 */
#include "documentstate.h"

#include <utility>

namespace folio {

void DocumentState::startupLoadStarted() { m_reportFailure = true; }

void DocumentState::loadStarted(const QString &file, const QString &caption, bool loadUnderWay)
{
    // If B is loading over A and C is then loaded, `file` is already B, which was never shown;
    // keeping A lets a failure of C give back A.
    if (!loadUnderWay) {
        m_fileBeforeLoad = file;
        m_captionBeforeLoad = caption;
    }
    m_reportFailure = true;
}

void DocumentState::loadAbandoned() { m_reportFailure = false; }

void DocumentState::navigationStarted(FileRecord pending) { m_pendingRecord = std::move(pending); }

void DocumentState::completed()
{
    m_reportFailure = false;
    m_newDocumentShown = false;
    m_documentFile.clear(); // until the page turns out to be the current file
}

void DocumentState::currentFileShown(const QString &path)
{
    m_documentFile = path;
    m_fileRecord = !m_pendingRecord.isNull() && m_pendingRecord.path() == path ? m_pendingRecord
                                                                               : FileRecord::ofFile(path);
}

void DocumentState::navigationEnded() { m_pendingRecord = {}; }

bool DocumentState::navigationFailed(bool pageKept)
{
    // Taken before the flag is cleared, so one Load's failure is not told again for a later
    // navigation.
    const bool report = m_reportFailure || pageKept;
    m_reportFailure = false;
    if (!pageKept)
        m_newDocumentShown = false;
    return report;
}

bool DocumentState::shown(Page page)
{
    // The flags are returned but not cleared: a changed draft shown a second time still counts as
    // changed.
    m_page = page;
    switch (page) {
    case Page::Draft:
        return m_draftModified;
    case Page::Preview:
        return m_previewModified;
    case Page::Document:
        break;
    }
    return false;
}

void DocumentState::ownFolderTaken(const QString &folder) { m_ownFolder = folder; }

void DocumentState::newDocument()
{
    m_page = Page::Document;
    m_documentFile.clear();
}

void DocumentState::fileDropped() { m_fileRecord = {}; }

void DocumentState::newDocumentWritten()
{
    m_newDocumentShown = true;
    m_page = Page::Document;
    m_documentFile.clear();
}

void DocumentState::draftLeft(bool modified)
{
    if (m_page != Page::Draft)
        m_draftFile = standsFor();
    m_draftModified = modified;
}

void DocumentState::draftKept(const QString &markup) { m_draftMarkup = markup; }

void DocumentState::draftSettled() { m_draftModified = false; }

void DocumentState::changesDiscarded()
{
    // A draft that is not the page shown keeps its flag, as its changes were not the ones
    // discarded.
    if (m_page == Page::Draft)
        m_draftModified = false;
}

void DocumentState::previewStarted(bool modified, const QString &file)
{
    m_previewFor = standsFor(); // a preview of a preview stands for what the first one did
    m_previewModified = modified;
    m_previewFile = file;
}

void DocumentState::previewKept() { m_previewModified = true; }

const QString &DocumentState::standsFor() const
{
    switch (m_page) {
    case Page::Draft:
        return m_draftFile;
    case Page::Preview:
        return m_previewFor;
    case Page::Document:
        break;
    }
    return m_documentFile;
}

void DocumentState::saved(FileRecord written)
{
    m_fileRecord = std::move(written);
    // The page shown is now what the file holds; a draft shown is saved with it.
    switch (m_page) {
    // The saved draft becomes an ordinary document, while a saved preview stays a preview and only
    // stands for the new file.
    case Page::Draft:
        m_draftModified = false;
        m_draftFile = m_fileRecord.path();
        m_page = Page::Document;
        break;
    case Page::Preview:
        m_previewFor = m_fileRecord.path();
        break;
    case Page::Document:
        break;
    }
    m_documentFile = m_fileRecord.path();
}

void DocumentState::restored(FileRecord record)
{
    m_fileRecord = std::move(record);
    // The recovered markup was written into the page shown, whatever it was.
    m_page = Page::Document;
    m_documentFile = m_fileRecord.path();
}

void DocumentState::rendererLost() { m_offerAfterReload = true; }

DocumentState::Offers DocumentState::takeOffers()
{
    // Reading and clearing in one step gives out each offer once. The start-up offer begins as
    // true, so the first call takes it.
    return {std::exchange(m_offerAfterReload, false), std::exchange(m_offerAtStart, false)};
}

} // namespace folio
