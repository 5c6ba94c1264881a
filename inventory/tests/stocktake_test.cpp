// The stock take driven headless: the count sheet of a category and stock option, counts from
// the data collector (its program faked, its data.txt written by the test) and from the
// scanning list, barcodes without a row, booking the differences as stock corrections, a
// cancel that changes nothing, the reset, and the stock list's "盤點" opening the window.
#include "storefixture.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "datestamp.h"
#include "gridreport.h"
#include "listform.h"
#include "programs.h"
#include "stocklistform.h"
#include "stocktakeform.h"
#include "stocktakereadform.h"
#include "ui/action.h"
#include "ui/stringgrid.h"
#include "ui/stringgridview.h"

namespace {

// The data collector: writes what the test gives it as data.txt when it is run.
class FakeCollector : public ProgramLauncher {
  public:
    // The stock take only waits on the collector, so a detached start just reports failure.
    bool startDetached(const std::string&, const std::string&) override { return false; }
    // Records the program path and whether data.txt was already absent, then either fails with the
    // error text, as a collector that cannot start, or writes data as data.txt and succeeds. The
    // absence check comes before the write, so it sees only what the form left behind.
    bool runAndWait(const std::string& program, const std::string& folder, std::string& error) override {
        ran.push_back(program);
        // TheCollectorsDataFileIsCountedAfreshEachRead leaves an earlier take's data.txt in the
        // folder, so true here shows that the form removed that file before running the collector.
        dataGoneBeforeRun = !QFile::exists(QString::fromStdString(folder) + "/data.txt");
        if (!startable) {
            error = "No such file or directory";
            return false;
        }
        if (writes) {
            QFile file(QString::fromStdString(folder) + "/data.txt");
            if (file.open(QIODevice::WriteOnly)) file.write(data);
        }
        return true;
    }
    // Each program path run, in call order. data is written as data.txt; writes false leaves no
    // file; startable false makes the run fail with the error text.
    std::vector<std::string> ran;
    QByteArray data;
    bool writes = true;
    bool startable = true;
    bool dataGoneBeforeRun = false;
};

using Row = QStringList;

class StockTakeTest : public StoreTest {
  protected:
    // The four products sit on the stock option's edges: 5 and 2.5 are in stock, 0.004 is within
    // 0.01 of zero and so out of stock, and -3 is negative yet in stock. Their costs of 3, 4, 2
    // and 6 let each booked correction be checked by its average price.
    void SetUp() override {
        StoreTest::SetUp();
        // Starts as the empty reference. logIn replaces it, and corrections() expects every booked
        // row to carry whichever reference is current.
        currentEmployee = dbReference<Employee>();
        drinks = addCategory("飲品");
        snacks = addCategory("Joe's 零食");
        tea = addProduct("A1", "綠茶", drinks, 5, 3);
        blackTea = addProduct("B7", "紅茶", drinks, 2.5, 4);
        chips = addProduct("C3", "薯片", snacks, 0.004, 2);
        nuts = addProduct("D4", "果仁", snacks, -3, 6);
        // Committed so that the form's queries see these rows and the rollbacks in products() and
        // corrections() keep them.
        database.commit();
        // From here on, every run of the collector goes through this fake.
        setProgramLauncher(&collector);
    }
    void TearDown() override {
        // The hooks are cleared before the fixture, and the collector with it, is destroyed, so no
        // later test reaches them.
        setProgramLauncher(nullptr);
        setGridReportPreview(nullptr);
        currentEmployee = dbReference<Employee>();
        StoreTest::TearDown();
    }

    dbReference<ProductCategory> addCategory(const char* name) {
        ProductCategory c;
        c.name = text(name);
        c.initString = text("");
        // Not committed here; SetUp and the tests commit after adding.
        return insert(c);
    }
    dbReference<Product> addProduct(const char* barcode, const char* name, dbReference<ProductCategory> category,
                                    double stock, double cost) {
        Product p;
        // Id and barcode share one text, so the helpers can key products by barcode.
        p.id = p.barcode = text(barcode);
        p.name = text(name);
        p.description = p.remark = text("");
        p.category = category;
        p.totalQuantity = stock;
        p.averagePrice = cost;
        return insert(p);
    }
    // A reading stored the way the scanning list stores one, committed at once. It skips the
    // list's own checks, so it can store a negative count.
    void addReading(const char* barcode, int32_t count) {
        StockTake r;
        r.barcode = text(barcode);
        r.quantity = count;
        insert(r);
        database.commit();
    }

    // Gives the session an employee with id 7, so booked corrections carry a real reference.
    void logIn() {
        Employee e;
        e.id = 7;
        e.name = text("陳大文");
        e.password = e.barcode = e.hkid = e.telephone = e.address = e.remark = text("");
        currentEmployee = insert(e);
        database.commit();
    }

    // The base folder is where the form looks for IR_Read.exe and data.txt. A failed open stops
    // the calling test.
    void writeBaseFile(const char* name, const QByteArray& bytes) {
        QFile file(QString::fromStdString(database.baseFolder) + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    static std::vector<Row> sheet(TStockTakeForm& form) {
        std::vector<Row> rows;
        // Row 0 is the header and column 0 the product ID, so each row is compared from the
        // category onward.
        for (int r = 1; r < form.cells().rowCount(); ++r) rows.push_back(form.cells().rowCells(r).mid(1));
        return rows;
    }

    // Every product's stock and average cost, as committed.
    std::map<std::string, std::pair<double, double>> products() {
        // Rolling back first drops anything uncommitted, so the map holds only committed values:
        // barcode to stock and average cost.
        database.rollback();
        std::map<std::string, std::pair<double, double>> result;
        dbCursor<Product> all;
        if (all.select() > 0)
            for (Product* p = all.first(); p; p = all.next()) result[p->barcode] = {p->totalQuantity, p->averagePrice};
        database.commit();
        return result;
    }

    struct Correction {
        std::string barcode;
        float quantity;
        float averagePrice;
        // Compares the float fields exactly, so expected values are written as floats, such as
        // 0.5f and -0.004f.
        bool operator==(const Correction&) const = default;
    };
    std::vector<Correction> corrections() {
        database.rollback();
        std::vector<Correction> result;
        dbCursor<Stock> all;
        zenkaCursor<Product> products;
        if (all.select() > 0)
            for (Stock* s = all.first(); s; s = all.next()) {
                // Each Stock row is mapped back to its product's barcode. Every row is also
                // checked for an empty remark, the current employee and the stamp of env.clock.
                result.push_back({products.at(s->product)->barcode, s->quantity, s->averagePrice});
                EXPECT_STREQ(s->remark, "");
                EXPECT_EQ(s->employee, currentEmployee);
                EXPECT_EQ(s->transDate, stampOf(env.clock));
            }
        database.commit();
        return result;
    }

    void read(TStockTakeForm& form) { QTest::mouseClick(form.readButton, Qt::LeftButton); }

    FakeCollector collector;
    dbReference<ProductCategory> drinks, snacks;
    dbReference<Product> tea, blackTea, chips, nuts;
};

TEST_F(StockTakeTest, TheSheetListsTheChosenCategoryAndStock) {
    TStockTakeForm form(nullptr);
    EXPECT_EQ(form.windowTitle(), "貨品盤點");
    EXPECT_EQ(form.cells().rowCells(0), QStringList({"ID", "類別", "貨品條碼", "貨品名稱", "現存量", "盤點", "相差"}));
    EXPECT_EQ(form.cells().rowCount(), 1) << "empty until the first query";
    EXPECT_EQ(form.listOption->currentText(), "有存貨");
    EXPECT_EQ(form.category->count(), 3);
    EXPECT_EQ(form.category->itemText(1), "Joe's 零食");

    // In stock: a negative stock counts, one within 0.01 of zero does not.
    QTest::keyClick(form.grid, Qt::Key_F2);
    // The total row shows 3 products, stock 5 + 2.5 - 3 = 4.50, counts 0 and difference 0 - 4.50.
    // Each difference is count minus stock, so D4 gives 0 - (-3) = 3.
    EXPECT_EQ(sheet(form), (std::vector<Row>{{"飲品", "A1", "綠茶", "5", "0", "-5"},
                                             {"飲品", "B7", "紅茶", "2.5", "0", "-2.5"},
                                             {"Joe's 零食", "D4", "果仁", "-3", "0", "3"},
                                             {"總數:", "3", "", "4.50", "0", "-4.50"}}));
    // Column 0, which sheet() skips, carries the product's object id.
    EXPECT_EQ(form.cells().cell(0, 1).toUInt(), tea.objectId());
    EXPECT_EQ(form.cells().fixedRows(), 1);

    // A category whose name holds an apostrophe, out of stock (the change runs the query).
    form.category->setCurrentIndex(1);
    // Index 2 is the out-of-stock option. C3's 0.004 counts as out of stock, and its totals round
    // to 0.
    form.listOption->setCurrentIndex(2);
    EXPECT_EQ(sheet(form), (std::vector<Row>{{"Joe's 零食", "C3", "薯片", "0.004", "0", "-0.004"},
                                             {"總數:", "1", "", "0", "0", "0"}}));

    // A category without products: the message, the header only, and reading refuses.
    runner.expectMessage("沒有資料.");
    // Rolled back before the insert and committed after it, so the form's next query sees the new
    // category. The combo was filled when the form opened, so the item is added by hand.
    database.rollback();
    addCategory("空");
    database.commit();
    form.category->addItem("空");
    form.category->setCurrentIndex(3);
    EXPECT_EQ(form.cells().rowCount(), 1);
    runner.expectMessage("沒有資料.");
    runner.expectMessage("請先選擇類別, 按[查詢]查詢現有的庫存.");
    read(form);

    // A header click sorts the product rows; the total row stays last.
    form.category->setCurrentIndex(0);
    form.listOption->setCurrentIndex(0);
    // Sorting by stock gives D4 at -3, C3 at 0.004, B7 at 2.5 and A1 at 5. The total row follows,
    // and its barcode column holds the product count 4.
    form.sortColumn(TStockTakeForm::colStock);
    QStringList order;
    for (int r = 1; r < form.cells().rowCount(); ++r) order << form.cells().cell(TStockTakeForm::colBarcode, r);
    EXPECT_EQ(order, QStringList({"D4", "C3", "B7", "A1", "4"}));
    EXPECT_TRUE(fileConsistent());
}

TEST_F(StockTakeTest, TheCollectorsDataFileIsCountedAfreshEachRead) {
    // An IR_Read.exe in the base folder makes read run the collector instead of opening the
    // scanning list.
    writeBaseFile("IR_Read.exe", "");
    writeBaseFile("data.txt", "A1,100\r\n");  // a reading of an earlier take
    // A1 sums to 3 + 2 = 5. X9 is no product. The line "4" is barcode "4" with count 1, the same
    // text the total row shows under barcode. B7 counts 1 even without a line end.
    collector.data = "A1,3\r\nA1,2\r\nX9,4\r\n4\r\nB7";
    TStockTakeForm form(nullptr);
    form.listOption->setCurrentIndex(0);
    // Runs twice to show that each read replaces the counts: A1 stays at 5, not 10, and the total
    // is 6 - 4.50 = 1.50 both times.
    for (int take = 0; take < 2; ++take) {
        SCOPED_TRACE(take);
        runner.expectConfirm("是否用盤點機IR_Read.exe讀取?", true);
        runner.expect<TListForm>([](TListForm& list) {
            EXPECT_EQ(list.windowTitle(), "找不到條碼");
            EXPECT_EQ(list.title->text(), "貨量: 2 數量: 5");
            EXPECT_EQ(list.grid->rowCells(0), QStringList({"找不到條碼", "件數"}));
            EXPECT_EQ(list.grid->rowCells(1), QStringList({"X9", "4"}));
            EXPECT_EQ(list.grid->rowCells(2), QStringList({"4", "1"})) << "never the total row";
        });
        read(form);
        EXPECT_TRUE(collector.dataGoneBeforeRun);
        EXPECT_EQ(sheet(form), (std::vector<Row>{{"飲品", "A1", "綠茶", "5", "5", "0"},
                                                 {"飲品", "B7", "紅茶", "2.5", "1", "-1.5"},
                                                 {"Joe's 零食", "C3", "薯片", "0.004", "0", "-0.004"},
                                                 {"Joe's 零食", "D4", "果仁", "-3", "0", "3"},
                                                 {"總數:", "4", "", "4.50", "6", "1.50"}}));
    }
    // Both runs use the full path under the base folder.
    EXPECT_EQ(collector.ran, std::vector<std::string>(2, database.baseFolder + "/IR_Read.exe"));

    // A bad count: the message, the counts before it stay, no not-found list.
    collector.data = "B7,2\r\nX9\r\nA1,x\r\nA1,1\r\n";
    runner.expectConfirm("是否用盤點機IR_Read.exe讀取?", true);
    runner.expectMessage("'x' 不是有效的數字.");
    read(form);
    EXPECT_EQ(form.cells().rowCells(2).mid(4), QStringList({"2.5", "2", "-0.5"}));
    EXPECT_EQ(form.cells().rowCells(1).mid(4), QStringList({"5", "0", "-5"}));
    EXPECT_EQ(form.cells().rowCells(5).mid(4), QStringList({"4.50", "2", "-2.50"}));

    // The collector leaves no file: nothing counted. It cannot start: the reason, nothing read.
    collector.writes = false;
    runner.expectConfirm("是否用盤點機IR_Read.exe讀取?", true);
    read(form);
    EXPECT_EQ(form.cells().rowCells(5).mid(4), QStringList({"4.50", "0", "-4.50"}));
    // The launcher's error text becomes the message.
    collector.startable = false;
    runner.expectConfirm("是否用盤點機IR_Read.exe讀取?", true);
    runner.expectMessage("No such file or directory");
    read(form);
    EXPECT_TRUE(fileConsistent());
}

TEST_F(StockTakeTest, ScannedReadingsAreBookedExactlyAsCounted) {
    // B7's two readings sum to 3. Z1 matches no product, which gives the not-found title 貨量: 1 數量:
    // 2. D4's count of 0 still differs from its stock of -3.
    addReading("A1", 5);
    addReading("B7", 2);
    addReading("B7", 1);
    addReading("Z1", 2);
    addReading("D4", 0);
    // Snapshot taken before anything is booked, to compare against after the refused booking.
    const auto before = products();
    logIn();
    TStockTakeForm form(nullptr);
    form.listOption->setCurrentIndex(0);

    // Without a collector the scanning list is the source; closed without OK, nothing counted.
    runner.expect<TStockTakeReadForm>([](TStockTakeReadForm& list) { QTest::keyClick(list.barcode, Qt::Key_Escape); });
    // This test's base folder has no IR_Read.exe, so read opens the scanning list. Escape closes
    // it and leaves every count unchanged.
    read(form);
    EXPECT_EQ(form.cells().rowCells(5).mid(4), QStringList({"4.50", "0", "-4.50"}));

    runner.expect<TStockTakeReadForm>([](TStockTakeReadForm& list) { QTest::keyClick(list.barcode, Qt::Key_F4); });
    runner.expect<TListForm>([](TListForm& list) { EXPECT_EQ(list.title->text(), "貨量: 1 數量: 2"); });
    read(form);
    // B7 gives 3 - 2.5 = 0.5. The total count is 5 + 3 + 0 + 0 = 8, and its difference is 8 - 4.50
    // = 3.50.
    EXPECT_EQ(sheet(form), (std::vector<Row>{{"飲品", "A1", "綠茶", "5", "5", "0"},
                                             {"飲品", "B7", "紅茶", "2.5", "3", "0.5"},
                                             {"Joe's 零食", "C3", "薯片", "0.004", "0", "-0.004"},
                                             {"Joe's 零食", "D4", "果仁", "-3", "0", "3"},
                                             {"總數:", "4", "", "4.50", "8", "3.50"}}));

    // Answered No: every product and correction as before.
    runner.expectConfirm("進行存貨調整嗎?", false);
    QTest::mouseClick(form.stockButton, Qt::LeftButton);
    EXPECT_EQ(products(), before);
    EXPECT_TRUE(corrections().empty());

    runner.expectConfirm("進行存貨調整嗎?", true);
    // Only the products that differ are booked, each at its own average cost: B7 +0.5 at 4, C3
    // -0.004 at 2 and D4 +3 at 6. A1 differs by 0 and gets no row. Each stock becomes its count,
    // and average costs stay unchanged.
    QTest::mouseClick(form.stockButton, Qt::LeftButton);
    EXPECT_EQ(corrections(), (std::vector<Correction>{{"B7", 0.5f, 4}, {"C3", -0.004f, 2}, {"D4", 3, 6}}));
    const auto after = products();
    EXPECT_EQ(after.at("A1"), before.at("A1"));
    EXPECT_EQ(after.at("B7"), std::make_pair(3.0, 4.0));
    EXPECT_NEAR(after.at("C3").first, 0, 1e-6);
    EXPECT_EQ(after.at("D4"), std::make_pair(0.0, 6.0));
    // The sheet is requeried after booking, so each stock now equals its count.
    EXPECT_EQ(sheet(form)[1], Row({"飲品", "B7", "紅茶", "3", "3", "0"}));
    EXPECT_EQ(sheet(form)[4], Row({"總數:", "4", "", "8", "8", "0"}));
    EXPECT_EQ(countOf<StockTake>(), 5) << "only the scanning list clears its readings";

    // Booked again: nothing differs any more.
    runner.expectConfirm("進行存貨調整嗎?", true);
    // Every difference is now 0, so the number of corrections stays at 3.
    QTest::mouseClick(form.stockButton, Qt::LeftButton);
    EXPECT_EQ(corrections().size(), 3u);
    EXPECT_TRUE(fileConsistent());
}

// The sheet's stock option and category only choose what is shown: a counted product they
// keep off the sheet is still the shop's, so its row joins the sheet and its count is booked,
// never listed as a barcode the shop has not. A negative count is refused.
TEST_F(StockTakeTest, CountedProductsOffTheSheetAreBookedAndNegativeCountsRefused) {
    // Needed before booking, since corrections() checks each row's employee.
    logIn();
    writeBaseFile("IR_Read.exe", "");
    collector.data = "C3,3\r\nD4,1\r\nX9,4\r\n";
    TStockTakeForm form(nullptr);
    ASSERT_EQ(form.listOption->currentText(), "有存貨") << "as the window opens";
    // Only 飲品 is shown while C3 and D4 are counted.
    form.category->setCurrentIndex(form.category->findText("飲品"));
    runner.expectConfirm("是否用盤點機IR_Read.exe讀取?", true);
    runner.expect<TListForm>([](TListForm& list) {
        EXPECT_EQ(list.title->text(), "貨量: 1 數量: 4");
        EXPECT_EQ(list.grid->rowCells(1), QStringList({"X9", "4"}));
    });
    read(form);
    // C3 gives 3 - 0.004 = 2.996 and D4 gives 1 - (-3) = 4. The total stock of 4.504 shows as
    // 4.50, with difference 4 - 4.50 = -0.50.
    EXPECT_EQ(sheet(form), (std::vector<Row>{{"飲品", "A1", "綠茶", "5", "0", "-5"},
                                             {"飲品", "B7", "紅茶", "2.5", "0", "-2.5"},
                                             {"Joe's 零食", "C3", "薯片", "0.004", "3", "2.996"},
                                             {"Joe's 零食", "D4", "果仁", "-3", "1", "4"},
                                             {"總數:", "4", "", "4.50", "4", "-0.50"}}));
    runner.expectConfirm("進行存貨調整嗎?", true);
    QTest::mouseClick(form.stockButton, Qt::LeftButton);
    const auto after = products();
    EXPECT_NEAR(after.at("C3").first, 3, 1e-6);
    EXPECT_EQ(after.at("D4").first, 1);
    EXPECT_EQ(corrections().size(), 4u) << "one row for each product that differed";

    // A negative count in the collector's file: refused by name, nothing of it counted.
    form.listOption->setCurrentIndex(0);
    // After the booking, A1 and B7 stand at stock 0. A1,2 is counted before B7,-5 stops the read,
    // so B7 stays at 0.
    collector.data = "A1,2\r\nB7,-5\r\n";
    runner.expectConfirm("是否用盤點機IR_Read.exe讀取?", true);
    runner.expectMessage("盤點數量不能是負數: '-5'.");
    read(form);
    EXPECT_EQ(form.cells().rowCells(1).mid(4), QStringList({"0", "2", "2"}));
    EXPECT_EQ(form.cells().rowCells(2).mid(4), QStringList({"0", "0", "0"}));

    // Typed in the scanning list: refused, nothing stored.
    TStockTakeReadForm scanning(nullptr);
    // A scanning list of its own, outside the stock take. No readings were stored before, so a
    // count of 0 shows that the refusal stored nothing.
    scanning.barcode->setText("A1,-5");
    runner.expectMessage("盤點數量不能是負數: '-5'.");
    QTest::keyClick(scanning.barcode, Qt::Key_Return);
    EXPECT_EQ(countOf<StockTake>(), 0);
    // One stored before the rule: refused when the stock take reads it.
    addReading("A1", -5);
    // With the program gone, read opens the scanning list, whose F4 hands the stored -5 to the
    // stock take.
    QFile::remove(QString::fromStdString(database.baseFolder) + "/IR_Read.exe");
    runner.expect<TStockTakeReadForm>([](TStockTakeReadForm& list) { QTest::keyClick(list.barcode, Qt::Key_F4); });
    runner.expectMessage("盤點數量不能是負數: '-5'.");
    read(form);
    // Still four: the refused read added no correction.
    EXPECT_EQ(corrections().size(), 4u);
    EXPECT_TRUE(fileConsistent());
}

TEST_F(StockTakeTest, PrintingOffersTheCardsElseTheSheet) {
    std::optional<GridReport> shown;
    // Records the report and runs its beforeShow callback when it is set.
    setGridReportPreview([&](QWidget*, const GridReport& report) {
        shown = report;
        if (report.beforeShow) report.beforeShow();
    });
    TStockTakeForm form(nullptr);
    // F2 fills the sheet before F11 prints it. Answering No to the card question prints the
    // sheet's own grid.
    QTest::keyClick(form.grid, Qt::Key_F2);
    runner.expectConfirm("列印貨品圖案和詳細資料嗎?", false);
    QTest::keyClick(form.grid, Qt::Key_F11);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->title, "示範有限公司");
    EXPECT_EQ(shown->subtitle, "貨品盤點");
    EXPECT_EQ(shown->subtitle2, "");
    EXPECT_EQ(shown->grid, &form.cells());
    EXPECT_EQ(shown->lastTextCol, 3);
    EXPECT_EQ(shown->landscapeThreshold, 701);
    EXPECT_EQ(std::make_pair(shown->x, shown->y), std::make_pair(50, 150));
}

TEST_F(StockTakeTest, TheResetAndTheStockListsButton) {
    {
        // The form lives in its own block, so it is destroyed before the stock list opens another.
        TStockTakeForm form(nullptr);
        runner.expectConfirm("重設所有貨品庫存為0嗎?", false);
        // Ctrl+R asks first, and No leaves A1 at 5.
        QTest::keyClick(form.grid, Qt::Key_R, Qt::ControlModifier);
        EXPECT_EQ(products().at("A1").first, 5);
        runner.expectConfirm("重設所有貨品庫存為0嗎?", true);
        runner.expectMessage("重設完成.");
        QTest::keyClick(form.grid, Qt::Key_R, Qt::ControlModifier);
        // Yes sets every product's stock to 0 without booking corrections.
        for (const auto& [barcode, stock] : products()) EXPECT_EQ(stock.first, 0) << barcode;
        EXPECT_TRUE(corrections().empty());
    }
    TStockListForm list(nullptr);
    runner.expect<TStockTakeForm>([](TStockTakeForm& form) { QTest::keyClick(form.grid, Qt::Key_Escape); });
    // The stock list's read button opens the stock take modally, and Escape on its grid closes it.
    QTest::mouseClick(list.readButton, Qt::LeftButton);
    EXPECT_TRUE(fileConsistent());
}

}  // namespace
