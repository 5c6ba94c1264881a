// A receipt on the shop's Excel template (application layer): the one filler that the sale
// receipt and the delivery notes share. The template named in the ExcelFormat record is
// copied into a temporary folder; the copy takes the header values in the cells the map names
// and the items, page by page, in the map's item block (rows startLine to endLine, one column
// per item field); each page is printed from the copy, which is removed afterwards. The shop's
// template file itself is never written.
//
// Cell addresses are one column letter and a row number ("B10"); item fields are one column
// letter. A field left empty in the map is not filled. Texts are written as texts, so a
// telephone number keeps its leading 0 without Excel's leading quote.
#pragma once

// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"

#include <QString>
#include <array>
#include <utility>
#include <vector>

class QWidget;

struct TemplateReceipt {
    enum ItemField {
        productId,
        productName,
        unit,
        quantity,
        price,
        amount,
        discount,
        discountRate,
        itemFieldCount
    };
    using Item = std::array<QString, itemFieldCount>;

    // Header values in the order they are written: the map's field and its text.
    std::vector<std::pair<char* ExcelFormat::*, QString>> header;
    std::vector<Item> items;
    // The queue printed on; empty for the current printer.
    QString printer;
};

// The map's printer field for a caller that prints where the map says (the sale receipt).
QString templatePrinter();

// Prints receipt on the template, one sheet per page of the item block. Nothing is printed,
// and the reason is shown, when there is no map or no template file ("找不到 Excel 格式檔案."),
// when the item block has no row (endLine below startLine) or when the copy cannot be made.
// Returns whether the pages were printed (a printer's own refusal is shown by the
// spreadsheet layer).
bool printTemplateReceipt(const TemplateReceipt& receipt, QWidget* owner);

// The same, copies times over, behind the window: the map is read, the template copied and
// what stops it said before this returns; the pages are filled and printed on a worker thread
// (one receipt after another), so the window goes on at once. The first failure ends that
// receipt's copies and is said once, on the window's thread, over owner while it is open.
// Returns whether the receipt was handed to the worker.
bool printTemplateReceiptBehind(const TemplateReceipt& receipt, QWidget* owner, int copies);
// Waits until every receipt handed to the worker is printed or failed, and says the failures
// (tests, and the end of the program).
void finishTemplateReceipts();

// The discount of a line in percent of its amount before discount, with one decimal and a
// "%" ("25.0%" for 200 charged 150); empty when that amount is 0 or less. Both texts are read
// by the shop's number reader (ConversionError when they are not numbers).
QString discountRateText(const QString& amount, const QString& charged);
