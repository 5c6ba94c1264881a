// The backup archive on libarchive (application layer).
#include "backupfile.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "mappedfile.h"
#include "newfile.h"
#include "ui/environment.h"

namespace {

constexpr qint64 chunkSize = 256 * 1024;
// A zip archive ends with its end-of-directory record: a signature, 18 bytes, then the
// archive's comment (up to 65,535 bytes) whose length the record's last two bytes hold.
constexpr qint64 endRecordSize = 22;
constexpr qint64 longestComment = 65535;
constexpr const char* restoringSuffix = ".restoring";
constexpr const char* writingSuffix = ".writing";

// Writes all of length bytes to the descriptor; 0 or the errno value of the failure.
int writeAll(int fd, const char* bytes, size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(fd, bytes, length);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        bytes += n;
        length -= size_t(n);
    }
    return 0;
}

// The free bytes of the file system that holds folder.
qint64 freeBytes(const QString& folder) { return environment().freeDiskSpace(folder); }

// A write that failed for want of room: the disk, the user's quota, the file size limit.
bool noSpace(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

// The bytes of an archive, spread over its volumes as MaxSize allows.
struct VolumeWriter {
    TBackupFile* owner = nullptr;
    QString archiveName;
    int fd = -1;  // the current volume's
    qint64 written = 0;  // into the current volume
    int disk = 1;
    QStringList volumes;  // every volume started, by its final name
    QString error;  // set once the archive cannot be written: the bytes after it are dropped
    bool diskFull = false;  // the error is a disk without room
    QByteArray tail;  // the last bytes of the current volume, up to an end record's size

    // A volume is written beside its final name and renamed into place only once the whole
    // archive is written, so a failed backup leaves the older archive as it was.
    static QString writingName(const QString& name) { return TBackupFile::writingName(name); }

    void failWith(const QString& path, int errorNumber) {
        error = QStringLiteral("cannot write %1: %2").arg(path, QString::fromLocal8Bit(strerror(errorNumber)));
        diskFull = noSpace(errorNumber);
    }

    bool openVolume(const QString& name) {
        volumes << name;
        written = 0;
        tail.clear();
        fd = createNewFile(writingName(name));
        if (fd < 0) {
            failWith(writingName(name), errno);
            return false;
        }
        return true;
    }

    // Ends the current volume with its bytes on the disk: it is renamed into place later, and
    // a name that reaches the disk before the bytes would be an empty archive after a power cut.
    bool closeVolume() {
        if (fd < 0) return true;
        const int rc = ::fsync(fd) == 0 ? 0 : errno;
        const int closed = ::close(fd) == 0 ? 0 : errno;
        fd = -1;
        if (rc != 0 || closed != 0) {
            failWith(writingName(volumes.last()), rc != 0 ? rc : closed);
            return false;
        }
        return true;
    }

    // The archive is never told of a failure: libarchive, told, would give up without ending
    // its compressor and keep that memory for good. The failure is in error; the writer
    // drops what comes after it, and Backup stops feeding the archive and ends it normally.
    la_ssize_t write(const void* buffer, size_t length) {
        if (error.isEmpty()) writeVolumes(buffer, length);
        return la_ssize_t(length);
    }

    void writeVolumes(const void* buffer, size_t length) {
        const char* bytes = static_cast<const char*>(buffer);
        size_t done = 0;
        while (done < length) {
            const qint64 limit = owner->MaxSize;
            qint64 room = limit > 0 ? limit - written : qint64(length - done);
            if (room <= 0) {
                if (!closeVolume()) return;
                ++disk;
                if (!owner->OnNeedDisk || !owner->OnNeedDisk(disk)) {
                    error = QStringLiteral("no volume %1").arg(disk);
                    return;
                }
                if (!openVolume(TBackupFile::volumeName(archiveName, disk))) return;
                continue;
            }
            const qint64 n = std::min(room, qint64(length - done));
            if (const int rc = writeAll(fd, bytes + done, size_t(n)); rc != 0) {
                failWith(writingName(volumes.last()), rc);
                return;
            }
            written += n;
            tail.append(bytes + done + std::max<qint64>(0, n - endRecordSize),
                        qsizetype(std::min<qint64>(n, endRecordSize)));
            tail = tail.right(endRecordSize);
            done += size_t(n);
        }
    }

    // Gives the archive's end record, the last bytes written (libarchive writes it without a
    // comment), the comment: its length in the record's last two bytes, its bytes after it.
    // An end record split between two volumes is left without one.
    void appendComment(const QByteArray& comment) {
        if (!error.isEmpty() || fd < 0 || comment.isEmpty() || comment.size() > longestComment) return;
        if (tail.size() != endRecordSize || !tail.startsWith("PK\x05\x06") || tail.at(20) != 0 ||
            tail.at(21) != 0) {
            return;
        }
        const char length[2] = {char(comment.size() & 0xff), char(comment.size() >> 8)};
        if (::pwrite(fd, length, 2, written - 2) != 2) {
            failWith(writingName(volumes.last()), errno);
            return;
        }
        if (const int rc = writeAll(fd, comment.constData(), size_t(comment.size())); rc != 0) {
            failWith(writingName(volumes.last()), rc);
            return;
        }
        written += comment.size();
    }

    bool finish() {
        if (!error.isEmpty() || !closeVolume()) return false;
        // The further volumes first: a reader that finds the first volume new finds all of
        // them new.
        for (qsizetype i = volumes.size() - 1; i >= 0; --i) {
            if (const int rc = renameDurably(writingName(volumes[i]), volumes[i]); rc != 0) {
                error = QStringLiteral("cannot rename %1: %2")
                                .arg(writingName(volumes[i]), QString::fromLocal8Bit(strerror(rc)));
                return false;
            }
        }
        // Volumes of an older, longer archive of the same name would be read as its tail.
        for (int stale = disk + 1; QFileInfo::exists(TBackupFile::volumeName(archiveName, stale)); ++stale)
            QFile::remove(TBackupFile::volumeName(archiveName, stale));
        return true;
    }

    // After a failure: the volumes written so far go; the older archive stays.
    void discard() {
        if (fd >= 0) ::close(fd);
        fd = -1;
        for (const QString& volume : volumes) QFile::remove(writingName(volume));
    }
};

la_ssize_t writeCallback(struct archive*, void* client, const void* buffer, size_t length) {
    return static_cast<VolumeWriter*>(client)->write(buffer, length);
}

// The bytes of an archive read back from its volumes in turn: the archive itself, then
// volumeName(archive, 2), 3, ... while they exist and more bytes are wanted.
struct VolumeReader {
    QString archiveName;
    QFile file;
    int disk = 1;
    std::vector<char> buffer = std::vector<char>(size_t(chunkSize));

    bool open() {
        file.setFileName(archiveName);
        return file.open(QIODevice::ReadOnly);
    }

    la_ssize_t read(const void** out) {
        for (;;) {
            const qint64 n = file.read(buffer.data(), qint64(buffer.size()));
            if (n < 0) return -1;
            if (n > 0) {
                *out = buffer.data();
                return la_ssize_t(n);
            }
            // End of this volume: the next one, when there is one.
            const QString next = TBackupFile::volumeName(archiveName, disk + 1);
            if (!QFileInfo(next).isFile()) return 0;
            file.close();
            file.setFileName(next);
            if (!file.open(QIODevice::ReadOnly)) return -1;
            ++disk;
        }
    }
};

la_ssize_t readCallback(struct archive*, void* client, const void** buffer) {
    return static_cast<VolumeReader*>(client)->read(buffer);
}

QString archiveError(struct archive* a) {
    const char* text = archive_error_string(a);
    return text != nullptr ? QString::fromUtf8(text) : QStringLiteral("archive error");
}

// The bare name of an entry: what follows its last '/' or '\'; empty for "." and "..".
QString bareName(const char* pathname) {
    if (pathname == nullptr) return {};
    QString name = QString::fromUtf8(pathname);
    name = name.mid(std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\')) + 1);
    if (name == QLatin1String(".") || name == QLatin1String("..")) return {};
    return name;
}

// The process's limit on the size of a file it writes (RLIMIT_FSIZE); none: the largest qint64.
qint64 processFileSizeLimit() {
    struct rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur > rlim_t(LLONG_MAX)) {
        return LLONG_MAX;
    }
    return qint64(limit.rlim_cur);
}

int percentOf(qint64 done, qint64 total) {
    return total > 0 ? int(std::min<qint64>(100, done * 100 / total)) : 100;
}

}  // namespace

bool TBackupFile::Backup(const QStringList& files, const QString& archiveName,
                         const QStringList& entryNames) {
    m_lastError.clear();
    m_failure = Failure::none;
    VolumeWriter writer;
    writer.owner = this;
    writer.archiveName = archiveName;
    if (!writer.openVolume(archiveName)) {
        fail(writer.diskFull ? Failure::diskFull : Failure::other, writer.error);
        writer.discard();
        return false;
    }

    struct archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    archive_write_zip_set_compression_deflate(a);
    archive_write_set_format_option(a, "zip", "compression-level", "1");
    archive_write_set_bytes_in_last_block(a, 1);  // no padding after the archive
    bool ok = archive_write_open2(a, &writer, nullptr, writeCallback, nullptr, nullptr) ==
              ARCHIVE_OK;
    if (!ok) m_lastError = archiveError(a);

    std::vector<char> chunk(static_cast<size_t>(chunkSize));
    for (qsizetype i = 0; i < files.size() && ok; ++i) {
        const QString& path = files[i];
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly)) {
            m_lastError = QStringLiteral("cannot read %1: %2").arg(path, in.errorString());
            ok = false;
            break;
        }
        const QFileInfo info(path);
        const qint64 size = in.size();
        struct archive_entry* entry = archive_entry_new();
        const QString entryName = i < entryNames.size() ? entryNames[i] : info.fileName();
        archive_entry_set_pathname_utf8(entry, entryName.toUtf8().constData());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_size(entry, size);
        archive_entry_set_mtime(entry, info.lastModified().toSecsSinceEpoch(), 0);
        ok = archive_write_header(a, entry) == ARCHIVE_OK;
        archive_entry_free(entry);
        if (!ok) {
            m_lastError = archiveError(a);
            break;
        }
        qint64 done = 0;
        if (OnProgress) OnProgress(path, 0);
        while (done < size) {
            const qint64 n = in.read(chunk.data(), std::min(chunkSize, size - done));
            if (n <= 0) {
                m_lastError = QStringLiteral("cannot read %1: %2").arg(path, in.errorString());
                ok = false;
                break;
            }
            if (archive_write_data(a, chunk.data(), size_t(n)) != la_ssize_t(n)) {
                m_lastError = archiveError(a);
                ok = false;
                break;
            }
            if (!writer.error.isEmpty()) {
                ok = false;
                break;
            }
            if (OnCancel && OnCancel()) {
                m_lastError = QStringLiteral("cancelled");
                ok = false;
                break;
            }
            done += n;
            if (OnProgress) OnProgress(path, percentOf(done, size));
        }
        if (ok && archive_write_finish_entry(a) != ARCHIVE_OK) {
            m_lastError = archiveError(a);
            ok = false;
        }
    }
    // Ended normally even after a failure, so that libarchive gives back all it holds; what it
    // still writes goes nowhere once the writer has failed.
    if (archive_write_close(a) != ARCHIVE_OK && ok) {
        m_lastError = archiveError(a);
        ok = false;
    }
    archive_write_free(a);
    if (ok) writer.appendComment(Comment);
    if (ok && !writer.finish()) ok = false;
    if (!ok) {
        if (!writer.error.isEmpty()) m_lastError = writer.error;
        m_failure = writer.diskFull ? Failure::diskFull : Failure::other;
        writer.discard();
    }
    return ok;
}

qint64 TBackupFile::entryBound(const QString& targetFolder) const {
    qint64 bound = std::min(freeBytes(targetFolder), processFileSizeLimit());
    if (MaxEntrySize > 0) bound = std::min(bound, MaxEntrySize);
    return std::max<qint64>(0, bound);
}

void TBackupFile::fail(Failure failure, const QString& error) {
    m_failure = failure;
    m_lastError = error;
}

void TBackupFile::tooLarge(const QString& name, qint64 size, const QString& targetFolder) {
    if (MaxEntrySize > 0 && size > MaxEntrySize) {
        fail(Failure::refused, QStringLiteral("%1 is larger than %2 bytes").arg(name).arg(MaxEntrySize));
        return;
    }
    m_room = std::max<qint64>(0, std::min(freeBytes(targetFolder), processFileSizeLimit()));
    if (size > processFileSizeLimit()) {
        fail(Failure::noRoom, QStringLiteral("%1 is larger than the file size limit").arg(name));
        return;
    }
    fail(Failure::noRoom, QStringLiteral("%1 needs %2 bytes, %3 has %4 free")
                              .arg(name)
                              .arg(size)
                              .arg(targetFolder)
                              .arg(freeBytes(targetFolder)));
}

bool TBackupFile::Restore(const QString& archiveName, const QString& targetFolder) {
    m_lastError.clear();
    m_failure = Failure::none;
    m_room = 0;
    VolumeReader reader;
    reader.archiveName = archiveName;
    if (!reader.open()) {
        fail(Failure::other, QStringLiteral("cannot read %1").arg(archiveName));
        return false;
    }

    struct Extracted {
        QString name;
        QString temporary;
        QString target;
    };
    std::vector<Extracted> extracted;
    auto removeExtracted = [&extracted] {
        for (const Extracted& e : extracted) QFile::remove(e.temporary);
    };

    struct archive* a = archive_read_new();
    archive_read_support_format_zip(a);
    archive_read_support_filter_none(a);
    bool ok = archive_read_open(a, &reader, nullptr, readCallback, nullptr) == ARCHIVE_OK;
    if (!ok) fail(Failure::damaged, archiveError(a));

    std::vector<char> chunk(static_cast<size_t>(chunkSize));
    // The next bytes of the current entry: > 0 bytes in chunk, 0 at its end, < 0 on a damaged
    // entry (a bad checksum, a short stream), with the error set.
    auto readMore = [&]() -> la_ssize_t {
        const la_ssize_t n = archive_read_data(a, chunk.data(), chunk.size());
        if (n < 0) fail(Failure::damaged, archiveError(a));
        return n;
    };
    while (ok) {
        struct archive_entry* entry = nullptr;
        const int r = archive_read_next_header(a, &entry);
        if (r == ARCHIVE_EOF) break;
        if (r != ARCHIVE_OK) {
            fail(Failure::damaged, archiveError(a));
            ok = false;
            break;
        }
        const QString name = bareName(archive_entry_pathname_utf8(entry));
        if (archive_entry_filetype(entry) != AE_IFREG || name.isEmpty()) continue;
        // A second entry of a name would overwrite the first one's copy, and its target would
        // then be replaced once and its rename fail after that: such an archive is no backup.
        if (std::any_of(extracted.begin(), extracted.end(),
                        [&name](const Extracted& e) { return e.name == name; })) {
            fail(Failure::other, QStringLiteral("%1 is twice in the archive").arg(name));
            ok = false;
            break;
        }
        if (OnCheckName && !OnCheckName(name)) {
            fail(Failure::refused, QStringLiteral("%1 is not expected in the archive").arg(name));
            ok = false;
            break;
        }
        const QString target = QDir(targetFolder).filePath(name);
        const QString temporary = restoringName(target);
        // A copy that an earlier restore left when it was stopped half-way still holds its
        // blocks: they are no part of what the disk can give this one.
        QFile::remove(temporary);
        // What the entry may take: its claim is judged before a byte is written, and the
        // bytes are counted against the same bound while they come, for a claim can lie.
        const qint64 bound = entryBound(targetFolder);
        const bool sizeSet = archive_entry_size_is_set(entry);
        const qint64 size = sizeSet ? archive_entry_size(entry) : 0;
        if (sizeSet && (size < 0 || size > bound)) {
            tooLarge(name, size < 0 ? 0 : size, targetFolder);
            ok = false;
            break;
        }

        // The head, read before anything is written: a file that is not what it should be is
        // refused at its first bytes, and one that states its size is held to it.
        QByteArray held;  // read and not yet written
        bool ended = false;
        qint64 stated = -1;
        if (OnCheckHead && HeadSize > 0) {
            while (held.size() < HeadSize) {
                const la_ssize_t n = readMore();
                if (n < 0) ok = false;
                if (n <= 0) {
                    ended = n == 0;
                    break;
                }
                held.append(chunk.data(), qsizetype(n));
            }
            if (!ok) break;
            QString why;
            stated = OnCheckHead(name, held.left(qsizetype(HeadSize)), why);
            if (stated < 0) {
                fail(Failure::refused, QStringLiteral("%1 is refused at its first bytes: %2").arg(name, why));
                ok = false;
                break;
            }
            if (sizeSet && size != stated) {
                fail(Failure::refused, QStringLiteral("%1 claims %2 bytes, its first bytes state %3")
                                           .arg(name)
                                           .arg(size)
                                           .arg(stated));
                ok = false;
                break;
            }
            if (stated > bound) {
                tooLarge(name, stated, targetFolder);
                ok = false;
                break;
            }
        }

        extracted.push_back({name, temporary, target});
        // Written through the descriptor, so that a failure says its cause (a full disk).
        const int out = createNewFile(temporary);
        if (out < 0) {
            fail(Failure::other, QStringLiteral("cannot write %1: %2")
                                     .arg(temporary, QString::fromLocal8Bit(strerror(errno))));
            ok = false;
            break;
        }
        // The room for all of it, taken before the first byte, the way the database file takes
        // its own when it grows: a disk that filled since the free space was read says so now.
        const qint64 expected = stated >= 0 ? stated : size;
        if (const int reserveError =
                expected > 0 ? dbMappedFile::extendCall(out, 0, off_t(expected)) : 0) {
            fail(noSpace(reserveError) ? Failure::diskFull : Failure::other,
                 QStringLiteral("cannot write %1: %2")
                     .arg(temporary, QString::fromLocal8Bit(strerror(reserveError))));
            ::close(out);
            ok = false;
            break;
        }
        // Writes bytes read of the entry, unless they run past what it may hold.
        qint64 done = 0;
        auto write = [&](const char* bytes, qint64 n) {
            if (stated >= 0 && done + n > stated) {
                fail(Failure::refused, QStringLiteral("%1 holds more than the %2 bytes its first bytes state")
                                           .arg(name)
                                           .arg(stated));
                return false;
            }
            if (sizeSet && done + n > size) {
                fail(Failure::refused,
                     QStringLiteral("%1 holds more than the %2 bytes it claims").arg(name).arg(size));
                return false;
            }
            if (done + n > bound) {
                tooLarge(name, done + n, targetFolder);
                return false;
            }
            const int writeError = writeAll(out, bytes, size_t(n));
            if (writeError != 0) {
                fail(noSpace(writeError) ? Failure::diskFull : Failure::other,
                     QStringLiteral("cannot write %1: %2")
                         .arg(temporary, QString::fromLocal8Bit(strerror(writeError))));
                return false;
            }
            done += n;
            if (OnProgress) OnProgress(name, percentOf(done, stated >= 0 ? stated : size));
            return true;
        };
        if (OnProgress) OnProgress(name, 0);
        ok = held.isEmpty() || write(held.constData(), held.size());
        held.clear();
        while (ok && !ended) {
            if (OnCancel && OnCancel()) {
                fail(Failure::cancelled, QStringLiteral("cancelled"));
                ok = false;
                break;
            }
            const la_ssize_t n = readMore();
            if (n < 0) ok = false;
            if (n <= 0) break;
            ok = write(chunk.data(), n);
        }
        // Shorter than its room: the copy ends where its bytes end, for the check to judge.
        if (ok && done < expected && ::ftruncate(out, off_t(done)) != 0) {
            fail(Failure::other, QStringLiteral("cannot write %1: %2")
                                     .arg(temporary, QString::fromLocal8Bit(strerror(errno))));
            ok = false;
        }
        // Its bytes on the disk before it takes the target's name (see renameDurably).
        if (ok && ::fsync(out) != 0) {
            fail(noSpace(errno) ? Failure::diskFull : Failure::other,
                 QStringLiteral("cannot write %1: %2").arg(temporary, QString::fromLocal8Bit(strerror(errno))));
            ok = false;
        }
        if (::close(out) != 0 && ok) {
            fail(Failure::other, QStringLiteral("cannot write %1: %2")
                                     .arg(temporary, QString::fromLocal8Bit(strerror(errno))));
            ok = false;
        }
    }
    if (ok && archive_read_close(a) != ARCHIVE_OK) {
        fail(Failure::damaged, archiveError(a));
        ok = false;
    }
    archive_read_free(a);

    if (ok && OnCheckFile) {
        for (const Extracted& e : extracted) {
            if (!OnCheckFile(e.name, e.temporary)) {
                fail(Failure::refused, QStringLiteral("%1 failed its check").arg(e.name));
                ok = false;
                break;
            }
        }
    }
    // The last moment to give up: from here on the targets are replaced.
    if (ok && OnCancel && OnCancel()) {
        fail(Failure::cancelled, QStringLiteral("cancelled"));
        ok = false;
    }
    if (!ok) {
        removeExtracted();
        return false;
    }
    for (const Extracted& e : extracted) {
        if (const int rc = renameDurably(e.temporary, e.target); rc != 0) {
            fail(Failure::other, QStringLiteral("cannot replace %1: %2")
                                     .arg(e.target, QString::fromLocal8Bit(strerror(rc))));
            removeExtracted();
            return false;
        }
    }
    return true;
}

QStringList TBackupFile::entryNames(const QString& archiveName) {
    QStringList names;
    VolumeReader reader;
    reader.archiveName = archiveName;
    if (!reader.open()) return names;
    struct archive* a = archive_read_new();
    archive_read_support_format_zip(a);
    if (archive_read_open(a, &reader, nullptr, readCallback, nullptr) == ARCHIVE_OK) {
        struct archive_entry* entry = nullptr;
        while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
            const QString name = bareName(archive_entry_pathname_utf8(entry));
            if (archive_entry_filetype(entry) == AE_IFREG && !name.isEmpty()) names << name;
            archive_read_data_skip(a);
        }
    }
    archive_read_free(a);
    return names;
}

bool TBackupFile::endsWhole(const QString& archiveName, QByteArray* comment) {
    constexpr qint64 recordSize = endRecordSize;
    QFile file(archiveName);
    if (!QFileInfo(archiveName).isFile() || !file.open(QIODevice::ReadOnly)) return false;
    const qint64 size = file.size();
    if (size < recordSize) return false;
    // The comments this program writes are short: the end of a ring's every archive is read at
    // a start after a restore. Only a longer comment needs the longest tail there can be.
    for (const qint64 longest : {qint64(512), longestComment}) {
        const qint64 tailSize = std::min(size, recordSize + longest);
        if (!file.seek(size - tailSize)) return false;
        const QByteArray tail = file.read(tailSize);
        if (tail.size() != tailSize) return false;
        for (qint64 at = tailSize - recordSize; at >= 0; --at) {
            const char* record = tail.constData() + at;
            if (memcmp(record, "PK\x05\x06", 4) != 0) continue;
            const qint64 length = qint64(uchar(record[20])) | (qint64(uchar(record[21])) << 8);
            if (at + recordSize + length != tailSize) continue;
            if (comment != nullptr) *comment = tail.mid(at + recordSize);
            return true;
        }
        if (tailSize == size) break;
    }
    return false;
}

QString TBackupFile::restoringName(const QString& target) {
    return target + QLatin1String(restoringSuffix);
}

QString TBackupFile::writingName(const QString& volume) {
    return volume + QLatin1String(writingSuffix);
}

QString TBackupFile::volumeStem(const QString& archiveName) {
    const qsizetype nameStart = archiveName.lastIndexOf(u'/') + 1;
    const qsizetype dot = archiveName.indexOf(u'.', nameStart);
    return dot < 0 ? archiveName + u'.' : archiveName.left(dot + 1);
}

QString TBackupFile::volumeName(const QString& archiveName, int disk) {
    return volumeStem(archiveName) + QStringLiteral("%1").arg(disk, 3, 10, QLatin1Char('0'));
}

qint64 freeSpaceLimit(const QString& path) {
    QFileInfo info(path);
    QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    while (!QFileInfo(folder).isDir()) {
        const QString parent = QFileInfo(folder).absolutePath();
        if (parent == folder) break;
        folder = parent;
    }
    const qint64 free = freeBytes(folder);
    if (free > qint64(INT_MAX)) return INT_MAX;
    return std::max<qint64>(1, free - 1024);
}
