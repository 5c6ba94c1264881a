// Purchase stock posting (purchasing): what a purchase line does to the stock and the
// moving-average cost of its product, as plain functions over records in the open
// transaction, without windows. The order editor calls them as lines are entered and
// removed, the purchase-order list when it voids and restores an order, so a rollback of
// the transaction undoes the stock together with the lines.
//
// An order linked to a sale (PurchaseOrder.so) was bought for that sale: a line that matches
// a sale line (same product, ordered quantity exactly the sold quantity) puts the sold units
// back into stock at the cost the sale recorded and costs the sale line at the purchase
// price instead, so the sale's profit follows what the goods really cost.
#pragma once

#include "model.h"

#include <vector>

// Why a linked order refuses a line it cannot match to its sale.
extern const char* const saleLinkRefusal;  // "有銷售連結, 不能使用這功能."

// The moving-average receipt of quantity units at price each into product, stored. The cost
// is averaged only over stock on hand; see movedAverageCost.
void receivePurchase(dbReference<Product> product, double quantity, double price);
// The moving-average reversal of quantity units at price each out of product, stored.
void reversePurchase(dbReference<Product> product, double quantity, double price);

// The first line of sale (in its stored order) of product whose sold quantity is exactly
// ordered; null when there is none or sale is gone.
dbReference<SaleItem> matchingSaleLine(dbReference<SaleOrder> sale, dbReference<Product> product,
                                       float ordered);
// The linked receipt: the sale line's quantity back into its product's stock at the sale
// line's cost, then the sale line costed at price. Both records stored.
void receiveForSaleLine(dbReference<SaleItem> saleLine, double price);
// The linked reversal: the sale line's quantity out of stock again at the sale line's cost,
// then the sale line costed at the product's new average. Both records stored.
void reverseForSaleLine(dbReference<SaleItem> saleLine);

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
// - The first line of the same product at a price equal as money takes it: ordered and
//   received quantities added, the received units posted at that line's own price, so that
//   removing the line later takes back exactly what went in. A linked order refuses this.
// - Otherwise, on a linked order, the matching sale line is given back (receiveForSaleLine
//   at the line's price) and the received quantity is not posted; with no matching sale
//   line the line is refused. On an order without a link the received quantity is received.
//   Either way a new PurchaseItem is inserted; the caller adds it to the order.
// Received quantities within 0.01 of nothing post nothing.
PurchaseLinePosting postPurchaseLine(const std::vector<dbReference<PurchaseItem>>& lines,
                                     dbReference<SaleOrder> sale, const PurchaseItem& line);

// Takes line item out of an order whose sale link is sale, and removes the record: a line
// that matches a sale line gives the sold units out again (reverseForSaleLine); any other
// line reverses its received quantity at its price, even when that is nothing (the cost
// starts again from the price when no stock is left). The caller removes the reference from
// the order.
void removePurchaseLine(dbReference<PurchaseItem> item, dbReference<SaleOrder> sale);

// Changes line item of an order whose sale link is sale to {ordered, received, price}, with
// its stock, and makes price the product's purchase price. A line that matches a sale line
// (by its ordered quantity before the change) brought the sold units back when it was
// added: it only costs that sale line at price, and keeps its ordered quantity, by which its
// removal and the order's void find the sale line again. Any other line takes its old
// received quantity out at its old price and receives the new one at the new price (the
// cost starts again from the new price when no stock is left). Returns the line as stored.
PurchaseItem changePurchaseLine(dbReference<PurchaseItem> item, dbReference<SaleOrder> sale,
                                float ordered, float received, float price);
// Receives what line item still misses, so that it is received in full: ordered - received
// at the line's price, unless that is nothing as money or the line matches a sale line of
// sale (its units came back when it was added).
void receiveWholeLine(dbReference<PurchaseItem> item, dbReference<SaleOrder> sale);
