// The books over a short seeded run at 0 and at 2 decimals: every rule after every step. And
// the run can fail: with the stored records damaged after the program's call as a fault in
// that call would leave them, it stops at the step of the damage.
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typedcursor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <random>
#include <stdexcept>
#include <set>
#include <vector>

#include "booksdriver.h"
#include "drawerbalance.h"
#include "globals.h"
#include "moneytext.h"
#include "purge.h"
#include "salepricing.h"
#include "soform.h"

namespace {

class Books : public ::testing::TestWithParam<int> {};

TEST_P(Books, ShortRunKeepsEveryRule) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    books::Options opts;
    opts.seed = 20261212;
    opts.ops = 1500;
    opts.decimals = GetParam();
    opts.checkEvery = 1;
    opts.folder = folder.path().toStdString();
    const books::Result result = books::run(opts, stdout);
    books::print(opts, result, stdout);
    EXPECT_EQ(result.violations, 0) << result.violation;
    EXPECT_EQ(result.steps, opts.ops);
    // Every kind of step ran, and the refusals were met.
    EXPECT_EQ(result.opsByKind.size(), 33u);
    EXPECT_GT(result.refusals, 0);
}

INSTANTIATE_TEST_SUITE_P(Decimals, Books, ::testing::Values(0, 2));

// --- faults put in on purpose ---

struct ProductState {
    dbReference<Product> ref;
    double stock;
    double cost;
    double purchasePrice;
};

std::vector<ProductState> products() {
    std::vector<ProductState> all;
    dbCursor<Product> cursor;
    if (cursor.select() == 0) return all;
    for (Product* p = cursor.first(); p; p = cursor.next())
        all.push_back({cursor.currentRef(), p->totalQuantity, p->averagePrice, p->purchasePrice});
    return all;
}

ProductState& stateOf(std::vector<ProductState>& all, dbReference<Product> ref) {
    for (ProductState& p : all)
        if (p.ref == ref) return p;
    throw std::runtime_error("no such product");
}

void store(const ProductState& p) {
    dbCursor<Product> cursor(dbAnyCursor::dbCursorForUpdate);
    Product* stored = cursor.at(p.ref);
    stored->totalQuantity = p.stock;
    stored->averagePrice = p.cost;
    cursor.update();
}

template <class T>
T recordAt(uint32_t oid) {
    dbCursor<T> cursor;
    return *cursor.at(dbReference<T>(oid));
}

// A line moving at a known cost, for the damage: units (signed) at cost each.
struct Moving {
    dbReference<Product> product;
    double units;
    double cost;
};

// A fault, done by rewriting the stored records after the call it lives in.
struct Damage {
    const char* name;
    // Rewrites the stored records after call as the fault would have; true when it did.
    std::function<bool(const books::Touch&, double drawerBefore, std::vector<ProductState>& before)> apply;
};

// The sale's lines as units going out (a restore) or coming back (a void).
std::vector<Moving> saleMoves(uint32_t sale, double sign, bool atSalePrice) {
    std::vector<Moving> moves;
    const SaleOrder order = recordAt<SaleOrder>(sale);
    for (size_t i = 0; i < order.saleItems.length(); ++i) {
        const SaleItem line = recordAt<SaleItem>(order.saleItems[i].objectId());
        moves.push_back({line.product, sign * line.quantity, atSalePrice ? line.price : line.averagePrice});
    }
    return moves;
}

// The costs the products would have after moves from before, each falling back on the
// purchase price; negative results are kept when keepNegative.
bool costAgain(std::vector<ProductState> before, const std::vector<Moving>& moves, bool onHandOnly,
               bool keepNegative) {
    std::set<uint32_t> touched;
    bool negative = false;
    for (const Moving& m : moves) {
        ProductState& p = stateOf(before, m.product);
        const double fallback = p.purchasePrice;
        double cost = books::averagedCost(p.stock, p.cost, m.units, m.cost, fallback, onHandOnly);
        if (keepNegative && !(std::abs(p.stock + m.units) < 0.01) && (!onHandOnly || p.stock > 0)) {
            const double raw = (p.stock * p.cost + m.units * m.cost) / (p.stock + m.units);
            if (raw < 0) {
                cost = raw;
                negative = true;
            }
        }
        p.cost = cost;
        p.stock += m.units;
        touched.insert(m.product.objectId());
    }
    if (keepNegative && !negative) return false;
    for (const ProductState& p : before)
        if (touched.count(p.ref.objectId())) {
            ProductState now = p;
            dbCursor<Product> cursor;
            now.stock = cursor.at(p.ref)->totalQuantity;  // the stock as the program left it
            store(now);
        }
    return true;
}

std::vector<Moving> purchaseMoves(uint32_t order, double sign) {
    std::vector<Moving> moves;
    const PurchaseOrder po = recordAt<PurchaseOrder>(order);
    for (size_t i = 0; i < po.purchaseItems.length(); ++i) {
        const PurchaseItem line = recordAt<PurchaseItem>(po.purchaseItems[i].objectId());
        moves.push_back({line.product, sign * line.quantity, line.price});
    }
    return moves;
}

bool is(const books::Touch& t, const char* call) { return std::strcmp(t.call, call) == 0; }

// The purchase orders linked to a sale right before a call, with their sales.
std::vector<std::pair<dbReference<PurchaseOrder>, dbReference<SaleOrder>>> linksBefore;

std::vector<std::pair<dbReference<PurchaseOrder>, dbReference<SaleOrder>>> links() {
    std::vector<std::pair<dbReference<PurchaseOrder>, dbReference<SaleOrder>>> all;
    dbCursor<PurchaseOrder> cursor;
    if (cursor.select() == 0) return all;
    for (PurchaseOrder* po = cursor.first(); po; po = cursor.next())
        if (!po->so.isNull()) all.push_back({cursor.currentRef(), po->so});
    return all;
}

// The sale screen open in the step, and what it showed and had pending right before a call.
TSOForm* saleScreen() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* screen = dynamic_cast<TSOForm*>(w)) return screen;
    return nullptr;
}
QString changeShownBefore;
Delivery noteBefore;

const Damage damages[] = {
    {"退貨刪除: 退款正負號錯", [](const books::Touch& t, double drawer, auto&) {
         if (!is(t, "deleteReturn")) return false;
         moveDrawerBalance(2 * (drawer - drawerBalance()));
         return true;
     }},
    {"採購注銷: 存貨不變", [](const books::Touch& t, double, auto& before) {
         if (!is(t, "voidPurchase")) return false;
         for (ProductState& p : before) {
             dbCursor<Product> cursor;
             p.cost = cursor.at(p.ref)->averagePrice;
             store(p);
         }
         return true;
     }},
    {"送貨完成: 錢箱記兩次", [](const books::Touch& t, double drawer, auto&) {
         if (!is(t, "completeDelivery")) return false;
         moveDrawerBalance(drawerBalance() - drawer);
         return true;
     }},
    {"平均成本: 留下負數", [](const books::Touch& t, double, auto& before) {
         if (is(t, "voidPurchase"))
             return costAgain(before, purchaseMoves(t.document, -1), true, true);
         if (is(t, "restoreSale")) return costAgain(before, saleMoves(t.document, -1, false), false, true);
         return false;
     }},
    {"銷售注銷: 以售價計成本", [](const books::Touch& t, double, auto& before) {
         if (!is(t, "voidSale")) return false;
         return costAgain(before, saleMoves(t.document, +1, true), false, false);
     }},
    {"銷售注銷及取消注銷: 以售價計成本", [](const books::Touch& t, double, auto& before) {
         if (is(t, "voidSale")) return costAgain(before, saleMoves(t.document, +1, true), false, false);
         if (is(t, "restoreSale")) return costAgain(before, saleMoves(t.document, -1, true), false, false);
         return false;
     }},
    {"採購單: 錢箱按收貨數量", [](const books::Touch& t, double drawer, auto&) {
         const double sign = is(t, "voidPurchase") ? 1 : is(t, "insertPurchase") || is(t, "unvoidPurchase") ? -1 : 0;
         if (sign == 0 || std::abs(drawerBalance() - drawer) < 1e-9) return false;
         const PurchaseOrder po = recordAt<PurchaseOrder>(t.document);
         double received = 0;
         for (size_t i = 0; i < po.purchaseItems.length(); ++i) {
             const PurchaseItem line = recordAt<PurchaseItem>(po.purchaseItems[i].objectId());
             received += double(line.quantity) * line.price;
         }
         moveDrawerBalance(drawer + sign * received - drawerBalance());
         return true;
     }},
    {"銷售注銷或清除: 採購連結留下", [](const books::Touch& t, double, auto&) {
         if (!is(t, "voidSale") && !(is(t, "purgeRecords") && t.document == purgeSales)) return false;
         bool left = false;
         for (const auto& [order, sale] : linksBefore) {
             dbCursor<PurchaseOrder> cursor(dbAnyCursor::dbCursorForUpdate);
             if (!dbIsLiveRecordOf(order) || cursor.at(order)->so == sale) continue;
             cursor.get()->so = sale;
             cursor.update();
             left = true;
         }
         return left;
     }},
    {"改表頭: 類別 Enter 重計附加費", [](const books::Touch& t, double, auto&) {
         if (!is(t, "saleHeaderCategoryEnter")) return false;
         const SaleOrder sale = recordAt<SaleOrder>(t.document);
         const double ratio = recordAt<SaleOrderCategory>(sale.category.objectId()).ratio;
         if (std::abs(ratio) < 0.01) return false;
         bool repriced = false;
         for (size_t i = 0; i < sale.saleItems.length(); ++i) {
             dbCursor<SaleItem> lines(dbAnyCursor::dbCursorForUpdate);
             SaleItem* line = lines.at(sale.saleItems[i]);
             const float price = float(surchargedUnitPrice(double(line->quantity) * line->price, line->quantity, line->price, ratio));
             repriced = repriced || price != line->price;
             line->price = price;
             lines.update();
         }
         return repriced;
     }},
    {"改貨品: 價格取回兩位小數文字", [](const books::Touch& t, double, auto&) {
         if (!is(t, "editSaleLine")) return false;
         dbCursor<SaleItem> lines(dbAnyCursor::dbCursorForUpdate);
         SaleItem* line = lines.at(dbReference<SaleItem>(t.document));
         const float shown = float(parseMoney(formatReal(line->price, -1)));
         if (shown == line->price) return false;
         line->price = shown;
         lines.update();
         return true;
     }},
    {"銷售畫面: 找贖不跟總額", [](const books::Touch& t, double, auto&) {
         TSOForm* screen = saleScreen();
         if (!is(t, "saleScreenTotal") || !screen || screen->change->text() == changeShownBefore) return false;
         screen->change->setText(changeShownBefore);
         return true;
     }},
    {"送貨單: 拒絕儲存後照舊儲存", [](const books::Touch& t, double, auto&) {
         if (!is(t, "saleScreenSave") || t.document == 0 || noteBefore.id == 0) return false;
         const SaleOrder sale = recordAt<SaleOrder>(t.document);
         if (sale.delivery.isNull()) return false;
         dbCursor<Delivery> notes(dbAnyCursor::dbCursorForUpdate);
         Delivery* note = notes.at(sale.delivery);
         if (note->deposit == noteBefore.deposit && note->cash == noteBefore.cash) return false;
         note->deposit = noteBefore.deposit;
         note->cash = noteBefore.cash;
         notes.update();
         return true;
     }},
};

class BooksFault : public ::testing::TestWithParam<int> {};

// Each fault, done at random calls of its kind, is reported at the very step of a damage,
// within 10,000 steps; the table of fault and step is printed.
TEST_P(BooksFault, CaughtAtTheStepOfTheDamage) {
    const Damage& damage = damages[GetParam()];
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    std::mt19937 random(7u + unsigned(GetParam()));
    double drawerBefore = 0;
    std::vector<ProductState> before;
    std::set<long> damagedAt;
    books::Options opts;
    opts.seed = 20261213;
    opts.ops = 10000;
    opts.decimals = 2;
    opts.checkEvery = 1000;
    opts.folder = folder.path().toStdString();
    opts.touched = [&](const books::Touch& t) {
        if (t.phase == books::Touch::before) {
            drawerBefore = drawerBalance();
            before = products();
            linksBefore = links();
            changeShownBefore = saleScreen() ? saleScreen()->change->text() : QString();
            noteBefore = pendingDelivery;
        } else if (random() % 3 == 0 && damage.apply(t, drawerBefore, before)) {
            damagedAt.insert(t.step);
        }
    };
    const books::Result result = books::run(opts, nullptr);
    std::printf("%-36s caught at step %ld (first damage at step %ld): %s\n", damage.name, result.failedStep,
                damagedAt.empty() ? 0L : *damagedAt.begin(), result.violation.c_str());
    ASSERT_EQ(result.violations, 1) << damage.name;
    EXPECT_LE(result.failedStep, 10000);
    EXPECT_TRUE(damagedAt.count(result.failedStep)) << damage.name << ": " << result.violation;
}

INSTANTIATE_TEST_SUITE_P(Faults, BooksFault, ::testing::Range(0, int(std::size(damages))));

}  // namespace
