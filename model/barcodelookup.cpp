// The look-up of a product by its barcode (model layer).
#include "barcodelookup.h"

BarcodeLookup::BarcodeLookup() {
    query.add("barcode=").append(dbQueryElement::qVarStringPtr, &keyText);
}

dbReference<Product> BarcodeLookup::find(const std::string& code) {
    key = code;
    keyText = key.c_str();
    if (products.select(query) == 0) return {};
    return products.currentRef();
}
