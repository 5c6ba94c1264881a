// Printed-document layouts: descriptors and modules (model layer).
#include "layouts.h"

#include "modules.h"

// A shorthand for the PageLayout columns, undefined right after their ring so that it does not
// reach the other descriptors.
#define PAGE_FIELD(member) KORVEL_FIELD(PageLayout, member)

// The 38 page columns, in declaration order. base is the offset of the page within the record that
// holds it, so the same ring serves every layout that embeds a PageLayout. printerName comes last,
// after the older printer index.
dbFieldDescriptor* PageLayout::describeFields(size_t base) {
    return dbFieldRing({
        PAGE_FIELD(chinese),      PAGE_FIELD(english),      PAGE_FIELD(address),
        PAGE_FIELD(foot),         PAGE_FIELD(pageWidth),    PAGE_FIELD(pageHeight),
        PAGE_FIELD(chineseLeft),  PAGE_FIELD(chineseTop),   PAGE_FIELD(chineseColor),
        PAGE_FIELD(chineseFont),  PAGE_FIELD(englishLeft),  PAGE_FIELD(englishTop),
        PAGE_FIELD(englishColor), PAGE_FIELD(englishFont),  PAGE_FIELD(addressLeft),
        PAGE_FIELD(addressTop),   PAGE_FIELD(addressColor), PAGE_FIELD(addressFont),
        PAGE_FIELD(footLeft),     PAGE_FIELD(footTop),      PAGE_FIELD(footColor),
        PAGE_FIELD(footFont),     PAGE_FIELD(tableLeft),    PAGE_FIELD(tableTop),
        PAGE_FIELD(tableColor),   PAGE_FIELD(tableFont),    PAGE_FIELD(row),
        PAGE_FIELD(image),        PAGE_FIELD(imageLeft),    PAGE_FIELD(imageTop),
        PAGE_FIELD(titleLeft),    PAGE_FIELD(titleTop),     PAGE_FIELD(titleColor),
        PAGE_FIELD(titleFont),    PAGE_FIELD(title),        PAGE_FIELD(tableHeight),
        PAGE_FIELD(printer),      PAGE_FIELD(printerName),
    });
}

#undef PAGE_FIELD

// The page columns of a record that holds a PageLayout as its member `page`.
#define PAGE_COLUMNS(Class) PageLayout::describeFields(base + offsetof(Class, page))

// The page's 38 columns lead, placed at base plus the offset of page, and the seven print flags
// follow: 45 columns in all.
dbFieldDescriptor* ReceiptSetup::describeFields(size_t base) {
    return dbFieldRing(
        {PAGE_COLUMNS(ReceiptSetup), KORVEL_FIELD(ReceiptSetup, printMethod),
         KORVEL_FIELD(ReceiptSetup, printEmployee), KORVEL_FIELD(ReceiptSetup, printRemark),
         KORVEL_FIELD(ReceiptSetup, printBorder), KORVEL_FIELD(ReceiptSetup, isChinese),
         KORVEL_FIELD(ReceiptSetup, fixedRow), KORVEL_FIELD(ReceiptSetup, printBox)});
}

// The delivery note adds nothing to the page, so the page's own ring is the whole description and
// needs no wrapping: 38 columns.
dbFieldDescriptor* DeliverySetup::describeFields(size_t base) {
    return PAGE_COLUMNS(DeliverySetup);
}

// The 38 page columns come first, then the three print flags, the addressee's colour and font, and
// printAddress: 44 columns.
dbFieldDescriptor* QuotationSetup::describeFields(size_t base) {
    return dbFieldRing(
        {PAGE_COLUMNS(QuotationSetup), KORVEL_FIELD(QuotationSetup, printMethod),
         KORVEL_FIELD(QuotationSetup, printEmployee), KORVEL_FIELD(QuotationSetup, printRemark),
         KORVEL_FIELD(QuotationSetup, attnColor), KORVEL_FIELD(QuotationSetup, attnFont),
         KORVEL_FIELD(QuotationSetup, printAddress)});
}

// The 38 page columns come first, then seven of its own, 45 in all. type is a plain, unindexed
// column; the purchase-order record is picked with "type=" and poReceiptPurchaseOrder.
dbFieldDescriptor* POReceiptSetup::describeFields(size_t base) {
    return dbFieldRing(
        {PAGE_COLUMNS(POReceiptSetup), KORVEL_FIELD(POReceiptSetup, type),
         KORVEL_FIELD(POReceiptSetup, signLeft), KORVEL_FIELD(POReceiptSetup, signTop),
         KORVEL_FIELD(POReceiptSetup, signColor), KORVEL_FIELD(POReceiptSetup, signFont),
         KORVEL_FIELD(POReceiptSetup, sign), KORVEL_FIELD(POReceiptSetup, fixedRow)});
}

#undef PAGE_COLUMNS

// A shorthand for the roll receipt's columns, undefined after them.
#define POS_FIELD(member) KORVEL_FIELD(POSReceiptSetup, member)

// The roll receipt holds no PageLayout, so all 42 of its columns are its own, listed in
// declaration order at the record's own offsets; the page helpers above do not apply to it.
dbFieldDescriptor* POSReceiptSetup::describeFields(size_t base) {
    return dbFieldRing({
        POS_FIELD(chinese),       POS_FIELD(english),      POS_FIELD(foot),
        POS_FIELD(pageWidth),     POS_FIELD(chineseLeft),  POS_FIELD(chineseTop),
        POS_FIELD(chineseColor),  POS_FIELD(chineseFont),  POS_FIELD(englishLeft),
        POS_FIELD(englishTop),    POS_FIELD(englishColor), POS_FIELD(englishFont),
        POS_FIELD(footColor),     POS_FIELD(footFont),     POS_FIELD(tableColor),
        POS_FIELD(tableFont),     POS_FIELD(idWidth),      POS_FIELD(productWidth),
        POS_FIELD(quantityWidth), POS_FIELD(priceWidth),   POS_FIELD(tableLeft),
        POS_FIELD(tableTop),      POS_FIELD(title),        POS_FIELD(titleLeft),
        POS_FIELD(titleTop),      POS_FIELD(titleColor),   POS_FIELD(titleFont),
        POS_FIELD(tableHeight),   POS_FIELD(footLeft),     POS_FIELD(charCount),
        POS_FIELD(printer),       POS_FIELD(printLine),    POS_FIELD(unitPriceWidth),
        POS_FIELD(imageTop),      POS_FIELD(imageLeft),    POS_FIELD(image),
        POS_FIELD(printMark),     POS_FIELD(printRemark),  POS_FIELD(isChinese),
        POS_FIELD(discountWidth), POS_FIELD(discountRate), POS_FIELD(printerName),
    });
}

#undef POS_FIELD

#define EXCEL_FIELD(member) KORVEL_FIELD(ExcelFormat, member)

// 35 columns in declaration order. All of them are cell or column texts except startLine and
// endLine, the bounds of the item rows, stored as integers.
dbFieldDescriptor* ExcelFormat::describeFields(size_t base) {
    return dbFieldRing({
        EXCEL_FIELD(excel),        EXCEL_FIELD(customer),    EXCEL_FIELD(address1),
        EXCEL_FIELD(address2),     EXCEL_FIELD(address3),    EXCEL_FIELD(address4),
        EXCEL_FIELD(person),       EXCEL_FIELD(telephone),   EXCEL_FIELD(fax),
        EXCEL_FIELD(page),         EXCEL_FIELD(date),        EXCEL_FIELD(payMethod),
        EXCEL_FIELD(id),           EXCEL_FIELD(productName), EXCEL_FIELD(unit),
        EXCEL_FIELD(quantity),     EXCEL_FIELD(price),       EXCEL_FIELD(amount),
        EXCEL_FIELD(discount),     EXCEL_FIELD(startLine),   EXCEL_FIELD(endLine),
        EXCEL_FIELD(total),        EXCEL_FIELD(receive),     EXCEL_FIELD(change),
        EXCEL_FIELD(productId),    EXCEL_FIELD(employee),    EXCEL_FIELD(remark),
        EXCEL_FIELD(discountRate), EXCEL_FIELD(installDate), EXCEL_FIELD(installTime),
        EXCEL_FIELD(totalAmount),  EXCEL_FIELD(deposit),     EXCEL_FIELD(balance),
        EXCEL_FIELD(mobile),       EXCEL_FIELD(printer),
    });
}

#undef EXCEL_FIELD

// Each layout type becomes a table of its own. PageLayout gets none, because it only lends its
// columns to the four types that embed it.
KORVEL_DEFINE_TABLE(ReceiptSetup);
KORVEL_DEFINE_TABLE(POSReceiptSetup);
KORVEL_DEFINE_TABLE(POReceiptSetup);
KORVEL_DEFINE_TABLE(DeliverySetup);
KORVEL_DEFINE_TABLE(QuotationSetup);
KORVEL_DEFINE_TABLE(ExcelFormat);

namespace {
// One module per table: no layout refers to another record, so each can be registered or left out
// on its own. constinit puts every module in place before any dynamic initializer runs.
constinit dbTableModule<ReceiptSetup> receiptSetupModule;
constinit dbTableModule<POSReceiptSetup> posReceiptSetupModule;
constinit dbTableModule<DeliverySetup> deliverySetupModule;
constinit dbTableModule<ExcelFormat> excelFormatModule;
constinit dbTableModule<POReceiptSetup> poReceiptSetupModule;
constinit dbTableModule<QuotationSetup> quotationSetupModule;
}  // namespace

// Each pair starts or ends the module of exactly one layout table, matching the one-to-one shape
// of the definitions above.
void registerReceiptSetupTable() { receiptSetupModule.initialize(); }
void unregisterReceiptSetupTable() { receiptSetupModule.finalize(); }
void registerPOSReceiptSetupTable() { posReceiptSetupModule.initialize(); }
void unregisterPOSReceiptSetupTable() { posReceiptSetupModule.finalize(); }
void registerDeliverySetupTable() { deliverySetupModule.initialize(); }
void unregisterDeliverySetupTable() { deliverySetupModule.finalize(); }
void registerExcelFormatTable() { excelFormatModule.initialize(); }
void unregisterExcelFormatTable() { excelFormatModule.finalize(); }
void registerPOReceiptSetupTable() { poReceiptSetupModule.initialize(); }
void unregisterPOReceiptSetupTable() { poReceiptSetupModule.finalize(); }
void registerQuotationSetupTable() { quotationSetupModule.initialize(); }
void unregisterQuotationSetupTable() { quotationSetupModule.finalize(); }
