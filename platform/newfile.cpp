// Files made anew beside their final names (see newfile.h).
#include "newfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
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
