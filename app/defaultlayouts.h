// The design values of the shop's document layouts (application shell): the default roll-paper
// receipt, the A4 receipt, the delivery note, the purchase order, the quotation and the
// default Excel template cell map. A new database stores the receipts and the cell map at its first start;
// the layout windows show the same values while no layout is stored, and the Excel-format
// window stores its default map when none exists.
//
// Each fill function writes every column of the record it is given; texts are copied into
// the caller's string pool (they stay valid while the pool does), byte arrays are the
// record's own copies. The logo (image) is left empty.
#pragma once

#include <cstdint>
#include <string>

#include "layouts.h"
#include "zenka.h"

// The colour value of a font in the system's window-text colour (a Windows system colour,
// index 8): the colour of every default layout element.
constexpr int32_t windowTextColor = int32_t(0x80000008u);

// The shop name a new database shows until the shop enters its own.
constexpr const char* firstRunShopName = "示範有限公司";

// The company lines a layout starts with: the shop's own name (Config.regName) on both once
// the shop has entered one, else the sample names of a new shop.
struct CompanyNames {
    std::string chinese;
    std::string english;
};
CompanyNames defaultCompanyNames();

// After the shop's name changed to name: every stored layout whose company line still holds
// a sample name takes name instead; lines the shop wrote itself stay. Updates the records in
// the open transaction, without committing; texts holds the new texts until then.
void renameSampleCompany(const std::string& name, zenkaBuffer& texts);

// The stored font of the login window and of the product list's default: 細明體, 16 pixels,
// Chinese Big5 character set, regular; logFontBytes bytes.
void fillLoginWindowFont(dbArray<signed char>& font);

// The roll-paper receipt of a new shop. printerIndex: the index of the system's current
// printer in the printer list, -1 when there is none.
void fillDefaultPOSReceiptSetup(POSReceiptSetup& record, zenkaBuffer& texts, int32_t printerIndex);

// The top of the A4 receipt's foot block, millimetres. The sale's remark goes under the foot
// and its marker: from 120, where earlier releases put it, its second line fell on the
// 145 mm sheet's last millimetre (data step 39 moves those layouts).
constexpr int16_t a4ReceiptFootTop = 110;
constexpr int16_t a4ReceiptFootTopBefore = 120;

// The A4 receipt of a new shop. printerIndex as above.
void fillDefaultReceiptSetup(ReceiptSetup& record, zenkaBuffer& texts, int32_t printerIndex);

// The design widths of the A4 receipt's item table, pixels, by table column: code, name,
// unit, quantity, unit price, amount, net amount. The code column holds a 13-digit barcode
// (the sale screen starts from these widths); the name gives up that room, so the table
// keeps its width on the page.
constexpr int receiptColumnCount = 7;
constexpr int16_t receiptColumnWidths[receiptColumnCount] = {130, 205, 60, 60, 85, 85, 85};

// The ColWidth rows of the sale-line grid (grid 0) as the A4 receipt layout writes them when
// there are none: column 0 (the grids' hidden record column) at 1, then table column i as
// column i + 1 at its design width. Inserted in the open transaction, without committing.
void insertReceiptColumnWidths();

// The delivery note, the purchase order (type poReceiptPurchaseOrder, with its signature
// block) and the quotation as their layout windows show them while none is stored.
// printerIndex as above.
void fillDefaultDeliverySetup(DeliverySetup& record, zenkaBuffer& texts, int32_t printerIndex);
void fillDefaultPOReceiptSetup(POReceiptSetup& record, zenkaBuffer& texts, int32_t printerIndex);
void fillDefaultQuotationSetup(QuotationSetup& record, zenkaBuffer& texts, int32_t printerIndex);

// The template file a new cell map names: invoice.xls in the base folder.
constexpr const char* defaultExcelTemplateName = "invoice.xls";

// The Excel template cell map of a new shop. excelPath: the template's path, or empty when
// <base folder>/invoice.xls does not exist (defaultExcelTemplatePath gives it).
void fillDefaultExcelFormat(ExcelFormat& record, zenkaBuffer& texts, const std::string& excelPath);

// <baseFolder>/invoice.xls when that file exists, else empty.
std::string defaultExcelTemplatePath(const std::string& baseFolder);
