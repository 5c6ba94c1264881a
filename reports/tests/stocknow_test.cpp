// The stock as of now: documents dated after now are taken back out of the stored stock by
// what each line put in, voided documents count for nothing, today's documents stand.
#include "reportfixture.h"

#include "stocknow.h"

using namespace reportTest;

namespace {

// Fixture for reading a product's stock as of the fixture clock, with a helper that reshapes a
// purchase order made by the shared purchase helper.
class StockNow : public ReportFixture {
  protected:
    // Gathers every move dated after the clock's stamp, then has stockAt take them back out of the
    // product's stored record. The product must exist, since its cursor record is read directly.
    StockAt now(dbReference<Product> p) {
        const auto moves = movesAfter(stampOf(env.clock));
        dbCursor<Product> products;
        return stockAt(p.objectId(), *products.at(p), moves);
    }
    // Only the order's first line changes: its ordered and received quantities are overwritten.
    // The order is also linked to link, which stays null when no link is given.
    void setOrdered(dbReference<PurchaseOrder> po, float ordered, float received, dbReference<SaleOrder> link = {}) {
        dbCursor<PurchaseOrder> orders(dbAnyCursor::dbCursorForUpdate);
        PurchaseOrder* o = orders.at(po);
        dbCursor<PurchaseItem> lines(dbAnyCursor::dbCursorForUpdate);
        PurchaseItem* line = lines.at(o->purchaseItems[0]);
        line->ordered = ordered;
        line->quantity = received;
        lines.update();
        o->so = link;
        orders.update();
    }
};

// Each case gets a fresh product with stored stock 10 at cost 5, so 50 in all. Each expected pair
// is those numbers moved by the undone lines: a sale of 3 at line cost 4 gives 13 and 50 + 12 =
// 62, and 4 received at price 2 give 6 and 50 - 8 = 42.
TEST_F(StockNow, LaterDocumentsAreUndoneByWhatTheyPutIn) {
    const auto c = productCategory("飲品");
    const auto cash = saleCategory("現金");
    const auto tomorrow = at(2026, 3, 6, 9);
    struct Case {
        const char* what;
        std::function<void(dbReference<Product>)> record;
        double quantity;
        double cost;
    };
    const Case cases[] = {
        {"a sale of 3 tomorrow on stock 10 at line cost 4",
         [&](dbReference<Product> p) { sale(1, tomorrow, {{p, 3, 9, 4}}, cash); }, 13, 50 + 12},
        {"an order of 10 with 4 received tomorrow",
         [&](dbReference<Product> p) { setOrdered(purchase(1, tomorrow, {{p, 10, 2, 0}}), 10, 4); }, 6, 50 - 8},
        {"the same order linked to a sale",
         [&](dbReference<Product> p) {
             // This sale predates now and stands. Because the order is linked to it, the undo
             // takes out the 10 ordered rather than the 4 received, giving 0 and 50 - 10 × 2.
             const auto so = sale(2, at(2026, 3, 1), {{p, 10, 9, 5}}, cash);
             setOrdered(purchase(2, tomorrow, {{p, 10, 2, 0}}), 10, 4, so);
         },
         0, 50 - 20},
        {"a correction of +2 tomorrow",
         [&](dbReference<Product> p) {
             // A correction of +2 at average price 5 is undone as -2 and -10, giving 8 and 40.
             Stock s;
             s.transDate = tomorrow;
             s.product = p;
             s.quantity = 2;
             s.averagePrice = 5;
             s.remark = texts.add("");
             insert(s);
         },
         8, 40},
        {"a return of 1 tomorrow",
         [&](dbReference<Product> p) {
             // Only the return is after now. Undoing it takes back the 1 it put in at 5, giving 9
             // and 45.
             const auto so = sale(3, at(2026, 3, 1), {{p, 2, 9, 5}}, cash);
             saleReturn(so, tomorrow, {{p, 1, 9, 5}});
         },
         9, 45},
        {"voided documents tomorrow",
         [&](dbReference<Product> p) {
             sale(4, tomorrow, {{p, 3, 9, 4}}, cash, {}, {}, "", true);
             purchase(3, tomorrow, {{p, 5, 2, 0}}, {}, true);
         },
         10, 50},
        {"documents of earlier today and a second after now",
         [&](dbReference<Product> p) {
             // Sale 5 is earlier today and stands. Sale 6 is one second after the clock, so its 1
             // at cost 4 comes back, giving 11 and 54.
             sale(5, at(2026, 3, 5, 10), {{p, 3, 9, 4}}, cash);
             sale(6, at(2026, 3, 5, 14, 30, 1), {{p, 1, 9, 4}}, cash);
         },
         11, 54},
    };
    int n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Ids P1, P2 and so on keep the cases' products apart. The commit that follows lets the
        // read cursors see the case's records.
        const auto p = product(("P" + std::to_string(++n)).c_str(), k.what, c, 10, 5);
        k.record(p);
        database.commit();
        const StockAt s = now(p);
        EXPECT_DOUBLE_EQ(s.quantity, k.quantity);
        EXPECT_DOUBLE_EQ(s.cost, k.cost);
        database.rollback();
    }
}

}  // namespace
