// The sale categories kept from the sale screen and the quotation window (see salecategories.h).
#include "salecategories.h"

#include "typedcursor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <memory>
#include <optional>

#include "namedrecords.h"
#include "paymentcategoryform.h"
#include "shareddialogs.h"
#include "soform.h"
#include "sotext.h"

using namespace saleText;

namespace {

// The ratio typed into the category dialog; nullopt (after a message) when it is no number.
std::optional<double> typedRatio(TPaymentCategoryForm& dialog, QWidget* owner) {
    const QString text = dialog.ratio->text().trimmed();
    // An empty ratio box is a ratio of 0, not an error.
    if (text.isEmpty()) return 0.0;
    try {
        // number throws ConversionError on text that is no number; the message is shown and
        // nullopt makes the caller show the same dialog again.
        return number(text);
    } catch (const ConversionError&) {
        showMessageBox(QStringLiteral("服務費率錯誤."), owner);
        return std::nullopt;
    }
}

// The dialog's values into c; the texts are kept in texts until c is stored.
void readCategoryDialog(const TPaymentCategoryForm& dialog, double ratio, SaleOrderCategory& c,
                        zenkaBuffer& texts) {
    // c keeps what texts.add returns, so texts must live until insert or update has run; both
    // callers declare it inside the loop just before.
    c.name = texts.add(dialog.name->text().toStdString());
    c.payMethod = texts.add(dialog.payMethod->text().toStdString());
    c.cash = dialog.cash->isChecked();
    c.ratio = ratio;
}

std::unique_ptr<TPaymentCategoryForm> makeCategoryDialog(QWidget* owner) {
    auto dialog = std::make_unique<TPaymentCategoryForm>(owner);
    dialog->method->setText(QStringLiteral("收款方式"));
    dialog->ratioPanel->setVisible(true);
    return dialog;
}

}  // namespace

bool addSaleCategory(QWidget* owner, QComboBox& combo) {
    std::unique_ptr<TPaymentCategoryForm> dialog = makeCategoryDialog(owner);
    // A bad ratio continues the loop, showing the dialog again; the loop ends on a save with a
    // valid ratio or when askPaymentCategory returns false.
    while (askPaymentCategory<SaleOrderCategory>(*dialog)) {
        const std::optional<double> ratio = typedRatio(*dialog, owner);
        if (!ratio) continue;
        zenkaBuffer texts;
        SaleOrderCategory c;
        readCategoryDialog(*dialog, *ratio, c, texts);
        insert(c);
        fillSaleCategories(combo);
        // The new category is taken to be the last item, since the combo lists categories in
        // stored order.
        combo.setCurrentIndex(combo.count() - 1);
        return true;
    }
    return false;
}

bool editSaleCategory(QWidget* owner, QComboBox& combo) {
    const int index = combo.currentIndex();
    const dbReference<SaleOrderCategory> ref = saleCategoryAt(index);
    // An index of -1 (nothing chosen) and a null reference both get the same message.
    if (index < 0 || ref.isNull()) {
        showMessageBox(QStringLiteral("請先選擇要更改的類別."), owner);
        return false;
    }
    dbCursor<SaleOrderCategory> categories(dbAnyCursor::dbCursorForUpdate);
    const SaleOrderCategory* c = categories.at(ref);
    // A null stored name is shown as empty; the same text is given to askPaymentCategory alongside
    // the dialog.
    const QString storedName = QString::fromUtf8(c->name ? c->name : "");
    std::unique_ptr<TPaymentCategoryForm> dialog = makeCategoryDialog(owner);
    dialog->name->setText(storedName);
    dialog->payMethod->setText(QString::fromUtf8(c->payMethod ? c->payMethod : ""));
    dialog->cash->setChecked(c->cash);
    dialog->ratio->setText(amount(c->ratio));
    // Only sales moved the drawer by the flag; a quotation takes it when it becomes a sale.
    const StoredCashFlag storedCash{c->cash, [ref] { return anyRecordRefersTo<SaleOrder>("category", ref); },
                                    QStringLiteral("還有銷售貨品使用這類別, 不能更改現金類別.")};
    // storedCash carries the stored cash flag, a check run on demand for sales naming this
    // category, and the message shown when that check blocks a change of the flag.
    while (askPaymentCategory<SaleOrderCategory>(*dialog, storedName, &storedCash)) {
        const std::optional<double> ratio = typedRatio(*dialog, owner);
        if (!ratio) continue;
        zenkaBuffer texts;
        // The dialog's values go straight into the cursor's current record, which update then
        // writes back.
        readCategoryDialog(*dialog, *ratio, *categories.get(), texts);
        categories.update();
        fillSaleCategories(combo);
        // The edited category keeps its row position, so the same index chooses it again after the
        // refill.
        combo.setCurrentIndex(index);
        return true;
    }
    return false;
}

bool saleCategoryInUse(dbReference<SaleOrderCategory> ref) {
    return anyRecordRefersTo<SaleOrder>("category", ref) || anyRecordRefersTo<Quotation>("category", ref);
}

SaleCategoryDeletion deleteSaleCategory(QWidget* owner, QComboBox& combo) {
    const dbReference<SaleOrderCategory> ref = saleCategoryAt(combo.currentIndex());
    if (ref.isNull()) {
        showMessageBox(QStringLiteral("請先選擇要刪除的類別."), owner);
        return SaleCategoryDeletion::kept;
    }
    SaleCategoryDeletion result = SaleCategoryDeletion::kept;
    if (confirmBox(QStringLiteral("刪除這個類別?"), owner)) {
        // Neither a sale nor a quotation may be left naming a category that is gone.
        if (saleCategoryInUse(ref)) {
            showMessageBox(QStringLiteral("還有銷售貨品使用這類別, 不能刪除."), owner);
            // Returned before the refill, so the combo keeps its choice.
            return SaleCategoryDeletion::inUse;
        }
        dbCursor<SaleOrderCategory> categories(dbAnyCursor::dbCursorForUpdate);
        categories.at(ref);
        categories.remove();
        result = SaleCategoryDeletion::removed;
    }
    // Reached also when the question is answered No, so a kept category is refilled too.
    fillSaleCategories(combo);
    if (combo.count() > 0) combo.setCurrentIndex(0);
    return result;
}

bool stepCategoryByKey(QComboBox& combo, const QKeyEvent& event, bool& changed) {
    changed = false;
    if (event.text() == QLatin1String("2")) {
        // On the last item changed stays false but the key is still reported as handled, so the
        // caller consumes it.
        changed = combo.currentIndex() + 1 < combo.count();
    } else if (event.text() == QLatin1String("8")) {
        changed = combo.currentIndex() > 0;
    } else {
        return false;
    }
    if (changed) combo.setCurrentIndex(combo.currentIndex() + (event.text() == QLatin1String("2") ? 1 : -1));
    return true;
}
