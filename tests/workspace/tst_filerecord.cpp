// Whether a file has changed on disk since the editor read or wrote it.

#include "workspace/filerecord.h"
#include "workspace/textfile.h"
#include "workspace/workspace.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

using namespace folio;

Q_DECLARE_METATYPE(folio::FileRecord::Disk)

namespace {
using Disk = FileRecord::Disk;

void writeRaw(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Sets the file's modification time `daysAgo` days back (0: leaves it as the last write made it).
void age(const QString &path, int daysAgo)
{
    if (daysAgo == 0)
        return;
    struct timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= daysAgo * 86400;
    times[1] = times[0];
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

struct timespec mtimeOf(const QString &path)
{
    struct stat st = {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mtim;
}
} // namespace

class TestFileRecord : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void changesSince_data();
    void changesSince();
    void nullRecordTellsNothing();
    void ownFilesGoOnlyWhileAsWritten_data();
    void ownFilesGoOnlyWhileAsWritten();
};

// Each change another program can make, to a file recorded long after its last change and to one
// recorded right after it (where the times cannot tell and the content must), and to a file the
// editor has just written itself, small or spanning many of the writer's pieces.
void TestFileRecord::changesSince_data()
{
    // "old", "fresh" (read), "written" or "written large" (by the editor)
    QTest::addColumn<QString>("recorded");
    QTest::addColumn<QString>("change");
    QTest::addColumn<Disk>("expected");
    for (const char *recorded : {"old", "fresh", "written", "written large"}) {
        QTest::addRow("%s, untouched", recorded) << recorded << "none" << Disk::Unchanged;
        QTest::addRow("%s, same size, other bytes", recorded) << recorded << "rewrite" << Disk::Changed;
        QTest::addRow("%s, same size, other bytes, time put back", recorded)
            << recorded << "rewrite keep time" << Disk::Changed;
        QTest::addRow("%s, longer", recorded) << recorded << "append" << Disk::Changed;
        QTest::addRow("%s, replaced by an equal copy", recorded) << recorded << "replace" << Disk::Changed;
        QTest::addRow("%s, deleted", recorded) << recorded << "delete" << Disk::Missing;
        QTest::addRow("%s, folder gone", recorded) << recorded << "delete folder" << Disk::Missing;
    }
    // Only the times moved: without the content to compare, a changed time counts as a change.
    QTest::newRow("old, same bytes written again") << "old"
                                                   << "same bytes" << Disk::Changed;
    QTest::newRow("fresh, same bytes written again") << "fresh"
                                                     << "same bytes" << Disk::Unchanged;
    QTest::newRow("written, same bytes written again") << "written"
                                                       << "same bytes" << Disk::Unchanged;
    QTest::newRow("written large, same bytes written again") << "written large"
                                                             << "same bytes" << Disk::Unchanged;
    QTest::newRow("missing, then created") << "missing"
                                           << "create" << Disk::Changed;
    QTest::newRow("missing, still missing") << "missing"
                                            << "none" << Disk::Missing;
}

void TestFileRecord::changesSince()
{
    QFETCH(QString, recorded);
    QFETCH(QString, change);
    QFETCH(Disk, expected);
    QTemporaryDir dir;
    const QString folder = dir.filePath("pages");
    QVERIFY(QDir().mkpath(folder));
    const QString file = folder + "/page.html";
    // A large text's bytes are not cut where the writer cuts them when the file is read back.
    const int repeat = recorded.endsWith("large") ? 200'000 : 1;
    const QString text = QStringLiteral("<p>ページ</p>").repeated(repeat);
    const QByteArray bytes = "\xEF\xBB\xBF" + QByteArray("<p>\xE3\x83\x9A\xE3\x83\xBC\xE3\x82\xB8</p>").repeated(repeat)
                             + "\r\n";

    FileRecord record;
    if (recorded.startsWith("written")) {
        ContentDigest digest;
        SaveTextAsUTF8(file, text, &digest);
        QCOMPARE(QFile(file).size(), bytes.size()); // the bytes below are the writer's
        record = FileRecord::ofWritten(file, digest);
        QVERIFY(record.hasDigest());
    } else if (recorded == "missing") {
        record = FileRecord::ofFile(file);
    } else {
        writeRaw(file, bytes);
        age(file, recorded == "old" ? 3 : 0);
        record = FileRecord::ofFile(file);
        QCOMPARE(record.hasDigest(), recorded == "fresh");
    }
    QCOMPARE(record.path(), file);

    const struct timespec before = mtimeOf(file);
    if (change == "rewrite" || change == "rewrite keep time") {
        // One tag in the middle of the file.
        QByteArray other = bytes;
        other.replace(other.lastIndexOf("<p>", other.size() / 2), 3, "<b>");
        writeRaw(file, other);
        if (change == "rewrite keep time") {
            const struct timespec times[2] = {before, before};
            QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0), 0);
        }
    } else if (change == "append") {
        QFile f(file);
        QVERIFY(f.open(QIODevice::Append));
        f.write("x");
    } else if (change == "replace") {
        writeRaw(file + ".new", bytes);
        const struct timespec times[2] = {before, before};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(file + ".new").constData(), times, 0), 0);
        QVERIFY(::rename(QFile::encodeName(file + ".new").constData(), QFile::encodeName(file).constData()) == 0);
    } else if (change == "delete") {
        QVERIFY(QFile::remove(file));
    } else if (change == "delete folder") {
        QVERIFY(QDir(folder).removeRecursively());
    } else if (change == "same bytes") {
        writeRaw(file, bytes);
        age(file, 1); // the time surely moved
    } else if (change == "create") {
        writeRaw(file, bytes);
    }
    QCOMPARE(record.compare(), expected);
}

void TestFileRecord::nullRecordTellsNothing()
{
    QVERIFY(FileRecord().isNull());
    QCOMPARE(FileRecord().compare(), Disk::Unchanged);
}

// The editor's own files go at the end only when this process wrote them and nothing changed them.
void TestFileRecord::ownFilesGoOnlyWhileAsWritten_data()
{
    QTest::addColumn<QString>("after"); // what happens to the file after the editor wrote it
    QTest::addColumn<bool>("removed");
    QTest::newRow("untouched") << "" << true;
    QTest::newRow("written again by the editor") << "again" << true;
    QTest::newRow("never written by this process") << "never" << false;
    QTest::newRow("rewritten in place by another program") << "rewritten" << false;
    QTest::newRow("replaced by another program") << "replaced" << false;
    QTest::newRow("replaced by a link to what was written") << "link" << false;
    QTest::newRow("deleted") << "deleted" << false;
}

void TestFileRecord::ownFilesGoOnlyWhileAsWritten()
{
    QFETCH(QString, after);
    QFETCH(bool, removed);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("_unsaved_draft.html"));
    OwnFiles own;
    if (after == u"never")
        writeRaw(path, "another editor's draft");
    else
        own.write(path, QStringLiteral("<p>draft</p>"));
    if (after == u"again") {
        own.write(path, QStringLiteral("<p>draft, longer</p>"));
    } else if (after == u"rewritten") {
        writeRaw(path, "\xEF\xBB\xBF<p>DRAFT</p>\r\n"); // the same size, the same inode
    } else if (after == u"replaced") {
        writeRaw(dir.filePath(QStringLiteral("other")), "other");
        QCOMPARE(::rename(QFile::encodeName(dir.filePath(QStringLiteral("other"))).constData(),
                          QFile::encodeName(path).constData()),
                 0);
    } else if (after == u"link") {
        QVERIFY(QFile::rename(path, dir.filePath(QStringLiteral("moved"))));
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("moved")), path));
    } else if (after == u"deleted") {
        QVERIFY(QFile::remove(path));
    }
    QCOMPARE(own.removeIfStillOurs(path), removed);
    QCOMPARE(QFileInfo::exists(path) || QFileInfo(path).isSymLink(), !removed && after != u"deleted");
    if (after == u"link")
        QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("moved"))));
}

QTEST_GUILESS_MAIN(TestFileRecord)
#include "tst_filerecord.moc"
