// The records of a new database, column by column, read back from the file after the first
// start's commit: the shop record, the options, the default roll and A4 receipt layouts, the
// purchase and sale categories; a database that has its shop record gets nothing; the help
// index opens only when it exists.
#include <QApplication>
#include <QFontMetrics>
#include "shopfile.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>

#include "datestamp.h"
#include "defaultlayouts.h"
#include "firstrun.h"

using namespace shopTest;

namespace {

// One column: its name, the value the new database must hold and the value it holds, both as
// text.
struct Column {
    // The name only labels a failing comparison, printed as table.name.
    const char* name;
    // Both values go through the text overloads below, so a mismatch shows the two renderings side
    // by side in the failure message.
    std::string expected;
    std::string stored;
};

// A bool goes here rather than to the integral template because a non-template exact match wins
// overload resolution, so flags read "true"/"false" and not 1/0.
std::string text(bool v) { return v ? "true" : "false"; }
// Strings are quoted so an empty stored string renders as "\"\"" and a null pointer as "<null>";
// the two never compare equal as text.
std::string text(const char* v) { return v == nullptr ? "<null>" : "\"" + std::string(v) + "\""; }
// Seventeen significant digits make two doubles print alike only when they are equal, so stamp
// columns are compared exactly; 0.1, for instance, prints as 0.10000000000000001.
std::string text(double v) {
    std::ostringstream out;
    out.precision(17);
    out << v;
    return out.str();
}
// A float is widened first so it shares the double formatting.
std::string text(float v) { return text(double(v)); }
template <class I>
std::string text(I v) requires std::is_integral_v<I> {
    return std::to_string(int64_t(v));
}
// A date column is compared by its raw day-count stamp, printed through the double overload.
std::string text(const zenkaTDateTime& v) { return "stamp " + text(v.stamp); }
// A byte array prints as its length, then each byte as an unsigned number, so an empty array reads
// "0 bytes:" and font blobs compare byte for byte.
std::string text(const dbArray<signed char>& v) {
    std::ostringstream out;
    out << v.length() << " bytes:";
    for (unsigned char b : bytesOf(v)) out << ' ' << int(b);
    return out.str();
}
// Same format as the database array overload, so expected font bytes built in memory compare
// directly with the stored ones.
std::string text(const std::vector<unsigned char>& v) {
    std::ostringstream out;
    out << v.size() << " bytes:";
    for (unsigned char b : v) out << ' ' << int(b);
    return out.str();
}

// EXPECT rather than ASSERT keeps checking after a mismatch, so one run reports every wrong column
// of the table, each tagged with its table and column name.
void expectColumns(const char* table, const std::vector<Column>& columns) {
    for (const Column& c : columns) {
        EXPECT_EQ(c.stored, c.expected) << table << "." << c.name;
    }
}

// Built once through the int32_t overload, so the unsigned constant is compared in its signed
// 32-bit form.
const std::string windowText = text(int32_t(0x80000008u));

// The parameter order differs from storedFontBytes, which takes the character set before the face
// name.
std::string font(int pixels, int weight, const std::string& face, int charSet) {
    return text(storedFontBytes(pixels, weight, charSet, face));
}
// The weight defaults to 400; heading fonts pass 700.
std::string mingLiu(int pixels, int weight = 400) { return font(pixels, weight, mingLiuBig5, 136); }

// An empty fixture: db, reopen(), env, printer, folder, countOf, insert and wholeShop all come
// from ShopFile.
class FirstRun : public ShopFile {};

}  // namespace

TEST_F(FirstRun, NewDatabaseGetsTheShopRecordAndTheOptions) {
    // The write must report true on a database without a shop record; reopening makes the checks
    // read what was committed to the file.
    ASSERT_TRUE(writeFirstRunRecords(db));
    reopen();

    // Exactly one row must exist before first() is dereferenced.
    ASSERT_EQ(countOf<Config>(), 1);
    dbCursor<Config> config;
    config.select();
    const Config* c = config.first();
    // The platform clock stands at 2026-03-05 14:30:15.
    const double startStamp = 46086.0 + (14 * 3600 + 30 * 60 + 15) / 86400.0;
    // startStamp is 46086 whole days plus 52215 of 86400 seconds, about 0.604 of a day;
    // lastBackupDate must match it to the seventeenth digit, while createDate holds stamp -1
    // rather than the clock.
    expectColumns("Config", {
        {"version", "10", text(c->version)},
        {"regName", "\"示範有限公司\"", text(c->regName)},
        {"createDate", "stamp -1", text(c->createDate)},
        {"lastBackupDate", text(startStamp), text(c->lastBackupDate.stamp)},
        {"everytime", "false", text(c->everytime)},
        {"everyday", "true", text(c->everyday)},
        {"lastBackup", "0", text(c->lastBackup)},
        {"totalBackup", "7", text(c->totalBackup)},
        {"lastSaleBackup", "0", text(c->lastSaleBackup)},
        {"totalSaleBackup", "1000", text(c->totalSaleBackup)},
        {"cash", "0", text(c->cash)},
        {"path", "\"\"", text(c->path)},
    });
    // Reading the stamp back through the calendar accessors checks that the day fraction lands on
    // the expected year and hour, not only that the raw number matches.
    EXPECT_EQ(c->lastBackupDate.year(), 2026);
    EXPECT_EQ(c->lastBackupDate.hour(), 14);

    // Setting must also hold exactly one row before it is dereferenced.
    ASSERT_EQ(countOf<Setting>(), 1);
    dbCursor<Setting> setting;
    setting.select();
    const Setting* s = setting.first();
    // mainColor's expectation goes through the integral overload, so it is compared as a decimal
    // number; the four document counters share the pattern checked by the next test.
    expectColumns("Setting", {
        {"cashier_port", "0", text(s->cashier_port)},
        {"display_port", "0", text(s->display_port)},
        {"poID", "202610001", text(s->poID)},
        {"quotationID", "202620001", text(s->quotationID)},
        {"soID", "202630001", text(s->soID)},
        {"deliveryID", "202670001", text(s->deliveryID)},
        {"printReceipt", "false", text(s->printReceipt)},
        {"receiptType", "0", text(s->receiptType)},
        {"deliveryDay", "3", text(s->deliveryDay)},
        {"inPO", "true", text(s->inPO)},
        {"useDeliveryID", "false", text(s->useDeliveryID)},
        {"dec_len", "2", text(s->dec_len)},
        {"priceDisplay", "1", text(s->priceDisplay)},
        {"displayBarcode", "false", text(s->displayBarcode)},
        {"printCount", "1", text(s->printCount)},
        {"allowNegative", "true", text(s->allowNegative)},
        {"jumpCustomer", "false", text(s->jumpCustomer)},
        {"displayCost", "true", text(s->displayCost)},
        {"allowSamePID", "false", text(s->allowSamePID)},
        {"productUnit", "\"單位\"", text(s->productUnit)},
        {"productID", "\"編號\"", text(s->productID)},
        {"displayDrawer", "true", text(s->displayDrawer)},
        {"showFirstCategory", "false", text(s->showFirstCategory)},
        {"mainColor", text(0x808000), text(s->mainColor)},
        {"allowNegativeSale", "false", text(s->allowNegativeSale)},
        {"skin (the byte 255)", "-1", text(s->skin)},
        {"cashPrinter", "0", text(s->cashPrinter)},
        {"saleDate", "false", text(s->saleDate)},
        {"showSI", "false", text(s->showSI)},
        {"inputPrice", "false", text(s->inputPrice)},
        {"discountWarn", "0", text(s->discountWarn)},
        {"discountRate", "0", text(s->discountRate)},
        {"productFont", mingLiu(16), text(s->productFont)},
        {"useReader", "false", text(s->useReader)},
        {"poNegative", "false", text(s->poNegative)},
        {"saveOpenDrawer", "false", text(s->saveOpenDrawer)},
        {"enterCustomer", "false", text(s->enterCustomer)},
        {"id", "\"\"", text(s->id)},
        {"email", "\"\"", text(s->email)},
        {"password", "\"\"", text(s->password)},
    });
}

// The document numbers start from the year of the day the shop starts.
TEST_F(FirstRun, DocumentNumbersStartFromTheCurrentYear) {
    // The clock is set before the write, and no reopen follows, so the values are read back within
    // the same open database.
    env.clock = QDateTime(QDate(2031, 12, 31), QTime(23, 59, 59));
    ASSERT_TRUE(writeFirstRunRecords(db));
    dbCursor<Setting> setting;
    setting.select();
    // Each counter is the clock's four-digit year, then a digit fixed per kind (1, 2, 3 or 7),
    // then 0001, the same shape the previous test expects.
    EXPECT_EQ(setting.first()->poID, 203110001);
    // get() reads the cursor's current record, the one first() moved to.
    EXPECT_EQ(setting.get()->quotationID, 203120001);
    EXPECT_EQ(setting.get()->soID, 203130001);
    EXPECT_EQ(setting.get()->deliveryID, 203170001);
}

TEST_F(FirstRun, NewDatabaseGetsTheCategoriesInOrder) {
    ASSERT_TRUE(writeFirstRunRecords(db));
    reopen();

    struct Category {
        std::string name, payMethod;
        bool cash;
    };
    std::vector<Category> purchase;
    dbCursor<PurchaseOrderCategory> pc;
    // select() returns the row count, so exactly two purchase categories must exist before the
    // loop.
    ASSERT_EQ(pc.select(), 2);
    // The rows are copied into plain strings so they can be compared with ==; their order is the
    // cursor's order, with no sort clause.
    for (auto* r = pc.first(); r != nullptr; r = pc.next()) purchase.push_back({r->name, r->payMethod, r->cash});
    ASSERT_EQ(purchase.size(), 2u);
    EXPECT_EQ(purchase[0].name, "現金");
    EXPECT_EQ(purchase[0].payMethod, "現金");
    EXPECT_TRUE(purchase[0].cash);
    EXPECT_EQ(purchase[1].name, "應付");
    EXPECT_EQ(purchase[1].payMethod, "支票");
    // The second purchase category is still written with cash set.
    EXPECT_TRUE(purchase[1].cash) << "stored as a cash category; the data steps change it";

    dbCursor<SaleOrderCategory> sc;
    // Exactly one sale category.
    ASSERT_EQ(sc.select(), 1);
    const SaleOrderCategory* s = sc.first();
    EXPECT_STREQ(s->name, "現金");
    EXPECT_STREQ(s->payMethod, "現金");
    EXPECT_TRUE(s->cash);
    // The ratio must be exactly zero.
    EXPECT_EQ(s->ratio, 0.0);

    // Nothing else: the data steps add the rest.
    EXPECT_EQ(countOf<DeliveryCategory>(), 0);
    EXPECT_EQ(countOf<DeliveryPeriod>(), 0);
    EXPECT_EQ(countOf<ExcelFormat>(), 0);
    EXPECT_EQ(countOf<Employee>(), 0);
}

// The sale-line grid's widths (grid 0) are the A4 receipt's from the first start, whichever
// window of that grid opens first: column 0 at 1, the receipt's seven columns after it, and
// no other grid.
TEST_F(FirstRun, NewDatabaseGetsTheA4ReceiptColumnWidths) {
    ASSERT_TRUE(writeFirstRunRecords(db));
    reopen();
    // Each tuple is (grid type, column, width), so the whole table compares in one EXPECT_EQ.
    std::vector<std::tuple<int, int, int>> rows;  // grid, column, width
    dbCursor<ColWidth> widths;
    // get() is only valid once select() has found rows, hence the do/while guarded by the count;
    // ordering by col makes the comparison independent of storage order.
    if (widths.select("order by col") > 0) {
        do rows.emplace_back(widths.get()->type, widths.get()->col, widths.get()->width);
        while (widths.next());
    }
    // A row for any grid other than 0 would make the vectors differ.
    EXPECT_EQ(rows, (std::vector<std::tuple<int, int, int>>{
                            {0, 0, 1}, {0, 1, 130}, {0, 2, 205}, {0, 3, 60},
                            {0, 4, 60}, {0, 5, 85}, {0, 6, 85}, {0, 7, 85}}));
    // The sale screen's code column holds a 13-digit barcode at the grid's font.
    const int barcode = QFontMetrics(QApplication::font()).horizontalAdvance(QStringLiteral("4891234567890"));
    // The bound depends on the platform's application font: if the 13 digits advance 110 px,
    // column 1 needs at least 122, and 130 is stored. rows.at throws if fewer than two rows came
    // back.
    EXPECT_GE(std::get<2>(rows.at(1)), barcode + 12);
}

TEST_F(FirstRun, NewDatabaseGetsTheDefaultRollReceipt) {
    // The index set here must reach the roll layout's printer column unchanged.
    printer.defaultIndex = 2;
    ASSERT_TRUE(writeFirstRunRecords(db));
    reopen();

    dbCursor<POSReceiptSetup> cursor;
    ASSERT_EQ(cursor.select(), 1);
    const POSReceiptSetup* r = cursor.first();
    // All colour columns share the single windowText value, and the empty image reads "0 bytes:".
    expectColumns("POSReceiptSetup", {
        {"chinese", "\"翠鳶科技公司\"", text(r->chinese)},
        {"chineseLeft", "17", text(r->chineseLeft)},
        {"chineseTop", "1", text(r->chineseTop)},
        {"chineseColor", windowText, text(r->chineseColor)},
        {"chineseFont", mingLiu(19, 700), text(r->chineseFont)},
        {"english", "\"Zenka Technology Company\"", text(r->english)},
        {"englishLeft", "7", text(r->englishLeft)},
        {"englishTop", "7", text(r->englishTop)},
        {"englishColor", windowText, text(r->englishColor)},
        {"englishFont", mingLiu(16, 700), text(r->englishFont)},
        {"title", "\"收據\"", text(r->title)},
        {"titleLeft", "27", text(r->titleLeft)},
        {"titleTop", "13", text(r->titleTop)},
        {"titleColor", windowText, text(r->titleColor)},
        {"titleFont", mingLiu(24, 700), text(r->titleFont)},
        {"foot", "\"       歡迎再次光臨\n** THANK YOU - COME AGAIN **\"", text(r->foot)},
        {"footLeft", "13", text(r->footLeft)},
        {"footColor", windowText, text(r->footColor)},
        {"footFont", mingLiu(11), text(r->footFont)},
        {"pageWidth", "80", text(r->pageWidth)},
        {"tableLeft", "2", text(r->tableLeft)},
        {"tableTop", "33", text(r->tableTop)},
        {"tableHeight", "15", text(r->tableHeight)},
        {"tableColor", windowText, text(r->tableColor)},
        {"tableFont", mingLiu(11), text(r->tableFont)},
        {"idWidth", "0", text(r->idWidth)},
        {"productWidth", "100", text(r->productWidth)},
        {"unitPriceWidth", "50", text(r->unitPriceWidth)},
        {"quantityWidth", "40", text(r->quantityWidth)},
        {"priceWidth", "60", text(r->priceWidth)},
        {"discountWidth", "0", text(r->discountWidth)},
        {"charCount", "16", text(r->charCount)},
        {"printer (the system's default)", "2", text(r->printer)},
        {"printLine", "true", text(r->printLine)},
        {"printMark", "false", text(r->printMark)},
        {"printRemark", "false", text(r->printRemark)},
        {"isChinese", "true", text(r->isChinese)},
        {"discountRate", "0", text(r->discountRate)},
        {"imageLeft", "10", text(r->imageLeft)},
        {"imageTop", "5", text(r->imageTop)},
        {"image", "0 bytes:", text(r->image)},
    });
}

TEST_F(FirstRun, NewDatabaseGetsTheDefaultA4Receipt) {
    ASSERT_TRUE(writeFirstRunRecords(db));
    reopen();

    dbCursor<ReceiptSetup> cursor;
    ASSERT_EQ(cursor.select(), 1);
    const ReceiptSetup* r = cursor.first();
    // The A4 layout's page fields sit in the nested PageLayout; the flags checked at the end are
    // on ReceiptSetup itself.
    const PageLayout& p = r->page;
    std::vector<std::string> address;
    std::istringstream lines(p.address);
    // getline splits on newlines and drops them, so a trailing newline would not add an empty
    // third line.
    for (std::string line; std::getline(lines, line);) address.push_back(line);
    ASSERT_EQ(address.size(), 2u) << "a street line and a line of telephone, e-mail and web site";
    // find_first_not_of returns the index of the first non-blank, so 9 means exactly nine leading
    // blanks.
    EXPECT_EQ(address[0].find_first_not_of(' '), 9u) << "indented by nine blanks";

    // Unlike the roll test, printer.defaultIndex is not set here, so the expected printer 1 comes
    // from the fixture's own setting; the address font alone uses another face and character set.
    expectColumns("ReceiptSetup", {
        {"chinese", "\"翠鳶科技公司\"", text(p.chinese)},
        {"chineseLeft", "85", text(p.chineseLeft)},
        {"chineseTop", "10", text(p.chineseTop)},
        {"chineseColor", windowText, text(p.chineseColor)},
        {"chineseFont", mingLiu(27, 700), text(p.chineseFont)},
        {"english", "\"Zenka Technology Company\"", text(p.english)},
        {"englishLeft", "70", text(p.englishLeft)},
        {"englishTop", "17", text(p.englishTop)},
        {"englishColor", windowText, text(p.englishColor)},
        {"englishFont", mingLiu(21, 700), text(p.englishFont)},
        {"addressLeft", "60", text(p.addressLeft)},
        {"addressTop", "25", text(p.addressTop)},
        {"addressColor", windowText, text(p.addressColor)},
        {"addressFont", font(13, 400, "Times New Roman", 1), text(p.addressFont)},
        {"foot",
         "\"顧客注意事項:\n(1) 所有退還之貨品, 請於七天內, 帶同發票到任何分店辦理\n"
         "(2) 所有貨品概不退回現金, 只能換同等價值貨品\n(3) 本公司保留拒絕退換個別貨品之權利\"",
         text(p.foot)},
        {"footLeft", "10", text(p.footLeft)},
        {"footTop", "110", text(p.footTop)},
        {"footColor", windowText, text(p.footColor)},
        {"footFont", mingLiu(11), text(p.footFont)},
        {"title", "\"收據\"", text(p.title)},
        {"titleLeft", "100", text(p.titleLeft)},
        {"titleTop", "35", text(p.titleTop)},
        {"titleColor", windowText, text(p.titleColor)},
        {"titleFont", mingLiu(32, 700), text(p.titleFont)},
        {"tableLeft", "10", text(p.tableLeft)},
        {"tableTop", "50", text(p.tableTop)},
        {"row", "10", text(p.row)},
        {"tableHeight", "20", text(p.tableHeight)},
        {"tableColor", windowText, text(p.tableColor)},
        {"tableFont", mingLiu(13), text(p.tableFont)},
        {"image", "0 bytes:", text(p.image)},
        {"imageLeft", "10", text(p.imageLeft)},
        {"imageTop", "5", text(p.imageTop)},
        {"pageHeight", "145", text(p.pageHeight)},
        {"pageWidth", "210", text(p.pageWidth)},
        {"printer (the system's default)", "1", text(p.printer)},
        {"printMethod", "true", text(r->printMethod)},
        {"printEmployee", "true", text(r->printEmployee)},
        {"printRemark", "true", text(r->printRemark)},
        {"printBorder", "false", text(r->printBorder)},
        {"isChinese", "true", text(r->isChinese)},
        {"fixedRow", "true", text(r->fixedRow)},
        {"printBox", "false", text(r->printBox)},
    });
}

// Without printers the layouts name none.
TEST_F(FirstRun, LayoutsNameNoPrinterWhenThereIsNone) {
    // -1 stands for no printer and must be copied unchanged into both layouts.
    printer.defaultIndex = -1;
    ASSERT_TRUE(writeFirstRunRecords(db));
    // No reopen: the rows are read straight after the write.
    dbCursor<POSReceiptSetup> roll;
    roll.select();
    // first() is dereferenced without a count check; the earlier tests pin one row per layout.
    EXPECT_EQ(roll.first()->printer, -1);
    dbCursor<ReceiptSetup> a4;
    a4.select();
    EXPECT_EQ(a4.first()->page.printer, -1);
}

TEST_F(FirstRun, DatabaseWithItsShopRecordGetsNothing) {
    // A Config row alone marks the database as already started.
    Config existing;
    existing.version = 38;
    // regName is a non-const char pointer, hence the const_cast of the literal.
    existing.regName = const_cast<char*>("陳記士多");
    insert(existing);
    reopen();
    // The snapshot is taken after reopening, so it reflects the committed file.
    const auto before = wholeShop(db);

    // False means the first-run records were skipped; the rollback then drops anything
    // uncommitted, so the comparison sees only what a commit would keep.
    EXPECT_FALSE(writeFirstRunRecords(db));
    db.rollback();
    EXPECT_EQ(wholeShop(db), before);
    // No Setting row shows the options were not written either, and an empty env.opened shows no
    // help page was opened.
    EXPECT_EQ(countOf<Setting>(), 0);
    EXPECT_TRUE(env.opened.isEmpty());
}

TEST_F(FirstRun, HelpIndexOpensOnlyWhenItExists) {
    ASSERT_TRUE(writeFirstRunRecords(db));
    // The fixture's folder has no help/index.htm, so nothing is opened.
    EXPECT_TRUE(env.opened.isEmpty());
    // The first database is closed before a second one is opened in another folder.
    db.close();

    korvelTest::TempDbFolder other;
    // The working directory moves to the new folder, where help/index.htm is created before the
    // write.
    ASSERT_EQ(chdir(other.folder().c_str()), 0);
    std::filesystem::create_directory(other.folder() + "/help");
    std::ofstream(other.folder() + "/help/index.htm") << "<html></html>";
    zenkaDatabase second;
    ASSERT_TRUE(second.open(other.dbName(), other.file().c_str()));
    EXPECT_TRUE(writeFirstRunRecords(second));
    // Exactly one entry: the index's full path under the new folder.
    EXPECT_EQ(env.opened, QStringList{QString::fromStdString(other.folder() + "/help/index.htm")});
    second.close();
    // The working directory goes back to the fixture's folder, where the fixture's teardown and
    // later tests run.
    ASSERT_EQ(chdir(folder.folder().c_str()), 0);
}

// The cell map of the Excel template names invoice.xls when the base folder has one.
TEST_F(FirstRun, ExcelCellMapDefaults) {
    zenkaBuffer texts;
    ExcelFormat map;
    // Before invoice.xls exists the path is empty, and the map is filled with that empty path,
    // which is why the excel column expects "".
    EXPECT_EQ(defaultExcelTemplatePath(folder.folder()), "");
    fillDefaultExcelFormat(map, texts, defaultExcelTemplatePath(folder.folder()));
    // Creating the file afterwards changes the path returned, but not the map already filled.
    std::ofstream(folder.folder() + "/invoice.xls") << "template";
    EXPECT_EQ(defaultExcelTemplatePath(folder.folder()), folder.folder() + "/invoice.xls");

    // Single fields map to cell addresses, product fields to column letters only, and startLine to
    // endLine bound the product rows.
    expectColumns("ExcelFormat", {
        {"excel", "\"\"", text(map.excel)},
        {"customer", "\"B10\"", text(map.customer)},
        {"address1", "\"B11\"", text(map.address1)},
        {"address2", "\"B12\"", text(map.address2)},
        {"address3", "\"\"", text(map.address3)},
        {"address4", "\"\"", text(map.address4)},
        {"person", "\"B13\"", text(map.person)},
        {"telephone", "\"B14\"", text(map.telephone)},
        {"mobile", "\"\"", text(map.mobile)},
        {"fax", "\"D14\"", text(map.fax)},
        {"page", "\"H10\"", text(map.page)},
        {"date", "\"H11\"", text(map.date)},
        {"id", "\"H12\"", text(map.id)},
        {"payMethod", "\"H13\"", text(map.payMethod)},
        {"employee", "\"H14\"", text(map.employee)},
        {"remark", "\"A40\"", text(map.remark)},
        {"installDate", "\"\"", text(map.installDate)},
        {"installTime", "\"\"", text(map.installTime)},
        {"startLine", "17", text(map.startLine)},
        {"endLine", "38", text(map.endLine)},
        {"productId", "\"A\"", text(map.productId)},
        {"productName", "\"B\"", text(map.productName)},
        {"unit", "\"\"", text(map.unit)},
        {"quantity", "\"G\"", text(map.quantity)},
        {"price", "\"H\"", text(map.price)},
        {"discountRate", "\"\"", text(map.discountRate)},
        {"amount", "\"\"", text(map.amount)},
        {"discount", "\"I\"", text(map.discount)},
        {"totalAmount", "\"\"", text(map.totalAmount)},
        {"deposit", "\"\"", text(map.deposit)},
        {"balance", "\"\"", text(map.balance)},
        {"total", "\"I39\"", text(map.total)},
        {"receive", "\"\"", text(map.receive)},
        {"change", "\"\"", text(map.change)},
        {"printer", "\"PDF\"", text(map.printer)},
    });
}

// The dates of the records follow the platform clock to the millisecond.
TEST(DateStamp, StampsCountDaysFrom18991230) {
    // Day zero of the stamp scale.
    EXPECT_EQ(stampOf(QDate(1899, 12, 30)).stamp, 0.0);
    // Two days later gives 2.0, so the scale counts whole days with no offset.
    EXPECT_EQ(stampOf(QDate(1900, 1, 1)).stamp, 2.0);
    EXPECT_EQ(stampOf(QDate(2026, 3, 5)).stamp, 46086.0);
    // Eighteen hours are 0.75 of a day, added to the day's count.
    EXPECT_EQ(stampOf(QDateTime(QDate(2026, 3, 5), QTime(18, 0))).stamp, 46086.75);
    // The last millisecond of a day must still read back as that day with second 59, not round up
    // into the next.
    const zenkaTDateTime t = stampOf(QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59, 999)));
    EXPECT_EQ(t.year(), 2024);
    EXPECT_EQ(t.month(), 2);
    EXPECT_EQ(t.day(), 29);
    EXPECT_EQ(t.second(), 59);
}
