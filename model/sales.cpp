// Sales tables: descriptors in stored column order and their modules (model layer).
#include "sales.h"

#include "modules.h"

// Four columns, ratio last.
dbFieldDescriptor* SaleOrderCategory::describeFields(size_t base) {
    return dbFieldRing({
        KORVEL_FIELD(SaleOrderCategory, name),
        KORVEL_FIELD(SaleOrderCategory, payMethod),
        KORVEL_FIELD(SaleOrderCategory, cash),
        KORVEL_FIELD(SaleOrderCategory, ratio),
    });
}

// As with PurchaseOrder, id is hashed and transDate indexed. delivery is the only field in these
// files given dbOwner and a second name, "so".
dbFieldDescriptor* SaleOrder::describeFields(size_t base) {
    return dbFieldRing({
        KORVEL_FIELD(SaleOrder, id, dbHashed),
        KORVEL_FIELD(SaleOrder, transDate, dbIndexed),
        KORVEL_FIELD(SaleOrder, customer),
        KORVEL_FIELD(SaleOrder, saleItems),
        KORVEL_FIELD(SaleOrder, remark),
        KORVEL_FIELD(SaleOrder, category),
        KORVEL_FIELD(SaleOrder, employee),
        KORVEL_FIELD(SaleOrder, discount),
        KORVEL_FIELD(SaleOrder, receive),
        KORVEL_FIELD(SaleOrder, cancel),
        KORVEL_FIELD(SaleOrder, delivery, dbOwner, "so"),
        KORVEL_FIELD(SaleOrder, name),
        KORVEL_FIELD(SaleOrder, markNotTaken),
    });
}

// averagePrice is the first column and checked the last.
dbFieldDescriptor* SaleItem::describeFields(size_t base) {
    return dbFieldRing({
        KORVEL_FIELD(SaleItem, averagePrice),
        KORVEL_FIELD(SaleItem, price),
        KORVEL_FIELD(SaleItem, quantity),
        KORVEL_FIELD(SaleItem, product),
        KORVEL_FIELD(SaleItem, checked),
    });
}

// Same columns as SaleItem, in the same order, minus averagePrice and checked.
dbFieldDescriptor* QuotationItem::describeFields(size_t base) {
    return dbFieldRing({
        KORVEL_FIELD(QuotationItem, price),
        KORVEL_FIELD(QuotationItem, quantity),
        KORVEL_FIELD(QuotationItem, product),
    });
}

dbFieldDescriptor* Package::describeFields(size_t base) {
    return dbFieldRing({
        KORVEL_FIELD(Package, name),
        KORVEL_FIELD(Package, items),
    });
}

dbFieldDescriptor* PackageItem::describeFields(size_t base) {
    return dbFieldRing({
        KORVEL_FIELD(PackageItem, id),
        KORVEL_FIELD(PackageItem, price),
        KORVEL_FIELD(PackageItem, quantity),
    });
}

KORVEL_DEFINE_TABLE(SaleOrderCategory);
KORVEL_DEFINE_TABLE(SaleOrder);
KORVEL_DEFINE_TABLE(PackageItem);
KORVEL_DEFINE_TABLE(Package);
KORVEL_DEFINE_TABLE(SaleItem);
KORVEL_DEFINE_TABLE(QuotationItem);

namespace {
// The sale module is registered 2nd, right after the config tables and before productModule (3rd).
constinit dbTableModule<SaleOrderCategory, SaleOrder, PackageItem, Package> saleModule;
// The sale item module is registered 7th, after productModule (3rd), whose Product SaleItem and
// QuotationItem refer to, and after saleModule (2nd).
constinit dbTableModule<SaleItem, QuotationItem> saleItemModule;
}  // namespace

void registerSaleTables() { saleModule.initialize(); }
void unregisterSaleTables() { saleModule.finalize(); }

void registerSaleItemTables() { saleItemModule.initialize(); }
void unregisterSaleItemTables() { saleItemModule.finalize(); }
