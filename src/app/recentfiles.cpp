#include "recentfiles.h"

#include "errors/errors.h"
#include "workspace/textfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>

namespace folio {

namespace {

// Pages of one site often share a name (index.html): the item names the folder too, shortened in
// its middle.
QString itemText(const QString &path)
{
    const QFileInfo info(path);
    QString folder = QDir::toNativeSeparators(info.absolutePath());
    if (folder.size() > 60)
        folder = folder.left(20) + QStringLiteral("…") + folder.right(39);
    return QStringLiteral("%1  (%2)").arg(info.fileName(), folder);
}

QString cleanPath(const QString &path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }
} // namespace

RecentFiles::RecentFiles(QMenu *menu, const QString &file, QObject *parent)
    : QObject(parent), m_menu(menu), m_file(file)
{
    fillMenu();
}

QStringList RecentFiles::files() const
{
    // One path a line, as the editor's own files are written.
    QFile f(m_file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(f.read(1 << 20));
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    QStringList list = text.split(QStringLiteral("\r\n"));
    list.removeAll(QString());
    list.removeDuplicates();
    return list.mid(0, MaxFiles);
}

void RecentFiles::add(const QString &path)
{
    if (path.isEmpty() || path.contains(u'\n') || path.contains(u'\r'))
        return; // a name that cannot stand on a line of its own is not kept
    const QString clean = cleanPath(path);
    QStringList list = files();
    list.removeAll(clean);
    list.prepend(clean);
    store(list.mid(0, MaxFiles));
}

void RecentFiles::remove(const QString &path)
{
    QStringList list = files();
    if (list.removeAll(cleanPath(path)) > 0)
        store(list);
}

void RecentFiles::clear() { store({}); }

void RecentFiles::store(const QStringList &files)
{
    try {
        // Private: the list names the user's pages.
        SaveOwnTextAsUTF8(m_file, files.join(QStringLiteral("\r\n")));
    } catch (const Error &) {
        // Only a convenience: the list in the menu stays as it was.
    }
    fillMenu();
}

void RecentFiles::fillMenu()
{
    if (!m_menu)
        return;
    m_menu->clear();
    const QStringList list = files();
    int number = 0;
    for (const QString &path : list) {
        ++number;
        // "&1" gives the item its number key; "&&" keeps an ampersand of a name as it is.
        QString name = itemText(path);
        name.replace(u'&', QStringLiteral("&&"));
        const QString prefix = number < 10 ? QStringLiteral("&%1 ").arg(number) : QStringLiteral("1&0 ");
        QAction *action = m_menu->addAction(prefix + name);
        action->setToolTip(QDir::toNativeSeparators(path));
        action->setStatusTip(QDir::toNativeSeparators(path));
        connect(action, &QAction::triggered, this, [this, path] { Q_EMIT fileChosen(path); });
    }
    if (list.isEmpty())
        m_menu->addAction(QStringLiteral("(なし)"))->setEnabled(false);
    m_menu->addSeparator();
    QAction *clearAction = m_menu->addAction(QStringLiteral("一覧を消去"));
    clearAction->setEnabled(!list.isEmpty());
    connect(clearAction, &QAction::triggered, this, &RecentFiles::clear);
    m_menu->setToolTipsVisible(true);
}

} // namespace folio
