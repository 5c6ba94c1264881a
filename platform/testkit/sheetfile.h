// Workbooks as other programs save them, for the tests of the imports: one sheet whose cells
// are inline texts, except that a cell written "=..." is a formula saved without its result
// (as programs that do not calculate save one), and "#..." an error cell with that value.
#pragma once

#include <QString>
#include <vector>

namespace testkit {

using SheetRow = std::vector<const char*>;  // columns A, B, C, ... of one row; "" leaves a cell out

// Writes rows (row 1 first) as the only sheet of an .xlsx package at path; false when the
// file cannot be written.
bool writeSheetFile(const QString& path, const std::vector<SheetRow>& rows);

}  // namespace testkit
