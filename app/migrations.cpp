// The data steps of start-up (application shell).
#include "migrations.h"

#include <cmath>
#include <iterator>
#include <string>
#include <unordered_set>

#include "datestamp.h"
#include "defaultlayouts.h"
#include "model.h"
#include "moneytext.h"
#include "typedcursor.h"

#include <QtGlobal>

namespace {

using oid_t = dbFormat::oid_t;

// What the steps share: the database, the Config record (the for-update cursor stands on it
// all through the ladder) and the pool of the texts the steps store.
struct Ladder {
    Ladder(zenkaDatabase& database, dbCursor<Config>& configCursor)
        : db(database), config(configCursor) {}

    zenkaDatabase& db;
    dbCursor<Config>& config;
    zenkaBuffer texts;
};

// change(record) on every record of T (or those the condition selects), each updated when
// change returns true.
template <class T, class Change>
void changeEvery(Change change, const char* condition = nullptr) {
    dbCursor<T> cursor(dbAnyCursor::dbCursorForUpdate);
    const int count = condition != nullptr ? cursor.select(condition) : cursor.select();
    if (count == 0) return;
    for (T* record = cursor.first(); record != nullptr; record = cursor.next()) {
        if (change(*record)) cursor.update();
    }
}

template <class T>
void removeSelected(const char* condition) {
    dbCursor<T> cursor(dbAnyCursor::dbCursorForUpdate);
    if (cursor.select(condition) > 0) cursor.removeSelection();
}

// The one Setting record, changed and updated. A database without it throws dbException
// from get(), before anything of the step is written.
template <class Change>
void changeSetting(Change change) {
    dbCursor<Setting> setting(dbAnyCursor::dbCursorForUpdate);
    setting.select();
    change(*setting.get());
    setting.update();
}

// The ids of T's records. A stored reference is followed only when its id is among them: the
// id of a removed record may since have been given to a record of another table, which must
// not be read (or written) as a T.
template <class T>
std::unordered_set<oid_t> idsOf() {
    std::unordered_set<oid_t> ids;
    dbCursor<T> all;
    if (all.select() == 0) return ids;
    do {
        ids.insert(all.currentId());
    } while (all.next());
    return ids;
}

// A stored average cost that no real product has: above a million, below minus a million,
// or not a number.
bool costOutOfRange(double cost) { return !(cost >= -1000000.0 && cost <= 1000000.0); }

// --- the steps ---

void allRightsToAddUpdateDelete(Ladder&) {
    changeEvery<Employee>([](Employee& e) {
        e.addPermission = e.updatePermission = e.deletePermission = 0x7fff;
        return true;
    });
}

void membershipsStartToday(Ladder&) {
    const zenkaTDateTime today = currentDate();
    changeEvery<Customer>([&](Customer& c) {
        c.expireDate = today;
        return true;
    });
    changeEvery<CustomerCategory>([](CustomerCategory& c) {
        c.expireDay = membershipNeverExpires;
        return true;
    });
}

void drawerBalanceStartsAtZero(Ladder& l) {
    l.config.get()->cash = 0.0;
    l.config.update();
}

void purchaseLinesOrderWhatTheyReceived(Ladder&) {
    changeEvery<PurchaseItem>([](PurchaseItem& i) {
        i.ordered = i.quantity;
        return true;
    });
    changeSetting([](Setting& s) {
        s.inPO = true;
        if (s.deliveryID < 1) {
            s.deliveryID = 1;
            s.deliveryDay = 3;
        }
    });
    // The purchase-order grids changed their columns.
    removeSelected<ColWidth>("type=2 or type=3");
}

void everyProductOnSale(Ladder&) {
    changeEvery<Product>([](Product& p) {
        p.canSale = true;
        return true;
    });
}

void moneyWithTwoDecimals(Ladder&) { changeSetting([](Setting& s) { s.dec_len = 2; }); }

void salesTakeTheDeliveryNumber(Ladder&) {
    changeSetting([](Setting& s) { s.useDeliveryID = true; });
}

// Only the first category of a kind stays a cash category.
template <class Category>
void onlyFirstIsCash() {
    bool first = true;
    changeEvery<Category>([&](Category& c) {
        c.cash = first;
        first = false;
        return true;
    });
}

void onlyFirstCategoryIsCash(Ladder&) {
    onlyFirstIsCash<SaleOrderCategory>();
    onlyFirstIsCash<PurchaseOrderCategory>();
}

void deliveryCategoriesAndNewRights(Ladder& l) {
    DeliveryCategory cash;
    cash.name = l.texts.add(defaultDeliveryCategoryName);
    cash.payMethod = l.texts.add(defaultDeliveryCategoryName);
    cash.cash = true;
    const dbReference<DeliveryCategory> cashRef = insert(cash);
    changeEvery<Delivery>([&](Delivery& d) {
        d.category = cashRef;
        return true;
    });

    // The delivery list changed its columns.
    dbCursor<ColWidth> widths(dbAnyCursor::dbCursorForUpdate);
    int32_t deliveryList = gridDeliveryList;
    dbQuery byGrid("type=");
    byGrid.add(deliveryList);
    if (widths.select(byGrid) > 0) widths.removeSelection();

    changeEvery<Employee>([](Employee& e) {
        e.permission |= menuRight::salesBrief | menuRight::deliveries;
        e.addPermission |= addRight::returns;
        e.updatePermission |= updateRight::deliveries | updateRight::productCost;
        e.deletePermission |= deleteRight::returns;
        return true;
    });
}

void noInstallationDates(Ladder&) {
    changeEvery<Delivery>([](Delivery& d) {
        d.installDate = deliveryNoInstallation;
        return true;
    });
}

void a4ReceiptPrintsPaymentAndEmployee(Ladder&) {
    dbCursor<ReceiptSetup> receipt(dbAnyCursor::dbCursorForUpdate);
    if (receipt.select() == 0) return;
    ReceiptSetup* r = receipt.first();
    r->printMethod = true;
    r->printEmployee = true;
    receipt.update();
}

void saleLinesShowTheListPrice(Ladder&) {
    changeSetting([](Setting& s) { s.priceDisplay = priceDisplayList; });
}

// Commissions of 1 and more were percentages; below commissionPerUnitFrom is a fraction.
void commissionPercentagesBecomeFractions(Ladder&) {
    changeEvery<Product>(
        [](Product& p) {
            p.commission = float(p.commission * 0.01);
            return true;
        },
        "commission>=1");
}

void excelMapFromTheDesign(Ladder& l) {
    changeSetting([](Setting& s) { s.displayBarcode = false; });
    dbCursor<ExcelFormat> maps(dbAnyCursor::dbCursorForUpdate);
    if (maps.select() > 0) {
        maps.first();
        maps.remove();
    }
    // What the Excel-format window does when it finds no map.
    if (maps.select() == 0) {
        ExcelFormat map;
        fillDefaultExcelFormat(map, l.texts, defaultExcelTemplatePath(l.db.baseFolder));
        insert(map);
    }
}

void negativeStockAndOneReceiptCopy(Ladder&) {
    changeSetting([](Setting& s) {
        s.allowNegative = true;
        s.printCount = 1;
    });
}

// Basket lines named their product by its code; they name it by its barcode now.
void basketLinesByBarcode(Ladder& l) {
    dbCursor<Product> products;
    changeEvery<PackageItem>([&](PackageItem& item) {
        if (item.id == nullptr) return false;
        const std::string code = item.id;
        dbQuery byCode("id=");
        byCode.add(code.c_str());
        if (products.select(byCode) == 0) return false;
        item.id = l.texts.add(products.first()->barcode);
        return true;
    });
}

// Whether an order's payment category is a cash one. An order whose category record is gone
// cannot say: it is passed over, and the log says which (following the reference would stop
// the step, and with it every later start).
template <class Category>
bool isCashCategory(dbCursor<Category>& cursor, const std::unordered_set<oid_t>& live,
                    const dbReference<Category>& category, const char* kind, int32_t id) {
    if (category.isNull()) return false;
    if (live.count(category.objectId()) == 0) {
        qWarning("data step 25: %s %d names a removed payment category; left out of the drawer balance",
                 kind, int(id));
        return false;
    }
    return cursor.at(category)->cash;
}

// The drawer balance from every stored movement of cash: cash sales, cash purchases, cash
// expenses and the deposits and withdrawals.
double drawerBalanceFromMovements() {
    double cash = 0.0;
    const std::unordered_set<oid_t> saleLines = idsOf<SaleItem>();
    const std::unordered_set<oid_t> saleCategories = idsOf<SaleOrderCategory>();
    dbCursor<SaleItem> saleLine;
    dbCursor<SaleOrderCategory> saleCategory;
    dbCursor<SaleOrder> sales;
    if (sales.select("cancel=false") > 0) {
        for (SaleOrder* s = sales.first(); s != nullptr; s = sales.next()) {
            if (!isCashCategory(saleCategory, saleCategories, s->category, "sale", s->id)) continue;
            for (size_t i = 0; i < s->saleItems.length(); i++) {
                if (saleLines.count(s->saleItems[i].objectId()) == 0) continue;
                const SaleItem* line = saleLine.at(s->saleItems[i]);
                cash += double(line->price) * double(line->quantity);
            }
        }
    }
    const std::unordered_set<oid_t> purchaseLines = idsOf<PurchaseItem>();
    const std::unordered_set<oid_t> purchaseCategories = idsOf<PurchaseOrderCategory>();
    dbCursor<PurchaseItem> purchaseLine;
    dbCursor<PurchaseOrderCategory> purchaseCategory;
    dbCursor<PurchaseOrder> purchases;
    if (purchases.select("cancel=false") > 0) {
        for (PurchaseOrder* p = purchases.first(); p != nullptr; p = purchases.next()) {
            if (!isCashCategory(purchaseCategory, purchaseCategories, p->category, "purchase", p->id))
                continue;
            for (size_t i = 0; i < p->purchaseItems.length(); i++) {
                if (purchaseLines.count(p->purchaseItems[i].objectId()) == 0) continue;
                const PurchaseItem* line = purchaseLine.at(p->purchaseItems[i]);
                cash -= double(line->price) * double(line->ordered);
            }
        }
    }
    dbCursor<Expense> expenses;
    if (expenses.select("cash=true") > 0) {
        for (Expense* e = expenses.first(); e != nullptr; e = expenses.next()) cash -= e->cost;
    }
    dbCursor<Cash> movements;
    if (movements.select() > 0) {
        for (Cash* m = movements.first(); m != nullptr; m = movements.next()) cash += m->amount;
    }
    return cash;
}

// A balance this low (or not a number) was left by a fault of an earlier version.
constexpr double lowestPlausibleDrawerBalance = -10000000.0;

void repairDrawerBalance(Ladder& l) {
    Config* c = l.config.get();
    if (std::isnan(c->cash) || c->cash < lowestPlausibleDrawerBalance) {
        const double cash = drawerBalanceFromMovements();
        c = l.config.get();
        c->cash = cash;
    }
    l.config.update();
}

void defaultMainWindowColour(Ladder&) {
    changeSetting([](Setting& s) { s.mainColor = defaultMainColor; });
}

void levelPricesFromTheListPrice(Ladder&) {
    changeEvery<Product>([](Product& p) {
        p.price1 = p.price2 = p.price3 = p.salePrice;
        return true;
    });
}

// Sale lines that no sale holds were left behind by sales that were never saved; their units
// go back into stock at the lines' cost, and the lines go.
void removeOrphanSaleLines(Ladder&) {
    // The lines the sales name; an id no line has is simply never met below.
    std::unordered_set<oid_t> held;
    {
        dbCursor<SaleOrder> sales;
        if (sales.select() > 0) {
            for (SaleOrder* s = sales.first(); s != nullptr; s = sales.next()) {
                for (size_t i = 0; i < s->saleItems.length(); i++) {
                    held.insert(s->saleItems[i].objectId());
                }
            }
        }
    }
    {
        dbCursor<SaleItem> lines(dbAnyCursor::dbCursorForUpdate);
        if (lines.select() > 0) {
            for (SaleItem* line = lines.first(); line != nullptr; line = lines.next()) {
                const bool checked = held.count(lines.currentId()) != 0;
                if (line->checked != checked) {
                    line->checked = checked;
                    lines.update();
                }
            }
        }
    }
    dbCursor<SaleItem> orphans(dbAnyCursor::dbCursorForUpdate);
    if (orphans.select("checked=false") == 0) return;
    const std::unordered_set<oid_t> products = idsOf<Product>();
    dbCursor<Product> product(dbAnyCursor::dbCursorForUpdate);
    for (SaleItem* line = orphans.first(); line != nullptr; line = orphans.next()) {
        if (products.count(line->product.objectId()) == 0) continue;
        Product* p = product.at(line->product);
        const double quantity = line->quantity;
        const double stock = p->totalQuantity + quantity;
        if (moneyEqual(stock, 0.0)) {
            p->averagePrice = p->purchasePrice;
        } else {
            p->averagePrice =
                (p->totalQuantity * p->averagePrice + quantity * line->averagePrice) / stock;
        }
        p->totalQuantity += quantity;
        product.update();
    }
    orphans.removeSelection();
}

void productListFont(Ladder&) {
    changeSetting([](Setting& s) { fillLoginWindowFont(s.productFont); });
}

void productCaptions(Ladder& l) {
    changeSetting([&](Setting& s) {
        s.productUnit = l.texts.add("單位");
        s.productID = l.texts.add("編號");
    });
}

void deliveryPeriods(Ladder& l) {
    DeliveryPeriod period;
    period.name = l.texts.add(defaultDeliveryPeriodName);
    const dbReference<DeliveryPeriod> periodRef = insert(period);
    changeEvery<Delivery>([&](Delivery& d) {
        d.period = periodRef;
        return true;
    });
}

void everyEmployeeSeesCosts(Ladder&) {
    changeEvery<Employee>([](Employee& e) {
        e.productCost = true;
        return true;
    });
}

// Costs far out of range came from divisions by a stock near zero in earlier versions; the
// purchase price is the best cost there is. A sale line whose product is gone has no cost
// to take and gets 0.
void repairOutOfRangeCosts(Ladder&) {
    changeEvery<Product>([](Product& p) {
        if (!costOutOfRange(p.averagePrice)) return false;
        p.averagePrice = p.purchasePrice;
        return true;
    });
    const std::unordered_set<oid_t> products = idsOf<Product>();
    dbCursor<Product> product;
    changeEvery<SaleItem>([&](SaleItem& line) {
        if (!costOutOfRange(line.averagePrice)) return false;
        line.averagePrice = products.count(line.product.objectId()) != 0
                                ? product.at(line.product)->purchasePrice
                                : 0.0f;
        return true;
    });
}

// Earlier releases started the A4 receipt's foot block at 120 mm on its 145 mm sheet, where
// the second line of a sale's remark, printed under the foot, fell on the sheet's last
// millimetre. A layout that still has the foot there on that sheet takes the new place,
// unless its table reaches below it.
void a4ReceiptFootClearsTheRemark(Ladder&) {
    dbCursor<ReceiptSetup> receipts(dbAnyCursor::dbCursorForUpdate);
    if (receipts.select() == 0) return;
    for (ReceiptSetup* r = receipts.first(); r != nullptr; r = receipts.next()) {
        PageLayout& p = r->page;
        const double tableBottom = p.tableTop + (p.row + 1) * p.tableHeight * 25.4 / 96;
        if (p.footTop != a4ReceiptFootTopBefore || std::abs(p.pageHeight - 145) > 1e-3 ||
            tableBottom > a4ReceiptFootTop)
            continue;
        p.footTop = a4ReceiptFootTop;
        receipts.update();
    }
}

void versionOnly(Ladder&) {}

struct Step {
    int16_t version;
    void (*effect)(Ladder&);
    // The step stores the Config record itself, once, at its end.
    bool updatesConfigAtEnd = false;
};

// DO NOT RENUMBER: the numbers are the data versions stored in databases. 22, 26, 27 and 32
// were never used.
constexpr Step ladder[] = {
    {5, allRightsToAddUpdateDelete},
    {6, membershipsStartToday},
    {7, drawerBalanceStartsAtZero},
    {8, purchaseLinesOrderWhatTheyReceived},
    {9, everyProductOnSale},
    {10, moneyWithTwoDecimals},
    {11, salesTakeTheDeliveryNumber},
    {12, onlyFirstCategoryIsCash},
    {13, deliveryCategoriesAndNewRights},
    {14, noInstallationDates},
    {15, versionOnly},
    {16, a4ReceiptPrintsPaymentAndEmployee},
    {17, versionOnly},
    {18, saleLinesShowTheListPrice},
    {19, commissionPercentagesBecomeFractions},
    {20, excelMapFromTheDesign},
    {21, negativeStockAndOneReceiptCopy},
    {23, versionOnly},
    {24, basketLinesByBarcode},
    {25, repairDrawerBalance, true},
    {28, defaultMainWindowColour},
    {29, levelPricesFromTheListPrice},
    {30, versionOnly},
    {31, removeOrphanSaleLines},
    {33, productListFont},
    {34, productCaptions},
    {35, deliveryPeriods},
    {36, versionOnly},
    {37, everyEmployeeSeesCosts},
    {38, repairOutOfRangeCosts},
    {39, a4ReceiptFootClearsTheRemark},
};
static_assert(std::size(ladder) > 0 && ladder[std::size(ladder) - 1].version == currentDataVersion);

}  // namespace

void runDataMigrations(zenkaDatabase& db) {
    dbCursor<Config> config(dbAnyCursor::dbCursorForUpdate);
    config.select();
    Ladder l(db, config);
    for (const Step& step : ladder) {
        Config* c = config.get();
        if (c->version >= step.version) continue;
        const int16_t before = c->version;
        try {
            c->version = step.version;
            if (!step.updatesConfigAtEnd) config.update();
            step.effect(l);
        } catch (const dbException& e) {
            // The engine's own text of a full disk names the call that failed, in English.
            throw DataStepError(step.version, before,
                                e.diskFull() ? "磁碟已滿"
                                : e.getMsg() != nullptr && *e.getMsg() != '\0'
                                    ? e.getMsg()
                                    : "資料庫錯誤 (" + std::to_string(e.getErrCode()) + ")");
        } catch (const std::exception& e) {
            throw DataStepError(step.version, before, e.what());
        }
    }
}

DataStepError::DataStepError(int step, int version, const std::string& reason)
    : std::runtime_error("資料更新步驟 " + std::to_string(step) + " 失敗: " + reason + ". 資料庫仍是版本 " +
                         std::to_string(version) + "."),
      step(step) {}
