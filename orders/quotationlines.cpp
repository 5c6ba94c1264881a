// The quotation window's lines: barcode entry with its keypad codes, adding and merging a
// line (lowest price, quantity breaks), the sale-line dialog's "加" and "改", removing a line,
// the line cells and the totals.
#include "quotationform.h"

#include "typedcursor.h"
#include "namedrecords.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include "globals.h"
#include "moneytext.h"
#include "numberbounds.h"
#include "productlistform.h"
#include "recordtext.h"
#include "salepricing.h"
#include "shareddialogs.h"
#include "siform.h"
#include "soform.h"
#include "ui/stringgridview.h"

namespace {

// Money is compared and shown as this text, so two amounts that format alike count as equal
// wherever the text is compared.
QString moneyText(double value) { return QString::fromStdString(formatMoney(formatReal(value))); }
QString quantityText(double value) { return QString::fromStdString(formatMoney2dp(value)); }

// Both the main keyboard's Return and the keypad's Enter count, so either key confirms an entry.
bool isEnter(const QKeyEvent& event) {
    return event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
}

// A product the line names that is gone reads as one of no price and no cost, rather than
// failing every total.
Product productOf(dbCursor<Product>& products, dbReference<Product> ref) {
    if (!isLiveRecordOf(ref)) return Product();
    return *products.at(ref);
}

}  // namespace

// Each line row keeps its record's object id as text in the id column. A cell that doesn't parse
// as a number, or that names a record that is gone, gives a null reference, and every caller skips
// such a row.
dbReference<QuotationItem> TQuotationForm::lineRef(int row) const {
    bool ok = false;
    const uint32_t oid = itemList->cell(colId, row).toUInt(&ok);
    if (!ok || !isLiveRecordOf(dbReference<QuotationItem>(oid))) return {};
    return dbReference<QuotationItem>(oid);
}

// The float line price and the double list price are compared through their shown money text, so a
// small float rounding difference still counts as the list price.
bool TQuotationForm::atListPrice(const QuotationItem& line, const Product& product) {
    return moneyText(product.salePrice) == moneyText(line.price);
}

void TQuotationForm::writeLineCells(int row, dbReference<QuotationItem> ref,
                                    const QuotationItem& line, const Product& product) {
    // The heading cell of row 0 decides whether the code column shows each product's barcode or
    // its number.
    const bool byBarcode = itemList->cell(colCode, 0) == QStringLiteral("貨品條碼");
    const double listPrice = product.salePrice;
    const QString lineAmount = moneyText(double(line.quantity) * line.price);
    // When the line has a price remembered from before the ratio, this cell shows quantity times
    // that price behind a '#'. For example, quantity 2 with an earlier price of 50 shows '#' and
    // the money text of 100. Otherwise it repeats the line amount.
    QString priced = lineAmount;
    if (const auto before = m_priceBeforeRatio.find(ref.objectId());
        before != m_priceBeforeRatio.end()) {
        priced = '#' + moneyText(double(line.quantity) * before->second);
    }
    // The percentage below list price, to one decimal: list 200 and price 150 give
    // (200-150)*100/200 = 25.0%. It is left empty when the list price is 0 or less, which also
    // avoids dividing by zero.
    const QString off =
        listPrice > 0 ? QString::fromStdString(formatReal((listPrice - line.price) * 100 / listPrice, 1)) + '%'
                      : QString();
    // The cost column stays empty unless costsShown is set.
    itemList->setRowCells(row, {QString::number(ref.objectId()),
                                fromRecord(byBarcode ? product.barcode : product.id),
                                fromRecord(product.name), quantityText(line.quantity),
                                moneyText(listPrice), off, moneyText(line.price), lineAmount,
                                priced, costsShown ? moneyText(product.averagePrice) : QString()});
}

// Totals are rebuilt from the stored lines of rows 1 onward, not from the cell texts. Rows whose
// line is gone are skipped, and a product that is gone adds no cost.
void TQuotationForm::refreshTotals() {
    double count = 0;
    double sum = 0;
    double cost = 0;
    dbCursor<QuotationItem> lines;
    dbCursor<Product> products;
    for (int row = 1; row < itemList->rowCount(); ++row) {
        const dbReference<QuotationItem> ref = lineRef(row);
        if (ref.isNull()) continue;
        const QuotationItem* line = lines.at(ref);
        const double averageCost = productOf(products, line->product).averagePrice;
        count += line->quantity;
        sum += lineAmount(line->quantity, line->price);
        cost += double(line->quantity) * averageCost;
    }
    totalCount->setText(quantityText(count));
    totalAmount->setText(moneyText(sum));
    totalCost->setText(moneyText(cost));
    totalProfit->setText(moneyText(sum - cost));
    // The margin rule reads the totals as they are shown.
    const double shownCost = roundReal(cost);
    // Sum 120 and cost 100 give roundReal(20) / 100 * 100 = 20%. When the shown cost is 0 or less,
    // the rate is set to "100" without a percent sign.
    if (shownCost > 0) {
        totalProfitRate->setText(
            QString::fromStdString(formatReal(roundReal(sum - cost) / shownCost * 100)) + '%');
    } else {
        totalProfitRate->setText(QStringLiteral("100"));
    }
}

// With keepRatio false, the remembered price before the ratio is dropped, so the priced cell goes
// back to the plain amount. This writes the row's cells but not the totals, so the caller must
// refresh those.
void TQuotationForm::repriceLine(int row, double price, bool keepRatio) {
    const dbReference<QuotationItem> ref = lineRef(row);
    if (ref.isNull()) return;
    if (!keepRatio) m_priceBeforeRatio.erase(ref.objectId());
    dbCursor<QuotationItem> lines(dbAnyCursor::dbCursorForUpdate);
    QuotationItem* line = lines.at(ref);
    line->price = float(price);
    lines.update();
    dbCursor<Product> products;
    writeLineCells(row, ref, *line, productOf(products, line->product));
}

// --- adding a line ---

void TQuotationForm::addQuotationItem(QuotationItem item) {
    // 1.
    dbCursor<Product> products;
    // item.product must name a live product, because it is read without a check. Both callers pass
    // a product they have just looked up or chosen.
    const Product product = *products.at(item.product);
    const float listPrice = product.salePrice;
    // 2.
    if (product.minPrice > 0 && product.minPrice > item.price) item.price = product.minPrice;

    // 3. The first line to merge into: any line of a product with breaks, which the breaks
    // then price for the quantity together; otherwise a line at its list price and at the
    // very price asked.
    const std::vector<QuantityBreak> breaks = quantityBreaksOf(product);
    dbCursor<QuotationItem> lines(dbAnyCursor::dbCursorForUpdate);
    int row = -1;
    // The loop stops at the first match, so the cursor's current record stays on that line for
    // lines.get() below.
    for (int r = 1; r < itemList->rowCount() && row < 0; ++r) {
        const dbReference<QuotationItem> ref = lineRef(r);
        if (ref.isNull()) continue;
        QuotationItem* line = lines.at(ref);
        if (line->product != item.product) continue;
        if (!breaks.empty()) {
            // The merged line and the new item both take the break price for the combined
            // quantity. The changed price is stored by the update after the loop.
            line->price = float(quantityBreakUnitPrice(
                breaks, double(line->quantity) + item.quantity, listPrice));
            item.price = line->price;
            row = r;
        } else if (atListPrice(*line, product) && line->price == item.price) {
            row = r;
        }
    }
    // Rows start at 1 because row 0 is the heading, so any match is greater than 0.
    if (row > 0) {
        QuotationItem* line = lines.get();
        line->quantity += item.quantity;
        lines.update();
        // A merged line loses its price from before the ratio, so the priced cell shows the plain
        // amount again.
        m_priceBeforeRatio.erase(lines.currentId());
        writeLineCells(row, lineRef(row), *line, product);
    } else {
        // 4.
        if (item.price == listPrice && !breaks.empty()) {
            item.price = float(quantityBreakUnitPrice(breaks, item.quantity, listPrice));
        }
        const dbReference<QuotationItem> ref = insert(item);
        row = itemList->appendRow();
        writeLineCells(row, ref, item, product);
        // Once there is a line, the heading row is fixed. Deleting the last line sets the fixed
        // rows back to 0.
        itemList->setFixedRows(1);
        // When a stored quotation is being edited, its items list gets the new line too.
        if (editedQuotation) editedQuotation->items.append(ref);
    }
    itemList->setRow(row);
    refreshTotals();
    // 5, 6.
    itemListView->scrollToBottom();
    // Shows the product's stock as it was read at the start of this method.
    remain->setText(quantityText(product.totalQuantity));
    // 7.
    if (sameMoney(item.price, listPrice) && quotationServices().applyPackageDiscount) {
        quotationServices().applyPackageDiscount(*this, item.product);
    }
}

// --- barcode entry ---

bool TQuotationForm::barcodeKeyPress(QKeyEvent& event) {
    if (!isEnter(event)) return false;
    // 1.
    if (category->count() == 0) {
        showMessageBox(QStringLiteral("請先加入一個銷售類別."), this);
        addCat->setFocus(Qt::OtherFocusReason);
        return true;
    }
    // 2.
    const QString text = barcode->text();
    if (text.trimmed().isEmpty()) {
        // An empty entry switches to the customer page only when jumpToCustomer is set. Otherwise
        // Enter does nothing.
        if (jumpToCustomer) {
            PageControl1->setCurrentIndex(pageCustomer);
            customerId->setFocus(Qt::OtherFocusReason);
        }
        return true;
    }
    // 3. The code is a bound value: a quote in it is only a character of the code.
    const dbReference<Product> productRef = productWithBarcode(text.trimmed());
    if (!productRef.isNull()) {
        bool ok = false;
        // The discount must be a whole number from 0 to 100, so "12.5" or "-5" is refused.
        const int percent = discount->text().trimmed().toInt(&ok);
        if (!ok || percent < 0 || percent > 100) {
            showMessageBox(QStringLiteral("折扣比例錯誤."), this);
            return true;
        }
        double count = 0;
        try {
            count = parseMoney(quantity->text().trimmed().toStdString());
        } catch (const ConversionError&) {
            showMessageBox(QStringLiteral("數量錯誤."), this);
            quantity->selectAll();
            quantity->setFocus(Qt::OtherFocusReason);
            return true;
        }
        // Only negative quantities are refused here, so a quantity of 0 passes.
        if (count < 0) {
            showMessageBox(QStringLiteral("數量必須是正數."), this);
            quantity->setFocus(Qt::OtherFocusReason);
            return true;
        }
        // A quantity no sale can mean was asked about when the keyboard left 數量.
        dbCursor<Product> products;
        QuotationItem item;
        // List 200 with a 15% discount gives 200 * 85 * 0.01 = 170.
        item.price = float(products.at(productRef)->salePrice * (100 - percent) * 0.01);
        item.quantity = float(count);
        item.product = productRef;
        addQuotationItem(item);
        barcode->clear();
        quantity->setText(QStringLiteral("1"));
        return true;
    }
    // 4. Not a product: a keypad code, or a wrong code.
    if (text == QLatin1String("-")) {
        deleteItemButtonClick();
    } else if (text == QLatin1String("/")) {
        cancelActionExecute();
    } else if (text == QLatin1String("+")) {
        PageControl1->setCurrentIndex(pageSale);
        category->setFocus(Qt::OtherFocusReason);
    } else if (text == QLatin1String("*")) {
        PageControl1->setCurrentIndex(pageCustomer);
        customerId->setFocus(Qt::OtherFocusReason);
    } else if (text == QLatin1String("8")) {
        // Printing runs only while the print button is visible.
        if (!poPrint->isHidden()) printActionExecute();
    } else {
        showMessageBox(QStringLiteral("貨品條碼錯誤."), this);
        barcode->selectAll();
        return true;
    }
    barcode->clear();
    return true;
}

// This checks only that the quantity parses. The sign is checked when the barcode is entered.
bool TQuotationForm::quantityKeyPress(QKeyEvent& event) {
    if (!isEnter(event)) return false;
    try {
        parseMoney(quantity->text().trimmed().toStdString());
    } catch (const ConversionError&) {
        showMessageBox(QStringLiteral("數量錯誤."), this);
        quantity->selectAll();
        quantity->setFocus(Qt::OtherFocusReason);
        return true;
    }
    barcode->selectAll();
    barcode->setFocus(Qt::OtherFocusReason);
    return true;
}

// --- the sale-line dialog ---

namespace {

void prepareDialog(TQuotationForm& form, TSIForm& dialog) {
    // The dialog's product label takes the code column's heading, so it matches the barcode or
    // number mode of the list.
    dialog.productID->setText(form.itemList->cell(TQuotationForm::colCode, 0));
    dialog.saleCustomer = form.customerRef;
    dialog.customer->setText(form.customer->text());
}

// The dialog's price or quantity, which its entry checks have let through.
double enteredNumber(const QLineEdit* edit) {
    return parseMoney(edit->text().trimmed().toStdString());
}

}  // namespace

void TQuotationForm::insertItemActionExecute() {
    if (category->count() == 0) {
        showMessageBox(QStringLiteral("請先加入一個銷售類別."), this);
        addCat->setFocus(Qt::OtherFocusReason);
        return;
    }
    {
        TSIForm dialog(this);
        prepareDialog(*this, dialog);
        // The product picker is made once, owned by the form, and reused by every later dialog
        // with its action panel hidden.
        if (!productPicker) {
            productPicker = new TProductListForm(this);
            productPicker->actionPanel->hide();
        }
        dialog.productPicker = productPicker;
        // A line is added only on OK with a product chosen. It then goes through the lowest-price,
        // merge and break rules like a scanned line.
        if (dialog.showModal() == mrOk && !dialog.saleProduct.isNull()) {
            QuotationItem item;
            item.price = float(enteredNumber(dialog.price));
            item.quantity = float(enteredNumber(dialog.quantity));
            item.product = dialog.saleProduct;
            addQuotationItem(item);
        }
    }
    barcode->clear();
    barcode->setFocus(Qt::OtherFocusReason);
}

void TQuotationForm::updateItemButtonClick() {
    // Lines can't be changed while the action panel is hidden.
    if (actionPanel->isHidden()) return;
    const int row = itemList->row();
    if (row < 1) return;
    const dbReference<QuotationItem> ref = lineRef(row);
    if (ref.isNull()) return;
    QuotationItem before;
    {
        dbCursor<QuotationItem> lines;
        before = *lines.at(ref);
    }
    TSIForm dialog(this);
    prepareDialog(*this, dialog);
    // The product is fixed here, so only the price and quantity can be changed.
    dialog.showSaleProduct(before.product);
    dialog.selectProductButton->hide();
    dialog.barcode->setEnabled(false);
    dialog.id->setEnabled(false);
    dialog.price->setText(QString::fromStdString(formatReal(before.price)));
    dialog.quantity->setText(quantityText(before.quantity));
    // On OK, the entered price and quantity are stored as they are, with no lowest price, breaks
    // or merging applied.
    if (dialog.showModal() == mrOk) {
        dbCursor<QuotationItem> lines(dbAnyCursor::dbCursorForUpdate);
        QuotationItem* line = lines.at(ref);
        line->price = float(enteredNumber(dialog.price));
        line->quantity = float(enteredNumber(dialog.quantity));
        lines.update();
        m_priceBeforeRatio.erase(ref.objectId());
        dbCursor<Product> products;
        writeLineCells(row, ref, *line, productOf(products, line->product));
        refreshTotals();
    }
    barcode->setFocus(Qt::OtherFocusReason);
}

// --- removing a line ---

void TQuotationForm::deleteItemButtonClick() {
    const int row = itemList->row();
    const dbReference<QuotationItem> ref = row >= 1 ? lineRef(row) : dbReference<QuotationItem>();
    if (ref.isNull()) return;
    dbCursor<QuotationItem> lines(dbAnyCursor::dbCursorForUpdate);
    // The line and its product are copied first, so the confirmation can name the product after
    // the line is removed.
    const QuotationItem line = *lines.at(ref);
    dbCursor<Product> products;
    const Product product = productOf(products, line.product);
    if (confirmBox(QStringLiteral("刪除貨品 '") + fromRecord(product.name) + QStringLiteral("' 嗎?"),
                   this)) {
        if (editedQuotation) {
            // Only the first matching reference is taken out of the edited quotation's items.
            for (size_t i = 0; i < editedQuotation->items.length(); ++i) {
                if (editedQuotation->items[i] == ref) {
                    editedQuotation->items.remove(i);
                    break;
                }
            }
        }
        remain->setText(quantityText(product.totalQuantity));
        m_priceBeforeRatio.erase(ref.objectId());
        // The record goes before its grid row, and the totals are then rebuilt from the rows that
        // remain.
        lines.remove();
        itemList->removeRow(row);
        if (lineCount() == 0) itemList->setFixedRows(0);
        refreshTotals();
    }
    barcode->setFocus(Qt::OtherFocusReason);
}
