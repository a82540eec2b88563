#pragma once
// The source pane: a plain, word-wrapped text editor whose text is exactly what was set or typed.
//
// One very long line (a page saved on a single line is common) would have to be laid out as a
// whole by Qt's text layout, which takes seconds for a few megabytes. So a line longer than
// PieceLength is held as several blocks: every block after the first carries the ContinuesLine
// mark, meaning "no line break before me". text(), copying and the editing keys treat those
// boundaries as absent, so the text read back is always the text set or typed.
//
// A big text (a page's markup of megabytes, tens of thousands of lines) is shown at once from its
// first lines, which fill the pane; its other lines wait, held compactly, until the text is read
// or the user reaches the pane (keys, clicks, scrolling, drops), and are taken in then. Most
// loaded pages are never scrolled in the pane, and a text document costs several times the text
// it holds. Code that edits the document itself calls completeFill() first: its edit would stay
// in place with the rest following, but the fill that follows starts the undo history afresh.

#include <QPlainTextEdit>
#include <memory>

namespace folio {

class TMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int PieceLength = 16384;
    // Block format property: this block continues the line of the block before it.
    static constexpr int ContinuesLine = 0x100000 + 1; // QTextFormat::UserProperty + 1

    // Texts longer than this (in characters) are shown from their first FirstPartLength
    // characters; the rest waits until it is needed.
    static constexpr qsizetype DeferAbove = 256 * 1024;
    static constexpr qsizetype FirstPartLength = 16 * 1024;

    explicit TMemo(QWidget *parent = nullptr);
    ~TMemo() override;

    // The whole text. Setting it starts a fresh undo history.
    void setText(const QString &text);
    QString text() const;
    // Whether `text` is the text last set (whatever the user typed since): cheap, by its hash.
    bool wasSetTo(QStringView text) const { return text.size() == m_setLength && qHash(text) == m_setHash; }
    // Whether lines of the text set last are still to come; completeFill takes them in now.
    bool fillPending() const;
    void completeFill();
    // The text between two document positions, as text() has it (no break at a line's split).
    QString textBetween(int from, int to) const;

Q_SIGNALS:
    // Local files dropped on the pane: they are the window's business, never text to insert.
    void filesDropped(const QStringList &paths);

protected:
    bool event(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;
    QMimeData *createMimeDataFromSelection() const override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    struct Pending;
    void clearContinuationIn(QTextCursor &cursor, int from, int to);

    bool m_joinCommit = false;  // the running composition began by removing a selection
    qsizetype m_setLength = -1; // the text last set, known by its length and hash
    size_t m_setHash = 0;
    void markContinuations(const QList<int> &marks, int fromBlock, int toBlock);

    std::unique_ptr<Pending> m_pending;
    bool m_ownEdit = false;      // the fill itself is changing the document
    qsizetype m_shownLength = 0; // characters of the text shown so far
};

} // namespace folio
