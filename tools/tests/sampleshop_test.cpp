// Tests of the sample shop (tools layer): the generator's promises (the same shop for the same
// seed, the stated sizes, documents that respect the shop's rules and keep its stock books
// straight) and the loader's result on a reduced shop: a file that passes the whole-file
// check, and records that agree with what was generated and with each other (stock on hand
// equals the movements stored, every line belongs to one sale, the indexes find what the
// windows look up). The small shop is loaded whole once, and its books are worked out again
// from its stored records by the test's own arithmetic: the drawer, the stock, the points.
#include "sampleshop.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "check.h"
#include "database.h"
#include "model.h"
#include "monitor.h"
#include "queryhelpers.h"
#include "sampleload.h"
#include "select.h"
#include "typedcursor.h"

using namespace sampleshop;

namespace {

// FNV-1a over everything a shop hands out, in order.
class Fingerprint {
  public:
    void add(const void* bytes, size_t n) {
        const auto* p = static_cast<const uint8_t*>(bytes);
        for (size_t i = 0; i < n; i++) hash = (hash ^ p[i]) * 0x100000001B3ull;
    }
    void add(const std::string& s) { add(s.data(), s.size() + 1); }
    template <class T>
    void add(T value) requires std::is_arithmetic_v<T> {
        add(&value, sizeof value);
    }
    uint64_t value() const { return hash; }

  private:
    uint64_t hash = 0xCBF29CE484222325ull;
};

uint64_t fingerprintOf(SampleShop& shop) {
    Fingerprint f;
    for (const ProductRow& p : shop.products) {
        f.add(p.code);
        f.add(p.barcode);
        f.add(p.name);
        f.add(p.salePrice);
        f.add(p.initStock);
    }
    for (const CustomerRow& c : shop.customers) f.add(c.code), f.add(c.name);
    ShopDay day;
    while (shop.nextDay(day)) {
        for (const SaleRow& s : day.sales) {
            f.add(s.id);
            f.add(s.date);
            f.add(s.customer);
            f.add(s.total);
            for (const SaleLine& l : s.lines) f.add(l.product), f.add(l.quantity), f.add(l.price);
        }
        for (const PurchaseRow& p : day.purchases) {
            f.add(p.id);
            for (const PurchaseLine& l : p.lines) f.add(l.product), f.add(l.quantity);
        }
        for (const ReturnRow& r : day.returns) f.add(r.sale), f.add(r.date);
        for (const StockRow& s : day.stockCorrections) f.add(s.product), f.add(s.quantity);
        for (const ExpenseRow& e : day.expenses) f.add(e.id), f.add(e.cost);
        for (const CashRow& c : day.cash) f.add(c.amount);
    }
    return f.value();
}

bool validEan13(const std::string& code) {
    if (code.size() != 13) return false;
    int sum = 0;
    for (size_t i = 0; i < 13; i++) {
        if (code[i] < '0' || code[i] > '9') return false;
        sum += (code[i] - '0') * (i % 2 == 0 ? 1 : 3);
    }
    return sum % 10 == 0;
}

// A folder of the test's own under /tmp, removed with the engine's named objects.
class TempFolder {
  public:
    TempFolder() {
        char pattern[] = "/tmp/korvel-sample-XXXXXX";
        if (mkdtemp(pattern) == nullptr) std::abort();
        folder = std::filesystem::canonical(pattern).string();
        name = "sample" + std::to_string(getpid());
    }
    ~TempFolder() {
        dbSharedObjects::removeObjectsOfFilesIn(folder);
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    std::string file() const { return folder + "/Korvel.zek"; }

    std::string folder;
    std::string name;
};

template <class T>
int rowsOf() {
    dbCursor<T> cursor;
    return cursor.select();
}

template <class T, class F>
void eachRecord(F f) {
    dbCursor<T> records;
    for (T* r = records.select() ? records.get() : nullptr; r; r = records.next())
        f(records.currentRef(), *r);
}

template <class T>
T recordAt(dbReference<T> ref) {
    dbCursor<T> records;
    return *records.at(ref);
}

// What the lines of a document are worth: each real4 quantity times its real4 price, added
// up in double in the document's order. Purchase lines count what was ordered.
template <class Line>
double worth(const dbArray<dbReference<Line>>& lines) {
    double amount = 0;
    for (size_t i = 0; i < lines.length(); i++) {
        const Line line = recordAt(lines[i]);
        if constexpr (std::is_same_v<Line, PurchaseItem>)
            amount += double(line.ordered) * line.price;
        else
            amount += double(line.quantity) * line.price;
    }
    return amount;
}

}  // namespace

// --- the generator ---

TEST(SampleShopGenerator, TheSameSeedGivesTheSameShopAndAnotherSeedAnother) {
    const ShopSize size = reducedShopSize(300, 3000);
    SampleShop a(size, 7), b(size, 7), c(size, 8);
    const uint64_t fa = fingerprintOf(a);
    EXPECT_EQ(fa, fingerprintOf(b));
    EXPECT_NE(fa, fingerprintOf(c));
}

TEST(SampleShopGenerator, NamedSizesAreTheStatedOnes) {
    struct Case {
        const char* name;
        uint32_t products, sales;
        int years;
    } cases[] = {
        {"small", 20000, 100000, 2}, {"typical", 20000, 1100000, 10}, {"busy", 50000, 3650000, 10}};
    for (const Case& c : cases) {
        const std::optional<ShopSize> size = shopSizeNamed(c.name);
        ASSERT_TRUE(size.has_value()) << c.name;
        EXPECT_EQ(size->products, c.products) << c.name;
        EXPECT_EQ(size->sales, c.sales) << c.name;
        EXPECT_EQ(size->years, c.years) << c.name;
    }
    EXPECT_NEAR(shopSizeNamed("typical")->meanLines * 1100000, 4400000, 1000);
    EXPECT_NEAR(shopSizeNamed("busy")->meanLines * 3650000, 18000000, 100000);
    EXPECT_FALSE(shopSizeNamed("huge").has_value());
}

TEST(SampleShopGenerator, DocumentsFollowTheShopsRulesAndKeepItsStockBooks) {
    const ShopSize size = reducedShopSize(400, 20000);
    SampleShop shop(size);

    std::set<std::string> barcodes;
    for (const ProductRow& p : shop.products) {
        EXPECT_TRUE(validEan13(p.barcode)) << p.barcode;
        barcodes.insert(p.barcode);
        EXPECT_GT(p.salePrice, p.purchasePrice) << p.code;
    }
    EXPECT_EQ(barcodes.size(), shop.products.size());
    for (uint64_t i = 0; i < 100; i++) {
        const std::string missing = shop.missingBarcode(i);
        EXPECT_TRUE(validEan13(missing));
        EXPECT_EQ(barcodes.count(missing), 0u) << missing;
    }

    uint32_t dailyTotal = 0;
    for (uint32_t d = 0; d < shop.dayCount(); d++) dailyTotal += shop.salesOnDay(d);
    EXPECT_EQ(dailyTotal, size.sales);
    EXPECT_EQ(shop.dayCount(), 365u);

    // The stock each product should end with, from the documents alone.
    std::vector<double> expected;
    for (const ProductRow& p : shop.products) expected.push_back(p.initStock);
    ShopDay day;
    uint64_t sales = 0, lines = 0;
    int32_t nextId = shop.nextSaleId();
    Stamp lastSale = 0;
    while (shop.nextDay(day)) {
        ASSERT_EQ(day.sales.size(), shop.salesOnDay(day.index));
        for (const SaleRow& s : day.sales) {
            EXPECT_EQ(s.index, sales++);
            EXPECT_EQ(s.id, nextId++);
            EXPECT_GE(s.date, lastSale);
            lastSale = s.date;
            const double time = s.date - day.date;
            EXPECT_GE(time, 8.0 / 24) << "before opening";
            EXPECT_LT(time, 23.0 / 24) << "after closing";
            EXPECT_GE(s.lines.size(), 1u);
            EXPECT_LE(s.lines.size(), 8u);
            EXPECT_GE(s.receive, s.total);
            lines += s.lines.size();
            if (s.cancel) continue;
            for (const SaleLine& l : s.lines) expected[l.product] -= l.quantity;
        }
        for (const PurchaseRow& p : day.purchases) {
            for (const PurchaseLine& l : p.lines) {
                EXPECT_LE(l.quantity, l.ordered);
                expected[l.product] += l.quantity;
            }
        }
        for (const ReturnRow& r : day.returns) {
            EXPECT_LT(r.sale, sales);
            for (const SaleLine& l : r.lines) expected[l.product] += l.quantity;
        }
        for (const StockRow& s : day.stockCorrections) expected[s.product] += s.quantity;
    }
    EXPECT_EQ(sales, size.sales);
    EXPECT_EQ(shop.counts().saleLines, lines);
    EXPECT_NEAR(double(lines) / double(sales), size.meanLines, 0.1);
    EXPECT_GT(shop.counts().purchases, 0u);
    EXPECT_GT(shop.counts().returns, 0u);
    EXPECT_GT(shop.counts().deliveries, 0u);
    for (size_t i = 0; i < expected.size(); i++) {
        ASSERT_DOUBLE_EQ(shop.productStates()[i].totalQuantity, expected[i]) << i;
    }
    EXPECT_FALSE(shop.nextDay(day));
}

// --- the loader ---

class SampleShopLoad : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(db.open(folder.name.c_str(), folder.file().c_str()));
        report = loadSampleShop(db, shop);
    }
    void TearDown() override {
        db.rollback();
        db.close();
    }

    TempFolder folder;
    dbDatabase db;
    SampleShop shop{reducedShopSize(400, 2500)};
    LoadReport report;
};

TEST_F(SampleShopLoad, TheFilePassesTheWholeFileCheck) {
    db.close();
    const int fd = ::open(folder.file().c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    struct stat st;
    ASSERT_EQ(fstat(fd, &st), 0);
    void* image = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    ASSERT_NE(image, MAP_FAILED);
    const dbCheckReport check =
        dbCheckImage(static_cast<const uint8_t*>(image), size_t(st.st_size));
    munmap(image, size_t(st.st_size));
    EXPECT_TRUE(check.ok) << (check.problems.empty() ? "" : check.problems.front());
    EXPECT_EQ(check.tables, 43u);
}

TEST_F(SampleShopLoad, EveryTableHoldsWhatWasGenerated) {
    const ShopCounts& c = shop.counts();
    EXPECT_EQ(report.counts.sales, 2500u);
    EXPECT_EQ(rowsOf<Product>(), 400);
    EXPECT_EQ(uint64_t(rowsOf<Discount>()), report.priceBreaks);
    EXPECT_EQ(size_t(rowsOf<Customer>()), shop.customers.size());
    EXPECT_EQ(size_t(rowsOf<Employee>()), shop.employees.size());
    EXPECT_EQ(size_t(rowsOf<Supplier>()), shop.suppliers.size());
    EXPECT_EQ(uint64_t(rowsOf<SaleOrder>()), c.sales);
    EXPECT_EQ(uint64_t(rowsOf<SaleItem>()), c.saleLines);
    EXPECT_EQ(uint64_t(rowsOf<Delivery>()), c.deliveries);
    EXPECT_EQ(uint64_t(rowsOf<PurchaseOrder>()), c.purchases);
    EXPECT_EQ(uint64_t(rowsOf<PurchaseItem>()), c.purchaseLines);
    EXPECT_EQ(uint64_t(rowsOf<SaleReturn>()), c.returns);
    EXPECT_EQ(uint64_t(rowsOf<ReturnItem>()), c.returnLines);
    EXPECT_EQ(uint64_t(rowsOf<Stock>()), c.stockCorrections);
    EXPECT_EQ(uint64_t(rowsOf<Expense>()), c.expenses);
    EXPECT_EQ(uint64_t(rowsOf<Cash>()), c.cashRecords);
    EXPECT_EQ(rowsOf<Config>(), 1);
    EXPECT_EQ(rowsOf<Setting>(), 1);
    EXPECT_EQ(rowsOf<BusinessTime>(), 1);

    dbCursor<Setting> setting;
    ASSERT_EQ(setting.select(), 1);
    EXPECT_EQ(setting.get()->soID, shop.nextSaleId());
    dbCursor<SaleOrder> last;
    ASSERT_EQ(last.select("order by id desc"), int(c.sales));
    EXPECT_EQ(last.get()->id + 1, shop.nextSaleId());
    dbCursor<Config> config;
    ASSERT_EQ(config.select(), 1);
    EXPECT_DOUBLE_EQ(config.get()->cash, shop.drawerCash());

    // A second load would double the shop: refused before anything is written.
    SampleShop again(reducedShopSize(10, 10));
    EXPECT_THROW(loadSampleShop(db, again), std::runtime_error);
    EXPECT_EQ(rowsOf<Product>(), 400);
}

TEST_F(SampleShopLoad, StockOnHandIsTheSumOfTheStoredMovements) {
    std::map<oid_t, double> movement;
    dbCursor<Product> products;
    for (Product* p = products.select() ? products.get() : nullptr; p; p = products.next()) {
        movement[products.currentId()] = p->initStock;
    }
    dbCursor<SaleOrder> sales;
    dbCursor<SaleItem> line;
    std::vector<oid_t> lineIds;
    for (SaleOrder* s = sales.select() ? sales.get() : nullptr; s; s = sales.next()) {
        for (size_t k = 0; k < s->saleItems.length(); k++) {
            lineIds.push_back(s->saleItems[k].objectId());
            if (s->cancel) continue;
            const SaleItem* item = line.at(s->saleItems[k]);
            movement[item->product.objectId()] -= item->quantity;
        }
    }
    dbCursor<PurchaseItem> purchased;
    for (PurchaseItem* p = purchased.select() ? purchased.get() : nullptr; p;
         p = purchased.next()) {
        movement[p->product.objectId()] += p->quantity;
    }
    dbCursor<ReturnItem> returned;
    for (ReturnItem* r = returned.select() ? returned.get() : nullptr; r; r = returned.next()) {
        movement[r->product.objectId()] += r->quantity;
    }
    dbCursor<Stock> corrections;
    for (Stock* s = corrections.select() ? corrections.get() : nullptr; s; s = corrections.next()) {
        movement[s->product.objectId()] += s->quantity;
    }
    for (Product* p = products.select() ? products.get() : nullptr; p; p = products.next()) {
        EXPECT_DOUBLE_EQ(p->totalQuantity, movement[products.currentId()]) << p->id;
    }

    // Every line belongs to exactly one sale.
    std::sort(lineIds.begin(), lineIds.end());
    EXPECT_EQ(std::adjacent_find(lineIds.begin(), lineIds.end()), lineIds.end());
    EXPECT_EQ(lineIds.size(), size_t(rowsOf<SaleItem>()));

    // Customers carry the points the generator ended with.
    dbCursor<Customer> customers;
    size_t i = 0;
    for (Customer* c = customers.select() ? customers.get() : nullptr; c;
         c = customers.next(), i++) {
        EXPECT_DOUBLE_EQ(c->mark, shop.customerMarks()[i]) << c->id;
    }
}

// The small shop, loaded whole, against the books worked out here from its stored records: the
// drawer worked back over every document to before the first day, stock and points from the
// documents, and the rules each document keeps (a sale receives what its lines are worth, a
// delivery note's deposit and balance make up the sale, a return takes back no more than was
// sold at that price, every line belongs to one document, numbers are unique and ahead of the
// counters). Money moves by the shop's rules: a cash sale by its lines' worth, or its deposit
// when it has a delivery note whose balance comes in when the delivery of a cash delivery
// category is completed; a return pays back its lines; a cash purchase order pays what it
// ordered; cash expenses and cash records as stored; voided documents move nothing.
TEST(SampleShopBooks, TheSmallShopsStoredRecordsKeepItsBooks) {
    TempFolder folder;
    dbDatabase db;
    ASSERT_TRUE(db.open(folder.name.c_str(), folder.file().c_str()));
    SampleShop shop(*shopSizeNamed("small"));
    loadSampleShop(db, shop);

    // Each rule broken: how often, and the first case.
    std::map<std::string, std::pair<long, std::string>> broken;
    auto breaks = [&](const char* rule, const std::string& first) {
        auto& [count, example] = broken[rule];
        if (count++ == 0) example = first;
    };
    auto money = [](double v) { return std::to_string(v); };

    std::set<uint32_t> cashSale, cashPurchase, cashDelivery;
    eachRecord<SaleOrderCategory>([&](auto ref, const SaleOrderCategory& c) {
        if (c.cash) cashSale.insert(ref.objectId());
    });
    eachRecord<PurchaseOrderCategory>([&](auto ref, const PurchaseOrderCategory& c) {
        if (c.cash) cashPurchase.insert(ref.objectId());
    });
    eachRecord<DeliveryCategory>([&](auto ref, const DeliveryCategory& c) {
        if (c.cash) cashDelivery.insert(ref.objectId());
    });

    double drawerIn = 0;  // what every stored document moved into the drawer (out: negative)
    std::map<uint32_t, double> stock, points;
    std::map<uint32_t, int> owners;  // line record -> documents holding it
    std::map<std::pair<uint32_t, std::pair<uint32_t, float>>, double> soldAtPrice;
    std::set<int32_t> saleNumbers, purchaseNumbers, noteNumbers;
    int32_t highestSale = 0, highestPurchase = 0, highestNote = 0;

    eachRecord<Product>([&](auto ref, const Product& p) { stock[ref.objectId()] = p.initStock; });
    eachRecord<SaleOrder>([&](dbReference<SaleOrder> ref, const SaleOrder& sale) {
        if (!saleNumbers.insert(sale.id).second) breaks("銷售編號重複", std::to_string(sale.id));
        highestSale = std::max(highestSale, sale.id);
        const double amount = worth<SaleItem>(sale.saleItems);
        for (size_t i = 0; i < sale.saleItems.length(); i++) {
            owners[sale.saleItems[i].objectId()]++;
            const SaleItem line = recordAt(sale.saleItems[i]);
            if (!(line.averagePrice >= 0)) breaks("銷售成本", money(line.averagePrice));
            soldAtPrice[{ref.objectId(), {line.product.objectId(), line.price}}] += line.quantity;
            if (!sale.cancel) stock[line.product.objectId()] -= line.quantity;
        }
        if (sale.cancel) return;
        if (!sale.customer.isNull()) points[sale.customer.objectId()] += amount;
        if (double(sale.receive) < amount - 0.005)
            breaks("收取少於貨品",
                   std::to_string(sale.id) + ": " + money(sale.receive) + " < " + money(amount));
        const bool cash = cashSale.count(sale.category.objectId()) > 0;
        if (sale.delivery.isNull()) {
            if (cash) drawerIn += amount;
            return;
        }
        const Delivery note = recordAt(sale.delivery);
        if (sale.customer.isNull()) breaks("送貨單沒有客戶", std::to_string(note.id));
        if (!noteNumbers.insert(note.id).second) breaks("送貨編號重複", std::to_string(note.id));
        highestNote = std::max(highestNote, note.id);
        if (!(std::fabs(double(note.deposit) + note.cash - amount) < 0.005))
            breaks("訂金 + 餘額不是銷售金額", std::to_string(note.id) + ": " + money(note.deposit) +
                                                  " + " + money(note.cash) +
                                                  " != " + money(amount));
        if (cash) drawerIn += note.deposit;
        if (note.completeDate.stamp != deliveryNotCompleted &&
            cashDelivery.count(note.category.objectId()))
            drawerIn += note.cash;
    });
    eachRecord<SaleReturn>([&](auto, const SaleReturn& r) {
        const SaleOrder sale = recordAt(r.so);
        if (sale.cancel) breaks("退貨的銷售已注銷", std::to_string(sale.id));
        const double amount = worth<ReturnItem>(r.returnItems);
        drawerIn -= amount;
        if (!sale.customer.isNull()) points[sale.customer.objectId()] -= amount;
        for (size_t i = 0; i < r.returnItems.length(); i++) {
            owners[r.returnItems[i].objectId()]++;
            const ReturnItem line = recordAt(r.returnItems[i]);
            stock[line.product.objectId()] += line.quantity;
            double& left = soldAtPrice[{r.so.objectId(), {line.product.objectId(), line.price}}];
            left -= line.quantity;
            if (left < -1e-4) breaks("退貨多過售出", std::to_string(sale.id));
        }
    });
    eachRecord<PurchaseOrder>([&](auto, const PurchaseOrder& o) {
        if (!purchaseNumbers.insert(o.id).second) breaks("採購編號重複", std::to_string(o.id));
        highestPurchase = std::max(highestPurchase, o.id);
        for (size_t i = 0; i < o.purchaseItems.length(); i++) {
            owners[o.purchaseItems[i].objectId()]++;
            const PurchaseItem line = recordAt(o.purchaseItems[i]);
            if (line.quantity > line.ordered) breaks("收貨多過訂貨", std::to_string(o.id));
            if (!o.cancel) stock[line.product.objectId()] += line.quantity;
        }
        if (!o.cancel && cashPurchase.count(o.category.objectId()))
            drawerIn -= worth<PurchaseItem>(o.purchaseItems);
    });
    eachRecord<Stock>([&](auto, const Stock& s) { stock[s.product.objectId()] += s.quantity; });
    eachRecord<Expense>([&](auto, const Expense& e) {
        if (e.cash) drawerIn -= e.cost;
    });
    double openingFloat = 0;
    Stamp firstCash = 1e9;
    eachRecord<Cash>([&](auto, const Cash& c) {
        // Every amount the generator moves is whole cents already.
        const double cents = std::round(c.amount * 100) / 100;
        EXPECT_EQ(cents, c.amount);
        drawerIn += cents;
        if (c.transDate.stamp < firstCash) firstCash = c.transDate.stamp, openingFloat = cents;
    });

    // The drawer before the first day: nothing, the opening float being the first day's first
    // record; before every document but that one: the float.
    dbCursor<Config> config;
    ASSERT_EQ(config.select(), 1);
    const double drawer = config.get()->cash;
    EXPECT_EQ(openingFloat, 5000);
    EXPECT_NEAR(drawer - drawerIn, 0, 0.005) << "錢箱 " << money(drawer);
    EXPECT_NEAR(drawer - (drawerIn - openingFloat), 5000, 0.005);

    eachRecord<Product>([&](auto ref, const Product& p) {
        if (std::fabs(p.totalQuantity - stock[ref.objectId()]) > 1e-4)
            breaks("存貨", std::string(p.id) + ": " + money(p.totalQuantity) +
                               " != " + money(stock[ref.objectId()]));
        if (!(p.averagePrice >= 0)) breaks("平均成本", p.id);
    });
    eachRecord<Customer>([&](auto ref, const Customer& c) {
        if (std::fabs(c.mark - points[ref.objectId()]) > 0.005)
            breaks("積分", std::string(c.id) + ": " + money(c.mark) +
                               " != " + money(points[ref.objectId()]));
    });
    auto ownedOnce = [&]<class T>(const char* what) {
        eachRecord<T>([&](dbReference<T> ref, const T&) {
            if (owners[ref.objectId()] != 1) breaks(what, std::to_string(ref.objectId()));
        });
    };
    ownedOnce.template operator()<SaleItem>("銷售貨品不屬於一張單");
    ownedOnce.template operator()<PurchaseItem>("採購貨品不屬於一張單");
    ownedOnce.template operator()<ReturnItem>("退貨貨品不屬於一張單");
    dbCursor<Setting> setting;
    ASSERT_EQ(setting.select(), 1);
    EXPECT_GT(setting.get()->soID, highestSale);
    EXPECT_GT(setting.get()->poID, highestPurchase);
    EXPECT_GT(setting.get()->deliveryID, highestNote);
    for (const auto& [rule, cases] : broken)
        ADD_FAILURE() << rule << ": " << cases.first << " 次, 第一次 " << cases.second;

    db.rollback();
    db.close();
}

TEST_F(SampleShopLoad, TheIndexesFindWhatTheWindowsLookUp) {
    char code[32];
    dbQuery byBarcode("barcode=");
    byBarcode.add(code);
    dbCursor<Product> product;
    for (const ProductRow& p : shop.products) {
        std::strcpy(code, p.barcode.c_str());
        ASSERT_EQ(product.select(byBarcode), 1) << p.barcode;
        EXPECT_EQ(dbLastSelectTrace().path, dbSelectPath::index);
        EXPECT_EQ(std::string(product.get()->id), p.code);
    }
    for (uint64_t i = 0; i < 20; i++) {
        std::strcpy(code, shop.missingBarcode(i).c_str());
        EXPECT_EQ(product.select(byBarcode), 0) << code;
    }

    // One day's sales through the date's T-tree.
    zenkaTDateTime from, to;
    dbQuery byDate;
    byDate = zenkaTDateTime::queryBetween("transDate", from, to);
    dbCursor<SaleOrder> sales;
    for (uint32_t d : {0u, 100u, 364u}) {
        from = shop.dayStamp(d);
        to = dbCombineDateTime(shop.dayStamp(d), dbEncodeTime(23, 59, 59, 999));
        EXPECT_EQ(uint32_t(sales.select(byDate)), shop.salesOnDay(d)) << "day " << d;
        EXPECT_EQ(dbLastSelectTrace().path, dbSelectPath::index);
    }

    // Delivery notes point back at the sale that owns them.
    dbCursor<Delivery> note;
    int notes = 0;
    for (SaleOrder* s = sales.select() ? sales.get() : nullptr; s; s = sales.next()) {
        if (s->delivery.isNull()) continue;
        EXPECT_TRUE(note.at(s->delivery)->so == sales.currentRef());
        notes++;
    }
    EXPECT_EQ(uint64_t(notes), shop.counts().deliveries);
}
