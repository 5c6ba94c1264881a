// Spreadsheet workbooks of the platform layer, in place of Excel: the list exports, the
// receipt and delivery-note templates filled cell by cell, and the imports of sales,
// products and customers all go through this class.
//
// - A new workbook (one sheet, "Sheet1") is written with libxlsxwriter.
// - An .xlsx workbook is read from its package (libzip): cells from the sheets' XML with
//   shared and inline strings, numbers shown through their number formats. Filling cells
//   rewrites only the sheets that changed (the rest of the package is copied byte for
//   byte), and a filled cell keeps its style, so a template keeps its look.
// - An .xls workbook (BIFF, Excel 97-2003) is read with freexl, and the results its
//   formulas stored, which freexl passes over, from its records. Writing one needs the
//   .xlsx format: LibreOffice, when installed, converts the original so its formatting
//   survives; without it the values alone are written, and never over the original file.
// The format of a file is told by its content, not its name, so a template saved as .xlsx
// content under its old name "invoice.xls" opens again.
//
// Saving is atomic: the workbook goes to a temporary file beside the target, which is then
// renamed over it; a failed save leaves any earlier file as it was. Printing lays the
// sheet out as a PDF through LibreOffice headless and prints it through CUPS (see
// workbookprint.h).
//
// Cells are addressed by (column, row), both counted from 1: column 1 is spreadsheet
// column A. Sheets are counted from 1 in the workbook's tab order.
#pragma once

#include <map>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Raised when a workbook cannot be opened, saved or printed. what() is a Traditional
// Chinese message meant for the user, with the file or printer it concerns.
class WorkbookError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct WorkbookCell {
    enum class Kind { Empty, Text, Number, Boolean, Error };
    Kind kind = Kind::Empty;
    // Text: the text; Error: "#N/A" and the like, or, for a formula saved without its
    // result, "=" and the formula.
    std::string text;
    double number = 0;  // Number: the value; Boolean: 1 or 0

    bool operator==(const WorkbookCell&) const = default;
};

// A cell's place on a sheet, both counted from 1: column 1 is spreadsheet column A.
struct CellAddress {
    int column = 0, row = 0;
    bool operator==(const CellAddress&) const = default;
};

// The cells of a sheet that writeRows could not write whole, in the order written.
struct WrittenRows {
    std::vector<CellAddress> cut;      // longer than a cell holds: in the file, cut to fit
    std::vector<CellAddress> missing;  // refused by the writer: not in the file at all
};

class Workbook {
  public:
    static constexpr int maxColumns = 16384;
    static constexpr int maxRows = 1048576;
    // Longest text a cell holds, in characters; longer texts are cut there.
    static constexpr int maxTextLength = 32767;

    // A new workbook with one empty sheet named "Sheet1" and no file.
    Workbook();
    // Opens the workbook file at path. Throws WorkbookError when the file is missing or
    // unreadable, or is neither an .xlsx nor an .xls workbook.
    static Workbook open(const std::string& path);
    // Whether the file at path begins as a workbook does (an .xlsx package or an .xls
    // compound file), whatever its name; false for a file that cannot be read.
    static bool looksLikeWorkbook(const std::string& path);

    Workbook(Workbook&&) noexcept;
    Workbook& operator=(Workbook&&) noexcept;
    ~Workbook();

    // The file the workbook was opened from or last saved to; empty for a new workbook
    // that has not been saved.
    const std::string& path() const;

    int sheetCount() const;
    // The tab name of sheet (from 1); empty for a sheet that does not exist.
    std::string sheetName(int sheet) const;
    // The last row and column that hold a value on sheet; 0 for an empty sheet.
    int lastRow(int sheet) const;
    int lastColumn(int sheet) const;
    // How many rows of sheet, from row on, hold a value in any cell (a text of blanks alone
    // is none).
    int rowsWithValues(int sheet, int row) const;

    // The stored value of a cell; Empty outside the sheets or the cell range.
    WorkbookCell cell(int sheet, int column, int row) const;
    // The cell as a spreadsheet shows it: a text as it is, a number through its cell's
    // number format (dates included), TRUE or FALSE, an error code; empty for an empty
    // cell. A column too narrow for the number does not turn it into "###".
    std::string cellText(int sheet, int column, int row) const;
    // The day and time a date cell holds, read from its value (a number under a format that
    // shows a date), as "yyyy/mm/dd hh:mm:ss" whatever order its format shows it in: a sheet
    // shows 03/04/2026 for 3 April in one country and 4 March in another. Empty for any
    // other cell; a date past the calendar's last day gives its "########".
    std::string cellDate(int sheet, int column, int row) const;
    // The cell read as a code (a barcode, a product number), which a sheet often keeps as a
    // number: a whole number in its digits (as its format shows them when that is digits
    // alone, leading zeros kept) while it is exact, up to 2^53; any other cell as cellText.
    // Empty, with tooLong set, for a whole number beyond that: a double keeps no more than
    // the first 15 to 17 digits of such a code, so the sheet no longer holds it.
    std::string cellCode(int sheet, int column, int row, bool& tooLong) const;

    // Write a cell of sheet. An empty text empties the cell. A filled cell keeps its style;
    // a new one takes the style of its row or column, if any. False, with nothing changed,
    // for a sheet, column or row out of range, a sheet that holds no cells (a chart sheet)
    // or a number that is not finite.
    bool setText(int sheet, int column, int row, std::string_view text);
    bool setNumber(int sheet, int column, int row, double value);

    // Writes the workbook as .xlsx to path, atomically, whatever its extension, and makes
    // path the workbook's file. Throws WorkbookError when it cannot be written; any file
    // that was at path is then left as it was.
    void save(const std::string& path);

    // Writes a new workbook of one sheet, "Sheet1", to path, row after row: cell gives the
    // value of each cell (column, row, both from 1), and only the row being written is held,
    // so a sheet of a million rows takes no more memory than one. As save writes:
    // atomically, values only, texts as setText keeps them. Returns the cells whose text was
    // longer than a cell holds, counted as written ("_x0041_" is written in 13 characters),
    // and went in cut to fit, and any cell the writer refused, so the caller can name them.
    // Throws WorkbookError when it cannot be written or when rows or columns are more than a
    // sheet holds.
    static WrittenRows writeRows(const std::string& path, int rows, int columns,
                                 const std::function<WorkbookCell(int column, int row)>& cell);

    // Prints sheet on printer ("queue" or "queue/instance"; empty for the default
    // printer) as a job named title: LibreOffice lays the sheet out as a PDF, alone, with
    // the page setup the workbook holds, and CUPS prints it. Throws WorkbookError when
    // LibreOffice is not installed, cannot convert the workbook, or the spooler refuses
    // the job. The workbook itself is not changed.
    void print(int sheet, const std::string& printer, const std::string& title);

    // The message of the WorkbookError raised when LibreOffice is not installed.
    static const char* const officeMissingMessage;

  private:
    struct Impl;
    explicit Workbook(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl;
};
