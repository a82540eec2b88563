// The plan of a page made portable for the web: which references are rewritten how, what is
// copied where, and what is told to the author. The file system is a table of files.

#include "markup/webexport.h"

#include <QHash>
#include <QtTest>

using namespace folio;

namespace {

// The workspace folder, on which the whole table of files and the page addresses below are built.
// It has no slash at its end: the rows append "/images/a.png" and the like, and a double slash
// would match no key of the table.
const QString W = QStringLiteral("/w/folio-pages");

// path -> bytes; folders are the parents of the files.
struct FakeFiles {
    // Keys are full paths. Folders have no entries of their own, so an empty folder cannot be
    // expressed.
    QHash<QString, QByteArray> files;

    // Hands the table to the planner as three questions: does this path exist, is it a file, do
    // two files hold the same bytes. The functions keep a pointer to this object, so it must
    // outlive the result; they see files inserted later too.
    ExportFiles probe() const
    {
        // The functions fill the aggregate by position. The first two take the same argument, so
        // swapping them would compile and give wrong answers for folders.
        return {[this](const QString &p) {
                    if (files.contains(p))
                        return true;
                    // A path is a folder if some file lies below it. The added slash keeps names
                    // apart: "/w/folio-pages/image" must not count as existing because of
                    // "/w/folio-pages/images/a.png".
                    for (auto it = files.cbegin(); it != files.cend(); ++it)
                        if (it.key().startsWith(p + u'/'))
                            return true;
                    return false;
                },
                [this](const QString &p) { return files.contains(p); },
                [this](const QString &a, const QString &b) {
                    // Both files must be there first: value() gives an empty array for a missing
                    // key, so two missing files would otherwise pass as equal.
                    return files.contains(a) && files.contains(b) && files.value(a) == files.value(b);
                }};
    }
};

FakeFiles workspaceFiles()
{
    FakeFiles fs;
    // Each file holds "w:" and its own name, so no two of them are equal by chance.
    // copiesKnowWhatTheyReplace relies on this when it writes the same bytes into the export
    // folder.
    for (const char *name : {"folio.html", "other.html", "images/a.png", "pics/bg.jpg", "news/page.html",
                             "news/other.html", "photo.png", "docs/flyer.pdf", "images/a b#c%.png", "画像/写真.png"})
        fs.files.insert(W + u'/' + QString::fromUtf8(name), QByteArray("w:") + name);
    // Files outside the workspace. One of them shares the name photo.png with a workspace file but
    // has other bytes, which the row about mirrored names needs.
    fs.files.insert(QStringLiteral("/home/u/Pictures/cat.png"), "cat");
    fs.files.insert(QStringLiteral("/home/u/Pictures/photo.png"), "outside photo");
    fs.files.insert(QStringLiteral("/home/u/doc.pdf"), "pdf");
    fs.files.insert(QStringLiteral("/home/u/docs/img/x.png"), "x");
    return fs;
}

// Wraps a body in a full page. By default the head has a base element that points to the
// workspace, so relative references in the body start there whatever the page's own address is.
QString page(const QString &body, bool withBase = true)
{
    return QStringLiteral("<html><head><meta charset=\"utf-8\">")
           + (withBase ? QStringLiteral("<base href=\"file:///w/folio-pages/\">") : QString())
           + QStringLiteral("<title>t</title></head><body>") + body + QStringLiteral("</body></html>");
}

// The page as it must come out: the export drops the base element, because it names a folder of
// this computer, and leaves the rest of the head alone.
QString exported(const QString &body) { return page(body, false); }

// Turns the planned copies into lines of text, so one comparison covers source, destination, order
// and the mark for a replaced file, and a failure is readable.
QStringList copiesOf(const WebExport &plan)
{
    QStringList out;
    for (const ExportCopy &c : plan.copies)
        out << c.source + QStringLiteral(" > ") + c.destination
                   + (c.replaces ? QStringLiteral(" (replaces)") : QString());
    return out;
}

} // namespace

// Gives PlanWebExport a page, its address, the workspace and a target, with a table standing in
// for the disk, and compares the plan that comes back: the new markup, the copies, the messages
// and the folder. No file is read or written. Each test builds its own table, so files added in
// one do not show up in another.
class TestWebExport : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rewrite_data();
    void rewrite();
    void exportFolderMirrorsTheWorkspace_data();
    void exportFolderMirrorsTheWorkspace();
    void pageOutsideTheWorkspaceResolvesAgainstItsOwnFolder();
    void referencesAgainstAWebBaseAreWrittenWhole();
    void noExportIntoTheWorkspace_data();
    void noExportIntoTheWorkspace();
    void copiesKnowWhatTheyReplace();
    void relativeReference_data();
    void relativeReference();
};

void TestWebExport::rewrite_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QStringList>("copies");
    QTest::addColumn<QStringList>("problems");

    // Must be the folder of the target that rewrite() passes, /site/out.html.
    const QString site = QStringLiteral("/site");
    // Writes an expected copy in the form that copiesOf gives to one that replaces nothing.
    auto copy = [&](const QString &from, const QString &to) { return from + QStringLiteral(" > ") + to; };

    QTest::newRow("picture relative to the base")
        << R"(<img src="images/a.png" width="300">)"
        << R"(<img src="images/a.png" width="300">)" << QStringList{copy(W + "/images/a.png", site + "/images/a.png")}
        << QStringList{};
    // An address on this computer would be dead on the web, so the file URL becomes relative to
    // the exported page.
    QTest::newRow("picture as a file URL")
        << R"(<img src="file:///w/folio-pages/images/a.png">)"
        << R"(<img src="images/a.png">)" << QStringList{copy(W + "/images/a.png", site + "/images/a.png")}
        << QStringList{};
    // The quotes inside the style are entities in the markup: they are read to find the address
    // and written as entities again, or they would end the attribute. The rest of the style keeps
    // its text.
    QTest::newRow("background picture")
        << R"(<span style="border: 1px solid; background-image: url(&quot;file:///w/folio-pages/pics/bg.jpg&quot;); background-size: cover;">x</span>)"
        << R"(<span style="border: 1px solid; background-image: url(&quot;pics/bg.jpg&quot;); background-size: cover;">x</span>)"
        << QStringList{copy(W + "/pics/bg.jpg", site + "/pics/bg.jpg")} << QStringList{};
    // The web address stays as it is. The local one is found despite the capitals, the inner
    // spaces and the missing quotes, and is written back in lower case with quotes.
    QTest::newRow("several url() in one style, one of the web")
        << R"(<div style="background: url(&quot;https://example.com/b.png&quot;), URL( file:///w/folio-pages/pics/bg.jpg ) no-repeat;">x</div>)"
        << R"(<div style="background: url(&quot;https://example.com/b.png&quot;), url(&quot;pics/bg.jpg&quot;) no-repeat;">x</div>)"
        << QStringList{copy(W + "/pics/bg.jpg", site + "/pics/bg.jpg")} << QStringList{};
    // Both spellings lead to the same file, so copies are counted by the resolved path and not by
    // the text of the reference.
    QTest::newRow("the same picture twice is copied once")
        << R"(<img src="images/a.png"><img src="file:///w/folio-pages/images/a.png">)"
        << R"(<img src="images/a.png"><img src="images/a.png">)"
        << QStringList{copy(W + "/images/a.png", site + "/images/a.png")} << QStringList{};
    // A linked page is checked to exist but not copied, and the fragment stays on the link.
    QTest::newRow("link to a page of the workspace")
        << R"(<a href="news/page.html#top">n</a>)"
        << R"(<a href="news/page.html#top">n</a>)" << QStringList{} << QStringList{};
    // The fragment is no part of the file's name, so the two links share one copy while #page=2
    // stays in the markup.
    QTest::newRow("linked file other than a page is taken along")
        << R"(<a href="docs/flyer.pdf">f</a><a href="docs/flyer.pdf#page=2">f</a>)"
        << R"(<a href="docs/flyer.pdf">f</a><a href="docs/flyer.pdf#page=2">f</a>)"
        << QStringList{copy(W + "/docs/flyer.pdf", site + "/docs/flyer.pdf")} << QStringList{};
    // The page folio.html is exported as out.html, so a link to itself must take the new name to
    // find its target.
    QTest::newRow("link to the page itself goes to the exported page")
        << R"(<a href="folio.html#x">s</a>)"
        << R"(<a href="out.html#x">s</a>)" << QStringList{} << QStringList{};
    // None of these names a file: a fragment and an empty address mean the page itself, and the
    // others carry a scheme that is not file.
    QTest::newRow("fragment, empty, web, mail and data stay")
        << R"(<a href="#x">1</a><a href="">2</a><a href="https://example.com/a?b=1&amp;c=2">3</a><a href="mailto:a@example.com">4</a><img src="data:image/png;base64,AAAA">)"
        << R"(<a href="#x">1</a><a href="">2</a><a href="https://example.com/a?b=1&amp;c=2">3</a><a href="mailto:a@example.com">4</a><img src="data:image/png;base64,AAAA">)"
        << QStringList{} << QStringList{};
    // The query is cut off before the file is looked up and put back afterwards. Its ampersand is
    // read from the entity and written as one again.
    QTest::newRow("query and fragment kept, entities read and written")
        << R"(<a href="news/page.html?a=1&amp;b=2#s">q</a>)"
        << R"(<a href="news/page.html?a=1&amp;b=2#s">q</a>)" << QStringList{} << QStringList{};
    // The path is reduced before it is compared, so news/../images/a.png gives both the reference
    // and the copy as images/a.png.
    QTest::newRow("dot segments resolved")
        << R"(<img src="news/../images/a.png">)"
        << R"(<img src="images/a.png">)" << QStringList{copy(W + "/images/a.png", site + "/images/a.png")}
        << QStringList{};
    // The percent escapes are decoded to find the file "a b#c%.png", and the copy uses that plain
    // name. In the markup the space, # and % are escaped again, while the Japanese letters stay as
    // they are.
    QTest::newRow("names that need escaping, Japanese stays readable")
        << R"(<img src="images/a%20b%23c%25.png"><img src="画像/写真.png">)"
        << R"(<img src="images/a%20b%23c%25.png"><img src="画像/写真.png">)"
        << QStringList{copy(W + "/images/a b#c%.png", site + "/images/a b#c%.png"),
                       copy(W + "/画像/写真.png", site + "/画像/写真.png")}
        << QStringList{};
    // Nothing can be copied, yet the reference stays: it is relative to the workspace and works
    // once the picture is put there. The message names the path relative to the workspace.
    QTest::newRow("missing picture keeps its place and is told")
        << R"(<img src="images/gone.png" alt="x">)"
        << R"(<img src="images/gone.png" alt="x">)" << QStringList{}
        << QStringList{"画像が見つかりません: images/gone.png"};
    QTest::newRow("missing link target is told") << R"(<a href="nothere.html">n</a>)"
                                                 << R"(<a href="nothere.html">n</a>)" << QStringList{}
                                                 << QStringList{"リンク先のファイルがありません: nothere.html"};
    // Unlike a picture, a linked file outside the workspace is not taken along, although doc.pdf
    // exists. The second link climbs from /w/folio-pages to /w/secret.txt, which is not in the
    // table, and is still told as outside and not as missing.
    QTest::newRow("link outside the workspace loses its address")
        << R"(<a href="/home/u/doc.pdf" title="d">doc</a> <a href="../secret.txt">s</a>)"
        << R"(<a title="d">doc</a> <a>s</a>)" << QStringList{}
        << QStringList{"ワークスペースの外のファイルへのリンクを外しました: /home/u/doc.pdf",
                       "ワークスペースの外のファイルへのリンクを外しました: /w/secret.txt"};
    // No space stood between the two attributes. One must remain after the removal, or the
    // element's name would run into title.
    QTest::newRow("an attribute right after a removed one stays an attribute")
        << R"(<a href="/home/u/doc.pdf"title="d">doc</a>)"
        << R"(<a title="d">doc</a>)" << QStringList{}
        << QStringList{"ワークスペースの外のファイルへのリンクを外しました: /home/u/doc.pdf"};
    // The URL names a host, so it is no path on this computer; the message gives the full URL.
    QTest::newRow("link to another computer's file loses its address")
        << R"(<a href="file://server/share/x.html">x</a>)"
        << R"(<a>x</a>)" << QStringList{}
        << QStringList{"ほかのコンピューターのファイルへのリンクを外しました: file://server/share/x.html"};
    // A picture from outside has no place in the mirrored folders, so it goes next to the page
    // under its bare file name.
    QTest::newRow("picture outside the workspace is copied beside the page")
        << R"(<img src="/home/u/Pictures/cat.png">)"
        << R"(<img src="cat.png">)" << QStringList{copy("/home/u/Pictures/cat.png", site + "/cat.png")}
        << QStringList{};
    // The outside picture comes first in the page, but the name photo.png belongs to the
    // workspace's file. Names must therefore be given out after all workspace files are known; the
    // outside one becomes photo-2.png and is listed last.
    QTest::newRow("outside picture takes no name the workspace mirrors")
        << R"(<img src="/home/u/Pictures/photo.png"><img src="photo.png">)"
        << R"(<img src="photo-2.png"><img src="photo.png">)"
        << QStringList{copy(W + "/photo.png", site + "/photo.png"),
                       copy("/home/u/Pictures/photo.png", site + "/photo-2.png")}
        << QStringList{};
    // Keeping the reference would publish a local path, so src goes altogether and the background
    // becomes none, which leaves the style valid. The file is missing in two places and told once.
    QTest::newRow("missing picture outside the workspace loses its address")
        << R"(<img src="/home/u/gone.png" alt="x"><span style="background-image: url(&quot;file:///home/u/gone.png&quot;);">y</span>)"
        << R"(<img alt="x"><span style="background-image: none;">y</span>)" << QStringList{}
        << QStringList{"画像が見つかりません: /home/u/gone.png"};
    // None of these addresses belongs to an element, so there is no change, no copy and no
    // message, not even for the outside link in the textarea.
    QTest::newRow("text, comments and scripts stay")
        << R"(<p>src="images/a.png" url(file:///w/folio-pages/x.png) &lt;img src="file:///w/folio-pages/images/a.png"&gt;</p><!-- <img src="file:///w/folio-pages/images/a.png"> --><script>var s = '<img src="file:///w/folio-pages/images/a.png">';</script><textarea><a href="/home/u/doc.pdf"></textarea>)"
        << R"(<p>src="images/a.png" url(file:///w/folio-pages/x.png) &lt;img src="file:///w/folio-pages/images/a.png"&gt;</p><!-- <img src="file:///w/folio-pages/images/a.png"> --><script>var s = '<img src="file:///w/folio-pages/images/a.png">';</script><textarea><a href="/home/u/doc.pdf"></textarea>)"
        << QStringList{} << QStringList{};
    // alt and title are texts for the reader, so they stay even when they hold an address; just
    // src leads to a copy.
    QTest::newRow("only the attributes that hold addresses")
        << R"(<img alt="file:///w/folio-pages/images/a.png" title="images/a.png" src="images/a.png">)"
        << R"(<img alt="file:///w/folio-pages/images/a.png" title="images/a.png" src="images/a.png">)"
        << QStringList{copy(W + "/images/a.png", site + "/images/a.png")} << QStringList{};
    // Inside a quoted CSS string url() is part of a name. Taking it for a reference would also
    // plan a copy of images/a.png, a file that exists.
    QTest::newRow("url() inside a quoted font name stays")
        << R"(<span style="font-family: &quot;url(images/a.png)&quot;;">x</span>)"
        << R"(<span style="font-family: &quot;url(images/a.png)&quot;;">x</span>)" << QStringList{} << QStringList{};
}

void TestWebExport::rewrite()
{
    QFETCH(QString, body);
    QFETCH(QString, expected);
    QFETCH(QStringList, copies);
    QFETCH(QStringList, problems);
    // Kept in a variable for the whole test because the functions from probe() point into it.
    const FakeFiles fs = workspaceFiles();
    const WebExport plan = PlanWebExport(
        {page(body), QStringLiteral("file:///w/folio-pages/folio.html"), W, QStringLiteral("/site/out.html")},
        fs.probe());
    // Checked first: a refused plan has no markup, and the comparisons below would then fail
    // without showing the reason.
    QCOMPARE(plan.refusal, QString());
    QCOMPARE(plan.markup, exported(expected));
    // The order of the lists counts as well, for the copies and for the messages.
    QCOMPARE(copiesOf(plan), copies);
    QCOMPARE(plan.problems, problems);
    QCOMPARE(plan.folder, QStringLiteral("/site"));
}

void TestWebExport::exportFolderMirrorsTheWorkspace_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QStringList>("copies");

    // A page of news/ exported into a folder named news: the folder above mirrors the workspace, so
    // the page finds its pictures and sibling pages where the other exports put them.
    QTest::newRow("into the mirrored folder")
        << "/site/news/page.html"
        << "/site"
        << R"(<img src="../images/a.png"><a href="other.html">o</a><a href="../folio.html">f</a>)"
        << QStringList{W + "/images/a.png > /site/images/a.png"};
    // The last folder of the target is not named news, so the target's own folder stands for the
    // workspace. The page moves from news/ to the top, and its links go down into news/ without
    // any ../ in front.
    QTest::newRow("into any other folder")
        << "/elsewhere/page.html"
        << "/elsewhere"
        << R"(<img src="images/a.png"><a href="news/other.html">o</a><a href="folio.html">f</a>)"
        << QStringList{W + "/images/a.png > /elsewhere/images/a.png"};
}

// Exports the page news/page.html to both targets. The plan's folder is the one that stands for
// the workspace, and not always the one that holds the page.
void TestWebExport::exportFolderMirrorsTheWorkspace()
{
    QFETCH(QString, target);
    QFETCH(QString, folder);
    QFETCH(QString, expected);
    QFETCH(QStringList, copies);
    const FakeFiles fs = workspaceFiles();
    // As the workspace's base element makes the page write them: relative to the workspace.
    const QString body = R"(<img src="images/a.png"><a href="news/other.html">o</a><a href="folio.html">f</a>)";
    // The page lies in news/, but its base element points to the workspace, so images/a.png must
    // be read as W/images/a.png and not as W/news/images/a.png.
    const WebExport plan = PlanWebExport(
        {page(body), QStringLiteral("file:///w/folio-pages/news/page.html"), W, target}, fs.probe());
    QCOMPARE(plan.folder, folder);
    QCOMPARE(plan.markup, exported(expected));
    QCOMPARE(copiesOf(plan), copies);
    QCOMPARE(plan.problems, QStringList());
}

// The page has no base element, so img/x.png starts at its own folder and means
// /home/u/docs/img/x.png. That picture is outside the workspace and lands beside the page without
// its img folder, while the link into the workspace finds its place in the mirrored one.
void TestWebExport::pageOutsideTheWorkspaceResolvesAgainstItsOwnFolder()
{
    const FakeFiles fs = workspaceFiles();
    const QString body = R"(<img src="img/x.png"><a href="/w/folio-pages/other.html">w</a>)";
    const WebExport plan = PlanWebExport(
        {page(body, false), QStringLiteral("file:///home/u/docs/p.html"), W, QStringLiteral("/site/p.html")},
        fs.probe());
    QCOMPARE(plan.markup, exported(R"(<img src="x.png"><a href="other.html">w</a>)"));
    QCOMPARE(copiesOf(plan), QStringList{"/home/u/docs/img/x.png > /site/x.png"});
    QCOMPARE(plan.problems, QStringList());
}

void TestWebExport::referencesAgainstAWebBaseAreWrittenWhole()
{
    // The base element goes, so what it made of a relative reference is written out.
    const FakeFiles fs = workspaceFiles();
    // Four references under a web base. The two relative ones belong to the web site, even
    // /home/u/doc.pdf, which is also a file in the table. The fragment stays as it is, and the
    // full file URL does not depend on the base, so it is treated as a workspace page.
    const QString in = QStringLiteral(
        "<html><head><base href=\"https://example.com/club/\"></head><body><img src=\"images/a.png\"><a "
        "href=\"/home/u/doc.pdf?x#y\">d</a><a href=\"#top\">t</a><a "
        "href=\"file:///w/folio-pages/other.html\">o</a></body></html>");
    const QString expected = QStringLiteral(
        "<html><head></head><body><img src=\"https://example.com/club/images/a.png\"><a "
        "href=\"https://example.com/home/u/doc.pdf?x#y\">d</a><a href=\"#top\">t</a><a "
        "href=\"other.html\">o</a></body></html>");
    const WebExport plan = PlanWebExport(
        {in, QStringLiteral("file:///w/folio-pages/folio.html"), W, QStringLiteral("/site/out.html")}, fs.probe());
    QCOMPARE(plan.markup, expected);
    // images/a.png exists in the workspace too, but under this base it means the picture on the
    // web, so nothing may be copied.
    QVERIFY(plan.copies.isEmpty());
    QCOMPARE(plan.problems, QStringList());
}

void TestWebExport::noExportIntoTheWorkspace_data()
{
    QTest::addColumn<QString>("target");
    QTest::newRow("the workspace folder") << W + "/out.html";
    QTest::newRow("a folder in it") << W + "/site/out.html";
    QTest::newRow("over the page itself") << W + "/folio.html";
}

// Exporting into the workspace would put copies among their sources, and in the last row the
// result over the page itself. The plan is refused with a reason that names the folder, and it
// carries no copies and no markup that could be written by mistake.
void TestWebExport::noExportIntoTheWorkspace()
{
    QFETCH(QString, target);
    const FakeFiles fs = workspaceFiles();
    const WebExport plan = PlanWebExport(
        {page(R"(<img src="images/a.png">)"), QStringLiteral("file:///w/folio-pages/folio.html"), W, target},
        fs.probe());
    QVERIFY(plan.refusal.contains(W));
    QVERIFY(plan.copies.isEmpty());
    QVERIFY(plan.markup.isEmpty());
}

void TestWebExport::copiesKnowWhatTheyReplace()
{
    // Not const as in the other tests, because files of an earlier export are added to the table
    // before the plan is made.
    FakeFiles fs = workspaceFiles();
    fs.files.insert(QStringLiteral("/site/images/a.png"), "w:images/a.png"); // exported before, unchanged
    fs.files.insert(QStringLiteral("/site/pics/bg.jpg"), "an older picture");
    // The name wanted for the outside picture is taken by a file with other bytes, so the copy has
    // to move on to cat-2.png.
    fs.files.insert(QStringLiteral("/site/cat.png"), "another cat");
    const QString body = R"(<img src="images/a.png"><img src="pics/bg.jpg"><img src="/home/u/Pictures/cat.png">)";
    const WebExport plan = PlanWebExport(
        {page(body), QStringLiteral("file:///w/folio-pages/folio.html"), W, QStringLiteral("/site/out.html")},
        fs.probe());
    // The same bytes are not copied again; other bytes of the workspace's picture are replaced
    // (after the question); a picture from outside never replaces another file.
    QCOMPARE(copiesOf(plan), (QStringList{W + "/pics/bg.jpg > /site/pics/bg.jpg (replaces)",
                                          "/home/u/Pictures/cat.png > /site/cat-2.png"}));
    // The first picture needs no copy but keeps its reference, and the last one must name the file
    // that the copy really creates.
    QCOMPARE(plan.markup, exported(R"(<img src="images/a.png"><img src="pics/bg.jpg"><img src="cat-2.png">)"));
}

void TestWebExport::relativeReference_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("reference");
    QTest::newRow("plain") << "images/a.png"
                           << "images/a.png";
    QTest::newRow("up") << "../a.png"
                        << "../a.png";
    // Unescaped, the # would start a fragment, the ? a query and the % an escape, and the browser
    // would ask for another file.
    QTest::newRow("delimiters and spaces") << "a b#c?d%e.png"
                                           << "a%20b%23c%3Fd%25e.png";
    // Browsers read a backslash in a web address as a slash, so it is escaped to stay part of the
    // name; the quote could end the attribute around it.
    QTest::newRow("backslash and quote") << "a\\b\"c.png"
                                         << "a%5Cb%22c.png";
    // A colon in the first segment would make "a" look like a scheme such as http. With ./ in
    // front the text before the colon cannot be one.
    QTest::newRow("colon in the first segment") << "a:b/c.png"
                                                << "./a:b/c.png";
    // After a slash a colon can no longer end a scheme, so nothing is put in front.
    QTest::newRow("colon further on") << "a/b:c.png"
                                      << "a/b:c.png";
    // Just the space is escaped; the Japanese letters and the slash between the folders stay
    // readable.
    QTest::newRow("Japanese") << "写真/夏 休み.png"
                              << "写真/夏%20休み.png";
}

// Takes a path that is already relative, with plain names, and checks how it is spelled as a
// reference; no table of files is involved.
void TestWebExport::relativeReference()
{
    QFETCH(QString, path);
    QFETCH(QString, reference);
    QCOMPARE(RelativeReference(path), reference);
}

QTEST_GUILESS_MAIN(TestWebExport)
#include "tst_webexport.moc"
