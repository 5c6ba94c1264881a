// The shop's own tables (model layer): the shop record Config (name, data version, backup
// bookkeeping, drawer balance), the saved grid column widths ColWidth, the program options
// Setting, the employees who log in with their rights, and the business hours BusinessTime.
// Config, Setting and BusinessTime hold one record each, read through the first record of a
// cursor and updated in place. Also the codes stored in these tables: grid numbers, drawer and
// display ports, receipt formats, the rights bits of the four employee masks.
#pragma once

#include <cstdint>

#include "table.h"

// --- Config ---

// The shop record; its absence marks a first run. Registered by the main program.
struct Config {
    int16_t version = 0;            // data version; the start-up data steps run every step above it
    char* regName = nullptr;        // the shop's name, on windows, printed lists and labels
    zenkaTDateTime lastBackupDate;  // day of the last daily backup, that day at 00:00
    bool everytime = false;         // back up after every saved sale ("每次銷售")
    bool everyday = false;          // back up at the first start of each day ("每日")
    int16_t lastBackup = 0;         // slot the next daily backup writes
    int16_t totalBackup = 0;        // daily slots kept; lastBackup runs modulo it
    int16_t lastSaleBackup = 0;     // slot the next per-sale backup writes
    int16_t totalSaleBackup = 0;    // per-sale slots kept
    double cash = 0;                // running cash-drawer balance
    zenkaTDateTime createDate;      // stored, read by nothing
    char* path = nullptr;  // folder of the daily backups; empty = daily/ under the program folder
    KORVEL_RECORD;
};

// The data version the first run writes, and the one the start-up data steps bring every
// database up to.
constexpr int16_t firstRunDataVersion = 10;
constexpr int16_t currentDataVersion = 39;

// A backup file is backupFileStem, the slot number and backupFileExtension ("Korvel3.zkb");
// daily backups go to dailyBackupFolder under the program folder when Config.path is empty or
// missing.
constexpr const char* backupFileStem = "Korvel";
constexpr const char* backupFileExtension = ".zkb";
constexpr const char* dailyBackupFolder = "daily";

// --- ColWidth ---

// One saved column width of one of the program's grids. A window with a saved grid selects
// "type=" its grid number when created: existing rows set the widths, otherwise it inserts one
// row per column with the design width; it writes the widths back when it closes.
struct ColWidth {
    int8_t type = 0;    // grid number (ColWidthGrid)
    int8_t col = 0;     // column index in the grid (on gridSaleLines see there)
    int16_t width = 0;  // in pixels
    KORVEL_RECORD;
};

// Grid numbers, ColWidth.type.
enum ColWidthGrid : int8_t {
    // Shared by the sale-line grids of the sale, return, delivery and quotation windows, which
    // use the column index itself (their column 0 is the hidden record column), and the tables
    // of the A4 receipt and quotation layouts, which use column index + 1 and skip col 0.
    gridSaleLines = 0,
    gridSaleList = 1,  // sales list, sales price list (reads only), quotation list
    gridPurchaseOrder = 2,
    gridPurchaseOrderList = 3,
    gridStockList = 4,
    gridCustomerList = 5,
    gridSupplierList = 6,
    gridProductList = 7,
    gridEmployeeList = 8,
    gridExpenseList = 9,
    gridDeliveryList = 10,
    gridCashList = 11,
    gridDeliverySetup = 12,  // delivery-note layout table; column index + 1, col 0 skipped
    gridSaleReturnList = 13,
    gridPOReceiptSetup = 14,  // purchase-order layout table; the column index itself
};

// --- Setting ---

// The program options, edited in the settings window. Registered by the settings window.
struct Setting {
    // Document numbers: proposals of the next number; saving a document whose number is at
    // least the current value sets it to that number + 1.
    int32_t poID = 0;            // next purchase-order number ("採購編號:")
    int32_t soID = 0;            // next sale number ("銷售編號:")
    int32_t quotationID = 0;     // next quotation number ("報價編號:")
    int32_t deliveryID = 0;      // next delivery-note number ("送貨單編號:")
    bool useDeliveryID = false;  // a sale with a delivery note takes the note's number
    int32_t deliveryDay = 0;     // default days from sale to delivery

    // Devices.
    int8_t cashier_port = 0;      // cash-drawer connection (DrawerPort)
    int32_t cashPrinter = 0;      // printer-list index of the drawer printer for drawerUsbDefault
    char* cashPrinterName = const_cast<char*>("");  // that printer by its name; empty in
                                                    // files of older releases, which name
                                                    // it by cashPrinter alone
    int8_t display_port = 0;      // pole display connection (DisplayPort)
    bool displayDrawer = false;   // the sale screen shows the drawer button
    bool saveOpenDrawer = false;  // the drawer opens after the sale is saved, not at payment
    bool useReader = false;       // the sale screen can read lines from the stock-take reader

    // Receipts.
    bool printReceipt = false;  // print a receipt when a sale is saved
    int8_t receiptType = 0;     // the sale screen's starting receipt format (ReceiptType)
    int8_t printCount = 0;      // copies of an automatic receipt

    // Sales and purchases.
    bool inPO = false;               // a new purchase line is received in full at once
    int8_t dec_len = 0;              // decimals of money amounts, 0 to maxDecimalLength
    int8_t priceDisplay = 0;         // unit price shown on sale lines (PriceDisplay)
    bool displayBarcode = false;     // sale and purchase grids and prints show the barcode
    bool allowNegative = false;      // stock may go below zero
    bool allowNegativeSale = false;  // sale lines may have negative quantities
    bool poNegative = false;         // purchase lines may have negative quantities
    bool displayCost = false;        // sale and stock-correction screens show the cost
    bool allowSamePID = false;       // two products may share a code
    bool jumpCustomer = false;       // Enter in the empty barcode field moves to the customer
    bool saleDate = false;           // the sale date can be changed on the sale screen
    bool showSI = false;             // the sale line dialog opens after each barcode
    bool inputPrice = false;         // a product needs a purchase and a sale price to be created
    bool enterCustomer = false;      // a sale needs a customer or a remark to be saved
    int8_t discountWarn = 0;         // a sale line discounted above this percentage shows yellow
    float discountRate = 0;          // fixed sale discount percentage

    // Look.
    char* productUnit = nullptr;     // caption of a product's unit in windows and prints
    char* productID = nullptr;       // caption of a product's code in windows and prints
    bool showFirstCategory = false;  // the product list opens on the first category
    int32_t mainColor = 0;           // main window colour, a Windows colour value 0x00BBGGRR
    int8_t skin = 0;  // window skin; nothing reads it, the settings window writes settingNoSkin
    dbArray<signed char> productFont;  // LOGFONTA of the product list; empty = none

    // Stored and initialised, used by nothing.
    char* id = const_cast<char*>("");
    char* email = const_cast<char*>("");
    char* password = const_cast<char*>("");
    KORVEL_RECORD;
};

// Cash-drawer connections, Setting.cashier_port: the drawer codes of the drawer opener.
enum DrawerPort : int8_t {
    drawerNone = 0,         // "沒有"
    drawerCom1 = 1,         // drawerCom1 + n - 1 is "COMn", n = 1 to 8: a serial port
    drawerPrinterCom1 = 9,  // drawerPrinterCom1 + n - 1 is "列印機 COMn", n = 1 to 4
    drawerLpt1 = 13,        // "LPT1"
    drawerPciCard = 14,     // "PCI Card"
    drawerUsbDefault = 15,  // "USB Default": a raw job to the printer Setting.cashPrinter
};
constexpr int drawerSerialPorts = 8;
constexpr int drawerPrinterPorts = 4;

// Pole display connections, Setting.display_port.
enum DisplayPort : int8_t {
    displayNone = 0,  // "沒有"
    displayCom1 = 1,  // displayCom1 + n - 1 is "COMn", n = 1 to 8
};
constexpr int displaySerialPorts = 8;

// Receipt formats, Setting.receiptType and the sale screen's receipt choice.
enum ReceiptType : int8_t {
    receiptRoll = 0,   // roll-paper POS printer, 80 mm
    receiptA4 = 1,     // A4 page
    receiptExcel = 2,  // Excel template
    // "珠寶格式": offered by the sale screen, printed by no layout; the settings window stores
    // it when none of the other three is chosen.
    receiptJewellery = 3,
};

// Unit price shown on sale lines, Setting.priceDisplay.
enum PriceDisplay : int8_t {
    priceDisplayList = 0,        // "原價", the list price
    priceDisplayDiscounted = 1,  // "折扣價", the price charged
};

// Setting.dec_len runs from 0 to this.
constexpr int8_t maxDecimalLength = 2;

// Setting.skin of no skin: the byte 255, all bits set.
constexpr int8_t settingNoSkin = -1;

// Setting.mainColor of a new database: red 0, green 128, blue 128.
constexpr int32_t defaultMainColor = 0x808000;

// Document numbers of a new database: year × documentNumberYearFactor + the kind's first
// number, so a shop started in 2026 sells from 202630001.
constexpr int32_t documentNumberYearFactor = 100000;
constexpr int32_t firstPurchaseOrderNumber = 10001;
constexpr int32_t firstQuotationNumber = 20001;
constexpr int32_t firstSaleNumber = 30001;
constexpr int32_t firstDeliveryNumber = 70001;
constexpr int32_t firstDocumentNumber(int year, int32_t first) {
    return year * documentNumberYearFactor + first;
}

// --- Employee ---

// An employee who logs in by number and password or by login barcode. Never removed while a
// stock correction, sale or cash movement refers to it; removed withdraws it instead.
struct Employee {
    int32_t id = 0;  // employee number, the login number; a new employee gets the highest + 1
    char* password = nullptr;  // at least minEmployeePasswordLength characters
    char* barcode = nullptr;   // login barcode, unique
    char* name = nullptr;
    char* hkid = nullptr;  // identity card number
    char* telephone = nullptr;
    char* address = nullptr;       // several lines
    char* remark = nullptr;        // several lines
    int32_t permission = 0;        // main-menu rights (menuRight)
    int32_t addPermission = 0;     // rights to add records (addRight)
    int32_t updatePermission = 0;  // rights to change records (updateRight)
    int32_t deletePermission = 0;  // rights to delete or void records (deleteRight)
    bool productCost = false;      // may see product costs
    int8_t commission = 0;         // percentage of the employee's sales amount
    bool removed = false;          // withdrawn: may no longer log in
    KORVEL_RECORD;
};

constexpr int minEmployeePasswordLength = 4;

// Rights bits of the four masks; bit i has the value 1 << i and is item i of the employee
// card's check list of that mask.

// Employee.permission: bit i enables main-menu action i at login.
namespace menuRight {
constexpr int32_t login = 1 << 0;  // may log in
constexpr int32_t sell = 1 << 1;
constexpr int32_t salesRecords = 1 << 2;
constexpr int32_t purchases = 1 << 3;
constexpr int32_t stockCorrections = 1 << 4;
constexpr int32_t customers = 1 << 5;
constexpr int32_t suppliers = 1 << 6;
constexpr int32_t products = 1 << 7;
constexpr int32_t employees = 1 << 8;
constexpr int32_t reports = 1 << 9;
constexpr int32_t settings = 1 << 10;
constexpr int32_t expenses = 1 << 11;
constexpr int32_t cash = 1 << 12;
constexpr int32_t salesBrief = 1 << 13;  // no menu action; the sale screen tests it
constexpr int32_t deliveries = 1 << 14;
constexpr int32_t returns = 1 << 15;
constexpr int32_t quotations = 1 << 16;
constexpr int count = 17;
}  // namespace menuRight

// Employee.addPermission: the add actions of the list windows.
namespace addRight {
constexpr int32_t salesRecords = 1 << 0;
constexpr int32_t purchases = 1 << 1;
constexpr int32_t stockCorrections = 1 << 2;
constexpr int32_t customers = 1 << 3;
constexpr int32_t suppliers = 1 << 4;
constexpr int32_t products = 1 << 5;
constexpr int32_t employees = 1 << 6;
constexpr int32_t expenses = 1 << 7;
constexpr int32_t cash = 1 << 8;
constexpr int32_t returns = 1 << 9;
constexpr int32_t quotations = 1 << 10;
constexpr int count = 11;
}  // namespace addRight

// Employee.updatePermission: the change actions of the list windows.
namespace updateRight {
constexpr int32_t purchases = 1 << 0;
constexpr int32_t customers = 1 << 1;
constexpr int32_t suppliers = 1 << 2;
constexpr int32_t products = 1 << 3;
constexpr int32_t employees = 1 << 4;
constexpr int32_t expenses = 1 << 5;
constexpr int32_t cash = 1 << 6;
constexpr int32_t productCost = 1 << 7;
constexpr int32_t deliveries = 1 << 8;
constexpr int32_t returns = 1 << 9;
constexpr int32_t quotations = 1 << 10;
constexpr int count = 11;
}  // namespace updateRight

// Employee.deletePermission: the delete and void actions; the same items as addPermission.
namespace deleteRight {
constexpr int32_t salesRecords = 1 << 0;
constexpr int32_t purchases = 1 << 1;
constexpr int32_t stockCorrections = 1 << 2;
constexpr int32_t customers = 1 << 3;
constexpr int32_t suppliers = 1 << 4;
constexpr int32_t products = 1 << 5;
constexpr int32_t employees = 1 << 6;
constexpr int32_t expenses = 1 << 7;
constexpr int32_t cash = 1 << 8;
constexpr int32_t returns = 1 << 9;
constexpr int32_t quotations = 1 << 10;
constexpr int count = 11;
}  // namespace deleteRight

// --- BusinessTime ---

// The business day, proposed and saved by the sales brief; only the times of day count.
// Without a record the day runs from 00:00 to 23:59.
struct BusinessTime {
    zenkaTDateTime from;  // opening time
    zenkaTDateTime to;    // closing time; earlier than from = the day ends after midnight
    KORVEL_RECORD;
};
