// Sales as stored records: what the store, the header edit, the void and the restore do to the
// drawer balance, the member points and the cost, whatever the shop's decimals.
#include "saleslistfixture.h"

#include <cmath>

#include "salerecords.h"

namespace saleTest {
namespace {

class StoredSales : public SalesList {
  protected:
    void SetUp() override {
        SalesList::SetUp();
        product = addProduct({"4710000000017", 5, 100, 2});
        setDrawer(0);
    }

    // A sale not yet stored: its lines stored, as the sale screen leaves them.
    SaleOrder unsavedSale(int32_t number, dbReference<SaleOrderCategory> category,
                          dbReference<Customer> customer, std::vector<LineRow> lines) {
        SaleOrder s;
        s.id = number;
        s.transDate = stampOf(at(5, 10, 0));
        s.category = category;
        s.customer = customer;
        s.remark = s.name = texts.add("");
        for (const LineRow& l : lines) {
            SaleItem item;
            item.product = l.product;
            item.quantity = l.quantity;
            item.price = l.price;
            item.averagePrice = l.cost;
            s.saleItems.append(insert(item));
        }
        return s;
    }
    double markOf(dbReference<Customer> c) {
        dbCursor<Customer> customers;
        return customers.at(c)->mark;
    }
    SaleOrder saleOf(dbReference<SaleOrder> ref) {
        dbCursor<SaleOrder> sales;
        return *sales.at(ref);
    }
    // A stored return of quantity units at price against sale.
    void addReturn(dbReference<SaleOrder> sale, float quantity, float price) {
        ReturnItem line;
        line.product = product;
        line.quantity = quantity;
        line.price = price;
        SaleReturn r;
        r.so = sale;
        r.remark = texts.add("");
        r.returnItems.append(insert(line));
        insert(r);
        database.commit();
    }

    dbReference<Product> product;
};

// 1.5 x 3.33 (4.9949999 as real4) shows as 5 at no decimals and as 4.99 at two, 0.5 x 2.01
// (1.0049999) as 1 and 1.00: the drawer and the points take the lines as they show, what the
// customer paid.
TEST_F(StoredSales, StoreMovesDrawerAndPointsByTheStoredLines) {
    for (int decimals : {0, 2}) {
        SCOPED_TRACE(decimals);
        decimalLength = decimals;
        const double amount = decimals == 0 ? 5 + 1 : 4.99 + 1.00;
        setDrawer(0);
        const auto customer = addCustomer("C1", "陳大文", 10);
        const SaleOrder order = unsavedSale(100 + decimals, cashCategory, customer,
                                            {{product, 1.5f, 3.33f, 2}, {product, 0.5f, 2.01f, 2}});
        const SaleStored stored = storeSale(order, nullptr);
        ASSERT_FALSE(stored.sale.isNull());
        database.commit();
        EXPECT_NEAR(drawer(), amount, 1e-9);
        EXPECT_NEAR(markOf(customer), 10 + amount, 1e-9);
    }
    // With a delivery note the drawer takes the deposit; the points still the whole amount.
    setDrawer(0);
    const auto customer = addCustomer("C2", "李小明", 0);
    Delivery note;
    note.id = 900;
    note.deposit = 1.25f;
    note.cash = float(1.5 * double(3.33f)) - 1.25f;
    note.remark = texts.add("");
    note.completeDate = zenkaTDateTime(deliveryNotCompleted);
    const SaleOrder order = unsavedSale(200, cashCategory, customer, {{product, 1.5f, 3.33f, 2}});
    ASSERT_FALSE(storeSale(order, &note).sale.isNull());
    database.commit();
    EXPECT_NEAR(drawer(), 1.25, 1e-9);
    EXPECT_NEAR(markOf(customer), 4.99, 1e-9);
    // A taken number stores nothing.
    EXPECT_TRUE(storeSale(unsavedSale(200, cashCategory, customer, {{product, 1, 1, 2}}), nullptr).sale.isNull());
}

// A sale numbered by its delivery note moves the proposed sale number on only when it takes
// that very number.
TEST_F(StoredSales, ANoteNumberedSaleTakingTheProposedNumberMovesItOn) {
    changeSetting([](Setting& s) {
        s.useDeliveryID = true;
        s.soID = 701;
    });
    const auto customer = addCustomer("C1", "陳大文");
    for (int32_t note : {900, 701}) {
        Delivery d;
        d.id = note;
        d.remark = texts.add("");
        d.completeDate = zenkaTDateTime(deliveryNotCompleted);
        ASSERT_FALSE(storeSale(unsavedSale(note, creditCategory, customer, {{product, 1, 5, 2}}), &d).sale.isNull());
        database.commit();
        dbCursor<Setting> settings;
        settings.select();
        EXPECT_EQ(settings.get()->soID, 702 - (note == 900));
        EXPECT_EQ(settings.get()->deliveryID, note + 1);
    }
}

// The header edit moves the drawer by the lines' amount, and the points of a sale with returns
// by its amount less the returns: the old customer lost the returns already.
TEST_F(StoredSales, HeaderEditMovesTheLinesAmountLessReturns) {
    decimalLength = 0;
    const auto first = addCustomer("C1", "陳大文", 100);
    const auto second = addCustomer("C2", "李小明", 0);
    const double amount = 5;  // 1.5 x 3.33 shown at 0 decimals
    const SaleOrder order = unsavedSale(300, cashCategory, first, {{product, 1.5f, 3.33f, 2}});
    const auto ref = storeSale(order, nullptr).sale;
    database.commit();
    setDrawer(0);
    addReturn(ref, 0.5f, 3.33f);
    const double returned = 2;  // 0.5 x 3.33 shown at 0 decimals
    {
        dbCursor<Customer> customers(dbAnyCursor::dbCursorForUpdate);
        customers.at(first)->mark -= returned;  // as the return took it
        customers.update();
        database.commit();
    }

    SaleHeader header{creditCategory, second, {}, "改了"};
    changeSaleHeader(ref, header);
    database.commit();
    EXPECT_NEAR(drawer(), -amount, 1e-9);
    EXPECT_NEAR(markOf(first), 100, 1e-9);
    EXPECT_NEAR(markOf(second), amount - returned, 1e-9);
    const SaleOrder stored = saleOf(ref);
    EXPECT_EQ(stored.customer, second);
    EXPECT_EQ(stored.category, creditCategory);
    EXPECT_STREQ(stored.remark, "改了");
}

// A void takes the sale's value from the points, never below 0; the restore gives back exactly
// what was taken, so the points end where they began.
TEST_F(StoredSales, VoidFloorsThePointsAndTheRestoreGivesBackWhatItTook) {
    struct Case {
        double markBefore;
        double markVoided;
    };
    const double amount = 2 * double(4.5f);  // 9
    const Case cases[] = {
        {100, 91},  // enough points: the whole value
        {3, 0},     // fewer: down to 0, 3 taken
        {0, 0},
        {-5, -5},   // below 0 already (a return took them): nothing taken, nothing given
    };
    int32_t number = 400;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markBefore);
        const auto customer = addCustomer("C", "客", c.markBefore);
        const auto ref = storeSale(unsavedSale(++number, cashCategory, customer, {{product, 2, 4.5f, 2}}), nullptr).sale;
        database.commit();
        ASSERT_NEAR(markOf(customer), c.markBefore + amount, 1e-9);
        // The points as they stand at the void (spent or returned since the sale).
        {
            dbCursor<Customer> customers(dbAnyCursor::dbCursorForUpdate);
            customers.at(customer)->mark = c.markBefore;
            customers.update();
            database.commit();
        }
        const double drawerBefore = drawer();
        voidStoredSale(ref);
        database.commit();
        EXPECT_NEAR(markOf(customer), c.markVoided, 1e-9);
        EXPECT_NEAR(drawer(), drawerBefore - amount, 1e-9);
        restoreStoredSale(ref);
        database.commit();
        EXPECT_NEAR(markOf(customer), c.markBefore, 1e-9);
        EXPECT_NEAR(drawer(), drawerBefore, 1e-9);
        EXPECT_EQ(saleOf(ref).markNotTaken, 0);
    }
    // A sale voided before the void kept what it could not take gets its whole value back,
    // as it always did.
    const auto customer = addCustomer("D", "舊", 0);
    const auto old = addSale({500, at(5, 9, 0), cashCategory, customer, "", true, {{product, 2, 4.5f, 2}}});
    restoreStoredSale(old);
    database.commit();
    EXPECT_NEAR(markOf(customer), amount, 1e-9);
}

// Units coming back or going out again at a line's cost never leave a negative or endless
// average, however far the line's cost lies from the stock's.
TEST_F(StoredSales, VoidAndRestoreNeverStoreANegativeCost) {
    struct Case {
        double stock;
        double average;
        float cost;
        bool voided;  // the sale stands voided, and is restored; else it is voided
    };
    const Case cases[] = {
        {2, 1, 100, true},      // out at 100 from 2 units worth 1: (2 - 100) / 1
        {-0.5, 10, 1, false},   // back into owed stock: (-5 + 1) / 0.5
        {-1, 10, 1, false},     // back to nothing
        {0, 5, 1e6f, true},     // out of nothing
    };
    int32_t number = 600;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stock);
        {
            dbCursor<Product> products(dbAnyCursor::dbCursorForUpdate);
            Product* p = products.at(product);
            p->totalQuantity = c.stock;
            p->averagePrice = c.average;
            products.update();
            database.commit();
        }
        const auto ref = addSale({++number, at(5, 9, 0), creditCategory, {}, "", c.voided, {{product, 1, 5, c.cost}}});
        if (c.voided)
            restoreStoredSale(ref);
        else
            voidStoredSale(ref);
        database.commit();
        const Product p = productOf(product);
        EXPECT_NEAR(p.totalQuantity, c.stock + (c.voided ? -1 : 1), 1e-9);
        EXPECT_TRUE(std::isfinite(p.averagePrice));
        EXPECT_GE(p.averagePrice, 0);
    }
}

}  // namespace
}  // namespace saleTest
