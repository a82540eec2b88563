#include "recovery.h"

#include "errors/errors.h"
#include "textfile.h"
#include "workspace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QUrl>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace folio {

namespace {
const QString HeaderStart = QStringLiteral("<!--folio-recovery ");
const QString HeaderEnd = QStringLiteral("-->");
const QString PaneStart = QStringLiteral("<!--folio-pane ");

QString prefix() { return QString::fromLatin1(RecoveryStore::kPrefix); }
QString suffix() { return QString::fromLatin1(RecoveryStore::kSuffix); }

std::optional<QString> readText(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = f.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    // The writer ends every line with CR LF; the markup had plain line feeds.
    return QString::fromUtf8(bytes).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// A lock file made by this process is as private as the editor's other files.
void makePrivate(const QString &file)
{
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
    }
}

bool lock(QLockFile &lock, const QString &file)
{
    if (!lock.tryLock(0))
        return false;
    makePrivate(file);
    return true;
}

// Another session's lock, taken when its owner is gone (or it has none). Never stale by age alone:
// a live editor keeps its lock however long it runs.
std::shared_ptr<QLockFile> claim(const QString &lockFile)
{
    auto claimed = std::make_shared<QLockFile>(lockFile);
    claimed->setStaleLockTime(0);
    if (!lock(*claimed, lockFile))
        return nullptr;
    return claimed;
}
} // namespace

QString RecoveryText(const QString &documentPath, const QString &markup, const std::optional<QString> &pane)
{
    QString text = HeaderStart + QString::fromLatin1(QUrl::toPercentEncoding(documentPath)) + HeaderEnd + u'\n';
    if (pane)
        text += PaneStart + QString::fromLatin1(QUrl::toPercentEncoding(*pane)) + HeaderEnd + u'\n';
    return text + markup;
}

bool ParseRecoveryText(const QString &text, QString *documentPath, QString *markup, std::optional<QString> *pane)
{
    if (!text.startsWith(HeaderStart))
        return false;
    const qsizetype end = text.indexOf(u'\n');
    const QStringView header = end < 0 ? QStringView(text) : QStringView(text).left(end);
    if (!header.endsWith(HeaderEnd))
        return false;
    const QStringView encoded = header.mid(HeaderStart.size(), header.size() - HeaderStart.size() - HeaderEnd.size());
    *documentPath = QUrl::fromPercentEncoding(encoded.toLatin1());
    qsizetype from = end < 0 ? text.size() : end + 1;
    if (pane)
        pane->reset();
    if (QStringView(text).mid(from).startsWith(PaneStart)) {
        const qsizetype paneEnd = text.indexOf(u'\n', from);
        const QStringView line = QStringView(text).mid(from, (paneEnd < 0 ? text.size() : paneEnd) - from);
        if (line.endsWith(HeaderEnd)) {
            if (pane)
                *pane = QUrl::fromPercentEncoding(
                    line.mid(PaneStart.size(), line.size() - PaneStart.size() - HeaderEnd.size()).toLatin1());
            from = paneEnd < 0 ? text.size() : paneEnd + 1;
        }
    }
    *markup = text.mid(from);
    if (markup->endsWith(u'\n'))
        markup->chop(1); // the writer's line end after the last line
    return true;
}

RecoveryStore::RecoveryStore(QString folder) : m_folder(std::move(folder))
{
    // The process id names the owner; the start time keeps a reused id from meeting an old file.
    m_session = QStringLiteral("%1-%2")
                    .arg(QCoreApplication::applicationPid())
                    .arg(QString::number(QDateTime::currentMSecsSinceEpoch(), 36));
    const QString base = QDir(m_folder).filePath(prefix() + m_session);
    m_file = base + suffix();
    m_lockFile = base + QStringLiteral(".lock");
    m_lock = std::make_unique<QLockFile>(m_lockFile);
    m_lock->setStaleLockTime(0);
    lock(*m_lock, m_lockFile); // a folder that cannot take it cannot take the recovery file either
    m_worker = std::thread([this] { work(); });
}

RecoveryStore::~RecoveryStore()
{
    {
        const std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    m_changed.notify_all();
    m_worker.join(); // after the tasks asked
    RemoveOwnFile(m_file);
    m_lock->unlock();
}

void RecoveryStore::run(std::function<void()> task)
{
    {
        const std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_changed.notify_all();
}

void RecoveryStore::work()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_ending || !m_tasks.empty(); });
        if (m_tasks.empty())
            return;
        auto task = std::move(m_tasks.front());
        lock.unlock();
        task();
        task = nullptr; // what it holds goes before anyone learns it has ended
        lock.lock();
        m_tasks.pop_front();
        m_changed.notify_all();
    }
}

void RecoveryStore::keepFolder()
{
    if (QFileInfo::exists(m_lockFile))
        return;
    // The workspace folder was removed while the editor ran (or never made): made again, and the
    // lock with it before the file, so that no other editor takes a live session's file.
    QDir().mkpath(m_folder);
    m_lock->unlock();
    lock(*m_lock, m_lockFile);
}

void RecoveryStore::write(const QString &documentPath, QString markup, std::function<void(QString)> done,
                          std::optional<QString> pane)
{
    run([this, documentPath, markup = std::move(markup), done = std::move(done), pane = std::move(pane)] {
        QString error;
        try {
            keepFolder();
            SaveOwnTextAsUTF8(m_file, RecoveryText(documentPath, markup, pane));
        } catch (const Error &e) {
            error = e.message();
        } catch (const std::exception &e) {
            error = QString::fromLocal8Bit(e.what());
        }
        if (done)
            done(error);
    });
}

void RecoveryStore::remove()
{
    run([file = m_file] { RemoveOwnFile(file); });
}

void RecoveryStore::waitForDone()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_tasks.empty(); });
}

void RecoveryStore::release()
{
    waitForDone();
    QFile::rename(m_file, QDir(m_folder).filePath(prefix() + m_session + QStringLiteral("-kept") + suffix()));
}

std::optional<RecoveryStore::Orphan> RecoveryStore::own()
{
    waitForDone();
    const auto text = readText(m_file);
    Orphan o;
    if (!text || !ParseRecoveryText(*text, &o.documentPath, &o.markup, &o.pane))
        return std::nullopt;
    o.file = m_file;
    o.written = QFileInfo(m_file).lastModified();
    return o;
}

QList<RecoveryStore::Orphan> RecoveryStore::claimOrphans()
{
    QList<Orphan> found;
    const QDir dir(m_folder);
    const QFileInfoList entries = dir.entryInfoList({prefix() + u'*' + suffix()}, QDir::Files | QDir::Hidden,
                                                    QDir::Time);
    for (const QFileInfo &info : entries) {
        if (info.absoluteFilePath() == QFileInfo(m_file).absoluteFilePath())
            continue;
        const QString base = info.absoluteFilePath().chopped(suffix().size());
        auto lock = claim(base + QStringLiteral(".lock"));
        if (!lock)
            continue; // its editor is still running
        const auto text = readText(info.absoluteFilePath());
        Orphan o;
        if (!text || !ParseRecoveryText(*text, &o.documentPath, &o.markup, &o.pane))
            continue; // not one of ours: left alone, and the lock goes with `lock`
        o.file = info.absoluteFilePath();
        o.written = info.lastModified();
        o.lock = std::move(lock);
        found.append(std::move(o));
    }
    // Locks left by sessions that ended before writing anything.
    for (const QFileInfo &info : dir.entryInfoList({prefix() + QStringLiteral("*.lock")}, QDir::Files | QDir::Hidden)) {
        const QString base = info.absoluteFilePath().chopped(5);
        if (QFileInfo::exists(base + suffix()) || m_file.startsWith(base + u'.'))
            continue;
        if (auto lock = claim(info.absoluteFilePath()))
            lock->unlock();
    }
    return found;
}

void RecoveryStore::adopt(Orphan &orphan)
{
    waitForDone();
    RemoveOwnFile(m_file);
    if (QFile::rename(orphan.file, m_file))
        orphan.file = m_file;
    if (orphan.lock)
        orphan.lock->unlock();
    orphan.lock.reset();
}

void RecoveryStore::discard(Orphan &orphan)
{
    RemoveOwnFile(orphan.file);
    if (orphan.lock)
        orphan.lock->unlock();
    orphan.lock.reset();
}

} // namespace folio
