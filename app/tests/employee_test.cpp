// The employee list and card, driven headless through the scripted modal runner as a shop
// manager uses them: adding, changing and deleting employees with the rules and messages
// that refuse a save or a delete, the rights masks as check lists, the picker mode, the
// saved column widths, printing through the preview hook and the export read back.
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "../../engine/tests/testutil.h"
#include "model.h"
#include "typed.h"
#include "typedcursor.h"
#include "zenka.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <climits>
#include <functional>
#include <optional>

#include "employeeform.h"
#include "employeelistform.h"
#include "fakeenvironment.h"
#include "paintedgrid.h"
#include "qtprint.h"
#include "reportservices.h"
#include "globals.h"
#include "gridreport.h"
#include "scriptedrunner.h"
#include "ui/action.h"
#include "ui/filedialogs.h"
#include "ui/stringgrid.h"
#include "ui/stringgridview.h"
#include "workbook.h"

namespace {

// (1 << 17) - 1 sets the low 17 bits, 131071, one for each entry of permissionItems, so it means
// every menu right ticked.
constexpr int32_t allMenuRights = (1 << 17) - 1;
// (1 << 11) - 1 is 2047, one bit for each of the eleven add, change and delete items.
constexpr int32_t allOtherRights = (1 << 11) - 1;

// One seed row for add(). Barcode and telephone default to empty strings.
struct Person {
    int32_t id;
    const char* name;
    const char* barcode = "";
    const char* telephone = "";
};

class EmployeeTest : public ::testing::Test {
  protected:
    // Remembers the working folder and moves into this test's own folder. It resets the logged-in
    // employee to a null reference and stores a shop whose name later becomes the printed title.
    // The commit makes that row visible to the forms.
    void SetUp() override {
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        previousFolder = cwd;
        ASSERT_EQ(chdir(folder.folder().c_str()), 0);
        // The database keeps the folder of its first open; each test has its own.
        database.baseFolder.clear();
        currentEmployee = dbReference<Employee>();
        ASSERT_TRUE(database.open(folder.dbName(), folder.file().c_str()));
        Config shop;
        shop.regName = texts.add("翠鳶科技公司");
        insert(shop);
        database.commit();
    }
    // Rolls back whatever a failed test left open before closing. Then it clears the preview hook
    // and the logged-in employee and restores the folder, because all of these are globals.
    void TearDown() override {
        setGridReportPreview(nullptr);
        if (database.isOpen()) {
            database.rollback();
            database.close();
        }
        database.baseFolder.clear();
        currentEmployee = dbReference<Employee>();
        ASSERT_EQ(chdir(previousFolder.c_str()), 0);
    }

    // Each employee gets the password "1234", which the change test expects the card to show. The
    // other texts are empty. The row is committed at once, so a list built afterwards sees it.
    dbReference<Employee> add(const Person& p) {
        Employee e;
        e.id = p.id;
        e.name = texts.add(p.name);
        e.password = texts.add("1234");
        e.barcode = texts.add(p.barcode);
        e.telephone = texts.add(p.telephone);
        e.hkid = e.address = e.remark = texts.add("");
        e.permission = 1;
        dbReference<Employee> ref = insert(e);
        database.commit();
        return ref;
    }

    // The stored employees as "id name barcode", by id.
    std::vector<std::string> stored() {
        std::vector<std::string> rows;
        dbCursor<Employee> all;
        // select returns the number of rows found, and the rows are walked only when it is above
        // zero.
        if (all.select("order by id") > 0)
            for (Employee* e = all.first(); e; e = all.next())
                rows.push_back(std::to_string(e->id) + " " + e->name + " " + e->barcode);
        // Like every helper here, it commits before returning, so a test's next step starts from a
        // closed transaction.
        database.commit();
        return rows;
    }

    // Returns a copy of the row with login number id, or nothing when there is none.
    std::optional<Employee> employee(int32_t id) {
        dbQuery query("id=");
        query.add(id);
        dbCursor<Employee> found;
        std::optional<Employee> result;
        if (found.select(query) > 0) {
            result = *found.first();
            // Every text field of the copy is nulled, so nothing kept after the commit points into
            // the cursor's record. Callers compare only numbers and flags.
            result->name = result->password = result->barcode = result->telephone = nullptr;
            result->hkid = result->address = result->remark = nullptr;
        }
        database.commit();
        return result;
    }

    // Selects the grid row of the employee with login number id.
    static void selectEmployee(TEmployeeListForm& list, int32_t id) {
        // Column 1 holds the login number, and row 0 holds the headings, so a real match is row 1
        // or later. The ASSERT leaves only this helper; the calling test goes on.
        StringGrid& grid = list.grid->grid();
        int row = grid.findRow(1, QString::number(id));
        ASSERT_GE(row, 1) << id;
        grid.setRow(row);
    }

    korvelTest::TempDbFolder folder;
    std::string previousFolder;
    zenkaBuffer texts;
    // Records the files the program asks to open; the export test reads env.opened.
    FakeEnvironment env;
    // Plays the dialogs, messages and confirmations each test announces, in the order they are
    // announced.
    ScriptedRunner runner;
};

// Fills the card the way a user types, then presses F4.
struct CardInput {
    // Left unset, the proposed number stays in the field; set to "", the field is cleared.
    std::optional<QString> id;
    QString name = QStringLiteral("陳大文");
    QString password = QStringLiteral("abcd");
    std::optional<QString> verify;  // the password when not given
    QString barcode;
};

// F4 in the name field is the save key. The fields are filled first so the save reads the typed
// values.
void fillAndSave(TEmployeeForm& card, const CardInput& in) {
    if (in.id) card.id->setText(*in.id);
    card.name->setText(in.name);
    card.password->setText(in.password);
    card.verify->setText(in.verify.value_or(in.password));
    card.barcode->setText(in.barcode);
    QTest::keyClick(card.name, Qt::Key_F4);
}

// Escape in the name field gives up on the card.
void cancel(TEmployeeForm& card) { QTest::keyClick(card.name, Qt::Key_Escape); }

// Each case seeds employees, opens a new card from the list and types the given input. It then
// checks the proposed number, any message and the stored rows. For example, seeds 7 and 3 propose
// 8, the highest number plus one, whatever the insert order.
TEST_F(EmployeeTest, NewEmployeeRulesAndMessages) {
    struct Case {
        const char* what;
        std::vector<Person> existing;
        QString proposedId;
        CardInput input;
        QString message;  // empty: saved at the first try
        std::vector<std::string> after;
    } cases[] = {
        {"an empty table proposes 1", {}, "1", {}, "", {"1 陳大文 "}},
        {"the highest number + 1", {{7, "甲"}, {3, "乙"}}, "8", {}, "", {"3 乙 ", "7 甲 ", "8 陳大文 "}},
        {"a password of exactly four characters", {}, "1", {.password = "四個字符"}, "", {"1 陳大文 "}},
        {"two employees without a barcode", {{1, "甲"}}, "2", {}, "", {"1 甲 ", "2 陳大文 "}},
        {"a number in use", {{1, "甲"}}, "2", {.id = "1"}, "編號已存在", {"1 甲 "}},
        {"a barcode in use", {{1, "甲", "E001"}}, "2", {.barcode = "E001"}, "條碼已存在", {"1 甲 E001"}},
        {"no number", {}, "1", {.id = ""}, "登入ID錯誤", {}},
        {"a password of three characters", {}, "1", {.password = "abc"}, "密碼字串必須四個或以上.", {}},
        {"the confirmation differs", {}, "1", {.verify = "abce"}, "確認密碼錯誤.", {}},
    };
    // Each case starts from an empty employee table; the shop row from SetUp stays.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const Person& p : c.existing) add(p);
        TEmployeeListForm list(nullptr);
        database.commit();
        // The card's own refusals keep it open; the list's refusals show it again. Either
        // way the user then gives up.
        bool listRefuses = c.message == "編號已存在" || c.message == "條碼已存在";
        // A new card arrives with every right ticked. The message is announced before the F4 that
        // raises it.
        runner.expect<TEmployeeForm>([&](TEmployeeForm& card) {
            EXPECT_EQ(card.id->text(), c.proposedId);
            EXPECT_EQ(TEmployeeForm::maskOf(card.permission), allMenuRights) << "every right";
            EXPECT_EQ(TEmployeeForm::maskOf(card.deletePermission), allOtherRights);
            if (!c.message.isEmpty()) runner.expectMessage(c.message);
            fillAndSave(card, c.input);
            // After a card refusal the card is still open and must be cancelled here. After a list
            // refusal the card has already closed.
            if (!c.message.isEmpty() && !listRefuses) cancel(card);
        });
        if (listRefuses)
            runner.expect<TEmployeeForm>([&](TEmployeeForm& card) {
                EXPECT_EQ(card.name->text(), c.input.name) << "the input is kept";
                cancel(card);
            });
        // Runs the whole scripted exchange; it returns when the last card is closed.
        list.insertActionExecute();
        EXPECT_EQ(stored(), c.after);
        if (c.message.isEmpty()) {
            // The number typed by the user when given, otherwise the proposed one.
            std::optional<Employee> saved = employee(c.input.id ? c.input.id->toInt() : c.proposedId.toInt());
            ASSERT_TRUE(saved);
            EXPECT_EQ(saved->permission, allMenuRights);
            EXPECT_EQ(saved->addPermission, allOtherRights);
            EXPECT_EQ(saved->updatePermission, allOtherRights);
            EXPECT_EQ(saved->deletePermission, allOtherRights);
            EXPECT_TRUE(saved->productCost);
            EXPECT_FALSE(saved->removed);
            // One grid row per stored employee plus the heading row.
            EXPECT_EQ(list.grid->grid().rowCount(), int(c.after.size()) + 1) << "the list shows it";
        }
        // Back to an empty table for the next case.
        dbCursor<Employee> all(dbAnyCursor::dbCursorForUpdate);
        if (all.select() > 0) all.removeAll();
        database.commit();
    }
}

TEST_F(EmployeeTest, RightsMasksAreTheTickedItems) {
    // 17 menu items and 11 for each of the other lists, matching the bit counts of the two masks
    // above.
    EXPECT_EQ(TEmployeeForm::permissionItems.size(), 17);
    EXPECT_EQ(TEmployeeForm::addPermissionItems.size(), 11);
    EXPECT_EQ(TEmployeeForm::updatePermissionItems.size(), 11);
    EXPECT_EQ(TEmployeeForm::deletePermissionItems, TEmployeeForm::addPermissionItems);
    EXPECT_EQ(TEmployeeForm::permissionItems[13], QStringLiteral("銷售簡報"));
    EXPECT_EQ(TEmployeeForm::permissionItems[16], QStringLiteral("報價管理"));
    EXPECT_EQ(TEmployeeForm::updatePermissionItems[7], QStringLiteral("貨品成本"));

    TEmployeeForm card(nullptr);
    Employee in;
    in.id = 12;
    in.name = texts.add("李小明");
    in.password = texts.add("secret");
    in.barcode = texts.add("E012");
    in.telephone = texts.add("2345 6789");
    in.address = texts.add("九龍\n旺角");
    in.remark = texts.add("");
    in.hkid = texts.add("A123456(7)");
    in.permission = menuRight::login | menuRight::sell | menuRight::quotations;
    in.addPermission = addRight::returns;
    in.updatePermission = updateRight::productCost;
    in.deletePermission = 0;
    in.commission = 5;
    in.removed = true;
    in.productCost = false;
    // The card shows the stored password in the confirmation field as well, so an unchanged card
    // passes its own check.
    card.showEmployee(in);
    EXPECT_EQ(card.verify->text(), QStringLiteral("secret"));
    EXPECT_EQ(card.address->toPlainText(), QStringLiteral("九龍\n旺角"));
    // Quotations sets item 16 and sell sets item 1; item 2 stays unticked.
    EXPECT_EQ(card.permission->item(16)->checkState(), Qt::Checked);
    EXPECT_EQ(card.permission->item(2)->checkState(), Qt::Unchecked);

    // Ticking change item 0 adds purchases, and unticking menu item 1 drops sell, as the readout
    // below shows: list position and mask bit move together.
    card.updatePermission->item(0)->setCheckState(Qt::Checked);
    card.permission->item(1)->setCheckState(Qt::Unchecked);
    Employee out;
    ASSERT_TRUE(card.readEmployee(out));
    EXPECT_EQ(out.id, 12);
    EXPECT_STREQ(out.hkid, "A123456(7)");
    EXPECT_STREQ(out.address, "九龍\n旺角");
    EXPECT_EQ(out.permission, menuRight::login | menuRight::quotations);
    EXPECT_EQ(out.addPermission, addRight::returns);
    EXPECT_EQ(out.updatePermission, updateRight::productCost | updateRight::purchases);
    EXPECT_EQ(out.deletePermission, 0);
    EXPECT_EQ(out.commission, 5);
    EXPECT_TRUE(out.removed);
    EXPECT_FALSE(out.productCost);

    // A commission that is no percentage is refused in words instead of stored wrapped.
    card.commission->setText(QStringLiteral("300"));
    // The message is announced before the read that raises it. The read returns false, so the
    // caller stores nothing.
    runner.expectMessage(QStringLiteral("利潤佣金必須是 0 至 100 的整數."));
    EXPECT_FALSE(card.readEmployee(out));
}

TEST_F(EmployeeTest, ChangeKeepsTheRulesWithoutTrippingOnItsOwnNumberOrBarcode) {
    add({1, "甲", "E001", "111"});
    add({2, "乙", "E002", "222"});
    TEmployeeListForm list(nullptr);
    database.commit();

    // Nothing selected: the list is empty after a filter that finds nobody.
    list.id->setText(QStringLiteral("99"));
    // The filter for number 99 empties the list. Change with no row selected then shows the
    // message and opens no card. The filter is cleared again before the cases.
    list.queryEmployees();
    runner.expectMessage(QStringLiteral("沒有選擇資料."));
    list.updateActionExecute();
    list.id->clear();
    list.queryEmployees();

    struct Case {
        const char* what;
        QString id, barcode;
        QString message;  // the list's refusal; empty: saved
        std::vector<std::string> after;
    } cases[] = {
        {"another's number", "2", "E001", "編號已存在", {"1 甲 E001", "2 乙 E002"}},
        {"another's barcode", "1", "E002", "條碼已存在", {"1 甲 E001", "2 乙 E002"}},
        {"its own number and barcode", "1", "E001", "", {"1 丙 E001", "2 乙 E002"}},
        {"a new number and no barcode", "5", "", "", {"2 乙 E002", "5 丙 "}},
    };
    // The number of the employee being edited. It follows a successful renumbering, so the last
    // case edits employee 1 and saves it as 5.
    int32_t current = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        selectEmployee(list, current);
        // A change card carries the edited record's reference and the stored password in both
        // fields.
        runner.expect<TEmployeeForm>([&](TEmployeeForm& card) {
            EXPECT_FALSE(card.editedEmployee.isNull());
            EXPECT_EQ(card.id->text(), QString::number(current));
            EXPECT_EQ(card.verify->text(), QStringLiteral("1234"));
            card.id->setText(c.id);
            card.name->setText(QStringLiteral("丙"));
            card.barcode->setText(c.barcode);
            if (!c.message.isEmpty()) runner.expectMessage(c.message);
            QTest::keyClick(card.name, Qt::Key_F4);
        });
        // A list refusal reopens the card, which is then cancelled, so the stored rows stay as
        // they were.
        if (!c.message.isEmpty())
            runner.expect<TEmployeeForm>([](TEmployeeForm& card) { cancel(card); });
        list.updateActionExecute();
        EXPECT_EQ(stored(), c.after);
        if (c.message.isEmpty()) current = c.id.toInt();
    }
    // After the renumbering, the list shows the new name in column 2 of the row for 5.
    EXPECT_EQ(list.grid->grid().cell(2, list.grid->grid().findRow(1, "5")), QStringLiteral("丙"));
}

TEST_F(EmployeeTest, SalesReportOpensForAStoredEmployeeOnly) {
    add({1, "甲", "E001", "111"});
    database.commit();
    std::vector<dbReference<Employee>> opened;
    // The report hook is a global; it is saved here and put back at the end.
    const auto kept = reportServices().employeeReport;
    reportServices().employeeReport = [&](QWidget*, dbReference<Employee> e) { opened.push_back(e); };
    {
        // A card opened on its own has no stored record, so the report button only shows a message
        // and the hook is not called.
        TEmployeeForm added(nullptr);
        runner.expectMessage(QStringLiteral("請先儲存新員工, 再用「更改」開啟員工表格, 才可查看員工銷售報表."));
        added.productButton->click();
        EXPECT_TRUE(opened.empty());
    }
    TEmployeeListForm list(nullptr);
    selectEmployee(list, 1);
    runner.expect<TEmployeeForm>([&](TEmployeeForm& card) {
        card.productButton->click();
        ASSERT_EQ(opened.size(), 1u);
        // The report receives the edited employee's reference.
        EXPECT_EQ(opened[0], card.editedEmployee);
        cancel(card);
    });
    list.updateActionExecute();
    reportServices().employeeReport = kept;
}

// Each case adds employee id, plus a second employee 100 + id. Records that name employee id block
// the delete with their own message. Answering no, or finding no record, leaves the decision to
// the confirmation alone.
TEST_F(EmployeeTest, DeleteIsRefusedWhileRecordsNameTheEmployee) {
    struct Case {
        const char* what;
        std::function<void(dbReference<Employee>)> refer;
        bool confirm;
        QString message;
        bool removed;
    } cases[] = {
        {"answered no", {}, false, "", false},
        {"a stock correction",
         [](dbReference<Employee> e) {
             Stock s;
             s.employee = e;
             insert(s);
         },
         true, "員工有存貨更正記錄, 不能刪除.", false},
        {"a sale",
         [](dbReference<Employee> e) {
             SaleOrder s;
             s.employee = e;
             insert(s);
         },
         true, "員工有銷售記錄, 不能刪除.", false},
        {"a cash movement",
         [](dbReference<Employee> e) {
             Cash c;
             c.employee = e;
             insert(c);
         },
         true, "員工有現金記錄, 不能刪除.", false},
        {"a quotation",
         [](dbReference<Employee> e) {
             Quotation q;
             q.id = 1;
             q.employee = e;
             insert(q);
         },
         true, "員工有報價記錄, 不能刪除.", false},
        {"nothing names it", {}, true, "", true},
    };
    int32_t next = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t id = next++;
        dbReference<Employee> ref = add({id, "甲"});
        // Keeps the table from ever being emptied by a delete.
        add({100 + id, "乙"});  // another employee, who stays logged in
        if (c.refer) {
            c.refer(ref);
            database.commit();
        }
        TEmployeeListForm list(nullptr);
        selectEmployee(list, id);
        // The question names the number. With "no" the delete stops before any record check.
        runner.expectConfirm(QStringLiteral("刪除員工編號 '%1' 嗎?").arg(id), c.confirm);
        if (!c.message.isEmpty()) runner.expectMessage(c.message);
        list.deleteActionExecute();
        EXPECT_EQ(employee(id).has_value(), !c.removed);
        // A removed employee also leaves the grid without a reload.
        EXPECT_EQ(list.grid->grid().findRow(1, QString::number(id)) >= 1, !c.removed);
    }

    // The logged-in employee may be deleted; the program then has nobody logged in.
    dbReference<Employee> me = add({50, "我"});
    // The logged-in employee is set to the one about to be deleted.
    currentEmployee = me;
    TEmployeeListForm list(nullptr);
    selectEmployee(list, 50);
    runner.expectConfirm(QStringLiteral("刪除員工編號 '50' 嗎?"), true);
    list.deleteActionExecute();
    EXPECT_TRUE(currentEmployee.isNull());
    EXPECT_FALSE(employee(50));
}

TEST_F(EmployeeTest, FiltersByNumberAndPartOfTheName) {
    add({1, "陳大文", "", "111"});
    add({2, "陳小文"});
    add({12, "李大明"});
    add({3, "O'Brien"});
    TEmployeeListForm list(nullptr);
    StringGrid& grid = list.grid->grid();
    // Sorting as strings puts "12" before "2".
    auto ids = [&] {
        QStringList shown;
        for (int r = 1; r < grid.rowCount(); ++r) shown << grid.cell(1, r);
        shown.sort();
        return shown;
    };
    // Row 0 holds the headings, and column 0, of width 1, holds the record id out of sight.
    EXPECT_EQ(grid.rowCells(0), (QStringList{"ID", "編號", "名稱", "電話"}));
    EXPECT_EQ(ids(), (QStringList{"1", "12", "2", "3"}));
    EXPECT_EQ(grid.fixedRows(), 1);
    EXPECT_EQ(grid.colWidth(0), 1);

    struct Case {
        QString id, name;
        QStringList shown;
    } cases[] = {
        {"", "大", {"1", "12"}},
        {"1", "", {"1"}},
        {"1", "小", {}},
        {"2", "文", {"2"}},
        {"", "'", {"3"}},  // a quote is a character of the name, nothing more
        {"", "", {"1", "12", "2", "3"}},
    };
    // The number must match exactly, so "1" does not find 12. The name matches any part, and the
    // two filters combine, so "1" and "小" find nobody. Return in the name field runs the filter.
    for (const Case& c : cases) {
        list.id->setText(c.id);
        list.name->setText(c.name);
        QTest::keyClick(list.name, Qt::Key_Return);
        EXPECT_EQ(ids(), c.shown) << c.id.toStdString() << " " << c.name.toStdString();
        // Found or not, the headings are painted above the rows and are no row of their own.
        const PaintedGrid painted = paintGrid(*list.grid);
        EXPECT_EQ(painted.headings, (QStringList{"編號", "名稱", "電話"}));
        EXPECT_FALSE(painted.cells.contains("編號"));
        // A row is selected exactly when something was found.
        EXPECT_EQ(painted.selectedCells.isEmpty(), c.shown.isEmpty());
    }
    // Column 3 holds the telephone.
    EXPECT_EQ(grid.cell(3, grid.findRow(1, "1")), QStringLiteral("111"));
}

TEST_F(EmployeeTest, PickerModeOnlyPicks) {
    add({1, "甲"});
    add({2, "乙"});
    TEmployeeListForm list(nullptr);
    // Hiding the action panel puts the list in picker mode, where insert, change, delete, print
    // and export do nothing.
    list.actionPanel->hide();
    // No card, no question, no dialog: a window shown here would fail the test.
    list.insertActionExecute();
    list.updateActionExecute();
    list.deleteActionExecute();
    list.printActionExecute();
    list.exportActionExecute();
    EXPECT_EQ(runner.shownCount(), 0);
    EXPECT_EQ(stored().size(), 2u);

    runner.expect<TEmployeeListForm>([](TEmployeeListForm& picker) {
        selectEmployee(picker, 2);
        // A double click on the heading row must not pick. Return on the grid then closes the list
        // with mrOk.
        picker.gridDblClick(1, 0);  // the header row
        EXPECT_EQ(picker.modalResult(), mrNone);
        QTest::keyClick(picker.grid, Qt::Key_Return);
    });
    ASSERT_EQ(list.showModal(), mrOk);
    StringGrid& grid = list.grid->grid();
    dbCursor<Employee> chosen;
    // Column 0 holds the record reference as an unsigned number; resolving it gives login number
    // 2.
    EXPECT_EQ(chosen.at(dbReference<Employee>(grid.cell(0, grid.selection().top).toUInt()))->id, 2);
    database.commit();
}

// Closing the list stores one width row of type 8 per column. Reopening reads them back instead of
// adding a second set.
TEST_F(EmployeeTest, ColumnWidthsAreKeptInGridEight) {
    {
        TEmployeeListForm list(nullptr);
        list.grid->grid().setColWidth(2, 250);
        list.closeActionExecute();
        database.commit();
    }
    dbCursor<ColWidth> rows;
    ASSERT_EQ(rows.select("type=8 order by col"), 4);
    std::vector<int> widths;
    for (ColWidth* w = rows.first(); w; w = rows.next()) widths.push_back(w->width);
    // Column 2 keeps the width set above; 1, 60 and 200 are the list's own widths for the other
    // columns.
    EXPECT_EQ(widths, (std::vector<int>{1, 60, 250, 200}));
    database.commit();
    TEmployeeListForm again(nullptr);
    EXPECT_EQ(again.grid->grid().colWidth(2), 250);
    dbCursor<ColWidth> all;
    // This counts width rows of every type, so 4 means the reopening wrote none.
    EXPECT_EQ(all.select(), 4) << "no second set of rows";
}

TEST_F(EmployeeTest, PrintsThroughThePreview) {
    add({1, "甲"});
    std::optional<GridReport> shown;
    // The hook takes a copy of the report and runs its beforeShow, as a real preview would.
    setGridReportPreview([&](QWidget*, const GridReport& report) {
        shown = report;
        report.beforeShow();
    });
    TEmployeeListForm list(nullptr);
    // F11 in the name field prints. The title is the shop name stored in SetUp.
    QTest::keyClick(list.name, Qt::Key_F11);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->title, QStringLiteral("翠鳶科技公司"));
    EXPECT_EQ(shown->subtitle, QStringLiteral("員工列表"));
    EXPECT_EQ(shown->subtitle2, QString());
    EXPECT_EQ(shown->grid, &list.grid->grid());
    EXPECT_EQ(shown->x, 50);
    EXPECT_EQ(shown->y, 130);
    EXPECT_EQ(shown->lastTextCol, -1);
    EXPECT_EQ(shown->landscapeThreshold, 700);
    // The column widths the list wrote were committed before the preview showed.
    database.rollback();
    dbCursor<ColWidth> rows;
    EXPECT_EQ(rows.select("type=8"), 4);
    database.commit();
}

TEST_F(EmployeeTest, ExportReadsBackCellForCell) {
    add({1, "陳大文", "", "2345 6789"});
    add({2, "O'Brien, \"Bob\"", "", "0012"});
    TEmployeeListForm list(nullptr);
    QTemporaryDir out;
    // The name has no ending; the list adds ".xlsx".
    const QString target = out.filePath(QStringLiteral("員工"));
    const QString written = target + QStringLiteral(".xlsx");
    auto chooseFile = [&] {
        runner.expect<FileDialog>([&](FileDialog& dialog) {
            dialog.FileName = target;  // the ending is added
            dialog.setModalResult(mrOk);
        });
    };
    chooseFile();
    // The confirmation begins with the number of rows written. Answering yes asks the environment
    // to open the file.
    runner.expectConfirm(QStringLiteral("2資料已成功輸出到%1, 開啟嗎?").arg(written), true);
    QTest::keyClick(list.name, Qt::Key_F5);
    EXPECT_EQ(env.opened, QStringList{written});

    Workbook book = Workbook::open(written.toStdString());
    const std::vector<std::vector<std::string>> expected = {
        {"編號", "名稱", "電話"},
        {"1", "陳大文", "2345 6789"},
        {"2", "O'Brien, \"Bob\"", "0012"},
    };
    // The sheet has the heading row plus two employees, with 1-based rows and columns.
    EXPECT_EQ(book.lastRow(1), 3);
    EXPECT_EQ(book.lastColumn(1), 3) << "the record id column is not exported";
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(book.cellText(1, c + 1, r + 1), expected[r][c]) << r << "," << c;
    // The telephone "0012" is stored as text, so its leading zeros survive.
    EXPECT_EQ(book.cell(1, 3, 3).kind, WorkbookCell::Kind::Text) << "exported as text";

    // An existing file is replaced only when the user agrees.
    const QByteArray before = [&] {
        QFile f(written);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    // A third employee is added, and the list queried again, so a replacement would change the
    // file.
    add({3, "新人"});
    list.queryEmployees();
    chooseFile();
    runner.expectConfirm(QStringLiteral("檔案存在, 取代它嗎?"), false);
    QTest::keyClick(list.name, Qt::Key_F5);
    QFile kept(written);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // Answering no to the replace question leaves the file byte for byte as before.
    EXPECT_EQ(kept.readAll(), before);
    chooseFile();
    runner.expectConfirm(QStringLiteral("檔案存在, 取代它嗎?"), true);
    runner.expectConfirm(QStringLiteral("3資料已成功輸出到%1, 開啟嗎?").arg(written), false);
    QTest::keyClick(list.name, Qt::Key_F5);
    // Row 4, column 2 holds the new employee's name, so the replaced file has three rows.
    EXPECT_EQ(Workbook::open(written.toStdString()).cellText(1, 2, 4), "新人");

    // A file that cannot be written says why, and says nothing of success.
    runner.expect<FileDialog>([&](FileDialog& dialog) {
        // The subfolder does not exist, so the save fails, and the message carries the system's
        // error text.
        dialog.FileName = out.filePath(QStringLiteral("沒有/員工.xlsx"));
        dialog.setModalResult(mrOk);
    });
    runner.expectMessage(QStringLiteral("無法儲存檔案: %1 (No such file or directory)")
                             .arg(out.filePath(QStringLiteral("沒有/員工.xlsx"))));
    QTest::keyClick(list.name, Qt::Key_F5);
}

}  // namespace
