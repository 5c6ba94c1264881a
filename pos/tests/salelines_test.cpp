// The sale screen's lines: the window as built, barcode entry with its prices and commands,
// the stock check, minimum prices, quantity breaks, merging, removing a line, and closing.
#include "salefixture.h"

#include <QComboBox>
#include <QPushButton>
#include <QTabWidget>
#include <cmath>

#include "select.h"

using namespace saleTest;

namespace {

using SaleScreen = SaleShop;

// The fixture's shop starts with eight ColWidth rows. After they are all deleted, opening the
// screen stores one row per grid column, and a later open reads those rows back without adding
// more.
TEST_F(SaleScreen, BuildsTheGridAndStoresTheDefaultColumnWidthsOnce) {
    // A new shop holds the A4 receipt's rows of this grid from its first start; without any
    // rows the screen stores its own.
    EXPECT_EQ(countOf<ColWidth>(), 8);
    {
        // Removing every stored width and committing makes the next open find none, so it has to
        // write its own defaults.
        dbCursor<ColWidth> widths(dbAnyCursor::dbCursorForUpdate);
        widths.select();
        widths.removeSelection();
        database.commit();
    }
    open();
    EXPECT_EQ(screen->windowTitle(), QStringLiteral("銷售貨品表格"));
    EXPECT_EQ(screen->itemList->colCount(), 11);
    EXPECT_EQ(screen->itemList->rowCount(), 1);
    EXPECT_EQ(cell(1, 0), QStringLiteral("編號"));  // Setting.productID: barcode display off
    EXPECT_EQ(cell(9, 0), QStringLiteral("折扣率"));
    // Eight rows become eleven, one for each of the grid's eleven columns.
    EXPECT_EQ(countOf<ColWidth>(), 11);
    EXPECT_EQ(screen->PageControl1->count(), 6);
    // The commit keeps the widths the screen just wrote, so the second open reads them back
    // instead of storing defaults again.
    database.commit();
    screen.reset();

    // Stored widths come back; one of 4 pixels or less hides its column.
    {
        dbCursor<ColWidth> widths(dbAnyCursor::dbCursorForUpdate);
        ASSERT_EQ(widths.select("col=2"), 1);
        // A width of 4 is at the hiding limit, so column 2 must come back as 0 while column 4,
        // left alone, keeps its default of 60.
        widths.get()->width = 4;
        widths.update();
        database.commit();
    }
    open();
    EXPECT_EQ(countOf<ColWidth>(), 11);
    EXPECT_EQ(screen->itemList->colWidth(2), 0);
    EXPECT_EQ(screen->itemList->colWidth(4), 60);
}

TEST_F(SaleScreen, ScannedCodeIsFoundUpperCasedAndTrimmedAndShownByTheColumnHeader) {
    // The fields run code, price, stock and average cost. A stock of 10 less the one unit scanned
    // leaves the 9 shown in remain.
    const auto item = addProduct({"AB12", 50, 10, 31.5});
    open();
    // Spaces on both sides and lower case must still find AB12, and the line shows the stored
    // upper-case code.
    scan(QStringLiteral("  ab12 "));
    ASSERT_EQ(screen->lineCount(), 1);
    EXPECT_EQ(cell(1, 1), QStringLiteral("AB12"));
    EXPECT_EQ(cell(3, 1), QStringLiteral("個"));
    EXPECT_EQ(cell(4, 1), QStringLiteral("1"));
    EXPECT_EQ(cell(7, 1), QStringLiteral("50.00"));
    EXPECT_EQ(cell(10, 1), QStringLiteral("雜貨"));
    EXPECT_EQ(total(), QStringLiteral("50.00"));
    // With nothing received yet, the receive box is filled with the bill's total.
    EXPECT_EQ(screen->receive->text(), QStringLiteral("50.00"));
    EXPECT_EQ(screen->remain->text(), QStringLiteral("9"));
    // The code box is cleared and the quantity box goes back to 1, ready for the next scan.
    EXPECT_TRUE(screen->barcode->text().isEmpty());
    EXPECT_EQ(screen->quantity->text(), QStringLiteral("1"));
    const SaleItem line = lineOf(1);
    // The line keeps the product's average cost at the time of sale. Removing the line later hands
    // back this cost, not the product's current one.
    EXPECT_FLOAT_EQ(line.averagePrice, 31.5f);
    EXPECT_EQ(line.product, item);
    EXPECT_DOUBLE_EQ(stockOf(item), 9);  // lowered at once, inside the open transaction
}

TEST_F(SaleScreen, CodeThatIsNoProductNorCommandIsRefusedAndChangesNothing) {
    addProduct({"AB12", 50});
    addProduct({"X'1", 5});
    open();
    // A quote (and the rest of a condition) is only a character of the code looked up.
    for (const QString& code : {QStringLiteral("NOPE"), QStringLiteral("' OR barcode<>'"),
                                QStringLiteral("AB12' OR '1'='1")}) {
        // The message is armed before each entry, so every one of the three entries must be
        // refused on its own.
        runner.expectMessage(QStringLiteral("貨品條碼錯誤."));
        scan(code);
        EXPECT_EQ(screen->barcode->text(), code.toUpper());  // left for correction
    }
    EXPECT_EQ(screen->lineCount(), 0);
    EXPECT_EQ(countOf<SaleItem>(), 0);
    // A quote that is part of a stored code finds it.
    scan(QStringLiteral("x'1"));
    EXPECT_EQ(screen->lineCount(), 1);
}

TEST_F(SaleScreen, BarcodeIsLookedUpThroughItsHashIndex) {
    const auto item = addProduct({"AB12", 50});
    for (const char* other : {"AB13", "X'1", "Q"}) addProduct({other, 1});
    EXPECT_EQ(productWithBarcode(QStringLiteral("AB12")), item);
    // The index path with a single hash search shows that the look-up went through the index
    // rather than a scan of every product.
    EXPECT_EQ(dbLastSelectTrace().path, dbSelectPath::index);
    EXPECT_EQ(dbLastSelectTrace().hashSearches, 1);
    // A string shaped like a condition finds nothing, because it is compared only as a code value.
    EXPECT_TRUE(productWithBarcode(QStringLiteral("' or barcode<>'")).isNull());
    EXPECT_EQ(dbLastSelectTrace().path, dbSelectPath::index);
    EXPECT_FALSE(productWithBarcode(QStringLiteral("X'1")).isNull());

    // The look-up the screen keeps: each code bound anew, its answers current across commits.
    BarcodeLookup kept;
    EXPECT_EQ(kept.find("AB12"), item);
    EXPECT_EQ(dbLastSelectTrace().hashSearches, 1);
    EXPECT_TRUE(kept.find("' or barcode<>'").isNull());
    EXPECT_FALSE(kept.find("X'1").isNull());
    database.commit();
    {
        dbCursor<Product> products(dbAnyCursor::dbCursorForUpdate);
        // The barcode field is a non-const char pointer, hence the cast on the literal.
        products.at(item)->barcode = const_cast<char*>("ZZ9");
        products.update();
    }
    database.commit();
    EXPECT_TRUE(kept.find("AB12").isNull());
    EXPECT_EQ(kept.find("ZZ9"), item);
    EXPECT_EQ(dbLastSelectTrace().path, dbSelectPath::index);
    database.commit();
}

TEST_F(SaleScreen, PriceFollowsTheCustomerLevelAndTheDiscountBox) {
    // After code, price 50, stock 100, cost 0, minimum 0 and no breaks come the level prices 40,
    // 35 and 30.
    addProduct({"P", 50, 100, 0, 0, {}, 40, 35, 30});
    open();
    // At level 0 the list price of 50 less the 10 in the discount box gives 45.
    screen->discount->setText(QStringLiteral("10"));
    scan(QStringLiteral("P"));
    EXPECT_FLOAT_EQ(lineOf(1).price, 45);
    for (int level : {1, 2, 3}) {
        screen->priceLevel = int8_t(level);
        scan(QStringLiteral("P"));
        EXPECT_FLOAT_EQ(lineOf(1 + level).price, 45 - 5 * level) << "level " << level;
    }
}

TEST_F(SaleScreen, WholeBillDiscountItemTakesItsShareOfTheTotalSoFar) {
    addProduct({"A", 100});
    addProduct({"D20", -0.2f});
    addProduct({"D19", -0.19f});
    addProduct({"M1", -1});
    open();
    scan(QStringLiteral("A"));
    scan(QStringLiteral("D20"));
    // A price of -0.2 after a 100 total becomes a line of -80, which leaves 20 to pay.
    EXPECT_FLOAT_EQ(lineOf(2).price, -80);
    EXPECT_EQ(total(), QStringLiteral("20.00"));
    scan(QStringLiteral("D19"));
    // Unlike -0.2, prices of -0.19 and -1 stay on the line as they are.
    EXPECT_FLOAT_EQ(lineOf(3).price, -0.19f);
    scan(QStringLiteral("M1"));
    EXPECT_FLOAT_EQ(lineOf(4).price, -1);
}

TEST_F(SaleScreen, QuantityAboveAThousandIsAskedAbout) {
    addProduct({"A", 1, 5000});
    open();
    // Exactly 1000 goes through without a question.
    scan(QStringLiteral("A"), QStringLiteral("1000"));
    EXPECT_EQ(screen->lineCount(), 1);
    runner.expectConfirm(QStringLiteral("數量是否1000.5嗎?"), false);
    scan(QStringLiteral("A"), QStringLiteral("1000.5"));
    // A declined 1000.5 leaves the line at 1000 and keeps the code in the box for another try.
    EXPECT_EQ(cell(4, 1), QStringLiteral("1000"));
    EXPECT_EQ(screen->barcode->text(), QStringLiteral("A"));
    runner.expectConfirm(QStringLiteral("數量是否1000.5嗎?"), true);
    scan(QStringLiteral("A"), QStringLiteral("1000.5"));
    // Accepting merges 1000.5 onto the 1000 already on the line, giving 2000.50.
    EXPECT_EQ(cell(4, 1), QStringLiteral("2000.50"));
}

// A quantity that is no number, or that the line's single-precision field cannot hold as a
// number the screen shows (1e39 is a finite double but infinite once stored), is refused
// before the question about large quantities; nothing is stored and the stock stays.
TEST_F(SaleScreen, QuantityThatIsNoNumberStoresNothing) {
    // The product has a stock of 5, which must stay 5 after every refused quantity.
    const auto item = addProduct({"A", 1, 5});
    open();
    for (const char* bad : {"2x", "1e39", "-1e39", "1e9", "nan"}) {
        // The trace names the entry in any failing assertion.
        SCOPED_TRACE(bad);
        runner.expectMessage(QStringLiteral("數量錯誤."));
        scan(QStringLiteral("A"), QString::fromUtf8(bad));
        EXPECT_EQ(countOf<SaleItem>(), 0);
        EXPECT_EQ(screen->lineCount(), 0);
        EXPECT_DOUBLE_EQ(stockOf(item), 5);
    }
}

// A quantity typed before the code obeys 容許銷售負數數量 as the line dialog does.
TEST_F(SaleScreen, NegativeQuantityBeforeTheCodeOnlyWhereTheShopAllowsIt) {
    // A stock of 5; a refused entry keeps the -3 in the quantity box for correction.
    const auto item = addProduct({"A", 15, 5});
    open();
    screen->allowNegativeSale = false;
    runner.expectMessage(QStringLiteral("數量必須是正數."));
    scan(QStringLiteral("A"), QStringLiteral("-3"));
    EXPECT_EQ(screen->lineCount(), 0);
    EXPECT_EQ(countOf<SaleItem>(), 0);
    EXPECT_DOUBLE_EQ(stockOf(item), 5);
    EXPECT_EQ(screen->quantity->text(), QStringLiteral("-3"));

    screen->allowNegativeSale = true;
    scan(QStringLiteral("A"), QStringLiteral("-3"));
    ASSERT_EQ(screen->lineCount(), 1);
    EXPECT_FLOAT_EQ(lineOf(1).quantity, -3);
    // Selling -3 puts three units back, so 5 becomes 8.
    EXPECT_DOUBLE_EQ(stockOf(item), 8);
}

TEST_F(SaleScreen, StockMustCoverTheQuantityUnlessNegativeStockIsAllowed) {
    // A stock of 2: 3 units are refused, 2 leave 0, and once negative stock is allowed another 3
    // leave -3.
    const auto item = addProduct({"A", 10, 2});
    open();
    screen->allowNegative = false;
    runner.expectMessage(QStringLiteral("這貨品沒有足夠庫存, 不能銷售."));
    scan(QStringLiteral("A"), QStringLiteral("3"));
    EXPECT_EQ(screen->lineCount(), 0);
    EXPECT_DOUBLE_EQ(stockOf(item), 2);
    scan(QStringLiteral("A"), QStringLiteral("2"));
    EXPECT_EQ(screen->lineCount(), 1);
    EXPECT_DOUBLE_EQ(stockOf(item), 0);

    screen->allowNegative = true;
    scan(QStringLiteral("A"), QStringLiteral("3"));
    EXPECT_DOUBLE_EQ(stockOf(item), -3);
}

TEST_F(SaleScreen, PriceBelowTheMinimumIsRaisedToItAndThenNoBreakApplies) {
    // A has a minimum of 8 and a bronze price of 5. B has a minimum of 3.9, a bronze price of 3,
    // and a break of 3 units for 10.
    addProduct({"A", 10, 100, 0, 8, {}, 5});
    addProduct({"B", 4, 100, 0, 3.9f, {{3, 10}}, 3});
    open();
    screen->priceLevel = priceLevelBronze;
    scan(QStringLiteral("A"));
    EXPECT_FLOAT_EQ(lineOf(1).price, 8);
    scan(QStringLiteral("B"), QStringLiteral("3"));
    // The break would make 10/3, about 3.33, per unit. Because the minimum applied, the line keeps
    // 3.9.
    EXPECT_FLOAT_EQ(lineOf(2).price, 3.9f);  // not the list price: the breaks stay out
}

TEST_F(SaleScreen, SameProductAtTheSamePriceMergesAnotherPriceMakesANewLine) {
    // A has a price of 10 and a bronze price of 9.
    const auto item = addProduct({"A", 10, 100, 0, 0, {}, 9});
    open();
    scan(QStringLiteral("A"));
    scan(QStringLiteral("A"));
    ASSERT_EQ(screen->lineCount(), 1);
    EXPECT_EQ(cell(4, 1), QStringLiteral("2"));
    EXPECT_EQ(cell(7, 1), QStringLiteral("20.00"));
    // Both scans at 10 merged into one line of 2 units worth 20.
    EXPECT_EQ(cell(8, 1), QStringLiteral("20.00"));
    EXPECT_EQ(screen->totalCount->text(), QStringLiteral("2"));
    screen->priceLevel = priceLevelBronze;
    scan(QStringLiteral("A"));
    EXPECT_EQ(screen->lineCount(), 2);
    // The bronze unit at 9 gets its own line: 20 + 9 = 29, and the stock drops by 3 from 100 to
    // 97.
    EXPECT_EQ(total(), QStringLiteral("29.00"));
    EXPECT_EQ(countOf<SaleItem>(), 2);
    EXPECT_DOUBLE_EQ(stockOf(item), 97);
}

TEST_F(SaleScreen, QuantityBreaksRepriceTheWholeLineOnEveryMerge) {
    // Breaks of 3 for 10 and 5 for 15. For 7 units the best fit is one group of 5 for 15 plus 2
    // single units at 4, giving 23, so each unit costs 23/7.
    const auto item = addProduct({"B", 4, 100, 0, 0, {{3, 10}, {5, 15}}});
    open();
    scan(QStringLiteral("B"), QStringLiteral("7"));
    EXPECT_FLOAT_EQ(lineOf(1).price, float(23.0 / 7));
    EXPECT_EQ(cell(7, 1), QStringLiteral("23.00"));

    // One unit at a time on a second screen: 4, 8/2, 10/3, 14/4, 15/5, 19/6, 23/7.
    database.rollback();
    screen.reset();
    open();
    const double totals[] = {4, 8, 10, 14, 15, 19, 23};
    // Every merge reprices the whole line from its new count. For example, 4 units are one group
    // of 3 for 10 plus one unit at 4, giving 14, or 3.5 each.
    for (int n = 1; n <= 7; ++n) {
        scan(QStringLiteral("B"));
        ASSERT_EQ(screen->lineCount(), 1);
        EXPECT_FLOAT_EQ(lineOf(1).price, float(totals[n - 1] / n)) << n << " units";
        EXPECT_EQ(total(), saleText::amount(totals[n - 1])) << n << " units";
    }
    // Seven units sold from 100 leave 93.
    EXPECT_DOUBLE_EQ(stockOf(item), 93);
}

TEST_F(SaleScreen, QuantityOfNothingStoresANumberNotANaN) {
    addProduct({"B", 4, 100, 0, 0, {{3, 10}}});
    addProduct({"A", 4});
    open();
    // With zero units the per-unit price would be a total divided by 0. Both lines must keep the
    // unit price of 4 instead.
    scan(QStringLiteral("B"), QStringLiteral("0"));
    scan(QStringLiteral("A"), QStringLiteral("0"));
    ASSERT_EQ(screen->lineCount(), 2);
    for (int row : {1, 2}) {
        EXPECT_FALSE(std::isnan(lineOf(row).price)) << row;
        EXPECT_FLOAT_EQ(lineOf(row).price, 4) << row;
    }
    EXPECT_EQ(total(), QStringLiteral("0"));
    // A merge onto the empty line re-averages without dividing by zero either.
    scan(QStringLiteral("B"), QStringLiteral("3"));
    // Three units merged onto the zero line meet the break of 3 for 10, so the price is 10/3.
    EXPECT_NEAR(lineOf(1).price, 10.0 / 3, 1e-5);
}

TEST_F(SaleScreen, RemovingALineGivesBackTheStockAndTheCostAndKeepsTheOtherRows) {
    // Costs are A 6, E 12 and C 7. E starts with no stock and is named 空.
    const auto first = addProduct({"A", 10, 100, 6});
    const auto empty = addProduct({"E", 20, 0, 12, 0, {}, 0, 0, 0, "空"});
    addProduct({"C", 30, 100, 7});
    open();
    // Negative stock must be allowed, or E could not be sold from a stock of 0.
    screen->allowNegative = true;
    scan(QStringLiteral("A"));
    scan(QStringLiteral("E"), QStringLiteral("2"));
    scan(QStringLiteral("C"));
    {
        // The product's cost moved since the line was made (a purchase, say).
        dbCursor<Product> products(dbAnyCursor::dbCursorForUpdate);
        products.at(empty)->averagePrice = 99;
        products.update();
    }
    // Row 3's cells are saved to check that, once row 2 is gone, they move up unchanged.
    const QStringList lastRow = screen->itemList->rowCells(3);
    screen->itemList->setRow(2);
    runner.expectConfirm(QStringLiteral("刪除貨品 '空' 嗎?"), false);
    screen->deleteItemButtonClick();
    // Declining the question keeps all three lines.
    EXPECT_EQ(screen->lineCount(), 3);

    runner.expectConfirm(QStringLiteral("刪除貨品 '空' 嗎?"), true);
    screen->itemList->setRow(2);
    screen->deleteItemButtonClick();
    ASSERT_EQ(screen->lineCount(), 2);
    EXPECT_EQ(screen->itemList->rowCells(2), lastRow);
    EXPECT_EQ(countOf<SaleItem>(), 2);
    // Stock 0 before the sale: the line's units come back at the line's cost.
    EXPECT_DOUBLE_EQ(stockOf(empty), 0);
    // The cost is the line's 12, not the 99 the product holds now.
    EXPECT_DOUBLE_EQ(productOf(empty).averagePrice, 12);
    // A's 10 plus C's 30.
    EXPECT_EQ(total(), QStringLiteral("40.00"));
    EXPECT_EQ(screen->totalCount->text(), QStringLiteral("2"));
    EXPECT_EQ(screen->remain->text(), QStringLiteral("0"));

    // Units given back into stock still there average with it.
    runner.expectConfirm(QStringLiteral("刪除貨品 '貨品' 嗎?"), true);
    screen->itemList->setRow(1);
    screen->deleteItemButtonClick();
    EXPECT_DOUBLE_EQ(stockOf(first), 100);
    // One unit at cost 6 joins 99 units at cost 6: (99·6 + 6)/100 = 6.
    EXPECT_NEAR(productOf(first).averagePrice, 6, 1e-9);
}

TEST_F(SaleScreen, KeypadCommandsRunWhenTheCodeIsNoProduct) {
    addProduct({"A", 10});
    int printed = 0;
    // The print hook is replaced so it counts copies instead of printing; it must never be asked
    // for the extra copy.
    saleScreenServices().printSaleReceipt = [&](TSOForm&, bool extra, int copies) {
        EXPECT_FALSE(extra);
        printed += copies;
        return true;
    };
    open();
    scan(QStringLiteral("8"));
    EXPECT_EQ(printed, 1);
    EXPECT_TRUE(screen->barcode->text().isEmpty());
    screen->printAction->setVisible(false);
    // With the print action hidden, the 8 command no longer prints.
    scan(QStringLiteral("8"));
    EXPECT_EQ(printed, 1);
    scan(QStringLiteral("*"));
    EXPECT_EQ(screen->PageControl1->currentIndex(), TSOForm::pageCustomer);
    scan(QStringLiteral("+"));
    EXPECT_EQ(screen->PageControl1->currentIndex(), TSOForm::pageSale);
    scan(QStringLiteral("A"));
    runner.expectConfirm(QStringLiteral("刪除貨品 '貨品' 嗎?"), true);
    // The - command asks before deleting the current line, just as the delete button does.
    scan(QStringLiteral("-"));
    EXPECT_EQ(screen->lineCount(), 0);
    EXPECT_TRUE(screen->barcode->text().isEmpty());
}

TEST_F(SaleScreen, EmptyEntryTakesTheTotalAsReceivedOrGoesToTheCustomer) {
    addProduct({"A", 12.5f});
    open();
    scan(QStringLiteral("A"));
    screen->receive->setText(QStringLiteral("0"));
    // An empty entry on a bill of 12.50 fills the receive box with the total.
    scan(QString());
    EXPECT_EQ(screen->receive->text(), QStringLiteral("12.50"));
    screen->jumpCustomer = true;
    // A blank entry with the jump setting on goes to the customer page instead.
    scan(QStringLiteral(" "));
    EXPECT_EQ(screen->PageControl1->currentIndex(), TSOForm::pageCustomer);
}

TEST_F(SaleScreen, ClosingWithLinesAsksAndRollsBackEveryLineAndItsStock) {
    // The product has a stock of 5; selling 2 leaves 3 while the screen is open.
    const auto item = addProduct({"A", 10, 5});
    open();
    scan(QStringLiteral("A"), QStringLiteral("2"));
    // The runner calls this block while the modal form is showing, so the cancel action runs
    // inside showModal.
    runner.expect<TSOForm>([&](TSOForm& form) {
        runner.expectConfirm(QStringLiteral("取消此單嗎?"), false);
        form.cancelActionExecute();
        EXPECT_EQ(form.lineCount(), 1);  // kept open, lines and transaction as they were
        EXPECT_DOUBLE_EQ(stockOf(item), 3);
        runner.expectConfirm(QStringLiteral("取消此單嗎?"), true);
        form.cancelActionExecute();
    });
    // Cancelling ends the modal loop with mrCancel. The rollback gives the stock back to 5 and
    // leaves no stored lines.
    EXPECT_EQ(screen->showModal(), mrCancel);
    EXPECT_DOUBLE_EQ(stockOf(item), 5);
    EXPECT_EQ(countOf<SaleItem>(), 0);
}

TEST_F(SaleScreen, ClosingWithLinesIsRefusedWithoutTheRightToDeleteSaleRecords) {
    addProduct({"A", 10, 5});
    open();
    scan(QStringLiteral("A"));
    // A disabled delete button stands for lacking the right to delete sale records.
    screen->deleteItemButton->setEnabled(false);
    runner.expect<TSOForm>([&](TSOForm& form) {
        runner.expectMessage(
            QStringLiteral("有銷售記錄, 員工必須要有刪除銷售記錄權限才能取消銷售."));
        form.cancelActionExecute();
        // The refused cancel leaves the form open.
        EXPECT_EQ(form.modalResult(), mrNone);
        // Give the right back so that the test can end the sale.
        form.deleteItemButton->setEnabled(true);
        runner.expectConfirm(QStringLiteral("取消此單嗎?"), true);
        form.cancelActionExecute();
    });
    screen->showModal();
    EXPECT_EQ(countOf<SaleItem>(), 0);
}

}  // namespace
