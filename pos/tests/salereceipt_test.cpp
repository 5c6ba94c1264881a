// The receipt of the sale on the sale screen: the roll receipt as recorded on its page (lines,
// totals, received, change, the sale's particulars, both languages, narrow paper, the drawer
// letter), the A4 pages of a long sale, the Excel template read back after its pages
// printed (behind the screen, which goes on to the next sale), the copies a save prints, and a
// printer that fails, said once, while the sale is still stored.
#include "salefixture.h"

#include "defaultlayouts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <atomic>
#include <chrono>
#include <cmath>
#include <future>

#include "../../platform/tests/workbookfakes.h"
#include "../../printing/tests/layoutfixture.h"
#include "salereceipt.h"
#include "templatereceipt.h"
#include "workbook.h"

using namespace saleTest;

namespace {

using layoutTest::textOp;

class SaleReceipt : public SaleShop {
  protected:
    void SetUp() override {
        SaleShop::SetUp();
        installSaleReceiptPrinting();
        addProduct({"A001", 100, 50, 0, 0, {}, 0, 0, 0, "綠茶"});
        addProduct({"B002", 35.5f, 50, 0, 0, {}, 0, 0, 0, "烏龍茶"});
    }

    // Changes the shop's one record of table T (a layout) and commits.
    template <class T>
    void changeRecord(const std::function<void(T&)>& change) {
        dbCursor<T> records(dbAnyCursor::dbCursorForUpdate);
        ASSERT_GT(records.select(), 0);
        change(*records.get());
        records.update();
        database.commit();
    }
    void changeRollLayout(const std::function<void(POSReceiptSetup&)>& change) {
        changeRecord(change);
    }

    // A sale of two lines, paid with 300, by a customer with points and a two-line remark.
    void ringUpSale() {
        open();
        screen->id->setText(QStringLiteral("501"));
        scan(QStringLiteral("A001"), QStringLiteral("2"));
        scan(QStringLiteral("B002"));
        screen->receive->setText(QStringLiteral("300.00"));
        screen->change->setText(QStringLiteral("64.50"));
        screen->employee->setText(QStringLiteral("陳大文"));
        Customer c;
        c.id = texts.add("C01");
        c.name = texts.add("李小明");
        screen->customerRef = insert(c);
        screen->customer->setText(QStringLiteral("李小明"));
        screen->mark->setText(QStringLiteral("1200"));
        screen->remark->setPlainText(QStringLiteral("送貨前致電\n下午三點後"));
    }

    void print() { screen->printActionExecute(); }

    layoutTest::RecordingPagePrinter printers;
};

// The right edge of the default roll layout's table: tableLeft 2 mm and columns of 0, 100,
// 50, 40, 60 and 0 px.
const double tableRight = 2 + 250 * 25.4 / 96;

TEST_F(SaleReceipt, RollReceiptInBothLanguagesWithTotalsAndParticulars) {
    struct Case {
        bool chinese;
        double pageWidth;
        double size;
        double labelOffset;
        QStringList labels;   // amount, paid, change
        QStringList left;     // the lines on the left, top to bottom
    } cases[] = {
        {true, 80, 10, 28, {"總額:", "收取:", "找贖:"},
         {"總數量: 3", "付款: 現金", "經手: 陳大文", "客戶: 李小明", "值分: 1200", "備註:",
          "送貨前致電", "下午三點後"}},
        {false, 80, 10, 34, {"AMOUNT:", "PAID:", "CHANGE:"},
         {"QUANTITY: 3", "PAYMENT: 現金", "EMP: 陳大文", "CUSTOMER: 李小明", "MARK: 1200",
          "REMARK:", "送貨前致電", "下午三點後"}},
        {true, 58, 8, 20, {"總額:", "收取:", "找贖:"}, {}},
        {false, 58, 8, 26, {"AMOUNT:", "PAID:", "CHANGE:"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.labels.front().toStdString() + " " + std::to_string(c.pageWidth));
        changeRollLayout([&](POSReceiptSetup& r) {
            r.pageWidth = float(c.pageWidth);
            r.printMark = true;
            r.printRemark = true;
        });
        printers.jobs.clear();
        ringUpSale();
        screen->payMethod->setText(QStringLiteral("現金"));
        (c.chinese ? screen->isChinese : screen->isEnglish)->setChecked(true);
        print();
        ASSERT_EQ(printers.jobs.size(), 1u);
        const auto& job = printers.jobs.front();
        EXPECT_EQ(job.printer, 1);
        const auto& ops = job.ops;

        // The lines, as the page engine lays them out.
        EXPECT_NE(textOp(ops, QStringLiteral("綠茶")), nullptr);
        EXPECT_NE(textOp(ops, QStringLiteral("烏龍茶")), nullptr);
        EXPECT_NE(textOp(ops, QStringLiteral("35.50")), nullptr);
        double lastRowBottom = 0;
        for (const PrintOp& op : ops)
            if (op.kind == PrintOpKind::textBox) lastRowBottom = std::max(lastRowBottom, op.rect.bottom());
        const double top = std::trunc(lastRowBottom) + 5;

        // The totals: labels at a fixed offset, amounts ending 2 mm inside the table's edge.
        const QString amounts[] = {screen->totalAmount->text(), "300.00", "64.50"};
        EXPECT_EQ(amounts[0], "235.50");
        for (int i = 0; i < 3; ++i) {
            const PrintOp* label = textOp(ops, c.labels[i]);
            ASSERT_NE(label, nullptr);
            EXPECT_NEAR(label->rect.left(), tableRight - c.labelOffset, 1e-6);
            EXPECT_NEAR(label->rect.top(), top + 5 * i, 1e-6);
            EXPECT_TRUE(label->font.bold());
            EXPECT_EQ(label->font.pointSizeF(), c.size);
            const PrintOp* amount = textOp(ops, amounts[i]);
            ASSERT_NE(amount, nullptr);
            EXPECT_NEAR(amount->rect.left() + amount->rect.width(), tableRight - 2, 0.05);
            EXPECT_NEAR(amount->rect.top(), top + 5 * i, 1e-6);
        }

        // The particulars: the staff line on the level of the change, the rest below it.
        const double rows[] = {0, 5, 10, 15, 20, 25, 30, 35};
        for (qsizetype i = 0; i < c.left.size(); ++i) {
            const PrintOp* line = textOp(ops, c.left[i]);
            ASSERT_NE(line, nullptr) << c.left[i].toStdString();
            EXPECT_NEAR(line->rect.left(), 2, 1e-6);
            EXPECT_NEAR(line->rect.top(), top + rows[i], 1e-6);
        }
        // The foot 5 mm below the last line, 4 mm a line; the page ends 5 mm below it.
        const PrintOp* foot = textOp(ops, QStringLiteral("** THANK YOU - COME AGAIN **"));
        ASSERT_NE(foot, nullptr);
        EXPECT_NEAR(foot->rect.left(), 13, 1e-6);
        EXPECT_NEAR(foot->rect.top(), top + 35 + 5 + 4, 1e-6);
        EXPECT_EQ(job.paper, QSizeF(c.pageWidth, top + 35 + 5 + 8 + 5));
        screen.reset();
        database.rollback();
    }
}

// Without a customer there is no customer and no points line; without the layout's ticks no
// points and no remark; the voided sale's title says so; the drawer letter for a drawer on
// the printer's port.
TEST_F(SaleReceipt, RollReceiptLeavesOutWhatTheSaleOrLayoutLacks) {
    ringUpSale();
    screen->customerRef = dbReference<Customer>();
    screen->customer->clear();
    screen->loadedCancel = true;
    screen->cashierPort = drawerLpt1;
    print();
    ASSERT_EQ(printers.jobs.size(), 1u);
    const auto& ops = printers.jobs.front().ops;
    for (const char* absent : {"客戶: ", "值分: 1200", "備註:", "送貨前致電"})
        EXPECT_EQ(textOp(ops, QString::fromUtf8(absent)), nullptr) << absent;
    EXPECT_NE(textOp(ops, QStringLiteral("收據 (已取消)")), nullptr);
    // The date and time of the sale in the program's numeric form, whatever the locale.
    QString dateLine;
    for (const PrintOp& op : ops)
        if (op.text.startsWith(QStringLiteral("日期: "))) dateLine = op.text;
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^日期: 2026/03/05 [0-2][0-9]:30:15$"))
                    .match(dateLine)
                    .hasMatch())
        << dateLine.toStdString();
    const PrintOp* letter = textOp(ops, QStringLiteral("A"));
    ASSERT_NE(letter, nullptr);
    EXPECT_EQ(letter->font.family(), "control");
    EXPECT_EQ(letter->rect.topLeft(), QPointF(0, 0));
    // The drawer letter leaves the font of the totals alone.
    EXPECT_NE(textOp(ops, QStringLiteral("總額:"))->font.family(), "control");
}

TEST_F(SaleReceipt, NoLineIsRefusedAndTheJewelleryKindPrintsNothing) {
    open();
    runner.expectMessage(QStringLiteral("請先輸入銷售貨品."));
    print();
    scan(QStringLiteral("A001"));
    screen->receiptType->setCurrentIndex(receiptJewellery);
    print();
    EXPECT_TRUE(printers.jobs.empty());
}

// Saving prints the set number of copies; a printer that refuses says so once for all of
// them, and the sale is stored, committed and the screen cleared all the same.
TEST_F(SaleReceipt, SavePrintsTheCopiesAndStoresTheSaleWhenThePrinterFails) {
    for (bool fails : {false, true}) {
        SCOPED_TRACE(fails);
        printers.jobs.clear();
        printers.failure = fails ? QStringLiteral("印表機離線") : QString();
        ringUpSale();
        screen->id->setText(fails ? QStringLiteral("602") : QStringLiteral("601"));
        screen->customerRef = dbReference<Customer>();
        screen->printReceipt->setChecked(true);
        screen->printCount = 2;
        if (fails) runner.expectMessage(QStringLiteral("印表機離線"));
        screen->saveActionExecute();
        EXPECT_EQ(printers.jobs.size(), fails ? 0u : 2u);
        EXPECT_EQ(screen->lineCount(), 0);
        screen.reset();
        database.rollback();
        EXPECT_EQ(countOf<SaleOrder>(), fails ? 2 : 1) << "stored and committed";
    }
}

// A layout whose number a box cannot take ends the receipt with a message naming the box.
TEST_F(SaleReceipt, LayoutThatDoesNotConvertIsReported) {
    open();
    scan(QStringLiteral("A001"));
    changeRollLayout([](POSReceiptSetup& r) { r.pageWidth = -5; });
    runner.expectMessage(QStringLiteral("「紙寬」必須是大於 0 而不超過 1000 的數字."));
    print();
    EXPECT_TRUE(printers.jobs.empty());
}

class A4Receipt : public SaleReceipt {
  protected:
    void changeA4Layout(const std::function<void(ReceiptSetup&)>& change) { changeRecord(change); }
    // A sale of count lines L01, L02, ... straight on the grid, which is all the receipt
    // reads; the total received exactly.
    void saleOfLines(int count) {
        open();
        screen->id->setText(QStringLiteral("501"));
        for (int i = 1; i <= count; ++i) {
            const QString code = QStringLiteral("L%1").arg(i, 2, 10, QLatin1Char('0'));
            screen->itemList->appendRow({QString::number(i), code, "貨品" + code, "個", "1",
                                         "10.00", "10.00", "10.00", "10.00", "0", "雜貨"});
        }
        screen->totalCount->setText(QString::number(count));
        screen->totalAmount->setText(QString::number(count * 10) + ".00");
        screen->receive->setText(screen->totalAmount->text());
        screen->change->setText("0");
        screen->receiptType->setCurrentIndex(receiptA4);
    }
};

// Pages of the layout's lines each: the page suffix only when the sale needs more than one
// page, each page starting at its own line, the quantity on every page and the total on the
// last; a total received exactly prints no received and change.
TEST_F(A4Receipt, SaleSplitIntoPagesWithTheTotalsOnTheLast) {
    struct Case {
        int lines;
        int perPage;
        QStringList numbers;
    } cases[] = {
        {25, 10, {"501 (頁: 1/3)", "501 (頁: 2/3)", "501 (頁: 3/3)"}},
        {10, 10, {"501"}},
        {11, 10, {"501 (頁: 1/2)", "501 (頁: 2/2)"}},
        {3, 1, {"501 (頁: 1/3)", "501 (頁: 2/3)", "501 (頁: 3/3)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lines) + " lines, " + std::to_string(c.perPage));
        changeA4Layout([&](ReceiptSetup& r) { r.page.row = int8_t(c.perPage); });
        printers.jobs.clear();
        saleOfLines(c.lines);
        print();
        ASSERT_EQ(printers.jobs.size(), size_t(c.numbers.size()));
        for (qsizetype p = 0; p < c.numbers.size(); ++p) {
            const auto& ops = printers.jobs[p].ops;
            EXPECT_NE(textOp(ops, "銷售編號: " + c.numbers[p]), nullptr) << p;
            const QString first = QStringLiteral("L%1").arg(p * c.perPage + 1, 2, 10, QLatin1Char('0'));
            EXPECT_NE(textOp(ops, first), nullptr) << p;
            EXPECT_NE(textOp(ops, "總數量: " + QString::number(c.lines)), nullptr) << p;
            const bool last = p == c.numbers.size() - 1;
            EXPECT_EQ(textOp(ops, QStringLiteral("總額:")) != nullptr, last) << p;
            EXPECT_EQ(textOp(ops, QStringLiteral("收取:")), nullptr);
            EXPECT_EQ(textOp(ops, QStringLiteral("找贖:")), nullptr);
        }
        screen.reset();
    }
}

// A line of a 60-character name and a 13-digit barcode: the receipt's rows keep the layout's
// height (they never grow to their text, so every page holds the layout's number of rows and
// the totals stand where the layout puts them). A row prints the whole lines it holds, from the
// name's start and filling every line it has room for, never lines cut by the row's edge; the
// taller the row the more of the name; a row tall enough for the name prints all of it.
TEST_F(A4Receipt, ALongNamePrintsTheWholeLinesItsRowHolds) {
    const QString name = QStringLiteral("特級阿里山高山烏龍茶葉禮盒裝六百公克加贈精美手工茶具組及原木收納盒限量典藏版附贈品牌帆布提袋與手寫賀卡一張共計六十個中文");
    ASSERT_EQ(name.size(), 60);
    const QString grabs = qEnvironmentVariable("KORVEL_GRAB_DIR");
    if (!grabs.isEmpty()) printers.pdfFolder = grabs;
    // The layout's default rows first, then taller ones.
    const int16_t heights[] = {20, 40, 150};
    qsizetype shownBefore = 0;
    for (const int16_t rowHeight : heights) {
        SCOPED_TRACE(rowHeight);
        changeA4Layout([&](ReceiptSetup& r) {
            r.page.tableHeight = rowHeight;
            r.page.row = 2;
        });
        printers.jobs.clear();
        saleOfLines(0);
        screen->itemList->appendRow({"1", "4710088412345", name, "盒", "1", "1280.00", "1280.00", "1280.00",
                                     "1280.00", "0", "禮盒"});
        screen->totalCount->setText(QStringLiteral("1"));
        screen->totalAmount->setText(QStringLiteral("1280.00"));
        screen->receive->setText(screen->totalAmount->text());
        print();
        ASSERT_EQ(printers.jobs.size(), 1u);
        if (!grabs.isEmpty()) {
            const QString kept = QDir(grabs).filePath(QStringLiteral("a4-receipt-row-%1px.pdf").arg(rowHeight));
            QFile::remove(kept);
            QFile::rename(printers.jobs[0].pdf, kept);
        }
        const PrintOp* printed = nullptr;
        for (const PrintOp& op : printers.jobs[0].ops)
            if (op.kind == PrintOpKind::textBox && !op.text.isEmpty() && name.startsWith(op.text.left(4))) printed = &op;
        ASSERT_NE(printed, nullptr);
        EXPECT_NE(textOp(printers.jobs[0].ops, QStringLiteral("4710088412345")), nullptr);
        // The row is the layout's height, whatever its text.
        EXPECT_NEAR(printed->rect.height(), rowHeight * 25.4 / 96, 1e-6);

        PrintDocument measure;
        measure.canvas().setFont(printed->font);
        // What the row holds: its height, and at least the one line a row is for.
        const double room = std::max(printed->rect.height(), measure.canvas().textHeight(name)) + 1e-6;
        auto fitsRow = [&](const QString& text) {
            return measure.canvas().wrappedTextHeight(text, printed->rect.width()) <= room;
        };
        // Whatever is printed lies in whole lines inside its row.
        EXPECT_TRUE(fitsRow(printed->text)) << printed->text.toStdString();
        const bool whole = printed->text == name;
        EXPECT_EQ(whole, rowHeight == 150);
        if (!whole) {
            ASSERT_TRUE(printed->text.endsWith(QStringLiteral("…"))) << printed->text.toStdString();
            const QString shown = printed->text.chopped(1);
            EXPECT_TRUE(name.startsWith(shown)) << printed->text.toStdString();
            // Every line the row holds is used: a few characters more would not fit.
            EXPECT_FALSE(fitsRow(name.left(shown.size() + 3) + QStringLiteral("…"))) << printed->text.toStdString();
            EXPECT_GT(shown.size(), shownBefore) << "a taller row shows more of the name";
            shownBefore = shown.size();
        }
        screen.reset();
    }
}

// An ordinary sale on a new shop's A4 layout, printed with the sale screen's F8: three lines
// of 13-digit barcodes and long names, paid with change. At the widths the shop starts with
// (the sale screen's and the layout's, shared) the one sheet holds every column of the table
// and the whole totals block: nothing crosses the paper's edges, nothing goes on a sheet of
// its own. So also at the sale screen's own widths, where no widths are stored yet.
TEST_F(A4Receipt, AnOrdinarySaleAtTheShopsStartingWidthsFitsItsSheet) {
    const char* barcodes[] = {"4710088412345", "4891234567890", "9789573317241"};
    const float prices[] = {1280, 95.5f, 36};
    const int counts[] = {1, 2, 3};
    std::string names[3];
    for (int i = 0; i < 3; ++i) {
        names[i] = layoutTest::longChineseName(i).toStdString();
        addProduct({barcodes[i], prices[i], 50, 0, 0, {}, 0, 0, 0, names[i].c_str()});
    }
    // The total by hand: 1280 + 2 x 95.50 + 3 x 36.
    const QString total = QStringLiteral("1579.00");
    const QString grabs = qEnvironmentVariable("KORVEL_GRAB_DIR");
    if (!grabs.isEmpty()) printers.pdfFolder = grabs;
    struct Case {
        const char* name;
        bool storedWidths;  // the rows the first run stores; off: none stored yet
    } cases[] = {{"starting", true}, {"sale-screen", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.storedWidths) {
            dbQuery saleLines("type=");
            int32_t grid = gridSaleLines;
            saleLines.add(grid);
            dbCursor<ColWidth> widths(dbAnyCursor::dbCursorForUpdate);
            ASSERT_GT(widths.select(saleLines), 0);
            widths.removeSelection();
            database.commit();
        }
        printers.jobs.clear();
        open();
        screen->id->setText(QStringLiteral("501"));
        for (int i = 0; i < 3; ++i)
            scan(QString::fromUtf8(barcodes[i]), QString::number(counts[i]));
        ASSERT_EQ(screen->lineCount(), 3);
        ASSERT_EQ(screen->totalAmount->text(), total);
        screen->receive->setText(QStringLiteral("1600.00"));
        screen->change->setText(QStringLiteral("21.00"));
        screen->receiptType->setCurrentIndex(receiptA4);
        screen->barcode->setFocus();
        QTest::keyClick(screen->barcode, Qt::Key_F8);
        ASSERT_EQ(printers.jobs.size(), 1u);
        const auto& job = printers.jobs[0];
        if (!grabs.isEmpty()) {
            const QString kept =
                QDir(grabs).filePath(QStringLiteral("a4-receipt-%1-widths.pdf").arg(c.name));
            QFile::remove(kept);
            QFile::rename(job.pdf, kept);
        }
        EXPECT_EQ(job.sheets, 1);
        const QRectF paper(QPointF(0, 0), job.paper);
        for (const PrintOp& op : job.ops) {
            const QRectF shape = op.kind == PrintOpKind::line
                                     ? QRectF(op.line.p1(), op.line.p2()).normalized()
                                     : op.rect;
            EXPECT_TRUE(paper.contains(shape))
                << op.text.toStdString() << " at " << shape.left() << "," << shape.top() << " "
                << shape.width() << "x" << shape.height();
        }
        // Every column's caption and every line's cells on the sheet.
        for (const char* caption : {"貨品條碼", "貨品名稱", "數量", "單價", "總金額", "實收"})
            EXPECT_NE(textOp(job.ops, QString::fromUtf8(caption)), nullptr) << caption;
        for (int i = 0; i < 3; ++i)
            EXPECT_NE(textOp(job.ops, QString::fromUtf8(barcodes[i])), nullptr) << i;
        // Each line's amount and net amount (the first line's unit price reads the same).
        const std::pair<const char*, int> amounts[] = {
            {"1280.00", 3}, {"191.00", 2}, {"108.00", 2}};
        for (const auto& [amount, times] : amounts) {
            int cells = 0;
            for (const PrintOp& op : job.ops)
                cells += op.kind == PrintOpKind::textBox && op.text == QString::fromUtf8(amount);
            EXPECT_EQ(cells, times) << amount;
        }
        for (const char* text :
             {"總額:", "收取:", "找贖:", "1579.00", "1600.00", "21.00", "總數量: 6"})
            EXPECT_NE(textOp(job.ops, QString::fromUtf8(text)), nullptr) << text;
        screen.reset();
    }
}

// In English: the captions, the totals ending 10 mm inside the paper with received and
// change, payment and staff by the layout's ticks, and the sale's remark under the foot.
TEST_F(A4Receipt, EnglishTotalsParticularsAndRemark) {
    changeA4Layout([&](ReceiptSetup& r) {
        r.page.row = 2;
        r.page.pageWidth = 210;
        r.page.foot = texts.add("多謝惠顧\n貨物出門, 恕不退換");
        r.page.footLeft = 10;
        r.page.footTop = 120;
        r.printMethod = true;
        r.printEmployee = true;
        r.printRemark = true;
    });
    saleOfLines(3);
    screen->receive->setText(QStringLiteral("50.00"));
    screen->change->setText(QStringLiteral("20.00"));
    screen->payMethod->setText(QStringLiteral("現金"));
    screen->employee->setText(QStringLiteral("陳大文"));
    screen->remark->setPlainText(QStringLiteral("送貨前致電\n下午三點後"));
    screen->isEnglish->setChecked(true);
    print();
    ASSERT_EQ(printers.jobs.size(), 2u);
    const double width = 210;
    for (int p = 0; p < 2; ++p) {
        const auto& ops = printers.jobs[p].ops;
        EXPECT_NE(textOp(ops, QStringLiteral("Invoice: 501 (Page: %1/2)").arg(p + 1)), nullptr);
        const PrintOp* quantity = textOp(ops, QStringLiteral("Quantity: 3"));
        ASSERT_NE(quantity, nullptr);
        EXPECT_NEAR(quantity->rect.left(), width - 90, 1e-6);
        EXPECT_TRUE(quantity->font.bold());
        const PrintOp* payment = textOp(ops, QStringLiteral("Payment: 現金"));
        ASSERT_NE(payment, nullptr);
        EXPECT_NEAR(payment->rect.top(), quantity->rect.top() + 5, 1e-6);
        const PrintOp* staff = textOp(ops, QStringLiteral("Staff: 陳大文"));
        ASSERT_NE(staff, nullptr);
        EXPECT_NEAR(staff->rect.top(), quantity->rect.top() + 10, 1e-6);
        // The remark continues the foot block of two lines at (10, 120), under its marker.
        const PrintOp* remark = textOp(ops, QStringLiteral("下午三點後"));
        ASSERT_NE(remark, nullptr);
        EXPECT_NEAR(remark->rect.left(), 10, 1e-6);
        EXPECT_NEAR(remark->rect.top(), 120 + 4 * (2 + 1 + 1), 1e-6);
    }
    const auto& last = printers.jobs[1].ops;
    const PrintOp* quantity = textOp(last, QStringLiteral("Quantity: 3"));
    const std::pair<const char*, const char*> totals[] = {
        {"Total:", "30.00"}, {"Receive:", "50.00"}, {"Change:", "20.00"}};
    for (int i = 0; i < 3; ++i) {
        const PrintOp* label = textOp(last, QString::fromUtf8(totals[i].first));
        ASSERT_NE(label, nullptr) << totals[i].first;
        EXPECT_NEAR(label->rect.left(), width - 50, 1e-6);
        EXPECT_NEAR(label->rect.top(), quantity->rect.top() + 5 * i, 1e-6);
        const PrintOp* amount = textOp(last, QString::fromUtf8(totals[i].second));
        ASSERT_NE(amount, nullptr) << totals[i].second;
        EXPECT_NEAR(amount->rect.left(), width - 10 - std::trunc(amount->rect.width()), 1e-6);
    }
    EXPECT_EQ(textOp(printers.jobs[0].ops, QStringLiteral("Total:")), nullptr);
}

// A layout of no lines a page prints nothing and says nothing.
// A layout that names no printer prints on the system's default one and keeps naming none, so
// the shop's own choice later still counts; with no default printer either, the message says
// where the printer is chosen.
TEST_F(A4Receipt, NoPrinterChosenPrintsOnTheDefaultOrSaysWhereToChooseOne) {
    changeA4Layout([](ReceiptSetup& r) {
        r.page.printer = -1;
        r.page.printerName = nullptr;
    });
    changeRollLayout([](POSReceiptSetup& r) {  // an older file's place, gone from the list
        r.printer = 7;
        r.printerName = nullptr;
    });
    struct Case {
        int receiptType;
        const char* setupWindow;
    } cases[] = {{receiptA4, "收據設定"}, {receiptRoll, "POS 收據設定"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setupWindow);
        printers.defaultPrinter = 1;
        printers.jobs.clear();
        saleOfLines(2);
        screen->receiptType->setCurrentIndex(c.receiptType);
        print();
        ASSERT_EQ(printers.jobs.size(), 1u);
        EXPECT_EQ(printers.jobs.front().printer, 1);

        printers.defaultPrinter = -1;
        printers.jobs.clear();
        runner.expectMessage(QStringLiteral("沒有選擇列印機. 請在 系統設定 → 收據 → %1 選擇列印機.")
                                 .arg(QString::fromUtf8(c.setupWindow)));
        print();
        EXPECT_TRUE(printers.jobs.empty());
        database.rollback();
    }
    dbCursor<ReceiptSetup> a4;
    ASSERT_EQ(a4.select(), 1);
    EXPECT_EQ(a4.get()->page.printer, -1);
    dbCursor<POSReceiptSetup> roll;
    ASSERT_EQ(roll.select(), 1);
    EXPECT_EQ(roll.get()->printer, 7);
}

TEST_F(A4Receipt, NoLinesAPagePrintsNothing) {
    changeA4Layout([](ReceiptSetup& r) { r.page.row = 0; });
    saleOfLines(2);
    print();
    EXPECT_TRUE(printers.jobs.empty());
}

// A roll receipt as long as its lines: 141 lines (more than the 600 mm the receipt is drawn
// on holds) print on one sheet sized to them, every line once, nothing off the paper, the
// date and number above the table clear of every line, the totals under the last line.
TEST_F(A4Receipt, RollReceiptOfManyLinesPrintsEveryLineOnOneSheet) {
    const int lineTotal = 141;
    saleOfLines(lineTotal);
    screen->receiptType->setCurrentIndex(receiptRoll);
    print();
    ASSERT_EQ(printers.jobs.size(), 1u);
    const auto& job = printers.jobs.front();
    EXPECT_EQ(job.sheets, 1);
    layoutTest::expectWholeInside(job.ops, QRectF(QPointF(0, 0), job.paper));
    const PrintOp* date = nullptr;
    for (const PrintOp& op : job.ops)
        if (op.text.startsWith(QStringLiteral("日期: "))) date = &op;
    ASSERT_NE(date, nullptr);
    double lastLineBottom = 0;
    for (int i = 1; i <= lineTotal; ++i) {
        const QString name = QStringLiteral("貨品L%1").arg(i, 2, 10, QLatin1Char('0'));
        int found = 0;
        for (const PrintOp& op : job.ops)
            if (op.text == name) {
                ++found;
                EXPECT_FALSE(op.rect.intersects(date->rect)) << name.toStdString();
                lastLineBottom = std::max(lastLineBottom, op.rect.bottom());
            }
        EXPECT_EQ(found, 1) << name.toStdString();
    }
    const PrintOp* total = textOp(job.ops, QStringLiteral("總額:"));
    ASSERT_NE(total, nullptr);
    EXPECT_GT(total->rect.top(), lastLineBottom);
}

// The shop's own default layouts, roll and A4, with what a real sale brings: 13-digit barcodes,
// long Chinese names and a two-line remark. Everything printed lies on the paper, whole: the
// codes in their column, the remark's second line inside the sheet.
TEST_F(A4Receipt, DefaultLayoutsPrintCodesNamesAndRemarkWhole) {
    changeRollLayout([](POSReceiptSetup& r) { r.printRemark = true; });
    const QStringList codes = {"4710088412345", "4891234567890", "9789573317241"};
    for (const int receiptType : {receiptRoll, receiptA4}) {
        SCOPED_TRACE(receiptType);
        printers.jobs.clear();
        saleOfLines(0);
        for (int i = 0; i < 3; ++i)
            screen->itemList->appendRow({QString::number(i + 1), codes[i], layoutTest::longChineseName(i),
                                         "盒", "1", "1280.00", "1280.00", "1280.00", "1280.00", "0", "禮盒"});
        screen->totalCount->setText(QStringLiteral("3"));
        screen->totalAmount->setText(QStringLiteral("3840.00"));
        screen->receive->setText(QStringLiteral("4000.00"));
        screen->change->setText(QStringLiteral("160.00"));
        screen->remark->setPlainText(QStringLiteral("送貨前請先致電陳先生\n下午三點後才有人收貨"));
        screen->receiptType->setCurrentIndex(receiptType);
        print();
        ASSERT_EQ(printers.jobs.size(), 1u);
        const auto& job = printers.jobs.front();
        EXPECT_EQ(job.sheets, 1);
        layoutTest::expectWholeInside(job.ops, QRectF(QPointF(0, 0), job.paper));
        // The roll layout leaves its code column out.
        if (receiptType == receiptA4)
            for (const QString& code : codes) EXPECT_NE(textOp(job.ops, code), nullptr) << code.toStdString();
        for (const char* line : {"送貨前請先致電陳先生", "下午三點後才有人收貨"})
            EXPECT_NE(textOp(job.ops, QString::fromUtf8(line)), nullptr) << line;
        screen.reset();
    }
}

class ExcelReceipt : public SaleReceipt {
  protected:
    void SetUp() override {
        SaleReceipt::SetUp();
        templatePath = QDir(folder.path()).filePath(QStringLiteral("invoice.xlsx"));
        Workbook book;
        book.setText(1, 1, 1, "發票");
        book.save(templatePath.toStdString());
        // The shop's one map, the design map a new shop stores, on this template.
        dbCursor<ExcelFormat> maps(dbAnyCursor::dbCursorForUpdate);
        ASSERT_EQ(maps.select(), 1);
        ExcelFormat& map = *maps.get();
        fillDefaultExcelFormat(map, texts, templatePath.toStdString());
        map.startLine = 17;
        map.endLine = 18;  // two lines a page
        map.unit = texts.add("C");
        map.amount = texts.add("F");
        map.discountRate = texts.add("E");
        map.receive = texts.add("I40");
        map.change = texts.add("I41");
        map.mobile = texts.add("D13");
        map.address3 = texts.add("B15");
        map.printer = texts.add("Counter");
        maps.update();
        database.commit();
        templateBytes = workbookfakes::fileBytes(templatePath.toStdString());
    }
    // A cell of the last sheet printed, as the printed copy held it.
    QString cellOf(const char* column, int row) const {
        EXPECT_FALSE(system.inputs.empty());
        if (system.inputs.empty()) return {};
        const std::string printed = QDir(folder.path()).filePath("printed.xlsx").toStdString();
        std::ofstream(printed, std::ios::binary) << system.inputs.back();
        return QString::fromStdString(Workbook::open(printed).cellText(1, column[0] - 64, row));
    }

    // The receipt is printed behind the screen: done once this returns.
    void print() {
        SaleReceipt::print();
        finishTemplateReceipts();
    }

    QString templatePath;
    std::string templateBytes;
    workbookfakes::RecordingPrintSystem system;
    workbookfakes::PrintSystemInstalled installed{system};
};

// Three lines on pages of two: two printouts on the map's printer; the last printed sheet
// holds the header and the last page (its one line, the second row emptied, the page number
// 2); the shop's template is left byte for byte as it was.
TEST_F(ExcelReceipt, TemplateFilledPageByPageAndPrintedOnTheMapsPrinter) {
    ringUpSale();
    scan(QStringLiteral("A001"));  // merged into the first line
    addProduct({"C003", 20, 50, 0, 0, {}, 0, 0, 0, "花茶"});
    scan(QStringLiteral("C003"));
    screen->itemList->setCell(TSOForm::colAmount, 3, QStringLiteral("100.00"));
    screen->itemList->setCell(TSOForm::colNet, 3, QStringLiteral("90.00"));
    screen->address->setPlainText(QStringLiteral("九龍彌敦道1號\n2樓"));
    screen->telephone->setText(QStringLiteral("0212345678"));
    // The lines changed since the payment was taken: taken again.
    screen->receive->setText(QStringLiteral("300.00"));
    screen->change->setText(QStringLiteral("64.50"));
    screen->receiptType->setCurrentIndex(receiptExcel);
    print();

    ASSERT_EQ(system.jobs.size(), 2u);
    EXPECT_EQ(system.jobs[0].printer, "Counter");
    EXPECT_EQ(system.jobs[1].printer, "Counter");
    EXPECT_TRUE(printers.jobs.empty());

    EXPECT_EQ(cellOf("A", 1), "發票") << "the template's own cells stay";
    EXPECT_EQ(cellOf("B", 10), "李小明");
    EXPECT_EQ(cellOf("B", 11), "九龍彌敦道1號");
    EXPECT_EQ(cellOf("B", 12), "2樓");
    EXPECT_EQ(cellOf("B", 15), "") << "a missing address line is empty";
    EXPECT_EQ(cellOf("B", 14), "0212345678") << "kept as text, no quote";
    EXPECT_EQ(cellOf("A", 40), "送貨前致電\n下午三點後");
    EXPECT_EQ(cellOf("H", 11), screen->transDate->date().toString("yyyy/MM/dd"));
    EXPECT_EQ(cellOf("H", 12), "501");
    EXPECT_EQ(cellOf("H", 14), "陳大文");
    EXPECT_EQ(cellOf("I", 39), screen->totalAmount->text());
    EXPECT_EQ(cellOf("I", 40), "300.00");
    EXPECT_EQ(cellOf("I", 41), "64.50");

    EXPECT_EQ(cellOf("H", 10), "2");
    const QStringList lastLine = {cellOf("A", 17), cellOf("B", 17), cellOf("C", 17),
                                  cellOf("G", 17), cellOf("H", 17), cellOf("F", 17),
                                  cellOf("I", 17), cellOf("E", 17)};
    EXPECT_EQ(lastLine, (QStringList{"C003", "花茶", "個", "1", screen->itemList->cell(5, 3),
                                     "100.00", "90.00", "10.0%"}));
    for (const char* column : {"A", "B", "C", "E", "F", "G", "H", "I"})
        EXPECT_EQ(cellOf(column, 18), "") << column << "18 emptied for the last page";
    EXPECT_EQ(workbookfakes::fileBytes(templatePath.toStdString()), templateBytes);
}

// The first page of a sale: a line with no amount before discount gets no percentage.
TEST_F(ExcelReceipt, NoPercentageForALineOfNoAmount) {
    ringUpSale();
    screen->itemList->setCell(TSOForm::colAmount, 2, QStringLiteral("0"));
    screen->receiptType->setCurrentIndex(receiptExcel);
    print();
    ASSERT_EQ(system.jobs.size(), 1u);
    EXPECT_EQ(cellOf("H", 10), "1");
    EXPECT_EQ(cellOf("A", 18), "B002");
    EXPECT_EQ(cellOf("E", 18), "");
    EXPECT_EQ(cellOf("E", 17), "0%") << "the shop's amount text shows no decimals for 0";
}

// A save with the Excel-format receipt goes on to the next sale while LibreOffice still lays
// the workbook out; the failure of its two copies is said once, over the screen.
TEST_F(ExcelReceipt, SaveGoesOnWhileTheWorkbookPrintsAndItsFailureIsSaidOnce) {
    std::promise<void> saveEnded;
    const std::shared_future<void> ended = saveEnded.get_future().share();
    std::atomic<int> runsInsideTheSave{0};
    system.onRun = [&](const std::vector<std::string>&, std::string&) {
        // A conversion run inside the save waits out its 5 s here.
        if (ended.wait_for(std::chrono::seconds(5)) == std::future_status::timeout) ++runsInsideTheSave;
        return false;
    };
    changeSetting([](Setting& s) {
        s.printReceipt = true;
        s.printCount = 2;
        s.receiptType = receiptExcel;
    });
    open();
    screen->id->setText(QStringLiteral("502"));
    scan(QStringLiteral("A001"));
    runner.expectMessage(QStringLiteral("Fail to print in Counter\nLibreOffice 無法把活頁簿轉成 PDF"));
    QTest::keyClick(screen->barcode, Qt::Key_F4);
    saveEnded.set_value();
    EXPECT_EQ(screen->lineCount(), 0) << "the screen went on to the next sale";

    // The window's thread runs on until the failure is said (at most 20 s).
    QElapsedTimer waited;
    waited.start();
    while (runner.shownCount() == 0 && waited.elapsed() < 20000) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    EXPECT_EQ(runsInsideTheSave, 0) << "the save waited for LibreOffice";
    EXPECT_EQ(runner.shownCount(), 1);
    EXPECT_TRUE(system.jobs.empty());
}

// A map whose template is gone, or whose last row is above its first, prints nothing and
// says why.
TEST_F(ExcelReceipt, MissingTemplateOrNoRoomPrintsNothing) {
    for (int variant = 0; variant < 2; ++variant) {
        {
            dbCursor<ExcelFormat> maps(dbAnyCursor::dbCursorForUpdate);
            ASSERT_GT(maps.select(), 0);
            if (variant == 0)
                maps.get()->excel = texts.add(QDir(folder.path()).filePath("gone.xlsx").toStdString());
            else
                maps.get()->endLine = 16;
            maps.update();
        }
        ringUpSale();
        screen->receiptType->setCurrentIndex(receiptExcel);
        runner.expectMessage(variant == 0 ? QStringLiteral("找不到 Excel 格式檔案.")
                                          : QStringLiteral("Excel 格式的貨品開始行和結束行錯誤, 不能列印."));
        print();
        EXPECT_TRUE(system.jobs.empty()) << variant;
        screen.reset();
        database.rollback();
    }
}

}  // namespace
