// SQLite as a store of the shop benchmark (bench layer): one file in WAL mode, every statement
// prepared once, commits synced (synchronous=FULL) except where the benchmark asks for none,
// a 64 MiB page cache and the file memory-mapped, as a developer tuning SQLite for this work
// would set it up.
//
// The tables mirror the model's, with the same indexes: products by code and by
// barcode, sales and purchase orders by number (the rowid) and by date, customers and
// suppliers by code, expenses by date. Lines live in WITHOUT ROWID tables keyed by their
// document's number and their place in it, so that a document's lines lie together as the
// engine's array of references lists them. Small settings go into a key-value table.
#include <sqlite3.h>

#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "datetime.h"
#include "shopstore.h"

namespace shopbench {

namespace {

using namespace sampleshop;

// Run as one string by exec, which carries out each statement in turn. Ids of master rows are the
// generator's list index plus one, so index 0 is id 1. Sales, purchases, deliveries and expenses
// keep the numbers the generator gave them. The setting value column has no declared type, so each
// value keeps the type it was bound with.
const char* const schema = R"sql(
CREATE TABLE product_category(id INTEGER PRIMARY KEY, name TEXT, init_string TEXT,
    count INTEGER, catrid TEXT);
CREATE TABLE unit(id INTEGER PRIMARY KEY, name TEXT);
CREATE TABLE product(id INTEGER PRIMARY KEY, code TEXT, barcode TEXT, name TEXT,
    description TEXT, purchase_price REAL, sale_price REAL, min_price REAL,
    category_id INTEGER, unit_id INTEGER, average_price REAL, total_quantity REAL, bound REAL,
    init_stock REAL, commission REAL, can_sale INTEGER, remark TEXT, price1 REAL, price2 REAL,
    price3 REAL, sale_date REAL, po_date REAL);
CREATE INDEX product_code ON product(code);
CREATE INDEX product_barcode ON product(barcode);
CREATE TABLE discount(product_id INTEGER, line INTEGER, quantity REAL, price REAL,
    PRIMARY KEY(product_id, line)) WITHOUT ROWID;
CREATE TABLE customer_category(id INTEGER PRIMARY KEY, name TEXT, init_string TEXT,
    count INTEGER, discount INTEGER, expire_day INTEGER);
CREATE TABLE customer(id INTEGER PRIMARY KEY, code TEXT, name TEXT, address TEXT,
    telephone TEXT, mobile TEXT, email TEXT, category_id INTEGER, expire_date REAL, mark REAL,
    price_level INTEGER);
CREATE INDEX customer_code ON customer(code);
CREATE TABLE employee(id INTEGER PRIMARY KEY, password TEXT, barcode TEXT, name TEXT, hkid TEXT,
    telephone TEXT, address TEXT, permission INTEGER, add_permission INTEGER,
    update_permission INTEGER, delete_permission INTEGER, product_cost INTEGER,
    commission INTEGER);
CREATE TABLE supplier_category(id INTEGER PRIMARY KEY, name TEXT, init_string TEXT,
    count INTEGER);
CREATE TABLE supplier(id INTEGER PRIMARY KEY, code TEXT, name TEXT, address TEXT, person TEXT,
    telephone TEXT, fax TEXT, email TEXT, category_id INTEGER, purchase_category_id INTEGER);
CREATE INDEX supplier_code ON supplier(code);
CREATE TABLE sale_category(id INTEGER PRIMARY KEY, name TEXT, pay_method TEXT, cash INTEGER,
    ratio REAL);
CREATE TABLE purchase_category(id INTEGER PRIMARY KEY, name TEXT, pay_method TEXT,
    cash INTEGER);
CREATE TABLE delivery_category(id INTEGER PRIMARY KEY, name TEXT, pay_method TEXT,
    cash INTEGER);
CREATE TABLE delivery_period(id INTEGER PRIMARY KEY, name TEXT);
CREATE TABLE expense_category(id INTEGER PRIMARY KEY, name TEXT);
CREATE TABLE sale(id INTEGER PRIMARY KEY, trans_date REAL, customer_id INTEGER,
    employee_id INTEGER, category_id INTEGER, discount INTEGER, receive REAL, cancel INTEGER,
    delivery_id INTEGER, remark TEXT, name TEXT);
CREATE INDEX sale_date ON sale(trans_date);
CREATE TABLE sale_item(sale_id INTEGER, line INTEGER, product_id INTEGER, quantity REAL,
    price REAL, cost REAL, PRIMARY KEY(sale_id, line)) WITHOUT ROWID;
CREATE TABLE delivery(id INTEGER PRIMARY KEY, sale_id INTEGER, trans_date REAL, deposit REAL,
    balance REAL, complete_date REAL, install_date REAL, category_id INTEGER,
    period_id INTEGER, remark TEXT);
CREATE TABLE purchase(id INTEGER PRIMARY KEY, trans_date REAL, supplier_id INTEGER,
    category_id INTEGER, cancel INTEGER, remark TEXT, sale_id INTEGER);
CREATE INDEX purchase_date ON purchase(trans_date);
CREATE TABLE purchase_item(purchase_id INTEGER, line INTEGER, product_id INTEGER,
    ordered REAL, quantity REAL, price REAL, PRIMARY KEY(purchase_id, line)) WITHOUT ROWID;
CREATE TABLE sale_return(id INTEGER PRIMARY KEY, trans_date REAL, sale_id INTEGER, remark TEXT);
CREATE TABLE return_item(return_id INTEGER, line INTEGER, product_id INTEGER, quantity REAL,
    price REAL, cost REAL, PRIMARY KEY(return_id, line)) WITHOUT ROWID;
CREATE TABLE stock(id INTEGER PRIMARY KEY, trans_date REAL, product_id INTEGER,
    average_price REAL, quantity REAL, remark TEXT, employee_id INTEGER);
CREATE TABLE expense(id INTEGER PRIMARY KEY, name TEXT, category_id INTEGER, cost REAL,
    trans_date REAL, cash INTEGER);
CREATE INDEX expense_date ON expense(trans_date);
CREATE TABLE cash(id INTEGER PRIMARY KEY, employee_id INTEGER, trans_date REAL, amount REAL,
    remark TEXT);
CREATE TABLE setting(key TEXT PRIMARY KEY, value) WITHOUT ROWID;
)sql";

// Owns one prepared statement and finalizes it when destroyed. It can be moved but not copied.
// Assigning a default Statement is how the store releases a statement: the old handle moves into
// the temporary and is finalized with it.
class Statement {
  public:
    Statement() = default;
    // SQLITE_PREPARE_PERSISTENT tells SQLite the statement will be kept and run many times. A
    // failure throws with the SQL text in the message.
    Statement(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) !=
            SQLITE_OK) {
            throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(db) + " in " + sql);
        }
    }
    ~Statement() { sqlite3_finalize(stmt); }
    Statement(Statement&& other) noexcept : stmt(other.stmt) { other.stmt = nullptr; }
    Statement& operator=(Statement&& other) noexcept {
        std::swap(stmt, other.stmt);
        return *this;
    }

    // Binds the parameters in order (1, 2, ...), runs the statement to its end and resets it.
    template <class... A>
    void run(const A&... values) {
        // The fold binds left to right, so the first value goes to ?1. The step's result is
        // dropped, so run suits statements whose rows are not read. reset also clears the
        // bindings, so nothing carries over to the next call.
        int i = 0;
        (bind(++i, values), ...);
        step();
        reset();
    }
    // Binds as run does, but leaves stepping, reading the columns and reset to the caller.
    template <class... A>
    Statement& with(const A&... values) {
        int i = 0;
        (bind(++i, values), ...);
        return *this;
    }
    // True while a row is ready, false once the statement is done; any other result code throws.
    bool step() {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        throw std::runtime_error(std::string("SQLite: ") +
                                 sqlite3_errmsg(sqlite3_db_handle(stmt)));
    }
    void reset() {
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
    }
    bool isPrepared() const { return stmt != nullptr; }
    sqlite3_stmt* handle() const { return stmt; }
    double real(int column) const { return sqlite3_column_double(stmt, column); }
    int64_t integer(int column) const { return sqlite3_column_int64(stmt, column); }
    // Null for a NULL column; callers that may meet one map it to an empty string.
    const char* text(int column) const {
        return reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    }

  private:
    // Each integer width widens to a 64-bit integer and float to double, so the bound type follows
    // the C++ argument rather than the column; bool is stored as 1 or 0.
    void bind(int i, double v) { sqlite3_bind_double(stmt, i, v); }
    void bind(int i, float v) { sqlite3_bind_double(stmt, i, v); }
    void bind(int i, int64_t v) { sqlite3_bind_int64(stmt, i, v); }
    void bind(int i, int32_t v) { sqlite3_bind_int64(stmt, i, v); }
    void bind(int i, uint32_t v) { sqlite3_bind_int64(stmt, i, v); }
    void bind(int i, uint64_t v) { sqlite3_bind_int64(stmt, i, int64_t(v)); }
    void bind(int i, int8_t v) { sqlite3_bind_int64(stmt, i, v); }
    void bind(int i, int16_t v) { sqlite3_bind_int64(stmt, i, v); }
    void bind(int i, bool v) { sqlite3_bind_int64(stmt, i, v ? 1 : 0); }
    // SQLITE_STATIC means SQLite keeps the pointer without copying, so the text must stay alive
    // until the statement is reset. run steps before it returns, and callers of with keep their
    // strings alive until their reset.
    void bind(int i, const std::string& v) {
        sqlite3_bind_text(stmt, i, v.data(), int(v.size()), SQLITE_STATIC);
    }
    void bind(int i, const char* v) { sqlite3_bind_text(stmt, i, v, -1, SQLITE_STATIC); }
    void bind(int i, std::nullptr_t) { sqlite3_bind_null(stmt, i); }

    sqlite3_stmt* stmt = nullptr;
};

// Two lifecycles. A load runs create, begin, storeDay with commitLoad as the benchmark chooses,
// then finish. Use of an existing file runs open, the workloads, then close. During a load a
// transaction is open from create until finish's last COMMIT.
class SqliteStore : public ShopStore {
  public:
    // close returns at once when nothing is open, so the destructor is harmless after an explicit
    // close.
    ~SqliteStore() override { close(); }
    const char* name() const override { return "SQLite"; }

    // open creates the file. The schema is made outside any transaction, and the BEGIN left open
    // is the one that begin's master rows go into.
    void create(const std::string& folder) override {
        open(folder);
        exec(schema);
        exec("BEGIN");
    }

    void begin(const SampleShop& shop) override {
        // Returns name their sale by its position among the generated sales; storeDay adds this
        // first number to turn that position into a sale id.
        firstSaleId = shop.nextSaleId();
        Statement category(db,
                           "INSERT INTO product_category VALUES(?1, ?2, ?3, ?4, '')");
        for (size_t i = 0; i < shop.productCategories.size(); i++) {
            const ProductCategoryRow& c = shop.productCategories[i];
            category.run(i + 1, c.name, c.initString, c.count);
        }
        Statement unit(db, "INSERT INTO unit VALUES(?1, ?2)");
        for (size_t i = 0; i < shop.units.size(); i++) unit.run(i + 1, shop.units[i]);
        // The purchase price is stored both as purchase_price and as the starting average_price,
        // and initStock both as total_quantity and init_stock. sale_date and po_date start at -1
        // until finish writes the final state.
        Statement product(db,
                          "INSERT INTO product VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, "
                          "?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, -1, -1)");
        Statement discount(db, "INSERT INTO discount VALUES(?1, ?2, ?3, ?4)");
        for (size_t i = 0; i < shop.products.size(); i++) {
            const ProductRow& p = shop.products[i];
            product.run(i + 1, p.code, p.barcode, p.name, p.description, p.purchasePrice,
                        p.salePrice, p.minPrice, p.category + 1, p.unit + 1, p.purchasePrice,
                        p.initStock, p.bound, p.initStock, p.commission, p.canSale, p.remark,
                        p.price1, p.price2, p.price3);
            // Price breaks are numbered from 0 within their product, which keeps them together
            // under the (product_id, line) key.
            for (size_t k = 0; k < p.breaks.size(); k++) {
                discount.run(i + 1, k, p.breaks[k].quantity, p.breaks[k].price);
            }
        }
        Statement customerCategory(
            db, "INSERT INTO customer_category VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
        for (size_t i = 0; i < shop.customerCategories.size(); i++) {
            const CustomerCategoryRow& c = shop.customerCategories[i];
            customerCategory.run(i + 1, c.name, c.initString, c.count, c.discount, c.expireDay);
        }
        // mark starts at 0; finish writes only the customers whose final mark differs.
        Statement customer(db,
                           "INSERT INTO customer VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 0, "
                           "?10)");
        for (size_t i = 0; i < shop.customers.size(); i++) {
            const CustomerRow& c = shop.customers[i];
            customer.run(i + 1, c.code, c.name, c.address, c.telephone, c.mobile, c.email,
                         c.category + 1, c.expireDate, c.priceLevel);
        }
        Statement employee(db,
                           "INSERT INTO employee VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, "
                           "?11, ?12, ?13)");
        // Employees keep the id the generator gave them rather than their index plus one.
        for (const EmployeeRow& e : shop.employees) {
            employee.run(e.id, e.password, e.barcode, e.name, e.hkid, e.telephone, e.address,
                         e.permission, e.addPermission, e.updatePermission, e.deletePermission,
                         e.productCost, e.commission);
        }
        Statement supplierCategory(db, "INSERT INTO supplier_category VALUES(?1, ?2, ?3, ?4)");
        for (size_t i = 0; i < shop.supplierCategories.size(); i++) {
            const SupplierCategoryRow& c = shop.supplierCategories[i];
            supplierCategory.run(i + 1, c.name, c.initString, c.count);
        }
        Statement supplier(db,
                           "INSERT INTO supplier VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
        for (size_t i = 0; i < shop.suppliers.size(); i++) {
            const SupplierRow& s = shop.suppliers[i];
            supplier.run(i + 1, s.code, s.name, s.address, s.person, s.telephone, s.fax, s.email,
                         s.category + 1, s.purchaseCategory + 1);
        }
        // Only sale_category has the ratio column, so the table name picks the five-value or
        // four-value insert.
        auto payments = [&](const char* table, const std::vector<PaymentCategoryRow>& rows) {
            const bool ratio = std::string(table) == "sale_category";
            Statement insert(db, (std::string("INSERT INTO ") + table +
                                  (ratio ? " VALUES(?1, ?2, ?3, ?4, ?5)" : " VALUES(?1, ?2, ?3, ?4)"))
                                     .c_str());
            for (size_t i = 0; i < rows.size(); i++) {
                if (ratio) {
                    insert.run(i + 1, rows[i].name, rows[i].payMethod, rows[i].cash, rows[i].ratio);
                } else {
                    insert.run(i + 1, rows[i].name, rows[i].payMethod, rows[i].cash);
                }
            }
        };
        payments("sale_category", shop.saleCategories);
        payments("purchase_category", shop.purchaseCategories);
        payments("delivery_category", shop.deliveryCategories);
        Statement period(db, "INSERT INTO delivery_period VALUES(?1, ?2)");
        for (size_t i = 0; i < shop.deliveryPeriods.size(); i++) {
            period.run(i + 1, shop.deliveryPeriods[i]);
        }
        Statement expenseCategory(db, "INSERT INTO expense_category VALUES(?1, ?2)");
        for (size_t i = 0; i < shop.expenseCategories.size(); i++) {
            expenseCategory.run(i + 1, shop.expenseCategories[i]);
        }
        // Commits the master data and opens the transaction the days go into. The day statements
        // are prepared afterwards and stay valid across later commits.
        commitLoad();
        prepareLoad();
    }

    void storeDay(const ShopDay& day) override {
        for (const PurchaseRow& p : day.purchases) {
            insertPurchase.run(p.id, p.date, p.supplier + 1, p.category + 1, false, p.remark,
                               nullptr);
            for (size_t k = 0; k < p.lines.size(); k++) {
                const PurchaseLine& l = p.lines[k];
                insertPurchaseLine.run(p.id, k, l.product + 1, l.ordered, l.quantity, l.price);
            }
        }
        for (const SaleRow& s : day.sales) {
            // A negative customer means none: it becomes 0, which the insert's NULLIF stores as
            // NULL. So customer -1 gives NULL and customer 4 gives id 5. A sale without a delivery
            // likewise stores a NULL delivery_id.
            const int64_t customer = s.customer < 0 ? 0 : s.customer + 1;
            const int64_t delivery = s.delivery ? s.delivery->id : 0;
            insertSale.run(s.id, s.date, customer, s.employee + 1, s.category + 1, s.discount,
                           s.receive, s.cancel, delivery, s.remark, s.name);
            for (size_t k = 0; k < s.lines.size(); k++) {
                const SaleLine& l = s.lines[k];
                insertSaleLine.run(s.id, k, l.product + 1, l.quantity, l.price, l.cost);
            }
            if (s.delivery) {
                const DeliveryRow& d = *s.delivery;
                // install_date 0, period 1 and an empty remark are written as fixed values for
                // every delivery.
                insertDelivery.run(d.id, s.id, d.date, d.deposit, d.balance, d.completeDate, 0.0,
                                   d.category + 1, 1, "");
            }
        }
        for (const ReturnRow& r : day.returns) {
            // Returns, stock corrections and cash records are numbered here from 1 by
            // pre-incremented counters. The sale is found by position: with firstSaleId 1000,
            // r.sale 7 names sale 1007.
            const int64_t id = ++returns;
            insertReturn.run(id, r.date, int64_t(firstSaleId) + int64_t(r.sale), r.remark);
            for (size_t k = 0; k < r.lines.size(); k++) {
                const SaleLine& l = r.lines[k];
                insertReturnLine.run(id, k, l.product + 1, l.quantity, l.price, l.cost);
            }
        }
        for (const StockRow& s : day.stockCorrections) {
            insertStock.run(++corrections, s.date, s.product + 1, s.cost, s.quantity, s.remark,
                            s.employee + 1);
        }
        for (const ExpenseRow& e : day.expenses) {
            insertExpense.run(e.id, e.name, e.category + 1, e.cost, e.date, e.cash);
        }
        for (const CashRow& c : day.cash) {
            insertCash.run(++cashRecords, c.employee + 1, c.date, c.amount, c.remark);
        }
    }

    // Ends the running transaction and opens the next, so storeDay always writes inside one. Under
    // synchronous=FULL each commit here waits for the disk, as a normal commit does.
    void commitLoad() override {
        exec("COMMIT");
        exec("BEGIN");
    }

    void finish(const SampleShop& shop) override {
        Statement product(db,
                          "UPDATE product SET total_quantity = ?1, average_price = ?2, "
                          "sale_date = ?3, po_date = ?4 WHERE id = ?5");
        for (size_t i = 0; i < shop.products.size(); i++) {
            // productStates and customerMarks run parallel to the products and customers lists, so
            // index i updates id i + 1.
            const ProductState& s = shop.productStates()[i];
            product.run(s.totalQuantity, s.averagePrice, s.saleDate, s.poDate, i + 1);
        }
        Statement customer(db, "UPDATE customer SET mark = ?1 WHERE id = ?2");
        for (size_t i = 0; i < shop.customers.size(); i++) {
            // Marks of 0 are skipped because begin already stored 0.
            if (shop.customerMarks()[i] != 0) customer.run(shop.customerMarks()[i], i + 1);
        }
        Statement setting(db, "INSERT INTO setting VALUES(?1, ?2)");
        // Each value keeps the type of the bind overload it went through: text for the name,
        // numeric for the rest.
        setting.run("regName", shop.shopName);
        setting.run("cash", shop.drawerCash());
        setting.run("soID", shop.nextSaleId());
        setting.run("poID", shop.nextPurchaseId());
        setting.run("deliveryID", shop.nextDeliveryId());
        setting.run("quotationID", shop.nextQuotationId());
        setting.run("createDate", shop.dayStamp(0));
        // This last COMMIT opens no new transaction, which ends the load; the load statements are
        // released right after.
        exec("COMMIT");
        dropLoadStatements();
    }

    void open(const std::string& folder) override {
        const std::string file = folder + "/shop.db";
        if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            nullptr) != SQLITE_OK) {
            throw std::runtime_error("cannot open " + file);
        }
        // WAL mode is stored in the file, so it holds for later opens too, and it adds the -wal
        // and -shm files that files lists. A negative cache_size counts KiB, so -65536 is 64 MiB.
        // mmap_size allows mapping up to 4 GiB. temp_store keeps temporary tables and sorts, such
        // as the purge's, in memory.
        exec("PRAGMA journal_mode=WAL");
        exec("PRAGMA synchronous=FULL");
        exec("PRAGMA cache_size=-65536");
        exec("PRAGMA mmap_size=4294967296");
        exec("PRAGMA temp_store=MEMORY");
    }

    // The statements named here are finalized before sqlite3_close, which returns busy rather than
    // closing while a connection still has unfinalized statements.
    void close() override {
        if (db == nullptr) return;
        dropLoadStatements();
        byBarcode = Statement();
        saleInsert = Statement();
        lineInsert = Statement();
        stockUpdate = Statement();
        rangeTotals = Statement();
        rangeSales = Statement();
        productTotals = Statement();
        sqlite3_close(db);
        db = nullptr;
    }

    std::vector<std::string> files(const std::string& folder) const override {
        return {folder + "/shop.db", folder + "/shop.db-wal", folder + "/shop.db-shm"};
    }

    // A plain BEGIN is deferred: the read snapshot starts at the first read inside it and lasts
    // until endRead's COMMIT, so every look-up between them sees the same data.
    void beginRead() override { exec("BEGIN"); }
    void endRead() override { exec("COMMIT"); }

    bool lookupBarcode(const std::string& code, ProductView& out) override {
        // Prepared on first use and kept until close. When several products share a barcode, only
        // the first row found is read.
        if (!prepared(byBarcode)) {
            byBarcode = Statement(db,
                                  "SELECT name, sale_price, total_quantity FROM product "
                                  "WHERE barcode = ?1");
        }
        byBarcode.with(code);
        const bool found = byBarcode.step();
        if (found) {
            out.name = byBarcode.text(0);
            out.salePrice = byBarcode.real(1);
            out.totalQuantity = byBarcode.real(2);
        }
        // Reset after each look-up so the next one can bind a new code.
        byBarcode.reset();
        return found;
    }

    // OFF lets commits return before the data reaches the disk; FULL, which open sets, syncs on
    // each commit.
    void setDurable(bool durable) override {
        exec(durable ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF");
    }
    void beginWrite() override {
        // The write statements are prepared before the transaction, once per connection. IMMEDIATE
        // takes the write lock at BEGIN instead of at the first insert.
        prepareWrites();
        exec("BEGIN IMMEDIATE");
    }
    void saveSale(const NewSale& sale) override {
        // Customer and delivery 0 become NULL through the insert's NULLIF. Discount is 0, the sale
        // is not cancelled, and remark and name are empty. Lines are numbered from 0.
        saleInsert.run(sale.id, sale.date, 0, sale.employee + 1, sale.category + 1, 0,
                       sale.receive, false, 0, "", "");
        for (size_t k = 0; k < sale.lines.size(); k++) {
            const SaleLine& l = sale.lines[k];
            lineInsert.run(sale.id, k, l.product + 1, l.quantity, l.price, l.cost);
            // Each line lowers its product's stock and sets its last sale date. A product on two
            // lines of one sale is therefore lowered twice, once per line.
            stockUpdate.run(l.quantity, sale.date, l.product + 1);
        }
    }
    void commitWrite() override { exec("COMMIT"); }

    uint64_t bytesInUse(const std::string& folder) override {
        // The pages in use: the file's pages less those on the free list.
        sqlite3* c = nullptr;
        // Uses a separate read-only connection on the closed file. With 1000 pages of 4096 bytes
        // and 100 on the free list, the result is 900 x 4096 = 3,686,400 bytes. When the file
        // cannot be opened the result is 0.
        uint64_t bytes = 0;
        const std::string file = folder + "/shop.db";
        if (sqlite3_open_v2(file.c_str(), &c, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            auto pragma = [c](const char* sql) {
                Statement s(c, sql);
                return s.step() ? uint64_t(s.integer(0)) : 0;
            };
            bytes = (pragma("PRAGMA page_count") - pragma("PRAGMA freelist_count")) *
                    pragma("PRAGMA page_size");
        }
        sqlite3_close(c);
        return bytes;
    }

    // TOTAL gives 0.0 on an empty table where SUM would give NULL. These statements are made for
    // this call only and are finalized before the COMMIT.
    StoredTotals storedTotals() override {
        StoredTotals totals;
        exec("BEGIN");
        Statement sales(db, "SELECT COUNT(*) FROM sale");
        if (sales.step()) totals.sales = uint64_t(sales.integer(0));
        Statement lines(db, "SELECT COUNT(*) FROM sale_item");
        if (lines.step()) totals.lines = uint64_t(lines.integer(0));
        Statement stock(db, "SELECT TOTAL(total_quantity) FROM product");
        if (stock.step()) totals.stock = stock.real(0);
        sales = Statement();
        lines = Statement();
        stock = Statement();
        exec("COMMIT");
        return totals;
    }

    // The sales are counted by a query of their own on the date index: COUNT(DISTINCT) over
    // the join would sort or hash a month's sale numbers, which a count of the sales alone
    // never needs. Both in one read transaction.
    RangeTotals salesBetween(Stamp from, Stamp to) override {
        if (!prepared(rangeTotals)) {
            // Both statements are prepared together, so checking rangeTotals alone covers
            // rangeSales. BETWEEN includes both ends of the range. COUNT(*) over the join counts
            // lines, not sales, so a sale with no lines adds to sales but not to lines.
            rangeTotals = Statement(db,
                                    "SELECT COUNT(*), TOTAL(i.price * i.quantity) FROM sale s "
                                    "JOIN sale_item i ON i.sale_id = s.id "
                                    "WHERE s.trans_date BETWEEN ?1 AND ?2 AND s.cancel = 0");
            rangeSales = Statement(db,
                                   "SELECT COUNT(*) FROM sale "
                                   "WHERE trans_date BETWEEN ?1 AND ?2 AND cancel = 0");
        }
        RangeTotals totals;
        exec("BEGIN");
        rangeSales.with(from, to);
        if (rangeSales.step()) totals.sales = uint64_t(rangeSales.integer(0));
        rangeSales.reset();
        rangeTotals.with(from, to);
        if (rangeTotals.step()) {
            totals.lines = uint64_t(rangeTotals.integer(0));
            totals.amount = rangeTotals.real(1);
        }
        rangeTotals.reset();
        exec("COMMIT");
        return totals;
    }

    ProductReport productReport(Stamp from, Stamp to) override {
        // Not wrapped in BEGIN: in autocommit mode the statement runs in a read transaction of its
        // own, which lasts while it steps and ends at reset.
        if (!prepared(productTotals)) {
            productTotals = Statement(db,
                                      "SELECT i.product_id, TOTAL(i.quantity), "
                                      "TOTAL(i.price * i.quantity) FROM sale s "
                                      "JOIN sale_item i ON i.sale_id = s.id "
                                      "WHERE s.trans_date BETWEEN ?1 AND ?2 AND s.cancel = 0 "
                                      "GROUP BY i.product_id");
        }
        ProductReport report;
        productTotals.with(from, to);
        // One row per product sold in the range. topAmount starts at 0, so it stays 0 when no
        // group's amount is positive.
        while (productTotals.step()) {
            report.products++;
            report.quantity += productTotals.real(1);
            const double amount = productTotals.real(2);
            report.amount += amount;
            if (amount > report.topAmount) report.topAmount = amount;
        }
        productTotals.reset();
        return report;
    }


    // The reports as a developer writes them over this schema: one join of the range's sales
    // with their customer, employee, delivery and lines (and the lines' products and
    // categories) in date order, the returns of those sales by one more join, and rows built
    // as the report window lays them out. Both reports in one read transaction each.
    bool hasReports() const override { return true; }

    // Reads the sale categories, then all returns of the range's sales, then walks the sale lines
    // in date order. Each sale gets header, line, total, remark and profit, open-delivery and
    // return rows of 14 cells. The report ends with one row per category and the summary rows. The
    // cells are filled, but only the row count and the totals leave the method.
    ReportResult saleDetail(Stamp from, Stamp to, const ReportTexts& t) override {
        if (!prepared(detailSales)) {
            // LEFT JOIN keeps a sale that has no customer, employee, delivery or lines. A sale
            // without lines comes back as one row whose line columns are NULL. Ordering by date,
            // id and line keeps each sale's lines consecutive.
            detailSales = Statement(db,
                "SELECT s.id, s.trans_date, c.code, cc.name, c.name, c.telephone, e.name, "
                "s.category_id, s.remark, d.deposit, d.balance, d.complete_date, "
                "i.quantity, i.price, i.cost, p.name, pc.name "
                "FROM sale s LEFT JOIN customer c ON c.id = s.customer_id "
                "LEFT JOIN customer_category cc ON cc.id = c.category_id "
                "LEFT JOIN employee e ON e.id = s.employee_id "
                "LEFT JOIN delivery d ON d.id = s.delivery_id "
                "LEFT JOIN sale_item i ON i.sale_id = s.id "
                "LEFT JOIN product p ON p.id = i.product_id "
                "LEFT JOIN product_category pc ON pc.id = p.category_id "
                "WHERE s.trans_date BETWEEN ?1 AND ?2 AND s.cancel = 0 "
                "ORDER BY s.trans_date, s.id, i.line");
            // Only returns that have lines appear, since return_item is an inner join. The order
            // by sale, date, return id and line keeps each return's lines consecutive.
            detailReturns = Statement(db,
                "SELECT r.sale_id, r.id, r.trans_date, i.quantity, i.price, i.cost, p.name, pc.name "
                "FROM sale s JOIN sale_return r ON r.sale_id = s.id "
                "JOIN return_item i ON i.return_id = r.id "
                "LEFT JOIN product p ON p.id = i.product_id "
                "LEFT JOIN product_category pc ON pc.id = p.category_id "
                "WHERE s.trans_date BETWEEN ?1 AND ?2 AND s.cancel = 0 "
                "ORDER BY r.sale_id, r.trans_date, r.id, i.line");
            // Read in id order; a sale's category is matched to its place in this list.
            detailCategories = Statement(db, "SELECT id, pay_method FROM sale_category ORDER BY id");
        }
        using Row = std::vector<std::string>;
        std::vector<Row> rows;
        // Adds a row of 14 empty cells and returns its index. Rows are reached by index because
        // emplace_back can move them.
        auto append = [&] {
            rows.emplace_back(14);
            return rows.size() - 1;
        };
        auto str = [](const char* text) { return std::string(text ? text : ""); };
        // Fills columns 8 to 12 with category, product name, quantity, cost amount and price
        // amount. Each amount is computed by t.line, as the sale charged it.
        auto lineCells = [&](size_t r, double q, double price, double cost, const char* name, const char* category) {
            rows[r][8] = str(category);
            rows[r][9] = str(name);
            rows[r][10] = t.quantity(q);
            rows[r][11] = t.money(t.line(q, cost));
            rows[r][12] = t.money(t.line(q, price));
        };
        ReportResult result;
        exec("BEGIN");
        std::vector<std::pair<int64_t, std::string>> categories;
        while (detailCategories.step()) categories.emplace_back(detailCategories.integer(0), str(detailCategories.text(1)));
        detailCategories.reset();
        std::vector<double> categorySales(categories.size()), categoryReceivable(categories.size());
        struct ReturnLine {
            int64_t returnId;
            double date, quantity, price, cost;
            std::string name, category;
        };
        std::unordered_map<int64_t, std::vector<ReturnLine>> returnsOf;
        detailReturns.with(from, to);
        while (detailReturns.step()) {
            // Returns are grouped by their sale id, so closeSale finds a sale's returns with one
            // look-up.
            returnsOf[detailReturns.integer(0)].push_back(
                {detailReturns.integer(1), detailReturns.real(2), detailReturns.real(3), detailReturns.real(4),
                 detailReturns.real(5), str(detailReturns.text(6)), str(detailReturns.text(7))});
        }
        detailReturns.reset();

        // State of the sale being written. sale is -1 until the first row. r is the row the next
        // line or the totals go into. open, deposit, balance, slot and remark come from the sale's
        // first row.
        double quantity = 0, amount = 0, cost = 0, receivable = 0, returned = 0;
        int64_t sale = -1;
        size_t r = 0;
        double saleQuantity = 0, saleAmount = 0, saleCost = 0;
        bool open = false;
        double deposit = 0, balance = 0;
        int slot = -1;
        std::string remark;
        // Finishes the current sale: totals go into row r, then a remark and profit row. When the
        // delivery is open, a deposit and balance row and a blank row follow, then the returns.
        // Does nothing before the first sale. The margin needs a positive amount: amount 200 and
        // cost 150 give (200 - 150) / 200 x 100 = 25, shown as money text with a percent sign.
        auto closeSale = [&] {
            if (sale < 0) return;
            rows[r][9] = "總數";
            rows[r][10] = t.quantity(saleQuantity);
            rows[r][11] = t.money(saleCost);
            rows[r][12] = t.money(saleAmount);
            size_t p = append();
            rows[p][1] = "備註:";
            rows[p][2] = remark;
            rows[p][10] = "毛利:";
            rows[p][11] = t.money(saleAmount - saleCost);
            rows[p][12] = "毛利率:";
            if (saleAmount > 0) rows[p][13] = t.money((saleAmount - saleCost) / saleAmount * 100) + "%";
            p = append();
            if (open) {
                rows[p][10] = "已收:";
                rows[p][11] = t.money(deposit);
                rows[p][12] = "應收:";
                rows[p][13] = t.money(balance);
                // The balance as shown.
                receivable += t.number(t.money(balance));
                if (slot >= 0) categoryReceivable[size_t(slot)] += t.number(t.money(balance));
                append();
            }
            const auto found = returnsOf.find(sale);
            if (found == returnsOf.end()) return;
            double backQuantity = 0, backAmount = 0, backCost = 0;
            int64_t current = -1;
            size_t at = 0;
            // A new header row starts whenever the return id changes. Each line is written into
            // the current row and a fresh row is appended after it, so the return totals land in
            // the last, still empty, row.
            for (const ReturnLine& l : found->second) {
                if (l.returnId != current) {
                    current = l.returnId;
                    at = append();
                    rows[at][0] = std::to_string(l.returnId);
                    rows[at][1] = "退貨";
                    rows[at][2] = zenkaTDateTime(l.date).dateText();
                }
                lineCells(at, l.quantity, l.price, l.cost, l.name.c_str(), l.category.c_str());
                backQuantity += l.quantity;
                backAmount += t.line(l.quantity, l.price);
                backCost += t.line(l.quantity, l.cost);
                at = append();
            }
            rows[at][9] = "總數";
            rows[at][10] = t.quantity(backQuantity);
            rows[at][11] = t.money(backCost);
            rows[at][12] = t.money(backAmount);
            // Only the returned amount is summed for the result; the returned quantity and cost
            // stay in the rows.
            returned += backAmount;
            append();
        };
        detailSales.with(from, to);
        while (detailSales.step()) {
            const Statement& q = detailSales;
            // A new sale number closes the previous sale and starts a header row. The very first
            // row sees sale -1 and so always starts one.
            if (q.integer(0) != sale) {
                closeSale();
                sale = q.integer(0);
                result.groups++;
                r = append();
                rows[r][0] = std::to_string(sale);
                rows[r][1] = std::to_string(sale);
                rows[r][2] = zenkaTDateTime(q.real(1)).dateText();
                // A NULL customer code, from a sale with no customer or no matching one, writes a
                // fixed text in column 3 and leaves columns 4 to 6 empty.
                if (q.text(2) == nullptr) {
                    rows[r][3] = "非客戶";
                } else {
                    rows[r][3] = str(q.text(2));
                    rows[r][4] = str(q.text(3));
                    rows[r][5] = str(q.text(4));
                    rows[r][6] = str(q.text(5));
                }
                rows[r][7] = str(q.text(6));
                slot = -1;
                // slot stays -1 when the sale's category is not among the listed ones, and the
                // sale's amounts then go into no category's figures.
                for (size_t c = 0; c < categories.size(); ++c)
                    if (categories[c].first == q.integer(7)) slot = int(c);
                remark = str(q.text(8));
                // Open only when the sale has a delivery with complete_date 0. Without a delivery
                // the join gives NULL and the sale is not open.
                open = sqlite3_column_type(detailSales.handle(), 11) != SQLITE_NULL && q.real(11) == 0;
                deposit = q.real(9);
                balance = q.real(10);
                saleQuantity = saleAmount = saleCost = 0;
            }
            // The header row written above stays empty of line cells and becomes this sale's
            // totals row.
            if (sqlite3_column_type(detailSales.handle(), 12) == SQLITE_NULL) continue;  // no lines
            const double lq = q.real(12), lp = q.real(13), lc = q.real(14);
            lineCells(r, lq, lp, lc, q.text(15), q.text(16));
            saleQuantity += lq;
            // Each line as the sale charged it.
            const double lineAmount = t.line(lq, lp), lineCost = t.line(lq, lc);
            saleAmount += lineAmount;
            saleCost += lineCost;
            quantity += lq;
            amount += lineAmount;
            cost += lineCost;
            if (slot >= 0) categorySales[size_t(slot)] += lineAmount;
            // The next line, or closeSale's totals, goes into this new row.
            r = append();
        }
        detailSales.reset();
        exec("COMMIT");
        // An empty range returns zero rows and groups, with no category or summary rows.
        if (sale < 0) return result;
        closeSale();
        append();
        // One row per sale category: the receivable of its open sales, and its sales less that
        // receivable.
        for (size_t c = 0; c < categories.size(); ++c) {
            const size_t p = append();
            rows[p][8] = "收款方式:";
            rows[p][9] = categories[c].second;
            rows[p][10] = "應收/己收: ";
            rows[p][11] = t.money(categoryReceivable[c]);
            rows[p][12] = t.money(categorySales[c] - categoryReceivable[c]);
        }
        append();
        // 己收金額, 應收金額, 總金額, 總成本, 總利潤, the returned totals when a listed sale had
        // returns, and 總數量.
        const int summaryRows = returned != 0 || !returnsOf.empty() ? 7 : 6;
        for (int k = 0; k < summaryRows; ++k) append();
        // Totals pass through their shown text, so two stores agree when their reports show the
        // same figures.
        result.rows = rows.size();
        result.quantity = t.number(t.quantity(quantity));
        result.amount = t.number(t.money(amount));
        result.cost = t.number(t.money(cost));
        result.receivable = t.number(t.money(receivable));
        result.returned = t.number(t.money(returned));
        return result;
    }

    ReportResult productSales(Stamp from, Stamp to, const ReportTexts& t) override {
        // Ordered by product id so each product's lines are consecutive and can be summed in one
        // pass. The inner joins leave out lines whose product row is missing.
        if (!prepared(soldProducts)) {
            soldProducts = Statement(db,
                "SELECT p.id, p.name, p.code, i.quantity, i.price, i.cost "
                "FROM sale s JOIN sale_item i ON i.sale_id = s.id "
                "JOIN product p ON p.id = i.product_id "
                "WHERE s.trans_date BETWEEN ?1 AND ?2 AND s.cancel = 0 ORDER BY p.id");
        }
        ReportResult result;
        std::vector<std::vector<std::string>> rows;
        double shownQuantity = 0, shownAmount = 0, shownProfit = 0;
        // Average cost or price per unit, or NA when the quantity shows as 0. For example, cost 30
        // over quantity 4 gives money(7.5).
        auto quotient = [&](double a, double q) { return t.quantity(q) == "0" ? std::string("NA") : t.money(a / q); };
        exec("BEGIN");
        soldProducts.with(from, to);
        // Each line as the sale charged it, added up per product.
        struct Sold {
            int64_t id;
            std::string name, code;
            double quantity = 0, amount = 0, cost = 0;
        };
        std::vector<Sold> sold;
        while (soldProducts.step()) {
            // A new group starts when the product id changes; a NULL name or code becomes empty.
            if (sold.empty() || sold.back().id != soldProducts.integer(0))
                sold.push_back({soldProducts.integer(0), soldProducts.text(1) ? soldProducts.text(1) : "",
                                soldProducts.text(2) ? soldProducts.text(2) : ""});
            const double q = soldProducts.real(3);
            sold.back().quantity += q;
            sold.back().amount += t.line(q, soldProducts.real(4));
            sold.back().cost += t.line(q, soldProducts.real(5));
        }
        for (const Sold& s : sold) {
            const double q = s.quantity, a = s.amount, c = s.cost;
            std::vector<std::string> row = {std::to_string(s.id), s.name, s.code, quotient(c, q), quotient(a, q),
                                            t.quantity(q), t.money(a), t.money(a - c)};
            // The total row adds up the figures as shown.
            shownQuantity += t.number(row[5]);
            shownAmount += t.number(row[6]);
            shownProfit += t.number(row[7]);
            rows.push_back(std::move(row));
        }
        soldProducts.reset();
        exec("COMMIT");
        result.groups = rows.size();
        // One more row for the total line.
        result.rows = rows.size() + 1;
        result.quantity = t.number(t.quantity(shownQuantity));
        result.amount = t.number(t.money(shownAmount));
        // The cost shown is the shown amount less the shown profit: amount 100 and profit 40 give
        // cost 60.
        result.cost = result.amount - t.number(t.money(shownProfit));
        return result;
    }

    int64_t purgeSalesBefore(Stamp cutoff) override {
        // The sales that go are listed once; every other table is reached from that list, as a
        // developer would write it. sale_return, purchase and delivery have no index on their
        // sale: each is read once.
        exec("BEGIN IMMEDIATE");
        // The ids of the sales to remove are fixed once in a temporary table. The cutoff is
        // exclusive, so a sale dated exactly at cutoff stays.
        exec("CREATE TEMP TABLE gone(id INTEGER PRIMARY KEY)");
        Statement(db, "INSERT INTO gone SELECT id FROM sale WHERE trans_date < ?1").run(cutoff);
        int64_t removed = 0;
        {
            Statement count(db, "SELECT COUNT(*) FROM gone");
            // Counted before any delete, so the count is the number of sales removed.
            if (count.step()) removed = count.integer(0);
        }
        exec("CREATE TEMP TABLE gone_returns(id INTEGER PRIMARY KEY)");
        // Return ids are captured before their rows go, so return_item is matched against them by
        // primary key.
        exec("INSERT INTO gone_returns SELECT id FROM sale_return WHERE sale_id IN (SELECT id FROM gone)");
        exec("DELETE FROM return_item WHERE return_id IN (SELECT id FROM gone_returns)");
        exec("DELETE FROM sale_return WHERE id IN (SELECT id FROM gone_returns)");
        // Purchases keep their rows; only their link to a removed sale is cleared.
        exec("UPDATE purchase SET sale_id = NULL WHERE sale_id IN (SELECT id FROM gone)");
        exec("DELETE FROM delivery WHERE sale_id IN (SELECT id FROM gone)");
        exec("DELETE FROM sale_item WHERE sale_id IN (SELECT id FROM gone)");
        exec("DELETE FROM sale WHERE id IN (SELECT id FROM gone)");
        // Dropped before COMMIT so that the next purge can create the same temporary tables again.
        exec("DROP TABLE gone_returns");
        exec("DROP TABLE gone");
        exec("COMMIT");
        return removed;
    }

  private:
    // sqlite3_exec runs every statement in the string, which create relies on for the schema. The
    // error text is freed before the throw.
    void exec(const char* sql) {
        char* error = nullptr;
        if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            std::string message = std::string("SQLite: ") + (error ? error : "") + " in " + sql;
            sqlite3_free(error);
            throw std::runtime_error(message);
        }
    }
    static bool prepared(const Statement& s) { return s.isPrepared(); }

    // Uses the same sale insert as prepareWrites: NULLIF turns a customer or delivery of 0 into
    // NULL.
    void prepareLoad() {
        insertPurchase = Statement(db, "INSERT INTO purchase VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
        insertPurchaseLine =
            Statement(db, "INSERT INTO purchase_item VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
        insertSale = Statement(db,
                               "INSERT INTO sale VALUES(?1, ?2, NULLIF(?3, 0), ?4, ?5, ?6, ?7, ?8, "
                               "NULLIF(?9, 0), ?10, ?11)");
        insertSaleLine = Statement(db, "INSERT INTO sale_item VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
        insertDelivery = Statement(db,
                                   "INSERT INTO delivery VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, "
                                   "?9, ?10)");
        insertReturn = Statement(db, "INSERT INTO sale_return VALUES(?1, ?2, ?3, ?4)");
        insertReturnLine =
            Statement(db, "INSERT INTO return_item VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
        insertStock = Statement(db, "INSERT INTO stock VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
        insertExpense = Statement(db, "INSERT INTO expense VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
        insertCash = Statement(db, "INSERT INTO cash VALUES(?1, ?2, ?3, ?4, ?5)");
    }
    // Assigning an empty Statement finalizes each one, and empty ones stay empty. Calling this
    // twice, from finish and then close, is therefore harmless.
    void dropLoadStatements() {
        for (Statement* s : {&insertPurchase, &insertPurchaseLine, &insertSale, &insertSaleLine,
                             &insertDelivery, &insertReturn, &insertReturnLine, &insertStock,
                             &insertExpense, &insertCash}) {
            *s = Statement();
        }
    }
    void prepareWrites() {
        // saleInsert stands for all three write statements, since they are made together.
        if (prepared(saleInsert)) return;
        saleInsert = Statement(db,
                               "INSERT INTO sale VALUES(?1, ?2, NULLIF(?3, 0), ?4, ?5, ?6, ?7, ?8, "
                               "NULLIF(?9, 0), ?10, ?11)");
        lineInsert = Statement(db, "INSERT INTO sale_item VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
        stockUpdate = Statement(db,
                                "UPDATE product SET total_quantity = total_quantity - ?1, "
                                "sale_date = ?2 WHERE id = ?3");
    }

    sqlite3* db = nullptr;
    // Sale id of the first generated sale, the base to which storeDay adds a return's sale
    // position.
    int32_t firstSaleId = 0;
    // Ids for returns, stock corrections and cash records, which this store numbers itself. Each
    // starts at 0 and is pre-incremented, so the first id is 1.
    int64_t returns = 0, corrections = 0, cashRecords = 0;
    Statement insertPurchase, insertPurchaseLine, insertSale, insertSaleLine, insertDelivery;
    Statement insertReturn, insertReturnLine, insertStock, insertExpense, insertCash;
    // Prepared on first use by the workloads and released by close.
    Statement byBarcode, saleInsert, lineInsert, stockUpdate, rangeTotals, rangeSales, productTotals;
    // Prepared on first use by the reports and kept for later calls.
    Statement detailSales, detailReturns, detailCategories, soldProducts;
};

}  // namespace

std::unique_ptr<ShopStore> makeSqliteStore() { return std::make_unique<SqliteStore>(); }

std::string sqliteVersion() { return sqlite3_libversion(); }

}  // namespace shopbench
