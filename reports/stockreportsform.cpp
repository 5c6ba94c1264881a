// The report window's commands of the stock reports (see stockreports.cpp).
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "reportform.h"

#include <QCheckBox>
#include <QPushButton>

#include "nosaleform.h"
#include "stockreportform.h"

// Pairs each caption with a member-function pointer, finds that caption's command button, enables
// it and connects its click to the handler. The shortage report is wired differently: it goes
// through an Action that has F8 as its key and is bound to its button, so the key and the button
// share one execute path.
void TReportForm::connectStockReports() {
    const std::pair<const char*, void (TReportForm::*)()> commands[] = {
        {"期初存貨", &TReportForm::initStockButtonClick},   {"停銷存貨", &TReportForm::cannotSaleButtonClick},
        {"類別存貨", &TReportForm::productCatReportClick},  {"存貨變更", &TReportForm::stockChangeButtonClick},
        {"滯銷報表", &TReportForm::noSaleReportClick},      {"存貨報表", &TReportForm::stockButtonClick},
    };
    for (const auto& [caption, handler] : commands) {
        QPushButton* b = commandButton(QString::fromUtf8(caption));
        b->setEnabled(true);
        // The array is local to this method, so the lambda must capture handler by value;
        // capturing it by reference would dangle once the method returns.
        connect(b, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
    }
    lackStockAction = new Action(this, QStringLiteral("缺貨報表"), Qt::Key_F8);
    lackStockAction->onExecute([this] { lackStockActionExecute(); });
    QPushButton* lackStock = commandButton(QStringLiteral("缺貨報表"));
    lackStockAction->bind(lackStock);
    lackStock->setEnabled(true);
}

void TReportForm::lackStockActionExecute() { runDefinition(shortageReport()); }

void TReportForm::initStockButtonClick() { runDefinition(openingStockReport()); }

void TReportForm::cannotSaleButtonClick() { runDefinition(stoppedStockReport()); }

void TReportForm::productCatReportClick() { runDefinition(categoryStockReport()); }

void TReportForm::stockChangeButtonClick() { runDefinition(stockChangeReport()); }

// Reads the dialog's cut-off, chosen category and stock-only checkbox, and passes them to
// slowMovingReport only after OK.
void TReportForm::noSaleReportClick() {
    TNoSaleForm options(this);
    // Cancelled: the report on show stays.
    if (options.showModal() != mrOk) return;
    runDefinition(slowMovingReport(options.cutOff(), options.chosenCategory(), options.showStockOnly->isChecked()));
}

// Opens a separate modal window and runs no definition in this form.
void TReportForm::stockButtonClick() {
    TStockReportForm window(this);
    window.showModal();
}
