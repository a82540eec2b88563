#pragma once
// Recovery files: the markup of a modified document kept beside the workspace's pages, so that a
// crash or a kill loses no more than the last few seconds of work. Pure QtCore.
//
// Each running editor is one session with its own hidden file ".recovery_<session>.recovery" and a lock
// ".recovery_<session>.lock" held for its whole life (QLockFile: process id and name). A recovery
// file whose lock is free belongs to a session that did not end normally; a live session's files are
// never taken. Files are written as the editor's own files (private, never through a link, atomic
// replace) on a worker thread, in the order asked.

#include <QDateTime>
#include <QList>
#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class QLockFile;

namespace folio {

// The file's text: one header line naming the document's path (percent-encoded; empty for a new
// document), then, where the source pane held typed text the page did not show, a line with that
// text (percent-encoded, so its own line ends stay exactly as typed), then the markup as it was.
QString RecoveryText(const QString &documentPath, const QString &markup,
                     const std::optional<QString> &pane = std::nullopt);
// Splits a recovery file's text; false when it is not one.
bool ParseRecoveryText(const QString &text, QString *documentPath, QString *markup,
                       std::optional<QString> *pane = nullptr);

class RecoveryStore {
public:
    // A recovery file of a session that did not end normally, claimed by this one (its lock is held
    // until it is restored, discarded or released).
    struct Orphan {
        QString file;
        QString documentPath;
        QString markup;
        std::optional<QString> pane; // text typed in the source pane, when there was any
        QDateTime written;
        std::shared_ptr<QLockFile> lock;
    };

    // Starts this process's session in `folder` (the workspace folder).
    explicit RecoveryStore(QString folder);
    // A normal end: waits for the writes asked, removes this session's file and lock.
    ~RecoveryStore();
    RecoveryStore(const RecoveryStore &) = delete;
    RecoveryStore &operator=(const RecoveryStore &) = delete;

    const QString &file() const { return m_file; }

    // Replaces this session's file with the document's markup, on the worker thread, making the
    // folder again when it has gone. `done` is called there afterwards with the error's message,
    // empty when the file was written.
    void write(const QString &documentPath, QString markup, std::function<void(QString)> done = {},
               std::optional<QString> pane = std::nullopt);
    // Removes this session's file, after the writes asked before.
    void remove();
    // Blocks until the worker has done everything asked.
    void waitForDone();
    // Gives this session's file up: it becomes a file of no running session, offered at the next
    // start.
    void release();
    // Reads this session's own file (after the writes asked before); nullopt when there is none.
    std::optional<Orphan> own();

    // The recovery files of other sessions that ended without removing theirs, newest first. Each
    // is locked for this session until it is restored, discarded or released.
    QList<Orphan> claimOrphans();
    // The orphan's file becomes this session's own (an atomic rename); its lock is released.
    void adopt(Orphan &orphan);
    // Deletes the orphan's file and releases it.
    static void discard(Orphan &orphan);

    static constexpr char kPrefix[] = ".recovery_"; // hidden: no file list shows them
    static constexpr char kSuffix[] = ".recovery";

private:
    void keepFolder();                    // on the worker thread
    void run(std::function<void()> task); // on the worker, after the tasks asked before
    void work();                          // the worker's loop

    QString m_folder;
    QString m_session;
    QString m_file;
    QString m_lockFile;
    std::unique_ptr<QLockFile> m_lock;
    // The worker and its queue, under standard locks rather than a QThreadPool, whose hand-over of
    // a task (a futex) ThreadSanitizer cannot see: it then follows every task's data.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_tasks; // the one running stays first until it has ended
    bool m_ending = false;
    std::thread m_worker;
};

} // namespace folio
