// Printing a purchase order from its editor, on the recording printer: pages and their
// numbers, the header texts beside the table, the footer under it, and the refusals.
#include "poprintfixture.h"

#include <QPlainTextEdit>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QDateEdit>
#include <QTemporaryDir>
#include <cmath>
#include <memory>
#include <numeric>

#include "poform.h"
#include "ui/stringgrid.h"

namespace {

using layoutTest::textOp;

class PurchasePrint : public PurchasePrintShop {
  protected:
    void SetUp() override {
        PurchasePrintShop::SetUp();
        tea = addProduct({"T001", 0, 0, 5, "烏龍茶葉特級高山茶禮盒裝二百克", "4710000000019"});
        layoutRecord = addTenRowLayout();
        database.commit();
        form = std::make_unique<TPOForm>(nullptr);
        form->id->setText("10025");
        form->transDate->setDate(QDate(2026, 3, 5));
    }
    void TearDown() override {
        form.reset();
        PurchasePrintShop::TearDown();
    }
    // count lines of the tea, each at a price of its own.
    void addLines(int count) {
        for (int i = 1; i <= count; ++i) {
            PurchaseItem line;
            line.ordered = 2;
            line.price = float(i);
            line.product = tea;
            ASSERT_TRUE(form->addPurchaseLine(line));
        }
    }
    // The text on a page that starts with prefix; null when none.
    static const PrintOp* startingWith(const std::vector<PrintOp>& ops, const QString& prefix) {
        for (const PrintOp& op : ops)
            if (op.kind == PrintOpKind::text && op.text.startsWith(prefix)) return &op;
        return nullptr;
    }

    std::unique_ptr<TPOForm> form;
    dbReference<Product> tea;
    dbReference<POReceiptSetup> layoutRecord;
};

TEST_F(PurchasePrint, PagesAreNumberedAndCarryTheOrdersTexts) {
    struct Case {
        int lines;
        const char* supplier;
        const char* person;
        QStringList pages;
    };
    const Case cases[] = {
        {11, "翠鳶貿易有限公司", "李先生", {"頁: 1/2", "頁: 2/2"}},
        {10, "", "  ", {"頁: 1/1"}},
        {1, " ", "陳小姐", {"頁: 1/1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        form = std::make_unique<TPOForm>(nullptr);
        form->id->setText("10025");
        form->transDate->setDate(QDate(2026, 3, 5));
        form->supplier->setText(c.supplier);
        form->person->setText(c.person);
        addLines(c.lines);
        printers.jobs.clear();
        form->printActionExecute();
        ASSERT_EQ(printers.jobs.size(), size_t(c.pages.size()));
        double footerTop = -1;
        for (size_t p = 0; p < printers.jobs.size(); ++p) {
            const std::vector<PrintOp>& ops = printers.jobs[p].ops;
            const PrintOp* page = textOp(ops, c.pages[int(p)]);
            ASSERT_NE(page, nullptr) << c.pages[int(p)].toStdString();
            EXPECT_TRUE(page->font.bold());

            // The footer stands 5 mm under the table's last row, which is the layout's last
            // row however few lines the page has.
            double tableBottom = 0;
            for (const PrintOp& op : ops)
                if (op.kind == PrintOpKind::textBox) tableBottom = std::max(tableBottom, op.rect.bottom());
            EXPECT_NEAR(page->rect.top(), std::trunc(tableBottom) + 5, 1e-6);
            if (footerTop >= 0) EXPECT_NEAR(page->rect.top(), footerTop, 1e-6);
            footerTop = page->rect.top();
            EXPECT_TEXT_AT(ops, "總金額:", 160, footerTop);
            const PrintOp* total = nullptr;  // a written text, not the table's cell of that amount
            for (const PrintOp& op : ops)
                if (op.kind == PrintOpKind::text && op.text == form->totalAmount->text()) total = &op;
            ASSERT_NE(total, nullptr);
            EXPECT_NEAR(total->rect.top(), footerTop, 1e-6);
            EXPECT_NEAR(total->rect.left(), 195 - std::trunc(total->rect.width()), 1e-6);

            // The header: supplier and contact only when they hold something; date and number
            // always, ending at 195 mm.
            const PrintOp* supplier = startingWith(ops, "供應商: ");
            const PrintOp* person = startingWith(ops, "聯絡人: ");
            EXPECT_EQ(supplier != nullptr, !QString(c.supplier).trimmed().isEmpty());
            EXPECT_EQ(person != nullptr, !QString(c.person).trimmed().isEmpty());
            const PrintOp* date = textOp(ops, "日期: 2026/03/05");
            const PrintOp* number = textOp(ops, "採購編號: 10025");
            ASSERT_NE(date, nullptr);
            ASSERT_NE(number, nullptr);
            EXPECT_NEAR(number->rect.top(), date->rect.top() + 5, 1e-6);
            if (supplier) EXPECT_NEAR(supplier->rect.top(), date->rect.top(), 1e-6);
            if (person) EXPECT_NEAR(person->rect.top(), date->rect.top() + 5, 1e-6);
            EXPECT_FALSE(date->font.bold());
        }
        // Line 11 (price 11) is on the second page only.
        if (c.lines == 11) {
            EXPECT_EQ(textOp(printers.jobs[0].ops, "11"), nullptr);
            EXPECT_NE(textOp(printers.jobs[1].ops, "22.00"), nullptr);
        }
        database.rollback();
    }
}

// 40 lines of 60-character names on the layout of 10 rows a page: the names wrap, the rows
// grow, so a page takes fewer lines. Every line is printed once and in order, each page on
// one sheet with nothing under the bottom margin (the sheet's 145 mm less 10) and numbered
// k/pages; the same read back from the PDFs of the print.
TEST_F(PurchasePrint, LongNamesKeepEveryPageWithinItsSheet) {
    QTemporaryDir pdfs;
    ASSERT_TRUE(pdfs.isValid());
    printers.pdfFolder = pdfs.path();
    const int lineTotal = 40;
    QStringList names, codes;
    std::vector<std::string> kept;  // the product rows' texts outlive the rows
    for (int i = 0; i < lineTotal; ++i) {
        names << layoutTest::longChineseName(i);
        codes << QStringLiteral("L%1").arg(i + 1, 2, 10, QChar('0'));
        kept.push_back(codes.back().toStdString());
        kept.push_back(names.back().toStdString());
    }
    for (int i = 0; i < lineTotal; ++i) {
        PurchaseItem line;
        line.ordered = 1;
        line.price = 10;
        line.product = addProduct({kept[2 * i].c_str(), 0, 0, 5, kept[2 * i + 1].c_str()});
        ASSERT_TRUE(form->addPurchaseLine(line));
    }
    // The signature block, where this layout puts it, reaches under the margin by itself.
    change<POReceiptSetup>(layoutRecord, [](POReceiptSetup& r) { r.signTop = 0; });
    database.commit();
    form->printActionExecute();

    const int pages = int(printers.jobs.size());
    EXPECT_GT(pages, lineTotal / 10) << "grown rows leave fewer lines a page";
    // The sheets as printed, kept where they are to be looked at.
    if (const QString grabs = qEnvironmentVariable("KORVEL_GRAB_DIR"); !grabs.isEmpty())
        for (int p = 0; p < pages; ++p)
            QFile::copy(printers.jobs[size_t(p)].pdf, QDir(grabs).filePath(QStringLiteral("purchase-order-40-lines-%1.pdf").arg(p + 1)));
    const std::vector<int> runs = layoutTest::linesPerJob(printers.jobs, names);
    EXPECT_EQ(std::accumulate(runs.begin(), runs.end(), 0), lineTotal)
        << "every line printed once, in order";
    const double bottomLimit = 145 - 10;
    for (int p = 0, first = 0; p < pages; first += runs[size_t(p)], ++p) {
        SCOPED_TRACE(p + 1);
        const auto& job = printers.jobs[size_t(p)];
        EXPECT_EQ(job.sheets, 1);
        EXPECT_LE(layoutTest::lowestInk(job.ops), bottomLimit);
        const QString number = QStringLiteral("頁: %1/%2").arg(p + 1).arg(pages);
        EXPECT_NE(textOp(job.ops, number), nullptr) << number.toStdString();
        ASSERT_GT(runs[size_t(p)], 0) << "a page without a line";
        // The name column: between the first and the last name cell of the page.
        const QRectF nameColumnBox = textOp(job.ops, names[first])->rect.united(
            textOp(job.ops, names[first + runs[size_t(p)] - 1])->rect);

        // Read back: the page's words above the margin, its number, and the name column
        // holding this page's names whole, in order.
        const auto sheets = layoutTest::pdfWords(job.pdf);
        ASSERT_EQ(sheets.size(), 1u);
        QString text, nameColumn;
        for (const layoutTest::PdfWord& word : sheets[0]) {
            EXPECT_LE(word.box.bottom(), bottomLimit) << word.text.toStdString();
            text += word.text + ' ';
            if (nameColumnBox.adjusted(-0.5, -0.5, 0.5, 0.5).contains(word.box)) nameColumn += word.text;
        }
        EXPECT_TRUE(text.contains(QStringLiteral("%1/%2 ").arg(p + 1).arg(pages))) << text.toStdString();
        EXPECT_EQ(nameColumn, names.mid(first, runs[size_t(p)]).join(QString()));
    }
}

// The shop's default purchase order with 13-digit codes, long Chinese names and a two-line
// remark: everything printed lies on the sheet, whole; each code stands whole in its column.
TEST_F(PurchasePrint, DefaultLayoutPrintsCodesAndNamesWhole) {
    change<POReceiptSetup>(layoutRecord, [&](POReceiptSetup& r) { fillDefaultPOReceiptSetup(r, texts, 0); });
    const char* codes[] = {"4712345678900", "4891234567890", "9789573317241"};
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) names.push_back(layoutTest::longChineseName(i).toStdString());
    for (int i = 0; i < 3; ++i) {
        PurchaseItem line;
        line.ordered = 2;
        line.price = 12.5f;
        line.product = addProduct({codes[i], 0, 0, 5, names[size_t(i)].c_str()});
        ASSERT_TRUE(form->addPurchaseLine(line));
    }
    database.commit();
    form->remark->setPlainText(QStringLiteral("請於月底前送貨\n送貨前請先致電倉務部"));
    form->printActionExecute();
    layoutTest::expectSheetsWholeWith(printers.jobs, {codes[0], codes[1], codes[2]});
}

TEST_F(PurchasePrint, NothingPrintsWithoutALineOrWithoutAWholeRowCount) {
    runner.expectMessage("最少要輸入一個採購貨品");
    form->printActionExecute();
    EXPECT_TRUE(printers.jobs.empty());

    addLines(3);
    database.commit();
    for (const int8_t rows : {int8_t(0), int8_t(-3)}) {
        change<POReceiptSetup>(layoutRecord, [&](POReceiptSetup& r) { r.page.row = rows; });
        database.commit();
        runner.expectMessage("「行數」必須是 1 至 127 的整數.");
        form->printActionExecute();
        EXPECT_TRUE(printers.jobs.empty());
    }
}

}  // namespace
