#pragma once
// The editing commands and the document operations the window shares with them. They work on the
// document the window hands them and ask the user only through the dialog seam.

#include "dialogs.h"
#include "engine/dom.h"
#include "workspace/workspace.h"

#include <QStringList>

class QMimeData;
#include <functional>
#include <optional>

namespace folio {

// What a command needs from the window: the current document, the locations, and the dialog
// objects that keep their state between commands.
struct CommandContext {
    std::function<std::optional<engine::HtmlDocument>()> GetHTMLDoc;
    const Locations *locations = nullptr;
    TOpenDialog *OpenDialog1 = nullptr;
    TOpenDialog *OpenPictureDialog1 = nullptr;
    TColorDialog *ColorDialog1 = nullptr;
    // Milliseconds since an arbitrary start (the temporary id of an inserted picture).
    std::function<quint32()> TickCount;
    // The page's own folder (with its trailing separator) where its relative references resolve
    // against it: a page whose file lies outside the workspace folder gets no base element of the
    // editor's, and what is inserted is made relative to that folder, so that the saved file works
    // where it lies. Empty (or unset): the workspace folder and its base element.
    std::function<QString()> OwnFolder;
};

// The folder inserted references are made relative to (without a trailing separator): the page's
// own, else the workspace folder.
QString ReferenceFolder(const CommandContext &ctx);

// Document preparation shared by modes, navigation and pictures.
void EnableResizing(const CommandContext &ctx); // swallows its own errors
void EnsureBaseTag(const CommandContext &ctx);  // raises on a failing document call

// Selection kind test: case-insensitive over A-Z; empty matches none.
bool IsSelectionKind(const QString &type, const QString &kind);
// "#RRGGBB" from a dialog colour (red in the low byte).
QString ColorText(quint32 color);
// The platform's whole-text integer conversion (blanks before, sign, $/x/0x hex). nullopt on failure.
std::optional<qint32> StrToIntStrict(const QString &text);

// Primitives.
void ExecCommand(const CommandContext &ctx, const QString &cmdId);
void ExecCommand(const CommandContext &ctx, const QString &cmdId, bool showUI, const QVariant &value);
void InsertHTMLAtSelection(const CommandContext &ctx, const QString &html);

// Toolbar commands.
void BoldCommand(const CommandContext &ctx);
void FontSizeCommand(const CommandContext &ctx);
void TextColorCommand(const CommandContext &ctx);
void AlignCommand(const CommandContext &ctx, const QString &justifyCmd); // "JustifyLeft" ...
void BoxCommand(const CommandContext &ctx);
void RubyCommand(const CommandContext &ctx);
void LinkCommand(const CommandContext &ctx);
// The paragraph style of the lines the selection touches, by the names the page knows them:
// "body", "h1", "h2", "h3", "ul", "ol".
void ParagraphStyleCommand(const CommandContext &ctx, const QString &style);
// Asks for the page's title (the current one offered) and sets it.
void PageTitleCommand(const CommandContext &ctx);

// Pictures and backgrounds.
void InsertImageAndSelect(const CommandContext &ctx, const QString &filePath);
void ImageCommand(const CommandContext &ctx);
// Every dropped file in order; pictures by lower-cased extension; an error ends the whole drop.
void DropFiles(const CommandContext &ctx, const QStringList &paths);
// Paste and drop from other programs, before the engine takes them: a picture alone is written to
// a new PNG file in the workspace folder and inserted as the image command inserts one (true: the
// engine takes nothing); otherwise the data: pictures of the markup are written to new files, and
// the page learns the relative paths of those and of local pictures for the paste to come.
// `plain`: text only. Throws on a file that cannot be written.
bool PrepareClipboardPaste(const CommandContext &ctx, const QMimeData &data, bool plain);
// Writes bytes to a file of a fresh name ("pasted<n>.<extension>") in the workspace folder, never
// replacing a file; answers its path.
QString WriteNewPictureFile(const Locations &locations, const QByteArray &bytes, const QString &extension);
std::optional<engine::HtmlElement> GetSelectedParentBox(const CommandContext &ctx);
void BackgroundColorCommand(const CommandContext &ctx);
void BackgroundPictureCommand(const CommandContext &ctx);

} // namespace folio
