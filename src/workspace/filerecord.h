#pragma once
// What the editor last read from or wrote to a file, so that a save can tell whether another
// program has changed the file since. Pure QtCore and the system's stat(); no widgets, no engine.
//
// The file's identity (device, inode), size and times decide where they can. Where they cannot
// (the file changed within the file system's timestamp granularity of the record, or only its
// times changed), the content decides: a digest is kept for exactly those records.

#include "textfile.h"

#include <QByteArray>
#include <QHash>
#include <QString>

namespace folio {

class FileRecord {
public:
    enum class Disk {
        Unchanged, // as recorded (or not to be told apart from it: the write reports what fails)
        Changed,   // replaced, resized, rewritten, or created since
        Missing,   // deleted since: nothing on disk to lose
    };

    // Knows no file.
    FileRecord() = default;
    // The file as it is on disk now (after it was read).
    static FileRecord ofFile(const QString &path);
    // The file just written by SaveTextAsUTF8, with the digest the writer took of its bytes.
    static FileRecord ofWritten(const QString &path, const ContentDigest &written);

    bool isNull() const { return m_path.isEmpty(); }
    const QString &path() const { return m_path; }
    bool hasDigest() const { return !m_digest.isEmpty(); }

    // The file now against the record. A null record tells nothing: Unchanged.
    Disk compare() const;

    // Modification times this close to the moment of the record may still change without moving
    // (coarse timestamps: 2 s on FAT, 1 s on some network file systems).
    static constexpr qint64 kRacyNs = 2'000'000'000;

private:
    static FileRecord metadataOf(const QString &path);

    QString m_path;
    bool m_existed = false;
    quint64 m_device = 0, m_inode = 0;
    qint64 m_size = -1;
    qint64 m_mtimeNs = 0, m_ctimeNs = 0;
    bool m_racy = false; // the times were within kRacyNs of the moment of the record
    QByteArray m_digest; // empty: the metadata decide alone
};

// The editor's own files (draft, preview) that this process wrote: at the end only those go, and
// only while they still hold what it wrote. A file of the same name that another program (another
// instance of the editor, say) made or changed is left alone.
class OwnFiles {
public:
    // SaveOwnTextAsUTF8, and the file is remembered as this process's.
    void write(const QString &path, const QString &text);
    // Deletes the file when this process wrote it and it is still as written (a link is never
    // followed); false when nothing was deleted.
    bool removeIfStillOurs(const QString &path);

private:
    QHash<QString, FileRecord> m_written;
};

} // namespace folio
