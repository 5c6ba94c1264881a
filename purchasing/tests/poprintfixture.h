// A shop for the tests that print purchase orders: the purchase shop, the recording page
// printer, and the default purchase order layout at ten rows a page.
#pragma once

#include "purchasefixture.h"

#include "defaultlayouts.h"

#include "../../printing/tests/layoutfixture.h"

class PurchasePrintShop : public PurchaseTest {
  protected:
    // Stores the default purchase order layout at ten rows a page (not committed).
    dbReference<POReceiptSetup> addTenRowLayout() {
        POReceiptSetup layout;
        fillDefaultPOReceiptSetup(layout, texts, 0);
        layout.page.row = 10;
        return insert(layout);
    }

    layoutTest::RecordingPagePrinter printers;
};
