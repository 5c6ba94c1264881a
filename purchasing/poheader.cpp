// The purchase order editor: the purchase-order categories and the supplier (see poform.h).
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typed.h"
#include "typedcursor.h"

#include "poform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <memory>

#include "globals.h"
#include "listedrecord.h"
#include "namedrecords.h"
#include "purchasecategories.h"
#include "recordtext.h"
#include "shareddialogs.h"
#include "supplierwindows.h"
#include "ui/stringgrid.h"

namespace {

// Both the main keyboard's Return and the keypad's Enter count as Enter.
bool isEnter(const QKeyEvent& event) {
    return event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
}

}  // namespace

// --- purchase-order categories: their commands commit, so never while the order has lines ---

void TPOForm::fillCategories() {
    // The combo is cleared first, so calling this again after an add, change or removal does not
    // list a category twice. Its rows follow the cursor's select order, which categoryChange
    // relies on when it matches a row to a record by position.
    category->clear();
    dbCursor<PurchaseOrderCategory> categories;
    // select() gives the number of records found. With none, the combo stays empty and the
    // do-while never calls get() on a missing record.
    if (categories.select() == 0) return;
    do {
        category->addItem(fromRecord(categories.get()->name));
    } while (categories.next());
}

// The pay method comes from the record at the combo's row.
void TPOForm::categoryChange() {
    const int item = category->currentIndex();
    // The index is -1 when the combo is empty or nothing is chosen.
    if (item < 0) return;
    zenkaCursor<PurchaseOrderCategory> categories;
    // If the cursor finds fewer categories than the combo holds, the rows no longer line up with
    // the records, so the pay method is left alone.
    if (categories.select() < category->count()) return;
    if (const PurchaseOrderCategory* c = categories.moveTo(item)) payMethod->setText(fromRecord(c->payMethod));
}

// Returning true marks Enter as handled. Any other key returns false and keeps its normal
// handling.
bool TPOForm::categoryKeyPress(QKeyEvent& event) {
    if (!isEnter(event)) return false;
    saveButton->setFocus(Qt::OtherFocusReason);
    return true;
}

bool TPOForm::refusedWhileLines() {
    // Row 0 is the grid's header, so two or more rows mean the order has at least one line.
    if (itemList->rowCount() < 2) return false;
    showMessageBox(QStringLiteral("採購中不能用此功能."), this);
    return true;
}

void TPOForm::addCatClick() {
    if (refusedWhileLines()) return;
    if (addPurchaseOrderCategory(this)) {
        fillCategories();
        // The new category is taken to be the last one in select order.
        category->setCurrentIndex(category->count() - 1);
        categoryChange();
        categoriesChanged = true;
        barcode->setFocus(Qt::OtherFocusReason);
    }
    // The commit runs whether or not the dialog added anything.
    database.commit();
}

void TPOForm::editCatClick() {
    if (refusedWhileLines()) return;
    // The row is kept before fillCategories clears the combo, so the same row can be chosen again
    // afterwards.
    const int item = category->currentIndex();
    const dbReference<PurchaseOrderCategory> ref = listedRecord<PurchaseOrderCategory>(*category);
    if (ref.isNull()) {
        showMessageBox(QStringLiteral("請先選擇要更改的類別."), this);
        return;
    }
    if (changePurchaseOrderCategory(this, ref)) {
        fillCategories();
        category->setCurrentIndex(item);
        categoriesChanged = true;
    }
    database.commit();
}

void TPOForm::deleteCatClick() {
    if (refusedWhileLines()) return;
    const dbReference<PurchaseOrderCategory> ref = listedRecord<PurchaseOrderCategory>(*category);
    if (ref.isNull()) {
        showMessageBox(QStringLiteral("請先選擇要刪除的類別."), this);
        return;
    }
    const CategoryRemoval removal = removePurchaseOrderCategory(this, ref);
    // A refused removal returns without refilling or committing. Only an actual removal sets
    // categoriesChanged, but the combo is refilled and committed in the other outcomes too.
    if (removal == CategoryRemoval::refused) return;
    if (removal == CategoryRemoval::removed) categoriesChanged = true;
    fillCategories();
    if (category->count() > 0) category->setCurrentIndex(0);
    database.commit();
}

// --- the supplier ---

void TPOForm::showOrderSupplier(dbReference<Supplier> ref) {
    // The supplier is copied out inside a scope, so its cursor is closed before any message box or
    // widget update.
    Supplier s;
    {
        dbCursor<Supplier> suppliers;
        s = *suppliers.at(ref);
    }
    // A removed supplier is refused, and supplierRef and the shown fields keep the previous
    // supplier.
    if (s.removed) {
        showMessageBox(QStringLiteral("供應商編號 '") + fromRecord(s.id) +
                           QStringLiteral("' 己被刪除, 不能採購."),
                       this);
        return;
    }
    supplierRef = ref;
    supplierId->setText(fromRecord(s.id));
    supplier->setText(fromRecord(s.name));
    supplier->setCursorPosition(0);
    person->setText(fromRecord(s.person));
    telephone->setText(fromRecord(s.telephone));
    // A supplier with no purchase category leaves the chosen category as it is.
    if (!s.poCategory.isNull()) {
        category->setCurrentIndex(rowOfRecord(s.poCategory));
        categoryChange();
    }
    // The four address fields are shown as two lines, two fields to a line.
    address->setPlainText(fromRecord(s.address1) + ' ' + fromRecord(s.address2) + '\n' +
                          fromRecord(s.address3) + ' ' + fromRecord(s.address4));
    address->moveCursor(QTextCursor::Start);
}

bool TPOForm::supplierIdKeyPress(QKeyEvent& event) {
    if (!isEnter(event)) return false;
    // An empty number moves focus to save. An unknown number keeps focus and selects the text so
    // it can be typed again.
    if (supplierId->text().trimmed().isEmpty()) {
        saveButton->setFocus(Qt::OtherFocusReason);
        return true;
    }
    const dbReference<Supplier> found = firstRecordWith<Supplier>("id", supplierId->text());
    if (found.isNull()) {
        showMessageBox(QStringLiteral("採購編號錯誤."), this);
        supplierId->selectAll();
        return true;
    }
    showOrderSupplier(found);
    return true;
}

void TPOForm::selectButtonClick() {
    // A null reference means nothing was picked, so the shown supplier stays.
    const dbReference<Supplier> chosen = pickSupplier(this);
    if (!chosen.isNull()) showOrderSupplier(chosen);
}

void TPOForm::addSupplierButtonClick() {
    // Stored in the window's transaction: cancelling the order undoes it too.
    const dbReference<Supplier> added = addSupplierByCard(this);
    if (!added.isNull()) showOrderSupplier(added);
}
