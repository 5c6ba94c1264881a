// One shop file, whatever path reaches it (app tests): two processes that store sales in one
// Korvel.zek through different paths (a hard link in another folder, a symbolic link named
// Korvel.zek, the folder mounted a second time) share its locks, so that every sale either
// reports stored is in the file, no two have one number and the file checks whole; a restore
// beside a process that has the file open through another path is refused, and one while a
// process with a /dev/shm of its own (in a container) starts storing sales, or with the roles
// swapped, loses none of the sales that process was told were stored. A commit that the
// shop folder's rename runs into is said to be stored exactly when the file holds it.
#include "settingsfixture.h"

#include <sys/mount.h>

#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "backup.h"
#include "mappedfile.h"
#include "settingform.h"
#include "ui/filedialogs.h"

using namespace settingsTest;

namespace {

// A folder of the test's own outside the shop folder, for a second path to the shop file. The
// shop folder mounted there is unmounted before the folder goes, however the test ends.
class OtherFolder {
  public:
    explicit OtherFolder(int round)
        : path(QStringLiteral("/tmp/korvel-other-%1-%2").arg(getpid()).arg(round).toStdString()) {
        QDir().mkpath(QString::fromStdString(path));
    }
    ~OtherFolder() {
        if (mounted) ::umount2(path.c_str(), MNT_DETACH);
        QDir(QString::fromStdString(path)).removeRecursively();
    }
    OtherFolder(const OtherFolder&) = delete;
    OtherFolder& operator=(const OtherFolder&) = delete;

    std::string shopFile() const { return path + "/Korvel.zek"; }

    // Each makes shopFile() reach file; returns why it could not, or "".
    std::string hardLink(const std::string& file) {
        return ::link(file.c_str(), shopFile().c_str()) == 0 ? "" : std::strerror(errno);
    }
    std::string symbolicLink(const std::string& file) {
        return ::symlink(file.c_str(), shopFile().c_str()) == 0 ? "" : std::strerror(errno);
    }
    std::string bindMount(const std::string& file) {
        const std::string folder = QFileInfo(QString::fromStdString(file)).absolutePath().toStdString();
        if (::mount(folder.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            return std::string("mount --bind is not permitted here: ") + std::strerror(errno);
        }
        mounted = true;
        return "";
    }

    const std::string path;

  private:
    bool mounted = false;
};

// The second paths a shop file can be reached through.
const struct {
    const char* what;
    std::string (OtherFolder::*make)(const std::string& file);
} secondPaths[] = {
    {"a hard link in another folder", &OtherFolder::hardLink},
    {"a symbolic link named Korvel.zek", &OtherFolder::symbolicLink},
    {"the shop folder mounted a second time", &OtherFolder::bindMount},
};

// A sale numbered after the ones in the file, under the exclusive lock: two processes that do
// not share the lock read the same count and store one number twice.
int32_t storeNextSale(zenkaDatabase& db) {
    db.beginTransaction(dbDatabase::dbExclusiveLock);
    const int32_t number = shopTest::countOf<SaleOrder>() + 1;
    SaleOrder sale;
    sale.id = number;
    sale.transDate = zenkaTDateTime(2026, 3, 5, 10, 0, 0);
    insert(sale);
    db.commit();
    return number;
}

// A process that stores count sales in the shop through path, and sends the numbers it was
// told were stored; or the byte 'r' when its open was refused. A contained one reaches the
// shop with a /dev/shm of its own (korvelTest::intoOwnDevShm), or says why it cannot.
korvelTest::ChildProcess* storingThrough(const std::string& path, const char* name, int count,
                                         bool contained = false) {
    return new korvelTest::ChildProcess([=](korvelTest::Channel& ch) {
        if (contained) {
            if (const std::string why = korvelTest::intoOwnDevShm(); !why.empty()) {
                return korvelTest::reportSkip(ch, why);
            }
        }
        zenkaDatabase own;
        if (!own.open(name, path.c_str())) return ch.send('r') ? 0 : 3;
        CHILD_CHECK(ch.send('o'));
        CHILD_CHECK(ch.expect('g'));
        std::vector<uint32_t> stored;
        for (int i = 0; i < count; ++i) stored.push_back(uint32_t(storeNextSale(own)));
        own.close();
        CHILD_CHECK(ch.sendValue(uint32_t(stored.size())));
        for (uint32_t number : stored) CHILD_CHECK(ch.sendValue(number));
        return 0;
    });
}

// The numbers of the sales in the open shop.
std::multiset<int32_t> saleNumbers(zenkaDatabase& db) {
    std::multiset<int32_t> numbers;
    dbCursor<SaleOrder> sales;
    if (sales.select() > 0) {
        do numbers.insert(sales.get()->id);
        while (sales.next());
    }
    db.commit();
    return numbers;
}

class OneFile : public SettingsShop {};

// Two processes store sales at once, one through the shop's own path and one through another.
TEST_F(OneFile, TwoWritersThroughTwoPathsShareTheFilesLocks) {
    db.close();
    int round = 0;
    for (const auto& second : secondPaths) {
        SCOPED_TRACE(second.what);
        OtherFolder other(round++);
        const std::string reason = (other.*second.make)(folder.file());
        if (!reason.empty()) {
            std::printf("[  SKIPPED ] %s: %s\n", second.what, reason.c_str());
            continue;
        }
        ASSERT_TRUE(db.open(folder.dbName(), folder.file().c_str()));
        const int before = shopTest::countOf<SaleOrder>();
        db.commit();
        db.close();

        constexpr int each = 150;
        std::unique_ptr<korvelTest::ChildProcess> writers[] = {
            std::unique_ptr<korvelTest::ChildProcess>(storingThrough(folder.file(), folder.dbName(), each)),
            std::unique_ptr<korvelTest::ChildProcess>(
                storingThrough(other.shopFile(), folder.dbName(), each)),
        };
        bool refused = false;
        for (auto& writer : writers) {
            char opened = 0;
            ASSERT_TRUE(writer->channel().receive(opened));
            refused = refused || opened == 'r';
        }
        EXPECT_FALSE(refused) << "a second path was refused";
        for (auto& writer : writers) writer->channel().send('g');
        std::multiset<uint32_t> told;
        for (auto& writer : writers) {
            uint32_t n = 0;
            if (!writer->channel().receiveValue(n, 30000)) continue;
            for (uint32_t i = 0, number = 0; i < n && writer->channel().receiveValue(number); ++i) told.insert(number);
        }
        for (auto& writer : writers) EXPECT_TRUE(writer->exitedCleanly());
        EXPECT_EQ(told.size(), size_t(2 * each));

        // In the file: every sale either was told is stored, under a number of its own.
        EXPECT_TRUE(fileConsistent());
        ASSERT_TRUE(db.open(folder.dbName(), folder.file().c_str()));
        const std::multiset<int32_t> numbers = saleNumbers(db);
        db.close();
        std::set<uint32_t> distinctTold(told.begin(), told.end());
        EXPECT_EQ(distinctTold.size(), told.size()) << "two sales were told one number";
        EXPECT_EQ(numbers.size(), size_t(before) + told.size());
        for (uint32_t number : told) EXPECT_EQ(numbers.count(int32_t(number)), 1u) << "sale " << number;
    }
    ASSERT_TRUE(db.open(folder.dbName(), folder.file().c_str()));
}

// A restore runs while a process that reaches the shop folder with a /dev/shm of its own (in a
// container) starts and stores sales; and the roles swapped, the restore in the container and
// the sales on the host. Neither can wait where the other waits: the writer is refused at its
// open, or every sale it is told was stored is in the shop once the restore is done.
TEST_F(OneFile, ARestoreKeepsOutAWriterThatCannotShareItsLocks) {
    const QString archive = pathOf("earlier.zkb");
    ASSERT_TRUE(writeBackup(db, archive));
    db.close();
    const struct {
        const char* what;
        bool restoreContained;
    } cases[] = {{"the writer in a container", false}, {"the restore in a container", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The shop holds sales that the archive does not.
        ASSERT_TRUE(db.open(folder.dbName(), folder.file().c_str()));
        for (int i = 0; i < 2; ++i) storeNextSale(db);
        db.close();

        // The writer, from its start to its end; why it cannot run, or "".
        bool refused = false;
        std::multiset<uint32_t> told;
        auto runWriter = [&]() -> std::string {
            std::unique_ptr<korvelTest::ChildProcess> writer(
                storingThrough(folder.file(), folder.dbName(), 3, !c.restoreContained));
            char opened = 0;
            std::string why;
            if (!korvelTest::receiveFirst(writer->channel(), opened, why)) return "the writer said nothing";
            if (opened == 's') return why;
            refused = opened == 'r';
            if (opened == 'o' && writer->channel().send('g')) {
                uint32_t n = 0;
                if (writer->channel().receiveValue(n, 30000)) {
                    for (uint32_t i = 0, number = 0; i < n && writer->channel().receiveValue(number); ++i) {
                        told.insert(number);
                    }
                }
            }
            EXPECT_TRUE(writer->exitedCleanly());
            return std::string();
        };

        // As the settings window restores: the database closed for the replacement, the archive
        // put in its place, the hold released; the writer starts while the archive is read.
        if (!c.restoreContained) {
            ASSERT_TRUE(db.open(folder.dbName(), folder.file().c_str()));
            dbReplacementHold hold;
            ASSERT_TRUE(db.closeForReplacement(hold));
            std::optional<std::string> skipped;
            QString cause;
            const bool restored = restoreDatabaseFile(
                archive, base, {}, &cause,
                [&] {
                    if (!skipped) skipped = runWriter();
                    return false;
                },
                &hold);
            hold.release();
            ASSERT_TRUE(restored) << cause.toStdString();
            ASSERT_TRUE(skipped.has_value());
            if (!skipped->empty()) GTEST_SKIP() << *skipped;
        } else {
            korvelTest::ChildProcess restorer([&](korvelTest::Channel& ch) {
                if (const std::string why = korvelTest::intoOwnDevShm(); !why.empty()) {
                    return korvelTest::reportSkip(ch, why);
                }
                CHILD_CHECK(ch.send('n'));
                zenkaDatabase own;
                CHILD_CHECK(own.open(folder.dbName(), folder.file().c_str()));
                dbReplacementHold hold;
                CHILD_CHECK(own.closeForReplacement(hold));
                bool asked = false;
                const bool restored = restoreDatabaseFile(
                    archive, base, {}, nullptr,
                    [&] {
                        if (!asked) asked = ch.send('p') && ch.expect('c', 30000);
                        return false;
                    },
                    &hold);
                hold.release();
                return ch.send(restored ? 'd' : 'f') ? 0 : 3;
            });
            char started = 0;
            std::string why;
            ASSERT_TRUE(korvelTest::receiveFirst(restorer.channel(), started, why));
            if (started == 's') {
                EXPECT_TRUE(restorer.exitedCleanly());
                GTEST_SKIP() << why;
            }
            ASSERT_TRUE(restorer.channel().expect('p'));
            const std::string skipped = runWriter();
            ASSERT_TRUE(restorer.channel().send('c'));
            EXPECT_TRUE(restorer.channel().expect('d'));
            EXPECT_TRUE(restorer.exitedCleanly());
            ASSERT_EQ(skipped, "");
        }

        EXPECT_TRUE(fileConsistent());
        ASSERT_TRUE(db.open(folder.dbName(), folder.file().c_str()));
        const std::multiset<int32_t> numbers = saleNumbers(db);
        db.close();
        EXPECT_TRUE(refused || !told.empty()) << "the writer neither refused nor stored";
        for (uint32_t number : told) EXPECT_EQ(numbers.count(int32_t(number)), 1u) << "sale " << number << " told stored";
    }
    ASSERT_TRUE(db.open(folder.dbName(), folder.file().c_str()));
}

// The flush of the commit it is armed for lets the test rename the shop folder, then goes on.
korvelTest::Channel* renamer = nullptr;
bool renameArmed = false;
void renameDuringTheFlush(dbMappedFile&, int phase) {
    if (!renameArmed || phase != 0) return;
    renameArmed = false;
    renamer->send('f');
    renamer->expect('m');
}

// The shop folder is renamed while a process commits a sale (the flush of its commit lets the
// rename in), and the process stores one sale more after it: each sale it is told was stored
// is in the file, which is under the folder's new name now, and each it is told was not is not.
TEST_F(OneFile, ACommitTheFoldersRenameRunsIntoIsSaidStoredExactlyWhenTheFileHoldsIt) {
    db.close();
    korvelTest::ChildProcess cashier([&](korvelTest::Channel& ch) {
        zenkaDatabase own;
        CHILD_CHECK(own.open(folder.dbName(), folder.file().c_str()));
        renamer = &ch;
        dbMappedFile::flushHook = &renameDuringTheFlush;
        for (int32_t number = 1; number <= 3; ++number) {
            bool stored = true;
            try {
                SaleOrder sale;
                sale.id = number;
                sale.transDate = zenkaTDateTime(2026, 3, 5, 10, 0, 0);
                insert(sale);
                renameArmed = number == 2;  // the commit's own flushes, not the insert's
                own.commit();
            } catch (const dbException& e) {
                CHILD_CHECK(e.fileLost());
                stored = false;
                own.rollback();
            }
            CHILD_CHECK(ch.send(stored ? 's' : 'l'));
        }
        dbMappedFile::flushHook = nullptr;
        own.closeUncommitted();
        return 0;
    });
    ASSERT_TRUE(cashier.channel().expect('s'));
    ASSERT_TRUE(cashier.channel().expect('f'));
    const std::string moved = folder.folder() + ".moved";
    ASSERT_EQ(::rename(folder.folder().c_str(), moved.c_str()), 0);
    // Back in place however the test ends, for the fixture to remove it.
    struct MoveBack {
        std::string from, to;
        ~MoveBack() { ::rename(from.c_str(), to.c_str()); }
    } moveBack{moved, folder.folder()};
    ASSERT_TRUE(cashier.channel().send('m'));
    std::string said;
    for (int i = 2; i <= 3; ++i) {
        char c = 0;
        ASSERT_TRUE(cashier.channel().receive(c));
        said += c;
    }
    EXPECT_TRUE(cashier.exitedCleanly());

    ASSERT_TRUE(db.open(folder.dbName(), (moved + "/Korvel.zek").c_str()));
    const std::multiset<int32_t> numbers = saleNumbers(db);
    db.close();
    std::string held;
    for (int32_t number = 2; number <= 3; ++number) held += numbers.count(number) ? 's' : 'l';
    EXPECT_EQ(said, held) << "sales 2 and 3: s stored, l lost";
}

}  // namespace
