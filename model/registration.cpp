// Registration of every table at program start (model layer): static initialisation, so that
// every table is known when the database is first opened and matched with its stored schema.
#include <iterator>

#include "modules.h"

namespace {

using Step = void (*)();
// Entry i here and entry i of unregistrations belong to the same module. Zenka comes last, so the
// service addresses are set only after every other table is registered.
constexpr Step registrations[] = {
    registerConfigTables,        registerSaleTables,           registerProductTables,
    registerSupplierTables,      registerCustomerTables,       registerPurchaseItemTable,
    registerSaleItemTables,      registerPurchaseOrderTables,  registerSettingTable,
    registerEmployeeTable,       registerStockTable,           registerBusinessTimeTable,
    registerReceiptSetupTable,   registerPOSReceiptSetupTable, registerExpenseTables,
    registerCashTable,           registerDeliverySetupTable,   registerDeliveryTables,
    registerSaleReturnTables,    registerExcelFormatTable,     registerPackageDiscountTables,
    registerPOReceiptSetupTable, registerQuotationTable,       registerQuotationSetupTable,
    registerHttpTable,           registerStockTakeTable,       registerZenkaTable,
};
// Kept in the same order as registrations rather than reversed; unregisterModelTables walks it
// backwards.
constexpr Step unregistrations[] = {
    unregisterConfigTables,        unregisterSaleTables,           unregisterProductTables,
    unregisterSupplierTables,      unregisterCustomerTables,       unregisterPurchaseItemTable,
    unregisterSaleItemTables,      unregisterPurchaseOrderTables,  unregisterSettingTable,
    unregisterEmployeeTable,       unregisterStockTable,           unregisterBusinessTimeTable,
    unregisterReceiptSetupTable,   unregisterPOSReceiptSetupTable, unregisterExpenseTables,
    unregisterCashTable,           unregisterDeliverySetupTable,   unregisterDeliveryTables,
    unregisterSaleReturnTables,    unregisterExcelFormatTable,     unregisterPackageDiscountTables,
    unregisterPOReceiptSetupTable, unregisterQuotationTable,       unregisterQuotationSetupTable,
    unregisterHttpTable,           unregisterStockTakeTable,       unregisterZenkaTable,
};
// This catches a step added to one array only; it does not check that the two arrays pair up.
static_assert(std::size(registrations) == std::size(unregistrations));

// The constructor runs during this file's dynamic initialisation. The constinit modules have
// constant initialisation, which in C++ finishes before any dynamic initialisation, so they are
// ready here.
struct StaticRegistration {
    StaticRegistration() { registerModelTables(); }
    ~StaticRegistration() { unregisterModelTables(); }
} staticRegistration;

}  // namespace

void registerModelTables() {
    for (Step step : registrations) step();
}

// Counting i down from the size and calling i - 1 keeps the unsigned index from wrapping. With 27
// entries, i = 27 calls unregisterZenkaTable first and i = 1 calls unregisterConfigTables last.
void unregisterModelTables() {
    for (size_t i = std::size(unregistrations); i > 0; i--) unregistrations[i - 1]();
}
