// Crash tests of the shop's own work: a sale saved (its lines, the sale, the counters, the
// drawer, the points, the commit, the backup after the sale and the daily one), a sale voided
// and restored from the sales list, a purchase order posted and voided, a sale return stored
// and deleted, a cash record. Each runs in a child process on a copy of one test shop and is
// killed with SIGKILL at a kill point (every flush of the engine, before and after, and every
// step between the function calls the windows make, e.g. after the commit and before the
// backup) or after a random delay; then a fresh process opens what it left and must find:
//   - a file that passes the whole-file check (zekcheck) before anyone opened it, and opens
//     at once;
//   - exactly a state the operation commits on its way (the shop before it, after its commit,
//     and for a sale after each backup's bookkeeping): every row of every table, byte for
//     byte, so stock, average costs, lines, counters, Config.cash, points and links included;
//     indexes that equal a scan of their tables and answered inverse references;
//   - next numbers (sale, purchase order, delivery note) that no stored document holds;
//   - no archive that a restore takes unless it holds a whole, consistent file of one of
//     those states (a half-written one is refused);
//   - a next start (the first-run records, the data steps, the daily backup) and the backups
//     after the next sales, into slots where a kill may have left an archive half-written,
//     without a message.
// The reference run of each operation, unkilled, records the states and counts its kill
// points. The seed is the run's own (printed; KORVEL_CRASH_SEED repeats it); the ctest run
// kills a few times per operation, KORVEL_SHOP_CRASH_KILLS=n kills n times per operation.
#include "returnfixture.h"

#include "../../engine/tests/tablecheck.h"
#include "crashkit.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "backup.h"
#include "drawermoves.h"
#include "firstrun.h"
#include "migrations.h"
#include "purchaseorders.h"
#include "purge.h"
#include "purchaseposting.h"
#include "salerecords.h"
#include "ui/environment.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace crashHarness;

// --- what a fresh process sees ---

// Runs read inside the caller's transaction, or a shared one of its own when there is none.
template <class Read>
void underSharedLock(dbDatabase& db, Read read) {
    const dbDatabaseThreadContext* ctx = db.getThreadContext();
    const bool held = ctx != nullptr && (ctx->holdsSharedLock || ctx->holdsExclusiveLock);
    if (!held) db.beginTransaction(dbDatabase::dbSharedLock);
    read();
    if (!held) db.endTransaction();
}

// Every row of every table of db, in row-list order, as its stored bytes (the record header's
// size, then the bytes after the header), tables by name. Two shops with equal texts hold
// the same records with the same links and values, field for field.
std::string shopState(dbDatabase& db) {
    std::map<std::string, const dbTableDescriptor*> tables;
    for (dbTableDescriptor* t = db.tables; t != nullptr; t = t->nextInDatabase) tables[t->name] = t;
    std::ostringstream out;
    static const char digits[] = "0123456789abcdef";
    underSharedLock(db, [&] {
    for (const auto& [name, t] : tables) {
        const std::vector<oid_t> rows = tableCheck::rowsOf(&db, t);
        out << name << " " << rows.size() << "\n";
        for (oid_t row : rows) {
            const char* record = db.getRecord(row);
            dbFormat::dbRecordHeader header;
            std::memcpy(&header, record, sizeof header);
            out << "  " << name << "#" << row << " ";
            for (uint32_t i = sizeof header; i < header.size; ++i) {
                const auto byte = uint8_t(record[i]);
                out << digits[byte >> 4] << digits[byte & 15];
            }
            out << "\n";
        }
    }
    });
    return out.str();
}

// "" or where the indexes or the inverse references of db disagree with its rows.
std::string indexProblems(dbDatabase& db) {
    std::vector<dbTableDescriptor*> all;
    for (dbTableDescriptor* t = db.tables; t != nullptr; t = t->nextInDatabase) all.push_back(t);
    std::string problem;
    underSharedLock(db, [&] {
        for (dbTableDescriptor* t : all) {
            if (auto r = tableCheck::indexesMatchScan(&db, t); !r) {
                problem = r.message();
                return;
            }
        }
        if (auto r = tableCheck::inverseReferencesMatch(&db, all); !r) problem = r.message();
    });
    return problem;
}

// The first line where two states differ, for a failure message.
std::string firstDifference(const std::string& a, const std::string& b) {
    std::istringstream x(a), y(b);
    std::string la, lb;
    while (true) {
        const bool ea = !std::getline(x, la), eb = !std::getline(y, lb);
        if (ea && eb) return "equal";
        if (ea != eb || la != lb) {
            auto cut = [](const std::string& s) { return s.size() > 160 ? s.substr(0, 160) + "..." : s; };
            return "seen \"" + cut(la) + "\", expected \"" + cut(lb) + "\"";
        }
    }
}

// The index of the state equal to seen, or -1.
int stateIndex(const std::vector<std::string>& states, const std::string& seen) {
    for (size_t i = 0; i < states.size(); ++i) {
        if (states[i] == seen) return int(i);
    }
    return -1;
}

// zekcheck over file: its exit status (0 consistent).
int zekcheck(const std::string& file) {
    const char* argv[] = {KORVEL_ZEKCHECK, file.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, KORVEL_ZEKCHECK, &actions, nullptr,
                               const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What a verifying child reports: the state it found (index into the states) or a problem.
enum Verdict : uint32_t {
    notOpened = 1000,
    indexesBroken,
    numberTaken,
    archiveTaken,
    startMessage,
    otherState,
};

std::string verdictText(uint32_t v) {
    switch (v) {
        case notOpened: return "the file does not open";
        case indexesBroken: return "indexes or references disagree with the rows";
        case numberTaken: return "a next number is one already stored";
        case archiveTaken: return "a restore took an archive that holds no committed state";
        case startMessage: return "the next start showed a message";
        case otherState: return "the shop is in none of the operation's states";
        default: return "state " + std::to_string(v);
    }
}

// --- the operations ---

// The records of the test shop the operations work on (object ids: every copy of the shop
// holds them under the same ids).
struct ShopRecords {
    dbReference<Product> productA, productB;
    dbReference<Customer> customer;
    dbReference<SaleOrderCategory> cashCategory;
    dbReference<PurchaseOrderCategory> cashPurchases;
    dbReference<SaleOrder> saleToVoid, voidedSale, returnedSale;
    dbReference<PurchaseOrder> orderToVoid;
    dbReference<SaleReturn> returnToDelete;
};

// A step of an operation: a kill point, and in the reference run a state when the step ends
// on a commit.
using StepMark = std::function<void(bool committed)>;

struct Operation {
    const char* name;
    std::function<void(const ShopRecords&, const StepMark&)> run;
};

// The sale screen's save of a sale of two lines to the customer, paid in cash: each line is
// stored and takes its units out of stock as it is entered, then the sale is stored with its
// counters, drawer and points, committed, and backed up (after the sale, then the day's).
void saveSale(const ShopRecords& shop, const StepMark& step) {
    zenkaBuffer texts;
    const zenkaTDateTime when = stampOf(environment().now());
    SaleOrder order;
    double total = 0;
    for (const auto& [product, quantity, price] :
         {std::tuple{shop.productA, 2.0f, 15.5f}, std::tuple{shop.productB, 1.0f, 120.0f}}) {
        SaleItem line;
        line.product = product;
        line.quantity = quantity;
        line.price = price;
        dbCursor<Product> products(dbAnyCursor::dbCursorForUpdate);
        Product* p = products.at(product);
        line.averagePrice = float(p->averagePrice);
        order.saleItems.append(insert(line));
        p->totalQuantity -= quantity;
        p->saleDate = when;
        products.update();
        total += double(quantity) * price;
        step(false);
    }
    {
        dbCursor<Setting> settings;
        settings.select();
        order.id = settings.get()->soID;
    }
    order.category = shop.cashCategory;
    order.customer = shop.customer;
    order.transDate = when;
    order.remark = texts.add("客人要求快遞送貨");
    order.name = texts.add("陳大文");
    order.receive = float(total);
    if (storeSale(order, nullptr).sale.isNull()) throw std::runtime_error("sale refused");
    step(false);
    database.commit();
    step(true);
    backupAfterSale(database);
    step(true);
    backupDaily(database);
    finishDailyBackup();
    step(true);
}

void voidSale(const ShopRecords& shop, const StepMark& step) {
    voidStoredSale(shop.saleToVoid);
    step(false);
    database.commit();
    step(true);
}

void restoreSale(const ShopRecords& shop, const StepMark& step) {
    restoreStoredSale(shop.voidedSale);
    step(false);
    database.commit();
    step(true);
}

// The purchase-order editor posts each line as it is entered; the list stores the order
// under the proposed number and commits.
void postPurchaseOrder(const ShopRecords& shop, const StepMark& step) {
    zenkaBuffer texts;
    PurchaseOrder order;
    std::vector<dbReference<PurchaseItem>> lines;
    for (const auto& [product, quantity, price] :
         {std::tuple{shop.productA, 10.0f, 6.25f}, std::tuple{shop.productB, 3.0f, 88.0f}}) {
        PurchaseItem line;
        line.product = product;
        line.ordered = quantity;
        line.quantity = quantity;
        line.price = price;
        const PurchaseLinePosting posted = postPurchaseLine(lines, {}, line);
        if (posted.outcome != PurchaseLinePosting::added) throw std::runtime_error("line refused");
        lines.push_back(posted.item);
        order.purchaseItems.append(posted.item);
        step(false);
    }
    {
        dbCursor<Setting> settings;
        settings.select();
        order.id = settings.get()->poID;
    }
    order.transDate = stampOf(environment().now());
    order.category = shop.cashPurchases;
    order.remark = texts.add("月中補貨");
    if (insertPurchaseOrder(order).order.isNull()) throw std::runtime_error("order refused");
    step(false);
    database.commit();
    step(true);
}

void voidPurchase(const ShopRecords& shop, const StepMark& step) {
    voidPurchaseOrder(shop.orderToVoid);
    step(false);
    database.commit();
    step(true);
}

// The return editor stores each line as it is entered; the list stores the return.
void storeSaleReturn(const ShopRecords& shop, const StepMark& step) {
    zenkaBuffer texts;
    SaleReturn r;
    r.so = shop.returnedSale;
    r.transDate = stampOf(environment().now());
    r.remark = texts.add("包裝破損");
    SaleOrder sale;
    {
        dbCursor<SaleOrder> sales;
        sale = *sales.at(shop.returnedSale);
    }
    for (size_t i = 0; i < sale.saleItems.length(); ++i) {
        r.returnItems.append(addReturnLine(sale.saleItems[i], 1));
        step(false);
    }
    storeReturn(r);
    step(false);
    database.commit();
    step(true);
}

void deleteSaleReturn(const ShopRecords& shop, const StepMark& step) {
    deleteReturn(shop.returnToDelete);
    step(false);
    database.commit();
    step(true);
}

void recordCash(const ShopRecords&, const StepMark& step) {
    zenkaBuffer texts;
    Cash cash;
    cash.transDate = stampOf(environment().now());
    cash.amount = 500.125;
    cash.remark = texts.add("零錢補充");
    insertCash(cash);
    step(false);
    database.commit();
    step(true);
}

// The kill points that the commit's disk thread passes (the hooks of its write-backs and
// flushes), counted on their own, and the thread that commits. They are numbered apart from
// the other kill points because how many steps the purge and the commit take before them
// depends on the time each step gets, which a loaded machine changes from run to run. A
// child started with diskKillIndex set dies at that disk point.
std::vector<uint64_t> diskThreadPoints;
std::atomic<uint64_t> diskPointsSeen{0};
uint64_t diskKillIndex = 0;
std::thread::id committingThread;

void flushPointNoted(dbMappedFile&, int) {
    if (std::this_thread::get_id() != committingThread) {
        const uint64_t n = ++diskPointsSeen;
        diskThreadPoints.push_back(n);
        if (n == diskKillIndex) kill(getpid(), SIGKILL);
    }
    passKillPoint();
}

// Where the purge's run writes the numbers of diskThreadPoints.
const char* const diskPointsFile = "diskpoints.txt";

// The settings window's purge of the sales up to 4 March, in steps of a millisecond with a
// kill point after every step, then its one commit, in steps too. While the commit's thread
// writes or flushes, the steps only look in on it: the kill points then are that thread's
// own, the same in every run.
void purgeOldSales(const ShopRecords&, const StepMark& step) {
    PurgeRun run(purgeSales, purgeCutoff(QDate(2026, 3, 4)));
    while (!run.step(std::chrono::milliseconds(1))) step(false);
    step(false);
    diskThreadPoints.clear();
    diskPointsSeen = 0;
    committingThread = std::this_thread::get_id();
    const dbMappedFile::FlushHook hook = dbMappedFile::flushHook;
    dbMappedFile::flushHook = &flushPointNoted;
    commitInSteps(database, std::chrono::microseconds(1), [&] {
        if (!database.commitWaitsForDisk()) step(false);
    });
    dbMappedFile::flushHook = hook;
    std::ofstream out(diskPointsFile);
    for (const uint64_t point : diskThreadPoints) out << point << ' ';
    out.close();
    step(true);
}

const Operation operations[] = {
    {"sale save", saveSale},
    {"sale void", voidSale},
    {"sale restore", restoreSale},
    {"purchase posting", postPurchaseOrder},
    {"purchase void", voidPurchase},
    {"return store", storeSaleReturn},
    {"return delete", deleteSaleReturn},
    {"cash record", recordCash},
};

class ShopCrash : public returnTest::ReturnShop {
  protected:
    void SetUp() override {
        ReturnShop::SetUp();
        work = fs::current_path();
        buildShop();
    }
    void TearDown() override {
        fs::current_path(work);
        ReturnShop::TearDown();
    }

    // The shop every run starts from, committed and closed: two products, a member, a sale
    // to void, a voided sale, a sale with a return, a cash purchase order, a drawer balance,
    // backups after every sale into two slots (slot 0 holding the shop itself) and a daily
    // backup not yet made today.
    void buildShop() {
        shop.productA = addProduct({"4710088412345", 19.9f, 100, 7.5, 0, {}, 0, 0, 0,
                                    "台灣高山烏龍茶葉禮盒裝特級一斤"});
        shop.productB = addProduct({"4901234567894", 150, 40, 91.25, 0, {}, 0, 0, 0,
                                    "日本進口不鏽鋼保溫瓶大容量"});
        shop.customer = addCustomer("C0001", "陳大文", 320);
        shop.cashCategory = cashCategory;
        PurchaseOrderCategory pc;
        pc.name = texts.add("現金");
        pc.payMethod = texts.add("現金");
        pc.cash = true;
        shop.cashPurchases = insert(pc);
        database.commit();
        const QDateTime day = at(4, 10, 0);
        shop.saleToVoid = addSale({1, day, cashCategory, shop.customer, "",
                                   false, {{shop.productA, 3, 19.9f, 7.5f}}});
        shop.voidedSale = addSale({2, day, cashCategory, shop.customer, "",
                                   true, {{shop.productB, 1, 150, 91.25f}}});
        shop.returnedSale = addSale({3, day, cashCategory, shop.customer, "",
                                     false, {{shop.productA, 5, 19.9f, 7.5f},
                                             {shop.productB, 2, 150, 91.25f}}});
        shop.returnToDelete = storedReturn(shop.returnedSale, {{saleLine(shop.returnedSale, 0), 2}});
        {
            PurchaseOrder order;
            order.id = 1;
            order.transDate = stampOf(day);
            order.category = shop.cashPurchases;
            order.remark = texts.add("");
            std::vector<dbReference<PurchaseItem>> lines;
            PurchaseItem line;
            line.product = shop.productB;
            line.ordered = line.quantity = 4;
            line.price = 90;
            const PurchaseLinePosting posted = postPurchaseLine(lines, {}, line);
            ASSERT_EQ(posted.outcome, PurchaseLinePosting::added);
            order.purchaseItems.append(posted.item);
            shop.orderToVoid = insertPurchaseOrder(order).order;
            ASSERT_FALSE(shop.orderToVoid.isNull());
            database.commit();
        }
        changeSetting([](Setting& s) {
            s.soID = 4;
            s.poID = 2;
            s.deliveryID = 1;
        });
        {
            dbCursor<Config> config(dbAnyCursor::dbCursorForUpdate);
            ASSERT_GT(config.select(), 0);
            config.get()->cash = 2000;
            config.get()->everytime = true;
            config.get()->lastSaleBackup = 0;
            config.get()->totalSaleBackup = 2;
            config.get()->everyday = true;
            config.get()->totalBackup = 3;
            config.get()->lastBackup = 0;
            config.get()->lastBackupDate = stampOf(QDate(2026, 3, 4));
            config.update();
            database.commit();
        }
        fs::create_directories(work / "sale");
        ASSERT_TRUE(writeBackup(database, QStringLiteral("sale/Korvel0.zkb")));
        database.close();
        fs::copy_file(work / "Korvel.zek", work / "shop.zek");
        fs::copy_file(work / "sale" / "Korvel0.zkb", work / "shop0.zkb");
    }

    // The work folder as the shop left it: its file, the backup in sale slot 0, no other
    // archive.
    void resetShop() {
        fs::current_path(work);
        fs::remove_all(work / "sale");
        fs::remove_all(work / "daily");
        fs::remove_all(work / "restored");
        fs::create_directories(work / "sale");
        fs::copy_file(work / "shop.zek", work / "Korvel.zek", fs::copy_options::overwrite_existing);
        fs::copy_file(work / "shop0.zkb", work / "sale" / "Korvel0.zkb");
    }

    // The operation in a child on the shop, killed at killPoint (0: never). The reference
    // run (states names a file) writes there the state before it, the state after each of
    // its commits, and its count of kill points. Returns the child, not yet waited for.
    std::unique_ptr<Child> startOperation(const Operation& op, uint64_t killPoint,
                                          const std::string& states) {
        return std::make_unique<Child>([&, killPoint] {
            armKillPoint(killPoint);
            const bool reference = !states.empty();
            const int shown = runner.shownCount();
            database.baseFolder.clear();
            if (!database.open("Korvel")) return 3;
            std::ofstream out;
            if (reference) out.open(states, std::ios::binary);
            auto record = [&] { out << shopState(database) << '\f'; };
            if (reference) record();
            op.run(shop, [&](bool committed) {
                passKillPoint();
                if (reference && committed) record();
            });
            database.close();
            passKillPoint();
            if (reference) {
                out << killPointsPassed();
                out.close();
            }
            return runner.shownCount() == shown ? 0 : 4;
        });
    }

    // The reference run: the states the operation commits on its way (the first: before it)
    // and its kill points.
    void referenceRun(const Operation& op, std::vector<std::string>& states, uint64_t& points,
                      int& elapsedUs) {
        resetShop();
        const std::string file = (work / "states.txt").string();
        const auto start = std::chrono::steady_clock::now();
        auto child = startOperation(op, 0, file);
        ASSERT_TRUE(child->wait(stepDeadlineMs()));
        elapsedUs = int(std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count());
        ASSERT_EQ(child->describeStatus(), "exited with 0") << op.name;
        std::ifstream in(file, std::ios::binary);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        states.clear();
        size_t from = 0;
        for (size_t at; (at = all.find('\f', from)) != std::string::npos; from = at + 1) {
            states.push_back(all.substr(from, at - from));
        }
        points = std::strtoull(all.c_str() + from, nullptr, 10);
        ASSERT_GE(states.size(), 2u) << op.name;
        ASSERT_NE(states.front(), states.back()) << op.name << " changed nothing";
    }

    // In a fresh child: opens what a crash left and checks it against states. Reports the
    // state it found, or a verdict, through report.
    int verifyChild(const std::vector<std::string>& states, int report) {
        const int shown = runner.shownCount();
        database.baseFolder.clear();
        if (!database.open("Korvel")) return reportValue(report, notOpened), 0;
        const std::string seen = shopState(database);
        const int found = stateIndex(states, seen);
        if (found < 0) {
            std::fprintf(stderr, "shop crash: %s\n", firstDifference(seen, states.front()).c_str());
            std::fprintf(stderr, "shop crash: %s\n", firstDifference(seen, states.back()).c_str());
            return reportValue(report, otherState), 0;
        }
        if (const std::string problem = indexProblems(database); !problem.empty()) {
            std::fprintf(stderr, "shop crash: %s\n", problem.c_str());
            return reportValue(report, indexesBroken), 0;
        }
        {
            dbCursor<Setting> settings;
            settings.select();
            Setting s = *settings.get();
            dbCursor<Delivery> notes;
            dbQuery q("id=");
            q.add(s.deliveryID);
            if (saleNumberTaken(s.soID) || purchaseNumberTaken(s.poID) || notes.select(q) > 0) {
                return reportValue(report, numberTaken), 0;
            }
        }
        database.commit();
        database.close();

        // Every archive that a restore takes holds one of the states, whole.
        for (const char* folder : {"sale", "daily"}) {
            if (!fs::exists(work / folder)) continue;
            for (const auto& entry : fs::directory_iterator(work / folder)) {
                const fs::path restored = work / "restored";
                fs::remove_all(restored);
                fs::create_directories(restored);
                if (!restoreDatabaseFile(QString::fromStdString(entry.path().string()),
                                         QString::fromStdString(restored.string()))) {
                    if (entry.path().extension() == ".zkb") {
                        std::fprintf(stderr, "shop crash: %s does not restore\n", entry.path().c_str());
                        return reportValue(report, archiveTaken), 0;
                    }
                    continue;
                }
                fs::current_path(restored);
                database.baseFolder.clear();
                const bool opened = database.open("Korvel");
                const int archived = opened ? stateIndex(states, shopState(database)) : -1;
                if (opened) database.close();
                fs::current_path(work);
                if (archived < 0) {
                    std::fprintf(stderr, "shop crash: %s restores to no state\n", entry.path().c_str());
                    return reportValue(report, archiveTaken), 0;
                }
            }
        }

        // The next start, and the backup after the next sale, over whatever archive a kill
        // left half-written in its slot.
        database.baseFolder.clear();
        if (!database.open("Korvel")) return reportValue(report, notOpened), 0;
        writeFirstRunRecords(database);
        runDataMigrations(database);
        database.commit();
        backupDaily(database);
        finishDailyBackup();
        backupAfterSale(database);
        backupAfterSale(database);
        finishDailyBackup();  // the archives' copies are taken from the open database
        database.close();
        if (runner.shownCount() != shown || ::testing::Test::HasFailure()) {
            return reportValue(report, startMessage), 0;
        }
        reportValue(report, uint32_t(found));
        return 0;
    }

    // Kills per operation: KORVEL_SHOP_CRASH_KILLS, else the short run's.
    static unsigned killsPerOperation() {
        if (const char* n = std::getenv("KORVEL_SHOP_CRASH_KILLS")) return unsigned(std::atoi(n));
        return sanitized ? 3 : 6;
    }

    // One kill of op at a point (or, with delayUs >= 0, after that many microseconds) and the
    // check of what it left; counts[state] grows, or a failure names the problem.
    void killAndCheck(const Operation& op, uint64_t point, int delayUs,
                      const std::vector<std::string>& states, std::vector<unsigned>& counts,
                      const std::string& context) {
        resetShop();
        {
            auto child = startOperation(op, delayUs >= 0 ? 0 : point, "");
            if (delayUs >= 0) {
                std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
                child->kill9();
            }
            ASSERT_TRUE(child->wait(stepDeadlineMs())) << context;
            const bool killed = WIFSIGNALED(child->status()) && WTERMSIG(child->status()) == SIGKILL;
            const bool finished = WIFEXITED(child->status()) && WEXITSTATUS(child->status()) == 0;
            ASSERT_TRUE(killed || finished) << context << ": " << child->describeStatus();
        }
        ASSERT_EQ(zekcheck((work / "Korvel.zek").string()), 0) << context;
        ReportPipe pipe;
        Child verifier([&] { return verifyChild(states, pipe.writeFd()); });
        pipe.closeWriteEnd();
        ASSERT_TRUE(verifier.wait(stepDeadlineMs())) << context << ": the fresh process hangs";
        ASSERT_EQ(verifier.describeStatus(), "exited with 0") << context;
        pipe.drain(1000);
        ASSERT_EQ(pipe.values.size(), 1u) << context;
        const uint32_t verdict = pipe.values[0];
        ASSERT_LT(verdict, states.size()) << context << ": " << verdictText(verdict);
        counts[verdict]++;
    }

    fs::path work;
    ShopRecords shop;
};

// Every operation: the reference run, then kills at random kill points and after random
// delays, each followed by the checks of a fresh process.
TEST_F(ShopCrash, EveryKillLeavesAStateOfTheOperation) {
    const uint64_t seed = seedOfRun("shop crash");
    SCOPED_TRACE("shop crash seed " + std::to_string(seed));
    uint64_t rng = seed;
    const unsigned kills = killsPerOperation();
    unsigned total = 0;
    for (const Operation& op : operations) {
        std::vector<std::string> states;
        uint64_t points = 0;
        int elapsedUs = 0;
        referenceRun(op, states, points, elapsedUs);
        if (HasFatalFailure()) return;
        std::vector<unsigned> counts(states.size(), 0);
        unsigned byPoint = 0, byDelay = 0;
        for (unsigned k = 0; k < kills; ++k) {
            // Three kills in four at a kill point, the others after a delay within the run.
            const bool atPoint = below(rng, 4) != 0;
            const uint64_t point = 1 + below(rng, uint32_t(points));
            const int delayUs = atPoint ? -1 : int(below(rng, uint32_t(elapsedUs) + 1));
            const std::string context =
                std::string(op.name) + format(", kill %u ", k) +
                (atPoint ? format("at point %" PRIu64 " of %" PRIu64, point, points)
                         : format("after %d us", delayUs));
            killAndCheck(op, point, delayUs, states, counts, context);
            if (HasFatalFailure()) return;
            (atPoint ? byPoint : byDelay)++;
        }
        total += kills;
        std::string found;
        for (size_t i = 0; i < counts.size(); ++i) found += format(" %u", counts[i]);
        std::printf("[ crash ] %s: %u kills (%u at %" PRIu64 " kill points, %u after a delay "
                    "within %d us), states before..after:%s, 0 mixed\n",
                    op.name, kills, byPoint, points, byDelay, elapsedUs, found.c_str());
    }
    std::printf("[ crash ] seed %" PRIu64 ": %u kills over %zu operations, 0 mixed states\n",
                seed, total, std::size(operations));
}

// The purge killed at points spread over its steps and its commit: the shop holds all of the
// purge or none of it, and both are seen.
TEST_F(ShopCrash, PurgeKilledAnywhereLeavesAllOfItOrNone) {
    // More old sales for the purge: with returns, delivery notes and a purchase order made
    // from one of them.
    resetShop();
    database.baseFolder.clear();
    ASSERT_TRUE(database.open("Korvel"));
    dbReference<SaleOrder> linked;
    for (int i = 0; i < 12; ++i) {
        const auto sale = addSale({10 + i, at(3, 11, i), cashCategory, shop.customer, "", i == 5,
                                   {{shop.productA, 1, 19.9f, 7.5f}, {shop.productB, 1, 150, 91.25f}}});
        if (i % 3 == 0) storedReturn(sale, {{saleLine(sale, 0), 1}});
        if (i % 4 == 1) {
            Delivery note;
            note.id = 900 + i;
            note.so = sale;
            note.remark = texts.add("");
            dbCursor<SaleOrder> sales(dbAnyCursor::dbCursorForUpdate);
            sales.at(sale)->delivery = insert(note);
            sales.update();
        }
        if (i == 7) linked = sale;
    }
    {
        PurchaseOrder order;
        order.id = 2;
        order.transDate = stampOf(at(4, 15, 0));
        order.category = shop.cashPurchases;
        order.remark = texts.add("");
        order.so = linked;
        PurchaseItem line;
        line.product = shop.productA;
        line.ordered = 1;
        line.price = 7;
        order.purchaseItems.append(insert(line));
        ASSERT_FALSE(insertPurchaseOrder(order).order.isNull());
    }
    database.commit();
    // The backup in sale slot 0 holds the shop as it now starts.
    ASSERT_TRUE(writeBackup(database, QStringLiteral("sale/Korvel0.zkb")));
    database.close();
    fs::copy_file(work / "Korvel.zek", work / "shop.zek", fs::copy_options::overwrite_existing);
    fs::copy_file(work / "sale" / "Korvel0.zkb", work / "shop0.zkb", fs::copy_options::overwrite_existing);

    const Operation op{"purge", purgeOldSales};
    std::vector<std::string> states;
    uint64_t points = 0;
    int elapsedUs = 0;
    referenceRun(op, states, points, elapsedUs);
    if (HasFatalFailure()) return;
    ASSERT_EQ(states.size(), 2u);
    ASSERT_GT(points, 12u);
    std::vector<uint64_t> diskPoints;
    {
        std::ifstream in(work / diskPointsFile);
        for (uint64_t point; in >> point;) diskPoints.push_back(point);
    }
    // The write-backs before and after the release and the flushes before and after the
    // flip, each passing two points (before and after), on the commit's own thread.
    ASSERT_GE(diskPoints.size(), 8u) << "the commit waits for the disk on the window's thread";
    std::vector<unsigned> counts(states.size(), 0);
    constexpr unsigned kills = 7;
    for (unsigned k = 0; k < kills; ++k) {
        const uint64_t point = 1 + (points - 1) * k / (kills - 1);
        killAndCheck(op, point, -1, states, counts, format("purge, kill at point %" PRIu64 " of %" PRIu64, point, points));
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(counts[0], 0u) << "no kill left the shop before the purge";
    EXPECT_GT(counts[1], 0u) << "no kill left the purged shop";
    // Killed while the commit's thread writes or flushes: before the flip's flush none of the
    // purge, from it on all of it.
    std::vector<unsigned> whileFlushing(states.size(), 0);
    for (const uint64_t point : diskPoints) {
        diskKillIndex = point;
        killAndCheck(op, 0, -1, states, whileFlushing,
                     format("purge, kill on the commit's thread at its point %" PRIu64 " of %zu", point,
                            diskPoints.size()));
        diskKillIndex = 0;
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(whileFlushing[0], 0u) << "no kill on the commit's thread left the shop before the purge";
    EXPECT_GT(whileFlushing[1], 0u) << "no kill on the commit's thread left the purged shop";
}

// A whole archive cut short anywhere is refused by a restore, and the database file it
// would have replaced stays as it was.
TEST_F(ShopCrash, ARestoreRefusesACutArchive) {
    const std::vector<uint8_t> whole = readFile((work / "shop0.zkb").string());
    ASSERT_GT(whole.size(), 100u);
    const std::vector<uint8_t> before = readFile((work / "shop.zek").string());
    fs::create_directories(work / "restored");
    fs::copy_file(work / "shop.zek", work / "restored" / "Korvel.zek");
    uint64_t rng = seedOfRun("cut archive");
    for (int i = 0; i < 12; ++i) {
        const size_t length = below(rng, uint32_t(whole.size()));
        SCOPED_TRACE("cut at " + std::to_string(length) + " of " + std::to_string(whole.size()));
        ASSERT_TRUE(writeFile((work / "cut.zkb").string(), whole.data(), length));
        // A cut that leaves the file's entry whole may still restore: then what it put back
        // is the whole file, which passes the check.
        if (restoreDatabaseFile(QString::fromStdString((work / "cut.zkb").string()),
                                QString::fromStdString((work / "restored").string()))) {
            EXPECT_EQ(zekcheck((work / "restored" / "Korvel.zek").string()), 0);
            fs::copy_file(work / "shop.zek", work / "restored" / "Korvel.zek",
                          fs::copy_options::overwrite_existing);
        } else {
            EXPECT_TRUE(readFile((work / "restored" / "Korvel.zek").string()) == before);
        }
    }
}

}  // namespace
