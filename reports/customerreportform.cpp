// The customer history window (see customerreportform.h).
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "customerreportform.h"

#include <QComboBox>
#include <algorithm>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

#include "gridreport.h"
#include "imageform.h"
#include "reportservices.h"
#include "shareddialogs.h"
#include "ui/stringgrid.h"
#include "ui/stringgridview.h"

namespace {

ReportDefinition nothingShown() {
    ReportDefinition d = customerHistoryReport({}, CustomerHistoryShown::all);
    d.kind = reportKinds::nothingShown;
    return d;
}

}  // namespace

TCustomerReportForm::TCustomerReportForm(QWidget* owner) : ReportFrame(owner, nothingShown()) {
    resize(800, 600);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());

    Panel1 = new QWidget(this);
    Panel1->setFixedHeight(41);
    auto* top = new QHBoxLayout(Panel1);
    top->setContentsMargins(4, 1, 4, 1);
    top->addWidget(new QLabel(QStringLiteral("客戶:"), Panel1));
    name = new QLineEdit(Panel1);
    name->setReadOnly(true);
    name->setFocusPolicy(Qt::NoFocus);
    name->setFixedSize(257, 22);
    name->setStyleSheet(QStringLiteral("background-color: silver"));
    top->addWidget(name);
    top->addWidget(new QLabel(QStringLiteral("顯示:"), Panel1));
    listOption = new QComboBox(Panel1);
    listOption->addItems({QStringLiteral("所有"), QStringLiteral("銷售"), QStringLiteral("退貨")});
    listOption->setCurrentIndex(0);
    listOption->setFixedSize(73, 24);
    top->addWidget(listOption);
    top->addStretch();
    auto topAction = [&](QPushButton*& button, const QString& caption, QKeyCombination key,
                         void (TCustomerReportForm::*handler)()) {
        return addTopCommand(top, Panel1, button, caption, key, {90, 39}, [this, handler] { (this->*handler)(); });
    };
    queryAction = topAction(queryButton, QStringLiteral("查詢 F2"), Qt::Key_F2, &TCustomerReportForm::queryActionExecute);
    printAction =
        topAction(printButton, QStringLiteral("列印 F11"), Qt::Key_F11, &TCustomerReportForm::printActionExecute);
    helpAction = topAction(helpButton, QStringLiteral("說明 F1"), Qt::Key_F1, &TCustomerReportForm::helpActionExecute);
    exitAction =
        topAction(closeButton, QStringLiteral("退出 Esc"), Qt::Key_Escape, &TCustomerReportForm::exitActionExecute);
    // A new choice shows at once.
    connect(listOption, &QComboBox::currentIndexChanged, this, [this] { queryActionExecute(); });

    layOut({Panel1});
}

TCustomerReportForm::~TCustomerReportForm() = default;

// The history has no range: the whole of it is shown.
ReportRange TCustomerReportForm::reportRange() const { return {}; }

void TCustomerReportForm::enableCommands(bool enabled) {
    listOption->setEnabled(enabled);
    for (Action* a : {queryAction, printAction, helpAction, exitAction}) a->setEnabled(enabled);
}

void TCustomerReportForm::endRead() {}

void TCustomerReportForm::queryActionExecute() {
    const auto shown = CustomerHistoryShown(std::clamp(listOption->currentIndex(), 0, 2));
    runDefinition(customerHistoryReport(customer, shown), [this] { queryActionExecute(); });
}

void TCustomerReportForm::printActionExecute() {
    // Cards name the line's kind and price in the place of the price and its date in that
    // of the category; the total row gets none.
    if (offerProductCards(this, cells(), false)) return;
    GridReport report = printedGrid();
    report.subtitle2 = QStringLiteral("客戶: ") + name->text();
    report.y = 150;
    showGridReport(this, report);
}

void TCustomerReportForm::helpActionExecute() { showHelpPage(QStringLiteral("report.htm"), this); }

void TCustomerReportForm::exitActionExecute() { setModalResult(mrCancel); }

void openCustomerReport(QWidget* owner, dbReference<Customer> customer, const QString& name) {
    TCustomerReportForm window(owner);
    window.customer = customer;
    window.name->setText(name);
    // A long name shows from its start, as it is read.
    window.name->setCursorPosition(0);
    window.queryActionExecute();
    window.showModal();
}

// The program links this area whole, so the window becomes the sale screen's history and the
// customer card's report when the program loads.
namespace {
const bool customerReportRegistered = [] {
    reportServices().customerReport = openCustomerReport;
    return true;
}();
}  // namespace
