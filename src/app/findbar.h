#pragma once
// The find bar under the page: finds as you type in the page (the engine's own find, every match
// highlighted) or, while the source pane has the focus, in the pane's text; replaces one match or
// all of them in edit mode, each as one undo step of the page or of the pane.

#include <QWidget>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;

namespace folio {

namespace engine {
class WebBrowser;
}
class TMemo;

class FindBar : public QWidget {
    Q_OBJECT
public:
    enum class Target { Page, Source };

    // `replaceAllowed`: the editor is in edit mode (nothing is replaced while links are followed).
    FindBar(engine::WebBrowser *browser, TMemo *source, std::function<bool()> replaceAllowed,
            QWidget *parent = nullptr);

    // Shows the bar with its find field focused, finding in `target`; with `replace` the replace
    // row shows too. The text selected in the target, when short and on one line, is looked for.
    void open(Target target, bool replace);
    // Hides the bar; the current match stays selected and the target gets the focus back.
    void close();

    Target target() const { return m_target; }
    // Finds in `target` from now on (the focus went there); the other target's marks go.
    void setTarget(Target target);
    // The editor's mode changed: replacing is offered in edit mode only, and the source pane is
    // gone in link-execution mode.
    void modeChanged();
    QLineEdit *findField() const { return m_find; }
    QLineEdit *replaceField() const { return m_replace; }
    QCheckBox *caseOption() const { return m_case; }
    // "n / m 件", or "見つかりません".
    QString status() const;
    // "n 件置換しました" after すべて置換, until either text changes.
    QString replacedStatus() const;
    bool replaceShown() const;

    void findNext();
    void findPrevious();
    void replaceOne();
    void replaceAll();

    static constexpr int BarHeight = 30; // one row; the replace row doubles it

Q_SIGNALS:
    // A find has been answered (the status has its new text).
    void found(int current, int count);
    // The page shows the first match of the text as typed, selected and scrolled to, while its
    // matches are still being counted (the status says "… 件").
    void matchShown();
    void heightChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // The error guard, holding back the browser's events while the handler runs (findbar.cpp).
    template <class F>
    void Guarded(F &&handler) noexcept;
    void find(bool backward, bool fromStart);
    void findInSource(bool backward, bool fromStart);
    void checkOwnCount(int engineCount);
    void showFirstMatch();
    void firstMatchShown(const QString &text, bool caseSensitive, bool found, bool answered);
    void highlightSource();
    void replaceOneInSource();
    void replaceAllInSource();
    void selectInSource(int start, int end);
    void showResult(int current, int count);
    bool caseSensitive() const;
    void showReplaced(int count);

    engine::WebBrowser *m_browser;
    TMemo *m_source;
    std::function<bool()> m_replaceAllowed;
    Target m_target = Target::Page;
    QLineEdit *m_find, *m_replace;
    QLabel *m_status;
    QLabel *m_replaced; // what the last すべて置換 did
    QCheckBox *m_case;
    QToolButton *m_previous, *m_next, *m_replaceOne, *m_replaceAll, *m_close;
    QWidget *m_replaceRow;
    int m_current = 0, m_count = 0;
    // The session steps with the editor's own finding: the page has matches the engine misses.
    bool m_ownFinding = false;
    QString m_checked; // the text (and letter case) whose count has been checked for such matches
    // The page's quick first match is asked for one text at a time; text typed meanwhile waits and
    // only the newest is asked next.
    bool m_firstAsked = false;
};

} // namespace folio
