// Sales tables (model layer): a sale is a SaleOrder header with its SaleItem lines, a payment
// category (SaleOrderCategory) and, when goods are delivered, one delivery note that the sale
// owns; saved baskets (Package with PackageItem lines) let the sale and quotation screens
// reload a set of lines by name; QuotationItem, the line of a quotation, is a sale line
// without the cost. Lines are reached only through their owner's array of references and are
// removed by the program, never by the engine.
#pragma once

#include <cstdint>

#include "table.h"

// A sale category, which is the payment kind of a sale; edited in the payment category dialog.
struct SaleOrderCategory {
    char* name = nullptr;       // shown on the sale screen's category choice
    char* payMethod = nullptr;  // payment text printed on receipts and reports
    // A cash category: a sale's total is added to Config.cash when the sale is saved and taken
    // off when it is voided.
    bool cash = false;
    // Service-charge percentage (3 for 3%): choosing the category raises every line's unit
    // price by it; 0 leaves prices alone.
    double ratio = 0;
    KORVEL_RECORD;
};

// The one category of a new database: a cash category named and paid "現金", ratio 0.
inline constexpr const char* defaultSaleCategoryName = "現金";
inline constexpr const char* defaultSalePayMethod = "現金";

// A sale. Voiding sets cancel and keeps the record; totals leave voided sales out.
struct SaleOrder {
    int32_t id = 0;                            // sale number, unique
    zenkaTDateTime transDate;                  // date and time of the sale
    dbReference<Customer> customer;            // null for a sale without customer
    dbArray<dbReference<SaleItem>> saleItems;  // the lines in screen order
    char* remark = nullptr;
    char* name = nullptr;                     // name of the sale ("銷售名稱:")
    dbReference<SaleOrderCategory> category;  // payment kind
    dbReference<Employee> employee;           // employee credited with the sale
    int8_t discount = 0;                      // discount percentage of the whole sale, as typed
    float receive = 0;                        // amount received; never below the total
    bool cancel = false;                      // voided
    // The sale's delivery note, or null. The sale owns it: removing the sale removes the note,
    // and the engine keeps it in step with the note's so.
    dbReference<Delivery> delivery;
    // The part of the sale's value that its void could not take from the customer's points,
    // which it floors at 0; the restore gives back the value less this. 0 on every sale not
    // voided since this was kept, so that a sale voided before gets its whole value back.
    double markNotTaken = 0;
    KORVEL_RECORD;
};

// One line of a sale. Inserted as soon as it is entered on the sale screen.
struct SaleItem {
    float averagePrice = 0;  // cost of one unit when the line was made, for profit figures
    float price = 0;         // unit price charged
    float quantity = 0;
    dbReference<Product> product;
    bool checked = false;  // work mark of the start-up step that finds lines no sale holds
    KORVEL_RECORD;
};

// One line of a quotation.
struct QuotationItem {
    float price = 0;  // quoted unit price
    float quantity = 0;
    dbReference<Product> product;
    KORVEL_RECORD;
};

// A saved basket: a named set of lines. Deleting it removes its PackageItem records.
struct Package {
    char* name = nullptr;  // unique
    dbArray<dbReference<PackageItem>> items;
    KORVEL_RECORD;
};

// One line of a saved basket; loading the basket finds the product by its barcode.
struct PackageItem {
    char* id = nullptr;  // the product's barcode
    float price = 0;     // unit price when the basket was saved
    float quantity = 0;
    KORVEL_RECORD;
};
