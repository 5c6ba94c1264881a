// The sample shop stored through the model (tools layer); see sampleload.h.
#include "sampleload.h"

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "database.h"
#include "model.h"
#include "typedcursor.h"

namespace sampleshop {

namespace {

// The record classes hold texts as char*; the engine copies them at insert and update.
char* text(const std::string& s) { return const_cast<char*>(s.c_str()); }

// References in insertion order, so a row index from the sample shop picks the record stored for
// that row.
template <class T>
using Refs = std::vector<dbReference<T>>;

}  // namespace

// Keeps the references to every stored record so that later rows, given only indices, can point at
// them; master data must be stored before any day, and the days before the final state.
class ShopLoader::State {
  public:
    State(dbDatabase& db, const SampleShop& shop) : db(db), shop(shop) {}

    // The tables are filled in dependency order: categories and units before products, categories
    // before customers and suppliers, payment categories before the suppliers that name them.
    void storeMasterData() {
        {
            dbCursor<Product> existing;
            // Any existing product makes the load refuse the file; at that point nothing has been
            // inserted.
            if (existing.select() != 0) {
                db.commit();
                throw std::runtime_error("the database already holds products");
            }
        }
        for (const ProductCategoryRow& row : shop.productCategories) {
            ProductCategory c;
            c.name = text(row.name);
            c.initString = text(row.initString);
            c.count = row.count;
            // Each row's category index into productCategories must name a category stored earlier
            // in this loop.
            productCategories.push_back(insert(c));
        }
        for (const std::string& name : shop.units) {
            Unit u;
            u.name = text(name);
            units.push_back(insert(u));
        }
        for (const ProductRow& row : shop.products) {
            Product p;
            p.id = text(row.code);
            p.barcode = text(row.barcode);
            p.name = text(row.name);
            p.description = text(row.description);
            p.purchasePrice = row.purchasePrice;
            p.salePrice = row.salePrice;
            p.minPrice = row.minPrice;
            p.category = productCategories[row.category];
            p.unit = units[row.unit];
            // Average price and quantity start from the purchase price and the opening stock;
            // storeFinalState overwrites them with the values the simulated history ends with.
            p.averagePrice = row.purchasePrice;
            p.totalQuantity = row.initStock;
            p.bound = row.bound;
            p.initStock = row.initStock;
            // Each quantity break is inserted as its own record and referenced from the product
            // before the product itself is inserted.
            for (const PriceBreak& b : row.breaks) {
                Discount d;
                d.quantity = b.quantity;
                d.price = b.price;
                p.discounts.append(insert(d));
                report.priceBreaks++;
            }
            p.commission = row.commission;
            p.canSale = row.canSale;
            p.remark = text(row.remark);
            p.price1 = row.price1;
            p.price2 = row.price2;
            p.price3 = row.price3;
            products.push_back(insert(p));
        }
        report.products = products.size();

        for (const CustomerCategoryRow& row : shop.customerCategories) {
            CustomerCategory c;
            c.name = text(row.name);
            c.initString = text(row.initString);
            c.count = row.count;
            c.discount = row.discount;
            c.expireDay = row.expireDay;
            customerCategories.push_back(insert(c));
        }
        for (const CustomerRow& row : shop.customers) {
            Customer c;
            c.id = text(row.code);
            c.name = text(row.name);
            c.address1 = text(row.address);
            c.telephone = text(row.telephone);
            c.mobile = text(row.mobile);
            c.email = text(row.email);
            c.category = customerCategories[row.category];
            c.expireDate = row.expireDate;
            c.price = row.priceLevel;
            customers.push_back(insert(c));
        }
        report.customers = customers.size();

        for (const EmployeeRow& row : shop.employees) {
            Employee e;
            e.id = row.id;
            e.password = text(row.password);
            e.barcode = text(row.barcode);
            e.name = text(row.name);
            e.hkid = text(row.hkid);
            e.telephone = text(row.telephone);
            e.address = text(row.address);
            e.permission = row.permission;
            e.addPermission = row.addPermission;
            e.updatePermission = row.updatePermission;
            e.deletePermission = row.deletePermission;
            e.productCost = row.productCost;
            e.commission = row.commission;
            employees.push_back(insert(e));
        }
        report.employees = employees.size();

        for (const PaymentCategoryRow& row : shop.purchaseCategories) {
            PurchaseOrderCategory c;
            c.name = text(row.name);
            c.payMethod = text(row.payMethod);
            c.cash = row.cash;
            purchaseCategories.push_back(insert(c));
        }
        for (const SupplierCategoryRow& row : shop.supplierCategories) {
            SupplierCategory c;
            c.name = text(row.name);
            c.initString = text(row.initString);
            c.count = row.count;
            supplierCategories.push_back(insert(c));
        }
        for (const SupplierRow& row : shop.suppliers) {
            Supplier s;
            s.id = text(row.code);
            s.name = text(row.name);
            s.address1 = text(row.address);
            s.person = text(row.person);
            s.telephone = text(row.telephone);
            s.fax = text(row.fax);
            s.email = text(row.email);
            s.category = supplierCategories[row.category];
            s.poCategory = purchaseCategories[row.purchaseCategory];
            suppliers.push_back(insert(s));
        }
        report.suppliers = suppliers.size();

        for (const PaymentCategoryRow& row : shop.saleCategories) {
            SaleOrderCategory c;
            c.name = text(row.name);
            c.payMethod = text(row.payMethod);
            c.cash = row.cash;
            c.ratio = row.ratio;
            saleCategories.push_back(insert(c));
        }
        for (const PaymentCategoryRow& row : shop.deliveryCategories) {
            DeliveryCategory c;
            c.name = text(row.name);
            c.payMethod = text(row.payMethod);
            c.cash = row.cash;
            deliveryCategories.push_back(insert(c));
        }
        for (const std::string& name : shop.deliveryPeriods) {
            DeliveryPeriod p;
            p.name = text(name);
            deliveryPeriods.push_back(insert(p));
        }
        for (const std::string& name : shop.expenseCategories) {
            ExpenseCategory c;
            c.name = text(name);
            expenseCategories.push_back(insert(c));
        }
        // Reserved for the planned number of sales, since sales grows over every day of the load
        // and is indexed by returns.
        sales.reserve(shop.size().sales);
    }

    // Stores one day's records without committing; loadSampleShop decides when to commit.
    void storeDay(const ShopDay& day) {
        for (const PurchaseRow& row : day.purchases) {
            PurchaseOrder o;
            o.id = row.id;
            o.transDate = row.date;
            o.supplier = suppliers[row.supplier];
            for (const PurchaseLine& line : row.lines) {
                PurchaseItem item;
                item.ordered = line.ordered;
                item.quantity = line.quantity;
                item.price = line.price;
                item.product = products[line.product];
                o.purchaseItems.append(insert(item));
            }
            o.remark = text(row.remark);
            o.category = purchaseCategories[row.category];
            insert(o);
        }
        for (const SaleRow& row : day.sales) {
            SaleOrder o;
            o.id = row.id;
            o.transDate = row.date;
            // A negative customer index means the sale has no customer, and the reference stays
            // unset.
            if (row.customer >= 0) o.customer = customers[uint32_t(row.customer)];
            for (const SaleLine& line : row.lines) {
                SaleItem item;
                item.averagePrice = line.cost;
                item.price = line.price;
                item.quantity = line.quantity;
                item.product = products[line.product];
                o.saleItems.append(insert(item));
            }
            o.remark = text(row.remark);
            o.name = text(row.name);
            o.category = saleCategories[row.category];
            o.employee = employees[row.employee];
            o.discount = row.discount;
            o.receive = row.receive;
            o.cancel = row.cancel;
            // The note is inserted first so the sale can hold its reference; every note gets no
            // installation date and the first delivery period, so at least one period must exist.
            if (row.delivery) {
                // The engine fills the note's `so` when the sale that owns it is inserted.
                Delivery note;
                note.id = row.delivery->id;
                note.transDate = row.delivery->date;
                note.deposit = row.delivery->deposit;
                note.completeDate = row.delivery->completeDate;
                note.cash = row.delivery->balance;
                note.category = deliveryCategories[row.delivery->category];
                note.installDate = deliveryNoInstallation;
                note.period = deliveryPeriods[0];
                o.delivery = insert(note);
            }
            sales.push_back(insert(o));
        }
        // Returns come after the day's sales, so a return may name a sale made the same day;
        // row.sale is a sequence number over all days, not just this one.
        for (const ReturnRow& row : day.returns) {
            SaleReturn r;
            r.transDate = row.date;
            for (const SaleLine& line : row.lines) {
                ReturnItem item;
                item.averagePrice = line.cost;
                item.price = line.price;
                item.quantity = line.quantity;
                item.product = products[line.product];
                r.returnItems.append(insert(item));
            }
            r.remark = text(row.remark);
            r.so = sales[row.sale];
            insert(r);
        }
        for (const StockRow& row : day.stockCorrections) {
            Stock s;
            s.transDate = row.date;
            s.product = products[row.product];
            s.averagePrice = row.cost;
            s.quantity = row.quantity;
            s.remark = text(row.remark);
            s.employee = employees[row.employee];
            insert(s);
        }
        for (const ExpenseRow& row : day.expenses) {
            Expense e;
            e.id = row.id;
            e.name = text(row.name);
            e.category = expenseCategories[row.category];
            e.cost = row.cost;
            e.transDate = row.date;
            e.cash = row.cash;
            insert(e);
        }
        for (const CashRow& row : day.cash) {
            Cash c;
            c.employee = employees[row.employee];
            c.transDate = row.date;
            c.amount = row.amount;
            c.remark = text(row.remark);
            insert(c);
        }
    }

    // Writes the state the simulated history ends in, then the shop-wide records that a new file
    // needs.
    void storeFinalState() {
        report.counts = shop.counts();
        {
            dbCursor<Product> cursor(dbAnyCursor::dbCursorForUpdate);
            const std::vector<ProductState>& states = shop.productStates();
            // productStates is taken to line up with products index by index.
            for (size_t i = 0; i < products.size(); i++) {
                Product* p = cursor.at(products[i]);
                p->totalQuantity = states[i].totalQuantity;
                p->averagePrice = states[i].averagePrice;
                p->saleDate = states[i].saleDate;
                p->poDate = states[i].poDate;
                cursor.update();
            }
        }
        {
            dbCursor<Customer> cursor(dbAnyCursor::dbCursorForUpdate);
            const std::vector<double>& marks = shop.customerMarks();
            for (size_t i = 0; i < customers.size(); i++) {
                // Customers whose mark is zero are skipped and keep the mark they were inserted
                // with.
                if (marks[i] == 0) continue;
                cursor.at(customers[i])->mark = marks[i];
                cursor.update();
            }
        }
        // The configuration dates run from the first simulated day to the last one.
        const Stamp firstDay = shop.dayStamp(0);
        const Stamp lastDay = shop.dayStamp(shop.dayCount() - 1);

        Config config;
        config.version = currentDataVersion;
        config.regName = text(shop.shopName);
        config.lastBackupDate = lastDay;
        config.everyday = true;
        config.totalBackup = 7;
        config.totalSaleBackup = 5;
        config.cash = shop.drawerCash();
        config.createDate = firstDay;
        // Points at the member empty, which lives as long as the State and so outlasts the insert.
        config.path = text(empty);
        insert(config);

        Setting setting;
        // The next numbers come from the shop, so orders entered later continue after the sample's
        // numbering.
        setting.poID = shop.nextPurchaseId();
        setting.soID = shop.nextSaleId();
        setting.quotationID = shop.nextQuotationId();
        setting.deliveryID = shop.nextDeliveryId();
        setting.deliveryDay = 1;
        setting.printReceipt = true;
        setting.receiptType = receiptRoll;
        setting.printCount = 1;
        setting.inPO = true;
        setting.allowNegative = true;
        setting.displayBarcode = true;
        setting.discountWarn = 20;
        // The prices are in cents: the shop shows them so, as a new shop does.
        setting.dec_len = maxDecimalLength;
        // These locals only need to outlive the insert of the setting, which copies the texts.
        const std::string unitCaption = "單位", codeCaption = "編號";
        setting.productUnit = text(unitCaption);
        setting.productID = text(codeCaption);
        setting.mainColor = defaultMainColor;
        setting.skin = settingNoSkin;
        insert(setting);

        // Business hours run from 08:00 to 23:00.
        BusinessTime hours;
        hours.from = dbEncodeTime(8, 0, 0, 0);
        hours.to = dbEncodeTime(23, 0, 0, 0);
        insert(hours);
    }

    dbDatabase& db;
    const SampleShop& shop;
    LoadReport report;
    // Backs config.path with a string that lives as long as the loader state.
    const std::string empty;

    Refs<ProductCategory> productCategories;
    Refs<Unit> units;
    Refs<Product> products;
    Refs<CustomerCategory> customerCategories;
    Refs<Customer> customers;
    Refs<Employee> employees;
    Refs<PurchaseOrderCategory> purchaseCategories;
    Refs<SupplierCategory> supplierCategories;
    Refs<Supplier> suppliers;
    Refs<SaleOrderCategory> saleCategories;
    Refs<DeliveryCategory> deliveryCategories;
    Refs<DeliveryPeriod> deliveryPeriods;
    Refs<ExpenseCategory> expenseCategories;
    // Indexed by a sale's position over the whole load, which is the number a return row gives.
    Refs<SaleOrder> sales;  // by sequence number, for the returns
};

// The loader owns its State, created here and deleted in the destructor.
ShopLoader::ShopLoader(dbDatabase& db, const SampleShop& shop) : state(new State(db, shop)) {}
ShopLoader::~ShopLoader() { delete state; }

// Master data goes in as one commit, counted in the report.
void ShopLoader::begin() {
    state->storeMasterData();
    state->db.commit();
    state->report.commits++;
}

void ShopLoader::storeDay(const ShopDay& day) { state->storeDay(day); }

// The final state goes in as one more commit; the report's count then covers begin and finish, and
// loadSampleShop adds the day commits.
void ShopLoader::finish() {
    state->storeFinalState();
    state->db.commit();
    state->report.commits++;
}

const LoadReport& ShopLoader::report() const { return state->report; }

// Commits once the sales since the last commit reach salesPerCommit, and after the last day. With
// 1000 and days of 400 sales, commits fall after days 3, 6 and so on, and the counter restarts at
// zero instead of carrying 200; with 0, every day commits.
LoadReport loadSampleShop(dbDatabase& db, SampleShop& shop, const LoadOptions& options) {
    const auto start = std::chrono::steady_clock::now();
    ShopLoader loader(db, shop);
    loader.begin();
    ShopDay day;
    uint32_t salesSinceCommit = 0;
    uint64_t commits = 0;
    while (shop.nextDay(day)) {
        loader.storeDay(day);
        salesSinceCommit += uint32_t(day.sales.size());
        // The last-day test makes the final call to progress see daysDone equal to dayCount, so
        // the tool's progress reaches 100%.
        if (salesSinceCommit >= options.salesPerCommit || shop.daysDone() == shop.dayCount()) {
            db.commit();
            commits++;
            salesSinceCommit = 0;
            if (options.progress) options.progress(shop);
        }
    }
    loader.finish();
    LoadReport report = loader.report();
    // Total commits are the two from begin and finish plus every day commit; the time covers the
    // master data, the days and the final state.
    report.commits += commits;
    report.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return report;
}

}  // namespace sampleshop
