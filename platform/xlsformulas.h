// The formula cells and number formats of an .xls workbook (platform layer). freexl, which
// reads the other cells, passes over formula records altogether, so every formula of an .xls
// file would read as an empty cell: a price worked out in the sheet would come in as 0. Nor
// does it tell a cell's number format, so a barcode shown as 0471000200004 would read as
// 471000200004. And it ends a text at a NUL, so "綠\0茶" would read as "綠". This reads the
// result that the spreadsheet stored with each formula, the format of each number cell, and
// each shared text that holds a NUL, straight from the file's records.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "workbook.h"

struct XlsFormulaSheet {
    std::string name;  // UTF-8, as the sheet's tab shows it
    // (row, column), both from 1: the stored result of each formula, a number, a text, TRUE or
    // FALSE, or an error code; and the whole text of each cell whose shared text holds a NUL.
    std::map<std::pair<int, int>, WorkbookCell> cells;
    // (row, column), both from 1: the cell format (an index into XlsRecords::numberFormats) of
    // each cell that holds a number or a formula.
    std::map<std::pair<int, int>, int> formats;
};

struct XlsRecords {
    std::vector<XlsFormulaSheet> sheets;
    // The number format code of each cell format (XF) of the workbook, in the order of its
    // records; "General" for one without a format of its own.
    std::vector<std::string> numberFormats;
    bool date1904 = false;  // the workbook counts its dates from 1904-01-01
};

// The formula cells and the number formats of every worksheet of a BIFF8 (Excel 97-2003) file
// whose bytes are file; nothing for a file that is not one or is damaged where its records are
// read. Never reads outside file, however the file is made.
XlsRecords readXlsRecords(std::string_view file);
