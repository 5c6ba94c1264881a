// Printing a purchase order from its editor, on the recording printer: pages and their
// numbers, the header texts beside the table, the footer under it, and the refusals.
#include "purchasefixture.h"

#include "defaultlayouts.h"

#include <QLineEdit>
#include <QDateEdit>
#include <cmath>
#include <memory>

#include "../../printing/tests/layoutfixture.h"
#include "poform.h"
#include "ui/stringgrid.h"

namespace {

using layoutTest::textOp;

class PurchasePrint : public PurchaseTest {
  protected:
    void SetUp() override {
        PurchaseTest::SetUp();
        tea = addProduct({"T001", 0, 0, 5, "烏龍茶葉特級高山茶禮盒裝二百克", "4710000000019"});
        POReceiptSetup layout;
        fillDefaultPOReceiptSetup(layout, texts, 0);
        layout.page.row = 10;
        layoutRecord = insert(layout);
        database.commit();
        form = std::make_unique<TPOForm>(nullptr);
        form->id->setText("10025");
        form->transDate->setDate(QDate(2026, 3, 5));
    }
    void TearDown() override {
        form.reset();
        PurchaseTest::TearDown();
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
    layoutTest::RecordingPagePrinter printers;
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
