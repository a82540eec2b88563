#include "bridge.h"

#include "errors/errors.h"
#include "webbrowser.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include <algorithm>

static void initEngineResources()
{
    Q_INIT_RESOURCE(folio_engine_script);
    Q_INIT_RESOURCE(folio_engine_changes);
}

namespace folio::engine {

Q_LOGGING_CATEGORY(lcEngine, "folio.engine", QtWarningMsg)

struct Bridge::Wait {
    bool done = false;
    QVariant result;
    QEventLoop *loop = nullptr;
};

Bridge::Bridge(QWebEnginePage *page, std::shared_ptr<EventGate> gate) : m_page(page), m_gate(std::move(gate)) {}

QString Bridge::scriptSource(const QString &name)
{
    static const bool ready = (initEngineResources(), true);
    Q_UNUSED(ready);
    QFile f(QStringLiteral(":/folio/engine/") + name);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("%s resource missing", qPrintable(name));
    return QString::fromUtf8(f.readAll());
}

QString Bridge::librarySource()
{
    static const QString source = scriptSource(QStringLiteral("engine.js"));
    return source;
}

QString Bridge::changesSource()
{
    static const QString source = scriptSource(QStringLiteral("changes.js"));
    return source;
}

void Bridge::rendererTerminated()
{
    m_dead = true;
    for (const auto &w : m_waits)
        if (auto s = w.lock(); s && s->loop)
            s->loop->quit();
}

void Bridge::detach()
{
    m_page = nullptr;
    for (const auto &w : m_waits)
        if (auto s = w.lock(); s && s->loop)
            s->loop->quit();
}

void Bridge::hold(qint64 id)
{
    if (m_holds[id]++ == 0)
        std::erase(m_released, id); // held again before its release went out
}

void Bridge::letGo(qint64 id)
{
    auto it = m_holds.find(id);
    if (it == m_holds.end())
        return;
    if (--it->second == 0) {
        m_holds.erase(it);
        m_released.push_back(id);
    }
}

QVariant Bridge::runSync(const QString &script, const QString &what)
{
    if (!m_page)
        throw EngineError(what + QStringLiteral(": ブラウザーがありません"));
    if (m_dead)
        throw RendererGoneError(what + QStringLiteral(": ページの表示プロセスが終了しています"));

    // The result may arrive after this wait has given up, so its state lives on the heap.
    auto wait = std::make_shared<Wait>();
    ++m_calls;
    qCDebug(lcEngine) << "call" << what;
    m_page->runJavaScript(script, QWebEngineScript::ApplicationWorld, [wait](const QVariant &v) {
        wait->done = true;
        wait->result = v;
        if (wait->loop)
            wait->loop->quit();
    });
    bool loading = false;
    if (!wait->done) {
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        wait->loop = &loop;
        std::erase_if(m_waits, [](const std::weak_ptr<Wait> &w) { return w.expired(); });
        m_waits.push_back(wait);
        loading = m_loading;
        int timeout = loading ? std::min(m_timeout, kLoadingTimeoutMs) : m_timeout;
        if (m_attemptTimeout > 0)
            timeout = std::min(timeout, m_attemptBudget);
        // A call that may be asked again has a trivial script sent behind it: scripts run in the
        // order sent, so one answered first means the page dropped the call (it does so now and
        // then with the first script after a page change), and the call is asked again. The first
        // attempt sends it at once, later ones after the short wait, so a page that drops call
        // after call is not asked in a tight loop. A call still at work (a big page's markup takes
        // seconds) is awaited: asking again would only queue another copy of the same work.
        const bool probing = m_attemptTimeout > 0;
        auto probed = std::make_shared<bool>(false);
        const auto probe = [&] {
            m_page->runJavaScript(QStringLiteral("0"), QWebEngineScript::ApplicationWorld,
                                  [wait, probed](const QVariant &) {
                                      *probed = true;
                                      if (wait->loop)
                                          wait->loop->quit();
                                  });
        };
        if (probing && m_probeAtOnce)
            probe();
        QElapsedTimer waited;
        waited.start();
        timer.start(probing ? std::min(timeout, m_attemptTimeout) : timeout);
        m_gate->enterWait();
        // User input stays queued: no handler may start while a call waits.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        if (probing && !wait->done && !*probed && m_page && !m_dead && waited.elapsed() < timeout) {
            probe();
            timer.start(int(timeout - waited.elapsed()));
            while (!wait->done && !*probed && timer.isActive() && m_page && !m_dead)
                loop.exec(QEventLoop::ExcludeUserInputEvents);
        }
        const bool dropped = !wait->done && *probed;
        wait->loop = nullptr;
        m_gate->leaveWait();
        if (dropped)
            qCDebug(lcEngine) << "dropped" << what;
    }
    qCDebug(lcEngine) << "call end" << what << wait->done;
    m_timedOut = !wait->done && m_page && !m_dead;
    if (!wait->done) {
        if (!m_page)
            throw EngineError(what + QStringLiteral(": ブラウザーがありません"));
        if (m_dead)
            throw RendererGoneError(what + QStringLiteral(": ページの表示プロセスが終了しました"));
        if (loading)
            throw EngineError(what + QStringLiteral(": ページの読み込み中のため応答がありません"));
        throw EngineError(what + QStringLiteral(": ページが %1 ミリ秒以内に応答しませんでした").arg(m_timeout));
    }
    return wait->result;
}

// Runs a script that needs the library; a document that has none yet gets it first.
QVariant Bridge::runLibraryCall(const QString &script, const QString &what)
{
    const QString guarded = QStringLiteral("typeof __folio==='object'?") + script + QStringLiteral(":{n:1}");
    QVariant v = runSync(guarded, what);
    if (v.toMap().contains(QStringLiteral("n"))) {
        runSync(librarySource(), what);
        v = runSync(guarded, what);
    }
    return v;
}

// Chromium now and then leaves the first script after a page change (also a refused one)
// unanswered while the next one is answered at once; a read that changes nothing is asked again
// instead of stalling the window.
template <typename F>
auto Bridge::retrying(const QString &what, F attempt)
{
    QElapsedTimer spent;
    spent.start();
    bool first = true;
    for (;;) {
        m_attemptBudget = int(std::max<qint64>(m_timeout - spent.elapsed(), 1));
        m_attemptTimeout = std::min(m_attemptBudget, m_retryAfter);
        m_probeAtOnce = first;
        first = false;
        try {
            auto r = attempt();
            m_attemptTimeout = 0;
            return r;
        } catch (const EngineError &) {
            m_attemptTimeout = 0;
            if (!m_timedOut || spent.elapsed() >= m_timeout)
                throw;
            qCDebug(lcEngine) << "retry" << what;
        }
    }
}

Bridge::Reply Bridge::invokeRetrying(qint64 id, const QString &name, const QJsonArray &args, const QString &what)
{
    return retrying(what, [&] { return invoke(id, name, args, what); });
}

QVariant Bridge::callRetrying(Table table, const char *name, const QJsonArray &args, const QString &what)
{
    return retrying(what, [&] { return call(table, name, args, what); });
}

namespace {
QString callScript(qint64 id, const QString &name, const QJsonArray &args)
{
    return QStringLiteral("__folio.call(%1,\"%2\",%3)")
        .arg(id)
        .arg(name, QString::fromUtf8(QJsonDocument(args).toJson(QJsonDocument::Compact)));
}
} // namespace

Bridge::Reply Bridge::invoke(qint64 id, const QString &name, const QJsonArray &args, const QString &what)
{
    QString script = callScript(id, name, args);
    if (!m_released.empty()) {
        // Handles let go of since the last call go along with this one: no extra round trip.
        QString ids;
        for (qint64 released : m_released)
            ids += (ids.isEmpty() ? QString() : QStringLiteral(",")) + QString::number(released);
        m_released.clear();
        script = QStringLiteral("(__folio.release([%1]),%2)").arg(ids, script);
    }
    QVariant v = runLibraryCall(script, what);
    if (afterCall)
        afterCall();
    if (v.typeId() == QMetaType::QString)
        return Reply{std::move(v), 0, {}};
    const QVariantMap m = v.toMap();
    if (m.isEmpty())
        throw EngineError(what + QStringLiteral(": ページから応答がありません"));
    if (auto e = m.constFind(QStringLiteral("e")); e != m.constEnd())
        throw EngineError(what + QStringLiteral(": ") + e->toString());
    Reply r;
    if (auto o = m.constFind(QStringLiteral("o")); o != m.constEnd()) {
        r.id = o->toLongLong();
        r.kind = m.value(QStringLiteral("k")).toString();
    } else {
        r.value = m.value(QStringLiteral("v"));
    }
    return r;
}

void Bridge::invokeAsync(qint64 id, const QString &name, const QJsonArray &args)
{
    if (!m_page || m_dead)
        return;
    ++m_calls;
    m_page->runJavaScript(QStringLiteral("typeof __folio==='object'&&") + callScript(id, name, args),
                          QWebEngineScript::ApplicationWorld);
}

// One function of a top-level table, its value answered as a call of the object model answers
// it ({v: value}, a text as it is, {e: message}); {a: 1} when the table is not in the page.
QString Bridge::tableCall(Table table, const char *name, const QJsonArray &args)
{
    const char *target = table == Table::Editor   ? "window.__folio"
                         : table == Table::Resize ? "window.__folio&&window.__folio.resize"
                                                  : "window.__folioChanges";
    return QStringLiteral("(function(t){if(typeof t!=='object'||!t)return {a:1};"
                          "try{var r=t.%1.apply(t,%2);return typeof r==='string'?r:{v:r===undefined?null:r}}"
                          "catch(e){return {e:String(e)}}})(%3)")
        .arg(QLatin1String(name), QString::fromUtf8(QJsonDocument(args).toJson(QJsonDocument::Compact)),
             QLatin1String(target));
}

namespace {
// The value of a table call's answer; an error as EngineError.
QVariant tableValue(const QVariant &answer, const QString &what)
{
    if (answer.typeId() == QMetaType::QString)
        return answer;
    const QVariantMap m = answer.toMap();
    if (auto e = m.constFind(QStringLiteral("e")); e != m.constEnd())
        throw EngineError(what + QStringLiteral(": ") + e->toString());
    return m.value(QStringLiteral("v"));
}
} // namespace

QVariant Bridge::call(Table table, const char *name, const QJsonArray &args, const QString &what)
{
    const QString script = tableCall(table, name, args);
    return tableValue(table == Table::Changes ? runSync(script, what) : runLibraryCall(script, what), what);
}

bool Bridge::callAsync(Table table, const char *name, const QJsonArray &args,
                       std::function<void(const QVariant &)> done)
{
    if (!m_page || m_dead)
        return false;
    qCDebug(lcEngine) << "post" << name;
    const QString script = tableCall(table, name, args);
    if (!done) {
        m_page->runJavaScript(script, QWebEngineScript::ApplicationWorld);
        return true;
    }
    m_page->runJavaScript(script, QWebEngineScript::ApplicationWorld, [done = std::move(done)](const QVariant &v) {
        QVariant value;
        try {
            value = tableValue(v, QString());
        } catch (const EngineError &) {
            // A failed call answers null, as a table that is not there.
        }
        done(value);
    });
    return true;
}

void Bridge::installTracker() { runSync(changesSource(), QStringLiteral("installTracker")); }

QVariant Bridge::evaluate(const QString &script)
{
    const QString quoted = QString::fromUtf8(QJsonDocument(QJsonArray{script}).toJson(QJsonDocument::Compact));
    const QString wrapped =
        QStringLiteral("(function(){try{return {v:(0,eval)(%1[0])}}catch(e){return {e:String(e)}}})()").arg(quoted);
    const QVariantMap m = runLibraryCall(wrapped, QStringLiteral("evaluate")).toMap();
    if (auto e = m.constFind(QStringLiteral("e")); e != m.constEnd())
        throw EngineError(QStringLiteral("evaluate: ") + e->toString());
    return m.value(QStringLiteral("v"));
}

} // namespace folio::engine
