// The delivery note window: the deposit and the amounts it checks, the install time, the
// stored widths of grid 0, the note into and out of the window (kept amounts, a category or
// period left unselected, numbers that do not convert), and the customer's contact fields on
// save and on cancel.
#include "deliveryfixture.h"

#include <QCheckBox>
#include <QPushButton>

#include "columnwidths.h"
#include "numberkinds.h"
#include "ui/stringgridview.h"

using namespace deliveryTest;

namespace {

class DeliveryEditor : public DeliveryShop {};

// Enter in the deposit box, then save: what each leaves in the window and what it says.
TEST_F(DeliveryEditor, DepositAndSaveCheckTheAmounts) {
    struct Case {
        const char* total;
        const char* deposit;
        const char* enterMessage;  // null: none
        const char* depositAfter;
        const char* balanceAfter;
        const char* balanceTyped;  // typed over the balance before save; null: none
        const char* saveMessage;   // null: save closes with OK
    };
    const Case cases[] = {
        {"300.00", "100", nullptr, "100.00", "200.00", nullptr, nullptr},
        {"300.00", "300", nullptr, "300.00", "0", nullptr, nullptr},
        {"300.00", "320", "訂金不能多於應收.", "300.00", "0", nullptr, nullptr},
        {"300.00", "-5", "訂金不能是負數.", "-5", "0", nullptr, "訂金不能是負數."},
        {"300.00", "abc", "數字錯誤.", "abc", "0", nullptr, "數字錯誤."},
        {"300.50", "100", nullptr, "100.00", "200.50", "200", "金額錯誤."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.total) + " / " + c.deposit);
        auto form = newEditor(QString::fromUtf8(c.total));
        form->cash->setText(QStringLiteral("0"));
        form->deposit->setText(QString::fromUtf8(c.deposit));
        if (c.enterMessage) runner.expectMessage(QString::fromUtf8(c.enterMessage));
        QKeyEvent enter = saleTest::enterKey();
        EXPECT_TRUE(form->depositKeyPress(enter));
        EXPECT_EQ(form->deposit->text(), QString::fromUtf8(c.depositAfter));
        EXPECT_EQ(form->cash->text(), QString::fromUtf8(c.balanceAfter));
        if (c.balanceTyped) form->cash->setText(QString::fromUtf8(c.balanceTyped));
        if (c.saveMessage) runner.expectMessage(QString::fromUtf8(c.saveMessage));
        form->saveActionExecute();
        EXPECT_EQ(form->modalResult(), c.saveMessage ? mrNone : mrOk);
    }
}

// Enter on a deposit that leaves a balance moves to the save button, as the user sees it.
TEST_F(DeliveryEditor, EnterOnTheDepositMovesToSave) {
    auto form = newEditor();
    runner.expect<TDeliveryForm>([](TDeliveryForm& f) {
        EXPECT_EQ(f.focusWidget(), f.deposit) << "a new note opens on the deposit";
        f.deposit->setText(QStringLiteral("100"));
        QKeyEvent enter = saleTest::enterKey();
        f.depositKeyPress(enter);
        EXPECT_EQ(f.cash->text(), "200.00");
        EXPECT_EQ(f.focusWidget(), f.saveButton);
        f.saveActionExecute();
    });
    EXPECT_EQ(form->showModal(), mrOk);
}

// Every box of the note that takes a number or a code says which (numbergate.h), with every
// panel shown and the customer's digits-only phone numbers in it: the walk of the windows
// does not reach this one, which opens on a sale or a stored note.
TEST_F(DeliveryEditor, EveryBoxThatTakesANumberSaysWhatItIs) {
    auto form = newEditor();
    form->invoice->setText(QStringLiteral("4710000000011"));
    form->showDelivery(nullptr, customerRef);
    form->needInstall->setChecked(true);
    form->needInstallClick();
    form->deliveryPanel->show();
    form->show();
    EXPECT_EQ(form->telephone->text(), QStringLiteral("0212345678"));
    EXPECT_EQ(numbersWithoutKind(*form), QStringList{});
}

TEST_F(DeliveryEditor, SaveWithoutACategoryAsksForOne) {
    auto form = newEditor();
    form->category->setCurrentIndex(-1);
    runner.expectMessage(QStringLiteral("請先生送貨類別."));
    form->saveActionExecute();
    EXPECT_EQ(form->modalResult(), mrNone);
}

// The install time typed as hh:mm replaces the picker's time of day; anything else keeps it.
TEST_F(DeliveryEditor, InstallTimeReadAsHoursAndMinutesOnly) {
    struct Case {
        const char* typed;
        QTime stored;
    };
    const QTime picker(14, 30, 15);
    const Case cases[] = {{"09:30", QTime(9, 30)},
                          {"9:30", picker},
                          {"25:00", picker},
                          {"ab:cd", picker},
                          {"", picker}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        auto form = newEditor();
        form->needInstall->setChecked(true);
        form->needInstallClick();
        form->installDate->setDateTime(QDateTime(QDate(2026, 4, 1), picker));
        form->installTime->setText(QString::fromUtf8(c.typed));
        Delivery d;
        ASSERT_TRUE(form->fillDeliveryFromForm(d));
        EXPECT_EQ(momentOf(d.installDate), QDateTime(QDate(2026, 4, 1), c.stored));
    }
    // Unticked: no install date at all.
    auto form = newEditor();
    Delivery d;
    ASSERT_TRUE(form->fillDeliveryFromForm(d));
    EXPECT_EQ(d.installDate.stamp, deliveryNoInstallation);
}

// A stored install stamp of 0 leaves the box unticked; another shows its time of day.
TEST_F(DeliveryEditor, StoredInstallDateShown) {
    const auto ref = addNote({5, 100, 200, cashCategory});
    for (bool install : {false, true}) {
        SCOPED_TRACE(install);
        Delivery d = deliveryOf(ref);
        if (install) d.installDate = stampOf(QDateTime(QDate(2026, 3, 9), QTime(10, 45)));
        auto form = newEditor();
        form->showDelivery(&d, customerRef);
        EXPECT_EQ(form->needInstall->isChecked(), install);
        EXPECT_EQ(form->installPanel->isHidden(), !install);
        if (install) EXPECT_EQ(form->installTime->text(), "10:45");
    }
}

// Grid 0: a first opening stores the 9 columns' widths; stored widths of 4 or less hide.
TEST_F(DeliveryEditor, WidthsOfGridZero) {
    auto gridZeroRows = [] {
        int32_t type = gridSaleLines;
        dbQuery query("type=");
        query.add(type);
        dbCursor<ColWidth> widths;
        return widths.select(query);
    };
    {
        int32_t type = gridSaleLines;
        dbQuery query("type=");
        query.add(type);
        dbCursor<ColWidth> widths(dbAnyCursor::dbCursorForUpdate);
        if (widths.select(query) > 0) widths.removeSelection();
    }
    ASSERT_EQ(gridZeroRows(), 0);
    {
        auto form = newEditor();
        EXPECT_EQ(gridZeroRows(), 9);
    }
    struct Case {
        int stored;
        int shown;
    };
    const Case cases[] = {{0, 0}, {4, 0}, {5, 5}, {250, 250}};
    for (const Case& c : cases) {
        dbCursor<ColWidth> widths(dbAnyCursor::dbCursorForUpdate);
        ASSERT_GT(widths.select(), 0);
        for (ColWidth* w = widths.first(); w; w = widths.next())
            if (w->type == gridSaleLines && w->col == TDeliveryForm::colName) {
                w->width = int16_t(c.stored);
                widths.update();
            }
        auto form = newEditor();
        EXPECT_EQ(form->itemList->colWidth(TDeliveryForm::colName), c.shown) << c.stored;
    }
    EXPECT_EQ(gridZeroRows(), 9);
}

// The stored record through the window and back: amounts rounded for display keep their
// stored value unless typed over; nothing chosen is stored as none; the number must be a
// whole number that fits.
TEST_F(DeliveryEditor, NoteIntoAndOutOfTheWindow) {
    decimalLength = 0;
    auto ref = addNote({25, 200.4f, 99.6f, chequeCategory, defaultPeriod});
    Delivery stored = deliveryOf(ref);
    auto form = newEditor();
    form->showDelivery(&stored, customerRef);
    EXPECT_EQ(form->deposit->text(), "200");
    EXPECT_EQ(form->cash->text(), "100");
    EXPECT_EQ(form->totalAmount->text(), "300");
    EXPECT_EQ(form->category->currentText(), "支票");
    EXPECT_EQ(form->period->currentText(), QString::fromUtf8(defaultDeliveryPeriodName));

    Delivery back = stored;
    ASSERT_TRUE(form->fillDeliveryFromForm(back));
    EXPECT_FLOAT_EQ(back.deposit, 200.4f) << "an untouched box keeps the stored amount";
    EXPECT_FLOAT_EQ(back.cash, 99.6f);
    EXPECT_EQ(back.category, chequeCategory);
    EXPECT_EQ(back.period, defaultPeriod);

    form->category->setCurrentIndex(-1);
    form->period->setCurrentIndex(-1);
    form->deposit->setText(QStringLiteral("150"));
    ASSERT_TRUE(form->fillDeliveryFromForm(back));
    EXPECT_TRUE(back.category.isNull()) << "not the table's first category";
    EXPECT_TRUE(back.period.isNull());
    EXPECT_FLOAT_EQ(back.deposit, 150);

    for (const char* number : {"99999999999", "12a", "1.5"}) {
        form->id->setText(QString::fromUtf8(number));
        runner.expectMessage(QStringLiteral("送貨單編號錯誤."));
        Delivery untouched = stored;
        EXPECT_FALSE(form->fillDeliveryFromForm(untouched)) << number;
        EXPECT_EQ(untouched.id, 25);
    }
}

// Save writes the contact fields into the customer; cancel leaves it as stored.
TEST_F(DeliveryEditor, ContactFieldsWrittenOnSaveOnly) {
    for (bool save : {false, true}) {
        SCOPED_TRACE(save);
        auto form = newEditor();
        form->showDelivery(nullptr, customerRef);
        EXPECT_EQ(form->person->text(), "陳大文");
        form->person->setText(QStringLiteral("黃小姐"));
        if (save) {
            form->saveActionExecute();
            ASSERT_EQ(form->modalResult(), mrOk);
            Delivery d;
            ASSERT_TRUE(form->fillDeliveryFromForm(d));
        } else {
            form->cancelActionExecute();
            EXPECT_EQ(form->modalResult(), mrCancel);
        }
        EXPECT_EQ(fromRecord(customerOf(customerRef).person), save ? "黃小姐" : "陳大文");
        database.rollback();
    }
}

}  // namespace
