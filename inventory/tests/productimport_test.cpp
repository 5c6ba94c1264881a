// The product list's workbook export read back cell for cell, and the import of products from a
// workbook: a good sheet stored with its categories, units and prices, and sheets with one
// refused row, of which nothing at all remains.
#include "storefixture.h"

#include <QFile>
#include <QTemporaryDir>
#include <fstream>

#include "datestamp.h"
#include "productlistform.h"
#include "sheetfile.h"
#include "ui/action.h"
#include "ui/filedialogs.h"
#include "ui/stringgrid.h"
#include "workbook.h"
#include "../../platform/tests/testdata.h"
#include "../../platform/tests/xlsfixture.h"

namespace {

using Row = std::vector<const char*>;  // columns A, B, C, ... of one sheet row

class ProductWorkbook : public StoreTest {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        ASSERT_TRUE(out.isValid());
        drinks = addCategory("飲品");
        bottle = addUnit("瓶");
        addProduct("D001", "4710001", "綠茶", drinks, bottle, 5, 3.25, 8, "清涼\r\n解渴", "");
        addProduct("D002", "4710002", "烏龍茶", drinks, {}, 12.5, 4, 1234.5, "", "季節");
        database.commit();
    }

    dbReference<ProductCategory> addCategory(const char* name) {
        ProductCategory c;
        c.name = text(name);
        c.initString = text("");
        return insert(c);
    }
    dbReference<Unit> addUnit(const char* name) {
        Unit u;
        u.name = text(name);
        return insert(u);
    }
    void addProduct(const char* id, const char* barcode, const char* name, dbReference<ProductCategory> category,
                    dbReference<Unit> unit, double quantity, double cost, float price, const char* description,
                    const char* remark) {
        Product p;
        p.id = text(id);
        p.barcode = text(barcode);
        p.name = text(name);
        p.description = text(description);
        p.remark = text(remark);
        p.category = category;
        p.unit = unit;
        p.totalQuantity = quantity;
        p.averagePrice = cost;
        p.salePrice = price;
        p.commission = 0.5f;
        p.canSale = true;
        insert(p);
    }

    QString workbook(const std::vector<Row>& rows) {
        Workbook book;
        const Row header = {"類別", "編號", "條碼", "名稱", "單位", "總存量", "成本", "售價", "佣金", "形容", "備註"};
        for (size_t c = 0; c < header.size(); ++c) book.setText(1, int(c) + 1, 1, header[c]);
        for (size_t r = 0; r < rows.size(); ++r)
            for (size_t c = 0; c < rows[r].size(); ++c) book.setText(1, int(c) + 1, int(r) + 2, rows[r][c]);
        const QString path = out.filePath(QStringLiteral("貨品.xlsx"));
        book.save(path.toStdString());
        return path;
    }

    void importFile(TProductListForm& list, const QString& file, const QString& message) {
        runner.expect<FileDialog>([&](FileDialog& dialog) {
            dialog.FileName = file;
            dialog.setModalResult(mrOk);
        });
        runner.expectMessage(message);
        list.importAction->execute();
    }

    // Every product, category and unit as text, in storage order.
    QStringList storedRecords() {
        QStringList all;
        dbCursor<ProductCategory> categories;
        if (categories.select() > 0)
            do all << QString::fromUtf8(categories.get()->name) + "/" + categories.get()->initString;
            while (categories.next());
        dbCursor<Unit> units;
        if (units.select() > 0)
            do all << QString::fromUtf8(units.get()->name);
            while (units.next());
        dbCursor<Product> products;
        if (products.select() > 0)
            do {
                const Product& p = *products.get();
                all << QStringList{p.id, p.barcode, QString::fromUtf8(p.name), QString::number(p.totalQuantity),
                                   QString::number(p.averagePrice), QString::number(p.salePrice)}
                           .join('|');
            } while (products.next());
        database.commit();
        return all;
    }

    Product productWithId(const char* id) {
        dbQuery query("id=");
        query.add(id);
        dbCursor<Product> products;
        EXPECT_EQ(products.select(query), 1) << id;
        return *products.get();
    }

    QTemporaryDir out;
    dbReference<ProductCategory> drinks;
    dbReference<Unit> bottle;
};

TEST_F(ProductWorkbook, ExportWritesEveryListedProductAsTextCells) {
    for (const bool costShown : {true, false}) {
        TProductListForm list(nullptr);
        list.cells().setColWidth(TProductListForm::colCost, costShown ? 60 : 0);
        const QString file = out.filePath(costShown ? QStringLiteral("貨品.xlsx") : QStringLiteral("無成本.xlsx"));
        runner.expect<FileDialog>([&](FileDialog& dialog) {
            dialog.FileName = file;
            dialog.setModalResult(mrOk);
        });
        runner.expectConfirm(QStringLiteral("2資料已成功輸出到") + file + QStringLiteral(", 開啟嗎?"), false);
        list.exportAction->execute();
        database.commit();

        const Workbook book = Workbook::open(file.toStdString());
        const std::vector<Row> expected = {
            {"類別", "編號", "條碼", "名稱", "單位", "總存量", "成本", "售價", "佣金", "形容", "備註"},
            {"飲品", "'D001", "'4710001", "綠茶", "瓶", "5", costShown ? "3.25" : "0", "8.00", "0.50", "清涼\r\n解渴", ""},
            {"飲品", "'D002", "'4710002", "烏龍茶", "", "12.50", costShown ? "4" : "0", "1234.50", "0.50", "", "季節"},
        };
        ASSERT_EQ(book.lastRow(1), 3);
        for (size_t r = 0; r < expected.size(); ++r)
            for (size_t c = 0; c < expected[r].size(); ++c) {
                const WorkbookCell cell = book.cell(1, int(c) + 1, int(r) + 1);
                EXPECT_EQ(cell.text, expected[r][c]) << costShown << " row " << r + 1 << " column " << c + 1;
                if (*expected[r][c]) {
                    EXPECT_EQ(cell.kind, WorkbookCell::Kind::Text) << r + 1 << "," << c + 1;
                }
            }
        EXPECT_TRUE(env.opened.isEmpty());
    }
}

TEST_F(ProductWorkbook, AProductRemovedSinceItWasListedIsLeftOutOfTheExport) {
    TProductListForm list(nullptr);
    {
        dbQuery query("id=");
        query.add("D001");
        dbCursor<Product> products(dbAnyCursor::dbCursorForUpdate);
        ASSERT_EQ(products.select(query), 1);
        products.remove();
        database.commit();
    }
    const QString file = out.filePath(QStringLiteral("少一.xlsx"));
    runner.expect<FileDialog>([&](FileDialog& dialog) {
        dialog.FileName = file;
        dialog.setModalResult(mrOk);
    });
    runner.expectConfirm(QStringLiteral("1資料已成功輸出到") + file + QStringLiteral(", 開啟嗎?"), false);
    list.exportAction->execute();
    database.commit();
    const Workbook book = Workbook::open(file.toStdString());
    EXPECT_EQ(book.lastRow(1), 2);
    EXPECT_EQ(book.cellText(1, 2, 2), "'D002");
}

TEST_F(ProductWorkbook, ImportStoresRowsWithTheirCategoriesUnitsAndPrices) {
    TProductListForm list(nullptr);
    const QString file = workbook({
        {"零食", "'S001", "  abc  ", "薯片", "包", "4.5", "6.25", "12.5", "0.1", "脆\n香", "第一\n第二"},
        {"零食", "S002", "'4710009", "媽媽's 餅乾", "瓶", "1,000", "4", "9.9", "0", "", ""},
        {"", "S003", "4710010", "不會匯入", "包", "1", "1", "1", "0"},  // column A empty: the data end
        {"零食", "S004", "4710011", "也不會", "包", "1", "1", "1", "0"},
    });
    importFile(list, file, QStringLiteral("2資料已成功由") + file +
                               QStringLiteral("輸入.\n第4行的A欄是空的, 輸入到此為止; 第4行起還有2行資料沒有輸入."));

    EXPECT_EQ(countOf<Product>(), 4);
    EXPECT_EQ(countOf<ProductCategory>(), 2);  // 零食 once, though named twice
    EXPECT_EQ(countOf<Unit>(), 2);              // 包 created, 瓶 found
    const Product chips = productWithId("S001");
    EXPECT_STREQ(chips.barcode, "ABC");
    EXPECT_STREQ(chips.name, "薯片");
    EXPECT_FLOAT_EQ(chips.initStock, 4.5f);
    EXPECT_DOUBLE_EQ(chips.totalQuantity, 4.5);
    EXPECT_FLOAT_EQ(chips.purchasePrice, 6.25f);
    EXPECT_DOUBLE_EQ(chips.averagePrice, 6.25);
    for (float price : {chips.salePrice, chips.price1, chips.price2, chips.price3}) EXPECT_FLOAT_EQ(price, 12.5f);
    EXPECT_FLOAT_EQ(chips.commission, 0.1f);
    EXPECT_STREQ(chips.description, "脆\r\n香");
    EXPECT_STREQ(chips.remark, "第一\r\n第二");
    EXPECT_FLOAT_EQ(chips.minPrice, 0);
    EXPECT_FLOAT_EQ(chips.bound, 0);
    EXPECT_TRUE(chips.canSale);
    EXPECT_EQ(chips.discounts.length(), 0u);
    EXPECT_EQ(chips.saleDate.stamp, stampOf(env.clock).stamp);
    EXPECT_EQ(chips.poDate.stamp, stampOf(env.clock).stamp);
    {
        dbCursor<ProductCategory> categories;
        const ProductCategory* snacks = categories.at(chips.category);
        ASSERT_TRUE(snacks);
        EXPECT_STREQ(snacks->name, "零食");
        EXPECT_STREQ(snacks->initString, "");
        EXPECT_EQ(snacks->count, 0);
        dbCursor<Unit> units;
        EXPECT_STREQ(units.at(chips.unit)->name, "包");
    }
    const Product cookies = productWithId("S002");
    EXPECT_STREQ(cookies.barcode, "4710009");
    EXPECT_EQ(cookies.unit, bottle);
    EXPECT_EQ(cookies.category, chips.category);
    EXPECT_DOUBLE_EQ(cookies.totalQuantity, 1000);
    database.commit();
    EXPECT_GT(list.cells().findRow(TProductListForm::colName, QStringLiteral("薯片")), 0);
    EXPECT_TRUE(fileConsistent());
}

TEST_F(ProductWorkbook, AnExportedListImportsIntoAnEmptyShopWithItsOwnCodes) {
    const QStringList before = storedRecords();
    const QString file = out.filePath(QStringLiteral("往返.xlsx"));
    {
        TProductListForm list(nullptr);
        list.cells().setColWidth(TProductListForm::colCost, 60);
        runner.expect<FileDialog>([&](FileDialog& dialog) {
            dialog.FileName = file;
            dialog.setModalResult(mrOk);
        });
        runner.expectConfirm(QStringLiteral("2資料已成功輸出到") + file + QStringLiteral(", 開啟嗎?"), false);
        list.exportAction->execute();
        dbCursor<Product>(dbAnyCursor::dbCursorForUpdate).removeAll();
        dbCursor<ProductCategory>(dbAnyCursor::dbCursorForUpdate).removeAll();
        dbCursor<Unit>(dbAnyCursor::dbCursorForUpdate).removeAll();
        database.commit();
    }
    TProductListForm list(nullptr);
    importFile(list, file, QStringLiteral("2資料已成功由") + file + QStringLiteral("輸入."));
    EXPECT_EQ(storedRecords(), before);
    EXPECT_TRUE(productWithId("D002").unit.isNull());
    EXPECT_STREQ(productWithId("D001").description, "清涼\r\n解渴");
    database.commit();
}

// Texts that look like a workbook's escapes come back through the program's own export and
// import as they went; a remark longer than a cell holds goes in cut, and the export says
// which cell instead of saying it succeeded.
TEST_F(ProductWorkbook, EscapeLikeTextsComeBackAndACutCellIsNamed) {
    const QString longRemark(40000, QChar(u'備'));
    addProduct("D003", "4710003", "_x0041_ 茶", drinks, bottle, 1, 1, 1, "_x005F_ 與 _x4E2D_", qPrintable(longRemark));
    database.commit();
    const QString file = out.filePath(QStringLiteral("跳脫.xlsx"));
    {
        TProductListForm list(nullptr);
        runner.expect<FileDialog>([&](FileDialog& dialog) {
            dialog.FileName = file;
            dialog.setModalResult(mrOk);
        });
        runner.expectConfirm(QStringLiteral("3資料已輸出到") + file +
                                 QStringLiteral(", 但1 格的文字超過一格能容納的 32767 個字, 已截斷: K4 (備註). 開啟嗎?"),
                             false);
        list.exportAction->execute();
        dbCursor<Product>(dbAnyCursor::dbCursorForUpdate).removeAll();
        database.commit();
    }
    TProductListForm list(nullptr);
    importFile(list, file, QStringLiteral("3資料已成功由") + file + QStringLiteral("輸入."));
    const Product back = productWithId("D003");
    EXPECT_STREQ(back.name, "_x0041_ 茶");
    EXPECT_STREQ(back.description, "_x005F_ 與 _x4E2D_");
    EXPECT_EQ(QString::fromUtf8(back.remark), longRemark.left(Workbook::maxTextLength));
    database.commit();
}

TEST_F(ProductWorkbook, ATakenCodeIsAllowedWhenTheShopAllowsThemAndAnUnreadableFileImportsNothing) {
    {
        dbCursor<Setting> settings(dbAnyCursor::dbCursorForUpdate);
        ASSERT_GT(settings.select(), 0);
        settings.get()->allowSamePID = true;
        settings.update();
        database.commit();
    }
    TProductListForm list(nullptr);
    const QString file = workbook({{"飲品", "D001", "4710099", "綠茶大瓶", "瓶", "1", "1", "1", "0"}});
    importFile(list, file, QStringLiteral("1資料已成功由") + file + QStringLiteral("輸入."));
    EXPECT_EQ(countOf<Product>(), 3);
    EXPECT_EQ(countOf<ProductCategory>(), 1);

    const QString notWorkbook = out.filePath(QStringLiteral("不是.xls"));
    QFile junk(notWorkbook);
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("類別,編號\n");
    junk.close();
    importFile(list, notWorkbook, QStringLiteral("不能開啟檔案 ") + notWorkbook + QStringLiteral(", 沒有資料輸入."));
    EXPECT_EQ(countOf<Product>(), 3);
}

TEST_F(ProductWorkbook, ARefusedRowLeavesNothingOfTheImport) {
    struct Case {
        Row badRow;
        const char* message;  // after the sheet row's "第3行: "
    };
    const Case cases[] = {
        {{"新類", "D001", "999", "重複編號", "新單位", "1", "1", "1", "0"}, "貨品編號 'D001' 已存在, 匯入失敗."},
        {{"新類", "N002", "4710001", "重複條碼", "新單位", "1", "1", "1", "0"}, "貨品條碼 '4710001' 已存在, 匯入失敗."},
        {{"新類", "N002", "'n001", "檔內重複", "新單位", "1", "1", "1", "0"}, "貨品條碼 'n001' 已存在, 匯入失敗."},
        {{"新類", "N002", "777", "壞數字", "新單位", "1", "一元", "1", "0"}, "成本不正確: 一元, 匯入失敗."},
        {{"新類", "N002", "779", "太大", "新單位", "1", "1e39", "1", "0"}, "成本不正確: 1e39, 匯入失敗."},
        {{"新類", "../x", "778", "壞編號", "新單位", "1", "1", "1", "0"},
         "貨品編號 '../x': 編號不能含有 / \\ .. 或控制字元. 匯入失敗."},
        // A product without a name or a code, as the product card refuses one.
        {{"新類", "N002", "776", "", "新單位", "1", "1", "1", "0"}, "名稱錯誤, 匯入失敗."},
        {{"新類", "'", "775", "無編號", "新單位", "1", "1", "1", "0"}, "編號錯誤, 匯入失敗."},
    };
    const QStringList before = storedRecords();
    for (const Case& c : cases) {
        TProductListForm list(nullptr);
        const QString file = workbook({
            {"新類", "N001", "N001", "第一", "新單位", "1", "1", "1", "0"},
            c.badRow,
            {"新類", "N003", "N003", "第三", "新單位", "1", "1", "1", "0"},
        });
        importFile(list, file, QStringLiteral("第3行: ") + QString::fromUtf8(c.message));
        EXPECT_EQ(storedRecords(), before) << c.message;
    }
    EXPECT_TRUE(fileConsistent());
}

// A cell that holds an error, or a formula saved without its result, has no value: read as
// empty it became a price of 0 and the import said it succeeded.
TEST_F(ProductWorkbook, AnErrorCellRefusesTheImport) {
    struct Case {
        Row badRow;
        const char* message;  // after the sheet row's "第3行: "
    };
    const Case cases[] = {
        {{"新類", "N002", "780", "無售價", "新單位", "1", "1", "=NA()", "0"}, "售價不正確: =NA(), 匯入失敗."},
        {{"新類", "N002", "781", "無成本", "新單位", "1", "=H3*0.6", "1", "0"}, "成本不正確: =H3*0.6, 匯入失敗."},
        {{"新類", "N002", "782", "無存量", "新單位", "=NA()", "1", "1", "0"}, "總存量不正確: =NA(), 匯入失敗."},
        {{"新類", "N002", "783", "錯誤值", "新單位", "1", "1", "#N/A", "0"}, "售價不正確: #N/A, 匯入失敗."},
        // Nor is an error a name or a category.
        {{"新類", "N002", "784", "=NA()", "新單位", "1", "1", "1", "0"}, "名稱不正確: =NA(), 匯入失敗."},
        {{"#REF!", "N002", "785", "壞類別", "新單位", "1", "1", "1", "0"}, "類別不正確: #REF!, 匯入失敗."},
    };
    const QStringList before = storedRecords();
    const QString file = out.filePath(QStringLiteral("公式.xlsx"));
    const Row header = {"類別", "編號", "條碼", "名稱", "單位", "總存量", "成本", "售價", "佣金", "形容", "備註"};
    for (const Case& c : cases) {
        TProductListForm list(nullptr);
        ASSERT_TRUE(testkit::writeSheetFile(file, {header,
                                                   {"新類", "N001", "N001", "第一", "新單位", "1", "1", "1", "0"},
                                                   c.badRow,
                                                   {"新類", "N003", "N003", "第三", "新單位", "1", "1", "1", "0"}}));
        importFile(list, file, QStringLiteral("第3行: ") + QString::fromUtf8(c.message));
        EXPECT_EQ(storedRecords(), before) << c.message;
    }
    EXPECT_TRUE(fileConsistent());
}

// In an .xls the results of formulas are read too: a price worked out in the sheet comes in
// as its result, and one whose formula ended in an error refuses the import.
TEST_F(ProductWorkbook, XlsFormulasImportAsTheirResults) {
    using Kind = xlsfixture::Cell::Kind;
    auto row = [](int r, const char16_t* id, const xlsfixture::Cell& price) {
        std::vector<xlsfixture::Cell> cells;
        const char16_t* texts[] = {u"零食", id, id, u"薯片", u"包", u"1", u"2"};
        for (int c = 0; c < 7; ++c) cells.push_back({r, c, Kind::Text, texts[c]});
        cells.push_back(price);
        cells.push_back({r, 8, Kind::Text, u"0"});
        return cells;
    };
    auto sheetWith = [&](const xlsfixture::Cell& price) {
        std::vector<xlsfixture::Cell> cells = {{0, 0, Kind::Text, u"類別"}};
        for (const xlsfixture::Cell& c : row(1, u"X001", price)) cells.push_back(c);
        const QString path = out.filePath(QStringLiteral("公式.xls"));
        std::ofstream(path.toStdString(), std::ios::binary) << xlsfixture::xlsFile({{u"Sheet1", cells}});
        return path;
    };
    const QStringList before = storedRecords();
    {
        TProductListForm list(nullptr);
        importFile(list, sheetWith({1, 7, Kind::Formula, u"#N/A"}), QStringLiteral("第2行: 售價不正確: #N/A, 匯入失敗."));
        EXPECT_EQ(storedRecords(), before);
    }
    TProductListForm list(nullptr);
    const QString file = sheetWith({1, 7, Kind::Formula, u"", 12.5});
    importFile(list, file, QStringLiteral("1資料已成功由") + file + QStringLiteral("輸入."));
    EXPECT_FLOAT_EQ(productWithId("X001").salePrice, 12.5f);
}

// A remark of 32,700 characters is under a cell's 32,767, but each "_x0041_" in it is written
// as "_x005F_x0041_" and the writer refused the whole cell: it was missing from the file and
// "成功" was said. It goes in cut where what is written fits, and is named.
TEST_F(ProductWorkbook, AnEscapeHeavyRemarkUnderTheLimitIsCutToFitAndNamed) {
    QString remark = QStringLiteral("_x0041_茶").repeated(4087) + QStringLiteral("茶茶茶茶");
    ASSERT_EQ(remark.size(), 32700);
    addProduct("D004", "4710004", "跳脫茶", drinks, bottle, 1, 1, 1, "", qPrintable(remark));
    database.commit();
    const QString file = out.filePath(QStringLiteral("長備註.xlsx"));
    {
        TProductListForm list(nullptr);
        runner.expect<FileDialog>([&](FileDialog& dialog) {
            dialog.FileName = file;
            dialog.setModalResult(mrOk);
        });
        runner.expectConfirm(QStringLiteral("3資料已輸出到") + file +
                                 QStringLiteral(", 但1 格的文字超過一格能容納的 32767 個字, 已截斷: K4 (備註). 開啟嗎?"),
                             false);
        list.exportAction->execute();
    }
    // 2,340 whole runs of 14 written characters, and "_x0041" of the next (which, no longer
    // an escape, is written as it is): 32,766.
    const QString back = QString::fromStdString(Workbook::open(file.toStdString()).cellText(1, 11, 4));
    EXPECT_EQ(back.size(), 2340 * 8 + 6);
    EXPECT_TRUE(remark.startsWith(back));
}

// Workbooks as other programs write them: openpyxl, which saves formulas without results,
// and LibreOffice's .xls.
class ForeignProductWorkbook : public ProductWorkbook {
  protected:
    static QString kept(const char* name) { return testdata::file("inventory", name); }
};

// openpyxl saves a formula as <f>..</f><v></v>: read as empty, its barcode, stock and price
// were stored as "", 0 and 0 and the import said it succeeded.
TEST_F(ForeignProductWorkbook, AFormulaSavedWithoutItsResultRefusesTheRow) {
    const QStringList before = storedRecords();
    TProductListForm list(nullptr);
    importFile(list, kept("product-formula.xlsx"),
               QStringLiteral("第3行: 條碼不正確: =TEXT(4710010,\"0\"), 匯入失敗."));
    EXPECT_EQ(storedRecords(), before);
}

// 2.5 shown as "3", 1.005 as "1.01" and 10.125 as "10.13" are stored as shown, not rounded
// half to even (2, 1.00, 10.12).
TEST_F(ForeignProductWorkbook, NumbersAreStoredAsTheSheetShowsThem) {
    TProductListForm list(nullptr);
    const QString file = kept("product-rounding.xlsx");
    importFile(list, file, QStringLiteral("1資料已成功由") + file + QStringLiteral("輸入."));
    const Product soy = productWithId("R001");
    EXPECT_DOUBLE_EQ(soy.totalQuantity, 3);
    EXPECT_DOUBLE_EQ(soy.averagePrice, 1.01);
    EXPECT_FLOAT_EQ(soy.salePrice, 10.13f);
}

// The first sheet in tab order is read, hidden or not; its row without a code or a name is
// refused, where it was stored as a product of no name.
TEST_F(ForeignProductWorkbook, AHiddenFirstSheetsRowWithoutANameIsRefused) {
    const QStringList before = storedRecords();
    TProductListForm list(nullptr);
    importFile(list, kept("product-hidden.xlsx"), QStringLiteral("第2行: 名稱錯誤, 匯入失敗."));
    EXPECT_EQ(storedRecords(), before);
}

TEST_F(ForeignProductWorkbook, RowsAfterTheEmptyRowAreSaid) {
    TProductListForm list(nullptr);
    const QString file = kept("product-gap.xlsx");
    importFile(list, file, QStringLiteral("2資料已成功由") + file +
                               QStringLiteral("輸入.\n第4行的A欄是空的, 輸入到此為止; 第4行起還有3行資料沒有輸入."));
    EXPECT_EQ(countOf<Product>(), 2 + 2);
}

// A code kept as a number and shown through a zero-padding format keeps its zeros from the
// .xls LibreOffice wrote as from the .xlsx it came from.
TEST_F(ForeignProductWorkbook, ACodeShownWithLeadingZerosKeepsThem) {
    for (const char* name : {"product-padded.xlsx", "product-padded.xls"}) {
        SCOPED_TRACE(name);
        TProductListForm list(nullptr);
        const QString file = kept(name);
        importFile(list, file, QStringLiteral("1資料已成功由") + file + QStringLiteral("輸入."));
        const Product pudding = productWithId("00042");
        EXPECT_STREQ(pudding.barcode, "0471000200004");
        dbQuery query("id=");
        query.add("00042");
        dbCursor<Product> products(dbAnyCursor::dbCursorForUpdate);
        if (products.select(query) > 0) products.removeSelection();
        database.commit();
    }
}

// A workbook may hold any character as an escape ("_x0000_"): a NUL cut the stored name at
// it ("綠") and the others were kept, with success said. They go as a text box takes them
// out, and the rows are said.
TEST_F(ForeignProductWorkbook, ControlCharactersAreTakenOutAndTheirRowsSaid) {
    TProductListForm list(nullptr);
    const QString file = kept("product-controls.xlsx");
    importFile(list, file, QStringLiteral("2資料已成功由") + file +
                               QStringLiteral("輸入.\n第2, 3行的文字含有控制字元, 已刪除."));
    EXPECT_STREQ(productWithId("T1").name, "綠茶");
    EXPECT_STREQ(productWithId("T1").remark, "冷藏");
    EXPECT_STREQ(productWithId("T2").name, "烏龍");
    database.commit();

    // An .xls holds them as they are.
    using Kind = xlsfixture::Cell::Kind;
    std::vector<xlsfixture::Cell> cells = {{0, 0, Kind::Text, u"類別"}};
    const std::u16string names[] = {std::u16string(u"紅\0茶", 3), u"普\x1B洱", u"菊\x85花"};
    for (int r = 1; r <= 3; ++r) {
        const std::u16string id = u"X" + std::u16string(1, char16_t(u'0' + r));
        const std::u16string texts[] = {u"飲品", id, u"472000" + id.substr(1), names[r - 1], u"瓶", u"1", u"1", u"1", u"0"};
        for (int c = 0; c < 9; ++c) cells.push_back({r, c, Kind::Text, texts[c]});
    }
    const QString xls = out.filePath(QStringLiteral("控制.xls"));
    std::ofstream(xls.toStdString(), std::ios::binary) << xlsfixture::xlsFile({{u"Sheet1", cells}});
    importFile(list, xls, QStringLiteral("3資料已成功由") + xls + QStringLiteral("輸入.\n第2, 3, 4行的文字含有控制字元, 已刪除."));
    EXPECT_STREQ(productWithId("X1").name, "紅茶");
    EXPECT_STREQ(productWithId("X2").name, "普洱");
    EXPECT_STREQ(productWithId("X3").name, "菊花");
    database.commit();
}

// A barcode kept as a number was stored as "4.71008841234568E+15", which no scanner reads:
// one of 16 digits that the number still holds exactly is stored in its digits; one of 20,
// which a number keeps only the first digits of, refuses the import.
TEST_F(ForeignProductWorkbook, ALongCodeKeptAsANumberIsStoredWholeOrRefused) {
    TProductListForm list(nullptr);
    const QString file = kept("product-longcode16.xlsx");
    importFile(list, file, QStringLiteral("1資料已成功由") + file + QStringLiteral("輸入."));
    EXPECT_STREQ(productWithId("T3").barcode, "4710088412345678");
    database.commit();

    const QStringList before = storedRecords();
    importFile(list, kept("product-longcode20.xlsx"),
               QStringLiteral("第2行: 條碼 '12345678901234600000' 是位數太多的數字, 活頁簿存不下它的每一位; "
                              "請把這一欄設為文字, 重新輸入號碼, 匯入失敗."));
    EXPECT_EQ(storedRecords(), before);
}

}  // namespace
