// The sale screen's handlers of other areas (see saleservices.h).
#include "saleservices.h"

SaleScreenServices& saleScreenServices() {
    static SaleScreenServices services;
    return services;
}

void printSaleReceipt(TSOForm& form, bool extraLines) {
    if (saleScreenServices().printSaleReceipt) saleScreenServices().printSaleReceipt(form, extraLines);
}

void applyPackageDiscounts(TSOForm& form, dbReference<Product> product) {
    if (saleScreenServices().applyPackageDiscounts) {
        saleScreenServices().applyPackageDiscounts(form, product);
    }
}
