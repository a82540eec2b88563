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
    connect(this, &UnsavedWork::WriteEndedThere, this, &UnsavedWork::TakeEnded, Qt::QueuedConnection);
}

void UnsavedWork::TakeEnded()
{
    std::function<void()> news;
    {
        const std::lock_guard lock(m_endedLock);
        if (m_ended.empty())
            return;
        news = std::move(m_ended.front());
        m_ended.pop_front();
    }
    news();
}

UnsavedWork::~UnsavedWork() = default;

bool UnsavedWork::IsModified()
{
    if (m_carry || m_unknown)
        return true;
    if (const auto ahead = m_ahead.lock();
        ahead && ahead->state && ahead->epoch == m_epoch && ahead->calls == m_browser->callCount()) {
        m_pageDirty = ahead->state->modified;
        return m_pageDirty;
    }
    try {
        m_pageDirty = m_browser->Changes().modified;
    } catch (...) {
        // The renderer is gone or the page does not answer: its last answer stands.
    }
    return m_pageDirty;
}

std::shared_ptr<const void> UnsavedWork::ReadAhead()
{
    auto ahead = std::make_shared<Ahead>();
    ahead->epoch = m_epoch;
    ahead->calls = m_browser->callCount();
    m_ahead = ahead;
    m_browser->ChangesAsync([weak = std::weak_ptr<Ahead>(ahead)](std::optional<engine::ChangeState> state) {
        if (const auto a = weak.lock())
            a->state = state;
    });
    return ahead;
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
    ++m_look;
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
    // One look at a time, until its write has ended. An answer that never came (a page that went
    // away meanwhile) does not stop the next look.
    if (m_reading && m_readingSince.elapsed() < 60000)
        return;
    m_reading = true;
    m_readingSince.start();
    const quint64 epoch = m_epoch;
    const quint64 look = ++m_look;
    QPointer<UnsavedWork> self(this);
    m_browser->ChangesAsync([this, self, epoch, look, now](std::optional<engine::ChangeState> state) {
        if (!self)
            return;
        const auto ended = [this, look] {
            if (look == m_look)
                m_reading = false;
        };
        if (epoch != m_epoch || m_held || !state)
            return ended();
        m_pageDirty = state->modified;
        const QString path = m_documentPath();
        if (!m_carry && !m_unknown && !state->modified && !paneTyped()) {
            // Clean again (saved elsewhere, or undone back to the file): nothing to recover.
            if (m_fileWritten)
                m_store.remove();
            m_fileWritten = false;
            m_writtenGeneration = -1;
            return ended();
        }
        if (state->generation != m_seenGeneration) {
            m_seenGeneration = state->generation;
            m_changedAt.start();
        }
        if (m_fileWritten && state->generation == m_writtenGeneration && path == m_writtenPath
            && m_paneGeneration == m_writtenPaneGeneration)
            return ended();
        // A page that has come to rest is kept at once. While it keeps changing (typing) it is kept
        // at most every interval, and reading the markup of a big page, which holds its renderer
        // and so the next keystroke, waits for a rest, or at most kMaxDeferMs.
        const bool resting = m_changedAt.elapsed() >= kRestMs;
        if (!now && !resting) {
            if (m_sinceWrite.isValid() && m_sinceWrite.elapsed() < m_interval)
                return ended();
            if (m_lastReadMs >= kNoticeableReadMs) {
                if (!m_changingSince.isValid())
                    m_changingSince.start();
                if (m_changingSince.elapsed() < kMaxDeferMs)
                    return ended();
            }
        }
        m_changingSince.invalidate();
        m_readingSince.start();
        m_browser->MarkupAsync([this, self, epoch, look, path](std::optional<QString> markup, qint64 generation) {
            if (!self)
                return;
            if (epoch != m_epoch || m_held || !markup) {
                if (look == m_look)
                    m_reading = false;
                return;
            }
            // A big page takes long to hand over: while it changes it is then written less often.
            m_lastReadMs = m_readingSince.elapsed();
            m_interval = int(std::clamp<qint64>(m_lastReadMs * 10, kWriteEveryMs, kMaxDeferMs));
            m_sinceWrite.start();
            // The store's worker ends before the store, and the store before this object: the
            // answer is handed to this object while it lives.
            const qint64 paneGeneration = m_paneGeneration;
            std::optional<QString> pane;
            if (paneTyped())
                pane = m_paneText();
            m_store.write(
                path, std::move(*markup),
                [this, epoch, look, generation, paneGeneration, path](const QString &error) {
                    {
                        const std::lock_guard lock(m_endedLock);
                        m_ended.push_back([=, this] { Written(epoch, look, generation, paneGeneration, path, error); });
                    }
                    Q_EMIT WriteEndedThere(QPrivateSignal());
                },
                std::move(pane));
            Q_EMIT RecoveryQueued(generation);
        });
        Q_EMIT RecoveryReading();
    });
}

void UnsavedWork::Written(quint64 epoch, quint64 look, qint64 generation, qint64 paneGeneration, const QString &path,
                          const QString &error)
{
    if (look == m_look)
        m_reading = false;
    if (!error.isEmpty()) {
        // Not kept: the next look writes again, without waiting for the interval.
        m_sinceWrite.invalidate();
        if (m_failure.isEmpty()) {
            m_failure = error;
            Q_EMIT RecoveryFailing(error);
        }
    } else {
        if (epoch == m_epoch && !m_held) {
            m_fileWritten = true;
            m_writtenGeneration = generation;
            m_writtenPaneGeneration = paneGeneration;
            m_writtenPath = path;
        }
        if (!m_failure.isEmpty()) {
            m_failure.clear();
            Q_EMIT RecoveryWorking();
        }
    }
    Q_EMIT RecoveryWriteEnded(generation, error);
}

} // namespace folio
