// The modules that register the shop's tables (model layer), one register and unregister pair
// each, named after the windows that keep the tables. Each group file defines the pairs of its
// tables; registerModelTables runs them all in this order.
#pragma once

void registerConfigTables();  // Config, ColWidth (the main program)
void unregisterConfigTables();
void registerSaleTables();  // SaleOrderCategory, SaleOrder, PackageItem, Package
void unregisterSaleTables();
void registerProductTables();  // ProductCategory, Unit, Discount, Product
void unregisterProductTables();
void registerSupplierTables();  // SupplierCategory, Supplier
void unregisterSupplierTables();
void registerCustomerTables();  // CustomerCategory, Customer
void unregisterCustomerTables();
void registerPurchaseItemTable();  // PurchaseItem
void unregisterPurchaseItemTable();
void registerSaleItemTables();  // SaleItem, QuotationItem
void unregisterSaleItemTables();
void registerPurchaseOrderTables();  // PurchaseOrderCategory, PurchaseOrder
void unregisterPurchaseOrderTables();
void registerSettingTable();  // Setting
void unregisterSettingTable();
void registerEmployeeTable();  // Employee
void unregisterEmployeeTable();
void registerStockTable();  // Stock
void unregisterStockTable();
void registerBusinessTimeTable();  // BusinessTime
void unregisterBusinessTimeTable();
void registerReceiptSetupTable();  // ReceiptSetup
void unregisterReceiptSetupTable();
void registerPOSReceiptSetupTable();  // POSReceiptSetup
void unregisterPOSReceiptSetupTable();
void registerExpenseTables();  // ExpenseCategory, Expense
void unregisterExpenseTables();
void registerCashTable();  // Cash
void unregisterCashTable();
void registerDeliverySetupTable();  // DeliverySetup
void unregisterDeliverySetupTable();
void registerDeliveryTables();  // Delivery, DeliveryCategory, DeliveryPeriod
void unregisterDeliveryTables();
void registerSaleReturnTables();  // SaleReturn, ReturnItem
void unregisterSaleReturnTables();
void registerExcelFormatTable();  // ExcelFormat
void unregisterExcelFormatTable();
void registerPackageDiscountTables();  // DiscountItem, PackageDiscount
void unregisterPackageDiscountTables();
void registerPOReceiptSetupTable();  // POReceiptSetup
void unregisterPOReceiptSetupTable();
void registerQuotationTable();  // Quotation
void unregisterQuotationTable();
void registerQuotationSetupTable();  // QuotationSetup
void unregisterQuotationSetupTable();
void registerHttpTable();  // Http
void unregisterHttpTable();
void registerStockTakeTable();  // StockTake
void unregisterStockTakeTable();
void registerZenkaTable();  // Zenka; then apiBaseUrl and imageBaseUrl
void unregisterZenkaTable();

// Every module above, in that order; unregisterModelTables in reverse. Both run by themselves
// at program start and exit (registration.cpp); calling them again only counts.
void registerModelTables();
void unregisterModelTables();
