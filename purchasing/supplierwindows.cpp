// The installable supplier windows of the order editor (see supplierwindows.h).
#include "supplierwindows.h"

#include <utility>

#include "supplierlistform.h"

namespace {

// A function-local static, so the picker exists from first use and keeps whatever was last
// installed; it starts empty, which makes pickSupplier fall back to the supplier list.
SupplierPicker& installedPicker() {
    static SupplierPicker picker;
    return picker;
}

NewSupplierCard& installedCard() {
    static NewSupplierCard card;
    return card;
}

}  // namespace

void setSupplierPicker(SupplierPicker picker) { installedPicker() = std::move(picker); }

void setNewSupplierCard(NewSupplierCard card) { installedCard() = std::move(card); }

// An empty installed function sends the call to the default window, so installing an empty one
// restores the supplier list or card.
dbReference<Supplier> pickSupplier(QWidget* owner) {
    return installedPicker() ? installedPicker()(owner) : pickSupplierFromList(owner);
}

dbReference<Supplier> addSupplierByCard(QWidget* owner) {
    return installedCard() ? installedCard()(owner) : newSupplierByCard(owner);
}
