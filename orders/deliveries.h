// Delivery notes as stored records (orders layer, no windows): the number look-up and the
// completion of a delivery, which the delivery list runs after its window and the books'
// checks drive on their own. Nothing here commits or opens the drawer: completing a delivery
// moves the drawer balance without opening the drawer, and the caller commits the note and
// the balance together.
#pragma once

#include "model.h"
#include "typedcursor.h"

#include <cstdint>

// True when a delivery other than except carries number (a bound value).
bool deliveryNumberTaken(int32_t number, dbReference<Delivery> except = dbReference<Delivery>());

// The drawer's share of completing delivery: its stored balance when its category is a cash
// category, else nothing.
double deliveryCompletionShare(const Delivery& delivery);

// True when delivery's sale stands: its so names a live sale that is not voided. Only such a
// note is completed: a voided sale's balance is never collected, and a note whose sale is
// gone (a link broken in an old file, or an id now held by a record of another table) has no
// sale left to take its balance for.
bool deliverySaleStands(const Delivery& delivery);

// Completes the stored delivery ref at when: writes the completion date only, and adds the
// stored balance (Delivery.cash, not what a window shows) to Config.cash for a cash category.
// A delivery already completed, one whose sale does not stand, or a ref that names no
// delivery, is left alone. Returns the amount added to the drawer balance.
double completeDelivery(dbReference<Delivery> ref, const zenkaTDateTime& when);
