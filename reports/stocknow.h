// The stock of the products at a moment (reports layer): documents may carry a date in the
// future, and their effect on the stored stock is taken back out for a report "as of now".
//
// One set of functions tells what quantity and cost value one document line put into its
// product's stock, so every report that undoes or sums documents agrees with the postings:
// - a sale line took its quantity out at the line's cost;
// - a purchase line of an order linked to a sale put its ordered quantity in (the sold
//   units came back for the sale), any other purchase line its received quantity, at the
//   line's price;
// - a returned line put its quantity back at its cost;
// - a stock correction put its quantity in (negative: out) at the cost it was made at.
// Voided sales and purchase orders count for nothing: their stock went back when they were
// voided.
#pragma once

// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"

#include <cstdint>
#include <unordered_map>

struct StockMove {
    double quantity = 0;  // into stock; negative takes out
    double cost = 0;      // the cost value of that quantity
    StockMove& operator+=(const StockMove& other) {
        quantity += other.quantity;
        cost += other.cost;
        return *this;
    }
};

StockMove saleLineMove(const SaleItem& line);
StockMove purchaseLineMove(const PurchaseOrder& order, const PurchaseItem& line);
StockMove returnLineMove(const ReturnItem& line);
StockMove correctionMove(const Stock& correction);

// The moves of every document dated strictly after `after`, summed per product object id.
// Each document table is read once for all products, voided documents left out.
std::unordered_map<uint32_t, StockMove> movesAfter(const zenkaTDateTime& after);

// A product's stock and its cost value at the moment the moves were taken after.
struct StockAt {
    double quantity = 0;
    double cost = 0;  // at cost: the stored value less the cost of the later moves
};
StockAt stockAt(uint32_t productId, const Product& product,
                const std::unordered_map<uint32_t, StockMove>& laterMoves);
