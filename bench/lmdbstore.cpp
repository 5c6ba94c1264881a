// LMDB as a store of the shop benchmark (bench layer): one environment in its own folder with
// a named database per table and per index, as a developer would lay the shop out in a sorted
// key-value store. Commits are synced (LMDB's default) except where the benchmark asks for
// none (MDB_NOSYNC).
//
// Keys are big-endian, so that byte order is number order: a record's number (4 bytes), a
// line's document number and place in it (4 + 1), a date index's stamp and number (8 + 4: the
// stamp's bits turned so that they sort as the numbers do). Values are packed structures of
// the numbers followed by the texts, each with a 2-byte length. The history loads in key
// order with MDB_APPEND where the keys come in order; the workloads write with plain puts.
#include <lmdb.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "shopstore.h"

namespace shopbench {

namespace {

using namespace sampleshop;

// Turns any LMDB return code other than MDB_SUCCESS into a std::runtime_error that names the step
// (or the table) and carries mdb_strerror's text. A failed call therefore leaves the current
// transaction open, and close() aborts it.
void check(int rc, const char* what) {
    if (rc != MDB_SUCCESS) throw std::runtime_error(std::string("LMDB: ") + what + ": " + mdb_strerror(rc));
}

// --- keys ---

struct Key {
    // The keys built here use at most 12 of the 16 bytes: a stamp (8) and a number (4).
    unsigned char bytes[16];
    size_t size = 0;

    // Each appender writes at the end and returns the key, so a key reads as a chain, e.g.
    // Key().u32(7).u8(2) gives the five bytes 00 00 00 07 02.
    Key& u8(unsigned v) {
        bytes[size++] = static_cast<unsigned char>(v);
        return *this;
    }
    // Most significant byte first, so memcmp order, which LMDB uses by default, equals number
    // order: 256 becomes 00 00 01 00 and sorts after 255 (00 00 00 FF).
    Key& u32(uint32_t v) {
        for (int i = 3; i >= 0; i--) bytes[size++] = static_cast<unsigned char>(v >> (8 * i));
        return *this;
    }
    // For a non-negative double only the sign bit is set; for a negative one every bit is
    // inverted. For example, 1.0 (3FF0…0) becomes BFF0…0, and -1.0 (BFF0…0) becomes 400F…F, which
    // sorts below it. Also, 0.0 becomes 8000…0 and -0.0 becomes 7FFF…F.
    Key& stamp(double d) {
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        bits = (bits >> 63) != 0 ? ~bits : bits | (uint64_t(1) << 63);
        for (int i = 7; i >= 0; i--) bytes[size++] = static_cast<unsigned char>(bits >> (8 * i));
        return *this;
    }
    // Points into this key's own bytes, so the MDB_val is usable only while this Key lives.
    MDB_val val() { return {size, bytes}; }
};

// Reads back the four big-endian bytes that Key::u32 wrote.
uint32_t readU32(const void* p) {
    const auto* b = static_cast<const unsigned char*>(p);
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}
// Undoes Key::stamp: a set top bit means the double was non-negative, so only that bit is cleared;
// otherwise every bit is inverted back.
double readStamp(const void* p) {
    const auto* b = static_cast<const unsigned char*>(p);
    uint64_t bits = 0;
    for (int i = 0; i < 8; i++) bits = bits << 8 | b[i];
    bits = (bits >> 63) != 0 ? bits & ~(uint64_t(1) << 63) : ~bits;
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

// --- values ---

class Pack {
  public:
    // Appends the value's raw bytes in the machine's order and size, e.g. 8 for a double and 1 for
    // a uint8_t. Only the keys are big-endian; every value is read back by memcpy of the same
    // type.
    template <class T>
    Pack& operator<<(const T& v) requires std::is_trivially_copyable_v<T> {
        bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
        return *this;
    }
    Pack& operator<<(const std::string& s) {
        // A two-byte length in the machine's byte order, then the text without a terminator: "abc"
        // adds 5 bytes. readText reads it back the same way.
        const auto n = uint16_t(s.size());
        bytes.append(reinterpret_cast<const char*>(&n), 2);
        bytes.append(s);
        return *this;
    }
    // Like Key::val, this points into this Pack's string and lasts only as long as the Pack.
    MDB_val val() { return {bytes.size(), bytes.data()}; }
    std::string bytes;
};

// The text at the reader's place, which moves past it.
std::string_view readText(const char*& p) {
    // The length is copied out, not dereferenced, because texts follow packed structures at any
    // offset.
    uint16_t n;
    std::memcpy(&n, p, 2);
    std::string_view s(p + 2, n);
    p += 2 + n;
    return s;
}

#pragma pack(push, 1)
// Packed so the layout has no padding: 78 bytes of numbers, which updateProduct and storedTotals
// overwrite or read by memcpy at the start of a product's value.
struct ProductFixed {
    float purchasePrice, salePrice, minPrice;
    uint32_t category, unit;
    double averagePrice, totalQuantity;
    float bound, initStock, commission, price1, price2, price3;
    double saleDate, poDate;
    uint8_t canSale, breaks;
    // then code, barcode, name, description, remark
};
// Packed to 31 bytes; forEachSale reads only this prefix to test cancel.
struct SaleFixed {
    double date;
    uint32_t customer, employee, category, delivery;  // 0 = none
    int8_t discount;
    uint8_t cancel;
    float receive;
    uint8_t lines;
    // then remark, name
};
// The whole value of a sale line or return line: 16 packed bytes, read back by memcpy in
// forEachSale.
struct LineValue {
    uint32_t product;
    float quantity, price, cost;
};
#pragma pack(pop)

// Tags of the small tables kept together in "master".
enum MasterTag : unsigned {
    // The tag is the first byte of a master key, so each small table is one contiguous run of
    // keys. Because begin writes master with MDB_APPEND, it must add these tables in this tag
    // order.
    productCategoryTag = 1,
    unitTag,
    customerCategoryTag,
    supplierCategoryTag,
    saleCategoryTag,
    purchaseCategoryTag,
    deliveryCategoryTag,
    deliveryPeriodTag,
    expenseCategoryTag,
    settingTag,
};

// Each value indexes both dbi and tableNames, so the two must keep the same order; tableCount is
// the number of tables.
enum Table : int {
    product,
    productBarcode,
    productCode,
    discount,
    customer,
    customerCode,
    employee,
    supplier,
    supplierCode,
    master,
    sale,
    saleDate,
    saleItem,
    delivery,
    purchase,
    purchaseDate,
    purchaseItem,
    saleReturn,
    returnItem,
    stock,
    expense,
    expenseDate,
    cash,
    tableCount
};
// The names of the named databases, in Table order.
const char* const tableNames[tableCount] = {
    "product",      "product_barcode", "product_code",  "discount", "customer",
    "customer_code", "employee",       "supplier",      "supplier_code", "master",
    "sale",         "sale_date",       "sale_item",     "delivery", "purchase",
    "purchase_date", "purchase_item",  "sale_return",   "return_item", "stock",
    "expense",      "expense_date",    "cash"};

// Owns one environment and at most one current transaction (txn). The load path is create, then
// begin, then storeDay for each day with commitLoad between batches, then finish. Later work uses
// open, then beginRead/endRead or beginWrite/commitWrite around the lookups and sales.
class LmdbStore : public ShopStore {
  public:
    // close aborts any transaction still open, so writes that were never committed are dropped.
    ~LmdbStore() override { close(); }
    const char* name() const override { return "LMDB"; }

    // Leaves a write transaction open, which begin and storeDay fill.
    void create(const std::string& folder) override {
        openEnvironment(folder, true);
        check(mdb_txn_begin(env, nullptr, 0, &txn), "begin");
    }

    void begin(const SampleShop& shop) override {
        // Kept so that storeDay can turn a return's sale offset into a sale number; begin
        // therefore has to run before any storeDay.
        firstSaleId = shop.nextSaleId();
        // Master keys are the tag byte then the number from 1, and each goes in with MDB_APPEND.
        auto category = [&](unsigned tag, uint32_t id, Pack value) {
            Key k;
            k.u8(tag).u32(id);
            put(master, k, value, MDB_APPEND);
        };
        for (size_t i = 0; i < shop.productCategories.size(); i++) {
            const ProductCategoryRow& c = shop.productCategories[i];
            category(productCategoryTag, uint32_t(i + 1),
                     Pack() << c.name << c.initString << c.count << std::string());
        }
        for (size_t i = 0; i < shop.units.size(); i++) {
            category(unitTag, uint32_t(i + 1), Pack() << shop.units[i]);
        }
        for (size_t i = 0; i < shop.products.size(); i++) {
            const ProductRow& p = shop.products[i];
            const uint32_t id = uint32_t(i + 1);
            // A new product starts with its average price at the purchase price, its quantity at
            // the initial stock, and its sale and order dates at -1.0. finish overwrites these
            // four.
            ProductFixed f{p.purchasePrice, p.salePrice, p.minPrice, p.category + 1, p.unit + 1,
                           p.purchasePrice, p.initStock, p.bound, p.initStock, p.commission,
                           p.price1, p.price2, p.price3, -1.0, -1.0, uint8_t(p.canSale),
                           uint8_t(p.breaks.size())};
            Pack value;
            value << f << p.code << p.barcode << p.name << p.description << p.remark;
            // Record numbers are the position plus one, so keys rise and MDB_APPEND accepts them.
            put(product, Key().u32(id), value, MDB_APPEND);
            // Index keys are texts that do not arrive sorted, so putIndex uses a plain put.
            putIndex(productBarcode, p.barcode, id);
            putIndex(productCode, p.code, id);
            for (size_t k = 0; k < p.breaks.size(); k++) {
                // Discount breaks are keyed by the product number and the break's place, so a
                // product's breaks are adjacent and in order.
                put(discount, Key().u32(id).u8(unsigned(k)),
                    Pack() << p.breaks[k].quantity << p.breaks[k].price, MDB_APPEND);
            }
        }
        for (size_t i = 0; i < shop.customerCategories.size(); i++) {
            const CustomerCategoryRow& c = shop.customerCategories[i];
            category(customerCategoryTag, uint32_t(i + 1),
                     Pack() << c.name << c.initString << c.count << c.discount << c.expireDay);
        }
        for (size_t i = 0; i < shop.customers.size(); i++) {
            const CustomerRow& c = shop.customers[i];
            const uint32_t id = uint32_t(i + 1);
            // The 0.0 after the expiry date is a placeholder that finish overwrites with the
            // customer's mark.
            put(customer, Key().u32(id),
                Pack() << (c.category + 1) << c.expireDate << 0.0 << c.priceLevel << c.code
                       << c.name << c.address << c.telephone << c.mobile << c.email,
                MDB_APPEND);
            putIndex(customerCode, c.code, id);
        }
        for (const EmployeeRow& e : shop.employees) {
            // Keyed by the employee's own id; MDB_APPEND needs these ids to rise through
            // shop.employees.
            put(employee, Key().u32(uint32_t(e.id)),
                Pack() << e.permission << e.addPermission << e.updatePermission
                       << e.deletePermission << e.productCost << e.commission << e.password
                       << e.barcode << e.name << e.hkid << e.telephone << e.address,
                MDB_APPEND);
        }
        for (size_t i = 0; i < shop.supplierCategories.size(); i++) {
            const SupplierCategoryRow& c = shop.supplierCategories[i];
            category(supplierCategoryTag, uint32_t(i + 1), Pack() << c.name << c.initString << c.count);
        }
        for (size_t i = 0; i < shop.suppliers.size(); i++) {
            const SupplierRow& s = shop.suppliers[i];
            const uint32_t id = uint32_t(i + 1);
            put(supplier, Key().u32(id),
                Pack() << (s.category + 1) << (s.purchaseCategory + 1) << s.code << s.name
                       << s.address << s.person << s.telephone << s.fax << s.email,
                MDB_APPEND);
            putIndex(supplierCode, s.code, id);
        }
        // The three payment tables share one value layout and differ only in their tag.
        auto payments = [&](unsigned tag, const std::vector<PaymentCategoryRow>& rows) {
            for (size_t i = 0; i < rows.size(); i++) {
                category(tag, uint32_t(i + 1),
                         Pack() << rows[i].cash << rows[i].ratio << rows[i].name << rows[i].payMethod);
            }
        };
        payments(saleCategoryTag, shop.saleCategories);
        payments(purchaseCategoryTag, shop.purchaseCategories);
        payments(deliveryCategoryTag, shop.deliveryCategories);
        for (size_t i = 0; i < shop.deliveryPeriods.size(); i++) {
            category(deliveryPeriodTag, uint32_t(i + 1), Pack() << shop.deliveryPeriods[i]);
        }
        for (size_t i = 0; i < shop.expenseCategories.size(); i++) {
            category(expenseCategoryTag, uint32_t(i + 1), Pack() << shop.expenseCategories[i]);
        }
        // Commits the master data and the directories before any history is stored.
        commitLoad();
    }

    void storeDay(const ShopDay& day) override {
        for (const PurchaseRow& p : day.purchases) {
            const auto id = uint32_t(p.id);
            // The purchase value includes a zero byte and a zero number, and records how many
            // lines the purchase has.
            put(purchase, Key().u32(id),
                Pack() << p.date << (p.supplier + 1) << (p.category + 1) << uint8_t(0)
                       << uint8_t(p.lines.size()) << uint32_t(0) << p.remark,
                MDB_APPEND);
            // Purchase date keys use a plain put and so may arrive in any order. The sale date
            // keys below use MDB_APPEND, which needs each date and number to be greater than the
            // last one stored.
            put(purchaseDate, Key().stamp(p.date).u32(id), Pack(), 0);
            for (size_t k = 0; k < p.lines.size(); k++) {
                const PurchaseLine& l = p.lines[k];
                put(purchaseItem, Key().u32(id).u8(unsigned(k)),
                    Pack() << (l.product + 1) << l.ordered << l.quantity << l.price, MDB_APPEND);
            }
        }
        for (const SaleRow& s : day.sales) {
            const auto id = uint32_t(s.id);
            // Zero means none: a negative customer becomes 0, and any other index n becomes n + 1.
            SaleFixed f{s.date,
                        s.customer < 0 ? 0u : uint32_t(s.customer) + 1,
                        s.employee + 1,
                        s.category + 1,
                        s.delivery ? uint32_t(s.delivery->id) : 0u,
                        s.discount,
                        uint8_t(s.cancel),
                        s.receive,
                        uint8_t(s.lines.size())};
            put(sale, Key().u32(id), Pack() << f << s.remark << s.name, MDB_APPEND);
            // The index value is empty; the sale's number sits in the last four bytes of the key.
            put(saleDate, Key().stamp(s.date).u32(id), Pack(), MDB_APPEND);
            for (size_t k = 0; k < s.lines.size(); k++) {
                const SaleLine& l = s.lines[k];
                // A line's key is the sale number and its place, so forEachSale finds every line
                // of a sale by starting at place 0.
                put(saleItem, Key().u32(id).u8(unsigned(k)),
                    Pack() << LineValue{l.product + 1, l.quantity, l.price, l.cost}, MDB_APPEND);
            }
            if (s.delivery) {
                const DeliveryRow& d = *s.delivery;
                // The delivery is keyed by its own id, and its value starts with the number of the
                // sale it belongs to.
                put(delivery, Key().u32(uint32_t(d.id)),
                    Pack() << id << d.date << d.deposit << d.balance << d.completeDate << 0.0
                           << (d.category + 1) << uint32_t(1) << std::string(),
                    MDB_APPEND);
            }
        }
        for (const ReturnRow& r : day.returns) {
            // Returns, stock corrections and cash records have no ids of their own. They are
            // numbered from 1 in the order they arrive, and the counters carry across days.
            const uint32_t id = ++returns;
            put(saleReturn, Key().u32(id),
                Pack() << r.date << uint32_t(firstSaleId + int64_t(r.sale)) << r.remark, MDB_APPEND);
            for (size_t k = 0; k < r.lines.size(); k++) {
                const SaleLine& l = r.lines[k];
                put(returnItem, Key().u32(id).u8(unsigned(k)),
                    Pack() << LineValue{l.product + 1, l.quantity, l.price, l.cost}, MDB_APPEND);
            }
        }
        for (const StockRow& s : day.stockCorrections) {
            put(stock, Key().u32(++corrections),
                Pack() << s.date << (s.product + 1) << s.cost << s.quantity << (s.employee + 1)
                       << s.remark,
                MDB_APPEND);
        }
        for (const ExpenseRow& e : day.expenses) {
            const auto id = uint32_t(e.id);
            put(expense, Key().u32(id),
                Pack() << e.date << (e.category + 1) << e.cost << e.cash << e.name, MDB_APPEND);
            put(expenseDate, Key().stamp(e.date).u32(id), Pack(), 0);
        }
        for (const CashRow& c : day.cash) {
            put(cash, Key().u32(++cashRecords),
                Pack() << c.date << (c.employee + 1) << c.amount << c.remark, MDB_APPEND);
        }
    }

    // Commits what has been stored so far and opens the next write transaction, so a long load can
    // be split into batches. txn is cleared first so that a failed begin does not leave a
    // committed handle behind.
    void commitLoad() override {
        check(mdb_txn_commit(txn), "commit");
        txn = nullptr;
        check(mdb_txn_begin(env, nullptr, 0, &txn), "begin");
    }

    // Writes the derived values that are known only after the whole history: stock and prices per
    // product, customers' marks, and the settings. It then commits and leaves no transaction open.
    void finish(const SampleShop& shop) override {
        for (size_t i = 0; i < shop.products.size(); i++) {
            const ProductState& s = shop.productStates()[i];
            updateProduct(uint32_t(i + 1), [&](ProductFixed& f) {
                f.totalQuantity = s.totalQuantity;
                f.averagePrice = s.averagePrice;
                f.saleDate = s.saleDate;
                f.poDate = s.poDate;
            });
        }
        for (size_t i = 0; i < shop.customers.size(); i++) {
            const double mark = shop.customerMarks()[i];
            // The placeholder written in begin already holds 0.0, so a zero mark needs no write.
            if (mark == 0) continue;
            Key k;
            k.u32(uint32_t(i + 1));
            MDB_val key = k.val(), value;
            check(mdb_get(txn, dbi[customer], &key, &value), "get");
            // The data mdb_get returns must not be changed in place, so it is copied, patched and
            // put back.
            std::string copy(static_cast<const char*>(value.mv_data), value.mv_size);
            // The offset counts a 4-byte category and an 8-byte expiry, so it holds only while
            // those two fields keep those sizes.
            std::memcpy(copy.data() + 4 + 8, &mark, 8);  // after the category and expiry
            MDB_val updated{copy.size(), copy.data()};
            check(mdb_put(txn, dbi[customer], &key, &updated, 0), "put");
        }
        auto setting = [&](unsigned id, Pack value) {
            // Settings carry tag 10, after every category, and use a plain put.
            put(master, Key().u8(settingTag).u32(id), value, 0);
        };
        setting(1, Pack() << shop.shopName);
        setting(2, Pack() << shop.drawerCash());
        setting(3, Pack() << shop.nextSaleId() << shop.nextPurchaseId() << shop.nextDeliveryId()
                          << shop.nextQuotationId());
        setting(4, Pack() << shop.dayStamp(0));
        check(mdb_txn_commit(txn), "commit");
        txn = nullptr;
    }

    // Opens the existing named databases without creating them; no transaction is left open.
    void open(const std::string& folder) override { openEnvironment(folder, false); }

    // Clearing both pointers lets a second call, such as the destructor's after an explicit close,
    // do nothing.
    void close() override {
        if (txn != nullptr) mdb_txn_abort(txn);
        txn = nullptr;
        if (env != nullptr) mdb_env_close(env);
        env = nullptr;
    }

    // The two files that LMDB keeps in the environment's folder.
    std::vector<std::string> files(const std::string& folder) const override {
        return {folder + "/data.mdb", folder + "/lock.mdb"};
    }

    uint64_t bytesInUse(const std::string& folder) override {
        // The pages up to the last one used (LMDB's high-water mark: its free pages among
        // them are not subtracted).
        MDB_env* e = nullptr;
        uint64_t bytes = 0;
        // Uses a separate read-only environment, so it works whether or not this store is open.
        // Any failure leaves the result at 0.
        if (mdb_env_create(&e) == MDB_SUCCESS) {
            mdb_env_set_maxdbs(e, tableCount + 1);
            mdb_env_set_mapsize(e, size_t(64) << 30);
            MDB_envinfo info;
            MDB_stat stat;
            if (mdb_env_open(e, folder.c_str(), MDB_RDONLY, 0664) == MDB_SUCCESS &&
                mdb_env_info(e, &info) == MDB_SUCCESS && mdb_env_stat(e, &stat) == MDB_SUCCESS) {
                // Pages are numbered from 0, so last page 999 at 4096 bytes a page gives 1000 ×
                // 4096 = 4,096,000 bytes.
                bytes = uint64_t(info.me_last_pgno + 1) * stat.ms_psize;
            }
            mdb_env_close(e);
        }
        return bytes;
    }

    // Counts every entry, voided sales included, unlike salesBetween, and sums the stock over all
    // products in a read transaction of its own.
    StoredTotals storedTotals() override {
        StoredTotals totals;
        MDB_txn* t = nullptr;
        check(mdb_txn_begin(env, nullptr, MDB_RDONLY, &t), "begin");
        MDB_stat stat;
        check(mdb_stat(t, dbi[sale], &stat), "stat");
        totals.sales = stat.ms_entries;
        check(mdb_stat(t, dbi[saleItem], &stat), "stat");
        totals.lines = stat.ms_entries;
        MDB_cursor* products = nullptr;
        check(mdb_cursor_open(t, dbi[product], &products), "cursor");
        MDB_val key, value;
        int rc = mdb_cursor_get(products, &key, &value, MDB_FIRST);
        while (rc == MDB_SUCCESS) {
            ProductFixed f;
            std::memcpy(&f, value.mv_data, sizeof f);
            totals.stock += f.totalQuantity;
            rc = mdb_cursor_get(products, &key, &value, MDB_NEXT);
        }
        mdb_cursor_close(products);
        mdb_txn_abort(t);
        return totals;
    }

    // lookupBarcode reads through this transaction, so it must run between beginRead and endRead.
    void beginRead() override { check(mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn), "begin"); }
    void endRead() override {
        mdb_txn_abort(txn);
        txn = nullptr;
    }

    // A barcode that is not indexed returns false; any other failure throws.
    bool lookupBarcode(const std::string& code, ProductView& out) override {
        MDB_val key{code.size(), const_cast<char*>(code.data())}, id, value;
        const int rc = mdb_get(txn, dbi[productBarcode], &key, &id);
        if (rc == MDB_NOTFOUND) return false;
        check(rc, "get");
        check(mdb_get(txn, dbi[product], &id, &value), "get");
        const char* p = static_cast<const char*>(value.mv_data);
        ProductFixed f;
        std::memcpy(&f, p, sizeof f);
        p += sizeof f;
        // The two texts before the name have to be stepped over to reach it.
        readText(p);  // code
        readText(p);  // barcode
        out.name = readText(p);
        out.salePrice = f.salePrice;
        out.totalQuantity = f.totalQuantity;
        return true;
    }

    void setDurable(bool durable) override {
        // With onoff 1 LMDB sets MDB_NOSYNC, so commits are no longer flushed to disk; 0 clears it
        // again.
        check(mdb_env_set_flags(env, MDB_NOSYNC, durable ? 0 : 1), "set flags");
    }
    void beginWrite() override { check(mdb_txn_begin(env, nullptr, 0, &txn), "begin"); }

    // Needs beginWrite first. Puts are plain because the workload's numbers and dates need not
    // follow the loaded ones. The sale has no customer, delivery, discount, remark or name.
    void saveSale(const NewSale& s) override {
        const auto id = uint32_t(s.id);
        SaleFixed f{s.date, 0, s.employee + 1, s.category + 1, 0, 0, 0, s.receive,
                    uint8_t(s.lines.size())};
        put(sale, Key().u32(id), Pack() << f << std::string() << std::string(), 0);
        put(saleDate, Key().stamp(s.date).u32(id), Pack(), 0);
        for (size_t k = 0; k < s.lines.size(); k++) {
            const SaleLine& l = s.lines[k];
            put(saleItem, Key().u32(id).u8(unsigned(k)),
                Pack() << LineValue{l.product + 1, l.quantity, l.price, l.cost}, 0);
            // Each line lowers its product's stock and moves its last sale date within the same
            // transaction.
            updateProduct(l.product + 1, [&](ProductFixed& p) {
                p.totalQuantity -= l.quantity;
                p.saleDate = s.date;
            });
        }
    }
    void commitWrite() override {
        check(mdb_txn_commit(txn), "commit");
        txn = nullptr;
    }

    // Both ends are inclusive: forEachSale starts at the first key at or after (from, 0) and stops
    // at the first stamp after to.
    RangeTotals salesBetween(Stamp from, Stamp to) override {
        RangeTotals totals;
        forEachSale(from, to, [&](const LineValue& line) {
            totals.lines++;
            totals.amount += double(line.price) * line.quantity;
        }, &totals.sales);
        return totals;
    }

    // Lines are summed per product number first; topAmount is the largest per-product amount.
    ProductReport productReport(Stamp from, Stamp to) override {
        struct Group {
            double quantity = 0, amount = 0;
        };
        std::unordered_map<uint32_t, Group> groups;
        forEachSale(from, to, [&](const LineValue& line) {
            Group& g = groups[line.product];
            g.quantity += line.quantity;
            g.amount += double(line.price) * line.quantity;
        }, nullptr);
        ProductReport report;
        for (const auto& [id, g] : groups) {
            report.products++;
            report.quantity += g.quantity;
            report.amount += g.amount;
            if (g.amount > report.topAmount) report.topAmount = g.amount;
        }
        return report;
    }

  private:
    void openEnvironment(const std::string& folder, bool creating) {
        check(mdb_env_create(&env), "create");
        // Room for every Table plus one named database.
        check(mdb_env_set_maxdbs(env, tableCount + 1), "set maxdbs");
        // A 64 GiB map (64 << 30 bytes), which bounds how large the environment can grow.
        check(mdb_env_set_mapsize(env, size_t(64) << 30), "set mapsize");
        check(mdb_env_open(env, folder.c_str(), 0, 0664), "open");
        MDB_txn* t = nullptr;
        // When creating, a write transaction is needed for MDB_CREATE; otherwise the databases
        // must already exist. The dbi handles stay usable after this transaction commits.
        check(mdb_txn_begin(env, nullptr, creating ? 0 : MDB_RDONLY, &t), "begin");
        for (int i = 0; i < tableCount; i++) {
            check(mdb_dbi_open(t, tableNames[i], creating ? MDB_CREATE : 0, &dbi[i]), tableNames[i]);
        }
        check(mdb_txn_commit(t), "commit");
    }

    // Key and Pack are taken by value, so the MDB_vals point into these copies, which live until
    // mdb_put returns.
    void put(Table table, Key key, Pack value, unsigned flags) {
        MDB_val k = key.val(), v = value.val();
        check(mdb_put(txn, dbi[table], &k, &v, flags), tableNames[table]);
    }
    // An index from a text to a record number.
    void putIndex(Table table, const std::string& text, uint32_t id) {
        Key number;
        number.u32(id);
        MDB_val k{text.size(), const_cast<char*>(text.data())}, v = number.val();
        // Without duplicate keys, a text seen twice keeps the number put last.
        check(mdb_put(txn, dbi[table], &k, &v, 0), tableNames[table]);
    }

    template <class Change>
    void updateProduct(uint32_t id, Change change) {
        Key k;
        k.u32(id);
        MDB_val key = k.val(), value;
        check(mdb_get(txn, dbi[product], &key, &value), "get");
        std::string copy(static_cast<const char*>(value.mv_data), value.mv_size);
        ProductFixed f;
        std::memcpy(&f, copy.data(), sizeof f);
        change(f);
        std::memcpy(copy.data(), &f, sizeof f);
        MDB_val updated{copy.size(), copy.data()};
        check(mdb_put(txn, dbi[product], &key, &updated, 0), "put");
    }

    // Every line of the sales from..to that were not voided, in a read transaction.
    template <class Visit>
    void forEachSale(Stamp from, Stamp to, Visit visit, uint64_t* sales) {
        // Uses its own read transaction, so it does not depend on txn and sees only committed
        // data.
        MDB_txn* t = nullptr;
        check(mdb_txn_begin(env, nullptr, MDB_RDONLY, &t), "begin");
        MDB_cursor *dates = nullptr, *lines = nullptr;
        check(mdb_cursor_open(t, dbi[saleDate], &dates), "cursor");
        check(mdb_cursor_open(t, dbi[saleItem], &lines), "cursor");
        Key start;
        start.stamp(from).u32(0);
        MDB_val key = start.val(), value;
        // MDB_SET_RANGE positions the cursor at the first key not below (from, 0), which is the
        // earliest sale on or after from.
        int rc = mdb_cursor_get(dates, &key, &value, MDB_SET_RANGE);
        while (rc == MDB_SUCCESS && readStamp(key.mv_data) <= to) {
            const uint32_t id = readU32(static_cast<const char*>(key.mv_data) + 8);
            Key saleKey;
            saleKey.u32(id);
            MDB_val sk = saleKey.val(), sv;
            check(mdb_get(t, dbi[sale], &sk, &sv), "get");
            SaleFixed f;
            std::memcpy(&f, sv.mv_data, sizeof f);
            // Voided sales are neither counted nor visited.
            if (f.cancel == 0) {
                if (sales != nullptr) ++*sales;
                Key lineKey;
                lineKey.u32(id).u8(0);
                MDB_val lk = lineKey.val(), lv;
                // Each sale moves the line cursor to its own place 0. The loop stops at the first
                // key that is not five bytes or that belongs to another sale, so a sale with no
                // lines is counted but visits nothing.
                int lrc = mdb_cursor_get(lines, &lk, &lv, MDB_SET_RANGE);
                while (lrc == MDB_SUCCESS && lk.mv_size == 5 && readU32(lk.mv_data) == id) {
                    LineValue line;
                    std::memcpy(&line, lv.mv_data, sizeof line);
                    visit(line);
                    lrc = mdb_cursor_get(lines, &lk, &lv, MDB_NEXT);
                }
            }
            rc = mdb_cursor_get(dates, &key, &value, MDB_NEXT);
        }
        mdb_cursor_close(dates);
        mdb_cursor_close(lines);
        mdb_txn_abort(t);
    }

    MDB_env* env = nullptr;
    MDB_txn* txn = nullptr;
    // One handle per Table, filled by openEnvironment.
    MDB_dbi dbi[tableCount] = {};
    int32_t firstSaleId = 0;
    // The counters that number returns, stock corrections and cash records in storeDay.
    uint32_t returns = 0, corrections = 0, cashRecords = 0;
};

}  // namespace

// The only way other code gets this store, as the ShopStore interface.
std::unique_ptr<ShopStore> makeLmdbStore() { return std::make_unique<LmdbStore>(); }

}  // namespace shopbench
