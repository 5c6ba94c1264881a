// The customer list's workbook export and import, headless: the export read back cell by
// cell, and imports as a table of sheets over a small shop, refused rows leaving nothing.
#include "purchasefixture.h"

#include "../../platform/tests/testdata.h"
#include "../../platform/tests/xlsfixture.h"

#include <fstream>

#include <QComboBox>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include "customerlistform.h"
#include "datestamp.h"
#include "ui/action.h"
#include "ui/filedialogs.h"
#include "ui/stringgrid.h"
#include "ui/stringgridview.h"
#include "workbook.h"

namespace {

// Fixture for the customer list's workbook tests. It provides two categories, a fixed clock and a
// temporary folder that each test writes its workbooks into.
class CustomerWorkbook : public PurchaseTest {
  protected:
    void SetUp() override {
        PurchaseTest::SetUp();
        // The clock is fixed so that the expiry date an import gives a customer can be compared
        // with stampOf(env.clock).
        env.clock = QDateTime(QDate(2026, 3, 5), QTime(14, 30));
        // A category's count is the number that the next generated id takes after its prefix. With
        // VIP at 12, three imported rows without ids become VIP12, VIP13 and VIP14, and the count
        // is left at 15. The days argument sets how far past the clock a new customer of that
        // category expires.
        vip = addCategory("VIP", "VIP", 12, 365);
        plain = addCategory("普通", "C", 1, 0);
        // Committed so that the categories belong to the stored file each test starts from, and a
        // later rollback keeps them.
        database.commit();
    }

    dbReference<CustomerCategory> addCategory(const char* name, const char* prefix, int32_t count, int16_t days) {
        CustomerCategory c;
        c.name = text(name);
        c.initString = text(prefix);
        c.count = count;
        c.expireDay = days;
        return insert(c);
    }
    // Stores a customer in the given category with address1, mobile and mark filled in. The
    // export's expected rows show these in columns B, L and M.
    dbReference<Customer> addCustomer(const char* id, const char* name, dbReference<CustomerCategory> category,
                                      double mark = 0) {
        Customer c;
        c.id = text(id);
        c.name = text(name);
        // Every text field gets an empty text first, so the export reads "" in each column the
        // test leaves alone.
        for (char** f : {&c.address1, &c.address2, &c.address3, &c.address4, &c.person, &c.fax, &c.email,
                         &c.website, &c.remark, &c.telephone, &c.mobile})
            *f = text("");
        c.address1 = text("九龍彌敦道 1 號");
        c.mobile = text("91234567");
        c.category = category;
        c.mark = mark;
        return insert(c);
    }
    // Paths sit in the temporary folder, which QTemporaryDir removes together with the fixture.
    QString file(const char* name) { return out.filePath(QString::fromUtf8(name)); }
    // Queues the answer to the next file dialog the form opens: the path, then OK. It must be
    // queued before the key that opens the dialog, because the dialog runs modally inside that
    // key's handler.
    void answerFile(const QString& path) {
        runner.expect<FileDialog>([path](FileDialog& dialog) {
            dialog.FileName = path;
            dialog.setModalResult(mrOk);
        });
    }
    // A sheet of rows (from row 1), each a list of column texts from A; "#12.5" is a number.
    QString sheet(const char* name, const std::vector<std::vector<const char*>>& rows) {
        // Workbook calls take the sheet, then the column, then the row, all counted from 1, so
        // rows[0][0] goes to sheet 1, column 1, row 1. Only a text longer than one character that
        // starts with '#' becomes a number: "#12.5" is stored as 12.5, while a bare "#" stays
        // text.
        Workbook book;
        for (size_t r = 0; r < rows.size(); ++r)
            for (size_t c = 0; c < rows[r].size(); ++c) {
                const std::string t = rows[r][c];
                if (t.size() > 1 && t[0] == '#')
                    book.setNumber(1, int(c) + 1, int(r) + 1, std::stod(t.substr(1)));
                else
                    book.setText(1, int(c) + 1, int(r) + 1, t);
            }
        // Every case reuses the same name, so each case's book overwrites the one before it.
        const QString path = file(name);
        book.save(path.toStdString());
        return path;
    }
    // Imports path into the first category through F6; the import ends with message (%1: path).
    void importInto(TCustomerListForm& list, const QString& path, const char* message) {
        // Index 0 of the category box is not a category: F6 refuses with it chosen, as the third
        // test shows. So index 1 is VIP and index 2 is 普通.
        list.category->setCurrentIndex(1);
        answerFile(path);
        const QString expected = QString::fromUtf8(message);
        // arg is called only when the message has a placeholder, so fixed refusals are expected
        // exactly as written.
        runner.expectMessage(expected.contains("%1") ? expected.arg(path) : expected);
        QTest::keyClick(list.grid, Qt::Key_F6);
    }
    // Maps each id to its name and mark. The std::map keeps them in id order, which is the order
    // the tests list their expected ids in.
    std::map<std::string, std::pair<std::string, double>> customers() {
        std::map<std::string, std::pair<std::string, double>> all;
        dbCursor<Customer> cursor;
        // The loop runs only after select found a record, because get() needs a current one.
        if (cursor.select() > 0)
            do all[cursor.get()->id] = {cursor.get()->name, cursor.get()->mark};
            while (cursor.next());
        // Ends the transaction the cursor read in.
        database.commit();
        return all;
    }

    QTemporaryDir out;
    dbReference<CustomerCategory> vip, plain;
};

// Only VIP customers are shown and the grid is sorted by id downwards. The export therefore has a
// title row, then VIP2 before VIP1: three rows in all, with C1 left out.
TEST_F(CustomerWorkbook, ExportWritesTheShownCustomersInTheirOrder) {
    addCustomer("VIP1", "陳大文", vip, 12.5);
    addCustomer("C1", "O'Brien", plain);
    addCustomer("VIP2", "香港九龍彌敦道長名稱有限公司", vip, 3);
    database.commit();
    TCustomerListForm list(nullptr);
    list.category->setCurrentIndex(1);
    list.refreshGrid();
    // The sort is applied to the shown cells, not to the stored records, so the export follows the
    // grid as shown.
    list.cells().sortByColumn(TCustomerListForm::colId, Qt::DescendingOrder);
    const QString path = file("客戶.xlsx");
    answerFile(path);
    // The export asks whether to open the file; answering false keeps anything from being opened.
    runner.expectConfirm(QStringLiteral("2資料已成功輸出到%1, 開啟嗎?").arg(path), false);
    QTest::keyClick(list.grid, Qt::Key_F5);
    const Workbook book = Workbook::open(path.toStdString());
    const std::vector<std::vector<std::string>> expected = {
        {"名稱", "地址一", "地址二", "地址三", "地址四", "電話", "傳真", "聯絡人", "電郵", "網址", "備註", "手提", "積分",
         "類別", "編號"},
        {"香港九龍彌敦道長名稱有限公司", "九龍彌敦道 1 號", "", "", "", "", "", "", "", "", "", "91234567", "3", "VIP",
         "VIP2"},
        {"陳大文", "九龍彌敦道 1 號", "", "", "", "", "", "", "", "", "", "91234567", "12.5", "VIP", "VIP1"},
    };
    EXPECT_EQ(book.lastRow(1), 3);
    for (size_t r = 0; r < expected.size(); ++r)
        for (size_t c = 0; c < expected[r].size(); ++c)
            EXPECT_EQ(book.cellText(1, int(c) + 1, int(r) + 1), expected[r][c]) << "row " << r + 1 << " col " << c + 1;
    // Column 13 is 積分. The mark of row 3 (陳大文) is written as a number cell, not as the text
    // "12.5".
    EXPECT_EQ(book.cell(1, 13, 3).kind, WorkbookCell::Kind::Number);
    EXPECT_DOUBLE_EQ(book.cell(1, 13, 3).number, 12.5);

    // A name filter that matches no one leaves the grid empty. F5 then only says 沒有資料., and no
    // file answer is queued because no dialog is shown.
    list.name->setText(QStringLiteral("沒有這人"));
    list.refreshGrid();
    runner.expectMessage(QStringLiteral("沒有資料."));
    QTest::keyClick(list.grid, Qt::Key_F5);
}

// Each case imports one sheet into VIP, then checks the stored ids and VIP's count. A refused
// sheet must store nothing, not even the valid rows before the bad one.
TEST_F(CustomerWorkbook, ImportChecksTheWholeSheetFirst) {
    addCustomer("OLD1", "舊客", plain);
    database.commit();
    using Rows = std::vector<std::vector<const char*>>;
    // Row 1 is a title row; it is not imported and its texts are not compared.
    const std::vector<const char*> titles = {"名稱"};
    struct Case {
        const char* what;
        Rows rows;
        const char* message;  // %1: the file; nullptr: the import is refused with refusal
        std::vector<std::string> ids;
        int32_t next;
    };
    // Empty cells pad a row out to a later column. A name plus eleven e's puts the next value in M
    // (index 12, the mark); a name plus twelve puts it in N (index 13, the id).
    const char* const e = "";
    // In "a generated id the sheet gave before", row 2 takes VIP13 from N and still moves the
    // count from 12 to 13. Row 3 would then be given VIP13 as well, so the sheet is refused.
    // Refusals name sheet row 3 (the second data row), and the count stays at 12. A name of only
    // spaces counts as empty.
    const Case cases[] = {
        {"three rows, generated ids", {titles, {"甲"}, {"乙", e, e, e, e, e, e, e, e, e, e, e, "#12.5"}, {"丙"}},
         "3資料已成功由%1輸入.", {"VIP12", "VIP13", "VIP14"}, 15},
        {"ids from N, the number still advances",
         {titles, {"甲", e, e, e, e, e, e, e, e, e, e, e, e, "A1"}, {"乙", e, e, e, e, e, e, e, e, e, e, e, "7", "A2"},
          {"丙", e, e, e, e, e, e, e, e, e, e, e, e, "A3"}},
         "3資料已成功由%1輸入.", {"A1", "A2", "A3"}, 15},
        {"rows after the first without a name are not read, and said", {titles, {"甲"}, {"  "}, {"丙"}},
         "1資料已成功由%1輸入.\n第3行的A欄是空的, 輸入到此為止; 第3行起還有1行資料沒有輸入.", {"VIP12"}, 13},
        {"an id already stored", {titles, {"甲"}, {"乙", e, e, e, e, e, e, e, e, e, e, e, e, "OLD1"}},
         "第 3 行: 客戶編號 'OLD1' 已存在, 沒有資料輸入.", {}, 12},
        {"an id twice in the sheet",
         {titles, {"甲", e, e, e, e, e, e, e, e, e, e, e, e, "X1"}, {"乙", e, e, e, e, e, e, e, e, e, e, e, e, "X1"}},
         "第 3 行: 客戶編號 'X1' 已存在, 沒有資料輸入.", {}, 12},
        {"a generated id the sheet gave before",
         {titles, {"甲", e, e, e, e, e, e, e, e, e, e, e, e, "VIP13"}, {"乙"}},
         "第 3 行: 客戶編號 'VIP13' 已存在, 沒有資料輸入.", {}, 12},
        {"a mark that is not a number", {titles, {"甲"}, {"乙", e, e, e, e, e, e, e, e, e, e, e, "abc"}},
         "第 3 行: 積分 'abc' 不是數字, 沒有資料輸入.", {}, 12},
    };
    // Each case gets a fresh list form and a freshly written file; the shop is put back at the end
    // of the loop body.
    for (const Case& c : cases) {
        const QString path = sheet("輸入.xlsx", c.rows);
        TCustomerListForm list(nullptr);
        importInto(list, path, c.message);
        auto stored = customers();
        // OLD1 existed before the import, so only the imported ids are compared.
        stored.erase("OLD1");
        std::vector<std::string> ids;
        for (const auto& [id, fields] : stored) ids.push_back(id);
        EXPECT_EQ(ids, c.ids) << c.what;
        EXPECT_EQ(recordOf(vip).count, c.next) << c.what;
        // In the first case the mark 12.5 was on the second data row, which was given VIP13.
        if (c.next == 15 && c.ids[0] == "VIP12") EXPECT_DOUBLE_EQ(stored["VIP13"].second, 12.5);
        // After the import the list is expected to show the stored rows without the test
        // refreshing it.
        if (!c.ids.empty()) EXPECT_EQ(list.recordRowCount(), int(c.ids.size())) << "the list shows what was stored";
        // Back to the shop before the case.
        {
            // Puts the shop back as it was before the case: only OLD1, with VIP's count at 12,
            // committed. This way no case sees what an earlier one stored.
            dbCursor<Customer> all(dbAnyCursor::dbCursorForUpdate);
            all.select();
            all.removeAll();
        }
        addCustomer("OLD1", "舊客", plain);
        change<CustomerCategory>(vip, [](CustomerCategory& v) { v.count = 12; });
        database.commit();
    }
}

// With no category chosen, F6 refuses before asking for a file. A shownCount of 1 counts that
// message alone.
TEST_F(CustomerWorkbook, ImportNeedsACategoryAndReadsTheOwnExportWithItsIds) {
    TCustomerListForm list(nullptr);
    runner.expectMessage(QStringLiteral("必須選擇輸入的類別, 如果沒有, 就必須先建立一個, 才能使用輸入功能."));
    QTest::keyClick(list.grid, Qt::Key_F6);
    EXPECT_EQ(runner.shownCount(), 1) << "no file asked for";

    // The export of one shop read into another keeps its ids; N (the category) is not an id.
    addCustomer("VIP7", "陳大文", vip, 12.5);
    addCustomer("C3", "O'Brien", plain, 2);
    database.commit();
    // With no category chosen the list shows both customers, so the export holds two data rows.
    list.refreshGrid();
    const QString path = file("舊店.xlsx");
    answerFile(path);
    runner.expectConfirm(QStringLiteral("2資料已成功輸出到%1, 開啟嗎?").arg(path), false);
    QTest::keyClick(list.grid, Qt::Key_F5);
    {
        // All customers are removed and committed, so the re-import starts from an empty customer
        // table while the categories stay.
        dbCursor<Customer> all(dbAnyCursor::dbCursorForUpdate);
        all.select();
        all.removeAll();
    }
    database.commit();
    list.category->setCurrentIndex(2);  // 普通
    answerFile(path);
    // In the export, N holds the category and O holds the id. The import stores VIP7 and C3 as
    // ids, not the category names found in N.
    runner.expectMessage(QStringLiteral("2資料已成功由%1輸入.").arg(path));
    QTest::keyClick(list.grid, Qt::Key_F6);
    const auto stored = customers();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored.at("VIP7"), std::make_pair(std::string("陳大文"), 12.5));
    EXPECT_EQ(stored.at("C3").first, "O'Brien");
    // 普通's count goes from 1 to 3, one step per imported row, even though both rows kept their own
    // ids.
    EXPECT_EQ(recordOf(plain).count, 3);
    dbCursor<Customer> made;
    made.select();
    EXPECT_EQ(made.get()->category, plain) << "the list's category, not the sheet's";
    EXPECT_NEAR(made.get()->expireDate.stamp, stampOf(env.clock).stamp, 1e-6) << "普通 never expires: 0 days";

    // A file that is no workbook is said so, and nothing is stored.
    const QString junk = file("壞.xls");
    {
        // A file with a workbook extension but plain text content. Opening it fails with the
        // message below.
        QFile f(junk);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a workbook");
    }
    answerFile(junk);
    runner.expectMessage(QStringLiteral("不能開啟檔案 %1, 沒有資料輸入.").arg(junk));
    QTest::keyClick(list.grid, Qt::Key_F6);
    // Still only the two customers of the earlier import.
    EXPECT_EQ(customers().size(), 2u);

    // An .xls file: its first sheet only.
    using xlsfixture::Cell;
    // xlsfixture counts rows and columns from 0. Row 1 holds 李小龍 in A, the integer 3 in column 12
    // (M, the mark) and XL1 in column 13 (N, the id). The second sheet's row is not read.
    const std::vector<xlsfixture::Sheet> sheets = {
        {u"客戶", {Cell{0, 0, Cell::Kind::Text, u"名稱"}, Cell{1, 0, Cell::Kind::Text, u"李小龍"},
                  Cell{1, 12, Cell::Kind::Integer, u"", 3}, Cell{1, 13, Cell::Kind::Text, u"XL1"}}},
        {u"Other", {Cell{1, 0, Cell::Kind::Text, u"不讀"}}},
    };
    const QString xls = file("客戶.xls");
    std::ofstream(xls.toStdString(), std::ios::binary) << xlsfixture::xlsFile(sheets);
    answerFile(xls);
    runner.expectMessage(QStringLiteral("1資料已成功由%1輸入.").arg(xls));
    QTest::keyClick(list.grid, Qt::Key_F6);
    const auto all = customers();
    // The two earlier customers plus XL1; the second sheet's 不讀 adds none.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all.at("XL1"), std::make_pair(std::string("李小龍"), 3.0));
}

// Workbooks as other programs write them: a name that openpyxl saved as a formula without its
// result (read as empty, it ended the data with success said), rows after the empty row, and
// an id kept as a number that LibreOffice's .xls shows with leading zeros (read as "42").
TEST_F(CustomerWorkbook, WorkbooksOfOtherProgramsImportAsTheyShow) {
    // Each case imports a workbook from the test data into VIP, expects its message and compares
    // the stored ids.
    const struct {
        const char* file;
        const char* message;  // %1: the file
        std::vector<std::string> ids;
    } cases[] = {
        {"customers-formula.xlsx", "第 3 行: 名稱 '=A2&\"分店\"' 不正確, 沒有資料輸入.", {}},
        {"customers-gap.xlsx", "2資料已成功由%1輸入.\n第4行的A欄是空的, 輸入到此為止; 第4行起還有2行資料沒有輸入.",
         {"VIP12", "VIP13"}},
        {"customers-padded.xls", "1資料已成功由%1輸入.", {"00042"}},
        {"customers-padded.xlsx", "1資料已成功由%1輸入.", {"00042"}},
    };
    // The formula file is refused with its formula text at row 3. The gap file stops at its empty
    // row 4 with two rows unread. Both padded files keep 00042 as shown rather than 42.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = testdata::file("purchasing", c.file);
        TCustomerListForm list(nullptr);
        importInto(list, path, c.message);
        std::vector<std::string> ids;
        for (const auto& [id, fields] : customers()) ids.push_back(id);
        EXPECT_EQ(ids, c.ids);
        {
            dbCursor<Customer> all(dbAnyCursor::dbCursorForUpdate);
            // The guard skips removeAll when the refused formula file stored nothing.
            if (all.select() > 0) all.removeAll();
        }
        // The gap file used VIP12 and VIP13, so the count is set back to 12 for the next file.
        change<CustomerCategory>(vip, [](CustomerCategory& v) { v.count = 12; });
        database.commit();
    }
}

// Control characters kept as escapes by the workbook ("_x0000_", "_x001B_") cut a name at the
// NUL ("陳") or stayed in it, with success said: they go, and the rows are said.
TEST_F(CustomerWorkbook, ControlCharactersAreTakenOutAndTheirRowsSaid) {
    TCustomerListForm list(nullptr);
    // Rows 2 and 3 held control characters. Both rows are stored with the characters taken out,
    // and the message names those rows.
    importInto(list, testdata::file("purchasing", "customers-controls.xlsx"),
               "2資料已成功由%1輸入.\n第2, 3行的文字含有控制字元, 已刪除.");
    dbCursor<Customer> stored;
    ASSERT_EQ(stored.select(), 2);
    std::map<std::string, std::string> remarks;
    do remarks[stored.get()->name] = stored.get()->remark;
    while (stored.next());
    database.commit();
    // Names and remarks are compared as stored, with no control character left in either.
    EXPECT_EQ(remarks, (std::map<std::string, std::string>{{"李小明", ""}, {"陳大文", "常客"}}));
}

}  // namespace
