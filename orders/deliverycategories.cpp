// The delivery window's buttons beside its category and period lists: add, change and remove
// DeliveryCategory and DeliveryPeriod records in the open transaction, keeping each combo box
// in step with its table, whose select-all order is the combo's item order. Names are looked
// up as bound values, so a quote in a name is just a character. A category or period that a
// delivery refers to is never removed. Only the category buttons set categoriesChanged, which
// tells the delivery list to reload its category filter.
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typed.h"
#include "typedcursor.h"

#include "deliveryform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <memory>

#include "listedrecord.h"
#include "namedrecords.h"
#include "paymentcategoryform.h"
#include "recordtext.h"
#include "shareddialogs.h"

namespace {

std::unique_ptr<TPaymentCategoryForm> categoryDialog(QWidget* owner) {
    auto dialog = std::make_unique<TPaymentCategoryForm>(owner);
    dialog->method->setText(QStringLiteral("收款方式"));
    return dialog;
}

void readCategoryDialog(const TPaymentCategoryForm& dialog, DeliveryCategory& c, zenkaBuffer& texts) {
    c.name = texts.add(dialog.name->text().toStdString());
    c.payMethod = texts.add(dialog.payMethod->text().toStdString());
    c.cash = dialog.cash->isChecked();
}

void removeSelectedItem(QComboBox& combo) {
    combo.removeItem(combo.currentIndex());
    combo.setCurrentIndex(combo.count() > 0 ? 0 : -1);
}

}  // namespace

// --- categories ---

void TDeliveryForm::addCatClick() {
    auto dialog = categoryDialog(this);
    if (!askPaymentCategory<DeliveryCategory>(*dialog)) return;
    DeliveryCategory c;
    readCategoryDialog(*dialog, c, *textBuffer);
    insert(c);
    category->addItem(dialog->name->text());
    category->setCurrentIndex(category->count() - 1);
    categoriesChanged = true;
}

void TDeliveryForm::editCatClick() {
    const dbReference<DeliveryCategory> ref = listedRecord<DeliveryCategory>(*category);
    if (ref.isNull()) {
        showMessageBox(QStringLiteral("請先選擇要更改的類別."), this);
        return;
    }
    dbCursor<DeliveryCategory> categories(dbAnyCursor::dbCursorForUpdate);
    DeliveryCategory* c = categories.at(ref);
    const QString storedName = fromRecord(c->name);
    auto dialog = categoryDialog(this);
    dialog->name->setText(storedName);
    dialog->payMethod->setText(fromRecord(c->payMethod));
    dialog->cash->setChecked(c->cash);
    const StoredCashFlag storedCash{c->cash, [ref] { return anyRecordRefersTo<Delivery>("category", ref); },
                                    QStringLiteral("還有送貨單使用這類別, 不能更改現金類別.")};
    if (!askPaymentCategory<DeliveryCategory>(*dialog, storedName, &storedCash)) return;
    // Fetched anew: the dialog's look-ups may have moved the cursor's record.
    readCategoryDialog(*dialog, *categories.at(ref), *textBuffer);
    categories.update();
    const int position = category->currentIndex();
    category->setItemText(position, dialog->name->text());
    category->setCurrentIndex(position);
    categoriesChanged = true;
}

void TDeliveryForm::deleteCatClick() {
    const dbReference<DeliveryCategory> ref = listedRecord<DeliveryCategory>(*category);
    if (ref.isNull()) {
        showMessageBox(QStringLiteral("請先選擇要刪除的類別."), this);
        return;
    }
    if (!confirmBox(QStringLiteral("刪除這個類別?"), this)) return;
    if (anyRecordRefersTo<Delivery>("category", ref)) {
        showMessageBox(QStringLiteral("還有送貨單使用這類別, 不能刪除."), this);
        return;
    }
    categoriesChanged = true;
    dbCursor<DeliveryCategory> categories(dbAnyCursor::dbCursorForUpdate);
    categories.at(ref);
    categories.remove();
    removeSelectedItem(*category);
}

// --- periods ---

void TDeliveryForm::XiButton1Click() {
    QString name;
    if (!inputBox(QStringLiteral("輸入送貨時段:"), name, this)) return;
    if (recordNameTaken<DeliveryPeriod>(name)) {
        showMessageBox(QStringLiteral("這送貨時段已存在."), this);
        return;
    }
    DeliveryPeriod p;
    p.name = textBuffer->add(name.toStdString());
    insert(p);
    period->addItem(name);
    period->setCurrentIndex(period->count() - 1);
}

void TDeliveryForm::XiButton3Click() {
    const dbReference<DeliveryPeriod> ref = listedRecord<DeliveryPeriod>(*period);
    if (ref.isNull()) {
        showMessageBox(QStringLiteral("請先選擇要更改的類別."), this);
        return;
    }
    QString name;
    {
        dbCursor<DeliveryPeriod> periods;
        name = fromRecord(periods.at(ref)->name);
    }
    const QString storedName = name;
    if (!inputBox(QStringLiteral("輸入送貨時段:"), name, this)) return;
    if (name != storedName && recordNameTaken<DeliveryPeriod>(name)) {
        showMessageBox(QStringLiteral("這送貨時段已存在."), this);
        return;
    }
    dbCursor<DeliveryPeriod> periods(dbAnyCursor::dbCursorForUpdate);
    periods.at(ref)->name = textBuffer->add(name.toStdString());
    periods.update();
    const int position = period->currentIndex();
    period->setItemText(position, name);
    period->setCurrentIndex(position);
}

void TDeliveryForm::XiButton2Click() {
    const dbReference<DeliveryPeriod> ref = listedRecord<DeliveryPeriod>(*period);
    if (ref.isNull()) {
        showMessageBox(QStringLiteral("請先選擇要刪除的送貨時段."), this);
        return;
    }
    if (!confirmBox(QStringLiteral("刪除這個送貨時段?"), this)) return;
    if (anyRecordRefersTo<Delivery>("period", ref)) {
        showMessageBox(QStringLiteral("還有送貨單使用這送貨時段, 不能刪除."), this);
        return;
    }
    dbCursor<DeliveryPeriod> periods(dbAnyCursor::dbCursorForUpdate);
    periods.at(ref);
    periods.remove();
    removeSelectedItem(*period);
}
