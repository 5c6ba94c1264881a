// The data steps of start-up on databases that the tests store as older versions of the
// program left them: from version 4 every step runs and each effect shows; from 10 (a new
// database), 21, 24, 30 and 37 only the later steps run; the drawer balance, the orphan sale
// lines and the out-of-range costs on their edge values; the A4 receipt's foot moved up; a
// database at 39 (or above) is not written; a second run changes nothing; a database without its options fails as a whole.
#include "shopfile.h"

#include <cerrno>
#include <cmath>
#include <fstream>
#include <limits>

#include "defaultlayouts.h"
#include "firstrun.h"
#include "mappedfile.h"
#include "migrations.h"

using namespace shopTest;

namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr float notANumberF = std::numeric_limits<float>::quiet_NaN();

char* str(const char* text) { return const_cast<char*>(text); }

// The first record of T, copied (its texts point into the file: read them before the next
// change).
template <class T>
T firstOf() {
    dbCursor<T> cursor;
    EXPECT_GT(cursor.select(), 0) << "no record";
    return cursor.first() != nullptr ? *cursor.get() : T();
}

template <class T>
T recordAt(dbReference<T> ref) {
    dbCursor<T> cursor;
    return *cursor.at(ref);
}

// The records of T, copied, in stored order.
template <class T>
std::vector<T> allOf() {
    std::vector<T> records;
    dbCursor<T> cursor;
    if (cursor.select() == 0) return records;
    for (T* r = cursor.first(); r != nullptr; r = cursor.next()) records.push_back(*r);
    return records;
}

// Whether ref names a record of T's table (the id of a removed record may be given to a
// record of another table later).
template <class T>
bool stored(dbReference<T> ref) {
    dbCursor<T> all;
    if (all.select() == 0) return false;
    do {
        if (all.currentRef() == ref) return true;
    } while (all.next());
    return false;
}

class Migrations : public ShopFile {
  protected:
    // The shop record at version, and the options as the old versions left them: every
    // value that a step sets is something else here.
    void storeShopAt(int16_t version, double cash = 0.0) {
        Config c;
        c.version = version;
        c.regName = str("陳記士多");
        c.cash = cash;
        c.everyday = true;
        c.totalBackup = 7;
        insert(c);
        Setting s;
        s.poID = 1001;
        s.soID = 3001;
        s.deliveryID = 0;
        s.deliveryDay = 7;
        s.inPO = false;
        s.dec_len = 0;
        s.useDeliveryID = false;
        s.priceDisplay = priceDisplayDiscounted;
        s.displayBarcode = true;
        s.allowNegative = false;
        s.printCount = 3;
        s.mainColor = 0x0000FF;
        s.productUnit = str("件");
        s.productID = str("貨號");
        insert(s);
    }

    dbReference<Product> storeProduct(const char* code, const char* barcode, float salePrice,
                                      double stock = 0, double cost = 0, float purchase = 0) {
        Product p;
        p.id = str(code);
        p.barcode = str(barcode);
        p.name = str(code);
        p.salePrice = salePrice;
        p.totalQuantity = stock;
        p.averagePrice = cost;
        p.purchasePrice = purchase;
        return insert(p);
    }

    dbReference<SaleItem> storeSaleLine(dbReference<Product> product, float quantity, float price,
                                        float cost = 0) {
        SaleItem line;
        line.product = product;
        line.quantity = quantity;
        line.price = price;
        line.averagePrice = cost;
        return insert(line);
    }

    dbReference<SaleOrder> storeSale(int32_t id, dbReference<SaleOrderCategory> category,
                                     std::vector<dbReference<SaleItem>> lines,
                                     bool cancelled = false) {
        SaleOrder sale;
        sale.id = id;
        sale.category = category;
        sale.cancel = cancelled;
        for (auto& line : lines) sale.saleItems.append(line);
        return insert(sale);
    }

    template <class Category>
    dbReference<Category> storeCategory(const char* name, bool cash) {
        Category c;
        c.name = str(name);
        c.payMethod = str(name);
        c.cash = cash;
        return insert(c);
    }

    void storeColumnWidth(int8_t grid, int8_t column) {
        ColWidth w;
        w.type = grid;
        w.col = column;
        w.width = 64;
        insert(w);
    }

    std::vector<int> columnWidthGrids() {
        std::vector<int> grids;
        for (const ColWidth& w : allOf<ColWidth>()) grids.push_back(w.type);
        return grids;
    }

    int16_t storedVersion() { return firstOf<Config>().version; }
};

}  // namespace

// A database of version 4 passes every step; each leaves its mark, and later steps see what
// earlier ones did.
TEST_F(Migrations, FromVersion4EveryStepRuns) {
    storeShopAt(4, 500.0);

    Employee clerk;
    clerk.id = 1;
    clerk.name = str("阿明");
    clerk.permission = 1;
    const auto clerkRef = insert(clerk);

    CustomerCategory vip;
    vip.name = str("VIP");
    vip.expireDay = 365;
    const auto vipRef = insert(vip);
    Customer customer;
    customer.id = str("C001");
    customer.category = vipRef;
    customer.expireDate = zenkaTDateTime(40000.0);
    const auto customerRef = insert(customer);

    PurchaseItem purchaseLine;
    purchaseLine.ordered = 0;
    purchaseLine.quantity = 5;
    purchaseLine.price = 4;
    const auto purchaseLineRef = insert(purchaseLine);

    for (int8_t grid : {0, 1, 2, 3, 10, 12}) storeColumnWidth(grid, 1);

    auto cake = storeProduct("P-001", "4710001", 20.0f);
    auto tea = storeProduct("P-002", "4710002", 18.0f);
    {
        dbCursor<Product> p(dbAnyCursor::dbCursorForUpdate);
        p.at(cake)->commission = 5;
        p.update();
        p.at(tea)->commission = 0.5f;
        p.get()->canSale = false;
        p.update();
    }

    const auto a = storeCategory<SaleOrderCategory>("A", false);
    storeCategory<SaleOrderCategory>("B", true);
    storeCategory<SaleOrderCategory>("C", true);
    storeCategory<PurchaseOrderCategory>("X", false);
    storeCategory<PurchaseOrderCategory>("Y", true);

    // A sold cake with its delivery note, and a line no sale holds.
    const auto soldLine = storeSaleLine(cake, 1, 20, 12);
    const auto sale = storeSale(101, a, {soldLine});
    Delivery note;
    note.id = 7001;
    note.so = sale;
    note.installDate = zenkaTDateTime(45000.5);
    note.completeDate = zenkaTDateTime(0.0);
    const auto noteRef = insert(note);
    const auto orphan = storeSaleLine(tea, 2, 18, 11);

    ReceiptSetup receipt;
    receipt.printMethod = false;
    receipt.printEmployee = false;
    receipt.printRemark = false;
    insert(receipt);

    ExcelFormat oldMap;
    oldMap.customer = str("Z99");
    oldMap.startLine = 5;
    insert(oldMap);

    PackageItem basketLine;
    basketLine.id = str("P-001");
    basketLine.quantity = 2;
    const auto basketLineRef = insert(basketLine);
    basketLine.id = str("P-404");
    const auto unknownLineRef = insert(basketLine);
    reopen();

    runDataMigrations(db);
    reopen();

    EXPECT_EQ(storedVersion(), 39);
    const Config c = firstOf<Config>();
    EXPECT_STREQ(c.regName, "陳記士多");
    EXPECT_EQ(c.cash, 0.0) << "step 7; step 25 leaves a plausible balance alone";

    // 5 and 13, 37: the rights and the cost flag.
    const Employee e = recordAt(clerkRef);
    EXPECT_EQ(e.permission, 1 | 8192 | 16384);
    EXPECT_EQ(e.addPermission, 0x7fff);
    EXPECT_EQ(e.updatePermission, 0x7fff);
    EXPECT_EQ(e.deletePermission, 0x7fff);
    EXPECT_TRUE(e.productCost);

    // 6: memberships run from today (the clock stands at 2026-03-05 14:30).
    EXPECT_EQ(recordAt(customerRef).expireDate.stamp, 46086.0);
    EXPECT_EQ(recordAt(vipRef).expireDay, 0);

    // 8: purchase lines and the options; grids 2 and 3 (8) and 10 (13) forget their widths.
    EXPECT_EQ(recordAt(purchaseLineRef).ordered, 5.0f);
    EXPECT_EQ(columnWidthGrids(), (std::vector<int>{0, 1, 12}));

    const Setting s = firstOf<Setting>();
    EXPECT_TRUE(s.inPO);
    EXPECT_EQ(s.deliveryID, 1) << "8: below 1";
    EXPECT_EQ(s.deliveryDay, 3);
    EXPECT_EQ(s.dec_len, 2) << "10";
    EXPECT_TRUE(s.useDeliveryID) << "11";
    EXPECT_EQ(s.priceDisplay, priceDisplayList) << "18";
    EXPECT_FALSE(s.displayBarcode) << "20";
    EXPECT_TRUE(s.allowNegative) << "21";
    EXPECT_EQ(s.printCount, 1) << "21";
    EXPECT_EQ(s.mainColor, 0x808000) << "28";
    EXPECT_EQ(bytesOf(s.productFont), storedFontBytes(16, 400, 136, mingLiuBig5)) << "33";
    EXPECT_STREQ(s.productUnit, "單位") << "34";
    EXPECT_STREQ(s.productID, "編號") << "34";
    EXPECT_EQ(s.poID, 1001) << "untouched";

    // 9, 19, 29: products.
    const Product cakeNow = recordAt(cake);
    const Product teaNow = recordAt(tea);
    EXPECT_TRUE(cakeNow.canSale);
    EXPECT_TRUE(teaNow.canSale);
    EXPECT_FLOAT_EQ(cakeNow.commission, 0.05f) << "a percentage becomes a fraction";
    EXPECT_EQ(teaNow.commission, 0.5f) << "already a fraction";
    EXPECT_EQ(cakeNow.price1, 20.0f);
    EXPECT_EQ(cakeNow.price2, 20.0f);
    EXPECT_EQ(cakeNow.price3, 20.0f);
    EXPECT_EQ(teaNow.price3, 18.0f);

    // 12: only the first category of each kind is a cash category.
    std::vector<bool> saleCash, purchaseCash;
    for (const auto& k : allOf<SaleOrderCategory>()) saleCash.push_back(k.cash);
    for (const auto& k : allOf<PurchaseOrderCategory>()) purchaseCash.push_back(k.cash);
    EXPECT_EQ(saleCash, (std::vector<bool>{true, false, false}));
    EXPECT_EQ(purchaseCash, (std::vector<bool>{true, false}));

    // 13, 14, 35: the delivery note's payment kind, installation date and time slot.
    const Delivery n = recordAt(noteRef);
    ASSERT_EQ(countOf<DeliveryCategory>(), 1);
    const DeliveryCategory kind = firstOf<DeliveryCategory>();
    EXPECT_STREQ(kind.name, "現金");
    EXPECT_STREQ(kind.payMethod, "現金");
    EXPECT_TRUE(kind.cash);
    EXPECT_FALSE(n.category.isNull());
    EXPECT_STREQ(recordAt(n.category).name, "現金");
    EXPECT_EQ(n.installDate.stamp, 0.0);
    ASSERT_EQ(countOf<DeliveryPeriod>(), 1);
    EXPECT_STREQ(recordAt(n.period).name, "預設");

    // 16: the A4 receipt prints the payment method and the employee.
    const ReceiptSetup r = firstOf<ReceiptSetup>();
    EXPECT_TRUE(r.printMethod);
    EXPECT_TRUE(r.printEmployee);
    EXPECT_FALSE(r.printRemark);

    // 20: the old cell map gives way to the design values.
    ASSERT_EQ(countOf<ExcelFormat>(), 1);
    const ExcelFormat map = firstOf<ExcelFormat>();
    EXPECT_STREQ(map.customer, "B10");
    EXPECT_EQ(map.startLine, 17);
    EXPECT_STREQ(map.excel, "") << "no invoice.xls in the base folder";

    // 24: basket lines by barcode; one whose code names no product keeps it.
    EXPECT_STREQ(recordAt(basketLineRef).id, "4710001");
    EXPECT_STREQ(recordAt(unknownLineRef).id, "P-404");

    // 31: the orphan line is gone, its two units back in the tea's stock at its cost.
    EXPECT_FALSE(stored(orphan));
    EXPECT_TRUE(stored(soldLine));
    EXPECT_TRUE(recordAt(soldLine).checked);
    EXPECT_EQ(teaNow.totalQuantity, 2.0);
    EXPECT_EQ(teaNow.averagePrice, 11.0);
}

// A new database (version 10) reaches 39 in its first start with what the steps add to it.
TEST_F(Migrations, NewDatabaseReachesTheCurrentVersion) {
    ASSERT_TRUE(writeFirstRunRecords(db));
    runDataMigrations(db);
    reopen();

    EXPECT_EQ(storedVersion(), currentDataVersion);
    const Setting s = firstOf<Setting>();
    EXPECT_TRUE(s.useDeliveryID);
    EXPECT_EQ(s.priceDisplay, 0);
    EXPECT_EQ(s.dec_len, 2);
    EXPECT_EQ(s.deliveryID, 202670001);
    EXPECT_EQ(s.mainColor, 0x808000);

    const auto purchase = allOf<PurchaseOrderCategory>();
    ASSERT_EQ(purchase.size(), 2u);
    EXPECT_STREQ(purchase[0].name, "現金");
    EXPECT_TRUE(purchase[0].cash);
    EXPECT_STREQ(purchase[1].name, "應付");
    EXPECT_FALSE(purchase[1].cash);
    const auto sale = allOf<SaleOrderCategory>();
    ASSERT_EQ(sale.size(), 1u);
    EXPECT_TRUE(sale[0].cash);

    ASSERT_EQ(countOf<DeliveryCategory>(), 1);
    EXPECT_STREQ(firstOf<DeliveryCategory>().name, "現金");
    ASSERT_EQ(countOf<DeliveryPeriod>(), 1);
    EXPECT_STREQ(firstOf<DeliveryPeriod>().name, "預設");
    const ReceiptSetup r = firstOf<ReceiptSetup>();
    EXPECT_TRUE(r.printMethod);
    EXPECT_TRUE(r.printEmployee);
    ASSERT_EQ(countOf<ExcelFormat>(), 1);
    EXPECT_STREQ(firstOf<ExcelFormat>().total, "I39");
    EXPECT_EQ(countOf<POSReceiptSetup>(), 1);
    EXPECT_EQ(countOf<Employee>(), 0);
}

// From 21 the steps up to 21 do not run again; 23 and later do.
TEST_F(Migrations, FromVersion21OnlyLaterStepsRun) {
    storeShopAt(21);
    Employee clerk;
    clerk.id = 1;
    const auto clerkRef = insert(clerk);
    storeColumnWidth(2, 1);
    storeColumnWidth(10, 1);
    const auto cake = storeProduct("P-001", "4710001", 20.0f);
    {
        dbCursor<Product> p(dbAnyCursor::dbCursorForUpdate);
        p.at(cake)->commission = 5;
        p.update();
    }
    storeCategory<SaleOrderCategory>("A", false);
    storeCategory<SaleOrderCategory>("B", true);
    PackageItem basketLine;
    basketLine.id = str("P-001");
    const auto basketLineRef = insert(basketLine);
    reopen();

    runDataMigrations(db);
    reopen();

    EXPECT_EQ(storedVersion(), 39);
    const Employee e = recordAt(clerkRef);
    EXPECT_EQ(e.addPermission, 0) << "5 did not run";
    EXPECT_EQ(e.permission, 0) << "13 did not run";
    EXPECT_TRUE(e.productCost) << "37 ran";
    EXPECT_EQ(columnWidthGrids(), (std::vector<int>{2, 10}));
    const Product p = recordAt(cake);
    EXPECT_EQ(p.commission, 5.0f) << "19 did not run";
    EXPECT_FALSE(p.canSale) << "9 did not run";
    EXPECT_EQ(p.price2, 20.0f) << "29 ran";
    std::vector<bool> cash;
    for (const auto& k : allOf<SaleOrderCategory>()) cash.push_back(k.cash);
    EXPECT_EQ(cash, (std::vector<bool>{false, true})) << "12 did not run";
    EXPECT_EQ(countOf<DeliveryCategory>(), 0);
    EXPECT_EQ(countOf<ExcelFormat>(), 0) << "20 did not run";
    EXPECT_EQ(countOf<DeliveryPeriod>(), 1) << "35 ran";
    EXPECT_STREQ(recordAt(basketLineRef).id, "4710001") << "24 ran";

    const Setting s = firstOf<Setting>();
    EXPECT_EQ(s.dec_len, 0);
    EXPECT_FALSE(s.useDeliveryID);
    EXPECT_EQ(s.printCount, 3);
    EXPECT_EQ(s.mainColor, 0x808000) << "28 ran";
    EXPECT_STREQ(s.productUnit, "單位") << "34 ran";
}

// Step 25 recomputes a drawer balance that is not plausible from every cash movement: cash
// sales not voided, cash purchases by their ordered quantities, cash expenses, deposits and
// withdrawals.
TEST_F(Migrations, DrawerBalanceRecomputedOnlyWhenImplausible) {
    struct Case {
        double stored;
        double expected;
    };
    constexpr double movements = 35.5 - 20.0 - 7.25 + 200.0 - 30.0;
    db.close();  // each case has a database of its own
    for (const Case& k : {Case{-9999999.99, -9999999.99}, Case{-10000000.01, movements},
                          Case{notANumber, movements}, Case{-1e300, movements}, Case{12.5, 12.5}}) {
        SCOPED_TRACE(k.stored);
        korvelTest::TempDbFolder caseFolder;
        zenkaDatabase caseDb;
        ASSERT_TRUE(caseDb.open(caseFolder.dbName(), caseFolder.file().c_str()));
        storeShopAt(24, k.stored);

        const auto cashSale = storeCategory<SaleOrderCategory>("現金", true);
        const auto creditSale = storeCategory<SaleOrderCategory>("簽帳", false);
        const auto item = storeProduct("P", "1", 10);
        const auto goneLine = storeSaleLine(item, 1, 1000);
        storeSale(1, cashSale, {storeSaleLine(item, 3, 10), storeSaleLine(item, 1, 5.5f), goneLine});
        storeSale(2, creditSale, {storeSaleLine(item, 1, 100)});
        storeSale(3, cashSale, {storeSaleLine(item, 5, 10)}, true);
        {
            dbCursor<SaleItem> line(dbAnyCursor::dbCursorForUpdate);
            line.at(goneLine);
            line.remove();
        }
        // A sale and a purchase whose payment category was removed are passed over: the
        // step once stopped on them, and with it every later start.
        const auto goneSaleCategory = storeCategory<SaleOrderCategory>("已刪", true);
        storeSale(4, goneSaleCategory, {storeSaleLine(item, 1, 999)});
        const auto gonePurchaseCategory = storeCategory<PurchaseOrderCategory>("已刪", true);
        {
            PurchaseItem line;
            line.price = 999;
            line.ordered = 1;
            PurchaseOrder orphan;
            orphan.category = gonePurchaseCategory;
            orphan.purchaseItems.append(insert(line));
            insert(orphan);
        }

        const auto cashPurchase = storeCategory<PurchaseOrderCategory>("現金", true);
        const auto chequePurchase = storeCategory<PurchaseOrderCategory>("支票", false);
        PurchaseItem bought;
        bought.price = 4;
        bought.ordered = 5;
        bought.quantity = 3;
        PurchaseOrder order;
        order.category = cashPurchase;
        order.purchaseItems.append(insert(bought));
        insert(order);
        PurchaseOrder cheque;
        cheque.category = chequePurchase;
        cheque.purchaseItems.append(insert(bought));
        insert(cheque);

        Expense paid;
        paid.cost = 7.25f;
        paid.cash = true;
        insert(paid);
        paid.cost = 100;
        paid.cash = false;
        insert(paid);
        Cash in;
        in.amount = 200;
        insert(in);
        in.amount = -30;
        insert(in);

        {
            // Removed last, so no record made after takes their ids.
            dbCursor<SaleOrderCategory> saleCategory(dbAnyCursor::dbCursorForUpdate);
            saleCategory.at(goneSaleCategory);
            saleCategory.remove();
            dbCursor<PurchaseOrderCategory> purchaseCategory(dbAnyCursor::dbCursorForUpdate);
            purchaseCategory.at(gonePurchaseCategory);
            purchaseCategory.remove();
        }

        runDataMigrations(caseDb);
        caseDb.commit();
        const Config c = firstOf<Config>();
        EXPECT_EQ(c.version, 39);
        EXPECT_DOUBLE_EQ(c.cash, k.expected);
        caseDb.close();
    }
}

// Step 31 on its edge values: the units of an orphan line go back at the line's cost, or at
// the purchase price when the stock comes to zero; a line without its product still goes.
TEST_F(Migrations, OrphanSaleLinesGoBackIntoStock) {
    storeShopAt(30);
    const auto cash = storeCategory<SaleOrderCategory>("現金", true);
    const auto p = storeProduct("P", "1", 30, 3, 20, 12);
    const auto q = storeProduct("Q", "2", 30, -2, 50, 13);
    const auto held = storeSaleLine(p, 1, 30, 20);
    const auto orphanP = storeSaleLine(p, 2, 30, 10);
    const auto orphanQ = storeSaleLine(q, 2, 30, 10);
    const auto orphanNoProduct = storeSaleLine(dbReference<Product>(), 1, 30, 10);
    // A sale still naming a line that was removed.
    const auto removedLine = storeSaleLine(p, 9, 30, 99);
    storeSale(1, cash, {held, removedLine});
    {
        dbCursor<SaleItem> line(dbAnyCursor::dbCursorForUpdate);
        line.at(removedLine);
        line.remove();
    }
    reopen();

    runDataMigrations(db);
    reopen();

    const Product pNow = recordAt(p);
    EXPECT_DOUBLE_EQ(pNow.averagePrice, 16.0) << "(3 x 20 + 2 x 10) / 5";
    EXPECT_DOUBLE_EQ(pNow.totalQuantity, 5.0);
    const Product qNow = recordAt(q);
    EXPECT_DOUBLE_EQ(qNow.averagePrice, 13.0) << "no stock left: the purchase price";
    EXPECT_DOUBLE_EQ(qNow.totalQuantity, 0.0);
    EXPECT_FALSE(stored(orphanP));
    EXPECT_FALSE(stored(orphanQ));
    EXPECT_FALSE(stored(orphanNoProduct));
    EXPECT_TRUE(stored(held));
    EXPECT_EQ(countOf<SaleItem>(), 1);
}

// Step 38 on its edge values: costs above a million, below minus a million or not a number
// take the purchase price; the bounds themselves stay. A sale line with no product left to
// take a cost from gets 0.
TEST_F(Migrations, OutOfRangeCostsRepaired) {
    storeShopAt(37);
    struct Case {
        double cost;
        double expected;
    };
    const std::vector<Case> cases = {{2000000.0, 7.0},     {notANumber, 7.0},  {1000000.0, 1000000.0},
                                     {-1000000.0, -1000000.0}, {-1000000.5, 7.0},
                                     {1000000.01, 7.0},    {15.5, 15.5}};
    std::vector<dbReference<Product>> products;
    for (const Case& k : cases) {
        const std::string code = "P" + std::to_string(products.size());
        products.push_back(storeProduct(str(code.c_str()), str(code.c_str()), 10, 1, k.cost, 7));
    }
    const auto cash = storeCategory<SaleOrderCategory>("現金", true);
    const auto huge = storeSaleLine(products[6], 1, 10, 3e6f);
    const auto nanLine = storeSaleLine(products[6], 1, 10, notANumberF);
    const auto atBound = storeSaleLine(products[6], 1, 10, -1e6f);
    const auto noProduct = storeSaleLine(dbReference<Product>(), 1, 10, notANumberF);
    storeSale(1, cash, {huge, nanLine, atBound, noProduct});
    reopen();

    runDataMigrations(db);
    reopen();

    for (size_t i = 0; i < cases.size(); i++) {
        SCOPED_TRACE(cases[i].cost);
        EXPECT_EQ(recordAt(products[i]).averagePrice, cases[i].expected);
    }
    EXPECT_EQ(recordAt(huge).averagePrice, 7.0f);
    EXPECT_EQ(recordAt(nanLine).averagePrice, 7.0f);
    EXPECT_EQ(recordAt(atBound).averagePrice, -1e6f);
    EXPECT_EQ(recordAt(noProduct).averagePrice, 0.0f);
}

// Step 20 removes only the first of two stored maps; the second stays and nothing is added.
// With one map and invoice.xls in the base folder, the new map names the template.
TEST_F(Migrations, ExcelMapStep) {
    storeShopAt(19);
    ExcelFormat map;
    map.customer = str("Z1");
    insert(map);
    map.customer = str("Z2");
    insert(map);
    runDataMigrations(db);
    auto maps = allOf<ExcelFormat>();
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_STREQ(maps[0].customer, "Z2");
    db.rollback();

    std::ofstream(folder.folder() + "/invoice.xls") << "template";
    storeShopAt(19);
    insert(map);
    runDataMigrations(db);
    maps = allOf<ExcelFormat>();
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_STREQ(maps[0].customer, "B10");
    EXPECT_EQ(std::string(maps[0].excel), folder.folder() + "/invoice.xls");
}

// Step 39 moves the A4 receipt's foot from 120 to 110 mm only on the 145 mm sheet, and only
// where the table ends above 110 mm; any other layout stays as the shop made it.
TEST_F(Migrations, A4ReceiptFootMovesUpOnlyWhereItWasLeft) {
    struct Case {
        int16_t footTop;
        float pageHeight;
        int8_t rows;
        int16_t expected;
    } cases[] = {
        {120, 145, 10, 110},  // the earlier design: table ends at 50 + 11 x 20 px = 108.2 mm
        {125, 145, 10, 125},  // the shop's own place
        {120, 297, 10, 120},  // a whole A4 sheet
        {120, 145, 12, 120},  // a table of 12 rows ends at 118.8 mm
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.footTop) + " " + std::to_string(c.pageHeight) + " " +
                     std::to_string(c.rows));
        storeShopAt(38);
        ReceiptSetup receipt;
        receipt.page.footTop = c.footTop;
        receipt.page.pageHeight = c.pageHeight;
        receipt.page.tableTop = 50;
        receipt.page.row = c.rows;
        receipt.page.tableHeight = 20;
        insert(receipt);
        runDataMigrations(db);
        EXPECT_EQ(firstOf<ReceiptSetup>().page.footTop, c.expected);
        EXPECT_EQ(storedVersion(), 39);
        db.rollback();
    }
}

// Step 24 looks the code up as a bound text: a code holding quotes and "or" finds only the
// product of that very code.
TEST_F(Migrations, BasketCodesAreLookedUpAsText) {
    storeShopAt(23);
    storeProduct("A1", "111", 1);
    storeProduct("X' or id='A1", "222", 1);
    PackageItem line;
    line.id = str("X' or id='A1");
    const auto quoted = insert(line);
    line.id = str("' or ''='");
    const auto injected = insert(line);
    runDataMigrations(db);
    EXPECT_STREQ(recordAt(quoted).id, "222");
    EXPECT_STREQ(recordAt(injected).id, "' or ''='");
}

// Step 13 adds exactly its rights bits to employees who had none of them.
TEST_F(Migrations, DeliveryStepAddsItsRights) {
    storeShopAt(12);
    Employee clerk;
    clerk.id = 1;
    const auto ref = insert(clerk);
    runDataMigrations(db);
    const Employee e = recordAt(ref);
    EXPECT_EQ(e.permission, 8192 | 16384);
    EXPECT_EQ(e.addPermission, 512);
    EXPECT_EQ(e.updatePermission, 256 | 128);
    EXPECT_EQ(e.deletePermission, 512);
}

// A database at the current version, or one written by a later program, is not written: not
// even the records that the steps would change.
TEST_F(Migrations, CurrentDatabaseUnchanged) {
    db.close();  // each case has a database of its own
    for (int16_t version : {int16_t(39), int16_t(40)}) {
        SCOPED_TRACE(version);
        korvelTest::TempDbFolder caseFolder;
        zenkaDatabase caseDb;
        ASSERT_TRUE(caseDb.open(caseFolder.dbName(), caseFolder.file().c_str()));
        storeShopAt(version, -2e7);
        Employee clerk;
        clerk.id = 1;
        insert(clerk);
        storeColumnWidth(2, 1);
        const auto p = storeProduct("P", "1", 10, 1, notANumber, 7);
        storeSaleLine(p, 1, 10, 3e6f);
        storeCategory<SaleOrderCategory>("A", false);
        caseDb.commit();
        const auto before = wholeShop(caseDb);

        runDataMigrations(caseDb);
        caseDb.commit();
        EXPECT_EQ(wholeShop(caseDb), before);
        EXPECT_EQ(firstOf<Config>().version, version);
        caseDb.close();
    }
}

// The ladder run a second time (the next start) finds nothing to do.
TEST_F(Migrations, SecondRunChangesNothing) {
    storeShopAt(4, notANumber);
    const auto p = storeProduct("P", "1", 10, 1, 2e6, 7);
    storeSaleLine(p, 2, 10, 3);
    PackageItem line;
    line.id = str("P");
    insert(line);
    Delivery note;
    insert(note);
    runDataMigrations(db);
    db.commit();
    const auto once = wholeShop(db);

    runDataMigrations(db);
    db.commit();
    EXPECT_EQ(wholeShop(db), once);
    EXPECT_EQ(storedVersion(), 39);
}

// A database without its options record fails in the first step that needs it, with a
// message naming the step and the version the file stays at, and the caller's rollback
// leaves the file as it was.
TEST_F(Migrations, MissingOptionsFailAsAWhole) {
    Config c;
    c.version = 7;
    insert(c);
    PurchaseItem line;
    line.quantity = 5;
    insert(line);
    reopen();
    const auto before = wholeShop(db);

    try {
        runDataMigrations(db);
        ADD_FAILURE() << "no step failed";
    } catch (const DataStepError& error) {
        EXPECT_EQ(error.step, 8);
        EXPECT_TRUE(QString::fromUtf8(error.what()).startsWith("資料更新步驟 8 失敗: ")) << error.what();
        EXPECT_TRUE(QString::fromUtf8(error.what()).endsWith(". 資料庫仍是版本 7.")) << error.what();
    }
    db.rollback();
    EXPECT_EQ(wholeShop(db), before);
    EXPECT_EQ(storedVersion(), 7);
}

int extensionsRefused = 0;
int noSpaceLeft(int, off_t, off_t) {
    extensionsRefused += 1;
    return ENOSPC;
}

// A step that needs room on a full disk: the message says the disk is full, and the caller's
// rollback leaves the file as it was.
TEST_F(Migrations, AFullDiskInAStepSaysSoAndTheFileStaysAsItWas) {
    // A file that grows by little at a time ends near its last record: the step's copies of
    // the lines it changes need more.
    db.doublingLimit = 0;
    db.growthPastDoubling = 64 * 1024;
    storeShopAt(7);
    for (int i = 0; i < 20000; i++) {
        PurchaseItem line;
        line.quantity = float(i);
        insert(line);
    }
    reopen();
    const auto before = wholeShop(db);

    extensionsRefused = 0;
    dbMappedFile::extendCall = noSpaceLeft;
    try {
        runDataMigrations(db);
        ADD_FAILURE() << "no step failed";
    } catch (const DataStepError& error) {
        EXPECT_STREQ(error.what(), "資料更新步驟 8 失敗: 磁碟已滿. 資料庫仍是版本 7.");
    }
    dbMappedFile::extendCall = &dbMappedFile::defaultExtend;
    EXPECT_GT(extensionsRefused, 0);
    db.rollback();
    EXPECT_EQ(wholeShop(db), before);
    EXPECT_EQ(storedVersion(), 7);
}

// References to removed records whose ids the file has since given to records of other tables
// are not followed: the drawer balance does not read a deposit as a sale line, the orphan
// line's units do not go into a customer, and a line whose product is gone gets no cost from
// one.
TEST_F(Migrations, ReusedIdsOfOtherTablesAreNotFollowed) {
    storeShopAt(24, notANumber);
    const auto cash = storeCategory<SaleOrderCategory>("現金", true);
    const auto gone = storeProduct("GONE", "9", 10, 1, 5, 5);
    const auto kept = storeProduct("KEPT", "8", 10, 1, 5, 5);
    const auto orphan = storeSaleLine(gone, 2, 10, 5);
    const auto costless = storeSaleLine(gone, 1, 10, 3e6f);
    const auto goneLine = storeSaleLine(kept, 100, 100);
    storeSale(1, cash, {storeSaleLine(kept, 1, 10), costless, goneLine});

    dbCursor<Product> product(dbAnyCursor::dbCursorForUpdate);
    product.at(gone);
    product.remove();
    Customer customer;
    customer.id = str("C1");
    customer.mark = 1234.5;
    const auto customerRef = insert(customer);
    dbCursor<SaleItem> line(dbAnyCursor::dbCursorForUpdate);
    line.at(goneLine);
    line.remove();
    Cash deposit;
    deposit.amount = 40;
    const auto depositRef = insert(deposit);
    // The case needs the removed ids given to the new records; a file that stops reusing
    // them must fail here rather than let the case pass untried.
    ASSERT_EQ(customerRef.objectId(), gone.objectId()) << "a removed id is given to the next new record";
    ASSERT_EQ(depositRef.objectId(), goneLine.objectId()) << "a removed id is given to the next new record";
    reopen();
    const auto customersBefore = rowsOf<Customer>(db);
    const auto depositsBefore = rowsOf<Cash>(db);

    runDataMigrations(db);
    reopen();

    EXPECT_DOUBLE_EQ(firstOf<Config>().cash, 10.0 + 10.0 + 40.0);
    EXPECT_EQ(rowsOf<Customer>(db), customersBefore);
    EXPECT_EQ(rowsOf<Cash>(db), depositsBefore);
    EXPECT_FALSE(stored(orphan));
    EXPECT_EQ(recordAt(costless).averagePrice, 0.0f);
}
