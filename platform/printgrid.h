// The grid printer of the platform layer: lays a grid of texts out on a document's pages,
// from a point in millimetres, at the grid's own column widths and row heights (screen
// pixels of 1/96 inch). Rows that do not fit above the bottom limit continue on a new page,
// with the fixed rows repeated on top when asked; columns that do not fit beside each other
// continue on further pages, each run of columns printing all the rows again, with the
// fixed columns repeated on its left. Every cell is drawn through a handler that the window
// may replace, told the cell's rectangle in millimetres.
#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <functional>
#include <vector>

#include "printdocument.h"

// What the grid printer reads of a grid. Sizes are screen pixels; a column of width 0 is
// not printed at all.
class GridPrintSource {
  public:
    virtual ~GridPrintSource() = default;
    virtual int columnCount() const = 0;
    virtual int rowCount() const = 0;
    virtual int fixedRows() const = 0;
    virtual int fixedColumns() const = 0;
    virtual int columnWidth(int column) const = 0;
    virtual int rowHeight(int row) const = 0;
    virtual QString cell(int column, int row) const = 0;
    // The fill of fixed cells: the grid's fixed colour (the system's button face).
    virtual QColor fixedColor() const { return QColor(0xf0, 0xf0, 0xf0); }
};

// One cell as handed to the cell drawing: where it goes on the current page and what it
// holds. The canvas's font, pen and brush are already set for it.
struct GridPrintCell {
    int column = 0;
    int row = 0;
    QRectF rect;  // millimetres from the sheet's top-left corner
    QString text;
    bool fixed = false;  // in a fixed row or a fixed column
};

struct GridPrintResult {
    int firstPage = 0;  // index of the page the grid starts on
    int lastPage = 0;   // index of the page its last cell went on
    double bottom = 0;  // bottom edge of the last row printed, millimetres
};

class GridPrinter {
  public:
    enum Option : unsigned {
        verticalLines = 1,     // rules between the columns
        horizontalLines = 2,   // rules between the rows
        fixedRowPerPage = 4,   // the fixed rows again on top of every further page
        border = 8,            // a frame round the grid's part on each page
    };
    unsigned options = verticalLines | horizontalLines | fixedRowPerPage | border;

    QFont font;        // the font of the cells
    QFont fixedFont;   // the font of the fixed cells
    QColor fontColor = Qt::black;
    QColor cellPenColor = Qt::black;  // the pen the cell drawing starts with
    QColor lineColor = Qt::black;     // the rules of the options
    // The grid breaks to a new page this far, plus the footer's height, above the sheet's
    // bottom edge.
    double bottomMargin = 10;
    // A row grows to the height its wrapped texts need; off, every row keeps its height.
    bool growRows = true;

    // Draws one cell; unset, the cell's text goes in a text box over the cell, left and top
    // aligned, filled with the brush and outlined with the pen the printer set.
    std::function<void(PrintCanvas&, const GridPrintCell&)> drawCell;
    // Told the index of each page the grid adds; returns where the grid continues on it, in
    // millimetres from the sheet's top. Unset, at the top margin.
    std::function<double(int page)> newPage;

    // Prints the whole grid with its top-left corner at (x, y) on the document's last page
    // and on as many new pages as it needs.
    GridPrintResult print(PrintDocument& document, const GridPrintSource& grid, double x,
                          double y) const;
    // The height, in millimetres, each row of grid takes when printed: its own, or the height
    // its wrapped texts need when growRows and that is more. Leaves canvas's font changed.
    std::vector<double> rowHeights(PrintCanvas& canvas, const GridPrintSource& grid) const;

    static void drawDefaultCell(PrintCanvas& canvas, const GridPrintCell& cell);
};
