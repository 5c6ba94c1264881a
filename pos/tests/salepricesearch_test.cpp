// The sale search by unit price: which sales a price finds, their rows, and the picker.
#include "saleslistfixture.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>

#include "paintedgrid.h"
#include "qtprint.h"
#include "sopricelistform.h"

using namespace saleTest;

namespace {

// Each test starts with a category 飲品 and two products, FOOD and TEA, both listed at 10. Only TEA
// is moved into 飲品, so the category filter can tell a food line from a tea line within one sale.
class SalePriceSearch : public SalesList {
  protected:
    void SetUp() override {
        SalesList::SetUp();
        ProductCategory drinks;
        drinks.name = texts.add("飲品");
        drinks.initString = texts.add("");
        drinksRef = insert(drinks);
        database.commit();
        food = addProduct({"FOOD", 10});
        tea = addProduct({"TEA", 10});
        // addProduct has already stored TEA, so its category is changed afterwards through an
        // update cursor and committed before any test opens the form.
        dbCursor<Product> products(dbAnyCursor::dbCursorForUpdate);
        products.at(tea)->category = drinksRef;
        products.update();
        database.commit();
    }
    void TearDown() override {
        // The form is destroyed first, so it is gone before the base fixture's own teardown runs.
        search.reset();
        SalesList::TearDown();
    }

    // Replaces any form opened earlier; the returned reference holds until the next call or
    // TearDown.
    TSOPriceListForm& openSearch() {
        search = std::make_unique<TSOPriceListForm>(nullptr);
        return *search;
    }
    std::vector<int> found() {
        std::vector<int> n;
        const StringGrid& g = search->cells();
        // Row 0 is the heading row and is skipped. The numbers come back in grid order, which lets
        // the tests check both the newest-first order and sorting.
        for (int row = 1; row < g.rowCount(); ++row) n.push_back(g.cell(TSOPriceListForm::colNumber, row).toInt());
        return n;
    }

    dbReference<ProductCategory> drinksRef;
    dbReference<Product> food;
    dbReference<Product> tea;
    std::unique_ptr<TSOPriceListForm> search;
};

struct SearchCase {
    const char* what;
    const char* price;
    const char* category;  // the filter's item
    // The expected sale numbers, in the order the grid shows them.
    std::vector<int> found;
};

TEST_F(SalePriceSearch, HeadingRowIsPaintedFoundOrNot) {
    addSale({1, at(1, 9, 0), {}, {}, "", false, {{food, 1, 12.5f, 0}}});
    TSOPriceListForm& s = openSearch();
    const QStringList headings{"日期", "類別", "編號", "客戶", "員工", "總數量", "總金額"};
    // "99" matches nothing and "12.5" matches sale 1. The headings must be painted either way, and
    // a selection is painted only when a row exists.
    for (const char* price : {"99", "12.5"}) {
        SCOPED_TRACE(price);
        s.price->setText(price);
        s.queryActionExecute();
        const PaintedGrid painted = paintGrid(*s.grid);
        EXPECT_EQ(painted.headings, headings);
        EXPECT_FALSE(painted.cells.contains("編號"));
        EXPECT_EQ(painted.selectedCells.isEmpty(), found().empty());
    }
    EXPECT_EQ(found(), std::vector<int>{1});
}

TEST_F(SalePriceSearch, FindsNonVoidedSalesWithALineAtThePrice) {
    addSale({1, at(1, 9, 0), {}, {}, "", false, {{food, 1, 12.295f, 0}}});
    addSale({2, at(2, 9, 0), {}, {}, "", false, {{food, 1, 12.3049f, 0}}});
    addSale({3, at(3, 9, 0), {}, {}, "", false, {{food, 1, 12.31f, 0}}});
    addSale({4, at(4, 9, 0), {}, {}, "", true, {{food, 1, 12.3f, 0}}});  // voided
    // The matching line is a food line; the tea line is at another price.
    addSale({5, at(5, 23, 59, 30), {}, {}, "", false, {{food, 2, 1200, 0}, {tea, 1, 5, 0}}});
    // Sale 5 (23:59:30) is newer than sale 6 (10:00) on the same day, so a 1200 search lists 5
    // before 6. Sale 5's 1200 line is food and sale 6's is tea, which is why 飲品 finds only 6 and
    // 雜貨 only 5.
    addSale({6, at(5, 10, 0), {}, {}, "", false, {{tea, 3, 1200, 0}}});
    // Before the 365 days of the default range.
    addSale({7, QDateTime(QDate(2025, 3, 4), QTime(23, 59)), {}, {}, "", false, {{food, 1, 12.3f, 0}}});
    // "12.30" finds 12.295 and 12.3049, which are within a cent. It does not find 12.31, the
    // voided sale 4, or sale 7, which is dated one minute before the range starts.
    const std::vector<SearchCase> cases = {
        {"within a cent", "12.30", "所有", {2, 1}},
        {"thousands separator, newest first", "1,200", "所有", {5, 6}},
        {"the matching line's category", "1200", "飲品", {6}},
        {"another category", "1200", "雜貨", {5}},
        {"nothing at the price", "5.02", "所有", {}},
        {"a category line at another price", "5", "雜貨", {}},
    };
    TSOPriceListForm& s = openSearch();
    EXPECT_EQ(s.fromDate->dateTime(), QDateTime(QDate(2025, 3, 5), QTime(0, 0)));
    EXPECT_EQ(s.toDate->dateTime(), QDateTime(QDate(2026, 3, 5), QTime(23, 59)));
    // Item 0 is the all-categories entry 所有; the categories follow it.
    EXPECT_EQ(s.category->itemText(1), QStringLiteral("雜貨"));
    EXPECT_EQ(s.category->itemText(2), QStringLiteral("飲品"));
    for (const SearchCase& c : cases) {
        SCOPED_TRACE(c.what);
        s.category->setCurrentText(QString::fromUtf8(c.category));
        s.price->setText(QString::fromUtf8(c.price));
        s.queryAction->execute();
        EXPECT_EQ(found(), c.found);
    }

    // An empty or unreadable price keeps the rows.
    s.category->setCurrentIndex(0);
    s.price->setText(QStringLiteral("1200"));
    s.queryAction->execute();
    // Each bad price must show the message once, and the rows from the 1200 search stay in the
    // grid.
    for (const char* bad : {"", "ABC"}) {
        runner.expectMessage(QStringLiteral("請輸入售價."));
        s.price->setText(QString::fromUtf8(bad));
        s.queryAction->execute();
        EXPECT_EQ(found(), (std::vector<int>{5, 6}));
    }

    // A header click sorts by its column, a second one the other way round.
    s.gridSort(TSOPriceListForm::colNumber);
    EXPECT_EQ(found(), (std::vector<int>{5, 6}));
    s.gridSort(TSOPriceListForm::colNumber);
    EXPECT_EQ(found(), (std::vector<int>{6, 5}));
}

// The range ends with the last millisecond of its last minute: a sale stored at
// 23:59:59.500 of the last day is found, one at 00:00 of the next day is not.
TEST_F(SalePriceSearch, TheLastSecondOfTheRangeCountsWhole) {
    addSale({8, QDateTime(QDate(2026, 3, 4), QTime(23, 59, 59, 500)), {}, {}, "", false, {{food, 1, 7, 0}}});
    addSale({9, QDateTime(QDate(2026, 3, 5), QTime(0, 0)), {}, {}, "", false, {{food, 1, 7, 0}}});
    TSOPriceListForm& s = openSearch();
    s.toDate->setDate(QDate(2026, 3, 4));
    s.price->setText(QStringLiteral("7"));
    s.queryAction->execute();
    EXPECT_EQ(found(), (std::vector<int>{8}));
}

TEST_F(SalePriceSearch, RowsShowTheWholeSale) {
    const auto chan = addCustomer("C001", "陳大文");
    const auto mary = addEmployee(7, "Mary");
    addSale({41, at(5, 9, 5), creditCategory, chan, "", false,
             {{food, 2, 3.5f, 0}, {food, 1, 20, 0}, {tea, 1.5f, 10, 0}}, mary});
    TSOPriceListForm& s = openSearch();
    s.price->setText(QStringLiteral("20"));
    s.queryAction->execute();
    // Only one of sale 41's three lines is at 20, yet the sale fills exactly one row below the
    // heading.
    ASSERT_EQ(s.cells().rowCount(), 2);
    // The row totals the whole sale, not just the matching line: quantity 2 + 1 + 1.5 = 4.50,
    // amount 2×3.5 + 20 + 1.5×10 = 42.00. mid(1) drops the hidden first column.
    EXPECT_EQ(s.cells().rowCells(1).mid(1),
              (QStringList{"2026/03/05 09:05", "月結", "41", "C001 陳大文", "Mary", "4.50", "42.00"}));
    EXPECT_EQ(s.cells().fixedRows(), 1);

    GridReport printed;
    // The preview hook captures the report instead of showing it.
    setGridReportPreview([&](QWidget*, const GridReport& report) { printed = report; });
    s.printAction->execute();
    EXPECT_EQ(printed.subtitle, QStringLiteral("貨品存貨報表"));
    EXPECT_EQ(printed.subtitle2, QString());
    EXPECT_EQ(printed.lastTextCol, TSOPriceListForm::colCustomer);
    EXPECT_EQ(printed.landscapeThreshold, 701);
    EXPECT_EQ(printed.grid, &s.cells());
}

TEST_F(SalePriceSearch, AClickedSaleIsTheChoice) {
    addSale({51, at(5, 9, 0), {}, {}, "", false, {{food, 1, 8, 0}}});
    const auto wanted = addSale({52, at(5, 10, 0), {}, {}, "", false, {{food, 1, 8, 0}}});
    const auto before = rows();
    dbReference<SaleOrder> chosen;
    // The handler runs once the next form is shown modally, which is the picker created below.
    runner.expect<TSOPriceListForm>([&](TSOPriceListForm& form) {
        form.price->setText(QStringLiteral("8"));
        QKeyEvent enter = enterKey();
        EXPECT_TRUE(form.searchKeyPress(enter));
        // Three rows: the heading plus sales 51 and 52.
        ASSERT_EQ(form.cells().rowCount(), 3);
        form.gridClick(0, 1);  // the hidden column closes nothing
        EXPECT_EQ(form.modalResult(), mrNone);
        // Newest first puts sale 52 on row 1; a click on a visible column then closes the form
        // with mrOk.
        form.cells().setRow(1);
        form.gridClick(2, 1);
    });
    TSOPriceListForm picker(nullptr);
    EXPECT_EQ(picker.showModal(), mrOk);
    EXPECT_EQ(picker.chosenSale(), wanted);

    runner.expect<TSOPriceListForm>([](TSOPriceListForm& form) { form.exitAction->execute(); });
    TSOPriceListForm cancelled(nullptr);
    EXPECT_EQ(cancelled.showModal(), mrCancel);
    // The widths are the sales list's: read here, never written, not even its design ones.
    EXPECT_EQ(widthRows(), 0);
    // After the rollback the row count is unchanged, so neither opening of the form stored
    // anything.
    database.rollback();
    EXPECT_EQ(rows(), before);
}

}  // namespace
