// Tests of the A4 receipt window and of the layout frame it is built on: the layout through
// the window and the record and back (texts, fonts, colours, logo, table widths, page size,
// printer, options), A4 pages drawn from a sale's line grid as recorded on the page in
// millimetres (rows per page, page breaks, Chinese text, rules), the sample receipt with
// its totals, printing, the settings window's button and the help page.
#include "layoutfixture.h"

#include "defaultlayouts.h"
#include "firstrun.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <cmath>

#include "excelformatform.h"
#include "receiptform.h"
#include "settingform.h"
#include "ui/action.h"
#include "ui/filedialogs.h"

namespace receiptFormTest {

using layoutTest::bytesOf;
using layoutTest::columnWidthsOf;
using layoutTest::countOf;
using layoutTest::lineOps;
using layoutTest::textOp;

double mm(double px) { return px * 25.4 / 96; }
const double rowMm = mm(20);  // the design row height
// The design column widths in millimetres and their left edges from the table's corner.
const double widthMm[] = {mm(130), mm(205), mm(60), mm(60), mm(85), mm(85), mm(85)};
double columnLeft(int column) {
    double x = 10;
    for (int c = 0; c < column; ++c) x += widthMm[c];
    return x;
}

class A4Receipt : public layoutTest::LayoutShop {
  protected:
    // The sale screen's line grid with `lines` lines: ID, code, name, unit, quantity, unit
    // price, amount, net amount, discount, discount text, category.
    static void fillSaleGrid(StringGrid& grid, int lines) {
        grid.setColCount(11);
        grid.setRowCount(1);
        grid.setRowCells(0, {"ID", "貨品條碼", "貨品名稱", "單位", "數量", "單價", "總金額", "實收",
                             "折扣", "折扣率", "貨品類別"});
        for (int i = 1; i <= lines; ++i)
            grid.appendRow({QString::number(i), QStringLiteral("P%1").arg(i),
                            QStringLiteral("特級香片茶葉 %1").arg(i), "盒", "2", "120.00", "240.00",
                            "216.00", "24.00", "10", "茶"});
    }

    // The width of text in mm truncated, as the right-aligned lines use it.
    static double wholeWidth(const PrintOp& op) { return std::trunc(op.rect.width() + 1e-9); }
};

// The window through the record and back: the design values on an empty database with the
// ColWidth rows of grid 0 created; every kind of box edited, a logo from a bitmap and a
// table font chosen; the close inserts the record, writes the table's widths into columns 1
// to 7 only and commits; unchanged fonts and colours stay byte for byte; a second
// close updates the same record.
TEST_F(A4Receipt, LayoutThroughTheWindowAndTheRecord) {
    QImage red(40, 20, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(pathOf("logo.bmp"), "BMP"));

    ReceiptSetup design;
    zenkaBuffer designTexts;
    fillDefaultReceiptSetup(design, designTexts, 1);

    runner.expect<TReceiptForm>([&](TReceiptForm& form) {
        EXPECT_EQ(form.windowTitle(), "收據設定");
        EXPECT_EQ(form.chinese->text(), "翠鳶科技公司");
        EXPECT_EQ(form.chineseLeft->text(), "85");
        EXPECT_EQ(form.title->text(), "收據");
        EXPECT_EQ(form.titleLeft->text(), "100");
        EXPECT_EQ(form.footLeft->text(), "10");
        EXPECT_EQ(form.footTop->text(), "110");
        EXPECT_EQ(form.foot->toPlainText().split('\n').size(), 4);
        EXPECT_EQ(form.pageHeight->text(), "145");
        EXPECT_EQ(form.pageWidth->text(), "210");
        EXPECT_EQ(form.row->text(), "10");
        EXPECT_EQ(form.printer->currentIndex(), 1);
        EXPECT_TRUE(form.printMethod->isChecked());
        EXPECT_TRUE(form.fixedRow->isChecked());
        EXPECT_FALSE(form.printBox->isChecked());
        EXPECT_TRUE(form.isChinese->isChecked());
        EXPECT_EQ(form.GmPreview1->zoom(), 60);

        form.chinese->setText("新店名");
        form.english->setText("New Shop");
        form.address->setPlainText("九龍彌敦道 1 號\n電話: 2345 6789\n傳真: 2345 6790");
        form.addressTop->setText("-3");
        form.foot->setPlainText("多謝惠顧");
        form.title->setText("發票");
        form.titleTop->setText("33");
        form.tableLeft->setText("12");
        form.row->setText("127");
        form.tableHeight->setText("24");
        form.pageHeight->setText("297");
        form.pageWidth->setText("210.5");
        form.printer->setCurrentIndex(0);
        form.printMethod->setChecked(false);
        form.printBorder->setChecked(true);
        form.fixedRow->setChecked(false);
        form.printBox->setChecked(true);
        form.isEnglish->setChecked(true);
        form.imageTop->setText("7");
        form.table->setColWidth(1, 200);
        form.table->setColWidth(6, 90);

        runner.expect<FileDialog>([&](FileDialog& dialog) {
            dialog.FileName = pathOf("logo.bmp");
            dialog.setModalResult(mrOk);
        });
        form.imageButton->click();
        ASSERT_EQ(form.logo.size(), QSize(40, 20));
        const PrintOp* picture = nullptr;
        for (const PrintOp& op : form.GmPreview1->pageOps(0))
            if (op.kind == PrintOpKind::picture) picture = &op;
        ASSERT_NE(picture, nullptr) << "the sample is drawn again with the logo";
        EXPECT_NEAR(picture->rect.left(), 10, 1e-9);
        EXPECT_NEAR(picture->rect.top(), 7, 1e-9);
        EXPECT_NEAR(picture->rect.width(), mm(20), 1e-9) << "at half its natural size";

        runner.expect<FontDialog>([](FontDialog& dialog) {
            QFont chosen("DejaVu Sans");
            chosen.setPixelSize(15);
            chosen.setItalic(true);
            dialog.Font = chosen;
            dialog.setModalResult(mrOk);
        });
        form.tableFont->click();
        EXPECT_EQ(form.table->font().family(), "DejaVu Sans");
        form.exitAction->execute();
    });
    {
        ColWidth other;
        other.type = gridSaleLines;
        for (int col : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}) {
            other.col = int8_t(col);
            other.width = int16_t(col >= 8 ? 11 * col : 50);
            insert(other);
        }
        TReceiptForm form(nullptr);
        EXPECT_EQ(form.table->colWidth(0), 50) << "the widths of ColWidth column 1 on";
        form.refreshClick();
        form.showModal();
    }
    ASSERT_EQ(countOf<ReceiptSetup>(), 1);
    {
        dbCursor<ReceiptSetup> stored;
        stored.select();
        const ReceiptSetup& r = *stored.first();
        const PageLayout& p = r.page;
        EXPECT_STREQ(p.chinese, "新店名");
        EXPECT_STREQ(p.english, "New Shop");
        EXPECT_STREQ(p.address, "九龍彌敦道 1 號\n電話: 2345 6789\n傳真: 2345 6790");
        EXPECT_EQ(p.addressTop, -3);
        EXPECT_STREQ(p.foot, "多謝惠顧");
        EXPECT_STREQ(p.title, "發票");
        EXPECT_EQ(p.titleTop, 33);
        EXPECT_EQ(p.titleLeft, 100);
        EXPECT_EQ(p.tableLeft, 12);
        EXPECT_EQ(p.row, 127);
        EXPECT_EQ(p.tableHeight, 24);
        EXPECT_FLOAT_EQ(p.pageHeight, 297);
        EXPECT_FLOAT_EQ(p.pageWidth, 210.5f);
        EXPECT_EQ(p.printer, 0);
        EXPECT_EQ(p.imageTop, 7);
        EXPECT_FALSE(r.printMethod);
        EXPECT_TRUE(r.printEmployee);
        EXPECT_TRUE(r.printBorder);
        EXPECT_FALSE(r.fixedRow);
        EXPECT_TRUE(r.printBox);
        EXPECT_FALSE(r.isChinese);
        QImage logo;
        ASSERT_TRUE(logo.loadFromData(bytesOf(p.image), "JPEG")) << "the logo is stored as JPEG";
        EXPECT_EQ(logo.size(), QSize(40, 20));

        EXPECT_EQ(bytesOf(p.chineseFont), bytesOf(design.page.chineseFont));
        EXPECT_EQ(bytesOf(p.addressFont), bytesOf(design.page.addressFont));
        EXPECT_EQ(bytesOf(p.footFont), bytesOf(design.page.footFont));
        EXPECT_EQ(bytesOf(p.titleFont), bytesOf(design.page.titleFont));
        const auto table = LOGFONT::fromBytes(p.tableFont.elements(), p.tableFont.length());
        ASSERT_TRUE(table);
        EXPECT_STREQ(table->lfFaceName, "DejaVu Sans");
        EXPECT_EQ(table->lfHeight, -15);
        EXPECT_EQ(table->lfItalic, 1);
        for (int32_t color : {p.chineseColor, p.englishColor, p.addressColor, p.footColor,
                              p.titleColor, p.tableColor})
            EXPECT_EQ(color, windowTextColor);

        EXPECT_EQ(columnWidthsOf(0), (std::vector<int>{50, 50, 200, 50, 50, 50, 50, 90, 88, 99, 110}))
            << "columns 1 to 7 written, the sale grid's own columns 0 and 8-10 kept";
    }

    // Opened again with a colour of its own stored: the layout in the boxes, the colour on
    // the page and back into the record; closing updates the one record.
    {
        dbCursor<ReceiptSetup> stored(dbAnyCursor::dbCursorForUpdate);
        stored.select();
        stored.first()->page.titleColor = 0x000000ff;  // red, as a Windows colour value
        stored.update();
    }
    runner.expect<TReceiptForm>([&](TReceiptForm& form) {
        EXPECT_EQ(form.address->toPlainText().split('\n').size(), 3);
        EXPECT_EQ(form.pageWidth->text(), "210.5");
        EXPECT_EQ(form.row->text(), "127");
        EXPECT_EQ(form.printer->currentIndex(), 0);
        EXPECT_TRUE(form.isEnglish->isChecked());
        EXPECT_TRUE(form.printBox->isChecked());
        EXPECT_EQ(form.logo.size(), QSize(40, 20));
        EXPECT_EQ(form.table->colWidth(1), 200);
        form.refreshClick();
        const PrintOp* title = textOp(form.GmPreview1->pageOps(0), "發票");
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->textColor, QColor(Qt::red));
        form.deleteImageButton->click();
        EXPECT_TRUE(form.logo.isNull());
        form.close();
    });
    {
        TReceiptForm form(nullptr);
        form.showModal();
    }
    ASSERT_EQ(countOf<ReceiptSetup>(), 1);
    {
        dbCursor<ReceiptSetup> stored;
        stored.select();
        EXPECT_EQ(stored.first()->page.titleColor, 0x000000ff);
        EXPECT_EQ(stored.first()->page.image.length(), 0u);
    }
    // Closing commits: a later cancel elsewhere does not take the layout back.
    database.rollback();
    EXPECT_EQ(countOf<ReceiptSetup>(), 1);
    EXPECT_EQ(countOf<ColWidth>(), 11);
}

// On an empty grid 0 the window creates its rows: column 0 at 1 and columns 1 to 7 at the
// design widths; the printing road leaves nothing else behind.
TEST_F(A4Receipt, ColumnWidthRowsCreatedOnce) {
    { TReceiptForm form(nullptr); }
    EXPECT_EQ(columnWidthsOf(0), (std::vector<int>{1, 130, 205, 60, 60, 85, 85, 85}));
    { TReceiptForm again(nullptr); }
    EXPECT_EQ(countOf<ColWidth>(), 8);
    EXPECT_EQ(countOf<ReceiptSetup>(), 0);
}

// A box that does not hold a number its field takes keeps the window open with a message
// naming it and stores nothing; the sample is refused the same way; once mended, the close
// stores.
TEST_F(A4Receipt, BadNumberKeepsTheWindowOpen) {
    struct Case {
        QLineEdit* DocumentLayoutForm::*box;
        const char* text;
        const char* message;
    } cases[] = {
        {&DocumentLayoutForm::row, "0", "「行數」必須是 1 至 127 的整數."},
        {&DocumentLayoutForm::row, "128", "「行數」必須是 1 至 127 的整數."},
        {&DocumentLayoutForm::tableHeight, "2O", "「行高」必須是 1 至 32767 的整數."},
        {&DocumentLayoutForm::chineseTop, "70000", "「公司名稱 (中) 直」必須是 -32768 至 32767 的整數."},
        {&DocumentLayoutForm::pageHeight, "abc", "「紙張高度」必須是大於 0 而不超過 2000 的數字."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        runner.expect<TReceiptForm>([&](TReceiptForm& form) {
            (form.*c.box)->setText(c.text);
            runner.expectMessage(c.message);
            form.exitAction->execute();
            EXPECT_TRUE(form.isVisible());
            EXPECT_EQ(countOf<ReceiptSetup>(), 0);
            runner.expectMessage(c.message);
            form.printAction->execute();
            EXPECT_TRUE(printers.jobs.empty());
            (form.*c.box)->setText("12");
            form.exitAction->execute();
        });
        TReceiptForm form(nullptr);
        form.showModal();
        EXPECT_EQ(countOf<ReceiptSetup>(), 1);
        dbCursor<ReceiptSetup> stored(dbAnyCursor::dbCursorForUpdate);
        stored.select();
        stored.removeSelection();
        database.commit();
    }
}

// One page from the sale's line grid on the design layout, in millimetres: the header
// texts, the foot with the remark marker, the title, the table of exactly row + 1 rows
// (4 lines filled, 6 empty) at its column widths, Chinese text in the Chinese face, the
// customer, date and number lines, and the bottom of the last row for the caller's totals.
TEST_F(A4Receipt, PageFromTheSaleGrid) {
    StringGrid sale;
    fillSaleGrid(sale, 4);
    TReceiptForm form(nullptr);
    form.drawReceipt(sale, "陳小姐", "2026/03/05", "1001", false);

    ASSERT_EQ(form.table->rowCount(), 11);
    EXPECT_EQ(form.table->rowCells(0),
              QStringList({"貨品條碼", "貨品名稱", "", "數量", "單價", "總金額", "實收"}))
        << "column 2 takes the shop's word for unit, none without settings";
    EXPECT_EQ(form.table->rowCells(4),
              QStringList({"P4", "特級香片茶葉 4", "盒", "2", "120.00", "240.00", "216.00"}));
    for (int r = 5; r <= 10; ++r) EXPECT_EQ(form.table->rowCells(r), QStringList(7, "")) << r;
    EXPECT_EQ(form.table->fixedRows(), 1);

    ASSERT_EQ(form.GmPreview1->pageCount(), 1);
    EXPECT_EQ(form.GmPreview1->paperSize(), QSizeF(210, 145));
    const auto& ops = form.GmPreview1->pageOps(0);
    EXPECT_TEXT_AT(ops, "翠鳶科技公司", 85, 10);
    EXPECT_TEXT_AT(ops, "Zenka Technology Company", 70, 17);
    EXPECT_TEXT_AT(ops, "收據", 100, 35);
    EXPECT_TEXT_AT(ops, "顧客注意事項:", 10, 110);
    EXPECT_TEXT_AT(ops, "(3) 本公司保留拒絕退換個別貨品之權利", 10, 122);
    EXPECT_TEXT_AT(ops, " *** 備註 ***", 10, 126);
    EXPECT_DOUBLE_EQ(form.remarkLineTop(0), 130);
    EXPECT_EQ(textOp(ops, "顧客注意事項:")->font.family(), "Noto Sans CJK TC");

    // Cells: code left-aligned in column 0, amounts right-aligned, row r at 50 + r rows.
    const PrintOp* code = textOp(ops, "P4");
    ASSERT_NE(code, nullptr);
    EXPECT_NEAR(code->rect.left(), columnLeft(0), 1e-6);
    EXPECT_NEAR(code->rect.top(), 50 + 4 * rowMm, 1e-6);
    EXPECT_NEAR(code->rect.height(), rowMm, 1e-6);
    EXPECT_EQ(code->alignment, Qt::AlignLeft | Qt::AlignVCenter);
    const PrintOp* name = textOp(ops, "特級香片茶葉 4");
    ASSERT_NE(name, nullptr);
    EXPECT_NEAR(name->rect.left(), columnLeft(1), 1e-6);
    EXPECT_NEAR(name->rect.width(), widthMm[1], 1e-6);
    EXPECT_EQ(name->font.family(), "Noto Sans CJK TC");
    EXPECT_NEAR(name->font.pointSizeF(), 13 * 0.75, 1e-6) << "the table font, 13 px";
    const PrintOp* net = textOp(ops, "216.00");
    ASSERT_NE(net, nullptr);
    EXPECT_NEAR(net->rect.left(), columnLeft(6), 1e-6);
    EXPECT_EQ(net->alignment, Qt::AlignRight | Qt::AlignVCenter);
    const PrintOp* caption = textOp(ops, "實收");
    ASSERT_NE(caption, nullptr);
    EXPECT_NEAR(caption->rect.top(), 50, 1e-6);
    EXPECT_NE(caption->brush.color(), QColor(Qt::white)) << "the shaded caption row";
    EXPECT_EQ(net->brush.color(), QColor(Qt::white));

    EXPECT_EQ(form.tableLeftMm, 10);
    EXPECT_EQ(form.tableTopMm, 50);
    EXPECT_EQ(form.lastRowBottom, std::lround((50 + 11 * rowMm) * 100));

    // The lines above the table: the customer from the table's left, date and number
    // ending 10 mm from the page's right edge.
    EXPECT_TEXT_AT(ops, "客戶: 陳小姐", 10, 40);
    const PrintOp* date = textOp(ops, "日期: 2026/03/05");
    ASSERT_NE(date, nullptr);
    EXPECT_NEAR(date->rect.left(), 200 - wholeWidth(*date), 1e-6);
    EXPECT_NEAR(date->rect.top(), 35, 1e-6);
    const PrintOp* number = textOp(ops, "銷售編號: 1001");
    ASSERT_NE(number, nullptr);
    EXPECT_NEAR(number->rect.left(), 200 - wholeWidth(*number), 1e-6);
    EXPECT_NEAR(number->rect.top(), 40, 1e-6);
    EXPECT_NEAR(number->font.pointSizeF(), 12, 1e-9);
    EXPECT_EQ(form.GmPreview1->canvas().font().pointSizeF(), 12) << "left for the caller";
    EXPECT_FALSE(form.GmPreview1->canvas().font().bold());
    EXPECT_EQ(countOf<ReceiptSetup>(), 0) << "drawing stores nothing";
}

// A sale paged as the receipt printing does it: ten lines a page from a grid of the page's
// lines; the last page's rows beyond the sale stay empty, and each page goes to the chosen
// printer on the layout's paper.
TEST_F(A4Receipt, PagesOfALongSale) {
    StringGrid sale;
    fillSaleGrid(sale, 25);
    TReceiptForm form(nullptr);
    const int n = form.lineCount();
    ASSERT_EQ(n, 10);
    StringGrid page;
    page.setColCount(sale.colCount());
    for (int start = 1; start < sale.rowCount(); start += n) {
        page.setRowCount(1);
        for (int r = start; r < sale.rowCount(); ++r) page.appendRow(sale.rowCells(r));
        form.drawReceipt(start == 1 ? sale : page, "", "2026/03/05",
                         QStringLiteral("1001 (頁: %1/3)").arg((start - 1) / n + 1), false);
        ASSERT_TRUE(form.printReceipt());
    }
    ASSERT_EQ(printers.jobs.size(), 3u);
    EXPECT_EQ(form.table->cell(1, 5), "特級香片茶葉 25");
    EXPECT_EQ(form.table->cell(1, 6), "");
    for (int p = 0; p < 3; ++p) {
        const auto& job = printers.jobs[p];
        EXPECT_EQ(job.printer, 1);
        EXPECT_EQ(job.paper, QSizeF(210, 145));
        EXPECT_NE(textOp(job.ops, QStringLiteral("特級香片茶葉 %1").arg(p * 10 + 1)), nullptr) << p;
        EXPECT_EQ(textOp(job.ops, QStringLiteral("特級香片茶葉 %1").arg(p * 10 + 11)), nullptr) << p;
        EXPECT_NE(textOp(job.ops, QStringLiteral("銷售編號: 1001 (頁: %1/3)").arg(p + 1)), nullptr);
    }
}

// A table longer than the page continues on a further page at the page's top, without its
// captions again; lastRowBottom is on the last page.
TEST_F(A4Receipt, TableBreaksOntoAFurtherPage) {
    StringGrid sale;
    fillSaleGrid(sale, 25);
    TReceiptForm form(nullptr);
    form.row->setText("25");
    form.drawReceipt(sale, "", "", "", false);
    ASSERT_EQ(form.GmPreview1->pageCount(), 2);
    // 50 mm + rows up to 10 mm above the 145 mm page's bottom: the caption row and 15 lines.
    const int firstPageRows = int((145 - 10 - 50) / rowMm);
    const QString lastOnFirst = QStringLiteral("P%1").arg(firstPageRows - 1);
    const QString firstOnSecond = QStringLiteral("P%1").arg(firstPageRows);
    EXPECT_NE(textOp(form.GmPreview1->pageOps(0), lastOnFirst), nullptr);
    const PrintOp* next = textOp(form.GmPreview1->pageOps(1), firstOnSecond);
    ASSERT_NE(next, nullptr);
    EXPECT_NEAR(next->rect.top(), 0, 1e-9);
    EXPECT_EQ(textOp(form.GmPreview1->pageOps(1), "貨品條碼"), nullptr);
    EXPECT_EQ(form.lastRowBottom,
              std::lround((26 - firstPageRows) * rowMm * 100));
}

// The rules of the table: none, a frame with the captions underlined, or every cell boxed
// (the frame not consulted then); the text boxes outlined only when boxed.
TEST_F(A4Receipt, TableRules) {
    StringGrid sale;
    fillSaleGrid(sale, 2);
    const double left = 10, top = 50, right = columnLeft(7), bottom = 50 + 11 * rowMm;
    struct Case {
        const char* name;
        bool box, border;
        size_t lines;
    } cases[] = {
        {"plain", false, false, 0},
        {"frame", false, true, 7 + 7 + 7 + 11 + 11},
        {"boxes", true, false, 7 + 7 + 7 + 77 * 2},
        {"both", true, true, 7 + 7 + 7 + 77 * 2},
    };
    TReceiptForm form(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        form.printBox->setChecked(c.box);
        form.printBorder->setChecked(c.border);
        form.drawReceipt(sale, "", "", "", false);
        const auto& ops = form.GmPreview1->pageOps(0);
        const std::vector<QLineF> lines = lineOps(ops);
        EXPECT_EQ(lines.size(), c.lines);
        for (const QLineF& line : lines) {
            EXPECT_GE(std::min(line.x1(), line.x2()), left - 1e-6);
            EXPECT_LE(std::max(line.x1(), line.x2()), right + 1e-6);
            EXPECT_GE(std::min(line.y1(), line.y2()), top - 1e-6);
            EXPECT_LE(std::max(line.y1(), line.y2()), bottom + 1e-6);
        }
        if (c.border && !c.box) {
            int verticals = 0;
            for (const QLineF& line : lines)
                if (line.x1() == line.x2()) {
                    ++verticals;
                    EXPECT_TRUE(std::abs(line.x1() - left) < 1e-6 ||
                                std::abs(line.x1() - right) < 1e-6);
                }
            EXPECT_EQ(verticals, 22);
        }
        const PrintOp* cell = textOp(ops, "P1");
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->pen.style(), c.box ? Qt::SolidLine : Qt::NoPen);
    }
}

// The English receipt: English captions, the code column 70 px whatever its width, the
// English header lines; a voided sale's title is marked in Chinese in both languages; the
// foot and its marker are left out with a foot top of 0; no shading without fixedRow.
TEST_F(A4Receipt, EnglishAndVoidedReceipt) {
    StringGrid sale;
    fillSaleGrid(sale, 1);
    TReceiptForm form(nullptr);
    form.isEnglish->setChecked(true);
    form.table->setColWidth(0, 120);
    form.footTop->setText("0");
    form.fixedRow->setChecked(false);
    form.drawReceipt(sale, "Mary", "2026/03/05", "77", true);
    EXPECT_EQ(form.table->rowCells(0),
              QStringList({"Barcode", "Item", "Unit", "Qty", "Price", "Amount", "Total"}));
    EXPECT_EQ(form.table->colWidth(0), 70);
    EXPECT_EQ(form.table->fixedRows(), 0);
    const auto& ops = form.GmPreview1->pageOps(0);
    EXPECT_TEXT_AT(ops, "收據 (已取消)", 100, 35);
    EXPECT_TEXT_AT(ops, "Customer: Mary", 10, 40);
    EXPECT_NE(textOp(ops, "Date: 2026/03/05"), nullptr);
    EXPECT_NE(textOp(ops, "Invoice: 77"), nullptr);
    EXPECT_EQ(textOp(ops, "顧客注意事項:"), nullptr);
    EXPECT_EQ(textOp(ops, " *** 備註 ***"), nullptr);
    EXPECT_EQ(textOp(ops, "Barcode")->brush.color(), QColor(Qt::white));
}

// The sample receipt: two sample lines when the table has room (row 3, not row 2), the
// remark marker of the sample, and the totals block where the receipt printing puts the
// sale's totals, in both languages, with the payment and staff lines as ticked.
TEST_F(A4Receipt, SampleReceiptWithItsTotals) {
    TReceiptForm form(nullptr);
    form.row->setText("2");
    ASSERT_TRUE(form.refreshClick());
    EXPECT_EQ(form.table->rowCount(), 3);
    EXPECT_EQ(form.table->cell(0, 1), "");
    form.row->setText("3");
    ASSERT_TRUE(form.refreshClick());
    EXPECT_EQ(form.table->cell(1, 1), "翠鳶收銀系統軟件");
    EXPECT_EQ(form.table->rowCells(2).mid(3), QStringList({"3", "1000", "3000", "3000"}));

    form.row->setText("10");
    form.printEmployee->setChecked(false);
    ASSERT_TRUE(form.refreshClick());
    {
        const auto& ops = form.GmPreview1->pageOps(0);
        EXPECT_TEXT_AT(ops, " *** 之後會列印銷售備註 ***", 10, 126);
        EXPECT_TEXT_AT(ops, "日期: 20/12/2002", 200 - wholeWidth(*textOp(ops, "日期: 20/12/2002")), 35);
        const double y0 = std::trunc(50 + 11 * rowMm) + 5;
        EXPECT_TEXT_AT(ops, "總額:", 170, y0);
        EXPECT_TEXT_AT(ops, "收取:", 170, y0 + 5);
        EXPECT_TEXT_AT(ops, "找贖:", 170, y0 + 10);
        const PrintOp* total = textOp(ops, "4000.00");
        ASSERT_NE(total, nullptr);
        EXPECT_NEAR(total->rect.left(), 200 - wholeWidth(*total), 1e-6);
        EXPECT_TRUE(total->font.bold());
        EXPECT_TEXT_AT(ops, "總數量: 5", 130, y0);
        EXPECT_FALSE(textOp(ops, "總數量: 5")->font.bold());
        EXPECT_TEXT_AT(ops, "付款方式: 現金", 130, y0 + 5);
        EXPECT_EQ(textOp(ops, "經手人: 李小明"), nullptr);
    }

    // "英文" draws again at once; the labels move 10 mm to the left.
    form.printMethod->setChecked(false);
    form.printEmployee->setChecked(true);
    form.isEnglish->click();
    {
        const auto& ops = form.GmPreview1->pageOps(0);
        const double y0 = std::trunc(50 + 11 * rowMm) + 5;
        EXPECT_TEXT_AT(ops, "Total:", 160, y0);
        EXPECT_TEXT_AT(ops, "Change:", 160, y0 + 10);
        EXPECT_TEXT_AT(ops, "Quantity: 5", 120, y0);
        EXPECT_TEXT_AT(ops, "Staff: Mary Lee", 120, y0 + 5);
        EXPECT_NE(textOp(ops, "Invoice: 123456"), nullptr);
        EXPECT_NE(textOp(ops, "Item"), nullptr);
    }
}

// "列印" draws the sample again and hands it to the chosen printer on the layout's paper;
// 297 x 210 is A4; a printer that does not take the job says so.
TEST_F(A4Receipt, PrintTheSample) {
    TReceiptForm form(nullptr);
    form.printer->setCurrentIndex(0);
    form.printButton->click();
    ASSERT_EQ(printers.jobs.size(), 1u);
    EXPECT_EQ(printers.jobs[0].printer, 0);
    EXPECT_EQ(printers.jobs[0].paper, QSizeF(210, 145));
    EXPECT_NE(textOp(printers.jobs[0].ops, "總額:"), nullptr);

    form.pageHeight->setText("297");
    form.printButton->click();
    ASSERT_EQ(printers.jobs.size(), 2u);
    EXPECT_EQ(printers.jobs[1].paper, QSizeF(210, 297));
    EXPECT_TRUE(isA4PageText("297", "210"));
    EXPECT_FALSE(isA4PageText("297.0", "210"));

    printers.failure = "無法列印到列印機 Office.";
    runner.expectMessage("無法列印到列印機 Office.");
    EXPECT_FALSE(form.printReceipt());
}

// The keys of the window: F5 draws the sample, F8 and F9 zoom within 10 % and 200 % in
// steps of 10 from 60 %, F12 closes (and stores).
TEST_F(A4Receipt, Keys) {
    runner.expect<TReceiptForm>([](TReceiptForm& form) {
        EXPECT_EQ(form.updateButton->text(), "預覽收據");
        EXPECT_EQ(form.updateAction->caption(), "更新收據");
        form.title->setText("正式收據");
        QTest::keyClick(form.chinese, Qt::Key_F5);
        EXPECT_NE(textOp(form.GmPreview1->pageOps(0), "正式收據"), nullptr);
        QTest::keyClick(form.chinese, Qt::Key_F8);
        EXPECT_EQ(form.GmPreview1->zoom(), 70);
        for (int i = 0; i < 20; ++i) QTest::keyClick(form.chinese, Qt::Key_F8);
        EXPECT_EQ(form.GmPreview1->zoom(), 200);
        for (int i = 0; i < 25; ++i) QTest::keyClick(form.chinese, Qt::Key_F9);
        EXPECT_EQ(form.GmPreview1->zoom(), 10);
        QTest::keyClick(form.chinese, Qt::Key_F12);
    });
    TReceiptForm form(nullptr);
    form.showModal();
    ASSERT_EQ(countOf<ReceiptSetup>(), 1);
    dbCursor<ReceiptSetup> stored;
    stored.select();
    EXPECT_STREQ(stored.first()->page.title, "正式收據");
}

// The settings window's "A4  收據設定" opens the window with its sample drawn and the
// shop's word for unit over column 2; closing stores the layout; the help page opens when
// it exists.
TEST_F(A4Receipt, OpenedFromTheSettingsWindow) {
    ASSERT_TRUE(writeFirstRunRecords(database));
    database.commit();
    {
        dbCursor<ReceiptSetup> all(dbAnyCursor::dbCursorForUpdate);
        all.select();
        all.removeSelection();
    }
    TSettingForm settings(nullptr, database);
    runner.expect<TReceiptForm>([&](TReceiptForm& form) {
        const auto& ops = form.GmPreview1->pageOps(0);
        EXPECT_NE(textOp(ops, "總額:"), nullptr);
        EXPECT_NE(textOp(ops, "翠鳶科技公司"), nullptr);
        dbCursor<Setting> setting;
        setting.select();
        EXPECT_EQ(form.table->cell(2, 0), QString::fromUtf8(setting.get()->productUnit));

        runner.expectMessage(QStringLiteral("沒有安裝說明檔案: ") + pathOf("help/a4.htm"));
        form.helpButton->click();
        EXPECT_TRUE(env.opened.isEmpty());
        ASSERT_TRUE(QDir(base).mkpath("help"));
        ASSERT_TRUE(writeFile(pathOf("help/a4.htm"), "<html></html>"));
        form.helpAction->execute();
        EXPECT_EQ(env.opened, QStringList{pathOf("help/a4.htm")});
        form.close();
    });
    settings.a4Button->click();
    EXPECT_EQ(countOf<ReceiptSetup>(), 1);
}

// A layout stored when its window closes outlives a cancel in the next window the settings
// window opens: "取消" of the Excel cell map once rolled the whole open transaction back,
// the title changed a moment before with it.
TEST_F(A4Receipt, StoredLayoutSurvivesALaterCancel) {
    ASSERT_TRUE(writeFirstRunRecords(database));
    database.commit();
    {
        TSettingForm settings(nullptr, database);
        runner.expect<TReceiptForm>([](TReceiptForm& form) {
            form.title->setText("發票");
            form.close();
        });
        settings.a4Button->click();
        runner.expect<TExcelFormatForm>([](TExcelFormatForm& form) { form.cancelButton->click(); });
        settings.excelButton->click();
    }
    database.rollback();
    database.close();
    ASSERT_TRUE(database.open("Korvel"));
    dbCursor<ReceiptSetup> stored;
    ASSERT_EQ(stored.select(), 1);
    EXPECT_STREQ(stored.get()->page.title, "發票");
}

}  // namespace receiptFormTest
