// The sales list's commands on one stored sale (point of sale): copy it into a new sale on the
// sale screen, edit its header there, and void or restore it.
//
// Each works inside the database's one open transaction and commits at its end; a declined
// question or a refusal changes nothing, and a sale screen closed without OK rolls back. A void
// gives back what the sale took: the stock (and with it the moving-average cost), the member
// points and the drawer balance; a restore takes them again.
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typedcursor.h"
#include "zenka.h"

#include "solistform.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <string>

#include "averagecost.h"
#include "drawerbalance.h"
#include "globals.h"
#include "moneytext.h"
#include "namedrecords.h"
#include "shareddialogs.h"
#include "soform.h"
#include "ui/action.h"
#include "ui/stringgrid.h"
#include "ui/stringgridview.h"

namespace {

QString textOf(const char* text) { return QString::fromUtf8(text ? text : ""); }

bool isLive(uint32_t oid) { return oid != 0 && database.isLiveRecordId(oid); }

bool isCashCategory(dbReference<SaleOrderCategory> ref) {
    if (!isLiveRecordOf(ref)) return false;
    dbCursor<SaleOrderCategory> categories;
    return categories.at(ref)->cash;
}

// What a sale put into the drawer: its total when paid in a cash category; with a delivery
// note the deposit instead, and the balance collected on completion when the delivery's own
// category is a cash one.
double drawerShare(const SaleOrder& sale, double total) {
    const bool cashSale = isCashCategory(sale.category);
    if (!isLiveRecordOf(sale.delivery)) return cashSale ? total : 0;
    dbCursor<Delivery> deliveries;
    const Delivery d = *deliveries.at(sale.delivery);
    double share = cashSale ? double(d.deposit) : 0;
    if (d.completeDate.stamp != deliveryNotCompleted && isLiveRecordOf(d.category)) {
        dbCursor<DeliveryCategory> categories;
        if (categories.at(d.category)->cash) share += d.cash;
    }
    return share;
}

// Stock of q units at cost c coming back into product (sign +1) or going out again (sign -1),
// with the moving-average cost recomputed; a stock that comes to nothing takes the purchase
// price as its cost.
void moveStock(dbReference<Product> ref, double q, double c, int sign) {
    dbCursor<Product> products(dbAnyCursor::dbCursorForUpdate);
    Product* p = products.at(ref);
    moveStockAtCost(*p, sign * q, c, p->purchasePrice, AverageFrom::anyStock);
    products.update();
}

// The member points of customer moved by delta; floored at 0 when asked.
void addToPoints(dbReference<Customer> ref, double delta, bool floorAtZero) {
    if (!isLive(ref.objectId())) return;
    dbCursor<Customer> customers(dbAnyCursor::dbCursorForUpdate);
    Customer* c = customers.at(ref);
    c->mark += delta;
    if (floorAtZero && c->mark < 0) c->mark = 0;
    customers.update();
}

// Runs act on each stored line of sale in order; returns the sale's value, the sum of
// quantity x price.
template <class Act>
double forEachLine(const SaleOrder& sale, Act act) {
    double total = 0;
    const dbArray<dbReference<SaleItem>> items = sale.saleItems;
    for (size_t i = 0; i < items.length(); ++i) {
        if (!isLive(items[i].objectId())) continue;
        SaleItem line;
        {
            dbCursor<SaleItem> lines;
            line = *lines.at(items[i]);
        }
        total += double(line.quantity) * line.price;
        if (isLive(line.product.objectId())) act(line);
    }
    return total;
}

void setCancel(dbReference<SaleOrder> ref, bool cancelled) {
    // Fetched anew: the records stored before may have moved the file's texts.
    dbCursor<SaleOrder> sales(dbAnyCursor::dbCursorForUpdate);
    sales.at(ref)->cancel = cancelled;
    sales.update();
}

}  // namespace

void TSOListForm::insertActionExecute() {
    if (!managing()) return;
    const dbReference<SaleOrder> ref = selectedSale();
    if (ref.isNull()) {
        showMessageBox(QStringLiteral("請選擇資料."), this);
        return;
    }
    TSOForm screen(this);
    screen.timeEdit->hide();
    if (category->currentIndex() <= 0) {
        if (screen.category->count() > 0) screen.category->setCurrentIndex(0);
    } else {
        screen.category->setCurrentIndex(category->currentIndex() - 1);
    }
    screen.categoryChange();
    // The record lives as long as the screen, which keeps its address.
    SaleOrder sale;
    {
        dbCursor<SaleOrder> sales;
        sale = *sales.at(ref);
    }
    loadSaleOrder(screen, sale, true);
    {
        dbCursor<Setting> settings;
        if (settings.select() > 0) screen.id->setText(QString::number(firstFreeSaleNumber(settings.get()->soID)));
    }
    if (!currentEmployee.isNull() && isLive(currentEmployee.objectId())) {
        dbCursor<Employee> employees;
        const Employee* e = employees.at(currentEmployee);
        screen.employee->setText(textOf(e->name));
        screen.employeeId->setText(QString::number(e->id));
    }
    screen.showModal();
    if (screen.categoriesChanged) loadCategories();
    querySales();
    database.commit();
}

void TSOListForm::updateActionExecute() {
    const int row = selectedRow();
    const dbReference<SaleOrder> ref = selectedSale();
    if (ref.isNull()) {
        showMessageBox(QStringLiteral("沒有選擇資料."), this);
        return;
    }
    SaleOrder sale;
    {
        dbCursor<SaleOrder> sales;
        sale = *sales.at(ref);
    }
    TSOForm screen(this);
    screen.orderRef = ref;
    // The header only.
    if (sale.cancel) screen.saveAction->setEnabled(false);
    screen.historyAction->setEnabled(false);
    screen.historyAction->setVisible(false);
    screen.actionPanel->hide();
    for (QWidget* w : {static_cast<QWidget*>(screen.addCat), static_cast<QWidget*>(screen.editCat),
                       static_cast<QWidget*>(screen.deleteCat)})
        w->hide();
    for (QWidget* w : {static_cast<QWidget*>(screen.id), static_cast<QWidget*>(screen.discount),
                       static_cast<QWidget*>(screen.discountPrice), static_cast<QWidget*>(screen.receive),
                       static_cast<QWidget*>(screen.change), static_cast<QWidget*>(screen.transDate)})
        w->setEnabled(false);
    if (sale.delivery.isNull()) screen.deliveryButton->hide();
    loadSaleOrder(screen, sale, false);

    // A number another sale holds sends the screen back.
    const QString storedNumber = QString::number(sale.id);
    for (;;) {
        if (screen.showModal() != mrOk) return;
        const QString typed = screen.id->text();
        bool ok = false;
        const int32_t number = typed.toInt(&ok);
        if (typed != storedNumber && ok && saleNumberTaken(number)) {
            showMessageBox(QStringLiteral("銷售編號已存在"), this);
            continue;
        }
        break;
    }

    const double total = [&] {
        try {
            return parseMoney(screen.totalAmount->text().toStdString());
        } catch (const ConversionError&) {
            return 0.0;
        }
    }();
    StringGrid& g = cells();
    dbCursor<SaleOrder> sales(dbAnyCursor::dbCursorForUpdate);
    SaleOrder* stored = sales.at(ref);
    const dbReference<SaleOrderCategory> oldCategory = stored->category;
    const dbReference<Customer> oldCustomer = stored->customer;
    const dbReference<Delivery> delivery = stored->delivery;

    // Category: the drawer follows when the sale moves into or out of a cash category. What
    // the sale put into the drawer was its total, or its deposit when it has a delivery note.
    dbReference<SaleOrderCategory> newCategory = oldCategory;
    {
        int position = -1;
        dbCursor<SaleOrderCategory> categories;
        if (categories.select() > 0) {
            int index = 0;
            for (SaleOrderCategory* c = categories.first(); c; c = categories.next(), ++index) {
                if (categories.currentRef() == oldCategory) position = index;
                if (index == screen.category->currentIndex()) newCategory = categories.currentRef();
            }
        }
        if (screen.category->currentIndex() < 0) newCategory = oldCategory;
        if (screen.category->currentIndex() != position && newCategory != oldCategory) {
            const bool wasCash = isCashCategory(oldCategory);
            const bool isCash = isCashCategory(newCategory);
            if (wasCash != isCash) {
                double amount = total;
                if (isLiveRecordOf(delivery)) {
                    dbCursor<Delivery> deliveries;
                    amount = deliveries.at(delivery)->deposit;
                }
                moveDrawerBalance(isCash ? amount : -amount);
            }
            if (row > 0) g.setCell(colCategory, row, screen.category->currentText());
        }
    }

    // Customer: the sale's value moves from the old customer's points to the new one's.
    const dbReference<Customer> newCustomer = screen.customerRef;
    if (newCustomer != oldCustomer) {
        addToPoints(oldCustomer, -total, false);
        addToPoints(newCustomer, total, false);
        if (row > 0) g.setCell(colCustomer, row, saleCustomerText(newCustomer));
    }

    // Fetched anew: the records stored above may have moved the file's texts.
    const std::string remarkText = screen.remark->toPlainText().toStdString();
    stored = sales.at(ref);
    stored->category = newCategory;
    stored->customer = newCustomer;
    if (screen.employeeRef != stored->employee) {
        stored->employee = screen.employeeRef;
        if (row > 0) g.setCell(colEmployee, row, saleEmployeeText(screen.employeeRef));
    }
    stored->remark = const_cast<char*>(remarkText.c_str());
    sales.update();
    database.commit();
}

void TSOListForm::deleteActionExecute() {
    if (!managing()) return;
    const dbReference<SaleOrder> ref = selectedSale();
    if (ref.isNull()) {
        showMessageBox(QStringLiteral("沒有選擇資料."), this);
        return;
    }
    bool voided = false;
    {
        dbCursor<SaleOrder> sales;
        voided = sales.at(ref)->cancel;
    }
    if (voided)
        restoreSale(ref);
    else
        voidSale(ref);
}

void TSOListForm::voidSale(dbReference<SaleOrder> ref) {
    SaleOrder sale;
    {
        dbCursor<SaleOrder> sales;
        sale = *sales.at(ref);
    }
    const QString number = QString::number(sale.id);
    dbQuery linked("so=");
    linked.add(ref);
    {
        dbCursor<SaleReturn> returns;
        if (returns.select(linked) > 0) {
            showMessageBox(QStringLiteral("這銷售有退貨記錄, 不能注銷."), this);
            return;
        }
    }
    if (!confirmBox(QStringLiteral("注銷銷售編號 '") + number + QStringLiteral("' 嗎?"), this)) return;
    // A purchase order made from the sale loses its link; its lines say what came in.
    dbArray<dbReference<PurchaseItem>> purchaseLines;
    bool hasOrder = false;
    {
        dbCursor<PurchaseOrder> orders(dbAnyCursor::dbCursorForUpdate);
        if (orders.select(linked) > 0) {
            PurchaseOrder* order = orders.first();
            if (!confirmBox(QStringLiteral("這銷售編號 '") + number + QStringLiteral("' 有採購編號 '") +
                                QString::number(order->id) +
                                QStringLiteral("' 連結, 注銷後會刪除這連結, 注銷嗎?"),
                            this))
                return;
            hasOrder = true;
            purchaseLines = order->purchaseItems;
            order->so = dbReference<SaleOrder>();
            orders.update();
        }
    }
    // The stock comes back, unless the linked order's line for the same product and
    // quantity received nothing.
    const double total = forEachLine(sale, [&](const SaleItem& line) {
        bool back = true;
        if (hasOrder) {
            double received = line.quantity;
            dbCursor<PurchaseItem> purchaseItems;
            for (size_t j = 0; j < purchaseLines.length(); ++j) {
                if (!isLive(purchaseLines[j].objectId())) continue;
                const PurchaseItem* p = purchaseItems.at(purchaseLines[j]);
                if (p->product == line.product && p->ordered == line.quantity) {
                    received = p->quantity;
                    break;
                }
            }
            back = received > 0;
        }
        if (back) moveStock(line.product, line.quantity, line.averagePrice, +1);
    });
    // Points do not go below nothing.
    setCancel(ref, true);
    addToPoints(sale.customer, -total, true);
    moveDrawerBalance(-drawerShare(sale, total));
    finishDrawerCommand(ref);
}

void TSOListForm::restoreSale(dbReference<SaleOrder> ref) {
    SaleOrder sale;
    {
        dbCursor<SaleOrder> sales;
        sale = *sales.at(ref);
    }
    if (!confirmBox(QStringLiteral("銷售編號 '") + QString::number(sale.id) +
                        QStringLiteral("'已注銷, 取消注銷嗎?."),
                    this))
        return;
    // The stock goes out again, negative if need be.
    const double total = forEachLine(sale, [](const SaleItem& line) {
        moveStock(line.product, line.quantity, line.averagePrice, -1);
    });
    setCancel(ref, false);
    addToPoints(sale.customer, total, false);
    moveDrawerBalance(drawerShare(sale, total));
    finishDrawerCommand(ref);
}

void TSOListForm::finishDrawerCommand(dbReference<SaleOrder> ref) {
    openShopDrawer();
    querySales();
    // The sale acted on stays selected when it is still listed.
    const int row = cells().findRow(colRecord, QString::number(ref.objectId()), 1);
    if (row > 0) cells().setRow(row);
    database.commit();
}
