#pragma once
// EngineFixture: a real browser in a shown top-level widget (offscreen), for suites that need a
// document. Make one per test (or per suite with init/cleanup), then:
//   fx.load("<p id=a>text</p>")           writes page.html (UTF-8) into a temporary folder, navigates to
//                                          it and waits for DocumentComplete; returns the reported URL
//   fx.loadFile(path), fx.path("x.html")  open a file of your own; a path inside the temporary folder
//   fx.document()                          the current HtmlDocument (QFAIL-style throw when none)
//   fx.eval("document.title")              one line of JavaScript in the editor's isolated world
//   fx.setSelection("#a", 1, 3)            select characters 1..3 of #a's text; (sel, n, n) is a caret;
//   fx.selectNode("img")                   select the element itself (an object selection)
//   fx.click("#link")                      a real mouse click at the element's centre; use it to follow
//                                          links: a navigation the page starts inside a waiting call
//                                          (eval("a.click()")) can stall the next calls, a real click cannot
//   fx.waitFor(spy) / fx.waitForComplete() wait for signals (true when they came in time); a wait
//                                          for a page ends early when its load fails instead
//   fx.settle()                            the barrier before checking that nothing happened
// Link tests with folio_engine and register the suite with ENGINE. Creating the first fixture sets
// QTWEBENGINE_DISABLE_SANDBOX when running as root, so `ctest` works without the scripts.

#include "engine/testaccess.h"
#include "engine/webbrowser.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>
#include <QWidget>
#include <memory>
#include <stdexcept>
#include <unistd.h>
#include <utility>

namespace folio::test {

namespace detail {
// Before QApplication exists: the engine wants shared GL contexts; as root, no sandbox.
inline const bool engineEnvironmentReady = [] {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    return true;
}();

inline QString jsString(const QString &s)
{
    const QByteArray json = QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}
} // namespace detail

class EngineFixture {
public:
    static constexpr int kTimeoutMs = 30000;

    EngineFixture() : m_window(std::make_unique<QWidget>()), m_browser(new engine::WebBrowser(m_window.get()))
    {
        m_window->resize(800, 600);
        m_browser->widget()->setGeometry(0, 0, 800, 600);
        m_window->show();
    }

    QWidget &window() { return *m_window; }
    engine::WebBrowser &browser() { return *m_browser; }
    QString dir() const { return m_dir.path(); }
    QString path(const QString &fileName) const { return m_dir.filePath(fileName); }

    // Writes the markup as UTF-8 into the temporary folder, opens it and waits for
    // DocumentComplete. Returns the URL it reported (empty when it did not come). A page that did
    // not come fails the next call that needs the document, so the URL may be left unused.
    QString load(const QString &html, const QString &fileName = QStringLiteral("page.html"))
    {
        QFile f(path(fileName));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw std::runtime_error("cannot write test page");
        f.write(html.toUtf8());
        f.close();
        return loadFile(path(fileName));
    }

    QString loadFile(const QString &pathOrUrl)
    {
        return completeAfter(*m_browser, [&] { m_browser->Navigate(pathOrUrl); });
    }

    // Runs `action` (which starts a navigation) and waits for its end: the URL that
    // DocumentComplete reported, or empty when the load failed (NavigateError) or nothing came in
    // time. A failed load never completes, so its wait ends with the failure, not the timeout.
    template <class F>
    [[nodiscard]] static QString completeAfter(engine::WebBrowser &browser, F &&action, int timeoutMs = kTimeoutMs)
    {
        QSignalSpy complete(&browser, &engine::WebBrowser::DocumentComplete);
        QSignalSpy failed(&browser, &engine::WebBrowser::NavigateError);
        // An event loop that either signal ends, as QSignalSpy::wait does for one.
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        QObject::connect(&browser, &engine::WebBrowser::DocumentComplete, &loop, &QEventLoop::quit);
        QObject::connect(&browser, &engine::WebBrowser::NavigateError, &loop, &QEventLoop::quit);
        std::forward<F>(action)();
        if (complete.isEmpty() && failed.isEmpty()) {
            timer.start(timeoutMs);
            loop.exec();
        }
        return complete.isEmpty() ? QString() : complete.first().at(0).toString();
    }

    engine::HtmlDocument document()
    {
        auto doc = m_browser->Document();
        if (!doc)
            throw std::runtime_error("no document loaded");
        return *doc;
    }

    QVariant eval(const QString &js) { return engine::EvaluateForTesting(*m_browser, js); }

    // Selects characters [start, end) of the element's text (a caret when end < 0 or end == start).
    void setSelection(const QString &selector, int start, int end = -1)
    {
        eval(QStringLiteral(R"JS((function(){
            var el = document.querySelector(%1), start = %2, end = %3 < 0 ? %2 : %3;
            if (!el) throw new Error('no element ' + %1);
            var r = document.createRange(), w = document.createTreeWalker(el, NodeFilter.SHOW_TEXT), n, pos = 0;
            var startSet = false;
            r.setStart(el, 0);
            while ((n = w.nextNode())) {
                var len = n.data.length;
                if (!startSet && start <= pos + len) { r.setStart(n, start - pos); startSet = true; }
                if (startSet && end <= pos + len) { r.setEnd(n, end - pos); break; }
                pos += len;
            }
            __folio.selectRange(r);
        })())JS")
                 .arg(detail::jsString(selector))
                 .arg(start)
                 .arg(end));
    }

    // Selects the element itself, as a click on a picture in design mode does.
    void selectNode(const QString &selector)
    {
        eval(QStringLiteral("__folio.selectElement(document.querySelector(%1))").arg(detail::jsString(selector)));
    }

    // A real left click at the centre of the first element the selector finds.
    void click(const QString &selector)
    {
        const QVariantList r = eval(QStringLiteral("(function(){var e = document.querySelector(%1);"
                                                   "if (!e) throw new Error('no element ' + %1);"
                                                   "e.scrollIntoView({block: 'center'});"
                                                   "var b = e.getBoundingClientRect();"
                                                   "return [b.left + b.width / 2, b.top + b.height / 2];})()")
                                        .arg(detail::jsString(selector)))
                                   .toList();
        QWidget *target = m_browser->widget()->focusProxy();
        if (!target || r.size() != 2)
            throw std::runtime_error("cannot click");
        QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(qRound(r.at(0).toDouble()), qRound(r.at(1).toDouble())));
    }

    // Waits until the page and its frames have loaded and every engine event has been delivered:
    // from then on nothing more comes unless something new starts. True when it came in time.
    [[nodiscard]] static bool settle(engine::WebBrowser &browser, int timeoutMs = kTimeoutMs)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            if (!browser.Busy() && !browser.EventsPending() && !browser.gate()->handlerRunning()) {
                bool loaded = true;
                try {
                    loaded = engine::EvaluateForTesting(
                                 browser,
                                 QStringLiteral(
                                     "document.readyState === 'complete' && Array.from(document.querySelectorAll("
                                     "'iframe')).every(f => !f.contentDocument || f.contentDocument.readyState === "
                                     "'complete')"))
                                 .toBool();
                } catch (const std::exception &) {
                    loaded = false;
                }
                // One more turn of the event loop for anything the page has just reported, and one
                // more round trip: what the layer asked the page meanwhile (resize handles, change
                // state) has been answered before this one is.
                QTest::qWait(1);
                if (loaded) {
                    try {
                        engine::EvaluateForTesting(browser, QStringLiteral("0"));
                    } catch (const std::exception &) {
                        loaded = false;
                    }
                }
                if (loaded && !browser.Busy() && !browser.EventsPending())
                    return true;
            } else {
                QTest::qWait(10);
            }
        }
        return false;
    }
    [[nodiscard]] bool settle() { return settle(*m_browser); }

    // True when the spy has at least `count` signals, waiting for them up to the timeout.
    [[nodiscard]] static bool waitFor(QSignalSpy &spy, int count = 1, int timeoutMs = kTimeoutMs)
    {
        QElapsedTimer t;
        t.start();
        while (spy.count() < count) {
            const int left = timeoutMs - int(t.elapsed());
            if (left <= 0 || !spy.wait(left))
                return spy.count() >= count;
        }
        return true;
    }

    // Waits for the next DocumentComplete and returns its URL (empty on a failed load or timeout).
    [[nodiscard]] QString waitForComplete(int timeoutMs = kTimeoutMs)
    {
        return completeAfter(
            *m_browser, [] {}, timeoutMs);
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QWidget> m_window;
    engine::WebBrowser *m_browser;
};

} // namespace folio::test
