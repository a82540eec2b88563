#pragma once
// The real dialog seam: Qt dialogs for the file, colour, prompt and message interactions.

#include "commands/dialogs.h"

#include <QDialog>
#include <QStringList>

class QAbstractProxyModel;
class QFileDialog;
class QLineEdit;

namespace folio {

// "label|patterns|label|patterns..." as Qt name filters. Each entry keeps its label as the text the
// user sees (the patterns are appended for Qt's own matching and hidden from view).
QStringList QtNameFilters(const QString &filter);
// The 1-based entry of `filter` that a Qt dialog reports as selected (by its full name filter or,
// with the details hidden, by its label); 0 when none matches.
int FilterIndexOf(const QString &filter, const QString &selectedNameFilter);
// Extension added to a typed name without one: the entry's own, else the default.
QString SuffixForEntry(const QString &filter, int index, const QString &defaultExt);

// The full path named by the file dialog's name field, taken as one name (quotes, blanks and
// semicolons included); empty when the field is empty.
QString TypedFileName(const QFileDialog &dialog);

// The file dialog's columns in Japanese whatever the system's language: headers, sizes ("161 バイト",
// "1.5 KB") and dates ("2026/12/15 22:09"). Qt's own file model writes them in the system's.
QAbstractProxyModel *JapaneseFileColumns(QObject *parent);

// The one-line prompt: caption, prompt text, an edit box of at most 255 characters that starts with
// the default text selected, buttons "OK" and "キャンセル".
class InputBoxDialog : public QDialog {
    Q_OBJECT
public:
    InputBoxDialog(const QString &caption, const QString &prompt, const QString &defaultText,
                   QWidget *parent = nullptr);
    QLineEdit *edit() const { return m_edit; }
    // The edited text after OK; the default text after Cancel, Esc or closing.
    QString result() const;

private:
    QLineEdit *m_edit;
    QString m_default;
};

class QtDialogSeam final : public DialogSeam {
public:
    explicit QtDialogSeam(QString applicationTitle);
    bool executeFileDialog(TOpenDialog &d) override;
    bool executeColorDialog(TColorDialog &d) override;
    QString inputBox(const QString &caption, const QString &prompt, const QString &defaultText) override;
    void showMessage(const QString &text) override;
    void showError(const QString &text) override;
    int askQuestion(const QString &text, const QStringList &buttons, int escapeIndex, int defaultIndex) override;
    bool executePrintDialog(QPrinter &printer) override;

private:
    bool confirmReplace(const QString &path);
    QString m_title;
};

} // namespace folio
