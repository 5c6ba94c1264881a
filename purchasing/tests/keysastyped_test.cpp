// Boxes of codes and numbers across the program (the login window's with its own tests), and
// the cells of such columns in grids edited in place, tell the input method they take no
// conversion, so a scanner's digits and a typed quantity reach them as typed while chewing
// is on; boxes and cells of names keep the input method. A code box takes out what no code
// holds.
#include "purchasefixture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodQueryEvent>
#include <QLineEdit>
#include <QStyleOptionViewItem>
#include <QTest>
#include <memory>
#include <tuple>
#include <vector>

#include "customerform.h"
#include "discountform.h"
#include "employeeform.h"
#include "numpadform.h"
#include "productform.h"
#include "siform.h"
#include "soform.h"
#include "stocktakereadform.h"
#include "supplierform.h"
#include "ui/stringgridview.h"
#include "ui/textentry.h"

namespace {

// What the input method plugins (ibus, fcitx5) ask a box before they take its keys.
bool inputMethodEnabled(QWidget* box) {
    QInputMethodQueryEvent query(Qt::ImEnabled);
    QCoreApplication::sendEvent(box, &query);
    return query.value(Qt::ImEnabled).toBool();
}

// The editor the grid view makes for a data cell of grid column col (one data row added when
// the grid has none), or nullptr.
std::unique_ptr<QWidget> cellEditor(StringGridView& view, int col) {
    StringGrid& grid = view.grid();
    if (grid.rowCount() <= grid.fixedRows()) grid.setRowCount(grid.fixedRows() + 1);
    const QModelIndex index = view.model()->index(0, col - grid.fixedCols());
    return std::unique_ptr<QWidget>(
        view.itemDelegateForIndex(index)->createEditor(view.viewport(), QStyleOptionViewItem(), index));
}

class KeysAsTyped : public PurchaseTest {};

TEST_F(KeysAsTyped, CodeAndNumberBoxesRefuseTheInputMethodNameBoxesKeepIt) {
    TEmployeeForm employee(nullptr);
    TProductForm product(nullptr);
    TCustomerForm customer(nullptr);
    TSupplierForm supplier(nullptr);
    TStockTakeReadForm stockTake(nullptr);
    TSIForm line(nullptr);
    TSOForm sale(nullptr);
    TNumPadForm pad(nullptr);
    const std::vector<std::tuple<const char*, QLineEdit*, bool>> boxes = {
        {"employee 編號", employee.id, false},
        {"employee 名稱", employee.name, true},
        {"product 編號", product.id, false},
        {"product 條碼", product.barcode, false},
        {"product 售價", product.salePrice, false},
        {"product 名稱", product.name, true},
        {"customer 編號", customer.id, false},
        {"customer 名稱", customer.name, true},
        {"supplier 編號", supplier.id, false},
        {"supplier 名稱", supplier.name, true},
        {"stock take 條碼", stockTake.barcode, false},
        {"sale line 數量", line.quantity, false},
        {"sale line 售價", line.price, false},
        {"sale 條碼", sale.barcode, false},
        {"sale 數量", sale.quantity, false},
        {"sale 收取", sale.receive, false},
        {"sale 銷售名稱", sale.name, true},
        {"number pad", pad.num, false},
    };
    for (const auto& [which, box, keepsInputMethod] : boxes) EXPECT_EQ(inputMethodEnabled(box), keepsInputMethod) << which;
}

TEST_F(KeysAsTyped, GridCellsOfCodesAndNumbersRefuseTheInputMethodNameCellsKeepIt) {
    TSOForm sale(nullptr);
    TDiscountForm offer(nullptr);
    const std::vector<std::tuple<const char*, StringGridView*, int, bool>> cells = {
        {"sale 貨品條碼", sale.itemListView, TSOForm::colCode, false},
        {"sale 貨品名稱", sale.itemListView, TSOForm::colName, true},
        {"sale 單位", sale.itemListView, TSOForm::colUnit, true},
        {"sale 數量", sale.itemListView, TSOForm::colQuantity, false},
        {"sale 單價", sale.itemListView, TSOForm::colPrice, false},
        {"sale 總金額", sale.itemListView, TSOForm::colAmount, false},
        {"sale 實收", sale.itemListView, TSOForm::colNet, false},
        {"sale 折扣", sale.itemListView, TSOForm::colPriced, false},
        {"sale 折扣率", sale.itemListView, TSOForm::colDiscount, false},
        {"sale 貨品類別", sale.itemListView, TSOForm::colCategory, true},
        {"offer ID", offer.itemList, TDiscountForm::colProduct, false},
        {"offer 類別", offer.itemList, TDiscountForm::colCategory, true},
        {"offer 貨品名稱", offer.itemList, TDiscountForm::colName, true},
        {"offer 數量", offer.itemList, TDiscountForm::colQuantity, false},
        {"offer 單價", offer.itemList, TDiscountForm::colPrice, false},
        {"offer 總金額", offer.itemList, TDiscountForm::colAmount, false},
    };
    for (const auto& [which, view, col, keepsInputMethod] : cells) {
        const std::unique_ptr<QWidget> editor = cellEditor(*view, col);
        ASSERT_NE(editor, nullptr) << which;
        EXPECT_EQ(inputMethodEnabled(editor.get()), keepsInputMethod) << which;
        // The grid itself on such a cell, before its editor opens: the first key typed over
        // the cell opens the editor as typed.
        view->setCurrentIndex(view->model()->index(0, col - view->grid().fixedCols()));
        EXPECT_EQ(inputMethodEnabled(view), keepsInputMethod) << which << ", the grid on the cell";
    }
}

TEST_F(KeysAsTyped, ACodeBoxTakesOutWhatNoCodeHoldsAndSaysSo) {
    TProductForm card(nullptr);
    card.show();
    std::vector<std::pair<QWidget*, TakenOut>> told;
    const TextEntryNotice previous =
        setTextEntryNotice([&](QWidget* box, TakenOut what) { told.emplace_back(box, what); });
    struct Case {
        QString pasted;
        QString code;  // what the 條碼 box keeps
    };
    const Case cases[] = {
        {QStringLiteral("【ˋ『「"), QString()},                 // the garbled scan
        {QStringLiteral("47ㄅ1０2，《A》\x01"), QStringLiteral("4712A")},  // zhuyin, full-width, control
        {QStringLiteral("4710202406116"), QStringLiteral("4710202406116")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pasted.toStdString());
        told.clear();
        QGuiApplication::clipboard()->setText(c.pasted);
        card.barcode->clear();
        QTest::keyClick(card.barcode, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(card.barcode->text(), c.code);
        if (c.code == c.pasted) {
            EXPECT_TRUE(told.empty());
        } else {
            ASSERT_EQ(told.size(), 1u);
            EXPECT_EQ(told[0], std::make_pair(static_cast<QWidget*>(card.barcode), TakenOut::notInCode));
        }
        // The name keeps what chewing or a paste gives it.
        card.name->clear();
        QTest::keyClick(card.name, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(card.name->text(), withoutControlCharacters(c.pasted));
    }
    setTextEntryNotice(previous);
}

}  // namespace
