// The moving-average unit cost of a product's stock (application layer). Every place that
// moves stock at a known unit cost (a purchase line received or taken back, a voided sale's
// goods coming back or going out again, a stock correction taken back) recomputes the
// product's cost here, so that they agree on the arithmetic and on what happens when the
// average means nothing.
#pragma once

struct Product;

// Which stock a running average is kept over.
enum class AverageFrom {
    // Only stock on hand (above nothing) has a cost worth averaging with: units received
    // into no stock, or into stock that is owed, take the fallback cost. Purchases.
    stockOnHand,
    // Any stock that does not come to nothing. Sales given back or taken out again, and
    // stock corrections taken back.
    anyStock,
};

// The average cost after quantity units (negative: units going out) at cost each join a
// stock of stock units at average cost: (stock x average + quantity x cost) / (stock +
// quantity), worked in extended precision. fallback instead when the stock comes to
// nothing (within 0.01), when the stock before is one that `from` does not average over, or
// when the result would be negative or not finite: a cost is never below 0, NaN or infinite.
// Units moving at the average itself leave it exactly as it was.
double movedAverageCost(double stock, double average, double quantity, double cost,
                        double fallback, AverageFrom from);

// Moves product's stock by quantity (signed) at cost each, its average cost recomputed by
// movedAverageCost from the stock before the move. The caller stores the record.
void moveStockAtCost(Product& product, double quantity, double cost, double fallback,
                     AverageFrom from);
