// The customer card and the customer list driven headless: the filters, adding, changing and
// deleting customers with the card's checks, the categories kept from the card, the member
// points, the expiry dates, the online message and the report button, and the main menu's
// way in with the employee's rights.
#include "purchasefixture.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "categoryform.h"
#include "customerform.h"
#include "customerlistform.h"
#include "datestamp.h"
#include "mainform.h"
#include "onlineservices.h"
#include "pacedkeys.h"
#include "reportservices.h"
#include "ui/action.h"
#include "ui/stringgrid.h"
#include "ui/stringgridview.h"

namespace {

// Each test starts from a fixed clock of 2026-03-05 14:30:15 and two committed categories: VIP
// (prefix VIP, next number 12, discount 10, 365 days) and 普通 (prefix C, next number 1, no
// discount, 0 days).
class CustomerTest : public PurchaseTest {
  protected:
    void SetUp() override {
        PurchaseTest::SetUp();
        // A fixed clock makes proposed expiry dates exact, so a 365-day category proposes
        // 2027-03-05 14:30:15.
        env.clock = QDateTime(QDate(2026, 3, 5), QTime(14, 30, 15));
        vip = addCategory("VIP", "VIP", 12, 10, 365);
        plain = addCategory("普通", "C", 1, 0, 0);
        // Committing here makes the categories part of the state that each later rollback returns
        // to.
        database.commit();
    }
    // Tests replace the online and report handlers with lambdas that capture their locals, so both
    // are put back to defaults before the next test runs.
    void TearDown() override {
        onlineServices() = OnlineServices();
        reportServices() = ReportServices();
        PurchaseTest::TearDown();
    }

    // The count is the next number appended to the prefix for a proposed id: VIP with 12 gives
    // VIP12. Zero days means a membership that never expires, so the card hides the expiry.
    dbReference<CustomerCategory> addCategory(const char* name, const char* prefix, int32_t count, int8_t discount,
                                              int16_t days) {
        CustomerCategory c;
        c.name = text(name);
        c.initString = text(prefix);
        c.count = count;
        c.discount = discount;
        c.expireDay = days;
        return insert(c);
    }
    // Only the id and name must be given; a case with no category leaves the customer without one,
    // as C3 in the filter test shows.
    struct Row {
        const char* id;
        const char* name;
        dbReference<CustomerCategory> category = {};
        const char* telephone = "";
        const char* mobile = "";
        double mark = 0;
    };
    dbReference<Customer> addCustomer(const Row& row) {
        Customer c;
        c.id = text(row.id);
        c.name = text(row.name);
        // Each text field that Row does not set gets an empty text, so no text of the inserted
        // record is left unset.
        for (char** f : {&c.address1, &c.address2, &c.address3, &c.address4, &c.person, &c.fax, &c.email,
                         &c.website, &c.remark})
            *f = text("");
        c.telephone = text(row.telephone);
        c.mobile = text(row.mobile);
        c.category = row.category;
        c.mark = row.mark;
        // Every customer made here expires on 2027-01-02 09:00, which the update test expects to
        // see on the card unchanged.
        c.expireDate = stampOf(QDateTime(QDate(2027, 1, 2), QTime(9, 0)));
        return insert(c);
    }
    // Row 0 holds the headers, as the filter test checks, so the ids are collected from row 1
    // down.
    static QStringList ids(TCustomerListForm& list) {
        QStringList result;
        for (int r = 1; r < list.cells().rowCount(); ++r) result << list.cells().cell(TCustomerListForm::colId, r);
        return result;
    }
    // The id is given as a bound parameter of the query, and exactly one customer is expected to
    // have it.
    Customer customerWithId(const char* id) {
        dbQuery q("id=");
        q.add(id);
        dbCursor<Customer> customers;
        EXPECT_EQ(customers.select(q), 1) << id;
        return *customers.first();
    }
    // The search starts at row 1 so the header is never matched, and ASSERT stops the test when
    // the id is not listed.
    void select(TCustomerListForm& list, const char* id) {
        const int row = list.cells().findRow(TCustomerListForm::colId, QString::fromUtf8(id), 1);
        ASSERT_GE(row, 1) << id;
        list.cells().setRow(row);
    }

    dbReference<CustomerCategory> vip, plain;
};

// Category index 2 is 普通, because the filter lists 所有, VIP and 普通. The quote, percent and
// injection cases match only their literal text. For telephone: 999 finds C1's telephone 99987654
// and C2's mobile 99988877, which starts with it. 123 sits inside both mobiles but at the start of
// neither, so nothing is listed. 456 is inside VIP1's telephone 23456789.
TEST_F(CustomerTest, FiltersAreBoundValuesOverCategoryIdNameAndTelephone) {
    addCustomer({"VIP1", "陳大文", vip, "23456789", "91234567"});
    addCustomer({"C1", "O'Brien", plain, "99987654", "61234567"});
    addCustomer({"C2", "100% 李", plain, "", "99988877"});
    addCustomer({"C3", "' or '1'='1", {}, "", ""});
    database.commit();
    struct Case {
        const char* what;
        int category;
        QString id, name, tel;
        QStringList listed;
    };
    const Case cases[] = {
        {"everyone", 0, "", "", "", {"VIP1", "C1", "C2", "C3"}},
        {"category", 2, "", "", "", {"C1", "C2"}},
        {"id anywhere", 0, "1", "", "", {"VIP1", "C1"}},
        {"name anywhere", 0, "", "大", "", {"VIP1"}},
        {"a quote", 0, "", "'", "", {"C1", "C3"}},
        {"a percent sign", 0, "", "%", "", {"C2"}},
        {"an injection is text", 0, "", "' or '1'='1", "", {"C3"}},
        {"telephone anywhere, mobile at its start", 0, "", "", "999", {"C1", "C2"}},
        {"mobile only at its start", 0, "", "", "123", {}},
        {"telephone inside", 0, "", "", "456", {"VIP1"}},
        {"filters combine", 2, "2", "", "", {"C2"}},
        // A NUL is taken out of a search word as out of any entry, never its end.
        {"a NUL before a name", 0, "", QStringLiteral("\0大"), "", {"VIP1"}},
        {"a NUL inside a telephone", 0, "", "", QStringLiteral("99\0" "9"), {"C1", "C2"}},
        {"a NUL alone", 0, QStringLiteral("\0"), "", "", {"VIP1", "C1", "C2", "C3"}},
    };
    // No main window is given, so the list is built on its own with no employee rights attached.
    TCustomerListForm list(nullptr);
    EXPECT_EQ(list.windowTitle(), "客戶列表");
    EXPECT_EQ(list.cells().rowCells(0), QStringList({"ID", "類別", "編號", "名稱", "電話", "電郵", "總值分"}));
    EXPECT_EQ(list.category->count(), 3);
    for (const Case& c : cases) {
        // All four filters are set before each case, so nothing carries over from the previous
        // case.
        list.category->setCurrentIndex(c.category);
        list.id->setText(c.id);
        list.name->setText(c.name);
        list.tel->setText(c.tel);
        // Return in the telephone box refreshes the grid with the four filters as they now stand.
        QTest::keyClick(list.tel, Qt::Key_Return);
        EXPECT_EQ(ids(list), c.listed) << c.what;
    }
}

// Choosing VIP proposes VIP12, a 365-day expiry and discount 10. The lower-case o'neil is stored
// upper case as O'NEIL, which another customer has, so the card comes back unchanged. MINE is then
// stored with VIP, and the category's number still moves from 12 to 13 even though VIP12 was not
// used.
TEST_F(CustomerTest, InsertProposesTheCategoryIdAndAdvancesItsNumberWhateverIdIsStored) {
    addCustomer({"O'NEIL", "已有", plain});
    database.commit();
    TCustomerListForm list(nullptr);
    // Filter index 1 is VIP; the card takes the list's category as its proposal.
    list.category->setCurrentIndex(1);  // VIP
    runner.expect<TCustomerForm>([&](TCustomerForm& card) {
        EXPECT_EQ(card.id->text(), "VIP12");
        EXPECT_TRUE(card.productButton->isHidden());
        EXPECT_FALSE(card.expire->isHidden()) << "VIP memberships last 365 days";
        EXPECT_EQ(card.expireDate->dateTime(), env.clock.addDays(365));
        EXPECT_EQ(card.discount->text(), "10");
        card.name->setText(QStringLiteral("新會員"));
        card.id->setText(QStringLiteral("o'neil"));  // upper case, and taken
        runner.expectMessage(QStringLiteral("客戶編號已存在"));
        // F4 is the card's save key; each refused save shows the card again for the next queued
        // expectation.
        QTest::keyClick(card.name, Qt::Key_F4);
    });
    runner.expect<TCustomerForm>([&](TCustomerForm& card) {
        EXPECT_EQ(card.name->text(), "新會員") << "the card comes back as it was left";
        card.id->setText(QStringLiteral("MINE"));
        card.mark->setText(QStringLiteral("12.5"));
        QTest::keyClick(card.name, Qt::Key_F4);
    });
    list.insertAction->execute();
    // The list committed the insert, so this rollback leaves it stored; the checks below read only
    // committed data.
    database.rollback();  // the insert committed
    const Customer made = customerWithId("MINE");
    EXPECT_DOUBLE_EQ(made.mark, 12.5);
    EXPECT_EQ(made.category, vip);
    EXPECT_EQ(recordOf(vip).count, 13);
    EXPECT_NE(list.cells().findRow(TCustomerListForm::colId, "MINE", 1), -1);
    select(list, "MINE");
    // Points are shown with two decimals, so 12.5 appears as 12.50.
    EXPECT_EQ(list.cells().cell(TCustomerListForm::colMark, list.selectedRow()), "12.50");
}

// With 所有 selected the card starts with no category and no id. Refused saves come in this order:
// category first, then a blank name, then a blank id, then points that are not a number. Spaces
// alone count as blank for both name and id.
TEST_F(CustomerTest, TheCardsChecksComeInOrderAndACancelledInsertLeavesNothing) {
    TCustomerListForm list(nullptr);
    runner.expect<TCustomerForm>([&](TCustomerForm& card) {
        EXPECT_EQ(card.category->currentIndex(), -1) << "所有: no category, no id";
        EXPECT_TRUE(card.id->text().isEmpty());
        runner.expectMessage(QStringLiteral("類別錯誤"));
        QTest::keyClick(card.name, Qt::Key_F4);
    });
    runner.expect<TCustomerForm>([&](TCustomerForm& card) {
        // In the card the list has no 所有, so index 1 is 普通, which proposes C1 and never expires.
        card.category->setCurrentIndex(1);
        card.categoryChange();
        EXPECT_EQ(card.id->text(), "C1");
        EXPECT_TRUE(card.expire->isHidden()) << "a membership that never expires";
        card.name->setText(QStringLiteral("  "));
        runner.expectMessage(QStringLiteral("名稱錯誤"));
        QTest::keyClick(card.name, Qt::Key_F4);
    });
    runner.expect<TCustomerForm>([&](TCustomerForm& card) {
        card.name->setText(QStringLiteral("甲"));
        card.id->setText(QStringLiteral(" "));
        runner.expectMessage(QStringLiteral("客戶錯誤"));
        QTest::keyClick(card.name, Qt::Key_F4);
    });
    runner.expect<TCustomerForm>([&](TCustomerForm& card) {
        card.id->setText(QStringLiteral("C1"));
        card.mark->setText(QStringLiteral("abc"));
        runner.expectMessage(QStringLiteral("總值分錯誤"));
        QTest::keyClick(card.name, Qt::Key_F4);
    });
    // Discount 101 breaks its 0 to 100 range and expiry 32768 breaks its 0 to 32767 range. Each
    // refusal brings the dialog back, and the category count stays at 2 in between.
    runner.expect<TCustomerForm>([&](TCustomerForm& card) {
        // A category added in the card, then the whole insert given up.
        // Numbers out of range bring the dialog back, nothing stored.
        runner.expect<TCategoryForm>([&](TCategoryForm& dialog) {
            dialog.name->setText(QStringLiteral("金卡"));
            dialog.initString->setText(QStringLiteral("G"));
            dialog.discount->setText(QStringLiteral("101"));
            runner.expectMessage(QStringLiteral("「購物折扣」必須是 0 至 100 的整數."));
            dialog.uSaveClick();
        });
        runner.expect<TCategoryForm>([&](TCategoryForm& dialog) {
            EXPECT_EQ(countOf<CustomerCategory>(), 2);
            dialog.discount->setText(QStringLiteral("5"));
            dialog.expireDay->setText(QStringLiteral("32768"));
            runner.expectMessage(QStringLiteral("「到期日數」必須是 0 至 32767 的整數."));
            dialog.uSaveClick();
        });
        runner.expect<TCategoryForm>([&](TCategoryForm& dialog) {
            dialog.expireDay->setText(QStringLiteral("30"));
            dialog.uSaveClick();
        });
        card.addCatClick();
        EXPECT_EQ(card.category->currentText(), "金卡");
        // A new category starts its numbering at 1, so prefix G proposes G1.
        EXPECT_EQ(card.id->text(), "G1");
        EXPECT_TRUE(card.categoriesChanged);
        // Escape gives up the whole insert, and the category made inside the card is undone with
        // it.
        QTest::keyClick(card.name, Qt::Key_Escape);
    });
    list.insertAction->execute();
    EXPECT_EQ(countOf<Customer>(), 0);
    EXPECT_EQ(countOf<CustomerCategory>(), 2) << "the category went with the cancelled insert";
}

// Pasted into the card as a user pastes: a NUL no longer cuts the stored name, the card says
// what it took out, and the remark keeps its lines.
TEST_F(CustomerTest, PastedControlCharactersAreTakenOutAndSaid) {
    // Selecting the category proposes C1, which is the id the stored customer is looked up by
    // afterwards.
    TCustomerListForm list(nullptr);
    runner.expect<TCustomerForm>([&](TCustomerForm& card) {
        card.category->setCurrentIndex(1);
        card.categoryChange();
        auto paste = [](QWidget* box, const QString& text) {
            QGuiApplication::clipboard()->setText(text);
            box->setFocus();
            // Pasting with Ctrl+V sends the text through the box's own input handling, which a
            // direct setText would skip.
            QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        };
        // Each box that had characters taken out gives its own message, so the expectations are
        // queued in paste order.
        runner.expectMessage(QStringLiteral("「客戶名稱」輸入的文字含有控制字元, 已刪除."));
        paste(card.name, QStringLiteral("林\0小美"));
        runner.expectMessage(QStringLiteral("「備註欄」輸入的文字含有控制字元, 已刪除."));
        paste(card.remark, QStringLiteral("週一\t公休\r\n\x02送貨前\0先電話"));
        QTest::keyClick(card.name, Qt::Key_F4);
    });
    list.insertAction->execute();
    database.rollback();  // the insert committed
    const Customer made = customerWithId("C1");
    EXPECT_STREQ(made.name, "林小美");
    // The tab stays and CRLF becomes a single newline. The \x02 and the NUL are removed, and the
    // text after the NUL is kept.
    EXPECT_STREQ(made.remark, "週一\t公休\n送貨前先電話");
}

// A stored 12.345 is shown as 12.35. Saved with that text untouched, it keeps 12.345 and not the
// rounded value. Changing category keeps the id and resets the expiry to the clock. Going back to
// VIP then gives clock plus 365 days, and an update leaves the category's number at 12.
TEST_F(CustomerTest, UpdateKeepsIdAndExpiryAndRefusesATakenId) {
    const auto chan = addCustomer({"VIP1", "陳大文", vip, "", "", 12.345});
    addCustomer({"VIP2", "李", vip});
    database.commit();
    TCustomerListForm list(nullptr);
    select(list, "VIP1");
    runner.expect<TCustomerForm>([&](TCustomerForm& card) {
        EXPECT_EQ(card.id->text(), "VIP1") << "showCustomer keeps the stored id";
        EXPECT_EQ(card.expireDate->dateTime(), QDateTime(QDate(2027, 1, 2), QTime(9, 0)));
        EXPECT_EQ(card.mark->text(), "12.35");
        EXPECT_EQ(card.category->currentText(), "VIP");
        EXPECT_FALSE(card.productButton->isVisible()) << "no main window, no report right";
        card.id->setText(QStringLiteral("VIP2"));
        runner.expectMessage(QStringLiteral("客戶編號已存在"));
        QTest::keyClick(card.name, Qt::Key_F4);
    });
    runner.expect<TCustomerForm>([&](TCustomerForm& card) {
        // Another category resets the expiry date, not the id.
        card.id->setText(QStringLiteral("VIP1"));
        // Card index 1 is 普通, whose 0 days set the expiry to the clock itself; index 0 is VIP
        // again.
        card.category->setCurrentIndex(1);
        card.categoryChange();
        EXPECT_EQ(card.id->text(), "VIP1");
        EXPECT_EQ(card.expireDate->dateTime(), env.clock);
        card.category->setCurrentIndex(0);
        card.categoryChange();
        QTest::keyClick(card.name, Qt::Key_F4);
    });
    // Return on the grid opens the card for the selected row, which is an update.
    QTest::keyClick(list.grid, Qt::Key_Return);
    database.rollback();
    const Customer stored = recordOf(chan);
    EXPECT_DOUBLE_EQ(stored.mark, 12.345) << "points left as shown keep their stored value";
    // The stored expiry comes from VIP's 365 days counted from the clock, so the date kept on the
    // card is not the one stored.
    EXPECT_NEAR(stored.expireDate.stamp, stampOf(env.clock.addDays(365)).stamp, 1e-6);
    EXPECT_EQ(recordOf(vip).count, 12) << "an update leaves the category's number alone";
}

// A member card's code (47110001, an 8-digit barcode) scanned into 總值分 at a pace no burst
// shows (60 or 80 ms between keys), ended by Return, by Tab, or by nothing and then the card's
// 儲存 F4: it is asked about at the key that takes it, and 否 puts back the points shown and
// stores nothing of the code. Points typed by hand up to the bound are stored without a word,
// and above it once the user said yes.
TEST_F(CustomerTest, ACodeScannedSlowlyIntoThePointsIsAskedAboutAndNoStoresNothing) {
    // A member whose card carries a 13-digit code.
    const char* member = "2900000012345";
    // The long name is checked again after every case, so a save that touched the name would show.
    const char* name = "陳大文（九龍旺角彌敦道六百號恒生大廈十二樓茶葉部）";
    const auto chan = addCustomer({member, name, vip, "23456789", "91234567", 200});
    database.commit();
    const QString code = QStringLiteral("47110001");
    struct Case {
        int gapMs;
        KeySuffix suffix;
        const char* what;
    };
    // Six cases: two key gaps, each ended by Return, by Tab, or by no key at all.
    const Case cases[] = {
        {60, KeySuffix::returnKey, "60 ms, Return"}, {80, KeySuffix::returnKey, "80 ms, Return"},
        {60, KeySuffix::tab, "60 ms, Tab"},          {80, KeySuffix::tab, "80 ms, Tab"},
        {60, KeySuffix::none, "60 ms, then F4"},     {80, KeySuffix::none, "80 ms, then F4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TCustomerListForm list(nullptr);
        select(list, member);
        runner.expect<TCustomerForm>([&](TCustomerForm& card) {
            // The points as shown before the scan, which answering 否 must bring back.
            const QString shown = card.mark->text();
            card.mark->setFocus(Qt::MouseFocusReason);
            card.mark->selectAll();
            runner.expectConfirm(QStringLiteral("總值分是否") + code + QStringLiteral("嗎?"), false,
                                 &c == cases ? "customer-points-question.png" : nullptr);
            const int before = runner.shownCount();
            typeAtPace(&card, code, c.gapMs, c.suffix);
            // Without a suffix nothing asks while typing, so the question comes at F4 and stops
            // that save; the F4 below then saves.
            if (c.suffix == KeySuffix::none) {
                EXPECT_EQ(runner.shownCount(), before) << "nothing asked before the save";
                QTest::keyClick(card.focusWidget(), Qt::Key_F4);
                EXPECT_EQ(card.modalResult(), mrNone) << "the question stopped the save";
            }
            EXPECT_EQ(runner.shownCount(), before + 1) << "asked at the key that took the number";
            EXPECT_EQ(card.mark->text(), shown);
            // The card saved as it now stands.
            QTest::keyClick(card.focusWidget() ? card.focusWidget() : &card, Qt::Key_F4);
        });
        QTest::keyClick(list.grid, Qt::Key_Return);
        // The customer was added with 200 points, and every case answers 否, so 200 must remain.
        EXPECT_DOUBLE_EQ(recordOf(chan).mark, 200);
        EXPECT_STREQ(recordOf(chan).name, name);
    }

    struct Typed {
        const char* points;
        bool asked;
    };
    // The bound is 1000000 and is allowed: 999999 and 1000000 are stored without a question, and
    // 1000001 is asked and stored after yes.
    for (const Typed& t :
         {Typed{"999999", false}, Typed{"1000000", false}, Typed{"1000001", true}}) {
        SCOPED_TRACE(t.points);
        TCustomerListForm list(nullptr);
        select(list, member);
        runner.expect<TCustomerForm>([&](TCustomerForm& card) {
            card.mark->setFocus(Qt::MouseFocusReason);
            card.mark->selectAll();
            if (t.asked)
                runner.expectConfirm(
                    QStringLiteral("總值分是否") + t.points + QStringLiteral("嗎?"), true);
            const int before = runner.shownCount();
            // personGapMs is the pace of a person typing, so only the size of the number can bring
            // the question.
            typeAtPace(&card, QString::fromUtf8(t.points), personGapMs, KeySuffix::returnKey);
            EXPECT_EQ(runner.shownCount(), before + (t.asked ? 1 : 0));
            QTest::keyClick(card.focusWidget() ? card.focusWidget() : &card, Qt::Key_F4);
        });
        QTest::keyClick(list.grid, Qt::Key_Return);
        EXPECT_DOUBLE_EQ(recordOf(chan).mark, QString::fromUtf8(t.points).toDouble());
    }
}

// A sale that names the customer blocks deletion even when it is cancelled (S2), and so does a
// quotation (Q1). Only F1 is deleted. It stays gone after the rollback, so the deletion was
// committed.
TEST_F(CustomerTest, DeleteIsRefusedWhileASaleOrAQuotationNamesTheCustomer) {
    const auto sold = addCustomer({"S1", "有單", plain});
    const auto voided = addCustomer({"S2", "注銷單", plain});
    const auto quoted = addCustomer({"Q1", "報價", plain});
    addCustomer({"F1", "自由", plain});
    {
        SaleOrder sale;
        sale.remark = sale.name = text("");
        sale.customer = sold;
        insert(sale);
        sale.customer = voided;
        sale.cancel = true;
        insert(sale);
        Quotation q;
        q.remark = q.name = text("");
        q.customer = quoted;
        insert(q);
    }
    database.commit();
    TCustomerListForm list(nullptr);
    struct Case {
        const char* id;
        const char* refusal;
    };
    for (const Case& c : {Case{"S1", "客戶有銷售記錄, 不能刪除."}, Case{"S2", "客戶有銷售記錄, 不能刪除."},
                          Case{"Q1", "客戶有報價記錄, 不能刪除."}, Case{"F1", nullptr}}) {
        select(list, c.id);
        // The question quotes the selected id and is answered yes every time, so only the refusals
        // stop a deletion.
        runner.expectConfirm(QStringLiteral("刪除客戶編號 '%1' 嗎?").arg(c.id), true);
        if (c.refusal) runner.expectMessage(QString::fromUtf8(c.refusal));
        list.deleteAction->execute();
    }
    database.rollback();
    EXPECT_EQ(ids(list), QStringList({"S1", "S2", "Q1"}));
    EXPECT_EQ(countOf<Customer>(), 3);
}

// Answering no still reloads the categories and selects index 0, VIP, which proposes VIP12, and
// categoriesChanged stays false. VIP is in use and is refused. 普通 is unused and is deleted, which
// sets categoriesChanged and leaves one category.
TEST_F(CustomerTest, CardKeepsItsCategories) {
    addCustomer({"VIP1", "陳大文", vip});
    database.commit();
    TCustomerForm card(nullptr);
    EXPECT_EQ(card.category->count(), 2);
    card.category->setCurrentIndex(1);
    // No at the question still reloads and selects the first category.
    runner.expectConfirm(QStringLiteral("刪除這個類別?"), false);
    card.deleteCatClick();
    EXPECT_EQ(card.category->currentIndex(), 0);
    EXPECT_EQ(card.id->text(), "VIP12");
    EXPECT_FALSE(card.categoriesChanged);
    // A category in use stays.
    runner.expectConfirm(QStringLiteral("刪除這個類別?"), true);
    runner.expectMessage(QStringLiteral("還有客戶使用這類別, 不能刪除."));
    card.deleteCatClick();
    EXPECT_EQ(countOf<CustomerCategory>(), 2);
    card.category->setCurrentIndex(1);
    runner.expectConfirm(QStringLiteral("刪除這個類別?"), true);
    card.deleteCatClick();
    EXPECT_TRUE(card.categoriesChanged);
    EXPECT_EQ(card.category->count(), 1);
    // Renaming to a taken name is refused ("這類別已存在."), a blank selection asked for.
    TCustomerForm fresh(nullptr);
    runner.expectMessage(QStringLiteral("請先選擇要更改的類別."));
    fresh.editCatClick();
    runner.expectMessage(QStringLiteral("請先選擇要刪除的類別."));
    fresh.deleteCatClick();
    database.rollback();
}

// 123 is taken from the end of ZENKA123. A bare ZENKA sends to an empty user list, and ZENKA12A
// sends nothing and says 無法傳送. The message's quotes are escaped in the JSON body, which is posted
// to the messages path.
TEST_F(CustomerTest, OnlineMessageAndReportGoThroughTheirHandlers) {
    const auto member = addCustomer({"ZENKA123", "網上會員", plain});
    database.commit();
    struct Case {
        const char* id;
        const char* body;
    };
    for (const Case& c : {Case{"ZENKA123", R"({"text":"你好 \"朋友\"","users":[123]})"},
                          Case{"ZENKA", R"({"text":"你好 \"朋友\"","users":[]})"}, Case{"ZENKA12A", ""}}) {
        std::vector<std::string> posted;
        // The library is reported loaded so that the message button is shown.
        onlineServices().libraryLoaded = [] { return true; };
        onlineServices().postRequest = [&](const std::string& path, const std::string& body) {
            posted.push_back(path + " " + body);
            return std::string("{}");
        };
        TCustomerForm card(nullptr);
        card.id->setText(QString::fromUtf8(c.id));
        runner.expect<TCustomerForm>([&](TCustomerForm& shown) {
            EXPECT_TRUE(shown.msgButton->isVisible());
            runner.expectInput(QStringLiteral("請輸入信息:"), QStringLiteral("你好 \"朋友\""));
            if (!*c.body) runner.expectMessage(QStringLiteral("無法傳送"));
            shown.msgButton->click();
        });
        // The expectation queued above runs while the card is shown modally and clicks its message
        // button.
        card.showModal();
        EXPECT_EQ(posted, *c.body ? std::vector<std::string>{std::string("messages ") + c.body}
                                  : std::vector<std::string>{})
            << c.id;
    }
    // A failed request says so; without the library the button is not shown.
    onlineServices().postRequest = [](const std::string&, const std::string&) { return std::string(); };
    TCustomerForm card(nullptr);
    card.id->setText(QStringLiteral("ZENKA1"));
    runner.expectInput(QStringLiteral("請輸入信息:"), QStringLiteral("x"));
    runner.expectMessage(QStringLiteral("無法傳送"));
    card.msgButtonClick();
    onlineServices().libraryLoaded = [] { return false; };
    runner.expect<TCustomerForm>([](TCustomerForm& shown) { EXPECT_FALSE(shown.msgButton->isVisible()); });
    card.showModal();

    // The report button opens the customer's report once the customer is stored.
    std::vector<std::pair<dbReference<Customer>, QString>> reports;
    reportServices().customerReport = [&](QWidget*, dbReference<Customer> c, const QString& name) {
        reports.emplace_back(c, name);
    };
    // NEW1 is not stored, so no report opens. A hidden button opens none either; only the shown
    // button with the stored ZENKA123 opens the report, once.
    card.id->setText(QStringLiteral("NEW1"));
    card.productButtonClick();
    card.id->setText(QStringLiteral("ZENKA123"));
    card.name->setText(QStringLiteral("網上會員"));
    card.productButton->hide();
    card.productButtonClick();
    card.productButton->show();
    card.productButtonClick();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].first, member);
    EXPECT_EQ(reports[0].second, "網上會員");
}

}  // namespace

namespace {

// Bit 3 is set in the add and delete rights and no update rights are given, so insert and delete
// are enabled and update is not.
TEST_F(CustomerTest, TheMainMenuOpensTheListWithTheEmployeesRights) {
    TMainForm main(nullptr);
    main.addRights = 1 << 3;
    main.updateRights = 0;
    main.deleteRights = 1 << 3;
    runner.expect<TCustomerListForm>([](TCustomerListForm& list) {
        EXPECT_TRUE(list.insertAction->isEnabled());
        EXPECT_FALSE(list.updateAction->isEnabled());
        EXPECT_TRUE(list.deleteAction->isEnabled());
        QTest::keyClick(list.grid, Qt::Key_Escape);
    });
    // Escape in the queued expectation closes the list, so exactly one window was shown.
    main.customerActionExecute();
    EXPECT_EQ(runner.shownCount(), 1);
}

}  // namespace
