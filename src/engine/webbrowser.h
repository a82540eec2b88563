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
//  - The page moves only through the editor: every main-frame navigation the engine would start by
//    itself (its history, reloads, redirects such as a refresh element, new windows) is refused.
//    In link-execution mode a followed link, also one with a target, is reported and started as
//    above; the mouse's back/forward buttons and the engine's history keys become
//    BackForwardPressed. In edit mode the page starts nothing.
//  - Every engine event belongs to one navigation; an event of a navigation that a newer one has
//    replaced is dropped. From the start of a main-frame load until its end there is no document.
//  - A load that fails shows a page of the layer's own (no document; NavigateError tells why). A
//    file the engine would only download leaves the page shown as it was (NavigateError with
//    pageKept). Folders are never shown: the engine's listing is no page to edit.
//  - Engine events that arrive while a synchronous DOM call waits, or while a guarded handler runs
//    (a HandlerScope of this browser's gate), are delivered after the running handler returns.
//  - A synchronous call made while a load is under way (from Navigate/Refresh until the load ends)
//    can stall inside the engine; such calls give up after a few seconds with an error instead of
//    the full call timeout.
//  - Pictures selected in design mode get resize handles (widgets over the view, never part of
//    the document) once the page has run execCommand("enableObjectResizing", false, true).

#include "dom.h"
#include "eventgate.h"
#include "markupprint.h"

#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QMimeData;
class QPrinter;
class QWidget;
class QWebEnginePage;

namespace folio::engine {

// Whether the document differs from its clean point (the last MarkClean), and a count that grows
// with every change.
struct ChangeState {
    bool modified = false;
    qint64 generation = 0;
};

// What the editor does to a page that has completed, as one call: in edit mode design mode "On"
// (raises) and object resizing (its failures dropped), then the base element when the page has
// none (raises). It gives the document element's markup (none without one) and whether the page
// then has a base element. The page as it then is becomes the change tracker's clean point in the
// same call (markedClean; see WebBrowser::MarkClean), unless the page has no tracker.
struct CompletedPage {
    std::optional<QString> markup;
    bool markedClean = false;
    bool hasBase = false;
};

class WebBrowser : public QObject {
    Q_OBJECT
public:
    explicit WebBrowser(QWidget *parent = nullptr);
    ~WebBrowser() override;

    QWidget *widget() const; // the view to place in the window
    // This browser's event gate: handlers that call into its page run in a scope of it.
    const std::shared_ptr<EventGate> &gate() const;

    // URL text, or a plain local path (no scheme). Throws EngineError on an unusable target.
    void Navigate(const QString &urlOrPath);
    void Refresh();
    // Stops the main-frame load under way (the progress window's button).
    void StopLoading();
    // None until a page has loaded, while a main-frame load runs, and while an error page shows.
    std::optional<HtmlDocument> Document() const;
    // Prepares the page that has just completed (see CompletedPage), without a document handle:
    // none while there is no document. Throws EngineError.
    std::optional<CompletedPage> PrepareCompletedPage(bool editMode, const QString &baseElementHTML);
    // Switches the document's design mode without waiting for the page: calls made after it find
    // it switched. Nothing without a document; a failure in the page is dropped. Throws
    // RendererGoneError.
    void PostDesignMode(bool on);
    // A main-frame load is under way.
    bool Busy() const;
    // The view shows the layer's error page of a failed load.
    bool ShowsErrorPage() const;
    // The address of the page shown, fully encoded (what its relative references resolve against
    // when it has no base element).
    QString LocationURL() const;
    // Engine events wait for their delivery (a handler runs, or the event loop has not come
    // round yet).
    bool EventsPending() const;
    // Called from a BeforeNavigate2 handler: the navigation being reported does not start.
    void CancelNavigation();
    // Tells the layer the editor's mode: true in link-execution mode (links may be followed, the
    // context menu offers copying only). Without it the layer behaves as in link-execution mode.
    void setLinkExecutionQuery(std::function<bool()> linkExecution);

    // Asked, with the target, before a navigation that the page starts is reported: false drops it
    // and the page stays as it is.
    void setNavigationGuard(std::function<bool(const QString &url)> guard);

    // Asked in edit mode before the engine takes a paste (its keys, the context menu's items) or a
    // drop of markup, with what it brings and whether only its text is wanted: true when the
    // handler has taken it (the engine then takes nothing). A handler that throws ends the paste.
    void setPasteHandler(std::function<bool(const QMimeData &data, bool plain)> handler);
    // The engine's paste of the clipboard at the selection (plain: its text only), after the paste
    // handler, as the context menu's items start it.
    void Paste(bool plain);

    // Milliseconds a synchronous DOM call may wait before it fails.
    void setCallTimeout(int ms);
    int callTimeout() const;
    // Synchronous calls into the page made so far (benchmarks count them per command).
    quint64 callCount() const;

    // The document as it is now is the clean point (loaded, saved or replaced). Undo and redo that
    // lead back to it make it clean again. With `savedAt`, the generation at which the saved markup
    // was read: a change since then keeps the document changed, and false is answered. `print`:
    // the fingerprint of the markup at the clean point (the markup read at `savedAt`), when the
    // caller has it; otherwise the page reads its markup once in this call, so that no keystroke
    // has to. A page that PrepareCompletedPage marked needs no call.
    // Throws EngineError.
    bool MarkClean(std::optional<qint64> savedAt = std::nullopt, std::optional<MarkupPrint> print = std::nullopt);
    // Asks the page at once. Throws EngineError.
    ChangeState Changes();
    // The same without waiting on this thread: `done` runs later from the event loop, with nothing
    // when the page did not answer.
    void ChangesAsync(std::function<void(std::optional<ChangeState>)> done);
    // The document element's outer markup without waiting on this thread: the page hands it over in
    // pieces and `done` gets it whole, with the change count it belongs to, or nothing when the
    // document went away meanwhile. A big page reads its markup a slice per call, with the page's
    // input handled in between; after a change made then, the rest is read at once (the markup is
    // always one state of the page).
    void MarkupAsync(std::function<void(std::optional<QString> markup, qint64 generation)> done);
    // Characters per piece: each piece is a round trip to the renderer, which on a loaded machine
    // costs far more than converting a larger piece here (a 10 MB page: 7 s in 40 pieces, 0.9 s in 10).
    static constexpr int kMarkupPiece = 1 << 20;
    static constexpr int kMarkupWaitMs = 60000; // a read that has not ended by then has failed

    // Finding with the engine's own find: every match is highlighted and the current one marked;
    // the view scrolls to it. FindFinished reports the outcome. An empty text ends finding.
    void FindText(const QString &text, bool backward, bool caseSensitive);
    // The editor's quick look for a match, for a page too big to wait for the engine's count: the
    // first match at or after the selection's start (round the end) is selected and scrolled to,
    // without this thread waiting. FirstMatchShown reports it. The engine's FindText, started
    // afterwards, goes on from that match.
    void ShowFirstMatch(const QString &text, bool caseSensitive);
    // FindText from the match ShowFirstMatch selected (it is the engine's first), which stays
    // selected while the engine counts.
    void FindFromShownMatch(const QString &text, bool caseSensitive);
    // The text selected in the page, as the reader sees it.
    QString SelectedText() const;
    // Ends finding: the highlights go and the current match, in an editable page, stays selected.
    // `settled` (if any) runs from the event loop once the page has done so (or has not answered
    // within a few seconds). Give the view the focus only then: the focus reaches the page ahead
    // of the stop, and a focused editable page with no selection takes a caret at its start,
    // which the stop then keeps instead of selecting the match.
    void StopFinding(std::function<void()> settled = {});
    static constexpr int kStopSettleMs = 3000;
    // The editor's own finding, for matches the engine's find misses (across ruby bases): the
    // number of matches (-1 where the page has no ruby and the engine's count holds), and a step
    // to the next or previous match, which it selects and scrolls to; FindFinished reports it.
    // Throws EngineError.
    int CountMatches(const QString &text, bool caseSensitive);
    void StepMatch(const QString &text, bool caseSensitive, bool backward, bool fromStart);
    // Replacing in the page, as one step of its undo history each: the selection when it is a
    // match (returns 1), or every match (returns their number). Throws EngineError.
    int ReplaceSelection(const QString &text, const QString &replacement, bool caseSensitive);
    int ReplaceAll(const QString &text, const QString &replacement, bool caseSensitive);

    // The page's zoom (the view only: the document never changes).
    void SetZoomFactor(qreal factor);
    qreal ZoomFactor() const;

    // The page as it looks, without the editor's selection and resize handles: on `printer`, or
    // into a PDF file. `done` runs from the event loop with the outcome. The document is not
    // changed.
    void Print(QPrinter *printer, std::function<void(bool ok)> done);
    void PrintToPdf(const QString &filePath, std::function<void(bool ok)> done);

Q_SIGNALS:
    void BeforeNavigate2(const QString &url);
    void DocumentComplete(const QString &url);
    // A main-frame load failed. `reason` is for the user; with pageKept the page shown before
    // stays (and is still the document), otherwise the layer's error page shows.
    void NavigateError(const QString &url, const QString &reason, bool pageKept);
    // Link-execution mode: the user asked the engine to go back (-1) or forward (+1) in its history.
    void BackForwardPressed(int step);
    // Outcome of FindText: the current match (1-based, 0 for none) and the number of matches.
    // Only the latest FindText is answered: one that a newer find or StopFinding replaced is not.
    void FindFinished(int current, int count);
    // Outcome of ShowFirstMatch for `text` (and its letter case): whether a match is selected now;
    // `answered` is false when the page did not answer (gone, or another document by now).
    void FirstMatchShown(const QString &text, bool caseSensitive, bool found, bool answered);
    // Local files dropped on the view; the view never opens them itself.
    void FilesDropped(const QStringList &paths);
    // The page's renderer process has gone (crashed, killed, out of memory); delivered like the
    // other events, after the running handler. Calls fail at once until a page is loaded again.
    void RendererTerminated();
    // A main-frame load of the view starts or ends (also the layer's own error page), for showing
    // progress only. Sent at once, not held back like the events above: a receiver must not call
    // into the page.
    void LoadStarted(const QString &url);
    void LoadEnded(bool ok);

private:
    friend QWebEnginePage *PageForTesting(const WebBrowser &browser);
    friend QVariant EvaluateForTesting(WebBrowser &browser, const QString &script);
    friend void SetRetryAfterForTesting(WebBrowser &browser, int ms);
    class Private;
    class InputFilter;
    std::unique_ptr<Private> d;
    std::unique_ptr<InputFilter> m_inputFilter;
};

} // namespace folio::engine
