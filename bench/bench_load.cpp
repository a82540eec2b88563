// Opening pages: the editor's own Load path against a bare QWebEngineView on the same files, for
// several page sizes; start-up to the default page handled; memory of the whole process tree
// (typing is bench_typing's). Editor and bare view take turns, and every figure is a median
// reported with its ratio to the bare view.
//
// "Handled" means what the user waits for: the page has loaded, is editable, and the source pane
// shows its markup (its first lines; the rest comes when the user reaches the pane: rest_fill_ms).
//
// BM_OpenAsUser times what a user waits for from Return in Qt's file dialog (the same dialog on
// both sides): until the view's pixels show the page's top as it stays (paint_ratio) and until the
// page is also handled (the bare view: loaded; ratio, extra_ms); and the processor time of all the
// program's processes meanwhile (cpu_ratio), which a loaded machine disturbs far less. Take its
// paint figures with a real X server (Xvfb, QT_QPA_PLATFORM=xcb): on the offscreen platform the
// engine shows a big page's top either at once or only when the load ends, from run to run, on
// both sides alike.
//
// BM_LoadCost shows where a bare view's load of a big page goes (parsing, then one layout of the
// whole page, much of it for the Japanese text) and what laying out only the part near the
// viewport would gain, and lose: an estimated scroll height, or the same layout held at once when
// the page is handed back to normal layout.
//
// Run headless: QT_QPA_PLATFORM=offscreen ./bench_load (as root also QTWEBENGINE_DISABLE_SANDBOX=1).
// The memory figures run each side in a child process of this program, and take the footprint
// soon after the load and once it has settled.

#include "app/qtdialogs.h"
#include "app/tform1.h"
#include "app/tmemo.h"
#include "common/scriptedseam.h"
#include "editorworld.h"
#include "engine/testaccess.h"
#include "workspace/workspace.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <algorithm>
#include <array>
#include <benchmark/benchmark.h>
#include <ctime>
#include <functional>
#include <memory>
#include <unistd.h>
#include <vector>

using namespace folio;
using namespace folio::bench;

namespace {

double msSince(const QElapsedTimer &clock) { return clock.nsecsElapsed() / 1e6; }

// Milliseconds from a bare view's load() to its loadFinished; `ok` turns false if it failed.
double loadBare(QWebEngineView *view, const QString &file, bool &ok)
{
    bool finished = false;
    auto c = QObject::connect(view, &QWebEngineView::loadFinished, [&](bool success) {
        finished = true;
        ok = ok && success;
    });
    QElapsedTimer clock;
    clock.start();
    view->load(QUrl::fromLocalFile(file));
    spinUntil([&] { return finished; });
    QObject::disconnect(c);
    return msSince(clock);
}

// A page of about `bytes` bytes: paragraphs with some inline formatting, one per line, each
// starting with `label`.
QByteArray pageOfSize(qsizetype bytes, const QByteArray &label = "段落 ")
{
    QByteArray page = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>page</title></head>\n<body>\n";
    const QByteArray tail = "</body></html>\n";
    for (int i = 0; page.size() + tail.size() < bytes; ++i)
        page += "<p>" + label + QByteArray::number(i)
                + ": Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor "
                  "<b>incididunt</b> ut labore et dolore magna aliqua.</p>\n";
    return page + tail;
}

QString writePage(const QString &dir, qsizetype bytes, const QByteArray &label = "段落 ")
{
    const QString path = dir + QStringLiteral("/page-%1-%2.html").arg(bytes).arg(QString::fromUtf8(label.toHex()));
    if (!QFileInfo::exists(path)) {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(pageOfSize(bytes, label));
    }
    return path;
}

// ---- the process tree ----------------------------------------------------------------------------

// "pid (name) state ppid ...": the fields after the name, which may hold spaces.
QList<QByteArray> statFields(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray s = stat.readAll();
    return s.mid(s.lastIndexOf(')') + 2).split(' ');
}

// A process and all its descendants (the engine's helper processes).
QList<qint64> processTree(qint64 root)
{
    QMap<qint64, QList<qint64>> children;
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        bool ok = false;
        const qint64 pid = it.next().section('/', -1).toLongLong(&ok);
        if (!ok)
            continue;
        const QList<QByteArray> fields = statFields(pid);
        if (fields.size() > 1)
            children[fields[1].toLongLong()].append(pid);
    }
    QList<qint64> tree;
    QList<qint64> todo{root};
    while (!todo.isEmpty()) {
        const qint64 pid = todo.takeFirst();
        tree.append(pid);
        todo += children.value(pid);
    }
    return tree;
}

// Processor time this process and its descendants have used so far, in milliseconds. The two
// sides take turns in this one process, so the difference over an open is that side's cost, which
// other programs running on the machine hardly change.
double treeCpuMs()
{
    static const double tick = 1000.0 / sysconf(_SC_CLK_TCK);
    qint64 ticks = 0;
    for (qint64 pid : processTree(QCoreApplication::applicationPid())) {
        const QList<QByteArray> fields = statFields(pid);
        if (fields.size() > 12) // utime and stime, fields 14 and 15 of the line
            ticks += fields[11].toLongLong() + fields[12].toLongLong();
    }
    return ticks * tick;
}

// Processor time of the calling thread, in milliseconds.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// ---- the two sides -------------------------------------------------------------------------------

// The editor window, its file dialog answered by a script.
struct EditorSide {
    QTemporaryDir dir;
    test::ScriptedSeam *seam = nullptr;
    std::unique_ptr<TForm1> form;
    bool memoSet = false;
    QString completed; // the URL of the last document-complete, once its handler has returned
    // Milliseconds from the Load command to each step of its path: the engine's load started and
    // finished, the source pane given the markup, the document-complete handler returned.
    QElapsedTimer clock;
    double started = 0, finished = 0, memoAt = 0, completeAt = 0;

    // With `realDialogs` the window asks through Qt's own dialogs, as for a user.
    explicit EditorSide(bool realDialogs = false)
    {
        if (realDialogs) {
            setDialogSeam(std::make_unique<QtDialogSeam>(QStringLiteral("Folio")));
            return;
        }
        auto s = std::make_unique<test::ScriptedSeam>();
        seam = s.get();
        setDialogSeam(std::move(s));
    }
    ~EditorSide()
    {
        form.reset();
        setDialogSeam(nullptr);
    }

    // Creates the window; returns the milliseconds until the default page is handled.
    double start()
    {
        QDir(dir.filePath("folio-pages")).removeRecursively();
        clock.start();
        form = std::make_unique<TForm1>(Locations(dir.filePath("folio"), PathStyle::Posix));
        watch();
        form->show();
        spinUntil([this] { return handled(); });
        return msSince(clock);
    }

    void watch()
    {
        memoSet = false;
        completed.clear();
        // Connected after the window's own handler, so this runs once that handler has returned.
        QObject::connect(form->WebBrowser1, &engine::WebBrowser::DocumentComplete, form.get(),
                         [this](const QString &url) {
                             completed = url;
                             completeAt = msSince(clock);
                         });
        QObject::connect(form->Memo1, &QPlainTextEdit::textChanged, form.get(), [this] {
            if (!memoSet)
                memoAt = msSince(clock);
            memoSet = true;
        });
        QWebEnginePage *page = engine::PageForTesting(*form->WebBrowser1);
        QObject::connect(page, &QWebEnginePage::loadStarted, form.get(), [this] { started = msSince(clock); });
        QObject::connect(page, &QWebEnginePage::loadFinished, form.get(), [this] { finished = msSince(clock); });
    }

    bool handled() const { return !completed.isEmpty() && memoSet && !form->isLoadingFile(); }

    // "２．ファイル読み込み" with `file` chosen; returns the milliseconds until the page is handled.
    double load(const QString &file)
    {
        seam->files.enqueue({true, file});
        memoSet = false;
        completed.clear();
        clock.start();
        form->MenuItemLoadClick();
        if (!spinUntil([this] { return handled(); }))
            return -1;
        return msSince(clock);
    }

    bool editable() const
    {
        return engine::EvaluateForTesting(*form->WebBrowser1, "document.designMode").toString() == "on";
    }
};

// A bare view in a window of the same size, the view where the editor has its own.
struct BareSide {
    std::unique_ptr<QWidget> window;
    QWebEngineView *view = nullptr;
    bool ok = true; // every load so far succeeded

    double start(const QString &file)
    {
        QElapsedTimer clock;
        clock.start();
        window = std::make_unique<QWidget>();
        window->resize(kClientWidth, kClientHeight);
        view = new QWebEngineView(window.get());
        view->setGeometry(0, kToolbar, kClientWidth, kClientHeight - kToolbar - kSourcePane);
        bool finished = false;
        QObject::connect(view, &QWebEngineView::loadFinished, window.get(), [&](bool success) {
            finished = true;
            ok = ok && success;
        });
        view->load(QUrl::fromLocalFile(file));
        window->show();
        spinUntil([&] { return finished; });
        QObject::disconnect(view, &QWebEngineView::loadFinished, window.get(), nullptr);
        return msSince(clock);
    }

    double load(const QString &file) { return loadBare(view, file, ok); }

    QVariant run(const QString &script) { return runInEditorWorld(view->page(), script); }
};

QString pagesDir()
{
    static QTemporaryDir dir;
    return dir.path();
}

const qsizetype kSizes[] = {3 * 1024, 1'400'000, 10'500'000};

// ---- load ----------------------------------------------------------------------------------------

void BM_Load(benchmark::State &state)
{
    const QString file = writePage(pagesDir(), state.range(0));
    EditorSide editor;
    editor.start();
    BareSide bare;
    bare.start(file);
    editor.load(file); // warm-up: files in the page cache, both renderers running
    bare.load(file);
    std::vector<double> e, b, started, finished, memo, complete, filled;
    bool editable = true;
    // Each side starts with both renderers idle: neither pays for work left over from the other's load.
    auto settle = [&] {
        runInEditorWorld(engine::PageForTesting(*editor.form->WebBrowser1), QStringLiteral("0"));
        bare.run(QStringLiteral("0"));
    };
    for (auto _ : state) {
        settle();
        e.push_back(editor.load(file));
        started.push_back(editor.started);
        finished.push_back(editor.finished);
        memo.push_back(editor.memoAt);
        complete.push_back(editor.completeAt);
        // The pane's lines beyond its first ones, which it takes in when the user first reaches it.
        QElapsedTimer rest;
        rest.start();
        editor.form->Memo1->completeFill();
        filled.push_back(msSince(rest));
        editable = editable && editor.editable();
        settle();
        b.push_back(bare.load(file));
        state.SetIterationTime(e.back() / 1000);
    }
    if (!editable || !bare.ok)
        state.SkipWithError(!editable ? "the loaded page was not editable" : "the bare view's load failed");
    state.counters["editor_ms"] = median(e);
    state.counters["bare_ms"] = median(b);
    state.counters["ratio"] = median(e) / median(b);
    state.counters["extra_ms"] = median(e) - median(b);
    // Where the editor's time goes (milliseconds from the command, medians).
    state.counters["at_started"] = median(started);
    state.counters["at_finished"] = median(finished);
    state.counters["at_memo"] = median(memo);
    state.counters["at_complete"] = median(complete);
    state.counters["rest_fill_ms"] = median(filled);
}
BENCHMARK(BM_Load)->Arg(kSizes[0])->Arg(kSizes[1])->Arg(kSizes[2])->UseManualTime()->Iterations(3)->Unit(
    benchmark::kMillisecond);

// ---- the source pane alone ------------------------------------------------------------------------

// The source pane taking a page's markup: until it shows it (with the repaint the user waits for),
// and taking in the rest of its lines, as when the user first reaches the pane.
void BM_SourcePaneFill(benchmark::State &state)
{
    QFile f(writePage(pagesDir(), state.range(0)));
    f.open(QIODevice::ReadOnly);
    const QString text = QString::fromUtf8(f.readAll());
    QWidget window;
    window.resize(kClientWidth, kClientHeight);
    auto *memo = new TMemo(&window);
    memo->setGeometry(0, kClientHeight - kSourcePane, kClientWidth, kSourcePane);
    window.show();
    std::vector<double> shown, complete;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        memo->setText(text);
        QCoreApplication::processEvents();
        shown.push_back(msSince(t));
        QElapsedTimer rest;
        rest.start();
        memo->completeFill();
        QCoreApplication::processEvents();
        complete.push_back(msSince(rest));
        state.SetIterationTime(shown.back() / 1000);
        memo->setText(QString());
    }
    state.counters["lines"] = double(text.count(u'\n'));
    state.counters["shown_ms"] = median(shown);
    state.counters["rest_ms"] = median(complete);
}
BENCHMARK(BM_SourcePaneFill)
    ->Arg(kSizes[1])
    ->Arg(kSizes[2])
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// ---- as the user waits: from Return in the file dialog to the page on screen ----------------------

// What the view shows, without its scroll bar (whose thumb still moves while a long page loads).
QImage viewPixels(QWidget *view)
{
    const QImage image = view->grab().toImage();
    return image.copy(0, 0, image.width() - 24, image.height());
}

// A page that looks like none of the measured ones, shown before each timed open.
QString interludePage()
{
    const QString path = pagesDir() + QStringLiteral("/interlude.html");
    if (!QFileInfo::exists(path)) {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("<!DOCTYPE html><html><body style=\"background:#8ac\"><h1>interlude</h1></body></html>\n");
    }
    return path;
}

// Answers the next Qt file dialog as a user does: the name typed into its field, then Return.
// `atReturn` runs just before the key is pressed.
void typeIntoNextFileDialog(const QString &path, std::function<void()> atReturn)
{
    auto *poll = new QTimer;
    poll->setInterval(5);
    auto typed = std::make_shared<int>(0); // looks since the name was typed
    QObject::connect(poll, &QTimer::timeout, [poll, path, atReturn, typed] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        auto *edit = dialog ? dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr;
        if (!edit || !dialog->isVisible())
            return;
        // The user is in the page's folder and types its name. The dialog fills the field from
        // its list while it reads a folder: the name is typed again until it stays.
        const QString name = QFileInfo(path).fileName();
        if (*typed == 0)
            dialog->setDirectory(QFileInfo(path).absolutePath());
        if (edit->text() != name) {
            edit->setText(name);
            *typed = 1;
            return;
        }
        if (++*typed < 10)
            return;
        poll->stop();
        poll->deleteLater();
        atReturn();
        QTest::keyClick(edit, Qt::Key_Return);
    });
    poll->start();
}

// Milliseconds from Return in the dialog: the view shows the page's top as it stays (`painted`),
// and everything the user waits for is there (`done`); the processor time all processes of the
// program used meanwhile (`cpu`).
struct Timeline {
    double painted = -1, done = -1, cpu = -1;
};

// Runs `command`, which shows a file dialog and opens what it gives; watches the view's pixels
// until they are `reference` (none: any) and `done` holds.
Timeline openAsUser(const QString &file, QWidget *view, const QImage &reference, const std::function<void()> &command,
                    const std::function<bool()> &done)
{
    QElapsedTimer clock;
    Timeline t;
    bool returned = false;
    double cpuAtReturn = 0;
    typeIntoNextFileDialog(file, [&] {
        cpuAtReturn = treeCpuMs();
        clock.start();
        returned = true;
    });
    // A frame's worth between looks: grabbing costs the window's thread time that both sides share.
    QTimer look;
    look.setInterval(8);
    double lookingCpu = 0; // the looks' own processor time, which is no part of the open
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (!returned || t.painted >= 0)
            return;
        const double before = threadCpuMs();
        const bool shown = reference.isNull() || viewPixels(view) == reference;
        lookingCpu += threadCpuMs() - before;
        if (shown)
            t.painted = msSince(clock);
    });
    look.start();
    command();
    spinUntil([&] {
        if (!returned || t.painted < 0 || !done())
            return false;
        t.done = msSince(clock);
        t.cpu = treeCpuMs() - cpuAtReturn - lookingCpu;
        return true;
    });
    return t;
}

// A bare view with the same Qt file dialog the editor shows.
struct BareUser : BareSide {
    QtDialogSeam seam{QStringLiteral("bare")};
    bool loaded = false;
    void command()
    {
        TOpenDialog dialog;
        dialog.Filter = QStringLiteral("HTMLファイル (*.html;*.htm)|*.html;*.htm|すべてのファイル (*.*)|*.*");
        loaded = false;
        if (!seam.executeFileDialog(dialog))
            return;
        auto c = std::make_shared<QMetaObject::Connection>();
        *c = QObject::connect(view, &QWebEngineView::loadFinished, [this, c](bool success) {
            loaded = true;
            ok = ok && success;
            QObject::disconnect(*c);
        });
        view->load(QUrl::fromLocalFile(dialog.FileName));
    }
};

// Waits until two looks a while apart show the same pixels.
QImage settledPixels(QWidget *view)
{
    QImage last = viewPixels(view);
    for (;;) {
        QElapsedTimer t;
        t.start();
        spinUntil([&] { return t.elapsed() > 300; });
        QImage now = viewPixels(view);
        if (now == last)
            return now;
        last = now;
    }
}

void BM_OpenAsUser(benchmark::State &state)
{
    const QString file = writePage(pagesDir(), state.range(0));
    const QString interlude = interludePage();
    EditorSide editor(true);
    editor.start();
    BareUser bare;
    bare.start(interlude);
    QWidget *editorView = editor.form->WebBrowser1->widget();
    auto editorOpen = [&](const QString &path, const QImage &reference) {
        editor.memoSet = false;
        editor.completed.clear();
        return openAsUser(
            path, editorView, reference, [&] { editor.form->MenuItemLoadClick(); }, [&] { return editor.handled(); });
    };
    auto bareOpen = [&](const QString &path, const QImage &reference) {
        return openAsUser(
            path, bare.view, reference, [&] { bare.command(); }, [&] { return bare.loaded; });
    };
    // Warm-up, which also takes each side's picture of the loaded page.
    editorOpen(file, QImage());
    const QImage editorLooks = settledPixels(editorView);
    bareOpen(file, QImage());
    const QImage bareLooks = settledPixels(bare.view);
    std::vector<double> ePainted, eDone, bPainted, bDone, eCpu, bCpu;
    for (auto _ : state) {
        editorOpen(interlude, QImage());
        settledPixels(editorView);
        const Timeline e = editorOpen(file, editorLooks);
        bareOpen(interlude, QImage());
        settledPixels(bare.view);
        const Timeline b = bareOpen(file, bareLooks);
        ePainted.push_back(e.painted);
        eDone.push_back(e.done);
        bPainted.push_back(b.painted);
        bDone.push_back(b.done);
        eCpu.push_back(e.cpu);
        bCpu.push_back(b.cpu);
        state.SetIterationTime(e.done / 1000);
    }
    if (!bare.ok)
        state.SkipWithError("the bare view's load failed");
    state.counters["editor_ms"] = median(eDone);
    state.counters["bare_ms"] = median(bDone);
    state.counters["ratio"] = median(eDone) / median(bDone);
    state.counters["extra_ms"] = median(eDone) - median(bDone);
    state.counters["editor_paint_ms"] = median(ePainted);
    state.counters["bare_paint_ms"] = median(bPainted);
    state.counters["paint_ratio"] = median(ePainted) / median(bPainted);
    state.counters["editor_cpu_ms"] = median(eCpu);
    state.counters["bare_cpu_ms"] = median(bCpu);
    state.counters["cpu_ratio"] = median(eCpu) / median(bCpu);
}
// The small page's few tens of milliseconds drown in a loaded machine's noise: more turns there.
BENCHMARK(BM_OpenAsUser)->Arg(kSizes[0])->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenAsUser)->Arg(kSizes[1])->Arg(kSizes[2])->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// ---- where a bare load's time goes ----------------------------------------------------------------

// Forms of one open in a bare view with page scripts off, as in the editor, taking turns:
//  - plain: the page as it is;
//  - latin: the same page with its Japanese label in Latin letters (what that text costs the layout);
//  - greek: the label in Greek letters, which the page's own font has: text beyond Latin-1 without
//    any font fallback, which tells the cost of such text from that of finding a Japanese font;
//  - deferred: every child of the body laid out only near the viewport (`content-visibility: auto`
//    with a remembered size, through an adopted sheet that never reaches the markup), the fast form
//    whose containment and estimated scroll height a user would see;
//  - handed back: deferred, then the sheet removed once the load has finished, as a form that ends
//    looking exactly like plain has to be.
// Each records when parsing ended (DOMContentLoaded, from the navigation's start), what the style
// and layout not yet done then cost in one forced step, and the scroll height.
struct CostSide {
    std::unique_ptr<QWidget> window;
    QWebEngineView *view = nullptr;
    bool ok = true;

    CostSide()
    {
        window = std::make_unique<QWidget>();
        window->resize(kClientWidth, kClientHeight);
        view = new QWebEngineView(window.get());
        view->setGeometry(0, kToolbar, kClientWidth, kClientHeight - kToolbar - kSourcePane);
        view->page()->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
        window->show();
    }

    // Milliseconds from load() to loadFinished.
    double load(const QString &file, bool deferred)
    {
        QWebEngineScript script;
        script.setName(QStringLiteral("load-cost"));
        script.setWorldId(QWebEngineScript::ApplicationWorld);
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setSourceCode(QStringLiteral(R"(
            (function () {
                var cost = window.__loadCost = {};
                if (%1) {
                    var sheet = new CSSStyleSheet();
                    sheet.replaceSync('body > * { content-visibility: auto; contain-intrinsic-size: auto 3em; }');
                    document.adoptedStyleSheets = [sheet];
                }
                document.addEventListener('DOMContentLoaded', function () {
                    cost.parsed = performance.now();
                    cost.height = document.documentElement.scrollHeight;
                    cost.layout = performance.now() - cost.parsed;
                });
            })();)")
                                 .arg(deferred ? "true" : "false"));
        view->page()->scripts().clear();
        view->page()->scripts().insert(script);
        return loadBare(view, file, ok);
    }

    double cost(const char *name)
    {
        return runInEditorWorld(view->page(), QStringLiteral("window.__loadCost.%1").arg(QLatin1String(name)))
            .toDouble();
    }

    // Removes the deferring sheet; the milliseconds the page's own thread is then held by the
    // layout of everything at once.
    double handBack()
    {
        return runInEditorWorld(view->page(), QStringLiteral(R"(
                   (function () {
                       var t = performance.now();
                       document.adoptedStyleSheets = [];
                       window.__loadCost.height = document.documentElement.scrollHeight;
                       return performance.now() - t;
                   })())"))
            .toDouble();
    }
};

void BM_LoadCost(benchmark::State &state)
{
    const QString file = writePage(pagesDir(), state.range(0));
    const QString latin = writePage(pagesDir(), state.range(0), "Part ");
    const QString greek = writePage(pagesDir(), state.range(0), "Μέρος ");
    const QString interlude = interludePage();
    CostSide side;
    side.load(file, false); // warm-up: the file in the page cache, the renderer running
    struct Form {
        std::vector<double> loaded, parsed, layout, height, held;
    } plain, latinForm, greekForm, deferred, handedBack;
    auto open = [&](Form &form, const QString &path, bool defer, bool handBack) {
        side.load(interlude, false);
        runInEditorWorld(side.view->page(), QStringLiteral("0"));
        double loaded = side.load(path, defer);
        form.parsed.push_back(side.cost("parsed"));
        form.layout.push_back(side.cost("layout"));
        if (handBack) {
            const double held = side.handBack();
            form.held.push_back(held);
            loaded += held;
        }
        form.loaded.push_back(loaded);
        form.height.push_back(side.cost("height"));
    };
    for (auto _ : state) {
        open(plain, file, false, false);
        open(latinForm, latin, false, false);
        open(greekForm, greek, false, false);
        open(deferred, file, true, false);
        open(handedBack, file, true, true);
        state.SetIterationTime(plain.loaded.back() / 1000);
    }
    if (!side.ok)
        state.SkipWithError("a load failed");
    state.counters["plain_ms"] = median(plain.loaded);
    state.counters["plain_parsed_ms"] = median(plain.parsed);
    state.counters["plain_layout_ms"] = median(plain.layout);
    // The share of the page's layout its Japanese text costs; it is the whole layout's only where
    // parsing ends before the first layout (not so on the 10.5 MB page, which the engine lays out
    // in parts while it parses: latin_ratio shows it there).
    state.counters["latin_layout_ms"] = median(latinForm.layout);
    state.counters["japanese_layout_share"] = 1 - median(latinForm.layout) / median(plain.layout);
    state.counters["latin_ratio"] = median(latinForm.loaded) / median(plain.loaded);
    state.counters["greek_layout_ms"] = median(greekForm.layout);
    state.counters["greek_ratio"] = median(greekForm.loaded) / median(plain.loaded);
    state.counters["deferred_ms"] = median(deferred.loaded);
    state.counters["deferred_ratio"] = median(deferred.loaded) / median(plain.loaded);
    // Below 1: the scroll bar shows an estimate that moves as the user scrolls.
    state.counters["deferred_height_ratio"] = median(deferred.height) / median(plain.height);
    state.counters["handback_held_ms"] = median(handedBack.held);
    state.counters["handback_ratio"] = median(handedBack.loaded) / median(plain.loaded);
    state.counters["handback_height_ratio"] = median(handedBack.height) / median(plain.height);
}
BENCHMARK(BM_LoadCost)->Arg(kSizes[1])->Arg(kSizes[2])->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// ---- start-up ------------------------------------------------------------------------------------

void BM_StartUp(benchmark::State &state)
{
    QTemporaryDir dir;
    // The bare view opens the same default page the editor writes.
    const QString file = [&] {
        EditorSide probe;
        probe.start();
        const QString page = probe.form->currentFileName();
        QFile::copy(page, dir.filePath("folio.html"));
        return dir.filePath("folio.html");
    }();
    BareSide().start(file);
    std::vector<double> e, b;
    for (auto _ : state) {
        {
            EditorSide editor;
            e.push_back(editor.start());
        }
        {
            BareSide bare;
            b.push_back(bare.start(file));
        }
        state.SetIterationTime(e.back() / 1000);
    }
    state.counters["editor_ms"] = median(e);
    state.counters["bare_ms"] = median(b);
    state.counters["ratio"] = median(e) / median(b);
}
BENCHMARK(BM_StartUp)->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);

// ---- memory --------------------------------------------------------------------------------------

// Memory of a process and all its descendants (the engine's helper processes), in KB: the
// proportional set size, which also counts the pages of libraries and fonts shared with whatever
// else maps them (it moves with the other programs on the machine), and the memory the processes
// have made for themselves (anonymous and shared memory: the program's own); `appOwn`: the same
// for the program's own process alone.
struct Footprint {
    qint64 pss = 0, own = 0, appOwn = 0;
};

Footprint footprintOf(qint64 root)
{
    Footprint total;
    for (qint64 pid : processTree(root)) {
        QFile f(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        qint64 own = 0;
        for (const QByteArray &line : f.readAll().split('\n')) {
            const qint64 kb = line.mid(line.indexOf(':') + 1).trimmed().split(' ').first().toLongLong();
            if (line.startsWith("Pss:"))
                total.pss += kb;
            else if (line.startsWith("Pss_Anon:") || line.startsWith("Pss_Shmem:"))
                own += kb;
        }
        total.own += own;
        if (pid == root)
            total.appOwn = own;
    }
    return total;
}

// When the footprint is taken, in milliseconds after the load: soon, and once it has settled (the
// compositor gives back the tiles of a repaint, such as the one design mode causes, after about
// five seconds).
constexpr int kSoonMs = 1500, kSettledMs = 10000;

// Child mode: open `file` on one side, print the process tree's footprint soon after the load and
// once settled, and exit.
int memoryProbe(const QString &side, const QString &file)
{
    std::unique_ptr<EditorSide> editor;
    BareSide bare;
    if (side == "editor") {
        editor = std::make_unique<EditorSide>();
        editor->start();
        if (editor->load(file) < 0)
            return 1;
    } else {
        bare.start(file);
        if (!bare.ok)
            return 1;
    }
    QElapsedTimer settle;
    settle.start();
    for (int at : {kSoonMs, kSettledMs}) {
        spinUntil([&] { return settle.elapsed() > at; });
        const Footprint f = footprintOf(QCoreApplication::applicationPid());
        printf("FOOTPRINT %lld %lld %lld\n", f.pss, f.own, f.appOwn);
    }
    fflush(stdout);
    return 0;
}

// The footprints a probe printed, in MB: soon, then settled (none when it failed).
std::vector<std::array<double, 3>> runProbe(const QString &side, const QString &file)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QCoreApplication::applicationFilePath(), {"--memory-probe", side, file});
    p.waitForFinished(1200000);
    std::vector<std::array<double, 3>> out;
    for (const QByteArray &line : p.readAllStandardOutput().split('\n'))
        if (line.startsWith("FOOTPRINT ")) {
            const QList<QByteArray> f = line.split(' ');
            out.push_back({f[1].toLongLong() / 1024.0, f[2].toLongLong() / 1024.0, f[3].toLongLong() / 1024.0});
        }
    return out.size() == 2 ? out : std::vector<std::array<double, 3>>{};
}

// ratio: the proportional set sizes soon after the load; own_ratio: the program's own memory then;
// settled_*: the same once settled; *_app_MB: the program's own process, settled.
void BM_Memory(benchmark::State &state)
{
    const QString file = writePage(pagesDir(), state.range(0));
    // [side][soon, settled][pss, own, app]
    std::vector<double> figures[2][2][3];
    bool failed = false;
    for (auto _ : state) {
        for (int side : {0, 1}) {
            const auto probe = runProbe(side == 0 ? "editor" : "bare", file);
            failed = failed || probe.empty();
            for (size_t when = 0; when < probe.size(); ++when)
                for (int kind = 0; kind < 3; ++kind)
                    figures[side][when][kind].push_back(probe[when][kind]);
        }
        state.SetIterationTime(1);
    }
    if (failed) {
        state.SkipWithError("a memory probe failed");
        return;
    }
    auto m = [&](int side, int when, int kind) { return median(figures[side][when][kind]); };
    state.counters["editor_MB"] = m(0, 0, 0);
    state.counters["bare_MB"] = m(1, 0, 0);
    state.counters["ratio"] = m(0, 0, 0) / m(1, 0, 0);
    state.counters["own_ratio"] = m(0, 0, 1) / m(1, 0, 1);
    state.counters["settled_ratio"] = m(0, 1, 0) / m(1, 1, 0);
    state.counters["settled_own_ratio"] = m(0, 1, 1) / m(1, 1, 1);
    state.counters["editor_app_MB"] = m(0, 1, 2);
    state.counters["bare_app_MB"] = m(1, 1, 2);
}
BENCHMARK(BM_Memory)->Arg(kSizes[0])->Arg(kSizes[1])->Arg(kSizes[2])->UseManualTime()->Iterations(3)->Unit(
    benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    if (argc == 4 && QByteArray(argv[1]) == "--memory-probe")
        return memoryProbe(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
