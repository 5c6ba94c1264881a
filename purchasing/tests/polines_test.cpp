// The purchase order editor's line commands, headless: entry by barcode and by number (with
// products made for unknown codes), "加" through the picker and the line dialog, "改", "減",
// "全數存入" and the link to a sale, each checked on the stock and cost it posts.
#include "purchasefixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <memory>

#include "datestamp.h"
#include "namedrecords.h"
#include "pacedkeys.h"
#include "piform.h"
#include "poform.h"
#include "productform.h"
#include "productlistform.h"
#include "shareddialogs.h"
#include "solistform.h"
#include "ui/scanburst.h"
#include "ui/stringgrid.h"

namespace {

class PurchaseLines : public PurchaseTest {
  protected:
    void SetUp() override {
        PurchaseTest::SetUp();
        ProductCategory c;
        c.name = text("茶葉");
        c.initString = text("T");
        c.count = 7;
        teaCategory = insert(c);
        Unit u;
        u.name = text("包");
        insert(u);
        tea = addProduct({"T001", 10, 5, 5, "烏龍茶葉特級高山茶", "4710000000019"});
        cup = addProduct({"C001", 4, 20, 22, "白瓷茶杯連蓋六件裝禮盒", "4710000000026"});
        pot = addProduct({"P001", 0, 0, 80, "紫砂茶壺", "4710000000033"});
        change<Product>(tea, [](Product& p) { p.salePrice = 1268.5f; });
        database.commit();
        form = std::make_unique<TPOForm>(nullptr);
    }
    void TearDown() override {
        form.reset();
        PurchaseTest::TearDown();
    }

    void setInPO(bool inPO) {
        changeSetting([&](Setting& s) { s.inPO = inPO; });
    }
    // Types code into the field with quantity and presses Enter.
    void enter(QLineEdit* field, const QString& code, const QString& quantity = "1") {
        form->quantity->setText(quantity);
        field->setText(code);
        QTest::keyClick(field, Qt::Key_Return);
    }
    int lines() const { return form->itemList->rowCount() - 1; }
    PurchaseItem line(int row) {
        return recordOf(dbReference<PurchaseItem>(form->itemList->cell(TPOForm::colRecord, row).toUInt()));
    }
    void selectRow(int row) { form->itemList->setRow(row); }

    std::unique_ptr<TPOForm> form;
    dbReference<ProductCategory> teaCategory;
    dbReference<Product> tea, cup, pot;
};

TEST_F(PurchaseLines, BarcodeAndNumberEntryAsATable) {
    struct Case {
        const char* name;
        bool inPO;
        std::vector<std::pair<const char*, const char*>> barcodes;  // code, quantity
        int lines;
        float ordered, received;
        double stock;  // of the tea
        const char* message;  // shown once, nullptr: none
        bool poNegative = false;
    };
    const Case cases[] = {
        {"inPO receives at once", true, {{"4710000000019", "3"}}, 1, 3, 3, 13, nullptr},
        {"without inPO nothing received", false, {{"4710000000019", "3"}}, 1, 3, 0, 10, nullptr},
        {"the same barcode twice is one line", true,
         {{"4710000000019", "2"}, {"4710000000019", "1"}}, 1, 3, 3, 13, nullptr},
        {"a quantity not whole changes nothing", true, {{"4710000000019", "1.5"}}, 0, 0, 0, 10,
         "數量錯誤, 必須是整數."},
        // A quantity typed before the code obeys the setting as the line dialog does.
        {"a negative quantity is refused", true, {{"4710000000019", "-5"}}, 0, 0, 0, 10,
         "採購數量必須是正數."},
        {"a negative quantity where the shop allows it", true, {{"4710000000019", "-5"}}, 1, -5, -5, 5,
         nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        form = std::make_unique<TPOForm>(nullptr);
        setInPO(c.inPO);
        changeSetting([&](Setting& s) { s.poNegative = c.poNegative; });
        if (c.message) runner.expectMessage(c.message);
        for (const auto& [code, quantity] : c.barcodes) enter(form->barcode, code, quantity);
        ASSERT_EQ(lines(), c.lines);
        if (c.lines > 0) {
            EXPECT_EQ(line(1).ordered, c.ordered);
            EXPECT_EQ(line(1).quantity, c.received);
            EXPECT_EQ(form->quantity->text(), "1");
            EXPECT_EQ(form->barcode->text(), "");
            EXPECT_EQ(form->priceLabel->text(), "貨品售價: 1,268.50");
        } else {
            EXPECT_EQ(form->quantity->text(), c.barcodes.back().second);
        }
        EXPECT_DOUBLE_EQ(productOf(tea).totalQuantity, c.stock);
        database.rollback();
    }

    // An empty code moves to the supplier page.
    form = std::make_unique<TPOForm>(nullptr);
    enter(form->barcode, "  ");
    EXPECT_EQ(form->PageControl1->currentIndex(), TPOForm::pageSupplier);
    EXPECT_EQ(lines(), 0);

    // No purchase-order category: nothing can be entered.
    form->category->clear();
    runner.expectMessage("請先加入一個採購類別.");
    enter(form->productId, "T001");
    EXPECT_EQ(lines(), 0);
}

TEST_F(PurchaseLines, UnknownCodesMakeTheirProduct) {
    setInPO(true);
    // A barcode: the card, ticked to insert by itself, makes the product without showing;
    // the quantity is asked, then the line added.
    form->newProductForm = new TProductForm(form.get());
    TProductForm& card = *form->newProductForm;
    card.category->setCurrentIndex(0);
    card.autoInsert->setChecked(true);
    card.initStock->setText("6");
    card.purchasePrice->setText("12.5");
    runner.expectInput("請輸入採購數量:", QString("4"));
    enter(form->barcode, "4719999999990", "2");
    const dbReference<Product> made = firstRecordWith<Product>("barcode", "4719999999990");
    ASSERT_FALSE(made.isNull());
    EXPECT_EQ(QString(productOf(made).name), "4719999999990");
    EXPECT_EQ(QString(productOf(made).id), "T7") << "the category's proposal";
    EXPECT_DOUBLE_EQ(productOf(made).totalQuantity, 6 + 4);
    EXPECT_DOUBLE_EQ(productOf(made).averagePrice, 12.5);
    EXPECT_EQ(recordOf(teaCategory).count, 8);
    ASSERT_EQ(lines(), 1);
    EXPECT_EQ(line(1).ordered, 4);
    EXPECT_FALSE(card.initStock->isEnabled());
    EXPECT_FALSE(card.autoInsert->isHidden());

    // A number: made with it as number and barcode, added without a question.
    enter(form->productId, "N900", "3");
    const dbReference<Product> numbered = firstRecordWith<Product>("id", "N900");
    ASSERT_FALSE(numbered.isNull());
    EXPECT_EQ(QString(productOf(numbered).barcode), "N900");
    ASSERT_EQ(lines(), 2);
    EXPECT_EQ(line(2).ordered, 3);

    // Shown and cancelled: no product, and the code is reported.
    card.autoInsert->setChecked(false);
    runner.expect<TProductForm>([](TProductForm& f) { f.setModalResult(mrCancel); });
    runner.expectMessage("找不到貨品條碼錯誤.");
    enter(form->barcode, "4718888888880");
    EXPECT_TRUE(firstRecordWith<Product>("barcode", "4718888888880").isNull());
    EXPECT_EQ(lines(), 2);
}

TEST_F(PurchaseLines, PickerAddsOneLineThroughTheDialogOrEveryMarkedRow) {
    setInPO(false);
    auto rowOf = [](TProductListForm& list, dbReference<Product> p) {
        return list.cells().findRow(TProductListForm::colRecord, QString::number(p.objectId()), 1);
    };
    // Three marked and "選擇": three lines of 1 ordered and 1 received, whatever inPO says.
    runner.expect<TProductListForm>([&](TProductListForm& list) {
        EXPECT_EQ(list.helpButton->text(), "選擇");
        for (dbReference<Product> p : {tea, cup, pot}) list.setRowSelected(rowOf(list, p), true);
        list.helpActionExecute();
    });
    form->insertItemButtonClick();
    ASSERT_EQ(lines(), 3);
    for (int row = 1; row <= 3; ++row) {
        EXPECT_EQ(line(row).ordered, 1);
        EXPECT_EQ(line(row).quantity, 1);
    }
    EXPECT_DOUBLE_EQ(productOf(pot).totalQuantity, 1);
    EXPECT_EQ(form->productPicker->helpButton->text(), "說明 F1");

    // One product through the dialog: its price becomes the product's purchase price.
    runner.expect<TProductListForm>([&](TProductListForm& list) {
        list.cells().setRow(rowOf(list, cup));
        list.setModalResult(mrOk);
    });
    runner.expect<TPIForm>([](TPIForm& d) {
        EXPECT_EQ(d.name->text(), "白瓷茶杯連蓋六件裝禮盒");
        d.price->setText("25");
        d.ordered->setText("6");
        d.quantity->setText("6");
        d.YesActionExecute();
    });
    form->insertItemButtonClick();
    ASSERT_EQ(lines(), 4);
    EXPECT_EQ(line(4).price, 25);
    EXPECT_EQ(recordOf(cup).purchasePrice, 25);
    EXPECT_DOUBLE_EQ(productOf(cup).totalQuantity, 4 + 1 + 6);
}

TEST_F(PurchaseLines, ChangeRemoveAndReceiveAll) {
    setInPO(false);
    enter(form->barcode, "4710000000019", "5");
    ASSERT_EQ(lines(), 1);
    selectRow(1);

    auto changeTo = [&](const char* price, const char* ordered, const char* received) {
        runner.expect<TPIForm>([=](TPIForm& d) {
            EXPECT_TRUE(d.selectProductButton->isHidden());
            EXPECT_FALSE(d.barcode->isEnabled());
            if (price) d.price->setText(price);
            if (ordered) d.ordered->setText(ordered);
            if (received) d.quantity->setText(received);
            d.YesActionExecute();
        });
        form->updateItemButtonClick();
    };
    // Received 0 to 5 at the same price: the stock rises by 5, the cost stays.
    changeTo(nullptr, nullptr, "5");
    EXPECT_DOUBLE_EQ(productOf(tea).totalQuantity, 15);
    EXPECT_NEAR(productOf(tea).averagePrice, 5, 1e-9);
    // The price alone: the 5 go out at 5 and in again at 8.
    changeTo("8", nullptr, nullptr);
    EXPECT_DOUBLE_EQ(productOf(tea).totalQuantity, 15);
    EXPECT_NEAR(productOf(tea).averagePrice, (10 * 5 + 5 * 8) / 15.0, 1e-9);
    EXPECT_EQ(recordOf(tea).purchasePrice, 8);
    EXPECT_EQ(form->totalAmount->text(), "40.00");
    EXPECT_EQ(form->itemList->cell(TPOForm::colAmount, 1), "40.00");

    // Receive all: only the missing units post.
    changeTo(nullptr, "9", nullptr);
    runner.expectConfirm("是否全數採購數量存入嗎?", true);
    form->inAllButtonClick();
    EXPECT_EQ(line(1).quantity, 9);
    EXPECT_DOUBLE_EQ(productOf(tea).totalQuantity, 19);
    runner.expectConfirm("是否全數採購數量存入嗎?", true);
    form->inAllButtonClick();
    EXPECT_DOUBLE_EQ(productOf(tea).totalQuantity, 19) << "nothing left to receive";

    // Remove the only line: reversed, the grid empty, the category commands gone.
    runner.expectConfirm("刪除貨品 '烏龍茶葉特級高山茶' 嗎?", false);
    form->deleteItemButtonClick();
    EXPECT_EQ(lines(), 1);
    runner.expectConfirm("刪除貨品 '烏龍茶葉特級高山茶' 嗎?", true);
    form->deleteItemButtonClick();
    EXPECT_EQ(lines(), 0);
    EXPECT_DOUBLE_EQ(productOf(tea).totalQuantity, 10);
    EXPECT_NEAR(productOf(tea).averagePrice, 5, 1e-9);
    EXPECT_EQ(form->totalCount->text(), "0");
    EXPECT_EQ(form->remain->text(), "10");
    EXPECT_TRUE(form->addCat->isHidden() && form->editCat->isHidden() && form->deleteCat->isHidden());
    EXPECT_EQ(countOf<PurchaseItem>(), 0);
}

TEST_F(PurchaseLines, ASaleLinkTakesTheSaleLinesAndKeepsThemMatched) {
    setInPO(false);
    // The sale took 3 tea (costed 5) and 2 cups (costed 20); the stock is what it left.
    const dbReference<SaleOrder> sale = addSale(801, {{tea, 3, 5}, {cup, 2, 20}});
    change<SaleOrder>(sale, [&](SaleOrder& s) { s.transDate = stampOf(env.clock); });
    database.commit();

    enter(form->barcode, "4710000000033");
    runner.expectMessage("採購表內有資料, 不能使用這功能. 你必須先使用這功能, 才加入採購貨品.");
    form->selectSOButtonClick();
    database.rollback();

    form = std::make_unique<TPOForm>(nullptr);
    runner.expect<TSOListForm>([&](TSOListForm& list) {
        EXPECT_FALSE(list.cancel->isEnabled());
        EXPECT_EQ(list.cancel->currentIndex(), TSOListForm::showValid);
        list.cells().setRow(list.cells().findRow(TSOListForm::colNumber, "801", 1));
        list.setModalResult(mrOk);
    });
    form->selectSOButtonClick();
    EXPECT_EQ(form->so->text(), "801");
    ASSERT_EQ(lines(), 2);
    EXPECT_DOUBLE_EQ(productOf(tea).totalQuantity, 13) << "what the sale took is back";
    EXPECT_DOUBLE_EQ(productOf(cup).totalQuantity, 6);
    EXPECT_EQ(line(1).ordered, 3);
    EXPECT_EQ(line(1).price, 5) << "the cost before the link";

    // A change keeps the ordered quantity the sale line is found by; removing the line then
    // gives the sold units out again.
    selectRow(2);
    runner.expect<TPIForm>([](TPIForm& d) {
        EXPECT_FALSE(d.ordered->isEnabled());
        d.ordered->setText("5");
        d.price->setText("18");
        d.YesActionExecute();
    });
    form->updateItemButtonClick();
    EXPECT_EQ(line(2).ordered, 2);
    EXPECT_EQ(recordOf(recordOf(sale).saleItems[1]).averagePrice, 18);
    runner.expectConfirm("刪除貨品 '白瓷茶杯連蓋六件裝禮盒' 嗎?", true);
    form->deleteItemButtonClick();
    EXPECT_DOUBLE_EQ(productOf(cup).totalQuantity, 4);
}

TEST_F(PurchaseLines, ASaleOfTwoEqualLinesIsLinkedWhole) {
    setInPO(false);
    const dbReference<SaleOrder> sale = addSale(802, {{tea, 3, 5}, {tea, 3, 5}});
    change<SaleOrder>(sale, [&](SaleOrder& s) { s.transDate = stampOf(env.clock); });
    database.commit();
    runner.expect<TSOListForm>([&](TSOListForm& list) {
        list.cells().setRow(list.cells().findRow(TSOListForm::colNumber, "802", 1));
        list.setModalResult(mrOk);
    });
    form->selectSOButtonClick();
    ASSERT_EQ(lines(), 2) << "each sale line taken once";
    EXPECT_DOUBLE_EQ(productOf(tea).totalQuantity, 16) << "both sale lines' units back";
}

// A code scanned at a pace no burst shows (60 ms between keys, as a scanner set for an old
// till) into a number of the order: the order's 數量 box, the line dialog's 單價 and 採購數量.
// The number is asked about and 否 posts nothing of it.
TEST_F(PurchaseLines, ACodeScannedSlowlyIntoANumberIsAskedAboutAndNoPostsNothing) {
    setInPO(true);
    form->resize(1024, 768);
    form->show();
    // Two cups at 22 join four at 20: the cost 20.67 to the cent.
    enter(form->barcode, "4710000000026", "2");
    ASSERT_EQ(lines(), 1);
    ASSERT_DOUBLE_EQ(productOf(cup).totalQuantity, 6);
    ASSERT_EQ(qRound(productOf(cup).averagePrice * 100), 2067);
    const QString code = QStringLiteral("47110001");

    auto intoTheDialog = [&](QLineEdit* TPIForm::*box) {
        selectRow(1);
        runner.expect<TPIForm>([&, box](TPIForm& dialog) {
            const QStringList shown = {dialog.price->text(), dialog.ordered->text(), dialog.quantity->text()};
            (dialog.*box)->setFocus(Qt::MouseFocusReason);
            (dialog.*box)->selectAll();
            typeAtPace(&dialog, code, 60);
            QTest::keyClick(dialog.focusWidget() ? dialog.focusWidget() : &dialog, Qt::Key_F4);
            // The dialog stays open, its boxes back to what they held.
            EXPECT_EQ(dialog.modalResult(), mrNone);
            EXPECT_EQ(QStringList({dialog.price->text(), dialog.ordered->text(), dialog.quantity->text()}), shown);
            dialog.NoActionExecute();
        });
        form->updateItemButtonClick();
    };
    struct Road {
        const char* what;
        const char* question;
        const char* picture;
        std::function<void()> scan;
    };
    const Road roads[] = {
        // The clerk's cursor was left after the box's 1.
        {"the order's 數量 box, then a product", "數量是否147110001嗎?", "purchase-quantity-question.png",
         [&] {
             form->quantity->setFocus(Qt::MouseFocusReason);
             form->quantity->end(false);
             typeAtPace(form.get(), code, 60);
             ASSERT_EQ(form->focusWidget(), form->barcode);
             typeAtPace(form.get(), QStringLiteral("4710000000026"), scannerGapMs);
             EXPECT_EQ(form->quantity->text(), QStringLiteral("1"));
             EXPECT_EQ(form->barcode->text(), QStringLiteral("4710000000026"));
         }},
        {"the line dialog's 單價", "單價是否47110001嗎?", "purchase-price-question.png",
         [&] { intoTheDialog(&TPIForm::price); }},
        {"the line dialog's 採購數量", "採購數量是否47110001嗎?", "purchase-ordered-question.png",
         [&] { intoTheDialog(&TPIForm::ordered); }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.what);
        runner.expectConfirm(QString::fromUtf8(road.question), false, road.picture);
        road.scan();
        ASSERT_EQ(lines(), 1);
        EXPECT_EQ(line(1).ordered, 2);
        EXPECT_EQ(line(1).quantity, 2);
        EXPECT_EQ(line(1).price, 22);
        EXPECT_DOUBLE_EQ(productOf(cup).totalQuantity, 6);
        EXPECT_EQ(qRound(productOf(cup).averagePrice * 100), 2067);
        EXPECT_EQ(recordOf(cup).purchasePrice, 22);
    }
}

// 20000 typed into the line dialog's 採購數量 and F4 ask 採購數量是否20000嗎?. A code scanned
// while the question is open, by a scanner set to wait 60 or 80 ms between keys, answers
// nothing: the question stays (the bell says the code went nowhere), 6 pressed alone then
// leaves the line, the stock and the cost as they were; 4 pressed alone orders the 20,000.
TEST_F(PurchaseLines, ACodeScannedSlowlyWhileAnOrderedQuantityIsAskedAboutAnswersNothing) {
    setInPO(true);
    struct Case {
        const char* what;
        const char* scanned;  // while the question is open, gapMs a key, then Return; none: nothing
        int gapMs;
        const char* alone;  // then pressed by hand
        bool yes;
    };
    const Case cases[] = {
        {"a scan at 60 ms a key, then 6", "47110001", 60, "6", false},
        {"a scan at 80 ms a key, then 6", "47110001", 80, "6", false},
        {"a scan at 80 ms a key, then 4", "47110001", 80, "4", true},
        {"4 alone", nullptr, 0, "4", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        form = std::make_unique<TPOForm>(nullptr);
        form->resize(1024, 768);
        form->show();
        enter(form->barcode, "4710000000026", "2");
        ASSERT_EQ(lines(), 1);
        const int bellsBefore = env.beeps;
        selectRow(1);
        runner.expect<TPIForm>([&](TPIForm& dialog) {
            dialog.ordered->setFocus(Qt::MouseFocusReason);
            dialog.ordered->selectAll();
            typeAtPace(&dialog, QStringLiteral("20000"), personGapMs, KeySuffix::none);
            runner.expect<TYesNoForm>([&](TYesNoForm& question) {
                EXPECT_EQ(question.msg->text(), QStringLiteral("採購數量是否20000嗎?"));
                if (c.scanned) {
                    typeAtPace(&question, QString::fromUtf8(c.scanned), c.gapMs);
                    // Long enough for a digit held back to answer, were it taken as pressed alone.
                    QTest::qWait(ScanBurst::loneKeyWaitMs * 2);
                    EXPECT_EQ(question.modalResult(), mrNone) << "the scan answered";
                    EXPECT_TRUE(question.isVisible());
                }
                typeAtPace(&question, QString::fromUtf8(c.alone), personGapMs, KeySuffix::none);
                EXPECT_TRUE(QTest::qWaitFor([&] { return question.modalResult() != mrNone; }, 10000));
            });
            QTest::keyClick(dialog.focusWidget() ? dialog.focusWidget() : &dialog, Qt::Key_F4);
            if (c.yes) return;
            EXPECT_EQ(dialog.modalResult(), mrNone);
            EXPECT_EQ(dialog.ordered->text(), QStringLiteral("2"));
            dialog.NoActionExecute();
        });
        form->updateItemButtonClick();
        EXPECT_EQ(env.beeps - bellsBefore, c.scanned ? 1 : 0);
        ASSERT_EQ(lines(), 1);
        EXPECT_EQ(line(1).ordered, c.yes ? 20000 : 2);
        if (!c.yes) {
            EXPECT_EQ(line(1).quantity, 2);
            EXPECT_DOUBLE_EQ(productOf(cup).totalQuantity, 6);
            EXPECT_EQ(qRound(productOf(cup).averagePrice * 100), 2067);
        }
        database.rollback();
    }
}

// Purchase numbers typed by hand up to their bound are taken without a word; above it they are
// asked about, and 是 takes them: a quantity up to 10,000, a price up to ten times the
// product's highest price (the tea sells at 1,268.50: 12,685).
TEST_F(PurchaseLines, APurchaseNumberTypedUpToItsBoundIsTakenAndAboveItAsked) {
    setInPO(true);
    auto changeInDialog = [&](QLineEdit* TPIForm::*box) {
        return [&, box](const QString& typed) {
            enter(form->barcode, "4710000000019", "1");
            selectRow(1);
            runner.expect<TPIForm>([&, box, typed](TPIForm& dialog) {
                (dialog.*box)->setFocus(Qt::MouseFocusReason);
                (dialog.*box)->selectAll();
                typeAtPace(&dialog, typed, personGapMs, KeySuffix::none);
                if (box == &TPIForm::ordered) dialog.quantity->setText(typed);
                dialog.YesActionExecute();
            });
            form->updateItemButtonClick();
        };
    };
    struct Road {
        const char* what;
        const char* caption;
        std::function<void(const QString&)> type;
        std::function<double()> taken;
        const char* below;
        const char* above;
    };
    const Road roads[] = {
        {"the order's 數量 box", "數量",
         [&](const QString& typed) {
             form->quantity->setFocus(Qt::TabFocusReason);
             form->quantity->selectAll();
             typeAtPace(form.get(), typed, personGapMs);
             enter(form->barcode, "4710000000019", form->quantity->text());
         },
         [&] { return double(line(1).ordered); }, "10000", "10001"},
        {"the line dialog's 採購數量", "採購數量", changeInDialog(&TPIForm::ordered),
         [&] { return double(line(1).ordered); }, "10000", "10001"},
        {"the line dialog's 單價", "單價", changeInDialog(&TPIForm::price), [&] { return double(line(1).price); },
         "12685", "12686"},
    };
    for (const Road& road : roads) {
        for (const bool above : {false, true}) {
            SCOPED_TRACE(std::string(road.what) + (above ? ", above" : ", below"));
            form = std::make_unique<TPOForm>(nullptr);
            form->show();
            const QString typed = QString::fromUtf8(above ? road.above : road.below);
            if (above)
                runner.expectConfirm(QString::fromUtf8(road.caption) + QStringLiteral("是否") + typed + QStringLiteral("嗎?"),
                                     true);
            road.type(typed);
            ASSERT_EQ(lines(), 1);
            EXPECT_DOUBLE_EQ(road.taken(), typed.toDouble());
            database.rollback();
        }
    }
}

}  // namespace
