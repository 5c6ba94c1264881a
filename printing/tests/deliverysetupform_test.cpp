// Tests of the delivery-note window: the layout through the window and the record and back,
// pages drawn from the delivery window's item grid as recorded in millimetres (the header
// texts round the table's right edge, the receiver's signature, the deposit receipt and the
// receipt, paging), the sample page with the delivery window's block, and the settings
// window's button.
#include "layoutfixture.h"

#include "defaultlayouts.h"
#include "firstrun.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <cmath>

#include "deliverysetupform.h"
#include "settingform.h"
#include "ui/action.h"

namespace deliverySetupFormTest {

using layoutTest::bytesOf;
using layoutTest::columnWidthsOf;
using layoutTest::countOf;
using layoutTest::lineOps;
using layoutTest::textOp;

const double rowMm = pixelsToMm(20);  // the design row height
// With the design widths (455 px) and tableLeft 10 the table ends at 130 mm.
constexpr int tableRight = 130;

class DeliveryNote : public layoutTest::LayoutShop {
  protected:
    // The delivery window's item grid: ID, code, name, unit, quantity, unit price, amount,
    // amount received.
    static void fillDeliveryGrid(StringGrid& grid, int lines, int from = 1) {
        grid.setColCount(8);
        grid.setRowCount(1);
        for (int i = from; i < from + lines; ++i)
            grid.appendRow({QString::number(i), QStringLiteral("D%1").arg(i),
                            QStringLiteral("雙人床褥 %1").arg(i), "張", QString::number(i),
                            "900.00", "900.00", QStringLiteral("%1.00").arg(100 * i)});
    }

    // The horizontal line from x1 to x2 mm, null when none.
    static const QLineF* horizontal(const std::vector<QLineF>& lines, double x1, double x2) {
        for (const QLineF& line : lines)
            if (line.y1() == line.y2() && std::abs(line.x1() - x1) < 1e-6 &&
                std::abs(line.x2() - x2) < 1e-6)
                return &line;
        return nullptr;
    }
};

// The design values on an empty database with grid 12 created, edits stored by the close
// (Esc) and committed, the widths of columns 1 to 4 written back, and the record loaded
// again and updated by a second close.
TEST_F(DeliveryNote, LayoutThroughTheWindowAndTheRecord) {
    DeliverySetup design;
    zenkaBuffer designTexts;
    fillDefaultDeliverySetup(design, designTexts, 1);

    runner.expect<TDeliverySetupForm>([&](TDeliverySetupForm& form) {
        EXPECT_EQ(form.windowTitle(), "送貨單設定");
        EXPECT_EQ(form.title->text(), "送貨單");
        EXPECT_EQ(form.titleLeft->text(), "95");
        EXPECT_EQ(form.footLeft->text(), "100");
        EXPECT_EQ(form.footTop->text(), "120");
        EXPECT_EQ(form.row->text(), "10");
        EXPECT_EQ(form.table->rowCells(0), QStringList({"貨號", "貨品名稱", "數量", "金額"}));
        EXPECT_EQ(form.table->font().family(), "Arial");
        EXPECT_EQ(form.GmPreview1->zoom(), 70);
        EXPECT_EQ(form.zoomInButton->text(), "放大");
        EXPECT_EQ(form.cCancel->toolTip(), "退出這個視窗");

        form.title->setText("送貨及安裝單");
        form.footTop->setText("0");
        form.tableTop->setText("55");
        form.row->setText("6");
        form.pageHeight->setText("297");
        form.printer->setCurrentIndex(0);
        form.table->setColWidth(1, 300);
        QTest::keyClick(form.title, Qt::Key_F6);
        EXPECT_EQ(form.GmPreview1->zoom(), 80);
        QTest::keyClick(form.title, Qt::Key_Escape);
    });
    {
        TDeliverySetupForm form(nullptr);
        EXPECT_EQ(columnWidthsOf(12), (std::vector<int>{1, 110, 225, 60, 60}));
        form.refreshClick();
        form.showModal();
    }
    ASSERT_EQ(countOf<DeliverySetup>(), 1);
    {
        dbCursor<DeliverySetup> stored;
        stored.select();
        const PageLayout& p = stored.first()->page;
        EXPECT_STREQ(p.title, "送貨及安裝單");
        EXPECT_EQ(p.footTop, 0);
        EXPECT_EQ(p.tableTop, 55);
        EXPECT_EQ(p.row, 6);
        EXPECT_FLOAT_EQ(p.pageHeight, 297);
        EXPECT_EQ(p.printer, 0);
        EXPECT_EQ(p.titleLeft, 95);
        EXPECT_EQ(bytesOf(p.tableFont), bytesOf(design.page.tableFont));
        EXPECT_EQ(bytesOf(p.chineseFont), bytesOf(design.page.chineseFont));
        EXPECT_EQ(p.image.length(), 0u);
    }
    EXPECT_EQ(columnWidthsOf(12), (std::vector<int>{1, 110, 300, 60, 60}));

    runner.expect<TDeliverySetupForm>([&](TDeliverySetupForm& form) {
        EXPECT_EQ(form.title->text(), "送貨及安裝單");
        EXPECT_EQ(form.row->text(), "6");
        EXPECT_EQ(form.table->colWidth(1), 300);
        EXPECT_EQ(form.printer->currentIndex(), 0);
        form.chinese->setText("新店名");
        form.exitAction->execute();
    });
    {
        TDeliverySetupForm form(nullptr);
        form.showModal();
    }
    ASSERT_EQ(countOf<DeliverySetup>(), 1);
    {
        dbCursor<DeliverySetup> stored;
        stored.select();
        EXPECT_STREQ(stored.first()->page.chinese, "新店名");
    }
    database.rollback();
    EXPECT_EQ(countOf<DeliverySetup>(), 1) << "the close committed";
}

// A delivery note from the delivery window's grid with fewer lines than the table: code,
// name, quantity and amount in their columns, the rest of the rows empty but ruled; the
// header texts round the table's right edge at 130 mm, and the receiver's signature line
// from 135 to 200 mm level with the table's bottom.
TEST_F(DeliveryNote, DeliveryNoteFromTheItemGrid) {
    StringGrid items;
    fillDeliveryGrid(items, 3);
    TDeliverySetupForm form(nullptr);
    ASSERT_EQ(form.tableRightMm(), tableRight);
    form.drawDeliveryNote(items, "2026/03/05", "2026/03/07 時段: 上午", "2026/03/08", "1001", "D88",
                          TDeliverySetupForm::deliveryNoteMode);

    ASSERT_EQ(form.table->rowCount(), 11);
    EXPECT_EQ(form.table->fixedRows(), 1);
    EXPECT_EQ(form.table->rowCells(3), QStringList({"D3", "雙人床褥 3", "3", "300.00"}));
    for (int r = 4; r <= 10; ++r) EXPECT_EQ(form.table->rowCells(r), QStringList(4, "")) << r;

    const auto& ops = form.GmPreview1->pageOps(0);
    EXPECT_TEXT_AT(ops, "送貨單", 95, 35);
    EXPECT_TEXT_AT(ops, "顧客注意事項:", 100, 120);
    const PrintOp* code = textOp(ops, "D3");
    ASSERT_NE(code, nullptr);
    EXPECT_NEAR(code->rect.top(), 50 + 3 * rowMm, 1e-6);
    EXPECT_EQ(code->alignment, Qt::AlignLeft | Qt::AlignTop);
    const PrintOp* amount = textOp(ops, "300.00");
    ASSERT_NE(amount, nullptr);
    EXPECT_NEAR(amount->rect.left(), 10 + pixelsToMm(395), 1e-6);
    EXPECT_EQ(amount->alignment, Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_NE(textOp(ops, "金額")->brush.color(), QColor(Qt::white)) << "the shaded captions";

    EXPECT_EQ(form.lastRowBottom, std::lround((50 + 11 * rowMm) * 100));
    const int bottom = form.lastRowBottom / 100;
    const std::vector<QLineF> lines = lineOps(ops);
    int bottomRules = 0;
    for (const QLineF& line : lines)
        if (line.y1() == line.y2() && std::abs(line.y1() - (50 + 11 * rowMm)) < 1e-6) ++bottomRules;
    EXPECT_GE(bottomRules, 4) << "the empty last row is ruled";

    EXPECT_TEXT_AT(ops, "銷售編號: 1001", 10, 40);
    EXPECT_TEXT_AT(ops, "銷售日期: 2026/03/05", 10, 45);
    const PrintOp* date = textOp(ops, "送貨日期: 2026/03/07 時段: 上午");
    ASSERT_NE(date, nullptr);
    EXPECT_NEAR(date->rect.right(), tableRight, 1e-6);
    EXPECT_NEAR(date->rect.top(), 45, 1e-6);
    EXPECT_NEAR(date->font.pointSizeF(), 12, 1e-9);
    EXPECT_FALSE(date->font.bold());
    EXPECT_TEXT_AT(ops, "送貨編號: D88", 135, 40);
    EXPECT_TEXT_AT(ops, "安裝日期: 2026/03/08", 135, 45);

    const QLineF* signature = horizontal(lines, 135, 200);
    ASSERT_NE(signature, nullptr);
    EXPECT_EQ(signature->y1(), bottom);
    const PrintOp* signs = textOp(ops, "收貨人簽署");
    ASSERT_NE(signs, nullptr);
    EXPECT_NEAR(signs->rect.top(), bottom + 4, 1e-9);
    EXPECT_NEAR(signs->rect.left(), 135 + (65 - int(signs->rect.width())) / 2, 1e-9);
    EXPECT_EQ(countOf<DeliverySetup>(), 0) << "drawing stores nothing";
}

// The deposit receipt and the receipt take their own titles and no signature; the prefix
// of the header texts comes from the layout's title in every mode; an empty sale number and
// install date leave their lines out, an empty delivery number keeps its caption.
TEST_F(DeliveryNote, DocumentsAndPrefixes) {
    struct Case {
        const char* title;
        int mode;
        const char* printedTitle;
        const char* prefix;
    } cases[] = {
        {"送貨單", TDeliverySetupForm::depositReceiptMode, "定金收據", "送貨"},
        {"提貨", TDeliverySetupForm::receiptMode, "收據", "送貨"},
        {"安裝通知", 7, "收據", "安裝"},
        {"AB送貨單", TDeliverySetupForm::deliveryNoteMode, "AB送貨單", "AB送"},
        {"A送貨單", TDeliverySetupForm::deliveryNoteMode, "A送貨單", "A送"},
    };
    StringGrid items;
    fillDeliveryGrid(items, 1);
    TDeliverySetupForm form(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        form.title->setText(QString::fromUtf8(c.title));
        EXPECT_EQ(form.documentPrefix(), QString::fromUtf8(c.prefix));
        form.drawDeliveryNote(items, "2026/03/05", "2026/03/07", "", "", "", c.mode);
        const auto& ops = form.GmPreview1->pageOps(0);
        EXPECT_TEXT_AT(ops, QString::fromUtf8(c.printedTitle), 95, 35);
        EXPECT_NE(textOp(ops, QString::fromUtf8(c.prefix) + "日期: 2026/03/07"), nullptr);
        EXPECT_TEXT_AT(ops, QString::fromUtf8(c.prefix) + "編號: ", 135, 40);
        const bool signs = c.mode == TDeliverySetupForm::deliveryNoteMode;
        EXPECT_EQ(textOp(ops, "收貨人簽署") != nullptr, signs);
        EXPECT_EQ(horizontal(lineOps(ops), 135, 200) != nullptr, signs);
        for (const PrintOp& op : ops) {
            EXPECT_FALSE(op.text.startsWith("銷售編號")) << "no sale number, no line";
            EXPECT_FALSE(op.kind == PrintOpKind::text && std::abs(op.rect.left() - 135) < 1e-6 &&
                         std::abs(op.rect.top() - 45) < 1e-6)
                << "no install date, no line: " << op.text.toStdString();
        }
    }
}

// Pages as the delivery window prints them: five lines a page from its item grid, then from
// page grids whose row 0 is not printed; each page goes to the chosen printer on the
// layout's paper.
TEST_F(DeliveryNote, PagesOfALongDelivery) {
    StringGrid items;
    fillDeliveryGrid(items, 12);
    TDeliverySetupForm form(nullptr);
    form.row->setText("5");
    int printed = 0;
    StringGrid page;
    while (printed < items.rowCount() - 1) {
        if (printed > 0) {
            page.setColCount(items.colCount());
            page.setRowCount(1);
            page.setRowCells(0, {"X", "不印", "不印", "", "不印"});
            for (int r = printed + 1; r < items.rowCount(); ++r) page.appendRow(items.rowCells(r));
        }
        form.drawDeliveryNote(printed == 0 ? items : page, "2026/03/05", "2026/03/07", "", "1001",
                              "D88", TDeliverySetupForm::deliveryNoteMode);
        ASSERT_TRUE(form.printDeliveryNote());
        printed += form.table->rowCount() - 1;
    }
    ASSERT_EQ(printers.jobs.size(), 3u);
    for (int p = 0; p < 3; ++p) {
        const auto& job = printers.jobs[p];
        EXPECT_EQ(job.printer, 1);
        EXPECT_EQ(job.paper, QSizeF(210, 145));
        EXPECT_NE(textOp(job.ops, QStringLiteral("D%1").arg(5 * p + 1)), nullptr) << p;
        EXPECT_EQ(textOp(job.ops, QStringLiteral("D%1").arg(5 * p + 6)), nullptr) << p;
        EXPECT_EQ(textOp(job.ops, "不印"), nullptr) << p;
    }
    EXPECT_EQ(form.table->cell(0, 2), "D12");
    EXPECT_EQ(form.table->cell(0, 3), "");
}

// The sample page: no sample lines and no shading with two rows, both with three; the
// sample header and the delivery window's block (quantity and amounts from the table's
// left, contact and address beside the table) with the title's prefix; the print action
// prints the sample on A4 when the page reads 297 x 210.
TEST_F(DeliveryNote, SamplePage) {
    TDeliverySetupForm form(nullptr);
    form.row->setText("2");
    ASSERT_TRUE(form.refreshClick());
    EXPECT_EQ(form.table->fixedRows(), 0);
    EXPECT_EQ(form.table->cell(0, 1), "");
    form.row->setText("3");
    ASSERT_TRUE(form.refreshClick());
    EXPECT_EQ(form.table->fixedRows(), 1);
    EXPECT_EQ(form.table->rowCells(2), QStringList({"0002", "翠鳶條碼掃描器", "套", "3"}));

    form.title->setText("安裝單");
    ASSERT_TRUE(form.refreshClick());
    const auto& ops = form.GmPreview1->pageOps(0);
    EXPECT_TEXT_AT(ops, "銷售編號: 200400001", 10, 40);
    EXPECT_TEXT_AT(ops, "銷售日期: 20/12/2002", 10, 45);
    EXPECT_TEXT_AT(ops, "安裝編號: 123456", 135, 40);
    EXPECT_TEXT_AT(ops, "安裝日期: 200400001", 135, 45);
    const int y = form.lastRowBottom / 100 + 5;
    EXPECT_EQ(y, int(50 + 4 * rowMm) + 5);
    EXPECT_TEXT_AT(ops, "安裝數量:", 10, y);
    const PrintOp* quantity = textOp(ops, "5");
    ASSERT_NE(quantity, nullptr);
    EXPECT_NEAR(quantity->rect.right(), 60, 1e-6);
    EXPECT_TRUE(quantity->font.bold());
    EXPECT_TEXT_AT(ops, "應收餘額:", 10, y + 15);
    EXPECT_NEAR(textOp(ops, "3000.00")->rect.right(), 60, 1e-6);
    EXPECT_TEXT_AT(ops, "聯絡人: 陳大文", 135, 53);
    EXPECT_TEXT_AT(ops, "安裝地址:", 135, 66);
    EXPECT_TEXT_AT(ops, "香港", 135, 86);
    EXPECT_NE(textOp(ops, "收貨人簽署"), nullptr);

    form.pageHeight->setText("297");
    form.printButton->click();
    ASSERT_EQ(printers.jobs.size(), 1u);
    EXPECT_EQ(printers.jobs[0].paper, QSizeF(210, 297));
    EXPECT_NE(textOp(printers.jobs[0].ops, "應收總額:"), nullptr);
}

// The settings window's "送貨單設定" opens the window with its sample drawn; F1 opens the
// shared help page when it exists; closing stores the layout.
TEST_F(DeliveryNote, OpenedFromTheSettingsWindow) {
    ASSERT_TRUE(writeFirstRunRecords(database));
    database.commit();
    ASSERT_TRUE(QDir(base).mkpath("help"));
    ASSERT_TRUE(writeFile(pathOf("help/a4.htm"), "<html></html>"));
    TSettingForm settings(nullptr, database);
    runner.expect<TDeliverySetupForm>([&](TDeliverySetupForm& form) {
        EXPECT_NE(textOp(form.GmPreview1->pageOps(0), "應收總額:"), nullptr);
        QTest::keyClick(form.title, Qt::Key_F1);
        EXPECT_EQ(env.opened, QStringList{pathOf("help/a4.htm")});
        form.close();
    });
    settings.deliveryButton->click();
    EXPECT_EQ(countOf<DeliverySetup>(), 1);
}

}  // namespace deliverySetupFormTest
