// The records of a new database (application shell).
#include "firstrun.h"

#include <QFileInfo>
#include <QString>

#include "datestamp.h"
#include "defaultlayouts.h"
#include "model.h"
#include "printoutput.h"
#include "typedcursor.h"
#include "ui/environment.h"

namespace {

// Daily and per-sale backup slots of a new database.
constexpr int16_t firstRunDailyBackups = 7;
constexpr int16_t firstRunSaleBackups = 1000;

constexpr int32_t firstRunDeliveryDays = 3;
constexpr const char* firstRunProductUnitCaption = "單位";
constexpr const char* firstRunProductCodeCaption = "編號";

// The purchase categories of a new database: a cash one and one paid by cheque.
constexpr const char* cashPurchaseName = "現金";
constexpr const char* cashPurchasePayMethod = "現金";
constexpr const char* payablePurchaseName = "應付";
constexpr const char* payablePurchasePayMethod = "支票";

void insertConfig(zenkaBuffer& texts) {
    Config c;
    c.version = firstRunDataVersion;
    c.regName = texts.add(firstRunShopName);
    // createDate keeps its "no date".
    c.lastBackupDate = currentDateTime();
    c.everytime = false;
    c.everyday = true;
    c.lastBackup = 0;
    c.totalBackup = firstRunDailyBackups;
    c.lastSaleBackup = 0;
    c.totalSaleBackup = firstRunSaleBackups;
    c.cash = 0.0;
    c.path = texts.add("");
    insert(c);
}

void insertSetting(zenkaBuffer& texts) {
    const int year = environment().today().year();
    Setting s;
    s.cashier_port = drawerNone;
    s.display_port = displayNone;
    s.poID = firstDocumentNumber(year, firstPurchaseOrderNumber);
    s.quotationID = firstDocumentNumber(year, firstQuotationNumber);
    s.soID = firstDocumentNumber(year, firstSaleNumber);
    s.deliveryID = firstDocumentNumber(year, firstDeliveryNumber);
    s.printReceipt = false;
    s.receiptType = receiptRoll;
    s.deliveryDay = firstRunDeliveryDays;
    s.inPO = true;
    s.useDeliveryID = false;
    s.dec_len = maxDecimalLength;
    s.priceDisplay = priceDisplayDiscounted;
    s.displayBarcode = false;
    s.printCount = 1;
    s.allowNegative = true;
    s.jumpCustomer = false;
    s.displayCost = true;
    s.allowSamePID = false;
    s.productUnit = texts.add(firstRunProductUnitCaption);
    s.productID = texts.add(firstRunProductCodeCaption);
    s.displayDrawer = true;
    s.showFirstCategory = false;
    s.mainColor = defaultMainColor;
    s.allowNegativeSale = false;
    s.skin = settingNoSkin;
    s.cashPrinter = 0;
    s.saleDate = false;
    s.showSI = false;
    s.inputPrice = false;
    s.discountWarn = 0;
    s.discountRate = 0.0f;
    fillLoginWindowFont(s.productFont);
    s.useReader = false;
    s.poNegative = false;
    s.saveOpenDrawer = false;
    s.enterCustomer = false;
    s.id = texts.add("");
    s.email = texts.add("");
    s.password = texts.add("");
    insert(s);
}

// The printer a new layout names, by its index and its name: the system's default, or none
// when the printer list cannot be read.
struct CurrentPrinter {
    int32_t index = -1;
    std::string name;
};
CurrentPrinter currentPrinter() {
    try {
        CurrentPrinter printer;
        printer.index = pagePrinter().defaultPrinterIndex();
        const QStringList names = printer.index < 0 ? QStringList() : pagePrinter().printerNames();
        if (printer.index >= 0 && printer.index < names.size())
            printer.name = names[printer.index].toStdString();
        return printer;
    } catch (const std::exception&) {
        return {};
    }
}

void insertDefaultLayouts(zenkaBuffer& texts) {
    const CurrentPrinter current = currentPrinter();
    const int32_t printer = current.index;
    // The printer by its name too, so that a queue added before it later does not take its
    // place.
    char* printerName = texts.add(current.name);
    POSReceiptSetup roll;
    fillDefaultPOSReceiptSetup(roll, texts, printer);
    roll.printerName = printerName;
    insert(roll);
    ReceiptSetup a4;
    fillDefaultReceiptSetup(a4, texts, printer);
    a4.page.printerName = printerName;
    insert(a4);
    // The A4 receipt's table widths: otherwise whichever window of the shared grid opened
    // first would give them its own.
    insertReceiptColumnWidths();
}

void insertCategories(zenkaBuffer& texts) {
    PurchaseOrderCategory cashPurchase;
    cashPurchase.name = texts.add(cashPurchaseName);
    cashPurchase.payMethod = texts.add(cashPurchasePayMethod);
    cashPurchase.cash = true;
    insert(cashPurchase);
    // Stored as a cash category too; the data step of version 12 makes it the non-cash one.
    PurchaseOrderCategory payable;
    payable.name = texts.add(payablePurchaseName);
    payable.payMethod = texts.add(payablePurchasePayMethod);
    payable.cash = true;
    insert(payable);

    SaleOrderCategory cashSale;
    cashSale.name = texts.add(defaultSaleCategoryName);
    cashSale.payMethod = texts.add(defaultSalePayMethod);
    cashSale.cash = true;
    cashSale.ratio = 0.0;
    insert(cashSale);
}

}  // namespace

bool writeFirstRunRecords(zenkaDatabase& db) {
    {
        dbCursor<Config> config(dbAnyCursor::dbCursorForUpdate);
        if (config.select() > 0) return false;
    }
    zenkaBuffer texts;
    insertConfig(texts);
    insertSetting(texts);
    insertDefaultLayouts(texts);
    insertCategories(texts);
    db.commit();

    const QString helpIndex = QString::fromStdString(db.baseFolder) + "/help/index.htm";
    if (QFileInfo(helpIndex).isFile()) environment().open(helpIndex);
    return true;
}
