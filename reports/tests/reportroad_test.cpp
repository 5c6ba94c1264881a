// The report window on its roads: from the main window over the small sample shop (a year's
// sale detail, its totals against sums made from the records), and from the supplier card.
#include "reportfixture.h"

#include <QPushButton>
#include <QTest>
#include <unordered_set>

#include "mainform.h"
#include "reportform.h"
#include "reportservices.h"
#include "sampleload.h"
#include "sampleshop.h"
#include "shareddialogs.h"

using namespace reportTest;

namespace {

// Empty subclass that gives these tests their own suite name over ReportFixture's database, runner
// and helpers.
class ReportRoadTest : public ReportFixture {};

// The text of a summary row's figure.
QString shown(const StringGrid& g, const QString& label) {
    // Scans upward from the last row and stops before row 0, so the lowest summary row with the
    // label wins; within a row the label is tried in column 10, then 7, then 6, and its figure is
    // read two columns to its right.
    for (int r = g.rowCount() - 1; r > 0; --r) {
        if (g.cell(10, r) == label) return g.cell(12, r);
        if (g.cell(7, r) == label) return g.cell(9, r);
        if (g.cell(6, r) == label) return g.cell(8, r);
    }
    // Returning text that names the label makes a failed comparison show which label was missing,
    // instead of two empty strings matching.
    return QStringLiteral("no row ") + label;
}

// As the shop's decimals (read by the main window from the shop's settings) show it.
QString money(double value) { return QString::fromStdString(formatReal(value)); }

TEST_F(ReportRoadTest, MainMenuSaleDetailOfAYearOfTheSmallSampleShop) {
    sampleshop::SampleShop shop(*sampleshop::shopSizeNamed("small"));
    sampleshop::loadSampleShop(database, shop);
    // The last year the sample covers: with firstYear 2020 and years 3 it is 2022.
    const int year = shop.size().firstYear + shop.size().years - 1;
    const zenkaTDateTime from = at(year, 1, 1);
    // The stamp counts days, so adding (86400000 - 1) / 86400000 of a day puts the end at the last
    // millisecond of 31 December, and late sales that day stay inside the range.
    const zenkaTDateTime to = zenkaTDateTime(at(year, 12, 31).stamp + (86400000.0 - 1) / 86400000.0);

    // The sums a developer makes from the records: each line at what the sale charged for it.
    MoneySum amount, cost, returnedAmount, receivable;
    double quantity = 0;
    int sales = 0;
    {
        // Object ids of the orders counted here, so returns can be tied to this year's uncancelled
        // orders.
        std::unordered_set<uint32_t> listed;
        ListQuery q;
        q.stampRange("transDate", from, to);
        q.term().text("cancel=false");
        dbCursor<SaleOrder> orders;
        dbCursor<SaleItem> lines;
        dbCursor<Delivery> deliveries;
        // select returns the number of matches; with none, o starts null and the loop body never
        // runs.
        for (SaleOrder* o = orders.select(q.query()) > 0 ? orders.get() : nullptr; o; o = orders.next()) {
            ++sales;
            listed.insert(orders.currentRef().objectId());
            for (size_t k = 0; k < o->saleItems.length(); ++k) {
                const SaleItem* l = lines.at(o->saleItems[k]);
                // Amount uses each line's price and cost its averagePrice, so the profit checked
                // below is amount minus cost.
                amount.addLine(l->quantity, l->price);
                cost.addLine(l->quantity, l->averagePrice);
                quantity += l->quantity;
            }
            if (!o->delivery.isNull()) {
                const Delivery* d = deliveries.at(o->delivery);
                // Only deliveries still not completed count as receivable, taking the cash on
                // them.
                if (d->completeDate.stamp == deliveryNotCompleted) receivable.add(d->cash);
            }
        }
        dbCursor<SaleReturn> returns;
        dbCursor<ReturnItem> returnLines;
        // Every return is read, with no date filter, and kept only when its sale order is one of
        // the listed ones, whatever the return's own date.
        for (SaleReturn* r = returns.select() > 0 ? returns.get() : nullptr; r; r = returns.next()) {
            if (listed.count(r->so.objectId()) == 0) continue;
            for (size_t k = 0; k < r->returnItems.length(); ++k) {
                const ReturnItem* l = returnLines.at(r->returnItems[k]);
                returnedAmount.addLine(l->quantity, l->price);
            }
        }
        database.commit();
    }
    // Guards the sums: without many sales and some returns, the checks below could pass on empty
    // totals.
    ASSERT_GT(sales, 10000);
    ASSERT_GT(returnedAmount.units(), 0);

    TMainForm main(nullptr);
    // Handlers are queued before anything is shown: the report window's handler queues the yes/no
    // answer (F4) and a yes to the returns question before F9 starts the report that raises them.
    runner.expect<TReportForm>([&](TReportForm& form) {
        form.fromDate->setValue(from);
        form.toDate->setDate(QDate(year, 12, 31));
        runner.expect<TYesNoForm>([](TYesNoForm& q) { QTest::keyClick(&q, Qt::Key_F4); });
        runner.expectConfirm(QStringLiteral("列出退貨資料嗎?"), true);
        QTest::keyClick(&form, Qt::Key_F9);
        const StringGrid& g = form.cells();
        EXPECT_EQ(shown(g, QStringLiteral("總金額: ")), money(amount.value()));
        EXPECT_EQ(shown(g, QStringLiteral("總成本: ")), money(cost.value()));
        EXPECT_EQ(shown(g, QStringLiteral("總利潤: ")), money((amount - cost).value()));
        EXPECT_EQ(shown(g, QStringLiteral("應收金額: ")), money(receivable.value()));
        // What has been received is the amount less the part still receivable.
        EXPECT_EQ(shown(g, QStringLiteral("己收金額: ")), money((amount - receivable).value()));
        // Quantity goes through formatMoney2dp, not money(), so it does not follow the shop's
        // decimals.
        EXPECT_EQ(shown(g, QStringLiteral("總數量: ")), QString::fromStdString(formatMoney2dp(quantity)));
        EXPECT_EQ(shown(g, QStringLiteral("總退貨金額: ")), money(returnedAmount.value()));
        int orderRows = 0;
        // Counts the rows with a value in column 0 that are not marked as returns; this must equal
        // the number of sales, so each order gives exactly one such row.
        for (int r = 1; r < g.rowCount(); ++r)
            if (!g.cell(0, r).isEmpty() && g.cell(1, r) != QStringLiteral("退貨")) ++orderRows;
        EXPECT_EQ(orderRows, sales);
        QTest::keyClick(&form, Qt::Key_Escape);
    });
    QTest::keyClick(&main, Qt::Key_F10);
    // Three windows are shown: the report window, the yes/no window and the returns question.
    EXPECT_EQ(runner.shownCount(), 3);
}

// The total row's text in col.
QString total(const StringGrid& g, int col) { return g.cell(col, g.rowCount() - 1); }

// Every report runs in the same window over the same grid, and each total is compared as text with
// the customer report's total, so the formatting must match as well.
TEST_F(ReportRoadTest, ReportsOfOneYearOfTheSmallSampleShopAgreeOnItsSalesAndPurchases) {
    sampleshop::SampleShop shop(*sampleshop::shopSizeNamed("small"));
    sampleshop::loadSampleShop(database, shop);
    const int year = shop.size().firstYear + shop.size().years - 1;
    TReportForm form(nullptr);
    form.fromDate->setValue(at(year, 1, 1));
    form.toDate->setDate(QDate(year, 12, 31));
    const StringGrid& g = form.cells();

    form.customerAction->execute();
    ASSERT_GT(g.rowCount(), 3);
    const QString amount = total(g, 5);
    // The same soButton gives product sales when the yes/no window is escaped and category sales
    // when F4 is pressed.
    runner.expect<TYesNoForm>([](TYesNoForm& q) { QTest::keyClick(&q, Qt::Key_Escape); });
    form.soButton->click();
    EXPECT_EQ(total(g, 6), amount) << "product sales";
    runner.expect<TYesNoForm>([](TYesNoForm& q) { QTest::keyClick(&q, Qt::Key_F4); });
    form.soButton->click();
    EXPECT_EQ(total(g, 3), amount) << "category sales";
    runner.expect<TYesNoForm>([](TYesNoForm& q) { QTest::keyClick(&q, Qt::Key_F4); });
    // Answering no leaves returns out, so the sale detail's total is sales only, like the others.
    runner.expectConfirm(QStringLiteral("列出退貨資料嗎?"), false);
    form.invoiceReport->execute();
    EXPECT_EQ(shown(g, QStringLiteral("總金額: ")), amount) << "sale detail";
    form.employeeSaleAction->execute();
    EXPECT_EQ(total(g, 5), amount) << "employee commissions";

    form.supplierAction->execute();
    ASSERT_GT(g.rowCount(), 3);
    const QString bought = total(g, 4);
    form.poButton->click();
    EXPECT_EQ(total(g, 5), bought) << "product purchases";
}

TEST_F(ReportRoadTest, SupplierCardOpensOneSuppliersPurchases) {
    const auto drinks = productCategory("飲品");
    const auto tea = product("4710000000017", "特級阿里山高山烏龍茶葉禮盒裝六百公克", drinks, 10, 50);
    const auto farm = supplier("S01", "阿里山茶園");
    const auto other = supplier("S02", "南部食品行");
    // The farm's two orders give 4 × 50 + 6 × 45 = 200 + 270 = 470 for 10 units, an average of
    // 47.00, as the expected row shows.
    purchase(1, at(2026, 2, 1, 9), {{tea, 4, 50, 0}}, farm);
    // The report's end is exactly this moment, so this order is counted only if the end is
    // inclusive.
    purchase(2, at(2026, 2, 3, 16, 45, 12), {{tea, 6, 45, 0}}, farm);
    // Falls inside the dates, so only the supplier filter keeps its 100 units out.
    purchase(3, at(2026, 2, 2, 9), {{tea, 100, 1, 0}}, other);
    database.commit();
    runner.expect<TReportForm>([&](TReportForm& form) {
        EXPECT_EQ(form.windowTitle(), "供應商 '阿里山茶園' 貨品採購報表");
        EXPECT_EQ(form.reportKind(), 7);
        EXPECT_EQ(rowsOf(form.cells()),
                  QStringList({"特級阿里山高山烏龍茶葉禮盒裝六百公克|4710000000017|47.00|10|470.00|10|50.00|500.00",
                               "總數:|1||10|470.00|10.00||500.00"}));
        // The supplier that restricted this run is not kept on the window afterwards.
        EXPECT_TRUE(form.supplierFilter.isNull());
        form.closeAction->execute();
    });
    // The card holds a category it has not stored yet: the report's reads leave it to the
    // card, whose cancel must undo it.
    PurchaseOrderCategory pending;
    // Inserted but not committed: rollback removes it unless the report committed it, and the
    // count of 0 below shows it was not committed.
    pending.name = "月結";
    insert(pending);
    // As the card calls it: from 00:00 of the first order's day to the last order's moment.
    reportServices().purchaseReport(nullptr, at(2026, 2, 1), at(2026, 2, 3, 16, 45, 12), farm,
                                    QStringLiteral("供應商 '阿里山茶園' 貨品採購報表"));
    database.rollback();
    dbCursor<PurchaseOrderCategory> categories;
    EXPECT_EQ(categories.select("name='月結'"), 0) << "committed by the report window";
}

}  // namespace
