// The sale screen's price arithmetic: quantity breaks, ten-cent rounding, surcharge and
// percentage discount, on the cases where a wrong digit costs the shop or the customer.
#include "salepricing.h"

#include <gtest/gtest.h>

#include <cmath>

#include "moneytext.h"

namespace {

const std::vector<QuantityBreak> threeForTenFiveForFifteen = {{3, 10}, {5, 15}};

TEST(QuantityBreaks, LargestBreakRepeatsExactMatchEndsRestAtListPrice) {
    struct Case {
        double quantity;
        double total;
    };
    // List price 4: 7 = 5 for 15 + 2 at 4; 10 = 5 + 5; 8 = 5 + 3 (exact); 13 = 5 + 5 + 3.
    const Case cases[] = {{1, 4}, {2, 8},  {3, 10}, {4, 14}, {5, 15},
                          {7, 23}, {8, 25}, {10, 30}, {13, 40}};
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(quantityBreakUnitPrice(threeForTenFiveForFifteen, c.quantity, 4),
                         c.total / c.quantity)
            << c.quantity << " units";
    }
}

TEST(QuantityBreaks, NoQuantityAndEmptyBreaksNeverDivideByZeroOrLoop) {
    EXPECT_DOUBLE_EQ(quantityBreakUnitPrice(threeForTenFiveForFifteen, 0, 4), 4);
    EXPECT_DOUBLE_EQ(quantityBreakUnitPrice(threeForTenFiveForFifteen, 0.004, 4), 4);
    EXPECT_DOUBLE_EQ(quantityBreakUnitPrice({}, 6, 4), 4);
    // A break of no units would never shrink what is left to price.
    EXPECT_DOUBLE_EQ(quantityBreakUnitPrice({{0, 1}, {0.005, 2}}, 3, 4), 4);
    // A negative quantity (a line given back) is charged at the list price.
    EXPECT_DOUBLE_EQ(quantityBreakUnitPrice(threeForTenFiveForFifteen, -2, 4), 4);
    EXPECT_FALSE(std::isnan(quantityBreakUnitPrice(threeForTenFiveForFifteen, 0, 4)));
}

TEST(TenCentRounding, FiveUpFourDownNegativeTowardZero) {
    const std::pair<int64_t, int64_t> cases[] = {
        {3433, 3430}, {3435, 3440}, {3439, 3440}, {3430, 3430}, {3434, 3430},
        {0, 0},       {9, 10},      {-3433, -3430}, {-3437, -3430}};
    for (const auto& [cents, rounded] : cases) EXPECT_EQ(roundCentsToTens(cents), rounded) << cents;
}

TEST(Surcharge, RatioAsWholePercentOverTheQuantity) {
    // 100.00 for 3 units at 3 percent: 103.00 / 3 = 34.333, 3433 cents, 34.30.
    EXPECT_NEAR(surchargedUnitPrice(100, 3, 100.0 / 3, 3), 34.30, 1e-9);
    // 2.5 percent is applied as 102.
    EXPECT_NEAR(surchargedUnitPrice(100, 1, 100, 2.5), 102.00, 1e-9);
    // Cents ending in 5 go up, in 4 down.
    EXPECT_NEAR(surchargedUnitPrice(10.05, 1, 10.05, 0), 10.10, 1e-9);
    EXPECT_NEAR(surchargedUnitPrice(10.04, 1, 10.04, 0), 10.00, 1e-9);
}

TEST(Surcharge, LineOfNoQuantitySurchargesItsPriceInsteadOfDividingByZero) {
    const double price = surchargedUnitPrice(0, 0, 20, 10);
    EXPECT_FALSE(std::isnan(price));
    EXPECT_NEAR(price, 22.00, 1e-9);
}

TEST(PercentageDiscount, ShopDecimalsUpToAHundredTenCentsAbove) {
    const int previous = decimalLength;
    decimalLength = 2;
    EXPECT_NEAR(discountedUnitPrice(50, 90), 45, 1e-6);
    EXPECT_NEAR(discountedUnitPrice(120.35f, 90), 108.30, 1e-6);  // 108.315 -> 10831 -> 108.30
    EXPECT_NEAR(discountedUnitPrice(9.99f, 95), 9.49, 1e-6);      // 9.4905 shown as 9.49
    decimalLength = 0;
    EXPECT_NEAR(discountedUnitPrice(9.99f, 95), 9, 1e-6);
    decimalLength = previous;
}

}  // namespace
