// The books run: a small fixture shop, a generator of steps, a ledger and the rules.
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typedcursor.h"
#include "zenka.h"

#include "booksdriver.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <memory>
#include <vector>

#include "backup.h"
#include "deliveries.h"
#include "discountspread.h"
#include "deliveryform.h"
#include "drawermoves.h"
#include "firstrun.h"
#include "globals.h"
#include "migrations.h"
#include "moneytext.h"
#include "namedrecords.h"
#include "paymentcategoryform.h"
#include "poform.h"
#include "polistform.h"
#include "purchasecategories.h"
#include "purchaseorders.h"
#include "purchaseposting.h"
#include "piform.h"
#include "purge.h"
#include "salecategories.h"
#include "salelineservices.h"
#include "salerecords.h"
#include "salereturns.h"
#include "siform.h"
#include "solistform.h"
#include "soform.h"
#include "settingform.h"
#include "sotext.h"
#include "srform.h"
#include "srlistform.h"
#include "ui/action.h"
#include "ui/prompt.h"
#include "ui/stringgrid.h"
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

// Stores a payment category of table C named name, kept among refs and, when cash, among
// the ids of cashIds.
template <class C>
void addPaymentCategory(const char* name, bool cash, std::vector<dbReference<C>>& refs,
                        std::set<uint32_t>& cashIds) {
    C c;
    c.name = text(name);
    c.payMethod = text("");
    c.cash = cash;
    const auto ref = insert(c);
    refs.push_back(ref);
    if (cash) cashIds.insert(ref.objectId());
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

// Equal as money: less than a cent apart.
bool sameMoney(double a, double b) { return b - 0.01 < a && a - 0.01 < b; }

// The drawer and the points move by whole units of the shop's decimals: they must meet the
// ledger within the noise of adding real8 values, far below half a cent.
constexpr double moneySlack = 1e-4;

// A cash record's amount as the drawer takes it: to the cent, the way the shop's amounts are
// written out (the fraction cut to thousandths, then half a cent up); nothing for an amount
// that is not a number.
double toCents(double amount) {
    if (!std::isfinite(amount)) return 0;
    const double size = std::abs(amount);
    if (size < 0.001) return 0;
    const double whole = std::trunc(size);
    const long thousandths = long((size - whole) * 1000);
    const double cents = double((thousandths + 5) / 10);
    const double rounded = whole + cents / 100.0;
    return amount < 0 ? -rounded : rounded;
}

// The shop's decimals of the run (Setting.dec_len).
int shopDecimals = 2;

// An amount in whole units of the shop's decimals, the way the shop writes amounts out: the
// fraction cut to thousandths, then half a unit up.
long long shownUnits(double amount) {
    if (!std::isfinite(amount)) return 0;
    const double size = std::abs(amount);
    if (size < 0.001) return 0;
    const double whole = std::trunc(size);
    const long thousandths = long((size - whole) * 1000);
    const long perUnit = shopDecimals == 0 ? 1000 : shopDecimals == 1 ? 100 : 10;
    const long long units = (long long)whole * (1000 / perUnit) + (thousandths + perUnit / 2) / perUnit;
    return amount < 0 ? -units : units;
}
double fromUnits(long long units) { return double(units) / (shopDecimals == 0 ? 1 : shopDecimals == 1 ? 10 : 100); }
// Two amounts the shop shows alike.
bool shownAlike(double a, double b) { return shownUnits(a) == shownUnits(b); }
// What a document of these line amounts is worth: each as the shop shows it, added up.
template <class Lines, class Amount>
double documentWorth(const Lines& lines, Amount amountOf) {
    long long units = 0;
    for (const auto& line : lines) units += shownUnits(amountOf(line));
    return fromUnits(units);
}

}  // namespace

double averagedCost(double s, double a, double q, double c, double fallback, bool onHandOnly) {
    if (sameMoney(s + q, 0)) return fallback;
    if (onHandOnly && !(s > 0)) return fallback;
    const long double worth = static_cast<long double>(s) * a + static_cast<long double>(q) * c;
    const long double result = worth / (static_cast<long double>(s) + q);
    if (!(result >= 0) || !std::isfinite(double(result))) return fallback;
    return double(result);
}

namespace {

// A modal runner of a step: answers every window shown while it lives, then gives the
// answering back to the runner before it.
class StepRunner : public ModalRunner {
  public:
    StepRunner() : m_previous(&modalRunner()) { setModalRunner(this); }
    ~StepRunner() override { setModalRunner(m_previous == this ? nullptr : m_previous); }
    StepRunner(const StepRunner&) = delete;
    StepRunner& operator=(const StepRunner&) = delete;

  private:
    ModalRunner* m_previous;
};

// The windows of the sales list's 更改 road, of the sale screen and of the category buttons,
// answered as the user of a step would: the sale screen by sale, the line dialog by line
// (confirmed as it stands when there is none), the delivery note window by note, the
// category dialog by category; a window its handler leaves open is closed by hand. A prompt is
// noted and answered by yes (No when there is none).
class RoadRunner : public StepRunner {
  public:
    std::function<void(TSOForm&)> sale;
    std::function<void(TSIForm&)> line;
    std::function<void(TDeliveryForm&)> note;
    std::function<void(TPaymentCategoryForm&)> category;
    std::function<bool(const QString&)> yes;
    std::vector<QString> prompts;

    ModalResult run(Form& form) override {
        if (auto* screen = dynamic_cast<TSOForm*>(&form); screen && sale) {
            std::exchange(sale, nullptr)(*screen);
        } else if (auto* dialog = dynamic_cast<TSIForm*>(&form)) {
            if (line)
                std::exchange(line, nullptr)(*dialog);
            else
                dialog->YesAction->execute();
        } else if (auto* window = dynamic_cast<TDeliveryForm*>(&form); window && note) {
            std::exchange(note, nullptr)(*window);
        } else if (auto* dialog = dynamic_cast<TPaymentCategoryForm*>(&form); dialog && category) {
            std::exchange(category, nullptr)(*dialog);
        } else if (auto* prompt = dynamic_cast<Prompt*>(&form)) {
            prompts.push_back(prompt->promptText());
            prompt->answerPrompt(yes && yes(prompts.back()), {});
        } else {
            prompts.push_back(QStringLiteral("unexpected window"));
        }
        if (form.modalResult() == mrNone) form.setModalResult(mrCancel);
        return form.modalResult();
    }
};

// A key pressed in box of form, routed as the form routes it (its actions, the box's own
// handler).
bool press(Form& form, QWidget* box, Qt::Key key = Qt::Key_Return, const QString& text = QStringLiteral("\r")) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
    return form.dispatchKey(box, event);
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
    static double returnAmountOf(const SaleReturn& r);
    static double orderAmountOf(const PurchaseOrder& po);
    static double returnsOfSale(dbReference<SaleOrder> sale);
    // What a standing sale puts into the drawer when stored, or when moved into a cash
    // category: its lines' worth, or the deposit of its delivery note.
    double takingOf(const SaleOrder& sale) const;
    double expenseShare(const Expense& e) const { return e.cash ? double(e.cost) : 0.0; }
    double poShare(const PurchaseOrder& po) const {
        return m_cashPurchase.count(po.category.objectId()) ? orderAmountOf(po) : 0.0;
    }
    double mark(dbReference<Customer> c) const { return c.isNull() ? 0 : recordOf(c).mark; }
    void expectMark(dbReference<Customer> c, double delta) {
        if (!c.isNull()) m_marks[c.objectId()] += delta;
    }
    void expectStockOfSale(const SaleOrder& sale, double sign);
    // Units moving at a known cost: the ledger's stock and moving-average cost of product.
    void expectMove(dbReference<Product> product, double q, double c, double fallback, bool onHandOnly);
    // A purchase line's received units in (sign +1) or out (-1) at its price, the cost falling
    // back on the price (the order editor) or on the product's purchase price (void, restore).
    void expectPurchaseLine(const PurchaseItem& line, double sign, bool fallbackOnPurchasePrice);
    double purchasePrice(dbReference<Product> p) { return m_purchasePrice[p.objectId()]; }
    // A line entered in the order editor, entered holding the order's lines so far.
    void expectEntered(std::vector<PurchaseItem>& entered, const PurchaseItem& line);
    // The ledger's products, kept aside while an editor may yet be cancelled.
    struct Ledger {
        std::map<uint32_t, double> stock, cost, purchasePrice;
    };
    Ledger ledger() const { return {m_stock, m_cost, m_purchasePrice}; }
    void restore(const Ledger& l) {
        m_stock = l.stock;
        m_cost = l.cost;
        m_purchasePrice = l.purchasePrice;
    }
    // The program's call, shown to the test's hook right before and right after it.
    template <class F>
    auto touching(const char* call, uint32_t document, F f) {
        if (m_opts.touched) m_opts.touched({Touch::before, call, document, m_step});
        auto result = f();
        if (m_opts.touched) m_opts.touched({Touch::after, call, document ? document : idOf(result), m_step});
        return result;
    }
    template <class T>
    static uint32_t idOf(dbReference<T> ref) { return ref.objectId(); }
    static uint32_t idOf(const PurchaseOrderStored& stored) { return stored.order.objectId(); }
    static uint32_t idOf(bool) { return 0; }
    static uint32_t idOf(double) { return 0; }
    static uint32_t idOf(int) { return 0; }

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
    void purchaseForSale();
    void deliveryComplete();
    void correctionStore();
    void correctionDelete();
    void expenseStore();
    void expenseChange();
    void expenseDelete();
    void cashStore();
    void cashChange();
    void cashDelete();
    void purgeOld();
    // The ledger of a purge of the sales dated before cutoff, before it runs: what went with
    // them joins where the books start from, and an order made from one of them keeps what
    // its link put in. Returns how many sales go.
    int expectSalesPurged(double cutoff);
    // Sales an open order was made from purged through the settings window's 清除, or an
    // order that keeps a purged sale's link voided, restored or changed through the order
    // list and its editor.
    void purgedLinkRoad();
    void purgeLinkedSales();
    void purgedLinkOrder(dbReference<PurchaseOrder> ref);
    // The order list the purged links' road goes through, showing the order numbered number.
    TPOListForm& orderListOn(int32_t number, const zenkaTDateTime& when);
    void noteRoad();
    void voidedNoteRoad();
    void noteRoadOf(bool voided);
    void categoryCash();
    // The sale screen driven through its own handlers: a new sale rung up (lines scanned,
    // changed and removed, the line dialog confirmed, discounts, categories, the customer,
    // the payment), at times refused once with a delivery note pending and changed after;
    // and a stored sale's header edited from the sales list through each of its handlers.
    void screenSale();
    void screenHeaderEdit();
    void screenFixture();
    // The sales list (made when first needed) with sale as its selected row.
    TSOListForm& salesListOn(dbReference<SaleOrder> sale);
    void screenLine(TSOForm& screen, std::ostringstream& out);
    void screenChange(TSOForm& screen, RoadRunner& runner, std::ostringstream& out);
    void screenBoxesAgree(TSOForm& screen, const char* after, std::ostringstream& out);
    static void noNoteStored(const SaleOrder& sale, dbReference<SaleOrder> ref, std::ostringstream& out);
    // The ledger of a sale just stored: the drawer, the points and its delivery note (its
    // stock was taken as its lines were entered).
    void expectStored(dbReference<SaleOrder> ref);
    // The ledger of a header edit of sale (as it was before): the drawer when it moves into or
    // out of a cash category, kept points when its customer changes.
    void expectHeaderMoved(dbReference<SaleOrder> ref, const SaleOrder& sale, double kept);
    // Prices a cent apart, with part units, through the windows (the order list and editor,
    // the sale screen, the return list and editor).
    void purchaseCentApart();
    void saleCentApart();
    void returnCentApart();
    template <class Document, class Category, class Change>
    void toggleCash(std::vector<dbReference<Category>>& active, std::vector<dbReference<Category>>& retired,
                    std::set<uint32_t>& cash, const char* refusal, const Change& change);

    bool voidSaleChecked(dbReference<SaleOrder> ref);
    void restoreSaleChecked(dbReference<SaleOrder> ref);
    dbReference<SaleReturn> storeReturnOf(dbReference<SaleOrder> sale, bool beyond);
    void deleteReturnChecked(dbReference<SaleReturn> ref);
    // A void or restore of the order, through the order list's 注銷 when list is given.
    void voidPurchaseChecked(dbReference<PurchaseOrder> ref, TPOListForm* list = nullptr);
    void unvoidPurchaseChecked(dbReference<PurchaseOrder> ref, TPOListForm* list = nullptr);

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
    // Every order's link against the ledger's: the sale it stands linked to, a live sale, and
    // none once that sale is voided or purged or the order voided.
    void checkLinks(std::ostream& out);
    void checkLinks() {
        std::ostringstream out;
        checkLinks(out);
        if (!out.str().empty()) fail(out.str());
    }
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
    // Categories no new document takes for a while, so that once the purge has taken their
    // documents their cash flag may change; the vectors above hold the ones in use.
    std::vector<dbReference<SaleOrderCategory>> m_retiredSale;
    std::vector<dbReference<PurchaseOrderCategory>> m_retiredPurchase;
    std::vector<dbReference<DeliveryCategory>> m_retiredDelivery;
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
    std::vector<dbReference<SaleOrder>> m_noteSales;  // the sales with a delivery note
    // The sales list the 更改 road goes through, made when first needed.
    std::unique_ptr<TSOListForm> m_list;
    // The sale screen's fixture, made when first needed: barcodes, customer numbers, an
    // employee and a category with a surcharge.
    bool m_screenReady = false;
    std::vector<std::string> m_barcodes, m_customerIds;
    dbReference<SaleOrderCategory> m_surcharge;
    // The lists of the roads of prices a cent apart, made when first needed, and the sales
    // rung up on the screen at such prices.
    std::unique_ptr<TPOListForm> m_orderList;
    std::unique_ptr<TSRListForm> m_returnList;
    std::vector<std::pair<dbReference<SaleOrder>, int32_t>> m_centSales;  // with their numbers

    // The ledger: what stock, cost, points and drawer must be after each step.
    std::map<uint32_t, double> m_stock;
    std::map<uint32_t, double> m_cost;
    std::map<uint32_t, double> m_purchasePrice;
    std::map<uint32_t, double> m_marks;
    double m_cash = 0;
    // What each sale put into the drawer: when stored (or moved between cash and other
    // categories) and when its delivery note was completed. A void takes out exactly that, a
    // restore puts it in again, whatever the categories say by then.
    struct SaleMoney {
        bool cash = false;  // its category took money when it last did
        double taken = 0;
        double completed = 0;
    };
    std::map<uint32_t, SaleMoney> m_saleMoney;
    // What each purchase order took out of the drawer while it stands (kept while voided).
    std::map<uint32_t, double> m_orderMoney;
    // What each voided sale took from its customer's points.
    std::map<uint32_t, double> m_voidTook;
    // The purchase orders made from a sale while they stay linked to it, by sale: the order
    // and, for each sale line in order, the order's line that stands for it.
    struct SaleLink {
        dbReference<PurchaseOrder> order;
        std::vector<std::pair<dbReference<SaleItem>, dbReference<PurchaseItem>>> lines;
    };
    std::map<uint32_t, SaleLink> m_links;
    std::map<uint32_t, uint32_t> m_linkedSaleOf;  // order -> sale
    // Stock the links moved beyond what the documents' own lines say: an order's line that
    // stands for a sale line brings back the units sold, whatever it received, and a void of
    // that sale leaves out the units of a line that received nothing.
    std::map<uint32_t, double> m_linkedStock;
    // The orders whose sale was purged while they stood: for each, its lines that stood for
    // the sale's lines, with the cost of that sale line as the link kept it. They keep
    // bringing back the sold units (their ordered quantity) until the order is voided.
    std::map<uint32_t, std::map<uint32_t, float>> m_purgedLinks;
    std::unique_ptr<TPOListForm> m_linkList;
    bool m_productNumbers = false;
    std::unique_ptr<TSettingForm> m_settings;
    void unlink(uint32_t sale) {
        const auto link = m_links.find(sale);
        if (link == m_links.end()) return;
        m_linkedSaleOf.erase(link->second.order.objectId());
        m_links.erase(link);
    }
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
    shopDecimals = m_opts.decimals;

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
        m_cost[ref.objectId()] = p.averagePrice;
        m_purchasePrice[ref.objectId()] = p.purchasePrice;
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
    for (bool cash : {false, true})
        addPaymentCategory(cash ? "禮券" : "信用卡", cash, m_saleCategories, m_cashSale);
    forEachRecord<PurchaseOrderCategory>([&](dbReference<PurchaseOrderCategory> ref, const PurchaseOrderCategory& c) {
        m_purchaseCategories.push_back(ref);
        if (c.cash) m_cashPurchase.insert(ref.objectId());
    });
    PurchaseOrderCategory cheque;
    cheque.name = text("支票");
    cheque.payMethod = text("");
    cheque.cash = false;
    m_purchaseCategories.push_back(insert(cheque));
    for (bool cash : {true, false})
        addPaymentCategory(cash ? "送貨現金" : "月結", cash, m_deliveryCategories, m_cashDelivery);
    // One category of each kind that no document has used yet.
    SaleOrderCategory spareSale;
    spareSale.name = text("備用銷售");
    spareSale.payMethod = text("");
    m_retiredSale.push_back(insert(spareSale));
    PurchaseOrderCategory sparePurchase;
    sparePurchase.name = text("備用採購");
    sparePurchase.payMethod = text("");
    m_retiredPurchase.push_back(insert(sparePurchase));
    DeliveryCategory spareDelivery;
    spareDelivery.name = text("備用送貨");
    spareDelivery.payMethod = text("");
    m_retiredDelivery.push_back(insert(spareDelivery));
    ExpenseCategory e;
    e.name = text("雜費");
    m_expenseCategory = insert(e);
    m_openingCash = m_cash = cents(0, 100000);
    moveDrawerBalance(m_openingCash - drawerBalance());
    database.commit();
}

// --- worth of records ---

// A document is worth what changed hands: its lines' amounts as the shop shows them, added.
double Books::saleAmountOf(const SaleOrder& sale) {
    return documentWorth(refsOf(sale.saleItems), [](dbReference<SaleItem> ref) {
        const SaleItem line = recordOf(ref);
        return double(line.quantity) * line.price;
    });
}

double Books::returnAmountOf(const SaleReturn& r) {
    return documentWorth(refsOf(r.returnItems), [](dbReference<ReturnItem> ref) {
        const ReturnItem line = recordOf(ref);
        return double(line.quantity) * line.price;
    });
}

double Books::orderAmountOf(const PurchaseOrder& po) {
    return documentWorth(refsOf(po.purchaseItems), [](dbReference<PurchaseItem> ref) {
        const PurchaseItem line = recordOf(ref);
        return double(line.ordered) * line.price;
    });
}

double Books::returnsOfSale(dbReference<SaleOrder> sale) {
    double total = 0;
    dbQuery q("so=");
    q.add(sale);
    dbCursor<SaleReturn> returns;
    if (returns.select(q) == 0) return 0;
    for (SaleReturn* r = returns.first(); r; r = returns.next()) total += returnAmountOf(*r);
    return total;
}

double Books::takingOf(const SaleOrder& sale) const {
    if (sale.delivery.isNull()) return saleAmountOf(sale);
    return recordOf(sale.delivery).deposit;
}

void Books::expectStockOfSale(const SaleOrder& sale, double sign) {
    for (const auto& ref : refsOf(sale.saleItems)) {
        const SaleItem line = recordOf(ref);
        m_stock[line.product.objectId()] -= sign * line.quantity;
    }
}

void Books::expectMove(dbReference<Product> product, double q, double c, double fallback, bool onHandOnly) {
    const uint32_t oid = product.objectId();
    m_cost[oid] = averagedCost(m_stock[oid], m_cost[oid], q, c, fallback, onHandOnly);
    m_stock[oid] += q;
}

void Books::expectPurchaseLine(const PurchaseItem& line, double sign, bool fallbackOnPurchasePrice) {
    expectMove(line.product, sign * line.quantity, line.price,
               fallbackOnPurchasePrice ? purchasePrice(line.product) : double(line.price), true);
}

// Merged into the first line of the same product at a price equal as money, whose price its
// received units are then posted at; else a line of its own. Nothing received posts nothing.
void Books::expectEntered(std::vector<PurchaseItem>& entered, const PurchaseItem& line) {
    double price = line.price;
    const auto same = std::find_if(entered.begin(), entered.end(), [&](const PurchaseItem& e) {
        return e.product == line.product && shownAlike(e.price, line.price);
    });
    if (same != entered.end())
        price = same->price;
    else
        entered.push_back(line);
    if (!sameMoney(line.quantity, 0)) expectMove(line.product, line.quantity, price, price, true);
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
    expectStockOfSale(recordOf(stored.sale), +1);
    expectStored(stored.sale);
}

void Books::expectStored(dbReference<SaleOrder> ref) {
    const SaleOrder sale = recordOf(ref);
    m_sales.push_back(ref);
    SaleMoney& money = m_saleMoney[ref.objectId()];
    money.cash = m_cashSale.count(sale.category.objectId()) > 0;
    money.taken = money.cash ? takingOf(sale) : 0;
    m_cash += money.taken;
    expectMark(sale.customer, saleAmountOf(sale));
    if (!sale.delivery.isNull()) {
        m_openDeliveries.push_back(sale.delivery);
        m_noteSales.push_back(ref);
    }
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
    changeSaleHeader(ref, header);
    database.commit();
    expectHeaderMoved(ref, sale, kept);
}

void Books::expectHeaderMoved(dbReference<SaleOrder> ref, const SaleOrder& sale, double kept) {
    const SaleOrder after = recordOf(ref);
    // Into a cash category the sale puts its takings in; out of one it takes back what it put.
    SaleMoney& money = m_saleMoney[ref.objectId()];
    const bool cash = m_cashSale.count(after.category.objectId()) > 0;
    if (after.category != sale.category && cash != money.cash) {
        if (cash) {
            money.taken = takingOf(after);
            m_cash += money.taken;
        } else {
            m_cash -= money.taken;
            money.taken = 0;
        }
        money.cash = cash;
    }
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
    const double amount = saleAmountOf(sale);
    const double took = std::min(amount, std::max(mark(sale.customer), 0.0));
    touching("voidSale", ref.objectId(), [&] {
        voidStoredSale(ref);
        return true;
    });
    database.commit();
    // The sold units come back at the cost each line recorded; with an order made from the
    // sale, only those whose line of the order received something. The link goes.
    std::map<uint32_t, float> receivedFor;
    if (const auto link = m_links.find(ref.objectId()); link != m_links.end()) {
        for (const auto& [saleLine, orderLine] : link->second.lines)
            receivedFor[saleLine.objectId()] = recordOf(orderLine).quantity;
        unlink(ref.objectId());
        checkLinks();
    }
    for (const auto& lineRef : refsOf(sale.saleItems)) {
        const SaleItem line = recordOf(lineRef);
        const auto received = receivedFor.find(lineRef.objectId());
        if (received == receivedFor.end() || received->second > 0)
            expectMove(line.product, line.quantity, line.averagePrice, purchasePrice(line.product), false);
        else
            m_linkedStock[line.product.objectId()] -= line.quantity;
    }
    const SaleMoney& money = m_saleMoney[ref.objectId()];
    m_cash -= money.taken + money.completed;
    expectMark(sale.customer, -took);
    m_voidTook[ref.objectId()] = took;
    return true;
}

void Books::restoreSaleChecked(dbReference<SaleOrder> ref) {
    touching("restoreSale", ref.objectId(), [&] {
        restoreStoredSale(ref);
        return true;
    });
    database.commit();
    const SaleOrder sale = recordOf(ref);
    for (const auto& lineRef : refsOf(sale.saleItems)) {
        const SaleItem line = recordOf(lineRef);
        expectMove(line.product, -double(line.quantity), line.averagePrice, purchasePrice(line.product), false);
    }
    const SaleMoney& money = m_saleMoney[ref.objectId()];
    m_cash += money.taken + money.completed;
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
    // A sale with an order made from it may keep units out when voided: the void alone.
    if (recordOf(ref).cancel || m_links.count(ref.objectId())) return;
    const Snapshot before = snapshot();
    if (!voidSaleChecked(ref)) return;
    // Each half is held to the ledger: the second must not hide what the first did.
    checkLedger();
    if (m_failed) return;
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
    const double amount = returnAmountOf(stored);
    // The goods come back at the cost and the price of the line they were sold on.
    for (size_t i = 0; i < picked.size(); ++i) {
        const SaleItem sold = recordOf(picked[i]);
        const ReturnItem line = recordOf(stored.returnItems[i]);
        if (line.averagePrice != sold.averagePrice || line.price != sold.price || line.product != sold.product)
            fail("退貨貨品 " + std::to_string(stored.returnItems[i].objectId()) + " 不是所售的成本或價格");
        expectMove(sold.product, proposed[i].quantity, sold.averagePrice, sold.averagePrice, false);
    }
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
    const double amountBefore = returnAmountOf(stored);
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
    const double amount = returnAmountOf(recordOf(ref));
    const ReturnItem& line = lines[index];
    expectMove(line.product, -double(was), line.averagePrice, line.averagePrice, false);
    expectMove(line.product, q, line.averagePrice, line.averagePrice, false);
    m_cash -= amount - amountBefore;
    expectMark(recordOf(stored.so).customer, -(amount - amountBefore));
}

void Books::deleteReturnChecked(dbReference<SaleReturn> ref) {
    const SaleReturn stored = recordOf(ref);
    const double amount = returnAmountOf(stored);
    std::vector<ReturnItem> lines;
    for (const auto& lineRef : refsOf(stored.returnItems)) lines.push_back(recordOf(lineRef));
    touching("deleteReturn", ref.objectId(), [&] { return deleteReturn(ref); });
    database.commit();
    for (const ReturnItem& line : lines)
        expectMove(line.product, -double(line.quantity), line.averagePrice, line.averagePrice, false);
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
    checkLedger();
    if (m_failed) return;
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
    const Ledger saved = ledger();
    std::vector<dbReference<PurchaseItem>> lines;
    std::vector<PurchaseItem> entered;
    const int count = 1 + below(3);
    for (int i = 0; i < count; ++i) {
        PurchaseItem line;
        line.product = pick(m_products);
        // The shop buys more of what runs short, so that stock on hand is the rule and the
        // average is worked over it, not only started again from the price.
        line.ordered = halves(1, m_stock[line.product.objectId()] < 20 ? 50 : 10);
        line.quantity = chance(70) ? line.ordered : halves(0, int(line.ordered * 2));
        line.price = float(cents(1, 10000));
        const PurchaseLinePosting posted = postPurchaseLine(lines, {}, line);
        if (posted.outcome == PurchaseLinePosting::added) {
            lines.push_back(posted.item);
            order.purchaseItems.append(posted.item);
        }
        expectEntered(entered, line);
    }
    const PurchaseOrderStored stored = touching("insertPurchase", 0, [&] { return insertPurchaseOrder(order); });
    if (stored.order.isNull()) {
        database.rollback();
        restore(saved);
        refuse();
        return;
    }
    database.commit();
    const PurchaseOrder po = recordOf(stored.order);
    m_orderMoney[stored.order.objectId()] = poShare(po);
    m_cash -= poShare(po);
    m_orders.push_back(stored.order);
}

void Books::purchaseChange() {
    if (m_orders.empty()) return;
    const auto ref = pick(m_orders);
    PurchaseOrder po = recordOf(ref);
    // The lines of an order linked to its sale are changed against the sale, and those of one
    // whose sale was purged as its link did: not driven here (see purgedLinkOrder).
    if (po.cancel || m_linkedSaleOf.count(ref.objectId()) || m_purgedLinks.count(ref.objectId())) return;
    // What the order editor is given: the order's share as the list works it out.
    const double shareBefore = purchaseDrawerShare(po);
    const Ledger saved = ledger();
    std::vector<dbReference<PurchaseItem>> lines = refsOf(po.purchaseItems);
    const int what = below(5);
    if (what == 0 || lines.empty()) {
        PurchaseItem line;
        line.product = pick(m_products);
        line.ordered = halves(1, 20);
        line.quantity = halves(0, int(line.ordered * 2));
        line.price = float(cents(1, 10000));
        std::vector<PurchaseItem> entered;
        for (const auto& lineRef : lines) entered.push_back(recordOf(lineRef));
        const PurchaseLinePosting posted = postPurchaseLine(lines, {}, line);
        if (posted.outcome == PurchaseLinePosting::added) po.purchaseItems.append(posted.item);
        expectEntered(entered, line);
    } else if (what == 1 && lines.size() > 1) {
        const size_t i = size_t(below(int(lines.size())));
        const PurchaseItem line = recordOf(lines[i]);
        removePurchaseLine(lines[i], {});
        po.purchaseItems.remove(i);
        expectPurchaseLine(line, -1, false);
    } else if (what == 2) {
        const auto lineRef = pick(lines);
        const PurchaseItem line = recordOf(lineRef);
        receiveWholeLine(lineRef, {});
        if (!sameMoney(line.quantity, line.ordered))
            expectMove(line.product, double(line.ordered) - line.quantity, line.price, line.price, true);
    } else if (what == 3) {
        po.category = pick(m_purchaseCategories);
    } else {
        const auto lineRef = pick(lines);
        const PurchaseItem was = recordOf(lineRef);
        PurchaseItem now = was;
        now.ordered = halves(1, 20);
        now.quantity = halves(0, int(now.ordered * 2));
        now.price = float(cents(1, 10000));
        changePurchaseLine(lineRef, {}, now.ordered, now.quantity, now.price);
        // The old received units out at the old price, the new ones in at the new price, and
        // the new price is the product's purchase price from now on.
        expectPurchaseLine(was, -1, false);
        expectPurchaseLine(now, +1, false);
        m_purchasePrice[now.product.objectId()] = now.price;
    }
    if (changePurchaseOrder(ref, po, shareBefore).order.isNull()) {
        database.rollback();
        restore(saved);
        refuse();
        return;
    }
    database.commit();
    const PurchaseOrder after = recordOf(ref);
    const double share = poShare(after);
    m_cash -= share - m_orderMoney[ref.objectId()];
    m_orderMoney[ref.objectId()] = share;
}

void Books::voidPurchaseChecked(dbReference<PurchaseOrder> ref, TPOListForm* list) {
    const PurchaseOrder po = recordOf(ref);
    touching("voidPurchase", ref.objectId(), [&] {
        if (!list) return voidPurchaseOrder(ref);
        list->deleteActionExecute();
        return true;
    });
    database.commit();
    m_cash += m_orderMoney[ref.objectId()];
    if (const auto purged = m_purgedLinks.find(ref.objectId()); purged != m_purgedLinks.end()) {
        // The lines that stood for the purged sale's lines take out the units their link
        // brought back, the cost staying; any other line what it received, if anything.
        for (const auto& lineRef : refsOf(po.purchaseItems)) {
            const PurchaseItem line = recordOf(lineRef);
            const uint32_t oid = line.product.objectId();
            if (purged->second.count(lineRef.objectId())) {
                m_stock[oid] -= line.ordered;
                m_linkedStock[oid] -= double(line.ordered) - line.quantity;
            } else if (line.quantity > 0) {
                expectPurchaseLine(line, -1, true);
            }
        }
        m_purgedLinks.erase(purged);
        checkLinks();
        return;
    }
    const auto linked = m_linkedSaleOf.find(ref.objectId());
    if (linked == m_linkedSaleOf.end()) {
        for (const auto& lineRef : refsOf(po.purchaseItems)) expectPurchaseLine(recordOf(lineRef), -1, true);
        return;
    }
    // Every line stands for its sale line: the sold units go out again, the cost stays, and
    // the sale line is costed at the product's average; the link goes.
    std::ostringstream out;
    for (const auto& [saleLine, orderLine] : m_links.at(linked->second).lines) {
        const SaleItem sold = recordOf(saleLine);
        const uint32_t oid = sold.product.objectId();
        m_stock[oid] -= sold.quantity;
        m_linkedStock[oid] -= double(sold.quantity) - recordOf(orderLine).quantity;
        const double cost = m_cost[oid];
        if (!(std::abs(sold.averagePrice - cost) <= 1e-4 * std::max(1.0, std::abs(cost))))
            out << "採購注銷: 銷售貨品 " << saleLine.objectId() << " 成本 " << sold.averagePrice << ", 應是 " << cost << "; ";
    }
    unlink(linked->second);
    if (!out.str().empty()) fail(out.str());
    checkLinks();
}

void Books::unvoidPurchaseChecked(dbReference<PurchaseOrder> ref, TPOListForm* list) {
    touching("unvoidPurchase", ref.objectId(), [&] {
        if (!list) return unvoidPurchaseOrder(ref);
        list->deleteActionExecute();
        return true;
    });
    database.commit();
    const PurchaseOrder po = recordOf(ref);
    for (const auto& lineRef : refsOf(po.purchaseItems)) expectPurchaseLine(recordOf(lineRef), +1, true);
    m_cash -= m_orderMoney[ref.objectId()];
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
    // A linked order's void takes out the units sold, its restore what was received; so does
    // one whose sale was purged.
    if (po.cancel || m_linkedSaleOf.count(ref.objectId()) || m_purgedLinks.count(ref.objectId())) return;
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
    checkLedger();
    if (m_failed) return;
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

// An order made from a standing sale, as the order editor's 選擇銷售 makes it: each sale line
// copied in order (ordered = sold, received all, nothing or part, at the product's cost),
// each bringing the sold units back at the sale line's cost and costing that line at the
// order's price; the order is stored with its link to the sale.
void Books::purchaseForSale() {
    if (m_sales.empty()) return;
    const auto saleRef = pick(m_sales);
    const SaleOrder sale = recordOf(saleRef);
    if (sale.cancel || m_links.count(saleRef.objectId())) return;
    PurchaseOrder order;
    order.transDate = now();
    order.remark = text("");
    order.category = pick(m_purchaseCategories);
    order.so = saleRef;
    {
        dbCursor<Setting> settings;
        settings.select();
        order.id = settings.get()->poID;
    }
    const Ledger saved = ledger();
    SaleLink link;
    std::vector<dbReference<PurchaseItem>> lines;
    std::map<uint32_t, double> linkedStock;
    std::ostringstream out;
    for (const auto& saleLine : refsOf(sale.saleItems)) {
        const SaleItem sold = recordOf(saleLine);
        PurchaseItem line;
        line.product = sold.product;
        line.ordered = sold.quantity;
        const int received = below(10);
        line.quantity = received < 5 ? line.ordered : received < 8 ? 0.0f : halves(0, int(line.ordered * 2));
        line.price = float(recordOf(sold.product).averagePrice);
        const PurchaseLinePosting posted = postPurchaseLine(lines, saleRef, line);
        if (posted.outcome != PurchaseLinePosting::added) {
            out << "採購連結銷售: 銷售貨品 " << saleLine.objectId() << " 的採購貨品被拒; ";
            break;
        }
        lines.push_back(posted.item);
        order.purchaseItems.append(posted.item);
        link.lines.push_back({saleLine, posted.item});
        expectMove(sold.product, sold.quantity, sold.averagePrice, sold.averagePrice, true);
        linkedStock[sold.product.objectId()] += double(sold.quantity) - line.quantity;
        if (recordOf(saleLine).averagePrice != line.price)
            out << "採購連結銷售: 銷售貨品 " << saleLine.objectId() << " 成本 " << recordOf(saleLine).averagePrice
                << ", 應是 " << line.price << "; ";
    }
    const PurchaseOrderStored stored =
        out.str().empty() ? touching("insertPurchase", 0, [&] { return insertPurchaseOrder(order); }) : PurchaseOrderStored{};
    if (stored.order.isNull()) {
        database.rollback();
        restore(saved);
        if (!out.str().empty()) fail(out.str());
        refuse();
        return;
    }
    database.commit();
    const PurchaseOrder po = recordOf(stored.order);
    if (po.so != saleRef) fail("採購 " + std::to_string(stored.order.objectId()) + " 沒有連結到銷售");
    m_orderMoney[stored.order.objectId()] = poShare(po);
    m_cash -= poShare(po);
    m_orders.push_back(stored.order);
    link.order = stored.order;
    m_links[saleRef.objectId()] = link;
    m_linkedSaleOf[stored.order.objectId()] = saleRef.objectId();
    for (const auto& [oid, q] : linkedStock) m_linkedStock[oid] += q;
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
    touching("completeDelivery", ref.objectId(), [&] { return completeDelivery(ref, now()); });
    database.commit();
    if (m_cashDelivery.count(d.category.objectId())) {
        m_saleMoney[d.so.objectId()].completed = d.cash;
        m_cash += d.cash;
    }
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
    // Taken back at the cost it stands at; a stock that comes to nothing starts again from
    // the purchase price.
    const uint32_t oid = s.product.objectId();
    if (sameMoney(m_stock[oid] - s.quantity, 0)) m_cost[oid] = m_purchasePrice[oid];
    m_stock[oid] -= s.quantity;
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
    m_cash += toCents(c.amount);
}

void Books::cashChange() {
    if (m_cashRecords.empty()) return;
    const auto ref = pick(m_cashRecords);
    Cash c = recordOf(ref);
    const double before = toCents(c.amount);
    c.amount = (chance(50) ? 1 : -1) * (cents(1, 100000) + below(10) / 1000.0);
    changeCash(ref, c);
    database.commit();
    m_cash += toCents(c.amount) - before;
}

void Books::cashDelete() {
    if (m_cashRecords.empty()) return;
    const size_t i = size_t(below(int(m_cashRecords.size())));
    const double share = toCents(recordOf(m_cashRecords[i]).amount);
    deleteCash(m_cashRecords[i]);
    database.commit();
    removeAt(m_cashRecords, i);
    m_cash -= share;
}

// --- the purge of old records ---

// One kind of record dated before a day or more ago goes. Stock, points and the drawer keep
// their values; what the records went with is now part of where the books start from.
void Books::purgeOld() {
    if (m_step < 3000) return;
    const int kind = 1 + below(purgeKindCount);
    const double cutoff = std::floor(now().stamp) - 1 - below(4);
    auto old = [&](const zenkaTDateTime& when) { return when.stamp < cutoff; };
    int expected = 0;
    switch (kind) {
        case purgePurchases:
            std::erase_if(m_orders, [&](dbReference<PurchaseOrder> ref) {
                const PurchaseOrder po = recordOf(ref);
                if (!old(po.transDate)) return false;
                if (const auto linked = m_linkedSaleOf.find(ref.objectId()); linked != m_linkedSaleOf.end())
                    unlink(linked->second);
                m_purgedLinks.erase(ref.objectId());
                if (!po.cancel) {
                    m_openingCash -= m_orderMoney[ref.objectId()];
                    for (const auto& line : refsOf(po.purchaseItems))
                        m_openingStock[recordOf(line).product.objectId()] += recordOf(line).quantity;
                }
                m_orderMoney.erase(ref.objectId());
                ++expected;
                return true;
            });
            break;
        case purgeSales: expected = expectSalesPurged(cutoff); break;
        case purgeStock:
            std::erase_if(m_corrections, [&](dbReference<Stock> ref) {
                const Stock s = recordOf(ref);
                if (!old(s.transDate)) return false;
                m_openingStock[s.product.objectId()] += s.quantity;
                ++expected;
                return true;
            });
            break;
        case purgeExpenses:
            std::erase_if(m_expenses, [&](dbReference<Expense> ref) {
                const Expense e = recordOf(ref);
                if (!old(e.transDate)) return false;
                m_openingCash -= expenseShare(e);
                ++expected;
                return true;
            });
            break;
        case purgeCash:
            std::erase_if(m_cashRecords, [&](dbReference<Cash> ref) {
                const Cash c = recordOf(ref);
                if (!old(c.transDate)) return false;
                m_openingCash += toCents(c.amount);
                ++expected;
                return true;
            });
            break;
    }
    const Snapshot before = snapshot();
    const int purged = touching("purgeRecords", uint32_t(kind), [&] { return purgeRecords(kind, cutoff); });
    database.commit();
    if (purged != expected)
        fail("清除: " + std::to_string(purged) + " 張單, 應是 " + std::to_string(expected));
    sameAsBefore(before, "清除", true);
    checkLinks();
}

int Books::expectSalesPurged(double cutoff) {
    auto old = [&](const zenkaTDateTime& when) { return when.stamp < cutoff; };
    int expected = 0;
    std::set<uint32_t> gone;
    std::set<uint32_t> notes;
    std::erase_if(m_sales, [&](dbReference<SaleOrder> ref) {
        const SaleOrder sale = recordOf(ref);
        if (!old(sale.transDate)) return false;
        const double amount = saleAmountOf(sale);
        if (!sale.cancel) {
            const SaleMoney& money = m_saleMoney[ref.objectId()];
            m_openingCash += money.taken + money.completed;
            for (const auto& line : refsOf(sale.saleItems))
                m_openingStock[recordOf(line).product.objectId()] -= recordOf(line).quantity;
        }
        if (!sale.customer.isNull())
            m_openingMark[sale.customer.objectId()] += sale.cancel ? sale.markNotTaken : amount;
        m_saleMoney.erase(ref.objectId());
        m_voidTook.erase(ref.objectId());
        // An order made from it stays, without its link but keeping what the link put in.
        if (const auto link = m_links.find(ref.objectId()); link != m_links.end()) {
            std::map<uint32_t, float>& kept = m_purgedLinks[link->second.order.objectId()];
            for (const auto& [saleLine, orderLine] : link->second.lines)
                kept[orderLine.objectId()] = recordOf(saleLine).averagePrice;
        }
        unlink(ref.objectId());
        gone.insert(ref.objectId());
        if (!sale.delivery.isNull()) notes.insert(sale.delivery.objectId());
        ++expected;
        return true;
    });
    // Their returns go with them.
    std::erase_if(m_returns, [&](dbReference<SaleReturn> ref) {
        const SaleReturn r = recordOf(ref);
        if (!gone.count(r.so.objectId())) return false;
        const double amount = returnAmountOf(r);
        m_openingCash -= amount;
        const SaleOrder sale = recordOf(r.so);
        if (!sale.customer.isNull()) m_openingMark[sale.customer.objectId()] -= amount;
        for (const auto& line : refsOf(r.returnItems))
            m_openingStock[recordOf(line).product.objectId()] += recordOf(line).quantity;
        return true;
    });
    std::erase_if(m_noteSales, [&](dbReference<SaleOrder> ref) { return gone.count(ref.objectId()) > 0; });
    std::erase_if(m_openDeliveries, [&](dbReference<Delivery> ref) { return notes.count(ref.objectId()) > 0; });
    return expected;
}

// --- purged links, through the windows ---

namespace {

// The windows of the purged links' road answered as its user would: the order editor and its
// line dialog by the step's own hands, every question answered Yes, every message noted.
class LinkRunner : public StepRunner {
  public:
    std::function<void(TPOForm&)> order;
    std::function<void(TPIForm&)> line;
    std::vector<QString> prompts;

    ModalResult run(Form& form) override {
        if (auto* editor = dynamic_cast<TPOForm*>(&form); editor && order) {
            std::exchange(order, nullptr)(*editor);
        } else if (auto* dialog = dynamic_cast<TPIForm*>(&form); dialog && line) {
            std::exchange(line, nullptr)(*dialog);
        } else if (auto* prompt = dynamic_cast<Prompt*>(&form)) {
            prompts.push_back(prompt->promptText());
            prompt->answerPrompt(true, {});
        } else {
            prompts.push_back(QStringLiteral("unexpected window"));
        }
        if (form.modalResult() == mrNone) form.setModalResult(mrCancel);
        return form.modalResult();
    }
};

QDate dayOf(double stamp) { return QDate(1899, 12, 30).addDays(qint64(std::floor(stamp))); }

}  // namespace

void Books::purgedLinkRoad() {
    if (m_purgedLinks.empty() || chance(40)) {
        purgeLinkedSales();
        return;
    }
    std::vector<uint32_t> orders;
    for (const auto& [order, lines] : m_purgedLinks) orders.push_back(order);
    purgedLinkOrder(dbReference<PurchaseOrder>(pick(orders)));
}

// The sales up to the day of the oldest sale an open order stands linked to, when that day is
// over, purged through the settings window as the shop does it: the date, the row
// 銷售記錄, 執行清除 and Yes. Stock, cost, points and the drawer stay.
void Books::purgeLinkedSales() {
    double oldest = now().stamp;
    for (const auto& [sale, link] : m_links) oldest = std::min(oldest, recordOf(dbReference<SaleOrder>(sale)).transDate.stamp);
    if (!(std::floor(oldest) < std::floor(now().stamp))) return;
    const QDate day = dayOf(oldest);
    const double cutoff = purgeCutoff(day);
    const int expected = expectSalesPurged(cutoff);
    const Snapshot before = snapshot();
    if (!m_settings) {
        m_settings = std::make_unique<TSettingForm>(nullptr, database);
        m_settings->PageControl1->setCurrentIndex(2);  // 清除
    }
    LinkRunner runner;
    m_settings->historyDate->setDate(day);
    m_settings->countPurgeRecords();
    m_settings->grid->setRow(purgeSales);
    touching("purgeRecords", uint32_t(purgeSales), [&] {
        m_settings->removeHistoryButtonClick();
        return 0;
    });
    database.commit();
    std::ostringstream out;
    const QString asked = QStringLiteral("清除%1個銷售記錄嗎?").arg(expected);
    if (runner.prompts != std::vector<QString>{asked})
        out << "清除連結銷售: 問題不對 (" << (runner.prompts.empty() ? std::string() : runner.prompts.front().toStdString())
            << "), 應是 " << asked.toStdString() << "; ";
    if (countPurge(purgeSales, cutoff).purged != 0) out << "清除連結銷售: 銷售記錄沒有清除; ";
    if (!out.str().empty()) fail(out.str());
    sameAsBefore(before, "清除連結銷售", true);
    checkLinks();
}

TPOListForm& Books::orderListOn(int32_t number, const zenkaTDateTime& when) {
    if (!m_linkList) m_linkList = std::make_unique<TPOListForm>(nullptr);
    TPOListForm& list = *m_linkList;
    list.fromDate->setDate(dayOf(when.stamp));
    list.toDate->setDate(dayOf(when.stamp));
    list.id->setText(QString::number(number));
    list.cancel->setCurrentIndex(TPOListForm::showAll);
    list.searchButtonClick();
    list.cells().setRow(list.cells().findRow(TPOListForm::colNumber, QString::number(number), 1));
    return list;
}

// An order that keeps a purged sale's link, through the order list: voided (and at times
// restored), or reopened in the editor where 全數存入, 改 at a new price and received quantity
// (the ordered one locked) and 減 move no stock but what the link brought back, then stored
// (and at times voided after).
void Books::purgedLinkOrder(dbReference<PurchaseOrder> ref) {
    // The line dialog takes a line only of a product with a number: the fixture's get theirs
    // when first needed.
    if (!m_productNumbers) {
        m_productNumbers = true;
        for (size_t i = 0; i < m_products.size(); ++i) {
            const std::string number = "P" + std::to_string(i);  // stored by the update
            dbCursor<Product> products(dbAnyCursor::dbCursorForUpdate);
            products.at(m_products[i])->id = text(number.c_str());
            products.update();
        }
        database.commit();
    }
    const PurchaseOrder po = recordOf(ref);
    if (po.cancel) {
        fail("清除連結: 採購 " + std::to_string(ref.objectId()) + " 已注銷, 仍留著連結");
        return;
    }
    const int what = below(4);
    std::ostringstream out;
    if (what >= 2) {
        std::map<uint32_t, float>& kept = m_purgedLinks[ref.objectId()];
        const Ledger saved = ledger();
        const std::map<uint32_t, double> linkedBefore = m_linkedStock;
        const std::map<uint32_t, float> keptBefore = kept;
        LinkRunner runner;
        bool shown = false;
        runner.order = [&](TPOForm& editor) {
            shown = true;
            std::vector<dbReference<PurchaseItem>> lines;
            for (int row = 1; row < editor.itemList->rowCount(); ++row)
                lines.push_back(dbReference<PurchaseItem>(editor.itemList->cell(TPOForm::colRecord, row).toUInt()));
            if (chance(40)) {
                for (const auto& lineRef : lines) {
                    const PurchaseItem line = recordOf(lineRef);
                    m_linkedStock[line.product.objectId()] -= double(line.ordered) - line.quantity;
                }
                editor.inAllButtonClick();
            }
            if (chance(60)) {
                const int row = 1 + below(int(lines.size()));
                const PurchaseItem was = recordOf(lines[size_t(row - 1)]);
                const double typedPrice = cents(1, 10000);
                const float typedReceived = halves(0, int(was.ordered * 2));
                float price = was.price, received = was.quantity;
                bool locked = false;
                runner.line = [&](TPIForm& dialog) {
                    locked = !dialog.ordered->isEnabled();
                    const QString priceText = QString::number(typedPrice, 'f', 2);
                    const QString receivedText = QString::number(double(typedReceived), 'f', 1);
                    if (priceText != dialog.price->text()) price = float(typedPrice);
                    if (receivedText != dialog.quantity->text()) received = typedReceived;
                    dialog.price->setText(priceText);
                    dialog.quantity->setText(receivedText);
                    dialog.YesActionExecute();
                };
                editor.itemList->setRow(row);
                editor.updateItemButtonClick();
                if (!locked) out << "清除連結: 採購貨品 " << lines[size_t(row - 1)].objectId() << " 的訂貨數量可以更改; ";
                m_linkedStock[was.product.objectId()] -= double(received) - was.quantity;
                m_purchasePrice[was.product.objectId()] = price;
                kept[lines[size_t(row - 1)].objectId()] = price;
            }
            if (lines.size() > 1 && chance(40)) {
                const int row = 1 + below(int(lines.size()));
                const dbReference<PurchaseItem> lineRef = lines[size_t(row - 1)];
                const PurchaseItem line = recordOf(lineRef);
                const double cost = kept.at(lineRef.objectId());
                editor.itemList->setRow(row);
                editor.deleteItemButtonClick();
                // The units the link brought back go out at the sale line's cost.
                expectMove(line.product, -double(line.ordered), cost, cost, true);
                m_linkedStock[line.product.objectId()] -= double(line.ordered) - line.quantity;
                kept.erase(lineRef.objectId());
            }
            editor.saveActionExecute();
        };
        orderListOn(po.id, po.transDate).updateActionExecute();
        database.commit();
        if (!shown) {
            restore(saved);
            m_linkedStock = linkedBefore;
            kept = keptBefore;
            fail("清除連結: 採購 " + std::to_string(po.id) + " 的表格沒有打開");
            return;
        }
        for (const QString& prompt : runner.prompts)
            if (!prompt.startsWith(QStringLiteral("是否全數")) && !prompt.startsWith(QStringLiteral("刪除貨品")))
                out << "清除連結: 訊息 " << prompt.toStdString() << "; ";
        const double share = poShare(recordOf(ref));
        m_cash -= share - m_orderMoney[ref.objectId()];
        m_orderMoney[ref.objectId()] = share;
        if (!out.str().empty()) {
            fail(out.str());
            return;
        }
        checkLinks();
        if (m_failed || what == 2) return;
        checkLedger();
        if (m_failed) return;
    }
    TPOListForm& list = orderListOn(po.id, po.transDate);
    {
        LinkRunner runner;
        voidPurchaseChecked(ref, &list);
        const QString asked = QStringLiteral("注銷採購編號 '%1' 嗎?").arg(po.id);
        if (runner.prompts != std::vector<QString>{asked}) {
            fail("清除連結: 注銷問題不對 (" + std::to_string(runner.prompts.size()) + " 個)");
            return;
        }
    }
    if (what != 1) return;
    checkLedger();
    if (m_failed) return;
    LinkRunner runner;
    unvoidPurchaseChecked(ref, &orderListOn(po.id, po.transDate));
}

// --- the sales list's 更改 road through 送貨 ---

void Books::noteRoad() { noteRoadOf(false); }
void Books::voidedNoteRoad() { noteRoadOf(true); }

// A sale with a delivery note opened from the sales list (更改), its note window opened with
// 送貨 and saved: unchanged, or with another deposit typed while the note is open. A voided
// sale is opened the same way, its customer changed on the screen first; it can only be
// looked at, so nothing of it may change.
void Books::noteRoadOf(bool voided) {
    if (m_noteSales.empty()) return;
    const auto ref = pick(m_noteSales);
    const SaleOrder sale = recordOf(ref);
    if (sale.cancel != voided) return;
    const Delivery before = recordOf(sale.delivery);
    const bool open = !(before.completeDate.stamp > deliveryNotCompleted);
    const double amount = saleAmountOf(sale);
    const bool newDeposit = !voided && open && chance(40);
    const double deposit = std::round(amount * double(below(101))) / 100.0;
    const dbReference<Customer> customer = voided ? pick(m_customers) : sale.customer;
    bool typed = false;

    RoadRunner runner;
    runner.sale = [&](TSOForm& screen) {
        if (customer != sale.customer) screen.showCustomer(customer);
        if (screen.deliveryButton->isHidden() || !screen.deliveryButton->isEnabled()) {
            screen.cancelActionExecute();
            return;
        }
        screen.deliveryButtonClick();
        // A note window that did not end the screen leaves it to be closed by hand.
        if (screen.modalResult() == mrNone) screen.cancelActionExecute();
    };
    runner.note = [&](TDeliveryForm& window) {
        if (newDeposit && window.deposit->isEnabled()) {
            window.deposit->setText(QString::number(deposit, 'f', 2));
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            window.depositKeyPress(enter);
            typed = true;
        }
        if (window.saveAction->isEnabled())
            window.saveActionExecute();
        else
            window.cancelActionExecute();
    };
    salesListOn(ref).updateActionExecute();
    database.commit();
    if (!runner.prompts.empty()) {
        refuse();
        // With the note's money, which decides whether the window's sum check was right.
        if (m_log)
            std::fprintf(m_log, "step %ld: %s (送貨單 %d: 訂金 %.4f, 餘額 %.4f)\n", m_step,
                         runner.prompts.front().toStdString().c_str(), before.id, double(before.deposit),
                         double(before.cash));
    }

    const SaleOrder after = recordOf(ref);
    const Delivery note = recordOf(sale.delivery);
    std::ostringstream out;
    out.precision(12);
    if (after.cancel != sale.cancel || after.customer != (voided ? sale.customer : customer) ||
        after.category != sale.category)
        out << "銷售 " << ref.objectId() << " 表頭被改; ";
    if (note.completeDate.stamp != before.completeDate.stamp)
        out << "送貨單 " << sale.delivery.objectId() << " 完成日期 " << before.completeDate.stamp << " -> "
            << note.completeDate.stamp << "; ";
    if (typed) {
        if (!sameMoney(note.deposit, deposit)) out << "送貨單訂金 " << note.deposit << ", 輸入 " << deposit << "; ";
        // The deposit taken into the drawer moves with it.
        SaleMoney& money = m_saleMoney[ref.objectId()];
        if (money.cash) {
            m_cash += double(note.deposit) - money.taken;
            money.taken = note.deposit;
        }
    } else if (note.deposit != before.deposit || note.cash != before.cash) {
        out << "送貨單 " << sale.delivery.objectId() << " 訂金 " << before.deposit << " -> " << note.deposit
            << ", 餘額 " << before.cash << " -> " << note.cash << "; ";
    }
    if (!out.str().empty()) fail(out.str());
}

// --- the sale screen, through its own handlers ---

void Books::screenFixture() {
    if (m_screenReady) return;
    m_screenReady = true;
    installSaleScreenDelivery();
    installSaleLineServices();
    installDiscountSpreadServices();
    // Scanned by barcode, found by number.
    for (size_t i = 0; i < m_products.size(); ++i) {
        m_barcodes.push_back("4901234" + std::to_string(500000 + i));
        dbCursor<Product> products(dbAnyCursor::dbCursorForUpdate);
        products.at(m_products[i])->barcode = text(m_barcodes.back().c_str());
        products.update();
    }
    for (size_t i = 0; i < m_customers.size(); ++i) {
        m_customerIds.push_back("C" + std::to_string(i + 1));
        dbCursor<Customer> customers(dbAnyCursor::dbCursorForUpdate);
        customers.at(m_customers[i])->id = text(m_customerIds.back().c_str());
        customers.update();
    }
    Employee clerk;
    clerk.id = 7;
    clerk.name = text("店員");
    insert(clerk);
    SaleOrderCategory card;
    card.name = text("信用卡附加費");
    card.payMethod = text("");
    card.cash = false;
    card.ratio = 3;
    m_surcharge = insert(card);
    m_saleCategories.push_back(m_surcharge);
    database.commit();
}

TSOListForm& Books::salesListOn(dbReference<SaleOrder> sale) {
    if (!m_list) {
        installSaleScreenDelivery();
        m_list = std::make_unique<TSOListForm>(nullptr);
    }
    StringGrid& rows = m_list->cells();
    if (rows.rowCount() < 2) rows.setRowCount(2);
    rows.setCell(TSOListForm::colRecord, 1, QString::number(sale.objectId()));
    rows.setRow(1);
    return *m_list;
}

// A sale saved on a screen that made no delivery note carries none: not the note of a stored
// sale another screen opened through 更改, nor one left from an earlier sale.
void Books::noNoteStored(const SaleOrder& sale, dbReference<SaleOrder> ref, std::ostringstream& out) {
    if (sale.delivery.isNull()) return;
    out << "銷售 " << ref.objectId() << " 沒有開送貨單, 卻存了送貨單 " << sale.delivery.objectId();
    if (isLiveRecordOf(sale.delivery)) out << " (編號 " << recordOf(sale.delivery).id << ")";
    out << "; ";
}

// What the cashier reads: the change is what was received less the total.
void Books::screenBoxesAgree(TSOForm& screen, const char* after, std::ostringstream& out) {
    const double total = saleText::numberOr(screen.totalAmount->text(), NAN);
    const double received = saleText::numberOr(screen.receive->text(), NAN);
    const double change = saleText::numberOr(screen.change->text(), NAN);
    if (!(std::abs(received - total - change) < 0.001))
        out << "銷售畫面 " << after << " 後: 收取 " << screen.receive->text().toStdString() << ", 總額 "
            << screen.totalAmount->text().toStdString() << ", 找贖 " << screen.change->text().toStdString() << "; ";
}

// A product scanned with a quantity typed before it; its units leave the stock at once.
void Books::screenLine(TSOForm& screen, std::ostringstream& out) {
    const size_t i = size_t(below(int(m_products.size())));
    const float q = halves(1, 6);
    screen.quantity->setText(QString::number(q));
    screen.barcode->setText(QString::fromStdString(m_barcodes[i]));
    touching("saleScreenTotal", 0, [&] { return press(screen, screen.barcode); });
    m_stock[m_products[i].objectId()] -= q;
    screenBoxesAgree(screen, "掃描", out);
}

// One thing the cashier does to the sale on the screen.
void Books::screenChange(TSOForm& screen, RoadRunner& runner, std::ostringstream& out) {
    const int lines = screen.lineCount();
    const int what = below(9);
    if ((what <= 2 && lines == 0) || (what == 2 && lines < 2)) return;
    switch (what) {
        case 0:
        case 1: {
            // 改, confirmed as shown or with another quantity: the price is left as shown.
            const int row = 1 + below(lines);
            screen.itemList->setRow(row);
            const dbReference<SaleItem> ref(screen.itemList->cell(TSOForm::colId, row).toUInt());
            const SaleItem before = recordOf(ref);
            const float q = what == 0 ? before.quantity : halves(1, 6);
            runner.line = [&](TSIForm& dialog) {
                if (what == 1) dialog.quantity->setText(QString::number(q));
                dialog.YesAction->execute();
            };
            touching("editSaleLine", ref.objectId(), [&] {
                screen.updateItemButtonClick();
                return true;
            });
            const SaleItem after = recordOf(ref);
            if (after.price != before.price || after.quantity != q)
                out << "改: 銷售貨品 " << ref.objectId() << " 價格 " << before.price << " -> " << after.price << ", 數量 "
                    << before.quantity << " -> " << after.quantity << " (輸入 " << q << "); ";
            m_stock[before.product.objectId()] -= double(after.quantity) - before.quantity;
            screenBoxesAgree(screen, "改", out);
            break;
        }
        case 2: {
            const int row = 1 + below(lines);
            screen.itemList->setRow(row);
            const SaleItem line = recordOf(dbReference<SaleItem>(screen.itemList->cell(TSOForm::colId, row).toUInt()));
            touching("saleScreenTotal", 0, [&] {
                screen.deleteItemButtonClick();
                return true;
            });
            expectMove(line.product, line.quantity, line.averagePrice, line.averagePrice, false);
            screenBoxesAgree(screen, "減貨品", out);
            break;
        }
        case 3: {
            const auto category = chance(60) ? m_surcharge : pick(m_saleCategories);
            screen.category->setCurrentIndex(saleCategoryPosition(category));
            screen.categoryChange();
            touching("saleScreenTotal", 0, [&] { return press(screen, screen.category); });
            screenBoxesAgree(screen, "銷售類別", out);
            break;
        }
        case 4:
            screen.customerId->setText(QString::fromStdString(m_customerIds[size_t(below(int(m_customerIds.size())))]));
            touching("saleScreenTotal", 0, [&] { return press(screen, screen.customerId); });
            screenBoxesAgree(screen, "客戶", out);
            break;
        case 5:
            screen.discount->setText(QString::number(below(16)));
            touching("saleScreenTotal", 0, [&] { return press(screen, screen.discount); });
            screenBoxesAgree(screen, "折扣比例", out);
            break;
        case 6: {
            const double total = saleText::numberOr(screen.totalAmount->text(), 0);
            if (total < 1) return;
            screen.discountPrice->setText(QString::number(cents(1, int(total * 20)), 'f', 2));
            touching("saleScreenTotal", 0, [&] { return press(screen, screen.discountPrice); });
            screenBoxesAgree(screen, "折扣金額", out);
            break;
        }
        case 7: {
            const double total = saleText::numberOr(screen.totalAmount->text(), 0);
            screen.receive->setText(QString::number(total + cents(0, 100000), 'f', 2));
            press(screen, screen.receive);
            screenBoxesAgree(screen, "收取", out);
            break;
        }
        default:
            screenLine(screen, out);
            break;
    }
}

// A new sale on the screen: lines scanned, changed, removed; discounts, categories, the
// customer, the payment; at times a delivery note typed while the number is taken, the save
// refused, the number put right and the lines changed before F4. Saved (the note, when one
// is stored, agreeing with the lines) or abandoned.
void Books::screenSale() {
    screenFixture();
    const Ledger saved = ledger();
    std::ostringstream out;
    out.precision(12);
    const bool withNote = !m_sales.empty() && chance(35);
    // The note road is the one of a shop whose sales keep their own numbers.
    bool numberedByNote = false;
    {
        dbCursor<Setting> settings(dbAnyCursor::dbCursorForUpdate);
        settings.select();
        numberedByNote = settings.get()->useDeliveryID;
        if (withNote && numberedByNote) {
            settings.get()->useDeliveryID = false;
            settings.update();
        }
    }
    database.commit();
    const auto settingBack = [&] {
        if (!withNote || !numberedByNote) return;
        dbCursor<Setting> settings(dbAnyCursor::dbCursorForUpdate);
        settings.select();
        settings.get()->useDeliveryID = true;
        settings.update();
        database.commit();
    };
    const auto freeNumber = [] {
        dbCursor<Setting> settings;
        settings.select();
        return firstFreeSaleNumber(settings.get()->soID);
    };

    RoadRunner runner;
    runner.yes = [](const QString& prompt) { return prompt.startsWith(QStringLiteral("刪除貨品")); };
    TSOForm screen(nullptr);
    screen.printReceipt->setChecked(false);
    screen.category->setCurrentIndex(saleCategoryPosition(pick(m_saleCategories)));
    screen.categoryChange();
    screen.id->setText(QString::number(freeNumber()));
    if (chance(30)) {
        screen.discount->setText(QString::number(1 + below(15)));
        press(screen, screen.discount);
    }
    for (int i = 1 + below(3); i > 0; --i) screenLine(screen, out);
    for (int i = below(4); i > 0; --i) screenChange(screen, runner, out);

    if (withNote && screen.lineCount() > 0) {
        if (screen.customerRef.isNull()) {
            screen.customerId->setText(QString::fromStdString(m_customerIds[size_t(below(int(m_customerIds.size())))]));
            touching("saleScreenTotal", 0, [&] { return press(screen, screen.customerId); });
            screenBoxesAgree(screen, "客戶", out);
        }
        const int share = below(101);
        const auto noteCategory = pick(m_deliveryCategories);
        runner.note = [&](TDeliveryForm& window) {
            window.category->setCurrentIndex(rowOfRecord(noteCategory));
            const double total = saleText::numberOr(window.totalAmount->text(), 0);
            window.deposit->setText(QString::number(std::round(total * share) / 100.0, 'f', 2));
            press(window, window.deposit);
            window.saveActionExecute();
        };
        screen.id->setText(QString::number(recordOf(pick(m_sales)).id));
        screen.deliveryButtonClick();
        screen.id->setText(QString::number(freeNumber()));
        // Refused with the note pending: the lines change before F4.
        if (screen.pendingDelivery.id != 0)
            for (int i = 1 + below(2); i > 0; --i) screenChange(screen, runner, out);
    }

    const bool abandon = screen.lineCount() == 0 || chance(8);
    if (!abandon && chance(50)) {
        const double total = saleText::numberOr(screen.totalAmount->text(), 0);
        screen.receive->setText(QString::number(total + cents(0, 5000), 'f', 2));
        press(screen, screen.receive);
        screenBoxesAgree(screen, "收取", out);
    }
    dbReference<SaleOrder> stored;
    // The note window takes the total as the screen shows it.
    const double shownTotal = saleText::numberOr(screen.totalAmount->text(), NAN);
    // The screen's own note, when it made one; a sale saved without may carry no other.
    const bool noteMade = screen.pendingDelivery.id != 0;
    if (!abandon) {
        const int32_t number = screen.id->text().toInt();
        stored = touching("saleScreenSave", 0, [&] {
            bool done = screen.saveActionExecute();
            // F4 holds a note made for other lines to them: 送貨 makes it again for these.
            if (!done && screen.pendingDelivery.id != 0 && !runner.prompts.empty() &&
                runner.prompts.back() == QStringLiteral("金額錯誤.")) {
                runner.note = [](TDeliveryForm& window) { window.saveActionExecute(); };
                screen.deliveryButtonClick();
            }
            dbQuery query("id=");
            int32_t id = number;
            query.add(id);
            dbCursor<SaleOrder> sales;
            if (sales.select(query) == 0) return dbReference<SaleOrder>();
            const dbReference<SaleOrder> ref = sales.currentRef();
            return std::find(m_sales.begin(), m_sales.end(), ref) == m_sales.end() ? ref : dbReference<SaleOrder>();
        });
    }
    if (stored.isNull()) {
        // Closed without a save: the screen rolls back what it stored.
        database.rollback();
        restore(saved);
        if (!abandon) refuse();
    } else {
        expectStored(stored);
        const SaleOrder sale = recordOf(stored);
        if (!noteMade) noNoteStored(sale, stored, out);
        if (!sale.delivery.isNull()) {
            const Delivery note = recordOf(sale.delivery);
            if (!(std::abs(double(note.deposit) + note.cash - shownTotal) < 0.015))
                out << "送貨單 " << sale.delivery.objectId() << ": 訂金 " << note.deposit << " + 餘額 " << note.cash
                    << " 不是銷售 " << stored.objectId() << " 的總額 " << shownTotal << "; ";
        }
    }
    settingBack();
    if (!out.str().empty()) fail(out.str());
}

// A standing sale opened from the sales list (更改), one of the screen's handlers gone through
// with Enter, and saved: the header may move the drawer and the points, never a line.
void Books::screenHeaderEdit() {
    if (m_sales.empty()) return;
    screenFixture();
    const auto ref = pick(m_sales);
    const SaleOrder sale = recordOf(ref);
    if (sale.cancel) return;
    std::vector<std::pair<dbReference<SaleItem>, SaleItem>> lines;
    for (const auto& line : refsOf(sale.saleItems)) lines.push_back({line, recordOf(line)});
    const double kept = saleAmountOf(sale) - returnsOfSale(ref);
    const int road = below(6);
    const auto category = chance(50) ? m_surcharge : pick(m_saleCategories);
    const auto customer = m_customerIds[size_t(below(int(m_customerIds.size())))];
    const int steps = 1 + below(3);
    const bool up = chance(60);

    RoadRunner runner;
    runner.sale = [&](TSOForm& screen) {
        switch (road) {
            case 0:
                screen.category->setCurrentIndex(saleCategoryPosition(category));
                screen.categoryChange();
                press(screen, screen.category);
                break;
            case 1:
                for (int i = 0; i < steps; ++i)
                    press(screen, screen.category, up ? Qt::Key_2 : Qt::Key_8, up ? QStringLiteral("2") : QStringLiteral("8"));
                press(screen, screen.category);
                break;
            case 2:
                screen.customerId->setText(QString::fromStdString(customer));
                press(screen, screen.customerId);
                break;
            case 3:
                screen.employeeId->setText(QStringLiteral("7"));
                press(screen, screen.employeeId);
                break;
            case 4:
                press(screen, screen.returnCount);
                press(screen, screen.returnAmount);
                break;
            default:
                press(screen, screen.totalAmount);
                screen.Label16Click();
                break;
        }
        screen.saveAction->execute();
    };
    touching(road <= 1 ? "saleHeaderCategoryEnter" : "saleHeaderRoad", ref.objectId(), [&] {
        salesListOn(ref).updateActionExecute();
        return true;
    });
    database.commit();
    expectHeaderMoved(ref, sale, kept);
    std::ostringstream out;
    out.precision(12);
    for (const auto& [lineRef, before] : lines) {
        const SaleItem after = recordOf(lineRef);
        if (after.price != before.price || after.quantity != before.quantity)
            out << "改表頭: 銷售 " << ref.objectId() << " 的貨品 " << lineRef.objectId() << " 價格 " << before.price << " -> "
                << after.price << ", 數量 " << before.quantity << " -> " << after.quantity << "; ";
    }
    if (recordOf(ref).saleItems.length() != lines.size()) out << "改表頭: 銷售 " << ref.objectId() << " 的貨品數目改了; ";
    for (const QString& prompt : runner.prompts) out << "改表頭: 未預期的視窗 " << prompt.toStdString() << "; ";
    if (!out.str().empty()) fail(out.str());
}

// --- the cash flag of a category ---

// A category's 現金類別 ticked or cleared in its dialog, as the sale screen's, the order
// editor's and the delivery note's category buttons change it: refused, with nothing changed,
// while a document uses the category (each moved the drawer by the flag as it was); else
// stored, and the documents made after it take the new flag.
void Books::categoryCash() {
    switch (below(3)) {
        case 0:
            toggleCash<SaleOrder>(m_saleCategories, m_retiredSale, m_cashSale, "還有銷售貨品使用這類別, 不能更改現金類別.",
                                  [](dbReference<SaleOrderCategory> ref) {
                                      QComboBox combo;
                                      fillSaleCategories(combo);
                                      combo.setCurrentIndex(rowOfRecord(ref));
                                      editSaleCategory(nullptr, combo);
                                  });
            break;
        case 1:
            toggleCash<PurchaseOrder>(m_purchaseCategories, m_retiredPurchase, m_cashPurchase,
                                      "還有採購貨品使用這類別, 不能更改現金類別.",
                                      [](dbReference<PurchaseOrderCategory> ref) { changePurchaseOrderCategory(nullptr, ref); });
            break;
        default:
            toggleCash<Delivery>(m_deliveryCategories, m_retiredDelivery, m_cashDelivery,
                                 "還有送貨單使用這類別, 不能更改現金類別.", [](dbReference<DeliveryCategory> ref) {
                                     TDeliveryForm window(nullptr);
                                     window.category->setCurrentIndex(rowOfRecord(ref));
                                     window.editCatClick();
                                 });
            break;
    }
}

template <class Document, class Category, class Change>
void Books::toggleCash(std::vector<dbReference<Category>>& active, std::vector<dbReference<Category>>& retired,
                       std::set<uint32_t>& cash, const char* refusal, const Change& change) {
    if (retired.empty() && active.size() > 2 && chance(50)) {
        const size_t i = size_t(below(int(active.size())));
        retired.push_back(active[i]);
        removeAt(active, i);
    }
    const bool fromRetired = !retired.empty() && chance(50);
    std::vector<dbReference<Category>>& from = fromRetired ? retired : active;
    const size_t i = size_t(below(int(from.size())));
    const dbReference<Category> ref = from[i];
    // Used as the books know it: a stored document of the category.
    bool used = false;
    forEachRecord<Document>([&](auto, const Document& d) { used = used || d.category == ref; });
    const bool before = recordOf(ref).cash;
    const Snapshot was = snapshot();
    RoadRunner runner;
    bool shown = false;
    runner.category = [&](TPaymentCategoryForm& dialog) {
        shown = true;
        dialog.cash->setChecked(!dialog.cash->isChecked());
        dialog.uSaveClick();
        // A refusal leaves the dialog open as it was left: closed by hand.
        if (dialog.modalResult() == mrNone) dialog.setModalResult(mrCancel);
    };
    change(ref);
    database.commit();
    const bool after = recordOf(ref).cash;
    std::ostringstream out;
    if (!shown) out << "類別 " << ref.objectId() << " 的對話框沒有出現; ";
    if (used) {
        refuse();
        if (after != before) out << "類別 " << ref.objectId() << " 有單據使用, 現金類別仍被更改; ";
        if (runner.prompts != std::vector<QString>{QString::fromUtf8(refusal)})
            out << "類別 " << ref.objectId() << " 有單據使用, 訊息不對; ";
    } else {
        if (after == before) out << "類別 " << ref.objectId() << " 沒有單據使用, 現金類別沒有更改; ";
        if (!runner.prompts.empty()) out << "類別 " << ref.objectId() << " 沒有單據使用, 卻有訊息 " << runner.prompts.front().toStdString() << "; ";
        if (after)
            cash.insert(ref.objectId());
        else
            cash.erase(ref.objectId());
        // Free again, and in use from now on.
        if (fromRetired) {
            active.push_back(ref);
            removeAt(retired, i);
        }
    }
    if (!out.str().empty()) fail(out.str());
    sameAsBefore(was, "更改現金類別", true);
}

// --- prices a cent apart, through the windows ---

namespace {

// The windows of a road answered as its user would: the order editor, the return editor; a
// prompt for a quantity takes the one given, a message is noted and closed.
class CentRunner : public StepRunner {
  public:
    std::function<void(TPOForm&)> order;
    std::function<void(TSRForm&)> saleReturn;
    QString typed;
    std::vector<QString> messages;

    ModalResult run(Form& form) override {
        if (auto* editor = dynamic_cast<TPOForm*>(&form); editor && order) {
            std::exchange(order, nullptr)(*editor);
        } else if (auto* window = dynamic_cast<TSRForm*>(&form); window && saleReturn) {
            std::exchange(saleReturn, nullptr)(*window);
        } else if (auto* prompt = dynamic_cast<Prompt*>(&form)) {
            if (prompt->promptKind() == PromptKind::input) {
                prompt->answerPrompt(true, typed);
            } else {
                messages.push_back(prompt->promptText());
                prompt->answerPrompt(prompt->promptKind() == PromptKind::message, {});
            }
        } else {
            messages.push_back(QStringLiteral("unexpected window"));
            form.setModalResult(mrCancel);
        }
        return form.modalResult();
    }
};

// The stored document numbered number, the newest when several are.
template <class T>
dbReference<T> numbered(int32_t number) {
    int32_t bound = number;  // bound by address: lives as long as the query
    dbQuery query("id=");
    query.add(bound);
    dbCursor<T> records;
    dbReference<T> found;
    if (records.select(query) > 0)
        do found = std::max(found, records.currentRef(), [](auto a, auto b) { return a.objectId() < b.objectId(); });
        while (records.next());
    return found;
}

// A price from 1 to 10,000 and the price a cent above it.
std::pair<float, float> pricesACentApart(std::mt19937_64& random) {
    const int cents = std::uniform_int_distribution<int>(100, 999999)(random);
    return {float(cents / 100.0), float((cents + 1) / 100.0)};
}

QString quantityTyped(float q) { return QString::number(double(q), 'f', 1); }

// The barcode a fixture product is scanned by; the text lives as long as the run's records.
const char* barcodeOf(dbReference<Product> product) {
    static std::map<uint32_t, std::string> codes;
    std::string& code = codes[product.objectId()];
    code = "CENT" + std::to_string(product.objectId());
    return code.c_str();
}

// A list whose date range holds nothing: refreshed after every command, it stays empty however
// many documents the run makes.
template <class List>
std::unique_ptr<List> emptyList() {
    auto list = std::make_unique<List>(nullptr);
    list->fromDate->setDate(QDate(2000, 1, 2));
    list->toDate->setDate(QDate(2000, 1, 1));
    return list;
}

}  // namespace

// A new order through the order list and its editor: lines of one product at two prices a
// cent apart, part units ordered. Lines at prices the shop shows alike are one line, the
// entry posted at that line's price; others stay lines of their own. The drawer pays what
// the order's lines show.
void Books::purchaseCentApart() {
    const dbReference<Product> product = pick(m_products);
    const auto [low, high] = pricesACentApart(m_random);
    const dbReference<PurchaseOrderCategory> category = pick(m_purchaseCategories);
    std::vector<PurchaseItem> typed;
    for (int i = 0, count = 2 + below(2); i < count; ++i) {
        PurchaseItem line;
        line.product = product;
        line.ordered = halves(1, 20);
        line.quantity = chance(70) ? line.ordered : halves(0, int(line.ordered * 2));
        line.price = i == 1 ? high : chance(50) ? low : high;
        typed.push_back(line);
    }
    // The order the editor must store: the entries merged by the shop's decimals.
    std::vector<PurchaseItem> expected;
    for (const PurchaseItem& line : typed) {
        const auto same = std::find_if(expected.begin(), expected.end(),
                                       [&](const PurchaseItem& e) { return shownAlike(e.price, line.price); });
        if (same == expected.end()) {
            expected.push_back(line);
        } else {
            same->ordered += line.ordered;
            same->quantity += line.quantity;
        }
    }
    const double worth =
        documentWorth(expected, [](const PurchaseItem& l) { return double(l.ordered) * l.price; });

    if (!m_orderList) m_orderList = emptyList<TPOListForm>();
    CentRunner runner;
    int32_t number = 0;
    runner.order = [&](TPOForm& editor) {
        editor.category->setCurrentIndex(rowOfRecord(category));
        number = editor.id->text().toInt();
        for (const PurchaseItem& line : typed) editor.addPurchaseLine(line);
        editor.saveActionExecute();
    };
    const dbReference<PurchaseOrder> stored = touching("insertPurchase", 0, [&] {
        m_orderList->insertActionExecute();
        return numbered<PurchaseOrder>(number);
    });
    database.commit();
    if (stored.isNull()) {
        fail("採購一分之差: 採購編號 " + std::to_string(number) + " 沒有儲存" +
             (runner.messages.empty() ? "" : ": " + runner.messages.front().toStdString()));
        return;
    }
    std::vector<PurchaseItem> entered;
    for (const PurchaseItem& line : typed) expectEntered(entered, line);
    const PurchaseOrder po = recordOf(stored);
    std::ostringstream out;
    out.precision(12);
    if (po.purchaseItems.length() != expected.size())
        out << "採購 " << stored.objectId() << " 有 " << po.purchaseItems.length() << " 項貨品, 應是 " << expected.size() << "; ";
    for (size_t i = 0; i < expected.size() && i < po.purchaseItems.length(); ++i) {
        const PurchaseItem line = recordOf(po.purchaseItems[i]);
        if (line.price != expected[i].price || std::abs(line.ordered - expected[i].ordered) > 1e-4)
            out << "採購貨品 " << po.purchaseItems[i].objectId() << " 是 " << line.ordered << " x " << line.price
                << ", 應是 " << expected[i].ordered << " x " << expected[i].price << "; ";
    }
    const double share = m_cashPurchase.count(category.objectId()) ? worth : 0.0;
    m_orderMoney[stored.objectId()] = share;
    m_cash -= share;
    m_orders.push_back(stored);
    if (!out.str().empty()) fail(out.str());
}

// A sale rung up on the sale screen: one product at a price and at the price a cent above,
// part units, saved with F4. The screen's total is the lines' amounts as they show, and the
// drawer and the points take exactly that.
void Books::saleCentApart() {
    const dbReference<Product> product = pick(m_products);
    const auto [low, high] = pricesACentApart(m_random);
    // A screen of the step's own, gone with it, as the cashier's screen is the one open.
    const auto made = std::make_unique<TSOForm>(nullptr);
    TSOForm& screen = *made;
    const dbReference<SaleOrderCategory> category = pick(m_saleCategories);
    screen.category->setCurrentIndex(rowOfRecord(category));
    screen.categoryChange();
    const dbReference<Customer> customer = chance(70) ? pick(m_customers) : dbReference<Customer>();
    if (!customer.isNull()) screen.showCustomer(customer);
    for (int i = 0, count = 2 + below(2); i < count; ++i) {
        {
            // The shop's price card changed between two scans; the fixture's products get a
            // barcode to be scanned by.
            dbCursor<Product> products(dbAnyCursor::dbCursorForUpdate);
            Product* p = products.at(product);
            p->salePrice = i % 2 == 0 ? low : high;
            if (!p->barcode || !*p->barcode) p->barcode = text(barcodeOf(product));
            products.update();
        }
        const float q = halves(1, 8);
        screen.quantity->setText(quantityTyped(q));
        screen.barcode->setText(QString::fromUtf8(recordOf(product).barcode));
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        screen.barcodeKeyPress(enter);
    }
    {
        dbCursor<Setting> settings;
        settings.select();
        screen.id->setText(QString::number(settings.get()->soID));
    }
    const int32_t number = screen.id->text().toInt();
    const QString shown = screen.totalAmount->text();
    CentRunner runner;
    const dbReference<SaleOrder> stored = touching("saveSale", 0, [&] {
        screen.saveActionExecute();
        return numbered<SaleOrder>(number);
    });
    database.commit();
    if (stored.isNull()) {
        database.rollback();
        fail("銷售一分之差: 銷售編號 " + std::to_string(number) + " 沒有儲存" +
             (runner.messages.empty() ? "" : ": " + runner.messages.front().toStdString()));
        return;
    }
    const SaleOrder sale = recordOf(stored);
    m_sales.push_back(stored);
    m_centSales.push_back({stored, number});
    expectStockOfSale(sale, +1);
    SaleMoney& money = m_saleMoney[stored.objectId()];
    money.cash = m_cashSale.count(sale.category.objectId()) > 0;
    const double worth = saleAmountOf(sale);
    money.taken = money.cash ? worth : 0;
    m_cash += money.taken;
    expectMark(sale.customer, worth);
    std::ostringstream out;
    out.precision(12);
    // A third scan at the first price joins the first line.
    if (sale.saleItems.length() != 2)
        out << "銷售 " << stored.objectId() << " 有 " << sale.saleItems.length() << " 項貨品, 應是 2; ";
    noNoteStored(sale, stored, out);
    if (shownUnits(parseMoney(shown.toStdString())) != shownUnits(worth))
        out << "銷售畫面總額 " << shown.toStdString() << ", 各項金額之和 " << worth << "; ";
    if (!out.str().empty()) fail(out.str());
}

// A return through the return list and its editor, of a line of a sale rung up at prices a
// cent apart: the line's own units or half a unit more. All returns of a product at a price
// the shop shows alike stay within what the sale sold at that price; a return beyond it is
// refused with the editor's message and changes nothing. The refund is the return's lines as
// they show.
void Books::returnCentApart() {
    // One of the latest such sales that still stands (a purge may have taken it).
    if (m_centSales.size() > 64) m_centSales.erase(m_centSales.begin(), m_centSales.end() - 64);
    if (m_centSales.empty()) return;
    const auto [saleRef, number] = pick(m_centSales);
    if (!isLiveRecordOf(saleRef) || recordOf(saleRef).id != number) return;
    const SaleOrder sale = recordOf(saleRef);
    if (sale.cancel) return;
    if (sale.saleItems.length() == 0) return;
    const size_t k = size_t(below(int(sale.saleItems.length())));
    const dbReference<SaleItem> lineRef = sale.saleItems[k];
    const SaleItem sold = recordOf(lineRef);
    const bool beyond = chance(50);
    const float q = beyond ? sold.quantity + 0.5f : halves(1, std::max(1, int(sold.quantity * 2)));

    // What the sale sold at the line's price as the shop shows it, and what its returns took.
    double soldAlike = 0;
    for (const auto& ref : refsOf(sale.saleItems)) {
        const SaleItem line = recordOf(ref);
        if (line.product == sold.product && shownAlike(line.price, sold.price)) soldAlike += line.quantity;
    }
    double returnedAlike = 0;
    std::set<uint32_t> known;
    {
        dbReference<SaleOrder> bound = saleRef;
        dbQuery query("so=");
        query.add(bound);
        dbCursor<SaleReturn> returns;
        if (returns.select(query) > 0)
            do known.insert(returns.currentRef().objectId());
            while (returns.next());
    }
    for (const uint32_t oid : known) {
        const SaleReturn r = recordOf(dbReference<SaleReturn>(oid));
        for (const auto& itemRef : refsOf(r.returnItems)) {
            const ReturnItem item = recordOf(itemRef);
            if (item.product == sold.product && shownAlike(item.price, sold.price)) returnedAlike += item.quantity;
        }
    }
    const bool within = returnedAlike + q <= soldAlike + 1e-4;

    if (!m_returnList) m_returnList = emptyList<TSRListForm>();
    CentRunner runner;
    runner.typed = quantityTyped(q);
    runner.saleReturn = [&](TSRForm& editor) {
        editor.showSaleForReturn(saleRef);
        editor.saleList->setRow(editor.saleList->findRow(TSRForm::colId, QString::number(lineRef.objectId()), 1));
        editor.returnButtonClick();
        if (editor.itemList->rowCount() > 1)
            editor.saveActionExecute();
        else
            editor.cancelActionExecute();
    };
    const dbReference<SaleReturn> stored = touching(beyond ? "returnBeyond" : "returnCentApart", lineRef.objectId(), [&] {
        m_returnList->insertActionExecute();
        // The sale's return the run does not know yet.
        dbReference<SaleReturn> found;
        dbReference<SaleOrder> bound = saleRef;
        dbQuery query("so=");
        query.add(bound);
        dbCursor<SaleReturn> returns;
        if (returns.select(query) > 0)
            do {
                if (!known.count(returns.currentRef().objectId())) found = returns.currentRef();
            } while (returns.next());
        return found;
    });
    database.commit();
    std::ostringstream out;
    out.precision(12);
    const QString refusal = QStringLiteral("退貨數量不大過銷售數量.");
    if (!within) {
        refuse();
        if (!stored.isNull()) out << "退貨一分之差: 銷售貨品 " << lineRef.objectId() << " 退 " << q << ", 同價只售 " << soldAlike - returnedAlike << ", 卻被接受; ";
        else if (runner.messages != std::vector<QString>{refusal}) out << "退貨一分之差: 訊息不對; ";
    } else if (stored.isNull()) {
        out << "退貨一分之差: 銷售貨品 " << lineRef.objectId() << " 退 " << q << " 被拒"
            << (runner.messages.empty() ? "" : ": " + runner.messages.front().toStdString()) << "; ";
    }
    if (!stored.isNull()) {
        // Taken, rightly or not: the books follow what was stored.
        const SaleReturn r = recordOf(stored);
        for (const auto& itemRef : refsOf(r.returnItems)) {
            const ReturnItem item = recordOf(itemRef);
            expectMove(item.product, item.quantity, item.averagePrice, item.averagePrice, false);
        }
        const double refund = documentWorth(std::vector<float>{q}, [&](float units) { return double(units) * sold.price; });
        m_cash -= refund;
        expectMark(sale.customer, -refund);
        m_returns.push_back(stored);
    }
    if (!out.str().empty()) fail(out.str());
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
        const uint32_t oid = ref.objectId();
        if (std::abs(p.totalQuantity - m_stock[oid]) > 1e-4)
            out << "存貨: 貨品 " << oid << " 是 " << p.totalQuantity << ", 帳上 " << m_stock[oid] << "; ";
        // Both sides work in extended precision but may round apart in the last bits; within
        // that the ledger carries the stored cost on, so that the noise never adds up.
        double& cost = m_cost[oid];
        if (!(std::abs(p.averagePrice - cost) <= 1e-7 * std::max(1.0, std::abs(cost))))
            out << "平均成本: 貨品 " << oid << " 是 " << p.averagePrice << ", 帳上 " << cost << "; ";
        else
            cost = p.averagePrice;
        if (double(p.purchasePrice) != m_purchasePrice[oid])
            out << "採購價格: 貨品 " << oid << " 是 " << p.purchasePrice << ", 帳上 " << m_purchasePrice[oid] << "; ";
    }
    for (const auto& ref : m_customers) {
        const double m = recordOf(ref).mark;
        if (std::abs(m - m_marks[ref.objectId()]) > moneySlack)
            out << "積分: 客戶 " << ref.objectId() << " 是 " << m << ", 帳上 " << m_marks[ref.objectId()] << "; ";
    }
    if (std::abs(drawerBalance() - m_cash) > moneySlack) out << "錢箱: 是 " << drawerBalance() << ", 帳上 " << m_cash << "; ";
    if (!out.str().empty()) fail(out.str());
}

// Every rule worked out again from all stored records.
void Books::checkEverything() {
    std::ostringstream out;
    out.precision(12);
    std::map<uint32_t, double> stock = m_openingStock, marks = m_openingMark;
    for (const auto& [oid, q] : m_linkedStock) stock[oid] += q;
    double cash = m_openingCash;
    std::map<uint32_t, int> owners;  // line record -> documents holding it
    std::map<std::string, std::set<int32_t>> numbers;
    auto number = [&](const char* kind, int32_t id) {
        if (!numbers[kind].insert(id).second) out << kind << "編號 " << id << " 重複; ";
    };
    auto finite = [&](const char* what, double cost) {
        if (!std::isfinite(cost) || cost < 0) out << what << " 成本 " << cost << "; ";
    };

    checkLinks(out);
    forEachRecord<Stock>([&](auto, const Stock& s) { stock[s.product.objectId()] += s.quantity; });
    forEachRecord<PurchaseOrder>([&](dbReference<PurchaseOrder> ref, const PurchaseOrder& po) {
        number("採購", po.id);
        for (const auto& lineRef : refsOf(po.purchaseItems)) {
            ++owners[lineRef.objectId()];
            if (!po.cancel) stock[recordOf(lineRef).product.objectId()] += recordOf(lineRef).quantity;
        }
        if (!po.cancel) cash -= m_orderMoney[ref.objectId()];
    });
    // What each sale sold, by product and price, for the returns: its lines in their order,
    // each joining the first group of the same product at a price the shop shows alike, the
    // group keeping the first line's price.
    struct Sold {
        uint32_t product;
        float price;
        double left;
    };
    std::map<uint32_t, std::vector<Sold>> sold;
    auto groupOf = [](std::vector<Sold>& groups, uint32_t product, float price) -> Sold* {
        for (Sold& g : groups)
            if (g.product == product && shownAlike(g.price, price)) return &g;
        return nullptr;
    };
    forEachRecord<SaleOrder>([&](dbReference<SaleOrder> ref, const SaleOrder& sale) {
        number("銷售", sale.id);
        const double amount = saleAmountOf(sale);
        for (const auto& lineRef : refsOf(sale.saleItems)) {
            ++owners[lineRef.objectId()];
            const SaleItem line = recordOf(lineRef);
            finite("銷售貨品", line.averagePrice);
            std::vector<Sold>& groups = sold[ref.objectId()];
            if (Sold* g = groupOf(groups, line.product.objectId(), line.price))
                g->left += line.quantity;
            else
                groups.push_back({line.product.objectId(), line.price, line.quantity});
            if (!sale.cancel) stock[line.product.objectId()] -= line.quantity;
        }
        if (!sale.cancel) cash += m_saleMoney[ref.objectId()].taken + m_saleMoney[ref.objectId()].completed;
        if (!sale.customer.isNull()) {
            marks[sale.customer.objectId()] += amount;
            if (sale.cancel) marks[sale.customer.objectId()] -= amount - sale.markNotTaken;
        }
    });
    forEachRecord<SaleReturn>([&](auto, const SaleReturn& r) {
        const double amount = returnAmountOf(r);
        cash -= amount;
        const SaleOrder sale = recordOf(r.so);
        if (!sale.customer.isNull()) marks[sale.customer.objectId()] -= amount;
        for (const auto& lineRef : refsOf(r.returnItems)) {
            ++owners[lineRef.objectId()];
            const ReturnItem line = recordOf(lineRef);
            finite("退貨", line.averagePrice);
            stock[line.product.objectId()] += line.quantity;
            // Taken off what was sold at that price; below 0 means more came back than went.
            if (Sold* g = groupOf(sold[r.so.objectId()], line.product.objectId(), line.price))
                g->left -= line.quantity;
            else
                out << "退貨 " << lineRef.objectId() << " 不在銷售內; ";
        }
    });
    for (const auto& [sale, groups] : sold)
        for (const Sold& g : groups)
            if (g.left < -1e-4) out << "銷售 " << sale << " 退貨多過售出 " << -g.left << "; ";
    forEachRecord<Delivery>([&](auto, const Delivery& d) { number("送貨", d.id); });
    forEachRecord<Expense>([&](auto, const Expense& e) {
        number("支出", e.id);
        cash -= expenseShare(e);
    });
    forEachRecord<Cash>([&](auto, const Cash& c) { cash += toCents(c.amount); });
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
        if (std::abs(m - marks[ref.objectId()]) > moneySlack)
            out << "積分規則: 客戶 " << ref.objectId() << " 是 " << m << ", 應是 " << marks[ref.objectId()] << "; ";
    }
    if (std::abs(drawerBalance() - cash) > moneySlack) out << "錢箱規則: 是 " << drawerBalance() << ", 應是 " << cash << "; ";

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

void Books::checkLinks(std::ostream& out) {
    forEachRecord<PurchaseOrder>([&](dbReference<PurchaseOrder> ref, const PurchaseOrder& po) {
        const auto linked = m_linkedSaleOf.find(ref.objectId());
        const uint32_t expected = linked == m_linkedSaleOf.end() ? 0 : linked->second;
        if (po.so.objectId() != expected)
            out << "採購 " << ref.objectId() << " 連結銷售 " << po.so.objectId() << ", 應是 " << expected << "; ";
        else if (expected && !isLiveRecordOf(po.so))
            out << "採購 " << ref.objectId() << " 連結的銷售 " << expected << " 已不是銷售記錄; ";
        // The lines that keep a purged sale's link, with the sale line's cost.
        const auto purged = m_purgedLinks.find(ref.objectId());
        for (const auto& lineRef : refsOf(po.purchaseItems)) {
            const PurchaseItem line = recordOf(lineRef);
            const auto kept = purged == m_purgedLinks.end() ? std::map<uint32_t, float>::const_iterator()
                                                              : purged->second.find(lineRef.objectId());
            const bool expectKept = purged != m_purgedLinks.end() && kept != purged->second.end();
            if (line.linkedToPurgedSale != expectKept)
                out << "採購貨品 " << lineRef.objectId() << (expectKept ? " 沒有" : " 仍有") << "清除銷售的連結; ";
            else if (expectKept && line.saleLineCost != kept->second)
                out << "採購貨品 " << lineRef.objectId() << " 銷售成本 " << line.saleLineCost << ", 應是 " << kept->second << "; ";
        }
    });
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
        {"清除舊記錄", 1, &Books::purgeOld},
        {"送貨更改", 1, &Books::noteRoad},
        {"注銷銷售送貨", 1, &Books::voidedNoteRoad},
        {"更改現金類別", 2, &Books::categoryCash},
        {"採購連結銷售", 3, &Books::purchaseForSale},
        {"銷售畫面", 4, &Books::screenSale},
        {"銷售畫面改表頭", 3, &Books::screenHeaderEdit},
        {"採購一分之差", 3, &Books::purchaseCentApart},
        {"銷售一分之差", 3, &Books::saleCentApart},
        {"退貨一分之差", 3, &Books::returnCentApart},
        {"清除連結銷售", 2, &Books::purgedLinkRoad},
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
    // The day's archive a saved sale started is written into opts.folder, which the caller
    // removes.
    finishDailyBackup();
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
