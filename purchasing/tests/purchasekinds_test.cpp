// Every box of the purchasing windows that takes a number says what the number is, so that the
// one gate asks about a number beyond its kind: the purchase order and its line dialog, the
// customer and supplier cards and the lists' filters. The walk of every window the main window
// opens does not reach the line dialog (it needs an order with a line); this test does.
#include "purchasefixture.h"

#include <QLineEdit>
#include <limits>

#include "customerform.h"
#include "customerlistform.h"
#include "numberkinds.h"
#include "piform.h"
#include "poform.h"
#include "polistform.h"
#include "supplierform.h"
#include "supplierlistform.h"
#include "ui/numbergate.h"

namespace {

class PurchaseKinds : public PurchaseTest {};

TEST_F(PurchaseKinds, EveryNumberBoxOfThePurchasingWindowsSaysWhatItIs) {
    const dbReference<Product> tea =
        addProduct({"T001", 10, 5, 5, "烏龍茶葉特級高山茶", "4710000000019"});
    change<Product>(tea, [](Product& p) { p.salePrice = 1268.5f; });
    const dbReference<Product> cup = addProduct({"C001", 4, 20, 22, "白瓷茶杯", "4710000000026"});

    TPOForm order(nullptr);
    TPIForm line(nullptr);
    line.showProductLine(tea);
    TCustomerForm customer(nullptr);
    TSupplierForm supplier(nullptr);
    TPOListForm orders(nullptr);
    TCustomerListForm customers(nullptr);
    TSupplierListForm suppliers(nullptr);
    // Numbers as a stored customer, supplier or order fills them in.
    for (QLineEdit* phone : {customer.telephone, customer.mobile, customer.fax, supplier.telephone,
                             supplier.fax, order.telephone})
        phone->setText(QStringLiteral("23456789"));
    customer.mark->setText(QStringLiteral("200"));

    const double none = std::numeric_limits<double>::infinity();
    struct Box {
        const char* what;
        QWidget* box;
        NumberKind kind;
        double bound;
    };
    const Box boxes[] = {
        {"order 貨品條碼", order.barcode, NumberKind::code, none},
        {"order 編號", order.productId, NumberKind::code, none},
        {"order 數量", order.quantity, NumberKind::quantity, 10000},
        {"order 採購編號", order.id, NumberKind::code, none},
        {"order 供應商編號", order.supplierId, NumberKind::code, none},
        {"order 電話", order.telephone, NumberKind::code, none},
        {"line 貨品條碼", line.barcode, NumberKind::code, none},
        {"line 編號", line.id, NumberKind::code, none},
        // Ten times the tea's highest price.
        {"line 單價 of the tea", line.price, NumberKind::price, 12685},
        {"line 採購數量", line.ordered, NumberKind::quantity, 10000},
        {"line 存入數量", line.quantity, NumberKind::quantity, 10000},
        {"customer 編號", customer.id, NumberKind::code, none},
        {"customer 聯絡電話", customer.telephone, NumberKind::code, none},
        {"customer 手提電話", customer.mobile, NumberKind::code, none},
        {"customer 傳真", customer.fax, NumberKind::code, none},
        {"customer 總值分", customer.mark, NumberKind::points, 1000000},
        {"supplier 編號", supplier.id, NumberKind::code, none},
        {"supplier 電話", supplier.telephone, NumberKind::code, none},
        {"supplier 傳真", supplier.fax, NumberKind::code, none},
        {"order list 採購單編號", orders.id, NumberKind::code, none},
        {"customer list 編號", customers.id, NumberKind::code, none},
        {"customer list 電話", customers.tel, NumberKind::code, none},
        {"supplier list 編號", suppliers.id, NumberKind::code, none},
    };
    for (const Box& b : boxes) {
        SCOPED_TRACE(b.what);
        const std::optional<NumberKind> kind = numberKindOf(b.box);
        ASSERT_TRUE(kind.has_value());
        EXPECT_STREQ(numberKindName(*kind), numberKindName(b.kind));
        EXPECT_EQ(numberBoundOf(b.box), b.bound);
    }
    // The price bound is the product's own: a cup's prices are far below the floor.
    line.showProductLine(cup);
    EXPECT_EQ(numberBoundOf(line.price), 10000);

    for (QWidget* window : std::initializer_list<QWidget*>{&order, &line, &customer, &supplier,
                                                           &orders, &customers, &suppliers}) {
        // Shown, its boxes are named by their labels.
        window->show();
        QStringList unsaid = numbersWithoutKind(*window);
        // An upper-case text, not a number: the kit takes every box with a validator for one.
        unsaid.removeAll(QStringLiteral("TPOListForm 採購單備註"));
        EXPECT_TRUE(unsaid.isEmpty()) << unsaid.join(QLatin1Char('\n')).toStdString();
    }
}

}  // namespace
