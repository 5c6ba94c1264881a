// What a document put into a product's stock (reports layer): the quantity it added (taken
// away when negative) and that quantity's value at cost, as the document's posting left it.
// The stock as of a moment takes the effects of the documents dated after it back out of the
// stored stock; an in/out balance adds them up.
#pragma once

#include "model.h"

struct StockEffect {
    double quantity = 0;
    double value = 0;  // at the cost the document carried
    StockEffect& operator+=(const StockEffect& other) {
        quantity += other.quantity;
        value += other.value;
        return *this;
    }
};

// A sale line took its quantity out at its recorded cost.
StockEffect stockEffect(const SaleItem& line);
// A returned line put its quantity back at its recorded cost.
StockEffect stockEffect(const ReturnItem& line);
// A purchase line of order put in what stockIntoStore says at its price.
StockEffect stockEffect(const PurchaseOrder& order, const PurchaseItem& line);
// A stock correction put in its quantity at the cost of its day.
StockEffect stockEffect(const Stock& correction);
