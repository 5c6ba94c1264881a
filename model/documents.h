// Deliveries, returns, quotations, expenses and cash (model layer): the documents that hang off
// a sale or stand beside it. A sale's delivery note (Delivery, with its payment kind and time
// slot), the goods returned against a sale (SaleReturn with its ReturnItem lines), price
// quotations (Quotation; its lines are QuotationItem in sales.h), sundry expenses and the
// movements of money into and out of the drawer.
#pragma once

#include <cstdint>

#include "table.h"

// --- deliveries ---

// completeDate and installDate of a stored delivery note hold a stamp of 0 while not set (a new
// record in memory holds no date, -1.0, like every date). The delivery list finds the open
// notes by comparing completeDate.stamp with deliveryNotCompleted.
constexpr double deliveryNotCompleted = 0.0;    // completeDate.stamp: not delivered yet
constexpr double deliveryNoInstallation = 0.0;  // installDate.stamp: nothing to install

// The delivery note of one sale ("送貨單表格"); at most one per sale, owned by the sale's
// `delivery`, so removing the sale removes its note.
struct Delivery {
    int32_t id = 0;               // note number, unique; proposed from Setting.deliveryID
    zenkaTDateTime transDate;     // delivery date; proposed as today plus Setting.deliveryDay
    float deposit = 0;            // deposit received with the sale
    zenkaTDateTime completeDate;  // when delivered; deliveryNotCompleted while open
    float cash = 0;  // balance to collect on delivery: deposit + cash = sale total (within 0.01)
    dbReference<SaleOrder> so;  // the sale; the engine keeps it in step with SaleOrder.delivery
    dbReference<DeliveryCategory> category;  // payment kind of the balance; required
    zenkaTDateTime installDate;  // installation date and time; deliveryNoInstallation = none
    char* remark = nullptr;
    dbReference<DeliveryPeriod> period;  // delivery time slot
    KORVEL_RECORD;
};

// Name of the one payment kind of delivery balances a new database holds (a cash category,
// printed as the same text).
inline constexpr const char* defaultDeliveryCategoryName = "現金";

// Payment kind of delivery balances. Completing a delivery of a cash category adds its
// balance to the drawer balance Config.cash.
struct DeliveryCategory {
    char* name = nullptr;
    char* payMethod = nullptr;  // payment text printed on documents
    bool cash = false;          // the balance is collected into the drawer
    KORVEL_RECORD;
};

// Name of the one delivery time slot a new database holds.
inline constexpr const char* defaultDeliveryPeriodName = "預設";

// A delivery time slot.
struct DeliveryPeriod {
    char* name = nullptr;
    KORVEL_RECORD;
};

// --- returns ---

// Goods returned against one sale ("退貨表格"); a sale may have several returns. Its lines are
// reached only through returnItems and are removed by the program, not by the engine.
struct SaleReturn {
    zenkaTDateTime transDate;
    dbArray<dbReference<ReturnItem>> returnItems;
    char* remark = nullptr;
    dbReference<SaleOrder> so;  // the sale returned against
    KORVEL_RECORD;
};

// One returned line; its cost and price are those of the sale line returned.
struct ReturnItem {
    float averagePrice = 0;  // cost of one unit
    float price = 0;         // unit price refunded
    float quantity = 0;      // > 0; over all returns of a sale at most the quantity sold
    dbReference<Product> product;
    KORVEL_RECORD;
};

// --- quotations ---

// A price quotation. Open until cancelled or turned into a sale, which also sets `cancel`.
struct Quotation {
    int32_t id = 0;  // quotation number, unique (hashed); proposed from Setting.quotationID
    zenkaTDateTime transDate;                   // T-tree: the quotation list's date ranges
    dbReference<Customer> customer;             // or null: then `name` is printed as the addressee
    dbArray<dbReference<QuotationItem>> items;  // the quoted lines, removed by the program
    char* remark = nullptr;                     // printed under the foot of the quotation
    dbReference<SaleOrderCategory> category;    // payment kind
    dbReference<Employee> employee;             // employee responsible
    int8_t discount = 0;                        // discount percentage of the whole quotation
    bool cancel = false;
    char* name = nullptr;  // name of the quotation
    KORVEL_RECORD;
};

// --- expenses and cash ---

// Category of sundry expenses; its name is unique, and a category is kept while an expense
// refers to it.
struct ExpenseCategory {
    char* name = nullptr;
    KORVEL_RECORD;
};

// A sundry expense ("雜項支出表格").
struct Expense {
    int32_t id = 0;        // unique: a new expense gets the highest number + 1, or 1
    char* name = nullptr;  // description (the window captions it as the remark)
    dbReference<ExpenseCategory> category;
    float cost = 0;            // amount spent
    zenkaTDateTime transDate;  // T-tree: the expense list's and reports' date ranges
    bool cash = false;         // paid from the drawer: Config.cash carries -cost while it is stored
    KORVEL_RECORD;
};

// Money put into (amount > 0) or taken out of (amount < 0) the drawer ("現金資料"); an amount
// of 0 is refused. Saving a movement adds amount, rounded to 2 decimals, to Config.cash.
struct Cash {
    dbReference<Employee> employee;  // who moved the money
    zenkaTDateTime transDate;
    double amount = 0;
    char* remark = nullptr;
    KORVEL_RECORD;
};
