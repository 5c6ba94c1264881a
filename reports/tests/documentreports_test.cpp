// The line-by-line lists of the report window as golden grids on a small shop: purchase
// detail, ordered but not received, return detail, deliveries, a customer's monthly
// statement and the expiry list.
#include "reportfixture.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "customerlistform.h"
#include "reportform.h"
#include "shareddialogs.h"
#include "ui/stringgridview.h"

using namespace reportTest;

namespace {

// Each test starts with three products in one category, committed in SetUp. The helpers add
// deliveries and expiry dates without committing, open a report window and press its commands.
class DocumentReports : public ReportFixture {
  protected:
    void SetUp() override {
        ReportFixture::SetUp();
        const auto drinks = productCategory("飲品");
        tea = product("4710000000017", "特級阿里山高山烏龍茶葉禮盒裝六百公克", drinks);
        cookie = product("4710000000024", "手工黑糖蜂蜜蛋捲家庭號禮盒", drinks);
        water = product("4710000000031", "礦泉水", drinks);
        database.commit();
    }

    // Each call inserts a fresh delivery category named by the cash flag, and every delivery is
    // dated 2026-03-03. The balance goes into the cash field, which the report shows under the
    // cash column or the next one depending on the category.
    dbReference<Delivery> delivery(int32_t id, dbReference<SaleOrder> so, bool cashCategory, float deposit,
                                   float balance, zenkaTDateTime completed) {
        DeliveryCategory dc;
        dc.name = texts.add(cashCategory ? "現金" : "月結");
        dc.cash = cashCategory;
        Delivery d;
        d.id = id;
        d.transDate = at(2026, 3, 3);
        d.completeDate = completed;
        d.deposit = deposit;
        d.cash = balance;
        d.so = so;
        d.category = insert(dc);
        return insert(d);
    }

    // The expiry is written through an update cursor; the test's commit persists it.
    void expires(dbReference<Customer> c, zenkaTDateTime when) {
        dbCursor<Customer> customers(dbAnyCursor::dbCursorForUpdate);
        customers.at(c)->expireDate = when;
        customers.update();
    }

    // The window over 2026-03-01 to 03-05 (the last day to its last millisecond).
    std::unique_ptr<TReportForm> window() {
        auto form = std::make_unique<TReportForm>(nullptr);
        form->fromDate->setValue(at(2026, 3, 1));
        return form;
    }
    // The ASSERTs end click early on a missing or disabled command, so nothing is pressed and the
    // test records the failure.
    static void click(TReportForm& form, const char* caption) {
        QPushButton* b = form.commandButton(QString::fromUtf8(caption));
        ASSERT_NE(b, nullptr);
        ASSERT_TRUE(b->isEnabled());
        b->click();
    }

    // The monthly statement, its customer picked in the customer list.
    void runStatement(TReportForm& form, dbReference<Customer> chosen) {
        // The handler is registered before the click because the customer list opens during it. It
        // selects the row whose column 0 holds the customer's object id, then confirms.
        runner.expect<TCustomerListForm>([chosen](TCustomerListForm& list) {
            StringGrid& g = list.cells();
            for (int r = 1; r < g.rowCount(); ++r)
                if (g.cell(0, r).toUInt() == chosen.objectId()) g.setRow(r);
            list.setModalResult(mrOk);
        });
        click(form, "月結單");
    }

    dbReference<Product> tea, cookie, water;
};

TEST_F(DocumentReports, PurchaseDetailByDateAndBySupplierAtBothDecimals) {
    const auto supplier1 = supplier("S1", "大華貿易有限公司");
    // Each line is product, ordered, received and unit price. Order 501 comes to 125 + 21.75 + 10
    // = 156.75, with 15.50 ordered and 12.50 received. Adding order 502 gives grand totals of
    // 257.15, 16.50 and 13.50.
    purchaseOrder(501, at(2026, 3, 2, 9), {{tea, 10, 10, 12.5f}, {cookie, 3, 0, 7.25f}, {water, 2.5f, 2.5f, 4}}, supplier1);
    purchaseOrder(502, at(2026, 3, 3, 9), {{tea, 1, 1, 100.4f}});
    purchaseOrder(503, at(2026, 3, 3, 10), {{tea, 9, 9, 1}}, supplier1, true);  // voided
    purchaseOrder(504, at(2026, 2, 1), {{tea, 9, 9, 1}}, supplier1);            // before the range
    database.commit();

    // At 0 decimals prices and amounts round (7.25 to 7, 21.75 to 22, 13.50 to 14), while the line
    // and order quantities keep two places. The 由 and 至 cells take the first and last order
    // numbers in the listed order.
    struct Case {
        int decimals;
        bool byDate;
        QStringList rows;
    } cases[] = {
        {2, true,
         {"2026/03/02|501|大華貿易有限公司|4710000000017|特級阿里山高山烏龍茶葉禮盒裝六百公克|12.50|10|10|125.00",
          "|||4710000000024|手工黑糖蜂蜜蛋捲家庭號禮盒|7.25|3|0|21.75",
          "|||4710000000031|礦泉水|4.00|2.50|2.50|10.00",
          "|||||總數|15.50|12.50|156.75",
          "",
          "2026/03/03|502|非供應商|4710000000017|特級阿里山高山烏龍茶葉禮盒裝六百公克|100.40|1|1|100.40",
          "|||||總數|1|1|100.40",
          "",
          "",
          "",
          "|||||||總金額: |257.15",
          "採購編號:|||||||總數量: |16.50",
          "由:|501|至|502||||總存入: |13.50"}},
        {0, false,
         {"2026/03/03|502|非供應商|4710000000017|特級阿里山高山烏龍茶葉禮盒裝六百公克|100|1|1|100",
          "|||||總數|1|1|100",
          "",
          "2026/03/02|501|大華貿易有限公司|4710000000017|特級阿里山高山烏龍茶葉禮盒裝六百公克|13|10|10|125",
          "|||4710000000024|手工黑糖蜂蜜蛋捲家庭號禮盒|7|3|0|22",
          "|||4710000000031|礦泉水|4|2.50|2.50|10",
          "|||||總數|15.50|12.50|157",
          "",
          "",
          "",
          "|||||||總金額: |257",
          "採購編號:|||||||總數量: |17",
          "由:|502|至|501||||總存入: |14"}},
    };
    for (const Case& c : cases) {
        // The decimal setting changes before each run, so both grids come from the same data.
        decimalLength = c.decimals;
        auto form = window();
        runner.expect<TYesNoForm>([&](TYesNoForm& q) {
            EXPECT_EQ(q.msg->text(), "請選擇排序資料:");
            EXPECT_EQ(q.YesButton->text(), "日期");
            EXPECT_EQ(q.NoButton->text(), "供應商");
            QTest::keyClick(&q, c.byDate ? Qt::Key_F4 : Qt::Key_Escape);  // Esc: by supplier
        });
        click(*form, "採購詳表");
        EXPECT_EQ(form->reportKind(), 18);
        EXPECT_EQ(form->windowTitle(), "採購詳表");
        EXPECT_EQ(form->lastTextCol(), 5);
        EXPECT_EQ(rowsOf(form->cells()), c.rows) << c.decimals;
        EXPECT_FALSE(form->gridCanSort(1));
    }
}

TEST_F(DocumentReports, OrderedButNotReceivedListsShortLinesOfLiveOrdersWhateverTheirDate) {
    // Order 601 is short 10-4 = 6 of tea and 3-1 = 2 of water, and its fully received cookie line
    // drops out. The total row gives 2 lines, 13 ordered and 8 outstanding.
    purchaseOrder(601, at(2025, 12, 1), {{tea, 10, 4, 1}, {cookie, 5, 5, 1}, {water, 3, 1, 1}});  // outside the range
    purchaseOrder(602, at(2026, 3, 2), {{tea, 2, 3, 1}});                                          // received beyond
    purchaseOrder(603, at(2026, 3, 2), {{tea, 2, 0, 1}}, {}, true);                                // voided
    database.commit();
    auto form = window();
    click(*form, "採購未存");
    EXPECT_EQ(form->reportKind(), 16);
    EXPECT_EQ(form->windowTitle(), "採購未存報表");
    EXPECT_EQ(form->lastTextCol(), 4);
    const StringGrid& g = form->cells();
    EXPECT_EQ(rowsOf(g), (QStringList{"2025/12/01|601|4710000000017|特級阿里山高山烏龍茶葉禮盒裝六百公克|10|6",
                                      "||4710000000031|礦泉水|3|2", "總數:|2|||13|8"}));
    EXPECT_EQ(g.cell(0, 2), g.cell(0, 1));  // the second line names its order too

    // The purchase-order list's "未存入" agrees: the voided order is not short.
    dbCursor<PurchaseOrder> shortOrders;
    // Only order 601 matches the short condition: 602 received more than it ordered and 603 is
    // voided.
    EXPECT_EQ(shortOrders.select(purchaseOrderShortCondition), 1);
}

TEST_F(DocumentReports, ReturnDetailWithCostProfitAndAmountGivenBack) {
    const auto cash = saleCategory("現金");
    const auto buyer = customer("C001", "陳大文", "0912345678", "金卡會員");
    // Each returned line gives cost, profit and amount. Tea, 2 at 10 with cost 6, gives 12, 8 and
    // 20; cookie, 1 at 50 with cost 30, gives 30, 20 and 50. With the orphan's 1, 2 and 3 and the
    // water's 5, 15 and 20, the totals are 48, 45, 93 and 5 units.
    const auto s1 = sale(1001, at(2026, 3, 2), {{tea, 5, 10, 6}, {cookie, 2, 50, 30}}, cash, {}, buyer);
    const auto s2 = sale(1002, at(2026, 3, 2), {{water, 3, 20, 5}}, cash);
    saleReturn(s1, at(2026, 3, 3), {{tea, 2, 10, 6}, {cookie, 1, 50, 30}});
    // A return late on the last day is included, and its sale, which has no customer, shows as
    // 非客戶.
    saleReturn(s2, at(2026, 3, 5, 23, 59, 30), {{water, 1, 20, 5}});
    saleReturn(s2, at(2026, 3, 6), {{water, 1, 20, 5}});  // after the range
    {
        SaleReturn orphan;  // its sale and product gone: empty cells, still counted
        orphan.transDate = at(2026, 3, 4);
        orphan.remark = texts.add("");
        ReturnItem line;
        line.quantity = 1;
        line.price = 3;
        line.averagePrice = 1;
        orphan.returnItems.append(insert(line));
        insert(orphan);
    }
    database.commit();
    auto form = window();
    click(*form, "退貨詳表");
    EXPECT_EQ(form->reportKind(), 19);
    EXPECT_EQ(form->lastTextCol(), 4);
    // The returns in date order, as their date index gives them: the orphan of 03-04 before
    // the return of 03-05 stored ahead of it.
    EXPECT_EQ(rowsOf(form->cells()),
              (QStringList{"1001|陳大文|4710000000017|特級阿里山高山烏龍茶葉禮盒裝六百公克|2|12.00|8.00|20.00",
                           "||4710000000024|手工黑糖蜂蜜蛋捲家庭號禮盒|1|30.00|20.00|50.00",
                           "|||總數|3|42.00|28.00|70.00",
                           "",
                           "||||1|1.00|2.00|3.00",
                           "|||總數|1|1.00|2.00|3.00",
                           "",
                           "1002|非客戶|4710000000031|礦泉水|1|5.00|15.00|20.00",
                           "|||總數|1|5.00|15.00|20.00",
                           "",
                           "",
                           "|||||總成本: ||48.00",
                           "|||||總利潤: ||45.00",
                           "|||||總金額: ||93.00",
                           "|||||總數量: ||5"}));
}

TEST_F(DocumentReports, DeliveriesCompletedInTheRangeSplitIntoCashAndNot) {
    const auto cash = saleCategory("現金");
    // A delivery's quantity is its sale's, so delivery 71 shows 2 + 1.5 = 3.50.
    const auto s1 = sale(1001, at(2026, 2, 20), {{tea, 2, 100, 60}, {cookie, 1.5f, 50, 30}}, cash);
    const auto s2 = sale(1002, at(2026, 3, 1), {{water, 4, 20, 5}}, cash);
    const auto voided = sale(1003, at(2026, 3, 1), {{water, 1, 20, 5}}, cash, {}, {}, "", true);
    // Delivery 71 (cash) totals its deposit of 100 plus its balance of 175, giving 275, with the
    // balance in the cash column. Delivery 72 (monthly) completes at 23:59:30 on the last day,
    // still in range, and puts its 50 in the next column, giving 30 + 50 = 80.
    delivery(71, s1, true, 100, 175, at(2026, 3, 2, 15));
    delivery(72, s2, false, 30, 50, at(2026, 3, 5, 23, 59, 30));
    delivery(73, s2, true, 1, 1, at(2026, 3, 6, 0, 0, 1));  // completed after the range
    delivery(74, s2, true, 1, 1, zenkaTDateTime(deliveryNotCompleted));
    // Delivery 75 belongs to a voided sale and is left out, as are 73 and 74.
    delivery(75, voided, true, 5, 15, at(2026, 3, 3));
    database.commit();
    auto form = window();
    click(*form, "送貨報表");
    EXPECT_EQ(form->reportKind(), 20);
    EXPECT_EQ(form->lastTextCol(), 5);
    const QStringList expected = {
        "2026/03/02|2026/03/03|2026/02/20|71|現金|3.50|100.00|175.00|0|275.00",
        "2026/03/05|2026/03/03|2026/03/01|72|月結|4|30.00|0|50.00|80.00",
        "||||總數: |7.50|130.00|175.00|50.00|355.00"};
    EXPECT_EQ(rowsOf(form->cells()), expected);
    // A header click sorts the deliveries and keeps the total row last.
    form->headerClicked(4);  // 送貨編號 ascending
    form->headerClicked(4);  // then descending
    EXPECT_EQ(rowsOf(form->cells()), (QStringList{expected[1], expected[0], expected[2]}));
}

TEST_F(DocumentReports, MonthlyStatementOfOneCustomer) {
    const auto cash = saleCategory("現金");
    const auto buyer = customer("C001", "陳大文", "0912345678", "金卡會員");
    const auto other = customer("C002", "李美玲", "0922000000", "金卡會員");
    // Only sale 1001 counts: 200 + 50 + 60 = 310 over 6 units. The return of 03-04 and the open
    // delivery leave it unchanged, and the other customer's sale, the voided sale and the later
    // sale stay out.
    const auto s1 = sale(1001, at(2026, 3, 2), {{tea, 2, 100, 60}, {cookie, 1, 50, 30}, {water, 3, 20, 5}}, cash,
                         {}, buyer);
    sale(1002, at(2026, 3, 3), {{water, 1, 20, 5}}, cash, {}, other);
    sale(1003, at(2026, 3, 3), {{water, 9, 20, 5}}, cash, {}, buyer, "", true);  // voided
    sale(1004, at(2026, 3, 6), {{water, 9, 20, 5}}, cash, {}, buyer);           // after the range
    saleReturn(s1, at(2026, 3, 4), {{tea, 1, 100, 60}});
    openDelivery(s1, 10, 300);
    database.commit();
    auto form = window();
    runStatement(*form, buyer);
    EXPECT_EQ(form->windowTitle(), "C001 陳大文 月結單");
    EXPECT_EQ(form->reportKind(), 13);
    EXPECT_EQ(form->lastTextCol(), 4);
    EXPECT_EQ(rowsOf(form->cells()),
              (QStringList{"1001|2026/03/02|4710000000017|特級阿里山高山烏龍茶葉禮盒裝六百公克|100.00|2|200.00",
                           "||4710000000024|手工黑糖蜂蜜蛋捲家庭號禮盒|50.00|1|50.00",
                           "||4710000000031|礦泉水|20.00|3|60.00", "||||總數:|6|310.00", "",
                           "||總數量: |6||總金額: |310.00"}));

    // A cancelled pick leaves the statement, its title and kind.
    runner.expect<TCustomerListForm>([](TCustomerListForm& list) { list.setModalResult(mrCancel); });
    click(*form, "月結單");
    EXPECT_EQ(form->windowTitle(), "C001 陳大文 月結單");
    // The 7 rows are the title row plus the six statement rows kept from before.
    EXPECT_EQ(form->cells().rowCount(), 7);
}

TEST_F(DocumentReports, ExpiryListEarliestFirstWithoutTotalRow) {
    const auto a = customer("C001", "陳大文", "0912345678", "金卡會員");
    const auto b = customer("C002", "李美玲", "0922000000", "銀卡會員");
    const auto c = customer("C003", "張三", "0933000000", "金卡會員");
    customer("C004", "沒有到期日", "0944000000", "金卡會員");  // no expiry date
    // The list runs earliest first and shows the day only: the two 03-02 entries in time order,
    // then 03-05 at 23:59:30, still inside the range. The customer without a date is left out.
    expires(a, at(2026, 3, 5, 23, 59, 30));
    expires(b, at(2026, 3, 2));
    expires(c, at(2026, 3, 2, 12));
    database.commit();
    auto form = window();
    click(*form, "客戶到期");
    EXPECT_EQ(form->windowTitle(), "客戶到期");
    EXPECT_EQ(form->reportKind(), 0);
    EXPECT_EQ(rowsOf(form->cells()), (QStringList{"李美玲|銀卡會員|2026/03/02|0922000000",
                                                  "張三|金卡會員|2026/03/02|0933000000",
                                                  "陳大文|金卡會員|2026/03/05|0912345678"}));
}

TEST_F(DocumentReports, PrintSubtitlesNameTheRangeButNotForOrderedNotReceived) {
    purchaseOrder(601, at(2025, 12, 1), {{tea, 10, 4, 1}});
    const auto cash = saleCategory("現金");
    const auto s1 = sale(1001, at(2026, 3, 2), {{tea, 2, 100, 60}}, cash);
    saleReturn(s1, at(2026, 3, 3), {{tea, 1, 100, 60}});
    database.commit();
    struct Case {
        const char* command;
        bool namesRange;
    } cases[] = {{"採購未存", false}, {"退貨詳表", true}};
    for (const Case& c : cases) {
        auto form = window();
        click(*form, c.command);
        GridReport printed;
        // The preview is replaced by a capture before printing, so the printed report can be
        // checked without a window.
        setGridReportPreview([&](QWidget*, const GridReport& report) { printed = report; });
        form->printActionExecute();
        // The not-received list covers orders of any date, so only the return detail names the
        // range.
        EXPECT_EQ(printed.subtitle2.isEmpty(), !c.namesRange) << c.command;
        if (c.namesRange) EXPECT_EQ(printed.subtitle2, QStringLiteral("由2026/03/01至2026/03/05")) << c.command;
    }
}

}  // namespace
