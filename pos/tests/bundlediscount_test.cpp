// Bundle offers on a sale: the matching over lines as a table of cases, then the sale screen
// with offers stored, the lines it reprices and splits, and the sale as saved.
#include "salefixture.h"

#include <QStringList>
#include <string>

#include "bundlediscount.h"

using namespace saleTest;

namespace {

// "condition@line:units", with "+" for a split, takes separated by spaces.
std::string describe(const std::vector<BundleTake>& takes) {
    std::string text;
    for (const BundleTake& t : takes) {
        if (!text.empty()) text += ' ';
        text += std::to_string(t.condition) + '@' + std::to_string(t.line) + ':' +
                QString::number(t.units).toStdString() + (t.split ? "+" : "");
    }
    return text;
}

// Each case gives the sale's lines, the offers newest first, the index of the offer
// chooseBundleOffer must return (-1 for none) and its takes as describe writes them; the case name
// is attached to every failing expectation.
TEST(BundleOfferMatching, Cases) {
    const dbReference<Product> a(101), b(102), c(103);
    const dbReference<ProductCategory> fruit(201), tea(202);
    // Products a and b belong to the fruit category and c to tea; available is what the line can
    // still give, and the "priced lines give nothing" case shows that zero or negative gives
    // nothing.
    auto line = [&](dbReference<Product> p, double available) {
        return BundleLine{p, p == c ? tea : fruit, available};
    };
    // A condition on one product leaves the category empty, and anyOf does the opposite. The price
    // only tells offers apart, as in "newest of two that fit".
    auto of = [](dbReference<Product> p, double units, double price = 30) {
        return BundleCondition{{}, p, units, price};
    };
    auto anyOf = [](dbReference<ProductCategory> k, double units, double price = 30) {
        return BundleCondition{k, {}, units, price};
    };
    struct Case {
        const char* name;
        std::vector<BundleLine> lines;
        std::vector<std::vector<BundleCondition>> offers;  // newest first
        int chosen;                                        // -1: none
        std::string takes;
    };
    const std::vector<Case> cases = {
        {"met exactly", {line(a, 2)}, {{of(a, 2)}}, 0, "0@0:2"},
        {"more units than needed: split", {line(a, 3)}, {{of(a, 2)}}, 0, "0@0:2+"},
        {"met twice: taken once", {line(a, 4)}, {{of(a, 2)}}, 0, "0@0:2+"},
        {"not met", {line(a, 1), line(b, 5)}, {{of(a, 2)}}, -1, ""},
        {"over several lines", {line(a, 1), line(b, 1), line(a, 1), line(a, 1)},
         {{of(a, 2)}}, 0, "0@0:1 0@2:1"},
        {"last line split", {line(a, 1), line(a, 3)}, {{of(a, 2)}}, 0, "0@0:1 0@1:1+"},
        {"priced lines give nothing", {line(a, 0), line(a, 1), line(a, -2)}, {{of(a, 2)}}, -1, ""},
        {"product and any of its category", {line(a, 1), line(b, 1)},
         {{of(a, 1), anyOf(fruit, 1)}}, 0, "0@0:1 1@1:1"},
        {"a line serves one condition", {line(a, 1)}, {{of(a, 1), anyOf(fruit, 1)}}, -1, ""},
        {"rest of a split line serves the next condition", {line(a, 3)},
         {{of(a, 1), anyOf(fruit, 1)}}, 0, "0@0:1+ 1@0:1+"},
        {"category elsewhere does not count", {line(a, 1), line(c, 1)},
         {{of(a, 1), anyOf(fruit, 1)}}, -1, ""},
        // Conditions take lines first come, first served: a category condition before the
        // product condition may use the product's own line.
        {"category condition first", {line(a, 1), line(b, 1)},
         {{anyOf(fruit, 1), of(a, 1)}}, -1, ""},
        {"newest of two that fit", {line(a, 4)}, {{of(a, 2, 35)}, {of(a, 2, 40)}}, 0, "0@0:2+"},
        {"newest does not fit, older does", {line(a, 2)}, {{of(a, 3)}, {of(a, 2)}}, 1, "0@0:2"},
        {"condition of no units never fits", {line(a, 2)}, {{of(a, 0)}, {of(a, -1)}, {of(a, 1)}},
         2, "0@0:1+"},
        {"fractional units", {line(a, 0.1), line(a, 0.2)}, {{of(a, double(0.3f))}}, 0,
         "0@0:0.1 0@1:0.2"},
        {"offer without conditions", {line(a, 1)}, {{}}, 0, ""},
    };
    for (const Case& k : cases) {
        std::vector<BundleOffer> offers;
        // Each offer gets an empty first member and its conditions; choice->offer is compared with
        // the offer's position in this vector, where position 0 is the newest.
        for (const auto& conditions : k.offers) offers.push_back({{}, conditions});
        const std::optional<BundleChoice> choice = chooseBundleOffer(k.lines, offers);
        // A case that expects no offer stops here, since there are no takes to compare.
        if (k.chosen < 0) {
            EXPECT_FALSE(choice) << k.name;
            continue;
        }
        ASSERT_TRUE(choice) << k.name;
        EXPECT_EQ(int(choice->offer), k.chosen) << k.name;
        EXPECT_EQ(describe(choice->takes), k.takes) << k.name;
    }
}

// The bundle discounts are installed after the shop fixture is set up, so the screen opened in
// each test applies offers as lines are scanned.
class BundleSale : public SaleShop {
  protected:
    void SetUp() override {
        SaleShop::SetUp();
        installBundleDiscounts();
    }

    struct Row {
        dbReference<Product> product;
        dbReference<ProductCategory> category;  // for any product of it when product is null
        float quantity;
        float price;
    };
    // One DiscountItem per row, a null product meaning any product of the row's category; the
    // offer is committed so that the screen opened afterwards finds it.
    void addOffer(int32_t number, const char* name, const std::vector<Row>& rows) {
        PackageDiscount offer;
        offer.id = number;
        offer.name = texts.add(name);
        for (const Row& r : rows) {
            DiscountItem item;
            item.product = r.product;
            item.category = r.category;
            item.quantity = r.quantity;
            item.price = r.price;
            offer.items.append(insert(item));
        }
        insert(offer);
        database.commit();
    }

    // The grid's quantity, unit price, amount, net amount and discount of row.
    QString row(int r) const {
        QStringList cells;
        // Columns 4 to 9 of the line grid; column 9 holds the discount percent by default and the
        // net price under priceDisplayDiscounted.
        for (int col : {4, 5, 6, 7, 8, 9}) cells << cell(col, r);
        return cells.join(' ');
    }
};

// Apple lists at 50 with an offer of 2 for 40 each. Scanning 3 leaves 1 at 50 and splits off 2 at
// 40: amount 100, net 80, 20% off, for a total of 50 + 80 = 130.
TEST_F(BundleSale, OfferForFewerUnitsThanTheLineSplitsItAndTheSaleIsStoredSo) {
    const auto apple = addProduct({"A", 50, 10, 31, 0, {}, 0, 0, 0, "富士蘋果"});
    addOffer(101, "蘋果兩個特價", {{apple, {}, 2, 40}});
    changeSetting([](Setting& s) { s.soID = 500; });
    open();
    screen->id->setText(QStringLiteral("500"));
    scan(QStringLiteral("A"), QStringLiteral("3"));

    ASSERT_EQ(screen->lineCount(), 2);
    EXPECT_EQ(row(1), "1 50.00 50.00 50.00 50.00 0%");
    EXPECT_EQ(row(2), "2 50.00 100.00 80.00 80.00 20%");
    EXPECT_EQ(cell(1, 2), QStringLiteral("A"));
    EXPECT_EQ(cell(2, 2), QStringLiteral("富士蘋果"));
    EXPECT_EQ(cell(3, 2), QStringLiteral("個"));
    EXPECT_EQ(cell(10, 2), QStringLiteral("雜貨"));
    EXPECT_EQ(total(), QStringLiteral("130.00"));
    EXPECT_EQ(screen->receive->text(), QStringLiteral("130.00"));
    EXPECT_EQ(screen->totalCount->text(), QStringLiteral("3"));
    EXPECT_DOUBLE_EQ(stockOf(apple), 7);  // only moved between lines

    // A fourth apple merges into the line at the list price, which then fills the offer
    // again as a whole: repriced, its amount column left at the list price.
    scan(QStringLiteral("A"));
    ASSERT_EQ(screen->lineCount(), 2);
    EXPECT_EQ(row(1), "2 50.00 100.00 80.00 80.00 20%");
    EXPECT_EQ(total(), QStringLiteral("160.00"));

    // The rollback drops only what is still uncommitted, so the sale found afterwards is the one
    // the save committed.
    screen->saveActionExecute();
    database.rollback();
    dbCursor<SaleOrder> sales;
    ASSERT_EQ(sales.select(), 1);
    const SaleOrder sale = *sales.get();
    ASSERT_EQ(sale.saleItems.length(), 2u);
    dbCursor<SaleItem> lines;
    std::vector<std::pair<float, float>> stored;
    for (size_t i = 0; i < sale.saleItems.length(); ++i) {
        const SaleItem* line = lines.at(sale.saleItems[i]);
        stored.push_back({line->quantity, line->price});
        EXPECT_FLOAT_EQ(line->averagePrice, 31);
        EXPECT_EQ(line->product, apple);
    }
    // Both stored lines are at the offer price: the merged first line of 2 and the split line of
    // 2.
    EXPECT_EQ(stored, (std::vector<std::pair<float, float>>{{2, 40}, {2, 40}}));
    // Four apples have been sold from the stock of 10.
    EXPECT_DOUBLE_EQ(stockOf(apple), 6);
}

// Offer 101 needs an apple plus any fruit. With only the apple and the tea scanned, no offer is
// filled, because the apple line can serve one condition only. The banana fills it: apple 50 → 30
// (40%), banana 40 → 30 (25%), tea untouched at 40, for a total of 30 + 40 + 30 = 100.
TEST_F(BundleSale, ProductAndCategoryOfferIsAppliedWhenItsLastLineIsScanned) {
    ProductCategory fruitCategory;
    fruitCategory.name = texts.add("水果");
    fruitCategory.initString = texts.add("");
    const auto fruit = insert(fruitCategory);
    const auto apple = addProduct({"A", 50, 10, 0, 0, {}, 0, 0, 0, "蘋果"});
    const auto banana = addProduct({"B", 40, 10, 0, 0, {}, 0, 0, 0, "香蕉"});
    addProduct({"T", 40, 10, 0, 0, {}, 0, 0, 0, "烏龍茶"});  // of the shop's other category
    for (auto ref : {apple, banana}) {
        dbCursor<Product> products(dbAnyCursor::dbCursorForUpdate);
        products.at(ref)->category = fruit;
        products.update();
    }
    addOffer(101, "水果組合", {{apple, {}, 1, 30}, {{}, fruit, 1, 30}});
    // A newer offer the sale cannot fill, and one the tea line alone cannot fill, which is
    // no candidate for the fruit.
    addOffer(102, "蘋果三個", {{apple, {}, 3, 20}});
    addOffer(103, "茶", {{{}, categoryRef, 2, 1}});
    open();

    scan(QStringLiteral("A"));
    scan(QStringLiteral("T"));
    EXPECT_EQ(row(1), "1 50.00 50.00 50.00 50.00 0%");
    EXPECT_EQ(total(), QStringLiteral("90.00"));

    scan(QStringLiteral("B"));
    ASSERT_EQ(screen->lineCount(), 3);
    EXPECT_EQ(row(1), "1 50.00 50.00 30.00 30.00 40%");
    EXPECT_EQ(row(2), "1 40.00 40.00 40.00 40.00 0%");
    EXPECT_EQ(row(3), "1 40.00 40.00 30.00 30.00 25%");
    EXPECT_EQ(total(), QStringLiteral("100.00"));
    // The stored prices carry the offer, while the grid's price column keeps the list price.
    EXPECT_FLOAT_EQ(lineOf(1).price, 30);
    EXPECT_FLOAT_EQ(lineOf(3).price, 30);

    // Repriced lines are taken no more: another apple stays at the list price.
    scan(QStringLiteral("A"));
    EXPECT_EQ(row(4), "1 50.00 50.00 50.00 50.00 0%");
    EXPECT_EQ(total(), QStringLiteral("150.00"));
}

// Under priceDisplayDiscounted, the offer line's unit price shows the net 40 and its amount is 2 ×
// 40 = 80, where the default display would show the list price and 100.
TEST_F(BundleSale, NetPricesShownAndDiscountAsNetPrice) {
    const auto apple = addProduct({"A", 50, 10, 0, 0, {}, 0, 0, 0, "蘋果"});
    addOffer(101, "蘋果兩個特價", {{apple, {}, 2, 40}});
    changeSetting([](Setting& s) { s.priceDisplay = priceDisplayDiscounted; });
    open();
    ASSERT_TRUE(screen->priceDisplay);
    // The test writes the header of column 9 itself.
    screen->itemList->setCell(9, 0, QStringLiteral("折實價"));
    scan(QStringLiteral("A"), QStringLiteral("3"));
    EXPECT_EQ(row(1), "1 50.00 50.00 50.00 50.00 50.00");
    EXPECT_EQ(row(2), "2 40.00 80.00 80.00 80.00 40.00");
    EXPECT_EQ(total(), QStringLiteral("130.00"));
}

}  // namespace
