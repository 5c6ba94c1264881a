// The report window's commands that open a window with a month or year of its own.
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "reportform.h"

#include <QPushButton>

#include "employeemonthreportform.h"
#include "salereportform.h"

void TReportForm::connectMonthWindows() {
    QPushButton* monthReport = commandButton(QStringLiteral("員工月表"));
    monthReport->setEnabled(true);
    connect(monthReport, &QPushButton::clicked, this, [this] {
        TEmployeeMonthReportForm window(this);
        window.showModal();
    });
    QPushButton* analysis = commandButton(QStringLiteral("銷售分析"));
    saleReportAction = new Action(this, QStringLiteral("銷售分析"), Qt::Key_F11);
    saleReportAction->onExecute([this] {
        TSaleReportForm window(this);
        window.showModal();
    });
    saleReportAction->bind(analysis);
    analysis->setEnabled(true);
}
