/*
 * Puts one chain of translators on the application and makes Japanese its default locale. Qt asks
 * the translator installed last first and goes on down the chain until one gives a non-null
 * string, so a text is looked up in the qtbase catalogue, then in the qtwebengine one, then in the
 * built-in table; a text found in none of them stays as written in the source. The table and the
 * catalogues hold no state in common: only the order of installation ties them together. The
 * translators are children of the application object, which destroys them when it goes.
 */
#include "japanese.h"

#include <QCoreApplication>
#include <QHash>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace folio {

namespace {

// Qt WebEngine 6.4 ships no Japanese translation of its own menu and action texts, so the few that a
// widgets window can show are given here. A translation file installed later takes precedence.
class EngineTranslator final : public QTranslator {
public:
    explicit EngineTranslator(QObject *parent) : QTranslator(parent) {}

    // A QTranslator that has loaded no file calls itself empty, and installTranslator() then
    // returns false without sending the LanguageChange event. The texts here come from code, so
    // the answer has to be overridden.
    bool isEmpty() const override { return false; }

    // The lookup is by exact bytes, ampersands included: context "QWebEnginePage" with text
    // "&Bold" finds 太字(&B), while "Bold" finds nothing. The disambiguation and the plural count
    // are ignored, so one source text has one translation per context.
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        // Built on the first call and only read afterwards. Each key is the context, a line feed
        // and the source text, which keeps equal texts of different contexts apart.
        static const QHash<QByteArray, QString> texts = {
            // The engine's context menu.
            {"RenderViewContextMenuQt\nBack", QStringLiteral("戻る")},
            {"RenderViewContextMenuQt\nForward", QStringLiteral("進む")},
            {"RenderViewContextMenuQt\nReload", QStringLiteral("再読み込み")},
            {"RenderViewContextMenuQt\nCut", QStringLiteral("切り取り")},
            {"RenderViewContextMenuQt\nCopy", QStringLiteral("コピー")},
            {"RenderViewContextMenuQt\nPaste", QStringLiteral("貼り付け")},
            {"RenderViewContextMenuQt\nPaste and match style", QStringLiteral("書式なしで貼り付け")},
            {"RenderViewContextMenuQt\nUndo", QStringLiteral("元に戻す")},
            {"RenderViewContextMenuQt\nRedo", QStringLiteral("やり直し")},
            {"RenderViewContextMenuQt\nSelect all", QStringLiteral("すべて選択")},
            {"RenderViewContextMenuQt\nOpen link in new tab", QStringLiteral("リンクを新しいタブで開く")},
            {"RenderViewContextMenuQt\nOpen link in new window", QStringLiteral("リンクを新しいウィンドウで開く")},
            {"RenderViewContextMenuQt\nCopy link address", QStringLiteral("リンクのアドレスをコピー")},
            {"RenderViewContextMenuQt\nSave link", QStringLiteral("リンク先を保存")},
            {"RenderViewContextMenuQt\nCopy image", QStringLiteral("画像をコピー")},
            {"RenderViewContextMenuQt\nCopy image address", QStringLiteral("画像のアドレスをコピー")},
            {"RenderViewContextMenuQt\nSave image", QStringLiteral("画像を保存")},
            {"RenderViewContextMenuQt\nCopy media address", QStringLiteral("メディアのアドレスをコピー")},
            {"RenderViewContextMenuQt\nSave media", QStringLiteral("メディアを保存")},
            {"RenderViewContextMenuQt\nShow controls", QStringLiteral("コントロールを表示")},
            {"RenderViewContextMenuQt\nLoop", QStringLiteral("ループ再生")},
            {"RenderViewContextMenuQt\nExit full screen", QStringLiteral("全画面表示を終了")},
            {"RenderViewContextMenuQt\nInspect", QStringLiteral("検証")},
            {"RenderViewContextMenuQt\nSave page", QStringLiteral("ページを保存")},
            {"RenderViewContextMenuQt\nView page source", QStringLiteral("ページのソースを表示")},
            // The page's own actions that have no menu text above.
            {"QWebEnginePage\nStop", QStringLiteral("中止")},
            {"QWebEnginePage\nReload and Bypass Cache", QStringLiteral("キャッシュを使わずに再読み込み")},
            {"QWebEnginePage\nOpen link in this window", QStringLiteral("リンクをこのウィンドウで開く")},
            {"QWebEnginePage\nOpen link in new background tab", QStringLiteral("リンクを新しいタブで背後に開く")},
            {"QWebEnginePage\nUnselect", QStringLiteral("選択を解除")},
            {"QWebEnginePage\nClose Page", QStringLiteral("ページを閉じる")},
            {"QWebEnginePage\nToggle Play/Pause", QStringLiteral("再生/一時停止")},
            {"QWebEnginePage\nToggle Mute", QStringLiteral("ミュートの切り替え")},
            {"QWebEnginePage\n&Bold", QStringLiteral("太字(&B)")},
            {"QWebEnginePage\n&Italic", QStringLiteral("斜体(&I)")},
            {"QWebEnginePage\n&Underline", QStringLiteral("下線(&U)")},
            {"QWebEnginePage\n&Strikethrough", QStringLiteral("取り消し線(&S)")},
            {"QWebEnginePage\nAlign &Left", QStringLiteral("左揃え(&L)")},
            {"QWebEnginePage\nAlign &Center", QStringLiteral("中央揃え(&C)")},
            {"QWebEnginePage\nAlign &Right", QStringLiteral("右揃え(&R)")},
            {"QWebEnginePage\nAlign &Justified", QStringLiteral("両端揃え(&J)")},
            {"QWebEnginePage\n&Indent", QStringLiteral("インデントを増やす(&I)")},
            {"QWebEnginePage\n&Outdent", QStringLiteral("インデントを減らす(&O)")},
            {"QWebEnginePage\nInsert &Ordered List", QStringLiteral("番号付きリストを挿入(&O)")},
            {"QWebEnginePage\nInsert &Unordered List", QStringLiteral("箇条書きを挿入(&U)")},
            {"QWebEnginePage\nAre you sure you want to leave this page? Changes that you made may not be saved.",
             QStringLiteral("このページから移動しますか？変更内容は保存されない可能性があります。")},
            {"QWebEngineView\nSelect folder to upload", QStringLiteral("アップロードするフォルダーを選択")},
        };
        if (!context || !sourceText)
            return {};
        // An unknown key gives a null string, which tells Qt to ask the next translator or fall
        // back to the source text.
        return texts.value(QByteArray(context) + '\n' + sourceText);
    }
};

} // namespace

// Every call adds a further set of translators to the application, so one call per run is enough.
bool InstallJapaneseTranslations(QCoreApplication &app)
{
    const QLocale japanese(QLocale::Japanese, QLocale::Japan);
    QLocale::setDefault(japanese);
    // Installed first so that any translation file loaded below is asked before it.
    app.installTranslator(new EngineTranslator(&app));
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    bool loaded = true;
    // A later entry is asked before an earlier one, so qtbase comes ahead of qtwebengine.
    for (const char *catalogue : {"qtwebengine", "qtbase"}) {
        // One translator per catalogue, because load() discards what the same object held before.
        auto *translator = new QTranslator(&app);
        // The name is built from catalogue, prefix and locale, with shorter forms tried in turn:
        // for "qtbase" a file such as qtbase_ja.qm in the folder matches.
        if (translator->load(japanese, QString::fromLatin1(catalogue), QStringLiteral("_"), folder)) {
            app.installTranslator(translator);
        } else {
            // It was never installed, so nothing refers to it; kept, it would sit unused under the
            // application until exit.
            delete translator;
            // The engine's catalogue is optional: its texts are covered above.
            if (qstrcmp(catalogue, "qtbase") == 0)
                loaded = false;
        }
    }
    return loaded;
}

} // namespace folio
