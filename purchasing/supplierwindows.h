// Where the order editor reaches the supplier windows (purchasing): the supplier list as a
// picker and the supplier card for a new supplier. Each is an installable function, so that
// tests of the editor can answer for those windows; by default they are the supplier list
// and card of supplierlistform.h.
#pragma once

// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"

#include <functional>

class QWidget;

// Shows the supplier list as a picker over owner and returns the supplier chosen; null when
// none was.
using SupplierPicker = std::function<dbReference<Supplier>(QWidget* owner)>;
// Shows the supplier card for a new supplier over owner, as long as the user saves a code
// that a supplier already has ("供應商編號已存在") or data the card refuses, and stores it:
// the Supplier inserted (no default categories) and its supplier category's count advanced,
// in the open transaction, not committed. Returns the new supplier; null when the user gave
// up.
using NewSupplierCard = std::function<dbReference<Supplier>(QWidget* owner)>;

// The installed functions; an empty one puts back the default, the supplier windows.
void setSupplierPicker(SupplierPicker picker);
void setNewSupplierCard(NewSupplierCard card);

dbReference<Supplier> pickSupplier(QWidget* owner);
dbReference<Supplier> addSupplierByCard(QWidget* owner);
