// The sale screen's delivery button through the delivery note window: a cash sale saved
// with its note (the drawer takes the deposit), a number another note has, and a stored
// sale's note changed.
#include "deliveryfixture.h"

#include <QPlainTextEdit>

#include "deliverylistform.h"
#include "gridreport.h"
#include "soform.h"

using namespace deliveryTest;

namespace {

class SaleDelivery : public DeliveryShop {
  protected:
    void SetUp() override {
        DeliveryShop::SetUp();
        installSaleScreenDelivery();
        product = addProduct({"4901234567894", 1000, 50, 0, 0, {}, 0, 0, 0, "日本製電飯煲連蒸籠及配件"});
        changeSetting([](Setting& s) { s.deliveryID = 9001; });
    }
    // A sale of one cooker to the customer, its note answered by answer.
    void ringUp() {
        open();
        screen->showCustomer(customerRef);
        screen->id->setText(QStringLiteral("501"));
        scan(QStringLiteral("4901234567894"));
    }
    dbReference<Product> product;
};

TEST_F(SaleDelivery, CashSaleSavedWithItsNoteTheDrawerTakesTheDeposit) {
    ringUp();
    runner.expect<TDeliveryForm>([](TDeliveryForm& f) {
        EXPECT_EQ(f.id->text(), "9001");
        EXPECT_EQ(f.deposit->text(), "1000.00") << "the screen's total";
        EXPECT_EQ(f.itemList->cell(TDeliveryForm::colCode, 1), "4901234567894");
        EXPECT_EQ(f.transDate->date(), QDate(2026, 3, 8)) << "today + the shop's 3 days";
        EXPECT_EQ(f.person->text(), "陳大文");
        f.deposit->setText(QStringLiteral("200"));
        QKeyEvent enter = saleTest::enterKey();
        f.depositKeyPress(enter);
        f.saveActionExecute();
    });
    screen->deliveryButtonClick();

    ASSERT_EQ(countOf<SaleOrder>(), 1);
    ASSERT_EQ(countOf<Delivery>(), 1);
    dbCursor<Delivery> deliveries;
    deliveries.select();
    const Delivery d = *deliveries.get();
    EXPECT_EQ(d.id, 9001);
    EXPECT_FLOAT_EQ(d.deposit, 200);
    EXPECT_FLOAT_EQ(d.cash, 800);
    EXPECT_EQ(d.category, cashCategory);
    dbCursor<SaleOrder> sales;
    sales.select();
    EXPECT_EQ(d.so, sales.currentRef());
    EXPECT_EQ(sales.get()->delivery, deliveries.currentRef());
    EXPECT_DOUBLE_EQ(balance(), 200) << "the deposit, not the sale's 1000";
    dbCursor<Setting> settings;
    settings.select();
    EXPECT_EQ(settings.get()->deliveryID, 9002);

    // Completed from the list in its cash category: the balance of 800 joins the drawer.
    screen.reset();
    TDeliveryListForm list(nullptr);
    ASSERT_EQ(list.recordRowCount(), 1);
    list.cells().setRow(1);
    runner.expect<TDeliveryForm>([](TDeliveryForm& f) {
        EXPECT_EQ(f.itemList->cell(TDeliveryForm::colCode, 1), "4901234567894");
        EXPECT_EQ(f.cash->text(), "800.00");
        f.saveActionExecute();
    });
    list.updateActionExecute();
    EXPECT_DOUBLE_EQ(balance(), 1000);
    EXPECT_EQ(list.recordRowCount(), 0);
}

TEST_F(SaleDelivery, TakenNumberRefusedNothingStored) {
    addNote({9001, 100, 200, cashCategory});
    ringUp();
    runner.expect<TDeliveryForm>([](TDeliveryForm& f) { f.saveActionExecute(); });
    runner.expectMessage(QStringLiteral("送貨單編號已存在"));
    screen->deliveryButtonClick();
    EXPECT_EQ(countOf<Delivery>(), 1);
    EXPECT_EQ(countOf<SaleOrder>(), 1) << "only the note's own fixture sale";
    EXPECT_EQ(pendingDelivery.id, 0);
}

// Cancel at the sale screen: nothing stored, the customer as it was.
TEST_F(SaleDelivery, CancelChangesNothing) {
    ringUp();
    runner.expect<TDeliveryForm>([](TDeliveryForm& f) {
        f.person->setText(QStringLiteral("黃小姐"));
        f.cancelActionExecute();
    });
    screen->deliveryButtonClick();
    EXPECT_EQ(countOf<Delivery>(), 0);
    EXPECT_EQ(fromRecord(customerOf(customerRef).person), "陳大文");
}

}  // namespace
