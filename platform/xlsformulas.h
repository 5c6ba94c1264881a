// The formula cells of an .xls workbook (platform layer). freexl, which reads the other
// cells, passes over formula records altogether, so every formula of an .xls file would read
// as an empty cell: a price worked out in the sheet would come in as 0. This reads the result
// that the spreadsheet stored with each formula, straight from the file's records.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "workbook.h"

struct XlsFormulaSheet {
    std::string name;  // UTF-8, as the sheet's tab shows it
    // (row, column), both from 1: the stored result of each formula, a number, a text, TRUE or
    // FALSE, or an error code.
    std::map<std::pair<int, int>, WorkbookCell> cells;
};

// The formula cells of every worksheet of a BIFF8 (Excel 97-2003) file whose bytes are
// file; nothing for a file that is not one or is damaged where its records are read. Never
// reads outside file, however the file is made.
std::vector<XlsFormulaSheet> readXlsFormulas(std::string_view file);
