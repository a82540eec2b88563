// The real engine: a file with an awkward name, loaded through its PathToFileURL, is reported
// with a URL that FileURLToLocalPath turns back into exactly that file's path.

#include "workspace/workspace.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QtTest>

#include <unistd.h>

using namespace folio;
using namespace Qt::StringLiterals;

// Writes a small page under each awkward name, loads it in a QWebEnginePage through PathToFileURL,
// and requires that the URL the page then reports leads FileURLToLocalPath back to the same path.
// The data slot supplies the names, and the test slot runs once per name in one shared temporary
// folder. The environment and the OpenGL attribute are set in main before the application object
// exists.
class TestUrlRoundTripEngine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void engineReportsTheSameFile_data();
    void engineReportsTheSameFile();

private:
    QTemporaryDir m_dir;
};

void TestUrlRoundTripEngine::engineReportsTheSameFile_data()
{
    QTest::addColumn<QString>("name");
    const QStringList names = {
        u"plain.html"_s,
        u"a b.html"_s,
        u"c++.html"_s,
        u"a#b.html"_s,
        u"100%.html"_s,
        u"q?x=1.html"_s,
        u"a&b=c.html"_s,
        u"it's \"quoted\".html"_s,
        u"%41.html"_s,
        u"%2541.html"_s,
        u"back\\slash\ttab.html"_s,
        u"漢字 a%23b%25c+d.html"_s,
        u"sub dir #1/100% ?&+ 'x' 漢.html"_s,
    };
    for (const QString &name : names)
        QTest::newRow(name.toUtf8().constData()) << name;
}

void TestUrlRoundTripEngine::engineReportsTheSameFile()
{
    QFETCH(QString, name);
    QVERIFY(m_dir.isValid());
    const QString path = m_dir.filePath(name);
    // The last name contains a "/", so its file lies in a subfolder that must exist before the
    // file can be opened.
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    // The title depends on the name, so a matching title shows that this row's file was loaded and
    // not another one.
    const QString marker = u"page-"_s + QString::number(qHash(name));
    {
        // The inner scope closes the file, and so flushes it, before the engine reads it.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + marker.toUtf8()
                + "</title></head><body><p>x</p></body></html>");
    }

    QWebEnginePage page;
    page.settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    // The spy is connected before load() so that the signal cannot be missed.
    QSignalSpy finished(&page, &QWebEnginePage::loadFinished);
    // The layer parses URL texts with QUrl, as here.
    page.load(QUrl(PathToFileURL(path, PathStyle::Posix)));
    QVERIFY(finished.wait(30000));
    // loadFinished also arrives after a failed load, with false as its argument.
    QCOMPARE(finished.first().first().toBool(), true);
    QCOMPARE(page.title(), marker);

    const QString reported = page.url().toString(QUrl::FullyEncoded);
    QCOMPARE(FileURLToLocalPath(reported, PathStyle::Posix), path);
}

int main(int argc, char **argv)
{
    // Chromium's sandbox cannot start as root.
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt requires this attribute before the application object is constructed.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestUrlRoundTripEngine test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_urlroundtrip_engine.moc"
