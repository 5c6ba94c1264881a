// The purchase-order category commands (see purchasecategories.h).
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typed.h"
#include "typedcursor.h"
#include "zenka.h"

#include "purchasecategories.h"

#include <QCheckBox>
#include <QLineEdit>
#include <memory>

#include "namedrecords.h"
#include "paymentcategoryform.h"
#include "recordtext.h"
#include "shareddialogs.h"

namespace {

// The dialog's texts and cash flag into c; the texts live as long as texts.
void readCategoryDialog(const TPaymentCategoryForm& dialog, PurchaseOrderCategory& c, zenkaBuffer& texts) {
    c.name = texts.add(dialog.name->text().toUtf8().constData());
    c.payMethod = texts.add(dialog.payMethod->text().toUtf8().constData());
    c.cash = dialog.cash->isChecked();
}

}  // namespace

bool addPurchaseOrderCategory(QWidget* owner) {
    auto dialog = std::make_unique<TPaymentCategoryForm>(owner);
    if (!askPaymentCategory<PurchaseOrderCategory>(*dialog)) return false;
    zenkaBuffer texts;
    PurchaseOrderCategory c;
    readCategoryDialog(*dialog, c, texts);
    insert(c);
    return true;
}

bool changePurchaseOrderCategory(QWidget* owner, dbReference<PurchaseOrderCategory> ref) {
    dbCursor<PurchaseOrderCategory> categories(dbAnyCursor::dbCursorForUpdate);
    PurchaseOrderCategory* c = categories.at(ref);
    const QString storedName = fromRecord(c->name);
    auto dialog = std::make_unique<TPaymentCategoryForm>(owner);
    dialog->name->setText(storedName);
    dialog->payMethod->setText(fromRecord(c->payMethod));
    // The flag decides whether the orders' amounts go to the drawer: shown as stored, so
    // that saving the dialog keeps what the user did not touch.
    dialog->cash->setChecked(c->cash);
    const StoredCashFlag storedCash{c->cash, [ref] { return anyRecordRefersTo<PurchaseOrder>("category", ref); },
                                    QStringLiteral("還有採購貨品使用這類別, 不能更改現金類別.")};
    if (!askPaymentCategory<PurchaseOrderCategory>(*dialog, storedName, &storedCash)) return false;
    zenkaBuffer texts;
    readCategoryDialog(*dialog, *categories.get(), texts);
    categories.update();
    return true;
}

CategoryRemoval removePurchaseOrderCategory(QWidget* owner, dbReference<PurchaseOrderCategory> ref) {
    if (!confirmBox(QStringLiteral("刪除這個類別?"), owner)) return CategoryRemoval::declined;
    if (anyRecordRefersTo<PurchaseOrder>("category", ref)) {
        showMessageBox(QStringLiteral("還有採購貨品使用這類別, 不能刪除."), owner);
        return CategoryRemoval::refused;
    }
    if (anyRecordRefersTo<Supplier>("poCategory", ref)) {
        showMessageBox(QStringLiteral("還有供應商使用這類別, 不能刪除."), owner);
        return CategoryRemoval::refused;
    }
    dbCursor<PurchaseOrderCategory> categories(dbAnyCursor::dbCursorForUpdate);
    categories.at(ref);
    categories.remove();
    return CategoryRemoval::removed;
}
