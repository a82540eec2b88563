#pragma once
// The one synchronous bridge into the editor's isolated JavaScript world. Internal to the engine
// layer.

#include "eventgate.h"

#include <QJsonArray>
#include <QLoggingCategory>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class QWebEnginePage;

namespace folio::engine {

// Engine events and bridge calls, for diagnosis: QT_LOGGING_RULES="folio.engine.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcEngine)

class Bridge {
public:
    // `gate`: the browser's; it stays shut while a call waits.
    Bridge(QWebEnginePage *page, std::shared_ptr<EventGate> gate);

    struct Reply {
        QVariant value;
        qint64 id = 0; // object reply: its id (0: none)
        QString kind;
    };

    // Calls method `name` on object `id` (0: the root, which answers "document").
    // `what` names the call in error messages. Throws EngineError.
    Reply invoke(qint64 id, const QString &name, const QJsonArray &args, const QString &what);
    // The same for a call that changes nothing: an attempt the page left unanswered is asked again
    // (looked at after a short wait), within the usual timeout.
    Reply invokeRetrying(qint64 id, const QString &name, const QJsonArray &args, const QString &what);
    // The same without waiting for it: later calls run after it in the page; its answer and its
    // errors are dropped. Nothing happens on a dead or missing page, or in a document without the
    // editor's script.
    void invokeAsync(qint64 id, const QString &name, const QJsonArray &args);

    // The top-level tables of the page's scripts that are reached by name besides the object
    // model: the editor's own functions (__folio), its picture resizing (__folio.resize) and the
    // change tracker (__folioChanges, a script of its own). The build checks every name called.
    enum class Table { Editor, Resize, Changes };
    // Calls function `name` of `table` and returns its value. A document without the editor's
    // script gets it first; one without the change tracker answers null (installTracker puts it
    // in). Throws EngineError.
    QVariant call(Table table, const char *name, const QJsonArray &args, const QString &what);
    // The same for a call that changes nothing when it runs twice.
    QVariant callRetrying(Table table, const char *name, const QJsonArray &args, const QString &what);
    // The same without waiting on this thread: `done` (if any) runs later from the event loop with
    // the value, null when the table is not in the page or the call failed. False when nothing
    // was sent (no page, or its renderer has gone).
    bool callAsync(Table table, const char *name, const QJsonArray &args,
                   std::function<void(const QVariant &)> done = {});
    // Puts the change tracker into a document made before it was in place.
    void installTracker();
    // Runs a script in the isolated world and returns its value: for tests and diagnostics only
    // (the editor itself calls by name). Throws EngineError on a script error, a timeout or a dead
    // renderer.
    QVariant evaluate(const QString &script);

    void setTimeout(int ms) { m_timeout = ms; }
    int timeout() const { return m_timeout; }
    bool isDead() const { return m_dead; }
    // Between the start and the end of a main-frame load a call can stall until the load goes on,
    // which it does only after the call has returned: such calls get a short timeout.
    void setLoading(bool loading) { m_loading = loading; }
    bool isLoading() const { return m_loading; }
    static constexpr int kLoadingTimeoutMs = 3000;
    static constexpr int kRetryAfterMs = 1500;
    void setRetryAfter(int ms) { m_retryAfter = ms; }
    // The renderer has gone: every wait ends at once with an error, and so does every later call
    // until a new page is loaded.
    void rendererTerminated();
    void rendererRestarted() { m_dead = false; }
    void detach(); // the page is being destroyed
    // The script keeps an object while a C++ handle refers to it: handles hold their id, and ids
    // no handle holds any more are released in the script with the next call.
    void hold(qint64 id);
    void letGo(qint64 id);
    // Synchronous calls made so far (for measuring commands).
    quint64 callCount() const { return m_calls; }
    const std::shared_ptr<EventGate> &gate() const { return m_gate; }
    // Runs after every DOM call (not after table calls or evaluate): the page may have changed.
    std::function<void()> afterCall;

    // The editor's script (the object model) and the change tracker, from the resources.
    static QString librarySource();
    static QString changesSource();

private:
    static QString scriptSource(const QString &name);
    struct Wait;
    QVariant runSync(const QString &script, const QString &what);
    QVariant runLibraryCall(const QString &script, const QString &what);
    static QString tableCall(Table table, const char *name, const QJsonArray &args);
    template <typename F>
    auto retrying(const QString &what, F attempt);

    QPointer<QWebEnginePage> m_page;
    std::shared_ptr<EventGate> m_gate;
    int m_timeout = 30000;
    bool m_dead = false;
    bool m_loading = false;
    int m_attemptTimeout = 0; // > 0 while a retrying call looks at an unanswered attempt after it
    int m_attemptBudget = 0;  // what is left of the timeout for that attempt
    int m_retryAfter = kRetryAfterMs;
    bool m_probeAtOnce = false; // the retrying call's first attempt
    bool m_timedOut = false;    // the last call ended unanswered on a live page
    std::vector<std::weak_ptr<Wait>> m_waits;
    std::unordered_map<qint64, int> m_holds;
    std::vector<qint64> m_released;
    quint64 m_calls = 0;
};

} // namespace folio::engine
