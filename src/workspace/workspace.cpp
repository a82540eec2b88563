#include "workspace.h"
#include "asciitext.h"
#include "errors/errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace folio {

namespace {

QChar separator(PathStyle style) { return style == PathStyle::Windows ? u'\\' : u'/'; }

// Index of the last character that ends the folder part: "\" or ":" on Windows, "/" on POSIX.
qsizetype lastDelimiter(QStringView path, PathStyle style)
{
    for (qsizetype i = path.size() - 1; i >= 0; --i) {
        const QChar c = path[i];
        if (style == PathStyle::Windows ? (c == u'\\' || c == u':') : c == u'/')
            return i;
    }
    return -1;
}

// Index of the "." that begins the extension of the file name, or -1. On POSIX a dot that begins
// the file name marks a hidden file, not an extension.
qsizetype extensionDot(QStringView path, PathStyle style)
{
    const qsizetype nameStart = lastDelimiter(path, style) + 1;
    const qsizetype dot = path.lastIndexOf(u'.');
    if (dot < nameStart)
        return -1;
    if (style == PathStyle::Posix && dot == nameStart)
        return -1;
    return dot;
}

bool isAsciiLetter(QChar c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// Resolves "." and ".." steps and repeated separators below `root`, keeping a trailing separator.
QString normaliseBelow(const QString &root, QStringView rest, QChar sep)
{
    std::vector<QStringView> parts;
    qsizetype start = 0;
    const bool trailing = !rest.isEmpty() && rest.back() == sep;
    while (start <= rest.size()) {
        qsizetype end = rest.indexOf(sep, start);
        if (end < 0)
            end = rest.size();
        const QStringView part = rest.mid(start, end - start);
        if (part == u"..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.isEmpty() && part != u".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    QString out = root;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0 || (!out.isEmpty() && !out.endsWith(sep)))
            out += sep;
        out += parts[i];
    }
    if (trailing && !out.isEmpty() && !out.endsWith(sep))
        out += sep;
    return out;
}

// The full, normalised form of a path, as the platform's full-path function gives it.
// Windows style: "/" becomes "\"; "." and ".." are resolved below the drive ("C:" or
// "\\server\share"). A path without a drive has no current folder to resolve against on this
// platform and is only normalised. POSIX style: a relative path is resolved against the process's
// current folder. Neither resolves symbolic links.
QString fullPath(const QString &path, PathStyle style)
{
    if (style == PathStyle::Windows) {
        QString p = path;
        p.replace(u'/', u'\\');
        const QString drive = ExtractFileDrive(p, style);
        QStringView rest = QStringView(p).mid(drive.size());
        if (drive.size() == 2) // "C:" followed by a relative path counts from the drive's root
            return normaliseBelow(drive + u'\\', rest, u'\\');
        if (!drive.isEmpty())
            return normaliseBelow(drive, rest, u'\\');
        if (rest.startsWith(u'\\'))
            return normaliseBelow(QStringLiteral("\\"), rest, u'\\');
        return normaliseBelow(QString(), rest, u'\\');
    }
    if (path.startsWith(u'/'))
        return normaliseBelow(QStringLiteral("/"), path, u'/');
    QString cwd = QDir::currentPath();
    if (!cwd.endsWith(u'/'))
        cwd += u'/';
    return normaliseBelow(QStringLiteral("/"), QString(cwd + path), u'/');
}

// ---- percent decoding ------------------------------------------------------------------------

int hexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    return -1;
}

[[noreturn]] void throwTruncatedEscape(qsizetype position)
{
    throw UrlDecodeError(
        QStringLiteral("URL 形式 (%XX) でエンコードされた文字列 (位置 %1) をデコードする際にエラーが発生しました")
            .arg(position));
}

[[noreturn]] void throwInvalidEscape(qsizetype position, const QString &escape)
{
    throw ConvertError(QStringLiteral("位置 %1 にある URL エンコードされた文字 (%2) は無効です")
                           .arg(QString::number(position), escape));
}

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Length of the character at `i` in code units (a surrogate pair is one character).
qsizetype charLength(QStringView s, qsizetype i)
{
    return (isHighSurrogate(s[i].unicode()) && i + 1 < s.size() && isLowSurrogate(s[i + 1].unicode())) ? 2 : 1;
}

// Bytes the character at `i` takes in UTF-8 (a lone surrogate counts as its replacement, 3).
int utf8Length(QStringView s, qsizetype i)
{
    const char16_t c = s[i].unicode();
    if (c < 0x80)
        return 1;
    if (c < 0x800)
        return 2;
    return charLength(s, i) == 2 ? 4 : 3;
}

// Percent decoding of a URL text with "+" kept as "+". The escapes stand for bytes of the 8-bit
// text: Latin-1 in the Windows style, UTF-8 in the POSIX style. Characters outside the 8-bit code
// page are not replaced but pass through as they are, so every path survives the round trip with
// PathToFileURL. Error positions count bytes of the 8-bit text: one per code unit in the Windows
// style, the UTF-8 length of each character in the POSIX style.
QString decodeUrlText(QStringView text, PathStyle style)
{
    const bool utf8 = style == PathStyle::Posix;
    QString out;
    out.reserve(text.size());
    QByteArray pending; // decoded bytes not yet turned into characters (UTF-8 only)
    auto flush = [&] {
        if (!pending.isEmpty()) {
            out += QString::fromUtf8(pending);
            pending.clear();
        }
    };
    qsizetype position = 1; // 1-based byte position of text[i]
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const char16_t c = text[i].unicode();
        if (c != u'%') {
            if (!utf8) {
                out += QChar(c);
                ++position;
                ++i;
            } else if (c < 0x80) {
                pending += char(c);
                ++position;
                ++i;
            } else {
                flush();
                const qsizetype len = charLength(text, i);
                position += utf8Length(text, i);
                out += text.mid(i, len);
                i += len;
            }
            continue;
        }
        // "%": what follows, byte by byte.
        if (i + 1 >= n)
            throwTruncatedEscape(position);
        const char16_t c1 = text[i + 1].unicode();
        if (c1 == u'%') {
            if (utf8)
                pending += '%';
            else
                out += u'%';
            position += 2;
            i += 2;
            continue;
        }
        const bool c1Single = utf8 ? c1 < 0x80 : true; // does the character after "%" take one byte?
        if (c1Single && i + 2 >= n)
            throwTruncatedEscape(position);
        const int hi = hexValue(c1);
        const int lo = c1Single ? hexValue(text[i + 2].unicode()) : -1;
        if (hi < 0 || lo < 0) {
            // The escape text: "%" and the characters that hold the two bytes after it.
            qsizetype end = i + 1 + (utf8 ? charLength(text, i + 1) : 1);
            if (c1Single)
                end += utf8 ? charLength(text, i + 2) : 1;
            throwInvalidEscape(position, text.mid(i, end - i).toString());
        }
        const int byte = hi * 16 + lo;
        if (utf8)
            pending += char(byte);
        else
            out += QChar(char16_t(byte)); // Latin-1
        position += 3;
        i += 3;
    }
    flush();
    return out;
}

// Cuts the fragment, then the query, off a URL text.
QStringView withoutFragmentAndQuery(QStringView text)
{
    const qsizetype hash = text.indexOf(u'#');
    if (hash >= 0)
        text = text.left(hash);
    const qsizetype query = text.indexOf(u'?');
    if (query >= 0)
        text = text.left(query);
    return text;
}

// ---- relative paths --------------------------------------------------------------------------

std::vector<QStringView> splitAt(QStringView s, QChar sep)
{
    std::vector<QStringView> parts;
    if (s.isEmpty())
        return parts;
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = s.indexOf(sep, start);
        if (end < 0) {
            parts.push_back(s.mid(start));
            return parts;
        }
        parts.push_back(s.mid(start, end - start));
        start = end + 1;
    }
}

bool sameName(QStringView a, QStringView b, PathStyle style)
{
    return style == PathStyle::Windows ? a.compare(b, Qt::CaseInsensitive) == 0 : a == b;
}

// The platform's relative-path function: the path from the folder `baseName` (ending with its
// separator) to `destName`, or `destName` itself when the drives differ.
QString relativePath(const QString &baseName, const QString &destName, PathStyle style)
{
    const QString baseDrive = ExtractFileDrive(baseName, style);
    const QString destDrive = ExtractFileDrive(destName, style);
    if (!sameName(baseDrive, destDrive, style))
        return destName;
    const QChar sep = separator(style);
    const QString basePath = ExtractFilePath(baseName, style).mid(baseDrive.size());
    const QString destPath = ExtractFilePath(destName, style).mid(destDrive.size());
    const std::vector<QStringView> base = splitAt(basePath, sep);
    const std::vector<QStringView> dest = splitAt(destPath, sep);
    size_t i = 0;
    while (i < base.size() && i < dest.size() && sameName(base[i], dest[i], style))
        ++i;
    QString result;
    // Every base folder name after the first one that differs (the empty name after the base's
    // trailing separator stands for that differing one).
    for (size_t k = i + 1; k < base.size(); ++k) {
        result += u"..";
        result += sep;
    }
    // The first target folder name that differs, then the rest of the target's folder part.
    if (i < dest.size() && !dest[i].isEmpty()) {
        result += dest[i];
        result += sep;
    }
    for (size_t k = i + 1; k < dest.size(); ++k) {
        result += dest[k];
        if (k + 1 < dest.size())
            result += sep;
    }
    result += ExtractFileName(destName, style);
    return result;
}

} // namespace

QString FullPath(const QString &path, PathStyle style) { return fullPath(path, style); }

// ---- path pieces -----------------------------------------------------------------------------

PathStyle nativePathStyle()
{
#ifdef Q_OS_WIN
    return PathStyle::Windows;
#else
    return PathStyle::Posix;
#endif
}

QString ExtractFilePath(const QString &path, PathStyle style) { return path.left(lastDelimiter(path, style) + 1); }

QString ExtractFileName(const QString &path, PathStyle style) { return path.mid(lastDelimiter(path, style) + 1); }

QString ExtractFileDrive(const QString &path, PathStyle style)
{
    if (style == PathStyle::Posix)
        return path.startsWith(u'/') ? QStringLiteral("/") : QString();
    if (path.size() >= 2 && path[1] == u':')
        return path.left(2);
    if (path.startsWith(u"\\\\")) {
        // Server and share: up to, not including, the fourth "\".
        qsizetype count = 2;
        for (qsizetype i = 2; i < path.size(); ++i) {
            if (path[i] == u'\\' && ++count == 4)
                return path.left(i);
        }
        return path;
    }
    return QString();
}

QString ExtractFileExt(const QString &path, PathStyle style)
{
    const qsizetype dot = extensionDot(path, style);
    return dot < 0 ? QString() : path.mid(dot);
}

bool SameFileName(const QString &a, const QString &b, PathStyle style) { return sameName(a, b, style); }

// ---- locations -------------------------------------------------------------------------------

Locations::Locations(QString executablePath, PathStyle style) : m_exe(std::move(executablePath)), m_style(style) {}

Locations Locations::forRunningExecutable()
{
    QString exe = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    if (exe.isEmpty())
        exe = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    return Locations(QDir::toNativeSeparators(exe), nativePathStyle());
}

QString Locations::ExePath() const { return ExtractFilePath(m_exe, m_style); }

QString Locations::ExeName() const
{
    // The file name follows the last "\", "/" or ":" on Windows, the last "/" on POSIX.
    qsizetype start = 0;
    for (qsizetype i = m_exe.size() - 1; i >= 0; --i) {
        const QChar c = m_exe[i];
        if (c == u'/' || (m_style == PathStyle::Windows && (c == u'\\' || c == u':'))) {
            start = i + 1;
            break;
        }
    }
    QString name = m_exe.mid(start);
    const qsizetype dot = extensionDot(name, m_style);
    return dot < 0 ? name : name.left(dot);
}

QString Locations::GetWorkspaceFolder() const
{
    QString folder = ExePath() + ExeName();
    // On POSIX an executable without an extension would collide with its own workspace folder.
    if (m_style == PathStyle::Posix && extensionDot(ExtractFileName(m_exe, m_style), m_style) < 0)
        folder += u"-pages";
    return folder;
}

QString Locations::WorkspaceFolderURL() const
{
    return folio::PathToFileURL(GetWorkspaceFolder() + separator(m_style), m_style);
}

QString Locations::DefaultDocument() const
{
    return GetWorkspaceFolder() + separator(m_style) + ExeName() + QStringLiteral(".html");
}

QString Locations::DraftFile() const { return GetWorkspaceFolder() + separator(m_style) + DraftFileName; }

QString Locations::RecentFilesFile() const { return ExePath() + ExeName() + QStringLiteral("-recent.txt"); }

QString Locations::PreviewFolder(const QString &currentFileName) const
{
    return currentFileName.isEmpty() ? ExePath() : ExtractFilePath(currentFileName, m_style);
}

QString Locations::PreviewFile(const QString &currentFileName) const
{
    return PreviewFolder(currentFileName) + PreviewFileName;
}

QString Locations::ApplicationTitle() const
{
    QString name = ExtractFileName(m_exe, m_style);
    const qsizetype dot = name.indexOf(u'.');
    if (dot >= 0)
        name.truncate(dot);
    if (name.isEmpty())
        return name;
    const qsizetype first = charLength(name, 0);
    return name.left(first).toUpper() + name.mid(first).toLower();
}

bool Locations::TakesOwnFileName(const QString &path) const
{
    QStringList names{FullPath(path, m_style)};
    QStringList drafts{FullPath(DraftFile(), m_style)};
    if (m_style == nativePathStyle()) {
        if (const QString real = QFileInfo(path).canonicalFilePath(); !real.isEmpty())
            names.append(real);
        if (const QString real = QFileInfo(DraftFile()).canonicalFilePath(); !real.isEmpty())
            drafts.append(real);
    }
    return std::any_of(names.cbegin(), names.cend(), [&](const QString &name) {
        return SameTextAscii(ExtractFileName(name, m_style), PreviewFileName)
               || std::any_of(drafts.cbegin(), drafts.cend(),
                              [&](const QString &draft) { return SameFileName(name, draft, m_style); });
    });
}

bool Locations::InWorkspace(const QString &path) const
{
    const QString folder = GetWorkspaceFolder() + separator(m_style);
    return path.size() > folder.size() && sameName(QStringView(path).left(folder.size()), folder, m_style);
}

QString Locations::PathToFileURL(const QString &filePath) const { return folio::PathToFileURL(filePath, m_style); }

QString Locations::ToRelativePath(const QString &absolutePath) const
{
    return folio::ToRelativePath(absolutePath, GetWorkspaceFolder(), m_style);
}

QString Locations::FileURLToLocalPath(const QString &url) const { return folio::FileURLToLocalPath(url, m_style); }

// ---- conversions -----------------------------------------------------------------------------

QString PathToFileURL(const QString &filePath, PathStyle style)
{
    if (filePath.contains(u"://"))
        return filePath;
    QString path = fullPath(filePath, style);
    if (style == PathStyle::Windows)
        path.replace(u'\\', u'/');
    QString url = style == PathStyle::Windows ? QStringLiteral("file:///") : QStringLiteral("file://");
    url.reserve(url.size() + path.size() + 16);
    for (const QChar c : std::as_const(path)) {
        switch (c.unicode()) {
        case u'%':
            url += u"%25";
            break;
        case u'#':
            url += u"%23";
            break;
        case u'?':
            url += u"%3F";
            break;
        default:
            // On POSIX a backslash is an ordinary name character, but URL parsers read it as "/" in
            // file URLs; control characters are dropped by them. Both are escaped so the URL names the file.
            if (style == PathStyle::Posix && (c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7F))
                url += u'%' + QString::number(c.unicode(), 16).toUpper().rightJustified(2, u'0');
            else
                url += c;
        }
    }
    return url;
}

QString ToRelativePath(const QString &absolutePath, const QString &workspaceFolder, PathStyle style)
{
    if (absolutePath.contains(u"://"))
        return absolutePath;
    QString rel = relativePath(workspaceFolder + separator(style), absolutePath, style);
    if (style == PathStyle::Windows)
        rel.replace(u'\\', u'/');
    return rel;
}

QString FileURLToLocalPath(const QString &url, PathStyle style)
{
    QStringView text(url);
    if (style == PathStyle::Windows && text.left(8).compare(u"file:///", Qt::CaseInsensitive) == 0)
        text = text.mid(8);
    else if (text.left(7).compare(u"file://", Qt::CaseInsensitive) == 0)
        text = text.mid(7);
    // The fragment and the query go before decoding, so that an escaped "#" or "?" stays in the name.
    QString path = decodeUrlText(withoutFragmentAndQuery(text), style);
    if (style == PathStyle::Windows) {
        path.replace(u'/', u'\\');
        if (path.size() >= 3 && path[0] == u'\\' && isAsciiLetter(path[1]) && path[2] == u':')
            path.remove(0, 1);
    } else {
        qsizetype slashes = 0;
        while (slashes < path.size() && path[slashes] == u'/')
            ++slashes;
        if (slashes > 1)
            path.remove(0, slashes - 1);
    }
    return path;
}

QByteArray HTTPDecode(const QByteArray &encoded)
{
    QByteArray out;
    out.reserve(encoded.size());
    const qsizetype n = encoded.size();
    qsizetype i = 0;
    while (i < n) {
        const char c = encoded[i];
        if (c == '+') {
            out += ' ';
            ++i;
        } else if (c != '%') {
            out += c;
            ++i;
        } else if (i + 1 < n && encoded[i + 1] == '%') {
            out += '%';
            i += 2;
        } else if (i + 2 >= n) {
            throwTruncatedEscape(i + 1);
        } else {
            const int hi = hexValue(uchar(encoded[i + 1]));
            const int lo = hexValue(uchar(encoded[i + 2]));
            if (hi < 0 || lo < 0)
                throwInvalidEscape(i + 1, QString::fromLatin1(encoded.mid(i, 3)));
            out += char(hi * 16 + lo);
            i += 3;
        }
    }
    return out;
}

} // namespace folio
