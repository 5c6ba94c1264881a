// The grid printer (see printgrid.h).
//
// Layout in two steps. The columns are first cut into runs that fit between the starting x
// and the right margin (a column wider than the page still gets a run of its own); then each
// run prints every row from the top, breaking to a new page where the next row would cross
// the bottom limit. A page never starts with nothing of the grid on it: the first row on a
// page added for the grid is printed even when it is taller than the room, and the fixed
// rows are kept together with the first row below them.
#include "printgrid.h"

#include <algorithm>
#include <numeric>
#include <vector>

namespace {

QPen cellPen(const QColor& color) {
    return QPen(color, pixelsToMm(1), Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
}

}  // namespace

void GridPrinter::drawDefaultCell(PrintCanvas& canvas, const GridPrintCell& cell) {
    canvas.textBox(cell.rect, cell.text);
}

std::vector<double> GridPrinter::rowHeights(PrintCanvas& canvas,
                                            const GridPrintSource& grid) const {
    const int columns = grid.columnCount();
    const int rows = std::max(0, grid.rowCount());
    const int fixedRowCount = std::clamp(grid.fixedRows(), 0, rows);
    const int fixedColumnCount = std::clamp(grid.fixedColumns(), 0, std::max(0, columns));
    std::vector<double> heights(rows);
    for (int r = 0; r < rows; ++r) {
        heights[r] = pixelsToMm(std::max(0, grid.rowHeight(r)));
        if (!growRows) continue;
        for (int c = 0; c < columns; ++c) {
            const double width = pixelsToMm(std::max(0, grid.columnWidth(c)));
            const QString text = grid.cell(c, r);
            if (width <= 0 || text.isEmpty()) continue;
            canvas.setFont(r < fixedRowCount || c < fixedColumnCount ? fixedFont : font);
            heights[r] = std::max(heights[r], canvas.wrappedTextHeight(text, width));
        }
    }
    return heights;
}

GridPrintResult GridPrinter::print(PrintDocument& document, const GridPrintSource& grid,
                                   double x, double y) const {
    GridPrintResult result;
    result.firstPage = result.lastPage = document.pageCount() - 1;
    result.bottom = y;
    const int columns = grid.columnCount();
    const int rows = grid.rowCount();
    if (columns <= 0 || rows <= 0) return result;
    const int fixedRowCount = std::clamp(grid.fixedRows(), 0, rows);
    const int fixedColumnCount = std::clamp(grid.fixedColumns(), 0, columns);
    PrintCanvas& canvas = document.canvas();

    std::vector<double> widths(columns);
    for (int c = 0; c < columns; ++c) widths[c] = pixelsToMm(std::max(0, grid.columnWidth(c)));

    // Runs of columns, each led by the fixed columns.
    std::vector<int> fixedRun;
    double fixedWidth = 0;
    for (int c = 0; c < fixedColumnCount; ++c)
        if (widths[c] > 0) {
            fixedRun.push_back(c);
            fixedWidth += widths[c];
        }
    const double right = document.pageWidth() - document.margins().right();
    std::vector<std::vector<int>> runs;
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
    if (runs.empty()) return result;

    auto setCellState = [&](bool fixed) {
        canvas.setFont(fixed ? fixedFont : font);
        canvas.setFontColor(fontColor);
        canvas.setPen(cellPen(cellPenColor));
        canvas.setBrush(QBrush(fixed ? grid.fixedColor() : QColor(Qt::white)));
    };

    const std::vector<double> heights = rowHeights(canvas, grid);
    // The fixed rows and the first row below them go on one page.
    const double headHeight =
        std::accumulate(heights.begin(), heights.begin() + std::min(rows, fixedRowCount + 1), 0.0);

    const double limit = document.pageHeight() - bottomMargin - document.footerHeight();
    auto startPage = [&] {
        document.newPage();
        int page = document.pageCount() - 1;
        return newPage ? newPage(page) : document.margins().top();
    };

    for (std::size_t runIndex = 0; runIndex < runs.size(); ++runIndex) {
        const std::vector<int>& columnsOfRun = runs[runIndex];
        double width = 0;
        for (int c : columnsOfRun) width += widths[c];

        double top = runIndex == 0 ? y : startPage();
        double cursor = top;
        bool pageIsFresh = runIndex > 0;  // nothing of the grid on the page yet
        bool pageHasRows = false;

        auto closePage = [&] {
            if (!pageHasRows) return;
            canvas.setPen(cellPen(lineColor));
            if (options & border) {
                canvas.line(x, top, x + width, top);
                canvas.line(x, cursor, x + width, cursor);
                canvas.line(x, top, x, cursor);
                canvas.line(x + width, top, x + width, cursor);
            }
            if (options & verticalLines) {
                double cx = x;
                for (std::size_t i = 0; i + 1 < columnsOfRun.size(); ++i) {
                    cx += widths[columnsOfRun[i]];
                    canvas.line(cx, top, cx, cursor);
                }
            }
        };

        auto printRow = [&](int r) {
            if (pageHasRows && (options & horizontalLines)) {
                canvas.setPen(cellPen(lineColor));
                canvas.line(x, cursor, x + width, cursor);
            }
            double cx = x;
            for (int c : columnsOfRun) {
                bool fixed = r < fixedRowCount || c < fixedColumnCount;
                setCellState(fixed);
                GridPrintCell cell{c, r, QRectF(cx, cursor, widths[c], heights[r]),
                                   grid.cell(c, r), fixed};
                if (drawCell)
                    drawCell(canvas, cell);
                else
                    drawDefaultCell(canvas, cell);
                cx += widths[c];
            }
            cursor += heights[r];
            pageHasRows = true;
            result.lastPage = document.pageCount() - 1;
            result.bottom = cursor;
        };

        for (int r = 0; r < rows; ++r) {
            double needed = (r == 0 && fixedRowCount > 0) ? headHeight : heights[r];
            if (!pageIsFresh && cursor + needed > limit) {
                closePage();
                top = cursor = startPage();
                pageHasRows = false;
                if ((options & fixedRowPerPage) && r >= fixedRowCount)
                    for (int f = 0; f < fixedRowCount; ++f) printRow(f);
            }
            printRow(r);
            pageIsFresh = r < fixedRowCount;
        }
        closePage();
    }
    return result;
}
