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

#include "averagecost.h"
#include "booksdriver.h"
#include "drawerbalance.h"
#include "globals.h"
#include "moneytext.h"
#include "purchaseorders.h"
#include "salereturns.h"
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
    EXPECT_EQ(result.opsByKind.size(), 37u);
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

// The purchase lines that kept a purged sale's link right before a call.
struct PurgedLinkLine {
    uint32_t order;
    PurchaseItem line;
};
std::vector<PurgedLinkLine> purgedLinksBefore;

std::vector<PurgedLinkLine> purgedLinks() {
    std::vector<PurgedLinkLine> all;
    dbCursor<PurchaseOrder> cursor;
    if (cursor.select() == 0) return all;
    for (PurchaseOrder* po = cursor.first(); po; po = cursor.next())
        for (size_t i = 0; i < po->purchaseItems.length(); ++i) {
            const PurchaseItem line = recordAt<PurchaseItem>(po->purchaseItems[i].objectId());
            if (line.linkedToPurgedSale) all.push_back({cursor.currentId(), line});
        }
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
// Equal as money the way the program once had it: less than 0.01 apart, so that two prices a
// cent apart as real4 (179.11, 179.12) counted as one.
bool withinACent(double a, double b) { return std::abs(a - b) < 0.01; }

// What a document's lines add up to unrounded, against what they show added up.
template <class Item, class Amount>
double unroundedLess(const dbArray<dbReference<Item>>& lines, Amount amountOf) {
    long double raw = 0;
    MoneySum shown;
    for (size_t i = 0; i < lines.length(); ++i) {
        const Item line = recordAt<Item>(lines[i].objectId());
        raw += amountOf(line);
        shown.add(amountOf(line));
    }
    return double(raw) - shown.value();
}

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
    // The void of an order whose sale was purged took it for an order without a link: each
    // line's received units out at its price, not the sold units its link brought back.
    {"清除連結: 注銷當沒有連結", [](const books::Touch& t, double, auto&) {
         if (!is(t, "voidPurchase")) return false;
         bool undone = false;
         for (const PurgedLinkLine& l : purgedLinksBefore) {
             if (l.order != t.document) continue;
             dbCursor<Product> products(dbAnyCursor::dbCursorForUpdate);
             Product* p = products.at(l.line.product);
             p->totalQuantity += l.line.ordered;
             moveStockAtCost(*p, -double(l.line.quantity), l.line.price, p->purchasePrice, AverageFrom::stockOnHand);
             products.update();
             undone = true;
         }
         return undone;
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
    // The pending note was the program's one, not the screen's: a stored sale's note that the
    // sales list's 更改 loaded stayed behind and went with the next sale saved on a screen
    // that made none, as a second note of that number.
    {"送貨單: 更改載入的送貨單隨下一張銷售儲存", [](const books::Touch& t, double, auto&) {
         if ((!is(t, "saleScreenSave") && !is(t, "saveSale")) || t.document == 0 || noteBefore.id != 0) return false;
         const dbReference<SaleOrder> saleRef(t.document);
         if (!recordAt<SaleOrder>(t.document).delivery.isNull()) return false;
         dbCursor<Delivery> notes;
         if (notes.select() == 0) return false;
         Delivery left = *notes.get();  // its remark read while the cursor holds it
         left.so = saleRef;
         const dbReference<Delivery> copy = insert(left);
         dbCursor<SaleOrder> sales(dbAnyCursor::dbCursorForUpdate);
         sales.at(saleRef)->delivery = copy;
         sales.update();
         return true;
     }},
    // The order editor merged an entry into a line at a price within 0.01: the second line's
    // units bought at the first's price, and the drawer paid that.
    {"採購: 一分之差合併", [](const books::Touch& t, double, auto&) {
         if (!is(t, "insertPurchase") || t.document == 0) return false;
         dbCursor<PurchaseOrder> orders(dbAnyCursor::dbCursorForUpdate);
         PurchaseOrder* po = orders.at(dbReference<PurchaseOrder>(t.document));
         for (size_t i = 0; i < po->purchaseItems.length(); ++i)
             for (size_t j = i + 1; j < po->purchaseItems.length(); ++j) {
                 const PurchaseItem a = recordAt<PurchaseItem>(po->purchaseItems[i].objectId());
                 const PurchaseItem b = recordAt<PurchaseItem>(po->purchaseItems[j].objectId());
                 if (a.product != b.product || a.price == b.price || !withinACent(a.price, b.price)) continue;
                 const double paidBefore = purchaseDrawerShare(*po);
                 dbCursor<PurchaseItem> items(dbAnyCursor::dbCursorForUpdate);
                 PurchaseItem* kept = items.at(po->purchaseItems[i]);
                 kept->ordered += b.ordered;
                 kept->quantity += b.quantity;
                 items.update();
                 items.at(po->purchaseItems[j]);
                 items.remove();
                 po->purchaseItems.remove(j);
                 orders.update();
                 moveDrawerBalance(paidBefore - purchaseDrawerShare(*po));
                 return true;
             }
         return false;
     }},
    // The return editor grouped the sold prices within 0.01: half a unit more than the line
    // sold is taken when a line a cent apart sold it.
    {"退貨: 一分之差當同價", [](const books::Touch& t, double, auto&) {
         if (!is(t, "returnBeyond")) return false;
         const dbReference<SaleItem> lineRef(t.document);
         const SaleItem line = recordAt<SaleItem>(t.document);
         dbReference<SaleOrder> sale;
         {
             dbCursor<SaleOrder> sales;
             if (sales.select() > 0)
                 for (SaleOrder* s = sales.first(); s; s = sales.next())
                     for (size_t i = 0; i < s->saleItems.length(); ++i)
                         if (s->saleItems[i] == lineRef) sale = sales.currentRef();
         }
         double sold = 0, soldAlike = 0;
         const SaleOrder order = recordAt<SaleOrder>(sale.objectId());
         for (size_t i = 0; i < order.saleItems.length(); ++i) {
             const SaleItem other = recordAt<SaleItem>(order.saleItems[i].objectId());
             if (other.product != line.product) continue;
             if (withinACent(other.price, line.price)) sold += other.quantity;
             if (sameMoney(other.price, line.price)) soldAlike += other.quantity;
         }
         dbQuery query("so=");
         query.add(sale);
         dbCursor<SaleReturn> returns;
         double returned = 0, returnedAlike = 0;
         if (returns.select(query) > 0)
             for (SaleReturn* r = returns.first(); r; r = returns.next())
                 for (size_t i = 0; i < r->returnItems.length(); ++i) {
                     const ReturnItem item = recordAt<ReturnItem>(r->returnItems[i].objectId());
                     if (item.product != line.product) continue;
                     if (withinACent(item.price, line.price)) returned += item.quantity;
                     if (sameMoney(item.price, line.price)) returnedAlike += item.quantity;
                 }
         // What the run asked for: half a unit more than the line sold. Only where the editor
         // refused it and the old grouping took it.
         const float q = line.quantity + 0.5f;
         if (returned + q > sold + 1e-4 || returnedAlike + q <= soldAlike + 1e-4) return false;
         SaleReturn r;
         r.so = sale;
         r.remark = const_cast<char*>("");
         r.returnItems.append(addReturnLine(lineRef, q));
         storeReturn(r);
         return true;
     }},
    // A sale booked the unrounded sum of its lines into the drawer and the points, not what
    // the screen took.
    {"銷售: 錢箱及積分按未捨入金額", [](const books::Touch& t, double, auto&) {
         if (!is(t, "saveSale") || t.document == 0) return false;
         const SaleOrder sale = recordAt<SaleOrder>(t.document);
         const double off = unroundedLess(sale.saleItems, [](const SaleItem& l) { return double(l.quantity) * l.price; });
         if (off == 0) return false;
         dbCursor<SaleOrderCategory> categories;
         if (categories.at(sale.category)->cash) moveDrawerBalance(off);
         if (!sale.customer.isNull()) {
             dbCursor<Customer> customers(dbAnyCursor::dbCursorForUpdate);
             customers.at(sale.customer)->mark += off;
             customers.update();
         }
         return true;
     }},
    // An order paid its stored lines' unrounded sum, not the total its window and paper show.
    {"採購單: 錢箱按未捨入總額", [](const books::Touch& t, double drawer, auto&) {
         const double sign = is(t, "voidPurchase") ? 1 : is(t, "insertPurchase") || is(t, "unvoidPurchase") ? -1 : 0;
         if (sign == 0 || t.document == 0 || std::abs(drawerBalance() - drawer) < 1e-9) return false;
         const PurchaseOrder po = recordAt<PurchaseOrder>(t.document);
         const double off = unroundedLess(po.purchaseItems, [](const PurchaseItem& l) { return double(l.ordered) * l.price; });
         if (off == 0) return false;
         moveDrawerBalance(sign * off);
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
            purgedLinksBefore = purgedLinks();
            changeShownBefore = saleScreen() ? saleScreen()->change->text() : QString();
            noteBefore = saleScreen() ? saleScreen()->pendingDelivery : Delivery();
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
