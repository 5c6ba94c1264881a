// Tests of the quotation window: the layout through the window and the record and back (the
// options, the attention font, grid 0 shared with the sale screen), A4 quotation pages drawn
// from the quotation window's grids as recorded in millimetres (the attention lines, the
// remark heading, the cancelled title, the one rule under the captions, paging), the sample
// page and the settings window's button.
#include "layoutfixture.h"

#include "defaultlayouts.h"
#include "firstrun.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <cmath>

#include "quotationsetupform.h"
#include "settingform.h"
#include "ui/action.h"
#include "ui/filedialogs.h"

namespace quotationSetupFormTest {

using layoutTest::bytesOf;
using layoutTest::columnWidthsOf;
using layoutTest::countOf;
using layoutTest::lineOps;
using layoutTest::textOp;

const double rowMm = pixelsToMm(20);  // the design row height

class Quotation : public layoutTest::LayoutShop {
  protected:
    // The quotation window's item grid: ID, code, name, quantity, unit price, discount, net
    // price, amount, then columns that are not printed.
    static void fillQuotationGrid(StringGrid& grid, int lines) {
        grid.setColCount(10);
        grid.setRowCount(1);
        for (int i = 1; i <= lines; ++i)
            grid.appendRow({QString::number(i), QStringLiteral("Q%1").arg(i),
                            QStringLiteral("辦公椅 %1").arg(i), "2", "800", "10%", "720", "1440.00",
                            "x", "y"});
    }

    // Where a text ending at 190 mm with its width truncated starts.
    static void expectEndingAt190(const std::vector<PrintOp>& ops, const QString& text, double y) {
        const PrintOp* op = textOp(ops, text);
        ASSERT_NE(op, nullptr) << text.toStdString();
        EXPECT_NEAR(op->rect.left(), 190 - std::trunc(op->rect.width() + 1e-9), 1e-6);
        EXPECT_GE(op->rect.right(), 190 - 1e-9);
        EXPECT_LT(op->rect.right(), 191);
        EXPECT_NEAR(op->rect.top(), y, 1e-9);
    }
};

// The design values, grid 0 rows created for the whole sale-item grid when it has none, the
// options and an attention font through the close into the record; grid 0's columns 8 to
// 10 of the sale screen are neither applied nor changed; a second close updates the record.
TEST_F(Quotation, LayoutThroughTheWindowAndTheRecord) {
    { TQuotationSetupForm first(nullptr); }
    EXPECT_EQ(columnWidthsOf(0), (std::vector<int>{1, 130, 205, 60, 60, 85, 85, 85}));
    {
        ColWidth saleScreen;
        saleScreen.type = gridSaleLines;
        for (int col : {8, 9, 10}) {
            saleScreen.col = int8_t(col);
            saleScreen.width = int16_t(10 * col);
            insert(saleScreen);
        }
    }
    QuotationSetup design;
    zenkaBuffer designTexts;
    fillDefaultQuotationSetup(design, designTexts, 1);

    runner.expect<TQuotationSetupForm>([&](TQuotationSetupForm& form) {
        EXPECT_EQ(form.windowTitle(), "報價單設定");
        EXPECT_EQ(form.title->text(), "報價單");
        EXPECT_EQ(form.titleLeft->text(), "100");
        EXPECT_EQ(form.footLeft->text(), "10");
        EXPECT_EQ(form.table->colCount(), 7);
        for (QCheckBox* box :
             {form.printMethod, form.printEmployee, form.printRemark, form.printAddress})
            EXPECT_TRUE(box->isChecked());
        EXPECT_EQ(form.printAddress->text(), "列印地止");
        EXPECT_EQ(form.attn->font().pixelSize(), 16);
        EXPECT_EQ(form.updateButton->text(), "預覽收據");

        form.printMethod->setChecked(false);
        form.printAddress->setChecked(false);
        form.pageHeight->setText("297");
        form.table->setColWidth(6, 99);
        runner.expect<FontDialog>([](FontDialog& dialog) {
            QFont chosen("DejaVu Sans");
            chosen.setPixelSize(14);
            chosen.setBold(true);
            dialog.Font = chosen;
            dialog.setModalResult(mrOk);
        });
        form.attnFont->click();
        const PrintOp* to = textOp(form.GmPreview1->pageOps(0), "致: 陳大文");
        ASSERT_NE(to, nullptr) << "the sample drawn again";
        EXPECT_EQ(to->font.family(), "DejaVu Sans");
        QTest::keyClick(form.title, Qt::Key_F12);
    });
    ASSERT_TRUE(openQuotationSetup(nullptr));
    ASSERT_EQ(countOf<QuotationSetup>(), 1);
    {
        dbCursor<QuotationSetup> stored;
        stored.select();
        const QuotationSetup& r = *stored.first();
        EXPECT_FALSE(r.printMethod);
        EXPECT_TRUE(r.printEmployee);
        EXPECT_TRUE(r.printRemark);
        EXPECT_FALSE(r.printAddress);
        EXPECT_FLOAT_EQ(r.page.pageHeight, 297);
        EXPECT_STREQ(r.page.title, "報價單");
        EXPECT_EQ(bytesOf(r.page.tableFont), bytesOf(design.page.tableFont));
        const auto font = LOGFONT::fromBytes(r.attnFont.elements(), r.attnFont.length());
        ASSERT_TRUE(font);
        EXPECT_STREQ(font->lfFaceName, "DejaVu Sans");
        EXPECT_EQ(font->lfWeight, 700);
        EXPECT_EQ(r.attnColor, windowTextColor);
    }
    EXPECT_EQ(columnWidthsOf(0), (std::vector<int>{1, 130, 205, 60, 60, 85, 85, 99, 80, 90, 100}));

    runner.expect<TQuotationSetupForm>([&](TQuotationSetupForm& form) {
        EXPECT_FALSE(form.printMethod->isChecked());
        EXPECT_EQ(form.table->colWidth(6), 99);
        EXPECT_EQ(form.attentionFont().font().family(), "DejaVu Sans");
        form.printMethod->setChecked(true);
        form.close();
    });
    ASSERT_TRUE(openQuotationSetup(nullptr));
    ASSERT_EQ(countOf<QuotationSetup>(), 1);
    dbCursor<QuotationSetup> stored;
    stored.select();
    EXPECT_TRUE(stored.first()->printMethod);
}

// A quotation page: the table from the item grid's columns 1 to 7 with white captions, the
// amounts right-aligned, no cell outlines, column lines and one rule under the captions;
// the attention lines with the date and number ending at 190 mm; the remark heading after a
// four-line foot at 136 mm; the cancelled title.
TEST_F(Quotation, PageFromTheItemGrid) {
    StringGrid items;
    fillQuotationGrid(items, 3);
    TQuotationSetupForm form(nullptr);
    form.drawQuotationPage(items, "陳先生", "2345 6789", "2026/03/05", "Q1001", true);

    ASSERT_EQ(form.table->rowCount(), 11);
    EXPECT_EQ(form.table->fixedRows(), 0);
    EXPECT_EQ(form.table->rowCells(3),
              QStringList({"Q3", "辦公椅 3", "2", "800", "10%", "720", "1440.00"}));
    EXPECT_EQ(form.table->rowCells(4), QStringList(7, ""));

    const auto& ops = form.GmPreview1->pageOps(0);
    EXPECT_TEXT_AT(ops, "報價單 (Cancelled)", 100, 35);
    EXPECT_TEXT_AT(ops, "(3) 本公司保留拒絕退換個別貨品之權利", 10, 132);
    EXPECT_TEXT_AT(ops, " *** 備註 ***", 10, 136);
    EXPECT_DOUBLE_EQ(form.remarkLineTop(0), 140);
    EXPECT_EQ(textOp(ops, " *** 備註 ***")->font.pointSizeF(),
              textOp(ops, "顧客注意事項:")->font.pointSizeF());

    EXPECT_TEXT_AT(ops, "致: 陳先生", 10, 40);
    EXPECT_TEXT_AT(ops, "Tel/Fax: 2345 6789", 10, 45);
    expectEndingAt190(ops, "日期: 2026/03/05", 40);
    expectEndingAt190(ops, "報價編號: Q1001", 45);
    EXPECT_NEAR(textOp(ops, "致: 陳先生")->font.pointSizeF(), 16 * 0.75, 1e-6)
        << "the attention font, 16 px";

    const PrintOp* name = textOp(ops, "辦公椅 3");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->alignment, Qt::AlignLeft | Qt::AlignVCenter);
    EXPECT_EQ(name->pen.style(), Qt::NoPen);
    EXPECT_EQ(textOp(ops, "800")->alignment, Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_EQ(textOp(ops, "總金額")->brush.color(), QColor(Qt::white));

    // Rules: the grid's frame, six column lines, and the rule under the captions in seven
    // pieces; nothing between the item rows.
    const double top = 50, bottom = 50 + 11 * rowMm;
    int underCaptions = 0, between = 0;
    for (const QLineF& line : lineOps(ops)) {
        if (line.y1() != line.y2()) continue;
        if (std::abs(line.y1() - (top + rowMm)) < 1e-6)
            ++underCaptions;
        else if (std::abs(line.y1() - top) > 1e-6 && std::abs(line.y1() - bottom) > 1e-6)
            ++between;
    }
    EXPECT_EQ(underCaptions, 7);
    EXPECT_EQ(between, 0);
    EXPECT_EQ(lineOps(ops).size(), 4u + 6u + 7u);
    EXPECT_EQ(form.lastRowBottom, std::lround(bottom * 100));

    // Without printRemark no heading, whatever the foot.
    form.printRemark->setChecked(false);
    form.drawQuotationPage(items, "", "", "", "", false);
    EXPECT_EQ(textOp(form.GmPreview1->pageOps(0), " *** 備註 ***"), nullptr);
    EXPECT_NE(textOp(form.GmPreview1->pageOps(0), "報價單"), nullptr);
}

// A quotation paged as the quotation window does it, on a layout of 210 x 145 mm: previewed
// on that size, every page printed on A4 and the preview back on the layout's size.
TEST_F(Quotation, PagesPrintedOnA4) {
    StringGrid items;
    fillQuotationGrid(items, 14);
    TQuotationSetupForm form(nullptr);
    form.row->setText("6");
    StringGrid page;
    int printed = 0;
    for (int p = 1; printed < 14; ++p) {
        page.setColCount(items.colCount());
        page.setRowCount(1);
        for (int r = printed + 1; r < items.rowCount(); ++r) page.appendRow(items.rowCells(r));
        form.drawQuotationPage(printed == 0 ? items : page, "陳先生", "", "2026/03/05",
                               QStringLiteral("Q1001 (頁: %1/3)").arg(p), false);
        EXPECT_EQ(form.GmPreview1->paperSize(), QSizeF(210, 145));
        ASSERT_TRUE(form.printQuotationPage());
        EXPECT_EQ(form.GmPreview1->paperSize(), QSizeF(210, 145));
        printed += form.table->rowCount() - 1;
    }
    ASSERT_EQ(printers.jobs.size(), 3u);
    for (int p = 0; p < 3; ++p) {
        EXPECT_EQ(printers.jobs[p].paper, QSizeF(210, 297)) << p;
        EXPECT_NE(textOp(printers.jobs[p].ops, QStringLiteral("Q%1").arg(6 * p + 1)), nullptr);
        EXPECT_NE(
            textOp(printers.jobs[p].ops, QStringLiteral("報價編號: Q1001 (頁: %1/3)").arg(p + 1)),
            nullptr);
    }
    EXPECT_EQ(textOp(printers.jobs[2].ops, "Q15"), nullptr);
}

// The sample: silver captions, the address lines only with printAddress, the totals at
// 14 points bold ending at 160 and 190 mm, the payment and employee lines as ticked, the
// English remark heading; "列印" prints it on A4.
TEST_F(Quotation, SamplePage) {
    TQuotationSetupForm form(nullptr);
    ASSERT_TRUE(form.refreshClick());
    EXPECT_EQ(form.table->fixedRows(), 1);
    EXPECT_EQ(form.table->rowCells(1).last(), "1000");
    {
        const auto& ops = form.GmPreview1->pageOps(0);
        EXPECT_EQ(textOp(ops, "總金額")->brush.color(), QColor(0xc0, 0xc0, 0xc0));
        EXPECT_TEXT_AT(ops, "Quotation Name:", 10, 15);
        EXPECT_TEXT_AT(ops, "Address 4", 10, 35);
        EXPECT_TEXT_AT(ops, " *** Remark ***", 10, 136);
        const int y = form.lastRowBottom / 100 + 5;
        const PrintOp* quantity = textOp(ops, "數量:");
        ASSERT_NE(quantity, nullptr);
        EXPECT_NEAR(quantity->rect.left(), 160 - std::trunc(quantity->rect.width()), 1e-6);
        EXPECT_NEAR(quantity->rect.top(), y, 1e-9);
        EXPECT_TRUE(quantity->font.bold());
        EXPECT_NEAR(quantity->font.pointSizeF(), 14, 1e-9);
        expectEndingAt190(ops, "4000.00", y + 7);
        EXPECT_TEXT_AT(ops, "付款方式: Cash", 110, y + 12);
        EXPECT_TEXT_AT(ops, "負責員工: 李小明", 110, y + 17);
    }
    form.printAddress->click();
    form.printMethod->setChecked(false);
    ASSERT_TRUE(form.refreshClick());
    {
        const auto& ops = form.GmPreview1->pageOps(0);
        EXPECT_EQ(textOp(ops, "Quotation Name:"), nullptr);
        EXPECT_EQ(textOp(ops, "付款方式: Cash"), nullptr);
        EXPECT_TEXT_AT(ops, "負責員工: 李小明", 110, form.lastRowBottom / 100 + 17);
    }
    form.printButton->click();
    ASSERT_EQ(printers.jobs.size(), 1u);
    EXPECT_EQ(printers.jobs[0].paper, QSizeF(210, 297));
    EXPECT_EQ(form.GmPreview1->paperSize(), QSizeF(210, 145));
}

// The settings window's "報價單設定" opens the window with its sample; closing stores it.
TEST_F(Quotation, OpenedFromTheSettingsWindow) {
    ASSERT_TRUE(writeFirstRunRecords(database));
    database.commit();
    TSettingForm settings(nullptr, database);
    runner.expect<TQuotationSetupForm>([&](TQuotationSetupForm& form) {
        EXPECT_NE(textOp(form.GmPreview1->pageOps(0), "總額:"), nullptr);
        form.close();
    });
    settings.quotationButton->click();
    EXPECT_EQ(countOf<QuotationSetup>(), 1);
}

}  // namespace quotationSetupFormTest
