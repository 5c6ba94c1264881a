// Printing a list window's grid (application layer). The shared print preview lives in the
// printing layer, which stands above this one; it installs itself here when the program
// starts (installGridReportPreview in printing/printpreviewform.h), so that the list windows
// of this layer print through it without linking it, and tests put a recorder in its place.
#pragma once

#include <QString>
#include <functional>
#include <vector>

class QWidget;
class StringGrid;

// A line of text a page carries beside its grid, written at 14 pt from (x, y) px.
struct ReportLine {
    int x;
    int y;
    QString text;
};

// What a list or report window hands to the preview: the three header lines and the grid
// with where it goes on the page.
struct GridReport {
    QString title;      // the shop's name (Config.regName)
    QString subtitle;   // the window's caption
    QString subtitle2;  // the date range and totals; empty for none
    StringGrid* grid = nullptr;
    int x = 50;  // px from the sheet's left edge
    int y = 130;  // px from its top: 150 with a third header line, 130 without
    // Columns after it are right-aligned; -1: every column is text.
    int lastTextCol = -1;
    // The page turns to landscape when the grid's column widths, hidden ones included, add
    // up to more than this many px.
    int landscapeThreshold = 700;
    // Lines written under the header, before the grid (y from the sheet's top), and lines
    // written after it on its last page (y counted from the bottom edge of its last row).
    std::vector<ReportLine> linesAbove;
    std::vector<ReportLine> linesBelow;
    // Run once the pages are laid out, just before the preview is shown (the list windows
    // commit their open transaction there).
    std::function<void()> beforeShow;
};

// A report of a list window's grid: the shop's name (Config.regName; empty when the shop has
// none) over the window's caption. The caller sets what else its page needs.
GridReport listGridReport(const QWidget& window, StringGrid& grid);

using GridReportPreview = std::function<void(QWidget* owner, const GridReport& report)>;

// Installs the preview; an empty one removes it.
void setGridReportPreview(GridReportPreview preview);

// Shows report in the preview, modally, owned by owner. Without a preview installed it says
// "無法使用這功能." and shows nothing; a grid whose pages would take more memory than the
// system can give is refused with a message, and nothing is shown.
void showGridReport(QWidget* owner, const GridReport& report);
