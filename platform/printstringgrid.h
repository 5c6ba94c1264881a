// The program's string grid as the grid printer reads it (platform layer): the grid's own
// cells, fixed rows and columns, column widths and row heights, untouched.
#pragma once

#include "printgrid.h"
#include "ui/stringgrid.h"

class StringGridPrintSource : public GridPrintSource {
  public:
    explicit StringGridPrintSource(const StringGrid& grid) : grid(grid) {}

    int columnCount() const override { return grid.colCount(); }
    int rowCount() const override { return grid.rowCount(); }
    int fixedRows() const override { return grid.fixedRows(); }
    int fixedColumns() const override { return grid.fixedCols(); }
    int columnWidth(int column) const override { return grid.colWidth(column); }
    int rowHeight(int row) const override { return grid.rowHeight(row); }
    QString cell(int column, int row) const override { return grid.cell(column, row); }

  private:
    const StringGrid& grid;
};
