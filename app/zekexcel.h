// The program's spreadsheet automation (application layer): the one way the windows read and
// write workbook files and print a filled template. It stands where an automation client
// of a spreadsheet application would, over the platform's workbook layer (workbook.h): the
// "application" is always there, a workbook is opened or created in memory, cells are set
// and read, and the workbook is saved as .xlsx or printed through LibreOffice headless.
//
// Used as a local object, in one of four ways:
//   1. export of a list: construct on the target name (a missing file gives a new
//      workbook), setVisible(false), setCellValue for each cell, saveAs(target), close;
//   2. printing a template: construct on the template, setCellValue for the mapped cells,
//      printOn(printer) or print(), save;
//   3. import: construct on the chosen file, getCellText row by row;
//   4. the printer name: construct without a file, activePrinter().
//
// Cells are addressed (column, row), both counted from 1: column 1 is spreadsheet column A.
// Operations that need a workbook do nothing while none is open. Unlike an automation
// client, a save or a print that fails says so: save and saveAs return the reason, and the
// print commands show it, so nothing is reported as done that was not.
#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <set>
#include <string>

class Workbook;

// What an import adds to its message when its data ended at the empty row end while rows
// after it hold values: where they begin and how many were not read. Empty when unread is 0.
QString unreadRowsNote(int end, int unread);

// A workbook cell's text as an import stores it. A workbook
// may hold any character ("_x0000_" in an .xlsx), but a stored text ends at a NUL and the
// other control characters are lost or garbled on screen and on receipts: they are taken
// out as every text box takes them out (ui/textentry.h), tabs and line breaks kept, and
// cleaned is set. A text without them is returned as it is.
QString importedText(const std::string& text, bool& cleaned);
// Why a row is refused whose code column (what: "條碼", "編號") holds a whole number too long
// for a workbook to hold whole (getCellCode gives none); shown is the cell as the sheet
// shows it. Each import puts it after its row.
QString longCodeReason(const QString& what, const QString& shown);
// What an import adds to its message when it took control characters out of the texts of
// rows; empty for no rows.
QString controlCharactersNote(const std::set<int>& rows);

class TZekExcel {
  public:
    // No workbook.
    TZekExcel();
    // Opens fileName, or, when it cannot be opened (missing, unreadable, no workbook), a new
    // empty workbook with an empty fileName; sheet 1 is active.
    explicit TZekExcel(const QString& fileName);
    // close.
    ~TZekExcel();
    TZekExcel(const TZekExcel&) = delete;
    TZekExcel& operator=(const TZekExcel&) = delete;

    void createApplication();
    // Without a window of its own there is nothing to show or hide; kept for the callers'
    // pattern.
    void setVisible(bool visible);
    // Closes any open workbook (unsaved changes dropped) and opens fileName; a new workbook
    // when that fails.
    void openWorkbook();
    void newWorkbook();
    // Drops the open workbook without saving.
    void closeWorkbook();
    // Makes sheet n (from 1) active; nothing for a sheet that does not exist.
    void selectSheet(int n);

    // The cell as the spreadsheet shows it, as an import stores it (importedText: blanks at
    // either end and control characters out; the rows that held any are kept for
    // controlCharactersNote); empty without a workbook or outside the sheet.
    QString getCellText(int column, int row) const;
    // A date cell's day and time by its value as "yyyy/mm/dd hh:mm:ss" (Workbook::cellDate),
    // whatever form the sheet shows it in; empty for any other cell.
    QString getCellDate(int column, int row) const;
    // The cell read as a code (Workbook::cellCode), as getCellText gives a text; none for a
    // whole number too long to be held whole, which must be kept as text in the sheet.
    std::optional<QString> getCellCode(int column, int row) const;
    // What the import adds to its message for the rows read whose texts held control
    // characters, taken out; empty when none did.
    QString controlCharactersNote() const;
    // Whether the cell holds an error ("#N/A", or a formula saved without its result) rather
    // than a value; its text is then the error's.
    bool isErrorCell(int column, int row) const;
    // How many rows of the active sheet, from row on, hold a value; 0 without a workbook.
    int rowsWithValuesFrom(int row) const;
    // Writes text (kept as text, "0001" stays "0001") or a number into a cell.
    void setCellValue(int column, int row, const QString& text);
    void setCellValue(int column, int row, double number);

    // Saves the workbook to the file it was opened from. Returns an empty text, or the
    // reason it was not saved (no workbook, a new workbook without a file, a write that
    // failed; the old file is then left as it was).
    QString save();
    // Saves to fileName: in place when it is the name the workbook was opened from (exact
    // text), otherwise as a new file there. Returns an empty text or the reason.
    QString saveAs(const QString& fileName);

    // Prints the active sheet on the printer last chosen by printOn, or the system's default
    // printer; a failure is shown to the user in a message.
    void print();
    // Prints the active sheet on printerName, which becomes the active printer. A failure
    // shows "Fail to print in " and the name, and on a second line the reason.
    void printOn(const QString& printerName);
    // As printOn (print while printerName is empty), without showing anything: the message
    // they would show, or an empty text when the sheet was printed. Safe on a worker thread.
    QString printQuietly(const QString& printerName);
    // The printer print() uses: the one printOn chose, else the system's default; empty
    // when there is none.
    QString activePrinter() const;

    // closeWorkbook; the object is then like one never started: every cell operation does
    // nothing and getCellText answers an empty text. Safe to call twice.
    void close();

    bool applicationStarted = false;
    bool workbookOpen = false;
    // The workbook file that was opened; empty for a new workbook.
    QString fileName;

  private:
    // The reason printing failed, or empty.
    QString printActiveSheet(const QString& printerName);

    std::unique_ptr<Workbook> workbook;
    int activeSheet = 1;
    mutable std::set<int> rowsCleaned;
    QString printerChosen;
};
