// The price arithmetic of the sale screen (see salepricing.h).
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typedcursor.h"

#include "salepricing.h"

#include <cmath>

#include "moneytext.h"

// Each element of product.discounts is a reference to a Discount record, read through one cursor.
std::vector<QuantityBreak> quantityBreaksOf(const Product& product) {
    std::vector<QuantityBreak> breaks;
    dbCursor<Discount> discounts;
    for (size_t i = 0; i < product.discounts.length(); ++i) {
        const Discount* d = discounts.at(product.discounts[i]);
        breaks.push_back({d->quantity, d->price});
    }
    return breaks;
}

// E.g. breaks 3 for 25 and 5 for 40, 9 units at 10: 5 for 40 leaves 4, 3 for 25 leaves 1, no break
// lies below 1 so it costs 10; 75 / 9 = 8.33.
double quantityBreakUnitPrice(const std::vector<QuantityBreak>& breaks, double quantity,
                              double listPrice) {
    if (moneyEqual(quantity, 0)) return listPrice;
    double total = 0;
    double remaining = quantity;
    while (!moneyEqual(remaining, 0)) {
        double best = -1;
        double bestPrice = 0;
        bool exact = false;
        for (const QuantityBreak& b : breaks) {
            if (moneyEqual(b.quantity, remaining)) {
                total += b.price;
                remaining = 0;
                exact = true;
                break;
            }
            // Only breaks strictly below what remains; a break equal to it is taken by the exact
            // match above.
            if (b.quantity < remaining && b.quantity > best) {
                best = b.quantity;
                bestPrice = b.price;
            }
        }
        if (exact) break;
        if (best > 0 && !moneyEqual(best, 0)) {
            total += bestPrice;
            remaining -= best;
        } else {
            total += listPrice * remaining;
            remaining = 0;
        }
    }
    return total / quantity;
}

int64_t roundCentsToTens(int64_t cents) {
    // The remainder keeps the sign of cents, so -1237 gives -7 and -1230, while 1235 gives 1240.
    const int64_t last = cents % 10;
    if (cents >= 0 && last >= 5) return cents - last + 10;
    return cents - last;
}

double surchargedUnitPrice(double netAmount, double quantity, double unitPrice, double ratio) {
    // E.g. ratio 10.7, net 100, quantity 3: factor 110, unit 36.666, 3666 cents, 36.70.
    const double factor = std::trunc(ratio + 100);
    const double unit = moneyEqual(quantity, 0) ? unitPrice * factor * 0.01
                                                : netAmount * factor * 0.01 / quantity;
    const int64_t cents = int64_t(std::trunc(unit * 100));
    return roundCentsToTens(cents) * 0.01;
}

double roundedUnitPrice(double price) {
    const int64_t cents = int64_t(std::trunc(price * 100));
    // E.g. 123.456 is 12345 cents and becomes 123.50; 99.99 takes the parseMoney path.
    if (cents <= 10000) return parseMoney(formatReal(price));
    return roundCentsToTens(cents) * 0.01;
}

double discountedUnitPrice(double listPrice, double keep) {
    return roundedUnitPrice(listPrice * keep * 0.01);
}
