// The runner of report definitions (see reportrunner.h).
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "reportrunner.h"

#include <QFontMetrics>
#include <algorithm>
#include <cmath>
#include <memory>

#include "costright.h"
#include "moneytext.h"
#include "numbertext.h"
#include "ui/compactrows.h"
#include "ui/environment.h"
#include "ui/stringgrid.h"

namespace {

// Thrown through the body when the host stops the run, or when the body refuses.
struct RunCancelled {};
struct RunRefused {
    QString message;
};
// Thrown when the rows made outgrow the memory they may take.
struct RunTooLarge {};

// What the grid holds for a row beside the row itself (its view holds only the rows on the
// screen).
constexpr std::size_t gridBytesPerRow = 4;

// The rows the grid lists between two repaints when a report's rows reach it.
constexpr int rowsShownPerStep = 100000;

// The clock is read every this many records, not after each one.
constexpr int recordsPerClockCheck = 32;

}  // namespace

std::size_t ReportHost::memoryForRows() const {
    const quint64 available = environment().availableMemory();
    // A quarter left for the rest of the program and the database's pages.
    return std::size_t(std::min<quint64>(available - available / 4, quint64(~std::size_t(0))));
}

QString tooLargeMessage(double rows) {
    const QString advice = QStringLiteral("電腦的記憶體不夠. 請縮小日期範圍再試.");
    if (rows <= 0) return QStringLiteral("報表太大, ") + advice;
    return QStringLiteral("報表太大: 約 %1 行, ").arg(QString::number(rows, 'f', 0)) + advice;
}

ReportRun::ReportRun(const ReportDefinition& definition, ReportRange range, ReportHost& host)
    : m_def(definition),
      m_range(range),
      m_host(host),
      m_showsCosts(employeeSeesCosts()),
      m_rows(std::make_shared<CompactRows>(int(definition.columns.size()) + 1)),
      m_longestFigures(definition.columns.size() + 1),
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
    if (m_rows->rowCount() * gridBytesPerRow + m_rows->bytes() > m_memoryLimit) throw RunTooLarge();
    if (!m_host.progressStep(done, total)) throw RunCancelled();
    m_lastStep = std::chrono::steady_clock::now();
}

int ReportRun::appendRow() { return m_rows->appendRow(); }

int ReportRun::rowCount() const { return m_rows->rowCount(); }

void ReportRun::setCell(int row, int col, const QString& text) {
    // A cost column stays empty for an employee who may not see costs: nothing to hide later,
    // and no report body reads a cell back.
    if (isHiddenCost(col)) return;
    m_rows->setCell(row, col, text);
    // Characters, not pixels: measuring every cell of millions of rows would cost seconds.
    if (col > m_def.lastTextCol && col < int(m_longestFigures.size()) && text.size() > m_longestFigures[size_t(col)].size())
        m_longestFigures[size_t(col)] = text;
}

QString ReportRun::cell(int row, int col) const { return m_rows->cell(row, col); }

void ReportRun::setTotal(int col, const QString& text) { m_totals[col] = text; }

void ReportRun::refuse(const QString& message) { throw RunRefused{message}; }

QStringList ReportRun::totalRow() const {
    if (m_noTotalRow || m_def.totalRow == TotalRowKind::none) return {};
    QStringList cells;
    for (size_t c = 0; c <= m_def.columns.size(); ++c) cells.append(QString());
    const QString count = QString::number(rowCount());
    if (m_def.totalRow == TotalRowKind::countInLabel) {
        cells[1] = QStringLiteral("總數:") + count;
    } else {
        cells[1] = QStringLiteral("總數:");
        cells[2] = count;
    }
    for (size_t c = 1; c <= m_def.columns.size(); ++c) {
        switch (m_def.columns[c - 1].total) {
        case ColumnTotal::none: break;
        case ColumnTotal::shownQuantity: cells[qsizetype(c)] = quantityText(sumShown(*m_rows, int(c))); break;
        case ColumnTotal::shownMoney: cells[qsizetype(c)] = moneyText(sumShown(*m_rows, int(c))); break;
        }
    }
    for (const auto& [col, text] : m_totals)
        if (col >= 0 && col < cells.size()) cells[col] = text;
    hideCosts(cells);
    return cells;
}

bool ReportRun::isHiddenCost(int col) const {
    return !m_showsCosts && col >= 1 && size_t(col) <= m_def.columns.size() && m_def.columns[size_t(col) - 1].cost;
}

void ReportRun::hideCosts(QStringList& row) const {
    for (int c = 1; c < row.size(); ++c)
        if (isHiddenCost(c)) row[c].clear();
}

double sumShown(const CompactRows& rows, int col) {
    // Figures are shown with two decimals at most: added as whole hundredths, so that a
    // total of many rows is exactly the sum of what they show.
    int64_t hundredths = 0;
    for (int r = 0; r < rows.rowCount(); ++r) {
        try {
            hundredths += std::llround(parseMoney(rows.cell(r, col).toStdString()) * 100);
        } catch (const ConversionError&) {
            // "NA" and other words count nothing.
        }
    }
    return double(hundredths) / 100;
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

// Figures over many years outgrow the width their column was given for one sale's
// (2563938816.23 in a 70 pixel column): such a column widens to show its longest figure
// whole, on the screen and on paper alike, rather than cut its first digits.
static void widenForFigures(StringGrid& grid, const std::vector<QString>& longest, const QStringList& total) {
    const QFontMetrics metrics(grid.font());
    constexpr int cellMargin = 8;  // the few pixels a cell keeps clear on either side
    for (int c = 1; c < grid.colCount(); ++c) {
        const int width = grid.colWidth(c);
        if (width <= 0) continue;
        int needed = 0;
        if (c < int(longest.size())) needed = metrics.horizontalAdvance(longest[size_t(c)]);
        if (c < total.size()) needed = std::max(needed, metrics.horizontalAdvance(total[c]));
        if (needed > 0 && needed + cellMargin > width) grid.setColWidth(c, needed + cellMargin);
    }
}

RunOutcome runReport(const ReportDefinition& definition, ReportRange range, StringGrid& grid, ReportHost& host,
                     const std::function<void()>& endRead) {
    ReportRun run(definition, range, host);
    RunOutcome outcome = RunOutcome::completed;
    QString refusal;
    double estimate = 0;
    const std::size_t memory = host.memoryForRows();
    try {
        // The first question about a big table (which table holds an id) reads the table's ids
        // a step at a time, between progress steps, rather than in one pause of the window.
        const dbDatabase::MembershipPacing pacing([&run] { run.tickAgain(); }, host.recordSetStep());
        if (definition.estimateRows) {
            estimate = definition.estimateRows(run);
            const double perRow = double(CompactRows::typicalRowBytes(int(definition.columns.size()) + 1) +
                                         gridBytesPerRow);
            if (estimate * perRow > double(memory)) throw RunTooLarge();
        }
        run.limitMemory(memory);
        definition.body(run);
    } catch (const RunCancelled&) {
        outcome = RunOutcome::cancelled;
    } catch (const RunTooLarge&) {
        outcome = RunOutcome::tooLarge;
        // Refused part-way, the estimate (if any) was wrong: no figure is given.
        if (run.rowCount() > 0) estimate = 0;
        // Rows made before the memory ran short go at once.
        run.takeRows().reset();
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
    if (outcome == RunOutcome::tooLarge) {
        host.message(tooLargeMessage(estimate));
        return outcome;
    }
    setReportColumns(grid, definition, run.showsCosts());
    if (outcome == RunOutcome::refused) {
        if (!refusal.isEmpty()) host.message(refusal);
        return outcome;
    }
    const QStringList total = run.totalRow();
    widenForFigures(grid, run.longestFigures(), total);
    std::shared_ptr<CompactRows> rows = run.takeRows();
    if (!total.isEmpty()) {
        const int r = rows->appendRow();
        for (int c = 0; c < total.size(); ++c) rows->setCell(r, c, total[c]);
    }
    // The grid reads the rows where they are, and copies a row only when it is written to.
    // It lists them in steps, the window repainting between them: listing millions of rows
    // in one would keep it waiting. The steps are not stopped by Esc: the rows are made, and
    // take a moment more to show.
    const int count = rows->rowCount();
    int shown = std::min(count, rowsShownPerStep);
    grid.setStoredDataRows(std::move(rows), shown);
    while (grid.storedRowsToShow() > 0) {
        host.progressStep(shown, count);
        grid.appendStoredRows(rowsShownPerStep);
        shown += rowsShownPerStep;
    }
    if (!run.messageAfterRun().isEmpty()) host.message(run.messageAfterRun());
    return outcome;
}
