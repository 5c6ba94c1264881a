// The sales list's import of sales from a workbook: every row stored as a sale of one line with
// its stock, points, drawer and numbers, or, when any row is refused, nothing at all.
#include "saleslistfixture.h"

#include <QLocale>
#include <QTemporaryDir>

#include "../../platform/tests/testdata.h"
#include "sheetfile.h"
#include "ui/filedialogs.h"
#include "workbook.h"

using namespace saleTest;

namespace {

using Row = std::vector<const char*>;  // columns A, B, C, ... of one worksheet row

class SalesImport : public SalesList {
  protected:
    void SetUp() override {
        SalesList::SetUp();
        ASSERT_TRUE(out.isValid());
        apple = addProduct({"APPLE", 12, 20, 4});
        pear = addProduct({"PEAR", 8, 5, 3});
        chan = addCustomer("C001", "陳大文", 10);
        mary = addEmployee(7, "Mary");
        setDrawer(100);
        changeSetting([](Setting& s) { s.allowNegative = false; });
    }

    // A workbook of a header row and rows from row 2.
    QString workbook(const std::vector<Row>& rows) {
        Workbook book;
        book.setText(1, 1, 1, "日期");
        for (size_t r = 0; r < rows.size(); ++r)
            for (size_t c = 0; c < rows[r].size(); ++c) book.setText(1, int(c) + 1, int(r) + 2, rows[r][c]);
        const QString path = out.filePath(QStringLiteral("銷售.xlsx"));
        book.save(path.toStdString());
        return path;
    }

    // Runs the import on file with the list open; the message it ends with is expected.
    void importFile(const QString& file, const QString& message) {
        if (!list) openList();
        runner.expect<FileDialog>([&](FileDialog& dialog) {
            dialog.FileName = file;
            dialog.setModalResult(mrOk);
        });
        runner.expectMessage(message);
        list->importAction->execute();
    }

    int32_t nextNumber() {
        dbCursor<Setting> s;
        return s.select() > 0 ? s.get()->soID : -1;
    }

    SaleOrder saleNumbered(int32_t number) {
        dbQuery query("id=");
        query.add(number);
        dbCursor<SaleOrder> sales;
        EXPECT_EQ(sales.select(query), 1) << number;
        return *sales.get();
    }
    SaleItem onlyLine(const SaleOrder& sale) {
        EXPECT_EQ(sale.saleItems.length(), 1u);
        dbCursor<SaleItem> lines;
        return *lines.at(sale.saleItems[0]);
    }

    QTemporaryDir out;
    dbReference<Product> apple;
    dbReference<Product> pear;
    dbReference<Customer> chan;
    dbReference<Employee> mary;
};

TEST_F(SalesImport, EveryRowBecomesASaleOfOneLine) {
    // A later customer of the same name: the name finds the first one stored.
    const dbReference<Customer> namesake = addCustomer("C002", "陳大文", 5);
    const int32_t first = nextNumber();
    const QString file = workbook({
        {"2026/03/05 09:15", "陳大文", "apple", "2", "10.5", "現金", "7", "a", "", "b"},
        {"2026/03/05", "", "PEAR", "3", "1,000", "月結", "", ""},
        {"2026/03/04 18:00", "陳大文", "APPLE", "1", "12", "月結", "", "only"},
        {"", "陳大文", "APPLE", "1", "12", "現金"},  // column A empty: the data ends here
        {"2026/03/05", "陳大文", "APPLE", "1", "12", "現金"},
    });
    importFile(file, QStringLiteral("3資料已成功由") + file +
                         QStringLiteral("輸入.\n第5行的A欄是空的, 輸入到此為止; 第5行起還有2行資料沒有輸入."));

    EXPECT_EQ(countOf<SaleOrder>(), 3);
    EXPECT_EQ(countOf<SaleItem>(), 3);
    EXPECT_EQ(nextNumber(), first + 3);

    const SaleOrder a = saleNumbered(first);
    EXPECT_EQ(a.transDate.stamp, stampOf(at(5, 9, 15)).stamp);
    EXPECT_EQ(a.customer, chan);
    EXPECT_EQ(a.category, cashCategory);
    EXPECT_EQ(a.employee, mary);
    EXPECT_STREQ(a.remark, "a\r\nb");
    EXPECT_STREQ(a.name, "");
    EXPECT_FLOAT_EQ(a.receive, 21);
    EXPECT_FALSE(a.cancel);
    EXPECT_TRUE(a.delivery.isNull());
    const SaleItem aLine = onlyLine(a);
    EXPECT_EQ(aLine.product, apple);
    EXPECT_FLOAT_EQ(aLine.quantity, 2);
    EXPECT_FLOAT_EQ(aLine.price, 10.5);
    EXPECT_FLOAT_EQ(aLine.averagePrice, 4);

    const SaleOrder b = saleNumbered(first + 1);
    EXPECT_EQ(b.transDate.stamp, stampOf(at(5, 0, 0)).stamp);
    EXPECT_TRUE(b.customer.isNull());
    EXPECT_TRUE(b.employee.isNull());
    EXPECT_EQ(b.category, creditCategory);
    EXPECT_STREQ(b.remark, "");
    EXPECT_FLOAT_EQ(b.receive, 3000);
    EXPECT_FLOAT_EQ(onlyLine(b).averagePrice, 3);
    EXPECT_STREQ(saleNumbered(first + 2).remark, "only");

    EXPECT_DOUBLE_EQ(stockOf(apple), 20 - 2 - 1);
    EXPECT_DOUBLE_EQ(stockOf(pear), 5 - 3);
    EXPECT_DOUBLE_EQ(productOf(apple).averagePrice, 4);  // the cost stays
    EXPECT_DOUBLE_EQ(pointsOf(chan), 10 + 21 + 12);
    EXPECT_DOUBLE_EQ(pointsOf(namesake), 5);
    EXPECT_DOUBLE_EQ(drawer(), 100 + 21);  // only the cash row

    // Committed, and listed at once (the list shows yesterday and today).
    database.rollback();
    EXPECT_EQ(countOf<SaleOrder>(), 3);
    EXPECT_EQ(numbers(), (std::vector<int>{first, first + 1, first + 2}));
    EXPECT_TRUE(fileConsistent());
}

TEST_F(SalesImport, NumbersTakenByStoredSalesArePassedOver) {
    const int32_t first = nextNumber();
    addSale({first + 1, at(5, 8, 0)});
    importFile(workbook({{"2026/03/05 10:00", "", "APPLE", "1", "12", "現金"},
                         {"2026/03/05 10:01", "", "APPLE", "1", "12", "現金"}}),
               QStringLiteral("2資料已成功由") + out.filePath(QStringLiteral("銷售.xlsx")) +
                   QStringLiteral("輸入."));
    saleNumbered(first);
    EXPECT_EQ(countOf<SaleOrder>(), 3);
    EXPECT_EQ(saleNumbered(first + 2).receive, 12);
    EXPECT_EQ(nextNumber(), first + 3);
}

struct RefusedCase {
    const char* what;
    Row badRow;  // stored as row 3, between two good rows
    QString message;
};

TEST_F(SalesImport, ARefusedRowLeavesEverythingAsItWas) {
    const Row good = {"2026/03/05 10:00", "陳大文", "PEAR", "3", "8", "現金", "7", "x"};
    const std::vector<RefusedCase> cases = {
        {"barcode", {"2026/03/05", "", "NOPE", "1", "1", "現金"}, QStringLiteral("找不到第3行的條碼: NOPE")},
        {"customer", {"2026/03/05", "無名氏", "APPLE", "1", "1", "現金"},
         QStringLiteral("找不到第3行的客戶名稱: 無名氏")},
        {"category", {"2026/03/05", "", "APPLE", "1", "1", "賒數"}, QStringLiteral("找不到第3行的銷售類別: 賒數")},
        {"no category", {"2026/03/05", "", "APPLE", "1", "1", ""}, QStringLiteral("找不到第3行的銷售類別: ")},
        {"employee", {"2026/03/05", "", "APPLE", "1", "1", "現金", "99"},
         QStringLiteral("找不到第3行的員工編號: 99")},
        {"employee text", {"2026/03/05", "", "APPLE", "1", "1", "現金", "7' or 1=1"},
         QStringLiteral("找不到第3行的員工編號: 7' or 1=1")},
        // The first row took 3 of the pear's 5.
        {"stock", {"2026/03/05", "", "PEAR", "3", "8", "現金"},
         QStringLiteral("貨品條碼 'PEAR' 沒有足夠庫存, 不能銷售.")},
        {"date", {"明天", "", "APPLE", "1", "1", "現金"}, QStringLiteral("第3行的日期不正確: 明天")},
        // Days no workbook's calendar holds: stored, they would be stamps no window shows.
        {"date far back", {"-4713-11-24", "", "APPLE", "1", "1", "現金"},
         QStringLiteral("第3行的日期不正確: -4713-11-24")},
        {"date before 1900", {"1899/12/31 10:00", "", "APPLE", "1", "1", "現金"},
         QStringLiteral("第3行的日期不正確: 1899/12/31 10:00")},
        // A typed date is year/month/day: one whose day and month could swap, or whose
        // year has two digits, is not guessed at.
        {"day and month", {"04/03/2026", "", "APPLE", "1", "1", "現金"}, QStringLiteral("第3行的日期不正確: 04/03/2026")},
        {"two-digit year", {"3/4/26", "", "APPLE", "1", "1", "現金"}, QStringLiteral("第3行的日期不正確: 3/4/26")},
        {"two-digit year first", {"26/4/3 9:15", "", "APPLE", "1", "1", "現金"},
         QStringLiteral("第3行的日期不正確: 26/4/3 9:15")},
        {"quantity", {"2026/03/05", "", "APPLE", "1.5", "1", "現金"}, QStringLiteral("第3行的數量不正確: 1.5")},
        {"price", {"2026/03/05", "", "APPLE", "1", "十", "現金"}, QStringLiteral("第3行的單價不正確: 十")},
        {"no price", {"2026/03/05", "", "APPLE", "1", "", "現金"}, QStringLiteral("第3行的單價不正確: ")},
    };
    const int32_t first = nextNumber();
    const auto before = rows();
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.what);
        importFile(workbook({good, c.badRow, good}), c.message);
        EXPECT_EQ(rows(), before);
        EXPECT_EQ(nextNumber(), first);
        EXPECT_EQ(grid().rowCount(), 1);
    }
    EXPECT_TRUE(fileConsistent());
}

// A formula saved without its result, or a stored error, has no value to import: read as
// empty, it would end the data at its date or drop its customer or employee without a word.
TEST_F(SalesImport, AFormulaWithoutItsResultRefusesTheRow) {
    const Row good = {"2026/03/05 10:00", "陳大文", "PEAR", "1", "8", "現金", "7"};
    const std::vector<RefusedCase> cases = {
        {"date", {"=NA()", "", "APPLE", "1", "1", "現金"}, QStringLiteral("第3行的日期不正確: =NA()")},
        {"customer", {"2026/03/05", "=NA()", "APPLE", "1", "1", "現金"},
         QStringLiteral("找不到第3行的客戶名稱: =NA()")},
        {"employee", {"2026/03/05", "", "APPLE", "1", "1", "現金", "=NA()"},
         QStringLiteral("找不到第3行的員工編號: =NA()")},
        {"price", {"2026/03/05", "", "APPLE", "1", "=B3*2", "現金"}, QStringLiteral("第3行的單價不正確: =B3*2")},
        {"stored error", {"2026/03/05", "", "APPLE", "#N/A", "1", "現金"}, QStringLiteral("第3行的數量不正確: #N/A")},
        {"remark", {"2026/03/05", "", "APPLE", "1", "1", "現金", "", "a", "=NA()"},
         QStringLiteral("第3行的備註不正確: =NA()")},
    };
    const int32_t first = nextNumber();
    const auto before = rows();
    const QString file = out.filePath(QStringLiteral("公式.xlsx"));
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(testkit::writeSheetFile(file, {{"日期"}, good, c.badRow, good}));
        importFile(file, c.message);
        EXPECT_EQ(rows(), before);
        EXPECT_EQ(nextNumber(), first);
    }
}

TEST_F(SalesImport, StockBelowZeroWhenTheShopAllowsIt) {
    changeSetting([](Setting& s) { s.allowNegative = true; });
    importFile(workbook({{"2026/03/05", "", "PEAR", "4", "8", "現金"}, {"2026/03/05", "", "PEAR", "4", "8", "現金"}}),
               QStringLiteral("2資料已成功由") + out.filePath(QStringLiteral("銷售.xlsx")) +
                   QStringLiteral("輸入."));
    EXPECT_DOUBLE_EQ(stockOf(pear), -3);
}

TEST_F(SalesImport, NothingToImportOrNoWorkbook) {
    const QString empty = workbook({{"", "陳大文", "APPLE", "1", "12", "現金"}});
    importFile(empty, QStringLiteral("0資料已成功由") + empty +
                          QStringLiteral("輸入.\n第2行的A欄是空的, 輸入到此為止; 第2行起還有1行資料沒有輸入."));

    const QString missing = out.filePath(QStringLiteral("沒有.xls"));
    importFile(missing, QStringLiteral("不能開啟檔案 ") + missing + QStringLiteral(", 沒有資料輸入."));
    EXPECT_EQ(countOf<SaleOrder>(), 0);

    // A cancelled dialog does nothing.
    runner.expect<FileDialog>([](FileDialog& dialog) { dialog.setModalResult(mrCancel); });
    list->importAction->execute();
    EXPECT_EQ(countOf<SaleOrder>(), 0);
}

// Workbooks as other programs write them, kept beside the tests.
QString kept(const char* name) { return testdata::file("pos", name); }

// openpyxl saves a formula as <f>..</f><v></v>; read as an empty date, it ended the data
// there and the rows before it were stored as all there was.
TEST_F(SalesImport, AFormulaSavedWithoutItsResultByAnotherProgramRefusesTheRow) {
    const auto before = rows();
    importFile(kept("sales-formula.xlsx"), QStringLiteral("第3行的日期不正確: =DATE(2026,3,5)"));
    EXPECT_EQ(rows(), before);
}

// 10.125 shown as "10.13" sells at 10.13 and the drawer books 10.13 (not 10.12); 2.5 shown
// as "3" at 3.
TEST_F(SalesImport, PricesAreTakenAsTheSheetShowsThem) {
    const int32_t first = nextNumber();
    const QString file = kept("sales-rounding.xlsx");
    importFile(file, QStringLiteral("2資料已成功由") + file + QStringLiteral("輸入."));
    EXPECT_FLOAT_EQ(onlyLine(saleNumbered(first)).price, 10.13f);
    EXPECT_FLOAT_EQ(saleNumbered(first).receive, 10.13f);
    EXPECT_FLOAT_EQ(onlyLine(saleNumbered(first + 1)).price, 3);
    EXPECT_FLOAT_EQ(saleNumbered(first + 1).receive, 2 * 3);
    EXPECT_NEAR(drawer(), 100 + 10.13, 1e-4);  // the cash row only
}

TEST_F(SalesImport, RowsAfterTheEmptyRowAreSaid) {
    const QString file = kept("sales-gap.xlsx");
    importFile(file, QStringLiteral("2資料已成功由") + file +
                         QStringLiteral("輸入.\n第4行的A欄是空的, 輸入到此為止; 第4行起還有2行資料沒有輸入."));
    EXPECT_EQ(countOf<SaleOrder>(), 2);
}

// A barcode kept as a number and shown with a leading zero finds its product in the .xls
// LibreOffice wrote, as in the .xlsx it came from.
TEST_F(SalesImport, ABarcodeShownWithALeadingZeroFindsItsProduct) {
    const dbReference<Product> tofu = addProduct({"0471000200004", 12, 20, 4});
    for (const char* name : {"sales-padded.xlsx", "sales-padded.xls"}) {
        SCOPED_TRACE(name);
        const int32_t number = nextNumber();
        const QString file = kept(name);
        importFile(file, QStringLiteral("1資料已成功由") + file + QStringLiteral("輸入."));
        EXPECT_EQ(onlyLine(saleNumbered(number)).product, tofu);
    }
    EXPECT_DOUBLE_EQ(stockOf(tofu), 20 - 2);
}

// A date cell holds its day by its value, whatever order its format shows it in. Read
// through the machine's short date, 04/03/2026 09:15 (mm/dd/yyyy hh:mm) was stored on 4 March
// under zh_HK, 4/3/26 (m/d/yy) and 3/4/26 (d/m/yy) in 1926 under en_US, and each refused
// elsewhere. CTest runs this once more under each of those languages (pos/CMakeLists.txt).
TEST_F(SalesImport, DateCellsAreReadByTheirValue) {
    SCOPED_TRACE("locale " + QLocale::system().name().toStdString());
    const QDate day(2026, 4, 3);
    const struct {
        const char* file;
        QTime time;
    } cases[] = {
        {"sales-date-mmddyyyy.xlsx", QTime(9, 15)},
        {"sales-date-mdyy.xlsx", QTime(0, 0)},
        {"sales-date-dmyy.xlsx", QTime(0, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const int32_t number = nextNumber();
        const QString file = kept(c.file);
        importFile(file, QStringLiteral("1資料已成功由") + file + QStringLiteral("輸入."));
        EXPECT_EQ(momentOf(saleNumbered(number).transDate).toString(Qt::ISODate),
                  QDateTime(day, c.time).toString(Qt::ISODate));
    }
}

}  // namespace
