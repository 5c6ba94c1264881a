// The hook through which list windows reach the print preview (see gridreport.h).
#include "gridreport.h"

#include <QWidget>
#include <algorithm>
#include <cmath>

#include "mainform.h"
#include "printgrid.h"
#include "shareddialogs.h"
#include "ui/environment.h"
#include "ui/stringgrid.h"

namespace {

GridReportPreview& installedPreview() {
    static GridReportPreview preview;
    return preview;
}

}  // namespace

GridReport listGridReport(const QWidget& window, StringGrid& grid) {
    GridReport report;
    report.title = storedShopName();
    report.subtitle = window.windowTitle();
    report.grid = &grid;
    return report;
}

void setGridReportPreview(GridReportPreview preview) { installedPreview() = std::move(preview); }

void showGridReport(QWidget* owner, const GridReport& report) {
    if (!installedPreview()) {
        showMessageBox(QStringLiteral("無法使用這功能."), owner);
        return;
    }
    // The preview keeps where each page begins, not what is drawn on it: a report whose
    // table of pages (a page holds one row at the least, and every run of columns that does
    // not fit beside the others prints the rows again) would not fit in memory is refused
    // before a page is laid out rather than let the program run out of memory half-way.
    if (report.grid != nullptr) {
        const StringGrid& g = *report.grid;
        double width = 0;
        for (int c = 0; c < g.colCount(); ++c) width += std::max(0, g.colWidth(c));
        const double runs = std::ceil(width / 700.0);
        const double bytes = GridLayout::bytesAtMost(g.rowCount(), runs);
        const double available = double(environment().availableMemory());
        if (bytes > available - available / 4) {
            showMessageBox(QStringLiteral("報表太大: %1 行, 電腦的記憶體不夠列印. 請縮小日期範圍再試.")
                               .arg(g.rowCount() - 1),
                           owner);
            return;
        }
    }
    installedPreview()(owner, report);
}
