// The page's structure from the toolbar and the keyboard (paragraph styles, the title), the
// keyboard's way to every control (the File menu, the toolbar, F6 between the window's parts), and
// the names a screen reader speaks.

#include "findbar.h"
#include "tform1.h"
#include "toolbarkeys.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QToolButton>

namespace folio {

namespace {
struct StyleItem {
    const char *style; // the page's name for it
    QString caption;
    const char *key;
};
const StyleItem StyleItems[] = {
    {"body", QStringLiteral("本文"), "Ctrl+Alt+0"},     {"h1", QStringLiteral("見出し 1"), "Ctrl+Alt+1"},
    {"h2", QStringLiteral("見出し 2"), "Ctrl+Alt+2"},   {"h3", QStringLiteral("見出し 3"), "Ctrl+Alt+3"},
    {"ul", QStringLiteral("箇条書き"), "Ctrl+Shift+8"}, {"ol", QStringLiteral("番号付きリスト"), "Ctrl+Shift+7"},
};

bool within(const QWidget *outer, const QWidget *w) { return w && outer && (w == outer || outer->isAncestorOf(w)); }

// The editor's window is a plain widget, which screen readers would take for a part of a window:
// it is told to them as the window it is.
QAccessibleInterface *windowInterface(const QString &className, QObject *object)
{
    if (className == QLatin1String("folio::TForm1") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Window);
    return nullptr;
}

void name(QWidget *w, const QString &accessibleName, const QString &description)
{
    w->setAccessibleName(accessibleName);
    w->setAccessibleDescription(description);
}
} // namespace

void TForm1::BuildStructureControls()
{
    static const bool windowRole = (QAccessible::installFactory(windowInterface), true);
    Q_UNUSED(windowRole);
    ComboBox1 = new QComboBox(Panel1);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    for (const StyleItem &item : StyleItems)
        ComboBox1->addItem(item.caption, QString::fromLatin1(item.style));
    // Used with the mouse, the list leaves the focus in the page, where the user writes.
    ComboBox1->setFocusPolicy(Qt::NoFocus);
    ComboBox1->setGeometry(815, 5, 120, 25);
    ComboBox1->setCurrentIndex(0);
    connect(ComboBox1, &QComboBox::activated, this, &TForm1::ComboBox1Select);
}

void TForm1::BuildKeyboardCommands()
{
    for (const StyleItem &item : StyleItems) {
        auto *a = new QAction(this);
        a->setShortcut(QKeySequence(QString::fromLatin1(item.key)));
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);
        const QString style = QString::fromLatin1(item.style);
        connect(a, &QAction::triggered, this, [this, style] { ParagraphStyleKey(style); });
    }

    // The File menu from the keyboard, its first item active so that the arrows go on from there.
    auto *menuKey = new QAction(this);
    menuKey->setShortcuts({QKeySequence(QStringLiteral("Alt+F")), QKeySequence(Qt::Key_F10)});
    menuKey->setShortcutContext(Qt::WindowShortcut);
    addAction(menuKey);
    connect(menuKey, &QAction::triggered, this, &TForm1::OpenFileMenuFromKeyboard);

    // F6 (or Ctrl+F6) to the next part of the window, with Shift back.
    auto *next = new QAction(this);
    next->setShortcuts({QKeySequence(Qt::Key_F6), QKeySequence(QStringLiteral("Ctrl+F6"))});
    next->setShortcutContext(Qt::WindowShortcut);
    addAction(next);
    connect(next, &QAction::triggered, this, [this] { FocusNextArea(false); });
    auto *previous = new QAction(this);
    previous->setShortcuts({QKeySequence(QStringLiteral("Shift+F6")), QKeySequence(QStringLiteral("Ctrl+Shift+F6"))});
    previous->setShortcutContext(Qt::WindowShortcut);
    addAction(previous);
    connect(previous, &QAction::triggered, this, [this] { FocusNextArea(true); });

    // The row the keyboard moves along: the navigation bar's buttons while it covers the toolbar.
    m_toolbarKeys = new ToolbarKeys(
        [this] {
            QList<QWidget *> row;
            const QList<QWidget *> toolbar = {SpeedButton12, SpeedButton17, SpeedButton4,  SpeedButton5,
                                              SpeedButton6,  SpeedButton13, SpeedButton10, SpeedButton2,
                                              SpeedButton15, SpeedButton14, SpeedButton16, SpeedButton7,
                                              SpeedButton8,  SpeedButton9,  SpeedButton3,  ComboBox1};
            const QList<QWidget *> navigation = {SpeedButton21, SpeedButton18, SpeedButton19, SpeedButton20};
            for (QWidget *w : NavigationBarShown() ? navigation : toolbar)
                if (!w->isHidden() && w->isEnabled())
                    row.append(w);
            return row;
        },
        [this] { FocusPage(); }, this);
    for (QWidget *w : Panel1->findChildren<QWidget *>())
        if (qobject_cast<TSpeedButton *>(w) || w == ComboBox1)
            m_toolbarKeys->watch(w);

    // The style list follows the caret once it rests.
    m_styleLook = new QTimer(this);
    m_styleLook->setSingleShot(true);
    m_styleLook->setInterval(60);
    connect(m_styleLook, &QTimer::timeout, this, &TForm1::ShowParagraphStyle);
    connect(WebBrowser1, &engine::WebBrowser::SelectionMayHaveMoved, m_styleLook, qOverload<>(&QTimer::start));
    connect(WebBrowser1, &engine::WebBrowser::DocumentComplete, m_styleLook, qOverload<>(&QTimer::start));

    // What a screen reader says of each control: its name, and what it does.
    // The window's name is its caption, the page's file name.
    setAccessibleDescription(QStringLiteral("Folio: HTML ページのエディター"));
    name(Panel1, QStringLiteral("ツールバー"), QStringLiteral("選択した部分の書式と挿入。F6 で移動、矢印で選択"));
    name(Panel2, QStringLiteral("ナビゲーションバー"), QStringLiteral("リンク実行モードの移動"));
    name(WebBrowser1->widget(), QStringLiteral("ページ"), QStringLiteral("編集しているページ"));
    name(Memo1, QStringLiteral("ソース"), QStringLiteral("ページのソース"));
    name(ComboBox1, QStringLiteral("段落の種類"),
         QStringLiteral("段落の種類: カーソルのある段落を本文、見出し、箇条書きにする"));
    name(SpeedButton12, QStringLiteral("ファイル"), QStringLiteral("読み込み、書き出し、終了 (Alt+F)"));
    name(SpeedButton17, QStringLiteral("モード"), QStringLiteral("編集モード → リンク実行モード"));
    name(SpeedButton21, QStringLiteral("モード"), QStringLiteral("編集モード ← リンク実行モード"));
    name(SpeedButton4, QStringLiteral("太字"), QStringLiteral("選択した文字を太字にする、または戻す"));
    name(SpeedButton5, QStringLiteral("サイズ"), QStringLiteral("選択した文字の大きさを 1 から 7 で指定する"));
    name(SpeedButton6, QStringLiteral("色"), QStringLiteral("選択した文字の色を選ぶ"));
    name(SpeedButton13, QStringLiteral("ルビ"), QStringLiteral("選択した語に読みがなを付ける"));
    name(SpeedButton10, QStringLiteral("枠"), QStringLiteral("選択した部分を枠で囲む"));
    name(SpeedButton2, QStringLiteral("画像"), QStringLiteral("ファイルから画像を挿入する"));
    name(SpeedButton15, QStringLiteral("背景画"), QStringLiteral("カーソルのある枠に背景画像を付ける"));
    name(SpeedButton14, QStringLiteral("背景色"), QStringLiteral("カーソルのある枠、またはページの背景色を選ぶ"));
    name(SpeedButton16, QStringLiteral("リンク"), QStringLiteral("選択した部分をファイルか URL へのリンクにする"));
    name(SpeedButton7, QStringLiteral("左揃え"), QStringLiteral("段落を左に揃える"));
    name(SpeedButton8, QStringLiteral("中央揃え"), QStringLiteral("段落を中央に揃える"));
    name(SpeedButton9, QStringLiteral("右揃え"), QStringLiteral("段落を右に揃える"));
    name(SpeedButton3, QStringLiteral("ソース"), QStringLiteral("画面のソースをソース欄に表示する"));
    name(SpeedButton11, QStringLiteral("表示"), QStringLiteral("ソースから表示"));
    name(SpeedButton18, QStringLiteral("戻る"), QStringLiteral("前のページに戻る"));
    name(SpeedButton19, QStringLiteral("進む"), QStringLiteral("次のページに進む"));
    name(SpeedButton20, QStringLiteral("再読み込み"), QStringLiteral("ページを読み込み直す (F5)"));
    name(PopupMenu1, QStringLiteral("ファイル"), QStringLiteral("ファイルメニュー"));
    name(FindBar1, QStringLiteral("検索バー"), QStringLiteral("ページかソースの中を検索、置換する"));
    name(FindBar1->findField(), QStringLiteral("検索"), QStringLiteral("検索する文字列"));
    name(FindBar1->replaceField(), QStringLiteral("置換"), QStringLiteral("置き換える文字列"));
    // The field's own clear button.
    for (QToolButton *clear : FindBar1->findField()->findChildren<QToolButton *>())
        name(clear, QStringLiteral("消去"), QStringLiteral("検索する文字列を消す"));
}

void TForm1::ComboBox1Select(int index)
{
    const QString style = ComboBox1->itemData(index).toString();
    const bool fromKeyboard = ComboBox1->hasFocus();
    ParagraphStyleKey(style);
    if (fromKeyboard)
        FocusPage(); // chosen: back to writing
}

void TForm1::ParagraphStyleKey(const QString &style)
{
    if (NavigationBarShown()) // nothing is edited in link-execution mode
        return;
    Guarded([&] {
        if (!WebBrowser1->Busy()) // no page while one loads
            ParagraphStyleCommand(Context(), style);
    });
    ShowParagraphStyle();
}

void TForm1::MenuItemTitleClick()
{
    if (NavigationBarShown())
        return;
    Guarded([this] {
        if (!WebBrowser1->Busy())
            PageTitleCommand(Context());
    });
}

void TForm1::ShowParagraphStyle()
{
    if (!ComboBox1 || NavigationBarShown())
        return;
    WebBrowser1->ParagraphStyleAsync([this, combo = QPointer<QComboBox>(ComboBox1)](std::optional<QString> style) {
        if (!combo || !style)
            return;
        combo->setCurrentIndex(combo->findData(*style)); // another heading: none of the list's
    });
}

void TForm1::FocusPage()
{
    if (QWidget *page = WebBrowser1->widget())
        page->setFocus(Qt::OtherFocusReason);
}

void TForm1::OpenFileMenuFromKeyboard()
{
    Guarded([this] {
        if (PopupMenu1->isVisible())
            return;
        PopupMenu1->popup(SpeedButton12->mapToGlobal(QPoint(0, SpeedButton12->height())));
        const QList<QAction *> items = PopupMenu1->actions();
        if (!items.isEmpty())
            PopupMenu1->setActiveAction(items.first());
    });
}

void TForm1::FocusNextArea(bool backward)
{
    enum Area { Page, Find, Pane, Toolbar };
    QList<Area> areas = {Page};
    if (FindBar1 && !FindBar1->isHidden())
        areas.append(Find);
    if (!Memo1->isHidden())
        areas.append(Pane);
    areas.append(Toolbar);
    QWidget *focus = QApplication::focusWidget();
    Area now = Page;
    if (m_toolbarKeys->holdsFocus())
        now = Toolbar;
    else if (within(Memo1, focus))
        now = Pane;
    else if (within(FindBar1, focus))
        now = Find;
    qsizetype at = areas.indexOf(now);
    const Area next = areas.at((at + (backward ? areas.size() - 1 : 1)) % areas.size());
    switch (next) {
    case Page:
        FocusPage();
        break;
    case Find:
        FindBar1->findField()->setFocus(Qt::TabFocusReason);
        break;
    case Pane:
        Memo1->setFocus(Qt::TabFocusReason);
        break;
    case Toolbar:
        m_toolbarKeys->enter();
        break;
    }
}

} // namespace folio
