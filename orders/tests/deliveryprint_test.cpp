// The delivery note and its receipts: the drawn pages on the recording printer (pages of the
// layout's lines, the amounts each mode and box prints, the label from the layout's title) and
// the Excel template as each printed sheet held it (pages of the item block, the page cell,
// the discount rate, a telephone's leading 0, the template left as it was).
#include "deliveryfixture.h"

#include <QDir>
#include <numeric>

#include "../../platform/tests/workbookfakes.h"
#include "../../printing/tests/layoutfixture.h"
#include "defaultlayouts.h"
#include "deliveryprint.h"
#include "ui/controls.h"
#include "workbook.h"

using namespace deliveryTest;
using layoutTest::textOp;

namespace {

class DeliveryPrint : public DeliveryShop {
  protected:
    void SetUp() override {
        DeliveryShop::SetUp();
        addDeliveryLayout();
    }
    void changeLayout(const std::function<void(DeliverySetup&)>& change) {
        dbCursor<DeliverySetup> layouts(dbAnyCursor::dbCursorForUpdate);
        ASSERT_GT(layouts.select(), 0);
        change(*layouts.get());
        layouts.update();
        database.commit();
    }
    // An editor showing a note of count lines with 13-digit codes; line 2 is 200 charged 150.
    std::unique_ptr<TDeliveryForm> noteOfLines(int count) {
        auto form = newEditor(QStringLiteral("3,000.00"));
        form->showDelivery(nullptr, customerRef);
        form->deposit->setText(QStringLiteral("1,000.00"));
        form->cash->setText(QStringLiteral("2,000.00"));
        form->totalCount->setText(QString::number(count));
        StringGrid& g = *form->itemList;
        g.setRowCount(count + 1);
        for (int i = 1; i <= count; ++i)
            g.setRowCells(i, {QString::number(i), QStringLiteral("49%1").arg(10000000000 + i),
                              QStringLiteral("第%1號日本製電飯煲連蒸籠及配件").arg(i), QStringLiteral("個"),
                              QStringLiteral("1"), QStringLiteral("200.00"), QStringLiteral("200.00"),
                              i == 2 ? QStringLiteral("150.00") : QStringLiteral("200.00"), QString()});
        g.setFixedRows(1);
        return form;
    }
    static QString code(int line) { return QStringLiteral("49%1").arg(10000000000 + line); }

    layoutTest::RecordingPagePrinter printers;
};

// 25 lines on a layout of 10 a page: three notes, every one with the amounts and the contact.
TEST_F(DeliveryPrint, LayoutPagesRepeatTheAmountsAndTheContact) {
    auto form = noteOfLines(25);
    form->printActionExecute();
    ASSERT_EQ(printers.jobs.size(), 3u);
    const int firstLine[] = {1, 11, 21};
    const int lastLine[] = {10, 20, 25};
    for (int p = 0; p < 3; ++p) {
        SCOPED_TRACE(p);
        const auto& ops = printers.jobs[size_t(p)].ops;
        EXPECT_NE(textOp(ops, code(firstLine[p])), nullptr);
        EXPECT_NE(textOp(ops, code(lastLine[p])), nullptr);
        EXPECT_EQ(textOp(ops, code(lastLine[p] + 1)), nullptr);
        for (const char* text : {"送貨數量:", "25", "應收總額:", "3,000.00", "已收訂金:", "1,000.00",
                                 "應收餘額:", "2,000.00", "聯絡人: 陳大文", "聯絡電話: 0212345678",
                                 "送貨地址:", "九龍灣宏照道三十八號企業廣場五期", "二座十樓"})
            EXPECT_NE(textOp(ops, QString::fromUtf8(text)), nullptr) << text;
        const PrintOp* amount = textOp(ops, QStringLiteral("已收訂金:"));
        const PrintOp* value = textOp(ops, QStringLiteral("1,000.00"));
        ASSERT_TRUE(amount && value);
        EXPECT_NEAR(value->rect.right(), amount->rect.left() + 50, 0.01) << "ends 50 mm right";
    }
}

// 40 lines of 60-character names on 10 rows a page: the names wrap and the rows grow, so a
// note takes fewer lines. Every line is printed once and in order, each note on one sheet
// with nothing under the bottom margin (the sheet's 145 mm less 10).
TEST_F(DeliveryPrint, LongNamesKeepEveryNoteWithinItsSheet) {
    // The foot block, where this layout puts it, reaches under the margin by itself.
    changeLayout([](DeliverySetup& d) { d.page.footTop = 0; });
    auto form = noteOfLines(40);
    QStringList names;
    for (int i = 1; i <= 40; ++i) {
        names << layoutTest::longChineseName(i);
        form->itemList->setCell(TDeliveryForm::colName, i, names.back());
    }
    form->printActionExecute();

    EXPECT_GT(printers.jobs.size(), 4u) << "grown rows leave fewer lines a note";
    const std::vector<int> runs = layoutTest::linesPerJob(printers.jobs, names);
    EXPECT_EQ(std::accumulate(runs.begin(), runs.end(), 0), 40) << "every line once, in order";
    for (size_t p = 0; p < printers.jobs.size(); ++p) {
        SCOPED_TRACE(p + 1);
        EXPECT_EQ(printers.jobs[p].sheets, 1);
        EXPECT_GT(runs[p], 0);
        EXPECT_LE(layoutTest::lowestInk(printers.jobs[p].ops), 145 - 10);
        EXPECT_NE(textOp(printers.jobs[p].ops, QStringLiteral("應收餘額:")), nullptr);
    }
}

// The shop's default delivery note with 13-digit codes, long Chinese names and a two-line
// remark: everything printed lies on the sheet, whole; each code stands whole in its column.
TEST_F(DeliveryPrint, DefaultLayoutPrintsCodesAndNamesWhole) {
    changeLayout([&](DeliverySetup& d) { fillDefaultDeliverySetup(d, texts, 0); });
    auto form = noteOfLines(3);
    for (int i = 1; i <= 3; ++i)
        form->itemList->setCell(TDeliveryForm::colName, i, layoutTest::longChineseName(i));
    form->remark->setText(QStringLiteral("送貨前請先致電陳先生, 下午三點後才有人收貨"));
    form->printActionExecute();
    layoutTest::expectSheetsWholeWith(printers.jobs, {code(1), code(2), code(3)});
}

// What each mode and box prints under the table; a three-character title gives a
// two-character label.
TEST_F(DeliveryPrint, AmountsByModeAndBoxes) {
    changeLayout([this](DeliverySetup& d) { d.page.title = texts.add("提貨單"); });
    struct Case {
        int mode;
        bool boxes;
        std::vector<const char*> printed;
        std::vector<const char*> absent;
    };
    const Case cases[] = {
        {deliveryNoteReceipt, true, {"提貨數量:", "應收總額:", "已收訂金:", "應收餘額:", "提貨地址:"}, {"己收餘額:"}},
        {depositReceipt, false, {"提貨數量:"}, {"應收總額:", "已收訂金:", "應收餘額:", "己收餘額:"}},
        {deliveryNoteReceipt, false, {"提貨數量:"}, {"應收總額:", "已收訂金:", "應收餘額:", "己收餘額:"}},
        {storedDeliveryReceipt, true, {"提貨數量:", "己收餘額:", "2,000.00"}, {"應收總額:", "已收訂金:", "應收餘額:"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode * 10 + c.boxes);
        auto form = noteOfLines(3);
        form->printDeposit->setChecked(c.boxes);
        form->printCash->setChecked(c.boxes);
        printers.jobs.clear();
        printDeliveryReceipt(*form, c.mode);
        ASSERT_EQ(printers.jobs.size(), 1u);
        for (const char* text : c.printed) EXPECT_NE(textOp(printers.jobs[0].ops, QString::fromUtf8(text)), nullptr) << text;
        for (const char* text : c.absent) EXPECT_EQ(textOp(printers.jobs[0].ops, QString::fromUtf8(text)), nullptr) << text;
    }
}

TEST_F(DeliveryPrint, NothingToPrintIsSaid) {
    auto empty = noteOfLines(0);
    runner.expectMessage(QStringLiteral("請先輸入列表資料."));
    empty->printActionExecute();
    changeLayout([](DeliverySetup& d) { d.page.row = 0; });
    auto form = noteOfLines(3);
    runner.expectMessage(QStringLiteral("「行數」必須是 1 至 127 的整數."));
    form->printActionExecute();
    EXPECT_TRUE(printers.jobs.empty());
}

class DeliveryTemplate : public DeliveryPrint {
  protected:
    void SetUp() override {
        DeliveryPrint::SetUp();
        changeSetting([](Setting& s) { s.receiptType = receiptExcel; });
        templatePath = QDir(folder.path()).filePath(QStringLiteral("delivery.xlsx"));
        Workbook book;
        book.setText(1, 1, 1, "送貨單");
        book.save(templatePath.toStdString());
        templateBytes = workbookfakes::fileBytes(templatePath.toStdString());
        dbCursor<ExcelFormat> maps(dbAnyCursor::dbCursorForUpdate);
        ASSERT_EQ(maps.select(), 1);
        ExcelFormat& map = *maps.get();
        fillDefaultExcelFormat(map, texts, templatePath.toStdString());
        const std::pair<char* ExcelFormat::*, const char*> cells[] = {
            {&ExcelFormat::productId, "A"}, {&ExcelFormat::productName, "B"}, {&ExcelFormat::unit, "C"},
            {&ExcelFormat::quantity, "D"},  {&ExcelFormat::price, "E"},       {&ExcelFormat::amount, "F"},
            {&ExcelFormat::discount, "G"},  {&ExcelFormat::discountRate, "H"}, {&ExcelFormat::page, "H2"},
            {&ExcelFormat::telephone, "B3"}, {&ExcelFormat::balance, "B4"},   {&ExcelFormat::date, "B5"}};
        for (const auto& [field, cell] : cells) map.*field = texts.add(cell);
        map.startLine = 12;
        map.endLine = 21;
        maps.update();
        database.commit();
    }
    // A cell of printed sheet page (from 0), as the printed copy held it.
    QString cellOf(size_t page, const char* column, int row) const {
        if (page >= system.inputs.size()) return QStringLiteral("<no page>");
        const std::string printed = QDir(folder.path()).filePath("printed.xlsx").toStdString();
        std::ofstream(printed, std::ios::binary) << system.inputs[page];
        return QString::fromStdString(Workbook::open(printed).cellText(1, column[0] - 64, row));
    }

    QString templatePath;
    std::string templateBytes;
    workbookfakes::RecordingPrintSystem system;
    workbookfakes::PrintSystemInstalled installed{system};
};

TEST_F(DeliveryTemplate, PagesOfTheItemBlockOnACopy) {
    auto form = noteOfLines(25);
    form->printActionExecute();
    ASSERT_EQ(system.jobs.size(), 3u);
    EXPECT_EQ(system.jobs[0].printer, "") << "the current printer, not the sale receipt's";
    for (size_t p = 0; p < 3; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(cellOf(p, "H", 2), QString::number(p + 1));
        EXPECT_EQ(cellOf(p, "A", 12), code(int(p) * 10 + 1));
        EXPECT_EQ(cellOf(p, "B", 3), "0212345678") << "the leading 0 kept";
        EXPECT_EQ(cellOf(p, "B", 4), "2,000.00");
        EXPECT_EQ(cellOf(p, "B", 5), dateText(form->transDate->date()) + " 時段: " + form->period->currentText());
    }
    EXPECT_EQ(cellOf(0, "H", 13), "25.0%") << "200 charged 150";
    EXPECT_EQ(cellOf(0, "H", 12), "0%");
    EXPECT_EQ(cellOf(2, "A", 16), code(25));
    for (int row = 17; row <= 21; ++row)
        for (const char* column : {"A", "B", "C", "D", "E", "F", "G", "H"})
            EXPECT_EQ(cellOf(2, column, row), "") << column << row;
    EXPECT_EQ(workbookfakes::fileBytes(templatePath.toStdString()), templateBytes);
}

TEST_F(DeliveryTemplate, MissingTemplateOrBlockIsSaid) {
    QFile::remove(templatePath);
    auto form = noteOfLines(3);
    runner.expectMessage(QStringLiteral("找不到 Excel 格式檔案."));
    form->printActionExecute();
    {
        Workbook book;
        book.save(templatePath.toStdString());
        dbCursor<ExcelFormat> maps(dbAnyCursor::dbCursorForUpdate);
        ASSERT_EQ(maps.select(), 1);
        maps.get()->endLine = 11;
        maps.update();
    }
    runner.expectMessage(QStringLiteral("Excel 格式的貨品開始行和結束行錯誤, 不能列印."));
    form->printActionExecute();
    EXPECT_TRUE(system.jobs.empty());
}

}  // namespace
