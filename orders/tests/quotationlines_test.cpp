// The quotation window's lines: what barcode entry makes of scans (lowest price, discount,
// merging, quantity breaks), the keypad codes, the sale-line dialog's "加" and "改", removing
// a line, and the totals after each.
#include "quotationfixture.h"

#include <QLabel>
#include <QTabWidget>
#include <QTest>
#include <array>

#include "pacedkeys.h"
#include "productlistform.h"
#include "siform.h"

using namespace quotationTest;

namespace {

using QuotationLines = QuotationShop;

// Each case adds a product, scans it into a new quotation window and checks the lines and totals.
// ProductRow is read here as barcode, list price, stock, cost, lowest price, then quantity breaks;
// the LineCells test below bears out the first four.
TEST_F(QuotationLines, ScansBecomeLinesPricedByLowestPriceDiscountAndBreaks) {
    struct Scan {
        const char* quantity;
        const char* discount;
    };
    struct Case {
        const char* what;
        ProductRow product;
        std::vector<Scan> scans;
        // Per line: quantity, unit price, amount.
        std::vector<std::array<const char*, 3>> lines;
        const char* total;
        const char* profit;
    };
    // First case: 10% off 8 is 7.20, under the lowest price 8, so the line takes 8.00 and the
    // profit is 8 − 5 = 3.00. A break of 3 for 10 prices seven as two breaks plus one at 4, so
    // 24.00 with unit 24 / 7 = 3.43 and profit 24 − 7 × 1.5 = 13.50. Discounted scans do not
    // merge: two at 10% give two lines of 45.00 and a profit of 2 × 15 = 30.00.
    const Case cases[] = {
        {"lowest price over the discounted price", {"P", 8, 100, 5, 8}, {{"1", "10"}},
         {{"1", "8.00", "8.00"}}, "8.00", "3.00"},
        {"two scans at the list price", {"P", 50, 100, 30}, {{"1", "0"}, {"1", "0"}},
         {{"2", "50.00", "100.00"}}, "100.00", "40.00"},
        {"a discounted line takes no merge", {"P", 50, 100, 30}, {{"1", "10"}, {"1", "10"}},
         {{"1", "45.00", "45.00"}, {"1", "45.00", "45.00"}}, "90.00", "30.00"},
        {"a discount between the scans", {"P", 50, 100, 30}, {{"1", "0"}, {"1", "10"}},
         {{"1", "50.00", "50.00"}, {"1", "45.00", "45.00"}}, "95.00", "35.00"},
        {"breaks price seven at once", {"B", 4, 100, 1.5, 0, {{3, 10}}}, {{"7", "0"}},
         {{"7", "3.43", "24.00"}}, "24.00", "13.50"},
        {"three scans of a product with breaks", {"B", 4, 100, 1.5, 0, {{3, 10}}},
         {{"1", "0"}, {"1", "0"}, {"1", "0"}}, {{"3", "3.33", "10.00"}}, "10.00", "5.50"},
        {"a line of quantity 0 with breaks takes the list price", {"B", 4, 100, 1.5, 0, {{3, 10}}},
         {{"0", "0"}}, {{"0", "4.00", "0"}}, "0", "0"},
        {"quantity 0 merges into the line", {"B", 4, 100, 1.5, 0, {{3, 10}}},
         {{"3", "0"}, {"0", "0"}}, {{"3", "3.33", "10.00"}}, "10.00", "5.50"},
    };
    // number gives each case a barcode of its own, C1, C2 and so on.
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case its own product and a window of its own, its lines rolled back after.
        const std::string code = "C" + std::to_string(++number);
        ProductRow row = c.product;
        row.barcode = code.c_str();
        addProduct(row);
        openQuotation();
        for (const Scan& s : c.scans) {
            // The discount box is read at each scan, so setting it per scan lets one case mix
            // discounted and undiscounted scans.
            form->discount->setText(QString::fromUtf8(s.discount));
            scanQuote(QString::fromStdString(code), QString::fromUtf8(s.quantity));
            // A scan that is taken empties the barcode box and puts 數量 back to 1, ready for the
            // next scan.
            EXPECT_TRUE(form->barcode->text().isEmpty());
            EXPECT_EQ(form->quantity->text(), QStringLiteral("1"));
        }
        // ASSERT ends the case here, so the loop below never reads a line that does not exist.
        ASSERT_EQ(form->lineCount(), int(c.lines.size()));
        EXPECT_EQ(countOf<QuotationItem>(), int(c.lines.size()));
        // Grid row 0 is the fixed header, so line i sits in row i + 1; columns 3, 6 and 7 hold the
        // quantity, the unit price and the amount.
        for (size_t i = 0; i < c.lines.size(); ++i) {
            const int row = int(i) + 1;
            EXPECT_EQ(quoteCell(3, row), QString::fromUtf8(c.lines[i][0]));
            EXPECT_EQ(quoteCell(6, row), QString::fromUtf8(c.lines[i][1]));
            EXPECT_EQ(quoteCell(7, row), QString::fromUtf8(c.lines[i][2]));
            // Column 8 repeats the amount, as the LineCells test also shows.
            EXPECT_EQ(quoteCell(8, row), quoteCell(7, row));
            // The stored unit price must be a finite number, and that includes the quantity-0
            // case.
            EXPECT_TRUE(std::isfinite(quoteLine(row).price));
        }
        EXPECT_EQ(form->totalAmount->text(), QString::fromUtf8(c.total));
        EXPECT_EQ(form->totalProfit->text(), QString::fromUtf8(c.profit));
        // The window is closed before the rollback, and the count of 0 after it shows that the
        // case's lines were taken back.
        form.reset();
        database.rollback();
        EXPECT_EQ(countOf<QuotationItem>(), 0);
    }
}

TEST_F(QuotationLines, LineCellsComeFromTheRecordAndTheProduct) {
    // List price 200, stock 7, cost 120.5; the long name checks that the name cell holds it whole.
    addProduct({"4712345678901", 200, 7, 120.5, 0, {}, 0, 0, 0,
                "特級手工烏龍茶葉禮盒裝（高山春茶）"});
    openQuotation();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("報價單表格"));
    form->discount->setText(QStringLiteral("15"));
    scanQuote(QStringLiteral("4712345678901"), QStringLiteral("12"));
    // The cells in order are record id, barcode, name, quantity, list price, discount, unit price,
    // amount, amount again and cost. 15% off 200 is 170.00, and 12 × 170 = 2,040.00.
    EXPECT_EQ(form->itemList->rowCells(1),
              (QStringList{QString::number(form->lineRef(1).objectId()), "4712345678901",
                           QStringLiteral("特級手工烏龍茶葉禮盒裝（高山春茶）"), "12", "200.00",
                           "15.0%", "170.00", "2,040.00", "2,040.00", "120.50"}));
    EXPECT_EQ(form->itemList->fixedRows(), 1);
    EXPECT_EQ(form->remain->text(), QStringLiteral("7"));  // a quotation takes no stock
    EXPECT_EQ(form->totalCount->text(), QStringLiteral("12"));
    EXPECT_EQ(form->totalAmount->text(), QStringLiteral("2,040.00"));
    // Cost is 12 × 120.5 = 1,446.00 and profit is 2,040 − 1,446 = 594.00; the rate is profit over
    // cost, 594 / 1,446 = 41.08%.
    EXPECT_EQ(form->totalCost->text(), QStringLiteral("1,446.00"));
    EXPECT_EQ(form->totalProfit->text(), QStringLiteral("594.00"));
    EXPECT_EQ(form->totalProfitRate->text(), QStringLiteral("41.08%"));
    // The scan added no product and left the stock where it was.
    EXPECT_EQ(countOf<Product>(), 1);
    EXPECT_DOUBLE_EQ(stockOf(productWithBarcode(QStringLiteral("4712345678901"))), 7);
}

TEST_F(QuotationLines, PackageOffersAreAskedOnlyForLinesEndingAtTheListPrice) {
    addProduct({"B", 4, 100, 1.5, 0, {{3, 10}}});
    addProduct({"P", 50});
    std::vector<QString> offered;
    // The hook records the barcode of each product it is offered, in call order, reading it back
    // through a cursor from the reference it receives.
    quotationServices().applyPackageDiscount = [&](TQuotationForm&, dbReference<Product> p) {
        dbCursor<Product> products;
        offered.push_back(QString::fromUtf8(products.at(p)->barcode));
    };
    openQuotation();
    scanQuote(QStringLiteral("B"));   // 4.00
    scanQuote(QStringLiteral("B"));   // 2 at 4.00
    scanQuote(QStringLiteral("B"));   // 3 at 3.33: not the list price
    form->discount->setText(QStringLiteral("10"));
    scanQuote(QStringLiteral("P"));   // 45.00
    form->discount->setText(QStringLiteral("0"));
    scanQuote(QStringLiteral("P"));   // a new line at 50.00
    // B is offered after the first and second scans, which both end at 4.00, but not after the
    // third at 3.33. P is offered only for the undiscounted new line at 50.00, not for the 45.00
    // one.
    EXPECT_EQ(offered, (std::vector<QString>{"B", "B", "P"}));
}

TEST_F(QuotationLines, KeypadCodesAndRefusedEntries) {
    addProduct({"P", 10});
    // A barcode holding an apostrophe must still be found by a scan.
    addProduct({"X'1", 5});
    int printed = 0;
    // Counts print requests so that code 8 can be checked without printing anything.
    quotationServices().printQuotation = [&](TQuotationForm&) { ++printed; };
    openQuotation();
    scanQuote(QStringLiteral("P"));
    scanQuote(QStringLiteral("X'1"));
    ASSERT_EQ(form->lineCount(), 2);

    struct Case {
        const char* code;
        const char* message;  // nullptr: a code, and the box is emptied
        int page;
        int prints;
    };
    // +, * and 8 are codes: they switch to the sale page or the customer page, or print. Every
    // other entry goes to barcode lookup. 7, NOPE and the strings with quotes match no product, so
    // the message shows and the text stays in the box. None of these entries changes the two
    // lines.
    const Case cases[] = {
        {"+", nullptr, TQuotationForm::pageSale, 0},
        {"*", nullptr, TQuotationForm::pageCustomer, 0},
        {"8", nullptr, TQuotationForm::pageCustomer, 1},
        {"7", "貨品條碼錯誤.", TQuotationForm::pageCustomer, 1},
        {"NOPE", "貨品條碼錯誤.", TQuotationForm::pageCustomer, 1},
        {"P' OR '1'='1", "貨品條碼錯誤.", TQuotationForm::pageCustomer, 1},
        {"' OR BARCODE<>'", "貨品條碼錯誤.", TQuotationForm::pageCustomer, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // The message is queued before the scan that shows it.
        if (c.message) runner.expectMessage(QString::fromUtf8(c.message));
        scanQuote(QString::fromUtf8(c.code));
        EXPECT_EQ(form->barcode->text(), c.message ? QString::fromUtf8(c.code) : QString());
        EXPECT_EQ(form->PageControl1->currentIndex(), c.page);
        EXPECT_EQ(printed, c.prints);
        EXPECT_EQ(form->lineCount(), 2);
        EXPECT_EQ(countOf<QuotationItem>(), 2);
    }
    // Without the print button "8" does nothing at all.
    form->printAction->setVisible(false);
    scanQuote(QStringLiteral("8"));
    EXPECT_EQ(printed, 1);
    EXPECT_TRUE(form->barcode->text().isEmpty());

    // "-" deletes the selected line after the question.
    form->itemList->setRow(1);
    runner.expectConfirm(QStringLiteral("刪除貨品 '貨品' 嗎?"), true);
    scanQuote(QStringLiteral("-"));
    EXPECT_EQ(form->lineCount(), 1);
    // The P line is gone, and X'1 now sits in row 1.
    EXPECT_EQ(quoteCell(1, 1), QStringLiteral("X'1"));

    // A negative quantity adds nothing; 0 is a line.
    runner.expectMessage(QStringLiteral("數量必須是正數."));
    // The refused entry adds nothing and keeps P in the barcode box.
    scanQuote(QStringLiteral("P"), QStringLiteral("-1"));
    EXPECT_EQ(form->lineCount(), 1);
    EXPECT_EQ(form->barcode->text(), QStringLiteral("P"));
    runner.expectMessage(QStringLiteral("數量錯誤."));
    scanQuote(QStringLiteral("P"), QStringLiteral("2x"));
    scanQuote(QStringLiteral("P"), QStringLiteral("0"));
    // The P line was deleted above, so the quantity-0 scan makes a new second line; it has nothing
    // to merge into.
    EXPECT_EQ(form->lineCount(), 2);
    EXPECT_EQ(quoteCell(3, 2), QStringLiteral("0"));

    // "/" cancels the window, which asks first; Yes rolls the lines back.
    runner.expect<TQuotationForm>([&](TQuotationForm&) {
        // This handler runs while showModal below is open. No leaves modalResult at mrNone, and
        // the second "/" answered Yes closes the window with mrCancel.
        runner.expectConfirm(QStringLiteral("取消此單嗎?"), false);
        scanQuote(QStringLiteral("/"));
        EXPECT_EQ(form->modalResult(), mrNone);
        runner.expectConfirm(QStringLiteral("取消此單嗎?"), true);
        scanQuote(QStringLiteral("/"));
    });
    EXPECT_EQ(form->showModal(), mrCancel);
    // Cancelling takes back the lines the window had stored.
    EXPECT_EQ(countOf<QuotationItem>(), 0);
}

TEST_F(QuotationLines, WithoutACategoryNothingIsEntered) {
    addProduct({"P", 10});
    {
        // Removes every sale category and commits, so the window opens with none.
        dbCursor<SaleOrderCategory> categories(dbAnyCursor::dbCursorForUpdate);
        categories.removeAll();
        database.commit();
    }
    openQuotation();
    runner.expectMessage(QStringLiteral("請先加入一個銷售類別."));
    scanQuote(QStringLiteral("P"));
    runner.expectMessage(QStringLiteral("請先加入一個銷售類別."));
    // The dialog route is refused with the same message as a scan.
    form->insertItemAction->execute();
    EXPECT_EQ(countOf<QuotationItem>(), 0);
}

TEST_F(QuotationLines, DialogAddsAndChangesLinesAndDeleteTakesThemOut) {
    // List price 10, stock 100, cost 4.
    const auto product = addProduct({"P", 10, 100, 4});
    openQuotation();
    form->customer->setText(QStringLiteral("陳大文"));
    // The dialog opens the product list as its picker, which chooses the product.
    runner.expect<TProductListForm>([&](TProductListForm& picker) {
        // Opened as a picker, the product list hides its action panel; the row is found by the
        // product's object id in column 0.
        EXPECT_TRUE(picker.actionPanel->isHidden());
        picker.cells().setRow(picker.cells().findRow(0, QString::number(product.objectId())));
        picker.setModalResult(mrOk);
    });
    runner.expect<TSIForm>([&](TSIForm& dialog) {
        EXPECT_EQ(dialog.productID->text(), quoteCell(1, 0));
        EXPECT_EQ(dialog.customer->text(), QStringLiteral("陳大文"));
        EXPECT_EQ(dialog.saleProduct, product);
        // A price of 9 against the list price of 10, with quantity 2, gives 18.00.
        dialog.price->setText(QStringLiteral("9"));
        dialog.quantity->setText(QStringLiteral("2"));
        dialog.YesAction->execute();
    });
    // The action opens the picker and then the dialog, in the order their handlers were queued.
    form->insertItemAction->execute();
    ASSERT_EQ(form->lineCount(), 1);
    EXPECT_EQ(form->totalCount->text(), QStringLiteral("2"));
    EXPECT_EQ(form->totalAmount->text(), QStringLiteral("18.00"));

    // "改" from 2 to 5 raises the count by 3; the record follows.
    form->itemList->setRow(1);
    runner.expect<TSIForm>([&](TSIForm& dialog) {
        // In 改 the product cannot be changed, and the dialog opens on the line's price and
        // quantity.
        EXPECT_FALSE(dialog.barcode->isEnabled());
        EXPECT_EQ(dialog.price->text(), QStringLiteral("9.00"));
        EXPECT_EQ(dialog.quantity->text(), QStringLiteral("2"));
        dialog.quantity->setText(QStringLiteral("5"));
        dialog.YesAction->execute();
    });
    form->updateItemButtonClick();
    // 5 × 9 = 45.00, and the profit is 5 × (9 − 4) = 25.00.
    EXPECT_EQ(form->totalCount->text(), QStringLiteral("5"));
    EXPECT_EQ(form->totalAmount->text(), QStringLiteral("45.00"));
    EXPECT_EQ(form->totalProfit->text(), QStringLiteral("25.00"));
    EXPECT_FLOAT_EQ(quoteLine(1).quantity, 5);

    // A cancelled dialog changes nothing.
    runner.expect<TSIForm>([](TSIForm& dialog) { dialog.NoAction->execute(); });
    form->updateItemButtonClick();
    EXPECT_EQ(form->totalAmount->text(), QStringLiteral("45.00"));

    // No keeps the line; Yes takes it out of the grid, the records and the totals.
    runner.expectConfirm(QStringLiteral("刪除貨品 '貨品' 嗎?"), false);
    form->deleteItemButtonClick();
    EXPECT_EQ(form->lineCount(), 1);
    runner.expectConfirm(QStringLiteral("刪除貨品 '貨品' 嗎?"), true);
    form->deleteItemButtonClick();
    EXPECT_EQ(form->lineCount(), 0);
    // After the last line goes, the grid keeps its fixed header row.
    EXPECT_EQ(form->itemList->rowCount(), 1);
    EXPECT_EQ(countOf<QuotationItem>(), 0);
    for (QLineEdit* box : {form->totalCount, form->totalAmount, form->totalCost, form->totalProfit}) {
        EXPECT_EQ(box->text(), QStringLiteral("0"));
    }
    // With no lines the profit rate box reads 100, with no percent sign.
    EXPECT_EQ(form->totalProfitRate->text(), QStringLiteral("100"));
    // Nothing selected: nothing asked.
    form->deleteItemButtonClick();
}

// A quotation is a sale offered: a quantity typed into 數量 by hand up to 1,000 and a price
// up to the sale's bound are taken without a word; above them they are asked about and 是
// takes them. A code scanned slowly into 數量 is asked about when the keyboard leaves the box
// (Return, Tab or the save key): 否 puts 1 back, and the product scanned next comes once.
TEST_F(QuotationLines, NumbersBeyondASaleAreAskedAbout) {
    // List price 215, stock 100, cost 134.
    addProduct({"4710000000011", 215, 100, 134, 0, {}, 0, 0, 0, "特級台灣阿里山高山烏龍茶葉禮盒裝（半斤裝）"});
    // Builds an entry step that focuses 數量 and types the text at the given pace with the given
    // ending. With no ending it presses F4. It then scans the product at scanner pace.
    auto scanAfterQuantityEndedBy = [this](KeySuffix suffix) {
        return [this, suffix](const QString& typed, int gapMs) {
            form->quantity->setFocus(Qt::TabFocusReason);
            // selectAll makes the typed text replace the 1 already in the box.
            form->quantity->selectAll();
            typeAtPace(form.get(), typed, gapMs, suffix);
            if (suffix == KeySuffix::none) QTest::keyClick(form->quantity, Qt::Key_F4);
            typeAtPace(form.get(), QStringLiteral("4710000000011"), scannerGapMs);
        };
    };
    const auto scanAfterQuantity = scanAfterQuantityEndedBy(KeySuffix::returnKey);
    // Scans one line at quantity 1, then opens 改 on row 1 and types the price into the dialog
    // before Yes.
    auto changePrice = [this](const QString& typed, int gapMs) {
        form->barcode->setText(QStringLiteral("4710000000011"));
        QKeyEvent enter = enterKey();
        form->barcodeKeyPress(enter);
        form->itemList->setRow(1);
        runner.expect<TSIForm>([&](TSIForm& dialog) {
            dialog.price->setFocus(Qt::TabFocusReason);
            dialog.price->selectAll();
            typeAtPace(&dialog, typed, gapMs, KeySuffix::none);
            dialog.YesAction->execute();
        });
        form->updateItemButtonClick();
    };
    struct Case {
        const char* what;
        std::function<void(const QString&, int)> enter;
        const char* typed;
        int gapMs;
        const char* question;  // nullptr: none
        bool yes;
        const char* picture;
        int lines;
        float quantity, price;
    };
    // Quantity 1000 and price 10000 pass without a question, while 1001 and 10001 are asked and 是
    // keeps them. A code typed at 60 or 80 ms a key is also asked about. 否 then keeps quantity 1
    // or price 215, and there is still only one line.
    const Case cases[] = {
        {"數量 1000 by hand", scanAfterQuantity, "1000", personGapMs, nullptr, false, nullptr, 1, 1000, 215},
        {"數量 1001 by hand, 是", scanAfterQuantity, "1001", personGapMs, "數量是否1001嗎?", true, nullptr, 1, 1001, 215},
        {"a code scanned slowly into 數量, 否: the next scan comes once", scanAfterQuantity, "47110001", 60,
         "數量是否47110001嗎?", false, "quotation-quantity-question.png", 1, 1, 215},
        {"a code scanned slowly into 數量 ended by Tab, 否: the next scan comes once",
         scanAfterQuantityEndedBy(KeySuffix::tab), "47110001", 80, "數量是否47110001嗎?", false, nullptr, 1, 1, 215},
        {"a code scanned into 數量 ended by nothing, then the save key, 否",
         scanAfterQuantityEndedBy(KeySuffix::none), "47110001", scannerGapMs, "數量是否47110001嗎?", false, nullptr,
         1, 1, 215},
        {"售價 10000 by hand", changePrice, "10000", personGapMs, nullptr, false, nullptr, 1, 1, 10000},
        {"售價 10001 by hand, 是", changePrice, "10001", personGapMs, "售價是否10001嗎?", true, nullptr, 1, 1, 10001},
        {"a code scanned slowly into 售價, 否", changePrice, "47110001", 60, "售價是否47110001嗎?", false,
         "quotation-price-question.png", 1, 1, 215},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        openQuotation();
        // The window gets the same fixed size in every case and is shown before keys are typed
        // into it.
        form->resize(1024, 768);
        form->show();
        if (c.question) runner.expectConfirm(QString::fromUtf8(c.question), c.yes, c.picture);
        c.enter(QString::fromUtf8(c.typed), c.gapMs);
        ASSERT_EQ(form->lineCount(), c.lines);
        EXPECT_EQ(countOf<QuotationItem>(), c.lines);
        if (c.lines > 0) {
            EXPECT_FLOAT_EQ(quoteLine(1).quantity, c.quantity);
            EXPECT_FLOAT_EQ(quoteLine(1).price, c.price);
        }
        // Whatever the answer was, 數量 is back to 1 at the end.
        EXPECT_EQ(form->quantity->text(), QStringLiteral("1"));
        // The window is closed before the rollback, as in the first test.
        form.reset();
        database.rollback();
    }
}

}  // namespace
