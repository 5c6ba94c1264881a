// Backups of the shop file (app tests): the daily and per-sale rings over a series of days
// and sales, with the files that exist after each step; archives of every kind put back byte
// for byte; backups made while another process stores sales, put back whole; damaged archives
// refused with the database untouched, and restores on a disk with little room; archives in
// folders whose names hold dots, split into volumes and read back.
#include "settingsfixture.h"

#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <QCryptographicHash>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QRandomGenerator>
#include <QThread>
#include <QTemporaryDir>
#include <QTimer>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>
#include <utility>
#include <optional>
#include <set>
#include <zlib.h>

#include "../../model/tests/wrongindex.h"
#include "backup.h"
#include "backupfile.h"
#include "mappedfile.h"
#include "programlog.h"
#include "programstart.h"
#include "settingform.h"
#include "shareddialogs.h"
#include "singleinstance.h"
#include "ui/filedialogs.h"
#include "ui/waiting.h"

using namespace settingsTest;

namespace {

class Backups : public SettingsShop {
  protected:
    // The program's log goes to a folder of the test's own.
    void SetUp() override {
        SettingsShop::SetUp();
        previousState = qgetenv("XDG_STATE_HOME");
        hadState = qEnvironmentVariableIsSet("XDG_STATE_HOME");
        qputenv("XDG_STATE_HOME", QFile::encodeName(stateFolder.path()));
    }
    void TearDown() override {
        if (hadState) {
            qputenv("XDG_STATE_HOME", previousState);
        } else {
            qunsetenv("XDG_STATE_HOME");
        }
        SettingsShop::TearDown();
    }

    // What the sale screen does after saving a sale: the sale is committed, then the
    // per-sale backup and the daily one.
    void saveSale(int number) {
        SaleOrder sale;
        sale.id = number;
        sale.transDate = zenkaTDateTime(2026, 3, 5, 10, 0, 0);
        insert(sale);
        db.commit();
        backupAfterSale(db);
        backupDaily(db);
        finishDailyBackup();
    }

    // The restore's road in the program: the database is closed first.
    bool restore(const QString& archive) {
        db.close();
        return restoreDatabaseFile(archive, base);
    }

    // The restore's questions answered: archive chosen, the replacement confirmed.
    void chooseRestore(const QString& archive) {
        runner.expect<FileDialog>([archive](FileDialog& dialog) {
            EXPECT_EQ(dialog.mode(), FileDialog::open);
            dialog.FileName = archive;
            dialog.setModalResult(mrOk);
        });
        runner.expectConfirm("修復會取代現有的資料庫, 確定嗎?", true);
    }

    // The restore button with archive chosen and confirmed: the message, then the program
    // ends with 0 whatever the outcome.
    void restoreThroughWindow(TSettingForm& form, const QString& archive, const QString& message) {
        chooseRestore(archive);
        runner.expectMessage(message);
        try {
            form.restoreClick();
            ADD_FAILURE() << "the program did not end";
        } catch (const ProcessExit& exit) {
            EXPECT_EQ(exit.exitCode, 0);
        }
        EXPECT_FALSE(db.isOpen());
    }

    QByteArray digestOf(const QString& path) const {
        return QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha1);
    }

    QTemporaryDir stateFolder;
    QByteArray previousState;
    bool hadState = false;
};

// Writes to files fail from the first byte while one lives, as on a disk with nothing free:
// the file size limit is 0 (and its signal ignored, so a write just fails).
class FullDisk {
  public:
    FullDisk() {
        getrlimit(RLIMIT_FSIZE, &old);
        previous = std::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit none = {0, old.rlim_max};
        setrlimit(RLIMIT_FSIZE, &none);
    }
    ~FullDisk() {
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, previous);
    }

  private:
    struct rlimit old {};
    void (*previous)(int) = nullptr;
};

// A zip archive of one stored entry whose header claims size bytes (in its zip64 field), followed
// by a few bytes of it: what a small hostile archive looks like to a restore.
QByteArray zipClaiming(const QByteArray& name, quint64 size) {
    QByteArray zip;
    auto put = [&zip](quint64 value, int bytes) {
        for (int i = 0; i < bytes; ++i) zip.append(char((value >> (8 * i)) & 0xff));
    };
    put(0x04034b50, 4);  // local file header
    put(45, 2);          // version needed: zip64
    put(0, 2);           // flags
    put(0, 2);           // stored
    put(0, 2);           // time
    put(0x21, 2);        // date
    put(0, 4);           // crc
    put(0xffffffff, 4);  // sizes: in the zip64 field
    put(0xffffffff, 4);
    put(quint64(name.size()), 2);
    put(20, 2);  // extra field length
    zip.append(name);
    put(0x0001, 2);  // zip64 extended information
    put(16, 2);
    put(size, 8);
    put(size, 8);
    zip.append(QByteArray(4096, 'x'));
    return zip;
}

// A zip archive of one member whose deflate stream inflates to size bytes: head, then zeros.
// Made as a stream, as an archive of a few megabytes holding gigabytes is made: one block of
// zeros is compressed once and repeated (each block ends on a full flush, so it stands alone).
// With sizeSet the local header carries the member's sizes and checksum; without, they follow
// the data (flag bit 3), so that a reader learns them only at the end.
QByteArray zipInflatingTo(const QByteArray& name, const QByteArray& head, quint32 size, bool sizeSet) {
    auto rawDeflate = [](const QByteArray& bytes, int flush) {
        z_stream z{};
        deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
        QByteArray out(int(deflateBound(&z, uLong(bytes.size()))) + 64, '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
        z.avail_in = uInt(bytes.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = uInt(out.size());
        deflate(&z, flush);
        out.truncate(int(z.total_out));
        deflateEnd(&z);
        return out;
    };
    constexpr quint32 block = 1 << 20;
    const quint32 zeros = size - quint32(head.size());
    QByteArray stream = rawDeflate(head, Z_FULL_FLUSH);
    const QByteArray zeroBlock = rawDeflate(QByteArray(block, '\0'), Z_FULL_FLUSH);
    for (quint32 i = 0; i < zeros / block; ++i) stream += zeroBlock;
    stream += rawDeflate(QByteArray(int(zeros % block), '\0'), Z_FINISH);
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(head.constData()), uInt(head.size()));
    const uLong zeroBlockCrc = crc32(0, reinterpret_cast<const Bytef*>(QByteArray(block, '\0').constData()), block);
    for (quint32 i = 0; i < zeros / block; ++i) crc = crc32_combine(crc, zeroBlockCrc, block);
    const QByteArray tail(int(zeros % block), '\0');
    crc = crc32(crc, reinterpret_cast<const Bytef*>(tail.constData()), uInt(tail.size()));

    QByteArray zip;
    auto put = [&zip](quint64 value, int bytes) {
        for (int i = 0; i < bytes; ++i) zip.append(char((value >> (8 * i)) & 0xff));
    };
    const quint32 compressed = quint32(stream.size());
    put(0x04034b50, 4);  // local file header
    put(20, 2);
    put(sizeSet ? 0 : 8, 2);  // flags: bit 3, sizes after the data
    put(8, 2);                // deflate
    put(0, 2);
    put(0x21, 2);
    put(sizeSet ? crc : 0, 4);
    put(sizeSet ? compressed : 0, 4);
    put(sizeSet ? size : 0, 4);
    put(quint64(name.size()), 2);
    put(0, 2);
    zip += name;
    const qsizetype data = zip.size();
    zip += stream;
    if (!sizeSet) {
        put(0x08074b50, 4);  // data descriptor
        put(crc, 4);
        put(compressed, 4);
        put(size, 4);
    }
    const qsizetype directory = zip.size();
    put(0x02014b50, 4);  // central directory
    put(20, 2);
    put(20, 2);
    put(sizeSet ? 0 : 8, 2);
    put(8, 2);
    put(0, 2);
    put(0x21, 2);
    put(crc, 4);
    put(compressed, 4);
    put(size, 4);
    put(quint64(name.size()), 2);
    put(0, 2);
    put(0, 2);
    put(0, 2);
    put(0, 2);
    put(0, 4);
    put(0, 4);  // the local header's position
    zip += name;
    const qsizetype end = zip.size();
    put(0x06054b50, 4);  // end of the central directory
    put(0, 2);
    put(0, 2);
    put(1, 2);
    put(1, 2);
    put(quint64(end - directory), 4);
    put(quint64(directory), 4);
    put(0, 2);
    Q_UNUSED(data);
    return zip;
}

// Bytes this process has handed to write() so far.
quint64 bytesWritten() {
    QFile io("/proc/self/io");
    if (!io.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : io.readAll().split('\n')) {
        if (line.startsWith("wchar:")) return line.mid(6).trimmed().toULongLong();
    }
    return 0;
}

// A leftover of a restore beside the database.
QStringList restoringFiles(const QString& folder) {
    return QDir(folder).entryList({"*.restoring"}, QDir::Files);
}

// A sale as a till stores it: a header and three lines, committed together by the caller. Sale
// n has lines of n at 1, 2 and 3 units and receives 6n.
void storeSale(int32_t id) {
    SaleOrder sale;
    sale.id = id;
    sale.transDate = zenkaTDateTime(2026, 3, 5, 10, 0, 0);
    for (int units = 1; units <= 3; ++units) {
        SaleItem line;
        line.price = float(id);
        line.quantity = float(units);
        sale.saleItems.append(insert(line));
    }
    sale.receive = float(6 * id);
    insert(sale);
}

// The sales of the open shop, each checked whole (its three lines, each as storeSale made it),
// and numbered 1..n without a gap, as one committed state of storeSale's sales holds them.
// Returns n.
int wholeSales(zenkaDatabase& db) {
    std::set<int32_t> ids;
    dbCursor<SaleOrder> sales;
    for (SaleOrder* sale = sales.select() > 0 ? sales.first() : nullptr; sale != nullptr;
         sale = sales.next() ? sales.get() : nullptr) {
        ids.insert(sale->id);
        EXPECT_EQ(sale->receive, float(6 * sale->id)) << "sale " << sale->id;
        EXPECT_EQ(sale->saleItems.length(), 3u) << "sale " << sale->id;
        for (size_t i = 0; i < sale->saleItems.length(); ++i) {
            const dbReference<SaleItem> ref = sale->saleItems[i];
            if (!dbIsLiveRecordOf(ref)) {
                ADD_FAILURE() << "sale " << sale->id << " line " << i << " is not stored";
                continue;
            }
            dbCursor<SaleItem> line;
            const SaleItem* item = line.at(ref);
            EXPECT_EQ(item->price, float(sale->id)) << "sale " << sale->id;
            EXPECT_EQ(item->quantity, float(i + 1)) << "sale " << sale->id;
        }
    }
    db.commit();
    const int count = int(ids.size());
    EXPECT_TRUE(ids.empty() || (*ids.begin() == 1 && *ids.rbegin() == count)) << "sales with gaps";
    return count;
}

// The free bytes of a disk of capacity bytes that holds only folder's files: what a test gives
// the restore for a small disk.
qint64 freeOnDiskOf(const QString& folder, qint64 capacity) {
    qint64 used = 0;
    for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden))
        used += file.size();
    return capacity - used;
}

int reservationsRefused = 0;
int noSpaceLeft(int, off_t, off_t) {
    reservationsRefused += 1;
    return ENOSPC;
}

}  // namespace

// Three daily slots and two sale slots, over four days of starts and sales: which files exist
// after each step, and which one the step wrote.
TEST_F(Backups, RingsOverDaysAndSales) {
    changeConfig([](Config& c) {
        c.everyday = true;
        c.everytime = true;
        c.totalBackup = 3;
        c.totalSaleBackup = 2;
    });
    struct Step {
        QDateTime when;
        bool sale;  // a saved sale, else a start of the program
        QStringList daily;
        QStringList sales;
        QStringList written;
    };
    const QStringList none;
    const Step steps[] = {
        {QDateTime(QDate(2026, 3, 5), QTime(9, 0)), false, {"Korvel0.zkb"}, none,
         {"daily/Korvel0.zkb"}},
        // The same day again: no second daily archive.
        {QDateTime(QDate(2026, 3, 5), QTime(18, 0)), false, {"Korvel0.zkb"}, none, none},
        {QDateTime(QDate(2026, 3, 5), QTime(18, 5)), true, {"Korvel0.zkb"}, {"Korvel0.zkb"},
         {"sale/Korvel0.zkb"}},
        {QDateTime(QDate(2026, 3, 5), QTime(18, 9)), true, {"Korvel0.zkb"},
         {"Korvel0.zkb", "Korvel1.zkb"}, {"sale/Korvel1.zkb"}},
        // Just after midnight a sale writes its own slot (round to 0) and the day's archive.
        {QDateTime(QDate(2026, 3, 6), QTime(0, 1)), true, {"Korvel0.zkb", "Korvel1.zkb"},
         {"Korvel0.zkb", "Korvel1.zkb"}, {"daily/Korvel1.zkb", "sale/Korvel0.zkb"}},
        {QDateTime(QDate(2026, 3, 7), QTime(8, 0)), false,
         {"Korvel0.zkb", "Korvel1.zkb", "Korvel2.zkb"}, {"Korvel0.zkb", "Korvel1.zkb"},
         {"daily/Korvel2.zkb"}},
        // The ring turns: the fourth day writes slot 0 again.
        {QDateTime(QDate(2026, 3, 8), QTime(8, 0)), false,
         {"Korvel0.zkb", "Korvel1.zkb", "Korvel2.zkb"}, {"Korvel0.zkb", "Korvel1.zkb"},
         {"daily/Korvel0.zkb"}},
    };
    std::map<QString, QByteArray> digests;
    int number = 1;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.when.toString(Qt::ISODate).toStdString() + (step.sale ? " sale" : " start"));
        env.clock = step.when;
        if (step.sale) {
            saveSale(number++);
        } else {
            backupDaily(db);
            finishDailyBackup();
        }
        EXPECT_EQ(filesIn("daily"), step.daily);
        EXPECT_EQ(filesIn("sale"), step.sales);
        QStringList written;
        for (const QString& sub : {QStringLiteral("daily"), QStringLiteral("sale")}) {
            for (const QString& name : filesIn(sub)) {
                const QString file = sub + "/" + name;
                const QByteArray digest = digestOf(pathOf(file));
                if (digests[file] != digest) written << file;
                digests[file] = digest;
            }
        }
        EXPECT_EQ(written, step.written);
    }
    EXPECT_TRUE(fileConsistent());
}

// Start-up: the settings window is made (it reads Config), then runs the daily backup; a new
// shop holds its first-run time in lastBackupDate, so the first start writes slot 0.
TEST_F(Backups, FirstStartWritesSlotZeroThroughTheWindow) {
    TSettingForm form(nullptr, db);
    EXPECT_TRUE(form.everyday->isChecked());
    form.backupDaily();
    finishDailyBackup();
    EXPECT_EQ(filesIn("daily"), QStringList{"Korvel0.zkb"});
    EXPECT_EQ(config().lastBackup, 1);
    EXPECT_EQ(config().lastBackupDate, zenkaTDateTime(2026, 3, 5, 0, 0, 0));
}

// With the options off nothing is written; a count of 0 stored by an older program counts
// as one slot instead of dividing by zero.
TEST_F(Backups, OffWritesNothingAndCountZeroIsOneSlot) {
    changeConfig([](Config& c) {
        c.everyday = false;
        c.everytime = false;
    });
    saveSale(1);
    EXPECT_TRUE(filesIn("daily").isEmpty());
    EXPECT_TRUE(filesIn("sale").isEmpty());

    changeConfig([](Config& c) {
        c.everyday = true;
        c.everytime = true;
        c.totalBackup = 0;
        c.totalSaleBackup = 0;
    });
    for (int day = 10; day <= 12; day++) {
        env.clock = QDateTime(QDate(2026, 3, day), QTime(9, 0));
        saveSale(day);
        EXPECT_EQ(config().lastBackup, 0);
        EXPECT_EQ(config().lastSaleBackup, 0);
    }
    EXPECT_EQ(filesIn("daily"), QStringList{"Korvel0.zkb"});
    EXPECT_EQ(filesIn("sale"), QStringList{"Korvel0.zkb"});
}

// The daily folder of Config.path (with dots in its names) when it exists, daily/ otherwise;
// a backup folder that cannot be made is named in a message, and its slot is used up.
TEST_F(Backups, DailyFolders) {
    const QString dotted = pathOf("backups.v2/shop.d");
    ASSERT_TRUE(QDir().mkpath(dotted));
    QByteArray stored = dotted.toUtf8();
    {
        zenkaBuffer texts;
        changeConfig([&](Config& c) {
            c.everyday = true;
            c.path = texts.add(stored.constData());
        });
    }
    backupDaily(db);
    finishDailyBackup();
    EXPECT_EQ(QDir(dotted).entryList(QDir::Files), QStringList{"Korvel0.zkb"});
    EXPECT_FALSE(QFileInfo::exists(pathOf("daily")));
    EXPECT_EQ(TBackupFile::entryNames(QDir(dotted).filePath("Korvel0.zkb")),
              QStringList{"Korvel.zek"});

    // The folder has gone: back to daily/ under the base folder, without a word.
    ASSERT_TRUE(QDir(pathOf("backups.v2")).removeRecursively());
    env.clock = env.clock.addDays(1);
    backupDaily(db);
    finishDailyBackup();
    EXPECT_EQ(filesIn("daily"), QStringList{"Korvel1.zkb"});

    // sale/ cannot be made where a file of that name is.
    changeConfig([](Config& c) { c.everytime = true; });
    ASSERT_TRUE(writeFile(pathOf("sale"), "not a folder"));
    runner.expectMessage("不能建立" + pathOf("sale") + "資料夾.");
    backupAfterSale(db);
    EXPECT_EQ(config().lastSaleBackup, 1);
}

// A backup folder stored before the settings refused the per-sale archives' folder (here
// through a link to it) counts as none: the daily archive goes to daily/, and the per-sale
// archive of the same slot number is not written over.
TEST_F(Backups, AStoredBackupFolderThatIsTheSaleFolderCountsAsNone) {
    ASSERT_TRUE(QDir().mkpath(pathOf("sale")));
    ASSERT_TRUE(QFile::link(pathOf("sale"), pathOf("sales link")));
    const QByteArray stored = pathOf("sales link").toUtf8();
    {
        zenkaBuffer texts;
        changeConfig([&](Config& c) {
            c.everyday = true;
            c.everytime = true;
            c.path = texts.add(stored.constData());
        });
    }
    backupAfterSale(db);
    finishDailyBackup();
    const QByteArray saleArchive = digestOf(pathOf("sale/Korvel0.zkb"));
    backupDaily(db);
    finishDailyBackup();
    EXPECT_EQ(filesIn("daily"), QStringList{"Korvel0.zkb"});
    EXPECT_EQ(filesIn("sale"), QStringList{"Korvel0.zkb"});
    EXPECT_EQ(digestOf(pathOf("sale/Korvel0.zkb")), saleArchive);
}

// A daily and a per-sale archive each put back the file as it was when it was written.
TEST_F(Backups, RestoreOfAutomaticArchivesIsByteForByte) {
    changeConfig([](Config& c) {
        c.everyday = true;
        c.everytime = true;
    });
    backupDaily(db);
    finishDailyBackup();
    const std::vector<uint8_t> atDaily = fileBytes();
    saveSale(1);
    const std::vector<uint8_t> atSale = fileBytes();
    saveSale(2);
    ASSERT_NE(fileBytes(), atSale);

    EXPECT_TRUE(restore(pathOf("sale/Korvel0.zkb")));
    EXPECT_EQ(fileBytes(), atSale);
    ASSERT_TRUE(db.open(folder.dbName(), folder.file().c_str()));
    EXPECT_EQ(shopTest::countOf<SaleOrder>(), 1);
    db.commit();

    EXPECT_TRUE(restore(pathOf("daily/Korvel0.zkb")));
    EXPECT_EQ(fileBytes(), atDaily);
    EXPECT_TRUE(restoringFiles(base).isEmpty());
}

// Another process stores sale after sale while each kind of backup is made: every archive
// restores, and holds one committed state of the other process's work, every sale in it whole
// and none missing before its last. The other process waits for the copy only: it goes on
// storing while the archive is compressed, so the shop holds more sales than the archive.
TEST_F(Backups, ABackupWhileAnotherProcessStoresSalesRestoresWhole) {
    changeConfig([](Config& c) {
        c.everyday = true;
        c.everytime = true;
    });
    shopTest::addNoise(db);
    int32_t stored = 0;  // the sales of the shop before the round
    auto storeSales = [&](korvelTest::Channel& channel) {
        CHILD_CHECK(db.open(folder.dbName(), folder.file().c_str()));
        int32_t next = stored + 1;
        for (bool told = false; !channel.pending(); told = true) {
            storeSale(next++);
            db.commit();
            if (!told) CHILD_CHECK(channel.send('c'));
        }
        CHILD_CHECK(channel.expect('s'));
        CHILD_CHECK(channel.sendValue(uint32_t(next - 1)));
        db.close();
        return 0;
    };
    const struct {
        const char* what;
        std::function<QString()> backup;  // the archive it wrote
    } roads[] = {
        {"執行備份",
         [&] {
             TSettingForm form(nullptr, db);
             runner.expect<FileDialog>([&](FileDialog& dialog) {
                 dialog.FileName = pathOf("shop.zkb");
                 dialog.setModalResult(mrOk);
             });
             runner.expectMessage("備份完成.");
             form.backupClick();
             return pathOf("shop.zkb");
         }},
        {"the per-sale backup",
         [&] {
             backupAfterSale(db);
             finishDailyBackup();
             return pathOf("sale/Korvel0.zkb");
         }},
        {"the daily backup",
         [&] {
             backupDaily(db);
             finishDailyBackup();
             return pathOf("daily/Korvel0.zkb");
         }},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.what);
        db.close();  // no open handle for the other process to inherit
        korvelTest::ChildProcess other(storeSales, 60);
        ASSERT_TRUE(db.open(folder.dbName(), folder.file().c_str()));
        ASSERT_TRUE(other.channel().expect('c'));
        const QString archive = road.backup();
        ASSERT_TRUE(other.channel().send('s'));
        uint32_t last = 0;
        ASSERT_TRUE(other.channel().receiveValue(last));
        ASSERT_TRUE(other.exitedCleanly());

        db.close();
        QString cause;
        ASSERT_TRUE(restoreDatabaseFile(archive, base, {}, &cause)) << cause.toStdString();
        ASSERT_TRUE(db.open(folder.dbName(), folder.file().c_str()));
        const int held = wholeSales(db);
        EXPECT_GT(held, stored) << "the archive holds none of the sales stored before it";
        EXPECT_LT(held, int(last))
            << "the other process stored nothing while the archive was written";
        stored = held;
    }
}

// Another process commits sale after sale, a small transaction each, while two copies of the
// file are read at once, the per-sale archive's and one on demand: its commits go on during
// the copies (each waits, at its first piece, for twenty of them), and each archive holds one
// committed state, checked whole by the restore: every sale committed before its copy's end,
// each whole, and none half-stored.
TEST_F(Backups, CommitsOfAnotherProcessGoOnDuringTwoCopiesAndEachArchiveHoldsAPrefixOfThem) {
    changeConfig([](Config& c) { c.everytime = true; });
    shopTest::addNoise(db);
    db.close();  // no open handle for the other process to inherit
    korvelTest::ChildProcess other(
        [&](korvelTest::Channel& channel) {
            CHILD_CHECK(db.open(folder.dbName(), folder.file().c_str()));
            int32_t next = 1;
            for (bool told = false; !channel.pending(); told = true) {
                storeSale(next++);
                db.commit();
                if (!told) CHILD_CHECK(channel.send('c'));
            }
            CHILD_CHECK(channel.expect('s'));
            CHILD_CHECK(channel.sendValue(uint32_t(next - 1)));
            db.close();
            return 0;
        },
        60);
    ASSERT_TRUE(db.open(folder.dbName(), folder.file().c_str()));
    ASSERT_TRUE(other.channel().expect('c'));

    const uint32_t& commits = db.getMonitor()->transactionNumber;
    std::mutex mutex;
    std::vector<uint32_t> commitsDuringCopies;
    dbDatabase::copyPieceBytes = 256 * 1024;
    dbDatabase::copyPieceHook = [&] {
        thread_local bool waited = false;  // each copy runs on a thread of its own
        if (std::exchange(waited, true)) return;
        const uint32_t before = korvelTest::peek(commits);
        korvelTest::waitUntil([&] { return korvelTest::peek(commits) - before >= 20; });
        std::lock_guard lock(mutex);
        commitsDuringCopies.push_back(korvelTest::peek(commits) - before);
    };
    backupAfterSale(db);
    bool onDemand = false;
    std::thread second([&] {
        db.attach();
        onDemand = writeBackup(db, pathOf("demand.zkb"));
        db.detach();
    });
    second.join();
    finishDailyBackup();
    dbDatabase::copyPieceHook = nullptr;
    dbDatabase::copyPieceBytes = size_t(8) << 20;
    ASSERT_TRUE(other.channel().send('s'));
    uint32_t last = 0;
    ASSERT_TRUE(other.channel().receiveValue(last));
    ASSERT_TRUE(other.exitedCleanly());
    EXPECT_TRUE(onDemand);
    ASSERT_EQ(commitsDuringCopies.size(), 2u);
    for (uint32_t during : commitsDuringCopies) {
        EXPECT_GE(during, 20u) << "the other process could not commit while the file was copied";
    }

    for (const char* archive : {"sale/Korvel0.zkb", "demand.zkb"}) {
        SCOPED_TRACE(archive);
        db.close();
        QString cause;
        ASSERT_TRUE(restoreDatabaseFile(pathOf(archive), base, {}, &cause)) << cause.toStdString();
        ASSERT_TRUE(db.open(folder.dbName(), folder.file().c_str()));
        const int held = wholeSales(db);
        EXPECT_GE(held, 1 + 20) << "sales committed before the copy's end are missing";
        EXPECT_LE(held, int(last));
    }
}

// A daily archive that cannot be written is reported as 備份失敗., whether its copy fails
// (at once) or its compression (when the worker ends), and as a full disk when there was no
// room; the slot is used up, nothing is left.
TEST_F(Backups, FailedDailyArchiveIsReported) {
    const struct {
        const char* name;
        const char* blocker;  // a folder where the archive goes; none: no room for the copy
        const char* message;
    } cases[] = {
        {"archive", "daily/Korvel0.zkb", "備份失敗."},
        {"copy", nullptr, "備份失敗. 磁碟已滿."},
    };
    int slot = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.blocker != nullptr) ASSERT_TRUE(QDir().mkpath(pathOf(c.blocker)));
        runner.expectMessage(c.message);
        {
            std::optional<FullDisk> full;
            if (c.blocker == nullptr) full.emplace();
            backupDaily(db);
            finishDailyBackup();
        }
        EXPECT_EQ(config().lastBackup, ++slot);
        EXPECT_TRUE(filesIn("daily").isEmpty());
        EXPECT_EQ(filesIn(""), QStringList{"Korvel.zek"});
        env.clock = env.clock.addDays(1);
    }
    // The archive itself on a disk without room says so too.
    TBackupFile archive;
    {
        FullDisk full;
        EXPECT_FALSE(archive.Backup({QString::fromStdString(folder.file())}, pathOf("full.zkb")));
    }
    EXPECT_EQ(archive.lastFailure(), TBackupFile::Failure::diskFull);
}

// A daily backup stopped while it compresses (the program killed, the power cut) in a ring of
// one: yesterday's archive is still in the slot, and it restores.
TEST_F(Backups, ADailyBackupStoppedHalfWayKeepsTheOnlySlotsArchive) {
    changeConfig([](Config& c) {
        c.everyday = true;
        c.totalBackup = 1;
    });
    backupDaily(db);
    finishDailyBackup();
    const QString slot = pathOf("daily/Korvel0.zkb");
    ASSERT_TRUE(QFileInfo::exists(slot));
    const std::vector<uint8_t> yesterday = fileBytes();
    shopTest::addNoise(db);  // today's archive takes a while to compress
    env.clock = env.clock.addDays(1);
    db.close();
    korvelTest::ChildProcess program([&](korvelTest::Channel& ch) {
        CHILD_CHECK(db.open(folder.dbName(), folder.file().c_str()));
        backupDaily(db);  // the copy is taken; the worker compresses it
        CHILD_CHECK(ch.send('c'));
        CHILD_CHECK(ch.expect('x'));  // never comes: killed first
        return 0;
    });
    ASSERT_TRUE(program.channel().expect('c'));
    // Stopped at once when its archive has begun, and killed while it is still being written.
    ASSERT_TRUE(korvelTest::waitUntil([&] { return QFileInfo::exists(slot + ".writing"); }));
    ::kill(program.pid(), SIGSTOP);
    EXPECT_TRUE(QFileInfo::exists(slot + ".writing")) << "the archive was written whole already";
    program.kill9();
    // The killed program's named objects are the replaced file's: they go with the test.
    const std::string killedObjects = dbSharedObjects::objectPrefixOf(folder.file());
    QString cause;
    ASSERT_TRUE(restoreDatabaseFile(slot, base, {}, &cause)) << cause.toStdString();
    EXPECT_EQ(fileBytes(), yesterday);
    for (const char* kind : {".dm", ".in", ".cp"}) shm_unlink((killedObjects + kind).c_str());
}

// An on-demand archive made and put back through the settings window.
TEST_F(Backups, OnDemandBackupAndRestoreThroughTheWindow) {
    TSettingForm form(nullptr, db);
    const QString archive = pathOf("save.d/copy");  // the dialog adds ".zkb"
    ASSERT_TRUE(QDir().mkpath(pathOf("save.d")));
    runner.expect<FileDialog>([&](FileDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "請輸入備份檔案");
        EXPECT_EQ(dialog.FileName, "Korvel");
        dialog.FileName = archive;
        dialog.setModalResult(mrOk);
    });
    runner.expectMessage("備份完成.");
    form.backupClick();
    EXPECT_EQ(form.backupVolumeStem, pathOf("save.d/copy."));
    // The database stays open; the archive holds the file as its last commit left it.
    ASSERT_TRUE(db.isOpen());
    const std::vector<uint8_t> atBackup = fileBytes();

    // A name that exists is replaced only after the user agrees.
    const QByteArray firstArchive = readFile(archive + ".zkb");
    runner.expect<FileDialog>([&](FileDialog& dialog) {
        dialog.FileName = archive + ".zkb";
        dialog.setModalResult(mrOk);
    });
    runner.expectConfirm(archive + ".zkb已存在, 取代它嗎?", false);
    form.backupClick();
    EXPECT_EQ(readFile(archive + ".zkb"), firstArchive);

    saveSale(1);
    ASSERT_NE(fileBytes(), atBackup);
    restoreThroughWindow(form, archive + ".zkb", "修復完成. 請從新執行程式.");
    EXPECT_FALSE(db.isOpen());
    EXPECT_EQ(fileBytes(), atBackup);
}

namespace {
// Sales of numbers first .. first + count - 1, each committed by itself.
void storeSales(dbDatabase& db, int first, int count) {
    for (int number = first; number < first + count; number++) {
        SaleOrder sale;
        sale.id = number;
        sale.transDate = zenkaTDateTime(2026, 3, 5, 11, 0, 0);
        insert(sale);
        db.commit();
    }
}
}  // namespace

// Another process has the shop open (another user's copy of the program, a tool), through the
// shop's own path or a hard link to the file in another folder, and goes on storing sales: a
// restore refuses, says why and changes nothing, and the program goes on. Every sale of the
// other process is in the shop.
TEST_F(Backups, ARestoreWhileAnotherProcessHasTheShopOpenIsRefusedAndItsSalesKept) {
    ASSERT_TRUE(writeBackup(db, pathOf("earlier.zkb")));
    ASSERT_TRUE(QDir().mkpath(pathOf("till")));
    ASSERT_EQ(::link(folder.file().c_str(), pathOf("till/Korvel.zek").toUtf8().constData()), 0);
    const struct {
        const char* what;
        std::string path;  // the other process's
    } cases[] = {
        {"the shop's own path", folder.file()},
        {"a hard link in another folder", pathOf("till/Korvel.zek").toStdString()},
    };
    int next = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        storeSales(db, next, 2);
        next += 2;
        // The other process binds the shop's tables to a database of its own.
        db.close();
        korvelTest::ChildProcess cashier([&](korvelTest::Channel& ch) {
            zenkaDatabase other;
            CHILD_CHECK(other.open(folder.dbName(), c.path.c_str()));
            CHILD_CHECK(ch.send('o'));
            CHILD_CHECK(ch.expect('s', 20000));
            storeSales(other, next, 3);
            other.close();
            return 0;
        });
        ASSERT_TRUE(cashier.channel().expect('o'));
        ASSERT_TRUE(db.open(folder.dbName(), folder.file().c_str()));
        const std::vector<uint8_t> before = fileBytes();

        TSettingForm form(nullptr, db);
        chooseRestore(pathOf("earlier.zkb"));
        runner.expectMessage("這商店檔案正由另一個程式使用中, 不能修復; 檔案未更改. 請先關閉該程式再試.");
        try {
            form.restoreClick();
        } catch (const ProcessExit&) {
            ADD_FAILURE() << "the program ended";
        }
        EXPECT_TRUE(db.isOpen());
        EXPECT_EQ(fileBytes(), before);

        // What the settings window read ends with it; then the other process stores its sales.
        if (db.isOpen()) db.commit();
        ASSERT_TRUE(cashier.channel().send('s'));
        ASSERT_TRUE(cashier.exitedCleanly());
        next += 3;
        if (!db.isOpen()) ASSERT_TRUE(db.open(folder.dbName(), folder.file().c_str()));
        EXPECT_EQ(shopTest::countOf<SaleOrder>(), next - 1);
        db.commit();
    }
}

// A restore alone with the shop: from its check until the restored file is whole at its place,
// another process's open waits, and then opens the restored file, never the one replaced.
TEST_F(Backups, AnOpenDuringARestoreWaitsAndFindsTheRestoredFile) {
    ASSERT_TRUE(writeBackup(db, pathOf("earlier.zkb")));
    storeSales(db, 1, 2);
    TSettingForm form(nullptr, db);
    std::unique_ptr<korvelTest::ChildProcess> opener;
    QObject::connect(form.ProgressBar1, &QProgressBar::valueChanged, [&] {
        // The archive is being extracted: the database is closed by now.
        if (opener || db.isOpen()) return;
        opener = std::make_unique<korvelTest::ChildProcess>([&](korvelTest::Channel& ch) {
            zenkaDatabase other;
            CHILD_CHECK(other.open(folder.dbName(), folder.file().c_str()));
            const uint32_t sales = uint32_t(shopTest::countOf<SaleOrder>());
            other.commit();
            other.close();
            return ch.sendValue(sales) ? 0 : 3;
        });
        QThread::msleep(200);
        EXPECT_FALSE(opener->channel().pending()) << "opened while the file was being replaced";
    });
    restoreThroughWindow(form, pathOf("earlier.zkb"), "修復完成. 請從新執行程式.");
    ASSERT_TRUE(opener) << "no progress was shown";
    uint32_t sales = 99;
    ASSERT_TRUE(opener->channel().receiveValue(sales));
    EXPECT_EQ(sales, 0u);
    EXPECT_TRUE(opener->exitedCleanly());
}

// A Korvel.zek that is a link to the shop file in another folder: the restore puts the archive
// into the file the link leads to, and the link stays a link.
TEST_F(Backups, ARestoreThroughALinkedShopFileRestoresTheFileItLeadsTo) {
    ASSERT_TRUE(writeBackup(db, pathOf("earlier.zkb")));
    const std::vector<uint8_t> atBackup = fileBytes();
    storeSales(db, 1, 2);
    ASSERT_TRUE(QDir().mkpath(pathOf("till")));
    const QString link = pathOf("till/Korvel.zek");
    ASSERT_TRUE(QFile::link(QString::fromStdString(folder.file()), link));
    db.close();
    QString cause;
    EXPECT_TRUE(restoreDatabaseFile(pathOf("earlier.zkb"), pathOf("till"), {}, &cause)) << cause.toStdString();
    EXPECT_TRUE(QFileInfo(link).isSymLink()) << "the link was replaced by a file";
    EXPECT_EQ(fileBytes(), atBackup);
    EXPECT_TRUE(restoringFiles(base).isEmpty());
    EXPECT_TRUE(restoringFiles(pathOf("till")).isEmpty());
}

// Archives that must not replace the database: each is refused with its cause in words for the
// owner, the database file stays byte for byte, nothing is left beside it. A damaged archive,
// or a database in it that is damaged, is said to be damaged, never a file of another kind.
// Through the window the program still ends (0).
TEST_F(Backups, DamagedArchivesAreRefused) {
    backupDaily(db);
    finishDailyBackup();
    const QString good = pathOf("daily/Korvel0.zkb");
    const QByteArray archive = readFile(good);
    ASSERT_GT(archive.size(), 400);

    // Archives of other files, made by the same component.
    ASSERT_TRUE(QDir().mkpath(pathOf("src")));
    ASSERT_TRUE(writeFile(pathOf("src/notes.txt"), "notes"));
    ASSERT_TRUE(writeFile(pathOf("src/Korvel.zek"), QByteArray(1 << 16, '\x5a')));
    TBackupFile maker;
    ASSERT_TRUE(maker.Backup({pathOf("src/notes.txt")}, pathOf("notes.zkb")));
    ASSERT_TRUE(maker.Backup({pathOf("src/Korvel.zek")}, pathOf("garbage.zkb")));
    ASSERT_TRUE(maker.Backup({folder.file().c_str(), pathOf("src/notes.txt")}, pathOf("extra.zkb")));
    // A database whose committed index has lost its first table: a file torn by a commit
    // while it was read looks so.
    db.close();
    const std::vector<uint8_t> before = fileBytes();
    {
        QByteArray torn(reinterpret_cast<const char*>(before.data()), qsizetype(before.size()));
        dbFormat::dbFileHeader header;
        std::memcpy(&header, torn.constData(), sizeof header);
        const quint32 freeMark = dbFormat::freeIdMark;
        std::memcpy(
            torn.data() + header.roots[header.currentRoot].indexOffset + 4 * dbFormat::metatableId,
            &freeMark, 4);
        ASSERT_TRUE(QDir().mkpath(pathOf("torn")));
        ASSERT_TRUE(writeFile(pathOf("torn/Korvel.zek"), torn));
        ASSERT_TRUE(maker.Backup({pathOf("torn/Korvel.zek")}, pathOf("torn.zkb")));
    }

    QByteArray flipped = archive;
    for (int i = 200; i < 260; i++) flipped[i] = char(flipped[i] ^ 0x55);
    const QString damaged = "備份檔案已損壞, 資料庫檔案未更改.";
    const QString notDatabase = "備份檔案中的 Korvel.zek 不是資料庫檔案.";
    const struct {
        const char* name;
        QByteArray bytes;  // empty: the archive is already there
        QString cause;
    } cases[] = {
        {"flipped.zkb", flipped, damaged},
        {"short.zkb", archive.left(archive.size() / 2), damaged},
        {"text.zkb", "this is not an archive", damaged},
        {"empty.zkb", QByteArray(), damaged},
        {"torn.zkb", {}, damaged},
        {"notes.zkb", {}, ""},
        {"garbage.zkb", {}, notDatabase},
        {"extra.zkb", {}, ""},
        {"huge.zkb", zipClaiming("Korvel.zek", quint64(3) << 30), notDatabase},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = pathOf(c.name);
        if (!c.bytes.isEmpty() || QString(c.name) == "empty.zkb") ASSERT_TRUE(writeFile(path, c.bytes));
        QString cause;
        EXPECT_FALSE(restoreDatabaseFile(path, base, {}, &cause));
        EXPECT_EQ(cause, c.cause);
        EXPECT_EQ(fileBytes(), before);
        EXPECT_TRUE(restoringFiles(base).isEmpty());
        EXPECT_FALSE(QFileInfo::exists(pathOf("notes.txt")));
    }

    ASSERT_TRUE(db.open(folder.dbName(), folder.file().c_str()));
    TSettingForm form(nullptr, db);
    restoreThroughWindow(form, pathOf("torn.zkb"),
                         "修復失敗. 備份檔案已損壞, 資料庫檔案未更改. 請從新執行程式.");
    EXPECT_EQ(fileBytes(), before);
    EXPECT_TRUE(fileConsistent());

    // A file that is not there: said, nothing else.
    ASSERT_TRUE(db.open(folder.dbName(), folder.file().c_str()));
    runner.expect<FileDialog>([&](FileDialog& dialog) {
        dialog.FileName = pathOf("gone.zkb");
        dialog.setModalResult(mrOk);
    });
    runner.expectMessage("檔案不存在.");
    form.restoreClick();
    EXPECT_TRUE(db.isOpen());
}

// Archives of a shop file whose index was put wrong through the engine's own index calls (a row
// missing from a hash index or from a T-tree, an entry left at a removed row), which passes every
// other check: each is refused as a damaged archive and the shop's file stays byte for byte.
// Through the window the program still ends (0).
TEST_F(Backups, AnArchivedFileWithAWrongIndexIsRefused) {
    const wrongIndex::ShopRows rows = wrongIndex::insertShopRows();
    db.commit();
    db.close();
    const std::vector<uint8_t> before = fileBytes();
    const QByteArray sound(reinterpret_cast<const char*>(before.data()), qsizetype(before.size()));
    const QString shop = QString::fromStdString(folder.file());
    ASSERT_TRUE(QDir().mkpath(pathOf("wrong")));
    TBackupFile maker;
    QStringList archives;
    for (const wrongIndex::Case& c : wrongIndex::cases()) {
        ASSERT_TRUE(db.open(folder.dbName(), folder.file().c_str()));
        db.beginTransaction(dbDatabase::dbExclusiveLock);
        c.damage(db, rows);
        db.commit();
        db.close();
        ASSERT_TRUE(QFile::remove(pathOf("wrong/Korvel.zek")) || !QFile::exists(pathOf("wrong/Korvel.zek")));
        ASSERT_TRUE(QFile::copy(shop, pathOf("wrong/Korvel.zek")));
        archives << pathOf(QString::fromLatin1(c.name) + ".zkb");
        ASSERT_TRUE(maker.Backup({pathOf("wrong/Korvel.zek")}, archives.back()));
        ASSERT_TRUE(writeFile(shop, sound));
    }

    for (const QString& archive : archives) {
        SCOPED_TRACE(archive.toStdString());
        QString cause;
        EXPECT_FALSE(restoreDatabaseFile(archive, base, {}, &cause));
        EXPECT_EQ(cause, "備份檔案已損壞, 資料庫檔案未更改.");
        EXPECT_EQ(fileBytes(), before);
        EXPECT_TRUE(restoringFiles(base).isEmpty());
    }

    ASSERT_TRUE(db.open(folder.dbName(), folder.file().c_str()));
    TSettingForm form(nullptr, db);
    restoreThroughWindow(form, archives.front(), "修復失敗. 備份檔案已損壞, 資料庫檔案未更改. 請從新執行程式.");
    EXPECT_EQ(fileBytes(), before);
}

// Volume names come from the file name; a dot in a folder name never counts.
TEST(BackupVolumes, StemFromTheFileName) {
    const struct {
        const char* archive;
        const char* stem;
    } cases[] = {
        {"/shop/save/Korvel.zkb", "/shop/save/Korvel."},
        {"/shop/a.b/Korvel.zkb", "/shop/a.b/Korvel."},
        {"/shop/a.b/Korvel", "/shop/a.b/Korvel."},
        {"/shop/a.b/Korvel.2026.zkb", "/shop/a.b/Korvel."},
        {"Korvel.zkb", "Korvel."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TBackupFile::volumeStem(c.archive), c.stem) << c.archive;
    }
    EXPECT_EQ(TBackupFile::volumeName("/shop/a.b/Korvel.zkb", 2), "/shop/a.b/Korvel.002");
}

// An archive split into small volumes in a dotted folder: the volumes are named after the
// file, each asked for first, and read back in turn; a refused volume fails the backup and
// leaves no volume behind; a later archive of one volume takes the older volumes away.
TEST_F(Backups, VolumesInADottedFolder) {
    db.commit();
    const QString dotted = pathOf("a.b");
    ASSERT_TRUE(QDir().mkpath(dotted));
    const QString archive = QDir(dotted).filePath("Korvel.zkb");
    TBackupFile file;
    file.MaxSize = 4096;
    std::vector<int> asked;
    file.OnNeedDisk = [&](int disk) {
        asked.push_back(disk);
        return true;
    };
    ASSERT_TRUE(file.Backup({folder.file().c_str()}, archive)) << file.lastError().toStdString();
    const QStringList volumes = QDir(dotted).entryList(QDir::Files, QDir::Name);
    ASSERT_GE(volumes.size(), 3);
    EXPECT_EQ(volumes.last(), "Korvel.zkb");
    for (int i = 0; i + 1 < volumes.size(); i++) {
        EXPECT_EQ(volumes[i], QStringLiteral("Korvel.%1").arg(i + 2, 3, 10, QLatin1Char('0')));
        EXPECT_EQ(asked[size_t(i)], i + 2);
        EXPECT_LE(QFileInfo(QDir(dotted).filePath(volumes[i])).size(), 4096);
    }
    EXPECT_TRUE(QDir(base).entryList({"a.0*"}).isEmpty());

    ASSERT_TRUE(QDir().mkpath(pathOf("out")));
    TBackupFile reader;
    ASSERT_TRUE(reader.Restore(archive, pathOf("out")));
    EXPECT_EQ(korvelTest::readWholeFile(pathOf("out/Korvel.zek").toStdString()), fileBytes());

    // The same name again in one volume: the older archive's further volumes go with it.
    TBackupFile whole;
    ASSERT_TRUE(whole.Backup({folder.file().c_str()}, archive));
    EXPECT_EQ(QDir(dotted).entryList(QDir::Files), QStringList{"Korvel.zkb"});

    const QString refused = QDir(dotted).filePath("Refused.zkb");
    file.OnNeedDisk = [](int) { return false; };
    EXPECT_FALSE(file.Backup({folder.file().c_str()}, refused));
    EXPECT_TRUE(QDir(dotted).entryList({"Refused.*"}).isEmpty());
}

// A backup that fails keeps the older archive of its name, byte for byte, and leaves nothing
// of its own: the archive class itself (a source that cannot be read, a further volume
// refused), the automatic backups' writer and the settings window's on-demand backup, where
// the new archive cannot be written because a folder takes the name it is written under.
TEST_F(Backups, AFailedBackupKeepsTheOlderArchive) {
    db.commit();
    struct Case {
        const char* what;
        std::function<bool(const QString& archive)> backup;
    } cases[] = {
        {"a source that cannot be read",
         [&](const QString& archive) {
             TBackupFile file;
             return file.Backup({folder.file().c_str(), pathOf("missing.zek")}, archive);
         }},
        {"a further volume refused",
         [&](const QString& archive) {
             TBackupFile file;
             file.MaxSize = 4096;
             file.OnNeedDisk = [](int) { return false; };
             return file.Backup({folder.file().c_str()}, archive);
         }},
        {"the automatic backup",
         [&](const QString& archive) {
             QDir().mkpath(archive + ".writing");
             runner.expectMessage("備份失敗.");
             return writeBackup(db, archive);
         }},
        {"the on-demand backup",
         [&](const QString& archive) {
             QDir().mkpath(archive + ".writing");
             TSettingForm form(nullptr, db);
             runner.expect<FileDialog>([&](FileDialog& dialog) {
                 dialog.FileName = archive;
                 dialog.setModalResult(mrOk);
             });
             runner.expectConfirm(archive + "已存在, 取代它嗎?", true);
             runner.expectMessage("備份失敗.");
             form.backupClick();
             return false;
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString kept = pathOf(QStringLiteral("kept%1").arg(n++));
        ASSERT_TRUE(QDir().mkpath(kept));
        const QString archive = QDir(kept).filePath("Korvel.zkb");
        ASSERT_TRUE(writeFile(archive, "the older archive"));
        EXPECT_FALSE(c.backup(archive));
        EXPECT_EQ(readFile(archive), "the older archive");
        EXPECT_EQ(QDir(kept).entryList(QDir::Files), QStringList{"Korvel.zkb"});
    }
    ASSERT_TRUE(db.isOpen());
}

// A backup that fails while writing gives back all it took: on a shop whose disk is full every
// sale's backup fails, and each failure must not keep the compressor's state (a quarter of a
// megabyte) for the rest of the day. The cause is in the log.
TEST_F(Backups, FailedBackupsGiveBackTheirMemory) {
    db.commit();
    // Bytes that do not compress, so the archive's writer meets the failure in the middle.
    QByteArray noise(1 << 20, '\0');
    QRandomGenerator generator(7);
    generator.fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    ASSERT_TRUE(writeFile(pathOf("noise.bin"), noise));
    ASSERT_TRUE(QDir().mkpath(pathOf("full")));
    const QString archive = pathOf("full/Korvel.zkb");
    struct Case {
        const char* what;
        const char* cause;  // in the error for the log
        std::function<bool(TBackupFile&)> backup;
    } cases[] = {
        {"the disk is full", "File too large",
         [&](TBackupFile& file) {
             FullDisk full;
             file.MaxSize = INT_MAX;
             return file.Backup({pathOf("noise.bin")}, archive);
         }},
        {"a further volume refused", "no volume 2",
         [&](TBackupFile& file) {
             file.MaxSize = 4096;
             file.OnNeedDisk = [](int) { return false; };
             return file.Backup({pathOf("noise.bin")}, archive);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            TBackupFile first;  // what a first use keeps for good is not counted
            EXPECT_FALSE(c.backup(first));
        }
        const size_t before = mallinfo2().uordblks;
        for (int i = 0; i < 20; ++i) {
            TBackupFile file;
            EXPECT_FALSE(c.backup(file));
            EXPECT_TRUE(file.lastError().contains(c.cause)) << file.lastError().toStdString();
        }
        const size_t after = mallinfo2().uordblks;
        EXPECT_LT(after, before + 1024 * 1024) << "kept " << (after - before) / 20 << " bytes a backup";
        EXPECT_TRUE(QDir(pathOf("full")).entryList(QDir::Files).isEmpty());
    }
}

// A restore judges an entry before it writes a byte of it: a name that is not the database's,
// a size the database file can never have, a size the disk cannot hold (as an archive of a few
// megabytes can claim gigabytes), a size beyond the process's file size limit are refused with
// nothing written and the cause in the error.
TEST_F(Backups, RestoreJudgesEntriesBeforeWritingThem) {
    db.commit();
    ASSERT_TRUE(QDir().mkpath(pathOf("src")));
    ASSERT_TRUE(QDir().mkpath(pathOf("out")));
    ASSERT_TRUE(writeFile(pathOf("src/notes.txt"), "notes"));
    ASSERT_TRUE(QFile::copy(folder.file().c_str(), pathOf("src/Korvel.zek")));
    TBackupFile maker;
    ASSERT_TRUE(maker.Backup({pathOf("src/notes.txt")}, pathOf("notes.zkb")));
    ASSERT_TRUE(maker.Backup({pathOf("src/Korvel.zek")}, pathOf("good.zkb")));
    ASSERT_TRUE(writeFile(pathOf("huge.zkb"), zipClaiming("Korvel.zek", quint64(1) << 50)));

    // What a file being restored looks like while it is written.
    QStringList seenWhileWriting;
    auto watch = [&](TBackupFile& file) {
        file.OnProgress = [&](const QString&, int) {
            seenWhileWriting << QDir(pathOf("out")).entryList(QDir::Files);
        };
    };
    const struct {
        const char* what;
        const char* archive;
        std::function<void(TBackupFile&)> setUp;
        const char* cause;
    } cases[] = {
        {"a name that is not the database's", "notes.zkb",
         [](TBackupFile& file) { file.OnCheckName = [](const QString& n) { return n == "Korvel.zek"; }; },
         "notes.txt is not expected"},
        {"larger than a database file can be", "good.zkb",
         [](TBackupFile& file) { file.MaxEntrySize = 1000; },
         "larger than"},
        {"larger than the free space", "huge.zkb", [](TBackupFile&) {}, "free"},
        {"beyond the file size limit", "good.zkb", [](TBackupFile&) {}, "file size limit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        seenWhileWriting.clear();
        TBackupFile file;
        watch(file);
        c.setUp(file);
        bool restored;
        if (QString(c.what) == "beyond the file size limit") {
            FullDisk full;
            restored = file.Restore(pathOf(c.archive), pathOf("out"));
        } else {
            restored = file.Restore(pathOf(c.archive), pathOf("out"));
        }
        EXPECT_TRUE(seenWhileWriting.isEmpty()) << seenWhileWriting.join(' ').toStdString();
        EXPECT_FALSE(restored);
        EXPECT_TRUE(file.lastError().contains(c.cause)) << file.lastError().toStdString();
        EXPECT_TRUE(QDir(pathOf("out")).entryList(QDir::Files).isEmpty());
    }
    TBackupFile file;
    ASSERT_TRUE(file.Restore(pathOf("good.zkb"), pathOf("out")));
    EXPECT_EQ(readFile(pathOf("out/Korvel.zek")), readFile(pathOf("src/Korvel.zek")));
}

// A member that honestly inflates to 2,000,000,000 bytes from a backup of two megabytes: a
// foreign file is refused at its first bytes, with or without its size in its header, and a
// file that starts as a database is written no further than the size its header states. What
// the restore writes is measured; the cause is in the log and, in words, in the message.
TEST_F(Backups, ForeignMemberIsRefusedBeforeItIsWritten) {
    constexpr quint32 inflated = 2000000000;
    db.close();
    const std::vector<uint8_t> before = fileBytes();
    const QByteArray headerPage(reinterpret_cast<const char*>(before.data()), 4096);
    quint32 stated = 0;
    std::memcpy(&stated, before.data(), 4);  // the header's size word
    ASSERT_EQ(stated, before.size());
    const struct {
        const char* what;
        QByteArray head;
        bool sizeSet;
        quint64 mostWritten;
    } cases[] = {
        {"zeros, sized", {}, true, 0},
        {"zeros, size at the end", {}, false, 0},
        {"text, sized", QByteArray(8192, 'x'), true, 0},
        {"a database header, sized", headerPage, true, 0},
        {"a database header, size at the end", headerPage, false, stated},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString archive = pathOf("foreign.zkb");
        ASSERT_TRUE(writeFile(archive, zipInflatingTo("Korvel.zek", c.head, inflated, c.sizeSet)));
        ASSERT_LT(QFileInfo(archive).size(), 4 << 20);
        QFile::remove(programLogPath());
        const quint64 start = bytesWritten();
        QString cause;
        EXPECT_FALSE(restoreDatabaseFile(archive, base, {}, &cause));
        const quint64 written = bytesWritten() - start;
        // The log's line is all else the restore writes.
        EXPECT_LE(written, c.mostWritten + 4096) << written << " bytes written";
        EXPECT_EQ(fileBytes(), before);
        EXPECT_TRUE(restoringFiles(base).isEmpty());
        EXPECT_EQ(cause, "備份檔案中的 Korvel.zek 不是資料庫檔案.");
        EXPECT_TRUE(readFile(programLogPath()).contains("restore " + archive.toUtf8() + ": Korvel.zek"))
            << readFile(programLogPath()).toStdString();
    }

    // Through the window, with the cause in the message; and a database the disk has no room
    // for (a limit on the size of files written stands for the full disk).
    ASSERT_TRUE(db.open(folder.dbName(), folder.file().c_str()));
    TSettingForm form(nullptr, db);
    restoreThroughWindow(form, pathOf("foreign.zkb"),
                         "修復失敗. 備份檔案中的 Korvel.zek 不是資料庫檔案. 請從新執行程式.");
    ASSERT_TRUE(db.open(folder.dbName(), folder.file().c_str()));
    ASSERT_TRUE(writeBackup(db, pathOf("good.zkb")));
    {
        FullDisk full;
        restoreThroughWindow(form, pathOf("good.zkb"),
                             "修復失敗. 資料庫檔案大於磁碟的可用空間 (0 MB). 請從新執行程式.");
    }
    EXPECT_EQ(fileBytes(), before);
}

// A restore on a disk with little room: the copy that a stopped restore left beside the
// database is no part of the room (the disk holds the shop, the archive and half a shop
// more); a disk that others fill while the restore runs is said to be full, and the shop
// keeps its sales. Nothing is left beside the database either way.
TEST_F(Backups, RestoreOnADiskWithLittleRoom) {
    db.commit();
    ASSERT_TRUE(writeBackup(db, pathOf("good.zkb")));  // a shop without sales
    const struct {
        const char* what;
        std::function<void()> arrange;
        const char* message;
        int sales;  // what the shop holds after it
    } cases[] = {
        {"a copy left by a stopped restore",
         [&] {
             const qint64 size = QFileInfo(folder.file().c_str()).size();
             const qint64 capacity = size * 3 / 2 - freeOnDiskOf(base, 0);
             ASSERT_TRUE(writeFile(pathOf("Korvel.zek.restoring"), QByteArray(size, 'x')));
             env.freeSpace = [this, capacity](const QString&) {
                 return freeOnDiskOf(base, capacity);
             };
         },
         "修復完成. 請從新執行程式.", 0},
        {"a disk that fills during the restore", [] { dbMappedFile::extendCall = noSpaceLeft; },
         "修復失敗. 磁碟已滿, 資料庫檔案未更改. 請從新執行程式.", 1},
    };
    reservationsRefused = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        storeSale(1);
        db.commit();
        TSettingForm form(nullptr, db);
        c.arrange();
        restoreThroughWindow(form, pathOf("good.zkb"), c.message);
        env.freeSpace = {};
        dbMappedFile::extendCall = &dbMappedFile::defaultExtend;
        EXPECT_TRUE(restoringFiles(base).isEmpty());
        ASSERT_TRUE(db.open(folder.dbName(), folder.file().c_str()));
        EXPECT_EQ(wholeSales(db), c.sales);
    }
    EXPECT_EQ(reservationsRefused, 1);
}

// Links planted at the names the program writes beside its files lead nowhere: the file each
// points at is left untouched, and the backup or restore does its work all the same.
TEST_F(Backups, PlantedLinksAreNeverFollowed) {
    ASSERT_TRUE(QDir().mkpath(pathOf("elsewhere/kept")));
    const QString victim = pathOf("elsewhere/victim.txt");
    const QString keptFile = pathOf("elsewhere/kept/letter.txt");
    ASSERT_TRUE(writeFile(victim, "precious"));
    ASSERT_TRUE(writeFile(keptFile, "kept"));
    db.commit();
    ASSERT_TRUE(writeBackup(db, pathOf("good.zkb")));
    changeConfig([](Config& c) { c.everyday = true; });
    const struct {
        const char* what;
        const char* link;
        QString pointsAt;
        std::function<bool()> work;
    } cases[] = {
        {"the archive being written", "sale.zkb.writing", victim,
         [&] { return writeBackup(db, pathOf("sale.zkb")) && QFileInfo(pathOf("sale.zkb")).isFile(); }},
        {"the copy being restored", "Korvel.zek.restoring", victim,
         [&] {
             db.close();
             const bool restored = restoreDatabaseFile(pathOf("good.zkb"), base);
             const bool reopened = db.open(folder.dbName(), folder.file().c_str());
             return restored && reopened && !QFileInfo(folder.file().c_str()).isSymLink();
         }},
        {"the daily copy's folder", "daily/Korvel0.zkb.copy", pathOf("elsewhere/kept"),
         [&] {
             backupDaily(db);
             finishDailyBackup();
             return QFileInfo(pathOf("daily/Korvel0.zkb")).isFile();
         }},
    };
    ASSERT_TRUE(QDir().mkpath(pathOf("daily")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(QFile::link(c.pointsAt, pathOf(c.link)));
        EXPECT_TRUE(c.work());
        EXPECT_EQ(readFile(victim), "precious");
        EXPECT_EQ(readFile(keptFile), "kept");
        EXPECT_TRUE(fileConsistent());
    }
}

// The next-volume question of the on-demand backup: yes sets the limit from the stem's
// folder and leaves an old volume of that number to be replaced; no stops.
TEST_F(Backups, NextVolumeQuestion) {
    TSettingForm form(nullptr, db);
    ASSERT_TRUE(QDir().mkpath(pathOf("x.y")));
    form.backupVolumeStem = pathOf("x.y/Korvel.");
    ASSERT_TRUE(writeFile(pathOf("x.y/Korvel.002"), "old volume"));
    form.BackupFile1.MaxSize = 0;
    runner.expectConfirm("請輸入磁碟片#2", true);
    EXPECT_TRUE(form.BackupFile1NeedDisk(2));
    EXPECT_TRUE(QFileInfo::exists(pathOf("x.y/Korvel.002"))) << "replaced once the archive is whole";
    EXPECT_GT(form.BackupFile1.MaxSize, 0);
    runner.expectConfirm("請輸入磁碟片#3", false);
    EXPECT_FALSE(form.BackupFile1NeedDisk(3));
}

namespace {

// Another thread of the program holds the shop's exclusive lock (a sale being stored) from
// its construction until release() or, at the latest, guardMs: a copy of the shop waits
// meanwhile. Nothing is changed.
class ExclusiveHolder {
  public:
    ExclusiveHolder(dbDatabase& db, int guardMs) {
        thread = std::thread([this, &db, guardMs] {
            db.attach();
            db.beginTransaction(dbDatabase::dbExclusiveLock);
            {
                std::unique_lock lock(mutex);
                holding = true;
                changed.notify_all();
                changed.wait_for(lock, std::chrono::milliseconds(guardMs), [this] { return released; });
            }
            db.rollback();
            db.detach(false);
        });
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return holding; });
    }
    ~ExclusiveHolder() {
        release();
        thread.join();
    }
    void release() {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }

  private:
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    bool released = false;
    std::thread thread;
};

}  // namespace

// 取消 while 執行備份 writes: the window waits in the program's one wait, its 取消 gives the
// backup up, nothing of the archive is left and the shop file is as it was.
TEST_F(Backups, CancelledBackupOnDemandLeavesNoArchiveAndTheShopUnchanged) {
    saveSale(1);
    const std::vector<uint8_t> before = fileBytes();
    TSettingForm form(nullptr, db);
    runner.expect<FileDialog>([&](FileDialog& dialog) {
        dialog.FileName = pathOf("shop.zkb");
        dialog.setModalResult(mrOk);
    });
    bool waited = false;
    db.commit();  // the window's reads end
    {
        // The copy waits for a sale being stored until the wait's window is given up.
        ExclusiveHolder storing(db, 10000);
        setWaitingWindowObserver([&](WaitingWindow& window) {
            waited = true;
            window.giveUp();
            storing.release();
        });
        form.backupClick();
        setWaitingWindowObserver({});
    }
    EXPECT_TRUE(waited) << "執行備份 held the window without a wait to give up";
    EXPECT_EQ(filesIn(""), QStringList{"Korvel.zek"}) << "the cancelled archive left a file";
    EXPECT_EQ(fileBytes(), before);
    EXPECT_TRUE(form.ProgressBar1->isHidden());
}

// The program quits while the day's archive is written: it waits in the program's one wait,
// saying so, and a second start meanwhile (the program itself, in a process of its own)
// neither ends at once nor shows nothing: it waits for the first copy to end, then starts.
TEST_F(Backups, QuittingDuringTheDailyArchiveThenASecondStart) {
    QTemporaryDir run;
    QTemporaryDir secondShop;
    ASSERT_TRUE(run.isValid() && secondShop.isValid());
    changeConfig([](Config& c) { c.everyday = true; });

    // The archive begins only when the second start has had its time.
    std::mutex mutex;
    std::condition_variable changed;
    bool go = false;
    setBackgroundArchiveObserver([&](const QString&) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(10), [&] { return go; });
    });
    auto letArchiveGo = [&] {
        std::lock_guard lock(mutex);
        go = true;
        changed.notify_all();
    };

    QProcess second;
    QProcess::ProcessState secondWhileEnding = QProcess::NotRunning;
    QString waitText;
    {
        auto first = std::make_unique<SingleInstance>(QStringLiteral("Korvel2010"), run.path());
        ASSERT_TRUE(first->claim());
        backupDaily(db);
        // The login window has closed for good: the program ends.
        first->setEnding(true);
        setWaitingWindowObserver([&](WaitingWindow& window) {
            if (second.state() != QProcess::NotRunning) return;
            waitText = window.message->text();
            startInSession(second, KORVEL_PROGRAM, run.path(), secondShop.path());
            // Longer than a start that hears nothing from the running copy takes to end.
            QTimer::singleShot(3000, [&] {
                secondWhileEnding = second.state();
                letArchiveGo();
            });
        });
        finishDailyBackup();
        setWaitingWindowObserver({});
        setBackgroundArchiveObserver({});
        letArchiveGo();
        EXPECT_TRUE(waitText.contains("備份")) << waitText.toStdString();
        EXPECT_EQ(filesIn("daily"), QStringList{"Korvel0.zkb"});
    }  // the first copy has ended

    EXPECT_EQ(secondWhileEnding, QProcess::Running) << "the second start ended while the first was ending";
    // Then it starts as the first copy: a new shop in its folder.
    QElapsedTimer clock;
    clock.start();
    const QString secondFile = QDir(secondShop.path()).filePath("Korvel.zek");
    while (!QFileInfo::exists(secondFile) && second.state() == QProcess::Running && clock.elapsed() < 15000)
        QThread::msleep(20);
    EXPECT_TRUE(QFileInfo::exists(secondFile)) << "the second start did not go on";
    EXPECT_EQ(second.state(), QProcess::Running);
    second.kill();
    second.waitForFinished(5000);
    // Killed, it leaves its file's named objects; a later file given the same inode would
    // meet them.
    dbSharedObjects::removeObjectsOfFilesIn(secondShop.path().toStdString());
}
