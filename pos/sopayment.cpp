// The sale screen: the amount received and the change, the sale categories with their
// surcharge, and the whole-sale percentage discount.
#include "soform.h"

#include "typedcursor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include "devices.h"
#include "globals.h"
#include "numberbounds.h"
#include "salecategories.h"
#include "salepricing.h"
#include "shareddialogs.h"
#include "siform.h"
#include "sotext.h"

using namespace saleText;

namespace {

constexpr QChar surchargeMark('#');

QKeyEvent enterKey() { return QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier); }

dbReference<SaleItem> lineRef(const StringGrid& grid, int row) {
    bool ok = false;
    const uint32_t oid = grid.cell(TSOForm::colId, row).toUInt(&ok);
    return ok ? dbReference<SaleItem>(oid) : dbReference<SaleItem>();
}

}  // namespace

void TSOForm::categoryChange() {
    const int index = category->currentIndex();
    if (index < 0) return;
    zenkaCursor<SaleOrderCategory> categories;
    if (categories.select() < category->count()) return;
    if (const SaleOrderCategory* c = categories.moveTo(index)) {
        payMethod->setText(QString::fromUtf8(c->payMethod ? c->payMethod : ""));
    }
}

bool TSOForm::categoryKeyPress(QKeyEvent& event) {
    bool changed = false;
    if (stepCategoryByKey(*category, event, changed)) {
        if (changed) categoryChange();
        return true;
    }
    if (isEnter(event) && category->currentIndex() >= 0) {
        applyCategorySurcharge();
        PageControl1->setCurrentIndex(pageCustomer);
        customerId->setFocus(Qt::OtherFocusReason);
        return true;
    }
    return false;
}

void TSOForm::applyCategorySurcharge() {
    // The header edit of a stored sale writes no line: a category chosen there is only the
    // sale's payment from now on.
    if (headerOnly()) return;
    const dbReference<SaleOrderCategory> ref = chosenCategory();
    if (ref.isNull()) return;
    dbCursor<SaleOrderCategory> categories;
    const double ratio = categories.at(ref)->ratio;

    dbCursor<SaleItem> lines(dbAnyCursor::dbCursorForUpdate);
    dbCursor<Product> products;
    if (moneyEqual(ratio, 0)) {
        // Back to the prices before the surcharge: the stored price too, so that the sale is
        // stored at the amount the screen shows.
        for (int row = 1; row < itemList->rowCount(); ++row) {
            QString priced = itemList->cell(colPriced, row);
            if (!priced.startsWith(surchargeMark)) {
                itemList->setCell(colNet, row, priced);
                continue;
            }
            priced.remove(0, 1);
            itemList->setCell(colPriced, row, priced);
            itemList->setCell(colNet, row, priced);
            const dbReference<SaleItem> itemRef = lineRef(*itemList, row);
            const auto kept = m_unsurchargedPrice.find(itemRef.objectId());
            if (itemRef.isNull() || kept == m_unsurchargedPrice.end()) continue;
            SaleItem* line = lines.at(itemRef);
            line->price = kept->second;
            lines.update();
            m_unsurchargedPrice.erase(kept);
            const Product* product = products.at(line->product);
            setPriceColumns(row, line->quantity, line->price, product->salePrice);
            itemList->setCell(colDiscount, row, discountText(line->price, product->salePrice));
        }
        discount->setText(QStringLiteral("0"));
        QKeyEvent enter = enterKey();
        discountKeyPress(enter);
        return;
    }

    double total = 0;
    for (int row = 1; row < itemList->rowCount(); ++row) {
        const dbReference<SaleItem> itemRef = lineRef(*itemList, row);
        if (itemRef.isNull()) continue;
        SaleItem* line = lines.at(itemRef);
        if (!itemList->cell(colPriced, row).startsWith(surchargeMark)) {
            const Product* product = products.at(line->product);
            m_unsurchargedPrice[itemRef.objectId()] = line->price;
            line->price = float(surchargedUnitPrice(numberOr(itemList->cell(colNet, row), 0),
                                                    line->quantity, line->price, ratio));
            if (product->minPrice > noMinimumPrice && product->minPrice > line->price) {
                line->price = product->minPrice;
            }
            itemList->setCell(colNet, row, amount(double(line->quantity) * line->price));
            itemList->setCell(colPriced, row, surchargeMark + itemList->cell(colPriced, row));
            itemList->setCell(colDiscount, row, discountText(line->price, product->salePrice));
            setPriceColumns(row, line->quantity, line->price, product->salePrice);
        }
        total += lineAmount(line->quantity, line->price);
        lines.update();
    }
    showTotal(amount(total));
    paintLines();
}

bool TSOForm::discountKeyPress(QKeyEvent& event) {
    if (!isEnter(event)) return false;
    // The lines of a stored sale keep their prices (the return page's count box leads here).
    if (headerOnly()) return true;
    const std::optional<double> percent = discountPercent();
    if (!percent) {
        discount->selectAll();
        return true;
    }
    const double keep = 100 - *percent;
    double total = 0;
    dbCursor<SaleItem> lines(dbAnyCursor::dbCursorForUpdate);
    dbCursor<Product> products;
    for (int row = 1; row < itemList->rowCount(); ++row) {
        const dbReference<SaleItem> itemRef = lineRef(*itemList, row);
        if (itemRef.isNull()) continue;
        SaleItem* line = lines.at(itemRef);
        // Only a line standing at the price its column-6 amount shows is repriced; one priced
        // by hand keeps its price.
        if (itemList->cell(colAmount, row) == itemList->cell(colPriced, row)) {
            const Product* product = products.at(line->product);
            line->price = float(discountedUnitPrice(product->salePrice, keep));
            if (product->minPrice > noMinimumPrice && product->minPrice > line->price) {
                line->price = product->minPrice;
            }
            itemList->setCell(colNet, row, amount(double(line->quantity) * line->price));
            if (keep != 100) itemList->setCell(colPriced, row, itemList->cell(colNet, row));
            itemList->setCell(colDiscount, row, discountText(line->price, product->salePrice));
            setPriceColumns(row, line->quantity, line->price, product->salePrice);
        }
        total += numberOr(itemList->cell(colNet, row), 0);
        lines.update();
    }
    showTotal(amount(total));
    paintLines();
    if (receive->isEnabled()) {
        receive->setFocus(Qt::OtherFocusReason);
        receive->selectAll();
    }
    return true;
}

std::optional<double> TSOForm::discountPercent() {
    try {
        const double percent = number(discount->text());
        // More than the whole price off would pay the customer for every line.
        if (percent <= largestDiscountRate) return percent;
    } catch (const ConversionError&) {
    }
    showMessageBox(QStringLiteral("折扣比例錯誤."), this);
    return std::nullopt;
}

bool TSOForm::receiveKeyPress(QKeyEvent& event) {
    if (!isEnter(event)) return false;
    // A stored sale keeps the amount it was paid (the total's box leads here too).
    if (headerOnly()) return true;
    // 1. "+" after the amount (or alone, for the total) is the number keys' shortcut.
    QString text = receive->text().trimmed();
    const bool plus = text.endsWith('+');
    if (plus) text = text == QLatin1String("+") ? totalAmount->text() : text.chopped(1);

    // 2, 3.
    double received = 0;
    try {
        received = number(text);
    } catch (const ConversionError&) {
        // Not a number at all: said as such, as the other boxes do, not as a short payment.
        showMessageBox(QStringLiteral("收取金額錯誤."), this);
        receiveTotal();
        receive->selectAll();
        return true;
    }
    // A number typed in the box was judged on its way here (its kind and bound); one with the
    // "+" after it was not, being no number until the "+" is off.
    if (plus && !receivedConfirmed(received, text)) return true;
    receive->setText(amount(received));
    const double due = number(receive->text()) - number(totalAmount->text());

    // 4, 5.
    if (due >= -0.01) {
        change->setText(amount(due));
        if (lineCount() > 0 && !saveOpenDrawer) openCashDrawer(cashierPort, database.baseFolder);
        showOnPoleDisplay(displayPort, display(due), 4);
        if (plus) {
            barcode->setFocus(Qt::OtherFocusReason);
        } else {
            saveButton->setFocus(Qt::OtherFocusReason);
        }
        return true;
    }
    showMessageBox(QStringLiteral("收取不能少於總額."), this);
    receiveTotal();
    receive->selectAll();
    return true;
}

bool TSOForm::receivedConfirmed(double received, const QString& typed) {
    const double total = number(totalAmount->text());
    if (numberConfirmed(QStringLiteral("收取"), received, numberBounds::receivedBound(total), typed, this)) return true;
    receiveTotal();
    receive->selectAll();
    receive->setFocus(Qt::OtherFocusReason);
    return false;
}

// --- category maintenance: commits at once, so never while a sale is pending ---

void TSOForm::addCatClick() {
    if (hasPendingChanges()) {
        showMessageBox(QStringLiteral("銷售中不能用此功能."), this);
        return;
    }
    if (addSaleCategory(this, *category)) {
        categoryChange();
        categoriesChanged = true;
        barcode->setFocus(Qt::OtherFocusReason);
    }
    database.commit();
}

void TSOForm::editCatClick() {
    if (hasPendingChanges()) {
        showMessageBox(QStringLiteral("銷售中不能用此功能."), this);
        return;
    }
    if (editSaleCategory(this, *category)) categoriesChanged = true;
    database.commit();
}

void TSOForm::deleteCatClick() {
    if (hasPendingChanges()) {
        showMessageBox(QStringLiteral("銷售中不能用此功能."), this);
        return;
    }
    if (deleteSaleCategory(this, *category) == SaleCategoryDeletion::removed) categoriesChanged = true;
    database.commit();
}
