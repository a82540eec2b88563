#include "webbrowser.h"

#include "bridge.h"
#include "errors/errors.h"
#include "matchmarks.h"
#include "resizehandles.h"
#include "workspace/localfiles.h"
#include "workspace/workspace.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPrinter>
#include <QQueue>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTimer>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineDownloadRequest>
#include <QWebEngineFindTextResult>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <utility>

namespace folio::engine {

namespace {

std::optional<ChangeState> toChangeState(const QVariant &v)
{
    const QVariantMap m = v.toMap();
    if (!m.contains(QStringLiteral("g")))
        return std::nullopt;
    return ChangeState{m.value(QStringLiteral("m")).toBool(), m.value(QStringLiteral("g")).toLongLong()};
}

class View : public QWebEngineView {
public:
    using QWebEngineView::QWebEngineView;
    std::function<void(const QStringList &)> onFilesDropped;
    std::function<void()> onResized;
    std::function<bool()> linkExecution;
    // The engine's paste of the clipboard, after the editor's handler (plain: text only).
    std::function<void(bool plain)> paste;
    std::function<bool(const QMimeData &, bool plain)> beforePaste;

protected:
    // Editing actions only, in the editor's language; nothing that saves, shows source or
    // navigates. In link-execution mode the page is read, not edited: copying only.
    void contextMenuEvent(QContextMenuEvent *e) override
    {
        using Flag = QWebEngineContextMenuRequest::EditFlag;
        const QWebEngineContextMenuRequest *request = lastContextMenuRequest();
        const auto flags = request ? request->editFlags() : QWebEngineContextMenuRequest::EditFlags();
        const bool reading = linkExecution && linkExecution();
        struct Item {
            const char16_t *text;
            QWebEnginePage::WebAction action;
            Flag flag;
            bool editing;
        };
        static const Item items[] = {
            {u"元に戻す", QWebEnginePage::Undo, Flag::CanUndo, true},
            {u"やり直し", QWebEnginePage::Redo, Flag::CanRedo, true},
            {nullptr, QWebEnginePage::NoWebAction, Flag::CanUndo, true},
            {u"切り取り", QWebEnginePage::Cut, Flag::CanCut, true},
            {u"コピー", QWebEnginePage::Copy, Flag::CanCopy, false},
            {u"貼り付け", QWebEnginePage::Paste, Flag::CanPaste, true},
            {u"書式なしで貼り付け", QWebEnginePage::PasteAndMatchStyle, Flag::CanPaste, true},
            {nullptr, QWebEnginePage::NoWebAction, Flag::CanUndo, true},
            {u"すべて選択", QWebEnginePage::SelectAll, Flag::CanSelectAll, false},
        };
        auto *menu = new QMenu(this);
        menu->setObjectName(QStringLiteral("folio-context-menu"));
        menu->setAttribute(Qt::WA_DeleteOnClose);
        for (const Item &item : items) {
            if (reading && item.editing)
                continue;
            if (!item.text) {
                menu->addSeparator();
                continue;
            }
            QAction *a = menu->addAction(QString::fromUtf16(item.text));
            a->setEnabled(flags.testFlag(item.flag));
            const QWebEnginePage::WebAction action = item.action;
            connect(a, &QAction::triggered, this, [this, action] {
                if (paste && (action == QWebEnginePage::Paste || action == QWebEnginePage::PasteAndMatchStyle))
                    paste(action == QWebEnginePage::PasteAndMatchStyle);
                else if (page())
                    page()->triggerAction(action);
            });
        }
        menu->popup(e->globalPos());
        e->accept();
    }

    void resizeEvent(QResizeEvent *e) override
    {
        QWebEngineView::resizeEvent(e);
        if (onResized)
            onResized();
    }
    // Dropped files go to the window; the view never opens them. A drag that carries any local file
    // is a file drop as a whole, so the engine never gets a file it could open. Other drags (text
    // within the page) are the engine's.
    // In link-execution mode the page takes nothing: a dropped address would open it.
    bool refused(const QMimeData *mime) const { return mime && mime->hasUrls() && linkExecution && linkExecution(); }
    void dragEnterEvent(QDragEnterEvent *e) override
    {
        if (!LocalFiles(e->mimeData()).isEmpty())
            e->acceptProposedAction();
        else if (refused(e->mimeData()))
            e->ignore();
        else
            QWebEngineView::dragEnterEvent(e);
    }
    void dragMoveEvent(QDragMoveEvent *e) override
    {
        if (!LocalFiles(e->mimeData()).isEmpty())
            e->acceptProposedAction();
        else if (refused(e->mimeData()))
            e->ignore();
        else
            QWebEngineView::dragMoveEvent(e);
    }
    void dropEvent(QDropEvent *e) override
    {
        const QStringList files = LocalFiles(e->mimeData());
        if (files.isEmpty()) {
            if (refused(e->mimeData()))
                e->ignore();
            else if (e->mimeData() && e->mimeData()->hasHtml() && beforePaste && beforePaste(*e->mimeData(), false))
                e->acceptProposedAction(); // the editor took it
            else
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
        enum Kind { Complete, PageNavigation, Failure, RendererGone } kind;
        QUrl url;
        quint64 serial = 0; // the navigation the event belongs to
        bool pageAnswered = false;
        QString reason; // Failure
        bool pageKept = false;
    };
    // What the view showed when a load started: a load the engine stops leaves it so.
    struct Shown {
        bool document = false;
        bool error = false;
        QUrl failed;
    };

    WebBrowser *q;
    View *view = nullptr;
    Page *page = nullptr;
    std::shared_ptr<EventGate> gate = std::make_shared<EventGate>();
    std::shared_ptr<Bridge> bridge;
    std::unique_ptr<ResizeHandles> handles;
    QPointer<MatchMarks> marks; // a child of the view
    bool hasDocument = false;
    bool busy = false; // a main-frame load of ours runs: no document meanwhile
    QUrl expected;     // the location of that load; events of any other are not ours
    Shown before;      // what the view showed before the load
    bool showingError = false;
    std::optional<Event> errorPage; // the failure to report once the error page has loaded
    QUrl failedUrl;                 // the location the error page stands for (Reload tries it again)
    bool ownReload = false;         // a reload request of the engine is ours
    bool cancelled = false;         // the running before-navigate handler cancelled its navigation
    // The document's handle, asked for once per page: every change of loading forgets it.
    std::optional<HtmlDocument> document;
    quint64 navSerial = 0;
    QQueue<Event> queue;
    bool pumpPosted = false;
    bool probing = false;
    int gateToken = 0;
    std::function<bool()> linkExecution;
    std::function<bool(const QString &)> navigationGuard;
    // The latest find outcome not yet reported: it waits, like the other events, until no handler
    // runs and no call waits (a handler may call into the page).
    std::optional<std::pair<int, int>> findResult;
    bool findPosted = false;
    quint64 findSerial = 0; // the latest FindText or StopFinding: only its answer counts
    struct FirstMatch {
        QString text;
        bool caseSensitive, found, answered;
    };
    QQueue<FirstMatch> firstMatches; // answers of ShowFirstMatch not yet reported

    explicit Private(WebBrowser *owner) : q(owner) {}
    void reportFind(int current, int count)
    {
        findResult = std::pair{current, count};
        postFind();
    }
    void postFind()
    {
        if ((!findResult && firstMatches.isEmpty()) || findPosted || !gate->open())
            return;
        findPosted = true;
        QTimer::singleShot(0, q, [this] {
            findPosted = false;
            if (!gate->open())
                return;
            HandlerScope scope(gate);
            while (!firstMatches.isEmpty()) {
                const FirstMatch m = firstMatches.dequeue();
                Q_EMIT q->FirstMatchShown(m.text, m.caseSensitive, m.found, m.answered);
            }
            if (findResult) {
                const auto [current, count] = *findResult;
                findResult.reset();
                Q_EMIT q->FindFinished(current, count);
            }
        });
    }

    bool linkMode() const { return !linkExecution || linkExecution(); }
    bool acceptNavigation(const QUrl &url, QWebEnginePage::NavigationType type, bool isMainFrame);
    void pageNavigation(const QUrl &url);
    void enqueue(Event e);
    void schedulePump();
    void pump();
    void loadingChanged(const QWebEngineLoadingInfo &info);
    void startLoad(const QUrl &url, bool reload = false);
    void fail(QUrl url, const QString &reason, bool pageKept);
    bool sameDocument(const QUrl &url) const;
};

namespace {
// Two spellings of one location (the engine reports its own encoding; a fragment never makes
// another load).
bool sameLocation(const QUrl &a, const QUrl &b)
{
    if (a.isLocalFile() && b.isLocalFile())
        return QDir::cleanPath(a.toLocalFile()) == QDir::cleanPath(b.toLocalFile());
    const auto bare = QUrl::RemoveFragment | QUrl::NormalizePathSegments;
    return a.adjusted(bare).toString(QUrl::FullyEncoded) == b.adjusted(bare).toString(QUrl::FullyEncoded);
}

QString failureReason(const QWebEngineLoadingInfo &info)
{
    if (info.errorCode() == -6) // net::ERR_FILE_NOT_FOUND
        return QStringLiteral("ファイルが見つかりません");
    if (info.errorCode() == -10) // net::ERR_ACCESS_DENIED
        return QStringLiteral("ファイルを読み込めません (アクセスが拒否されました)");
    const QString engine = info.errorString();
    return engine.isEmpty() ? QStringLiteral("ページを読み込めませんでした") : engine;
}

// The page shown for a failed load: built here, without scripts, texts escaped.
QString errorPageHtml(const QUrl &url, const QString &reason)
{
    const QString location = url.isLocalFile() ? QDir::toNativeSeparators(url.toLocalFile())
                                               : url.toDisplayString(QUrl::PreferLocalFile);
    return QStringLiteral("<!DOCTYPE html><html lang=\"ja\"><head><meta charset=\"utf-8\">"
                          "<title>ページを表示できません</title></head>"
                          "<body style=\"font-family: sans-serif; margin: 2em; color: #333\">"
                          "<h1 style=\"font-size: 18px\">ページを表示できません</h1>"
                          "<p>場所: <span id=\"folio-error-location\">%1</span></p>"
                          "<p>理由: <span id=\"folio-error-reason\">%2</span></p>"
                          "</body></html>")
        .arg(location.toHtmlEscaped(), reason.toHtmlEscaped());
}

// Keys and mouse buttons with which the engine would walk its own history.
int historyStep(QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: {
        const auto button = static_cast<QMouseEvent *>(event)->button();
        return button == Qt::BackButton ? -1 : button == Qt::ForwardButton ? 1 : 0;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride: {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Back || key->matches(QKeySequence::Back))
            return -1;
        if (key->key() == Qt::Key_Forward || key->matches(QKeySequence::Forward))
            return 1;
        return 0;
    }
    default:
        return 0;
    }
}
} // namespace

// The engine's paste keys: 0 for a paste, 1 for a paste of text only, -1 for another key.
int pasteKey(QKeyEvent *key)
{
    const auto mods = key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (key->key() == Qt::Key_V && mods == (Qt::ControlModifier | Qt::ShiftModifier))
        return 1;
    return key->matches(QKeySequence::Paste) ? 0 : -1;
}

// Takes the history keys and buttons from whatever widget of the view has them. The view's input
// widget is replaced now and then, so the filter follows every widget the view gains.
class WebBrowser::InputFilter : public QObject {
public:
    explicit InputFilter(WebBrowser::Private *d) : d(d) {}
    void watch(QObject *o)
    {
        o->installEventFilter(this);
        for (QObject *child : o->children())
            if (child->isWidgetType())
                watch(child);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ChildAdded) {
            if (QObject *child = static_cast<QChildEvent *>(event)->child(); child->isWidgetType())
                watch(child);
            return false;
        }
        // A key may have changed the page: the find marks look again (they go with an edit).
        if ((event->type() == QEvent::KeyRelease || event->type() == QEvent::InputMethod) && d->marks)
            d->marks->schedule();
        if (event->type() == QEvent::KeyPress && d->view && d->view->beforePaste && watched->isWidgetType()) {
            auto *w = static_cast<QWidget *>(watched);
            const int plain = pasteKey(static_cast<QKeyEvent *>(event));
            if (plain >= 0 && (w == d->view || d->view->isAncestorOf(w)) && QGuiApplication::clipboard()->mimeData()
                && d->view->beforePaste(*QGuiApplication::clipboard()->mimeData(), plain == 1))
                return true; // the editor took the paste
        }
        const int step = historyStep(event);
        if (step == 0 || !watched->isWidgetType() || !d->view)
            return false;
        auto *w = static_cast<QWidget *>(watched);
        if (w != d->view && !d->view->isAncestorOf(w))
            return false;
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept(); // the key comes to the view as a key press, where it ends
            return true;
        }
        if ((event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress) && d->linkMode())
            QTimer::singleShot(0, d->q, [q = QPointer<WebBrowser>(d->q), step] {
                if (q)
                    Q_EMIT q->BackForwardPressed(step);
            });
        return true;
    }

private:
    WebBrowser::Private *d;
};

// Only the layer's own loads go ahead in the main frame. A followed link (link-execution mode
// only) is refused here, where a handler cannot read the page, and is reported and started again
// from the top of the event loop. Everything else the engine would start by itself is refused: its
// history (back/forward buttons and keys), reloads, refresh elements and redirects.
bool WebBrowser::Private::acceptNavigation(const QUrl &url, QWebEnginePage::NavigationType type, bool isMainFrame)
{
    qCDebug(lcEngine) << "navigation request" << url << type << isMainFrame;
    if (!isMainFrame)
        return true;
    switch (type) {
    case QWebEnginePage::NavigationTypeTyped:
        return true; // load() and the error page: only the layer starts these
    case QWebEnginePage::NavigationTypeReload:
        if (ownReload) {
            ownReload = false;
            return true;
        }
        return false;
    case QWebEnginePage::NavigationTypeLinkClicked:
    case QWebEnginePage::NavigationTypeFormSubmitted:
        pageNavigation(url);
        return false;
    default:
        return false;
    }
}

// A navigation the page asks for (a link, also one with a target): reported as before-navigate
// and started by the layer, in link-execution mode only.
void WebBrowser::Private::pageNavigation(const QUrl &url)
{
    if (linkMode() && url.isValid())
        enqueue({Event::PageNavigation, url, navSerial, false, {}, false});
}

void WebBrowser::Private::loadingChanged(const QWebEngineLoadingInfo &info)
{
    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus)
        Q_EMIT q->LoadStarted(info.url().toString(QUrl::FullyEncoded));
    else
        Q_EMIT q->LoadEnded(info.status() == QWebEngineLoadingInfo::LoadSucceededStatus);
    bridge->setLoading(info.status() == QWebEngineLoadingInfo::LoadStartedStatus);
    document.reset();
    qCDebug(lcEngine) << "loading" << info.status() << info.url() << info.errorCode() << "expected" << expected;
    if (errorPage && info.url().scheme() == QLatin1String("data")
        && info.status() != QWebEngineLoadingInfo::LoadStartedStatus) {
        enqueue(*std::exchange(errorPage, std::nullopt));
        return;
    }
    // Refusals and loads a newer one has replaced are no concern of the editor.
    if (!busy || !sameLocation(info.url(), expected)) {
        // A link to a blank page never asks first: the view now shows an empty document, which
        // the editor makes its new document.
        if (!busy && info.status() == QWebEngineLoadingInfo::LoadSucceededStatus && info.url() == QUrl(AboutBlank)) {
            hasDocument = true;
            showingError = false;
            handles->enabledForDocument = true;
            enqueue({Event::Complete, info.url(), navSerial, false, {}, false});
        }
        schedulePump();
        return;
    }
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        break;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        if (info.url().isLocalFile() && QFileInfo(info.url().toLocalFile()).isDir()) {
            fail(info.url(), QStringLiteral("フォルダは開けません"), false);
            break;
        }
        busy = false;
        hasDocument = true;
        showingError = false;
        bridge->rendererRestarted();
        handles->enabledForDocument = true;
        handles->hide(); // a new document has no picture selected
        enqueue({Event::Complete, page->url(), navSerial, false, {}, false});
        break;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        // The engine took the file for a download (or stopped otherwise): the page stays.
        fail(info.url(), QStringLiteral("このファイルはページとして表示できません"), true);
        break;
    case QWebEngineLoadingInfo::LoadFailedStatus:
        fail(info.url(), failureReason(info), false);
        break;
    }
    schedulePump();
}

// The load ends without a document: either the page shown before stays, or the error page shows.
void WebBrowser::Private::fail(QUrl url, const QString &reason, bool pageKept) // by value: may be `expected`
{
    qCDebug(lcEngine) << "failed" << url << reason << pageKept;
    busy = false;
    expected = QUrl();
    if (pageKept) {
        hasDocument = before.document;
        showingError = before.error;
        failedUrl = before.failed;
        handles->enabledForDocument = hasDocument;
    } else {
        hasDocument = false;
        showingError = true;
        failedUrl = url;
        handles->enabledForDocument = false;
        handles->hide();
        // Reported once the error page is in, so the editor sees what the user sees.
        errorPage = {Event::Failure, url, navSerial, false, reason, false};
        page->setHtml(errorPageHtml(url, reason));
        return;
    }
    enqueue({Event::Failure, url, navSerial, false, reason, true});
}

// A location that only moves within the page shown: the engine makes no new document for it.
bool WebBrowser::Private::sameDocument(const QUrl &url) const
{
    return hasDocument && !busy && url.hasFragment() && !page->url().isEmpty()
           && url.adjusted(QUrl::RemoveFragment) == page->url().adjusted(QUrl::RemoveFragment);
}

// Starts a load the layer has reported already (or must not report). From here until the load
// ends there is no document, and calls into the page could stall: the bridge knows, and the
// handles stay out of the way.
void WebBrowser::Private::startLoad(const QUrl &url, bool reload)
{
    bridge->rendererRestarted();
    handles->hide();
    if (!reload && sameDocument(url)) {
        page->load(url);
        return;
    }
    if (!busy)
        before = {hasDocument, showingError, failedUrl};
    errorPage.reset(); // a failure whose error page had not come yet: replaced
    busy = true;
    hasDocument = false;
    showingError = false;
    expected = reload ? page->url() : url;
    // Folders and missing files never reach the engine: it would list a folder as a page.
    if (expected.isLocalFile()) {
        const QFileInfo file(expected.toLocalFile());
        if (file.isDir())
            return fail(expected, QStringLiteral("フォルダは開けません"), false);
        if (!file.exists())
            return fail(expected, QStringLiteral("ファイルが見つかりません"), false);
    }
    bridge->setLoading(true);
    if (reload) {
        ownReload = true;
        page->triggerAction(QWebEnginePage::Reload);
    } else {
        page->load(url);
    }
}

void WebBrowser::Private::enqueue(Event e)
{
    queue.enqueue(std::move(e));
    schedulePump();
}

void WebBrowser::Private::schedulePump()
{
    if (pumpPosted || queue.isEmpty() || !gate->open())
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
    if (!gate->open() || queue.isEmpty())
        return;
    // An event of a navigation that a newer one has replaced is dropped (a dead renderer never is).
    if (queue.head().serial != navSerial && queue.head().kind != Event::RendererGone) {
        qCDebug(lcEngine) << "drop stale" << queue.head().kind << queue.head().url;
        queue.dequeue();
        schedulePump();
        return;
    }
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
            bridge->callAsync(Bridge::Table::Editor, "handleCount", {}, [answered](const QVariant &) { answered(); });
            QTimer::singleShot(Bridge::kLoadingTimeoutMs, q, answered); // a page that never answers
        }
        return;
    }
    const Event e = queue.dequeue();
    qCDebug(lcEngine) << "deliver" << e.kind << e.url;
    bool navigate = false;
    try {
        HandlerScope scope(gate);
        const QString url = e.url.toString(QUrl::FullyEncoded);
        switch (e.kind) {
        case Event::Complete:
            Q_EMIT q->DocumentComplete(url);
            break;
        case Event::Failure:
            Q_EMIT q->NavigateError(url, e.reason, e.pageKept);
            break;
        case Event::RendererGone:
            Q_EMIT q->RendererTerminated();
            break;
        case Event::PageNavigation:
            if (navigationGuard && !navigationGuard(url))
                break; // the page stays as it is
            cancelled = false;
            Q_EMIT q->BeforeNavigate2(url);
            navigate = !cancelled;
            cancelled = false;
            break;
        }
    } catch (const std::exception &ex) {
        // Handlers run inside the window's error guard; nothing may cross the event loop anyway.
        qWarning("engine event handler failed: %s", ex.what());
    }
    if (navigate && e.serial == navSerial) { // the handler may have started a navigation of its own
        ++navSerial;
        startLoad(e.url);
    }
    schedulePump();
}

WebBrowser::WebBrowser(QWidget *parent) : QObject(parent), d(std::make_unique<Private>(this))
{
    d->view = new View(parent);
    d->page = new Page(d->view);
    d->view->setPage(d->page);
    d->bridge = std::make_shared<Bridge>(d->page, d->gate);

    QWebEngineSettings *s = d->page->settings();
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);

    // Each script is made afresh: a copy of one already in the collection replaces it there.
    for (const auto &[name, source] : {std::pair{QStringLiteral("folio-engine"), Bridge::librarySource()},
                                       std::pair{QStringLiteral("folio-changes"), Bridge::changesSource()}}) {
        QWebEngineScript script;
        script.setName(name);
        script.setSourceCode(source);
        script.setWorldId(QWebEngineScript::ApplicationWorld);
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setRunsOnSubFrames(false);
        d->page->scripts().insert(script);
    }

    d->page->onNavigationRequest = [this](const QUrl &url, QWebEnginePage::NavigationType type, bool main) {
        return d->acceptNavigation(url, type, main);
    };
    d->view->onFilesDropped = [this](const QStringList &files) { Q_EMIT FilesDropped(files); };
    d->view->linkExecution = [this] { return d->linkMode(); };
    d->view->paste = [this](bool plain) { Paste(plain); };
    // A link with a target (or under a base element with one) opens in this view, as any link.
    connect(d->page, &QWebEnginePage::newWindowRequested, this,
            [this](QWebEngineNewWindowRequest &request) { d->pageNavigation(request.requestedUrl()); });
    // A file the engine cannot show becomes a download: never saved anywhere (the load reports
    // the failure).
    connect(d->page->profile(), &QWebEngineProfile::downloadRequested, this, [this](QWebEngineDownloadRequest *r) {
        if (r->page() == d->page)
            r->cancel();
    });
    m_inputFilter = std::make_unique<InputFilter>(d.get());
    m_inputFilter->watch(d->view);
    connect(d->page, &QWebEnginePage::loadingChanged, this,
            [this](const QWebEngineLoadingInfo &info) { d->loadingChanged(info); });
    connect(d->page, &QWebEnginePage::renderProcessTerminated, this, [this] {
        d->hasDocument = false;
        d->busy = false;
        d->document.reset();
        d->handles->enabledForDocument = false;
        d->handles->hide();
        d->bridge->rendererTerminated();
        d->enqueue({Private::Event::RendererGone, {}, d->navSerial, false, {}, false});
    });
    connect(d->view, &QObject::destroyed, this, [this] {
        d->bridge->detach();
        d->view = nullptr;
        d->page = nullptr;
    });
    d->gateToken = d->gate->addListener([this] {
        d->schedulePump();
        d->postFind();
    });

    d->handles = std::make_unique<ResizeHandles>(d->view, d->bridge);
    d->marks = new MatchMarks(d->view, d->bridge);
    auto look = [this] {
        d->handles->schedule();
        if (d->marks)
            d->marks->schedule();
    };
    d->bridge->afterCall = look;
    d->view->onResized = look;
    connect(d->page, &QWebEnginePage::selectionChanged, this, look);

    connect(d->page, &QWebEnginePage::scrollPositionChanged, this, look);
    connect(d->page, &QWebEnginePage::contentsSizeChanged, this, look);
}

WebBrowser::~WebBrowser()
{
    d->gate->removeListener(d->gateToken);
    d->bridge->afterCall = nullptr;
    d->handles.reset();
    d->bridge->detach();
    if (d->view && !d->view->parent())
        delete d->view;
}

QWidget *WebBrowser::widget() const { return d->view; }
const std::shared_ptr<EventGate> &WebBrowser::gate() const { return d->gate; }
QWebEnginePage *PageForTesting(const WebBrowser &browser) { return browser.d->page; }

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
    // navigation goes ahead unless the handler cancels it, also when the handler fails.
    struct Start {
        WebBrowser::Private *d;
        QUrl url;
        quint64 serial;
        ~Start()
        {
            const bool cancelled = d->cancelled;
            d->cancelled = false;
            // Not when the handler cancelled it or started another navigation itself.
            if (d->page && !cancelled && serial == d->navSerial)
                d->startLoad(url);
        }
    } start{d.get(), url, d->navSerial};
    d->cancelled = false;
    HandlerScope scope(d->gate);
    Q_EMIT BeforeNavigate2(url.toString(QUrl::FullyEncoded));
}

void WebBrowser::Refresh()
{
    if (!d->page)
        throw EngineError(QStringLiteral("Refresh: ブラウザーがありません"));
    if (!d->showingError && d->page->url().isEmpty())
        throw EngineError(QStringLiteral("Refresh: 表示しているページがありません"));
    ++d->navSerial;
    if (d->showingError) // the failed location is tried again
        d->startLoad(d->failedUrl);
    else
        d->startLoad(QUrl(), true);
}

void WebBrowser::StopLoading()
{
    if (d->page)
        d->page->triggerAction(QWebEnginePage::Stop);
}

bool WebBrowser::Busy() const { return d->busy; }
bool WebBrowser::ShowsErrorPage() const { return d->showingError; }
QString WebBrowser::LocationURL() const { return d->page->url().toString(QUrl::FullyEncoded); }
bool WebBrowser::EventsPending() const { return !d->queue.isEmpty() || d->errorPage; }
void WebBrowser::CancelNavigation() { d->cancelled = true; }
void WebBrowser::setLinkExecutionQuery(std::function<bool()> linkExecution)
{
    d->linkExecution = std::move(linkExecution);
}

void WebBrowser::setNavigationGuard(std::function<bool(const QString &)> guard)
{
    d->navigationGuard = std::move(guard);
}

std::optional<HtmlDocument> WebBrowser::Document() const
{
    if (d->bridge->isDead())
        throw RendererGoneError(QStringLiteral("Document: ページの表示プロセスが終了しました"));
    if (!d->hasDocument || d->busy || !d->page)
        return std::nullopt;
    if (d->document)
        return d->document;
    const Bridge::Reply r = d->bridge->invokeRetrying(0, QStringLiteral("document"), {}, QStringLiteral("Document"));
    if (r.id == 0)
        return std::nullopt;
    d->document = HtmlDocument(d->bridge, r.id, r.kind);
    return d->document;
}

std::optional<CompletedPage> WebBrowser::PrepareCompletedPage(bool editMode, const QString &baseElementHTML)
{
    if (d->bridge->isDead())
        throw RendererGoneError(QStringLiteral("PrepareCompletedPage: ページの表示プロセスが終了しました"));
    if (!d->hasDocument || d->busy || !d->page)
        return std::nullopt;
    // Often the first call after the page has changed, which the engine now and then leaves
    // unanswered: asked again then, which does no harm (everything it does holds when done twice).
    const QVariantMap answer = d->bridge
                                   ->invokeRetrying(0, QStringLiteral("prepareCompletedPage"),
                                                    {editMode, baseElementHTML},
                                                    QStringLiteral("HtmlDocument.prepareCompletedPage"))
                                   .value.toMap();
    CompletedPage page;
    if (const QVariant html = answer.value(QStringLiteral("html")); html.typeId() == QMetaType::QString)
        page.markup = html.toString();
    page.hasBase = answer.value(QStringLiteral("base")).toBool();
    const qint64 mark = answer.value(QStringLiteral("clean"), -1).toLongLong();
    page.markedClean = mark >= 0;
    // The clean point's fingerprint, from the markup this side has anyway; sent without a wait,
    // it is taken whenever it arrives, also after changes typed meanwhile.
    if (page.markedClean && page.markup)
        d->bridge->callAsync(Bridge::Table::Changes, "cleanPrint", {mark, MarkupPrint::of(*page.markup).toJson()});
    return page;
}

void WebBrowser::PostDesignMode(bool on)
{
    if (d->bridge->isDead())
        throw RendererGoneError(QStringLiteral("Document: ページの表示プロセスが終了しました"));
    if (d->hasDocument && !d->busy && d->page)
        d->bridge->invokeAsync(0, QStringLiteral("setDesignMode"), {on ? QStringLiteral("On") : QStringLiteral("Off")});
}

bool WebBrowser::MarkClean(std::optional<qint64> savedAt, std::optional<MarkupPrint> print)
{
    if (!d->hasDocument || !d->page)
        return true;
    const QJsonArray args{savedAt ? QJsonValue(*savedAt) : QJsonValue(),
                          print ? QJsonValue(print->toJson()) : QJsonValue()};
    const QString what = QStringLiteral("MarkClean");
    QVariant answer = d->bridge->call(Bridge::Table::Changes, "markClean", args, what);
    if (answer.isNull()) {
        // A document made before the tracker was put in place gets it now.
        d->bridge->installTracker();
        answer = d->bridge->call(Bridge::Table::Changes, "markClean", args, what);
    }
    return answer.toLongLong() >= 0;
}

ChangeState WebBrowser::Changes()
{
    if (d->bridge->isDead())
        throw RendererGoneError(QStringLiteral("Changes: ページの表示プロセスが終了しました"));
    if (!d->hasDocument || !d->page)
        return {};
    // Reading the state twice gives the same answer: it may be asked again.
    return toChangeState(d->bridge->callRetrying(Bridge::Table::Changes, "state", {}, QStringLiteral("Changes")))
        .value_or(ChangeState{});
}

void WebBrowser::ChangesAsync(std::function<void(std::optional<ChangeState>)> done)
{
    if (!d->hasDocument
        || !d->bridge->callAsync(Bridge::Table::Changes, "state", {},
                                 [done, self = QPointer<WebBrowser>(this)](const QVariant &v) {
                                     if (self)
                                         done(toChangeState(v));
                                 }))
        QTimer::singleShot(0, this, [done] { done(std::nullopt); });
}

void WebBrowser::MarkupAsync(std::function<void(std::optional<QString>, qint64)> done)
{
    if (d->bridge->isDead() || !d->page || !d->hasDocument) {
        QTimer::singleShot(0, this, [done] { done(std::nullopt, 0); });
        return;
    }
    // The markup is taken at once in the page and then fetched piece by piece, so this thread never
    // converts more than one piece in a turn of its event loop.
    struct Transfer {
        QPointer<WebBrowser> self;
        std::shared_ptr<Bridge> bridge;
        std::function<void(std::optional<QString>, qint64)> done;
        QString markup;
        qsizetype length = 0;
        qint64 generation = 0;
        QElapsedTimer since; // since the page began to read in slices
        void fail()
        {
            if (self)
                done(std::nullopt, 0);
        }
        // A big page reads its markup a slice per call, so that input reaches the page in between:
        // asked again until it has read it all.
        static void started(std::shared_ptr<Transfer> t, const QVariant &v)
        {
            const QVariantMap m = v.toMap();
            if (m.contains(QStringLiteral("w"))) {
                if (!t->self)
                    return;
                if (!t->since.isValid())
                    t->since.start();
                if (t->since.elapsed() > kMarkupWaitMs) {
                    t->bridge->callAsync(Bridge::Table::Changes, "end", {});
                    return t->fail();
                }
                QTimer::singleShot(0, t->self, [t] {
                    if (!t->self || !t->self->d->page
                        || !t->bridge->callAsync(Bridge::Table::Changes, "poll", {},
                                                 [t](const QVariant &answer) { started(t, answer); }))
                        t->fail();
                });
                return;
            }
            if (!m.contains(QStringLiteral("n")))
                return t->fail(); // another document by now
            t->length = m.value(QStringLiteral("n")).toLongLong();
            t->generation = m.value(QStringLiteral("g")).toLongLong();
            t->markup.reserve(t->length);
            next(t);
        }
        static void next(std::shared_ptr<Transfer> t)
        {
            if (!t->self || !t->self->d->page)
                return;
            if (t->markup.size() >= t->length) {
                t->bridge->callAsync(Bridge::Table::Changes, "end", {});
                if (t->self)
                    t->done(std::move(t->markup), t->generation);
                return;
            }
            t->bridge->callAsync(Bridge::Table::Changes, "piece", {t->markup.size(), kMarkupPiece},
                                 [t](const QVariant &v) {
                                     if (v.typeId() != QMetaType::QString || v.toString().isEmpty())
                                         return t->fail(); // another document by now
                                     t->markup += v.toString();
                                     next(t);
                                 });
        }
    };
    auto t = std::make_shared<Transfer>();
    t->self = this;
    t->bridge = d->bridge;
    t->done = std::move(done);
    d->bridge->callAsync(Bridge::Table::Changes, "begin", {}, [t](const QVariant &v) { Transfer::started(t, v); });
}

void WebBrowser::setPasteHandler(std::function<bool(const QMimeData &, bool)> handler)
{
    d->view->beforePaste = [this, handler = std::move(handler)](const QMimeData &data, bool plain) {
        if (!handler || !d->hasDocument || d->busy || (d->linkExecution && d->linkExecution()))
            return false;
        try {
            return handler(data, plain);
        } catch (const std::exception &ex) { // the handler runs in the window's error guard
            qWarning("paste handler failed: %s", ex.what());
            return true;
        }
    };
}

void WebBrowser::Paste(bool plain)
{
    if (!d->page)
        return;
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    if (data && d->view->beforePaste && d->view->beforePaste(*data, plain))
        return;
    d->page->triggerAction(plain ? QWebEnginePage::PasteAndMatchStyle : QWebEnginePage::Paste);
}

void WebBrowser::setCallTimeout(int ms) { d->bridge->setTimeout(ms); }
int WebBrowser::callTimeout() const { return d->bridge->timeout(); }

quint64 WebBrowser::callCount() const { return d->bridge->callCount(); }

QVariant EvaluateForTesting(WebBrowser &browser, const QString &script) { return browser.d->bridge->evaluate(script); }
void SetRetryAfterForTesting(WebBrowser &browser, int ms) { browser.d->bridge->setRetryAfter(ms); }

void WebBrowser::FindText(const QString &text, bool backward, bool caseSensitive)
{
    if (!d->page)
        return;
    QWebEnginePage::FindFlags flags;
    if (backward)
        flags |= QWebEnginePage::FindBackward;
    if (caseSensitive)
        flags |= QWebEnginePage::FindCaseSensitively;
    const quint64 serial = ++d->findSerial;
    // Nothing to find in while a page loads or an error page shows: no matches.
    if (text.isEmpty() || !d->hasDocument || d->busy) {
        d->page->findText(QString());
        d->reportFind(0, 0);
        return;
    }
    // The engine answers a find that a newer one replaces at once, with no matches: not reported,
    // or the bar would say "not found" while the newer one counts.
    d->page->findText(text, flags, [self = QPointer<WebBrowser>(this), serial](const QWebEngineFindTextResult &result) {
        if (self && serial == self->d->findSerial)
            self->d->reportFind(result.activeMatch(), result.numberOfMatches());
    });
}

void WebBrowser::ShowFirstMatch(const QString &text, bool caseSensitive)
{
    auto report = [self = QPointer<WebBrowser>(this), text, caseSensitive](bool found, bool answered) {
        if (!self)
            return;
        self->d->firstMatches.enqueue({text, caseSensitive, found, answered});
        self->d->postFind();
    };
    if (text.isEmpty() || !d->hasDocument || d->busy
        || !d->bridge->callAsync(Bridge::Table::Editor, "showFirstMatch", {text, caseSensitive},
                                 [report](const QVariant &v) { report(v.toBool(), !v.isNull()); }))
        QTimer::singleShot(0, this, [report] { report(false, true); });
}

void WebBrowser::FindFromShownMatch(const QString &text, bool caseSensitive)
{
    d->bridge->callAsync(Bridge::Table::Editor, "caretAtShownMatch", {});
    FindText(text, false, caseSensitive);
    d->bridge->callAsync(Bridge::Table::Editor, "reselectShownMatch", {});
}

QString WebBrowser::SelectedText() const { return d->page ? d->page->selectedText() : QString(); }

void WebBrowser::StopFinding(std::function<void()> settled)
{
    ++d->findSerial;
    d->findResult.reset();
    if (d->marks)
        d->marks->setActive(false);
    if (d->page)
        d->page->findText(QString());
    if (!settled)
        return;
    // A call into the page runs there after the stop (the two share the frame's channel, which
    // keeps their order; the focus comes by the input's, which overtakes it). Whichever of its
    // answer and the time limit comes first runs `settled`.
    auto pending = std::make_shared<std::function<void()>>(std::move(settled));
    auto run = [pending] {
        if (!*pending)
            return;
        const std::function<void()> f = std::exchange(*pending, nullptr);
        f();
    };
    if (!d->hasDocument || d->busy
        || !d->bridge->callAsync(Bridge::Table::Editor, "selectionType", {}, [run](const QVariant &) { run(); }))
        return QTimer::singleShot(0, this, run);
    QTimer::singleShot(kStopSettleMs, this, run);
}

int WebBrowser::CountMatches(const QString &text, bool caseSensitive)
{
    auto doc = Document();
    if (!doc || text.isEmpty())
        return -1;
    return doc->runCommand("countMatches", {text, caseSensitive}).toInt();
}

void WebBrowser::StepMatch(const QString &text, bool caseSensitive, bool backward, bool fromStart)
{
    auto doc = Document();
    const QVariantMap result = doc && !text.isEmpty()
                                   ? doc->runCommand("stepMatch", {text, caseSensitive, backward, fromStart}).toMap()
                                   : QVariantMap();
    if (d->marks)
        d->marks->setActive(true);
    d->reportFind(result.value(QStringLiteral("current")).toInt(), result.value(QStringLiteral("count")).toInt());
}

int WebBrowser::ReplaceSelection(const QString &text, const QString &replacement, bool caseSensitive)
{
    auto doc = Document();
    if (!doc)
        return 0;
    return doc->runCommand("replaceSelection", {text, replacement, caseSensitive}).toInt();
}

int WebBrowser::ReplaceAll(const QString &text, const QString &replacement, bool caseSensitive)
{
    auto doc = Document();
    if (!doc)
        return 0;
    return doc->runCommand("replaceAll", {text, replacement, caseSensitive}).toInt();
}

void WebBrowser::SetZoomFactor(qreal factor)
{
    if (d->view)
        d->view->setZoomFactor(qBound(0.25, factor, 5.0));
}

qreal WebBrowser::ZoomFactor() const { return d->view ? d->view->zoomFactor() : 1.0; }

namespace {
// The selection is taken off the page for the time it prints (it would be printed with it) and
// given back afterwards; the handles are widgets over the view, never printed.
struct HiddenSelection {
    std::optional<HtmlDocument> doc;
    explicit HiddenSelection(std::optional<HtmlDocument> d) : doc(std::move(d))
    {
        if (doc)
            doc->runCommand("hideSelection");
    }
    void restore()
    {
        if (doc)
            try {
                doc->runCommand("showSelection");
            } catch (...) {
                // The page went away meanwhile: there is no selection to give back.
            }
        doc.reset();
    }
};
} // namespace

void WebBrowser::Print(QPrinter *printer, std::function<void(bool)> done)
{
    if (!d->view || !d->hasDocument || d->busy)
        throw EngineError(QStringLiteral("印刷するページがありません"));
    auto hidden = std::make_shared<HiddenSelection>(Document());
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(d->view, &QWebEngineView::printFinished, this, [hidden, connection, done](bool ok) {
        QObject::disconnect(*connection);
        hidden->restore();
        done(ok);
    });
    d->view->print(printer);
}

void WebBrowser::PrintToPdf(const QString &filePath, std::function<void(bool)> done)
{
    if (!d->page || !d->hasDocument || d->busy)
        throw EngineError(QStringLiteral("PDF に書き出すページがありません"));
    auto hidden = std::make_shared<HiddenSelection>(Document());
    const QPageLayout layout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(10, 10, 10, 10),
                             QPageLayout::Millimeter);
    // Written by the editor, not the engine: replaced as a whole, so a failure leaves any old file.
    d->page->printToPdf(
        [hidden, filePath, done, self = QPointer<WebBrowser>(this)](const QByteArray &pdf) {
            // Not inside the engine's answer: a call into the page made there is never answered.
            if (!self)
                return;
            QTimer::singleShot(0, self, [hidden, filePath, done, pdf] {
                hidden->restore();
                bool ok = !pdf.isEmpty();
                if (ok) {
                    QSaveFile file(filePath);
                    ok = file.open(QIODevice::WriteOnly) && file.write(pdf) == pdf.size() && file.commit();
                }
                done(ok);
            });
        },
        layout);
}

} // namespace folio::engine
