#pragma once
// The one file writer (SaveTextAsUTF8) and its parts: the byte format, the sink the bytes go
// through, and the texts of its errors. The sink is an interface so that the format and
// the failure rules can be driven with faults (tests, fuzzing) exactly as the writer uses them.

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <functional>

namespace folio {

// The names of the writer's temporary files: prefix, letters and digits, suffix.
inline constexpr char kTemporaryPrefix[] = ".folio-";
inline constexpr char kTemporarySuffix[] = ".tmp";

// A fingerprint of a file's bytes, to tell later whether the file still holds them: the same bytes
// give the same result however they are cut into pieces. Only for this process (never stored).
class ContentDigest {
public:
    void add(const char *data, qsizetype size);
    QByteArray result() const;

private:
    void addBlock(const char *data, qsizetype size);
    static constexpr qsizetype kBlock = qsizetype(1) << 16;
    size_t m_state = 0x51af0d3c27e4b96bu;
    qint64 m_length = 0;
    QByteArray m_pending; // the beginning of the next block
};

// Writes text as BOM + UTF-8 with CR LF after every line (the last included), stopping at the first
// NUL, and returns only once the bytes are on disk. A file is replaced atomically (on failure the
// old file is unchanged) and keeps its owner, group and mode; a file with several links, or in a
// folder that takes no temporary file, is rewritten in place. A file without write permission is
// never replaced. Throws FileCreateError ("ファイル "%s" を作成できません。%s") or StreamWriteError.
// `digest`, when given, takes every byte written (FileRecord::ofWritten), so that nothing has to
// read or encode them again. `mayReplace`, when given, is asked last, just before the file is
// replaced (once the new bytes wait beside it): when it says no, nothing is written and the result
// is false (another program changed the file during the save, say).
bool SaveTextAsUTF8(const QString &path, const QString &text, ContentDigest *digest = nullptr,
                    const std::function<bool()> &mayReplace = {});

// The same format for the editor's own files (draft, preview, recovery): always a fresh file of
// this process, private (0600), renamed over the name; whatever has the name, a symbolic link
// included, is replaced and never followed. A folder of that name is an error. Same errors.
void SaveOwnTextAsUTF8(const QString &path, const QString &text, ContentDigest *digest = nullptr);
// Writes bytes as they are into a new file at path (durable before it returns), only where nothing
// has the name yet: false, and nothing written, when the name is taken (a link included). The
// bytes go into a temporary file beside it that then gets the name, so the name never shows part
// of the file. Throws FileCreateError or StreamWriteError as SaveTextAsUTF8 does; a failed write
// leaves no file.
bool CreateNewFile(const QString &path, const QByteArray &bytes);
// CreateNewFile with text in the writer's format (SaveTextAsUTF8's bytes).
bool CreateNewTextFile(const QString &path, const QString &text);
// Copies the bytes of `source` to `destination` as they are, through a temporary file beside it
// that is renamed over the name once whole and on disk: a failed copy leaves what had the name. A
// link of that name is replaced, never followed. Missing folders on the way are made. Throws
// FileCreateError (also when the source cannot be read: "ファイル "%s" を読み込めません。%s") or
// StreamWriteError.
void CopyFileReplacing(const QString &source, const QString &destination);
// Deletes one of the editor's own files; a link is deleted itself, never what it leads to, and a
// folder is left alone. False when nothing was deleted.
bool RemoveOwnFile(const QString &path);
// Deletes the temporary files the writer left in `folder` when its process ended in the middle of
// a write; those of writes still running (in any process) are left alone. Returns how many went.
int RemoveLeftoverTemporaryFiles(const QString &folder);

// Receives the bytes of one file.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    // 0 when all `size` bytes were taken, else the errno value of the failure.
    virtual int put(const char *data, qsizetype size) = 0;
    // Makes what was put durable (for a file: the last bytes written, fsync, close); 0 or the
    // errno value of the failure. Called once, after the last put.
    virtual int finish() = 0;
};

// Puts the byte order mark and the text (UTF-8, CR LF after every line, the last included, up to
// the first NUL) into sink, then finishes it. Stops at the first failure and throws
// StreamWriteError naming `pathForMessage` and the cause; returns only when every byte was taken
// and finish() succeeded.
void WriteTextAsUTF8(ByteSink &sink, QStringView text, const QString &pathForMessage);

// The number of bytes WriteTextAsUTF8 puts for text, the mark included.
qint64 EncodedTextSize(QStringView text);

// The cause of a failed file operation (an errno value) in Japanese where the editor knows it,
// otherwise the system's own description.
QString FileErrorText(int error);

// "ストリーム書き込みエラー。ファイル "<path>" に書き込めません (<cause>)"; without a known cause
// (error 0) the part in brackets is left out.
QString StreamWriteMessage(const QString &path, int error);

} // namespace folio
