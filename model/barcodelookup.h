// The look-up of a product by its barcode (model layer), as the sale screen scans: through
// the barcode's hash index, the code a bound value (a quote in it is only a character of the
// code). The query is compiled once and kept with its cursor, so that each scan costs the
// look-up alone; the sale screen keeps one for its life, the benchmark times the same object.
#pragma once

#include <string>

#include "products.h"
#include "typedcursor.h"

class BarcodeLookup {
  public:
    BarcodeLookup();
    BarcodeLookup(const BarcodeLookup&) = delete;
    BarcodeLookup& operator=(const BarcodeLookup&) = delete;

    // The product whose barcode is exactly code, inside the calling thread's transaction
    // (a read one is begun when none is open); null when there is none.
    dbReference<Product> find(const std::string& code);

  private:
    std::string key;
    const char* keyText = "";  // the query reads the code through this pointer
    dbQuery query;
    dbCursor<Product> products;
};
