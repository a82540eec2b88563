// Typing in a large page in design mode: the editor window against a bare view on the same file,
// taking turns in blocks of letters so that both see the same machine load. A letter is timed
// from its key press until the page holds it (in_page) and until the view has painted after that
// (shown). The medians say what a keystroke costs; the largest says whether any work of the
// editor that grows with the page (its clean point, its recovery copy) holds a keystroke up; the
// first letter after the load is reported apart.
//
// Run headless: QT_QPA_PLATFORM=offscreen build/bench/bench_typing
// (as root also QTWEBENGINE_DISABLE_SANDBOX=1; the page loads once per side, which takes a while).
//
// Giving the view the keyboard focus does not make the page take keys on the offscreen platform
// (nor in a second window without a window manager): the page gets them once it has been clicked,
// as a person does before typing. Both sides are clicked before each block.

#include "app/tform1.h"
#include "app/unsavedwork.h"
#include "common/enginefixture.h"
#include "common/scriptedseam.h"
#include "editorworld.h"
#include "workspace/workspace.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>
#include <vector>

using namespace folio;
using namespace folio::bench;

namespace {

constexpr int kBlocks = 8, kBlock = 5; // letters per side: kBlocks * kBlock

// A page that does not answer within this long has failed the run.
constexpr int kAskMs = 60000;

double largest(const std::vector<double> &v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

QString writePage(const QString &dir, qsizetype bytes)
{
    QByteArray page = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>page</title></head>\n<body>\n";
    for (int i = 0; page.size() < bytes; ++i)
        page += "<p>段落 " + QByteArray::number(i)
                + ": Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor "
                  "<b>incididunt</b> ut labore et dolore magna aliqua.</p>\n";
    page += "</body></html>\n";
    const QString path = dir + QStringLiteral("/typing-%1.html").arg(bytes);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(page);
    return path;
}

// A paragraph in the middle of the page, scrolled into view: where it shows.
const QString kTargetScript = QStringLiteral(
    "(function(){var p=document.getElementById('typing-here');if(!p){"
    "p=document.body.children[Math.floor(document.body.children.length/2)];p.id='typing-here';}"
    "p.scrollIntoView();var r=p.getBoundingClientRect();return [r.left+2,r.top+r.height/2]})()");
// The caret after the paragraph's fourth character.
const QString kCaretScript = QStringLiteral(
    "(function(){var p=document.getElementById('typing-here');var r=document.createRange();"
    "r.setStart(p.firstChild,4);r.collapse(true);var s=getSelection();s.removeAllRanges();s.addRange(r);"
    "return document.hasFocus()?p.textContent.length:-1})()");
const QString kLengthScript = QStringLiteral("document.getElementById('typing-here').textContent.length");

// Paint events of the page's input widget, timed.
class PaintClock : public QObject {
public:
    QElapsedTimer clock;
    std::vector<double> paints;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint && clock.isValid())
            paints.push_back(clock.nsecsElapsed() / 1e6);
        return false;
    }
};

// A bare view of `file` in a window of the editor's size, its page editable as the editor's is.
std::unique_ptr<QWidget> openBareEditable(const QString &file, QWebEngineView *&bareView)
{
    auto bareWindow = std::make_unique<QWidget>();
    bareWindow->resize(kClientWidth, kClientHeight);
    bareView = new QWebEngineView(bareWindow.get());
    bareView->setGeometry(0, kToolbar, kClientWidth, kClientHeight - kToolbar - kSourcePane);
    bool finished = false;
    QObject::connect(bareView, &QWebEngineView::loadFinished, [&] { finished = true; });
    bareView->load(QUrl::fromLocalFile(file));
    bareWindow->show();
    spinUntil([&] { return finished; });
    runInEditorWorld(bareView->page(), QStringLiteral("document.designMode='on'"), kAskMs);
    return bareWindow;
}

struct Side {
    QWidget *window = nullptr;
    QWidget *view = nullptr;
    QWebEnginePage *shownPage = nullptr;
    int length = -1;
    std::vector<double> inPage, shown;
    double first = 0;
    PaintClock paint;
    QWidget *watched = nullptr;

    QWidget *target() const { return view->focusProxy() ? view->focusProxy() : view; }
    QWebEnginePage *page() const { return shownPage; }

    // Window active, page clicked (as a person does before typing), caret placed.
    bool focus()
    {
        window->activateWindow();
        QApplication::setActiveWindow(window);
        view->setFocus();
        if (watched != target()) {
            if (watched)
                watched->removeEventFilter(&paint);
            watched = target();
            watched->installEventFilter(&paint);
        }
        const QVariantList at = runInEditorWorld(page(), kTargetScript, kAskMs).toList();
        if (at.size() != 2)
            return false;
        QTest::mouseClick(target(), Qt::LeftButton, {}, QPoint(qRound(at[0].toDouble()), qRound(at[1].toDouble())));
        spinUntil([&] { return (length = runInEditorWorld(page(), kCaretScript, kAskMs).toInt()) >= 0; }, 10000);
        return length >= 0;
    }

    // One letter: false when it never arrived.
    bool type()
    {
        paint.paints.clear();
        paint.clock.start();
        QTest::keyClick(target(), Qt::Key_X);
        ++length;
        while (runInEditorWorld(page(), kLengthScript, kAskMs).toInt() < length)
            if (paint.clock.elapsed() > 60000)
                return false;
        inPage.push_back(paint.clock.nsecsElapsed() / 1e6);
        // The page answers once it has handled the key, and paints the letter after that.
        spinUntil([&] { return largest(paint.paints) >= inPage.back(); }, 5000);
        const auto painted = std::find_if(paint.paints.begin(), paint.paints.end(),
                                          [&](double t) { return t >= inPage.back(); });
        if (painted == paint.paints.end())
            return false; // never painted
        shown.push_back(*painted);
        paint.clock.invalidate();
        return true;
    }
};

// The editor window in `dir`, with `file` loaded through the Load command.
std::unique_ptr<TForm1> openEditor(const QTemporaryDir &dir, test::ScriptedSeam &seam, const QString &file)
{
    auto form = std::make_unique<TForm1>(Locations(dir.filePath(QStringLiteral("folio")), PathStyle::Posix));
    form->show();
    spinUntil([&] { return test::EngineFixture::settle(*form->WebBrowser1, 1000); });
    seam.files.enqueue({true, file});
    QSignalSpy complete(form->WebBrowser1, &engine::WebBrowser::DocumentComplete);
    form->MenuItemLoadClick();
    (void)test::EngineFixture::waitFor(complete, 1, 600000);
    spinUntil([&] { return !form->isLoadingFile(); });
    return form;
}

void BM_Typing(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString file = writePage(dir.path(), state.range(0));
    test::ScopedScriptedSeam seam;
    auto form = openEditor(dir, *seam, file);

    QWebEngineView *bareView = nullptr;
    auto bareWindow = openBareEditable(file, bareView);

    Side sides[2];
    sides[0].window = form.get();
    sides[0].view = form->WebBrowser1->widget();
    sides[0].shownPage = engine::PageForTesting(*form->WebBrowser1);
    sides[1].window = bareWindow.get();
    sides[1].view = bareView;
    sides[1].shownPage = bareView->page();
    bool arrived = true;
    // The first letter after the load, apart: it pays for the page's first layout in design mode
    // (both sides), and for whatever the editor does on the first change.
    for (Side &side : sides) {
        arrived = side.focus() && side.type() && arrived;
        side.first = side.inPage.empty() ? 0 : side.inPage.back();
        side.inPage.clear();
        side.shown.clear();
    }
    QSignalSpy recovery(form->unsavedWork(), &UnsavedWork::RecoveryQueued);
    for (auto _ : state) {
        for (int block = 0; block < kBlocks && arrived; ++block)
            for (Side &side : sides) {
                arrived = side.focus() && arrived;
                for (int i = 0; i < kBlock && arrived; ++i)
                    arrived = side.type();
            }
        state.SetIterationTime(median(sides[0].shown) / 1000);
    }
    if (!arrived)
        state.SkipWithError("a typed letter never arrived");
    const Side &editor = sides[0], &bare = sides[1];
    state.counters["editor_in_page_ms"] = median(editor.inPage);
    state.counters["bare_in_page_ms"] = median(bare.inPage);
    state.counters["in_page_ratio"] = median(editor.inPage) / std::max(0.001, median(bare.inPage));
    state.counters["editor_shown_ms"] = median(editor.shown);
    state.counters["bare_shown_ms"] = median(bare.shown);
    state.counters["shown_ratio"] = median(editor.shown) / std::max(0.001, median(bare.shown));
    state.counters["editor_max_ms"] = largest(editor.shown);
    state.counters["bare_max_ms"] = largest(bare.shown);
    state.counters["editor_first_ms"] = editor.first;
    state.counters["bare_first_ms"] = bare.first;
    // Recovery copies of the editor's page taken while the letters were typed (each reads the
    // whole markup): deferred while the page keeps changing, so few for a large page.
    state.counters["editor_recovery_copies"] = recovery.count();
    for (Side &side : sides)
        if (side.watched)
            side.watched->removeEventFilter(&side.paint);
}
BENCHMARK(BM_Typing)->Arg(1'400'000)->Arg(10'500'000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// A key pressed while the page hands its markup to the recovery writer: the editor's page reads
// its markup once the typing has rested (half a second), and a key that comes then waits for it.
// Each round types a short burst on each side; on the editor the next key is pressed as soon as
// the recovery read has been asked for, on the bare view after the same pause. The figures are
// the key-to-paint times of those keys (medians, and the largest on the editor).
void BM_KeyDuringRecoveryRead(benchmark::State &state)
{
    constexpr int kRounds = 7;
    QTemporaryDir dir;
    const QString file = writePage(dir.path(), state.range(0));
    test::ScopedScriptedSeam seam;
    auto form = openEditor(dir, *seam, file);
    UnsavedWork &work = *form->unsavedWork();
    bool reading = false;
    QObject::connect(&work, &UnsavedWork::RecoveryReading, [&] { reading = true; });

    QWebEngineView *bareView = nullptr;
    auto bareWindow = openBareEditable(file, bareView);

    Side sides[2];
    sides[0].window = form.get();
    sides[0].view = form->WebBrowser1->widget();
    sides[0].shownPage = engine::PageForTesting(*form->WebBrowser1);
    sides[1].window = bareWindow.get();
    sides[1].view = bareView;
    sides[1].shownPage = bareView->page();
    std::vector<double> during[2];
    double pauseMs = UnsavedWork::kRestMs + UnsavedWork::kPollMs / 2.0; // the bare side's pause
    bool arrived = true;
    const char *failure = nullptr; // what went wrong, for the report
    auto check = [&](bool ok, const char *what) {
        if (!ok && !failure)
            failure = what;
        return ok;
    };
    for (auto _ : state) {
        for (int round = 0; round < kRounds && arrived; ++round) {
            for (int k = 0; k < 2 && arrived; ++k) {
                Side &side = sides[k];
                arrived = check(side.focus(), "the page did not take the focus");
                for (int i = 0; i < 3 && arrived; ++i)
                    arrived = check(side.type(), "a letter of the burst never arrived or was never painted");
                if (!arrived)
                    break;
                QElapsedTimer rest;
                rest.start();
                if (k == 0) {
                    reading = false;
                    arrived = check(spinUntil([&] { return reading; }, 60000), "no recovery read was asked for");
                    pauseMs = rest.nsecsElapsed() / 1e6;
                } else {
                    spinUntil([&] { return rest.nsecsElapsed() / 1e6 >= pauseMs; }, 60000);
                }
                arrived = arrived && check(side.type(), "the key during the read never arrived or was never painted");
                if (arrived)
                    during[k].push_back(side.shown.back());
                // The hand-over and the write end before the next round, also those of the change
                // that key made, so that the bare side types on a quiet machine.
                spinUntil([&] { return !work.looking(); }, 60000);
                if (k == 0) {
                    reading = false;
                    spinUntil([&] { return reading; }, 60000);
                    spinUntil([&] { return !work.looking(); }, 60000);
                }
            }
        }
        state.SetIterationTime(median(during[0]) / 1000);
    }
    if (!arrived)
        state.SkipWithError(failure ? failure : "a typed letter never arrived");
    state.counters["editor_during_read_ms"] = median(during[0]);
    state.counters["bare_after_pause_ms"] = median(during[1]);
    state.counters["ratio"] = median(during[0]) / std::max(0.001, median(during[1]));
    state.counters["editor_largest_ms"] = largest(during[0]);
    state.counters["bare_largest_ms"] = largest(during[1]);
    state.counters["last_read_ms"] = double(work.lastReadMs());
    for (Side &side : sides)
        if (side.watched)
            side.watched->removeEventFilter(&side.paint);
}
BENCHMARK(BM_KeyDuringRecoveryRead)->Arg(10'500'000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// How far the recovery copy lags behind a burst of typing: letters typed as in BM_Typing, then the
// time from the last letter's arrival in the page until the recovery file holds it. A kill -9
// loses what the file does not hold (it is renamed into place whole, so whatever it holds
// survives the process), so `kept_in_budget` says whether a kill that many seconds after the
// burst (one for a small page, two for a 10 MB one) would have lost nothing. BM_Typing says what
// the copies cost the typing (editor_max_ms against bare_max_ms).
void BM_RecoveryLag(benchmark::State &state)
{
    const qsizetype bytes = state.range(0);
    const double budgetMs = bytes > 1'000'000 ? 2000 : 1000;
    QTemporaryDir dir;
    const QString file = writePage(dir.path(), bytes);
    test::ScopedScriptedSeam seam;
    auto form = openEditor(dir, *seam, file);
    UnsavedWork &work = *form->unsavedWork();
    Side editor;
    editor.window = form.get();
    editor.view = form->WebBrowser1->widget();
    editor.shownPage = engine::PageForTesting(*form->WebBrowser1);
    std::vector<double> lags;
    int kept = 0, typed = 0;
    bool arrived = true;
    for (auto _ : state) {
        arrived = editor.focus() && arrived;
        for (int i = 0; i < 12 && arrived; ++i) {
            arrived = editor.type();
            ++typed;
        }
        if (!arrived)
            break;
        QElapsedTimer sinceLast;
        sinceLast.start();
        // What the file must hold: the paragraph's beginning with every letter typed into it (each
        // burst after its fourth character), up to where its first tag could stand.
        const QString text = runInEditorWorld(editor.page(),
                                              QStringLiteral("document.getElementById('typing-here').textContent"),
                                              kAskMs)
                                 .toString()
                                 .left(4 + typed + 4);
        double lag = -1;
        auto holds = [&] {
            QFile f(work.store().file());
            return f.open(QIODevice::ReadOnly) && QString::fromUtf8(f.readAll()).contains(text);
        };
        QMetaObject::Connection c = QObject::connect(&work, &UnsavedWork::RecoveryWriteEnded, [&] {
            if (lag < 0 && holds())
                lag = sinceLast.nsecsElapsed() / 1e6;
        });
        spinUntil([&] { return lag >= 0; }, 120000);
        QObject::disconnect(c);
        lags.push_back(lag);
        kept += lag >= 0 && lag <= budgetMs;
        state.SetIterationTime(std::max(0.0, lag) / 1000);
        // The page comes to rest before the next burst, as between two sentences.
        spinUntil([] { return false; }, 1500);
    }
    if (!arrived)
        state.SkipWithError("a typed letter never arrived");
    state.counters["lag_median_ms"] = median(lags);
    state.counters["lag_max_ms"] = largest(lags);
    state.counters["budget_ms"] = budgetMs;
    state.counters["kept_in_budget"] = lags.empty() ? 0 : double(kept) / double(lags.size());
    state.counters["last_read_ms"] = double(work.lastReadMs());
    if (editor.watched)
        editor.watched->removeEventFilter(&editor.paint);
}
BENCHMARK(BM_RecoveryLag)->Arg(20'000)->Arg(10'500'000)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return folio::bench::RunQtBenchmarks(argc, argv);
}
