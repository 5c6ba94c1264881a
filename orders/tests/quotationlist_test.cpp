// The quotation list: what it lists and how it filters, the header written back after a
// change in the quotation window, cancelling and restoring, the conversion into a sale
// through the sale screen (saved, cancelled, of a cancelled quotation, of one whose category
// is gone) and the print's second subtitle.
#include "quotationfixture.h"

#include <QDateEdit>
#include <QLabel>
#include <QPlainTextEdit>

#include "gridreport.h"
#include "quotationlistform.h"
#include "ui/stringgrid.h"

using namespace quotationTest;

namespace {

// Every test starts with a cash category, a chair (price 100, stock 50, cost 60) and a desk (price
// 300, stock 10, cost 200); the list form is opened only on demand.
class QuotationList : public QuotationShop {
  protected:
    void SetUp() override {
        QuotationShop::SetUp();
        // The quotations here use the first sale category, which the sale screen shows at index 0.
        cash = saleCategoryAt(0);
        chair = addProduct({"4710000000001", 100, 50, 60, 0, {}, 0, 0, 0, "人體工學辦公椅連頭枕及扶手"});
        desk = addProduct({"4710000000002", 300, 10, 200});
    }
    void TearDown() override {
        // The list form is destroyed before the shop fixture tears down.
        list.reset();
        QuotationShop::TearDown();
    }
    TQuotationListForm& openList() {
        list = std::make_unique<TQuotationListForm>(nullptr);
        return *list;
    }
    // Collects one column's texts over the data rows, starting at row 1 past the fixed header.
    QStringList column(int col) const {
        QStringList texts;
        for (int row = 1; row < list->cells().rowCount(); ++row) texts << list->cells().cell(col, row);
        return texts;
    }
    // Selects the row whose id column holds the number, searching from row 1.
    void select(int32_t number) {
        list->cells().setRow(list->cells().findRow(TQuotationListForm::colId, QString::number(number), 1));
    }
    // Reads the record through a new cursor, so the test sees what the database holds rather than
    // what a form shows.
    Quotation stored(dbReference<Quotation> ref) {
        dbCursor<Quotation> quotations;
        return *quotations.at(ref);
    }
    // Days are counted from the day the list treats as today, so its default range is the day
    // before plus that day.
    QDateTime at(int daysFromToday, QTime time) { return QDateTime(QDate(2026, 3, 5).addDays(daysFromToday), time); }

    dbReference<SaleOrderCategory> cash;
    dbReference<Product> chair, desk;
    std::unique_ptr<TQuotationListForm> list;
};

TEST_F(QuotationList, ListsYesterdayToNowOpenNewestFirstWithTheirTotals) {
    const auto lifelong = addCustomerCategory("會員", 0, 0);
    const auto chan = addCustomer({"M'1", "陳大文", lifelong});
    // Quotation 1 falls one second before the range starts and 2 exactly at its start. Quotation 5
    // is half a second before the range ends. 4 is cancelled by its seventh field, and 3 has no
    // lines.
    addQuotation({1, at(-2, QTime(23, 59, 59)), cash, {{chair, 1, 100}}});
    addQuotation({2, at(-1, QTime(0, 0)), cash, {{chair, 2, 90}, {desk, 1, 300}}, chan});
    addQuotation({3, at(0, QTime(10, 0)), cash});
    addQuotation({4, at(0, QTime(11, 0)), cash, {{desk, 1, 280}}, {}, {}, true});
    addQuotation({5, at(0, QTime(23, 59, 59, 500)), cash, {{chair, 0.5f, 100}}});

    openList();
    EXPECT_EQ(list->fromDate->date(), QDate(2026, 3, 4));
    EXPECT_EQ(list->toDate->date(), QDate(2026, 3, 5));
    // By default the list holds only open quotations in the range, newest first: 5, 3, 2.
    EXPECT_EQ(column(TQuotationListForm::colId), QStringList({"5", "3", "2"}));
    EXPECT_EQ(list->statusPanel->text(), "顯示貨品數量: 3");
    // Row 3 is quotation 2: count 2 + 1 = 3, amount 2 × 90 + 300 = 480.00, not cancelled.
    EXPECT_EQ(list->cells().rowCells(3),
              QStringList({list->cells().cell(0, 3), "2026/03/04 00:00", "現金", "2", "M'1 陳大文", "", "3",
                           "480.00", "否"}));
    EXPECT_EQ(list->cells().cell(TQuotationListForm::colCount, 2), "0") << "no lines";
    EXPECT_EQ(list->cells().cell(TQuotationListForm::colAmount, 2), "0");
    // A whole count shows with no decimals, like 0 and 3, while 0.5 shows as 0.50.
    EXPECT_EQ(list->cells().cell(TQuotationListForm::colCount, 1), "0.50");

    struct Case {
        const char* what;
        std::function<void()> set;
        QStringList ids;
        const char* message;
    };
    // Each case builds on the filters the case before left. The customer filter matches the number
    // M'1, apostrophe and all. An id that is not a whole number is refused with a message, and the
    // list stays as the last search left it.
    const Case cases[] = {
        {"every state", [&] { list->cancel->setCurrentIndex(TQuotationListForm::showAll); }, {"5", "4", "3", "2"}},
        {"cancelled only", [&] { list->cancel->setCurrentIndex(TQuotationListForm::showCancelled); }, {"4"}},
        {"a customer number, bound",
         [&] {
             list->cancel->setCurrentIndex(TQuotationListForm::showAll);
             list->customer->setText("M'1");
         },
         {"2"}},
        {"a quotation number", [&] { list->customer->clear(), list->id->setText("3"); }, {"3"}},
        {"a number that is no whole number", [&] { list->id->setText("3 or id>0"); }, {"3"}, "報價編號必須是整數."},
        {"the range from the day before",
         [&] {
             list->id->clear();
             list->fromDate->setDate(QDate(2026, 3, 3));
         },
         {"5", "4", "3", "2", "1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.set();
        if (c.message) runner.expectMessage(QString::fromUtf8(c.message));
        list->searchQuotations();
        EXPECT_EQ(column(TQuotationListForm::colId), c.ids);
    }

    // The print's second subtitle: the range and the totals over the listed rows.
    GridReport printed;
    // The preview hook catches the report instead of showing it and is cleared straight after.
    setGridReportPreview([&](QWidget*, const GridReport& report) { printed = report; });
    list->printAction->execute();
    setGridReportPreview({});
    // Summed over the five rows listed last: count 0.5 + 0 + 1 + 3 + 1 = 5.50 and amount 50 + 0 +
    // 280 + 480 + 100 = 910.00.
    EXPECT_EQ(printed.subtitle2, "由2026/03/03至2026/03/05   總數量: 5.50   總金額: 910.00");
    EXPECT_EQ(printed.y, 150);
    EXPECT_EQ(printed.lastTextCol, 5);
}

TEST_F(QuotationList, CancelRestoreAndAChangedHeaderShowAtOnce) {
    const auto lifelong = addCustomerCategory("會員", 0, 0);
    addCustomer({"M1", "陳大文", lifelong});
    const auto card = addCategory("信用卡", 0);
    const auto ref = addQuotation({7, at(0, QTime(9, 0)), cash, {{chair, 1, 100}}});
    openList();
    select(7);

    // The window opened by updateAction hides historyAction and addCat. Enter in customerId looks
    // up M1, and index 1 picks 信用卡, the second category.
    runner.expect<TQuotationForm>([](TQuotationForm& form) {
        EXPECT_FALSE(form.historyAction->isVisible());
        EXPECT_TRUE(form.addCat->isHidden());
        form.customerId->setText("M1");
        QKeyEvent enter = enterKey();
        form.dispatchKey(form.customerId, enter);
        form.category->setCurrentIndex(1);
        form.name->setText("新名稱");
        form.saveAction->execute();
    });
    list->updateAction->execute();
    // The list row shows the new header at once, without a new search.
    EXPECT_EQ(list->cells().cell(TQuotationListForm::colCustomer, 1), "M1 陳大文");
    EXPECT_EQ(list->cells().cell(TQuotationListForm::colCategory, 1), "信用卡");
    // The rollback drops anything uncommitted, so the values read afterwards prove the save
    // committed.
    database.rollback();
    EXPECT_EQ(stored(ref).category, card) << "committed";
    EXPECT_STREQ(stored(ref).name, "新名稱");

    runner.expectConfirm(QStringLiteral("注銷報價編號 '7' 嗎?"), false);
    // No leaves the flag off. Yes sets it, and the list, which shows open quotations only, drops
    // the row.
    list->deleteAction->execute();
    EXPECT_FALSE(stored(ref).cancel);
    runner.expectConfirm(QStringLiteral("注銷報價編號 '7' 嗎?"), true);
    list->deleteAction->execute();
    EXPECT_TRUE(stored(ref).cancel);
    EXPECT_EQ(list->recordRowCount(), 0) << "it left the open ones";
    // With no row left, delete reports that nothing is selected.
    runner.expectMessage(QStringLiteral("沒有選擇資料."));
    list->deleteAction->execute();
    list->cancel->setCurrentIndex(TQuotationListForm::showAll);
    list->searchQuotations();
    select(7);
    // On a cancelled row the same action asks to restore it, and the rollback after shows the
    // restore was committed.
    runner.expectConfirm(QStringLiteral("銷售編號 '7'已注銷, 取消注銷嗎?."), true);
    list->deleteAction->execute();
    database.rollback();
    EXPECT_FALSE(stored(ref).cancel);
}

TEST_F(QuotationList, ConvertedIntoASale) {
    // Sale numbers start at 300, which the sale screen shows.
    changeSetting([](Setting& s) { s.soID = 300; });
    const auto lifelong = addCustomerCategory("會員", 0, 0);
    const auto chan = addCustomer({"M1", "陳大文", lifelong});
    struct Case {
        const char* what;
        bool save;
        bool cancelledBefore;
        bool categoryGone;
    };
    const Case cases[] = {
        {"saved", true, false, false},
        {"the sale screen cancelled", false, false, false},
        {"a cancelled quotation", true, true, false},
        {"a quotation whose category is gone", false, false, true},
    };
    int32_t number = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dbReference<SaleOrderCategory> category = cash;
        // The category is added and then removed, so the quotation refers to a category that no
        // longer exists.
        if (c.categoryGone) {
            category = addCategory("舊類別", 0);
            dbCursor<SaleOrderCategory> categories(dbAnyCursor::dbCursorForUpdate);
            categories.at(category);
            categories.remove();
            database.commit();
        }
        // The quotation numbered next shows that only the selected one is converted and cancelled.
        const auto other = addQuotation({number + 1, at(0, QTime(8, 0)), cash, {{desk, 1, 250}}});
        const auto ref = addQuotation({number, at(0, QTime(9, 0)), category, {{chair, 2, 90}, {desk, 1, 280}},
                                       chan, {}, c.cancelledBefore, "報價名稱"});
        const double chairs = stockOf(chair), desks = stockOf(desk);
        const int sales = countOf<SaleOrder>(), saleLines = countOf<SaleItem>();
        openList();
        list->cancel->setCurrentIndex(TQuotationListForm::showAll);
        list->searchQuotations();
        if (c.categoryGone) EXPECT_EQ(list->cells().cell(TQuotationListForm::colCategory, 1), "");
        select(number);
        runner.expect<TSOForm>([&](TSOForm& screen) {
            EXPECT_TRUE(screen.saleReportButton->isHidden());
            EXPECT_FALSE(screen.transDate->isEnabled());
            EXPECT_EQ(screen.id->text(), "300");
            EXPECT_EQ(screen.customerRef, chan);
            EXPECT_EQ(screen.name->text(), "報價名稱");
            // A removed category leaves the sale screen's category unselected, at index -1.
            EXPECT_EQ(screen.category->currentIndex(), c.categoryGone ? -1 : 0);
            ASSERT_EQ(screen.lineCount(), 2);
            // 2 × 90 + 280 = 460.00, from the quotation's own prices rather than the list prices
            // 100 and 300.
            EXPECT_EQ(screen.totalAmount->text(), "460.00");
            // Another row selected meanwhile changes nothing of which quotation is converted.
            select(number + 1);
            if (c.save)
                screen.saveActionExecute();
            else {
                runner.expectConfirm(QStringLiteral("取消此單嗎?"), true);
                screen.cancelActionExecute();
            }
        });
        list->soAction->execute();
        // After the rollback, only committed work is counted.
        database.rollback();
        // Saved: one sale numbered 300 holds the two lines at the quotation's prices. Stock falls
        // by 2 chairs and 1 desk, the quotation is cancelled, and its list row shows 是.
        if (c.save) {
            ASSERT_EQ(countOf<SaleOrder>(), sales + 1);
            dbCursor<SaleOrder> sale;
            ASSERT_EQ(sale.select("id=300"), 1);
            ASSERT_EQ(sale.get()->saleItems.length(), 2u);
            dbCursor<SaleItem> lines;
            EXPECT_FLOAT_EQ(lines.at(sale.get()->saleItems[0])->price, 90);
            EXPECT_FLOAT_EQ(lines.at(sale.get()->saleItems[0])->quantity, 2);
            EXPECT_FLOAT_EQ(lines.at(sale.get()->saleItems[1])->price, 280);
            EXPECT_EQ(sale.get()->customer, chan);
            EXPECT_DOUBLE_EQ(stockOf(chair), chairs - 2);
            EXPECT_DOUBLE_EQ(stockOf(desk), desks - 1);
            EXPECT_TRUE(stored(ref).cancel);
            EXPECT_FALSE(stored(other).cancel);
            EXPECT_EQ(list->cells().cell(TQuotationListForm::colCancelled,
                                         list->cells().findRow(TQuotationListForm::colId, QString::number(number), 1)),
                      "是");
            // Resets the sale number and deletes sale 300, so the next saved case gets 300 again.
            changeSetting([](Setting& s) { s.soID = 300; });
            dbCursor<SaleOrder> remove(dbAnyCursor::dbCursorForUpdate);
            remove.select("id=300");
            remove.remove();
            database.commit();
        } else {
            // Not saved: no sale and no sale lines, the stock is unchanged, and the cancelled flag
            // is as it was.
            EXPECT_EQ(countOf<SaleOrder>(), sales);
            EXPECT_EQ(countOf<SaleItem>(), saleLines);
            EXPECT_DOUBLE_EQ(stockOf(chair), chairs);
            EXPECT_DOUBLE_EQ(stockOf(desk), desks);
            EXPECT_EQ(stored(ref).cancel, c.cancelledBefore);
        }
        list.reset();
        // Each case takes new numbers for its two quotations.
        number += 10;
    }
}


// The quotation window open on a stored quotation while another list cancels it or turns it
// into a sale: the save says so and writes nothing back, so the quotation stays cancelled and
// cannot be sold again from the open list. Ledger by hand: the conversion sells 2 chairs and
// 1 desk once.
TEST_F(QuotationList, ASaveAfterAnotherWindowCancelledOrSoldItSaysSo) {
    changeSetting([](Setting& s) { s.soID = 300; });
    struct Case {
        const char* what;
        bool sold;  // else cancelled
    };
    int32_t number = 20;
    for (const Case& c : {Case{"cancelled", false}, Case{"turned into a sale", true}}) {
        SCOPED_TRACE(c.what);
        const auto ref = addQuotation({number, at(0, QTime(9, 0)), cash, {{chair, 2, 90}, {desk, 1, 280}}});
        const double chairs = stockOf(chair), desks = stockOf(desk);
        const int sales = countOf<SaleOrder>();
        openList();
        select(number);
        runner.expect<TQuotationForm>([&](TQuotationForm& form) {
            // A second list, built while the window is open, acts on the same quotation by its id.
            TQuotationListForm other(nullptr);
            other.cells().setRow(other.cells().findRow(TQuotationListForm::colId, QString::number(number), 1));
            if (c.sold) {
                runner.expect<TSOForm>([](TSOForm& screen) { screen.saveActionExecute(); });
                other.soAction->execute();
            } else {
                runner.expectConfirm(QStringLiteral("注銷報價編號 '%1' 嗎?").arg(number), true);
                other.deleteAction->execute();
            }
            form.name->setText("另一個視窗之後");
            // The open window's save is refused once the other list has changed the quotation.
            runner.expectMessage(QStringLiteral("這報價單已注銷, 不能儲存."));
            form.saveAction->execute();
        });
        list->updateAction->execute();
        database.rollback();
        EXPECT_TRUE(stored(ref).cancel);
        // The name typed in the open window was never written.
        EXPECT_STREQ(stored(ref).name, "");
        // A conversion sells 2 chairs and 1 desk, and it does so once.
        EXPECT_EQ(countOf<SaleOrder>(), sales + (c.sold ? 1 : 0));
        EXPECT_DOUBLE_EQ(stockOf(chair), chairs - (c.sold ? 2 : 0));
        EXPECT_DOUBLE_EQ(stockOf(desk), desks - (c.sold ? 1 : 0));
        // When the window closes the list is refreshed to open quotations only, and none is left.
        EXPECT_EQ(list->recordRowCount(), 0) << "the open ones only";
        list.reset();
        number += 10;
    }
}


// Two quotation windows on one quotation, the inner one saved first with a line of its own:
// the outer save still writes its header, and the quotation keeps the lines of both.
TEST_F(QuotationList, TwoWindowsOnOneQuotationKeepTheLinesOfBoth) {
    // List price 80, stock 20, cost 30.
    const auto lamp = addProduct({"4710000000003", 80, 20, 30});
    const auto ref = addQuotation({40, at(0, QTime(9, 0)), cash, {{chair, 2, 90}, {desk, 1, 280}}});
    openList();
    select(40);
    runner.expect<TQuotationForm>([&](TQuotationForm& outer) {
        TQuotationListForm other(nullptr);
        other.cells().setRow(other.cells().findRow(TQuotationListForm::colId, "40", 1));
        // The inner window, opened from another list while the outer one is open, scans 3 lamps as
        // a third line and saves.
        runner.expect<TQuotationForm>([](TQuotationForm& inner) {
            inner.quantity->setText("3");
            inner.barcode->setText("4710000000003");
            QKeyEvent enter = enterKey();
            inner.barcodeKeyPress(enter);
            ASSERT_EQ(inner.lineCount(), 3);
            inner.saveAction->execute();
        });
        other.updateAction->execute();
        outer.name->setText("外面的視窗");
        // The outer save writes its name into the header and keeps the line the inner window
        // added.
        outer.saveAction->execute();
    });
    list->updateAction->execute();
    database.rollback();
    const Quotation after = stored(ref);
    EXPECT_STREQ(after.name, "外面的視窗");
    EXPECT_FALSE(after.cancel);
    ASSERT_EQ(after.items.length(), 3u);
    dbCursor<QuotationItem> lines;
    std::vector<std::pair<dbReference<Product>, float>> quoted;
    for (size_t i = 0; i < after.items.length(); ++i)
        quoted.emplace_back(lines.at(after.items[i])->product, lines.at(after.items[i])->quantity);
    // The lines keep their order: the two stored ones first, then the lamp.
    EXPECT_EQ(quoted, (std::vector<std::pair<dbReference<Product>, float>>{{chair, 2}, {desk, 1}, {lamp, 3}}));
}


// 轉為銷售 on a row that still shows the quotation open after another list turned it into a
// sale: refused, so that it is sold once (2 chairs and 1 desk out of stock once).
TEST_F(QuotationList, AQuotationSoldInAnotherWindowIsNotSoldAgain) {
    changeSetting([](Setting& s) { s.soID = 300; });
    addQuotation({50, at(0, QTime(9, 0)), cash, {{chair, 2, 90}, {desk, 1, 280}}});
    const double chairs = stockOf(chair), desks = stockOf(desk);
    const int sales = countOf<SaleOrder>();
    openList();
    select(50);
    // The list still shows quotation 50 as open.
    ASSERT_EQ(list->cells().cell(TQuotationListForm::colCancelled, list->selectedRow()), "否") << "as shown";
    TQuotationListForm other(nullptr);
    other.cells().setRow(other.cells().findRow(TQuotationListForm::colId, "50", 1));
    runner.expect<TSOForm>([](TSOForm& screen) { screen.saveActionExecute(); });
    // The other list converts it first.
    other.soAction->execute();
    runner.expectMessage(QStringLiteral("這報價單已注銷, 不能轉為銷售."));
    // The stale row is refused with a message, so the second conversion sells nothing.
    list->soAction->execute();
    database.rollback();
    EXPECT_EQ(countOf<SaleOrder>(), sales + 1);
    EXPECT_DOUBLE_EQ(stockOf(chair), chairs - 2);
    EXPECT_DOUBLE_EQ(stockOf(desk), desks - 1);
    // The refresh after the refusal leaves no open quotation.
    EXPECT_EQ(list->recordRowCount(), 0) << "listed again: no open quotation left";
}

}  // namespace
