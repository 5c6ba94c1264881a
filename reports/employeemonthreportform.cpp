// The employee monthly window (see employeemonthreportform.h).
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "employeemonthreportform.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

#include "datestamp.h"
#include "globals.h"
#include "gridreport.h"
#include "linesums.h"
#include "listquery.h"
#include "recordtext.h"
#include "reportdefinitions.h"
#include "salecalendar.h"
#include "shareddialogs.h"
#include "ui/stringgrid.h"
#include "ui/stringgridview.h"

namespace {

// colDay onward follows the order of the column list in employeeMonthReport; colId is written by
// the row builders below.
enum Col { colId, colDay, colEmployee, colQuantity, colCost, colList, colSale, colDiscount, colProfit };

// Written into every day total row and matched again by colourDayTotals, so one constant keeps the
// two in step.
const QString dayTotalLabel = QStringLiteral("總數");

// Quantity, cost and sale value of a run of lines, and their value at today's list prices,
// each line as the sale charged it.
struct Sums : LineSums {
    // Summed at the product's salePrice at run time, and only for lines whose product is found.
    MoneySum list;
    // Adds the LineSums part and the list value, so the employee, day and month sums all carry
    // both.
    Sums& operator+=(const Sums& s) {
        LineSums::operator+=(s);
        list += s.list;
        return *this;
    }
};

// Builds the month's rows while the sales stream past in date order, holding the open employee run
// and day in currentEmployee and currentDay until a change closes them.
class EmployeeMonth {
  public:
    explicit EmployeeMonth(ReportRun& run)
        : run(run), employeeNames([](const Employee& e) { return fromRecord(e.name); }) {}

    // Reads the range's non-cancelled orders by transDate and closes a run whenever day or
    // employee changes, then closes the last run and day and adds the month row.
    void make() {
        ListQuery q;
        run.addRange(q);
        q.term().text("cancel=false");
        q.orderByAscending("transDate");
        bool any = false;
        run.forEach<SaleOrder>(q, [&](dbReference<SaleOrder>, const SaleOrder& o) {
            const int day = momentOf(o.transDate).date().day();
            // The first order seeds the open day and employee, so the checks below don't close an
            // empty run before it.
            if (!any) {
                any = true;
                currentDay = day;
                currentEmployee = o.employee;
                firstOfDay = true;
            }
            // The employee row must come before the day row: it adds the run into monthSums and
            // must list under its own day. Day 3 Ann, day 3 Bob, day 4 Bob gives Ann (3), Bob, day
            // 3 total, then Bob (4) at the end.
            if (day != currentDay || o.employee.objectId() != currentEmployee.objectId()) employeeRow();
            if (day != currentDay) dayRow();
            currentDay = day;
            currentEmployee = o.employee;
            for (size_t k = 0; k < o.saleItems.length(); ++k) {
                // Lines whose record can't be read are skipped; a line whose product is gone still
                // counts in quantity, cost and sale but adds nothing to the list value.
                const SaleItem* item = recordAt(saleItems, dbReference<SaleItem>(o.saleItems[k]));
                if (item == nullptr) continue;
                const Product* p = recordAt(products, item->product);
                Sums line;
                line.add(*item);
                if (p != nullptr) line.list.addLine(item->quantity, p->salePrice);
                employeeSums += line;
                daySums += line;
            }
        });
        // A month without sales shows its title row and says nothing.
        if (!any) run.refuse(QString());
        // The loop closes a run only when the next order differs, so the last run and day are
        // closed here.
        employeeRow();
        dayRow();
        const int r = run.appendRow();
        // The month row carries the id of the last run closed, as the day rows do.
        run.setCell(r, colId, lastEmployeeId);
        run.setCell(r, colEmployee, QStringLiteral("總額"));
        figures(r, monthSums);
    }

  private:
    void employeeRow() {
        const int r = run.appendRow();
        // Kept in a field so the day row and month row that follow reuse it; a null employee gives
        // an empty id.
        lastEmployeeId = currentEmployee.isNull() ? QString() : QString::number(currentEmployee.objectId());
        run.setCell(r, colId, lastEmployeeId);
        // Only the day's first employee row shows the day number; dayRow sets firstOfDay again for
        // the next day.
        if (firstOfDay) run.setCell(r, colDay, QString::number(currentDay));
        run.setCell(r, colEmployee, employeeNames(currentEmployee));
        figures(r, employeeSums);
        // Every run reaches the month total through this line, so day rows never add to monthSums
        // themselves.
        monthSums += employeeSums;
        employeeSums = {};
        firstOfDay = false;
    }
    void dayRow() {
        const int r = run.appendRow();
        run.setCell(r, colId, lastEmployeeId);
        run.setCell(r, colEmployee, dayTotalLabel);
        figures(r, daySums);
        daySums = {};
        firstOfDay = true;
    }
    void figures(int r, const Sums& s) {
        run.setCell(r, colQuantity, quantityText(s.quantity));
        run.setCell(r, colCost, moneyText(s.cost.value()));
        run.setCell(r, colList, moneyText(s.list.value()));
        run.setCell(r, colSale, moneyText(s.amount.value()));
        // The discount rate is (list − sale) × 100 over list: list 200 and sale 150 give 50 × 100
        // / 200 = 25.
        run.setCell(r, colDiscount, quotientText((s.list - s.amount).value() * 100, s.list.value(), false));
        run.setCell(r, colProfit, moneyText(s.profit().value()));
    }

    ReportRun& run;
    RecordTexts<Employee> employeeNames;
    zenkaCursor<SaleItem> saleItems;
    zenkaCursor<Product> products;
    Sums employeeSums, daySums, monthSums;
    int currentDay = 0;
    dbReference<Employee> currentEmployee;
    QString lastEmployeeId;
    bool firstOfDay = true;
};

// The title and empty kind the frame shows before any query runs.
ReportDefinition nothingShown() {
    ReportDefinition d;
    d.title = QStringLiteral("員工銷售月表");
    d.kind = reportKinds::nothingShown;
    return d;
}

}  // namespace

ReportDefinition employeeMonthReport() {
    ReportDefinition d = nothingShown();
    d.kind = reportKinds::employeeMonth;
    d.columns = {
        {QStringLiteral("日"), 70},
        {QStringLiteral("員工"), 100},
        {QStringLiteral("數量"), 50, ColumnFormat::quantity},
        {QStringLiteral("成本"), 80, ColumnFormat::money, ColumnTotal::none, costColumn},
        {QStringLiteral("原額"), 80, ColumnFormat::money},
        {QStringLiteral("售額"), 80, ColumnFormat::money},
        {QStringLiteral("折扣率"), 80, ColumnFormat::money},
        {QStringLiteral("利潤"), 80, ColumnFormat::money, ColumnTotal::none, costColumn},
    };
    // The frame adds no total row, since make writes its own day and month totals.
    d.lastTextCol = colEmployee;
    d.dateField = "transDate";
    d.totalRow = TotalRowKind::none;
    d.sortable = false;
    // printActionExecute writes the year and month into the subtitle itself.
    d.printsRange = false;
    // Each run builds a fresh EmployeeMonth, so all sums and the open run start at zero.
    d.body = [](ReportRun& run) { EmployeeMonth(run).make(); };
    return d;
}

TEmployeeMonthReportForm::TEmployeeMonthReportForm(QWidget* owner) : ReportFrame(owner, nothingShown()) {
    resize(800, 600);
    // On an 800×600 screen the window is maximised rather than left at its full-screen size as a
    // normal window.
    if (const QScreen* screen = QGuiApplication::primaryScreen(); screen && screen->size() == QSize(800, 600))
        setWindowState(windowState() | Qt::WindowMaximized);

    Panel2 = new QWidget(this);
    Panel2->setFixedHeight(41);
    auto* top = new QHBoxLayout(Panel2);
    top->setContentsMargins(4, 2, 4, 2);
    top->addWidget(new QLabel(QStringLiteral("年份:"), Panel2));
    year = new QComboBox(Panel2);
    // Wide enough for four digits and the arrow at the window's font.
    year->setFixedSize(80, 24);
    year->addItems(saleYears());
    const int thisYear = year->findText(QString::number(currentYear()));
    // The current year is picked when it has sales, otherwise the first year listed.
    year->setCurrentIndex(thisYear >= 0 ? thisYear : 0);
    top->addWidget(year);
    top->addWidget(new QLabel(QStringLiteral("月份:"), Panel2));
    month = new QComboBox(Panel2);
    month->setFixedSize(65, 24);
    for (int m = 1; m <= 12; ++m) month->addItem(QString::number(m));
    // Item index m − 1 holds month m, matching reportRange's + 1.
    month->setCurrentIndex(currentMonth() - 1);
    top->addWidget(month);
    queryButton = plainButton(Panel2, QStringLiteral("查詢"));
    queryButton->setFixedSize(73, 30);
    connect(queryButton, &QPushButton::clicked, this, [this] { queryButtonClick(); });
    top->addWidget(queryButton);
    top->addStretch();
    // Wraps addTopCommand with a height of 30 and a call to the given member handler.
    auto topAction = [&](QPushButton*& button, const QString& caption, QKeyCombination key, int width,
                         void (TEmployeeMonthReportForm::*handler)()) {
        return addTopCommand(top, Panel2, button, caption, key, {width, 30}, [this, handler] { (this->*handler)(); });
    };
    helpAction = topAction(helpButton, QStringLiteral("說明 F1"), Qt::Key_F1, 80,
                           &TEmployeeMonthReportForm::helpActionExecute);
    printAction =
        topAction(printButton, QStringLiteral("列印"), {}, 85, &TEmployeeMonthReportForm::printActionExecute);
    printButton->setToolTip(QStringLiteral("列印輸出"));
    closeAction = topAction(closeButton, QStringLiteral("關閉 Esc"), Qt::Key_Escape, 110,
                            &TEmployeeMonthReportForm::closeActionExecute);
    database.commit();

    layOut({Panel2});
}

TEmployeeMonthReportForm::~TEmployeeMonthReportForm() = default;

ReportRange TEmployeeMonthReportForm::reportRange() const {
    // The index is used for the month, so index 0 is January; the year is read from its text.
    return monthRange(year->currentText().toInt(), month->currentIndex() + 1);
}

void TEmployeeMonthReportForm::enableCommands(bool enabled) {
    // The year, month and query controls and all three top actions are switched together.
    for (QWidget* w : std::initializer_list<QWidget*>{year, month, queryButton}) w->setEnabled(enabled);
    for (Action* a : {helpAction, printAction, closeAction}) a->setEnabled(enabled);
}

void TEmployeeMonthReportForm::queryButtonClick() {
    const RunOutcome outcome = runDefinition(employeeMonthReport());
    // A refused run still leaves rows in the grid, so they are coloured too; other outcomes leave
    // the grid as it is.
    if (outcome == RunOutcome::completed || outcome == RunOutcome::refused) colourDayTotals();
}

void TEmployeeMonthReportForm::colourDayTotals() {
    StringGrid& g = cells();
    // Row 0 is left as it is.
    for (int r = 1; r < g.rowCount(); ++r) {
        const bool dayTotal = g.cell(colEmployee, r) == dayTotalLabel;
        // A default QColor leaves the row to the grid's own colours, clearing any yellow from an
        // earlier run.
        g.setRowColors(r, dayTotal ? QColor(255, 255, 0) : QColor(), QColor());
    }
}

void TEmployeeMonthReportForm::printActionExecute() {
    GridReport report = printedGrid();
    report.title = windowTitle();
    report.subtitle = QStringLiteral("年份: ") + year->currentText() + QStringLiteral(" 月份: ") + month->currentText();
    report.subtitle2.clear();
    report.y = 150;
    showGridReport(this, report);
}

void TEmployeeMonthReportForm::helpActionExecute() { showHelpPage(QStringLiteral("employeeReport.htm"), this); }

// Closing ends the modal window with mrCancel.
void TEmployeeMonthReportForm::closeActionExecute() { setModalResult(mrCancel); }
