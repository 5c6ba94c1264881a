// Sales as stored records (point of sale, no windows): storing a sale with its delivery note,
// editing its header, voiding and restoring it, with what each does to the number counters,
// the stock, the drawer balance Config.cash and the customer's member points. The sale screen
// and the sales list call these after their questions; a books test drives them the same way.
// Nothing here commits, asks or opens the drawer: the caller commits the step as a whole.
#pragma once

// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typedcursor.h"

#include <cstdint>
#include <string>

// True when a stored sale has number.
bool saleNumberTaken(int32_t number);
// The first number from `from` on that no stored sale has.
int32_t firstFreeSaleNumber(int32_t from);

// The sale's amount: its stored lines' amounts, quantity x price each as the shop's decimals
// show it, summed (MoneySum; gone lines left out). What the screen showed and the customer
// paid: the drawer and the points move by it.
double saleLinesAmount(const SaleOrder& sale);
// The same through the caller's cursor: a pass over many sales reads them all with one.
double saleLinesAmount(const SaleOrder& sale, dbCursor<SaleItem>& lines);

// What the sale put into the drawer when it was made, its lines being worth total: total when
// paid in a cash category, the deposit instead when it has a delivery note; else nothing.
double saleTakingDrawerShare(const SaleOrder& sale, double total);
// What the sale put into the drawer so far: its taking share, and the balance collected on
// completion of its delivery when the delivery's own category is a cash one.
double saleDrawerShare(const SaleOrder& sale, double total);

// What storing a sale did.
struct SaleStored {
    dbReference<SaleOrder> sale;  // null: refused, because the number is taken
    int32_t nextNumber = 0;       // Setting.soID after the store
};

// What the stored returns of sale ref refund: each return's amount (its lines as they show).
double saleReturnedAmount(dbReference<SaleOrder> ref);

// Stores order (its lines stored and listed already; order.id the number it is stored under)
// and, when delivery is given, its delivery note, numbered and linked here. The drawer takes
// the sale's amount (saleLinesAmount; or the deposit with a delivery note) for a cash
// category, and the customer's points grow by that amount.
// Setting.soID moves past a number at or above it (to the next free one); a sale numbered by
// its note moves it only when it takes the number itself. Setting.deliveryID moves past the
// note's number. Refused, with nothing stored, when the number is taken.
SaleStored storeSale(const SaleOrder& order, Delivery* delivery);

// What a header edit writes over a stored sale.
struct SaleHeader {
    dbReference<SaleOrderCategory> category;
    dbReference<Customer> customer;
    dbReference<Employee> employee;
    std::string remark;
};
// What a header edit did.
enum class HeaderWrite {
    written,
    voided,  // the sale was voided (by another window, after the edit began): left as it is
    gone,    // no such sale is stored any more (deleted or purged meanwhile): nothing written
    customerGone,  // the customer chosen for it was deleted meanwhile: nothing written
};
// Writes header over the stored sale ref. The drawer follows when the sale moves into or out
// of a cash category (by the stored lines' amount, or the deposit with a delivery note), and
// what the sale holds in points (its amount less what its returns refunded) moves from the
// old customer to the new one. The sale is read as it is stored now, not as the screen
// showed it: a voided or vanished sale, or a newly chosen customer deleted since, is refused
// with nothing written.
HeaderWrite changeSaleHeader(dbReference<SaleOrder> ref, const SaleHeader& header);

// True when a stored return names the sale: it cannot be voided then.
bool saleHasReturns(dbReference<SaleOrder> ref);
// The purchase order made from the sale (PurchaseOrder.so), or null.
dbReference<PurchaseOrder> saleLinkedOrder(dbReference<SaleOrder> ref);

// Voids the stored sale ref (the caller has checked it has no returns): a purchase order made
// from it loses its link; the stock comes back (unless the linked order's line for the same
// product and quantity received nothing) at the lines' cost, the points go down by the sale's
// value but not below 0 (what could not be taken is kept in SaleOrder.markNotTaken), and the
// drawer gives back the sale's share.
void voidStoredSale(dbReference<SaleOrder> ref);
// Restores the voided sale ref: the stock goes out again, negative if need be, the points get
// back exactly what the void took, and the drawer takes the sale's share again.
void restoreStoredSale(dbReference<SaleOrder> ref);
