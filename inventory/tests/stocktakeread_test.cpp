// The stock-take scanning list driven headless: the data file's items as the collector and
// the import write them, the readings typed into the window, the imports of text files and
// workbooks with their bad counts, the totals across openings, clearing and printing.
#include "storefixture.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <optional>
#include <utility>
#include <vector>

#include "../../platform/tests/testdata.h"
#include "../../platform/tests/xlsfixture.h"
#include "gridreport.h"
#include "pacedentry.h"
#include "stocktakedata.h"
#include "stocktakereadform.h"
#include "ui/action.h"
#include "ui/filedialogs.h"
#include "ui/stringgrid.h"
#include "ui/stringgridview.h"
#include "workbook.h"

namespace {

using Reading = std::pair<QString, int>;

TEST(StockTakeDataTest, ItemsEndAtCarriageReturnsAndCountOneWhenGivenNone) {
    const struct {
        QByteArray bytes;
        std::vector<std::pair<QByteArray, QByteArray>> items;
    } cases[] = {
        {"A1,2\r\nB2\r\n", {{"A1", "2"}, {"B2", "1"}}},
        {"A1,3\r\nA1,2\r\nB7", {{"A1", "3"}, {"A1", "2"}, {"B7", "1"}}},
        {"A1\r\n\r\n", {{"A1", "1"}, {"", "1"}}},     // an empty line is the empty barcode
        {"A1\nB2\r", {{"A1B2", "1"}}},                  // a lone LF ends nothing
        {"A,1,2\r", {{"A", "12"}}},                     // later commas are dropped
        {",5\r", {{"", "5"}}},
        {",5", {}},                                     // the last item needs a barcode
        {"A1,", {{"A1", "1"}}},
        {"X9,4\r\n", {{"X9", "4"}}},
        {"it's \"A\",3\r", {{"it's \"A\"", "3"}}},       // quotes are just bytes
        {"B1,x\r", {{"B1", "x"}}},                      // converted, and refused, later
        {"", {}},
        {"\n\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.toStdString());
        std::vector<std::pair<QByteArray, QByteArray>> read;
        for (const StockTakeItem& item : readStockTakeItems(c.bytes)) read.emplace_back(item.barcode, item.count);
        EXPECT_EQ(read, c.items);
    }
}

TEST(StockTakeDataTest, CountsAreWholeNumbersAnInt4Holds) {
    const std::pair<QByteArray, int> good[] = {{"5", 5}, {" 7 ", 7}, {"0", 0}, {"+4", 4}, {"2147483647", 2147483647}};
    for (const auto& [text, value] : good) EXPECT_EQ(stockTakeCount(text), value) << text.toStdString();
    for (const QByteArray negative : {"-3", " -1"}) {
        try {
            stockTakeCount(negative);
            ADD_FAILURE() << negative.toStdString() << " accepted";
        } catch (const NegativeCount& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), "盤點數量不能是負數: '" + QString::fromUtf8(negative) + "'.");
        }
    }
    for (const QByteArray bad : {"", " ", "1,2", "2.5", "abc", "2147483648", "+-5", "5x", "0x10"}) {
        SCOPED_TRACE(bad.toStdString());
        try {
            stockTakeCount(bad);
            ADD_FAILURE() << "accepted";
        } catch (const ConversionError& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), "'" + QString::fromUtf8(bad) + "' 不是有效的數字.");
        }
    }
}

class StockTakeReadTest : public StoreTest {
  protected:
    void TearDown() override {
        setGridReportPreview(nullptr);
        StoreTest::TearDown();
    }

    // The stored readings in table order, read after a rollback: only what was committed.
    std::vector<Reading> committed() {
        database.rollback();
        std::vector<Reading> rows;
        dbCursor<StockTake> readings;
        if (readings.select() > 0)
            for (StockTake* r = readings.first(); r; r = readings.next())
                rows.emplace_back(QString::fromUtf8(r->barcode), r->quantity);
        database.commit();
        return rows;
    }

    static std::vector<Reading> listed(TStockTakeReadForm& form) {
        std::vector<Reading> rows;
        for (int row = 1; row < form.cells().rowCount(); ++row)
            rows.emplace_back(form.cells().cell(0, row), form.cells().cell(1, row).toInt());
        return rows;
    }

    // Opens the window and runs steps in it; returns how it closed.
    ModalResult open(const std::function<void(TStockTakeReadForm&)>& steps) {
        TStockTakeReadForm form(nullptr);
        runner.expect<TStockTakeReadForm>([&](TStockTakeReadForm& f) { steps(f); });
        return form.showModal();
    }

    void type(TStockTakeReadForm& form, const QString& text) {
        form.barcode->setText(text);
        QTest::keyClick(form.barcode, Qt::Key_Return);
    }

    void importFile(TStockTakeReadForm& form, const QString& name) {
        runner.expect<FileDialog>([name](FileDialog& dialog) {
            dialog.FileName = name;
            dialog.setModalResult(mrOk);
        });
        QTest::mouseClick(form.ImportButton, Qt::LeftButton);
    }

    QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = QString::fromStdString(folder.folder()) + "/" + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
};

TEST_F(StockTakeReadTest, TypedReadingsAreStoredOneByOne) {
    const ModalResult result = open([&](TStockTakeReadForm& form) {
        EXPECT_EQ(form.windowTitle(), "列表");
        EXPECT_EQ(form.cells().rowCells(0), QStringList({"條碼", "數量"}));
        EXPECT_EQ(form.title->text(), "共讀入數量:");
        EXPECT_EQ(form.Label1->text(), "現讀入數量:");
        QTest::keyClicks(form.barcode, "a1");
        EXPECT_EQ(form.barcode->text(), "A1") << "upper case as typed";
        QTest::keyClick(form.barcode, Qt::Key_Return);
        EXPECT_EQ(form.barcode->text(), "");
        type(form, "  A1,5 ");
        type(form, ",5");
        type(form, "   ");
        type(form, "it's \"Q\",2");
        runner.expectMessage("'1,2' 不是有效的數字.");
        type(form, "B2,1,2");
        EXPECT_EQ(form.barcode->text(), "B2,1,2") << "kept to be corrected";
        runner.expectMessage("'' 不是有效的數字.");
        type(form, "B2,");
        EXPECT_EQ(listed(form), (std::vector<Reading>{{"A1", 1}, {"A1", 5}, {"", 5}, {"IT'S \"Q\"", 2}}));
        EXPECT_EQ(form.quantity->text(), "13");
        EXPECT_EQ(form.quantityC->text(), "13");
        QTest::keyClick(form.barcode, Qt::Key_Escape);
    });
    EXPECT_EQ(result, mrCancel);
    EXPECT_EQ(committed(), (std::vector<Reading>{{"A1", 1}, {"A1", 5}, {"", 5}, {"IT'S \"Q\"", 2}}));

    // Reopened: the total of every row, nothing read yet, an empty list; F4 starts the take.
    EXPECT_EQ(open([&](TStockTakeReadForm& form) {
                  EXPECT_EQ(form.quantity->text(), "13");
                  EXPECT_EQ(form.quantityC->text(), "0");
                  EXPECT_EQ(form.cells().rowCount(), 1);
                  runner.expectMessage("盤點數量不能是負數: '-2'.");
                  type(form, "C3,-2");
                  EXPECT_EQ(form.quantity->text(), "13") << "a negative count is no reading";
                  EXPECT_EQ(form.quantityC->text(), "0");
                  type(form, "C3,0");
                  QTest::keyClick(form.barcode, Qt::Key_F4);
              }),
              mrOk);
    EXPECT_TRUE(fileConsistent());
}

TEST_F(StockTakeReadTest, TextFilesAreReadItemByItemUntilABadCount) {
    const QString good = writeFile("scan.csv", "A1,2\r\nB2\r\n\r\nC3,1,0\r\nD4");
    const QString bad = writeFile("bad.txt", "E5,1\r\nF6,x\r\nG7,1\r\n");
    open([&](TStockTakeReadForm& form) {
        importFile(form, good);
        EXPECT_EQ(listed(form), (std::vector<Reading>{{"A1", 2}, {"B2", 1}, {"", 1}, {"C3", 10}, {"D4", 1}}));
        runner.expectMessage("'x' 不是有效的數字.");
        importFile(form, bad);
        importFile(form, QString::fromStdString(folder.folder()) + "/missing.txt");
        runner.expect<FileDialog>([](FileDialog& dialog) { dialog.setModalResult(mrCancel); });
        QTest::mouseClick(form.ImportButton, Qt::LeftButton);
        EXPECT_EQ(form.quantityC->text(), "16");
        EXPECT_EQ(form.quantity->text(), "16");
    });
    EXPECT_EQ(committed(), (std::vector<Reading>{{"A1", 2}, {"B2", 1}, {"", 1}, {"C3", 10}, {"D4", 1}, {"E5", 1}}));
}

TEST_F(StockTakeReadTest, AWorkbookIsReadFromRowOneToTheFirstEmptyBarcode) {
    using xlsfixture::Cell;
    const std::vector<xlsfixture::Sheet> sheets = {
        {u"Sheet1",
         {{0, 0, Cell::Kind::Text, u"條碼"},  // a title row is a reading like the others
          {1, 0, Cell::Kind::Number, u"", 4710001000012.0},
          {1, 1, Cell::Kind::Integer, u"", 3},
          {2, 0, Cell::Kind::Text, u"B'2"},
          {2, 1, Cell::Kind::Text, u" "},
          {3, 0, Cell::Kind::Text, u"C3"},
          {3, 1, Cell::Kind::Text, u"7"},
          {5, 0, Cell::Kind::Text, u"after the gap"}}},
    };
    const QString book = writeFile("count.xls", QByteArray::fromStdString(xlsfixture::xlsFile(sheets)));
    auto badSheets = sheets;
    badSheets[0].cells[6] = {3, 1, Cell::Kind::Text, u"seven"};
    const QString bad = writeFile("bad.xls", QByteArray::fromStdString(xlsfixture::xlsFile(badSheets)));
    const QString broken = writeFile("broken.xls", "not a workbook");
    open([&](TStockTakeReadForm& form) {
        runner.expectMessage("第5行的A欄是空的, 輸入到此為止; 第5行起還有1行資料沒有輸入.");
        importFile(form, book);
        EXPECT_EQ(listed(form), (std::vector<Reading>{{"條碼", 1}, {"4710001000012", 3}, {"B'2", 1}, {"C3", 7}}));
        runner.expectMessage("第4行: 'seven' 不是有效的數字.");
        importFile(form, bad);
        EXPECT_EQ(form.cells().rowCount(), 1 + 4 + 3);
        // A file that is no workbook says why and stores nothing.
        QString why;
        try {
            Workbook::open(broken.toStdString());
        } catch (const WorkbookError& e) {
            why = QString::fromUtf8(e.what());
        }
        ASSERT_FALSE(why.isEmpty());
        runner.expectMessage(why);
        importFile(form, broken);
        EXPECT_EQ(form.quantityC->text(), "17");
    });
    EXPECT_EQ(committed().size(), 7u) << "the readings before the bad count stay";
    EXPECT_TRUE(fileConsistent());
}

// Workbooks as other programs write them: a count that openpyxl saved as a formula without
// its result (read as empty, it became a count of 1), rows after the empty row (lost without
// a word), a barcode kept as a number that LibreOffice's .xls shows with a leading zero, and
// long barcodes kept as numbers (stored as "4.71008841234568E+15").
TEST_F(StockTakeReadTest, WorkbooksOfOtherProgramsAreReadAsTheyShow) {
    const struct {
        const char* file;
        const char* message;  // nullptr: none
        std::vector<Reading> read;
    } cases[] = {
        {"count-formula.xlsx", "第2行: 數量不正確: =1+1", {{"4710001", 2}}},
        {"count-gap.xlsx", "第3行的A欄是空的, 輸入到此為止; 第3行起還有2行資料沒有輸入.", {{"X1", 1}, {"X2", 2}}},
        {"count-padded.xls", nullptr, {{"0471000200004", 3}}},
        {"count-padded.xlsx", nullptr, {{"0471000200004", 3}}},
        // Kept as numbers: 16 digits read whole, 20 (which a number no longer holds) refused.
        {"count-longcodes.xlsx",
         "第2行: 條碼 '1.23456789012346E+19' 是位數太多的數字, 活頁簿存不下它的每一位; 請把這一欄設為文字, 重新輸入號碼",
         {{"4710088412345678", 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        open([&](TStockTakeReadForm& form) {
            if (c.message) runner.expectMessage(QString::fromUtf8(c.message));
            importFile(form, testdata::file("inventory", c.file));
            EXPECT_EQ(listed(form), c.read);
        });
        EXPECT_EQ(committed(), c.read);
        {
            dbCursor<StockTake> readings(dbCursor<StockTake>::dbCursorForUpdate);
            if (readings.select() > 0) readings.removeSelection();
        }
        database.commit();
    }
}

// A workbook is read as one whatever the case of its name, as .xlsx, or by its content
// under another name; read as text its bytes became readings.
TEST_F(StockTakeReadTest, WorkbooksAreToldByContentOrByNameInAnyCase) {
    using xlsfixture::Cell;
    const QByteArray xls = QByteArray::fromStdString(
            xlsfixture::xlsFile({{u"Sheet1", {{0, 0, Cell::Kind::Text, u"A1"}, {0, 1, Cell::Kind::Integer, u"", 2}}}}));
    const QString xlsx = QString::fromStdString(folder.folder()) + "/count.xlsx";
    {
        Workbook book;
        ASSERT_TRUE(book.setText(1, 1, 1, "A1"));
        ASSERT_TRUE(book.setNumber(1, 2, 1, 2));
        book.save(xlsx.toStdString());
    }
    const QString cases[] = {writeFile("DATA.XLS", xls), xlsx, writeFile("scan.txt", xls)};
    for (const QString& file : cases) {
        SCOPED_TRACE(file.toStdString());
        open([&](TStockTakeReadForm& form) {
            importFile(form, file);
            EXPECT_EQ(listed(form), (std::vector<Reading>{{"A1", 2}}));
        });
        {
            dbCursor<StockTake> readings(dbCursor<StockTake>::dbCursorForUpdate);
            if (readings.select() > 0) readings.removeSelection();
        }
        database.commit();
    }
}

// A product scanned with no suffix, a comma typed, then a code scanned with Return at any pace:
// the count after the comma is a quantity, and a code there is asked about. 否 leaves the
// product and its comma in the box and stores nothing; the count typed then is the reading.
// A count typed by hand up to 10,000 is taken without a word.
TEST_F(StockTakeReadTest, ACodeScannedAsTheCountIsAskedAboutAndNoStoresNothing) {
    const QString product = QStringLiteral("4710000000011");
    auto scanProductAndComma = [&](TStockTakeReadForm& form) {
        typeAtPace(&form, product, scannerGapMs, KeySuffix::none);
        typeAtPace(&form, QStringLiteral(","), personGapMs, KeySuffix::none);
    };
    const struct {
        const char* what;
        int gapMs;
    } paces[] = {{"a scanner's pace", scannerGapMs}, {"60 ms", 60}, {"80 ms", 80}};
    std::vector<Reading> expected;
    for (const auto& pace : paces) {
        SCOPED_TRACE(pace.what);
        open([&](TStockTakeReadForm& form) {
            scanProductAndComma(form);
            runner.expectConfirm("數量是否47110001嗎?", false, &pace == paces ? "stocktake-count-question.png" : nullptr);
            typeAtPace(&form, QStringLiteral("47110001"), pace.gapMs, KeySuffix::returnKey);
            EXPECT_EQ(form.barcode->text(), product + ",");
            EXPECT_EQ(form.cells().rowCount(), 1) << "the code was listed";
            EXPECT_EQ(form.quantityC->text(), "0");
            pacedEntry::typeByHand(form, QStringLiteral("3"));
            EXPECT_EQ(form.barcode->text(), "");
            EXPECT_EQ(listed(form), (std::vector<Reading>{{product, 3}}));
            QTest::keyClick(form.barcode, Qt::Key_Escape);
        });
        expected.emplace_back(product, 3);
        EXPECT_EQ(committed(), expected);
    }

    // Ended by Tab, the code stays in the box unread; Return there later asks.
    open([&](TStockTakeReadForm& form) {
        scanProductAndComma(form);
        typeAtPace(&form, QStringLiteral("47110001"), scannerGapMs, KeySuffix::tab);
        EXPECT_EQ(form.cells().rowCount(), 1);
        form.barcode->setFocus(Qt::TabFocusReason);
        runner.expectConfirm("數量是否47110001嗎?", false);
        QTest::keyClick(form.barcode, Qt::Key_Return);
        EXPECT_EQ(form.barcode->text(), product + ",");
        QTest::keyClick(form.barcode, Qt::Key_Escape);
    });
    // Unended, F4 starts the stock take with what was read before, and nothing of the code.
    EXPECT_EQ(open([&](TStockTakeReadForm& form) {
                  scanProductAndComma(form);
                  typeAtPace(&form, QStringLiteral("47110001"), 60, KeySuffix::none);
                  pacedEntry::pressF4(form);
              }),
              mrOk);
    EXPECT_EQ(committed(), expected);

    const struct {
        const char* count;
        bool asked;
    } byHand[] = {{"9999", false}, {"10000", false}, {"10001", true}};
    for (const auto& c : byHand) {
        SCOPED_TRACE(c.count);
        if (c.asked) runner.expectConfirm(QStringLiteral("數量是否%1嗎?").arg(c.count), true);
        open([&](TStockTakeReadForm& form) {
            pacedEntry::typeByHand(form, product + "," + c.count);
            QTest::keyClick(form.barcode, Qt::Key_Escape);
        });
        expected.emplace_back(product, QString::fromUtf8(c.count).toInt());
        EXPECT_EQ(committed(), expected);
    }
}

TEST_F(StockTakeReadTest, ClearRemovesEveryReadingAfterAskingAndPrintShowsTheList) {
    std::optional<GridReport> shown;
    QStringList printed;
    setGridReportPreview([&](QWidget*, const GridReport& report) {
        shown = report;
        printed = report.grid->rowCells(1);
    });
    open([&](TStockTakeReadForm& form) { type(form, "A1,4"); });
    open([&](TStockTakeReadForm& form) {
        type(form, "B2,3");
        QTest::keyClick(form.barcode, Qt::Key_F11);
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->title, "列表");
        EXPECT_EQ(shown->subtitle, "");
        EXPECT_EQ(shown->subtitle2, "");
        EXPECT_EQ(shown->x, 50);
        EXPECT_EQ(shown->y, 130);
        EXPECT_EQ(shown->lastTextCol, -1) << "every column left-aligned";
        EXPECT_EQ(shown->landscapeThreshold, 701);
        EXPECT_EQ(printed, QStringList({"B2", "3"}));

        runner.expectConfirm("清除所有資料", false);
        QTest::keyClick(form.barcode, Qt::Key_F5);
        EXPECT_EQ(form.quantity->text(), "7");
        EXPECT_EQ(form.cells().rowCount(), 2);
        runner.expectConfirm("清除所有資料", true);
        form.grid->setFocus();
        QTest::keyClick(form.grid, Qt::Key_F5);
        EXPECT_EQ(form.quantity->text(), "0");
        EXPECT_EQ(form.quantityC->text(), "0");
        EXPECT_EQ(form.cells().rowCount(), 1);
        EXPECT_EQ(form.focusWidget(), form.barcode);
    });
    EXPECT_TRUE(committed().empty());
    EXPECT_TRUE(fileConsistent());
}

}  // namespace
