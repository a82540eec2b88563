#pragma once
// The one seam through which every modal interaction goes. The window installs the real one (Qt
// dialogs); tests install a scripted one that answers at once and records what was asked.
//
// The dialog objects of the window (TOpenDialog, TSaveDialog, TColorDialog) are plain state that
// lives as long as the window and is handed to the seam on Execute().

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <memory>

class QPrinter;

namespace folio {

struct TOpenDialog {
    enum class Kind { Open, OpenPicture, Save };
    explicit TOpenDialog(Kind k = Kind::Open) : kind(k) {}
    Kind kind;
    QString Title;       // empty: the system's default title
    QString Filter;      // "label|patterns|label|patterns..."
    int FilterIndex = 1; // 1-based entry; the one last confirmed
    QString FileName;    // chosen (or preset) full path
    QString InitialDir;
    QString DefaultExt; // without the dot; added when the typed name has none
    // Shows the dialog through the seam. True when a file was confirmed (FileName, FilterIndex set).
    bool Execute();
};
using TSaveDialog = TOpenDialog;

struct TColorDialog {
    quint32 Color = 0; // red in bits 0-7, green 8-15, blue 16-23; black at first
    bool Execute();    // true when confirmed; Color then holds the choice
};

class DialogSeam {
public:
    virtual ~DialogSeam();
    // File dialogs: update d.FileName / d.FilterIndex and return true on confirmation.
    virtual bool executeFileDialog(TOpenDialog &d) = 0;
    virtual bool executeColorDialog(TColorDialog &d) = 0;
    // One-line prompt: the edited text on OK, the default on Cancel/Esc/close. At most 255 characters.
    virtual QString inputBox(const QString &caption, const QString &prompt, const QString &defaultText) = 0;
    // Message box with one OK button, the application title as caption.
    virtual void showMessage(const QString &text) = 0;
    // The error box: application title as caption, error icon.
    virtual void showError(const QString &text) = 0;
    // A question with its own buttons, defaultIndex the one Return presses: the index of the button
    // chosen. A box closed without a button (Esc, the close button) answers escapeIndex (-1: neither).
    virtual int askQuestion(const QString &text, const QStringList &buttons, int escapeIndex, int defaultIndex) = 0;
    // The print dialog: true when the user chose to print (`printer` then holds the choices).
    // A seam without one cancels.
    virtual bool executePrintDialog(QPrinter &printer);
};

// The installed seam (never null after setDialogSeam). Returns the previous one.
DialogSeam &dialogSeam();
std::unique_ptr<DialogSeam> setDialogSeam(std::unique_ptr<DialogSeam> seam);

// Convenience wrappers used by the commands.
QString InputBox(const QString &caption, const QString &prompt, const QString &defaultText);
void ShowMessage(const QString &text);
int AskQuestion(const QString &text, const QStringList &buttons, int escapeIndex, int defaultIndex = 0);

// The error box text: "." appended when the last character's code is above ".".
QString ErrorBoxText(const QString &message);

} // namespace folio
