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

}  // namespace
