#pragma once
// Markup the editor writes by itself, the save cleaning, and escaping of texts filled into markup.
// Pure QtCore.

#include <QString>

namespace folio {

// Default document written at first start: base address and title (the executable's name).
QString DefaultDocumentHTML(const QString &workspaceFolderURL, const QString &exeName);
// The page put into the browser by New.
QString NewDocumentHTML(const QString &workspaceFolderURL);
// "<base href="%s">"
QString BaseElementHTML(const QString &workspaceFolderURL);

// Removes the editing attribute (contenteditable, in any letter case and with any value) from the
// tags; text, comments, other attributes and the content of script, style and the like stay.
QString CleanHTMLForSave(const QString &rawHTML);

// The page's markup as a save writes it: cleaned, without the line end the parser took into the
// body from the end of the file (WithoutLoadedLineEnd), declaring the encoding it is written in
// (DeclaringUtf8).
QString PageForSave(const QString &rawHTML);
// The writer ends the file with a line end after "</html>", which the parser appends to the body:
// one line feed right before "</body></html>" (or "</frameset></html>") at the very end goes, so
// that loading and saving again gives the same bytes.
QString WithoutLoadedLineEnd(const QString &markup);
// Every charset declaration of a meta element (charset="...", or the charset in the content of
// http-equiv="Content-Type") names utf-8; nothing else changes. Script, style and the other raw
// text elements, and comments, are left as they are.
QString DeclaringUtf8(const QString &markup);

// Escaping for the place a text is filled into.
// Element text and double-quoted attribute values alike: & < > " ' and CR.
QString EscapeHtml(const QString &text);
QString EscapeCssString(const QString &text); // inside a double-quoted CSS string

} // namespace folio
