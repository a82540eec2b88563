#pragma once
// Locations derived from the executable's own path, path <-> URL conversion, URL decoding and the
// one file writer. Pure QtCore: no widgets, no engine.
//
// Every function takes the path style explicitly. The program uses PathStyle::Posix on Linux;
// PathStyle::Windows follows the Windows rules exactly and is kept so both can be tested.

#include <QByteArray>
#include <QString>

namespace folio {

// The editor's own files, known by their names in any folder, and the empty page of New.
inline const QString DraftFileName = QStringLiteral("_unsaved_draft.html");
inline const QString PreviewFileName = QStringLiteral("_preview_temp.html");
inline const QString AboutBlank = QStringLiteral("about:blank");

enum class PathStyle { Windows, Posix };

// The style of the running platform (Posix on Linux).
PathStyle nativePathStyle();

// Everything that derives from the executable's full path. Values are computed afresh on each call.
class Locations {
public:
    Locations(QString executablePath, PathStyle style);
    // The running program: QCoreApplication::applicationFilePath() in the native style.
    static Locations forRunningExecutable();

    PathStyle style() const { return m_style; }
    const QString &executablePath() const { return m_exe; }

    QString ExePath() const;            // folder part, ending with the separator
    QString ExeName() const;            // file name without its last extension
    QString GetWorkspaceFolder() const; // without a trailing separator
    QString WorkspaceFolderURL() const; // PathToFileURL(workspace folder + separator), ends with "/"
    QString DefaultDocument() const;    // workspace folder + sep + ExeName + ".html"
    QString DraftFile() const;          // workspace folder + sep + "_unsaved_draft.html"
    // The recent-files list, beside the workspace folder: ExePath + ExeName + "-recent.txt".
    QString RecentFilesFile() const;
    // Folder part of currentFileName (with separator) when not empty, else ExePath().
    QString PreviewFolder(const QString &currentFileName) const;
    QString PreviewFile(const QString &currentFileName) const; // PreviewFolder + "_preview_temp.html"
    // Executable file name up to its first ".", letters after the first in lower case.
    QString ApplicationTitle() const;

    // Whether a page saved at `path` would take the name of one of the editor's own files where the
    // editor uses it: the draft file, or the preview's name in any folder (the folder of a saved
    // page is where its preview goes). Names compare as the preview is recognised, in any ASCII
    // letter case; a link counts by the file it leads to.
    bool TakesOwnFileName(const QString &path) const;

    // Whether the file lies inside the workspace folder (in it or in a folder below it).
    bool InWorkspace(const QString &path) const;

    QString PathToFileURL(const QString &filePath) const;
    QString ToRelativePath(const QString &absolutePath) const;
    QString FileURLToLocalPath(const QString &url) const;

private:
    QString m_exe;
    PathStyle m_style;
};

// "file:///" URL of a local path; a text containing "://" comes back unchanged.
// "%", "#" and "?" are percent-encoded so the URL names exactly that file.
QString PathToFileURL(const QString &filePath, PathStyle style);
// Path relative to workspaceFolder (given without trailing separator), "/" separators.
QString ToRelativePath(const QString &absolutePath, const QString &workspaceFolder, PathStyle style);
// The local path a reported document URL names. Throws UrlDecodeError / ConvertError.
// The fragment and the query are cut before decoding and "+" stays "+", so that
// FileURLToLocalPath(PathToFileURL(p)) == p. Escapes stand for UTF-8 bytes in the POSIX style and
// for Latin-1 bytes in the Windows style; other characters pass through unchanged.
QString FileURLToLocalPath(const QString &url, PathStyle style);
// Percent decoding of 8-bit text ("+" is a space). Throws UrlDecodeError / ConvertError.
QByteArray HTTPDecode(const QByteArray &encoded);

// Path pieces, by the platform's rules.
QString ExtractFilePath(const QString &path, PathStyle style); // up to and including last separator (or ":" on Windows)
QString ExtractFileName(const QString &path, PathStyle style); // after the last separator (or ":" on Windows)
QString ExtractFileDrive(const QString &path, PathStyle style); // "C:", "\\server\share", "/" or empty
QString ExtractFileExt(const QString &path, PathStyle style);   // from the last "." of the file name, or empty
// File names compare without case on Windows, exactly on POSIX.
bool SameFileName(const QString &a, const QString &b, PathStyle style);

// The full, normalised form of a path: relative paths count from the current folder, "." and ".."
// steps are resolved (no file system access).
QString FullPath(const QString &path, PathStyle style);

} // namespace folio
