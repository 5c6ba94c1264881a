// The sale screen's customer handlers from this area: F3 picks a customer from the customer
// list, an unknown customer id opens the customer card, and the customer's history opens
// the reports area's customer report.
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"

#include "customerlistform.h"
#include "customerservices.h"
#include "reportservices.h"
#include "saleservices.h"
#include "soform.h"

void installCustomerServices() {
    saleScreenServices().createCustomer = [](TSOForm& form, const QString& id, const QString& name) {
        return createCustomerThroughCard(&form, id, name);
    };
    saleScreenServices().pickCustomer = [](TSOForm& form) { return pickCustomer(&form); };
    saleScreenServices().showCustomerHistory = [](TSOForm& form, dbReference<Customer> customer,
                                                  const QString& name) { showCustomerReport(&form, customer, name); };
}

// The program links this area whole, so the sale screen reaches the customer windows from
// the program's start.
namespace {
const bool customerServicesInstalled = (installCustomerServices(), true);
}
