// The hook through which list windows reach the print preview (see gridreport.h).
#include "gridreport.h"

#include "shareddialogs.h"

namespace {

GridReportPreview& installedPreview() {
    static GridReportPreview preview;
    return preview;
}

}  // namespace

void setGridReportPreview(GridReportPreview preview) { installedPreview() = std::move(preview); }

void showGridReport(QWidget* owner, const GridReport& report) {
    if (!installedPreview()) {
        showMessageBox(QStringLiteral("無法使用這功能."), owner);
        return;
    }
    installedPreview()(owner, report);
}
