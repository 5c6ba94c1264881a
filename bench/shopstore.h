// One database under test in the shop benchmark (bench layer): the engine, SQLite or LMDB
// holding the sample shop, behind one interface, so that the benchmark builds all three from
// the same generated days and times the same work on each.
//
// Every store keeps the shop in the layout a developer would choose for it (see each
// store's file) and answers the shop's work the way that database is meant to be used: the
// engine through the model's typed cursors and queries, SQLite through prepared statements,
// LMDB through cursors over sorted keys. Products are named by their index in the generator's
// list, sales by their number; each store maps those to its own keys.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sampleshop.h"

namespace shopbench {

using sampleshop::ShopDay;
using sampleshop::SampleShop;
using sampleshop::Stamp;

// What the sale screen shows for a scanned code.
struct ProductView {
    std::string name;
    double salePrice = 0;
    double totalQuantity = 0;
};

// A sale as the sale screen saves it: its lines lower the stock of their products.
struct NewSale {
    int32_t id = 0;
    Stamp date = 0;
    uint32_t employee = 0;  // index into the shop's employees
    uint32_t category = 0;  // index into the sale categories
    float receive = 0;
    std::vector<sampleshop::SaleLine> lines;
};

// The sales of a date range that were not voided, with the sum of their lines.
struct RangeTotals {
    uint64_t sales = 0;
    uint64_t lines = 0;
    double amount = 0;  // sum of price x quantity
};

// A report of sold products over a date range: one group per product.
struct ProductReport {
    uint64_t products = 0;  // groups
    double quantity = 0;    // over all groups
    double amount = 0;
    double topAmount = 0;  // the largest group's amount
};

// What the write workloads leave behind, compared across the stores: the sales and their
// lines, and the stock of all products together.
struct StoredTotals {
    uint64_t sales = 0;
    uint64_t lines = 0;
    double stock = 0;  // sum of every product's quantity on hand
};

// The report workloads: what a report shows. Row texts are made with the program's own number
// texts, handed in (they live above the engine), so that the stores show the same figures.
struct ReportTexts {
    std::function<std::string(double)> money;     // the shop's decimals
    std::function<std::string(double)> quantity;  // at most two decimals
    std::function<double(const std::string&)> number;  // a shown figure read back
    // A line's amount as the sale charged it: quantity x price as the shop's decimals show it.
    std::function<double(double, double)> line;
};

// A report's rows and the totals it shows, read back as numbers.
struct ReportResult {
    uint64_t rows = 0;    // every row under the titles, summary rows included
    uint64_t groups = 0;  // the sales listed, or the products
    double quantity = 0, amount = 0, cost = 0, receivable = 0, returned = 0;
    // The program's report code only: the longest time between two progress steps, in
    // seconds, the grid's filling included.
    double longestPause = 0;
};

class ShopStore {
  public:
    virtual ~ShopStore() = default;
    virtual const char* name() const = 0;

    // --- building: a new database in folder (which exists and is empty) ---
    virtual void create(const std::string& folder) = 0;
    // The master data, committed.
    virtual void begin(const SampleShop& shop) = 0;
    // One day of the history inside the load's running transaction.
    virtual void storeDay(const ShopDay& day) = 0;
    // The load's periodic commit, durable as the store's normal commits are.
    virtual void commitLoad() = 0;
    // After the last day: the final stock, points and settings, committed.
    virtual void finish(const SampleShop& shop) = 0;

    // --- an existing database ---
    virtual void open(const std::string& folder) = 0;
    virtual void close() = 0;
    // The files that hold the database, for their sizes and for dropping them from the cache.
    virtual std::vector<std::string> files(const std::string& folder) const = 0;
    // Bytes of the closed database in folder that hold data (the rest of the files is free
    // space kept for growth), and how the store counts them.
    virtual uint64_t bytesInUse(const std::string& folder) = 0;

    // --- the workloads ---
    virtual void beginRead() = 0;
    virtual void endRead() = 0;
    // Inside a read transaction; false when no product has the code.
    virtual bool lookupBarcode(const std::string& code, ProductView& out) = 0;

    // Whether commits wait for the disk (each commit synced) or not.
    virtual void setDurable(bool durable) = 0;
    virtual void beginWrite() = 0;
    // Inside a write transaction.
    virtual void saveSale(const NewSale& sale) = 0;
    virtual void commitWrite() = 0;

    // Each in a read transaction of its own.
    virtual StoredTotals storedTotals() = 0;
    virtual RangeTotals salesBetween(Stamp from, Stamp to) = 0;
    virtual ProductReport productReport(Stamp from, Stamp to) = 0;

    // The sale detail of a range in date order with its returns, and the sales by product of
    // a range, as rows; each in a read transaction of its own. Stores without them return
    // false.
    virtual bool hasReports() const { return false; }
    virtual ReportResult saleDetail(Stamp from, Stamp to, const ReportTexts& texts) { return {}; }
    virtual ReportResult productSales(Stamp from, Stamp to, const ReportTexts& texts) { return {}; }

    // The purge of the sales dated before cutoff, as the back office's 清除 does it: the sales
    // with their lines, delivery notes, returns and return lines removed and the purchase
    // orders' links to them cleared, in one write transaction committed as durably as the
    // store's normal commits. Returns the number of sales removed; -1 for a store without it.
    virtual int64_t purgeSalesBefore(Stamp cutoff) { return -1; }

    // The program's own scan, where the store is the program's: the sale screen's kept
    // look-up, then the product read as the screen reads it. Inside a read transaction; false
    // when no product has the code. Other stores have no program to compare.
    virtual bool hasSaleScreen() const { return false; }
    virtual bool scanAsTheSaleScreen(const std::string& code, ProductView& out) {
        return lookupBarcode(code, out);
    }
};

std::unique_ptr<ShopStore> makeEngineStore();
// The version of the SQLite library linked in.
std::string sqliteVersion();
std::unique_ptr<ShopStore> makeSqliteStore();
std::unique_ptr<ShopStore> makeLmdbStore();

}  // namespace shopbench
