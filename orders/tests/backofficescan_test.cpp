// A code scanned in a back-office window while the keyboard is not in a box that takes codes:
// in a number box, a line's cell, a price. It is never that box's or cell's value: the window
// takes it as the product it names where it has a barcode road (the purchase order, the
// quotation, a list's search), or refuses it with a message; the box keeps what it held, and
// no stock or cost moves by it. A box that takes codes still takes a scan as typed.
#include "quotationfixture.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <functional>
#include <map>

#include "../../platform/tests/privateinputmethod.h"
#include "discountform.h"
#include "pacedkeys.h"
#include "piform.h"
#include "poform.h"
#include "productform.h"
#include "productlistform.h"
#include "screengrab.h"
#include "shareddialogs.h"
#include "ui/stringgrid.h"
#include "ui/stringgridview.h"

using namespace quotationTest;

namespace {

// An 8-digit code, which a box of numbers would read as 47,110,001.
constexpr const char* shortCode = "47110001";
constexpr const char* teaCode = "4710000000011";
constexpr const char* cakesCode = "4710000000028";

class BackOfficeScan : public QuotationShop {
  protected:
    void SetUp() override {
        QuotationShop::SetUp();
        // Bought at their cost: a purchase line at that price leaves the moving average as it is.
        tea = addProduct({teaCode, 215, 100, 134, 0, {}, 0, 0, 0, "特級台灣阿里山高山烏龍茶葉禮盒裝（半斤裝）"});
        cakes = addProduct({cakesCode, 30, 40, 12.5, 0, {}, 0, 0, 0, "手工鳳梨酥"});
        shortCoded = addProduct({shortCode, 12.5, 50, 6.25, 0, {}, 0, 0, 0, "短碼貨品：古早味花生糖"});
        for (auto [product, cost] : {std::pair{tea, 134.0f}, {cakes, 12.5f}, {shortCoded, 6.25f}}) {
            dbCursor<Product> products(dbAnyCursor::dbCursorForUpdate);
            products.at(product)->purchasePrice = cost;
            products.update();
        }
        // A purchase line is received as it is ordered: a quantity taken shows in the stock.
        changeSetting([](Setting& s) { s.inPO = true; });
    }
    void TearDown() override {
        order.reset();
        QuotationShop::TearDown();
    }

    // Shows window as the user's, active, so the keys go where its focus is.
    static void showActive(QWidget& window) {
        window.resize(1024, 768);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    // Puts the keyboard in box, its text as a click at its end leaves it, and scans code there.
    static void scanInto(QWidget& window, QLineEdit* box, const char* code) {
        box->setFocus(Qt::MouseFocusReason);
        box->deselect();
        box->end(false);
        typeAtPace(&window, QString::fromUtf8(code), scannerGapMs);
        QCoreApplication::processEvents();
    }

    // A new purchase order, shown, with the tea scanned into its barcode box.
    TPOForm& openOrder() {
        order = std::make_unique<TPOForm>(nullptr);
        showActive(*order);
        scanInto(*order, order->barcode, teaCode);
        return *order;
    }
    PurchaseItem orderLine(int row) {
        dbCursor<PurchaseItem> lines;
        return *lines.at(dbReference<PurchaseItem>(order->itemList->cell(TPOForm::colRecord, row).toUInt()));
    }
    // The quantities ordered on the order's lines, by product.
    std::map<uint32_t, float> ordered() {
        std::map<uint32_t, float> byProduct;
        for (int row = 1; row < order->itemList->rowCount(); ++row) {
            const PurchaseItem line = orderLine(row);
            byProduct[line.product.objectId()] += line.ordered;
            EXPECT_EQ(line.quantity, line.ordered) << "received as ordered";
        }
        return byProduct;
    }

    std::unique_ptr<TPOForm> order;
    dbReference<Product> tea, cakes, shortCoded;
};

// The scan into a box of each window; then what the window holds, and the stock and cost of
// every product against what the shop had, to the cent.
TEST_F(BackOfficeScan, AScanInANumberBoxIsNoNumberOfAnyWindow) {
    struct Stock {
        double tea, cakes, shortCoded;
    };
    struct Case {
        const char* what;
        // Opens the window, scans shortCode into the box and checks what the window holds.
        std::function<void()> scan;
        Stock stock;  // after it
    };
    const QString refused = QString::fromUtf8(scanRefusedText);
    const Case cases[] = {
        {"purchase order 數量 holding 1, then the cakes scanned",
         [&] {
             TPOForm& form = openOrder();
             scanInto(form, form.quantity, shortCode);
             EXPECT_EQ(form.quantity->text(), "1");
             EXPECT_EQ(form.focusWidget(), form.barcode) << "the next scan lands in the barcode box";
             scanInto(form, form.barcode, cakesCode);
             const std::map<uint32_t, float> expected = {{tea.objectId(), 1}, {cakes.objectId(), 1}, {shortCoded.objectId(), 1}};
             EXPECT_EQ(ordered(), expected) << "the scan is the product it names, one of it";
         },
         {101, 41, 51}},
        {"purchase order 數量 with its 1 selected, then the cakes scanned",
         [&] {
             TPOForm& form = openOrder();
             form.quantity->setFocus(Qt::TabFocusReason);
             form.quantity->selectAll();
             typeAtPace(&form, QString::fromUtf8(shortCode), scannerGapMs);
             QCoreApplication::processEvents();
             EXPECT_EQ(form.quantity->text(), "1");
             scanInto(form, form.barcode, cakesCode);
             const std::map<uint32_t, float> expected = {{tea.objectId(), 1}, {cakes.objectId(), 1}, {shortCoded.objectId(), 1}};
             EXPECT_EQ(ordered(), expected);
         },
         {101, 41, 51}},
        {"purchase order 數量 holding 3 typed by hand: the scanned product comes 3 times",
         [&] {
             TPOForm& form = openOrder();
             form.quantity->setFocus(Qt::TabFocusReason);
             form.quantity->selectAll();
             typeAtPace(&form, QStringLiteral("3"), personGapMs, false);
             typeAtPace(&form, QString::fromUtf8(shortCode), scannerGapMs);
             QCoreApplication::processEvents();
             EXPECT_EQ(form.quantity->text(), "1");
             const std::map<uint32_t, float> expected = {{tea.objectId(), 1}, {shortCoded.objectId(), 3}};
             EXPECT_EQ(ordered(), expected);
         },
         {101, 40, 53}},
        {"purchase line dialog 採購數量: refused",
         [&] {
             TPOForm& form = openOrder();
             form.itemList->setRow(1);
             runner.expect<TPIForm>([&](TPIForm& line) {
                 runner.expectMessage(refused);
                 scanInto(line, line.ordered, shortCode);
                 EXPECT_EQ(line.ordered->text(), "1");
                 line.YesActionExecute();
             });
             form.updateItemButtonClick();
             EXPECT_EQ(orderLine(1).ordered, 1);
             EXPECT_EQ(orderLine(1).quantity, 1);
         },
         {101, 40, 50}},
        {"purchase line dialog 單價: refused",
         [&] {
             TPOForm& form = openOrder();
             form.itemList->setRow(1);
             runner.expect<TPIForm>([&](TPIForm& line) {
                 const QString price = line.price->text();
                 runner.expectMessage(refused);
                 scanInto(line, line.price, shortCode);
                 EXPECT_EQ(line.price->text(), price);
                 line.YesActionExecute();
             });
             form.updateItemButtonClick();
             EXPECT_EQ(orderLine(1).price, 134);
             EXPECT_EQ(productOf(tea).purchasePrice, 134);
         },
         {101, 40, 50}},
        {"quotation 數量 holding 1, then the cakes scanned",
         [&] {
             TQuotationForm& quote = openQuotation();
             showActive(quote);
             scanInto(quote, quote.barcode, teaCode);
             scanInto(quote, quote.quantity, shortCode);
             EXPECT_EQ(quote.quantity->text(), "1");
             scanInto(quote, quote.barcode, cakesCode);
             ASSERT_EQ(quote.itemList->rowCount(), 4);
             for (int row = 1; row <= 3; ++row) EXPECT_EQ(quoteLine(row).quantity, 1) << row;
             EXPECT_EQ(quoteCell(TQuotationForm::colQuantity, 2), "1");
         },
         {100, 40, 50}},
        {"product card 售價: refused",
         [&] {
             TProductForm card(nullptr);
             showActive(card);
             const QString price = card.salePrice->text();
             runner.expectMessage(refused);
             scanInto(card, card.salePrice, shortCode);
             EXPECT_EQ(card.salePrice->text(), price);
         },
         {100, 40, 50}},
        {"product card 條碼 takes the code as typed",
         [&] {
             TProductForm card(nullptr);
             showActive(card);
             scanInto(card, card.barcode, shortCode);
             EXPECT_EQ(card.barcode->text(), shortCode);
         },
         {100, 40, 50}},
        {"bundle offer, a line's 數量 cell: refused, the cell as it was",
         [&] {
             TDiscountForm offer(nullptr);
             showActive(offer);
             offer.quantity->setText("2");
             offer.price->setText("10");
             offer.insertItemButtonClick();
             StringGrid& grid = offer.items();
             ASSERT_EQ(grid.rowCount(), 2);
             StringGridView& view = *offer.itemList;
             const QModelIndex index = view.model()->index(1 - grid.fixedRows(), TDiscountForm::colQuantity - grid.fixedCols());
             QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(index).center());
             view.setFocus(Qt::MouseFocusReason);
             const QString before = grid.cell(TDiscountForm::colQuantity, 1);
             runner.expectMessage(refused);
             typeAtPace(&offer, QString::fromUtf8(shortCode), scannerGapMs);
             QCoreApplication::processEvents();
             EXPECT_EQ(grid.cell(TDiscountForm::colQuantity, 1), before);
         },
         {100, 40, 50}},
        {"product list, the 售價 filter: the scan finds its product by barcode",
         [&] {
             TProductListForm list(nullptr);
             showActive(list);
             scanInto(list, list.price, shortCode);
             EXPECT_EQ(list.price->text(), "");
             const StringGrid& grid = list.cells();
             ASSERT_EQ(grid.rowCount(), 2);
             EXPECT_EQ(grid.cell(TProductListForm::colRecord, 1), QString::number(shortCoded.objectId()));
         },
         {100, 40, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.scan();
        EXPECT_DOUBLE_EQ(stockOf(tea), c.stock.tea);
        EXPECT_DOUBLE_EQ(stockOf(cakes), c.stock.cakes);
        EXPECT_DOUBLE_EQ(stockOf(shortCoded), c.stock.shortCoded);
        EXPECT_EQ(QString::number(productOf(tea).averagePrice, 'f', 2), "134.00");
        EXPECT_EQ(QString::number(productOf(cakes).averagePrice, 'f', 2), "12.50");
        EXPECT_EQ(QString::number(productOf(shortCoded).averagePrice, 'f', 2), "6.25");
        EXPECT_EQ(productOf(tea).purchasePrice, 134);
        order.reset();
        form.reset();
        database.rollback();
    }
}

// The purchase order on an X display, the click and the keys made at the X level: the X
// server's own key times tell the scan in 數量 from a quantity typed there.
TEST_F(BackOfficeScan, OnADisplayAScanInThePurchaseOrdersQuantityIsAProductScanned) {
    if (!onAnXDisplay()) return runCurrentTestOnADesktop();
    order = std::make_unique<TPOForm>(nullptr);
    TPOForm& form = *order;
    form.id->setText(QStringLiteral("20001"));
    form.showMaximized();
    ASSERT_TRUE(PrivateInputMethod::focus(form.winId()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == form.windowHandle(); }, 30000));
    form.barcode->setFocus(Qt::OtherFocusReason);
    // A scanner hands its code and Return to the X server at once.
    ASSERT_TRUE(PrivateInputMethod::typeKeys(QString::fromUtf8(teaCode) + '\n', 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.itemList->rowCount() == 2; }, 30000));

    // A click into 數量 (it holds 1), then the scan.
    const QPoint inQuantity = form.quantity->mapToGlobal(form.quantity->rect().center());
    ASSERT_TRUE(PrivateInputMethod::clickAt(inQuantity.x(), inQuantity.y()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.quantity->hasFocus(); }, 30000));
    ASSERT_TRUE(PrivateInputMethod::typeKeys(QString::fromUtf8(shortCode) + '\n', 0));
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.itemList->rowCount() == 3; }, 30000)) << "the scan added nothing";
    EXPECT_EQ(form.quantity->text(), "1");
    grabScreen(form, "po-scan-in-quantity.png");

    // The next product scanned comes once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.barcode->hasFocus(); }, 30000));
    ASSERT_TRUE(PrivateInputMethod::typeKeys(QString::fromUtf8(cakesCode) + '\n', 0));
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.itemList->rowCount() == 4; }, 30000));
    const std::map<uint32_t, float> expected = {{tea.objectId(), 1}, {cakes.objectId(), 1}, {shortCoded.objectId(), 1}};
    EXPECT_EQ(ordered(), expected);
    EXPECT_DOUBLE_EQ(stockOf(cakes), 41);
    EXPECT_DOUBLE_EQ(stockOf(shortCoded), 51);
    EXPECT_EQ(QString::number(productOf(tea).averagePrice, 'f', 2), "134.00");
}

}  // namespace
