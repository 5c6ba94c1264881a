// The payment category dialog driven headless through the modal runner: its captions and
// first values, Enter moving on, the refusal of a blank name, the close button, and the
// callers' loop that refuses a name the category table already holds, over a real database.
//
// The engine's headers come before Qt's: the engine has members named like Qt's keywords.
#include "../../engine/tests/testutil.h"
#include "model.h"
#include "typedcursor.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "paymentcategoryform.h"
#include "scriptedrunner.h"

namespace {

// Returns the text itself when any QLabel under parent shows exactly that text, and otherwise a
// marker naming the missing text, so a failed EXPECT_EQ prints which caption was not found.
QString labelText(const QWidget& parent, const QString& text) {
    for (const QLabel* label : parent.findChildren<QLabel*>()) {
        if (label->text() == text) return text;
    }
    return "<no label " + text + ">";
}

// Each runner.expect queues a script that is played on the next TPaymentCategoryForm shown
// modally, so the script is set up first and showModal is called after it; here, with no caller
// changes, the script checks the dialog's own first values and then closes it with BitBtn2, giving
// mrCancel.
TEST(PaymentCategoryFormTest, CaptionsFirstValuesAndEnterMovingOn) {
    ScriptedRunner runner;
    runner.expect<TPaymentCategoryForm>([](TPaymentCategoryForm& form) {
        EXPECT_EQ(form.windowTitle(), "類別設定");
        EXPECT_EQ(form.size(), QSize(446, 285));
        for (const char* text : {"類別名稱:", "服務費率:", "例如 Visa 收 3%, 輸入3.",
                                 "註: 如果選擇現金類別, 金額會直接加入到現金管理內."}) {
            EXPECT_EQ(labelText(form, text), text);
        }
        EXPECT_EQ(form.method->text(), "付款方式:");
        EXPECT_EQ(form.cash->text(), "現金類別");
        EXPECT_TRUE(form.cash->isChecked());
        // The ratio panel starts hidden, which is why Enter from payMethod goes straight to cash
        // below.
        EXPECT_FALSE(form.ratioPanel->isVisible());
        EXPECT_EQ(form.ratio->text(), "0");
        EXPECT_EQ(form.BitBtn1->text(), "儲存");
        EXPECT_EQ(form.BitBtn2->text(), "關閉");

        EXPECT_EQ(form.focusWidget(), form.name);
        QTest::keyClick(form.name, Qt::Key_Return);
        EXPECT_EQ(form.focusWidget(), form.payMethod);
        // Keypad Enter carries KeypadModifier and moves focus the same way Return does.
        QTest::keyClick(form.payMethod, Qt::Key_Enter, Qt::KeypadModifier);
        EXPECT_EQ(form.focusWidget(), form.cash) << "the hidden ratio is skipped";
        EXPECT_EQ(form.modalResult(), mrNone) << "Enter never saves";
        QTest::mouseClick(form.BitBtn2, Qt::LeftButton);
    });
    TPaymentCategoryForm plain(nullptr);
    EXPECT_EQ(plain.showModal(), mrCancel);

    // A sale category: the caller's caption and the ratio shown.
    runner.expect<TPaymentCategoryForm>([](TPaymentCategoryForm& form) {
        // The caption was changed by the caller before showModal, so the script sees the caller's
        // text, not the dialog's default.
        EXPECT_EQ(form.method->text(), "收款方式");
        form.payMethod->setFocus();
        QTest::keyClick(form.payMethod, Qt::Key_Return);
        EXPECT_EQ(form.focusWidget(), form.cash);
        // With the panel shown, ratio is now in the chain, and Enter from it reaches the save
        // button without pressing it.
        form.ratio->setFocus();
        QTest::keyClick(form.ratio, Qt::Key_Return);
        EXPECT_EQ(form.focusWidget(), form.BitBtn1);
        form.close();
    });
    TPaymentCategoryForm sale(nullptr);
    sale.method->setText("收款方式");
    sale.ratioPanel->show();
    EXPECT_EQ(sale.showModal(), mrCancel) << "the close box";
}

TEST(PaymentCategoryFormTest, ABlankNameIsRefusedAndAnythingElseSaved) {
    ScriptedRunner runner;
    runner.expect<TPaymentCategoryForm>([&](TPaymentCategoryForm& form) {
        // A name of spaces counts as blank, so the check trims before testing for empty.
        form.name->setText("   ");
        form.payMethod->setFocus();
        // The message is queued before the click because the click shows it modally and the script
        // must answer it.
        runner.expectMessage("請先輸入資料.");
        QTest::mouseClick(form.BitBtn1, Qt::LeftButton);
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(form.modalResult(), mrNone);
        EXPECT_EQ(form.focusWidget(), form.name);

        // The dialog checks nothing else: the callers convert the ratio.
        form.name->setText(" Visa ");
        form.payMethod->setText("");
        form.ratio->setText("三");
        form.cash->setChecked(false);
        QTest::mouseClick(form.BitBtn1, Qt::LeftButton);
        EXPECT_FALSE(form.isVisible());
    });
    TPaymentCategoryForm form(nullptr);
    EXPECT_EQ(form.showModal(), mrOk);
    // The name is kept exactly as typed, spaces included, and the non-numeric ratio passes
    // untouched.
    EXPECT_EQ(form.name->text(), " Visa ");
    EXPECT_EQ(form.ratio->text(), "三");
    EXPECT_FALSE(form.cash->isChecked());
}

// Opens a database in a temporary folder and fills it with three sale categories and one delivery
// category; TearDown rolls back, so each test starts from these four records.
class PaymentCategoryTable : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(db.open(folder.dbName(), folder.file().c_str()));
        // The quote in "O'Neil" makes a lookup fail or misfire if the name were pasted into the
        // query text rather than bound.
        for (const char* name : {"現金", "信用卡", "O'Neil"}) {
            SaleOrderCategory category;
            category.name = const_cast<char*>(name);
            category.payMethod = const_cast<char*>(name);
            insert(category);
        }
        DeliveryCategory delivery;
        delivery.name = const_cast<char*>("貨到付款");
        insert(delivery);
    }
    void TearDown() override {
        if (db.isOpen()) {
            db.rollback();
            db.close();
        }
    }

    // The dialog's next showing: the name typed, then saved.
    void typeAndSave(const QString& name) {
        // The name is captured by value because the script runs later, on the next showing, after
        // this call has returned.
        runner.expect<TPaymentCategoryForm>([name](TPaymentCategoryForm& form) {
            form.name->setText(name);
            QTest::mouseClick(form.BitBtn1, Qt::LeftButton);
        });
    }

    korvelTest::TempDbFolder folder;
    zenkaDatabase db;
    ScriptedRunner runner;
};

TEST_F(PaymentCategoryTable, NamesAreLookedUpInTheirOwnTableAsBoundValues) {
    EXPECT_TRUE(paymentCategoryNameTaken<SaleOrderCategory>("現金"));
    EXPECT_TRUE(paymentCategoryNameTaken<SaleOrderCategory>("O'Neil"));
    EXPECT_FALSE(paymentCategoryNameTaken<SaleOrderCategory>("x' or name<>'x"));
    EXPECT_FALSE(paymentCategoryNameTaken<SaleOrderCategory>("現金 ")) << "exactly as typed";
    // A name held only by the delivery table is free in the sale table, and the purchase table
    // holds none at all.
    EXPECT_FALSE(paymentCategoryNameTaken<SaleOrderCategory>("貨到付款"));
    EXPECT_TRUE(paymentCategoryNameTaken<DeliveryCategory>("貨到付款"));
    EXPECT_FALSE(paymentCategoryNameTaken<PurchaseOrderCategory>("現金"));
}

// askPaymentCategory shows the dialog, and on a taken name shows the message and then the same
// dialog again; so the queue here is dialog, message, dialog, message, dialog, played in that
// order.
TEST_F(PaymentCategoryTable, ATakenNameBringsTheDialogBackUntilAFreeOneOrCancel) {
    // Adding: two taken names, each refused, then a free one.
    typeAndSave("現金");
    runner.expectMessage("這類別已存在.");
    typeAndSave("O'Neil");
    runner.expectMessage("這類別已存在.");
    runner.expect<TPaymentCategoryForm>([](TPaymentCategoryForm& form) {
        EXPECT_EQ(form.name->text(), "O'Neil") << "the texts typed are kept";
        form.name->setText("Visa");
        QTest::mouseClick(form.BitBtn1, Qt::LeftButton);
    });
    TPaymentCategoryForm adding(nullptr);
    EXPECT_TRUE(askPaymentCategory<SaleOrderCategory>(adding));
    EXPECT_EQ(adding.name->text(), "Visa");

    // Changing "信用卡": keeping its own name is no clash, another category's is.
    typeAndSave("現金");
    runner.expectMessage("這類別已存在.");
    typeAndSave("信用卡");
    TPaymentCategoryForm changing(nullptr);
    // The second argument is the category's present name, which is not counted as a clash.
    EXPECT_TRUE(askPaymentCategory<SaleOrderCategory>(changing, QString("信用卡")));

    // A taken name, then the close button: nothing to store.
    typeAndSave("信用卡");
    runner.expectMessage("這類別已存在.");
    runner.expect<TPaymentCategoryForm>(
        [](TPaymentCategoryForm& form) { QTest::mouseClick(form.BitBtn2, Qt::LeftButton); });
    TPaymentCategoryForm cancelled(nullptr);
    EXPECT_FALSE(askPaymentCategory<SaleOrderCategory>(cancelled));

    // Three sale categories remain, as SetUp left them: "Visa" was accepted but not inserted.
    dbCursor<SaleOrderCategory> all;
    EXPECT_EQ(all.select(), 3) << "the dialog and its loop store nothing";
}

}  // namespace
