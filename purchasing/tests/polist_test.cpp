// The purchase-order list and the order functions under it: the filters, new orders and
// changes with the numbers and the drawer balance they move, voids and restores with the
// stock, the cost, the drawer and a sale link.
#include "purchasefixture.h"
#include "../../platform/tests/pseudoterminal.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>

#include "datestamp.h"
#include "deviceports.h"
#include "drawerbalance.h"
#include "mainform.h"
#include "namedrecords.h"
#include "piform.h"
#include "poform.h"
#include "polistform.h"
#include "purchaseorders.h"
#include "settingform.h"
#include "solistform.h"
#include "ui/stringgrid.h"
#include "ui/stringgridview.h"

namespace {

class PurchaseOrderList : public PurchaseTest {
  protected:
    void SetUp() override {
        PurchaseTest::SetUp();
        ASSERT_TRUE(drawer.ready());
        setDevicePath("COM1", drawer.slavePath());
        changeSetting([](Setting& s) {
            s.cashier_port = drawerCom1;
            s.poID = 100;
        });
        {
            dbCursor<PurchaseOrderCategory> all(dbAnyCursor::dbCursorForUpdate);
            if (all.select() > 0) all.removeAll();
        }
        cashCategory = addOrderCategory("現金採購", "現金");
        change<PurchaseOrderCategory>(cashCategory, [](PurchaseOrderCategory& c) { c.cash = true; });
        chequeCategory = addOrderCategory("月結", "支票");
        tea = addProduct({"T001", 30, 6, 4, "烏龍茶葉特級高山茶", "4710000000019"});
        setBalance(1000);
    }
    void setBalance(double value) {
        dbCursor<Config> config(dbAnyCursor::dbCursorForUpdate);
        ASSERT_GT(config.select(), 0);
        config.get()->cash = value;
        config.update();
        database.commit();
    }
    int32_t poID() {
        dbCursor<Setting> settings;
        return settings.select() > 0 ? settings.get()->poID : -1;
    }
    dbReference<PurchaseOrder> findOrder(int32_t id) {
        int32_t bound = id;
        dbQuery query("id=");
        query.add(bound);
        dbCursor<PurchaseOrder> orders;
        return orders.select(query) > 0 ? orders.currentRef() : dbReference<PurchaseOrder>();
    }

    struct LineRow {
        float ordered, received, price;
    };
    // An order stored as the editor and the list leave it (the lines' stock not posted).
    dbReference<PurchaseOrder> addOrder(int32_t id, dbReference<PurchaseOrderCategory> category,
                                        const QDateTime& when, std::vector<LineRow> lines,
                                        const char* remark = "", bool cancel = false,
                                        dbReference<SaleOrder> so = {}) {
        PurchaseOrder order;
        order.id = id;
        order.category = category;
        order.transDate = stampOf(when);
        order.remark = text(remark);
        order.cancel = cancel;
        order.so = so;
        for (const LineRow& l : lines) {
            PurchaseItem item;
            item.ordered = l.ordered;
            item.quantity = l.received;
            item.price = l.price;
            item.product = tea;
            order.purchaseItems.append(insert(item));
        }
        const dbReference<PurchaseOrder> ref = insert(order);
        database.commit();
        return ref;
    }
    QStringList numbersShown(TPOListForm& list) {
        QStringList numbers;
        for (int row = 1; row < list.cells().rowCount(); ++row)
            numbers << list.cells().cell(TPOListForm::colNumber, row);
        return numbers;
    }
    void selectOrder(TPOListForm& list, int32_t id) {
        list.cells().setRow(list.cells().findRow(TPOListForm::colNumber, QString::number(id), 1));
    }
    // The editor's save, after edit.
    void answerEditor(std::function<void(TPOForm&)> edit) {
        runner.expect<TPOForm>([edit](TPOForm& f) {
            edit(f);
            f.saveActionExecute();
        });
    }
    void cancelEditor() {
        runner.expect<TPOForm>([](TPOForm& f) { f.cancelActionExecute(); });
    }
    static PurchaseItem lineOf(float ordered, float received, float price, dbReference<Product> p) {
        PurchaseItem line;
        line.ordered = ordered;
        line.quantity = received;
        line.price = price;
        line.product = p;
        return line;
    }

    PseudoTerminal drawer;
    dbReference<PurchaseOrderCategory> cashCategory, chequeCategory;
    dbReference<Product> tea;
};

TEST_F(PurchaseOrderList, FiltersAsATable) {
    const QDateTime now = env.clock;  // 2024-01-02 10:00
    const QDate today = now.date();
    addOrder(1, cashCategory, now.addSecs(-3600), {{2, 2, 10}});
    addOrder(2, chequeCategory, QDateTime(today.addDays(-30), QTime(0, 0)), {{1, 1, 3}}, "O'BRIEN 100%");
    addOrder(3, chequeCategory, QDateTime(today.addDays(-31), QTime(12, 0)), {{5, 2, 1}});
    addOrder(4, cashCategory, QDateTime(today.addDays(-60), QTime(9, 0)), {{5, 0, 1}}, "", true);
    addOrder(5, cashCategory, QDateTime(today, QTime(23, 59, 59, 500)), {{3, 3, 10.4f}, {1, 0, 2}}, "", true);

    TPOListForm list(nullptr);
    EXPECT_EQ(list.windowTitle(), "採購貨品列表");
    EXPECT_EQ(numbersShown(list), QStringList({"5", "1", "2"})) << "30 days and today, newest first";
    EXPECT_EQ(list.statusPanel->text(), "顯示貨品數量: 3");
    EXPECT_EQ(list.cells().rowCells(1).mid(1),
              QStringList({"2024/01/02", "現金採購", "5", "非供應商", "4", "3", "33.20", "是"}));

    struct Case {
        int state;
        int category;
        const char* id;
        const char* remark;
        QStringList shown;
    };
    const Case cases[] = {
        {TPOListForm::showValid, 0, "", "", {"1", "2"}},
        {TPOListForm::showVoided, 0, "", "", {"5"}},
        {TPOListForm::showAll, 2, "", "", {"2"}},
        {TPOListForm::showAll, 0, " 1 ", "", {"1"}},
        {TPOListForm::showAll, 0, "", "'BRIEN 100%", {"2"}},
        {TPOListForm::showAll, 0, "", "' OR '1'='1", {}},
        // Short of a received quantity: whatever the range, category, number and remark; a
        // voided order (4, 5) will never be received, so it is not short.
        {TPOListForm::showNotReceived, 2, "777", "NOTHING", {"3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id) + c.remark + std::to_string(c.state));
        list.cancel->setCurrentIndex(c.state);
        list.category->setCurrentIndex(c.category);
        list.id->setText(c.id);
        list.remark->setText(c.remark);
        list.searchButtonClick();
        EXPECT_EQ(numbersShown(list), c.shown);
    }

    // A number that is not whole is refused and the list stays.
    list.cancel->setCurrentIndex(TPOListForm::showAll);
    list.remark->clear();
    list.id->setText("1.5");
    runner.expectMessage("採購單編號必須是整數.");
    QTest::keyClick(list.id, Qt::Key_Return);
    EXPECT_EQ(numbersShown(list), QStringList({"3"}));

    // The print's third header line: the range and the sums of the rows shown.
    GridReport printed;
    setGridReportPreview([&](QWidget*, const GridReport& report) { printed = report; });
    list.printActionExecute();
    setGridReportPreview(nullptr);
    EXPECT_EQ(printed.subtitle, "採購貨品列表");
    EXPECT_EQ(printed.subtitle2, "由 2023/12/03 至 2024/01/02   總數量: 5   總金額: 5.00");
    EXPECT_EQ(printed.y, 150);
    EXPECT_EQ(printed.lastTextCol, TPOListForm::colSupplier);
}

TEST_F(PurchaseOrderList, NewOrdersTakeTheirNumberAndTheirCash) {
    addOrder(50, chequeCategory, env.clock, {{1, 1, 1}});
    struct Case {
        int32_t poIDBefore;
        const char* typed;
        int32_t poIDAfter;
        dbReference<PurchaseOrderCategory>* category;
        double balanceAfter;
        const char* drawerBytes;
    };
    const Case cases[] = {
        {100, "120", 121, &cashCategory, 1000 - 3 * 10.4, "\x07"},
        {100, "90", 100, &chequeCategory, 1000, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        setBalance(1000);
        changeSetting([&](Setting& s) { s.poID = c.poIDBefore; });
        database.commit();
        TPOListForm list(nullptr);
        answerEditor([&](TPOForm& f) {
            EXPECT_EQ(f.id->text(), "100");
            f.category->setCurrentIndex(rowOfRecord(*c.category));
            f.id->setText(c.typed);
            ASSERT_TRUE(f.addPurchaseLine(lineOf(3, 0, 10.4f, tea)));
        });
        list.insertActionExecute();
        EXPECT_EQ(poID(), c.poIDAfter);
        EXPECT_NEAR(drawerBalance(), c.balanceAfter, 1e-4);
        EXPECT_EQ(drawer.written(), c.drawerBytes);
        EXPECT_TRUE(list.cells().findRow(TPOListForm::colNumber, c.typed, 1) > 0);
    }

    // A number in use: refused, the editor shown again; its cancel stores nothing.
    TPOListForm list(nullptr);
    answerEditor([&](TPOForm& f) {
        f.id->setText("50");
        ASSERT_TRUE(f.addPurchaseLine(lineOf(2, 2, 5, tea)));
    });
    runner.expectMessage("採購編號已存在");
    cancelEditor();
    list.insertActionExecute();
    EXPECT_EQ(countOf<PurchaseOrder>(), 3);
    EXPECT_DOUBLE_EQ(recordOf(tea).totalQuantity, 30) << "the editor's posting rolled back";
}

TEST_F(PurchaseOrderList, ChangesMoveTheDrawerByWhatTheStoredLinesAmountTo) {
    struct Case {
        const char* name;
        std::function<void(TPOForm&)> edit;
        double balanceMove;
        const char* drawerBytes;
    };
    const Case cases[] = {
        {"100 to 80",
         [this](TPOForm& f) {
             f.itemList->setRow(1);
             runner.expect<TPIForm>([](TPIForm& d) {
                 d.ordered->setText("8");
                 d.quantity->setText("8");
                 d.YesActionExecute();
             });
             f.updateItemButtonClick();
         },
         20, "\x07"},
        {"the remark alone", [](TPOForm& f) { f.remark->setPlainText("改了備註"); }, 0, ""},
        {"to a category without cash",
         [this](TPOForm& f) { f.category->setCurrentIndex(rowOfRecord(chequeCategory)); }, 100, "\x07"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setBalance(1000);
        {
            dbCursor<PurchaseOrder> all(dbAnyCursor::dbCursorForUpdate);
            if (all.select() > 0) all.removeAll();
        }
        addOrder(7, cashCategory, env.clock, {{10, 10, 10}});
        addOrder(8, cashCategory, env.clock.addSecs(-60), {{1, 1, 1}});
        TPOListForm list(nullptr);
        selectOrder(list, 7);
        answerEditor(c.edit);
        list.updateActionExecute();
        EXPECT_NEAR(drawerBalance(), 1000 + c.balanceMove, 1e-9);
        EXPECT_EQ(drawer.written(), c.drawerBytes);
        const int row = list.cells().findRow(TPOListForm::colNumber, "7", 1);
        ASSERT_GT(row, 0);
        EXPECT_EQ(list.cells().cell(TPOListForm::colAmount, row), c.balanceMove == 20 ? "80.00" : "100.00");
    }

    // Another order's number is refused; keeping its own is not looked up.
    TPOListForm list(nullptr);
    selectOrder(list, 7);
    answerEditor([](TPOForm& f) { f.id->setText("8"); });
    runner.expectMessage("採購編號已存在");
    answerEditor([](TPOForm& f) { f.id->setText("7"); });
    list.updateActionExecute();
    EXPECT_EQ(countOf<PurchaseOrder>(), 2);

    // A voided order cannot be changed.
    runner.expectConfirm("注銷採購編號 '7' 嗎?", true);
    list.deleteActionExecute();
    selectOrder(list, 7);
    runner.expectMessage("不能更改已注銷的採購記錄.");
    list.updateActionExecute();
}

TEST_F(PurchaseOrderList, VoidsGiveBackStockCostAndCash) {
    // Void of 10 received at 5: from 30 at 6 leaves 20 at 6.5; from exactly 10, nothing at
    // the purchase price.
    struct Case {
        double stock, cost;
        double stockAfter, costAfter;
    };
    for (const Case& c : {Case{30, 6, 20, 6.5}, Case{10, 6, 0, 4}}) {
        SCOPED_TRACE(c.stock);
        setStock(tea, c.stock, c.cost);
        const dbReference<PurchaseOrder> order = addOrder(9, chequeCategory, env.clock, {{10, 10, 5}});
        EXPECT_FALSE(voidPurchaseOrder(order));
        EXPECT_DOUBLE_EQ(recordOf(tea).totalQuantity, c.stockAfter);
        EXPECT_NEAR(recordOf(tea).averagePrice, c.costAfter, 1e-9);
        EXPECT_TRUE(recordOf(order).cancel);
        database.rollback();
    }

    // A cash order partly received: the whole ordered amount comes back, and the drawer opens.
    setStock(tea, 30, 6);
    addOrder(11, cashCategory, env.clock, {{10, 4, 10}});
    TPOListForm list(nullptr);
    selectOrder(list, 11);
    runner.expectConfirm("注銷採購編號 '11' 嗎?", false);
    list.deleteActionExecute();
    EXPECT_DOUBLE_EQ(drawerBalance(), 1000);
    runner.expectConfirm("注銷採購編號 '11' 嗎?", true);
    list.deleteActionExecute();
    EXPECT_DOUBLE_EQ(drawerBalance(), 1100);
    EXPECT_EQ(drawer.written(), "\x07");
    EXPECT_DOUBLE_EQ(recordOf(tea).totalQuantity, 26);
    selectOrder(list, 11);
    EXPECT_EQ(list.cells().cell(TPOListForm::colCancel, list.cells().row()), "是");

    // Restored: stock, cost and balance as before the void.
    runner.expectConfirm("採購編號 '11'已注銷, 取消注銷嗎?.", true);
    list.deleteActionExecute();
    EXPECT_DOUBLE_EQ(drawerBalance(), 1000);
    EXPECT_DOUBLE_EQ(recordOf(tea).totalQuantity, 30);
    EXPECT_NEAR(recordOf(tea).averagePrice, 6, 1e-6);
    EXPECT_EQ(drawer.written(), "\x07");
}

// The editor open on an order while another window voids or purges the order, or voids or
// purges the sale it was bought for: the save says why it cannot be made, writes nothing of
// the window, and leaves stock, cost and drawer as the other window left them. Ledger by
// hand: tea 30 at 6, the drawer at 1000; order 7 (cash) has 10 received at 10, bought for
// sale 801 of 2 teas at 400. Its void takes the 10 out again at 10 (20 at 4) and gives the
// 100 back; the sale's void brings its 2 back; a purge moves nothing.
TEST_F(PurchaseOrderList, ASaveAfterAnotherWindowTookTheOrderAwaySaysWhy) {
    enum Meanwhile { orderVoided, orderPurged, saleVoided, salePurged };
    struct Case {
        const char* what;
        Meanwhile meanwhile;
        const char* message;
        double stock, cost, drawer;
    };
    const Case cases[] = {
        {"order voided", orderVoided, "不能更改已注銷的採購記錄.", 20, 4, 1100},
        {"order purged", orderPurged, "這採購單已被刪除, 不能儲存.", 30, 6, 1000},
        {"its sale voided", saleVoided, "這採購單連結的銷售已注銷或清除, 不能儲存.", 32, -1, 1000},
        {"its sale purged", salePurged, "這採購單連結的銷售已注銷或清除, 不能儲存.", 30, 6, 1000},
    };
    const QDateTime lastWeek = env.clock.addDays(-7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            dbCursor<PurchaseOrder> orders(dbAnyCursor::dbCursorForUpdate);
            if (orders.select() > 0) orders.removeAll();
            dbCursor<SaleOrder> sales(dbAnyCursor::dbCursorForUpdate);
            if (sales.select() > 0) sales.removeAll();
        }
        setStock(tea, 30, 6);
        const dbReference<SaleOrder> sale = addSale(801, {{tea, 2, 400}});
        change<SaleOrder>(sale, [&](SaleOrder& s) { s.transDate = stampOf(lastWeek); });
        const dbReference<PurchaseOrder> order = addOrder(7, cashCategory, lastWeek, {{10, 10, 10}}, "", false, sale);
        setBalance(1000);

        TPOListForm list(nullptr);
        list.fromDate->setDate(lastWeek.date());
        list.searchButtonClick();
        selectOrder(list, 7);
        answerEditor([&](TPOForm& f) {
            switch (c.meanwhile) {
                case orderVoided: {
                    TPOListForm other(nullptr);
                    other.fromDate->setDate(lastWeek.date());
                    other.searchButtonClick();
                    selectOrder(other, 7);
                    runner.expectConfirm("注銷採購編號 '7' 嗎?", true);
                    runner.expectConfirm("這採購編號 '7' 有銷售編號 '801' 連結, 注銷後會刪除這連結, 注銷嗎?", true);
                    other.deleteActionExecute();
                    break;
                }
                case saleVoided: {
                    TSOListForm sales(nullptr);
                    sales.fromDate->setDate(lastWeek.date());
                    sales.searchButtonClick();
                    sales.cells().setRow(sales.cells().findRow(TSOListForm::colNumber, "801", 1));
                    runner.expectConfirm("注銷銷售編號 '801' 嗎?", true);
                    runner.expectConfirm("這銷售編號 '801' 有採購編號 '7' 連結, 注銷後會刪除這連結, 注銷嗎?", true);
                    sales.deleteActionExecute();
                    break;
                }
                case orderPurged:
                case salePurged: {
                    const bool orders = c.meanwhile == orderPurged;
                    TSettingForm settings(nullptr, database);
                    settings.historyDate->setDate(env.clock.date().addDays(-1));
                    settings.PageControl1->setCurrentIndex(2);
                    settings.grid->setRow(orders ? 1 : 2);
                    runner.expectConfirm(orders ? "清除1個採購記錄嗎?" : "清除1個銷售記錄嗎?", true);
                    settings.removeHistoryButtonClick();
                    break;
                }
            }
            f.remark->setPlainText("另一個視窗之後");
            runner.expectMessage(QString::fromUtf8(c.message));
        });
        list.updateActionExecute();
        database.rollback();

        EXPECT_DOUBLE_EQ(recordOf(tea).totalQuantity, c.stock);
        if (c.cost >= 0) {
            EXPECT_NEAR(recordOf(tea).averagePrice, c.cost, 1e-9);
        }
        EXPECT_NEAR(drawerBalance(), c.drawer, 1e-9);
        if (isLiveRecordOf(order)) {
            const PurchaseOrder after = recordOf(order);
            EXPECT_STREQ(after.remark, "") << "nothing of the window written";
            EXPECT_EQ(after.cancel, c.meanwhile == orderVoided);
            EXPECT_TRUE(after.so.isNull()) << "the dropped link stays dropped";
        }
    }
}

// One order received in full from two windows, the inner one saved first or last: the 10
// come into stock once (30 at 6 and 10 at 10: 40 at 7) and the drawer stays where the order
// left it.
TEST_F(PurchaseOrderList, ReceivedInFullFromTwoWindowsComesInOnce) {
    for (const bool innerFirst : {true, false}) {
        SCOPED_TRACE(innerFirst ? "the other window first" : "this window first");
        {
            dbCursor<PurchaseOrder> orders(dbAnyCursor::dbCursorForUpdate);
            if (orders.select() > 0) orders.removeAll();
        }
        setStock(tea, 30, 6);
        const dbReference<PurchaseOrder> order = addOrder(7, cashCategory, env.clock, {{10, 0, 10}});
        setBalance(1000);
        auto receiveAll = [this](TPOForm& f) {
            runner.expectConfirm("是否全數採購數量存入嗎?", true);
            f.inAllButtonClick();
        };
        TPOListForm list(nullptr);
        selectOrder(list, 7);
        answerEditor([&](TPOForm& f) {
            if (!innerFirst) receiveAll(f);
            TPOListForm other(nullptr);
            selectOrder(other, 7);
            answerEditor(receiveAll);
            other.updateActionExecute();
            if (innerFirst) receiveAll(f);
        });
        list.updateActionExecute();
        database.rollback();
        EXPECT_DOUBLE_EQ(recordOf(tea).totalQuantity, 40);
        EXPECT_NEAR(recordOf(tea).averagePrice, 7, 1e-9);
        EXPECT_NEAR(drawerBalance(), 1000, 1e-9);
        dbCursor<PurchaseItem> lines;
        EXPECT_FLOAT_EQ(lines.at(recordOf(order).purchaseItems[0])->quantity, 10);
    }
}

TEST_F(PurchaseOrderList, VoidThenRestoreLeavesEverythingAsItWas) {
    decimalLength = 0;  // the drawer pays the lines as they show at 0 decimals
    struct Case {
        dbReference<PurchaseOrderCategory>* category;
        std::vector<LineRow> lines;
        double cash;
    };
    const Case cases[] = {
        {&cashCategory, {{3, 3, 10.4f}}, 31},                        // 31.2
        {&cashCategory, {{4, 1, 7.77f}, {2, 2, 0.35f}}, 31 + 1},     // 31.08 and 0.7
        {&chequeCategory, {{5, 5, 123.45f}}, 0},
    };
    for (const Case& c : cases) {
        setStock(tea, 75.5, 33.3);  // enough stock that every void leaves some, at a cost above 0
        PurchaseOrder order;
        order.id = 300;
        order.category = *c.category;
        order.remark = text("");
        for (const LineRow& l : c.lines) order.purchaseItems.append(insert(lineOf(l.ordered, l.received, l.price, tea)));
        const PurchaseOrderStored stored = insertPurchaseOrder(order);
        ASSERT_FALSE(stored.order.isNull());
        EXPECT_NEAR(drawerBalance(), 1000 - c.cash, 1e-4);
        const Product before = recordOf(tea);
        EXPECT_EQ(voidPurchaseOrder(stored.order), c.cash != 0);
        EXPECT_NEAR(drawerBalance(), 1000, 1e-4);
        EXPECT_EQ(unvoidPurchaseOrder(stored.order), c.cash != 0);
        EXPECT_NEAR(drawerBalance(), 1000 - c.cash, 1e-4);
        EXPECT_NEAR(recordOf(tea).totalQuantity, before.totalQuantity, 1e-9);
        EXPECT_NEAR(recordOf(tea).averagePrice, before.averagePrice, 1e-6);
        database.rollback();
    }
}

TEST_F(PurchaseOrderList, ALinkedVoidAsksTwiceAndDropsTheLink) {
    // The order gave the sale's 3 units back into stock; its void takes them out again.
    const dbReference<SaleOrder> sale = addSale(801, {{tea, 3, 4.5f}});
    addOrder(12, chequeCategory, env.clock, {{3, 0, 5}}, "", false, sale);
    setStock(tea, 33, 6.2);
    database.commit();
    TPOListForm list(nullptr);
    selectOrder(list, 12);
    runner.expectConfirm("注銷採購編號 '12' 嗎?", true);
    runner.expectConfirm("這採購編號 '12' 有銷售編號 '801' 連結, 注銷後會刪除這連結, 注銷嗎?", false);
    list.deleteActionExecute();
    EXPECT_FALSE(recordOf(findOrder(12)).cancel) << "No to the link changes nothing";
    EXPECT_EQ(recordOf(findOrder(12)).so, sale);

    runner.expectConfirm("注銷採購編號 '12' 嗎?", true);
    runner.expectConfirm("這採購編號 '12' 有銷售編號 '801' 連結, 注銷後會刪除這連結, 注銷嗎?", true);
    list.deleteActionExecute();
    const PurchaseOrder voided = recordOf(findOrder(12));
    EXPECT_TRUE(voided.cancel);
    EXPECT_TRUE(voided.so.isNull());
    EXPECT_DOUBLE_EQ(recordOf(tea).totalQuantity, 30);
    EXPECT_NEAR(recordOf(recordOf(sale).saleItems[0]).averagePrice, 6.2, 1e-6);

    // Restored, the order has no link to find the sale by again.
    runner.expectConfirm("採購編號 '12'已注銷, 取消注銷嗎?.", true);
    list.deleteActionExecute();
    EXPECT_TRUE(recordOf(findOrder(12)).so.isNull());
}

// A cash order made from a sale of 2 through the editor's 選擇銷售 (nothing received), the
// sales up to that day purged through the settings window's 清除, then the order voided from
// the list: the void takes back the 2 units the link put in, exactly as without the purge.
// The shop's own arithmetic: 48 on hand at 410 after the sale (whose line is costed 400); the
// link brings 2 back at 400, (48 x 410 + 2 x 400) / 50 = 409.6, and costs the sale line at
// the 410 the order pays; the void takes the 2 out and leaves the cost; the drawer pays
// 2 x 410 = 820 at the save and gets it back at the void.
TEST_F(PurchaseOrderList, APurgedSaleLinkIsStillTakenBackByTheVoid) {
    changeSetting([](Setting& s) { s.inPO = false; });
    for (const bool purge : {true, false}) {
        SCOPED_TRACE(purge ? "purged" : "not purged");
        const int32_t saleNumber = purge ? 901 : 902;
        const int32_t orderNumber = poID();
        const dbReference<SaleOrder> sale = addSale(saleNumber, {{tea, 2, 400}});
        change<SaleOrder>(sale, [&](SaleOrder& s) { s.transDate = stampOf(env.clock.addDays(-3)); });
        setStock(tea, 48, 410);
        setBalance(1000);

        TPOListForm list(nullptr);
        answerEditor([&](TPOForm& f) {
            f.category->setCurrentIndex(0);  // 現金採購
            runner.expect<TSOListForm>([&](TSOListForm& sales) {
                sales.fromDate->setDate(env.clock.date().addDays(-10));
                sales.searchButtonClick();
                sales.cells().setRow(sales.cells().findRow(TSOListForm::colNumber, QString::number(saleNumber), 1));
                sales.setModalResult(mrOk);
            });
            f.selectSOButtonClick();
            EXPECT_EQ(f.so->text(), QString::number(saleNumber));
        });
        list.insertActionExecute();
        const dbReference<PurchaseOrder> order = findOrder(orderNumber);
        ASSERT_FALSE(order.isNull());
        EXPECT_EQ(recordOf(order).so, sale);
        EXPECT_DOUBLE_EQ(recordOf(tea).totalQuantity, 50) << "the sale's 2 back";
        EXPECT_NEAR(recordOf(tea).averagePrice, 409.6, 1e-9);
        EXPECT_NEAR(drawerBalance(), 180, 1e-9);

        if (purge) {
            TSettingForm settings(nullptr, database);
            settings.historyDate->setDate(env.clock.date().addDays(-1));
            settings.PageControl1->setCurrentIndex(2);  // 清除
            settings.grid->setRow(2);                   // 銷售記錄
            runner.expectConfirm("清除1個銷售記錄嗎?", true);
            settings.removeHistoryButtonClick();
            EXPECT_FALSE(isLiveRecordOf(sale));
            EXPECT_TRUE(recordOf(order).so.isNull()) << "the link goes with the sale";
            EXPECT_DOUBLE_EQ(recordOf(tea).totalQuantity, 50) << "a purge moves no stock";
        }

        list.searchButtonClick();
        selectOrder(list, orderNumber);
        runner.expectConfirm(QStringLiteral("注銷採購編號 '%1' 嗎?").arg(orderNumber), true);
        if (!purge)
            runner.expectConfirm(QStringLiteral("這採購編號 '%1' 有銷售編號 '%2' 連結, 注銷後會刪除這連結, 注銷嗎?")
                                     .arg(orderNumber)
                                     .arg(saleNumber),
                                 true);
        list.deleteActionExecute();
        EXPECT_TRUE(recordOf(order).cancel);
        EXPECT_DOUBLE_EQ(recordOf(tea).totalQuantity, 48) << "the 2 the link put in taken back";
        EXPECT_NEAR(recordOf(tea).averagePrice, 409.6, 1e-9);
        EXPECT_NEAR(drawerBalance(), 1000, 1e-9);

        // Restored, it is an order that received nothing, as after a void of a linked order.
        selectOrder(list, orderNumber);
        runner.expectConfirm(QStringLiteral("採購編號 '%1'已注銷, 取消注銷嗎?.").arg(orderNumber), true);
        list.deleteActionExecute();
        EXPECT_DOUBLE_EQ(recordOf(tea).totalQuantity, 48);
        EXPECT_NEAR(drawerBalance(), 180, 1e-9);
    }
}

// After the purge the order reopened from the list goes on as its link did: 全數存入 and a
// new price move no stock, the ordered quantity stays locked, and 減 on a line gives out the
// units its link brought back at the cost the sale line had.
TEST_F(PurchaseOrderList, AnOrderReopenedAfterItsSaleWasPurgedKeepsWhatItsLinkPutIn) {
    changeSetting([](Setting& s) { s.inPO = false; });
    const dbReference<Product> cup = addProduct({"C001", 10, 20, 22, "白瓷茶杯連蓋六件裝禮盒", "4710000000026"});
    const dbReference<SaleOrder> sale = addSale(903, {{tea, 2, 400}, {cup, 3, 18}});
    change<SaleOrder>(sale, [&](SaleOrder& s) { s.transDate = stampOf(env.clock.addDays(-3)); });
    setStock(tea, 48, 410);
    setStock(cup, 10, 20);
    database.commit();
    const int32_t orderNumber = poID();
    TPOListForm list(nullptr);
    answerEditor([&](TPOForm& f) {
        f.category->setCurrentIndex(1);  // 月結
        runner.expect<TSOListForm>([&](TSOListForm& sales) {
            sales.fromDate->setDate(env.clock.date().addDays(-10));
            sales.searchButtonClick();
            sales.cells().setRow(sales.cells().findRow(TSOListForm::colNumber, "903", 1));
            sales.setModalResult(mrOk);
        });
        f.selectSOButtonClick();
    });
    list.insertActionExecute();
    const dbReference<PurchaseOrder> order = findOrder(orderNumber);
    ASSERT_FALSE(order.isNull());
    // 3 cups back at 18 into 10 at 20: 13 at (200 + 54) / 13.
    EXPECT_DOUBLE_EQ(recordOf(tea).totalQuantity, 50);
    EXPECT_DOUBLE_EQ(recordOf(cup).totalQuantity, 13);
    const double cupCost = 254.0 / 13;
    EXPECT_NEAR(recordOf(cup).averagePrice, cupCost, 1e-9);

    TSettingForm settings(nullptr, database);
    settings.historyDate->setDate(env.clock.date().addDays(-1));
    settings.PageControl1->setCurrentIndex(2);
    settings.grid->setRow(2);
    runner.expectConfirm("清除1個銷售記錄嗎?", true);
    settings.removeHistoryButtonClick();
    ASSERT_FALSE(isLiveRecordOf(sale));

    list.searchButtonClick();
    selectOrder(list, orderNumber);
    runner.expect<TPOForm>([&](TPOForm& f) {
        EXPECT_TRUE(f.so->text().isEmpty());
        runner.expectConfirm("是否全數採購數量存入嗎?", true);
        f.inAllButtonClick();
        EXPECT_DOUBLE_EQ(recordOf(tea).totalQuantity, 50) << "received in full, but the link brought them";
        EXPECT_DOUBLE_EQ(recordOf(cup).totalQuantity, 13);
        // The tea line at a new price: no stock moves, the ordered quantity cannot change.
        f.itemList->setRow(1);
        runner.expect<TPIForm>([](TPIForm& d) {
            EXPECT_FALSE(d.ordered->isEnabled());
            d.price->setText("420");
            d.YesActionExecute();
        });
        f.updateItemButtonClick();
        EXPECT_DOUBLE_EQ(recordOf(tea).totalQuantity, 50);
        EXPECT_NEAR(recordOf(tea).averagePrice, 409.6, 1e-9);
        // The cup line removed: its 3 go out at the 18 the sale line had (costed at the
        // order's price, the cup's average before the link: 20): (254 - 60) / 10.
        f.itemList->setRow(2);
        runner.expectConfirm("刪除貨品 '白瓷茶杯連蓋六件裝禮盒' 嗎?", true);
        f.deleteItemButtonClick();
        EXPECT_DOUBLE_EQ(recordOf(cup).totalQuantity, 10);
        EXPECT_NEAR(recordOf(cup).averagePrice, 19.4, 1e-6);
        f.saveActionExecute();
    });
    list.updateActionExecute();
    EXPECT_EQ(recordOf(order).purchaseItems.length(), 1u);

    // The void takes the tea the link brought back.
    runner.expectConfirm(QStringLiteral("注銷採購編號 '%1' 嗎?").arg(orderNumber), true);
    list.deleteActionExecute();
    EXPECT_DOUBLE_EQ(recordOf(tea).totalQuantity, 48);
    EXPECT_NEAR(recordOf(tea).averagePrice, 409.6, 1e-9);
}

TEST_F(PurchaseOrderList, MainMenuF4OpensTheListWithTheEmployeesRights) {
    TMainForm main(nullptr);
    main.addRights = 1 << 1;
    main.updateRights = 0;
    main.deleteRights = 1 << 1;
    runner.expect<TPOListForm>([](TPOListForm& list) {
        EXPECT_TRUE(list.insertAction->isEnabled());
        EXPECT_FALSE(list.updateAction->isEnabled());
        EXPECT_TRUE(list.deleteAction->isEnabled());
        QTest::keyClick(list.grid, Qt::Key_Escape);
    });
    QTest::keyClick(&main, Qt::Key_F4);
    EXPECT_EQ(runner.shownCount(), 1);
}

// A sale of two equal lines linked to an order of two lines: the void takes each sale line's
// units out once and costs both at the average; a line whose record is gone and whose id
// now names a record of another table counts in no figure of the list.
TEST_F(PurchaseOrderList, AVoidTakesEqualSaleLinesOnceAndAReusedLineIdIsGone) {
    const dbReference<SaleOrder> sale = addSale(802, {{tea, 3, 5}, {tea, 3, 7}});
    const auto order = addOrder(13, chequeCategory, env.clock, {{3, 0, 5}, {3, 0, 7}}, "", false, sale);
    setStock(tea, 36, 6);
    database.commit();
    ASSERT_FALSE(voidPurchaseOrder(order));
    EXPECT_DOUBLE_EQ(recordOf(tea).totalQuantity, 30);
    for (size_t i = 0; i < 2; ++i)
        EXPECT_NEAR(recordOf(recordOf(sale).saleItems[i]).averagePrice, 6, 1e-6) << "sale line " << i;

    const auto kept = addOrder(14, chequeCategory, env.clock, {{2, 1, 10}, {4, 4, 20}});
    const dbReference<PurchaseItem> gone = recordOf(kept).purchaseItems[1];
    {
        dbCursor<PurchaseItem> lines(dbAnyCursor::dbCursorForUpdate);
        lines.at(gone);
        lines.remove();
    }
    database.commit();
    const dbReference<Supplier> reused = addSupplier("S9", "新供應商");
    database.commit();
    ASSERT_EQ(reused.objectId(), gone.objectId()) << "the freed id goes to the next record";
    TPOListForm list(nullptr);
    const int row = list.cells().findRow(TPOListForm::colNumber, "14", 1);
    ASSERT_GT(row, 0);
    EXPECT_EQ(list.cells().cell(TPOListForm::colOrdered, row), "2");
    EXPECT_EQ(list.cells().cell(TPOListForm::colReceived, row), "1");
    EXPECT_EQ(list.cells().cell(TPOListForm::colAmount, row), "20.00");
}

}  // namespace
