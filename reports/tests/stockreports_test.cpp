// The stock reports of the report window as golden grids on a small shop: shortage, opening
// stock, stopped-sale stock, stock by category, stock changes and slow-moving goods with its
// options dialog.
#include "reportfixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QPushButton>

#include "nosaleform.h"
#include "reportform.h"
#include "stockreportform.h"

using namespace reportTest;

namespace {

// Fixture for the report window's stock reports: it provides one unit named 盒 and the shop's
// captions for the product number and unit columns.
class StockReports : public ReportFixture {
  protected:
    // A product with its unit, minimum and opening stock, list price and sale state.
    dbReference<Product> stocked(const char* id, const char* name, dbReference<ProductCategory> category,
                                 double stock, double cost, float bound = 0, bool canSale = true) {
        // Every product made here gets unit 盒, opening stock 2 and list price 25. The opening
        // report's column of 2s and the price valuation's 25.00 come from this helper, not from
        // the tests' own arguments.
        const auto p = product(id, name, category, stock, cost);
        dbCursor<Product> products(dbAnyCursor::dbCursorForUpdate);
        Product* rec = products.at(p);
        rec->unit = box;
        rec->bound = bound;
        rec->initStock = 2;
        rec->salePrice = 25;
        rec->canSale = canSale;
        products.update();
        return p;
    }
    // The unit is inserted before any stocked call, because each product refers to box.
    void SetUp() override {
        ReportFixture::SetUp();
        Unit u;
        u.name = texts.add("盒");
        box = insert(u);
        shopSetting([](Setting& s) {
            s.productID = const_cast<char*>("貨號");
            s.productUnit = const_cast<char*>("單位名");
        });
    }
    // Clicks the window's command button with that caption and returns the grid rows. A missing or
    // disabled button fails the test, and a missing one leaves the grid as it was.
    QStringList run(TReportForm& form, const char* caption) {
        QPushButton* b = form.commandButton(QString::fromUtf8(caption));
        EXPECT_TRUE(b != nullptr && b->isEnabled());
        if (b != nullptr) b->click();
        return rowsOf(form.cells());
    }
    dbReference<Unit> box;
};

TEST_F(StockReports, ProductStockListsAsGoldenGrids) {
    const auto drinks = productCategory("飲品");
    const auto snacks = productCategory("零食");
    const auto other = productCategory("雜貨");
    // 3 on hand at cost 10.004 under a minimum of 5, so it is short. It is valued 3 × 10.004 =
    // 30.012, shown as 30.01.
    const auto tea = stocked("4710000000017", "特級阿里山高山烏龍茶葉禮盒裝六百公克", snacks, 3, 10.004, 5);
    stocked("4710000000024", "礦泉水", drinks, 5, 2, 5);  // at its minimum: no shortage
    const auto stopped = stocked("4710000000031", "停售蛋捲", drinks, 4, 1.5, 0, false);
    stocked("4710000000048", "從未採購停售品", drinks, 1, 1, 0, false);
    stocked("4710000000055", "停售無存貨", other, 0, 1, 0, false);  // no stock: not listed as stopped
    // Stock -1 under a minimum of 0 is short too. The shortage totals are quantity 3 - 3 = 0 and
    // value 30.01 - 3 = 27.01.
    for (const char* id : {"A1", "A2", "A3"}) stocked(id, "零食", snacks, -1, 1);
    // Of the stopped product's purchases, the latest one not voided is number 7 of 2026/02/01, and
    // that is what its stopped-stock row shows. Number 8 is later but voided; number 6 is earlier.
    purchase(7, at(2026, 2, 1), {{stopped, 1, 1, 1}});
    purchase(8, at(2026, 2, 20), {{stopped, 1, 1, 1}}, {}, true);  // voided: not its latest
    purchase(6, at(2026, 1, 1), {{stopped, 1, 1, 1}, {tea, 1, 1, 1}});
    database.commit();

    TReportForm form(nullptr);
    EXPECT_EQ(run(form, "缺貨報表"),
              QStringList({"零食|特級阿里山高山烏龍茶葉禮盒裝六百公克|4710000000017|盒|5|10.00|25.00|3|30.01",
                           "零食|零食|A1|盒|0|1.00|25.00|-1|-1.00", "零食|零食|A2|盒|0|1.00|25.00|-1|-1.00",
                           "零食|零食|A3|盒|0|1.00|25.00|-1|-1.00", "總數:|4||||||0|27.01"}));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("缺貨報表"));
    EXPECT_EQ(form.reportKind(), 12);
    EXPECT_EQ(form.lastTextCol(), 5);
    // The product number and unit headings are the shop captions set in SetUp.
    EXPECT_EQ(form.cells().cell(3, 0), QStringLiteral("貨號"));
    EXPECT_EQ(form.cells().cell(4, 0), QStringLiteral("單位名"));

    const QStringList opening = run(form, "期初存貨");
    // Eight products plus the total row.
    ASSERT_EQ(opening.size(), 9);
    EXPECT_EQ(opening[0], QStringLiteral("零食|盒|4710000000017|特級阿里山高山烏龍茶葉禮盒裝六百公克|2|3|30.01"));
    // The total row has 8 products, opening stock 8 × 2 = 16, stock 3 + 5 + 4 + 1 + 0 - 3 = 10 and
    // value 30.01 + 10 + 6 + 1 + 0 - 3 = 44.01.
    EXPECT_EQ(opening[8], QStringLiteral("總數:|8|||16|10|44.01"));

    // Only stopped products that hold stock are listed. The never-bought one leaves its date and
    // number columns empty, and the total stock is 4 + 1 = 5.
    EXPECT_EQ(run(form, "停銷存貨"),
              QStringList({"飲品|4710000000031|4710000000031|停售蛋捲|2026/02/01|7|4",
                           "飲品|4710000000048|4710000000048|從未採購停售品|||1", "總數:|2|||||5"}));
    EXPECT_EQ(form.reportKind(), 17);

    // Categories in the order they were made; the total counts products, not categories.
    EXPECT_EQ(run(form, "類別存貨"),
              QStringList({"飲品|3|10|17.00", "零食|4|0|27.01", "雜貨|1|0|0", "總數:|8|10|44.01"}));
    // 飲品 holds the water, the stopped cake and the never-bought product: 3 products, stock 5 + 4 +
    // 1 = 10 and value 10 + 6 + 1 = 17.
    EXPECT_EQ(form.lastTextCol(), 1);
}

// With no product at all, each listed report shows the message and gives no data rows, yet still
// lays out more than two heading columns.
TEST_F(StockReports, EmptyProductTableSaysNoDataOverTheHeadings) {
    TReportForm form(nullptr);
    for (const char* caption : {"缺貨報表", "期初存貨", "停銷存貨", "類別存貨", "存貨變更"}) {
        runner.expectMessage(QStringLiteral("沒有資料."));
        EXPECT_EQ(run(form, caption), QStringList()) << caption;
        EXPECT_GT(form.cells().colCount(), 2) << caption;
    }
}

// Each product moved in the range gets a row of quantity in, correction and quantity out, going by
// the rows: tea bought 5 and sold 5 reads 5|0|5.
TEST_F(StockReports, StockChangesOfTheRange) {
    const auto drinks = productCategory("飲品");
    const auto tea = stocked("4710000000017", "特級阿里山高山烏龍茶葉禮盒裝六百公克", drinks, 0, 1);
    const auto water = stocked("4710000000024", "礦泉水", drinks, 0, 1);
    // No document touches this product, so it gets no row.
    stocked("4710000000031", "沒有變動", drinks, 0, 1);
    const auto sales = saleCategory("現金");
    // Bought 5 and sold 5: listed although the stock did not change.
    purchase(1, at(2026, 3, 2), {{tea, 5, 1, 1}});
    sale(1, at(2026, 3, 3), {{tea, 5, 2, 1}}, sales);
    // Voided documents add nothing, and neither does the sale of 2026-02-28, which falls before
    // the range; water's out column stays 0.
    sale(2, at(2026, 3, 3), {{tea, 9, 2, 1}}, sales, {}, {}, "", true);       // voided
    purchase(2, at(2026, 3, 3), {{tea, 9, 1, 1}}, {}, true);                  // voided
    sale(3, at(2026, 2, 28), {{water, 9, 2, 1}}, sales);                      // before the range
    {
        // Ordered 4, nothing received yet: the ordered quantity counts.
        PurchaseOrder o;
        o.id = 3;
        o.transDate = at(2026, 3, 4);
        o.remark = texts.add("");
        PurchaseItem item;
        item.product = water;
        item.ordered = 4;
        o.purchaseItems.append(insert(item));
        insert(o);
    }
    Stock correction;
    // 23:59 on the range's last day still falls inside the range, which gives water its -2.
    correction.transDate = at(2026, 3, 5, 23, 59);
    correction.product = water;
    correction.quantity = -2;
    correction.remark = texts.add("");
    insert(correction);
    database.commit();

    TReportForm form(nullptr);
    // The range ends on the window's default end date, which the printed-range test shows as
    // 2026/03/05.
    form.fromDate->setValue(at(2026, 3, 1));
    EXPECT_EQ(run(form, "存貨變更"),
              QStringList({"特級阿里山高山烏龍茶葉禮盒裝六百公克|4710000000017|5|0|5", "礦泉水|4710000000024|4|-2|0",
                           "總數:|2|9|-2|5"}));
    EXPECT_EQ(form.reportKind(), 24);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("貨品存貨變更報表"));
}

// The dialog sets the cut-off to 2026-01-10. A sale at 10:00 that day counts and drops the
// product. One at 23:59 the day before leaves it listed with that date. A voided sale counts for
// nothing, so that product shows 1899/12/30 like the one never sold.
TEST_F(StockReports, SlowMovingGoodsByCutOffCategoryAndStock) {
    const auto drinks = productCategory("飲品");
    const auto snacks = productCategory("零食");
    const auto soldOnCutOff = stocked("4710000000017", "特級阿里山高山烏龍茶葉禮盒裝六百公克", drinks, 3, 10);
    const auto soldTheDayBefore = stocked("4710000000024", "礦泉水", drinks, 2, 1);
    stocked("4710000000031", "從未銷售", drinks, 1, 1);
    const auto voidedOnly = stocked("4710000000048", "只有作廢銷售", drinks, 1, 1);
    stocked("4710000000055", "無存貨", drinks, 0, 1);
    stocked("4710000000062", "零食蛋捲", snacks, 1, 1);
    const auto sales = saleCategory("現金");
    sale(1, at(2026, 1, 10, 10), {{soldOnCutOff, 1, 2, 1}}, sales);
    sale(2, at(2026, 1, 9, 23, 59), {{soldTheDayBefore, 1, 2, 1}}, sales);
    sale(3, at(2026, 2, 1), {{voidedOnly, 1, 2, 1}}, sales, {}, {}, "", true);
    database.commit();

    // categoryIndex picks from the dialog's combo, where 0 is 所有 and 1 and 2 are 飲品 and 零食 in the
    // order made. stockOnly drops the product with stock 0.
    struct Case {
        int categoryIndex;
        bool stockOnly;
        QStringList rows;
    } cases[] = {
        {1, true,
         {"飲品|2026/01/09|4710000000024|礦泉水|1.00|2|2.00", "飲品|1899/12/30|4710000000031|從未銷售|1.00|1|1.00",
          "飲品|1899/12/30|4710000000048|只有作廢銷售|1.00|1|1.00", "總數:|3||||4|4"}},
        {1, false,
         {"飲品|2026/01/09|4710000000024|礦泉水|1.00|2|2.00", "飲品|1899/12/30|4710000000031|從未銷售|1.00|1|1.00",
          "飲品|1899/12/30|4710000000048|只有作廢銷售|1.00|1|1.00",
          "飲品|1899/12/30|4710000000055|無存貨|1.00|0|0", "總數:|4||||4|4"}},
        {0, true,
         {"飲品|2026/01/09|4710000000024|礦泉水|1.00|2|2.00", "飲品|1899/12/30|4710000000031|從未銷售|1.00|1|1.00",
          "飲品|1899/12/30|4710000000048|只有作廢銷售|1.00|1|1.00",
          "零食|1899/12/30|4710000000062|零食蛋捲|1.00|1|1.00", "總數:|4||||5|5"}},
        {2, false, {"零食|1899/12/30|4710000000062|零食蛋捲|1.00|1|1.00", "總數:|1||||1|1"}},
    };
    TReportForm form(nullptr);
    for (const Case& c : cases) {
        // These checks run on every pass, so the dialog proposes the same defaults each time
        // instead of keeping the previous choices. The proposed cut-off is one year before the
        // fixture's today.
        runner.expect<TNoSaleForm>([&](TNoSaleForm& options) {
            // The first category is proposed, and a cut-off a year before today.
            EXPECT_EQ(options.category->currentIndex(), 1);
            EXPECT_EQ(options.category->itemText(0), QStringLiteral("所有"));
            EXPECT_EQ(options.transDate->date(), QDate(2025, 3, 5));
            EXPECT_TRUE(options.showStockOnly->isChecked());
            options.transDate->setDate(QDate(2026, 1, 10));
            options.category->setCurrentIndex(c.categoryIndex);
            options.showStockOnly->setChecked(c.stockOnly);
            options.YesAction->execute();
        });
        // Totals count the listed products and add their stock and value: 2 + 1 + 1 = 4 for 飲品 in
        // stock, and 5 once the 零食 product is added.
        EXPECT_EQ(run(form, "滯銷報表"), c.rows) << c.categoryIndex << c.stockOnly;
    }
    EXPECT_EQ(form.reportKind(), 23);
    EXPECT_EQ(form.lastTextCol(), 4);

    // Cancelled: the report on show stays.
    const QStringList before = rowsOf(form.cells());
    // NoAction closes the dialog without running the report, so run returns the grid that was
    // already shown.
    runner.expect<TNoSaleForm>([](TNoSaleForm& options) { options.NoAction->execute(); });
    EXPECT_EQ(run(form, "滯銷報表"), before);
}

// A printed stock report names the window's range under its title when it is a report of the
// range (the slow-moving goods are one), and only the shop and the title otherwise.
TEST_F(StockReports, PrintedReportsNameTheRangeUnlessTheyStandOutsideIt) {
    // One product short of its minimum of 5, so each report gives one row and a total, matching
    // the size check below.
    stocked("4710000000017", "特級阿里山高山烏龍茶葉禮盒裝六百公克", productCategory("飲品"), 3, 10, 5);
    database.commit();
    struct Case {
        const char* caption;
        bool namesRange;
    } cases[] = {{"滯銷報表", true}, {"缺貨報表", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        TReportForm form(nullptr);
        // The printed range runs from this date to the window's default end date.
        form.fromDate->setValue(at(2026, 3, 1));
        // The slow-moving goods ask for their cut-off first.
        if (c.namesRange)
            runner.expect<TNoSaleForm>([](TNoSaleForm& options) {
                options.category->setCurrentIndex(0);
                options.YesAction->execute();
            });
        ASSERT_EQ(run(form, c.caption).size(), 2);
        // printedText returns the text of whatever the action prints. The checks look for the
        // shop's name, the caption and the range line.
        const QString text = printedText([&] { form.printAction->execute(); });
        EXPECT_TRUE(text.contains(QStringLiteral("翠鳶科技公司"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.caption)));
        EXPECT_EQ(text.contains(QStringLiteral("由2026/03/01至2026/03/05")), c.namesRange) << text.toStdString();
    }
}

// The cut-off keeps the month and day one year back. 29 February falls to 28 February in a year
// that lacks it.
TEST(NoSaleOptions, DefaultCutOffIsADayOfTheYearBefore) {
    EXPECT_EQ(TNoSaleForm::defaultCutOff(QDate(2026, 3, 5)), QDate(2025, 3, 5));
    EXPECT_EQ(TNoSaleForm::defaultCutOff(QDate(2024, 2, 29)), QDate(2023, 2, 28));
    EXPECT_EQ(TNoSaleForm::defaultCutOff(QDate(2025, 1, 1)), QDate(2024, 1, 1));
}

}  // namespace

namespace {

// Adds the stock window's helpers on top of the same unit and captions.
class StockWindow : public StockReports {
  protected:
    // Builds a one-line purchase order directly, with price 3 on its line. Ordered and received
    // are set separately, and the order may be linked to a sale or voided.
    dbReference<PurchaseOrder> order(int32_t id, zenkaTDateTime when, dbReference<Product> p, float ordered,
                                     float received, dbReference<SaleOrder> linked = {}, bool cancelled = false) {
        PurchaseOrder o;
        o.id = id;
        o.transDate = when;
        o.so = linked;
        o.cancel = cancelled;
        o.remark = texts.add("");
        PurchaseItem item;
        item.product = p;
        item.ordered = ordered;
        item.quantity = received;
        item.price = 3;
        o.purchaseItems.append(insert(item));
        return insert(o);
    }
    // Selects the display option by index before calling the listing: 0 lists all products, and 1
    // and 2 are 有存貨 and 無存貨 as the rows below show.
    static QStringList listed(TStockReportForm& w, void (TStockReportForm::*listing)(), int option) {
        w.listOption->setCurrentIndex(option);
        (w.*listing)();
        return rowsOf(w.cells());
    }
};

// The window lists stock as of now. Later documents are undone from stored stock and cost, and the
// unit cost shown is the remaining value divided by the quantity.
TEST_F(StockWindow, StockAsOfNowUndoesWhatLaterDocumentsPutIn) {
    const auto drinks = productCategory("飲品");
    const auto sales = saleCategory("現金");
    const auto soldTomorrow = stocked("4710000000017", "特級阿里山高山烏龍茶葉禮盒裝六百公克", drinks, 10, 5);
    const auto orderedTomorrow = stocked("B", "進貨", drinks, 0, 2);
    const auto orderedForSale = stocked("C", "訂貨", drinks, 0, 2);
    const auto corrected = stocked("D", "更正", drinks, 0, 2);
    const auto voidedAndReturned = stocked("E", "作廢與退貨", drinks, 5, 1);
    const auto soldToday = stocked("F", "今日銷售", drinks, 7, 1);
    stocked("G", "負存貨", drinks, -1, 1);
    stocked("H", "零點零零四", drinks, 0.004, 1);
    const zenkaTDateTime tomorrow = at(2026, 3, 6, 9);
    // Undoing this sale gives 10 + 3 = 13 and 50 + 3 × 4 = 62, which is 62 / 13 = 4.77 per unit.
    sale(1, tomorrow, {{soldTomorrow, 3, 20, 4}}, sales);
    // Undoing 4 received at price 3 gives -4 and -12. The row shows 3.00 per unit even though the
    // product was made at cost 2.
    order(1, tomorrow, orderedTomorrow, 10, 4);
    const auto forSale = sale(2, at(2026, 3, 1), {{orderedForSale, 10, 20, 2}}, sales);
    // Because this order is linked to a sale, the 10 ordered are undone instead of the 4 received:
    // -10 and -30.
    order(2, tomorrow, orderedForSale, 10, 4, forSale);
    Stock correction;
    correction.transDate = tomorrow;
    correction.product = corrected;
    correction.quantity = 2;
    correction.averagePrice = 1;
    correction.remark = texts.add("");
    insert(correction);
    sale(3, tomorrow, {{voidedAndReturned, 5, 20, 1}}, sales, {}, {}, "", true);  // voided: nothing to undo
    order(3, tomorrow, voidedAndReturned, 9, 9, {}, true);
    // Sale 4 stands; only the later return of 1 is undone, which leaves 5 - 1 = 4.
    const auto earlier = sale(4, at(2026, 3, 2), {{voidedAndReturned, 2, 20, 1}}, sales);
    saleReturn(earlier, tomorrow, {{voidedAndReturned, 1, 20, 1}});
    // Dated earlier today, so it stands and the stock of 7 stays.
    sale(5, at(2026, 3, 5, 10), {{soldToday, 2, 20, 1}}, sales);
    database.commit();

    TStockReportForm w(nullptr);
    // Totals are stock 13 - 4 - 10 - 2 + 4 + 7 - 1 + 0 = 7 and value 62 - 12 - 30 - 2 + 4 + 7 - 1
    // + 0 = 28. H's 0.004 is shown as 0.
    const QStringList atCost = {
        "飲品|盒|4710000000017|特級阿里山高山烏龍茶葉禮盒裝六百公克|4.77|13|62.00",
        "飲品|盒|B|進貨|3.00|-4|-12.00",
        "飲品|盒|C|訂貨|3.00|-10|-30.00",
        "飲品|盒|D|更正|1.00|-2|-2.00",
        "飲品|盒|E|作廢與退貨|1.00|4|4.00",
        "飲品|盒|F|今日銷售|1.00|7|7.00",
        "飲品|盒|G|負存貨|1.00|-1|-1.00",
        "飲品|盒|H|零點零零四|1.00|0|0.00",
        "總數:|8||||7|28",
    };
    EXPECT_EQ(listed(w, &TStockReportForm::queryActionExecute, 0), atCost);
    EXPECT_EQ(w.cells().cell(5, 0), QStringLiteral("平均成本"));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("貨品存貨報表"));
    // At price, every unit is valued at the list price of 25 set by stocked: 13 × 25 = 325 and -10
    // × 25 = -250.
    const QStringList atPrice = listed(w, &TStockReportForm::priceButtonClick, 0);
    ASSERT_EQ(atPrice.size(), 9);
    EXPECT_EQ(atPrice[0], QStringLiteral("飲品|盒|4710000000017|特級阿里山高山烏龍茶葉禮盒裝六百公克|25.00|13|325.00"));
    EXPECT_EQ(atPrice[2], QStringLiteral("飲品|盒|C|訂貨|25.00|-10|-250.00"));
    EXPECT_EQ(w.cells().cell(7, 0), QStringLiteral("總售價"));

    // "有存貨" keeps -1 (not within 0.01 of nothing), "無存貨" keeps 0.004.
    QStringList inStock = atCost;
    // Row 7 is H, the only product 有存貨 drops. The total loses one product but keeps 7 and 28.
    inStock.removeAt(7);
    inStock.last() = QStringLiteral("總數:|7||||7|28");
    EXPECT_EQ(listed(w, &TStockReportForm::queryActionExecute, 1), inStock);
    EXPECT_EQ(listed(w, &TStockReportForm::queryActionExecute, 2),
              QStringList({"飲品|盒|H|零點零零四|1.00|0|0.00", "總數:|1||||0|0"}));
}

// The category name contains a quote, and the combo holds 所有 plus the two categories.
TEST_F(StockWindow, CategoryWithAQuoteAndTheLastDates) {
    const auto quoted = productCategory("O'Neil 零食");
    const auto drinks = productCategory("飲品");
    const auto bought = stocked("4710000000017", "特級阿里山高山烏龍茶葉禮盒裝六百公克", quoted, 2, 1);
    const auto never = stocked("N", "從未買賣", quoted, 1, 1);
    stocked("Z", "無存貨", quoted, 0, 1);
    stocked("W", "礦泉水", drinks, 1, 1);
    {
        dbCursor<Product> products(dbAnyCursor::dbCursorForUpdate);
        // The last purchase and last sale dates are written straight into the product record.
        Product* p = products.at(bought);
        p->poDate = at(2026, 3, 4, 15);
        p->saleDate = at(2026, 3, 3, 15);
        products.update();
    }
    database.commit();
    (void)never;

    TStockReportForm w(nullptr);
    ASSERT_EQ(w.category->count(), 3);
    EXPECT_EQ(w.category->itemText(1), QStringLiteral("O'Neil 零食"));
    w.category->setCurrentIndex(1);
    // The last dates ignore "顯示:" and list only products in stock; no total row.
    EXPECT_EQ(listed(w, &TStockReportForm::dateButtonClick, 2),
              QStringList({"O'Neil 零食|從未買賣|1",
                           "O'Neil 零食|特級阿里山高山烏龍茶葉禮盒裝六百公克|2|2026/03/04|0|2026/03/03|1"}));
    // A header click sorts every row, the last one too.
    w.headerClicked(3);
    // After two clicks on column 3, the product with a purchase date sits above the one without
    // it.
    w.headerClicked(3);
    EXPECT_EQ(rowsOf(w.cells()),
              QStringList({"O'Neil 零食|特級阿里山高山烏龍茶葉禮盒裝六百公克|2|2026/03/04|0|2026/03/03|1",
                           "O'Neil 零食|從未買賣|1"}));

    // The chosen category still applies: three products of O'Neil 零食 plus the total row.
    EXPECT_EQ(listed(w, &TStockReportForm::queryActionExecute, 0).size(), 4);
}

// The stock window prints its list through the preview (the shop and the caption, no range)
// or, when asked, a card per product row and none for the total row.
TEST_F(StockWindow, PrintsTheListOrACardPerProduct) {
    // Valued at 3 × 10 + 2 × 5 = 40, which the printed list must show as its total.
    const auto drinks = productCategory("飲品");
    stocked("4710000000017", "特級阿里山高山烏龍茶葉禮盒裝六百公克", drinks, 3, 10);
    stocked("4710000000024", "手工黑糖蜂蜜蛋捲家庭號禮盒", drinks, 2, 5);
    database.commit();
    TStockReportForm w(nullptr);
    w.listOption->setCurrentIndex(0);
    w.queryActionExecute();
    const QStringList shown = rowsOf(w.cells());
    ASSERT_EQ(shown.size(), 3);

    // Declining the question prints the list through the preview.
    runner.expectConfirm(QStringLiteral("列印貨品圖案和詳細資料嗎?"), false);
    QString text = printedText([&] { w.printAction->execute(); });
    for (const char* expected : {"翠鳶科技公司", "貨品存貨報表", "特級阿里山高山烏龍茶葉禮盒裝六百公克", "手工黑糖蜂蜜蛋捲家庭號禮盒",
                                 "4710000000024", "總數:", "40"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("由"))) << "no range: the stock is of this moment";

    // Accepting prints one card per product row, so each name appears once. The total row is left
    // out of the cards and is back in the grid afterwards.
    runner.expectConfirm(QStringLiteral("列印貨品圖案和詳細資料嗎?"), true);
    text = printedText([&] { w.printAction->execute(); });
    EXPECT_EQ(text.count(QStringLiteral("特級阿里山高山烏龍茶葉禮盒裝六百公克")), 1) << text.toStdString();
    EXPECT_EQ(text.count(QStringLiteral("手工黑糖蜂蜜蛋捲家庭號禮盒")), 1);
    EXPECT_FALSE(text.contains(QStringLiteral("總數:"))) << "no card for the total row";
    EXPECT_EQ(rowsOf(w.cells()), shown) << "the total row is back after the cards";
}

// The report window's 存貨報表 button opens the stock window, which starts on 有存貨. exitAction closes
// it so that run can return.
TEST_F(StockWindow, ReportWindowOpensIt) {
    stocked("A", "茶", productCategory("飲品"), 1, 1);
    database.commit();
    TReportForm form(nullptr);
    bool opened = false;
    runner.expect<TStockReportForm>([&](TStockReportForm& w) {
        opened = true;
        EXPECT_EQ(w.listOption->currentText(), QStringLiteral("有存貨"));
        w.exitAction->execute();
    });
    run(form, "存貨報表");
    EXPECT_TRUE(opened);
}

}  // namespace

namespace {

// On the printed page a 13-digit product number stands whole in its column: the stock
// window's two valuations and the report window's stock reports with a number column, with
// long Chinese names beside it.
TEST_F(StockWindow, AThirteenDigitNumberFitsItsPrintedColumn) {
    const auto drinks = productCategory("飲品");
    const QString code = QStringLiteral("4710088412345");
    stocked("4710088412345", "特級阿里山高山烏龍茶葉禮盒裝六百公克加贈精美手工茶具組", drinks, 3, 10, 5);
    stocked("4710088412352", "手工黑糖蜂蜜蛋捲家庭號禮盒", drinks, 2, 5, 5);
    const QString stopped = QStringLiteral("4710088412369");
    stocked("4710088412369", "停售手工黑糖蜂蜜蛋捲家庭號禮盒", drinks, 4, 1.5, 0, false);
    database.commit();

    // The first page of the next print, as the preview holds it; a look at the preview as a
    // 1024x768 screen shows it when asked.
    auto printedPage = [&](const QString& shot, const std::function<void()>& print) {
        // Both preview hooks are installed before each print so the preview form appears and its
        // page can be read.
        installGridReportPreview();
        installPagePreview();
        std::vector<PrintOp> ops;
        runner.expect<TPrintPreviewForm>([&](TPrintPreviewForm& preview) {
            // Only page 0 is taken. Button1 then closes the preview so the print call can return.
            ops = preview.GmPreview1->pageOps(0);
            if (const QString grabs = qEnvironmentVariable("KORVEL_GRAB_DIR"); !grabs.isEmpty()) {
                preview.setWindowState(Qt::WindowNoState);
                preview.resize(1024, 768 - 32);
                QCoreApplication::processEvents();
                preview.grab().save(QDir(grabs).filePath("stock-print-" + shot + ".png"));
            }
            preview.Button1->click();
        });
        print();
        return ops;
    };

    struct Case {
        const char* what;
        std::function<void()> print;
        QString code;
    };
    // One stock window and one report window serve every case, and the stock window lists all
    // products through option 0.
    TStockReportForm window(nullptr);
    window.listOption->setCurrentIndex(0);
    TReportForm reports(nullptr);
    const Case cases[] = {
        {"valuation-at-cost",
         [&] {
             window.queryActionExecute();
             runner.expectConfirm(QStringLiteral("列印貨品圖案和詳細資料嗎?"), false);
             window.printAction->execute();
         },
         code},
        {"valuation-at-price",
         [&] {
             window.priceButtonClick();
             runner.expectConfirm(QStringLiteral("列印貨品圖案和詳細資料嗎?"), false);
             window.printAction->execute();
         },
         code},
        {"shortage",
         [&] {
             run(reports, "缺貨報表");
             reports.printAction->execute();
         },
         code},
        {"opening-stock",
         [&] {
             run(reports, "期初存貨");
             reports.printAction->execute();
         },
         code},
        {"slow-moving",
         [&] {
             runner.expect<TNoSaleForm>([](TNoSaleForm& options) {
                 options.category->setCurrentIndex(0);
                 options.YesAction->execute();
             });
             run(reports, "滯銷報表");
             reports.printAction->execute();
         },
         code},
        // The number and the barcode columns.
        {"stopped-stock",
         [&] {
             // Only the stopped product is listed in this report, so its number is the one
             // searched for.
             run(reports, "停銷存貨");
             reports.printAction->execute();
         },
         stopped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // For each text box holding exactly the number, the number's width in that box's font,
        // measured on a fresh document canvas, must not exceed the box width in mm. A box whose
        // text was cut or split would not match, and found would stay 0.
        const std::vector<PrintOp> ops = printedPage(QString::fromUtf8(c.what), c.print);
        int found = 0;
        for (const PrintOp& op : ops) {
            if (op.kind != PrintOpKind::textBox || op.text != c.code) continue;
            ++found;
            PrintDocument measure;
            measure.canvas().setFont(op.font);
            EXPECT_LE(measure.canvas().textWidth(c.code), op.rect.width())
                << measure.canvas().textWidth(c.code) << " mm of text in a column of " << op.rect.width() << " mm";
        }
        EXPECT_GT(found, 0);
        // The page stays upright, as it was.
        bool onPage = true;
        // Upright is checked as every text box ending within 210 - 10 = 200 mm from the left, with
        // 1e-6 of slack for floating-point rounding.
        for (const PrintOp& op : ops)
            if (op.kind == PrintOpKind::textBox) onPage = onPage && op.rect.right() <= 210 - 10 + 1e-6;
        EXPECT_TRUE(onPage);
    }
}

}  // namespace
