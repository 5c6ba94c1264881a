// The column widths a list window keeps in the ColWidth rows of its grid number
// (application layer). Work in the caller's open transaction; the caller commits.
#pragma once

#include <functional>
#include <vector>

#include "shop.h"

class StringGrid;

// Sets grid's columns below columnCount to the widths stored for gridType. onStored, when
// given, sees each column and width so set. False when none are stored.
bool applyStoredColumnWidths(StringGrid& grid, ColWidthGrid gridType, int columnCount,
                             const std::function<void(int col, int width)>& onStored = {});

// The stored widths as applyStoredColumnWidths sets them; without any, grid's current widths
// (its design) are stored as the rows of gridType, columns 0 to columnCount - 1.
void restoreColumnWidths(StringGrid& grid, ColWidthGrid gridType, int columnCount,
                         const std::function<void(int col, int width)>& onStored = {});

// Writes grid's widths into the stored rows of gridType (columns below columnCount but those
// of keep, whose stored widths stay: a column hidden from this employee is not one the user
// made narrow); no row is added. True when a row was updated.
bool updateStoredColumnWidths(const StringGrid& grid, ColWidthGrid gridType, int columnCount,
                              const std::vector<int>& keep = {});
