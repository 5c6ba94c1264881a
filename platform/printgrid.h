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
#include <QHash>
#include <QRectF>
#include <QString>
#include <functional>
#include <memory>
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
    // its wrapped texts need when growRows and that is more.
    std::vector<double> rowHeights(const GridPrintSource& grid) const;
    double rowHeight(const GridPrintSource& grid, int row) const;
    // The same, leaving canvas's font changed to the font of the last cell measured.
    std::vector<double> rowHeights(PrintCanvas& canvas, const GridPrintSource& grid) const;

    static void drawDefaultCell(PrintCanvas& canvas, const GridPrintCell& cell);
};

// Measures the rows of one grid as one printer prints them: the fonts' metrics made once,
// and the heights of texts met before remembered (a long grid repeats its dates, names and
// figures down its columns), a bounded number of them.
class GridRowMeasure {
  public:
    GridRowMeasure(const GridPrinter& printer, const GridPrintSource& grid);
    ~GridRowMeasure();
    // The height, in millimetres, row takes when printed (GridPrinter::rowHeight).
    double height(int row);

  private:
    const GridPrinter& printer;
    const GridPrintSource& grid;
    std::vector<double> widths;
    int fixedRowCount = 0, fixedColumnCount = 0;
    std::unique_ptr<TextMeasure> cellMeasure, fixedMeasure;
    std::vector<QHash<QString, double>> known;  // by column
};

// The same grid printed page by page: the layout first finds where each page begins (the
// first row of each page and its run of columns, a few bytes a page) in one pass over the
// rows' heights, made in steps so that a window repaints between them; the document then
// draws a page when it is shown or printed and drops it after (PageMaker). The pages are
// those print() makes, break for break and operation for operation. The grid must outlive
// the document's pages.
class GridLayout : public PageMaker {
  public:
    // The grid goes with its top-left corner at (x, y) on document's last page; the
    // document's page size, margins and footer are taken as they stand now.
    GridLayout(const GridPrinter& printer, std::shared_ptr<const GridPrintSource> grid,
               const PrintDocument& document, double x, double y);
    ~GridLayout() override;

    // Lays out up to rows more rows; true once every page is known.
    bool step(int rows);
    bool done() const;
    // How far the pass is, in rows of all the runs of columns.
    long long rowsDone() const;
    long long rowsToDo() const;

    // After the pass: how many pages the grid takes, its first on the document's last page.
    int pageCount() const { return int(pageFirstRows.size()); }
    // After the pass: adds the pages to the document the layout was made for, to be drawn
    // when shown or printed. The last page is drawn once now, so that the cell drawing sees
    // the last row and the canvas is left as print() leaves it, in the last cell's state.
    static void addPages(const std::shared_ptr<const GridLayout>& layout,
                         PrintDocument& document);
    GridPrintResult result() const;
    void drawPage(int page, PrintCanvas& canvas) const override;

    // The memory the page table takes at the most for a grid of rows rows in runs runs of
    // columns (a page holds one row at the least), the document's list of pages included.
    static double bytesAtMost(double rows, double runs);

  private:
    double pageTop(int page) const;
    // The height of row: from the table the pass keeps, else measured.
    double heightOf(int row) const;

    GridPrinter printer;
    std::shared_ptr<const GridPrintSource> grid;
    std::unique_ptr<GridRowMeasure> measure;
    // The height of every row, as an index into the few heights the rows have; when more
    // different heights than an index holds turn up, the rows are measured each time.
    std::vector<uint16_t> heightIndex;
    std::vector<double> heightValues;
    QHash<double, uint16_t> heightNumbers;
    bool heightsKept = true;
    double x = 0, y = 0;
    double limit = 0;
    double marginTop = 0;
    int firstPage = 0;  // the document's index of the grid's first page
    int rows = 0, fixedRowCount = 0, fixedColumnCount = 0;
    std::vector<double> widths;
    std::vector<std::vector<int>> runs;
    std::vector<double> fixedHeights;  // the fixed rows and the first row below them
    double headHeight = 0;
    // The first row of every page, and the first page of every run.
    std::vector<int32_t> pageFirstRows;
    std::vector<int32_t> runFirstPages;
    // The pass: the run and row it is at, where the row goes on the page, whether the page
    // has nothing of the grid yet.
    int passRun = 0;
    int passRow = 0;
    double cursor = 0;
    bool pageIsFresh = false;
    GridPrintResult passResult;
};
