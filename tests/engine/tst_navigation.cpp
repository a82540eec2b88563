// The browser control over the real engine: when before-navigate and document-complete come, how
// events wait for running handlers, URLs of awkward file names, timeouts, a dead renderer, drops.

#include "common/enginefixture.h"
#include "engine/testaccess.h"
#include "errors/errors.h"
#include "workspace/workspace.h"

#include <QDateTime>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <csignal>
#include <functional>

using namespace folio;
using namespace folio::engine;
using folio::test::EngineFixture;

using Action = std::function<void(EngineFixture &)>;
Q_DECLARE_METATYPE(Action)

namespace {
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QString fileName(const QString &url) { return url.mid(url.lastIndexOf(QLatin1Char('/')) + 1); }

// The text of the page shown, or "-" when there is none.
QString pageText(EngineFixture &fx)
{
    const auto doc = fx.browser().Document();
    return doc ? fx.eval(QStringLiteral("document.body.textContent")).toString().simplified() : QStringLiteral("-");
}
} // namespace

class TestNavigation : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void eventOrder_data();
    void eventOrder();
    void eventsWaitForHandlerScope();
    void eventsWaitForSynchronousCall();
    void gatesBelongToTheirBrowser();
    void urlRoundTrip_data();
    void urlRoundTrip();
    void unusableTargets_data();
    void unusableTargets();
    void timeoutThenRecovers();
    void deadRendererIsAnError();
    void pageScriptsOffLocalFilesOn();
    void fileDropsNeverNavigate();
};

// ---- before-navigate and document-complete ----------------------------------------------------

void TestNavigation::eventOrder_data()
{
    QTest::addColumn<Action>("action");
    QTest::addColumn<bool>("completes");
    // Events in order; "returned" marks where the action's call returned. A before-navigate entry
    // carries the text of the page that could be read in its handler.
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("Navigate to a path") << Action([](EngineFixture &f) {
        f.browser().Navigate(f.path("b.html"));
    }) << true << QStringList{"before b.html [page A]", "returned", "complete b.html [page B]"};
    QTest::newRow("Navigate to a URL") << Action([](EngineFixture &f) {
        f.browser().Navigate(QUrl::fromLocalFile(f.path("b.html")).toString());
    }) << true << QStringList{"before b.html [page A]", "returned", "complete b.html [page B]"};
    QTest::newRow("followed link") << Action([](EngineFixture &f) { f.click(QStringLiteral("#toB")); }) << true
                                   << QStringList{"returned", "before b.html [page A]", "complete b.html [page B]"};
    QTest::newRow("Refresh") << Action([](EngineFixture &f) { f.browser().Refresh(); }) << true
                             << QStringList{"returned", "complete a.html [page A]"};
    QTest::newRow("missing file") << Action([](EngineFixture &f) { f.browser().Navigate(f.path("none.html")); })
                                  << false << QStringList{"before none.html [page A]", "returned"};
    QTest::newRow("same-page fragment") << Action([](EngineFixture &f) { f.click(QStringLiteral("#toFrag")); }) << false
                                        << QStringList{"returned"};
    QTest::newRow("subframe") << Action([](EngineFixture &f) {
        f.eval(QStringLiteral("document.getElementById('frame').src = 'c.html'"));
    }) << false << QStringList{"returned"};
    QTest::newRow("about:blank") << Action([](EngineFixture &f) {
        f.browser().Navigate(QStringLiteral("about:blank"));
    }) << true << QStringList{"before about:blank [page A]", "returned", "complete about:blank []"};
}

void TestNavigation::eventOrder()
{
    QFETCH(Action, action);
    QFETCH(bool, completes);
    QFETCH(QStringList, expected);

    EngineFixture fx;
    writeFile(fx.path("b.html"), "<p>page B</p>");
    writeFile(fx.path("c.html"), "<p>page C</p>");
    fx.load(QStringLiteral("<p>page A <a id=toB href='b.html'>b</a> <a id=toFrag href='#f'>f</a></p>"
                           "<iframe id=frame src='b.html'></iframe><p id=f>f</p>"),
            QStringLiteral("a.html"));
    QVERIFY(fx.settle()); // the frame's own load
    fx.eval(QStringLiteral("document.getElementById('frame').remove(); document.body.appendChild("
                           "Object.assign(document.createElement('iframe'), {id: 'frame'}))"));

    QStringList log;
    auto text = [&fx] {
        const QString t = pageText(fx);
        return t == QLatin1String("-") ? t : t.section(QLatin1Char(' '), 0, 1);
    };
    connect(&fx.browser(), &WebBrowser::BeforeNavigate2, this, [&](const QString &url) {
        QVERIFY(fx.browser().gate()->handlerRunning());
        log << QStringLiteral("before %1 [%2]").arg(fileName(url), text());
    });
    connect(&fx.browser(), &WebBrowser::DocumentComplete, this, [&](const QString &url) {
        QVERIFY(fx.browser().gate()->handlerRunning());
        log << QStringLiteral("complete %1 [%2]").arg(fileName(url), text());
    });
    QSignalSpy complete(&fx.browser(), &WebBrowser::DocumentComplete);
    action(fx);
    log << QStringLiteral("returned");
    if (completes)
        QVERIFY(fx.waitFor(complete));
    QVERIFY(fx.settle()); // nothing more may follow
    QCOMPARE(log, expected);
    QCOMPARE(fx.browser().Document().has_value(),
             completes || QTest::currentDataTag() != QLatin1String("missing file"));
    if (!completes) // whatever happened, the view still navigates
        QVERIFY(!fx.load(QStringLiteral("<p>again</p>"), QStringLiteral("again.html")).isEmpty());
}

void TestNavigation::eventsWaitForHandlerScope()
{
    EngineFixture fx;
    writeFile(fx.path("b.html"), "<p>B</p>");
    fx.load(QStringLiteral("<p>A</p>"));
    QStringList log;
    bool inHandler = false;
    connect(&fx.browser(), &WebBrowser::DocumentComplete, this, [&](const QString &url) {
        QVERIFY(!inHandler);
        inHandler = true;
        log << fileName(url);
        QTest::qWait(50); // the next event may not start inside this one
        inHandler = false;
    });
    int loads = 0; // successful main-frame loads
    connect(&fx.browser(), &WebBrowser::LoadEnded, this, [&](bool ok) { loads += ok; });
    {
        HandlerScope outer(fx.browser().gate());
        {
            HandlerScope inner(fx.browser().gate());
            fx.browser().Navigate(fx.path("b.html"));
            QTRY_COMPARE(loads, 1);
            // The event waits in the queue, also through a round trip to the page.
            QTRY_VERIFY(fx.browser().EventsPending());
            fx.eval(QStringLiteral("0"));
        }
        QCOMPARE(log, QStringList());
        fx.browser().Refresh();
        QTRY_COMPARE(loads, 2);
        QTRY_VERIFY(fx.browser().EventsPending());
        fx.eval(QStringLiteral("0"));
        QCOMPARE(log, QStringList());
    }
    // Delivered from the event loop, not from the scope's end; the first load's event belongs to a
    // navigation the reload has replaced, so it is dropped.
    QCOMPARE(log, QStringList());
    QVERIFY(fx.settle());
    QCOMPARE(log, QStringList{"b.html"});
}

void TestNavigation::eventsWaitForSynchronousCall()
{
    EngineFixture fx;
    writeFile(fx.path("b.html"), "<p>B</p>");
    fx.load(QStringLiteral("<p>A</p>"));
    QSignalSpy complete(&fx.browser(), &WebBrowser::DocumentComplete);
    QSignalSpy loaded(&fx.browser(), &WebBrowser::LoadEnded);
    fx.browser().Navigate(fx.path("b.html"));
    // Only synchronous calls run the event loop here: the load finishes inside their waits.
    QElapsedTimer t;
    t.start();
    while (loaded.isEmpty() && t.elapsed() < 20000)
        fx.eval(QStringLiteral("1"));
    QCOMPARE(loaded.count(), 1);
    QCOMPARE(complete.count(), 0);
    QVERIFY(fx.waitFor(complete));
    QCOMPARE(fileName(complete.first().at(0).toString()), QStringLiteral("b.html"));
}

// Each browser holds back only its own events: a handler of one window never delays another's,
// and a scope may outlive its browser.
void TestNavigation::gatesBelongToTheirBrowser()
{
    EngineFixture a, b;
    writeFile(a.path("next.html"), "<p>A2</p>");
    writeFile(b.path("next.html"), "<p>B2</p>");
    QVERIFY(!a.load(QStringLiteral("<p>A</p>")).isEmpty());
    QVERIFY(!b.load(QStringLiteral("<p>B</p>")).isEmpty());
    QSignalSpy aComplete(&a.browser(), &WebBrowser::DocumentComplete);
    QSignalSpy bComplete(&b.browser(), &WebBrowser::DocumentComplete);
    {
        HandlerScope inA(a.browser().gate());
        QVERIFY(!a.browser().gate()->open());
        QVERIFY(b.browser().gate()->open() && !b.browser().gate()->handlerRunning());
        a.browser().Navigate(a.path("next.html"));
        b.browser().Navigate(b.path("next.html"));
        QVERIFY(b.waitFor(bComplete)); // delivered while A's handler runs
        QTRY_VERIFY_WITH_TIMEOUT(a.browser().EventsPending(), EngineFixture::kTimeoutMs);
        b.eval(QStringLiteral("0")); // B's waiting call leaves A's gate as it is
        QVERIFY(a.browser().gate()->handlerRunning());
        QCOMPARE(aComplete.count(), 0);
    }
    QVERIFY(a.waitFor(aComplete));
    QCOMPARE(bComplete.count(), 1);

    auto gone = std::make_unique<WebBrowser>();
    HandlerScope outlives(gone->gate());
    gone.reset(); // the scope ends after its browser: nothing is left to tell
}

// ---- URLs ---------------------------------------------------------------------------------------

void TestNavigation::urlRoundTrip_data()
{
    QTest::addColumn<QString>("name");
    for (const char *name : {"plain.html", "a b.html", "a#b.html", "100%.html", "%41.html", "%2541.html", "c++.html",
                             "q?x=1.html", "semi;colon&amp.html", "漢字 ファイル.html", "漢字 a%23b%25c+d.html"})
        QTest::newRow(name) << QString::fromUtf8(name);
}

void TestNavigation::urlRoundTrip()
{
    QFETCH(QString, name);
    EngineFixture fx;
    const QString path = fx.path(name);
    writeFile(path, QStringLiteral("<p>%1</p>").arg(name.toHtmlEscaped()).toUtf8());

    // As a plain path and as the editor's own file URL: both name exactly that file.
    for (const QString &target : {path, PathToFileURL(path, PathStyle::Posix)}) {
        QSignalSpy before(&fx.browser(), &WebBrowser::BeforeNavigate2);
        const QString url = fx.loadFile(target);
        QVERIFY2(!url.isEmpty(), qPrintable(target));
        QCOMPARE(before.count(), 1);
        QCOMPARE(before.first().at(0).toString(), url);
        QCOMPARE(FileURLToLocalPath(url, PathStyle::Posix), path);
        QCOMPARE(pageText(fx), name);
        // A reported location given back to Navigate opens the same file (history entries).
        QCOMPARE(fx.loadFile(url), url);
    }
}

void TestNavigation::unusableTargets_data()
{
    QTest::addColumn<Action>("action");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty") << Action([](EngineFixture &f) { f.browser().Navigate(QString()); }) << "Navigate:";
    QTest::newRow("bad URL") << Action([](EngineFixture &f) { f.browser().Navigate(QStringLiteral("http://[::1")); })
                             << "Navigate:";
    QTest::newRow("refresh with nothing shown")
        << Action([](EngineFixture &f) { f.browser().Refresh(); }) << "Refresh:";
}

void TestNavigation::unusableTargets()
{
    QFETCH(Action, action);
    QFETCH(QString, message);
    EngineFixture fx;
    QSignalSpy before(&fx.browser(), &WebBrowser::BeforeNavigate2);
    try {
        action(fx);
        QFAIL("no error");
    } catch (const EngineError &e) {
        QVERIFY2(e.message().startsWith(message), qPrintable(e.message()));
    }
    QCOMPARE(before.count(), 0);
    QVERIFY(!fx.browser().Document());
}

// ---- timeouts and a dead renderer -------------------------------------------------------------

void TestNavigation::timeoutThenRecovers()
{
    EngineFixture fx;
    fx.load(QStringLiteral("<p>x</p>"));
    fx.browser().setCallTimeout(300);
    qint64 thrownAt = 0;
    try {
        fx.eval(
            QStringLiteral("var t0 = Date.now(); while (Date.now() - t0 < 1500) {} window.__end = Date.now(); 'late'"));
        QFAIL("no timeout");
    } catch (const EngineError &e) {
        thrownAt = QDateTime::currentMSecsSinceEpoch();
        QVERIFY2(e.message().contains(QStringLiteral("300")), qPrintable(e.message()));
    }
    fx.browser().setCallTimeout(10000);
    // The late answer arrives after its wait has gone, while the barrier's own call waits behind it.
    QVERIFY(fx.settle());
    // The wait ended before the script did (both clocks are the wall clock).
    QVERIFY(thrownAt < fx.eval(QStringLiteral("window.__end")).toLongLong());
    QCOMPARE(fx.eval(QStringLiteral("1 + 1")).toInt(), 2);
    QCOMPARE(fx.document().body()->innerHTML(), QStringLiteral("<p>x</p>"));
}

void TestNavigation::deadRendererIsAnError()
{
    EngineFixture fx;
    fx.load(QStringLiteral("<p>x</p>"));
    const HtmlElement body = *fx.document().body();
    const qint64 pid = PageForTesting(fx.browser())->renderProcessPid();
    QVERIFY(pid > 0);

    // A call that is waiting when the renderer dies ends at once.
    QTimer::singleShot(300, [pid] { ::kill(pid_t(pid), SIGKILL); });
    QElapsedTimer t;
    t.start();
    QVERIFY_THROWS_EXCEPTION(EngineError, fx.eval(QStringLiteral("while (true) {}")));
    QVERIFY(t.elapsed() < 10000);
    QVERIFY_THROWS_EXCEPTION(EngineError, body.innerHTML());
    QVERIFY_THROWS_EXCEPTION(EngineError, fx.browser().Document());

    // Navigating brings a new renderer.
    QVERIFY(!fx.load(QStringLiteral("<p>again</p>"), QStringLiteral("again.html")).isEmpty());
    QCOMPARE(fx.document().body()->innerHTML(), QStringLiteral("<p>again</p>"));
}

// ---- settings and drops -----------------------------------------------------------------------

void TestNavigation::pageScriptsOffLocalFilesOn()
{
    EngineFixture fx;
    QImage picture(8, 6, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QVERIFY(picture.save(fx.path("pic.png")));
    writeFile(fx.path("inner.html"), "<p id=inner>inner</p>");
    fx.load(QStringLiteral("<html><head><script>document.title = 'ran';</script></head>"
                           "<body onload=\"document.body.setAttribute('data-ran', '1')\">"
                           "<img id=i src='pic.png'><iframe id=f src='inner.html'></iframe></body></html>"));
    QTRY_COMPARE(fx.eval(QStringLiteral("document.getElementById('i').naturalWidth")).toInt(), 8);
    QTRY_VERIFY(fx.eval(QStringLiteral("!!(document.getElementById('f').contentDocument || {}).body && "
                                       "document.getElementById('f').contentDocument.body.textContent"))
                    .toString()
                == QLatin1String("inner"));
    QCOMPARE(fx.eval(QStringLiteral("document.title")).toString(), QString());
    QVERIFY(fx.document().body()->getAttribute(QStringLiteral("data-ran")).isEmpty());
}

void TestNavigation::fileDropsNeverNavigate()
{
    EngineFixture fx;
    const QString url = fx.load(QStringLiteral("<p id=p>drop here</p>"));
    writeFile(fx.path("dropped.html"), "<p>dropped</p>");
    QSignalSpy dropped(&fx.browser(), &WebBrowser::FilesDropped);
    QSignalSpy before(&fx.browser(), &WebBrowser::BeforeNavigate2);
    QWidget *view = fx.browser().widget();

    auto drop = [view](QMimeData *mime) {
        const QPoint at(50, 20);
        QDragEnterEvent enter(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view, &enter);
        QDragMoveEvent move(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view, &move);
        QDropEvent dropEvent(QPointF(at), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view, &dropEvent);
        return enter.isAccepted() && dropEvent.isAccepted();
    };

    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(fx.path("dropped.html")), QUrl::fromLocalFile(fx.path("b c.png"))});
    QVERIFY(drop(&files));
    QCOMPARE(dropped.count(), 1);
    QCOMPARE(dropped.first().at(0).toStringList(), (QStringList{fx.path("dropped.html"), fx.path("b c.png")}));

    // Local files mixed with a web address: the files only.
    QMimeData mixed;
    mixed.setUrls({QUrl(QStringLiteral("http://example.invalid/x.html")), QUrl::fromLocalFile(fx.path("m.png"))});
    QVERIFY(drop(&mixed));
    QCOMPARE(dropped.count(), 2);
    QCOMPARE(dropped.last().at(0).toStringList(), QStringList{fx.path("m.png")});

    // A web address alone is the engine's; the view does not leave the page for it.
    QMimeData web;
    web.setUrls({QUrl(QStringLiteral("http://example.invalid/x.html"))});
    drop(&web);
    QCOMPARE(dropped.count(), 2);

    // In design mode a text drop goes to the page.
    fx.document().setDesignMode(QStringLiteral("On"));
    QMimeData text;
    text.setText(QStringLiteral("plain text"));
    drop(&text);
    QCOMPARE(dropped.count(), 2);

    QVERIFY(fx.settle());
    QCOMPARE(before.count(), 0);
    QCOMPARE(PageForTesting(fx.browser())->url().toString(QUrl::FullyEncoded), url);
    // The text went to the engine, which put it into the page in design mode.
    QTRY_VERIFY(fx.document().body()->innerHTML().contains(QLatin1String("plain text")));
}

QTEST_MAIN(TestNavigation)
#include "tst_navigation.moc"
