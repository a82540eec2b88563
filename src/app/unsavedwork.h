#pragma once
// What the window knows of unsaved work: whether the document differs from what was last loaded
// or saved, and its recovery file, kept up to date off the keystroke path.
//
// The page counts its own changes (a counter step per change, nothing more). Every few seconds,
// and only after a change, the markup comes over in pieces without a wait on this thread and the
// recovery store writes it on its worker thread. A change counts as kept only once its write has
// succeeded; a failed write is tried again at the next look.

#include "engine/webbrowser.h"
#include "workspace/recovery.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace folio {

class UnsavedWork : public QObject {
    Q_OBJECT
public:
    // `documentPath` names the file the document belongs to (empty for a new document).
    UnsavedWork(engine::WebBrowser *browser, const QString &workspaceFolder, std::function<QString()> documentPath,
                QObject *parent = nullptr);
    // A normal end: the recovery file goes.
    ~UnsavedWork() override;

    // Whether the document differs from what was last loaded or saved. Asks the page; when it cannot
    // answer (a dead renderer), the last answer stands.
    bool IsModified();
    // Asks the page for its change state now, without a wait, for a question that comes while
    // the returned object lives and nothing can change the page (a modal dialog is up): IsModified
    // then takes that answer once it has come, unless the editor has called into the page since.
    [[nodiscard]] std::shared_ptr<const void> ReadAhead();
    // The page shown is the clean point. `differs`: it still differs from the document's file (a
    // preview of typed source, a restored document).
    // `savedAt`, `print`: see WebBrowser::MarkClean.
    void SetClean(bool differs = false, std::optional<qint64> savedAt = std::nullopt,
                  std::optional<engine::MarkupPrint> print = std::nullopt);
    // The same for a page that has made its clean point itself (in the call that prepared it after
    // its load): no call into the page.
    void MarkedClean(bool differs);
    // The document was saved, or its changes were thrown away on purpose: clean, and no recovery file.
    void Forget(std::optional<qint64> savedAt = std::nullopt, std::optional<engine::MarkupPrint> print = std::nullopt);
    // The page's change count now, to be handed to Forget after a save; nothing when it cannot say.
    std::optional<qint64> Generation();
    // While the renderer is gone the recovery file stays as it is, until it has been offered.
    void Hold();
    void Resume();
    bool held() const { return m_held; }

    RecoveryStore &store() { return m_store; }

    // Text typed in the source pane that the page does not show is unsaved work too: `typed` tells
    // whether there is any (cheaply, at every look), `text` gives it, and PaneChanged says it
    // changed, so that the recovery file keeps it beside the markup.
    void setPane(std::function<bool()> typed, std::function<QString()> text)
    {
        m_paneTyped = std::move(typed);
        m_paneText = std::move(text);
    }
    void PaneChanged() { ++m_paneGeneration; }

    // Milliseconds between looks at the page; how long it has not changed when it counts as at
    // rest (written at once); the least time between two writes while it keeps changing, and the
    // most a big page's write waits for a rest.
    static constexpr int kPollMs = 250;
    static constexpr int kRestMs = 500;
    static constexpr int kWriteEveryMs = 2000;
    static constexpr int kMaxDeferMs = 30000;
    static constexpr int kNoticeableReadMs = 30; // a read that a typist would feel
    int writeInterval() const { return m_interval; }
    // How long the last read of the markup took; until a document's first read, it counts as
    // noticeable (a large page read in the middle of typing would hold up a keystroke).
    qint64 lastReadMs() const { return m_lastReadMs; }
    // Looks at the page now; `now` writes a change without waiting for the interval (measurements).
    void Poll(bool now = false);
    // A look at the page, or the write it started, is under way (its end has not come back yet).
    bool looking() const { return m_reading; }

    // Why the recovery file cannot be written, while it cannot (empty while it can).
    const QString &recoveryFailure() const { return m_failure; }

Q_SIGNALS:
    // A look has asked the page for its markup, which the page now hands over.
    void RecoveryReading();
    // The markup of a change has been handed to the store's worker.
    void RecoveryQueued(qint64 generation);
    // A write of the recovery file has ended: `error` is empty when the file now holds that change.
    void RecoveryWriteEnded(qint64 generation, const QString &error);
    // Writing the recovery file failed (once, until it works again); `message` says why.
    void RecoveryFailing(const QString &message);
    // It works again after a failure.
    void RecoveryWorking();
    // A write has ended on the store's worker: its news waits in m_ended, one for each signal.
    void WriteEndedThere(QPrivateSignal);

private:
    void TakeEnded();
    void Written(quint64 epoch, quint64 look, qint64 generation, qint64 paneGeneration, const QString &path,
                 const QString &error);
    bool paneTyped() const { return m_paneTyped && m_paneTyped(); }

    struct Ahead {
        quint64 epoch = 0;
        quint64 calls = 0; // the browser's call count when it was asked
        std::optional<engine::ChangeState> state;
    };
    std::weak_ptr<Ahead> m_ahead;
    engine::WebBrowser *m_browser;
    std::function<QString()> m_documentPath;
    std::function<bool()> m_paneTyped;
    std::function<QString()> m_paneText;
    qint64 m_paneGeneration = 0, m_writtenPaneGeneration = 0;
    // The news of ended writes, handed over from the store's worker under a standard lock, which
    // ThreadSanitizer follows (Qt's posted events go under a futex it cannot see). Made before the
    // store, which ends its worker first.
    std::mutex m_endedLock;
    std::deque<std::function<void()>> m_ended;
    RecoveryStore m_store;
    QTimer m_timer;
    quint64 m_epoch = 0;      // grows whenever an answer on its way must be dropped
    bool m_carry = false;     // differs from the file whatever the page says
    bool m_pageDirty = false; // the page's last answer
    bool m_unknown = false;   // the page could not be given its clean point
    bool m_held = false;
    bool m_reading = false; // from the read of the markup until its write has ended
    QElapsedTimer m_readingSince;
    QString m_failure;
    bool m_fileWritten = false;
    qint64 m_writtenGeneration = -1;
    QString m_writtenPath;
    QElapsedTimer m_sinceWrite;
    int m_interval = kWriteEveryMs;
    quint64 m_look = 0;                      // grows with every look; the answer of the last one ends the reading
    qint64 m_lastReadMs = kNoticeableReadMs; // how long the last read of the markup took
    qint64 m_seenGeneration = -1;            // the page's generation at the last look
    QElapsedTimer m_changedAt;               // when a look first saw that generation
    QElapsedTimer m_changingSince;           // a big page's write has waited for a rest since then
};

} // namespace folio
