/*
 * Forwards each modal request, from the dialog objects' Execute() or the free functions, to one
 * process-wide seam object. A do-nothing seam stands in until setDialogSeam swaps in another, so
 * callers need no null check. ErrorBoxText only shapes text and shows nothing.
 */
#include "dialogs.h"

namespace folio {

namespace {
// Until the window installs its own, nothing is shown and everything is cancelled.
class NullSeam final : public DialogSeam {
public:
    bool executeFileDialog(TOpenDialog &) override { return false; }
    bool executeColorDialog(TColorDialog &) override { return false; }
    // Same answer as Cancel, so FontSizeCommand would go on to apply its "5".
    QString inputBox(const QString &, const QString &, const QString &defaultText) override { return defaultText; }
    void showMessage(const QString &) override {}
    void showError(const QString &) override {}
    int askQuestion(const QString &, const QStringList &, int escapeIndex, int) override { return escapeIndex; }
};

// Returns the owning pointer by reference so that setDialogSeam can exchange it in place.
std::unique_ptr<DialogSeam> &installed()
{
    static std::unique_ptr<DialogSeam> seam = std::make_unique<NullSeam>();
    return seam;
}
} // namespace

DialogSeam::~DialogSeam() = default;

bool DialogSeam::executePrintDialog(QPrinter &) { return false; }

DialogSeam &dialogSeam() { return *installed(); }

std::unique_ptr<DialogSeam> setDialogSeam(std::unique_ptr<DialogSeam> seam)
{
    if (!seam)
        seam = std::make_unique<NullSeam>();
    // After the swap `seam` holds the previous one, which dies, along with references from
    // dialogSeam(), unless the caller keeps it.
    std::swap(seam, installed());
    return seam;
}

bool TOpenDialog::Execute() { return dialogSeam().executeFileDialog(*this); }
bool TColorDialog::Execute() { return dialogSeam().executeColorDialog(*this); }

QString InputBox(const QString &caption, const QString &prompt, const QString &defaultText)
{
    return dialogSeam().inputBox(caption, prompt, defaultText);
}

void ShowMessage(const QString &text) { dialogSeam().showMessage(text); }

int AskQuestion(const QString &text, const QStringList &buttons, int escapeIndex, int defaultIndex)
{
    return dialogSeam().askQuestion(text, buttons, escapeIndex, defaultIndex);
}

QString ErrorBoxText(const QString &message)
{
    // Compares character codes: "Failed" gains a ".", while "Failed!" (33, below 46) stays.
    if (!message.isEmpty() && message.back() > QChar(u'.'))
        return message + u'.';
    return message;
}

} // namespace folio
