#pragma once
// A dialog seam for tests: answers every dialog at once from a script and records what was asked.
// Unscripted dialogs are cancelled (input prompts return their default), so no test ever blocks.

#include "commands/dialogs.h"

#include <QList>
#include <QPrinter>
#include <QQueue>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace folio::test {

struct FileAnswer {
    bool confirm = false;
    QString fileName;
    int filterIndex = 0; // 0: keep the dialog's index
};

struct AskedFile {
    TOpenDialog::Kind kind;
    QString title, filter, fileName, initialDir, defaultExt;
    int filterIndex;
};

struct AskedInput {
    QString caption, prompt, defaultText;
};

struct AskedQuestion {
    QString text;
    QStringList buttons;
    QString defaultButton; // the one Return presses
};

class ScriptedSeam final : public DialogSeam {
public:
    // Scripts, consumed in order.
    QQueue<FileAnswer> files;
    QQueue<std::optional<quint32>> colors; // nullopt: cancel
    QQueue<std::optional<QString>> inputs; // nullopt: cancel (returns the default)
    QQueue<QString> answers;               // caption of the button to press; Return: the default; unknown: closed (Esc)
    QQueue<QString> prints;                // print dialog: a PDF file the printer writes to; empty: cancel

    // Records.
    QList<AskedFile> askedFiles;
    QList<quint32> askedColors; // colour the dialog opened with
    QList<AskedInput> askedInputs;
    QList<AskedQuestion> askedQuestions;
    QStringList messages;
    QStringList errors;
    int askedPrints = 0;

    // Runs while a file dialog is up, before its answer (a user who takes a moment over it).
    std::function<void()> whileFileDialog;

    bool executeFileDialog(TOpenDialog &d) override
    {
        askedFiles.append({d.kind, d.Title, d.Filter, d.FileName, d.InitialDir, d.DefaultExt, d.FilterIndex});
        if (whileFileDialog)
            whileFileDialog();
        if (files.isEmpty())
            return false;
        const FileAnswer a = files.dequeue();
        if (!a.confirm)
            return false;
        d.FileName = a.fileName;
        if (a.filterIndex > 0)
            d.FilterIndex = a.filterIndex;
        return true;
    }
    bool executeColorDialog(TColorDialog &d) override
    {
        askedColors.append(d.Color);
        if (colors.isEmpty())
            return false;
        const auto c = colors.dequeue();
        if (!c)
            return false;
        d.Color = *c;
        return true;
    }
    QString inputBox(const QString &caption, const QString &prompt, const QString &defaultText) override
    {
        askedInputs.append({caption, prompt, defaultText});
        if (inputs.isEmpty())
            return defaultText;
        const auto t = inputs.dequeue();
        return t ? t->left(255) : defaultText;
    }
    bool executePrintDialog(QPrinter &printer) override
    {
        ++askedPrints;
        if (prints.isEmpty())
            return false;
        const QString file = prints.dequeue();
        if (file.isEmpty())
            return false;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
        return true;
    }
    void showMessage(const QString &text) override { messages.append(text); }
    void showError(const QString &text) override { errors.append(text); }
    static inline const QString Return = QStringLiteral("\n"); // an answer: the default button
    int askQuestion(const QString &text, const QStringList &buttons, int escapeIndex, int defaultIndex) override
    {
        askedQuestions.append({text, buttons, buttons.value(defaultIndex)});
        if (answers.isEmpty())
            return escapeIndex;
        const QString answer = answers.dequeue();
        if (answer == Return)
            return defaultIndex;
        const int chosen = int(buttons.indexOf(answer));
        return chosen >= 0 ? chosen : escapeIndex;
    }
};

// Installs a fresh scripted seam for the lifetime of the object and restores the previous one.
class ScopedScriptedSeam {
public:
    ScopedScriptedSeam()
    {
        auto s = std::make_unique<ScriptedSeam>();
        m_seam = s.get();
        m_previous = setDialogSeam(std::move(s));
    }
    ~ScopedScriptedSeam() { setDialogSeam(std::move(m_previous)); }
    ScriptedSeam *operator->() const { return m_seam; }
    ScriptedSeam &operator*() const { return *m_seam; }

private:
    ScriptedSeam *m_seam;
    std::unique_ptr<DialogSeam> m_previous;
};

} // namespace folio::test
