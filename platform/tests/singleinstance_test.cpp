// One running copy per user session: the first claim holds the lock, a later one is refused
// and reaches the first copy through its socket; a released lock or a socket file left behind
// by a dead copy does not stop the next first copy. One running copy per shop file, whatever
// path and whatever session a later copy starts from.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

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
