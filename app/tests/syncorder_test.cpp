// What reaches the disk, and when, in a backup and a restore (app tests): the writes, syncs and
// renames of the files under the test's folder are recorded as the system calls are made, with
// the messages the owner is shown among them. After a power cut the disk holds only what was
// synced: 完成 may be said only once the new file's bytes are synced, then its name (the rename
// into place, and a sync of its folder).
#include "settingsfixture.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <unistd.h>

#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "backup.h"
#include "settingform.h"
#include "ui/filedialogs.h"
#include "ui/prompt.h"

namespace {

// The calls made on files under `folder` while recording.
struct CallTrace {
    std::mutex mutex;
    std::atomic<bool> recording{false};
    std::string folder;
    std::vector<std::string> calls;  // "write <path>", "sync <path>", "rename <from> <to>", "message <text>"

    void add(std::string call) {
        std::lock_guard lock(mutex);
        // A run of writes to one file is one entry.
        if (!calls.empty() && calls.back() == call && call.rfind("write ", 0) == 0) return;
        calls.push_back(std::move(call));
    }
};
CallTrace trace;

std::string pathOfFd(int fd) {
    char link[64];
    char target[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    return n > 0 ? std::string(target, size_t(n)) : std::string();
}

bool underFolder(const std::string& path) {
    return !trace.folder.empty() && path.rfind(trace.folder, 0) == 0;
}

void recordFd(const char* what, int fd) {
    if (!trace.recording.load()) return;
    const std::string path = pathOfFd(fd);
    if (underFolder(path)) trace.add(std::string(what) + " " + path);
}

template <class F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// The program's own calls reach these first (the test binary defines them), and each goes on to
// the C library's.
extern "C" {
ssize_t write(int fd, const void* buffer, size_t length) {
    static auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
    recordFd("write", fd);
    return real(fd, buffer, length);
}
int fsync(int fd) {
    static auto real = next<int (*)(int)>("fsync");
    recordFd("sync", fd);
    return real(fd);
}
int fdatasync(int fd) {
    static auto real = next<int (*)(int)>("fdatasync");
    recordFd("sync", fd);
    return real(fd);
}
int rename(const char* from, const char* to) {
    static auto real = next<int (*)(const char*, const char*)>("rename");
    const int rc = real(from, to);
    if (rc == 0 && trace.recording.load() && underFolder(to)) {
        trace.add(std::string("rename ") + from + " " + to);
    }
    return rc;
}
}

namespace {

using namespace settingsTest;

// The messages shown join the trace.
class TracingRunner : public ScriptedRunner {
  public:
    ModalResult run(Form& form) override {
        if (auto* prompt = dynamic_cast<Prompt*>(&form)) trace.add("message " + prompt->promptText().toStdString());
        return ScriptedRunner::run(form);
    }
};

class SyncOrder : public SettingsShop {
  protected:
    void SetUp() override {
        SettingsShop::SetUp();
        trace.calls.clear();
        trace.folder = folder.folder();
        trace.recording = true;
    }
    void TearDown() override {
        trace.recording = false;
        trace.folder.clear();
        SettingsShop::TearDown();
    }

    // The place of the first call that starts with prefix at or after from; -1 when none.
    static long find(const std::string& prefix, long from = 0) {
        for (size_t i = size_t(std::max(0L, from)); i < trace.calls.size(); ++i) {
            if (trace.calls[i].rfind(prefix, 0) == 0) return long(i);
        }
        return -1;
    }
    static long findLast(const std::string& prefix) {
        for (size_t i = trace.calls.size(); i-- > 0;) {
            if (trace.calls[i].rfind(prefix, 0) == 0) return long(i);
        }
        return -1;
    }

    // file was written beside its place as temporary, synced, renamed into place and its folder
    // synced, in that order, all before a message holding said.
    void expectDurableBeforeMessage(const std::string& temporary, const std::string& file,
                                    const std::string& said) {
        std::string all;
        for (const std::string& call : trace.calls) all += call + "\n";
        SCOPED_TRACE(all);
        const long written = findLast("write " + temporary);
        const long synced = find("sync " + temporary, written);
        const long renamed = find("rename " + temporary + " " + file, synced);
        const long folderSynced =
            find("sync " + QFileInfo(QString::fromStdString(file)).absolutePath().toStdString(), renamed);
        long message = -1;
        for (size_t i = 0; i < trace.calls.size(); ++i) {
            if (trace.calls[i].rfind("message ", 0) == 0 && trace.calls[i].find(said) != std::string::npos)
                message = long(i);
        }
        ASSERT_GE(written, 0) << "nothing written to " << temporary;
        ASSERT_GE(message, 0) << "no message " << said;
        EXPECT_GT(synced, written) << "the file is not synced after its last write";
        EXPECT_GT(renamed, synced) << "not renamed into place after its sync";
        EXPECT_GT(folderSynced, renamed) << "its folder is not synced after the rename";
        EXPECT_LT(folderSynced, message) << "said before the disk holds it";
        EXPECT_GE(folderSynced, 0);
    }
};

// The on-demand backup through the settings window, then the restore of its archive.
TEST_F(SyncOrder, BackupAndRestoreSayDoneOnlyOnceTheDiskHoldsTheirFiles) {
    TracingRunner tracing;
    TSettingForm form(nullptr, db);
    const std::string archive = pathOf("shop.zkb").toStdString();
    tracing.expect<FileDialog>([&](FileDialog& dialog) {
        dialog.FileName = QString::fromStdString(archive);
        dialog.setModalResult(mrOk);
    });
    tracing.expectMessage("備份完成.");
    form.backupClick();
    expectDurableBeforeMessage(archive + ".writing", archive, "備份完成.");

    trace.calls.clear();
    const std::string shop = folder.file();
    tracing.expect<FileDialog>([&](FileDialog& dialog) {
        dialog.FileName = QString::fromStdString(archive);
        dialog.setModalResult(mrOk);
    });
    tracing.expectConfirm("修復會取代現有的資料庫, 確定嗎?", true);
    tracing.expectMessage("修復完成. 請從新執行程式.");
    try {
        form.restoreClick();
        ADD_FAILURE() << "the program did not end";
    } catch (const ProcessExit& exit) {
        EXPECT_EQ(exit.exitCode, 0);
    }
    expectDurableBeforeMessage(shop + ".restoring", shop, "修復完成");
}

// The daily archive counts as written only once it is on the disk under its name.
TEST_F(SyncOrder, TheDailyArchiveIsOnTheDiskWhenItEnds) {
    changeConfig([](Config& c) { c.everyday = true; });
    backupDaily(db);
    finishDailyBackup();
    trace.add("message (the daily backup ended)");
    const std::string archive = pathOf("daily/Korvel0.zkb").toStdString();
    expectDurableBeforeMessage(archive + ".writing", archive, "the daily backup ended");
}

}  // namespace
