// The sale screen: barcode entry and the sale lines (adding, merging, pricing by quantity
// breaks and minimum prices, removing with the stock and cost given back).
#include "soform.h"

#include "typedcursor.h"
#include "namedrecords.h"

#include <QComboBox>
#include <cmath>
#include <limits>
#include <optional>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>

#include "averagecost.h"
#include "devices.h"
#include "globals.h"
#include "imageform.h"
#include "moneytext.h"
#include "numberbounds.h"
#include "salepricing.h"
#include "saleservices.h"
#include "shareddialogs.h"
#include "siform.h"
#include "sotext.h"
#include "ui/numbergate.h"
#include "ui/stringgridview.h"

using namespace saleText;

namespace {

QString nameOf(const char* text) { return QString::fromUtf8(text ? text : ""); }

QString categoryNameOf(const Product& product) {
    if (product.category.isNull()) return {};
    dbCursor<ProductCategory> categories;
    return nameOf(categories.at(product.category)->name);
}

dbReference<SaleItem> lineRef(const StringGrid& grid, int row) {
    bool ok = false;
    const uint32_t oid = grid.cell(TSOForm::colId, row).toUInt(&ok);
    return ok ? dbReference<SaleItem>(oid) : dbReference<SaleItem>();
}

}  // namespace

bool TSOForm::discountIsRate() const { return itemList->cell(colDiscount, 0) == QStringLiteral("折扣率"); }

QString TSOForm::discountText(double price, double listPrice) const {
    if (!discountIsRate()) return amount(price);
    if (listPrice <= 0) return QStringLiteral("0");
    return fromStd(formatReal((listPrice - price) * 100 / listPrice, 0)) + '%';
}

void TSOForm::setPriceColumns(int row, double count, double price, double listPrice) {
    const double shown = priceDisplay ? price : listPrice;
    itemList->setCell(colPrice, row, amount(shown));
    itemList->setCell(colAmount, row, amount(count * shown));
}

void TSOForm::repriceLine(int row, const SaleItem& line, const Product& product) {
    const QString net = amount(double(line.quantity) * line.price);
    itemList->setCell(colQuantity, row, quantityText(line.quantity));
    setPriceColumns(row, line.quantity, line.price, product.salePrice);
    itemList->setCell(colNet, row, net);
    itemList->setCell(colPriced, row, net);
    itemList->setCell(colDiscount, row, discountText(line.price, product.salePrice));
    paintLines();
}

QStringList TSOForm::lineCells(dbReference<SaleItem> itemRef, const SaleItem& item,
                               const Product& product, bool freshLine) const {
    QString unitName;
    if (!product.unit.isNull()) {
        dbCursor<Unit> units;
        unitName = nameOf(units.at(product.unit)->name);
    }
    const QString categoryName = categoryNameOf(product);
    const bool byBarcode = itemList->cell(colCode, 0) == QStringLiteral("貨品條碼");
    const bool netShown = priceDisplay || (freshLine && product.salePrice <= 0);
    const double shownPrice = netShown ? item.price : product.salePrice;
    const QString net = amount(double(item.quantity) * item.price);
    return {QString::number(itemRef.objectId()),
            nameOf(byBarcode ? product.barcode : product.id),
            nameOf(product.name),
            unitName,
            quantityText(item.quantity),
            amount(shownPrice),
            amount(double(item.quantity) * shownPrice),
            net,
            net,
            discountText(item.price, product.salePrice),
            categoryName};
}

bool TSOForm::addSaleLine(SaleItem item) {
    // A stored sale whose header is edited takes no line.
    if (headerOnly()) return false;
    // 1.
    dbCursor<Product> products(dbAnyCursor::dbCursorForUpdate);
    Product* product = products.at(item.product);
    const float listPrice = product->salePrice;

    // 2. The stock.
    if (!allowNegative && product->totalQuantity < item.quantity) {
        showMessageBox(QStringLiteral("這貨品沒有足夠庫存, 不能銷售."), this);
        return false;
    }

    // 3. The minimum price.
    if (product->minPrice > noMinimumPrice && product->minPrice > item.price) {
        item.price = product->minPrice;
    }

    // 4. A line to merge into.
    const std::vector<QuantityBreak> breaks = quantityBreaksOf(*product);
    const bool hasBreaks = !breaks.empty();
    double addedAmount = 0;
    int row = -1;
    dbCursor<SaleItem> lines(dbAnyCursor::dbCursorForUpdate);
    for (int r = 1; r < itemList->rowCount(); ++r) {
        const dbReference<SaleItem> ref = lineRef(*itemList, r);
        if (ref.isNull()) continue;
        SaleItem* line = lines.at(ref);
        if (line->product != item.product) continue;
        if (hasBreaks) {
            line->price = float(
                quantityBreakUnitPrice(breaks, double(line->quantity) + item.quantity, listPrice));
            item.price = line->price;
        } else if (line->price != item.price) {
            continue;
        }
        row = r;
        break;
    }

    double count = number(totalCount->text());
    double total = number(totalAmount->text());
    if (row > 0) {
        // 5. Merge into row.
        SaleItem* line = lines.get();
        line->quantity += item.quantity;
        const double net = double(line->quantity) * line->price;
        total = total - numberOr(itemList->cell(colNet, row), 0) + shownAmount(net);
        itemList->setCell(colQuantity, row, quantityText(line->quantity));
        itemList->setCell(colNet, row, amount(net));
        itemList->setCell(colPriced, row, amount(net));
        itemList->setCell(colDiscount, row, discountText(line->price, listPrice));
        setPriceColumns(row, line->quantity, line->price, listPrice);
        count += item.quantity;
        lines.update();
        addedAmount = double(item.quantity) * item.price;
    } else {
        // 6. A new line.
        if (item.price == listPrice && hasBreaks) {
            item.price = float(quantityBreakUnitPrice(breaks, item.quantity, listPrice));
        }
        const dbReference<SaleItem> ref = insert(item);
        row = itemList->appendRow(lineCells(ref, item, *product, true));
        count += item.quantity;
        total += lineAmount(item.quantity, item.price);
        if (loadedOrder) loadedOrder->saleItems.append(ref);
        addedAmount = double(item.quantity) * item.price;
    }
    totalCount->setText(quantityText(count));
    showTotal(amount(total));
    product->totalQuantity -= item.quantity;
    products.update();
    itemList->setRow(row);

    // 7 .. 9.
    itemListView->scrollToBottom();
    remain->setText(quantityText(product->totalQuantity));
    showOnPoleDisplay(displayPort, display(addedAmount), 1);
    paintLines();

    // 10, 11. Bundle offers apply only to lines sold at the list price.
    if (sameMoney(listPrice, item.price)) applyPackageDiscounts(*this, item.product);
    showProductPicture(item.product);
    return true;
}

bool TSOForm::changeLine(int row, double price, float count) {
    const dbReference<SaleItem> ref = lineRef(*itemList, row);
    if (headerOnly() || ref.isNull() || !isLiveRecordOf(ref)) return false;
    dbCursor<SaleItem> lines(dbAnyCursor::dbCursorForUpdate);
    SaleItem* line = lines.at(ref);
    dbCursor<Product> products(dbAnyCursor::dbCursorForUpdate);
    Product* product = products.at(line->product);
    const float oldQuantity = line->quantity;
    const float added = count - oldQuantity;
    // The stock and the lowest price hold for a changed line as for an added one.
    if (!allowNegative && added > 0 && product->totalQuantity < added) {
        showMessageBox(QStringLiteral("這貨品沒有足夠庫存, 不能銷售."), this);
        return false;
    }
    if (product->minPrice > noMinimumPrice && product->minPrice > price) price = product->minPrice;

    double total = number(totalAmount->text()) - lineAmount(oldQuantity, line->price);
    if (count != oldQuantity) {
        product->totalQuantity -= added;
        products.update();
        totalCount->setText(quantityText(number(totalCount->text()) - oldQuantity + count));
    }
    line->quantity = count;
    line->price = float(price);
    repriceLine(row, *line, *product);
    itemList->setCell(colCategory, row, categoryNameOf(*product));
    lines.update();
    total += lineAmount(line->quantity, line->price);
    showTotal(amount(total));
    return true;
}

StringGrid::CellEdit TSOForm::lineCellTyped(int col, int row, const QString& text) {
    using CellEdit = StringGrid::CellEdit;
    const bool quantityCell = col == colQuantity;
    const bool priceCell = col == colPrice || (col == colDiscount && !discountIsRate());
    const bool amountCell = col == colAmount || col == colNet;
    const bool rateCell = col == colDiscount && discountIsRate();
    // Codes and names are texts of the line's own, which its receipt prints as they stand.
    if (!quantityCell && !priceCell && !amountCell && !rateCell) return CellEdit::asTyped;
    // A cell left as it was keeps the line as it is (3 at 10/3 is worth 10.00, not 3 x 3.33).
    if (text == itemList->cell(col, row)) return CellEdit::taken;
    const dbReference<SaleItem> ref = lineRef(*itemList, row);
    if (headerOnly() || ref.isNull() || !isLiveRecordOf(ref)) return CellEdit::taken;
    SaleItem line;
    Product product;
    {
        dbCursor<SaleItem> lines;
        line = *lines.at(ref);
        dbCursor<Product> products;
        product = *products.at(line.product);
    }
    auto refuse = [this](const QString& message) {
        showMessageBox(message, this);
        return CellEdit::refused;
    };
    // A discount rate fixed in the settings locks the line's price, as in the line dialog.
    if (!quantityCell && !moneyEqual(discountRate, 0)) return refuse(QStringLiteral("已設定固定折扣, 不能更改單價."));

    // A number beyond what the line can mean was asked about before it came here (the
    // columns' kinds and bounds), and a no never comes.
    if (quantityCell) {
        const TypedLineNumber count = readLineNumber(text, LineNumber::quantity, allowNegativeSale);
        if (!count.value) return refuse(count.refusal);
        // A quantity the stock cannot give was refused there, with its message.
        return changeLine(row, line.price, float(*count.value)) ? CellEdit::taken : CellEdit::refused;
    }
    double price = 0;
    if (rateCell) {
        QString rate = text.trimmed();
        if (rate.endsWith(u'%')) rate.chop(1);
        const TypedLineNumber percent = readLineNumber(rate, LineNumber::discountRate);
        if (!percent.value) return refuse(percent.refusal);
        if (product.salePrice <= 0) return refuse(QStringLiteral("貨品沒有售價, 不能輸入折扣率."));
        price = discountedUnitPrice(product.salePrice, 100 - *percent.value);
    } else {
        const TypedLineNumber typed = readLineNumber(text, priceCell ? LineNumber::unitPrice : LineNumber::amount);
        if (!typed.value) return refuse(typed.refusal);
        price = *typed.value;
        if (amountCell && moneyEqual(line.quantity, 0)) return refuse(QStringLiteral("數量是零, 不能更改金額."));
        // The amount of the line's quantity: its unit price is the amount over it.
        if (amountCell) price /= line.quantity;
    }
    if (!real4Field(price)) return refuse(QStringLiteral("單價太大."));
    return changeLine(row, price, line.quantity) ? CellEdit::taken : CellEdit::refused;
}

double TSOForm::linePriceBound(int row) const {
    const dbReference<SaleItem> ref = lineRef(*itemList, row);
    if (ref.isNull() || !isLiveRecordOf(ref)) return numberBounds::lowestAskedPrice;
    dbCursor<SaleItem> lines;
    dbCursor<Product> products;
    return numberBounds::salePriceBound(*products.at(lines.at(ref)->product));
}

double TSOForm::lineAmountBound(int row) const {
    const dbReference<SaleItem> ref = lineRef(*itemList, row);
    if (ref.isNull() || !isLiveRecordOf(ref)) return numberBounds::lowestAskedPrice;
    dbCursor<SaleItem> lines;
    const float quantity = lines.at(ref)->quantity;
    // A line of no units takes no amount at all, which it says itself.
    if (moneyEqual(quantity, 0)) return std::numeric_limits<double>::infinity();
    return numberBounds::lineAmountBound(linePriceBound(row), quantity);
}

void TSOForm::showProductPicture(dbReference<Product> productRef) {
    if (productRef.isNull()) return;
    dbCursor<Product> products;
    const Product* product = products.at(productRef);
    description->setPlainText(nameOf(product->description));
    const QImage picture = loadProductPicture(nameOf(product->id));
    if (!picture.isNull()) {
        image->setPixmap(QPixmap::fromImage(picture));
    } else {
        image->clear();
    }
}

void TSOForm::deleteItemButtonClick() {
    if (headerOnly()) return;
    const int row = itemList->row();
    if (row < 1) return;
    const dbReference<SaleItem> ref = lineRef(*itemList, row);
    if (ref.isNull()) return;
    dbCursor<SaleItem> lines(dbAnyCursor::dbCursorForUpdate);
    const SaleItem line = *lines.at(ref);
    dbCursor<Product> products(dbAnyCursor::dbCursorForUpdate);
    Product* product = products.at(line.product);
    if (!confirmBox(QStringLiteral("刪除貨品 '") + nameOf(product->name) + QStringLiteral("' 嗎?"),
                    this)) {
        barcode->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (loadedOrder) {
        for (size_t i = 0; i < loadedOrder->saleItems.length(); ++i) {
            if (loadedOrder->saleItems[i] == ref) {
                loadedOrder->saleItems.remove(i);
                break;
            }
        }
    }
    // The units come back at the cost they left with.
    moveStockAtCost(*product, line.quantity, line.averagePrice, line.averagePrice,
                    AverageFrom::anyStock);
    products.update();
    remain->setText(quantityText(product->totalQuantity));

    totalCount->setText(quantityText(number(totalCount->text()) - line.quantity));
    showTotal(amount(number(totalAmount->text()) - lineAmount(line.quantity, line.price)));
    lines.remove();
    itemList->removeRow(row);
    barcode->setFocus(Qt::OtherFocusReason);
}

bool TSOForm::quantityKeyPress(QKeyEvent& event) {
    if (!isEnter(event)) return false;
    bool ok = false;
    quantity->text().trimmed().toDouble(&ok);
    if (!ok) {
        showMessageBox(QStringLiteral("數量錯誤."), this);
        quantity->selectAll();
        quantity->setFocus(Qt::OtherFocusReason);
        return true;
    }
    barcode->selectAll();
    barcode->setFocus(Qt::OtherFocusReason);
    return true;
}

// --- barcode entry ---

dbReference<Product> productWithBarcode(const QString& code) {
    return BarcodeLookup().find(code.toStdString());
}

std::optional<double> TSOForm::customerPrice(const Product& product) {
    double price = 0;
    switch (priceLevel) {
        case priceLevelBronze: price = product.price1; break;
        case priceLevelSilver: price = product.price2; break;
        case priceLevelGold: price = product.price3; break;
        default: {
            // Levels other than the three the customer card offers take the list price less
            // the discount box, as level 0 does.
            const std::optional<double> percent = discountPercent();
            if (!percent) return std::nullopt;
            price = product.salePrice * (100 - *percent) * 0.01;
        }
    }
    // A whole-bill discount item takes its share of the total so far.
    if (isWholeBillDiscount(float(price))) price = 0 - number(totalAmount->text()) * (1 + price);
    return price;
}

void TSOForm::scannedOutsideBarcodeBox(const QString& code) {
    // A stored sale whose header is being edited takes no lines: the scan does nothing.
    if (headerOnly()) return;
    // A number typed where the scan landed is judged first: on 否 it is put back and the code
    // waits in the barcode box, nothing added, to be taken again.
    if (!windowNumbersPass(this)) {
        barcode->setText(code);
        barcode->setFocus(Qt::OtherFocusReason);
        return;
    }
    barcode->setFocus(Qt::OtherFocusReason);
    barcode->setText(code);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    barcodeKeyPress(enter);
}

bool TSOForm::barcodeKeyPress(QKeyEvent& event) {
    if (!isEnter(event)) return false;
    // 1.
    if (category->count() == 0) {
        showMessageBox(QStringLiteral("請先加入一個銷售類別."), this);
        addCat->setFocus(Qt::OtherFocusReason);
        return false;
    }
    QString text = barcode->text();

    // 2. An empty entry moves on to the payment, or to the customer.
    if (text.trimmed().isEmpty()) {
        if (jumpCustomer) {
            PageControl1->setCurrentIndex(pageCustomer);
            customerId->setFocus(Qt::OtherFocusReason);
        } else {
            receiveTotal();
            showOnPoleDisplay(displayPort, display(number(totalAmount->text())), 2);
            receive->setFocus(Qt::OtherFocusReason);
            receive->selectAll();
        }
        return true;
    }

    // 3. A member card or coupon of the online shop service.
    constexpr int onlineCodeLength = 22;
    if (text.size() == onlineCodeLength && saleScreenServices().onlineCode) {
        if (!saleScreenServices().onlineCode(*this, text)) return true;
        barcode->setText(text);
    }

    // 4. The product, the code a bound value (a quote in it is just a character).
    const dbReference<Product> productRef = m_barcodes.find(text.toUpper().trimmed().toStdString());
    if (!productRef.isNull()) {
        // 5. Priced for the sale's customer.
        dbCursor<Product> products;
        const Product found = *products.at(productRef);
        const std::optional<double> price = customerPrice(found);
        if (!price) return true;
        bool ok = false;
        // Checked as the line's real4 field holds it: 1e39 is a finite double but would be
        // stored as infinity.
        const std::optional<float> count = real4Field(quantity->text().trimmed().toDouble(&ok));
        if (!ok || !count) {
            showMessageBox(QStringLiteral("數量錯誤."), this);
            quantity->selectAll();
            quantity->setFocus(Qt::OtherFocusReason);
            return true;
        }
        // A quantity typed before the code obeys the shop's setting as the line dialog does.
        if (*count < 0 && !allowNegativeSale) {
            showMessageBox(QStringLiteral("數量必須是正數."), this);
            quantity->selectAll();
            quantity->setFocus(Qt::OtherFocusReason);
            return true;
        }
        // A quantity no sale can mean (a code scanned into the box) is asked about, unless it
        // was as the box was left and the answer was yes; No puts the box back to 1 and leaves
        // the code to be taken again. Asked here too: a scan made while the keyboard is in the
        // box takes its keys out of the box and puts back what was typed before it, as the
        // program's own text, which the box's gate no longer judges.
        if (!boxNumberConfirmed(QStringLiteral("數量"), *count, numberBounds::largestSaleQuantity, quantity,
                                QStringLiteral("1"), this)) {
            barcode->selectAll();
            barcode->setFocus(Qt::OtherFocusReason);
            return true;
        }
        SaleItem item;
        item.averagePrice = float(found.averagePrice);
        item.price = float(*price);
        item.quantity = *count;
        item.product = productRef;
        item.checked = false;
        addSaleLine(item);
        barcode->clear();
        quantity->setText(QStringLiteral("1"));
        if (showSI) updateItemButtonClick();
        return true;
    }

    // 6. Not a product: a keypad command, or a wrong code.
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
    } else if (text == QLatin1String("7")) {
        drawerActionExecute();
    } else if (text == QLatin1String("8")) {
        if (printAction->isVisible()) printActionExecute();
    } else {
        showMessageBox(QStringLiteral("貨品條碼錯誤."), this);
        barcode->selectAll();
        return true;
    }
    barcode->clear();
    return true;
}
