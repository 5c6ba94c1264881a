// Tests of the roll-paper receipt window: the layout through the window and the record and
// back, a receipt laid out from a sale's line grid (positions, wrapped names, left-out
// columns, rules) and the sample receipt with its totals, as recorded on the page; printing
// to a recording printer, the printer status test, and the settings window's button.
#include "layoutfixture.h"

#include "defaultlayouts.h"
#include "firstrun.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <cmath>

#include "posreceiptform.h"
#include "printqueue.h"
#include "settingform.h"
#include "ui/action.h"
#include "ui/filedialogs.h"

namespace posReceiptFormTest {

using layoutTest::bytesOf;
using layoutTest::countOf;

constexpr double rowMm = 15 * 25.4 / 96;  // the design row height, 15 px
double mm(double px) { return px * 25.4 / 96; }

class RollReceipt : public layoutTest::LayoutShop {};

const PrintOp* findText(const std::vector<PrintOp>& ops, const QString& text) {
    for (const PrintOp& op : ops)
        if ((op.kind == PrintOpKind::text || op.kind == PrintOpKind::textBox) && op.text == text)
            return &op;
    return nullptr;
}

std::vector<QLineF> linesOf(const std::vector<PrintOp>& ops) {
    std::vector<QLineF> lines;
    for (const PrintOp& op : ops)
        if (op.kind == PrintOpKind::line) lines.push_back(op.line);
    return lines;
}

#define EXPECT_AT(ops, text, x, y)                                        \
    do {                                                                  \
        const QString text_ = (text);                                     \
        const PrintOp* found_ = findText(ops, text_);                     \
        ASSERT_NE(found_, nullptr) << text_.toStdString();                \
        EXPECT_NEAR(found_->rect.left(), (x), 1e-6) << text_.toStdString(); \
        EXPECT_NEAR(found_->rect.top(), (y), 1e-6) << text_.toStdString(); \
    } while (0)

// The sale screen's line grid: header row, then code, name, unit, quantity, unit price,
// amount, net amount, discount amount, discount.
void fillSaleGrid(StringGrid& grid) {
    grid.setColCount(11);
    grid.setRowCount(1);
    grid.setRowCells(0, {"ID", "貨品條碼", "貨品名稱", "單位", "數量", "單價", "總金額", "實收",
                         "折扣", "折扣率", "貨品類別"});
    grid.appendRow({"7", "0001", "翠鳶特級香片茶葉禮盒裝大包", "盒", "2", "120.00", "240.00",
                    "240.00", "0", "0", "茶"});
    grid.appendRow({"8", "0002", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd", "個", "1", "35.50",
                    "35.50", "31.95", "3.55", "10", "雜貨"});
    grid.appendRow({"9", "0003", "A翠鳶科技公司翠鳶科技", "個", "3", "10.00", "30.00", "30.00",
                    "0", "0", "雜貨"});
}

TEST(ReceiptNameWrapping, LinesOfBig5Bytes) {
    struct Case {
        const char* name;
        int charCount;
        QStringList lines;
    } cases[] = {
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd", 16,
         {"ABCDEFGHIJKLMNOP", "QRSTUVWXYZ012345", "6789abcd"}},
        // No space within reach after the first line: a hard cut.
        {"abc defghijklmnopqrs", 10, {"abc", "defghijklm", "nopqrs"}},
        // The byte after the line is a space: cut there, the space dropped.
        {"0123456789 abc", 10, {"0123456789", "abc"}},
        {" abcdefghijkl", 10, {"", "abcdefghij", "kl"}},
        {"short name", 16, {"short name"}},
        {"", 16, {""}},
        // Chinese characters count two bytes and are never cut in half.
        {"翠鳶特級香片茶葉禮盒裝大包", 16, {"翠鳶特級香片茶葉", "禮盒裝大包"}},
        {"A翠鳶科技公司翠鳶科技", 16, {"A翠鳶科技公司翠", "鳶科技"}},
        {"烏龍 Oolong Tea 500g", 10, {"烏龍", "Oolong Tea", "500g"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(wrapReceiptName(QString::fromUtf8(c.name), c.charCount), c.lines);
    }
}

// A receipt from the line grid on the design layout: the names wrapped into further rows,
// the code and discount columns (width 0) left out with their rules, the other columns at
// their widths from (2, 33) mm, the rules above the header and below the last row, and the
// header lines; the window's numbers for the caller's totals; nothing stored.
TEST_F(RollReceipt, ReceiptFromTheSaleGrid) {
    StringGrid sale;
    fillSaleGrid(sale);
    {
        TPOSReceiptForm form(nullptr);
        form.drawReceipt(sale, "2026/03/05 14:30", "1001", false);

        const QStringList names = {"翠鳶特級香片茶葉", "禮盒裝大包", "ABCDEFGHIJKLMNOP",
                                   "QRSTUVWXYZ012345", "6789abcd", "A翠鳶科技公司翠", "鳶科技"};
        ASSERT_EQ(form.table->rowCount(), 8);
        for (int r = 1; r < 8; ++r) EXPECT_EQ(form.table->cell(1, r), names[r - 1]) << r;
        EXPECT_EQ(form.table->rowCells(3), QStringList({"0002", "ABCDEFGHIJKLMNOP", "35.50", "1",
                                                        "31.95", "10"}));
        EXPECT_EQ(form.table->rowCells(4), QStringList({"", "QRSTUVWXYZ012345", "", "", "", ""}));

        const auto& ops = form.GmPreview1->pageOps(0);
        EXPECT_EQ(form.GmPreview1->pageCount(), 1);
        EXPECT_EQ(form.GmPreview1->paperSize(), QSizeF(80, 600));
        EXPECT_AT(ops, "翠鳶科技公司", 17, 1);
        EXPECT_AT(ops, "Zenka Technology Company", 7, 7);
        EXPECT_AT(ops, "收據", 27, 13);
        EXPECT_AT(ops, "日期: 2026/03/05 14:30", 2, 21);
        EXPECT_AT(ops, "銷售編號: 1001", 2, 25);
        EXPECT_EQ(findText(ops, "日期: 2026/03/05 14:30")->font.pointSizeF(), 10);

        // Columns: name 100 px, unit price 50, quantity 40, amount 60 from 2 mm.
        const double x[] = {2, 2 + mm(100), 2 + mm(150), 2 + mm(190), 2 + mm(250)};
        EXPECT_AT(ops, "貨名", x[0], 33);
        EXPECT_AT(ops, "總額", x[3], 33);
        EXPECT_AT(ops, "6789abcd", x[0], 33 + 5 * rowMm);
        const PrintOp* amount = findText(ops, "31.95");
        ASSERT_NE(amount, nullptr);
        EXPECT_NEAR(amount->rect.left(), x[3], 1e-6);
        EXPECT_NEAR(amount->rect.top(), 33 + 3 * rowMm, 1e-6);
        EXPECT_NEAR(amount->rect.width(), mm(60), 1e-6);
        EXPECT_EQ(amount->alignment, Qt::AlignRight | Qt::AlignVCenter);
        EXPECT_EQ(findText(ops, "鳶科技")->alignment, Qt::AlignLeft | Qt::AlignTop);
        EXPECT_EQ(amount->pen.color(), QColor(Qt::white));
        for (const char* hidden : {"貨號", "0001", "0002", "折扣率", "10"})
            EXPECT_EQ(findText(ops, hidden), nullptr) << hidden;

        // Rules: one per printed header cell along its top, one per cell of the last row
        // along its bottom.
        const double bottom = 33 + 8 * rowMm;
        std::vector<QLineF> lines = linesOf(ops);
        ASSERT_EQ(lines.size(), 8u);
        for (int c = 0; c < 4; ++c) {
            SCOPED_TRACE(c);
            for (const auto& [line, y] : {std::pair{lines[c], 33.0}, {lines[4 + c], bottom}}) {
                EXPECT_NEAR(line.x1(), x[c], 1e-9);
                EXPECT_NEAR(line.x2(), x[c + 1], 1e-9);
                EXPECT_NEAR(line.y1(), y, 1e-9);
                EXPECT_NEAR(line.y2(), y, 1e-9);
            }
        }
        EXPECT_EQ(form.lastRowBottom, std::lround(bottom * 100));
        EXPECT_EQ(form.tableLeftMm, 2);
        EXPECT_EQ(form.tableTopMm, 33);
    }
    EXPECT_EQ(countOf<POSReceiptSetup>(), 0) << "the printing road stores nothing";
}

// A column narrower than 6 mm is left out but keeps its room; the discount column shows the
// caption of the discount choice; without rules nothing but texts is drawn; a cancelled
// sale's title in either language, and the English captions.
// A receipt of more lines than the 600 mm drawing page holds is drawn on one page long
// enough for all of them, as the preview shows it: every line once, none under the date
// and number lines, the sheet on screen as long as the page.
TEST_F(RollReceipt, ManyLinesMakeOneLongerPage) {
    const int lineTotal = 141;
    StringGrid sale;
    sale.setColCount(11);
    sale.setRowCount(1);
    for (int i = 1; i <= lineTotal; ++i)
        sale.appendRow({QString::number(i), "4712345678900", QStringLiteral("貨品%1").arg(i), "個", "1",
                        "10.00", "10.00", "10.00", "0", "0", "雜貨"});
    TPOSReceiptForm form(nullptr);
    form.drawReceipt(sale, "2026/03/05 14:30", "1001", false);
    ASSERT_EQ(form.GmPreview1->pageCount(), 1);
    const double tableBottom = 33 + (lineTotal + 1) * rowMm;
    EXPECT_NEAR(form.lastRowBottom / 100.0, tableBottom, 0.01);
    EXPECT_GT(form.GmPreview1->pageHeight(), tableBottom);
    const auto& ops = form.GmPreview1->pageOps(0);
    const PrintOp* date = findText(ops, "日期: 2026/03/05 14:30");
    const PrintOp* number = findText(ops, "銷售編號: 1001");
    ASSERT_TRUE(date && number);
    for (int i = 1; i <= lineTotal; ++i) {
        const QString name = QStringLiteral("貨品%1").arg(i);
        int found = 0;
        for (const PrintOp& op : ops)
            if (op.text == name) {
                ++found;
                EXPECT_FALSE(op.rect.intersects(date->rect) || op.rect.intersects(number->rect)) << i;
            }
        EXPECT_EQ(found, 1) << i;
    }
    const double dotsPerMm = form.GmPreview1->logicalDpiY() / 25.4 * form.GmPreview1->zoom() / 100;
    EXPECT_GE(form.GmPreview1->sheetWidget()->height(), int(tableBottom * dotsPerMm));

    // A look at the window as the user has it, top and end of the receipt, when asked for.
    if (const QString grabs = qEnvironmentVariable("KORVEL_GRAB_DIR"); !grabs.isEmpty()) {
        layoutTest::grabScreen(form, QDir(grabs).filePath("roll-receipt-141-lines-top.png"));
        QScrollBar* down = form.GmPreview1->findChild<QScrollArea*>()->verticalScrollBar();
        down->setValue(down->maximum());
        layoutTest::grabScreen(form, QDir(grabs).filePath("roll-receipt-141-lines-end.png"));
    }
}

TEST_F(RollReceipt, ColumnsTitlesAndLanguages) {
    StringGrid sale;
    fillSaleGrid(sale);
    struct Case {
        const char* name;
        int idWidth;
        bool english;
        bool printLine;
        bool codeShown;
        const char* title;
        const char* discountCaption;
        const char* dateLine;
    } cases[] = {
        {"22 px (5.8 mm) left out", 22, false, true, false, "收據 (已取消)", "折扣額", "日期: d"},
        {"23 px (6.1 mm) shown", 23, false, false, true, "收據 (已取消)", "折扣額", "日期: d"},
        {"English", 23, true, true, true, "收據 (VOID)", "DISCOUNT", "DATE: d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TPOSReceiptForm form(nullptr);
        form.idWidth->setText(QString::number(c.idWidth));
        form.discountWidth->setText("40");
        form.discountRate->setCurrentIndex(1);
        (c.english ? form.isEnglish : form.isChinese)->setChecked(true);
        form.printLine->setChecked(c.printLine);
        form.drawReceipt(sale, "d", "n", true);
        EXPECT_EQ(form.GmPreview1->pageCount(), 1);
        const auto& ops = form.GmPreview1->pageOps(0);

        EXPECT_NE(findText(ops, c.title), nullptr);
        EXPECT_NE(findText(ops, c.dateLine), nullptr);
        EXPECT_NE(findText(ops, c.english ? "INVOICE: n" : "銷售編號: n"), nullptr);
        EXPECT_NE(findText(ops, c.english ? "NAME" : "貨名"), nullptr);
        EXPECT_EQ(findText(ops, "0003") != nullptr, c.codeShown);
        const double nameX = 2 + mm(c.idWidth);
        EXPECT_AT(ops, "鳶科技", nameX, 33 + 7 * rowMm);
        EXPECT_AT(ops, c.discountCaption, nameX + mm(250), 33);
        EXPECT_EQ(linesOf(ops).empty(), !c.printLine);
    }
}

// The sample receipt: the sample line wrapped, the totals right of the table in bold 10 pt
// (8 pt on paper under 60 mm), the left-hand lines from the table's left edge, the optional
// lines, the closing lines and the page cut 5 mm below them.
TEST_F(RollReceipt, SampleReceipt) {
    struct Case {
        const char* name;
        bool english, mark, remark;
        const char* pageWidth;
        const char* footLeft;
        const char* titleTop;
        int productWidth;
        double labelOffset, points, pageHeight;
        QStringList leftLines;
    } cases[] = {
        {"design", false, false, false, "80", "13", "13", 100, 22, 10, 87,
         {"總數量: 5", "付款: 現金", "經手: 陳大文", "客戶: 李小明"}},
        {"points and remark", false, true, true, "80", "13", "13", 100, 22, 10, 97,
         {"總數量: 5", "付款: 現金", "經手: 陳大文", "客戶: 李小明", "值分: 1000", "備註:"}},
        {"English on narrow paper", true, false, true, "58", "13", "13", 60, 26, 8, 92,
         {"Quantity: 5", "PAYMENT: CASH", "EMP: Peter Chan", "CUST: Mary Lee", "Remark:"}},
        {"no closing lines, no title", false, false, false, "80", "0", "0", 100, 22, 10, 79,
         {"總數量: 5", "付款: 現金", "經手: 陳大文", "客戶: 李小明"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TPOSReceiptForm form(nullptr);
        (c.english ? form.isEnglish : form.isChinese)->setChecked(true);
        form.printMark->setChecked(c.mark);
        form.printRemark->setChecked(c.remark);
        form.pageWidth->setText(c.pageWidth);
        form.footLeft->setText(c.footLeft);
        form.titleTop->setText(c.titleTop);
        form.productWidth->setText(QString::number(c.productWidth));
        form.refreshClick();
        const auto& ops = form.GmPreview1->pageOps(0);

        ASSERT_EQ(form.table->rowCount(), 3);
        EXPECT_EQ(form.table->cell(1, 1), "1234567890123456");
        EXPECT_EQ(form.table->cell(1, 2), "78901234567890");
        EXPECT_EQ(form.lastRowBottom, std::lround((33 + 3 * rowMm) * 100));
        EXPECT_EQ(form.GmPreview1->paperSize(), QSizeF(QString(c.pageWidth).toDouble(), c.pageHeight));
        EXPECT_EQ(findText(ops, "收據") != nullptr, QString(c.titleTop) != "0");
        EXPECT_AT(ops, c.english ? "Date: 20/12/2002 13:59" : "日期: 20/12/2002 13:59", 2, 21);
        EXPECT_AT(ops, c.english ? "INV: 123456" : "銷售編號: 123456", 2, 25);

        const double right = 2 + mm(c.productWidth + 150);
        const int y = 44 + 5;  // the last row ends at 44.9 mm
        const QStringList labels = c.english ? QStringList{"AMOUNT:", "PAID:", "CHANGE:"}
                                             : QStringList{"總額:", "收取:", "找贖:"};
        const QStringList amounts = {"4000.00", "5000.00", "1000.00"};
        const PrintOp* firstLabel = findText(ops, labels[0]);
        ASSERT_NE(firstLabel, nullptr);
        for (int i = 0; i < 3; ++i) {
            // One column of labels, never right of its place and never into the amounts.
            const PrintOp* label = findText(ops, labels[i]);
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->rect.left(), firstLabel->rect.left());
            EXPECT_LE(label->rect.left(), right - c.labelOffset);
            EXPECT_EQ(label->rect.top(), y + 5 * i);
            const PrintOp* amount = findText(ops, amounts[i]);
            ASSERT_NE(amount, nullptr);
            EXPECT_LT(label->rect.right(), amount->rect.left());
            EXPECT_NEAR(amount->rect.left(), right - std::trunc(amount->rect.width() + 2), 1e-6);
            EXPECT_EQ(amount->rect.top(), y + 5 * i);
            EXPECT_TRUE(amount->font.bold());
            EXPECT_EQ(amount->font.pointSizeF(), c.points);
        }
        for (int i = 0; i < c.leftLines.size(); ++i) EXPECT_AT(ops, c.leftLines[i], 2, y + 5 * i);
        const int footTop = y + 5 * (int(c.leftLines.size()) - 1) + 10;
        if (QString(c.footLeft) != "0") {
            EXPECT_AT(ops, "       歡迎再次光臨", 13, footTop);
            EXPECT_AT(ops, "** THANK YOU - COME AGAIN **", 13, footTop + 4);
        } else {
            EXPECT_EQ(findText(ops, "** THANK YOU - COME AGAIN **"), nullptr);
        }
    }
}

// A line count below 10 in the box becomes 10 when the sample is drawn.
TEST_F(RollReceipt, SampleRaisesAShortLineCount) {
    TPOSReceiptForm form(nullptr);
    form.charCount->setText("5");
    form.refreshClick();
    EXPECT_EQ(form.charCount->text(), "10");
    EXPECT_EQ(form.table->rowCount(), 4);
    EXPECT_EQ(form.table->cell(1, 3), "1234567890");
}

// The window through the record and back: design values on an empty database; every box
// edited, a logo and a table font chosen; the close inserts the record and commits, and a
// second close updates the same record; unchanged fonts stay byte for byte.
TEST_F(RollReceipt, LayoutThroughTheWindowAndTheRecord) {
    QImage red(40, 20, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(pathOf("logo.bmp"), "BMP"));
    ASSERT_TRUE(red.save(pathOf("logo.png"), "PNG"));

    POSReceiptSetup design;
    zenkaBuffer designTexts;
    fillDefaultPOSReceiptSetup(design, designTexts, 1);

    runner.expect<TPOSReceiptForm>([&](TPOSReceiptForm& form) {
        EXPECT_EQ(form.chinese->text(), "翠鳶科技公司");
        EXPECT_EQ(form.chineseLeft->text(), "17");
        EXPECT_EQ(form.pageWidth->text(), "80");
        EXPECT_EQ(form.idWidth->text(), "0");
        EXPECT_EQ(form.charCount->text(), "16");
        EXPECT_EQ(form.printer->currentIndex(), 1);
        EXPECT_TRUE(form.isChinese->isChecked());
        EXPECT_TRUE(form.printLine->isChecked());
        EXPECT_EQ(form.discountRate->currentText(), "折扣率");

        form.chinese->setText("新店名");
        form.chineseTop->setText("2");
        form.english->setText("New Shop");
        form.title->setText("發票");
        form.titleLeft->setText("30");
        form.foot->setPlainText("多謝\n再見");
        form.footLeft->setText("-1");
        form.pageWidth->setText("57.5");
        form.tableLeft->setText("3");
        form.tableHeight->setText("18");
        form.idWidth->setText("30");
        form.discountWidth->setText("35");
        form.charCount->setText("5");
        form.printer->setCurrentIndex(0);
        form.printLine->setChecked(false);
        form.printMark->setChecked(true);
        form.isEnglish->setChecked(true);
        form.discountRate->setCurrentIndex(2);
        form.imageLeft->setText("4");

        runner.expect<FileDialog>([&](FileDialog& dialog) {
            dialog.FileName = pathOf("logo.bmp");
            dialog.setModalResult(mrOk);
        });
        form.addImageButton->click();
        ASSERT_FALSE(form.logo.isNull());
        const PrintOp* picture = nullptr;
        for (const PrintOp& op : form.GmPreview1->pageOps(0))
            if (op.kind == PrintOpKind::picture) picture = &op;
        ASSERT_NE(picture, nullptr) << "the sample is redrawn with the logo";
        EXPECT_NEAR(picture->rect.left(), 4, 1e-9);
        EXPECT_NEAR(picture->rect.top(), 5, 1e-9);
        EXPECT_NEAR(picture->rect.width(), mm(20), 1e-9) << "half its natural size";

        runner.expect<FontDialog>([](FontDialog& dialog) {
            QFont chosen("DejaVu Sans");
            chosen.setPixelSize(14);
            dialog.Font = chosen;
            dialog.setModalResult(mrOk);
        });
        form.tableFontButton->click();
        form.exitAction->execute();
    });
    {
        TPOSReceiptForm form(nullptr);
        form.refreshClick();
        form.showModal();
    }
    database.rollback();  // what the close committed stays
    ASSERT_EQ(countOf<POSReceiptSetup>(), 1);
    {
        dbCursor<POSReceiptSetup> stored;
        stored.select();
        const POSReceiptSetup& r = *stored.first();
        EXPECT_STREQ(r.chinese, "新店名");
        EXPECT_EQ(r.chineseTop, 2);
        EXPECT_STREQ(r.english, "New Shop");
        EXPECT_STREQ(r.title, "發票");
        EXPECT_EQ(r.titleLeft, 30);
        EXPECT_STREQ(r.foot, "多謝\n再見");
        EXPECT_EQ(r.footLeft, -1);
        EXPECT_FLOAT_EQ(r.pageWidth, 57.5f);
        EXPECT_EQ(r.tableLeft, 3);
        EXPECT_EQ(r.tableHeight, 18);
        EXPECT_EQ(r.idWidth, 30);
        EXPECT_EQ(r.productWidth, 100);
        EXPECT_EQ(r.discountWidth, 35);
        EXPECT_EQ(r.charCount, 10) << "a count below 10 is stored as 10";
        EXPECT_EQ(r.printer, 0);
        EXPECT_FALSE(r.printLine);
        EXPECT_TRUE(r.printMark);
        EXPECT_FALSE(r.printRemark);
        EXPECT_FALSE(r.isChinese);
        EXPECT_EQ(r.discountRate, posDiscountNetPrice);
        EXPECT_EQ(r.imageLeft, 4);
        EXPECT_EQ(r.imageTop, 5);
        QImage logo;
        ASSERT_TRUE(logo.loadFromData(bytesOf(r.image), "JPEG")) << "the logo is stored as JPEG";
        EXPECT_EQ(logo.size(), QSize(40, 20));

        EXPECT_EQ(bytesOf(r.chineseFont), bytesOf(design.chineseFont));
        EXPECT_EQ(bytesOf(r.englishFont), bytesOf(design.englishFont));
        EXPECT_EQ(bytesOf(r.titleFont), bytesOf(design.titleFont));
        EXPECT_EQ(bytesOf(r.footFont), bytesOf(design.footFont));
        const std::optional<LOGFONT> table = LOGFONT::fromBytes(r.tableFont.elements(), r.tableFont.length());
        ASSERT_TRUE(table);
        EXPECT_STREQ(table->lfFaceName, "DejaVu Sans");
        EXPECT_EQ(table->lfHeight, -14);
        for (int32_t color : {r.chineseColor, r.englishColor, r.titleColor, r.footColor, r.tableColor})
            EXPECT_EQ(color, windowTextColor);
    }

    // Opened again: the stored layout in the boxes; closing updates the one record.
    runner.expect<TPOSReceiptForm>([&](TPOSReceiptForm& form) {
        EXPECT_EQ(form.chinese->text(), "新店名");
        EXPECT_EQ(form.footLeft->text(), "-1");
        EXPECT_EQ(form.pageWidth->text(), "57.5");
        EXPECT_EQ(form.charCount->text(), "10");
        EXPECT_EQ(form.printer->currentIndex(), 0);
        EXPECT_TRUE(form.isEnglish->isChecked());
        EXPECT_EQ(form.discountRate->currentText(), "折實價");
        EXPECT_EQ(form.logo.size(), QSize(40, 20));
        EXPECT_EQ(form.elementFont(TPOSReceiptForm::tableFont).family(), "DejaVu Sans");
        form.englishTop->setText("8");
        runner.expect<FileDialog>([&](FileDialog& dialog) {
            dialog.FileName = pathOf("logo.png");  // neither .jpg nor .bmp: nothing loaded
            dialog.setModalResult(mrOk);
        });
        form.addImageButton->click();
        EXPECT_EQ(form.logo.size(), QSize(40, 20));
        form.deleteImageButton->click();
        EXPECT_TRUE(form.logo.isNull());
        form.close();
    });
    {
        TPOSReceiptForm form(nullptr);
        form.showModal();
    }
    database.rollback();
    ASSERT_EQ(countOf<POSReceiptSetup>(), 1);
    dbCursor<POSReceiptSetup> stored;
    stored.select();
    EXPECT_EQ(stored.first()->englishTop, 8);
    EXPECT_EQ(stored.first()->image.length(), 0u);
    EXPECT_STREQ(stored.first()->chinese, "新店名");
}

// The line count as a stored record shows it: below 9 as 10.
TEST_F(RollReceipt, StoredLineCountShown) {
    TPOSReceiptForm form(nullptr);
    POSReceiptSetup r;
    zenkaBuffer texts;
    fillDefaultPOSReceiptSetup(r, texts, 0);
    for (auto [stored, shown] : {std::pair{8, "10"}, {9, "9"}, {0, "10"}, {40, "40"}}) {
        r.charCount = int8_t(stored);
        form.loadPOSReceiptSetup(r);
        EXPECT_EQ(form.charCount->text(), shown) << stored;
    }
}

// A box that does not hold a number its field takes keeps the window open with a message
// naming it, and nothing is stored; once mended, the close stores.
TEST_F(RollReceipt, BadNumberKeepsTheWindowOpen) {
    struct Case {
        QLineEdit* TPOSReceiptForm::*box;
        const char* text;
        const char* message;
    } cases[] = {
        {&TPOSReceiptForm::idWidth, "abc", "「編號寬度」必須是 -32768 至 32767 的整數."},
        {&TPOSReceiptForm::titleTop, "70000", "「標題 直」必須是 -32768 至 32767 的整數."},
        {&TPOSReceiptForm::charCount, "200", "「行字數」必須是 -128 至 127 的整數."},
        {&TPOSReceiptForm::pageWidth, "8O", "「紙寬」必須是大於 0 而不超過 1000 的數字."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        runner.expect<TPOSReceiptForm>([&](TPOSReceiptForm& form) {
            (form.*c.box)->setText(c.text);
            runner.expectMessage(c.message);
            form.exitAction->execute();
            EXPECT_TRUE(form.isVisible());
            EXPECT_EQ(countOf<POSReceiptSetup>(), 0);
            runner.expectMessage(c.message);
            form.printAction->execute();
            EXPECT_TRUE(printers.jobs.empty());
            (form.*c.box)->setText("12");
            form.exitAction->execute();
        });
        TPOSReceiptForm form(nullptr);
        form.showModal();
        EXPECT_EQ(countOf<POSReceiptSetup>(), 1);
        database.rollback();
        {
            dbCursor<POSReceiptSetup> all(dbAnyCursor::dbCursorForUpdate);
            all.select();
            all.removeSelection();
            database.commit();
        }
    }
}

// "列印" redraws the sample and hands its page to the chosen printer; a printer that does
// not take the job says so.
TEST_F(RollReceipt, PrintTheSample) {
    TPOSReceiptForm form(nullptr);
    form.printer->setCurrentIndex(0);
    form.printMark->setChecked(true);
    form.printButton->click();
    ASSERT_EQ(printers.jobs.size(), 1u);
    EXPECT_EQ(printers.jobs[0].printer, 0);
    EXPECT_EQ(printers.jobs[0].paper, QSizeF(80, 92));
    EXPECT_NE(findText(printers.jobs[0].ops, "值分: 1000"), nullptr);
    EXPECT_NE(findText(printers.jobs[0].ops, "總額:"), nullptr);

    // The same page as the printer's bytes: one sheet of 80 x 92 mm.
    ASSERT_EQ(writePdf(*form.GmPreview1, pathOf("receipt.pdf")), "");
    QFile pdf(pathOf("receipt.pdf"));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    const QString bytes = QString::fromLatin1(pdf.readAll());
    const QRegularExpressionMatch box =
        QRegularExpression(R"(/MediaBox \[0 0 ([0-9.]+) ([0-9.]+)\])").match(bytes);
    ASSERT_TRUE(box.hasMatch());
    EXPECT_NEAR(box.captured(1).toDouble(), 80 * 72 / 25.4, 0.5);
    EXPECT_NEAR(box.captured(2).toDouble(), 92 * 72 / 25.4, 0.5);
    EXPECT_EQ(bytes.count("/Type /Page") - bytes.count("/Type /Pages"), 1);

    printers.failure = "無法列印到列印機 Office.";
    runner.expectMessage("無法列印到列印機 Office.");
    EXPECT_FALSE(form.printReceipt());
}

// The receipt printer is kept by its name. A file of an older release stores only its place
// in the printer list, read as the printer at that place; a stored name is found wherever it
// now stands; a printer that is gone is said, nothing printed elsewhere, and its name kept.
TEST_F(RollReceipt, PrinterByItsNameAndOlderFilesByPlace) {
    struct Case {
        const char* what;
        const char* storedName;
        int storedPlace;
        int shown;          // the list box's choice
        QString message;    // said when printing; empty: printed on printer shown
        const char* kept;   // the name stored back
    };
    const Case cases[] = {
        {"older file: the place", "", 1, 1, {}, "Receipt"},
        {"the name, the list changed", "Receipt", 0, 1, {}, "Receipt"},
        {"the name of a printer gone", "Gone", 1, -1, "找不到列印機 Gone, 沒有列印.", "Gone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        printers.jobs.clear();
        {
            dbCursor<POSReceiptSetup> all(dbAnyCursor::dbCursorForUpdate);
            all.removeAll();
            POSReceiptSetup stored;
            zenkaBuffer storedTexts;
            fillDefaultPOSReceiptSetup(stored, storedTexts, c.storedPlace);
            stored.printerName = storedTexts.add(c.storedName);
            insert(stored);
            database.commit();
        }
        TPOSReceiptForm form(nullptr);
        EXPECT_EQ(form.printer->currentIndex(), c.shown);
        if (!c.message.isEmpty()) runner.expectMessage(c.message);
        EXPECT_EQ(form.printReceipt(), c.message.isEmpty());
        ASSERT_EQ(printers.jobs.size(), c.message.isEmpty() ? 1u : 0u);
        if (c.message.isEmpty()) {
            EXPECT_EQ(printers.jobs[0].printer, c.shown);
        }
        runner.expect<TPOSReceiptForm>([](TPOSReceiptForm& shown) { shown.exitAction->execute(); });
        form.showModal();
        database.rollback();  // what the close committed stays
        dbCursor<POSReceiptSetup> saved;
        ASSERT_GT(saved.select(), 0);
        EXPECT_STREQ(saved.get()->printerName, c.kept);
        EXPECT_EQ(saved.get()->printer, c.shown);
    }
}

class FakeQueue : public PrintQueue {
  public:
    FakeQueue() { setPrintQueue(this); }
    ~FakeQueue() override { setPrintQueue(nullptr); }
    Answer activeJobs(const std::string& printer, std::vector<QueuedJobState>& queued) override {
        asked.push_back(printer);
        queued = jobs;
        return answer;
    }
    Answer answer = Answer::ok;
    std::vector<QueuedJobState> jobs;
    std::vector<std::string> asked;
};

// "測試" asks the queue of the chosen printer and reports the first trouble of each job.
TEST_F(RollReceipt, PrinterStatusTest) {
    FakeQueue queue;
    using Answer = PrintQueue::Answer;
    QueuedJobState paperOut, offline, pausedAndError, error;
    paperOut.paperOut = true;
    offline.offline = true;
    pausedAndError.paused = pausedAndError.error = true;
    error.error = true;
    struct Case {
        const char* name;
        Answer answer;
        std::vector<QueuedJobState> jobs;
        QStringList messages;
    } cases[] = {
        {"no printer", Answer::noPrinter, {}, {"打?打印机失?!"}},
        {"no answer", Answer::failed, {}, {"EnumJobs Error!"}},
        {"empty queue", Answer::ok, {}, {}},
        {"a job that prints", Answer::ok, {QueuedJobState{}}, {}},
        {"troubles", Answer::ok, {paperOut, offline, pausedAndError, error},
         {"打印机缺紙", "打印机離線", "打印机暫停", "打印机錯誤"}},
    };
    TPOSReceiptForm form(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        queue.answer = c.answer;
        queue.jobs = c.jobs;
        for (const QString& message : c.messages) runner.expectMessage(message);
        form.testButton->click();
        EXPECT_EQ(queue.asked.back(), "Receipt");
    }
}

// The settings window's "POS 收據設定" opens the window with its sample drawn.
TEST_F(RollReceipt, OpenedFromTheSettingsWindow) {
    ASSERT_TRUE(writeFirstRunRecords(database));
    database.commit();
    TSettingForm settings(nullptr, database);
    runner.expect<TPOSReceiptForm>([](TPOSReceiptForm& form) {
        EXPECT_NE(findText(form.GmPreview1->pageOps(0), "總額:"), nullptr);
        EXPECT_NE(findText(form.GmPreview1->pageOps(0), "翠鳶科技公司"), nullptr);
        form.close();
    });
    settings.posButton->click();
    EXPECT_EQ(countOf<POSReceiptSetup>(), 1);
}

// The help page opens when it exists.
TEST_F(RollReceipt, HelpPage) {
    TPOSReceiptForm form(nullptr);
    runner.expectMessage(QStringLiteral("沒有安裝說明檔案: ") + pathOf("help/pos.htm"));
    form.helpButton->click();
    EXPECT_TRUE(env.opened.isEmpty());
    ASSERT_TRUE(QDir(base).mkpath("help"));
    ASSERT_TRUE(writeFile(pathOf("help/pos.htm"), "<html></html>"));
    form.helpButton->click();
    EXPECT_EQ(env.opened, QStringList{pathOf("help/pos.htm")});
}

}  // namespace posReceiptFormTest
