// Locations, path pieces, path <-> URL conversion and URL decoding, in both path styles.

#include "errors/errors.h"
#include "workspace/localfiles.h"
#include "workspace/workspace.h"

#include <QDir>
#include <QMimeData>
#include <QRandomGenerator>
#include <QUrl>
#include <QtTest>

using namespace folio;
using namespace Qt::StringLiterals;

// Checks the path and URL functions of the workspace code by comparing their results with tables
// of expected texts, once under Windows rules and once under POSIX rules. The style is an argument
// of the functions, so both sets of rows run on whichever platform builds the test. Each table
// slot fills the rows for the test slot of the same name; later tests feed the output of
// PathToFileURL into FileURLToLocalPath and require the starting path back. The metatype
// declaration lets PathStyle be a column type, which QFETCH needs.
Q_DECLARE_METATYPE(folio::PathStyle)

namespace {

// One-letter names keep the table rows short enough to read; W selects the Windows rules and P the
// POSIX rules.
constexpr PathStyle W = PathStyle::Windows;
constexpr PathStyle P = PathStyle::Posix;

// Makes a one-character string from a code unit. The tables use it for characters that would be
// invisible or easy to misread in a literal, such as U+0082, NUL or U+FFFD.
QString ch(char16_t c) { return QString(QChar(c)); }

} // namespace

// QtTest finds the private slots by name: it calls a slot ending in _data first and then the slot
// without that ending once per row. A new table therefore needs exactly this pair of names. The
// class has no fields, so no test depends on what another one left behind, and each can be run
// alone.
class TestWorkspace : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void locations_data();
    void locations();
    void previewFile_data();
    void previewFile();
    void inWorkspace_data();
    void inWorkspace();
    void takesOwnFileName_data();
    void takesOwnFileName();
    void forRunningExecutable();

    void pathPieces_data();
    void pathPieces();
    void sameFileName_data();
    void sameFileName();

    void pathToFileURL_data();
    void pathToFileURL();
    void pathToFileURLOfRelativePath();
    void toRelativePath_data();
    void toRelativePath();

    void fileURLToLocalPath_data();
    void fileURLToLocalPath();
    void decodingErrors_data();
    void decodingErrors();
    void httpDecode_data();
    void httpDecode();
    void httpDecodeErrors_data();
    void httpDecodeErrors();

    void roundTripOfGeneratedPaths_data();
    void roundTripOfGeneratedPaths();
    void roundTripThroughQUrl();
    void badInput();

    void localFilesOfDrag_data();
    void localFilesOfDrag();
};

// ---- locations ---------------------------------------------------------------------------------

void TestWorkspace::locations_data()
{
    QTest::addColumn<PathStyle>("style");
    QTest::addColumn<QString>("exe");
    QTest::addColumn<QString>("exePath");
    QTest::addColumn<QString>("exeName");
    QTest::addColumn<QString>("workspace");
    QTest::addColumn<QString>("workspaceURL");
    QTest::addColumn<QString>("defaultDocument");
    QTest::addColumn<QString>("draftFile");
    QTest::addColumn<QString>("title");

    // The basic Windows case shows which results end in a separator: ExePath and the workspace URL
    // do, the workspace folder does not. The document takes its name from the executable, while
    // the draft's name is fixed.
    QTest::newRow("win folio.exe") << W << "C:\\Tools\\folio.exe"
                                   << "C:\\Tools\\"
                                   << "folio"
                                   << "C:\\Tools\\folio"
                                   << "file:///C:/Tools/folio/"
                                   << "C:\\Tools\\folio\\folio.html"
                                   << "C:\\Tools\\folio\\_unsaved_draft.html"
                                   << "Folio";
    // Two different dots count here. The executable name loses just its last extension,
    // "my.editor.exe" giving "my.editor", but the title stops at the first dot and gives "My".
    QTest::newRow("win my.editor.exe") << W << "C:\\Tools\\my.editor.exe"
                                       << "C:\\Tools\\"
                                       << "my.editor"
                                       << "C:\\Tools\\my.editor"
                                       << "file:///C:/Tools/my.editor/"
                                       << "C:\\Tools\\my.editor\\my.editor.html"
                                       << "C:\\Tools\\my.editor\\_unsaved_draft.html"
                                       << "My";
    QTest::newRow("win no extension") << W << "C:\\Tools\\folio"
                                      << "C:\\Tools\\"
                                      << "folio"
                                      << "C:\\Tools\\folio"
                                      << "file:///C:/Tools/folio/"
                                      << "C:\\Tools\\folio\\folio.html"
                                      << "C:\\Tools\\folio\\_unsaved_draft.html"
                                      << "Folio";
    // The extension is removed in capitals too. The folder and document keep the capitals of the
    // name, and only the title is recased: "FOLIO" becomes "Folio".
    QTest::newRow("win capitals") << W << "D:\\Apps\\FOLIO.EXE"
                                  << "D:\\Apps\\"
                                  << "FOLIO"
                                  << "D:\\Apps\\FOLIO"
                                  << "file:///D:/Apps/FOLIO/"
                                  << "D:\\Apps\\FOLIO\\FOLIO.html"
                                  << "D:\\Apps\\FOLIO\\_unsaved_draft.html"
                                  << "Folio";
    // In the URL the space stays as it is, but "#" becomes "%23"; left raw, everything from "#1"
    // on would be read as a fragment and the URL would name "C:/My Apps ".
    QTest::newRow("win folder with space and #") << W << "C:\\My Apps #1\\folio.exe"
                                                 << "C:\\My Apps #1\\"
                                                 << "folio"
                                                 << "C:\\My Apps #1\\folio"
                                                 << "file:///C:/My Apps %231/folio/"
                                                 << "C:\\My Apps #1\\folio\\folio.html"
                                                 << "C:\\My Apps #1\\folio\\_unsaved_draft.html"
                                                 << "Folio";

    // Without an extension to drop, the folder would have the very path of the executable, and a
    // file and a folder cannot share one. The "-pages" ending keeps them apart.
    QTest::newRow("posix folio") << P << "/opt/tools/folio"
                                 << "/opt/tools/"
                                 << "folio"
                                 << "/opt/tools/folio-pages"
                                 << "file:///opt/tools/folio-pages/"
                                 << "/opt/tools/folio-pages/folio.html"
                                 << "/opt/tools/folio-pages/_unsaved_draft.html"
                                 << "Folio";
    // ".editor" counts as the extension here, so the name is "my". The folder "/opt/tools/my"
    // already differs from the executable "/opt/tools/my.editor", and no "-pages" is added.
    QTest::newRow("posix my.editor") << P << "/opt/tools/my.editor"
                                     << "/opt/tools/"
                                     << "my"
                                     << "/opt/tools/my"
                                     << "file:///opt/tools/my/"
                                     << "/opt/tools/my/my.html"
                                     << "/opt/tools/my/_unsaved_draft.html"
                                     << "My";
    QTest::newRow("posix my.editor.bin") << P << "/opt/tools/my.editor.bin"
                                         << "/opt/tools/"
                                         << "my.editor"
                                         << "/opt/tools/my.editor"
                                         << "file:///opt/tools/my.editor/"
                                         << "/opt/tools/my.editor/my.editor.html"
                                         << "/opt/tools/my.editor/_unsaved_draft.html"
                                         << "My";
    QTest::newRow("posix capitals") << P << "/opt/FOLIO"
                                    << "/opt/"
                                    << "FOLIO"
                                    << "/opt/FOLIO-pages"
                                    << "file:///opt/FOLIO-pages/"
                                    << "/opt/FOLIO-pages/FOLIO.html"
                                    << "/opt/FOLIO-pages/_unsaved_draft.html"
                                    << "Folio";
    // A leading dot does not start an extension under POSIX rules, so the name stays ".folio" and
    // the folder needs "-pages". The title is the text before the first dot, which is empty here.
    QTest::newRow("posix hidden name") << P << "/opt/.folio"
                                       << "/opt/"
                                       << ".folio"
                                       << "/opt/.folio-pages"
                                       << "file:///opt/.folio-pages/"
                                       << "/opt/.folio-pages/.folio.html"
                                       << "/opt/.folio-pages/_unsaved_draft.html"
                                       << "";
    // "%" becomes "%25" and "?" becomes "%3F" in the URL alone; the folder, document and draft
    // paths keep the plain characters.
    QTest::newRow("posix folder with % and ?") << P << "/home/u/100% sure?/folio"
                                               << "/home/u/100% sure?/"
                                               << "folio"
                                               << "/home/u/100% sure?/folio-pages"
                                               << "file:///home/u/100%25 sure%3F/folio-pages/"
                                               << "/home/u/100% sure?/folio-pages/folio.html"
                                               << "/home/u/100% sure?/folio-pages/_unsaved_draft.html"
                                               << "Folio";
    // Non-ASCII letters go into the URL unescaped. The title equals the name because these letters
    // have no upper or lower case.
    QTest::newRow("posix kanji") << P << "/home/漢字/エディタ"
                                 << "/home/漢字/"
                                 << "エディタ"
                                 << "/home/漢字/エディタ-pages"
                                 << "file:///home/漢字/エディタ-pages/"
                                 << "/home/漢字/エディタ-pages/エディタ.html"
                                 << "/home/漢字/エディタ-pages/_unsaved_draft.html"
                                 << "エディタ";
}

// Builds Locations from the path text and the style alone; the folders in the rows need not exist.
// QTEST compares each result with the column of the given name, so a renamed column must be
// renamed here as well.
void TestWorkspace::locations()
{
    QFETCH(PathStyle, style);
    QFETCH(QString, exe);
    const Locations loc(exe, style);
    QCOMPARE(loc.style(), style);
    QCOMPARE(loc.executablePath(), exe);
    QTEST(loc.ExePath(), "exePath");
    QTEST(loc.ExeName(), "exeName");
    QTEST(loc.GetWorkspaceFolder(), "workspace");
    QTEST(loc.WorkspaceFolderURL(), "workspaceURL");
    QTEST(loc.DefaultDocument(), "defaultDocument");
    QTEST(loc.DraftFile(), "draftFile");
    QTEST(loc.ApplicationTitle(), "title");
    QVERIFY(loc.WorkspaceFolderURL().endsWith(u'/'));
}

// The preview goes into the folder of the current document. Relative links resolve against a
// page's own folder, so "img/x.png" means the same file in the preview as in the document.
void TestWorkspace::previewFile_data()
{
    QTest::addColumn<PathStyle>("style");
    QTest::addColumn<QString>("exe");
    QTest::addColumn<QString>("currentFile");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("file");

    QTest::newRow("win current document") << W << "C:\\Tools\\folio.exe"
                                          << "C:\\Tools\\folio\\folio.html"
                                          << "C:\\Tools\\folio\\"
                                          << "C:\\Tools\\folio\\_preview_temp.html";
    QTest::newRow("win elsewhere") << W << "C:\\Tools\\folio.exe"
                                   << "D:\\Docs\\a.html"
                                   << "D:\\Docs\\"
                                   << "D:\\Docs\\_preview_temp.html";
    // An empty current file means there is no document folder to use. The result is then the
    // folder of the executable, "C:\Tools\", and not the workspace below it.
    QTest::newRow("win after New") << W << "C:\\Tools\\folio.exe"
                                   << ""
                                   << "C:\\Tools\\"
                                   << "C:\\Tools\\_preview_temp.html";
    QTest::newRow("posix current document") << P << "/opt/tools/folio"
                                            << "/opt/tools/folio-pages/folio.html"
                                            << "/opt/tools/folio-pages/"
                                            << "/opt/tools/folio-pages/_preview_temp.html";
    QTest::newRow("posix elsewhere") << P << "/opt/tools/folio"
                                     << "/home/u/a.html"
                                     << "/home/u/"
                                     << "/home/u/_preview_temp.html";
    // The same fallback under POSIX rules gives "/opt/tools/", not "/opt/tools/folio-pages/".
    QTest::newRow("posix after New") << P << "/opt/tools/folio"
                                     << ""
                                     << "/opt/tools/"
                                     << "/opt/tools/_preview_temp.html";
}

void TestWorkspace::previewFile()
{
    QFETCH(PathStyle, style);
    QFETCH(QString, exe);
    QFETCH(QString, currentFile);
    const Locations loc(exe, style);
    // The folder is expected with its final separator, so the preview's path is this text with the
    // file name directly behind it.
    QTEST(loc.PreviewFolder(currentFile), "folder");
    QTEST(loc.PreviewFile(currentFile), "file");
}

// Inside means in the folder or below it; the folder itself and a sibling with the same beginning
// are not.
void TestWorkspace::inWorkspace_data()
{
    QTest::addColumn<PathStyle>("style");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("inside");
    QTest::newRow("posix, in it") << P << u"/opt/tools/folio-pages/a.html"_s << true;
    QTest::newRow("posix, below it") << P << u"/opt/tools/folio-pages/sub/a.html"_s << true;
    // The folder's own path has no separator and name behind it, so nothing in it lies inside the
    // folder.
    QTest::newRow("posix, the folder itself") << P << u"/opt/tools/folio-pages"_s << false;
    // "/opt/tools/folio-pages2/a.html" begins with the text "/opt/tools/folio-pages". A plain
    // prefix test would accept it; the separator after the folder name has to take part in the
    // comparison.
    QTest::newRow("posix, sibling with the same start") << P << u"/opt/tools/folio-pages2/a.html"_s << false;
    QTest::newRow("posix, beside it") << P << u"/opt/tools/a.html"_s << false;
    // Under POSIX rules "Folio-pages" and "folio-pages" are two different folders.
    QTest::newRow("posix, other letter case") << P << u"/opt/tools/Folio-pages/a.html"_s << false;
    QTest::newRow("windows, in it") << W << u"C:\\Tools\\folio\\a.html"_s << true;
    // Under Windows rules letter case is ignored in the folder part, and any depth below it still
    // counts as inside.
    QTest::newRow("windows, other letter case") << W << u"c:\\tools\\FOLIO\\Sub\\a.html"_s << true;
    QTest::newRow("windows, elsewhere") << W << u"D:\\folio\\a.html"_s << false;
}

void TestWorkspace::inWorkspace()
{
    QFETCH(PathStyle, style);
    QFETCH(QString, path);
    // These executables give the workspaces "/opt/tools/folio-pages" and "C:\Tools\folio", which
    // the rows are written against. Changing either path here means changing the rows too.
    const Locations loc(style == P ? u"/opt/tools/folio"_s : u"C:\\Tools\\folio.exe"_s, style);
    QTEST(loc.InWorkspace(path), "inside");
}

// The names a saved page may not take: the draft where the editor keeps it, the preview's name
// anywhere (a saved page's folder is where its preview goes).
void TestWorkspace::takesOwnFileName_data()
{
    QTest::addColumn<PathStyle>("style");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("taken");
    QTest::newRow("posix, the draft") << P << u"/opt/tools/folio-pages/_unsaved_draft.html"_s << true;
    // The path is compared by the file it leads to, not by its spelling: "x/.." cancels out and
    // "." drops out, leaving "/opt/tools/folio-pages/_unsaved_draft.html".
    QTest::newRow("posix, the draft by a longer way")
        << P << u"/opt/tools/x/../folio-pages/./_unsaved_draft.html"_s << true;
    // The draft is tied to its folder. The same name elsewhere is an ordinary page and may be
    // saved.
    QTest::newRow("posix, the draft's name elsewhere") << P << u"/home/me/_unsaved_draft.html"_s << false;
    // The draft follows the letter case rule of the style, so in POSIX style the capitals name a
    // different file.
    QTest::newRow("posix, the draft's name in capitals")
        << P << u"/opt/tools/folio-pages/_UNSAVED_DRAFT.html"_s << false;
    QTest::newRow("posix, the preview anywhere") << P << u"/home/me/_preview_temp.html"_s << true;
    // The preview's name is refused in any letter case even in POSIX style, unlike the draft's
    // name in the row with capitals above.
    QTest::newRow("posix, the preview in capitals") << P << u"/home/me/_PREVIEW_TEMP.HTML"_s << true;
    // The whole file name has to match; a name that merely begins with the preview's name is free.
    QTest::newRow("posix, a longer name") << P << u"/home/me/_preview_temp.html.bak"_s << false;
    QTest::newRow("posix, a page") << P << u"/opt/tools/folio-pages/folio.html"_s << false;
    // Both the folder and the file name are compared without regard to letter case in Windows
    // style.
    QTest::newRow("windows, the draft in other letter case") << W << u"c:\\tools\\FOLIO\\_Unsaved_Draft.html"_s << true;
    QTest::newRow("windows, the preview") << W << u"D:\\pages\\_preview_temp.html"_s << true;
}

void TestWorkspace::takesOwnFileName()
{
    QFETCH(PathStyle, style);
    QFETCH(QString, path);
    const Locations loc(style == P ? u"/opt/tools/folio"_s : u"C:\\Tools\\folio.exe"_s, style);
    QTEST(loc.TakesOwnFileName(path), "taken");
}

// Checks the factory against what Qt reports about the running test. It needs the application
// object that the main macro at the end creates, since applicationFilePath depends on it.
void TestWorkspace::forRunningExecutable()
{
    const Locations loc = Locations::forRunningExecutable();
    QCOMPARE(loc.style(), nativePathStyle());
    QCOMPARE(loc.executablePath(), QCoreApplication::applicationFilePath());
    // The expectation ties the test to its build: the program has to be called test_workspace, and
    // because it has no extension under POSIX rules, its folder is "test_workspace-pages".
    // Renaming the build target breaks this test.
    QCOMPARE(loc.ExeName(), QStringLiteral("test_workspace"));
    QCOMPARE(loc.GetWorkspaceFolder(),
             QCoreApplication::applicationDirPath() + QStringLiteral("/test_workspace-pages"));
}

// ---- path pieces -------------------------------------------------------------------------------

void TestWorkspace::pathPieces_data()
{
    QTest::addColumn<PathStyle>("style");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("filePath");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("drive");
    QTest::addColumn<QString>("ext");

    // The path is cut behind its last delimiter, so in each row filePath and fileName joined give
    // the path again. The extension keeps its dot and its letter case.
    QTest::newRow("win file") << W << "C:\\Tools\\folio\\photo.JPG"
                              << "C:\\Tools\\folio\\"
                              << "photo.JPG"
                              << "C:"
                              << ".JPG";
    // The last dot decides: "b.tar.gz" has the extension ".gz", not ".tar.gz".
    QTest::newRow("win two dots") << W << "C:\\a\\b.tar.gz"
                                  << "C:\\a\\"
                                  << "b.tar.gz"
                                  << "C:"
                                  << ".gz";
    // A dot in front of the last separator belongs to a folder name. Searching the whole path for
    // the last dot would give ".b\c" here.
    QTest::newRow("win dot in folder") << W << "C:\\a.b\\c"
                                       << "C:\\a.b\\"
                                       << "c"
                                       << "C:"
                                       << "";
    // A path ending in a separator is all folder, so the file name and the extension are empty.
    QTest::newRow("win folder") << W << "C:\\a\\"
                                << "C:\\a\\"
                                << ""
                                << "C:"
                                << "";
    // In Windows style the colon ends the folder part just as a backslash does, which leaves "C:"
    // as the folder and "x.png" as the name.
    QTest::newRow("win drive-relative") << W << "C:x.png"
                                        << "C:"
                                        << "x.png"
                                        << "C:"
                                        << ".png";
    // For a network path the drive is the server together with the share, without a separator at
    // its end.
    QTest::newRow("win UNC") << W << "\\\\server\\share\\dir\\x.png"
                             << "\\\\server\\share\\dir\\"
                             << "x.png"
                             << "\\\\server\\share"
                             << ".png";
    // The pieces may overlap: the last backslash makes "share" the file name, although the drive
    // covers the whole text.
    QTest::newRow("win UNC share only") << W << "\\\\server\\share"
                                        << "\\\\server\\"
                                        << "share"
                                        << "\\\\server\\share"
                                        << "";
    QTest::newRow("win relative") << W << "dir\\x.png"
                                  << "dir\\"
                                  << "x.png"
                                  << ""
                                  << ".png";
    // These functions cut at backslash and colon but not at "/", so "/a/b.png" is one name.
    // PathToFileURL differs here and does accept "/" as a separator in Windows style.
    QTest::newRow("win forward slashes are no separators") << W << "C:/a/b.png"
                                                           << "C:"
                                                           << "/a/b.png"
                                                           << "C:"
                                                           << ".png";
    // In Windows style a leading dot starts an extension like any other dot, so the name and the
    // extension are both ".htaccess". The POSIX rows for hidden files expect the opposite.
    QTest::newRow("win leading dot") << W << "C:\\a\\.htaccess"
                                     << "C:\\a\\"
                                     << ".htaccess"
                                     << "C:"
                                     << ".htaccess";
    QTest::newRow("win empty") << W << ""
                               << ""
                               << ""
                               << ""
                               << "";

    // POSIX paths have no drive letters. The drive column holds "/" for an absolute path and stays
    // empty for a relative one, which lets later code tell the two apart.
    QTest::newRow("posix file") << P << "/opt/folio-pages/photo.JPG"
                                << "/opt/folio-pages/"
                                << "photo.JPG"
                                << "/"
                                << ".JPG";
    QTest::newRow("posix two dots") << P << "/a/b.tar.gz"
                                    << "/a/"
                                    << "b.tar.gz"
                                    << "/"
                                    << ".gz";
    QTest::newRow("posix dot in folder") << P << "/a.b/c"
                                         << "/a.b/"
                                         << "c"
                                         << "/"
                                         << "";
    QTest::newRow("posix folder") << P << "/a/"
                                  << "/a/"
                                  << ""
                                  << "/"
                                  << "";
    // The root is its own folder part and its own drive, with no file name.
    QTest::newRow("posix root") << P << "/"
                                << "/"
                                << ""
                                << "/"
                                << "";
    QTest::newRow("posix relative") << P << "dir/x.png"
                                    << "dir/"
                                    << "x.png"
                                    << ""
                                    << ".png";
    // Only "/" separates in POSIX style. A backslash stays inside the folder name "a\b" and the
    // file name "c\d.png".
    QTest::newRow("posix backslash is a name character") << P << "/a\\b/c\\d.png"
                                                         << "/a\\b/"
                                                         << "c\\d.png"
                                                         << "/"
                                                         << ".png";
    // A colon does not end the folder part here as it does in Windows style, and "c:d" has no dot
    // and so no extension.
    QTest::newRow("posix colon is a name character") << P << "/a:b/c:d"
                                                     << "/a:b/"
                                                     << "c:d"
                                                     << "/"
                                                     << "";
    // The dot at the start marks a hidden file, so ".png" is the whole name and the extension is
    // empty.
    QTest::newRow("posix hidden file") << P << "/a/.png"
                                       << "/a/"
                                       << ".png"
                                       << "/"
                                       << "";
    // Only the dot at the start is exempt; the second dot in ".x.png" begins the extension ".png".
    QTest::newRow("posix hidden file with extension") << P << "/a/.x.png"
                                                      << "/a/"
                                                      << ".x.png"
                                                      << "/"
                                                      << ".png";
    QTest::newRow("posix empty") << P << ""
                                 << ""
                                 << ""
                                 << ""
                                 << "";
}

// The four functions take the path text and the style and nothing else, so no file has to exist
// for any row.
void TestWorkspace::pathPieces()
{
    QFETCH(PathStyle, style);
    QFETCH(QString, path);
    QTEST(ExtractFilePath(path, style), "filePath");
    QTEST(ExtractFileName(path, style), "fileName");
    QTEST(ExtractFileDrive(path, style), "drive");
    QTEST(ExtractFileExt(path, style), "ext");
}

void TestWorkspace::sameFileName_data()
{
    QTest::addColumn<PathStyle>("style");
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("same");

    QTest::newRow("win equal") << W << "C:\\a\\b.html"
                               << "C:\\a\\b.html" << true;
    QTest::newRow("win ASCII case") << W << "C:\\A\\B.HTML"
                                    << "c:\\a\\b.html" << true;
    // Ignoring case has to cover letters outside ASCII too: "Ä" equals "ä" and "É" equals "é". A
    // comparison that folds just A to Z would fail this row.
    QTest::newRow("win other letters' case") << W << "C:\\Ärger\\É.html"
                                             << "c:\\ärger\\é.html" << true;
    QTest::newRow("win different") << W << "C:\\a\\b.html"
                                   << "C:\\a\\c.html" << false;
    QTest::newRow("posix equal") << P << "/a/b.html"
                                 << "/a/b.html" << true;
    QTest::newRow("posix case differs") << P << "/a/B.html"
                                        << "/a/b.html" << false;
    QTest::newRow("posix different") << P << "/a/b.html"
                                     << "/a/c.html" << false;
}

void TestWorkspace::sameFileName()
{
    QFETCH(PathStyle, style);
    QFETCH(QString, a);
    QFETCH(QString, b);
    QTEST(SameFileName(a, b, style), "same");
    // The swapped call makes sure that the answer does not depend on which path comes first.
    QTEST(SameFileName(b, a, style), "same");
}

// ---- path -> URL -------------------------------------------------------------------------------

void TestWorkspace::pathToFileURL_data()
{
    QTest::addColumn<PathStyle>("style");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("url");

    QTest::newRow("win file") << W << "C:\\Tools\\folio\\folio.html"
                              << "file:///C:/Tools/folio/folio.html";
    QTest::newRow("win folder") << W << "C:\\Tools\\folio\\"
                                << "file:///C:/Tools/folio/";
    // Spaces stay raw, so the text is not a strictly valid URL. QUrl accepts it in its default
    // mode, as the round-trip tests below show.
    QTest::newRow("win space") << W << "C:\\My Pages\\a b.html"
                               << "file:///C:/My Pages/a b.html";
    // ".." is resolved before the URL is made: "folio\.." cancels out and "C:/Tools/x.html"
    // remains.
    QTest::newRow("win dot-dot") << W << "C:\\Tools\\folio\\..\\x.html"
                                 << "file:///C:/Tools/x.html";
    QTest::newRow("win UNC") << W << "\\\\server\\share\\x.html"
                             << "file://///server/share/x.html";
    // A text containing "://" is taken for a URL already and returned untouched, with its space,
    // "?" and "#" unescaped.
    QTest::newRow("win URL unchanged") << W << "http://example.com/a b.html?x#y"
                                       << "http://example.com/a b.html?x#y";
    // The check looks for "://" anywhere in the text, not just behind a scheme at the start, so
    // this text also comes back with its backslash.
    QTest::newRow("win any text with ://") << W << "C:\\odd://name"
                                           << "C:\\odd://name";
    // Only "%", "#" and "?" are escaped, so that the URL names exactly this file.
    QTest::newRow("win escaped") << W << "C:\\p\\100%#1?.html"
                                 << "file:///C:/p/100%25%231%3F.html";
    // None of these characters ends a path or begins an escape in a file URL, so all of them stay
    // as typed.
    QTest::newRow("win kept") << W << "C:\\p\\c++ & 'x' \"y\" 漢字;=@$!.html"
                              << "file:///C:/p/c++ & 'x' \"y\" 漢字;=@$!.html";
    // Both "/" and the backslash separate here, so the result equals that of the same path written
    // with backslashes.
    QTest::newRow("win forward slashes") << W << "C:/Tools/folio/a.html"
                                         << "file:///C:/Tools/folio/a.html";
    // "." and the empty piece between two separators name no folder and drop out.
    QTest::newRow("win dot and doubled separators") << W << "C:\\a\\.\\b\\\\c.html"
                                                    << "file:///C:/a/b/c.html";
    // More ".." than there are folders is not an error: both are dropped at "C:/", and the drive
    // stays.
    QTest::newRow("win dot-dot above the root") << W << "C:\\..\\..\\x.html"
                                                << "file:///C:/x.html";
    // A ".." at the end takes "b" with it and leaves "C:/a" without a final slash, while a path
    // written with a final separator keeps it.
    QTest::newRow("win dot-dot at the end") << W << "C:\\a\\b\\.."
                                            << "file:///C:/a";
    QTest::newRow("win drive root") << W << "C:\\"
                                    << "file:///C:/";
    // The server and share act as the root of a network path, so ".." removes nothing and the
    // share stays.
    QTest::newRow("win UNC dot-dot stays in the share") << W << "\\\\server\\share\\..\\x.html"
                                                        << "file://///server/share/x.html";

    QTest::newRow("posix file") << P << "/opt/tools/folio-pages/folio.html"
                                << "file:///opt/tools/folio-pages/folio.html";
    QTest::newRow("posix folder") << P << "/opt/tools/folio-pages/"
                                  << "file:///opt/tools/folio-pages/";
    QTest::newRow("posix space") << P << "/My Pages/a b.html"
                                 << "file:///My Pages/a b.html";
    QTest::newRow("posix dot-dot") << P << "/opt/tools/folio-pages/../x.html"
                                   << "file:///opt/tools/x.html";
    // There are no network paths in POSIX style. The doubled slash shrinks to one, and "server" is
    // an ordinary folder.
    QTest::newRow("posix doubled leading slash") << P << "//server/share/x.html"
                                                 << "file:///server/share/x.html";
    QTest::newRow("posix URL unchanged") << P << "http://example.com/a b.html?x#y"
                                         << "http://example.com/a b.html?x#y";
    // "%" becomes "%25", "#" becomes "%23" and "?" becomes "%3F". An unescaped "%" could join the
    // next two characters into an escape, and the other two would end the path.
    QTest::newRow("posix escaped") << P << "/p/100%#1?.html"
                                   << "file:///p/100%25%231%3F.html";
    QTest::newRow("posix kept") << P << "/p/c++ & 'x' \"y\" 漢字;=@$!.html"
                                << "file:///p/c++ & 'x' \"y\" 漢字;=@$!.html";
    // URL parsers read a backslash as "/" and drop tabs: escaped, so the URL still names the file.
    QTest::newRow("posix backslash and tab") << P << "/p/a\\b\tc.html"
                                             << "file:///p/a%5Cb%09c.html";
    // Empty pieces and "." drop out in the middle of a path too, so one file gets one URL however
    // its path is spelled.
    QTest::newRow("posix dot and doubled separators") << P << "/a/./b//c.html"
                                                      << "file:///a/b/c.html";
    QTest::newRow("posix dot-dot above the root") << P << "/../../x.html"
                                                  << "file:///x.html";
    QTest::newRow("posix root") << P << "/"
                                << "file:///";
}

void TestWorkspace::pathToFileURL()
{
    QFETCH(PathStyle, style);
    QFETCH(QString, path);
    QTEST(PathToFileURL(path, style), "url");
}

void TestWorkspace::pathToFileURLOfRelativePath()
{
    // A relative POSIX path is resolved against the current folder.
    const QString cwd = QDir::currentPath();
    // "sub/.." cancels out as text, so no folder named sub is needed. The expected URL contains
    // the current folder as it is, which fits as long as that folder has no character
    // PathToFileURL escapes.
    QCOMPARE(PathToFileURL(QStringLiteral("sub/../a b.html"), P), QStringLiteral("file://") + cwd + u"/a b.html"_s);
}

// ---- relative paths ----------------------------------------------------------------------------

void TestWorkspace::toRelativePath_data()
{
    QTest::addColumn<PathStyle>("style");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("relative");

    // Workspace folder C:\Tools\folio
    QTest::newRow("win same folder") << W << "C:\\Tools\\folio\\photo.jpg"
                                     << "photo.jpg";
    // Separators come out as "/" even for Windows paths, the form that links in a page use.
    QTest::newRow("win sub folder") << W << "C:\\Tools\\folio\\img\\photo.jpg"
                                    << "img/photo.jpg";
    QTest::newRow("win two sub folders") << W << "C:\\Tools\\folio\\a\\b\\c.png"
                                         << "a/b/c.png";
    // The folder part is matched without regard to case, but what remains keeps its own spelling:
    // "Img/Photo.JPG" is not lowered.
    QTest::newRow("win letter case") << W << "c:\\tools\\FOLIO\\Img\\Photo.JPG"
                                     << "Img/Photo.JPG";
    // One ".." leaves "folio", then the path goes down into "other".
    QTest::newRow("win sibling folder") << W << "C:\\Tools\\other\\page.html"
                                        << "../other/page.html";
    QTest::newRow("win parent") << W << "C:\\Tools\\page.html"
                                << "../page.html";
    // Two folders, "folio" and "Tools", lie between the workspace and the drive's root, hence two
    // "..".
    QTest::newRow("win root") << W << "C:\\page.html"
                              << "../../page.html";
    // No chain of ".." leads from one drive to another, so the full path is returned, with "/" as
    // its separator.
    QTest::newRow("win other drive") << W << "D:\\pics\\photo.jpg"
                                     << "D:/pics/photo.jpg";
    // The share counts as a different drive from "C:", so the network path stays complete as well.
    QTest::newRow("win UNC") << W << "\\\\server\\share\\a.png"
                             << "//server/share/a.png";
    // Without a final separator "folio" is read as a file name in "C:\Tools". The way there is up
    // one level and back to "folio".
    QTest::newRow("win the folder itself") << W << "C:\\Tools\\folio"
                                           << "../folio";
    // With the final separator the folder part equals the workspace and the file name is empty, so
    // nothing is left to write.
    QTest::newRow("win the folder with separator") << W << "C:\\Tools\\folio\\"
                                                   << "";
    // A text with "://" is passed through whole; even its backslash is not turned into "/".
    QTest::newRow("win URL unchanged") << W << "http://example.com/a\\b.png"
                                       << "http://example.com/a\\b.png";
    // The folder part matches despite "TOOLS" and "Folio", and the "Ä" of what remains is kept.
    QTest::newRow("win non-ASCII letter case") << W << "C:\\TOOLS\\Folio\\Ärger\\x.png"
                                               << "Ärger/x.png";
    // The empty piece between the separators is not counted as a folder; counting it would put an
    // extra "/" in the result.
    QTest::newRow("win doubled separator") << W << "C:\\Tools\\\\a.png"
                                           << "../a.png";

    // Workspace folder /opt/tools/folio-pages
    QTest::newRow("posix same folder") << P << "/opt/tools/folio-pages/photo.jpg"
                                       << "photo.jpg";
    QTest::newRow("posix sub folder") << P << "/opt/tools/folio-pages/img/photo.jpg"
                                      << "img/photo.jpg";
    QTest::newRow("posix two sub folders") << P << "/opt/tools/folio-pages/a/b/c.png"
                                           << "a/b/c.png";
    // "OPT" and "opt" differ, so the paths share nothing but the root: three ".." leave
    // "folio-pages", "tools" and "opt", and then the whole path follows.
    QTest::newRow("posix letter case counts") << P << "/OPT/tools/folio-pages/Img/Photo.JPG"
                                              << "../../../OPT/tools/folio-pages/Img/Photo.JPG";
    QTest::newRow("posix sibling folder") << P << "/opt/tools/other/page.html"
                                          << "../other/page.html";
    QTest::newRow("posix parent") << P << "/opt/tools/page.html"
                                  << "../page.html";
    // The POSIX workspace is one level deeper than the Windows one, so the root takes three ".."
    // here.
    QTest::newRow("posix root") << P << "/page.html"
                                << "../../../page.html";
    // A relative path has an empty drive while the workspace has "/". The two have no common root
    // to start from, so the path is returned as given.
    QTest::newRow("posix relative path has no drive") << P << "pics/photo.jpg"
                                                      << "pics/photo.jpg";
    // As in Windows style, the folder without a final separator is treated as a file in its
    // parent.
    QTest::newRow("posix the folder itself") << P << "/opt/tools/folio-pages"
                                             << "../folio-pages";
    QTest::newRow("posix the folder with separator") << P << "/opt/tools/folio-pages/"
                                                     << "";
    QTest::newRow("posix URL unchanged") << P << "http://example.com/a.png"
                                         << "http://example.com/a.png";
    // A backslash is part of the name here, and turning it into "/" would point to a file b.png in
    // a folder a.
    QTest::newRow("posix backslash stays") << P << "/opt/tools/folio-pages/a\\b.png"
                                           << "a\\b.png";
}

void TestWorkspace::toRelativePath()
{
    QFETCH(PathStyle, style);
    QFETCH(QString, path);
    const Locations loc(style == W ? QStringLiteral("C:\\Tools\\folio.exe") : QStringLiteral("/opt/tools/folio"),
                        style);
    QTEST(loc.ToRelativePath(path), "relative");
    // The free function takes the folder as an argument, while the member uses its own workspace.
    // Both have to agree on each row.
    QTEST(ToRelativePath(path, loc.GetWorkspaceFolder(), style), "relative");
}

// ---- URL -> path -------------------------------------------------------------------------------

void TestWorkspace::fileURLToLocalPath_data()
{
    QTest::addColumn<PathStyle>("style");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("path");

    // The steps are: remove the prefix, cut the query and fragment, decode the escapes, then turn
    // "/" into a backslash. Several rows below hold this order in place.
    QTest::newRow("win plain") << W << "file:///C:/Tools/folio/folio.html"
                               << "C:\\Tools\\folio\\folio.html";
    QTest::newRow("win prefix in capitals") << W << "FILE:///C:/Tools/folio/a.html"
                                            << "C:\\Tools\\folio\\a.html";
    QTest::newRow("win escaped space") << W << "file:///C:/Tools/folio/my%20page.html"
                                       << "C:\\Tools\\folio\\my page.html";
    // Changed: "+" is kept, so that a file named with "+" is found again.
    QTest::newRow("win plus") << W << "file:///C:/Tools/folio/a+b.html"
                              << "C:\\Tools\\folio\\a+b.html";
    // "%25" is the escape that PathToFileURL writes for "%", so this row is the way back for a
    // file named "100%.html".
    QTest::newRow("win %25") << W << "file:///C:/Tools/folio/100%25.html"
                             << "C:\\Tools\\folio\\100%.html";
    // A doubled "%" is accepted as another spelling of a single one, although PathToFileURL does
    // not write it.
    QTest::newRow("win %%") << W << "file:///C:/Tools/folio/100%%.html"
                            << "C:\\Tools\\folio\\100%.html";
    QTest::newRow("win two slashes") << W << "file://C:/Tools/folio/a.html"
                                     << "C:\\Tools\\folio\\a.html";
    QTest::newRow("win four slashes") << W << "file:////C:/Tools/folio/a.html"
                                      << "C:\\Tools\\folio\\a.html";
    QTest::newRow("win fragment") << W << "file:///C:/Tools/folio/a.html#top"
                                  << "C:\\Tools\\folio\\a.html";
    QTest::newRow("win query and fragment") << W << "file:///C:/Tools/folio/a.html?x=1#top"
                                            << "C:\\Tools\\folio\\a.html";
    // Changed: fragment and query are cut before decoding, so an escaped "#" or "?" is part of the name.
    QTest::newRow("win escaped #") << W << "file:///C:/Tools/folio/a%23b.html"
                                   << "C:\\Tools\\folio\\a#b.html";
    QTest::newRow("win escaped ?") << W << "file:///C:/Tools/folio/a%3Fb.html"
                                   << "C:\\Tools\\folio\\a?b.html";
    // Changed: a bad escape behind the fragment is cut away before it is decoded.
    QTest::newRow("win bad escape in fragment") << W << "file:///C:/a.html#%zz"
                                                << "C:\\a.html";
    // "1" is not a drive letter, so the slash before it stays and becomes a backslash.
    QTest::newRow("win backslash digit") << W << "file:////1:/x.html"
                                         << "\\1:\\x.html";
    // Just the ASCII letters count as drive letters. A general letter test would accept "É" and
    // drop the slash.
    QTest::newRow("win backslash non-ASCII letter") << W << "file:////É:/x.html"
                                                    << "\\É:\\x.html";
    // "/C" has no colon behind the letter, so it is not a drive. The text also ends there, and a
    // check for the colon must not read past it.
    QTest::newRow("win short") << W << "file:////C"
                               << "\\C";
    // Latin-1 is the 8-bit code page: an escape is one Latin-1 character.
    QTest::newRow("win Latin-1 escape") << W << "file:///C:/caf%E9.html"
                                        << "C:\\café.html";
    // Each escape stands alone: the bytes 82 and A0 become two characters, even though they form
    // one character in code page 932.
    QTest::newRow("win code page 932 escapes are two characters") << W << "file:///C:/%82%A0.html"
                                                                  << "C:\\" + ch(0x82) + ch(0xA0) + ".html";
    // UTF-8 is not recognised in Windows style either; the same escapes give "あ" in the POSIX
    // rows.
    QTest::newRow("win UTF-8 escapes are three characters") << W << "file:///C:/%E3%81%82.html"
                                                            << "C:\\" + ch(0xE3) + ch(0x81) + ch(0x82) + ".html";
    // Characters outside the code page pass through unchanged.
    QTest::newRow("win kanji") << W << "file:///C:/漢字/あ.html"
                               << "C:\\漢字\\あ.html";
    QTest::newRow("win empty") << W << ""
                               << "";
    // With the prefix gone nothing remains, and the result is empty rather than a root.
    QTest::newRow("win prefix only") << W << "file:///"
                                     << "";
    // Only the file prefix is removed. Another scheme stays in the text, but its slashes are still
    // turned into backslashes.
    QTest::newRow("win other scheme") << W << "http://example.com/a/b.html"
                                      << "http:\\\\example.com\\a\\b.html";
    QTest::newRow("win about:blank") << W << "about:blank"
                                     << "about:blank";
    // The escaped slash also ends up as a backslash, which shows that separators are converted
    // after decoding.
    QTest::newRow("win escaped slash") << W << "file:///C:/a%2Fb.html"
                                       << "C:\\a\\b.html";
    // Decoding goes over the text once: "%25" gives "%", and the "%41" that this forms is not
    // decoded again to "A".
    QTest::newRow("win %2541") << W << "file:///C:/%2541.html"
                               << "C:\\%41.html";
    // A NUL is kept as a character of the path. The result may therefore not pass through a C
    // string, which would end at "a".
    QTest::newRow("win escaped NUL") << W << "file:///C:/a%00b"
                                     << "C:\\a" + ch(0) + "b";

    QTest::newRow("posix plain") << P << "file:///opt/tools/folio-pages/folio.html"
                                 << "/opt/tools/folio-pages/folio.html";
    QTest::newRow("posix prefix in capitals") << P << "FILE:///opt/a.html"
                                              << "/opt/a.html";
    QTest::newRow("posix escaped space") << P << "file:///opt/my%20page.html"
                                         << "/opt/my page.html";
    QTest::newRow("posix plus") << P << "file:///opt/a+b.html"
                                << "/opt/a+b.html";
    QTest::newRow("posix %25") << P << "file:///opt/100%25.html"
                               << "/opt/100%.html";
    QTest::newRow("posix %%") << P << "file:///opt/100%%.html"
                              << "/opt/100%.html";
    // The extra slash of "//opt/a.html" is dropped, leaving one at the start.
    QTest::newRow("posix four slashes") << P << "file:////opt/a.html"
                                        << "/opt/a.html";
    QTest::newRow("posix fragment") << P << "file:///opt/a.html#top"
                                    << "/opt/a.html";
    QTest::newRow("posix query and fragment") << P << "file:///opt/a.html?x=1#top"
                                              << "/opt/a.html";
    QTest::newRow("posix escaped #") << P << "file:///opt/a%23b.html"
                                     << "/opt/a#b.html";
    QTest::newRow("posix escaped ?") << P << "file:///opt/a%3Fb.html"
                                     << "/opt/a?b.html";
    QTest::newRow("posix bad escape in fragment") << P << "file:///opt/a.html#%zz"
                                                  << "/opt/a.html";
    // UTF-8 is the 8-bit text: UTF-8 escapes decode to their characters.
    QTest::newRow("posix UTF-8 escapes") << P << "file:///opt/%E3%81%82.html"
                                         << "/opt/あ.html";
    // The form with "%20" and UTF-8 escapes is what QUrl writes as fully encoded. One pass gives
    // back the space, "#" and "%", and "+" is left alone.
    QTest::newRow("posix engine form") << P << "file:///opt/%E6%BC%A2%E5%AD%97%20a%23b%25c+d.html"
                                       << "/opt/漢字 a#b%c+d.html";
    // The byte 82 cannot begin a UTF-8 character and A0 cannot either, so each turns into its own
    // U+FFFD and no error is raised.
    QTest::newRow("posix invalid UTF-8") << P << "file:///opt/%82%A0.html"
                                         << "/opt/" + ch(0xFFFD) + ch(0xFFFD) + ".html";
    QTest::newRow("posix kanji") << P << "file:///opt/漢字/あ.html"
                                 << "/opt/漢字/あ.html";
    // Raw characters become UTF-8 bytes beside the decoded ones, and the whole is read as UTF-8
    // afterwards. Converting each part with a different encoding would spoil one of them.
    QTest::newRow("posix mixed raw and escaped") << P << "file:///opt/漢%E5%AD%97"
                                                 << "/opt/漢字";
    QTest::newRow("posix empty") << P << ""
                                 << "";
    // Without a path behind the prefix the result is empty; the next row shows that one more slash
    // already makes it the root.
    QTest::newRow("posix prefix only") << P << "file://"
                                       << "";
    QTest::newRow("posix root") << P << "file:///"
                                << "/";
    QTest::newRow("posix other scheme") << P << "http://example.com/a/b.html"
                                        << "http://example.com/a/b.html";
    QTest::newRow("posix about:blank") << P << "about:blank"
                                       << "about:blank";
    // Escaped or raw, a backslash is a name character in POSIX style and comes through unchanged.
    QTest::newRow("posix backslash") << P << "file:///opt/a%5Cb\\c.html"
                                     << "/opt/a\\b\\c.html";
    QTest::newRow("posix %2541") << P << "file:///opt/%2541.html"
                                 << "/opt/%41.html";
}

void TestWorkspace::fileURLToLocalPath()
{
    QFETCH(PathStyle, style);
    QFETCH(QString, url);
    QTEST(FileURLToLocalPath(url, style), "path");
    const Locations loc(style == W ? QStringLiteral("C:\\Tools\\folio.exe") : QStringLiteral("/opt/tools/folio"),
                        style);
    // The member is compared with the same column because its result should depend on the style
    // alone, not on the executable's path.
    QTEST(loc.FileURLToLocalPath(url), "path");
}

void TestWorkspace::decodingErrors_data()
{
    QTest::addColumn<PathStyle>("style");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("truncated");
    QTest::addColumn<QString>("message");

    // The text for an escape cut off by the end of the input. The "%XX" in it survives arg(),
    // because Qt treats a percent sign as a placeholder only with a digit behind it.
    const QString truncated = QStringLiteral(
        "URL 形式 (%XX) でエンコードされた文字列 (位置 %1) をデコードする際にエラーが発生しました");
    // The text for an escape with a wrong digit. Position and escape go into one arg() call, so Qt
    // does not search the inserted escape for further placeholders.
    const QString invalid = QStringLiteral("位置 %1 にある URL エンコードされた文字 (%2) は無効です");

    // Positions count from 1 and start behind the prefix. "C:/a%zz.html" has "%" as its fifth
    // character, so the message says 5 and quotes three characters.
    QTest::newRow("win invalid") << W << "file:///C:/a%zz.html" << false << invalid.arg("5", "%zz");
    QTest::newRow("win one digit") << W << "file:///C:/a%4" << true << truncated.arg(5);
    QTest::newRow("win percent last") << W << "file:///C:/a%" << true << truncated.arg(5);
    // One good digit followed by a bad one is an invalid escape, not a truncated one, since two
    // characters do follow the "%".
    QTest::newRow("win one bad digit") << W << "file:///C:/a%4g.html" << false << invalid.arg("5", "%4g");
    // The shorter prefix is removed as well, so the position is again 5.
    QTest::newRow("win two-slash prefix") << W << "file://C:/a%zz" << false << invalid.arg("5", "%zz");
    // This scheme is not removed, so counting begins at "x": "x", ":", "/" and then "%" in
    // position 4.
    QTest::newRow("win other scheme counts from the start") << W << "x:/%q1" << false << invalid.arg("4", "%q1");
    // In Windows style "漢" counts as one, which puts "%" at 7 in "C:/漢/a%zz".
    QTest::newRow("win after kanji") << W << "file:///C:/漢/a%zz" << false << invalid.arg("7", "%zz");
    QTest::newRow("win non-ASCII after %") << W << "file:///C:/%é1" << false << invalid.arg("4", "%é1");
    // Decoding stops at the first error, so the truncated "%4" at the end is never reported.
    QTest::newRow("win first of two") << W << "file:///C:/%zz%4" << false << invalid.arg("4", "%zz");
    // The query is cut off before decoding, leaving "C:/a%4". The escape is therefore truncated;
    // with "?x" still there it would have been the invalid "%4?".
    QTest::newRow("win before the query") << W << "file:///C:/a%4?x" << true << truncated.arg(5);

    // The slash that POSIX paths keep is counted too: "/opt/a" takes six places and "%" is at 7.
    QTest::newRow("posix invalid") << P << "file:///opt/a%zz.html" << false << invalid.arg("7", "%zz");
    QTest::newRow("posix one digit") << P << "file:///opt/a%4" << true << truncated.arg(7);
    QTest::newRow("posix percent last") << P << "file:///opt/a%" << true << truncated.arg(7);
    QTest::newRow("posix one bad digit") << P << "file:///opt/a%4g.html" << false << invalid.arg("7", "%4g");
    // Positions count UTF-8 bytes: "漢" takes three.
    QTest::newRow("posix after kanji") << P << "file:///漢/a%zz" << false << invalid.arg("7", "%zz");
    // An escape covers three bytes. "é" takes two in UTF-8, so "%é" is already complete and the
    // "1" behind it is not quoted.
    QTest::newRow("posix non-ASCII after %") << P << "file:///opt/%é1" << false << invalid.arg("6", "%é");
    // "漢" takes three bytes, one more than the escape covers. The message quotes the whole
    // character instead of a broken piece of it.
    QTest::newRow("posix kanji after %") << P << "file:///opt/%漢1" << false << invalid.arg("6", "%漢");
    // The third byte of the escape is the first byte of "漢", and again the quotation extends to
    // the end of that character.
    QTest::newRow("posix digit then non-ASCII") << P << "file:///opt/%4漢" << false << invalid.arg("6", "%4漢");
    // In "/%%%4" the slash is at 1 and the pair "%%" at 2 and 3 is one good escape. The third "%",
    // at 4, has a single digit left.
    QTest::newRow("posix %% then truncated") << P << "file:///%%%4" << true << truncated.arg(4);
}

// The type of the exception tells the two errors apart: UrlDecodeError for a truncated escape,
// ConvertError for an invalid one. Both the type and the complete message are checked, so a change
// of wording needs a change in the tables.
void TestWorkspace::decodingErrors()
{
    QFETCH(PathStyle, style);
    QFETCH(QString, url);
    QFETCH(bool, truncated);
    QFETCH(QString, message);
    try {
        const QString path = FileURLToLocalPath(url, style);
        QFAIL(qPrintable("no error, result " + path));
    } catch (const UrlDecodeError &e) {
        QVERIFY2(truncated, "a truncated-escape error where an invalid escape was expected");
        QCOMPARE(e.message(), message);
    } catch (const ConvertError &e) {
        QVERIFY2(!truncated, "an invalid-escape error where a truncated escape was expected");
        QCOMPARE(e.message(), message);
    }
}

void TestWorkspace::httpDecode_data()
{
    QTest::addColumn<QByteArray>("encoded");
    QTest::addColumn<QByteArray>("decoded");

    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("plain") << QByteArray("abc/def.html") << QByteArray("abc/def.html");
    // HTTPDecode follows the rule for form data and turns each "+" into a space.
    // FileURLToLocalPath has to keep "+", so it cannot pass its text here without allowing for
    // that.
    QTest::newRow("plus") << QByteArray("a+b++") << QByteArray("a b  ");
    QTest::newRow("escape") << QByteArray("%41%62") << QByteArray("Ab");
    // Digits may mix upper and lower case within one escape: "%aF" is the single byte AF.
    QTest::newRow("mixed case digits") << QByteArray("%4a%4A%aF") << QByteArray("JJ\xAF");
    QTest::newRow("double percent") << QByteArray("100%%") << QByteArray("100%");
    // "%%" is read as a pair and gives "%"; the "41" after it is then plain text.
    QTest::newRow("double percent then digits") << QByteArray("%%41") << QByteArray("%41");
    QTest::newRow("decoded bytes are not decoded again") << QByteArray("%2541") << QByteArray("%41");
    // An escaped plus stays a plus, so a literal "+" can still be sent in form data.
    QTest::newRow("escaped plus") << QByteArray("%2B") << QByteArray("+");
    // Bytes above 7F are copied as they are, and no character encoding is applied at this level.
    QTest::newRow("8-bit bytes copied") << QByteArray("\x82\xA0%82") << QByteArray("\x82\xA0\x82");
    // The lengths are given because a QByteArray made from a plain literal ends at its first NUL.
    // The encoded text has five bytes, the decoded one three.
    QTest::newRow("NUL") << QByteArray("a%00b", 5) << QByteArray("a\0b", 3);
}

void TestWorkspace::httpDecode()
{
    QFETCH(QByteArray, encoded);
    QTEST(HTTPDecode(encoded), "decoded");
    // An escape of two or three bytes becomes one byte and anything else is copied one for one, so
    // the output cannot be longer than the input.
    QVERIFY(HTTPDecode(encoded).size() <= encoded.size());
}

void TestWorkspace::httpDecodeErrors_data()
{
    QTest::addColumn<QByteArray>("encoded");
    QTest::addColumn<bool>("truncated");
    QTest::addColumn<QString>("message");

    const QString truncated = QStringLiteral(
        "URL 形式 (%XX) でエンコードされた文字列 (位置 %1) をデコードする際にエラーが発生しました");
    const QString invalid = QStringLiteral("位置 %1 にある URL エンコードされた文字 (%2) は無効です");
    QTest::newRow("lone percent") << QByteArray("%") << true << truncated.arg(1);
    // The byte positions count from 1: "a", "b", then "%" at 3.
    QTest::newRow("one digit") << QByteArray("ab%4") << true << truncated.arg(3);
    QTest::newRow("not hexadecimal") << QByteArray("%g0") << false << invalid.arg("1", "%g0");
    QTest::newRow("second not hexadecimal") << QByteArray("x%0g") << false << invalid.arg("2", "%0g");
    // A general number parser may skip a leading space and read " 1" as 1. Both places behind "%"
    // have to hold a hexadecimal digit.
    QTest::newRow("space") << QByteArray("% 1") << false << invalid.arg("1", "% 1");
    // The same goes for a sign, which a number parser would accept in "-1".
    QTest::newRow("sign") << QByteArray("%-1") << false << invalid.arg("1", "%-1");
    // The position refers to the encoded input: "%41" fills places 1 to 3, so the bad escape is at
    // 4, although only one byte has been decoded by then.
    QTest::newRow("after good escapes") << QByteArray("%41%4") << true << truncated.arg(4);
}

void TestWorkspace::httpDecodeErrors()
{
    QFETCH(QByteArray, encoded);
    QFETCH(bool, truncated);
    QFETCH(QString, message);
    try {
        HTTPDecode(encoded);
        QFAIL("no error");
    } catch (const UrlDecodeError &e) {
        QVERIFY(truncated);
        QCOMPARE(e.message(), message);
    } catch (const ConvertError &e) {
        QVERIFY(!truncated);
        QCOMPARE(e.message(), message);
    }
}

// ---- the round trip ----------------------------------------------------------------------------

void TestWorkspace::roundTripOfGeneratedPaths_data()
{
    QTest::addColumn<PathStyle>("style");
    QTest::newRow("windows") << W;
    QTest::newRow("posix") << P;
}

// Generates 5000 paths per style as plain text, without creating files. The pieces contain no
// colon, so "://" cannot arise and PathToFileURL does not take a generated path for a finished
// URL.
void TestWorkspace::roundTripOfGeneratedPaths()
{
    QFETCH(PathStyle, style);
    // File names made of the characters that URLs treat specially, plus a few ordinary ones.
    const QStringList commonPieces = {u" "_s,  u"#"_s,  u"%"_s,  u"+"_s, u"?"_s, u"&"_s,   u"\""_s,  u"'"_s,
                                      u"漢"_s, u"字"_s, u"あ"_s, u"a"_s, u"Z"_s, u"."_s,   u"%41"_s, u"%25"_s,
                                      u"="_s,  u";"_s,  u"@"_s,  u"é"_s, u"😀"_s, u"[x]"_s, u"~"_s,   u","_s};
    // The fixed seed gives the same paths on each run, so a failure can be repeated. Reordering
    // the pieces or adding one changes the paths that are generated.
    QRandomGenerator rng(20240601);
    QStringList pieces = commonPieces;
    if (style == P)
        pieces << u"\\"_s << u"\t"_s; // ordinary name characters on POSIX only
    const QString sep = style == W ? u"\\"_s : u"/"_s;
    for (int n = 0; n < 5000; ++n) {
        QString path = style == W ? u"C:"_s : QString();
        // bounded(4) gives 0 to 3, so a path has one to four levels.
        const int depth = 1 + int(rng.bounded(4));
        for (int d = 0; d < depth; ++d) {
            QString name;
            // A name has one to eight pieces and is never empty; an empty name would make a
            // doubled separator, which PathToFileURL removes.
            const int len = 1 + int(rng.bounded(8));
            for (int k = 0; k < len; ++k)
                name += pieces[int(rng.bounded(qsizetype(pieces.size())))];
            // PathToFileURL resolves "." and ".." away, so they could not come back. The added "x"
            // makes ordinary names such as ".x" of them.
            if (name == u"." || name == u"..")
                name += u"x";
            path += sep + name;
        }
        const QString url = PathToFileURL(path, style);
        QVERIFY2(FileURLToLocalPath(url, style) == path, qPrintable(path + u" -> "_s + url));
        // The checks through QUrl fit POSIX style alone. The fully encoded form uses UTF-8
        // escapes, which Windows style reads as Latin-1, and toLocalFile would return "/" where
        // the path has backslashes.
        if (style == P) {
            // The window's layer hands URL texts to QUrl: it must name the same file.
            QVERIFY2(QUrl(url).toLocalFile() == path, qPrintable(path + u" -> "_s + url));
            // The engine reports the fully encoded form of that URL.
            const QString reported = QUrl(url).toString(QUrl::FullyEncoded);
            QVERIFY2(FileURLToLocalPath(reported, style) == path, qPrintable(path + u" -> "_s + reported));
        }
    }
}

void TestWorkspace::roundTripThroughQUrl()
{
    // Plain paths are handed to the engine through QUrl::fromLocalFile; the reported URL comes back.
    const QStringList names = {u"c++.html"_s,
                               u"a#b.html"_s,
                               u"100%.html"_s,
                               u"q?x=1.html"_s,
                               u"%41.html"_s,
                               u"%2541.html"_s,
                               u"漢字 a%23b%25c+d.html"_s,
                               u"it's \"quoted\" & more.html"_s};
    for (const QString &name : names) {
        const QString path = u"/tmp/awkward dir/"_s + name;
        const QString reported = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
        QCOMPARE(FileURLToLocalPath(reported, P), path);
        // The URLs are compared as QUrl objects, not as texts, because PathToFileURL leaves spaces
        // and quotes raw. Parsed, both have to mean the same URL.
        QCOMPARE(QUrl(PathToFileURL(path, P)), QUrl::fromLocalFile(path));
    }
}

// ---- bad input ---------------------------------------------------------------------------------

void TestWorkspace::badInput()
{
    // Runs the same odd inputs through both styles; the checks are about surviving them with a
    // defined result.
    for (const PathStyle style : {W, P}) {
        const QString root = style == W ? u"C:\\"_s : u"/"_s;
        // A very long path.
        const QString longPath = root + QString(100000, u'd') + (style == W ? u"\\x #%?.html"_s : u"/x #%?.html"_s);
        QCOMPARE(FileURLToLocalPath(PathToFileURL(longPath, style), style), longPath);
        // The base is the folder that holds the file, so just the name is left. Its "#", "%" and
        // "?" stay raw: ToRelativePath changes separators but escapes nothing.
        QCOMPARE(ToRelativePath(longPath, root + QString(100000, u'd'), style), u"x #%?.html"_s);
        // NUL characters and lone surrogates in a name.
        const QString odd = root + u"a"_s + QChar(0) + u"b"_s + QChar(0xD800) + u"c"_s + QChar(0xDC00);
        // A lone surrogate has no UTF-8 form, and an ordinary conversion to bytes and back would
        // replace it with U+FFFD. The equality requires that it survives in POSIX style too, where
        // decoding works on UTF-8.
        QCOMPARE(FileURLToLocalPath(PathToFileURL(odd, style), style), odd);
        QCOMPARE(ToRelativePath(odd, root + u"w"_s, style).size() > 0, true);
        // Malformed escapes everywhere: each is a clear error of one of the two kinds.
        const QStringList bad = {u"%"_s,
                                 u"%%%"_s,
                                 u"%G"_s,
                                 u"%"_s + QChar(0),
                                 u"file:///%"_s,
                                 u"%\xD800\xDC00"_s,
                                 u"%"_s + QChar(0xD800),
                                 u"%1"_s + QChar(0xDC00)};
        // In "%%%" the first two make a valid pair and the third is left without digits. The other
        // texts lack digits or have a NUL, a letter beyond F or a surrogate in their place.
        for (const QString &url : bad) {
            try {
                FileURLToLocalPath(url, style);
                QFAIL(qPrintable(u"no error for "_s + url));
            } catch (const UrlDecodeError &) {
            } catch (const ConvertError &) {
            }
        }
        // Empty texts.
        QCOMPARE(FileURLToLocalPath(QString(), style), QString());
        // For an empty path only a non-empty result is required; the exact URL is left open here.
        QVERIFY(!PathToFileURL(QString(), style).isEmpty());
        QCOMPARE(ToRelativePath(QString(), root + u"w"_s, style), QString());
        // A 50 MB URL text decodes in one piece.
        QString big = style == W ? u"file:///C:/"_s : u"file:///"_s;
        // Reserving the full size at once avoids repeated copying while the text grows.
        big.reserve(50'000'000);
        // Each piece has 6 characters, so stopping at 6 below the limit keeps the text within the
        // reserved size.
        while (big.size() < 50'000'000 - 6)
            big += u"a%20b/"_s;
        const QString decoded = FileURLToLocalPath(big, style);
        // Each piece shrinks from the 6 characters of "a%20b/" to the 4 of "a b/", so an equal
        // length would mean that nothing was decoded.
        QVERIFY(decoded.size() < big.size());
        // A complete last piece shows that decoding reached the end of the text.
        QVERIFY(decoded.endsWith(style == W ? u"a b\\"_s : u"a b/"_s));
    }
}

// ---- drag data -----------------------------------------------------------------------------------

void TestWorkspace::localFilesOfDrag_data()
{
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<QStringList>("expected");
    // An empty list of URLs gives an empty list of paths, not an error.
    QTest::newRow("none") << QList<QUrl>() << QStringList();
    QTest::newRow("remote only") << QList<QUrl>{QUrl(u"https://example.org/a.png"_s)} << QStringList();
    // Remote addresses drop out; the local files keep their order and come as native paths.
    QTest::newRow("mixed") << QList<QUrl>{QUrl::fromLocalFile(u"/tmp/b c.png"_s), QUrl(u"https://example.org/x"_s),
                                          QUrl::fromLocalFile(u"/tmp/あ.html"_s)}
                           << QStringList{QDir::toNativeSeparators(u"/tmp/b c.png"_s),
                                          QDir::toNativeSeparators(u"/tmp/あ.html"_s)};
}

// The files in the rows are not created, so the expected lists require LocalFiles to go by the
// URLs alone and not to look on the disk.
void TestWorkspace::localFilesOfDrag()
{
    QFETCH(QList<QUrl>, urls);
    QFETCH(QStringList, expected);
    QMimeData mime;
    mime.setUrls(urls);
    QCOMPARE(LocalFiles(&mime), expected);
    // A null pointer is valid input and means no files, so a caller need not check for missing
    // drag data first.
    QVERIFY(LocalFiles(nullptr).isEmpty());
}

// The guiless main creates a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(TestWorkspace)
#include "tst_workspace.moc"
