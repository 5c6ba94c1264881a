// The receipt of the sale on the sale screen (point of sale): one copy per call, in the form
// the screen's receipt type chooses and in the screen's receipt language, from what the
// screen shows (the line grid and the boxes, amounts as formatted there). Nothing is stored.
//
//   0 "POS 列印機"  a roll receipt drawn on the roll-receipt window (printing layer)
//   1 "A4 列印機"   A4 pages of the A4 receipt window, as many as the lines need
//   2 "Excel 格式"  the Excel template of the ExcelFormat cell map, filled in a temporary copy
//                   and printed page by page (templatereceipt.h); the template stays as it was
//   3 "珠寶格式"    nothing
//
// The layout windows are made for the one receipt and freed without closing, so printing
// never stores a layout. A printer that refuses the job and a layout box that holds no
// number are reported in a message and end this receipt only: nothing is thrown, so a sale
// that prints while it is saved is stored all the same.
//
// Installed as the sale screen's printSaleReceipt (saleservices.h) when the program loads.
#pragma once

class TSOForm;

// Prints copies receipts of the sale shown on form ("請先輸入銷售貨品." when it has no line).
// The first copy that fails ends them, said once; false then. An Excel-format receipt is
// printed behind the screen (templatereceipt.h): true once it is handed over.
bool printSaleReceiptOf(TSOForm& form, int copies = 1);

// Makes printSaleReceiptOf the sale screen's receipt printer.
void installSaleReceiptPrinting();
