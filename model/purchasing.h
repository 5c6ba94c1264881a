// Purchase, supplier and customer tables (model layer): suppliers and customers (members)
// with their categories, and purchase orders with their payment categories and lines. A
// purchase order both orders goods and records their receipt: each line carries the ordered
// and the received quantity, and only received units enter the product's stock and average
// cost.
#pragma once

#include <cstdint>

#include "table.h"

// A supplier category: its name and the codes proposed for its new suppliers.
struct SupplierCategory {
    char* name = nullptr;
    char* initString = nullptr;  // prefix of the proposed supplier codes, upper case
    // Next number: a new supplier of the category is proposed initString followed by count;
    // count goes up by one when the code is used.
    int32_t count = 0;
    KORVEL_RECORD;
};

struct Supplier {
    char* id = nullptr;  // supplier code, upper case, unique; hashed for code lookups
    char* name = nullptr;
    char* address1 = nullptr;
    char* address2 = nullptr;
    char* address3 = nullptr;
    char* address4 = nullptr;
    char* person = nullptr;  // contact person
    char* telephone = nullptr;
    char* fax = nullptr;
    char* email = nullptr;  // opened as a mail link when it holds an at-sign
    char* website = nullptr;
    char* remark = nullptr;  // several lines
    // Withdrawn: kept for the orders that refer to it, refused by new purchase orders.
    bool removed = false;
    dbReference<SupplierCategory> category;
    // The purchase category a new order of this supplier starts with.
    dbReference<PurchaseOrderCategory> poCategory;
    KORVEL_RECORD;
};

// A customer category: the codes proposed for its new customers, and the discount and the
// membership length its customers get.
struct CustomerCategory {
    char* name = nullptr;
    char* initString = nullptr;  // prefix of the proposed customer codes, upper case
    // Next number: a new customer of the category is proposed initString followed by count;
    // count goes up by one when the code is used.
    int32_t count = 0;
    // Discount off list prices in percent (10 = ten percent off); noCategoryDiscount = none.
    int8_t discount = 0;
    // Membership length in days; membershipNeverExpires = the discount never ends.
    int16_t expireDay = 0;
    KORVEL_RECORD;
};

// CustomerCategory.discount of a category without a discount.
constexpr int8_t noCategoryDiscount = 0;
// CustomerCategory.expireDay of a membership that does not expire; with any other value the
// customer's expireDate decides.
constexpr int16_t membershipNeverExpires = 0;

// The prices a customer is charged (Customer.price).
enum CustomerPriceLevel : int8_t {
    priceLevelList = 0,    // Product.salePrice less the category's discount
    priceLevelBronze = 1,  // Product.price1
    priceLevelSilver = 2,  // Product.price2
    priceLevelGold = 3,    // Product.price3
};

// A customer or member.
struct Customer {
    // Customer code, upper case, unique; hashed for code lookups. A member of the online
    // service has onlineMemberIdPrefix followed by the member number.
    char* id = nullptr;
    char* name = nullptr;
    char* address1 = nullptr;
    char* address2 = nullptr;
    char* address3 = nullptr;
    char* address4 = nullptr;
    char* person = nullptr;  // contact person
    char* telephone = nullptr;
    char* mobile = nullptr;
    char* fax = nullptr;
    char* email = nullptr;
    char* website = nullptr;
    char* remark = nullptr;  // several lines
    bool removed = false;    // withdrawn: kept for the sales that refer to it, cannot buy
    dbReference<CustomerCategory> category;
    // End of membership, for a category whose expireDay is not membershipNeverExpires.
    zenkaTDateTime expireDate;
    // Points: the accumulated value of the customer's purchases. Raised by each saved sale,
    // lowered by a return; voiding a sale lowers it by the sale total but not below 0.
    double mark = 0;
    int8_t price = priceLevelList;  // a CustomerPriceLevel
    KORVEL_RECORD;
};

// The code of an online-service member is this text followed by the member number.
constexpr const char* onlineMemberIdPrefix = "ZENKA";

// One line of a purchase order, reached only through PurchaseOrder.purchaseItems.
struct PurchaseItem {
    float ordered = 0;   // quantity ordered
    float quantity = 0;  // quantity received, at most ordered; only these units enter the stock
    float price = 0;     // unit purchase price; proposed from Product.purchasePrice
    dbReference<Product> product;
    // The line stood for a line of its order's sale when that sale was purged (and the
    // order's link with it): the link had brought the sold units, the line's ordered
    // quantity, back into stock at saleLineCost whatever the line received, and the line goes
    // on doing what the link did until the order is voided.
    bool linkedToPurgedSale = false;
    float saleLineCost = 0;  // the sale line's cost, as the link kept it
    KORVEL_RECORD;
};

// The quantity ordered on a new purchase line.
constexpr float purchaseLineDefaultOrdered = 1.0f;

// The payment kind of a purchase order.
struct PurchaseOrderCategory {
    char* name = nullptr;
    char* payMethod = nullptr;  // the payment method printed on the order
    // Cash category: an order's total is taken from the drawer balance Config.cash when the
    // order is saved, and the drawer opens.
    bool cash = false;
    KORVEL_RECORD;
};

// The purchase orders still short of goods: some line has received less than it ordered. A
// voided order will never be received, so it is never short.
inline constexpr const char* purchaseOrderShortCondition =
    "exists i:(purchaseItems[i].ordered>purchaseItems[i].quantity) and cancel=false";

struct PurchaseOrder {
    int32_t id = 0;                  // order number, unique; hashed for number lookups
    zenkaTDateTime transDate;        // T-tree for the date ranges and ordering of the lists
    dbReference<Supplier> supplier;  // may be null
    dbArray<dbReference<PurchaseItem>> purchaseItems;
    char* remark = nullptr;
    dbReference<PurchaseOrderCategory> category;
    bool cancel = false;  // voided: the received quantities and the cash are given back
    // The sale the order was made from, whose lines it copied; null for most orders.
    dbReference<SaleOrder> so;
    KORVEL_RECORD;
};
