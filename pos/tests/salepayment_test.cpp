// The sale screen's payment: the amount received and the change with each number of
// decimals, the drawer and the pole display; sale categories with their surcharge and their
// maintenance refusals; the whole-sale percentage discount.
#include "salefixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "../../platform/tests/pseudoterminal.h"
#include "deviceports.h"
#include "discountspread.h"
#include "paymentcategoryform.h"
#include "salelineservices.h"
#include "siform.h"

using namespace saleTest;

namespace {

// Tests the sale screen's payment side: the received amount and the change, the cash drawer and
// pole display written to pseudo-terminals, sale categories with their surcharge ratio and their
// add, edit and delete dialogs, and the whole-sale percentage discount. SalePayment adds helpers
// that set a box and send Enter through its key handler, and helpers that insert and commit a
// category or a stored sale using one. ChangeShown runs one body per TotalRoad. It rings up 1300,
// receives 2000 for 700 change, takes one road that moves the total, and checks that the received
// box follows the new total with no change due. Dialogs and messages are queued on runner before
// the action that raises them.
class SalePayment : public SaleShop {
  protected:
    // The check and the change are worked out in receiveKeyPress, so the text is set first and
    // then Enter is sent through that handler.
    void receiveTyped(const QString& text) {
        screen->receive->setText(text);
        QKeyEvent enter = enterKey();
        screen->receiveKeyPress(enter);
    }
    // name and payMethod get the same text. ratio is the surcharge percentage, so 3 turns 1300
    // into 1339. The category is committed so that it is in the list when a screen opens.
    dbReference<SaleOrderCategory> addCategory(const char* name, double ratio, bool cash = false) {
        SaleOrderCategory c;
        c.name = texts.add(name);
        c.payMethod = texts.add(name);
        c.cash = cash;
        c.ratio = ratio;
        const auto ref = insert(c);
        database.commit();
        return ref;
    }
    // A stored (committed) sale of category, so that the category is in use.
    void storeSaleOf(dbReference<SaleOrderCategory> category) {
        // An id and empty texts are enough for the category to count as in use. No lines are
        // stored.
        SaleOrder sale;
        sale.id = 1;
        sale.category = category;
        sale.remark = sale.name = texts.add("");
        insert(sale);
        database.commit();
    }
    // Index 0 is the cash category the shop starts with, and later indexes follow the order in
    // which categories were added. The change handler is called directly, then Enter is sent.
    void chooseCategory(int index) {
        screen->category->setCurrentIndex(index);
        screen->categoryChange();
        QKeyEvent enter = enterKey();
        screen->categoryKeyPress(enter);
    }
    // The percentage is read in discountKeyPress.
    void discountTyped(const QString& percent) {
        screen->discount->setText(percent);
        QKeyEvent enter = enterKey();
        screen->discountKeyPress(enter);
    }
};

// The cashier takes 2000 for a cooker and a kettle (1300): change 700. Whatever then moves
// the total, the boxes agree again: the amount received is the new total and no change is due
// until 收取 is entered again.
class ChangeShown;
// One road that moves the total. name labels the test instance and its printed parameter, walk
// acts on the fixture and the screen, and total is the expected total text afterwards.
struct TotalRoad {
    const char* name;
    std::function<void(ChangeShown&, TSOForm&)> walk;
    const char* total;
};
// googletest calls this to print a parameter in failure messages, so only the name appears there.
void PrintTo(const TotalRoad& c, std::ostream* out) { *out << c.name; }

// The using declarations make these protected helpers public, so the walk lambdas, written at
// namespace scope in the instantiation, can call them.
class ChangeShown : public SalePayment, public ::testing::WithParamInterface<TotalRoad> {
  public:
    using SalePayment::chooseCategory;
    using SalePayment::discountTyped;
    using SalePayment::runner;
    using SalePayment::scan;
};

TEST_P(ChangeShown, FollowsEveryRoadThatMovesTheTotal) {
    installSaleLineServices();
    installDiscountSpreadServices();
    // 1000 + 300 = 1300, so receiving 2000 gives 700 change.
    addProduct({"4901234567894", 1000, 50, 400, 0, {}, 0, 0, 0, "日本製電飯煲連蒸籠及配件"});
    addProduct({"4907654321098", 300, 50, 120, 0, {}, 0, 0, 0, "不銹鋼電熱水壺"});
    // Index 1 with a ratio of 3 percent: 1300 × 1.03 = 1339.00 on the SurchargeCategory road.
    addCategory("信用卡", 3);
    {
        // A 10 percent member who never lapses: 1300 × 0.9 = 1170.00 on the MemberCustomer road.
        // The category and the customer are committed together.
        CustomerCategory members;
        members.name = texts.add("會員");
        members.initString = texts.add("M");
        members.discount = 10;
        members.expireDay = membershipNeverExpires;
        Customer c;
        c.id = texts.add("C001");
        c.name = texts.add("陳大文");
        c.category = insert(members);
        insert(c);
        database.commit();
    }
    open();
    scan(QStringLiteral("4901234567894"));
    scan(QStringLiteral("4907654321098"));
    receiveTyped(QStringLiteral("2000"));
    ASSERT_EQ(screen->change->text(), QStringLiteral("700.00"));

    // Every road changes the total. The receive box must drop back to the new total and the change
    // to 0, rather than keep 2000 and 700.
    GetParam().walk(*this, *screen);
    EXPECT_EQ(total(), QString::fromUtf8(GetParam().total));
    EXPECT_EQ(screen->receive->text(), total());
    EXPECT_EQ(screen->change->text(), QStringLiteral("0"));
    // 收取 again gives the change of the new total.
    receiveTyped(QStringLiteral("3000"));
    // For example, on LineAdded the total is 1300 + 1000 = 2300, so the change is 3000 − 2300 =
    // 700.
    EXPECT_DOUBLE_EQ(screen->change->text().toDouble(), 3000 - total().toDouble());
}

INSTANTIATE_TEST_SUITE_P(
    Roads, ChangeShown,
    ::testing::Values(
        TotalRoad{"LineAdded", [](ChangeShown& t, TSOForm&) { t.scan(QStringLiteral("4901234567894")); },
                  "2300.00"},
        TotalRoad{"LineRemoved",
                  [](ChangeShown& t, TSOForm& f) {
                      // Row 2 is the kettle, the second line. Removing it leaves 1000.00.
                      f.itemList->setRow(2);
                      t.runner.expectConfirm(QStringLiteral("刪除貨品 '不銹鋼電熱水壺' 嗎?"), true);
                      f.deleteItemButtonClick();
                  },
                  "1000.00"},
        TotalRoad{"LineChanged",
                  [](ChangeShown& t, TSOForm& f) {
                      // The kettle's quantity becomes 2 in the line dialog: 1000 + 2 × 300 =
                      // 1600.00.
                      f.itemList->setRow(2);
                      t.runner.expect<TSIForm>([](TSIForm& dialog) {
                          dialog.quantity->setText(QStringLiteral("2"));
                          dialog.YesAction->execute();
                      });
                      f.updateItemButtonClick();
                  },
                  "1600.00"},
        TotalRoad{"SurchargeCategory", [](ChangeShown& t, TSOForm&) { t.chooseCategory(1); },
                  "1339.00"},
        TotalRoad{"MemberCustomer",
                  [](ChangeShown&, TSOForm& f) {
                      f.customerId->setText(QStringLiteral("C001"));
                      QKeyEvent enter = enterKey();
                      f.customerIdKeyPress(enter);
                  },
                  "1170.00"},
        TotalRoad{"PercentageDiscount",
                  [](ChangeShown& t, TSOForm&) { t.discountTyped(QStringLiteral("20")); },
                  "1040.00"},
        TotalRoad{"DiscountAmount",
                  [](ChangeShown&, TSOForm& f) {
                      // Unlike the 20 percent road, which gives 1300 × 0.8 = 1040.00, this road
                      // takes an amount off the sale: 1300 − 100 = 1200.00.
                      f.discountPrice->setText(QStringLiteral("100"));
                      QKeyEvent enter = enterKey();
                      f.discountPriceKeyPress(enter);
                  },
                  "1200.00"}),
    [](const ::testing::TestParamInfo<TotalRoad>& info) { return std::string(info.param.name); });

TEST_F(SalePayment, ReceiveAndChangeWithEachNumberOfDecimals) {
    struct Case {
        int decimals;
        const char* total;
        const char* enough;
        const char* change;
        const char* tooLittle;
    };
    // 95.5 at 2, 1 and 0 decimals. At 0 it rounds to 96, so 100 leaves 4 and 95 is too little.
    const Case cases[] = {{2, "95.50", "100", "4.50", "95.40"},
                          {1, "95.5", "100", "4.5", "95.4"},
                          {0, "96", "100", "4", "95"}};
    addProduct({"A", 95.5f});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.decimals);
        decimalLength = c.decimals;
        open();
        scan(QStringLiteral("A"));
        EXPECT_EQ(total(), QLatin1String(c.total));
        receiveTyped(QLatin1String(c.enough));
        EXPECT_EQ(screen->change->text(), QLatin1String(c.change));
        // The received box is reformatted to the current number of decimals.
        EXPECT_EQ(screen->receive->text(), saleText::amount(100));

        runner.expectMessage(QStringLiteral("收取不能少於總額."));
        // Too little is refused, and the box goes back to the total.
        receiveTyped(QLatin1String(c.tooLittle));
        EXPECT_EQ(screen->receive->text(), QLatin1String(c.total));

        // Letters are no amount at all, which is not the same as too little.
        for (const char* typed : {"abc", "12元", "1.2.3"}) {
            runner.expectMessage(QStringLiteral("收取金額錯誤."));
            receiveTyped(QString::fromUtf8(typed));
            EXPECT_EQ(screen->receive->text(), QLatin1String(c.total)) << typed;
        }

        // A lone + puts the total back with no change due. A number followed by + is taken as that
        // amount.
        receiveTyped(QStringLiteral("+"));
        EXPECT_EQ(screen->receive->text(), QLatin1String(c.total));
        EXPECT_EQ(screen->change->text(), QStringLiteral("0"));
        receiveTyped(QStringLiteral("200+"));
        EXPECT_EQ(screen->receive->text(), saleText::amount(200));
        // Rollback and reset, so the next case starts with no line and a new screen at its own
        // decimals.
        database.rollback();
        screen.reset();
    }
}

TEST_F(SalePayment, PaymentOpensTheDrawerAndShowsTheChangeOnThePoleDisplay) {
    PseudoTerminal drawer;
    PseudoTerminal display;
    ASSERT_TRUE(drawer.ready() && display.ready());
    // setDevicePath maps COM1 and COM2 to the two slave paths, so the drawer and display bytes
    // land where the test can read them. Each written() returns what arrived since the previous
    // read, as the empty drawer read below shows.
    setDevicePath("COM1", drawer.slavePath());
    setDevicePath("COM2", display.slavePath());
    addProduct({"A", 95.5f});
    changeSetting([](Setting& s) {
        // The drawer goes on COM1 and the display on the next port, COM2, matching the paths
        // mapped above.
        s.cashier_port = drawerCom1;
        s.display_port = displayCom1 + 1;
    });
    open();
    EXPECT_EQ(display.written(), "\x1bs1\x1bQA 0\r");
    scan(QStringLiteral("A"));
    EXPECT_EQ(display.written(), "\x1bs1\x1bQA 95.50\r");
    scan(QString());  // Enter on the empty box: the total, lamp 2
    EXPECT_EQ(display.written(), "\x1bs2\x1bQA 95.50\r");
    // A sufficient payment opens the drawer and puts the change, 100 − 95.50 = 4.50, on the
    // display.
    receiveTyped(QStringLiteral("100"));
    EXPECT_EQ(drawer.written(), "\x07");
    EXPECT_EQ(display.written(), "\x1bs4\x1bQA 4.50\r");

    // A shop that opens the drawer after saving does not open it at payment.
    screen->saveOpenDrawer = true;
    receiveTyped(QStringLiteral("100"));
    EXPECT_EQ(drawer.written(), "");
    // Both mappings are cleared so that later tests write nothing to these terminals.
    setDevicePath("COM1", "");
    setDevicePath("COM2", "");
}

TEST_F(SalePayment, SurchargeRaisesEachLineOnceAndACategoryWithoutOneBringsThePricesBack) {
    addCategory("Visa", 3);
    addCategory("Master", 5);
    // Three A on a tier of 3 for 100 give a total of 100. Visa at 3 percent makes it 102.90,
    // stored per unit as 34.30.
    addProduct({"A", 50, 100, 0, 0, {{3, 100}}});
    open();
    scan(QStringLiteral("A"), QStringLiteral("3"));
    EXPECT_EQ(total(), QStringLiteral("100.00"));

    chooseCategory(1);
    EXPECT_NEAR(lineOf(1).price, 34.30, 1e-5);
    EXPECT_EQ(cell(7, 1), QStringLiteral("102.90"));
    // While the surcharge applies, column 8 shows the pre-surcharge 100.00 with a # mark.
    EXPECT_EQ(cell(8, 1), QStringLiteral("#100.00"));
    EXPECT_EQ(total(), QStringLiteral("102.90"));
    EXPECT_EQ(screen->receive->text(), QStringLiteral("102.90"));
    // Choosing a category also switches to the customer page.
    EXPECT_EQ(screen->PageControl1->currentIndex(), TSOForm::pageCustomer);

    chooseCategory(2);  // a line already surcharged keeps its price
    EXPECT_NEAR(lineOf(1).price, 34.30, 1e-5);

    chooseCategory(0);  // "現金", ratio 0: the shown and the stored price both come back
    EXPECT_EQ(cell(8, 1), QStringLiteral("100.00"));
    EXPECT_EQ(cell(7, 1), QStringLiteral("100.00"));
    EXPECT_EQ(total(), QStringLiteral("100.00"));
    // Compared as 3 × price within a tolerance, because 100/3 per unit does not come out exact.
    EXPECT_NEAR(lineOf(1).price * 3, 100, 1e-4);
}

TEST_F(SalePayment, KeysTwoAndEightStepThroughTheCategoriesWithoutTheSurcharge) {
    addCategory("Visa", 3);
    addProduct({"A", 10});
    open();
    scan(QStringLiteral("A"));
    QKeyEvent two(QEvent::KeyPress, Qt::Key_2, Qt::NoModifier, QStringLiteral("2"));
    QKeyEvent eight(QEvent::KeyPress, Qt::Key_8, Qt::NoModifier, QStringLiteral("8"));
    // Key 2 moves down the list and 8 moves up, and the handler returns true for both. Stepping
    // this way does not apply Visa's 3 percent, so the total stays 10.00 rather than 10.30.
    EXPECT_TRUE(screen->categoryKeyPress(two));
    EXPECT_EQ(screen->category->currentIndex(), 1);
    EXPECT_EQ(screen->payMethod->text(), QStringLiteral("Visa"));
    EXPECT_TRUE(screen->categoryKeyPress(two));  // at the last item nothing happens
    EXPECT_EQ(screen->category->currentIndex(), 1);
    EXPECT_EQ(total(), QStringLiteral("10.00"));
    EXPECT_TRUE(screen->categoryKeyPress(eight));
    EXPECT_EQ(screen->category->currentIndex(), 0);
    EXPECT_EQ(screen->payMethod->text(), QStringLiteral("現金"));
}

TEST_F(SalePayment, PercentageDiscountRepricesListPriceLinesOnly) {
    addProduct({"A", 50});
    addProduct({"B", 120.35f});
    // C lists at 10, and 10 percent off would be 9.00, under the 9.5 that the line keeps.
    addProduct({"C", 10, 100, 0, 9.5f});
    addProduct({"H", 20});
    open();
    for (const char* code : {"A", "B", "C", "H"}) scan(QLatin1String(code));
    // H was priced by hand: its column 8 no longer matches column 6.
    screen->itemList->setCell(8, 4, QStringLiteral("18.00"));
    // 10 percent off: A goes from 50 to 45 and B from 120.35 to the checked 108.30. H keeps 20.
    discountTyped(QStringLiteral("10"));
    EXPECT_FLOAT_EQ(lineOf(1).price, 45);
    EXPECT_NEAR(lineOf(2).price, 108.30, 1e-5);
    EXPECT_FLOAT_EQ(lineOf(3).price, 9.5f);  // 9.00 is below the minimum price
    EXPECT_FLOAT_EQ(lineOf(4).price, 20);
    EXPECT_EQ(total(), QStringLiteral("182.80"));  // 45 + 108.30 + 9.50 + 20.00

    runner.expectMessage(QStringLiteral("折扣比例錯誤."));
    // Letters are refused and the prices stay as they were.
    discountTyped(QStringLiteral("abc"));
    EXPECT_EQ(total(), QStringLiteral("182.80"));

    // More than the whole price off would pay the customer for each line: refused, and no
    // product is priced by it.
    runner.expectMessage(QStringLiteral("折扣比例錯誤."));
    discountTyped(QStringLiteral("150"));
    EXPECT_EQ(total(), QStringLiteral("182.80"));
    EXPECT_FLOAT_EQ(lineOf(1).price, 45);
    runner.expectMessage(QStringLiteral("折扣比例錯誤."));
    // The next scan is refused with the same message and adds no fifth line, so the total is
    // unchanged.
    scan(QStringLiteral("A"));
    EXPECT_EQ(screen->lineCount(), 4);
    EXPECT_EQ(total(), QStringLiteral("182.80"));
}

TEST_F(SalePayment, CategoriesAreMaintainedOnlyWhileNoSaleIsPending) {
    addProduct({"A", 10});
    open();
    // A name with a quote is a bound value like any other.
    runner.expect<TPaymentCategoryForm>([](TPaymentCategoryForm& dialog) {
        EXPECT_EQ(dialog.method->text(), QStringLiteral("收款方式"));
        EXPECT_FALSE(dialog.ratioPanel->isHidden());
        dialog.name->setText(QStringLiteral("O'Card"));
        dialog.payMethod->setText(QStringLiteral("信用卡"));
        dialog.cash->setChecked(false);
        dialog.ratio->setText(QStringLiteral("2.5"));
        dialog.uSaveClick();
    });
    // The new category is committed at once, selected, and its pay method shown. categoriesChanged
    // records that the list changed.
    screen->addCatClick();
    ASSERT_EQ(screen->category->count(), 2);
    EXPECT_EQ(screen->category->currentIndex(), 1);
    EXPECT_EQ(screen->payMethod->text(), QStringLiteral("信用卡"));
    EXPECT_TRUE(screen->categoriesChanged);
    database.rollback();  // committed at once: a rollback keeps it
    // Two: the starting cash category and the new one.
    EXPECT_EQ(countOf<SaleOrderCategory>(), 2);

    // A name taken is refused and the dialog comes back.
    runner.expect<TPaymentCategoryForm>([&](TPaymentCategoryForm& dialog) {
        runner.expectMessage(QStringLiteral("這類別已存在."));
        dialog.name->setText(QStringLiteral("現金"));
        dialog.uSaveClick();
    });
    runner.expect<TPaymentCategoryForm>([](TPaymentCategoryForm& dialog) {
        EXPECT_EQ(dialog.name->text(), QStringLiteral("現金"));
        dialog.setModalResult(mrCancel);
    });
    screen->addCatClick();
    EXPECT_EQ(countOf<SaleOrderCategory>(), 2);

    scan(QStringLiteral("A"));
    // With a line pending, add, edit and delete are each refused before any dialog opens, so the
    // uncommitted line is never committed along with a category.
    for (auto click : {&TSOForm::addCatClick, &TSOForm::editCatClick, &TSOForm::deleteCatClick}) {
        runner.expectMessage(QStringLiteral("銷售中不能用此功能."));
        (screen.get()->*click)();
    }
    EXPECT_EQ(screen->lineCount(), 1);
    EXPECT_EQ(countOf<SaleItem>(), 1);  // nothing was committed with the categories
    // The line was never committed, so the rollback removes it.
    database.rollback();
    EXPECT_EQ(countOf<SaleItem>(), 0);
}

TEST_F(SalePayment, CategoryOfAStoredSaleIsNotDeleted) {
    // A committed sale uses Visa at ratio 0, so the delete is refused after the confirmation.
    storeSaleOf(addCategory("Visa", 0));
    open();
    screen->category->setCurrentIndex(1);
    runner.expectConfirm(QStringLiteral("刪除這個類別?"), true);
    runner.expectMessage(QStringLiteral("還有銷售貨品使用這類別, 不能刪除."));
    screen->deleteCatClick();
    EXPECT_EQ(countOf<SaleOrderCategory>(), 2);

    // At index -1 no category is selected, and both delete and edit are refused before any dialog
    // opens.
    screen->category->setCurrentIndex(-1);
    runner.expectMessage(QStringLiteral("請先選擇要刪除的類別."));
    screen->deleteCatClick();
    runner.expectMessage(QStringLiteral("請先選擇要更改的類別."));
    screen->editCatClick();

    // An unused one goes, and the list starts again at the first.
    addCategory("Master", 0);
    // The screen is reopened so that its list holds Master at index 2.
    screen.reset();
    open();
    screen->category->setCurrentIndex(2);
    runner.expectConfirm(QStringLiteral("刪除這個類別?"), true);
    screen->deleteCatClick();
    EXPECT_EQ(screen->category->count(), 2);
    EXPECT_EQ(screen->category->currentIndex(), 0);
    // The deletion was committed: after the rollback, cash and Visa remain.
    database.rollback();
    EXPECT_EQ(countOf<SaleOrderCategory>(), 2);
}

// A stored sale moved the drawer by its category's flag as it was; its void reads the flag
// again, so the flag of a category in use stays. Other values still change.
TEST_F(SalePayment, CashFlagOfACategoryInUseStays) {
    // Visa starts as non-cash and is then used by a stored sale.
    const auto used = addCategory("Visa", 0);
    storeSaleOf(used);
    open();
    screen->category->setCurrentIndex(1);
    // Checking cash on a category in use is refused, and the dialog comes back with the other
    // edits kept. The second pass saves with cash unchecked.
    runner.expect<TPaymentCategoryForm>([&](TPaymentCategoryForm& dialog) {
        EXPECT_FALSE(dialog.cash->isChecked());
        dialog.payMethod->setText(QStringLiteral("信用卡"));
        dialog.cash->setChecked(true);
        runner.expectMessage(QStringLiteral("還有銷售貨品使用這類別, 不能更改現金類別."));
        dialog.uSaveClick();
    });
    runner.expect<TPaymentCategoryForm>([](TPaymentCategoryForm& dialog) {
        EXPECT_EQ(dialog.payMethod->text(), QStringLiteral("信用卡"));
        dialog.cash->setChecked(false);
        dialog.uSaveClick();
    });
    screen->editCatClick();
    dbCursor<SaleOrderCategory> categories;
    // Stored values: cash is still false and the new pay method is kept.
    EXPECT_FALSE(categories.at(used)->cash);
    EXPECT_STREQ(categories.at(used)->payMethod, "信用卡");
    database.rollback();
}

TEST_F(SalePayment, EditingACategoryStoresItsNewValues) {
    open();
    // With no category added, the dialog edits the starting cash category. Its pay method and
    // ratio change while its cash flag stays set.
    runner.expect<TPaymentCategoryForm>([](TPaymentCategoryForm& dialog) {
        EXPECT_EQ(dialog.name->text(), QStringLiteral("現金"));
        EXPECT_TRUE(dialog.cash->isChecked());
        dialog.payMethod->setText(QStringLiteral("港幣現金"));
        dialog.ratio->setText(QStringLiteral("1"));
        dialog.uSaveClick();
    });
    screen->editCatClick();
    // The rollback shows that the edit was committed.
    database.rollback();
    dbCursor<SaleOrderCategory> categories;
    ASSERT_EQ(categories.select(), 1);
    EXPECT_STREQ(categories.get()->payMethod, "港幣現金");
    EXPECT_DOUBLE_EQ(categories.get()->ratio, 1);
    EXPECT_TRUE(categories.get()->cash);
}

}  // namespace
