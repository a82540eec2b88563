/*
 * Plans the export of one page out of its workspace: the result holds the rewritten markup, the
 * files to copy and the problems to report, while nothing is written here. The markup is split
 * into start tags, and the addresses in their attributes and in url() tokens become references.
 * Each reference is then given an outcome, and the markup is rebuilt from edits at recorded
 * positions. Workspace files get their places before pictures from outside do, because the latter
 * must avoid names already taken. Questions about existing files go through ExportFiles, so a plan
 * can be made against something other than the disk.
 */
#include "webexport.h"

#include "markup.h"
#include "tagattributes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QUrl>
#include <algorithm>
#include <optional>
#include <vector>

namespace folio {

namespace {

bool isSpace(QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f'; }
bool isAsciiLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool isHexDigit(QChar c)
{
    // Setting bit 0x20 folds "A" to "F" onto "a" to "f", and no other character lands in that
    // range.
    return (c >= u'0' && c <= u'9') || ((c.unicode() | 0x20) >= u'a' && (c.unicode() | 0x20) <= u'f');
}

// ---- reading the markup ------------------------------------------------------------------------

struct Attribute {
    // Folded once here, so that roleOf() and the checks for "href" and "style" can compare
    // exactly.
    QString name;              // lower case
    qsizetype nameBegin;       // in the markup
    qsizetype valueBegin = -1; // -1: no value
    qsizetype valueEnd = -1;
    bool quoted = false;
};

struct StartTag {
    // For a base element, begin and end bound what rewrite() cuts out; a tag without ">" ends at
    // the text's length.
    qsizetype begin; // "<"
    qsizetype end;   // after ">"
    QString name;    // lower case
    std::vector<Attribute> attributes;
};

// Elements whose content is text to the parser, never tags.
bool isRawTextElement(const QString &name)
{
    // noscript is not in the set, so addresses inside it are collected and rewritten like others.
    static const QSet<QString> raw{QStringLiteral("script"),  QStringLiteral("style"),    QStringLiteral("textarea"),
                                   QStringLiteral("title"),   QStringLiteral("xmp"),      QStringLiteral("iframe"),
                                   QStringLiteral("noembed"), QStringLiteral("noframes"), QStringLiteral("plaintext")};
    return raw.contains(name);
}

// Reads a start tag's attributes from `i` (after its name) up to its ">"; returns the index after it.
qsizetype readAttributes(QStringView s, qsizetype i, std::vector<Attribute> &attributes)
{
    // The shared reader gives names as written, as views into the markup; they are turned into
    // owned lower-case copies in the same order, since references count attributes by position.
    std::vector<tags::Attribute> read;
    const qsizetype end = tags::readAttributes(s, i, read);
    for (const tags::Attribute &a : read)
        attributes.push_back({a.name.toString().toLower(), a.nameBegin, a.valueBegin, a.valueEnd, a.quoted});
    return end;
}

// The start tags, in order; comments, declarations, end tags and the content of raw text elements
// are passed over.
std::vector<StartTag> startTags(QStringView s)
{
    std::vector<StartTag> tags;
    const qsizetype n = s.size();
    qsizetype i = 0;
    while ((i = s.indexOf(u'<', i)) >= 0 && i + 1 < n) {
        // This test comes before the one for "<!": a comment may hold ">" and whole tags, and
        // ending it at the first ">" would turn the rest of it into tags.
        if (s.mid(i, 4) == u"<!--") {
            const qsizetype end = s.indexOf(u"-->", i + 4);
            if (end < 0)
                break;
            i = end + 3;
            continue;
        }
        if (s[i + 1] == u'!' || s[i + 1] == u'?' || s[i + 1] == u'/') {
            const qsizetype end = s.indexOf(u'>', i + 1);
            if (end < 0)
                break;
            i = end + 1;
            continue;
        }
        // A "<" before a space or a digit, as in "a < b", is plain text.
        if (!isAsciiLetter(s[i + 1])) {
            ++i;
            continue;
        }
        StartTag tag;
        tag.begin = i;
        qsizetype nameEnd = i + 1;
        while (nameEnd < n && !isSpace(s[nameEnd]) && s[nameEnd] != u'/' && s[nameEnd] != u'>')
            ++nameEnd;
        tag.name = s.mid(i + 1, nameEnd - i - 1).toString().toLower();
        tag.end = readAttributes(s, nameEnd, tag.attributes);
        i = tag.end;
        const bool raw = isRawTextElement(tag.name);
        // The closing text is built before the tag is moved into the list, as the move may empty
        // its name.
        const QString close = QStringLiteral("</") + tag.name;
        tags.push_back(std::move(tag));
        if (raw) {
            // Scanning goes on at the "</" itself, so the end tag is passed over by the branch
            // above. Without an end tag the rest of the text is content, and the loop ends.
            const qsizetype end = s.indexOf(close, i, Qt::CaseInsensitive);
            i = end < 0 ? n : end;
        }
    }
    return tags;
}

void appendCodePoint(QString &out, uint cp)
{
    // Zero, surrogates and values past the Unicode range have no character of their own and become
    // U+FFFD, so the conversion below gets valid input.
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = 0xFFFD;
    const char32_t c = cp;
    out += QString::fromUcs4(&c, 1);
}

// An attribute value as the parser reads it: character references decoded (those the engine's
// serializer writes, and numeric ones).
QString decodeAttribute(QStringView v)
{
    if (!v.contains(u'&'))
        return v.toString();
    // One pass, with decoded text not read again: "&amp;lt;" gives "&lt;" and not "<". What cannot
    // be decoded stays as written.
    QString out;
    out.reserve(v.size());
    for (qsizetype i = 0; i < v.size(); ++i) {
        if (v[i] == u'&') {
            const qsizetype semi = v.indexOf(u';', i + 1);
            // The name or number must have 1 to 11 characters. "&#x10FFFF;" has 8 between "&" and
            // ";", while an "&" in a query with a ";" far behind it is left alone.
            if (semi > i + 1 && semi - i <= 12) {
                const QStringView entity = v.mid(i + 1, semi - i - 1);
                if (entity.startsWith(u'#')) {
                    bool ok = false;
                    const bool hex = entity.size() > 1 && (entity[1] == u'x' || entity[1] == u'X');
                    const uint cp = entity.mid(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
                    // Text that is no number, or one too large for the type, falls through and
                    // keeps its "&".
                    if (ok) {
                        appendCodePoint(out, cp);
                        // The loop's own step then moves past the ";".
                        i = semi;
                        continue;
                    }
                } else {
                    static const QHash<QString, QChar> named{
                        {QStringLiteral("amp"), u'&'},   {QStringLiteral("lt"), u'<'},
                        {QStringLiteral("gt"), u'>'},    {QStringLiteral("quot"), u'"'},
                        {QStringLiteral("apos"), u'\''}, {QStringLiteral("nbsp"), QChar(0xA0)}};
                    if (const auto it = named.constFind(entity.toString()); it != named.cend()) {
                        out += *it;
                        i = semi;
                        continue;
                    }
                }
            }
        }
        out += v[i];
    }
    return out;
}

// ---- url() in a style attribute ----------------------------------------------------------------

struct CssUrl {
    // These positions count in the decoded style value, not in the markup, where a single quote
    // mark may be written as "&quot;". They must be used only with the same decoded text.
    qsizetype begin; // "u" of url(
    qsizetype end;   // after ")"
    QString value;   // the address, escapes decoded
};

// A CSS escape at s[i] ("\"): its character goes to out, i moves past it.
void readCssEscape(QStringView s, qsizetype &i, QString &out)
{
    // On return i stands on the first character not used, or at the end of the text. A backslash
    // as the very last character yields U+FFFD.
    ++i;
    if (i >= s.size()) {
        out += QChar(0xFFFD);
        return;
    }
    if (isHexDigit(s[i])) {
        const qsizetype from = i;
        // At most six digits belong to the escape, and one white space after them is swallowed:
        // "\26 B" reads as "&B", and so does "\000026B".
        while (i < s.size() && i - from < 6 && isHexDigit(s[i]))
            ++i;
        appendCodePoint(out, s.mid(from, i - from).toUInt(nullptr, 16));
        // CR and LF together count as the one white space that ends the escape.
        if (i + 1 < s.size() && s[i] == u'\r' && s[i + 1] == u'\n')
            i += 2;
        else if (i < s.size() && isSpace(s[i]))
            ++i;
        return;
    }
    if (s[i] != u'\n') // an escaped line break continues the string
        out += s[i];
    ++i;
}

bool isNameChar(QChar c)
{
    // Used on the character before "url(": in "curl(" the "c" makes it another function's name.
    // Characters outside ASCII count as part of a name too.
    return isAsciiLetter(c) || (c >= u'0' && c <= u'9') || c == u'-' || c == u'_' || c.unicode() >= 0x80;
}

// The url() tokens of a declaration list, outside strings and comments.
std::vector<CssUrl> cssUrls(QStringView s)
{
    std::vector<CssUrl> urls;
    const qsizetype n = s.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = s[i];
        if (c == u'"' || c == u'\'') {
            // A backslash takes the next character with it, so an escaped quote does not close the
            // string. i may step past the end here, which the loop conditions allow for.
            for (++i; i < n && s[i] != c; ++i)
                if (s[i] == u'\\')
                    ++i;
            ++i;
            continue;
        }
        if (c == u'/' && i + 1 < n && s[i + 1] == u'*') {
            const qsizetype end = s.indexOf(u"*/", i + 2);
            i = end < 0 ? n : end + 2;
            continue;
        }
        // The escaped character is skipped as well; otherwise an escaped quote would seem to open
        // a string and hide the tokens after it.
        if (c == u'\\') {
            i += 2;
            continue;
        }
        if ((c.unicode() | 0x20) != u'u' || s.mid(i, 4).compare(u"url(", Qt::CaseInsensitive) != 0
            || (i > 0 && isNameChar(s[i - 1]))) {
            ++i;
            continue;
        }
        // end stays -1 until the ")" is found, which marks the token as whole.
        CssUrl url{i, -1, {}};
        qsizetype j = i + 4;
        while (j < n && isSpace(s[j]))
            ++j;
        if (j < n && (s[j] == u'"' || s[j] == u'\'')) {
            const QChar quote = s[j++];
            while (j < n && s[j] != quote) {
                if (s[j] == u'\\')
                    readCssEscape(s, j, url.value);
                else
                    url.value += s[j++];
            }
            // Passes the closing quote. If there was none, j is now beyond the text, the checks
            // below fail and the token counts as incomplete.
            ++j;
            while (j < n && isSpace(s[j]))
                ++j;
            if (j < n && s[j] == u')')
                url.end = j + 1;
        } else {
            // An unquoted address stops at white space, and only ")" may follow that: "url(a b)"
            // is not taken as a token.
            while (j < n && s[j] != u')' && !isSpace(s[j])) {
                if (s[j] == u'\\')
                    readCssEscape(s, j, url.value);
                else
                    url.value += s[j++];
            }
            while (j < n && isSpace(s[j]))
                ++j;
            if (j < n && s[j] == u')')
                url.end = j + 1;
        }
        if (url.end < 0) { // not a whole token: the declaration is void anyway
            i += 4;
            continue;
        }
        i = url.end;
        urls.push_back(std::move(url));
    }
    return urls;
}

// ---- paths ----------------------------------------------------------------------------------------

bool inside(const QString &path, const QString &folder)
{
    // Both paths must be cleaned already. The check at the boundary keeps "/work2/a" out of
    // "/work", where the character after the prefix is "2"; a folder that ends in "/" is the root,
    // which has its slash already. The folder itself is not inside.
    return path.size() > folder.size() && path.startsWith(folder)
           && (folder.endsWith(u'/') || path.at(folder.size()) == u'/');
}

bool insideOrSame(const QString &path, const QString &folder) { return path == folder || inside(path, folder); }

// Cleaning drops a "." segment, so the workspace folder itself, whose relative path is ".", maps
// onto the export folder.
QString joinPath(const QString &folder, const QString &relative) { return QDir::cleanPath(folder + u'/' + relative); }

// The reference text as the URL parser reads it: leading and trailing controls and spaces go, and
// tabs and line breaks anywhere.
QString cleanReference(const QString &value)
{
    qsizetype b = 0, e = value.size();
    while (b < e && value[b].unicode() <= 0x20)
        ++b;
    while (e > b && value[e - 1].unicode() <= 0x20)
        --e;
    QString v = value.mid(b, e - b);
    v.remove(u'\t');
    v.remove(u'\n');
    v.remove(u'\r');
    return v;
}

// The scheme a reference names, in lower case, or empty for a relative one.
QString schemeOf(const QString &v)
{
    // A scheme starts with a letter and runs up to the first ":". In "a/b:c" the "/" comes first,
    // so the reference is relative.
    if (v.isEmpty() || !isAsciiLetter(v[0]))
        return {};
    for (qsizetype i = 1; i < v.size(); ++i) {
        const QChar c = v[i];
        if (c == u':')
            return v.left(i).toLower();
        if (!(isAsciiLetter(c) || (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.'))
            return {};
    }
    return {};
}

// ---- the plan -------------------------------------------------------------------------------------

enum class Role { Link, Picture, File };

// What an attribute refers to, by the element that carries it; nullopt: no address.
std::optional<Role> roleOf(const QString &tag, const QString &attribute)
{
    // The role decides what happens to the file. A link may lead to a page that is exported
    // separately, and is dropped if it leaves the workspace; pictures and files are parts of this
    // page and are copied, even from outside.
    if (attribute == u"href" || attribute == u"xlink:href") {
        if (tag == u"link")
            return Role::File;
        if (tag == u"image")
            return Role::Picture;
        return Role::Link;
    }
    if (attribute == u"src")
        return tag == u"img" || tag == u"input" || tag == u"image" ? Role::Picture : Role::File;
    if (attribute == u"background" || attribute == u"poster")
        return Role::Picture;
    if (attribute == u"data" && tag == u"object")
        return Role::File;
    if (attribute == u"cite" || attribute == u"action" || attribute == u"formaction" || attribute == u"longdesc")
        return Role::Link;
    return std::nullopt;
}

// A page is exported on its own (its links made portable too); a link to any other file takes
// the file along.
bool isPage(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == u"html" || suffix == u"htm" || suffix == u"xhtml" || suffix == u"xht";
}

// One object serves one run(), since its lists fill up from stage to stage. The request and the
// file functions are held by reference and must outlive it.
class Planner {
public:
    Planner(const WebExportRequest &request, const ExportFiles &files) : m_request(request), m_files(files) {}

    WebExport run()
    {
        WebExport result;
        // Paths are cleaned before any comparison, because inside() and the equality tests work on
        // plain text.
        m_workspace = QDir::cleanPath(m_request.workspaceFolder);
        m_target = QDir::cleanPath(m_request.target);
        m_targetFolder = QFileInfo(m_target).absolutePath();
        const QUrl pageUrl(m_request.pageUrl);
        if (pageUrl.isLocalFile())
            m_page = QDir::cleanPath(pageUrl.toLocalFile());
        // Checked before anything is planned, so this refusal comes back without markup, folder or
        // copies.
        if (insideOrSame(m_targetFolder, m_workspace)) {
            result.refusal =
                QStringLiteral(
                    "ワークスペースのフォルダー \"%1\" の中には書き出せません。ほかのフォルダーを選んでください")
                    .arg(QDir::toNativeSeparators(m_workspace));
            return result;
        }
        m_root = exportFolder();
        result.folder = m_root;

        const QStringView s(m_request.markup);
        const std::vector<StartTag> tags = startTags(s);
        // The base must be known before classify() resolves the first relative address.
        m_base = baseOf(s, tags, pageUrl);
        collect(s, tags);
        // Two passes, because every workspace file must have claimed its name first. If an outside
        // "logo.png" were placed at once, a workspace "logo.png" further down the page could be
        // mapped onto the same destination.
        for (Reference &ref : m_refs)
            classify(ref);
        for (Reference &ref : m_refs)
            if (ref.outside)
                placeOutside(ref);
        // The target's folder may lie above the workspace, so a mirrored file can still land in
        // it. With the workspace /home/site and the target folder /home, the file
        // /home/site/site/a.png mirrors to /home/site/a.png, which is inside.
        for (const ExportCopy &copy : std::as_const(m_copies))
            if (insideOrSame(copy.destination, m_workspace)) {
                result.refusal = QStringLiteral("書き出すファイルがワークスペースのフォルダー \"%1\" "
                                                "に入ってしまいます。ほかのフォルダーを選んでください")
                                     .arg(QDir::toNativeSeparators(m_workspace));
                return result;
            }
        result.markup = rewrite(s);
        for (const ExportCopy &copy : std::as_const(m_copies)) {
            // A destination that already holds the same bytes needs no copy, so exporting again
            // unchanged lists none. Anything else found there, a folder included, is marked as
            // being replaced.
            if (m_files.exists(copy.destination)) {
                if (m_files.isFile(copy.destination) && m_files.sameContent(copy.source, copy.destination))
                    continue;
                ExportCopy replacing = copy;
                replacing.replaces = true;
                result.copies.append(replacing);
            } else {
                result.copies.append(copy);
            }
        }
        result.problems = m_problems;
        return result;
    }

private:
    struct Reference {
        QString value; // as written, decoded
        Role role;
        // Both are indexes into what startTags() returns. rewrite() parses the markup again and
        // relies on getting the same order.
        std::size_t tag;
        std::size_t attribute;
        qsizetype cssIndex = -1; // its url() in a style attribute
        // Keep leaves the attribute exactly as written. Remove deletes a plain attribute, but
        // turns a url() into "none".
        enum class Outcome { Keep, Replace, Remove } outcome = Outcome::Keep;
        QString path{};   // the local file it names
        QString suffix{}; // query and fragment, as written
        // The address ended in "/", which cleaning takes off the path; replacementOf() puts it
        // back.
        bool folder = false;
        bool outside = false; // a picture to copy from outside the workspace, not placed yet
        QString destination{};
        QString absolute{}; // a web address it is written as, instead of a destination
    };

    // The workspace's counterpart: the target's folder, or the folder above it whose own subfolders
    // mirror those of the page in the workspace (a page of news/ exported into site/news/ makes
    // site/ the counterpart).
    QString exportFolder() const
    {
        if (m_page.isEmpty() || !inside(m_page, m_workspace))
            return m_targetFolder;
        const QString pageFolder = QFileInfo(m_page).absolutePath();
        if (pageFolder == m_workspace)
            return m_targetFolder;
        const QString sub = QDir(m_workspace).relativeFilePath(pageFolder);
        // The "/" in front is needed so that a folder "oldnews" does not pass for "news".
        if (!m_targetFolder.endsWith(u'/' + sub))
            return m_targetFolder;
        // With "/site/news" and "news" this keeps 10 - 4 - 1 = 5 characters, "/site". With "/news"
        // nothing is left, and the root is meant.
        const QString above = m_targetFolder.left(m_targetFolder.size() - sub.size() - 1);
        return above.isEmpty() ? QStringLiteral("/") : above;
    }

    // The page's base URL: its first base element with an address, resolved against the page's
    // location, else that location, else the workspace folder.
    QUrl baseOf(QStringView s, const std::vector<StartTag> &tags, const QUrl &pageUrl) const
    {
        // The final "/" makes the workspace a folder for URL resolution; without it the last
        // segment would be replaced by the relative address.
        const QUrl workspace = QUrl::fromLocalFile(m_workspace + u'/');
        // An "about" page has no place of its own, so its relative addresses count from the
        // workspace.
        const bool hasPage = pageUrl.isValid() && !pageUrl.isEmpty() && pageUrl.scheme() != u"about";
        for (const StartTag &tag : tags) {
            if (tag.name != u"base")
                continue;
            for (const Attribute &a : tag.attributes) {
                // A base element without an address is passed over, and a later one may still
                // decide. The first address found settles the matter, with the workspace standing
                // in if it is not valid.
                if (a.name != u"href" || a.valueBegin < 0)
                    continue;
                const QUrl href(cleanReference(decodeAttribute(s.mid(a.valueBegin, a.valueEnd - a.valueBegin))),
                                QUrl::TolerantMode);
                const QUrl base = href.isRelative() ? (hasPage ? pageUrl : workspace).resolved(href) : href;
                return base.isValid() ? base : workspace;
            }
        }
        return hasPage ? pageUrl : workspace;
    }

    void collect(QStringView s, const std::vector<StartTag> &tags)
    {
        for (std::size_t t = 0; t < tags.size(); ++t) {
            const StartTag &tag = tags[t];
            if (tag.name == u"base")
                continue; // goes as a whole
            for (std::size_t a = 0; a < tag.attributes.size(); ++a) {
                const Attribute &attribute = tag.attributes[a];
                if (attribute.valueBegin < 0)
                    continue;
                const QString value = decodeAttribute(
                    s.mid(attribute.valueBegin, attribute.valueEnd - attribute.valueBegin));
                if (attribute.name == u"style") {
                    const std::vector<CssUrl> urls = cssUrls(value);
                    // All tokens of one style attribute are added in a row with the same tag and
                    // attribute numbers; rewrite() depends on that to handle them as a group.
                    for (std::size_t u = 0; u < urls.size(); ++u)
                        m_refs.push_back({urls[u].value, Role::Picture, t, a, qsizetype(u)});
                } else if (const auto role = roleOf(tag.name, attribute.name)) {
                    m_refs.push_back({value, *role, t, a});
                }
            }
        }
    }

    void problem(const QString &text)
    {
        // A file used several times in the page is reported once.
        if (!m_problems.contains(text))
            m_problems.append(text);
    }

    QString shown(const QString &path) const
    {
        return QDir::toNativeSeparators(inside(path, m_workspace) ? QDir(m_workspace).relativeFilePath(path) : path);
    }

    static QString noun(Role role)
    {
        return role == Role::Picture ? QStringLiteral("画像") : QStringLiteral("ファイル");
    }

    // Settles the outcome of one reference, and for workspace files the destination and the copy.
    // Returning before an outcome is set means that the reference stays as written. Pictures and
    // files from outside the workspace are only marked here.
    void classify(Reference &ref)
    {
        using Outcome = Reference::Outcome;
        const QString v = cleanReference(ref.value);
        if (v.isEmpty() || v.startsWith(u'#'))
            return; // the page itself
        const QString scheme = schemeOf(v);
        if (!scheme.isEmpty() && scheme != u"file")
            return; // the web, mail, data ...: nothing of this computer
        // The earlier of "?" and "#" ends the path. "a.png?v=2#x" is cut at 5 into "a.png" and
        // "?v=2#x"; the second part is kept aside and added again unchanged.
        qsizetype cut = v.size();
        for (const QChar c : {u'?', u'#'})
            if (const qsizetype at = v.indexOf(c); at >= 0)
                cut = std::min(cut, at);
        QString address = v.left(cut);
        ref.suffix = v.mid(cut);
        if (address.isEmpty())
            return;
        address.replace(u'\\', u'/'); // as the URL parser reads file addresses
        const QUrl url(address, QUrl::TolerantMode);
        if (!url.isValid())
            return;
        const QUrl resolved = scheme.isEmpty() ? m_base.resolved(url) : url;
        if (resolved.scheme() != u"file") {
            // Resolved against a base of the web: written out whole, as it means that only while
            // the base element is there.
            if (scheme.isEmpty() && resolved.isValid() && !resolved.scheme().isEmpty()) {
                ref.outcome = Outcome::Replace;
                ref.absolute = resolved.toString(QUrl::FullyEncoded);
            }
            return;
        }
        // A file URL with a host points to another computer. The address would not hold wherever
        // the exported page is opened, so it goes and the user is told.
        if (!resolved.host().isEmpty() && resolved.host() != u"localhost") {
            ref.outcome = Outcome::Remove;
            problem(ref.role == Role::Link
                        ? QStringLiteral("ほかのコンピューターのファイルへのリンクを外しました: %1").arg(v)
                        : QStringLiteral("ほかのコンピューターの%1は書き出せません: %2").arg(noun(ref.role), v));
            return;
        }
        // Percent escapes are decoded here, so "my%20pic.png" is looked up as "my pic.png";
        // RelativeReference() encodes the space again.
        const QString local = resolved.toLocalFile();
        if (local.isEmpty())
            return;
        ref.path = QDir::cleanPath(local);
        // Taken from the uncleaned path, as cleaning removes the final "/". The root keeps its
        // slash and needs no mark.
        ref.folder = local.endsWith(u'/') && ref.path != u"/";
        ref.outcome = Outcome::Replace;
        const bool inWorkspace = insideOrSame(ref.path, m_workspace);
        // Only used when the path is in the workspace; for others it would climb out of the export
        // folder.
        const QString mirrored = joinPath(m_root, QDir(m_workspace).relativeFilePath(ref.path));
        if (ref.role == Role::Link) {
            // A link to the page itself follows it to its new name, which may differ from the one
            // in the workspace.
            if (!m_page.isEmpty() && ref.path == m_page) {
                ref.destination = m_target;
            } else if (inWorkspace) {
                ref.destination = mirrored;
                // The name is reserved even if no copy follows: a linked page may be exported
                // there later, and an outside picture must not take its place.
                m_taken.insert(mirrored);
                // A missing target is reported, but its link is still rewritten. No copy may go to
                // the target itself, as that is where the exported page belongs.
                if (!m_files.exists(ref.path))
                    problem(QStringLiteral("リンク先のファイルがありません: %1").arg(shown(ref.path)));
                else if (m_files.isFile(ref.path) && !isPage(ref.path) && mirrored != m_target)
                    addCopy(ref.path, mirrored); // a document, a picture: nothing else brings it along
            } else {
                ref.outcome = Outcome::Remove;
                problem(QStringLiteral("ワークスペースの外のファイルへのリンクを外しました: %1").arg(shown(ref.path)));
            }
            return;
        }
        if (inWorkspace) {
            ref.destination = mirrored;
            m_taken.insert(mirrored);
            // A folder counts as not found here, since a picture or a file has to be copied. The
            // reference is rewritten all the same and points to where the file would be.
            if (!m_files.isFile(ref.path))
                problem(QStringLiteral("%1が見つかりません: %2").arg(noun(ref.role), shown(ref.path)));
            else if (mirrored == m_target)
                problem(QStringLiteral("%1が書き出すページと同じ名前です: %2").arg(noun(ref.role), shown(ref.path)));
            else
                addCopy(ref.path, mirrored);
        } else if (m_files.isFile(ref.path)) {
            // Its name is chosen by placeOutside() once all references are classified.
            ref.outside = true;
        } else {
            ref.outcome = Outcome::Remove;
            problem(QStringLiteral("%1が見つかりません: %2").arg(noun(ref.role), shown(ref.path)));
        }
    }

    void addCopy(const QString &source, const QString &destination)
    {
        // Repeated references to one file share its destination, so the file is copied once.
        if (m_copied.contains(destination))
            return;
        m_copied.insert(destination);
        m_copies.append({source, destination, false});
    }

    // A file from outside the workspace goes beside the exported page, under its own name unless
    // that is another file's: one planned here, one the workspace mirrors there (another page's
    // export may copy it), or other bytes already there. Then name-2.ext, name-3.ext ...
    void placeOutside(Reference &ref)
    {
        ref.outside = false;
        // A source that already has a place keeps it, so using a picture twice does not create a
        // second name.
        if (const auto it = m_outside.constFind(ref.path); it != m_outside.cend()) {
            ref.destination = *it;
            return;
        }
        const QFileInfo info(ref.path);
        const QString name = info.fileName();
        const qsizetype dot = name.lastIndexOf(u'.');
        // Only a dot after the first character starts an extension: "a.tar.gz" gives "a.tar-2.gz",
        // and ".logo" gives ".logo-2".
        const QString stem = dot > 0 ? name.left(dot) : name;
        const QString extension = dot > 0 ? name.mid(dot) : QString();
        for (int k = 1; k < 10000; ++k) {
            const QString candidate = joinPath(m_targetFolder,
                                               k == 1 ? name : stem + u'-' + QString::number(k) + extension);
            if (candidate == m_target || m_taken.contains(candidate))
                continue;
            // Maps the candidate back to its counterpart in the workspace. With the root /site,
            // the candidate /site/news/logo.png is refused if the workspace has news/logo.png.
            if (m_files.exists(joinPath(m_workspace, QDir(m_root).relativeFilePath(candidate))))
                continue;
            // A file with the same bytes is accepted under its name. Exporting the page a second
            // time thus finds its earlier copy instead of moving on to "-2", and run() then drops
            // the copy.
            if (m_files.exists(candidate) && !(m_files.isFile(candidate) && m_files.sameContent(ref.path, candidate)))
                continue;
            m_taken.insert(candidate);
            m_outside.insert(ref.path, candidate);
            ref.destination = candidate;
            addCopy(ref.path, candidate);
            return;
        }
        // Reached after the number 9999 has failed too; the reference is taken out rather than
        // left pointing outside.
        ref.outcome = Reference::Outcome::Remove;
        problem(QStringLiteral("%1を置く名前がありません: %2").arg(noun(ref.role), shown(ref.path)));
    }

    QString replacementOf(const Reference &ref) const
    {
        if (!ref.absolute.isEmpty())
            return ref.absolute + ref.suffix;
        // Counted from the page's own folder, not from the export root: from /site/news the file
        // /site/img/a.png becomes "../img/a.png".
        QString relative = QDir(m_targetFolder).relativeFilePath(ref.destination);
        // An empty address would mean the page itself, so its folder is written as "./".
        if (relative.isEmpty() || relative == u".")
            relative = QStringLiteral("./");
        else if (ref.folder && !relative.endsWith(u'/'))
            relative += u'/';
        // The suffix is added after the encoding, which would otherwise escape its "?" and "#".
        return RelativeReference(relative) + ref.suffix;
    }

    QString rewrite(QStringView s) const
    {
        struct Edit {
            qsizetype begin, end;
            QString text;
        };
        std::vector<Edit> edits;
        // Must be given the same markup as collect(), as the references hold only positions in
        // this list.
        const std::vector<StartTag> tags = startTags(s);
        for (const StartTag &tag : tags)
            if (tag.name == u"base")
                edits.push_back({tag.begin, tag.end, {}});
        auto valueSpan = [&](const Attribute &a) {
            // The span includes the quotes, and the new value brings its own double quotes.
            // Unquoted and single-quoted values are thus replaced correctly, whatever characters
            // the new address holds.
            return std::pair{a.quoted ? a.valueBegin - 1 : a.valueBegin, a.quoted ? a.valueEnd + 1 : a.valueEnd};
        };
        auto quoted = [](const QString &value) { return u'"' + EscapeHtml(value) + u'"'; };
        for (std::size_t i = 0; i < m_refs.size();) {
            const Reference &first = m_refs[i];
            const Attribute &a = tags[first.tag].attributes[first.attribute];
            const auto [begin, end] = valueSpan(a);
            if (first.cssIndex < 0) {
                ++i;
                if (first.outcome == Reference::Outcome::Replace) {
                    edits.push_back({begin, end, quoted(replacementOf(first))});
                } else if (first.outcome == Reference::Outcome::Remove) {
                    // The name goes along with the value, as do the spaces before it.
                    qsizetype from = a.nameBegin;
                    while (from > 0 && isSpace(s[from - 1]))
                        --from;
                    // What followed the value without a space still stands apart from the tag name.
                    const bool apart = end >= s.size() || isSpace(s[end]) || s[end] == u'>' || s[end] == u'/';
                    // In <a href="x"class="k"> the "c" follows directly, so one space is put in
                    // and <a class="k"> remains.
                    edits.push_back({from, end, apart ? QString() : QStringLiteral(" ")});
                }
                continue;
            }
            // The url() tokens of one style attribute, rewritten together.
            const QString style = decodeAttribute(s.mid(a.valueBegin, a.valueEnd - a.valueBegin));
            // Decoded and split just as in collect(), so that cssIndex finds the same token.
            const std::vector<CssUrl> urls = cssUrls(style);
            QString out;
            qsizetype from = 0;
            bool changed = false;
            // Starts with the first reference again, so i moves on by at least one and the outer
            // loop needs no step of its own.
            for (; i < m_refs.size() && m_refs[i].tag == first.tag && m_refs[i].attribute == first.attribute; ++i) {
                const Reference &ref = m_refs[i];
                if (ref.outcome == Reference::Outcome::Keep)
                    continue;
                const CssUrl &url = urls[std::size_t(ref.cssIndex)];
                // Copies everything since the last changed token, including tokens that are kept,
                // because those do not move "from".
                out += QStringView(style).mid(from, url.begin - from);
                // The address is escaped for the CSS string first and for the attribute
                // afterwards, by quoted(); the parser undoes the two in reverse order.
                out += ref.outcome == Reference::Outcome::Replace
                           ? QStringLiteral("url(\"") + EscapeCssString(replacementOf(ref)) + QStringLiteral("\")")
                           : QStringLiteral("none");
                from = url.end;
                changed = true;
            }
            // A style without changes gets no edit and keeps its original spelling and quotes.
            if (changed) {
                out += QStringView(style).mid(from);
                edits.push_back({begin, end, quoted(out)});
            }
        }
        if (edits.empty())
            return s.toString();
        // The base elements were entered ahead of all references, while the copying below needs
        // the edits in the order of the text.
        std::sort(edits.begin(), edits.end(), [](const Edit &x, const Edit &y) { return x.begin < y.begin; });
        QString out;
        out.reserve(s.size());
        qsizetype from = 0;
        for (const Edit &edit : edits) {
            if (edit.begin < from)
                continue; // inside a base element that goes as a whole
            out += s.mid(from, edit.begin - from);
            out += edit.text;
            from = edit.end;
        }
        out += s.mid(from);
        return out;
    }

    const WebExportRequest &m_request;
    const ExportFiles &m_files;
    // Set at the start of run(). m_page stays empty unless the page is a local file, and m_root is
    // the export's counterpart of m_workspace.
    QString m_workspace, m_target, m_targetFolder, m_page, m_root;
    QUrl m_base;
    std::vector<Reference> m_refs;
    QSet<QString> m_taken;  // destinations the page's references name
    QSet<QString> m_copied; // destinations of the copies
    QHash<QString, QString> m_outside;
    QList<ExportCopy> m_copies;
    QStringList m_problems;
};

bool sameBytes(const QString &a, const QString &b)
{
    QFile fa(a), fb(b);
    // Different sizes settle it without reading. A file that cannot be opened counts as different,
    // so it is never taken for an existing copy.
    if (fa.size() != fb.size() || !fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly))
        return false;
    constexpr qint64 chunk = 1 << 16;
    while (!fa.atEnd()) {
        const QByteArray x = fa.read(chunk);
        // An empty read before the end is an error; returning here also keeps the loop from
        // running on without progress.
        if (x.isEmpty() || x != fb.read(chunk))
            return false;
    }
    // Two empty files skip the loop and are equal.
    return fb.atEnd();
}

} // namespace

ExportFiles ExportFiles::disk()
{
    // The first function is true for folders as well, the second only for files; the planner needs
    // both to notice a folder standing where a file should go.
    return {[](const QString &path) { return QFileInfo::exists(path); },
            [](const QString &path) { return QFileInfo(path).isFile(); }, sameBytes};
}

WebExport PlanWebExport(const WebExportRequest &request, const ExportFiles &files)
{
    return Planner(request, files).run();
}

QString RelativeReference(const QString &relativePath)
{
    static const QByteArray hex = QByteArrayLiteral("0123456789ABCDEF");
    QString out;
    out.reserve(relativePath.size());
    for (const QChar c : relativePath) {
        // "%", "?" and "#" are not in the list, as they would change the meaning of the address:
        // "50%.png" becomes "50%25.png". Characters from 0x80 up stay as they are.
        const char16_t u = c.unicode();
        const bool plain = u >= 0x80 || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9')
                           || QStringView(u"-._~!$&'()*+,;=:@/").contains(c);
        if (plain) {
            out += c;
        } else {
            out += u'%';
            // Only characters below 0x80 get here, so two digits are enough: a space, 0x20,
            // becomes "%20".
            out += QChar(hex[u >> 4]);
            out += QChar(hex[u & 0xF]);
        }
    }
    // A first segment with ":" would read as a scheme.
    const qsizetype colon = out.indexOf(u':');
    // "a:b.png" becomes "./a:b.png"; in "img/a:b.png" the "/" at 3 comes before the ":" at 5, and
    // nothing is added.
    if (colon >= 0 && (out.indexOf(u'/') < 0 || colon < out.indexOf(u'/')))
        out.prepend(QStringLiteral("./"));
    return out;
}

} // namespace folio
