// The sale screen's 22-character codes of the online service (see onlinecode.cpp).
#pragma once

#include <QString>

class TSOForm;

// False when the entry ends here; true to go on with code as a product barcode (a coupon's
// product's barcode, or the code itself).
bool readOnlineCode(TSOForm& form, QString& code);
// Makes readOnlineCode the sale screen's handler.
void installOnlineCode();
