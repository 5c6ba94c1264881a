// A double click on a report row: the next report for the record in it, by kind.
#include "reportfixture.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "employeereportform.h"
#include "listform.h"
#include "reportform.h"
#include "shareddialogs.h"

using namespace reportTest;

namespace {

class DrillDownTest : public ReportFixture {
  protected:
    void SetUp() override {
        ReportFixture::SetUp();
        drinks = productCategory("飲品");
        snacks = productCategory("零食");
        productCategory("文具");
        tea = product("4710000000017", "特級阿里山高山烏龍茶葉禮盒裝六百公克", drinks);
        cookie = product("4710000000024", "手工黑糖蜂蜜蛋捲家庭號禮盒", snacks);
        water = product("4710000000031", "礦泉水", drinks);
        const auto cash = saleCategory("現金");
        farm = supplier("S01", "阿里山茶園");
        other = supplier("S02", "南部食品行");
        chen = customer("C001", "陳大文", "0912345678", "金卡會員");
        wang = employee(7, "王小明");
        purchase(1, at(2026, 3, 2, 9), {{tea, 10, 50, 0}}, farm);
        purchase(2, at(2026, 3, 3, 9), {{cookie, 4, 20, 0}}, other);
        purchase(3, at(2026, 3, 4, 9), {{water, 6, 4, 0}});
        sale(1, at(2026, 3, 2, 10), {{tea, 2, 100, 60}}, cash, wang, chen);
        sale(2, at(2026, 3, 3, 10), {{cookie, 1, 50, 30}, {tea, 1, 90, 60}}, cash);
        sale(3, at(2026, 3, 4, 10), {{water, 5, 20, 5}}, cash, wang, chen, "", true);  // voided
        database.commit();
        form = std::make_unique<TReportForm>(nullptr);
        form->fromDate->setValue(at(2026, 3, 1));
    }
    // The data row whose column 1 is text.
    int rowOf(const QString& text) { return form->cells().findRow(1, text, 1); }
    void dblClick(const QString& text) { form->gridDblClickCell(1, rowOf(text)); }
    void answerProducts(bool byCategory) {
        runner.expect<TYesNoForm>([byCategory](TYesNoForm& q) {
            EXPECT_EQ(q.msg->text(), "請選擇報表類別:");
            QTest::keyClick(&q, byCategory ? Qt::Key_F4 : Qt::Key_Escape);
        });
    }

    dbReference<ProductCategory> drinks, snacks;
    dbReference<Product> tea, cookie, water;
    dbReference<Supplier> farm, other;
    dbReference<Customer> chen;
    dbReference<Employee> wang;
    std::unique_ptr<TReportForm> form;
};

TEST_F(DrillDownTest, EachKindOpensTheNextReportOfItsRow) {
    struct Case {
        const char* name;
        std::function<void()> show;  // the report clicked on
        QString row;                 // its column 1; empty: the title and the total row
        std::function<void()> answer;
        int kind;  // after the click
        QString title;
        QStringList rows;  // column 1 of the rows after the click
    };
    const Case cases[] = {
        {"a supplier row", [&] { form->supplierAction->execute(); }, "阿里山茶園", {}, 7, "貨品採購報表",
         {"特級阿里山高山烏龍茶葉禮盒裝六百公克", "總數:"}},
        {"the row without supplier", [&] { form->supplierAction->execute(); }, "非供應商", {}, 7, "貨品採購報表",
         {"特級阿里山高山烏龍茶葉禮盒裝六百公克", "手工黑糖蜂蜜蛋捲家庭號禮盒", "礦泉水", "總數:"}},
        {"a customer row, by product", [&] { form->customerAction->execute(); }, "陳大文",
         [&] { answerProducts(false); }, 8, "貨品銷售報表", {"特級阿里山高山烏龍茶葉禮盒裝六百公克", "總數:"}},
        {"a customer row, by category", [&] { form->customerAction->execute(); }, "陳大文",
         [&] { answerProducts(true); }, 25, "貨品類別銷售報表", {"飲品", "總數:1"}},
        {"a purchased product", [&] { form->poButton->click(); }, "礦泉水", {}, 5, "貨品 '礦泉水' 供應商報表",
         {"非供應商", "總數:"}},
        {"a sold product", [&] {
             answerProducts(false);
             form->soButton->click();
         },
         "特級阿里山高山烏龍茶葉禮盒裝六百公克", {}, 6, "貨品 '特級阿里山高山烏龍茶葉禮盒裝六百公克' 客戶報表",
         {"非客戶", "陳大文", "總數:"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.show();
        const int kind = form->reportKind();
        const QStringList before = rowsOf(form->cells());
        // The title row and the total row do nothing.
        form->gridDblClickCell(1, 0);
        form->gridDblClickCell(1, form->cells().rowCount() - 1);
        EXPECT_EQ(form->reportKind(), kind);
        EXPECT_EQ(rowsOf(form->cells()), before);
        if (c.answer) c.answer();
        dblClick(c.row);
        EXPECT_EQ(form->reportKind(), c.kind);
        EXPECT_EQ(form->windowTitle(), c.title);
        QStringList names;
        for (int r = 1; r < form->cells().rowCount(); ++r) names << form->cells().cell(1, r);
        EXPECT_EQ(names, c.rows);
    }
    EXPECT_EQ(runner.shownCount(), 3);

    // 查詢 re-runs the one product's customers under the same caption; a row of theirs opens
    // nothing further.
    form->queryButton->click();
    EXPECT_EQ(form->reportKind(), 6);
    EXPECT_EQ(form->windowTitle(), "貨品 '特級阿里山高山烏龍茶葉禮盒裝六百公克' 客戶報表");
    dblClick("陳大文");
    EXPECT_EQ(form->reportKind(), 6);

    // After a supplier's products, 查詢 shows every supplier's.
    form->supplierAction->execute();
    dblClick("南部食品行");
    EXPECT_EQ(rowsOf(form->cells()).size(), 2);
    form->queryButton->click();
    EXPECT_EQ(rowsOf(form->cells()).size(), 4);
}

TEST_F(DrillDownTest, ACommissionRowOpensTheEmployeeWindowOverTheRange) {
    form->employeeSaleAction->execute();
    ASSERT_EQ(rowsOf(form->cells()).size(), 3);
    // The row of sales without a seller opens nothing.
    form->gridDblClickCell(2, rowOf(QStringLiteral("0")));
    EXPECT_EQ(runner.shownCount(), 0);
    runner.expect<TEmployeeReportForm>([&](TEmployeeReportForm& w) {
        EXPECT_EQ(w.fromDate->value().stamp, form->fromDate->value().stamp);
        EXPECT_EQ(w.toDate->value().stamp, form->toDate->value().stamp);
        EXPECT_EQ(w.reportEmployee(), wang);
        EXPECT_EQ(w.windowTitle(), "員工銷售詳表");
        EXPECT_EQ(rowsOf(w.cells()).last(), "由: 1|至: |1|||||||總數量: |2");
    });
    form->gridDblClickCell(2, rowOf(QStringLiteral("7")));
    EXPECT_EQ(runner.shownCount(), 1);
    EXPECT_EQ(form->employeeFilter, wang);
    EXPECT_EQ(form->reportKind(), 11);
}

TEST_F(DrillDownTest, ACategoryRowListsItsProductsAndADiscountRowNothing) {
    // The category list covers every customer's sales, leaves the voided one out, and keeps
    // the report window as it was.
    answerProducts(true);
    form->soButton->click();
    const QStringList categories = rowsOf(form->cells());
    runner.expect<TListForm>([&](TListForm& list) {
        EXPECT_EQ(list.windowTitle(), "貨品銷售報表");
        EXPECT_EQ(list.title->text(), "類別: 飲品");
        EXPECT_EQ(list.subTtitle->text(), "由2026/03/01至2026/03/05");
        EXPECT_EQ(list.lastTextCol, 2);
        EXPECT_EQ(rowsOf(*list.grid, true),
                  QStringList({QString("%1|特級阿里山高山烏龍茶葉禮盒裝六百公克|4710000000017|60.00|96.67|3|290.00|110.00")
                                   .arg(tea.objectId()),
                               "|總數:|1|||3|290.00|110.00"}));
    });
    dblClick("飲品");
    EXPECT_EQ(rowsOf(form->cells()), categories);
    EXPECT_EQ(form->reportKind(), 25);

    // A category whose products sold nothing in the range: the total row alone.
    form->fromDate->setValue(at(2026, 3, 3));
    answerProducts(true);
    form->soButton->click();
    form->fromDate->setValue(at(2026, 3, 4));
    runner.expect<TListForm>([](TListForm& list) { EXPECT_EQ(rowsOf(*list.grid), QStringList({"總數:|0|||0|0|0"})); });
    dblClick("零食");
    // A category whose products are gone since the report ran says so and shows no list.
    {
        dbCursor<Product> products(dbAnyCursor::dbCursorForUpdate);
        products.at(cookie);
        products.remove();
        database.commit();
    }
    runner.expectMessage(QStringLiteral("沒有資料."));
    dblClick("零食");
    EXPECT_EQ(runner.shownCount(), 5);

    // The discount report shares the kind; its rows are products and open nothing.
    form->discountButton->click();
    EXPECT_EQ(form->reportKind(), 25);
    dblClick("飲品");
    EXPECT_EQ(runner.shownCount(), 5);
}

}  // namespace
