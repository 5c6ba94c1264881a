// The shop's 43 tables by name (model layer). Every record class is declared here first, with
// where the engine finds its table descriptor, so that any table can describe a reference to
// any other (and the two sides of an inverse pair to each other) without including the other's
// header; the descriptors themselves live in the group files (table.h, KORVEL_DEFINE_TABLE).
#pragma once

#include "descriptor.h"

// The stamp of a date column that holds no date: what every date member of a new record holds
// (zenkaTDateTime's default). Delivery notes mark their open dates otherwise (documents.h).
constexpr double noDateStamp = -1.0;

// Declares record class T and that its table descriptor is held by the model's slot for T,
// constructed when T's module registers its tables and destroyed when it unregisters them.
// Only the slot's address is taken before then, which is all a reference to T needs.
#define KORVEL_DECLARE_TABLE(T)                 \
    struct T;                                   \
    template <>                                 \
    struct dbTableOf<T> {                       \
        static dbTableDescriptor* descriptor(); \
        static void construct();                \
        static void destroy();                  \
        static bool isRegistered();             \
    }

// Shop, settings and employees (shop.h)
KORVEL_DECLARE_TABLE(Config);
KORVEL_DECLARE_TABLE(ColWidth);
KORVEL_DECLARE_TABLE(Setting);
KORVEL_DECLARE_TABLE(Employee);
KORVEL_DECLARE_TABLE(BusinessTime);
// Sales (sales.h)
KORVEL_DECLARE_TABLE(SaleOrderCategory);
KORVEL_DECLARE_TABLE(SaleOrder);
KORVEL_DECLARE_TABLE(PackageItem);
KORVEL_DECLARE_TABLE(Package);
KORVEL_DECLARE_TABLE(SaleItem);
KORVEL_DECLARE_TABLE(QuotationItem);
// Products and stock (products.h)
KORVEL_DECLARE_TABLE(ProductCategory);
KORVEL_DECLARE_TABLE(Unit);
KORVEL_DECLARE_TABLE(Discount);
KORVEL_DECLARE_TABLE(Product);
KORVEL_DECLARE_TABLE(Stock);
KORVEL_DECLARE_TABLE(StockTake);
KORVEL_DECLARE_TABLE(DiscountItem);
KORVEL_DECLARE_TABLE(PackageDiscount);
// Purchases, suppliers and customers (purchasing.h)
KORVEL_DECLARE_TABLE(SupplierCategory);
KORVEL_DECLARE_TABLE(Supplier);
KORVEL_DECLARE_TABLE(CustomerCategory);
KORVEL_DECLARE_TABLE(Customer);
KORVEL_DECLARE_TABLE(PurchaseItem);
KORVEL_DECLARE_TABLE(PurchaseOrderCategory);
KORVEL_DECLARE_TABLE(PurchaseOrder);
// Deliveries, returns, quotations, expenses and cash (documents.h)
KORVEL_DECLARE_TABLE(ExpenseCategory);
KORVEL_DECLARE_TABLE(Expense);
KORVEL_DECLARE_TABLE(Cash);
KORVEL_DECLARE_TABLE(Delivery);
KORVEL_DECLARE_TABLE(DeliveryCategory);
KORVEL_DECLARE_TABLE(DeliveryPeriod);
KORVEL_DECLARE_TABLE(SaleReturn);
KORVEL_DECLARE_TABLE(ReturnItem);
KORVEL_DECLARE_TABLE(Quotation);
// Printed-document layouts (layouts.h)
KORVEL_DECLARE_TABLE(ReceiptSetup);
KORVEL_DECLARE_TABLE(POSReceiptSetup);
KORVEL_DECLARE_TABLE(POReceiptSetup);
KORVEL_DECLARE_TABLE(DeliverySetup);
KORVEL_DECLARE_TABLE(QuotationSetup);
KORVEL_DECLARE_TABLE(ExcelFormat);
// Online services (online.h)
KORVEL_DECLARE_TABLE(Http);
KORVEL_DECLARE_TABLE(Zenka);
