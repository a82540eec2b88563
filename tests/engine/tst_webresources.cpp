// A local page shows what it takes from the web (pictures, style sheets, fonts) as a browser
// opening the file does, in edit and link-execution mode alike; page scripts stay off, markup that
// is only cleaned for a paste fetches nothing, and the page's references stay as written.

#include "common/enginefixture.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace folio;
using folio::test::EngineFixture;

namespace {

// A web server on the loopback address that answers a few paths and notes every request.
class LoopbackServer : public QObject {
public:
    // Paths in order of arrival, with repeats, including those answered with 404. Tests clear it
    // before they load a page.
    QStringList requested;
    QHash<QString, std::pair<QByteArray, QByteArray>> files; // path -> content type, bytes

    // The server runs in the test's own thread, so it answers only while the event loop turns, as
    // it does inside the QTRY macros. A plain blocking wait would starve it.
    bool start()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                serve(socket);
        });
        // Port 0 lets the system pick a free port, so url() gives a usable address only after this
        // has succeeded.
        return m_server.listen(QHostAddress::LocalHost, 0);
    }
    // The path must start with a slash, as it directly follows the port and has to equal a key in
    // files.
    QString url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }

private:
    // Answers one request per connection and then closes it.
    void serve(QTcpSocket *socket)
    {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            // A request may arrive in pieces, so the bytes are gathered per socket until the blank
            // line that ends the headers.
            m_pending[socket] += socket->readAll();
            const QByteArray &request = m_pending[socket];
            if (!request.contains("\r\n\r\n"))
                return;
            // "GET /pic.png HTTP/1.1" split at blanks gives "/pic.png" at index 1. This has to
            // happen before the entry is removed, because request refers into the hash.
            const QString path = QString::fromLatin1(request.split(' ').value(1));
            m_pending.remove(socket);
            // Noted before the lookup, so a path without a file, such as /ran, still leaves a
            // trace.
            requested << path;
            const auto it = files.constFind(path);
            QByteArray reply;
            if (it == files.constEnd()) {
                reply = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            } else {
                // Browsers load fonts from another origin only if the server allows it, and the
                // local page is another origin; without the Allow-Origin header the font would be
                // fetched but refused.
                reply = "HTTP/1.1 200 OK\r\nContent-Type: " + it->first + "\r\nAccess-Control-Allow-Origin: *\r\n"
                        + "Content-Length: " + QByteArray::number(it->second.size()) + "\r\nConnection: close\r\n\r\n"
                        + it->second;
            }
            socket->write(reply);
            // Closes only after the written bytes have gone out.
            socket->disconnectFromHost();
        });
    }

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_pending;
};

// The size passed in is what a page later reads as naturalWidth, so it can identify the picture.
QByteArray png(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::magenta);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// One server serves all the slots and rows, hence the same port throughout and a request list that
// needs clearing.
class TestWebResources : public QObject {
    Q_OBJECT
    LoopbackServer server;

private Q_SLOTS:
    void initTestCase();
    void localPageShowsWebResources_data();
    void localPageShowsWebResources();
    void cleaningPastedMarkupFetchesNothing();
};

void TestWebResources::initTestCase()
{
    QVERIFY(server.start());
    QFile font(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    QVERIFY2(font.open(QIODevice::ReadOnly), "fonts-dejavu-core is needed");
    server.files.insert(QStringLiteral("/pic.png"), {"image/png", png(37, 23)});
    server.files.insert(QStringLiteral("/bg.png"), {"image/png", png(5, 5)});
    server.files.insert(QStringLiteral("/late.png"), {"image/png", png(2, 2)});
    server.files.insert(QStringLiteral("/font.ttf"), {"font/ttf", font.readAll()});
    // Both url() values are relative to the style sheet, so they lead to the server, not to the
    // page's folder. The paragraph has to use WebFace, since browsers fetch a font face only when
    // text needs it.
    server.files.insert(QStringLiteral("/style.css"),
                        {"text/css", "@font-face { font-family: WebFace; src: url(font.ttf); }\n"
                                     "p { color: rgb(1, 2, 3); font-family: WebFace; }\n"
                                     "div { background-image: url(bg.png); }\n"});
}

void TestWebResources::localPageShowsWebResources_data()
{
    QTest::addColumn<bool>("designMode");
    QTest::newRow("edit mode") << true;
    QTest::newRow("link-execution mode") << false;
}

void TestWebResources::localPageShowsWebResources()
{
    QFETCH(bool, designMode);
    // Otherwise the second row could pass on requests left by the first.
    server.requested.clear();
    EngineFixture fx;
    // Two attempts to run code, an inline script and an error handler on a picture that does not
    // exist; either would ask for /ran. The text is written just as innerHTML gives it back,
    // because it is compared with that below.
    const QString body = QStringLiteral("<p id=\"t\">text</p><img id=\"i\" src=\"%1\"><div id=\"d\">box</div>"
                                        "<script>new Image().src = '%2';</script>"
                                        "<img src=\"missing.png\" onerror=\"new Image().src = '%2'\">")
                             .arg(server.url(QStringLiteral("/pic.png")), server.url(QStringLiteral("/ran")));
    // Both values go into a single arg() call, so a percent sign in the body could not be taken
    // for a place marker.
    const QString page = QStringLiteral(
                             "<html><head><link rel=\"stylesheet\" href=\"%1\"></head><body>%2</body></html>")
                             .arg(server.url(QStringLiteral("/style.css")), body);
    QVERIFY(!fx.load(page).isEmpty());
    fx.document().setDesignMode(designMode ? QStringLiteral("On") : QStringLiteral("Off"));
    // naturalWidth is 0 until the picture is decoded, so 37 proves more than a request would.
    QTRY_COMPARE(fx.eval(QStringLiteral("document.getElementById('i').naturalWidth")).toInt(), 37);
    QTRY_COMPARE(fx.eval(QStringLiteral("getComputedStyle(document.getElementById('t')).color")).toString(),
                 QStringLiteral("rgb(1, 2, 3)"));
    QTRY_VERIFY(server.requested.contains(QStringLiteral("/font.ttf")));
    // A request alone does not show that the font was accepted; the status becomes "loaded" only
    // after it was.
    QTRY_COMPARE(fx.eval(QStringLiteral("(function(){var s='';document.fonts.forEach(function(f){"
                                        "if(f.family==='WebFace')s=f.status;});return s;})()"))
                     .toString(),
                 QStringLiteral("loaded"));
    QTRY_VERIFY(server.requested.contains(QStringLiteral("/bg.png")));
    // Page scripts and handlers stay off; the references stay as written.
    QVERIFY(fx.settle());
    // Absence cannot be polled for, so it is checked once, after the page has settled.
    QVERIFY(!server.requested.contains(QStringLiteral("/ran")));
    QCOMPARE(fx.eval(QStringLiteral("document.body.innerHTML")).toString(), body);
    // getAttribute returns the text as written, where the href property would give the resolved
    // address.
    QCOMPARE(fx.eval(QStringLiteral("document.querySelector('link').getAttribute('href')")).toString(),
             server.url(QStringLiteral("/style.css")));
}

// Markup on the clipboard is cleaned before (and for a paste of text only, instead of) being
// pasted: its pictures and style sheets are not fetched while that happens.
void TestWebResources::cleaningPastedMarkupFetchesNothing()
{
    server.requested.clear();
    EngineFixture fx;
    QVERIFY(!fx.load(QStringLiteral("<html><head></head><body><p id=\"p\">x</p></body></html>")).isEmpty());
    fx.document().setDesignMode(QStringLiteral("On"));
    // Holds four kinds of reference that a live page would fetch: a style sheet, a background in a
    // style, a picture and the table's background attribute.
    const QString clip = QStringLiteral("<link rel=\"stylesheet\" href=\"%1\"><p style=\"background: url(%2)\">"
                                        "a<img src=\"%3\"></p><table background=\"%2\"><tr><td>b</td></tr></table>")
                             .arg(server.url(QStringLiteral("/clip.css")), server.url(QStringLiteral("/clipbg.png")),
                                  server.url(QStringLiteral("/clip.png")));
    // Turns the markup into a script string literal, so its quotes do not end the calls below.
    const QString arg = test::detail::jsString(clip);
    // The reference must survive cleaning; otherwise the lack of a request would prove nothing.
    QVERIFY(fx.eval(QStringLiteral("__folio.paste.clean(%1)").arg(arg)).toString().contains(u"clip.png"));
    QCOMPARE(fx.eval(QStringLiteral("__folio.paste.textOf(%1)").arg(arg)).toString(), QStringLiteral("a\nb"));
    // The result is not looked at; only the requests it might cause matter.
    fx.eval(QStringLiteral("__folio.toolbar.pastePictures(%1)").arg(arg));
    // A picture the page itself asks for afterwards arrives: by then any of the above would have.
    fx.eval(QStringLiteral("document.body.appendChild(document.createElement('img')).src = %1")
                .arg(test::detail::jsString(server.url(QStringLiteral("/late.png")))));
    QTRY_VERIFY(server.requested.contains(QStringLiteral("/late.png")));
    QVERIFY(fx.settle());
    // Compares the whole list, so a single request for clip.css, clipbg.png or clip.png fails the
    // test even though the server has no such files.
    QCOMPARE(server.requested, QStringList{QStringLiteral("/late.png")});
}

QTEST_MAIN(TestWebResources)
#include "tst_webresources.moc"
