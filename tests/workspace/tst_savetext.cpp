// The one file writer: exact bytes, atomic replacement, and its errors.

#include "workspace/errors.h"
#include "workspace/workspace.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

using namespace folio;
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
    return u"ファイル \""_s + path + u"\" を作成できません。"_s + qt_error_string(error);
}

// Makes a file or folder unwritable for this process: by its mode for an ordinary user, by the
// immutable attribute for root (whom modes do not stop). Undone by the destructor.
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

    void missingFolder();
    void targetIsFolder();
    void readOnlyFolder();
    void readOnlyFile();
    void writeStopsPartWay();
    void relativePathInMessage();

    void fiftyMegabytes();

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

void TestSaveText::missingFolder()
{
    const QString path = m_dir.filePath(u"no such folder/x.html"_s);
    try {
        SaveTextAsUTF8(path, u"x"_s);
        QFAIL("no error");
    } catch (const FileCreateError &e) {
        QCOMPARE(e.message(), cannotCreate(path, ENOENT));
    }
    QVERIFY(!QFile::exists(path));
}

void TestSaveText::targetIsFolder()
{
    const QString path = m_dir.filePath(u"a folder"_s);
    QVERIFY(QDir().mkpath(path + u"/inner"_s));
    try {
        SaveTextAsUTF8(path, u"x"_s);
        QFAIL("no error");
    } catch (const FileCreateError &e) {
        QCOMPARE(e.message(), cannotCreate(path, EISDIR));
    }
    QVERIFY(QFileInfo(path).isDir());
    QCOMPARE(entries(path), QStringList{u"inner"_s});
}

void TestSaveText::readOnlyFolder()
{
    QTemporaryDir outer;
    const QString folder = outer.filePath(u"locked"_s);
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + u"/page.html"_s;
    const QByteArray old("\xEF\xBB\xBFold content\r\n");
    writeRaw(path, old);
    WriteProtection protection(folder);
    if (!protection.active())
        QSKIP("cannot make a folder read-only here (chattr unavailable or unsupported)");
    try {
        SaveTextAsUTF8(path, u"new content"_s);
        QFAIL("no error");
    } catch (const FileCreateError &e) {
        QVERIFY2(e.message().startsWith(u"ファイル \""_s + path + u"\" を作成できません。"_s), qPrintable(e.message()));
        QVERIFY(e.message().size() > path.size() + 16); // the system's description follows
    }
    QCOMPARE(readAll(path), old);
    QCOMPARE(entries(folder), QStringList{u"page.html"_s});
}

void TestSaveText::readOnlyFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"page.html"_s);
    const QByteArray old("old");
    writeRaw(path, old);
    {
        WriteProtection protection(path);
        if (!protection.active())
            QSKIP("cannot make a file read-only here (chattr unavailable or unsupported)");
        try {
            SaveTextAsUTF8(path, u"new"_s);
            QFAIL("no error");
        } catch (const FileCreateError &e) {
            QCOMPARE(e.message(), cannotCreate(path, EACCES));
        }
    }
    QCOMPARE(readAll(path), old);
    QCOMPARE(entries(dir.path()), QStringList{u"page.html"_s});
}

void TestSaveText::writeStopsPartWay()
{
    // A file size limit makes the write fail part-way, as a full disk does.
    QTemporaryDir dir;
    const QString path = dir.filePath(u"page.html"_s);
    const QByteArray old("\xEF\xBB\xBFold content\r\n");
    writeRaw(path, old);

    struct rlimit saved;
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    limited.rlim_cur = 256 * 1024;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
    QString message;
    bool streamError = false;
    try {
        SaveTextAsUTF8(path, QString(4 * 1024 * 1024, u'x'));
    } catch (const StreamWriteError &e) {
        streamError = true;
        message = e.message();
    } catch (const Error &e) {
        message = e.message();
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    QVERIFY2(streamError, qPrintable(message));
    QCOMPARE(message, u"ストリーム書き込みエラー"_s);
    QCOMPARE(readAll(path), old);
    QCOMPARE(entries(dir.path()), QStringList{u"page.html"_s});
}

void TestSaveText::relativePathInMessage()
{
    // The message names the full path even when a relative one was given.
    const QString saved = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir.path()));
    QString message;
    try {
        SaveTextAsUTF8(u"missing/./x.html"_s, u"x"_s);
    } catch (const FileCreateError &e) {
        message = e.message();
    }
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

QTEST_GUILESS_MAIN(TestSaveText)
#include "tst_savetext.moc"
