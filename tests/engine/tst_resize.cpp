// Object resizing of pictures in design mode: handles over the view, a corner drag writes width and
// height to the picture's style as one undoable edit, and nothing of the handles enters the page.

#include "common/enginefixture.h"
#include "errors/errors.h"

#include <QTest>
#include <QWebEngineView>

using namespace folio;
using namespace folio::engine;
using folio::test::EngineFixture;

class TestResize : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cornerDragResizesUndoably_data();
    void cornerDragResizesUndoably();
    void handlesOnlyWhenEnabledInDesignMode();
};

namespace {
QWidget *handle(EngineFixture &fx, int corner)
{
    return fx.browser().widget()->findChild<QWidget *>(QStringLiteral("folio-resize-handle-%1").arg(corner));
}

HtmlDocument pictureInDesignMode(EngineFixture &fx)
{
    QImage picture(100, 80, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    picture.save(fx.path("pic.png"));
    fx.load(QStringLiteral("<html><head></head><body><p id=p>a <img id=i src=\"pic.png\" width=\"100\" "
                           "style=\"width: 100px; height: auto;\"> b</p></body></html>"));
    HtmlDocument doc = fx.document();
    doc.setDesignMode(QStringLiteral("On"));
    return doc;
}
} // namespace

void TestResize::cornerDragResizesUndoably_data()
{
    QTest::addColumn<int>("corner"); // 0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left
    QTest::addColumn<QPoint>("drag");
    QTest::addColumn<QString>("style");
    QTest::newRow("bottom-right out") << 2 << QPoint(40, 20) << "width: 140px; height: 100px;";
    QTest::newRow("top-left in") << 0 << QPoint(30, 10) << "width: 70px; height: 70px;";
    QTest::newRow("top-right") << 1 << QPoint(10, -10) << "width: 110px; height: 90px;";
    QTest::newRow("bottom-left past the edge") << 3 << QPoint(150, -100) << "width: 1px; height: 1px;";
}

void TestResize::cornerDragResizesUndoably()
{
    QFETCH(int, corner);
    QFETCH(QPoint, drag);
    QFETCH(QString, style);
    EngineFixture fx;
    HtmlDocument doc = pictureInDesignMode(fx);
    QVERIFY(doc.queryCommandSupported(QStringLiteral("enableObjectResizing")));
    doc.execCommand(QStringLiteral("enableObjectResizing"), false, true);
    const QString before = doc.documentElement()->outerHTML();

    fx.click(QStringLiteral("#i"));
    QWidget *h = handle(fx, corner);
    QVERIFY(h);
    QTRY_VERIFY(h->isVisible());
    QCOMPARE(doc.selection()->type(), QStringLiteral("Control"));

    // The handle follows the drag, so each step is aimed at a point of the screen.
    const QPoint from = h->mapToGlobal(h->rect().center());
    QTest::mousePress(h, Qt::LeftButton, {}, h->mapFromGlobal(from));
    QTest::mouseMove(h, h->mapFromGlobal(from + drag / 2));
    QTest::mouseMove(h, h->mapFromGlobal(from + drag));
    QTest::mouseRelease(h, Qt::LeftButton, {}, h->mapFromGlobal(from + drag));

    HtmlElement picture = *doc.getElementById(QStringLiteral("i"));
    QCOMPARE(picture.style().cssText(), style);
    // Only the size changed, and the width attribute says the same as the style: no trace of the
    // handles in the markup.
    QString expected = before;
    expected.replace(QStringLiteral("width: 100px; height: auto;"), style);
    const QString width = style.section(QStringLiteral("px"), 0, 0).section(QLatin1Char(' '), -1);
    expected.replace(QStringLiteral("width=\"100\""), QStringLiteral("width=\"%1\"").arg(width));
    QCOMPARE(doc.documentElement()->outerHTML(), expected);
    // The picture stays selected, with its handles.
    QCOMPARE(doc.selection()->type(), QStringLiteral("Control"));
    QTRY_VERIFY(h->isVisible());

    doc.execCommand(QStringLiteral("Undo"));
    QCOMPARE(doc.documentElement()->outerHTML(), before);
}

void TestResize::handlesOnlyWhenEnabledInDesignMode()
{
    EngineFixture fx;
    HtmlDocument doc = pictureInDesignMode(fx);
    fx.click(QStringLiteral("#i"));
    QTRY_COMPARE(doc.selection()->type(), QStringLiteral("Control"));
    QVERIFY(fx.settle());
    QVERIFY(!handle(fx, 0)->isVisible()); // not switched on yet

    doc.execCommand(QStringLiteral("enableObjectResizing"), false, true);
    QTRY_VERIFY(handle(fx, 0)->isVisible());
    // The handle frames the picture's corner.
    const QVariantList r = fx.eval(QStringLiteral("var b=document.getElementById('i').getBoundingClientRect();"
                                                  "[b.left, b.top]"))
                               .toList();
    const QPoint corner = handle(fx, 0)->geometry().center();
    QVERIFY(qAbs(corner.x() - r.at(0).toInt()) <= 1 && qAbs(corner.y() - r.at(1).toInt()) <= 1);

    fx.setSelection(QStringLiteral("#p"), 0, 0);
    QTRY_VERIFY(!handle(fx, 0)->isVisible());
    fx.selectNode(QStringLiteral("#i"));
    QTRY_VERIFY(handle(fx, 0)->isVisible());

    doc.execCommand(QStringLiteral("enableObjectResizing"), false, false);
    QTRY_VERIFY(!handle(fx, 0)->isVisible());
    doc.execCommand(QStringLiteral("enableObjectResizing"), false, true);
    QTRY_VERIFY(handle(fx, 0)->isVisible());
    doc.setDesignMode(QStringLiteral("Off"));
    QTRY_VERIFY(!handle(fx, 0)->isVisible());

    // A new page starts without resizing.
    pictureInDesignMode(fx);
    fx.selectNode(QStringLiteral("#i"));
    QVERIFY(fx.settle());
    QVERIFY(!handle(fx, 0)->isVisible());
}

QTEST_MAIN(TestResize)
#include "tst_resize.moc"
