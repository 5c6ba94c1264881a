// The purchase order editor, headless: categories, supplier, the sale link, the grid, saving
// and cancelling.
#include "purchasefixture.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "paymentcategoryform.h"
#include "poform.h"
#include "supplierlistform.h"
#include "supplierwindows.h"
#include "ui/logfont.h"
#include "ui/stringgrid.h"
#include "ui/stringgridview.h"

namespace {

// Fixture with two order categories, cash first and cheque second, and tea with a stock of 10,
// committed before each test.
class PurchaseOrderEditor : public PurchaseTest {
  protected:
    void SetUp() override {
        PurchaseTest::SetUp();
        // Any categories left from PurchaseTest's setup are removed, so the combo box holds just
        // these two, with cash at index 0.
        removeAll<PurchaseOrderCategory>();
        cash = addOrderCategory("現金採購", "現金");
        cheque = addOrderCategory("月結", "支票");
        tea = addProduct({"T001", 10, 5, 5, "烏龍茶葉特級高山茶", "4710000000019"});
        database.commit();
    }
    // Some tests set the supplier card and picker hooks; clearing them here keeps them from
    // reaching later tests.
    void TearDown() override {
        setNewSupplierCard({});
        setSupplierPicker({});
        PurchaseTest::TearDown();
    }

    // Removes every record of T. removeAll is called only when select found records.
    template <class T>
    void removeAll() {
        dbCursor<T> all(dbAnyCursor::dbCursorForUpdate);
        if (all.select() > 0) all.removeAll();
    }

    PurchaseItem lineOf(dbReference<Product> product, float ordered, float received, float price) {
        PurchaseItem line;
        line.ordered = ordered;
        line.quantity = received;
        line.price = price;
        line.product = product;
        return line;
    }

    // The form is held in a unique_ptr so a test can destroy it with reset before rolling back.
    std::unique_ptr<TPOForm> open() { return std::make_unique<TPOForm>(nullptr); }

    // Stores an order with one stored line of tea: ordered 1, received 1, price 5.
    dbReference<PurchaseOrder> addOrder(int32_t id, dbReference<PurchaseOrderCategory> c,
                                        dbReference<SaleOrder> so = {}) {
        PurchaseOrder order;
        order.id = id;
        order.category = c;
        order.so = so;
        order.remark = text("");
        order.purchaseItems.append(insert(lineOf(tea, 1, 1, 5)));
        return insert(order);
    }

    dbReference<PurchaseOrderCategory> cash, cheque;
    dbReference<Product> tea;
};

// Without orders the first category is chosen. With orders 10001 to 10003, the category of the
// highest number (cheque's 月結) is chosen. The payment method stays empty until categoryChange
// fills it from the category.
TEST_F(PurchaseOrderEditor, ANewOrderStartsOnTheNewestOrdersCategoryWithoutPaymentMethod) {
    {
        auto form = open();
        EXPECT_EQ(form->category->count(), 2);
        EXPECT_EQ(form->category->currentIndex(), 0) << "no order yet: the first category";
        EXPECT_EQ(form->windowTitle(), "採購貨品表格");
    }
    // Drops whatever the first form left uncommitted before the orders are stored.
    database.rollback();
    addOrder(10001, cheque);
    addOrder(10002, cash);
    addOrder(10003, cheque);
    database.commit();
    auto form = open();
    EXPECT_EQ(form->category->currentText(), "月結");
    EXPECT_EQ(form->payMethod->text(), "");
    form->category->setCurrentIndex(0);
    form->categoryChange();
    EXPECT_EQ(form->payMethod->text(), "現金");
}

// F4 refuses with 類別錯誤 and leaves the form open; readPurchaseOrder refuses in the same way.
TEST_F(PurchaseOrderEditor, WithoutACategorySaveIsRefused) {
    removeAll<PurchaseOrderCategory>();
    database.commit();
    auto form = open();
    EXPECT_EQ(form->category->count(), 0);
    form->id->setText("10001");
    ASSERT_TRUE(form->addPurchaseLine(lineOf(tea, 2, 2, 6)));
    runner.expect<TPOForm>([&](TPOForm& f) {
        runner.expectMessage("類別錯誤");
        QTest::keyClick(f.id, Qt::Key_F4);
        EXPECT_EQ(f.modalResult(), mrNone);
        QTest::keyClick(f.id, Qt::Key_Escape);
    });
    EXPECT_EQ(form->showModal(), mrCancel);
    PurchaseOrder record;
    runner.expectMessage("類別錯誤");
    EXPECT_FALSE(form->readPurchaseOrder(record));
}

// The code column's heading and cells switch between barcode and number with displayBarcode. The
// number and unit headings come from the settings.
TEST_F(PurchaseOrderEditor, TheCodeColumnFollowsDisplayBarcode) {
    for (const bool displayBarcode : {false, true}) {
        SCOPED_TRACE(displayBarcode);
        changeSetting([&](Setting& s) {
            s.displayBarcode = displayBarcode;
            s.productID = text("貨號");
            s.productUnit = text("單位名");
        });
        database.commit();
        auto form = open();
        ASSERT_TRUE(form->addPurchaseLine(lineOf(tea, 3, 2, 6.5f)));
        const StringGrid& g = *form->itemList;
        EXPECT_EQ(g.cell(TPOForm::colCode, 0), displayBarcode ? "貨品條碼" : "貨號");
        EXPECT_EQ(g.cell(TPOForm::colCode, 1), displayBarcode ? "4710000000019" : "T001");
        EXPECT_EQ(g.cell(TPOForm::colUnit, 0), "單位名");
        // Price 6.5 times ordered 3 gives 19.50, so the amount is taken from ordered, not
        // received. Remain is tea's stock of 10 plus the received 2, which gives 12.
        EXPECT_EQ(g.rowCells(1).mid(TPOForm::colName),
                  (QStringList{"烏龍茶葉特級高山茶", "", "", "6.50", "3", "2", "19.50"}));
        EXPECT_EQ(g.fixedRows(), 1);
        EXPECT_EQ(form->totalCount->text(), "3");
        EXPECT_EQ(form->totalAmount->text(), "19.50");
        EXPECT_EQ(form->remain->text(), "12");
        // The form is destroyed before the rollback, which then takes the line out for the next
        // round.
        form.reset();
        database.rollback();  // the line goes
    }
}

// The order linked to a sale shows the sale number. The order whose sale was removed shows
// nothing, and readPurchaseOrder clears its link.
TEST_F(PurchaseOrderEditor, AStoredOrderShowsItsSaleLinkOrDropsADeadOne) {
    const auto sale = addSale(2001, {{tea, 1, 4}});
    const auto linked = addOrder(10001, cheque, sale);
    const auto gone = addSale(2002, {{tea, 1, 4}});
    const auto orphan = addOrder(10002, cheque, gone);
    {
        dbCursor<SaleOrder> sales(dbAnyCursor::dbCursorForUpdate);
        sales.at(gone);
        sales.remove();
    }
    // The deleted sale's identifier goes to the next record inserted.
    Unit box;
    box.name = text("盒");
    // The next insert takes the removed sale's identifier, so the orphan order's link now names a
    // Unit record rather than a sale.
    EXPECT_EQ(insert(box).objectId(), gone.objectId());
    database.commit();
    for (const auto& [order, shown] : {std::pair{linked, QString("2001")}, std::pair{orphan, QString()}}) {
        SCOPED_TRACE(shown.toStdString());
        dbCursor<PurchaseOrder> orders(dbAnyCursor::dbCursorForUpdate);
        PurchaseOrder* record = orders.at(order);
        auto form = open();
        form->showPurchaseOrder(*record);
        EXPECT_EQ(form->so->text(), shown);
        EXPECT_EQ(form->id->text(), QString::number(record->id));
        EXPECT_EQ(form->category->currentText(), "月結");
        EXPECT_EQ(form->payMethod->text(), "支票");
        EXPECT_EQ(form->itemList->rowCount(), 2);
        ASSERT_TRUE(form->readPurchaseOrder(*record));
        EXPECT_EQ(record->so.isNull(), shown.isEmpty());
        form->saved = true;
    }
}

// S001 has cash as its category. S'02 is stored with the flag set to true, and looking it up is
// refused as removed.
TEST_F(PurchaseOrderEditor, SuppliersComeByNumberAndARemovedOneIsRefused) {
    const auto lee = addSupplier("S001", "李記茶行有限公司", false, cash);
    addSupplier("S'02", "已結業供應商", true);
    database.commit();
    auto form = open();
    runner.expect<TPOForm>([&](TPOForm& f) {
        f.PageControl1->setCurrentIndex(TPOForm::pageSupplier);
        f.supplierId->setText("S001");
        f.supplierId->setFocus();
        // Enter in the number box looks the supplier up and fills in the name, the address, the
        // supplier's own category and that category's payment method.
        QTest::keyClick(f.supplierId, Qt::Key_Return);
        EXPECT_EQ(f.supplierRef, lee);
        EXPECT_EQ(f.supplier->text(), "李記茶行有限公司");
        EXPECT_EQ(f.address->toPlainText(), "九龍 \n彌敦道 ");
        EXPECT_EQ(f.category->currentText(), "現金採購") << "the supplier's own category";
        EXPECT_EQ(f.payMethod->text(), "現金");

        // A removed supplier is refused by number, and the previous supplier stays.
        runner.expectMessage("供應商編號 'S'02' 己被刪除, 不能採購.");
        f.supplierId->setText("S'02");
        QTest::keyClick(f.supplierId, Qt::Key_Return);
        EXPECT_EQ(f.supplierRef, lee);
        EXPECT_EQ(f.supplier->text(), "李記茶行有限公司");

        // A number no supplier has is refused. Its text is left selected for retyping, and the
        // supplier stays.
        runner.expectMessage("採購編號錯誤.");
        f.supplierId->setText("' OR ID<>'");
        QTest::keyClick(f.supplierId, Qt::Key_Return);
        EXPECT_EQ(f.supplierId->selectedText(), "' OR ID<>'");
        EXPECT_EQ(f.supplierRef, lee);

        // The supplier list is the picker: its editing keys, print and export do nothing;
        // Esc leaves the order's supplier alone, Enter takes the selected one.
        f.supplierRef = {};
        // In the picker, the editing keys, print and export do nothing, and Esc leaves supplierRef
        // null.
        runner.expect<TSupplierListForm>([&](TSupplierListForm& list) {
            EXPECT_TRUE(list.actionPanel->isHidden());
            for (Qt::Key key : {Qt::Key_F2, Qt::Key_F3, Qt::Key_F4, Qt::Key_F11, Qt::Key_F5})
                QTest::keyClick(list.grid, key);
            QTest::keyClick(list.grid, Qt::Key_Escape);
        });
        f.selectButton->click();
        EXPECT_TRUE(f.supplierRef.isNull());
        runner.expect<TSupplierListForm>([&](TSupplierListForm& list) {
            list.cells().setRow(list.cells().findRow(TSupplierListForm::colId, "S001", 1));
            QTest::keyClick(list.grid, Qt::Key_Return);
        });
        f.selectButton->click();
        EXPECT_EQ(f.supplierRef, lee);
        f.supplierRef = {};
        // The picker hook takes the place of the list. It is given the order form as owner, and
        // the supplier it returns is taken.
        setSupplierPicker([&](QWidget* owner) {
            EXPECT_EQ(owner, &f);
            return lee;
        });
        f.selectButton->click();
        EXPECT_EQ(f.supplierRef, lee);

        // Enter in the sale number looks the supplier number up too.
        f.supplierRef = {};
        // Enter in the sale number box also looks up the supplier number.
        f.supplierId->setText("S001");
        f.so->setFocus();
        QTest::keyClick(f.so, Qt::Key_Return);
        EXPECT_EQ(f.supplierRef, lee);
        QTest::keyClick(f.so, Qt::Key_Escape);
    });
    form->showModal();
}

// Adding a category commits it at once (making a count of 3) and chooses it. Once a line exists,
// adding, editing and deleting a category are each refused.
TEST_F(PurchaseOrderEditor, CategoryCommandsAreRefusedWhileALineExists) {
    auto form = open();
    runner.expect<TPaymentCategoryForm>([](TPaymentCategoryForm& d) {
        d.name->setText("訂金");
        d.payMethod->setText("轉帳");
        d.uSaveClick();
    });
    form->addCatClick();
    EXPECT_EQ(form->category->currentText(), "訂金");
    EXPECT_EQ(form->payMethod->text(), "轉帳");
    EXPECT_TRUE(form->categoriesChanged);
    EXPECT_EQ(countOf<PurchaseOrderCategory>(), 3) << "committed";

    ASSERT_TRUE(form->addPurchaseLine(lineOf(tea, 2, 2, 6)));
    for (QPushButton* command : {form->addCat, form->editCat, form->deleteCat}) {
        runner.expectMessage("採購中不能用此功能.");
        command->click();
    }
    // The rollback shows that the refusals committed nothing: the line and tea's added stock both
    // go away.
    database.rollback();
    EXPECT_EQ(countOf<PurchaseItem>(), 0) << "the refusals committed nothing of the line";
    EXPECT_EQ(productOf(tea).totalQuantity, 10);
    form->saved = true;
}

// F4 ends with mrOk and sets saved, but commits nothing; committing is left to the list.
TEST_F(PurchaseOrderEditor, SaveEndsWithOkAndLeavesTheCommitToTheList) {
    auto form = open();
    form->id->setText("10001");
    ASSERT_TRUE(form->addPurchaseLine(lineOf(tea, 2, 2, 6)));
    runner.expect<TPOForm>([](TPOForm& f) { QTest::keyClick(f.id, Qt::Key_F4); });
    EXPECT_EQ(form->showModal(), mrOk);
    EXPECT_TRUE(form->saved);

    // The order number: a whole number that an int4 holds.
    for (const char* bad : {"ABC", "10.5", "2147483648"}) {
        SCOPED_TRACE(bad);
        form->id->setText(bad);
        PurchaseOrder record;
        runner.expectMessage("採購編號錯誤, 必須是數值.");
        EXPECT_FALSE(form->readPurchaseOrder(record));
    }
    form->id->setText(" 10001");
    form->remark->setPlainText("急件");
    PurchaseOrder record;
    ASSERT_TRUE(form->readPurchaseOrder(record));
    EXPECT_EQ(record.id, 10001);
    // Cash at index 0 is the new order's category, since no order existed.
    EXPECT_EQ(record.category, cash);
    EXPECT_EQ(record.purchaseItems.length(), 1u);
    EXPECT_STREQ(record.remark, "急件");
    // The product's poDate is set to the order's date.
    EXPECT_EQ(productOf(tea).poDate.stamp, record.transDate.stamp);

    // Nothing was committed: a rollback takes the line and its stock away.
    database.rollback();
    EXPECT_EQ(countOf<PurchaseItem>(), 0);
    EXPECT_EQ(productOf(tea).totalQuantity, 10);
}

// An order cancelled after adding lines and a supplier through the card leaves every Product,
// PurchaseItem, Supplier and SupplierCategory record byte for byte as before, checked after
// reopening the file.
TEST_F(PurchaseOrderEditor, CancelAfterLinesAndANewSupplierLeavesTheFileAsItWas) {
    const auto coffee = addProduct({"C001", 0, 0, 30, "咖啡豆"});
    addSupplier("S001", "李記茶行有限公司");
    database.commit();
    const auto before = recordBytes<Product, PurchaseItem, Supplier, SupplierCategory>();
    ASSERT_FALSE(before.empty());

    // The card hook also changes the first supplier category's count, so the cancel must undo a
    // SupplierCategory change too.
    setNewSupplierCard([this](QWidget*) {
        dbCursor<SupplierCategory> categories(dbAnyCursor::dbCursorForUpdate);
        if (categories.select() > 0) {
            categories.get()->count += 1;
            categories.update();
        }
        return addSupplier("S002", "新供應商");
    });
    auto form = open();
    runner.expect<TPOForm>([&](TPOForm& f) {
        ASSERT_TRUE(f.addPurchaseLine(lineOf(tea, 5, 5, 8)));
        ASSERT_TRUE(f.addPurchaseLine(lineOf(coffee, 2, 1, 30)));
        ASSERT_TRUE(f.addPurchaseLine(lineOf(tea, 1, 1, 8.001f)));
        f.addSupplierButton->click();
        EXPECT_EQ(f.supplier->text(), "新供應商");
        EXPECT_EQ(f.itemList->rowCount(), 3);
        // Ordered 5 + 2 + 1 gives 8.
        EXPECT_EQ(f.totalCount->text(), "8");
        QTest::keyClick(f.id, Qt::Key_Escape);
    });
    EXPECT_EQ(form->showModal(), mrCancel);
    form.reset();

    // Reopening reads the records back from the file, not from the open session.
    reopen();
    EXPECT_EQ((recordBytes<Product, PurchaseItem, Supplier, SupplierCategory>()), before);
    EXPECT_TRUE(fileConsistent());
}

TEST_F(PurchaseOrderEditor, TheGridKeepsItsWidthsAndTakesTheReceiptTablesLook) {
    // No font stored in the receipt layout: the grid keeps its own.
    {
        // With the table font cleared and the height set to 24, the grid keeps its own 13-pixel
        // font and takes the row height.
        dbCursor<ReceiptSetup> setup(dbAnyCursor::dbCursorForUpdate);
        ASSERT_GT(setup.select(), 0);
        setup.get()->page.tableFont = {};
        setup.get()->page.tableHeight = 24;
        setup.update();
    }
    database.commit();
    {
        auto form = open();
        EXPECT_EQ(form->itemList->font().pixelSize(), 13);
        EXPECT_EQ(form->itemList->defaultRowHeight(), 24);
        // The width of 200 comes from the design. It is changed to 260, which saveActionExecute
        // stores with the order.
        EXPECT_EQ(form->itemList->colWidth(TPOForm::colName), 200);
        form->itemList->setColWidth(TPOForm::colName, 260);
        form->id->setText("1");
        ASSERT_TRUE(form->addPurchaseLine(lineOf(tea, 1, 1, 5)));
        form->saveActionExecute();
    }
    {
        int32_t grid = gridPurchaseOrder;  // bound by address
        dbQuery query("type=");
        query.add(grid);
        dbCursor<ColWidth> widths;
        // Saving stores one width per column of the purchase order grid.
        EXPECT_EQ(widths.select(query), int(TPOForm::columnCount)) << "stored from the design";
    }
    database.commit();
    {
        dbCursor<ReceiptSetup> setup(dbAnyCursor::dbCursorForUpdate);
        setup.select();
        LOGFONT font;
        // A negative lfHeight gives the character height in pixels, so -18 shows as a pixel size
        // of 18.
        font.lfHeight = -18;
        std::strcpy(font.lfFaceName, "Arial");
        const auto bytes = font.toBytes();
        setup.get()->page.tableFont.assign(reinterpret_cast<const signed char*>(bytes.data()), bytes.size());
        setup.update();
    }
    database.commit();
    auto form = open();
    EXPECT_EQ(form->itemList->colWidth(TPOForm::colName), 260) << "the width saved with the order";
    EXPECT_EQ(form->itemList->font().pixelSize(), 18);
    form->saved = true;
}

}  // namespace
