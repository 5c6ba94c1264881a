// The report window (see reportform.h).
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "reportform.h"

#include "employeereportform.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "datestamp.h"
#include "globals.h"
#include "gridexport.h"
#include "gridreport.h"
#include "listform.h"
#include "recordtext.h"
#include "listquery.h"
#include "mainform.h"
#include "reportservices.h"
#include "shareddialogs.h"
#include "ui/filedialogs.h"
#include "ui/stringgrid.h"
#include "ui/stringgridview.h"

namespace {

// The command panel: four rows, seven columns of 110 x 25 buttons.
constexpr int panelTops[] = {8, 40, 70, 100};
// Column c of the table (1 to 7) takes its left edge from panelLefts[c - 1], and row r (1 to 4)
// takes its top from panelTops[r - 1]. The columns step by 110, which is the button width, so
// neighbouring buttons touch; for example {2, 3} sits at x 230, y 40.
constexpr int panelLefts[] = {10, 120, 230, 340, 450, 560, 670};

// One button of the panel: where it goes, its caption and its tooltip. An empty hint leaves the
// button without a tooltip.
struct Command {
    int row, col;  // 1-based place in the panel
    const char* caption;
    const char* hint;
};

// The commands of the panel. The return detail shares its place with the stock changes in
// the window's design; it stands in the free fifth place of the last row here.
constexpr Command commands[] = {
    {1, 1, "貨品銷售", "貨品銷售報表"}, {1, 2, "客戶銷售", "客戶銷售報表"}, {1, 3, "銷售收款", ""},
    {1, 4, "銷售詳表", "銷售詳表"},     {1, 5, "員工佣金", "員工銷售佣金報表"}, {1, 6, "員工詳表", ""},
    {1, 7, "員工月表", ""},             {2, 1, "貨品採購", "貨品採購報表"}, {2, 2, "供應商採購", "供應商採購報表"},
    {2, 3, "採購付款", ""},             {2, 4, "採購詳表", "採購詳表"},     {2, 5, "採購未存", "採購未存報表"},
    {2, 6, "收支報表", "收支報表"},     {2, 7, "滯銷報表", "銷售詳表"},     {3, 1, "期初存貨", "期初存貨報表"},
    {3, 2, "存貨報表", ""},             {3, 3, "類別存貨", ""},             {3, 4, "缺貨報表", "缺貨報表"},
    {3, 5, "停銷存貨", "停銷存貨報表"}, {3, 6, "存貨變更", ""},             {4, 5, "退貨詳表", "退貨詳表"},
    {3, 7, "送貨報表", ""},             {4, 1, "銷售折扣", "貨品銷售折扣報表"}, {4, 2, "銷售分析", ""},
    {4, 3, "月結單", "月結單"},         {4, 4, "客戶到期", "客戶銷售報表"},
};

// The date of a stamp as text, without its time. The printed range and the category list's
// subtitle use it.
QString dateOnly(const zenkaTDateTime& stamp) { return QString::fromStdString(stamp.dateText()); }

// The window before any report: nothing on show, which "查詢" does not re-run.
ReportDefinition nothingShown() {
    // This definition is handed to ReportFrame as the one on show, so its title is the window
    // title until a report runs.
    ReportDefinition d;
    d.title = QStringLiteral("報表");
    d.kind = reportKinds::nothingShown;
    return d;
}

}  // namespace

// The constructor builds the date row, then lays out every command of the table disabled. It then
// looks each handled command up by caption and connects and enables it, so a caption used here
// must match the table's exactly.
TReportForm::TReportForm(QWidget* owner) : ReportFrame(owner, nothingShown()) {
    resize(800, 600);
    setWindowState(windowState() | Qt::WindowMaximized);

    Panel2 = new QWidget(this);
    Panel2->setFixedHeight(41);
    auto* top = new QHBoxLayout(Panel2);
    top->setContentsMargins(4, 0, 4, 0);
    top->addWidget(new QLabel(QStringLiteral("日期由:"), Panel2));
    // fromDate gets today through setValue, which also takes over the stamp's time of day. toDate
    // gets only the date, through setDate, so it keeps its own end-of-day time and the default
    // range covers the whole of that date.
    const zenkaTDateTime today = currentDate();
    fromDate = new ReportDatePicker(Panel2, 0);
    fromDate->setValue(today);
    top->addWidget(fromDate);
    top->addWidget(new QLabel(QStringLiteral("至"), Panel2));
    // Through the last millisecond of the day: a sale at 23:59:30 belongs to it.
    toDate = new ReportDatePicker(Panel2, lastMillisecond);
    toDate->setDate(fromDate->date());
    top->addWidget(toDate);
    queryButton = plainButton(Panel2, QStringLiteral("查詢"));
    queryButton->setFixedSize(73, 25);
    connect(queryButton, &QPushButton::clicked, this, [this] { queryButtonClick(); });
    top->addWidget(queryButton);
    top->addStretch();

    // The size passed is {0, 39}. A width of 0 makes addTopCommand fix only the height, so the
    // layout decides the width.
    auto topAction = [&](QPushButton*& button, const QString& caption, QKeyCombination key, const QString& hint,
                         void (TReportForm::*handler)()) {
        return addTopCommand(top, Panel2, button, caption, key, {0, 39}, [this, handler] { (this->*handler)(); }, hint);
    };
    printAction = topAction(printButton, QStringLiteral("列印"), {}, QStringLiteral("列印輸出"),
                            &TReportForm::printActionExecute);
    exportAction = topAction(exportButton, QStringLiteral("輸出"), {}, QStringLiteral("輸出資料"),
                             &TReportForm::exportActionExecute);
    helpAction = topAction(helpButton, QStringLiteral("說明"), Qt::Key_F1, {}, &TReportForm::helpActionExecute);
    closeAction = topAction(closeButton, QStringLiteral("關閉"), Qt::Key_Escape, {}, &TReportForm::closeActionExecute);

    reportPanel = new QWidget(this);
    reportPanel->setFixedHeight(128);
    // Every row must be 1 to 4 and every col 1 to 7, because they index panelTops and panelLefts
    // directly.
    for (const Command& c : commands) {
        QPushButton* b = plainButton(reportPanel, QString::fromUtf8(c.caption));
        b->setGeometry(panelLefts[c.col - 1], panelTops[c.row - 1], 110, 25);
        if (c.hint[0] != '\0') b->setToolTip(QString::fromUtf8(c.hint));
        // Each report's handler enables its button.
        b->setEnabled(false);
        // m_commandButtons follows the table's order. commandButton searches it by text, and every
        // caption in the table is unique, so each lookup finds one button.
        m_commandButtons.push_back(b);
    }
    soButton = commandButton(QStringLiteral("貨品銷售"));
    soButton->setEnabled(true);
    connect(soButton, &QPushButton::clicked, this, [this] { soButtonClick(); });
    poButton = commandButton(QStringLiteral("貨品採購"));
    poButton->setEnabled(true);
    connect(poButton, &QPushButton::clicked, this, [this] { poButtonClick(); });
    soDetailButton = commandButton(QStringLiteral("銷售詳表"));
    // F9 reaches the sale detail through this action, and the button is bound to the same action,
    // so both run invoiceReportExecute.
    invoiceReport = new Action(this, QStringLiteral("銷售詳表"), Qt::Key_F9);
    invoiceReport->onExecute([this] { invoiceReportExecute(); });
    invoiceReport->bind(soDetailButton);
    soDetailButton->setEnabled(true);
    discountButton = commandButton(QStringLiteral("銷售折扣"));
    discountButton->setEnabled(true);
    connect(discountButton, &QPushButton::clicked, this, [this] { discountButtonClick(); });
    QPushButton* employeeReport = commandButton(QStringLiteral("員工詳表"));
    employeeReport->setEnabled(true);
    connect(employeeReport, &QPushButton::clicked, this, [this] { employeeReportClick(); });
    // The setText after bind puts the panel caption back on the button, whatever bind does to its
    // text. This keeps commandButton able to find it, for example "員工佣金", whose action is
    // captioned "員工銷售".
    auto commandAction = [&](const QString& button, const QString& caption, QKeyCombination key,
                             void (TReportForm::*handler)()) {
        auto* action = new Action(this, caption, key);
        action->onExecute([this, handler] { (this->*handler)(); });
        QPushButton* b = commandButton(button);
        action->bind(b);
        b->setText(button);
        b->setEnabled(true);
        return action;
    };
    supplierAction = commandAction(QStringLiteral("供應商採購"), QStringLiteral("供應商採購"), Qt::Key_F3,
                                   &TReportForm::supplierActionExecute);
    customerAction = commandAction(QStringLiteral("客戶銷售"), QStringLiteral("客戶銷售"), Qt::Key_F4,
                                   &TReportForm::customerActionExecute);
    employeeSaleAction = commandAction(QStringLiteral("員工佣金"), QStringLiteral("員工銷售"), Qt::Key_F7,
                                       &TReportForm::employeeSaleActionExecute);
    salePaymentAction = commandAction(QStringLiteral("銷售收款"), QStringLiteral("銷售收款"), Qt::Key_F6,
                                      &TReportForm::salePaymentActionExecute);
    purhcasePaymentAction = commandAction(QStringLiteral("採購付款"), QStringLiteral("採購付款"), Qt::Key_F5,
                                          &TReportForm::purhcasePaymentActionExecute);
    expenseAction = commandAction(QStringLiteral("收支報表"), QStringLiteral("收支報表"), Qt::Key_F10,
                                  &TReportForm::expenseActionExecute);
    connectDocumentReports();
    connectStockReports();
    connectMonthWindows();

    // Export writes only Excel workbooks. The default extension is added when the user types a
    // bare name.
    SaveDialog2 = new FileDialog(this, FileDialog::save);
    SaveDialog2->setFilter(QStringLiteral("Excel File|*.xlsx"));
    SaveDialog2->setDefaultExt(QStringLiteral(".xlsx"));

    // Layout from top to bottom: the date row, the command panel, the grid (which takes all spare
    // height), and the progress strip.
    layOut({Panel2, reportPanel});
    connect(grid, &StringGridView::cellDoubleClicked, this, [this](int col, int row) { gridDblClickCell(col, row); });
}

TReportForm::~TReportForm() = default;

// A linear search over the panel's buttons by their present text. It returns nullptr when no
// button has that caption.
QPushButton* TReportForm::commandButton(const QString& caption) const {
    for (QPushButton* b : m_commandButtons)
        if (b->text() == caption) return b;
    return nullptr;
}

// The start carries fromDate's time of day and the end carries toDate's end-of-day time. The
// runner reads the range here each time a report runs.
ReportRange TReportForm::reportRange() const { return {fromDate->value(), toDate->value()}; }

// ReportProgress calls this through the frame to switch the window's commands off for a run and
// back on after it. The cancel action is not in this list, so it stays usable during a run.
void TReportForm::enableCommands(bool enabled) {
    reportPanel->setEnabled(enabled);
    queryButton->setEnabled(enabled);
    fromDate->setEnabled(enabled);
    toDate->setEnabled(enabled);
    for (Action* a : {printAction, exportAction, helpAction, closeAction, invoiceReport, supplierAction,
                      customerAction, employeeSaleAction, salePaymentAction, purhcasePaymentAction, expenseAction,
                      saleReportAction})
        a->setEnabled(enabled);
}

// The rerun calls poButtonClick again after supplierFilter has been cleared. So "查詢" on a
// drilled-down supplier's list shows the products of every supplier.
void TReportForm::poButtonClick() {
    runDefinition(productPurchaseReport(supplierFilter), [this] { poButtonClick(); });
    // The filter is used once, whether or not the report found purchases.
    supplierFilter = dbReference<Supplier>();
}

// "貨品類別" answers Yes and gives the category report. That report is run with no rerun handler, so
// "查詢" cannot run it again; "貨品" gives the product report, which can be re-run.
void TReportForm::soButtonClick() {
    TYesNoForm question(this);
    question.msg->setText(QStringLiteral("請選擇報表類別:"));
    question.YesButton->setText(QStringLiteral("貨品類別"));
    question.NoButton->setText(QStringLiteral("貨品"));
    const bool byCategory = question.showModal() == mrOk;
    const RunOutcome outcome = byCategory ? runDefinition(categorySalesReport(customerFilter))
                                          : runDefinition(productSalesReport(customerFilter), [this] { soButtonClick(); });
    // Unlike the purchase filter, this one is cleared only when the run completes. After any other
    // outcome the next sales report still keeps to that customer.
    if (outcome == RunOutcome::completed) customerFilter = dbReference<Customer>();
}

void TReportForm::invoiceReportExecute() {
    TYesNoForm question(this);
    question.msg->setText(QStringLiteral("請選擇排序資料:"));
    question.YesButton->setText(QStringLiteral("日期"));
    question.NoButton->setText(QStringLiteral("員工"));
    // "員工" answers No and sorts by employee and then by time.
    const bool byDate = question.showModal() == mrOk;
    runDefinition(saleDetailReport(invoiceReport->caption(), !byDate));
}

void TReportForm::salePaymentActionExecute() {
    runDefinition(saleReceiptReport(), [this] { salePaymentActionExecute(); });
}

void TReportForm::purhcasePaymentActionExecute() {
    runDefinition(purchasePaymentReport(), [this] { purhcasePaymentActionExecute(); });
}

void TReportForm::expenseActionExecute() { runDefinition(incomeStatementReport(expenseAction->caption())); }

// Kinds 3 and 4 run again through their commands.
void TReportForm::supplierActionExecute() {
    runDefinition(supplierSummaryReport(supplierAction->caption(), dbReference<Product>()),
                  [this] { supplierActionExecute(); });
}

void TReportForm::discountButtonClick() {
    if (runDefinition(discountReport(customerFilter)) == RunOutcome::completed) customerFilter = dbReference<Customer>();
}

void TReportForm::employeeSaleActionExecute() {
    runDefinition(employeeCommissionReport(employeeSaleAction->caption()), [this] { employeeSaleActionExecute(); });
}

// The employee window is given this window's full values, time of day included, so its range
// matches this window's.
void TReportForm::employeeReportClick() {
    TEmployeeReportForm window(this);
    window.fromDate->setValue(fromDate->value());
    window.toDate->setValue(toDate->value());
    window.showModal();
}

void TReportForm::customerActionExecute() {
    runDefinition(customerSummaryReport(customerAction->caption(), dbReference<Product>()),
                  [this] { customerActionExecute(); });
}

namespace {

// Gives an empty name when the product record is not found. The caption then reads "貨品 '' …".
QString productName(dbReference<Product> product) {
    zenkaCursor<Product> products;
    const Product* p = recordAt(products, product);
    return p ? fromRecord(p->name) : QString();
}

}  // namespace

// Run again by "查詢" for the same product, under a caption naming it.
void TReportForm::productSupplierReport() {
    runDefinition(supplierSummaryReport(QStringLiteral("貨品 '") + productName(productFilter) +
                                            QStringLiteral("' 供應商報表"),
                                        productFilter),
                  [this] { productSupplierReport(); });
}

void TReportForm::productCustomerReport() {
    runDefinition(customerSummaryReport(QStringLiteral("貨品 '") + productName(productFilter) +
                                            QStringLiteral("' 客戶報表"),
                                        productFilter),
                  [this] { productCustomerReport(); });
}

// The column is ignored. Column 0 of a row must hold the record's id and column 1 its name; text
// that is not a number gives id 0. For example, with 5 rows only rows 1 to 3 react.
void TReportForm::gridDblClickCell(int, int row) {
    StringGrid& g = cells();
    // The title row and the total row stand for no record.
    if (isRunning() || !reportOnShow().drillsDown || row <= 0 || row >= g.rowCount() - 1) return;
    const uint32_t id = g.cell(0, row).toUInt();
    const QString name = g.cell(1, row);
    // Supplier and customer rows open that party's products. Product rows open the product's
    // suppliers or customers, employee rows open the employee window, and category rows open the
    // category's products; every other kind does nothing.
    switch (reportKind()) {
    case reportKinds::purchasesBySupplier:
        // Row "非供應商" (id 0): the products of every supplier.
        supplierFilter = dbReference<Supplier>(id);
        setWindowTitle(QStringLiteral("供應商 '") + name + QStringLiteral("' 採購貨品報表"));
        poButtonClick();
        break;
    case reportKinds::salesByCustomer:
        customerFilter = dbReference<Customer>(id);
        setWindowTitle(QStringLiteral("客戶 '") + name + QStringLiteral("' 銷售貨品報表"));
        soButtonClick();
        break;
    case reportKinds::productPurchases:
        productFilter = dbReference<Product>(id);
        productSupplierReport();
        break;
    case reportKinds::productSales:
        productFilter = dbReference<Product>(id);
        productCustomerReport();
        break;
    case reportKinds::employeeCommission:
        employeeFilter = dbReference<Employee>(id);
        // The row of sales without a seller opens nothing.
        if (!employeeFilter.isNull()) openEmployeeReport(this, employeeFilter, fromDate->value(), toDate->value());
        break;
    case reportKinds::categorySales: openCategoryList(dbReference<ProductCategory>(id), name); break;
    default: break;
    }
}

// The category's products are run into the list window's own grid. The report on show, its rerun
// and its filters stay as they were.
void TReportForm::openCategoryList(dbReference<ProductCategory> category, const QString& name) {
    TListForm list(this);
    list.setWindowTitle(QStringLiteral("貨品銷售報表"));
    list.title->setText(QStringLiteral("類別: ") + name);
    list.subTtitle->setText(QStringLiteral("由") + dateOnly(fromDate->value()) + QStringLiteral("至") +
                            dateOnly(toDate->value()));
    const ReportDefinition products = categoryProductsReport(category, customerFilter);
    // The list opens only when the run completed. A cancelled run, or one refused for any other
    // reason, shows nothing.
    if (runInto(products, *list.grid) != RunOutcome::completed) return;
    // The list needs the last text column to tell text from figures.
    list.lastTextCol = products.lastTextCol;
    list.showModal();
}

// rerunReport does nothing while a run goes, when the report on show does not re-run on query, or
// when no rerun handler is held.
void TReportForm::queryButtonClick() { rerunReport(); }

void TReportForm::printActionExecute() {
    GridReport report = printedGrid();
    if (reportOnShow().printsRange) {
        report.subtitle2 = QStringLiteral("由") + dateOnly(fromDate->value()) + QStringLiteral("至") +
                           dateOnly(toDate->value());
        report.y = 150;
    } else {
        report.y = 130;
    }
    StringGrid& g = cells();
    const int fixedRows = g.fixedRows();
    // The fixed-row count is saved and put back after showGridReport. The grid on screen keeps its
    // frozen heading row whatever the print used.
    if (!reportOnShow().printsHeadingRow) g.setFixedRows(0);
    showGridReport(this, report);
    g.setFixedRows(fixedRows);
}

void TReportForm::exportActionExecute() {
    // A single row is only the title row, so there is nothing to export.
    if (cells().rowCount() <= 1) {
        showMessageBox(QStringLiteral("沒有資料."), this);
        return;
    }
    if (!SaveDialog2->Execute()) return;
    std::vector<int> numberColumns;
    // Every column after the last text column goes out as a number. For example, with lastTextCol
    // 2 and 6 columns, columns 3, 4 and 5 are exported as numbers.
    for (int c = lastTextCol() + 1; c < cells().colCount(); ++c) numberColumns.push_back(c);
    exportGridToWorkbook(this, SaveDialog2->FileName, cells(), 0, numberColumns);
}

void TReportForm::helpActionExecute() { showHelpPage(QStringLiteral("report.htm"), this); }

void TReportForm::closeActionExecute() { setModalResult(mrCancel); }

// The window lives on the stack for as long as the modal loop runs, and it is destroyed when that
// loop returns.
void openReportWindow(QWidget* owner) {
    TReportForm window(owner);
    window.showModal();
}

// The program links this area whole, so the window becomes the main menu's report command
// and the supplier card's product purchase report when the program loads.
namespace {
// The lambda runs once, during static initialisation. The bool only gives it a place to run.
const bool reportWindowRegistered = [] {
    setMenuWindowOpener(MenuWindow::reports, [](TMainForm& main) { openReportWindow(&main); });
    reportServices().purchaseReport = [](QWidget* owner, zenkaTDateTime from, zenkaTDateTime to,
                                         dbReference<Supplier> supplier, const QString& caption) {
        // The range and the supplier are set before poButtonClick, because the run reads
        // reportRange() and supplierFilter while it builds the grid.
        TReportForm window(owner);
        window.fromDate->setValue(from);
        window.toDate->setValue(to);
        window.supplierFilter = supplier;
        window.poButtonClick();
        // The caption is set after the run because runDefinition replaces the window title with
        // the definition's own title.
        window.setWindowTitle(caption);
        window.showModal();
    };
    return true;
}();
}  // namespace
