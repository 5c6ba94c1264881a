// The frame of every report window (reports layer): one grid that shows one report at a
// time, run from a definition (reportdefinitions.h) through the one runner, with what the
// reports share: the report on show and its last text column, "查詢" running it again,
// sorting with the total row kept last, the progress of a long run and its cancel key.
// A window on it brings its own top panel (its range, its commands) and its print header.
#pragma once

// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typedcursor.h"
#include "zenka.h"

#include "reportdefinitions.h"

#include <QDateEdit>
#include <QFont>
#include <functional>
#include <memory>

#include "ui/action.h"
#include "ui/form.h"

class QProgressBar;
class QPushButton;
class StringGrid;
class StringGridView;
struct GridReport;

// The last millisecond of a day, in days: a range picked as days ends there.
constexpr double lastMillisecond = (86400000.0 - 1.0) / 86400000.0;

// A date picker that also keeps a time of day: the user picks days, the time stays. The
// report range runs from fromDate's value to toDate's, both included.
class ReportDatePicker : public QDateEdit {
    Q_OBJECT
  public:
    // timeOfDay: the fraction of a day the value keeps (0 for 00:00).
    ReportDatePicker(QWidget* parent, double timeOfDay);
    zenkaTDateTime value() const;
    // The date and the exact time of day of stamp.
    void setValue(const zenkaTDateTime& stamp);

  private:
    double m_timeOfDay;
};

class QBoxLayout;

// What a window needs to run reports on the runner: the progress bar and "取消 Esc" button
// shown while a run lasts, and the host that repaints the window and takes the cancel key
// between the run's slices. The report frame has one; a window of another frame that runs a
// report through the runner (the price list) has one too.
class ReportRunControls : public ReportHost {
  public:
    // The controls belong to window; enableCommands turns the window's own commands off while
    // a run lasts and on after it. The cancel action is made here, before the window's own:
    // Esc stops a run first, and does the window's own Esc once the run is over.
    ReportRunControls(Form* window, std::function<void(bool enabled)> enableCommands);

    QProgressBar* progressBar;
    QPushButton* cancelButton;
    Action* cancelAction;  // "取消 Esc", enabled only while a run lasts

    bool isRunning() const { return m_running; }
    // Stops the run under way at its next step.
    void cancel() {
        if (m_running) m_cancelRequested = true;
    }
    // Runs definition over range into grid (see runReport); a run while one lasts does
    // nothing and says cancelled.
    RunOutcome run(const ReportDefinition& definition, ReportRange range, StringGrid& grid,
                   const std::function<void()>& endRead);

    bool progressStep(int done, int total) override;
    bool confirm(const QString& question) override;
    void message(const QString& text) override;

  private:
    void setRunning(bool running);

    Form* m_window;
    std::function<void(bool)> m_enableCommands;
    bool m_running = false;
    bool m_cancelRequested = false;
};

class ReportFrame : public Form {
    Q_OBJECT
  public:
    ~ReportFrame() override;

    StringGridView* grid;
    // Shown while a report runs; the window places them in its top panel.
    QProgressBar* progressBar;
    QPushButton* cancelButton;
    Action* cancelAction;  // "取消 Esc", while a report runs

    StringGrid& cells();
    int reportKind() const { return m_definition.kind; }
    int lastTextCol() const { return m_lastTextCol; }
    bool isRunning() const { return m_run.isRunning(); }
    const ReportDefinition& reportOnShow() const { return m_definition; }

    // Runs definition over the window's range; rerun is what "查詢" does while it is on show
    // (when the definition re-runs on query).
    RunOutcome runDefinition(const ReportDefinition& definition, std::function<void()> rerun = {});
    // Runs definition over the window's range into another window's grid (a list that a
    // report opens), with this window's progress and cancel key; the report on show stays.
    RunOutcome runInto(const ReportDefinition& definition, StringGrid& target);
    // "查詢": the report on show again, when it re-runs on query.
    void rerunReport();

    // Sorting by a header click: the total row is parked while the data rows sort.
    bool gridCanSort(int col);
    void gridClickSort(int col);
    void headerClicked(int col);

    void cancelActionExecute();

  protected:
    ReportFrame(QWidget* owner, ReportDefinition nothingShown);

    // The range the reports run over.
    virtual ReportRange reportRange() const = 0;
    // The window's own commands follow a run: off while it runs, on after.
    virtual void enableCommands(bool enabled) = 0;
    // Ends a report's read: a commit, unless the window reads inside a caller's transaction
    // that it must leave to its caller.
    virtual void endRead();

    // The window's panels from the top, then the grid under them.
    void layOut(std::initializer_list<QWidget*> panels);
    // The report on show as the print preview takes it, with the window's last text column.
    GridReport printedGrid();

    void FormClose(bool& keepOpen) override;

    static QFont pixelFont(int pixels);
    static QPushButton* plainButton(QWidget* parent, const QString& caption = {});
    // A command of the window's top row: an action of this window running run, bound to a new
    // button of panel (width 0: as wide as its caption) added to row, with hint as its tip.
    Action* addTopCommand(QBoxLayout* row, QWidget* panel, QPushButton*& button, const QString& caption,
                          QKeyCombination key, QSize size, std::function<void()> run, const QString& hint = {});

  private:
    // The spare grid that holds the total row while the grid sorts.
    StringGrid& spareGrid();

    ReportDefinition m_definition;
    std::function<void()> m_rerun;
    int m_lastTextCol = 0;
    ReportRunControls m_run;
    int m_sortedCol = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    std::unique_ptr<StringGrid> m_ownSpare;
};
