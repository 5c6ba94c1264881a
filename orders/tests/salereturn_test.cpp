// The sale return window and the return functions under it: the stock rule, what may be
// returned of a sale (line by line and across returns), changing and deleting lines, the
// choice of the sale, cancelling, the column widths it shares with the sale screen, and its
// print.
#include "returnfixture.h"

#include <QDateEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <cmath>
#include <limits>

#include "columnwidths.h"
#include "gridreport.h"
#include "pacedkeys.h"
#include "shareddialogs.h"
#include "solistform.h"
#include "ui/stringgridview.h"

namespace returnTest {
namespace {

// The refusals checked below: a returned quantity above what is left of the sale line, a quantity
// not above zero, and a total above what was sold when the window saves.
const QString overSold = QStringLiteral("退貨數量不大過銷售數量.");
const QString notPositive = QStringLiteral("退貨數量必須大過0.");
const QString overSoldAtSave = QStringLiteral("總退貨數量不能多過銷售數量");

// Each case sets a product's stock and average cost, adds a return to stock or takes one back out,
// and checks the stock and average that result; any result that would be negative or not a number
// must come out as the return's cost.
TEST(ReturnStockRule, AverageNeverNegativeOrNotFinite) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        double stock, average;
        bool add;
        double quantity, cost;
        double stockAfter, averageAfter;
    } cases[] = {
        {"into no stock", 0, 10, true, 2, 8, 2, 8},
        {"weighted", 2, 10, true, 2, 8, 4, 9},
        {"owed stock comes to nothing", -2, 10, true, 2, 8, 0, 8},
        {"formula below 0", -0.5, 100, true, 1, 8, 0.5, 8},
        {"average not a number", 3, nan, true, 1, 8, 4, 8},
        {"taken out again", 5, 10, false, 2, 8, 3, (5 * 10.0 - 8 * 2) / 3},
        {"taken out to nothing", 2, 8, false, 2, 6, 0, 6},
        {"taken out, formula below 0", 3, 2, false, 2, 8, 1, 8},
    };
    // Worked cases: weighted gives 2 + 2 = 4 units at (2 × 10 + 2 × 8) / 4 = 9; taken out again
    // gives 5 − 2 = 3 units at (50 − 16) / 3.
    for (const Case& c : cases) {
        Product p;
        p.totalQuantity = c.stock;
        p.averagePrice = c.average;
        // In "formula below 0", (−0.5 × 100 + 1 × 8) / 0.5 is −84, so 8 is expected; in the last
        // case, (3 × 2 − 2 × 8) / 1 is −10, so 8 again.
        if (c.add)
            addReturnToStock(p, c.quantity, c.cost);
        else
            removeReturnFromStock(p, c.quantity, c.cost);
        EXPECT_DOUBLE_EQ(p.totalQuantity, c.stockAfter) << c.what;
        EXPECT_DOUBLE_EQ(p.averagePrice, c.averageAfter) << c.what;
        // Checked for every case, so a new case whose expected values are wrong still fails if the
        // average goes negative or infinite.
        EXPECT_TRUE(std::isfinite(p.averagePrice) && p.averagePrice >= 0) << c.what;
    }
}

class ReturnForm : public ReturnShop {};

// The product starts at 0 in stock with an average cost of 10, and 5 were sold at 20 with a cost
// of 8, so every accepted return moves the stock and the cost at once.
TEST_F(ReturnForm, LinesWithinTheSaleMoveStockAndCostAtOnce) {
    const auto product = addProduct({"4710000000017", 25, 0, 10, 0, {}, 0, 0, 0, "特級高山烏龍茶葉禮盒裝"});
    const auto sale = addSale({501, at(4, 10, 0), {}, {}, "", false, {{product, 5, 20, 8}}});
    TSRForm& f = openForm();
    f.showSaleForReturn(sale);
    // Row 0 is the header, so the one sale line is row 1; both grids are read from row 1
    // throughout.
    ASSERT_EQ(f.saleList->rowCount(), 2);
    EXPECT_EQ(f.saleList->cell(TSRForm::colCode, 1), QStringLiteral("4710000000017"));
    EXPECT_EQ(f.saleList->cell(TSRForm::colListPrice, 1), QStringLiteral("25.00"));
    // The paid value is 5 sold × 20 = 100.00.
    EXPECT_EQ(f.saleList->cell(TSRForm::colPaid, 1), QStringLiteral("100.00"));

    // Each case gives what is typed, the refusal expected, and then the lines in the window and in
    // the database, the stock, the average cost and the two totals after it.
    struct Case {
        const char* typed;
        const char* message;  // nullptr: taken
        int lines;
        double stock, cost;
        const char* count;
        const char* amount;
    } cases[] = {
        {"2", nullptr, 1, 2, 8, "2", "40.00"},  // (0 x 10 + 2 x 8) / 2
        {"3", nullptr, 2, 5, 8, "5", "100.00"},  // 5 sold >= 2 + 3
        {"1", "退貨數量不大過銷售數量.", 2, 5, 8, "5", "100.00"},
        {"0", "退貨數量必須大過0.", 2, 5, 8, "5", "100.00"},
        {"-1", "退貨數量必須大過0.", 2, 5, 8, "5", "100.00"},
        {"abc", "數量錯誤", 2, 5, 8, "5", "100.00"},
        {"1e12", "退貨數量不大過銷售數量.", 2, 5, 8, "5", "100.00"},
    };
    // The cases run in order on one window, so each sees what the earlier ones returned; after 2
    // and 3 the full 5 is back, and every refused case must leave things as they were then.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        if (c.message)
            returnRow(f, 1, QString::fromUtf8(c.typed), QString::fromUtf8(c.message));
        else
            returnRow(f, 1, QString::fromUtf8(c.typed));
        // Each accepted entry becomes its own return line, with no merging: returning 2 and then 3
        // of one sale line gives two lines, both in the grid and in the database.
        EXPECT_EQ(f.lineCount(), c.lines);
        EXPECT_EQ(returnItemCount(), c.lines);
        EXPECT_DOUBLE_EQ(stockOf(product), c.stock);
        EXPECT_DOUBLE_EQ(productOf(product).averagePrice, c.cost);
        EXPECT_EQ(f.totalCount->text(), QString::fromUtf8(c.count));
        EXPECT_EQ(f.totalAmount->text(), QString::fromUtf8(c.amount));
    }
    // The second return line sits at row 2 and shows the product's full name and the 3 typed.
    EXPECT_EQ(f.itemList->cell(TSRForm::colName, 2), QStringLiteral("特級高山烏龍茶葉禮盒裝"));
    EXPECT_EQ(f.itemList->cell(TSRForm::colQuantity, 2), QStringLiteral("3"));
}

// The product starts with 10 in stock at a cost of 10, and the sale line cost 10, so changing or
// deleting a return line must move the stock by the difference.
TEST_F(ReturnForm, ChangeAndDeleteOfALineMoveTheStockBack) {
    const auto product = addProduct({"4710000000024", 30, 10, 10});
    const auto sale = addSale({502, at(4,10, 0), {}, {}, "", false, {{product, 5, 20, 10}}});
    TSRForm& f = openForm();
    f.showSaleForReturn(sale);
    returnRow(f, 1, QStringLiteral("2"));
    // 10 in stock + 2 returned.
    EXPECT_DOUBLE_EQ(stockOf(product), 12);

    // A change from 2 to 3 moves the stock by only the difference of 1, and the amount becomes 3 ×
    // 20.
    changeRow(f, 1, QStringLiteral("3"));
    EXPECT_DOUBLE_EQ(stockOf(product), 13);
    EXPECT_EQ(f.itemList->cell(TSRForm::colQuantity, 1), QStringLiteral("3"));
    EXPECT_EQ(f.totalCount->text(), QStringLiteral("3"));
    EXPECT_EQ(f.totalAmount->text(), QStringLiteral("60.00"));
    // 6 is above the 5 sold and 0 is not positive, so both are refused, and the stock and the
    // totals keep the 3.
    changeRow(f, 1, QStringLiteral("6"), overSold);
    changeRow(f, 1, QStringLiteral("0"), notPositive);
    EXPECT_DOUBLE_EQ(stockOf(product), 13);
    EXPECT_EQ(f.totalCount->text(), QStringLiteral("3"));

    // The only line deleted: stock and cost as before the window, the grid empty, and the
    // save asks for a line.
    runner.expectConfirm(QStringLiteral("刪除貨品 '貨品' 嗎?"), false);
    // The first confirm is answered No, so the line must stay.
    f.itemList->setRow(1);
    f.deleteItemButtonClick();
    EXPECT_EQ(f.lineCount(), 1);
    runner.expectConfirm(QStringLiteral("刪除貨品 '貨品' 嗎?"), true);
    f.deleteItemButtonClick();
    EXPECT_EQ(f.lineCount(), 0);
    // Only the header row is left.
    EXPECT_EQ(f.itemList->rowCount(), 1);
    EXPECT_EQ(returnItemCount(), 0);
    EXPECT_DOUBLE_EQ(stockOf(product), 10);
    // Taking 3 at a cost of 10 back out of 13 at 10 gives (130 − 30) / 10 = 10, the cost from
    // before the window.
    EXPECT_DOUBLE_EQ(productOf(product).averagePrice, 10);
    EXPECT_EQ(f.totalAmount->text(), QStringLiteral("0"));
    runner.expectMessage(QStringLiteral("最少要輸入一個退貨貨品"));
    // A save with no lines is refused and the window is not marked saved.
    f.saveActionExecute();
    EXPECT_FALSE(f.saved);
}

// A scanner set to a slow pace, or to end its code with Tab or with nothing, is never seen to
// burst: its code lands in the prompt's 退貨數量 as a number. It is asked about on every road
// that takes it, and 否 returns nothing of it; the quantity then typed by hand is returned.
TEST_F(ReturnForm, ACodeTypedAsTheQuantityReturnedIsAskedAbout) {
    // The stock starts at 0, so after each road the stock equals the count returned so far.
    const auto product = addProduct({"4710000000055", 215, 0, 134, 0, {}, 0, 0, 0, "特級台灣阿里山高山烏龍茶葉禮盒裝（半斤裝）"});
    const auto sale = addSale({503, at(4, 10, 0), {}, {}, "", false, {{product, 10, 215, 134}}});
    // A road is the gap between keys, what ends the typed code, and whether F4 must then be
    // pressed to submit, as with no suffix nothing submits.
    struct Road {
        const char* what;
        int gapMs;
        KeySuffix suffix;
        bool thenF4;
    };
    const Road roads[] = {
        {"60 ms, Return", 60, KeySuffix::returnKey, false},
        {"80 ms, Return", 80, KeySuffix::returnKey, false},
        {"60 ms, Tab", 60, KeySuffix::tab, false},
        {"80 ms, Tab", 80, KeySuffix::tab, false},
        {"60 ms, no suffix, F4", 60, KeySuffix::none, true},
        {"a scanner's pace, no suffix, F4", scannerGapMs, KeySuffix::none, true},
    };
    TSRForm& f = openForm();
    f.showSaleForReturn(sale);
    // Counts the lines taken so far; it also limits the screenshot of the question to the first
    // road.
    int returned = 0;
    for (const Road& road : roads) {
        SCOPED_TRACE(road.what);
        f.saleList->setRow(1);
        // Runs while the prompt is open; the confirm is set up before the code is typed so that
        // the question is answered No when it comes.
        runner.expect<TInputForm>([&](TInputForm& prompt) {
            EXPECT_EQ(prompt.promptText(), QStringLiteral("請輸入退貨數量: "));
            // The prompt comes filled with the sold quantity; after No the box must show that
            // value again.
            const QString offered = prompt.inputText->text();
            prompt.inputText->setFocus(Qt::TabFocusReason);
            prompt.inputText->selectAll();
            runner.expectConfirm(QStringLiteral("退貨數量是否47110001嗎?"), false,
                                 returned == 0 ? "return-quantity-question.png" : nullptr);
            typeAtPace(&prompt, QStringLiteral("47110001"), road.gapMs, road.suffix);
            if (road.thenF4) QTest::keyClick(prompt.inputText, Qt::Key_F4);
            QCoreApplication::processEvents();
            // After No the prompt is still open with no result, and nothing has been stored.
            EXPECT_EQ(prompt.modalResult(), mrNone);
            EXPECT_EQ(prompt.inputText->text(), offered) << "the sold quantity it offered";
            EXPECT_EQ(returnItemCount(), returned);
            // A single unit typed at a person's pace and submitted with F4 is taken with no
            // question.
            typeAtPace(&prompt, QStringLiteral("1"), personGapMs, KeySuffix::none);
            QTest::keyClick(prompt.inputText, Qt::Key_F4);
        });
        f.returnButtonClick();
        ++returned;
        // Each road adds exactly one line of 1 unit.
        EXPECT_EQ(f.lineCount(), returned);
        EXPECT_EQ(returnItemCount(), returned);
        EXPECT_DOUBLE_EQ(stockOf(product), returned);
        EXPECT_EQ(f.totalCount->text(), QString::number(returned));
    }
}

// Up to the sold quantity, and up to a thousand whatever was sold, a quantity typed by hand is
// taken without a word; above both it is asked about, and 是 hands it on to the window's own
// check against the sale.
TEST_F(ReturnForm, AQuantityTypedByHandUpToWhatWasSoldIsTakenUnasked) {
    // The cups sold 1500, above a thousand but within what was sold, so 1500 of them may be
    // returned unasked.
    const auto tea = addProduct({"4710000000062", 215, 0, 134, 0, {}, 0, 0, 0, "特級台灣阿里山高山烏龍茶葉禮盒裝"});
    const auto cups = addProduct({"4710000000079", 2, 0, 1, 0, {}, 0, 0, 0, "環保紙杯（五十個裝）"});
    const auto sale = addSale({504, at(4, 10, 0), {}, {}, "", false, {{tea, 5, 215, 134}, {cups, 1500, 2, 1}}});
    TSRForm& f = openForm();
    f.showSaleForReturn(sale);
    struct Case {
        int row;
        const char* typed;
        const char* question;  // nullptr: none
        const char* message;   // the window's own refusal, nullptr: returned
    };
    // Row 2 is the cups, and 1500 is within the sold quantity. Row 1 is the tea with 5 sold: 1000
    // is not above a thousand, so it is not asked about but is refused by the window; 1001 is
    // above both, so it is asked about, Yes is answered, and the window refuses it; 5 is taken.
    const Case cases[] = {
        {2, "1500", nullptr, nullptr},
        {1, "1000", nullptr, "退貨數量不大過銷售數量."},
        {1, "1001", "退貨數量是否1001嗎?", "退貨數量不大過銷售數量."},
        {1, "5", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        f.saleList->setRow(c.row);
        runner.expect<TInputForm>([&](TInputForm& prompt) {
            prompt.inputText->setFocus(Qt::TabFocusReason);
            prompt.inputText->selectAll();
            // The confirm is set up only when a question is expected, so an unexpected question
            // fails the case.
            if (c.question) runner.expectConfirm(QString::fromUtf8(c.question), true);
            // Told once the prompt has closed.
            if (c.message) runner.expectMessage(QString::fromUtf8(c.message));
            typeAtPace(&prompt, QString::fromUtf8(c.typed), personGapMs, KeySuffix::returnKey);
        });
        f.returnButtonClick();
    }
    // Two lines remain: all 1500 cups and all 5 of the tea.
    EXPECT_EQ(f.lineCount(), 2);
    EXPECT_DOUBLE_EQ(stockOf(cups), 1500);
    EXPECT_DOUBLE_EQ(stockOf(tea), 5);
}

// Each block uses a new sale with its own stored returns and checks that a unit returned once is
// counted against the sale in every later return.
TEST_F(ReturnForm, AcrossReturnsEachSoldUnitComesBackOnce) {
    const auto a = addProduct({"4710000000031", 30, 10, 10});
    const auto b = addProduct({"4710000000048", 30, 10, 10});

    // 4 of 5 returned before: 2 more refused at entry; and at save when the earlier return
    // was stored while the window held its lines.
    {
        // 4 of the 5 have already been returned and committed, so only 1 may be returned here.
        const auto sale = addSale({601, at(4, 10, 0), {}, {}, "", false, {{a, 5, 20, 8}}});
        storedReturn(sale, {{saleLine(sale, 0), 4}});
        TSRForm& f = openForm();
        f.showSaleForReturn(sale);
        returnRow(f, 1, QStringLiteral("2"), overSold);
        returnRow(f, 1, QStringLiteral("1"));
        // The window's lines together with the stored return come to 4 + 1 = 5, still within the
        // sale.
        EXPECT_TRUE(returnsWithinSale(sale, returnLines(f.lineRefs())));
    }
    {
        const auto sale = addSale({602, at(4, 10, 0), {}, {}, "", false, {{a, 5, 20, 8}}});
        TSRForm& f = openForm();
        f.showSaleForReturn(sale);
        // The window holds 2 when another return of 4 is stored in the same open transaction, so
        // the save sees 6 of 5 and refuses even though the entry was allowed.
        returnRow(f, 1, QStringLiteral("2"));
        SaleReturn other;
        other.so = sale;
        other.returnItems.append(addReturnLine(saleLine(sale, 0), 4));
        storeReturn(other);
        runner.expectMessage(overSoldAtSave);
        f.saveActionExecute();
        EXPECT_FALSE(f.saved);
        // Drops what this block stored without a commit, so the blocks after it do not see it.
        database.rollback();
    }
    // A stored return changed: its own lines are not counted twice.
    {
        const auto sale = addSale({603, at(4, 10, 0), {}, {}, "", false, {{a, 5, 20, 8}}});
        const auto stored = storedReturn(sale, {{saleLine(sale, 0), 4}});
        TSRForm& f = openForm();
        {
            dbCursor<SaleReturn> returns;
            f.showReturn(*returns.at(stored));
        }
        // Tells the save which stored return is being changed, so its 4 are not counted beside the
        // window's line.
        f.returnRef = stored;
        ASSERT_EQ(f.lineCount(), 1);
        // 5 is accepted: only the window's own 5 is weighed against the 5 sold.
        changeRow(f, 1, QStringLiteral("5"));
        EXPECT_EQ(f.itemList->cell(TSRForm::colQuantity, 1), QStringLiteral("5"));
        f.saveActionExecute();
        EXPECT_TRUE(f.saved);
        database.rollback();
    }
    // The same product twice at one price: 2 + 3 sold, each returned unit counted once.
    {
        // A price of 20.001f counts as the same price as 20, so the check pools both lines' 5
        // units; row 1 sold only 2 yet takes 3.
        const auto sale = addSale({604, at(4, 10, 0), {}, {}, "", false, {{b, 2, 20, 8}, {b, 3, 20.001f, 9}}});
        TSRForm& f = openForm();
        f.showSaleForReturn(sale);
        returnRow(f, 1, QStringLiteral("3"));
        returnRow(f, 2, QStringLiteral("2"));
        // 3 + 2 uses all 5 units, so one more is refused.
        returnRow(f, 2, QStringLiteral("1"), overSold);
        f.saveActionExecute();
        EXPECT_TRUE(f.saved);
        database.rollback();
    }
    // A sale line's cost rewritten after the first return (a linked purchase) still counts it.
    {
        const auto sale = addSale({605, at(4, 10, 0), {}, {}, "", false, {{a, 5, 20, 8}}});
        storedReturn(sale, {{saleLine(sale, 0), 4}});
        {
            dbCursor<SaleItem> lines(dbAnyCursor::dbCursorForUpdate);
            // The sale line's cost changes from 8 to 9.5 after the return of 4 was committed.
            lines.at(saleLine(sale, 0))->averagePrice = 9.5f;
            lines.update();
            database.commit();
        }
        TSRForm& f = openForm();
        f.showSaleForReturn(sale);
        // The earlier 4 still count against the line whatever its cost is now: 4 + 2 is above 5.
        returnRow(f, 1, QStringLiteral("2"), overSold);
        returnRow(f, 1, QStringLiteral("1"));
        f.saveActionExecute();
        EXPECT_TRUE(f.saved);
        database.rollback();
    }
}

// The product starts with 7 in stock at 12.5, and the window is shown modally so that cancelling
// ends it with a result.
TEST_F(ReturnForm, CancelLeavesStockCostAndLinesAsTheyWere) {
    const auto product = addProduct({"4710000000055", 30, 7, 12.5});
    const auto sale = addSale({701, at(4, 10, 0), {}, {}, "", false, {{product, 5, 20, 8}}});
    const Product before = productOf(product);
    // Runs when showModal below opens the form: 7 + 2, then changed to 4, gives 11.
    runner.expect<TSRForm>([&](TSRForm& f) {
        f.showSaleForReturn(sale);
        returnRow(f, 1, QStringLiteral("2"));
        changeRow(f, 1, QStringLiteral("4"));
        EXPECT_DOUBLE_EQ(stockOf(product), 11);
        f.cancelActionExecute();
    });
    TSRForm& f = openForm();
    // Cancel closes the modal window with the cancel result.
    EXPECT_EQ(f.showModal(), mrCancel);
    form.reset();
    // The database is closed and opened again, so the checks read only what was stored and not
    // what the session held.
    database.close();
    ASSERT_TRUE(database.open("Korvel"));
    EXPECT_DOUBLE_EQ(stockOf(product), before.totalQuantity);
    EXPECT_DOUBLE_EQ(productOf(product).averagePrice, before.averagePrice);
    EXPECT_EQ(returnItemCount(), 0);
}

// The sales are: one with a member, one already returned in full by a stored return, and one whose
// delivery note is not completed.
TEST_F(ReturnForm, ChoosingASale) {
    const auto product = addProduct({"4710000000062", 30, 7, 12.5});
    const auto member = addCustomer("C001", "陳大文");
    const auto first = addSale({801, at(4, 10, 0), {}, member, "", false, {{product, 5, 20, 8}}});
    const auto second = addSale({802, at(4, 11, 0), {}, {}, "", false, {{product, 1, 20, 8}}});
    const auto open = addSale({803, at(4, 12, 0), {}, {}, "", false, {{product, 1, 20, 8}}});
    addOpenDeliveryNote(open);
    database.commit();
    storedReturn(second, {{saleLine(second, 0), 1}});
    TSRForm& f = openForm();
    // Drives the sale list dialog that the select button opens: it queries, selects the row whose
    // first column holds the sale's oid, and closes with OK.
    auto pick = [&](dbReference<SaleOrder> sale) {
        runner.expect<TSOListForm>([sale](TSOListForm& list) {
            // The list's filter is fixed to valid sales and cannot be changed from here.
            EXPECT_FALSE(list.cancel->isEnabled());
            EXPECT_EQ(list.cancel->currentIndex(), int(TSOListForm::showValid));
            // The start date is moved back so that the sales added in this test fall inside the
            // query.
            list.fromDate->setDate(QDate(2026, 3, 1));
            list.querySales();
            const int row = list.cells().findRow(0, QString::number(sale.objectId()), 1);
            ASSERT_GT(row, 0);
            list.cells().setRow(row);
            list.setModalResult(mrOk);
        });
        f.selectSOButtonClick();
    };
    pick(first);
    EXPECT_EQ(f.saleRef, first);
    EXPECT_EQ(f.customer->text(), QStringLiteral("陳大文"));
    EXPECT_EQ(f.id->text(), QStringLiteral("801"));

    // An open delivery note is refused at the choice; the sale chosen before stays.
    runner.expectMessage(QStringLiteral("這銷售單未完成送貨, 不能使用退貨."));
    pick(open);
    // After the refusal, the first sale is still the chosen one.
    EXPECT_EQ(f.saleRef, first);

    // A sale with a stored return: asked; No keeps the earlier choice, Yes takes it and
    // leaves no customer of the sale before on show.
    runner.expectConfirm(QStringLiteral("這銷售單已有退貨單, 建立另一個退貨單嗎?"), false);
    pick(second);
    EXPECT_EQ(f.saleRef, first);
    runner.expectConfirm(QStringLiteral("這銷售單已有退貨單, 建立另一個退貨單嗎?"), true);
    pick(second);
    EXPECT_EQ(f.saleRef, second);
    // The second sale has no customer, so taking it must clear the first sale's member.
    EXPECT_TRUE(f.customerRef.isNull());
    EXPECT_EQ(f.customer->text(), QString());

    // With a line entered the sale stays.
    returnRow(f, 1, QStringLiteral("0"), notPositive);
    // The stored return took the one unit sold, so 1 is refused; with no line entered, the sale
    // may still be changed.
    f.saleList->setRow(1);
    runner.expectInput(QStringLiteral("請輸入退貨數量: "), QStringLiteral("1"));
    runner.expectMessage(overSold);  // the stored return took the one sold
    f.returnButtonClick();
    // The grid is empty, so choosing the first sale is still allowed.
    pick(first);
    returnRow(f, 1, QStringLiteral("1"));
    runner.expectMessage(QStringLiteral("退貨表內有資料, 不能使用這功能."));
    // With a line in the grid, both choosing a sale and the price button are refused.
    f.selectSOButtonClick();
    runner.expectMessage(QStringLiteral("退貨表內有資料, 不能使用這功能."));
    f.priceButtonClick();
}

TEST_F(ReturnForm, SaveWritesOnlyItsOwnColumnsOfTheSharedWidths) {
    {
        // All type 0 widths are removed so that only the eleven inserted below exist.
        dbCursor<ColWidth> first(dbAnyCursor::dbCursorForUpdate);
        while (first.select("type=0") > 0) first.remove();
    }
    // The widths are 40 + c for each column; the type=0 count of 11 below shows that gridSaleLines
    // is stored as type 0.
    for (int c = 0; c < 11; ++c) {
        ColWidth w;
        w.type = gridSaleLines;
        w.col = int8_t(c);
        w.width = int16_t(40 + c);
        insert(w);
    }
    database.commit();
    const auto product = addProduct({"4710000000079", 30, 7, 12.5});
    const auto sale = addSale({901, at(4, 10, 0), {}, {}, "", false, {{product, 5, 20, 8}}});
    TSRForm& f = openForm();
    // Both grids load the shared widths, so column 2 is 42 in each.
    EXPECT_EQ(f.itemList->colWidth(2), 42);
    EXPECT_EQ(f.saleList->colWidth(2), 42);
    // The new width is set before a sale is shown, and it must survive showing the sale and
    // saving.
    f.itemList->setColWidth(2, 333);
    f.showSaleForReturn(sale);
    returnRow(f, 1, QStringLiteral("1"));
    f.saveActionExecute();
    ASSERT_TRUE(f.saved);
    dbCursor<ColWidth> widths;
    // Still eleven rows, so the save changed the existing widths and added none.
    ASSERT_EQ(widths.select("type=0"), 11);
    for (ColWidth* w = widths.first(); w; w = widths.next())
        EXPECT_EQ(w->width, w->col == 2 ? 333 : 40 + w->col) << int(w->col);
}

// Printing hands a report to the preview, which is replaced here to capture it, so the layout can
// be checked field by field.
TEST_F(ReturnForm, PrintsTheHeaderLinesTheGridAndTheRemark) {
    const auto product = addProduct({"4710000000086", 30, 7, 12.5, 0, {}, 0, 0, 0, "手工精製台灣阿里山高山茶"});
    const auto member = addCustomer("C002", "李小明");
    const auto sale = addSale({1001, at(4, 10, 0), {}, member, "", false, {{product, 5, 20, 8}}});
    TSRForm& f = openForm();
    f.showSaleForReturn(sale);
    returnRow(f, 1, QStringLiteral("2"));
    f.remark->setPlainText(QStringLiteral("盒子破損\n客人要求退款"));
    GridReport shown;
    setGridReportPreview([&](QWidget*, const GridReport& report) { shown = report; });
    f.printActionExecute();
    EXPECT_EQ(shown.subtitle, QStringLiteral("退貨表格"));
    EXPECT_EQ(shown.subtitle2, QString());
    EXPECT_EQ(shown.grid, f.itemList);
    // The grid is placed at 50, 180, and text columns run up to column 3.
    EXPECT_EQ(std::tie(shown.x, shown.y, shown.lastTextCol), std::make_tuple(50, 180, 3));
    ASSERT_EQ(shown.linesAbove.size(), 2u);
    // The two header lines are at y 130 and 150, 20 apart.
    EXPECT_EQ(shown.linesAbove[0].text, QStringLiteral("日期: 2026/03/05      銷售編號: 1001"));
    EXPECT_EQ(std::tie(shown.linesAbove[0].x, shown.linesAbove[0].y), std::make_tuple(50, 130));
    EXPECT_EQ(shown.linesAbove[1].text, QStringLiteral("客戶: 李小明      總數量: 2      總金額: 40.00"));
    EXPECT_EQ(shown.linesAbove[1].y, 150);
    ASSERT_EQ(shown.linesBelow.size(), 3u);
    const std::pair<int, QString> below[] = {
        {50, QStringLiteral("備註:")}, {75, QStringLiteral("盒子破損")}, {95, QStringLiteral("客人要求退款")}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(shown.linesBelow[i].y, below[i].first);
        EXPECT_EQ(shown.linesBelow[i].text, below[i].second);
    }
    // No remark, no lines below; nothing committed by printing.
    f.remark->setPlainText(QStringLiteral("  "));
    f.printActionExecute();
    EXPECT_TRUE(shown.linesBelow.empty());
    // After the rollback no return line is left, so printing committed nothing.
    database.rollback();
    EXPECT_EQ(returnItemCount(), 0);
}

}  // namespace
}  // namespace returnTest
