// The frame of the report windows (see reportframe.h).
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "reportframe.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "datestamp.h"
#include "reportprogress.h"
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

ReportFrame::ReportFrame(QWidget* owner, ReportDefinition nothingShown)
    : Form(owner), m_definition(std::move(nothingShown)) {
    setWindowTitle(m_definition.title);
    setFont(pixelFont(16));

    progress = new ReportProgress(this, [this](bool enabled) { enableCommands(enabled); });
    progressBar = progress->progressBar;
    cancelButton = progress->cancelButton;
    cancelAction = progress->cancelAction;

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
    layout->addWidget(progress);
}

StringGrid& ReportFrame::cells() { return grid->grid(); }

bool ReportFrame::isRunning() const { return progress->isRunning(); }

RunOutcome ReportFrame::runInto(const ReportDefinition& definition, StringGrid& target) {
    return progress->run(definition, reportRange(), target, [this] { endRead(); });
}

// A window opened from one that holds changes of its own (the supplier card's categories, the
// product card's lines) leaves the transaction to it: the caller commits or cancels them.
void ReportFrame::endRead() {
    if (!database.hasPendingChanges()) database.commit();
}

RunOutcome ReportFrame::runDefinition(const ReportDefinition& definition, std::function<void()> rerun) {
    if (isRunning()) return RunOutcome::cancelled;
    const RunOutcome outcome = runInto(definition, cells());
    // A run stopped or refused as too large leaves the report on show as it was.
    if (outcome == RunOutcome::cancelled || outcome == RunOutcome::tooLarge) return outcome;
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

void ReportFrame::cancelActionExecute() { progress->cancel(); }

void ReportFrame::FormClose(bool& keepOpen) {
    // Closing the window while a report runs stops the report first.
    if (isRunning()) {
        progress->cancel();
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
    // Reports of multi-row groups never sort.
    if (isRunning() || !m_definition.sortable || col < 0 || col >= g.colCount()) return false;
    // Two data rows at least, unless the report sorts any count. A report that found nothing
    // leaves the title row alone: no total row to park.
    const int dataRows = g.rowCount() - (m_definition.sortsEveryRow ? 1 : 2);
    if (dataRows < (m_definition.sortsAnyCount ? 0 : 2)) return false;
    if (m_definition.sortsEveryRow) return true;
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
