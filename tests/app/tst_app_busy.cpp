// Long work in the real window: a save that takes a while shows the busy cursor at once and,
// after a second, a progress window naming the file, while the window goes on painting; a page of
// any depth is saved.

#include "app/busy.h"
#include "appfixture.h"
#include "engine/testaccess.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPaintEvent>
#include <QProgressDialog>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <sys/stat.h>
#include <thread>

using namespace folio;
using folio::test::AppFixture;
using folio::test::FileAnswer;

namespace {
// Counts the paint events a widget gets.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget *w) { w->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};
} // namespace

class TestAppBusy : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void slowSaveShowsProgress();
    void deepPageIsSaved();
    void busyRendererIsWaitedFor();
};

void TestAppBusy::slowSaveShowsProgress()
{
    // The save goes to a pipe that nobody reads until the progress window has been seen: the
    // writing waits as a slow disk would, for as long as the test wants.
    AppFixture fx;
    TForm1 &form = fx.start();
    const QString pipe = fx.path("pipe.html");
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0666), 0);
    fx.eval("document.body.innerHTML = '<p>through the pipe</p>'");
    const QByteArray expected = AppFixture::fileBytes(fx.outerHTML());

    PaintCounter counter(&form);
    bool cursorAtOnce = false;
    QString label;
    int paintsWhileWaiting = -1;
    QByteArray received;
    std::thread reader;
    QElapsedTimer clock;
    clock.start();
    QTimer poll;
    poll.setInterval(20);
    bool first = true;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (first) {
            first = false;
            cursorAtOnce = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
            counter.paints = 0;
        }
        form.update(); // something to paint, as an animation or an exposed window would ask
        QProgressDialog *progress = BusyIndicator::progressWindow(&form);
        const bool shown = progress && progress->isVisible();
        // Without progress the pipe is read after a while all the same, so that the test ends.
        if (reader.joinable() || (!shown && clock.elapsed() < 20000))
            return;
        label = shown ? progress->labelText() : QString();
        paintsWhileWaiting = counter.paints;
        reader = std::thread([&] {
            QFile f(pipe);
            if (f.open(QIODevice::ReadOnly))
                received = f.readAll();
        });
    });
    poll.start();
    fx.seam->files.enqueue({true, pipe});
    form.MenuItemSaveAsClick(); // returns once the reader has taken every byte
    poll.stop();
    if (reader.joinable())
        reader.join();

    QVERIFY(cursorAtOnce);
    QCOMPARE(label, QStringLiteral("保存しています: pipe.html"));
    QVERIFY2(paintsWhileWaiting >= 5, qPrintable(QString::number(paintsWhileWaiting)));
    QCOMPARE(received, expected);
    QCOMPARE(fx.seam->messages, QStringList{QStringLiteral("ファイルを保存しました: pipe.html")});
    QVERIFY(fx.seam->errors.isEmpty());
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(!BusyIndicator::progressWindow(&form));
}

void TestAppBusy::deepPageIsSaved()
{
    // Nesting deeper than the HTML parser builds (it stops at 512), made by script; out of
    // layout's way so that only reading and saving are tried.
    constexpr int depth = 5000;
    AppFixture fx;
    TForm1 &form = fx.start();
    fx.eval(QStringLiteral("(function(){var n=document.createElement('div');n.textContent='bottom';"
                           "for(var i=1;i<%1;++i){var d=document.createElement('div');d.appendChild(n);n=d;}"
                           "var s=document.createElement('section');s.style.display='none';s.appendChild(n);"
                           "document.body.appendChild(s);})()")
                .arg(depth));
    form.MenuItemOverwriteClick();
    QVERIFY2(fx.seam->errors.isEmpty(), qPrintable(fx.seam->errors.join('\n')));
    const QByteArray saved = AppFixture::readBytes(form.currentFileName());
    QCOMPARE(saved.count("<div>"), qsizetype(depth));
    QVERIFY(saved.contains(
        QByteArray(QByteArray("<div>").repeated(depth - 1) + "<div>bottom" + QByteArray("</div>").repeated(depth))));
}

void TestAppBusy::busyRendererIsWaitedFor()
{
    // A renderer busy for longer than a call usually may wait (as with a large page on a loaded
    // machine) makes a save wait, not fail.
    AppFixture fx;
    TForm1 &form = fx.start();
    form.WebBrowser1->setCallTimeout(500);
    engine::PageForTesting(*form.WebBrowser1)
        ->runJavaScript(QStringLiteral("var end = Date.now() + 2500; while (Date.now() < end) {}"),
                        QWebEngineScript::ApplicationWorld);
    form.MenuItemOverwriteClick();
    QVERIFY2(fx.seam->errors.isEmpty(), qPrintable(fx.seam->errors.join('\n')));
    QCOMPARE(fx.seam->messages, QStringList{QStringLiteral("ファイルを上書き保存しました: folio.html")});
    QCOMPARE(form.WebBrowser1->callTimeout(), 500);
}

QTEST_MAIN(TestAppBusy)
#include "tst_app_busy.moc"
