// Tests of the money and number text: the program's own rounding (cut to thousandths, then
// half up), every decimals setting, separators, parsing, comparison within a cent, and the
// amounts a 32-bit whole part could not hold.
#include "moneytext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// Quiet NaN and infinity serve as inputs, so the cases can check that non-numbers come out as the
// texts "Nan", "Inf" and "-Inf" instead of digits.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Each test sets the shop's decimals it needs; the next starts from the program's first value.
class MoneyText : public ::testing::Test {
  protected:
    // decimalLength is global, so a setting one test leaves behind would reach the next test;
    // resetting it after each test keeps the cases independent of their order.
    void TearDown() override { decimalLength = -1; }
};

TEST_F(MoneyText, FormatThousandsGroupsFromTheRight) {
    struct Case {
        const char* digits;
        const char* grouped;
    };
    // formatThousands groups a string of digits, not a number, so a 21-digit text groups like a
    // short one; a leading minus is never counted as a digit, so "-123" gains no comma.
    for (Case c : {Case{"", ""}, Case{"1", "1"}, Case{"123", "123"}, Case{"1234", "1,234"},
                   Case{"123456", "123,456"}, Case{"1234567", "1,234,567"},
                   Case{"100000000000000000000", "100,000,000,000,000,000,000"},
                   Case{"-1234", "-1,234"}, Case{"-123", "-123"}}) {
        EXPECT_EQ(formatThousands(c.digits), c.grouped) << c.digits;
    }
}

// Each case is traced as cut then round: 12.345 is cut to 12.345 and half up gives 12.35; 1.005 is
// stored below itself, is cut to 1.004 and so shows 1.00.
TEST_F(MoneyText, FormatRealCutsToThousandthsThenRoundsHalfUp) {
    struct Case {
        double amount;
        int decimals;
        const char* text;
    };
    // Where the cut already leaves zero thousandths (0.0005 cut to 0.000), the result is the bare
    // "0"; a nonzero cut that rounds to zero (-0.004) keeps its decimals as "0.00".
    for (Case c : {
             // two decimals
             Case{2.675, 2, "2.67"},  // stored just below 2.675
             Case{12.345, 2, "12.35"},
             Case{9.999, 2, "10.00"},
             Case{0.001, 2, "0.00"},
             Case{0.0005, 2, "0"},
             Case{-0.0005, 2, "0"},
             Case{-1.234, 2, "-1.23"},
             Case{1.005, 2, "1.00"},
             Case{12.05, 2, "12.05"},
             Case{7, 2, "7.00"},
             // one decimal
             Case{1.25, 1, "1.3"},
             Case{1.96, 1, "2.0"},
             Case{1.04, 1, "1.0"},
             Case{0.96, 1, "1.0"},
             Case{-2.25, 1, "-2.3"},
             // none
             Case{1.5, 0, "2"},
             Case{2.5, 0, "3"},
             Case{0.4999, 0, "0"},
             Case{1234.4, 0, "1234"},
             Case{-2.5, 0, "-3"},
             // numbers of decimals the shop cannot choose
             Case{1.5, 3, "0"},
             Case{1.5, -2, "0"},
             Case{-1.5, 3, "0"},
             // a magnitude that rounds to zero carries no sign
             Case{-0.004, 2, "0.00"},
             Case{-0.04, 1, "0.0"},
             Case{-0.4, 0, "0"},
             // beyond a 32-bit whole part
             Case{2147483647.999, 2, "2147483648.00"},
             Case{2147483648.5, 0, "2147483649"},
             Case{3000000000.25, 1, "3000000000.3"},
             Case{-3000000000.125, 2, "-3000000000.13"},
             Case{1e20, 2, "100000000000000000000.00"},
             Case{-1e20, 0, "-100000000000000000000"},
             // not numbers
             Case{nan, 2, "Nan"},
             Case{inf, 2, "Inf"},
             Case{-inf, 0, "-Inf"},
         }) {
        // The streamed amount and decimals name the failing case, because the loop reports every
        // mismatch under one test.
        EXPECT_EQ(formatReal(c.amount, c.decimals), c.text) << c.amount << " " << c.decimals;
    }
}

TEST_F(MoneyText, FormatRealFollowsTheShopsSetting) {
    struct Case {
        int setting;
        const char* text;
    };
    // -1 is the value before the main window read the settings: two decimals.
    for (Case c : {Case{-1, "1234.57"}, Case{0, "1235"}, Case{1, "1234.6"}, Case{2, "1234.57"},
                   Case{3, "0"}}) {
        // With the setting at -1 or 2, 1234.5678 shows two decimals; at 3 it shows "0", the same
        // as an explicit count the shop cannot choose.
        decimalLength = c.setting;
        EXPECT_EQ(formatReal(1234.5678), c.text) << c.setting;
        // An explicit -1 means the same as leaving the count out: use the shop's setting.
        EXPECT_EQ(formatReal(1234.5678, -1), c.text) << c.setting;
        EXPECT_EQ(formatReal(1234.5678, 1), "1234.6") << "an explicit count wins";
    }
}

TEST_F(MoneyText, FormatMoneyAddsSeparatorsToTheShopsDecimals) {
    struct Case {
        int setting;
        const char* text;
        const char* shown;
    };
    for (Case c : {
             // formatMoney parses the text, rounds it at the shop's decimals and then groups the
             // whole part; so 999.5 at zero decimals first becomes 1000 and only then gets its
             // comma.
             Case{2, "1234567.891", "1,234,567.89"},
             Case{2, "-1234.5", "-1,234.50"},
             Case{-1, "1234.5", "1,234.50"},
             Case{1, "1234.56", "1,234.6"},
             Case{0, "1234.5", "1,235"},
             Case{0, "999.5", "1,000"},
             Case{2, "999.999", "1,000.00"},
             Case{2, "0", "0"},
             Case{2, "0.0009", "0"},
             Case{2, "-0.004", "0.00"},
             Case{2, "123", "123.00"},
             Case{2, " 12 ", "12.00"},
             Case{2, "1e3", "1,000.00"},
             Case{2, "1,234.5", "1,234.50"},  // an already formatted text reads back
             Case{2, "3000000000", "3,000,000,000.00"},
             Case{0, "-3000000000.5", "-3,000,000,001"},
             Case{2, "Nan", "Nan"},
             Case{2, "Inf", "Inf"},
             Case{2, "-Inf", "-Inf"},
         }) {
        decimalLength = c.setting;
        EXPECT_EQ(formatMoney(c.text), c.shown) << c.text << " " << c.setting;
    }
    // Text that parseMoney refuses must surface as a ConversionError; an empty text throws here
    // even though parseMoney("") returns 0 below.
    for (const char* text : {"", "abc", "12a", "1.2.3", "--5"}) {
        EXPECT_THROW(formatMoney(text), ConversionError) << text;
    }
}

TEST_F(MoneyText, RoundRealIsWhatFormatRealShows) {
    struct Case {
        int setting;
        double amount, rounded;
    };
    // roundReal must give back the number formatReal prints; -1.005 is stored just above -1.005,
    // is cut to -1.004 and rounds to -1.0.
    for (Case c : {Case{-1, 2.675, 2.67}, Case{2, 12.345, 12.35}, Case{2, -1.005, -1.0},
                   Case{1, 1.25, 1.3}, Case{0, 2.5, 3}, Case{0, 0.4999, 0}, Case{2, 0.0004, 0},
                   Case{2, 2147483647.999, 2147483648.0}, Case{3, 1.5, 0}}) {
        decimalLength = c.setting;
        EXPECT_EQ(roundReal(c.amount), c.rounded) << c.amount << " " << c.setting;
    }
    // NaN is passed through rather than turned into a number, and -inf comes back unchanged.
    EXPECT_TRUE(std::isnan(roundReal(nan)));
    EXPECT_EQ(roundReal(-inf), -inf);
}

TEST_F(MoneyText, ParseMoneyDropsSeparatorsAndRefusesOtherText) {
    struct Case {
        const char* text;
        double value;
    };
    // Commas are dropped wherever they stand, so "1,2,3" reads as 123; surrounding blanks, a bare
    // ".5" and exponents are accepted.
    for (Case c : {Case{"", 0}, Case{"1,234.50", 1234.5}, Case{"-1,234", -1234}, Case{"1,2,3", 123},
                   Case{" 12.5 ", 12.5}, Case{".5", 0.5}, Case{"1e3", 1000},
                   Case{"3,000,000,000.01", 3000000000.01}}) {
        EXPECT_EQ(parseMoney(c.text), c.value) << c.text;
    }
    // Refused inputs include text that holds only a separator or a blank, every spelling of nan
    // and inf, an exponent past the range of double, and digits outside ASCII.
    for (const char* text :
         {",", " ", "abc", "12a", "1.2.3", "--1", "nan", "Nan", "inf", "-Inf", "1e400", "１２"}) {
        // Only a ConversionError is caught, so any other exception escapes and fails the test; a
        // return without a throw is reported through ADD_FAILURE.
        try {
            parseMoney(text);
            ADD_FAILURE() << "accepted '" << text << "'";
        } catch (const ConversionError& error) {
            EXPECT_EQ(error.text(), text) << "the error names the text as typed";
        }
    }
}

TEST_F(MoneyText, FormatMoney2dpShowsUpToTwoDecimals) {
    // A setting of zero would show at once if formatMoney2dp depended on it, because every
    // expected text below has up to two decimals.
    decimalLength = 0;  // not read
    struct Case {
        double amount;
        const char* text;
    };
    // Two decimals are shown unless both are zero: 12.001 shows "12" and 12.5 shows "12.50". Here
    // 1.005 shows "1.01", whereas formatReal shows "1.00" for the same amount.
    for (Case c :
         {Case{12.001, "12"}, Case{12.5, "12.50"}, Case{12.05, "12.05"}, Case{1.005, "1.01"},
          Case{99.996, "100"}, Case{0.005, "0"}, Case{-0.005, "0"}, Case{-3.456, "-3.46"},
          Case{1.1, "1.10"}, Case{0.01, "0.01"}, Case{-0.01, "-0.01"}, Case{7, "7"},
          Case{3000000000.5, "3000000000.50"}, Case{1e20, "100000000000000000000"},
          Case{nan, "Nan"}, Case{inf, "Inf"}, Case{-inf, "-Inf"}}) {
        EXPECT_EQ(formatMoney2dp(c.amount), c.text) << c.amount;
    }
}

// A number as a real4 field stores it, only while that is finite and below the largest
// value the screens show.
TEST_F(MoneyText, Real4FieldRefusesWhatTheFieldCannotHold) {
    struct Case {
        double value;
        std::optional<float> stored;
    };
    // 999999936 is a value a float holds exactly, and it is stored; 1e9 and its negative are
    // refused, as are values past the float range, NaN and infinity.
    for (Case c : {Case{12.5, 12.5f}, Case{-3, -3.0f}, Case{999999936, 999999936.0f},
                   Case{1e9, std::nullopt}, Case{-1e9, std::nullopt}, Case{1e39, std::nullopt},
                   Case{-1e39, std::nullopt}, Case{1e300, std::nullopt}, Case{nan, std::nullopt},
                   Case{std::numeric_limits<double>::infinity(), std::nullopt}}) {
        EXPECT_EQ(real4Field(c.value), c.stored) << c.value;
    }
}

TEST_F(MoneyText, MoneyEqualWithinACent) {
    struct Case {
        double a, b;
        bool equal;
    };
    // A difference under 0.01 counts as equal, a difference of 0.01 does not, and NaN is never
    // equal, not even to NaN.
    for (Case c : {Case{1.0, 1.009, true}, Case{1.009, 1.0, true}, Case{1.0, 1.01, false},
                   Case{1.01, 1.0, false}, Case{-5, -5.005, true}, Case{0, -0.0099, true},
                   Case{0, 0.02, false}, Case{1e10, 1e10 + 0.001, true}, Case{nan, nan, false},
                   Case{nan, 1, false}}) {
        EXPECT_EQ(moneyEqual(c.a, c.b), c.equal) << c.a << " " << c.b;
    }
}

// Two amounts are the same money when they show the same at the shop's decimals: prices a
// cent apart differ even where real4 puts them a hair under 0.01 apart.
TEST_F(MoneyText, SameMoneyIsTheSameAtTheShopsDecimals) {
    struct Case {
        int setting;
        double a, b;
        bool same;
    };
    // The float prices widen to doubles a hair under 0.01 apart, so moneyEqual would call them
    // equal; rounded at two decimals they are different cents. At zero decimals, 179.11f and
    // 179.12f both become 179.
    for (Case c : {Case{2, 179.11f, 179.12f, false}, Case{2, 1.10f, 1.11f, false},
                   Case{2, 1234.56f, 1234.57f, false}, Case{-1, 9999.98f, 9999.99f, false},
                   Case{2, 10.00, 10.004, true}, Case{2, 10.00, 10.01, false},
                   Case{2, 2.675, 2.67, true}, Case{2, 12.345, 12.35, true},
                   Case{2, -5, -5.004, true}, Case{2, 0, -0.004, true}, Case{2, 0.005, 0, false},
                   Case{1, 1.25, 1.3, true}, Case{1, 1.24, 1.3, false},
                   Case{0, 179.11f, 179.12f, true}, Case{0, 179.49, 179.5, false},
                   Case{0, 2.5, 3, true}, Case{2, nan, 0, true}}) {
        decimalLength = c.setting;
        EXPECT_EQ(sameMoney(c.a, c.b), c.same) << c.a << " " << c.b << " at " << c.setting;
        // This cross-checks every case: sameMoney must agree with comparing the two roundReal
        // results, and it treats a NaN first amount as the same.
        EXPECT_EQ(sameMoney(c.a, c.b), roundReal(c.a) == roundReal(c.b) || std::isnan(c.a))
            << c.a << " " << c.b << " at " << c.setting;
    }
}

// A document's total is the sum of its line amounts as they show, in whole units of the
// shop's decimals.
TEST_F(MoneyText, MoneySumAddsTheLinesAsTheyShow) {
    struct Line {
        float quantity, price;
    };
    struct Case {
        int setting;
        std::vector<Line> lines;
        double total;
    };
    // The expected totals come from rounding each line before adding. At zero decimals, 0.5×179.11
    // gives 89.555 and 0.5×179.12 gives 89.56; each rounds to 90, so the total is 180. At one
    // decimal each line is 89.6 and the total is 179.2.
    const Case cases[] = {
        {2, {{1, 6.175f}, {1, 9.99f}, {1, 139.93f}}, 156.10},  // the rounded sum is 156.09
        {2, {{0.5f, 179.11f}, {0.5f, 179.12f}}, 179.12},        // the unrounded sum 179.115
        {0, {{0.5f, 179.11f}, {0.5f, 179.12f}}, 180},
        {1, {{0.5f, 179.11f}, {0.5f, 179.12f}}, 179.2},
        {2, {{3, 3.33f}, {6, 984.1333f}}, 9.99 + 5904.80},
        {2, {{-2, 179.12f}, {1, 0.004f}}, -358.24},
    };
    for (const Case& c : cases) {
        decimalLength = c.setting;
        MoneySum sum;
        // The quantity is widened to double before the multiply, so each line's product is formed
        // in double and not in float.
        for (const Line& l : c.lines) sum.add(double(l.quantity) * l.price);
        // EXPECT_DOUBLE_EQ allows for the last bits lost when units are turned back into a decimal
        // amount.
        EXPECT_DOUBLE_EQ(sum.value(), c.total) << c.setting;
    }
    decimalLength = 2;
    // At two decimals, a huge amount is expected to stop at 1e17 units and negative infinity to
    // give 0 units, so the int64 conversion never receives an out-of-range value.
    EXPECT_EQ(moneyUnits(1e300), int64_t(1e17));
    EXPECT_EQ(moneyUnits(-inf), 0);
}

}  // namespace
