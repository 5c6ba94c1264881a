// Filling a database with the sample shop through the model (tools layer).
//
// loadSampleShop stores what a SampleShop generates as the program would hold it: the master
// tables, then the history day by day (purchase orders with their lines, sales with their
// lines and delivery notes, returns, stock corrections, expenses, cash movements), committed
// every few thousand sales, and at the end the products' stock, cost and last dates, the
// customers' points and the shop's Config, Setting and BusinessTime records. The stock and
// points are written once at the end rather than by every document: the stored result is the
// same, and the history loads faster.
#pragma once

#include <cstdint>
#include <functional>

#include "sampleshop.h"

class dbDatabase;

namespace sampleshop {

struct LoadOptions {
    uint32_t salesPerCommit = 20000;  // a commit at the end of the day that reaches this many
    // Called after each commit of the history with the generator (daysDone, counts).
    std::function<void(const SampleShop&)> progress;
};

struct LoadReport {
    ShopCounts counts;  // the documents stored
    uint64_t products = 0, priceBreaks = 0, customers = 0, employees = 0, suppliers = 0;
    uint64_t commits = 0;
    double seconds = 0;
};

// Loads the whole history of shop (a generator on its first day) into db, which must be open
// with the model's tables bound and hold no products yet (std::runtime_error otherwise, with
// nothing written). Engine errors pass as dbException; what was committed before stays.
LoadReport loadSampleShop(dbDatabase& db, SampleShop& shop, const LoadOptions& options = {});

// The same in steps, for a caller that walks the generator itself (the benchmark fills other
// databases from the same days): begin stores the master data and commits; storeDay stores
// one day inside the running transaction, which the caller commits on db when it likes;
// finish stores the final state and commits. Refusals and errors as loadSampleShop.
class ShopLoader {
  public:
    ShopLoader(dbDatabase& db, const SampleShop& shop);
    ~ShopLoader();
    ShopLoader(const ShopLoader&) = delete;
    ShopLoader& operator=(const ShopLoader&) = delete;

    void begin();
    void storeDay(const ShopDay& day);
    // After the generator's last day.
    void finish();
    const LoadReport& report() const;

  private:
    class State;
    State* state;
};

}  // namespace sampleshop
