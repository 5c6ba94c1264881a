// Stock corrections: the store and the delete behind the correction dialog and the stock list.
#include "stockcorrections.h"

#include "averagecost.h"
#include "globals.h"
#include "namedrecords.h"

dbReference<Stock> insertStockCorrection(Stock correction) {
    {
        dbCursor<Product> products(dbAnyCursor::dbCursorForUpdate);
        Product* p = products.at(correction.product);
        p->totalQuantity += correction.quantity;
        correction.averagePrice = float(p->averagePrice);
        products.update();
    }
    return insert(correction);
}

void deleteStockCorrection(dbReference<Stock> ref) {
    if (!isLiveRecordOf(ref)) return;
    zenkaCursor<Stock> stocks(dbCursor<Stock>::dbCursorForUpdate);
    Stock* s = stocks.at(ref);
    // Gone since it was listed: there is nothing to take back.
    if (!s) return;
    {
        zenkaCursor<Product> products(dbCursor<Product>::dbCursorForUpdate);
        if (Product* p = s->product.isNull() ? nullptr : products.at(s->product)) {
            // Taken back at the cost of the moment, which stays unless the stock comes to
            // nothing.
            moveStockAtCost(*p, -double(s->quantity), p->averagePrice, p->purchasePrice,
                            AverageFrom::anyStock);
            products.update();
        }
    }
    stocks.remove();
}
