// libFuzzer target for the pure core: URL decoding, relative paths, the save cleaning, the
// path -> URL -> path round trip and the file writer over a failing sink. Built and run by fuzz/run.
//
// The first byte picks the check and the path style; the rest is the text, read as UTF-8 or,
// when the top bit of the first byte is set, as raw UTF-16 code units (so that NULs and lone
// surrogates occur). What must always hold:
// - no crash and no sanitizer report;
// - decoding fails only with its two error kinds, and never lengthens the text;
// - cleaning never lengthens the text and agrees with the plain, character-by-character cleaning;
// - FileURLToLocalPath(PathToFileURL(p)) == p for every full, normalised path p;
// - a relative path leads from the workspace folder back to the target;
// - the writer puts exactly the plain encoding of the text, and reports a refused byte or a failed
//   finish with the stream error every time (never success), putting nothing after a failure.
//   For this check the two bytes after the first give the byte at which the sink fails
//   (0xFFFF: never, 0xFFFE: the finish fails).
// - the web export plan reads any markup, copies only into the export folder, and its page, planned
//   again, has nothing left to copy or to tell.

#include "common/referenceclean.h"
#include "errors/errors.h"
#include "markup/markup.h"
#include "markup/webexport.h"
#include "workspace/textfile.h"
#include "workspace/workspace.h"

#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace folio;

namespace {

[[noreturn]] void fail(const char *what, const QString &input, const QString &detail = QString())
{
    std::fprintf(stderr, "property failed: %s\ninput: %s\ndetail: %s\n", what, qPrintable(input), qPrintable(detail));
    std::abort();
}

QString textFrom(const uint8_t *data, size_t size, bool utf16)
{
    if (!utf16)
        return QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    QString text(qsizetype(size / 2), Qt::Uninitialized);
    for (size_t i = 0; i + 1 < size; i += 2)
        text[qsizetype(i / 2)] = QChar(char16_t(data[i] | (data[i + 1] << 8)));
    return text;
}

using folio::test::referenceClean;

void checkDecoding(const QString &url, PathStyle style)
{
    try {
        const QString path = FileURLToLocalPath(url, style);
        if (path.size() > url.size())
            fail("decoding lengthened the text", url, path);
    } catch (const UrlDecodeError &e) {
        if (!e.message().startsWith(QStringLiteral("URL 形式 (%XX)")))
            fail("truncated-escape message", url, e.message());
    } catch (const ConvertError &e) {
        if (!e.message().startsWith(QStringLiteral("位置 ")))
            fail("invalid-escape message", url, e.message());
    }
    try {
        const QByteArray bytes = url.toLatin1();
        if (HTTPDecode(bytes).size() > bytes.size())
            fail("HTTPDecode lengthened the text", url);
    } catch (const UrlDecodeError &) {
    } catch (const ConvertError &) {
    }
}

void checkCleaning(const QString &text)
{
    const QString cleaned = CleanHTMLForSave(text);
    if (cleaned.size() > text.size())
        fail("cleaning lengthened the text", text, cleaned);
    if (text.size() <= 4096) {
        const QString expected = referenceClean(text);
        if (cleaned != expected)
            fail("cleaning differs from the plain way", text, cleaned + QStringLiteral(" | expected ") + expected);
    }
}

// Folder names of a text, without empty names, "." and "..", so that they make a normalised path.
QStringList namesOf(const QString &text, PathStyle style)
{
    QString t = text;
    if (style == PathStyle::Windows) {
        t.replace(u'/', u'\\');
        t.remove(u':'); // a ":" would end the folder part
    }
    const QChar sep = style == PathStyle::Windows ? u'\\' : u'/';
    QStringList names;
    for (const QString &name : t.split(sep)) {
        if (!name.isEmpty() && name != u"." && name != u"..")
            names += name;
    }
    return names;
}

QString fullPathOf(const QStringList &names, PathStyle style)
{
    return style == PathStyle::Windows ? QStringLiteral("C:\\") + names.join(u'\\') : u'/' + names.join(u'/');
}

void checkRoundTrip(const QString &text, PathStyle style)
{
    const QStringList names = namesOf(text, style);
    if (names.isEmpty())
        return;
    const QString path = fullPathOf(names, style);
    const QString url = PathToFileURL(path, style);
    QString back;
    try {
        back = FileURLToLocalPath(url, style);
    } catch (const Error &e) {
        fail("round trip raised", path, e.message());
    }
    if (back != path)
        fail("round trip", path, url + QStringLiteral(" -> ") + back);
}

void checkRelative(const QString &text, PathStyle style)
{
    // The text holds the workspace folder and the target, apart at the first line break.
    const qsizetype cut = text.indexOf(u'\n');
    const QString folderText = cut < 0 ? text : text.left(cut);
    const QString targetText = cut < 0 ? QString() : text.mid(cut + 1);
    // Any texts: only no crash, and URLs come back unchanged.
    const QString any = ToRelativePath(targetText, folderText, style);
    if (targetText.contains(QStringLiteral("://")) && any != targetText)
        fail("URL changed", targetText, any);

    // Normalised full paths: the relative path leads from the folder to the target.
    const QStringList folder = namesOf(folderText, style);
    const QStringList target = namesOf(targetText, style);
    if (folder.isEmpty() || target.isEmpty())
        return;
    const QString folderPath = fullPathOf(folder, style);
    const QString targetPath = fullPathOf(target, style);
    if (targetPath.contains(QStringLiteral("://")))
        return;
    const QString relative = ToRelativePath(targetPath, folderPath, style);
    QStringList resolved = folder;
    for (const QString &step : relative.split(u'/')) {
        if (step == u"..") {
            if (resolved.isEmpty())
                fail("relative path climbs above the root", targetPath, relative);
            resolved.removeLast();
        } else {
            resolved += step;
        }
    }
    const Qt::CaseSensitivity cs = style == PathStyle::Windows ? Qt::CaseInsensitive : Qt::CaseSensitive;
    if (fullPathOf(resolved, style).compare(targetPath, cs) != 0)
        fail("relative path", folderPath + QStringLiteral(" -> ") + targetPath, relative);
    // The target's own names keep their letter case.
    if (!targetPath.endsWith(relative.section(u'/', -1)))
        fail("file name case", targetPath, relative);
}

// The file bytes of a text, the plain way: mark, then each line in UTF-8 with CR LF.
QByteArray plainEncoding(const QString &text)
{
    QByteArray out("\xEF\xBB\xBF");
    qsizetype end = text.indexOf(QChar(u'\0'));
    if (end < 0)
        end = text.size();
    auto put = [&out](char32_t u) {
        if (u < 0x80) {
            out += char(u);
        } else if (u < 0x800) {
            out += char(0xC0 | (u >> 6));
            out += char(0x80 | (u & 0x3F));
        } else if (u < 0x10000) {
            out += char(0xE0 | (u >> 12));
            out += char(0x80 | ((u >> 6) & 0x3F));
            out += char(0x80 | (u & 0x3F));
        } else {
            out += char(0xF0 | (u >> 18));
            out += char(0x80 | ((u >> 12) & 0x3F));
            out += char(0x80 | ((u >> 6) & 0x3F));
            out += char(0x80 | (u & 0x3F));
        }
    };
    bool openLine = false;
    for (qsizetype i = 0; i < end; ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'\r' || c == u'\n') {
            out += "\r\n";
            openLine = false;
            if (c == u'\r' && i + 1 < end && text[i + 1] == u'\n')
                ++i;
            continue;
        }
        openLine = true;
        if (QChar::isHighSurrogate(c) && i + 1 < end && QChar::isLowSurrogate(text[i + 1].unicode())) {
            put(QChar::surrogateToUcs4(c, text[i + 1].unicode()));
            ++i;
        } else if (QChar::isSurrogate(c)) {
            put(0xFFFD);
        } else {
            put(c);
        }
    }
    if (openLine)
        out += "\r\n";
    return out;
}

class FaultySink : public ByteSink {
public:
    FaultySink(qsizetype failAt, bool failFinish) : m_failAt(failAt), m_failFinish(failFinish) {}
    int put(const char *data, qsizetype size) override
    {
        if (m_done)
            fail("put after a failure or the finish", QString());
        const qsizetype room = m_failAt < 0 ? size : std::min(size, m_failAt - bytes.size());
        bytes.append(data, room);
        if (room < size) {
            m_done = true;
            return ENOSPC;
        }
        return 0;
    }
    int finish() override
    {
        if (m_done)
            fail("finish after a failure or twice", QString());
        m_done = true;
        return m_failFinish ? EIO : 0;
    }
    QByteArray bytes;

private:
    qsizetype m_failAt;
    bool m_failFinish;
    bool m_done = false;
};

void checkWriter(const uint8_t *data, size_t size, bool utf16)
{
    if (size < 2)
        return;
    const unsigned code = data[0] | (data[1] << 8);
    const QString text = textFrom(data + 2, size - 2, utf16);
    const QByteArray expected = plainEncoding(text);
    if (EncodedTextSize(text) != expected.size())
        fail("encoded size", text);
    const qsizetype failAt = code >= 0xFFFE ? -1 : qsizetype(code);
    FaultySink sink(failAt, code == 0xFFFE);
    const bool faulty = code == 0xFFFE || (failAt >= 0 && failAt < expected.size());
    const QString path = QStringLiteral("/d/doc.html");
    try {
        WriteTextAsUTF8(sink, text, path);
        if (faulty)
            fail("a failed write reported success", text, QString::number(code));
    } catch (const StreamWriteError &e) {
        if (!faulty)
            fail("a good write reported an error", text, e.message());
        if (e.message() != StreamWriteMessage(path, code == 0xFFFE ? EIO : ENOSPC))
            fail("stream error message", text, e.message());
    }
    const QByteArray wanted = failAt < 0 ? expected : expected.left(failAt);
    if (sink.bytes != wanted)
        fail("written bytes differ from the plain encoding", text);
}

void checkWebExport(const QString &markup)
{
    // Files of the workspace (/w/pages) and outside it (/o); none in the export folder (/site).
    const auto exists = [](const QString &p) {
        return (p.startsWith(u"/w/") || p.startsWith(u"/o/")) && !p.contains(u"gone")
               && !p.mid(p.lastIndexOf(u'/')).contains(u'-');
    };
    const auto isFile = [exists](const QString &p) { return exists(p) && p.mid(p.lastIndexOf(u'/')).contains(u'.'); };
    const ExportFiles files{exists, isFile, [](const QString &, const QString &) { return false; }};
    const WebExportRequest request{markup, QStringLiteral("file:///w/pages/p.html"), QStringLiteral("/w/pages"),
                                   QStringLiteral("/site/p.html")};
    const WebExport plan = PlanWebExport(request, files);
    for (const ExportCopy &copy : plan.copies)
        if (!copy.destination.startsWith(u"/site/"))
            fail("copy outside the export folder", markup, copy.destination);
    if (markup.size() > 4096)
        return;
    // The exported page names only the export folder: as the page it is, in that folder.
    WebExportRequest again = request;
    again.markup = plan.markup;
    again.pageUrl = QStringLiteral("file:///site/p.html");
    again.target = QStringLiteral("/elsewhere/p.html");
    const ExportFiles none{[](const QString &) { return false; }, [](const QString &) { return false; },
                           [](const QString &, const QString &) { return false; }};
    const WebExport second = PlanWebExport(again, none);
    for (const QString &problem : second.problems) {
        const QString named = problem.mid(problem.indexOf(u": ") + 2); // what the problem names
        if (named != u"/site" && !named.startsWith(u"/site/"))
            fail("the exported page names a file outside its folder", markup, problem);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t selector = data[0];
    if (selector & 0x08) {
        checkWriter(data + 1, size - 1, selector & 0x80);
        return 0;
    }
    const QString text = textFrom(data + 1, size - 1, selector & 0x80);
    if (selector & 0x10) {
        checkWebExport(text);
        return 0;
    }
    const PathStyle style = (selector & 1) ? PathStyle::Windows : PathStyle::Posix;
    switch ((selector >> 1) & 3) {
    case 0:
        checkDecoding(text, style);
        break;
    case 1:
        checkCleaning(text);
        break;
    case 2:
        checkRoundTrip(text, style);
        break;
    default:
        checkRelative(text, style);
        break;
    }
    return 0;
}
