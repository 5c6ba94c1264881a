// The .xlsx package behind an opened workbook, inside the platform layer (workbook.cpp is
// its only user). A package is a zip of XML parts: the workbook part lists the sheets and
// points through its relationships to one part per sheet, the shared strings and the
// styles. Cells are read from the sheets at open; a write applies the cells changed since
// to the XML of their sheets only, and copies every other part byte for byte.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "workbook.h"

// A cell key orders cells by row, then column, as sheets store them.
using CellKey = std::pair<int, int>;  // (row, column)

struct StoredCell {
    WorkbookCell value;
    int style = -1;  // index of the cell's format in the package's styles; -1: none
};

struct SheetModel {
    std::string name;
    bool holdsCells = true;  // false for a chart sheet or a dialog sheet
    std::map<CellKey, StoredCell> cells;
    // Cells written since the file was read or last written, to be applied to its XML.
    std::map<CellKey, WorkbookCell> edits;
};

// Spreadsheet texts carry characters that XML cannot hold as "_xHHHH_", and a reader turns
// every such run back into its character. text with the underscore of each run that only
// looks like one written as "_x005F_", so that it reads back as it stands ("_x0041_" stays
// "_x0041_", not "A"); for a writer that escapes control characters itself.
std::string protectEscapeLikeRuns(std::string_view text);

// The messages of a file that is not a workbook and of a damaged one.
std::string notWorkbookMessage(const std::string& path);
std::string damagedWorkbookMessage(const std::string& path);

class XlsxPackage {
  public:
    // Reads a package from the bytes of an .xlsx file and fills sheets with its sheets and
    // cells. Throws WorkbookError naming path when the bytes are not a readable workbook.
    static std::unique_ptr<XlsxPackage> read(std::string bytes, const std::string& path,
                                             std::vector<SheetModel>& sheets);
    ~XlsxPackage();

    bool date1904() const { return dates1904; }
    // The number format code of a cell style ("General" when it has none).
    std::string numberFormat(int style) const;
    // The style a new cell at (row, column) of sheet (from 0) takes: its row's, else its
    // column's; -1 when neither has one.
    int styleForNewCell(int sheet, int row, int column) const;

    // Applies the edits of sheets to the parts (and clears them), then writes the whole
    // package as a zip file at path. With showOnly set (a sheet from 1) the file written
    // shows that sheet alone, the others hidden, which is what a print of one sheet needs;
    // the package itself keeps its sheets' visibility. Returns false with a reason when
    // the zip cannot be written.
    bool write(std::vector<SheetModel>& sheets, const std::string& path, int showOnly,
               std::string& reason);

  private:
    struct SheetPart;
    XlsxPackage();
    std::string* entry(const std::string& name);
    void removeEntry(const std::string& name);
    void applyEdits(int sheet, SheetModel& model);
    void markForRecalculation();
    void dropCalculationChain();
    std::string workbookShowingOnly(int sheet) const;

    std::vector<std::pair<std::string, std::string>> entries;  // name, bytes; package order
    std::string workbookPart, workbookRelsPart;
    std::vector<SheetPart> sheetParts;
    std::vector<std::string> formats;  // number format code by cell style index
    bool dates1904 = false;
    bool formulaOverwritten = false;
};
