// Purchase, supplier and customer tables: descriptors and their modules (model layer).
#include "purchasing.h"

#include "modules.h"

dbFieldDescriptor* SupplierCategory::describeFields(size_t base) {
    return dbFieldRing({KORVEL_FIELD(SupplierCategory, name),
                        KORVEL_FIELD(SupplierCategory, initString),
                        KORVEL_FIELD(SupplierCategory, count)});
}

// Only id is hashed. Fifteen columns; category and poCategory are the last two.
dbFieldDescriptor* Supplier::describeFields(size_t base) {
    return dbFieldRing({KORVEL_FIELD(Supplier, id, dbHashed), KORVEL_FIELD(Supplier, name),
                        KORVEL_FIELD(Supplier, address1), KORVEL_FIELD(Supplier, address2),
                        KORVEL_FIELD(Supplier, address3), KORVEL_FIELD(Supplier, address4),
                        KORVEL_FIELD(Supplier, person), KORVEL_FIELD(Supplier, telephone),
                        KORVEL_FIELD(Supplier, fax), KORVEL_FIELD(Supplier, email),
                        KORVEL_FIELD(Supplier, website), KORVEL_FIELD(Supplier, remark),
                        KORVEL_FIELD(Supplier, removed), KORVEL_FIELD(Supplier, category),
                        KORVEL_FIELD(Supplier, poCategory)});
}

dbFieldDescriptor* CustomerCategory::describeFields(size_t base) {
    return dbFieldRing(
        {KORVEL_FIELD(CustomerCategory, name), KORVEL_FIELD(CustomerCategory, initString),
         KORVEL_FIELD(CustomerCategory, count), KORVEL_FIELD(CustomerCategory, discount),
         KORVEL_FIELD(CustomerCategory, expireDay)});
}

// mobile is declared right after telephone but stored last, after price. Columns follow this list,
// not the struct, so a new column belongs at the end of the ring.
dbFieldDescriptor* Customer::describeFields(size_t base) {
    return dbFieldRing({KORVEL_FIELD(Customer, id, dbHashed), KORVEL_FIELD(Customer, name),
                        KORVEL_FIELD(Customer, address1), KORVEL_FIELD(Customer, address2),
                        KORVEL_FIELD(Customer, address3), KORVEL_FIELD(Customer, address4),
                        KORVEL_FIELD(Customer, person), KORVEL_FIELD(Customer, telephone),
                        KORVEL_FIELD(Customer, fax), KORVEL_FIELD(Customer, email),
                        KORVEL_FIELD(Customer, website), KORVEL_FIELD(Customer, remark),
                        KORVEL_FIELD(Customer, removed), KORVEL_FIELD(Customer, category),
                        KORVEL_FIELD(Customer, expireDate), KORVEL_FIELD(Customer, mark),
                        KORVEL_FIELD(Customer, price), KORVEL_FIELD(Customer, mobile)});
}

// ordered, then the purged link's two fields, are stored last: they were added after the
// other columns, and a file written before gets them (as false and 0) when it is first opened
// by a program that may change it.
dbFieldDescriptor* PurchaseItem::describeFields(size_t base) {
    // The list starts with quantity (received), price and product, whereas the struct declares
    // ordered first. As with Customer.mobile, the stored position comes from this list.
    return dbFieldRing({KORVEL_FIELD(PurchaseItem, quantity), KORVEL_FIELD(PurchaseItem, price),
                        KORVEL_FIELD(PurchaseItem, product), KORVEL_FIELD(PurchaseItem, ordered),
                        KORVEL_FIELD(PurchaseItem, linkedToPurgedSale),
                        KORVEL_FIELD(PurchaseItem, saleLineCost)});
}

dbFieldDescriptor* PurchaseOrderCategory::describeFields(size_t base) {
    return dbFieldRing({KORVEL_FIELD(PurchaseOrderCategory, name),
                        KORVEL_FIELD(PurchaseOrderCategory, payMethod),
                        KORVEL_FIELD(PurchaseOrderCategory, cash)});
}

// The id is hashed and transDate is indexed. supplier, category and so carry no flag, unlike
// SaleOrder.delivery with its dbOwner.
dbFieldDescriptor* PurchaseOrder::describeFields(size_t base) {
    return dbFieldRing({KORVEL_FIELD(PurchaseOrder, id, dbHashed),
                        KORVEL_FIELD(PurchaseOrder, transDate, dbIndexed),
                        KORVEL_FIELD(PurchaseOrder, supplier),
                        KORVEL_FIELD(PurchaseOrder, purchaseItems),
                        KORVEL_FIELD(PurchaseOrder, remark), KORVEL_FIELD(PurchaseOrder, category),
                        KORVEL_FIELD(PurchaseOrder, cancel), KORVEL_FIELD(PurchaseOrder, so)});
}

KORVEL_DEFINE_TABLE(SupplierCategory);
KORVEL_DEFINE_TABLE(Supplier);
KORVEL_DEFINE_TABLE(CustomerCategory);
KORVEL_DEFINE_TABLE(Customer);
KORVEL_DEFINE_TABLE(PurchaseItem);
KORVEL_DEFINE_TABLE(PurchaseOrderCategory);
KORVEL_DEFINE_TABLE(PurchaseOrder);

namespace {
// The supplier module is registered 4th, and the purchase order module, which holds
// PurchaseOrderCategory referred to by Supplier.poCategory, is registered 8th.
constinit dbTableModule<SupplierCategory, Supplier> supplierModule;
constinit dbTableModule<CustomerCategory, Customer> customerModule;
// Registered 6th: after productModule (3rd), whose Product each line refers to, and before
// purchaseOrderModule (8th), whose orders hold the lines.
constinit dbTableModule<PurchaseItem> purchaseItemModule;
// PurchaseOrderCategory precedes PurchaseOrder, whose category refers to it.
constinit dbTableModule<PurchaseOrderCategory, PurchaseOrder> purchaseOrderModule;
}  // namespace

void registerSupplierTables() { supplierModule.initialize(); }
void unregisterSupplierTables() { supplierModule.finalize(); }
void registerCustomerTables() { customerModule.initialize(); }
void unregisterCustomerTables() { customerModule.finalize(); }
void registerPurchaseItemTable() { purchaseItemModule.initialize(); }
void unregisterPurchaseItemTable() { purchaseItemModule.finalize(); }
void registerPurchaseOrderTables() { purchaseOrderModule.initialize(); }
void unregisterPurchaseOrderTables() { purchaseOrderModule.finalize(); }
