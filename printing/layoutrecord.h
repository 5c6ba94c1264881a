// Saving a layout window's record when the window closes (printing layer): the first record
// the cursor selected takes the window's layout and is updated, or, when the selection is
// empty, a fresh record takes it and is inserted. Include after the engine's headers.
#pragma once

#include "typed.h"
#include "typedcursor.h"

// store(record, fresh) writes the controls (and the logo) into record; fresh tells a new
// record from the stored one. Nothing is committed.
template <class T, class Store>
void saveFirstLayoutRecord(dbCursor<T>& cursor, bool found, Store store) {
    if (found) {
        store(*cursor.first(), false);
        cursor.update();
        return;
    }
    T fresh;
    store(fresh, true);
    insert(fresh);
}
