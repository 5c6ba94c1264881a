// Start-up of the program in the login window: the first start in an empty folder, the road
// without employees, a database that cannot be opened, the shop-name banner, closing the
// program, and the top-level handler of escaped errors; what a start does after automatic
// archives that did not end (killed, given up at the quit).
// The engine's headers come before Qt's, whose keyword macros would rewrite them.
#include "../../engine/tests/testutil.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <QFileInfo>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <cstdio>
#include <new>

#include "aboutform.h"
#include "backup.h"
#include "backupfile.h"
#include "devices.h"
#include "mainform.h"
#include "mappedfile.h"
#include "modules.h"
#include "monitor.h"
#include "program.h"
#include "settingform.h"
#include "shopfile.h"
#include "startfixture.h"
#include "ui/application.h"
#include "ui/waiting.h"
#include "../../platform/tests/privateinputmethod.h"

namespace {

using startTest::EmployeeRow;
using startTest::insertEmployee;
using startTest::ShopStart;

std::vector<Action*> enabledActions(const TMainForm& main) {
    std::vector<Action*> enabled;
    for (Action* action : main.actions()) {
        if (action->isEnabled()) enabled.push_back(action);
    }
    return enabled;
}

QByteArray fileBytes(const QString& name) {
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class FirstStartTest : public ShopStart {
  protected:
    // Start-up refuses the shop file with message: it ends with exit code 1, leaving the
    // database closed and the file byte for byte.
    void expectRefusedStart(const QString& message) {
        const QByteArray before = fileBytes(path("Korvel.zek"));
        runner.expectMessage(message);
        try {
            TLoginForm form;
            ADD_FAILURE() << "start-up went on";
        } catch (const ProcessExit& exit) {
            EXPECT_EQ(exit.exitCode, 1);
        }
        EXPECT_FALSE(database.isOpen());
        EXPECT_TRUE(fileBytes(path("Korvel.zek")) == before) << "the file changed";
    }
};

TEST_F(FirstStartTest, AnEmptyFolderGetsANewShopAndTheMainWindowWithEveryRightThenExitCodeZero) {
    ASSERT_FALSE(QFile::exists(path("Korvel.zek")));
    bool mainShown = false;
    runner.expect<TMainForm>([&](TMainForm& main) {
        mainShown = true;
        // Every action as designed, every right to the list windows.
        EXPECT_EQ(enabledActions(main).size(), main.actions().size());
        EXPECT_EQ(main.addRights, 0x7fff);
        EXPECT_EQ(main.updateRights, 0x7fff);
        EXPECT_EQ(main.deleteRights, 0x7fff);
        EXPECT_EQ(main.regName->text(), QStringLiteral("示範有限公司"));
        EXPECT_EQ(main.statusPanel->text(), QStringLiteral("可按 [F1] 鍵查看說明"));
        EXPECT_TRUE(currentEmployee.isNull());
        QTest::keyClick(main.buttons[0], Qt::Key_F12);
    });
    runner.expect<TAboutForm>([&](TAboutForm& about) {
        EXPECT_EQ(about.regName->text(), QStringLiteral("示範有限公司"));
        EXPECT_FALSE(database.isOpen());
        QTest::keyClick(about.Button1, Qt::Key_Escape);
    });
    try {
        TLoginForm form;
        FAIL() << "start-up went on without an employee";
    } catch (const ProcessExit& exit) {
        EXPECT_EQ(exit.exitCode, 0);
    }
    EXPECT_TRUE(mainShown);
    EXPECT_FALSE(database.isOpen());
    EXPECT_TRUE(QFile::exists(path("Korvel.zek")));
    EXPECT_TRUE(QFile::exists(path("daily/Korvel0.zkb")));
    EXPECT_TRUE(env.opened.isEmpty());  // no help/index.htm in this folder

    // What the first start left: the data version after every step, and the records of a
    // new shop.
    ASSERT_TRUE(database.open("Korvel"));
    dbCursor<Config> config;
    ASSERT_EQ(config.select(), 1);
    EXPECT_EQ(config.get()->version, 39);
    EXPECT_STREQ(config.get()->regName, "示範有限公司");
    dbCursor<Setting> setting;
    ASSERT_EQ(setting.select(), 1);
    EXPECT_TRUE(setting.get()->useDeliveryID);
    EXPECT_EQ(setting.get()->priceDisplay, 0);
    dbCursor<DeliveryPeriod> periods;
    EXPECT_EQ(periods.select(), 1);
    dbCursor<Employee> employees;
    EXPECT_EQ(employees.select(), 0);
    database.close();
    database.baseFolder.clear();

    // The next start again goes straight to the main window.
    runner.expect<TMainForm>([](TMainForm& main) { main.exitAction->execute(); });
    runner.expect<TAboutForm>([](TAboutForm& about) { about.closeAction->execute(); });
    EXPECT_THROW(TLoginForm form, ProcessExit);
}

TEST_F(FirstStartTest, OpensTheHelpIndexOnTheFirstStartWhenTheShopHasOne) {
    ASSERT_TRUE(QDir(folder.path()).mkpath("help"));
    QFile page(path("help/index.htm"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.close();
    runner.expect<TMainForm>([](TMainForm& main) { main.exitAction->execute(); });
    runner.expect<TAboutForm>([](TAboutForm& about) { about.closeAction->execute(); });
    EXPECT_THROW(TLoginForm form, ProcessExit);
    EXPECT_EQ(env.opened, QStringList{path("help/index.htm")});
}

TEST_F(FirstStartTest, AnEmployeeEnteredInTheFirstMainWindowLeadsToTheLoginWindow) {
    runner.expect<TMainForm>([](TMainForm& main) {
        insertEmployee({1, "1234", "E001", 0x1ffff});
        database.commit();
        main.exitAction->execute();
    });
    startLogin();
    EXPECT_TRUE(database.isOpen());
    EXPECT_TRUE(login->isVisible());
    EXPECT_EQ(login->regName->text(), QStringLiteral("示範有限公司"));
    EXPECT_TRUE(currentEmployee.isNull());
}

TEST_F(FirstStartTest, ADatabaseThatCannotBeOpenedSaysSoAndEndsWithExitCodeOneWritingNothing) {
    QFile junk(path("Korvel.zek"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    const QByteArray bytes(8192, 'x');
    junk.write(bytes);
    junk.close();

    expectRefusedStart(QStringLiteral("資料庫開啟錯誤."));
    EXPECT_EQ(fileBytes(path("Korvel.zek")), bytes);
}

// PurchaseItem stored as another release of the program stores it: while one lives, the
// model's table is taken off and a table of that name described by describe stands at its
// address, which the references of the other tables name.
class PurchaseLineLayout {
  public:
    PurchaseLineLayout(size_t classSize, dbDescribeFunc describe) {
        unregisterPurchaseItemTable();
        new (dbTableOf<PurchaseItem>::descriptor())
            dbTableDescriptor("PurchaseItem", nullptr, classSize, describe);
    }
    ~PurchaseLineLayout() {
        std::launder(dbTableOf<PurchaseItem>::descriptor())->~dbTableDescriptor();
        registerPurchaseItemTable();
    }
    PurchaseLineLayout(const PurchaseLineLayout&) = delete;
    PurchaseLineLayout& operator=(const PurchaseLineLayout&) = delete;
};

// The purchase line of the previous release: without the two columns of a purged sale's link.
dbFieldDescriptor* describePreviousPurchaseLine() {
    return dbFieldRing({DB_FIELD(PurchaseItem, quantity), DB_FIELD(PurchaseItem, price),
                        DB_FIELD(PurchaseItem, product), DB_FIELD(PurchaseItem, ordered)});
}

// The purchase line of a later release: one column more than this one's.
struct NewerPurchaseLine {
    PurchaseItem line;
    int32_t returned = 0;
};
dbFieldDescriptor* describeNewerPurchaseLine() {
    return appendFieldRing(PurchaseItem::describeFields(0),
                           dbDescribeField<int32_t>("returned", offsetof(NewerPurchaseLine, returned)));
}

TEST_F(FirstStartTest, AShopFileOfANewerReleaseIsRefusedAndLeftByteForByte) {
    makeShop([] { insertEmployee({1, "1234", "E001", 0x1ffff}); });
    {
        PurchaseLineLayout newer(sizeof(NewerPurchaseLine), describeNewerPurchaseLine);
        ASSERT_TRUE(database.open("Korvel"));
        NewerPurchaseLine line;
        line.line.ordered = 2;
        line.line.linkedToPurgedSale = true;
        line.line.saleLineCost = 12.5f;
        line.returned = 1;
        database.insertRecord(dbTableOf<PurchaseItem>::descriptor(), nullptr, &line);
        database.commit();
        database.close();
    }
    expectRefusedStart(QStringLiteral("這商店檔案由較新版本的程式寫入, 本程式無法開啟, 檔案未更改."));
}

int extensionsRefused = 0;
int noSpaceLeft(int, off_t, off_t) {
    extensionsRefused += 1;
    return ENOSPC;
}

// The previous release's file on a disk that is full: its purchase lines are converted at the
// start, which needs room the disk does not have.
TEST_F(FirstStartTest, AFullDiskWhileAnOlderShopFileIsConvertedSaysSoAndLeavesTheFileWhole) {
    constexpr int lines = 20000;
    // A file that grows by little at a time ends near its last record: the conversion's copies
    // of the lines need more.
    const uint64_t doublingLimit = database.doublingLimit;
    const uint64_t growthPastDoubling = database.growthPastDoubling;
    database.doublingLimit = 0;
    database.growthPastDoubling = 64 * 1024;
    {
        PurchaseLineLayout previous(sizeof(PurchaseItem), describePreviousPurchaseLine);
        makeShop([] {
            insertEmployee({1, "1234", "E001", 0x1ffff});
            for (int i = 0; i < lines; i++) {
                PurchaseItem line;
                line.ordered = float(i);
                line.quantity = float(i % 7);
                line.price = 0.5f * float(i);
                insert(line);
            }
        });
    }
    const qint64 size = QFileInfo(path("Korvel.zek")).size();

    extensionsRefused = 0;
    dbMappedFile::extendCall = noSpaceLeft;
    runner.expectMessage(QStringLiteral("磁碟已滿, 無法轉換商店檔案; 檔案未更改."));
    try {
        TLoginForm form;
        ADD_FAILURE() << "start-up went on without room for the conversion";
    } catch (const ProcessExit& exit) {
        EXPECT_EQ(exit.exitCode, 1);
    } catch (...) {
        ADD_FAILURE() << "the full disk escaped the start as an error";
    }
    dbMappedFile::extendCall = &dbMappedFile::defaultExtend;
    database.doublingLimit = doublingLimit;
    database.growthPastDoubling = growthPastDoubling;
    EXPECT_GT(extensionsRefused, 0);
    EXPECT_FALSE(database.isOpen());
    EXPECT_EQ(QFileInfo(path("Korvel.zek")).size(), size);

    // With room again, the next start converts the file with every line as it was.
    startLogin();
    dbCursor<PurchaseItem> items;
    ASSERT_EQ(items.select(), lines);
    int i = 0;
    do {
        SCOPED_TRACE(i);
        EXPECT_EQ(items.get()->ordered, float(i));
        EXPECT_EQ(items.get()->quantity, float(i % 7));
        EXPECT_EQ(items.get()->price, 0.5f * float(i));
        EXPECT_FALSE(items.get()->linkedToPurgedSale);
        EXPECT_EQ(items.get()->saleLineCost, 0.0f);
        if (items.get()->ordered != float(i)) break;
        i++;
    } while (items.next() != nullptr);
    EXPECT_EQ(i, lines);
}

// A copy of another release of the program has the shop open (its shared state is laid out
// otherwise): start-up says so, ends with 1 and leaves the file and that copy's state alone.
TEST_F(FirstStartTest, AShopOpenInAnotherReleaseSaysSoAndEndsWithExitCodeOne) {
    makeShop();

    // The other release's monitor, of the layout before this one, kept open by its process.
    const std::string monitorName =
        dbSharedObjects::objectPrefixOf(QDir(folder.path()).filePath("Korvel.zek").toStdString()) + ".dm";
    const int fd = shm_open(monitorName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(fd, 0);
    const uint32_t olderMagic = 0x4B4F5256;
    EXPECT_EQ(ftruncate(fd, off_t(sizeof(dbMonitor) - 16)), 0);
    EXPECT_EQ(pwrite(fd, &olderMagic, sizeof olderMagic, offsetof(dbMonitor, magic)), ssize_t(sizeof olderMagic));
    EXPECT_EQ(flock(fd, LOCK_SH), 0);

    expectRefusedStart(QStringLiteral("這商店檔案正由另一版本的程式使用中, 請先關閉該程式."));
    uint32_t magic = 0;
    EXPECT_EQ(pread(fd, &magic, sizeof magic, offsetof(dbMonitor, magic)), ssize_t(sizeof magic));
    EXPECT_EQ(magic, olderMagic);
    close(fd);
    dbSharedObjects::removeObjectsOfFilesIn(folder.path().toStdString());
}

// What a restore elsewhere does to the shop file: a copy renamed over it.
bool putCopyInPlace(const QString& file) {
    const QString copy = file + QStringLiteral(".new");
    return QFile::copy(file, copy) && std::rename(QFile::encodeName(copy).constData(),
                                                  QFile::encodeName(file).constData()) == 0;
}

// Another process keeps the shop open while its file is replaced by a copy: the copy at the
// path is another file, with locks of its own. A start opens it (never through the holder's
// shared state, which is the old file's), and the holder can store nothing more: its next
// transaction says its file is lost.
TEST_F(FirstStartTest, AShopFileReplacedWhileAnotherProcessHoldsTheOldOneOpensAsAFileOfItsOwn) {
    makeShop([&] { insertEmployee({1, "1234", "E001", 0x1ffff}); });
    korvelTest::ChildProcess holder([](korvelTest::Channel& ch) {
        CHILD_CHECK(database.open("Korvel"));
        CHILD_CHECK(ch.send('o'));
        CHILD_CHECK(ch.expect('x', 20000));
        bool lost = false;
        try {
            database.beginTransaction(dbDatabase::dbExclusiveLock);
        } catch (const dbException& e) {
            lost = e.fileLost();
        }
        database.closeUncommitted();
        return lost ? 0 : 4;
    });
    ASSERT_TRUE(holder.channel().expect('o'));
    ASSERT_TRUE(putCopyInPlace(path("Korvel.zek")));
    startLogin();
    EXPECT_TRUE(database.isOpen());
    ASSERT_TRUE(holder.channel().send('x'));
    EXPECT_TRUE(holder.exitedCleanly());
}

// The banner keeps its size up to 22 Big5 bytes (a Chinese character counts 2).
TEST_F(FirstStartTest, ALongShopNameIsShownInSmallerType) {
    struct Case {
        const char* name;
        bool smaller;
    };
    const Case cases[] = {
        {"一二三四五六七八九十甲", false},    // 11 characters, 22 bytes
        {"一二三四五六七八九十甲乙", true},   // 12 characters, 24 bytes
        {"Korvel Trading Company", false},    // 22 bytes
        {"Korvel Trading Company!", true},    // 23 bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path("Korvel.zek"));
        database.baseFolder.clear();
        makeShop([&] {
            insertEmployee({1, "1234", "E001", 0x1ffff});
            zenkaBuffer texts;
            dbCursor<Config> config(dbAnyCursor::dbCursorForUpdate);
            ASSERT_EQ(config.select(), 1);
            config.get()->regName = texts.add(c.name);
            config.update();
            database.commit();
        });
        startLogin();
        EXPECT_EQ(login->regName->text(), QString::fromUtf8(c.name));
        EXPECT_EQ(login->regName->font().pointSize() == 18, c.smaller);
        login.reset();
        database.close();
    }
}

// The drawer printer of drawer code 15 is known from the start, before the settings window
// has ever been shown.
TEST_F(FirstStartTest, TheDrawerPrinterIndexComesFromTheSettingsAtStartUp) {
    makeShop([] {
        insertEmployee({1, "1234", "E001", 0x1ffff});
        dbCursor<Setting> setting(dbAnyCursor::dbCursorForUpdate);
        ASSERT_EQ(setting.select(), 1);
        setting.get()->cashPrinter = 3;
        setting.update();
    });
    cashPrinterIndex = 0;
    startLogin();
    EXPECT_EQ(cashPrinterIndex, 3);
}

// What daily backups of earlier builds left when the program ended during their archive: a
// folder beside the slot's archive holding a copy as large as the shop, in daily/ and in the
// shop's own backup folder. The next start removes them (a link among them goes, never what
// it points to) and keeps the archives.
TEST_F(FirstStartTest, TheStartRemovesWhatADailyBackupLeftWhenItWasStopped) {
    ASSERT_TRUE(QDir().mkpath(path("backups")));
    ASSERT_TRUE(QDir().mkpath(path("daily")));
    ASSERT_TRUE(QDir().mkpath(path("kept")));
    makeShop([this] {
        insertEmployee({1, "1234", "E001", 0x1ffff});
        zenkaBuffer texts;
        dbCursor<Config> config(dbAnyCursor::dbCursorForUpdate);
        ASSERT_EQ(config.select(), 1);
        config.get()->path = texts.add(path("backups").toUtf8().constData());
        config.update();
    });
    auto leaveCopy = [this](const QString& folder) {
        ASSERT_TRUE(QDir().mkpath(path(folder)));
        QFile copy(path(folder + "/Korvel.zek"));
        ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
        ASSERT_TRUE(copy.resize(4 << 20));
    };
    leaveCopy("daily/Korvel3.zkb.copy");
    leaveCopy("backups/Korvel5.zkb.copy");
    ASSERT_TRUE(QFile(path("kept/letter.txt")).open(QIODevice::WriteOnly));
    ASSERT_TRUE(QFile::link(path("kept"), path("daily/Korvel4.zkb.copy")));
    // Archives being written when the program ended, in every folder of automatic archives: a
    // link among them goes, never the file it leads to; a file of the shop's own stays.
    ASSERT_TRUE(QDir().mkpath(path("sale")));
    for (const char* half : {"daily/Korvel6.zkb.writing", "backups/Korvel5.zkb.writing",
                             "sale/Korvel12.zkb.writing", "backups/minutes.writing"}) {
        QFile file(path(half));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(1 << 20));
    }
    ASSERT_TRUE(QFile::link(path("kept/letter.txt"), path("sale/Korvel13.zkb.writing")));
    for (const char* archive : {"daily/Korvel3.zkb", "backups/Korvel5.zkb"}) {
        ASSERT_TRUE(QFile(path(archive)).open(QIODevice::WriteOnly));
    }
    startLogin();
    finishDailyBackup();  // today's, into the shop's backup folder
    EXPECT_EQ(QDir(path("daily")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System),
              QStringList{"Korvel3.zkb"});
    EXPECT_EQ(
        QDir(path("backups")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System),
        QStringList({"Korvel0.zkb", "Korvel5.zkb", "minutes.writing"}));
    EXPECT_TRUE(QDir(path("sale"))
                    .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)
                    .isEmpty());
    EXPECT_TRUE(QFileInfo::exists(path("kept/letter.txt")));
}

// Starts and ends of the program on a shop whose daily and per-sale backups are on.
class UnfinishedArchives : public ShopStart {
  protected:
    void SetUp() override {
        ShopStart::SetUp();
        makeShop([] {
            insertEmployee({1, "1234", "E001", 0x1ffff});
            dbCursor<Config> config(dbAnyCursor::dbCursorForUpdate);
            ASSERT_EQ(config.select(), 1);
            config.get()->everyday = true;
            config.get()->everytime = true;
            config.update();
        });
    }

    // A start of the program, then its end once the archives it began are written.
    void startAndEnd() {
        startLogin();
        finishDailyBackup();
        login.reset();
        database.close();
    }

    // A day's sales, with some megabytes that compress poorly, so that its archive takes a
    // while to write.
    void storeSales(int count) {
        ASSERT_TRUE(database.open("Korvel"));
        shopTest::addNoise(database);
        for (int i = 0; i < count; ++i) {
            SaleOrder sale;
            sale.id = ++salesStored;
            sale.transDate = zenkaTDateTime(env.clock.date().year(), env.clock.date().month(),
                                            env.clock.date().day(), 10, 0, 0);
            insert(sale);
        }
        database.commit();
        database.close();
    }

    // The program (a process of its own on the shop) runs backup and is killed while the
    // archive is being written, its half file there.
    void killWhileWriting(const std::function<void()>& backup, const QString& halfFile) {
        korvelTest::ChildProcess program([&](korvelTest::Channel& ch) {
            CHILD_CHECK(database.open("Korvel"));
            backup();  // handed to the archives' worker, which copies and compresses
            CHILD_CHECK(ch.send('c'));
            CHILD_CHECK(ch.expect('x'));  // never comes: killed first
            return 0;
        });
        ASSERT_TRUE(program.channel().expect('c'));
        ASSERT_NO_FATAL_FAILURE(stopWhileWriting(program, halfFile));
        program.kill9();
    }

    // Stops program (SIGSTOP) once its archive's half file is there, before the archive ends.
    static void stopWhileWriting(korvelTest::ChildProcess& program, const QString& halfFile) {
        ASSERT_TRUE(korvelTest::waitUntil([&] { return QFileInfo::exists(halfFile); }));
        ::kill(program.pid(), SIGSTOP);
        ASSERT_TRUE(QFileInfo::exists(halfFile)) << "the archive was written whole before the stop";
    }

    // Another program on the shop (a process of its own) runs archive on the open shop and ends
    // once done() holds. Each archive it begins says 'c', then waits for the test's word, given
    // as the file go: its own window's thread never reads the channel meanwhile.
    std::unique_ptr<korvelTest::ChildProcess> otherProgram(const QString& go,
                                                           const std::function<void()>& archive,
                                                           const std::function<bool()>& done) {
        return std::make_unique<korvelTest::ChildProcess>([&](korvelTest::Channel& ch) {
            setBackgroundArchiveObserver([&](const QString&) {
                ch.send('c');
                korvelTest::waitUntil([&] { return QFileInfo::exists(go); });
            });
            CHILD_CHECK(database.open("Korvel"));
            archive();
            CHILD_CHECK(korvelTest::waitUntil(done));
            return 0;
        });
    }

    // A start, then the program quits while the day's archive is being written, and 取消 in
    // the wait that says so gives it up (or giveUp does, once the wait shows).
    void quitGivingUpTheArchive(
        const std::function<void(WaitingWindow&)>& giveUp = [](WaitingWindow& window) { window.giveUp(); }) {
        std::mutex mutex;
        std::condition_variable changed;
        bool gaveUp = false;
        // The archive begins once 取消 is pressed: the program ends during it.
        setBackgroundArchiveObserver([&](const QString&) {
            std::unique_lock lock(mutex);
            changed.wait_for(lock, std::chrono::seconds(20), [&] { return gaveUp; });
        });
        setWaitingWindowObserver([&](WaitingWindow& window) {
            EXPECT_TRUE(window.message->text().startsWith("正在完成今天的備份"))
                << window.message->text().toStdString();
            giveUp(window);
            std::lock_guard lock(mutex);
            gaveUp = true;
            changed.notify_all();
        });
        startLogin();
        login->hide();  // closed: the program ends
        login.reset();  // the login window's end waits for the day's archive
        setWaitingWindowObserver({});
        setBackgroundArchiveObserver({});
        database.close();
        EXPECT_TRUE(gaveUp) << "the quit did not wait for the day's archive";
    }

    // Sale number id stored on the open shop, then its archives asked for as the sale screen
    // asks for them: the sale's, then the day's (which records the day when it is a new one).
    static void storeSaleAndArchive(int id) {
        SaleOrder sale;
        sale.id = id;
        insert(sale);
        database.commit();
        backupAfterSale(database);
        backupDaily(database);
    }

    Config storedConfig() {
        EXPECT_TRUE(database.open("Korvel"));
        dbCursor<Config> cursor;
        EXPECT_EQ(cursor.select(), 1);
        Config config = *cursor.get();
        config.regName = config.path = nullptr;
        database.close();
        return config;
    }

    // The sales of the shop that archive puts back.
    int salesRestoredFrom(const QString& archive) {
        QString cause;
        EXPECT_TRUE(restoreDatabaseFile(archive, folder.path(), {}, &cause)) << cause.toStdString();
        EXPECT_TRUE(database.open("Korvel"));
        dbCursor<SaleOrder> sales;
        const int count = sales.select();
        database.close();
        return count;
    }

    QStringList entriesOf(const QString& sub) const {
        return QDir(path(sub)).entryList(
            QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System | QDir::Hidden, QDir::Name);
    }

    // The totals of the two rings, stored in the shop, and whether each sale is archived.
    void setRings(int16_t daily, int16_t sale, bool everySale = true) {
        ASSERT_TRUE(database.open("Korvel"));
        dbCursor<Config> config(dbAnyCursor::dbCursorForUpdate);
        ASSERT_EQ(config.select(), 1);
        config.get()->totalBackup = daily;
        config.get()->totalSaleBackup = sale;
        config.get()->everytime = everySale;
        config.update();
        database.commit();
        database.close();
    }

    // A sale stored at the till, numbered after the shop's last, then its per-sale backup as
    // the sale screen makes it, ended before the program ends. The shop's sales.
    int sell() {
        EXPECT_TRUE(database.open("Korvel"));
        dbCursor<SaleOrder> sales;
        SaleOrder sale;
        sale.id = sales.select() + 1;
        sale.transDate = zenkaTDateTime(env.clock.date().year(), env.clock.date().month(),
                                        env.clock.date().day(), 10, 0, 0);
        insert(sale);
        database.commit();
        backupAfterSale(database);
        finishDailyBackup();
        database.close();
        return sale.id;
    }

    // Each file of a backup folder with its file number and the digest of its bytes: an
    // archive written anew is a new file renamed into its slot, whatever it holds (a restored
    // state and a sale may make the very bytes of the archive it replaced).
    std::map<QString, QByteArray> digestsIn(const QString& sub) const {
        std::map<QString, QByteArray> digests;
        for (const QString& name : entriesOf(sub)) {
            QFile file(path(sub + "/" + name));
            EXPECT_TRUE(file.open(QIODevice::ReadOnly));
            digests[name] = QByteArray::number(quint64(fileIdOf(file.fileName()))) + ' ' +
                            QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1);
        }
        return digests;
    }
    // The files of after that are new or written anew since before.
    static QStringList writtenSince(const std::map<QString, QByteArray>& before,
                                    const std::map<QString, QByteArray>& after) {
        QStringList written;
        for (const auto& [name, digest] : after) {
            const auto was = before.find(name);
            if (was == before.end() || was->second != digest) written << name;
        }
        return written;
    }

    static ino_t fileIdOf(const QString& file) {
        struct stat st {};
        EXPECT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0) << file.toStdString();
        return st.st_ino;
    }

    int salesStored = 0;
};

// The day's archive does not end: the program is killed while it is written, or the quit is
// given up in its wait. A start the same day writes the day's archive, into the day's own
// slot, and it puts back that day's sales; no half file is left.
TEST_F(UnfinishedArchives, ADayWhoseArchiveDidNotEndIsWrittenInItsSlotByAStartTheSameDay) {
    env.clock = QDateTime(QDate(2026, 3, 5), QTime(9, 0));
    startAndEnd();  // the first day: slot 0
    const struct {
        const char* name;
        std::function<void(const QString& halfFile)> stopArchive;
    } cases[] = {
        {"killed while written",
         [this](const QString& halfFile) {
             killWhileWriting([] { backupDaily(database); }, halfFile);
         }},
        {"given up at the quit", [this](const QString&) { quitGivingUpTheArchive(); }},
    };
    int slot = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        env.clock = QDateTime(env.clock.date().addDays(1), QTime(9, 0));
        storeSales(3);
        const QString archive = path(QStringLiteral("daily/Korvel%1.zkb").arg(slot));
        c.stopArchive(archive + ".writing");
        env.clock = env.clock.addSecs(3600);
        startAndEnd();
        QStringList written;
        for (int n = 0; n <= slot; ++n) written << QStringLiteral("Korvel%1.zkb").arg(n);
        EXPECT_EQ(entriesOf("daily"), written);
        const Config config = storedConfig();
        EXPECT_EQ(config.lastBackup, slot + 1) << "the ring skipped or doubled a slot";
        EXPECT_EQ(salesRestoredFrom(archive), salesStored);
        ++slot;
    }
}

// The wait at the quit while the day's archive is written is the only window on screen: Esc
// pressed at the keyboard (through an X server of the test's own, with and without a window
// manager) reaches it and gives the archive up, as its button 取消 Esc says.
TEST_F(UnfinishedArchives, EscAtTheQuitsWaitForTheDaysArchiveGivesItUp) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        runCurrentTestOnBothDesktops();
        return;
    }
    env.clock = QDateTime(QDate(2026, 3, 5), QTime(9, 0));
    startAndEnd();
    env.clock = QDateTime(QDate(2026, 3, 6), QTime(9, 0));
    storeSales(3);
    bool escTaken = false;
    quitGivingUpTheArchive([&](WaitingWindow& window) {
        // Bounds for a busy machine: the window takes the keyboard as it shows.
        korvelTest::waitUntil([&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            return QApplication::activeWindow() == &window;
        });
        EXPECT_TRUE(PrivateInputMethod::pressKeys({QStringLiteral("Escape")}));
        korvelTest::waitUntil([&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            return window.gaveUp();
        });
        escTaken = window.gaveUp();
        if (!escTaken) window.giveUp();  // the test goes on to its end
    });
    EXPECT_TRUE(escTaken);
}

// A per-sale archive killed while written: the next start removes its half file.
TEST_F(UnfinishedArchives, APerSaleArchiveKilledWhileWrittenLeavesNoHalfFileAfterTheNextStart) {
    startAndEnd();
    storeSales(1);
    killWhileWriting([] { backupAfterSale(database); }, path("sale/Korvel0.zkb.writing"));
    startAndEnd();
    EXPECT_TRUE(entriesOf("sale").isEmpty()) << entriesOf("sale").join(' ').toStdString();
    EXPECT_EQ(storedConfig().lastSaleBackup, 1);
}

// The day is recorded as backed up, its slot in the shop's own backup folder: a start writes
// the slot again unless it holds a whole archive written today.
TEST_F(UnfinishedArchives, AStartJudgesWhatTheDaysSlotHolds) {
    ASSERT_TRUE(QDir().mkpath(path("backups")));
    ASSERT_TRUE(database.open("Korvel"));
    {
        zenkaBuffer texts;
        dbCursor<Config> config(dbAnyCursor::dbCursorForUpdate);
        ASSERT_EQ(config.select(), 1);
        config.get()->path = texts.add(path("backups").toUtf8().constData());
        config.get()->totalBackup = 1;
        config.update();
        database.commit();
    }
    database.close();
    startAndEnd();  // today's archive in the ring's one slot
    const QString slot = path("backups/Korvel0.zkb");
    ASSERT_TRUE(QFileInfo::exists(slot));
    const struct {
        const char* name;
        std::function<void()> change;  // what happens to the slot before the start
        bool writtenAgain;
    } cases[] = {
        {"whole, written today", [] {}, false},
        {"cut short", [&] { ASSERT_TRUE(QFile::resize(slot, QFileInfo(slot).size() / 2)); }, true},
        {"written before today",
         [&] {
             QFile file(slot);
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             ASSERT_TRUE(
                 file.setFileTime(env.clock.addDays(-1), QFileDevice::FileModificationTime));
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        const ino_t before = fileIdOf(slot);
        startAndEnd();
        // An archive written anew is a new file, renamed into the slot.
        EXPECT_EQ(fileIdOf(slot) != before, c.writtenAgain);
        EXPECT_EQ(entriesOf("backups"), QStringList{"Korvel0.zkb"});
        EXPECT_FALSE(QFileInfo::exists(path("daily")));
        EXPECT_EQ(storedConfig().lastBackup, 0);
        EXPECT_EQ(salesRestoredFrom(slot), 0);  // whole: it restores
    }
}

// A per-sale ring of three after four sales: slot 1 holds sales 1-2, slot 2 sales 1-3, slot 0
// sales 1-4. An archive is restored, the program started again and a sale made: the sale's
// archive goes to the slot after the ring's newest archive, so that every archive newer than
// the restored one is kept; the newest restored, the ring goes on where it stood.
TEST_F(UnfinishedArchives, ARestoredSaleArchiveKeepsTheArchivesNewerThanIt) {
    setRings(3, 3);
    startAndEnd();
    std::map<int, int> salesOf;  // by slot, the sales its archive holds
    for (int sale = 1; sale <= 4; ++sale) salesOf[(sale - 1) % 3] = sell();
    const struct {
        int restored;
        int written;
    } steps[] = {
        {1, 1},  // the oldest: slots 2 and 0 are newer
        {2, 2},  // slot 0 and slot 1 (the sale just made) are newer
        {2, 0},  // the newest (the sale just made): the ring goes on after it
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(QStringLiteral("slot %1 restored").arg(step.restored).toStdString());
        const QString archive = path(QStringLiteral("sale/Korvel%1.zkb").arg(step.restored));
        const auto before = digestsIn("sale");
        EXPECT_EQ(salesRestoredFrom(archive), salesOf[step.restored]);
        startAndEnd();
        salesOf[step.written] = sell();
        EXPECT_EQ(writtenSince(before, digestsIn("sale")),
                  QStringList{QStringLiteral("Korvel%1.zkb").arg(step.written)});
    }
    // Every archive still holds the sales it was written with.
    for (const auto& [slot, sales] : salesOf) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(salesRestoredFrom(path(QStringLiteral("sale/Korvel%1.zkb").arg(slot))), sales);
    }
}

// The per-sale ring as the owner sets it in the settings window, the daily archive off: what
// each sale's archive goes into, and what each archive holds.
class SaleRing : public UnfinishedArchives {
  protected:
    // 每次銷售保留數目 set to ringSize slots in the settings window (closed as the user closes it),
    // and 每日備份 unticked.
    void setRingInSettings(int ringSize) {
        ASSERT_TRUE(database.open("Korvel"));
        {
            TSettingForm form(nullptr, database);
            runner.expect<TSettingForm>([&](TSettingForm& f) {
                f.everyday->setChecked(false);
                f.everytime->setChecked(true);
                f.totalSaleBackup->setText(QString::number(ringSize));
                f.NoAction->execute();
            });
            EXPECT_TRUE(form.editSettings());
        }
        database.close();
        EXPECT_EQ(storedConfig().totalSaleBackup, ringSize);
    }

    // A sale; the per-sale archive it wrote, whose count is noted with the sales it holds.
    QString sellAndSee() {
        const auto before = digestsIn("sale");
        const int sales = sell();
        const QStringList written = writtenSince(before, digestsIn("sale"));
        EXPECT_EQ(written.size(), 1) << written.join(' ').toStdString();
        if (written.size() != 1) return {};
        salesOf[countIn(written[0])] = sales;
        return written[0];
    }

    // The count an archive of sale/ records of its place in the ring (-1 for none).
    qint64 countIn(const QString& name) const {
        QByteArray record;
        if (!TBackupFile::endsWhole(path("sale/" + name), &record)) return -1;
        const QList<QByteArray> words = record.split(' ');
        return words.size() > 3 && words[2] == "2" ? words[3].toLongLong() : -1;
    }
    // The counts of the archives of sale/, by slot.
    std::map<QString, qint64> counts() const {
        std::map<QString, qint64> found;
        for (const QString& name : entriesOf("sale")) found[name] = countIn(name);
        return found;
    }

    // Every archive of sale/ restores the sales it was written with.
    void expectEveryArchiveHoldsItsSales() {
        for (const auto& [name, count] : counts()) {
            SCOPED_TRACE(name.toStdString());
            ASSERT_EQ(salesOf.count(count), 1u) << "an archive no sale wrote";
            EXPECT_EQ(salesRestoredFrom(path("sale/" + name)), salesOf[count]);
        }
    }

    std::map<qint64, int> salesOf;  // by archive count, the sales the archive holds
};

// Three slots for sales T1 … T4, six for T5 … T7, two for T8, which holds the newest state;
// the oldest archive is restored (it brings its ring of three back), and the next day the
// program is started and the ring set to six again. Each archive takes an empty slot of the
// ring or its oldest archive: T8's archive is kept until six archives newer than it exist,
// and the ring then holds just those six.
TEST_F(SaleRing, AnArchiveIsKeptUntilTheRingHoldsAsManyNewerOnesWhateverItsSizeDid) {
    env.clock = QDateTime(QDate(2026, 3, 2), QTime(9, 0));
    setRingInSettings(3);
    startAndEnd();
    const struct {
        int ringSize;
        int sales;
    } rounds[] = {{3, 4}, {6, 3}, {2, 1}};
    for (const auto& round : rounds) {
        setRingInSettings(round.ringSize);
        for (int i = 0; i < round.sales; ++i) sellAndSee();
    }
    ASSERT_EQ(salesOf.rbegin()->second, 8);
    const qint64 t8 = salesOf.rbegin()->first;
    // The oldest archive: the lowest count in the folder.
    auto all = counts();
    const auto oldest = std::min_element(all.begin(), all.end(),
                                         [](const auto& a, const auto& b) { return a.second < b.second; });
    ASSERT_EQ(salesRestoredFrom(path("sale/" + oldest->first)), salesOf[oldest->second]);
    EXPECT_EQ(storedConfig().totalSaleBackup, 3) << "the restore did not bring its ring back";

    env.clock = QDateTime(QDate(2026, 3, 3), QTime(9, 0));
    startAndEnd();
    setRingInSettings(6);
    for (int newer = 1; newer <= 6; ++newer) {
        SCOPED_TRACE(QStringLiteral("T%1").arg(8 + newer).toStdString());
        const QString written = sellAndSee();
        all = counts();
        const bool t8Kept = std::any_of(all.begin(), all.end(), [&](const auto& a) { return a.second == t8; });
        EXPECT_EQ(t8Kept, newer < 6) << written.toStdString() << " written over T8's archive";
    }
    // The six newest, one in each slot of the ring; no archive beyond it.
    all = counts();
    EXPECT_EQ(all.size(), 6u);
    for (const auto& [name, count] : all) EXPECT_GT(count, t8) << name.toStdString();
    expectEveryArchiveHoldsItsSales();
}

// A ring whose size never changed goes slot after slot; a ring of one keeps the newest sale.
TEST_F(SaleRing, ARingThatKeepsItsSizeGoesSlotAfterSlot) {
    const struct {
        int ringSize;
        QStringList written;  // by each sale, in turn
    } cases[] = {
        {3, {"Korvel0.zkb", "Korvel1.zkb", "Korvel2.zkb", "Korvel0.zkb", "Korvel1.zkb", "Korvel2.zkb",
             "Korvel0.zkb"}},
        {1, {"Korvel0.zkb", "Korvel0.zkb", "Korvel0.zkb"}},
    };
    startAndEnd();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ringSize);
        ASSERT_TRUE(QDir(path("sale")).removeRecursively());
        salesOf.clear();
        setRingInSettings(c.ringSize);
        QStringList written;
        for (int i = 0; i < c.written.size(); ++i) written << sellAndSee();
        EXPECT_EQ(written, c.written);
        EXPECT_EQ(entriesOf("sale").size(), c.ringSize);
        expectEveryArchiveHoldsItsSales();
    }
}

// Two programs on the shop each archive a sale at the same moment: the second chooses its
// slot only once the first's archive is in its slot, so the two take two slots and neither
// archive is lost.
TEST_F(SaleRing, TwoProgramsArchivingAtOnceTakeTwoSlots) {
    setRingInSettings(3);
    startAndEnd();
    const QString go = path("go");
    const auto other = otherProgram(
        go, [] { storeSaleAndArchive(1); },
        [&] { return QFileInfo::exists(path("sale/Korvel0.zkb")); });
    ASSERT_TRUE(other->channel().expect('c'));
    // This program's sale and its archive while the other's is under way.
    std::atomic<bool> begun{false};
    setBackgroundArchiveObserver([&](const QString&) { begun = true; });
    ASSERT_TRUE(database.open("Korvel"));
    storeSaleAndArchive(2);
    // Long enough for the archive to begin, had it not to wait.
    korvelTest::waitUntil([&] { return begun.load(); }, 2000);
    EXPECT_FALSE(begun.load()) << "the archive chose its slot while the other program wrote one";
    ASSERT_TRUE(QFile(go).open(QIODevice::WriteOnly));
    finishDailyBackup();
    setBackgroundArchiveObserver({});
    database.close();
    EXPECT_TRUE(other->exitedCleanly());
    EXPECT_EQ(entriesOf("sale"), QStringList({"Korvel0.zkb", "Korvel1.zkb"}));
    EXPECT_LT(countIn("Korvel0.zkb"), countIn("Korvel1.zkb"));
    // Each copy was taken once its archive began: after both sales were stored.
    EXPECT_EQ(salesRestoredFrom(path("sale/Korvel0.zkb")), 2);
    EXPECT_EQ(salesRestoredFrom(path("sale/Korvel1.zkb")), 2);
}

// A daily ring of three over the 5th to the 8th, a sale each day after the start: slot 0 holds
// the 8th's start (3 sales), slot 1 the 6th's (1), slot 2 the 7th's (2). On the 8th an archive
// is restored and the program started again, as the restore's message asks: yesterday's, an
// older one, today's own. The start writes nothing (today's archive holds the day), and the
// next day's start writes the oldest slot: every archive newer than a restored one is kept.
TEST_F(UnfinishedArchives, ARestoredDailyArchiveKeepsTheArchivesNewerThanIt) {
    setRings(3, 3);
    std::map<int, int> salesOf;  // by slot, the sales its archive holds
    int sales = 0;
    for (int day = 5; day <= 8; ++day) {
        env.clock = QDateTime(QDate(2026, 3, day), QTime(9, 0));
        startAndEnd();
        salesOf[(day - 5) % 3] = sales;
        sales = sell();
    }
    const struct {
        int restored;  // -1: a start only
        int day;
        QStringList written;
    } steps[] = {
        {2, 8, {}},
        {1, 8, {}},
        {0, 8, {}},
        {-1, 9, {"Korvel1.zkb"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(QStringLiteral("slot %1 restored, started on the %2th").arg(step.restored).arg(step.day).toStdString());
        env.clock = QDateTime(QDate(2026, 3, step.day), QTime(11, 0));
        const auto before = digestsIn("daily");
        if (step.restored >= 0) {
            const QString archive = path(QStringLiteral("daily/Korvel%1.zkb").arg(step.restored));
            sales = salesRestoredFrom(archive);
            EXPECT_EQ(sales, salesOf[step.restored]);
        }
        startAndEnd();
        EXPECT_EQ(writtenSince(before, digestsIn("daily")), step.written);
    }
    salesOf[1] = sales;  // the 9th's start: the state of today's archive, restored last
    for (const auto& [slot, count] : salesOf) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(salesRestoredFrom(path(QStringLiteral("daily/Korvel%1.zkb").arg(slot))), count);
    }
}

// A daily ring of three, the per-sale archive off: one start a day from the 1st to the 5th,
// two sales after each. The clock is once wrong, and set right the same day: a year ahead at
// the 3rd's start, or a day back on the evening of the 5th, when the archive before the newest
// (the 4th's start) is restored and the program started again. The newest archive (the 5th's
// start) is written over by no start before it is the ring's oldest, and the starts after the
// restore, that evening's and the 6th's and 7th's, each archive the day they are on when it
// has none.
struct WrongClock {
    const char* name;
    QDateTime thirdStart;  // the clock at the 3rd's start
    QDateTime restore;     // at the restore and the start after it
    QStringList written[3];  // by the start after the restore, the 6th's and the 7th's
};
void PrintTo(const WrongClock& c, std::ostream* out) { *out << c.name; }

class RestoredRingAfterAWrongClock : public UnfinishedArchives,
                                     public ::testing::WithParamInterface<WrongClock> {};

TEST_P(RestoredRingAfterAWrongClock, KeepsTheNewestArchiveAndArchivesEveryLaterDay) {
    const WrongClock& c = GetParam();
    setRings(3, 3, false);
    std::map<QString, int> salesOf;  // by archive, the sales it holds
    int sales = 0;
    // A start at clock: the archives it wrote.
    auto start = [&](const QDateTime& clock) {
        env.clock = clock;
        const auto before = digestsIn("daily");
        startAndEnd();
        const QStringList written = writtenSince(before, digestsIn("daily"));
        for (const QString& name : written) salesOf[name] = sales;
        return written;
    };
    auto sellTwo = [&](int day) {
        env.clock = QDateTime(QDate(2026, 3, day), QTime(10, 0));
        sell();
        sales = sell();
    };
    for (int day = 1; day <= 5; ++day) {
        start(day == 3 ? c.thirdStart : QDateTime(QDate(2026, 3, day), QTime(9, 0)));
        sellTwo(day);
    }
    ASSERT_EQ(salesOf["Korvel0.zkb"], 6);  // the 4th's start
    ASSERT_EQ(salesOf["Korvel1.zkb"], 8);  // the 5th's: the newest

    env.clock = c.restore;
    sales = salesRestoredFrom(path("daily/Korvel0.zkb"));
    EXPECT_EQ(sales, 6);
    EXPECT_EQ(start(c.restore), c.written[0]);
    for (int day = 6; day <= 7; ++day) {
        SCOPED_TRACE(QStringLiteral("the %1th").arg(day).toStdString());
        EXPECT_EQ(start(QDateTime(QDate(2026, 3, day), QTime(9, 0))), c.written[day - 5]);
        sellTwo(day);
    }
    // Every archive holds the sales it was written with.
    for (const auto& [name, count] : salesOf) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(salesRestoredFrom(path("daily/" + name)), count);
    }
}

INSTANTIATE_TEST_SUITE_P(
    ClockWrongOnce, RestoredRingAfterAWrongClock,
    ::testing::Values(
        // The newest holds the 5th: that evening's start writes nothing.
        WrongClock{"AYearAheadAtTheThirdsStart", QDateTime(QDate(2027, 3, 3), QTime(9, 0)),
                   QDateTime(QDate(2026, 3, 5), QTime(19, 0)),
                   {{}, {"Korvel2.zkb"}, {"Korvel0.zkb"}}},
        // The newest is dated after the clock's today: the 4th, as the clock says, is archived
        // into the slot after it, which makes it the ring's oldest by the 7th.
        WrongClock{"ADayBackAtTheRestore", QDateTime(QDate(2026, 3, 3), QTime(9, 0)),
                   QDateTime(QDate(2026, 3, 4), QTime(19, 0)),
                   {{"Korvel2.zkb"}, {"Korvel0.zkb"}, {"Korvel1.zkb"}}}),
    [](const ::testing::TestParamInfo<WrongClock>& info) { return std::string(info.param.name); });

// One start a day with the per-sale archive off and two sales after it, as the days of a shop
// go; which daily archives each start wrote, and the sales each archive was written with.
class DailyRing : public UnfinishedArchives {
  protected:
    // A start at clock: the daily archives it wrote.
    QStringList startAt(const QDateTime& clock) {
        env.clock = clock;
        const auto before = digestsIn("daily");
        startAndEnd();
        const QStringList written = writtenSince(before, digestsIn("daily"));
        for (const QString& name : written) salesOf[name] = sales;
        return written;
    }
    QStringList startOn(int day) { return startAt(QDateTime(QDate(2026, 3, day), QTime(9, 0))); }
    void sellTwo(int day) {
        env.clock = QDateTime(QDate(2026, 3, day), QTime(10, 0));
        sell();
        sales = sell();
    }
    // Puts the shop of archive back, on the evening of day.
    void restoreOn(int day, const QString& archive) {
        env.clock = QDateTime(QDate(2026, 3, day), QTime(19, 0));
        sales = salesRestoredFrom(archive);
    }
    void expectEveryArchiveHoldsItsSales() {
        for (const auto& [name, count] : salesOf) {
            SCOPED_TRACE(name.toStdString());
            EXPECT_EQ(salesRestoredFrom(path("daily/" + name)), count);
        }
    }

    std::map<QString, int> salesOf;  // by daily archive, the sales it holds
    int sales = 0;                   // the shop's
};

// The daily ring is made smaller after the first days, and the next start writes its slot
// with the newest state while the slots beyond the smaller ring keep their archives. That
// evening an archive from before the change is restored (which brings the larger ring back)
// and the program started again; then a start on each of the two days after. The archive of
// the start after the change stays the newest: no start writes over it, every later day is
// archived.
struct SmallerRing {
    const char* name;
    int16_t before;          // the ring's slots over the first days
    int days;                // the days from the 1st started at 09:00 with that ring
    int16_t after;           // the ring's slots from then on
    QDateTime nextStart;     // the clock at the start after the change, the next day
    int restored;            // the slot whose archive is restored that evening
    QStringList written[4];  // by the start after the change, the evening's, the next two days'
};
void PrintTo(const SmallerRing& c, std::ostream* out) { *out << c.name; }

class RestoredRingAfterASmallerRing : public DailyRing,
                                      public ::testing::WithParamInterface<SmallerRing> {};

TEST_P(RestoredRingAfterASmallerRing, KeepsTheNewestArchiveAndArchivesEveryLaterDay) {
    const SmallerRing& c = GetParam();
    setRings(c.before, 3, false);
    for (int day = 1; day <= c.days; ++day) {
        startOn(day);
        sellTwo(day);
    }
    setRings(c.after, 3, false);
    const int day = c.days + 1;
    EXPECT_EQ(startAt(c.nextStart), c.written[0]);
    sellTwo(day);
    restoreOn(day, path(QStringLiteral("daily/Korvel%1.zkb").arg(c.restored)));
    EXPECT_EQ(sales, 2 * c.restored) << "not the archive of the start of the " << c.restored + 1;
    EXPECT_EQ(startAt(env.clock), c.written[1]) << "the evening's start";
    for (int later = 1; later <= 2; ++later) {
        SCOPED_TRACE(QStringLiteral("%1 days later").arg(later).toStdString());
        EXPECT_EQ(startOn(day + later), c.written[1 + later]);
        sellTwo(day + later);
    }
    expectEveryArchiveHoldsItsSales();
}

INSTANTIATE_TEST_SUITE_P(
    RingMadeSmaller, RestoredRingAfterASmallerRing,
    ::testing::Values(
        // Slots 0 … 4 hold the 1st … 5th; the 6th writes slot 0, beyond which slots 2 … 4
        // stay; the 4th's archive restored brings the ring of five back. The newest is the
        // 6th's own: that evening's start writes nothing, the 7th's the oldest slot.
        SmallerRing{"FiveMadeTwo", 5, 5, 2, QDateTime(QDate(2026, 3, 6), QTime(9, 0)), 3,
                    {{"Korvel0.zkb"}, {}, {"Korvel1.zkb"}, {"Korvel2.zkb"}}},
        // Slot 0 holds the 1st, slot 1 the 2nd; the 3rd's start, with the clock two days back,
        // writes slot 0, then dated the 1st; the 2nd's archive restored brings the ring of two
        // back. The evening's start archives the day into slot 1, the 4th's start then finds
        // slot 0 the oldest.
        SmallerRing{"TwoMadeOneTheClockTwoDaysBack", 2, 2, 1,
                    QDateTime(QDate(2026, 3, 1), QTime(9, 0)), 1,
                    {{"Korvel0.zkb"}, {"Korvel1.zkb"}, {"Korvel0.zkb"}, {"Korvel1.zkb"}}}),
    [](const ::testing::TestParamInfo<SmallerRing>& p) { return std::string(p.param.name); });

// A daily ring of three over the 1st to the 4th: slot 0 holds the 4th (the newest), slot 1
// the 2nd, slot 2 the 3rd. On the evening of the 4th slot 2's archive, kept on a USB stick, is
// restored after slot 2 in the ring was damaged or lost what it records of its place (a count
// no ring could reach among them), and the program started again. The newest archive stays
// until it is the ring's oldest: the evening's start writes nothing, the 5th's writes the
// spoiled slot (a slot that holds nothing readable goes before any archive), the 6th's the
// oldest archive (the 2nd's), the 7th's the 4th's archive.
struct SpoiledSlot {
    const char* name;
    std::function<void(const QString& archive)> spoil;
};
void PrintTo(const SpoiledSlot& c, std::ostream* out) { *out << c.name; }

class RestoredRingPastASpoiledSlot : public DailyRing,
                                     public ::testing::WithParamInterface<SpoiledSlot> {};

TEST_P(RestoredRingPastASpoiledSlot, KeepsTheNewestArchiveAndArchivesEveryLaterDay) {
    setRings(3, 3, false);
    for (int day = 1; day <= 4; ++day) {
        startOn(day);
        sellTwo(day);
    }
    ASSERT_TRUE(QDir().mkpath(path("usb")));
    ASSERT_TRUE(QFile::copy(path("daily/Korvel2.zkb"), path("usb/Korvel2.zkb")));
    GetParam().spoil(path("daily/Korvel2.zkb"));
    salesOf.erase("Korvel2.zkb");
    restoreOn(4, path("usb/Korvel2.zkb"));
    EXPECT_EQ(sales, 4);
    EXPECT_EQ(startAt(env.clock), QStringList{}) << "the evening's start";
    const QStringList written[] = {{"Korvel2.zkb"}, {"Korvel1.zkb"}, {"Korvel0.zkb"}};
    for (int day = 5; day <= 7; ++day) {
        SCOPED_TRACE(QStringLiteral("the %1th").arg(day).toStdString());
        EXPECT_EQ(startOn(day), written[day - 5]);
        sellTwo(day);
    }
    expectEveryArchiveHoldsItsSales();
}

// The archive's record of its place in its ring, as a hand may edit it: the comment at the
// archive's end, whose length its end record states.
void editRecord(const QString& archive, const std::function<QByteArray(QByteArray)>& edit) {
    QByteArray record;
    ASSERT_TRUE(TBackupFile::endsWhole(archive, &record));
    QFile file(archive);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const QByteArray edited = edit(record);
    ASSERT_LE(edited.size(), 0xffff);
    const qint64 end = file.size() - record.size();  // the end record is 22 bytes before it
    const char length[2] = {char(edited.size() & 0xff), char(edited.size() >> 8)};
    ASSERT_TRUE(file.seek(end - 2));
    ASSERT_EQ(file.write(length, 2), 2);
    ASSERT_EQ(file.write(edited), edited.size());
    ASSERT_TRUE(file.resize(end + edited.size()));
}
// The record with its count (the word after "Korvel ring 2") replaced by count.
std::function<void(const QString&)> countOf(const QByteArray& count) {
    return [count](const QString& archive) {
        editRecord(archive, [&](QByteArray record) {
            QList<QByteArray> words = record.split(' ');
            EXPECT_GE(words.size(), 4) << record.constData();
            if (words.size() >= 4) words[3] = count;
            return words.join(' ');
        });
    };
}

INSTANTIATE_TEST_SUITE_P(
    SlotTwo, RestoredRingPastASpoiledSlot,
    ::testing::Values(
        SpoiledSlot{"CutToHalf",
                    [](const QString& archive) {
                        ASSERT_TRUE(QFile::resize(archive, QFileInfo(archive).size() / 2));
                    }},
        SpoiledSlot{"Removed", [](const QString& archive) { ASSERT_TRUE(QFile::remove(archive)); }},
        SpoiledSlot{"NoRecord",
                    [](const QString& archive) {
                        editRecord(archive, [](const QByteArray&) { return QByteArray(); });
                    }},
        SpoiledSlot{"AnUnreadableRecord",
                    [](const QString& archive) {
                        editRecord(archive, [](const QByteArray&) {
                            return QByteArray("Korvel ring \xff\xfe");
                        });
                    }},
        SpoiledSlot{"ACountOfTenToTheFifteenth", countOf("1000000000000000")},
        SpoiledSlot{"TheLargest64BitCount", countOf("9223372036854775807")},
        SpoiledSlot{"ANegativeCount", countOf("-1")}),
    [](const ::testing::TestParamInfo<SpoiledSlot>& p) { return std::string(p.param.name); });

// The daily ring of three holding the 1st … 3rd in slots 0 … 2, then the 4th: two programs on
// the shop each come to archive the day.
class TwoProgramsOnTheFourth : public DailyRing {
  protected:
    // The three days' starts, then the clock at time on the 4th and some megabytes of sales:
    // an archive of the day takes a while. everySale: each sale archived, in a ring of five.
    void threeDaysThenTheFourthAt(const QTime& time, bool everySale) {
        setRings(3, 5, everySale);
        for (int day = 1; day <= 3; ++day)
            ASSERT_EQ(startOn(day), QStringList{QStringLiteral("Korvel%1.zkb").arg(day - 1)});
        env.clock = QDateTime(fourth, time);
        storeSales(3);
        before = digestsIn("daily");
    }

    // The day got one archive, over the ring's oldest, holding every sale; the other days'
    // stay, and the day was recorded once.
    void expectOneArchiveOfTheFourthOverTheOldest() {
        EXPECT_EQ(writtenSince(before, digestsIn("daily")), QStringList{"Korvel0.zkb"});
        EXPECT_EQ(entriesOf("daily"), QStringList({"Korvel0.zkb", "Korvel1.zkb", "Korvel2.zkb"}));
        EXPECT_EQ(QFileInfo(oldest()).lastModified().date(), fourth);
        const Config config = storedConfig();
        EXPECT_EQ(config.lastBackupDate, zenkaTDateTime(2026, 3, 4, 0, 0, 0));
        EXPECT_EQ(config.lastBackup, 1);
        EXPECT_EQ(salesRestoredFrom(oldest()), salesStored);
    }

    // Another program that starts on the shop: the start's archive steps, without its login
    // window (a child makes no window). It ends once the day's archive is in place, dated the
    // day; go lets its archive on.
    std::unique_ptr<korvelTest::ChildProcess> startingProgram(const QString& go) {
        return otherProgram(go, [] { backupsAtStart(database); },
                            [this] { return QFileInfo(oldest()).lastModified().date() == fourth; });
    }

    QString oldest() const { return path("daily/Korvel0.zkb"); }

    const QDate fourth{2026, 3, 4};
    std::map<QString, QByteArray> before;  // the daily archives before the 4th's
};

// Two programs start on the shop at once on the 4th, the daily ring of three holding the 1st …
// 3rd in slots 0 … 2, the per-sale archive off. The first's archive of the day is under way as
// the second's start finds the day without one, whose own archive then waits for the ring's
// lock. The day gets one archive, over the ring's oldest (slot 0), and the other days' stay:
// the second writes it only when the first's did not end. The second's start comes before the
// first's copy, or while the first's half file is written (the first stopped meanwhile).
struct FirstArchive {
    const char* name;
    bool writing;  // the second starts while the first's half file is there
    bool killed;   // then the first is killed
};
void PrintTo(const FirstArchive& c, std::ostream* out) { *out << c.name; }

class TwoStartsOnOneDay : public TwoProgramsOnTheFourth,
                          public ::testing::WithParamInterface<FirstArchive> {};

TEST_P(TwoStartsOnOneDay, WriteOneArchiveOfTheDayOverTheRingsOldest) {
    const FirstArchive& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(threeDaysThenTheFourthAt(QTime(9, 0), false));
    const QString go = path("go");
    const auto first = startingProgram(go);
    ASSERT_TRUE(first->channel().expect('c'));
    std::atomic<bool> begun{false};
    setBackgroundArchiveObserver([&](const QString&) { begun = true; });
    if (c.writing) {
        ASSERT_TRUE(QFile(go).open(QIODevice::WriteOnly));
        ASSERT_NO_FATAL_FAILURE(stopWhileWriting(*first, oldest() + ".writing"));
    }
    startLogin();
    if (!c.writing) {
        ASSERT_TRUE(QFile(go).open(QIODevice::WriteOnly));
    } else if (c.killed) {
        first->kill9();
    } else {
        ::kill(first->pid(), SIGCONT);
    }
    finishDailyBackup();
    login.reset();
    database.close();
    setBackgroundArchiveObserver({});
    if (!c.killed) {
        EXPECT_TRUE(first->exitedCleanly());
    }

    EXPECT_EQ(begun.load(), c.killed) << "the second program began an archive";
    expectOneArchiveOfTheFourthOverTheOldest();
}

INSTANTIATE_TEST_SUITE_P(
    DailyRingOfThree, TwoStartsOnOneDay,
    ::testing::Values(FirstArchive{"TheFirstsArchiveEnds", false, false},
                      FirstArchive{"TheFirstStoppedWhileItWritesThenGoesOn", true, false},
                      FirstArchive{"TheFirstKilledWhileItWrites", true, true}),
    [](const ::testing::TestParamInfo<FirstArchive>& p) { return std::string(p.param.name); });

// Two tills on the shop on the 4th, the daily ring of three holding the 1st … 3rd in slots
// 0 … 2, each sale archived (a ring of five). The first till, left open overnight, makes the
// day's first sale: it records the day and asks for the sale's archive, then for the day's,
// and its worker is held at the sale's. The other till starts meanwhile, finds the day without
// an archive and writes it; the first's worker then goes on to the day's archive, and to its
// next sale's. The day gets one archive, over the ring's oldest (slot 0), and the other days'
// stay: the first writes it only when the other's did not end.
struct StartsArchive {
    const char* name;
    bool killed;  // the other program is killed while it writes the day's archive
};
void PrintTo(const StartsArchive& c, std::ostream* out) { *out << c.name; }

class ASaleRecordsTheDayAsAnotherProgramStarts
    : public TwoProgramsOnTheFourth,
      public ::testing::WithParamInterface<StartsArchive> {};

TEST_P(ASaleRecordsTheDayAsAnotherProgramStarts, OneArchiveOfTheDayOverTheRingsOldest) {
    ASSERT_NO_FATAL_FAILURE(threeDaysThenTheFourthAt(QTime(8, 30), true));
    const QString goOn = path("go-on");
    const int firstSale = salesStored + 1;
    salesStored += 2;
    korvelTest::ChildProcess till([&](korvelTest::Channel& ch) {
        std::atomic<bool> held{false};
        setBackgroundArchiveObserver([&](const QString&) {
            held = true;
            korvelTest::waitUntil([&] { return QFileInfo::exists(goOn); });
        });
        CHILD_CHECK(database.open("Korvel"));
        storeSaleAndArchive(firstSale);
        // The next sale's archive is asked once the worker holds this one's: it is not folded
        // into it, and comes after the day's.
        CHILD_CHECK(korvelTest::waitUntil([&] { return held.load(); }));
        storeSaleAndArchive(firstSale + 1);
        CHILD_CHECK(ch.send('r'));
        CHILD_CHECK(korvelTest::waitUntil([&] { return QFileInfo::exists(path("sale/Korvel1.zkb")); }));
        return 0;
    });
    ASSERT_TRUE(till.channel().expect('r'));
    const QString go = path("go");
    const auto start = startingProgram(go);
    ASSERT_TRUE(start->channel().expect('c'));
    ASSERT_TRUE(QFile(go).open(QIODevice::WriteOnly));
    if (GetParam().killed) {
        ASSERT_NO_FATAL_FAILURE(stopWhileWriting(*start, oldest() + ".writing"));
        start->kill9();
    } else {
        EXPECT_TRUE(start->exitedCleanly());
    }
    ASSERT_TRUE(QFile(goOn).open(QIODevice::WriteOnly));
    EXPECT_TRUE(till.exitedCleanly());
    expectOneArchiveOfTheFourthOverTheOldest();
}

INSTANTIATE_TEST_SUITE_P(
    DailyRingOfThree, ASaleRecordsTheDayAsAnotherProgramStarts,
    ::testing::Values(StartsArchive{"TheStartsArchiveEnds", false},
                      StartsArchive{"TheStartKilledWhileItWrites", true}),
    [](const ::testing::TestParamInfo<StartsArchive>& p) { return std::string(p.param.name); });

// A restore killed while it writes the archive's copy beside the shop file leaves it, as large
// as the shop, at Korvel.zek.restoring: the next start removes it. A link of that name goes
// too, never the file it leads to; the shop keeps its sales.
TEST_F(UnfinishedArchives, TheStartRemovesWhatAKilledRestoreLeft) {
    startAndEnd();
    storeSales(1);  // some megabytes: the restore writes its copy in many pieces
    ASSERT_TRUE(database.open("Korvel"));
    ASSERT_TRUE(writeBackup(database, path("whole.zkb")));
    database.close();
    const QString leftover = path("Korvel.zek.restoring");
    ASSERT_TRUE(QDir().mkpath(path("kept")));
    {
        QFile letter(path("kept/letter.txt"));
        ASSERT_TRUE(letter.open(QIODevice::WriteOnly));
        ASSERT_EQ(letter.write("precious"), 8);
    }
    const struct {
        const char* name;
        std::function<void()> leave;
    } cases[] = {
        {"a restore killed while it writes",
         [&] {
             korvelTest::ChildProcess program([&](korvelTest::Channel& ch) {
                 bool told = false;
                 restoreDatabaseFile(path("whole.zkb"), folder.path(), [&](int percent) {
                     if (percent == 0 || told) return;
                     told = true;
                     ch.send('c');
                     ch.expect('x');  // never comes: killed first
                 });
                 return 0;
             });
             ASSERT_TRUE(program.channel().expect('c'));
             ::kill(program.pid(), SIGSTOP);
             program.kill9();
             ASSERT_GT(QFileInfo(leftover).size(), 0) << "the restore left nothing";
         }},
        {"a link of that name",
         [&] { ASSERT_TRUE(QFile::link(path("kept/letter.txt"), leftover)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.leave();
        startAndEnd();
        EXPECT_FALSE(QFileInfo(leftover).exists() || QFileInfo(leftover).isSymLink());
        QFile letter(path("kept/letter.txt"));
        ASSERT_TRUE(letter.open(QIODevice::ReadOnly));
        EXPECT_EQ(letter.readAll(), "precious");
        ASSERT_TRUE(database.open("Korvel"));
        dbCursor<SaleOrder> sales;
        EXPECT_EQ(sales.select(), salesStored);
        database.close();
    }
}

class ClosingTest : public ShopStart {
  protected:
    void SetUp() override {
        ShopStart::SetUp();
        makeShop([] { insertEmployee({1, "1234", "E001", 0x1ffff}); });
        startLogin();
    }
};

TEST_F(ClosingTest, NoKeepsTheProgramRunningYesShowsTheAboutWindowAndEndsIt) {
    bool ended = false;
    QObject::connect(login.get(), &TLoginForm::closedForGood, [&] { ended = true; });

    runner.expectConfirm(QStringLiteral("關閉系統?"), false);
    QTest::keyClick(login->barcode, Qt::Key_F12);
    EXPECT_TRUE(login->isVisible());
    EXPECT_FALSE(ended);

    runner.expectConfirm(QStringLiteral("關閉系統?"), true);
    runner.expect<TAboutForm>([](TAboutForm& about) { about.closeAction->execute(); });
    login->close();
    EXPECT_FALSE(login->isVisible());
    EXPECT_TRUE(ended);
}

TEST_F(ClosingTest, HelpOpensTheLoginPageOrSaysItIsNotInstalled) {
    runner.expectMessage(QStringLiteral("沒有安裝說明檔案: ") + path("help/login.htm"));
    QTest::keyClick(login->barcode, Qt::Key_F1);
    EXPECT_TRUE(env.opened.isEmpty());
    ASSERT_TRUE(QDir(folder.path()).mkpath("help"));
    QFile page(path("help/login.htm"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.close();
    QTest::keyClick(login->barcode, Qt::Key_F1);
    EXPECT_EQ(env.opened, QStringList{path("help/login.htm")});
}

// An error that escapes a window's handler: the open transaction is rolled back before the
// error is shown, so a later commit cannot store the half-done change.
TEST_F(ClosingTest, TheTopLevelHandlerRollsBackBeforeItShowsTheError) {
    const Application::ExceptionHandler testHandler =
        Application::setExceptionHandler(reportEscapedException);

    Form window;
    auto* button = new QPushButton(&window);
    auto* action = new Action(&window, QStringLiteral("加入 F2"), Qt::Key_F2);
    action->bind(button);
    action->onExecute([] {
        insertEmployee({7, "7777", "E007", 1});
        throw dbException(dbFileError, "磁碟已滿");
    });
    runner.expectMessage(QStringLiteral("磁碟已滿"));
    QTest::mouseClick(button, Qt::LeftButton);
    database.commit();

    Application::setExceptionHandler(testHandler);
    dbCursor<Employee> employees;
    EXPECT_EQ(employees.select(), 1);
    EXPECT_TRUE(login->isVisible());
}

// Another process puts a copy of the shop file in its place while this one has it open (a
// restore elsewhere): the next change this one saves fails, and the top-level handler says why.
TEST_F(ClosingTest, AChangeSavedAfterTheShopFileWasReplacedFailsAndSaysWhy) {
    const Application::ExceptionHandler testHandler =
        Application::setExceptionHandler(reportEscapedException);
    korvelTest::ChildProcess restorer(
        [this](korvelTest::Channel&) { return putCopyInPlace(path("Korvel.zek")) ? 0 : 3; });
    ASSERT_TRUE(restorer.exitedCleanly());

    Form window;
    auto* button = new QPushButton(&window);
    auto* action = new Action(&window, QStringLiteral("加入 F2"), Qt::Key_F2);
    action->bind(button);
    action->onExecute([] {
        insertEmployee({7, "7777", "E007", 1});
        database.commit();
    });
    runner.expectMessage(
        QStringLiteral("商店檔案已被另一個程式取代或刪除, 這次的資料沒有儲存. 請重新執行本程式."));
    QTest::mouseClick(button, Qt::LeftButton);
    Application::setExceptionHandler(testHandler);
}

TEST(ExceptionTextTest, TellsWhatWentWrong) {
    EXPECT_EQ(exceptionText(std::make_exception_ptr(dbException(dbFileError, "Disk full"))),
              QStringLiteral("Disk full"));
    // A full disk while a window saves: the engine names the failed call in English.
    for (int error : {ENOSPC, EDQUOT}) {
        EXPECT_EQ(exceptionText(std::make_exception_ptr(
                      dbException(dbFileError, "Failed to extend file", error))),
                  QStringLiteral("磁碟已滿, 這次的資料沒有儲存."));
    }
    EXPECT_EQ(exceptionText(std::make_exception_ptr(dbException(dbFileError, "Failed to read", EIO))),
              QStringLiteral("Failed to read"));
    EXPECT_EQ(exceptionText(std::make_exception_ptr(dbException(dbNoError))),
              QStringLiteral("資料庫錯誤 (0)."));
    EXPECT_EQ(exceptionText(std::make_exception_ptr(dbException(dbOutOfMemoryError, nullptr, 4096))),
              QStringLiteral("資料庫檔案已達最大容量 (2 GB), 這次的資料沒有儲存."));
    EXPECT_EQ(exceptionText(std::make_exception_ptr(std::runtime_error("bad value"))),
              QStringLiteral("bad value"));
    EXPECT_EQ(exceptionText(std::make_exception_ptr(42)), QStringLiteral("程式錯誤."));
    // Never an empty box: memory that ran out, and an error without words.
    EXPECT_EQ(exceptionText(std::make_exception_ptr(std::bad_alloc())),
              QStringLiteral("記憶體不足, 這次的工作沒有完成."));
    EXPECT_EQ(exceptionText(std::make_exception_ptr(std::runtime_error(""))), QStringLiteral("程式錯誤."));
}

}  // namespace
