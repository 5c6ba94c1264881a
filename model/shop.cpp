// The shop's own tables: descriptors in stored column order and their modules (model layer).
#include "shop.h"

#include "modules.h"

// Lists the stored columns of the five shop tables: Config, ColWidth, Setting, Employee and
// BusinessTime. It also gives each table its descriptor slot and groups the tables into four
// modules, each with a register and an unregister function. Each describeFields hands dbFieldRing
// its columns in stored column order, which is part of the file format. Reordering, inserting or
// dropping an entry changes how existing databases are read. A module's register function must run
// before a database using its tables is opened.
dbFieldDescriptor* Config::describeFields(size_t base) {
    return dbFieldRing({
        KORVEL_FIELD(Config, version),
        KORVEL_FIELD(Config, regName),
        KORVEL_FIELD(Config, lastBackupDate),
        KORVEL_FIELD(Config, everytime),
        KORVEL_FIELD(Config, everyday),
        KORVEL_FIELD(Config, lastBackup),
        KORVEL_FIELD(Config, totalBackup),
        KORVEL_FIELD(Config, lastSaleBackup),
        KORVEL_FIELD(Config, totalSaleBackup),
        KORVEL_FIELD(Config, cash),
        KORVEL_FIELD(Config, createDate),
        KORVEL_FIELD(Config, path),
    });
}

dbFieldDescriptor* ColWidth::describeFields(size_t base) {
    return dbFieldRing({
        KORVEL_FIELD(ColWidth, type),
        KORVEL_FIELD(ColWidth, col),
        KORVEL_FIELD(ColWidth, width),
    });
}

dbFieldDescriptor* Setting::describeFields(size_t base) {
    // Stored order differs from the header's grouped member order, for example cashier_port comes
    // first and cashPrinterName last. Follow this list, not the header, when touching the file
    // layout.
    return dbFieldRing({
        KORVEL_FIELD(Setting, cashier_port),   KORVEL_FIELD(Setting, poID),
        KORVEL_FIELD(Setting, soID),           KORVEL_FIELD(Setting, printReceipt),
        KORVEL_FIELD(Setting, receiptType),    KORVEL_FIELD(Setting, display_port),
        KORVEL_FIELD(Setting, deliveryID),     KORVEL_FIELD(Setting, deliveryDay),
        KORVEL_FIELD(Setting, inPO),           KORVEL_FIELD(Setting, dec_len),
        KORVEL_FIELD(Setting, useDeliveryID),  KORVEL_FIELD(Setting, priceDisplay),
        KORVEL_FIELD(Setting, displayBarcode), KORVEL_FIELD(Setting, printCount),
        KORVEL_FIELD(Setting, allowNegative),  KORVEL_FIELD(Setting, displayCost),
        KORVEL_FIELD(Setting, allowSamePID),   KORVEL_FIELD(Setting, productUnit),
        KORVEL_FIELD(Setting, productID),      KORVEL_FIELD(Setting, jumpCustomer),
        KORVEL_FIELD(Setting, displayDrawer),  KORVEL_FIELD(Setting, showFirstCategory),
        KORVEL_FIELD(Setting, mainColor),      KORVEL_FIELD(Setting, allowNegativeSale),
        KORVEL_FIELD(Setting, skin),           KORVEL_FIELD(Setting, cashPrinter),
        KORVEL_FIELD(Setting, saleDate),       KORVEL_FIELD(Setting, showSI),
        KORVEL_FIELD(Setting, inputPrice),     KORVEL_FIELD(Setting, discountWarn),
        KORVEL_FIELD(Setting, discountRate),   KORVEL_FIELD(Setting, productFont),
        KORVEL_FIELD(Setting, useReader),      KORVEL_FIELD(Setting, poNegative),
        KORVEL_FIELD(Setting, saveOpenDrawer), KORVEL_FIELD(Setting, quotationID),
        KORVEL_FIELD(Setting, enterCustomer),  KORVEL_FIELD(Setting, id),
        KORVEL_FIELD(Setting, email),          KORVEL_FIELD(Setting, password),
        KORVEL_FIELD(Setting, cashPrinterName),
    });
}

dbFieldDescriptor* Employee::describeFields(size_t base) {
    // id is the only column in this file given an index flag, dbHashed, so records can be looked
    // up by employee number.
    return dbFieldRing({
        KORVEL_FIELD(Employee, id, dbHashed),
        KORVEL_FIELD(Employee, password),
        KORVEL_FIELD(Employee, barcode),
        KORVEL_FIELD(Employee, name),
        KORVEL_FIELD(Employee, hkid),
        KORVEL_FIELD(Employee, telephone),
        KORVEL_FIELD(Employee, address),
        KORVEL_FIELD(Employee, remark),
        KORVEL_FIELD(Employee, permission),
        KORVEL_FIELD(Employee, removed),
        KORVEL_FIELD(Employee, commission),
        KORVEL_FIELD(Employee, addPermission),
        KORVEL_FIELD(Employee, updatePermission),
        KORVEL_FIELD(Employee, deletePermission),
        KORVEL_FIELD(Employee, productCost),
    });
}

dbFieldDescriptor* BusinessTime::describeFields(size_t base) {
    return dbFieldRing({
        KORVEL_FIELD(BusinessTime, from),
        KORVEL_FIELD(BusinessTime, to),
    });
}

// Each line defines a constinit slot for the table, named by the class name, plus the dbTableOf
// functions tables.h declared for it.
KORVEL_DEFINE_TABLE(Config);
KORVEL_DEFINE_TABLE(ColWidth);
KORVEL_DEFINE_TABLE(Setting);
KORVEL_DEFINE_TABLE(Employee);
KORVEL_DEFINE_TABLE(BusinessTime);

namespace {
// Config and ColWidth share one module: Config is constructed first and ColWidth is destroyed
// first. A failure constructing ColWidth also destroys Config again.
constinit dbTableModule<Config, ColWidth> configModule;
constinit dbTableModule<Setting> settingModule;
constinit dbTableModule<Employee> employeeModule;
constinit dbTableModule<BusinessTime> businessTimeModule;
}  // namespace

// These calls are counted. A second register registers nothing, only the unregister balancing the
// first register removes the tables, and an unregister with no register does nothing.
void registerConfigTables() { configModule.initialize(); }
void unregisterConfigTables() { configModule.finalize(); }
void registerSettingTable() { settingModule.initialize(); }
void unregisterSettingTable() { settingModule.finalize(); }
void registerEmployeeTable() { employeeModule.initialize(); }
void unregisterEmployeeTable() { employeeModule.finalize(); }
void registerBusinessTimeTable() { businessTimeModule.initialize(); }
void unregisterBusinessTimeTable() { businessTimeModule.finalize(); }
