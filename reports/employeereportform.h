// The employee sales window "員工銷售報表" (reports layer): what one employee sold over a date
// range, as the sale detail "詳表" or by product "總表", on the report frame with a top panel
// of its own (range, employee, picker) and a print header naming the employee.
//
// Opened by the employee card and by the commission report's drill-down on one employee, and
// by the report window's "員工詳表" with its range and no employee.
#pragma once

// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typedcursor.h"
#include "zenka.h"

#include "reportframe.h"

class QLineEdit;

class TEmployeeReportForm : public ReportFrame {
    Q_OBJECT
  public:
    explicit TEmployeeReportForm(QWidget* owner);
    ~TEmployeeReportForm() override;

    QWidget* Panel2;
    // The range: from 00:00 of today through the last millisecond of today until a caller
    // copies its own values in.
    ReportDatePicker* fromDate;
    ReportDatePicker* toDate;
    QPushButton* queryButton;   // "詳表"
    QPushButton* reportButton;  // "總表"
    QPushButton* helpButton;
    QPushButton* printButton;
    QPushButton* closeButton;
    QLineEdit* employee;  // the chosen employee, read-only
    QPushButton* selectEmployeeButton;
    Action* helpAction;   // "說明 F1"
    Action* printAction;  // "列印"
    Action* closeAction;  // "關閉 Esc"

    void setReportEmployee(dbReference<Employee> employee);
    dbReference<Employee> reportEmployee() const { return m_employee; }

    // "詳表" and "總表"; both ask for an employee first.
    void queryButtonClick();
    void reportButtonClick();
    // The employee list as a picker; a pick runs the detail at once.
    void selectEmployeeButtonClick();
    void printActionExecute();
    void helpActionExecute();
    void closeActionExecute();

  protected:
    ReportRange reportRange() const override;
    void enableCommands(bool enabled) override;

  private:
    bool employeeChosen();

    dbReference<Employee> m_employee;
};

// Opens the window over owner on employee's sales from from to to, the detail on show.
void openEmployeeReport(QWidget* owner, dbReference<Employee> employee, zenkaTDateTime from, zenkaTDateTime to);
