// Logging in: by login barcode and by number and password, each refusal with its message,
// and the main window's actions enabled by the logged-in employee's rights.
#include <gtest/gtest.h>

#include <QInputMethodQueryEvent>
#include <QLabel>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "employeelistform.h"
#include "mainform.h"
#include "settingform.h"
#include "startfixture.h"

namespace {

using startTest::EmployeeRow;
using startTest::insertEmployee;
using startTest::ShopStart;

constexpr int32_t everything = 0x1ffff;
constexpr int32_t loginBit = 1 << 0;

class LoginTest : public ShopStart {
  protected:
    void SetUp() override {
        ShopStart::SetUp();
        makeShop([] {
            insertEmployee({1, "1234", "E001", everything, false, "陳大文", 0x7fff, 0x7fff, 0x7fff});
            insertEmployee({2, "abcd", "E002", everything, true, "李小明"});
            insertEmployee({3, "Pass", "x' or barcode<>'", loginBit, false, "張三"});
            insertEmployee({4, "4444", "E004", 1 << 1, false, "王五"});
        });
        startLogin();
    }

    // Logs in as the user would and returns the status text of the main window that opened
    // ("登入編號: <n> 名稱: <name>"). A main window where none is expected fails the test.
    QString attempt(bool expectLogin, const std::function<void()>& typeAndEnter) {
        QString status;
        if (expectLogin) {
            runner.expect<TMainForm>([&](TMainForm& main) {
                status = main.statusPanel->text();
                main.exitAction->execute();
            });
        }
        typeAndEnter();
        return status;
    }

    void enterBarcode(const QString& code) {
        login->barcode->setText(code);
        login->barcode->setFocus();
        QTest::keyClick(login->barcode, Qt::Key_Return);
    }
    void enterNumber(const QString& number, const QString& password, bool byF4) {
        login->id->setText(number);
        login->password->setText(password);
        login->password->setFocus();
        QTest::keyClick(login->password, byF4 ? Qt::Key_F4 : Qt::Key_Return);
    }
};

// A badge scanned or a number typed while the input method is still on from a name elsewhere
// reaches the login window as typed: its boxes tell the input method they take no conversion.
TEST_F(LoginTest, BoxesTakeKeysAsTypedWhateverTheInputMethod) {
    for (QLineEdit* box : {login->barcode, login->id, login->password}) {
        QInputMethodQueryEvent query(Qt::ImEnabled);
        QCoreApplication::sendEvent(box, &query);
        EXPECT_FALSE(query.value(Qt::ImEnabled).toBool()) << box->accessibleName().toStdString();
    }
}

TEST_F(LoginTest, EachEntryLogsInItsEmployeeOrIsRefusedWithItsMessage) {
    enum Route { barcode, passwordEnter, f4 };
    struct Case {
        const char* what;
        Route route;
        QString first;     // barcode, or employee number
        QString password;  // number routes
        QString message;   // empty: logs in
        QString status;    // the main window's status text on a login
    };
    const QString one = QStringLiteral("登入編號: 1 名稱: 陳大文");
    const Case cases[] = {
        {"right barcode", barcode, "E001", "", "", one},
        {"barcode of a removed employee", barcode, "E002", "",
         QStringLiteral("員工編號 '2' 己被刪除, 不能登入."), ""},
        {"unknown barcode", barcode, "E999", "", QStringLiteral("找不到員工登入條碼."), ""},
        {"barcode in the wrong case", barcode, "e001", "", QStringLiteral("找不到員工登入條碼."),
         ""},
        // Pasted into the condition this would select every employee.
        {"quotes and or", barcode, "' or ''='", "", QStringLiteral("找不到員工登入條碼."), ""},
        {"quotes and or, stored as such", barcode, "x' or barcode<>'", "", "",
         QStringLiteral("登入編號: 3 名稱: 張三")},
        {"former service code", barcode, "w7tarqx", "", QStringLiteral("找不到員工登入條碼."), ""},
        {"right number and password", passwordEnter, "1", "1234", "", one},
        {"right number and password by F4", f4, "1", "1234", "", one},
        {"number with blanks", passwordEnter, " 1 ", "1234", "", one},
        {"wrong password", passwordEnter, "1", "12345", QStringLiteral("密碼錯誤."), ""},
        {"empty password", f4, "1", "", QStringLiteral("密碼錯誤."), ""},
        {"password in the wrong case", passwordEnter, "3", "pass", QStringLiteral("密碼錯誤."),
         ""},
        {"unknown number", passwordEnter, "99", "1234", QStringLiteral("找不到員工編號 '99."), ""},
        {"unknown number by F4", f4, "99", "1234", QStringLiteral("找不到員工編號 '99."), ""},
        {"number that is not a number", passwordEnter, "1a", "1234",
         QStringLiteral("員工編號錯誤."), ""},
        {"no number", f4, "", "1234", QStringLiteral("員工編號錯誤."), ""},
        {"removed employee, right password", passwordEnter, "2", "abcd",
         QStringLiteral("員工編號 '2' 己被刪除, 不能登入."), ""},
        {"no login right while others have it", passwordEnter, "4", "4444",
         QStringLiteral("員工編號 '4' 沒有登入權限."), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        login->barcode->clear();
        login->id->clear();
        login->password->clear();
        if (!c.message.isEmpty()) runner.expectMessage(c.message);
        const QString status = attempt(c.message.isEmpty(), [&] {
            if (c.route == barcode) {
                enterBarcode(c.first);
            } else {
                enterNumber(c.first, c.password, c.route == f4);
            }
        });
        if (c.message.isEmpty()) {
            EXPECT_EQ(status, c.status);
            // Back at the login window with its fields empty, the employee still current.
            EXPECT_TRUE(login->isVisible());
            EXPECT_TRUE(login->barcode->text().isEmpty());
            EXPECT_TRUE(login->id->text().isEmpty());
            EXPECT_TRUE(login->password->text().isEmpty());
            EXPECT_FALSE(currentEmployee.isNull());
        }
    }
}

TEST_F(LoginTest, AnEmptyBarcodeMovesOnToTheNumber) {
    login->barcode->setFocus();
    QTest::keyClick(login->barcode, Qt::Key_Return);
    EXPECT_EQ(login->focusWidget(), login->id);
    QTest::keyClick(login->id, Qt::Key_Return);
    EXPECT_EQ(login->focusWidget(), login->password);
}

TEST_F(LoginTest, TheKeypadTypesIntoTheBarcodeAndItsLoginButtonLogsIn) {
    for (int digit : {0, 0, 1}) login->digitButtons[digit]->click();
    EXPECT_EQ(login->barcode->text(), QStringLiteral("001"));
    login->clear->click();
    EXPECT_TRUE(login->barcode->text().isEmpty());

    login->barcode->setText("E00");
    login->digitButtons[1]->click();
    const QString status = attempt(true, [&] { login->loginButton->click(); });
    EXPECT_EQ(status, QStringLiteral("登入編號: 1 名稱: 陳大文"));
}

// The former service code is an employee's barcode like any other.
TEST_F(LoginTest, AnEmployeeWhoseBarcodeIsTheFormerServiceCodeLogsInWithIt) {
    {
        zenkaBuffer texts;
        dbQuery query("id=3");
        dbCursor<Employee> employee(dbAnyCursor::dbCursorForUpdate);
        ASSERT_EQ(employee.select(query), 1);
        employee.get()->barcode = texts.add("w7tarqx");
        employee.update();
        database.commit();
    }
    const QString status = attempt(true, [&] { enterBarcode("w7tarqx"); });
    EXPECT_EQ(status, QStringLiteral("登入編號: 3 名稱: 張三"));
}

TEST_F(LoginTest, F4DoesNothingWhileTheLoginWindowIsHidden) {
    login->id->setText("1");
    login->password->setText("1234");
    login->hide();
    login->loginAction->execute();  // no main window, no message
    login->show();
}

// --- rights ---

class RightsTest : public ShopStart {
  protected:
    // The enabled state of every main-menu action of the main window that employee 1 gets
    // with permission (employee 2, removed, holds the login and employee rights unless
    // nobodyHoldsTheEmployeeRight).
    std::vector<bool> actionsEnabledFor(int32_t permission, bool nobodyHoldsTheEmployeeRight,
                                        std::function<void(TMainForm&)> look = {}) {
        database.baseFolder.clear();
        QFile::remove(path("Korvel.zek"));
        makeShop([&] {
            insertEmployee({1, "1234", "E001", permission, false, "陳大文", 0x15, 0x2a, 0x40});
            insertEmployee({2, "abcd", "E002", nobodyHoldsTheEmployeeRight ? 0 : 0x101, true});
        });
        startLogin();
        std::vector<bool> enabled;
        runner.expect<TMainForm>([&](TMainForm& main) {
            for (Action* action : main.actions()) enabled.push_back(action->isEnabled());
            if (look) look(main);
            main.exitAction->execute();
        });
        login->barcode->setText("E001");
        QTest::keyClick(login->barcode, Qt::Key_Return);
        login.reset();
        database.close();
        return enabled;
    }
};

TEST_F(RightsTest, EachPermissionBitEnablesItsMenuAction) {
    // Action index enabled by each bit; help (0), exit (16) and enter (17) always are.
    const int actionOfBit[17] = {-1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, -1, 13, 14, 15};
    for (int bit = 0; bit < 17; ++bit) {
        SCOPED_TRACE("bit " + std::to_string(bit));
        const std::vector<bool> enabled = actionsEnabledFor(loginBit | (1 << bit), false);
        ASSERT_EQ(enabled.size(), 18u);
        for (int action = 0; action < 18; ++action) {
            const bool always = action == 0 || action == 16 || action == 17;
            EXPECT_EQ(enabled[action], always || action == actionOfBit[bit]) << "action " << action;
        }
    }
}

TEST_F(RightsTest, WithoutAnyRightOnlyHelpExitAndTheEmployeeListWhenNobodyHoldsThatRight) {
    std::vector<bool> expected(18, false);
    expected[0] = expected[16] = expected[17] = true;
    // Nobody live holds the login right, so employee 1 logs in without it; employee 2 (even
    // removed) holding the employee right keeps the employee list closed.
    EXPECT_EQ(actionsEnabledFor(0, false), expected);
    expected[8] = true;
    EXPECT_EQ(actionsEnabledFor(0, true), expected);
}

TEST_F(RightsTest, TheMainWindowGetsTheEmployeesMasksAndTheEmployeeStaysCurrentAfterwards) {
    actionsEnabledFor(everything, false, [](TMainForm& main) {
        EXPECT_EQ(main.addRights, 0x15);
        EXPECT_EQ(main.updateRights, 0x2a);
        EXPECT_EQ(main.deleteRights, 0x40);
        EXPECT_EQ(main.regName->text(), QStringLiteral("示範有限公司"));
        EXPECT_EQ(MainForm, &main);
    });
    EXPECT_EQ(MainForm, nullptr);
    EXPECT_EQ(currentEmployee.objectId() != 0, true);
}

// The employee list takes the masks only once someone holds both the employee right and the
// right to change employees; until then it opens with every command.
TEST_F(RightsTest, TheEmployeeListTakesTheMasksOnlyOnceSomeoneMayChangeEmployees) {
    struct Case {
        int32_t updatePermission;
        bool insert, update, remove;
    };
    const Case cases[] = {
        {0, true, true, true},                           // nobody may change employees
        {updateRight::employees, false, true, false},    // employee 1 may: its masks count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.updatePermission);
        database.baseFolder.clear();
        QFile::remove(path("Korvel.zek"));
        makeShop([&] {
            insertEmployee({1, "1234", "E001", everything, false, "陳大文", 0, c.updatePermission, 0});
        });
        startLogin();
        runner.expect<TMainForm>([&](TMainForm& main) {
            runner.expect<TEmployeeListForm>([&](TEmployeeListForm& list) {
                EXPECT_EQ(list.insertAction->isEnabled(), c.insert);
                EXPECT_EQ(list.updateAction->isEnabled(), c.update);
                EXPECT_EQ(list.deleteAction->isEnabled(), c.remove);
                list.closeAction->execute();
            });
            QTest::keyClick(main.buttons[0], Qt::Key_F9);
            main.exitAction->execute();
        });
        login->barcode->setText("E001");
        QTest::keyClick(login->barcode, Qt::Key_Return);
        login.reset();
        database.close();
    }
}

// The list windows of the other areas open through the openers those areas register, with
// the rights of the employee's masks.
TEST_F(RightsTest, AMenuActionRunsTheOpenerItsAreaRegisteredWithTheMasks) {
    struct ListWindowStub : Form {
        Action* insertAction = new Action(this, "加入 F2");
        Action* updateAction = new Action(this, "更改 F3");
        Action* deleteAction = new Action(this, "刪除 F4");
    };
    int opened = 0;
    setMenuWindowOpener(MenuWindow::customers, [&](TMainForm& main) {
        ++opened;
        ListWindowStub list;
        applyListRights(main, ListWindow::customers, list.insertAction, list.updateAction,
                        list.deleteAction);
        // Customers: add bit 3, update bit 1, delete bit 3 of the masks 0x15, 0x2a, 0x40.
        EXPECT_FALSE(list.insertAction->isEnabled());
        EXPECT_TRUE(list.updateAction->isEnabled());
        EXPECT_FALSE(list.deleteAction->isEnabled());
    });
    setMenuWindowOpener(MenuWindow::salesList, [&](TMainForm&) { opened += 10; });
    actionsEnabledFor(everything, false, [&](TMainForm& main) {
        QTest::keyClick(main.buttons[0], Qt::Key_F6);
        // No product yet: the sales list is refused before its opener runs.
        runner.expectMessage(QStringLiteral("請先按 [貨品] 鈕制輸入貨品."));
        QTest::keyClick(main.buttons[0], Qt::Key_F3);
    });
    setMenuWindowOpener(MenuWindow::customers, {});
    setMenuWindowOpener(MenuWindow::salesList, {});
    EXPECT_EQ(opened, 1);
}

// The settings window is made once at start-up and shown by the main window's F11.
TEST_F(RightsTest, TheSettingsWindowOfTheWholeRunOpensFromTheMainWindow) {
    actionsEnabledFor(everything, false, [&](TMainForm& main) {
        ASSERT_NE(settingForm, nullptr);
        runner.expect<TSettingForm>([](TSettingForm& settings) { settings.reject(); });
        QTest::keyClick(main.buttons[0], Qt::Key_F11);
    });
}

}  // namespace
