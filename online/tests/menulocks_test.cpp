// Another program on the same shop file beside the menu: after every window the main window
// opens has closed, by its button and by its key, a sale stored by another process goes
// through at once; while the settings window holds its records for update the other
// process waits, and its sale goes through when the window closes. The other process is a
// real one (forked before this one opens the shop), asked through a pipe to store one sale
// at a time.
//
// These tests open the windows of every area, so the online area's tests link them all, as
// the program does.

// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "../../engine/tests/testutil.h"
#include "../../app/tests/startfixture.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <memory>
#include <string>

#include "customerlistform.h"
#include "cashlistform.h"
#include "deliverylistform.h"
#include "employeelistform.h"
#include "expenselistform.h"
#include "mainform.h"
#include "polistform.h"
#include "profitform.h"
#include "productlistform.h"
#include "quotationlistform.h"
#include "reportform.h"
#include "settingform.h"
#include "soform.h"
#include "solistform.h"
#include "srlistform.h"
#include "stocklistform.h"
#include "supplierlistform.h"

namespace menuLocksTest {

using korvelTest::Channel;
using korvelTest::ChildProcess;

// How long a sale of the other process may take: far more than it needs when nothing holds
// the lock, far less than the wait it had behind a lock left open.
constexpr int guardMs = 10000;

// The other process: opens the shop and stores one sale each time it is asked ('s'), answering
// once it is committed; 'q' closes the shop and ends it.
int otherProcess(Channel& channel) {
    database.baseFolder.clear();
    CHILD_CHECK(database.open("Korvel"));
    CHILD_CHECK(channel.send('o'));
    zenkaBuffer texts;
    int32_t number = 900001;
    char step = 0;
    while (channel.receive(step, 600000) && step == 's') {
        SaleOrder sale;
        sale.id = number++;
        sale.remark = texts.add("另一部電腦的銷售");
        insert(sale);
        database.commit();
        CHILD_CHECK(channel.send('s'));
    }
    database.close();
    return step == 'q' ? 0 : 1;
}

class MenuLocks : public startTest::ShopStart {
  protected:
    void SetUp() override {
        ShopStart::SetUp();
        makeShop([] {
            startTest::insertEmployee({1, "1234", "E001", 0x1ffff, false, "陳大文", 0x7fff, 0x7fff, 0x7fff});
            startTest::insertEmployee({2, "abcd", "E002", 0x1ffff, true, "李小明"});
            startTest::insertEmployee({3, "3333", "E003", 1 << 1, false, "張三"});
            zenkaBuffer texts;
            Product p;
            p.id = texts.add("P001");
            p.barcode = texts.add("4897012345678");
            p.name = texts.add("特級香港製造純正手工雞蛋卷禮盒裝");
            insert(p);
        });
        // A help page, so that 說明 F1 opens something too.
        ASSERT_TRUE(QDir(folder.path()).mkpath("help"));
        QFile page(path("help/index.htm"));
        ASSERT_TRUE(page.open(QIODevice::WriteOnly));
        page.close();
        // Forked while this process has the shop closed: the other process opens it itself.
        other = std::make_unique<ChildProcess>(otherProcess, 600);
        ASSERT_TRUE(other->channel().expect('o'));
        startLogin();
    }

    void TearDown() override {
        if (other) {
            other->channel().send('q');
            EXPECT_TRUE(other->exitedCleanly());
            other.reset();
        }
        // Every sale the other process reported is in the shop.
        if (database.isOpen()) {
            dbCursor<SaleOrder> sales;
            EXPECT_EQ(sales.select("id>=900001"), stored);
            database.commit();
        }
        ShopStart::TearDown();
    }

    // The other process stores a sale now. One that does not go through within the guard fails
    // the test; this process then lets go of what it holds, so that the test goes on.
    void otherProcessStores(const std::string& when) {
        ASSERT_TRUE(other->channel().send('s'));
        if (!other->channel().expect('s', guardMs)) {
            ADD_FAILURE() << "another process could not store a sale " << when;
            database.commit();
            ASSERT_TRUE(other->channel().expect('s', guardMs)) << "its sale never went through";
        }
        ++stored;
    }

    void logIn() {
        login->barcode->setText("E001");
        login->barcode->setFocus();
        QTest::keyClick(login->barcode, Qt::Key_Return);
    }

    std::unique_ptr<ChildProcess> other;
    int stored = 0;
};

// Expects window W and closes it with Esc, as the user would.
template <class W>
std::function<void(ScriptedRunner&)> closedWithEsc() {
    return [](ScriptedRunner& runner) {
        runner.expect<W>([](W& window) {
            QTest::keyClick(&window, Qt::Key_Escape);
            EXPECT_NE(window.modalResult(), mrNone) << "Esc did not close the window";
        });
    };
}

TEST_F(MenuLocks, AfterEveryWindowOfTheMenuAnotherProcessStoresASaleAtOnce) {
    struct Command {
        const char* caption;
        int button;           // in TMainForm::buttons; -1: none
        QKeyCombination key;  // {}: none
        std::function<void(ScriptedRunner&)> window;  // empty: it opens none
    };
    const Command commands[] = {
        {"銷售貨品 F2", 0, Qt::Key_F2, closedWithEsc<TSOForm>()},
        {"銷售記錄 F3", 1, Qt::Key_F3, closedWithEsc<TSOListForm>()},
        {"採購貨品 F4", 2, Qt::Key_F4, closedWithEsc<TPOListForm>()},
        {"存貨更正 F5", 3, Qt::Key_F5, closedWithEsc<TStockListForm>()},
        {"客戶管理 F6", 4, Qt::Key_F6, closedWithEsc<TCustomerListForm>()},
        {"供應商管理 F7", 5, Qt::Key_F7, closedWithEsc<TSupplierListForm>()},
        {"貨品管理 F8", 6, Qt::Key_F8, closedWithEsc<TProductListForm>()},
        {"員工管理 F9", 7, Qt::Key_F9, closedWithEsc<TEmployeeListForm>()},
        {"報表 F10", 8, Qt::Key_F10, closedWithEsc<TReportForm>()},
        {"雜項支出 (&E)", 9, Qt::CTRL | Qt::Key_E, closedWithEsc<TExpenseListForm>()},
        {"現金管理 (&H)", 10, Qt::CTRL | Qt::Key_H, closedWithEsc<TCashListForm>()},
        {"系統設定 F11", 11, Qt::Key_F11, closedWithEsc<TSettingForm>()},
        {"送貨管理 (&D)", 12, {}, closedWithEsc<TDeliveryListForm>()},
        {"退貨管理 (&R)", 13, Qt::CTRL | Qt::Key_R, closedWithEsc<TSRListForm>()},
        {"報價管理 (&Q)", 14, Qt::CTRL | Qt::Key_Q, closedWithEsc<TQuotationListForm>()},
        {"說明 F1", 15, Qt::Key_F1, {}},
        {"(Enter)", -1, Qt::Key_Return, {}},
    };
    otherProcessStores("while the login window waits");

    // Each refusal of a login reads the employees first.
    struct Refusal {
        const char* barcode;  // or, when empty, the number and password typed
        const char* number;
        const char* password;
        const char* message;
    };
    const Refusal refusals[] = {
        {"E999", "", "", "找不到員工登入條碼."},
        {"E002", "", "", "員工編號 '2' 己被刪除, 不能登入."},
        {"E003", "", "", "員工編號 '3' 沒有登入權限."},
        {"", "9", "", "找不到員工編號 '9."},
        {"", "1", "4321", "密碼錯誤."},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.message);
        runner.expectMessage(QString::fromUtf8(refusal.message));
        QLineEdit* entered = login->password;
        if (*refusal.barcode != '\0') {
            entered = login->barcode;
            entered->setText(QString::fromUtf8(refusal.barcode));
        } else {
            login->id->setText(QString::fromUtf8(refusal.number));
            login->password->setText(QString::fromUtf8(refusal.password));
        }
        entered->setFocus();
        QTest::keyClick(entered, Qt::Key_Return);
        login->barcode->clear();
        otherProcessStores(std::string("after the refusal ") + refusal.message);
    }

    // The login window's one window: the sales brief.
    closedWithEsc<TProfitForm>()(runner);
    QTest::mouseClick(login->queryButton, Qt::LeftButton);
    otherProcessStores("after the sales brief");

    // The first login works the menu by its buttons, the second by its keys.
    for (const bool byKey : {false, true}) {
        SCOPED_TRACE(byKey ? "by key" : "by button");
        runner.expect<TMainForm>([&](TMainForm& main) {
            otherProcessStores("while the main window waits");
            for (const Command& command : commands) {
                if (byKey ? command.key == QKeyCombination() : command.button < 0) continue;
                SCOPED_TRACE(command.caption);
                if (!byKey) ASSERT_EQ(main.buttons[command.button]->text(), QString::fromUtf8(command.caption));
                if (command.window) command.window(runner);
                const int shown = runner.shownCount();
                if (byKey) {
                    QTest::keyClick(&main, command.key.key(), command.key.keyboardModifiers());
                } else {
                    QTest::mouseClick(main.buttons[command.button], Qt::LeftButton);
                }
                EXPECT_EQ(runner.shownCount(), shown + (command.window ? 1 : 0));
                otherProcessStores(std::string("after ") + command.caption);
            }
            if (byKey) {
                QTest::keyClick(&main, Qt::Key_F12);
            } else {
                QTest::mouseClick(main.buttons[16], Qt::LeftButton);
            }
            EXPECT_NE(main.modalResult(), mrNone);
        });
        logIn();
        otherProcessStores("after the main window closed");
    }
    EXPECT_EQ(env.opened, QStringList({path("help/index.htm"), path("help/index.htm")}));
}

// The settings window keeps the shop's two option records for update while it is open: a sale
// of another process waits for it, and goes through once the window closes.
TEST_F(MenuLocks, ASaleOfAnotherProcessWaitsForTheSettingsWindowAndGoesThroughWhenItCloses) {
    runner.expect<TMainForm>([&](TMainForm& main) {
        runner.expect<TSettingForm>([&](TSettingForm& window) {
            ASSERT_TRUE(other->channel().send('s'));
            const dbMonitor* monitor = database.getMonitor();
            EXPECT_TRUE(korvelTest::waitUntil(
                [&] { return korvelTest::peek(monitor->nWaitWriters) > 0; }, guardMs))
                << "the other process did not wait for the lock";
            EXPECT_FALSE(other->channel().pending()) << "its sale went through beside the window";
            QTest::keyClick(&window, Qt::Key_Escape);
        });
        QTest::keyClick(&main, Qt::Key_F11);
        ASSERT_TRUE(other->channel().expect('s', guardMs)) << "its sale still waits";
        ++stored;
        otherProcessStores("after its waiting sale");
        QTest::keyClick(&main, Qt::Key_F12);
    });
    logIn();
}

}  // namespace menuLocksTest
