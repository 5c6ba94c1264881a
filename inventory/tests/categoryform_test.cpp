// The category dialog driven headless through the modal runner: its captions and first
// values, the upper-case prefix, the refusal of a blank name, and the cards' protocol over a
// real database for the three kinds of category: names free in their own table (bound, so a
// quote is just a character), changes without a duplicate check while the name stays, numbers
// refused by name before anything is stored.
#include "storefixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <functional>

#include "categoryform.h"
#include "shareddialogs.h"
#include "namedrecords.h"

namespace {

// Walks every QLabel below parent, however deeply nested, and needs an exact match, so a caption
// with a different colon or an extra space is not found.
bool hasLabel(const QWidget& parent, const QString& text) {
    for (const QLabel* label : parent.findChildren<QLabel*>())
        if (label->text() == text) return true;
    return false;
}

// The handler is queued before showModal and runs inside it. It checks the fresh dialog, then
// saves twice: first with a name that is only blanks and a control character, which must be
// refused, then with a padded name, which is accepted.
TEST(CategoryFormTest, FirstValuesCapitalPrefixAndABlankNameRefused) {
    ScriptedRunner runner;
    // Captures runner by reference so the handler can queue the message box it expects halfway
    // through the same showing.
    runner.expect<TCategoryForm>([&](TCategoryForm& form) {
        EXPECT_EQ(form.windowTitle(), "類別設定");
        EXPECT_EQ(form.size(), QSize(455, 287));
        for (const char* text : {"類別名稱:", "首字串:", "自動編號:", "購物折扣:", "到期日數:"})
            EXPECT_TRUE(hasLabel(form, text)) << text;
        EXPECT_EQ(form.name->text(), "");
        EXPECT_EQ(form.initString->text(), "");
        EXPECT_EQ(form.count->text(), "1");
        // On this directly built form the discount panel is hidden; the customer-category test
        // below is the one that shows it.
        EXPECT_FALSE(form.discountPanel->isVisible());
        EXPECT_EQ(form.discount->toolTip(), "0代表沒有折扣, 10代表九折.");
        EXPECT_EQ(form.expireDay->toolTip(), "0代表不會到期, 365代表一年.");
        EXPECT_EQ(form.BitBtn1->text(), "儲存");
        EXPECT_EQ(form.BitBtn2->text(), "關閉");
        EXPECT_EQ(form.focusWidget(), form.name);

        // Typed key by key rather than set, so the lower-case letters go through the field's own
        // input handling; the digit passes through unchanged.
        QTest::keyClicks(form.initString, "ab1");
        EXPECT_EQ(form.initString->text(), "AB1");

        // Spaces, a tab and a control character must all count as blank, so the refusal has to be
        // more than a test for an empty string.
        form.name->setText(QString(" \t ") + QChar(0x1f) + " ");
        // Focus is moved away first, so the later check proves that the refusal puts the focus
        // back on the name.
        form.count->setFocus();
        // Queued before the click, because the message box is modal and opens inside the click.
        runner.expectMessage("請先輸入資料.");
        QTest::mouseClick(form.BitBtn1, Qt::LeftButton);
        EXPECT_EQ(form.modalResult(), mrNone);
        EXPECT_EQ(form.focusWidget(), form.name);
        // Surrounding spaces around real text are not blank, so this save is accepted and closes
        // the dialog with mrOk.
        form.name->setText(" 文具 ");
        QTest::mouseClick(form.BitBtn1, Qt::LeftButton);
    });
    TCategoryForm form(nullptr);
    EXPECT_EQ(form.showModal(), mrOk);
    EXPECT_EQ(form.name->text(), " 文具 ") << "the texts stay as typed";

    // The same form object is shown a second time and closed through close() instead of a button,
    // which must report mrCancel.
    runner.expect<TCategoryForm>([](TCategoryForm& form) { form.close(); });
    EXPECT_EQ(form.showModal(), mrCancel) << "the close box";
}

// Seeds two product categories, one supplier category and one customer category, then commits, so
// every test starts from 2, 1 and 1 stored rows. "Mary's" carries a quote for the bound-value
// lookups.
class CategoryTable : public StoreTest {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        ProductCategory drinks;
        drinks.name = text("飲品");
        drinks.initString = text("D");
        drinks.count = 7;
        drink = insert(drinks);
        ProductCategory quoted;
        quoted.name = text("Mary's");
        quoted.initString = text("M");
        insert(quoted);
        SupplierCategory local;
        local.name = text("本地");
        local.initString = text("L");
        insert(local);
        CustomerCategory gold;
        gold.name = text("金卡");
        gold.initString = text("G");
        gold.count = 3;
        gold.discount = 10;
        gold.expireDay = 365;
        goldCard = insert(gold);
        database.commit();
    }

    // The dialog's next showing: handler types into it, then "儲存" is pressed.
    void typeAndSave(std::function<void(TCategoryForm&)> type) {
        // type is captured by value because the handler runs later, during the next showModal,
        // after typeAndSave has already returned.
        runner.expect<TCategoryForm>([type](TCategoryForm& form) {
            type(form);
            QTest::mouseClick(form.BitBtn1, Qt::LeftButton);
        });
    }
    void typeName(const QString& name) {
        typeAndSave([name](TCategoryForm& form) { form.name->setText(name); });
    }

    dbReference<ProductCategory> drink;
    dbReference<CustomerCategory> goldCard;
};

// recordNameTaken compares the whole name as given, within one table only. The quoted name is
// found, text shaped like a query condition matches nothing, a trailing space makes a different
// name, and a name that exists only in another category table is free.
TEST_F(CategoryTable, NamesAreLookedUpInTheirOwnTableAsBoundValues) {
    EXPECT_TRUE(recordNameTaken<ProductCategory>("飲品"));
    EXPECT_TRUE(recordNameTaken<ProductCategory>("Mary's"));
    EXPECT_FALSE(recordNameTaken<ProductCategory>("x' or name<>'x"));
    EXPECT_FALSE(recordNameTaken<ProductCategory>("飲品 ")) << "exactly as typed";
    EXPECT_FALSE(recordNameTaken<ProductCategory>("本地"));
    EXPECT_TRUE(recordNameTaken<SupplierCategory>("本地"));
    EXPECT_TRUE(recordNameTaken<CustomerCategory>("金卡"));
    EXPECT_FALSE(recordNameTaken<CustomerCategory>("飲品"));
}

// The first save hits a name that is taken. The runner then hands the still-open dialog to the
// next handler, which finds the typed values kept and saves a name containing double quotes.
TEST_F(CategoryTable, AddingRefusesTakenNamesAndStoresTheTypedValues) {
    typeAndSave([](TCategoryForm& form) {
        EXPECT_FALSE(form.discountPanel->isVisible()) << "a product category has no discount";
        form.name->setText("Mary's");
        QTest::keyClicks(form.initString, "sn");
        form.count->setText("20");
    });
    // The message shows over the dialog, which stays open where it stood.
    runner.expect<TYesNoForm>([](TYesNoForm& box) {
        EXPECT_EQ(box.msg->text(), "這類別已存在.");
        auto* dialog = qobject_cast<TCategoryForm*>(box.parentWidget());
        ASSERT_NE(dialog, nullptr) << "the message belongs over the dialog";
        EXPECT_TRUE(dialog->isVisible());
        // Executing the box's Yes action dismisses the message so the dialog's save handling can
        // continue.
        box.YesAction->execute();
    });
    runner.expect<TCategoryForm>([](TCategoryForm& form) {
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(form.name->text(), "Mary's") << "the dialog stays as it was left";
        EXPECT_EQ(form.initString->text(), "SN");
        EXPECT_EQ(form.count->text(), "20");
        form.name->setText("零食 \"特價\"");
        QTest::mouseClick(form.BitBtn1, Qt::LeftButton);
    });
    // With no reference given, askCategory adds a new category and returns its reference; the
    // later tests show a null reference when the dialog is closed without saving.
    const dbReference<ProductCategory> added = askCategory<ProductCategory>(nullptr);
    ASSERT_FALSE(added.isNull());
    database.commit();

    dbCursor<ProductCategory> stored;
    const ProductCategory* c = stored.at(added);
    EXPECT_STREQ(c->name, "零食 \"特價\"");
    EXPECT_STREQ(c->initString, "SN");
    EXPECT_EQ(c->count, 20);
    EXPECT_STREQ(c->catrid, "");
    database.commit();
    // Two seeded product categories plus the one added here.
    EXPECT_EQ(countOf<ProductCategory>(), 3);
    EXPECT_TRUE(fileConsistent());
}

TEST_F(CategoryTable, ChangingKeepsItsOwnNameWithoutACheckButNotAnothers) {
    typeAndSave([](TCategoryForm& form) {
        EXPECT_EQ(form.name->text(), "飲品");
        EXPECT_EQ(form.initString->text(), "D");
        EXPECT_EQ(form.count->text(), "7");
        // Renaming to another category's name is refused with the same message used when adding.
        form.name->setText("Mary's");
    });
    runner.expectMessage("這類別已存在.");
    typeAndSave([](TCategoryForm& form) {
        // Going back to the category's own name saves without a duplicate message, together with
        // the other changed fields.
        form.name->setText("飲品");
        form.initString->setText("DR");
        form.count->setText("8");
    });
    // On a change, askCategory returns the same reference it was given.
    EXPECT_EQ(askCategory<ProductCategory>(nullptr, drink), drink);
    database.commit();
    dbCursor<ProductCategory> stored;
    EXPECT_STREQ(stored.at(drink)->initString, "DR");
    EXPECT_EQ(stored.at(drink)->count, 8);
    database.commit();

    // Closed without saving: nothing changes.
    runner.expect<TCategoryForm>([](TCategoryForm& form) {
        form.count->setText("99");
        QTest::mouseClick(form.BitBtn2, Qt::LeftButton);
    });
    // BitBtn2 closes without saving: askCategory returns null and the count stays at 8.
    EXPECT_TRUE(askCategory<ProductCategory>(nullptr, drink).isNull());
    database.commit();
    EXPECT_EQ(stored.at(drink)->count, 8);
    database.commit();
    EXPECT_TRUE(fileConsistent());
}

TEST_F(CategoryTable, CustomerCategoriesCarryDiscountAndDays) {
    typeAndSave([](TCategoryForm& form) {
        EXPECT_TRUE(form.discountPanel->isVisible());
        EXPECT_EQ(form.discount->text(), "10");
        EXPECT_EQ(form.expireDay->text(), "365");
        form.name->setText("白金卡");
        form.discount->setText("15");
        form.expireDay->setText("0");
    });
    // Only the first handler is queued before this call, so the customer category is renamed and
    // its discount and days are changed first.
    EXPECT_EQ(askCategory<CustomerCategory>(nullptr, goldCard), goldCard);
    typeAndSave([](TCategoryForm& form) {
        // Even after the gold card was edited, a new category starts from a discount of 0.
        EXPECT_EQ(form.discount->text(), "0") << "a new category starts without a discount";
        form.name->setText("學生");
        form.initString->setText("S");
        form.discount->setText("5");
        form.expireDay->setText("180");
    });
    const dbReference<CustomerCategory> student = askCategory<CustomerCategory>(nullptr);
    ASSERT_FALSE(student.isNull());
    database.commit();

    dbCursor<CustomerCategory> stored;
    EXPECT_STREQ(stored.at(goldCard)->name, "白金卡");
    EXPECT_EQ(stored.at(goldCard)->discount, 15);
    EXPECT_EQ(stored.at(goldCard)->expireDay, 0);
    EXPECT_EQ(stored.at(student)->discount, 5);
    EXPECT_EQ(stored.at(student)->expireDay, 180);
    // The count starts at 1, as the first test shows, because this handler never typed one.
    EXPECT_EQ(stored.at(student)->count, 1);
    database.commit();

    // Supplier categories: the panel stays hidden.
    typeAndSave([](TCategoryForm& form) {
        EXPECT_FALSE(form.discountPanel->isVisible());
        form.name->setText("海外");
    });
    EXPECT_FALSE(askCategory<SupplierCategory>(nullptr).isNull());
    database.commit();
    // One seeded supplier category plus the new one.
    EXPECT_EQ(countOf<SupplierCategory>(), 2);
    EXPECT_TRUE(fileConsistent());
}

// Counts must fit 0 to 2147483647, discounts 0 to 100 and days 0 to 32767, all as integers. A
// non-ASCII numeral, one past each upper bound, a negative number, a fraction and an empty field
// are each refused by the field's caption.
TEST_F(CategoryTable, NumbersThatDoNotFitAreRefusedByNameAndNothingIsStored) {
    struct Case {
        const char* count;
        const char* discount;
        const char* days;
        const char* message;
    } cases[] = {
        {"一", "0", "0", "「自動編號」必須是 0 至 2147483647 的整數."},
        {"2147483648", "0", "0", "「自動編號」必須是 0 至 2147483647 的整數."},
        {"-1", "0", "0", "「自動編號」必須是 0 至 2147483647 的整數."},
        {"1", "1.5", "0", "「購物折扣」必須是 0 至 100 的整數."},
        {"1", "200", "0", "「購物折扣」必須是 0 至 100 的整數."},
        {"1", "0", "40000", "「到期日數」必須是 0 至 32767 的整數."},
        {"1", "0", "", "「到期日數」必須是 0 至 32767 的整數."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Each case is captured by value, because the handler runs inside askCategory after this
        // iteration's call to typeAndSave has returned.
        typeAndSave([c](TCategoryForm& form) {
            form.name->setText("新類別");
            form.count->setText(c.count);
            form.discount->setText(c.discount);
            form.expireDay->setText(c.days);
        });
        runner.expectMessage(c.message);
        // After the message the same dialog is still open with its name kept, and it is closed
        // with BitBtn2.
        runner.expect<TCategoryForm>([](TCategoryForm& form) {
            EXPECT_EQ(form.name->text(), "新類別");
            QTest::mouseClick(form.BitBtn2, Qt::LeftButton);
        });
        EXPECT_TRUE(askCategory<CustomerCategory>(nullptr).isNull());
        database.commit();
        // Only the seeded gold card remains after every refused case, so nothing was stored before
        // the refusal.
        EXPECT_EQ(countOf<CustomerCategory>(), 1);
    }
}

}  // namespace
