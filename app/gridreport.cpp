// The hook through which list windows reach the print preview (see gridreport.h).
#include "gridreport.h"

#include <QWidget>

#include "mainform.h"
#include "shareddialogs.h"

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
    installedPreview()(owner, report);
}
