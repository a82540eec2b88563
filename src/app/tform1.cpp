#include "tform1.h"

#include "busy.h"
#include "closerequests.h"
#include "engine/bridge.h"
#include "errorguard.h"
#include "errors/errors.h"
#include "findbar.h"
#include "markup/markup.h"
#include "openfiles.h"
#include "toolbarpictures.h"
#include "workspace/localfiles.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QTextDocument>
#include <algorithm>
#include <chrono>

namespace folio {

namespace {
constexpr int ToolbarHeight = 35;     // Panel1
constexpr int NavBarHeight = 36;      // Panel2, one pixel higher so it covers Panel1 from -1
constexpr int SourcePaneHeight = 136; // Memo1

const QColor BtnFace(0xF0, 0xF0, 0xF0);
const QColor Gray(0x80, 0x80, 0x80);

QFont windowFont()
{
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    return font;
}
} // namespace

TForm1::TForm1(Locations locations, QWidget *parent) : QWidget(parent), m_locations(std::move(locations))
{
    BuildControls();
    Guarded([this] { FormCreate(); });
}

TForm1::~TForm1()
{
    Guarded([this] { FormDestroy(); });
}

void TForm1::BuildControls()
{
    setWindowTitle(QStringLiteral("Form1"));
    setWindowIcon(pictures::Icon(pictures::Picture::WindowIcon));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, BtnFace);
    pal.setColor(QPalette::Button, BtnFace);
    pal.setColor(QPalette::WindowText, Qt::black);
    pal.setColor(QPalette::ButtonText, Qt::black);
    setPalette(pal);
    setAutoFillBackground(true);
    setFont(windowFont());

    WebBrowser1 = new engine::WebBrowser(this);
    ShowLoadProgress(this, WebBrowser1);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));

    auto button = [this](QWidget *parent, const char *name, int left, int top, int width, const QString &caption,
                         bool flat) {
        auto *b = new TSpeedButton(parent);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(left, top, width, ToolbarHeight);
        b->setText(caption);
        b->setAutoRaise(flat);
        return b;
    };
    auto picture = [](TSpeedButton *b, pictures::Picture p) {
        b->setText(QString());
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
        b->setIcon(pictures::Icon(p)); // drawn afresh for the screen's pixel density
        b->setIconSize(pictures::SizeOf(p));
    };

    // Toolbar, left to right.
    SpeedButton12 = button(Panel1, "SpeedButton12", 0, 0, 55, QStringLiteral("ファイル"), false);
    SpeedButton17 = button(Panel1, "SpeedButton17", 61, 0, 50, QStringLiteral("モード"), false);
    SpeedButton4 = button(Panel1, "SpeedButton4", 118, 0, 50, QStringLiteral("太字"), true);
    SpeedButton5 = button(Panel1, "SpeedButton5", 170, 0, 50, QStringLiteral("サイズ"), true);
    SpeedButton6 = button(Panel1, "SpeedButton6", 222, 0, 50, QStringLiteral("色"), true);
    SpeedButton13 = button(Panel1, "SpeedButton13", 275, 0, 50, QStringLiteral("ルビ"), true);
    SpeedButton10 = button(Panel1, "SpeedButton10", 327, 0, 50, QStringLiteral("枠"), true);
    SpeedButton2 = button(Panel1, "SpeedButton2", 379, 0, 50, QStringLiteral("画像"), true);
    SpeedButton15 = button(Panel1, "SpeedButton15", 432, 0, 50, QStringLiteral("背景画"), true);
    SpeedButton14 = button(Panel1, "SpeedButton14", 484, 0, 50, QStringLiteral("背景色"), true);
    SpeedButton16 = button(Panel1, "SpeedButton16", 537, 0, 50, QStringLiteral("リンク"), true);
    SpeedButton7 = button(Panel1, "SpeedButton7", 589, 0, 50, QString(), true);
    SpeedButton8 = button(Panel1, "SpeedButton8", 641, 0, 50, QString(), true);
    SpeedButton9 = button(Panel1, "SpeedButton9", 694, 0, 50, QString(), true);
    SpeedButton3 = button(Panel1, "SpeedButton3", 759, 0, 50, QStringLiteral("ソース"), false);
    SpeedButton11 = button(Panel1, "SpeedButton11", 815, 0, 50, QStringLiteral("表示"), false);
    picture(SpeedButton7, pictures::Picture::AlignLeft);
    picture(SpeedButton8, pictures::Picture::AlignCenter);
    picture(SpeedButton9, pictures::Picture::AlignRight);
    SpeedButton11->setToolTip(QStringLiteral("ソースから表示"));
    SpeedButton11->hide(); // never shown, no action
    BuildStructureControls();

    // Navigation bar: created after the toolbar's buttons and raised, so it covers them all.
    Panel2 = new QWidget(Panel1);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setAutoFillBackground(true);
    Panel2->raise();
    SpeedButton21 = button(Panel2, "SpeedButton21", 60, 1, 50, QStringLiteral("モード"), false);
    SpeedButton18 = button(Panel2, "SpeedButton18", 118, 1, 100, QString(), true);
    SpeedButton19 = button(Panel2, "SpeedButton19", 232, 1, 100, QString(), true);
    SpeedButton20 = button(Panel2, "SpeedButton20", 346, 1, 100, QString(), true);
    picture(SpeedButton18, pictures::Picture::BackArrow);
    picture(SpeedButton19, pictures::Picture::ForwardArrow);
    picture(SpeedButton20, pictures::Picture::ReloadArrow);

    // Hints on these five only; nothing else in the window shows one.
    SpeedButton12->setToolTip(QStringLiteral("読み込み、書き出し、終了"));
    SpeedButton17->setToolTip(QStringLiteral("編集モード → リンク実行モード"));
    SpeedButton3->setToolTip(QStringLiteral("画面のソース"));
    SpeedButton21->setToolTip(QStringLiteral("編集モード ← リンク実行モード"));

    Memo1 = new TMemo(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    QPalette memoPal = Memo1->palette();
    memoPal.setColor(QPalette::Base, Gray);
    memoPal.setColor(QPalette::Text, Qt::white); // the highlight text colour
    Memo1->setPalette(memoPal);
    Memo1->setFont(windowFont());
    Memo1->setTabChangesFocus(true); // Tab moves on, as in a plain memo; it types no tab
    Memo1->installEventFilter(this);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));

    Notice = new RecoveryNotice(this);

    setTabOrder(WebBrowser1->widget(), Memo1);

    connect(SpeedButton12, &QToolButton::clicked, this, &TForm1::SpeedButton12Click);
    connect(SpeedButton17, &QToolButton::clicked, this, &TForm1::SpeedButton17Click);
    connect(SpeedButton21, &QToolButton::clicked, this, &TForm1::SpeedButton21Click);
    connect(SpeedButton3, &TSpeedButton::mouseDown, this, &TForm1::SpeedButton3MouseDown);
    connect(SpeedButton18, &QToolButton::clicked, this, &TForm1::SpeedButton18Click);
    connect(SpeedButton19, &QToolButton::clicked, this, &TForm1::SpeedButton19Click);
    connect(SpeedButton20, &QToolButton::clicked, this, &TForm1::SpeedButton20Click);
    connect(SpeedButton4, &QToolButton::clicked, this, &TForm1::SpeedButton4Click);
    connect(SpeedButton5, &QToolButton::clicked, this, &TForm1::SpeedButton5Click);
    connect(SpeedButton6, &QToolButton::clicked, this, &TForm1::SpeedButton6Click);
    connect(SpeedButton13, &QToolButton::clicked, this, &TForm1::SpeedButton13Click);
    connect(SpeedButton10, &QToolButton::clicked, this, &TForm1::SpeedButton10Click);
    connect(SpeedButton2, &QToolButton::clicked, this, &TForm1::SpeedButton2Click);
    connect(SpeedButton15, &QToolButton::clicked, this, &TForm1::SpeedButton15Click);
    connect(SpeedButton14, &QToolButton::clicked, this, &TForm1::SpeedButton14Click);
    connect(SpeedButton16, &QToolButton::clicked, this, &TForm1::SpeedButton16Click);
    connect(SpeedButton7, &QToolButton::clicked, this, &TForm1::SpeedButton7Click);
    connect(SpeedButton8, &QToolButton::clicked, this, &TForm1::SpeedButton8Click);
    connect(SpeedButton9, &QToolButton::clicked, this, &TForm1::SpeedButton9Click);

    // Client area 1210 x 800, the outer frame at the screen's top-left corner.
    resize(1210, 800);
    move(0, 0);
    Realign();
}

// The layout's alignment: toolbar on top, source pane at the bottom while shown, the browser in
// between. Buttons keep their places whatever the size.
void TForm1::Realign()
{
    const int w = width(), h = height();
    Panel1->setGeometry(0, 0, w, ToolbarHeight);
    Panel2->setGeometry(0, ToolbarHeight - NavBarHeight, w, NavBarHeight);
    int bottom = h;
    if (!Memo1->isHidden()) {
        bottom = qMax(ToolbarHeight, h - SourcePaneHeight);
        Memo1->setGeometry(0, bottom, w, SourcePaneHeight);
    }
    if (FindBar1 && !FindBar1->isHidden()) { // the find bar at the foot of the page
        const int barHeight = FindBar1->sizeHint().height();
        bottom = qMax(ToolbarHeight, bottom - barHeight);
        FindBar1->setGeometry(0, bottom, w, barHeight);
    }
    WebBrowser1->widget()->setGeometry(0, ToolbarHeight, w, qMax(0, bottom - ToolbarHeight));
    Notice->place(WebBrowser1->widget()->geometry());
}

void TForm1::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    Realign();
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Memo1 && (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent))
        Realign();
    return QWidget::eventFilter(watched, event);
}

bool TForm1::NavigationBarShown() const
{
    // The property itself, not whether it is on screen (the window may not be shown yet).
    return !Panel2->isHidden();
}

std::optional<engine::HtmlDocument> TForm1::GetHTMLDoc() const { return WebBrowser1->Document(); }

CommandContext TForm1::Context()
{
    CommandContext ctx;
    ctx.GetHTMLDoc = [this] { return GetHTMLDoc(); };
    ctx.locations = &m_locations;
    ctx.OpenDialog1 = &OpenDialog1;
    ctx.OpenPictureDialog1 = &OpenPictureDialog1;
    ctx.ColorDialog1 = &ColorDialog1;
    ctx.OwnFolder = [this] { return m_document.ownFolder(); };
    ctx.TickCount = [] {
        // Milliseconds of the monotonic clock, which counts from system start.
        using namespace std::chrono;
        return quint32(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    };
    return ctx;
}

void TForm1::EnableResizing() { folio::EnableResizing(Context()); }
void TForm1::EnsureBaseTag() { folio::EnsureBaseTag(Context()); }

void TForm1::FormCreate()
{
    // 1. Editor state.
    FHistoryList.clear();
    FHistoryIndex = -1;
    FIsNavigatingHistory = false;
    FIsLoadingFile = false;
    // 2. Edit mode: navigation bar hidden, source pane shown.
    Panel2->hide();
    Memo1->show();
    // 3. Accept dropped files (the view reports its own drops).
    setAcceptDrops(true);
    connect(WebBrowser1, &engine::WebBrowser::FilesDropped, this, &TForm1::WMDropFiles);
    connect(Memo1, &TMemo::filesDropped, this, &TForm1::WMDropFiles);
    // 4. Browser events.
    connect(WebBrowser1, &engine::WebBrowser::BeforeNavigate2, this, &TForm1::WebBrowser1BeforeNavigate2);
    connect(WebBrowser1, &engine::WebBrowser::DocumentComplete, this, &TForm1::WebBrowser1DocumentComplete);
    connect(WebBrowser1, &engine::WebBrowser::NavigateError, this, &TForm1::WebBrowser1NavigateError);
    connect(WebBrowser1, &engine::WebBrowser::BackForwardPressed, this, &TForm1::WebBrowser1BackForwardPressed);
    WebBrowser1->setLinkExecutionQuery([this] { return NavigationBarShown(); });
    WebBrowser1->setPasteHandler([this](const QMimeData &data, bool plain) {
        bool taken = true; // a picture that could not be written: nothing is pasted
        Guarded([&] { taken = PrepareClipboardPaste(Context(), data, plain); });
        return taken;
    });
    // 5.
    UpdateNavButtons();
    // 6. The workspace folder; a failure shows up at the first write into it.
    const QString workspace = m_locations.GetWorkspaceFolder();
    if (!QFileInfo(workspace).isDir())
        QDir().mkpath(workspace);
    // Writes cut short by a crash or a kill leave their temporary files where the editor's own
    // files go; those of editors still running stay.
    RemoveLeftoverTemporaryFiles(workspace);
    if (!SameFileName(m_locations.ExePath(), workspace + u'/', m_locations.style()))
        RemoveLeftoverTemporaryFiles(m_locations.PreviewFolder(QString()));
    // Unsaved work is kept beside the pages from here on.
    m_unsaved = std::make_unique<UnsavedWork>(WebBrowser1, workspace, [this] { return FCurrentFileName; });
    Notice->watch(m_unsaved.get());
    m_unsaved->setPane([this] { return PaneTyped(); }, [this] { return Memo1->text(); });
    connect(Memo1->document(), &QTextDocument::contentsChanged, m_unsaved.get(), [this] {
        if (PaneTyped())
            m_unsaved->PaneChanged();
    });
    connect(Memo1->document(), &QTextDocument::modificationChanged, m_unsaved.get(), &UnsavedWork::PaneChanged);
    connect(WebBrowser1, &engine::WebBrowser::RendererTerminated, this, &TForm1::WebBrowser1RendererTerminated);
    // A close that came during a save is taken up once no handler runs (the save's message shown).
    // The window manager's request, held back with the input during the save, reaches Qt only
    // under the save's message box, which drops it: the watch notes it on its way.
    m_closeWatch = std::make_unique<CloseRequestWatch>(this, [this] {
        if (m_savedInHandler)
            m_closePending = true;
    });
    m_gateToken = WebBrowser1->gate()->addListener([this] {
        m_savedInHandler = false;
        if (m_closePending)
            QMetaObject::invokeMethod(this, &TForm1::TakeUpClose, Qt::QueuedConnection);
    });
    WebBrowser1->setNavigationGuard([this](const QString &) {
        bool go = false;
        Guarded([&] { go = ConfirmLeave(); });
        return go;
    });
    // 7.
    FTempDraftFile = m_locations.DraftFile();
    // 8. Set once; the dialogs keep it afterwards.
    OpenPictureDialog1.InitialDir = workspace;
    OpenDialog1.InitialDir = workspace;
    SaveDialog1.InitialDir = workspace;
    // 9. The File menu.
    PopupMenu1->clear();
    connect(PopupMenu1->addAction(QStringLiteral("１．新規作成")), &QAction::triggered, this,
            &TForm1::MenuItemNewClick);
    connect(PopupMenu1->addAction(QStringLiteral("２．ファイル読み込み")), &QAction::triggered, this,
            &TForm1::MenuItemLoadClick);
    connect(PopupMenu1->addAction(QStringLiteral("３．上書き保存")), &QAction::triggered, this,
            &TForm1::MenuItemOverwriteClick);
    connect(PopupMenu1->addAction(QStringLiteral("４．名前を付けて保存")), &QAction::triggered, this,
            &TForm1::MenuItemSaveAsClick);
    PopupMenu1->addSeparator();
    connect(PopupMenu1->addAction(QStringLiteral("５．終了")), &QAction::triggered, this, &TForm1::MenuItemExitClick);
    // Their keys, and the commands that follow them.
    QList<QAction *> items;
    for (QAction *a : PopupMenu1->actions())
        if (!a->isSeparator())
            items.append(a);
    BuildDesktopCommands(items);
    BuildKeyboardCommands();
    // 10. The default document, written only when nothing has its name: a link there, also one that
    // leads nowhere, is the user's, and nothing is made through it.
    const QString defaultDocument = m_locations.DefaultDocument();
    try {
        CreateNewTextFile(defaultDocument,
                          DefaultDocumentHTML(m_locations.WorkspaceFolderURL(), m_locations.ExeName()));
    } catch (const FileCreateError &e) {
        if (QFileInfo(workspace).isDir())
            throw;
        // Most often a system-wide install, whose folder users may not write: say which folder
        // is missing and how to install the program where its pages can live.
        throw FileCreateError(e.message()
                              + QStringLiteral("\n\n作業フォルダー \"%1\" を作成できません。"
                                               "このプログラムは自分のフォルダーの隣にページを保存するため、"
                                               "書き込みのできるフォルダーに置いてください"
                                               "（例: cmake --install build --prefix ~/.local/opt/folio）。")
                                    .arg(workspace));
    }
    // Only a regular file is a page: a pipe would keep the engine waiting.
    if (QFileInfo info(defaultDocument); info.exists() && !info.isFile() && !info.isDir())
        throw Error(CannotOpenText(defaultDocument, FileProblem(defaultDocument)));
    // 11.-13.
    FCurrentFileName = defaultDocument;
    m_document.startupLoadStarted(); // an unreadable default document is told, not just shown
    WebBrowser1->Navigate(m_locations.PathToFileURL(FCurrentFileName));
    setWindowTitle(ExtractFileName(FCurrentFileName, m_locations.style()));
}

void TForm1::FormDestroy()
{
    // No more drops or browser events for a window that is going away.
    setAcceptDrops(false);
    WebBrowser1->disconnect(this);
    Memo1->disconnect(this);
    FHistoryList.clear();
    // Only what this run wrote and is still as written goes: a file of that name that the user or
    // another program made is theirs. Failed deletions are ignored: the files are only temporary.
    if (!FTempDraftFile.isEmpty())
        m_ownFiles.removeIfStillOurs(FTempDraftFile);
    m_ownFiles.removeIfStillOurs(m_locations.PreviewFile(FCurrentFileName));
    if (m_gateToken)
        WebBrowser1->gate()->removeListener(m_gateToken);
    m_closeWatch.reset();
    // A normal end: the recovery file goes too.
    WebBrowser1->setNavigationGuard(nullptr);
    WebBrowser1->setPasteHandler(nullptr);
    m_unsaved.reset();
}

void TForm1::dragEnterEvent(QDragEnterEvent *event)
{
    if (!LocalFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TForm1::dragMoveEvent(QDragMoveEvent *event)
{
    if (!LocalFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent *event)
{
    const QStringList paths = LocalFiles(event->mimeData());
    if (paths.isEmpty())
        return;
    event->acceptProposedAction();
    WMDropFiles(paths);
}

template <class F>
void TForm1::Command(F &&command)
{
    Guarded([&] {
        if (!WebBrowser1->Busy())
            command();
    });
}

void TForm1::WMDropFiles(const QStringList &paths)
{
    // A page among the files is opened (the first one); pictures are put into the page.
    const auto page = std::find_if(paths.begin(), paths.end(), IsPageFile);
    if (page != paths.end())
        return OpenFile(*page);
    Command([&] { DropFiles(Context(), paths); });
}

// Toolbar commands: the commands library does the work on the document.
void TForm1::SpeedButton4Click()
{
    Command([this] { BoldCommand(Context()); });
}
void TForm1::SpeedButton5Click()
{
    Command([this] { FontSizeCommand(Context()); });
}
void TForm1::SpeedButton6Click()
{
    Command([this] { TextColorCommand(Context()); });
}
void TForm1::SpeedButton13Click()
{
    Command([this] { RubyCommand(Context()); });
}
void TForm1::SpeedButton10Click()
{
    Command([this] { BoxCommand(Context()); });
}
void TForm1::SpeedButton2Click()
{
    Command([this] { ImageCommand(Context()); });
}
void TForm1::SpeedButton15Click()
{
    Command([this] { BackgroundPictureCommand(Context()); });
}
void TForm1::SpeedButton14Click()
{
    Command([this] { BackgroundColorCommand(Context()); });
}
void TForm1::SpeedButton16Click()
{
    Command([this] { LinkCommand(Context()); });
}
void TForm1::SpeedButton7Click()
{
    Command([this] { AlignCommand(Context(), QStringLiteral("JustifyLeft")); });
}
void TForm1::SpeedButton8Click()
{
    Command([this] { AlignCommand(Context(), QStringLiteral("JustifyCenter")); });
}
void TForm1::SpeedButton9Click()
{
    Command([this] { AlignCommand(Context(), QStringLiteral("JustifyRight")); });
}

} // namespace folio
