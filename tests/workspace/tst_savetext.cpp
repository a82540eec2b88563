// The one file writer: exact bytes, atomic replacement, and its errors.

#include "common/smallfs.h"
#include "errors/errors.h"
#include "workspace/textfile.h"
#include "workspace/workspace.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

using namespace folio;
using folio::test::SmallFileSystem;
using namespace Qt::StringLiterals;

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return f.readAll();
}

void writeRaw(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QString cannotCreate(const QString &path, int error)
{
    return u"ファイル \""_s + path + u"\" を作成できません。"_s + FileErrorText(error);
}

QString cannotWrite(const QString &path, int error)
{
    return u"ストリーム書き込みエラー。ファイル \""_s + path + u"\" に書き込めません ("_s + FileErrorText(error)
           + u")"_s;
}

// Makes a folder unwritable for this process: by its mode for an ordinary user, by the immutable
// attribute for root (whom modes do not stop). Undone by the destructor.
class WriteProtection {
public:
    explicit WriteProtection(QString path) : m_path(std::move(path))
    {
        if (geteuid() != 0) {
            m_mode = QFile::permissions(m_path);
            m_active = QFile::setPermissions(
                m_path, m_mode & ~(QFile::WriteOwner | QFile::WriteUser | QFile::WriteGroup | QFile::WriteOther));
        } else {
            m_active = QProcess::execute(u"chattr"_s, {u"+i"_s, m_path}) == 0;
            m_immutable = m_active;
        }
    }
    ~WriteProtection()
    {
        if (m_immutable)
            QProcess::execute(u"chattr"_s, {u"-i"_s, m_path});
        else if (m_active)
            QFile::setPermissions(m_path, m_mode);
    }
    bool active() const { return m_active; }

private:
    QString m_path;
    QFile::Permissions m_mode;
    bool m_active = false;
    bool m_immutable = false;
};

// What a save did: "ok", or the kind of error with its message.
struct Outcome {
    QString kind;
    QString message;
};

Outcome saveHere(const QString &path, const QString &text)
{
    try {
        SaveTextAsUTF8(path, text);
        return {u"ok"_s, {}};
    } catch (const FileCreateError &e) {
        return {u"create"_s, e.message()};
    } catch (const StreamWriteError &e) {
        return {u"stream"_s, e.message()};
    } catch (const Error &e) {
        return {u"other"_s, e.message()};
    }
}

// Saves in a child process that first runs `prepare` (a file size limit, another user), so that
// nothing of it stays with the test process. `prepare` returns false when it cannot do its part.
Outcome saveInChild(const QString &path, const QString &text, const std::function<bool()> &prepare)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {u"pipe"_s, qt_error_string(errno)};
    const pid_t pid = fork();
    if (pid == 0) {
        ::close(fds[0]);
        QByteArray report;
        if (!prepare()) {
            report = "prepare\n" + qt_error_string(errno).toUtf8();
        } else {
            const Outcome o = saveHere(path, text);
            report = o.kind.toUtf8() + '\n' + o.message.toUtf8();
        }
        const char *p = report.constData();
        qsizetype left = report.size();
        while (left > 0) {
            const ssize_t n = ::write(fds[1], p, size_t(left));
            if (n <= 0)
                break;
            p += n;
            left -= n;
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    QByteArray report;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n > 0)
            report.append(buffer, n);
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status))
        return {u"child died"_s, QString::number(status)};
    const qsizetype cut = report.indexOf('\n');
    return {QString::fromUtf8(report.left(cut)), QString::fromUtf8(report.mid(cut + 1))};
}

bool limitFileSize(rlim_t bytes)
{
    std::signal(SIGXFSZ, SIG_IGN); // the write then fails with EFBIG instead of killing the process
    struct rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0)
        return false;
    limit.rlim_cur = bytes;
    return setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

// A limit whose signal ends the process at the byte that goes over it, as a kill in the middle of
// a write does.
bool dieAtFileSize(rlim_t bytes)
{
    std::signal(SIGXFSZ, SIG_DFL);
    struct rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0)
        return false;
    limit.rlim_cur = bytes;
    return setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

bool becomeNobody() { return setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0; }

struct stat statOf(const QString &path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st;
}

} // namespace

class TestSaveText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void bytes_data();
    void bytes();
    void replacesLongerFile();
    void keepsPermissions();
    void leavesNothingBeside();
    void writesThroughLink();

    void missingFolder();
    void targetIsFolder();
    void readOnlyFile();
    void readOnlyFileSystem();
    void lockedFolder();
    void hardLinks();
    void replaceRefusedAtTheLastMoment_data();
    void replaceRefusedAtTheLastMoment();
    void ownerKept();
    void otherUsersFiles();

    void sizeLimit_data();
    void sizeLimit();
    void fullDisk_data();
    void fullDisk();
    void faultySink_data();
    void faultySink();
    void relativePathInMessage();

    void fiftyMegabytes();

    void ownFileNeverThroughLink_data();
    void ownFileNeverThroughLink();
    void ownFileNamedLikeFolder();
    void removeOwnFile_data();
    void removeOwnFile();
    void pageTemporaryIsPrivateUntilItHasTheMode();
    void leftoverTemporaryFiles();

    void copyMakesFoldersAndReplaces();
    void failedCopyLeavesTheOldFile();

private:
    QTemporaryDir m_dir;
};

void TestSaveText::initTestCase() { QVERIFY(m_dir.isValid()); }

void TestSaveText::bytes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("empty") << QString() << QByteArray("");
    QTest::newRow("mixed breaks") << u"a\rb\nc\r\n"_s << QByteArray("a\r\nb\r\nc\r\n");
    QTest::newRow("LF only") << u"a\nb\nc"_s << QByteArray("a\r\nb\r\nc\r\n");
    QTest::newRow("no break at the end") << u"abc"_s << QByteArray("abc\r\n");
    QTest::newRow("one break at the end") << u"abc\n"_s << QByteArray("abc\r\n");
    QTest::newRow("CR LF CR LF at the end") << u"a\r\n\r\n"_s << QByteArray("a\r\n\r\n");
    QTest::newRow("LF CR is two breaks") << u"a\n\rb"_s << QByteArray("a\r\n\r\nb\r\n");
    QTest::newRow("lone LF") << u"\n"_s << QByteArray("\r\n");
    QTest::newRow("lone CR") << u"\r"_s << QByteArray("\r\n");
    QTest::newRow("CR CR") << u"\r\r"_s << QByteArray("\r\n\r\n");
    QTest::newRow("NUL ends the text") << (u"ab"_s + QChar(0) + u"cd\n"_s) << QByteArray("ab\r\n");
    QTest::newRow("NUL first") << (QString(QChar(0)) + u"x"_s) << QByteArray("");
    QTest::newRow("UTF-8") << u"é漢😀"_s << QByteArray("\xC3\xA9\xE6\xBC\xA2\xF0\x9F\x98\x80\r\n");
    QTest::newRow("lone surrogates") << (u"a"_s + QChar(0xD800) + u"b"_s + QChar(0xDC00))
                                     << QByteArray("a\xEF\xBF\xBD"
                                                   "b\xEF\xBF\xBD\r\n");
    QTest::newRow("long ASCII lines") << (QString(37, u'x') + u"\n"_s + QString(9, u'y') + u"\r"_s + QString(16, u'z'))
                                      << QByteArray(QByteArray(37, 'x') + "\r\n" + QByteArray(9, 'y') + "\r\n"
                                                    + QByteArray(16, 'z') + "\r\n");
    QTest::newRow("template line")
        << u"<!DOCTYPE html><html><head><meta charset=\"utf-8\"><base href=\"file:///C:/Tools/folio/\"><title>folio</title></head><body><p>&nbsp;</p></body></html>"_s
        << QByteArray(
               "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><base "
               "href=\"file:///C:/Tools/folio/\"><title>folio</title></head><body><p>&nbsp;</p></body></html>\r\n");
}

void TestSaveText::bytes()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    const QString path = m_dir.filePath(u"bytes.html"_s);
    SaveTextAsUTF8(path, text);
    QCOMPARE(readAll(path), QByteArray("\xEF\xBB\xBF") + bytes);
    QCOMPARE(EncodedTextSize(text), 3 + bytes.size());
}

void TestSaveText::replacesLongerFile()
{
    const QString path = m_dir.filePath(u"longer.html"_s);
    writeRaw(path, QByteArray(10000, 'o'));
    SaveTextAsUTF8(path, u"short"_s);
    QCOMPARE(readAll(path), QByteArray("\xEF\xBB\xBFshort\r\n"));
}

void TestSaveText::keepsPermissions()
{
    const QString path = m_dir.filePath(u"mode.html"_s);
    writeRaw(path, "old");
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    const QFile::Permissions before = QFile::permissions(path);
    SaveTextAsUTF8(path, u"new"_s);
    QCOMPARE(readAll(path), QByteArray("\xEF\xBB\xBFnew\r\n"));
    QCOMPARE(QFile::permissions(path), before);
}

void TestSaveText::leavesNothingBeside()
{
    QTemporaryDir dir;
    SaveTextAsUTF8(dir.filePath(u"a.html"_s), u"x"_s);
    SaveTextAsUTF8(dir.filePath(u"a.html"_s), u"y"_s);
    QCOMPARE(entries(dir.path()), QStringList{u"a.html"_s});
}

void TestSaveText::writesThroughLink()
{
    // A symbolic link stays a link; the file it leads to gets the text. A link to a file not yet
    // made makes that file.
    QTemporaryDir dir;
    writeRaw(dir.filePath(u"real.html"_s), "old");
    QVERIFY(QFile::link(dir.filePath(u"real.html"_s), dir.filePath(u"link.html"_s)));
    QVERIFY(QFile::link(dir.filePath(u"later.html"_s), dir.filePath(u"dangling.html"_s)));
    SaveTextAsUTF8(dir.filePath(u"link.html"_s), u"new"_s);
    SaveTextAsUTF8(dir.filePath(u"dangling.html"_s), u"made"_s);
    QVERIFY(QFileInfo(dir.filePath(u"link.html"_s)).isSymLink());
    QVERIFY(QFileInfo(dir.filePath(u"dangling.html"_s)).isSymLink());
    QCOMPARE(readAll(dir.filePath(u"real.html"_s)), QByteArray("\xEF\xBB\xBFnew\r\n"));
    QCOMPARE(readAll(dir.filePath(u"later.html"_s)), QByteArray("\xEF\xBB\xBFmade\r\n"));
    QCOMPARE(entries(dir.path()), (QStringList{u"dangling.html"_s, u"later.html"_s, u"link.html"_s, u"real.html"_s}));
}

void TestSaveText::missingFolder()
{
    const QString path = m_dir.filePath(u"no such folder/x.html"_s);
    QCOMPARE(saveHere(path, u"x"_s).message, cannotCreate(path, ENOENT));
    QVERIFY(!QFile::exists(path));
}

void TestSaveText::targetIsFolder()
{
    const QString path = m_dir.filePath(u"a folder"_s);
    QVERIFY(QDir().mkpath(path + u"/inner"_s));
    const Outcome o = saveHere(path, u"x"_s);
    QCOMPARE(o.kind, u"create"_s);
    QCOMPARE(o.message, cannotCreate(path, EISDIR));
    QVERIFY(QFileInfo(path).isDir());
    QCOMPARE(entries(path), QStringList{u"inner"_s});
}

void TestSaveText::readOnlyFile()
{
    // No write permission: never replaced, by root neither, although the folder would allow it.
    QTemporaryDir dir;
    const QString path = dir.filePath(u"page.html"_s);
    const QByteArray old("old");
    writeRaw(path, old);
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    const Outcome o = saveHere(path, u"new"_s);
    QCOMPARE(o.kind, u"create"_s);
    QCOMPARE(o.message, cannotCreate(path, EACCES));
    QCOMPARE(readAll(path), old);
    QCOMPARE(entries(dir.path()), QStringList{u"page.html"_s});
}

void TestSaveText::readOnlyFileSystem()
{
    SmallFileSystem fs(u"size=64k"_s);
    SKIP_UNLESS_MOUNTED(fs);
    const QString path = fs.filePath(u"page.html"_s);
    const QByteArray old("old");
    writeRaw(path, old);
    QVERIFY(fs.makeReadOnly());
    const QString fresh = fs.filePath(u"new.html"_s);
    QCOMPARE(saveHere(path, u"new"_s).message, cannotCreate(path, EROFS));
    QCOMPARE(saveHere(fresh, u"new"_s).message, cannotCreate(fresh, EROFS));
    QCOMPARE(readAll(path), old);
    QCOMPARE(entries(fs.path()), QStringList{u"page.html"_s});
}

void TestSaveText::lockedFolder()
{
    // A folder that takes no new file: an existing writable file is cut and written again in
    // place; a new file cannot be made.
    QTemporaryDir outer;
    const QString folder = outer.filePath(u"locked"_s);
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + u"/page.html"_s;
    writeRaw(path, QByteArray(5000, 'o'));
    const ino_t inode = statOf(path).st_ino;
    WriteProtection protection(folder);
    if (!protection.active())
        QSKIP("cannot make a folder read-only here (chattr unavailable or unsupported)");
    QCOMPARE(saveHere(path, u"new content"_s).kind, u"ok"_s);
    QCOMPARE(readAll(path), QByteArray("\xEF\xBB\xBFnew content\r\n"));
    QCOMPARE(statOf(path).st_ino, inode);

    const QString fresh = folder + u"/new.html"_s;
    const Outcome o = saveHere(fresh, u"x"_s);
    QCOMPARE(o.kind, u"create"_s);
    QVERIFY2(o.message == cannotCreate(fresh, EACCES) || o.message == cannotCreate(fresh, EPERM),
             qPrintable(o.message));
    QCOMPARE(entries(folder), QStringList{u"page.html"_s});
}

void TestSaveText::hardLinks()
{
    // Every name of a file with several links sees the new text: the file keeps its inode.
    QTemporaryDir dir;
    const QString a = dir.filePath(u"a.html"_s), b = dir.filePath(u"b.html"_s);
    writeRaw(a, QByteArray(3000, 'o'));
    QCOMPARE(::link(QFile::encodeName(a).constData(), QFile::encodeName(b).constData()), 0);
    SaveTextAsUTF8(b, u"shorter"_s);
    QCOMPARE(readAll(a), QByteArray("\xEF\xBB\xBFshorter\r\n"));
    SaveTextAsUTF8(a, QString(9000, u'l'));
    QCOMPARE(readAll(b), QByteArray("\xEF\xBB\xBF") + QByteArray(9000, 'l') + "\r\n");
    QCOMPARE(statOf(a).st_ino, statOf(b).st_ino);
    QCOMPARE(statOf(a).st_nlink, nlink_t(2));
    QCOMPARE(entries(dir.path()), (QStringList{u"a.html"_s, u"b.html"_s}));
}

void TestSaveText::replaceRefusedAtTheLastMoment_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("replaced") << u"replaced"_s;
    QTest::newRow("rewritten in place (several links)") << u"in place"_s;
    QTest::newRow("new file") << u"new"_s;
}

void TestSaveText::replaceRefusedAtTheLastMoment()
{
    // Asked after the new bytes are ready (in place: before the first one): a no writes nothing and
    // leaves nothing beside; a yes writes as usual.
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"page.html"_s);
    QStringList names;
    if (kind != u"new"_s) {
        writeRaw(path, "another program's");
        names << u"page.html"_s;
    }
    if (kind == u"in place"_s) {
        QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(dir.filePath(u"b.html"_s)).constData()),
                 0);
        names << u"b.html"_s;
    }
    names.sort();
    int asked = 0;
    QVERIFY(!SaveTextAsUTF8(path, u"mine"_s, nullptr, [&] {
        ++asked;
        return false;
    }));
    QCOMPARE(asked, 1);
    QCOMPARE(entries(dir.path()), names);
    if (kind != u"new"_s)
        QCOMPARE(readAll(path), QByteArray("another program's"));
    QVERIFY(SaveTextAsUTF8(path, u"mine"_s, nullptr, [] { return true; }));
    QCOMPARE(readAll(path), QByteArray("\xEF\xBB\xBFmine\r\n"));
}

void TestSaveText::ownerKept()
{
    // Root saving another user's file leaves it that user's, with its mode.
    if (geteuid() != 0)
        QSKIP("needs root to give a file to another user");
    QTemporaryDir dir;
    const QString path = dir.filePath(u"theirs.html"_s);
    writeRaw(path, "old");
    QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    SaveTextAsUTF8(path, u"new"_s);
    const struct stat st = statOf(path);
    QCOMPARE(readAll(path), QByteArray("\xEF\xBB\xBFnew\r\n"));
    QCOMPARE(st.st_uid, uid_t(65534));
    QCOMPARE(st.st_gid, gid_t(65534));
    QCOMPARE(st.st_mode & 07777, mode_t(0640));
    QCOMPARE(entries(dir.path()), QStringList{u"theirs.html"_s});
}

void TestSaveText::otherUsersFiles()
{
    // An ordinary user (a child process that has become uid 65534) saving where modes apply.
    if (geteuid() != 0)
        QSKIP("needs root to run a save as another user");
    QTemporaryDir dir;
    // Root's folder: the user may enter it, not write it.
    QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);

    // The user's own file in root's folder: written in place, still theirs.
    const QString own = dir.filePath(u"own.html"_s);
    writeRaw(own, "old");
    QCOMPARE(::chown(QFile::encodeName(own).constData(), 65534, 65534), 0);
    QCOMPARE(saveInChild(own, u"new"_s, becomeNobody).kind, u"ok"_s);
    QCOMPARE(readAll(own), QByteArray("\xEF\xBB\xBFnew\r\n"));
    QCOMPARE(statOf(own).st_uid, uid_t(65534));

    // A new file there cannot be made.
    const QString fresh = dir.filePath(u"fresh.html"_s);
    const Outcome denied = saveInChild(fresh, u"x"_s, becomeNobody);
    QCOMPARE(denied.kind, u"create"_s);
    QCOMPARE(denied.message, cannotCreate(fresh, EACCES));

    // Root's file that the user may write, in a folder the user may write: the user cannot give
    // a new file to root, so it is rewritten in place and stays root's.
    const QString shared = dir.filePath(u"sub/shared.html"_s);
    QVERIFY(QDir().mkpath(dir.filePath(u"sub"_s)));
    QCOMPARE(::chmod(QFile::encodeName(dir.filePath(u"sub"_s)).constData(), 0777), 0);
    writeRaw(shared, "old");
    QCOMPARE(::chmod(QFile::encodeName(shared).constData(), 0666), 0);
    QCOMPARE(saveInChild(shared, u"new"_s, becomeNobody).kind, u"ok"_s);
    QCOMPARE(readAll(shared), QByteArray("\xEF\xBB\xBFnew\r\n"));
    QCOMPARE(statOf(shared).st_uid, uid_t(0));
    QCOMPARE(statOf(shared).st_mode & 07777, mode_t(0666));

    // Root's read-only file: refused.
    const QString locked = dir.filePath(u"sub/locked.html"_s);
    writeRaw(locked, "old");
    QCOMPARE(::chmod(QFile::encodeName(locked).constData(), 0644), 0);
    QCOMPARE(saveInChild(locked, u"new"_s, becomeNobody).message, cannotCreate(locked, EACCES));
    QCOMPARE(readAll(locked), QByteArray("old"));
    QCOMPARE(entries(dir.filePath(u"sub"_s)), (QStringList{u"locked.html"_s, u"shared.html"_s}));
}

void TestSaveText::sizeLimit_data()
{
    QTest::addColumn<qsizetype>("bytes");
    QTest::addColumn<qsizetype>("limit");
    QTest::addColumn<bool>("linked");
    for (qsizetype bytes : {qsizetype(6), qsizetype(4096), qsizetype(16384), qsizetype(16385), qsizetype(1 << 20),
                            qsizetype((1 << 20) + 4), qsizetype((1 << 20) + 1)}) {
        for (qsizetype limit : {qsizetype(0), qsizetype(3), bytes / 2, bytes - 1}) {
            if (limit >= bytes || (limit == 3 && bytes / 2 == 3))
                continue;
            for (bool linked : {false, true})
                QTest::addRow("%lld bytes, limit %lld%s", qlonglong(bytes), qlonglong(limit),
                              linked ? ", in place" : "")
                    << bytes << limit << linked;
        }
    }
}

void TestSaveText::sizeLimit()
{
    // A file size limit stops the write at the given byte, as a full disk does: the save fails
    // with the stream error, whatever the size, and the old file stays as it was.
    QFETCH(qsizetype, bytes);
    QFETCH(qsizetype, limit);
    QFETCH(bool, linked);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"page.html"_s);
    const QByteArray old("\xEF\xBB\xBFold content\r\n");
    writeRaw(path, old);
    QStringList names{u"page.html"_s};
    if (linked) { // a second name makes the writer work in place
        QCOMPARE(
            ::link(QFile::encodeName(path).constData(), QFile::encodeName(dir.filePath(u"other.html"_s)).constData()),
            0);
        names.prepend(u"other.html"_s);
    }
    const Outcome o = saveInChild(path, QString(bytes - 5, u'x'), [limit] { return limitFileSize(rlim_t(limit)); });
    QCOMPARE(o.kind, u"stream"_s);
    QCOMPARE(o.message, cannotWrite(path, EFBIG));
    QCOMPARE(readAll(path), old);
    QCOMPARE(entries(dir.path()), names);

    // The same limit with room for the whole file lets it through.
    const Outcome fits = saveInChild(path, QString(bytes - 5, u'x'), [bytes] { return limitFileSize(rlim_t(bytes)); });
    QCOMPARE(fits.kind, u"ok"_s);
    QCOMPARE(QFileInfo(path).size(), bytes);
}

void TestSaveText::fullDisk_data()
{
    QTest::addColumn<qsizetype>("bytes");
    QTest::addColumn<bool>("linked");
    for (qsizetype bytes :
         {qsizetype(6), qsizetype(4096), qsizetype(16384), qsizetype(16385), qsizetype((1 << 20) + 1)})
        for (bool linked : {false, true})
            QTest::addRow("%lld bytes%s", qlonglong(bytes), linked ? ", in place" : "") << bytes << linked;
}

void TestSaveText::fullDisk()
{
    // A 12 KB page on a full file system: no save that needs more room succeeds, and the page
    // stays byte for byte.
    QFETCH(qsizetype, bytes);
    QFETCH(bool, linked);
    SmallFileSystem fs(u"size=256k"_s);
    SKIP_UNLESS_MOUNTED(fs);
    const QString path = fs.filePath(u"doc.html"_s);
    QByteArray old = "\xEF\xBB\xBF" + QByteArray(12 * 1024 - 5, 'o') + "\r\n";
    writeRaw(path, old);
    QStringList names{u"doc.html"_s, u"filler"_s};
    if (linked) {
        QCOMPARE(
            ::link(QFile::encodeName(path).constData(), QFile::encodeName(fs.filePath(u"twin.html"_s)).constData()), 0);
        names += u"twin.html"_s;
    }
    fs.fill();
    const QString text(bytes - 5, u'x');
    const Outcome o = saveHere(path, text);
    if (linked && bytes <= old.size()) {
        // In place, the new bytes fit in the blocks the page already has.
        QCOMPARE(o.kind, u"ok"_s);
        QCOMPARE(QFileInfo(path).size(), bytes);
    } else {
        QCOMPARE(o.kind, u"stream"_s);
        QCOMPARE(o.message, cannotWrite(path, ENOSPC));
        QCOMPARE(readAll(path), old);
    }
    QCOMPARE(entries(fs.path()), names);
}

// A sink that takes bytes until a given total and then fails, or fails when finishing.
class FaultySink : public ByteSink {
public:
    FaultySink(qsizetype failAt, bool failFinish) : m_failAt(failAt), m_failFinish(failFinish) {}
    int put(const char *data, qsizetype size) override
    {
        if (m_finished || m_failed)
            qFatal("put after the end or after a failure");
        const qsizetype room = m_failAt < 0 ? size : std::min(size, m_failAt - bytes.size());
        bytes.append(data, room);
        if (room < size) {
            m_failed = true;
            return ENOSPC;
        }
        return 0;
    }
    int finish() override
    {
        if (m_finished || m_failed)
            qFatal("finish twice or after a failure");
        m_finished = true;
        return m_failFinish ? EIO : 0;
    }
    QByteArray bytes;

private:
    qsizetype m_failAt;
    bool m_failFinish;
    bool m_finished = false;
    bool m_failed = false;
};

void TestSaveText::faultySink_data()
{
    QTest::addColumn<qsizetype>("bytes");
    QTest::addColumn<qsizetype>("failAt"); // -1: never
    QTest::addColumn<bool>("failFinish");
    QTest::addColumn<int>("error");
    for (qsizetype bytes : {qsizetype(6), qsizetype(16385), qsizetype((1 << 20) + 3), qsizetype((1 << 20) + 4)}) {
        QTest::addRow("%lld bytes, all taken", qlonglong(bytes)) << bytes << qsizetype(-1) << false << 0;
        QTest::addRow("%lld bytes, finish fails", qlonglong(bytes)) << bytes << qsizetype(-1) << true << EIO;
        for (qsizetype at : {qsizetype(0), qsizetype(2), qsizetype(3), bytes - 1})
            QTest::addRow("%lld bytes, fails at %lld", qlonglong(bytes), qlonglong(at))
                << bytes << at << false << ENOSPC;
    }
}

void TestSaveText::faultySink()
{
    // The writer reports every refused byte and a failed finish, and never goes on after one.
    QFETCH(qsizetype, bytes);
    QFETCH(qsizetype, failAt);
    QFETCH(bool, failFinish);
    QFETCH(int, error);
    FaultySink sink(failAt, failFinish);
    const QString path = u"/p/doc.html"_s;
    QString message;
    try {
        WriteTextAsUTF8(sink, QString(bytes - 5, u'x'), path);
    } catch (const StreamWriteError &e) {
        message = e.message();
    }
    QCOMPARE(message, error ? cannotWrite(path, error) : QString());
    const QByteArray whole = "\xEF\xBB\xBF" + QByteArray(bytes - 5, 'x') + "\r\n";
    QCOMPARE(sink.bytes, failAt < 0 ? whole : whole.left(failAt));
}

void TestSaveText::relativePathInMessage()
{
    // The message names the full path even when a relative one was given.
    const QString saved = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir.path()));
    const QString message = saveHere(u"missing/./x.html"_s, u"x"_s).message;
    QDir::setCurrent(saved);
    QCOMPARE(message, cannotCreate(QDir(m_dir.path()).canonicalPath() + u"/missing/x.html"_s, ENOENT));
}

void TestSaveText::fiftyMegabytes()
{
    // 50 MB of text: Japanese and ASCII lines with LF ends.
    const QString line = u"<p>日本語のテキスト and some ASCII text, contenteditable=\"true\"</p>\n"_s;
    QString text;
    text.reserve(50'000'000);
    while (text.size() + line.size() <= 50'000'000)
        text += line;
    QByteArray lineBytes = line.toUtf8();
    lineBytes.chop(1);
    lineBytes += "\r\n";
    const qsizetype lines = text.size() / line.size();

    const QString path = m_dir.filePath(u"big.html"_s);
    QElapsedTimer timer;
    timer.start();
    SaveTextAsUTF8(path, text);
    const qint64 ms = timer.elapsed();
    qInfo("50 MB text (%lld characters) written in %lld ms", qlonglong(text.size()), qlonglong(ms));

    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.size(), 3 + lines * lineBytes.size());
    QCOMPARE(f.read(3), QByteArray("\xEF\xBB\xBF"));
    QCOMPARE(f.read(lineBytes.size()), lineBytes);
    QVERIFY(f.seek(f.size() - lineBytes.size()));
    QCOMPARE(f.readAll(), lineBytes);
}

// What an attacker (or an earlier run) may have left at the name of one of the editor's files, in
// `dir` beside a file "victim.html" and a folder "folder" holding "inner.html" that must survive.
static bool plantAt(const QString &existing, const QString &own, const QTemporaryDir &dir)
{
    const QString victim = dir.filePath(u"victim.html"_s);
    const QString folder = dir.filePath(u"folder"_s);
    writeRaw(victim, "victim");
    if (!QDir().mkpath(folder))
        return false;
    writeRaw(folder + u"/inner.html"_s, "inner");
    const QByteArray ownName = QFile::encodeName(own);
    if (existing == u"file")
        writeRaw(own, "old");
    else if (existing == u"link file")
        return QFile::link(victim, own);
    else if (existing == u"link missing")
        return QFile::link(dir.filePath(u"missing.html"_s), own);
    else if (existing == u"link nowhere")
        return QFile::link(dir.filePath(u"no folder/missing.html"_s), own);
    else if (existing == u"link folder")
        return QFile::link(folder, own);
    else if (existing == u"link loop")
        return ::symlink(ownName.constData(), ownName.constData()) == 0;
    else if (existing == u"hard link")
        return ::link(QFile::encodeName(victim).constData(), ownName.constData()) == 0;
    else if (existing == u"folder")
        return QDir().mkpath(own);
    return true;
}

// The editor's own files replace whatever has their name, a link to anything included, and are
// private whatever the umask.
void TestSaveText::ownFileNeverThroughLink_data()
{
    QTest::addColumn<QString>("existing"); // what has the name before
    QTest::newRow("nothing") << "none";
    QTest::newRow("own file") << "file";
    QTest::newRow("link to a file") << "link file";
    QTest::newRow("link to a missing file") << "link missing";
    QTest::newRow("link into a missing folder") << "link nowhere";
    QTest::newRow("link to a folder") << "link folder";
    QTest::newRow("link to itself") << "link loop";
    QTest::newRow("second name of a file") << "hard link";
}

void TestSaveText::ownFileNeverThroughLink()
{
    QFETCH(QString, existing);
    QTemporaryDir dir;
    const QString own = dir.filePath(u"_preview_temp.html"_s);
    const QString victim = dir.filePath(u"victim.html"_s);
    const QString folder = dir.filePath(u"folder"_s);
    const QByteArray ownName = QFile::encodeName(own);
    QVERIFY(plantAt(existing, own, dir));

    const mode_t mask = ::umask(0); // the most open umask: the file is private all the same
    QString error;
    try {
        SaveOwnTextAsUTF8(own, u"typed"_s);
    } catch (const Error &e) {
        error = e.message();
    }
    ::umask(mask);
    QCOMPARE(error, QString());

    struct stat st {};
    QCOMPARE(::lstat(ownName.constData(), &st), 0);
    QVERIFY(S_ISREG(st.st_mode));
    QCOMPARE(st.st_mode & 07777, mode_t(0600));
    QCOMPARE(st.st_nlink, nlink_t(1));
    QCOMPARE(readAll(own), QByteArray("\xEF\xBB\xBFtyped\r\n"));
    QCOMPARE(readAll(victim), QByteArray("victim"));
    QVERIFY(!QFileInfo::exists(dir.filePath(u"missing.html"_s)));
    QVERIFY(!QFileInfo::exists(dir.filePath(u"no folder"_s)));
    QCOMPARE(entries(folder), QStringList{u"inner.html"_s});
    QCOMPARE(entries(dir.path()), (QStringList{u"_preview_temp.html"_s, u"folder"_s, u"victim.html"_s}));
}

void TestSaveText::ownFileNamedLikeFolder()
{
    QTemporaryDir dir;
    const QString own = dir.filePath(u"_unsaved_draft.html"_s);
    QVERIFY(QDir().mkpath(own));
    try {
        SaveOwnTextAsUTF8(own, u"x"_s);
        QFAIL("written over a folder");
    } catch (const FileCreateError &e) {
        QCOMPARE(e.message(), cannotCreate(own, EISDIR));
    }
    QVERIFY(QFileInfo(own).isDir());
    QCOMPARE(entries(dir.path()), QStringList{u"_unsaved_draft.html"_s});
}

// Deleting one of the editor's files deletes a link of that name itself, never what it leads to.
void TestSaveText::removeOwnFile_data()
{
    QTest::addColumn<QString>("existing");
    QTest::addColumn<bool>("removed");
    QTest::newRow("file") << "file" << true;
    QTest::newRow("link to a file") << "link file" << true;
    QTest::newRow("link to a folder") << "link folder" << true;
    QTest::newRow("dangling link") << "link missing" << true;
    QTest::newRow("folder") << "folder" << false;
    QTest::newRow("nothing") << "none" << false;
}

void TestSaveText::removeOwnFile()
{
    QFETCH(QString, existing);
    QFETCH(bool, removed);
    QTemporaryDir dir;
    const QString own = dir.filePath(u"_preview_temp.html"_s);
    const QString victim = dir.filePath(u"victim.html"_s);
    const QString folder = dir.filePath(u"folder"_s);
    QVERIFY(plantAt(existing, own, dir));
    QCOMPARE(RemoveOwnFile(own), removed);
    QCOMPARE(QFileInfo(own).exists() || QFileInfo(own).isSymLink(), existing == u"folder");
    QCOMPARE(readAll(victim), QByteArray("victim"));
    QCOMPARE(readAll(folder + u"/inner.html"_s), QByteArray("inner"));
}

// The temporary file of a private page is never readable by others, also not before it has the
// page's mode: a writer killed in the middle leaves it as it was made.
void TestSaveText::pageTemporaryIsPrivateUntilItHasTheMode()
{
    QTemporaryDir dir;
    const QString page = dir.filePath(u"private.html"_s);
    writeRaw(page, "secret");
    QVERIFY(QFile::setPermissions(page, QFile::ReadOwner | QFile::WriteOwner));
    const mode_t mask = ::umask(0);
    const Outcome o = saveInChild(page, QString(20000, u'x'), [] { return dieAtFileSize(100); });
    ::umask(mask);
    QCOMPARE(o.kind, u"child died"_s);
    const QStringList left = entries(dir.path()).filter(u".tmp"_s);
    QCOMPARE(left.size(), 1);
    QCOMPARE(statOf(dir.filePath(left.first())).st_mode & 07777, mode_t(0600));
    QCOMPARE(readAll(page), QByteArray("secret"));
}

// Leftovers of writes whose process has gone go; those of writes still running, and files that
// are not the writer's, stay.
void TestSaveText::leftoverTemporaryFiles()
{
    QTemporaryDir dir;
    // Two writers killed in the middle of their writes: a new file and one replacing a page.
    writeRaw(dir.filePath(u"page.html"_s), "page");
    for (const QString &name : {u"new.html"_s, u"page.html"_s})
        QCOMPARE(saveInChild(dir.filePath(name), QString(5000, u'x'), [] { return dieAtFileSize(10); }).kind,
                 u"child died"_s);
    QCOMPARE(entries(dir.path()).filter(u".folio-"_s).size(), 2);
    // A write that is still running holds its file's lock.
    const QString running = dir.filePath(u".folio-running1.tmp"_s);
    writeRaw(running, "half");
    int held = ::open(QFile::encodeName(running).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(held >= 0);
    const auto release = qScopeGuard([&held] {
        if (held >= 0)
            ::close(held);
    });
    QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);
    // Not the writer's.
    writeRaw(dir.filePath(u"victim.html"_s), "victim");
    QVERIFY(QFile::link(dir.filePath(u"victim.html"_s), dir.filePath(u".folio-link.tmp"_s)));
    writeRaw(dir.filePath(u".folio-notes.txt"_s), "notes");
    writeRaw(dir.filePath(u".folio-my.notes.tmp"_s), "notes");
    QVERIFY(QDir().mkpath(dir.filePath(u".folio-folder.tmp"_s)));

    QCOMPARE(RemoveLeftoverTemporaryFiles(dir.path()), 2);
    QCOMPARE(entries(dir.path()),
             (QStringList{u".folio-folder.tmp"_s, u".folio-link.tmp"_s, u".folio-my.notes.tmp"_s, u".folio-notes.txt"_s,
                          u".folio-running1.tmp"_s, u"page.html"_s, u"victim.html"_s}));
    QCOMPARE(readAll(dir.filePath(u"victim.html"_s)), QByteArray("victim"));
    QCOMPARE(readAll(dir.filePath(u"page.html"_s)), QByteArray("page"));
    // Once that write has ended too, its file goes.
    ::close(std::exchange(held, -1));
    QCOMPARE(RemoveLeftoverTemporaryFiles(dir.path()), 1);
    QVERIFY(!QFileInfo::exists(running));
}

void TestSaveText::copyMakesFoldersAndReplaces()
{
    QTemporaryDir dir;
    const QByteArray bytes("\x89PNG\r\n\x1a\n\0binary\r\nbytes", 22);
    writeRaw(dir.filePath(u"a.png"_s), bytes);
    // The folders on the way are made; the bytes are copied as they are (no text format).
    CopyFileReplacing(dir.filePath(u"a.png"_s), dir.filePath(u"out/images/a.png"_s));
    QCOMPARE(readAll(dir.filePath(u"out/images/a.png"_s)), bytes);
    // A longer file is replaced whole, a link by a file of its own, never written through.
    writeRaw(dir.filePath(u"out/b.png"_s), QByteArray(100, 'x'));
    writeRaw(dir.filePath(u"elsewhere.png"_s), "keep");
    QVERIFY(QFile::link(dir.filePath(u"elsewhere.png"_s), dir.filePath(u"out/c.png"_s)));
    CopyFileReplacing(dir.filePath(u"a.png"_s), dir.filePath(u"out/b.png"_s));
    CopyFileReplacing(dir.filePath(u"a.png"_s), dir.filePath(u"out/c.png"_s));
    QCOMPARE(readAll(dir.filePath(u"out/b.png"_s)), bytes);
    QCOMPARE(readAll(dir.filePath(u"out/c.png"_s)), bytes);
    QVERIFY(!QFileInfo(dir.filePath(u"out/c.png"_s)).isSymLink());
    QCOMPARE(readAll(dir.filePath(u"elsewhere.png"_s)), QByteArray("keep"));
    QCOMPARE(entries(dir.filePath(u"out"_s)), (QStringList{u"b.png"_s, u"c.png"_s, u"images"_s}));
}

void TestSaveText::failedCopyLeavesTheOldFile()
{
    QTemporaryDir dir;
    writeRaw(dir.filePath(u"old.png"_s), "old");
    // A source that cannot be read, and one that is a folder (read fails part-way).
    QVERIFY(QDir().mkpath(dir.filePath(u"folder.png"_s)));
    for (const QString &source : {dir.filePath(u"missing.png"_s), dir.filePath(u"folder.png"_s)}) {
        try {
            CopyFileReplacing(source, dir.filePath(u"old.png"_s));
            QFAIL("copied from what cannot be read");
        } catch (const FileCreateError &e) {
            QVERIFY2(e.message().contains(u"を読み込めません"_s), qPrintable(e.message()));
        }
        QCOMPARE(readAll(dir.filePath(u"old.png"_s)), QByteArray("old"));
    }
    QCOMPARE(entries(dir.path()), (QStringList{u"folder.png"_s, u"old.png"_s}));
}

QTEST_GUILESS_MAIN(TestSaveText)
#include "tst_savetext.moc"
