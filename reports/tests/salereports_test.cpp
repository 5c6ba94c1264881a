// The sale detail and the product reports as golden grids on a small shop, and the sale
// detail over a year of the small sample shop, opened from the main window.
#include "reportfixture.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "reportform.h"
#include "shareddialogs.h"

using namespace reportTest;

namespace {

class SaleReportTest : public ReportFixture {
  protected:
    // Two categories and three products, two of them with long names and 13-digit codes; two
    // sale categories; a member and two employees; four sales in the range of 2026-03-01 to
    // 03-05 (one at 23:59:30 of the last day), a voided one and one after the range.
    void SetUp() override {
        ReportFixture::SetUp();
        drinks = productCategory("飲品");
        snacks = productCategory("零食");
        tea = product("4710000000017", "特級阿里山高山烏龍茶葉禮盒裝六百公克", drinks, 12, 60);
        cookie = product("4710000000024", "手工黑糖蜂蜜蛋捲家庭號禮盒", snacks, -3, 30);
        water = product("4710000000031", "礦泉水", drinks, 0, 5);
        cash = saleCategory("現金");
        card = saleCategory("信用卡");
        const auto member = customer("C001", "陳大文", "0912345678", "金卡會員");
        wang = employee(1, "王小明");
        lee = employee(2, "李美玲");
        s1 = sale(1001, at(2026, 3, 2, 10), {{tea, 2, 100, 60}, {cookie, 1, 50, 30}}, cash, lee, member, "急件");
        s2 = sale(1002, at(2026, 3, 3, 11), {{cookie, 3, 50, 30}}, card, wang);
        openDelivery(s2, 50, 100);
        sale(1003, at(2026, 3, 5, 23, 59, 30), {{tea, 1, 0, 60}}, cash);
        sale(1004, at(2026, 3, 1, 8), {{water, 1, 20, 5}}, card, wang);
        sale(1005, at(2026, 3, 4, 9), {{water, 5, 20, 5}}, cash, wang, {}, "", true);
        sale(1006, at(2026, 3, 6), {{water, 5, 20, 5}}, cash, wang);
        database.commit();
    }

    // Runs the sale detail over 2026-03-01 to 03-05, answering its questions.
    QStringList saleDetail(bool byDate, std::optional<bool> listReturns) {
        TReportForm form(nullptr);
        form.fromDate->setValue(at(2026, 3, 1));
        runner.expect<TYesNoForm>([&](TYesNoForm& q) {
            EXPECT_EQ(q.msg->text(), "請選擇排序資料:");
            EXPECT_EQ(q.YesButton->text(), "日期");
            EXPECT_EQ(q.NoButton->text(), "員工");
            QTest::keyClick(&q, byDate ? Qt::Key_F4 : Qt::Key_Escape);
        });
        if (listReturns) runner.expectConfirm(QStringLiteral("列出退貨資料嗎?"), *listReturns);
        form.invoiceReport->execute();
        EXPECT_EQ(form.reportKind(), 13);
        EXPECT_EQ(form.windowTitle(), "銷售詳表");
        EXPECT_EQ(form.lastTextCol(), 9);
        return rowsOf(form.cells());
    }

    dbReference<ProductCategory> drinks, snacks;
    dbReference<Product> tea, cookie, water;
    dbReference<SaleOrderCategory> cash, card;
    dbReference<Employee> wang, lee;
    dbReference<SaleOrder> s1, s2;
};

// The rows of the four sales in date order, shared by the goldens below.
const QStringList sale1004 = {
    "1004|2026/03/01|非客戶||||王小明|飲品|礦泉水|1|5.00|20.00",
    "||||||||總數|1|5.00|20.00",
    "備註:|||||||||毛利:|15.00|毛利率:|75.00%",
    "",
};
const QStringList sale1001 = {
    "1001|2026/03/02|C001|金卡會員|陳大文|0912345678|李美玲|飲品|特級阿里山高山烏龍茶葉禮盒裝六百公克|2|120.00|200.00",
    "|||||||零食|手工黑糖蜂蜜蛋捲家庭號禮盒|1|30.00|50.00",
    "||||||||總數|3|150.00|250.00",
    "備註:|急件||||||||毛利:|100.00|毛利率:|40.00%",
    "",
};
const QStringList sale1002 = {
    "1002|2026/03/03|非客戶||||王小明|零食|手工黑糖蜂蜜蛋捲家庭號禮盒|3|90.00|150.00",
    "||||||||總數|3|90.00|150.00",
    "備註:|||||||||毛利:|60.00|毛利率:|40.00%",
    "|||||||||已收:|50.00|應收:|100.00",
    "",
};
// Sold at 0 at 23:59:30 of the last day: listed, no margin.
const QStringList sale1003 = {
    "1003|2026/03/05|非客戶|||||飲品|特級阿里山高山烏龍茶葉禮盒裝六百公克|1|60.00|0",
    "||||||||總數|1|60.00|0",
    "備註:|||||||||毛利:|-60.00|毛利率:",
    "",
};

QStringList joined(std::initializer_list<QStringList> parts) {
    QStringList all;
    for (const QStringList& p : parts) all += p;
    return all;
}

TEST_F(SaleReportTest, SaleDetailByDateWithoutReturns) {
    const QStringList expected = joined({sale1004, sale1001, sale1002, sale1003,
                                         {
                                             "",
                                             "|||||||收款方式:|現金|應收/己收: |0|250.00",
                                             "|||||||收款方式:|信用卡|應收/己收: |100.00|70.00",
                                             "",
                                             "||||||己收金額: ||320.00",
                                             "|||||||||應收金額: ||100.00",
                                             "|||||||||總金額: ||420.00",
                                             "|||||||||總成本: ||305.00",
                                             "銷售編號:|||||||||總利潤: ||115.00",
                                             "由: 1004|至: |1003|||||||總數量: ||8",
                                         }});
    // No sale has a return: the question is never asked.
    EXPECT_EQ(saleDetail(true, std::nullopt), expected);
}

TEST_F(SaleReportTest, SaleDetailByEmployeeWithReturnsListedOrDeclined) {
    // Two returns against 1001, the later dated after the range: both listed, in date order.
    saleReturn(s1, at(2026, 3, 10), {{tea, 1, 100, 60}});
    saleReturn(s1, at(2026, 3, 2, 15), {{cookie, 1, 50, 30}});
    database.commit();
    const QStringList returnsOf1001 = {
        "退貨|2026/03/02||||||零食|手工黑糖蜂蜜蛋捲家庭號禮盒|1|30.00|50.00",
        "",
        "退貨|2026/03/10||||||飲品|特級阿里山高山烏龍茶葉禮盒裝六百公克|1|60.00|100.00",
        "||||||||總數|2|90.00|150.00",
        "",
    };
    const QStringList summary = {
        "",
        "|||||||收款方式:|現金|應收/己收: |0|250.00",
        "|||||||收款方式:|信用卡|應收/己收: |100.00|70.00",
        "",
        "||||||己收金額: ||320.00",
        "|||||||||應收金額: ||100.00",
        "|||||||||總金額: ||420.00",
        "|||||||||總成本: ||305.00",
        "|||||||||總利潤: ||115.00",
    };
    // By employee: the one without first (null sorts first), then 王小明 (1), then 李美玲 (2),
    // each in time; 由/至 are the first and last listed, not the lowest and highest.
    EXPECT_EQ(saleDetail(false, true),
              joined({sale1003, sale1004, sale1002, sale1001, returnsOf1001, summary,
                      {"銷售編號:|||||總退貨金額: ||150.00||總退貨數量: ||2",
                       "由: 1003|至: |1001|||||||總數量: ||8"}}));

    // Declined: no return rows and no returned totals; "銷售編號:" stands in the profit row.
    QStringList declined = joined({sale1003, sale1004, sale1002, sale1001, summary});
    declined.last() = "銷售編號:" + declined.last();
    declined.append("由: 1003|至: |1001|||||||總數量: ||8");
    EXPECT_EQ(saleDetail(false, false), declined);
}

TEST_F(SaleReportTest, SaleDetailOfAnEmptyRangeKeepsOnlyTheTitles) {
    TReportForm form(nullptr);
    form.fromDate->setValue(at(2025, 1, 1));
    form.toDate->setDate(QDate(2025, 1, 31));
    runner.expect<TYesNoForm>([](TYesNoForm& q) { q.setModalResult(mrOk); });
    runner.expectMessage(QStringLiteral("沒有資料."));
    form.invoiceReport->execute();
    EXPECT_EQ(form.cells().rowCount(), 1);
    EXPECT_EQ(form.cells().colCount(), 14);
    EXPECT_EQ(form.cells().cell(13, 0), "應收金額");
    EXPECT_EQ(form.reportKind(), 13);
    EXPECT_EQ(form.lastTextCol(), 0) << "not updated by a report that found nothing";
}

}  // namespace

namespace {

TEST_F(SaleReportTest, ProductPurchasesListNegativeTotalsAndClearTheSupplierFilter) {
    const auto farm = supplier("S01", "阿里山茶園");
    const auto other = supplier("S02", "南部食品行");
    purchase(1, at(2026, 3, 1, 9), {{tea, 10, 50, 0}, {cookie, 2, 20, 0}}, farm);
    purchase(2, at(2026, 3, 2, 9), {{cookie, -5, 20, 0}, {water, 3, 4, 0}}, farm);  // cookies sent back
    purchase(3, at(2026, 3, 3, 9), {{water, -3, 4, 0}}, other);  // water: 0 in all
    purchase(4, at(2026, 3, 4, 9), {{tea, 99, 1, 0}}, farm, true);  // voided
    database.commit();

    TReportForm form(nullptr);
    form.fromDate->setValue(at(2026, 3, 1));
    form.poButton->click();
    EXPECT_EQ(form.windowTitle(), "貨品採購報表");
    EXPECT_EQ(form.reportKind(), 7);
    EXPECT_EQ(rowsOf(form.cells()),
              QStringList({"特級阿里山高山烏龍茶葉禮盒裝六百公克|4710000000017|50.00|10|500.00|12|60.00|720.00",
                           "手工黑糖蜂蜜蛋捲家庭號禮盒|4710000000024|20.00|-3|-60.00|-3|30.00|-90.00",
                           "總數:|2||7|440.00|9.00||630.00"}));

    // Water adds up to 0 over all suppliers and has no row; of one supplier it is -3.
    form.supplierFilter = other;
    form.poButton->click();
    EXPECT_EQ(rowsOf(form.cells()), QStringList({"礦泉水|4710000000031|4.00|-3|-12.00|0|5.00|0", "總數:|1||-3|-12.00|0||0"}));
    // One that bought nothing: no row, no total row; the filter is used once, and "查詢" then
    // shows every supplier's.
    form.supplierFilter = supplier("S03", "無採購供應商");
    runner.expectMessage(QStringLiteral("沒有資料"));
    form.poButton->click();
    EXPECT_EQ(form.cells().rowCount(), 1);
    EXPECT_TRUE(form.supplierFilter.isNull());
    form.queryButton->click();
    EXPECT_EQ(form.cells().rowCount(), 4);
}

TEST_F(SaleReportTest, ProductSalesShowNaForZeroQuantitiesAndCategoriesByName) {
    // Water: 1 sold and 1 taken back by a negative line: 0 in all.
    sale(1007, at(2026, 3, 4, 10), {{water, -1, 20, 5}}, cash);
    const auto member = customer("C002", "林小華", "0987654321", "一般");
    sale(1008, at(2026, 3, 4, 11), {{tea, 1, 90, 60}}, cash, {}, member);
    database.commit();

    TReportForm form(nullptr);
    form.fromDate->setValue(at(2026, 3, 1));
    // Esc answers "貨品".
    runner.expect<TYesNoForm>([](TYesNoForm& q) {
        EXPECT_EQ(q.msg->text(), "請選擇報表類別:");
        QTest::keyClick(&q, Qt::Key_Escape);
    });
    form.soButton->click();
    EXPECT_EQ(form.windowTitle(), "貨品銷售報表");
    EXPECT_EQ(rowsOf(form.cells()),
              QStringList({"特級阿里山高山烏龍茶葉禮盒裝六百公克|4710000000017|60.00|72.50|4|290.00|50.00",
                           "手工黑糖蜂蜜蛋捲家庭號禮盒|4710000000024|30.00|50.00|4|200.00|80.00",
                           "礦泉水|4710000000031|NA|NA|0|0|0",
                           "總數:|3|||8|490.00|130.00"}));

    // One customer's, by category: the filter goes once the report has run.
    form.customerFilter = member;
    runner.expect<TYesNoForm>([](TYesNoForm& q) { QTest::keyClick(&q, Qt::Key_F4); });
    form.soButton->click();
    EXPECT_EQ(form.windowTitle(), "貨品類別銷售報表");
    EXPECT_EQ(form.lastTextCol(), 1);
    EXPECT_EQ(rowsOf(form.cells()), QStringList({"飲品|1|90.00|30.00", "總數:1|1|90.00|30.00"}));
    EXPECT_TRUE(form.customerFilter.isNull());
    form.queryButton->click();  // nothing for the category report
    EXPECT_EQ(runner.shownCount(), 2);

    runner.expect<TYesNoForm>([](TYesNoForm& q) { QTest::keyClick(&q, Qt::Key_F4); });
    form.soButton->click();
    // 零食 before 飲品 in the name order of their UTF-8 texts.
    EXPECT_EQ(rowsOf(form.cells()),
              QStringList({"零食|4|200.00|80.00", "飲品|4|290.00|50.00", "總數:2|8|490.00|130.00"}));
}

}  // namespace

namespace {

// Removes the record of ref, leaving whatever refers to it dangling.
template <class T>
void removeRecord(dbReference<T> ref) {
    dbCursor<T> cursor(dbAnyCursor::dbCursorForUpdate);
    cursor.at(ref);
    cursor.remove();
}

TEST_F(SaleReportTest, DanglingReferencesLeaveEmptyCellsAndStillCount) {
    const auto gone = product("4710000000048", "已刪除的貨品", snacks);
    const auto oldCategory = saleCategory("舊付款方式");
    const auto leaver = employee(9, "離職員工");
    sale(1009, at(2026, 3, 4, 12), {{gone, 2, 10, 4}}, oldCategory, leaver);
    removeRecord(gone);
    removeRecord(oldCategory);
    removeRecord(leaver);
    database.commit();

    const QStringList rows = saleDetail(true, std::nullopt);
    // The sale, its line without category and name, counted in the totals but in no
    // category's entry.
    EXPECT_TRUE(rows.contains("1009|2026/03/04|非客戶|||||||2|8.00|20.00"));
    EXPECT_TRUE(rows.contains("|||||||||總金額: ||440.00"));
    EXPECT_TRUE(rows.contains("|||||||收款方式:|現金|應收/己收: |0|250.00"));
    EXPECT_TRUE(rows.contains("|||||||收款方式:|信用卡|應收/己收: |100.00|70.00"));

    // The product reports leave the line out: its product has no slot.
    TReportForm form(nullptr);
    form.fromDate->setValue(at(2026, 3, 1));
    runner.expect<TYesNoForm>([](TYesNoForm& q) { QTest::keyClick(&q, Qt::Key_Escape); });
    form.soButton->click();
    EXPECT_EQ(form.cells().cell(2, form.cells().rowCount() - 1), "3");
}

}  // namespace
