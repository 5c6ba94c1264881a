// The quotation window's whole-order pricing: the discount percentage, the category ratio, the
// discount amount, the target margin and the target total, with their rounding, the lowest
// price, the refusals, and lines of quantity 0 through each.
#include "quotationfixture.h"

#include <QComboBox>
#include <QTabWidget>
#include <cmath>

#include "pacedkeys.h"

using namespace quotationTest;

namespace {

class QuotationPricing : public QuotationShop {
  protected:
    void SetUp() override {
        QuotationShop::SetUp();
        addCategory("加一成", 10);
        addCategory("減一成", -10);
    }

    // A line priced by hand: the record and the cells, as the sale-line dialog leaves them.
    void handPrice(int row, float price) {
        const auto ref = form->lineRef(row);
        dbCursor<QuotationItem> lines(dbAnyCursor::dbCursorForUpdate);
        QuotationItem* line = lines.at(ref);
        line->price = price;
        lines.update();
        form->writeLineCells(row, ref, *line, productOf(line->product));
        form->refreshTotals();
    }
};

struct LineSetUp {
    ProductRow product;
    const char* quantity;
    float handPrice = -1;  // -1: scanned at the list price
};

struct Step {
    QLineEdit* TQuotationForm::*box;  // nullptr: Enter in the category combo
    const char* text;                 // or the category's index
    const char* message = nullptr;
};

struct Case {
    const char* what;
    std::vector<LineSetUp> lines;
    std::vector<Step> steps;
    std::vector<const char*> prices;  // column 6 of each line afterwards
    const char* total;
    const char* profit;
    const char* rate;
    std::vector<const char*> priced = {};  // column 8, when the case is about it
};

TEST_F(QuotationPricing, EveryOperationRepricesStoresAndTotalsTheLines) {
    const auto discount = &TQuotationForm::discount;
    const auto off = &TQuotationForm::discountPrice;
    const auto margin = &TQuotationForm::profit;
    const auto target = &TQuotationForm::amount;
    const Case cases[] = {
        {"discount on the lines at their list price only",
         {{{"A", 50, 100, 20}, "1"}, {{"B", 50, 100, 20}, "1", 42}},
         {{discount, "10"}}, {"45.00", "42.00"}, "87.00", "47.00", "117.50%"},
        {"discount 10 on 123.45: 11110 cents", {{{"A", 123.45f, 100, 100}, "1"}},
         {{discount, "10"}}, {"111.10"}, "111.10", "11.10", "11.10%"},
        {"discount 3 on 117.00: 11349 cents up to the ten", {{{"A", 117, 100, 100}, "1"}},
         {{discount, "3"}}, {"113.50"}, "113.50", "13.50", "13.50%"},
        {"discount 5 on 99.99: below 100.01, two decimals", {{{"A", 99.99f, 100, 50}, "1"}},
         {{discount, "5"}}, {"94.99"}, "94.99", "44.99", "89.98%"},
        {"the lowest price holds", {{{"A", 100, 100, 50, 95}, "2"}},
         {{discount, "10"}}, {"95.00"}, "190.00", "90.00", "90.00%"},
        {"discount 100 gives nothing away below 0", {{{"A", 100, 100, 50}, "2"}},
         {{discount, "100"}}, {"0"}, "0", "-100.00", "-100.00%"},
        {"discount amount 10.00 off 100.00 and 50.00",
         {{{"A", 100, 100, 60}, "1"}, {{"B", 50, 100, 20}, "1"}},
         {{off, "10"}}, {"93.30", "46.70"}, "140.00", "60.00", "75.00%"},
        {"discount amount over the total is refused",
         {{{"A", 100, 100, 60}, "1"}},
         {{off, "100.01", "折扣金額不能大於總金額."}, {off, "-1", "折扣金額不能少於零."},
          {off, "x", "折扣金額錯誤."}},
         {"100.00"}, "100.00", "40.00", "66.67%"},
        {"target margin 20 on cost 10.00", {{{"A", 30, 100, 10}, "3"}},
         {{margin, "20"}}, {"12.00"}, "36.00", "6.00", "20.00%"},
        {"target margin -100 prices at 0, below is refused", {{{"A", 30, 100, 10}, "1"}},
         {{margin, "-101", "毛利率錯誤."}, {margin, "-100"}}, {"0"}, "0", "-10.00", "-100.00%"},
        {"target total 300.00 over costs 100 x 1 and 50 x 2",
         {{{"A", 130, 100, 100}, "1"}, {{"B", 70, 100, 50}, "2"}},
         {{target, "300"}}, {"150.00", "75.00"}, "300.00", "100.00", "50.00%"},
        {"target total with no cost changes nothing", {{{"A", 10, 100, 0}, "2"}},
         {{target, "300"}}, {"10.00"}, "20.00", "20.00", "100"},
        {"ratio 10 on 100.00 x 4, twice, then ratio 0",
         {{{"A", 25, 100, 20}, "4"}},
         {{nullptr, "1"}, {nullptr, "1"}}, {"27.50"}, "110.00", "30.00", "37.50%", {"#100.00"}},
        {"ratio 0 brings the price before the ratio back",
         {{{"A", 25, 100, 20}, "4"}},
         {{nullptr, "1"}, {nullptr, "0"}}, {"25.00"}, "100.00", "20.00", "25.00%", {"100.00"}},
        {"a ratio keeps a hand price's amount as the base",
         {{{"A", 25, 100, 20}, "4", 20}},
         {{nullptr, "2"}, {nullptr, "0"}}, {"20.00"}, "80.00", "0", "0%", {"80.00"}},
        {"quantity 0 through every operation",
         {{{"A", 40, 100, 10}, "0"}, {{"B", 30, 100, 10}, "1"}},
         {{discount, "10"}, {nullptr, "1"}, {off, "5"}, {margin, "50"}, {target, "40"},
          {nullptr, "0"}},
         {"15.00", "40.00"}, "40.00", "30.00", "300.00%"},
        {"a last line of quantity 0 keeps its price under a target total",
         {{{"A", 40, 100, 10}, "1"}, {{"B", 30, 100, 10}, "0"}},
         {{target, "25"}}, {"25.00", "30.00"}, "25.00", "15.00", "150.00%"},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        openQuotation();
        for (const LineSetUp& l : c.lines) {
            // Each line its own product, so that no two cases share one.
            const std::string code = std::string(l.product.barcode) + std::to_string(++number);
            ProductRow row = l.product;
            row.barcode = code.c_str();
            addProduct(row);
            scanQuote(QString::fromStdString(code), QString::fromUtf8(l.quantity));
            if (l.handPrice >= 0) handPrice(form->lineCount(), l.handPrice);
        }
        ASSERT_EQ(form->lineCount(), int(c.lines.size()));
        for (const Step& s : c.steps) {
            if (s.message) runner.expectMessage(QString::fromUtf8(s.message));
            if (s.box) {
                enterIn(form.get()->*s.box, QString::fromUtf8(s.text));
            } else {
                form->category->setCurrentIndex(QString::fromUtf8(s.text).toInt());
                QKeyEvent enter = enterKey();
                form->dispatchKey(form->category, enter);
                EXPECT_EQ(form->PageControl1->currentIndex(), TQuotationForm::pageCustomer);
            }
        }
        for (size_t i = 0; i < c.prices.size(); ++i) {
            const int row = int(i) + 1;
            EXPECT_EQ(quoteCell(6, row), QString::fromUtf8(c.prices[i])) << "line " << row;
            // The record holds what the cells show, and never a price that is no number.
            const QuotationItem line = quoteLine(row);
            EXPECT_TRUE(std::isfinite(line.price));
            EXPECT_GE(line.price, 0);
            EXPECT_EQ(quoteCell(7, row),
                      QString::fromStdString(formatMoney(formatReal(double(line.quantity) * line.price))));
            if (i < c.priced.size()) EXPECT_EQ(quoteCell(8, row), QString::fromUtf8(c.priced[i]));
        }
        EXPECT_EQ(form->totalAmount->text(), QString::fromUtf8(c.total));
        EXPECT_EQ(form->totalProfit->text(), QString::fromUtf8(c.profit));
        EXPECT_EQ(form->totalProfitRate->text(), QString::fromUtf8(c.rate));
        form.reset();
        database.rollback();
    }
}

// A target total that no sale of the lines can mean (a code scanned into 總售價) is asked
// about: up to the lines' amount at their price bound (10,000 a unit for these) it prices
// without a word; above it 是 prices, and 否 leaves the prices and the box as they were, by
// Return or by Tab.
TEST_F(QuotationPricing, ATargetTotalBeyondWhatTheLinesCanMeanIsAskedAbout) {
    struct Case {
        const char* what;
        const char* typed;
        int gapMs;
        KeySuffix suffix;
        const char* question;  // nullptr: none
        bool yes;
        float price;
        const char* box;  // 總售價 afterwards
    };
    const Case cases[] = {
        {"20,000 for 2 units", "20000", personGapMs, KeySuffix::returnKey, nullptr, false, 10000, "20000"},
        {"20,002, 是", "20002", personGapMs, KeySuffix::returnKey, "總售價是否20002嗎?", true, 10001, "20002"},
        {"a code, 否", "47110001", 60, KeySuffix::returnKey, "總售價是否47110001嗎?", false, 215, "0"},
        {"a code ended by Tab, 否", "47110001", 80, KeySuffix::tab, "總售價是否47110001嗎?", false, 215, "0"},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        openQuotation();
        form->resize(1024, 768);
        form->show();
        const std::string code = "471000000001" + std::to_string(++number);
        addProduct({code.c_str(), 215, 100, 134, 0, {}, 0, 0, 0, "特級台灣阿里山高山烏龍茶葉禮盒裝（半斤裝）"});
        scanQuote(QString::fromStdString(code), QStringLiteral("2"));
        form->PageControl1->setCurrentIndex(TQuotationForm::pageOther);
        if (c.question)
            runner.expectConfirm(QString::fromUtf8(c.question), c.yes, c.yes ? nullptr : "quotation-total-question.png");
        form->amount->setFocus(Qt::TabFocusReason);
        form->amount->selectAll();
        typeAtPace(form.get(), QString::fromUtf8(c.typed), c.gapMs, c.suffix);
        EXPECT_FLOAT_EQ(quoteLine(1).price, c.price);
        EXPECT_EQ(form->amount->text(), QString::fromUtf8(c.box));
        form.reset();
        database.rollback();
    }
}

// The target total shares by cost and the target margin prices over it: either would let an
// employee who may not see costs read them back from the prices, so for that employee Enter in
// them changes nothing, while the discount amount (shared by amount) still works. An employee
// who may see costs keeps both.
TEST_F(QuotationPricing, PricingByCostIsOnlyForWhoMaySeeCosts) {
    struct Step {
        QLineEdit* TQuotationForm::*box;
        const char* text;
        std::vector<const char*> withRight;  // column 6 of each line afterwards
        std::vector<const char*> without;
    };
    // Lines 1 x cost 100.00 and 2 x cost 50.00 at list prices 130.00 and 90.00.
    const Step steps[] = {
        {&TQuotationForm::amount, "300", {"150.00", "75.00"}, {"130.00", "90.00"}},
        {&TQuotationForm::profit, "20", {"120.00", "60.00"}, {"130.00", "90.00"}},
        {&TQuotationForm::discountPrice, "10", {"125.80", "87.10"}, {"125.80", "87.10"}},
    };
    addProduct({"A", 130, 100, 100});
    addProduct({"B", 90, 100, 50});
    int32_t number = 0;
    for (const bool right : {true, false}) {
        for (const Step& step : steps) {
            SCOPED_TRACE(std::string(step.text) + (right ? ", may see costs" : ", may not see costs"));
            logInEmployee(++number, right);
            openQuotation();
            scanQuote(QStringLiteral("A"));
            scanQuote(QStringLiteral("B"), QStringLiteral("2"));
            enterIn(form.get()->*step.box, QString::fromUtf8(step.text));
            const std::vector<const char*>& prices = right ? step.withRight : step.without;
            for (size_t i = 0; i < prices.size(); ++i) {
                const int row = int(i) + 1;
                EXPECT_EQ(quoteCell(6, row), QString::fromUtf8(prices[i])) << "line " << row;
                EXPECT_EQ(QString::fromStdString(formatMoney(formatReal(quoteLine(row).price))),
                          QString::fromUtf8(prices[i]))
                    << "line " << row;
            }
            form.reset();
            database.rollback();
        }
    }
}

TEST_F(QuotationPricing, DiscountPercentageIsAWholeNumberFromNoneToAll) {
    addProduct({"A", 50});
    openQuotation();
    scanQuote(QStringLiteral("A"));
    for (const char* text : {"101", "-1", "abc", "5.5", "", "1e2"}) {
        SCOPED_TRACE(text);
        runner.expectMessage(QStringLiteral("折扣比例錯誤."));
        enterIn(form->discount, QString::fromUtf8(text));
        EXPECT_EQ(quoteCell(6, 1), QStringLiteral("50.00"));
        EXPECT_EQ(form->focusWidget(), form->discount);
    }
    // Barcode entry reads the same box, and adds nothing while it holds no percentage.
    runner.expectMessage(QStringLiteral("折扣比例錯誤."));
    scanQuote(QStringLiteral("A"));
    EXPECT_EQ(form->lineCount(), 1);
    EXPECT_FLOAT_EQ(quoteLine(1).quantity, 1);
}

}  // namespace
