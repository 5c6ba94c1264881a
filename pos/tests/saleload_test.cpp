// The sale screen with records other than its lines: a stored sale copied into a new sale or
// shown for its header, customers put on the sale (discount and its expiry, repricing, a
// removed customer, a new one from the customer boxes), and saved baskets.
#include "salefixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>

using namespace saleTest;

namespace {

// Drives the sale screen through the records around its lines rather than the lines themselves.
// SaleRecords adds helpers that insert and commit customer categories and customers, and one that
// types a customer id and presses Enter. StoredSale builds on it by ringing up and saving one sale
// in SetUp, then keeping its reference and a copy of its record for loadSaleOrder to copy or view.
// Screen services that create, pick or show a customer and pick a basket are replaced with lambdas
// so each test controls the answer. runner.expect* calls queue, in order, the messages, inputs and
// dialogs the next screen action must raise.
class SaleRecords : public SaleShop {
  protected:
    // Inserts the category and commits it at once, so it survives the rollbacks that cancelled
    // sales and the tests themselves perform. discount is the percentage off.
    // membershipNeverExpires as expireDay keeps the discount even for a customer whose expiry date
    // is long past.
    dbReference<CustomerCategory> addCustomerCategory(int8_t discount, int16_t expireDay) {
        CustomerCategory c;
        c.name = texts.add("會員");
        c.initString = texts.add("M");
        c.discount = discount;
        c.expireDay = expireDay;
        const auto ref = insert(c);
        database.commit();
        return ref;
    }
    dbReference<Customer> addCustomer(const char* id, dbReference<CustomerCategory> category,
                                      QDate expires = {}, bool removed = false) {
        Customer c;
        c.id = texts.add(id);
        c.name = texts.add("李小明");
        c.address1 = texts.add("九龍");
        c.address2 = texts.add("彌敦道 1 號");
        c.address3 = c.address4 = texts.add("");
        c.person = c.fax = c.email = c.website = c.remark = c.mobile = texts.add("");
        c.telephone = texts.add("21234567");
        c.category = category;
        c.removed = removed;
        c.mark = 12.5;
        if (expires.isValid()) c.expireDate = stampOf(expires);
        const auto ref = insert(c);
        database.commit();
        return ref;
    }
    // The lookup happens in customerIdKeyPress, not on setText, so the helper fills the box and
    // then sends Enter through the handler as the cashier's key would.
    void customerTyped(const QString& id) {
        screen->customerId->setText(id);
        QKeyEvent enter = enterKey();
        screen->customerIdKeyPress(enter);
    }
};

TEST_F(SaleRecords, CustomerDiscountHoldsUntilTheMembershipEnds) {
    // The lasting category keeps its 10 percent even though this customer's expiry date lies years
    // back.
    const auto lasting = addCustomerCategory(10, membershipNeverExpires);
    const auto monthly = addCustomerCategory(15, 30);
    const auto lifelong = addCustomer("F1", lasting, QDate(2020, 1, 1));
    // The two monthly customers differ only in their expiry date: only the later one gets the 15
    // percent, and the earlier one falls back to 0.
    const auto lapsed = addCustomer("L1", monthly, QDate(2026, 3, 4));
    const auto current = addCustomer("C1", monthly, QDate(2026, 3, 6));
    open();
    screen->showCustomer(lifelong);
    EXPECT_EQ(screen->discount->text(), QStringLiteral("10"));
    EXPECT_EQ(screen->customer->text(), QStringLiteral("李小明"));
    EXPECT_EQ(screen->address->toPlainText().split('\n').mid(0, 2),
              (QStringList{QStringLiteral("九龍"), QStringLiteral("彌敦道 1 號")}));
    // The mark of 12.5 set by addCustomer is shown with two decimals.
    EXPECT_EQ(screen->mark->text(), QStringLiteral("12.50"));
    screen->showCustomer(lapsed);
    EXPECT_EQ(screen->discount->text(), QStringLiteral("0"));
    screen->showCustomer(current);
    EXPECT_EQ(screen->discount->text(), QStringLiteral("15"));
}

TEST_F(SaleRecords, CustomerPutOnASaleWithLinesRepricesThemAtOnce) {
    addProduct({"A", 50});
    const auto customer = addCustomer("F1", addCustomerCategory(10, membershipNeverExpires));
    open();
    // Two A at the list price of 50 make 100 before any customer is on the sale. The 10 percent
    // member then reprices the existing line to 45, so the total and the received amount become 2
    // × 45 = 90 without another scan.
    scan(QStringLiteral("A"), QStringLiteral("2"));
    customerTyped(QStringLiteral("f1"));  // upper case box: "F1"
    EXPECT_EQ(screen->customerRef, customer);
    EXPECT_FLOAT_EQ(lineOf(1).price, 45);
    EXPECT_EQ(total(), QStringLiteral("90.00"));
    EXPECT_EQ(screen->receive->text(), QStringLiteral("90.00"));
}

TEST_F(SaleRecords, RemovedCustomerCannotBuy) {
    // Null category and no expiry: only the removed flag matters here.
    const auto gone = addCustomer("R1", {}, {}, true);
    open();
    runner.expectMessage(QStringLiteral("客戶編號 'R1' 己被刪除, 不能銷售."));
    screen->showCustomer(gone);
    // The removal is reported and customerRef stays null, so the customer never joins the sale.
    EXPECT_TRUE(screen->customerRef.isNull());
}

TEST_F(SaleRecords, UnknownCustomerIdOpensTheCardAndTheNewCustomerGoesWithTheSale) {
    addProduct({"A", 50});
    QString askedId;
    // The lambda inserts without committing, so the customer stays pending with the sale. askedId
    // records exactly the text the screen passed on.
    saleScreenServices().createCustomer = [&](TSOForm&, const QString& id, const QString&) {
        askedId = id;
        Customer c;
        c.id = texts.add(id.toStdString());
        c.name = texts.add("新客");
        return insert(c);
    };
    open();
    customerTyped(QStringLiteral("N'1"));  // a quote is part of the id, not of the query
    EXPECT_EQ(askedId, QStringLiteral("N'1"));
    ASSERT_FALSE(screen->customerRef.isNull());
    EXPECT_EQ(screen->customer->text(), QStringLiteral("新客"));
    // The new customer is pending with the sale: categories may not commit it early.
    runner.expectMessage(QStringLiteral("銷售中不能用此功能."));
    screen->addCatClick();
    // Cancelling the sale rolls the pending customer back with it, which is why no Customer row
    // remains afterwards.
    runner.expect<TSOForm>([](TSOForm& form) { form.cancelActionExecute(); });
    screen->showModal();
    EXPECT_EQ(countOf<Customer>(), 0);

    // Cancelled card: the sale stays without customer.
    saleScreenServices().createCustomer = [](TSOForm&, const QString&, const QString&) {
        return dbReference<Customer>();
    };
    open();
    customerTyped(QStringLiteral("N2"));
    EXPECT_TRUE(screen->customerRef.isNull());
}

TEST_F(SaleRecords, CustomerPickerPutsTheChosenCustomerOnOrDropsTheCustomer) {
    // The list price is 50. The customer below sits at the bronze level, so that level has to go
    // with the customer for the later scan to charge 50.
    addProduct({"A", 50, 100, 0, 0, {}, 40});
    Customer bronze;
    bronze.id = texts.add("B1");
    bronze.name = texts.add("銅");
    bronze.price = priceLevelBronze;
    const auto ref = insert(bronze);
    database.commit();
    dbReference<Customer> answer = ref;
    // answer is captured by reference, so the test can change what the picker returns between the
    // two calls.
    saleScreenServices().pickCustomer = [&](TSOForm&) { return answer; };
    open();
    screen->selectCustomerActionExecute();
    EXPECT_EQ(screen->customerRef, ref);
    // Picking the customer also takes on its price level.
    EXPECT_EQ(screen->priceLevel, priceLevelBronze);
    answer = dbReference<Customer>();  // the list closed without a choice
    screen->selectCustomerActionExecute();
    // A null answer clears the customer, the id box and the price level.
    EXPECT_TRUE(screen->customerRef.isNull());
    EXPECT_TRUE(screen->customerId->text().isEmpty());
    scan(QStringLiteral("A"));
    EXPECT_FLOAT_EQ(lineOf(1).price, 50);  // the list price again, not the bronze price
}

TEST_F(SaleRecords, HistoryNeedsACustomer) {
    // Null category: the history action only needs a selected customer.
    const auto customer = addCustomer("F1", {});
    dbReference<Customer> shown;
    saleScreenServices().showCustomerHistory = [&](TSOForm&, dbReference<Customer> c,
                                                   const QString& name) {
        shown = c;
        EXPECT_EQ(name, QStringLiteral("李小明"));
    };
    open();
    runner.expectMessage(QStringLiteral("請先選擇客戶."));
    // With no customer selected, the action shows the message and never calls the service.
    screen->historyActionExecute();
    screen->showCustomer(customer);
    screen->historyActionExecute();
    EXPECT_EQ(shown, customer);
}

TEST_F(SaleRecords, BasketKeepsTheLinesAndGivesTheStockBack) {
    // B has stock 100 and a tier of 3 for 10, so three B cost 10 and each is stored at 10/3. A at
    // 7 adds a second line.
    const auto item = addProduct({"B", 4, 100, 0, 0, {{3, 10}}});
    addProduct({"A", 7});
    open();
    scan(QStringLiteral("B"), QStringLiteral("3"));
    scan(QStringLiteral("A"));
    runner.expectInput(QStringLiteral("請輸入套裝的名稱:"), QStringLiteral("早餐"));
    runner.expectMessage(QStringLiteral("套裝已成功儲存."));
    // Saving asks for a name, stores the basket, then empties the sale.
    screen->savePackageClick();
    EXPECT_EQ(screen->lineCount(), 0);
    EXPECT_EQ(total(), QStringLiteral("0"));
    // The rollback drops anything still pending. The basket surviving it shows it was committed,
    // while stock back at 100 and no SaleItem show the sale's lines were undone rather than kept.
    database.rollback();
    EXPECT_DOUBLE_EQ(stockOf(item), 100);
    EXPECT_EQ(countOf<SaleItem>(), 0);
    dbCursor<Package> baskets;
    ASSERT_EQ(baskets.select(), 1);
    EXPECT_STREQ(baskets.get()->name, "早餐");
    // One PackageItem per sale line, in scan order, so B comes first.
    ASSERT_EQ(baskets.get()->items.length(), 2u);
    dbCursor<PackageItem> lines;
    const PackageItem first = *lines.at(baskets.get()->items[0]);
    EXPECT_STREQ(first.id, "B");
    EXPECT_FLOAT_EQ(first.quantity, 3);
    EXPECT_FLOAT_EQ(first.price, 10.0f / 3);

    // The name is taken now; no lines is refused first.
    runner.expectMessage(QStringLiteral("請先輸入銷售的貨品."));
    // The sale is empty now, so this refusal comes before any name is asked.
    screen->savePackageClick();
    scan(QStringLiteral("A"));
    runner.expectInput(QStringLiteral("請輸入套裝的名稱:"), QStringLiteral("早餐"));
    runner.expectMessage(QStringLiteral("套裝名稱己存在."));
    // A taken name stores nothing, and the line stays on the sale.
    screen->savePackageClick();
    EXPECT_EQ(screen->lineCount(), 1);
    // nullopt answers the name prompt as cancelled: nothing is saved and the line stays.
    runner.expectInput(QStringLiteral("請輸入套裝的名稱:"), std::nullopt);
    screen->savePackageClick();
    EXPECT_EQ(screen->lineCount(), 1);
}

TEST_F(SaleRecords, LoadedBasketAddsItsLinesAtTheStoredPrices) {
    // The basket is stored directly with A at 10/3 for 3 units and with GONE, which no product
    // carries.
    addProduct({"A", 7});
    PackageItem a;
    a.id = texts.add("A");
    a.price = 10.0f / 3;
    a.quantity = 3;
    PackageItem missing;
    missing.id = texts.add("GONE");
    missing.price = 1;
    missing.quantity = 1;
    Package basket;
    basket.name = texts.add("早餐");
    basket.items.append(insert(a));
    basket.items.append(insert(missing));
    const auto ref = insert(basket);
    database.commit();
    saleScreenServices().pickPackage = [&](TSOForm&) { return ref; };
    open();
    runner.expectMessage(QStringLiteral("GONE 條碼錯誤."));
    // Each basket item is looked up as a product. GONE fails with the message and is skipped,
    // while A is still added at its stored price.
    screen->loadActionExecute();
    ASSERT_EQ(screen->lineCount(), 1);
    EXPECT_FLOAT_EQ(lineOf(1).price, 10.0f / 3);
    // 3 × 10/3 = 10, shown with two decimals.
    EXPECT_EQ(total(), QStringLiteral("10.00"));
}

class StoredSale : public SaleRecords {
  protected:
    void SetUp() override {
        SaleRecords::SetUp();
        // The third value is the stock, 10, so the saved sale of 2 leaves the 8 the tests read.
        item = addProduct({"A", 50, 10, 20});
        customer = addCustomer("F1", addCustomerCategory(10, membershipNeverExpires));
        // A sale of 2 A at 45 to the customer, received 100, with one return of 1 unit.
        open();
        // A fixed id of 300, so the view test can check it.
        screen->id->setText(QStringLiteral("300"));
        screen->showCustomer(customer);
        scan(QStringLiteral("A"), QStringLiteral("2"));
        screen->receive->setText(QStringLiteral("100"));
        screen->remark->setPlainText(QStringLiteral("舊單"));
        // Saving commits the sale. The screen is then destroyed so that each test opens a fresh
        // one.
        screen->saveActionExecute();
        screen.reset();
        dbCursor<SaleOrder> sales;
        ASSERT_EQ(sales.select(), 1);
        // Both the reference and a copy of the record are kept. loadSaleOrder gets the copy and a
        // view keeps a pointer to it, so the copy lives as long as the fixture.
        saleRef = sales.currentRef();
        sale = *sales.get();
    }
    // Inserts and commits a return of one A at 45 against the stored sale. Each call adds one more
    // return.
    void addReturn() {
        ReturnItem back;
        back.price = 45;
        back.quantity = 1;
        back.product = item;
        SaleReturn r;
        r.transDate = stampOf(QDate(2026, 3, 6));
        r.returnItems.append(insert(back));
        r.remark = texts.add("");
        r.so = saleRef;
        insert(r);
        database.commit();
    }

    dbReference<Product> item;
    dbReference<Customer> customer;
    dbReference<SaleOrder> saleRef;
    SaleOrder sale;
};

TEST_F(StoredSale, CopyRingsTheLinesUpAgainAsANewSale) {
    open();
    // true copies the sale: the line is rung up again as a new SaleItem and takes stock again, 8 −
    // 2 = 6.
    loadSaleOrder(*screen, sale, true);
    ASSERT_EQ(screen->lineCount(), 1);
    EXPECT_EQ(lineOf(1).product, item);
    EXPECT_FLOAT_EQ(lineOf(1).price, 45);
    EXPECT_FLOAT_EQ(lineOf(1).quantity, 2);
    EXPECT_EQ(countOf<SaleItem>(), 2);  // a new line beside the stored one
    EXPECT_DOUBLE_EQ(stockOf(item), 6);
    EXPECT_EQ(total(), QStringLiteral("90.00"));
    EXPECT_EQ(screen->receive->text(), QStringLiteral("90.00"));
    EXPECT_EQ(screen->customerRef, customer);
    EXPECT_EQ(screen->remark->toPlainText(), QStringLiteral("舊單"));
    // A copy keeps no pointer to the source record, unlike the view below.
    EXPECT_EQ(screen->loadedOrder, nullptr);
    // Abandoned, the copy leaves nothing behind.
    runner.expect<TSOForm>([&](TSOForm& form) {
        runner.expectConfirm(QStringLiteral("取消此單嗎?"), true);
        form.cancelActionExecute();
    });
    screen->showModal();
    EXPECT_EQ(countOf<SaleItem>(), 1);
    EXPECT_DOUBLE_EQ(stockOf(item), 8);
}

TEST_F(StoredSale, ViewShowsTheSaleAsStoredWithItsReturns) {
    addReturn();
    addReturn();
    open();
    screen->orderRef = saleRef;
    screen->actionPanel->hide();
    // false views the sale as stored: no new line, stock stays at 8, and received 100 against 90
    // gives change 10.
    loadSaleOrder(*screen, sale, false);
    EXPECT_EQ(screen->lineCount(), 1);
    EXPECT_EQ(countOf<SaleItem>(), 1);
    EXPECT_DOUBLE_EQ(stockOf(item), 8);
    EXPECT_EQ(screen->id->text(), QStringLiteral("300"));
    EXPECT_EQ(total(), QStringLiteral("90.00"));
    EXPECT_EQ(screen->receive->text(), QStringLiteral("100.00"));
    EXPECT_EQ(screen->change->text(), QStringLiteral("10.00"));
    EXPECT_EQ(cell(8, 1), cell(7, 1));
    EXPECT_EQ(screen->loadedOrder, &sale);
    EXPECT_TRUE(screen->PageControl1->isTabVisible(TSOForm::pageReturns));
    EXPECT_EQ(screen->returnList->rowCount(), 3);
    EXPECT_EQ(screen->returnList->cell(0, 1), QStringLiteral("2026/03/06"));
    EXPECT_EQ(screen->returnList->cell(2, 1), QStringLiteral("貨品"));
    // Two returns of 1 × 45 give a count of 2 and an amount of 90.
    EXPECT_EQ(screen->returnCount->text(), QStringLiteral("2"));
    EXPECT_EQ(screen->returnAmount->text(), QStringLiteral("90.00"));
    // Saving a viewed sale only closes the window; closing never asks.
    runner.expect<TSOForm>([](TSOForm& form) { form.saveActionExecute(); });
    // The view's save only closes the window with mrOk. The sale count staying at 1 shows no
    // second sale was stored.
    EXPECT_EQ(screen->showModal(), mrOk);
    EXPECT_EQ(countOf<SaleOrder>(), 1);
}

TEST_F(StoredSale, SaleWithoutReturnsHasNoReturnPage) {
    open();
    screen->orderRef = saleRef;
    // Without addReturn, the returns page stays hidden.
    loadSaleOrder(*screen, sale, false);
    EXPECT_FALSE(screen->PageControl1->isTabVisible(TSOForm::pageReturns));
}

}  // namespace
