#include "documentstate.h"

#include <utility>

namespace folio {

void DocumentState::startupLoadStarted() { m_reportFailure = true; }

void DocumentState::loadStarted(const QString &file, const QString &caption, bool loadUnderWay)
{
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
}

void DocumentState::currentFileShown(const QString &path)
{
    m_fileRecord = !m_pendingRecord.isNull() && m_pendingRecord.path() == path ? m_pendingRecord
                                                                               : FileRecord::ofFile(path);
}

void DocumentState::navigationEnded() { m_pendingRecord = {}; }

bool DocumentState::navigationFailed(bool pageKept)
{
    const bool report = m_reportFailure || pageKept;
    m_reportFailure = false;
    if (!pageKept)
        m_newDocumentShown = false;
    return report;
}

bool DocumentState::shown(Page page)
{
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
    if (m_page == Page::Draft)
        m_page = Page::Document;
}

void DocumentState::fileDropped() { m_fileRecord = {}; }

void DocumentState::newDocumentWritten() { m_newDocumentShown = true; }

void DocumentState::draftLeft(bool modified) { m_draftModified = modified; }

void DocumentState::draftKept(const QString &markup) { m_draftMarkup = markup; }

void DocumentState::draftSettled() { m_draftModified = false; }

void DocumentState::changesDiscarded()
{
    if (m_page == Page::Draft)
        m_draftModified = false;
}

void DocumentState::previewStarted(bool modified) { m_previewModified = modified; }

void DocumentState::saved(FileRecord written)
{
    m_fileRecord = std::move(written);
    // The page shown is now what the file holds; a draft shown is saved with it.
    if (m_page == Page::Draft) {
        m_draftModified = false;
        m_page = Page::Document;
    }
}

void DocumentState::restored(FileRecord record)
{
    m_fileRecord = std::move(record);
    if (m_page == Page::Draft)
        m_page = Page::Document;
}

void DocumentState::rendererLost() { m_offerAfterReload = true; }

DocumentState::Offers DocumentState::takeOffers()
{
    return {std::exchange(m_offerAfterReload, false), std::exchange(m_offerAtStart, false)};
}

} // namespace folio
