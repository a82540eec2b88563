#pragma once
// A page made portable for the web: the plan of an export, worked out from the page's saved markup
// without touching the page. Pure QtCore; the file system is only asked through ExportFiles.
//
// The saved page resolves its references against its base element (the workspace folder) and
// gives box backgrounds as absolute file: URLs, so a copy of it elsewhere shows nothing. The
// export folder mirrors the workspace: a file of the workspace has the same place below the export
// folder as below the workspace, so pages exported to one folder link to each other as they do in
// the workspace. Every local reference is written relative to the exported page; the local files
// the page shows are copied; nothing outside the export folder is referred to.

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace folio {

// What the export needs to know of the file system (tests give their own).
struct ExportFiles {
    std::function<bool(const QString &path)> exists;                     // a file or a folder has the name
    std::function<bool(const QString &path)> isFile;                     // a file (not a folder)
    std::function<bool(const QString &a, const QString &b)> sameContent; // two files hold the same bytes
    static ExportFiles disk();
};

struct WebExportRequest {
    QString markup;          // the page's cleaned markup, as a save writes it
    QString pageUrl;         // the page's own location (its document URL); empty or about:blank: none
    QString workspaceFolder; // full path, without a trailing separator
    QString target;          // full path of the exported page
};

struct ExportCopy {
    QString source;        // full path
    QString destination;   // full path below the export folder
    bool replaces = false; // the destination holds other bytes now
};

struct WebExport {
    QString refusal; // not empty: nothing may be written, and why
    QString markup;  // the exported page
    QList<ExportCopy> copies;
    // What cannot be made portable, for the author, one entry each (a missing picture, a link to a
    // file outside the workspace): each reference named once, in the order of the page.
    QStringList problems;
    QString folder; // the export folder: the workspace's counterpart
};

// Plans the export of one page. Its references are resolved as the page resolves them: against
// its first base element with an address, else its own location, else the workspace folder.
// Only attributes are read and rewritten (URL attributes and url() in style attributes), never
// text, comments, scripts or style sheets. Base elements go. A reference into the workspace goes
// to its mirrored place (the files shown and the linked files other than pages are copied there;
// pages are exported one by one); the page itself to the target; a picture outside the workspace is copied
// beside the exported page under a name no file of the workspace mirrors to. A link to a file
// outside the workspace, and a picture that is neither in the workspace nor a file, lose their
// address (listed in problems); a missing picture of the workspace keeps its mirrored address
// (listed too). Copies whose destination already holds the same bytes are left out.
WebExport PlanWebExport(const WebExportRequest &request, const ExportFiles &files = ExportFiles::disk());

// A relative URL reference for a relative path ("/" separators): what a URL would read otherwise
// is percent-encoded ("%", "#", "?", spaces, controls, "\" ...), other characters stay readable.
QString RelativeReference(const QString &relativePath);

} // namespace folio
