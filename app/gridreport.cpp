// The hook through which list windows reach the print preview (see gridreport.h).
#include "gridreport.h"

#include <QWidget>

#include "shareddialogs.h"
#include "shop.h"
#include "typedcursor.h"

namespace {

GridReportPreview& installedPreview() {
    static GridReportPreview preview;
    return preview;
}

}  // namespace

GridReport listGridReport(const QWidget& window, StringGrid& grid) {
    GridReport report;
    {
        dbCursor<Config> config;
        const Config* shop = config.select() > 0 ? config.get() : nullptr;
        report.title = shop && shop->regName ? QString::fromUtf8(shop->regName) : QString();
    }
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
