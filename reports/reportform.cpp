// The report window (see reportform.h).
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "reportform.h"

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
#include "listquery.h"
#include "mainform.h"
#include "reportservices.h"
#include "shareddialogs.h"
#include "ui/filedialogs.h"
#include "ui/stringgrid.h"
#include "ui/stringgridview.h"

namespace {

QFont pixelFont(int pixels) {
    QFont font(QStringLiteral("細明體"));
    font.setPixelSize(pixels);
    return font;
}

QPushButton* plainButton(QWidget* parent, const QString& caption = {}) {
    auto* b = new QPushButton(caption, parent);
    b->setAutoDefault(false);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

// The command panel: four rows, seven columns of 110 x 25 buttons.
constexpr int panelTops[] = {8, 40, 70, 100};
constexpr int panelLefts[] = {10, 120, 230, 340, 450, 560, 670};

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

// The last millisecond of a day, in days: a range picked as days ends there.
constexpr double lastMillisecond = (86400000.0 - 1.0) / 86400000.0;

QString dateOnly(const zenkaTDateTime& stamp) { return QString::fromStdString(stamp.dateText()); }

// The window before any report: nothing on show, which "查詢" does not re-run.
ReportDefinition nothingShown() {
    ReportDefinition d;
    d.title = QStringLiteral("報表");
    d.kind = reportKinds::nothingShown;
    return d;
}

}  // namespace

ReportDatePicker::ReportDatePicker(QWidget* parent, double timeOfDay) : QDateEdit(parent), m_timeOfDay(timeOfDay) {
    setCalendarPopup(true);
    setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
    // Room for a whole date and the drop-down arrow at the window's font.
    setFixedSize(130, 24);
}

zenkaTDateTime ReportDatePicker::value() const { return zenkaTDateTime(stampOf(date()).stamp + m_timeOfDay); }

void ReportDatePicker::setValue(const zenkaTDateTime& stamp) {
    const double day = std::floor(stamp.stamp);
    m_timeOfDay = stamp.stamp - day;
    setDate(momentOf(zenkaTDateTime(day)).date());
}

TReportForm::TReportForm(QWidget* owner) : Form(owner), m_definition(nothingShown()) {
    setWindowTitle(QStringLiteral("報表"));
    setFont(pixelFont(16));
    resize(800, 600);
    setWindowState(windowState() | Qt::WindowMaximized);

    Panel2 = new QWidget(this);
    Panel2->setFixedHeight(41);
    auto* top = new QHBoxLayout(Panel2);
    top->setContentsMargins(4, 0, 4, 0);
    top->addWidget(new QLabel(QStringLiteral("日期由:"), Panel2));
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
    progressBar = new QProgressBar(Panel2);
    progressBar->setFixedWidth(200);
    progressBar->hide();
    top->addWidget(progressBar);
    cancelButton = plainButton(Panel2);
    cancelButton->hide();
    top->addWidget(cancelButton);
    top->addStretch();

    auto topAction = [&](QPushButton*& button, const QString& caption, QKeyCombination key, const QString& hint,
                         void (TReportForm::*handler)()) {
        auto* action = new Action(this, caption, key);
        action->onExecute([this, handler] { (this->*handler)(); });
        button = plainButton(Panel2);
        button->setFixedHeight(39);
        if (!hint.isEmpty()) button->setToolTip(hint);
        action->bind(button);
        top->addWidget(button);
        return action;
    };
    printAction = topAction(printButton, QStringLiteral("列印"), {}, QStringLiteral("列印輸出"),
                            &TReportForm::printActionExecute);
    exportAction = topAction(exportButton, QStringLiteral("輸出"), {}, QStringLiteral("輸出資料"),
                             &TReportForm::exportActionExecute);
    helpAction = topAction(helpButton, QStringLiteral("說明"), Qt::Key_F1, {}, &TReportForm::helpActionExecute);
    closeAction = topAction(closeButton, QStringLiteral("關閉"), Qt::Key_Escape, {}, &TReportForm::closeActionExecute);
    // Esc stops a running report: this action is enabled only then, and comes first.
    cancelAction = new Action(this, QStringLiteral("取消 Esc"), Qt::Key_Escape);
    cancelAction->onExecute([this] { cancelActionExecute(); });
    cancelAction->setEnabled(false);
    cancelAction->bind(cancelButton);
    cancelButton->hide();

    reportPanel = new QWidget(this);
    reportPanel->setFixedHeight(128);
    for (const Command& c : commands) {
        QPushButton* b = plainButton(reportPanel, QString::fromUtf8(c.caption));
        b->setGeometry(panelLefts[c.col - 1], panelTops[c.row - 1], 110, 25);
        if (c.hint[0] != '\0') b->setToolTip(QString::fromUtf8(c.hint));
        // Each report's handler enables its button.
        b->setEnabled(false);
        m_commandButtons.push_back(b);
    }
    soButton = commandButton(QStringLiteral("貨品銷售"));
    soButton->setEnabled(true);
    connect(soButton, &QPushButton::clicked, this, [this] { soButtonClick(); });
    poButton = commandButton(QStringLiteral("貨品採購"));
    poButton->setEnabled(true);
    connect(poButton, &QPushButton::clicked, this, [this] { poButtonClick(); });
    soDetailButton = commandButton(QStringLiteral("銷售詳表"));
    invoiceReport = new Action(this, QStringLiteral("銷售詳表"), Qt::Key_F9);
    invoiceReport->onExecute([this] { invoiceReportExecute(); });
    invoiceReport->bind(soDetailButton);
    soDetailButton->setEnabled(true);
    discountButton = commandButton(QStringLiteral("銷售折扣"));
    discountButton->setEnabled(true);
    connect(discountButton, &QPushButton::clicked, this, [this] { discountButtonClick(); });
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

    grid = new StringGridView(this);
    StringGrid& g = cells();
    g.setColCount(1);
    g.setRowCount(1);
    g.setDefaultRowHeight(21);
    g.setFont(pixelFont(11));
    grid->setSelectionMode(QAbstractItemView::NoSelection);
    grid->setFocusPolicy(Qt::NoFocus);
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    grid->horizontalHeader()->setSectionsClickable(true);
    grid->horizontalHeader()->setSortIndicatorShown(true);
    grid->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    connect(grid->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        headerClicked(section + cells().fixedCols());
    });

    SaveDialog2 = new FileDialog(this, FileDialog::save);
    SaveDialog2->setFilter(QStringLiteral("Excel File|*.xlsx"));
    SaveDialog2->setDefaultExt(QStringLiteral(".xlsx"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Panel2);
    layout->addWidget(reportPanel);
    layout->addWidget(grid, 1);
}

TReportForm::~TReportForm() = default;

StringGrid& TReportForm::cells() { return grid->grid(); }

QPushButton* TReportForm::commandButton(const QString& caption) const {
    for (QPushButton* b : m_commandButtons)
        if (b->text() == caption) return b;
    return nullptr;
}

RunOutcome TReportForm::runDefinition(const ReportDefinition& definition, std::function<void()> rerun) {
    if (m_running) return RunOutcome::cancelled;
    setRunning(true);
    RunOutcome outcome = RunOutcome::cancelled;
    try {
        outcome = runReport(definition, {fromDate->value(), toDate->value()}, cells(), *this,
                            [] { database.commit(); });
    } catch (...) {
        setRunning(false);
        throw;
    }
    setRunning(false);
    if (outcome == RunOutcome::cancelled) return outcome;
    m_definition = definition;
    m_rerun = std::move(rerun);
    setWindowTitle(definition.title);
    m_sortedCol = -1;
    grid->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    if (outcome == RunOutcome::completed) m_lastTextCol = definition.lastTextCol;
    return outcome;
}

void TReportForm::setRunning(bool running) {
    m_running = running;
    m_cancelRequested = false;
    reportPanel->setEnabled(!running);
    queryButton->setEnabled(!running);
    fromDate->setEnabled(!running);
    toDate->setEnabled(!running);
    printAction->setEnabled(!running);
    exportAction->setEnabled(!running);
    helpAction->setEnabled(!running);
    closeAction->setEnabled(!running);
    invoiceReport->setEnabled(!running);
    cancelAction->setEnabled(running);
    cancelButton->setVisible(running);
    progressBar->setVisible(running);
    progressBar->setValue(0);
}

bool TReportForm::progressStep(int done, int total) {
    progressBar->setMaximum(std::max(total, 1));
    progressBar->setValue(std::min(done, std::max(total, 1)));
    // The window repaints and takes the cancel key between slices of the run.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return !m_cancelRequested;
}

bool TReportForm::confirm(const QString& question) { return confirmBox(question, this); }

void TReportForm::message(const QString& text) { showMessageBox(text, this); }

void TReportForm::cancelActionExecute() {
    if (m_running) m_cancelRequested = true;
}

void TReportForm::FormClose(bool& keepOpen) {
    // Closing the window while a report runs stops the report first.
    if (m_running) {
        m_cancelRequested = true;
        keepOpen = true;
    }
}

void TReportForm::poButtonClick() {
    runDefinition(productPurchaseReport(supplierFilter), [this] { poButtonClick(); });
    // The filter is used once, whether or not the report found purchases.
    supplierFilter = dbReference<Supplier>();
}

void TReportForm::soButtonClick() {
    TYesNoForm question(this);
    question.msg->setText(QStringLiteral("請選擇報表類別:"));
    question.YesButton->setText(QStringLiteral("貨品類別"));
    question.NoButton->setText(QStringLiteral("貨品"));
    const bool byCategory = question.showModal() == mrOk;
    const RunOutcome outcome = byCategory ? runDefinition(categorySalesReport(customerFilter))
                                          : runDefinition(productSalesReport(customerFilter), [this] { soButtonClick(); });
    if (outcome == RunOutcome::completed) customerFilter = dbReference<Customer>();
}

void TReportForm::invoiceReportExecute() {
    TYesNoForm question(this);
    question.msg->setText(QStringLiteral("請選擇排序資料:"));
    question.YesButton->setText(QStringLiteral("日期"));
    question.NoButton->setText(QStringLiteral("員工"));
    const bool byDate = question.showModal() == mrOk;
    runDefinition(saleDetailReport(invoiceReport->caption(), !byDate));
}

void TReportForm::supplierActionExecute() { supplierReport(supplierAction->caption()); }

void TReportForm::discountButtonClick() {
    if (runDefinition(discountReport(customerFilter)) == RunOutcome::completed) customerFilter = dbReference<Customer>();
}

void TReportForm::employeeSaleActionExecute() {
    runDefinition(employeeCommissionReport(employeeSaleAction->caption()), [this] { employeeSaleActionExecute(); });
}

void TReportForm::customerActionExecute() { customerReport(customerAction->caption()); }

// Kinds 3 and 4 run again through their commands; a drill-down's one-product summary runs
// again for the same product, under its caption.
void TReportForm::supplierReport(const QString& title) {
    runDefinition(supplierSummaryReport(title, dbReference<Product>()), [this] { supplierActionExecute(); });
}

void TReportForm::customerReport(const QString& title) {
    runDefinition(customerSummaryReport(title, dbReference<Product>()), [this] { customerActionExecute(); });
}

void TReportForm::queryButtonClick() {
    if (m_running || !m_definition.rerunsOnQuery || !m_rerun) return;
    // The handler may replace m_rerun while it runs.
    const std::function<void()> rerun = m_rerun;
    rerun();
}

StringGrid& TReportForm::spareGrid() {
    if (sortSpareGrid != nullptr) return *sortSpareGrid;
    if (!m_ownSpare) m_ownSpare = std::make_unique<StringGrid>();
    return *m_ownSpare;
}

bool TReportForm::gridCanSort(int col) {
    StringGrid& g = cells();
    // Title, two data rows and the total row at least; reports of multi-row groups never.
    if (m_running || g.rowCount() < 4 || !m_definition.sortable || col < 0 || col >= g.colCount()) return false;
    StringGrid& spare = spareGrid();
    spare.setColCount(g.colCount());
    spare.setRowCount(std::max(spare.rowCount(), 1));
    spare.setRowCells(0, g.rowCells(g.rowCount() - 1));
    g.setRowCount(g.rowCount() - 1);
    return true;
}

void TReportForm::gridClickSort(int col) {
    StringGrid& g = cells();
    g.appendRow(spareGrid().rowCells(0));
}

void TReportForm::headerClicked(int col) {
    if (!gridCanSort(col)) return;
    m_sortOrder = m_sortedCol == col && m_sortOrder == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    m_sortedCol = col;
    cells().sortByColumn(col, m_sortOrder);
    gridClickSort(col);
    grid->horizontalHeader()->setSortIndicator(col - cells().fixedCols(), m_sortOrder);
}

void TReportForm::printActionExecute() {
    GridReport report = listGridReport(*this, cells());
    report.lastTextCol = m_lastTextCol;
    // Landscape once the columns are wider than a portrait page holds.
    report.landscapeThreshold = 701;
    if (m_definition.printsRange) {
        report.subtitle2 = QStringLiteral("由") + dateOnly(fromDate->value()) + QStringLiteral("至") +
                           dateOnly(toDate->value());
        report.y = 150;
    } else {
        report.y = 130;
    }
    StringGrid& g = cells();
    const int fixedRows = g.fixedRows();
    if (!m_definition.printsHeadingRow) g.setFixedRows(0);
    showGridReport(this, report);
    g.setFixedRows(fixedRows);
}

void TReportForm::exportActionExecute() {
    if (cells().rowCount() <= 1) {
        showMessageBox(QStringLiteral("沒有資料."), this);
        return;
    }
    if (!SaveDialog2->Execute()) return;
    std::vector<int> numberColumns;
    for (int c = m_lastTextCol + 1; c < cells().colCount(); ++c) numberColumns.push_back(c);
    exportGridToWorkbook(this, SaveDialog2->FileName, cells(), 0, numberColumns);
}

void TReportForm::helpActionExecute() { showHelpPage(QStringLiteral("report.htm"), this); }

void TReportForm::closeActionExecute() { setModalResult(mrCancel); }

void openReportWindow(QWidget* owner) {
    TReportForm window(owner);
    window.showModal();
}

// The program links this area whole, so the window becomes the main menu's report command
// and the supplier card's product purchase report when the program loads.
namespace {
const bool reportWindowRegistered = [] {
    setMenuWindowOpener(MenuWindow::reports, [](TMainForm& main) { openReportWindow(&main); });
    reportServices().purchaseReport = [](QWidget* owner, zenkaTDateTime from, zenkaTDateTime to,
                                         dbReference<Supplier> supplier, const QString& caption) {
        TReportForm window(owner);
        window.fromDate->setValue(from);
        window.toDate->setValue(to);
        window.supplierFilter = supplier;
        window.poButtonClick();
        window.setWindowTitle(caption);
        window.showModal();
    };
    return true;
}();
}  // namespace
