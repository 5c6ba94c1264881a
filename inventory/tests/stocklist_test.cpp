// The stock corrections driven headless: the list's range and filters, entering corrections
// through the dialog with its refusals, deleting them with the stock and the average cost
// back where they were, printing, the workbook export, the main menu's and the product
// list's ways in, and a sound file after the deletes.
#include "storefixture.h"

#include <QDateEdit>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <optional>

#include "datestamp.h"
#include "gridreport.h"
#include "mainform.h"
#include "pacedentry.h"
#include "productlistform.h"
#include "stockform.h"
#include "stocklistform.h"
#include "stocktakeform.h"
#include "ui/action.h"
#include "ui/filedialogs.h"
#include "ui/stringgrid.h"
#include "ui/stringgridview.h"
#include "workbook.h"

namespace {

// Fixture with two products committed before each test: tea (S001, barcode 4710001) with 10 in
// stock at cost 3, and biscuit (S002, barcode 47'02) with 10.004 at cost 4 and a purchase price of
// 3.5. Nobody is logged in until logIn is called.
class StockListTest : public StoreTest {
  protected:
    // The current employee is cleared after the base setup, so each test starts logged out. Tea's
    // 10 at 3 is the base for later sums, such as 13 after a +3 correction, worth 39.00.
    void SetUp() override {
        StoreTest::SetUp();
        currentEmployee = dbReference<Employee>();
        tea = addProduct("S001", "4710001", "綠茶", 10, 3, 2.5f);
        biscuit = addProduct("S002", "47'02", "Joe's 餅乾", 10.004, 4, 3.5f);
        database.commit();
    }
    // Puts back the global preview and stock take hooks that some tests replace with lambdas
    // capturing locals by reference. Without this, a later test would call into a finished test's
    // dead stack frame.
    void TearDown() override {
        setGridReportPreview(nullptr);
        setStockTakeWindowOpener(openStockTake);  // the stock take's own, as the program has it
        currentEmployee = dbReference<Employee>();
        StoreTest::TearDown();
    }

    // Inserts without committing. The caller commits, as SetUp does once for both products, and
    // the gift test does after its own product.
    dbReference<Product> addProduct(const char* id, const char* barcode, const char* name, double stock,
                                    double cost, float purchase) {
        Product p;
        p.id = text(id);
        p.barcode = text(barcode);
        p.name = text(name);
        p.description = p.remark = text("");
        p.totalQuantity = stock;
        p.averagePrice = cost;
        p.purchasePrice = purchase;
        return insert(p);
    }

    // Stores a correction row directly, bypassing the dialog, so the product's stock and cost stay
    // as they were. The fixed averagePrice of 1 is what the list's price column shows for such
    // rows. It commits at once so a list opened or re-queried afterwards can see the row.
    dbReference<Stock> addStock(dbReference<Product> product, const QDateTime& when, float quantity,
                                const char* remark) {
        Stock s;
        s.transDate = stampOf(when);
        s.product = product;
        s.quantity = quantity;
        s.averagePrice = 1;
        s.remark = text(remark);
        const dbReference<Stock> ref = insert(s);
        database.commit();
        return ref;
    }

    // Inserts employee 7, 陳大文, and makes them current. seesCosts sets productCost, the right the
    // cost test turns on and off.
    void logIn(bool seesCosts = true) {
        Employee e;
        e.id = 7;
        e.name = text("陳大文");
        e.password = e.barcode = e.hkid = e.telephone = e.address = e.remark = text("");
        e.productCost = seesCosts;
        currentEmployee = insert(e);
        database.commit();
    }

    // The product's stock and average cost, as committed.
    std::pair<double, double> stockOf(dbReference<Product> product) {
        // The rollback drops anything the current transaction holds, so the cursor reads only
        // committed values. The commit afterwards ends the read before the test goes on.
        database.rollback();
        dbCursor<Product> products;
        const Product* p = products.at(product);
        const std::pair<double, double> result{p->totalQuantity, p->averagePrice};
        database.commit();
        return result;
    }

    // Row 0 is the header, so collection starts at row 1. The order is the list's display order,
    // newest first, as the range test shows.
    static QStringList remarks(TStockListForm& list) {
        QStringList result;
        for (int row = 1; row < list.cells().rowCount(); ++row)
            result << list.cells().cell(TStockListForm::colRemark, row);
        return result;
    }

    // Enters a correction through the list: the product by barcode, the change, F4.
    void enter(TStockListForm& list, const QString& code, const QString& change, const QString& remark = {}) {
        // The handler is set before insertAction runs, because the dialog opens inside that call.
        // Return on the barcode looks the product up, and F4 on the change field stores the
        // correction.
        runner.expect<TStockForm>([=](TStockForm& form) {
            form.barcode->setText(code);
            QTest::keyClick(form.barcode, Qt::Key_Return);
            form.change->setText(change);
            form.remark->setPlainText(remark);
            QTest::keyClick(form.change, Qt::Key_F4);
        });
        list.insertAction->execute();
    }

    void deleteRow(TStockListForm& list, const QString& remark) {
        // Searching from row 1 keeps the header out of the match. The ASSERT stops the test if the
        // remark is not listed. The expected question is built from columns 1 and 3, for example
        // "刪除 '2024/01/02' 貨品編號'S001'嗎?".
        const int row = list.cells().findRow(TStockListForm::colRemark, remark, 1);
        ASSERT_GE(row, 1);
        list.cells().setRow(row);
        runner.expectConfirm("刪除 '" + list.cells().cell(1, row) + "' 貨品編號'" + list.cells().cell(3, row) + "'嗎?",
                             true);
        list.deleteAction->execute();
    }

    dbReference<Product> tea, biscuit;
};

TEST_F(StockListTest, ACorrectionMovesTheStockAndItsDeleteTakesItExactlyBack) {
    logIn();
    {
        // Turns off displayCost in the single Setting row. This is why the dialog hides the
        // average price even for an employee who may see costs.
        dbCursor<Setting> settings(dbCursor<Setting>::dbCursorForUpdate);
        ASSERT_EQ(settings.select(), 1);
        settings.get()->displayCost = false;
        settings.update();
        database.commit();
    }
    TStockListForm list(nullptr);
    EXPECT_EQ(list.windowTitle(), "存貨更正列表");
    EXPECT_EQ(list.cells().rowCells(0),
              QStringList({"ID", "日期", "員工", "編號", "貨品名稱", "備註", "加減", "價格", "現存"}));
    EXPECT_EQ(list.productID->text(), "編號");
    runner.expect<TStockForm>([](TStockForm& form) {
        EXPECT_EQ(form.windowTitle(), "存貨更正資料表格");
        EXPECT_EQ(form.employee->text(), "陳大文");
        EXPECT_EQ(form.productID->text(), "編號");
        EXPECT_EQ(form.productUnit->text(), "單位");
        // The dialog defaults to 2024-01-02. The stored row checked below also carries the time
        // 10:00.
        EXPECT_EQ(form.transDate->date(), QDate(2024, 1, 2));
        EXPECT_TRUE(form.averagePrice->isHidden()) << "Setting.displayCost is off";
        form.barcode->setText("4710001");
        QTest::keyClick(form.barcode, Qt::Key_Return);
        EXPECT_EQ(form.name->text(), "綠茶");
        EXPECT_EQ(form.quantity->text(), "10");
        // Return on the barcode moves focus to the change field, and Return there moves it on to
        // the remark.
        EXPECT_EQ(form.focusWidget(), form.change);
        form.change->setText("5");
        QTest::keyClick(form.change, Qt::Key_Return);
        EXPECT_EQ(form.focusWidget(), form.remark);
        form.remark->setPlainText("盤點多了 'x'");
        // F4 is sent straight to the change widget, whichever widget has focus at that moment.
        QTest::keyClick(form.change, Qt::Key_F4);
    });
    list.insertAction->execute();
    // The stock goes 10 + 5 = 15, and the cost of 3 is untouched by the correction.
    EXPECT_EQ(stockOf(tea), std::make_pair(15.0, 3.0));
    ASSERT_EQ(list.cells().rowCount(), 2);
    // mid(1) skips the ID column, whose value comes from the database.
    EXPECT_EQ(list.cells().rowCells(1).mid(1),
              QStringList({"2024/01/02", "7", "S001", "綠茶", "盤點多了 'x'", "5", "3", "15"}));
    {
        dbCursor<Stock> rows;
        ASSERT_EQ(rows.select(), 1);
        EXPECT_EQ(rows.get()->employee, currentEmployee);
        EXPECT_DOUBLE_EQ(rows.get()->transDate.stamp, stampOf(QDateTime(QDate(2024, 1, 2), QTime(10, 0))).stamp);
        database.commit();
    }

    // Deleting takes the stock back from 15 to 10, removes the list row and the stored row, and
    // leaves the file consistent.
    deleteRow(list, "盤點多了 'x'");
    EXPECT_EQ(stockOf(tea), std::make_pair(10.0, 3.0));
    EXPECT_EQ(list.cells().rowCount(), 1);
    EXPECT_EQ(countOf<Stock>(), 0);
    EXPECT_TRUE(fileConsistent());
}

TEST_F(StockListTest, DeletesRestoreTheStockAndRestartTheCostOnlyAtZero) {
    // Each case enters or stores one correction, checks the product, deletes the correction, and
    // checks again. For "-10", the stock passes through 0 and comes back to 10 still at cost 3.
    // The biscuit case stores +10 without touching the product (10.004 at 4). Its delete then
    // subtracts 10, leaving about 0.004, and the cost becomes 3.5, biscuit's purchase price.
    const struct {
        const char* remark;
        bool onTea;
        const char* change;  // entered through the list; empty: the row below is stored as is
        float stored;
        std::pair<double, double> entered, deleted;
    } cases[] = {
        {"+5", true, "5", 0, {15, 3}, {10, 3}},
        {"-10", true, "-10", 0, {0, 3}, {10, 3}},
        {"0", true, "0", 0, {10, 3}, {10, 3}},
        {"+10 of 10.004", false, "", 10, {10.004, 4}, {10.004 - 10.0, 3.5}},
    };
    TStockListForm list(nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.remark);
        const dbReference<Product> product = c.onTea ? tea : biscuit;
        // An empty change string selects a direct store. queryStocks re-reads so that the new row
        // can be found for the delete.
        if (*c.change) {
            enter(list, product == tea ? "4710001" : "47'02", c.change, c.remark);
        } else {
            addStock(product, env.clock, c.stored, c.remark);
            list.queryStocks();
        }
        EXPECT_EQ(stockOf(product), c.entered);
        deleteRow(list, c.remark);
        const auto [stock, cost] = stockOf(product);
        // EXPECT_NEAR is used because 10.004 - 10 is not exact in double arithmetic.
        EXPECT_NEAR(stock, c.deleted.first, 1e-9);
        EXPECT_EQ(cost, c.deleted.second);
    }
    // A question answered No and a delete with no row do nothing.
    enter(list, "4710001", "2", "kept");
    // Answering No keeps the row. Cutting the grid to its header then leaves no row to delete,
    // which gives the message instead of a question.
    runner.expectConfirm("刪除 '2024/01/02' 貨品編號'S001'嗎?", false);
    list.deleteAction->execute();
    list.cells().setRowCount(1);
    runner.expectMessage("沒有選擇資料.");
    list.deleteAction->execute();
    // Only "kept" survives: 10 + 2 = 12, and there is one stored row.
    EXPECT_EQ(stockOf(tea), std::make_pair(12.0, 3.0));
    EXPECT_EQ(countOf<Stock>(), 1);
    EXPECT_TRUE(fileConsistent());
}

TEST_F(StockListTest, TheDialogRefusesWhatItCannotStore) {
    // Limits of the change field: ±10000000 is accepted, while 10000000.01 and -10000001 are
    // refused. Text, an empty field and a comma decimal are also refused. The accepted values take
    // tea from 10 through 10000010 and 10 to 10.5.
    const struct {
        const char* change;
        bool stored;
    } changes[] = {
        {"10000000", true}, {"-10000000", true}, {"10000000.01", false}, {"-10000001", false},
        {"abc", false},     {"", false},         {"1,5", false},         {"0.5", true},
    };
    TStockListForm list(nullptr);
    double expected = 10;
    for (const auto& c : changes) {
        SCOPED_TRACE(c.change);
        runner.expect<TStockForm>([&](TStockForm& form) {
            // The lower-case id s001 still finds tea, as the barcode it fills in shows.
            form.id->setText("s001");
            QTest::keyClick(form.id, Qt::Key_Return);
            EXPECT_EQ(form.barcode->text(), "4710001");
            form.change->setText(c.change);
            // The message is expected before F4, because the refusal is shown while that key press
            // is handled.
            if (!c.stored) runner.expectMessage("加減數量錯誤.");
            QTest::keyClick(form.change, Qt::Key_F4);
            if (!c.stored) {
                EXPECT_EQ(form.modalResult(), mrNone);
                // The refused text is left selected. It is compared upper-cased, so "abc" must
                // read "ABC" in the field.
                EXPECT_EQ(form.change->selectedText(), QString(c.change).toUpper());
                // Escape closes the refused dialog without storing, so the loop can go on to the
                // next value.
                QTest::keyClick(form.change, Qt::Key_Escape);
            }
        });
        list.insertAction->execute();
        if (c.stored) expected += QString(c.change).toDouble();
        EXPECT_EQ(stockOf(tea).first, expected);
    }

    // No product: refused; a code that is not found keeps the product chosen before; the
    // picker chooses by the empty code's Enter.
    runner.expect<TStockForm>([&](TStockForm& form) {
        // With no product chosen, F4 is refused and focus moves to the product picker button.
        form.change->setText("1");
        runner.expectMessage("請選擇貨品.");
        QTest::keyClick(form.change, Qt::Key_F4);
        EXPECT_EQ(form.focusWidget(), form.selectProductButton);
        form.barcode->setText("47'02");
        QTest::keyClick(form.barcode, Qt::Key_Return);
        // A code matching no product leaves biscuit, the product chosen just before, in place.
        form.barcode->setText("' or barcode<>'");
        QTest::keyClick(form.barcode, Qt::Key_Return);
        EXPECT_EQ(form.stockProduct, biscuit);
        // Enter on the empty id field opens the picker, whose action panel is hidden. Return on
        // its grid takes the highlighted tea row.
        runner.expect<TProductListForm>([](TProductListForm& picker) {
            EXPECT_TRUE(picker.actionPanel->isHidden());
            picker.cells().setRow(picker.cells().findRow(TProductListForm::colName, "綠茶"));
            QTest::keyClick(picker.grid, Qt::Key_Return);
        });
        form.id->clear();
        QTest::keyClick(form.id, Qt::Key_Return);
        EXPECT_EQ(form.stockProduct, tea);
        EXPECT_EQ(form.id->text(), "S001");
        // Stores +1 on tea, the product the picker chose.
        QTest::keyClick(form.change, Qt::Key_F4);
    });
    list.insertAction->execute();
    EXPECT_EQ(stockOf(tea).first, expected + 1);

    // Cancelled: nothing stored, nobody logged in leaves the employee empty.
    runner.expect<TStockForm>([](TStockForm& form) {
        EXPECT_EQ(form.employee->text(), "");
        QTest::keyClick(form.change, Qt::Key_Escape);
    });
    list.insertAction->execute();
    EXPECT_EQ(stockOf(tea).first, expected + 1);
    EXPECT_EQ(list.cells().cell(TStockListForm::colEmployee, 1), "");
}

// The shop's own 7-digit code in 加減數量, at a pace never seen as a scan: asked about before
// the correction takes it; 否 leaves the box empty, and the correction typed then is the only
// one stored. By hand, a change up to 10,000 either way is taken without a word.
TEST_F(StockListTest, ACodeInTheChangeIsAskedAboutAndNoStoresNothingOfIt) {
    // A product whose own barcode begins like the code typed below, with a long name and 16 in
    // stock at cost 900. It is committed before the list opens so the list can find it.
    const dbReference<Product> gift =
        addProduct("S003", "4710000000042", "頂級凍頂烏龍茶葉禮盒裝（附手提袋及賀卡，半斤裝）", 16, 900, 900);
    database.commit();
    TStockListForm list(nullptr);
    // For each slow-scan ending, typing 4711001 brings a question. Answering No empties the field
    // and keeps the dialog open, and only the 3 typed afterwards is stored. The stock therefore
    // grows by 3 each round, and the cost stays 900.
    for (const pacedEntry::Ending& ending : pacedEntry::slowScans) {
        SCOPED_TRACE(ending.what);
        const double stock = stockOf(gift).first;
        const int corrections = countOf<Stock>();
        runner.expect<TStockForm>([&](TStockForm& form) {
            form.barcode->setText("4710000000042");
            QTest::keyClick(form.barcode, Qt::Key_Return);
            ASSERT_EQ(form.focusWidget(), form.change);
            // Comparing the element's address with the array start picks the first ending only, so
            // the screenshot is taken once.
            runner.expectConfirm("加減數量是否4711001嗎?", false,
                                 &ending == pacedEntry::slowScans ? "stock-change-question.png" : nullptr);
            pacedEntry::typeEnded(form, "4711001", ending);
            EXPECT_EQ(form.change->text(), "");
            EXPECT_EQ(form.modalResult(), mrNone) << "the correction was stored";
            // Focus is put back on the emptied change field before typing the real correction.
            form.change->setFocus(Qt::TabFocusReason);
            pacedEntry::typeByHand(form, "3", KeySuffix::none);
            pacedEntry::pressF4(form);
        });
        list.insertAction->execute();
        EXPECT_EQ(stockOf(gift), std::make_pair(stock + 3, 900.0));
        EXPECT_EQ(countOf<Stock>(), corrections + 1);
    }

    // Changes of magnitude up to 10000 go in silently. 10000.5 and -4711001 go past that and are
    // asked about, answered Yes, and stored in full.
    const struct {
        const char* typed;
        bool asked;
    } byHand[] = {{"9999", false}, {"-10000", false}, {"10000.5", true}, {"-4711001", true}};
    for (const auto& c : byHand) {
        SCOPED_TRACE(c.typed);
        const double stock = stockOf(gift).first;
        if (c.asked) runner.expectConfirm(QStringLiteral("加減數量是否%1嗎?").arg(c.typed), true);
        runner.expect<TStockForm>([&](TStockForm& form) {
            form.barcode->setText("4710000000042");
            QTest::keyClick(form.barcode, Qt::Key_Return);
            pacedEntry::typeByHand(form, QString::fromUtf8(c.typed));
            EXPECT_EQ(form.focusWidget(), form.remark) << "Return goes on to the remark";
            pacedEntry::pressF4(form);
        });
        list.insertAction->execute();
        // The stock moves by the typed amount, for example +10000.5.
        EXPECT_EQ(stockOf(gift).first, stock + QString::fromUtf8(c.typed).toDouble());
    }
}

TEST_F(StockListTest, TheRangeAndTheLastFilledFilterChooseTheRows) {
    // Rows sit on both sides of each range edge. The default range runs from today - 30 to today,
    // so the row at -31 days 23:59:59 and the one at tomorrow 00:00 are left out, while the one at
    // today 23:59:59.500 is kept.
    const QDate today = env.clock.date();
    addStock(tea, QDateTime(today.addDays(-31), QTime(23, 59, 59)), 1, "too old");
    addStock(tea, QDateTime(today.addDays(-30), QTime(0, 0)), 1, "first day");
    addStock(biscuit, QDateTime(today, QTime(9, 0)), 1, "biscuit");
    addStock(tea, QDateTime(today, QTime(23, 59, 59, 500)), 1, "last minute");
    addStock(tea, QDateTime(today.addDays(1), QTime(0, 0)), 1, "tomorrow");
    TStockListForm list(nullptr);
    EXPECT_EQ(list.fromDate->date(), today.addDays(-30));
    EXPECT_EQ(list.toDate->date(), today);
    EXPECT_EQ(remarks(list), QStringList({"last minute", "biscuit", "first day"}));

    // Filters are tried in id, barcode, name order, and the last filled one decides. A name beats
    // an id, and a barcode beats an id. The lower-case id s002 matches S002, and "'02" matches
    // part of biscuit's barcode 47'02. "%" and the quoted text match nothing, so both are taken
    // literally.
    const struct {
        const char *id, *barcode, *name;
        QStringList expected;
    } filters[] = {
        {"s002", "", "", {"biscuit"}},
        {"S002", "", "綠茶", {"last minute", "first day"}},  // the name wins
        {"S001", "'02", "", {"biscuit"}},                    // the barcode wins
        {"", "", "Joe's", {"biscuit"}},
        {"", "", "%", {}},
        {"", "", "' or 1=1 or name='", {}},
    };
    for (const auto& f : filters) {
        SCOPED_TRACE(f.name);
        list.id->setText(f.id);
        list.barcode->setText(f.barcode);
        list.name->setText(f.name);
        // Return in the name field runs the query again with all three filters.
        QTest::keyClick(list.name, Qt::Key_Return);
        EXPECT_EQ(remarks(list), f.expected);
    }
}

TEST_F(StockListTest, PrintExportAndColumnWidths) {
    addStock(tea, env.clock, 2, "a");
    addStock(biscuit, env.clock.addSecs(60), -1.5f, "b");
    std::optional<GridReport> shown;
    // The preview hook keeps a copy of the report instead of showing it, and runs beforeShow so
    // that step is part of the print path.
    setGridReportPreview([&](QWidget*, const GridReport& report) {
        shown = report;
        if (report.beforeShow) report.beforeShow();
    });
    TStockListForm list(nullptr);
    // F11 prints the grid through the hook just set.
    QTest::keyClick(list.grid, Qt::Key_F11);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->title, "示範有限公司");
    EXPECT_EQ(shown->subtitle, "存貨更正列表");
    EXPECT_EQ(shown->subtitle2, "");
    EXPECT_EQ(shown->lastTextCol, 5);
    EXPECT_EQ(shown->landscapeThreshold, 700);
    EXPECT_EQ(shown->x, 50);
    EXPECT_EQ(shown->y, 130);

    const QString out = QString::fromStdString(folder.folder()) + "/stock.xlsx";
    // The file dialog is handed the output path and accepted. The question that follows counts the
    // 2 exported rows, and answering Yes opens the file, which env.opened records.
    runner.expect<FileDialog>([&](FileDialog& dialog) {
        dialog.FileName = out;
        dialog.setModalResult(mrOk);
    });
    runner.expectConfirm("2資料已成功輸出到" + out + ", 開啟嗎?", true);
    QTest::keyClick(list.grid, Qt::Key_F5);
    EXPECT_EQ(env.opened, QStringList{out});
    {
        const Workbook book = Workbook::open(out.toStdString());
        // Eight columns run from 日期 to 現存, so the ID column is left out. Biscuit's row, a minute
        // newer, is the first data row, and its -1.5 is written as -1.50.
        EXPECT_EQ(book.cellText(1, 1, 1), "日期");
        EXPECT_EQ(book.cellText(1, 8, 1), "現存");
        EXPECT_EQ(book.cellText(1, 4, 2), "Joe's 餅乾");
        EXPECT_EQ(book.cellText(1, 6, 2), "-1.50");
        EXPECT_EQ(book.lastColumn(1), 8);
    }
    // Replacing asks; an empty list exports its header and counts no rows.
    list.fromDate->setDate(QDate(2000, 1, 1));
    list.toDate->setDate(QDate(2000, 1, 1));
    list.queryStocks();
    runner.expect<FileDialog>([&](FileDialog& dialog) {
        dialog.FileName = out;
        dialog.setModalResult(mrOk);
    });
    runner.expectConfirm("檔案存在, 取代它嗎?", true);
    runner.expectConfirm("0資料已成功輸出到" + out + ", 開啟嗎?", false);
    list.exportAction->execute();
    EXPECT_EQ(Workbook::open(out.toStdString()).lastRow(1), 1);

    // Widths kept in grid 4, written back when the list closes.
    list.cells().setColWidth(TStockListForm::colName, 222);
    QTest::keyClick(list.grid, Qt::Key_Escape);
    TStockListForm again(nullptr);
    EXPECT_EQ(again.cells().colWidth(TStockListForm::colName), 222);
    EXPECT_EQ(again.cells().colWidth(TStockListForm::colRemark), 140);

    // A picker's list does nothing of the kind.
    again.actionPanel->hide();
    again.insertAction->execute();
    again.deleteAction->execute();
    again.exportAction->execute();
    EXPECT_EQ(runner.shownCount(), 5);
    EXPECT_TRUE(fileConsistent());
}

// An employee who may not see costs sees none here, the shop showing them or not: the price
// column of the list is empty and takes no room (its stored width stays for the others), and
// the dialog shows no average cost.
TEST_F(StockListTest, AnEmployeeWithoutTheCostRightSeesNoCost) {
    addStock(tea, env.clock, 2, "a");
    // Runs once without the cost right and once with it, logging in a new employee 7 each time.
    for (const bool right : {false, true}) {
        SCOPED_TRACE(right ? "may see costs" : "may not see costs");
        logIn(right);
        TStockListForm list(nullptr);
        const StringGrid& g = list.cells();
        // Without the right, the price header and the cell (the stored 1) are empty and the column
        // width is 0.
        EXPECT_EQ(g.cell(TStockListForm::colCost, 0), right ? QStringLiteral("價格") : QString());
        EXPECT_EQ(g.cell(TStockListForm::colCost, 1), right ? QStringLiteral("1") : QString());
        EXPECT_EQ(g.colWidth(TStockListForm::colCost), right ? 50 : 0);
        runner.expect<TStockForm>([&](TStockForm& form) {
            EXPECT_EQ(form.averagePrice->isHidden(), !right);
            EXPECT_EQ(form.costLabel->isHidden(), !right);
            form.barcode->setText("4710001");
            QTest::keyClick(form.barcode, Qt::Key_Return);
            QTest::keyClick(form.change, Qt::Key_Escape);
        });
        list.insertAction->execute();
        // Closing the list writes the widths, so the stored row read next reflects that close.
        QTest::keyClick(list.grid, Qt::Key_Escape);
        dbCursor<ColWidth> widths;
        ASSERT_EQ(widths.select("type=4 and col=7"), 1);
        EXPECT_EQ(widths.get()->width, 50) << "the hidden column keeps its stored width";
        database.commit();
    }
}

TEST_F(StockListTest, TheMainMenuTheProductListAndStockTakingOpenIt) {
    TMainForm main(nullptr);
    // With these rights the list opens with insert enabled and delete disabled.
    main.addRights = permissionBits[2];
    main.deleteRights = 0;
    runner.expect<TStockListForm>([](TStockListForm& list) {
        EXPECT_TRUE(list.insertAction->isEnabled());
        EXPECT_FALSE(list.deleteAction->isEnabled());
        QTest::keyClick(list.grid, Qt::Key_Escape);
    });
    main.stockActionExecute();

    // The product list corrects its selected product, and shows the new stock in its row.
    TProductListForm products(nullptr);
    const int row = products.cells().findRow(TProductListForm::colName, "綠茶");
    products.cells().setRow(row);
    // Opened from the product list, the dialog is fixed to the selected product: the picker is
    // hidden and barcode and id are disabled.
    runner.expect<TStockForm>([](TStockForm& form) {
        EXPECT_TRUE(form.selectProductButton->isHidden());
        EXPECT_FALSE(form.barcode->isEnabled());
        EXPECT_FALSE(form.id->isEnabled());
        EXPECT_EQ(form.name->text(), "綠茶");
        form.change->setText("3");
        QTest::keyClick(form.change, Qt::Key_F4);
    });
    products.stockButtonClick();
    // Tea goes 10 + 3 = 13 at cost 3, and the product row's value shows 13 × 3 = 39.00.
    EXPECT_EQ(stockOf(tea), std::make_pair(13.0, 3.0));
    EXPECT_EQ(products.cells().cell(TProductListForm::colQuantity, row), "13");
    EXPECT_EQ(products.cells().cell(TProductListForm::colValue, row), "39.00");
    // Escape cancels, so only the earlier correction is stored. With the grid cut to its header,
    // there is no selection and a message is shown.
    runner.expect<TStockForm>([](TStockForm& form) { QTest::keyClick(form.change, Qt::Key_Escape); });
    products.stockButtonClick();
    EXPECT_EQ(countOf<Stock>(), 1);
    products.cells().setRowCount(1);
    runner.expectMessage("沒有選擇資料.");
    products.stockButtonClick();

    // "盤點" opens stock taking over the list and lists what it stored.
    TStockListForm list(nullptr);
    QWidget* owner = nullptr;
    // The stock take opener is replaced with one that records its owner and stores a row. The list
    // shows that row first after the button click returns.
    setStockTakeWindowOpener([&](QWidget* o) {
        owner = o;
        addStock(biscuit, env.clock.addSecs(60), 4, "counted");
    });
    QTest::mouseClick(list.readButton, Qt::LeftButton);
    EXPECT_EQ(owner, &list);
    EXPECT_EQ(remarks(list).first(), "counted");
}

}  // namespace
