// The moving-average unit cost (see averagecost.h).
#include "model.h"

#include "averagecost.h"

#include <cmath>

#include "moneytext.h"

double movedAverageCost(double stock, double average, double quantity, double cost,
                        double fallback, AverageFrom from) {
    const double after = stock + quantity;
    // Guards the division below. For example, stock 5 with quantity -5 leaves 0, which gives
    // fallback.
    if (moneyEqual(after, 0)) return fallback;
    // !(stock > 0) also sends a NaN stock to fallback.
    if (from == AverageFrom::stockOnHand && !(stock > 0)) return fallback;
    // Moving at the average itself returns it unchanged, with no rounding drift. For example, 3
    // units at 2.5 plus 2 more at 2.5 stays exactly 2.5.
    if (cost == average && std::isfinite(average) && average >= 0) return average;
    // The products, the sum and the quotient in extended precision, converted once.
    const long double worth = static_cast<long double>(stock) * average +
                              static_cast<long double>(quantity) * cost;
    const double result = static_cast<double>(worth / (static_cast<long double>(stock) + quantity));
    // For example, stock 10 at 4 with quantity -5 at 10 gives (40 - 50) / 5 = -2, which returns
    // fallback.
    if (!std::isfinite(result) || result < 0) return fallback;
    return result;
}

void moveStockAtCost(Product& product, double quantity, double cost, double fallback,
                     AverageFrom from) {
    product.averagePrice =
        movedAverageCost(product.totalQuantity, product.averagePrice, quantity, cost, fallback, from);
    // The average is taken from the stock before the move, so it must be computed before
    // totalQuantity changes.
    product.totalQuantity += quantity;
}
