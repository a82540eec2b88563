#include "webbrowser.h"

#include "bridge.h"
#include "workspace/errors.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QQueue>
#include <QRegularExpression>
#include <QTimer>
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
    std::function<void()> onResized;

protected:
    void resizeEvent(QResizeEvent *e) override
    {
        QWebEngineView::resizeEvent(e);
        if (onResized)
            onResized();
    }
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

// One square handle at a corner of the selected picture.
class Handle : public QWidget {
public:
    Handle(QWidget *parent, int corner) : QWidget(parent), corner(corner)
    {
        setObjectName(QStringLiteral("folio-resize-handle-%1").arg(corner));
        setFocusPolicy(Qt::NoFocus);
        setCursor(corner == 0 || corner == 2 ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor);
        resize(kSize, kSize);
        hide();
    }
    static constexpr int kSize = 7;
    const int corner; // 0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left
    std::function<void(int corner, QMouseEvent *)> onPress, onMove, onRelease;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        p.setPen(Qt::black);
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    void mousePressEvent(QMouseEvent *e) override
    {
        if (e->button() == Qt::LeftButton && onPress)
            onPress(corner, e);
    }
    void mouseMoveEvent(QMouseEvent *e) override
    {
        if (onMove)
            onMove(corner, e);
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        if (e->button() == Qt::LeftButton && onRelease)
            onRelease(corner, e);
    }
};

} // namespace

// Resize handles for a picture selected in design mode. The engine has no object resizing of its
// own; the handles are widgets over the view, so nothing of them ever enters the document.
class ResizeHandles {
public:
    ResizeHandles(QWebEngineView *view, std::shared_ptr<Bridge> bridge) : m_view(view), m_bridge(std::move(bridge))
    {
        for (int i = 0; i < 4; ++i) {
            auto *h = new Handle(view, i);
            h->onPress = [this](int c, QMouseEvent *e) { press(c, e); };
            h->onMove = [this](int c, QMouseEvent *e) { move(c, e); };
            h->onRelease = [this](int c, QMouseEvent *e) { release(c, e); };
            m_handles[i] = h;
        }
    }

    // Looks again at the selection once control is back at the event loop.
    void schedule()
    {
        if (m_posted || !m_view)
            return;
        m_posted = true;
        QTimer::singleShot(0, m_view, [this] {
            m_posted = false;
            refresh();
        });
    }
    void hide()
    {
        for (QWidget *h : m_handles)
            h->hide();
    }
    bool enabledForDocument = false; // set false while nothing is loaded

private:
    // Asks the page without waiting for it: this runs on engine signals, where a call that waits
    // could stall.
    void refresh()
    {
        if (m_dragging || m_bridge->isLoading())
            return;
        if (!enabledForDocument || m_bridge->isDead() || !m_view || !m_view->page()) {
            hide();
            return;
        }
        const quint64 asked = ++m_asked;
        m_view->page()->runJavaScript(QStringLiteral("typeof __folio === 'object' ? __folio.resize.query() : null"),
                                      QWebEngineScript::ApplicationWorld,
                                      [this, alive = std::weak_ptr<bool>(m_alive), asked](const QVariant &v) {
                                          if (alive.expired() || asked != m_asked || m_dragging)
                                              return;
                                          place(v.toMap());
                                      });
    }

    void place(const QVariantMap &rect)
    {
        if (rect.isEmpty()) {
            hide();
            return;
        }
        const double zoom = m_view->zoomFactor();
        const QRectF r(
            rect.value(QStringLiteral("x")).toDouble() * zoom, rect.value(QStringLiteral("y")).toDouble() * zoom,
            rect.value(QStringLiteral("w")).toDouble() * zoom, rect.value(QStringLiteral("h")).toDouble() * zoom);
        const QPointF corners[4] = {r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft()};
        for (int i = 0; i < 4; ++i) {
            m_handles[i]->move((corners[i] - QPointF(Handle::kSize / 2.0, Handle::kSize / 2.0)).toPoint());
            m_handles[i]->show();
            m_handles[i]->raise();
        }
    }

    QSizeF sizeFor(int corner, QMouseEvent *e) const
    {
        const double zoom = m_view->zoomFactor();
        const QPointF d = (e->globalPosition() - m_pressAt) / zoom;
        const double w = corner == 0 || corner == 3 ? m_start.width() - d.x() : m_start.width() + d.x();
        const double h = corner == 0 || corner == 1 ? m_start.height() - d.y() : m_start.height() + d.y();
        return {std::max(1.0, w), std::max(1.0, h)};
    }

    static QRectF toRect(const QVariant &v)
    {
        const QVariantMap m = v.toMap();
        return {m.value(QStringLiteral("x")).toDouble(), m.value(QStringLiteral("y")).toDouble(),
                m.value(QStringLiteral("w")).toDouble(), m.value(QStringLiteral("h")).toDouble()};
    }

    void press(int, QMouseEvent *e)
    {
        try {
            HandlerScope scope;
            const QVariant v = m_bridge->evaluate(QStringLiteral("__folio.resize.begin()"));
            if (v.toMap().isEmpty()) {
                hide();
                return;
            }
            m_start = toRect(v);
            m_pressAt = e->globalPosition();
            m_dragging = true;
        } catch (const std::exception &) {
            hide();
        }
    }

    void move(int corner, QMouseEvent *e)
    {
        if (!m_dragging)
            return;
        const QSizeF s = sizeFor(corner, e);
        try {
            HandlerScope scope;
            place(m_bridge->evaluate(QStringLiteral("__folio.resize.preview(%1,%2)").arg(s.width()).arg(s.height()))
                      .toMap());
        } catch (const std::exception &) {
        }
    }

    void release(int corner, QMouseEvent *e)
    {
        if (!m_dragging)
            return;
        m_dragging = false;
        const QSizeF s = sizeFor(corner, e);
        try {
            HandlerScope scope;
            place(m_bridge->evaluate(QStringLiteral("__folio.resize.commit(%1,%2)").arg(s.width()).arg(s.height()))
                      .toMap());
        } catch (const std::exception &) {
            hide();
        }
    }

    QPointer<QWebEngineView> m_view;
    std::shared_ptr<Bridge> m_bridge;
    Handle *m_handles[4] = {};
    bool m_posted = false;
    bool m_dragging = false;
    quint64 m_asked = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    QRectF m_start;
    QPointF m_pressAt;
};

class WebBrowser::Private {
public:
    struct Event {
        enum Kind { Complete, PageNavigation } kind;
        QUrl url;
        quint64 serial = 0; // navigation serial when a page-started navigation was refused
        bool pageAnswered = false;
    };

    WebBrowser *q;
    View *view = nullptr;
    Page *page = nullptr;
    std::shared_ptr<Bridge> bridge;
    std::unique_ptr<ResizeHandles> handles;
    bool hasDocument = false;
    quint64 loadSerial = 0;
    bool loadReported = false;
    quint64 navSerial = 0;
    QQueue<Event> queue;
    bool pumpPosted = false;
    bool probing = false;
    int gateToken = 0;

    explicit Private(WebBrowser *owner) : q(owner) {}

    bool acceptNavigation(const QUrl &url, QWebEnginePage::NavigationType type, bool isMainFrame);
    void enqueue(Event e);
    void schedulePump();
    void pump();
    void loadingChanged(const QWebEngineLoadingInfo &info);
    void startLoad(const QUrl &url); // empty: reload
};

// Navigations the layer starts (load, reload) go ahead unreported: Navigate has reported them
// already. Anything the page starts in the main frame is refused here, where a handler cannot
// read the page, and is reported and started again from the top of the event loop.
bool WebBrowser::Private::acceptNavigation(const QUrl &url, QWebEnginePage::NavigationType type, bool isMainFrame)
{
    qCDebug(lcEngine) << "navigation request" << url << type << isMainFrame;
    if (!isMainFrame)
        return true;
    if (type == QWebEnginePage::NavigationTypeTyped || type == QWebEnginePage::NavigationTypeReload)
        return true;
    enqueue({Event::PageNavigation, url, navSerial});
    return false;
}

void WebBrowser::Private::loadingChanged(const QWebEngineLoadingInfo &info)
{
    bridge->setLoading(info.status() == QWebEngineLoadingInfo::LoadStartedStatus);
    loadReported = true;
    qCDebug(lcEngine) << "loading" << info.status() << info.url();
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        break;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        hasDocument = true;
        bridge->rendererRestarted();
        handles->enabledForDocument = true;
        handles->hide(); // a new document has no picture selected
        enqueue({Event::Complete, page->url(), 0});
        break;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        // A refused navigation ends this way (loadFinished(false)) and leaves the page as it was.
        break;
    case QWebEngineLoadingInfo::LoadFailedStatus:
        hasDocument = false;
        handles->enabledForDocument = false;
        handles->hide();
        break;
    }
    schedulePump();
}

// Starts a load the layer has reported already (or must not report). From here until the load
// ends, calls into the page can stall: the bridge knows, and the handles stay out of the way.
void WebBrowser::Private::startLoad(const QUrl &url)
{
    bridge->rendererRestarted();
    bridge->setLoading(true);
    // A load within the same document (a #fragment) never reports; then the flag must not stay.
    const quint64 serial = ++loadSerial;
    loadReported = false;
    QTimer::singleShot(2000, q, [this, serial] {
        if (serial == loadSerial && !loadReported) {
            bridge->setLoading(false);
            schedulePump();
        }
    });
    handles->hide();
    if (url.isEmpty())
        page->triggerAction(QWebEnginePage::Reload);
    else
        page->load(url);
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
    // A timer, not a posted call: most engine signals come from inside the engine's own work,
    // and a call that waits, started from an event posted there, can stall. A timer runs on a
    // later turn of the event loop.
    QTimer::singleShot(0, q, [this] { pump(); });
}

// Delivers one queued event, from the event loop, inside its own handler scope. The next one
// follows in a later turn of the loop once that scope has ended.
void WebBrowser::Private::pump()
{
    pumpPosted = false;
    if (!gate::open() || queue.isEmpty())
        return;
    // A page-started navigation is reported once its refusal has run its course: calls made
    // while a load is under way can stall.
    if (queue.head().kind == Event::PageNavigation && bridge->isLoading())
        return;
    // ... and once the page answers again: right after a refusal, a call that waits can stall
    // until control has been back at the event loop, so an answer is awaited there first.
    if (queue.head().kind == Event::PageNavigation && !queue.head().pageAnswered) {
        if (!probing) {
            probing = true;
            auto answered = [this, self = QPointer<WebBrowser>(q)] {
                if (!self || !probing)
                    return;
                probing = false;
                if (!queue.isEmpty())
                    queue.head().pageAnswered = true;
                schedulePump();
            };
            page->runJavaScript(QStringLiteral("0"), QWebEngineScript::ApplicationWorld,
                                [answered](const QVariant &) { answered(); });
            QTimer::singleShot(Bridge::kLoadingTimeoutMs, q, answered); // a page that never answers
        }
        return;
    }
    const Event e = queue.dequeue();
    qCDebug(lcEngine) << "deliver" << (e.kind == Event::Complete ? "complete" : "before-navigate") << e.url;
    bool navigate = false;
    try {
        HandlerScope scope;
        if (e.kind == Event::Complete) {
            Q_EMIT q->DocumentComplete(e.url.toString(QUrl::FullyEncoded));
        } else if (e.serial == navSerial) { // else a navigation the editor started has replaced it
            navigate = true;
            Q_EMIT q->BeforeNavigate2(e.url.toString(QUrl::FullyEncoded));
        }
    } catch (const std::exception &ex) {
        // Handlers run inside the window's error guard; nothing may cross the event loop anyway.
        qWarning("engine event handler failed: %s", ex.what());
    }
    if (navigate) {
        ++navSerial;
        startLoad(e.url);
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
        d->handles->enabledForDocument = false;
        d->handles->hide();
        d->bridge->rendererTerminated();
    });
    connect(d->view, &QObject::destroyed, this, [this] {
        d->bridge->detach();
        d->view = nullptr;
        d->page = nullptr;
    });
    d->gateToken = gate::addListener([this] { d->schedulePump(); });

    d->handles = std::make_unique<ResizeHandles>(d->view, d->bridge);
    auto look = [this] { d->handles->schedule(); };
    d->bridge->afterCall = look;
    d->view->onResized = look;
    connect(d->page, &QWebEnginePage::selectionChanged, this, look);

    connect(d->page, &QWebEnginePage::scrollPositionChanged, this, look);
    connect(d->page, &QWebEnginePage::contentsSizeChanged, this, look);
}

WebBrowser::~WebBrowser()
{
    gate::removeListener(d->gateToken);
    d->bridge->afterCall = nullptr;
    d->handles.reset();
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
            if (d->page)
                d->startLoad(url);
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
    d->startLoad(QUrl());
}

std::optional<HtmlDocument> WebBrowser::Document() const
{
    if (d->bridge->isDead())
        throw EngineError(QStringLiteral("Document: ページの表示プロセスが終了しました"));
    if (!d->hasDocument || !d->page)
        return std::nullopt;
    const Bridge::Reply r = d->bridge->invokeRetrying(0, QStringLiteral("document"), {}, QStringLiteral("Document"));
    if (r.id == 0)
        return std::nullopt;
    return HtmlDocument(d->bridge, r.id, r.kind);
}

void WebBrowser::setCallTimeout(int ms) { d->bridge->setTimeout(ms); }

QVariant WebBrowser::evaluate(const QString &script) { return d->bridge->evaluate(script); }

} // namespace folio::engine
