// The quotation window's printing on the recording printer: the pages of the layout's lines
// with their numbers, the totals under every page's table, the cancelled title, the
// attention block with and without a customer and its address, the Tel/Fax text, and what
// stops it (no line, fewer than one line a page).
#include "quotationfixture.h"

#include <QDateEdit>
#include <QPlainTextEdit>
#include <cmath>
#include <numeric>

#include "../../printing/tests/layoutfixture.h"
#include "defaultlayouts.h"
#include "recordtext.h"
#include "ui/stringgrid.h"

using namespace quotationTest;
using layoutTest::textOp;

namespace {

class QuotationPrint : public QuotationShop {
  protected:
    void SetUp() override {
        QuotationShop::SetUp();
        installQuotationServices();
        QuotationSetup layout;
        fillDefaultQuotationSetup(layout, texts, 0);
        layout.page.row = 10;
        layout.printRemark = true;
        layout.printAddress = true;
        insert(layout);
        database.commit();
    }
    void changeLayout(const std::function<void(QuotationSetup&)>& change) {
        dbCursor<QuotationSetup> layouts(dbAnyCursor::dbCursorForUpdate);
        ASSERT_GT(layouts.select(), 0);
        change(*layouts.get());
        layouts.update();
        database.commit();
    }
    QuotationSetup layout() {
        dbCursor<QuotationSetup> layouts;
        layouts.select();
        return *layouts.get();
    }
    // The window showing count lines with 13-digit codes, number 5. Names short enough for
    // one line of the table: a longer one grows its row.
    TQuotationForm& quotationOfLines(int count) {
        openQuotation();
        StringGrid& g = *form->itemList;
        g.setRowCount(count + 1);
        for (int i = 1; i <= count; ++i)
            g.setRowCells(i, {QString::number(i), code(i), QStringLiteral("辦公椅%1號").arg(i),
                              "1", "100.00", "0.0%", "100.00", "100.00", "100.00", "60.00"});
        g.setFixedRows(1);
        form->transDate->setDate(QDate(2026, 3, 5));
        form->totalCount->setText(QString::number(count));
        form->totalAmount->setText(QStringLiteral("%1.00").arg(count * 100));
        form->name->setText(QStringLiteral("辦公室傢俬"));
        form->remark->setPlainText(QStringLiteral("第一行備註\n第二行備註"));
        return *form;
    }
    static QString code(int line) { return QStringLiteral("47%1").arg(10000000000 + line); }
    double topOf(const std::vector<PrintOp>& ops, const QString& text) {
        const PrintOp* op = textOp(ops, text);
        return op ? op->rect.top() : -1;
    }

    layoutTest::RecordingPagePrinter printers;
};

// 40 lines of 60-character names on 10 rows a page: the names wrap and the rows grow, so a
// page takes fewer lines. Every line is printed once and in order, each page on one sheet
// with its table ending no lower than the layout's own table of ten rows, numbered k/pages.
TEST_F(QuotationPrint, LongNamesKeepEveryPageWithinItsSheet) {
    TQuotationForm& quotation = quotationOfLines(40);
    QStringList names;
    for (int i = 1; i <= 40; ++i) {
        names << layoutTest::longChineseName(i);
        quotation.itemList->setCell(2, i, names.back());
    }
    quotation.printAction->execute();

    const int pages = int(printers.jobs.size());
    EXPECT_GT(pages, 4) << "grown rows leave fewer lines a page";
    const std::vector<int> runs = layoutTest::linesPerJob(printers.jobs, names);
    EXPECT_EQ(std::accumulate(runs.begin(), runs.end(), 0), 40) << "every line once, in order";
    const QuotationSetup l = layout();
    const double ownTableBottom = l.page.tableTop + (l.page.row + 1) * pixelsToMm(l.page.tableHeight);
    for (int p = 0; p < pages; ++p) {
        SCOPED_TRACE(p + 1);
        const auto& job = printers.jobs[size_t(p)];
        EXPECT_EQ(job.sheets, 1);
        EXPECT_GT(runs[size_t(p)], 0);
        EXPECT_NE(textOp(job.ops, QStringLiteral("報價編號: 5 (頁: %1/%2)").arg(p + 1).arg(pages)), nullptr);
        double tableBottom = 0;
        for (const PrintOp& op : job.ops)
            if (op.kind == PrintOpKind::textBox) tableBottom = std::max(tableBottom, op.rect.bottom());
        EXPECT_LE(tableBottom, ownTableBottom + 1e-6);
        EXPECT_NE(textOp(job.ops, QStringLiteral("總額:")), nullptr);
    }
}

TEST_F(QuotationPrint, PagesOfTheLayoutsLinesWithTheTotalsOnEach) {
    struct Case {
        int lines;
        int rows;
        QStringList numbers;
        std::vector<std::pair<int, int>> firstAndLast;  // the lines of each page
    };
    const Case cases[] = {
        {10, 10, {"5"}, {{1, 10}}},
        {20, 10, {"5 (頁: 1/2)", "5 (頁: 2/2)"}, {{1, 10}, {11, 20}}},
        {25, 10, {"5 (頁: 1/3)", "5 (頁: 2/3)", "5 (頁: 3/3)"}, {{1, 10}, {11, 20}, {21, 25}}},
        {3, 1, {"5 (頁: 1/3)", "5 (頁: 2/3)", "5 (頁: 3/3)"}, {{1, 1}, {2, 2}, {3, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        changeLayout([&](QuotationSetup& l) { l.page.row = int8_t(c.rows); });
        printers.jobs.clear();
        quotationOfLines(c.lines).printAction->execute();
        ASSERT_EQ(printers.jobs.size(), c.numbers.size());
        double totalsTop = -1;
        for (size_t p = 0; p < printers.jobs.size(); ++p) {
            const std::vector<PrintOp>& ops = printers.jobs[p].ops;
            EXPECT_NE(textOp(ops, QStringLiteral("報價編號: ") + c.numbers[p]), nullptr) << p;
            const auto [first, last] = c.firstAndLast[p];
            EXPECT_NE(textOp(ops, code(first)), nullptr) << p;
            EXPECT_NE(textOp(ops, code(last)), nullptr) << p;
            EXPECT_EQ(textOp(ops, code(last + 1)), nullptr) << p;
            EXPECT_EQ(textOp(ops, code(first - 1)), nullptr) << p;
            // Every page: the totals of the whole quotation, 5 mm under the table's last
            // (maybe empty) row, and the remark.
            const PrintOp* count = textOp(ops, QString::number(c.lines));
            const PrintOp* caption = textOp(ops, QStringLiteral("數量:"));
            ASSERT_NE(caption, nullptr);
            ASSERT_NE(count, nullptr);
            EXPECT_NEAR(count->rect.right(), 190, 1e-6);
            EXPECT_NEAR(caption->rect.right(), 160, 1e-6);
            EXPECT_TRUE(caption->font.bold());
            if (totalsTop < 0) totalsTop = caption->rect.top();
            EXPECT_DOUBLE_EQ(caption->rect.top(), totalsTop) << "the table keeps its rows";
            EXPECT_DOUBLE_EQ(topOf(ops, QStringLiteral("總額:")), totalsTop + 7);
            EXPECT_NE(textOp(ops, QStringLiteral("%1.00").arg(c.lines * 100)), nullptr);
            EXPECT_NE(textOp(ops, QStringLiteral("第二行備註")), nullptr);
        }
        form.reset();
    }
    // The totals stand 5 mm under the last row of a table of ten rows under its captions.
    const QuotationSetup l = layout();
    EXPECT_GT(topOf(printers.jobs[0].ops, QStringLiteral("數量:")), l.page.tableTop + 5);
}

TEST_F(QuotationPrint, TitleAttentionBlockAndTelephoneFax) {
    const QuotationSetup l = layout();
    const int left = l.page.tableLeft, top = l.page.tableTop;
    const auto members = addCustomerCategory("會員", 0, 0);
    const auto chan = addCustomer({"M1", "陳大文", members, {}, false, "香港九龍彌敦道一號"});

    // Without a customer: the name 15 mm above the table.
    quotationOfLines(2);
    form->telephone->setText("1234");
    form->fax->setText("5678");
    form->printAction->execute();
    ASSERT_EQ(printers.jobs.size(), 1u);
    EXPECT_TEXT_AT(printers.jobs[0].ops, "辦公室傢俬", left, top - 15);
    EXPECT_NE(textOp(printers.jobs[0].ops, "Tel/Fax: 1234/5678"), nullptr);
    EXPECT_NE(textOp(printers.jobs[0].ops, fromRecord(l.page.title)), nullptr);

    // With a customer and the address: the name 35 mm above, the address under it; cancelled.
    form->customerRef = chan;
    form->cancelled = true;
    form->printAction->execute();
    ASSERT_EQ(printers.jobs.size(), 2u);
    EXPECT_TEXT_AT(printers.jobs[1].ops, "辦公室傢俬", left, top - 35);
    EXPECT_TEXT_AT(printers.jobs[1].ops, "香港九龍彌敦道一號", left, top - 30);
    EXPECT_NE(textOp(printers.jobs[1].ops, fromRecord(l.page.title) + " (Cancelled)"), nullptr);

    // With a customer and no address: neither.
    changeLayout([](QuotationSetup& s) { s.printAddress = false; });
    form->printAction->execute();
    ASSERT_EQ(printers.jobs.size(), 3u);
    EXPECT_EQ(textOp(printers.jobs[2].ops, "辦公室傢俬"), nullptr);
    EXPECT_EQ(textOp(printers.jobs[2].ops, "香港九龍彌敦道一號"), nullptr);

    struct Case {
        const char* telephone;
        const char* fax;
        const char* text;
    };
    for (const Case& c : {Case{"1234", "5678", "1234/5678"}, Case{"", "5678", "5678"},
                          Case{"  ", "", ""}, Case{" 1234 ", "", "1234"}})
        EXPECT_EQ(quotationTelephoneFax(c.telephone, c.fax), c.text) << c.telephone << "|" << c.fax;
}

// The shop's default quotation with 13-digit codes, long Chinese names and a two-line remark,
// at the widths the shop starts with, before any are stored (the window's own) and at the
// 70 px code column an earlier release stored: everything printed lies on the sheet, whole;
// each code stands whole in its column.
TEST_F(QuotationPrint, DefaultLayoutPrintsCodesNamesAndRemarkWhole) {
    changeLayout([&](QuotationSetup& q) {
        fillDefaultQuotationSetup(q, texts, 0);
        q.printRemark = true;
    });
    int32_t saleLines = gridSaleLines;
    struct Case {
        const char* name;
        int codeWidth;  // the stored width of the code column; 0: no widths stored
    } cases[] = {{"starting widths", -1}, {"none stored", 0}, {"stored 70 px", 70}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.codeWidth >= 0) {
            dbCursor<ColWidth> widths(dbAnyCursor::dbCursorForUpdate);
            dbQuery byGrid("type=");
            byGrid.add(saleLines);
            if (widths.select(byGrid) > 0) {
                if (c.codeWidth == 0) {
                    widths.removeSelection();
                } else {
                    do {
                        if (widths.get()->col == 1) {
                            widths.get()->width = int16_t(c.codeWidth);
                            widths.update();
                        }
                    } while (widths.next());
                }
            }
            database.commit();
        }
        printers.jobs.clear();
        TQuotationForm& shown = quotationOfLines(3);
        for (int i = 1; i <= 3; ++i)
            shown.itemList->setCell(TQuotationForm::colName, i, layoutTest::longChineseName(i));
        shown.printActionExecute();
        layoutTest::expectSheetsWholeWith(printers.jobs,
                                          {code(1), code(2), code(3), QStringLiteral("第二行備註")});
        form.reset();
    }
}

TEST_F(QuotationPrint, NothingWithoutALineOrWithFewerThanOneLineAPage) {
    openQuotation();
    runner.expectMessage(QStringLiteral("請先輸入銷售貨品."));
    form->printAction->execute();
    form.reset();
    for (int rows : {0, -3}) {
        changeLayout([&](QuotationSetup& l) { l.page.row = int8_t(rows); });
        quotationOfLines(3).printAction->execute();
        EXPECT_TRUE(printers.jobs.empty()) << rows;
        form.reset();
    }
}

}  // namespace
