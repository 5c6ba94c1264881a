// The sale screen's line dialog commands (see salelineservices.h).
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typedcursor.h"
#include "namedrecords.h"
#include "zenka.h"

#include "salelineservices.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "globals.h"
#include "moneytext.h"
#include "productlistform.h"
#include "saleservices.h"
#include "shareddialogs.h"
#include "siform.h"
#include "soform.h"
#include "sotext.h"
#include "ui/stringgrid.h"

using namespace saleText;

TProductListForm* productPickerOf(TSOForm& form, bool hideCostColumns) {
    if (!form.productListForm) {
        auto* picker = new TProductListForm(&form);
        picker->actionPanel->hide();
        if (hideCostColumns) {
            picker->cells().setColWidth(TProductListForm::colValue, 0);
            picker->cells().setColWidth(TProductListForm::colCost, 0);
        }
        form.productListForm = picker;
    }
    return dynamic_cast<TProductListForm*>(form.productListForm);
}

namespace {

// What the dialog takes over from the screen for adding and for changing a line.
void prepareDialog(TSOForm& form, TSIForm& dialog) {
    dialog.discountWarn = form.discountWarn;
    dialog.discountRate->setText(amount(form.discountRate));
    // A rate fixed in the settings locks both the rate and the price.
    const bool free = moneyEqual(form.discountRate, 0);
    dialog.discountRate->setEnabled(free);
    dialog.price->setEnabled(free);
    dialog.allowNegative = form.allowNegativeSale;
    dialog.productID->setText(form.itemList->cell(TSOForm::colCode, 0));
    dialog.productUnit->setText(form.itemList->cell(TSOForm::colUnit, 0));
    dialog.saleCustomer = form.customerRef;
    dialog.customer->setText(form.customer->text());
}

// The dialog's price and quantity, which its entry checks have let through.
double enteredNumber(const QLineEdit* edit) { return textToReal(edit->text().toStdString()); }
}  // namespace

void insertSaleLineThroughDialog(TSOForm& form) {
    // A stored sale whose header is being edited takes no new lines.
    if (form.actionPanel->isHidden()) return;
    TSIForm dialog(&form);
    prepareDialog(form, dialog);
    dialog.productPicker = productPickerOf(form, true);
    // The dialog asked about a quantity or price beyond what a sale can mean.
    if (dialog.showModal() != mrOk) return;

    SaleItem item;
    {
        dbCursor<Product> products;
        item.averagePrice = float(products.at(dialog.saleProduct)->averagePrice);
    }
    item.price = float(enteredNumber(dialog.price));
    item.quantity = float(enteredNumber(dialog.quantity));
    item.product = dialog.saleProduct;
    item.checked = false;
    form.addSaleLine(item);
}

void editSaleLineThroughDialog(TSOForm& form, int row) {
    if (form.actionPanel->isHidden() || row < 1 || row >= form.itemList->rowCount()) return;
    bool ok = false;
    const uint32_t oid = form.itemList->cell(TSOForm::colId, row).toUInt(&ok);
    const dbReference<SaleItem> lineRef(oid);
    if (!ok || !isLiveRecordOf(lineRef)) return;
    SaleItem before;
    {
        dbCursor<SaleItem> lines;
        before = *lines.at(lineRef);
    }

    TSIForm dialog(&form);
    prepareDialog(form, dialog);
    dialog.showSaleProduct(before.product);
    dialog.selectProductButton->hide();
    dialog.barcode->setEnabled(false);
    dialog.id->setEnabled(false);
    const QString linePrice = amount(before.price);
    const QString lineQuantity = quantityText(before.quantity);
    dialog.price->setText(linePrice);
    dialog.quantity->setText(lineQuantity);
    // A line sold below the list price: the amount off that the dialog's own discount rule
    // needs to come to the line's price, so that a new rate keeps the same amount off.
    if (dialog.price->text() != dialog.oPrice->text()) {
        dialog.discountAmount->setText(QStringLiteral("0"));
        dialog.discountActionExecute();
        dialog.discountAmount->setText(amount(numberOr(dialog.price->text(), before.price) -
                                              double(before.price)));
        dialog.price->setText(linePrice);
    }
    if (dialog.showModal() == mrOk) {
        // The dialog shows the price and the quantity as rounded texts: a field left as shown
        // keeps the line's own value, so that a line confirmed unchanged stays what it was
        // (3 at 10/3 is worth 10.00, not 3 x 3.33).
        const bool priceKept = dialog.price->text() == linePrice;
        const bool quantityKept = dialog.quantity->text() == lineQuantity;
        if (priceKept && quantityKept) {
            form.barcode->setFocus(Qt::OtherFocusReason);
            return;
        }
        const double newPrice = priceKept ? double(before.price) : enteredNumber(dialog.price);
        const float newQuantity = quantityKept ? before.quantity : float(enteredNumber(dialog.quantity));
        form.changeLine(row, newPrice, newQuantity);
    }
    form.barcode->setFocus(Qt::OtherFocusReason);
}

void installSaleLineServices() {
    saleScreenServices().insertSaleLine = [](TSOForm& form) { insertSaleLineThroughDialog(form); };
    saleScreenServices().editSaleLine = [](TSOForm& form, int row) {
        editSaleLineThroughDialog(form, row);
    };
}

// The program links this layer whole, so "加" and "改" open the line dialog from the start.
namespace {
const bool saleLineServicesInstalled = (installSaleLineServices(), true);
}
