// The quotation window's header pages: the sale category (chosen with the number keys, kept
// with "加入類別", "更改類別" and "刪除類別"), the customer (by number, from the customer
// list or as a new customer card) with the member discount, and the responsible employee.
#include "quotationform.h"

#include "typedcursor.h"
#include "namedrecords.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>

#include "customerlistform.h"
#include "employeelistform.h"
#include "globals.h"
#include "recordtext.h"
#include "salecategories.h"
#include "shareddialogs.h"
#include "soform.h"

namespace {

bool isEnter(const QKeyEvent& event) {
    return event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
}

}  // namespace

// --- the sale category ---

bool TQuotationForm::categoryKeyPress(QKeyEvent& event) {
    bool changed = false;
    if (stepCategoryByKey(*category, event, changed)) {
        if (changed) categoryChange();
        return true;
    }
    if (!isEnter(event) || category->currentIndex() < 0) return false;
    applyCategoryRatio();
    PageControl1->setCurrentIndex(pageCustomer);
    customerId->setFocus(Qt::OtherFocusReason);
    return true;
}

bool TQuotationForm::refuseCategoryCommand() {
    // Each command commits, which would also store the lines, or a customer made here,
    // before the quotation is saved.
    if (lineCount() == 0 && !m_recordsChanged) return false;
    showMessageBox(QStringLiteral("銷售中不能用此功能."), this);
    return true;
}

void TQuotationForm::addCatClick() {
    if (refuseCategoryCommand()) return;
    if (addSaleCategory(this, *category)) {
        categoryChange();
        categoriesChanged = true;
        barcode->setFocus(Qt::OtherFocusReason);
    }
    database.commit();
}

void TQuotationForm::editCatClick() {
    if (refuseCategoryCommand()) return;
    if (editSaleCategory(this, *category)) {
        categoryChange();
        categoriesChanged = true;
    }
    database.commit();
}

void TQuotationForm::deleteCatClick() {
    if (refuseCategoryCommand()) return;
    if (deleteSaleCategory(this, *category) == SaleCategoryDeletion::removed) categoriesChanged = true;
    categoryChange();
    database.commit();
}

// --- the customer ---

void TQuotationForm::fillCustomer(dbReference<Customer> ref) {
    if (!isLiveRecordOf(ref)) return;
    Customer c;
    {
        dbCursor<Customer> customers;
        c = *customers.at(ref);
    }
    // 1.
    if (refuseRemovedCustomer(c, this)) {
        customerId->setFocus(Qt::OtherFocusReason);
        return;
    }
    // 2, 3.
    customerRef = ref;
    discount->setText(QString::number(memberDiscount(c, true)));
    showCustomer(ref);
    // 4.
    if (lineCount() > 0) {
        applyDiscountPercentage();
    } else if (isVisible()) {
        barcode->setFocus(Qt::OtherFocusReason);
    }
}

void TQuotationForm::clearCustomer() {
    customerRef = dbReference<Customer>();
    discount->setText(QStringLiteral("0"));
    discountPrice->setText(QStringLiteral("0"));
    showCustomer(customerRef);
}

bool TQuotationForm::customerIdKeyPress(QKeyEvent& event) {
    if (!isEnter(event)) return false;
    const QString text = customerId->text();
    if (text.trimmed().isEmpty()) return true;
    // The number is a bound value: a quote in it is only a character of it.
    const std::string code = text.toStdString();
    dbQuery query("id=");
    query.add(code.c_str());
    dbCursor<Customer> customers;
    if (customers.select(query) > 0) {
        fillCustomer(customers.currentRef());
    } else {
        showMessageBox(QStringLiteral("客戶編號錯誤."), this);
        customerId->selectAll();
    }
    return true;
}

void TQuotationForm::selectCustomerActionExecute() {
    const dbReference<Customer> chosen = pickCustomer(this);
    if (chosen.isNull()) {
        clearCustomer();
        return;
    }
    fillCustomer(chosen);
}

void TQuotationForm::addCustomerButtonClick() {
    // The new customer stays in the quotation's transaction: stored with it, or rolled back.
    const dbReference<Customer> made = createCustomerThroughCard(this, QString(), QString());
    if (made.isNull()) return;
    m_recordsChanged = true;
    fillCustomer(made);
}

// --- the employee ---

bool TQuotationForm::employeeIdKeyPress(QKeyEvent& event) {
    if (!isEnter(event)) return false;
    if (employeeId->text().trimmed().isEmpty()) return true;
    const dbReference<Employee> found = employeeWithNumber(employeeId->text());
    if (found.isNull()) {
        showMessageBox(QStringLiteral("員工編號錯誤."), this);
        employeeId->selectAll();
        return true;
    }
    employeeRef = found;
    showEmployee(found);
    return true;
}

void TQuotationForm::selectEmployeeButtonClick() {
    employeeRef = pickEmployee(this);
    showEmployee(employeeRef);
}
