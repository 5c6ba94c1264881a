// Purchase stock posting (purchasing): what a purchase line does to the stock and the
// moving-average cost of its product, as plain functions over records in the open
// transaction, without windows. The order editor calls them as lines are entered and
// removed, the purchase-order list when it voids and restores an order, so a rollback of
// the transaction undoes the stock together with the lines.
//
// An order linked to a sale (PurchaseOrder.so) was bought for that sale: a line that stands
// for a sale line (same product, ordered quantity exactly the sold quantity, each sale line
// taken by one line: see pairedSaleLines) puts the sold units
// back into stock at the cost the sale recorded and costs the sale line at the purchase
// price instead, so the sale's profit follows what the goods really cost.
#pragma once

#include "model.h"
#include "salelinks.h"

#include <vector>

// Why a linked order refuses a line it cannot match to its sale.
extern const char* const saleLinkRefusal;  // "有銷售連結, 不能使用這功能."

// The moving-average receipt of quantity units at price each into product, stored. The cost
// is averaged only over stock on hand; see movedAverageCost.
void receivePurchase(dbReference<Product> product, double quantity, double price);
// The moving-average reversal of quantity units at price each out of product, stored.
void reversePurchase(dbReference<Product> product, double quantity, double price);

// The sale line that item, one of an order's lines orderLines (in their order; empty: item
// alone), stands for on the order's linked sale (see pairedSaleLines); null when it stands
// for none or sale is null or gone.
dbReference<SaleItem> matchingSaleLine(dbReference<PurchaseItem> item, dbReference<SaleOrder> sale,
                                       const std::vector<dbReference<PurchaseItem>>& orderLines = {});

// True when item (of orderLines, as for matchingSaleLine) stands for a line of the order's
// sale: the one matchingSaleLine finds, or one of a sale since purged, whose link the line
// keeps (PurchaseItem.linkedToPurgedSale). Such a line brought the sold units back when it
// was added; a change or a receipt of it moves no stock.
bool standsForSaleLine(dbReference<PurchaseItem> item, dbReference<SaleOrder> sale,
                       const std::vector<dbReference<PurchaseItem>>& orderLines = {});

// What postPurchaseLine did.
struct PurchaseLinePosting {
    enum Outcome {
        refused,  // a linked order that cannot take the line; nothing changed
        merged,   // added to the equal line item
        added,    // stored as the new line item
    };
    Outcome outcome = refused;
    dbReference<PurchaseItem> item;
};

// Adds line {ordered, quantity received, price, product} to an order whose lines are lines
// (in their order) and whose sale link is sale (null: none), and posts its stock:
// - On an order without a link, the first line of the same product at a price equal as money
//   takes it: ordered and received quantities added, the received units posted at that
//   line's own price, so that removing the line later takes back exactly what went in.
//   A linked order never merges: each of its lines stands for one sale line; nor does a line
//   that stands for a line of a purged sale take another entry.
// - On a linked order, the first sale line of the product and quantity that no line of lines
//   stands for yet is given back (its sold units back into stock at its cost, then the sale
//   line costed at the line's price) and the received quantity is not posted; with no such
//   sale line the line is refused. On an order without a link the received quantity is
//   received. Either way a new PurchaseItem is inserted; the caller adds it to the order.
// Received quantities within 0.01 of nothing post nothing.
PurchaseLinePosting postPurchaseLine(const std::vector<dbReference<PurchaseItem>>& lines,
                                     dbReference<SaleOrder> sale, const PurchaseItem& line);

// Takes line item out of an order whose sale link is sale and whose lines are orderLines (in
// their order, item among them; empty: item alone), and removes the record: a line that
// stands for a sale line gives the sold units out again at that sale line's cost; any other
// line reverses its received quantity at its price, even when that is nothing (the cost
// starts again from the price when no stock is left). A line that stands for a line of a
// purged sale gives its ordered units out again at the sale line's cost it keeps. The order's other lines of the same
// product and quantity may then stand for other sale lines: each such sale line is costed at
// the price of its line, and one that no line stands for any more at the product's average.
// The caller removes the reference from the order.
void removePurchaseLine(dbReference<PurchaseItem> item, dbReference<SaleOrder> sale,
                        const std::vector<dbReference<PurchaseItem>>& orderLines = {});

// Changes line item of an order whose sale link is sale (lines orderLines, as for
// removePurchaseLine) to {ordered, received, price}, with its stock, and makes price the
// product's purchase price. A line that stands for a sale line (by its ordered quantity
// before the change) brought the sold units back when it was
// added: it only costs that sale line at price, and keeps its ordered quantity, by which its
// removal and the order's void find the sale line again. Any other line takes its old
// received quantity out at its old price and receives the new one at the new price (the
// cost starts again from the new price when no stock is left). Returns the line as stored.
PurchaseItem changePurchaseLine(dbReference<PurchaseItem> item, dbReference<SaleOrder> sale,
                                float ordered, float received, float price,
                                const std::vector<dbReference<PurchaseItem>>& orderLines = {});
// Receives what line item still misses, so that it is received in full: ordered - received
// at the line's price, unless that is nothing as money or the line stands for a sale line of
// sale (its units came back when it was added); orderLines as for removePurchaseLine.
void receiveWholeLine(dbReference<PurchaseItem> item, dbReference<SaleOrder> sale,
                      const std::vector<dbReference<PurchaseItem>>& orderLines = {});
