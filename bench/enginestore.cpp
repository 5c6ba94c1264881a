// The engine as a store of the shop benchmark (bench layer): the program's own file, filled
// by the sample shop's loader through the model, and the shop's work done as the windows do
// it: a bound query on the hashed barcode, insert<T> and for-update cursors for a sale, the
// date's T-tree for a range of sales and the lines through each sale's array of references.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <unordered_map>

#include "barcodelookup.h"
#include "check.h"
#include "database.h"
#include "model.h"
#include "queryhelpers.h"
#include "sampleload.h"
#include "shopstore.h"
#include "typedcursor.h"
#ifdef KORVEL_BENCH_REPORTS
#include "reportbench.h"
#endif

namespace shopbench {

namespace {

// The queries and cursors of one open database; made after the open, gone before the close.
struct Session {
    // The two queries keep the addresses of code, from and to rather than their values. Each
    // search therefore writes those fields and then selects. The Session is reached only through a
    // unique_ptr, so those addresses stay put for its life.
    Session() {
        byBarcode.add(code);
        byDate = zenkaTDateTime::queryBetween("transDate", from, to);
    }

    // strncpy fills at most 63 bytes, so the last byte always ends the string. A longer code is
    // cut to 63 characters, and a shorter one is padded with zeros over the previous code.
    char code[64] = {};
    dbQuery byBarcode{"barcode="};
    zenkaTDateTime from, to;
    // Matches transDate between from and to. salesBetween and productReport set those bounds
    // before each select.
    dbQuery byDate;
    dbCursor<Product> lookup;
    dbCursor<Product> stock{dbAnyCursor::dbCursorForUpdate};
    dbCursor<SaleOrder> sales;
    dbCursor<SaleItem> line;
    BarcodeLookup saleScreen;

    // Generator indexes to references, in the row order the loader inserted them.
    std::vector<dbReference<Product>> products;
    std::vector<dbReference<Employee>> employees;
    std::vector<dbReference<SaleOrderCategory>> saleCategories;
};

// Walks every row of T from the first select. A table with no rows gives an empty vector.
template <class T>
std::vector<dbReference<T>> rowsInOrder() {
    std::vector<dbReference<T>> refs;
    dbCursor<T> cursor;
    if (cursor.select() == 0) return refs;
    do {
        refs.push_back(cursor.currentRef());
    } while (cursor.next() != nullptr);
    return refs;
}

class EngineStore : public ShopStore {
  public:
    const char* name() const override { return "engine"; }

    void create(const std::string& folder) override { open(folder); }

    // A load is begin, then storeDay for each day with commitLoad as the caller chooses, then
    // finish, which destroys the loader. storeDay and finish use the loader that begin made.
    void begin(const SampleShop& shop) override {
        loader = std::make_unique<sampleshop::ShopLoader>(*db, shop);
        loader->begin();
    }
    void storeDay(const ShopDay& day) override { loader->storeDay(day); }
    void commitLoad() override { db->commit(); }
    void finish(const SampleShop&) override {
        loader->finish();
        loader.reset();
    }

    void open(const std::string& folder) override {
        // The program's settings: a 1 MB file growing by 4 MB, 65,536 index entries.
        db = std::make_unique<dbDatabase>(dbDatabase::dbAllAccess, 1048576, 4194304, 65536, 1);
        const std::string file = folder + "/Korvel.zek";
        if (!db->open("Korvel", file.c_str())) throw std::runtime_error("cannot open " + file);
        // Reached only after a successful open, because a failed one throws above and leaves no
        // session.
        session = std::make_unique<Session>();
    }
    void close() override {
        // The session's cursors and queries go before the database closes. A store that was never
        // opened has a null db and only resets.
        session.reset();
        if (db != nullptr) db->close();
        db.reset();
    }
    std::vector<std::string> files(const std::string& folder) const override {
        return {folder + "/Korvel.zek"};
    }

    // Maps the file read-only and runs the whole-file check on that image. The descriptor is
    // closed right after mmap because the mapping stays valid without it. A file that cannot be
    // opened, stat'ed or mapped counts as 0 bytes.
    uint64_t bytesInUse(const std::string& folder) override {
        // The allocation bitmap's count, as the whole-file check takes it.
        const std::string path = folder + "/Korvel.zek";
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st;
        if (fd < 0 || fstat(fd, &st) != 0) {
            if (fd >= 0) ::close(fd);
            return 0;
        }
        void* image = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
        ::close(fd);
        if (image == MAP_FAILED) return 0;
        const dbCheckReport report =
            dbCheckImage(static_cast<const uint8_t*>(image), size_t(st.st_size));
        munmap(image, size_t(st.st_size));
        return report.bytesInUse;
    }

    void beginRead() override { db->beginTransaction(dbDatabase::dbSharedLock); }
    void endRead() override { db->commit(); }

    bool lookupBarcode(const std::string& code, ProductView& out) override {
        // The bound query searches for whatever code holds at the select. Only the first match
        // fills out.
        std::strncpy(session->code, code.c_str(), sizeof session->code - 1);
        if (session->lookup.select(session->byBarcode) == 0) return false;
        const Product* p = session->lookup.get();
        out.name = p->name;
        out.salePrice = p->salePrice;
        out.totalQuantity = p->totalQuantity;
        return true;
    }

    bool hasSaleScreen() const override { return true; }
    bool scanAsTheSaleScreen(const std::string& code, ProductView& out) override {
        const dbReference<Product> found = session->saleScreen.find(code);
        if (found.isNull()) return false;
        // The screen then reads the product through a cursor of its own.
        dbCursor<Product> products;
        const Product* p = products.at(found);
        out.name = p->name;
        out.salePrice = p->salePrice;
        out.totalQuantity = p->totalQuantity;
        return true;
    }

    void setDurable(bool durable) override {
        // The generator's numbering of products, employees and categories mapped to rows, once
        // per open, before the writes are timed and outside the timed open: the benchmark's
        // own plumbing, not the shop's work.
        if (session->products.empty()) mapRows();
        db->durableCommits = durable;
    }
    void beginWrite() override { db->beginTransaction(dbDatabase::dbExclusiveLock); }

    // Must run between beginWrite and commitWrite, and after setDurable has mapped the rows,
    // because l.product, sale.category and sale.employee are generator indexes into the session's
    // vectors. Each line is inserted, its reference appended to the order, and its product's stock
    // lowered: a line of quantity 3 on a product holding 10 leaves 7. The order is inserted last,
    // holding all its lines.
    void saveSale(const NewSale& sale) override {
        SaleOrder o;
        o.id = sale.id;
        o.transDate = sale.date;
        for (const sampleshop::SaleLine& l : sale.lines) {
            SaleItem item;
            item.averagePrice = l.cost;
            item.price = l.price;
            item.quantity = l.quantity;
            item.product = session->products[l.product];
            o.saleItems.append(insert(item));
            // at moves the for-update cursor to the line's product. update writes the lowered
            // stock and the sale date back.
            Product* p = session->stock.at(item.product);
            p->totalQuantity -= l.quantity;
            p->saleDate = sale.date;
            session->stock.update();
        }
        o.category = session->saleCategories[sale.category];
        o.employee = session->employees[sale.employee];
        o.receive = sale.receive;
        insert(o);
    }
    void commitWrite() override { db->commit(); }

    // The sale and line counts come from select's return value without reading the rows; only
    // products are walked, to sum their stock. The commit ends the read that the cursors ran in.
    StoredTotals storedTotals() override {
        StoredTotals totals;
        dbCursor<SaleOrder> sales;
        totals.sales = uint64_t(sales.select());
        dbCursor<SaleItem> lines;
        totals.lines = uint64_t(lines.select());
        dbCursor<Product> products;
        if (products.select() > 0) {
            do {
                totals.stock += products.get()->totalQuantity;
            } while (products.next() != nullptr);
        }
        db->commit();
        return totals;
    }

    RangeTotals salesBetween(Stamp from, Stamp to) override {
        RangeTotals totals;
        Session& s = *session;
        s.from = from;
        s.to = to;
        if (s.sales.select(s.byDate) > 0) {
            do {
                const SaleOrder* o = s.sales.get();
                // A cancelled order is skipped whole: continue jumps to the loop's condition, so
                // next still advances.
                if (o->cancel) continue;
                totals.sales++;
                for (size_t k = 0; k < o->saleItems.length(); k++) {
                    const SaleItem* item = s.line.at(o->saleItems[k]);
                    // Each line adds price times quantity in double, so a line at 25 for 4 adds
                    // 100.
                    totals.amount += double(item->price) * item->quantity;
                    totals.lines++;
                }
            } while (s.sales.next() != nullptr);
        }
        db->commit();
        return totals;
    }

    ProductReport productReport(Stamp from, Stamp to) override {
        struct Group {
            double quantity = 0, amount = 0;
        };
        std::unordered_map<oid_t, Group> groups;
        Session& s = *session;
        s.from = from;
        s.to = to;
        if (s.sales.select(s.byDate) > 0) {
            do {
                const SaleOrder* o = s.sales.get();
                if (o->cancel) continue;
                for (size_t k = 0; k < o->saleItems.length(); k++) {
                    const SaleItem* item = s.line.at(o->saleItems[k]);
                    // Lines are grouped by their product's object id. Two lines of one product, 2
                    // at 10 and 1 at 10, become one group with quantity 3 and amount 30.
                    Group& g = groups[item->product.objectId()];
                    g.quantity += item->quantity;
                    g.amount += double(item->price) * item->quantity;
                }
            } while (s.sales.next() != nullptr);
        }
        db->commit();
        ProductReport report;
        // products counts the distinct products sold in the range. topAmount is the largest
        // group's amount and stays 0 when nothing was sold.
        for (const auto& [product, g] : groups) {
            report.products++;
            report.quantity += g.quantity;
            report.amount += g.amount;
            if (g.amount > report.topAmount) report.topAmount = g.amount;
        }
        return report;
    }

#ifdef KORVEL_BENCH_REPORTS
    // Present only in builds with KORVEL_BENCH_REPORTS. The report texts are ignored, and the
    // engine's report functions run on the open database.
    bool hasReports() const override { return true; }
    ReportResult saleDetail(Stamp from, Stamp to, const ReportTexts&) override {
        return engineSaleDetail(*db, from, to);
    }
    ReportResult productSales(Stamp from, Stamp to, const ReportTexts&) override {
        return engineProductSales(*db, from, to);
    }
#endif

  private:
    // Fills the three index-to-reference vectors from the tables' rows, then ends that read with a
    // commit.
    void mapRows() {
        session->products = rowsInOrder<Product>();
        session->employees = rowsInOrder<Employee>();
        session->saleCategories = rowsInOrder<SaleOrderCategory>();
        db->commit();
    }

    // close resets session before db. loader exists only between begin and finish.
    std::unique_ptr<dbDatabase> db;
    std::unique_ptr<Session> session;
    std::unique_ptr<sampleshop::ShopLoader> loader;
};

}  // namespace

// Each call gives a new store with no database, so create or open must come before any work that
// uses it.
std::unique_ptr<ShopStore> makeEngineStore() { return std::make_unique<EngineStore>(); }

}  // namespace shopbench
