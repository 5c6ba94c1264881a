// The delivery window's category and period buttons: taken names, records in use, a No,
// a blank period name, categoriesChanged for categories only, and the last category removed.
#include "deliveryfixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include "paymentcategoryform.h"

using namespace deliveryTest;

namespace {

class DeliveryCategories : public DeliveryShop {
  protected:
    // The category dialog, answered with name (and the cash box), saved.
    void answerCategory(const QString& name, bool cashBox = false) {
        runner.expect<TPaymentCategoryForm>([name, cashBox](TPaymentCategoryForm& f) {
            EXPECT_EQ(f.method->text(), "收款方式");
            f.name->setText(name);
            f.cash->setChecked(cashBox);
            f.uSaveClick();
        });
    }
    void cancelCategory() {
        runner.expect<TPaymentCategoryForm>([](TPaymentCategoryForm& f) { f.BitBtn2->click(); });
    }
    static QStringList items(const QComboBox& combo) {
        QStringList texts;
        for (int i = 0; i < combo.count(); ++i) texts << combo.itemText(i);
        return texts;
    }
};

TEST_F(DeliveryCategories, CategoriesAddedChangedAndRemoved) {
    auto form = newEditor();
    const QStringList before = items(*form->category);
    ASSERT_EQ(before, (QStringList{"現金", "支票"}));

    // A taken name: the dialog again; cancelled, nothing added.
    answerCategory(QStringLiteral("支票"));
    runner.expectMessage(QStringLiteral("這類別已存在."));
    cancelCategory();
    form->addCatClick();
    EXPECT_EQ(items(*form->category), before);
    EXPECT_FALSE(form->categoriesChanged);

    // A new name with a quote in it: stored, listed last and chosen.
    answerCategory(QStringLiteral("月結's"), true);
    form->addCatClick();
    EXPECT_EQ(items(*form->category), (QStringList{"現金", "支票", "月結's"}));
    EXPECT_EQ(form->category->currentIndex(), 2);
    EXPECT_TRUE(form->categoriesChanged);
    EXPECT_EQ(form->categoryAt(2), firstRecordNamed<DeliveryCategory>(QStringLiteral("月結's")));

    // Changed keeping its own name: no duplicate test.
    form->categoriesChanged = false;
    answerCategory(QStringLiteral("月結's"), false);
    form->editCatClick();
    EXPECT_TRUE(form->categoriesChanged);
    {
        dbCursor<DeliveryCategory> categories;
        EXPECT_FALSE(categories.at(form->categoryAt(2))->cash);
    }

    // In use, or answered No: nothing changes.
    addNote({5, 100, 200, chequeCategory});
    form->category->setCurrentIndex(1);
    runner.expectConfirm(QStringLiteral("刪除這個類別?"), true);
    runner.expectMessage(QStringLiteral("還有送貨單使用這類別, 不能刪除."));
    form->deleteCatClick();
    // Nor does its cash flag change: the note's balance went to the drawer, or not, by it.
    auto storedCash = [&] {
        dbCursor<DeliveryCategory> categories;
        return categories.at(chequeCategory)->cash;
    };
    const bool chequeCash = storedCash();
    form->category->setCurrentIndex(1);
    runner.expect<TPaymentCategoryForm>([&](TPaymentCategoryForm& f) {
        EXPECT_EQ(f.cash->isChecked(), chequeCash);
        f.cash->setChecked(!chequeCash);
        runner.expectMessage(QStringLiteral("還有送貨單使用這類別, 不能更改現金類別."));
        f.uSaveClick();
    });
    cancelCategory();
    form->editCatClick();
    EXPECT_EQ(storedCash(), chequeCash);
    runner.expectConfirm(QStringLiteral("刪除這個類別?"), false);
    form->category->setCurrentIndex(2);
    form->deleteCatClick();
    EXPECT_EQ(countOf<DeliveryCategory>(), 3);

    // Removed: the first one left is chosen.
    runner.expectConfirm(QStringLiteral("刪除這個類別?"), true);
    form->deleteCatClick();
    EXPECT_EQ(items(*form->category), (QStringList{"現金", "支票"}));
    EXPECT_EQ(form->category->currentIndex(), 0);
}

// Removing the last category leaves the list empty; save then asks for one.
TEST_F(DeliveryCategories, LastCategoryRemovedSaveAsksForOne) {
    auto form = newEditor();
    while (form->category->count() > 0) {
        runner.expectConfirm(QStringLiteral("刪除這個類別?"), true);
        form->deleteCatClick();
    }
    EXPECT_EQ(form->category->currentIndex(), -1);
    EXPECT_EQ(countOf<DeliveryCategory>(), 0);
    runner.expectMessage(QStringLiteral("請先選擇要刪除的類別."));
    form->deleteCatClick();
    runner.expectMessage(QStringLiteral("請先生送貨類別."));
    form->saveActionExecute();
    EXPECT_EQ(form->modalResult(), mrNone);
}

TEST_F(DeliveryCategories, PeriodsLeaveCategoriesChangedAlone) {
    auto form = newEditor();
    const QString first = QString::fromUtf8(defaultDeliveryPeriodName);

    runner.expectInput(QStringLiteral("輸入送貨時段:"), QStringLiteral("上午"));
    form->XiButton1Click();
    EXPECT_EQ(items(*form->period), (QStringList{first, "上午"}));
    EXPECT_EQ(form->period->currentIndex(), 1);

    // Taken: nothing stored.
    runner.expectInput(QStringLiteral("輸入送貨時段:"), first);
    runner.expectMessage(QStringLiteral("這送貨時段已存在."));
    form->XiButton1Click();
    EXPECT_EQ(countOf<DeliveryPeriod>(), 2);

    // Renamed to another's name: refused; to a new one: stored and shown.
    runner.expectInput(QStringLiteral("輸入送貨時段:"), first);
    runner.expectMessage(QStringLiteral("這送貨時段已存在."));
    form->XiButton3Click();
    runner.expectInput(QStringLiteral("輸入送貨時段:"), QStringLiteral("下午"));
    form->XiButton3Click();
    EXPECT_EQ(items(*form->period), (QStringList{first, "下午"}));
    EXPECT_FALSE(firstRecordNamed<DeliveryPeriod>(QStringLiteral("下午")).isNull());

    // In use, No, removed.
    addNote({5, 100, 200, cashCategory, defaultPeriod});
    form->period->setCurrentIndex(0);
    runner.expectConfirm(QStringLiteral("刪除這個送貨時段?"), true);
    runner.expectMessage(QStringLiteral("還有送貨單使用這送貨時段, 不能刪除."));
    form->XiButton2Click();
    form->period->setCurrentIndex(1);
    runner.expectConfirm(QStringLiteral("刪除這個送貨時段?"), false);
    form->XiButton2Click();
    EXPECT_EQ(countOf<DeliveryPeriod>(), 2);
    runner.expectConfirm(QStringLiteral("刪除這個送貨時段?"), true);
    form->XiButton2Click();
    EXPECT_EQ(items(*form->period), QStringList{first});
    EXPECT_FALSE(form->categoriesChanged);
}

}  // namespace
