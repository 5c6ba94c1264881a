// A list window's stored column widths (see columnwidths.h).
#include "columnwidths.h"

#include "typedcursor.h"
#include "ui/stringgrid.h"

#include <algorithm>

bool applyStoredColumnWidths(StringGrid& grid, ColWidthGrid gridType, int columnCount,
                             const std::function<void(int col, int width)>& onStored) {
    int32_t type = gridType;  // bound by address: lives as long as the query
    dbQuery query("type=");
    query.add(type);
    dbCursor<ColWidth> widths;
    // With no stored rows this returns false before touching the grid, which is what lets
    // restoreColumnWidths store the design widths instead.
    if (widths.select(query) == 0) return false;
    for (ColWidth* w = widths.first(); w; w = widths.next()) {
        // Rows for columns at or past columnCount are skipped: they are neither applied nor passed
        // to onStored, yet they still count as stored, so the result is true.
        if (w->col < 0 || w->col >= columnCount) continue;
        grid.setColWidth(w->col, w->width);
        if (onStored) onStored(w->col, w->width);
    }
    return true;
}

void restoreColumnWidths(StringGrid& grid, ColWidthGrid gridType, int columnCount,
                         const std::function<void(int col, int width)>& onStored) {
    // The design widths are stored only when gridType has no rows at all; a grid with some rows
    // gains none for its other columns.
    if (applyStoredColumnWidths(grid, gridType, columnCount, onStored)) return;
    for (int c = 0; c < columnCount; ++c) {
        ColWidth row;
        row.type = gridType;
        row.col = int8_t(c);
        row.width = int16_t(grid.colWidth(c));
        insert(row);
    }
}

bool updateStoredColumnWidths(const StringGrid& grid, ColWidthGrid gridType, int columnCount,
                              const std::vector<int>& keep) {
    int32_t type = gridType;
    dbQuery query("type=");
    query.add(type);
    bool any = false;
    // The cursor is opened for update so that widths.update() writes the changed width of the
    // current row back.
    dbCursor<ColWidth> widths(dbCursor<ColWidth>::dbCursorForUpdate);
    if (widths.select(query) > 0)
        for (ColWidth* w = widths.first(); w; w = widths.next()) {
            if (w->col < 0 || w->col >= columnCount) continue;
            // keep is searched for every row; a kept column's stored width is left as it was.
            if (std::find(keep.begin(), keep.end(), int(w->col)) != keep.end()) continue;
            w->width = int16_t(grid.colWidth(w->col));
            widths.update();
            any = true;
        }
    return any;
}
