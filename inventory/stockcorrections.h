// Stock corrections as stored records (inventory, no windows): storing one moves its product's
// stock by the signed quantity and keeps the cost; deleting one takes the quantity back. The
// correction dialog's callers and the stock list call these; nothing here commits.
#pragma once

// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typedcursor.h"

// Stores correction (its product, date, quantity, remark and employee filled in): the
// product's stock moves by its quantity and the record keeps the product's average cost of
// the moment.
dbReference<Stock> insertStockCorrection(Stock correction);
// Removes the correction ref and takes its quantity back out of its product's stock at the
// cost of the moment, which stays unless the stock comes to nothing. A correction gone
// already is left alone.
void deleteStockCorrection(dbReference<Stock> ref);
