#include "textfile.h"
#include "errors/errors.h"
#include "workspace.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace folio {

namespace {

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Encodes UTF-16 as UTF-8, every line break (CR, LF, CR LF) as CR LF, and ends the last line;
// the text ends at its first NUL. Hands the bytes to `sink` in chunks of about a megabyte; a sink
// that returns false stops the encoding, and encode() then returns false.
class CrLfUtf8Encoder {
public:
    static constexpr qsizetype kChunk = 1 << 20;

    template <typename Sink>
    static bool encode(QStringView text, Sink &&sink)
    {
        std::unique_ptr<char[]> buffer(new char[kChunk + 64]);
        char *const begin = buffer.get();
        char *const limit = begin + kChunk;
        char *out = begin;
        const char16_t *const start = text.utf16();
        const char16_t *p = start;
        const char16_t *stop = start + text.size(); // the first NUL, or the end
#if defined(__SSE2__)
        const __m128i highMask = _mm_set1_epi16(short(0xFF80));
        const __m128i cr = _mm_set1_epi16(13);
        const __m128i lf = _mm_set1_epi16(10);
        const __m128i zero = _mm_setzero_si128();
        // 0xFFFF for each character that is ASCII, no line break and no NUL.
        auto plain = [&](__m128i v) {
            const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(v, highMask), zero);
            const __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, cr), _mm_cmpeq_epi16(v, lf)),
                                                 _mm_cmpeq_epi16(v, zero));
            return _mm_andnot_si128(special, ascii);
        };
#endif
        while (p < stop) {
            if (out >= limit) {
                if (!sink(begin, out - begin))
                    return false;
                out = begin;
            }
#if defined(__SSE2__)
            // Sixteen characters at a time while they are plain; of a block that holds another
            // character, its plain beginning.
            if (stop - p >= 16) {
                const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
                const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 8));
                const unsigned mask = unsigned(_mm_movemask_epi8(_mm_packs_epi16(plain(v0), plain(v1))));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_packus_epi16(v0, v1));
                const int count = __builtin_ctz(~mask); // 16 when all are plain
                out += count;
                p += count;
                if (count == 16)
                    continue;
            }
#endif
            // One character; a run of non-ASCII characters goes on here without the vector test.
            for (;;) {
                const char16_t c = *p++;
                if (c < 0x80) {
                    if (c == u'\r') {
                        *out++ = '\r';
                        *out++ = '\n';
                        if (p < stop && *p == u'\n')
                            ++p;
                    } else if (c == u'\n') {
                        *out++ = '\r';
                        *out++ = '\n';
                    } else if (c == 0) {
                        stop = p - 1;
                        break;
                    } else {
                        *out++ = char(c);
                    }
                } else if (c < 0x800) {
                    *out++ = char(0xC0 | (c >> 6));
                    *out++ = char(0x80 | (c & 0x3F));
                } else if (isHighSurrogate(c) && p < stop && isLowSurrogate(*p)) {
                    const char32_t u = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(*p++) - 0xDC00);
                    *out++ = char(0xF0 | (u >> 18));
                    *out++ = char(0x80 | ((u >> 12) & 0x3F));
                    *out++ = char(0x80 | ((u >> 6) & 0x3F));
                    *out++ = char(0x80 | (u & 0x3F));
                } else if (isHighSurrogate(c) || isLowSurrogate(c)) {
                    *out++ = char(0xEF); // a lone surrogate is written as U+FFFD
                    *out++ = char(0xBF);
                    *out++ = char(0xBD);
                } else {
                    *out++ = char(0xE0 | (c >> 12));
                    *out++ = char(0x80 | ((c >> 6) & 0x3F));
                    *out++ = char(0x80 | (c & 0x3F));
                }
                if (p >= stop || *p < 0x80 || out >= limit)
                    break;
            }
        }
        // The last line gets its line end; an empty text stays empty.
        if (stop > start && stop[-1] != u'\r' && stop[-1] != u'\n') {
            *out++ = '\r';
            *out++ = '\n';
        }
        return out == begin || sink(begin, out - begin);
    }
};

// Writes to a file descriptor, which it owns. Every byte goes straight to the system, so a failure
// is seen at the write that meets it and nothing is left in a buffer to fail later.
class FileSink final : public ByteSink {
public:
    // `truncate`: the file may hold older, longer content that is cut after the new bytes.
    FileSink(int fd, bool truncate) : m_fd(fd), m_truncate(truncate) {}
    ~FileSink() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileSink(const FileSink &) = delete;
    FileSink &operator=(const FileSink &) = delete;

    int put(const char *data, qsizetype size) override
    {
        while (size > 0) {
            const ssize_t n = ::write(m_fd, data, size_t(size));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            if (n == 0)
                return EIO;
            data += n;
            size -= n;
            m_written += n;
        }
        return 0;
    }
    int finish() override
    {
        if (m_truncate && ::ftruncate(m_fd, off_t(m_written)) != 0)
            return errno;
        // EINVAL: a file that cannot be synchronised (a device, a pipe) has nothing to wait for.
        if (::fsync(m_fd) != 0 && errno != EINVAL)
            return errno;
        const int fd = std::exchange(m_fd, -1);
        if (::close(fd) != 0 && errno != EINTR)
            return errno;
        return 0;
    }

private:
    int m_fd;
    bool m_truncate;
    qint64 m_written = 0;
};

// Passes the bytes on and takes those that were written into a digest.
class DigestingSink final : public ByteSink {
public:
    DigestingSink(ByteSink &sink, ContentDigest *digest) : m_sink(sink), m_digest(digest) {}
    int put(const char *data, qsizetype size) override
    {
        const int error = m_sink.put(data, size);
        if (error == 0 && m_digest)
            m_digest->add(data, size);
        return error;
    }
    int finish() override { return m_sink.finish(); }

private:
    ByteSink &m_sink;
    ContentDigest *m_digest;
};

void writeText(ByteSink &sink, QStringView text, const QString &full, ContentDigest *digest)
{
    if (!digest)
        return WriteTextAsUTF8(sink, text, full);
    DigestingSink digesting(sink, digest);
    WriteTextAsUTF8(digesting, text, full);
}

[[noreturn]] void throwCannotCreate(const QString &full, int error)
{
    throw FileCreateError(QStringLiteral("ファイル \"%1\" を作成できません。%2").arg(full, FileErrorText(error)));
}

// Takes the room for `size` bytes before the old bytes are touched, so that a full disk or a file
// size limit leaves the file as it was. 0 also where the file system cannot reserve room.
int reserveRoom(int fd, qint64 size, qint64 oldSize)
{
    struct rlimit limit;
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && rlim_t(size) > limit.rlim_cur)
        return EFBIG;
    if (size <= oldSize)
        return 0;
    if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, off_t(size)) == 0)
        return 0;
    const int error = errno;
    return (error == ENOSPC || error == EDQUOT || error == EFBIG) ? error : 0;
}

// Cuts the file and writes it again, keeping its identity (inode, links, owner, mode).
// `old` is null for a file that does not exist yet.
void writeInPlace(const QByteArray &target, const struct stat *old, QStringView text, const QString &full,
                  ContentDigest *digest)
{
    const int fd = ::open(target.constData(), O_WRONLY | O_CLOEXEC | (old ? 0 : O_CREAT), 0666);
    if (fd < 0)
        throwCannotCreate(full, errno);
    const bool regular = !old || S_ISREG(old->st_mode);
    FileSink sink(fd, regular);
    if (regular) {
        if (const int error = reserveRoom(fd, EncodedTextSize(text), old ? qint64(old->st_size) : 0))
            throw StreamWriteError(StreamWriteMessage(full, error));
    }
    writeText(sink, text, full, digest);
}

// Makes a rename durable. A folder that cannot be synchronised does not undo the finished save.
void syncFolder(const QByteArray &folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// The new bytes of a replacement, beside the target: made exclusively (so never through a link), and
// locked for as long as it has its name, so that RemoveLeftoverTemporaryFiles tells a dead writer's
// leftover from a running one's. Removed unless the rename has consumed it.
class TemporaryFile {
public:
    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;
    ~TemporaryFile()
    {
        if (!m_path.isEmpty())
            ::unlink(m_path.constData());
        if (m_lock >= 0)
            ::close(m_lock);
    }

    // The same where nothing else can be done without it: the writer's error for `full`.
    int createFor(const QString &full, const QByteArray &folder, mode_t mode)
    {
        int error = 0;
        const int fd = create(folder, mode, error);
        if (fd < 0)
            throwCannotCreate(full, error);
        return fd;
    }

    // Makes the file in `folder` with `mode` (before the umask); its descriptor for writing, or -1
    // and the errno value in `error`.
    int create(const QByteArray &folder, mode_t mode, int &error)
    {
        for (int attempt = 0; attempt < 16; ++attempt) {
            const QByteArray name = folder + "/" + kTemporaryPrefix
                                    + QByteArray::number(QRandomGenerator::global()->generate64(), 36)
                                    + kTemporarySuffix;
            const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
            if (fd < 0) {
                error = errno;
                if (error == EEXIST)
                    continue;
                return -1;
            }
            // A sweep that took the name between the open and the lock: another name.
            struct stat st;
            if ((::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
                || (::fstat(fd, &st) == 0 && st.st_nlink == 0)) {
                ::close(fd);
                error = EEXIST;
                continue;
            }
            // The lock belongs to the open file, which the sink closes before the rename: a second
            // descriptor keeps it until the file has its final name.
            m_lock = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
            m_path = name;
            return fd;
        }
        return -1;
    }
    const QByteArray &path() const { return m_path; }
    void consumed() { m_path.clear(); }

private:
    QByteArray m_path;
    int m_lock = -1;
};

QByteArray folderOf(const QByteArray &target)
{
    const qsizetype slash = target.lastIndexOf('/');
    return slash < 0 ? QByteArrayLiteral(".") : slash == 0 ? QByteArrayLiteral("/") : target.left(slash);
}

// Writes the text into the temporary file and renames it over `target` (which replaces whatever
// has that name, a link included, and follows nothing).
bool writeAndRename(TemporaryFile &temporary, FileSink &sink, QStringView text, const QByteArray &target,
                    const QByteArray &folder, const QString &full, ContentDigest *digest = nullptr,
                    const std::function<bool()> &mayReplace = {})
{
    writeText(sink, text, full, digest);
    if (mayReplace && !mayReplace())
        return false; // the temporary file goes with `temporary`
    if (::rename(temporary.path().constData(), target.constData()) != 0)
        throwCannotCreate(full, errno);
    temporary.consumed();
    syncFolder(folder);
    return true;
}

} // namespace

void WriteTextAsUTF8(ByteSink &sink, QStringView text, const QString &pathForMessage)
{
    int error = sink.put("\xEF\xBB\xBF", 3);
    if (error == 0) {
        CrLfUtf8Encoder::encode(text, [&](const char *data, qsizetype size) {
            error = sink.put(data, size);
            return error == 0;
        });
    }
    if (error == 0)
        error = sink.finish();
    if (error != 0)
        throw StreamWriteError(StreamWriteMessage(pathForMessage, error));
}

qint64 EncodedTextSize(QStringView text)
{
    qint64 size = 3;
    CrLfUtf8Encoder::encode(text, [&](const char *, qsizetype n) {
        size += n;
        return true;
    });
    return size;
}

// Qt's hash of the bytes, block by block, each seeded with the hash so far: a strong cryptographic
// digest costs seconds on a page of tens of megabytes, and nothing here defends against an attacker,
// only against another program's change going unnoticed.
void ContentDigest::addBlock(const char *data, qsizetype size) { m_state = qHash(QByteArrayView(data, size), m_state); }

void ContentDigest::add(const char *data, qsizetype size)
{
    m_length += size;
    if (!m_pending.isEmpty()) {
        const qsizetype take = std::min(size, kBlock - m_pending.size());
        m_pending.append(data, take);
        data += take;
        size -= take;
        if (m_pending.size() < kBlock)
            return;
        addBlock(m_pending.constData(), kBlock);
        m_pending.clear();
    }
    for (; size >= kBlock; data += kBlock, size -= kBlock)
        addBlock(data, kBlock);
    if (size > 0) {
        m_pending.reserve(kBlock);
        m_pending.append(data, size);
    }
}

QByteArray ContentDigest::result() const
{
    const size_t last = qHash(QByteArrayView(m_pending), m_state);
    const quint64 words[2] = {quint64(last), quint64(m_length)};
    return QByteArray(reinterpret_cast<const char *>(words), sizeof words);
}

QString FileErrorText(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("ディスクの空き容量が足りません");
    case EROFS:
        return QStringLiteral("読み取り専用のファイルシステムです");
    case EACCES:
    case EPERM:
        return QStringLiteral("アクセスが拒否されました");
    case ENOENT:
        return QStringLiteral("指定されたパスが見つかりません");
    case ENOTDIR:
        return QStringLiteral("パスの途中にフォルダーでないものがあります");
    case EISDIR:
        return QStringLiteral("同じ名前のフォルダーがあります");
    case EFBIG:
        return QStringLiteral("ファイルが大きすぎます");
    case EIO:
        return QStringLiteral("ディスクの読み書きでエラーが起きました");
    case ENAMETOOLONG:
        return QStringLiteral("ファイル名が長すぎます");
    case ELOOP:
        return QStringLiteral("シンボリックリンクが多すぎます");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("開いているファイルが多すぎます");
    case EBUSY:
    case ETXTBSY:
        return QStringLiteral("ファイルは使用中です");
    default:
        return qt_error_string(error);
    }
}

QString StreamWriteMessage(const QString &path, int error)
{
    QString message = QStringLiteral("ストリーム書き込みエラー。ファイル \"%1\" に書き込めません").arg(path);
    if (error != 0)
        message += QStringLiteral(" (%1)").arg(FileErrorText(error));
    return message;
}

bool SaveTextAsUTF8(const QString &path, const QString &text, ContentDigest *digest,
                    const std::function<bool()> &mayReplace)
{
    const QString full = FullPath(path, nativePathStyle());
    // Rewriting in place cannot wait with the new bytes: the question comes before the first one.
    const auto inPlace = [&](const QByteArray &file, const struct stat *old) {
        if (mayReplace && !mayReplace())
            return false;
        writeInPlace(file, old, text, full, digest);
        return true;
    };
    QByteArray target = QFile::encodeName(path);
    struct stat old;
    bool exists = false;
    if (::lstat(target.constData(), &old) == 0) {
        if (S_ISLNK(old.st_mode)) {
            // A link stays a link: the file it leads to is written.
            std::unique_ptr<char, decltype(&std::free)> real(::realpath(target.constData(), nullptr), &std::free);
            if (!real) {
                if (errno != ENOENT)
                    throwCannotCreate(full, errno);
                return inPlace(target, nullptr); // a link to a file still to be made
            }
            target = real.get();
            if (::stat(target.constData(), &old) != 0)
                throwCannotCreate(full, errno);
        }
        exists = true;
    } else if (errno != ENOENT) {
        throwCannotCreate(full, errno);
    }

    if (exists) {
        if (S_ISDIR(old.st_mode))
            throwCannotCreate(full, EISDIR);
        // A file without write permission is never replaced, also not by root, whom the mode
        // bits do not stop.
        if (::faccessat(AT_FDCWD, target.constData(), W_OK, AT_EACCESS) != 0)
            throwCannotCreate(full, errno);
        if ((old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
            throwCannotCreate(full, EACCES);
        // Another name of the same file, or a device, must see the new bytes: no new inode.
        if (!S_ISREG(old.st_mode) || old.st_nlink > 1)
            return inPlace(target, &old);
    }

    // Atomic replacement: the new bytes go to a temporary file beside the target, which is renamed
    // over it only once all of them are on disk. Until it has the old file's mode it is private.
    const QByteArray folder = folderOf(target);
    TemporaryFile temporary;
    int error = 0;
    const int fd = temporary.create(folder, exists ? 0600 : 0666, error);
    if (fd < 0) {
        if (exists) // no temporary file can be made here: the file itself is rewritten
            return inPlace(target, &old);
        throwCannotCreate(full, error);
    }
    FileSink sink(fd, false);
    if (exists) {
        // The new file takes the old one's owner, group and mode. Where the system does not allow
        // that, the old file is rewritten in place and so keeps them.
        struct stat mine;
        const bool sameOwner = ::fstat(fd, &mine) == 0 && mine.st_uid == old.st_uid && mine.st_gid == old.st_gid;
        if ((!sameOwner && ::fchown(fd, old.st_uid, old.st_gid) != 0) || ::fchmod(fd, old.st_mode & 07777) != 0)
            return inPlace(target, &old);
    }
    return writeAndRename(temporary, sink, text, target, folder, full, digest, mayReplace);
}

void SaveOwnTextAsUTF8(const QString &path, const QString &text, ContentDigest *digest)
{
    const QString full = FullPath(path, nativePathStyle());
    const QByteArray target = QFile::encodeName(path);
    struct stat old;
    if (::lstat(target.constData(), &old) == 0 && S_ISDIR(old.st_mode))
        throwCannotCreate(full, EISDIR);
    const QByteArray folder = folderOf(target);
    TemporaryFile temporary;
    const int fd = temporary.createFor(full, folder, 0600);
    FileSink sink(fd, false);
    if (::fchmod(fd, 0600) != 0) // whatever the umask left
        throwCannotCreate(full, errno);
    writeAndRename(temporary, sink, text, target, folder, full, digest);
}

bool CreateNewFile(const QString &path, const QByteArray &bytes)
{
    const QString full = FullPath(path, nativePathStyle());
    const QByteArray target = QFile::encodeName(path);
    struct stat existing;
    if (::lstat(target.constData(), &existing) == 0)
        return false; // taken (a link, dangling ones too): no temporary file written in vain
    const QByteArray folder = folderOf(target);
    TemporaryFile temporary;
    const int fd = temporary.createFor(full, folder, 0666);
    FileSink sink(fd, false);
    int error = sink.put(bytes.constData(), bytes.size());
    if (error == 0)
        error = sink.finish();
    if (error != 0)
        throw StreamWriteError(StreamWriteMessage(full, error));
    // The whole file gets the name at once, and only where nothing has it: a write cut short
    // leaves a temporary file (removed at the next start), never a part of the file under the name.
    if (::renameat2(AT_FDCWD, temporary.path().constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0) {
        temporary.consumed();
    } else {
        error = errno;
        if (error == EINVAL || error == ENOSYS) // a file system without it: a second name does the same
            error = ::link(temporary.path().constData(), target.constData()) == 0 ? 0 : errno;
        if (error == EEXIST)
            return false;
        if (error != 0)
            throwCannotCreate(full, error);
    }
    syncFolder(folder);
    return true;
}

bool CreateNewTextFile(const QString &path, const QString &text)
{
    struct Bytes : ByteSink {
        QByteArray bytes;
        int put(const char *data, qsizetype size) override
        {
            bytes.append(data, size);
            return 0;
        }
        int finish() override { return 0; }
    } encoded;
    encoded.bytes.reserve(EncodedTextSize(text));
    WriteTextAsUTF8(encoded, text, path);
    return CreateNewFile(path, encoded.bytes);
}

bool RemoveOwnFile(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    if (::lstat(name.constData(), &st) != 0 || S_ISDIR(st.st_mode))
        return false;
    return ::unlink(name.constData()) == 0; // a link goes itself, never what it leads to
}

int RemoveLeftoverTemporaryFiles(const QString &folder)
{
    static const QRegularExpression ours(QStringLiteral("^%1[0-9a-z]+%2$")
                                             .arg(QRegularExpression::escape(QLatin1StringView(kTemporaryPrefix)),
                                                  QRegularExpression::escape(QLatin1StringView(kTemporarySuffix))));
    int removed = 0;
    const QDir dir(folder);
    const QStringList names = dir.entryList({QLatin1StringView(kTemporaryPrefix) + u'*'},
                                            QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &entry : names) {
        if (!ours.match(entry).hasMatch())
            continue;
        const QByteArray name = QFile::encodeName(dir.filePath(entry));
        const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st, now;
        // Its writer holds the lock while it runs; a file that cannot be locked is left alone.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0
            && ::lstat(name.constData(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino
            && ::unlink(name.constData()) == 0)
            ++removed;
        ::close(fd);
    }
    return removed;
}

void CopyFileReplacing(const QString &source, const QString &destination)
{
    const QString full = FullPath(destination, nativePathStyle());
    const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        throw FileCreateError(QStringLiteral("ファイル \"%1\" を読み込めません。%2")
                                  .arg(FullPath(source, nativePathStyle()), FileErrorText(errno)));
    const auto closeInput = qScopeGuard([in] { ::close(in); });
    const QByteArray target = QFile::encodeName(destination);
    const QByteArray folder = folderOf(target);
    if (!QDir().mkpath(QFile::decodeName(folder)))
        throwCannotCreate(full, ENOENT);
    TemporaryFile temporary;
    const int fd = temporary.createFor(full, folder, 0666);
    FileSink sink(fd, false);
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw FileCreateError(QStringLiteral("ファイル \"%1\" を読み込めません。%2")
                                      .arg(FullPath(source, nativePathStyle()), FileErrorText(errno)));
        if (n == 0)
            break;
        if (const int failed = sink.put(buffer, n))
            throw StreamWriteError(StreamWriteMessage(full, failed));
    }
    if (const int failed = sink.finish())
        throw StreamWriteError(StreamWriteMessage(full, failed));
    if (::rename(temporary.path().constData(), target.constData()) != 0)
        throwCannotCreate(full, errno);
    temporary.consumed();
    syncFolder(folder);
}

} // namespace folio
