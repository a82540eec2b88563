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

// Removes the engine's editing attribute (seven patterns, case-insensitive, in order).
QString CleanHTMLForSave(const QString &rawHTML);

// Escaping for the place a text is filled into.
QString EscapeHtmlText(const QString &text);      // element text: & < > (and quotes)
QString EscapeHtmlAttribute(const QString &text); // double-quoted attribute value
QString EscapeCssString(const QString &text);     // inside a double-quoted CSS string

} // namespace folio
