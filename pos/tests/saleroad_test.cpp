// The main road of the shop, end to end and headless: an empty folder, the first start, an
// employee entered in the employee card, the settings window (per-sale backup, drawer on
// COM1, pole display on COM2), login by barcode, the quick sale, a product scanned, the
// amount received typed, saved; then, with the program's objects gone and the database
// opened again, what was stored. Also the abandoned sale and a barcode with a quote, each
// leaving every stored row as it was.
#include "../../app/tests/shopfile.h"
#include "../../app/tests/startfixture.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "../../platform/tests/pseudoterminal.h"
#include "backup.h"
#include "deviceports.h"
#include "employeeform.h"
#include "employeelistform.h"
#include "mainform.h"
#include "quicksale.h"
#include "settingform.h"
#include "soform.h"
#include "ui/controls.h"

namespace {

// A product as the product card would store it.
dbReference<Product> insertProduct(const char* barcode, const char* name, float price,
                                   double stock, double cost = 0) {
    zenkaBuffer texts;
    Product p;
    p.id = p.barcode = texts.add(barcode);
    p.name = texts.add(name);
    p.description = p.remark = texts.add("");
    p.salePrice = price;
    p.averagePrice = cost;
    p.totalQuantity = stock;
    p.canSale = true;
    return insert(p);
}

class MainRoad : public startTest::ShopStart {
  protected:
    void SetUp() override {
        ShopStart::SetUp();
        ASSERT_TRUE(drawer.ready() && display.ready());
        setDevicePath("COM1", drawer.slavePath());
        setDevicePath("COM2", display.slavePath());
        installQuickSale();
        env.clock = QDateTime(QDate(2026, 3, 5), QTime(14, 30, 15));
    }
    void TearDown() override {
        ShopStart::TearDown();
        setDevicePath("COM1", "");
        setDevicePath("COM2", "");
    }

    // Logs in by the employee's barcode; main runs on the main window that opens.
    void loginAndRun(const std::function<void(TMainForm&)>& main) {
        runner.expect<TMainForm>([&](TMainForm& window) {
            main(window);
            window.exitAction->execute();
        });
        login->barcode->setText(QStringLiteral("E001"));
        login->barcode->setFocus();
        QTest::keyClick(login->barcode, Qt::Key_Return);
    }

    // The quick sale (F2 on the main window); screen runs on the sale screen.
    void quickSaleRun(TMainForm& main, const std::function<void(TSOForm&)>& screen) {
        runner.expect<TSOForm>([&](TSOForm& form) { screen(form); });
        QTest::keyClick(main.buttons[0], Qt::Key_F2);
    }

    static void type(QLineEdit* box, const QString& text) {
        box->setText(text);
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Return);
    }

    PseudoTerminal drawer;
    PseudoTerminal display;
};

TEST_F(MainRoad, FirstStartEmployeeLoginScanPaySaveAndItIsAllStored) {
    // First start in the empty folder: the main window with every right; the employee card.
    runner.expect<TMainForm>([&](TMainForm& main) {
        runner.expect<TEmployeeListForm>([&](TEmployeeListForm& list) {
            runner.expect<TEmployeeForm>([](TEmployeeForm& card) {
                card.name->setText(QStringLiteral("陳大文"));
                card.password->setText(QStringLiteral("1234"));
                card.verify->setText(QStringLiteral("1234"));
                card.barcode->setText(QStringLiteral("E001"));
                QTest::keyClick(card.name, Qt::Key_F4);
            });
            list.insertAction->execute();
            list.closeAction->execute();
        });
        QTest::keyClick(main.buttons[0], Qt::Key_F9);
        main.exitAction->execute();
    });
    startLogin();
    ASSERT_TRUE(login->isVisible());

    // A product, seeded through the model.
    const dbReference<Product> productRef =
        insertProduct("4891234567890", "綠茶", 95.5f, 20, 61.25);
    database.commit();
    int32_t firstNumber = 0;
    double cashBefore = 0;
    {
        dbCursor<Setting> s;
        s.select();
        firstNumber = s.get()->soID;
        dbCursor<Config> c;
        c.select();
        cashBefore = c.get()->cash;
        database.commit();
    }

    loginAndRun([&](TMainForm& main) {
        // The settings window: a backup after every sale, the drawer and the display ports.
        runner.expect<TSettingForm>([](TSettingForm& settings) {
            settings.everytime->setChecked(true);
            settings.cashier_port->setItemIndex(drawerCom1);
            settings.display_port->setItemIndex(displayCom1 + 1);
            settings.NoAction->execute();
        });
        QTest::keyClick(main.buttons[0], Qt::Key_F11);

        quickSaleRun(main, [&](TSOForm& screen) {
            EXPECT_EQ(screen.id->text(), QString::number(firstNumber));
            EXPECT_EQ(screen.employee->text(), QStringLiteral("陳大文"));
            type(screen.barcode, QStringLiteral("4891234567890"));
            ASSERT_EQ(screen.lineCount(), 1);
            type(screen.receive, QStringLiteral("100"));
            EXPECT_EQ(screen.change->text(), QStringLiteral("4.50"));
            QTest::keyClick(screen.barcode, Qt::Key_F4);
            EXPECT_EQ(screen.lineCount(), 0);
            EXPECT_EQ(screen.id->text(), QString::number(firstNumber + 1));
            QTest::keyClick(screen.barcode, Qt::Key_Escape);
        });
    });

    // The devices: the display at the screen's start, the line, the change, the next sale
    // and the close; the drawer once, when the payment was taken.
    EXPECT_EQ(display.written(), "\x1bs1\x1bQA 0\r"
                                 "\x1bs1\x1bQA 95.50\r"
                                 "\x1bs4\x1bQA 4.50\r"
                                 "\x1bs1\x1bQA 0\r"
                                 "\x1bs1\x1bQA 0\r");
    EXPECT_EQ(drawer.written(), "\x07");
    finishDailyBackup();  // the sale's archive is written beside the screen
    EXPECT_TRUE(QFile::exists(path("sale/Korvel0.zkb")));

    // The program's objects gone, the database opened again.
    login.reset();
    if (database.isOpen()) database.close();
    ASSERT_TRUE(database.open("Korvel"));
    dbQuery query("id=");
    query.add(firstNumber);
    dbCursor<SaleOrder> sales;
    ASSERT_EQ(sales.select(query), 1);
    const SaleOrder sale = *sales.get();
    EXPECT_FLOAT_EQ(sale.receive, 100);
    EXPECT_FALSE(sale.cancel);
    dbCursor<SaleOrderCategory> categories;
    EXPECT_STREQ(categories.at(sale.category)->name, "現金");
    dbCursor<Employee> employees;
    EXPECT_STREQ(employees.at(sale.employee)->name, "陳大文");
    ASSERT_EQ(sale.saleItems.length(), 1u);
    dbCursor<SaleItem> lines;
    const SaleItem* line = lines.at(sale.saleItems[0]);
    EXPECT_EQ(line->product, productRef);
    EXPECT_FLOAT_EQ(line->price, 95.5f);
    EXPECT_FLOAT_EQ(line->quantity, 1);
    EXPECT_FLOAT_EQ(line->averagePrice, 61.25f);
    dbCursor<Product> products;
    EXPECT_DOUBLE_EQ(products.at(productRef)->totalQuantity, 19);
    dbCursor<Config> config;
    config.select();
    EXPECT_DOUBLE_EQ(config.get()->cash, cashBefore + 95.5);
    dbCursor<Setting> setting;
    setting.select();
    EXPECT_EQ(setting.get()->soID, firstNumber + 1);
    database.close();
}

class AbandonedRoad : public MainRoad {
  protected:
    void SetUp() override {
        MainRoad::SetUp();
        makeShop([this] {
            startTest::insertEmployee({1, "1234", "E001", 0x1ffff, false, "陳大文", 0x7fff,
                                       0x7fff, 0x7fff});
            productRef = insertProduct("A1", "綠茶", 10, 5);
            insertProduct("Q'1", "", 3, 5);
            // The sale screen's column widths are stored once the first screen opens.
            for (int c = 0; c < TSOForm::columnCount; ++c) {
                ColWidth w;
                w.type = gridSaleLines;
                w.col = int8_t(c);
                w.width = 70;
                insert(w);
            }
        });
        startLogin();
    }
    dbReference<Product> productRef;
};

TEST_F(AbandonedRoad, SaleClosedWithoutSavingLeavesEveryRecordAsItWas) {
    const auto before = shopTest::wholeShop(database);
    database.commit();
    loginAndRun([&](TMainForm& main) {
        quickSaleRun(main, [&](TSOForm& screen) {
            type(screen.barcode, QStringLiteral("A1"));
            type(screen.barcode, QStringLiteral("A1"));
            screen.customerId->setText(QStringLiteral("NEW"));
            type(screen.receive, QStringLiteral("50"));
            dbCursor<Product> products;
            EXPECT_DOUBLE_EQ(products.at(productRef)->totalQuantity, 3);
            runner.expectConfirm(QStringLiteral("取消此單嗎?"), true);
            QTest::keyClick(screen.barcode, Qt::Key_Escape);
        });
    });
    EXPECT_TRUE(shopTest::wholeShop(database) == before);
    dbCursor<Product> products;
    EXPECT_DOUBLE_EQ(products.at(productRef)->totalQuantity, 5);
    database.commit();
}

TEST_F(AbandonedRoad, BarcodeWithAQuoteFindsNothingAndChangesNothing) {
    const auto before = shopTest::wholeShop(database);
    database.commit();
    loginAndRun([&](TMainForm& main) {
        quickSaleRun(main, [&](TSOForm& screen) {
            for (const QString& code : {QStringLiteral("' OR '1'='1"), QStringLiteral("A1'"),
                                        QStringLiteral("Q'1' OR barcode<>'")}) {
                runner.expectMessage(QStringLiteral("貨品條碼錯誤."));
                type(screen.barcode, code);
                EXPECT_EQ(screen.lineCount(), 0) << code.toStdString();
            }
            QTest::keyClick(screen.barcode, Qt::Key_Escape);
        });
    });
    EXPECT_TRUE(shopTest::wholeShop(database) == before);
    database.commit();
}

}  // namespace
