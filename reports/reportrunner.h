// Reports as data, and the one runner that fills a grid from them (reports layer).
//
// A report is a ReportDefinition: its title and kind, its columns (title, width, format,
// whether the total row sums them), its last text column, the date field its range applies
// to, and its rules for the window's re-query, sorting, drill-down and print subtitle. Its
// body selects with bound parameters and turns records into rows and groups through a
// ReportRun, which owns the loop over the selection (progress and cancel), the rows being
// made and the total row. The report window (TReportForm), tests and the benchmark all run
// definitions through runReport; no report has a loop, total row, print or export of its own.
//
// Long reports run on the UI thread in slices: the loop hands control to the host every
// reportStepInterval or so (progressStep), where the window repaints, takes the cancel key
// and says whether to go on. The engine is not asked to share one process's transaction
// between threads, and a report reads inside the window's own read transaction, which the
// caller ends (endRead) however the run ends. The rows are made aside and reach the grid
// only when the run completes, so a cancelled run leaves the grid as it was. They are made
// compact (CompactRows) and the grid reads them where they are, so a report over every year
// of a busy shop stays within memory; one that would still not fit is refused before it is
// made, from its estimate, or as soon as its rows outgrow the memory left.
#pragma once

// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typedcursor.h"
#include "zenka.h"

#include "listquery.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class CompactRows;
class StringGrid;

// How a column's cells are written; numbers after the report's last text column are
// right-aligned on screen and in print.
enum class ColumnFormat { text, quantity, money, integer };

// What the total row holds in a column: nothing, or the sum of the texts shown above it
// (a text that does not read as a number counts 0), written as a quantity (at most two
// decimals) or as money (the shop's decimals).
enum class ColumnTotal { none, shownQuantity, shownMoney };

struct ReportColumn {
    QString title;
    int width;
    ColumnFormat format = ColumnFormat::text;
    ColumnTotal total = ColumnTotal::none;
    // The column shows what products cost, or what gives it away (a profit, a margin, a
    // stock's value at cost): for an employee who may not see costs it stays empty, its total
    // too, and takes no room.
    bool cost = false;
};
// The last field of a cost column's ReportColumn.
constexpr bool costColumn = true;
// column, made a cost column.
inline ReportColumn atCost(ReportColumn column) {
    column.cost = costColumn;
    return column;
}

// The first cells of a total row.
enum class TotalRowKind {
    none,          // the report writes its own summary rows
    countColumn,   // column 1 "總數:", column 2 the number of data rows
    countInLabel,  // column 1 "總數:" followed by the number of data rows
};

class ReportRun;

struct ReportDefinition {
    QString title;  // the window caption while the report is on show
    int kind = 2;   // the window's report kind
    std::vector<ReportColumn> columns;  // columns 1 and up; column 0 is "ID", 1 px
    int lastTextCol = 0;
    // The date field the window's range applies to; empty for a report over no range.
    const char* dateField = nullptr;
    TotalRowKind totalRow = TotalRowKind::countColumn;
    // The window's rules for the report on show.
    bool rerunsOnQuery = false;  // "查詢" runs it again with the new range
    bool sortable = true;        // a header click sorts its data rows
    // Without a total or summary row under them: a header click sorts every row.
    bool sortsEveryRow = false;
    // A header click sorts however few data rows there are (one, or none under a total row,
    // sorts to itself); the report window's own reports sort from two data rows on.
    bool sortsAnyCount = false;
    bool drillsDown = false;     // a double click on a row opens the next report
    bool printsRange = true;       // print names the range under the caption
    bool printsHeadingRow = true;  // print repeats the title row on every page
    // Selects and makes the rows.
    std::function<void(ReportRun&)> body;
    // About how many rows the body would make over the run's range, found without making any
    // (a count through an index); unset for a report whose rows are few (one a product, a
    // customer, a day). A report estimated larger than the memory left is refused unmade.
    std::function<double(ReportRun&)> estimateRows;
};

// The interval at which the loop hands control to the host.
constexpr std::chrono::milliseconds reportStepInterval{15};

// What runs a report: the window, a test or the benchmark.
class ReportHost {
  public:
    virtual ~ReportHost() = default;
    // The loop's progress: done of total records of the pass under way. False stops the run.
    virtual bool progressStep(int done, int total) = 0;
    // A yes/no question of the report itself (asked at most once per run by the reports
    // that ask one).
    virtual bool confirm(const QString& question) = 0;
    virtual void message(const QString& text) = 0;
    // How long the engine reads at a time, between two progress steps, when a question of the
    // report is the first about a big table.
    virtual std::chrono::microseconds recordSetStep() const { return reportStepInterval; }
    // The memory a report's rows may take, in bytes: most of what the system can still give.
    virtual std::size_t memoryForRows() const;
};

enum class RunOutcome {
    completed,  // the grid holds the report
    refused,    // nothing to report: the grid holds only the new title row
    cancelled,  // the grid is as it was
    tooLarge,   // more rows than the memory holds: said so, the grid is as it was
};

// The date range of a run: both ends included.
struct ReportRange {
    zenkaTDateTime from;
    zenkaTDateTime to;
};

// The state of one run, handed to the definition's body.
class ReportRun {
  public:
    ReportRun(const ReportDefinition& definition, ReportRange range, ReportHost& host);

    const ReportDefinition& definition() const { return m_def; }
    const ReportRange& range() const { return m_range; }
    // Whether the employee who logged in may see what products cost: without it the runner
    // empties the cost columns, and a body writes no cost or profit into its own summary
    // rows.
    bool showsCosts() const { return m_showsCosts; }

    // A query starting with the run's range on the definition's date field.
    void addRange(ListQuery& query) const;

    // Every record of query (all of T when it is empty), in its order; visit sees each
    // record's reference and contents. The loop reports progress and stops when cancelled.
    template <class T, class Visit>
    void forEach(ListQuery& query, Visit&& visit) {
        dbCursor<T> cursor;
        step(0, 0, true);
        const int total = query.isEmpty() ? cursor.select() : cursor.select(query.query());
        int done = 0;
        for (T* record = total > 0 ? cursor.get() : nullptr; record != nullptr; record = cursor.next()) {
            visit(cursor.currentRef(), *record);
            step(++done, total, false);
        }
        step(done, total, true);
    }

    // Rows: appended empty (every cell ""), written by column; column 0 holds the record id.
    int appendRow();
    void setCell(int row, int col, const QString& text);
    void setCell(int row, int col, const std::string& text) { setCell(row, col, QString::fromStdString(text)); }
    void setRecord(int row, uint32_t objectId) { setCell(row, 0, QString::number(objectId)); }
    int rowCount() const;
    QString cell(int row, int col) const;
    // A total-row cell the runner would not make itself (an exact sum, a label).
    void setTotal(int col, const QString& text);
    void setTotal(int col, const std::string& text) { setTotal(col, QString::fromStdString(text)); }
    // No total row for this run.
    void dropTotalRow() { m_noTotalRow = true; }

    // Ends the run with only the title row, after message (none when empty).
    [[noreturn]] void refuse(const QString& message);
    // Shown once the rows are in the grid.
    void messageAfter(const QString& message) { m_messageAfter = message; }
    bool confirm(const QString& question) { return m_host.confirm(question); }

    // The rows made so far, column 0 first.
    const CompactRows& rows() const { return *m_rows; }
    // Hands the rows over (the runner, when the run is done); their cost columns are empty
    // unless showsCosts.
    std::shared_ptr<CompactRows> takeRows() { return std::move(m_rows); }
    // The memory the rows may take; more stops the run as too large.
    void limitMemory(std::size_t bytes) { m_memoryLimit = bytes; }
    // A step of a loop of the body's own (over its groups, say): progress as forEach reports
    // it, so that a long loop also lets the window repaint and take Esc.
    void tick(int done, int total) { step(done, total, false); }
    // A step that reaches the host at once, whatever the time since the last: the start of a
    // pass of the body's own, so that even a short run shows its progress and takes Esc.
    void tickNow(int done, int total) { step(done, total, true); }
    // A step at once with the progress last reported: runReport calls it between the steps of
    // the engine's first read of a big table's ids, so that the window repaints and takes Esc
    // meanwhile.
    void tickAgain() { step(m_done, m_total, true); }
    // The total row as the grid gets it (empty when the run has none).
    QStringList totalRow() const;
    const QString& messageAfterRun() const { return m_messageAfter; }
    // The longest text (in characters) put into each figure column, the total row's aside:
    // what a column must be wide enough to show.
    const std::vector<QString>& longestFigures() const { return m_longestFigures; }

  private:
    void step(int done, int total, bool now);
    // Empties the cost columns of row unless showsCosts.
    void hideCosts(QStringList& row) const;
    // A cost column that stays empty for this employee.
    bool isHiddenCost(int col) const;

    const ReportDefinition& m_def;
    ReportRange m_range;
    ReportHost& m_host;
    bool m_showsCosts;
    std::shared_ptr<CompactRows> m_rows;
    std::size_t m_memoryLimit = ~std::size_t(0);
    std::unordered_map<int, QString> m_totals;
    bool m_noTotalRow = false;
    QString m_messageAfter;
    std::vector<QString> m_longestFigures;
    std::chrono::steady_clock::time_point m_lastStep;
    int m_sinceCheck = 0;
    int m_done = 0;
    int m_total = 0;
};

// Runs definition over range into grid, reading inside the caller's transaction; endRead
// ends it whatever the outcome (an exception of the engine included, which then reaches the
// caller). Completed: grid holds the title row, the data rows and the total row, row 0 fixed.
// Refused: grid holds only the new title row. Cancelled: grid is untouched.
RunOutcome runReport(const ReportDefinition& definition, ReportRange range, StringGrid& grid, ReportHost& host,
                     const std::function<void()>& endRead);

// Sets grid to definition's columns (titles in row 0, widths, alignment) with the title row
// only; without showsCosts its cost columns take no room.
void setReportColumns(StringGrid& grid, const ReportDefinition& definition, bool showsCosts = true);

// The sum of the texts of col in rows, each read as a number; a text that does not read as
// one counts 0.
double sumShown(const CompactRows& rows, int col);

// What a report too large for the memory says, with the rows it would have made when known
// (rows > 0).
QString tooLargeMessage(double rows);

// Number texts of the reports: a quantity (at most two decimals), money at the shop's
// decimals, and a quotient that is "NA" when its divisor shows as 0.
QString quantityText(double value);
QString moneyText(double value);
QString quotientText(double numerator, double divisor, bool divisorIsQuantity = true);

// A record read by reference through a cursor of its own, or nullptr for a null or dangling
// reference: reports show empty cells for those and go on.
template <class T>
const T* recordAt(zenkaCursor<T>& cursor, dbReference<T> ref) {
    if (ref.isNull()) return nullptr;
    return cursor.at(ref);
}

// The texts of records looked up by reference, each record read once per run.
template <class T>
class RecordTexts {
  public:
    explicit RecordTexts(std::function<QString(const T&)> text) : m_text(std::move(text)) {}
    const QString& operator()(dbReference<T> ref) {
        const uint32_t id = ref.objectId();
        auto it = m_cache.find(id);
        if (it != m_cache.end()) return it->second;
        const T* record = recordAt(m_cursor, ref);
        return m_cache.emplace(id, record ? m_text(*record) : QString()).first->second;
    }

  private:
    std::function<QString(const T&)> m_text;
    zenkaCursor<T> m_cursor;
    std::unordered_map<uint32_t, QString> m_cache;
};
