// Printed-document layouts (model layer): the stored layouts that the layout windows edit and
// the printing code reads. The A4 receipt, the delivery note, the quotation and the purchase
// order share one page shape, PageLayout, stored as their leading columns; the roll-paper
// receipt and the cell map of the Excel receipt template have their own. Each table holds one
// record, read as its first; POReceiptSetup holds one per document type.
//
// Positions are millimetres from the page's top-left corner. Colours are Windows colour values
// (0x00BBGGRR). Font columns hold the logFontBytes bytes of a Windows LOGFONTA and image
// columns the bytes of a JPEG file, both kept as they are here and converted where they are
// shown; an empty array means none (the program's default font, no logo).
#pragma once

#include <cstddef>
#include <cstdint>

#include "table.h"

// Size of the font description in every *Font column.
constexpr size_t logFontBytes = 60;

// An element whose top is 0 or less is not printed.
constexpr bool layoutElementPrinted(int top) { return top > 0; }

// The page shape shared by four layouts: a header of company names and address, a document
// title, a logo, the item table and a footer. Not a table of its own: its columns are stored
// first in each table that holds one.
struct PageLayout {
    char* chinese = nullptr;  // company name in Chinese, the first header line
    char* english = nullptr;  // company name in English
    char* address = nullptr;  // address block, several lines
    char* foot = nullptr;     // footer text, several lines
    float pageWidth = 0;
    float pageHeight = 0;
    int16_t chineseLeft = 0;
    int16_t chineseTop = 0;
    int32_t chineseColor = 0;
    dbArray<signed char> chineseFont;
    int16_t englishLeft = 0;
    int16_t englishTop = 0;
    int32_t englishColor = 0;
    dbArray<signed char> englishFont;
    int16_t addressLeft = 0;
    int16_t addressTop = 0;
    int32_t addressColor = 0;
    dbArray<signed char> addressFont;
    int16_t footLeft = 0;
    int16_t footTop = 0;
    int32_t footColor = 0;
    dbArray<signed char> footFont;
    int16_t tableLeft = 0;  // the item table
    int16_t tableTop = 0;
    int32_t tableColor = 0;  // colour of the table text
    dbArray<signed char> tableFont;
    int8_t row = 0;              // item rows per page
    dbArray<signed char> image;  // logo: JPEG file bytes
    int16_t imageLeft = 0;
    int16_t imageTop = 0;
    int16_t titleLeft = 0;  // the document title
    int16_t titleTop = 0;
    int32_t titleColor = 0;
    dbArray<signed char> titleFont;
    char* title = nullptr;
    int16_t tableHeight = 0;  // row height of the item table
    int32_t printer = 0;      // index in the printer list when the layout was stored
    // The printer by its name, which a queue added or removed before it does not change.
    // Files of older releases have none (empty): their printer is the one at index printer.
    char* printerName = nullptr;

    // The 38 columns, with base the offset of this part in the record that holds it.
    KORVEL_RECORD;
};

// The A4 receipt ("收據設定"). Its table row height, font and colour also dress the line grids
// of the sale, purchase-order, return and quotation windows.
struct ReceiptSetup {
    PageLayout page;
    bool printMethod = false;    // print the payment method
    bool printEmployee = false;  // print the employee
    bool printRemark = false;    // print the sale's remark
    bool printBorder = false;    // outer frame around the table
    bool isChinese = false;      // table headings in Chinese, else in English
    bool fixedRow = false;       // shade the table's heading row
    bool printBox = false;       // cell borders of the table
    KORVEL_RECORD;
};

// The delivery note: the page shape alone.
struct DeliverySetup {
    PageLayout page;
    KORVEL_RECORD;
};

// The quotation.
struct QuotationSetup {
    PageLayout page;
    bool printMethod = false;    // print the payment method
    bool printEmployee = false;  // print the responsible employee
    bool printRemark = false;    // print the quotation's remark
    int32_t attnColor = 0;       // the addressee block ("致: ", "Tel/Fax: ")
    dbArray<signed char> attnFont;
    bool printAddress = false;  // the customer's address lines in the addressee block
    KORVEL_RECORD;
};

// POReceiptSetup.type: the document a purchase-order layout serves. Only the purchase order
// exists; its record is the one selected by "type=" 0.
constexpr int32_t poReceiptPurchaseOrder = 0;

// The purchase-order document, one record per document type.
struct POReceiptSetup {
    PageLayout page;
    int32_t type = 0;
    int16_t signLeft = 0;  // the signature line
    int16_t signTop = 0;
    int32_t signColor = 0;
    dbArray<signed char> signFont;
    char* sign = nullptr;   // text of the signature line
    bool fixedRow = false;  // shade the table's heading row
    KORVEL_RECORD;
};

// POSReceiptSetup.discountRate: what the roll receipt's discount column shows; the sale screen
// names its discount column the same way.
enum PosDiscountColumn : int8_t {
    posDiscountRate = 0,      // "折扣率"
    posDiscountAmount = 1,    // "折扣額"
    posDiscountNetPrice = 2,  // "折實價"
};

// A column width of the roll receipt that leaves the column out.
constexpr int16_t posColumnNotPrinted = 0;

// The roll-paper receipt ("零售列印機收據設定"): no address block, no page height (the page is
// as long as the receipt), a footer that follows the table, and one width per receipt column
// (code, name, unit price, quantity, amount, discount).
struct POSReceiptSetup {
    char* chinese = nullptr;  // company name in Chinese
    char* english = nullptr;  // company name in English
    char* foot = nullptr;     // footer text
    float pageWidth = 0;      // paper width
    int16_t chineseLeft = 0;
    int16_t chineseTop = 0;
    int32_t chineseColor = 0;
    dbArray<signed char> chineseFont;
    int16_t englishLeft = 0;
    int16_t englishTop = 0;
    int32_t englishColor = 0;
    dbArray<signed char> englishFont;
    int32_t footColor = 0;
    dbArray<signed char> footFont;
    int32_t tableColor = 0;  // colour of the table text
    dbArray<signed char> tableFont;
    int16_t idWidth = 0;  // column widths; posColumnNotPrinted leaves a column out
    int16_t productWidth = 0;
    int16_t quantityWidth = 0;
    int16_t priceWidth = 0;  // the amount column
    int32_t tableLeft = 0;   // stored as int4, unlike every other left position
    int16_t tableTop = 0;
    char* title = nullptr;
    int16_t titleLeft = 0;
    int16_t titleTop = 0;
    int32_t titleColor = 0;
    dbArray<signed char> titleFont;
    int16_t tableHeight = 0;  // row height of the table
    int16_t footLeft = 0;
    int8_t charCount = 0;    // characters per line of a product name; longer names wrap
    int32_t printer = 0;     // index of the receipt printer in the printer list when stored
    bool printLine = false;  // horizontal rules
    int16_t unitPriceWidth = 0;
    int16_t imageTop = 0;
    int16_t imageLeft = 0;
    dbArray<signed char> image;  // logo: JPEG file bytes
    bool printMark = false;      // the customer's points
    bool printRemark = false;    // the sale's remark
    bool isChinese = false;      // labels in Chinese, else in English
    int16_t discountWidth = 0;
    int8_t discountRate = posDiscountRate;  // a PosDiscountColumn
    // The receipt printer by its name; empty in files of older releases (see PageLayout).
    char* printerName = nullptr;
    KORVEL_RECORD;
};

// Where the Excel receipt template takes each value ("Excel 格式設定"): header values go to a
// cell ("B10"), item values to a column letter on the rows startLine..endLine. An empty text
// leaves the value out. Both the sale receipt and the delivery-note receipt fill the workbook
// through this map.
struct ExcelFormat {
    char* excel = nullptr;  // path of the template workbook
    char* customer = nullptr;
    char* address1 = nullptr;
    char* address2 = nullptr;
    char* address3 = nullptr;
    char* address4 = nullptr;
    char* person = nullptr;  // contact person
    char* telephone = nullptr;
    char* fax = nullptr;
    char* page = nullptr;  // page number
    char* date = nullptr;
    char* payMethod = nullptr;
    char* id = nullptr;           // sale number
    char* productName = nullptr;  // item columns: productName .. discount
    char* unit = nullptr;
    char* quantity = nullptr;
    char* price = nullptr;   // unit price
    char* amount = nullptr;  // line amount
    char* discount = nullptr;
    int32_t startLine = 0;  // first item row
    int32_t endLine = 0;    // last item row
    char* total = nullptr;  // amount due
    char* receive = nullptr;
    char* change = nullptr;
    char* productId = nullptr;  // item column of the product code
    char* employee = nullptr;
    char* remark = nullptr;
    char* discountRate = nullptr;  // item column
    char* installDate = nullptr;
    char* installTime = nullptr;
    char* totalAmount = nullptr;  // the delivery note's total
    char* deposit = nullptr;
    char* balance = nullptr;
    char* mobile = nullptr;
    char* printer = nullptr;  // printer of the sale receipt's workbook; empty = the current one
    KORVEL_RECORD;
};
