// The sale screen: a stored sale shown again (copied into a new sale, or viewed for its
// header), the customer of the sale, the customer's history, and saved baskets.
#include "soform.h"

#include "typedcursor.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTextCursor>

#include "datestamp.h"
#include "devices.h"
#include "globals.h"
#include "packagelistform.h"
#include "saleservices.h"
#include "shareddialogs.h"
#include "sotext.h"
#include "namedrecords.h"

using namespace saleText;

namespace {

// Decodes a stored UTF-8 text, taking a null pointer as the empty string, so every box below can
// be filled without a null check.
QString textOf(const char* text) { return QString::fromUtf8(text ? text : ""); }

// A synthetic Return press, so a key handler such as discountKeyPress can run its Enter path as if
// the user had pressed it.
QKeyEvent enterKey() { return QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier); }

// Fills every customer box from one record; the four address fields become four lines of one text
// box.
void showCustomerBoxes(TSOForm& form, const Customer& c) {
    form.customerId->setText(textOf(c.id));
    form.customer->setText(textOf(c.name));
    form.mark->setText(amount(c.mark));
    form.telephone->setText(textOf(c.telephone));
    form.mobile->setText(textOf(c.mobile));
    form.person->setText(textOf(c.person));
    form.fax->setText(textOf(c.fax));
    form.address->clear();
    form.address->setPlainText(QStringList{textOf(c.address1), textOf(c.address2),
                                           textOf(c.address3), textOf(c.address4)}
                                   .join('\n'));
    // Leaves the cursor at the first address line.
    form.address->moveCursor(QTextCursor::Start);
}

}  // namespace

// The customer category's discount percentage, or 0 when the customer has no live category. With
// checkExpiry it is also 0 once expireDate is today or earlier, unless the category's expireDay is
// membershipNeverExpires.
int memberDiscount(const Customer& c, bool checkExpiry) {
    if (!isLiveRecordOf(c.category)) return 0;
    dbCursor<CustomerCategory> categories;
    const CustomerCategory* category = categories.at(c.category);
    if (!checkExpiry || category->expireDay == membershipNeverExpires ||
        c.expireDate > currentDate()) {
        return category->discount;
    }
    return 0;
}

// True, after telling the user, when the customer is marked removed; the caller must then stop.
// False lets the sale go on.
bool refuseRemovedCustomer(const Customer& c, QWidget* owner) {
    if (!c.removed) return false;
    showMessageBox(QStringLiteral("客戶編號 '") + textOf(c.id) + QStringLiteral("' 己被刪除, 不能銷售."),
                   owner);
    return true;
}

// With copy the stored lines are added again as new lines and the method stops after the header
// and discount. Otherwise the sale is shown as stored, with its receipt, employee, delivery note
// and returns.
void loadSaleOrder(TSOForm& form, SaleOrder& order, bool copy) {
    // The sale loaded brings its own delivery note (step 7) or none: a note pending for what
    // the screen held before belongs to that, and a copy is a new sale without one.
    form.pendingDelivery = Delivery();
    form.deliveryId->clear();

    // 1, 2.
    if (!order.category.isNull()) {
        dbCursor<SaleOrderCategory> categories;
        const SaleOrderCategory* c = categories.at(order.category);
        // A category name not in the box gives index -1, which leaves no category selected.
        form.category->setCurrentIndex(form.category->findText(textOf(c->name)));
        form.payMethod->setText(textOf(c->payMethod));
    }
    form.id->setText(QString::number(order.id));

    // 3. The customer, with its category's discount as the sale was made.
    form.customerRef = order.customer;
    if (!order.customer.isNull()) {
        dbCursor<Customer> customers;
        const Customer c = *customers.at(order.customer);
        form.discount->setText(QString::number(memberDiscount(c, false)));
        showCustomerBoxes(form, c);
    }

    // 4.
    const QDateTime when = momentOf(order.transDate);
    form.transDate->setDate(when.date());
    // The time is kept apart because the date box holds only the day.
    form.m_saleTime = when.time();
    form.setTimeText(when);
    form.remark->setPlainText(textOf(order.remark));
    form.name->setText(textOf(order.name));

    // 5. The lines: added again as new lines, or only shown.
    form.itemList->setRowCount(1);
    double count = 0;
    double total = 0;
    const dbArray<dbReference<SaleItem>> items = order.saleItems;
    for (size_t i = 0; i < items.length(); ++i) {
        // Dead line references and lines without a product are skipped, so they count toward
        // neither total.
        if (!isLiveRecordOf(items[i])) continue;
        dbCursor<SaleItem> lines;
        const SaleItem line = *lines.at(items[i]);
        if (line.product.isNull()) continue;
        dbCursor<Product> products;
        const Product product = *products.at(line.product);
        // A copied line takes the product's current average price but keeps the sold price and
        // quantity; addSaleLine keeps the totals itself.
        if (copy) {
            SaleItem again;
            again.averagePrice = float(product.averagePrice);
            again.price = line.price;
            again.quantity = line.quantity;
            again.product = line.product;
            again.checked = false;
            form.addSaleLine(again);
        } else {
            form.itemList->appendRow(form.lineCells(items[i], line, product, false));
            count += line.quantity;
            total += lineAmount(line.quantity, line.price);
        }
    }

    // 6.
    if (!copy) {
        form.totalCount->setText(quantityText(count));
        form.totalAmount->setText(amount(total));
    }
    // The received box starts at the total shown, so a copy is paid in full unless the user
    // changes it.
    form.receive->setText(form.totalAmount->text());
    form.discount->setText(QString::number(order.discount));
    if (copy) return;

    // 7. The sale as stored.
    form.receive->setText(amount(order.receive));
    // Change is the stored receipt less the line total summed above: received 100 against lines
    // totalling 85.5 shows 14.5.
    form.change->setText(amount(double(order.receive) - total));
    form.loadedCancel = order.cancel;
    // The form keeps a pointer to the caller's order, so that order must stay alive while the form
    // uses it.
    form.loadedOrder = &order;
    form.employeeRef = order.employee;
    if (!order.employee.isNull()) {
        dbCursor<Employee> employees;
        const Employee* e = employees.at(order.employee);
        form.employee->setText(textOf(e->name));
        form.employeeId->setText(QString::number(e->id));
    }
    if (!order.delivery.isNull()) {
        dbCursor<Delivery> deliveries;
        form.pendingDelivery = *deliveries.at(order.delivery);
        form.pendingDelivery.remark = form.stringPool->add(form.pendingDelivery.remark);
        form.deliveryId->setText(QString::number(form.pendingDelivery.id));
    }

    // The returns against the sale.
    dbReference<SaleOrder> sale = form.orderRef;
    dbQuery query("so=");
    query.add(sale);
    dbCursor<SaleReturn> returns;
    if (sale.isNull() || returns.select(query) == 0) {
        form.PageControl1->setTabVisible(TSOForm::pageReturns, false);
        return;
    }
    StringGrid& grid = *form.returnList;
    // The code column follows the sale grid's header: barcodes when it reads "貨品條碼", product ids
    // otherwise.
    const bool byBarcode = form.itemList->cell(TSOForm::colCode, 0) == QStringLiteral("貨品條碼");
    grid.setColCount(6);
    grid.setRowCount(1);
    const QStringList headers = {QStringLiteral("退貨日期"),
                                 byBarcode ? QStringLiteral("條碼") : QStringLiteral("貨號"),
                                 QStringLiteral("貨品名稱"), QStringLiteral("數量"),
                                 QStringLiteral("單價"), QStringLiteral("總金額")};
    const int widths[] = {70, 60, 200, 30, 50, 60};
    grid.setRowCells(0, headers);
    for (int c = 0; c < 6; ++c) grid.setColWidth(c, widths[c]);
    double returnedCount = 0;
    MoneySum returnedAmount;
    // A do-while works here because select returned more than zero, so a current record exists.
    do {
        const SaleReturn back = *returns.get();
        const QString day = QString::fromStdString(back.transDate.dateText());
        for (size_t i = 0; i < back.returnItems.length(); ++i) {
            dbCursor<ReturnItem> returnItems;
            const ReturnItem item = *returnItems.at(back.returnItems[i]);
            QString code;
            QString productName;
            if (!item.product.isNull()) {
                dbCursor<Product> products;
                const Product* p = products.at(item.product);
                code = textOf(byBarcode ? p->barcode : p->id);
                productName = textOf(p->name);
            }
            grid.appendRow({day, code, productName, quantityText(item.quantity), amount(item.price),
                            amount(double(item.quantity) * item.price)});
            returnedCount += item.quantity;
            // The returned amount is summed through MoneySum, while each row's amount text is
            // quantity times price in double.
            returnedAmount.addLine(item.quantity, item.price);
        }
    } while (returns.next());
    form.returnCount->setText(quantityText(returnedCount));
    form.returnAmount->setText(amount(returnedAmount.value()));
    // Row 0 stays fixed as the header when scrolling.
    grid.setFixedRows(1);
}

void TSOForm::showCustomer(dbReference<Customer> ref) {
    // 1.
    dbCursor<Customer> customers;
    const Customer c = *customers.at(ref);
    // A removed customer is refused and focus goes back to the id box; nothing on the screen
    // changes.
    if (refuseRemovedCustomer(c, this)) {
        customerId->setFocus(Qt::OtherFocusReason);
        return;
    }
    // 2 .. 4.
    customerRef = ref;
    discount->setText(QString::number(memberDiscount(c, true)));
    showCustomerBoxes(*this, c);
    // 5. Lines already entered take the customer's percentage at once; the lines of a stored
    // sale whose header is edited (line panel hidden) keep their prices.
    if (lineCount() == 0 || actionPanel->isHidden()) {
        // Focus moves to the barcode box only when it is visible, enabled and on screen.
        if (!barcode->isHidden() && barcode->isEnabled() && showingOnScreen()) {
            barcode->setFocus(Qt::OtherFocusReason);
        }
    } else {
        QKeyEvent enter = enterKey();
        // The synthetic Enter reprices the entered lines with the new customer's percentage.
        discountKeyPress(enter);
    }
    // 6.
    priceLevel = c.price;
}

bool TSOForm::customerIdKeyPress(QKeyEvent& event) {
    if (!isEnter(event)) return false;
    const QString text = customerId->text().trimmed();
    // An empty id means a sale without a customer: the total goes straight to the received box.
    if (text.isEmpty()) {
        receiveTotal();
        receive->setFocus(Qt::OtherFocusReason);
        receive->selectAll();
        return true;
    }
    // The typed id is a bound value.
    const std::string code = customerId->text().toStdString();
    dbQuery query("id=");
    query.add(code.c_str());
    dbCursor<Customer> customers;
    if (customers.select(query) > 0) {
        // With several matches the cursor's first selected customer is taken.
        showCustomer(customers.currentRef());
        receiveTotal();
        receive->setFocus(Qt::OtherFocusReason);
        receive->selectAll();
    } else if (saleScreenServices().createCustomer) {
        // A new customer belongs to the sale: it is stored for good only with the sale.
        const dbReference<Customer> made =
            saleScreenServices().createCustomer(*this, customerId->text(), customer->text());
        if (!made.isNull()) {
            // Flags the pending changes, which the category commands check before they commit.
            markRecordsChanged();
            showCustomer(made);
        }
    }
    customerId->selectAll();
    return true;
}

void TSOForm::historyActionExecute() {
    // The history needs a chosen customer; without the optional service the command does nothing.
    if (customerRef.isNull()) {
        showMessageBox(QStringLiteral("請先選擇客戶."), this);
        return;
    }
    if (saleScreenServices().showCustomerHistory) {
        saleScreenServices().showCustomerHistory(*this, customerRef, customer->text());
    }
}

void TSOForm::savePackageClick() {
    // A stored sale is no basket, and its header edit undoes nothing.
    if (headerOnly()) return;
    // 1 .. 3.
    if (lineCount() == 0) {
        showMessageBox(QStringLiteral("請先輸入銷售的貨品."), this);
        return;
    }
    QString basketName;
    if (!inputBox(QStringLiteral("請輸入套裝的名稱:"), basketName, this)) return;
    if (packageNameTaken(basketName)) {
        showMessageBox(QStringLiteral("套裝名稱己存在."), this);
        return;
    }

    // 4. What each line holds, read before the lines go.
    std::vector<BasketLine> basket;
    dbCursor<SaleItem> lines;
    // Row 0 is the header. The unit price is the net amount over the count: net 90 for 3 gives 30,
    // and a zero count gives 0 instead of a division by zero.
    for (int row = 1; row < itemList->rowCount(); ++row) {
        const dbReference<SaleItem> ref(itemList->cell(colId, row).toUInt());
        const double count = numberOr(itemList->cell(colQuantity, row), 0);
        const double net = numberOr(itemList->cell(colNet, row), 0);
        basket.push_back({lines.at(ref)->product, count, moneyEqual(count, 0) ? 0.0 : net / count});
    }

    // 5. The basket is no sale: its lines and their stock changes are undone.
    database.rollback();

    // 6.
    storePackage(basketName, basket);
    // This commit stores only the basket, the sale's changes having been rolled back.
    database.commit();

    // 7.
    resetForNextSale();
    showMessageBox(QStringLiteral("套裝已成功儲存."), this);
}
