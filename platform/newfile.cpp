// Files made anew beside their final names (see newfile.h).
#include "newfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <filesystem>
#include <system_error>

int createNewFile(const QString& path, mode_t mode) {
    const QByteArray name = QFile::encodeName(path);
    // A folder of the name stays: the open below then says why it cannot write.
    if (::unlink(name.constData()) != 0 && errno == EINTR) ::unlink(name.constData());
    int fd;
    do {
        fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int renameDurably(const QString& from, const QString& to) {
    const QByteArray target = QFile::encodeName(to);
    if (::rename(QFile::encodeName(from).constData(), target.constData()) != 0) return errno;
    // The new name is an entry of the folder: it reaches the disk with the folder's own sync.
    const QByteArray folder = QFile::encodeName(QFileInfo(to).absolutePath());
    int fd;
    do {
        fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;
    const int rc = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return rc;
}

bool removeLink(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    if (::lstat(name.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    return ::unlink(name.constData()) == 0;
}

bool removeStale(const QString& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path name(QFile::encodeName(path).toStdString());
    const fs::file_status status = fs::symlink_status(name, error);
    if (fs::is_symlink(status)) {
        fs::remove(name, error);
    } else if (fs::is_directory(status)) {
        // remove_all takes a link inside the folder away itself, never what it points to.
        fs::remove_all(name, error);
    }
    return !fs::exists(fs::symlink_status(name, error));
}

int createAnonymousFile(const QString& folder) {
    const QByteArray name = QFile::encodeName(folder);
    int fd;
    do {
        fd = ::open(name.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
    // No unnamed files here: a name of its own for the moment it takes to remove it.
    QByteArray pattern = QFile::encodeName(QDir(folder).filePath(QStringLiteral(".copy.XXXXXX")));
    fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(pattern.constData());
    return fd;
}

QString fileIdentity(const QString& path) {
    struct statx st;
    if (::statx(AT_FDCWD, QFile::encodeName(path).constData(), 0, STATX_INO | STATX_BTIME, &st) != 0)
        return {};
    QString identity = QStringLiteral("%1:%2")
                           .arg(quint64(makedev(st.stx_dev_major, st.stx_dev_minor)))
                           .arg(quint64(st.stx_ino));
    // Without a making moment, the inode alone.
    if ((st.stx_mask & STATX_BTIME) != 0) {
        identity += QStringLiteral(":%1.%2").arg(st.stx_btime.tv_sec).arg(st.stx_btime.tv_nsec);
    }
    return identity;
}
