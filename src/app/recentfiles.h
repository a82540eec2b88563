#pragma once
// The recent-files list: up to ten pages loaded or saved, newest first, kept across runs in a
// private file beside the workspace folder (each copy of the program keeps its own), and shown as
// a submenu of the File menu.

#include <QObject>
#include <QStringList>

class QMenu;

namespace folio {

class RecentFiles : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxFiles = 10;

    // Keeps the list in `file`; fills `menu` now and whenever the list changes.
    RecentFiles(QMenu *menu, const QString &file, QObject *parent = nullptr);

    QStringList files() const;
    // The path goes to the top (once, by its absolute, clean form).
    void add(const QString &path);
    void remove(const QString &path);
    void clear();

Q_SIGNALS:
    void fileChosen(const QString &path);

private:
    void store(const QStringList &files);
    void fillMenu();
    QMenu *m_menu;
    QString m_file;
};

} // namespace folio
