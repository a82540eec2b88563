#pragma once
// A small file system of the test's own (tmpfs), for saves on a full or read-only disk.

#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <sys/mount.h>

namespace folio::test {

// A small tmpfs mounted for one test, unmounted by the destructor.
class SmallFileSystem {
public:
    // On a temporary folder of its own, or on the existing folder `at`.
    explicit SmallFileSystem(const QString &options, const QString &at = QString())
        : m_path(at.isEmpty() ? m_dir.path() : at)
    {
        if (at.isEmpty() && !m_dir.isValid())
            return;
        m_mounted = ::mount("folio-test", QFile::encodeName(m_path).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                            options.toLatin1().constData())
                    == 0;
        if (!m_mounted)
            m_why = qt_error_string(errno);
    }
    ~SmallFileSystem()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }
    QString why() const { return m_why; }
    QString path() const { return m_path; }
    QString filePath(const QString &name) const { return m_path + u'/' + name; }
    bool makeReadOnly()
    {
        return ::mount(nullptr, QFile::encodeName(m_path).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    // Fills every free block with a file of its own.
    void fill()
    {
        QFile filler(filePath(QStringLiteral("filler")));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return;
        const QByteArray block(1024, 'f');
        while (filler.write(block) == block.size()) {
        }
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
    bool m_mounted = false;
    QString m_why;
};

#define SKIP_UNLESS_MOUNTED(fs)                                                                                        \
    if (!(fs).mounted())                                                                                               \
    QSKIP(qPrintable(QStringLiteral("cannot mount a small tmpfs here (needs root with mount rights): ") + (fs).why()))

} // namespace folio::test
