#pragma once
// The source pane: a plain, word-wrapped text editor whose text is exactly what was set or typed.
//
// One very long line (a page saved on a single line is common) would have to be laid out as a
// whole by Qt's text layout, which takes seconds for a few megabytes. So a line longer than
// PieceLength is held as several blocks: every block after the first carries the ContinuesLine
// mark, meaning "no line break before me". text(), copying and the editing keys treat those
// boundaries as absent, so the text read back is always the text set or typed.

#include <QPlainTextEdit>

namespace folio {

class TMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int PieceLength = 16384;
    // Block format property: this block continues the line of the block before it.
    static constexpr int ContinuesLine = 0x100000 + 1; // QTextFormat::UserProperty + 1

    explicit TMemo(QWidget *parent = nullptr);

    // The whole text. Setting it starts a fresh undo history.
    void setText(const QString &text);
    QString text() const;

Q_SIGNALS:
    // Local files dropped on the pane: they are the window's business, never text to insert.
    void filesDropped(const QStringList &paths);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;
    QMimeData *createMimeDataFromSelection() const override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    QString textBetween(int from, int to) const;
    void clearContinuationIn(QTextCursor &cursor, int from, int to);

    bool m_joinCommit = false; // the running composition began by removing a selection
};

// The local files that drag data carries, as native paths (empty for anything else).
QStringList LocalFiles(const QMimeData *mime);

} // namespace folio
