#pragma once
// The commands' dialogs and what their answers become: exact captions and filters, and the helpers
// that turn typed text and chosen or dropped paths into the values filled into markup. Internal to the commands
// library.

#include "workspace/asciitext.h"
#include "workspace/workspace.h"

#include <QString>

namespace folio::cmdtext {

// The picture dialog's filter (image command and background picture).
inline const QString PictureFilter = QStringLiteral(
    "JPEG画像 (*.jpg;*.jpeg)|*.jpg;*.jpeg|すべてのサポート画像|*.jpg;*.jpeg;*.png;*.gif;*.bmp|"
    "すべてのファイル (*.*)|*.*");

// The link command's title and filter on the shared open dialog.
inline const QString LinkDialogTitle = QStringLiteral("リンク先ファイルを選択（キャンセルでURL指定）");
inline const QString LinkFilter = QStringLiteral(
    "リンク対象ファイル|*.html;*.htm;*.mp4;*.webm;*.avi;*.mov;*.jpg;*.jpeg;*.png;*.gif;*.bmp|"
    "HTMLファイル (*.html;*.htm)|*.html;*.htm|"
    "動画ファイル (*.mp4;*.webm;*.avi;*.mov)|*.mp4;*.webm;*.avi;*.mov|"
    "画像ファイル (*.jpg;*.jpeg;*.png;*.gif;*.bmp)|*.jpg;*.jpeg;*.png;*.gif;*.bmp|"
    "すべてのファイル (*.*)|*.*");

// True when the text, with every character of code 32 or below removed from both ends, is empty.
bool IsBlankAfterControlTrim(const QString &text);

// A path made relative to `folder` (the workspace folder, or the page's own), ready to be used as a
// URL reference: "%", "#" and "?" are percent-encoded so that the reference names exactly that file
// (a URL is left as it is).
QString RelativeReference(const Locations &locations, const QString &filePath, const QString &folder);

// The default display text of a link typed at a caret: the part after the last "\" or ":" ("/" does
// not count), or the whole text when it has neither.
QString LinkDisplayDefault(const QString &linkTarget);

// True for a file name whose lower-cased extension is one of the picture extensions of a drop.
bool IsDroppablePicture(const QString &path, PathStyle style);

} // namespace folio::cmdtext
