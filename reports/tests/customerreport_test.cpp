// The customer history window: its rows as one table, its "顯示:" list, sorting and print,
// and the two callers that open it inside their own transaction.
#include "reportfixture.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "customerform.h"
#include "customerreportform.h"
#include "imageform.h"
#include "pagepreview.h"
#include "printdocument.h"
#include "reportservices.h"
#include "soform.h"

using namespace reportTest;

namespace {

// Records the cards laid out on the preview that the print makes.
class CardPreview : public PagePreview {
  public:
    explicit CardPreview(std::vector<QString>& prices) : m_prices(prices) {}
    PrintDocument& pages() override { return m_document; }
    void printControls(QWidget* panel, int, int) override {
        m_prices.push_back(static_cast<TPrintProductForm*>(panel->parent())->price->text());
    }
    void showModal() override {}

  private:
    PrintDocument m_document;
    std::vector<QString>& m_prices;
};

class CustomerReportTest : public ReportFixture {
  protected:
    // 陳大文 bought tea (3 × 50 at cost 30) and gave 2 back (× 100 at cost 60: the price the
    // return stored); a cancelled sale of his is left out, its return is not; another
    // customer's sale and return are not his.
    void SetUp() override {
        ReportFixture::SetUp();
        const auto drinks = productCategory("飲品");
        tea = product("4710000000017", "特級阿里山高山烏龍茶葉禮盒裝六百公克", drinks);
        cookie = product("4710000000024", "手工黑糖蜂蜜蛋捲家庭號禮盒", drinks);
        cash = saleCategory("現金");
        member = customer("C001", "陳大文", "0912345678", "金卡會員");
        other = customer("C002", "李美玲", "0922333444", "金卡會員");
        const auto bought = sale(3001, at(2026, 3, 1, 10), {{tea, 3, 50, 30}}, cash, {}, member);
        saleReturn(bought, at(2026, 3, 2, 11), {{tea, 2, 100, 60}});
        database.commit();
    }

    dbReference<Product> tea, cookie;
    dbReference<SaleOrderCategory> cash;
    dbReference<Customer> member, other;
};

const QString teaName = QStringLiteral("特級阿里山高山烏龍茶葉禮盒裝六百公克");

TEST_F(CustomerReportTest, HistoryListsSalesThenReturnsNetOfReturnsAndReRunsOnEachChoice) {
    TCustomerReportForm form(nullptr);
    EXPECT_EQ(form.windowTitle(), "客戶銷售退貨報表");
    EXPECT_TRUE(form.customer.isNull());
    EXPECT_EQ(form.listOption->currentText(), "所有");
    form.customer = member;
    form.name->setText(QStringLiteral("陳大文"));
    form.queryActionExecute();
    EXPECT_EQ(form.lastTextCol(), 3);
    EXPECT_EQ(form.cells().rowCells(0), QStringList({"ID", "日期", "單別", "貨品名稱", "成本", "單價", "數量",
                                                     "銷售額", "銷利潤"}));
    EXPECT_EQ(form.cells().cell(0, 1), QString::number(tea.objectId()));
    EXPECT_EQ(rowsOf(form.cells()),
              QStringList({"2026/03/01|銷售|" + teaName + "|30.00|50.00|3|150.00|60.00",
                           "2026/03/02|退貨|" + teaName + "|60.00|100.00|-2|-200.00|-80.00",
                           "總數:|2||||1|-50.00|-20.00"}));

    // More of his: a sale of two lines, a cancelled sale and a return against it, and another
    // customer's documents. F2 reads them.
    sale(3002, at(2026, 3, 3, 9), {{cookie, 1.5f, 80, 40}, {tea, 1, 50, 30}}, cash, {}, member);
    const auto cancelled = sale(3003, at(2026, 3, 4, 9), {{cookie, 9, 80, 40}}, cash, {}, member, "", true);
    saleReturn(cancelled, at(2026, 3, 4, 15), {{cookie, 1, 80, 40}});
    const auto others = sale(3004, at(2026, 3, 4, 9), {{tea, 7, 50, 30}}, cash, {}, other);
    saleReturn(others, at(2026, 3, 4, 16), {{tea, 7, 50, 30}});
    database.commit();
    form.queryAction->execute();
    const QStringList sales = {"2026/03/01|銷售|" + teaName + "|30.00|50.00|3|150.00|60.00",
                               "2026/03/03|銷售|手工黑糖蜂蜜蛋捲家庭號禮盒|40.00|80.00|1.50|120.00|60.00",
                               "2026/03/03|銷售|" + teaName + "|30.00|50.00|1|50.00|20.00"};
    const QStringList returns = {"2026/03/02|退貨|" + teaName + "|60.00|100.00|-2|-200.00|-80.00",
                                 "2026/03/04|退貨|手工黑糖蜂蜜蛋捲家庭號禮盒|40.00|80.00|-1|-80.00|-40.00"};
    EXPECT_EQ(rowsOf(form.cells()), sales + returns + QStringList{"總數:|5||||2.50|40.00|20.00"});

    struct Case {
        int option;
        QStringList rows;
    } cases[] = {
        {1, sales + QStringList{"總數:|3||||5.50|320.00|140.00"}},
        {2, returns + QStringList{"總數:|2||||-3|-280.00|-120.00"}},
        {0, sales + returns + QStringList{"總數:|5||||2.50|40.00|20.00"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        form.listOption->setCurrentIndex(c.option);
        EXPECT_EQ(rowsOf(form.cells()), c.rows);
    }

    // Amounts follow the shop's decimals, quantities keep two.
    decimalLength = 0;
    form.queryAction->execute();
    EXPECT_EQ(rowsOf(form.cells())[1], "2026/03/03|銷售|手工黑糖蜂蜜蛋捲家庭號禮盒|40|80|1.50|120|60");
    EXPECT_EQ(rowsOf(form.cells()).last(), "總數:|5||||2.50|40|20");
}

TEST_F(CustomerReportTest, NoHistoryGivesACountOfNoneAndSortingKeepsTheTotalLast) {
    TCustomerReportForm form(nullptr);
    form.customer = other;
    form.queryActionExecute();
    EXPECT_EQ(rowsOf(form.cells()), QStringList{"總數:|0||||0|0|0"});
    form.headerClicked(3);
    EXPECT_EQ(rowsOf(form.cells()), QStringList{"總數:|0||||0|0|0"});

    sale(3005, at(2026, 3, 5, 9), {{cookie, 1, 80, 40}, {tea, 2, 50, 30}}, cash, {}, member);
    // A sale without lines adds no row.
    sale(3006, at(2026, 3, 5, 10), {}, cash, {}, member);
    database.commit();
    form.customer = member;
    form.queryActionExecute();
    form.headerClicked(7);  // 銷售額, ascending
    const QStringList rows = rowsOf(form.cells());
    ASSERT_EQ(rows.size(), 5);
    EXPECT_TRUE(rows[0].startsWith("2026/03/02|退貨|")) << rows[0].toStdString();
    EXPECT_EQ(rows.last(), "總數:|4||||4|130.00|60.00");
}

TEST_F(CustomerReportTest, PrintGivesACardPerDataRowOrAPortraitReportNamingTheCustomer) {
    sale(3002, at(2026, 3, 3, 9), {{tea, 1, 50, 30}}, cash, {}, member);
    database.commit();
    TCustomerReportForm form(nullptr);
    form.customer = member;
    form.name->setText(QStringLiteral("陳大文"));
    form.queryActionExecute();

    // Cards: one per data row, the same product on two rows twice, none for the total row.
    std::vector<QString> prices;
    setPagePreviewMaker([&](QWidget*) -> std::unique_ptr<PagePreview> { return std::make_unique<CardPreview>(prices); });
    runner.expectConfirm(QStringLiteral("列印貨品圖案和詳細資料嗎?"), true);
    form.printAction->execute();
    setPagePreviewMaker(nullptr);
    EXPECT_EQ(prices, std::vector<QString>({"銷售 50.00", "銷售 50.00", "退貨 100.00"}));
    EXPECT_EQ(form.cells().rowCount(), 5);

    GridReport printed;
    setGridReportPreview([&](QWidget*, const GridReport& report) { printed = report; });
    runner.expectConfirm(QStringLiteral("列印貨品圖案和詳細資料嗎?"), false);
    form.printAction->execute();
    EXPECT_EQ(printed.title, "翠鳶科技公司");
    EXPECT_EQ(printed.subtitle, "客戶銷售退貨報表");
    EXPECT_EQ(printed.subtitle2, "客戶: 陳大文");
    EXPECT_EQ(printed.x, 50);
    EXPECT_EQ(printed.y, 150);
    EXPECT_EQ(printed.lastTextCol, 3);
    ASSERT_NE(printed.grid, nullptr);
    int width = 0;
    for (int c = 0; c < printed.grid->colCount(); ++c) width += printed.grid->colWidth(c);
    EXPECT_EQ(width, 700);
    EXPECT_LE(width, printed.landscapeThreshold);  // portrait
}

// Both callers open it over their own open transaction: what they have not stored yet is
// theirs to undo, and the history's reads leave it pending.
TEST_F(CustomerReportTest, TheSaleScreenAndTheCustomerCardOpenItWithoutEndingTheirTransaction) {
    const auto pending = [&] {
        Unit u;
        u.name = texts.add("盒");
        return insert(u);
    };
    auto unitCount = [] {
        dbCursor<Unit> units;
        return units.select();
    };
    auto historyShown = [&](const QString& name) {
        runner.expect<TCustomerReportForm>([name](TCustomerReportForm& w) {
            EXPECT_EQ(w.name->text(), name);
            EXPECT_EQ(w.name->cursorPosition(), 0);
            EXPECT_EQ(rowsOf(w.cells()).last(), "總數:|2||||1|-50.00|-20.00");
        });
    };

    {
        TSOForm screen(nullptr);
        screen.showCustomer(member);
        pending();
        historyShown(screen.customer->text());
        screen.historyActionExecute();
        EXPECT_EQ(unitCount(), 1);
        database.rollback();
        EXPECT_EQ(unitCount(), 0);
    }
    {
        TCustomerForm card(nullptr);
        card.id->setText(QStringLiteral("C001"));
        card.name->setText(QStringLiteral("陳大文先生"));
        pending();
        historyShown(QStringLiteral("陳大文先生"));
        card.productButtonClick();
        database.rollback();
        EXPECT_EQ(unitCount(), 0);
    }
    EXPECT_EQ(runner.shownCount(), 2);
}

}  // namespace
