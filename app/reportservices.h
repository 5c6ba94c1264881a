// The report windows that cards and the sale screen open (application layer). The reports
// area stands above the shell and installs its windows here when the program loads; until it
// does, each call does nothing. Tests install recording handlers.
#pragma once

#include <QString>
#include <functional>

#include "model.h"

class QWidget;

struct ReportServices {
    // The sales and returns report of one customer, over owner; name is the name shown in
    // its header.
    std::function<void(QWidget* owner, dbReference<Customer> customer, const QString& name)> customerReport;
    // The purchase report "貨品採購報表" of the orders not voided dated from .. to, only
    // those of supplier when it is not null, under caption.
    std::function<void(QWidget* owner, zenkaTDateTime from, zenkaTDateTime to, dbReference<Supplier> supplier,
                       const QString& caption)>
        purchaseReport;
    // The employee sales window on employee's sales of today, the detail on show.
    std::function<void(QWidget* owner, dbReference<Employee> employee)> employeeReport;
    // The product report window on product's movements, modal over owner (the product card).
    std::function<void(QWidget* owner, dbReference<Product> product)> productReport;
};

// The handlers in use; empty members do nothing.
ReportServices& reportServices();

// The customer report through the installed handler (nothing without one).
void showCustomerReport(QWidget* owner, dbReference<Customer> customer, const QString& name);
