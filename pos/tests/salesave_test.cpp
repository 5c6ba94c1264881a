// Saving a sale: the refusals and their messages, the number counters (the delivery note's
// number included), the drawer balance, the customer's points, the receipts before anything
// is stored, the save command back after every stop, and the screen ready for the next sale.
#include "salefixture.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "../../platform/tests/pseudoterminal.h"
#include "deviceports.h"
#include "salerecords.h"

using namespace saleTest;

namespace {

class SaleSave : public SaleShop {
  protected:
    void SetUp() override {
        SaleShop::SetUp();
        changeSetting([](Setting& s) { s.soID = 120; });
        item = addProduct({"A", 100, 50, 60});
    }
    void receiveTyped(const QString& text) {
        screen->receive->setText(text);
        QKeyEvent enter = enterKey();
        screen->receiveKeyPress(enter);
    }
    dbReference<Customer> addCustomer(const char* id, double mark = 0) {
        Customer c;
        c.id = texts.add(id);
        c.name = texts.add("陳大文");
        c.address1 = c.address2 = c.address3 = c.address4 = texts.add("");
        c.person = c.telephone = c.mobile = c.fax = c.email = c.website = c.remark =
            texts.add("");
        c.mark = mark;
        const auto ref = insert(c);
        database.commit();
        return ref;
    }
    void openAt(const QString& number) {
        open();
        screen->id->setText(number);
    }
    double drawerBalance() {
        dbCursor<Config> config;
        config.select();
        return config.get()->cash;
    }
    Setting settings() {
        dbCursor<Setting> s;
        s.select();
        return *s.get();
    }
    SaleOrder saleNumbered(int32_t number) {
        dbQuery query("id=");
        query.add(number);
        dbCursor<SaleOrder> sales;
        EXPECT_EQ(sales.select(query), 1) << number;
        return sales.select(query) > 0 ? *sales.get() : SaleOrder();
    }
    void save() { screen->saveActionExecute(); }

    dbReference<Product> item;
};

TEST_F(SaleSave, StoresTheSaleWithItsLinesAndAdvancesTheCounter) {
    openAt(QStringLiteral("120"));
    scan(QStringLiteral("A"), QStringLiteral("2"));
    scan(QStringLiteral("A"));
    receiveTyped(QStringLiteral("500"));
    const double cashBefore = drawerBalance();
    screen->remark->setPlainText(QStringLiteral("備註"));
    screen->name->setText(QStringLiteral("午市"));
    save();

    // Committed: a rollback keeps it.
    database.rollback();
    const SaleOrder sale = saleNumbered(120);
    ASSERT_EQ(sale.saleItems.length(), 1u);
    dbCursor<SaleItem> lines;
    const SaleItem line = *lines.at(sale.saleItems[0]);
    EXPECT_FLOAT_EQ(line.quantity, 3);
    EXPECT_FLOAT_EQ(line.price, 100);
    EXPECT_FLOAT_EQ(line.averagePrice, 60);
    EXPECT_FLOAT_EQ(sale.receive, 500);
    EXPECT_STREQ(sale.remark, "備註");
    EXPECT_STREQ(sale.name, "午市");
    EXPECT_FALSE(sale.cancel);
    EXPECT_EQ(sale.discount, 0);
    // The picker's day at the time of day now, in whole minutes.
    EXPECT_NEAR(sale.transDate.stamp, stampOf(QDateTime(QDate(2026, 3, 5), QTime(14, 30))).stamp,
                1e-9);
    EXPECT_DOUBLE_EQ(productOf(item).saleDate.stamp, sale.transDate.stamp);
    EXPECT_DOUBLE_EQ(stockOf(item), 47);
    EXPECT_DOUBLE_EQ(drawerBalance(), cashBefore + 300);  // "現金" is a cash category
    EXPECT_EQ(settings().soID, 121);

    // The screen is ready for the next sale.
    EXPECT_EQ(screen->id->text(), QStringLiteral("121"));
    EXPECT_EQ(screen->lineCount(), 0);
    for (QLineEdit* box : {screen->totalAmount, screen->totalCount, screen->receive,
                           screen->change}) {
        EXPECT_EQ(box->text(), QStringLiteral("0"));
    }
    EXPECT_TRUE(screen->remark->toPlainText().isEmpty());
    EXPECT_EQ(screen->name->text(), QStringLiteral("午市"));  // kept for the next sale
    EXPECT_TRUE(screen->saveAction->isEnabled());
}

TEST_F(SaleSave, LowerNumberIsStoredWithoutTheCounterAndThenRefusedAsTaken) {
    openAt(QStringLiteral("95"));
    scan(QStringLiteral("A"));
    save();
    EXPECT_EQ(saleNumbered(95).id, 95);
    EXPECT_EQ(settings().soID, 120);
    EXPECT_EQ(screen->id->text(), QStringLiteral("95"));
    scan(QStringLiteral("A"));
    runner.expectMessage(QStringLiteral("銷售編號已存在"));
    save();
    EXPECT_EQ(countOf<SaleOrder>(), 1);
    EXPECT_TRUE(screen->saveAction->isEnabled());
    EXPECT_EQ(screen->lineCount(), 1);
}

TEST_F(SaleSave, NextNumberProposedIsAFreeOneWhenTheCounterWasSetBack) {
    openAt(QStringLiteral("121"));
    scan(QStringLiteral("A"));
    save();
    openAt(QStringLiteral("122"));
    scan(QStringLiteral("A"));
    save();
    changeSetting([](Setting& s) { s.soID = 120; });  // set back in the settings window
    openAt(QStringLiteral("120"));
    scan(QStringLiteral("A"));
    save();
    EXPECT_EQ(screen->id->text(), QStringLiteral("123"));  // not 121, which is taken
    EXPECT_EQ(settings().soID, 123);
    EXPECT_EQ(firstFreeSaleNumber(120), 123);
}

TEST_F(SaleSave, RefusalsStoreNothingAndGiveTheSaveCommandBack) {
    openAt(QStringLiteral("120"));
    const double cashBefore = drawerBalance();
    runner.expectMessage(QStringLiteral("最少要輸入一個銷售貨品"));
    save();
    scan(QStringLiteral("A"));

    struct Case {
        std::function<void()> arrange;
        QString message;
        std::function<void()> undo;
    };
    const Case cases[] = {
        {[&] { screen->deliveryId->setText(QStringLiteral("57")); },
         QStringLiteral("送貨單必須選擇客戶才能儲存"), [&] { screen->deliveryId->clear(); }},
        {[&] { screen->category->setCurrentIndex(-1); }, QStringLiteral("類別錯誤"),
         [&] { screen->category->setCurrentIndex(0); }},
        {[&] { screen->id->setText(QStringLiteral("  ")); }, QStringLiteral("編號錯誤"),
         [&] { screen->id->setText(QStringLiteral("120")); }},
        {[&] { screen->id->setText(QStringLiteral("12A")); }, QStringLiteral("編號錯誤"),
         [&] { screen->id->setText(QStringLiteral("120")); }},
        {[&] { screen->id->setText(QStringLiteral("99999999999")); }, QStringLiteral("編號錯誤"),
         [&] { screen->id->setText(QStringLiteral("120")); }},
        {[&] { screen->discount->setText(QStringLiteral("5.5")); },
         QStringLiteral("折扣比例錯誤."), [&] { screen->discount->setText(QStringLiteral("0")); }},
        {[&] { screen->discount->setText(QStringLiteral("300")); },
         QStringLiteral("折扣比例錯誤."), [&] { screen->discount->setText(QStringLiteral("0")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        c.arrange();
        runner.expectMessage(c.message);
        save();
        EXPECT_TRUE(screen->saveAction->isEnabled());
        EXPECT_EQ(countOf<SaleOrder>(), 0);
        EXPECT_DOUBLE_EQ(drawerBalance(), cashBefore);
        EXPECT_EQ(screen->lineCount(), 1);
        c.undo();
    }

    changeSetting([](Setting& s) { s.enterCustomer = true; });
    screen->remark->setPlainText(QStringLiteral("   "));
    runner.expectMessage(QStringLiteral("必須選擇客戶或輸入備註"));
    save();
    EXPECT_EQ(screen->PageControl1->currentIndex(), TSOForm::pageRemark);
    EXPECT_EQ(countOf<SaleOrder>(), 0);
    // The lines are still in the open transaction (changeSetting committed them): the
    // remark lets the sale through.
    screen->remark->setPlainText(QStringLiteral("電話訂單"));
    save();
    EXPECT_EQ(countOf<SaleOrder>(), 1);
}

TEST_F(SaleSave, AnErrorDuringTheSaveLeavesTheSaveCommandEnabled) {
    openAt(QStringLiteral("120"));
    scan(QStringLiteral("A"));
    screen->printReceipt->setChecked(true);
    screen->printCount = 1;
    saleScreenServices().printSaleReceipt = [](TSOForm&, bool, int) -> bool {
        throw std::runtime_error("printer on fire");
    };
    EXPECT_THROW(save(), std::runtime_error);
    EXPECT_TRUE(screen->saveAction->isEnabled());
    database.rollback();
    EXPECT_EQ(countOf<SaleOrder>(), 1) << "stored and committed before the receipt printed";
}

// The receipts print once the sale is stored, so that a printer or a print system that fails
// or does not answer never costs the sale.
TEST_F(SaleSave, ReceiptsPrintTheSetNumberOfTimesOnceTheSaleIsStored) {
    openAt(QStringLiteral("120"));
    scan(QStringLiteral("A"));
    std::vector<int> storedWhenPrinted;
    int copiesPrinted = 0;
    saleScreenServices().printSaleReceipt = [&](TSOForm&, bool, int copies) {
        storedWhenPrinted.push_back(countOf<SaleOrder>());
        copiesPrinted += copies;
        return true;
    };
    screen->printReceipt->setChecked(true);
    screen->printCount = 2;
    save();
    EXPECT_EQ(copiesPrinted, 2);
    EXPECT_EQ(storedWhenPrinted, (std::vector<int>{1}));
    EXPECT_EQ(countOf<SaleOrder>(), 1);
}

TEST_F(SaleSave, ReceivedAmountNeverBelowTheTotal) {
    const std::pair<const char*, float> cases[] = {{"500", 500}, {"0", 100}, {"", 100}};
    int32_t number = 120;
    for (const auto& [typed, stored] : cases) {
        openAt(QString::number(number));
        scan(QStringLiteral("A"));
        screen->receive->setText(QLatin1String(typed));
        save();
        EXPECT_FLOAT_EQ(saleNumbered(number).receive, stored) << typed;
        ++number;
        screen.reset();
    }
}

TEST_F(SaleSave, DrawerBalanceTakesTheDepositOfADeliveryAndOnlyForCashCategories) {
    {
        SaleOrderCategory card;
        card.name = card.payMethod = texts.add("Visa");
        card.cash = false;
        insert(card);
        database.commit();
    }
    const auto customer = addCustomer("C1");
    const double start = drawerBalance();

    openAt(QStringLiteral("120"));
    scan(QStringLiteral("A"), QStringLiteral("10"));
    save();
    EXPECT_DOUBLE_EQ(drawerBalance(), start + 1000);

    screen->showCustomer(customer);
    scan(QStringLiteral("A"), QStringLiteral("10"));
    screen->pendingDelivery.id = 57;
    screen->pendingDelivery.deposit = 200;
    screen->pendingDelivery.cash = 800;  // the note window's deposit + balance = the sale's 1000
    screen->pendingDelivery.remark = texts.add("");
    screen->deliveryId->setText(QStringLiteral("57"));
    save();
    EXPECT_DOUBLE_EQ(drawerBalance(), start + 1200);

    screen->category->setCurrentIndex(1);
    scan(QStringLiteral("A"), QStringLiteral("10"));
    save();
    EXPECT_DOUBLE_EQ(drawerBalance(), start + 1200);
    EXPECT_EQ(countOf<SaleOrder>(), 3);
}

TEST_F(SaleSave, SaleWithADeliveryNoteTakesTheNotesNumberWhenTheShopSaysSo) {
    changeSetting([](Setting& s) {
        s.useDeliveryID = true;
        s.deliveryID = 57;
    });
    const auto customer = addCustomer("C1", 10);
    openAt(QStringLiteral("120"));
    screen->showCustomer(customer);
    scan(QStringLiteral("A"));
    screen->pendingDelivery.id = 57;
    screen->pendingDelivery.cash = float(total().toDouble());  // nothing paid yet, all to collect
    screen->pendingDelivery.remark = texts.add("地下");
    screen->deliveryId->setText(QStringLiteral("57"));
    save();
    const SaleOrder sale = saleNumbered(57);
    EXPECT_EQ(sale.customer, customer);
    ASSERT_FALSE(sale.delivery.isNull());
    dbCursor<Delivery> notes;
    EXPECT_EQ(notes.at(sale.delivery)->id, 57);
    EXPECT_EQ(settings().deliveryID, 58);
    EXPECT_EQ(settings().soID, 120);
    EXPECT_EQ(screen->id->text(), QStringLiteral("120"));
    EXPECT_EQ(screen->pendingDelivery.id, 0);
    EXPECT_TRUE(screen->deliveryId->text().isEmpty());
    dbCursor<Customer> customers;
    EXPECT_DOUBLE_EQ(customers.at(customer)->mark, 110);  // the points grow by the total

    // A second note numbered 57 would give a second sale 57: refused before anything moves.
    const double cash = drawerBalance();
    screen->showCustomer(customer);
    scan(QStringLiteral("A"));
    screen->pendingDelivery.id = 57;
    screen->pendingDelivery.cash = float(total().toDouble());
    screen->pendingDelivery.remark = texts.add("");
    screen->deliveryId->setText(QStringLiteral("57"));
    runner.expectMessage(QStringLiteral("銷售編號已存在"));
    save();
    EXPECT_TRUE(screen->saveAction->isEnabled());
    EXPECT_EQ(countOf<SaleOrder>(), 1);
    EXPECT_DOUBLE_EQ(drawerBalance(), cash);
    EXPECT_EQ(settings().deliveryID, 58);
}

TEST_F(SaleSave, ShopThatOpensTheDrawerAfterSavingRemindsTheCashier) {
    PseudoTerminal drawer;
    ASSERT_TRUE(drawer.ready());
    setDevicePath("COM1", drawer.slavePath());
    changeSetting([](Setting& s) {
        s.cashier_port = drawerCom1;
        s.saveOpenDrawer = true;
    });
    openAt(QStringLiteral("120"));
    scan(QStringLiteral("A"));
    receiveTyped(QStringLiteral("100"));
    EXPECT_EQ(drawer.written(), "");  // not at the payment
    runner.expectMessage(QStringLiteral("請收錢和找贖, 完成後按鍵繼續下一單."));
    save();
    EXPECT_EQ(drawer.written(), "\x07");
    EXPECT_EQ(countOf<SaleOrder>(), 1);
    setDevicePath("COM1", "");
}

TEST_F(SaleSave, EmployeeWithoutTheSalesBriefEndsTheScreenWithEachSale) {
    openAt(QStringLiteral("120"));
    screen->saleReportButton->hide();
    runner.expect<TSOForm>([&](TSOForm& form) {
        scan(QStringLiteral("A"));
        form.saveActionExecute();
    });
    EXPECT_EQ(screen->showModal(), mrOk);
    EXPECT_EQ(countOf<SaleOrder>(), 1);  // closing with OK rolled nothing back
}

TEST_F(SaleSave, CustomerAndPriceLevelAreDroppedForTheNextSale) {
    Customer gold;
    gold.id = texts.add("G1");
    gold.name = texts.add("金");
    gold.price = priceLevelGold;
    const auto ref = insert(gold);
    database.commit();
    openAt(QStringLiteral("120"));
    screen->showCustomer(ref);
    EXPECT_EQ(screen->priceLevel, priceLevelGold);
    scan(QStringLiteral("A"));
    save();
    EXPECT_TRUE(screen->customerRef.isNull());
    EXPECT_EQ(screen->priceLevel, priceLevelList);
    EXPECT_TRUE(screen->customerId->text().isEmpty());
    EXPECT_EQ(screen->mark->text(), QStringLiteral("0"));
}

}  // namespace

// The cashier never waits for the engine to read the whole history of sales or lines: the
// lines the screen adds, merges, deletes, paints and saves are this process's own inserts,
// known to be lines without reading the table.
TEST_F(SaleSave, MakingAndSavingASaleReadsNoTableOfSalesOrLines) {
    const dbReference<Product> other = addProduct({"B", 20, 50, 8});
    changeSetting([](Setting& s) { s.discountWarn = 5; });
    openAt(QStringLiteral("120"));
    scan(QStringLiteral("A"));
    scan(QStringLiteral("B"));
    receiveTyped(QStringLiteral("500"));
    save();
    screen.reset();
    finishDailyBackup();  // its copy is taken from the open database
    // Sales and lines of the past, stored before this open.
    database.close();
    ASSERT_TRUE(database.open("Korvel"));
    const dbTableDescriptor* lineTable = dbTableOf<SaleItem>::descriptor();
    const dbTableDescriptor* saleTable = dbTableOf<SaleOrder>::descriptor();

    openAt(QStringLiteral("121"));
    scan(QStringLiteral("A"), QStringLiteral("2"));
    scan(QStringLiteral("B"));
    scan(QStringLiteral("A"));  // merged into the first line
    ASSERT_EQ(screen->lineCount(), 2);
    screen->itemListDrawCell(*screen->itemList, 1, 2);  // the discount warning reads the line
    runner.expectConfirm(QStringLiteral("刪除貨品 '貨品' 嗎?"), true);
    screen->itemList->setRow(2);
    screen->deleteItemButtonClick();
    ASSERT_EQ(screen->lineCount(), 1);
    receiveTyped(QStringLiteral("500"));
    save();
    EXPECT_EQ(saleNumbered(121).saleItems.length(), 1u);
    EXPECT_DOUBLE_EQ(stockOf(item), 46);
    EXPECT_DOUBLE_EQ(stockOf(other), 49);
    EXPECT_EQ(database.getMembershipBuildCount(lineTable), 0u);
    EXPECT_EQ(database.getMembershipBuildCount(saleTable), 0u);
}

namespace {

// Holds the automatic archives at their start until let go (or, at the latest, ten seconds).
class ArchiveGate {
  public:
    ArchiveGate() {
        setBackgroundArchiveObserver([this](const QString&) {
            std::unique_lock lock(mutex);
            changed.wait_for(lock, std::chrono::seconds(10), [this] { return open; });
        });
    }
    ~ArchiveGate() {
        letGo();
        setBackgroundArchiveObserver({});
    }
    void letGo() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }

  private:
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
};

}  // namespace

// With a backup after every sale, the saved sale gives the screen back for the next sale
// before its archive is written; the archive, written then, puts the shop back with the sale.
TEST_F(SaleSave, TheBackupAfterASaleNeverHoldsTheScreenAndRestoresWhole) {
    {
        dbCursor<Config> config(dbAnyCursor::dbCursorForUpdate);
        ASSERT_GT(config.select(), 0);
        config.get()->everytime = true;
        config.update();
        database.commit();
    }
    const QString archive = QDir(folder.path()).filePath("sale/Korvel0.zkb");
    {
        ArchiveGate gate;
        openAt(QStringLiteral("120"));
        scan(QStringLiteral("A"), QStringLiteral("2"));
        receiveTyped(QStringLiteral("500"));
        save();
        EXPECT_EQ(screen->id->text(), QStringLiteral("121"));
        EXPECT_EQ(screen->lineCount(), 0);
        EXPECT_FALSE(QFileInfo::exists(archive)) << "the sale screen waited for its archive";
        // The next sale begins at once (and is dropped: the archive waits for no open sale).
        scan(QStringLiteral("A"));
        EXPECT_EQ(screen->lineCount(), 1);
        database.rollback();
        gate.letGo();
        finishDailyBackup();
    }
    ASSERT_TRUE(QFileInfo::exists(archive));

    screen.reset();
    database.close();
    QString cause;
    ASSERT_TRUE(restoreDatabaseFile(archive, folder.path(), {}, &cause)) << cause.toStdString();
    ASSERT_TRUE(database.open("Korvel"));
    const SaleOrder sale = saleNumbered(120);
    EXPECT_EQ(sale.saleItems.length(), 1u);
    EXPECT_EQ(countOf<SaleOrder>(), 1);
}

namespace {

// Holds the copy of the file for an archive at its first piece, read without a lock, until let
// go (or, at the latest, ten seconds); tells when the copy has got there.
class CopyGate {
  public:
    CopyGate() {
        dbDatabase::copyPieceBytes = 64 * 1024;
        dbDatabase::copyPieceHook = [this] {
            std::unique_lock lock(mutex);
            if (reached) return;
            reached = true;
            changed.notify_all();
            changed.wait_for(lock, std::chrono::seconds(10), [this] { return open; });
        };
    }
    ~CopyGate() {
        letGo();
        dbDatabase::copyPieceHook = nullptr;
        dbDatabase::copyPieceBytes = size_t(8) << 20;
    }
    bool waitForTheCopy() {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [this] { return reached; });
    }
    bool stillCopying() {
        std::lock_guard lock(mutex);
        return !open;
    }
    void letGo() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }

  private:
    std::mutex mutex;
    std::condition_variable changed;
    bool reached = false;
    bool open = false;
};

double millisecondsOf(const std::function<void()>& work) {
    QElapsedTimer clock;
    clock.start();
    work();
    return double(clock.nsecsElapsed()) / 1e6;
}

}  // namespace

// With a backup after every sale, the next customer's sale is scanned and saved while the last
// sale's archive is still copying the shop file (the copy made slow: it stops at its first
// piece until both are done): neither waits for the copy, and the archive, once written, puts
// the shop back in one committed state holding the first sale.
TEST_F(SaleSave, TheNextSaleIsScannedAndSavedWhileTheArchiveCopiesTheFile) {
    {
        dbCursor<Config> config(dbAnyCursor::dbCursorForUpdate);
        ASSERT_GT(config.select(), 0);
        config.get()->everytime = true;
        config.update();
        database.commit();
    }
    const QString archive = QDir(folder.path()).filePath("sale/Korvel0.zkb");
    double longestMs = 0;
    {
        CopyGate gate;
        openAt(QStringLiteral("120"));
        scan(QStringLiteral("A"), QStringLiteral("2"));
        receiveTyped(QStringLiteral("500"));
        save();
        ASSERT_TRUE(gate.waitForTheCopy());
        longestMs = std::max(longestMs, millisecondsOf([&] { scan(QStringLiteral("A")); }));
        EXPECT_EQ(screen->lineCount(), 1);
        receiveTyped(QStringLiteral("500"));
        longestMs = std::max(longestMs, millisecondsOf([&] { save(); }));
        EXPECT_EQ(screen->id->text(), QStringLiteral("122"));
        EXPECT_TRUE(gate.stillCopying()) << "the second sale was saved after the copy had ended";
        gate.letGo();
        finishDailyBackup();
    }
    // The copy is held for ten seconds: a screen that waits for it stops for that long. One
    // that does not takes tens of milliseconds, a few hundred on a machine whose disk and
    // processors are busy with other work (a commit waits for the disk).
    EXPECT_LT(longestMs, 1000.0) << "the sale screen waited for the archive's copy";
    ASSERT_TRUE(QFileInfo::exists(archive));

    screen.reset();
    database.close();
    QString cause;
    ASSERT_TRUE(restoreDatabaseFile(archive, folder.path(), {}, &cause)) << cause.toStdString();
    ASSERT_TRUE(database.open("Korvel"));
    EXPECT_EQ(saleNumbered(120).saleItems.length(), 1u);
}
