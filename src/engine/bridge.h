#pragma once
// The one synchronous bridge into the editor's isolated JavaScript world, and the gate that keeps
// engine events out of running handlers. Internal to the engine layer.

#include <QJsonArray>
#include <QLoggingCategory>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class QWebEnginePage;

namespace folio::engine {

// Engine events and bridge calls, for diagnosis: QT_LOGGING_RULES="folio.engine.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcEngine)

class Bridge {
public:
    explicit Bridge(QWebEnginePage *page);

    struct Reply {
        QVariant value;
        qint64 id = 0; // object reply: its id (0: none)
        QString kind;
    };

    // Calls method `name` on object `id` (0: the root, which answers "document").
    // `what` names the call in error messages. Throws EngineError.
    Reply invoke(qint64 id, const QString &name, const QJsonArray &args, const QString &what);
    // The same for a call that changes nothing: an unanswered attempt is asked again after a short
    // wait, within the usual timeout.
    Reply invokeRetrying(qint64 id, const QString &name, const QJsonArray &args, const QString &what);
    // The same without waiting on this thread: `done` runs later from the event loop with the
    // value, or with nothing on an error or when the page did not answer (gone, or a document
    // without the library: a newer page).
    void invokeAsync(qint64 id, const QString &name, const QJsonArray &args,
                     std::function<void(std::optional<QVariant>)> done);
    // The same call without waiting for it: later calls run after it in the page; its answer and
    // its errors are dropped. Nothing happens on a dead or missing page, or in a document without
    // the editor's script (every document the layer shows gets it at its creation).
    void send(qint64 id, const QString &name, const QJsonArray &args);
    // Runs a script in the isolated world and returns its value. Throws EngineError on a script
    // error, a timeout or a dead renderer.
    QVariant evaluate(const QString &script);
    // The same for a script that changes nothing when it runs twice.
    QVariant evaluateRetrying(const QString &script);
    // Runs a script in the isolated world without waiting for it (nothing when the page is gone).
    void post(const QString &script);

    void setTimeout(int ms) { m_timeout = ms; }
    int timeout() const { return m_timeout; }
    bool isDead() const { return m_dead; }
    // Between the start and the end of a main-frame load a call can stall until the load goes on,
    // which it does only after the call has returned: such calls get a short timeout.
    void setLoading(bool loading) { m_loading = loading; }
    bool isLoading() const { return m_loading; }
    static constexpr int kLoadingTimeoutMs = 3000;
    static constexpr int kRetryAfterMs = 1500;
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
    // Runs after every DOM call (not after evaluate): the page may have changed.
    std::function<void()> afterCall;

    // The editor's script (the object model) and the change tracker, from the resources.
    static QString librarySource();
    static QString changesSource();

private:
    static QString scriptSource(const QString &name);
    struct Wait;
    QVariant runSync(const QString &script, const QString &what);
    QVariant runLibraryCall(const QString &script, const QString &what);
    template <typename F>
    auto retrying(const QString &what, F attempt);

    QPointer<QWebEnginePage> m_page;
    int m_timeout = 30000;
    bool m_dead = false;
    bool m_loading = false;
    int m_attemptTimeout = 0; // > 0 while a retrying call shortens each attempt
    bool m_timedOut = false;  // the last call ended unanswered on a live page
    std::vector<std::weak_ptr<Wait>> m_waits;
    std::unordered_map<qint64, int> m_holds;
    std::vector<qint64> m_released;
    quint64 m_calls = 0;
};

// The gate: engine events wait while a handler scope is alive or a synchronous call waits.
namespace gate {
bool open();
void enterWait();
void leaveWait();
// Called whenever the gate opens; the token removes the listener.
int addListener(std::function<void()> onOpen);
void removeListener(int token);
} // namespace gate

} // namespace folio::engine
