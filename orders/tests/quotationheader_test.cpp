// The quotation window's header pages: the sale category chosen by the number keys and kept
// by its commands, the customer by number, from the list or from a new card with its member
// discount, and the responsible employee by number or from the list.
#include "quotationfixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include "customerform.h"
#include "customerlistform.h"
#include "employeelistform.h"
#include "paymentcategoryform.h"
#include "ui/stringgrid.h"
#include "ui/stringgridview.h"

using namespace quotationTest;

namespace {

// Adds helpers that drive the header boxes through the window's own key dispatch, so each box's
// handler runs as it would for a typed key, and an employee who is stored but not logged in.
class QuotationHeader : public QuotationShop {
  protected:
    // Fills the box, then sends Enter through dispatchKey so the box's Enter handler looks up what
    // was typed, the same way the shop's enterIn does.
    void typeInto(QLineEdit* box, const QString& text) {
        box->setText(text);
        QKeyEvent enter = enterKey();
        form->dispatchKey(box, enter);
    }
    // Only "2" and "8" are used: any key but "2" goes out as Key_8 with the given text. The event
    // goes through dispatchKey to the category box, so the window's handler, not the combo box,
    // decides the move.
    void pressInCategory(const QString& key) {
        QKeyEvent press(QEvent::KeyPress, key == "2" ? Qt::Key_2 : Qt::Key_8, Qt::NoModifier, key);
        form->dispatchKey(form->category, press);
    }
    // Unlike logInEmployee this leaves currentEmployee alone; the commit lets the number lookup
    // and the picker list find the employee.
    dbReference<Employee> addEmployee(int32_t id, const char* name) {
        Employee e;
        e.id = id;
        e.name = texts.add(name);
        const auto ref = insert(e);
        database.commit();
        return ref;
    }
};

TEST_F(QuotationHeader, CustomerTakesTheMemberDiscountOfItsCategory) {
    const auto lifelong = addCustomerCategory("永久會員", 5, 0);
    const auto yearly = addCustomerCategory("年費會員", 10, 30);
    addCustomer({"M1", "陳大文", lifelong});
    addCustomer({"M2", "李小明", yearly, QDate(2026, 3, 4)});
    addCustomer({"M3", "張三", yearly, QDate(2026, 3, 6)});
    addCustomer({"M4", "已刪除", lifelong, {}, true});
    addCustomer({"M'5", "引號", lifelong});
    addProduct({"P", 10});
    struct Case {
        const char* id;
        const char* discount;  // nullptr: refused, nothing changes
        const char* message;
    };
    // M'5 and the quoted X case check that a quote in the number neither breaks the lookup nor
    // matches other rows: M'5 is found with its discount, the X text is refused as no customer.
    const Case cases[] = {
        {"M1", "5", nullptr},
        {"M2", "0", nullptr},  // membership ended yesterday
        {"M3", "10", nullptr},
        {"M'5", "5", nullptr},  // the number is a bound value
        {"M4", nullptr, "客戶編號 'M4' 己被刪除, 不能銷售."},
        {"X' or id!='", nullptr, "客戶編號錯誤."},
    };
    // Each case opens a fresh window and drops it at the end, so one case's customer and discount
    // never carry into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        openQuotation();
        // The message is queued before typing because the refusal is shown as a modal box from
        // inside the Enter handler, and the runner answers it there.
        if (c.message) runner.expectMessage(QString::fromUtf8(c.message));
        typeInto(form->customerId, QString::fromUtf8(c.id));
        if (c.discount) {
            EXPECT_FALSE(form->customerRef.isNull());
            EXPECT_EQ(form->customerId->text(), QString::fromUtf8(c.id));
            EXPECT_EQ(form->discount->text(), QString::fromUtf8(c.discount));
        } else {
            EXPECT_TRUE(form->customerRef.isNull());
            EXPECT_EQ(form->discount->text(), "0");
        }
        form.reset();
    }

    // Lines at their list price take the discount at once; a line priced by hand keeps its
    // price.
    addProduct({"Q", 20});
    // Traced: P at its list price 10 with M1's 5% becomes 9.5; Q, set by hand to 18, stays 18; the
    // total is 9.5 + 18 = 27.50.
    openQuotation();
    scanQuote("P");
    scanQuote("Q");
    {
        // The price is changed in the stored line and writeLineCells repaints grid row 2 from it,
        // so grid and line agree on a price that is no longer the list price.
        dbCursor<QuotationItem> lines(dbAnyCursor::dbCursorForUpdate);
        lines.at(form->lineRef(2))->price = 18;
        lines.update();
        dbCursor<Product> products;
        products.select("barcode='Q'");
        form->writeLineCells(2, form->lineRef(2), *lines.get(), *products.get());
    }
    typeInto(form->customerId, "M1");
    EXPECT_FLOAT_EQ(quoteLine(1).price, 9.5f);
    EXPECT_FLOAT_EQ(quoteLine(2).price, 18);
    EXPECT_EQ(form->totalAmount->text(), "27.50");
}

TEST_F(QuotationHeader, CancelledPickersLeaveNoCustomerAndNoEmployee) {
    const auto lifelong = addCustomerCategory("永久會員", 5, 0);
    const auto chan = addCustomer({"M1", "陳大文", lifelong, {}, false, "香港九龍彌敦道一號", "1234", "5678"});
    const auto staff = addEmployee(7, "王小姐");
    addProduct({"P", 10});
    openQuotation();

    // Row 0 holds the headings, so the search for M1 in the number column starts at row 1; Return
    // in the grid picks the chosen row and closes the list.
    runner.expect<TCustomerListForm>([](TCustomerListForm& list) {
        EXPECT_TRUE(list.isPicker());
        list.cells().setRow(list.cells().findRow(TCustomerListForm::colId, "M1", 1));
        QTest::keyClick(list.grid, Qt::Key_Return);
    });
    form->selectCustomerAction->execute();
    // A picked customer brings its telephone, address and member discount, and a line scanned
    // afterwards is priced with that discount.
    EXPECT_EQ(form->customerRef, chan);
    EXPECT_EQ(form->telephone->text(), "1234");
    EXPECT_TRUE(form->address->toPlainText().startsWith("香港九龍彌敦道一號"));
    EXPECT_EQ(form->discount->text(), "5");
    scanQuote("P");
    EXPECT_FLOAT_EQ(quoteLine(1).price, 9.5f);

    // Escape closes the picker without a choice; the window then clears the customer and every box
    // filled from it, back to the "0" discounts and mark.
    runner.expect<TCustomerListForm>([](TCustomerListForm& list) { QTest::keyClick(list.grid, Qt::Key_Escape); });
    form->selectCustomerAction->execute();
    EXPECT_TRUE(form->customerRef.isNull());
    EXPECT_EQ(form->discount->text(), "0");
    EXPECT_EQ(form->discountPrice->text(), "0");
    EXPECT_EQ(form->customerId->text(), "");
    EXPECT_EQ(form->mark->text(), "0");
    EXPECT_EQ(form->address->toPlainText(), "");
    EXPECT_FLOAT_EQ(quoteLine(1).price, 9.5f) << "the lines keep their prices";

    // The employee: by number (a whole number only), from the list, and none after a cancel.
    runner.expectMessage(QStringLiteral("員工編號錯誤."));
    // Refused because the text is no whole number; "8" below is a whole number but no stored
    // employee has it, so it gets the same message.
    typeInto(form->employeeId, "7 or id>0");
    runner.expectMessage(QStringLiteral("員工編號錯誤."));
    typeInto(form->employeeId, "8");
    // No message is queued: 7 is found and the name box takes the employee's name.
    typeInto(form->employeeId, "7");
    EXPECT_EQ(form->employeeRef, staff);
    EXPECT_EQ(form->employee->text(), "王小姐");
    runner.expect<TEmployeeListForm>([](TEmployeeListForm& list) {
        // The search starts at row 1, below the headings.
        list.cells().setRow(list.cells().findRow(1, "7", 1));
        QTest::keyClick(list.grid, Qt::Key_Return);
    });
    form->selectEmployeeButton->click();
    EXPECT_EQ(form->employeeRef, staff);
    // Escape in the employee list also clears the employee already chosen, both the reference and
    // its two boxes.
    runner.expect<TEmployeeListForm>([](TEmployeeListForm& list) { QTest::keyClick(list.grid, Qt::Key_Escape); });
    form->selectEmployeeButton->click();
    EXPECT_TRUE(form->employeeRef.isNull());
    EXPECT_EQ(form->employee->text(), "");
    EXPECT_EQ(form->employeeId->text(), "");
}

TEST_F(QuotationHeader, ANewCustomerFromTheCardGoesWithTheQuotation) {
    addCustomerCategory("會員", 5, 0);
    addProduct({"P", 10});
    // Run once closing with cancel and once saving, to see whether the card's new customer
    // outlives the quotation.
    for (bool saved : {false, true}) {
        SCOPED_TRACE(saved ? "saved" : "cancelled");
        openQuotation();
        // The card's category is chosen and its change handler run before F4 in the name box saves
        // the card; the window then holds the new customer.
        runner.expect<TCustomerForm>([](TCustomerForm& card) {
            card.category->setCurrentIndex(0);
            card.categoryChange();
            card.id->setText(QStringLiteral("N1"));
            card.name->setText(QStringLiteral("新客"));
            QTest::keyClick(card.name, Qt::Key_F4);
        });
        form->addCustomerButton->click();
        ASSERT_FALSE(form->customerRef.isNull());
        EXPECT_EQ(form->customer->text(), "新客");
        // Category commands would commit the customer now.
        runner.expectMessage(QStringLiteral("銷售中不能用此功能."));
        form->addCat->click();
        scanQuote("P");
        runner.expect<TQuotationForm>([&](TQuotationForm& window) {
            if (saved) {
                window.saveAction->execute();
            } else {
                runner.expectConfirm(QStringLiteral("取消此單嗎?"), true);
                window.cancelAction->execute();
            }
        });
        form->showModal();
        // The rollback throws away anything not yet committed, so the count afterwards shows
        // whether closing the window committed the customer: 1 after saving, 0 after a cancel.
        database.rollback();
        EXPECT_EQ(countOf<Customer>(), saved ? 1 : 0);
        form.reset();
    }
}

TEST_F(QuotationHeader, CategoriesByTheNumberKeysAndTheirCommands) {
    addCategory("月結", 0);
    addCategory("信用卡", 0);
    openQuotation();
    // The first run's category plus the two just added.
    ASSERT_EQ(form->category->count(), 3);
    // "8" on the first and "2" on the last change nothing; neither is typed.
    pressInCategory("8");
    EXPECT_EQ(form->category->currentIndex(), 0);
    pressInCategory("2");
    pressInCategory("2");
    EXPECT_EQ(form->category->currentIndex(), 2);
    EXPECT_EQ(form->payMethod->text(), "信用卡");
    pressInCategory("2");
    EXPECT_EQ(form->category->currentIndex(), 2);

    // Adding: a taken name comes back; the new category is chosen and committed.
    runner.expect<TPaymentCategoryForm>([](TPaymentCategoryForm& dialog) {
        // The ratio panel must be visible in the dialog when the quotation window opens it.
        EXPECT_TRUE(dialog.ratioPanel->isVisibleTo(&dialog));
        dialog.name->setText(QStringLiteral("月結"));
        dialog.uSaveClick();
    });
    runner.expectMessage(QStringLiteral("這類別已存在."));
    runner.expect<TPaymentCategoryForm>([](TPaymentCategoryForm& dialog) {
        dialog.name->setText(QStringLiteral("支票"));
        dialog.payMethod->setText(QStringLiteral("支票付款"));
        dialog.ratio->setText(QStringLiteral("10"));
        dialog.uSaveClick();
    });
    form->addCat->click();
    EXPECT_EQ(form->category->currentText(), "支票");
    EXPECT_EQ(form->payMethod->text(), "支票付款");
    EXPECT_TRUE(form->categoriesChanged);
    // Rolling back before counting shows the add committed by itself: 3 categories before, 4
    // after.
    database.rollback();
    EXPECT_EQ(countOf<SaleOrderCategory>(), 4) << "committed at once";

    // Deleting: refused while a sale names the category; No reloads and takes the first.
    {
        // A committed sale naming a category; with the added category still chosen, the delete is
        // refused after the Yes and the count stays 4.
        SaleOrder sale;
        sale.category = saleCategoryAt(3);
        sale.name = sale.remark = texts.add("");
        insert(sale);
        database.commit();
    }
    runner.expectConfirm(QStringLiteral("刪除這個類別?"), true);
    runner.expectMessage(QStringLiteral("還有銷售貨品使用這類別, 不能刪除."));
    form->deleteCat->click();
    EXPECT_EQ(countOf<SaleOrderCategory>(), 4);
    // Index 2, the credit card category, is named by no sale; No leaves it and reloads the box
    // with the first chosen, Yes deletes it, 4 down to 3.
    form->category->setCurrentIndex(2);
    runner.expectConfirm(QStringLiteral("刪除這個類別?"), false);
    form->deleteCat->click();
    EXPECT_EQ(form->category->currentIndex(), 0);
    form->category->setCurrentIndex(2);
    runner.expectConfirm(QStringLiteral("刪除這個類別?"), true);
    form->deleteCat->click();
    EXPECT_EQ(countOf<SaleOrderCategory>(), 3);
    EXPECT_EQ(form->category->count(), 3);

    // With a line every command is refused.
    addProduct({"P", 10});
    scanQuote("P");
    // Each click raises its own refusal, so a message is queued before every click.
    for (QPushButton* command : {form->addCat, form->editCat, form->deleteCat}) {
        runner.expectMessage(QStringLiteral("銷售中不能用此功能."));
        command->click();
    }
}

}  // namespace
