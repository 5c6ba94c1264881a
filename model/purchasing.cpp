// PLACEHOLDER: descriptors and modules of this group are being written.
#include "modules.h"

void registerSupplierTables() {}
void unregisterSupplierTables() {}
void registerCustomerTables() {}
void unregisterCustomerTables() {}
void registerPurchaseItemTable() {}
void unregisterPurchaseItemTable() {}
void registerPurchaseOrderTables() {}
void unregisterPurchaseOrderTables() {}
