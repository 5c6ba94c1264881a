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
#include "salerecords.h"
#include "soform.h"
#include "ui/action.h"
#include "ui/stringgrid.h"
#include "ui/stringgridview.h"

namespace {

QString textOf(const char* text) { return QString::fromUtf8(text ? text : ""); }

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
    // The stored lines are asked about one by one as the screen loads them.
    prepareRecordSets<SaleOrder, SaleItem>();
    {
        dbCursor<SaleOrder> sales;
        sale = *sales.at(ref);
    }
    loadSaleOrder(screen, sale, true);
    {
        dbCursor<Setting> settings;
        if (settings.select() > 0) screen.id->setText(QString::number(firstFreeSaleNumber(settings.get()->soID)));
    }
    if (isLiveRecordOf(currentEmployee)) {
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
    prepareRecordSets<SaleOrder, SaleItem>();  // as above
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
    // The header as the screen showed it: a field left so keeps what is stored at the save,
    // which another window may have changed meanwhile; only what was changed here is written.
    const int shownCategory = screen.category->currentIndex();
    const dbReference<Customer> shownCustomer = screen.customerRef;
    const dbReference<Employee> shownEmployee = screen.employeeRef;
    const QString shownRemark = screen.remark->toPlainText();

    // A number another sale holds sends the screen back.
    const QString storedNumber = QString::number(sale.id);
    for (;;) {
        // A voided sale is only looked at, whatever road closed the screen.
        if (screen.showModal() != mrOk || sale.cancel) return;
        const QString typed = screen.id->text();
        bool ok = false;
        const int32_t number = typed.toInt(&ok);
        if (typed != storedNumber && ok && saleNumberTaken(number)) {
            showMessageBox(QStringLiteral("銷售編號已存在"), this);
            continue;
        }
        break;
    }

    StringGrid& g = cells();
    // Read again: the fields left as shown take the stored ones, not those of the screen's
    // opening. A sale voided or gone meanwhile is refused below.
    const SaleOrder opened = sale;
    std::string storedRemark = textOf(sale.remark).toStdString();
    if (isLiveRecordOf(ref)) {
        dbCursor<SaleOrder> sales;
        sale = *sales.at(ref);
        storedRemark = textOf(sale.remark).toStdString();
    }
    SaleHeader header;
    header.category = sale.category;
    const int chosen = screen.category->currentIndex();
    if (chosen >= 0 && chosen != shownCategory) {
        // Found by its name, not its place: another window may have added or deleted a
        // category since the screen filled its list, and the place would name another one.
        const QString chosenName = screen.category->currentText();
        header.category = {};
        dbCursor<SaleOrderCategory> categories;
        if (categories.select() > 0) {
            do {
                if (QString::fromUtf8(categories.get()->name ? categories.get()->name : "") == chosenName) {
                    header.category = categories.currentRef();
                    break;
                }
            } while (categories.next());
        }
        if (header.category.isNull()) {
            database.rollback();
            showMessageBox(QStringLiteral("類別 '") + chosenName + QStringLiteral("' 已不存在, 不能更改."), this);
            querySales();
            database.commit();
            return;
        }
    }
    header.customer = screen.customerRef != shownCustomer ? screen.customerRef : sale.customer;
    header.employee = screen.employeeRef != shownEmployee ? screen.employeeRef : sale.employee;
    const QString remark = screen.remark->toPlainText();
    header.remark = remark != shownRemark ? remark.toStdString() : storedRemark;
    // Another window may have voided, deleted or purged the sale while the screen stood open:
    // the change is refused with the reason, and nothing the screen began is kept.
    const HeaderWrite written = changeSaleHeader(ref, header);
    if (written != HeaderWrite::written) {
        database.rollback();
        QString reason;
        switch (written) {
        case HeaderWrite::voided:
            reason = QStringLiteral("銷售編號 '") + storedNumber + QStringLiteral("' 已被注銷, 不能更改.");
            break;
        case HeaderWrite::customerGone:
            reason = QStringLiteral("客戶編號 '") + screen.customerId->text() + QStringLiteral("' 已被刪除, 不能更改.");
            break;
        default:
            reason = QStringLiteral("銷售編號 '") + storedNumber + QStringLiteral("' 的記錄已不存在, 不能更改.");
            break;
        }
        showMessageBox(reason, this);
        querySales();
        database.commit();
        return;
    }
    if (row > 0) {
        if (header.category != opened.category && chosen != shownCategory)
            g.setCell(colCategory, row, screen.category->currentText());
        if (header.customer != opened.customer) g.setCell(colCustomer, row, saleCustomerText(header.customer));
        if (header.employee != opened.employee) g.setCell(colEmployee, row, saleEmployeeText(header.employee));
    }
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
    if (saleHasReturns(ref)) {
        showMessageBox(QStringLiteral("這銷售有退貨記錄, 不能注銷."), this);
        return;
    }
    if (!confirmBox(QStringLiteral("注銷銷售編號 '") + number + QStringLiteral("' 嗎?"), this)) return;
    if (const dbReference<PurchaseOrder> orderRef = saleLinkedOrder(ref); !orderRef.isNull()) {
        int32_t orderNumber = 0;
        {
            dbCursor<PurchaseOrder> orders;
            orderNumber = orders.at(orderRef)->id;
        }
        if (!confirmBox(QStringLiteral("這銷售編號 '") + number + QStringLiteral("' 有採購編號 '") +
                            QString::number(orderNumber) +
                            QStringLiteral("' 連結, 注銷後會刪除這連結, 注銷嗎?"),
                        this))
            return;
    }
    voidStoredSale(ref);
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
    restoreStoredSale(ref);
    finishDrawerCommand(ref);
}

void TSOListForm::finishDrawerCommand(dbReference<SaleOrder> ref) {
    // The drawer opens only on a committed change.
    database.commit();
    openShopDrawer();
    querySales();
    // The sale acted on stays selected when it is still listed.
    const int row = cells().findRow(colRecord, QString::number(ref.objectId()), 1);
    if (row > 0) cells().setRow(row);
    database.commit();
}
