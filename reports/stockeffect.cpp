/*
 * Turns one document line into the quantity it moved into its product's stock and that quantity's
 * value: sale lines negated, returns and corrections as stored, purchases by stockIntoStore, each
 * at the line's cost or price.
 */
#include "stockeffect.h"

#include "reportdefinitions.h"

StockEffect stockEffect(const SaleItem& line) {
    return {-double(line.quantity), -double(line.averagePrice) * line.quantity};
}

StockEffect stockEffect(const ReturnItem& line) {
    return {double(line.quantity), double(line.averagePrice) * line.quantity};
}

StockEffect stockEffect(const PurchaseOrder& order, const PurchaseItem& line) {
    const double quantity = stockIntoStore(order, line);
    return {quantity, double(line.price) * quantity};
}

StockEffect stockEffect(const Stock& correction) {
    return {double(correction.quantity), double(correction.averagePrice) * correction.quantity};
}
