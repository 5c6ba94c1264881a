// The shop of the drawer's reports (reports tests): the report shop with cash and non-cash
// categories of every kind, a Setting record for the sale functions, and helpers that store
// deliveries, purchases of a category, expenses and cash records, and set the drawer balance.
#pragma once

#include "reportfixture.h"

namespace reportTest {

// Public: the cases of a table build their shops through it.
class CashReportFixture : public ReportFixture {
  public:
    using ReportFixture::at;
    using ReportFixture::purchase;
    using ReportFixture::sale;
    using ReportFixture::saleCategory;
    using ReportFixture::saleReturn;

    // Runs the base SetUp first, then adds the Setting record with all three counters at 1, then
    // the categories. The commit at the end means every test starts from a committed shop. Only
    // cashSales is flagged as cash; cardSales keeps the flag saleCategory gave it.
    void SetUp() override {
        ReportFixture::SetUp();
        Setting s;
        s.soID = 1;
        s.poID = 1;
        s.deliveryID = 1;
        insert(s);
        goods = productCategory("雜貨");
        tea = product("4710000000017", "特級阿里山高山烏龍茶葉禮盒裝六百公克", goods, 100, 60);
        cashSales = saleCategory("現金");
        setCash(cashSales);
        cardSales = saleCategory("信用卡分期付款附加手續費");
        cashDelivery = deliveryCategory("貨到收現金", true);
        transferDelivery = deliveryCategory("銀行轉帳", false);
        cashPurchases = purchaseCategory("現金採購", true);
        creditPurchases = purchaseCategory("月結採購", false);
        rent = expenseCategory("店面租金及管理費");
        database.commit();
    }

    // Writes the flag through an update cursor positioned at c. The caller commits.
    void setCash(dbReference<SaleOrderCategory> c) {
        dbCursor<SaleOrderCategory> cursor(dbAnyCursor::dbCursorForUpdate);
        cursor.at(c)->cash = true;
        cursor.update();
    }
    // The name and the pay method get the same text.
    dbReference<DeliveryCategory> deliveryCategory(const char* name, bool cash) {
        DeliveryCategory c;
        c.name = texts.add(name);
        c.payMethod = texts.add(name);
        c.cash = cash;
        return insert(c);
    }
    dbReference<PurchaseOrderCategory> purchaseCategory(const char* name, bool cash) {
        PurchaseOrderCategory c;
        c.name = texts.add(name);
        c.payMethod = texts.add(name);
        c.cash = cash;
        return insert(c);
    }
    dbReference<ExpenseCategory> expenseCategory(const char* name) {
        ExpenseCategory c;
        c.name = texts.add(name);
        return insert(c);
    }
    // A delivery note of sale with deposit and balance; completed at done unless done is 0.
    dbReference<Delivery> delivery(dbReference<SaleOrder> so, float deposit, float balance,
                                   dbReference<DeliveryCategory> category, double done = deliveryNotCompleted) {
        // A function-local static is shared by every call in the process, across tests too, so the
        // ids keep rising instead of restarting at 1 for each test.
        static int32_t number = 1;
        Delivery d;
        d.id = number++;
        d.transDate = at(2026, 3, 20);
        d.completeDate = zenkaTDateTime(done);
        d.deposit = deposit;
        // The balance still to collect is stored in the cash field.
        d.cash = balance;
        d.so = so;
        d.category = category;
        const dbReference<Delivery> stored = insert(d);
        // Points the sale at its new note, so a lookup that starts from the sale finds the
        // delivery.
        dbCursor<SaleOrder> sales(dbAnyCursor::dbCursorForUpdate);
        sales.at(so)->delivery = stored;
        sales.update();
        return stored;
    }
    // Stores the order through the base purchase, then sets its category. A received value of 0 or
    // more overrides only the first line's quantity: lines {{tea, 4, 10, 10}} with received 1 give
    // 4 ordered and 1 received. The default of -1 leaves the lines as they were stored.
    dbReference<PurchaseOrder> purchaseOf(int32_t id, zenkaTDateTime when, dbReference<PurchaseOrderCategory> category,
                                          std::initializer_list<Line> lines, float received = -1,
                                          bool cancelled = false) {
        const dbReference<PurchaseOrder> ref = purchase(id, when, lines, {}, cancelled);
        dbCursor<PurchaseOrder> orders(dbAnyCursor::dbCursorForUpdate);
        orders.at(ref)->category = category;
        orders.update();
        if (received >= 0) {
            dbCursor<PurchaseItem> items(dbAnyCursor::dbCursorForUpdate);
            dbCursor<PurchaseOrder> order;
            const dbReference<PurchaseItem> first = order.at(ref)->purchaseItems[0];
            items.at(first)->quantity = received;
            items.update();
        }
        return ref;
    }
    void expense(zenkaTDateTime when, float cost, bool cash, dbReference<ExpenseCategory> category) {
        // This counter is separate from the delivery one and is shared across tests in the same
        // way.
        static int32_t number = 1;
        Expense e;
        e.id = number++;
        e.name = texts.add("");
        e.category = category;
        e.cost = cost;
        e.transDate = when;
        e.cash = cash;
        insert(e);
    }
    void cashRecord(zenkaTDateTime when, double amount) {
        Cash c;
        c.transDate = when;
        c.amount = amount;
        c.remark = texts.add("");
        insert(c);
    }
    // ASSERT_GT returns from setDrawer when no Config record exists, so no balance is written
    // then. Otherwise the first selected record is updated, and the caller commits.
    void setDrawer(double balance) {
        dbCursor<Config> config(dbAnyCursor::dbCursorForUpdate);
        ASSERT_GT(config.select(), 0);
        config.get()->cash = balance;
        config.update();
    }

    // All of these are set in SetUp.
    dbReference<ProductCategory> goods;
    dbReference<Product> tea;
    dbReference<SaleOrderCategory> cashSales, cardSales;
    dbReference<DeliveryCategory> cashDelivery, transferDelivery;
    dbReference<PurchaseOrderCategory> cashPurchases, creditPurchases;
    dbReference<ExpenseCategory> rent;
};

}  // namespace reportTest
