// The frame of the report windows (see reportframe.h).
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "reportframe.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "datestamp.h"
#include "globals.h"
#include "gridreport.h"
#include "shareddialogs.h"
#include "ui/stringgrid.h"
#include "ui/stringgridview.h"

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

QFont ReportFrame::pixelFont(int pixels) {
    QFont font(QStringLiteral("細明體"));
    font.setPixelSize(pixels);
    return font;
}

QPushButton* ReportFrame::plainButton(QWidget* parent, const QString& caption) {
    auto* b = new QPushButton(caption, parent);
    b->setAutoDefault(false);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

Action* ReportFrame::addTopCommand(QBoxLayout* row, QWidget* panel, QPushButton*& button, const QString& caption,
                                   QKeyCombination key, QSize size, std::function<void()> run, const QString& hint) {
    auto* action = new Action(this, caption, key);
    action->onExecute(std::move(run));
    button = plainButton(panel);
    if (size.width() > 0) {
        button->setFixedSize(size);
    } else {
        button->setFixedHeight(size.height());
    }
    if (!hint.isEmpty()) button->setToolTip(hint);
    action->bind(button);
    row->addWidget(button);
    return action;
}

ReportRunControls::ReportRunControls(Form* window, std::function<void(bool)> enableCommands)
    : m_window(window), m_enableCommands(std::move(enableCommands)) {
    progressBar = new QProgressBar(window);
    progressBar->setFixedWidth(200);
    progressBar->hide();
    cancelButton = new QPushButton(window);
    cancelButton->setAutoDefault(false);
    cancelButton->setFocusPolicy(Qt::NoFocus);
    cancelAction = new Action(window, QStringLiteral("取消 Esc"), Qt::Key_Escape);
    cancelAction->onExecute([this] { cancel(); });
    cancelAction->setEnabled(false);
    cancelAction->bind(cancelButton);
    cancelButton->hide();
}

RunOutcome ReportRunControls::run(const ReportDefinition& definition, ReportRange range, StringGrid& grid,
                                  const std::function<void()>& endRead) {
    if (m_running) return RunOutcome::cancelled;
    setRunning(true);
    RunOutcome outcome = RunOutcome::cancelled;
    try {
        outcome = runReport(definition, range, grid, *this, endRead);
    } catch (...) {
        setRunning(false);
        throw;
    }
    setRunning(false);
    return outcome;
}

void ReportRunControls::setRunning(bool running) {
    m_running = running;
    m_cancelRequested = false;
    if (m_enableCommands) m_enableCommands(!running);
    cancelAction->setEnabled(running);
    cancelButton->setVisible(running);
    progressBar->setVisible(running);
    progressBar->setValue(0);
}

bool ReportRunControls::progressStep(int done, int total) {
    progressBar->setMaximum(std::max(total, 1));
    progressBar->setValue(std::min(done, std::max(total, 1)));
    // The window repaints and takes the cancel key between slices of the run.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return !m_cancelRequested;
}

bool ReportRunControls::confirm(const QString& question) { return confirmBox(question, m_window); }

void ReportRunControls::message(const QString& text) { showMessageBox(text, m_window); }

ReportFrame::ReportFrame(QWidget* owner, ReportDefinition nothingShown)
    : Form(owner), m_definition(std::move(nothingShown)),
      // Esc stops a running report: the cancel action is enabled only then, and comes first.
      m_run(this, [this](bool enabled) { enableCommands(enabled); }) {
    setWindowTitle(m_definition.title);
    setFont(pixelFont(16));
    progressBar = m_run.progressBar;
    cancelButton = m_run.cancelButton;
    cancelAction = m_run.cancelAction;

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
}

ReportFrame::~ReportFrame() = default;

void ReportFrame::layOut(std::initializer_list<QWidget*> panels) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget* panel : panels) layout->addWidget(panel);
    layout->addWidget(grid, 1);
}

StringGrid& ReportFrame::cells() { return grid->grid(); }

RunOutcome ReportFrame::runInto(const ReportDefinition& definition, StringGrid& target) {
    return m_run.run(definition, reportRange(), target, [this] { endRead(); });
}

void ReportFrame::endRead() { database.commit(); }

RunOutcome ReportFrame::runDefinition(const ReportDefinition& definition, std::function<void()> rerun) {
    if (isRunning()) return RunOutcome::cancelled;
    const RunOutcome outcome = runInto(definition, cells());
    if (outcome == RunOutcome::cancelled) return outcome;
    m_definition = definition;
    m_rerun = std::move(rerun);
    setWindowTitle(definition.title);
    m_sortedCol = -1;
    grid->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    if (outcome == RunOutcome::completed) m_lastTextCol = definition.lastTextCol;
    return outcome;
}

void ReportFrame::rerunReport() {
    if (isRunning() || !m_definition.rerunsOnQuery || !m_rerun) return;
    // The handler may replace m_rerun while it runs.
    const std::function<void()> rerun = m_rerun;
    rerun();
}

void ReportFrame::cancelActionExecute() { m_run.cancel(); }

void ReportFrame::FormClose(bool& keepOpen) {
    // Closing the window while a report runs stops the report first.
    if (isRunning()) {
        m_run.cancel();
        keepOpen = true;
    }
}

StringGrid& ReportFrame::spareGrid() {
    if (sortSpareGrid != nullptr) return *sortSpareGrid;
    if (!m_ownSpare) m_ownSpare = std::make_unique<StringGrid>();
    return *m_ownSpare;
}

bool ReportFrame::gridCanSort(int col) {
    StringGrid& g = cells();
    // Title, two data rows and the total row at least; reports of multi-row groups never.
    if (isRunning() || !m_definition.sortable || col < 0 || col >= g.colCount()) return false;
    if (m_definition.sortsEveryRow) return g.rowCount() > 2;
    if (g.rowCount() < 4) return false;
    StringGrid& spare = spareGrid();
    spare.setColCount(g.colCount());
    spare.setRowCount(std::max(spare.rowCount(), 1));
    spare.setRowCells(0, g.rowCells(g.rowCount() - 1));
    g.setRowCount(g.rowCount() - 1);
    return true;
}

void ReportFrame::gridClickSort(int) {
    if (m_definition.sortsEveryRow) return;
    StringGrid& g = cells();
    g.appendRow(spareGrid().rowCells(0));
}

void ReportFrame::headerClicked(int col) {
    if (!gridCanSort(col)) return;
    m_sortOrder = m_sortedCol == col && m_sortOrder == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    m_sortedCol = col;
    cells().sortByColumn(col, m_sortOrder);
    gridClickSort(col);
    grid->horizontalHeader()->setSortIndicator(col - cells().fixedCols(), m_sortOrder);
}

GridReport ReportFrame::printedGrid() {
    GridReport report = listGridReport(*this, cells());
    report.lastTextCol = m_lastTextCol;
    // Landscape once the columns are wider than a portrait page holds.
    report.landscapeThreshold = 701;
    return report;
}
