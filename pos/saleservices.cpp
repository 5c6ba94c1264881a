// The sale screen's handlers of other areas (see saleservices.h).
#include "saleservices.h"

// The one handler table for the whole program, built on first call; installers fill its members
// and the wrappers below read them.
SaleScreenServices& saleScreenServices() {
    static SaleScreenServices services;
    return services;
}

bool printSaleReceipt(TSOForm& form, bool extraLines, int copies) {
    // With no printer installed, the receipt counts as not printed.
    if (!saleScreenServices().printSaleReceipt) return false;
    return saleScreenServices().printSaleReceipt(form, extraLines, copies);
}

void applyPackageDiscounts(TSOForm& form, dbReference<Product> product) {
    // With no handler installed, the lines keep their list prices.
    if (saleScreenServices().applyPackageDiscounts) {
        saleScreenServices().applyPackageDiscounts(form, product);
    }
}
