// Purchase stock posting: the moving-average cost of receipts and reversals, merging of
// equal lines, and the lines of an order linked to a sale.
#include "purchasefixture.h"

#include <cmath>
#include <limits>

#include "averagecost.h"
#include "purchaseposting.h"

namespace {

class PurchasePosting : public PurchaseTest {
  protected:
    PurchaseItem lineOf(dbReference<Product> product, float ordered, float received, float price) {
        PurchaseItem line;
        line.ordered = ordered;
        line.quantity = received;
        line.price = price;
        line.product = product;
        return line;
    }
};

// One product per case: its stock and cost, one line posted, its stock and cost afterwards.
struct CostCase {
    const char* what;
    double stock, cost;
    enum { receiveLine, removeLine } op;
    float quantity, price;
    double stockAfter, costAfter;
};

TEST_F(PurchasePosting, ReceiptsAndReversalsKeepTheMovingAverageCost) {
    const CostCase cases[] = {
        {"10 at 5 plus 10 at 8", 10, 5, CostCase::receiveLine, 10, 8, 20, 6.5},
        {"no stock takes the line price", 0, 5, CostCase::receiveLine, 4, 8, 4, 8},
        {"stock owed takes the line price", -3, 5, CostCase::receiveLine, 4, 8, 1, 8},
        {"-5 plus 5 comes to nothing at the line price", -5, 5, CostCase::receiveLine, 5, 8, 0, 8},
        {"5 plus a negative line of -5", 5, 5, CostCase::receiveLine, -5, 8, 0, 8},
        {"nothing received changes nothing", 5, 5, CostCase::receiveLine, 0, 8, 5, 5},
        {"removing a line of nothing keeps the cost of stock on hand", 5, 5,
         CostCase::removeLine, 0, 8, 5, 5},
        {"removing a line of nothing at no stock takes its price", 0, 5, CostCase::removeLine, 0,
         8, 0, 8},
        {"removing a line of nothing at stock owed takes its price", -2, 5,
         CostCase::removeLine, 0, 8, -2, 8},
        {"removing all of the stock takes the line price", 4, 5, CostCase::removeLine, 4, 8, 0,
         8},
        {"removing 10 at 8 from 20 at 6.5", 20, 6.5, CostCase::removeLine, 10, 8, 10, 5},
        // (5 x 12.857 - 4 x 20) / 1 would be a cost of -15.715.
        {"a reversal whose average would go below nothing takes the line price", 5, 12.857,
         CostCase::removeLine, 4, 20, 1, 20},
    };
    int n = 0;
    for (const CostCase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto product = addProduct({text(std::to_string(++n).c_str()), c.stock, c.cost, 99});
        if (c.op == CostCase::receiveLine) {
            const auto posted = postPurchaseLine({}, {}, lineOf(product, c.quantity, c.quantity, c.price));
            EXPECT_EQ(posted.outcome, PurchaseLinePosting::added);
        } else {
            const auto item = insert(lineOf(product, c.quantity, c.quantity, c.price));
            removePurchaseLine(item, {});
            EXPECT_FALSE(database.isLiveRecordId(item.objectId()));
        }
        const Product p = productOf(product);
        EXPECT_NEAR(p.totalQuantity, c.stockAfter, 1e-9);
        EXPECT_NEAR(p.averagePrice, c.costAfter, 1e-9);
    }
}

// The one function under every cost: what it falls back to, whoever calls it.
TEST(MovedAverageCost, NeverNegativeNorNotFinite) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        double stock, average, quantity, cost;
        AverageFrom from;
        double expected;
    };
    const Case cases[] = {
        {"a sale restored out of 5 at 12.857: 4 at 20", 5, 12.857, -4, 20, AverageFrom::anyStock,
         7},
        {"a sale given back into stock owed averages over it", -5, 3, 10, 4, AverageFrom::anyStock,
         5},
        {"a stored cost that is not a number", 5, nan, 5, 4, AverageFrom::anyStock, 7},
        {"an infinite stored cost", 5, inf, 5, 4, AverageFrom::stockOnHand, 7},
        {"a correction taken back at the average keeps it exactly", 7.3, 0.1, -2.1, 0.1,
         AverageFrom::anyStock, 0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(movedAverageCost(c.stock, c.average, c.quantity, c.cost, 7, c.from), c.expected);
    }
}

TEST_F(PurchasePosting, EqualPricesMergeAndTheMergedLineComesOutAsItWentIn) {
    const auto product = addProduct({"P1", 10, 5});
    const auto first = postPurchaseLine({}, {}, lineOf(product, 2, 2, 10.00f));
    ASSERT_EQ(first.outcome, PurchaseLinePosting::added);
    std::vector<dbReference<PurchaseItem>> lines{first.item};

    const auto merged = postPurchaseLine(lines, {}, lineOf(product, 3, 3, 10.004f));
    EXPECT_EQ(merged.outcome, PurchaseLinePosting::merged);
    EXPECT_EQ(merged.item, first.item);
    const PurchaseItem line = recordOf(first.item);
    EXPECT_FLOAT_EQ(line.ordered, 5);
    EXPECT_FLOAT_EQ(line.quantity, 5);
    EXPECT_FLOAT_EQ(line.price, 10.00f);

    const auto apart = postPurchaseLine(lines, {}, lineOf(product, 1, 0, 10.01f));
    EXPECT_EQ(apart.outcome, PurchaseLinePosting::added);
    EXPECT_NE(apart.item, first.item);

    // Posted at the stored line's price, so taking the line back leaves the stock and cost of
    // before the first entry.
    removePurchaseLine(first.item, {});
    const Product p = productOf(product);
    EXPECT_NEAR(p.totalQuantity, 10, 1e-9);
    EXPECT_NEAR(p.averagePrice, 5, 1e-9);
    EXPECT_TRUE(fileConsistent());
}

TEST_F(PurchasePosting, LinkedOrderGivesTheSoldUnitsBackAtTheSaleCost) {
    const auto product = addProduct({"P1", 7, 6});
    const auto other = addProduct({"P2", 1, 1});
    const auto sale = addSale(501, {{other, 1, 1}, {product, 3, 4}});
    const dbReference<SaleItem> saleLine = recordOf(sale).saleItems[1];

    // Whatever was received, the sold 3 come back at the sale's cost 4.
    for (const float received : {0.0f, 1.0f}) {
        SCOPED_TRACE(received);
        const auto posted = postPurchaseLine({}, sale, lineOf(product, 3, received, 5));
        ASSERT_EQ(posted.outcome, PurchaseLinePosting::added);
        Product p = productOf(product);
        EXPECT_NEAR(p.totalQuantity, 10, 1e-9);
        EXPECT_NEAR(p.averagePrice, 5.4, 1e-9);  // (7 x 6 + 3 x 4) / 10
        EXPECT_FLOAT_EQ(recordOf(saleLine).averagePrice, 5);

        // A second entry at an equal price would merge, and a quantity the sale never sold
        // matches nothing: both refused, nothing changed.
        const auto before = std::make_pair(productOf(product).totalQuantity, recordOf(saleLine).averagePrice);
        const int items = countOf<PurchaseItem>();
        EXPECT_EQ(postPurchaseLine({posted.item}, sale, lineOf(product, 3, 3, 5.001f)).outcome,
                  PurchaseLinePosting::refused);
        EXPECT_EQ(postPurchaseLine({posted.item}, sale, lineOf(product, 2, 2, 6)).outcome,
                  PurchaseLinePosting::refused);
        EXPECT_EQ(countOf<PurchaseItem>(), items);
        EXPECT_EQ(std::make_pair(productOf(product).totalQuantity, recordOf(saleLine).averagePrice), before);

        // Removing it takes the 3 out again at the sale line's cost (now 5) and costs the
        // sale line at the product's new average.
        removePurchaseLine(posted.item, sale);
        p = productOf(product);
        EXPECT_NEAR(p.totalQuantity, 7, 1e-9);
        EXPECT_NEAR(p.averagePrice, (54.0 - 15) / 7, 1e-6);
        EXPECT_FLOAT_EQ(recordOf(saleLine).averagePrice, float(p.averagePrice));
        setStock(product, 7, 6);
        change<SaleItem>(saleLine, [](SaleItem& s) { s.averagePrice = 4; });
    }
}

TEST_F(PurchasePosting, TwoEqualSaleLinesAreEachLinkedOnceAndGivenBackOnce) {
    // The sale took 3 twice, each costed 4, from a stock now 7 at 6.
    const auto product = addProduct({"P1", 7, 6});
    const auto sale = addSale(502, {{product, 3, 4}, {product, 3, 4}});
    const dbReference<SaleItem> first = recordOf(sale).saleItems[0];
    const dbReference<SaleItem> second = recordOf(sale).saleItems[1];

    // Each line takes the next sale line, even at an equal price; a third finds none left.
    const auto a = postPurchaseLine({}, sale, lineOf(product, 3, 0, 5));
    ASSERT_EQ(a.outcome, PurchaseLinePosting::added);
    const auto b = postPurchaseLine({a.item}, sale, lineOf(product, 3, 0, 5));
    ASSERT_EQ(b.outcome, PurchaseLinePosting::added);
    EXPECT_EQ(postPurchaseLine({a.item, b.item}, sale, lineOf(product, 3, 0, 5)).outcome,
              PurchaseLinePosting::refused);
    EXPECT_EQ(matchingSaleLine(a.item, sale, {a.item, b.item}), first);
    EXPECT_EQ(matchingSaleLine(b.item, sale, {a.item, b.item}), second);
    EXPECT_NEAR(productOf(product).totalQuantity, 13, 1e-9) << "both sale lines given back";
    EXPECT_NEAR(productOf(product).averagePrice, (42.0 + 12 + 12) / 13, 1e-6);

    // The second line at 7: only its own sale line is costed so.
    changePurchaseLine(b.item, sale, 3, 0, 7, {a.item, b.item});
    EXPECT_FLOAT_EQ(recordOf(first).averagePrice, 5);
    EXPECT_FLOAT_EQ(recordOf(second).averagePrice, 7);

    // Removing the first takes its 3 out at 5; the second line now stands for the first sale
    // line and costs it at 7, and the sale line no line stands for takes the average.
    const double value = 42.0 + 12 + 12;  // the stock's value with both sale lines back
    removePurchaseLine(a.item, sale, {a.item, b.item});
    Product p = productOf(product);
    EXPECT_NEAR(p.totalQuantity, 10, 1e-9);
    EXPECT_NEAR(p.averagePrice, (value - 15) / 10, 1e-6);
    EXPECT_FLOAT_EQ(recordOf(first).averagePrice, 7);
    EXPECT_FLOAT_EQ(recordOf(second).averagePrice, float(p.averagePrice));
    EXPECT_EQ(matchingSaleLine(b.item, sale, {b.item}), first);

    // And removing the second takes its 3 out at 7: what was taken is all back out.
    removePurchaseLine(b.item, sale, {b.item});
    p = productOf(product);
    EXPECT_NEAR(p.totalQuantity, 7, 1e-9);
    EXPECT_NEAR(p.averagePrice, (value - 15 - 21) / 7, 1e-6);
    EXPECT_FLOAT_EQ(recordOf(first).averagePrice, float(p.averagePrice));
    EXPECT_EQ(countOf<PurchaseItem>(), 0);
    EXPECT_TRUE(fileConsistent());
}

}  // namespace
