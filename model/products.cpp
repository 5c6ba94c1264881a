// Product and stock tables: descriptors and their modules (model layer).
#include "products.h"

#include "modules.h"

dbFieldDescriptor* ProductCategory::describeFields(size_t base) {
    return dbFieldRing(
        {KORVEL_FIELD(ProductCategory, name), KORVEL_FIELD(ProductCategory, initString),
         KORVEL_FIELD(ProductCategory, count), KORVEL_FIELD(ProductCategory, catrid)});
}

dbFieldDescriptor* Unit::describeFields(size_t base) {
    return dbFieldRing({KORVEL_FIELD(Unit, name)});
}

dbFieldDescriptor* Discount::describeFields(size_t base) {
    return dbFieldRing({KORVEL_FIELD(Discount, quantity), KORVEL_FIELD(Discount, price)});
}

// Only id and barcode are hashed. The ring order, not the struct order, sets the columns: minPrice
// is declared after salePrice but stored after commission, so moving a member in the struct
// changes nothing on disk, while moving an entry here does.
dbFieldDescriptor* Product::describeFields(size_t base) {
    return dbFieldRing(
        {KORVEL_FIELD(Product, id, dbHashed),  KORVEL_FIELD(Product, barcode, dbHashed),
         KORVEL_FIELD(Product, name),          KORVEL_FIELD(Product, description),
         KORVEL_FIELD(Product, purchasePrice), KORVEL_FIELD(Product, salePrice),
         KORVEL_FIELD(Product, category),      KORVEL_FIELD(Product, unit),
         KORVEL_FIELD(Product, averagePrice),  KORVEL_FIELD(Product, totalQuantity),
         KORVEL_FIELD(Product, bound),         KORVEL_FIELD(Product, initStock),
         KORVEL_FIELD(Product, discounts),     KORVEL_FIELD(Product, commission),
         KORVEL_FIELD(Product, minPrice),      KORVEL_FIELD(Product, canSale),
         KORVEL_FIELD(Product, remark),        KORVEL_FIELD(Product, price1),
         KORVEL_FIELD(Product, price2),        KORVEL_FIELD(Product, price3),
         KORVEL_FIELD(Product, saleDate),      KORVEL_FIELD(Product, poDate)});
}

// No Stock column carries dbHashed or dbIndexed, unlike PurchaseOrder.transDate.
dbFieldDescriptor* Stock::describeFields(size_t base) {
    return dbFieldRing({KORVEL_FIELD(Stock, transDate), KORVEL_FIELD(Stock, product),
                        KORVEL_FIELD(Stock, averagePrice), KORVEL_FIELD(Stock, quantity),
                        KORVEL_FIELD(Stock, remark), KORVEL_FIELD(Stock, employee)});
}

dbFieldDescriptor* StockTake::describeFields(size_t base) {
    return dbFieldRing({KORVEL_FIELD(StockTake, barcode), KORVEL_FIELD(StockTake, quantity)});
}

dbFieldDescriptor* DiscountItem::describeFields(size_t base) {
    return dbFieldRing({KORVEL_FIELD(DiscountItem, category), KORVEL_FIELD(DiscountItem, product),
                        KORVEL_FIELD(DiscountItem, price), KORVEL_FIELD(DiscountItem, quantity)});
}

// PackageDiscount.id has no dbHashed flag, unlike Product.id and Supplier.id.
dbFieldDescriptor* PackageDiscount::describeFields(size_t base) {
    return dbFieldRing({KORVEL_FIELD(PackageDiscount, id), KORVEL_FIELD(PackageDiscount, name),
                        KORVEL_FIELD(PackageDiscount, items)});
}

// Each of the eight tables defined here appears in exactly one of the four modules below.
KORVEL_DEFINE_TABLE(ProductCategory);
KORVEL_DEFINE_TABLE(Unit);
KORVEL_DEFINE_TABLE(Discount);
KORVEL_DEFINE_TABLE(Product);
KORVEL_DEFINE_TABLE(Stock);
KORVEL_DEFINE_TABLE(StockTake);
KORVEL_DEFINE_TABLE(DiscountItem);
KORVEL_DEFINE_TABLE(PackageDiscount);

namespace {
// The category, unit and discount tables come first in this module, ahead of Product, whose
// category, unit and discounts refer to them.
constinit dbTableModule<ProductCategory, Unit, Discount, Product> productModule;
// Stock refers to Employee; registerEmployeeTable runs 10th and this module 11th.
constinit dbTableModule<Stock> stockModule;
// DiscountItem precedes PackageDiscount, whose items refer to it. The module is registered 21st,
// well after productModule (3rd), whose ProductCategory and Product DiscountItem refers to.
constinit dbTableModule<DiscountItem, PackageDiscount> packageDiscountModule;
constinit dbTableModule<StockTake> stockTakeModule;
}  // namespace

void registerProductTables() { productModule.initialize(); }
void unregisterProductTables() { productModule.finalize(); }
void registerStockTable() { stockModule.initialize(); }
void unregisterStockTable() { stockModule.finalize(); }
void registerPackageDiscountTables() { packageDiscountModule.initialize(); }
void unregisterPackageDiscountTables() { packageDiscountModule.finalize(); }
void registerStockTakeTable() { stockTakeModule.initialize(); }
void unregisterStockTakeTable() { stockTakeModule.finalize(); }
