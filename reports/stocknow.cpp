// The stock at a moment (see stocknow.h).
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typedcursor.h"
#include "zenka.h"

#include "stocknow.h"

#include "globals.h"
#include "listquery.h"

namespace {

// A zero id is a null reference and never counts as live; any other id is asked of the database,
// so a line whose record is gone is skipped before at() reads it.
bool isLive(uint32_t id) { return id != 0 && database.isLiveRecordId(id); }

// The documents of T dated after `after` (voided ones out when T has a void flag).
template <class T, class Visit>
void eachLater(const zenkaTDateTime& after, bool hasVoidFlag, Visit&& visit) {
    ListQuery q;
    // Only documents stamped after the moment are selected; hasVoidFlag adds the cancel filter,
    // which the returns and corrections tables are not given.
    q.stampAfter("transDate", after);
    if (hasVoidFlag) q.term().text("cancel=false");
    dbCursor<T> cursor;
    // A select of no rows (or a failing one, below zero) ends the walk with nothing visited.
    if (cursor.select(q.query()) <= 0) return;
    for (T* doc = cursor.first(); doc; doc = cursor.next()) visit(*doc);
}

}  // namespace

StockMove saleLineMove(const SaleItem& line) {
    return {-double(line.quantity), -double(line.averagePrice) * line.quantity};
}

StockMove purchaseLineMove(const PurchaseOrder& order, const PurchaseItem& line) {
    // A purchase order whose so reference is set counts the ordered units, any other its quantity:
    // ordered 10 and quantity 6 gives 10 for the first kind and 6 for the second, both at the
    // line's price.
    const double units = order.so.isNull() ? line.quantity : line.ordered;
    return {units, double(line.price) * units};
}

StockMove returnLineMove(const ReturnItem& line) {
    return {double(line.quantity), double(line.averagePrice) * line.quantity};
}

StockMove correctionMove(const Stock& correction) {
    return {double(correction.quantity), double(correction.averagePrice) * correction.quantity};
}

std::unordered_map<uint32_t, StockMove> movesAfter(const zenkaTDateTime& after) {
    std::unordered_map<uint32_t, StockMove> moves;
    eachLater<SaleOrder>(after, true, [&](const SaleOrder& sale) {
        dbCursor<SaleItem> lines;
        const dbArray<dbReference<SaleItem>> items = sale.saleItems;
        for (size_t i = 0; i < items.length(); ++i) {
            if (!isLive(items[i].objectId())) continue;
            const SaleItem* line = lines.at(items[i]);
            // A product's first move lands on a zero StockMove that operator[] makes, and its
            // later lines add to it.
            moves[line->product.objectId()] += saleLineMove(*line);
        }
    });
    eachLater<PurchaseOrder>(after, true, [&](const PurchaseOrder& order) {
        dbCursor<PurchaseItem> lines;
        const dbArray<dbReference<PurchaseItem>> items = order.purchaseItems;
        for (size_t i = 0; i < items.length(); ++i) {
            if (!isLive(items[i].objectId())) continue;
            const PurchaseItem* line = lines.at(items[i]);
            moves[line->product.objectId()] += purchaseLineMove(order, *line);
        }
    });
    eachLater<SaleReturn>(after, false, [&](const SaleReturn& r) {
        dbCursor<ReturnItem> lines;
        const dbArray<dbReference<ReturnItem>> items = r.returnItems;
        for (size_t i = 0; i < items.length(); ++i) {
            if (!isLive(items[i].objectId())) continue;
            const ReturnItem* line = lines.at(items[i]);
            moves[line->product.objectId()] += returnLineMove(*line);
        }
    });
    eachLater<Stock>(after, false, [&](const Stock& s) { moves[s.product.objectId()] += correctionMove(s); });
    return moves;
}

StockAt stockAt(uint32_t productId, const Product& product,
                const std::unordered_map<uint32_t, StockMove>& laterMoves) {
    // Starts from the stored stock and its value at average cost and takes the later moves back
    // out: stored 20 at 5 is 100, a later sale of 3 at 5 moved -3 and -15, so the stock at the
    // moment is 23 worth 115. A product with no later moves keeps its stored stock.
    StockAt at{product.totalQuantity, product.averagePrice * product.totalQuantity};
    const auto found = laterMoves.find(productId);
    if (found != laterMoves.end()) {
        at.quantity -= found->second.quantity;
        at.cost -= found->second.cost;
    }
    return at;
}
