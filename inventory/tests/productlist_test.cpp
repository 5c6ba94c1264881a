// The product list and picker driven headless through the scripted modal runner, over a
// small shop of products with Chinese names: the filters and the sort, the count and totals,
// the picker's ways of choosing, the kept column widths and the cost columns, printing
// through a recorder of the grid-report hook, and the main menu's product window.
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "../../engine/tests/testutil.h"
#include "model.h"
#include "typed.h"
#include "typedcursor.h"
#include "zenka.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <climits>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "fakeenvironment.h"
#include "firstrun.h"
#include "globals.h"
#include "gridreport.h"
#include "mainform.h"
#include "paintedgrid.h"
#include "moneytext.h"
#include "productlistform.h"
#include "scriptedrunner.h"
#include "ui/action.h"
#include "ui/stringgrid.h"
#include "ui/stringgridview.h"

namespace {

// One product of the test shop. A null category or unit leaves that reference unset on the stored
// product. Cost is stored as both the average and the purchase price.
struct Item {
    const char* category;  // null: none
    const char* id;
    const char* barcode;
    const char* name;
    const char* unit;  // null: none
    double quantity;
    double cost;
    float price;
    bool canSale;
};

// Stored in this order, which is the list's order without a sort.
const Item shop[] = {
    {"飲品", "D001", "4710001", "綠茶", "瓶", 5, 3.5, 8, true},
    {"飲品", "D002", "4710002", "烏龍茶", "瓶", 12, 4, 10, false},
    {"零食", "S001", "4710003", "薯片", "包", 4.5, 6, 12.5f, true},
    {"零食", "S002", "4710004", "媽媽's 餅乾", "包", 0, 4.2, 9.9f, true},
    {"零食", "S003", "4710005", "100% 果汁", "瓶", 20, 5, 15, true},
    {nullptr, "X001", "4720001", "散裝糖果", nullptr, 1, 0.5, 1, true},
};

// Each test runs in its own temporary folder against a fresh database. It holds the first-run
// records, the two categories, the two units and the six shop products, all committed before the
// test body starts. No employee is logged in unless the test calls logIn.
class ProductListTest : public ::testing::Test {
  protected:
    // The working folder is saved before the change so that TearDown can return to it even when a
    // later assertion in SetUp fails.
    void SetUp() override {
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        previousFolder = cwd;
        ASSERT_EQ(chdir(folder.folder().c_str()), 0);
        // The database keeps the folder of its first open; each test has its own.
        database.baseFolder.clear();
        // An empty reference means no employee is logged in; the tests that need one call logIn.
        currentEmployee = dbReference<Employee>();
        // Two decimals give the money texts these tests expect, such as "8.00" for the green tea's
        // price.
        decimalLength = 2;
        ASSERT_TRUE(database.open(folder.dbName(), folder.file().c_str()));
        ASSERT_TRUE(writeFirstRunRecords(database));
        // The categories go in out of name order: the list orders them by name.
        for (const char* name : {"飲品", "零食"}) {
            ProductCategory c;
            c.name = texts.add(name);
            c.initString = texts.add("");
            // The name-to-reference maps let add() look up a product's category and unit by the
            // Chinese names used in shop.
            categories[name] = insert(c);
        }
        for (const char* name : {"瓶", "包"}) {
            Unit u;
            u.name = texts.add(name);
            units[name] = insert(u);
        }
        // Inserted in array order, so the list's unsorted order matches shop.
        for (const Item& item : shop) add(item);
        // Committed so that the forms, which read through their own cursors, see the products.
        database.commit();
    }
    // The grid-report hook is cleared first, because a preview lambda captures locals of the test
    // that has just ended.
    void TearDown() override {
        setGridReportPreview(nullptr);
        if (database.isOpen()) {
            // Any transaction a form left open is rolled back before closing, so nothing leaks
            // into the next test's database.
            database.rollback();
            database.close();
        }
        // Cleared again so that the next test's first open sets the folder anew.
        database.baseFolder.clear();
        currentEmployee = dbReference<Employee>();
        ASSERT_EQ(chdir(previousFolder.c_str()), 0);
    }

    // Builds a Product from an Item and returns its reference. It is also used inside a test to
    // store a product after a list has already been filled.
    dbReference<Product> add(const Item& item) {
        Product p;
        p.id = texts.add(item.id);
        p.barcode = texts.add(item.barcode);
        p.name = texts.add(item.name);
        // Description and remark share one empty text, as neither is checked by these tests.
        p.description = p.remark = texts.add("");
        if (item.category) p.category = categories.at(item.category);
        if (item.unit) p.unit = units.at(item.unit);
        p.totalQuantity = item.quantity;
        p.averagePrice = item.cost;
        p.purchasePrice = float(item.cost);
        p.salePrice = item.price;
        p.canSale = item.canSale;
        return insert(p);
    }

    // changeSetting asserts there is exactly one Setting row, applies the change to it and
    // commits, so that forms built afterwards read the new setting.
    void changeSetting(const std::function<void(Setting&)>& change) {
        dbCursor<Setting> settings(dbCursor<Setting>::dbCursorForUpdate);
        ASSERT_EQ(settings.select(), 1);
        change(*settings.get());
        settings.update();
        database.commit();
    }

    // logIn stores employee 1 with the given cost right and makes it current. Without productCost
    // the list hides its cost and value columns.
    void logIn(bool productCost) {
        Employee e;
        e.id = 1;
        e.name = texts.add("陳大文");
        e.password = texts.add("1234");
        e.barcode = e.hkid = e.telephone = e.address = e.remark = texts.add("");
        e.productCost = productCost;
        currentEmployee = insert(e);
        database.commit();
    }

    // The stored widths of grid 7 by column.
    std::vector<int> storedWidths() {
        std::vector<int> widths;
        // Reads grid 7's width rows in column order. It returns an empty vector when none are
        // stored yet, and the commit ends the read.
        dbCursor<ColWidth> rows;
        if (rows.select("type=7 order by col") > 0)
            for (ColWidth* w = rows.first(); w; w = rows.next()) widths.push_back(w->width);
        database.commit();
        return widths;
    }

    // A temporary folder that holds the test database.
    korvelTest::TempDbFolder folder;
    std::string previousFolder;
    zenkaBuffer texts;
    std::map<std::string, dbReference<ProductCategory>> categories;
    std::map<std::string, dbReference<Unit>> units;
    // Records the files the forms ask to open, in opened.
    FakeEnvironment env;
    // Scripts the modal windows and the expected messages. Each expect gives the callback that
    // drives the next shown form of that type, and shownCount counts the windows shown.
    ScriptedRunner runner;
};

// The names of the listed products, in grid order.
QStringList listed(TProductListForm& list) {
    // Row 0 is the header, so data rows start at 1.
    QStringList names;
    StringGrid& grid = list.cells();
    for (int row = 1; row < grid.rowCount(); ++row) names << grid.cell(TProductListForm::colName, row);
    return names;
}

// The product whose record identifier is in column 0 of row.
QString productOfRow(TProductListForm& list, int row) {
    // The record identifier is read from the colRecord cell as an unsigned number and loaded. This
    // checks that the hidden identifiers move with their names when the grid reorders rows.
    dbCursor<Product> product;
    const QString name = QString::fromUtf8(
        product.at(dbReference<Product>(list.cells().cell(TProductListForm::colRecord, row).toUInt()))->name);
    database.commit();
    return name;
}

// Clicks the name cell of a data row with the mouse.
void clickRow(TProductListForm& list, int row, Qt::KeyboardModifiers modifiers = {}) {
    StringGridView& view = *list.grid;
    // The view's model has no row for the grid's header row, so grid row n is model row n - 1.
    const QModelIndex index = view.model()->index(row - 1, TProductListForm::colName);
    ASSERT_TRUE(index.isValid());
    // Clicks the centre of the cell's rectangle, so the view handles it as a real mouse click with
    // the given modifiers.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, modifiers, view.visualRect(index).center());
}

void selectProduct(TProductListForm& list, const QString& name) {
    // Rows below 1 mean not found, because row 0 is the header.
    const int row = list.cells().findRow(TProductListForm::colName, name);
    ASSERT_GE(row, 1) << name.toStdString();
    list.cells().setRow(row);
}

// Worked numbers for the "within 1" cases. Stock 5 takes 5 and 4.5 but not 12, 4, 20 or 1. Cost 4
// takes 3.5, 4 and 4.2, while 5, exactly 1 away, is not listed. Price 10 takes 10 and 9.9.
TEST_F(ProductListTest, FiltersCombineAsTheShopExpects) {
    struct Case {
        const char* what;
        int category = 0;  // item of the drop-down: 0 所有, 1 零食, 2 飲品
        QString id = {}, name = {}, barcode = {}, quantity = {}, cost = {}, price = {};
        bool canSale = false;
        QStringList expected = {};
        QString message = {};  // a refused number: the list stays as it was
    } cases[] = {
        {.what = "no filter: every product in stored order", .expected = {"綠茶", "烏龍茶", "薯片", "媽媽's 餅乾", "100% 果汁", "散裝糖果"}},
        {.what = "a category; the product without one is not in it", .category = 2, .expected = {"綠茶", "烏龍茶"}},
        {.what = "a part of the name", .name = "茶", .expected = {"綠茶", "烏龍茶"}},
        {.what = "a quote finds only itself", .name = "'", .expected = {"媽媽's 餅乾"}},
        {.what = "a percent sign finds only itself", .name = "%", .expected = {"100% 果汁"}},
        {.what = "an underscore is no wildcard", .name = "_", .expected = {}},
        {.what = "stock within 1 of 5", .quantity = "5", .expected = {"綠茶", "薯片"}},
        {.what = "stock typed with blanks", .quantity = " 12 ", .expected = {"烏龍茶"}},
        {.what = "cost within 1 of 4", .cost = "4", .expected = {"綠茶", "烏龍茶", "媽媽's 餅乾"}},
        {.what = "price within 1 of 10", .price = "10", .expected = {"烏龍茶", "媽媽's 餅乾"}},
        {.what = "category and name", .category = 1, .name = "餅", .expected = {"媽媽's 餅乾"}},
        {.what = "category and stock", .category = 1, .quantity = "5", .expected = {"薯片"}},
        {.what = "the barcode stands alone", .category = 1, .id = "00", .name = "薯", .barcode = "4710002", .expected = {"烏龍茶"}},
        {.what = "the id stands alone", .category = 2, .id = "X", .name = "茶", .expected = {"散裝糖果"}},
        {.what = "saleable products of a name", .name = "茶", .canSale = true, .expected = {"綠茶"}},
        {.what = "saleable products of a barcode", .barcode = "472", .canSale = true, .expected = {"散裝糖果"}},
        {.what = "a quote in the id", .id = "'", .expected = {}},
        {.what = "a stock that is no number", .quantity = "五", .expected = {"綠茶", "烏龍茶", "薯片", "媽媽's 餅乾", "100% 果汁", "散裝糖果"}, .message = "「總存量」必須是數字."},
        {.what = "a price that is no number", .price = "1O", .expected = {"綠茶", "烏龍茶", "薯片", "媽媽's 餅乾", "100% 果汁", "散裝糖果"}, .message = "「售價」必須是數字."},
        {.what = "a bad number under a barcode is not read", .barcode = "4710001", .quantity = "abc", .expected = {"綠茶"}},
        {.what = "a NUL is no end of a name", .name = QStringLiteral("\0烏龍"), .expected = {"烏龍茶"}},
        {.what = "a barcode of a NUL alone is none", .name = "茶", .barcode = QStringLiteral("\0"), .expected = {"綠茶", "烏龍茶"}},
    };
    // Each case builds a fresh form, so no filter or sort carries over from the previous case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TProductListForm list(nullptr);
        // The drop-down is "all" plus one item per category. 零食 is item 1 although it was stored
        // second, because the list orders categories by name.
        ASSERT_EQ(list.category->count(), 3);
        EXPECT_EQ(list.category->itemText(1), "零食");
        list.category->setCurrentIndex(c.category);
        list.id->setText(c.id);
        list.name->setText(c.name);
        list.barcode->setText(c.barcode);
        list.quantity->setText(c.quantity);
        list.cost->setText(c.cost);
        list.price->setText(c.price);
        list.canSale->setChecked(c.canSale);
        // The expected message must be queued before the query, because the refusal is shown
        // during queryProducts. The rows from construction then stay unchanged.
        if (!c.message.isEmpty()) runner.expectMessage(c.message);
        EXPECT_EQ(list.queryProducts(), c.message.isEmpty());
        EXPECT_EQ(listed(list), c.expected);
        // Ends the read left by the form's queries, so the next case starts without an open
        // transaction.
        database.rollback();
    }
}

TEST_F(ProductListTest, TheStatusBarCountsAndTotalsTheListedProducts) {
    TProductListForm list(nullptr);
    // Worked totals: stock 5 + 12 + 4.5 + 0 + 20 + 1 = 42.5. The amount is the sum of stock times
    // cost: 17.5 + 48 + 27 + 0 + 100 + 0.5 = 193.
    EXPECT_EQ(list.statusPanel->text(), "顯示貨品數量: 6   總存量: 42.50   總金額: 193.00");
    list.category->setCurrentIndex(2);
    // Setting the index is followed by an explicit categoryChange. For 飲品 the totals become 5 + 12
    // = 17 in stock and 17.5 + 48 = 65.5 in amount.
    list.categoryChange();
    EXPECT_EQ(list.statusPanel->text(), "顯示貨品數量: 2   總存量: 17   總金額: 65.50");
    StringGrid& grid = list.cells();
    // The row shows the value 48.00, which is stock 12 times cost 4.00. Stock is shown without
    // forced decimals.
    EXPECT_EQ(grid.rowCells(2), (QStringList{grid.cell(0, 2), "飲品", "D002", "4710002", "烏龍茶", "瓶",
                                             "12", "48.00", "4.00", "10.00"}));
    list.name->setText("沒有這貨品");
    list.searchButtonClick();
    // A search with no match leaves only the header. No row is selected, and every total reads 0.
    EXPECT_EQ(grid.rowCount(), 1) << "the header row only";
    EXPECT_EQ(grid.selection().top, -1);
    EXPECT_EQ(list.statusPanel->text(), "顯示貨品數量: 0   總存量: 0   總金額: 0");
}

TEST_F(ProductListTest, HeaderClicksSortThroughTheQueryAndTheValueColumnInTheGrid) {
    TProductListForm list(nullptr);
    // Ascending prices 1, 8, 9.9, 10, 12.5, 15.
    const QStringList byPrice = {"散裝糖果", "綠茶", "媽媽's 餅乾", "烏龍茶", "薯片", "100% 果汁"};
    QStringList byPriceDown = byPrice;
    std::reverse(byPriceDown.begin(), byPriceDown.end());
    // A header click on the price column (9) sets sort key 9. A second click negates it to sort
    // downwards, and a third goes back up.
    list.gridCanSort(TProductListForm::colPrice);
    EXPECT_EQ(list.sortKey(), 9);
    EXPECT_EQ(listed(list), byPrice);
    list.gridCanSort(TProductListForm::colPrice);
    EXPECT_EQ(list.sortKey(), -9);
    EXPECT_EQ(listed(list), byPriceDown);
    list.gridCanSort(TProductListForm::colPrice);
    EXPECT_EQ(listed(list), byPrice);

    // By the names of referenced records, with a product that has neither category nor
    // unit: it comes first, and equal names keep the stored order.
    list.gridCanSort(TProductListForm::colCategory);
    // Ascending by category name: no category first, then 零食, then 飲品. Products with the same
    // category stay in stored order.
    EXPECT_EQ(listed(list), (QStringList{"散裝糖果", "薯片", "媽媽's 餅乾", "100% 果汁", "綠茶", "烏龍茶"}));
    list.gridCanSort(TProductListForm::colCategory);
    // Sort key -1 is column 1 downwards, and stored order is kept within each category.
    EXPECT_EQ(list.sortKey(), -1);
    EXPECT_EQ(listed(list), (QStringList{"綠茶", "烏龍茶", "薯片", "媽媽's 餅乾", "100% 果汁", "散裝糖果"}));
    list.gridCanSort(TProductListForm::colUnit);
    // Ascending by unit: no unit, then 包, then 瓶.
    EXPECT_EQ(listed(list), (QStringList{"散裝糖果", "薯片", "媽媽's 餅乾", "綠茶", "烏龍茶", "100% 果汁"}));

    // Column 0 clears the order.
    list.gridCanSort(TProductListForm::colRecord);
    EXPECT_EQ(list.sortKey(), 0);
    EXPECT_EQ(listed(list), (QStringList{"綠茶", "烏龍茶", "薯片", "媽媽's 餅乾", "100% 果汁", "散裝糖果"}));

    // The value column sorts the rows in the grid: a product stored since is not listed.
    add({"飲品", "D009", "4710009", "新貨", "瓶", 1, 1, 1, true});
    // The value column is not a sort key. The key stays 0 and the grid reorders the rows it
    // already has, so the product D009, added after the list was filled, does not appear.
    list.gridCanSort(TProductListForm::colValue);
    EXPECT_EQ(list.sortKey(), 0);
    // Values are stock times cost: 0, 0.5, 17.5, 27, 48 and 100.
    const QStringList byValue = {"媽媽's 餅乾", "散裝糖果", "綠茶", "薯片", "烏龍茶", "100% 果汁"};
    EXPECT_EQ(listed(list), byValue);
    for (int row = 1; row <= 6; ++row) EXPECT_EQ(productOfRow(list, row), byValue[row - 1]) << "ids move with their rows";
    list.gridCanSort(TProductListForm::colValue);
    QStringList byValueDown = byValue;
    std::reverse(byValueDown.begin(), byValueDown.end());
    EXPECT_EQ(listed(list), byValueDown);
}

TEST_F(ProductListTest, EnterInAFilterSearchesOnceThenEmptiesIt) {
    TProductListForm list(nullptr);
    list.name->setText("茶");
    // Return in a filter box searches with its text and then empties the box. A later query, here
    // the sort, runs without that filter.
    QTest::keyClick(list.name, Qt::Key_Return);
    EXPECT_EQ(listed(list), (QStringList{"綠茶", "烏龍茶"}));
    EXPECT_EQ(list.name->text(), "");
    list.gridCanSort(TProductListForm::colName);
    EXPECT_EQ(listed(list).size(), 6) << "the sort lists without the emptied filter";

    // A refused number stays to be corrected.
    list.cost->setText("4元");
    runner.expectMessage("「平均成本」必須是數字.");
    // Enter on the keypad behaves like Return. A cost the query refuses stays in the box to be
    // corrected.
    QTest::keyClick(list.cost, Qt::Key_Enter);
    EXPECT_EQ(list.cost->text(), "4元");
}

// A word pasted with a NUL in it finds what the word says, as typed without it, and the box
// says what it took out.
TEST_F(ProductListTest, APastedNulInASearchWordIsTakenOut) {
    TProductListForm list(nullptr);
    // The window is shown so that the name box can take focus and the paste shortcut.
    list.show();
    QGuiApplication::clipboard()->setText(QStringLiteral("\0薯"));
    list.name->setFocus();
    // The message is expected at the paste, before any search runs.
    runner.expectMessage("「名稱」輸入的文字含有控制字元, 已刪除.");
    QTest::keyClick(list.name, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(list.name, Qt::Key_Return);
    EXPECT_EQ(listed(list), (QStringList{"薯片"}));
}

TEST_F(ProductListTest, APickerChoosesWithEnterOrADoubleClickAndDoesNothingElse) {
    int printed = 0;
    // Counts previews, so any print started by F11 in the picker would make the count non-zero.
    setGridReportPreview([&](QWidget*, const GridReport&) { ++printed; });
    TProductListForm picker(nullptr);
    // A hidden action panel makes the form act as a picker in these tests.
    picker.actionPanel->hide();
    runner.expect<TProductListForm>([&](TProductListForm& form) {
        // No command of the list: a window or prompt shown here would fail the test.
        for (Qt::Key key : {Qt::Key_F2, Qt::Key_F3, Qt::Key_F4, Qt::Key_F5, Qt::Key_F6, Qt::Key_F11})
            QTest::keyClick(form.grid, key);
        EXPECT_EQ(form.modalResult(), mrNone);
        selectProduct(form, "薯片");
        // A double click on the header row (row 0) chooses nothing.
        form.gridDblClick(1, 0);  // the header row
        EXPECT_EQ(form.modalResult(), mrNone);
        QTest::keyClick(form.grid, Qt::Key_Return);
    });
    ASSERT_EQ(picker.showModal(), mrOk);
    EXPECT_EQ(productOfRow(picker, picker.cells().selection().top), "薯片");
    EXPECT_EQ(printed, 0);
    // Closing the picker stores the design widths, since none were stored before.
    EXPECT_EQ(storedWidths(), (std::vector<int>{1, 100, 70, 125, 150, 50, 60, 60, 85, 60}));

    // Kept for the next use: the filters, the sort and the rows stay.
    runner.expect<TProductListForm>([&](TProductListForm& form) {
        EXPECT_EQ(listed(form).size(), 6);
        selectProduct(form, "綠茶");
        form.gridDblClick(TProductListForm::colName, form.cells().row());
    });
    ASSERT_EQ(picker.showModal(), mrOk);
    EXPECT_EQ(productOfRow(picker, picker.cells().selection().top), "綠茶");

    runner.expect<TProductListForm>([](TProductListForm& form) { QTest::keyClick(form.grid, Qt::Key_Escape); });
    EXPECT_EQ(picker.showModal(), mrCancel);
}

TEST_F(ProductListTest, APickerClosesByItselfOnASingleMatchAndTheListDoesNot) {
    // A caller's search before showing: one row, and the result says so.
    TProductListForm picker(nullptr);
    picker.actionPanel->hide();
    picker.category->setCurrentIndex(0);
    picker.name->setText("烏龍");
    picker.searchButtonClick();
    EXPECT_EQ(picker.cells().rowCount(), 2);
    EXPECT_EQ(picker.modalResult(), mrOk);
    EXPECT_EQ(productOfRow(picker, 1), "烏龍茶");

    // Typed in the shown window: it closes on the one match, the match selected.
    picker.name->clear();
    picker.searchButtonClick();
    runner.expect<TProductListForm>([](TProductListForm& form) {
        form.name->setText("薯");
        QTest::keyClick(form.name, Qt::Key_Return);
    });
    ASSERT_EQ(picker.showModal(), mrOk);
    EXPECT_EQ(productOfRow(picker, picker.cells().selection().top), "薯片");

    // The form's action panel stays visible, so it acts as a list and stays open on the single
    // match.
    TProductListForm list(nullptr);
    runner.expect<TProductListForm>([](TProductListForm& form) {
        form.name->setText("薯");
        QTest::keyClick(form.name, Qt::Key_Return);
        EXPECT_EQ(form.modalResult(), mrNone);
        EXPECT_EQ(listed(form), QStringList{"薯片"});
        QTest::keyClick(form.grid, Qt::Key_Escape);
    });
    EXPECT_EQ(list.showModal(), mrCancel);
}

TEST_F(ProductListTest, ChoosingSeveralMarkedRows) {
    TProductListForm picker(nullptr);
    picker.actionPanel->hide();
    // With the help button captioned "選擇", F1 chooses the marked rows and returns mrYes instead of
    // opening help.
    picker.helpButton->setText("選擇");
    runner.expect<TProductListForm>([](TProductListForm& form) {
        QTest::keyClick(form.grid, Qt::Key_F1);
        EXPECT_EQ(form.modalResult(), mrNone) << "nothing marked yet";
        // gridClick's second argument adds to the marks. Marking 1, 3 and 5, then 3 again, leaves
        // rows 1 and 5: 綠茶 and 100% 果汁.
        form.gridClick(1, false);
        form.gridClick(3, true);
        form.gridClick(5, true);
        form.gridClick(3, true);  // unmarked again
        EXPECT_EQ(form.cells().cellColor(TProductListForm::colName, 5),
                  form.palette().color(QPalette::Highlight));
        EXPECT_FALSE(form.cells().cellColor(TProductListForm::colName, 3).isValid());
        // The marks follow their products when the grid sorts itself.
        form.gridCanSort(TProductListForm::colValue);
        QTest::keyClick(form.grid, Qt::Key_F1);
    });
    ASSERT_EQ(picker.showModal(), mrYes);
    QStringList chosen;
    for (int row = 1; row < picker.cells().rowCount(); ++row)
        if (picker.isRowSelected(row)) chosen << productOfRow(picker, row);
    chosen.sort();
    QStringList expected{"綠茶", "100% 果汁"};
    expected.sort();
    EXPECT_EQ(chosen, expected);
    EXPECT_EQ(picker.selectedRowCount(), 2);

    // With the mouse: a plain click marks its row alone, Ctrl adds one.
    runner.expect<TProductListForm>([](TProductListForm& form) {
        // The mouse case starts from the marks left by the first showing. A plain click clears
        // them and leaves one.
        clickRow(form, 2);
        EXPECT_EQ(form.selectedRowCount(), 1);
        EXPECT_TRUE(form.isRowSelected(2));
        clickRow(form, 4, Qt::ControlModifier);
        EXPECT_EQ(form.selectedRowCount(), 2);
        EXPECT_TRUE(form.isRowSelected(4));
        QTest::keyClick(form.grid, Qt::Key_F1);
    });
    EXPECT_EQ(picker.showModal(), mrYes);
}

// What looks marked is what "選擇" takes: a row clicked, then the arrow down to the next. The
// rows painted in the selection colour (selected or marked) are the products chosen; the
// selected row is drawn apart from them.
TEST_F(ProductListTest, TheRowsThatLookMarkedAreTheProductsChosen) {
    TProductListForm picker(nullptr);
    picker.actionPanel->hide();
    picker.helpButton->setText("選擇");
    // Sized so that every row is painted.
    picker.resize(1024, 768);
    QStringList looksMarked;
    runner.expect<TProductListForm>([&](TProductListForm& form) {
        // A click on row 2 and then the down arrow. Only row 3 may end up chosen, and only row 3
        // may look marked.
        clickRow(form, 2);
        QTest::keyClick(form.grid, Qt::Key_Down);
        ASSERT_EQ(form.cells().selection().top, 3);
        const QColor markColour = form.palette().color(QPalette::Highlight);
        const PaintedGrid painted = paintGrid(*form.grid);
        std::set<int> rows(painted.filledRowPanels.begin(), painted.filledRowPanels.end());
        for (qsizetype i = 0; i < painted.cells.size(); ++i)
            if (painted.cellSelected[i] || painted.cellFills[i] == markColour) rows.insert(painted.cellRows[i]);
        for (const int row : rows) looksMarked << productOfRow(form, row);
        QTest::keyClick(form.grid, Qt::Key_F1);
    });
    ASSERT_EQ(picker.showModal(), mrYes);
    QStringList chosen;
    for (int row = 1; row < picker.cells().rowCount(); ++row)
        if (picker.isRowSelected(row)) chosen << productOfRow(picker, row);
    EXPECT_EQ(chosen.size(), 1);
    EXPECT_EQ(looksMarked, chosen);
}

TEST_F(ProductListTest, HelpOpensTheProductPageOrSaysItIsNotInstalled) {
    TProductListForm list(nullptr);
    // The help page is looked for under the database's base folder.
    const QString page = QDir(QString::fromStdString(database.baseFolder)).filePath("help/product.htm");
    runner.expectMessage(QStringLiteral("沒有安裝說明檔案: ") + page);
    // Without the file, a message names the missing page and nothing is opened.
    list.helpActionExecute();
    EXPECT_TRUE(env.opened.isEmpty());
    ASSERT_TRUE(QDir().mkpath(QFileInfo(page).path()));
    QFile file(page);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // With the file present, F1 opens it through the environment. The help button keeps its own
    // caption here, so F1 means help.
    QTest::keyClick(list.grid, Qt::Key_F1);
    EXPECT_EQ(env.opened, QStringList{page});
}

TEST_F(ProductListTest, ColumnWidthsAreKeptInGridSeven) {
    {
        TProductListForm list(nullptr);
        // The index of a width in this vector is its column: 4 is the name, 7 the value, 8 the
        // cost and 9 the price.
        EXPECT_EQ(storedWidths(), (std::vector<int>{1, 100, 70, 125, 150, 50, 60, 60, 85, 60}))
            << "the design widths, stored at the first opening";
        list.cells().setColWidth(TProductListForm::colName, 220);
        list.cells().setColWidth(TProductListForm::colValue, 75);
        // Escape closes the form and stores the changed widths: 220 for the name and 75 for the
        // value.
        QTest::keyClick(list.grid, Qt::Key_Escape);
        EXPECT_EQ(list.modalResult(), mrCancel);
    }
    EXPECT_EQ(storedWidths(), (std::vector<int>{1, 100, 70, 125, 220, 50, 60, 75, 85, 60}));
    TProductListForm again(nullptr);
    // A new form reads the stored widths back.
    EXPECT_EQ(again.cells().colWidth(TProductListForm::colName), 220);
    EXPECT_EQ(again.valueColumnWidth(), 75);
    EXPECT_EQ(again.costColumnWidth(), 85);
}

TEST_F(ProductListTest, TheCostColumnsFollowTheEmployeeAndThePicker) {
    {
        TProductListForm first(nullptr);  // stores the design widths
        // Storing 80 as the cost width lets the later checks see whether a form kept it or
        // overwrote it.
        first.cells().setColWidth(TProductListForm::colCost, 80);
        first.closeActionExecute();
    }
    // Without productCost: hidden, fixed, and their widths still stored on closing.
    logIn(false);
    TProductListForm list(nullptr);
    runner.expect<TProductListForm>([](TProductListForm& form) {
        StringGrid& grid = form.cells();
        // Without the employee's productCost, the value and cost columns are set to width 0 and
        // their cells read "0". The name column can no longer be resized.
        EXPECT_EQ(grid.colWidth(TProductListForm::colValue), 0);
        EXPECT_EQ(grid.colWidth(TProductListForm::colCost), 0);
        EXPECT_EQ(form.grid->horizontalHeader()->sectionResizeMode(TProductListForm::colName), QHeaderView::Fixed);
        EXPECT_EQ(grid.cell(TProductListForm::colCost, 1), "0");
        EXPECT_EQ(grid.cell(TProductListForm::colValue, 1), "0");
        EXPECT_EQ(grid.cell(TProductListForm::colPrice, 1), "8.00");
        QTest::keyClick(form.grid, Qt::Key_Escape);
    });
    list.showModal();
    // The stored cost width stays 80 even though the column was shown at 0.
    EXPECT_EQ(storedWidths(), (std::vector<int>{1, 100, 70, 125, 150, 50, 60, 60, 80, 60}));

    // A picker shows them by the shop's setting, and even a widened column is not stored.
    {
        dbCursor<Employee> employee(dbCursor<Employee>::dbCursorForUpdate);
        employee.at(currentEmployee)->productCost = true;
        employee.update();
        database.commit();
    }
    // The employee now has the cost right, but the shop setting turns the display off. A picker
    // follows the setting.
    changeSetting([](Setting& s) { s.displayCost = false; });
    TProductListForm picker(nullptr);
    picker.actionPanel->hide();
    // The value column set to 0 here is shown at its stored 60 again once the setting allows it.
    picker.cells().setColWidth(TProductListForm::colValue, 0);  // as the sale screen does
    runner.expect<TProductListForm>([](TProductListForm& form) {
        EXPECT_EQ(form.cells().colWidth(TProductListForm::colValue), 0);
        EXPECT_EQ(form.cells().colWidth(TProductListForm::colCost), 0);
        form.cells().setColWidth(TProductListForm::colName, 300);
        QTest::keyClick(form.grid, Qt::Key_Escape);
    });
    EXPECT_EQ(picker.showModal(), mrCancel);
    // A picker stores no widths, so the name width of 300 is lost.
    EXPECT_EQ(storedWidths(), (std::vector<int>{1, 100, 70, 125, 150, 50, 60, 60, 80, 60}));

    changeSetting([](Setting& s) { s.displayCost = true; });
    runner.expect<TProductListForm>([](TProductListForm& form) {
        StringGrid& grid = form.cells();
        EXPECT_EQ(grid.colWidth(TProductListForm::colValue), 60);
        EXPECT_EQ(grid.colWidth(TProductListForm::colCost), 80);
        // The cost cell shows the product's average cost, 3.50 for the green tea.
        EXPECT_EQ(grid.cell(TProductListForm::colCost, grid.findRow(TProductListForm::colName, "綠茶")), "3.50");
        EXPECT_EQ(form.grid->horizontalHeader()->sectionResizeMode(TProductListForm::colName), QHeaderView::Interactive);
        QTest::keyClick(form.grid, Qt::Key_Escape);
    });
    picker.showModal();
}

TEST_F(ProductListTest, PrintsTheStoredTextsThroughThePreview) {
    std::optional<GridReport> shown;
    QStringList printedRow;
    // Keeps the report and the first data row as the preview receives them.
    setGridReportPreview([&](QWidget*, const GridReport& report) {
        shown = report;
        printedRow = report.grid->rowCells(1);
    });
    logIn(false);
    TProductListForm list(nullptr);
    runner.expect<TProductListForm>([](TProductListForm& form) { form.helpButton->setFocus(); });
    // The modal showing applies the employee's lack of cost rights to the columns before the
    // print.
    list.showModal();  // hides the cost columns
    // Changed since it was listed: the print reads the record.
    {
        dbCursor<Product> product(dbCursor<Product>::dbCursorForUpdate);
        ASSERT_EQ(product.select("id='D001'"), 1);
        product.get()->name = texts.add("綠茶 (大)");
        product.get()->totalQuantity = 7;
        product.update();
        database.commit();
    }
    // F11 prints from the records as they are now. The row shows the new name and a stock of 7,
    // while the cost cells stay "0" because the employee may not see costs.
    QTest::keyClick(list.grid, Qt::Key_F11);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->title, "示範有限公司");
    EXPECT_EQ(shown->subtitle, "貨品列表");
    EXPECT_EQ(shown->subtitle2, "");
    // The report prints the form's own grid rather than a copy.
    EXPECT_EQ(shown->grid, &list.cells());
    EXPECT_EQ(shown->x, 50);
    EXPECT_EQ(shown->y, 130);
    EXPECT_EQ(shown->lastTextCol, 5);
    EXPECT_EQ(shown->landscapeThreshold, 700);
    EXPECT_EQ(printedRow, (QStringList{list.cells().cell(0, 1), "飲品", "D001", "4710001", "綠茶 (大)", "瓶",
                                       "7", "0", "0", "8.00"}));
}

TEST_F(ProductListTest, TheMainMenuOpensTheListWithTheEmployeesRights) {
    // With showFirstCategory the list opens on the first category by name, 零食, instead of "all".
    changeSetting([](Setting& s) { s.showFirstCategory = true; });
    TMainForm main(nullptr);
    main.addRights = permissionBits[5];                      // insert, no stock button
    main.updateRights = permissionBits[3] | permissionBits[7];  // update, cost changes
    main.deleteRights = 0;
    runner.expect<TProductListForm>([](TProductListForm& list) {
        EXPECT_TRUE(list.insertAction->isEnabled());
        EXPECT_TRUE(list.updateAction->isEnabled());
        EXPECT_FALSE(list.deleteAction->isEnabled());
        EXPECT_FALSE(list.stockButton->isEnabled());
        EXPECT_TRUE(list.canChangeCost);
        EXPECT_TRUE(list.actionPanel->isVisibleTo(&list));
        // Only the three 零食 products are listed, in stored order.
        EXPECT_EQ(list.category->currentText(), "零食") << "the first category";
        EXPECT_EQ(listed(list), (QStringList{"薯片", "媽媽's 餅乾", "100% 果汁"}));
        EXPECT_EQ(list.cells().cell(TProductListForm::colId, 0), "編號");
        EXPECT_EQ(list.cells().cell(TProductListForm::colUnit, 0), "單位");
        EXPECT_EQ(list.productID->text(), "編號");
        QTest::keyClick(list.grid, Qt::Key_Escape);
    });
    // The menu command opens the list once, and the script checks the rights the list was given.
    main.productActionExecute();
    EXPECT_EQ(runner.shownCount(), 1);
}

}  // namespace
