// The product card driven headless through the modal runner over a real database: the save's
// and the read's rules and messages as a table, the quantity breaks added, refused and removed
// (their records written in the open transaction, so a rollback brings a removed one back),
// the category and unit commands with names as bound values, and a stored product read back
// through the card unchanged.
#include "storefixture.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <functional>

#include "categoryform.h"
#include "imageform.h"
#include "labelwindow.h"
#include "productform.h"
#include "ui/action.h"
#include "ui/controls.h"
#include "ui/filedialogs.h"
#include "ui/stringgridview.h"

namespace {

// Two categories and two units, one of each with an apostrophe in its name, committed before every
// test; the current employee is cleared.
class ProductFormTest : public StoreTest {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        ProductCategory drinks;
        drinks.name = text("飲品");
        drinks.initString = text("A");
        // Prefix A with count 7 is where the proposed code A7 in the tests comes from.
        drinks.count = 7;
        drink = insert(drinks);
        ProductCategory quoted;
        quoted.name = text("Mary's");
        quoted.initString = text("M");
        insert(quoted);
        Unit box;
        box.name = text("盒");
        boxUnit = insert(box);
        Unit bottle;
        bottle.name = text("O'Neil");
        insert(bottle);
        database.commit();
        currentEmployee = dbReference<Employee>();
    }
    void TearDown() override {
        // Cleared, so a capture set by one test does not stay for the next.
        setLabelWindowOpener(nullptr);
        StoreTest::TearDown();
    }

    // Sets inputPrice on the settings record the cursor selects, inside the open transaction; with
    // it on, the save refuses a purchase or sale price typed as 0.
    void setInputPrice(bool on) {
        dbCursor<Setting> settings(dbAnyCursor::dbCursorForUpdate);
        settings.select();
        settings.get()->inputPrice = on;
        settings.update();
    }

    // A card filled as a user would fill a new product of the first category.
    void fillValid(TProductForm& card) {
        card.category->setCurrentIndex(card.category->findText("飲品"));
        // Called directly after the index change; it fills the code from the category, A7 here.
        card.categoryChange();
        // A sale price is needed: with an empty one readProduct refuses the card.
        card.salePrice->setText("12.5");
    }

    // Presses "儲存 F4" on the card shown modally; the result of showModal.
    ModalResult save(TProductForm& card) {
        // F4 is the save key; the card closes with OK only if the save accepts it.
        runner.expect<TProductForm>([](TProductForm& form) { QTest::keyClick(&form, Qt::Key_F4); });
        return card.showModal();
    }

    // A refusal fails the test, not the call; the record then comes back as default-constructed.
    Product readBack(TProductForm& card) {
        Product p;
        EXPECT_TRUE(card.readProduct(p));
        return p;
    }

    dbReference<ProductCategory> drink;
    dbReference<Unit> boxUnit;
};

TEST_F(ProductFormTest, ANewCardAndTheCodeProposedByItsCategory) {
    TProductForm card(nullptr);
    EXPECT_EQ(card.windowTitle(), "貨品表格");
    // Categories are ordered by name, so Mary's comes before 飲品. A new card has no category
    // chosen, while the unit box starts at its first unit.
    EXPECT_EQ(card.category->count(), 2);
    EXPECT_EQ(card.category->itemText(0), "Mary's") << "ordered by name";
    EXPECT_EQ(card.category->currentIndex(), -1);
    EXPECT_EQ(card.unit->currentIndex(), 0);
    EXPECT_EQ(card.unit->currentText(), "盒") << "units in row order";
    EXPECT_TRUE(card.canSale->isChecked());
    EXPECT_EQ(card.poDate->dateTime(), env.clock);
    // The quantity-break grid holds only its fixed heading row, with nothing selected.
    EXPECT_EQ(card.grid->grid().rowCount(), 1);
    EXPECT_EQ(card.grid->grid().fixedRows(), 1);
    EXPECT_TRUE(card.grid->grid().selection().isEmpty());

    card.name->setText("綠茶");
    card.category->setCurrentIndex(card.category->findText("飲品"));
    card.categoryChange();
    // 飲品 with prefix A and count 7 proposes A7.
    EXPECT_EQ(card.id->text(), "A7");
    EXPECT_EQ(card.barcode->text(), "A7") << "an empty barcode takes the code";
    EXPECT_EQ(card.name->text(), "綠茶") << "a typed name stays";
}

// A screen reader (and a test driving the card from outside) finds each box by its caption,
// the code and unit boxes by the captions the shop gave them.
TEST_F(ProductFormTest, BoxesCarryTheirCaptionsAsNames) {
    TProductForm card(nullptr);
    // The caption is set with a colon, and the code box must still be found under 貨號 without it.
    card.productID->setText("貨號:");
    runner.expect<TProductForm>([](TProductForm& form) {
        const std::pair<const char*, QWidget*> boxes[] = {
            {"類別", form.category}, {"貨號", form.id},           {"名稱", form.name},
            {"形容", form.description}, {"售價", form.salePrice}, {"條碼", form.barcode},
            {"期初存量", form.initStock}, {"最低銷售價格", form.minPrice},
            {"備註", form.remark},     {"最近銷售", form.saleDate}};
        for (const auto& [caption, box] : boxes)
            EXPECT_EQ(boxLabelled(form, QString::fromUtf8(caption)), box) << caption;
        // Cancel ends the modal session, so showModal returns.
        form.cancelAction->execute();
    });
    card.showModal();
}

// Each row: what is typed on a valid card, then the save's message (empty: it closes with OK),
// then readProduct's message (empty: it fills the record).
struct RuleCase {
    const char* what;
    std::function<void(TProductForm&)> type;
    bool inputPrice;
    QString saveMessage;
    QString readMessage;
};

TEST_F(ProductFormTest, SaveAndReadRulesAndTheirMessages) {
    // Save messages come from the checks made on F4; read messages come only from readProduct. A
    // typed 0 is refused when inputPrice is on but 0.0 passes, and 1e39 parses yet becomes
    // infinite as a 4-byte float (max about 3.4e38), so it is refused only on read.
    const std::vector<RuleCase> cases = {
        {"valid", [](TProductForm&) {}, false, "", ""},
        {"name of blanks", [](TProductForm& c) { c.name->setText(" \t "); }, false, "名稱錯誤", ""},
        {"name after blanks", [](TProductForm& c) { c.name->setText("  茶"); }, false, "", ""},
        {"id of blanks", [](TProductForm& c) { c.id->setText("   "); }, false, "編號錯誤", ""},
        {"id leaving the image folder", [](TProductForm& c) { c.id->setText("../x"); }, false,
         "編號不能含有 / \\ .. 或控制字元.", ""},
        {"id naming a subfolder", [](TProductForm& c) { c.id->setText("a/b"); }, false,
         "編號不能含有 / \\ .. 或控制字元.", ""},
        {"id with a backslash", [](TProductForm& c) { c.id->setText("a\\b"); }, false,
         "編號不能含有 / \\ .. 或控制字元.", ""},
        {"id with a control character", [](TProductForm& c) { c.id->setText("a\x01b"); }, false,
         "編號不能含有 / \\ .. 或控制字元.", ""},
        {"id with a single dot", [](TProductForm& c) { c.id->setText("A.1"); }, false, "", ""},
        {"no category", [](TProductForm& c) { c.category->setCurrentIndex(-1); }, false,
         "類別錯誤", ""},
        {"no unit", [](TProductForm& c) { c.unit->setCurrentIndex(-1); }, false, "單位錯誤.", ""},
        {"purchase 0 asked", [](TProductForm& c) { c.purchasePrice->setText("0"); }, true,
         "必需輸入採購價.", ""},
        {"sale 0 asked",
         [](TProductForm& c) {
             c.purchasePrice->setText("3");
             c.salePrice->setText("0");
         },
         true, "必需輸入售價.", ""},
        {"0.0 passes",
         [](TProductForm& c) {
             c.purchasePrice->setText("0.0");
             c.salePrice->setText("0.0");
         },
         true, "", ""},
        {"empty sale price", [](TProductForm& c) { c.salePrice->setText(""); }, false, "",
         "銷售價格錯誤."},
        {"gold price", [](TProductForm& c) { c.price1->setText("1.2.3"); }, false, "",
         "銷售價格錯誤."},
        {"purchase price", [](TProductForm& c) { c.purchasePrice->setText("abc"); }, false, "",
         "採購價格錯誤."},
        {"too large for the record", [](TProductForm& c) { c.price3->setText("1e300"); }, false,
         "", "銷售價格錯誤."},
        {"infinite once stored", [](TProductForm& c) { c.purchasePrice->setText("1e39"); }, false,
         "", "採購價格錯誤."},
        {"beyond what the screen shows", [](TProductForm& c) { c.minPrice->setText("2e9"); }, false,
         "", "最低銷售價格錯誤."},
        {"minimum stock", [](TProductForm& c) { c.bound->setText("x"); }, false, "", "最低存量錯誤."},
        {"commission", [](TProductForm& c) { c.commission->setText(""); }, false, "",
         "利潤佣金錯誤."},
    };
    for (const RuleCase& rule : cases) {
        SCOPED_TRACE(rule.what);
        // Each case gets its own setting and a fresh card on a valid fill, so no case depends on
        // another; all writes are rolled back at the end.
        setInputPrice(rule.inputPrice);
        TProductForm card(nullptr);
        fillValid(card);
        rule.type(card);
        if (!rule.saveMessage.isEmpty()) runner.expectMessage(rule.saveMessage);
        EXPECT_EQ(save(card), rule.saveMessage.isEmpty() ? mrOk : mrNone);
        // A refused save leaves the card open with mrNone, and readProduct is not reached.
        if (!rule.saveMessage.isEmpty()) continue;
        Product p;
        // A marker name: a refused read must leave it in the record.
        p.name = text("before");
        if (!rule.readMessage.isEmpty()) runner.expectMessage(rule.readMessage);
        EXPECT_EQ(card.readProduct(p), rule.readMessage.isEmpty());
        if (!rule.readMessage.isEmpty()) {
            EXPECT_STREQ(p.name, "before") << "untouched";
        }
    }
    database.rollback();
}

// After each refused save, focus lands in the price the message asked for; Escape then cancels the
// card.
TEST_F(ProductFormTest, SaveFocusesThePriceItAsksFor) {
    setInputPrice(true);
    TProductForm card(nullptr);
    fillValid(card);
    card.purchasePrice->setText("0");
    runner.expect<TProductForm>([&](TProductForm& form) {
        runner.expectMessage("必需輸入採購價.");
        QTest::keyClick(&form, Qt::Key_F4);
        EXPECT_EQ(form.focusWidget(), form.purchasePrice);
        form.purchasePrice->setText("2");
        form.salePrice->setText("0");
        runner.expectMessage("必需輸入售價.");
        QTest::keyClick(&form, Qt::Key_F4);
        EXPECT_EQ(form.focusWidget(), form.salePrice);
        QTest::keyClick(&form, Qt::Key_Escape);
    });
    EXPECT_EQ(card.showModal(), mrCancel);
    database.rollback();
}

TEST_F(ProductFormTest, QuantityBreaksAreAddedRefusedAndRemovedInTheOpenTransaction) {
    TProductForm card(nullptr);
    fillValid(card);
    StringGrid& g = card.grid->grid();
    auto typeBreak = [&](const char* q, const char* p, const QString& message = {}) {
        card.quantity->setText(q);
        card.price->setText(p);
        // A refusal message is registered before Enter, so the runner can answer it.
        if (!message.isEmpty()) runner.expectMessage(message);
        QTest::keyClick(card.price, Qt::Key_Return);  // Enter in the price adds the break
    };
    typeBreak("5", "40");
    ASSERT_EQ(g.rowCount(), 2);
    EXPECT_EQ(g.fixedRows(), 1);
    // Column 0 holds the break's record id; the quantity shows as 5 and the price as 40.00.
    EXPECT_EQ(g.rowCells(1).mid(1), QStringList({"5", "40.00"}));
    // Focus goes back to the quantity, ready for the next break.
    EXPECT_EQ(card.focusWidget(), card.quantity);

    // 5.004 shows as 5.00 and clashes with the break at 5, while 0.004 counts as no quantity; a
    // price that is no number still gets the quantity message.
    const struct {
        const char *q, *p, *message;
    } refused[] = {
        {"5.004", "30", "這數量的折扣已存在."}, {"", "30", "數量錯誤."},
        {"x", "30", "數量錯誤."},             {"6", "y", "數量錯誤."},
        {"0.004", "30", "數量錯誤."},         {"-2", "30", "數量錯誤."},
        {"6", "0", "金額錯誤."},              {"6", "-1", "金額錯誤."},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.q);
        typeBreak(r.q, r.p, r.message);
        EXPECT_EQ(g.rowCount(), 2);
    }
    // 5.006 is accepted and shows as 5.01, which is no clash with 5.
    typeBreak("5.006", "39");
    typeBreak("10", "75");
    ASSERT_EQ(g.rowCount(), 4);
    EXPECT_EQ(g.cell(1, 2), "5.01");
    // Written in the transaction the caller keeps open.
    const dbReference<Discount> second(g.cell(0, 2).toUInt());
    {
        dbCursor<Discount> breaks;
        // The record keeps the typed 5.006, not the shown 5.01.
        EXPECT_FLOAT_EQ(breaks.at(second)->quantity, 5.006f);
        EXPECT_FLOAT_EQ(breaks.get()->price, 39.0f);
    }

    // Row 2 is the 5.01 break.
    g.setRow(2);
    runner.expectConfirm("刪減特別折扣數量 '5.01' 價格 '39.00' 嗎?", false);
    card.removeDiscountButtonClick();
    EXPECT_EQ(g.rowCount(), 4);
    runner.expectConfirm("刪減特別折扣數量 '5.01' 價格 '39.00' 嗎?", true);
    card.removeDiscountButtonClick();
    EXPECT_EQ(g.rowCount(), 3);
    EXPECT_EQ(g.cell(1, 2), "10");
    // The record is deleted and the break at 10 moves up to row 2.
    EXPECT_FALSE(database.isLiveRecordId(second.objectId()));

    // readProduct lists the remaining breaks in grid order, by the record ids in column 0.
    Product p = readBack(card);
    ASSERT_EQ(p.discounts.length(), 2u);
    EXPECT_EQ(p.discounts[0].objectId(), g.cell(0, 1).toUInt());
    EXPECT_EQ(p.discounts[1].objectId(), g.cell(0, 2).toUInt());
    p.unit = boxUnit;
    const dbReference<Product> stored = insert(p);
    database.commit();

    // Remove a break and cancel: the caller's rollback brings it back, and so does the card.
    {
        dbCursor<Product> products;
        const Product shown = *products.at(stored);
        TProductForm again(nullptr);
        again.showProduct(shown);
        ASSERT_EQ(again.grid->grid().rowCount(), 3);
        again.grid->grid().setRow(1);
        runner.expectConfirm("刪減特別折扣數量 '5' 價格 '40.00' 嗎?", true);
        again.removeDiscountButtonClick();
        // This rollback undoes the card's delete, so the third card sees both breaks again.
        database.rollback();
    }
    dbCursor<Product> products;
    const Product shown = *products.at(stored);
    TProductForm third(nullptr);
    third.showProduct(shown);
    // The heading and both breaks.
    EXPECT_EQ(third.grid->grid().rowCount(), 3);

    // A break whose record is gone is neither shown nor kept.
    {
        dbCursor<Discount> breaks(dbAnyCursor::dbCursorForUpdate);
        // The first break's record is removed while the product still refers to it.
        breaks.at(shown.discounts[0]);
        breaks.remove();
    }
    TProductForm fourth(nullptr);
    fourth.showProduct(shown);
    EXPECT_EQ(fourth.grid->grid().rowCount(), 2);
    // The missing break is dropped both from the grid and from the record that is read back.
    EXPECT_EQ(readBack(fourth).discounts.length(), 1u);
    database.rollback();
    EXPECT_TRUE(fileConsistent());
}

TEST_F(ProductFormTest, UnitsByNameAsBoundValues) {
    TProductForm card(nullptr);
    // An existing name is refused with a message; a name holding quotes is stored as typed,
    // appended and chosen.
    runner.expectInput("請輸入新單位:", QString("O'Neil"));
    runner.expectMessage("單位已存在.");
    card.addUnitClick();
    runner.expectInput("請輸入新單位:", QString("x' or name<>'x"));
    card.addUnitClick();
    EXPECT_EQ(card.unit->count(), 3);
    EXPECT_EQ(card.unit->currentText(), "x' or name<>'x") << "appended and chosen";

    card.unit->setCurrentIndex(0);
    // Renaming to an existing unit gives a message and asks again; the second answer is taken, and
    // the unit keeps its place and stays chosen.
    runner.expectInput("請輸入單位:", QString("O'Neil"));
    runner.expectMessage("這單位已存在.");
    runner.expectInput("請輸入單位:", QString("箱"));
    card.editUnitClick();
    EXPECT_EQ(card.unit->itemText(0), "箱");
    EXPECT_EQ(card.unit->currentIndex(), 0);

    // A product uses 箱 (the unit renamed): it stays.
    Product p;
    p.unit = boxUnit;
    p.name = text("茶");
    // Inserted without a commit; the delete check below still sees it.
    insert(p);
    runner.expectConfirm("刪除這個單位?", true);
    runner.expectMessage("有貨品用這個單位, 所以不能刪除.");
    card.deleteUnitClick();
    EXPECT_EQ(card.unit->count(), 3);

    // Index 1 is O'Neil; after its delete the first unit is chosen.
    card.unit->setCurrentIndex(1);
    runner.expectConfirm("刪除這個單位?", true);
    runner.expectMessage("單位'O'Neil'己被刪除.");
    card.deleteUnitClick();
    EXPECT_EQ(card.unit->count(), 2);
    EXPECT_EQ(card.unit->currentIndex(), 0);

    card.unit->setCurrentIndex(-1);
    // With no unit chosen, both delete and rename answer with a message before asking anything.
    runner.expectMessage("請先選擇要刪除的單位.");
    card.deleteUnitClick();
    runner.expectMessage("請先選擇要更改的單位.");
    card.editUnitClick();
    database.rollback();
}

TEST_F(ProductFormTest, CategoriesThroughTheDialog) {
    TProductForm card(nullptr);
    runner.expect<TCategoryForm>([](TCategoryForm& form) {
        form.name->setText("Mary's");
        QTest::mouseClick(form.BitBtn1, Qt::LeftButton);
    });
    // The dialog refuses the existing name and is shown again with the text left as it was.
    runner.expectMessage("這類別已存在.");
    runner.expect<TCategoryForm>([](TCategoryForm& form) {
        EXPECT_EQ(form.name->text(), "Mary's") << "back as it was left";
        form.name->setText("Bob's");
        form.initString->setText("B");
        form.count->setText("3");
        QTest::mouseClick(form.BitBtn1, Qt::LeftButton);
    });
    card.name->setText("old");
    card.addCatClick();
    // Adding Bob's with prefix B and count 3 chooses it and proposes B3, replacing the typed name.
    EXPECT_TRUE(card.categoriesChanged);
    EXPECT_EQ(card.category->currentText(), "Bob's");
    EXPECT_EQ(card.id->text(), "B3");
    EXPECT_EQ(card.name->text(), "B3") << "emptied, then proposed";

    // Renamed so that it sorts first: the renamed category stays chosen.
    card.category->setCurrentIndex(card.category->findText("飲品"));
    runner.expect<TCategoryForm>([](TCategoryForm& form) {
        form.name->setText("Aa's drinks");
        QTest::mouseClick(form.BitBtn1, Qt::LeftButton);
    });
    card.editCatClick();
    EXPECT_EQ(card.category->currentText(), "Aa's drinks");

    // A product in the renamed 飲品 category keeps it from being deleted.
    Product p;
    p.category = drink;
    p.name = text("茶");
    insert(p);
    runner.expectConfirm("刪除這個類別?", true);
    runner.expectMessage("還有貨品使用這類別, 不能刪除.");
    card.deleteCatClick();
    EXPECT_EQ(card.category->count(), 3);

    card.category->setCurrentIndex(card.category->findText("Mary's"));
    runner.expectConfirm("刪除這個類別?", true);
    card.deleteCatClick();
    EXPECT_EQ(card.category->count(), 2);
    EXPECT_EQ(card.category->currentIndex(), 0) << "the first chosen again";
    // The rollback undoes the add, the rename and the delete, leaving the two categories from
    // SetUp.
    database.rollback();
    EXPECT_EQ(countOf<ProductCategory>(), 2);
}

TEST_F(ProductFormTest, AStoredProductRoundTripsThroughTheCard) {
    Product original;
    original.category = drink;
    original.unit = boxUnit;
    original.id = text("茶-01");
    original.barcode = text("4710001");
    original.name = text("凍頂烏龍茶 「特級」");
    original.description = text("台灣南投\n高山茶");
    original.remark = text("備註: 冷藏");
    original.purchasePrice = 12.3f;
    // A negative price must survive the round trip; 1234567 fits exactly in a float, being below
    // 2^24 = 16777216.
    original.salePrice = -0.9f;
    original.price1 = 99.99f;
    original.price2 = 0.1f;
    original.price3 = 1234567.0f;
    original.minPrice = 5.5f;
    original.averagePrice = 11.25;
    original.totalQuantity = 48.5;
    original.initStock = 10.0f;
    original.bound = 2.25f;
    original.commission = 0.05f;
    original.canSale = false;
    original.saleDate = zenkaTDateTime(2023, 11, 30, 18, 45, 12);
    original.poDate = zenkaTDateTime(2024, 2, 29, 9, 0, 1);
    const dbReference<Product> stored = insert(original);
    database.commit();

    dbCursor<Product> products;
    const Product shown = *products.at(stored);
    TProductForm card(nullptr);
    card.showProduct(shown);
    // Prices show with two decimals, so −0.9 shows as −0.90.
    EXPECT_EQ(card.salePrice->text(), "-0.90");
    EXPECT_EQ(card.commission->text(), "0.05");
    EXPECT_EQ(card.totalQuantity->text(), "48.50");

    // A stored product's codes stay when another category is chosen.
    card.category->setCurrentIndex(card.category->findText("Mary's"));
    card.categoryChange();
    EXPECT_EQ(card.id->text(), "茶-01");
    // Set back to 飲品, so the read below must give the original category.
    card.category->setCurrentIndex(card.category->findText("飲品"));

    EXPECT_EQ(save(card), mrOk);
    Product p = readBack(card);
    EXPECT_EQ(p.category, drink);
    EXPECT_EQ(p.unit, boxUnit);
    for (auto [got, want] : {std::pair{p.id, original.id}, {p.barcode, original.barcode},
                             {p.name, original.name}, {p.description, original.description},
                             {p.remark, original.remark}})
        EXPECT_STREQ(got, want);
    // The prices come back as the same real4 values.
    EXPECT_EQ(p.purchasePrice, original.purchasePrice);
    EXPECT_EQ(p.salePrice, original.salePrice);
    EXPECT_EQ(p.price1, original.price1);
    EXPECT_EQ(p.price2, original.price2);
    EXPECT_EQ(p.price3, original.price3);
    EXPECT_EQ(p.minPrice, original.minPrice);
    EXPECT_EQ(p.averagePrice, original.averagePrice);
    EXPECT_EQ(p.totalQuantity, original.totalQuantity);
    EXPECT_EQ(p.initStock, original.initStock);
    EXPECT_EQ(p.bound, original.bound);
    EXPECT_EQ(p.commission, original.commission);
    EXPECT_FALSE(p.canSale);
    // Dates are compared as stamps within 1e-8, not exactly.
    EXPECT_NEAR(p.saleDate.stamp, original.saleDate.stamp, 1e-8);
    EXPECT_NEAR(p.poDate.stamp, original.poDate.stamp, 1e-8);

    // Stored through an update cursor, it reads back the same.
    {
        dbCursor<Product> update(dbAnyCursor::dbCursorForUpdate);
        Product* record = update.at(stored);
        // readProduct writes into the cursor's record in place, and update then stores it.
        EXPECT_TRUE(card.readProduct(*record));
        update.update();
    }
    database.commit();
    dbCursor<Product> again;
    EXPECT_STREQ(again.at(stored)->name, "凍頂烏龍茶 「特級」");
    // The card's 0.10 parses back to the same float 0.1f.
    EXPECT_EQ(again.get()->price2, 0.1f);
    database.commit();
    EXPECT_TRUE(fileConsistent());
}

// Pasted as a user pastes: a NUL no longer cuts the stored name, no other control character
// hides in a text, each box that lost one says so, and the remark keeps its tabs and lines.
TEST_F(ProductFormTest, PastedControlCharactersAreTakenOutAndSaid) {
    TProductForm card(nullptr);
    fillValid(card);
    runner.expect<TProductForm>([&](TProductForm& form) {
        // Over the box's whole text, as a user selects it and pastes.
        auto paste = [](QWidget* box, const QString& text) {
            QGuiApplication::clipboard()->setText(text);
            box->setFocus();
            QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        };
        runner.expectMessage("「名稱」輸入的文字含有控制字元, 已刪除.");
        // QStringLiteral keeps the embedded NUL, so the pasted name really holds one.
        paste(form.name, QStringLiteral("綠茶\0禮盒"));
        runner.expectMessage("「形容」輸入的文字含有控制字元, 已刪除.");
        paste(form.description, QStringLiteral("\x1b清香\x7f"));
        runner.expectMessage("「備註」輸入的文字含有控制字元, 已刪除.");
        // Tab and line break stay in the remark; \r\n becomes \n and the NUL goes.
        paste(form.remark, QStringLiteral("第一行\t甲\r\n第二行\0乙"));
        // No message is registered: the barcode's trailing newline goes without one.
        paste(form.barcode, QStringLiteral("4710001000017\n"));
        QTest::keyClick(&form, Qt::Key_F4);
    });
    ASSERT_EQ(card.showModal(), mrOk);
    const Product p = readBack(card);
    EXPECT_STREQ(p.name, "綠茶禮盒");
    EXPECT_STREQ(p.description, "清香");
    EXPECT_STREQ(p.remark, "第一行\t甲\n第二行乙");
    EXPECT_STREQ(p.barcode, "4710001000017") << "the line break a copied cell ends with goes, unsaid";
}

TEST_F(ProductFormTest, LabelReportPictureAndCostFields) {
    LabelTexts got;
    LabelKind kind = LabelKind::customer;
    // Replaces the label window, so it is not shown: the call records the kind and texts and
    // reports success.
    setLabelWindowOpener([&](QWidget*, LabelKind k, const LabelTexts& texts) {
        kind = k;
        got = texts;
        return true;
    });
    TProductForm card(nullptr);
    fillValid(card);
    card.name->setText("綠茶");
    card.salePrice->setText("12.50");
    runner.expect<TProductForm>([](TProductForm& form) {
        QTest::keyClick(&form, Qt::Key_F11);
        // On a product not yet saved, the report button gives the message registered below, before
        // showModal runs.
        form.reportButton->click();
        QTest::keyClick(&form, Qt::Key_Escape);
    });
    runner.expectMessage("加入貨品時無法使用這功能, 請儲存, 然後 [更改] 貨品, 才可以使用這功能.");
    EXPECT_EQ(card.showModal(), mrCancel);
    EXPECT_TRUE(kind == LabelKind::product);
    EXPECT_EQ(got.string2, "綠茶");
    // The sale price gets a $ and two decimals; the barcode text is the proposed code A7.
    EXPECT_EQ(got.string3, "$12.50");
    EXPECT_EQ(got.barcodeText, "A7");

    // A picture chosen from a bitmap file is written as the product's JPEG at once.
    QDir().mkpath("pictures");
    QImage red(8, 8, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save("pictures/red.Bmp", "BMP"));
    // The dialog is answered by setting its file name and closing it with OK.
    runner.expect<FileDialog>([](FileDialog& dialog) {
        dialog.FileName = QDir::current().absoluteFilePath("pictures/red.Bmp");
        dialog.setModalResult(mrOk);
    });
    card.imageDblClick();
    EXPECT_FALSE(card.picture.isNull());
    // The picture is written under the database folder's image directory, named after the product
    // code A7.
    const QString file = QString::fromStdString(database.baseFolder) + "/image/A7.jpg";
    EXPECT_FALSE(QImage(file, "JPG").isNull());
    // With a picture, the picture window opens on it and on the product's file.
    runner.expect<TImageForm>([&](TImageForm& window) {
        EXPECT_EQ(window.imagePath, file);
        EXPECT_FALSE(window.picture().isNull());
        window.cCancel->click();
    });
    // With a picture loaded, a click on the image opens the picture window.
    QTest::mouseClick(card.image, Qt::LeftButton);

    // An employee without the cost right does not see the cost fields, which are still read.
    Employee clerk;
    clerk.name = text("店員");
    clerk.productCost = false;
    // Inserted without a commit and cleared at the end, so later tests see no employee.
    currentEmployee = insert(clerk);
    // Typed before the card is shown; the hidden field is still read as 7.
    card.purchasePrice->setText("7");
    runner.expect<TProductForm>([](TProductForm& form) {
        EXPECT_FALSE(form.purchasePrice->isVisible());
        EXPECT_FALSE(form.averagePrice->isVisible());
        EXPECT_FALSE(form.commission->isVisible());
        EXPECT_TRUE(form.salePrice->isVisible());
        QTest::keyClick(&form, Qt::Key_F4);
    });
    EXPECT_EQ(card.showModal(), mrOk);
    EXPECT_EQ(readBack(card).purchasePrice, 7.0f);
    currentEmployee = dbReference<Employee>();
    database.rollback();
}

TEST_F(ProductFormTest, CaptionsCostHelpAndTheStoredStockAfterTheReport) {
    TProductForm card(nullptr);
    runner.expectInput("請輸入新字串: ", QString("編號:"));
    QTest::mouseDClick(card.productID, Qt::LeftButton);
    // Giving back the same text leaves captionsChanged false.
    EXPECT_FALSE(card.captionsChanged) << "the same text is no rename";
    runner.expectInput("請輸入新字串: ", QString("貨號:"));
    QTest::mouseDClick(card.productID, Qt::LeftButton);
    EXPECT_EQ(card.productID->text(), "貨號:");
    EXPECT_TRUE(card.captionsChanged);

    card.costButton->show();
    // A thousands separator is accepted: 1,234.5 becomes 1234.50.
    runner.expectInput("請輸入最新成本:", QString("1,234.5"));
    card.costButton->click();
    EXPECT_EQ(card.averagePrice->text(), "1234.50");
    runner.expectInput("請輸入最新成本:", QString("abc"));
    card.costButton->click();
    EXPECT_EQ(card.averagePrice->text(), "1234.50") << "a text that is no number changes nothing";

    const QString page = QString::fromStdString(database.baseFolder) + "/help/product.htm";
    runner.expect<TProductForm>([&](TProductForm& form) {
        // With no help file, a message names the full path and env.opened stays empty.
        runner.expectMessage(QStringLiteral("沒有安裝說明檔案: ") + page);
        QTest::keyClick(&form, Qt::Key_F1);
        QTest::keyClick(&form, Qt::Key_Escape);
    });
    card.showModal();
    EXPECT_TRUE(env.opened.isEmpty()) << "no help page: said so, nothing opened";
    // Once an empty file exists at that path, the help action opens it through env.
    QDir().mkpath(QFileInfo(page).absolutePath());
    QFile(page).open(QIODevice::WriteOnly);
    card.helpActionExecute();
    EXPECT_EQ(env.opened, QStringList{page});

    Product p;
    p.name = text("茶");
    // 12.125 shows with three decimals, not rounded to two as the prices are.
    p.totalQuantity = 12.125;
    // With productRef set to a stored product, the report reads that product's stored stock
    // figure.
    card.productRef = insert(p);
    card.reportButtonClick();
    EXPECT_EQ(card.totalQuantity->text(), "12.125") << "the stored figure as a plain number";
    database.rollback();
}

}  // namespace
