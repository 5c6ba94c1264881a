// The temporary folder of a fuzz target (or of its regression test) and the database name used
// in it: on tmpfs (/dev/shm) where there is one, so that the many opens and writes of a fuzz
// run stay in memory. The folder and the database's named shared objects are removed when the
// owner ends; folders that a crashed run of this machine left behind are removed by the next
// run, since the folder name carries the owning process id.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "monitor.h"

namespace korvelFuzz {

class FuzzFolder {
  public:
    static constexpr const char* databaseName = "fuzz";

    explicit FuzzFolder(const std::string& tag) {
        std::string root = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
        std::string stem = "korvel-fuzz-" + tag + "-";
        removeStale(root, stem);
        std::string pattern = root + "/" + stem + std::to_string(getpid()) + "-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        folderPath = std::filesystem::canonical(pattern).string();
    }
    ~FuzzFolder() {
        removeNamedObjects(folderPath);
        std::error_code ec;
        std::filesystem::remove_all(folderPath, ec);
    }
    FuzzFolder(const FuzzFolder&) = delete;
    FuzzFolder& operator=(const FuzzFolder&) = delete;

    const std::string& folder() const { return folderPath; }
    std::string file(const std::string& name = "Korvel.zek") const {
        return folderPath + "/" + name;
    }
    // Removes the named objects a database of this folder may have left behind.
    void removeNamedObjects() const { removeNamedObjects(folderPath); }

  private:
    static void removeNamedObjects(const std::string& folder) {
        dbSharedObjects::removeObjectsOfFilesIn(folder);
    }

    // Folders of this kind whose process no longer runs.
    static void removeStale(const std::string& root, const std::string& stem) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(root, ec)) {
            std::string name = entry.path().filename().string();
            if (name.compare(0, stem.size(), stem) != 0) continue;
            pid_t owner = pid_t(std::atol(name.c_str() + stem.size()));
            if (owner <= 0 || (kill(owner, 0) != 0 && errno == ESRCH)) {
                removeNamedObjects(entry.path().string());
                std::filesystem::remove_all(entry.path(), ec);
            }
        }
    }

    std::string folderPath;
};

// Whole-file reads and writes with plain system calls: a fuzz run does them for every input.
// The file's bytes into `bytes` (whose buffer is reused).
inline void readFileBytes(const std::string& path, std::vector<uint8_t>& bytes) {
    bytes.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    if (fstat(fd, &st) == 0) {
        bytes.resize(size_t(st.st_size));
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += size_t(n);
        }
        bytes.resize(done);
    }
    ::close(fd);
}

inline std::vector<uint8_t> readFileBytes(const std::string& path) {
    std::vector<uint8_t> bytes;
    readFileBytes(path, bytes);
    return bytes;
}

inline bool writeFileBytes(const std::string& path, const uint8_t* data, size_t size) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    return ::close(fd) == 0 && done == size;
}

}  // namespace korvelFuzz
