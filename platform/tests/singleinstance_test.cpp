// One running copy per user session: the first claim holds the lock, a later one is refused
// and reaches the first copy through its socket; a released lock or a socket file left behind
// by a dead copy does not stop the next first copy.
#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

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

}  // namespace
