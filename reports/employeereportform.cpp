// The employee sales window (see employeereportform.h).
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "employeereportform.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "costright.h"
#include "datestamp.h"
#include "employeelistform.h"
#include "gridreport.h"
#include "recordtext.h"
#include "reportservices.h"
#include "shareddialogs.h"
#include "ui/stringgrid.h"
#include "ui/stringgridview.h"

namespace {

// The title and empty kind the frame shows before any query runs.
ReportDefinition nothingShown() {
    ReportDefinition d;
    d.title = QStringLiteral("員工銷售報表");
    d.kind = reportKinds::nothingShown;
    return d;
}

// The date alone, without the time, keeps the printed range short.
QString dateOnly(const zenkaTDateTime& stamp) { return QString::fromStdString(stamp.dateText()); }

// With no Setting record, costs count as hidden; otherwise the first record's displayCost decides.
bool shopShowsCost() {
    dbCursor<Setting> settings;
    return settings.select() > 0 && settings.get()->displayCost;
}

}  // namespace

TEmployeeReportForm::TEmployeeReportForm(QWidget* owner) : ReportFrame(owner, nothingShown()) {
    resize(800, 600);
    if (const QScreen* screen = QGuiApplication::primaryScreen(); screen && screen->size() == QSize(800, 600))
        setWindowState(windowState() | Qt::WindowMaximized);

    Panel2 = new QWidget(this);
    Panel2->setFixedHeight(73);
    auto* lines = new QVBoxLayout(Panel2);
    lines->setContentsMargins(4, 2, 4, 2);
    lines->setSpacing(2);
    auto* top = new QHBoxLayout;
    lines->addLayout(top);
    top->addWidget(new QLabel(QStringLiteral("日期由:"), Panel2));
    fromDate = new ReportDatePicker(Panel2, 0);
    fromDate->setValue(currentDate());
    top->addWidget(fromDate);
    top->addWidget(new QLabel(QStringLiteral("至"), Panel2));
    // Through the last millisecond of the day: the sales made after the window opened, and
    // those of a whole day picked, are in the range.
    toDate = new ReportDatePicker(Panel2, lastMillisecond);
    // Both dates start as today, so the default range is one whole day.
    toDate->setDate(fromDate->date());
    top->addWidget(toDate);
    queryButton = plainButton(Panel2, QStringLiteral("詳表"));
    queryButton->setFixedSize(73, 30);
    connect(queryButton, &QPushButton::clicked, this, [this] { queryButtonClick(); });
    top->addWidget(queryButton);
    reportButton = plainButton(Panel2, QStringLiteral("總表"));
    reportButton->setFixedSize(73, 30);
    connect(reportButton, &QPushButton::clicked, this, [this] { reportButtonClick(); });
    top->addWidget(reportButton);
    top->addStretch();
    auto topAction = [&](QPushButton*& button, const QString& caption, QKeyCombination key, int width,
                         void (TEmployeeReportForm::*handler)()) {
        return addTopCommand(top, Panel2, button, caption, key, {width, 30}, [this, handler] { (this->*handler)(); });
    };
    helpAction = topAction(helpButton, QStringLiteral("說明 F1"), Qt::Key_F1, 80,
                           &TEmployeeReportForm::helpActionExecute);
    printAction = topAction(printButton, QStringLiteral("列印"), {}, 85, &TEmployeeReportForm::printActionExecute);
    printButton->setToolTip(QStringLiteral("列印輸出"));
    closeAction = topAction(closeButton, QStringLiteral("關閉 Esc"), Qt::Key_Escape, 110,
                            &TEmployeeReportForm::closeActionExecute);

    auto* second = new QHBoxLayout;
    lines->addLayout(second);
    second->addWidget(new QLabel(QStringLiteral("員工:"), Panel2));
    employee = new QLineEdit(Panel2);
    // The field only displays the choice; setReportEmployee is the one place its text changes.
    employee->setReadOnly(true);
    employee->setFocusPolicy(Qt::NoFocus);
    employee->setFixedSize(385, 22);
    employee->setStyleSheet(QStringLiteral("background-color: silver"));
    second->addWidget(employee);
    selectEmployeeButton = plainButton(Panel2, QStringLiteral("選擇員工"));
    selectEmployeeButton->setFixedSize(110, 30);
    connect(selectEmployeeButton, &QPushButton::clicked, this, [this] { selectEmployeeButtonClick(); });
    second->addWidget(selectEmployeeButton);
    second->addStretch();

    layOut({Panel2});
}

TEmployeeReportForm::~TEmployeeReportForm() = default;

// Both ends come from the pickers as they stand, including the lastMillisecond end of toDate.
ReportRange TEmployeeReportForm::reportRange() const { return {fromDate->value(), toDate->value()}; }

// Every input and all three top actions are switched together.
void TEmployeeReportForm::enableCommands(bool enabled) {
    for (QWidget* w : std::initializer_list<QWidget*>{fromDate, toDate, queryButton, reportButton, selectEmployeeButton})
        w->setEnabled(enabled);
    for (Action* a : {helpAction, printAction, closeAction}) a->setEnabled(enabled);
}

// The reference is stored even when null or unreadable, and then the shown text keeps whatever it
// held before.
void TEmployeeReportForm::setReportEmployee(dbReference<Employee> chosen) {
    m_employee = chosen;
    if (chosen.isNull()) return;
    zenkaCursor<Employee> employees;
    if (const Employee* e = employees.at(chosen))
        employee->setText(QStringLiteral("員工: ") + fromRecord(e->name) + QStringLiteral(" (編號: ") +
                          QString::number(e->id) + QStringLiteral(")"));
}

// Both reports need an employee; without one a message is shown and nothing runs.
bool TEmployeeReportForm::employeeChosen() {
    if (!m_employee.isNull()) return true;
    showMessageBox(QStringLiteral("請先選擇員工."), this);
    return false;
}

void TEmployeeReportForm::queryButtonClick() {
    if (employeeChosen()) runDefinition(employeeDetailReport(m_employee));
}

void TEmployeeReportForm::reportButtonClick() {
    if (!employeeChosen()) return;
    // Neither the shop that hides costs nor an employee who may not see them gets the cost
    // and profit columns.
    const bool showCost = shopShowsCost() && employeeSeesCosts();
    runDefinition(employeeSummaryReport(m_employee, showCost));
    // Nobody widens the hidden cost columns again while the window is open.
    if (!showCost) grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
}

void TEmployeeReportForm::selectEmployeeButtonClick() {
    const dbReference<Employee> picked = pickEmployee(this);
    if (picked.isNull()) return;
    setReportEmployee(picked);
    // A new pick runs the detail report straight away with the current dates.
    queryButtonClick();
}

void TEmployeeReportForm::printActionExecute() {
    GridReport report = printedGrid();
    report.title = windowTitle();
    report.subtitle = employee->text();
    // The dates are printed without their times, e.g. "由" + from date + "至" + to date.
    report.subtitle2 =
        QStringLiteral("由") + dateOnly(fromDate->value()) + QStringLiteral("至") + dateOnly(toDate->value());
    report.y = 150;
    showGridReport(this, report);
}

void TEmployeeReportForm::helpActionExecute() { showHelpPage(QStringLiteral("employeeReport.htm"), this); }

void TEmployeeReportForm::closeActionExecute() { setModalResult(mrCancel); }

// The range is set before the employee and the query, so the first detail report already covers
// from to to; showModal keeps the window open until it is closed.
void openEmployeeReport(QWidget* owner, dbReference<Employee> employee, zenkaTDateTime from, zenkaTDateTime to) {
    TEmployeeReportForm window(owner);
    window.fromDate->setValue(from);
    window.toDate->setValue(to);
    window.setReportEmployee(employee);
    window.queryButtonClick();
    window.showModal();
}

// The program links this area whole, so the window becomes the employee card's sales report
// when the program loads: today's sales of the card's employee.
namespace {
// The initialiser runs while the program loads, filling reportServices().employeeReport; the bool
// only gives the lambda somewhere to run.
const bool employeeReportRegistered = [] {
    reportServices().employeeReport = [](QWidget* owner, dbReference<Employee> employee) {
        TEmployeeReportForm window(owner);
        window.setReportEmployee(employee);
        // No dates are set, so the report covers today from the pickers' defaults.
        window.queryButtonClick();
        window.showModal();
    };
    return true;
}();
}  // namespace
