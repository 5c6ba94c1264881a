// The grid printer (see printgrid.h).
//
// Layout in two steps. The columns are first cut into runs that fit between the starting x
// and the right margin (a column wider than the page still gets a run of its own); then each
// run prints every row from the top, breaking to a new page where the next row would cross
// the bottom limit. A page never starts with nothing of the grid on it: the first row on a
// page added for the grid is printed even when it is taller than the room, and the fixed
// rows are kept together with the first row below them.
//
// The pass over the rows only finds where each page begins; a page is drawn from there, its
// rows measured again, so that printing everything at once and drawing the pages one by one
// when they are shown are the same code.
#include "printgrid.h"

#include <algorithm>
#include <climits>
#include <numeric>
#include <optional>
#include <vector>

namespace {

QPen cellPen(const QColor& color) {
    return QPen(color, pixelsToMm(1), Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
}

}  // namespace

void GridPrinter::drawDefaultCell(PrintCanvas& canvas, const GridPrintCell& cell) {
    canvas.textBox(cell.rect, cell.text);
}

GridRowMeasure::GridRowMeasure(const GridPrinter& printer, const GridPrintSource& grid)
    : printer(printer), grid(grid) {
    const int columns = std::max(0, grid.columnCount());
    fixedRowCount = std::clamp(grid.fixedRows(), 0, std::max(0, grid.rowCount()));
    fixedColumnCount = std::clamp(grid.fixedColumns(), 0, columns);
    widths.resize(columns);
    for (int c = 0; c < columns; ++c) widths[c] = pixelsToMm(std::max(0, grid.columnWidth(c)));
    known.resize(columns);
}

GridRowMeasure::~GridRowMeasure() = default;

double GridRowMeasure::height(int row) {
    double height = pixelsToMm(std::max(0, grid.rowHeight(row)));
    if (!printer.growRows) return height;
    constexpr int textsKept = 4096;  // a column's texts remembered, at the most
    for (int c = 0; c < int(widths.size()); ++c) {
        if (widths[c] <= 0) continue;
        const QString text = grid.cell(c, row);
        if (text.isEmpty()) continue;
        const bool fixed = row < fixedRowCount || c < fixedColumnCount;
        // Fixed cells print in their own font: measured each time (a few rows or columns).
        QHash<QString, double>* texts = fixed ? nullptr : &known[c];
        if (texts) {
            auto found = texts->constFind(text);
            if (found != texts->constEnd()) {
                height = std::max(height, *found);
                continue;
            }
        }
        std::unique_ptr<TextMeasure>& measure = fixed ? fixedMeasure : cellMeasure;
        if (!measure)
            measure = std::make_unique<TextMeasure>(fixed ? printer.fixedFont : printer.font);
        const double needed = measure->wrappedHeight(text, widths[c]);
        if (texts) {
            if (texts->size() >= textsKept) texts->clear();
            texts->insert(text, needed);
        }
        height = std::max(height, needed);
    }
    return height;
}

double GridPrinter::rowHeight(const GridPrintSource& grid, int row) const {
    return GridRowMeasure(*this, grid).height(row);
}

std::vector<double> GridPrinter::rowHeights(const GridPrintSource& grid) const {
    std::vector<double> heights(std::max(0, grid.rowCount()));
    GridRowMeasure measure(*this, grid);
    for (int r = 0; r < int(heights.size()); ++r) heights[r] = measure.height(r);
    return heights;
}

std::vector<double> GridPrinter::rowHeights(PrintCanvas& canvas,
                                            const GridPrintSource& grid) const {
    std::vector<double> heights = rowHeights(grid);
    // The canvas is left in the font of the last cell measured, as callers have known it.
    if (growRows) {
        const int fixedRowCount = std::max(0, grid.fixedRows());
        for (int r = grid.rowCount() - 1; r >= 0; --r)
            for (int c = grid.columnCount() - 1; c >= 0; --c)
                if (grid.columnWidth(c) > 0 && !grid.cell(c, r).isEmpty()) {
                    canvas.setFont(r < fixedRowCount || c < grid.fixedColumns() ? fixedFont : font);
                    return heights;
                }
    }
    return heights;
}

GridPrintResult GridPrinter::print(PrintDocument& document, const GridPrintSource& grid,
                                   double x, double y) const {
    // The layout reads the grid while this call lasts only.
    GridLayout layout(*this, std::shared_ptr<const GridPrintSource>(&grid, [](auto*) {}),
                      document, x, y);
    while (!layout.step(INT_MAX)) {
    }
    PrintCanvas& canvas = document.canvas();
    for (int page = 0; page < layout.pageCount(); ++page) {
        if (page > 0) document.newPage();
        layout.drawPage(page, canvas);
    }
    return layout.result();
}

// --- the layout ---

GridLayout::GridLayout(const GridPrinter& printer, std::shared_ptr<const GridPrintSource> grid,
                       const PrintDocument& document, double x, double y)
    : printer(printer), grid(std::move(grid)), x(x), y(y) {
    const GridPrintSource& g = *this->grid;
    measure = std::make_unique<GridRowMeasure>(this->printer, g);
    firstPage = document.pageCount() - 1;
    limit = document.pageHeight() - printer.bottomMargin - document.footerHeight();
    marginTop = document.margins().top();
    passResult.firstPage = passResult.lastPage = firstPage;
    passResult.bottom = y;
    const int columns = g.columnCount();
    rows = g.rowCount();
    if (columns <= 0 || rows <= 0) return;
    fixedRowCount = std::clamp(g.fixedRows(), 0, rows);
    fixedColumnCount = std::clamp(g.fixedColumns(), 0, columns);

    widths.resize(columns);
    for (int c = 0; c < columns; ++c) widths[c] = pixelsToMm(std::max(0, g.columnWidth(c)));

    // Runs of columns, each led by the fixed columns.
    std::vector<int> fixedRun;
    double fixedWidth = 0;
    for (int c = 0; c < fixedColumnCount; ++c)
        if (widths[c] > 0) {
            fixedRun.push_back(c);
            fixedWidth += widths[c];
        }
    const double right = document.pageWidth() - document.margins().right();
    std::vector<int> run = fixedRun;
    double runWidth = fixedWidth;
    bool runHasColumns = false;
    for (int c = fixedColumnCount; c < columns; ++c) {
        if (widths[c] <= 0) continue;
        if (runHasColumns && x + runWidth + widths[c] > right + 1e-9) {
            runs.push_back(run);
            run = fixedRun;
            runWidth = fixedWidth;
        }
        run.push_back(c);
        runWidth += widths[c];
        runHasColumns = true;
    }
    if (!run.empty()) runs.push_back(run);
    if (runs.empty()) return;

    // Taken at once: growing it by doubling copies tens of megabytes of a long grid's
    // heights in one go, too long a pause for the window.
    heightIndex.reserve(std::size_t(rows));

    // The fixed rows and the first row below them go on one page.
    for (int r = 0; r < std::min(rows, fixedRowCount + 1); ++r)
        fixedHeights.push_back(measure->height(r));
    headHeight = std::accumulate(fixedHeights.begin(), fixedHeights.end(), 0.0);
}

GridLayout::~GridLayout() = default;

double GridLayout::heightOf(int row) const {
    if (row < int(fixedHeights.size())) return fixedHeights[row];
    if (heightsKept && row < int(heightIndex.size())) return heightValues[heightIndex[row]];
    return measure->height(row);
}

double GridLayout::pageTop(int page) const {
    return printer.newPage ? printer.newPage(firstPage + page) : marginTop;
}

bool GridLayout::done() const { return passRun >= int(runs.size()); }

long long GridLayout::rowsDone() const { return (long long)passRun * rows + passRow; }

long long GridLayout::rowsToDo() const { return (long long)runs.size() * rows; }

GridPrintResult GridLayout::result() const { return passResult; }

double GridLayout::bytesAtMost(double rows, double runs) {
    // Each row's height as an index, and each page's first row.
    return std::max(1.0, rows) * sizeof(uint16_t) +
           std::max(1.0, rows) * std::max(1.0, runs) * sizeof(int32_t);
}

void GridLayout::addPages(const std::shared_ptr<const GridLayout>& layout,
                          PrintDocument& document) {
    const int count = layout->pageCount();
    if (count == 0) return;
    document.addMadePages(layout, count);
    std::vector<PrintOp> lastPage;
    PrintCanvas canvas(lastPage);
    layout->drawPage(count - 1, canvas);
    document.canvas().takeState(canvas);
}

bool GridLayout::step(int count) {
    const bool repeatFixed = printer.options & GridPrinter::fixedRowPerPage;
    for (; count > 0 && !done(); --count) {
        const int r = passRow;
        if (r == 0) {
            runFirstPages.push_back(pageCount());
            pageFirstRows.push_back(0);
            cursor = passRun == 0 ? y : pageTop(pageCount() - 1);
            pageIsFresh = passRun > 0;
        }
        const double height = heightOf(r);
        if (passRun == 0 && heightsKept) {
            auto number = heightNumbers.constFind(height);
            if (number == heightNumbers.constEnd()) {
                if (heightValues.size() > UINT16_MAX) {
                    heightsKept = false;
                    heightIndex = {};
                    heightValues = {};
                    heightNumbers = {};
                } else {
                    number = heightNumbers.insert(height, uint16_t(heightValues.size()));
                    heightValues.push_back(height);
                }
            }
            if (heightsKept) heightIndex.push_back(*number);
        }
        const double needed = (r == 0 && fixedRowCount > 0) ? headHeight : height;
        if (!pageIsFresh && cursor + needed > limit) {
            pageFirstRows.push_back(r);
            cursor = pageTop(pageCount() - 1);
            if (repeatFixed && r >= fixedRowCount)
                for (int f = 0; f < fixedRowCount; ++f) cursor += fixedHeights[f];
        }
        cursor += height;
        passResult.lastPage = firstPage + pageCount() - 1;
        passResult.bottom = cursor;
        pageIsFresh = r < fixedRowCount;
        if (++passRow == rows) {
            passRow = 0;
            ++passRun;
        }
    }
    return done();
}

void GridLayout::drawPage(int page, PrintCanvas& canvas) const {
    if (page < 0 || page >= pageCount()) return;
    const GridPrintSource& g = *grid;
    const int runIndex =
        int(std::upper_bound(runFirstPages.begin(), runFirstPages.end(), page) -
            runFirstPages.begin()) - 1;
    const std::vector<int>& columnsOfRun = runs[runIndex];
    double width = 0;
    for (int c : columnsOfRun) width += widths[c];

    auto setCellState = [&](bool fixed) {
        canvas.setFont(fixed ? printer.fixedFont : printer.font);
        canvas.setFontColor(printer.fontColor);
        canvas.setPen(cellPen(printer.cellPenColor));
        canvas.setBrush(QBrush(fixed ? g.fixedColor() : QColor(Qt::white)));
    };

    const double top = page == 0 ? y : pageTop(page);
    double cursor = top;
    bool pageHasRows = false;

    auto printRow = [&](int r) {
        const double height = heightOf(r);
        if (pageHasRows && (printer.options & GridPrinter::horizontalLines)) {
            canvas.setPen(cellPen(printer.lineColor));
            canvas.line(x, cursor, x + width, cursor);
        }
        double cx = x;
        for (int c : columnsOfRun) {
            bool fixed = r < fixedRowCount || c < fixedColumnCount;
            setCellState(fixed);
            GridPrintCell cell{c, r, QRectF(cx, cursor, widths[c], height), g.cell(c, r), fixed};
            if (printer.drawCell)
                printer.drawCell(canvas, cell);
            else
                GridPrinter::drawDefaultCell(canvas, cell);
            cx += widths[c];
        }
        cursor += height;
        pageHasRows = true;
    };

    // A page of the grid after its first starts with its first row whatever room it needs,
    // under the fixed rows when they are repeated.
    int r = pageFirstRows[page];
    bool pageIsFresh = false;
    if (page > 0) {
        if ((printer.options & GridPrinter::fixedRowPerPage) && r >= fixedRowCount)
            for (int f = 0; f < fixedRowCount; ++f) printRow(f);
        printRow(r);
        pageIsFresh = r < fixedRowCount;
        ++r;
    }
    for (; r < rows; ++r) {
        const double needed = (r == 0 && fixedRowCount > 0) ? headHeight : heightOf(r);
        if (!pageIsFresh && cursor + needed > limit) break;
        printRow(r);
        pageIsFresh = r < fixedRowCount;
    }

    if (!pageHasRows) return;
    canvas.setPen(cellPen(printer.lineColor));
    if (printer.options & GridPrinter::border) {
        canvas.line(x, top, x + width, top);
        canvas.line(x, cursor, x + width, cursor);
        canvas.line(x, top, x, cursor);
        canvas.line(x + width, top, x + width, cursor);
    }
    if (printer.options & GridPrinter::verticalLines) {
        double cx = x;
        for (std::size_t i = 0; i + 1 < columnsOfRun.size(); ++i) {
            cx += widths[columnsOfRun[i]];
            canvas.line(cx, top, cx, cursor);
        }
    }
}
