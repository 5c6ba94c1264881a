// The report window "報表" (reports layer): a date range, a panel of report commands and one
// grid that shows one report at a time. Every report is a definition (reportdefinitions.h)
// that the window runs through the one runner; the window owns what the reports share: the
// kind on show, its last text column, the four filters, re-query, sorting with the total row
// kept last, print, export, the progress of a long run and its cancel key.
//
// Opened by the main window ("報表 F10") empty, and by the supplier card on one supplier's
// product purchases.
#pragma once

// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typedcursor.h"
#include "zenka.h"

#include "reportdefinitions.h"

#include <QDateEdit>
#include <memory>
#include <optional>

#include "ui/action.h"
#include "ui/form.h"

class FileDialog;
class QLabel;
class QProgressBar;
class QPushButton;
class StringGrid;
class StringGridView;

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

class TReportForm : public Form, private ReportHost {
    Q_OBJECT
  public:
    explicit TReportForm(QWidget* owner);
    ~TReportForm() override;

    QWidget* Panel2;
    ReportDatePicker* fromDate;
    ReportDatePicker* toDate;
    QPushButton* queryButton;
    QPushButton* printButton;
    QPushButton* exportButton;
    QPushButton* helpButton;
    QPushButton* closeButton;
    // Shown while a report runs.
    QProgressBar* progressBar;
    QPushButton* cancelButton;
    QWidget* reportPanel;
    StringGridView* grid;
    FileDialog* SaveDialog2;  // the export's file; .xlsx

    // The report commands, in the panel's rows; those of reports not built yet stay disabled.
    QPushButton* soButton;
    QPushButton* poButton;
    QPushButton* soDetailButton;
    QPushButton* discountButton;
    Action* invoiceReport;  // "銷售詳表" F9
    Action* supplierAction;  // "供應商採購" F3
    Action* customerAction;  // "客戶銷售" F4
    Action* employeeSaleAction;  // "員工銷售" F7, on the button "員工佣金"
    Action* printAction;    // "列印"
    Action* exportAction;   // "輸出"
    Action* helpAction;     // "說明" F1
    Action* closeAction;    // "關閉" Esc
    Action* cancelAction;   // "取消 Esc", while a report runs

    dbReference<Product> productFilter;
    dbReference<Supplier> supplierFilter;    // one-shot: the product purchase report clears it
    dbReference<Customer> customerFilter;    // one-shot: the product and category sales reports
    dbReference<Employee> employeeFilter;

    StringGrid& cells();
    int reportKind() const { return m_definition.kind; }
    int lastTextCol() const { return m_lastTextCol; }
    bool isRunning() const { return m_running; }
    // The button of a command by its caption, for callers and tests.
    QPushButton* commandButton(const QString& caption) const;

    // Report handlers.
    void poButtonClick();
    void soButtonClick();
    void invoiceReportExecute();
    void supplierActionExecute();
    void discountButtonClick();
    void employeeSaleActionExecute();
    void customerActionExecute();
    // The summaries of one party kind over the range: of every product (productFilter null)
    // or of the product in productFilter.
    void supplierReport(const QString& title);
    void customerReport(const QString& title);
    void queryButtonClick();
    // Runs definition over the pickers' range; rerun is what "查詢" does while it is on show
    // (when the definition re-runs on query).
    RunOutcome runDefinition(const ReportDefinition& definition, std::function<void()> rerun = {});

    // Sorting by a header click: the total row is parked while the data rows sort.
    bool gridCanSort(int col);
    void gridClickSort(int col);
    void headerClicked(int col);

    void printActionExecute();
    void exportActionExecute();
    void helpActionExecute();
    void closeActionExecute();
    void cancelActionExecute();

  protected:
    void FormClose(bool& keepOpen) override;

  private:
    bool progressStep(int done, int total) override;
    bool confirm(const QString& question) override;
    void message(const QString& text) override;
    void setRunning(bool running);
    // The spare grid that holds the total row while the grid sorts.
    StringGrid& spareGrid();

    ReportDefinition m_definition;
    std::function<void()> m_rerun;
    int m_lastTextCol = 0;
    bool m_running = false;
    bool m_cancelRequested = false;
    int m_sortedCol = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    std::unique_ptr<StringGrid> m_ownSpare;
    std::vector<QPushButton*> m_commandButtons;
};

// Opens the report window over owner, empty, as the main window's report command does.
void openReportWindow(QWidget* owner);
