// The sale screen with this area's customer handlers: F3 picks a customer through the real
// customer list, and a customer id nobody has opens the customer card, whose customer lives
// and dies with the sale.
#include "../../pos/tests/salefixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include "customerform.h"
#include "customerlistform.h"
#include "customerservices.h"
#include "saleservices.h"
#include "soform.h"
#include "ui/stringgrid.h"
#include "ui/stringgridview.h"

using namespace saleTest;

namespace {

// The sale screen gets this area's customer handlers and a committed category 會員 with prefix M and
// next number 7. Whether that number advances shows whether a card's customer was kept.
class CustomerOnSale : public SaleShop {
  protected:
    void SetUp() override {
        SaleShop::SetUp();
        installCustomerServices();
        CustomerCategory c;
        c.name = texts.add("會員");
        c.initString = texts.add("M");
        c.count = 7;
        member = insert(c);
        database.commit();
    }
    // Returns a null reference when no customer has the id, so the tests can check that a customer
    // is gone.
    dbReference<Customer> customerWithId(const char* id) {
        dbQuery q("id=");
        q.add(id);
        dbCursor<Customer> customers;
        return customers.select(q) > 0 ? customers.currentRef() : dbReference<Customer>();
    }
    // Sets the id and sends Enter to the screen's key handler, as typing it in would.
    void typeCustomer(const QString& id) {
        screen->customerId->setText(id);
        QKeyEvent enter = enterKey();
        screen->customerIdKeyPress(enter);
    }
    // A customer made on the card from an unknown id, on a sale of one line.
    void sellToNewCustomer() {
        open();
        scan(QStringLiteral("A"));
        // The unknown id comes prefilled with its quote intact. Choosing 會員 proposes its own id,
        // M7, so the test types N'EW back before saving. The expectation is queued before the id
        // is typed because typing opens the card.
        runner.expect<TCustomerForm>([](TCustomerForm& card) {
            EXPECT_EQ(card.id->text(), "N'EW");
            card.category->setCurrentIndex(0);
            card.categoryChange();
            card.id->setText(QStringLiteral("N'EW"));  // the category proposed its own
            card.name->setText(QStringLiteral("新客"));
            QTest::keyClick(card.name, Qt::Key_F4);
        });
        typeCustomer(QStringLiteral("N'EW"));
        ASSERT_FALSE(screen->customerRef.isNull());
        EXPECT_EQ(screen->customer->text(), "新客");
    }
    dbReference<CustomerCategory> member;
};

// The list opens as a picker, and the row chosen becomes the sale's customer. Closing it with
// Escape leaves no customer, even though one was chosen before.
TEST_F(CustomerOnSale, F3PicksACustomerThroughTheList) {
    Customer c;
    c.id = texts.add("M1");
    c.name = texts.add("陳大文");
    const auto chan = insert(c);
    c.id = texts.add("M2");
    c.name = texts.add("李小明");
    insert(c);
    database.commit();
    open();
    runner.expect<TCustomerListForm>([](TCustomerListForm& list) {
        EXPECT_TRUE(list.isPicker());
        list.cells().setRow(list.cells().findRow(TCustomerListForm::colId, "M1", 1));
        QTest::keyClick(list.grid, Qt::Key_Return);
    });
    QTest::keyClick(screen->barcode, Qt::Key_F3);
    EXPECT_EQ(screen->customerRef, chan);
    EXPECT_EQ(screen->customer->text(), "陳大文");
    runner.expect<TCustomerListForm>([](TCustomerListForm& list) { QTest::keyClick(list.grid, Qt::Key_Escape); });
    QTest::keyClick(screen->barcode, Qt::Key_F3);
    EXPECT_TRUE(screen->customerRef.isNull()) << "closed without a choice: no customer";
}

// Cancelling the sale removes the customer made on the card, and 會員 stays at 7. The insert and the
// number's advance were uncommitted and went with the sale.
TEST_F(CustomerOnSale, ACustomerMadeOnTheCardGoesWithAnAbandonedSale) {
    addProduct({"A", 50, 100});
    sellToNewCustomer();
    runner.expect<TSOForm>([&](TSOForm& form) {
        runner.expectConfirm(QStringLiteral("取消此單嗎?"), true);
        form.cancelActionExecute();
    });
    screen->showModal();
    EXPECT_TRUE(customerWithId("N'EW").isNull());
    dbCursor<CustomerCategory> categories;
    EXPECT_EQ(categories.at(member)->count, 7);
}

// Saving the sale commits the customer with it. After the rollback the customer is still there,
// the sale names it, and 會員 has moved from 7 to 8.
TEST_F(CustomerOnSale, ACustomerMadeOnTheCardIsKeptWithASavedSale) {
    addProduct({"A", 50, 100});
    sellToNewCustomer();
    screen->id->setText(QStringLiteral("120"));
    screen->receive->setText(QStringLiteral("50"));
    screen->saveActionExecute();
    database.rollback();
    const dbReference<Customer> made = customerWithId("N'EW");
    ASSERT_FALSE(made.isNull());
    dbCursor<SaleOrder> sales;
    ASSERT_EQ(sales.select(), 1);
    EXPECT_EQ(sales.first()->customer, made);
    dbCursor<CustomerCategory> categories;
    EXPECT_EQ(categories.at(member)->count, 8);
}

}  // namespace
