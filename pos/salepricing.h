// The price arithmetic of the sale screen (point of sale), apart from any window so that it
// can be checked on its own: quantity breaks, the rounding of surcharged and discounted
// prices to ten cents, and the category surcharge. The quotation window prices by the same
// rules.
#pragma once

#include <cstdint>
#include <vector>

// One quantity break of a product: quantity units together cost price.
struct QuantityBreak {
    double quantity;
    double price;
};

struct Product;

// The quantity breaks of a stored product, in the order of its discounts array.
std::vector<QuantityBreak> quantityBreaksOf(const Product& product);

// The unit price of quantity units of a product with breaks. The largest break below the
// units still to price is used again and again, a break matching them exactly (within 0.01)
// ends the count, and what no break covers is charged at listPrice; the unit price is the
// total over quantity. A quantity within 0.01 of 0 has no unit price of its own: listPrice.
// Breaks of no units (within 0.01 of 0) are never used, so the count always ends.
double quantityBreakUnitPrice(const std::vector<QuantityBreak>& breaks, double quantity,
                              double listPrice);

// Whole cents rounded to ten cents: a last digit 5-9 goes up to the next ten, 0-4 down. A
// negative amount simply drops its last digit (towards zero).
int64_t roundCentsToTens(int64_t cents);

// The unit price of a line after the surcharge of a category of ratio percent: the net
// amount of the line times the whole percentage (ratio + 100, fraction dropped) over the
// quantity, cut to cents and rounded to ten cents. A line of no quantity (within 0.01 of 0)
// surcharges its unit price instead of dividing by zero.
double surchargedUnitPrice(double netAmount, double quantity, double unitPrice, double ratio);

// A computed unit price as the shop quotes it: up to 100.00 (below 10001 whole cents, the
// cents cut towards zero) rounded to the shop's decimals, higher prices to ten cents.
double roundedUnitPrice(double price);

// The unit price of a product listed at listPrice sold keep percent of it (100 - discount),
// rounded by roundedUnitPrice.
double discountedUnitPrice(double listPrice, double keep);
