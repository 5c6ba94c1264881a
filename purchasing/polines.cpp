// The purchase order editor: the commands that add, remove and change its lines (see
// poform.h). Each line posts its stock at once through purchaseposting.h, inside the open
// transaction that the editor's cancel rolls back.
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typedcursor.h"

#include "poform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include "globals.h"
#include "listquery.h"
#include "moneytext.h"
#include "namedrecords.h"
#include "numberbounds.h"
#include "piform.h"
#include "productform.h"
#include "productlistform.h"
#include "purchaseposting.h"
#include "recordtext.h"
#include "shareddialogs.h"
#include "solistform.h"
#include "ui/stringgrid.h"
#include "ui/stringgridview.h"

namespace {

bool isEnter(const QKeyEvent& event) {
    return event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
}

QString fromStd(const std::string& text) { return QString::fromStdString(text); }

Setting currentSetting() {
    dbCursor<Setting> settings;
    return settings.select() > 0 ? *settings.get() : Setting{};
}

Product productOf(dbReference<Product> ref) {
    dbCursor<Product> products;
    return *products.at(ref);
}

PurchaseItem lineOf(dbReference<PurchaseItem> ref) {
    dbCursor<PurchaseItem> lines;
    return *lines.at(ref);
}

PurchaseItem purchaseLine(float ordered, float received, float price, dbReference<Product> product) {
    PurchaseItem line;
    line.ordered = ordered;
    line.quantity = received;
    line.price = price;
    line.product = product;
    return line;
}

// The number a line dialog's box holds; the stored value when the box still shows what it
// was given, so that a value the box shows rounded (a price at the shop's decimals, a
// quantity at two) is not rounded by a change of another box.
float boxValue(const QLineEdit* box, const QString& shown, float stored) {
    if (box->text() == shown) return stored;
    return float(textToReal(box->text().toStdString()));
}

// Sets the help button of the product list to caption while the line commands use the list
// as a picker; its "選擇" hands back the marked rows.
class PickerCaption {
  public:
    PickerCaption(TProductListForm& picker) : m_button(*picker.helpButton) {
        m_button.setText(QStringLiteral("選擇"));
    }
    ~PickerCaption() { m_button.setText(QStringLiteral("說明 F1")); }

  private:
    QPushButton& m_button;
};

}  // namespace

void TPOForm::showRemain(dbReference<Product> product) {
    remain->setText(fromStd(formatMoney2dp(productOf(product).totalQuantity)));
}

// --- barcode and product number ---

bool TPOForm::barcodeKeyPress(QKeyEvent& event) {
    if (!isEnter(event)) return false;
    enterCode(barcode, "barcode");
    return true;
}

bool TPOForm::productIdKeyPress(QKeyEvent& event) {
    if (!isEnter(event)) return false;
    enterCode(productId, "id");
    return true;
}

bool TPOForm::enterCode(QLineEdit* field, const char* codeField) {
    const bool byBarcode = field == barcode;
    if (category->count() == 0) {
        showMessageBox(QStringLiteral("請先加入一個採購類別."), this);
        addCat->setFocus(Qt::OtherFocusReason);
        return false;
    }
    if (field->text().trimmed().isEmpty()) {
        PageControl1->setCurrentIndex(pageSupplier);
        supplierId->selectAll();
        supplierId->setFocus(Qt::OtherFocusReason);
        return false;
    }
    // The quantity is read before anything is looked up or made, so a wrong one changes
    // nothing, not even by a product made for an unknown code. A negative one is refused as
    // the line dialog refuses it unless the shop allows negative purchase quantities.
    int32_t ordered = 0;
    const bool negativeAllowed = currentSetting().poNegative;
    // A quantity no purchase can mean (a code scanned into 數量 or into the prompt below) is
    // asked about by the gate of its box.
    auto readQuantity = [&](const QString& text) {
        QString refusal;
        if (!readWholeNumber(text, ordered))
            refusal = QStringLiteral("數量錯誤, 必須是整數.");
        else if (ordered < 0 && !negativeAllowed)
            refusal = QStringLiteral("採購數量必須是正數.");
        if (refusal.isEmpty()) return true;
        showMessageBox(refusal, this);
        quantity->selectAll();
        quantity->setFocus(Qt::OtherFocusReason);
        return false;
    };
    if (!readQuantity(quantity->text())) return false;
    // The gate of 數量 asked about its number as the keyboard left the box, on every road but
    // one: a code scanned at a scanner's pace while a number typed slowly is still in 數量 puts
    // that text back as the program's own, and the gate leaves it alone. It is asked about here
    // then (never a second time); No puts 數量 back to 1 and leaves the code to be taken again.
    if (!numberAnsweredYes(quantity) &&
        !numberConfirmed(QStringLiteral("數量"), ordered, numberBounds::largestPurchaseQuantity,
                         quantity->text(), this)) {
        quantity->setText(QStringLiteral("1"));
        field->selectAll();
        field->setFocus(Qt::OtherFocusReason);
        return false;
    }
    const QString code = field->text();
    dbReference<Product> product = firstRecordWith<Product>(codeField, code);
    if (product.isNull()) {
        // A number typed alone names the product after itself.
        const QString name = byBarcode || barcode->text().trimmed().isEmpty() ? code : barcode->text();
        product = productFromCode(name, code, !byBarcode);
        if (product.isNull()) {
            showMessageBox(QStringLiteral("找不到貨品條碼錯誤."), this);
            field->selectAll();
            return false;
        }
        if (byBarcode) {
            QString answer = quantity->text();
            if (!inputNumber(QStringLiteral("請輸入採購數量:"), answer, NumberKind::quantity, this,
                             [] { return numberBounds::largestPurchaseQuantity; }))
                return false;
            quantity->setText(answer);
            if (!readQuantity(answer)) return false;
        }
    }
    if (byBarcode) {
        priceLabel->setText(QStringLiteral("貨品售價: ") +
                            fromStd(formatMoney(formatReal(productOf(product).salePrice, 2))));
    }
    const bool added = addProductLine(product, ordered);
    quantity->setText(QStringLiteral("1"));
    field->clear();
    return added;
}

bool TPOForm::addProductLine(dbReference<Product> product, int32_t ordered) {
    const bool receivedAtOnce = currentSetting().inPO;
    const float q = float(ordered);
    return addPurchaseLine(purchaseLine(q, receivedAtOnce ? q : 0, productOf(product).purchasePrice, product));
}

dbReference<Product> TPOForm::productFromCode(const QString& name, const QString& code, bool withId) {
    if (!newProductForm) newProductForm = new TProductForm(this);
    TProductForm& card = *newProductForm;
    if (card.category->currentIndex() >= 0) {
        card.categoryChange();
        card.saveButton->setFocus(Qt::OtherFocusReason);
    }
    card.name->setText(name);
    card.barcode->setText(code);
    if (withId) card.id->setText(code);
    // The purchase line brings the stock in; the card's opening stock stays as it is.
    card.initStock->setEnabled(false);
    card.autoInsert->setVisible(true);
    if (card.autoInsert->isChecked()) return insertProductFromCard(card, this);
    // A refused entry is told over the card, which stays open with what was typed.
    dbReference<Product> made;
    card.setOkCheck([&] {
        made = insertProductFromCard(card, &card);
        return !made.isNull();
    });
    const bool taken = card.showModal() == mrOk;
    card.setOkCheck({});  // the card is kept; made is not
    return taken ? made : dbReference<Product>();
}

// --- 加 ---

void TPOForm::insertItemButtonClick() {
    TPIForm dialog(this);
    dialog.productID->setText(itemList->cell(colCode, 0));
    dialog.productUnit->setText(itemList->cell(colUnit, 0));
    if (!productPicker) {
        productPicker = new TProductListForm(this);
        productPicker->actionPanel->hide();
    }
    dialog.productPicker = productPicker;
    const PickerCaption choosing(*productPicker);
    switch (productPicker->showModal()) {
        case mrOk: {
            const int row = productPicker->cells().selection().top;
            if (row < 1) return;
            dialog.showProductLine(
                dbReference<Product>(productPicker->cells().cell(TProductListForm::colRecord, row).toUInt()));
            const ModalResult result = dialog.showModal();
            if (result == mrYes) {
                // The picker was opened again from the dialog and its marked rows chosen.
                addMarkedProducts();
                return;
            }
            if (result != mrOk) return;
            const float price = float(textToReal(dialog.price->text().toStdString()));
            const PurchaseItem line =
                purchaseLine(float(textToReal(dialog.ordered->text().toStdString())),
                             float(textToReal(dialog.quantity->text().toStdString())), price, dialog.productRef);
            if (!addPurchaseLine(line)) return;
            // The price paid is the one proposed next time.
            dbCursor<Product> products(dbAnyCursor::dbCursorForUpdate);
            products.at(line.product)->purchasePrice = price;
            products.update();
            return;
        }
        case mrYes:
            addMarkedProducts();
            return;
        default:
            return;
    }
}

void TPOForm::addMarkedProducts() {
    const StringGrid& rows = productPicker->cells();
    for (int row = 1; row < rows.rowCount(); ++row) {
        if (!productPicker->isRowSelected(row)) continue;
        const dbReference<Product> product(rows.cell(TProductListForm::colRecord, row).toUInt());
        if (!isLiveRecordOf(product)) continue;
        addPurchaseLine(purchaseLine(1, 1, productOf(product).purchasePrice, product));
    }
}

// --- 減 ---

void TPOForm::deleteItemButtonClick() {
    const int row = itemList->selection().top;
    if (row <= 0 || row >= itemList->rowCount()) return;
    const dbReference<PurchaseItem> item(itemList->cell(colRecord, row).toUInt());
    const PurchaseItem line = lineOf(item);
    if (!confirmBox(QStringLiteral("刪除貨品 '") + fromRecord(productOf(line.product).name) +
                        QStringLiteral("' 嗎?"),
                    this))
        return;
    if (editedOrder) {
        dbArray<dbReference<PurchaseItem>>& items = editedOrder->purchaseItems;
        for (size_t i = 0; i < items.length(); ++i) {
            if (items[i] == item) {
                items.remove(i);
                break;
            }
        }
    }
    removePurchaseLine(item, saleRef, lineRefs());
    showRemain(line.product);
    itemList->removeRow(row);
    refreshTotals();
    if (itemList->rowCount() <= 1) itemList->setFixedRows(0);
    // The category commands commit: after a removal they would store it with the order
    // still unsaved, so they go for the rest of the window's life.
    addCat->hide();
    deleteCat->hide();
    editCat->hide();
}

// --- 改 ---

void TPOForm::updateItemButtonClick() {
    const int row = itemList->selection().top;
    if (row < 1 || row >= itemList->rowCount()) return;
    const dbReference<PurchaseItem> item(itemList->cell(colRecord, row).toUInt());
    const PurchaseItem before = lineOf(item);

    TPIForm dialog(this);
    dialog.productID->setText(itemList->cell(colCode, 0));
    dialog.productUnit->setText(itemList->cell(colUnit, 0));
    dialog.showProductLine(before.product);
    dialog.selectProductButton->hide();
    dialog.barcode->setEnabled(false);
    dialog.id->setEnabled(false);
    const QString priceShown = fromStd(formatReal(before.price, -1));
    const QString orderedShown = fromStd(formatMoney2dp(before.ordered));
    const QString receivedShown = fromStd(formatMoney2dp(before.quantity));
    dialog.price->setText(priceShown);
    dialog.ordered->setText(orderedShown);
    dialog.quantity->setText(receivedShown);
    // A line bought for a sale line is found again by its ordered quantity; one whose sale was
    // purged keeps it as the units the link brought back.
    if (standsForSaleLine(item, saleRef, lineRefs())) dialog.ordered->setEnabled(false);
    if (dialog.showModal() != mrOk) return;

    const float price = boxValue(dialog.price, priceShown, before.price);
    const float ordered = boxValue(dialog.ordered, orderedShown, before.ordered);
    const float received = boxValue(dialog.quantity, receivedShown, before.quantity);
    const PurchaseItem after = changePurchaseLine(item, saleRef, ordered, received, price, lineRefs());
    refreshTotals();
    showRemain(before.product);
    fillLine(row);
}

// --- 全數存入 ---

void TPOForm::inAllButtonClick() {
    if (!confirmBox(QStringLiteral("是否全數採購數量存入嗎?"), this)) return;
    const std::vector<dbReference<PurchaseItem>> lines = lineRefs();
    for (int row = 1; row < itemList->rowCount(); ++row) {
        receiveWholeLine(dbReference<PurchaseItem>(itemList->cell(colRecord, row).toUInt()), saleRef, lines);
        fillLine(row);
    }
}

// --- 選擇銷售 ---

void TPOForm::selectSOButtonClick() {
    if (itemList->rowCount() > 1) {
        showMessageBox(QStringLiteral("採購表內有資料, 不能使用這功能. 你必須先使用這功能, 才加入採購貨品."), this);
        return;
    }
    TSOListForm sales(this);
    sales.cancel->setCurrentIndex(TSOListForm::showValid);
    sales.cancel->setEnabled(false);
    sales.querySales();
    sales.actionPanel->hide();
    if (sales.showModal() != mrOk) return;
    const dbReference<SaleOrder> sale = sales.selectedSale();
    if (sale.isNull()) return;
    dbArray<dbReference<SaleItem>> saleLines;
    {
        dbCursor<SaleOrder> orders;
        const SaleOrder* s = orders.at(sale);
        saleLines = s->saleItems;
        so->setText(QString::number(s->id));
    }
    saleRef = sale;
    const bool receivedAtOnce = currentSetting().inPO;
    for (size_t i = 0; i < saleLines.length(); ++i) {
        if (!isLiveRecordOf(saleLines[i])) continue;
        SaleItem sold;
        {
            dbCursor<SaleItem> items;
            sold = *items.at(saleLines[i]);
        }
        if (!isLiveRecordOf(sold.product)) continue;
        // The line is costed at what the goods cost before the sale took them.
        const float cost = float(productOf(sold.product).averagePrice);
        addPurchaseLine(purchaseLine(sold.quantity, receivedAtOnce ? sold.quantity : 0, cost, sold.product));
    }
}
