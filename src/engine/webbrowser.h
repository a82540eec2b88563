#pragma once
// The browser control: one web view, navigation with synchronous before-navigate, document-complete
// after a page has loaded, and the current document.
//
// Event rules:
//  - Navigate(text) emits BeforeNavigate2 for that navigation before it returns, exactly once.
//  - A navigation the page starts (a followed link) is refused inside the engine, its
//    BeforeNavigate2 is emitted from the top of the event loop while the old page is still there,
//    and the layer then starts it again itself (not reported a second time).
//  - DocumentComplete comes from the main frame's successful load, with the URL fully encoded.
//  - Engine events that arrive while a synchronous DOM call waits, or while a guarded handler runs
//    (see HandlerScope), are delivered after the running handler returns.
//  - A synchronous call made while a load is under way (from Navigate/Refresh until the load ends)
//    can stall inside the engine; such calls give up after a few seconds with an error instead of
//    the full call timeout.
//  - Pictures selected in design mode get resize handles (widgets over the view, never part of
//    the document) once the page has run execCommand("enableObjectResizing", false, true).

#include "dom.h"

#include <QObject>
#include <QStringList>
#include <memory>
#include <optional>

class QWidget;
class QWebEngineView;
class QWebEnginePage;

namespace folio::engine {

// Marks "a handler is running". While any scope is alive, engine events wait in a queue; they are
// delivered in order once the outermost scope ends and control is back at the event loop.
class HandlerScope {
public:
    HandlerScope();
    ~HandlerScope();
    HandlerScope(const HandlerScope &) = delete;
    HandlerScope &operator=(const HandlerScope &) = delete;
    static bool active();
};

class WebBrowser : public QObject {
    Q_OBJECT
public:
    explicit WebBrowser(QWidget *parent = nullptr);
    ~WebBrowser() override;

    QWidget *widget() const; // the view to place in the window
    QWebEngineView *view() const;
    QWebEnginePage *page() const;

    // URL text, or a plain local path (no scheme). Throws EngineError on an unusable target.
    void Navigate(const QString &urlOrPath);
    void Refresh();
    // None until a page has loaded (and after a failed load).
    std::optional<HtmlDocument> Document() const;

    // Milliseconds a synchronous DOM call may wait before it fails.
    void setCallTimeout(int ms);

    // Runs a script in the editor's isolated world and returns its value (tests, diagnostics).
    // Throws EngineError on a script error, a timeout or a dead renderer.
    QVariant evaluate(const QString &script);

Q_SIGNALS:
    void BeforeNavigate2(const QString &url);
    void DocumentComplete(const QString &url);
    // Local files dropped on the view; the view never opens them itself.
    void FilesDropped(const QStringList &paths);

private:
    class Private;
    std::unique_ptr<Private> d;
};

} // namespace folio::engine
