#include "common/enginefixture.h"
#include "workspace/errors.h"

#include <QTest>

using namespace folio;
using namespace folio::engine;
using folio::test::EngineFixture;

class TestNavigation : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void navigateReportsBeforeReturning();
};

void TestNavigation::navigateReportsBeforeReturning()
{
    EngineFixture fx;
    QSignalSpy before(&fx.browser(), &WebBrowser::BeforeNavigate2);
    QSignalSpy complete(&fx.browser(), &WebBrowser::DocumentComplete);
    QFile f(fx.path("a.html"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("<p>a</p>");
    f.close();
    fx.browser().Navigate(fx.path("a.html"));
    QCOMPARE(before.count(), 1);
    QCOMPARE(complete.count(), 0);
    QVERIFY(fx.waitFor(complete));
    QCOMPARE(before.count(), 1);
    QCOMPARE(complete.first().at(0).toString(), before.first().at(0).toString());
    QVERIFY(fx.document().body()->innerHTML().contains("<p>a</p>"));
}

QTEST_MAIN(TestNavigation)
#include "tst_navigation.moc"
