// The sale screen's handlers from the inventory area (see inventoryservices.h).
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"

#include "inventoryservices.h"

#include "packagelistform.h"
#include "saleservices.h"
#include "soform.h"

void installInventoryServices() {
    saleScreenServices().pickPackage = [](TSOForm& form) {
        dbReference<Package> chosen;
        // Baskets may be deleted only while the sale has no lines, as the list's note says.
        pickPackage(&form, form.lineCount() == 0, chosen);
        return chosen;
    };
}

// The program links this layer whole, so the sale screen's "取" opens the basket list from
// the program's start.
namespace {
const bool inventoryServicesInstalled = (installInventoryServices(), true);
}
