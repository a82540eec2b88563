#include "recovery.h"

#include "workspace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QUrl>

#include <algorithm>

namespace folio {

namespace {
const QString HeaderStart = QStringLiteral("<!--folio-recovery ");
const QString HeaderEnd = QStringLiteral("-->");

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

// Another session's lock, taken when its owner is gone (or it has none). Never stale by age alone:
// a live editor keeps its lock however long it runs.
std::shared_ptr<QLockFile> claim(const QString &lockFile)
{
    auto lock = std::make_shared<QLockFile>(lockFile);
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0))
        return nullptr;
    return lock;
}
} // namespace

QString RecoveryText(const QString &documentPath, const QString &markup)
{
    return HeaderStart + QString::fromLatin1(QUrl::toPercentEncoding(documentPath)) + HeaderEnd + u'\n' + markup;
}

bool ParseRecoveryText(const QString &text, QString *documentPath, QString *markup)
{
    if (!text.startsWith(HeaderStart))
        return false;
    const qsizetype end = text.indexOf(u'\n');
    const QStringView header = end < 0 ? QStringView(text) : QStringView(text).left(end);
    if (!header.endsWith(HeaderEnd))
        return false;
    const QStringView encoded = header.mid(HeaderStart.size(), header.size() - HeaderStart.size() - HeaderEnd.size());
    *documentPath = QUrl::fromPercentEncoding(encoded.toLatin1());
    *markup = end < 0 ? QString() : text.mid(end + 1);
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
    m_lock = std::make_unique<QLockFile>(base + QStringLiteral(".lock"));
    m_lock->setStaleLockTime(0);
    m_lock->tryLock(0); // a folder that cannot take it cannot take the recovery file either
    m_worker.setMaxThreadCount(1);
}

RecoveryStore::~RecoveryStore()
{
    m_worker.waitForDone();
    QFile::remove(m_file);
    m_lock->unlock();
}

void RecoveryStore::write(const QString &documentPath, QString markup)
{
    m_worker.start([file = m_file, documentPath, markup = std::move(markup)] {
        try {
            SaveTextAsUTF8(file, RecoveryText(documentPath, markup));
        } catch (...) {
        }
    });
}

void RecoveryStore::remove()
{
    m_worker.start([file = m_file] { QFile::remove(file); });
}

void RecoveryStore::waitForDone() { m_worker.waitForDone(); }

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
    if (!text || !ParseRecoveryText(*text, &o.documentPath, &o.markup))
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
        if (!text || !ParseRecoveryText(*text, &o.documentPath, &o.markup))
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
    QFile::remove(m_file);
    if (QFile::rename(orphan.file, m_file))
        orphan.file = m_file;
    if (orphan.lock)
        orphan.lock->unlock();
    orphan.lock.reset();
}

void RecoveryStore::discard(Orphan &orphan)
{
    QFile::remove(orphan.file);
    if (orphan.lock)
        orphan.lock->unlock();
    orphan.lock.reset();
}

} // namespace folio
