// The supplier card and the supplier list driven headless: the proposed number, the card's
// checks, the supplier and purchase-order categories kept from the card, the links and the
// purchase report, the filters, adding, changing and deleting suppliers, the picker and the
// main menu's way in.
#include "purchasefixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "categoryform.h"
#include "datestamp.h"
#include "mainform.h"
#include "namedrecords.h"
#include "paymentcategoryform.h"
#include "poform.h"
#include "reportservices.h"
#include "supplierform.h"
#include "supplierlistform.h"
#include "supplierwindows.h"
#include "ui/filedialogs.h"
#include "workbook.h"
#include "ui/action.h"
#include "ui/stringgrid.h"
#include "ui/stringgridview.h"

namespace {

class SupplierTest : public PurchaseTest {
  protected:
    void SetUp() override {
        PurchaseTest::SetUp();
        // Every purchase-order category is removed first. This makes cashBuy the first entry and
        // monthly the second in the card's combo box, and the tests rely on that order when they
        // expect index 0 to mean cashBuy.
        removeAll<PurchaseOrderCategory>();
        cashBuy = addOrderCategory("現金採購", "現金");
        monthly = addOrderCategory("月結", "支票");
        // The prefix and counter decide the proposed numbers: local proposes "S" + 12 = "S12" and
        // overseas proposes "OV" + 1 = "OV1".
        local = addSupplierCategory("本地", "S", 12);
        overseas = addSupplierCategory("海外", "OV", 1);
        // These records are committed before the test body runs, so a test's own rollback does not
        // undo them.
        database.commit();
    }
    void TearDown() override {
        // Restores the default report services, so a purchaseReport hook installed by one test
        // does not carry over into the next.
        reportServices() = ReportServices();
        PurchaseTest::TearDown();
    }

    // Deletes every record of T through an update cursor. removeAll is called only when select
    // found at least one record, so an empty table is left untouched.
    template <class T>
    void removeAll() {
        dbCursor<T> all(dbAnyCursor::dbCursorForUpdate);
        if (all.select() > 0) all.removeAll();
    }
    dbReference<SupplierCategory> addSupplierCategory(const char* name, const char* prefix, int32_t count) {
        SupplierCategory c;
        c.name = text(name);
        c.initString = text(prefix);
        c.count = count;
        return insert(c);
    }
    // Adds the supplier through addSupplier and then sets its category in a separate change. A
    // null c leaves the supplier without a category, as the list-filter test does for its removed
    // supplier.
    dbReference<Supplier> addSupplierIn(dbReference<SupplierCategory> c, const char* id, const char* name,
                                        dbReference<PurchaseOrderCategory> po = {}) {
        const dbReference<Supplier> ref = addSupplier(id, name, false, po);
        change<Supplier>(ref, [&](Supplier& s) { s.category = c; });
        return ref;
    }
    // The order has no items and an empty remark. Its supplier, category and date are all that the
    // tests using it look at.
    dbReference<PurchaseOrder> addOrder(dbReference<Supplier> s, dbReference<PurchaseOrderCategory> c,
                                        const QDateTime& when) {
        PurchaseOrder order;
        order.supplier = s;
        order.category = c;
        order.transDate = stampOf(when);
        order.remark = text("");
        return insert(order);
    }
    // Expects exactly one match. When there is none, it returns a default Supplier, so a missing
    // id fails the expectation without dereferencing an empty cursor.
    Supplier supplierWithId(const char* id) {
        dbQuery q("id=");
        q.add(id);
        dbCursor<Supplier> suppliers;
        EXPECT_EQ(suppliers.select(q), 1) << id;
        return suppliers.select(q) ? *suppliers.first() : Supplier();
    }
    // Row 0 of the grid is the heading row, so the ids are collected from row 1 onward, in grid
    // order.
    static QStringList ids(TSupplierListForm& list) {
        QStringList result;
        for (int r = 1; r < list.cells().rowCount(); ++r) result << list.cells().cell(TSupplierListForm::colId, r);
        return result;
    }
    // The search starts at row 1 to skip the heading. A failed ASSERT returns only from this
    // helper; the calling test keeps running.
    void select(TSupplierListForm& list, const char* id) {
        const int row = list.cells().findRow(TSupplierListForm::colId, QString::fromUtf8(id), 1);
        ASSERT_GE(row, 1) << id;
        list.cells().setRow(row);
    }

    dbReference<PurchaseOrderCategory> cashBuy, monthly;
    dbReference<SupplierCategory> local, overseas;
};

// --- the card ---

TEST_F(SupplierTest, CardProposesTheNumberOnlyForANewSupplier) {
    const auto shown = addSupplierIn(local, "S1", "舊供應商");
    database.commit();
    TSupplierForm card(nullptr);
    EXPECT_EQ(card.windowTitle(), "供應商表格");
    EXPECT_EQ(card.category->currentIndex(), -1);
    EXPECT_EQ(card.poCategory->currentIndex(), 0);
    EXPECT_EQ(card.website->text(), "http://");
    // The test calls categoryChange itself after each index change. With local chosen, the card
    // proposes prefix plus counter, which gives "S12".
    card.category->setCurrentIndex(0);
    card.categoryChange();
    EXPECT_EQ(card.id->text(), "S12");
    // Either combo box proposes the number again, over a typed one.
    card.id->setText(QStringLiteral("MINE"));
    // Changing only the purchase-order category still replaces the typed "MINE" with the proposal.
    card.poCategory->setCurrentIndex(1);
    card.categoryChange();
    EXPECT_EQ(card.id->text(), "S12");
    card.category->setCurrentIndex(1);
    card.categoryChange();
    EXPECT_EQ(card.id->text(), "OV1");
    // Proposing a number leaves the counter at 12. The insert test shows that it moves only when a
    // new supplier is stored.
    EXPECT_EQ(recordOf(local).count, 12) << "the card does not advance the number";

    TSupplierForm changing(nullptr);
    // A card loaded through showSupplier never proposes a number, whichever combo box changes.
    changing.showSupplier(shown);
    EXPECT_EQ(changing.id->text(), "S1");
    changing.category->setCurrentIndex(1);
    changing.categoryChange();
    changing.poCategory->setCurrentIndex(1);
    changing.categoryChange();
    EXPECT_EQ(changing.id->text(), "S1") << "a shown supplier keeps its number";
    database.rollback();
}

TEST_F(SupplierTest, CardChecksAndStoresWhatWasTyped) {
    const auto noDefault = addSupplierIn(local, "S1", "無預設");
    database.commit();
    struct Case {
        int category;
        const char* name;
        const char* id;
        const char* refusal;
    };
    // The refusals follow the order of the card's checks: category first, then a name that is only
    // blanks (spaces or a tab), then a blank number. The last case passes.
    const Case cases[] = {
        {-1, "甲", "S9", "類別錯誤"},
        {0, "   ", "S9", "名稱錯誤"},
        {0, "\t", "S9", "名稱錯誤"},
        {0, "甲", "  ", "供應商錯誤"},
        {0, "  長名稱供應商有限公司", "S9", nullptr},
    };
    for (const Case& c : cases) {
        TSupplierForm card(nullptr);
        card.category->setCurrentIndex(c.category);
        card.name->setText(QString::fromUtf8(c.name));
        card.id->setText(QString::fromUtf8(c.id));
        // The expected message is queued before the call, so the runner can answer the box the
        // card shows.
        if (c.refusal) runner.expectMessage(QString::fromUtf8(c.refusal));
        Supplier s;
        // readSupplier returns false on a refusal and writes nothing into s, so its name stays
        // null.
        EXPECT_EQ(card.readSupplier(s), c.refusal == nullptr) << c.name;
        if (!c.refusal) {
            // Blankness is judged on the trimmed name, but the name is stored as typed, with its
            // leading blanks.
            EXPECT_STREQ(s.name, c.name) << "leading blanks kept";
            EXPECT_EQ(s.category, local);
            EXPECT_EQ(s.poCategory, cashBuy);
            EXPECT_STREQ(s.website, "http://");
        } else {
            EXPECT_EQ(s.name, nullptr) << "nothing written into the record";
        }
    }
    // A supplier without a default purchase-order category shows and stores the first.
    TSupplierForm card(nullptr);
    // noDefault was added without a purchase-order category. The card therefore shows the first
    // one, cashBuy, and stores it when read back.
    card.showSupplier(noDefault);
    EXPECT_EQ(card.poCategory->currentText(), "現金採購");
    EXPECT_EQ(card.category->currentText(), "本地");
    Supplier s;
    ASSERT_TRUE(card.readSupplier(s));
    EXPECT_EQ(s.poCategory, cashBuy);
    database.rollback();
}

TEST_F(SupplierTest, CardKeepsTheSupplierCategories) {
    addSupplierIn(local, "S1", "用本地");
    database.commit();
    TSupplierForm card(nullptr);
    // Index 1 is overseas, which no supplier uses.
    card.category->setCurrentIndex(1);
    // No at the question still reloads, selects the first and proposes its number.
    runner.expectConfirm(QStringLiteral("刪除這個類別?"), false);
    card.deleteCatClick();
    EXPECT_EQ(card.category->currentIndex(), 0);
    EXPECT_EQ(card.id->text(), "S12");
    EXPECT_FALSE(card.categoriesChanged);
    // The selection is now local, which S1 uses, so the delete is refused and both categories
    // stay.
    runner.expectConfirm(QStringLiteral("刪除這個類別?"), true);
    runner.expectMessage(QStringLiteral("還有供應商使用這類別, 不能刪除."));
    card.deleteCatClick();
    EXPECT_EQ(card.category->count(), 2);
    // A counter that is not a whole number is refused and nothing stored; a taken name too.
    runner.expect<TCategoryForm>([&](TCategoryForm& dialog) {
        EXPECT_EQ(dialog.count->text(), "1");
        dialog.name->setText(QStringLiteral("本地"));
        runner.expectMessage(QStringLiteral("這類別已存在."));
        dialog.uSaveClick();
    });
    runner.expect<TCategoryForm>([&](TCategoryForm& dialog) {
        dialog.name->setText(QStringLiteral("國內"));
        dialog.initString->setText(QStringLiteral("cn"));
        dialog.count->setText(QStringLiteral("1.5"));
        runner.expectMessage(QStringLiteral("「自動編號」必須是 0 至 2147483647 的整數."));
        dialog.uSaveClick();
    });
    runner.expect<TCategoryForm>([&](TCategoryForm& dialog) {
        // Neither refused save stored a category.
        EXPECT_EQ(countOf<SupplierCategory>(), 2);
        dialog.count->setText(QStringLiteral("7"));
        dialog.uSaveClick();
    });
    card.addCatClick();
    EXPECT_EQ(card.category->currentText(), "國內");
    // The typed prefix "cn" comes out in upper case in the proposal: "CN" + 7 gives "CN7".
    EXPECT_EQ(card.id->text(), "CN7");
    // categoriesChanged is set only by a successful add or change of a supplier category, as the
    // No answer above left it clear.
    EXPECT_TRUE(card.categoriesChanged);
    TSupplierForm fresh(nullptr);
    // A fresh card has no category selected, so edit and delete each refuse with a message asking
    // the user to choose first.
    runner.expectMessage(QStringLiteral("請先選擇要更改的類別."));
    fresh.editCatClick();
    runner.expectMessage(QStringLiteral("請先選擇要刪除的類別."));
    fresh.deleteCatClick();
    database.rollback();
}

TEST_F(SupplierTest, CardKeepsThePurchaseOrderCategoriesWithTheirCashFlag) {
    // The supplier's default is monthly and its one order is in cashBuy. So cashBuy is held by an
    // order and monthly by a supplier default.
    const auto s = addSupplierIn(local, "S1", "預設月結", monthly);
    addOrder(s, cashBuy, QDateTime(QDate(2026, 1, 5), QTime(9, 0)));
    database.commit();
    TSupplierForm card(nullptr);
    // Added with 現金類別 cleared: stored so, and chosen.
    runner.expect<TPaymentCategoryForm>([&](TPaymentCategoryForm& dialog) {
        EXPECT_TRUE(dialog.cash->isChecked());
        dialog.name->setText(QStringLiteral("賒帳"));
        dialog.cash->setChecked(false);
        dialog.uSaveClick();
    });
    // After the add, the new category becomes the card's choice.
    card.poCategoryInsertButtonClick();
    EXPECT_EQ(card.poCategory->currentText(), "賒帳");
    const auto credit = firstRecordNamed<PurchaseOrderCategory>(QStringLiteral("賒帳"));
    EXPECT_FALSE(recordOf(credit).cash);
    // A change shows the stored flag and stores the one saved.
    runner.expect<TPaymentCategoryForm>([&](TPaymentCategoryForm& dialog) {
        EXPECT_FALSE(dialog.cash->isChecked());
        dialog.payMethod->setText(QStringLiteral("月底"));
        dialog.cash->setChecked(true);
        dialog.uSaveClick();
    });
    card.poCategoryUpdateButtonClick();
    EXPECT_TRUE(recordOf(credit).cash);
    EXPECT_STREQ(recordOf(credit).payMethod, "月底");
    EXPECT_EQ(card.poCategory->currentText(), "賒帳");
    // 現金採購 has an order, whose drawer share its flag decided when it was saved (and which
    // its void would read again): the flag stays, the dialog comes back as it was left, and a
    // change that keeps the flag is stored.
    card.poCategory->setCurrentIndex(card.poCategory->findText(QStringLiteral("現金採購")));
    // cashBuy's stored cash flag is clear. Setting it is refused because an order uses the
    // category, and the dialog comes back with the box still checked.
    runner.expect<TPaymentCategoryForm>([&](TPaymentCategoryForm& dialog) {
        EXPECT_FALSE(dialog.cash->isChecked());
        dialog.payMethod->setText(QStringLiteral("現金付款"));
        dialog.cash->setChecked(true);
        runner.expectMessage(QStringLiteral("還有採購貨品使用這類別, 不能更改現金類別."));
        dialog.uSaveClick();
    });
    // The flag is put back as stored, so only the payment method changes and the save goes
    // through.
    runner.expect<TPaymentCategoryForm>([&](TPaymentCategoryForm& dialog) {
        EXPECT_TRUE(dialog.cash->isChecked());
        dialog.cash->setChecked(false);
        dialog.uSaveClick();
    });
    card.poCategoryUpdateButtonClick();
    EXPECT_FALSE(recordOf(cashBuy).cash);
    EXPECT_STREQ(recordOf(cashBuy).payMethod, "現金付款");
    // Delete: an order refuses first, then a supplier's default; an unused one goes.
    struct Case {
        const char* name;
        const char* refusal;
    };
    // The order check comes before the supplier-default check: cashBuy is refused for its order,
    // monthly for S1's default, and the unused 賒帳 is deleted.
    for (const Case& c : {Case{"現金採購", "還有採購貨品使用這類別, 不能刪除."},
                          Case{"月結", "還有供應商使用這類別, 不能刪除."}, Case{"賒帳", nullptr}}) {
        card.poCategory->setCurrentIndex(card.poCategory->findText(QString::fromUtf8(c.name)));
        runner.expectConfirm(QStringLiteral("刪除這個類別?"), true);
        if (c.refusal) runner.expectMessage(QString::fromUtf8(c.refusal));
        card.poCategoryDeleteButtonClick();
    }
    // cashBuy and monthly remain, and a delete leaves the first entry selected.
    EXPECT_EQ(card.poCategory->count(), 2);
    EXPECT_EQ(card.poCategory->currentIndex(), 0);
    EXPECT_FALSE(card.categoriesChanged) << "purchase-order categories are not the filter's";
    database.rollback();
}

TEST_F(SupplierTest, ReportCoversTheSuppliersOrdersAndLinksOpenThroughThePlatform) {
    const auto busy = addSupplierIn(local, "S1", "忙碌供應商");
    addSupplierIn(local, "S2", "沒有採購");
    // The orders are inserted latest first, so the report range cannot depend on insert order.
    addOrder(busy, cashBuy, QDateTime(QDate(2026, 2, 10), QTime(17, 45, 30)));
    addOrder(busy, cashBuy, QDateTime(QDate(2026, 1, 3), QTime(11, 20)));
    database.commit();
    struct Report {
        zenkaTDateTime from, to;
        dbReference<Supplier> supplier;
        QString caption;
    };
    std::vector<Report> reports;
    // The hook records each call instead of opening a report. TearDown restores the default
    // services.
    reportServices().purchaseReport = [&](QWidget*, zenkaTDateTime from, zenkaTDateTime to,
                                          dbReference<Supplier> s, const QString& caption) {
        reports.push_back({from, to, s, caption});
    };
    TSupplierForm card(nullptr);
    // "NEW1" is not a stored supplier and S2 has no orders, so neither click reaches the hook.
    for (const char* id : {"NEW1", "S2"}) {
        card.id->setText(QString::fromUtf8(id));
        card.productButtonClick();
    }
    EXPECT_TRUE(reports.empty()) << "not stored, or no orders";
    card.id->setText(QStringLiteral("S1"));
    // The click handler checks the button's visibility itself, so a direct call on a hidden button
    // does nothing.
    card.productButton->hide();
    card.productButtonClick();
    EXPECT_TRUE(reports.empty()) << "a hidden button does nothing";
    card.productButton->show();
    card.productButtonClick();
    ASSERT_EQ(reports.size(), 1u);
    // The range starts at midnight of the earliest order's day (3 January 11:20 becomes 00:00) and
    // ends at the exact moment of the latest order.
    EXPECT_EQ(momentOf(reports[0].from), QDateTime(QDate(2026, 1, 3), QTime(0, 0)));
    EXPECT_EQ(momentOf(reports[0].to), QDateTime(QDate(2026, 2, 10), QTime(17, 45, 30)));
    EXPECT_EQ(reports[0].supplier, busy);
    EXPECT_EQ(reports[0].caption, "供應商 '忙碌供應商' 貨品採購報表");

    struct Link {
        const char* email;
        const char* website;
        QStringList opened;
    };
    const Link links[] = {
        {"sales.example.com", "   ", {}},
        {"sales@example.com", "http://", {"mailto:sales@example.com", "http://"}},
        {"", " www.example.com", {" www.example.com"}},
    };
    for (const Link& l : links) {
        // env.opened collects the links the platform was asked to open; it is cleared for each
        // case.
        env.opened.clear();
        card.email->setText(QString::fromUtf8(l.email));
        card.website->setText(QString::fromUtf8(l.website));
        card.mailButton->click();
        card.websiteButton->click();
        EXPECT_EQ(env.opened, l.opened) << l.email;
    }
    database.rollback();
}

// --- the list ---

TEST_F(SupplierTest, ListFiltersAreBoundValues) {
    // The quote, the percent sign and the would-be injection show that typed filter text is
    // matched literally. The removed supplier without a category is still listed.
    addSupplierIn(local, "S1", "陳記貿易");
    addSupplierIn(local, "S2", "O'Brien");
    addSupplierIn(overseas, "OV1", "100% 純");
    const auto gone = addSupplierIn({}, "X'1", "' or '1'='1");
    change<Supplier>(gone, [](Supplier& s) { s.removed = true; });
    database.commit();
    struct Case {
        const char* what;
        int category;
        const char* id;
        const char* name;
        QStringList listed;
    };
    // Category index 0 lists every category, 1 is local and 2 is overseas. Number and name match
    // anywhere in the text after their blanks are trimmed, and "s" finds "S1", so case does not
    // matter.
    const Case cases[] = {
        {"everyone, the removed too", 0, "", "", {"S1", "S2", "OV1", "X'1"}},
        {"category by name", 2, "", "", {"OV1"}},
        {"number anywhere", 0, "1", "", {"S1", "OV1", "X'1"}},
        {"blanks around the text", 0, "  s  ", "  記  ", {"S1"}},
        {"a quote", 0, "", "'", {"S2", "X'1"}},
        {"a quote in the number", 0, "'", "", {"X'1"}},
        {"a percent sign", 0, "", "%", {"OV1"}},
        {"an injection is text", 0, "", "' or '1'='1", {"X'1"}},
        {"filters combine", 1, "2", "", {"S2"}},
    };
    TSupplierListForm list(nullptr);
    EXPECT_EQ(list.windowTitle(), "供應商列表");
    EXPECT_EQ(list.cells().rowCells(0), QStringList({"ID", "類別", "編號", "名稱", "聯絡人", "電話", "電郵"}));
    EXPECT_EQ(list.exportAction->caption(), "輸出 F5");
    for (const Case& c : cases) {
        list.category->setCurrentIndex(c.category);
        list.id->setText(QString::fromUtf8(c.id));
        list.name->setText(QString::fromUtf8(c.name));
        // Return in the name field applies all three filters together.
        QTest::keyClick(list.name, Qt::Key_Return);
        EXPECT_EQ(ids(list), c.listed) << c.what;
    }
    list.category->setCurrentIndex(0);
    list.id->clear();
    list.name->clear();
    list.refreshGrid();
    select(list, "S1");
    // Column 0 is the "ID" column, so mid(1) compares the shown fields. The contact and phone are
    // those stored by addSupplier, and the email is empty.
    EXPECT_EQ(list.cells().rowCells(list.selectedRow()).mid(1),
              QStringList({"本地", "S1", "陳記貿易", "李先生", "23456789", ""}));
}

TEST_F(SupplierTest, InsertAdvancesTheCategoryNumberAndACancelledCardTakesItsCategoryAlong) {
    addSupplierIn(local, "S5", "已有");
    database.commit();
    TSupplierListForm list(nullptr);
    list.category->setCurrentIndex(1);  // 本地
    // A new card from a filtered list takes that category and proposes "S12", with the report
    // button hidden. "s5" is refused as taken although "S5" is stored, so numbers are compared in
    // upper case.
    runner.expect<TSupplierForm>([&](TSupplierForm& card) {
        EXPECT_EQ(card.id->text(), "S12");
        EXPECT_TRUE(card.productButton->isHidden());
        card.name->setText(QStringLiteral("新供應商"));
        card.id->setText(QStringLiteral("s5"));  // upper case, and taken
        runner.expectMessage(QStringLiteral("供應商編號已存在"));
        QTest::keyClick(card.name, Qt::Key_F4);
    });
    // The refused card is shown again with the name still typed, and this handler saves it under
    // "MINE".
    runner.expect<TSupplierForm>([&](TSupplierForm& card) {
        EXPECT_EQ(card.name->text(), "新供應商") << "the card comes back as it was left";
        card.id->setText(QStringLiteral("MINE"));
        QTest::keyClick(card.name, Qt::Key_F4);
    });
    // A single execute shows the card twice, because the refusal keeps the insert going.
    list.insertAction->execute();
    database.rollback();  // the insert committed
    EXPECT_EQ(supplierWithId("MINE").category, local);
    // The insert moves the counter from 12 to 13 even though the number was typed, not proposed.
    EXPECT_EQ(recordOf(local).count, 13) << "also for a typed number";
    EXPECT_NE(list.cells().findRow(TSupplierListForm::colId, "MINE", 1), -1);

    // 所有: no category, no number; a category added in the card, then the card cancelled.
    list.category->setCurrentIndex(0);
    // With the all-categories filter, the new card has no category and no proposed number.
    runner.expect<TSupplierForm>([&](TSupplierForm& card) {
        EXPECT_EQ(card.category->currentIndex(), -1);
        EXPECT_TRUE(card.id->text().isEmpty());
        runner.expect<TCategoryForm>([](TCategoryForm& dialog) {
            dialog.name->setText(QStringLiteral("臨時"));
            dialog.uSaveClick();
        });
        card.addCatClick();
        EXPECT_EQ(card.category->currentText(), "臨時");
        QTest::keyClick(card.name, Qt::Key_Escape);
    });
    list.insertAction->execute();
    // Escape discards the category added inside the card together with the card. The filter keeps
    // its three entries: all, local and overseas.
    EXPECT_EQ(countOf<SupplierCategory>(), 2) << "the category went with the cancelled card";
    EXPECT_EQ(list.category->count(), 3) << "the filter is not rebuilt";
}

TEST_F(SupplierTest, UpdateChecksAChangedNumberOnly) {
    const auto s1 = addSupplierIn(local, "S1", "甲");
    addSupplierIn(local, "S2", "乙");
    database.commit();
    TSupplierListForm list(nullptr);
    select(list, "S1");
    // Changing to the taken S2 is refused. The second run goes back to S1, and the duplicate check
    // skips an unchanged number, so the save passes.
    runner.expect<TSupplierForm>([&](TSupplierForm& card) {
        EXPECT_EQ(card.id->text(), "S1");
        // With no main window, no report right is granted and the report button stays hidden.
        EXPECT_FALSE(card.productButton->isVisible()) << "no main window, no report right";
        card.id->setText(QStringLiteral("S2"));
        runner.expectMessage(QStringLiteral("供應商編號已存在"));
        QTest::keyClick(card.name, Qt::Key_F4);
    });
    runner.expect<TSupplierForm>([&](TSupplierForm& card) {
        card.id->setText(QStringLiteral("S1"));
        card.name->setText(QStringLiteral("甲改名"));
        QTest::keyClick(card.name, Qt::Key_F4);
    });
    // Return on the grid opens the card for the selected row.
    QTest::keyClick(list.grid, Qt::Key_Return);
    database.rollback();
    EXPECT_STREQ(recordOf(s1).name, "甲改名");
    EXPECT_STREQ(recordOf(s1).id, "S1");
    // Only an insert moves the category counter.
    EXPECT_EQ(recordOf(local).count, 12) << "an update leaves the category's number alone";
}

// A card left open while another list deletes its supplier is refused with the reason, not
// written over whatever record the id names now; the card stays open until cancelled.
TEST_F(SupplierTest, CardOfASupplierDeletedMeanwhileIsRefused) {
    addSupplierIn(local, "S1", "甲");
    addSupplierIn(local, "S2", "乙");
    database.commit();
    TSupplierListForm list(nullptr);
    TSupplierListForm other(nullptr);
    select(list, "S1");
    runner.expect<TSupplierForm>([&](TSupplierForm& card) {
        card.name->setText(QStringLiteral("甲改名"));
        // While the card is open, the second list deletes S1 through its own F4 and confirmation.
        // The save is then refused and the card shown again, to be cancelled.
        select(other, "S1");
        runner.expectConfirm(QStringLiteral("刪除供應商編號 'S1' 嗎?"), true);
        QTest::keyClick(other.grid, Qt::Key_F4);
        runner.expectMessage(QStringLiteral("這供應商已被刪除, 不能儲存."));
        QTest::keyClick(card.name, Qt::Key_F4);
    });
    runner.expect<TSupplierForm>([](TSupplierForm& card) { QTest::keyClick(card.name, Qt::Key_Escape); });
    QTest::keyClick(list.grid, Qt::Key_Return);
    database.rollback();
    // Only S2 remains, and the stale card wrote nothing over it.
    EXPECT_EQ(countOf<Supplier>(), 1);
    EXPECT_STREQ(supplierWithId("S2").name, "乙");
}

TEST_F(SupplierTest, F4DeletesUnlessTheSupplierHasOrdersAndF5Exports) {
    const auto busy = addSupplierIn(local, "S1", "有單");
    addSupplierIn(local, "S2", "自由");
    addOrder(busy, cashBuy, QDateTime(QDate(2026, 1, 3), QTime(11, 20)));
    database.commit();
    TSupplierListForm list(nullptr);
    select(list, "S1");
    // The confirmation comes before the order check, so a supplier with an order is refused only
    // after the user says yes.
    runner.expectConfirm(QStringLiteral("刪除供應商編號 'S1' 嗎?"), true);
    runner.expectMessage(QStringLiteral("有這供應商採購記錄, 不能刪除."));
    QTest::keyClick(list.grid, Qt::Key_F4);
    select(list, "S2");
    // A declined confirmation deletes nothing; the second F4 then deletes S2.
    runner.expectConfirm(QStringLiteral("刪除供應商編號 'S2' 嗎?"), false);
    QTest::keyClick(list.grid, Qt::Key_F4);
    runner.expectConfirm(QStringLiteral("刪除供應商編號 'S2' 嗎?"), true);
    QTest::keyClick(list.grid, Qt::Key_F4);
    database.rollback();
    // The grid is refreshed after the delete and shows only S1.
    EXPECT_EQ(ids(list), QStringList({"S1"}));
    EXPECT_EQ(countOf<Supplier>(), 1);

    // F5 is the export's.
    QTemporaryDir out;
    const QString file = out.filePath(QStringLiteral("供應商.xlsx"));
    // The file dialog is answered with a path in the temporary directory, and the offer to open
    // the file is declined.
    runner.expect<FileDialog>([&](FileDialog& dialog) {
        dialog.FileName = file;
        dialog.setModalResult(mrOk);
    });
    runner.expectConfirm(QStringLiteral("1資料已成功輸出到%1, 開啟嗎?").arg(file), false);
    QTest::keyClick(list.grid, Qt::Key_F5);
    Workbook book = Workbook::open(file.toStdString());
    // The workbook holds the name of the one supplier left.
    EXPECT_EQ(book.cellText(1, 3, 2), "有單");
}

TEST_F(SupplierTest, MainMenuF7AndTheOrderEditorsNewSupplierCard) {
    TMainForm main(nullptr);
    // With no add rights the list's insert action is disabled, while the single bits set in the
    // update and delete masks enable those actions.
    main.addRights = 0;
    main.updateRights = 1 << 2;
    main.deleteRights = 1 << 4;
    runner.expect<TSupplierListForm>([](TSupplierListForm& list) {
        EXPECT_FALSE(list.insertAction->isEnabled());
        EXPECT_TRUE(list.updateAction->isEnabled());
        EXPECT_TRUE(list.deleteAction->isEnabled());
        QTest::keyClick(list.grid, Qt::Key_Escape);
    });
    // F7 on the main window opens the supplier list, and exactly one window is shown.
    QTest::keyClick(&main, Qt::Key_F7);
    EXPECT_EQ(runner.shownCount(), 1);

    // The order editor's new supplier: stored in its transaction, the number advanced.
    runner.expect<TSupplierForm>([&](TSupplierForm& card) {
        EXPECT_TRUE(card.productButton->isHidden());
        card.category->setCurrentIndex(1);
        card.categoryChange();
        card.name->setText(QStringLiteral("海外長名稱供應商國際貿易有限公司"));
        QTest::keyClick(card.name, Qt::Key_F4);
    });
    // It returns the stored supplier, or a null reference when the card is cancelled.
    const dbReference<Supplier> made = addSupplierByCard(nullptr);
    ASSERT_FALSE(made.isNull());
    EXPECT_STREQ(recordOf(made).id, "OV1");
    // The counter moves from 1 to 2 with this insert.
    EXPECT_EQ(recordOf(overseas).count, 2);
    database.rollback();
    // The card does not commit, so the caller's rollback removes the supplier.
    EXPECT_EQ(countOf<Supplier>(), 0) << "the editor's cancel takes it back";
    runner.expect<TSupplierForm>([](TSupplierForm& card) { QTest::keyClick(card.name, Qt::Key_Escape); });
    EXPECT_TRUE(addSupplierByCard(nullptr).isNull());
}

// The card lists the purchase order categories when it opens; another card deletes the unused
// 其他 before the save. Categories 現金採購, 月結, 其他, 賒帳; S1 orders in 現金採購. The chosen
// category is found by its name: 賒帳 is stored, though no category stands at its old place any
// more; 其他 chosen is refused as gone (never taken for 賒帳, now at its place) and S1 keeps
// 現金採購.
class SupplierOrderCategoryMeanwhile : public SupplierTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SupplierOrderCategoryMeanwhile, IsFoundByItsName) {
    const bool chooseDeleted = GetParam();
    // With cashBuy and monthly first, 其他 is index 2 and 賒帳 index 3 in the card's list.
    addOrderCategory("其他", "其他");
    const auto onCredit = addOrderCategory("賒帳", "賒帳");
    const auto s1 = addSupplierIn(local, "S1", "甲", cashBuy);
    database.commit();
    TSupplierListForm list(nullptr);
    select(list, "S1");
    runner.expect<TSupplierForm>([&](TSupplierForm& card) {
        ASSERT_EQ(card.poCategory->count(), 4);
        // The first card picks 其他 (index 2) or 賒帳 (index 3) before the other card deletes index 2.
        card.poCategory->setCurrentIndex(chooseDeleted ? 2 : 3);
        {
            // The other card lives only in this block, so it is gone before the first card saves.
            TSupplierForm other(nullptr);
            other.poCategory->setCurrentIndex(2);
            runner.expectConfirm(QStringLiteral("刪除這個類別?"), true);
            other.poCategoryDeleteButtonClick();
        }
        database.commit();  // as the other card's list does when that card closes with OK
        if (chooseDeleted) runner.expectMessage(QStringLiteral("類別 '其他' 已不存在, 請重新選擇."));
        QTest::keyClick(card.name, Qt::Key_F4);
    });
    if (chooseDeleted)
        runner.expect<TSupplierForm>([](TSupplierForm& card) { QTest::keyClick(card.name, Qt::Key_Escape); });
    QTest::keyClick(list.grid, Qt::Key_Return);
    database.rollback();
    // Three categories remain after 其他 is deleted.
    EXPECT_EQ(countOf<PurchaseOrderCategory>(), 3);
    // The refused card is cancelled, so S1 keeps cashBuy; otherwise 賒帳 is stored, found by its
    // name.
    EXPECT_EQ(recordOf(s1).poCategory, chooseDeleted ? cashBuy : onCredit);
}

// Each run is named after the parameter: true deletes the chosen category, false deletes the one
// before it.
INSTANTIATE_TEST_SUITE_P(SupplierTest, SupplierOrderCategoryMeanwhile, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return std::string(param.param ? "ChosenOneDeleted" : "OneBeforeItDeleted");
                         });

}  // namespace
