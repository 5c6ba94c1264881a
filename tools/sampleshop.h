// The sample shop (tools layer): a deterministic generator of a realistic shop's data, from
// which the loader fills a database through the model and the benchmark fills the engine,
// SQLite and LMDB alike, so that all of them hold the same shop.
//
// The generator knows nothing of any database. It holds the master data (product categories,
// units, products with quantity breaks and barcodes, customers, employees, suppliers and the
// payment and expense categories) and then hands out the shop's history one day at a time,
// from the first day to the last: the day's sales with their lines (1 to 8, at business-hour
// times, in time order), purchase orders that restock what ran low, returns against earlier
// sales, stock corrections, expenses and cash movements. It runs the shop while it does so:
// stock on hand and average cost of every product, customer points and the drawer balance
// follow every document, with the rules the program applies, so that a loader that stores the
// documents and then the final product, customer and drawer state stores a consistent shop.
//
// Everything comes from one 64-bit seed through our own random number generator (the standard
// distributions differ between libraries): the same size and seed give the same shop, byte
// for byte, on every machine. Master rows are referred to by their 0-based index in their
// list; sales by their 0-based sequence number.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sampleshop {

class Random;

constexpr uint64_t defaultSeed = 20240611;

// How big a shop is, and over how many years its history runs.
struct ShopSize {
    std::string name;
    uint32_t products = 0;
    uint32_t sales = 0;
    uint32_t customers = 0;
    uint32_t employees = 0;
    uint32_t suppliers = 0;
    int firstYear = 2016;  // the history starts on January 1 of this year
    int years = 10;
    double meanLines = 4.0;  // lines per sale on average, 1 to 8 each
};

// "small" (20,000 products, 100,000 sales over two years), "typical" (20,000 products,
// 1,100,000 sales over ten years, about 4,400,000 lines) or "busy" (50,000 products, 3,650,000
// sales over ten years, about 18,000,000 lines); nothing for another name.
std::optional<ShopSize> shopSizeNamed(std::string_view name);
// A small shop for tests: the given products and sales over one year.
ShopSize reducedShopSize(uint32_t products, uint32_t sales);

// A stamp of the engine's date type: days since 1899-12-30, the time as a fraction of a day.
using Stamp = double;

// --- master data ---

struct ProductCategoryRow {
    std::string name;
    std::string initString;  // prefix of its product codes
    int32_t count = 0;       // next number: one above the highest code given out
};

struct PriceBreak {
    float quantity = 0;
    float price = 0;  // what the whole break costs
};

struct ProductRow {
    std::string code;     // initString of its category and a 5-digit number
    std::string barcode;  // EAN-13, unique
    std::string name;
    std::string description;
    std::string remark;
    float purchasePrice = 0;
    float salePrice = 0;
    float minPrice = 0;
    float bound = 0;  // minimum stock; a product below it is reordered
    float initStock = 0;
    float commission = 0;
    float price1 = 0, price2 = 0, price3 = 0;
    bool canSale = true;
    uint32_t category = 0;
    uint32_t unit = 0;
    uint32_t supplier = 0;      // who restocks it (not stored in the product)
    float reorderQuantity = 0;  // what a purchase line orders (not stored either)
    std::vector<PriceBreak> breaks;
};

struct CustomerCategoryRow {
    std::string name;
    std::string initString;
    int32_t count = 0;
    int8_t discount = 0;
    int16_t expireDay = 0;
};

struct CustomerRow {
    std::string code;
    std::string name;
    std::string address;
    std::string telephone;
    std::string mobile;
    std::string email;
    uint32_t category = 0;
    int8_t priceLevel = 0;
    Stamp expireDate = 0;
};

struct EmployeeRow {
    int32_t id = 0;
    std::string password;
    std::string barcode;
    std::string name;
    std::string hkid;
    std::string telephone;
    std::string address;
    int32_t permission = 0;
    int32_t addPermission = 0;
    int32_t updatePermission = 0;
    int32_t deletePermission = 0;
    bool productCost = false;
    int8_t commission = 0;
};

struct SupplierCategoryRow {
    std::string name;
    std::string initString;
    int32_t count = 0;
};

struct SupplierRow {
    std::string code;
    std::string name;
    std::string address;
    std::string person;
    std::string telephone;
    std::string fax;
    std::string email;
    uint32_t category = 0;
    uint32_t purchaseCategory = 0;
};

// A payment kind: of sales (ratio is the service charge), of purchases, of delivery balances.
struct PaymentCategoryRow {
    std::string name;
    std::string payMethod;
    bool cash = false;
    double ratio = 0;
};

// --- the documents of a day ---

struct SaleLine {
    uint32_t product = 0;
    float quantity = 0;
    float price = 0;  // unit price charged
    float cost = 0;   // the product's average cost when the line was made
};

// A sale's delivery note; only a sale with a customer has one.
struct DeliveryRow {
    int32_t id = 0;
    Stamp date = 0;
    float deposit = 0;       // taken with a sale of a cash category
    float balance = 0;       // collected on delivery: deposit + balance = the sale's total
    Stamp completeDate = 0;  // 0 while the delivery is open
    uint32_t category = 0;   // index into deliveryCategories
};

struct SaleRow {
    uint64_t index = 0;  // sequence number of the sale in the whole history
    int32_t id = 0;      // sale number
    Stamp date = 0;
    int32_t customer = -1;  // -1: no customer
    uint32_t employee = 0;
    uint32_t category = 0;  // index into saleCategories
    int8_t discount = 0;    // percent off the whole sale, already in its lines' prices
    float total = 0;        // what its lines are worth, to the cent
    float receive = 0;      // at least the total
    bool cancel = false;    // voided: its lines moved no stock
    std::string remark;
    std::string name;
    std::vector<SaleLine> lines;
    std::optional<DeliveryRow> delivery;
};

struct PurchaseLine {
    uint32_t product = 0;
    float ordered = 0;
    float quantity = 0;  // received
    float price = 0;
};

struct PurchaseRow {
    int32_t id = 0;
    Stamp date = 0;
    uint32_t supplier = 0;
    uint32_t category = 0;  // index into purchaseCategories
    double total = 0;       // what it pays: ordered quantity x price over its lines
    std::string remark;
    std::vector<PurchaseLine> lines;
};

struct ReturnRow {
    uint64_t sale = 0;  // the sale's sequence number (SaleRow::index)
    Stamp date = 0;
    std::string remark;
    std::vector<SaleLine> lines;  // price and cost are the sale line's
};

struct StockRow {
    Stamp date = 0;
    uint32_t product = 0;
    float cost = 0;  // the product's average cost at the correction
    float quantity = 0;
    std::string remark;
    uint32_t employee = 0;
};

struct ExpenseRow {
    int32_t id = 0;
    std::string name;
    uint32_t category = 0;  // index into expenseCategories
    float cost = 0;
    Stamp date = 0;
    bool cash = false;
};

struct CashRow {
    uint32_t employee = 0;
    Stamp date = 0;
    double amount = 0;
    std::string remark;
};

struct ShopDay {
    uint32_t index = 0;          // 0-based day of the history
    Stamp date = 0;              // the day at 00:00
    std::vector<SaleRow> sales;  // in time order
    std::vector<PurchaseRow> purchases;
    std::vector<ReturnRow> returns;
    std::vector<StockRow> stockCorrections;
    std::vector<ExpenseRow> expenses;
    std::vector<CashRow> cash;
};

// What the documents did to a product so far.
struct ProductState {
    double totalQuantity = 0;
    double averagePrice = 0;
    Stamp saleDate = -1.0;  // no date until it sells
    Stamp poDate = -1.0;
};

// Running totals of what nextDay has handed out.
struct ShopCounts {
    uint64_t sales = 0, saleLines = 0, cancelledSales = 0, deliveries = 0;
    uint64_t purchases = 0, purchaseLines = 0;
    uint64_t returns = 0, returnLines = 0;
    uint64_t stockCorrections = 0, expenses = 0, cashRecords = 0;
};

class SampleShop {
  public:
    explicit SampleShop(const ShopSize& size, uint64_t seed = defaultSeed);

    const ShopSize& size() const { return shopSize; }
    uint64_t seed() const { return shopSeed; }

    // Master data, made by the constructor.
    std::vector<ProductCategoryRow> productCategories;
    std::vector<std::string> units;
    std::vector<ProductRow> products;
    std::vector<CustomerCategoryRow> customerCategories;
    std::vector<CustomerRow> customers;
    std::vector<EmployeeRow> employees;  // employees[0] is the owner
    std::vector<SupplierCategoryRow> supplierCategories;
    std::vector<SupplierRow> suppliers;
    std::vector<PaymentCategoryRow> saleCategories;      // [0] is cash
    std::vector<PaymentCategoryRow> purchaseCategories;  // [0] cash, [1] payable
    std::vector<PaymentCategoryRow> deliveryCategories;
    std::vector<std::string> deliveryPeriods;
    std::vector<std::string> expenseCategories;
    std::string shopName;

    uint32_t dayCount() const { return uint32_t(dayStamps.size()); }
    Stamp dayStamp(uint32_t day) const { return dayStamps[day]; }
    // The sales of each day, summing to size().sales.
    uint32_t salesOnDay(uint32_t day) const { return dailySales[day]; }

    // Fills day with the documents of the next day of the history (the first call gives day
    // 0) and applies them to the running state; false, day untouched, after the last day.
    bool nextDay(ShopDay& day);
    uint32_t daysDone() const { return nextDayIndex; }

    // The running state: after the last day, the final state the loader stores.
    const std::vector<ProductState>& productStates() const { return stock; }
    const std::vector<double>& customerMarks() const { return marks; }
    double drawerCash() const { return drawer; }
    const ShopCounts& counts() const { return totals; }
    // The next free document numbers (what the program's settings propose next).
    int32_t nextSaleId() const { return saleId; }
    int32_t nextPurchaseId() const { return purchaseId; }
    int32_t nextDeliveryId() const { return deliveryId; }
    int32_t nextQuotationId() const { return quotationId; }
    int32_t nextExpenseId() const { return expenseId; }

    // A valid EAN-13 barcode that no product of the shop has; i = 0, 1, ... give distinct ones.
    std::string missingBarcode(uint64_t i) const;

  private:
    struct PendingReturn {
        uint32_t day;
        int32_t customer;  // of the sale, whose points the return lowers
        ReturnRow row;
    };
    struct PendingCollection {
        uint32_t day;  // when the delivery is completed
        float amount;  // the balance, as the note stores it
    };

    void makeMasterData();
    void makeCalendar();
    void makeSale(Random& random, ShopDay& day, Stamp when);
    void makePurchases(Random& random, ShopDay& day);
    void makeStockCorrections(Random& random, ShopDay& day);
    void makeExpenses(Random& random, ShopDay& day);
    void makeCash(Random& random, ShopDay& day);
    uint32_t pickProduct(Random& random) const;
    void receive(uint32_t product, float quantity, float price);

    ShopSize shopSize;
    uint64_t shopSeed;
    std::vector<Stamp> dayStamps;
    std::vector<uint32_t> dailySales;
    std::vector<double> popularity;        // cumulative weights of the products that sell
    std::vector<uint32_t> popularProduct;  // the product of each weight
    std::vector<double> customerWeights;   // cumulative: regulars come more often
    uint32_t nextDayIndex = 0;

    std::vector<ProductState> stock;
    std::vector<double> marks;
    double drawer = 0;
    std::vector<std::vector<uint32_t>> reorders;  // per supplier, products to restock
    std::vector<bool> reordered;                  // per product: on a reorder list
    std::vector<PendingReturn> pendingReturns;
    std::vector<PendingCollection> pendingCollections;
    ShopCounts totals;
    int32_t saleId = 0, purchaseId = 0, deliveryId = 0, quotationId = 0, expenseId = 1;
};

// EAN-13: the 12 digits given and their check digit.
std::string ean13(std::string_view twelveDigits);

}  // namespace sampleshop
