#include "filerecord.h"

#include <QFile>
#include <memory>

#include <cerrno>
#include <ctime>
#include <sys/stat.h>

namespace folio {

namespace {

struct Stat {
    int error = 0; // errno of a failed stat, else 0
    struct stat st = {};
};

Stat statOf(const QString &path)
{
    Stat s;
    if (::stat(QFile::encodeName(path).constData(), &s.st) != 0)
        s.error = errno;
    return s;
}

qint64 nanoseconds(const struct timespec &t) { return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

qint64 nowNs()
{
    struct timespec t = {};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return nanoseconds(t);
}

// The digest of the file's bytes; empty when it cannot be read.
QByteArray digestOfFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    constexpr qsizetype kRead = qsizetype(1) << 20;
    std::unique_ptr<char[]> buffer(new char[kRead]);
    ContentDigest digest;
    for (;;) {
        const qint64 n = file.read(buffer.get(), kRead);
        if (n < 0)
            return {};
        if (n == 0)
            return digest.result();
        digest.add(buffer.get(), n);
    }
}
} // namespace

FileRecord FileRecord::metadataOf(const QString &path)
{
    FileRecord r;
    r.m_path = path;
    const Stat s = statOf(path);
    if (s.error != 0)
        return r; // nothing there (or nothing to look at): any file found later is another's
    r.m_existed = true;
    r.m_device = quint64(s.st.st_dev);
    r.m_inode = quint64(s.st.st_ino);
    r.m_size = qint64(s.st.st_size);
    r.m_mtimeNs = nanoseconds(s.st.st_mtim);
    r.m_ctimeNs = nanoseconds(s.st.st_ctim);
    // Any later write moves the modification time, unless it lands in the same tick: only a
    // fresh modification time leaves a change unseen (the change time then moves in step).
    r.m_racy = r.m_mtimeNs > nowNs() - kRacyNs;
    return r;
}

FileRecord FileRecord::ofFile(const QString &path)
{
    FileRecord r = metadataOf(path);
    // A file changed just now can change again without its times moving.
    if (r.m_racy)
        r.m_digest = digestOfFile(path);
    return r;
}

FileRecord FileRecord::ofWritten(const QString &path, const ContentDigest &written)
{
    FileRecord r = metadataOf(path);
    if (r.m_existed)
        r.m_digest = written.result();
    return r;
}

FileRecord::Disk FileRecord::compare() const
{
    if (isNull())
        return Disk::Unchanged;
    const Stat s = statOf(m_path);
    if (s.error == ENOENT || s.error == ENOTDIR)
        return Disk::Missing;
    if (s.error != 0)
        return Disk::Unchanged; // cannot be looked at: the write says what is wrong
    if (!m_existed || quint64(s.st.st_dev) != m_device || quint64(s.st.st_ino) != m_inode
        || qint64(s.st.st_size) != m_size)
        return Disk::Changed;
    const bool sameTimes = nanoseconds(s.st.st_mtim) == m_mtimeNs && nanoseconds(s.st.st_ctim) == m_ctimeNs;
    if (sameTimes && !m_racy)
        return Disk::Unchanged;
    if (!hasDigest())
        return sameTimes ? Disk::Unchanged : Disk::Changed;
    // Times alone cannot tell: the content does.
    return digestOfFile(m_path) == m_digest ? Disk::Unchanged : Disk::Changed;
}

void OwnFiles::write(const QString &path, const QString &text)
{
    m_written.remove(path); // a failed write leaves nothing known to be ours
    ContentDigest digest;
    SaveOwnTextAsUTF8(path, text, &digest);
    m_written.insert(path, FileRecord::ofWritten(path, digest));
}

bool OwnFiles::removeIfStillOurs(const QString &path)
{
    const auto written = m_written.constFind(path);
    if (written == m_written.cend())
        return false;
    // What is at the name now must be the very file written, not a link that leads to it.
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)
        || written->compare() != FileRecord::Disk::Unchanged)
        return false;
    m_written.erase(written);
    return RemoveOwnFile(path);
}

} // namespace folio
