// Money and number text of the application layer: every amount the program shows, prints or
// reads back goes through these functions. Amounts get the shop's number of decimals and
// thousands separators for display; typed texts are read with the separators removed; two
// amounts are equal when they differ by less than one cent.
//
// The rounding is the program's own and done on integers: the amount is cut to thousandths,
// then rounded half up on that digit (2.675, stored just below, shows 2.67; 1.25 with one
// decimal shows 1.3). It never depends on the platform's float formatting or on the user's
// regional number format: "," is always the thousands separator and "." the decimal point.
// Texts are UTF-8 (in practice ASCII).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "numbertext.h"  // ConversionError

// The shop's number of decimals for amounts: 0, 1 or 2, and -1 (the value before the shop's
// settings are read, as the login window opens the shop) meaning 2.
extern int decimalLength;

// "1234567" -> "1,234,567": a "," before every group of three digits from the right. A
// leading sign stays in front.
std::string formatThousands(std::string_view digits);

// An amount with decimals decimal places (0, 1 or 2; -1 for decimalLength) and no
// separators. Amounts within 0.001 of zero give "0"; a NaN gives "Nan", infinities "Inf"
// and "-Inf"; any other number of decimals gives "0". A result that shows as zero carries
// no sign.
std::string formatReal(double amount, int decimals = -1);

// An amount's text, re-formatted for display with the shop's decimals and thousands
// separators ("1234567.891" -> "1,234,567.89"). Separators already in the text are
// allowed. Throws ConversionError when the text is not a number.
std::string formatMoney(std::string_view amountText);

// The amount rounded to the shop's decimals, as formatReal shows it.
double roundReal(double amount);

// A typed amount: "," removed, then read as a number; the empty text is 0. Throws
// ConversionError for any other text that is not a finite number.
double parseMoney(std::string_view text);

// An amount with up to two decimals and no separators, for quantities and amounts shown
// without the shop's setting: whole amounts show no decimals ("12"), others two ("12.50");
// amounts within 0.01 of zero give "0".
std::string formatMoney2dp(double amount);

// True when a and b differ by less than 0.01. A tolerance for quantities and ratios; two
// amounts of money are compared by sameMoney.
bool moneyEqual(double a, double b);

// An amount in the shop's smallest unit (a cent at 2 decimals, a whole one at 0), rounded
// exactly as formatReal shows it: 179.115 is 17912 at 2 decimals, 179 at 0. A NaN or an
// infinity counts 0.
int64_t moneyUnits(double amount);
// units of the shop's smallest unit as an amount (17912 -> 179.12 at 2 decimals).
double fromMoneyUnits(int64_t units);
// The amount as the shop's decimals show it, as a number.
double shownAmount(double amount);
// True when a and b are the same money: they show the same at the shop's decimals (at 2
// decimals, the same cent). 179.11 and 179.12 differ even as real4 values a hair under a
// cent apart; 10.00 and 10.004 are the same.
bool sameMoney(double a, double b);

// One line's amount in the shop's smallest unit: quantity x price as the shop's decimals show
// it. What the sale screen, its receipt and every report take for the line.
int64_t lineUnits(double quantity, double price);
// The same as an amount.
double lineAmount(double quantity, double price);

// A document's total: the sum of its lines' amounts, each as the shop's decimals show it. So
// the total on screen and on paper is the sum of the line amounts printed above it, and the
// drawer and the points move by exactly that total, whichever window made it. The reports
// sum their rows and totals with it too, so that a total is the sum of the rows shown.
class MoneySum {
  public:
    MoneySum& add(double amount) {
        m_units += moneyUnits(amount);
        return *this;
    }
    MoneySum& addLine(double quantity, double price) {
        m_units += lineUnits(quantity, price);
        return *this;
    }
    MoneySum& operator+=(const MoneySum& other) {
        m_units += other.m_units;
        return *this;
    }
    MoneySum& operator-=(const MoneySum& other) {
        m_units -= other.m_units;
        return *this;
    }
    friend MoneySum operator-(MoneySum a, const MoneySum& b) { return a -= b; }
    friend MoneySum operator+(MoneySum a, const MoneySum& b) { return a += b; }
    int64_t units() const { return m_units; }
    double value() const { return fromMoneyUnits(m_units); }

  private:
    int64_t m_units = 0;
};

// The largest magnitude a single-precision (real4) field of a quantity, price, cost or
// discount takes: what the screens' nine-digit number boxes can show.
constexpr double largestReal4Value = 1e9;

// value as a real4 field stores it, when that stored value is finite and below
// largestReal4Value in magnitude; nullopt otherwise (1e39 is finite as a double but infinite
// once stored). Every number a window or an import stores into such a field goes through
// here, so an out-of-range one is refused with the field's message and nothing is stored.
std::optional<float> real4Field(double value);
