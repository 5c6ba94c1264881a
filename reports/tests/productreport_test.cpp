// The product report window: the in/out report with its running stock as a golden grid and
// against a replay of random documents, the four lists and their totals, the window's range,
// export, print and sorting, and the sale-line cost correction.
#include "reportfixture.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <map>
#include <random>

#include "pacedkeys.h"
#include "productform.h"
#include "productlistform.h"
#include "productreportform.h"
#include "purge.h"
#include "reportservices.h"
#include "stockreportform.h"
#include "ui/filedialogs.h"
#include "ui/stringgridview.h"
#include "workbook.h"

using namespace reportTest;

namespace {

class ProductReportTest : public ReportFixture {
  protected:
    // Tea with 20 in stock. In the default range (2026/02/03 00:00 to 2026/03/05 23:59:59.999):
    // purchases 501, 502 (for sale 2002: 5 ordered, 3 received) and 503; sales 2001 (two
    // lines), 2002 and 2004; a return against 2001; corrections at the range's first moment
    // and at 3/1 10:00, the stamp of 501 and 2001 too. Voided sale 2003, a sale before the
    // range, and after it sale 2010 with its order 510 (3 ordered, 1 received), a voided
    // sale and a correction of another product.
    void SetUp() override {
        ReportFixture::SetUp();
        const auto drinks = productCategory("飲品");
        tea = product("4710000000017", "特級阿里山高山烏龍茶葉禮盒裝六百公克", drinks, 20, 55);
        cookie = product("4710000000024", "手工黑糖蜂蜜蛋捲家庭號禮盒", drinks, 5, 10);
        const auto cash = saleCategory("現金");
        const auto member = customer("C001", "陳大文", "0912345678", "金卡會員");
        const auto farm = supplier("S01", "阿里山茶園");
        const zenkaTDateTime tenOnFirst = at(2026, 3, 1, 10);
        purchase(501, tenOnFirst, {{tea, 10, 50, 0}}, farm, false, "首批\r\n進貨");
        const auto sale2002 = sale(2002, at(2026, 3, 2, 8), {{tea, 5, 100, 60}}, cash, {}, member);
        const auto order502 = purchase(502, at(2026, 3, 2, 9), {{tea, 5, 55, 0}}, farm);
        linkAndReceive(order502, sale2002, 3);
        purchase(503, at(2026, 3, 4, 10), {{tea, 2, 52, 0}});
        sale2001 = sale(2001, tenOnFirst, {{tea, 3, 100, 60}, {tea, 1, 90, 60}}, cash, {}, member, "熟客");
        sale(2004, at(2026, 3, 4, 10), {{tea, 1, 100, 61}}, cash);
        sale(2003, at(2026, 3, 2, 12), {{tea, 9, 100, 60}}, cash, {}, {}, "", true);
        sale(1999, at(2026, 1, 10), {{tea, 4, 100, 60}}, cash);
        saleReturn(sale2001, at(2026, 3, 3, 12), {{tea, 1, 100, 60}});
        correction(tea, tenOnFirst, -2, 58, "盤點\r\n短少");
        correction(tea, at(2026, 2, 3), 1, 58, "");
        const auto sale2010 = sale(2010, at(2026, 3, 6, 10), {{tea, 3, 100, 60}}, cash);
        const auto order510 = purchase(510, at(2026, 3, 7, 10), {{tea, 3, 50, 0}});
        linkAndReceive(order510, sale2010, 1);
        sale(2011, at(2026, 3, 6, 11), {{tea, 8, 100, 60}}, cash, {}, {}, "", true);
        correction(cookie, at(2026, 3, 6), 7, 10, "");
        database.commit();
    }

    // Links order to sale with its one line received only in part.
    void linkAndReceive(dbReference<PurchaseOrder> order, dbReference<SaleOrder> sale, float received) {
        dbCursor<PurchaseOrder> orders(dbAnyCursor::dbCursorForUpdate);
        PurchaseOrder* o = orders.at(order);
        o->so = sale;
        const dbReference<PurchaseItem> line(o->purchaseItems[0]);
        orders.update();
        dbCursor<PurchaseItem> lines(dbAnyCursor::dbCursorForUpdate);
        lines.at(line)->quantity = received;
        lines.update();
    }
    dbReference<PurchaseOrder> purchase(int32_t id, zenkaTDateTime when, std::initializer_list<Line> lines,
                                        dbReference<Supplier> from = {}, bool cancelled = false,
                                        const char* remark = "") {
        const auto order = ReportFixture::purchase(id, when, lines, from, cancelled);
        dbCursor<PurchaseOrder> orders(dbAnyCursor::dbCursorForUpdate);
        orders.at(order)->remark = texts.add(remark);
        orders.update();
        return order;
    }
    dbReference<Stock> correction(dbReference<Product> p, zenkaTDateTime when, float quantity, float cost,
                                  const char* remark) {
        Stock s;
        s.product = p;
        s.transDate = when;
        s.quantity = quantity;
        s.averagePrice = cost;
        s.remark = texts.add(remark);
        return insert(s);
    }

    static QStringList grid(TProductReportForm& form) { return rowsOf(form.cells()); }
    static QStringList header(TProductReportForm& form) {
        QStringList cells = form.cells().rowCells(0);
        cells.removeFirst();
        return cells;
    }

    dbReference<Product> tea, cookie;
    dbReference<SaleOrder> sale2001;
};

TEST_F(ProductReportTest, InOutMergesEveryMovementInExchangeOrderWithTheBalance) {
    TProductReportForm form(nullptr);
    form.showSelectedProduct(tea);
    form.inOutAction->execute();
    EXPECT_EQ(form.windowTitle(), "貨品進銷存報表");
    EXPECT_EQ(form.reportKind(), 1);
    EXPECT_EQ(form.lastTextCol(), 4);
    EXPECT_EQ(header(form), QStringList({"日期", "交易類別", "交易編號", "備註", "數量", "金額", "結餘數量"}));
    // The four rows stamped 3/1 10:00 were appended purchase, sale, sale, correction; the
    // exchanges with later rows move the purchase past the others. The linked order 502
    // shows its 5 ordered; the balance undoes sale 2010 (+3) and its order's 3 (not the 1
    // received), so the last row reads the stock of today less nothing: 20.
    EXPECT_EQ(grid(form), QStringList({
                              "2026/02/03 00:00|存貨更正|||1|58.00|14",
                              "2026/03/01 10:00|銷售單|2001|熟客|-3|60.00|11",
                              "2026/03/01 10:00|銷售單|2001|熟客|-1|60.00|10",
                              "2026/03/01 10:00|存貨更正||盤點 短少|-2|58.00|8",
                              "2026/03/01 10:00|採購單|501|首批 進貨|10|50.00|18",
                              "2026/03/02 08:00|銷售單|2002||-5|60.00|13",
                              "2026/03/02 09:00|採購單|502||5|55.00|18",
                              "2026/03/03 12:00|退貨單|2001||1|60.00|19",
                              "2026/03/04 10:00|銷售單|2004||-1|61.00|18",
                              "2026/03/04 10:00|採購單|503||2|52.00|20",
                          }));
    EXPECT_EQ(form.cells().cell(0, 1), QString::number(at(2026, 2, 3).stamp, 'g', 15)) << "the stamp is the key";

    // The purchases list shows the 3 received of the same order.
    form.poAction->execute();
    EXPECT_TRUE(grid(form).contains("2026/03/02|502|2002|阿里山茶園 (S01)|55.00|3|165.00")) << grid(form).join('\n').toStdString();

    // A range ending before everything but the later movements: the title row alone.
    form.fromDate->setValue(at(2026, 1, 11));
    form.toDate->setValue(at(2026, 1, 12));
    form.inOutAction->execute();
    EXPECT_EQ(form.cells().rowCount(), 1);
    EXPECT_EQ(header(form).size(), 7);
}

// Sale 2002, which order 502 was made from, purged: the order still shows the 5 its link
// brought back (not the 3 it received), so the balances after it stay the stock.
TEST_F(ProductReportTest, AnOrderWhoseSaleWasPurgedStillShowsWhatItsLinkBroughtBack) {
    ASSERT_GT(purgeRecords(purgeSales, purgeCutoff(QDate(2026, 3, 2))), 0);
    database.commit();
    TProductReportForm form(nullptr);
    form.showSelectedProduct(tea);
    form.inOutAction->execute();
    EXPECT_EQ(grid(form), QStringList({
                              "2026/02/03 00:00|存貨更正|||1|58.00|6",
                              "2026/03/01 10:00|存貨更正||盤點 短少|-2|58.00|4",
                              "2026/03/01 10:00|採購單|501|首批 進貨|10|50.00|14",
                              "2026/03/02 09:00|採購單|502||5|55.00|19",
                              "2026/03/04 10:00|採購單|503||2|52.00|21",
                              "2026/03/04 10:00|銷售單|2004||-1|61.00|20",
                          }));
}

TEST_F(ProductReportTest, TheLastBalanceIsTheStockWhenNothingFollows) {
    // Cookie: one correction after the range only; with the range taking it in, it is the
    // only row and its balance the stock.
    TProductReportForm form(nullptr);
    form.showSelectedProduct(cookie);
    form.toDate->setValue(at(2026, 3, 6, 23));
    form.inOutAction->execute();
    EXPECT_EQ(grid(form), QStringList({"2026/03/06 00:00|存貨更正|||7|10.00|5"}));
}

// Random documents of one product at distinct stamps before, in and after the range; the
// product's stock is what they add up to. Every in/out row's balance is the stock replayed
// up to its movement.
TEST_F(ProductReportTest, RandomSeriesBalanceIsTheReplayedStock) {
    const unsigned seed = std::random_device{}();
    std::printf("product report series seed %u\n", seed);
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    const auto rice = product("4719999999999", "台東池上有機長米五公斤裝", {}, 0, 0);
    const auto cash = saleCategory("卡");
    const double opening = 100;
    std::map<double, double> effects;  // stamp → what it did to the stock
    double stock = opening;
    int number = 5000;
    for (int k = 0; k < 60; ++k) {
        // Minutes over 2026/01/20 .. 2026/03/10; the range is 02/03 .. 03/05.
        const zenkaTDateTime when(at(2026, 1, 20).stamp + double(random() % (49 * 1440)) / 1440.0);
        if (effects.count(when.stamp)) continue;
        const float q = float(random() % 20 + 1) / 2;
        double effect = 0;
        switch (random() % 6) {
        case 0: purchase(++number, when, {{rice, q, 30, 0}}); effect = q; break;
        case 1: {
            // Bought for a sale: the ordered units went back into the stock, whatever came.
            const auto order = purchase(++number, when, {{rice, q, 30, 0}});
            linkAndReceive(order, sale(++number, when, {}, cash), q / 2);
            effect = q;
            break;
        }
        case 2: sale(++number, when, {{rice, q, 50, 30}}, cash); effect = -q; break;
        case 3: sale(++number, when, {{rice, q, 50, 30}}, cash, {}, {}, "", true); break;
        case 4: saleReturn(sale(++number, at(2026, 1, 1), {}, cash), when, {{rice, q, 50, 30}}); effect = q; break;
        default:
            effect = random() % 2 ? q : -q;
            correction(rice, when, float(effect), 30, "");
            break;
        }
        effects[when.stamp] = effect;
        stock += effect;
    }
    {
        dbCursor<Product> products(dbAnyCursor::dbCursorForUpdate);
        products.at(rice)->totalQuantity = stock;
        products.update();
    }
    database.commit();

    TProductReportForm form(nullptr);
    form.showSelectedProduct(rice);
    form.inOutAction->execute();
    const StringGrid& g = form.cells();
    ASSERT_GT(g.rowCount(), 1);
    for (int r = 1; r < g.rowCount(); ++r) {
        const double key = g.cell(0, r).toDouble();
        double replayed = opening;
        for (const auto& [when, effect] : effects)
            if (when <= key + 1e-9) replayed += effect;
        EXPECT_EQ(g.cell(7, r), QString::fromStdString(formatMoney2dp(replayed))) << "row " << r;
    }
}

}  // namespace

namespace {

TEST_F(ProductReportTest, OpensOnThirtyDaysWithTheProductAndAnEmptyGrid) {
    TProductReportForm form(nullptr);
    form.showSelectedProduct(tea);
    EXPECT_EQ(form.windowTitle(), "貨品報表");
    EXPECT_EQ(form.fromDate->value().stamp, at(2026, 2, 3).stamp);
    EXPECT_EQ(form.toDate->value().stamp, at(2026, 3, 5).stamp + lastMillisecond);
    EXPECT_EQ(form.cells().rowCount(), 1);
    EXPECT_EQ(form.cells().colCount(), 1);
    EXPECT_EQ(form.reportKind(), 0);
    EXPECT_EQ(form.product->text(),
              "特級阿里山高山烏龍茶葉禮盒裝六百公克 (編號: 4710000000017 條碼: 4710000000017)");
    // A picked day covers the whole day.
    form.toDate->setDate(QDate(2026, 3, 1));
    EXPECT_EQ(form.toDate->value().stamp, at(2026, 3, 1).stamp + lastMillisecond);
}

TEST_F(ProductReportTest, ListsShowTheirLinesAndTotalsInTheirFormats) {
    TProductReportForm form(nullptr);
    form.showSelectedProduct(tea);
    struct Case {
        Action* action;
        const char* title;
        int kind;
        int lastTextCol;
        QStringList rows;
    };
    const Case cases[] = {
        {form.poAction, "貨品採購報表", 2, 4,
         {"2026/03/01|501||阿里山茶園 (S01)|50.00|10|500.00", "2026/03/02|502|2002|阿里山茶園 (S01)|55.00|3|165.00",
          "2026/03/04|503|||52.00|2|104.00", "|||總數|3|15|769.00"}},
        {form.soAction, "貨品銷售報表", 3, 3,
         {"2026/03/01|2001|陳大文 (C001)|60.00|100.00|3|300.00|120.00",
          "2026/03/01|2001|陳大文 (C001)|60.00|90.00|1|90.00|30.00",
          "2026/03/02|2002|陳大文 (C001)|60.00|100.00|5|500.00|200.00", "2026/03/04|2004||61.00|100.00|1|100.00|39.00",
          "|||總數|4|10|990|389.00"}},
        {form.stockAction, "貨品存貨更正報表", 4, 2,
         {"2026/02/03 00:00||58.00|1|58.00", "2026/03/01 10:00|盤點 短少|58.00|-2|-116.00", "|總數|2|-1|-58"}},
        {form.returnAction, "貨品退貨報表", 5, 3,
         {"2026/03/03|2001|陳大文 (C001)|60.00|100.00|1|100.00|40.00", "|||總數|1|1|100|40.00"}},
    };
    for (const Case& c : cases) {
        c.action->execute();
        EXPECT_EQ(form.windowTitle(), c.title);
        EXPECT_EQ(form.reportKind(), c.kind);
        EXPECT_EQ(form.lastTextCol(), c.lastTextCol);
        EXPECT_EQ(grid(form), c.rows) << c.title;
        // Header clicks never sort.
        for (int col = 0; col < form.cells().colCount(); ++col) form.headerClicked(col);
        EXPECT_EQ(grid(form), c.rows) << c.title;
    }
    // The sales rows keep their sale lines' ids.
    dbCursor<SaleOrder> sales;
    ASSERT_EQ(sales.at(sale2001)->saleItems.length(), 2u);
    form.soAction->execute();
    EXPECT_EQ(form.cells().cell(0, 1).toUInt(), dbReference<SaleItem>(sales.at(sale2001)->saleItems[0]).objectId());

    // Nothing in the range: the title row alone, no total row.
    form.fromDate->setValue(at(2026, 1, 11));
    form.toDate->setValue(at(2026, 1, 12));
    for (const Case& c : cases) {
        c.action->execute();
        EXPECT_EQ(form.cells().rowCount(), 1) << c.title;
    }
}

TEST_F(ProductReportTest, ExportsEveryRowButTheKeyAndPrintsLandscapeFrom701Pixels) {
    sale(2005, at(2026, 3, 5, 9), {{tea, 2, 100, 60}}, saleCategory("信用卡"));
    database.commit();
    TProductReportForm form(nullptr);
    form.showSelectedProduct(tea);
    runner.expectMessage(QStringLiteral("沒有資料."));
    form.exportAction->execute();

    form.soAction->execute();
    ASSERT_EQ(form.cells().rowCount(), 7);
    QTemporaryDir out;
    const QString file = out.filePath(QStringLiteral("貨品銷售.xlsx"));
    runner.expect<FileDialog>([&](FileDialog& dialog) {
        dialog.FileName = file;
        dialog.setModalResult(mrOk);
    });
    runner.expectConfirm(QStringLiteral("6資料已成功輸出到%1, 開啟嗎?").arg(file), false);
    form.exportAction->execute();
    {
        Workbook book = Workbook::open(file.toStdString());
        EXPECT_EQ(book.lastRow(1), 7);
        EXPECT_EQ(book.lastColumn(1), 8) << "no key column";
        EXPECT_EQ(book.cellText(1, 1, 1), "日期");
        EXPECT_EQ(book.cellText(1, 3, 2), "陳大文 (C001)");
        EXPECT_EQ(book.cellText(1, 4, 7), "總數");
    }

    std::optional<GridReport> shown;
    setGridReportPreview([&](QWidget*, const GridReport& report) { shown = report; });
    for (int widen : {0, 1}) {
        form.cells().setColWidth(3, 229 + widen);
        form.printAction->execute();
        ASSERT_TRUE(shown);
        int sum = 0;
        for (int c = 0; c < shown->grid->colCount(); ++c) sum += shown->grid->colWidth(c);
        EXPECT_EQ(sum, 700 + widen);
        EXPECT_EQ(sum > shown->landscapeThreshold, widen == 1);
        EXPECT_EQ(shown->title, "貨品銷售報表");
        EXPECT_EQ(shown->subtitle, form.product->text());
        EXPECT_EQ(shown->subtitle2, "由2026/02/03至2026/03/05");
        EXPECT_EQ(shown->lastTextCol, 3);
    }
}

// Every kind of document moves the stock by one rule: the in/out report's row of a document
// in the range, its balance that undoes a document dated after it, and the stock window's
// stock as of now that undoes the same later document agree.
TEST_F(ProductReportTest, EveryDocumentKindMovesTheStockByOneRule) {
    const auto cash = saleCategory("月結");
    const auto other = product("OTHER", "其他貨品", {}, 0, 0);
    struct Case {
        const char* kind;
        std::function<void(dbReference<Product>, zenkaTDateTime, int32_t)> store;
        QString shown;  // the row's quantity
        double effect;  // what one such document put into the stock
    };
    const Case cases[] = {
        {"採購單", [&](auto p, auto when, int32_t id) { purchaseOrder(id, when, {{p, 5, 3, 7}}); }, "3", 3},
        {"採購單",
         [&](auto p, auto when, int32_t id) {
             const auto order = purchaseOrder(id, when, {{p, 5, 5, 7}});
             linkAndReceive(order, sale(id, at(2026, 1, 5), {{other, 1, 9, 5}}, cash), 3);
         },
         "5", 5},
        {"銷售單", [&](auto p, auto when, int32_t id) { sale(id, when, {{p, 2, 10, 6}}, cash); }, "-2", -2},
        {"退貨單",
         [&](auto p, auto when, int32_t id) {
             saleReturn(sale(id, at(2026, 1, 5), {{other, 1, 9, 5}}, cash), when, {{p, 1, 10, 6}});
         },
         "1", 1},
        {"存貨更正", [&](auto p, auto when, int32_t) { correction(p, when, -4, 6, ""); }, "-4", -4},
    };
    int32_t id = 9000;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.kind + std::to_string(i));
        const QByteArray code = "MOVE" + QByteArray::number(qulonglong(i));
        const auto p = product(code.constData(), "移動測試", {}, 10, 6);
        c.store(p, at(2026, 3, 4, 10), ++id);
        c.store(p, at(2026, 3, 6, 10), ++id);  // tomorrow: after the range and after now
        database.commit();
        const QString stockNow = quantityText(10 - c.effect);

        TProductReportForm form(nullptr);
        form.showSelectedProduct(p);
        form.inOutAction->execute();
        ASSERT_EQ(form.cells().rowCount(), 2) << grid(form).join('\n').toStdString();
        EXPECT_EQ(form.cells().cell(2, 1), QString::fromUtf8(c.kind));
        EXPECT_EQ(form.cells().cell(5, 1), c.shown);
        EXPECT_EQ(form.cells().cell(7, 1), stockNow);

        TStockReportForm stock(nullptr);
        stock.listOption->setCurrentIndex(0);
        stock.queryActionExecute();
        const int row = stock.cells().findRow(3, QString::fromLatin1(code));
        ASSERT_GT(row, 0);
        EXPECT_EQ(stock.cells().cell(6, row), stockNow);
    }
}

// "選擇貨品" opens the product list as a picker: the row chosen there becomes the product of
// the reports; a picker closed without a choice changes nothing.
TEST_F(ProductReportTest, TheProductPickerChoosesTheProductOfTheReports) {
    TProductReportForm form(nullptr);
    form.showSelectedProduct(tea);
    form.inOutAction->execute();
    ASSERT_GT(form.cells().rowCount(), 1);
    const QString teaShown = form.product->text();
    runner.expect<TProductListForm>([](TProductListForm& picker) {
        EXPECT_TRUE(picker.actionPanel->isHidden());
        picker.closeAction->execute();
    });
    form.selectProductButton->click();
    EXPECT_EQ(form.product->text(), teaShown);

    runner.expect<TProductListForm>([&](TProductListForm& picker) {
        EXPECT_TRUE(picker.actionPanel->isHidden());
        const int row = picker.cells().findRow(0, QString::number(cookie.objectId()));
        ASSERT_GT(row, 0);
        picker.cells().setRow(row);
        picker.gridDblClick(TProductListForm::colName, row);
    });
    form.selectProductButton->click();
    EXPECT_EQ(runner.shownCount(), 2);
    EXPECT_EQ(form.product->text(), "手工黑糖蜂蜜蛋捲家庭號禮盒 (編號: 4710000000024 條碼: 4710000000024)");
    // Tea moved in the range, the cookie did not.
    form.inOutAction->execute();
    EXPECT_EQ(form.cells().rowCount(), 1) << grid(form).join('\n').toStdString();
}

TEST_F(ProductReportTest, CostCorrectionStoresTheTypedCostOfTheLineOnly) {
    TProductReportForm form(nullptr);
    form.showSelectedProduct(tea);
    form.soAction->execute();
    StringGrid& g = form.cells();
    const int totalRow = g.rowCount() - 1;
    const dbReference<SaleItem> first(g.cell(0, 1).toUInt());
    auto storedCost = [&] {
        dbCursor<SaleItem> lines;
        return lines.at(first)->averagePrice;
    };
    const QStringList before = grid(form);

    struct Case {
        const char* what;
        Action* report;
        int col, row;
        std::optional<QString> typed;  // the prompt's answer; none: no prompt at all
        QString refusal;
        bool stored;
    };
    const Case cases[] = {
        {"title row", form.soAction, 4, 0, {}, {}, false},
        {"total row", form.soAction, 4, totalRow, {}, {}, false},
        {"another column", form.soAction, 5, 1, {}, {}, false},
        {"another report", form.poAction, 4, 1, {}, {}, false},
        {"cancelled", form.soAction, 4, 1, std::nullopt, {}, false},
        {"not a number", form.soAction, 4, 1, QStringLiteral("abc"), QStringLiteral("「成本」必須是數字."), false},
        {"not finite", form.soAction, 4, 1, QStringLiteral("nan"), QStringLiteral("「成本」必須是數字."), false},
        {"a cost", form.soAction, 4, 1, QStringLiteral("12.5"), {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.report->execute();
        const bool prompts = c.report == form.soAction && c.col == 4 && c.row > 0 && c.row < totalRow;
        if (prompts) runner.expectInput(QStringLiteral("請輸入成本: "), c.typed);
        if (!c.refusal.isEmpty()) runner.expectMessage(c.refusal);
        const QStringList shown = grid(form);
        form.gridDblClickCell(c.col, c.row);
        EXPECT_FLOAT_EQ(storedCost(), c.stored ? 12.5f : 60.0f);
        if (!c.stored) {
            EXPECT_EQ(grid(form), shown);
            continue;
        }
        // The text as typed; the profit and the totals stay until the report runs again.
        QStringList expected = before;
        expected[0] = "2026/03/01|2001|陳大文 (C001)|12.5|100.00|3|300.00|120.00";
        EXPECT_EQ(grid(form), expected);
        database.rollback();
        EXPECT_FLOAT_EQ(storedCost(), 12.5f) << "committed";
        form.soAction->execute();
        EXPECT_EQ(grid(form)[0], "2026/03/01|2001|陳大文 (C001)|12.50|100.00|3|300.00|262.50");
    }

    // A line deleted since the report ran: nothing.
    {
        dbCursor<SaleItem> lines(dbAnyCursor::dbCursorForUpdate);
        lines.at(first);
        lines.remove();
        database.commit();
    }
    runner.expectInput(QStringLiteral("請輸入成本: "), QStringLiteral("30"));
    form.gridDblClickCell(4, 1);
    EXPECT_EQ(g.cell(4, 1), "12.50");
}

// A scanner set to a slower pace, or to end its code with Tab or with nothing, lands its code
// in the cost prompt as a number: it is asked about wherever its keys end, and 否 leaves the
// prompt with the cost it showed and stores nothing. A cost typed by hand up to the product's
// bound (its prices and cost ten times over, never below 10,000) is taken without a word; a
// little above it is asked about and 是 takes it.
TEST_F(ProductReportTest, ACodeInTheCostPromptIsAskedAboutAndNoKeepsTheCost) {
    TProductReportForm form(nullptr);
    form.showSelectedProduct(tea);
    form.soAction->execute();
    const dbReference<SaleItem> first(form.cells().cell(0, 1).toUInt());
    auto storedCost = [&] {
        dbCursor<SaleItem> lines;
        return double(lines.at(first)->averagePrice);
    };
    auto press = [](TInputForm& prompt, Qt::Key key) {
        QTest::keyClick(prompt.focusWidget() ? prompt.focusWidget() : &prompt, key);
    };
    const struct {
        const char* what;
        int gapMs;
        KeySuffix suffix;
    } scans[] = {
        {"60 ms, Return", 60, KeySuffix::returnKey}, {"80 ms, Return", 80, KeySuffix::returnKey},
        {"60 ms, Tab", 60, KeySuffix::tab},          {"80 ms, Tab", 80, KeySuffix::tab},
        {"60 ms, unended, F4", 60, KeySuffix::none}, {"80 ms, unended, F4", 80, KeySuffix::none},
    };
    for (const auto& scan : scans) {
        SCOPED_TRACE(scan.what);
        runner.expect<TInputForm>([&](TInputForm& prompt) {
            EXPECT_EQ(prompt.inputText->text(), "60.00");
            prompt.inputText->selectAll();
            runner.expectConfirm(QStringLiteral("成本是否47110001嗎?"), false);
            typeAtPace(&prompt, QStringLiteral("47110001"), scan.gapMs, scan.suffix);
            if (scan.suffix == KeySuffix::none) press(prompt, Qt::Key_F4);
            EXPECT_EQ(prompt.modalResult(), mrNone) << "the prompt took the code";
            EXPECT_EQ(prompt.inputText->text(), "60.00");
            press(prompt, Qt::Key_Escape);
        });
        form.gridDblClickCell(4, 1);
        EXPECT_EQ(QString::number(storedCost(), 'f', 2), "60.00");
        EXPECT_EQ(form.cells().cell(4, 1), "60.00");
    }

    for (const auto& [typed, asked] : {std::pair{"9999.5", false}, {"10000.5", true}}) {
        SCOPED_TRACE(typed);
        runner.expect<TInputForm>([&](TInputForm& prompt) {
            prompt.inputText->selectAll();
            if (asked) runner.expectConfirm(QStringLiteral("成本是否%1嗎?").arg(typed), true);
            typeAtPace(&prompt, QString::fromUtf8(typed), personGapMs, KeySuffix::returnKey);
            EXPECT_EQ(prompt.modalResult(), mrOk);
        });
        form.gridDblClickCell(4, 1);
        EXPECT_EQ(QString::number(storedCost(), 'f', 2), QString::number(QString::fromUtf8(typed).toDouble(), 'f', 2));
    }
}

// The product card's right holds here too: an employee whose card hides the costs sees
// none in any of the reports (the columns are empty and take no room, so print and export
// show none either) and cannot rewrite a sale line's cost.
TEST_F(ProductReportTest, CostsAreShownAndRewrittenOnlyWithTheCostRight) {
    for (const bool right : {false, true}) {
        SCOPED_TRACE(right ? "may see costs" : "costs hidden");
        logInEmployee(right ? 8 : 7, right);
        TProductReportForm form(nullptr);
        form.showSelectedProduct(tea);
        struct Case {
            Action* action;
            std::vector<int> costCols;
        };
        const Case cases[] = {{form.inOutAction, {6}},
                              {form.poAction, {5, 7}},
                              {form.soAction, {4, 8}},
                              {form.stockAction, {3, 5}},
                              {form.returnAction, {4, 8}}};
        for (const Case& c : cases) {
            c.action->execute();
            const StringGrid& g = form.cells();
            ASSERT_GT(g.rowCount(), 1) << form.windowTitle().toStdString();
            for (const int col : c.costCols) {
                SCOPED_TRACE(form.windowTitle().toStdString() + " column " + std::to_string(col));
                EXPECT_EQ(g.cell(col, 0).isEmpty(), !right);
                EXPECT_EQ(g.cell(col, 1).isEmpty(), !right);
                EXPECT_EQ(g.colWidth(col) == 0, !right);
            }
            EXPECT_FALSE(g.cell(1, 1).isEmpty()) << "the other columns stay";
        }
        if (!right) {
            // No prompt: the cost stays.
            form.soAction->execute();
            const dbReference<SaleItem> first(form.cells().cell(0, 1).toUInt());
            form.gridDblClickCell(4, 1);
            dbCursor<SaleItem> lines;
            EXPECT_FLOAT_EQ(lines.at(first)->averagePrice, 60.0f);
        }
    }
}

}  // namespace

namespace {

// The product card's road: list → 更改 → 貨品報表 → a cost correction → the card cancelled.
// With a change of the card pending (a category it added) the correction joins the card's
// transaction and the cancel undoes both; with nothing pending it is committed at once.
TEST_F(ProductReportTest, ProductCardRoadLeavesTheTransactionToTheCard) {
    for (const bool pending : {true, false}) {
        SCOPED_TRACE(pending ? "card change pending" : "nothing pending");
        TProductListForm list(nullptr);
        // The list's first opening stores its column widths; they are not the card's.
        database.commit();
        StringGrid& rows = list.cells();
        const int row = rows.findRow(TProductListForm::colRecord, QString::number(tea.objectId()), 1);
        ASSERT_GT(row, 0);
        rows.setRow(row);
        QString stockShown;
        runner.expect<TProductForm>([&](TProductForm& card) {
            if (pending) productCategory("新類別");
            runner.expect<TProductReportForm>([&](TProductReportForm& window) {
                EXPECT_EQ(window.selectedProduct(), tea);
                window.soAction->execute();
                runner.expectInput(QStringLiteral("請輸入成本: "), QStringLiteral("12.5"));
                window.gridDblClickCell(4, 1);
                EXPECT_EQ(window.cells().cell(4, 1), "12.5");
                window.closeAction->execute();
            });
            card.reportButton->click();
            stockShown = card.totalQuantity->text();
            card.cancelAction->execute();
        });
        list.updateActionExecute();
        EXPECT_EQ(stockShown, "20") << "the card reads the stock again";
        dbCursor<ProductCategory> categories;
        EXPECT_EQ(categories.select(), 1) << "the card's change is undone by its cancel";
        dbCursor<SaleOrder> sales;
        dbCursor<SaleItem> lines;
        const dbReference<SaleItem> first(sales.at(sale2001)->saleItems[0]);
        EXPECT_FLOAT_EQ(lines.at(first)->averagePrice, pending ? 60.0f : 12.5f);
        database.commit();
    }
}

}  // namespace
