// The sale screen's "取" through the inventory's saved baskets list: the list offers its
// delete button only while the sale has no lines, and the basket chosen in it is loaded.
#include "salefixture.h"

#include <QPushButton>
#include <QTest>

#include "inventoryservices.h"
#include "packagelistform.h"
#include "ui/stringgrid.h"

namespace {

using namespace saleTest;

TEST_F(SaleShop, TheBasketListIsTheSaleScreensBasketPicker) {
    addProduct({"4710001", 8});
    PackageItem tea;
    tea.id = texts.add("4710001");
    tea.price = 7.5f;
    tea.quantity = 2;
    Package basket;
    basket.name = texts.add("Joe's 早餐");
    basket.items.append(insert(tea));
    insert(basket);
    database.commit();
    installInventoryServices();
    open();

    runner.expect<TPackageListForm>([](TPackageListForm& list) {
        EXPECT_TRUE(list.deleteButton->isVisible()) << "the sale has no lines yet";
        list.name->setText("早餐");
        QTest::keyClick(list.name, Qt::Key_Return);
    });
    screen->loadActionExecute();
    ASSERT_EQ(screen->lineCount(), 1);
    EXPECT_FLOAT_EQ(lineOf(1).price, 7.5f);
    EXPECT_EQ(total(), QStringLiteral("15.00"));

    runner.expect<TPackageListForm>([](TPackageListForm& list) {
        EXPECT_FALSE(list.deleteButton->isVisible()) << "the sale has lines";
        EXPECT_EQ(list.cells().rowCount(), 2);
        list.close();
    });
    screen->loadActionExecute();
    EXPECT_EQ(screen->lineCount(), 1);
}

}  // namespace
