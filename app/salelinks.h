// The lines of a purchase order made from a sale, paired with the sale lines they were bought
// for (application layer). A purchase line stands for the sale line of the same product whose
// sold quantity is exactly the line's ordered quantity; a sale holding two such lines (the
// same product and quantity twice) is paired line by line, in order, so that every sale line
// is given back once and found again by the same purchase line.
#pragma once

#include "model.h"
#include "typedcursor.h"

#include <vector>

// For each of lines (an order's purchase lines in their order), then for next when given (a
// line about to be added after them), the line of sale it stands for: the first sale line of
// the same product and exactly the ordered quantity that no earlier line took; null for a
// line that matches none, and for every line when sale is null or gone. One read of the sale
// and of each line.
std::vector<dbReference<SaleItem>> pairedSaleLines(dbReference<SaleOrder> sale,
                                                   const std::vector<dbReference<PurchaseItem>>& lines,
                                                   const PurchaseItem* next = nullptr);

// Takes away the link of order to its sale because the sale itself goes (purged, or deleted
// with a product it sold): each line that stands for a sale line is marked so
// (PurchaseItem.linkedToPurgedSale) with that sale line's cost, so that the order keeps what
// its link put into stock and its later void, line changes and reports do what they would
// have done with the link in place. Sets the order's so to null and stores it.
// REQUIRES: order is a live purchase order, read in a write transaction.
void dropSaleLinkOfGoingSale(dbReference<PurchaseOrder> order);

