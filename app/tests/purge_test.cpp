// The purge of old records (app tests): the cutoff's edges for every kind, what goes with a
// sale (its lines, its returns and their lines, its delivery note; purchase orders made from
// it stay with the link cleared), purchase orders with their lines, lines whose records have
// gone, and the settings window's tab; the whole-file check after each purge.
#include "settingsfixture.h"

#include <QDateEdit>
#include <QFileInfo>
#include <QKeyEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <random>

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

namespace {

// The purge of sales as it was made before each table was read once: the returns and the
// purchase orders of every sale found by a query of their own. Kept here as the measure of
// what a purge must leave.
void purgeSalesOneByOne(double cutoff) {
    constexpr auto forUpdate = dbAnyCursor::dbCursorForUpdate;
    auto removeLines = [](auto& cursor, const auto& array) {
        using Ref = std::decay_t<decltype(array[0])>;
        std::vector<Ref> refs;
        for (size_t i = 0; i < array.length(); i++) refs.push_back(array[i]);
        for (const Ref& ref : refs) {
            if (!dbIsLiveRecordOf(ref)) continue;
            cursor.at(ref);
            cursor.remove();
        }
    };
    dbCursor<SaleOrder> sales(forUpdate);
    dbQuery query;
    query.add("transDate.stamp<").add(cutoff);
    if (sales.select(query) == 0) return;
    dbCursor<SaleItem> saleLines(forUpdate);
    dbCursor<SaleReturn> returns(forUpdate);
    dbCursor<ReturnItem> returnLines(forUpdate);
    dbCursor<PurchaseOrder> purchases(forUpdate);
    dbReference<SaleOrder> sale;
    dbQuery bySale;
    bySale.add("so=").add(sale);
    for (SaleOrder* order = sales.first(); order != nullptr; order = sales.next()) {
        sale = sales.currentRef();
        removeLines(saleLines, order->saleItems);
        if (returns.select(bySale) > 0) {
            for (SaleReturn* r = returns.first(); r != nullptr; r = returns.next()) removeLines(returnLines, r->returnItems);
            returns.removeSelection();
        }
        if (purchases.select(bySale) > 0) {
            for (PurchaseOrder* p = purchases.first(); p != nullptr; p = purchases.next()) {
                p->so = dbReference<SaleOrder>();
                purchases.update();
            }
        }
    }
    sales.removeSelection();
}

// A shop of many small sales on both sides of cutoffDay: lines (some gone, their ids given to
// records of other tables), delivery notes, returns dated before and after, and purchase
// orders made from old and new sales, voided or not.
void fillShop(unsigned seed, int sales) {
    std::mt19937 random(seed);
    auto below = [&](int n) { return int(random() % unsigned(n)); };
    Product goods;
    goods.totalQuantity = 1000;
    const dbReference<Product> product = insert(goods);
    std::vector<dbReference<SaleOrder>> made;
    for (int i = 0; i < sales; i++) {
        SaleOrder s;
        s.id = 1000 + i;
        const int day = below(20);  // 2025-02-23 .. 2025-03-14: the cutoff falls on day 10
        const QDate date = QDate(2025, 2, 23).addDays(day);
        s.transDate = zenkaTDateTime(date.year(), date.month(), date.day(), 8 + below(12), 0, 0);
        for (int k = 1 + below(3); k > 0; k--) {
            SaleItem line;
            line.quantity = float(1 + below(4));
            line.price = 10;
            line.product = product;
            s.saleItems.append(insert(line));
        }
        if (below(4) == 0) {
            Delivery note;
            note.id = 500 + i;
            s.delivery = insert(note);
        }
        made.push_back(insert(s));
        if (below(5) == 0) {
            // A line that has gone: its id goes to the next record inserted, of another table.
            dbCursor<SaleOrder> stored;
            const dbReference<SaleItem> gone = stored.at(made.back())->saleItems[0];
            dbCursor<SaleItem> lines(dbAnyCursor::dbCursorForUpdate);
            lines.at(gone);
            lines.remove();
            Expense e;
            e.transDate = zenkaTDateTime(2026, 1, 1, 9, 0, 0);
            insert(e);
        }
    }
    for (int i = 0; i < sales / 3; i++) {
        SaleReturn r;
        r.so = made[size_t(below(int(made.size())))];
        r.transDate = zenkaTDateTime(2025, 2, 20 + below(8), 12, 0, 0);
        for (int k = 1 + below(2); k > 0; k--) {
            ReturnItem item;
            item.quantity = 1;
            item.product = product;
            r.returnItems.append(insert(item));
        }
        insert(r);
    }
    for (int i = 0; i < sales / 4; i++) {
        PurchaseOrder po;
        po.id = 1 + i;
        po.transDate = zenkaTDateTime(2025, 3, 1 + below(20), 10, 0, 0);
        po.so = made[size_t(below(int(made.size())))];
        po.cancel = below(3) == 0;
        PurchaseItem item;
        item.ordered = 1;
        item.product = product;
        po.purchaseItems.append(insert(item));
        insert(po);
    }
}

}  // namespace

// The same records stay, byte for byte, as with the purge that queried the returns and the
// purchase orders of each sale: the sales and everything that goes with them, seen from both
// sides of the cutoff, over shops of several seeds.
TEST_F(Purge, SameRecordsRemainAsWithOneQueryPerSale) {
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        fillShop(seed, 60);
        db.commit();
        const double cutoff = purgeCutoff(cutoffDay);
        const auto before = shopTest::wholeShop(db);
        purgeSalesOneByOne(cutoff);
        const auto expected = shopTest::wholeShop(db);
        db.rollback();
        ASSERT_EQ(shopTest::wholeShop(db), before);
        ASSERT_NE(expected, before);
        purgeRecords(purgeSales, cutoff);
        EXPECT_EQ(shopTest::wholeShop(db), expected);
        db.commit();
        EXPECT_TRUE(fileConsistent());
    }
}

// Stopped while it runs, by Esc, by 取消 or by the close box: every record stays as it was,
// nothing is locked, the counts stay and the window is as before the run; the progress and
// 取消 were shown meanwhile.
TEST_F(Purge, StoppedWhileRunningLeavesEveryRecord) {
    struct Way {
        const char* name;
        std::function<void(TSettingForm&)> stop;
    };
    const Way ways[] = {
        {"Esc",
         [](TSettingForm& form) {
             QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             form.dispatchKey(form.historyDate, esc);
         }},
        {"取消", [](TSettingForm& form) { form.purgeCancelButton->click(); }},
        {"close box", [](TSettingForm& form) { form.close(); }},
    };
    fillShop(7, 60);
    db.commit();
    const auto before = shopTest::wholeShop(db);
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        TSettingForm form(nullptr, db);
        form.historyDate->setDate(cutoffDay);
        form.PageControl1->setCurrentIndex(2);
        const QStringList counts = form.grid->rowCells(2);
        ASSERT_GT(counts[2].toInt(), 10);
        form.grid->setRow(2);
        form.purgeStep = std::chrono::microseconds(0);  // a record a step
        bool stopped = false, shown = false;
        QTimer watcher;
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            if (stopped || !form.isPurging() || form.ProgressBar1->value() < 10) return;
            shown = form.ProgressBar1->isVisibleTo(&form) && form.purgeCancelButton->isVisibleTo(&form) &&
                    !form.NoAction->isEnabled() && !form.PageControl1->isEnabled();
            stopped = true;
            way.stop(form);
        });
        watcher.start(0);
        runner.expectConfirm("清除" + counts[2] + "個銷售記錄嗎?", true);
        form.removeHistoryButtonClick();
        watcher.stop();
        EXPECT_TRUE(stopped);
        EXPECT_TRUE(shown);
        EXPECT_FALSE(form.isPurging());
        EXPECT_EQ(shopTest::wholeShop(db), before);
        EXPECT_EQ(form.grid->rowCells(2), counts);
        EXPECT_FALSE(form.ProgressBar1->isVisibleTo(&form));
        EXPECT_TRUE(form.NoAction->isEnabled());
        EXPECT_TRUE(form.PageControl1->isEnabled());
        // Not locked: another purge runs and commits.
        EXPECT_EQ(purgeRecords(purgeSales, purgeCutoff(QDate(2000, 1, 1))), 0);
        db.commit();
    }
    EXPECT_TRUE(fileConsistent());
    // Run to its end, it purges.
    TSettingForm form(nullptr, db);
    form.historyDate->setDate(cutoffDay);
    form.PageControl1->setCurrentIndex(2);
    const QString count = form.grid->cell(2, 2);
    form.grid->setRow(2);
    form.purgeStep = std::chrono::microseconds(0);
    runner.expectConfirm("清除" + count + "個銷售記錄嗎?", true);
    form.removeHistoryButtonClick();
    EXPECT_EQ(form.grid->cell(2, 2), "0");
    EXPECT_EQ(shopTest::countOf<SaleOrder>(), 60 - count.toInt());
    EXPECT_TRUE(fileConsistent());
}

// Once the commit begins, the window's thread only looks in on the commit's thread while that
// one writes the file back and flushes it: the window goes on repainting and reading keys, and
// Esc, 取消 and the close box no longer stop anything.
TEST_F(Purge, WindowTurnsWhileTheCommitWaitsForTheDisk) {
    fillShop(11, 40);
    db.commit();
    TSettingForm form(nullptr, db);
    form.historyDate->setDate(cutoffDay);
    form.PageControl1->setCurrentIndex(2);
    const QString count = form.grid->cell(2, 2);
    ASSERT_GT(count.toInt(), 5);
    form.grid->setRow(2);
    form.purgeStep = std::chrono::microseconds(0);
    int turns = 0;
    bool cancelOffered = true;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (!db.commitWaitsForDisk()) return;
        ++turns;
        cancelOffered = cancelOffered && form.purgeCancelAction->isEnabled();
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        form.dispatchKey(form.historyDate, esc);
        form.purgeCancelButton->click();
        form.close();
    });
    watcher.start(0);
    runner.expectConfirm("清除" + count + "個銷售記錄嗎?", true);
    form.removeHistoryButtonClick();
    watcher.stop();
    EXPECT_GT(turns, 0);
    EXPECT_FALSE(cancelOffered);
    EXPECT_EQ(form.grid->cell(2, 2), "0");
    EXPECT_EQ(shopTest::countOf<SaleOrder>(), 40 - count.toInt());
    db.rollback();  // nothing left to drop: the purge is committed
    EXPECT_EQ(shopTest::countOf<SaleOrder>(), 40 - count.toInt());
    EXPECT_TRUE(fileConsistent());
}

// The space of the purged records takes the records that come next: the file does not grow.
TEST_F(Purge, FreedSpaceTakesTheNextRecords) {
    fillShop(11, 400);
    db.commit();
    const double cutoff = purgeCutoff(QDate(2030, 1, 1));
    EXPECT_EQ(purgeRecords(purgeSales, cutoff), 400);
    db.commit();
    const qint64 size = QFileInfo(QString::fromStdString(folder.file())).size();
    fillShop(12, 400);
    db.commit();
    EXPECT_EQ(QFileInfo(QString::fromStdString(folder.file())).size(), size);
    EXPECT_TRUE(fileConsistent());
}

// 29 February one year back is 28 February.
TEST_F(Purge, LeapDayStartsOnTheTwentyEighth) {
    env.clock = QDateTime(QDate(2028, 2, 29), QTime(10, 0));
    TSettingForm form(nullptr, db);
    EXPECT_EQ(form.historyDate->date(), QDate(2027, 2, 28));
}
