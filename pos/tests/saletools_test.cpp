// The sale screen's side commands driven through the screen: the product labels of a line,
// the employee by number, the basket and the data collector.
#include "salefixture.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "../../platform/tests/pseudoterminal.h"
#include "barcodeform.h"
#include "deviceports.h"
#include "productlabel.h"

using namespace saleTest;

namespace {

using SaleTools = SaleShop;

TEST_F(SaleTools, LabelsOfTheSelectedLinesProductKeepTheLayoutOnlyAfterSaving) {
    {
        dbCursor<Config> config(dbAnyCursor::dbCursorForUpdate);
        ASSERT_GT(config.select(), 0);
        config.get()->regName = texts.add("翠鳶小店");
        config.update();
        database.commit();
    }
    addProduct({"A1", 1234.5, 100, 0, 0, {}, 0, 0, 0, "茶壺"});
    installProductLabelPrinting();
    open();
    const QString layout = folder.path() + "/pBarcode.cfg";

    // Without a selected line nothing opens.
    screen->barcodeButtonClick();
    EXPECT_EQ(runner.shownCount(), 0);

    scan(QStringLiteral("A1"));
    screen->itemList->setRow(1);
    runner.expect<TBarCodeForm>([](TBarCodeForm& labels) {
        EXPECT_EQ(labels.string1->text(), QStringLiteral("翠鳶小店"));
        EXPECT_EQ(labels.string2->text(), QStringLiteral("茶壺"));
        EXPECT_EQ(labels.string3->text(), QStringLiteral("$1,234.50"));
        EXPECT_EQ(labels.barcodeText->text(), QStringLiteral("A1"));
        labels.BitBtn1->click();
    });
    screen->barcodeButtonClick();
    EXPECT_FALSE(QFile::exists(layout));

    runner.expect<TBarCodeForm>([](TBarCodeForm& labels) { labels.saveButton->click(); });
    screen->barcodeButtonClick();
    EXPECT_TRUE(QFile::exists(layout));
    EXPECT_EQ(screen->lineCount(), 1);
}

TEST_F(SaleTools, EmployeeNumberHandsOverToTheReceivedAmountFilledWithTheTotal) {
    zenkaBuffer names;
    Employee e;
    e.id = 7;
    e.name = names.add("何七");
    e.password = e.barcode = e.hkid = e.telephone = e.address = e.remark = names.add("");
    const auto ref = insert(e);
    database.commit();
    addProduct({"A", 25});
    open();
    scan(QStringLiteral("A"));
    QKeyEvent enter = enterKey();

    // An empty number keeps the employee and goes on to the payment.
    const dbReference<Employee> before = screen->employeeRef;
    screen->employeeId->setText(QStringLiteral("  "));
    screen->receive->setText(QStringLiteral("5"));
    screen->employeeIdKeyPress(enter);
    EXPECT_EQ(screen->employeeRef, before);
    EXPECT_EQ(screen->receive->text(), QStringLiteral("25.00"));
    EXPECT_EQ(screen->receive->selectedText(), QStringLiteral("25.00"));

    screen->receive->setText(QStringLiteral("5"));
    screen->employeeId->setText(QStringLiteral("7"));
    screen->employeeIdKeyPress(enter);
    EXPECT_EQ(screen->employeeRef, ref);
    EXPECT_EQ(screen->receive->text(), QStringLiteral("25.00"));

    // A number no employee has, or no number at all, is refused with the text selected for
    // typing again; the received amount stays.
    for (const QString& typed : {QStringLiteral("8"), QStringLiteral("7.5")}) {
        screen->receive->setText(QStringLiteral("5"));
        screen->employeeId->setText(typed);
        runner.expectMessage(QStringLiteral("員工編號錯誤."));
        screen->employeeIdKeyPress(enter);
        EXPECT_EQ(screen->employeeRef, ref);
        EXPECT_EQ(screen->employeeId->selectedText(), typed);
        EXPECT_EQ(screen->receive->text(), QStringLiteral("5"));
    }
}

TEST_F(SaleTools, ReceiptTypeTakesItsLayoutsLanguageAndStoresNothing) {
    {
        dbCursor<POSReceiptSetup> roll(dbAnyCursor::dbCursorForUpdate);
        ASSERT_GT(roll.select(), 0);
        roll.get()->isChinese = false;
        roll.update();
        dbCursor<ReceiptSetup> a4(dbAnyCursor::dbCursorForUpdate);
        ASSERT_GT(a4.select(), 0);
        a4.get()->isChinese = true;
        a4.update();
        database.commit();
    }
    open();
    ASSERT_EQ(screen->receiptType->count(), 4);
    // "POS 列印機" from the roll layout; "A4 列印機", "Excel 格式" and "珠寶格式" from the A4 one.
    for (const auto& [type, chinese] : {std::pair{0, false}, {1, true}, {0, false}, {2, true},
                                        {0, false}, {3, true}}) {
        screen->receiptType->setCurrentIndex(type);
        screen->receiptTypeChange();
        EXPECT_EQ(screen->isChinese->isChecked(), chinese) << type;
        EXPECT_EQ(screen->isEnglish->isChecked(), !chinese) << type;
    }
    dbCursor<Setting> settings;
    ASSERT_GT(settings.select(), 0);
    EXPECT_EQ(settings.get()->receiptType, 0);

    // Without a layout record the language stays.
    {
        dbCursor<ReceiptSetup> a4(dbAnyCursor::dbCursorForUpdate);
        a4.removeAll();
    }
    screen->receiptType->setCurrentIndex(0);
    screen->receiptTypeChange();
    screen->receiptType->setCurrentIndex(1);
    screen->receiptTypeChange();
    EXPECT_TRUE(screen->isEnglish->isChecked());
}

TEST_F(SaleTools, DeliveryNeedsACustomerAndALine) {
    addProduct({"A", 10});
    int deliveries = 0;
    saleScreenServices().editDelivery = [&](TSOForm&) { ++deliveries; };
    Customer c;
    c.id = texts.add("C1");
    c.name = texts.add("陳");
    const auto customer = insert(c);
    database.commit();
    open();
    runner.expectMessage(QStringLiteral("必須建立和選擇客戶."));
    screen->deliveryButtonClick();
    screen->showCustomer(customer);
    runner.expectMessage(QStringLiteral("最少要輸入一個銷售貨品"));
    screen->deliveryButtonClick();
    EXPECT_EQ(deliveries, 0);
    scan(QStringLiteral("A"));
    screen->deliveryButtonClick();
    EXPECT_EQ(deliveries, 1);
}

TEST_F(SaleTools, NewCustomerGoesOnTheSaleAndACancelledCardLeavesNone) {
    dbReference<Customer> made;
    saleScreenServices().createCustomer = [&](TSOForm&, const QString&, const QString&) {
        return made;
    };
    open();
    screen->addCustomerButtonClick();  // the card closed without a customer
    EXPECT_TRUE(screen->customerRef.isNull());
    EXPECT_FALSE(screen->hasPendingChanges());
    EXPECT_EQ(countOf<Customer>(), 0);

    Customer c;
    c.id = texts.add("C2");
    c.name = texts.add("李");
    made = insert(c);
    screen->addCustomerButtonClick();
    EXPECT_EQ(screen->customerRef, made);
    EXPECT_EQ(screen->customer->text(), QStringLiteral("李"));
    // The new customer is part of the sale: nothing may commit it before the sale is saved.
    EXPECT_TRUE(screen->hasPendingChanges());
}

TEST_F(SaleTools, DrawerOpensOnlyWhileItsButtonIsShown) {
    PseudoTerminal drawer;
    ASSERT_TRUE(drawer.ready());
    setDevicePath("COM1", drawer.slavePath());
    for (const bool shown : {true, false}) {
        changeSetting([&](Setting& s) {
            s.cashier_port = drawerCom1;
            s.displayDrawer = shown;
        });
        open();
        screen->drawerActionExecute();
        EXPECT_EQ(drawer.written(), shown ? "\x07" : "") << shown;
        screen.reset();
    }
}

class Collector : public SaleShop {
  protected:
    // The reader program exists and, when run, leaves data.txt with bytes.
    void collect(const QByteArray& bytes) {
        QFile program(folder.path() + "/IR_Read.exe");
        ASSERT_TRUE(program.open(QIODevice::WriteOnly));
        program.close();
        env.onRun = [this, bytes](const FakeEnvironment::Run&) {
            QFile data(folder.path() + "/data.txt");
            data.open(QIODevice::WriteOnly);
            data.write(bytes);
            return 0;
        };
    }
};

TEST_F(Collector, ItemsEndAtCarriageReturnsAndAnUnfinishedLastItemIsLeftOut) {
    addProduct({"A", 10});
    addProduct({"B", 4});
    open();
    // CR LF and a lone CR both end an item; a lone LF ends nothing; "b" is no product, as
    // the barcode is looked up exactly as read.
    collect("A,2\r\nB,1\rb,1\r\n\nA,5");
    runner.expectMessage(QStringLiteral("找不到條碼 'b'."));
    screen->barcodeActionExecute();
    ASSERT_EQ(screen->lineCount(), 2);
    EXPECT_EQ(cell(4, 1), QStringLiteral("2"));
    EXPECT_EQ(cell(1, 2), QStringLiteral("B"));
    EXPECT_EQ(total(), QStringLiteral("24.00"));
}

TEST_F(Collector, CountThatIsNoWholeNumberStopsTheReadingAndKeepsTheLinesBefore) {
    addProduct({"A", 10});
    addProduct({"B", 4});
    const std::vector<std::pair<QByteArray, QString>> cases = {
        {"A,1\rB\rA,1\r", QStringLiteral("'' 不是有效的數字.")},     // no comma: no count
        {"A,1\rB,1.5\rA,1\r", QStringLiteral("'1.5' 不是有效的數字.")},
        {"A,1\rB,x\rA,1\r", QStringLiteral("'x' 不是有效的數字.")},
    };
    for (const auto& [bytes, message] : cases) {
        SCOPED_TRACE(bytes.toStdString());
        open();
        collect(bytes);
        runner.expectMessage(message);
        screen->barcodeActionExecute();
        EXPECT_EQ(screen->lineCount(), 1);
        EXPECT_EQ(cell(1, 1), QStringLiteral("A"));
        screen.reset();
        database.rollback();
    }
}

TEST_F(Collector, PricedByTheCustomersLevel) {
    addProduct({"A", 100, 100, 0, 0, {}, 80, 70, 60});
    open();
    screen->discount->setText(QStringLiteral("10"));
    collect("A,1\r");
    screen->barcodeActionExecute();
    screen->priceLevel = priceLevelSilver;
    screen->barcodeActionExecute();
    ASSERT_EQ(screen->lineCount(), 2);
    EXPECT_FLOAT_EQ(lineOf(1).price, 90);
    EXPECT_FLOAT_EQ(lineOf(2).price, 70);
}

TEST_F(Collector, NothingWhileTheLinePanelOrTheButtonIsHiddenOrWithoutAFile) {
    addProduct({"A", 10});
    open();
    collect("A,1\r");
    screen->readButton->hide();
    screen->barcodeActionExecute();
    screen->readButton->show();
    screen->actionPanel->hide();
    screen->barcodeActionExecute();
    EXPECT_TRUE(env.runs.empty());
    screen->actionPanel->show();
    // A collector that wrote nothing enters nothing, silently.
    env.onRun = [](const FakeEnvironment::Run&) { return 0; };
    screen->barcodeActionExecute();
    EXPECT_EQ(env.runs.size(), 1u);
    EXPECT_EQ(screen->lineCount(), 0);
    EXPECT_EQ(runner.shownCount(), 0);
}

TEST_F(SaleTools, BasketAndBriefWaitForTheirMomentAndACancelledBasketAddsNothing) {
    int picked = 0;
    saleScreenServices().pickPackage = [&](TSOForm&) {
        ++picked;
        return dbReference<Package>();
    };
    int briefs = 0;
    saleScreenServices().showSalesReport = [&](TSOForm&) { ++briefs; };
    addProduct({"A", 10});
    open();
    screen->saleReportButton->show();
    // A basket list closed without a choice adds nothing.
    screen->loadActionExecute();
    EXPECT_EQ(picked, 1);
    EXPECT_EQ(countOf<SaleItem>(), 0);
    screen->barcode->setText(QStringLiteral("A"));
    screen->reportActionExecute();
    EXPECT_EQ(briefs, 1);
    // Back from the brief the next code replaces whatever the barcode box held.
    EXPECT_EQ(screen->barcode->selectedText(), QStringLiteral("A"));
    // Once something is sold the brief waits for the next sale.
    scan(QStringLiteral("A"));
    runner.expectMessage(QStringLiteral("在銷售貨品後不能使用此功能."));
    screen->reportActionExecute();
    EXPECT_EQ(briefs, 1);

    screen->actionPanel->hide();
    screen->loadActionExecute();
    EXPECT_EQ(picked, 1);
    EXPECT_EQ(screen->lineCount(), 1);
}

}  // namespace
