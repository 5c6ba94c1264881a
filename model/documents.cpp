// Deliveries, returns, quotations, expenses and cash: descriptors and modules (model layer).
#include "documents.h"

#include "modules.h"

// The T-trees on Delivery.completeDate, SaleReturn.transDate and Cash.transDate serve the
// drawer's past balances, which read the documents dated after a moment; a file written
// before they were asked for gets them built at its next open.
dbFieldDescriptor* Delivery::describeFields(size_t base) {
    // Ten columns in declaration order. The so column passes no index flag (0) and names
    // "delivery", the inverse field SaleOrder.delivery, which the engine keeps in step with this
    // end. Only completeDate gets a T-tree: neither the note number nor the other two dates is
    // indexed.
    return dbFieldRing({KORVEL_FIELD(Delivery, id), KORVEL_FIELD(Delivery, transDate),
                        KORVEL_FIELD(Delivery, deposit), KORVEL_FIELD(Delivery, completeDate, dbIndexed),
                        KORVEL_FIELD(Delivery, cash), KORVEL_FIELD(Delivery, so, 0, "delivery"),
                        KORVEL_FIELD(Delivery, category), KORVEL_FIELD(Delivery, installDate),
                        KORVEL_FIELD(Delivery, remark), KORVEL_FIELD(Delivery, period)});
}

// Three columns, none indexed: the name, the payment text and the flag that sends a completed
// delivery's balance into the drawer.
dbFieldDescriptor* DeliveryCategory::describeFields(size_t base) {
    return dbFieldRing({KORVEL_FIELD(DeliveryCategory, name),
                        KORVEL_FIELD(DeliveryCategory, payMethod),
                        KORVEL_FIELD(DeliveryCategory, cash)});
}

dbFieldDescriptor* DeliveryPeriod::describeFields(size_t base) {
    return dbFieldRing({KORVEL_FIELD(DeliveryPeriod, name)});
}

dbFieldDescriptor* SaleReturn::describeFields(size_t base) {
    // Four columns. Unlike Delivery.so, neither returnItems nor so names an inverse here, so the
    // engine keeps neither link in step, and the lines of a removed return stay until the program
    // removes them.
    return dbFieldRing({KORVEL_FIELD(SaleReturn, transDate, dbIndexed), KORVEL_FIELD(SaleReturn, returnItems),
                        KORVEL_FIELD(SaleReturn, remark), KORVEL_FIELD(SaleReturn, so)});
}

dbFieldDescriptor* ReturnItem::describeFields(size_t base) {
    return dbFieldRing({KORVEL_FIELD(ReturnItem, averagePrice), KORVEL_FIELD(ReturnItem, price),
                        KORVEL_FIELD(ReturnItem, quantity), KORVEL_FIELD(ReturnItem, product)});
}

dbFieldDescriptor* Quotation::describeFields(size_t base) {
    // The hash index on id finds a quotation by its exact number. A hash keeps no order, so the
    // list's date ranges go through the T-tree on transDate instead. Ten columns.
    return dbFieldRing({KORVEL_FIELD(Quotation, id, dbHashed),
                        KORVEL_FIELD(Quotation, transDate, dbIndexed),
                        KORVEL_FIELD(Quotation, customer), KORVEL_FIELD(Quotation, items),
                        KORVEL_FIELD(Quotation, remark), KORVEL_FIELD(Quotation, category),
                        KORVEL_FIELD(Quotation, employee), KORVEL_FIELD(Quotation, discount),
                        KORVEL_FIELD(Quotation, cancel), KORVEL_FIELD(Quotation, name)});
}

dbFieldDescriptor* ExpenseCategory::describeFields(size_t base) {
    return dbFieldRing({KORVEL_FIELD(ExpenseCategory, name)});
}

dbFieldDescriptor* Expense::describeFields(size_t base) {
    return dbFieldRing({KORVEL_FIELD(Expense, id), KORVEL_FIELD(Expense, name),
                        KORVEL_FIELD(Expense, category), KORVEL_FIELD(Expense, cost),
                        KORVEL_FIELD(Expense, transDate, dbIndexed), KORVEL_FIELD(Expense, cash)});
}

dbFieldDescriptor* Cash::describeFields(size_t base) {
    return dbFieldRing({KORVEL_FIELD(Cash, employee), KORVEL_FIELD(Cash, transDate, dbIndexed),
                        KORVEL_FIELD(Cash, amount), KORVEL_FIELD(Cash, remark)});
}

KORVEL_DEFINE_TABLE(Delivery);
KORVEL_DEFINE_TABLE(DeliveryCategory);
KORVEL_DEFINE_TABLE(DeliveryPeriod);
KORVEL_DEFINE_TABLE(SaleReturn);
KORVEL_DEFINE_TABLE(ReturnItem);
KORVEL_DEFINE_TABLE(Quotation);
KORVEL_DEFINE_TABLE(ExpenseCategory);
KORVEL_DEFINE_TABLE(Expense);
KORVEL_DEFINE_TABLE(Cash);

namespace {
// constinit makes each module constant-initialized, so it already exists before any dynamic
// initializer runs, and a register call from another file's start-up code finds it ready. Tables
// that refer to each other share a module: an expense refers to its category, a delivery to its
// payment kind and time slot, and a return to its lines.
constinit dbTableModule<ExpenseCategory, Expense> expenseModule;
constinit dbTableModule<Cash> cashModule;
constinit dbTableModule<Delivery, DeliveryCategory, DeliveryPeriod> deliveryModule;
constinit dbTableModule<SaleReturn, ReturnItem> saleReturnModule;
constinit dbTableModule<Quotation> quotationModule;
}  // namespace

// Each pair initializes or finalizes one module and all of its tables at once;
// registerDeliveryTables, for example, brings in Delivery, DeliveryCategory and DeliveryPeriod
// together. Cash and Quotation each have a module of their own.
void registerExpenseTables() { expenseModule.initialize(); }
void unregisterExpenseTables() { expenseModule.finalize(); }
void registerCashTable() { cashModule.initialize(); }
void unregisterCashTable() { cashModule.finalize(); }
void registerDeliveryTables() { deliveryModule.initialize(); }
void unregisterDeliveryTables() { deliveryModule.finalize(); }
void registerSaleReturnTables() { saleReturnModule.initialize(); }
void unregisterSaleReturnTables() { saleReturnModule.finalize(); }
void registerQuotationTable() { quotationModule.initialize(); }
void unregisterQuotationTable() { quotationModule.finalize(); }
