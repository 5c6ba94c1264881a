// Cell references and displayed numbers of the platform's workbooks. A spreadsheet stores
// a number and a number format; what the user sees, and what the program reads as a cell's
// text (an imported date, a price), is the number shown through that format. This file
// renders the formats that shops' workbooks use: General, fixed decimals, thousands
// separators, percentages, literal text and currency, and dates and times in Gregorian or
// Republic of China years. Fractions and scientific patterns fall back to General.
#pragma once

#include <string>
#include <string_view>

// "A" for column 1, "Z" for 26, "AA" for 27; empty for a column below 1.
std::string columnName(int column);
// "C1" for column 3, row 1.
std::string cellReference(int column, int row);
// Reads "B10" or "$B$10" (letters in either case) into column 2, row 10. False for
// anything else, including a column or row of 0.
bool parseCellReference(std::string_view reference, int& column, int& row);

// The format code behind one of the built-in number format ids that workbooks refer to by
// number only, as a Traditional Chinese (Taiwan) system shows them; empty for an id that
// is not built in.
std::string builtInNumberFormat(int id);

// The text shown for value under formatCode ("General" or empty for General). date1904:
// the workbook counts its dates from 1904-01-01 instead of 1900-01-01.
std::string formatNumber(double value, std::string_view formatCode, bool date1904 = false);

// Whether formatCode shows a number as a calendar day (a year, a day or a month name in
// it), with or without a time; false for a time of day alone and for every other format.
bool showsDate(std::string_view formatCode);

// A number as the General format shows it: integers below 10^15 in full, other numbers
// with up to 15 significant digits and no trailing zeros, very large and very small ones
// as "1.5E+20".
std::string generalNumberText(double value);
