// What a desktop editor is expected to offer beyond the File menu's five items: their keys, opening
// files from outside (the command line, drops, the recent-files list), find and replace, zoom,
// printing and PDF.

#include "busy.h"
#include "errorguard.h"
#include "errors/errors.h"
#include "findbar.h"
#include "openfiles.h"
#include "recentfiles.h"
#include "tform1.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPrinter>
#include <algorithm>
#include <cstdio>

namespace folio {

namespace {
// The usual zoom steps of a browser.
constexpr qreal ZoomLevels[] = {0.25, 0.33, 0.5,  0.67, 0.75, 0.8, 0.9, 1.0, 1.1,
                                1.25, 1.5,  1.75, 2.0,  2.5,  3.0, 4.0, 5.0};

// Makes a command that has keys but no menu item. Adding the action to the window is what makes
// its keys work; being its parent alone would not. The window owns the action.
QAction *windowAction(QWidget *window, const QList<QKeySequence> &keys)
{
    auto *a = new QAction(window);
    a->setShortcuts(keys);
    a->setShortcutContext(Qt::WindowShortcut);
    window->addAction(a);
    return a;
}
} // namespace

void TForm1::BuildDesktopCommands(const QList<QAction *> &fileItems)
{
    // The five items keep their captions; their keys show in the menu's shortcut column and work
    // anywhere in the window (the menu's own actions, also added to the window).
    const QKeySequence itemKeys[] = {QKeySequence::New, QKeySequence::Open, QKeySequence::Save,
                                     QKeySequence(QStringLiteral("Ctrl+Shift+S")),
                                     QKeySequence(QStringLiteral("Ctrl+Q"))}; // not every desktop's Quit
    // Items and keys are paired by position, so the order of the File menu decides which key each
    // item gets.
    for (int i = 0; i < fileItems.size() && i < 5; ++i) {
        fileItems.at(i)->setShortcut(itemKeys[i]);
        fileItems.at(i)->setShortcutContext(Qt::WindowShortcut);
        addAction(fileItems.at(i));
    }

    FindBar1 = new FindBar(
        WebBrowser1, Memo1, [this] { return !NavigationBarShown(); }, this);
    connect(FindBar1, &FindBar::heightChanged, this, &TForm1::Realign);
    // The bar finds where the user works: the source pane while it has the focus, else the page.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        // Focus is null when it leaves the application; the bar then keeps its target, so coming
        // back continues the same search.
        if (!now || FindBar1->isHidden())
            return;
        // Focus moving to any other widget, the bar's own field included, matches neither branch
        // and leaves the target alone. Typing a search text therefore does not change where it is
        // looked for.
        if (now == Memo1)
            FindBar1->setTarget(FindBar::Target::Source);
        else if (WebBrowser1->widget() && (now == WebBrowser1->widget() || WebBrowser1->widget()->isAncestorOf(now)))
            FindBar1->setTarget(FindBar::Target::Page);
    });

    PopupMenu1->addSeparator();
    QAction *find = PopupMenu1->addAction(QStringLiteral("検索..."));
    find->setShortcut(QKeySequence::Find);
    QAction *replace = PopupMenu1->addAction(QStringLiteral("置換..."));
    replace->setShortcut(QKeySequence(QStringLiteral("Ctrl+H")));
    PopupMenu1->addSeparator();
    QAction *print = PopupMenu1->addAction(QStringLiteral("印刷..."));
    print->setShortcut(QKeySequence::Print);
    QAction *pdf = PopupMenu1->addAction(QStringLiteral("PDF に書き出す..."));
    QAction *web = PopupMenu1->addAction(QStringLiteral("Web 用に書き出す..."));
    PopupMenu1->addSeparator();
    RecentMenu = PopupMenu1->addMenu(QStringLiteral("最近使ったファイル"));
    RecentMenu->setObjectName(QStringLiteral("RecentMenu"));
    m_recent = new RecentFiles(RecentMenu, this);
    connect(m_recent, &RecentFiles::fileChosen, this, &TForm1::OpenFile);
    // The popup menu is closed most of the time, so the actions with keys are also added to the
    // window, where the keys work without it.
    for (QAction *a : {find, replace, print}) {
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);
    }
    connect(find, &QAction::triggered, this, [this] { ShowFindBar(false); });
    connect(replace, &QAction::triggered, this, [this] { ShowFindBar(true); });
    connect(print, &QAction::triggered, this, &TForm1::MenuItemPrintClick);
    connect(pdf, &QAction::triggered, this, &TForm1::MenuItemPdfClick);
    connect(web, &QAction::triggered, this, &TForm1::MenuItemWebExportClick);

    // Keys without a menu item.
    connect(windowAction(this, {QKeySequence::FindNext}), &QAction::triggered, this, [this] {
        // Without an open bar or a text there is nothing to repeat, so the key opens the bar
        // instead.
        if (FindBar1->isHidden() || FindBar1->findField()->text().isEmpty())
            ShowFindBar(false);
        else
            FindBar1->findNext();
    });
    connect(windowAction(this, {QKeySequence::FindPrevious}), &QAction::triggered, this, [this] {
        if (FindBar1->isHidden() || FindBar1->findField()->text().isEmpty())
            ShowFindBar(false);
        else
            FindBar1->findPrevious();
    });
    connect(windowAction(this, {QKeySequence::Refresh}), &QAction::triggered, this, [this] {
        // Reload works only while the navigation bar is shown; otherwise the key does nothing.
        if (NavigationBarShown())
            SpeedButton20Click();
    });
    // Ctrl and the key that carries "+" (";" on Japanese keyboards, "=" on US ones).
    connect(windowAction(this, {QKeySequence::ZoomIn, QKeySequence(QStringLiteral("Ctrl+=")),
                                QKeySequence(QStringLiteral("Ctrl+;"))}),
            &QAction::triggered, this, [this] { ZoomBy(+1); });
    connect(windowAction(this, {QKeySequence::ZoomOut}), &QAction::triggered, this, [this] { ZoomBy(-1); });
    connect(windowAction(this, {QKeySequence(QStringLiteral("Ctrl+0"))}), &QAction::triggered, this,
            [this] { ZoomBy(0); });
}

void TForm1::OpenFile(const QString &path)
{
    // The problem is thrown rather than shown here, so that the guard reports it in the same error
    // box as a failure inside LoadFile.
    Guarded([&] {
        if (const QString problem = FileProblem(path); !problem.isEmpty()) {
            // Only a file that no longer exists leaves the recent list. One that exists but cannot
            // be opened keeps its entry, since it may be usable again later.
            if (!QFileInfo::exists(path) && m_recent)
                m_recent->remove(path);
            throw Error(CannotOpenText(QDir::toNativeSeparators(path), problem));
        }
        LoadFile(path);
    });
}

void TForm1::OpenStartupFiles(const QStringList &arguments)
{
    const StartupFiles files = StartupFilesOf(arguments, QDir::currentPath());
    // Files beyond the first are named on stderr only, so they hold up the start with no message
    // box.
    if (!files.ignored.isEmpty())
        std::fprintf(stderr, "folio: 開くのは最初のファイルだけです。開かなかったもの: %s\n",
                     qUtf8Printable(files.ignored.join(QStringLiteral(", "))));
    // An argument that names no local file is reported in place of opening anything: the two
    // branches exclude each other.
    if (!files.unusable.isEmpty())
        Guarded(
            [&] { throw Error(CannotOpenText(files.unusable, QStringLiteral("ローカルのファイルではありません"))); });
    else if (!files.open.isEmpty())
        OpenFile(files.open);
}

void TForm1::ShowFindBar(bool replace)
{
    // The source pane is searched when it has the focus, or when the open bar already searches it.
    // The second case matters when the key is pressed again from the bar's own field, where the
    // pane has lost the focus. A hidden pane is never chosen.
    const bool inSource = Memo1->hasFocus() && !Memo1->isHidden();
    FindBar1->open(
        inSource || (FindBar1->isVisible() && FindBar1->target() == FindBar::Target::Source && !Memo1->isHidden())
            ? FindBar::Target::Source
            : FindBar::Target::Page,
        replace);
}

void TForm1::ZoomBy(int step)
{
    // Moves to the next step above or below the present factor, which need not be a step itself:
    // from 1.3, up gives 1.5 and down gives 1.25. Step 0 matches neither branch and keeps the
    // initial 1.0.
    Guarded([&] {
        const qreal now = WebBrowser1->ZoomFactor();
        qreal next = 1.0;
        if (step > 0) {
            // The margin of 0.001 absorbs rounding: a factor read back as 1.0999999 counts as 1.1,
            // so the next step up is 1.25 and not 1.1 again.
            const auto *up = std::find_if(std::begin(ZoomLevels), std::end(ZoomLevels),
                                          [now](qreal z) { return z > now + 0.001; });
            next = up == std::end(ZoomLevels) ? ZoomLevels[std::size(ZoomLevels) - 1] : *up;
        } else if (step < 0) {
            // Searching from the largest step downwards makes the first match the nearest smaller
            // one. At 0.25 nothing is smaller, and the factor stays there.
            const auto down = std::find_if(std::rbegin(ZoomLevels), std::rend(ZoomLevels),
                                           [now](qreal z) { return z < now - 0.001; });
            next = down == std::rend(ZoomLevels) ? ZoomLevels[0] : *down;
        }
        WebBrowser1->SetZoomFactor(next);
    });
}

void TForm1::MenuItemPrintClick()
{
    Guarded([this] {
        if (WebBrowser1->Busy()) // no page while one loads
            return;
        if (!GetHTMLDoc())
            throw Error(QStringLiteral("印刷するページがありません"));
        // Asked before the dialog opens, so the user does not fill in a print dialog for a job
        // that cannot start.
        if (ExportUnderWay())
            return;
        // Shared because printing may end after this handler has returned: the callback's copy
        // keeps the printer alive until then.
        auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
        printer->setDocName(windowTitle());
        if (!dialogSeam().executePrintDialog(*printer))
            return;
        // Set only after the dialog was accepted, so cancelling leaves no export marked as
        // running, and before Print, so the callback finds it to clear.
        m_exporting = std::make_unique<BusyIndicator>(this, WebBrowser1, QStringLiteral("印刷しています"));
        WebBrowser1->Print(printer.get(), [this, printer](bool ok) {
            // Ends the busy state before any error box appears. The callback needs a guard of its
            // own because the one around this handler does not cover a later call.
            ExportEnded();
            Guarded([ok] {
                if (!ok)
                    throw Error(QStringLiteral("印刷できませんでした"));
            });
        });
    });
}

void TForm1::MenuItemPdfClick()
{
    Guarded([this] {
        if (WebBrowser1->Busy())
            return;
        if (!GetHTMLDoc())
            throw Error(QStringLiteral("PDF に書き出すページがありません"));
        if (ExportUnderWay())
            return;
        PdfDialog1.Title = QStringLiteral("PDF に書き出す");
        PdfDialog1.Filter = QStringLiteral("PDF ファイル (*.pdf)|*.pdf");
        PdfDialog1.DefaultExt = QStringLiteral("pdf");
        if (!FCurrentFileName.isEmpty()) {
            const QFileInfo page(FCurrentFileName);
            // Only the last suffix is replaced: "report.v2.html" proposes "report.v2.pdf" in the
            // page's own folder.
            PdfDialog1.FileName = page.dir().filePath(page.completeBaseName() + QStringLiteral(".pdf"));
        }
        if (!PdfDialog1.Execute())
            return;
        // A copy, which the callback captures too: its messages name the file this export wrote,
        // whatever the dialog holds by then.
        const QString path = PdfDialog1.FileName;
        m_exporting = std::make_unique<BusyIndicator>(
            this, WebBrowser1, QStringLiteral("PDF に書き出しています: ") + QFileInfo(path).fileName());
        WebBrowser1->PrintToPdf(path, [this, path](bool ok) {
            ExportEnded();
            Guarded([&] {
                const QString name = QFileInfo(path).fileName();
                if (!ok)
                    throw Error(QStringLiteral("PDF ファイル \"%1\" を書き出せませんでした").arg(path));
                ShowMessage(QStringLiteral("PDF に書き出しました: ") + name);
            });
        });
    });
}

// Besides answering, tells the user to wait when an export runs, so callers just return. Printing
// and PDF share the one indicator and thus exclude each other.
bool TForm1::ExportUnderWay()
{
    if (m_exporting)
        ShowMessage(QStringLiteral("印刷か PDF の書き出しが終わるまでお待ちください"));
    return bool(m_exporting);
}

// Destroying the indicator ends the busy display and also marks the export as over, since
// ExportUnderWay tests the same pointer.
void TForm1::ExportEnded() { m_exporting.reset(); }

} // namespace folio
