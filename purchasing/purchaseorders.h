// Purchase orders as records (purchasing, no windows): storing a new order, writing a changed
// one, voiding and restoring, with what each does to the order numbers, the stock and the
// drawer balance Config.cash. The purchase-order list calls them after its editor; a books
// test can drive them the same way. Nothing here commits or opens the drawer: the caller
// commits the order, its lines' postings and the balance together, and opens the drawer when
// a function says so.
//
// The amount of an order is the sum of its stored lines' amounts, ordered x price each as the
// shop's decimals show it (MoneySum): the total its window shows and its paper prints, and
// what the list shows; the ordered quantities count, not the received ones. An order of a
// cash category takes its amount out of the drawer while it stands and gives it back while it
// is voided.
#pragma once

#include "model.h"

#include <cstdint>
#include <vector>

// The amount of an order whose lines are lines.
double purchaseOrderAmount(const dbArray<dbReference<PurchaseItem>>& lines);
double purchaseLinesAmount(const std::vector<dbReference<PurchaseItem>>& lines);
// What an order takes out of the drawer: its amount when its category is a cash one, else
// nothing. A voided order's share is what it would take once restored.
double purchaseDrawerShare(const PurchaseOrder& order);
bool isCashPurchaseCategory(dbReference<PurchaseOrderCategory> category);

// True when an order other than except has number id.
bool purchaseNumberTaken(int32_t id, dbReference<PurchaseOrder> except = {});

// What storing an order did.
struct PurchaseOrderStored {
    dbReference<PurchaseOrder> order;  // null: refused, because the number is taken
    bool openDrawer = false;
};

// Stores order as a new one (not voided): its number moves Setting.poID past it, and a cash
// order takes its amount out of the drawer, which then opens even for an amount of nothing.
// Refused, with nothing stored, when its number is taken.
PurchaseOrderStored insertPurchaseOrder(PurchaseOrder order);
// Writes changed over the stored order ref, which must not be voided; shareBefore is
// purchaseDrawerShare of the order as it stood before its lines or category changed. The
// drawer gives back the old share and takes the new one; it opens when the balance moved by a
// cent or more. Refused, with nothing written, when the number is another order's or the
// order is voided.
PurchaseOrderStored changePurchaseOrder(dbReference<PurchaseOrder> ref, const PurchaseOrder& changed,
                                        double shareBefore);

// Voids the order ref: each line's received quantity leaves the stock at its price (the cost
// starts again from the product's purchase price when no stock would be left), a cash order's
// amount comes back into the drawer, and a link to a sale is dropped for good; the lines that
// match a sale line give the sold units out again and cost the sale line at the product's
// average. True when the drawer must open. A voided order is left alone (false).
bool voidPurchaseOrder(dbReference<PurchaseOrder> ref);
// Restores a voided order: every line's received quantity comes into the stock again at its
// price, and a cash order's amount leaves the drawer again. True when the drawer must open.
bool unvoidPurchaseOrder(dbReference<PurchaseOrder> ref);
