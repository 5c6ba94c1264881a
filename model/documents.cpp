// PLACEHOLDER: descriptors and modules of this group are being written.
#include "modules.h"

void registerExpenseTables() {}
void unregisterExpenseTables() {}
void registerCashTable() {}
void unregisterCashTable() {}
void registerDeliveryTables() {}
void unregisterDeliveryTables() {}
void registerSaleReturnTables() {}
void unregisterSaleReturnTables() {}
void registerQuotationTable() {}
void unregisterQuotationTable() {}
void resetPendingDelivery() {}
