#include "findbar.h"

#include "engine/webbrowser.h"
#include "errorguard.h"
#include "linefind.h"
#include "tmemo.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

namespace folio {

namespace {
// Highlighting every match of a huge text would cost more than it shows: the count stays exact.
constexpr int MostHighlighted = 5000;

QToolButton *barButton(QWidget *parent, const QString &text, const QString &tip)
{
    auto *b = new QToolButton(parent);
    b->setText(text);
    b->setToolTip(tip);
    b->setAutoRaise(true);
    return b;
}
} // namespace

template <class F>
void FindBar::Guarded(F &&handler) noexcept
{
    folio::Guarded(m_browser ? m_browser->gate() : nullptr, std::forward<F>(handler));
}

FindBar::FindBar(engine::WebBrowser *browser, TMemo *source, std::function<bool()> replaceAllowed, QWidget *parent)
    : QWidget(parent), m_browser(browser), m_source(source), m_replaceAllowed(std::move(replaceAllowed))
{
    setObjectName(QStringLiteral("FindBar"));
    setAutoFillBackground(true);
    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(4, 2, 4, 2);
    rows->setSpacing(2);

    auto *findRow = new QHBoxLayout;
    findRow->addWidget(new QLabel(QStringLiteral("検索:"), this));
    m_find = new QLineEdit(this);
    m_find->setObjectName(QStringLiteral("FindField"));
    m_find->setPlaceholderText(QStringLiteral("検索する文字列"));
    m_find->setClearButtonEnabled(true);
    m_find->setMinimumWidth(220);
    findRow->addWidget(m_find);
    m_previous = barButton(this, QStringLiteral("▲ 前へ"), QStringLiteral("前を検索 (Shift+Enter, Shift+F3)"));
    m_next = barButton(this, QStringLiteral("▼ 次へ"), QStringLiteral("次を検索 (Enter, F3)"));
    findRow->addWidget(m_previous);
    findRow->addWidget(m_next);
    m_case = new QCheckBox(QStringLiteral("大文字と小文字を区別"), this);
    findRow->addWidget(m_case);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("FindStatus"));
    m_status->setMinimumWidth(110);
    findRow->addWidget(m_status);
    findRow->addStretch(1);
    m_close = barButton(this, QStringLiteral("✕"), QStringLiteral("閉じる (Esc)"));
    findRow->addWidget(m_close);
    rows->addLayout(findRow);

    m_replaceRow = new QWidget(this);
    auto *replaceRow = new QHBoxLayout(m_replaceRow);
    replaceRow->setContentsMargins(0, 0, 0, 0);
    replaceRow->addWidget(new QLabel(QStringLiteral("置換:"), m_replaceRow));
    m_replace = new QLineEdit(m_replaceRow);
    m_replace->setObjectName(QStringLiteral("ReplaceField"));
    m_replace->setPlaceholderText(QStringLiteral("置き換える文字列"));
    m_replace->setMinimumWidth(220);
    replaceRow->addWidget(m_replace);
    m_replaceOne = barButton(m_replaceRow, QStringLiteral("置換"), QStringLiteral("選択中の一致を置き換えて次へ"));
    m_replaceAll = barButton(m_replaceRow, QStringLiteral("すべて置換"), QStringLiteral("すべての一致を置き換え"));
    replaceRow->addWidget(m_replaceOne);
    replaceRow->addWidget(m_replaceAll);
    // How many すべて置換 replaced, until the texts change: the find status then says there are none left.
    m_replaced = new QLabel(m_replaceRow);
    m_replaced->setObjectName(QStringLiteral("ReplaceStatus"));
    replaceRow->addWidget(m_replaced);
    replaceRow->addStretch(1);
    rows->addWidget(m_replaceRow);
    m_replaceRow->hide();
    // Both fields take the window's font size but stay legible.
    for (QWidget *w : {static_cast<QWidget *>(m_find), static_cast<QWidget *>(m_replace)}) {
        QFont f = w->font();
        f.setPixelSize(13);
        w->setFont(f);
    }

    m_find->installEventFilter(this);
    m_replace->installEventFilter(this);
    connect(m_find, &QLineEdit::textEdited, this, [this] { Guarded([this] { find(false, true); }); });
    connect(m_find, &QLineEdit::textChanged, m_replaced, &QLabel::clear);
    connect(m_replace, &QLineEdit::textChanged, m_replaced, &QLabel::clear);
    connect(m_case, &QCheckBox::toggled, this, [this] { Guarded([this] { find(false, true); }); });
    connect(m_next, &QToolButton::clicked, this, &FindBar::findNext);
    connect(m_previous, &QToolButton::clicked, this, &FindBar::findPrevious);
    connect(m_replaceOne, &QToolButton::clicked, this, &FindBar::replaceOne);
    connect(m_replaceAll, &QToolButton::clicked, this, &FindBar::replaceAll);
    connect(m_close, &QToolButton::clicked, this, &FindBar::close);
    connect(m_browser, &engine::WebBrowser::FirstMatchShown, this, &FindBar::firstMatchShown);
    connect(m_browser, &engine::WebBrowser::FindFinished, this, [this](int current, int count) {
        if (m_target != Target::Page || !isVisible())
            return;
        showResult(current, count);
        Guarded([&] { checkOwnCount(count); });
    });
    hide();
}

bool FindBar::caseSensitive() const { return m_case->isChecked(); }
bool FindBar::replaceShown() const { return !m_replaceRow->isHidden(); }

QString FindBar::status() const { return m_status->text(); }
QString FindBar::replacedStatus() const { return m_replaced->text(); }

void FindBar::showReplaced(int count) { m_replaced->setText(QStringLiteral("%1 件置換しました").arg(count)); }

void FindBar::setTarget(Target target)
{
    if (target == m_target)
        return;
    // The other target's marks go: the page's highlights, or the pane's.
    if (m_target == Target::Page)
        m_browser->StopFinding();
    else
        m_source->setExtraSelections({});
    m_target = target;
}

void FindBar::modeChanged()
{
    Guarded([this] {
        if (!m_replaceAllowed())
            m_replaceRow->hide();
        if (m_target == Target::Source && m_source->isHidden())
            setTarget(Target::Page);
        Q_EMIT heightChanged();
    });
}

void FindBar::open(Target target, bool replace)
{
    Guarded([&] {
        setTarget(target);
        m_replaced->clear();
        m_firstAsked = false; // an answer the page never gave must not hold finding up
        // A short selection on one line is what the user wants to find.
        QString selected;
        if (target == Target::Source)
            selected = m_source->textCursor().selectedText();
        else if (m_browser->widget())
            selected = m_browser->SelectedText();
        if (!selected.isEmpty() && selected.size() <= 200 && !selected.contains(QChar::ParagraphSeparator)
            && !selected.contains(u'\n'))
            m_find->setText(selected);
        m_replaceRow->setVisible(replace && m_replaceAllowed());
        const bool wasHidden = isHidden();
        show();
        raise();
        Q_EMIT heightChanged();
        m_find->setFocus(Qt::ShortcutFocusReason);
        m_find->selectAll();
        if (wasHidden || !m_find->text().isEmpty())
            find(false, true);
    });
}

void FindBar::close()
{
    Guarded([this] {
        if (isHidden())
            return;
        if (m_target == Target::Page) {
            // The focus waits on the window until the page has selected the current match: the
            // page focused earlier would lose it (WebBrowser::StopFinding).
            QWidget *parked = window();
            parked->setFocus(Qt::OtherFocusReason);
            hide();
            m_browser->StopFinding([this, bar = QPointer<FindBar>(this), parked = QPointer<QWidget>(parked)] {
                if (!bar)
                    return;
                Guarded([&] {
                    // Unless the user has gone elsewhere meanwhile.
                    QWidget *focused = QApplication::focusWidget();
                    if (m_browser->widget() && (!focused || focused == parked))
                        m_browser->widget()->setFocus(Qt::OtherFocusReason);
                });
            });
        } else {
            m_source->setExtraSelections({});
            m_source->setFocus(Qt::OtherFocusReason);
            hide();
        }
        Q_EMIT heightChanged();
    });
}

void FindBar::findNext()
{
    Guarded([this] { find(false, false); });
}

void FindBar::findPrevious()
{
    Guarded([this] { find(true, false); });
}

void FindBar::find(bool backward, bool fromStart)
{
    if (m_target == Target::Source)
        return findInSource(backward, fromStart);
    const QString text = m_find->text();
    if (text.isEmpty())
        showResult(0, 0);
    if (fromStart) { // a new session: the page's first match at once, then the engine's find
        m_ownFinding = false;
        m_checked.clear();
        m_browser->StopFinding();
        if (!text.isEmpty())
            return showFirstMatch();
    }
    if (m_ownFinding)
        return m_browser->StepMatch(text, caseSensitive(), backward, fromStart);
    // The engine goes on from its current match when the text is the same.
    m_browser->FindText(text, backward, caseSensitive());
}

// The engine's find answers only once it has counted every match, seconds on a big page, and
// shows nothing before: the editor selects the first match itself, then lets the engine count
// and highlight from there.
void FindBar::showFirstMatch()
{
    if (m_firstAsked)
        return; // asked for the newest text when the answer under way comes
    m_browser->ShowFirstMatch(m_find->text(), caseSensitive());
    m_firstAsked = true;
    m_status->setText(QStringLiteral("検索中…"));
}

void FindBar::firstMatchShown(const QString &text, bool caseSensitive, bool found, bool answered)
{
    Guarded([&] {
        if (!m_firstAsked)
            return;
        m_firstAsked = false;
        if (m_target != Target::Page || !isVisible() || m_find->text().isEmpty())
            return;
        if (text != m_find->text() || caseSensitive != this->caseSensitive())
            return showFirstMatch(); // typed on meanwhile: only the newest text is looked for
        if (answered && found) {
            m_status->setText(QStringLiteral("… 件"));
            m_status->setToolTip(QStringLiteral("一致を数えています"));
            Q_EMIT matchShown();
            m_browser->FindFromShownMatch(text, caseSensitive);
            return;
        }
        if (answered)
            showResult(0, 0); // the engine's count, when it comes, has the last word
        m_browser->FindText(text, false, caseSensitive);
    });
}

// Once per session: where the page holds matches the engine's find does not see, the session
// steps with the editor's own finding (the current match is the selection).
void FindBar::checkOwnCount(int engineCount)
{
    const QString key = m_find->text() + (caseSensitive() ? u'1' : u'0');
    if (m_ownFinding || m_find->text().isEmpty() || m_checked == key)
        return;
    m_checked = key;
    if (m_browser->CountMatches(m_find->text(), caseSensitive()) <= engineCount)
        return;
    m_ownFinding = true;
    m_browser->StopFinding();
    m_browser->StepMatch(m_find->text(), caseSensitive(), false, true);
}

void FindBar::findInSource(bool backward, bool fromStart)
{
    const QString text = m_find->text();
    if (text.isEmpty()) {
        m_source->setExtraSelections({});
        showResult(0, 0);
        return;
    }
    m_source->completeFill();
    const QTextDocument *doc = m_source->document();
    const Qt::CaseSensitivity cs = caseSensitive() ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const QTextCursor current = m_source->textCursor();
    // As-you-type keeps a match that starts where the current one does; next and previous move on.
    const int at = fromStart || backward ? current.selectionStart() : current.selectionEnd();
    LineMatch hit = findInLines(doc, text, at, backward, cs);
    if (!hit.found()) // round the end
        hit = findInLines(doc, text, backward ? doc->characterCount() : 0, backward, cs);
    if (hit.found())
        selectInSource(hit.start, hit.end);
    highlightSource();
}

void FindBar::selectInSource(int start, int end)
{
    QTextCursor c = m_source->textCursor();
    c.setPosition(start);
    c.setPosition(end, QTextCursor::KeepAnchor);
    m_source->setTextCursor(c);
    m_source->ensureCursorVisible();
}

// Every match marked, and the place of the current one among them.
void FindBar::highlightSource()
{
    QTextDocument *doc = m_source->document();
    QList<QTextEdit::ExtraSelection> marks;
    QTextCharFormat format;
    format.setBackground(QColor(0xFF, 0xE0, 0x60));
    format.setForeground(Qt::black);
    const int currentStart = m_source->textCursor().hasSelection() ? m_source->textCursor().selectionStart() : -1;
    const QList<LineMatch> matches = allInLines(doc, m_find->text(),
                                                caseSensitive() ? Qt::CaseSensitive : Qt::CaseInsensitive);
    int current = 0;
    for (qsizetype i = 0; i < matches.size(); ++i) {
        if (matches[i].start == currentStart)
            current = int(i + 1);
        if (i < MostHighlighted) {
            QTextCursor c(doc);
            c.setPosition(matches[i].start);
            c.setPosition(matches[i].end, QTextCursor::KeepAnchor);
            marks.append({c, format});
        }
    }
    m_source->setExtraSelections(marks);
    showResult(current, int(matches.size()));
}

void FindBar::showResult(int current, int count)
{
    m_status->setToolTip(QString());
    m_current = current;
    m_count = count;
    if (m_find->text().isEmpty())
        m_status->clear();
    else if (count == 0)
        m_status->setText(QStringLiteral("見つかりません"));
    else
        m_status->setText(QStringLiteral("%1 / %2 件").arg(current).arg(count));
    QPalette pal = m_find->palette();
    pal.setColor(QPalette::Base,
                 !m_find->text().isEmpty() && count == 0 ? QColor(0xFF, 0xD0, 0xD0) : palette().color(QPalette::Base));
    m_find->setPalette(pal);
    Q_EMIT found(current, count);
}

void FindBar::replaceOne()
{
    Guarded([this] {
        const QString text = m_find->text();
        if (text.isEmpty() || !m_replaceAllowed())
            return;
        if (m_target == Target::Source)
            return replaceOneInSource();
        // The engine's current match is the selection once finding stops.
        if (!m_ownFinding)
            m_browser->StopFinding();
        m_browser->ReplaceSelection(text, m_replace->text(), caseSensitive());
        find(false, false);
    });
}

void FindBar::replaceAll()
{
    Guarded([this] {
        const QString text = m_find->text();
        if (text.isEmpty() || !m_replaceAllowed())
            return;
        if (m_target == Target::Source)
            return replaceAllInSource();
        m_browser->StopFinding();
        const int count = m_browser->ReplaceAll(text, m_replace->text(), caseSensitive());
        showReplaced(count);
        find(false, true);
    });
}

void FindBar::replaceOneInSource()
{
    m_source->completeFill();
    QTextCursor c = m_source->textCursor();
    const Qt::CaseSensitivity cs = caseSensitive() ? Qt::CaseSensitive : Qt::CaseInsensitive;
    // A match across a long line's split holds the boundary: compare the selection as the line has it.
    if (c.hasSelection()
        && QString::compare(m_source->textBetween(c.selectionStart(), c.selectionEnd()), m_find->text(), cs) == 0) {
        c.insertText(m_replace->text()); // one undo step of the pane
        m_source->setTextCursor(c);
    }
    findInSource(false, false);
}

void FindBar::replaceAllInSource()
{
    m_source->completeFill();
    QTextDocument *doc = m_source->document();
    const QList<LineMatch> matches = allInLines(doc, m_find->text(),
                                                caseSensitive() ? Qt::CaseSensitive : Qt::CaseInsensitive);
    QTextCursor edit(doc);
    edit.beginEditBlock(); // the whole set is one undo step of the pane
    // From the last match back, so the places of those before stay as found.
    for (auto m = matches.crbegin(); m != matches.crend(); ++m) {
        edit.setPosition(m->start);
        edit.setPosition(m->end, QTextCursor::KeepAnchor);
        edit.insertText(m_replace->text());
    }
    edit.endEditBlock();
    showReplaced(int(matches.size()));
    highlightSource();
}

bool FindBar::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (watched == m_replace && !(key->modifiers() & Qt::ShiftModifier))
                replaceOne();
            else if (key->modifiers() & Qt::ShiftModifier)
                findPrevious();
            else
                findNext();
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            close();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FindBar::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace folio
