// Tests of the Excel template cell map window: the design map stored when none exists (and
// taken back by "取消"), the map edited through the boxes, stored and committed by "儲存",
// boxes that do not convert, the template and printer choices, and the settings window's
// button.
#include "layoutfixture.h"

#include "defaultlayouts.h"
#include "firstrun.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

#include "excelformatform.h"
#include "settingform.h"
#include "ui/filedialogs.h"
#include "workbookprint.h"

namespace {

using layoutTest::countOf;

class ExcelMap : public layoutTest::LayoutShop {
  protected:
    // The stored map's texts by field, read in a transaction of their own.
    std::map<std::string, std::string> storedMap() {
        dbCursor<ExcelFormat> maps;
        EXPECT_EQ(maps.select(), 1);
        const ExcelFormat& m = *maps.first();
        std::map<std::string, std::string> texts = {
            {"excel", m.excel},         {"customer", m.customer},   {"address1", m.address1},
            {"address2", m.address2},   {"address3", m.address3},   {"address4", m.address4},
            {"person", m.person},       {"telephone", m.telephone}, {"mobile", m.mobile},
            {"fax", m.fax},             {"page", m.page},           {"date", m.date},
            {"id", m.id},               {"payMethod", m.payMethod}, {"employee", m.employee},
            {"remark", m.remark},       {"installDate", m.installDate},
            {"installTime", m.installTime}, {"totalAmount", m.totalAmount},
            {"deposit", m.deposit},     {"balance", m.balance},     {"total", m.total},
            {"receive", m.receive},     {"change", m.change},       {"productId", m.productId},
            {"productName", m.productName}, {"unit", m.unit},     {"quantity", m.quantity},
            {"price", m.price},         {"discountRate", m.discountRate}, {"amount", m.amount},
            {"discount", m.discount},   {"printer", m.printer},
            {"startLine", std::to_string(m.startLine)}, {"endLine", std::to_string(m.endLine)}};
        return texts;
    }

    static std::map<std::string, std::string> designMap(const std::string& path) {
        return {{"excel", path},      {"customer", "B10"}, {"address1", "B11"},
                {"address2", "B12"},  {"address3", ""},    {"address4", ""},
                {"person", "B13"},    {"telephone", "B14"}, {"mobile", ""},
                {"fax", "D14"},       {"page", "H10"},     {"date", "H11"},
                {"id", "H12"},        {"payMethod", "H13"}, {"employee", "H14"},
                {"remark", "A40"},    {"installDate", ""}, {"installTime", ""},
                {"totalAmount", ""},  {"deposit", ""},     {"balance", ""},
                {"total", "I39"},     {"receive", ""},     {"change", ""},
                {"productId", "A"},   {"productName", "B"}, {"unit", ""},
                {"quantity", "G"},    {"price", "H"},      {"discountRate", ""},
                {"amount", ""},       {"discount", "I"},   {"printer", "PDF"},
                {"startLine", "17"},  {"endLine", "38"}};
    }
};

// Without a stored map the window stores the design map, with the template path only when
// invoice.xls is in the base folder; "取消" takes the record away again, and the close box
// leaves it to the caller's transaction.
TEST_F(ExcelMap, DesignMapStoredWhenNoneExists) {
    runner.expect<TExcelFormatForm>([&](TExcelFormatForm& form) {
        EXPECT_EQ(form.excel->text(), "");
        EXPECT_EQ(form.customer->text(), "B10");
        EXPECT_EQ(form.startLine->text(), "17");
        EXPECT_EQ(countOf<ExcelFormat>(), 1);
        EXPECT_EQ(storedMap(), designMap(""));
        form.cancelButton->click();
    });
    EXPECT_FALSE(openExcelFormatSetup(nullptr));
    EXPECT_EQ(countOf<ExcelFormat>(), 0) << "取消 rolls the insert back";

    ASSERT_TRUE(writeFile(pathOf("invoice.xls"), "template"));
    {
        TExcelFormatForm form(nullptr);  // the data step's road: made and freed, never shown
        EXPECT_EQ(form.excel->text(), pathOf("invoice.xls"));
    }
    database.commit();
    EXPECT_EQ(storedMap(), designMap(pathOf("invoice.xls").toStdString()));

    runner.expect<TExcelFormatForm>([](TExcelFormatForm& form) {
        form.customer->setText("C3");
        form.close();  // the close box: neither stored nor rolled back
    });
    EXPECT_FALSE(openExcelFormatSetup(nullptr));
    EXPECT_EQ(storedMap()["customer"], "B10");
}

// Every box into its field: cells and columns in capitals, rows as numbers, the printer as
// typed; "儲存" commits, and the window shows the stored map the next time.
TEST_F(ExcelMap, MapEditedAndSaved) {
    {
        TExcelFormatForm form(nullptr);
    }
    database.commit();
    runner.expect<TExcelFormatForm>([](TExcelFormatForm& form) {
        form.customer->setText("b10");
        EXPECT_EQ(form.customer->text(), "B10");
        form.address3->setText("b13");
        form.fax->setText("");
        form.installDate->setText("h15");
        form.totalAmount->setText("i40");
        form.startLine->setText(" 20 ");
        form.endLine->setText("45");
        form.productId->setText("c");
        form.unit->setText("d");
        form.discount->setText("");
        form.printer->setText("Office Laser");
        form.saveButton->click();
    });
    EXPECT_TRUE(openExcelFormatSetup(nullptr));
    database.rollback();
    std::map<std::string, std::string> expected = designMap("");
    expected["address3"] = "B13";
    expected["fax"] = "";
    expected["installDate"] = "H15";
    expected["totalAmount"] = "I40";
    expected["startLine"] = "20";
    expected["endLine"] = "45";
    expected["productId"] = "C";
    expected["unit"] = "D";
    expected["discount"] = "";
    expected["printer"] = "Office Laser";
    EXPECT_EQ(storedMap(), expected);

    TExcelFormatForm again(nullptr);
    EXPECT_EQ(again.address3->text(), "B13");
    EXPECT_EQ(again.startLine->text(), "20");
    EXPECT_EQ(again.printer->text(), "Office Laser");
    EXPECT_EQ(countOf<ExcelFormat>(), 1);
}

// A box that does not convert or name a cell stops "儲存" with a message naming it; nothing
// is stored or committed and the window stays open.
TEST_F(ExcelMap, BadBoxesStoreNothing) {
    {
        TExcelFormatForm form(nullptr);
    }
    database.commit();
    struct Case {
        QLineEdit* TExcelFormatForm::*box;
        const char* text;
        const char* message;
    } cases[] = {
        {&TExcelFormatForm::startLine, "x", "「列表開始行數」必須是 1 至 1048576 的整數."},
        {&TExcelFormatForm::startLine, "0", "「列表開始行數」必須是 1 至 1048576 的整數."},
        {&TExcelFormatForm::endLine, "16", "「列表結束行數」必須是 17 至 1048576 的整數."},
        {&TExcelFormatForm::customer, "10B", "「客戶名稱」必須是一個欄字母和行數, 例如 B10, 或留空."},
        {&TExcelFormatForm::total, "I", "「應收金額」必須是一個欄字母和行數, 例如 B10, 或留空."},
        {&TExcelFormatForm::quantity, "GH", "「數量」必須是一個欄字母, 例如 A, 或留空."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        runner.expect<TExcelFormatForm>([&](TExcelFormatForm& form) {
            form.remark->setText("A41");
            (form.*c.box)->setText(c.text);
            runner.expectMessage(c.message);
            form.saveButton->click();
            EXPECT_TRUE(form.isVisible());
            EXPECT_EQ(form.modalResult(), mrNone);
            EXPECT_EQ(storedMap(), designMap(""));
            form.close();
        });
        openExcelFormatSetup(nullptr);
        database.rollback();
        EXPECT_EQ(storedMap(), designMap(""));
    }
}

class DefaultPrinterOnly : public WorkbookPrintSystem {
  public:
    DefaultPrinterOnly() { setWorkbookPrintSystem(this); }
    ~DefaultPrinterOnly() override { setWorkbookPrintSystem(nullptr); }
    std::string officeProgram() override { return {}; }
    bool run(const std::string&, const std::vector<std::string>&, std::string&) override {
        return false;
    }
    bool printPdf(const std::string&, const std::string&, const std::string&) override {
        return false;
    }
    std::string defaultPrinter() override { return printer; }
    std::string printer = "Receipt";
};

// The template from the open dialog, emptied when the dialog is cancelled; the printer name
// from the spreadsheet side; the help page when it exists.
TEST_F(ExcelMap, TemplatePrinterAndHelp) {
    DefaultPrinterOnly printSystem;
    TExcelFormatForm form(nullptr);
    ASSERT_TRUE(writeFile(pathOf("shop.xls"), "template"));
    runner.expect<FileDialog>([&](FileDialog& dialog) {
        dialog.FileName = pathOf("shop.xls");
        dialog.setModalResult(mrOk);
    });
    form.excelButton->click();
    EXPECT_EQ(form.excel->text(), pathOf("shop.xls"));
    runner.expect<FileDialog>([](FileDialog& dialog) { dialog.setModalResult(mrCancel); });
    form.excelButton->click();
    EXPECT_EQ(form.excel->text(), "");

    form.getButton->click();
    EXPECT_EQ(form.printer->text(), "Receipt");

    runner.expectMessage(QStringLiteral("沒有安裝說明檔案: ") + pathOf("help/excel.htm"));
    form.helpButton->click();
    EXPECT_TRUE(env.opened.isEmpty());
    ASSERT_TRUE(QDir(base).mkpath("help"));
    ASSERT_TRUE(writeFile(pathOf("help/excel.htm"), "<html></html>"));
    form.helpButton->click();
    EXPECT_EQ(env.opened, QStringList{pathOf("help/excel.htm")});
}

// The settings window's "Excel 格式設定" opens the window.
TEST_F(ExcelMap, OpenedFromTheSettingsWindow) {
    ASSERT_TRUE(writeFirstRunRecords(database));
    database.commit();
    TSettingForm settings(nullptr, database);
    runner.expect<TExcelFormatForm>([](TExcelFormatForm& form) {
        EXPECT_EQ(form.tableGroup->title(), "表格設定");
        form.saveButton->click();
    });
    settings.excelButton->click();
    database.rollback();
    EXPECT_EQ(countOf<ExcelFormat>(), 1);
}

}  // namespace
