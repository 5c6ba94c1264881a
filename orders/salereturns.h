// Sale returns as they move stock, cost, the drawer and the member points (orders layer, no
// windows). The return editor and the return list call these; so can anything that books
// returns without a window.
//
// A return line (ReturnItem) is stored the moment it is entered and puts its goods back into
// stock at once, at the cost of the sold line it came from; changing or deleting the line
// moves the stock and the average cost back by the same rule. A stored return (SaleReturn)
// refunds returnAmount: the sum of its stored lines' amounts, quantity x price each as the
// shop's decimals show it (MoneySum), worked out from the lines each time, never from a text
// on screen. Storing a return takes that amount out of the
// drawer balance Config.cash and out of the sale's customer's points; a change moves both by
// the difference; a delete gives back exactly what the stored lines refund. So the balance
// and the points always equal their start minus the amounts of the returns still stored.
//
// What may be returned: for each product and unit price of the sale, all its returns together
// (and the editor's lines not yet stored as a return) stay within what the sale sold of that
// product at that price. Every return line counts once, whichever sale lines it matches; the
// cost is no part of the match, since a purchase linked to the sale rewrites the sale lines'
// costs later.
//
// Nothing here commits or shows anything: the caller commits or rolls back the whole step.
#pragma once

// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typedcursor.h"

#include <vector>

// --- the returned goods in stock ---

// quantity units coming back at cost each: the stock grows and the moving-average cost is
// recomputed from the stock before; a stock that comes to nothing, or an average that would
// be negative or not finite, takes cost itself. The caller stores the product.
void addReturnToStock(Product& product, double quantity, double cost);
// The same units going out again (a return line changed or deleted).
void removeReturnFromStock(Product& product, double quantity, double cost);

// --- lines ---

// The lines of a return, its stored ReturnItem records in order (gone ones left out).
std::vector<ReturnItem> returnLines(const std::vector<dbReference<ReturnItem>>& refs);
std::vector<dbReference<ReturnItem>> lineRefsOf(const SaleReturn& saleReturn);

// The lines' amounts, quantity x price each as the shop's decimals show it, summed.
double linesAmount(const std::vector<ReturnItem>& lines);
double linesQuantity(const std::vector<ReturnItem>& lines);
// What a return refunds: linesAmount over its stored lines.
double returnAmount(const SaleReturn& saleReturn);

// True when every stored return of sale other than except, together with lines (the
// editor's lines, stored or proposed), stays within what the sale sold of each product at
// each unit price (prices the same money at the shop's decimals). A line of a product or price the sale did not
// sell is never within it.
bool returnsWithinSale(dbReference<SaleOrder> sale, const std::vector<ReturnItem>& lines,
                       dbReference<SaleReturn> except = dbReference<SaleReturn>());

// The return line quantity units of sale line saleLine make (its product, unit price and
// cost), not stored.
ReturnItem returnLineFor(dbReference<SaleItem> saleLine, float quantity);
// A new return line of quantity units of sale line saleLine (its product, unit price and
// cost): stored, and its goods put back into stock. The caller has checked the quantity.
dbReference<ReturnItem> addReturnLine(dbReference<SaleItem> saleLine, float quantity);
// The line's quantity becomes quantity; the stock moves by the difference at the line's cost.
void changeReturnLine(dbReference<ReturnItem> line, float quantity);
// The line's goods taken out of stock again and the line removed. The caller drops it from
// the return's returnItems.
void deleteReturnLine(dbReference<ReturnItem> line);

// --- returns ---

// True when sale has a delivery note that is not completed yet: its goods have not left the
// shop, so nothing of it can come back.
bool saleDeliveryOpen(dbReference<SaleOrder> sale);

// Stores saleReturn (its lines stored already) and refunds its amount: out of the drawer
// balance and out of the sale's customer's points (which may go below 0).
dbReference<SaleReturn> storeReturn(const SaleReturn& saleReturn);
// Writes changed over the stored return ref, whose lines refunded amountBefore before the
// editor changed them (returnAmount of the stored return as it was). The balance and the
// points move by the difference (when the return now names another sale, the first sale's
// customer gets amountBefore back and the new one's loses the new amount); true when the
// balance moved by a cent or more (the drawer opens then).
bool changeReturn(dbReference<SaleReturn> ref, const SaleReturn& changed, double amountBefore);
// Takes every line's goods out of stock again, removes the lines and the return, and gives
// the refund back to the drawer balance and the points. Returns the amount given back.
double deleteReturn(dbReference<SaleReturn> ref);
