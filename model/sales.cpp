// PLACEHOLDER: descriptors and modules of this group are being written.
#include "modules.h"

void registerSaleTables() {}
void unregisterSaleTables() {}
void registerSaleItemTables() {}
void unregisterSaleItemTables() {}
