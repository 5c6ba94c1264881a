// The sale screen's side commands driven through the screen: the product labels of a line,
// the employee by number, the basket and the data collector.
#include "salefixture.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>

#include "barcodeform.h"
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
    for (const QString typed : {QStringLiteral("8"), QStringLiteral("7.5")}) {
        screen->receive->setText(QStringLiteral("5"));
        screen->employeeId->setText(typed);
        runner.expectMessage(QStringLiteral("員工編號錯誤."));
        screen->employeeIdKeyPress(enter);
        EXPECT_EQ(screen->employeeRef, ref);
        EXPECT_EQ(screen->employeeId->selectedText(), typed);
        EXPECT_EQ(screen->receive->text(), QStringLiteral("5"));
    }
}

}  // namespace
