#include "unsavedwork.h"

#include <QPointer>
#include <algorithm>

namespace folio {

UnsavedWork::UnsavedWork(engine::WebBrowser *browser, const QString &workspaceFolder,
                         std::function<QString()> documentPath, QObject *parent)
    : QObject(parent), m_browser(browser), m_documentPath(std::move(documentPath)), m_store(workspaceFolder)
{
    m_timer.setInterval(kPollMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { Poll(); });
    m_timer.start();
}

UnsavedWork::~UnsavedWork() = default;

bool UnsavedWork::IsModified()
{
    if (m_carry || m_unknown)
        return true;
    try {
        m_pageDirty = m_browser->Changes().modified;
    } catch (...) {
        // The renderer is gone or the page does not answer: its last answer stands.
    }
    return m_pageDirty;
}

void UnsavedWork::MarkedClean(bool differs)
{
    ++m_epoch;
    m_carry = differs;
    m_pageDirty = false;
    m_unknown = false;
    m_writtenGeneration = -1;
    // Maybe another document: how long reading it takes is not known yet.
    m_lastReadMs = kNoticeableReadMs;
}

void UnsavedWork::SetClean(bool differs, std::optional<qint64> savedAt, std::optional<engine::MarkupPrint> print)
{
    MarkedClean(differs);
    try {
        m_pageDirty = !m_browser->MarkClean(savedAt, print);
    } catch (...) {
        // Without a clean point the page cannot tell its changes: count it as changed.
        m_unknown = true;
    }
}

std::optional<qint64> UnsavedWork::Generation()
{
    try {
        return m_browser->Changes().generation;
    } catch (...) {
        return std::nullopt;
    }
}

void UnsavedWork::Forget(std::optional<qint64> savedAt, std::optional<engine::MarkupPrint> print)
{
    SetClean(false, savedAt, print);
    m_store.remove();
    m_fileWritten = false;
}

void UnsavedWork::Hold()
{
    ++m_epoch;
    m_held = true;
    m_reading = false;
}

void UnsavedWork::Resume()
{
    m_held = false;
    m_writtenGeneration = -1;
}

void UnsavedWork::Poll(bool now)
{
    if (m_held)
        return;
    // An answer that never came (a page that went away meanwhile) does not stop the next look.
    if (m_reading && m_readingSince.elapsed() < 60000)
        return;
    m_reading = false;
    const quint64 epoch = m_epoch;
    QPointer<UnsavedWork> self(this);
    m_browser->ChangesAsync([this, self, epoch, now](std::optional<engine::ChangeState> state) {
        if (!self || epoch != m_epoch || m_held || !state)
            return;
        m_pageDirty = state->modified;
        const QString path = m_documentPath();
        if (!m_carry && !m_unknown && !state->modified) {
            // Clean again (saved elsewhere, or undone back to the file): nothing to recover.
            if (m_fileWritten)
                m_store.remove();
            m_fileWritten = false;
            m_writtenGeneration = -1;
            return;
        }
        if (m_fileWritten && state->generation == m_writtenGeneration && path == m_writtenPath)
            return;
        if (!now && m_sinceWrite.isValid() && m_sinceWrite.elapsed() < m_interval)
            return;
        // Reading the markup holds a big page's renderer for a while, which would hold up the next
        // keystroke: while the page is still changing (typing) it waits until the page rests for
        // one look, or at most kMaxDeferMs. A page read quickly is kept as often as it changes.
        if (!now && m_lastReadMs >= kNoticeableReadMs && state->generation != m_seenGeneration) {
            m_seenGeneration = state->generation;
            if (!m_changingSince.isValid())
                m_changingSince.start();
            if (m_changingSince.elapsed() < kMaxDeferMs)
                return;
        }
        m_changingSince.invalidate();
        m_reading = true;
        m_readingSince.start();
        m_browser->MarkupAsync([this, self, epoch, path](std::optional<QString> markup, qint64 generation) {
            if (!self)
                return;
            m_reading = false;
            if (epoch != m_epoch || m_held || !markup)
                return;
            // A big page takes long to hand over: it is then written less often.
            m_lastReadMs = m_readingSince.elapsed();
            m_interval = int(std::clamp<qint64>(m_lastReadMs * 10, kPollMs, 30000));
            m_store.write(path, std::move(*markup));
            m_fileWritten = true;
            m_writtenGeneration = generation;
            m_writtenPath = path;
            m_sinceWrite.start();
            Q_EMIT RecoveryQueued(generation);
        });
    });
}

} // namespace folio
