// The runner of report definitions (see reportrunner.h).
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "reportrunner.h"

#include <cmath>
#include <memory>

#include "costright.h"
#include "moneytext.h"
#include "numbertext.h"
#include "ui/stringgrid.h"

namespace {

// Thrown through the body when the host stops the run, or when the body refuses.
struct RunCancelled {};
struct RunRefused {
    QString message;
};

// The clock is read every this many records, not after each one.
constexpr int recordsPerClockCheck = 32;

}  // namespace

ReportRun::ReportRun(const ReportDefinition& definition, ReportRange range, ReportHost& host)
    : m_def(definition),
      m_range(range),
      m_host(host),
      m_showsCosts(employeeSeesCosts()),
      m_lastStep(std::chrono::steady_clock::now()) {}

void ReportRun::addRange(ListQuery& query) const {
    if (m_def.dateField != nullptr) query.stampRange(m_def.dateField, m_range.from, m_range.to);
}

void ReportRun::step(int done, int total, bool now) {
    m_done = done;
    m_total = total;
    if (!now && ++m_sinceCheck < recordsPerClockCheck) return;
    m_sinceCheck = 0;
    const auto clock = std::chrono::steady_clock::now();
    if (!now && clock - m_lastStep < reportStepInterval) return;
    if (!m_host.progressStep(done, total)) throw RunCancelled();
    m_lastStep = std::chrono::steady_clock::now();
}

int ReportRun::appendRow() {
    QStringList cells;
    cells.reserve(qsizetype(m_def.columns.size() + 1));
    for (size_t c = 0; c <= m_def.columns.size(); ++c) cells.append(QString());
    m_rows.push_back(std::move(cells));
    return int(m_rows.size()) - 1;
}

void ReportRun::setCell(int row, int col, const QString& text) {
    if (row < 0 || row >= rowCount() || col < 0 || col >= m_rows[size_t(row)].size()) return;
    m_rows[size_t(row)][col] = text;
}

QString ReportRun::cell(int row, int col) const {
    if (row < 0 || row >= rowCount()) return {};
    return m_rows[size_t(row)].value(col);
}

void ReportRun::setTotal(int col, const QString& text) { m_totals[col] = text; }

void ReportRun::refuse(const QString& message) { throw RunRefused{message}; }

QStringList ReportRun::totalRow() const {
    if (m_noTotalRow || m_def.totalRow == TotalRowKind::none) return {};
    QStringList cells;
    for (size_t c = 0; c <= m_def.columns.size(); ++c) cells.append(QString());
    const QString count = QString::number(m_rows.size());
    if (m_def.totalRow == TotalRowKind::countInLabel) {
        cells[1] = QStringLiteral("總數:") + count;
    } else {
        cells[1] = QStringLiteral("總數:");
        cells[2] = count;
    }
    for (size_t c = 1; c <= m_def.columns.size(); ++c) {
        switch (m_def.columns[c - 1].total) {
        case ColumnTotal::none: break;
        case ColumnTotal::shownQuantity: cells[qsizetype(c)] = quantityText(sumShown(m_rows, int(c))); break;
        case ColumnTotal::shownMoney: cells[qsizetype(c)] = moneyText(sumShown(m_rows, int(c))); break;
        }
    }
    for (const auto& [col, text] : m_totals)
        if (col >= 0 && col < cells.size()) cells[col] = text;
    hideCosts(cells);
    return cells;
}

std::vector<QStringList> ReportRun::takeRows() {
    for (QStringList& row : m_rows) hideCosts(row);
    return std::move(m_rows);
}

void ReportRun::hideCosts(QStringList& row) const {
    if (m_showsCosts) return;
    for (size_t c = 1; c <= m_def.columns.size() && qsizetype(c) < row.size(); ++c)
        if (m_def.columns[c - 1].cost) row[qsizetype(c)].clear();
}

double sumShown(const std::vector<QStringList>& rows, int col) {
    double sum = 0;
    for (const QStringList& row : rows) {
        try {
            sum += parseMoney(row.value(col).toStdString());
        } catch (const ConversionError&) {
            // "NA" and other words count nothing.
        }
    }
    return sum;
}

QString quantityText(double value) { return QString::fromStdString(formatMoney2dp(value)); }

QString moneyText(double value) { return QString::fromStdString(formatReal(value)); }

QString quotientText(double numerator, double divisor, bool divisorIsQuantity) {
    // A divisor that shows as 0 gives no figure: a tiny remainder of float sums would
    // otherwise make a huge one, and 0 itself an infinity.
    const std::string shown = divisorIsQuantity ? formatMoney2dp(divisor) : formatReal(divisor);
    if (shown == "0" || !std::isfinite(numerator) || !std::isfinite(divisor)) return QStringLiteral("NA");
    return moneyText(numerator / divisor);
}

void setReportColumns(StringGrid& grid, const ReportDefinition& definition, bool showsCosts) {
    const int count = int(definition.columns.size()) + 1;
    grid.setRowCount(1);
    grid.setColCount(count);
    // The title row stays a header, with or without rows under it.
    grid.setFixedRows(1);
    grid.setCell(0, 0, QStringLiteral("ID"));
    grid.setColWidth(0, 1);
    for (int c = 1; c < count; ++c) {
        // A cost column the employee may not see says nothing, not even its title.
        const ReportColumn& column = definition.columns[size_t(c - 1)];
        const bool hidden = column.cost && !showsCosts;
        grid.setCell(c, 0, hidden ? QString() : column.title);
        grid.setColWidth(c, hidden ? 0 : column.width);
    }
    for (int c = 0; c < count; ++c)
        grid.setColAlignment(c, Qt::AlignVCenter | (c > definition.lastTextCol ? Qt::AlignRight : Qt::AlignLeft));
}

RunOutcome runReport(const ReportDefinition& definition, ReportRange range, StringGrid& grid, ReportHost& host,
                     const std::function<void()>& endRead) {
    ReportRun run(definition, range, host);
    RunOutcome outcome = RunOutcome::completed;
    QString refusal;
    try {
        // The first question about a big table (which table holds an id) reads the table's ids
        // a step at a time, between progress steps, rather than in one pause of the window.
        const dbDatabase::MembershipPacing pacing([&run] { run.tickAgain(); }, host.recordSetStep());
        definition.body(run);
    } catch (const RunCancelled&) {
        outcome = RunOutcome::cancelled;
    } catch (const RunRefused& refused) {
        outcome = RunOutcome::refused;
        refusal = refused.message;
    } catch (...) {
        if (endRead) endRead();
        throw;
    }
    // The read ends before any message, so that no lock is held while the user reads it.
    if (endRead) endRead();
    if (outcome == RunOutcome::cancelled) return outcome;
    setReportColumns(grid, definition, run.showsCosts());
    if (outcome == RunOutcome::refused) {
        if (!refusal.isEmpty()) host.message(refusal);
        return outcome;
    }
    const QStringList total = run.totalRow();
    auto rows = std::make_shared<std::vector<QStringList>>(run.takeRows());
    if (!total.isEmpty()) rows->push_back(total);
    // The grid makes a row's cells when something first reads it (the view the rows it
    // shows; sorting, print and export every row): a month's detail of a busy shop would
    // otherwise keep the window waiting while tens of thousands of rows are made at once.
    grid.setPendingDataRows(int(rows->size()), [rows](int k) { return (*rows)[size_t(k)]; });
    if (!run.messageAfterRun().isEmpty()) host.message(run.messageAfterRun());
    return outcome;
}
