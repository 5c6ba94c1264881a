// A list window's grid written to a workbook file (application layer), the way every list
// exports: the rows from firstRow down, the columns from 1 (the hidden record column 0 left
// out) into sheet cells from A1, the busy cursor while writing, then the question
// rows + "資料已成功輸出到" + file + ", 開啟嗎?" and the file opened on yes.
//
// A text longer than a cell holds (counted as written) goes in cut, and a cell the writer
// refuses stays out; the question then says so instead of "成功": how many cells, and the
// first of them by place and column title.
//
// An existing file is asked about ("檔案存在, 取代它嗎?") and replaced only when the new one
// is whole, so a failed write, which is reported, leaves the old file as it was. The sheet
// is written row after row as the grid is read, never held whole; more rows than a sheet
// holds are refused with a message before the file is touched.
#pragma once

#include <vector>

class QString;
class QWidget;
class StringGrid;

// False when the user kept an existing file or the write failed. A cell of one of
// numberColumns that reads as a number goes into the sheet as a number, as a spreadsheet
// takes typed ones; every other cell goes in as text.
bool exportGridToWorkbook(QWidget* owner, const QString& fileName, const StringGrid& grid, int firstRow,
                          const std::vector<int>& numberColumns = {});
