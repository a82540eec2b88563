// The document's life as the window tells it: which failures are told, what a failed Load gives
// back, which page is shown and whether it still differs from its document, the recovery offers,
// and the file record a save compares with.

#include "app/documentstate.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <map>

using namespace folio;
using Page = DocumentState::Page;

class TestDocumentState : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void transitions_data();
    void transitions();
    void loadGivesBackWhatItReplaced();
    void fileRecord_data();
    void fileRecord();
};

namespace {
QString said(bool told) { return told ? QStringLiteral("told") : QStringLiteral("untold"); }
QString differs(bool d) { return d ? QStringLiteral("differs") : QStringLiteral("same"); }

// One step of the window's, by name; what a step answers goes to the log.
void run(DocumentState &s, const QString &step, QStringList &log)
{
    static const std::map<QString, std::function<void(DocumentState &, QStringList &)>> steps{
        {"start", [](DocumentState &s, QStringList &) { s.startupLoadStarted(); }},
        {"load", [](DocumentState &s, QStringList &) { s.loadStarted("/w/a.html", "a.html", false); }},
        {"abandon", [](DocumentState &s, QStringList &) { s.loadAbandoned(); }},
        {"complete", [](DocumentState &s, QStringList &) { s.completed(); }},
        {"fail", [](DocumentState &s, QStringList &l) { l << said(s.navigationFailed(false)); }},
        {"fail, page kept", [](DocumentState &s, QStringList &l) { l << said(s.navigationFailed(true)); }},
        {"new", [](DocumentState &s, QStringList &) { s.newDocument(); }},
        {"new written", [](DocumentState &s, QStringList &) { s.newDocumentWritten(); }},
        {"leave changed", [](DocumentState &s, QStringList &) { s.draftLeft(true); }},
        {"leave unchanged", [](DocumentState &s, QStringList &) { s.draftLeft(false); }},
        {"draft settled", [](DocumentState &s, QStringList &) { s.draftSettled(); }},
        {"discard", [](DocumentState &s, QStringList &) { s.changesDiscarded(); }},
        {"preview changed", [](DocumentState &s, QStringList &) { s.previewStarted(true, "/w/_preview_temp.html"); }},
        {"preview unchanged",
         [](DocumentState &s, QStringList &) { s.previewStarted(false, "/w/_preview_temp.html"); }},
        {"file a", [](DocumentState &s, QStringList &) { s.currentFileShown("/w/a.html"); }},
        {"save as k", [](DocumentState &s, QStringList &) { s.saved(FileRecord::ofFile("/w/k.html")); }},
        {"show document", [](DocumentState &s, QStringList &l) { l << differs(s.shown(Page::Document)); }},
        {"show draft", [](DocumentState &s, QStringList &l) { l << differs(s.shown(Page::Draft)); }},
        {"show preview", [](DocumentState &s, QStringList &l) { l << differs(s.shown(Page::Preview)); }},
        {"save", [](DocumentState &s, QStringList &) { s.saved({}); }},
        {"restore", [](DocumentState &s, QStringList &) { s.restored({}); }},
        {"renderer lost", [](DocumentState &s, QStringList &) { s.rendererLost(); }},
        {"offers",
         [](DocumentState &s, QStringList &l) {
             const auto o = s.takeOffers();
             l << QStringLiteral("offers") + (o.own ? " own" : "") + (o.others ? " others" : "");
         }},
    };
    const auto it = steps.find(step);
    QVERIFY2(it != steps.end(), qPrintable(step));
    it->second(s, log);
}

// What the window would read now.
QString describe(const DocumentState &s)
{
    QStringList d;
    if (s.reportsFailure())
        d << "reports";
    if (s.newDocumentShown())
        d << "new shown";
    if (s.showingDraft())
        d << "draft shown";
    if (s.showingPreview())
        d << "preview shown";
    if (s.draftModified())
        d << "draft changed";
    if (!s.standsFor().isEmpty())
        d << "stands for " + QFileInfo(s.standsFor()).fileName();
    return d.join(", ");
}
} // namespace

void TestDocumentState::transitions_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QString>("after");

    // Failures: told for start-up and Load until a page completes; a page kept is always told.
    QTest::newRow("start-up fails") << QStringList{"start", "fail"} << QStringList{"told"} << "";
    QTest::newRow("load fails") << QStringList{"load", "fail", "fail"} << QStringList{"told", "untold"} << "";
    QTest::newRow("link fails") << QStringList{"fail"} << QStringList{"untold"} << "";
    QTest::newRow("completed load, then a link fails")
        << QStringList{"load", "complete", "fail"} << QStringList{"untold"} << "";
    QTest::newRow("load replaced by New") << QStringList{"load", "abandon", "fail"} << QStringList{"untold"} << "";
    QTest::newRow("refused, page kept") << QStringList{"fail, page kept"} << QStringList{"told"} << "";
    QTest::newRow("load under way") << QStringList{"load"} << QStringList{} << "reports";

    // The new document shown: until a page completes, or a failure leaves no page.
    QTest::newRow("new document") << QStringList{"new", "new written"} << QStringList{} << "new shown";
    QTest::newRow("new document, page kept")
        << QStringList{"new written", "fail, page kept"} << QStringList{"told"} << "new shown";
    QTest::newRow("new document, failure") << QStringList{"new written", "fail"} << QStringList{"untold"} << "";
    QTest::newRow("new document, then a page")
        << QStringList{"new written", "complete", "show document"} << QStringList{"same"} << "";

    // The draft: it differs when the page left had changes, until saved or dropped.
    QTest::newRow("changed draft shown again")
        << QStringList{"leave changed", "show draft"} << QStringList{"differs"} << "draft shown, draft changed";
    QTest::newRow("unchanged draft shown again")
        << QStringList{"leave unchanged", "show draft"} << QStringList{"same"} << "draft shown";
    QTest::newRow("changed draft, another page")
        << QStringList{"leave changed", "show document"} << QStringList{"same"} << "draft changed";
    QTest::newRow("changed draft dropped")
        << QStringList{"leave changed", "draft settled", "show draft"} << QStringList{"same"} << "draft shown";
    QTest::newRow("draft shown, changes discarded")
        << QStringList{"leave changed", "show draft", "discard"} << QStringList{"differs"} << "draft shown";
    QTest::newRow("other page, changes discarded")
        << QStringList{"leave changed", "show document", "discard"} << QStringList{"same"} << "draft changed";
    QTest::newRow("draft shown, saved") << QStringList{"leave changed", "show draft", "save"} << QStringList{"differs"}
                                        << "";
    QTest::newRow("draft shown, New") << QStringList{"leave changed", "show draft", "new"} << QStringList{"differs"}
                                      << "draft changed";
    QTest::newRow("draft shown, restored")
        << QStringList{"leave unchanged", "show draft", "restore"} << QStringList{"same"} << "";

    // The source shown as a page differs when the page or the typed source did; saving or New
    // does not make it the document.
    QTest::newRow("changed preview") << QStringList{"preview changed", "show preview"} << QStringList{"differs"}
                                     << "preview shown";
    QTest::newRow("unchanged preview") << QStringList{"preview changed", "preview unchanged", "show preview"}
                                       << QStringList{"same"} << "preview shown";
    QTest::newRow("preview saved") << QStringList{"preview changed", "show preview", "save"} << QStringList{"differs"}
                                   << "preview shown";
    QTest::newRow("preview, then the document")
        << QStringList{"preview changed", "show preview", "show document"} << QStringList{"differs", "same"} << "";

    // What a save may write over: the file the page shown stands for. A draft and a preview stand
    // for what the page they were made from stood for, whatever a link showed meanwhile.
    QTest::newRow("a file") << QStringList{"complete", "file a", "show document"} << QStringList{"same"}
                            << "stands for a.html";
    QTest::newRow("a web page") << QStringList{"complete", "file a", "complete", "show document"} << QStringList{"same"}
                                << "";
    QTest::newRow("draft of a new document, under a file's caption")
        << QStringList{"new written", "leave changed", "complete", "file a", "show document", "complete", "show draft"}
        << QStringList{"same", "differs"} << "draft shown, draft changed";
    QTest::newRow("preview of that draft")
        << QStringList{"new written", "leave changed", "complete",        "file a",   "show document",
                       "complete",    "show draft",    "preview changed", "complete", "show preview"}
        << QStringList{"same", "differs", "differs"} << "preview shown, draft changed";
    QTest::newRow("draft of a file") << QStringList{"complete",      "file a",   "show document",
                                                    "leave changed", "complete", "show draft"}
                                     << QStringList{"same", "differs"}
                                     << "draft shown, draft changed, stands for a.html";
    QTest::newRow("preview of a file") << QStringList{"complete",          "file a",   "show document",
                                                      "preview unchanged", "complete", "show preview"}
                                       << QStringList{"same", "same"} << "preview shown, stands for a.html";
    QTest::newRow("draft saved under a name")
        << QStringList{"new written",   "leave changed", "complete",   "file a",
                       "show document", "complete",      "show draft", "save as k"}
        << QStringList{"same", "differs"} << "stands for k.html";
    QTest::newRow("preview of a draft saved under a name")
        << QStringList{"new written",     "leave changed", "complete",     "show draft",
                       "preview changed", "complete",      "show preview", "save as k"}
        << QStringList{"differs", "differs"} << "preview shown, draft changed, stands for k.html";
    QTest::newRow("restored over a preview")
        << QStringList{"complete", "file a", "preview changed", "complete", "show preview", "restore"}
        << QStringList{"differs"} << "";

    // Recovery offers: other sessions' once after start-up, this session's after each lost renderer.
    QTest::newRow("offers at start") << QStringList{"offers", "offers"} << QStringList{"offers others", "offers"} << "";
    QTest::newRow("offers after a lost renderer") << QStringList{"offers", "renderer lost", "offers", "offers"}
                                                  << QStringList{"offers others", "offers own", "offers"} << "";
    QTest::newRow("renderer lost before the first page")
        << QStringList{"renderer lost", "offers"} << QStringList{"offers own others"} << "";
}

void TestDocumentState::transitions()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, answers);
    QFETCH(QString, after);
    DocumentState state;
    QStringList log;
    for (const QString &step : steps) {
        run(state, step, log);
        if (QTest::currentTestFailed())
            return;
    }
    QCOMPARE(log, answers);
    QCOMPARE(describe(state), after);
}

// A failed Load gives back what the first of the Loads under way replaced.
void TestDocumentState::loadGivesBackWhatItReplaced()
{
    DocumentState state;
    state.loadStarted("/w/first.html", "first.html", false);
    state.loadStarted("/w/second.html", "second.html", true);
    QCOMPARE(state.fileBeforeLoad(), QStringLiteral("/w/first.html"));
    QCOMPARE(state.captionBeforeLoad(), QStringLiteral("first.html"));
    QVERIFY(state.navigationFailed(false));
    state.loadStarted(QString(), QStringLiteral("新規ドキュメント"), false);
    QCOMPARE(state.fileBeforeLoad(), QString());
    QCOMPARE(state.captionBeforeLoad(), QStringLiteral("新規ドキュメント"));
}

namespace {
void write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}
} // namespace

void TestDocumentState::fileRecord_data()
{
    QTest::addColumn<QString>("pending"); // the file the navigation reads as it starts ("": none)
    QTest::addColumn<bool>("ended");      // the navigation ended before the page showed the file
    QTest::addColumn<QString>("shown");   // the file the completed page is
    QTest::addColumn<bool>("changed");    // another program's change during the load is seen

    // Changed while the page loaded: the record is the file as the load began to read it.
    QTest::newRow("the file loaded") << "a.html" << false << "a.html" << true;
    QTest::newRow("no local file") << "" << false << "a.html" << false;
    QTest::newRow("another file") << "b.html" << false << "a.html" << false;
    QTest::newRow("an earlier navigation") << "a.html" << true << "a.html" << false;
}

void TestDocumentState::fileRecord()
{
    QFETCH(QString, pending);
    QFETCH(bool, ended);
    QFETCH(QString, shown);
    QFETCH(bool, changed);
    QTemporaryDir dir;
    const QString a = dir.filePath("a.html"), b = dir.filePath("b.html");
    write(a, "<p>a</p>");
    write(b, "<p>b</p>");
    DocumentState state;
    state.navigationStarted(pending.isEmpty() ? FileRecord() : FileRecord::ofFile(dir.filePath(pending)));
    if (ended)
        state.navigationEnded();
    write(a, "<p>another program's, longer</p>");
    state.currentFileShown(dir.filePath(shown));
    QCOMPARE(state.fileRecord().path(), a);
    QCOMPARE(state.fileRecord().compare() == FileRecord::Disk::Changed, changed);

    // Saving replaces the record, New and a restored new document drop it.
    state.saved(FileRecord::ofFile(b));
    QCOMPARE(state.fileRecord().path(), b);
    state.fileDropped();
    QVERIFY(state.fileRecord().isNull());
    state.saved(FileRecord::ofFile(b));
    state.restored({});
    QVERIFY(state.fileRecord().isNull());
}

QTEST_GUILESS_MAIN(TestDocumentState)
#include "tst_app_documentstate.moc"
