// One running copy per user session: the first claim holds the lock, a later one is refused
// and reaches the first copy through its socket; a released lock or a socket file left behind
// by a dead copy does not stop the next first copy. One running copy per shop file, whatever
// path and whatever session a later copy starts from.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "singleinstance.h"

namespace {

TEST(SingleInstanceTest, ALaterStartIsRefusedAndAsksTheFirstToShowItsWindow) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    SingleInstance first("Korvel2010", folder.path());
    ASSERT_TRUE(first.claim());
    QSignalSpy shown(&first, &SingleInstance::showRequested);

    SingleInstance later("Korvel2010", folder.path());
    EXPECT_FALSE(later.claim());
    EXPECT_TRUE(later.notifyRunning(2000));
    EXPECT_TRUE(shown.wait(5000));
    EXPECT_EQ(shown.count(), 1);
}

TEST(SingleInstanceTest, TheNextFirstCopyStartsAfterTheLockIsGoneEvenWithASocketFileLeftBehind) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    {
        SingleInstance first("Korvel2010", folder.path());
        ASSERT_TRUE(first.claim());
    }
    // What a copy killed with -9 leaves: its socket file (the kernel drops its lock).
    QFile leftOver(folder.path() + "/Korvel2010.socket");
    if (!leftOver.exists()) {
        ASSERT_TRUE(leftOver.open(QIODevice::WriteOnly));
        leftOver.close();
    }
    SingleInstance next("Korvel2010", folder.path());
    ASSERT_TRUE(next.claim());
    QSignalSpy shown(&next, &SingleInstance::showRequested);
    SingleInstance later("Korvel2010", folder.path());
    EXPECT_FALSE(later.claim());
    EXPECT_TRUE(later.notifyRunning(2000));
    EXPECT_TRUE(shown.wait(5000));
}

// A copy that is ending answers so and closes the connection at once; the later start hears
// the answer however the two arrive (here the answer and the close are both there before the
// later start reads anything).
TEST(SingleInstanceTest, ALaterStartHearsThatTheRunningCopyIsEnding) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    SingleInstance first("Korvel2010", folder.path());
    ASSERT_TRUE(first.claim());
    const std::string socketPath = (folder.path() + "/Korvel2010.socket").toStdString();
    // The running copy's socket, answered by hand as an ending copy answers: at once, and
    // closed without reading what the later start says.
    ASSERT_EQ(::unlink(socketPath.c_str()), 0) << std::strerror(errno);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    std::thread ending([listener] {
        const int connection = ::accept(listener, nullptr, nullptr);
        (void)!::write(connection, "ending\n", 7);
        ::close(connection);
    });
    SingleInstance later("Korvel2010", folder.path());
    EXPECT_FALSE(later.claim());
    bool runningIsEnding = false;
    EXPECT_TRUE(later.notifyRunning(2000, &runningIsEnding));
    EXPECT_TRUE(runningIsEnding);
    ending.join();
    ::close(listener);
}

TEST(SingleInstanceTest, ALaterStartWhileTheFirstIsNotYetListeningStillEnds) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    SingleInstance nobody("Korvel2010", folder.path());
    EXPECT_FALSE(nobody.notifyRunning(200));
}

// Two copies in two sessions (each its own runtime folder) start on one shop file, the second
// through another path to it: the second finds the file taken. Once the first has ended, the
// file is free again.
TEST(SingleInstanceTest, ASecondCopyOnTheSameShopFileIsRefusedWhateverPathItTakes) {
    QTemporaryDir shop, elsewhere, firstSession, secondSession;
    ASSERT_TRUE(shop.isValid() && elsewhere.isValid() && firstSession.isValid() && secondSession.isValid());
    const QString file = shop.filePath("Korvel.zek");
    const QString linkFolder = elsewhere.filePath("till");
    ASSERT_TRUE(QDir().mkpath(linkFolder));
    const QString other = linkFolder + "/Korvel.zek";
    struct Unmount {
        QString path;
        ~Unmount() {
            if (!path.isEmpty()) ::umount2(QFile::encodeName(path).constData(), MNT_DETACH);
        }
    } unmount;
    const struct {
        const char* what;
        std::function<std::string()> make;  // why the path could not be made, or ""
    } paths[] = {
        {"the same path", [&] { return std::string(); }},
        {"a hard link", [&] {
             return ::link(QFile::encodeName(file).constData(), QFile::encodeName(other).constData()) == 0
                        ? std::string() : std::string(std::strerror(errno));
         }},
        {"a symbolic link", [&] { return QFile::link(file, other) ? std::string() : std::string("no link"); }},
        {"the shop folder mounted a second time", [&] {
             if (::mount(QFile::encodeName(shop.path()).constData(), QFile::encodeName(linkFolder).constData(),
                         nullptr, MS_BIND, nullptr) != 0) {
                 return std::string("mount --bind is not permitted here: ") + std::strerror(errno);
             }
             unmount.path = linkFolder;
             return std::string();
         }},
    };
    for (const auto& path : paths) {
        SCOPED_TRACE(path.what);
        QFile::remove(other);
        const std::string reason = path.make();
        if (!reason.empty()) {
            std::printf("[  SKIPPED ] %s: %s\n", path.what, reason.c_str());
            continue;
        }
        const QString second = std::string(path.what) == "the same path" ? file : other;
        {
            SingleInstance first("Korvel2010", firstSession.path());
            ASSERT_TRUE(first.claim());
            ASSERT_TRUE(first.claimFile(file));
            SingleInstance later("Korvel2010", secondSession.path());
            ASSERT_TRUE(later.claim());  // its own session
            EXPECT_FALSE(later.claimFile(second));
        }
        SingleInstance next("Korvel2010", secondSession.path());
        ASSERT_TRUE(next.claim());
        EXPECT_TRUE(next.claimFile(second));
    }
}

}  // namespace
