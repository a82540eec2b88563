#include "webbrowser.h"

#include "bridge.h"
#include "workspace/errors.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QPointer>
#include <QQueue>
#include <QRegularExpression>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace folio::engine {

namespace {

// Local files of a drag. A drag that carries any local file is a file drop as a whole, so the
// engine never gets a file it could open.
QStringList localFiles(const QMimeData *mime)
{
    QStringList paths;
    if (!mime || !mime->hasUrls())
        return paths;
    for (const QUrl &url : mime->urls())
        if (url.isLocalFile())
            paths.append(QDir::toNativeSeparators(url.toLocalFile()));
    return paths;
}

class View : public QWebEngineView {
public:
    using QWebEngineView::QWebEngineView;
    std::function<void(const QStringList &)> onFilesDropped;

protected:
    // Dropped files go to the window; the view never opens them. Other drags (text within the
    // page) are the engine's.
    void dragEnterEvent(QDragEnterEvent *e) override
    {
        if (!localFiles(e->mimeData()).isEmpty())
            e->acceptProposedAction();
        else
            QWebEngineView::dragEnterEvent(e);
    }
    void dragMoveEvent(QDragMoveEvent *e) override
    {
        if (!localFiles(e->mimeData()).isEmpty())
            e->acceptProposedAction();
        else
            QWebEngineView::dragMoveEvent(e);
    }
    void dropEvent(QDropEvent *e) override
    {
        const QStringList files = localFiles(e->mimeData());
        if (files.isEmpty()) {
            QWebEngineView::dropEvent(e);
            return;
        }
        e->acceptProposedAction();
        if (onFilesDropped)
            onFilesDropped(files);
    }
};

class Page : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;
    std::function<bool(const QUrl &, NavigationType, bool)> onNavigationRequest;

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        return onNavigationRequest ? onNavigationRequest(url, type, isMainFrame) : true;
    }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int, const QString &) override {}
};

} // namespace

class WebBrowser::Private {
public:
    struct Event {
        enum Kind { Complete, PageNavigation } kind;
        QUrl url;
        quint64 serial = 0; // navigation serial when a page-started navigation was refused
    };

    WebBrowser *q;
    View *view = nullptr;
    Page *page = nullptr;
    std::shared_ptr<Bridge> bridge;
    bool hasDocument = false;
    quint64 navSerial = 0;
    QQueue<Event> queue;
    bool pumpPosted = false;
    int gateToken = 0;

    explicit Private(WebBrowser *owner) : q(owner) {}

    bool acceptNavigation(const QUrl &url, QWebEnginePage::NavigationType type, bool isMainFrame);
    void enqueue(Event e);
    void schedulePump();
    void pump();
    void loadingChanged(const QWebEngineLoadingInfo &info);
};

// Navigations the layer starts (load, reload) go ahead unreported: Navigate has reported them
// already. Anything the page starts in the main frame is refused here, where a handler cannot
// read the page, and is reported and started again from the top of the event loop.
bool WebBrowser::Private::acceptNavigation(const QUrl &url, QWebEnginePage::NavigationType type, bool isMainFrame)
{
    if (!isMainFrame)
        return true;
    if (type == QWebEnginePage::NavigationTypeTyped || type == QWebEnginePage::NavigationTypeReload)
        return true;
    enqueue({Event::PageNavigation, url, navSerial});
    return false;
}

void WebBrowser::Private::loadingChanged(const QWebEngineLoadingInfo &info)
{
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        break;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        hasDocument = true;
        bridge->rendererRestarted();
        enqueue({Event::Complete, page->url(), 0});
        break;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        // A refused navigation ends this way (loadFinished(false)) and leaves the page as it was.
        break;
    case QWebEngineLoadingInfo::LoadFailedStatus:
        hasDocument = false;
        break;
    }
}

void WebBrowser::Private::enqueue(Event e)
{
    queue.enqueue(std::move(e));
    schedulePump();
}

void WebBrowser::Private::schedulePump()
{
    if (pumpPosted || queue.isEmpty() || !gate::open())
        return;
    pumpPosted = true;
    QMetaObject::invokeMethod(q, [this] { pump(); }, Qt::QueuedConnection);
}

// Delivers one queued event, from the event loop, inside its own handler scope. The next one
// follows in a later turn of the loop once that scope has ended.
void WebBrowser::Private::pump()
{
    pumpPosted = false;
    if (!gate::open() || queue.isEmpty())
        return;
    const Event e = queue.dequeue();
    bool navigate = false;
    try {
        HandlerScope scope;
        if (e.kind == Event::Complete) {
            Q_EMIT q->DocumentComplete(e.url.toString(QUrl::FullyEncoded));
        } else if (e.serial == navSerial) {
            // A navigation started by the editor since then has replaced this one.
            navigate = true;
            Q_EMIT q->BeforeNavigate2(e.url.toString(QUrl::FullyEncoded));
        }
    } catch (const std::exception &ex) {
        // Handlers run inside the window's error guard; nothing may cross the event loop anyway.
        qWarning("engine event handler failed: %s", ex.what());
    }
    if (navigate) {
        ++navSerial;
        bridge->rendererRestarted();
        page->load(e.url);
    }
}

WebBrowser::WebBrowser(QWidget *parent) : QObject(parent), d(std::make_unique<Private>(this))
{
    d->view = new View(parent);
    d->page = new Page(d->view);
    d->view->setPage(d->page);
    d->bridge = std::make_shared<Bridge>(d->page);

    QWebEngineSettings *s = d->page->settings();
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);

    QWebEngineScript script;
    script.setName(QStringLiteral("folio-engine"));
    script.setSourceCode(Bridge::librarySource());
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setRunsOnSubFrames(false);
    d->page->scripts().insert(script);

    d->page->onNavigationRequest = [this](const QUrl &url, QWebEnginePage::NavigationType type, bool main) {
        return d->acceptNavigation(url, type, main);
    };
    d->view->onFilesDropped = [this](const QStringList &files) { Q_EMIT FilesDropped(files); };
    connect(d->page, &QWebEnginePage::loadingChanged, this,
            [this](const QWebEngineLoadingInfo &info) { d->loadingChanged(info); });
    connect(d->page, &QWebEnginePage::renderProcessTerminated, this, [this] {
        d->hasDocument = false;
        d->bridge->rendererTerminated();
    });
    connect(d->view, &QObject::destroyed, this, [this] {
        d->bridge->detach();
        d->view = nullptr;
        d->page = nullptr;
    });
    d->gateToken = gate::addListener([this] { d->schedulePump(); });
}

WebBrowser::~WebBrowser()
{
    gate::removeListener(d->gateToken);
    d->bridge->detach();
    if (d->view && !d->view->parent())
        delete d->view;
}

QWidget *WebBrowser::widget() const { return d->view; }
QWebEngineView *WebBrowser::view() const { return d->view; }
QWebEnginePage *WebBrowser::page() const { return d->page; }

// A text with a scheme is a URL; anything else is a local path. A one-letter "scheme" is a
// drive letter, not a scheme.
static QUrl targetUrl(const QString &text)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.\\-]+:"));
    if (text.isEmpty())
        throw EngineError(QStringLiteral("Navigate: 移動先がありません"));
    if (!text.startsWith(QLatin1Char('/')) && scheme.match(text).hasMatch()) {
        const QUrl url(text);
        if (!url.isValid())
            throw EngineError(QStringLiteral("Navigate: URL が正しくありません: ") + text);
        return url;
    }
    return QUrl::fromLocalFile(QFileInfo(text).absoluteFilePath());
}

void WebBrowser::Navigate(const QString &urlOrPath)
{
    if (!d->page)
        throw EngineError(QStringLiteral("Navigate: ブラウザーがありません"));
    const QUrl url = targetUrl(urlOrPath);
    ++d->navSerial;
    // Reported before the navigation starts, while the page being left can still be read; the
    // navigation goes ahead whatever the handler does.
    struct Start {
        WebBrowser::Private *d;
        QUrl url;
        ~Start()
        {
            if (!d->page)
                return;
            d->bridge->rendererRestarted();
            d->page->load(url);
        }
    } start{d.get(), url};
    HandlerScope scope;
    Q_EMIT BeforeNavigate2(url.toString(QUrl::FullyEncoded));
}

void WebBrowser::Refresh()
{
    if (!d->page)
        throw EngineError(QStringLiteral("Refresh: ブラウザーがありません"));
    if (d->page->url().isEmpty())
        throw EngineError(QStringLiteral("Refresh: 表示しているページがありません"));
    ++d->navSerial;
    d->bridge->rendererRestarted();
    d->page->triggerAction(QWebEnginePage::Reload);
}

std::optional<HtmlDocument> WebBrowser::Document() const
{
    if (d->bridge->isDead())
        throw EngineError(QStringLiteral("Document: ページの表示プロセスが終了しました"));
    if (!d->hasDocument || !d->page)
        return std::nullopt;
    const Bridge::Reply r = d->bridge->invoke(0, QStringLiteral("document"), {}, QStringLiteral("Document"));
    if (r.id == 0)
        return std::nullopt;
    return HtmlDocument(d->bridge, r.id, r.kind);
}

void WebBrowser::setCallTimeout(int ms) { d->bridge->setTimeout(ms); }

QVariant WebBrowser::evaluate(const QString &script) { return d->bridge->evaluate(script); }

} // namespace folio::engine
