// PLACEHOLDER: descriptors and modules of this group are being written.
#include "modules.h"

void registerReceiptSetupTable() {}
void unregisterReceiptSetupTable() {}
void registerPOSReceiptSetupTable() {}
void unregisterPOSReceiptSetupTable() {}
void registerDeliverySetupTable() {}
void unregisterDeliverySetupTable() {}
void registerExcelFormatTable() {}
void unregisterExcelFormatTable() {}
void registerPOReceiptSetupTable() {}
void unregisterPOReceiptSetupTable() {}
void registerQuotationSetupTable() {}
void unregisterQuotationSetupTable() {}
