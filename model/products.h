// Product and stock tables (model layer): the product master Product with its categories,
// units and quantity-break prices (Discount); the stock corrections Stock; the counted codes of
// a running stock take (StockTake); and the bundle offers PackageDiscount with their
// conditions (DiscountItem). A product holds its own stock on hand and average cost, which
// every sale, purchase, return and correction changes in the transaction of its document.
#pragma once

#include <cstdint>

#include "table.h"

// A product category: its name and the codes proposed for its new products.
struct ProductCategory {
    char* name = nullptr;
    char* initString = nullptr;  // prefix of the proposed product codes, upper case
    // Next number: a new product of the category is proposed initString followed by count;
    // count goes up by one when such a product is saved.
    int32_t count = 0;
    // The category's id in the web shop; empty until the category is uploaded.
    char* catrid = const_cast<char*>("");
    KORVEL_RECORD;
};

// The ProductCategory.count of a new category.
constexpr int32_t productCategoryFirstCount = 1;

// A unit of measure; not removed while a product uses it.
struct Unit {
    char* name = nullptr;
    KORVEL_RECORD;
};

// One quantity break of a product, reached only through Product.discounts.
struct Discount {
    float quantity = 0;  // the number of units the break covers
    // What the whole break costs, not the price of one unit: quantity units together cost
    // price. Pricing a sale line takes the largest break below the units still to price, again
    // and again; a break matching them exactly ends the count, and what no break covers is
    // charged at the list price.
    float price = 0;
    KORVEL_RECORD;
};

struct Product {
    char* id = nullptr;       // product code; hashed for code lookups
    char* barcode = nullptr;  // unique; hashed for the barcode entry of every document screen
    char* name = nullptr;
    char* description = nullptr;
    // Proposed for new purchase lines; the cost when there is no stock history.
    float purchasePrice = 0;
    // List price. A value from wholeBillDiscountLowest to wholeBillDiscountHighest makes the
    // product a whole-bill discount item (isWholeBillDiscount).
    float salePrice = 0;
    float minPrice = 0;  // lowest allowed unit price; noMinimumPrice = none
    dbReference<ProductCategory> category;
    dbReference<Unit> unit;
    // Average cost of one unit, a weighted average kept by purchases, returns and corrections.
    double averagePrice = 0;
    // Stock on hand: lowered by sale lines, raised by received purchase lines and returns,
    // changed by stock corrections.
    double totalQuantity = 0;
    float bound = 0;      // minimum stock; the shortage report lists products below it
    float initStock = 0;  // opening stock
    dbArray<dbReference<Discount>> discounts;  // quantity breaks
    // Sales commission: from commissionPerUnitFrom up an amount per unit sold, below it a
    // fraction of the line amount.
    float commission = 0;
    bool canSale = false;  // may be sold; the product lists select only products that may be
    char* remark = nullptr;
    float price1 = 0;         // bronze price, charged to customers of price level 1
    float price2 = 0;         // silver price, price level 2
    float price3 = 0;         // gold price, price level 3
    zenkaTDateTime saleDate;  // date of the product's last sale
    zenkaTDateTime poDate;    // date of the last purchase order with the product
    KORVEL_RECORD;
};

// Sale prices in this range, bounds included, take a share of the bill so far: -0.9 is a line
// of minus 10 percent of the total, -0.8 minus 20 percent. Compared as stored (real4), so a
// price typed as -0.99 or -0.2 lies inside.
constexpr float wholeBillDiscountLowest = -0.99f;
constexpr float wholeBillDiscountHighest = -0.2f;
constexpr bool isWholeBillDiscount(float salePrice) {
    return salePrice >= wholeBillDiscountLowest && salePrice <= wholeBillDiscountHighest;
}

// Product.minPrice of a product sold at any price.
constexpr float noMinimumPrice = 0.0f;

// A Product.commission from this value up is an amount per unit sold; below it, a fraction of
// the line amount.
constexpr float commissionPerUnitFrom = 1.0f;

// One stock correction of a product.
struct Stock {
    zenkaTDateTime transDate;
    dbReference<Product> product;
    float averagePrice = 0;  // the product's average cost when the correction was made
    // Change of stock, positive adds, negative takes away; the product's cost stays as it is.
    float quantity = 0;
    char* remark = nullptr;
    dbReference<Employee> employee;  // who made the correction
    KORVEL_RECORD;
};

// One scanned or imported line of the running stock take.
struct StockTake {
    char* barcode = nullptr;
    int32_t quantity = 0;  // number counted
    KORVEL_RECORD;
};

// The quantity of a scanned or imported stock-take line that gives none.
constexpr int32_t stockTakeDefaultQuantity = 1;

// One condition of a bundle offer, reached only through PackageDiscount.items.
struct DiscountItem {
    dbReference<ProductCategory> category;  // category of the products the condition covers
    dbReference<Product> product;           // null = any product of the category
    float price = 0;                        // unit price of the units in the offer
    float quantity = 0;                     // number of units the offer needs
    KORVEL_RECORD;
};

// The quantity the offer window proposes for a new condition.
constexpr float discountItemDefaultQuantity = 1.0f;

// A bundle offer; offers are tried from the highest id down.
struct PackageDiscount {
    int32_t id = 0;  // offer number: the highest so far + 1, packageDiscountFirstId for the first
    char* name = nullptr;
    dbArray<dbReference<DiscountItem>> items;  // the offer's conditions
    KORVEL_RECORD;
};

// The number of the shop's first bundle offer.
constexpr int32_t packageDiscountFirstId = 101;
