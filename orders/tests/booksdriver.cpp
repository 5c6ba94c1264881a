// The books run: a small fixture shop, a generator of steps, a ledger and the rules.
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typedcursor.h"
#include "zenka.h"

#include "booksdriver.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <vector>

#include "deliveries.h"
#include "drawermoves.h"
#include "firstrun.h"
#include "globals.h"
#include "migrations.h"
#include "moneytext.h"
#include "purchaseorders.h"
#include "purchaseposting.h"
#include "salerecords.h"
#include "salereturns.h"
#include "stockcorrections.h"

namespace books {
namespace {

// A rule broken: what and where.
struct Violation {
    std::string what;
};

char* text(const char* s) { return const_cast<char*>(s); }

template <class T>
T recordOf(dbReference<T> ref) {
    dbCursor<T> records;
    return *records.at(ref);
}

template <class T>
void removeAt(std::vector<T>& v, size_t i) {
    v[i] = v.back();
    v.pop_back();
}

template <class T, class F>
void forEachRecord(F f) {
    dbCursor<T> records;
    if (records.select() == 0) return;
    for (T* r = records.first(); r; r = records.next()) f(records.currentRef(), *r);
}

template <class T>
std::vector<dbReference<T>> refsOf(const dbArray<dbReference<T>>& array) {
    std::vector<dbReference<T>> refs;
    for (size_t i = 0; i < array.length(); ++i) refs.push_back(array[i]);
    return refs;
}

class Books {
  public:
    Books(const Options& opts, std::FILE* log) : m_opts(opts), m_log(log), m_random(opts.seed) {}

    Result run();

  private:
    struct Kind {
        const char* name;
        int weight;
        void (Books::*step)();
    };

    // --- the fixture ---
    void makeShop();

    // --- random choices ---
    int below(int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(m_random)); }
    bool chance(int percent) { return below(100) < percent; }
    double cents(int from, int to) { return std::uniform_int_distribution<int>(from, to)(m_random) / 100.0; }
    float halves(int from, int to) { return float(std::uniform_int_distribution<int>(from, to)(m_random)) * 0.5f; }
    template <class T>
    T pick(const std::vector<T>& v) { return v[size_t(below(int(v.size())))]; }
    zenkaTDateTime now() { return zenkaTDateTime(46000.0 + double(m_step) / 1440.0); }
    void refuse() { ++m_result.refusals; }

    // --- what the books say a record is worth, worked out here from stored records ---
    static double saleAmountOf(const SaleOrder& sale);
    static double returnsOfSale(dbReference<SaleOrder> sale);
    double saleShare(const SaleOrder& sale) const;
    double expenseShare(const Expense& e) const { return e.cash ? double(e.cost) : 0.0; }
    double poShare(const PurchaseOrder& po) const {
        return m_cashPurchase.count(po.category.objectId()) ? purchaseOrderAmount(po.purchaseItems) : 0.0;
    }
    double mark(dbReference<Customer> c) const { return c.isNull() ? 0 : recordOf(c).mark; }
    void expectMark(dbReference<Customer> c, double delta) {
        if (!c.isNull()) m_marks[c.objectId()] += delta;
    }
    void expectStockOfSale(const SaleOrder& sale, double sign);
    void expectStockOfPurchase(const PurchaseOrder& po, double sign);

    // --- steps ---
    void saleLines(SaleOrder& order);
    void saleStore();
    void saleAbandoned();
    void saleHeaderEdit();
    void saleVoid();
    void saleRestore();
    void saleVoidRestore();
    void returnStore();
    void returnChange();
    void returnDelete();
    void returnThenDelete();
    void returnAbandoned();
    void purchaseNew();
    void purchaseChange();
    void purchaseVoid();
    void purchaseUnvoid();
    void purchaseVoidUnvoid();
    void purchaseAbandoned();
    void deliveryComplete();
    void correctionStore();
    void correctionDelete();
    void expenseStore();
    void expenseChange();
    void expenseDelete();
    void cashStore();
    void cashChange();
    void cashDelete();

    bool voidSaleChecked(dbReference<SaleOrder> ref);
    void restoreSaleChecked(dbReference<SaleOrder> ref);
    dbReference<SaleReturn> storeReturnOf(dbReference<SaleOrder> sale, bool beyond);
    void deleteReturnChecked(dbReference<SaleReturn> ref);
    void voidPurchaseChecked(dbReference<PurchaseOrder> ref);
    void unvoidPurchaseChecked(dbReference<PurchaseOrder> ref);

    // --- checks ---
    struct Snapshot {
        std::map<uint32_t, std::pair<double, double>> products;  // stock, cost
        std::map<uint32_t, double> marks;
        double cash = 0;
    };
    Snapshot snapshot() const;
    void sameAsBefore(const Snapshot& before, const char* what, bool costToo);
    void checkLedger();
    void checkEverything();
    void fail(const std::string& what) {
        if (!m_failed) m_failed = Violation{what};
    }

    const Options m_opts;
    std::FILE* m_log;
    std::mt19937_64 m_random;
    Result m_result;
    long m_step = 0;
    std::optional<Violation> m_failed;

    // The fixture.
    std::vector<dbReference<Product>> m_products;
    std::vector<dbReference<Customer>> m_customers;
    std::vector<dbReference<SaleOrderCategory>> m_saleCategories;
    std::vector<dbReference<PurchaseOrderCategory>> m_purchaseCategories;
    std::vector<dbReference<DeliveryCategory>> m_deliveryCategories;
    dbReference<ExpenseCategory> m_expenseCategory;
    std::set<uint32_t> m_cashSale, m_cashPurchase, m_cashDelivery;
    std::map<uint32_t, double> m_openingStock, m_openingMark;
    double m_openingCash = 0;

    // The documents the run made.
    std::vector<dbReference<SaleOrder>> m_sales;
    std::vector<dbReference<SaleReturn>> m_returns;
    std::vector<dbReference<PurchaseOrder>> m_orders;
    std::vector<dbReference<Delivery>> m_openDeliveries;
    std::vector<dbReference<Stock>> m_corrections;
    std::vector<dbReference<Expense>> m_expenses;
    std::vector<dbReference<Cash>> m_cashRecords;

    // The ledger: what stock, points and drawer must be after each step.
    std::map<uint32_t, double> m_stock;
    std::map<uint32_t, double> m_marks;
    double m_cash = 0;
    // What each voided sale took from its customer's points.
    std::map<uint32_t, double> m_voidTook;
};

// --- the fixture ---

void Books::makeShop() {
    {
        dbCursor<Setting> settings(dbAnyCursor::dbCursorForUpdate);
        settings.select();
        settings.get()->dec_len = int8_t(m_opts.decimals);
        settings.get()->allowNegative = true;
        settings.update();
    }
    decimalLength = m_opts.decimals;

    Unit unit;
    unit.name = text("個");
    const auto unitRef = insert(unit);
    ProductCategory productCategory;
    productCategory.name = text("雜貨");
    productCategory.initString = text("");
    const auto productCategoryRef = insert(productCategory);
    for (int i = 0; i < 8; ++i) {
        Product p;
        const std::string code = "P" + std::to_string(i);
        p.id = p.barcode = p.name = text("");
        p.description = p.remark = text("");
        p.salePrice = float(cents(100, 20000));
        p.purchasePrice = float(cents(50, 10000));
        p.averagePrice = p.purchasePrice;
        p.totalQuantity = double(halves(0, 40));
        p.initStock = float(p.totalQuantity);
        p.canSale = true;
        p.unit = unitRef;
        p.category = productCategoryRef;
        const auto ref = insert(p);
        m_products.push_back(ref);
        m_openingStock[ref.objectId()] = m_stock[ref.objectId()] = p.totalQuantity;
    }
    for (int i = 0; i < 4; ++i) {
        Customer c;
        c.id = c.name = c.address1 = c.address2 = c.address3 = c.address4 = text("");
        c.person = c.telephone = c.mobile = c.fax = c.email = c.website = c.remark = text("");
        c.mark = i == 0 ? 0 : cents(0, 50000);
        const auto ref = insert(c);
        m_customers.push_back(ref);
        m_openingMark[ref.objectId()] = m_marks[ref.objectId()] = c.mark;
    }
    forEachRecord<SaleOrderCategory>([&](dbReference<SaleOrderCategory> ref, const SaleOrderCategory& c) {
        m_saleCategories.push_back(ref);
        if (c.cash) m_cashSale.insert(ref.objectId());
    });
    SaleOrderCategory card;
    card.name = text("信用卡");
    card.payMethod = text("");
    card.cash = false;
    m_saleCategories.push_back(insert(card));
    forEachRecord<PurchaseOrderCategory>([&](dbReference<PurchaseOrderCategory> ref, const PurchaseOrderCategory& c) {
        m_purchaseCategories.push_back(ref);
        if (c.cash) m_cashPurchase.insert(ref.objectId());
    });
    for (bool cash : {true, false}) {
        DeliveryCategory d;
        d.name = text(cash ? "送貨現金" : "月結");
        d.payMethod = text("");
        d.cash = cash;
        const auto ref = insert(d);
        m_deliveryCategories.push_back(ref);
        if (cash) m_cashDelivery.insert(ref.objectId());
    }
    ExpenseCategory e;
    e.name = text("雜費");
    m_expenseCategory = insert(e);
    m_openingCash = m_cash = cents(0, 100000);
    moveDrawerBalance(m_openingCash - drawerBalance());
    database.commit();
}

// --- worth of records ---

double Books::saleAmountOf(const SaleOrder& sale) {
    double total = 0;
    for (const auto& ref : refsOf(sale.saleItems)) {
        const SaleItem line = recordOf(ref);
        total += double(line.quantity) * line.price;
    }
    return total;
}

double Books::returnsOfSale(dbReference<SaleOrder> sale) {
    double total = 0;
    dbQuery q("so=");
    q.add(sale);
    dbCursor<SaleReturn> returns;
    if (returns.select(q) == 0) return 0;
    for (SaleReturn* r = returns.first(); r; r = returns.next()) total += returnAmount(*r);
    return total;
}

double Books::saleShare(const SaleOrder& sale) const {
    const bool cash = m_cashSale.count(sale.category.objectId()) > 0;
    if (sale.delivery.isNull()) return cash ? saleAmountOf(sale) : 0;
    const Delivery d = recordOf(sale.delivery);
    double share = cash ? double(d.deposit) : 0;
    if (d.completeDate.stamp != deliveryNotCompleted && m_cashDelivery.count(d.category.objectId()))
        share += d.cash;
    return share;
}

void Books::expectStockOfSale(const SaleOrder& sale, double sign) {
    for (const auto& ref : refsOf(sale.saleItems)) {
        const SaleItem line = recordOf(ref);
        m_stock[line.product.objectId()] -= sign * line.quantity;
    }
}

void Books::expectStockOfPurchase(const PurchaseOrder& po, double sign) {
    for (const auto& ref : refsOf(po.purchaseItems)) {
        const PurchaseItem line = recordOf(ref);
        m_stock[line.product.objectId()] += sign * line.quantity;
    }
}

// --- sales ---

// One to four lines entered as the sale screen enters them: each stored at once with the
// product's cost, its units taken out of stock.
void Books::saleLines(SaleOrder& order) {
    const int count = 1 + below(4);
    for (int i = 0; i < count; ++i) {
        SaleItem line;
        line.product = pick(m_products);
        line.quantity = halves(1, 8);
        line.price = float(cents(1, 20000));
        dbCursor<Product> products(dbAnyCursor::dbCursorForUpdate);
        Product* p = products.at(line.product);
        line.averagePrice = float(p->averagePrice);
        p->totalQuantity -= line.quantity;
        products.update();
        order.saleItems.append(insert(line));
    }
}

void Books::saleStore() {
    SaleOrder order;
    saleLines(order);
    order.transDate = now();
    order.remark = order.name = text("");
    order.category = pick(m_saleCategories);
    if (chance(70)) order.customer = pick(m_customers);
    const bool taken = !m_sales.empty() && chance(3);
    {
        dbCursor<Setting> settings;
        settings.select();
        order.id = taken ? recordOf(pick(m_sales)).id : settings.get()->soID;
    }
    std::optional<Delivery> delivery;
    const double amount = saleAmountOf(order);
    if (chance(30)) {
        Delivery d;
        dbCursor<Setting> settings;
        settings.select();
        d.id = settings.get()->deliveryID;
        d.transDate = now();
        d.completeDate = zenkaTDateTime(deliveryNotCompleted);
        d.installDate = zenkaTDateTime(deliveryNoInstallation);
        d.deposit = float(std::round(amount * double(below(101))) / 100.0);
        d.cash = float(amount - double(d.deposit));
        d.category = pick(m_deliveryCategories);
        d.remark = text("");
        delivery = d;
        // The sale takes the note's number when the shop numbers such sales by their note.
        if (settings.get()->useDeliveryID && !taken) order.id = d.id;
        // A delivery note needs a customer.
        if (order.customer.isNull()) order.customer = pick(m_customers);
    }
    const SaleStored stored = storeSale(order, delivery ? &*delivery : nullptr);
    if (stored.sale.isNull()) {
        database.rollback();
        refuse();
        return;
    }
    database.commit();
    const SaleOrder sale = recordOf(stored.sale);
    m_sales.push_back(stored.sale);
    expectStockOfSale(sale, +1);
    m_cash += saleShare(sale);
    expectMark(sale.customer, saleAmountOf(sale));
    if (!sale.delivery.isNull()) m_openDeliveries.push_back(sale.delivery);
}

void Books::saleAbandoned() {
    SaleOrder order;
    saleLines(order);
    database.rollback();
}

void Books::saleHeaderEdit() {
    if (m_sales.empty()) return;
    const auto ref = pick(m_sales);
    const SaleOrder sale = recordOf(ref);
    if (sale.cancel) return;  // the header of a voided sale cannot be saved
    SaleHeader header;
    header.category = chance(50) ? pick(m_saleCategories) : sale.category;
    header.customer = sale.delivery.isNull() && chance(20) ? dbReference<Customer>()
                      : chance(60)                         ? pick(m_customers)
                                                           : sale.customer;
    header.employee = sale.employee;
    header.remark = "改";
    const double amount = saleAmountOf(sale);
    const double kept = amount - returnsOfSale(ref);
    const double shareBefore = saleShare(sale);
    changeSaleHeader(ref, header);
    database.commit();
    const SaleOrder after = recordOf(ref);
    m_cash += saleShare(after) - shareBefore;
    if (after.customer != sale.customer) {
        expectMark(sale.customer, -kept);
        expectMark(after.customer, kept);
    }
}

bool Books::voidSaleChecked(dbReference<SaleOrder> ref) {
    if (saleHasReturns(ref)) {
        refuse();
        return false;
    }
    const SaleOrder sale = recordOf(ref);
    const double share = saleShare(sale);
    const double amount = saleAmountOf(sale);
    const double took = std::min(amount, std::max(mark(sale.customer), 0.0));
    voidStoredSale(ref);
    database.commit();
    expectStockOfSale(sale, -1);
    m_cash -= share;
    expectMark(sale.customer, -took);
    m_voidTook[ref.objectId()] = took;
    return true;
}

void Books::restoreSaleChecked(dbReference<SaleOrder> ref) {
    restoreStoredSale(ref);
    database.commit();
    const SaleOrder sale = recordOf(ref);
    expectStockOfSale(sale, +1);
    m_cash += saleShare(sale);
    expectMark(sale.customer, m_voidTook[ref.objectId()]);
    m_voidTook.erase(ref.objectId());
}

void Books::saleVoid() {
    if (m_sales.empty()) return;
    const auto ref = pick(m_sales);
    if (recordOf(ref).cancel) return;
    voidSaleChecked(ref);
}

void Books::saleRestore() {
    if (m_sales.empty()) return;
    const auto ref = pick(m_sales);
    if (!recordOf(ref).cancel) return;
    restoreSaleChecked(ref);
}

void Books::saleVoidRestore() {
    if (m_sales.empty()) return;
    const auto ref = pick(m_sales);
    if (recordOf(ref).cancel) return;
    const Snapshot before = snapshot();
    if (!voidSaleChecked(ref)) return;
    const Snapshot between = snapshot();
    restoreSaleChecked(ref);
    bool above = true;
    for (const auto& [oid, p] : before.products) above = above && p.first > 0.01 && between.products.at(oid).first > 0.01;
    sameAsBefore(before, "注銷後取消注銷", above);
}

// --- returns ---

dbReference<SaleReturn> Books::storeReturnOf(dbReference<SaleOrder> saleRef, bool beyond) {
    const SaleOrder sale = recordOf(saleRef);
    if (sale.cancel || sale.saleItems.length() == 0 || saleDeliveryOpen(saleRef)) return {};
    std::vector<dbReference<SaleItem>> picked;
    std::vector<ReturnItem> proposed;
    const int count = 1 + below(2);
    for (int i = 0; i < count; ++i) {
        const auto line = sale.saleItems[size_t(below(int(sale.saleItems.length())))];
        const float sold = recordOf(line).quantity;
        const float q = beyond ? sold + 0.5f : std::min(sold, halves(1, 4));
        picked.push_back(line);
        proposed.push_back(returnLineFor(line, q));
    }
    if (!returnsWithinSale(saleRef, proposed)) {
        refuse();
        return {};
    }
    SaleReturn r;
    r.so = saleRef;
    r.transDate = now();
    r.remark = text("");
    for (size_t i = 0; i < picked.size(); ++i) r.returnItems.append(addReturnLine(picked[i], proposed[i].quantity));
    const auto ref = storeReturn(r);
    database.commit();
    const SaleReturn stored = recordOf(ref);
    const double amount = returnAmount(stored);
    for (const ReturnItem& line : returnLines(lineRefsOf(stored))) m_stock[line.product.objectId()] += line.quantity;
    m_cash -= amount;
    expectMark(sale.customer, -amount);
    m_returns.push_back(ref);
    return ref;
}

void Books::returnStore() {
    if (m_sales.empty()) return;
    storeReturnOf(pick(m_sales), chance(10));
}

void Books::returnChange() {
    if (m_returns.empty()) return;
    const auto ref = pick(m_returns);
    const SaleReturn stored = recordOf(ref);
    const auto refs = lineRefsOf(stored);
    if (refs.empty()) return;
    const double amountBefore = returnAmount(stored);
    std::vector<ReturnItem> lines = returnLines(refs);
    const size_t index = size_t(below(int(refs.size())));
    const float q = halves(1, 6);
    const float was = lines[index].quantity;
    lines[index].quantity = q;
    if (!returnsWithinSale(stored.so, lines, ref)) {
        refuse();
        return;
    }
    changeReturnLine(refs[index], q);
    changeReturn(ref, recordOf(ref), amountBefore);
    database.commit();
    const double amount = returnAmount(recordOf(ref));
    m_stock[lines[index].product.objectId()] += double(q) - was;
    m_cash -= amount - amountBefore;
    expectMark(recordOf(stored.so).customer, -(amount - amountBefore));
}

void Books::deleteReturnChecked(dbReference<SaleReturn> ref) {
    const SaleReturn stored = recordOf(ref);
    const double amount = returnAmount(stored);
    for (const ReturnItem& line : returnLines(lineRefsOf(stored))) m_stock[line.product.objectId()] -= line.quantity;
    deleteReturn(ref);
    database.commit();
    m_cash += amount;
    expectMark(recordOf(stored.so).customer, amount);
    m_returns.erase(std::find(m_returns.begin(), m_returns.end(), ref));
}

void Books::returnDelete() {
    if (!m_returns.empty()) deleteReturnChecked(pick(m_returns));
}

void Books::returnThenDelete() {
    if (m_sales.empty()) return;
    const Snapshot before = snapshot();
    const auto ref = storeReturnOf(pick(m_sales), false);
    if (ref.isNull()) return;
    deleteReturnChecked(ref);
    bool above = true;
    for (const auto& [oid, p] : before.products) above = above && p.first > 0.01;
    sameAsBefore(before, "退貨後刪除", above);
}

void Books::returnAbandoned() {
    if (m_sales.empty()) return;
    const SaleOrder sale = recordOf(pick(m_sales));
    if (sale.cancel || sale.saleItems.length() == 0) return;
    addReturnLine(sale.saleItems[0], 0.5f);
    database.rollback();
}

// --- purchase orders ---

void Books::purchaseNew() {
    PurchaseOrder order;
    order.transDate = now();
    order.remark = text("");
    order.category = pick(m_purchaseCategories);
    {
        dbCursor<Setting> settings;
        settings.select();
        order.id = !m_orders.empty() && chance(3) ? recordOf(pick(m_orders)).id : settings.get()->poID;
    }
    std::vector<dbReference<PurchaseItem>> lines;
    const int count = 1 + below(3);
    for (int i = 0; i < count; ++i) {
        PurchaseItem line;
        line.product = pick(m_products);
        line.ordered = halves(1, 20);
        line.quantity = chance(70) ? line.ordered : halves(0, int(line.ordered * 2));
        line.price = float(cents(1, 10000));
        const PurchaseLinePosting posted = postPurchaseLine(lines, {}, line);
        if (posted.outcome == PurchaseLinePosting::added) {
            lines.push_back(posted.item);
            order.purchaseItems.append(posted.item);
        }
    }
    const PurchaseOrderStored stored = insertPurchaseOrder(order);
    if (stored.order.isNull()) {
        database.rollback();
        refuse();
        return;
    }
    database.commit();
    const PurchaseOrder po = recordOf(stored.order);
    expectStockOfPurchase(po, +1);
    m_cash -= poShare(po);
    m_orders.push_back(stored.order);
}

void Books::purchaseChange() {
    if (m_orders.empty()) return;
    const auto ref = pick(m_orders);
    PurchaseOrder po = recordOf(ref);
    if (po.cancel) return;
    const double shareBefore = purchaseDrawerShare(po);
    std::vector<dbReference<PurchaseItem>> lines = refsOf(po.purchaseItems);
    expectStockOfPurchase(po, -1);
    const int what = below(5);
    if (what == 0 || lines.empty()) {
        PurchaseItem line;
        line.product = pick(m_products);
        line.ordered = halves(1, 20);
        line.quantity = halves(0, int(line.ordered * 2));
        line.price = float(cents(1, 10000));
        const PurchaseLinePosting posted = postPurchaseLine(lines, {}, line);
        if (posted.outcome == PurchaseLinePosting::added) po.purchaseItems.append(posted.item);
    } else if (what == 1 && lines.size() > 1) {
        const size_t i = size_t(below(int(lines.size())));
        removePurchaseLine(lines[i], {});
        po.purchaseItems.remove(i);
    } else if (what == 2) {
        receiveWholeLine(pick(lines), {});
    } else if (what == 3) {
        po.category = pick(m_purchaseCategories);
    } else {
        const float ordered = halves(1, 20);
        changePurchaseLine(pick(lines), {}, ordered, halves(0, int(ordered * 2)), float(cents(1, 10000)));
    }
    if (changePurchaseOrder(ref, po, shareBefore).order.isNull()) {
        database.rollback();
        refuse();
        expectStockOfPurchase(recordOf(ref), +1);
        return;
    }
    database.commit();
    const PurchaseOrder after = recordOf(ref);
    expectStockOfPurchase(after, +1);
    m_cash -= poShare(after) - shareBefore;
}

void Books::voidPurchaseChecked(dbReference<PurchaseOrder> ref) {
    const PurchaseOrder po = recordOf(ref);
    voidPurchaseOrder(ref);
    database.commit();
    expectStockOfPurchase(po, -1);
    m_cash += poShare(po);
}

void Books::unvoidPurchaseChecked(dbReference<PurchaseOrder> ref) {
    unvoidPurchaseOrder(ref);
    database.commit();
    const PurchaseOrder po = recordOf(ref);
    expectStockOfPurchase(po, +1);
    m_cash -= poShare(po);
}

void Books::purchaseVoid() {
    if (m_orders.empty()) return;
    const auto ref = pick(m_orders);
    if (!recordOf(ref).cancel) voidPurchaseChecked(ref);
}

void Books::purchaseUnvoid() {
    if (m_orders.empty()) return;
    const auto ref = pick(m_orders);
    if (recordOf(ref).cancel) unvoidPurchaseChecked(ref);
}

void Books::purchaseVoidUnvoid() {
    if (m_orders.empty()) return;
    const auto ref = pick(m_orders);
    const PurchaseOrder po = recordOf(ref);
    if (po.cancel) return;
    const Snapshot before = snapshot();
    // The cost comes back exactly only when the void leaves stock on hand and its reversal
    // needs no fallback (a reversal that would make the cost negative starts again from the
    // purchase price).
    bool exact = true;
    std::map<uint32_t, std::pair<double, double>> left = before.products;
    for (const auto& lineRef : refsOf(po.purchaseItems)) {
        const PurchaseItem line = recordOf(lineRef);
        auto& [stock, cost] = left[line.product.objectId()];
        const double value = stock * cost - double(line.quantity) * line.price;
        stock -= line.quantity;
        exact = exact && stock > 0.01 && value >= 0;
        if (stock > 0) cost = value / stock;
    }
    voidPurchaseChecked(ref);
    unvoidPurchaseChecked(ref);
    bool above = exact;
    for (const auto& [oid, p] : before.products) above = above && p.first > 0.01;
    sameAsBefore(before, "採購注銷後取消注銷", above);
}

void Books::purchaseAbandoned() {
    PurchaseItem line;
    line.product = pick(m_products);
    line.ordered = line.quantity = halves(1, 10);
    line.price = float(cents(1, 10000));
    postPurchaseLine({}, {}, line);
    database.rollback();
}

// --- deliveries ---

void Books::deliveryComplete() {
    if (m_openDeliveries.empty()) return;
    const size_t i = size_t(below(int(m_openDeliveries.size())));
    const auto ref = m_openDeliveries[i];
    const Delivery d = recordOf(ref);
    // The delivery list completes only the notes of sales that stand.
    if (recordOf(d.so).cancel) return;
    removeAt(m_openDeliveries, i);
    completeDelivery(ref, now());
    database.commit();
    if (m_cashDelivery.count(d.category.objectId())) m_cash += d.cash;
}

// --- stock corrections ---

void Books::correctionStore() {
    Stock s;
    s.product = pick(m_products);
    s.transDate = now();
    s.quantity = chance(50) ? halves(1, 10) : -halves(1, 10);
    s.remark = text("");
    m_corrections.push_back(insertStockCorrection(s));
    database.commit();
    m_stock[s.product.objectId()] += s.quantity;
}

void Books::correctionDelete() {
    if (m_corrections.empty()) return;
    const size_t i = size_t(below(int(m_corrections.size())));
    const Stock s = recordOf(m_corrections[i]);
    deleteStockCorrection(m_corrections[i]);
    database.commit();
    removeAt(m_corrections, i);
    m_stock[s.product.objectId()] -= s.quantity;
}

// --- expenses and cash records ---

void Books::expenseStore() {
    Expense e;
    e.id = nextExpenseNumber();
    e.name = text("");
    e.category = m_expenseCategory;
    e.cost = float(cents(1, 50000));
    e.transDate = now();
    e.cash = chance(60);
    dbReference<Expense> ref;
    insertExpense(e, &ref);
    database.commit();
    m_expenses.push_back(ref);
    m_cash -= expenseShare(recordOf(ref));
}

void Books::expenseChange() {
    if (m_expenses.empty()) return;
    const auto ref = pick(m_expenses);
    Expense e = recordOf(ref);
    const double before = expenseShare(e);
    e.cost = float(cents(1, 50000));
    e.cash = chance(60);
    changeExpense(ref, e);
    database.commit();
    m_cash -= expenseShare(recordOf(ref)) - before;
}

void Books::expenseDelete() {
    if (m_expenses.empty()) return;
    const size_t i = size_t(below(int(m_expenses.size())));
    const double share = expenseShare(recordOf(m_expenses[i]));
    deleteExpense(m_expenses[i]);
    database.commit();
    removeAt(m_expenses, i);
    m_cash += share;
}

void Books::cashStore() {
    Cash c;
    c.transDate = now();
    c.amount = (chance(50) ? 1 : -1) * (cents(1, 100000) + below(10) / 1000.0);
    c.remark = text("");
    m_cashRecords.push_back(insertCash(c));
    database.commit();
    m_cash += cashDrawerShare(c.amount);
}

void Books::cashChange() {
    if (m_cashRecords.empty()) return;
    const auto ref = pick(m_cashRecords);
    Cash c = recordOf(ref);
    const double before = cashDrawerShare(c.amount);
    c.amount = (chance(50) ? 1 : -1) * (cents(1, 100000) + below(10) / 1000.0);
    changeCash(ref, c);
    database.commit();
    m_cash += cashDrawerShare(c.amount) - before;
}

void Books::cashDelete() {
    if (m_cashRecords.empty()) return;
    const size_t i = size_t(below(int(m_cashRecords.size())));
    const double share = cashDrawerShare(recordOf(m_cashRecords[i]).amount);
    deleteCash(m_cashRecords[i]);
    database.commit();
    removeAt(m_cashRecords, i);
    m_cash -= share;
}

// --- checks ---

Books::Snapshot Books::snapshot() const {
    Snapshot s;
    for (const auto& ref : m_products) {
        const Product p = recordOf(ref);
        s.products[ref.objectId()] = {p.totalQuantity, p.averagePrice};
    }
    for (const auto& ref : m_customers) s.marks[ref.objectId()] = recordOf(ref).mark;
    s.cash = drawerBalance();
    return s;
}

void Books::sameAsBefore(const Snapshot& before, const char* what, bool costToo) {
    const Snapshot after = snapshot();
    std::ostringstream out;
    for (const auto& [oid, p] : before.products) {
        const auto& q = after.products.at(oid);
        if (std::abs(p.first - q.first) > 1e-4) out << what << ": 貨品 " << oid << " 存貨 " << p.first << " -> " << q.first << "; ";
        if (costToo && std::abs(p.second - q.second) > 1e-6)
            out << what << ": 貨品 " << oid << " 平均買價 " << p.second << " -> " << q.second << "; ";
    }
    for (const auto& [oid, m] : before.marks)
        if (std::abs(m - after.marks.at(oid)) > 0.005) out << what << ": 客戶 " << oid << " 積分 " << m << " -> " << after.marks.at(oid) << "; ";
    if (std::abs(before.cash - after.cash) > 0.005) out << what << ": 錢箱 " << before.cash << " -> " << after.cash << "; ";
    if (!out.str().empty()) fail(out.str());
}

// The stock of every product, the drawer and every customer's points against the ledger.
void Books::checkLedger() {
    std::ostringstream out;
    out.precision(12);
    for (const auto& ref : m_products) {
        const Product p = recordOf(ref);
        if (std::abs(p.totalQuantity - m_stock[ref.objectId()]) > 1e-4)
            out << "存貨: 貨品 " << ref.objectId() << " 是 " << p.totalQuantity << ", 帳上 " << m_stock[ref.objectId()] << "; ";
    }
    for (const auto& ref : m_customers) {
        const double m = recordOf(ref).mark;
        if (std::abs(m - m_marks[ref.objectId()]) > 0.005)
            out << "積分: 客戶 " << ref.objectId() << " 是 " << m << ", 帳上 " << m_marks[ref.objectId()] << "; ";
    }
    if (std::abs(drawerBalance() - m_cash) > 0.005) out << "錢箱: 是 " << drawerBalance() << ", 帳上 " << m_cash << "; ";
    if (!out.str().empty()) fail(out.str());
}

// Every rule worked out again from all stored records.
void Books::checkEverything() {
    std::ostringstream out;
    out.precision(12);
    std::map<uint32_t, double> stock = m_openingStock, marks = m_openingMark;
    double cash = m_openingCash;
    std::map<uint32_t, int> owners;  // line record -> documents holding it
    std::map<std::string, std::set<int32_t>> numbers;
    auto number = [&](const char* kind, int32_t id) {
        if (!numbers[kind].insert(id).second) out << kind << "編號 " << id << " 重複; ";
    };
    auto finite = [&](const char* what, double cost) {
        if (!std::isfinite(cost) || cost < 0) out << what << " 成本 " << cost << "; ";
    };

    forEachRecord<Stock>([&](auto, const Stock& s) { stock[s.product.objectId()] += s.quantity; });
    forEachRecord<PurchaseOrder>([&](auto, const PurchaseOrder& po) {
        number("採購", po.id);
        for (const auto& ref : refsOf(po.purchaseItems)) {
            ++owners[ref.objectId()];
            if (!po.cancel) stock[recordOf(ref).product.objectId()] += recordOf(ref).quantity;
        }
        if (!po.cancel) cash -= poShare(po);
    });
    // What each sale sold, by product and price, for the returns.
    std::map<uint32_t, std::map<std::pair<uint32_t, float>, double>> sold;
    forEachRecord<SaleOrder>([&](dbReference<SaleOrder> ref, const SaleOrder& sale) {
        number("銷售", sale.id);
        double amount = 0;
        for (const auto& lineRef : refsOf(sale.saleItems)) {
            ++owners[lineRef.objectId()];
            const SaleItem line = recordOf(lineRef);
            finite("銷售貨品", line.averagePrice);
            amount += double(line.quantity) * line.price;
            sold[ref.objectId()][{line.product.objectId(), line.price}] += line.quantity;
            if (!sale.cancel) stock[line.product.objectId()] -= line.quantity;
        }
        if (!sale.cancel) cash += saleShare(sale);
        if (!sale.customer.isNull()) {
            marks[sale.customer.objectId()] += amount;
            if (sale.cancel) marks[sale.customer.objectId()] -= amount - sale.markNotTaken;
        }
    });
    forEachRecord<SaleReturn>([&](auto, const SaleReturn& r) {
        const double amount = returnAmount(r);
        cash -= amount;
        const SaleOrder sale = recordOf(r.so);
        if (!sale.customer.isNull()) marks[sale.customer.objectId()] -= amount;
        for (const auto& lineRef : refsOf(r.returnItems)) {
            ++owners[lineRef.objectId()];
            const ReturnItem line = recordOf(lineRef);
            finite("退貨", line.averagePrice);
            stock[line.product.objectId()] += line.quantity;
            // Taken off what was sold at that price; below 0 means more came back than went.
            auto& left = sold[r.so.objectId()];
            bool found = false;
            for (auto& [key, q] : left) {
                if (key.first == line.product.objectId() && moneyEqual(key.second, line.price)) {
                    q -= line.quantity;
                    found = true;
                    break;
                }
            }
            if (!found) out << "退貨 " << lineRef.objectId() << " 不在銷售內; ";
        }
    });
    for (const auto& [sale, lines] : sold)
        for (const auto& [key, q] : lines)
            if (q < -1e-4) out << "銷售 " << sale << " 退貨多過售出 " << -q << "; ";
    forEachRecord<Delivery>([&](auto, const Delivery& d) { number("送貨", d.id); });
    forEachRecord<Expense>([&](auto, const Expense& e) {
        number("支出", e.id);
        cash -= expenseShare(e);
    });
    forEachRecord<Cash>([&](auto, const Cash& c) { cash += cashDrawerShare(c.amount); });
    int32_t maxQuotation = 0;
    forEachRecord<Quotation>([&](auto, const Quotation& q) {
        number("報價", q.id);
        maxQuotation = std::max(maxQuotation, q.id);
        for (const auto& ref : refsOf(q.items)) ++owners[ref.objectId()];
    });

    for (const auto& ref : m_products) {
        const Product p = recordOf(ref);
        finite("貨品", p.averagePrice);
        if (std::abs(p.totalQuantity - stock[ref.objectId()]) > 1e-4)
            out << "存貨規則: 貨品 " << ref.objectId() << " 是 " << p.totalQuantity << ", 應是 " << stock[ref.objectId()] << "; ";
    }
    for (const auto& ref : m_customers) {
        const double m = recordOf(ref).mark;
        if (std::abs(m - marks[ref.objectId()]) > 0.005)
            out << "積分規則: 客戶 " << ref.objectId() << " 是 " << m << ", 應是 " << marks[ref.objectId()] << "; ";
    }
    if (std::abs(drawerBalance() - cash) > 0.005) out << "錢箱規則: 是 " << drawerBalance() << ", 應是 " << cash << "; ";

    {
        dbCursor<Setting> settings;
        settings.select();
        const Setting s = *settings.get();
        for (int32_t id : numbers["採購"])
            if (id >= s.poID) out << "採購編號 " << id << " 不低於 poID " << s.poID << "; ";
        if (maxQuotation >= s.quotationID && !numbers["報價"].empty()) out << "報價編號不低於 quotationID; ";
        if (numbers["銷售"].count(s.soID)) out << "soID " << s.soID << " 已有銷售; ";
    }
    auto owned = [&]<class T>(const char* what) {
        forEachRecord<T>([&](dbReference<T> ref, const T&) {
            if (owners[ref.objectId()] != 1) out << what << " " << ref.objectId() << " 屬於 " << owners[ref.objectId()] << " 張單; ";
        });
    };
    owned.template operator()<SaleItem>("銷售貨品");
    owned.template operator()<PurchaseItem>("採購貨品");
    owned.template operator()<ReturnItem>("退貨貨品");
    owned.template operator()<QuotationItem>("報價貨品");
    if (!out.str().empty()) fail(out.str());
}

// --- the run ---

Result Books::run() {
    makeShop();
    static const Kind kinds[] = {
        {"銷售", 20, &Books::saleStore},
        {"銷售放棄", 3, &Books::saleAbandoned},
        {"銷售改表頭", 6, &Books::saleHeaderEdit},
        {"銷售注銷", 5, &Books::saleVoid},
        {"銷售取消注銷", 4, &Books::saleRestore},
        {"注銷再取消", 2, &Books::saleVoidRestore},
        {"退貨", 8, &Books::returnStore},
        {"退貨修改", 4, &Books::returnChange},
        {"退貨刪除", 3, &Books::returnDelete},
        {"退貨後刪除", 2, &Books::returnThenDelete},
        {"退貨放棄", 1, &Books::returnAbandoned},
        {"採購", 8, &Books::purchaseNew},
        {"採購修改", 5, &Books::purchaseChange},
        {"採購注銷", 3, &Books::purchaseVoid},
        {"採購取消注銷", 3, &Books::purchaseUnvoid},
        {"採購注銷再取消", 2, &Books::purchaseVoidUnvoid},
        {"採購放棄", 1, &Books::purchaseAbandoned},
        {"送貨完成", 5, &Books::deliveryComplete},
        {"存貨更正", 4, &Books::correctionStore},
        {"存貨更正刪除", 2, &Books::correctionDelete},
        {"支出", 3, &Books::expenseStore},
        {"支出修改", 2, &Books::expenseChange},
        {"支出刪除", 2, &Books::expenseDelete},
        {"現金", 3, &Books::cashStore},
        {"現金修改", 2, &Books::cashChange},
        {"現金刪除", 2, &Books::cashDelete},
    };
    int totalWeight = 0;
    for (const Kind& k : kinds) totalWeight += k.weight;
    for (m_step = 1; m_step <= m_opts.ops; ++m_step) {
        int r = below(totalWeight);
        const Kind* kind = kinds;
        while (r >= kind->weight) r -= (kind++)->weight;
        ++m_result.opsByKind[kind->name];
        (this->*kind->step)();
        checkLedger();
        if (!m_failed && m_opts.checkEvery > 0 && m_step % m_opts.checkEvery == 0) checkEverything();
        if (!m_failed && m_step == m_opts.ops) checkEverything();
        m_result.steps = m_step;
        if (m_failed) {
            m_result.violations = 1;
            m_result.failedStep = m_step;
            m_result.violation = std::string(kind->name) + ": " + m_failed->what;
            if (m_log)
                std::fprintf(m_log, "violation at seed %llu step %ld (%s): %s\n",
                             (unsigned long long)m_opts.seed, m_step, kind->name, m_failed->what.c_str());
            break;
        }
        if (m_log && m_opts.ops >= 100000 && m_step % 100000 == 0)
            std::fprintf(m_log, "step %ld\n", m_step), std::fflush(m_log);
    }
    return m_result;
}

}  // namespace

Result run(const Options& opts, std::FILE* log) {
    const std::string file = opts.folder + "/Korvel.zek";
    database.baseFolder = opts.folder;
    if (!database.open("Korvel", file.c_str())) {
        Result failed;
        failed.violations = 1;
        failed.violation = "cannot open " + file;
        return failed;
    }
    database.durableCommits = false;
    writeFirstRunRecords(database);
    runDataMigrations(database);
    database.commit();
    const int decimalsBefore = decimalLength;
    Result result;
    {
        Books books(opts, log);
        result = books.run();
    }
    decimalLength = decimalsBefore;
    database.rollback();
    database.close();
    return result;
}

void print(const Options& opts, const Result& result, std::FILE* out) {
    std::fprintf(out, "books: seed %llu, decimals %d, %ld steps, check every %ld\n",
                 (unsigned long long)opts.seed, opts.decimals, result.steps, opts.checkEvery);
    for (const auto& [kind, count] : result.opsByKind) std::fprintf(out, "  %9ld  %s\n", count, kind.c_str());
    std::fprintf(out, "refusals %ld, violations %ld\n", result.refusals, result.violations);
    if (result.violations > 0)
        std::fprintf(out, "first violation at step %ld: %s\nreplay: --seed %llu --decimals %d --ops %ld\n",
                     result.failedStep, result.violation.c_str(), (unsigned long long)opts.seed,
                     opts.decimals, result.failedStep);
}

}  // namespace books
