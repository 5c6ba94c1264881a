// Tests of the reader/writer lock that processes and threads of one database share, and of
// the named objects behind it.
//
// Each test forks the processes it needs; the test process and its children move in steps
// over pipes, and the test reads the shared monitor to see that a request is waiting. A
// request that must wait is asserted not granted while the holder still holds the lock, which
// does not depend on timing. Processes are killed with SIGKILL at the worst moments (holding
// the exclusive lock with changes in the file, holding the shared lock, waiting) to show
// that the others go on and that uncommitted changes are dropped.
#include <gtest/gtest.h>
#include <sys/file.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "check.h"
#include "database.h"
#include "testutil.h"

using namespace korvelTest;
using dbFormat::dbFileHeader;
using dbFormat::dbRecordHeader;
using dbFormat::offs_t;

namespace {

// The program's settings: a 1 MB file, 4 MB growth, 65,536 index entries.
class TestDb : public dbDatabase {
  public:
    TestDb() : dbDatabase(dbAllAccess, 1048576, 4194304, 65536, 1) {}
    bool open(const TempDbFolder& t) {
        return dbDatabase::open(t.dbName(), t.file().c_str(), waitForever, 0);
    }
    uint32_t mapGeneration() const { return mappingVersion; }

    // Text stored after the record header.
    void writeText(oid_t oid, const char* text) {
        std::strcpy(put(oid) + sizeof(dbRecordHeader), text);
    }
    std::string readText(oid_t oid) { return std::string(get(oid) + sizeof(dbRecordHeader)); }

    oid_t addRecord(const char* text, uint32_t size = 64) {
        oid_t oid = allocateRecord(size);
        std::strcpy(get(oid) + sizeof(dbRecordHeader), text);
        return oid;
    }

    int committedRoot() const { return getHeader()->currentRoot; }
    uint32_t committedUsed() const { return getHeader()->roots[committedRoot()].indexUsed; }

    // The working root names exactly the committed state: same id count, same free list and
    // every entry of the working array equal to the committed one.
    ::testing::AssertionResult workingIsCommitted() const {
        const dbFileHeader* h = getHeader();
        const int c = h->currentRoot, w = 1 - c;
        const dbFormat::dbIndexRoot& cr = h->roots[c];
        const dbFormat::dbIndexRoot& wr = h->roots[w];
        if (wr.indexUsed != cr.indexUsed || wr.freeList != cr.freeList) {
            return ::testing::AssertionFailure()
                   << "working root uses " << wr.indexUsed << " ids (free list " << wr.freeList
                   << "), committed " << cr.indexUsed << " (" << cr.freeList << ")";
        }
        auto* committed = reinterpret_cast<const offs_t*>(getBase() + cr.indexOffset);
        auto* working = reinterpret_cast<const offs_t*>(getBase() + wr.indexOffset);
        for (uint32_t i = 0; i < cr.indexUsed; i++) {
            if (working[i] != committed[i]) {
                return ::testing::AssertionFailure()
                       << "id " << i << " is at " << working[i] << " in the working root, at "
                       << committed[i] << " in the committed one";
            }
        }
        return ::testing::AssertionSuccess();
    }
};

// No holder, no waiter.
::testing::AssertionResult lockIsFree(const dbMonitor* m) {
    int32_t r = peek(m->nReaders), w = peek(m->nWriters), wr = peek(m->nWaitReaders),
            ww = peek(m->nWaitWriters), up = peek(m->waitForUpgrade);
    if (r == 0 && w == 0 && wr == 0 && ww == 0 && up == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "readers " << r << ", writers " << w
                                         << ", waiting readers " << wr << ", waiting writers "
                                         << ww << ", upgrade waiting " << up;
}

// The file passes the whole-file check on its committed root (all processes closed).
::testing::AssertionResult fileIsConsistent(const TempDbFolder& t) {
    std::vector<uint8_t> image = readWholeFile(t.file());
    if (image.size() < sizeof(dbFileHeader)) {
        return ::testing::AssertionFailure() << "file of " << image.size() << " bytes";
    }
    auto* h = reinterpret_cast<const dbFileHeader*>(image.data());
    if (h->dirty != 0) return ::testing::AssertionFailure() << "file still marked dirty";
    dbCheckReport report = dbCheckImage(image.data(), image.size(), -1);
    if (report.ok) return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure() << report.problemCount << " problems:";
    for (const std::string& p : report.problems) failure << "\n  " << p;
    return failure;
}

// Runs steps that must not fail; a dbException is reported with its error class.
::testing::AssertionResult withoutDbError(const std::function<void()>& steps) {
    try {
        steps();
    } catch (const dbException& e) {
        return ::testing::AssertionFailure() << "dbException of class " << e.errorClass;
    }
    return ::testing::AssertionSuccess();
}

// A new handle opens the file of t, where oid holds text.
::testing::AssertionResult opensWithText(const TempDbFolder& t, oid_t oid, const char* text) {
    TestDb next;
    if (!next.open(t)) return ::testing::AssertionFailure() << "the file does not open";
    if (!next.beginTransaction(dbDatabase::dbSharedLock)) {
        return ::testing::AssertionFailure() << "no lock";
    }
    const std::string found = next.readText(oid);
    next.endTransaction();
    next.close();
    if (found == text) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "it holds \"" << found << "\"";
}

// Lets a request that should wait run into its wait; the assertion that follows ("it has not
// been granted") holds however long this takes.
void giveItAChance() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }

// Child body that waits for the test to kill it.
int waitToBeKilled(Channel& ch) {
    char c;
    ch.receive(c, 60000);
    return 3;
}

}  // namespace

TEST(LockTest, OneThreadIsGrantedEveryLockAtOnceAndReleasesIt) {
    TempDbFolder t;
    Watchdog watchdog(20, t);
    TestDb db;
    ASSERT_TRUE(db.open(t));
    const dbMonitor* m = db.getMonitor();
    dbDatabaseThreadContext* ctx = db.getThreadContext();
    ASSERT_NE(ctx, nullptr);

    // Shared, then upgrade to exclusive as the only reader.
    ASSERT_TRUE(db.beginTransaction(dbDatabase::dbSharedLock));
    EXPECT_TRUE(ctx->holdsSharedLock);
    EXPECT_EQ(m->nReaders, 1);
    EXPECT_EQ(m->nWriters, 0);
    ASSERT_TRUE(db.beginTransaction(dbDatabase::dbExclusiveLock));
    EXPECT_TRUE(ctx->holdsExclusiveLock);
    EXPECT_FALSE(ctx->holdsSharedLock);
    EXPECT_EQ(m->nReaders, 0);
    EXPECT_EQ(m->nWriters, 1);
    EXPECT_EQ(m->ownerThread, ctx->threadId);
    // A shared request of the exclusive holder changes nothing.
    ASSERT_TRUE(db.beginTransaction(dbDatabase::dbSharedLock));
    EXPECT_EQ(m->nReaders, 0);
    EXPECT_EQ(m->nWriters, 1);
    oid_t kept = db.addRecord("kept");
    db.commit();
    EXPECT_TRUE(lockIsFree(m));
    EXPECT_FALSE(ctx->holdsExclusiveLock || ctx->holdsSharedLock);
    EXPECT_EQ(m->ownerThread, 0u);

    // Exclusive straight away; ended without changes.
    ASSERT_TRUE(db.beginTransaction(dbDatabase::dbExclusiveLock));
    EXPECT_EQ(m->nWriters, 1);
    db.endTransaction();
    EXPECT_TRUE(lockIsFree(m));

    // Shared, ended by a commit without changes.
    ASSERT_TRUE(db.beginTransaction(dbDatabase::dbSharedLock));
    EXPECT_EQ(db.readText(kept), "kept");
    db.commit();
    EXPECT_TRUE(lockIsFree(m));

    // A rollback releases the lock too, and forgets the change.
    ASSERT_TRUE(db.beginTransaction(dbDatabase::dbExclusiveLock));
    uint32_t used = db.committedUsed();
    db.addRecord("dropped");
    db.rollback();
    EXPECT_TRUE(lockIsFree(m));
    EXPECT_EQ(db.committedUsed(), used);
    EXPECT_TRUE(db.workingIsCommitted());

    db.close();
    EXPECT_TRUE(fileIsConsistent(t));
}

TEST(LockTest, SecondProcessJoinsTheInitializedMonitor) {
    TempDbFolder t;
    Watchdog watchdog(30, t);
    TestDb db;
    ASSERT_TRUE(db.open(t));
    ASSERT_TRUE(db.beginTransaction(dbDatabase::dbExclusiveLock));
    oid_t oid = db.addRecord("first");
    offs_t pos = db.getPos(oid);
    db.commit();
    const dbMonitor* m = db.getMonitor();
    dbFileHeader before = *db.getHeader();
    uint32_t transactionNumber = m->transactionNumber;
    EXPECT_EQ(m->users, 1);

    ChildProcess child([&](Channel& ch) {
        TestDb other;
        CHILD_CHECK(other.open(t));
        CHILD_CHECK(ch.send('o') && ch.expect('l'));
        CHILD_CHECK(other.beginTransaction(dbDatabase::dbSharedLock));
        CHILD_CHECK(other.getPos(oid) == pos);
        CHILD_CHECK(other.readText(oid) == "first");
        other.endTransaction();
        CHILD_CHECK(ch.send('r') && ch.expect('c'));
        other.close();
        return 0;
    });
    Channel& ch = child.channel();
    ASSERT_TRUE(ch.expect('o'));
    EXPECT_EQ(peek(m->users), 2);
    // Opening neither laid out the file again nor reset the monitor.
    EXPECT_EQ(std::memcmp(&before, db.getHeader(), sizeof before), 0);
    EXPECT_EQ(peek(m->transactionNumber), transactionNumber);
    ASSERT_TRUE(ch.send('l') && ch.expect('r'));
    EXPECT_EQ(std::memcmp(&before, db.getHeader(), sizeof before), 0);
    EXPECT_TRUE(lockIsFree(m));
    ASSERT_TRUE(ch.send('c'));
    ASSERT_TRUE(child.exitedCleanly());
    EXPECT_EQ(m->users, 1);

    // The monitor still works for the first process.
    ASSERT_TRUE(db.beginTransaction(dbDatabase::dbExclusiveLock));
    db.writeText(oid, "second");
    db.commit();
    db.close();
    EXPECT_TRUE(fileIsConsistent(t));
}

TEST(LockTest, ReadersOfTwoProcessesShareTheLock) {
    TempDbFolder t;
    Watchdog watchdog(30, t);
    TestDb db;
    ASSERT_TRUE(db.open(t));
    const dbMonitor* m = db.getMonitor();
    ASSERT_TRUE(db.beginTransaction(dbDatabase::dbSharedLock));

    ChildProcess child([&](Channel& ch) {
        TestDb other;
        CHILD_CHECK(other.open(t));
        CHILD_CHECK(other.beginTransaction(dbDatabase::dbSharedLock));
        CHILD_CHECK(ch.send('h') && ch.expect('r'));
        other.endTransaction();
        other.close();
        return 0;
    });
    // Granted while this process holds the shared lock.
    ASSERT_TRUE(child.channel().expect('h'));
    EXPECT_EQ(peek(m->nReaders), 2);
    db.endTransaction();
    EXPECT_EQ(peek(m->nReaders), 1);
    ASSERT_TRUE(child.channel().send('r'));
    ASSERT_TRUE(child.exitedCleanly());
    EXPECT_TRUE(lockIsFree(m));
    db.close();
}

TEST(LockTest, ExclusiveHolderMakesEveryOtherRequestWait) {
    TempDbFolder t;
    Watchdog watchdog(30, t);
    TestDb db;
    ASSERT_TRUE(db.open(t));
    const dbMonitor* m = db.getMonitor();

    for (auto type : {dbDatabase::dbSharedLock, dbDatabase::dbExclusiveLock}) {
        SCOPED_TRACE(type == dbDatabase::dbSharedLock ? "shared request" : "exclusive request");
        ASSERT_TRUE(db.beginTransaction(dbDatabase::dbExclusiveLock));
        oid_t oid = db.addRecord("written under the lock");

        ChildProcess child([&](Channel& ch) {
            TestDb other;
            CHILD_CHECK(other.open(t));
            CHILD_CHECK(ch.send('a'));
            CHILD_CHECK(other.beginTransaction(type));
            CHILD_CHECK(ch.send('g'));
            // Granted only after the commit: the record is there.
            CHILD_CHECK(other.readText(oid) == "written under the lock");
            other.commit();
            other.close();
            return 0;
        });
        Channel& ch = child.channel();
        ASSERT_TRUE(ch.expect('a'));
        const int32_t& waiting =
            type == dbDatabase::dbSharedLock ? m->nWaitReaders : m->nWaitWriters;
        ASSERT_TRUE(waitUntil([&] { return peek(waiting) == 1; }));
        giveItAChance();
        EXPECT_FALSE(ch.pending()) << "granted while another process holds the exclusive lock";
        EXPECT_EQ(peek(m->nWriters), 1);
        EXPECT_EQ(peek(m->nReaders), 0);
        db.commit();
        EXPECT_TRUE(ch.expect('g'));
        EXPECT_TRUE(child.exitedCleanly());
        EXPECT_TRUE(lockIsFree(m));
    }
    db.close();
    EXPECT_TRUE(fileIsConsistent(t));
}

TEST(LockTest, UpgradeWaitsForTheOtherReaderAndASecondUpgradeIsADeadlock) {
    TempDbFolder t;
    Watchdog watchdog(30, t);
    TestDb db;
    ASSERT_TRUE(db.open(t));
    const dbMonitor* m = db.getMonitor();
    dbDatabaseThreadContext* ctx = db.getThreadContext();
    ASSERT_TRUE(db.beginTransaction(dbDatabase::dbSharedLock));

    ChildProcess child([&](Channel& ch) {
        TestDb other;
        CHILD_CHECK(other.open(t));
        CHILD_CHECK(other.beginTransaction(dbDatabase::dbSharedLock));
        CHILD_CHECK(ch.send('h') && ch.expect('u'));
        CHILD_CHECK(ch.send('a'));
        CHILD_CHECK(other.beginTransaction(dbDatabase::dbExclusiveLock));
        CHILD_CHECK(ch.send('g'));
        const dbMonitor* om = other.getMonitor();
        CHILD_CHECK(om->nReaders == 0 && om->nWriters == 1 && om->waitForUpgrade == 0);
        other.addRecord("upgraded");
        other.commit();
        other.close();
        return 0;
    });
    Channel& ch = child.channel();
    ASSERT_TRUE(ch.expect('h'));
    EXPECT_EQ(peek(m->nReaders), 2);
    ASSERT_TRUE(ch.send('u') && ch.expect('a'));
    ASSERT_TRUE(waitUntil([&] { return peek(m->waitForUpgrade) == 1; }));
    EXPECT_EQ(peek(m->nWaitWriters), 1);

    // This process asks to upgrade as well: neither could ever go on.
    int errorClass = -1;
    try {
        db.beginTransaction(dbDatabase::dbExclusiveLock);
    } catch (const dbException& e) {
        errorClass = e.errorClass;
    }
    EXPECT_EQ(errorClass, dbDeadlock);
    EXPECT_TRUE(ctx->holdsSharedLock);
    EXPECT_FALSE(ctx->holdsExclusiveLock);
    EXPECT_EQ(peek(m->nReaders), 2);
    EXPECT_EQ(peek(m->waitForUpgrade), 1);

    giveItAChance();
    EXPECT_FALSE(ch.pending()) << "upgraded while another reader holds the lock";
    db.endTransaction();
    EXPECT_TRUE(ch.expect('g'));
    EXPECT_TRUE(child.exitedCleanly());
    EXPECT_TRUE(lockIsFree(m));
    db.close();
    EXPECT_TRUE(fileIsConsistent(t));
}

TEST(LockTest, WaitingWriterHoldsBackNewReaders) {
    TempDbFolder t;
    Watchdog watchdog(30, t);
    TestDb db;
    ASSERT_TRUE(db.open(t));
    const dbMonitor* m = db.getMonitor();
    ASSERT_TRUE(db.beginTransaction(dbDatabase::dbSharedLock));

    ChildProcess writer([&](Channel& ch) {
        TestDb other;
        CHILD_CHECK(other.open(t));
        CHILD_CHECK(ch.send('a'));
        CHILD_CHECK(other.beginTransaction(dbDatabase::dbExclusiveLock));
        CHILD_CHECK(ch.send('g') && ch.expect('c'));
        other.addRecord("writer");
        other.commit();
        other.close();
        return 0;
    });
    ASSERT_TRUE(writer.channel().expect('a'));
    ASSERT_TRUE(waitUntil([&] { return peek(m->nWaitWriters) == 1; }));

    ChildProcess reader([&](Channel& ch) {
        TestDb other;
        CHILD_CHECK(other.open(t));
        CHILD_CHECK(ch.send('a'));
        CHILD_CHECK(other.beginTransaction(dbDatabase::dbSharedLock));
        CHILD_CHECK(ch.send('g'));
        other.endTransaction();
        other.close();
        return 0;
    });
    ASSERT_TRUE(reader.channel().expect('a'));
    ASSERT_TRUE(waitUntil([&] { return peek(m->nWaitReaders) == 1; }));
    giveItAChance();
    // Only a reader holds the lock, yet the new reader waits behind the writer.
    EXPECT_FALSE(reader.channel().pending());
    EXPECT_FALSE(writer.channel().pending());

    db.endTransaction();
    ASSERT_TRUE(writer.channel().expect('g'));
    EXPECT_FALSE(reader.channel().pending()) << "reader granted while the writer holds the lock";
    EXPECT_EQ(peek(m->nWaitReaders), 1);
    ASSERT_TRUE(writer.channel().send('c'));
    EXPECT_TRUE(reader.channel().expect('g'));
    EXPECT_TRUE(writer.exitedCleanly());
    EXPECT_TRUE(reader.exitedCleanly());
    EXPECT_TRUE(lockIsFree(m));
    db.close();
}

// A writer killed with changes in the file: the process that already had the database open
// gets the lock, finds the committed state, and a new process opens at once. The second case
// has the killed writer grow the file first.
TEST(LockTest, KilledWriterLeavesTheLockAndNoneOfItsChanges) {
    for (uint32_t recordSize : {200u, 64u * 1024}) {
        SCOPED_TRACE("records of " + std::to_string(recordSize) + " bytes");
        TempDbFolder t;
        Watchdog watchdog(30, t);
        TestDb db;
        ASSERT_TRUE(db.open(t));
        const dbMonitor* m = db.getMonitor();
        ASSERT_TRUE(db.beginTransaction(dbDatabase::dbExclusiveLock));
        oid_t kept = db.addRecord("committed");
        db.commit();
        const uint32_t committedUsed = db.committedUsed();
        const uint32_t fileSize = db.getHeader()->fileSize;

        ChildProcess writer([&](Channel& ch) {
            TestDb other;
            CHILD_CHECK(other.open(t));
            CHILD_CHECK(other.beginTransaction(dbDatabase::dbExclusiveLock));
            oid_t first = other.addRecord("uncommitted", recordSize);
            other.writeText(kept, "changed");
            for (int i = 0; i < 30; i++) other.addRecord("more", recordSize);
            CHILD_CHECK(ch.sendValue(first) && ch.sendValue(other.getHeader()->fileSize));
            return waitToBeKilled(ch);
        });
        uint32_t writerId = 0, grownSize = 0;
        ASSERT_TRUE(writer.channel().receiveValue(writerId));
        ASSERT_TRUE(writer.channel().receiveValue(grownSize));
        EXPECT_EQ(writerId, committedUsed);
        EXPECT_EQ(peek(m->nWriters), 1);
        if (recordSize > 1000) EXPECT_GT(grownSize, fileSize);
        writer.kill9();

        // Shared: granted, and the dead writer's work is gone.
        ASSERT_TRUE(db.beginTransaction(dbDatabase::dbSharedLock));
        EXPECT_EQ(m->nWriters, 0);
        EXPECT_EQ(m->nReaders, 1);
        EXPECT_EQ(m->recoveryNeeded, 0);
        EXPECT_EQ(db.committedUsed(), committedUsed);
        EXPECT_TRUE(db.workingIsCommitted());
        EXPECT_EQ(db.readText(kept), "committed");
        db.endTransaction();

        // Exclusive: the id the dead writer had got is handed out again.
        ASSERT_TRUE(db.beginTransaction(dbDatabase::dbExclusiveLock));
        oid_t again = db.addRecord("after the crash");

        // A process that was not there opens while the lock is held, and reads after.
        ChildProcess newcomer([&](Channel& ch) {
            TestDb other;
            CHILD_CHECK(other.open(t));
            CHILD_CHECK(ch.send('o') && ch.expect('r'));
            CHILD_CHECK(other.beginTransaction(dbDatabase::dbSharedLock));
            CHILD_CHECK(other.readText(again) == "after the crash");
            CHILD_CHECK(other.readText(kept) == "committed");
            other.endTransaction();
            other.close();
            return 0;
        });
        EXPECT_EQ(again, writerId);
        ASSERT_TRUE(newcomer.channel().expect('o'));
        db.commit();
        ASSERT_TRUE(newcomer.channel().send('r'));
        EXPECT_TRUE(newcomer.exitedCleanly());
        EXPECT_TRUE(lockIsFree(m));
        db.close();
        EXPECT_TRUE(fileIsConsistent(t));
    }
}

// A process killed while it holds the shared lock or waits for a lock: the others go on.
TEST(LockTest, KilledReaderOrWaiterBlocksNobody) {
    enum Lock { none, shared, exclusive };
    struct Case {
        const char* name;
        Lock survivorHolds;  // the test process, when the child is killed
        Lock childHolds;
        Lock childAsks;      // the child is killed while waiting for this
    };
    const Case cases[] = {
        {"holding the shared lock", none, shared, none},
        {"holding the exclusive lock", none, exclusive, none},
        {"waiting for the shared lock", exclusive, none, shared},
        {"waiting for the exclusive lock", shared, none, exclusive},
        {"waiting to upgrade", shared, shared, exclusive},
    };
    auto lockType = [](Lock l) {
        return l == shared ? dbDatabase::dbSharedLock : dbDatabase::dbExclusiveLock;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDbFolder t;
        Watchdog watchdog(30, t);
        TestDb db;
        ASSERT_TRUE(db.open(t));
        const dbMonitor* m = db.getMonitor();
        if (c.survivorHolds != none) ASSERT_TRUE(db.beginTransaction(lockType(c.survivorHolds)));

        ChildProcess victim([&](Channel& ch) {
            TestDb other;
            CHILD_CHECK(other.open(t));
            if (c.childHolds != none) {
                CHILD_CHECK(other.beginTransaction(lockType(c.childHolds)));
                CHILD_CHECK(ch.send('h'));
            }
            if (c.childAsks != none) {
                CHILD_CHECK(ch.send('a'));
                other.beginTransaction(lockType(c.childAsks));
                CHILD_CHECK(ch.send('g'));
            }
            return waitToBeKilled(ch);
        });
        Channel& ch = victim.channel();
        if (c.childHolds != none) ASSERT_TRUE(ch.expect('h'));
        if (c.childAsks != none) {
            ASSERT_TRUE(ch.expect('a'));
            const int32_t& waiting = c.childHolds == shared  ? m->waitForUpgrade
                                     : c.childAsks == shared ? m->nWaitReaders
                                                             : m->nWaitWriters;
            ASSERT_TRUE(waitUntil([&] { return peek(waiting) == 1; }));
        }
        victim.kill9();

        // The survivor goes on from where it is: a holder of the shared lock upgrades.
        EXPECT_TRUE(withoutDbError([&] {
            if (c.survivorHolds != none) db.beginTransaction(dbDatabase::dbExclusiveLock);
            db.commit();
            db.beginTransaction(dbDatabase::dbSharedLock);
            db.beginTransaction(dbDatabase::dbExclusiveLock);
            db.addRecord("survivor");
            db.commit();
        }));
        EXPECT_EQ(peek(m->nReaders), 0);
        EXPECT_EQ(peek(m->nWriters), 0);

        // So does a process that comes later; its arrival clears what the dead one left.
        ChildProcess later([&](Channel& ch) {
            TestDb other;
            CHILD_CHECK(other.open(t));
            CHILD_CHECK(lockIsFree(other.getMonitor()));
            CHILD_CHECK(other.getMonitor()->users == 2);
            CHILD_CHECK(other.beginTransaction(dbDatabase::dbSharedLock));
            CHILD_CHECK(other.beginTransaction(dbDatabase::dbExclusiveLock));
            other.addRecord("later");
            other.commit();
            other.close();
            return 0;
        });
        EXPECT_TRUE(later.exitedCleanly());
        EXPECT_TRUE(lockIsFree(m));
        db.close();
        EXPECT_TRUE(fileIsConsistent(t));
    }
}

// A process that ends in order while it holds a lock: it returns from main or calls exit with
// the database open, or closes it while another of its threads is inside a transaction. What
// it held is released with it: a write of another process goes on, and what the ended process
// changed without committing is gone. (Before, the slot was cleared with its counts left in
// the monitor, and every later write waited for ever.)
TEST(LockTest, ProcessEndingInOrderWithALockHeldBlocksNobody) {
    enum class Ends { returnsFromMain, callsExit, closesBesideItsThread };
    struct Case {
        const char* name;
        bool writes;  // holds the exclusive lock with changes, else the shared lock
        Ends how;
    };
    const Case cases[] = {
        {"holds a read and returns from main without closing", false, Ends::returnsFromMain},
        {"writes without committing and returns from main", true, Ends::returnsFromMain},
        {"writes without committing and calls exit", true, Ends::callsExit},
        {"holds a read and calls exit", false, Ends::callsExit},
        {"closes while another of its threads reads", false, Ends::closesBesideItsThread},
        {"closes while another of its threads writes", true, Ends::closesBesideItsThread},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDbFolder t;
        Watchdog watchdog(60, t);
        TestDb db;  // a process that has the shop open throughout
        ASSERT_TRUE(db.open(t));
        const dbMonitor* m = db.getMonitor();
        ASSERT_TRUE(db.beginTransaction(dbDatabase::dbExclusiveLock));
        const oid_t kept = db.addRecord("committed");
        db.commit();

        ChildProcess ending([&](Channel& ch) {
            auto hold = [&](TestDb& other) {
                if (!other.beginTransaction(c.writes ? dbDatabase::dbExclusiveLock
                                                     : dbDatabase::dbSharedLock)) {
                    return false;
                }
                if (c.writes) {
                    other.writeText(kept, "not committed");
                    for (int i = 0; i < 10; i++) other.addRecord("not committed", 3000);
                }
                return true;
            };
            switch (c.how) {
                case Ends::returnsFromMain: {
                    TestDb other;
                    CHILD_CHECK(other.open(t) && hold(other));
                    CHILD_CHECK(ch.send('h'));
                    return 0;
                }
                case Ends::callsExit: {
                    static TestDb other;  // as the program's own database object
                    CHILD_CHECK(other.open(t) && hold(other));
                    CHILD_CHECK(ch.send('h'));
                    std::exit(0);
                }
                case Ends::closesBesideItsThread: {
                    TestDb other;
                    CHILD_CHECK(other.open(t));
                    std::atomic<int> step{0};
                    bool held = false;
                    std::thread holder([&] {
                        held = hold(other);
                        step = 1;
                        while (step != 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    });
                    CHILD_CHECK(waitUntil([&] { return step == 1; }));
                    other.close();
                    step = 2;
                    holder.join();
                    CHILD_CHECK(held && ch.send('h'));
                    return 0;
                }
            }
            return 1;
        });
        ASSERT_TRUE(ending.channel().expect('h'));
        ASSERT_TRUE(ending.exitedCleanly());

        ChildProcess writer(
            [&](Channel& ch) {
                TestDb other;
                CHILD_CHECK(other.open(t));
                CHILD_CHECK(other.beginTransaction(dbDatabase::dbExclusiveLock));
                CHILD_CHECK(other.readText(kept) == "committed");
                other.writeText(kept, "written after");
                other.commit();
                CHILD_CHECK(ch.send('w'));
                other.close();
                return 0;
            },
            30);
        ASSERT_TRUE(writer.channel().expect('w', 20000))
            << "the write waited for the process that had ended";
        EXPECT_TRUE(writer.exitedCleanly());

        ASSERT_TRUE(db.beginTransaction(dbDatabase::dbSharedLock));
        EXPECT_EQ(db.readText(kept), "written after");
        db.endTransaction();
        EXPECT_TRUE(lockIsFree(m));
        EXPECT_EQ(peek(m->users), 1);
        db.close();
        EXPECT_TRUE(fileIsConsistent(t));
    }
}

// The shop is open in a process of another release, whose monitor is laid out otherwise: an
// opener refuses at once with its reason, and leaves the file and that monitor as they are.
TEST(LockTest, MonitorOfAnotherLayoutIsRefusedAtOnce) {
    struct Case {
        const char* what;
        size_t size;
        uint32_t magic;
    };
    const Case cases[] = {
        {"the release before the file's identity was kept", offsetof(dbMonitor, fileDevice) +
                                                                 sizeof(dbMonitor) - offsetof(dbMonitor, latch),
         0x4B4F5256},
        {"another layout of the same size", sizeof(dbMonitor), 0x4B4F5256},
        {"a later, larger layout", sizeof(dbMonitor) + 4096, dbMonitorMagic + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDbFolder t;
        Watchdog watchdog(30, t);
        {
            TestDb db;
            ASSERT_TRUE(db.open(t));
            ASSERT_TRUE(db.beginTransaction(dbDatabase::dbExclusiveLock));
            db.addRecord("kept");
            db.commit();
            db.close();
        }
        const std::vector<uint8_t> before = readWholeFile(t.file());

        // The other release's process: its monitor, and the shared flock it keeps on it.
        int fd = shm_open(t.monitorObject().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, off_t(c.size)), 0);
        ASSERT_EQ(pwrite(fd, &c.magic, sizeof c.magic, offsetof(dbMonitor, magic)),
                  ssize_t(sizeof c.magic));
        ASSERT_EQ(flock(fd, LOCK_SH), 0);

        ChildProcess opener([&](Channel&) {
            TestDb other;
            CHILD_CHECK(!other.open(t));
            CHILD_CHECK(other.openFailure() == dbDatabase::OpenFailure::otherRelease);
            return 0;
        });
        EXPECT_TRUE(opener.exitedCleanly());
        EXPECT_EQ(readWholeFile(t.file()), before);
        struct stat st;
        ASSERT_EQ(fstat(fd, &st), 0);
        EXPECT_EQ(size_t(st.st_size), c.size);
        uint32_t magic = 0;
        ASSERT_EQ(pread(fd, &magic, sizeof magic, offsetof(dbMonitor, magic)), ssize_t(sizeof magic));
        EXPECT_EQ(magic, c.magic);
        EXPECT_TRUE(shmExists(t.monitorObject()));
        close(fd);
    }
}

TEST(LockTest, OnlyProcessKilledThenNextOpenRepairsTheFile) {
    TempDbFolder t;
    Watchdog watchdog(30, t);
    ChildProcess victim([&](Channel& ch) {
        TestDb db;
        CHILD_CHECK(db.open(t));
        CHILD_CHECK(db.beginTransaction(dbDatabase::dbExclusiveLock));
        oid_t kept = db.addRecord("committed");
        db.commit();
        uint32_t committedUsed = db.committedUsed();
        CHILD_CHECK(db.beginTransaction(dbDatabase::dbExclusiveLock));
        db.writeText(kept, "changed");
        for (int i = 0; i < 20; i++) db.addRecord("uncommitted", 4000);
        CHILD_CHECK(ch.sendValue(kept) && ch.sendValue(committedUsed));
        return waitToBeKilled(ch);
    });
    uint32_t kept = 0, committedUsed = 0;
    ASSERT_TRUE(victim.channel().receiveValue(kept));
    ASSERT_TRUE(victim.channel().receiveValue(committedUsed));
    victim.kill9();
    {
        std::vector<uint8_t> image = readWholeFile(t.file());
        ASSERT_GE(image.size(), sizeof(dbFileHeader));
        EXPECT_EQ(reinterpret_cast<const dbFileHeader*>(image.data())->dirty, 1);
    }
    // Nobody was left to remove them.
    EXPECT_TRUE(shmExists(t.monitorObject()));

    TestDb db;
    ASSERT_TRUE(db.open(t));
    EXPECT_EQ(db.getMonitor()->users, 1);
    EXPECT_TRUE(lockIsFree(db.getMonitor()));
    ASSERT_TRUE(db.beginTransaction(dbDatabase::dbSharedLock));
    EXPECT_EQ(db.committedUsed(), committedUsed);
    EXPECT_TRUE(db.workingIsCommitted());
    EXPECT_EQ(db.readText(kept), "committed");
    ASSERT_TRUE(db.beginTransaction(dbDatabase::dbExclusiveLock));
    EXPECT_EQ(db.addRecord("new"), committedUsed);
    db.commit();
    db.close();
    EXPECT_FALSE(shmExists(t.monitorObject()));
    EXPECT_FALSE(shmExists(t.initObject()));
    EXPECT_TRUE(fileIsConsistent(t));
}

TEST(LockTest, NamedObjectsLiveExactlyWhileSomeProcessHasTheDatabaseOpen) {
    TempDbFolder t;
    Watchdog watchdog(30, t);
    auto objectsExist = [&] { return shmExists(t.monitorObject()) && shmExists(t.initObject()); };
    auto objectsGone = [&] { return !shmExists(t.monitorObject()) && !shmExists(t.initObject()); };
    EXPECT_TRUE(objectsGone());

    TestDb db;
    ASSERT_TRUE(db.open(t));
    EXPECT_TRUE(objectsExist());
    db.close();
    EXPECT_TRUE(objectsGone());

    // Two processes; the first one to open closes first.
    ASSERT_TRUE(db.open(t));
    ChildProcess child([&](Channel& ch) {
        TestDb other;
        CHILD_CHECK(other.open(t));
        CHILD_CHECK(ch.send('o') && ch.expect('c'));
        other.close();
        CHILD_CHECK(ch.send('c'));
        return 0;
    });
    ASSERT_TRUE(child.channel().expect('o'));
    db.close();
    EXPECT_TRUE(objectsExist());
    ASSERT_TRUE(child.channel().send('c') && child.channel().expect('c'));
    EXPECT_TRUE(objectsGone());
    EXPECT_TRUE(child.exitedCleanly());
}

// A process holds the database while its file is removed, or removed and made anew at the
// same path (a copy of it, an empty file): the file at the path is another file, with locks of
// its own, and a second process opens it as such, never through the first one's monitor (whose
// root and mapping are the old file's): a copy shows what it holds, an empty file or none is
// made a new database. The holder can store nothing more (its next transaction fails), and its
// close leaves the new file alone.
TEST(LockTest, FileMadeAnewUnderAHolderIsAFileOfItsOwn) {
    struct Case {
        const char* what;
        bool copy;   // the path gets a copy of the held file
        bool empty;  // the path gets an empty file
    };
    for (const Case c : {Case{"removed", false, false}, Case{"a copy in its place", true, false},
                         Case{"an empty file in its place", false, true}}) {
        SCOPED_TRACE(c.what);
        TempDbFolder t;
        Watchdog watchdog(30, t);
        TestDb holder;
        ASSERT_TRUE(holder.open(t));
        ASSERT_TRUE(holder.beginTransaction(dbDatabase::dbExclusiveLock));
        const oid_t kept = holder.addRecord("kept");
        holder.commit();
        const std::vector<uint8_t> copy = readWholeFile(t.file());
        ASSERT_EQ(unlink(t.file().c_str()), 0);
        if (c.copy || c.empty) {
            std::ofstream out(t.file(), std::ios::binary);
            if (c.copy) out.write(reinterpret_cast<const char*>(copy.data()), std::streamsize(copy.size()));
        }

        ChildProcess opener([&](Channel&) {
            TestDb other;
            CHILD_CHECK(other.open(t));
            CHILD_CHECK(other.getMonitor()->users == 1);
            CHILD_CHECK(other.beginTransaction(dbDatabase::dbSharedLock));
            if (c.copy) CHILD_CHECK(other.readText(kept) == "kept");
            other.endTransaction();
            other.close();
            return 0;
        });
        EXPECT_TRUE(opener.exitedCleanly());
        const std::vector<uint8_t> atPath = readWholeFile(t.file());

        EXPECT_EQ(peek(holder.getMonitor()->users), 1);
        EXPECT_TRUE(lockIsFree(holder.getMonitor()));
        EXPECT_THROW(holder.beginTransaction(dbDatabase::dbExclusiveLock), dbException);
        EXPECT_TRUE(lockIsFree(holder.getMonitor()));
        holder.close();
        EXPECT_EQ(readWholeFile(t.file()), atPath);
        EXPECT_TRUE(fileIsConsistent(t));
    }
}

// A process that reaches the file with a /dev/shm of its own (a container that mounts the shop
// folder) cannot share the objects of the processes that have it open: it is refused while
// they have it, and opens once they have closed it. Needs a mount namespace of its own, where
// the machine permits one.
TEST(LockTest, AProcessThatCannotShareTheLocksIsRefusedWhileTheFileIsOpen) {
    TempDbFolder t;
    Watchdog watchdog(30, t);
    TestDb db;
    ASSERT_TRUE(db.open(t));
    ChildProcess contained([&](Channel& ch) {
        if (const std::string why = intoOwnDevShm(); !why.empty()) return reportSkip(ch, why);
        CHILD_CHECK(ch.send('n'));
        TestDb other;
        CHILD_CHECK(!other.open(t));
        CHILD_CHECK(other.openFailure() == dbDatabase::OpenFailure::unsharedLocks);
        CHILD_CHECK(ch.send('r') && ch.expect('c'));
        CHILD_CHECK(other.open(t));
        other.close();
        return 0;
    });
    char started = 0;
    std::string why;
    ASSERT_TRUE(receiveFirst(contained.channel(), started, why));
    if (started == 's') {
        EXPECT_TRUE(contained.exitedCleanly());
        GTEST_SKIP() << why;
    }
    EXPECT_TRUE(contained.channel().expect('r'));
    db.close();
    ASSERT_TRUE(contained.channel().send('c'));
    EXPECT_TRUE(contained.exitedCleanly());
    EXPECT_FALSE(shmExists(t.monitorObject()));
}

namespace {
// The first opener held where it has found the file's lock free: it says so and waits for 'g'.
Channel* firstOpenerChannel = nullptr;
void holdTheFirstOpener() {
    firstOpenerChannel->send('k');
    firstOpenerChannel->expect('g', 20000);
}
}  // namespace

// Two processes open the file at the same moment, each the first of its /dev/shm (two
// containers that mount the shop folder, or one of them and the host), the first one held
// right where it has found the file's lock free for itself. They cannot share the locks:
// exactly one is refused, the other opens and writes, and the file checks whole. Two of one
// /dev/shm are no such pair: the second waits for the first, then both open and write.
TEST(LockTest, TwoFirstOpensAtOnceLetInOnlyOneThatCannotShareTheLocks) {
    struct Case {
        const char* what;
        bool apart;  // each with a /dev/shm of its own
    };
    for (const Case c : {Case{"each with a /dev/shm of its own", true}, Case{"one /dev/shm", false}}) {
        SCOPED_TRACE(c.what);
        TempDbFolder t;
        Watchdog watchdog(30, t);
        {
            TestDb made;
            ASSERT_TRUE(made.open(t));
            made.close();
        }
        auto opener = [&t, c](const char* text) {
            return std::make_unique<ChildProcess>([&t, c, text](Channel& ch) {
                if (c.apart) {
                    if (const std::string why = intoOwnDevShm(); !why.empty()) return reportSkip(ch, why);
                }
                CHILD_CHECK(ch.send('n'));
                firstOpenerChannel = &ch;
                dbSharedObjects::firstOpenerHook = &holdTheFirstOpener;
                TestDb db;
                if (!db.open(t)) {
                    CHILD_CHECK(db.openFailure() == dbDatabase::OpenFailure::unsharedLocks);
                    return ch.send('r') ? 0 : 3;
                }
                CHILD_CHECK(db.beginTransaction(dbDatabase::dbExclusiveLock));
                const oid_t oid = db.addRecord(text);
                db.commit();
                db.close();
                CHILD_CHECK(ch.send('w') && ch.sendValue(oid));
                return 0;
            });
        };
        const char* texts[] = {"first", "second"};
        std::unique_ptr<ChildProcess> openers[2];
        char said[2] = {};
        for (int i = 0; i < 2; i++) {
            openers[i] = opener(texts[i]);
            std::string why;
            ASSERT_TRUE(receiveFirst(openers[i]->channel(), said[i], why));
            if (said[i] == 's') {
                if (i == 1) ASSERT_TRUE(openers[0]->channel().send('g'));
                GTEST_SKIP() << why;
            }
            if (i == 0 || c.apart) {
                ASSERT_TRUE(openers[i]->channel().receive(said[i]));
            } else {
                giveItAChance();
                EXPECT_FALSE(openers[i]->channel().pending()) << "opened beside the first opener";
            }
        }
        ASSERT_EQ(said[0], 'k');
        int refused = 0;
        std::vector<std::pair<oid_t, const char*>> written;
        for (int i = 0; i < 2; i++) {
            if (said[i] == 'k') ASSERT_TRUE(openers[i]->channel().send('g'));
        }
        for (int i = 0; i < 2; i++) {
            char end = said[i];
            if (end != 'r') ASSERT_TRUE(openers[i]->channel().receive(end));
            oid_t oid = 0;
            if (end == 'w' && openers[i]->channel().receiveValue(oid)) written.emplace_back(oid, texts[i]);
            refused += end == 'r';
            EXPECT_TRUE(openers[i]->exitedCleanly());
        }
        EXPECT_EQ(refused, c.apart ? 1 : 0);
        EXPECT_EQ(written.size(), c.apart ? 1u : 2u);
        EXPECT_TRUE(fileIsConsistent(t));
        for (const auto& [oid, text] : written) EXPECT_TRUE(opensWithText(t, oid, text));
    }
}

// A handle closed for a replacement of its file keeps the file's lock until the hold ends: a
// process that reaches the file with a /dev/shm of its own, and so cannot wait where the
// others wait, is refused at its open while the old file is at the path, and while the file
// put there is kept in the hold too; it opens that file once the hold has ended.
TEST(LockTest, AReplacementKeepsOutAProcessThatCannotShareTheLocks) {
    TempDbFolder t;
    Watchdog watchdog(30, t);
    TestDb db;
    ASSERT_TRUE(db.open(t));
    ASSERT_TRUE(db.beginTransaction(dbDatabase::dbExclusiveLock));
    const oid_t kept = db.addRecord("restored");
    db.commit();
    const std::string restored = t.file() + ".restored";
    std::filesystem::copy_file(t.file(), restored);
    ASSERT_TRUE(db.beginTransaction(dbDatabase::dbExclusiveLock));
    db.writeText(kept, "replaced");
    db.commit();
    dbReplacementHold hold;
    ASSERT_TRUE(db.closeForReplacement(hold));

    // Opens at every 'o' and says what it found: 'r' refused as a process that cannot share the
    // locks, 'x' refused otherwise, or the text it read ('a' restored, 'b' replaced).
    ChildProcess contained([&](Channel& ch) {
        if (const std::string why = intoOwnDevShm(); !why.empty()) return reportSkip(ch, why);
        CHILD_CHECK(ch.send('n'));
        char step = 0;
        while (ch.receive(step, 20000) && step == 'o') {
            TestDb other;
            char found = 'x';
            if (other.open(t)) {
                CHILD_CHECK(other.beginTransaction(dbDatabase::dbSharedLock));
                found = other.readText(kept) == "restored" ? 'a' : 'b';
                other.endTransaction();
                other.close();
            } else if (other.openFailure() == dbDatabase::OpenFailure::unsharedLocks) {
                found = 'r';
            }
            CHILD_CHECK(ch.send(found));
        }
        return 0;
    });
    char started = 0;
    std::string why;
    ASSERT_TRUE(receiveFirst(contained.channel(), started, why));
    if (started == 's') {
        EXPECT_TRUE(contained.exitedCleanly());
        GTEST_SKIP() << why;
    }
    auto openOnce = [&] {
        char found = 0;
        return contained.channel().send('o') && contained.channel().receive(found) ? found : '-';
    };
    EXPECT_EQ(openOnce(), 'r') << "a: the restored file, b: the replaced one, x: another refusal";
    // The restored file kept in the hold before it takes the file's name: refused too, while a
    // process that shares the objects waits for the hold's end.
    ASSERT_TRUE(hold.cover(restored));
    ASSERT_EQ(rename(restored.c_str(), t.file().c_str()), 0);
    EXPECT_EQ(openOnce(), 'r') << "a: the restored file, b: the replaced one, x: another refusal";
    ChildProcess sharing([&](Channel& ch) {
        TestDb other;
        CHILD_CHECK(other.open(t));
        CHILD_CHECK(other.beginTransaction(dbDatabase::dbSharedLock));
        const std::string text = other.readText(kept);
        other.endTransaction();
        other.close();
        return ch.send(text == "restored" ? 'a' : 'b') ? 0 : 3;
    });
    giveItAChance();
    EXPECT_FALSE(sharing.channel().pending()) << "opened while held";
    hold.release();
    EXPECT_TRUE(sharing.channel().expect('a'));
    EXPECT_TRUE(sharing.exitedCleanly());
    EXPECT_EQ(openOnce(), 'a');
    ASSERT_TRUE(contained.channel().send('q'));
    EXPECT_TRUE(contained.exitedCleanly());
    EXPECT_FALSE(shmExists(t.initObject()));
}

// Another process removes the file of a process that has it open, or renames another file
// over it, as a restore puts a copy back: what the holder stores from then on would go to a
// file nobody opens any more. Its next transaction fails, and a write transaction under way
// fails its commit, so that no commit is reported done; and so does every transaction after.
// The file at the path is left as the other process made it.
TEST(LockTest, HolderWhoseFileIsRemovedOrReplacedStoresNothingMore) {
    struct Case {
        const char* what;
        bool replace;  // a copy renamed over the file, else the file removed
        bool duringWrite;
    };
    for (const Case c : {Case{"removed between transactions", false, false},
                         Case{"replaced between transactions", true, false},
                         Case{"removed during a write", false, true},
                         Case{"replaced during a write", true, true}}) {
        SCOPED_TRACE(c.what);
        TempDbFolder t;
        Watchdog watchdog(30, t);
        TestDb holder;
        ASSERT_TRUE(holder.open(t));
        ASSERT_TRUE(holder.beginTransaction(dbDatabase::dbExclusiveLock));
        const oid_t kept = holder.addRecord("kept");
        holder.commit();
        if (c.duringWrite) {
            ASSERT_TRUE(holder.beginTransaction(dbDatabase::dbExclusiveLock));
            holder.writeText(kept, "stored after the replacement");
        }

        ChildProcess other([&](Channel&) {
            if (!c.replace) return unlink(t.file().c_str()) == 0 ? 0 : 3;
            const std::string copy = t.file() + ".new";
            std::error_code ec;
            std::filesystem::copy_file(t.file(), copy, ec);
            if (ec) return 4;
            return rename(copy.c_str(), t.file().c_str()) == 0 ? 0 : 5;
        });
        ASSERT_TRUE(other.exitedCleanly());
        const std::vector<uint8_t> atPath =
            c.replace ? readWholeFile(t.file()) : std::vector<uint8_t>();

        auto failure = [&](const std::function<void()>& step) {
            try {
                step();
            } catch (const dbException& e) {
                if (e.fileLost()) return std::string();
                return "another error, of class " + std::to_string(e.errorClass);
            }
            return std::string("reported done");
        };
        if (c.duringWrite) {
            EXPECT_EQ(failure([&] { holder.commit(); }), "");
            holder.rollback();  // as the program's error handler does
        }
        for (auto lock : {dbDatabase::dbSharedLock, dbDatabase::dbExclusiveLock}) {
            EXPECT_EQ(failure([&] { holder.beginTransaction(lock); }), "");
            EXPECT_TRUE(lockIsFree(holder.getMonitor()));
        }
        holder.close();
        EXPECT_EQ(std::filesystem::exists(t.file()), c.replace);
        if (c.replace) {
            EXPECT_EQ(readWholeFile(t.file()), atPath);
            EXPECT_TRUE(opensWithText(t, kept, "kept"));
        }
    }
}

// A handle closed so that its file can be replaced (a restore): refused, with the handle left
// open and working, while another process has the database open; otherwise closed, and an
// open of another process waits until the hold ends, then opens the file put at the path
// meanwhile (kept in the hold too). No named object is left once everybody has closed.
TEST(LockTest, ClosingForAReplacementKeepsEveryOtherProcessOut) {
    TempDbFolder t;
    Watchdog watchdog(30, t);
    TestDb db;
    ASSERT_TRUE(db.open(t));
    ASSERT_TRUE(db.beginTransaction(dbDatabase::dbExclusiveLock));
    const oid_t kept = db.addRecord("restored");
    db.commit();
    const std::string restored = t.file() + ".restored";
    std::filesystem::copy_file(t.file(), restored);
    ASSERT_TRUE(db.beginTransaction(dbDatabase::dbExclusiveLock));
    db.writeText(kept, "replaced");
    db.commit();

    {
        ChildProcess other([&](Channel& ch) {
            TestDb open;
            CHILD_CHECK(open.open(t));
            CHILD_CHECK(ch.send('o'));
            char step = 0;
            ch.receive(step, 20000);
            open.close();
            return 0;
        });
        ASSERT_TRUE(other.channel().expect('o'));
        dbReplacementHold hold;
        EXPECT_FALSE(db.closeForReplacement(hold));
        EXPECT_FALSE(hold.held());
        ASSERT_TRUE(db.isOpen());
        EXPECT_EQ(peek(db.getMonitor()->users), 2);
        ASSERT_TRUE(withoutDbError([&] {
            ASSERT_TRUE(db.beginTransaction(dbDatabase::dbExclusiveLock));
            EXPECT_EQ(db.readText(kept), "replaced");
            db.commit();
        }));
        ASSERT_TRUE(other.channel().send('x'));
        ASSERT_TRUE(other.exitedCleanly());
    }

    dbReplacementHold hold;
    ASSERT_TRUE(db.closeForReplacement(hold));
    EXPECT_FALSE(db.isOpen());
    EXPECT_TRUE(hold.held());
    // Opens, reads the record and says whether it found the restored file.
    auto openAndRead = [&](Channel& ch) {
        TestDb open;
        CHILD_CHECK(open.open(t));
        CHILD_CHECK(open.beginTransaction(dbDatabase::dbSharedLock));
        const std::string text = open.readText(kept);
        open.endTransaction();
        open.close();
        return ch.send(text == "restored" ? 'r' : 'x') ? 0 : 3;
    };
    // One opener comes while the replaced file is still at the path, one after the new file has
    // taken its name: both wait for the hold's end.
    ChildProcess early(openAndRead);
    giveItAChance();
    EXPECT_FALSE(early.channel().pending()) << "opened while held";
    // The file put in place is kept in the hold before it takes the name, as a restore does;
    // an opener that reaches the path after the rename meets that file's objects.
    ASSERT_TRUE(hold.cover(restored));
    ASSERT_EQ(rename(restored.c_str(), t.file().c_str()), 0);
    ChildProcess late(openAndRead);
    giveItAChance();
    EXPECT_FALSE(early.channel().pending()) << "opened while held";
    EXPECT_FALSE(late.channel().pending()) << "opened while held, reached after the rename";
    hold.release();
    for (ChildProcess* opener : {&early, &late}) {
        EXPECT_TRUE(opener->channel().expect('r'));
        EXPECT_TRUE(opener->exitedCleanly());
    }
    EXPECT_FALSE(shmExists(t.monitorObject()));
    EXPECT_FALSE(shmExists(t.initObject()));
}

TEST(LockTest, GrowthByAnotherProcessIsMappedAtTheNextLock) {
    TempDbFolder t;
    Watchdog watchdog(30, t);
    TestDb db;
    ASSERT_TRUE(db.open(t));
    const dbMonitor* m = db.getMonitor();
    ASSERT_TRUE(db.beginTransaction(dbDatabase::dbSharedLock));
    db.endTransaction();
    const size_t oldSize = db.getFile().getSize();
    const uint32_t oldGeneration = db.mapGeneration();
    ASSERT_EQ(oldSize, 1048576u);
    ASSERT_EQ(m->version, oldGeneration);

    ChildProcess grower([&](Channel& ch) {
        TestDb other;
        CHILD_CHECK(other.open(t));
        CHILD_CHECK(other.beginTransaction(dbDatabase::dbExclusiveLock));
        oid_t last = 0;
        for (int i = 0; i < 100 && (last == 0 || other.getPos(last) < oldSize); i++) {
            last = other.addRecord("filler", 64 * 1024);
        }
        CHILD_CHECK(other.getPos(last) >= oldSize);
        other.writeText(last, "beyond the old end");
        other.commit();
        CHILD_CHECK(ch.sendValue(last) && ch.sendValue(other.getPos(last)));
        other.close();
        return 0;
    });
    uint32_t last = 0, pos = 0;
    ASSERT_TRUE(grower.channel().receiveValue(last));
    ASSERT_TRUE(grower.channel().receiveValue(pos));
    ASSERT_TRUE(grower.exitedCleanly());
    EXPECT_GT(m->version, oldGeneration);
    EXPECT_EQ(db.getFile().getSize(), oldSize);  // not before a lock

    ASSERT_TRUE(db.beginTransaction(dbDatabase::dbSharedLock));
    EXPECT_EQ(db.mapGeneration(), m->version);
    EXPECT_EQ(db.getFile().getSize(), db.getHeader()->fileSize);
    ASSERT_GT(db.getFile().getSize(), size_t(pos));
    EXPECT_EQ(db.getPos(last), pos);
    EXPECT_EQ(db.readText(last), "beyond the old end");
    db.endTransaction();
    db.close();
    EXPECT_TRUE(fileIsConsistent(t));
}

TEST(LockTest, ThreadsOfOneProcessShareAndExclude) {
    TempDbFolder t;
    Watchdog watchdog(30, t);
    TestDb db;
    ASSERT_TRUE(db.open(t));
    const dbMonitor* m = db.getMonitor();

    // Shared together.
    ASSERT_TRUE(db.beginTransaction(dbDatabase::dbSharedLock));
    int32_t readersSeen = 0;
    std::thread reader([&] {
        db.attach();
        if (db.beginTransaction(dbDatabase::dbSharedLock)) readersSeen = peek(m->nReaders);
        db.detach();
    });
    reader.join();
    EXPECT_EQ(readersSeen, 2);
    EXPECT_EQ(m->nReaders, 1);
    db.endTransaction();

    // Exclusive excludes the other thread.
    ASSERT_TRUE(db.beginTransaction(dbDatabase::dbExclusiveLock));
    oid_t oid = db.addRecord("from the main thread");
    std::atomic<bool> asking{false}, granted{false};
    std::string seen;
    std::thread waiter([&] {
        db.attach();
        asking = true;
        if (db.beginTransaction(dbDatabase::dbSharedLock)) {
            granted = true;
            seen = db.readText(oid);
        }
        db.detach();
    });
    EXPECT_TRUE(waitUntil([&] { return asking && peek(m->nWaitReaders) == 1; }));
    giveItAChance();
    EXPECT_FALSE(granted) << "granted while another thread holds the exclusive lock";
    db.commit();
    waiter.join();
    EXPECT_TRUE(granted);
    EXPECT_EQ(seen, "from the main thread");
    EXPECT_TRUE(lockIsFree(m));
    db.close();
    EXPECT_TRUE(fileIsConsistent(t));
}
