// The quotation window's handlers as the program installs them (see quotationform.h).
#include "quotationform.h"

void installQuotationServices() {
    quotationServices().applyPackageDiscount = [](TQuotationForm& form, dbReference<Product> product) {
        form.applyPackageOffers(product);
    };
    quotationServices().printQuotation = printQuotation;
}

// The program links this area whole, so quotations take the shop's package offers and print
// from the start.
namespace {
const bool quotationServicesInstalled = (installQuotationServices(), true);
}
