// PLACEHOLDER: descriptors and modules of this group are being written.
#include "modules.h"

void registerProductTables() {}
void unregisterProductTables() {}
void registerStockTable() {}
void unregisterStockTable() {}
void registerPackageDiscountTables() {}
void unregisterPackageDiscountTables() {}
void registerStockTakeTable() {}
void unregisterStockTakeTable() {}
