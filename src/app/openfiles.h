#pragma once
// Files opened from outside the window: the command line, the desktop's "open with", drops, and
// the recent-files list. Pure helpers; the window does the opening.

#include <QString>
#include <QStringList>

namespace folio {

// The local path a command-line argument names: a path (relative ones count from `currentFolder`)
// or a file: URL. Empty for URLs of other schemes, which are no files to edit.
QString LocalPathOfArgument(const QString &argument, const QString &currentFolder);

// What start-up does with its arguments: the first names the file to open; the window edits one
// document, so the others are only listed back to the user.
struct StartupFiles {
    QString open;        // empty: the default page
    QStringList ignored; // further arguments, as given
    QString unusable;    // the first argument when it names no local file
};
StartupFiles StartupFilesOf(const QStringList &positionalArguments, const QString &currentFolder);

// Why a file cannot be loaded as a page, in the words of the load error; empty when it can be read.
// Only regular files (after following links) are pages.
QString FileProblem(const QString &path);
// The load error's text for a file.
QString CannotOpenText(const QString &shownLocation, const QString &reason);

// A page the window opens when it is dropped (by its extension, in any letter case).
bool IsPageFile(const QString &path);

} // namespace folio
