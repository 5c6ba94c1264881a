// Tests of the purchase-order window: the layout of a document type through the window and
// the record and back (the signature block and the shading with it), pages drawn from the
// purchase-order window's page grids as recorded in millimetres (the signature block, the
// shading, the lines up to the first without its first column, paging), the sample page
// and the settings window's button.
#include "layoutfixture.h"

#include "defaultlayouts.h"
#include "firstrun.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <cmath>

#include "poreceiptform.h"
#include "settingform.h"
#include "ui/action.h"
#include "ui/filedialogs.h"

namespace poReceiptFormTest {

using layoutTest::bytesOf;
using layoutTest::columnWidthsOf;
using layoutTest::countOf;
using layoutTest::lineOps;
using layoutTest::textOp;

const double rowMm = pixelsToMm(20);  // the design row height

class PurchaseOrder : public layoutTest::LayoutShop {
  protected:
    // A page grid of the purchase-order window: row 0 empty, then `lines` lines of an ID
    // column and the seven printed columns.
    static void fillOrderGrid(StringGrid& grid, int lines, int from = 1) {
        grid.setColCount(8);
        grid.setRowCount(1);
        for (int i = from; i < from + lines; ++i)
            grid.appendRow({QString::number(i), QStringLiteral("P%1").arg(i),
                            QStringLiteral("影印紙 %1").arg(i), "", "箱", "120.00", "3", "360.00"});
    }
};

// The design values with grid 14 created from column 0; the first close on an empty table
// inserts the record of type 0, with the signature block, the shading and the widths; the
// record of another type is neither read nor changed; a second close updates the same one.
TEST_F(PurchaseOrder, LayoutThroughTheWindowAndTheRecord) {
    POReceiptSetup design;
    zenkaBuffer designTexts;
    fillDefaultPOReceiptSetup(design, designTexts, 1);
    {
        POReceiptSetup other;
        zenkaBuffer otherTexts;
        fillDefaultPOReceiptSetup(other, otherTexts, 0);
        other.type = 5;
        other.page.title = const_cast<char*>("退貨單");
        insert(other);
    }

    runner.expect<TPOReceiptForm>([&](TPOReceiptForm& form) {
        EXPECT_EQ(form.windowTitle(), "採購訂單設定");
        EXPECT_EQ(form.documentType, 0);
        EXPECT_EQ(form.title->text(), "採購訂單");
        EXPECT_EQ(form.titleLeft->text(), "100");
        EXPECT_EQ(form.footLeft->text(), "10");
        EXPECT_EQ(form.foot->toPlainText().split('\n').size(), 3);
        EXPECT_EQ(form.tableTop->text(), "60");
        EXPECT_EQ(form.row->text(), "5");
        EXPECT_EQ(form.sign->text(), "   製單      檢驗      批核   ");
        EXPECT_EQ(form.signLeft->text(), "110");
        EXPECT_EQ(form.signTop->text(), "130");
        EXPECT_TRUE(form.fixedRow->isChecked());
        EXPECT_EQ(form.printer->currentIndex(), 1);
        EXPECT_EQ(form.updateButton->text(), "預覽");
        EXPECT_EQ(form.updateAction->caption(), "更新收據");

        form.sign->setText("經手人      主管");
        form.signLeft->setText("60");
        form.signTop->setText("125");
        form.fixedRow->setChecked(false);
        form.row->setText("8");
        form.table->setColWidth(0, 90);
        runner.expect<FontDialog>([](FontDialog& dialog) {
            QFont chosen("DejaVu Sans");
            chosen.setPixelSize(18);
            dialog.Font = chosen;
            dialog.setModalResult(mrOk);
        });
        form.signFoot->click();
        EXPECT_EQ(form.sign->font().family(), "DejaVu Sans");
        QTest::keyClick(form.sign, Qt::Key_Escape);
    });
    ASSERT_TRUE(openPOReceiptSetup(nullptr));
    EXPECT_EQ(columnWidthsOf(14), (std::vector<int>{90, 260, 60, 60, 80, 60, 80}));
    ASSERT_EQ(countOf<POReceiptSetup>(), 2);
    {
        dbCursor<POReceiptSetup> stored;
        ASSERT_EQ(stored.select("type=0"), 1);
        const POReceiptSetup& r = *stored.first();
        EXPECT_STREQ(r.sign, "經手人      主管");
        EXPECT_EQ(r.signLeft, 60);
        EXPECT_EQ(r.signTop, 125);
        EXPECT_FALSE(r.fixedRow);
        EXPECT_EQ(r.page.row, 8);
        EXPECT_STREQ(r.page.title, "採購訂單");
        EXPECT_EQ(bytesOf(r.page.tableFont), bytesOf(design.page.tableFont));
        const auto font = LOGFONT::fromBytes(r.signFont.elements(), r.signFont.length());
        ASSERT_TRUE(font);
        EXPECT_STREQ(font->lfFaceName, "DejaVu Sans");
        EXPECT_EQ(r.signColor, windowTextColor);
    }

    runner.expect<TPOReceiptForm>([&](TPOReceiptForm& form) {
        EXPECT_EQ(form.sign->text(), "經手人      主管");
        EXPECT_FALSE(form.fixedRow->isChecked());
        EXPECT_EQ(form.table->colWidth(0), 90);
        form.sign->setText("批核");
        form.close();
    });
    ASSERT_TRUE(openPOReceiptSetup(nullptr));
    ASSERT_EQ(countOf<POReceiptSetup>(), 2);
    dbCursor<POReceiptSetup> stored;
    ASSERT_EQ(stored.select("type=0"), 1);
    EXPECT_STREQ(stored.first()->sign, "批核");
    ASSERT_EQ(stored.select("type=5"), 1);
    EXPECT_STREQ(stored.first()->page.title, "退貨單");
    EXPECT_STREQ(stored.first()->sign, "   製單      檢驗      批核   ");
}

// A page of an order: the logo at full size, the signature with its rule from 90 mm to 20 mm
// past the text 2 mm above it, the shaded captions, the lines in their columns with the
// amounts right-aligned, and the table ending at the first line without its first column.
TEST_F(PurchaseOrder, PageFromTheOrderGrid) {
    StringGrid order;
    fillOrderGrid(order, 4);
    order.setCell(0, 3, "");
    TPOReceiptForm form(nullptr);
    form.loadLayout(0);
    form.logo = QImage(40, 20, QImage::Format_RGB32);
    form.drawPurchaseOrder(order);

    ASSERT_EQ(form.table->rowCount(), 6);
    EXPECT_EQ(form.table->rowCells(2),
              QStringList({"P2", "影印紙 2", "", "箱", "120.00", "3", "360.00"}));
    for (int r = 3; r <= 5; ++r) EXPECT_EQ(form.table->rowCells(r), QStringList(7, "")) << r;

    const auto& ops = form.GmPreview1->pageOps(0);
    const PrintOp* picture = nullptr;
    for (const PrintOp& op : ops)
        if (op.kind == PrintOpKind::picture) picture = &op;
    ASSERT_NE(picture, nullptr);
    EXPECT_NEAR(picture->rect.width(), pixelsToMm(40), 1e-9) << "at its natural size";
    EXPECT_TEXT_AT(ops, "採購訂單", 100, 35);
    EXPECT_TEXT_AT(ops, "顧客注意事項:", 10, 120);

    const PrintOp* signs = textOp(ops, "   製單      檢驗      批核   ");
    ASSERT_NE(signs, nullptr);
    EXPECT_NEAR(signs->rect.left(), 110, 1e-9);
    EXPECT_NEAR(signs->rect.top(), 130, 1e-9);
    const double textEnd = 110 + int(signs->rect.width());
    bool ruled = false;
    for (const QLineF& line : lineOps(ops))
        ruled = ruled || (line.y1() == 128 && line.y2() == 128 && line.x1() == 90 &&
                          line.x2() == textEnd + 20);
    EXPECT_TRUE(ruled);

    const PrintOp* name = textOp(ops, "影印紙 2");
    ASSERT_NE(name, nullptr);
    EXPECT_NEAR(name->rect.left(), 10 + pixelsToMm(110), 1e-6);
    EXPECT_NEAR(name->rect.top(), 60 + 2 * rowMm, 1e-6);
    EXPECT_EQ(name->alignment, Qt::AlignLeft | Qt::AlignTop);
    EXPECT_EQ(textOp(ops, "120.00")->alignment, Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_EQ(textOp(ops, "影印紙 4"), nullptr) << "after a line without its first column";
    EXPECT_NE(textOp(ops, "總金額")->brush.color(), QColor(Qt::white));
    EXPECT_EQ(form.tableLeftMm, 10);
    EXPECT_EQ(form.tableTopMm, 60);
    EXPECT_EQ(form.lastRowBottom, std::lround((60 + 6 * rowMm) * 100));

    // Not shaded, no signature block with a top of 0, an empty table from a first line
    // without its first column.
    form.fixedRow->setChecked(false);
    form.signTop->setText("0");
    order.setCell(0, 1, "");
    form.drawPurchaseOrder(order);
    const auto& plain = form.GmPreview1->pageOps(0);
    EXPECT_EQ(textOp(plain, "總金額")->brush.color(), QColor(Qt::white));
    EXPECT_EQ(textOp(plain, "   製單      檢驗      批核   "), nullptr);
    EXPECT_EQ(textOp(plain, "P1"), nullptr);
    EXPECT_EQ(countOf<POReceiptSetup>(), 0) << "drawing stores nothing";
}

// An order of 12 lines at 5 a page as the purchase-order window prints it: three pages of
// 5, 5 and 2 lines on the chosen printer.
TEST_F(PurchaseOrder, PagesOfALongOrder) {
    StringGrid order;
    fillOrderGrid(order, 12);
    TPOReceiptForm form(nullptr);
    form.loadLayout(0);
    const int perPage = form.readPageNumbers().row;
    ASSERT_EQ(perPage, 5);
    StringGrid page;
    std::vector<int> linesOnPage;
    for (int printed = 0; printed < 12;) {
        page.setColCount(order.colCount());
        page.setRowCount(1);
        for (int r = printed + 1; r < order.rowCount(); ++r) page.appendRow(order.rowCells(r));
        form.drawPurchaseOrder(page);
        int lines = 0;
        for (int r = 1; r < form.table->rowCount(); ++r) lines += !form.table->cell(0, r).isEmpty();
        linesOnPage.push_back(lines);
        ASSERT_TRUE(form.printPurchaseOrder());
        printed += form.table->rowCount() - 1;
    }
    EXPECT_EQ(linesOnPage, (std::vector<int>{5, 5, 2}));
    ASSERT_EQ(printers.jobs.size(), 3u);
    EXPECT_EQ(printers.jobs[2].paper, QSizeF(210, 145));
    EXPECT_NE(textOp(printers.jobs[2].ops, "P12"), nullptr);
}

// The sample: the sample lines, the supplier, contact, today's date and number above the
// table, the date and number ending between 195 and 196 mm, the total below it.
TEST_F(PurchaseOrder, SamplePage) {
    env.clock = QDateTime(QDate(2026, 3, 5), QTime(10, 0));
    TPOReceiptForm form(nullptr);
    form.loadLayout(0);
    ASSERT_TRUE(form.refreshClick());
    EXPECT_EQ(form.table->rowCells(2),
              QStringList({"0001", "翠鳶條碼掃描器", "貨品備註1", "套", "2", "1000", "2000"}));
    const auto& ops = form.GmPreview1->pageOps(0);
    EXPECT_TEXT_AT(ops, "客戶: ABC有限公司", 10, 45);
    EXPECT_TEXT_AT(ops, "聯絡人: 陳大文", 10, 50);
    const QString dateText = QStringLiteral("日期: 2026/03/05");
    for (const QString& text :
         {dateText, QStringLiteral("銷售編號: 123456"), QStringLiteral("3000.00")}) {
        const PrintOp* op = textOp(ops, text);
        ASSERT_NE(op, nullptr) << text.toStdString();
        EXPECT_GE(op->rect.right(), 195 - 1e-9) << text.toStdString();
        EXPECT_LT(op->rect.right(), 196) << text.toStdString();
    }
    const int y = form.lastRowBottom / 100 + 5;
    EXPECT_TEXT_AT(ops, "總金額:", 160, y);
    EXPECT_TRUE(textOp(ops, "總金額:")->font.bold());
    EXPECT_NEAR(textOp(ops, "3000.00")->rect.top(), y, 1e-9);

    form.signLeft->setText("x");
    runner.expectMessage("「簽署 橫」必須是 -32768 至 32767 的整數.");
    EXPECT_FALSE(form.refreshClick());
}

// The settings window's "採購訂單設定" opens the purchase order's layout with its sample;
// closing stores it under type 0.
TEST_F(PurchaseOrder, OpenedFromTheSettingsWindow) {
    ASSERT_TRUE(writeFirstRunRecords(database));
    database.commit();
    TSettingForm settings(nullptr, database);
    runner.expect<TPOReceiptForm>([&](TPOReceiptForm& form) {
        EXPECT_NE(textOp(form.GmPreview1->pageOps(0), "總金額:"), nullptr);
        form.close();
    });
    settings.poButton->click();
    dbCursor<POReceiptSetup> stored;
    EXPECT_EQ(stored.select("type=0"), 1);
}

}  // namespace poReceiptFormTest
