// The purge of old records (app tests): the cutoff's edges for every kind, what goes with a
// sale (its lines, its returns and their lines, its delivery note; purchase orders made from
// it stay with the link cleared), purchase orders with their lines, lines whose records have
// gone, and the settings window's tab; the whole-file check after each purge.
#include "settingsfixture.h"

#include <QDateEdit>
#include <QTabWidget>

#include "purge.h"
#include "settingform.h"
#include "shareddialogs.h"
#include "ui/stringgrid.h"

using namespace settingsTest;

namespace {

// The chosen day of every case.
const QDate cutoffDay(2025, 3, 5);

// Dates around the cutoff: the ones before the flag go, the others stay.
struct Dated {
    zenkaTDateTime when;
    bool goes;
};
const Dated edges[] = {
    {zenkaTDateTime(2025, 3, 4, 23, 59, 59), true},
    {zenkaTDateTime(2025, 3, 5, 0, 0, 0), true},
    {zenkaTDateTime(2025, 3, 5, 12, 0, 0), true},
    {zenkaTDateTime(2025, 3, 5, 23, 59, 59), true},  // the chosen day's last second (.999)
    {zenkaTDateTime(), true},                         // no date (stamp -1)
    {zenkaTDateTime(2025, 3, 6, 0, 0, 0), false},     // the next day
    {zenkaTDateTime(2026, 1, 1, 9, 0, 0), false},
};
constexpr int edgesGoing = 5;
constexpr int edgesStaying = 2;

template <class T>
std::vector<double> stampsOf() {
    std::vector<double> stamps;
    dbCursor<T> all;
    if (all.select() > 0) {
        do stamps.push_back(all.get()->transDate.stamp);
        while (all.next());
    }
    std::sort(stamps.begin(), stamps.end());
    return stamps;
}

class Purge : public SettingsShop {
  protected:
    // One record of T per edge date; the ids number them.
    template <class T>
    void insertEdges() {
        for (const Dated& d : edges) {
            T record;
            record.transDate = d.when;
            insert(record);
        }
        db.commit();
    }

    template <class T>
    void expectEdgesPurged(int kind) {
        SCOPED_TRACE(purgeLabel(kind).toStdString());
        insertEdges<T>();
        const double cutoff = purgeCutoff(cutoffDay);
        const PurgeCount before = countPurge(kind, cutoff);
        EXPECT_EQ(before.purged, edgesGoing);
        EXPECT_EQ(before.remaining, edgesStaying);
        EXPECT_EQ(purgeRecords(kind, cutoff), edgesGoing);
        db.commit();
        std::vector<double> staying;
        for (const Dated& d : edges) {
            if (!d.goes) staying.push_back(d.when.stamp);
        }
        EXPECT_EQ(stampsOf<T>(), staying);
        const PurgeCount after = countPurge(kind, cutoff);
        EXPECT_EQ(after.purged, 0);
        EXPECT_EQ(after.remaining, edgesStaying);
        db.commit();
        EXPECT_TRUE(fileConsistent());
    }
};

}  // namespace

TEST_F(Purge, CutoffEdgesOfEveryKind) {
    expectEdgesPurged<PurchaseOrder>(purgePurchases);
    expectEdgesPurged<SaleOrder>(purgeSales);
    expectEdgesPurged<Stock>(purgeStock);
    expectEdgesPurged<Expense>(purgeExpenses);
    expectEdgesPurged<Cash>(purgeCash);
    // An empty selection removes nothing.
    EXPECT_EQ(purgeRecords(purgeCash, purgeCutoff(cutoffDay)), 0);
}

// An old sale takes its live lines, its returns with their lines and its delivery note; a
// purchase order made from it stays with `so` cleared; a line reference to a record that has
// gone is skipped. A newer sale keeps everything of its own.
TEST_F(Purge, SaleTakesWhatBelongsToIt) {
    const zenkaTDateTime old(2025, 1, 10, 10, 0, 0), recent(2025, 6, 1, 10, 0, 0);
    auto line = [] {
        SaleItem item;
        item.quantity = 1;
        return insert(item);
    };
    auto returnOf = [](dbReference<SaleOrder> sale, const zenkaTDateTime& when) {
        ReturnItem item;
        item.quantity = 1;
        SaleReturn r;
        r.transDate = when;
        r.so = sale;
        r.returnItems.append(insert(item));
        return insert(r);
    };
    auto sale = [&](const zenkaTDateTime& when, int id) {
        SaleOrder s;
        s.id = id;
        s.transDate = when;
        s.saleItems.append(line());
        s.saleItems.append(line());
        Delivery note;
        note.id = id;
        s.delivery = insert(note);
        return insert(s);
    };
    const dbReference<SaleOrder> oldSale = sale(old, 1);
    const dbReference<SaleOrder> newSale = sale(recent, 2);
    returnOf(oldSale, recent);
    returnOf(newSale, recent);
    // One line of the old sale has gone already; its reference stays in the array, and the
    // purchase order inserted next takes its id: the purge must not remove it as a line.
    dbFormat::oid_t goneId = 0;
    {
        dbCursor<SaleOrder> s;
        s.at(oldSale);
        dbCursor<SaleItem> gone(dbAnyCursor::dbCursorForUpdate);
        goneId = s.get()->saleItems[0].objectId();
        gone.at(s.get()->saleItems[0]);
        gone.remove();
    }
    PurchaseOrder po;
    po.transDate = recent;
    po.so = oldSale;
    EXPECT_EQ(insert(po).objectId(), goneId) << "the engine no longer uses a freed id first";
    db.commit();
    ASSERT_EQ(shopTest::countOf<SaleItem>(), 3);

    const double cutoff = purgeCutoff(QDate(2025, 3, 1));
    EXPECT_EQ(countPurge(purgeSales, cutoff).purged, 1);
    EXPECT_EQ(purgeRecords(purgeSales, cutoff), 1);
    db.commit();

    EXPECT_EQ(shopTest::countOf<SaleOrder>(), 1);
    EXPECT_EQ(shopTest::countOf<SaleItem>(), 2);
    EXPECT_EQ(shopTest::countOf<SaleReturn>(), 1);
    EXPECT_EQ(shopTest::countOf<ReturnItem>(), 1);
    EXPECT_EQ(shopTest::countOf<Delivery>(), 1);
    dbCursor<PurchaseOrder> purchases;
    ASSERT_EQ(purchases.select(), 1);
    EXPECT_TRUE(purchases.first()->so.isNull());
    dbCursor<SaleReturn> left;
    ASSERT_EQ(left.select(), 1);
    EXPECT_EQ(left.first()->so, newSale);
    db.commit();
    EXPECT_TRUE(fileConsistent());
}

TEST_F(Purge, PurchaseOrderTakesItsLines) {
    auto order = [](const zenkaTDateTime& when, int lines) {
        PurchaseOrder po;
        po.transDate = when;
        for (int i = 0; i < lines; i++) {
            PurchaseItem item;
            item.quantity = float(i + 1);
            po.purchaseItems.append(insert(item));
        }
        return insert(po);
    };
    const dbReference<PurchaseOrder> old = order(zenkaTDateTime(2024, 12, 31, 8, 0, 0), 3);
    order(zenkaTDateTime(2025, 4, 1, 8, 0, 0), 2);
    // A line that has gone is skipped.
    {
        dbCursor<PurchaseOrder> po;
        po.at(old);
        dbCursor<PurchaseItem> gone(dbAnyCursor::dbCursorForUpdate);
        gone.at(po.get()->purchaseItems[1]);
        gone.remove();
    }
    db.commit();
    EXPECT_EQ(purgeRecords(purgePurchases, purgeCutoff(cutoffDay)), 1);
    db.commit();
    EXPECT_EQ(shopTest::countOf<PurchaseOrder>(), 1);
    EXPECT_EQ(shopTest::countOf<PurchaseItem>(), 2);
    db.commit();
    EXPECT_TRUE(fileConsistent());
}

// The tab "清除": counted when shown, counts for the date, the header row and a zero count
// refused, the question with the count and the label, the counts again after the purge.
TEST_F(Purge, ThroughTheSettingsWindow) {
    for (int i = 0; i < 3; i++) {
        Expense e;
        e.id = i + 1;
        e.transDate = zenkaTDateTime(2025, 2, 1 + i, 9, 0, 0);
        insert(e);
    }
    Expense recent;
    recent.transDate = zenkaTDateTime(2026, 3, 1, 9, 0, 0);
    insert(recent);
    db.commit();

    // The clock stands at 2026-03-05: the date starts one year back. Nothing is counted
    // until the page is shown, the date changed meanwhile included.
    TSettingForm form(nullptr, db);
    EXPECT_EQ(form.historyDate->date(), QDate(2025, 3, 5));
    StringGrid& grid = *form.grid;
    form.historyDate->setDate(QDate(2025, 3, 4));
    form.PageControl1->setCurrentIndex(1);
    EXPECT_EQ(grid.rowCount(), 1);
    form.historyDate->setDate(QDate(2025, 3, 5));
    form.PageControl1->setCurrentIndex(2);
    ASSERT_EQ(grid.rowCount(), 6);
    EXPECT_EQ(grid.rowCells(0), (QStringList{"資料", "剩餘", "清除"}));
    EXPECT_EQ(grid.colWidth(0), 200);
    const QStringList labels{"採購記錄", "銷售記錄", "存貨更正記錄", "雜項支出記錄", "現金管理記錄"};
    for (int row = 1; row <= 5; row++) EXPECT_EQ(grid.cell(0, row), labels[row - 1]);
    EXPECT_EQ(grid.rowCells(4), (QStringList{"雜項支出記錄", "1", "3"}));

    // The date moves: counted again.
    form.historyDate->setDate(QDate(2025, 2, 2));
    EXPECT_EQ(grid.rowCells(4), (QStringList{"雜項支出記錄", "2", "2"}));

    grid.setRow(5);
    runner.expectMessage("沒有任何清除記錄, 請更改日期再試.");
    form.removeHistoryButtonClick();
    grid.setRow(4);
    runner.expectConfirm("清除2個雜項支出記錄嗎?", false);
    form.removeHistoryButtonClick();
    EXPECT_EQ(shopTest::countOf<Expense>(), 4);
    db.commit();

    runner.expectConfirm("清除2個雜項支出記錄嗎?", true);
    form.removeHistoryButtonClick();
    EXPECT_EQ(grid.rowCells(4), (QStringList{"雜項支出記錄", "2", "0"}));
    EXPECT_EQ(shopTest::countOf<Expense>(), 2);
    db.commit();
    EXPECT_TRUE(fileConsistent());
}

// 29 February one year back is 28 February.
TEST_F(Purge, LeapDayStartsOnTheTwentyEighth) {
    env.clock = QDateTime(QDate(2028, 2, 29), QTime(10, 0));
    TSettingForm form(nullptr, db);
    EXPECT_EQ(form.historyDate->date(), QDate(2027, 2, 28));
}
