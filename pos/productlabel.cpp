// The sale screen's product labels (see productlabel.h).
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typedcursor.h"
#include "namedrecords.h"

#include "productlabel.h"

#include "barcodeform.h"
#include "globals.h"
#include "moneytext.h"
#include "saleservices.h"
#include "soform.h"

void installProductLabelPrinting() {
    saleScreenServices().printProductLabel = [](TSOForm& form, dbReference<Product> productRef) {
        if (!isLiveRecordOf(productRef)) return;
        dbCursor<Product> products;
        const Product* product = products.at(productRef);
        const auto text = [](const char* s) { return s ? QString::fromUtf8(s) : QString(); };
        // Line 1 is the shop's name; the layout goes back to pBarcode.cfg only after "儲存".
        openBarcodeLabels(&form, LabelKind::product,
                          {text(product->name),
                           QStringLiteral("$") +
                               QString::fromStdString(formatMoney(formatReal(product->salePrice))),
                           text(product->barcode)});
    };
}

// The program links this layer whole, so the button works from the program's start.
namespace {
const bool productLabelPrintingInstalled = (installProductLabelPrinting(), true);
}
